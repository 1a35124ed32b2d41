#pragma once
// Guest time and guest timers. The console's count register (46.875 MHz) is
// derived from quiescence's logical clock, which stands still while the game is
// frozen, measured from the start time read when the program loads. The
// "Timer Thread" keeps the active timers ordered by expiry and posts each
// expiry's message through the external inbox. Also the sleeps the engine
// paces itself with (on the wall clock).

#include <chrono>
#include <cstdint>
#include <vector>

#include "execution/continuation/OsRoutines.h"
#include "execution/guest/Context.h"
#include "execution/quiescence/Quiescence.h"

namespace corevisor {

using WallTime = phc::quiescence::WallTime;

inline constexpr uint64_t kCountTicksPerMillisecond = 46875;

// Guest timer record fields (guest offsets). The two 64-bit fields are native
// 8-byte host values at those offsets of the record in the RDRAM buffer.
namespace timer_field {
inline constexpr uint32_t interval = 0x08;  // u64 period in ticks; 0 one-shot
inline constexpr uint32_t expiry = 0x10;    // u64 count value of the next expiry
inline constexpr uint32_t queue = 0x18;     // u32 OSMesgQueue to post to
inline constexpr uint32_t message = 0x1C;   // u32 message posted
inline constexpr uint32_t extent = 0x20;
}  // namespace timer_field

// ---- Guest time (SDK calls) ----

// count(elapsed): moves in whole microseconds, 46,875 ticks per millisecond.
uint64_t osGetCount();
// Does nothing: the count follows the logical clock.
void osSetCount(uint64_t value);
// count(elapsed) less the time offset (wrapping).
uint64_t osGetTime();
void osSetTime(uint64_t time);
// Arms a timer (writes its record, then hands it to the timer thread); 0.
int32_t osSetTimer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t queue,
                   uint32_t message);
// Queues the timer's removal; the record is not touched; 0.
int32_t osStopTimer(uint8_t* rdram, uint32_t timer);

// ---- Engine-side time ----

// The wall instant read at program load.
WallTime start_time();
// Start time plus the wall time excluded by freezes: when logical time began,
// as seen on the wall clock now.
WallTime get_start();
// Logical now less the start time.
std::chrono::nanoseconds time_since_start();
int32_t get_speed_multiplier();
uint64_t duration_to_ticks(std::chrono::nanoseconds duration);
// The microseconds of a tick count (truncated).
std::chrono::microseconds ticks_to_duration(uint64_t ticks);
// The wall instant at which the count reaches `ticks`.
WallTime ticks_to_timepoint(uint64_t ticks);
uint64_t time_now();
// Sleep on the wall clock, resuming after interruptions.
void sleep_milliseconds(uint32_t milliseconds);
void sleep_until(WallTime point);

// Starts the detached "Timer Thread" (once per process).
void init_timers(uint8_t* rdram);

// ---- Savestate operations (timer thread held at its boundary) ----

namespace savestate {

struct TimeState {
    int64_t elapsed = 0;          // nanoseconds of logical time at capture
    uint64_t time_offset = 0;     // ticks
    std::vector<int32_t> timers;  // active timers in expiry order
    int64_t pending_actions = 0;  // timer actions not yet taken
};

TimeState export_time();
// Installs a captured state. Everything is checked first: pending actions, a
// timer named twice, a timer record outside RDRAM, an elapsed time the clock
// cannot hold, or a clock that is not frozen (rebase refused) return false and
// change nothing.
bool import_time(const TimeState& state);

}  // namespace savestate

// ---- The timer thread's loop, one pass at a time (tests drive it directly) ----

namespace test_hooks {
// Runs one pass of the timer thread's loop on the calling thread.
void run_timer_pass(uint8_t* rdram);
// Replaces the loop's timed waits for a timer action: when an action is queued
// it is taken at once; otherwise `advance` is called with the wait's length in
// microseconds (a test moves its clock by it) and the queue is tried once more.
// Null restores the real timed wait.
void set_timer_wait(void (*advance)(int64_t microseconds));
size_t active_timer_count();
// What the barrier's drain sends the timer thread: ends its wait, changes nothing.
void wake_timer_thread();
// Restores the unit to its state at load (no timers, no actions, offset 0);
// only while no timer thread runs.
void reset_timers();
}  // namespace test_hooks

}  // namespace corevisor
