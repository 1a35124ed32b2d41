// The renderer interface's configuration record, its mutex and API names.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "corevisor/src/renderer/Renderer.h"

namespace {

using namespace corevisor::renderer;

// A plain int is enough: the counting trigger is installed only in a test that sets the
// configuration from its own thread, and it is removed before that test ends.
int triggers = 0;
void count_trigger() { ++triggers; }

// Puts the number into the name, so a result such as "host 7" proves that the host's namer was
// called and got the value unchanged.
std::string host_name(GraphicsApi api) { return "host " + std::to_string(static_cast<uint32_t>(api)); }

// Without a host namer the built-in names apply, with a fixed text for unknown values. Once a
// namer is set it answers instead, even for a value the built-in list lacks.
TEST(RendererInterface, ApiNamesWithoutAHostNamer) {
    set_callbacks({});
    EXPECT_EQ(get_graphics_api_name(GraphicsApi::Auto), "Auto");
    EXPECT_EQ(get_graphics_api_name(GraphicsApi::D3D12), "D3D12");
    EXPECT_EQ(get_graphics_api_name(GraphicsApi::Vulkan), "Vulkan");
    EXPECT_EQ(get_graphics_api_name(GraphicsApi::Metal), "Metal");
    EXPECT_EQ(get_graphics_api_name(static_cast<GraphicsApi>(7)), "[Unknown graphics API]");
    set_callbacks({nullptr, &host_name});
    EXPECT_EQ(get_graphics_api_name(static_cast<GraphicsApi>(7)), "host 7");
    // The callbacks are shared by the whole program, so the namer is taken out again for later
    // tests.
    set_callbacks({});
}

TEST(RendererInterface, TheBaseReportsTheSetUpResultAndApiItWasMadeWith) {
    NullRendererContext failed(SetupResult::GraphicsDeviceNotFound, GraphicsApi::Vulkan);
    // Reads go through the base class, since callers hold a RendererContext and not the derived
    // type.
    RendererContext& context = failed;
    EXPECT_FALSE(context.valid());
    EXPECT_EQ(context.get_setup_result(), SetupResult::GraphicsDeviceNotFound);
    EXPECT_EQ(context.get_chosen_api(), GraphicsApi::Vulkan);
    EXPECT_TRUE(NullRendererContext().valid());
}

TEST(GraphicsConfiguration, SetStoresACopyAndAsksForAnUpdateEachTime) {
    set_config_update_trigger(&count_trigger);
    triggers = 0;
    GraphicsConfig config;
    config.developer_mode = true;
    config.res_option = Resolution::R1440p;
    config.rr_manual_value = 75;
    config.vsync_option = VSync::Off;
    set_graphics_config(config);
    // Storing an equal record still fires the trigger: there is no check for a change, hence 2
    // calls.
    set_graphics_config(config);
    EXPECT_EQ(triggers, 2);
    config.ds_option = 4;  // the stored copy is not the caller's object
    const GraphicsConfig stored = get_graphics_config();
    EXPECT_TRUE(stored.developer_mode);
    EXPECT_EQ(stored.res_option, Resolution::R1440p);
    EXPECT_EQ(stored.ds_option, 0);
    set_config_update_trigger(nullptr);
}

// One thread alternates between two records while this one reads. A read that mixed fields of both
// would equal neither a nor b.
TEST(GraphicsConfiguration, AReaderNeverSeesAHalfWrittenRecord) {
    set_config_update_trigger(nullptr);
    GraphicsConfig a;
    GraphicsConfig b;
    b.developer_mode = true;
    b.res_option = Resolution::R2160p;
    b.wm_option = WindowMode::Fullscreen;
    b.hr_option = HUDRatioMode::Expand;
    b.api_option = GraphicsApi::Vulkan;
    b.ar_option = AspectRatio::Expand;
    b.msaa_option = Antialiasing::MSAA4X;
    b.rr_option = RefreshRate::Manual;
    b.hpfb_option = HighPrecisionFramebuffer::Off;
    b.rr_manual_value = 240;
    b.ds_option = 4;
    b.vsync_option = VSync::Off;
    // An earlier case of the program may have left another configuration.
    set_graphics_config(a);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Even turns store b and odd ones a, so the last turn, 19999, leaves the default record
        // behind for later tests.
        for (int i = 0; i < 20000; ++i)
            set_graphics_config(i % 2 ? a : b);
        stop.store(true);
    });
    size_t reads = 0;
    // The stop flag is set by the writer when it is done. The minimum of 100 reads keeps the loop
    // going even if the writer finishes first.
    while (!stop.load() || reads < 100) {
        const GraphicsConfig seen = get_graphics_config();
        ASSERT_TRUE(seen == a || seen == b);
        ++reads;
    }
    writer.join();
}

}  // namespace
