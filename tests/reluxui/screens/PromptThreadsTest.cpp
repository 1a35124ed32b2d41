// The shared prompt under threads: a main-thread opener (a file drop, say)
// racing button presses made inside UI passes on the present thread, where
// the press holds the UI lock when it takes the prompt's lock. Everything
// must finish, every answered prompt runs at most one action once, and the
// replaced prompts' cancel actions, which open another context, run too.

#include "tests/reluxui/screens/ScreensUiTestSupport.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace reluxui;

namespace {

// Presses from inside the UI pass: the frontend hook the pass calls under the
// UI lock every frame.
std::atomic<int> g_presses{0};
void press_in_pass() {
    PromptElements e = get_prompt_elements();
    if (!is_context_shown(e.context))
        return;
    Button* button = (g_presses.fetch_add(1) & 1) ? e.confirm_button : e.cancel_button;
    if (button->get_display() == Display::None)  // an info prompt's hidden confirm button
        button = e.cancel_button;
    e.context.open();
    button->handle_event(Event::click_event(0, 0));
    e.context.close();
}

class PromptThreadsTest : public screens_test::ScreensUiTest {
protected:
    void install_hooks(FrontendHooks& hooks) override {
        hooks.apply_pending_game_player_count = press_in_pass;
        ScreensUiTest::install_hooks(hooks);
    }
};

TEST_F(PromptThreadsTest, AnOpenerOnAnotherThreadRacesButtonPressesInTheUiPass) {
    constexpr int kPrompts = 300;
    ContextId other = create_context();
    std::vector<std::atomic<int>> runs(kPrompts);
    std::atomic<bool> opening{true};
    std::thread present([&] {
        for (int i = 0; i < 200 || opening.load(); ++i)
            pass();
    });
    std::thread opener([&] {
        for (int i = 0; i < kPrompts; ++i) {
            auto ran = [&runs, i] { runs[i].fetch_add(1); };
            // The cancel action opens a context, as the quit prompt reopening
            // the player assignment does.
            auto cancelled = [&runs, i, other] {
                runs[i].fetch_add(1);
                show_context(other);
                hide_context(other);
            };
            if (i % 3 == 0)
                open_info_prompt("Info", std::to_string(i), "OK", cancelled, ButtonStyle::Elevated);
            else
                open_choice_prompt("Choice", std::to_string(i), "Yes", "No", ran, cancelled, ButtonStyle::Success,
                                   ButtonStyle::Danger, i % 2 == 0);
            (void)is_prompt_open();
            if (i % 7 == 0)
                close_prompt();
        }
        close_prompt();
        opening.store(false);
    });
    opener.join();
    present.join();
    EXPECT_FALSE(is_prompt_open());
    int answered = 0;
    for (int i = 0; i < kPrompts; ++i) {
        EXPECT_LE(runs[i].load(), 1) << "prompt " << i;
        answered += runs[i].load();
    }
    // Every prompt but those pressed away was replaced or closed: each of them
    // ran exactly one action.
    EXPECT_EQ(answered, kPrompts);
    RecordProperty("presses", g_presses.load());
}

}  // namespace
