// The built-in default bindings of the keyboard and of game controllers. The
// start-up may change an entry before anything reads the tables; after the
// first read they are fixed, so references into them stay valid.

#include <atomic>
#include <map>
#include <stdexcept>

#include "reluxinput/InputState.h"

namespace reluxinput {
namespace {

using G = GameInput;

constexpr InputField key(int32_t scancode) { return {InputType::Keyboard, scancode}; }
constexpr InputField button(int32_t number) { return {InputType::ControllerDigital, number}; }
// The sign picks the direction and the size is the SDL axis plus one, so that axis 0 can have a
// negative direction too: axis(-2) is the negative half of SDL axis 1, axis(5) the positive half
// of SDL axis 4. Zero names no axis.
constexpr InputField axis(int32_t signed_axis) { return {InputType::ControllerAnalog, signed_axis}; }

using DefaultTable = std::map<GameInput, std::vector<InputField>>;

DefaultTable builtin_keyboard() {
    return {
        {G::Y_AXIS_POS, {key(26)}},
        {G::Y_AXIS_NEG, {key(22)}},
        {G::X_AXIS_NEG, {key(4)}},
        {G::X_AXIS_POS, {key(7)}},
        {G::A, {key(44)}},
        {G::B, {key(225)}},
        {G::Z, {key(20)}},
        {G::L, {key(8)}},
        {G::R, {key(21)}},
        {G::START, {key(40)}},
        {G::C_UP, {key(82)}},
        {G::C_DOWN, {key(81)}},
        {G::C_LEFT, {key(80)}},
        {G::C_RIGHT, {key(79)}},
        {G::DPAD_UP, {key(12)}},
        {G::DPAD_DOWN, {key(14)}},
        {G::DPAD_LEFT, {key(13)}},
        {G::DPAD_RIGHT, {key(15)}},
        {G::TOGGLE_MENU, {key(41)}},
        {G::ACCEPT_MENU, {key(40)}},
        {G::BACK_MENU, {key(106)}},
        {G::APPLY_MENU, {key(9)}},
        {G::TAB_LEFT_MENU, {key(107)}},
        {G::TAB_RIGHT_MENU, {key(108)}},
    };
}

// An input may have several fields, kept in the order given here: C_UP has the negative half of
// SDL axis 3 first and then button 8.
DefaultTable builtin_controller() {
    return {
        {G::Y_AXIS_POS, {axis(-2)}},
        {G::Y_AXIS_NEG, {axis(2)}},
        {G::X_AXIS_NEG, {axis(-1)}},
        {G::X_AXIS_POS, {axis(1)}},
        {G::A, {button(0)}},
        {G::B, {button(2)}},
        {G::Z, {axis(5)}},
        {G::L, {button(9)}},
        {G::R, {axis(6)}},
        {G::START, {button(6)}},
        {G::C_UP, {axis(-4), button(8)}},
        {G::C_DOWN, {axis(4), button(10)}},
        {G::C_LEFT, {axis(-3), button(3)}},
        {G::C_RIGHT, {axis(3), button(1)}},
        {G::DPAD_UP, {button(11)}},
        {G::DPAD_DOWN, {button(12)}},
        {G::DPAD_LEFT, {button(13)}},
        {G::DPAD_RIGHT, {button(14)}},
        {G::TOGGLE_MENU, {button(4)}},
        {G::ACCEPT_MENU, {button(0)}},
        {G::BACK_MENU, {button(2)}},
        {G::APPLY_MENU, {button(3), button(6)}},
        {G::TAB_LEFT_MENU, {button(9)}},
        {G::TAB_RIGHT_MENU, {button(10)}},
    };
}

// One flag covers both tables, so a read of the keyboard defaults also fixes the controller
// defaults.
std::atomic<bool> defaults_used{false};

// Replaces the whole list of an input, not one field of it; an empty list leaves the input without
// a default. Throws before touching the table when a default has been read already or the input is
// out of range.
void set_default(DefaultTable& table, GameInput input, std::vector<InputField> fields) {
    if (defaults_used.load(std::memory_order_acquire)) {
        throw std::runtime_error("Cannot set default mapping after it has been used.");
    }
    if (input >= GameInput::COUNT) {
        throw std::out_of_range("game input out of range");
    }
    table[input] = std::move(fields);
}

}  // namespace

DefaultTable default_n64_mappings_keyboard = builtin_keyboard();
DefaultTable default_n64_mappings_controller = builtin_controller();

// Gives a reference into the table, or to the shared empty list when the device is neither of the
// two or the input has no entry, so an unknown input does not throw here.
const std::vector<InputField>& get_default_mapping_for_input(InputDevice device, GameInput input) {
    static const std::vector<InputField> none;
    // Set before the lookup, so that even a call that ends in the empty list closes the tables to
    // set_default.
    defaults_used.store(true, std::memory_order_release);
    const DefaultTable* table = nullptr;
    if (device == InputDevice::Keyboard) {
        table = &default_n64_mappings_keyboard;
    } else if (device == InputDevice::Controller) {
        table = &default_n64_mappings_controller;
    } else {
        return none;
    }
    const auto found = table->find(input);
    return found == table->end() ? none : found->second;
}

void set_default_mapping_for_controller(GameInput input, std::vector<InputField> fields) {
    set_default(default_n64_mappings_controller, input, std::move(fields));
}

void set_default_mapping_for_keyboard(GameInput input, std::vector<InputField> fields) {
    set_default(default_n64_mappings_keyboard, input, std::move(fields));
}

namespace detail {

// The assignments destroy the old lists, so a reference from get_default_mapping_for_input must
// not be used after this. Clearing the flag lets set_default change entries again.
void reset_defaults() {
    default_n64_mappings_keyboard = builtin_keyboard();
    default_n64_mappings_controller = builtin_controller();
    defaults_used.store(false);
}

}  // namespace detail
}  // namespace reluxinput
