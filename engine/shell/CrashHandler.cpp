// The crash report: a backtrace on standard error and exit status 128 + the
// signal. The handler runs on a signal stack of its own on the main thread, the
// game start thread and every guest thread, so one of them that overflowed its
// stack is reported too, and uses only raw writes and the
// backtrace functions, which were primed at install time (their first call
// loads the unwinder, which must not happen inside a signal handler).
#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "corevisor/src/threads/Threads.h"
#include "engine/shell/Shell.h"

namespace phc::shell {

namespace {

constexpr int kMaxFrames = 64;

void write_text(const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written <= 0) {
            return;
        }
        text += written;
        left -= static_cast<size_t>(written);
    }
}

void crash_handler(int signal_number) {
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    write_text("\n=== PowderhopCrewReluxed crash backtrace ===\n");
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    write_text("=== end crash backtrace ===\n");
    _exit(128 + signal_number);
}

}  // namespace

void install_crash_handler() {
    void* prime[1];
    backtrace(prime, 1);
    // Each thread needs its own alternate stack: the main thread's is made here
    // and kept to the end, the runtime gives the game's threads theirs.
    static const corevisor::AlternateSignalStack* main_signal_stack = new corevisor::AlternateSignalStack();
    (void)main_signal_stack;
    struct sigaction action {};
    action.sa_handler = crash_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGABRT, &action, nullptr);
}

}  // namespace phc::shell
