// OS-layer start-up and the callback records.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "corevisor/src/startup/Startup.h"
#include "tests/fixtures/GuestRdram.h"

namespace {

using namespace corevisor;

// These stubs are compared by address and their bodies do nothing, except that thread_name is
// really called and so returns a text unlike the built-in name.
void rsp_init() {}
bool rsp_run(uint8_t*, const OSTask*) { return true; }
void queue_samples(int16_t*, size_t) {}
void poll_input() {}
void vi_tick() {}
void message_box(const char*) {}
std::string thread_name(const OSThread_t*) { return "N64-x"; }
void* init_graphics() { return nullptr; }

TEST(Callbacks, SetCallbacksStoresEveryRecordButTheGraphicsOne) {
    // Each record mixes set and null members, so the checks see both that a pointer arrives and
    // that a null one stays null.
    rsp::callbacks_t rsp{rsp_init, rsp_run};
    renderer::callbacks_t renderer{};
    audio_callbacks_t audio{queue_samples, nullptr, nullptr};
    input::callbacks_t input{poll_input, nullptr, nullptr, nullptr};
    gfx_callbacks_t gfx{init_graphics, nullptr, nullptr};
    events::callbacks_t events{vi_tick, nullptr};
    error_handling::callbacks_t errors{message_box};
    threads::callbacks_t names{thread_name};
    set_callbacks(rsp, renderer, audio, input, gfx, events, errors, names);

    EXPECT_EQ(rsp::get_callbacks().init, rsp_init);
    EXPECT_EQ(rsp::get_callbacks().run_task, rsp_run);
    EXPECT_EQ(renderer::get_callbacks().create_render_context, nullptr);
    EXPECT_EQ(get_audio_callbacks().queue_samples, queue_samples);
    EXPECT_EQ(get_audio_callbacks().set_frequency, nullptr);
    EXPECT_EQ(input::get_callbacks().poll_input, poll_input);
    EXPECT_EQ(input::get_callbacks().get_input, nullptr);
    EXPECT_EQ(events::get_callbacks().vi_callback, vi_tick);
    EXPECT_EQ(events::get_callbacks().gfx_init_callback, nullptr);
    EXPECT_EQ(error_handling::get_callbacks().message_box, message_box);
    // The name is asked for through the runtime, which shows that the stored callback is called
    // and not just kept.
    OSThread_t record{};
    EXPECT_EQ(threads::get_game_thread_name(&record), "N64-x");

    // A later call replaces every record whole.
    set_callbacks({}, {}, {}, {}, {}, {}, {}, {});
    EXPECT_EQ(rsp::get_callbacks().init, nullptr);
    EXPECT_EQ(events::get_callbacks().vi_callback, nullptr);
    // With no callback set, the runtime makes up a name itself for the same zeroed record.
    EXPECT_EQ(threads::get_game_thread_name(&record), "Game Thread 0");
}

// A function-local static lets the start-up lambdas, which capture nothing, reach the list.
std::vector<std::string>& startup_steps() {
    static std::vector<std::string> steps;
    return steps;
}

TEST(Startup, PreinitMarksTheStartThreadAndStartsTheDevicesInOrder) {
    phc::test::GuestRdram ram;
    // The steps must be set before preinit runs them. Each adds its name, so the list shows the
    // order as well as the fact of the call.
    set_device_startup({[](uint8_t*, SDL_Window*) { startup_steps().push_back("events"); },
                        [] { startup_steps().push_back("audio"); }});
    osInitialize();
    bool game_thread = false, main_thread = false;
    // Starts at 1 because the expected value is 0: a check that passes proves the thread wrote it.
    // The two flags start false for the same reason.
    uint32_t self = 1;
    // preinit marks the thread that calls it, so it gets a thread of its own and the test's thread
    // stays unmarked, as checked below.
    std::thread game_start([&] {
        preinit(ram.rdram(), nullptr);
        game_thread = is_game_thread();
        main_thread = is_main_thread();
        self = this_thread();
    });
    // The join comes before the checks because the flags are plain variables and may be read only
    // once the thread has finished.
    game_start.join();
    EXPECT_TRUE(game_thread);
    EXPECT_TRUE(main_thread);
    EXPECT_EQ(self, 0u);
    EXPECT_FALSE(is_main_thread());
    EXPECT_EQ(startup_steps(), (std::vector<std::string>{"events", "audio"}));
    // Takes the recording steps out again so that a later start-up in this process does not run
    // them.
    set_device_startup({});

    // Shutdown joins the cleaner that preinit started; the timer thread is
    // detached and ends with the process.
    quit();
    join_thread_cleaner_thread();
}

}  // namespace
