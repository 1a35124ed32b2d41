// Texts of the game inputs and the label of every binding.

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "reluxinput/ReluxInput.h"
#include "tests/fixtures/FreshInput.h"

namespace reluxinput {
namespace {

using G = GameInput;
using InputLabels = phc::test::FreshInput;

// The code point as UTF-8, written out by hand for the 3-byte range the prompt
// font uses.
std::string glyph(char32_t c) {
    // Only code points 0x0800 to 0xFFFF fit this form: four bits go in the lead byte and six in
    // each continuation byte. A smaller value would give an overlong sequence, and a larger one
    // would spill into the marker bits of the lead byte. For 0xFF21 the parts are 0xF, 0x3C and
    // 0x21, so the bytes are EF BC A1. The casts are needed because braces reject narrowing to
    // char.
    return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
}

TEST_F(InputLabels, BindingLabels) {
    // The magnitude of this value, 2147483648, does not fit in int32_t, so a lookup that simply
    // negated a negative axis id would overflow. It has to end as UNKNOWN, like the ordinary
    // out-of-range ids 7 and -7.
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const struct {
        InputType type;
        // How the id reads depends on the type. For a key it is an SDL scancode, and for a digital
        // input a button index from 0 to 20. For an analog input it runs from 1 to 6 with the sign
        // giving the direction, so 1 and -1 have different glyphs and 0, which can carry no sign,
        // has no label.
        int32_t id;
        // Owns its text, because glyph() returns a temporary string that a plain pointer would
        // outlive.
        std::string label;
    } cases[] = {
        {InputType::None, 0, ""},
        {InputType::Keyboard, 4, glyph(0xFF21)},   // A
        {InputType::Keyboard, 26, glyph(0xFF37)},  // W
        {InputType::Keyboard, 29, glyph(0xFF3A)},  // Z
        {InputType::Keyboard, 30, glyph(0xFF11)},  // 1
        {InputType::Keyboard, 38, glyph(0xFF19)},  // 9
        {InputType::Keyboard, 39, glyph(0xFF10)},  // 0
        {InputType::Keyboard, 58, glyph(0x2460)},  // F1
        {InputType::Keyboard, 69, glyph(0x246B)},  // F12
        {InputType::Keyboard, 104, "F13"},
        {InputType::Keyboard, 106, "F15"},
        {InputType::Keyboard, 115, "F24"},
        {InputType::Keyboard, 79, glyph(0x23F5)},  // Right
        {InputType::Keyboard, 82, glyph(0x23F6)},  // Up
        {InputType::Keyboard, 40, glyph(0x242E)},  // Return
        {InputType::Keyboard, 44, glyph(0x243A)},  // Space
        {InputType::Keyboard, 57, glyph(0x242C)},  // Caps Lock
        {InputType::Keyboard, 83, glyph(0x2433)},  // Num Lock
        {InputType::Keyboard, 72, glyph(0x2432)},  // Pause
        {InputType::Keyboard, 78, glyph(0x2439)},  // Page Down
        {InputType::Keyboard, 225, "L" + glyph(0x2429)},
        {InputType::Keyboard, 229, "R" + glyph(0x2429)},
        {InputType::Keyboard, 100, "UNKNOWN"},
        {InputType::Keyboard, 224, "UNKNOWN"},  // Left Ctrl
        {InputType::Keyboard, -1, "UNKNOWN"},
        {InputType::Mouse, 1, "UNKNOWN"},
        {static_cast<InputType>(5), 1, "UNKNOWN"},
        {InputType::ControllerDigital, 0, glyph(0x21A7)},
        {InputType::ControllerDigital, 6, glyph(0x21FB)},
        {InputType::ControllerDigital, 10, glyph(0x2199)},
        {InputType::ControllerDigital, 14, glyph(0x21A0)},
        {InputType::ControllerDigital, 20, glyph(0x21E7)},
        {InputType::ControllerDigital, 21, "UNKNOWN"},
        {InputType::ControllerDigital, -1, "UNKNOWN"},
        {InputType::ControllerAnalog, 1, glyph(0x21C0)},
        {InputType::ControllerAnalog, -1, glyph(0x21BC)},
        {InputType::ControllerAnalog, -2, glyph(0x21BE)},
        {InputType::ControllerAnalog, 4, glyph(0x21C3)},
        {InputType::ControllerAnalog, 5, glyph(0x2196)},
        {InputType::ControllerAnalog, -6, glyph(0x21DD)},
        {InputType::ControllerAnalog, 0, "UNKNOWN"},
        {InputType::ControllerAnalog, 7, "UNKNOWN"},
        {InputType::ControllerAnalog, -7, "UNKNOWN"},
        {InputType::ControllerAnalog, kMin, "UNKNOWN"},
    };
    for (const auto& c : cases) {
        // The extra parentheses keep the macro from splitting its argument at the comma inside the
        // braces, since the preprocessor groups by parentheses only.
        EXPECT_EQ((InputField{c.type, c.id}.to_string()), c.label)
            << "type " << static_cast<uint32_t>(c.type) << " id " << c.id;
    }
}

TEST_F(InputLabels, EightyTwoKeysHaveLabels) {
    int labelled = 0;
    // Covers 0 to 511, the same scancodes that is_valid() accepts for a key.
    for (int32_t scancode = 0; scancode < 512; ++scancode) {
        // The comparison adds 1 or 0. Anything but UNKNOWN counts as a label, even an empty text.
        labelled += InputField{InputType::Keyboard, scancode}.to_string() != "UNKNOWN";
    }
    // The table of labels above only samples the keys, so this total is what notices a key gained
    // or lost elsewhere. Adding a key label means raising it.
    EXPECT_EQ(labelled, 82);
}

TEST_F(InputLabels, ValidBindingsAreWhatTheInputCodeProduces) {
    // Valid does not mean labelled: a mouse binding passes here although its label is UNKNOWN. The
    // rows sit on both sides of each limit, such as 511 and 512 for keys or 20 and 21 for buttons.
    // An empty binding must also have id 0, so None with 3 fails.
    const struct {
        InputType type;
        int32_t id;
        bool valid;
    } cases[] = {
        {InputType::None, 0, true},
        {InputType::None, 3, false},
        {InputType::Keyboard, 0, true},
        {InputType::Keyboard, 511, true},
        {InputType::Keyboard, 512, false},
        {InputType::Keyboard, -1, false},
        {InputType::Mouse, 3, true},
        {InputType::ControllerDigital, 20, true},
        {InputType::ControllerDigital, 21, false},
        {InputType::ControllerDigital, -1, false},
        {InputType::ControllerAnalog, -6, true},
        {InputType::ControllerAnalog, 6, true},
        {InputType::ControllerAnalog, 0, false},
        {InputType::ControllerAnalog, 7, false},
        {static_cast<InputType>(5), 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((InputField{c.type, c.id}.is_valid()), c.valid)
            << "type " << static_cast<uint32_t>(c.type) << " id " << c.id;
    }
}

TEST_F(InputLabels, GameInputTextsAndRules) {
    const struct {
        GameInput input;
        const char* enum_name;
        const char* name;
        // Being a menu input does not decide whether a binding may be cleared: BACK_MENU is both,
        // while TOGGLE_MENU and ACCEPT_MENU must stay bound.
        bool clearable, menu, described;
    } cases[] = {
        {G::Y_AXIS_POS, "Y_AXIS_POS", "Up", true, false, false},
        {G::X_AXIS_NEG, "X_AXIS_NEG", "Left", true, false, false},
        {G::START, "START", "Start", true, false, false},
        {G::C_RIGHT, "C_RIGHT", "C Right", true, false, false},
        {G::DPAD_RIGHT, "DPAD_RIGHT", "D-Pad Right", true, false, false},
        {G::TOGGLE_MENU, "TOGGLE_MENU", "Toggle Menu", false, true, true},
        {G::ACCEPT_MENU, "ACCEPT_MENU", "Accept (Menu)", false, true, true},
        {G::BACK_MENU, "BACK_MENU", "Back (Menu)", true, true, true},
        {G::TAB_RIGHT_MENU, "TAB_RIGHT_MENU", "Tab Right (Menu)", true, true, true},
    };
    for (const auto& c : cases) {
        // Names the input in any failure of this round, as the checks below carry no message of
        // their own.
        SCOPED_TRACE(c.enum_name);
        EXPECT_EQ(get_game_input_enum_name(c.input), c.enum_name);
        EXPECT_EQ(get_game_input_name(c.input), c.name);
        EXPECT_EQ(get_game_input_clearable(c.input), c.clearable);
        EXPECT_EQ(get_game_input_is_menu(c.input), c.menu);
        // Checks only that a description is present or absent; two exact texts follow after the
        // loop.
        EXPECT_EQ(!get_game_input_description(c.input).empty(), c.described);
    }
    EXPECT_EQ(get_game_input_description(G::TOGGLE_MENU), "Open or close this configuration menu from in game.");
    EXPECT_EQ(get_default_game_input_descriptions()[static_cast<std::size_t>(G::BACK_MENU)],
              "In the relux interface, returns to the header or backs out to a previous menu.");

    // The setters replace the current texts only. The table of defaults is separate, so its entry
    // for A is still empty after the description becomes "Jump."
    set_game_input_name(G::A, "N64 A");
    set_game_input_description(G::A, "Jump.");
    EXPECT_EQ(get_game_input_name(G::A), "N64 A");
    EXPECT_EQ(get_game_input_description(G::A), "Jump.");
    EXPECT_TRUE(get_default_game_input_descriptions()[static_cast<std::size_t>(G::A)].empty());

    // COUNT is no input of its own, and the text getters and setters must throw for it rather than
    // index past their tables.
    EXPECT_THROW(get_game_input_name(G::COUNT), std::out_of_range);
    EXPECT_THROW(set_game_input_name(G::COUNT, "x"), std::out_of_range);
    EXPECT_THROW(get_game_input_description(G::COUNT), std::out_of_range);
    EXPECT_THROW(set_game_input_description(G::COUNT, "x"), std::out_of_range);
    EXPECT_THROW(get_game_input_enum_name(G::COUNT), std::out_of_range);
}

TEST_F(InputLabels, DisabledInputsFormASet) {
    EXPECT_FALSE(get_game_input_disabled(G::DPAD_UP));
    set_game_input_disabled(G::DPAD_UP, true);
    set_game_input_disabled(G::TAB_RIGHT_MENU, true);
    // Enabling one input again must take out that one alone, so DPAD_UP stays disabled.
    set_game_input_disabled(G::TAB_RIGHT_MENU, false);
    // Unlike the text functions, the disabled set takes COUNT without throwing and ignores it: the
    // query below still answers false.
    set_game_input_disabled(G::COUNT, true);
    EXPECT_TRUE(get_game_input_disabled(G::DPAD_UP));
    EXPECT_FALSE(get_game_input_disabled(G::TAB_RIGHT_MENU));
    EXPECT_FALSE(get_game_input_disabled(G::COUNT));
    EXPECT_FALSE(get_game_input_disabled(G::DPAD_DOWN));
}

}  // namespace
}  // namespace reluxinput
