// The minimal defaults of the shell's seams (see Seams.h).
#include "engine/shell/Seams.h"

#include <SDL2/SDL.h>

#include "corevisor/src/threads/Threads.h"

namespace phc::shell {

// SDL_Event is a union, so the type is tested before event.window is read. Closing only asks the
// runtime to quit; the function returns normally.
void handle_close_event(const SDL_Event& event) {
    const bool closing =
        event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
    if (closing) {
        corevisor::quit();
    }
}

namespace {

// Empties the queue in each call, and goes on with the remaining events after a quit request.
void default_handle_events() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        handle_close_event(event);
    }
}

void nothing() {}
void no_rumble(int, bool) {}

// Returns true, so the port counts as a pad at rest and not as one that gives no state.
bool idle_pad(int, uint16_t* buttons, float* x, float* y) {
    *buttons = 0;
    *x = 0.0f;
    *y = 0.0f;
    return true;
}

bool yes() { return true; }
bool no_player(int) { return false; }
SDL_GameController* no_controller(int) { return nullptr; }

bool no_dialog(std::string& error) {
    error = "no file dialog is available in this program";
    return false;
}
bool nothing_picked(std::filesystem::path&) { return false; }

// Ignores its arguments and returns a real object, so the default gives callers a context and not
// null.
std::unique_ptr<corevisor::renderer::RendererContext> null_context(uint8_t*, SDL_Window*,
                                                                   corevisor::renderer::PresentationMode, bool) {
    return std::make_unique<corevisor::renderer::NullRendererContext>();
}

// Works on a copy and fills each null member separately, so a subsystem may install only some
// hooks. Callers such as update_gfx rely on this: they call the members without a null check.
InputHooks with_defaults(InputHooks hooks) {
    if (hooks.handle_events == nullptr)
        hooks.handle_events = default_handle_events;
    if (hooks.poll_inputs == nullptr)
        hooks.poll_inputs = nothing;
    if (hooks.get_n64_input == nullptr)
        hooks.get_n64_input = idle_pad;
    if (hooks.set_rumble == nullptr)
        hooks.set_rumble = no_rumble;
    if (hooks.update_rumble == nullptr)
        hooks.update_rumble = nothing;
    if (hooks.is_single_player_mode == nullptr)
        hooks.is_single_player_mode = yes;
    if (hooks.player_is_assigned == nullptr)
        hooks.player_is_assigned = no_player;
    if (hooks.player_is_keyboard == nullptr)
        hooks.player_is_keyboard = no_player;
    if (hooks.player_controller == nullptr)
        hooks.player_controller = no_controller;
    return hooks;
}

FileDialog with_defaults(FileDialog dialog) {
    if (dialog.init == nullptr)
        dialog.init = no_dialog;
    if (dialog.pick_rom == nullptr)
        dialog.pick_rom = nothing_picked;
    if (dialog.quit == nullptr)
        dialog.quit = nothing;
    return dialog;
}

void no_memory(uint8_t*) {}
uint8_t no_ports() { return 0; }
// False makes get_input go on to its next source; returning true here would freeze the port at
// idle.
bool not_driven(int, uint16_t*, float*, float*) { return false; }
uint64_t every_player(uint64_t count) { return count; }

PadDriver with_defaults(PadDriver driver) {
    if (driver.enter == nullptr)
        driver.enter = no_memory;
    if (driver.ports == nullptr)
        driver.ports = no_ports;
    if (driver.read == nullptr)
        driver.read = not_driven;
    if (driver.players_to_assign == nullptr)
        driver.players_to_assign = every_player;
    return driver;
}

// These are set during static initialisation, in an order that is not fixed between source files.
// A record installed from another file's static initialiser could be overwritten here, so install
// after main has begun.
InputHooks g_input = with_defaults(InputHooks{});
PadDriver g_pad_driver = with_defaults(PadDriver{});
FileDialog g_dialog = with_defaults(FileDialog{});
RenderContextFactory g_factory = null_context;

}  // namespace

// Replaces the whole record: a member left null goes back to its default, not to the hook
// installed before. The records are plain globals without a lock, so install them before other
// threads use them.
void set_input_hooks(const InputHooks& hooks) { g_input = with_defaults(hooks); }
const InputHooks& input_hooks() { return g_input; }

void set_pad_driver(const PadDriver& driver) { g_pad_driver = with_defaults(driver); }
const PadDriver& pad_driver() { return g_pad_driver; }

void set_file_dialog(const FileDialog& dialog) { g_dialog = with_defaults(dialog); }
const FileDialog& file_dialog() { return g_dialog; }

// Null restores the null context, so render_context_factory gives a callable pointer once the
// globals are initialised.
void set_render_context_factory(RenderContextFactory factory) {
    g_factory = factory != nullptr ? factory : null_context;
}
RenderContextFactory render_context_factory() { return g_factory; }

}  // namespace phc::shell
