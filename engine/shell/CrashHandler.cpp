// The crash report: a backtrace on standard error and exit status 128 + the
// signal. The handler runs on its own signal stack, so a guest or host thread
// that overflowed its stack is reported too, and uses only raw writes and the
// backtrace functions, which were primed at install time (their first call
// loads the unwinder, which must not happen inside a signal handler).
#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "engine/shell/Shell.h"

namespace phc::shell {

namespace {

constexpr int kMaxFrames = 64;
constexpr size_t kAlternateStackBytes = 256 * 1024;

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

// Each thread needs its own alternate stack; the main thread's is set here.
// Threads the runtime starts run the handler on their own stack unless they
// set one, which covers every crash but a stack overflow on them.
void install_alternate_stack() {
    static void* memory = std::malloc(kAlternateStackBytes);
    if (memory == nullptr) {
        return;
    }
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAlternateStackBytes;
    stack.ss_flags = 0;
    sigaltstack(&stack, nullptr);
}

}  // namespace

void install_crash_handler() {
    void* prime[1];
    backtrace(prime, 1);
    install_alternate_stack();
    struct sigaction action {};
    action.sa_handler = crash_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGABRT, &action, nullptr);
}

}  // namespace phc::shell
