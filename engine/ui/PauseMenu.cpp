#include "engine/ui/PauseMenu.h"

#include <atomic>

#include "engine/savestate/Driver.h"

namespace phc::ui {

namespace {
std::atomic<uint32_t> g_pending_menu_request{0};
}

bool request(MenuRequest wanted) {
    uint32_t none = 0;
    return g_pending_menu_request.compare_exchange_strong(none, static_cast<uint32_t>(wanted));
}

MenuRequest take_request() { return static_cast<MenuRequest>(g_pending_menu_request.exchange(0)); }

void poll_menu_actions() {
    switch (take_request()) {
        case MenuRequest::QuickLoad:
            savestate::driver::quick_load("quick");
            break;
        case MenuRequest::QuickSave:
            savestate::driver::quick_save("quick");
            break;
        default:
            break;
    }
}

}  // namespace phc::ui
