// Folders, file dialogs, the message box, program identity and small switches.

#include "reluxui/src/core/UiFiles.h"

#include <SDL2/SDL_messagebox.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace reluxui::file {

namespace {

// HOME wins when it is set; otherwise the user's passwd entry is asked. An empty path means that
// no folder was found, which get_app_folder_path passes on.
std::filesystem::path home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return {};
}

std::atomic<FileDialogRunner> g_dialog_runner{nullptr};

bool run_dialog(bool multiple, std::vector<std::filesystem::path>& chosen) {
    chosen.clear();
    // Loaded once, so the null check and the call use the same runner even if another thread
    // replaces it.
    const FileDialogRunner runner = g_dialog_runner.load();
    // Success requires at least one path, which is what makes chosen.front() valid in
    // open_file_dialog.
    return runner != nullptr && runner(multiple, chosen) && !chosen.empty();
}

}  // namespace

void set_file_dialog_runner(FileDialogRunner runner) { g_dialog_runner.store(runner); }

std::filesystem::path get_app_folder_path() {
    std::error_code error;
    // The first match decides: a portable.txt in the working directory, then the environment
    // variable, then the home folder. The error_code overload makes a failed check count as no
    // file instead of throwing.
    if (std::filesystem::exists("portable.txt", error))
        return std::filesystem::current_path();
    if (const char* folder = std::getenv("APP_FOLDER_PATH"); folder != nullptr)
        return folder;
    const std::filesystem::path home = home_folder();
    if (home.empty())
        return {};
    // For home /home/user and id demo this is /home/user/.config/demo. get_program_id throws if no
    // id was set, but the earlier returns do not need one.
    return home / ".config" / programconfig::get_program_id();
}

std::filesystem::path get_program_path() { return {}; }

// The program path is empty, so the result is relative to the working directory: icon.png becomes
// assets/icon.png.
std::filesystem::path get_asset_path(const char* name) { return get_program_path() / "assets" / name; }

void open_file_dialog(std::function<void(bool success, const std::filesystem::path& path)> callback) {
    std::vector<std::filesystem::path> chosen;
    // The callback runs before this function returns, once in either case.
    if (run_dialog(false, chosen)) {
        callback(true, chosen.front());
    } else {
        callback(false, {});
    }
}

void open_file_dialog_multiple(
    std::function<void(bool success, const std::list<std::filesystem::path>& paths)> callback) {
    std::vector<std::filesystem::path> chosen;
    const bool success = run_dialog(true, chosen);
    std::list<std::filesystem::path> paths(chosen.begin(), chosen.end());
    callback(success, paths);
}

void show_error_message_box(const char* title, const char* message) {
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, message, nullptr);
}

}  // namespace reluxui::file

namespace reluxui::programconfig {

namespace {
std::string g_program_name;
std::u8string g_program_id;
}  // namespace

void set_program_name(const std::string& name) { g_program_name = name; }

const std::string& get_program_name() {
    // Empty stands for not set, so setting an empty name counts as none.
    if (g_program_name.empty()) {
        throw std::runtime_error(
            "Program name has not been set. Run reluxui::programconfig::set_program_name(...) first.");
    }
    return g_program_name;
}

void set_program_id(const std::u8string& id) { g_program_id = id; }

const std::u8string& get_program_id() {
    if (g_program_id.empty()) {
        throw std::runtime_error("Program ID has not been set. Run reluxui::programconfig::set_program_id(...) first.");
    }
    return g_program_id;
}

}  // namespace reluxui::programconfig

namespace reluxui {

namespace {
std::atomic<bool> g_reduced_motion{false};
}  // namespace

bool steam_deck_answer(const std::filesystem::path& board_vendor_file, const char* steam_deck_variable) {
    std::ifstream vendor(board_vendor_file);
    std::string line;
    // The first line must match exactly. A file that cannot be read leaves the answer to the
    // variable.
    if (vendor && std::getline(vendor, line) && line == "Valve")
        return true;
    return steam_deck_variable != nullptr && std::string(steam_deck_variable) == "1";
}

bool is_steam_deck() {
    // Worked out once, on the first call; later changes to the environment are not seen.
    static const bool answer = steam_deck_answer("/sys/devices/virtual/dmi/id/board_vendor", std::getenv("SteamDeck"));
    return answer;
}

void set_reduced_motion(bool reduced) { g_reduced_motion.store(reduced); }
bool get_reduced_motion() { return g_reduced_motion.load(); }

}  // namespace reluxui
