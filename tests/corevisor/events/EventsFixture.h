#pragma once
// Shared set-up of the event-thread tests: a fresh event context, an empty
// external inbox and graphics queue, the simulated VI clock, no game started.

#include <gtest/gtest.h>

#include <vector>

#include "corevisor/src/events/Events.h"
#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/threads/Threads.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/SimulatedViClock.h"

namespace phc::test {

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
        for (const auto& message : inbox()) n += message.queue == queue ? 1 : 0;
        return n;
    }
    static void start_game() { corevisor::game_status.store(corevisor::GameStatus::Running); }

    GuestRdram ram;
};

}  // namespace phc::test
