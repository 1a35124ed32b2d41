#pragma once
// What the program start-up needs of the first-run setup and of the module
// builder: the Host record the start-up fills when no game module loads, the
// setup's run, the builder's command line and one builder run for build mode.
// The setup and the builder belong to their own component; until it is linked
// in, the weak bodies in FirstRunSeam.cpp answer: the setup closes without a
// module (result 1), no builder script is found (empty command), and a builder
// cannot be started.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace phc::first_run {

// Filled by the start-up, only read by the setup: seven paths, then three
// callbacks. A callback reports failure as a non-empty text to show.
struct Host {
    std::filesystem::path app_folder;
    std::filesystem::path data_folder;
    std::filesystem::path fonts_folder;
    std::filesystem::path rom_argument;
    std::filesystem::path saved_rom;
    std::filesystem::path module_folder;
    std::filesystem::path log_file;
    std::function<std::string(const std::filesystem::path& rom)> check_rom;
    std::function<std::string()> load_module;
    std::function<bool(std::filesystem::path& chosen)> pick_rom;
};

// Runs the whole setup on the main thread: 0 a module was built, installed and
// loaded; 1 the setup was closed (or had no ROM); 2 the setup failed.
int run(const Host& host);

// The builder's command line; empty when no builder script is found.
std::vector<std::string> builder_command(const std::filesystem::path& app_folder, const std::filesystem::path& rom,
                                         const std::filesystem::path& out_dir, bool progress_protocol);

// Build mode's one builder run: starts the command with its output appended to
// `log`, hands each output line to `on_line` until the builder ends, and
// returns its exit code; -1 with `error` set when it cannot be started.
int run_builder(const std::vector<std::string>& command, const std::filesystem::path& log,
                const std::function<void(const std::string& line)>& on_line, std::string& error);

}  // namespace phc::first_run
