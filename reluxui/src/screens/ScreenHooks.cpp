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

}  // namespace

void add_screen_hooks(FrontendHooks& hooks) {
    hooks.init_prompt_context = init_prompt_context;
    hooks.init_config_modal = init_config_modal;
    hooks.get_config_context_id = config_context_id;
    hooks.open_config = open_config;
}

}  // namespace reluxui
