// Stand-in behaviour of the switched-off quiescence barrier (see the header).
#include "corevisor/src/threads/QuiescenceLink.h"

#include <atomic>

namespace corevisor::quiescence {

namespace {
// Answers the barrier's calls with fixed results, except for time: logical_now goes through
// wall_clock, which asks the installed source or else the system clock.
std::atomic<WallTime (*)()> clock_source{nullptr};
std::atomic<void (*)()> retire_thrower{nullptr};
}  // namespace

void game_safepoint() {}
void owner_enter(uint64_t) {}
void owner_leave() {}
void owner_sleep() {}
void owner_wake() {}
void owner_signal(uint64_t) {}
void restored_owner_park() {}
void set_retire_thrower(void (*thrower)()) { retire_thrower.store(thrower); }
void note(const char*, const char*, uint64_t) {}
void timer_boundary(uint64_t) {}
bool enabled() { return false; }
WallTime logical_now() { return wall_clock(); }
std::chrono::nanoseconds excluded_wall_time() { return std::chrono::nanoseconds{0}; }
bool rebase_logical_clock(WallTime) { return false; }

WallTime wall_clock() {
    // Loaded once into a local, so a source reset to null between the test and the call is
    // harmless. The acquire pairs with the release in set_wall_clock_source.
    if (auto* source = clock_source.load(std::memory_order_acquire)) {
        return source();
    }
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

void set_wall_clock_source(WallTime (*source)()) { clock_source.store(source, std::memory_order_release); }

}  // namespace corevisor::quiescence
