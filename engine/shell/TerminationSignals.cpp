// SIGINT and SIGTERM (see Shell.h). The handler does only what a signal
// handler may: a lock-free exchange, the previous handler, and for a second
// signal the default action.
#include <signal.h>

#include <atomic>

#include "engine/shell/Shell.h"

namespace phc::shell {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> g_requested{false};
struct sigaction g_previous_int {};
struct sigaction g_previous_term {};

void on_termination_signal(int signal_number) {
    if (g_requested.exchange(true)) {
        signal(signal_number, SIG_DFL);
        raise(signal_number);
        return;
    }
    const struct sigaction& previous = signal_number == SIGINT ? g_previous_int : g_previous_term;
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && (previous.sa_flags & SA_SIGINFO) == 0) {
        previous.sa_handler(signal_number);
    }
}

}  // namespace

void install_termination_signals() {
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &g_previous_int);
    sigaction(SIGTERM, &action, &g_previous_term);
}

bool termination_requested() { return g_requested.load(); }

}  // namespace phc::shell
