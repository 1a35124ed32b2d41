#pragma once
// The pause menu's savestate requests. The menu's buttons run on the thread
// that handles UI events; they only record the request in one word (at most
// one waits) and the main-loop update carries it out on the main thread, with
// the slot "quick" that F5 and F8 use. The page itself (resume, settings,
// controller, quit and the two savestate buttons) is the settings modal's
// first tab and is built with the settings screens.

#include <cstdint>

namespace phc::ui {

enum class MenuRequest : uint32_t { None = 0, QuickSave = 1, QuickLoad = 2 };

// Records the request when none waits; true when it was recorded (the menu
// then closes the settings), false when another one waits already.
bool request(MenuRequest request);
// Takes the waiting request, leaving none.
MenuRequest take_request();
// The main-loop update: carries out the waiting request through the savestate
// driver (quick save or quick load of the slot "quick").
void poll_menu_actions();

}  // namespace phc::ui
