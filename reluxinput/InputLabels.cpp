// What the controls page shows of the game inputs (names, descriptions, which
// are hidden, clearable or menu inputs) and the label of every binding: mostly
// one glyph of the button-prompt font, whose glyphs sit at the code points
// below.

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "reluxinput/InputState.h"

namespace reluxinput {
namespace {

using detail::input_index;

// Encodes one code point in one to three bytes, which covers values up to 0xFFFF; a larger one
// would need a fourth byte. For 0x242E the last branch takes 0x2, 0x10 and 0x2E from the value, so
// the result is the bytes E2 90 AE.
std::string utf8(char32_t code_point) {
    std::string out;
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    return out;
}

// Indexed by the value of the GameInput, like the two tables below, so all three must keep the
// order of the enum.
const std::array<std::string, kGameInputCount> kEnumNames = {
    "Y_AXIS_POS",
    "Y_AXIS_NEG",
    "X_AXIS_NEG",
    "X_AXIS_POS",
    "A",
    "B",
    "Z",
    "L",
    "R",
    "START",
    "C_UP",
    "C_DOWN",
    "C_LEFT",
    "C_RIGHT",
    "DPAD_UP",
    "DPAD_DOWN",
    "DPAD_LEFT",
    "DPAD_RIGHT",
    "TOGGLE_MENU",
    "ACCEPT_MENU",
    "BACK_MENU",
    "APPLY_MENU",
    "TAB_LEFT_MENU",
    "TAB_RIGHT_MENU",
};

const std::array<std::string, kGameInputCount> kDefaultNames = {
    "Up",
    "Down",
    "Left",
    "Right",
    "A",
    "B",
    "Z",
    "L",
    "R",
    "Start",
    "C Up",
    "C Down",
    "C Left",
    "C Right",
    "D-Pad Up",
    "D-Pad Down",
    "D-Pad Left",
    "D-Pad Right",
    "Toggle Menu",
    "Accept (Menu)",
    "Back (Menu)",
    "Apply (Menu)",
    "Tab Left (Menu)",
    "Tab Right (Menu)",
};

const std::array<std::string, kGameInputCount> kDefaultDescriptions = {
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Open or close this configuration menu from in game.",
    "In the relux interface, performs the action for the currently highlighted item. Like "
    "pressing a button, or toggling a switch.",
    "In the relux interface, returns to the header or backs out to a previous menu.",
    "In the relux interface, if changes are made to a configuration that requires applying your "
    "settings, this will apply the current changes.",
    "In the relux interface, switches the active tab to the one on the left of the current tab.",
    "In the relux interface, switches the active tab to the one on the right of the current tab.",
};

// The current texts, which start as copies of the defaults. The defaults themselves stay
// unchanged, so reset_game_input_texts can copy them back.
struct GameInputTexts {
    std::mutex mutex;
    std::array<std::string, kGameInputCount> names = kDefaultNames;
    std::array<std::string, kGameInputCount> descriptions = kDefaultDescriptions;
};

GameInputTexts& texts() {
    static GameInputTexts instance;
    return instance;
}

// One bit per game input: the 24 inputs fit in 32 bits. Being atomic, it is read and changed
// without the mutex of the texts.
std::atomic<uint32_t> disabled_inputs{0};

// Builds the map from scancode to label. A scancode without an entry here shows as UNKNOWN in
// to_string, even where is_valid accepts it.
std::unordered_map<int32_t, std::string> make_key_labels() {
    std::unordered_map<int32_t, std::string> labels;
    for (int32_t i = 0; i < 26; ++i)
        labels[4 + i] = utf8(0xFF21 + i);  // A to Z
    // Scancodes 30 to 38 are the digits 1 to 9, but 0 follows them at 39 while its glyph comes
    // before theirs, so it needs a line of its own.
    for (int32_t i = 0; i < 9; ++i)
        labels[30 + i] = utf8(0xFF11 + i);  // 1 to 9
    labels[39] = utf8(0xFF10);              // 0
    for (int32_t i = 0; i < 12; ++i)
        labels[58 + i] = utf8(0x2460 + i);  // F1 to F12
    // These labels are plain text instead of a glyph: i = 0 gives F13 for scancode 104, i = 11
    // gives F24 for scancode 115.
    for (int32_t i = 0; i < 12; ++i)
        labels[104 + i] = std::string(1, 'F').append(std::to_string(13 + i));
    const std::pair<int32_t, char32_t> glyphs[] = {
        {79, 0x23F5}, {80, 0x23F4}, {81, 0x23F7}, {82, 0x23F6},  // arrows
        {40, 0x242E}, {41, 0x242F}, {42, 0x242D}, {43, 0x242B}, {44, 0x243A}, {57, 0x242C},
        {83, 0x2433},                              // caps, num lock
        {70, 0x2430}, {71, 0x2431}, {72, 0x2432},  // print, scroll, pause
        {73, 0x2434}, {74, 0x2435}, {75, 0x2436}, {76, 0x2437}, {77, 0x2438}, {78, 0x2439},
    };
    for (const auto& [scancode, glyph] : glyphs)
        labels[scancode] = utf8(glyph);
    // Appended rather than "L" + ...: GCC 12 at -O3 reports a false overlap
    // (-Wrestrict) inside libstdc++ for a literal prepended to a string.
    labels[225] = std::string("L").append(utf8(0x2429));
    labels[229] = std::string("R").append(utf8(0x2429));
    return labels;
}

const std::unordered_map<int32_t, std::string>& key_labels() {
    static const std::unordered_map<int32_t, std::string> labels = make_key_labels();
    return labels;
}

// Indexed by the SDL button number, 0 to 20. The length must stay kMaxButton + 1, since to_string
// tests only against kMaxButton before it indexes.
constexpr char32_t kButtonGlyphs[21] = {
    0x21A7, 0x21A6, 0x21A4, 0x21A5, 0x21FA, 0x21F9, 0x21FB, 0x21BA, 0x21BB, 0x2198, 0x2199,
    0x219F, 0x21A1, 0x219E, 0x21A0, 0x21E5, 0x2276, 0x2277, 0x2278, 0x2279, 0x21E7,
};

// Per SDL axis: the positive then the negative direction.
constexpr char32_t kAxisGlyphs[6][2] = {
    {0x21C0, 0x21BC}, {0x21C2, 0x21BE}, {0x21C1, 0x21BD}, {0x21C3, 0x21BF}, {0x2196, 0x21DC}, {0x2197, 0x21DD},
};

// The scancode limit is exclusive, so ids run from 0 to 511, while the button limit below is
// inclusive.
constexpr int32_t kMaxScancode = 512;
constexpr int32_t kMaxButton = 20;
constexpr int32_t kAxisCount = 6;

}  // namespace

// Tests the range of the id for its type, not whether a label exists. An unbound field must have
// id 0, a mouse field may have any id, and a type outside the enum falls through to false.
bool InputField::is_valid() const {
    switch (input_type) {
        case InputType::None:
            return input_id == 0;
        case InputType::Keyboard:
            return input_id >= 0 && input_id < kMaxScancode;
        case InputType::Mouse:
            return true;
        case InputType::ControllerDigital:
            return input_id >= 0 && input_id <= kMaxButton;
        case InputType::ControllerAnalog:
            return input_id != 0 && input_id >= -kAxisCount && input_id <= kAxisCount;
    }
    return false;
}

// Gives the empty string for an unbound field and UNKNOWN for an id without a label. Mouse fields
// take the default branch, so they read UNKNOWN although is_valid accepts them.
std::string InputField::to_string() const {
    switch (input_type) {
        case InputType::None:
            return "";
        case InputType::Keyboard: {
            const auto found = key_labels().find(input_id);
            return found == key_labels().end() ? "UNKNOWN" : found->second;
        }
        case InputType::ControllerDigital:
            if (input_id < 0 || input_id > kMaxButton)
                return "UNKNOWN";
            return utf8(kButtonGlyphs[input_id]);
        case InputType::ControllerAnalog: {
            // The id is never INT32_MIN here: that is outside -6 to 6 and the
            // range test comes before the absolute value.
            if (input_id < -kAxisCount || input_id > kAxisCount || input_id == 0)
                return "UNKNOWN";
            // Undoes the plus one of the signed axis, and the sign then picks the column: id -2
            // gives axis 1, column 1, the glyph 0x21BE.
            const int32_t axis = (input_id < 0 ? -input_id : input_id) - 1;
            return utf8(kAxisGlyphs[axis][input_id > 0 ? 0 : 1]);
        }
        default:
            return "UNKNOWN";
    }
}

// input_index throws std::out_of_range before the lock is taken. The result is a copy made under
// the lock, so a later set_game_input_name cannot change it.
std::string get_game_input_name(GameInput input) {
    const std::size_t index = input_index(input);
    std::lock_guard lock(texts().mutex);
    return texts().names[index];
}

void set_game_input_name(GameInput input, std::string name) {
    const std::size_t index = input_index(input);
    std::lock_guard lock(texts().mutex);
    texts().names[index] = std::move(name);
}

std::string get_game_input_description(GameInput input) {
    const std::size_t index = input_index(input);
    std::lock_guard lock(texts().mutex);
    return texts().descriptions[index];
}

void set_game_input_description(GameInput input, std::string description) {
    const std::size_t index = input_index(input);
    std::lock_guard lock(texts().mutex);
    texts().descriptions[index] = std::move(description);
}

// Unlike the text functions, this does not throw for an input out of range: it reads as not
// disabled, and the setter ignores it.
bool get_game_input_disabled(GameInput input) {
    const auto index = static_cast<uint32_t>(input);
    return index < kGameInputCount && (disabled_inputs.load() >> index & 1u) != 0;
}

// Index 18, for example, has the mask 0x40000. The atomic operations change that bit alone, so
// concurrent calls for different inputs do not undo each other.
void set_game_input_disabled(GameInput input, bool disabled) {
    const auto index = static_cast<uint32_t>(input);
    if (index >= kGameInputCount)
        return;
    if (disabled) {
        disabled_inputs.fetch_or(1u << index);
    } else {
        disabled_inputs.fetch_and(~(1u << index));
    }
}

bool get_game_input_clearable(GameInput input) {
    return input != GameInput::TOGGLE_MENU && input != GameInput::ACCEPT_MENU;
}

// Depends on the menu inputs standing next to each other in the enum; an input inserted between
// TOGGLE_MENU and TAB_RIGHT_MENU would count as a menu input.
bool get_game_input_is_menu(GameInput input) {
    return input >= GameInput::TOGGLE_MENU && input <= GameInput::TAB_RIGHT_MENU;
}

const std::string& get_game_input_enum_name(GameInput input) { return kEnumNames[input_index(input)]; }

const std::array<std::string, kGameInputCount>& get_default_game_input_descriptions() { return kDefaultDescriptions; }

namespace detail {

// Also clears every disabled bit, although the mutex does not guard those.
void reset_game_input_texts() {
    std::lock_guard lock(texts().mutex);
    texts().names = kDefaultNames;
    texts().descriptions = kDefaultDescriptions;
    disabled_inputs.store(0);
}

}  // namespace detail
}  // namespace reluxinput
