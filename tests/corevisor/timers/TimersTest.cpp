// Guest time and guest timers on a test clock: the timer thread's loop is run
// pass by pass on the test thread, and its waits move the clock instead of
// sleeping.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "corevisor/src/timers/Timers.h"
#include "tests/fixtures/GuestRdram.h"

namespace {

using namespace corevisor;
using phc::test::GuestRdram;
using namespace std::chrono_literals;

constexpr uint32_t kQueue = 0x80020000u;
constexpr uint32_t kRing = 0x80020100u;
constexpr uint32_t kOut = 0x80020300u;
constexpr uint32_t kTimerA = 0x80030000u;
constexpr uint32_t kTimerB = 0x80030040u;

std::atomic<int64_t> clock_ns{0};  // logical time since the start time

WallTime test_clock() { return start_time() + std::chrono::nanoseconds(clock_ns.load()); }
void advance(int64_t microseconds) { clock_ns += microseconds * 1000; }
void set_clock(std::chrono::nanoseconds since_start) { clock_ns = since_start.count(); }
// A wait during which an unrelated action arrives: the pass ends without firing.
void interrupted_wait(int64_t) { osStopTimer(nullptr, 0x80030F00u); }

class Timers : public ::testing::Test {
protected:
    void SetUp() override {
        set_main_thread();
        set_clock(10ms);
        phc::quiescence::set_wall_clock_source(test_clock);
        test_hooks::set_timer_wait(advance);
        test_hooks::reset_timers();
        savestate::import_external_inbox({});
        osCreateMesgQueue(ram_.rdram(), kQueue, kRing, 16);
    }
    void TearDown() override {
        test_hooks::reset_timers();
        test_hooks::set_timer_wait(nullptr);
        phc::quiescence::set_wall_clock_source(nullptr);
        savestate::import_external_inbox({});
    }

    void pass(int times = 1) {
        for (int i = 0; i < times; ++i) {
            test_hooks::run_timer_pass(ram_.rdram());
        }
    }

    // Messages the timers posted so far, in the order they were posted.
    std::vector<uint32_t> posted() {
        dequeue_external_messages(ram_.rdram());
        std::vector<uint32_t> out;
        while (do_recv(ram_.rdram(), kQueue, kOut, false)) {
            out.push_back(ram_.u32(kOut));
        }
        return out;
    }

    uint64_t native_u64(uint32_t address) {
        uint64_t value;
        std::memcpy(&value, ram_.rdram() + (address - 0x80000000u), 8);
        return value;
    }

    GuestRdram ram_;
};

TEST_F(Timers, TheCountMovesInWholeMicroseconds) {
    const std::pair<std::chrono::nanoseconds, uint64_t> cases[] = {
        {0ns, 0}, {999ns, 0}, {1us, 46}, {1999ns, 46}, {1ms, 46875}, {1s, 46875000}, {60s, 2812500000ull},
    };
    for (const auto& [since_start, count] : cases) {
        set_clock(since_start);
        EXPECT_EQ(osGetCount(), count) << since_start.count();
        EXPECT_EQ(duration_to_ticks(since_start), count);
        EXPECT_EQ(time_now(), count);
    }
    EXPECT_EQ(ticks_to_duration(46875), 1000us);
    EXPECT_EQ(ticks_to_duration(46), 0us);
    EXPECT_EQ(get_speed_multiplier(), 1);
    set_clock(3ms);
    EXPECT_EQ(time_since_start(), 3ms);
    EXPECT_EQ(get_start(), start_time());
    EXPECT_EQ(ticks_to_timepoint(46875), start_time() + 1ms);
}

TEST_F(Timers, SetTimeMovesOnlyTheSdkTime) {
    set_clock(5ms);
    osSetTime(0);
    EXPECT_EQ(osGetTime(), 0u);
    set_clock(6ms);
    EXPECT_EQ(osGetTime(), 46875u);
    EXPECT_EQ(osGetCount(), 6 * 46875u);
    osSetCount(0);
    EXPECT_EQ(osGetCount(), 6 * 46875u);
    osSetTime(100 * 46875ull);
    EXPECT_EQ(osGetTime(), 100 * 46875u);
}

TEST_F(Timers, ATimerWithNoCountdownOrIntervalFiresAtTheNextPass) {
    EXPECT_EQ(osSetTimer(ram_.rdram(), kTimerA, 0, 0, kQueue, 0x51), 0);
    EXPECT_EQ(native_u64(kTimerA + timer_field::expiry), osGetCount());
    pass();
    EXPECT_EQ(posted(), (std::vector<uint32_t>{0x51}));
    EXPECT_EQ(test_hooks::active_timer_count(), 0u);
    pass(3);
    EXPECT_TRUE(posted().empty());
}

TEST_F(Timers, APeriodicTimerRestartsFromEachFiring) {
    constexpr uint64_t kPeriod = 2 * 46875;  // 2 ms
    osSetTimer(ram_.rdram(), kTimerA, 0, kPeriod, kQueue, 7);
    const uint64_t set_at = osGetCount();
    EXPECT_EQ(native_u64(kTimerA + timer_field::expiry), set_at + kPeriod);
    EXPECT_EQ(native_u64(kTimerA + timer_field::interval), kPeriod);
    pass();  // takes the action and waits until the expiry
    EXPECT_EQ(posted(), (std::vector<uint32_t>{7}));
    EXPECT_EQ(osGetCount(), set_at + kPeriod);
    EXPECT_EQ(native_u64(kTimerA + timer_field::expiry), set_at + 2 * kPeriod);
    advance(5000);  // late: the next expiry counts from the late firing
    pass();
    EXPECT_EQ(native_u64(kTimerA + timer_field::expiry), osGetCount() + kPeriod);
    pass();
    EXPECT_EQ(posted(), (std::vector<uint32_t>{7, 7}));
    EXPECT_EQ(test_hooks::active_timer_count(), 1u);
}

TEST_F(Timers, EqualExpiriesFireInAddressOrder) {
    osSetTimer(ram_.rdram(), kTimerB, 46875, 0, kQueue, 2);
    osSetTimer(ram_.rdram(), kTimerA, 46875, 0, kQueue, 1);
    pass(2);
    EXPECT_EQ(posted(), (std::vector<uint32_t>{1, 2}));
}

TEST_F(Timers, AStoppedTimerPostsNothing) {
    osSetTimer(ram_.rdram(), kTimerA, 46875, 0, kQueue, 1);
    osStopTimer(ram_.rdram(), kTimerA);
    EXPECT_EQ(osStopTimer(ram_.rdram(), kTimerA), 0);
    pass(3);
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(test_hooks::active_timer_count(), 0u);
}

TEST_F(Timers, RewritingAnActiveTimersRecordDoesNotReorderTheSet) {
    osSetTimer(ram_.rdram(), kTimerA, 1 * 46875, 0, kQueue, 1);
    osSetTimer(ram_.rdram(), kTimerB, 2 * 46875, 0, kQueue, 2);
    // The first pass takes both actions and is interrupted while it waits;
    // game code then rewrites A's expiry. The set keeps the expiry A joined with.
    test_hooks::set_timer_wait(interrupted_wait);
    pass();
    EXPECT_EQ(test_hooks::active_timer_count(), 2u);
    const uint64_t scribble = ~uint64_t{0};
    std::memcpy(ram_.rdram() + (kTimerA + timer_field::expiry - 0x80000000u), &scribble, 8);
    test_hooks::set_timer_wait(advance);
    pass(2);
    EXPECT_EQ(posted(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(test_hooks::active_timer_count(), 0u);
}

uint8_t* rearm_rdram = nullptr;
void rearm_while_waiting(int64_t) {
    osSetTimer(rearm_rdram, kTimerA, 10 * 46875, 0, kQueue, 9);
    test_hooks::set_timer_wait(advance);
}

TEST_F(Timers, SettingAnActiveTimerAgainRearmsIt) {
    osSetTimer(ram_.rdram(), kTimerA, 46875, 0, kQueue, 1);
    rearm_rdram = ram_.rdram();
    test_hooks::set_timer_wait(rearm_while_waiting);
    pass();  // while it waits for A, A is set again with a later expiry
    EXPECT_EQ(test_hooks::active_timer_count(), 1u);
    pass(3);
    EXPECT_EQ(posted(), (std::vector<uint32_t>{9}));
    EXPECT_EQ(test_hooks::active_timer_count(), 0u);
}

void wake_while_waiting(int64_t) { test_hooks::wake_timer_thread(); }

TEST_F(Timers, AWakeEndsTheWaitFiresNothingAndIsNoPendingAction) {
    osSetTimer(ram_.rdram(), kTimerA, 10 * 46875, 0, kQueue, 1);
    test_hooks::set_timer_wait(wake_while_waiting);
    pass();  // woken while it waits for A, before A is due
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(test_hooks::active_timer_count(), 1u);
    // A wake still queued when the thread is held at its boundary (the drain
    // sends one as it holds the thread) is no action a time state waits on.
    test_hooks::wake_timer_thread();
    EXPECT_EQ(savestate::export_time().pending_actions, 0);
    osStopTimer(ram_.rdram(), kTimerB);
    EXPECT_EQ(savestate::export_time().pending_actions, 1);
    test_hooks::set_timer_wait(advance);
    pass(2);
    EXPECT_EQ(posted(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(savestate::export_time().pending_actions, 0);
}

TEST_F(Timers, ExportListsTheActiveTimersInExpiryOrder) {
    set_clock(4ms);
    osSetTime(46875);
    osSetTimer(ram_.rdram(), kTimerB, 46875, 0, kQueue, 2);
    osSetTimer(ram_.rdram(), kTimerA, 2 * 46875, 0, kQueue, 1);
    savestate::TimeState state = savestate::export_time();
    EXPECT_EQ(state.pending_actions, 2);
    EXPECT_EQ(state.elapsed, 4000000);
    EXPECT_EQ(state.time_offset, 3 * 46875u);
    test_hooks::set_timer_wait(interrupted_wait);
    pass();
    state = savestate::export_time();
    EXPECT_EQ(state.pending_actions, 0);
    EXPECT_EQ(state.timers, (std::vector<int32_t>{static_cast<int32_t>(kTimerB), static_cast<int32_t>(kTimerA)}));
}

TEST_F(Timers, ImportRefusesBadStatesAndChangesNothing) {
    osSetTimer(ram_.rdram(), kTimerA, 46875, 0, kQueue, 1);
    test_hooks::set_timer_wait(interrupted_wait);
    pass();
    osSetTime(5);
    const savestate::TimeState before = savestate::export_time();

    auto state = [&](std::vector<int32_t> timers) {
        savestate::TimeState s;
        s.elapsed = 1000000;
        s.time_offset = 99;
        s.timers = std::move(timers);
        return s;
    };
    const auto a = static_cast<int32_t>(kTimerA), b = static_cast<int32_t>(kTimerB);
    savestate::TimeState pending = state({b});
    pending.pending_actions = 1;
    savestate::TimeState negative = state({b});
    negative.elapsed = -1;
    const savestate::TimeState cases[] = {
        pending,         negative,      state({b, b}), state({b, static_cast<int32_t>(0x9FFFFFF0u)}),
        state({0x1000}), state({a, b}),  // well formed, but the clock is not frozen: the rebase is refused
    };
    for (const auto& bad : cases) {
        EXPECT_FALSE(savestate::import_time(bad));
        const savestate::TimeState after = savestate::export_time();
        EXPECT_EQ(after.timers, before.timers);
        EXPECT_EQ(after.time_offset, before.time_offset);
        EXPECT_EQ(after.elapsed, before.elapsed);
    }
}

}  // namespace
