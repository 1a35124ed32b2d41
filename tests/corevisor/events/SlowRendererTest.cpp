// A renderer slower than the game, on the real event threads and clock: a
// game thread that starts a graphics task every 1/60 s without waiting for
// its completion (worse than the console's game, which waits for DP) meets a
// renderer that needs 25 ms a task. The tasks that wait for the Gfx Thread
// stay within their bound, the game is held to the renderer's pace, and a
// savestate's freeze waits for no more than those tasks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "execution/quiescence/Barrier.h"
#include "execution/quiescence/Quiescence.h"
#include "tests/corevisor/events/EventsFixture.h"
#include "tests/fixtures/FakeRendererContext.h"

namespace {

using phc::quiescence::State;
using namespace std::chrono_literals;

constexpr auto kPerTask = 25ms;
constexpr uint32_t kTask = 0x80250000;

std::atomic<uint64_t> drawn{0};
std::atomic<uint32_t> most_waiting{0};

// Sleeps per task, and notes how many tasks wait behind the one it draws.
class SlowContext : public phc::test::FakeRendererContext {
public:
    void send_dl(const OSTask* task) override {
        const uint32_t waiting = corevisor::events::detail::waiting_graphics_tasks();
        uint32_t most = most_waiting.load();
        while (waiting > most && !most_waiting.compare_exchange_weak(most, waiting)) {
        }
        std::this_thread::sleep_for(kPerTask);
        FakeRendererContext::send_dl(task);
        drawn.fetch_add(1);
    }
};

std::unique_ptr<corevisor::renderer::RendererContext> make_context(uint8_t*, SDL_Window*, bool) {
    return std::make_unique<SlowContext>();
}
bool run_task(uint8_t*, const OSTask*) { return true; }

bool eventually(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

TEST(SlowRenderer, TheGameIsHeldToTheRenderersPaceAndTheFreezeWaitsOnlyForTheBoundedTasks) {
    phc::test::GuestRdram ram;
    corevisor::vi::reset_for_tests();
    corevisor::savestate::import_external_inbox({});
    corevisor::renderer::set_callbacks({&make_context, nullptr});
    corevisor::events::set_callbacks({});
    corevisor::rsp::set_callbacks({nullptr, &run_task});
    corevisor::exited.store(false);
    corevisor::game_status.store(corevisor::GameStatus::Running);

    phc::quiescence::detail::reset_for_testing();
    phc::quiescence::enable();
    phc::quiescence::ready();
    corevisor::init_events(ram.rdram(), nullptr);
    std::atomic<bool> stop{false};
    std::thread timer([&] {
        while (!stop.load()) {
            phc::quiescence::timer_boundary(0);
            std::this_thread::sleep_for(100us);
        }
    });
    ram.set_words(kTask, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80200000, 8, 0, 0});
    ram.set_u32(0x80200000, 0xB8000000u);

    // The game: a task every 1/60 s on the wall clock, a safepoint after each.
    std::atomic<uint64_t> submitted{0};
    std::thread game([&] {
        phc::quiescence::owner_enter(0x80100000);
        auto next = std::chrono::steady_clock::now();
        while (!stop.load()) {
            corevisor::submit_rsp_task(ram.rdram(), kTask);
            submitted.fetch_add(1);
            phc::quiescence::game_safepoint();
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
        phc::quiescence::owner_leave();
    });

    // A second of play: the game would start 60 tasks, the renderer draws 40.
    std::this_thread::sleep_for(1s);
    EXPECT_LE(most_waiting.load(), corevisor::kMaxWaitingGraphicsTasks);
    EXPECT_LE(submitted.load(), drawn.load() + corevisor::kMaxWaitingGraphicsTasks + 1)
        << "the game runs no further ahead than the bound";
    EXPECT_GE(submitted.load(), 20u) << "the game keeps the renderer busy";

    // The freeze waits for the task being drawn, those waiting, and the one a
    // game thread held for room adds before it reaches its safepoint.
    const uint64_t drawn_at_request = drawn.load();
    const auto requested = std::chrono::steady_clock::now();
    const uint64_t generation = phc::quiescence::request();
    ASSERT_NE(generation, 0u);
    ASSERT_TRUE(eventually([&] {
        phc::quiescence::poll();
        return phc::quiescence::status().state == State::Frozen;
    })) << phc::quiescence::status().failure;
    const auto took = std::chrono::steady_clock::now() - requested;
    EXPECT_LE(drawn.load() - drawn_at_request, corevisor::kMaxWaitingGraphicsTasks + 2);
    EXPECT_EQ(phc::quiescence::status().graphics_pending, 0u);
    std::printf("freeze with the renderer behind: %lld ms, %llu tasks drawn meanwhile\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                static_cast<unsigned long long>(drawn.load() - drawn_at_request));

    ASSERT_TRUE(phc::quiescence::resume(generation));
    ASSERT_TRUE(eventually([&] {
        phc::quiescence::poll();
        return phc::quiescence::status().state == State::Idle;
    }));
    const uint64_t drawn_after = drawn.load();
    EXPECT_TRUE(eventually([&] { return drawn.load() > drawn_after + 3; })) << "the game and renderer go on";

    stop.store(true);
    game.join();
    corevisor::quit();
    corevisor::graphics_shutdown_ready.signal();
    corevisor::join_event_threads();
    timer.join();
    EXPECT_LE(most_waiting.load(), corevisor::kMaxWaitingGraphicsTasks);
}

}  // namespace
