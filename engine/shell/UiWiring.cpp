// The engine's UI in the program: the program's identity, the UI render
// interface on the renderer kit and the kit's render hooks, the screens the
// UI builds at its start (the launcher of the supported game, the shared
// prompt and the settings modal), the renderer's reports to the Graphics
// page, the full-screen key, the mods menu's game-start hook, dropped files to
// the mod installer, the UI's routines offered to mods and the savestate
// toast's drawing. The UI itself starts with the renderer context (the kit's
// init hook) and draws over every presented frame.
#include "corevisor/src/renderer/RT64Context.h"
#include "engine/savestate/Toast.h"
#include "engine/savestate/ToastSurface.h"
#include "engine/shell/Shell.h"
#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/core/UiModCallbacks.h"
#include "reluxui/src/core/UiState.h"
#include "reluxui/src/renderer/RmlRenderInterface.h"
#include "reluxui/src/screens/Screens.h"

namespace phc::shell {

namespace {

// F11 and Alt+Enter; nothing before the Graphics page exists.
void toggle_fullscreen_key() {
    if (reluxui::config::has_graphics_tab())
        reluxui::config::graphics::toggle_fullscreen();
}

}  // namespace

void set_program_identity() {
    reluxui::programconfig::set_program_name(kProgramName);
    reluxui::programconfig::set_program_id(reinterpret_cast<const char8_t*>(kProgramId));
}

void install_ui() {
    reluxui::set_ui_renderer_factory(&reluxui::make_ui_renderer<reluxui::RmlRenderInterface_RT64>);
    reluxui::renderer::set_render_hook_registrar(&reluxui::set_render_hooks);
    reluxui::FrontendHooks hooks;
    reluxui::add_screen_hooks(hooks);
    reluxui::set_frontend_hooks(hooks);
    // The launcher's default column is the one supported game's.
    reluxui::set_supported_games(&supported_games);
    reluxui::renderer::set_settings_page_hooks(reluxui::config::graphics::report_hooks());
    reluxui::register_ui_exports();
    // A surface the program installed before the start (a test's) stays.
    if (!savestate::toast::has_surface()) {
        savestate::toast::set_surface(savestate::toast::make_ui_surface());
    }
}

void install_ui_input_hooks() {
    reluxinput::UiHooks hooks;
    hooks.toggle_fullscreen = toggle_fullscreen_key;
    reluxui::add_screen_input_hooks(hooks);
    hooks.process_game_started = reluxui::process_game_started;
    hooks.drop_files = reluxui::drop_files;
    reluxui::install_input_hooks(hooks);
}

bool ui_capturing_input() { return reluxui::is_context_capturing_input(); }

void set_ui_window(SDL_Window* window) { reluxui::set_window(window); }

}  // namespace phc::shell
