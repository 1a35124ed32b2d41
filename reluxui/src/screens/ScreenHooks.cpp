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

bool background_input_mode_enabled() {
    return config::has_general_tab() && config::general::get_background_input_mode_enabled();
}

}  // namespace

void add_screen_hooks(FrontendHooks& hooks) {
    hooks.init_prompt_context = init_prompt_context;
    hooks.init_config_modal = init_config_modal;
    hooks.get_config_context_id = config_context_id;
    hooks.open_config = open_config;
    hooks.get_debug_mode_enabled = debug_mode_enabled;
    hooks.get_background_input_mode_enabled = background_input_mode_enabled;
    hooks.init_launcher_menu = init_launcher_menu;
    hooks.get_launcher_context_id = get_launcher_context_id;
    hooks.update_launcher_menu = update_launcher_menu;
}

}  // namespace reluxui
