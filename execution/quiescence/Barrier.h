#pragma once
// The barrier's one shared record and the helpers every part of the component
// uses with its lock held: recording, state changes, the barrier wait and the
// retire check. Internal to phc::quiescence (tests may reach it to set up
// states that the public operations cannot produce).

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "execution/quiescence/Quiescence.h"

namespace phc::quiescence::detail {

inline constexpr std::size_t kTraceCapacity = 32768;

struct OwnerEntry {
    uint64_t guest_address = 0;
    bool active = false;
    ParkKind park = ParkKind::Running;
    bool signalled = false;
    bool retire_requested = false;
};

[[noreturn]] void default_retire_thrower();

struct Barrier {
    std::mutex lock;
    std::condition_variable changed;

    std::atomic<bool> enabled{false};
    std::atomic<uint64_t> unaccounted_device_work{0};

    bool ready = false;
    State state = State::Idle;
    uint64_t generation = 0;
    uint64_t waiters = 0;
    uint64_t pending[2] = {0, 0};
    // Items each device finished since the start (never cleared by a cycle).
    uint64_t completed[2] = {0, 0};

    // Cycle flags, cleared by each accepted request.
    bool vi_closed = false;
    bool timer_acknowledged = false;
    bool drained[2] = {false, false};
    bool audio_acknowledged = false;
    std::string failure;

    void (*audio_callback)(bool) = nullptr;
    std::array<void (*)(), 4> drain_wakers{};
    bool audio_paused = false;

    WallTime freeze_start{};
    bool clock_frozen = false;
    int64_t excluded_ns = 0;

    corevisor::renderer::RendererContext* renderer = nullptr;
    void (*retire_thrower)() = default_retire_thrower;

    std::deque<Trace> ring;
    uint64_t trace_sequence = 0;

    std::map<uint64_t, OwnerEntry> owners;
    uint64_t owner_serial_counter = 0;
};

// The process-wide record, created on first use.
Barrier& barrier();

// Serial of the calling thread's owner; 0 when the thread is no owner.
extern thread_local uint64_t current_owner_serial;

using Lock = std::unique_lock<std::mutex>;

// Appends one trace record (lock held), dropping the oldest at the cap.
void record(Barrier& b, const char* participant, const char* operation, uint64_t detail);
// Moves to a new state, records it as ("coordinator", name) and wakes all waiters.
void enter_state(Barrier& b, State next);
// Blocks until the state is Idle or Resume, or the calling owner is told to
// retire; counts the caller in the waiters meanwhile.
void barrier_wait(Barrier& b, Lock& lock);
// When the calling owner is told to retire: records "retired-exit" and calls the
// retire thrower, which unwinds out with the lock released by the caller's Lock.
void retire_check(Barrier& b);
// The calling thread's owner entry; std::out_of_range when it has none.
OwnerEntry& current_owner(Barrier& b);
// Shared by resume and cancel: resumes audio, thaws the clock, enters Resume.
void release(Barrier& b, Lock& lock);

// Restores the record to its start-of-process values (tests only; no thread may
// be inside the barrier). The trace sequence and owner serials keep counting
// unless restart_counters is set.
void reset_for_testing(bool restart_counters = false);

}  // namespace phc::quiescence::detail
