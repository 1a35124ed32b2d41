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
#include "engine/shell/FirstRunSeam.h"

namespace phc::first_run {

// The Host, run, builder_command and run_builder are declared with the
// program start-up, which calls them (engine/shell/FirstRunSeam.h).

// The accepted copy of the ROM that check_rom leaves in the data folder (the
// configuration folder) under the game id; when it exists after a successful
// check, the builder reads it rather than the file the player pointed at.
inline constexpr const char* kStoredRomFile = "powderhopcrew.n64.us.z64";
std::filesystem::path stored_rom(const Host& host);

// The module file the builder installs, which load_module must load (and no
// other candidate): module_folder / "PowderhopCrewGame.so".
std::filesystem::path installed_module(const Host& host);

// Results of run and run_console.
inline constexpr int kSetupReady = 0;   // module built, installed and loaded
inline constexpr int kSetupClosed = 1;  // closed or quit, or no ROM given
inline constexpr int kSetupFailed = 2;  // the console setup failed

// run(host) runs the whole setup: the window, or the console when
// PHC_FIRST_RUN_CONSOLE is "1" or no window can be had; returns only when it
// is over. The console setup on its own:
int run_console(const Host& host);

// The native GTK 3 open-file dialog for the ROM, in the start-up's file dialog
// shape: init (false with `error` when GTK cannot open the display), pick (true
// with the chosen path, false when closed without a file; modal, returns when
// the dialog is gone) and quit. open_rom_dialog is init then pick.
bool init_rom_dialog(std::string& error);
bool pick_rom_file(std::filesystem::path& chosen);
void quit_rom_dialog();
bool open_rom_dialog(std::filesystem::path& chosen, std::string& error);

}  // namespace phc::first_run
