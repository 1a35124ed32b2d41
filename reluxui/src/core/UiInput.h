#pragma once
// How controllers, the keyboard and the game's own input bindings drive the
// menus: the six menu actions with the key that stands for each, SDL keys in
// the document layer's key numbers (with the substitute keys F15 to F17 for
// controller-only actions), and controller buttons and stick directions as
// navigation keys. Lookups only; the UI pass applies them (UiState.h).

#include <SDL2/SDL_events.h>

#include <cstdint>
#include <unordered_map>

#include "reluxinput/ReluxInput.h"
#include "reluxui/src/core/Event.h"
#include "rml/Input.h"

namespace reluxui::menu_action_mapping {

// One row of the table: the action, the game input whose bindings trigger it,
// and the key (SDL keycode and document-layer key) that stands for it.
struct key_map {
    MenuAction action = MenuAction::None;
    reluxinput::GameInput input = reluxinput::GameInput::COUNT;
    int32_t sdl_key = 0;
    Rml::Input::KeyIdentifier rml_key = Rml::Input::KI_UNKNOWN;
};

// The six rows by document-layer key, built once; any thread.
const std::unordered_map<Rml::Input::KeyIdentifier, key_map>& table();

// The row's action for the key, or None.
MenuAction menu_action_from_rml_key(const Rml::Input::KeyIdentifier& key);
// The row's game input, or GameInput::COUNT (24) when no row has the action.
reluxinput::GameInput game_input_from_menu_action(const MenuAction& action);
// True for the scancodes of F15, F16 and F17 (106 to 108): keyboard bindings on
// them are left out of on-screen hints.
bool is_sdl_input_fake_mapped(int scancode);

}  // namespace reluxui::menu_action_mapping

namespace reluxui {
// The table's action under the name the element code calls.
MenuAction menu_action_from_rml_key(const Rml::Input::KeyIdentifier& key);
}  // namespace reluxui

namespace reluxui::rml_sdl {
// The document layer's own conversion of an SDL keycode (F1 to F15 and the
// usual keys; 0 for what it does not know).
Rml::Input::KeyIdentifier convert_key(int sdl_key);
}  // namespace reluxui::rml_sdl

// The SDL key as a document-layer key; F16 to F24, which the layer's own
// conversion does not know, become its F16 to F24 (122 to 130).
Rml::Input::KeyIdentifier convert_sdl_to_rml(int sdl_key);
// Whether the controller button is one of the two bindings of the input in the
// profile; a profile below 0 or an unbound slot matches nothing. The binding's
// type is not compared.
bool check_menu_button_pressed(int profile, reluxinput::GameInput input, int button);
// The menu key of a controller button under the first player's controller
// profile: a bound menu input's key, else a D-pad arrow, else 0.
int cont_button_to_key(SDL_ControllerButtonEvent& button);
// The arrow key of the left stick's direction (no threshold here; the UI pass
// asks only past its press threshold), 0 for every other axis.
int cont_axis_to_key(SDL_ControllerAxisEvent& axis, float value);
// The same button rule for an explicit profile (the pass and the table tests).
int cont_button_to_key_for_profile(int profile, int button);
