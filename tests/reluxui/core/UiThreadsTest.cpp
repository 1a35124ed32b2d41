// The UI state under threads: the pass on the present thread while other
// threads show, hide, query and queue events, mod callbacks that hold a
// context on a guest thread, and a shutdown that must not wait for them.

#include <atomic>
#include <semaphore>
#include <thread>

#include "librelux/src/overlays/Overlays.h"
#include "reluxui/src/core/UiModCallbacks.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/reluxui/core/UiStateTestSupport.h"

namespace {

using reluxui_test::UiStateTest;

TEST_F(UiStateTest, ThePassAndOtherThreadsShareTheStateUnderItsLock) {
    reluxui::ContextId a = make_context(R"(<div class="t" id="x"></div>)");
    reluxui::ContextId b = make_context(R"(<div class="t" id="y"></div>)");
    // Bounded work on every thread: the claim is that it all finishes, with
    // the state's accesses ordered by its lock.
    std::atomic<int> producers{2};
    std::thread present([&] {
        for (int i = 0; i < 200 || producers.load() > 0; ++i)
            pass();
        pass();  // the events queued last
    });
    std::thread main_thread([&] {
        for (int i = 0; i < 2000; ++i) {
            SDL_Event event = (i & 1) ? key(SDLK_DOWN) : axis(SDL_CONTROLLER_AXIS_LEFTY, (i & 2) ? 0.9f : 0.0f);
            reluxui::queue_event(event);
            reluxui::set_cursor_visible(reluxui::get_cursor_visible());
        }
        --producers;
    });
    std::thread screens([&] {
        for (int i = 0; i < 200; ++i) {
            reluxui::show_context(a);
            reluxui::show_context(b);
            EXPECT_TRUE(reluxui::is_any_context_shown());
            reluxui::hide_context(b);
            (void)reluxui::is_context_shown(b);
            (void)reluxui::get_cont_active();
            (void)reluxui::is_mouse_active();
            reluxui::hide_context(a);
        }
        --producers;
    });
    present.join();
    main_thread.join();
    screens.join();
    EXPECT_FALSE(reluxui::is_context_shown(a));
}

std::binary_semaphore g_entered{0};
std::binary_semaphore g_release{0};
void blocking_callback(uint8_t*, relux_context*) {
    g_entered.release();
    g_release.acquire();
}

TEST_F(UiStateTest, ShutdownDoesNotWaitForAModCallbackThatHoldsAContext) {
    reluxui::ContextId context = make_context("<div/>");
    relux::overlays::reset_for_tests();
    relux::overlays::add_loaded_function(static_cast<int32_t>(0x80400000), blocking_callback);
    reluxui::queue_ui_callback(reluxui::ResourceId{0x40000001}, reluxui::Event::update_event(),
                               {context, 0x80400000, 0});
    phc::test::GuestRdram memory;
    std::thread guest([&] {
        relux_context ctx{};
        ctx.r[phc::guest::sp] = phc::guest::sign_extend32(0x80200000);
        relux_run_ui_callbacks(memory.rdram(), &ctx);
    });
    g_entered.acquire();
    testing::internal::CaptureStderr();
    deinit_hook();  // returns although the guest thread holds the context
    EXPECT_NE(testing::internal::GetCapturedStderr().find("UI shutdown skipped"), std::string::npos);
    EXPECT_NE(reluxui::detail::ui_state(), nullptr);
    g_release.release();
    guest.join();
    relux::overlays::reset_for_tests();
    // With the guest thread gone, the shutdown runs (the fixture's TearDown).
}

std::atomic<int> g_queries{0};
void querying_callback(uint8_t*, relux_context*) {
    // Inside its context, as a mod callback runs: the queries must not wait
    // for a pass that waits for this context.
    reluxui::ContextId self = reluxui::get_current_context();
    for (int i = 0; i < 50; ++i) {
        g_queries += reluxui::is_context_shown(self) ? 1 : 0;
        (void)reluxui::is_context_capturing_input();
        std::this_thread::yield();
    }
}

TEST_F(UiStateTest, AModCallbackMayQueryTheUiWhileThePassWaitsForItsContext) {
    reluxui::ContextId context = make_context("<div/>");
    reluxui::show_context(context);
    relux::overlays::reset_for_tests();
    relux::overlays::add_loaded_function(static_cast<int32_t>(0x80400000), querying_callback);
    g_queries = 0;
    std::atomic<bool> done{false};
    std::thread present([&] {
        while (!done)
            pass();
    });
    phc::test::GuestRdram memory;
    for (int round = 0; round < 20; ++round) {
        reluxui::queue_ui_callback(reluxui::ResourceId{0x40000001}, reluxui::Event::update_event(),
                                   {context, 0x80400000, 0});
        relux_context ctx{};
        ctx.r[phc::guest::sp] = phc::guest::sign_extend32(0x80200000);
        relux_run_ui_callbacks(memory.rdram(), &ctx);
    }
    done = true;
    present.join();
    relux::overlays::reset_for_tests();
    EXPECT_EQ(g_queries.load(), 20 * 50);
}

}  // namespace
