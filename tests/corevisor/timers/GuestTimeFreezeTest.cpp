// Guest time and timers with the quiescence barrier switched on: the logical
// clock stops while the game is frozen, timers keep their remaining time across
// a freeze, a loaded time state rebases the clock, and the inbox and timers
// leave their trace records.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "corevisor/src/timers/Timers.h"
#include "execution/quiescence/Barrier.h"
#include "tests/fixtures/GuestRdram.h"

namespace {

using namespace corevisor;
using namespace std::chrono_literals;
using phc::test::GuestRdram;
namespace quiescence = phc::quiescence;

constexpr uint32_t kQueue = 0x80020000u;
constexpr uint32_t kTimerA = 0x80030000u;
constexpr uint32_t kTimerB = 0x80030040u;

std::atomic<int64_t> wall_ns{0};  // wall time since the start time
WallTime test_clock() { return start_time() + std::chrono::nanoseconds(wall_ns.load()); }
void advance(int64_t microseconds) { wall_ns += microseconds * 1000; }

// The barrier's freeze and release of the logical clock, as a cycle makes them.
void freeze_clock() {
    auto& b = quiescence::detail::barrier();
    std::lock_guard<std::mutex> lock(b.lock);
    b.clock_frozen = true;
    b.freeze_start = quiescence::wall_clock();
}
void thaw_clock() {
    auto& b = quiescence::detail::barrier();
    std::lock_guard<std::mutex> lock(b.lock);
    b.excluded_ns += (quiescence::wall_clock() - b.freeze_start).count();
    b.clock_frozen = false;
}

// The operations recorded for one participant.
std::vector<std::string> traced(const char* participant) {
    std::vector<std::string> out;
    for (const quiescence::Trace& record : quiescence::trace()) {
        if (record.participant == participant) {
            out.push_back(record.operation);
        }
    }
    return out;
}

class GuestTimeFreeze : public ::testing::Test {
protected:
    void SetUp() override {
        set_main_thread();
        quiescence::detail::reset_for_testing();
        wall_ns = std::chrono::nanoseconds(10ms).count();
        quiescence::set_wall_clock_source(test_clock);
        quiescence::enable();
        test_hooks::set_timer_wait(advance);
        test_hooks::reset_timers();
        savestate::import_external_inbox({});
        osCreateMesgQueue(ram_.rdram(), kQueue, 0x80020100u, 16);
    }
    void TearDown() override {
        test_hooks::reset_timers();
        test_hooks::set_timer_wait(nullptr);
        savestate::unseal_external_inbox(false);
        savestate::import_external_inbox({});
        quiescence::detail::reset_for_testing();
        quiescence::set_wall_clock_source(nullptr);
    }

    void set_expiry(uint32_t timer, uint64_t expiry) {
        std::memcpy(ram_.rdram() + (timer + timer_field::expiry - 0x80000000u), &expiry, 8);
    }

    GuestRdram ram_;
};

TEST_F(GuestTimeFreeze, GuestTimeStandsStillWhileFrozenAndContinuesWithoutAJump) {
    const uint64_t before = osGetCount();
    freeze_clock();
    advance(2'000'000);
    EXPECT_EQ(osGetCount(), before);
    EXPECT_EQ(get_start(), start_time() + 2s);
    thaw_clock();
    EXPECT_EQ(osGetCount(), before);
    advance(1000);
    EXPECT_EQ(osGetCount(), before + 46875);
}

// The timer thread's wait, ended early by the clock's freeze and by its thaw,
// as the barrier's wake ends it: each moment comes once, at its wall time.
struct FreezeScript {
    int64_t freeze_at = 0;
    int64_t thaw_at = 0;
    bool frozen = false;
    bool thawed = false;
    int waits = 0;
};
FreezeScript script;

void wait_through_the_freeze(int64_t microseconds) {
    ++script.waits;
    const int64_t until = wall_ns + microseconds * 1000;
    if (!script.frozen && script.freeze_at <= until) {
        wall_ns = script.freeze_at;
        freeze_clock();
        script.frozen = true;
    } else if (script.frozen && !script.thawed && script.thaw_at <= until) {
        wall_ns = script.thaw_at;
        thaw_clock();
        script.thawed = true;
    } else {
        wall_ns = until;
    }
}

TEST_F(GuestTimeFreeze, AFreezeInTheMiddleOfATimerDelaysItsFiringByTheFrozenTime) {
    // A 3 s timer, the clock frozen from 1.5 s to 3.5 s of wall time after it
    // was set: it fires 3 s + 2 s = 5 s after, not at the 3 s it first waited
    // for, nor twice.
    const int64_t set_at = wall_ns;
    script = {set_at + 1'500'000'000, set_at + 3'500'000'000};
    test_hooks::set_timer_wait(wait_through_the_freeze);
    osSetTimer(ram_.rdram(), kTimerA, 3000 * 46875ull, 0, kQueue, 1);
    int64_t fired_at = -1;
    for (int pass = 0; pass < 100 && fired_at < 0; ++pass) {
        test_hooks::run_timer_pass(ram_.rdram());
        if (external_ready_count() > 0) {
            fired_at = wall_ns;
        }
    }
    EXPECT_TRUE(script.thawed);
    EXPECT_EQ(fired_at - set_at, 5'000'000'000);
    EXPECT_EQ(external_ready_count(), 1u);
    EXPECT_EQ(traced("timer"), (std::vector<std::string>{"add", "expiry"}));
    // The thread slept towards the expiry in waits of up to a second, cut by
    // the freeze and the thaw: a handful over the five seconds, where waiting
    // in a millisecond's slices took thousands.
    EXPECT_LT(script.waits, 10);
}

TEST_F(GuestTimeFreeze, ImportRebasesTheClockAndRebuildsTheSetFromTheRecords) {
    test_hooks::run_timer_pass(ram_.rdram());  // the timer thread knows RDRAM
    osSetTime(5);
    set_expiry(kTimerA, 900);
    set_expiry(kTimerB, 800);
    osSetTimer(ram_.rdram(), kTimerA, 1, 0, kQueue, 1);  // an action the import discards
    freeze_clock();
    savestate::TimeState state;
    state.elapsed = std::chrono::nanoseconds(7ms).count();
    state.time_offset = 46875;
    state.timers = {static_cast<int32_t>(kTimerA), static_cast<int32_t>(kTimerB)};
    set_expiry(kTimerA, 900);
    ASSERT_TRUE(savestate::import_time(state));
    EXPECT_EQ(osGetCount(), 7 * 46875u);
    EXPECT_EQ(osGetTime(), 6 * 46875u);
    const savestate::TimeState exported = savestate::export_time();
    EXPECT_EQ(exported.elapsed, state.elapsed);
    EXPECT_EQ(exported.pending_actions, 0);
    EXPECT_EQ(exported.timers, (std::vector<int32_t>{static_cast<int32_t>(kTimerB), static_cast<int32_t>(kTimerA)}));
    thaw_clock();
    advance(1000);
    EXPECT_EQ(osGetCount(), 8 * 46875u);
}

TEST_F(GuestTimeFreeze, AStateThatFailsValidationLeavesTheClockAsItWas) {
    osSetTime(5);
    freeze_clock();
    const uint64_t count = osGetCount();
    savestate::TimeState state;
    state.elapsed = std::chrono::nanoseconds(60s).count();
    state.time_offset = 99;
    state.timers = {static_cast<int32_t>(kTimerA), static_cast<int32_t>(kTimerA)};
    EXPECT_FALSE(savestate::import_time(state));
    EXPECT_EQ(osGetCount(), count);
    EXPECT_EQ(osGetTime(), 5u);
    EXPECT_TRUE(savestate::export_time().timers.empty());
    EXPECT_TRUE(traced("clock").empty());
    thaw_clock();
}

TEST_F(GuestTimeFreeze, InboxStepsLeaveTheirTraceWords) {
    uint8_t* rdram = ram_.rdram();
    osCreateMesgQueue(rdram, kQueue, 0x80020100u, 1);
    enqueue_external_message(kQueue, 1, false, false);
    enqueue_external_message(kQueue, 2, false, false);
    enqueue_external_message(kQueue, 3, false, true);
    dequeue_external_messages(rdram);
    savestate::seal_external_inbox();
    enqueue_external_message(kQueue, 4, false, false);
    savestate::unseal_external_inbox(true);
    savestate::seal_external_inbox();
    enqueue_external_message(kQueue, 5, false, false);
    savestate::unseal_external_inbox(false);
    savestate::import_external_inbox({{kQueue, 6, false, false}});
    EXPECT_EQ(traced("external-events"),
              (std::vector<std::string>{"enqueue", "identity", "enqueue", "identity", "enqueue", "identity",
                                        "delivered", "drop-full", "retry", "deferred", "deferred-admitted", "deferred",
                                        "deferred-superseded", "replaced", "replaced", "enqueue", "identity"}));
}

}  // namespace
