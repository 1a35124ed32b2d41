#pragma once
// A clock for the VI Thread whose ticks come K times as often as the
// console's 60 a second (K from 1 to 8), for the programs that boot the whole
// game and would otherwise spend most of their time waiting for the next
// tick: from the start of logical time, its time runs K times as fast as the
// OS layer's, so each tick's deadline comes K times sooner on the wall clock.
// The OS layer's own clock keeps its pace, and with it guest time and the
// timers. The game paces its frames, its audio frames and its music on the
// retraces it is told of, so it goes through the same frames sooner, as far
// as the machine keeps up; where it does not, it lags behind its ticks as it
// does on a loaded machine. What follows the wall clock does not scale: the
// host's renderer and main loop have K times less time per frame, and the
// 2048 retraces after which the game's 12-bit retrace count reads a stalled
// frame's display retrace as one still ahead pass in 34 s / K.

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "corevisor/src/events/Events.h"
#include "corevisor/src/timers/Timers.h"
#include "execution/quiescence/Quiescence.h"

namespace phc::test::sped_vi_clock {

inline constexpr int kFastest = 8;

namespace detail {

// Written before the VI Thread starts (the thread's start orders it before
// every read there), never while it runs.
inline int speed = 1;

inline corevisor::events::WallTime now() {
    const corevisor::events::WallTime start = corevisor::get_start();
    return start + (phc::quiescence::wall_clock() - start) * speed;
}

inline std::chrono::nanoseconds since_start() { return corevisor::time_since_start() * speed; }

inline void sleep_until(corevisor::events::WallTime point) {
    const corevisor::events::WallTime start = corevisor::get_start();
    corevisor::sleep_until(start + (point - start) / speed);
}

}  // namespace detail

// The speed the environment variable `name` gives (one digit from 1 to
// kFastest), `unset` without it, 0 for any other value.
inline int speed_from_environment(const char* name, int unset) {
    const char* const value = std::getenv(name);
    if (value == nullptr) {
        return unset;
    }
    return std::strlen(value) == 1 && value[0] >= '1' && value[0] <= '0' + kFastest ? value[0] - '0' : 0;
}

// Gives the VI Thread the sped clock (speed 1: the OS layer's own). Called
// before the runtime starts the thread; `speed` is from 1 to kFastest.
inline void install(int speed) {
    detail::speed = speed;
    if (speed == 1) {
        corevisor::events::set_vi_clock({});
    } else {
        corevisor::events::set_vi_clock(
            {&corevisor::get_start, &detail::since_start, &detail::now, &detail::sleep_until});
    }
}

}  // namespace phc::test::sped_vi_clock
