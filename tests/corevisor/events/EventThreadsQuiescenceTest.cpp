// The event threads under a real savestate cycle: the VI Thread closes its
// transaction and stops ticking, the Gfx Thread drains its renderer and the SP
// Task Thread acknowledges, the game freezes; a configuration update asked for
// meanwhile is applied once, after the cycle.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "execution/quiescence/Barrier.h"
#include "execution/quiescence/Quiescence.h"
#include "tests/corevisor/events/EventsFixture.h"
#include "tests/fixtures/FakeRendererContext.h"

namespace {

using phc::quiescence::State;
using phc::test::FakeRendererContext;

std::atomic<FakeRendererContext*> made_context{nullptr};
std::atomic<int> vi_callbacks{0};
std::atomic<int> drains{0};

class DrainCountingContext : public FakeRendererContext {
public:
    bool drain_for_quiescence() override {
        drains.fetch_add(1);
        return true;
    }
};

std::unique_ptr<corevisor::renderer::RendererContext> make_context(uint8_t*, SDL_Window*, bool) {
    auto context = std::make_unique<DrainCountingContext>();
    made_context.store(context.get());
    return context;
}
void on_vi() {
    vi_callbacks.fetch_add(1);
    phc::test::pace_vi_thread();
}
bool run_task(uint8_t*, const OSTask*) { return true; }

bool eventually(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::yield();
    }
    return true;
}

bool poll_until(State state) {
    return eventually([&] {
        phc::quiescence::poll();
        return phc::quiescence::status().state == state;
    });
}

TEST(EventThreadsQuiescence, TheDevicesParkForACycleAndAConfigUpdateWaitsForItsEnd) {
    phc::test::GuestRdram ram;
    phc::test::SimulatedViClock::install();
    corevisor::renderer::set_callbacks({&make_context, nullptr});
    corevisor::events::set_callbacks({&on_vi, nullptr});
    corevisor::rsp::set_callbacks({nullptr, &run_task});

    // Switched on before any device work, as the runtime does.
    phc::quiescence::detail::reset_for_testing();
    phc::quiescence::enable();
    phc::quiescence::ready();
    phc::quiescence::owner_enter(0x80100000);  // this thread plays the one guest thread
    corevisor::init_events(ram.rdram(), nullptr);
    // The timer device's part, as the "Timer Thread" plays it with no timers.
    std::atomic<bool> stop_timer{false};
    std::thread timer([&] {
        while (!stop_timer.load()) {
            phc::quiescence::timer_boundary(0);
            std::this_thread::yield();
        }
    });
    FakeRendererContext* context = made_context.load();
    ASSERT_TRUE(eventually([&] { return context->count("update_screen") >= 3; }));

    // A task in flight when the cycle starts is finished before the drain.
    ram.set_words(0x80250000, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    corevisor::submit_rsp_task(ram.rdram(), 0x80250000);
    phc::quiescence::owner_sleep();
    const uint64_t generation = phc::quiescence::request();
    ASSERT_NE(generation, 0u);
    ASSERT_TRUE(poll_until(State::Frozen)) << [] {
        const auto s = phc::quiescence::status();
        return std::string(phc::quiescence::name(s.state)) + " vi " + std::to_string(s.vi_closed) + " timer " +
               std::to_string(s.timer_acknowledged) + " rsp " + std::to_string(s.rsp_drained) + " gfx " +
               std::to_string(s.graphics_drained) + " audio " + std::to_string(s.audio_acknowledged) + " " + s.failure;
    }();
    const auto status = phc::quiescence::status();
    EXPECT_TRUE(status.vi_closed);
    EXPECT_TRUE(status.graphics_drained);
    EXPECT_TRUE(status.rsp_drained);
    EXPECT_EQ(status.graphics_pending, 0u);
    EXPECT_EQ(status.rsp_pending, 0u);
    EXPECT_GE(drains.load(), 1);

    // Frozen: no tick, no screen update; the VI state can be taken whole.
    const int ticks = vi_callbacks.load();
    const size_t updates = context->count("update_screen");
    const auto frozen = corevisor::savestate::export_vi_events();
    corevisor::renderer::set_graphics_config({});
    for (int i = 0; i < 20000; ++i)
        std::this_thread::yield();
    EXPECT_EQ(vi_callbacks.load(), ticks);
    EXPECT_EQ(context->count("update_screen"), updates);
    EXPECT_EQ(corevisor::savestate::export_vi_events(), frozen);
    EXPECT_EQ(context->count("update_config"), 0u) << "held back while the cycle runs";

    ASSERT_TRUE(phc::quiescence::resume(generation));
    ASSERT_TRUE(poll_until(State::Idle));
    ASSERT_TRUE(eventually([&] { return vi_callbacks.load() > ticks + 3; }));
    ASSERT_TRUE(eventually([&] { return context->count("update_config") == 1; }));
    ASSERT_TRUE(eventually([&] { return context->count("update_screen") > updates + 3; }));
    EXPECT_EQ(context->count("update_config"), 1u) << "applied exactly once";

    phc::quiescence::owner_wake();
    phc::quiescence::owner_leave();
    corevisor::quit();
    corevisor::graphics_shutdown_ready.signal();
    corevisor::join_event_threads();
    stop_timer.store(true);
    timer.join();
    phc::test::SimulatedViClock::uninstall();
}

}  // namespace
