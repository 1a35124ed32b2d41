// The standard tabs without a UI: the General page and its getters (the
// defaults, the errors, an edit seen at the input code's next read), the
// Graphics page and its renderer record (defaults on and off a Steam Deck,
// Downsampling's rule and details, the file readers, the renderer's reports,
// the anti-aliasing clamp, the full-screen toggle) and the Audio page.

#include "corevisor/src/renderer/Renderer.h"
#include "reluxui/src/core/UiFiles.h"
#include "tests/fixtures/ErrorOf.h"
#include "tests/reluxui/screens/SettingsTabsTestSupport.h"

#include <cstdlib>
#include <functional>
#include <stdexcept>

using namespace reluxui;
using phc::test::error_of;
using relux::config::Config;
using relux::config::ConfigOptionValue;
using screens_test::edit;
using screens_test::value_of;
namespace r = corevisor::renderer;
namespace g = config::graphics::options;

namespace {

// Fixture for the tests that need a fresh set of pages. GoogleTest builds one object per test, so
// the environment member starts each test with an empty folder and no tabs. The static helpers
// read the graphics page under its lock and hand back plain values that the test can compare after
// the lock is gone.
class SettingsTabs : public ::testing::Test {
protected:
    // Clears the record held on the renderer's side, which outlives a test because it is
    // process-wide. TearDown runs before the members are destroyed, so the pages and the scratch
    // folder still exist at this point.
    void TearDown() override { r::set_graphics_config({}); }
    // Turns an option id into its position on the page, the key that disabled_indices and the enum
    // queries use. The lookup goes through at, so a misspelt id throws instead of quietly yielding
    // an index. The caller holds the page lock where one is needed.
    static size_t index_of(const Config& page, std::string_view option_id) {
        return page.get_config_schema().option_index_by_id.at(std::string(option_id));
    }
    // The graphics page's state of one option, read under its lock.
    struct OptionState {
        bool disabled;
        // Both texts are owned strings, so a later report or edit that changes the page cannot
        // alter a state already taken.
        std::string details;
        std::string description;
    };
    // Takes the lock once and gathers all three values under it, so they belong to the same
    // moment. The disabled flag concerns the option as a whole; value_disabled answers for a
    // single choice within it.
    static OptionState graphics_option(std::string_view option_id) {
        std::lock_guard lock(config::get_config_mutex("graphics"));
        const Config& page = config::get_graphics_config();
        const size_t index = index_of(page, option_id);
        return {page.disabled_indices.contains(index), page.get_enum_option_details(index),
                page.get_option(index).description};
    }
    // Tells whether one choice of an enum option is greyed out. This is independent of the
    // option's own flag: in the anti-aliasing test without sample positions, choices 1 and 2 stay
    // enabled while the whole option is disabled.
    static bool value_disabled(std::string_view option_id, uint32_t value) {
        std::lock_guard lock(config::get_config_mutex("graphics"));
        const Config& page = config::get_graphics_config();
        return page.get_enum_option_disabled(index_of(page, option_id), value);
    }

    screens_test::SettingsTabsEnvironment environment;
};

// Nothing is registered here on purpose, since the environment has just reset the registry. Every
// row must yield its exact text from error_of, and a call that returns normally is recorded as
// "(no error)".
TEST_F(SettingsTabs, EveryFunctionOfATabFailsBeforeTheTabExists) {
    const std::string general = "General config has not been created yet. Call create_general_tab() first.";
    const std::string graphics = "Graphics config has not been created yet. Call create_graphics_tab() first.";
    const std::string sound = "sound config has not been created yet. Call create_sound_tab() first.";
    const struct {
        const char* call;
        // A std::function lets lambdas of different types share one table. Each lambda drops the
        // result of its call, as only the error matters.
        std::function<void()> run;
        std::string error;
    } cases[] = {
        {"get_general_config", [] { config::get_general_config(); }, general},
        {"bool value", [] { config::get_general_config_bool_value("debug_mode"); }, general},
        {"number value", [] { config::get_general_config_number_value<double>("joystick_deadzone"); }, general},
        {"enum value",
         [] { config::get_general_config_enum_value<config::BackgroundInputMode>("background_input_mode"); }, general},
        {"has rumble", [] { config::general::has_rumble_strength_option(); }, general},
        {"has gyro", [] { config::general::has_gyro_sensitivity_option(); }, general},
        {"has mouse", [] { config::general::has_mouse_sensitivity_option(); }, general},
        {"rumble", [] { config::general::get_rumble_strength(); }, general},
        {"deadzone", [] { config::general::get_joystick_deadzone(); }, general},
        {"background", [] { config::general::get_background_input_mode_enabled(); }, general},
        {"debug", [] { config::general::get_debug_mode_enabled(); }, general},
        {"get_graphics_config", [] { config::get_graphics_config(); }, graphics},
        {"record", [] { config::make_graphics_config(); }, graphics},
        {"apply", [] { config::apply_graphics_config(); }, graphics},
        {"msaa report", [] { config::graphics::update_msaa_supported(true); }, graphics},
        {"vsync report", [] { config::graphics::update_vsync_off_supported(true); }, graphics},
        {"rate report", [] { config::graphics::update_refresh_rate(60); }, graphics},
        {"toggle", [] { config::graphics::toggle_fullscreen(); }, graphics},
        {"get_sound_config", [] { config::get_sound_config(); }, sound},
        {"sound number", [] { config::get_sound_config_number_value<double>("main_volume"); }, sound},
        {"main volume", [] { config::sound::get_main_volume(); }, sound},
        // These need no tab; the hooks the renderer takes do nothing without one.
        {"framerate text", [] { config::make_framerate_description(50); }, "(no error)"},
        {"resolution list", [] { resolution::options(); }, "(no error)"},
        {"renderer reports",
         [] {
             // The same three reports called directly fail in the rows above. Going through
             // report_hooks they must be harmless, so the renderer may report before a Graphics
             // tab has been created.
             const renderer::SettingsPageHooks hooks = config::graphics::report_hooks();
             hooks.update_msaa_supported(true);
             hooks.update_vsync_off_supported(false);
             hooks.update_refresh_rate(144);
         },
         "(no error)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(c.run), c.error) << c.call;
    // None of the calls above, including the ones that succeed, may create a tab as a side effect.
    EXPECT_FALSE(config::has_general_tab());
    EXPECT_FALSE(config::has_graphics_tab());
}

TEST_F(SettingsTabs, TheGeneralPageOfThisProgramAndItsDefaultsWithoutAFile) {
    // The folder is empty, so finalize finds no stored values and what follows are the defaults
    // set at registration.
    environment.register_program_tabs();
    config::finalize();
    const Config& page = config::get_general_config();
    const struct {
        const char* id;
        const char* name;
        bool hidden;
    } rows[] = {{"debug_mode", "Debug Mode", true},
                {"rumble_strength", "Rumble Strength", false},
                {"joystick_deadzone", "Joystick Deadzone", false},
                {"background_input_mode", "Background Input Mode", false}};
    // An ASSERT, because the loop below indexes the page by row number and would run past the end
    // of a shorter page.
    ASSERT_EQ(page.get_config_schema().options.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(page.get_option(i).id, rows[i].id);
        EXPECT_EQ(page.get_option(i).name, rows[i].name);
        EXPECT_EQ(page.get_option(i).hidden, rows[i].hidden);
    }
    EXPECT_EQ(page.get_option("joystick_deadzone").description,
              "Stick movement smaller than this is ignored. Raise it if the rider drifts with the stick released.");
    // std::get throws if the option is not a number option, so this line also checks its kind.
    const auto& deadzone = std::get<relux::config::ConfigOptionNumber>(page.get_option("joystick_deadzone").details);
    EXPECT_EQ(deadzone.max, 95);
    EXPECT_TRUE(deadzone.percent);

    EXPECT_EQ(config::general::get_rumble_strength(), 25);
    EXPECT_EQ(config::general::get_joystick_deadzone(), 5);
    EXPECT_TRUE(config::general::get_background_input_mode_enabled());
    EXPECT_FALSE(config::general::get_debug_mode_enabled());
    EXPECT_TRUE(config::general::has_rumble_strength_option());
    // register_program_tabs sets only has_rumble_strength, and an input option that was not asked
    // for is left off the page rather than hidden on it.
    EXPECT_FALSE(config::general::has_mouse_sensitivity_option());
    // Not offered here: reading it anyway is the page's wrong-kind error.
    EXPECT_FALSE(config::general::has_gyro_sensitivity_option());
    // The expected text is the one libstdc++ gives std::bad_variant_access. An option that is
    // absent and, in the next check, one that exists but holds a number instead of a bool both end
    // in this same error.
    EXPECT_EQ(error_of([] { config::general::get_gyro_sensitivity(); }), "std::get: wrong index for variant");
    EXPECT_EQ(error_of([] { config::get_general_config_bool_value("joystick_deadzone"); }),
              "std::get: wrong index for variant");
}

TEST_F(SettingsTabs, ADeadzoneEditIsSeenAtTheInputCodesNextRead) {
    environment.register_program_tabs();
    config::finalize();
    reluxinput::HostInputSources sources;
    // The input code is given the getter itself, not the number it returns now. That is why the
    // edit further down takes effect without registering the sources again.
    sources.joystick_deadzone_percent = config::general::get_joystick_deadzone;
    reluxinput::set_host_input_sources(sources);
    float x = 0, y = 0;
    // A deflection of 0.10 is 10% of the range, above the default deadzone of 5%, so some movement
    // must come through.
    reluxinput::apply_joystick_deadzone(0.10f, 0.0f, &x, &y);
    EXPECT_GT(x, 0.0f);  // past the default 5%
    // The General page commits an edit immediately, unlike the Graphics page, whose edits wait for
    // Apply. With the deadzone at 12%, the same 0.10 deflection now falls inside it and x becomes
    // exactly 0.
    edit("general", "joystick_deadzone", 12.0);
    reluxinput::apply_joystick_deadzone(0.10f, 0.0f, &x, &y);
    EXPECT_EQ(x, 0.0f);
    // Committed at once; the file follows only when the tab is left.
    EXPECT_EQ(environment.file("general").find(R"("joystick_deadzone":12)"), std::string::npos);
}

// The UI pass asks the screens' hooks every frame: both settings are off
// until the General page exists, then follow its committed values.
TEST_F(SettingsTabs, TheUiHooksFollowTheGeneralPage) {
    reluxui::FrontendHooks hooks;
    reluxui::add_screen_hooks(hooks);
    // ASSERT rather than EXPECT: calling a null hook in the lines below would end the whole test
    // program.
    ASSERT_NE(hooks.get_debug_mode_enabled, nullptr);
    ASSERT_NE(hooks.get_background_input_mode_enabled, nullptr);
    // The page's own getters throw at this stage, as the first test shows. The hooks must answer
    // false instead, because the UI pass calls them whether or not the tab exists.
    EXPECT_FALSE(hooks.get_debug_mode_enabled());
    EXPECT_FALSE(hooks.get_background_input_mode_enabled());
    // Written before finalize, which is when the file is taken up. Both values are the opposite of
    // the defaults (debug off, background input on), so the next two checks can pass only if the
    // file was read.
    environment.write("general", R"({"debug_mode": true, "background_input_mode": "off"})");
    environment.register_program_tabs();
    config::finalize();
    EXPECT_TRUE(hooks.get_debug_mode_enabled());
    EXPECT_FALSE(hooks.get_background_input_mode_enabled());
    // Background input is an enum whose choice 1 means on, hence the unsigned value, while debug
    // mode is a plain bool. The two edits reverse the loaded values, so each hook is seen both on
    // and off.
    edit("general", "background_input_mode", 1u);
    edit("general", "debug_mode", false);
    EXPECT_TRUE(hooks.get_background_input_mode_enabled());
    EXPECT_FALSE(hooks.get_debug_mode_enabled());
}

// The record the renderer receives with no graphics file, in a process whose
// Steam Deck answer comes from the variable alone.
void expect_default_record(bool steam_deck) {
    // The function brings its own environment because it is called from a plain TEST, inside the
    // child process, without the fixture.
    screens_test::SettingsTabsEnvironment environment;
    environment.register_program_tabs();
    config::finalize();
    // No apply call is made here: finalize alone must have delivered the record to the renderer.
    const r::GraphicsConfig record = r::get_graphics_config();
    EXPECT_FALSE(record.developer_mode);
    EXPECT_EQ(record.res_option, r::Resolution::Auto);
    // The window mode is the one default checked here that depends on the machine.
    EXPECT_EQ(record.wm_option, steam_deck ? r::WindowMode::Fullscreen : r::WindowMode::Windowed);
    EXPECT_EQ(record.hr_option, r::HUDRatioMode::Clamp16x9);
    EXPECT_EQ(record.api_option, r::GraphicsApi::Auto);
    EXPECT_EQ(record.ar_option, r::AspectRatio::Original);
    EXPECT_EQ(record.msaa_option, r::Antialiasing::MSAA2X);
    EXPECT_EQ(record.rr_option, r::RefreshRate::Original);
    EXPECT_EQ(record.rr_manual_value, 60);
    EXPECT_EQ(record.hpfb_option, r::HighPrecisionFramebuffer::Off);
    EXPECT_EQ(record.ds_option, 0);
    EXPECT_EQ(record.vsync_option, r::VSync::On);
    // Comparing with a record newly built from the page also covers fields that have no check of
    // their own above.
    EXPECT_TRUE(record == config::make_graphics_config());
}

TEST(SettingsTabsDeathTest, TheDefaultRecordOnAndOffASteamDeck) {
    // In this style the child runs the test program anew instead of continuing from a fork, so it
    // does not inherit an answer the parent has already cached.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The answer is cached per process, so each case runs in a child of its own.
    const bool board_says_deck = steam_deck_answer("/sys/devices/virtual/dmi/id/board_vendor", nullptr);
    for (const bool deck : {false, true}) {
        // Removing the variable cannot make such a machine answer no, so the case without a Steam
        // Deck has nothing to test there.
        if (!deck && board_says_deck)
            continue;  // this machine is one
        SCOPED_TRACE(deck ? "SteamDeck=1" : "no SteamDeck");
        // The variable is set before anything asks for the answer, since the first answer sticks.
        // Failed EXPECTs inside the child do not count in the parent, so HasFailure is turned into
        // exit code 1, which ExitedWithCode(0) then rejects. _Exit leaves at once, without running
        // exit handlers or static destructors.
        EXPECT_EXIT(
            {
                if (deck)
                    setenv("SteamDeck", "1", 1);
                else
                    unsetenv("SteamDeck");
                expect_default_record(deck);
                std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(SettingsTabs, TheGraphicsPageListsItsOptionsInPageOrder) {
    environment.register_program_tabs();
    const Config& page = config::get_graphics_config();
    const struct {
        const char* id;
        const char* name;
        // A hidden option still takes its place in the schema, so it counts in the indices:
        // developer_mode is 0 and res_option is 1.
        bool hidden;
    } rows[] = {{"developer_mode", "Dev Mode", true},
                {"res_option", "Internal Resolution", false},
                {"ds_option", "Downsampling Quality", false},
                {"ar_option", "Aspect Ratio", false},
                {"wm_option", "Window Mode", false},
                {"vsync", "VSync", false},
                {"rr_option", "Framerate", true},
                {"rr_manual_value", "", true},
                {"msaa_option", "MS Anti-Aliasing", false},
                {"hr_option", "HUD Placement", false},
                {"api_option", "Graphics API", true},
                {"hpfb_option", "High Precision Framebuffer", true}};
    ASSERT_EQ(page.get_config_schema().options.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(page.get_option(i).id, rows[i].id);
        EXPECT_EQ(page.get_option(i).name, rows[i].name);
        EXPECT_EQ(page.get_option(i).hidden, rows[i].hidden);
    }
    EXPECT_TRUE(page.get_edits_need_apply());
    // No renderer report has arrived yet, so the description is the one for 60 Hz.
    EXPECT_EQ(graphics_option(g::rr_option).description, config::make_framerate_description(60));
    EXPECT_EQ(config::make_framerate_description(60),
              "Sets the game's output framerate. This option does not affect gameplay.<br /><br />Note: If you have "
              "issues with <relux-color primary>Display</relux-color> mode while using an external frame limiter, "
              "use <relux-color primary>Manual</relux-color> mode instead and configure it to that same frame "
              "limit.<br /><br /><relux-color primary>Detected display refresh rate: 60hz</relux-color>");
}

TEST_F(SettingsTabs, AResolutionAbove480pGreysOutDownsamplingWithItsDetails) {
    environment.register_program_tabs();
    config::finalize();
    const std::string only = "Downsampling is only available at Original and 480p resolution";
    // The steps build on each other: each edits the page as the previous one left it. The details
    // multiply the base height by the downsampling value, with 240 for resolution 0 and 480 for
    // resolution 1. Thus value 4 gives 960p at resolution 0 and 1920p at resolution 1, and value 2
    // at resolution 1 gives 960p.
    const struct {
        const char* option;
        uint32_t value;
        bool disabled;
        std::string details;
    } steps[] = {
        {"res_option", 0, false, ""},
        {"ds_option", 4, false, "Rendered in 960p and scaled to 240p"},
        {"res_option", 3, true, only},
        {"res_option", 0, false, "Rendered in 960p and scaled to 240p"},
        {"ds_option", 2, false, "Rendered in 480p and scaled to 240p"},
        {"res_option", 1, false, "Rendered in 960p and scaled to 480p"},
        {"ds_option", 4, false, "Rendered in 1920p and scaled to 480p"},
        {"res_option", 2, true, only},
        {"res_option", 6, true, only},
        {"res_option", 1, false, "Rendered in 1920p and scaled to 480p"},
        {"ds_option", 0, false, ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.option) + "=" + std::to_string(step.value));
        // A resolution of 2 or more greys out downsampling but must not clear its value: after
        // steps 2 and 6, going back to resolution 1 shows 1920p again, from the 4 chosen earlier.
        edit("graphics", step.option, step.value);
        // Checked straight after the edit, without Apply, so the rule has to follow the temporary
        // values.
        EXPECT_EQ(graphics_option(g::ds_option).disabled, step.disabled);
        EXPECT_EQ(graphics_option(g::ds_option).details, step.details);
    }
    // The edits wait for Apply: the renderer still has the loaded record.
    EXPECT_EQ(r::get_graphics_config().res_option, r::Resolution::Auto);
}

TEST_F(SettingsTabs, TheDownsamplingAndFramerateReadersOfTheFile) {
    environment.register_program_tabs();
    const struct {
        // Raw JSON, pasted into the file without added quotes, so the escaped quotes in some rows
        // make a real JSON string. Only the integers 2 and 4 are kept; other numbers, the fraction
        // form 4.0 and every other JSON type fall back to 0.
        const char* stored;
        uint32_t downsampling;
    } cases[] = {
        {"2", 2},     {"4", 4},      {"0", 0},      {"1", 0},    {"3", 0},    {"8", 0},   {"4.0", 0}, {"-4", 0},
        {"\"4\"", 0}, {"\"4x\"", 0}, {"\"2x\"", 0}, {"true", 0}, {"null", 0}, {"[4]", 0}, {"{}", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each case needs the full sequence: reset empties the folder and the registry, the tabs
        // are registered again, the file is written, and finalize then loads it.
        environment.reset();
        environment.register_program_tabs();
        environment.write("graphics", std::string(R"({"ds_option": )") + c.stored + R"(, "rr_option": "Manual"})");
        config::finalize();
        EXPECT_EQ(value_of("graphics", g::ds_option), ConfigOptionValue(c.downsampling));
        EXPECT_EQ(r::get_graphics_config().ds_option, static_cast<int32_t>(c.downsampling));
        // A stored Framerate is never taken up.
        EXPECT_EQ(value_of("graphics", g::rr_option), ConfigOptionValue(0u));
    }
    // Written back as a plain number.
    std::lock_guard lock(config::get_config_mutex("graphics"));
    // The page still holds the last case, the stored {}, which was read as 0. The save must
    // therefore replace that object with the number 0.
    EXPECT_TRUE(config::get_graphics_config().save_config());
    EXPECT_NE(environment.file("graphics").find(R"("ds_option":0)"), std::string::npos);
}

// The maximum is supplied through a plain function that takes no argument, so each case passes its
// number to it by way of this variable.
uint32_t g_device_max_msaa = 0;
uint32_t device_max_msaa() { return g_device_max_msaa; }

TEST_F(SettingsTabs, TheAntiAliasingReportDisablesChoicesAndCapsTheRecord) {
    const std::string missing = "Not available (missing sample positions support)";
    const struct {
        bool supported;
        uint32_t device_max;
        // With support present, a choice is disabled when its number exceeds the device maximum.
        // For a maximum of 1, choice 1 (2X) stays and choice 2 (4X) goes.
        bool two_disabled, four_disabled, option_disabled;
        std::string details;
        // The stored choice is 4X, number 2, so the expected record is the smaller of 2 and the
        // device maximum: 0 gives None, 1 gives 2X, and 3 still gives 4X. Without sample positions
        // it is None whatever the maximum.
        r::Antialiasing record;
    } cases[] = {
        {true, 0, true, true, false, "", r::Antialiasing::None},
        {true, 1, false, true, false, "", r::Antialiasing::MSAA2X},
        {true, 2, false, false, false, "", r::Antialiasing::MSAA4X},
        {true, 3, false, false, false, "", r::Antialiasing::MSAA4X},
        {false, 2, false, false, true, missing, r::Antialiasing::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.supported ? "supported" : "no sample positions") + ", device maximum " +
                     std::to_string(c.device_max));
        environment.reset();
        environment.register_program_tabs();
        environment.write("graphics", R"({"msaa_option": "MSAA4X"})");
        config::finalize();
        // Before the renderer reported, the stored choice goes out as it is.
        EXPECT_EQ(r::get_graphics_config().msaa_option, r::Antialiasing::MSAA4X);
        g_device_max_msaa = c.device_max;
        config::graphics::set_max_msaa_source(device_max_msaa);
        config::graphics::update_msaa_supported(c.supported);
        // Choice 0, no anti-aliasing, stays available in every case, even when the device offers
        // nothing more.
        EXPECT_FALSE(value_disabled(g::msaa_option, 0));
        EXPECT_EQ(value_disabled(g::msaa_option, 1), c.two_disabled);
        EXPECT_EQ(value_disabled(g::msaa_option, 2), c.four_disabled);
        EXPECT_EQ(graphics_option(g::msaa_option).disabled, c.option_disabled);
        EXPECT_EQ(graphics_option(g::msaa_option).details, c.details);
        // The renderer never gets more than the device can do; the page and
        // its file keep the stored choice.
        EXPECT_EQ(r::get_graphics_config().msaa_option, c.record);
        EXPECT_EQ(value_of("graphics", g::msaa_option), ConfigOptionValue(2u));
        {
            std::lock_guard lock(config::get_config_mutex("graphics"));
            EXPECT_TRUE(config::get_graphics_config().save_config());
        }
        EXPECT_NE(environment.file("graphics").find(R"("msaa_option":"MSAA4X")"), std::string::npos);
        // Read again after the save, because saving the uncapped choice to the file must not send
        // it on to the renderer as well.
        EXPECT_EQ(r::get_graphics_config().msaa_option, c.record);
    }
}

TEST_F(SettingsTabs, TheVsyncAndRefreshRateReports) {
    environment.register_program_tabs();
    config::finalize();
    // Choice 1 of this option is Off and choice 0 is On. A report that Off is unsupported blocks
    // only choice 1, and a later opposite report must undo both the block and its explanation.
    config::graphics::update_vsync_off_supported(false);
    EXPECT_TRUE(value_disabled(g::vsync_option, 1));
    EXPECT_FALSE(value_disabled(g::vsync_option, 0));
    EXPECT_EQ(graphics_option(g::vsync_option).details, "Off is not available on this display.");
    config::graphics::update_vsync_off_supported(true);
    EXPECT_FALSE(value_disabled(g::vsync_option, 1));
    EXPECT_EQ(graphics_option(g::vsync_option).details, "");

    config::graphics::update_refresh_rate(144);
    // Both framerate options carry the same description, so one report has to update the two of
    // them.
    for (std::string_view option : {g::rr_option, g::rr_manual_value}) {
        const std::string description = graphics_option(option).description;
        EXPECT_EQ(description, config::make_framerate_description(144));
        EXPECT_TRUE(description.ends_with("Detected display refresh rate: 144hz</relux-color>")) << description;
    }
    // The renderer's hooks reach the same page.
    config::graphics::report_hooks().update_refresh_rate(75);
    EXPECT_TRUE(graphics_option(g::rr_option).description.ends_with(": 75hz</relux-color>"));
}

TEST_F(SettingsTabs, TheFullScreenKeyFlipsWindowModeAndKeepsOtherEditsPending) {
    environment.register_program_tabs();
    config::finalize();
    const std::string stored = environment.file("graphics");
    // A pending edit of another option, made first so the checks below can tell whether the toggle
    // commits more than its own value.
    edit("graphics", g::res_option, 4u);
    config::graphics::toggle_fullscreen();
    EXPECT_EQ(r::get_graphics_config().wm_option, r::WindowMode::Fullscreen);
    EXPECT_EQ(value_of("graphics", g::wm_option), ConfigOptionValue(1u));
    // The temporary value has to move together with the committed one. If it stayed at 0, a later
    // Apply would put the window mode back.
    EXPECT_EQ(value_of("graphics", g::wm_option, true), ConfigOptionValue(1u));
    // The resolution edit still waits for Apply and the file is untouched.
    EXPECT_EQ(r::get_graphics_config().res_option, r::Resolution::Auto);
    EXPECT_EQ(value_of("graphics", g::res_option, true), ConfigOptionValue(4u));
    {
        // The block ends the lock before the second toggle, which works on the same page.
        std::lock_guard lock(config::get_config_mutex("graphics"));
        // The window mode is already committed, so it is the waiting resolution edit that keeps
        // the page dirty.
        EXPECT_TRUE(config::get_graphics_config().is_dirty());
        // A shown Graphics tab hears of the new value.
        const Config& page = config::get_graphics_config();
        // The list may also hold an entry for the resolution edit, so the loop looks for the
        // window mode anywhere in it.
        bool reported = false;
        for (const auto& update : page.pending_updates)
            reported |= update.option_index == index_of(page, g::wm_option);
        EXPECT_TRUE(reported);
    }
    EXPECT_EQ(environment.file("graphics"), stored);
    config::graphics::toggle_fullscreen();
    EXPECT_EQ(r::get_graphics_config().wm_option, r::WindowMode::Windowed);
}

TEST_F(SettingsTabs, TheAudioPageHoldsTheMasterVolume) {
    environment.register_program_tabs();
    config::finalize();
    EXPECT_EQ(config::sound::get_main_volume(), 100);
    EXPECT_EQ(config::get_sound_config().get_option("main_volume").description,
              "Output volume of the game on this computer. 0% is silent. The game's own audio is not changed.");
    // The new volume is read back without Apply, so this page commits at once, as the General page
    // does.
    edit("sound", "main_volume", 40.0);
    EXPECT_EQ(config::get_sound_config_number_value<double>("main_volume"), 40);
    // An unknown id is not reported as missing: it ends in the same variant error as asking for a
    // value of the wrong kind.
    EXPECT_EQ(error_of([] { config::get_sound_config_number_value<double>("nope"); }),
              "std::get: wrong index for variant");
}

}  // namespace
