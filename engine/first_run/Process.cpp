// The builder's child process: start, non-blocking reads, line splitting,
// cancellation and reaping.

#include "engine/first_run/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace phc::first_run {

namespace fs = std::filesystem;

namespace {

// Runs one child at a time in a process group of its own and turns the bytes of its pipe into
// lines. start() opens the log, forks and sets pid, read_fd and running; after that poll() has to
// be called again and again until running turns false. poll() is where output is read, a late KILL
// is sent, the child is reaped and exit_code is set, so cancel() alone never ends a run.
// run_builder() and the destructor are such polling loops.
constexpr char kLaunchFailure[] = "Cannot launch Python builder. Install Python 3 and retry.\n";
constexpr size_t kChunkBytes = 4096;
constexpr int kChunksPerPoll = 32;
// Bounds the last read after the exit to 4096 chunks of 4096 bytes, 16 MiB; an ordinary poll stops
// at 32 chunks, 128 KiB.
constexpr int kDrainChunks = 4096;

// The error_code overload makes a missing or unreadable path a plain false instead of an
// exception.
bool regular_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The program searched on PATH in the parent, so the child needs nothing but
// execv; a name that is not found stays as it is and makes execv fail there.
std::string resolve_program(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t begin = 0;
    // The <= lets an empty last entry through. With "/a:" (size 3) the first pass takes "/a" and
    // sets begin to 3; the second finds no colon, takes an empty entry as "." and sets begin to 4,
    // which ends the loop.
    while (begin <= folders.size()) {
        size_t end = folders.find(':', begin);
        if (end == std::string::npos) {
            end = folders.size();
        }
        // An empty entry of PATH names the working folder.
        std::string candidate = end > begin ? folders.substr(begin, end - begin) : std::string(1, '.');
        candidate += '/';
        candidate += name;
        // access() with X_OK also succeeds for a folder that may be entered, so the file type is
        // checked as well.
        if (access(candidate.c_str(), X_OK) == 0 && regular_file(candidate)) {
            return candidate;
        }
        begin = end + 1;
    }
    return name;
}

// Text for the log alone. The child receives the arguments as separate strings and no shell reads
// them, so the quotes only show where each one begins and ends.
std::string quoted_command(const std::vector<std::string>& command) {
    std::string text;
    for (const std::string& argument : command) {
        if (!text.empty()) {
            text += ' ';
        }
        text += '"' + argument + '"';
    }
    return text;
}

}  // namespace

fs::path find_builder_script(const fs::path& app_folder) {
    if (const char* chosen = std::getenv(kBuilderScriptVariable); chosen && regular_file(chosen)) {
        return fs::path(chosen);
    }
    // An empty folder would turn the candidates into paths relative to the working folder, so the
    // search ends here.
    if (app_folder.empty()) {
        return {};
    }
    const fs::path candidates[] = {
        app_folder / "scripts" / kBuilderScriptName,
        app_folder / kBuilderScriptName,
        app_folder / ".." / "scripts" / kBuilderScriptName,
    };
    for (const fs::path& candidate : candidates) {
        if (regular_file(candidate)) {
            std::error_code error;
            const fs::path absolute = fs::absolute(candidate, error);
            // Folds the ".." away by text alone: /opt/app/../scripts/x.py becomes
            // /opt/scripts/x.py. If the absolute path cannot be formed, the candidate is still
            // usable as it was found.
            return error ? candidate : absolute.lexically_normal();
        }
    }
    return {};
}

std::vector<std::string> builder_command(const fs::path& app_folder, const fs::path& rom, const fs::path& out_dir,
                                         bool progress_protocol) {
    const fs::path script = find_builder_script(app_folder);
    if (script.empty()) {
        return {};
    }
    std::error_code error;
    fs::path absolute_rom = fs::absolute(rom, error);
    if (error) {
        absolute_rom = rom;
    }
    // -u keeps Python from buffering its output in blocks, which it does on a pipe; without it
    // progress lines would arrive late and in bursts.
    std::vector<std::string> command = {"python3",          "-u", script.string(), "--out-dir", out_dir.string(),
                                        "--non-interactive"};
    if (progress_protocol) {
        command.emplace_back("--progress-protocol");
    }
    command.emplace_back("--");
    command.push_back(absolute_rom.string());
    return command;
}

// Blocks until the child is reaped. The lines are thrown away, but poll() still logs their bytes,
// and it also sends the KILL if the child outlives the TERM by more than kKillDelay.
Process::~Process() {
    if (running && !cancelling) {
        cancel();
    }
    const LineHandler ignore = [](const std::string&) {};
    while (running) {
        poll(ignore);
        if (running) {
            struct timespec wait = {0, 5'000'000};
            // nanosleep() stores the time left in its second argument, so after a signal the wait
            // goes on with the remainder instead of starting over.
            while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
            }
        }
    }
}

bool Process::start(const std::vector<std::string>& command, const fs::path& log_path, std::string& error) {
    if (running || command.empty()) {
        error = "Builder unavailable or already running.";
        return false;
    }
    if (log.is_open()) {
        log.close();
    }
    // Error bits of an earlier run would otherwise stay on the stream, which drops writes silently
    // while they are set.
    log.clear();
    log.open(log_path, std::ios::out | std::ios::app | std::ios::binary);
    if (!log.is_open()) {
        error = "Cannot write the setup log: " + log_path.string();
        return false;
    }
    // The command names the script that was found, so the log says which one ran.
    log << "\n--- New setup attempt ---\n"
        << "Command: " << quoted_command(command) << "\n";
    log.flush();
    partial_line.clear();
    exit_code = -1;
    cancelling = false;

    int fds[2];
    // Close-on-exec keeps both ends out of other programs started meanwhile. The copies dup2()
    // makes in the child do not carry the flag, so its standard output and error survive execv.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        log.close();
        return false;
    }
    // The search and the argument array are finished before fork() because they allocate memory,
    // which the child of a threaded process must not do before exec.
    const std::string program = resolve_program(command[0]);
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& argument : command) {
        // The pointers borrow the strings of `command`, which outlive the execv; the const_cast
        // only satisfies its signature.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        setpgid(0, 0);
        // Ignored signals and the blocked mask survive exec. If the parent ignored or blocked
        // SIGTERM, the builder would inherit that and cancel() would have to wait for the KILL.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        sigset_t all;
        sigemptyset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        execv(program.c_str(), argv.data());
        // Standard error is already the pipe, so this text reaches the handler as an ordinary
        // output line. 127 is the shell's code for a command not found, and _exit() skips the exit
        // handlers and stream buffers copied from the parent.
        const ssize_t written = write(STDERR_FILENO, kLaunchFailure, sizeof(kLaunchFailure) - 1);
        (void)written;
        _exit(127);
    }
    // While the parent held its own write end, the pipe could never report end of file.
    close(fds[1]);
    if (child < 0) {
        error = std::strerror(errno);
        close(fds[0]);
        log.close();
        return false;
    }
    // Done in both processes because either may run first: the group has to exist before a
    // cancel() can signal it. If the child has already reached exec, this call fails harmlessly,
    // as the child made the group itself.
    setpgid(child, child);
    pid = child;
    read_fd = fds[0];
    // Affects only the read end; the builder's own writes still block when the pipe is full.
    fcntl(read_fd, F_SETFL, fcntl(read_fd, F_GETFL) | O_NONBLOCK);
    running = true;
    return true;
}

// The log gets the raw bytes, the handler gets lines without carriage returns. partial_line lives
// on between calls, so a line split over two chunks is joined. Past kMaxLineBytes the rest of a
// line is dropped up to its newline, and the handler still gets one call for it.
void Process::consume(const char* bytes, size_t count, const LineHandler& handler) {
    if (log.is_open()) {
        log.write(bytes, static_cast<std::streamsize>(count));
        log.flush();
    }
    for (size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            continue;
        }
        if (c == '\n') {
            handler(partial_line);
            partial_line.clear();
        } else if (partial_line.size() < kMaxLineBytes) {
            partial_line.push_back(c);
        }
    }
}

void Process::drain(const LineHandler& handler) {
    // Bounded, so a writer that left the group cannot keep the setup here.
    char buffer[kChunkBytes];
    for (int i = 0; i < kDrainChunks; ++i) {
        const ssize_t got = read(read_fd, buffer, sizeof(buffer));
        if (got <= 0) {
            return;
        }
        consume(buffer, static_cast<size_t>(got), handler);
    }
}

void Process::poll(const LineHandler& handler) {
    if (!running) {
        return;
    }
    char buffer[kChunkBytes];
    for (int i = 0; i < kChunksPerPoll; ++i) {
        const ssize_t got = read(read_fd, buffer, sizeof(buffer));
        // End of file and "nothing there yet" both just end the reading; whether the run is over
        // is decided by waitid() below, not by the pipe.
        if (got <= 0) {
            break;
        }
        consume(buffer, static_cast<size_t>(got), handler);
    }
    // cancel() does not wait, so the escalation happens here, at the first poll after the delay.
    // The negative pid addresses the whole group.
    if (cancelling && std::chrono::steady_clock::now() - cancel_time > kKillDelay) {
        kill(-pid, SIGKILL);
    }
    // Look at the exit without reaping: the unreaped leader keeps its process
    // group id reserved, so the group kill below cannot reach a stranger.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno == EINTR) {
            return;
        }
        // The child is gone from under us (reaped elsewhere): its group id may
        // already belong to someone else, so nothing is signalled.
        exit_code = 1;
    } else {
        // With WNOHANG a child that still runs gives success and leaves si_pid at zero.
        if (info.si_pid == 0) {
            return;
        }
        if (info.si_code == CLD_EXITED) {
            exit_code = info.si_status & 0xFF;
        } else {
            // The shell's convention for death by signal: TERM (15) gives 143, KILL (9) gives 137.
            exit_code = 128 + info.si_status;
        }
        // Ends whatever the builder left running in its group, then reaps it.
        kill(-pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Picks up what was written between the last read above and the exit. It comes after the group
    // kill, so the builder's leftover processes are no longer adding output.
    drain(handler);
    close(read_fd);
    pid = -1;
    read_fd = -1;
    // Output may end without a newline; that last line is delivered too.
    if (!partial_line.empty()) {
        handler(partial_line);
        partial_line.clear();
    }
    log.flush();
    log.close();
    running = false;
}

int run_builder(const std::vector<std::string>& command, const fs::path& log_path,
                const std::function<void(const std::string&)>& on_line, std::string& error) {
    Process process;
    if (!process.start(command, log_path, error)) {
        return -1;
    }
    const LineHandler handler = [&on_line](const std::string& line) { on_line(line); };
    while (process.running) {
        process.poll(handler);
        if (process.running) {
            struct timespec wait = {0, 10'000'000};
            while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
            }
        }
    }
    // poll() sets exit_code before it clears running, so the value is final once the loop ends.
    return process.exit_code;
}

void Process::cancel() {
    // A second call must not restart cancel_time, or repeated presses would keep pushing the KILL
    // back.
    if (!running || cancelling) {
        return;
    }
    cancelling = true;
    cancel_time = std::chrono::steady_clock::now();
    kill(-pid, SIGTERM);
}

}  // namespace phc::first_run
