#pragma once
// Whether the program's info-level lines print: a guest thread's start and
// end, the devices and modes it picked, the periodic heartbeat. A player's
// terminal shows warnings and errors only; PHC_VERBOSE=1 (or the engine's
// --verbose) brings the rest back. Warnings and errors never ask this.

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace phc::verbosity {

namespace detail {

// -1 until first asked; then 1 when verbose, 0 when not. A plain atomic with
// no destructor, so threads that outlive main may still ask.
inline std::atomic<int>& state() {
    static std::atomic<int> value{-1};
    return value;
}

}  // namespace detail

// Whether the environment asks for info lines: PHC_VERBOSE set to anything
// but "" or "0".
inline bool environment_asks() {
    const char* value = std::getenv("PHC_VERBOSE");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

// True when info lines print: set_verbose's setting, else what PHC_VERBOSE
// asked for when first read. Any thread.
inline bool verbose() {
    int value = detail::state().load(std::memory_order_relaxed);
    if (value < 0) {
        int expected = -1;
        detail::state().compare_exchange_strong(expected, environment_asks() ? 1 : 0, std::memory_order_relaxed);
        value = detail::state().load(std::memory_order_relaxed);
    }
    return value == 1;
}

// Turns info lines on or off for the whole process, over PHC_VERBOSE. Any thread.
inline void set_verbose(bool on) { detail::state().store(on ? 1 : 0, std::memory_order_relaxed); }

}  // namespace phc::verbosity
