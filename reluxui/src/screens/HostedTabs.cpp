// The tabs that host a screen of their own instead of an option page: the
// controls tab, whose settings are the input code's controls file, and the
// mods tab. The controls tab shows the controls page, the mods tab the mods
// menu.

#include "librelux/src/files/Files.h"
#include "reluxinput/ReluxInput.h"
#include "reluxui/src/screens/ConfigPage.h"
#include "reluxui/src/screens/ConfigRegistry.h"
#include "reluxui/src/screens/ControlsPage.h"
#include "reluxui/src/screens/ModMenu.h"
#include "reluxui/src/screens/ModMenuHooks.h"
#include "reluxui/src/screens/PageAccess.h"
#include "reluxui/src/screens/SettingsTabs.h"

namespace reluxui::config {

namespace {

void build_mods_page(ContextId context, Element* parent) { context.create_element<ModMenu>(parent); }

void build_controls_page(ContextId context, Element* parent) { context.create_element<ConfigPageControls>(parent); }

// Whichever way the tab is left: a player assignment the game asked for keeps
// running, any other stops; the controls file is written even unchanged.
void leave_controls_tab(TabCloseContext) {
    if (!reluxinput::playerassignment::is_game_assignment_active())
        reluxinput::playerassignment::stop();
    reluxinput::profiles::save_controls_config(relux::get_config_path() / (std::string(controls::id) + ".json"));
}

}  // namespace

void create_controls_tab(const std::string& name) {
    create_tab(name, std::string(controls::id), build_controls_page, nullptr, leave_controls_tab);
}

void create_mods_tab(const std::string& name) {
    create_tab(name, std::string(mods::id), build_mods_page, nullptr, nullptr);
    update_mod_list(false);
}

void reset_standard_tabs_for_tests() {
    screens_detail::reset_general_tab();
    screens_detail::reset_graphics_tab();
    screens_detail::reset_sound_tab();
}

}  // namespace reluxui::config
