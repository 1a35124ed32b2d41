#pragma once
// The quiescence barrier: brings every guest-thread owner, the video interface,
// the timer, the RSP task and graphics devices and host audio to rest so that a
// savestate can be captured or installed, and keeps the logical clock that stops
// while the game is frozen. One mutex and one condition variable guard it all.
// The main thread drives the barrier by polling; everyone else waits in it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corevisor::renderer {
class RendererContext;
}

namespace phc::quiescence {

// Where the barrier stands. The values and names are fixed: they appear in
// trace output and in savestate diagnostics.
enum class State : uint32_t {
    Idle = 0,
    Requested = 1,
    ParkGame = 2,
    CloseVI = 3,
    DrainDevices = 4,
    Frozen = 5,
    Resume = 6,
    Capture = 7,
    Restore = 8,
};

// The two counted devices; also the index of their pending-work counters.
enum class Device : uint32_t {
    Rsp = 0,
    Graphics = 1,
};

// Where an owner rests. The values travel into savestates, so they are fixed.
enum class ParkKind : uint8_t {
    Running = 0,
    SchedulerWait = 1,
    Safepoint = 2,
    WakeHeld = 3,
    RestoredPark = 4,
};

// Wall-clock and logical time: system clock, nanoseconds.
using WallTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// One trace record, copied by value.
struct Trace {
    uint64_t sequence = 0;
    uint64_t generation = 0;
    State state = State::Idle;
    std::string participant;
    std::string operation;
    uint64_t detail = 0;
};

// A consistent copy of the barrier's counters and cycle flags.
struct Status {
    State state = State::Idle;
    uint64_t generation = 0;
    uint64_t rsp_pending = 0;
    uint64_t graphics_pending = 0;
    // Items each device finished since the start: a count that moves while a
    // freeze waits shows the device is working, however slowly.
    uint64_t rsp_completed = 0;
    uint64_t graphics_completed = 0;
    uint64_t owners = 0;
    uint64_t active_owners = 0;
    bool vi_closed = false;
    bool timer_acknowledged = false;
    bool rsp_drained = false;
    bool graphics_drained = false;
    bool audio_acknowledged = false;
    std::string failure;
};

// One owner as the barrier sees it.
struct OwnerStatus {
    uint64_t serial = 0;
    uint64_t guest_address = 0;
    uint8_t active = 0;
    uint8_t park = 0;
    uint8_t signalled = 0;
    uint8_t retire_requested = 0;
};

// Thrown by the default retire thrower. Deliberately not a std::exception, so
// that no general handler in game or engine code stops a retired owner's unwind.
class owner_retired {};

// ---- Coordinator (main thread drives; all functions are thread-safe) ----

// The fixed name of a state ("Idle", "ParkGame", ...); "Unknown" for no state.
const char* name(State state);

// Switches the barrier on for good. Throws std::logic_error "P2 enabled after
// unaccounted device work" (and stays off) when device work was counted while off.
void enable();
// Lock-free read of the switch.
bool enabled();
// Admits the game: requests are refused until this has been called once.
void ready();
// Installs the host-audio pause (true) / resume (false) callback; null allowed.
// It is called from the main thread without the lock and must not call back in.
void set_audio_callback(void (*callback)(bool));
// Adds a function that wakes a device thread which blocks until work comes, so
// that it reaches its boundary when a cycle starts to drain the devices. It is
// called from the thread that moves the cycle on, without the lock, and must
// not call back in. Adding one that is there already changes nothing; up to
// four (more throw std::length_error).
void add_drain_waker(void (*waker)());

// Starts a cycle; returns its generation, or 0 when refused (barrier off, not
// Idle, not ready, or no owner). A refusal changes nothing.
uint64_t request();
// Advances the cycle as far as the parties allow; never waits for another thread.
void poll();
// Ends the Frozen cycle of that generation; false (and no change) otherwise.
bool resume(uint64_t generation);
// Abandons any cycle under way with reason as its failure text; no-op in Idle.
void cancel(const char* reason);
// Opens a Capture or Restore transaction on the Frozen cycle of that generation.
bool begin_transaction(uint64_t generation, State kind);
// Closes the open transaction of that generation, back to Frozen.
bool end_transaction(uint64_t generation);
Status status();
// The whole trace ring, oldest first.
std::vector<Trace> trace();
// Appends a trace record while the barrier is on; does nothing while off.
// Both texts must be non-null.
void note(const char* participant, const char* operation, uint64_t detail);

// ---- Owners and safepoints (act on the calling thread's owner unless noted) ----

// Registers the calling thread as a new owner (no-op while the barrier is off).
// Throws std::logic_error "nested P2 execution owner" or "P2 owner created after
// game admission closed".
void owner_enter(uint64_t guest_address);
// Removes the calling thread's owner; works whether the barrier is on or not.
void owner_leave();
// The calling owner is about to block on its run semaphore.
void owner_sleep();
// The calling owner returned from that block; holds it while a cycle is under
// way and throws through the retire thrower when it is told to retire.
void owner_wake();
// Safepoint of game code: parks the calling owner during a cycle; may throw
// through the retire thrower. Costs one lock outside a cycle, none on a non-owner.
void game_safepoint();
// A wake-up is being posted to the owner(s) of that guest thread (any thread).
void owner_signal(uint64_t guest_address);
// A restored owner waits for the cycle to end; may throw through the retire thrower.
void restored_owner_park();
// True when every owner not told to retire is parked, held or asleep without a
// wake-up in flight.
bool owners_settled();
// Flags every owner not yet flagged to retire; only inside a Restore transaction
// (else throws std::logic_error "owners retire only inside a Restore transaction").
uint64_t retire_owners();
uint64_t owner_count();
std::vector<OwnerStatus> owner_status();
// The function that unwinds a retired owner; called with the lock held, it must
// not return nor take the quiescence lock. Null restores the default, which
// throws owner_retired.
void set_retire_thrower(void (*thrower)());

// ---- Device boundaries ----

// A producer is about to queue one item for the device. Throws std::logic_error
// "P2 task admitted after producers closed" from DrainDevices to Restore.
void accepted(Device device);
// The consumer finished one item. Throws std::logic_error "P2 unmatched completion"
// when nothing was pending.
void completed(Device device);
// Whether a graphics configuration update may be queued now (only in Idle).
bool try_accept_config();
// The consumer thread's loop head: acknowledges the drain and blocks during
// DrainDevices once its pending work is 0 and drain (may be null) succeeded.
// drain runs without the lock.
void device_boundary(Device device, bool (*drain)());
// The VI thread's tick head: closes and blocks for the rest of a cycle.
void vi_boundary();
// The timer thread's boundary, after applying all queued actions: acknowledges and
// blocks during DrainDevices. pending_timers is recorded as the detail.
void timer_boundary(uint64_t pending_timers);
// True while the barrier is on and the state is DrainDevices.
bool draining();
// The graphics thread's renderer context (borrowed); null until it is set.
void set_renderer_context(corevisor::renderer::RendererContext* context);
corevisor::renderer::RendererContext* get_renderer_context();

// ---- Logical clock ----

// Guest time: the wall clock less the time spent frozen; stands still while
// frozen. While the barrier is off it is the wall clock, without a lock.
WallTime logical_now();
// Wall time that guest time does not count, including a freeze in progress.
std::chrono::nanoseconds excluded_wall_time();
// Only while frozen: makes logical_now read exactly t until the release.
bool rebase_logical_clock(WallTime t);

// The wall clock every time computation here uses (the system clock unless a
// source was installed). Tests install a source so that nothing sleeps; null
// restores the system clock.
WallTime wall_clock();
void set_wall_clock_source(WallTime (*source)());

// ---- Probe (diagnostic freeze cycles switched on by environment variables) ----

// First thing of a normal start: reads the PHC_P2_* switches; when cycles are
// asked for, switches the barrier on and installs audio_pause as its callback.
void probe_init(void (*audio_pause)(bool), unsigned (*queued_audio_bytes)());
// The RDRAM of the running game; no cycle starts before it is known.
void probe_memory(uint8_t* rdram);
// Port 0 input from the control file; false (outputs untouched) otherwise.
// Any thread.
bool probe_input(int port, uint16_t* buttons, float* stick_x, float* stick_y);
// One pass on the main loop: polls the barrier, reads the control file, and runs
// the freeze cycles with their audits.
void probe_poll();

}  // namespace phc::quiescence
