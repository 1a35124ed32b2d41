// The master volume and Reduced Motion: the gain a volume gives (out of range,
// not a number, not a number at all), a stored volume in force once the
// pages are loaded, edits that act at once, the pulse colour held steady, and
// the trace lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "engine/ux/Ux.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiFiles.h"
#include "tests/reluxui/screens/SettingsTabsTestSupport.h"

namespace {

using relux::config::ConfigOptionValue;
namespace config = reluxui::config;

// The trace is read once, at its first line: on for the whole program.
[[maybe_unused]] const bool trace_on = setenv("PHC_UX_TRACE", "1", 1) == 0;

// A number is read as percent, held to 0 to 100 and divided by 100, so 50 gives 0.5 and 150 gives
// 1.0. Values that are not finite give full gain before any clamping: minus infinity yields 1.0,
// where a clamp alone would yield 0.
TEST(MasterVolume, TheGainOfAVolume) {
    struct Case {
        const char* what;
        ConfigOptionValue value;
        // Empty means the option holds another kind of value, such as text or a choice index, and
        // so names no gain at all. That differs from 1.0, the answer for a number that is not
        // finite.
        std::optional<float> gain;
    };
    const Case cases[] = {
        {"half", 50.0, 0.5f},
        {"above the range", 150.0, 1.0f},
        {"below the range", -10.0, 0.0f},
        {"silent", 0.0, 0.0f},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 1.0f},
        {"infinite", -std::numeric_limits<double>::infinity(), 1.0f},
        {"a text", std::string("50"), std::nullopt},
        {"a choice", 50u, std::nullopt},
        {"none", std::monostate{}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The comparison is exact, which suits 0, 0.5 and 1 because a float holds them without
        // rounding.
        EXPECT_EQ(phc::ux::gain_for_volume(c.value), c.gain);
    }
}

class UxSettings : public ::testing::Test {
protected:
    // The gain lives outside the fixture and survives a test, so each test starts from full
    // volume.
    void SetUp() override { phc::ux::set_master_gain(1.0f); }
    void TearDown() override {
        phc::ux::set_master_gain(1.0f);
        // The last test ends with Reduced Motion on, and the setting would otherwise carry over to
        // later tests.
        reluxui::set_reduced_motion(false);
    }
    screens_test::SettingsTabsEnvironment env;
};

TEST_F(UxSettings, AStoredVolumeIsInForceOnceThePagesAreLoaded) {
    phc::ux::bind_master_volume(*config::create_sound_tab("Audio"));
    env.write("sound", R"({"main_volume": 30})");
    // Writing the file changes nothing by itself; the stored 30 becomes 30 / 100 = 0.3 only in
    // finalize().
    EXPECT_FLOAT_EQ(phc::ux::master_gain(), 1.0f);
    config::finalize();
    EXPECT_FLOAT_EQ(phc::ux::master_gain(), 0.3f);
}

TEST_F(UxSettings, WithoutAFileTheVolumeIsFullAndEditsActAtOnceWithTheirTraceLine) {
    phc::ux::bind_master_volume(*config::create_sound_tab("Audio"));
    config::finalize();
    EXPECT_FLOAT_EQ(phc::ux::master_gain(), 1.0f);

    // Capture starts after finalize(), so the expected text holds the lines of the two edits
    // alone.
    testing::internal::CaptureStderr();
    screens_test::edit("sound", "main_volume", 0.0);
    EXPECT_FLOAT_EQ(phc::ux::master_gain(), 0.0f);
    screens_test::edit("sound", "main_volume", 55.0);
    EXPECT_FLOAT_EQ(phc::ux::master_gain(), 0.55f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "UX AUDIO GAIN percent=0 gain=0.00\nUX AUDIO GAIN percent=55 gain=0.55\n");
}

TEST_F(UxSettings, ReducedMotionHoldsThePulseSteadyAndOffBringsItBack) {
    relux::config::Config& page = phc::ux::create_accessibility_tab();
    EXPECT_EQ(config::registered_tab_ids(), std::vector<std::string>{"accessibility"});
    EXPECT_EQ(page.get_option_value("reduced_motion"), ConfigOptionValue(0u));
    // The file stores the choice by its text, while the option holds an index: 0 is Off and 1 is
    // On.
    env.write("accessibility", R"({"reduced_motion": "on"})");
    config::finalize();
    EXPECT_TRUE(reluxui::get_reduced_motion());

    // The pulse runs between these two.
    reluxui::theme::set_theme_color(reluxui::theme::color::Secondary, {20, 40, 60, 255});
    reluxui::theme::set_theme_color(reluxui::theme::color::SecondaryL, {200, 220, 240, 255});
    const reluxui::Color secondary = reluxui::theme::get_theme_color(reluxui::theme::color::Secondary);
    const auto same = [](const reluxui::Color& a, const reluxui::Color& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    };
    // The times are quarter steps of 1500 ms. As the two colours differ in red, green and blue, a
    // pulse still moving would leave Secondary at one of them.
    for (int64_t ms : {0, 375, 750, 1125})
        EXPECT_TRUE(same(reluxui::pulse_color_at(ms, 1500), secondary)) << ms;

    testing::internal::CaptureStderr();
    screens_test::edit("accessibility", "reduced_motion", 0u);
    EXPECT_FALSE(reluxui::get_reduced_motion());
    EXPECT_FALSE(same(reluxui::pulse_color_at(0, 1500), reluxui::pulse_color_at(750, 1500)));
    // A value of another kind changes nothing and writes no line.
    screens_test::edit("accessibility", "reduced_motion", std::string("On"));
    // Had the text "On" been accepted, Reduced Motion would be on again here.
    EXPECT_FALSE(reluxui::get_reduced_motion());
    screens_test::edit("accessibility", "reduced_motion", 1u);
    EXPECT_TRUE(reluxui::get_reduced_motion());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "UX REDUCED_MOTION Off\nUX REDUCED_MOTION On\n");
}

}  // namespace
