// The standard pages under threads: UI-pass edits of the General and Graphics
// pages racing the input code's getters, the renderer's reports and the
// full-screen key. Each access takes the page's lock, so the ThreadSanitizer
// build sees no race, and every thread ends with values the page can hold.

#include "tests/reluxui/screens/SettingsTabsTestSupport.h"

#include <atomic>
#include <thread>
#include <variant>
#include <vector>

namespace {

namespace config = reluxui::config;
namespace r = corevisor::renderer;

uint32_t two_levels() { return 1; }

TEST(SettingsTabsThreads, EditsGettersReportsAndTheFullScreenKeyShareThePages) {
    screens_test::SettingsTabsEnvironment environment;
    environment.register_program_tabs();
    config::finalize();
    config::graphics::set_max_msaa_source(two_levels);

    constexpr int kRounds = 300;
    std::atomic<bool> bad_read{false};
    std::vector<std::thread> threads;
    // The UI pass: deadzone and resolution edits.
    threads.emplace_back([] {
        for (int i = 0; i < kRounds; ++i) {
            screens_test::edit("general", "joystick_deadzone", double(i % 96));
            screens_test::edit("graphics", "res_option", uint32_t(i % 7));
        }
    });
    // The input code's reads on the main thread.
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            const double deadzone = config::general::get_joystick_deadzone();
            if (deadzone < 0 || deadzone > 95 || config::general::get_rumble_strength() != 25 ||
                !config::general::get_background_input_mode_enabled())
                bad_read.store(true);
        }
    });
    // The renderer's reports on its threads.
    threads.emplace_back([] {
        for (int i = 0; i < kRounds; ++i) {
            config::graphics::update_refresh_rate(60 + uint32_t(i % 85));
            config::graphics::update_vsync_off_supported(i % 2 == 0);
            if (i % 50 == 0)
                config::graphics::update_msaa_supported(true);
        }
    });
    // F11 on the input thread.
    threads.emplace_back([] {
        for (int i = 0; i < kRounds; ++i)
            config::graphics::toggle_fullscreen();
    });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(bad_read.load());

    // An even number of flips: the window mode is back where it started, and
    // the renderer's record carries it and at most the device's level.
    EXPECT_EQ(screens_test::value_of("graphics", "wm_option"), relux::config::ConfigOptionValue(0u));
    const r::GraphicsConfig record = r::get_graphics_config();
    EXPECT_EQ(record.wm_option, r::WindowMode::Windowed);
    EXPECT_LE(static_cast<uint32_t>(record.msaa_option), 1u);
    EXPECT_TRUE(record == config::make_graphics_config());
}

}  // namespace
