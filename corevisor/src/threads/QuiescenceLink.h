#pragma once
// Stand-in for the quiescence barrier (phc::quiescence) until it is part of the
// build: the OS layer calls `quiescence::name` inside namespace corevisor, and
// these stand-ins behave as the barrier does while it is switched off (no
// parking, no trace, guest time = the wall clock). Once engine/quiescence is on
// main this file becomes a namespace alias of phc::quiescence.

#include <chrono>
#include <cstdint>

namespace corevisor::quiescence {

using WallTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

void game_safepoint();
void owner_enter(uint64_t guest_address);
void owner_leave();
void owner_sleep();
void owner_wake();
void owner_signal(uint64_t guest_address);
void restored_owner_park();
void set_retire_thrower(void (*thrower)());
void note(const char* participant, const char* operation, uint64_t detail);
void timer_boundary(uint64_t pending_timers);
bool enabled();
WallTime logical_now();
std::chrono::nanoseconds excluded_wall_time();
bool rebase_logical_clock(WallTime t);
WallTime wall_clock();
void set_wall_clock_source(WallTime (*source)());

}  // namespace corevisor::quiescence
