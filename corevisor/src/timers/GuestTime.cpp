// Guest time: the count register and the SDK's 64-bit time, derived from the
// logical clock, and the wall-clock sleeps.
#include "corevisor/src/timers/Timers.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace corevisor {

namespace quiescence = phc::quiescence;

namespace {

using std::chrono::nanoseconds;

WallTime read_wall_clock() { return std::chrono::time_point_cast<nanoseconds>(std::chrono::system_clock::now()); }

// Read when the program is loaded.
const WallTime program_start = read_wall_clock();

// Shared by osGetTime and osSetTime on guest threads; read by the savestate
// time domain while the game is frozen.
std::atomic<uint64_t> time_offset{0};

// count(elapsed): whole microseconds, then 46.875 ticks each, on unsigned values.
uint64_t count_of(int64_t elapsed_ns) {
    const auto microseconds = static_cast<uint64_t>(elapsed_ns / 1000);
    return microseconds * 46875 / 1000;
}

void sleep_for(std::timespec request) {
    std::timespec remaining{};
    while (nanosleep(&request, &remaining) == -1 && errno == EINTR) {
        request = remaining;
    }
}

}  // namespace

namespace detail {
uint64_t current_time_offset() { return time_offset.load(std::memory_order_relaxed); }
void install_time_offset(uint64_t offset) { time_offset.store(offset, std::memory_order_relaxed); }
}  // namespace detail

WallTime start_time() { return program_start; }

WallTime get_start() { return program_start + quiescence::excluded_wall_time(); }

nanoseconds time_since_start() { return quiescence::logical_now() - program_start; }

int32_t get_speed_multiplier() { return 1; }

uint64_t duration_to_ticks(nanoseconds duration) { return count_of(duration.count()); }

std::chrono::microseconds ticks_to_duration(uint64_t ticks) {
    return std::chrono::microseconds(static_cast<int64_t>(ticks * 1000 / 46875));
}

WallTime ticks_to_timepoint(uint64_t ticks) {
    // ticks * 1000 wraps as the count arithmetic does, so the offset stays
    // below 2^64 / 46875 microseconds and fits the time point.
    const auto offset = static_cast<int64_t>(ticks * 1000 / 46875) * 1000;
    return get_start() + nanoseconds(offset);
}

uint64_t time_now() { return osGetCount(); }

uint64_t osGetCount() { return count_of(time_since_start().count()); }

void osSetCount(uint64_t) {}

uint64_t osGetTime() { return osGetCount() - time_offset.load(std::memory_order_relaxed); }

void osSetTime(uint64_t time) { time_offset.store(osGetCount() - time, std::memory_order_relaxed); }

void sleep_milliseconds(uint32_t milliseconds) {
    if (milliseconds == 0) {
        return;
    }
    sleep_for(
        std::timespec{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L});
}

void sleep_until(WallTime point) {
    for (;;) {
        const WallTime now = read_wall_clock();
        if (now >= point) {
            return;
        }
        const int64_t difference = (point - now).count();
        sleep_for(
            std::timespec{static_cast<time_t>(difference / 1000000000), static_cast<long>(difference % 1000000000)});
    }
}

}  // namespace corevisor
