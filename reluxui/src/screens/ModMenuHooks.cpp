// The mods menu's hooks and the module state behind them.

#include "reluxui/src/screens/ModMenuHooks.h"

#include "reluxui/src/elements/Modal.h"
#include "reluxui/src/screens/ConfigRegistry.h"
#include "reluxui/src/screens/InContext.h"
#include "reluxui/src/screens/ModMenu.h"

namespace reluxui {

// Holds the menu pointer, the dialog pointer and the stored id, and carries outside requests to
// the live menu. Each menu hook passes a small function to on_menu, which drops it when no menu
// lives and otherwise runs it in the settings context. Refreshes are only flagged and queued here;
// the menu does them at its update.
ModMenu* mod_menu = nullptr;
Modal* mod_config_modal = nullptr;

namespace {

// A function-local static is built at first use, so the order of static initialisation cannot
// matter.
std::string& game_mod_id() {
    static std::string id;
    return id;
}

// Runs `work` on the live menu with the settings modal's context open.
template <typename Work>
void on_menu(Work&& work) {
    if (mod_menu == nullptr)
        return;
    screens_detail::in_context(config::get_config_context_id(), [&] { work(*mod_menu); });
}

}  // namespace

void update_game_mod_id(const std::string& id) { game_mod_id() = id; }

const std::string& get_game_mod_id() { return game_mod_id(); }

void update_mod_list(bool rescan) {
    on_menu([rescan](ModMenu& menu) {
        menu.pending_refresh = true;
        menu.pending_rescan = rescan;
        menu.queue_update();
    });
}

void process_game_started() {
    on_menu([](ModMenu& menu) { menu.queue_update(); });
}

void focus_mod_configure_button() {
    on_menu([](ModMenu& menu) {
        if (menu.configure_button != nullptr)
            menu.configure_button->focus();
    });
}

void create_mod_config_modal() {
    if (mod_config_modal == nullptr)
        mod_config_modal = Modal::create_modal(ModalType::Default);
}

void reset_mod_menu_hooks_for_tests() {
    game_mod_id().clear();
    // Only forgets the pointer; nothing is destroyed here.
    mod_config_modal = nullptr;
}

}  // namespace reluxui
