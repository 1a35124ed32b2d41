#pragma once
// The first-run setup: when no game module loads, it asks for the player's
// ROM, has it checked, runs the builder that turns it into a game module in the
// user data folder, has the new module loaded and says whether the game can
// start. It runs in a window of its own or, without a display, on the console,
// on the main thread before the runtime starts. Everything that touches the
// runtime comes in through the Host's callbacks.

#include <filesystem>
#include <functional>
#include <string>

#include "engine/first_run/Model.h"
#include "engine/first_run/Process.h"

namespace phc::first_run {

struct Host {
    std::filesystem::path app_folder;     // first search base of the builder script
    std::filesystem::path data_folder;    // the user data folder
    std::filesystem::path fonts_folder;   // "assets" under the application folder
    std::filesystem::path rom_argument;   // the ROM of the command line: built at once
    std::filesystem::path saved_rom;      // the ROM remembered from an earlier run
    std::filesystem::path module_folder;  // the builder's output folder
    std::filesystem::path log_file;       // the builder log
    // Checks the ROM (and stores its accepted copy); empty when accepted, else the text to show.
    std::function<std::string(const std::filesystem::path&)> check_rom;
    // Loads installed_module(host), the module just installed; empty when loaded, else the text to show.
    std::function<std::string()> load_module;
    // Shows the ROM file dialog; true with the chosen path. Unset: no file chosen.
    std::function<bool(std::filesystem::path&)> pick_rom;
    // The accepted copy that check_rom leaves (the configuration folder's
    // "<game id>.z64"); when it names a file after a successful check, the
    // builder reads it rather than the file the player pointed at.
    std::filesystem::path stored_rom;
};

// The module file the builder installs, which load_module must load (and no
// other candidate): module_folder / "PowderhopCrewGame.so".
std::filesystem::path installed_module(const Host& host);

// Results of run and run_console.
inline constexpr int kSetupReady = 0;      // module built, installed and loaded
inline constexpr int kSetupClosed = 1;     // closed or quit, or no ROM given
inline constexpr int kSetupFailed = 2;     // the console setup failed

// Runs the whole setup (window, or console when PHC_FIRST_RUN_CONSOLE is "1"
// or no window can be had); returns only when it is over.
int run(const Host& host);
// The console setup.
int run_console(const Host& host);

// A native GTK 3 open-file dialog for the ROM; true with the chosen path,
// false when closed without a file or when GTK cannot start (error filled).
bool open_rom_dialog(std::filesystem::path& chosen, std::string& error);

}  // namespace phc::first_run
