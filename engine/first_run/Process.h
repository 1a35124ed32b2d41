#pragma once
// The builder as a child process: finds the builder script inside the
// program's own tree, forms its command line, runs it in its own process group
// with standard output and standard error on one non-blocking pipe, logs every
// byte, splits the output into lines and can cancel it (TERM, then KILL).
// Used from one thread; nothing is shared.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace phc::first_run {

using LineHandler = std::function<void(const std::string&)>;

inline constexpr const char* kBuilderScriptName = "build-game-module.py";
inline constexpr const char* kBuilderScriptVariable = "PHC_BUILDER_SCRIPT";
inline constexpr size_t kMaxLineBytes = 8192;
inline constexpr std::chrono::nanoseconds kKillDelay{1'500'000'000};

// The builder script: PHC_BUILDER_SCRIPT when it names a regular file, else the
// first regular file of app_folder/"scripts", app_folder and app_folder/"../scripts"
// (made absolute); empty when there is none.
std::filesystem::path find_builder_script(const std::filesystem::path& app_folder);

// The builder's command line, or empty when no script is found: python3 -u
// script --out-dir OUT --non-interactive [--progress-protocol] -- ROM, with ROM
// made absolute so that no file name can be read as an option.
std::vector<std::string> builder_command(const std::filesystem::path& app_folder, const std::filesystem::path& rom,
                                         const std::filesystem::path& out_dir, bool progress_protocol);

// One whole builder run (the build mode): its output lines go to on_line; the
// exit code, or -1 with `error` filled when it cannot be started.
int run_builder(const std::vector<std::string>& command, const std::filesystem::path& log_path,
                const std::function<void(const std::string&)>& on_line, std::string& error);

class Process {
public:
    Process() = default;
    // Stops (TERM, then KILL after kKillDelay) and reaps a running child.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts the child; false with `error` filled and no child on failure.
    bool start(const std::vector<std::string>& command, const std::filesystem::path& log_path, std::string& error);
    // Logs one chunk of output and hands every completed line to the handler.
    void consume(const char* bytes, size_t count, const LineHandler& handler);
    // Non-blocking: reads what is there (at most 32 chunks of 4096 bytes), and
    // reaps the child once it has exited. Nothing when no child runs.
    void poll(const LineHandler& handler);
    // Sends TERM to the child's process group once per run.
    void cancel();

    bool running = false;
    bool cancelling = false;
    int32_t exit_code = -1;
    std::chrono::steady_clock::time_point cancel_time{};
    std::string partial_line;
    std::ofstream log;
    pid_t pid = -1;
    int32_t read_fd = -1;

private:
    void drain(const LineHandler& handler);
};

}  // namespace phc::first_run
