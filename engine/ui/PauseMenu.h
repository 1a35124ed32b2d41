#pragma once
// The pause menu: the settings modal's first tab, the page a player sees when
// the settings open during play (resume, shortcuts to the graphics and
// controls tabs, quit, and the quick savestates). Its savestate buttons run
// on the thread that handles UI events; they only record the request in one
// word (at most one waits) and close the settings, and the main-loop update
// carries it out on the main thread with the slot "quick" that F5 and F8 use.
// In frontend preview the game's entries are disabled.

#include <cstdint>
#include <string_view>

#include "reluxui/src/core/UiContext.h"

namespace reluxui {
class Element;
}

namespace phc::ui {

inline constexpr std::string_view menu_tab_id = "phc_menu";

enum class MenuRequest : uint32_t { None = 0, QuickSave = 1, QuickLoad = 2 };

// Records the request when none waits; true when it was recorded (the menu
// then closes the settings), false when another one waits already.
bool request(MenuRequest request);
// Takes the waiting request, leaving none.
MenuRequest take_request();
// The main-loop update: carries out the waiting request through the savestate
// driver (quick save or quick load of the slot "quick").
void poll_menu_actions();

// Registers the page as the tab "Menu" (id "phc_menu"), with no leave
// checks. Main thread, before the other settings tabs.
void register_menu(bool frontend_preview);
// Builds the page under `parent` in `context` (open on the calling thread).
// The savestate buttons are enabled when not in preview and the savestate
// driver is on at the time of building.
void build_menu_page(reluxui::ContextId context, reluxui::Element* parent, bool frontend_preview);

}  // namespace phc::ui
