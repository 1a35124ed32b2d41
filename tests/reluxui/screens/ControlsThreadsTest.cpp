// The controls page's rebuild request under threads: the input code asks for
// a rebuild from the main thread (committing an assignment does) while the UI
// pass on the present thread destroys the page and builds a new one at every
// tab switch. The request only bumps a counter, so nothing races; a page that
// exists after the last request has rendered it.

#include "reluxinput/ReluxInput.h"
#include "tests/reluxui/screens/ScreensUiTestSupport.h"

#include <atomic>
#include <string>
#include <thread>

using namespace reluxui;

namespace {

std::atomic<int> g_switches{0};
std::atomic<bool> g_switching{false};
// Inside the UI pass under the UI lock: the Controls tab and another one in turn.
void switch_tabs_in_pass() {
    if (!g_switching.load())
        return;
    config::set_tab(g_switches.fetch_add(1) % 2 == 0 ? "menu" : "controls");
}

class ControlsThreadsTest : public screens_test::ScreensUiTest {
protected:
    void install_hooks(FrontendHooks& hooks) override {
        hooks.apply_pending_game_player_count = switch_tabs_in_pass;
        ScreensUiTest::install_hooks(hooks);
    }
    void TearDown() override {
        config::reset_for_tests();
        relux::register_config_path({});
        ScreensUiTest::TearDown();
        install_input_hooks({});
        reluxinput::reset_for_tests();
    }
};

TEST_F(ControlsThreadsTest, RebuildRequestsFromTheMainThreadRaceThePageBeingRebuiltAndDestroyed) {
    reluxinput::reset_for_tests();
    relux::register_config_path(folder_.path());
    reluxinput::UiHooks input_hooks;
    add_screen_input_hooks(input_hooks);
    install_input_hooks(input_hooks);
    reluxinput::players::set_max_number_of_players(4);
    config::create_tab("Menu", "menu", nullptr, nullptr, nullptr);
    config::create_controls_tab("Controls");
    config::finalize();
    config::init_modal();
    config::open();
    pass();

    g_switching.store(true);
    std::atomic<bool> requesting{true};
    std::thread present([&] {
        for (int i = 0; i < 100 || requesting.load(); ++i)
            pass();
    });
    for (int i = 0; i < 2000; ++i) {
        force_controls_page_update();
        if (i % 100 == 0) {
            // The input code's own request, and its question to the dialog.
            reluxinput::playerassignment::apply_player_assignment();
            (void)AssignPlayersModal::is_open_now();
        }
    }
    requesting.store(false);
    present.join();
    g_switching.store(false);

    // Settle on the Controls tab: its page has rendered the last request.
    with_ui_up([] { config::set_tab("controls"); });
    pass();
    pass();
    with_ui_up([] {
        ConfigPageControls* page = get_controls_page();
        ASSERT_NE(page, nullptr);
        EXPECT_GE(page->get_render_count(), 1u);
    });
    EXPECT_GE(g_switches.load(), 100);
    config::close();
}

}  // namespace
