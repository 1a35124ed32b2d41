// Guest timers: osSetTimer and osStopTimer hand actions to the "Timer Thread",
// which keeps the active timers ordered by expiry and posts each expiry's
// message into the external inbox. The active set is keyed by a copy of each
// timer's expiry, taken when the timer joins the set: guest code may rewrite a
// record at any time, and an ordered set whose keys change in place breaks.
#include "corevisor/src/timers/Timers.h"

#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <thread>
#include <unordered_set>
#include <utility>
#include <variant>

#include <concurrentqueue/blockingconcurrentqueue.h>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "execution/guest/GuestMemory.h"

namespace corevisor {

namespace quiescence = phc::quiescence;

namespace guest = phc::guest;

namespace detail {
uint64_t current_time_offset();
void install_time_offset(uint64_t offset);
}  // namespace detail

namespace {

struct AddTimerAction {
    int32_t timer;
};
struct RemoveTimerAction {
    int32_t timer;
};
// Ends the thread's wait and changes nothing: the barrier's drain sends it so
// the thread reaches its boundary without waiting for its next expiry.
struct WakeAction {};
using TimerAction = std::variant<AddTimerAction, RemoveTimerAction, WakeAction>;

// The longest the thread waits without an action: it sleeps to its next
// expiry and is woken by a new action or by the barrier, so this only bounds
// how long a missed wake could hold it.
constexpr int64_t kLongestWaitMicroseconds = 1'000'000;

// Ordered by expiry, ties by the lower address.
using TimerKey = std::pair<uint64_t, uint32_t>;

struct TimerUnit {
    moodycamel::BlockingConcurrentQueue<TimerAction> actions{192};
    // The queued adds and removes, wakes left out: what a time state records
    // as pending.
    std::atomic<int64_t> pending_actions{0};
    // Owned by the timer thread; export and import touch them only while that
    // thread is held at its boundary.
    std::set<TimerKey> active;
    std::map<uint32_t, uint64_t> key_of;  // timer address -> its key's expiry
    uint8_t* rdram = nullptr;
    std::thread thread;
    std::atomic<void (*)(int64_t)> test_wait{nullptr};
};

// Never destroyed: the timer thread is detached and runs until the process
// ends, so its state must outlive static destruction at exit.
TimerUnit& unit() {
    static TimerUnit* instance = new TimerUnit;
    return *instance;
}

[[maybe_unused]] TimerUnit& made_at_load = unit();

uint64_t load_native_u64(const uint8_t* rdram, uint32_t address) {
    uint64_t value;
    std::memcpy(&value, guest::host_words(rdram, address, 8), 8);
    return value;
}

void store_native_u64(uint8_t* rdram, uint32_t address, uint64_t value) {
    std::memcpy(guest::host_words(rdram, address, 8), &value, 8);
}

void insert_timer(TimerUnit& timers, uint32_t address, uint64_t expiry) {
    timers.active.insert({expiry, address});
    timers.key_of[address] = expiry;
}

void erase_timer(TimerUnit& timers, uint32_t address) {
    if (auto found = timers.key_of.find(address); found != timers.key_of.end()) {
        timers.active.erase({found->second, address});
        timers.key_of.erase(found);
    }
}

void apply_action(TimerUnit& timers, const TimerAction& action) {
    if (std::holds_alternative<WakeAction>(action)) {
        return;
    }
    timers.pending_actions.fetch_sub(1, std::memory_order_relaxed);
    if (const auto* add = std::get_if<AddTimerAction>(&action)) {
        const auto address = static_cast<uint32_t>(add->timer);
        // Setting a timer that is still active re-arms it at its new expiry.
        erase_timer(timers, address);
        insert_timer(timers, address, load_native_u64(timers.rdram, address + timer_field::expiry));
        quiescence::note("timer", "add", address);
    } else {
        const auto address = static_cast<uint32_t>(std::get<RemoveTimerAction>(action).timer);
        erase_timer(timers, address);
        quiescence::note("timer", "remove", address);
    }
}

void take_pending_actions(TimerUnit& timers) {
    TimerAction action;
    while (timers.actions.try_dequeue(action)) {
        apply_action(timers, action);
    }
}

// Waits at most `microseconds` for one action and applies it; false when none came.
bool wait_for_action(TimerUnit& timers, int64_t microseconds) {
    TimerAction action;
    bool came;
    if (auto* advance = timers.test_wait.load(std::memory_order_acquire)) {
        came = timers.actions.try_dequeue(action);
        if (!came) {
            advance(microseconds);
            came = timers.actions.try_dequeue(action);
        }
    } else {
        came = timers.actions.wait_dequeue_timed(action, microseconds);
    }
    if (came) {
        apply_action(timers, action);
    }
    return came;
}

void fire(TimerUnit& timers, uint32_t address) {
    uint8_t* rdram = timers.rdram;
    quiescence::note("timer", "expiry", address);
    // The record is read whole before the message goes out: the thread it wakes
    // may arm the same record again at once.
    const uint64_t interval = load_native_u64(rdram, address + timer_field::interval);
    enqueue_external_message(guest::load_u32(rdram, address + timer_field::queue),
                             guest::load_u32(rdram, address + timer_field::message), false, true);
    // A periodic timer counts its next expiry from now, so late firings are not
    // caught up.
    if (interval != 0) {
        const uint64_t expiry = osGetCount() + interval;
        store_native_u64(rdram, address + timer_field::expiry, expiry);
        insert_timer(timers, address, expiry);
    }
}

int64_t nanoseconds_until(WallTime deadline) {
    int64_t remaining;
    if (__builtin_sub_overflow(deadline.time_since_epoch().count(), quiescence::wall_clock().time_since_epoch().count(),
                               &remaining)) {
        return std::numeric_limits<int64_t>::max();
    }
    return remaining;
}

// Drops every queued action, keeping the pending count right.
void discard_actions(TimerUnit& timers) {
    TimerAction discarded;
    while (timers.actions.try_dequeue(discarded)) {
        if (!std::holds_alternative<WakeAction>(discarded)) {
            timers.pending_actions.fetch_sub(1, std::memory_order_relaxed);
        }
    }
}

void wake_timer_thread() { unit().actions.enqueue(WakeAction{}); }

// Microseconds to wait for a timer due in `nanoseconds`: rounded up, so the
// wait does not end just short of the expiry, and bounded.
int64_t wait_for_expiry(int64_t nanoseconds) {
    return nanoseconds >= kLongestWaitMicroseconds * 1000 ? kLongestWaitMicroseconds : (nanoseconds + 999) / 1000;
}

// Steps 1 to 7 of the timer thread's loop.
void timer_pass(TimerUnit& timers) {
    take_pending_actions(timers);
    quiescence::timer_boundary(timers.active.size());
    if (timers.active.empty()) {
        wait_for_action(timers, kLongestWaitMicroseconds);
        return;
    }
    const TimerKey first = *timers.active.begin();
    const uint32_t address = first.second;
    int64_t remaining = nanoseconds_until(ticks_to_timepoint(first.first));
    if (remaining > 0) {
        // The wait ends at the expiry, at a new action, or at the barrier's
        // wake; a freeze of the clock meanwhile moves the expiry, so it is
        // read again once the wait is over.
        if (wait_for_action(timers, wait_for_expiry(remaining))) {
            return;
        }
        remaining = nanoseconds_until(ticks_to_timepoint(first.first));
        if (remaining > 0) {
            return;
        }
    }
    // The timer is due. It may have been re-keyed meanwhile only through an
    // action, which would have returned above.
    erase_timer(timers, address);
    fire(timers, address);
}

void timer_thread() {
    set_native_thread_name("Timer Thread");
    set_native_thread_priority(ThreadPriority::VeryHigh);
    quiescence::add_drain_waker(&wake_timer_thread);
    for (;;) {
        timer_pass(unit());
    }
}

}  // namespace

int32_t osSetTimer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t queue,
                   uint32_t message) {
    const uint64_t now = osGetCount();
    const uint64_t expiry = countdown != 0 ? now + countdown : now + interval;
    store_native_u64(rdram, timer + timer_field::expiry, expiry);
    store_native_u64(rdram, timer + timer_field::interval, interval);
    guest::store_u32(rdram, timer + timer_field::queue, queue);
    guest::store_u32(rdram, timer + timer_field::message, message);
    unit().pending_actions.fetch_add(1, std::memory_order_relaxed);
    unit().actions.enqueue(AddTimerAction{static_cast<int32_t>(timer)});
    return 0;
}

int32_t osStopTimer(uint8_t*, uint32_t timer) {
    unit().pending_actions.fetch_add(1, std::memory_order_relaxed);
    unit().actions.enqueue(RemoveTimerAction{static_cast<int32_t>(timer)});
    return 0;
}

void init_timers(uint8_t* rdram) {
    TimerUnit& timers = unit();
    // Stored before the thread starts, so that a time state can be imported
    // (its timer records read) at any time afterwards.
    timers.rdram = rdram;
    timers.thread = std::thread(timer_thread);
    timers.thread.detach();
}

namespace savestate {

TimeState export_time() {
    TimerUnit& timers = unit();
    TimeState state;
    state.elapsed = time_since_start().count();
    state.time_offset = detail::current_time_offset();
    for (const TimerKey& key : timers.active) {
        state.timers.push_back(static_cast<int32_t>(key.second));
    }
    state.pending_actions = timers.pending_actions.load(std::memory_order_relaxed);
    return state;
}

bool import_time(const TimeState& state) {
    TimerUnit& timers = unit();
    if (state.pending_actions != 0) {
        return false;
    }
    // Everything that can refuse the state is checked before anything changes.
    const int64_t start = start_time().time_since_epoch().count();
    if (state.elapsed < 0 || state.elapsed > std::numeric_limits<int64_t>::max() - start) {
        return false;
    }
    std::unordered_set<uint32_t> seen;
    for (const int32_t timer : state.timers) {
        const auto address = static_cast<uint32_t>(timer);
        if (!guest::in_range(address, timer_field::extent) || !seen.insert(address).second) {
            return false;
        }
    }
    if (timers.rdram == nullptr && !state.timers.empty()) {
        return false;
    }
    if (!quiescence::rebase_logical_clock(WallTime(std::chrono::nanoseconds(start + state.elapsed)))) {
        return false;
    }
    detail::install_time_offset(state.time_offset);
    discard_actions(timers);
    timers.active.clear();
    timers.key_of.clear();
    for (const int32_t timer : state.timers) {
        const auto address = static_cast<uint32_t>(timer);
        insert_timer(timers, address, load_native_u64(timers.rdram, address + timer_field::expiry));
    }
    return true;
}

}  // namespace savestate

namespace test_hooks {

void run_timer_pass(uint8_t* rdram) {
    unit().rdram = rdram;
    timer_pass(unit());
}

void set_timer_wait(void (*advance)(int64_t microseconds)) {
    unit().test_wait.store(advance, std::memory_order_release);
}

size_t active_timer_count() { return unit().active.size(); }

void wake_timer_thread() { corevisor::wake_timer_thread(); }

void reset_timers() {
    TimerUnit& timers = unit();
    discard_actions(timers);
    timers.active.clear();
    timers.key_of.clear();
    detail::install_time_offset(0);
}

}  // namespace test_hooks

}  // namespace corevisor
