// The menu action table and the key conversions of controllers and SDL keys.

#include "reluxui/src/core/UiInput.h"

#include <SDL2/SDL_keycode.h>

#include <array>

namespace reluxui::menu_action_mapping {

namespace {

using reluxinput::GameInput;
namespace ki = Rml::Input;

// Rows in the order the button rule tries them.
constexpr std::array<key_map, 6> kRows{{
    {MenuAction::Accept, GameInput::ACCEPT_MENU, SDLK_RETURN, ki::KI_RETURN},
    {MenuAction::Apply, GameInput::APPLY_MENU, SDLK_f, ki::KI_F},
    {MenuAction::Back, GameInput::BACK_MENU, SDLK_F15, ki::KI_F15},
    {MenuAction::Toggle, GameInput::TOGGLE_MENU, SDLK_ESCAPE, ki::KI_ESCAPE},
    {MenuAction::TabLeft, GameInput::TAB_LEFT_MENU, SDLK_F16, ki::KI_F16},
    {MenuAction::TabRight, GameInput::TAB_RIGHT_MENU, SDLK_F17, ki::KI_F17},
}};

}  // namespace

// The map is filled from kRows by the initializer of a function-local static, so the first call
// builds it and concurrent first calls wait for that one build. emplace keeps the earlier entry on
// an equal key, so each row needs its own rml_key.
const std::unordered_map<Rml::Input::KeyIdentifier, key_map>& table() {
    static const std::unordered_map<Rml::Input::KeyIdentifier, key_map> rows = [] {
        std::unordered_map<Rml::Input::KeyIdentifier, key_map> built;
        for (const key_map& row : kRows)
            built.emplace(row.rml_key, row);
        return built;
    }();
    return rows;
}

MenuAction menu_action_from_rml_key(const Rml::Input::KeyIdentifier& key) {
    const auto& rows = table();
    auto found = rows.find(key);
    return found == rows.end() ? MenuAction::None : found->second.action;
}

// Searches kRows directly because the map is keyed by document-layer key, not by action.
// MenuAction::None is in no row and so ends at COUNT.
reluxinput::GameInput game_input_from_menu_action(const MenuAction& action) {
    for (const key_map& row : kRows) {
        if (row.action == action)
            return row.input;
    }
    return GameInput::COUNT;
}

// These are scancodes, while kRows holds keycodes; a change of a row's substitute key has to be
// repeated here by hand.
bool is_sdl_input_fake_mapped(int scancode) {
    return scancode == SDL_SCANCODE_F15 || scancode == SDL_SCANCODE_F16 || scancode == SDL_SCANCODE_F17;
}

}  // namespace reluxui::menu_action_mapping

Rml::Input::KeyIdentifier convert_sdl_to_rml(int sdl_key) {
    const Rml::Input::KeyIdentifier key = reluxui::rml_sdl::convert_key(sdl_key);
    // Relies on both enumerations numbering F15 to F24 without gaps. SDLK_F17 lies 2 past
    // SDLK_F15, so it becomes KI_F15 + 2, which is KI_F17.
    if (key == Rml::Input::KI_UNKNOWN && sdl_key >= SDLK_F15 && sdl_key <= SDLK_F24) {
        return static_cast<Rml::Input::KeyIdentifier>(Rml::Input::KI_F15 + (sdl_key - SDLK_F15));
    }
    return key;
}

bool check_menu_button_pressed(int profile, reluxinput::GameInput input, int button) {
    if (profile < 0)
        return false;
    for (std::size_t slot = 0; slot < 2; ++slot) {
        const reluxinput::InputField binding = reluxinput::profiles::get_input_binding(profile, input, slot);
        // The type test keeps an unbound slot's leftover id from matching a real button; SDL
        // numbers its A button 0.
        if (binding.input_type != reluxinput::InputType::None && binding.input_id == button)
            return true;
    }
    return false;
}

int cont_button_to_key_for_profile(int profile, int button) {
    // Bindings are tried before the fixed D-pad arrows, so a D-pad button bound to TAB_LEFT_MENU
    // gives F16 instead of an arrow. A button bound to two menu inputs gives the key of the
    // earlier row.
    for (const auto& row : reluxui::menu_action_mapping::kRows) {
        if (check_menu_button_pressed(profile, row.input, button))
            return row.sdl_key;
    }
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return SDLK_UP;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return SDLK_DOWN;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return SDLK_LEFT;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return SDLK_RIGHT;
        default:
            return 0;
    }
}

int cont_button_to_key(SDL_ControllerButtonEvent& button) {
    const int profile = reluxinput::profiles::get_input_profile_for_player(0, reluxinput::InputDevice::Controller);
    return cont_button_to_key_for_profile(profile, button.button);
}

int cont_axis_to_key(SDL_ControllerAxisEvent& axis, float value) {
    switch (axis.axis) {
        case SDL_CONTROLLER_AXIS_LEFTX:
            return value >= 0 ? SDLK_RIGHT : SDLK_LEFT;
        case SDL_CONTROLLER_AXIS_LEFTY:
            // SDL's vertical axis grows downwards, so -0.6 is up and 0.6 is down.
            return value < 0 ? SDLK_UP : SDLK_DOWN;
        default:
            return 0;
    }
}

namespace reluxui {
// The element code reaches the table through this name.
MenuAction menu_action_from_rml_key(const Rml::Input::KeyIdentifier& key) {
    // The qualified name matters: unqualified, the call would find this function itself and
    // recurse.
    return menu_action_mapping::menu_action_from_rml_key(key);
}
}  // namespace reluxui
