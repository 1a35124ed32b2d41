// The coordinator: the barrier's states and transitions, generations, the
// Capture and Restore transactions, the status copy and the trace ring. Driven
// from the main thread only; the audio callback runs with the lock released.

#include "execution/quiescence/Barrier.h"

#include <stdexcept>

#include "execution/continuation/Continuation.h"

namespace phc::quiescence {
namespace detail {

// Key of this thread's entry in Barrier::owners. The owner functions test it before touching the
// mutex, so a thread that is no owner leaves them without locking.
thread_local uint64_t current_owner_serial = 0;

// Never destroyed: the timer and device threads are detached and may record a
// trace entry while the process exits and runs static destructors.
Barrier& barrier() {
    static Barrier* const instance = new Barrier;
    return *instance;
}

void default_retire_thrower() { throw owner_retired{}; }

// The sequence number is incremented before use, so the first record is 1. Dropping old entries
// leaves the numbers alone: after 32769 records the ring starts at 2, which tells a reader that
// one was lost.
void record(Barrier& b, const char* participant, const char* operation, uint64_t detail) {
    if (b.ring.size() >= kTraceCapacity) {
        b.ring.pop_front();
    }
    b.ring.push_back(Trace{++b.trace_sequence, b.generation, b.state, participant, operation, detail});
}

// The state is assigned before recording because record() stamps the entry with b.state; the trace
// line for a transition therefore carries the new state.
void enter_state(Barrier& b, State next) {
    b.state = next;
    record(b, "coordinator", name(next), 0);
    b.changed.notify_all();
}

// Callers must recheck nothing they read earlier as still true, since the lock is dropped around
// the audio callback. Threads in barrier_wait() stay blocked during that gap, because the state
// turns to Resume only at the end.
void release(Barrier& b, Lock& lock) {
    void (*callback)(bool) = b.audio_callback;
    const bool was_paused = b.audio_paused;
    // Cleared before unlocking, so a second release() that gets in during the callback does not
    // resume audio twice.
    b.audio_paused = false;
    if (callback != nullptr && was_paused) {
        lock.unlock();
        callback(false);
        lock.lock();
    }
    // Adds the length of this freeze to the total that logical_now() subtracts. Frozen at wall
    // time 10 s and released at 14 s, the total grows by 4 s and the logical clock continues from
    // 10 s. The time spent in the audio callback above is excluded too, as the clock is still
    // frozen then.
    if (b.clock_frozen) {
        b.excluded_ns += (wall_clock() - b.freeze_start).count();
        b.clock_frozen = false;
    }
    enter_state(b, State::Resume);
}

void reset_for_testing(bool restart_counters) {
    Barrier& b = barrier();
    Lock lock(b.lock);
    b.enabled.store(false);
    b.unaccounted_device_work.store(0);
    b.ready = false;
    b.state = State::Idle;
    b.generation = 0;
    b.waiters = 0;
    b.pending[0] = b.pending[1] = 0;
    b.completed[0] = b.completed[1] = 0;
    b.vi_closed = b.timer_acknowledged = b.audio_acknowledged = false;
    b.drained[0] = b.drained[1] = false;
    b.failure.clear();
    b.audio_callback = nullptr;
    b.audio_paused = false;
    b.freeze_start = WallTime{};
    b.clock_frozen = false;
    b.excluded_ns = 0;
    b.renderer = nullptr;
    b.retire_thrower = default_retire_thrower;
    b.ring.clear();
    b.owners.clear();
    // By default serials go on counting, so a serial still held by another thread cannot match an
    // owner registered after the reset.
    if (restart_counters) {
        b.trace_sequence = 0;
        b.owner_serial_counter = 0;
    }
    // This is thread-local, so only the calling thread's serial is cleared.
    current_owner_serial = 0;
}

}  // namespace detail

using namespace detail;

// The table is indexed by the enumerator's numeric value, so its order must follow State. The cast
// to unsigned turns a negative value into a large one, which also yields "Unknown".
const char* name(State state) {
    static constexpr const char* kNames[] = {"Idle",   "Requested", "ParkGame", "CloseVI", "DrainDevices",
                                             "Frozen", "Resume",    "Capture",  "Restore"};
    const auto index = static_cast<uint32_t>(state);
    return index < std::size(kNames) ? kNames[index] : "Unknown";
}

void enable() {
    Barrier& b = barrier();
    Lock lock(b.lock);
    if (b.enabled.load()) {
        return;
    }
    // Work accepted before this point was not added to pending, so its later completion would find
    // a count of 0 and throw in completed().
    if (b.unaccounted_device_work.load() != 0) {
        throw std::logic_error("P2 enabled after unaccounted device work");
    }
    // The continuation engine's safepoint actions park here from now on; before
    // this no cycle can be requested, so its default (nothing) was exact.
    continuation::set_safepoint_hook(&game_safepoint);
    b.enabled.store(true);
}

bool enabled() { return barrier().enabled.load(std::memory_order_acquire); }

void ready() {
    Barrier& b = barrier();
    Lock lock(b.lock);
    b.ready = true;
}

// The pointer is read at each pause and release and called without the lock. With no callback set,
// poll() still marks audio as paused and acknowledged, so a cycle can finish.
void set_audio_callback(void (*callback)(bool)) {
    Barrier& b = barrier();
    Lock lock(b.lock);
    b.audio_callback = callback;
}

void add_drain_waker(void (*waker)()) {
    Barrier& b = barrier();
    Lock lock(b.lock);
    // Slots fill from the front, so reaching an empty one proves the waker is not registered yet.
    // Registering the same waker again changes nothing; a fifth different one throws.
    for (auto& slot : b.drain_wakers) {
        if (slot == waker) {
            return;
        }
        if (slot == nullptr) {
            slot = waker;
            return;
        }
    }
    throw std::length_error("P2 drain wakers full");
}

// Starts a cycle and returns its generation, or 0 when refused: not enabled, not ready, no owners,
// or the previous cycle has not yet returned to Idle. The counter is incremented first, so the
// first accepted request returns 1.
uint64_t request() {
    Barrier& b = barrier();
    if (!b.enabled.load()) {
        return 0;
    }
    Lock lock(b.lock);
    if (b.state != State::Idle || !b.ready || b.owners.empty()) {
        return 0;
    }
    ++b.generation;
    b.vi_closed = b.timer_acknowledged = b.audio_acknowledged = false;
    b.drained[0] = b.drained[1] = false;
    b.failure.clear();
    enter_state(b, State::Requested);
    // Both transitions happen under one lock hold, so other threads first see ParkGame. An owner
    // that is already inactive needs no further step and is logged as acknowledged at once.
    for (const auto& [serial, owner] : b.owners) {
        record(b, "game", owner.active ? "requested" : "dormant-ack", serial);
    }
    enter_state(b, State::ParkGame);
    return b.generation;
}

// Advances the cycle as far as the acknowledgements allow. The checks run in state order and fall
// through, so one call can go from ParkGame through CloseVI to DrainDevices when the owners are
// parked and the VI has already closed.
void poll() {
    Barrier& b = barrier();
    if (!b.enabled.load()) {
        return;
    }
    Lock lock(b.lock);
    // Idle has to wait for the last waiter to leave. request() accepts only in Idle, and a thread
    // still inside barrier_wait() when a new cycle began would block again without having run.
    if (b.state == State::Resume && b.waiters == 0) {
        enter_state(b, State::Idle);
    }
    if (b.state == State::ParkGame) {
        bool any_active = false;
        for (const auto& entry : b.owners) {
            any_active = any_active || entry.second.active;
        }
        if (!any_active) {
            enter_state(b, State::CloseVI);
        }
    }
    if (b.state == State::CloseVI && b.vi_closed) {
        // Guest time stops here, before audio is paused and devices drain, so the time those steps
        // take is excluded as well.
        b.freeze_start = wall_clock();
        b.clock_frozen = true;
        if (!b.audio_paused) {
            void (*callback)(bool) = b.audio_callback;
            if (callback != nullptr) {
                lock.unlock();
                callback(true);
                lock.lock();
            }
            b.audio_paused = true;
            b.audio_acknowledged = true;
            record(b, "audio", "ack", 0);
        }
        enter_state(b, State::DrainDevices);
        // The wakers run unlocked, because one that called back into this component would deadlock
        // on the mutex; hence the copy of the array. They run after the state change so that a
        // woken thread already sees DrainDevices at its boundary.
        const auto wakers = b.drain_wakers;
        lock.unlock();
        for (void (*waker)() : wakers) {
            if (waker != nullptr) {
                waker();
            }
        }
        lock.lock();
    }
    if (b.state == State::DrainDevices && b.timer_acknowledged && b.drained[0] && b.drained[1] &&
        b.audio_acknowledged) {
        // device_boundary() acknowledges only at a pending count of 0, and accepted() refuses work
        // while draining, so a nonzero count here means the accounting is broken.
        if (b.pending[0] != 0 || b.pending[1] != 0) {
            // A broken count here would otherwise escape the main loop and end
            // the process; the cycle is abandoned with the reason instead, so the
            // game goes on and the driver sees the failure in the status.
            b.failure = "P2 drain acknowledged with pending tasks";
            record(b, "coordinator", "cancel", 0);
            release(b, lock);
            return;
        }
        enter_state(b, State::Frozen);
    }
}

// Accepts only Frozen with the current generation, so an open Capture or Restore must end first
// and a stale generation has no effect.
bool resume(uint64_t generation) {
    Barrier& b = barrier();
    Lock lock(b.lock);
    if (b.state != State::Frozen || generation != b.generation) {
        return false;
    }
    release(b, lock);
    return true;
}

// Works from every state but Idle, including an open transaction. The reason stays in the status
// until the next accepted request. A cancel during Resume adds no excluded time, because the clock
// is no longer frozen.
void cancel(const char* reason) {
    Barrier& b = barrier();
    Lock lock(b.lock);
    if (b.state == State::Idle) {
        return;
    }
    b.failure = reason != nullptr ? reason : "";
    record(b, "coordinator", "cancel", 0);
    release(b, lock);
}

bool begin_transaction(uint64_t generation, State kind) {
    if (kind != State::Capture && kind != State::Restore) {
        return false;
    }
    Barrier& b = barrier();
    Lock lock(b.lock);
    if (b.state != State::Frozen || generation != b.generation) {
        return false;
    }
    enter_state(b, kind);
    return true;
}

// Goes back to Frozen rather than Resume, so everyone stays parked and the driver can open another
// transaction in the same cycle or call resume().
bool end_transaction(uint64_t generation) {
    Barrier& b = barrier();
    Lock lock(b.lock);
    if ((b.state != State::Capture && b.state != State::Restore) || generation != b.generation) {
        return false;
    }
    enter_state(b, State::Frozen);
    return true;
}

// All fields are copied under one lock hold and so agree with each other, though the state may
// move on as soon as this returns.
Status status() {
    Barrier& b = barrier();
    Lock lock(b.lock);
    Status s;
    s.state = b.state;
    s.generation = b.generation;
    s.rsp_pending = b.pending[static_cast<int>(Device::Rsp)];
    s.graphics_pending = b.pending[static_cast<int>(Device::Graphics)];
    s.rsp_completed = b.completed[static_cast<int>(Device::Rsp)];
    s.graphics_completed = b.completed[static_cast<int>(Device::Graphics)];
    s.owners = b.owners.size();
    for (const auto& entry : b.owners) {
        s.active_owners += entry.second.active ? 1 : 0;
    }
    s.vi_closed = b.vi_closed;
    s.timer_acknowledged = b.timer_acknowledged;
    s.rsp_drained = b.drained[static_cast<int>(Device::Rsp)];
    s.graphics_drained = b.drained[static_cast<int>(Device::Graphics)];
    s.audio_acknowledged = b.audio_acknowledged;
    s.failure = b.failure;
    return s;
}

std::vector<Trace> trace() {
    Barrier& b = barrier();
    Lock lock(b.lock);
    return {b.ring.begin(), b.ring.end()};
}

void note(const char* participant, const char* operation, uint64_t detail) {
    Barrier& b = barrier();
    if (!b.enabled.load()) {
        return;
    }
    Lock lock(b.lock);
    record(b, participant != nullptr ? participant : "", operation != nullptr ? operation : "", detail);
}

}  // namespace phc::quiescence
