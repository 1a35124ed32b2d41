// The three event threads running for real (on the simulated VI clock):
// start-up and its failures, work reaching the renderer and the microcode,
// and shut-down in order.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include "execution/quiescence/Quiescence.h"
#include "tests/corevisor/events/EventsFixture.h"
#include "tests/fixtures/FakeRendererContext.h"

namespace {

using phc::test::FakeRendererContext;
using SetupResult = corevisor::renderer::SetupResult;
using GraphicsApi = corevisor::renderer::GraphicsApi;

std::atomic<FakeRendererContext*> made_context{nullptr};
SetupResult next_setup = SetupResult::Success;
std::atomic<int> vi_callbacks{0};
std::atomic<int> gfx_inits{0};
std::atomic<int> rsp_inits{0};
std::atomic<int> audio_tasks{0};

std::unique_ptr<corevisor::renderer::RendererContext> make_context(uint8_t*, SDL_Window*, bool) {
    auto context = std::make_unique<FakeRendererContext>(next_setup, GraphicsApi::Vulkan);
    made_context.store(context.get());
    return context;
}

void on_vi() {
    vi_callbacks.fetch_add(1);
    phc::test::pace_vi_thread();
}
void on_gfx_init() { gfx_inits.fetch_add(1); }
void on_rsp_init() { rsp_inits.fetch_add(1); }
bool run_task(uint8_t*, const OSTask*) {
    audio_tasks.fetch_add(1);
    return true;
}

std::set<std::string> thread_names() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names.insert(name);
    }
    return names;
}

bool eventually(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

class EventThreads : public phc::test::EventsTest {
protected:
    void SetUp() override {
        EventsTest::SetUp();
        corevisor::renderer::set_callbacks({&make_context, nullptr});
        corevisor::events::set_callbacks({&on_vi, &on_gfx_init});
        corevisor::rsp::set_callbacks({&on_rsp_init, &run_task});
    }
};

// The failing start-ups run first, each in a child, while this process has
// never started the threads (they start once per process).
// Runs init_events in a child with the given set-up result and reports what
// it threw and whether a VI tick ever ran.
void start_with_failing_renderer(SetupResult result) {
    next_setup = result;
    try {
        corevisor::init_events(nullptr, nullptr);
        std::fprintf(stderr, "no exception\n");
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "threw: %s\n", error.what());
    }
    corevisor::join_event_threads();
    std::fprintf(stderr, "vi callbacks: %d\n", vi_callbacks.load());
    std::fflush(stderr);
    std::_Exit(0);
}

TEST_F(EventThreads, ARendererThatFailsToSetUpStopsStartUpWithItsMessage) {
    struct Case {
        SetupResult result;
        const char* message;
    };
    const Case cases[] = {
        {SetupResult::DynamicLibrariesNotFound,
         "An error has been encountered on startup: Failed to load dynamic libraries\\. Make sure the DLLs are next "
         "to the relux executable\\.\n"},
        {SetupResult::InvalidGraphicsAPI,
         "startup: Vulkan is not supported on this platform\\. Please select a different graphics API\\.\n"},
        {SetupResult::GraphicsAPIFailure,
         "startup: Unable to initialize Vulkan\\.\nPlease make sure your GPU drivers and your OS are up to date\\.\n"},
        {SetupResult::GraphicsDeviceNotFound,
         "startup: Unable to find compatible graphics device\\.\nPlease make sure your GPU drivers"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(start_with_failing_renderer(c.result), ::testing::ExitedWithCode(0),
                    std::string(c.message) + ".*threw: Failed to initialize the renderer\nvi callbacks: 0\n");
    }
    // Beyond the table: no message, only the exception.
    EXPECT_EXIT(start_with_failing_renderer(static_cast<SetupResult>(7)), ::testing::ExitedWithCode(0),
                "^threw: Failed to initialize the renderer\nvi callbacks: 0");
}

// Whatever ends the process may do so while the threads run (Xlib's exit when
// the display connection is lost): the exit ends it with its own status, not
// with the abort of a running thread's object destroyed at exit. In a child,
// while this process has never started the threads.
void exit_while_the_threads_run(uint8_t* rdram) {
    next_setup = SetupResult::Success;
    corevisor::init_thread_cleanup();
    corevisor::init_events(rdram, nullptr);
    if (!eventually(
            [] { return made_context.load() != nullptr && made_context.load()->count("update_screen") >= 2; })) {
        std::fprintf(stderr, "the threads did not run\n");
    }
    std::fprintf(stderr, "exiting while the threads run\n");
    std::exit(3);
}

TEST_F(EventThreads, AnExitWhileTheThreadsRunEndsWithItsOwnStatus) {
    EXPECT_EXIT(exit_while_the_threads_run(ram.rdram()), ::testing::ExitedWithCode(3),
                "^exiting while the threads run\n$");
}

TEST_F(EventThreads, WorkFlowsToTheRendererAndTheMicrocodeAndShutdownIsOrderly) {
    corevisor::init_events(ram.rdram(), nullptr);
    EXPECT_EQ(gfx_inits.load(), 1);
    EXPECT_EQ(rsp_inits.load(), 1) << "the RSP tables are built before init_events returns";
    FakeRendererContext* context = made_context.load();
    ASSERT_NE(context, nullptr);
    // Handed to quiescence just after the ready signal.
    EXPECT_TRUE(eventually([&] { return phc::quiescence::get_renderer_context() == context; }));

    ASSERT_TRUE(eventually([&] { return context->count("update_screen") >= 5; }));
    const auto names = thread_names();
    EXPECT_TRUE(names.count("VI Thread"));
    EXPECT_TRUE(names.count("Gfx Thread"));
    EXPECT_TRUE(names.count("SP Task Thread"));

    // This thread plays a guest thread submitting one task of each kind.
    ram.set_words(0x80250000, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80400000, 0, 0, 0});
    ram.set_words(0x80250040, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    corevisor::submit_rsp_task(ram.rdram(), 0x80250000);
    corevisor::submit_rsp_task(ram.rdram(), 0x80250040);
    ASSERT_TRUE(eventually([&] { return context->count("send_dl") == 1 && audio_tasks.load() == 1; }));
    EXPECT_GE(vi_callbacks.load(), 5);

    corevisor::quit();
    // The Gfx Thread holds the renderer until the runtime releases it.
    ASSERT_TRUE(eventually([&] { return !thread_names().count("VI Thread"); }));
    EXPECT_EQ(context->count("shutdown"), 0u);
    corevisor::graphics_shutdown_ready.signal();
    corevisor::join_event_threads();
    const auto after = thread_names();
    EXPECT_FALSE(after.count("Gfx Thread"));
    EXPECT_FALSE(after.count("SP Task Thread"));
    EXPECT_EQ(phc::quiescence::get_renderer_context(), nullptr);
}

TEST(RendererCallbacks, AMissingCreateCallbackEndsTheProcess) {
    corevisor::renderer::set_callbacks({});
    EXPECT_EXIT(corevisor::renderer::create_render_context(nullptr, nullptr, false), ::testing::ExitedWithCode(1),
                "\\[Error\\] The mandatory render callback `create_render_context` was not registered\n"
                "Exiting with exit status '1'\\. Function create_render_context, at file .*:[0-9]+\n");
}

}  // namespace
