#pragma once
// Shared set-up of the event-thread tests: a fresh event context, an empty
// external inbox and graphics queue, the simulated VI clock, no game started.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "corevisor/src/events/Events.h"
#include "corevisor/src/events/EventsState.h"
#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/SimulatedViClock.h"

namespace phc::test {

// Called from the VI callback of tests that run the real VI Thread on the
// simulated clock. That clock never sleeps, so the VI Thread would flood the
// graphics queue with screen updates. The queue serves the producer with the
// most items first, so a backlog of screen updates can hold back the few
// actions a test submits (or the Gfx Thread queues itself) for longer than
// the test waits, on a slow or loaded machine. The VI Thread therefore pauses
// briefly and then lets the Gfx Thread catch up (for at most 20 ms, so a
// stopped Gfx Thread cannot hold the VI Thread for ever).
inline void pace_vi_thread() {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (corevisor::events::detail::graphics_queue().size_approx() > 2 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

class EventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        corevisor::vi::reset_for_tests();
        corevisor::savestate::import_external_inbox({});
        drain_graphics();
        const OSTask* task = nullptr;
        while (corevisor::events::test_hooks::take_rsp_task(task)) {
        }
        SimulatedViClock::install();
        corevisor::game_status.store(corevisor::GameStatus::None);
        corevisor::exited.store(false);
        corevisor::events::set_callbacks({});
        corevisor::rsp::set_callbacks({});
        corevisor::vi::set_rdram(ram.rdram());
    }
    void TearDown() override {
        SimulatedViClock::uninstall();
        corevisor::game_status.store(corevisor::GameStatus::None);
    }

    static std::vector<corevisor::events::GraphicsAction> drain_graphics() {
        std::vector<corevisor::events::GraphicsAction> actions;
        corevisor::events::GraphicsAction action;
        while (corevisor::events::test_hooks::take_graphics_action(action)) {
            actions.push_back(action);
        }
        return actions;
    }
    static std::vector<corevisor::savestate::InboxMessage> inbox() {
        return corevisor::savestate::export_external_inbox();
    }
    static size_t posts_to(uint32_t queue) {
        size_t n = 0;
        for (const auto& message : inbox())
            n += message.queue == queue ? 1 : 0;
        return n;
    }
    static void start_game() { corevisor::game_status.store(corevisor::GameStatus::Running); }

    GuestRdram ram;
};

}  // namespace phc::test
