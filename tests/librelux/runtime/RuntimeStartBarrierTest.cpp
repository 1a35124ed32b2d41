// The runtime start leaves the quiescence barrier to whoever drives it: after
// the shell applied graphics settings (device work the barrier counts), the
// start goes on with savestates off (barrier off) and with savestates on (the
// savestate driver switched it on before the settings). Each start runs in a
// child of its own, because the OS layer's event threads start once per
// process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "corevisor/src/renderer/Renderer.h"
#include "engine/savestate/Savestate.h"
#include "execution/quiescence/Quiescence.h"
#include "librelux/src/runtime/Runtime.h"
#include "tests/fixtures/FakeRendererContext.h"
#include "tests/fixtures/TempFolder.h"

namespace {

std::atomic<int> g_ticks{0};
int g_window = 0;

std::unique_ptr<corevisor::renderer::RendererContext> make_renderer(uint8_t*, SDL_Window*, bool) {
    return std::make_unique<phc::test::FakeRendererContext>();
}

// Applies graphics settings, starts the runtime, quits after a few video
// ticks; ends the child with 0 when the barrier ended up as expected.
[[noreturn]] void start_after_graphics_settings(bool savestates) {
    phc::test::TempFolder folder;
    relux::register_config_path(folder.path());
    if (savestates) {
        phc::savestate::driver::Config config;
        config.folder = folder / "savestates";
        if (!phc::savestate::driver::init(config)) {
            std::fprintf(stderr, "the savestate driver did not start\n");
            std::_Exit(2);
        }
    }
    corevisor::renderer::GraphicsConfig config = corevisor::renderer::get_graphics_config();
    config.res_option = corevisor::renderer::Resolution::R720p;
    corevisor::renderer::set_graphics_config(config);

    corevisor::gfx_callbacks_t gfx;
    gfx.create_window = [](void*) { return reinterpret_cast<SDL_Window*>(&g_window); };
    corevisor::events::callbacks_t events;
    events.vi_callback = [] {
        if (g_ticks.fetch_add(1) == 3) {
            corevisor::quit();
        }
    };
    relux::start(relux::Version(0, 0, 1, "-test"), nullptr, relux::rsp::callbacks_t{},
                 corevisor::renderer::callbacks_t{&make_renderer, nullptr}, corevisor::audio_callbacks_t{},
                 corevisor::input::callbacks_t{}, gfx, events, corevisor::error_handling::callbacks_t{},
                 corevisor::threads::callbacks_t{});
    const bool as_expected =
        phc::quiescence::enabled() == savestates && relux::guest_threads_stopping() &&
        corevisor::renderer::get_graphics_config().res_option == corevisor::renderer::Resolution::R720p;
    std::fprintf(stderr, "barrier %s\n", phc::quiescence::enabled() ? "on" : "off");
    std::_Exit(as_expected ? 0 : 3);
}

TEST(RuntimeStartBarrierDeathTest, AStartAfterGraphicsSettingsWithSavestatesOffLeavesTheBarrierOff) {
    EXPECT_EXIT(start_after_graphics_settings(false), testing::ExitedWithCode(0), "barrier off");
}

TEST(RuntimeStartBarrierDeathTest, AStartAfterGraphicsSettingsWithSavestatesOnKeepsTheBarrierOn) {
    EXPECT_EXIT(start_after_graphics_settings(true), testing::ExitedWithCode(0), "barrier on");
}

}  // namespace
