// Device boundaries: counting of device work by producers and consumers, and the
// loop-head boundaries where the VI, timer, RSP task and graphics threads
// acknowledge a cycle and block until it ends.

#include "execution/quiescence/Barrier.h"

#include <stdexcept>

namespace phc::quiescence {

using namespace detail;

namespace {

const char* participant(Device device) { return device == Device::Rsp ? "rsp" : "graphics"; }

// status() indexes the same arrays by the enumerator's value, so Rsp must stay 0 and Graphics 1 in
// both places.
int index(Device device) { return device == Device::Rsp ? 0 : 1; }

}  // namespace

// Has to run before the consumer can finish the item, or completed() would find nothing pending.
// Work is still admitted during ParkGame and CloseVI, since the producers have not all stopped by
// then.
void accepted(Device device) {
    Barrier& b = barrier();
    if (!b.enabled.load()) {
        b.unaccounted_device_work.fetch_add(1);
        return;
    }
    Lock lock(b.lock);
    const State state = b.state;
    if (state == State::DrainDevices || state == State::Frozen || state == State::Capture || state == State::Restore) {
        throw std::logic_error("P2 task admitted after producers closed");
    }
    const uint64_t pending = ++b.pending[index(device)];
    record(b, participant(device), "accepted", pending);
}

// Allowed in every state: a drain depends on items finishing until the count reaches 0. The trace
// detail is the number left, so finishing one of two items records 1.
void completed(Device device) {
    Barrier& b = barrier();
    if (!b.enabled.load()) {
        return;
    }
    Lock lock(b.lock);
    uint64_t& pending = b.pending[index(device)];
    if (pending == 0) {
        throw std::logic_error("P2 unmatched completion");
    }
    --pending;
    ++b.completed[index(device)];
    record(b, participant(device), "completed", pending);
}

// Returns false instead of throwing when a cycle is running, and the caller must then not submit
// the item. An accepted one counts as graphics work and needs a matching
// completed(Device::Graphics), or that device can never acknowledge a drain.
bool try_accept_config() {
    Barrier& b = barrier();
    if (!b.enabled.load()) {
        b.unaccounted_device_work.fetch_add(1);
        return true;
    }
    Lock lock(b.lock);
    if (b.state != State::Idle) {
        return false;
    }
    const uint64_t pending = ++b.pending[index(Device::Graphics)];
    record(b, "graphics", "config-accepted", pending);
    return true;
}

void device_boundary(Device device, bool (*drain)()) {
    Barrier& b = barrier();
    if (!b.enabled.load()) {
        return;
    }
    Lock lock(b.lock);
    // With items still pending the thread goes back to its loop to finish them and acknowledges on
    // a later pass.
    if (b.state != State::DrainDevices || b.pending[index(device)] != 0) {
        return;
    }
    const uint64_t generation = b.generation;
    lock.unlock();
    const bool drained = drain != nullptr ? drain() : true;
    lock.lock();
    // The drain ran unlocked: a cycle cancelled (or replaced) meanwhile must not
    // be acknowledged with this result.
    if (b.generation != generation || b.state != State::DrainDevices) {
        return;
    }
    // No acknowledgement is given, so the cycle stays in DrainDevices with the reason in the
    // status; the drain is tried again at the next boundary unless the cycle is cancelled.
    if (!drained) {
        b.failure = "renderer drain unsupported";
        return;
    }
    b.drained[index(device)] = true;
    record(b, participant(device), "drain-ack", 0);
    barrier_wait(b, lock);
}

// Closes as soon as a cycle is under way, even while owners are still parking; poll() looks at the
// flag once it reaches CloseVI.
void vi_boundary() {
    Barrier& b = barrier();
    if (!b.enabled.load()) {
        return;
    }
    Lock lock(b.lock);
    if (b.state == State::Idle || b.state == State::Resume) {
        return;
    }
    b.vi_closed = true;
    record(b, "vi", "transaction-closed", 0);
    barrier_wait(b, lock);
}

// The timer thread is held only from DrainDevices on, so timers keep running while the game parks.
// The count goes into the trace and decides nothing.
void timer_boundary(uint64_t pending_timers) {
    Barrier& b = barrier();
    if (!b.enabled.load()) {
        return;
    }
    Lock lock(b.lock);
    if (b.state != State::DrainDevices) {
        return;
    }
    b.timer_acknowledged = true;
    record(b, "timer", "canonical-ack", pending_timers);
    barrier_wait(b, lock);
}

bool draining() {
    Barrier& b = barrier();
    if (!b.enabled.load()) {
        return false;
    }
    Lock lock(b.lock);
    return b.state == State::DrainDevices;
}

void set_renderer_context(corevisor::renderer::RendererContext* context) {
    Barrier& b = barrier();
    Lock lock(b.lock);
    b.renderer = context;
}

corevisor::renderer::RendererContext* get_renderer_context() {
    Barrier& b = barrier();
    Lock lock(b.lock);
    return b.renderer;
}

}  // namespace phc::quiescence
