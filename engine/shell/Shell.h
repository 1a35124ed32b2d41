#pragma once
// The engine program shell: the start-up from the command line to the runtime
// start and the shutdown after it, the one supported game and its traced entry,
// the host hooks the runtime calls (window, main-loop update, video tick,
// input, rumble, RSP microcode, renderer context, errors, thread names) and the
// crash handler. Everything here runs on the main thread unless a function says
// otherwise.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corevisor/src/callbacks/Callbacks.h"
#include "corevisor/src/renderer/Renderer.h"
#include "corevisor/src/threads/Threads.h"
#include "execution/abi/ModuleAbi.h"
#include "execution/continuation/Continuation.h"
#include "execution/guest/Context.h"
#include "librelux/src/rom/Rom.h"
#include "librelux/src/rsp/Rsp.h"

namespace phc::input_names {
// The display names of the 24 game inputs, in GameInput order.
extern const std::array<const char*, 24> names;
}  // namespace phc::input_names

namespace phc::shell {

inline constexpr const char* kGameId = "powderhopcrew.n64.us";
inline constexpr const char* kProgramName = "Powderhop Crew: Reluxed";
inline constexpr const char* kProgramId = "powderhopcrew-reluxed";
inline constexpr const char* kRememberedRomFile = "last_rom_path.txt";
extern const char* const kUsage;

// ---- Command line ----

struct CommandLine {
    enum class Exit { None, Version, Help };
    Exit exit = Exit::None;  // an informational option seen: print and stop
    bool frontend_preview = false;
    bool verbose = false;  // info lines print (as PHC_VERBOSE=1)
    std::filesystem::path module_path;
    std::filesystem::path rom_path;
    std::filesystem::path validate_path;
    std::filesystem::path build_rom_path;
};

// Reads the arguments after the program name, left to right; every path value
// is made absolute against `working_folder`; a later occurrence replaces an
// earlier one; "--version" and "--help" stop the reading at once.
CommandLine parse_command_line(const std::vector<std::string>& arguments, const std::filesystem::path& working_folder);

// ---- User data folder ----

// The environment as the folder choice reads it: a variable's value, or none.
using Environment = std::function<std::optional<std::string>(const char* name)>;
// The process's own environment.
std::optional<std::string> process_environment(const char* name);

// The user data folder for an application folder, first match wins:
// PHC_USER_DATA_DIR (even empty), a development tree's "runtime-data",
// XDG_DATA_HOME/"PowderhopCrew", HOME/".local/share/PowderhopCrew", else the
// application-settings folder rule. An empty result means no folder could be
// chosen. A relative result is taken against the application folder.
std::filesystem::path choose_user_data_folder(const std::filesystem::path& app_folder, const Environment& environment);

// The settings folder of the program when nothing else names one: the working
// folder with "portable.txt" there, else APP_FOLDER_PATH, else the account's
// home / ".config" / the program id.
std::filesystem::path app_settings_folder(const Environment& environment);

// ---- The supported game ----

// What start-up checks a ROM and a module against; the program uses the
// build's supported ROM digest for both (0: no digest configured).
struct GameIdentity {
    uint64_t rom_digest = 0;            // the ROM the game entry accepts
    uint64_t module_rom_digest = 0;     // what the module record must name (0: not checked)
    uint64_t module_corpus_digest = 0;  // the corpus the module must be built from (0: not checked)
};
GameIdentity build_identity();

// The engine's one game entry (element 0), with its entry function
// traced_entrypoint. Built at static initialisation.
extern std::vector<relux::GameEntry> supported_games;

// The supported game's entry function, on the "Game Start Thread": hands the
// RDRAM base to the probe and the savestate driver, then runs the loaded
// module's entry; aborts without a module.
void traced_entrypoint(uint8_t* rdram, relux_context* ctx);
// The game takes a player count (its guest thread): the input model is asked
// to assign devices to the players the pad driver leaves to it.
void request_player_count(uint64_t count);
// Jump-table faults of game code: one line on standard error, then abort.
[[noreturn]] void report_jump_table_error(const char* function_name, uint32_t jump_table, uint32_t target);
// The module's one native entry into game code.
void enter_game_function(uint64_t id, uint8_t* rdram, relux_context* ctx);
// The record handed to the module's init callback.
PhcEngineApiV1 make_engine_api();
// Registers every entry of the loaded module's descriptor table.
void register_module_descriptors();

// ---- Program ----

// The validate mode: load, validate, initialise and describe one module; the
// exit code (0 valid, 1 otherwise).
int validate_module(const std::filesystem::path& module_path, const GameIdentity& identity);

// The whole program: start-up, relux::start, shutdown. Returns the exit code
// of a run that ends before relux::start; a run that reaches it ends the
// process itself with 0.
int run_program(int argc, char** argv, const GameIdentity& identity);

// Remembers an accepted ROM in "last_rom_path.txt" of the data folder through
// the crash-safe replacement; false when it could not be written.
bool remember_rom(const std::filesystem::path& data_folder, const std::filesystem::path& rom);
// The remembered ROM's path (first line), or empty.
std::filesystem::path remembered_rom(const std::filesystem::path& data_folder);

// The preset for a PHC_RESOLUTION value (lower-cased first): "1x"/"original" 0,
// "720"/"720p" 3, "1080"/"1080p" 4, "2160"/"2160p"/"4k" 6, anything else 2.
corevisor::renderer::Resolution resolution_from_text(const std::string& text);

// ---- The UI ----

// The program name and id the UI and the settings folder use.
void set_program_identity();
// The UI's render interface and render hooks on the renderer kit, the
// screens' hooks (the launcher's game: supported_games[0]), the renderer's
// reports to the Graphics page, the UI's routines for mods and the savestate toast's drawing (unless a surface is
// installed already). Before the renderer starts; the theme registers the
// faces.
void install_ui();
// Gives the input code the UI's event queue, cursor and mouse activation, the
// full-screen key (the Graphics page's toggle), the mods menu's hook for the
// game's start and the mod installer for dropped files.
void install_ui_input_hooks();
// Whether a shown UI context takes the keyboard (a text field).
bool ui_capturing_input();
// The window the UI sizes itself by.
void set_ui_window(SDL_Window* window);

// ---- The mod manager ----

// Gives the runtime its calls into the mod manager, the game registration its
// mod game ids, and the renderer its texture-pack lookups. Before any game is
// registered.
void install_mod_manager();
// Writes the mod configuration changes still waiting for their batch; after
// the runtime stopped, before the program's quick exit.
void finish_mods();

// ---- The settings ----

// Registers the pause menu (its game entries off in frontend preview) and the
// settings tabs in their fixed order: General (with Rumble Strength, the
// input code then reading the page), Graphics, Controls (after the game
// inputs got their names), Audio (the master volume bound to the audio
// output) and Accessibility. Once, before finalize_settings.
void register_settings_tabs(bool frontend_preview);
// Loads every registered page and the controls file once (stored values
// take effect through their change callbacks; the settings modal is built
// from them when the UI starts), then prints "ReluxFrontend configuration
// finalized.". After the controls' defaults are set up.
void finalize_settings();
// With PHC_RESOLUTION set: sets and commits the Graphics page's Internal
// Resolution to its preset, hands the renderer the changed record and prints
// the "Configured resolution" line. After finalize_settings, so the stored
// page does not override it.
void apply_resolution_override();

// ---- Host hooks (Threads as the runtime calls them) ----

// The records given to relux::start, in its argument order.
struct HostRecords {
    relux::rsp::callbacks_t rsp;
    corevisor::renderer::callbacks_t renderer;
    corevisor::audio_callbacks_t audio;
    corevisor::input::callbacks_t input;
    corevisor::gfx_callbacks_t gfx;
    corevisor::events::callbacks_t events;
    corevisor::error_handling::callbacks_t errors;
    corevisor::threads::callbacks_t threads;
};
HostRecords host_records();

// Set at start-up from "--frontend-preview"; read by the VI hook.
extern bool frontend_preview;

void* create_gfx();
SDL_Window* create_window(void* graphics);
void update_gfx(void* graphics);
void vi_callback();
bool get_input(int port, uint16_t* buttons, float* x, float* y);
void set_rumble(int port, bool on);
uint64_t get_connected_device_info(int port);
void poll_input();
PhcRspUcodeFunction get_rsp_microcode(const OSTask* task);
std::unique_ptr<corevisor::renderer::RendererContext> create_render_context(uint8_t* rdram, SDL_Window* window,
                                                                            bool developer_mode);
void message_box(const char* text);
std::string get_game_thread_name(const OSThread_t* thread);

// The mask of connected ports the game sees (bit n = port n) and whether the
// extra ports are idle single-player ports. Written by update_gfx on the main
// thread, read by guest threads; both are atomics.
uint8_t connected_ports();
bool single_player_ports();

// The connected-port mask for a count of game controllers in single-player
// mode: ports 0 to k-1, k = n when n >= 2, else 1, at most 4.
uint8_t single_player_port_mask(int controllers);
// The main-loop update's port step: works out the mask from the input hooks and
// the attached controllers, stores it, and applies a changed mask to the
// Controller Pak presence.
void update_connected_ports();

// The savestate key edges of one update: which of quick save / quick load to
// ask for, given the keys held now and the previous update's state.
struct SavestateKeys {
    bool f5 = false, f8 = false, f6 = false, f7 = false;
    bool ctrl = false, alt = false, ui_capture = false;
};
struct SavestateKeyActions {
    bool quick_save = false, quick_load = false;
    bool dev_capture = false, dev_restore = false;
};
class SavestateKeyEdges {
public:
    SavestateKeyActions update(const SavestateKeys& keys);

private:
    bool save_down_ = false;
    bool load_down_ = false;
};

// The presentation mode named by PHC_PRESENT_MODE (exact names; unset gives
// console), with a warning for any other value.
corevisor::renderer::PresentationMode presentation_mode_from(const char* value);
const char* presentation_mode_name(corevisor::renderer::PresentationMode mode);

// Tears the host down after relux::start returned: no hook touches SDL or the
// audio device afterwards (guest threads that still call one get the
// no-device answers), then SDL is shut down. Main thread, once.
void close_host();

// ---- Crash handler ----

// Installs the handler for SIGSEGV and SIGABRT on an alternate signal stack
// (so a stack overflow is reported too) and primes the backtrace functions.
void install_crash_handler();

// ---- Termination signals ----

// SIGINT and SIGTERM end the program as closing its window does, also while a
// game runs (where the window's own quit asks first): the handler, installed
// after SDL's (which it still calls, so the launcher quits as before), notes
// the signal, and the shell's frame update ends the runtime. A second signal
// takes its default action at once.
void install_termination_signals();
bool termination_requested();

// ---- The display ----

// With SDL's X11 video driver, a failed X request (the window destroyed from
// outside: BadWindow) or a lost X connection ends the process at once with a
// message on standard error and status 1, instead of Xlib's exit(), whose
// static destructors run while the game's threads still use what they destroy.
// Installed after SDL's video start (it replaces SDL's safety-net handler).
void install_display_loss_handlers();

}  // namespace phc::shell
