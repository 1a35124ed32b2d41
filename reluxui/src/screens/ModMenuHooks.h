#pragma once
// What the launcher, the game mode menu, the drop flow and the input code
// reach of the mods menu: the mod game id the menus list, the one mods menu
// while it lives and the shared per-mod configuration dialog. Every hook that
// acts on the menu does nothing while there is none (this program registers
// no mods tab, so there never is one).
//
// The hooks run on the thread of the UI pass or of the window events. The
// menu lives in the settings modal's context, which they open themselves
// around their work (closing and reopening whatever the thread had open).

#include <string>

namespace reluxui {

class Modal;
class ModMenu;

// The one mods menu while it lives (its constructor sets it, its destructor
// clears it), else null.
extern ModMenu* mod_menu;
// The shared per-mod configuration dialog; null until created, then kept.
extern Modal* mod_config_modal;

// Stores the mod game id whose mods the menus list; a menu is built only
// after one was stored.
void update_game_mod_id(const std::string& id);
// The stored mod game id; empty before the first update_game_mod_id.
const std::string& get_game_mod_id();

// With a menu: asks it to refresh at its next update (rescanning the mods
// folder first when `rescan`). Without one: nothing.
void update_mod_list(bool rescan);
// With a menu: queues an update on it, so that it disables what may not be
// used while the game runs. The input code calls it once, when it first finds
// the game started.
void process_game_started();
// With a menu whose details panel shows a configure button: focuses it.
void focus_mod_configure_button();
// Creates the per-mod configuration dialog (a default modal in a context of
// its own) unless it exists. The UI must be up.
void create_mod_config_modal();

// Tests only: forgets the mod game id and the configuration dialog (whose
// context went with the UI), as at program start.
void reset_mod_menu_hooks_for_tests();

}  // namespace reluxui
