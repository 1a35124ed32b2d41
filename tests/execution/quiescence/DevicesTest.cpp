// Device boundaries: work counting by producers and consumers, the drain and
// acknowledgement of the RSP task and graphics devices, the VI and timer
// boundaries, each driven from test threads that stand in for the device threads.

#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>

#include "tests/execution/quiescence/BarrierFixture.h"

namespace phc::quiescence::test {
namespace {

using DevicesTest = BarrierTest;

// Returns the message of a std::logic_error thrown by the call, or "" when it returns normally, so
// a table of cases can check success and refusal with one comparison. An exception of any other
// type passes through to gtest and fails the test.
std::string logic_error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return "";
}

// Atomic because the drain may run on a test's own thread while the main thread reads the count.
// It is shared between tests, so each one that checks an exact count sets it to 0 first.
std::atomic<int> drain_calls{0};
bool counting_drain() {
    drain_calls.fetch_add(1);
    return true;
}

TEST(DevicesOff, WorkIsCountedAsUnaccountedAndCompletionsAreIgnored) {
    detail::reset_for_testing(true);
    EXPECT_NO_THROW(completed(Device::Rsp));
    // This is the single item counted below: with the barrier off a config is still admitted, but
    // nothing pairs it with a completion. The unmatched completion above does not throw here,
    // though it does once the barrier is on.
    EXPECT_TRUE(try_accept_config());
    EXPECT_FALSE(draining());
    device_boundary(Device::Graphics, counting_drain);
    vi_boundary();
    timer_boundary(1);
    EXPECT_EQ(detail::barrier().unaccounted_device_work.load(), 1u);
    // One unaccounted item is enough for enable() to refuse.
    EXPECT_EQ(logic_error_of([] { enable(); }), "P2 enabled after unaccounted device work");
    // Clears the counted item, which would otherwise stay in the global barrier for later tests in
    // the same process.
    detail::reset_for_testing(true);
}

TEST_F(DevicesTest, ProducersAreAdmittedUntilTheDevicesDrain) {
    // The two ways in have different gates. accepted() admits work up to CloseVI and again in
    // Resume, and throws when refused; try_accept_config() admits only in Idle and reports refusal
    // by returning false.
    const struct {
        State state;
        bool admitted;
        bool config_admitted;
    } cases[] = {
        {State::Idle, true, true},           {State::ParkGame, true, false}, {State::CloseVI, true, false},
        {State::DrainDevices, false, false}, {State::Frozen, false, false},  {State::Capture, false, false},
        {State::Restore, false, false},      {State::Resume, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name(c.state));
        force_state(c.state);
        // Counters carry over from one row to the next, so the checks compare against this
        // snapshot instead of fixed numbers.
        const Status before = status();
        const std::string error = logic_error_of([] { accepted(Device::Rsp); });
        if (c.admitted) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(status().rsp_pending, before.rsp_pending + 1);
            EXPECT_EQ(trace().back().operation, "accepted");
            EXPECT_EQ(trace().back().detail, before.rsp_pending + 1);
            // Completing the item inside the row brings the pending count back to where it was,
            // and shows that completions are taken in each state that admits work.
            completed(Device::Rsp);
            EXPECT_EQ(trace().back().operation, "completed");
            // Each device's finished items count apart.
            EXPECT_EQ(status().rsp_completed, before.rsp_completed + 1);
            EXPECT_EQ(status().graphics_completed, before.graphics_completed);
        } else {
            EXPECT_EQ(error, "P2 task admitted after producers closed");
            EXPECT_EQ(status().rsp_pending, before.rsp_pending);
        }
        EXPECT_EQ(try_accept_config(), c.config_admitted);
        if (c.config_admitted) {
            EXPECT_EQ(status().graphics_pending, before.graphics_pending + 1);
            EXPECT_EQ(trace().back().operation, "config-accepted");
            const Status accepted_config = status();
            completed(Device::Graphics);
            EXPECT_EQ(status().graphics_completed, accepted_config.graphics_completed + 1);
            EXPECT_EQ(status().rsp_completed, accepted_config.rsp_completed);
        } else {
            EXPECT_EQ(status().graphics_pending, before.graphics_pending);
        }
    }
    // Each item accepted above has been completed, so one more completion has nothing to match and
    // must throw before it touches the finished count.
    force_state(State::Idle);
    const uint64_t finished = status().graphics_completed;
    EXPECT_EQ(logic_error_of([] { completed(Device::Graphics); }), "P2 unmatched completion");
    EXPECT_EQ(status().graphics_completed, finished) << "an unmatched completion finished nothing";
}

TEST_F(DevicesTest, BoundaryDrainsOnlyInDrainDevicesWithNothingPending) {
    drain_calls = 0;
    for (State state : {State::Idle, State::ParkGame, State::CloseVI, State::Frozen, State::Resume}) {
        force_state(state);
        // Runs on the main thread: in these states the boundary has to return at once, and a call
        // that blocked would hang the test.
        device_boundary(Device::Graphics, counting_drain);
    }
    EXPECT_EQ(drain_calls.load(), 0);
    // Must come before DrainDevices is forced, because accepted() throws in that state.
    accepted(Device::Graphics);
    force_state(State::DrainDevices);
    device_boundary(Device::Graphics, counting_drain);
    EXPECT_EQ(drain_calls.load(), 0) << "queued work is completed before the drain";
    EXPECT_FALSE(status().graphics_drained);
    EXPECT_TRUE(draining());
    completed(Device::Graphics);
    // With nothing pending the boundary acknowledges and then holds its caller until the cycle
    // ends, so it needs a thread of its own. The cancel below lets it go; joining first would
    // never return.
    std::thread gfx([] { device_boundary(Device::Graphics, counting_drain); });
    ASSERT_TRUE(eventually([] { return status().graphics_drained; }));
    EXPECT_EQ(drain_calls.load(), 1);
    EXPECT_EQ(trace().back().operation, "drain-ack");
    EXPECT_EQ(trace().back().participant, "graphics");
    cancel("done");
    gfx.join();
}

TEST_F(DevicesTest, WorkAcceptedDuringCloseVIMustCompleteBeforeTheDeviceAcknowledges) {
    owner_enter(0x80100000u);
    const uint64_t generation = request();
    owner_sleep();
    // The only owner is asleep, so a single poll moves the cycle from ParkGame to CloseVI. It
    // stays there until a VI thread reaches its boundary, which leaves room to accept late work.
    poll();
    ASSERT_EQ(status().state, State::CloseVI);
    accepted(Device::Rsp);
    std::thread vi([] { vi_boundary(); });
    std::thread timer([] {
        // timer_boundary() returns without acknowledging in any earlier state, so this one-shot
        // thread has to wait for draining() before its only call. The graphics thread below does
        // the same.
        while (!draining()) {
            std::this_thread::yield();
        }
        timer_boundary(0);
    });
    std::thread gfx([] {
        while (!draining()) {
            std::this_thread::yield();
        }
        // A null drain callback still leads to an acknowledgement, as graphics_drained shows
        // below.
        device_boundary(Device::Graphics, nullptr);
    });
    ASSERT_TRUE(poll_until(State::DrainDevices));
    ASSERT_TRUE(eventually([] { return status().timer_acknowledged && status().graphics_drained; }));
    device_boundary(Device::Rsp, nullptr);  // pending work: returns at once
    // The other devices have acknowledged, so the pending RSP item alone must hold the cycle,
    // however often it is polled.
    for (int i = 0; i < 20; ++i) {
        poll();
    }
    EXPECT_EQ(status().state, State::DrainDevices);
    EXPECT_FALSE(status().rsp_drained);
    completed(Device::Rsp);
    std::thread rsp([] { device_boundary(Device::Rsp, nullptr); });
    ASSERT_TRUE(poll_until(State::Frozen));
    // The device threads are held at their boundaries until the release, so the resume has to come
    // before the joins.
    ASSERT_TRUE(resume(generation));
    for (std::thread* t : {&vi, &timer, &gfx, &rsp}) {
        t->join();
    }
    // The main thread both polls and owns the sleeping owner. It wakes only after Idle, since a
    // wake during the cycle would be held and nobody would be left to poll.
    EXPECT_TRUE(poll_until(State::Idle));
    owner_wake();
    owner_leave();
}

TEST_F(DevicesTest, AFailedDrainLeavesTheDeviceUnacknowledgedUntilCancelled) {
    RunningGame game(1);
    game.devices.drain_result = false;
    ASSERT_NE(request(), 0u);
    ASSERT_TRUE(poll_until(State::DrainDevices));
    // A failed drain records its reason but does not end the cycle, which stays in DrainDevices.
    ASSERT_TRUE(eventually([] { return status().failure == "renderer drain unsupported"; }));
    // The graphics thread keeps trying on every pass while the cycle waits.
    const uint64_t calls = game.devices.drain_calls.load();
    // Asks for at least three further calls: if calls was 5, the count has to reach 8.
    ASSERT_TRUE(eventually([&] { return game.devices.drain_calls.load() > calls + 2; }));
    for (int i = 0; i < 20; ++i) {
        poll();
    }
    EXPECT_EQ(status().state, State::DrainDevices);
    EXPECT_FALSE(status().graphics_drained);
    cancel("savestate freeze timeout");
    // The reason given to cancel() replaces the one left by the failed drain.
    EXPECT_EQ(status().failure, "savestate freeze timeout");
    ASSERT_TRUE(poll_until(State::Idle));
    // This counter is separate from game.devices.drain_calls, so the game's own graphics thread
    // cannot disturb the check that no drain runs after the cycle.
    drain_calls = 0;
    device_boundary(Device::Graphics, counting_drain);
    EXPECT_EQ(drain_calls.load(), 0);
}

// The drain callback takes no arguments, so it reaches the latches through these pointers. They
// refer to locals of the test, which must set them before the graphics thread starts and join that
// thread before the latches go out of scope.
std::latch* drain_entered = nullptr;
std::latch* drain_may_finish = nullptr;
bool blocking_drain() {
    drain_entered->count_down();
    drain_may_finish->wait();
    return true;
}

TEST_F(DevicesTest, ADrainThatOutlivesItsCycleIsIgnored) {
    std::latch entered(1), may_finish(1);
    drain_entered = &entered;
    drain_may_finish = &may_finish;
    owner_enter(0x80100000u);
    ASSERT_NE(request(), 0u);
    owner_sleep();
    std::thread vi([] { vi_boundary(); });
    ASSERT_TRUE(poll_until(State::DrainDevices));
    std::thread gfx([] { device_boundary(Device::Graphics, blocking_drain); });
    // Guarantees that the cancel lands while the drain is still running, and not before it begins.
    entered.wait();
    cancel("savestate freeze timeout");
    // Taken after the cancel so that its own records are included; any growth from here on would
    // come from the late drain result.
    const size_t records = trace().size();
    may_finish.count_down();
    gfx.join();
    vi.join();
    EXPECT_EQ(trace().size(), records);
    EXPECT_FALSE(status().graphics_drained);
    EXPECT_EQ(status().failure, "savestate freeze timeout");
    owner_wake();
    owner_leave();
}

TEST_F(DevicesTest, VIClosesDuringParkGameAndTimerAcknowledgesOnlyInDrainDevices) {
    vi_boundary();  // Idle: returns at once
    force_state(State::Resume);
    vi_boundary();
    EXPECT_FALSE(status().vi_closed);
    for (State state : {State::Idle, State::ParkGame, State::CloseVI, State::Resume}) {
        // The timer boundary also returns at once on the main thread in these states, and leaves
        // no acknowledgement behind.
        force_state(state);
        timer_boundary(5);
    }
    EXPECT_FALSE(status().timer_acknowledged);

    force_state(State::ParkGame);
    std::atomic<bool> vi_left{false};
    std::thread vi([&] {
        vi_boundary();
        // Set only after the boundary returns, so false means that the VI thread is still held.
        vi_left = true;
    });
    ASSERT_TRUE(eventually([] { return status().vi_closed; }));
    EXPECT_EQ(trace().back().operation, "transaction-closed");
    force_state(State::DrainDevices);
    std::thread timer([] { timer_boundary(5); });
    ASSERT_TRUE(eventually([] { return status().timer_acknowledged; }));
    EXPECT_EQ(trace().back().operation, "canonical-ack");
    EXPECT_EQ(trace().back().detail, 5u);
    force_state(State::Frozen);
    EXPECT_FALSE(vi_left.load());
    // Both the VI and the timer thread are blocked at this point. Forcing Resume is enough to
    // release them, and the count then falls from 2 to 0.
    EXPECT_EQ(detail::barrier().waiters, 2u);
    force_state(State::Resume);
    vi.join();
    timer.join();
    EXPECT_EQ(detail::barrier().waiters, 0u);
    force_state(State::Idle);
}

TEST_F(DevicesTest, RendererContextIsBorrowedAsGiven) {
    EXPECT_EQ(get_renderer_context(), nullptr);
    // An arbitrary address that is only stored and compared, never dereferenced here.
    auto* context = reinterpret_cast<corevisor::renderer::RendererContext*>(0x1000);
    set_renderer_context(context);
    EXPECT_EQ(get_renderer_context(), context);
    // Leaves no made-up pointer behind in the global for later tests.
    set_renderer_context(nullptr);
}

}  // namespace
}  // namespace phc::quiescence::test
