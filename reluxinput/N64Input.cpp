// The N64 controller of one port, built from the profile its player uses:
// every binding is read against the live snapshot, the buttons OR into the
// console's button word and the stick directions sum into x and y.

#include <algorithm>
#include <cmath>

#include "reluxinput/InputState.h"

namespace reluxinput {
namespace {

using G = GameInput;

struct ButtonBit {
    GameInput input;
    uint16_t bit;
};

// Each bit stands in the table once, so the entries combine with a plain OR: A and START held
// together give 0x8000 | 0x1000 = 0x9000. The stick directions are absent because
// add_profile_stick reads them as analog values.
constexpr ButtonBit kButtonBits[] = {
    {G::A, 0x8000},         {G::B, 0x4000},         {G::Z, 0x2000},          {G::START, 0x1000},   {G::DPAD_UP, 0x0800},
    {G::DPAD_DOWN, 0x0400}, {G::DPAD_LEFT, 0x0200}, {G::DPAD_RIGHT, 0x0100}, {G::L, 0x0020},       {G::R, 0x0010},
    {G::C_UP, 0x0008},      {G::C_DOWN, 0x0004},    {G::C_LEFT, 0x0002},     {G::C_RIGHT, 0x0001},
};

using detail::ControllerView;

// Each binding slot is one atomic word, so a field never mixes an old and a new binding. The two
// slots are loaded one after the other, though, so a rebind on another thread can fall between
// them.
std::array<InputField, kBindingSlots> slots_of(const InputProfile& profile, GameInput input) {
    const auto& slots = profile.mappings[static_cast<std::size_t>(input)];
    return {InputField::from_word(slots[0].load(std::memory_order_acquire)),
            InputField::from_word(slots[1].load(std::memory_order_acquire))};
}

bool digital(const ControllerView& view, InputField field) {
    switch (field.input_type) {
        case InputType::Keyboard:
            return detail::view_key(view, field.input_id);
        case InputType::ControllerDigital:
            return detail::view_button(view, field.input_id);
        case InputType::ControllerAnalog:
            // An axis counts as pressed from half of its travel, 0.5 included, which lets a
            // trigger or a stick direction drive a button.
            return detail::view_axis(view, field.input_id, true) >= 0.5f;
        default:
            return false;
    }
}

float analog(const ControllerView& view, InputField field) {
    switch (field.input_type) {
        case InputType::Keyboard:
            return detail::view_key(view, field.input_id) ? 1.0f : 0.0f;
        case InputType::ControllerDigital:
            return detail::view_button(view, field.input_id) ? 1.0f : 0.0f;
        case InputType::ControllerAnalog:
            return detail::view_axis(view, field.input_id, true);
        default:
            return 0.0f;
    }
}

bool digital(const ControllerView& view, std::span<const InputField> fields) {
    return std::any_of(fields.begin(), fields.end(), [&view](const InputField& field) { return digital(view, field); });
}

// Adds the bindings up and limits the sum to 0..1: a held key (1.0) and an axis at 0.4 give 1.0,
// not 1.4. An empty span gives 0.
float analog(const ControllerView& view, std::span<const InputField> fields) {
    float sum = 0.0f;
    for (const InputField& field : fields)
        sum += analog(view, field);
    return std::clamp(sum, 0.0f, 1.0f);
}

uint16_t profile_buttons(const ControllerView& view, int index) {
    const InputProfile& profile = detail::profile_at(index);
    uint16_t buttons = 0;
    for (const ButtonBit& entry : kButtonBits) {
        if (digital(view, slots_of(profile, entry.input)))
            buttons |= entry.bit;
    }
    return buttons;
}

// Adds to x and y instead of setting them, so a controller and a keyboard profile can share one
// stick. One call contributes -1 to 1 per axis, and opposite directions held together cancel out.
// The total of two calls can reach 2; get_n64_input limits it at the end.
void add_profile_stick(const ControllerView& view, int index, float& x, float& y) {
    const InputProfile& profile = detail::profile_at(index);
    x += analog(view, slots_of(profile, G::X_AXIS_POS)) - analog(view, slots_of(profile, G::X_AXIS_NEG));
    y += analog(view, slots_of(profile, G::Y_AXIS_POS)) - analog(view, slots_of(profile, G::Y_AXIS_NEG));
}

// A profile index the store holds (a stale or unset table entry reads as none).
bool is_profile(int profile) { return profile >= 0 && profile < profiles::get_input_profile_count(); }

// The view is reused by each thread, so that a read allocates nothing once warm.
ControllerView& view_for(int player) {
    // The next view_for call on the same thread overwrites this view, so a caller must finish with
    // the reference before it asks for another player.
    thread_local ControllerView view;
    detail::take_controller_view(player, view);
    return view;
}

}  // namespace

bool get_input_digital(int player, InputField field) { return digital(view_for(player), field); }

bool get_input_digital(int player, std::span<const InputField> fields) { return digital(view_for(player), fields); }

float get_input_analog(int player, InputField field) { return analog(view_for(player), field); }

float get_input_analog(int player, std::span<const InputField> fields) { return analog(view_for(player), fields); }

// Rescales what lies outside the dead zone so that the output starts at 0 on its edge and reaches
// 1 at full tilt. With 20 percent, (0.6, 0) has the scale (0.6 - 0.2) / 0.8 / 0.6 = 0.833 and
// gives 0.5. The limit of 0.95 keeps the divisor 1 - deadzone above zero, and the strict
// comparison keeps a magnitude of 0 out of the division. x and y are copies, so the outputs may
// point at the caller's own inputs.
void apply_joystick_deadzone(float x, float y, float* out_x, float* out_y) {
    const float deadzone = std::clamp(static_cast<float>(detail::joystick_deadzone_percent() / 100.0), 0.0f, 0.95f);
    const float magnitude = std::sqrt(x * x + y * y);
    if (magnitude > deadzone) {
        // Capping the magnitude at 1 brings a corner such as (1, 1) back to length 1, about
        // (0.707, 0.707), with its direction kept.
        const float scale = (std::min(magnitude, 1.0f) - deadzone) / (1.0f - deadzone) / magnitude;
        *out_x = x * scale;
        *out_y = y * scale;
    } else {
        *out_x = 0.0f;
        *out_y = 0.0f;
    }
}

void get_right_analog(int player, float* x, float* y) {
    const ControllerView& view = view_for(player);
    const float raw_x = detail::view_axis(view, 3, false) - detail::view_axis(view, -3, false);
    const float raw_y = detail::view_axis(view, 4, false) - detail::view_axis(view, -4, false);
    apply_joystick_deadzone(raw_x, raw_y, x, y);
}

namespace profiles {

// The outputs are written on every path: with input disabled, or for an unassigned port outside
// single-player mode, they are zero and the result is still true.
bool get_n64_input(int port, uint16_t* buttons_out, float* x_out, float* y_out) {
    uint16_t buttons = 0;
    float x = 0.0f, y = 0.0f;
    if (!game_input_disabled()) {
        const ControllerView& view = view_for(port);
        if (players::is_single_player_mode()) {
            const int controller = get_sp_controller_profile_index();
            const int keyboard = get_sp_keyboard_profile_index();
            if (is_profile(controller))
                buttons |= profile_buttons(view, controller);
            if (is_profile(keyboard))
                buttons |= profile_buttons(view, keyboard);
            if (is_profile(controller))
                add_profile_stick(view, controller, x, y);
            // The dead zone comes before the keyboard is added, so it shapes the controller's
            // stick alone and a held direction key keeps its full value.
            apply_joystick_deadzone(x, y, &x, &y);
            if (is_profile(keyboard))
                add_profile_stick(view, keyboard, x, y);
        } else if (players::get_player_is_assigned(port)) {
            // The check above and this read lock separately, so the slots can change in between. A
            // slot with neither a controller nor the keyboard matches no branch below and leaves
            // the port neutral.
            const players::PlayerSlot slot = players::get_committed_player(port);
            if (slot.controller == nullptr && slot.keyboard) {
                const int keyboard = get_input_profile_for_player(port, InputDevice::Keyboard);
                if (is_profile(keyboard)) {
                    buttons |= profile_buttons(view, keyboard);
                    add_profile_stick(view, keyboard, x, y);
                }
            } else if (slot.controller != nullptr) {
                const int controller = get_input_profile_for_player(port, InputDevice::Controller);
                if (is_profile(controller)) {
                    buttons |= profile_buttons(view, controller);
                    add_profile_stick(view, controller, x, y);
                }
                apply_joystick_deadzone(x, y, &x, &y);
            }
        }
    }
    *buttons_out = buttons;
    *x_out = std::clamp(x, -1.0f, 1.0f);
    *y_out = std::clamp(y, -1.0f, 1.0f);
    return true;
}

}  // namespace profiles
}  // namespace reluxinput
