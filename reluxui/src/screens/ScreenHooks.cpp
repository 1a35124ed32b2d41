// The UI hooks the frontend screens answer.

#include "reluxui/src/screens/Screens.h"

namespace reluxui {

namespace {

void init_config_modal() { config::init_modal(); }

// The UI pass asks every frame, also before the modal exists.
ContextId config_context_id() {
    return config::is_modal_initialized() ? config::get_config_context_id() : ContextId::null();
}

void open_config() {
    if (config::is_modal_initialized())
        config::open();
}

// The UI pass asks every frame; before the General page exists both are off.
bool debug_mode_enabled() { return config::has_general_tab() && config::general::get_debug_mode_enabled(); }

// The input code calls these on the main thread (and in the UI pass, which
// holds the UI lock already).
void open_assign_players_modal() {
    with_ui_up([] { AssignPlayersModal::open(); });
}

void close_assign_players_modal(bool fade) {
    with_ui_up([fade] { AssignPlayersModal::close(fade); });
}

bool is_assign_players_modal_open() {
    bool open = false;
    with_ui_up([&] { open = AssignPlayersModal::is_open_now(); });
    return open;
}

bool background_input_mode_enabled() {
    return config::has_general_tab() && config::general::get_background_input_mode_enabled();
}

}  // namespace

void add_screen_hooks(FrontendHooks& hooks) {
    hooks.init_prompt_context = init_prompt_context;
    hooks.init_assign_players_modal = AssignPlayersModal::init;
    hooks.init_config_modal = init_config_modal;
    hooks.get_config_context_id = config_context_id;
    hooks.open_config = open_config;
    hooks.get_debug_mode_enabled = debug_mode_enabled;
    hooks.get_background_input_mode_enabled = background_input_mode_enabled;
    hooks.init_launcher_menu = init_launcher_menu;
    hooks.get_launcher_context_id = get_launcher_context_id;
    hooks.update_launcher_menu = update_launcher_menu;
}

void add_screen_input_hooks(reluxinput::UiHooks& hooks) {
    hooks.open_quit_game_prompt = open_quit_game_prompt;
    hooks.open_assign_players_modal = open_assign_players_modal;
    hooks.close_assign_players_modal = close_assign_players_modal;
    hooks.is_assign_players_modal_open = is_assign_players_modal_open;
    hooks.force_controls_page_update = force_controls_page_update;
}

}  // namespace reluxui
