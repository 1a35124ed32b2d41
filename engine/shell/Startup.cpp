// The program from the command line to relux::start and the shutdown after it:
// the validate and build modes, the data folder, the module search, check and
// initialisation (or the first-run setup), savestates, the ROM choice and
// check, the host records and the start.
#include <SDL2/SDL.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "corevisor/src/pfs/Pfs.h"
#include "corevisor/src/renderer/Renderer.h"
#include "corevisor/src/threads/Threads.h"
#include "corevisor/src/timers/Timers.h"
#include "engine/host_audio/HostAudio.h"
#include "engine/module/GameModule.h"
#include "engine/savestate/Savestate.h"
#include "engine/shell/FirstRunSeam.h"
#include "engine/shell/Seams.h"
#include "engine/shell/Shell.h"
#include "engine/theme/Theme.h"
#include "engine/virtual_pad/VirtualPad.h"
#include "execution/continuation/Continuation.h"
#include "execution/quiescence/Quiescence.h"
#include "execution/verbosity/Verbosity.h"
#include "librelux/src/files/Files.h"
#include "librelux/src/runtime/Runtime.h"
#include "reluxinput/ReluxInput.h"
#include "reluxui/src/screens/Screens.h"

#ifndef PHC_VERSION_TEXT
#define PHC_VERSION_TEXT "0.9.0"
#endif
#ifndef PHC_COMMIT_TEXT
#define PHC_COMMIT_TEXT "unknown"
#endif

namespace phc::shell {

namespace fs = std::filesystem;

namespace {

// The build's counts that savestate headers carry: the loaded module's (of the
// lists it was generated from), else the engine's own, the game functions
// registered (none without a module) and the size of its routine table.
struct BuildCounts {
    uint32_t functions;
    uint32_t routines;
};
BuildCounts build_counts() {
    if (const PhcGameModuleApiV1* record = phc::g_game_module.record()) {
        return {record->function_count, record->hle_count};
    }
    return {static_cast<uint32_t>(continuation::registered_function_count()),
            static_cast<uint32_t>(continuation::hle_routines().size())};
}

const std::string& game_id_text() {
    static const std::string text(kGameId);
    return text;
}

std::u8string game_id_u8() { return std::u8string(reinterpret_cast<const char8_t*>(kGameId)); }

int fail(const char* format, const std::string& text = {}) {
    std::fprintf(stderr, format, text.c_str());
    return 1;
}

// The main-loop event pump is the input model's (quit, controllers, keys,
// mouse, capture and assignment). Closing the window ends the runtime as well:
// a watch sees the close as it is queued (a pushed close brings no quit).
int watch_window_close(void*, SDL_Event* event) {
    if (event->type == SDL_WINDOWEVENT && event->window.event == SDL_WINDOWEVENT_CLOSE) {
        handle_close_event(*event);
    }
    return 0;
}

bool player_is_keyboard(int player) { return reluxinput::players::get_committed_player(player).keyboard; }

SDL_GameController* player_controller(int player) {
    return reluxinput::players::get_committed_player(player).controller;
}

int64_t input_clock() { return corevisor::time_since_start().count(); }

void configure_input(const fs::path& data_folder) {
    using reluxinput::InputType;
    reluxinput::set_default_mapping_for_controller(
        reluxinput::GameInput::BACK_MENU, {{InputType::ControllerDigital, 2}, {InputType::ControllerDigital, 1}});
    const fs::path controls = data_folder / "controls.json";
    const bool loaded = reluxinput::profiles::load_controls_config(controls);
    if (phc::verbosity::verbose()) {
        std::printf("ReluxInput controls: %s (%s)\n", loaded ? "loaded existing config" : "created default bindings",
                    controls.c_str());
    }
    // What the program installed before the start (a test's keyboard) stays.
    reluxinput::HostInputSources sources = reluxinput::host_input_sources();
    sources.time_since_start = input_clock;
    sources.game_started = corevisor::is_game_started;
    sources.quit = corevisor::quit;
    // The settings the input code reads come from the General page once it
    // exists (register_settings_tabs).
    if (sources.ui_capturing_input == nullptr)
        sources.ui_capturing_input = ui_capturing_input;
    reluxinput::set_host_input_sources(sources);
    install_ui_input_hooks();
    SDL_AddEventWatch(watch_window_close, nullptr);
    virtual_pad::set_assignment_hooks(virtual_pad::input_model_assignment());
    shell::InputHooks hooks;
    hooks.handle_events = reluxinput::handle_events;
    hooks.poll_inputs = reluxinput::poll_inputs;
    hooks.get_n64_input = reluxinput::profiles::get_n64_input;
    hooks.set_rumble = reluxinput::set_rumble;
    hooks.update_rumble = reluxinput::update_rumble;
    hooks.is_single_player_mode = reluxinput::players::is_single_player_mode;
    hooks.player_is_assigned = reluxinput::players::get_player_is_assigned;
    hooks.player_is_keyboard = player_is_keyboard;
    hooks.player_controller = player_controller;
    shell::set_input_hooks(hooks);
}

// The record check right after a module loaded, before anything of it is used:
// a module of another game or ROM is closed again (its registrations withdrawn).
bool check_loaded_module(const GameIdentity& identity, std::string& message, module::LoadStatus& status) {
    if (phc::g_game_module.validate(identity.module_rom_digest, kGameId, message, identity.module_corpus_digest,
                                    &status)) {
        return true;
    }
    phc::g_game_module.unload();
    return false;
}

std::string rom_error_name(relux::RomValidationError error) {
    const auto value = static_cast<uint32_t>(error);
    return value <= 6 ? relux::rom_validation_error_name(error) : "Unknown";
}

// A build configured without the supported ROM's digest accepts no ROM at all:
// an N64 image the ROM check refused is then not the player's fault, and the
// text says how to give the digest (empty for any other refusal).
std::string no_digest_refusal(const GameIdentity& identity, relux::RomValidationError error) {
    const bool an_image =
        error == relux::RomValidationError::IncorrectRom || error == relux::RomValidationError::IncorrectVersion;
    if (identity.rom_digest == 0 && an_image) {
        return "This build accepts no ROM: it was built without the digest of your Powderhop Crew (USA) ROM. "
               "Build it with your dump's digest (xxhsum -H3 <rom>): "
               "PHC_SUPPORTED_ROM_XXH3=<digest> bash scripts/run <rom>";
    }
    return {};
}

// The build mode: the builder makes and installs the module from the ROM.
int run_build_mode(const fs::path& app_folder, const fs::path& data_folder, const fs::path& rom) {
    const fs::path module_folder = data_folder / module::kModulesFolder / module::kGameFolder;
    const fs::path log = data_folder / "logs" / "build-module.log";
    const std::vector<std::string> command = first_run::builder_command(app_folder, rom, module_folder, false);
    if (command.empty()) {
        std::fprintf(stderr, "Cannot locate build-game-module.py in install or working directories.\n");
        std::fprintf(stderr, "[BUILDER] Module build failed with exit code %d.\n", 2);
        return 1;
    }
    std::error_code ignored;
    fs::create_directories(log.parent_path(), ignored);
    std::string error;
    const int code = first_run::run_builder(
        command, log, [](const std::string& line) { std::printf("%s\n", line.c_str()); }, error);
    std::fflush(stdout);
    if (code < 0) {
        std::fprintf(stderr, "[BUILDER] %s\n", error.c_str());
        std::fprintf(stderr, "[BUILDER] Module build failed with exit code %d.\n", 2);
        return 1;
    }
    if (code != 0) {
        std::fprintf(stderr, "[BUILDER] Module build failed with exit code %d.\n", code);
        return 1;
    }
    std::printf("[BUILDER] Module built and installed successfully.\n");
    return 0;
}

bool pick_rom_with_dialog(fs::path& chosen, bool report_to_stderr, std::string& error) {
    const FileDialog& dialog = file_dialog();
    if (!dialog.init(error)) {
        if (report_to_stderr) {
            std::fprintf(stderr, "Cannot open ROM file dialog: %s\n", error.c_str());
        }
        return false;
    }
    const bool picked = dialog.pick_rom(chosen);
    dialog.quit();
    return picked;
}

void configure_savestates(const fs::path& config_folder) {
    if (frontend_preview || process_environment("PHC_SAVESTATES") == std::optional<std::string>("0")) {
        std::fprintf(stderr, "SAVESTATE disabled by PHC_SAVESTATES=0\n");
        return;
    }
    if (process_environment("PHC_P2_CYCLES")) {
        std::fprintf(stderr, "SAVESTATE disabled: PHC_P2_CYCLES probe already drives the barrier\n");
        return;
    }
    savestate::driver::Config config;
    if (const PhcGameModuleApiV1* record = phc::g_game_module.record()) {
        config.corpus_digest = record->corpus_digest;
        config.rom_identity = record->rom_hash;
    } else {
        config.corpus_digest = module::expected_corpus_digest();
        config.rom_identity = supported_games[0].rom_hash;
    }
    const BuildCounts counts = build_counts();
    config.function_count = counts.functions;
    config.hle_count = counts.routines;
    config.host_audio = host_audio::savestate_hooks();
    config.audio_pause = &host_audio::pause_hook;
    config.folder = config_folder / "savestates";
    config.rsp_dmem = dmem;
    config.on_notice = [](savestate::driver::Notice notice) {
        savestate::toast::show(savestate::driver::notice_text(notice), savestate::driver::notice_is_error(notice));
    };
    config.program_name = "PowderhopCrewReluxed";
    if (savestate::driver::init(config)) {
        savestate::dev::init();
    }
}

}  // namespace

int validate_module(const fs::path& module_path, const GameIdentity& identity) {
    module::GameModule candidate;
    std::string message;
    const module::LoadStatus status = candidate.load(module_path, message);
    if (status != module::LoadStatus::Success) {
        std::fprintf(stderr, "MODULE_LOAD_ERROR (%s): %s\n", module::status_string(status), message.c_str());
        return 1;
    }
    if (!candidate.validate(identity.module_rom_digest, kGameId, message, identity.module_corpus_digest, nullptr)) {
        return fail("MODULE_VALIDATION_ERROR: %s\n", message);
    }
    if (!candidate.initialize(make_engine_api(), message)) {
        return fail("MODULE_INIT_ERROR: %s\n", message);
    }
    const PhcGameModuleApiV1* record = candidate.record();
    std::printf("MODULE_VALID: magic=0x%016llX abi=%u corpus=0x%016llX funcs=%u hle=%u\n",
                static_cast<unsigned long long>(record->magic), record->abi_version,
                static_cast<unsigned long long>(record->corpus_digest), record->function_count, record->hle_count);
    return 0;
}

namespace {

// What the start-up phases hand on to each other.
struct Launch {
    const GameIdentity& identity;
    CommandLine line;
    fs::path app_folder{};
    fs::path data_folder{};
    fs::path rom_path{};
};

// A phase either lets the start go on (nullopt) or ends the program with the
// exit status it returns.
using Outcome = std::optional<int>;
constexpr Outcome kGoOn = std::nullopt;

// 3.-7. The probe, the crash handler, the application folder as the working
// folder, the program's name and id, the UI (it comes up with the renderer),
// the mod manager (the game registration and the start call it) and the user
// data folder.
Outcome prepare_host(Launch& launch) {
    phc::quiescence::probe_init(&host_audio::pause_hook, &host_audio::queued_size_hook);
    install_crash_handler();
    char* base = SDL_GetBasePath();
    if (base == nullptr) {
        return fail("Cannot locate application assets: %s\n", SDL_GetError());
    }
    launch.app_folder = fs::path(base);
    SDL_free(base);
    if (::chdir(launch.app_folder.c_str()) != 0) {
        return fail("Cannot open application directory: %s\n", std::strerror(errno));
    }

    set_program_identity();
    install_ui();
    install_mod_manager();

    launch.data_folder = choose_user_data_folder(launch.app_folder, process_environment);
    if (launch.data_folder.empty()) {
        std::fprintf(stderr, "Cannot determine a writable user data directory. Set PHC_USER_DATA_DIR.\n");
        return 1;
    }
    std::error_code error;
    fs::create_directories(launch.data_folder, error);
    if (error) {
        return fail("Failed to create runtime data directory: %s\n", error.message());
    }
    return kGoOn;
}

// 9.-10. The configuration folder, the Controller Paks and the game.
Outcome register_the_game(const Launch& launch) {
    relux::register_config_path(launch.data_folder);
    phc::pfs::configure_at_start(relux::get_config_path());
    supported_games[0].entrypoint_address = get_entrypoint_address();
    if (!relux::register_game(supported_games[0])) {
        std::fprintf(stderr, "Failed to register Powderhop Crew\n");
        return 1;
    }
    return kGoOn;
}

// The first-run setup, when no module loads: it may build and install one
// from the player's ROM (then exactly that module is loaded) and remembers the
// ROM it checked.
Outcome run_first_run_setup(Launch& launch, module::LoadStatus& load_status, std::string& load_error) {
    std::printf("[FIRST-RUN] No compatible Powderhop Crew game module found (%s).\n",
                module::status_string(load_status));
    if (launch.line.rom_path.empty()) {
        if (const auto from_environment = process_environment("PHC_ROM_PATH")) {
            launch.rom_path = *from_environment;
        }
    }
    first_run::Host host;
    host.app_folder = launch.app_folder;
    host.data_folder = launch.data_folder;
    host.fonts_folder = launch.app_folder / "assets";
    host.rom_argument = launch.rom_path;
    std::error_code error;
    if (fs::path saved = remembered_rom(launch.data_folder); !saved.empty() && fs::is_regular_file(saved, error)) {
        host.saved_rom = saved;
    }
    host.module_folder = launch.data_folder / module::kModulesFolder / module::kGameFolder;
    host.log_file = launch.data_folder / "logs" / "first-run.log";
    host.check_rom = [&](const fs::path& rom) -> std::string {
        const relux::RomValidationError result = relux::select_rom(rom, game_id_u8());
        if (result != relux::RomValidationError::Good) {
            const std::string no_digest = no_digest_refusal(launch.identity, result);
            return !no_digest.empty()
                       ? no_digest
                       : "This file is not a supported Powderhop Crew (USA) ROM (" + rom_error_name(result) + ").";
        }
        launch.rom_path = rom;
        remember_rom(launch.data_folder, rom);
        return {};
    };
    host.load_module = [&]() -> std::string {
        load_status = phc::g_game_module.load(host.module_folder / module::kModuleFileName, load_error);
        if (load_status == module::LoadStatus::Success) {
            check_loaded_module(launch.identity, load_error, load_status);
        }
        if (phc::g_game_module.is_loaded()) {
            return {};
        }
        return std::string("The new module did not load (") + module::status_string(load_status) + "): " + load_error;
    };
    host.pick_rom = [](fs::path& chosen) {
        std::string dialog_error;
        return pick_rom_with_dialog(chosen, true, dialog_error);
    };
    const int result = first_run::run(host);
    if (result == 1) {
        std::printf("[FIRST-RUN] Setup closed before a module was installed. Exiting cleanly.\n");
        return 0;
    }
    if (result == 2 || !phc::g_game_module.is_loaded()) {
        return 1;
    }
    std::printf("[FIRST-RUN] Successfully loaded newly installed game module: %s\n",
                phc::g_game_module.module_path().c_str());
    return kGoOn;
}

// 11.-12. The module (or the first-run setup when none loads), initialised,
// with its descriptors registered. Frontend preview runs without one.
Outcome load_the_module(Launch& launch) {
    std::string load_error;
    module::LoadStatus load_status = module::LoadStatus::FileNotFound;
    if (!frontend_preview) {
        load_status = phc::g_game_module.load_candidate(launch.app_folder, launch.data_folder, launch.line.module_path,
                                                        load_error);
        // A module that loaded but belongs to another game or ROM ends the start.
        // One that carries no ROM digest at all (a tree built without a ROM
        // puts such a module beside its program) is refused too, but is no
        // other ROM's: a tree configured for the player's digest always has
        // one, so the first-run setup builds the player's module instead.
        if (load_status == module::LoadStatus::Success) {
            const bool carries_no_rom_digest = phc::g_game_module.record()->rom_hash == 0;
            if (!check_loaded_module(launch.identity, load_error, load_status) &&
                !(carries_no_rom_digest && load_status == module::LoadStatus::WrongRom)) {
                return fail("Game module validation failed: %s\n", load_error);
            }
        }
        if (!phc::g_game_module.is_loaded()) {
            if (const Outcome setup = run_first_run_setup(launch, load_status, load_error)) {
                return setup;
            }
        }
    }
    if (phc::g_game_module.is_loaded()) {
        if (phc::verbosity::verbose())
            std::printf("[MODULE] Loaded game module from: %s\n", phc::g_game_module.module_path().c_str());
        if (!phc::g_game_module.initialize(make_engine_api(), load_error)) {
            return fail("Failed to initialize game module: %s\n", load_error);
        }
        register_module_descriptors();
    }
    return kGoOn;
}

// 13.-18. Savestates (before the settings: the barrier is on by then when
// savestates are, so the settings' device work is counted), the UI's look
// before any screen is built, the controls (the pause binding of controllers,
// the controls file, the host input hooks), and the settings: the pause menu
// and the tabs, their files loaded once before the UI builds the settings
// modal from them, then the resolution override on the loaded Graphics page.
void configure_the_engine(const Launch& launch) {
    configure_savestates(relux::get_config_path());
    supported_games[0].entrypoint_address = get_entrypoint_address();
    powderhopcrew::theme::apply();
    configure_input(launch.data_folder);
    register_settings_tabs(frontend_preview);
    finalize_settings();
    apply_resolution_override();
}

// Frontend preview loads no module, so there is no game to start: the start
// row says so instead.
void start_nothing_in_preview(const std::u8string&, const std::string&) {
    std::printf("[PREVIEW] Start Game: the frontend preview has no game to start.\n");
    std::fflush(stdout);
    reluxui::open_info_prompt("Frontend Preview",
                              "The frontend preview runs without a game module, so it cannot start the game.", "OK",
                              nullptr, reluxui::ButtonStyle::Elevated);
}

// 19. Frontend preview needs no ROM: the launcher comes up with the settings
// opened over it on its first frame, for a look at the screens.
void open_settings_on_first_launcher_frame() {
    reluxui::set_game_starter(&start_nothing_in_preview);
    reluxui::register_launcher_update_callback([opened = false](reluxui::LauncherMenu*) mutable {
        if (opened)
            return;
        opened = true;
        reluxui::config::open();
    });
}

// 20.-22. The ROM (the command line's, the remembered one, or one the player
// picks), checked, remembered, and the module checked against it. Not in
// frontend preview.
Outcome choose_the_rom(Launch& launch) {
    if (frontend_preview) {
        open_settings_on_first_launcher_frame();
        return kGoOn;
    }
    std::error_code error;
    if (launch.rom_path.empty()) {
        const fs::path saved = remembered_rom(launch.data_folder);
        if (!saved.empty() && fs::exists(saved, error)) {
            launch.rom_path = saved;
        }
    }
    if (launch.rom_path.empty()) {
        std::string dialog_error;
        const FileDialog& dialog = file_dialog();
        if (!dialog.init(dialog_error)) {
            return fail("Cannot open ROM selector: %s\n", dialog_error);
        }
        fs::path chosen;
        const bool picked = dialog.pick_rom(chosen);
        dialog.quit();
        if (!picked) {
            std::printf("ROM selection cancelled.\n");
            return 0;
        }
        launch.rom_path = chosen;
    }
    const relux::RomValidationError result = relux::select_rom(launch.rom_path, game_id_u8());
    std::printf("ROM validation: %s\n", rom_error_name(result).c_str());
    if (result != relux::RomValidationError::Good) {
        const std::string no_digest = no_digest_refusal(launch.identity, result);
        std::fprintf(stderr, "%s\n",
                     !no_digest.empty() ? no_digest.c_str()
                                        : "The selected file is not the supported Powderhop Crew (USA) ROM.");
        return 1;
    }
    // Only a ROM that passed the check is remembered.
    remember_rom(launch.data_folder, launch.rom_path);
    if (!phc::g_game_module.is_loaded()) {
        std::fprintf(stderr,
                     "Error: No PowderhopCrewGame dynamic module found.\nPlease build the game module from "
                     "your ROM with:\n  python3 scripts/build-game-module.py <path-to-rom>\n");
        return 1;
    }
    std::string load_error;
    if (!phc::g_game_module.validate(launch.identity.module_rom_digest, game_id_text().c_str(), load_error,
                                     launch.identity.module_corpus_digest, nullptr)) {
        return fail("Game module validation failed: %s\n", load_error);
    }
    return kGoOn;
}

// 23.-24. The start, and the shutdown after the runtime stopped the guest
// threads: the mod choices of the last second are written, the host goes away
// before SDL does, and the process ends without static destructors (guest
// memory and the registries stay valid to the last instruction).
[[noreturn]] void start_and_shut_down() {
    phc::register_overlays();
    const HostRecords records = host_records();
    if (phc::verbosity::verbose()) {
        std::printf("Generated entrypoint: 0x%08X\n", static_cast<uint32_t>(supported_games[0].entrypoint_address));
        std::printf("Starting CorevisorRuntime...\n");
        std::fflush(stdout);
        const BuildCounts counts = build_counts();
        std::fprintf(stderr, "P4A backend=continuation manifest_functions=%u manifest_hle=%u corpus_sha256=%s\n",
                     counts.functions, counts.routines, phc::module::expected_corpus_sha256());
    }
    relux::start(relux::Version(0, 0, 1, "-boot"), nullptr, records.rsp, records.renderer, records.audio, records.input,
                 records.gfx, records.events, records.errors, records.threads);

    finish_mods();
    savestate::driver::shutdown();
    if (phc::verbosity::verbose()) {
        std::fprintf(stderr, "P4A shutdown total_dispatches=%llu total_owners=%llu startup_retired=%d\n",
                     static_cast<unsigned long long>(phc::continuation::total_dispatch_count()),
                     static_cast<unsigned long long>(phc::continuation::total_registered_owners()),
                     phc::continuation::startup_is_retired() ? 1 : 0);
    }
    close_host();
    std::fflush(nullptr);
    std::_Exit(corevisor::exit_status());
}

}  // namespace

int run_program(int argc, char** argv, const GameIdentity& identity) {
    // 1. The command line, with relative paths against the starting folder.
    std::error_code error;
    const fs::path starting_folder = fs::current_path(error);
    Launch launch{identity, parse_command_line(std::vector<std::string>(argv + 1, argv + argc), starting_folder)};
    if (launch.line.exit == CommandLine::Exit::Version) {
        std::printf("Powderhop Crew Reluxed %s\ncommit %s\n", PHC_VERSION_TEXT, PHC_COMMIT_TEXT);
        return 0;
    }
    if (launch.line.exit == CommandLine::Exit::Help) {
        std::printf("%s\n", kUsage);
        return 0;
    }
    if (launch.line.verbose)
        phc::verbosity::set_verbose(true);
    frontend_preview = launch.line.frontend_preview;
    supported_games[0].rom_hash = identity.rom_digest;
    launch.rom_path = launch.line.rom_path;

    // 2. Validate mode needs nothing else.
    if (!launch.line.validate_path.empty()) {
        return validate_module(launch.line.validate_path, identity);
    }
    if (const Outcome end = prepare_host(launch)) {
        return *end;
    }
    // 8. Build mode.
    if (!launch.line.build_rom_path.empty()) {
        return run_build_mode(launch.app_folder, launch.data_folder, launch.line.build_rom_path);
    }
    if (const Outcome end = register_the_game(launch)) {
        return *end;
    }
    if (const Outcome end = load_the_module(launch)) {
        return *end;
    }
    configure_the_engine(launch);
    if (const Outcome end = choose_the_rom(launch)) {
        return *end;
    }
    start_and_shut_down();
}

}  // namespace phc::shell
