#pragma once
// Services the UI and the program shell share: the application and asset
// folders, the native open-file dialogs, the error message box, the program's
// display name and id, the Steam Deck check and the reduced-motion switch.

#include <atomic>
#include <filesystem>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "reluxui/src/core/Style.h"

namespace reluxui::file {

// "portable.txt" in the working folder: the working folder; else
// $APP_FOLDER_PATH; else the home folder's ".config/<program id>"; the empty
// path without a home folder. Throws while the program id is unset (last case).
std::filesystem::path get_app_folder_path();
// Always empty: everything is relative to the working folder, which the shell
// makes the application folder at start-up.
std::filesystem::path get_program_path();
// "assets/<name>" under the program path; the asset folder for an empty name.
std::filesystem::path get_asset_path(const char* name);

// The program's native open-file dialog, installed at start-up
// (engine/main.cpp): runs to its end on the calling thread, every file shown;
// true with the chosen local files in order (one unless multiple), false on
// cancel or error. Until one is installed every dialog reports failure.
using FileDialogRunner = bool (*)(bool multiple, std::vector<std::filesystem::path>& chosen);
void set_file_dialog_runner(FileDialogRunner runner);

// The native single-file open dialog (no filters, no preset folder), run to
// its end on the calling thread; the callback runs before the call returns,
// with (true, path) for a chosen file and (false, empty) on cancel or error
// (no display among them).
void open_file_dialog(std::function<void(bool success, const std::filesystem::path& path)> callback);
// The same with several files: every chosen local file in order.
void open_file_dialog_multiple(
    std::function<void(bool success, const std::list<std::filesystem::path>& paths)> callback);

// An SDL error message box with no parent window; returns when it is closed
// (at once when SDL cannot show one).
void show_error_message_box(const char* title, const char* message);

}  // namespace reluxui::file

namespace reluxui::programconfig {

// Set once at start-up, before other threads read them. The getters throw
// std::runtime_error while the value is empty.
void set_program_name(const std::string& name);
const std::string& get_program_name();
void set_program_id(const std::u8string& id);
const std::u8string& get_program_id();

}  // namespace reluxui::programconfig

namespace reluxui {

// Worked out on the first call, then cached: the DMI board vendor is exactly
// "Valve", or the environment variable SteamDeck is exactly "1".
bool is_steam_deck();
// The answer from a board vendor file and the SteamDeck variable's value (null
// when unset); is_steam_deck's rule without the cache.
bool steam_deck_answer(const std::filesystem::path& board_vendor_file, const char* steam_deck_variable);

// The user asked for less animation (atomic; any thread).
void set_reduced_motion(bool reduced);
bool get_reduced_motion();

// Each channel as std::lerp of the two as floats, truncated to 8 bits.
Color lerp_color(const Color& a, const Color& b, float t);
// With reduced motion the theme's Secondary; otherwise a swing from SecondaryL
// at the start of each period to Secondary at its half and back, on the OS
// layer's logical clock (still while the game is frozen). A period of 0 gives
// Secondary.
Color get_pulse_color(uint32_t period_ms);
// The pulse at a given time since start (get_pulse_color's rule).
Color pulse_color_at(int64_t milliseconds_since_start, uint32_t period_ms);

}  // namespace reluxui
