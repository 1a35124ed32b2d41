// The graphics settings in the kit's terms, the capability and padding rules
// and the set-up and API mappings.

#include <gtest/gtest.h>

#include "corevisor/src/renderer/RT64Context.h"

namespace {

namespace cr = corevisor::renderer;
using namespace reluxui::renderer;
using UC = RT64::UserConfiguration;

// One row of the resolution table. The resolution is held as a plain number, so a row can name a
// value past the last preset. A Manual mode carries its own multiplier, while WindowIntegerScale
// leaves the scale to the window height, so those rows hold 0.0 as a filler.
struct UserCase {
    const char* name;
    uint32_t resolution;
    int32_t downsampling;
    UC::Resolution mode;
    double multiplier;  // checked for Manual only
    int downsample;
};

// Runs each preset and downsampling pair through set_application_user_config and checks the three
// user settings that result. Downsampling takes effect only for presets 0 and 1, and only with a
// factor the mapping accepts.
TEST(RendererSettings, ResolutionAndDownsamplingFollowThePresets) {
    // Manual multipliers count in units of 240 lines: 480p gives 480 / 240 = 2.0 and 1080p gives
    // 4.5. Downsampling by 2 at 480p renders at 2.0 * 2 = 4.0 and keeps 2 as the divisor. From
    // 720p up the factor is dropped, so 720p with 2 stays at 3.0 and 1. Preset 7 falls back to the
    // same mode as Auto.
    const UserCase cases[] = {
        {"Original", 0, 0, UC::Resolution::Manual, 1.0, 1},
        {"480p", 1, 0, UC::Resolution::Manual, 2.0, 1},
        {"480p downsampled 2", 1, 2, UC::Resolution::Manual, 4.0, 2},
        {"Original downsampled 4", 0, 4, UC::Resolution::Manual, 4.0, 4},
        {"downsampling 3 is off", 1, 3, UC::Resolution::Manual, 2.0, 1},
        {"Auto", 2, 0, UC::Resolution::WindowIntegerScale, 0.0, 1},
        {"Auto ignores downsampling", 2, 2, UC::Resolution::WindowIntegerScale, 0.0, 1},
        {"720p downsampled 2", 3, 2, UC::Resolution::Manual, 3.0, 1},
        {"1080p", 4, 0, UC::Resolution::Manual, 4.5, 1},
        {"1440p", 5, 0, UC::Resolution::Manual, 6.0, 1},
        {"2160p", 6, 4, UC::Resolution::Manual, 9.0, 1},
        {"beyond the presets", 7, 2, UC::Resolution::WindowIntegerScale, 0.0, 1},
    };
    for (const UserCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh application for each row, so a field the mapping fails to write cannot pass on
        // the value left by the row before.
        RT64::Application app({}, {});
        cr::GraphicsConfig config;
        config.res_option = static_cast<cr::Resolution>(c.resolution);
        config.ds_option = c.downsampling;
        set_application_user_config(&app, config);
        EXPECT_EQ(app.userConfig.resolution, c.mode);
        if (c.mode == UC::Resolution::Manual) {
            EXPECT_DOUBLE_EQ(app.userConfig.resolutionMultiplier, c.multiplier);
        }
        EXPECT_EQ(app.userConfig.downsampleMultiplier, c.downsample);
    }
}

// The HUD ratio goes to the extAspect fields and the picture's own ratio to aspectRatio, so the
// two are set to different values here to show up a swap.
TEST(RendererSettings, TheOtherFieldsMapAsTheKitNamesThem) {
    RT64::Application app({}, {});
    cr::GraphicsConfig config;
    config.hr_option = cr::HUDRatioMode::Clamp16x9;
    config.ar_option = cr::AspectRatio::Expand;
    config.msaa_option = cr::Antialiasing::MSAA4X;
    config.rr_option = cr::RefreshRate::Manual;
    config.rr_manual_value = 144;
    config.hpfb_option = cr::HighPrecisionFramebuffer::Off;
    set_application_user_config(&app, config);
    EXPECT_EQ(app.userConfig.extAspectRatio, UC::AspectRatio::Manual);
    // Clamp16x9 has no mode of its own among the user settings: it becomes Manual with the ratio
    // as an explicit target.
    EXPECT_DOUBLE_EQ(app.userConfig.extAspectTarget, 16.0 / 9.0);
    EXPECT_EQ(app.userConfig.aspectRatio, UC::AspectRatio::Expand);
    EXPECT_EQ(app.userConfig.antialiasing, UC::Antialiasing::MSAA4X);
    EXPECT_EQ(app.userConfig.refreshRate, UC::RefreshRate::Manual);
    EXPECT_EQ(app.userConfig.refreshRateTarget, 144);
    EXPECT_EQ(app.userConfig.internalColorFormat, UC::InternalColorFormat::Standard);
    EXPECT_EQ(app.userConfig.displayBuffering, UC::DisplayBuffering::Triple);

    // The same application and config are used again with only the HUD ratio changed, so the
    // mapping must overwrite the Manual mode set above.
    config.hr_option = cr::HUDRatioMode::Expand;
    set_application_user_config(&app, config);
    EXPECT_EQ(app.userConfig.extAspectRatio, UC::AspectRatio::Expand);
    // A HUD ratio outside the enum falls back to Original instead of ending the process.
    config.hr_option = static_cast<cr::HUDRatioMode>(9);
    set_application_user_config(&app, config);
    EXPECT_EQ(app.userConfig.extAspectRatio, UC::AspectRatio::Original);

    EXPECT_EQ(to_rt64(cr::HighPrecisionFramebuffer::Auto), UC::InternalColorFormat::Automatic);
    EXPECT_EQ(to_rt64(cr::HighPrecisionFramebuffer::On), UC::InternalColorFormat::High);
    // Unlike the HUD ratio, an unknown framebuffer precision is passed through with its number
    // unchanged.
    EXPECT_EQ(static_cast<uint32_t>(to_rt64(static_cast<cr::HighPrecisionFramebuffer>(3))), 3u);
    EXPECT_EQ(to_rt64(cr::PresentationMode::PresentEarly), RT64::PresentationMode::PresentEarly);
}

// The window scale is the height divided by 240, rounded up and never below 1: 720 gives 3, 721
// already gives 4, and 100 gives 1. Manual returns its multiplier and Original returns 1, both
// whatever the height.
TEST(RendererSettings, ResolutionScaleOfTheWindow) {
    UC user;
    user.resolution = UC::Resolution::WindowIntegerScale;
    EXPECT_EQ(resolution_scale(user, 720), 3.0f);
    EXPECT_EQ(resolution_scale(user, 721), 4.0f);
    EXPECT_EQ(resolution_scale(user, 100), 1.0f);
    EXPECT_EQ(resolution_scale(user, 0), 1.0f) << "height not known yet";
    user.resolution = UC::Resolution::Manual;
    user.resolutionMultiplier = 4.5;
    EXPECT_EQ(resolution_scale(user, 720), 4.5f);
    user.resolution = UC::Resolution::Original;
    EXPECT_EQ(resolution_scale(user, 720), 1.0f);
}

// A level counts only if the lower ones are there too: 2 samples give level 1, adding 4 gives 2,
// adding 8 gives 3. So 1 and 4 without 2 stay at 0, and 2 and 8 without 4 stop at 1.
TEST(RendererSettings, AntiAliasingLevelsFromSampleCounts) {
    const struct {
        uint32_t flags;
        uint32_t level;
    } cases[] = {
        {plume::COUNT_1, 0},
        {plume::COUNT_1 | plume::COUNT_4, 0},
        {plume::COUNT_1 | plume::COUNT_2, 1},
        {plume::COUNT_2 | plume::COUNT_8, 1},
        {plume::COUNT_2 | plume::COUNT_4, 2},
        {plume::COUNT_2 | plume::COUNT_4 | plume::COUNT_8, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compute_max_supported_aa(c.flags), c.level) << c.flags;
}

// Rows round up to the next multiple of 256 and the padding is the difference: 1284 becomes 1536
// with 252 added. Exact multiples, 0 among them, get no padding.
TEST(RendererSettings, RowPaddingToMultiplesOf256) {
    const struct {
        uint32_t row, padded, padding;
    } cases[] = {{1280, 1280, 0}, {1284, 1536, 252}, {256, 256, 0}, {260, 512, 252}, {4, 256, 252}, {0, 0, 0}};
    for (const auto& c : cases) {
        // Both outputs start at 7, which no row expects, so an output left unwritten fails the
        // check.
        uint32_t padded = 7, padding = 7;
        CalculateTextureRowWidthPadding(c.row, padded, padding);
        EXPECT_EQ(padded, c.padded) << c.row;
        EXPECT_EQ(padding, c.padding) << c.row;
    }
}

TEST(RendererSettings, SetUpResultsAndApisMapAndUnknownOnesEndTheProcess) {
    // The set-up results 0 to 4 keep their numbers across the two enums, so reordering either one
    // breaks this loop.
    for (uint32_t v = 0; v <= 4; ++v) {
        EXPECT_EQ(static_cast<uint32_t>(map_setup_result(static_cast<RT64::Application::SetupResult>(v))), v);
    }
    EXPECT_EQ(map_graphics_api(UC::GraphicsAPI::D3D12), cr::GraphicsApi::D3D12);
    EXPECT_EQ(map_graphics_api(UC::GraphicsAPI::Vulkan), cr::GraphicsApi::Vulkan);
    EXPECT_EQ(map_graphics_api(UC::GraphicsAPI::Metal), cr::GraphicsApi::Metal);
    EXPECT_EQ(map_graphics_api(UC::GraphicsAPI::Automatic), cr::GraphicsApi::Auto);
    // EXPECT_EXIT runs the call in a child process, so the exit with code 1 does not end the test
    // program. The pattern escapes the question mark to match it literally in the message on
    // stderr.
    EXPECT_EXIT(map_setup_result(static_cast<RT64::Application::SetupResult>(5)), ::testing::ExitedWithCode(1),
                "Unhandled `RT64::Application::SetupResult` \\?");
    EXPECT_EXIT(map_graphics_api(static_cast<UC::GraphicsAPI>(4)), ::testing::ExitedWithCode(1),
                "Unhandled `RT64::UserConfiguration::GraphicsAPI` \\?");
}

}  // namespace
