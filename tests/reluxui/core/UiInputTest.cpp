// The menu action table and the key conversions of controllers and SDL keys.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "reluxui/src/core/UiInput.h"
#include "tests/fixtures/FreshInput.h"

namespace {

using reluxinput::GameInput;
using reluxinput::InputField;
using reluxinput::InputType;
using reluxui::MenuAction;
namespace mapping = reluxui::menu_action_mapping;

// Checks the translation chain for menu input: a controller button or axis becomes an SDL key, the
// SDL key becomes a document layer key, and that key becomes a menu action tied to a game input.
// The mapping tests take the tables and conversions one link at a time. The button tests need a
// controller profile assigned to the first player, because the button conversion looks up bindings
// through that player.
TEST(UiInputMapping, TheSixRowsLinkKeysActionsAndInputs) {
    struct Row {
        Rml::Input::KeyIdentifier rml;
        MenuAction action;
        GameInput input;
        int32_t sdl;
    };
    const Row rows[] = {
        {Rml::Input::KeyIdentifier(72), MenuAction::Accept, GameInput::ACCEPT_MENU, 0x0D},
        {Rml::Input::KeyIdentifier(17), MenuAction::Apply, GameInput::APPLY_MENU, 0x66},
        {Rml::Input::KeyIdentifier(121), MenuAction::Back, GameInput::BACK_MENU, 0x4000006A},
        {Rml::Input::KeyIdentifier(81), MenuAction::Toggle, GameInput::TOGGLE_MENU, 0x1B},
        {Rml::Input::KeyIdentifier(122), MenuAction::TabLeft, GameInput::TAB_LEFT_MENU, 0x4000006B},
        {Rml::Input::KeyIdentifier(123), MenuAction::TabRight, GameInput::TAB_RIGHT_MENU, 0x4000006C},
    };
    // The size check catches a row added to the table but not listed here, which the loop alone
    // would miss.
    EXPECT_EQ(mapping::table().size(), 6u);
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.rml));
        EXPECT_EQ(mapping::menu_action_from_rml_key(row.rml), row.action);
        EXPECT_EQ(mapping::game_input_from_menu_action(row.action), row.input);
        // Asserted before at() is used, since at() throws for a missing key and would hide which
        // check failed.
        ASSERT_EQ(mapping::table().count(row.rml), 1u);
        EXPECT_EQ(mapping::table().at(row.rml).sdl_key, row.sdl);
        // The row's SDL key reaches the document layer as the row's key.
        EXPECT_EQ(convert_sdl_to_rml(row.sdl), row.rml);
    }
    EXPECT_EQ(mapping::menu_action_from_rml_key(Rml::Input::KI_UP), MenuAction::None);
    // COUNT doubles as the "no input" result, so a caller must test for it before using the result
    // as an index.
    EXPECT_EQ(mapping::game_input_from_menu_action(MenuAction::None), GameInput::COUNT);
    EXPECT_EQ(static_cast<int>(GameInput::COUNT), 24);
    EXPECT_EQ(reluxui::menu_action_from_rml_key(Rml::Input::KI_F15), MenuAction::Back);
}

TEST(UiInputMapping, OnlyF15ToF17ScancodesAreFakeMapped) {
    for (int scancode = 0; scancode < 512; ++scancode) {
        // SDL builds the code of a key without a character from its scancode plus bit 30, so
        // 0x4000006A in the table above is scancode 106. The three rows with such codes therefore
        // cover 106 to 108.
        EXPECT_EQ(mapping::is_sdl_input_fake_mapped(scancode), scancode >= 106 && scancode <= 108) << scancode;
    }
}

// The function keys are consecutive in the document layer: F1 is 107, so F15 is 107 + 14 = 121 and
// F24 is 107 + 23 = 130. 0x40000074 is the scancode right after F24 and must give 0, which shows
// that the added range ends there.
TEST(UiInputMapping, SdlKeysConvertWithF16ToF24Added) {
    struct Case {
        int sdl;
        int rml;
    };
    const Case cases[] = {
        {SDLK_F1, 107},
        {SDLK_F12, 118},
        {SDLK_F13, 119},
        {SDLK_F15, 121},
        {SDLK_F16, 122},
        {SDLK_F17, 123},
        {SDLK_F24, 130},
        {SDLK_a, Rml::Input::KI_A},
        {SDLK_z, Rml::Input::KI_Z},
        {SDLK_0, Rml::Input::KI_0},
        {SDLK_UP, Rml::Input::KI_UP},
        {SDLK_DOWN, Rml::Input::KI_DOWN},
        {SDLK_LEFT, Rml::Input::KI_LEFT},
        {SDLK_RIGHT, Rml::Input::KI_RIGHT},
        {SDLK_TAB, Rml::Input::KI_TAB},
        {SDLK_ESCAPE, 81},
        {SDLK_RETURN, 72},
        {SDLK_KP_0, Rml::Input::KI_NUMPAD0},
        {SDLK_KP_9, Rml::Input::KI_NUMPAD9},
        {SDLK_KP_ENTER, Rml::Input::KI_NUMPADENTER},
        {SDLK_BACKSPACE, Rml::Input::KI_BACK},
        {SDLK_LSHIFT, Rml::Input::KI_LSHIFT},
        // Keys the layer does not know stay unknown; so does anything past F24.
        {SDLK_MUTE, 0},
        {0x40000074, 0},
        {SDLK_F15 - 1, Rml::Input::KI_F14},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(int(convert_sdl_to_rml(c.sdl)), c.rml) << std::hex << c.sdl;
    }
    // The layer's own conversion stops at F15.
    EXPECT_EQ(int(reluxui::rml_sdl::convert_key(SDLK_F15)), 121);
    // F16 gives 0 here but 122 through convert_sdl_to_rml, so the tab keys work only through the
    // latter.
    EXPECT_EQ(int(reluxui::rml_sdl::convert_key(SDLK_F16)), 0);
}

// Only the sign of the value counts. Zero falls on the positive side and gives right or down, so a
// caller that wants a dead zone has to apply it before asking. Axes other than the left stick give
// 0, meaning no key.
TEST(UiInputMapping, AxisDirectionsHaveNoThreshold) {
    struct Case {
        int axis;
        float value;
        int key;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, 0.0f, SDLK_RIGHT},  {SDL_CONTROLLER_AXIS_LEFTX, 0.01f, SDLK_RIGHT},
        {SDL_CONTROLLER_AXIS_LEFTX, -0.01f, SDLK_LEFT}, {SDL_CONTROLLER_AXIS_LEFTX, -1.0f, SDLK_LEFT},
        {SDL_CONTROLLER_AXIS_LEFTY, -0.6f, SDLK_UP},    {SDL_CONTROLLER_AXIS_LEFTY, 0.0f, SDLK_DOWN},
        {SDL_CONTROLLER_AXIS_LEFTY, 0.9f, SDLK_DOWN},   {SDL_CONTROLLER_AXIS_RIGHTX, 1.0f, 0},
        {SDL_CONTROLLER_AXIS_RIGHTY, -1.0f, 0},         {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SDL_ControllerAxisEvent event{};
        // The event carries just the axis number; its own value field stays zero, and the
        // direction comes from the separate float argument.
        event.axis = static_cast<uint8_t>(c.axis);
        EXPECT_EQ(cont_axis_to_key(event, c.value), c.key) << c.axis << " " << c.value;
    }
}

// Gives player index 0 a controller profile with no bindings at all, so a button produces a menu
// key only if the test bound it.
class UiInputButtons : public phc::test::FreshInput {
protected:
    void SetUp() override {
        FreshInput::SetUp();
        profile =
            reluxinput::profiles::add_input_profile("test-pad", "Test pad", reluxinput::InputDevice::Controller, true);
        // A negative index means the profile was not added. A fatal failure in SetUp also keeps
        // the test body from running with an unusable profile.
        ASSERT_GE(profile, 0);
        for (std::size_t i = 0; i < reluxinput::kGameInputCount; ++i) {
            // Clears every input, so bindings a new profile may start with cannot answer for a
            // button the test expects to be unbound.
            reluxinput::profiles::clear_input_binding(profile, static_cast<GameInput>(i));
        }
        // cont_button_to_key takes no profile argument, so the bindings are reached only through
        // this assignment.
        reluxinput::profiles::set_input_profile_for_player(0, profile, reluxinput::InputDevice::Controller);
    }
    void bind(GameInput input, std::size_t slot, InputType type, int id) {
        reluxinput::profiles::set_input_binding(profile, input, slot, InputField{type, id});
    }
    // Sends a button through the conversion as a bare controller event, with every other field
    // zero.
    int key_of(int button) {
        SDL_ControllerButtonEvent event{};
        event.button = static_cast<uint8_t>(button);
        return cont_button_to_key(event);
    }
    int profile = -1;
};

TEST_F(UiInputButtons, BoundMenuButtonsGiveTheirKeysAndTheDpadGivesArrows) {
    bind(GameInput::ACCEPT_MENU, 0, InputType::ControllerDigital, SDL_CONTROLLER_BUTTON_A);
    // Slot 1 is used on purpose while slot 0 stays empty: a match in either slot counts.
    bind(GameInput::BACK_MENU, 1, InputType::ControllerDigital, SDL_CONTROLLER_BUTTON_B);
    bind(GameInput::TAB_LEFT_MENU, 0, InputType::ControllerDigital, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    bind(GameInput::TAB_RIGHT_MENU, 0, InputType::ControllerDigital, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    bind(GameInput::TOGGLE_MENU, 0, InputType::ControllerDigital, SDL_CONTROLLER_BUTTON_START);
    bind(GameInput::APPLY_MENU, 0, InputType::ControllerDigital, SDL_CONTROLLER_BUTTON_X);
    // A D-pad button bound to a menu input gives the input's key.
    bind(GameInput::APPLY_MENU, 1, InputType::ControllerDigital, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    struct Case {
        int button;
        int key;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_A, SDLK_RETURN},
        {SDL_CONTROLLER_BUTTON_B, SDLK_F15},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDLK_F16},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDLK_F17},
        {SDL_CONTROLLER_BUTTON_START, SDLK_ESCAPE},
        {SDL_CONTROLLER_BUTTON_X, SDLK_f},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, SDLK_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDLK_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDLK_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDLK_f},
        {SDL_CONTROLLER_BUTTON_Y, 0},
        {SDL_CONTROLLER_BUTTON_GUIDE, 0},
    };
    // Bindings are tried before the D-pad's built-in arrows, so DPAD_RIGHT gives f while the three
    // unbound directions give arrows. A button with neither, such as Y, gives 0.
    for (const Case& c : cases)
        EXPECT_EQ(key_of(c.button), c.key) << "button " << c.button;
    // A controller's Back reaches the document layer as F15, which is Back.
    EXPECT_EQ(mapping::menu_action_from_rml_key(convert_sdl_to_rml(key_of(SDL_CONTROLLER_BUTTON_B))), MenuAction::Back);
}

TEST_F(UiInputButtons, MatchingComparesIdsOfSetBindingsOnly) {
    // The type is not compared: a key binding whose id equals the button matches.
    bind(GameInput::ACCEPT_MENU, 0, InputType::Keyboard, SDL_CONTROLLER_BUTTON_Y);
    EXPECT_TRUE(check_menu_button_pressed(profile, GameInput::ACCEPT_MENU, SDL_CONTROLLER_BUTTON_Y));
    // An unbound slot (type none, id 0) never matches button 0.
    EXPECT_FALSE(check_menu_button_pressed(profile, GameInput::BACK_MENU, 0));
    // A profile index of -1 means no profile and answers false, although the same input and button
    // match in the real profile.
    EXPECT_FALSE(check_menu_button_pressed(-1, GameInput::ACCEPT_MENU, SDL_CONTROLLER_BUTTON_Y));
    // Without a controller profile for player 1 only the D-pad is left.
    reluxinput::profiles::set_input_profile_for_player(0, -1, reluxinput::InputDevice::Controller);
    // Y is still bound in the profile, but the profile is no longer assigned to the player, so the
    // lookup does not reach it.
    EXPECT_EQ(key_of(SDL_CONTROLLER_BUTTON_Y), 0);
    EXPECT_EQ(key_of(SDL_CONTROLLER_BUTTON_DPAD_UP), SDLK_UP);
}

}  // namespace
