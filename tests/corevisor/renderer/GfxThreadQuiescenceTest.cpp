// The renderer context driven by the OS layer's own "Gfx Thread" through a
// savestate cycle: a graphics task is drawn, the drain waits for the kit's
// queues, parks its idle thread and empties its GPU queues, the frozen state
// goes through export, reset, import and present with the same digests, and
// the next loop turn releases the idle thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "corevisor/src/events/Events.h"
#include "corevisor/src/events/EventsState.h"
#include "corevisor/src/renderer/RT64Context.h"
#include "corevisor/src/threads/Threads.h"
#include "execution/quiescence/Barrier.h"
#include "execution/quiescence/Quiescence.h"
#include "execution/quiescence/RendererRoundtrip.h"
#include "tests/corevisor/events/EventsFixture.h"
#include "tests/fixtures/DisplayListDecoder.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/SimulatedViClock.h"

namespace {

namespace cr = corevisor::renderer;
using namespace phc::test::gbi;
using phc::quiescence::State;
using reluxui::renderer::RT64Context;

constexpr uint32_t kFramebuffer = 0x80100000, kList = 0x80200000, kTask = 0x80250000;

std::atomic<RT64Context*> made{nullptr};
std::atomic<bool> no_device{false};

std::unique_ptr<cr::RendererContext> make_context(uint8_t* rdram, SDL_Window* window, bool developer_mode) {
    RT64::Application::ApplicationConfiguration kit;
    kit.validation = true;
    auto context = std::make_unique<RT64Context>(rdram, window, cr::PresentationMode::Console, developer_mode, kit);
    if (!context->valid()) {
        no_device.store(true);
        return std::make_unique<cr::NullRendererContext>();
    }
    made.store(context.get());
    return context;
}

void on_vi() { phc::test::pace_vi_thread(); }

// The limit only ends a hung run: a loaded machine may take long to get there.
bool eventually(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool poll_until(State state) {
    return eventually([&] {
        phc::quiescence::poll();
        return phc::quiescence::status().state == state;
    });
}

bool traced(const char* participant, const char* operation) {
    for (const auto& t : phc::quiescence::trace()) {
        if (t.participant == participant && t.operation == operation)
            return true;
    }
    return false;
}

TEST(RendererOnTheGfxThread, DrainParkRoundTripAndResumeThroughASavestateCycle) {
    phc::test::GuestRdram ram;
    phc::test::SimulatedViClock::install();
    cr::GraphicsConfig config;
    config.res_option = cr::Resolution::Original;
    cr::set_graphics_config(config);
    // The update it asked for is not the Gfx Thread's to apply: the context
    // reads the settings when it is made.
    corevisor::events::GraphicsAction stale;
    while (corevisor::events::test_hooks::take_graphics_action(stale)) {
    }
    cr::set_callbacks({&make_context, nullptr});
    corevisor::events::set_callbacks({&on_vi, nullptr});

    phc::quiescence::detail::reset_for_testing();
    phc::quiescence::enable();
    phc::quiescence::ready();
    phc::quiescence::owner_enter(0x80100000);  // this thread plays the one guest thread
    corevisor::init_events(ram.rdram(), nullptr);
    std::atomic<bool> stop_timer{false};
    std::thread timer([&] {
        while (!stop_timer.load()) {
            phc::quiescence::timer_boundary(0);
            std::this_thread::yield();
        }
    });
    auto finish = [&] {
        phc::quiescence::owner_wake();
        phc::quiescence::owner_leave();
        corevisor::quit();
        corevisor::graphics_shutdown_ready.signal();
        corevisor::join_event_threads();
        stop_timer.store(true);
        timer.join();
        phc::test::SimulatedViClock::uninstall();
    };
    if (no_device.load()) {
        finish();
        PHC_PEER_MISSING("no Vulkan device on this machine");
    }
    RT64Context* context = made.load();
    ASSERT_NE(context, nullptr);

    // A graphics task: a black screen with a red square.
    uint32_t at = kList;
    for (const Command& c :
         {gsDPSetColorImage(kFmtRgba, kSiz16, 320, kFramebuffer), gsDPSetScissor(0, 0, 320, 240),
          gsDPSetCycleType(kCycleFill), gsDPSetFillColor(0x00010001), gsDPFillRectangle(0, 0, 319, 239),
          gsDPSetFillColor(0xF801F801), gsDPFillRectangle(10, 20, 19, 29), gsSPEndDisplayList()}) {
        ram.set_u32(at, c.w0);
        ram.set_u32(at + 4, c.w1);
        at += 8;
    }
    ram.set_words(kTask, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kList, 0x40, 0, 0});
    corevisor::submit_rsp_task(ram.rdram(), kTask);

    phc::quiescence::owner_sleep();
    const uint64_t generation = phc::quiescence::request();
    ASSERT_NE(generation, 0u);
    ASSERT_TRUE(poll_until(State::Frozen)) << phc::quiescence::status().failure;
    EXPECT_TRUE(context->idle_parked());
    EXPECT_TRUE(context->application()->workload_queue.idle_thread_parked());
    for (const char* queue : {"gpu-workload", "gpu-present", "gpu-framebuffer"}) {
        EXPECT_TRUE(traced(queue, "fence-ack")) << queue;
    }
    EXPECT_TRUE(traced("renderer-idle", "park-ack"));
    EXPECT_TRUE(traced("renderer-gpu", "fences-complete"));
    EXPECT_EQ(context->application()->lastColorImage().address, kFramebuffer & 0x03FFFFFF) << "the task was drawn";

    // The frozen state's round trip, with the VI showing the drawn framebuffer.
    const uint32_t origin = (kFramebuffer & 0x03FFFFFF) + 640;
    context->application()->setViRegisters(
        {0x3202, origin, 320, 0, 0, 0, 0, 0, 0, 108u << 16 | 748u, 37u << 16 | 511u, 0, 512, 1024});
    const phc::quiescence::RoundtripOutcome outcome = phc::quiescence::renderer_roundtrip(*context, generation);
    EXPECT_TRUE(outcome.passed()) << outcome.report;
    EXPECT_TRUE(traced("renderer-semantic", "export"));
    EXPECT_TRUE(traced("renderer-semantic", "import"));

    ASSERT_TRUE(phc::quiescence::resume(generation));
    ASSERT_TRUE(poll_until(State::Idle));
    ASSERT_TRUE(eventually([&] { return traced("renderer-idle", "resume"); }));
    EXPECT_TRUE(eventually([&] { return !context->application()->workload_queue.idle_thread_parked(); }));
    finish();
}

}  // namespace
