// The VI Thread's tick on the simulated clock: pacing from the start time,
// the tick count from logical time, the dummy state before the game starts,
// the retrace and AI messages after, and the one screen update that waits for
// the Gfx Thread however many ticks pass.
#include <gtest/gtest.h>

#include <chrono>
#include <variant>
#include <vector>

#include "tests/corevisor/events/EventsFixture.h"

namespace {

using namespace std::chrono_literals;
using corevisor::events::DummyWorkloadAction;
using corevisor::events::run_vi_tick;
using corevisor::events::ScreenUpdateAction;
using corevisor::vi::total_vis;
using phc::test::SimulatedViClock;

constexpr uint32_t kRetraceQueue = 0x80200000;
constexpr uint32_t kAiQueue = 0x80200100;

int vi_callbacks = 0;
void count_vi_callback() { ++vi_callbacks; }

class ViTick : public phc::test::EventsTest {
protected:
    void SetUp() override {
        EventsTest::SetUp();
        vi_callbacks = 0;
        corevisor::events::set_callbacks({&count_vi_callback, nullptr});
    }
};

TEST_F(ViTick, BeforeTheGameStartsEachTickSendsDummyWorkAndAScreenUpdateAndPostsNothing) {
    corevisor::osViSetEvent(ram.rdram(), kRetraceQueue, 1, 1);
    corevisor::osSetEventMesg(ram.rdram(), 6, kAiQueue, 2);
    // The Gfx Thread keeps up: it takes each tick's work before the next tick.
    std::vector<corevisor::events::GraphicsAction> actions;
    for (int i = 0; i < 3; ++i) {
        run_vi_tick();
        for (auto& action : drain_graphics()) {
            actions.push_back(std::move(action));
        }
    }
    ASSERT_EQ(actions.size(), 6u);
    EXPECT_EQ(std::get<DummyWorkloadAction>(actions[0]).framebuffer, 0x80700000u);
    EXPECT_EQ(std::get<ScreenUpdateAction>(actions[1]).registers, corevisor::vi::Registers{})
        << "the first screen update carries the registers before any tick";
    EXPECT_EQ(std::get<DummyWorkloadAction>(actions[2]).framebuffer, 0x80725800u);
    EXPECT_EQ(std::get<ScreenUpdateAction>(actions[3]).registers[corevisor::vi::reg::origin], 0x00700280u)
        << "each screen update shows the previous tick's registers";
    EXPECT_EQ(std::get<DummyWorkloadAction>(actions[4]).framebuffer, 0x80700000u);
    EXPECT_TRUE(inbox().empty());
    EXPECT_EQ(vi_callbacks, 3);
}

// A Gfx Thread that falls behind before the game starts finds one dummy
// workload waiting (the newest tick's framebuffer) and one screen update,
// however many ticks went by; taken, the next tick queues both again.
TEST_F(ViTick, BeforeTheGameStartsOneDummyWorkloadWaitsHoweverFarTheGfxThreadFallsBehind) {
    for (int ticks : {1, 2, 5}) {
        SCOPED_TRACE(ticks);
        for (int i = 0; i < ticks; ++i)
            run_vi_tick();
        EXPECT_TRUE(corevisor::events::detail::dummy_workload_queued());
        const std::vector<corevisor::events::GraphicsAction> actions = drain_graphics();
        ASSERT_EQ(actions.size(), 2u);
        ASSERT_TRUE(std::holds_alternative<DummyWorkloadAction>(actions[0]));
        EXPECT_TRUE(std::holds_alternative<ScreenUpdateAction>(actions[1]));
        EXPECT_FALSE(corevisor::events::detail::dummy_workload_queued());
        // The dummy state swaps its two framebuffers at each tick: the one
        // that waited was the newest tick's when the next tick brings the
        // other one.
        const uint32_t waited = std::get<DummyWorkloadAction>(actions[0]).framebuffer;
        run_vi_tick();
        const std::vector<corevisor::events::GraphicsAction> next = drain_graphics();
        ASSERT_EQ(next.size(), 2u);
        const uint32_t after = std::get<DummyWorkloadAction>(next[0]).framebuffer;
        EXPECT_NE(after, waited);
        EXPECT_TRUE(after == 0x80700000u || after == 0x80725800u) << after;
    }
}

TEST_F(ViTick, TickCountIsSixtyPerSecondPlusOneWithoutRepeatsOrBursts) {
    // Waking exactly at each deadline is the hardest case for the count: the
    // deadline must already lie in the new tick.
    for (const std::chrono::nanoseconds oversleep : {0ns, 1ns, 400ns, 3'000'000ns}) {
        SimulatedViClock::install();
        SimulatedViClock::set_oversleep(oversleep);
        total_vis.store(0);
        uint64_t previous = 0;
        while (SimulatedViClock::logical_ns() < 10'000'000'000) {
            run_vi_tick();
            ASSERT_EQ(total_vis.load(), previous + 1) << "oversleep " << oversleep.count() << " ns";
            previous = total_vis.load();
        }
        EXPECT_EQ(previous, 601u) << oversleep.count();
        drain_graphics();
    }
}

TEST_F(ViTick, TheCountAfterNSecondsOfPlayIsSixtyNPlusOne) {
    run_vi_tick();
    for (int n = 1; n <= 3; ++n) {
        while (SimulatedViClock::logical_ns() < n * 1'000'000'000LL) {
            run_vi_tick();
        }
        EXPECT_EQ(total_vis.load(), 60u * n + 1);
    }
}

TEST_F(ViTick, AfterAFreezeTheFirstTickDoesNotRepeatTheMissedTicks) {
    for (int i = 0; i < 10; ++i) {
        run_vi_tick();
    }
    ASSERT_EQ(total_vis.load(), 10u);
    drain_graphics();
    SimulatedViClock::freeze_for(2s);
    run_vi_tick();
    EXPECT_EQ(total_vis.load(), 11u);
    size_t actions = drain_graphics().size();
    run_vi_tick();
    EXPECT_EQ(total_vis.load(), 12u);
    actions += drain_graphics().size();
    EXPECT_EQ(actions, 4u) << "two ticks, two actions each";
}

TEST_F(ViTick, ALateTickIsNotCaughtUp) {
    for (int i = 0; i < 5; ++i) {
        run_vi_tick();
    }
    const uint64_t sleeps = SimulatedViClock::sleeps();
    drain_graphics();
    SimulatedViClock::advance(1s);  // the thread was held up for a second
    run_vi_tick();
    EXPECT_EQ(SimulatedViClock::sleeps(), sleeps) << "a deadline in the past is not waited for";
    EXPECT_EQ(total_vis.load(), 65u);
    EXPECT_EQ(drain_graphics().size(), 2u) << "one tick, not sixty";
    run_vi_tick();
    EXPECT_EQ(SimulatedViClock::sleeps(), sleeps + 1);
    EXPECT_EQ(total_vis.load(), 66u);
}

TEST_F(ViTick, ADeadlineTwoSecondsOrMoreAheadIsNotWaitedFor) {
    struct Case {
        uint64_t ticks;  // deadline = ticks / 60 s
        bool waits;
    };
    for (const Case c : {Case{120, false}, Case{1000, false}, Case{119, true}, Case{1, true}}) {
        SimulatedViClock::install();
        total_vis.store(c.ticks);
        run_vi_tick();
        EXPECT_EQ(SimulatedViClock::sleeps(), c.waits ? 1u : 0u) << c.ticks;
        EXPECT_EQ(total_vis.load(), c.waits ? c.ticks + 1 : 1u) << "the count always follows the clock";
    }
}

TEST_F(ViTick, RetraceComesEveryRetraceCountTicksAndAiEveryTick) {
    struct Case {
        uint32_t retrace_count;
        size_t retraces_in_six_ticks;
    };
    // A count of 0 is due at every retrace rather than never.
    for (const Case c : {Case{1, 6}, Case{2, 3}, Case{3, 2}, Case{0, 6}}) {
        corevisor::vi::reset_for_tests();
        corevisor::savestate::import_external_inbox({});
        start_game();
        corevisor::osViSetEvent(ram.rdram(), kRetraceQueue, 0x55, c.retrace_count);
        corevisor::osSetEventMesg(ram.rdram(), 6, kAiQueue, 0x66);
        for (int i = 0; i < 6; ++i) {
            run_vi_tick();
        }
        EXPECT_EQ(posts_to(kRetraceQueue), c.retraces_in_six_ticks) << "count " << c.retrace_count;
        EXPECT_EQ(posts_to(kAiQueue), 6u);
        for (const auto& m : inbox()) {
            EXPECT_FALSE(m.jam);
            EXPECT_FALSE(m.retry_when_full) << "retrace and AI messages are dropped when full";
            EXPECT_EQ(m.message, m.queue == kRetraceQueue ? 0x55u : 0x66u);
        }
        const auto actions = drain_graphics();
        ASSERT_EQ(actions.size(), 1u) << "no dummy work once the game has started, one screen update waiting";
        EXPECT_TRUE(std::holds_alternative<ScreenUpdateAction>(actions[0]));
    }
}

TEST_F(ViTick, RetraceAtCountTwoComesOnTheFirstTickAndEverySecondOne) {
    start_game();
    corevisor::osViSetEvent(ram.rdram(), kRetraceQueue, 1, 2);
    std::vector<size_t> seen;
    for (int i = 0; i < 5; ++i) {
        run_vi_tick();
        seen.push_back(posts_to(kRetraceQueue));
    }
    EXPECT_EQ(seen, (std::vector<size_t>{1, 1, 2, 2, 3}));
}

TEST_F(ViTick, ANegativeCountdownFromASavestateIsDueAtOnce) {
    start_game();
    corevisor::osViSetEvent(ram.rdram(), kRetraceQueue, 1, 3);
    run_vi_tick();
    auto state = corevisor::savestate::export_vi_events();
    state.retrace_countdown = INT32_MIN;
    ASSERT_TRUE(corevisor::savestate::import_vi_events(state));
    run_vi_tick();
    EXPECT_EQ(posts_to(kRetraceQueue), 2u);
    EXPECT_EQ(corevisor::savestate::export_vi_events().retrace_countdown, 3);
}

// The renderer may present more slowly than the VI ticks (and on the simulated
// clock the VI Thread ticks as fast as it can). A screen update per tick would
// then pile up without bound, and the graphics queue, which serves the
// producer with the most items first, would hold a graphics task back until
// the pile was gone: the game, waiting for the task's completion, stalls.
TEST_F(ViTick, WhileTheGfxThreadIsBehindOneScreenUpdateWaitsWithTheNewestRegisters) {
    constexpr uint32_t kTask = 0x80250000;
    ram.set_words(kTask, {corevisor::kGraphicsTask, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80400000, 0x10, 0, 0});
    start_game();
    corevisor::vi::Registers shown{};
    for (int i = 0; i < 1000; ++i) {
        corevisor::set_dummy_vi(i % 2 == 1);  // the registers change from tick to tick
        shown = corevisor::vi::current_registers();
        run_vi_tick();
    }
    corevisor::submit_rsp_task(ram.rdram(), kTask);
    auto actions = drain_graphics();
    ASSERT_EQ(actions.size(), 2u) << "the task waits behind one screen update, not a thousand";
    ASSERT_TRUE(std::holds_alternative<ScreenUpdateAction>(actions[0]));
    EXPECT_EQ(std::get<ScreenUpdateAction>(actions[0]).registers, shown) << "the last tick's registers";
    EXPECT_TRUE(std::holds_alternative<corevisor::events::SpTaskAction>(actions[1]));

    // Once the waiting update has been taken, the next tick queues a new one,
    // even before the taken one has been carried out.
    corevisor::events::GraphicsAction taken;
    run_vi_tick();
    ASSERT_TRUE(corevisor::events::test_hooks::take_graphics_action(taken));
    shown = corevisor::vi::current_registers();
    run_vi_tick();
    actions = drain_graphics();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(std::get<ScreenUpdateAction>(actions[0]).registers, shown);
}

TEST_F(ViTick, UnboundRetraceAndAiPostNothing) {
    start_game();
    for (int i = 0; i < 3; ++i) {
        run_vi_tick();
    }
    EXPECT_TRUE(inbox().empty());
}

}  // namespace
