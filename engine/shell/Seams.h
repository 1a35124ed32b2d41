#pragma once
// The shell's hold on subsystems that are not part of the program yet: input
// (the SDL event handling, the N64 controller state, players and rumble), the
// ROM file dialog and the renderer bridge. Each is a record of plain function
// pointers with a minimal default; the subsystem installs its own record
// before the start-up runs (main thread), and a null member keeps the default.

#include <SDL2/SDL_events.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "corevisor/src/renderer/Renderer.h"

struct SDL_Window;
typedef struct _SDL_GameController SDL_GameController;

namespace phc::shell {

struct InputHooks {
    // Handles every pending SDL event on the main thread. Default: closing the
    // window or a quit request ends the runtime; other events are dropped.
    void (*handle_events)() = nullptr;
    // Guest threads, before they read controller state. Default: nothing.
    void (*poll_inputs)() = nullptr;
    // The N64 state of a port; false when the port gives none. Default: an
    // idle pad (no buttons, centred stick).
    bool (*get_n64_input)(int port, uint16_t* buttons, float* x, float* y) = nullptr;
    // Default: nothing.
    void (*set_rumble)(int port, bool on) = nullptr;
    // The VI thread, once per tick. Default: nothing.
    void (*update_rumble)() = nullptr;
    // Default: true (one player, whatever is attached).
    bool (*is_single_player_mode)() = nullptr;
    // Whether the committed assignment has player `player`, and its device.
    // Defaults: false, false, null.
    bool (*player_is_assigned)(int player) = nullptr;
    bool (*player_is_keyboard)(int player) = nullptr;
    SDL_GameController* (*player_controller)(int player) = nullptr;
};
void set_input_hooks(const InputHooks& hooks);
// Ends the runtime when the event closes the window or asks to quit; the event
// pumps of every input hook call it for each event.
void handle_close_event(const SDL_Event& event);
const InputHooks& input_hooks();

// A driver of the game's controllers that a development program installs
// before the start-up (the player's program installs none): it holds some
// ports connected and answers their reads before the input model does.
struct PadDriver {
    // The RDRAM of the game, once the game is entered.
    void (*enter)(uint8_t* rdram) = nullptr;
    // The ports the driver holds connected, whatever is attached. Main thread.
    uint8_t (*ports)() = nullptr;
    // The state of a port, on the guest thread that reads the controllers (no
    // other guest thread runs meanwhile); false leaves the port to the input
    // model.
    bool (*read)(int port, uint16_t* buttons, float* x, float* y) = nullptr;
    // Of the `count` players the game takes, how many the input model assigns
    // devices to (the driver plays the others; 1 keeps the input model in
    // single-player mode, whose devices all drive port 0). Default: count.
    uint64_t (*players_to_assign)(uint64_t count) = nullptr;
};
void set_pad_driver(const PadDriver& driver);
const PadDriver& pad_driver();

// The native open-file dialog for the ROM. Default: init fails with "no file
// dialog is available in this program".
struct FileDialog {
    bool (*init)(std::string& error) = nullptr;
    // True with the chosen path; false when closed without a file.
    bool (*pick_rom)(std::filesystem::path& chosen) = nullptr;
    void (*quit)() = nullptr;
};
void set_file_dialog(const FileDialog& dialog);
const FileDialog& file_dialog();

// The renderer bridge's context maker. Default: the OS layer's null context
// (the window stays blank; the game runs and its frames are taken and dropped).
using RenderContextFactory = std::unique_ptr<corevisor::renderer::RendererContext> (*)(
    uint8_t* rdram, SDL_Window* window, corevisor::renderer::PresentationMode mode, bool developer_mode);
void set_render_context_factory(RenderContextFactory factory);
RenderContextFactory render_context_factory();

}  // namespace phc::shell
