// The controls screens on the real UI state and input model: the controls
// page in its modes (by the number of players, the single-player toggle,
// editing a player's profile, the reset prompt, binding captures, an idle
// pass), the player-assignment dialog (its rows by player count, a whole
// assignment made by a scripted keyboard and an SDL virtual pad, the close
// phases on a test clock) and the quit prompt around the dialog.

#include "corevisor/src/threads/Threads.h"
#include "librelux/src/files/Files.h"
#include "reluxinput/ReluxInput.h"
#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/elements/Button.h"
#include "reluxui/src/elements/Select.h"
#include "reluxui/src/elements/Toggle.h"
#include "tests/fixtures/FreshInput.h"
#include "tests/fixtures/VirtualController.h"
#include "tests/reluxui/screens/SamplePage.h"
#include "tests/reluxui/screens/ScreensUiTestSupport.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace reluxui;
using reluxinput::GameInput;
using reluxinput::InputDevice;
using reluxinput::InputField;
using reluxinput::InputType;
using screens_test::python_json;
namespace profiles = reluxinput::profiles;
namespace players = reluxinput::players;
namespace playerassignment = reluxinput::playerassignment;

namespace {

// The UX trace is read once per process: on from the start for the trace test.
const bool kUxTraceOn = setenv("PHC_UX_TRACE", "1", 1) == 0;

// Both clocks live at namespace scope so that the lambdas in SetUp can read them without a
// capture. Time stands still until a test moves it.
int64_t input_clock_ns = 0;
AssignPlayersModal::Clock::time_point dialog_now{};

// Joins the screens to the real input code through two sets of hooks, and puts the process-wide
// state both use back to a known start around each test. Tests act with press or a direct call
// into the input code, then run pass() so that the screens take up the change.
class ControlsScreensTest : public screens_test::ScreensUiTest {
protected:
    // The full set is filled in first and single hooks are cleared after it; in the other order
    // add_screen_hooks could write them back.
    void install_hooks(FrontendHooks& hooks) override {
        add_screen_hooks(hooks);
        hooks.init_config_modal = nullptr;
        // The launcher is the launcher tests' own (it needs the program name).
        hooks.init_launcher_menu = nullptr;
        // The input code's own: the game's player count is applied by the pass.
        hooks.apply_pending_game_player_count = nullptr;
        set_frontend_hooks(hooks);
    }
    void SetUp() override {
        ScreensUiTest::SetUp();
        reluxinput::reset_for_tests();
        // One second, in nanoseconds.
        input_clock_ns = 1'000'000'000;
        reluxinput::HostInputSources sources;
        sources.time_since_start = [] { return input_clock_ns; };
        // The input code is told that a game is running throughout, whatever the launcher state
        // is.
        sources.game_started = [] { return true; };
        reluxinput::set_host_input_sources(sources);
        reluxinput::UiHooks input_hooks;
        add_screen_input_hooks(input_hooks);
        // Comes after the input state is reset and its sources are set, so the screens' input
        // hooks start from a clean input model.
        install_input_hooks(input_hooks);
        dialog_now = AssignPlayersModal::Clock::time_point(std::chrono::seconds(100));
        AssignPlayersModal::set_clock([] { return dialog_now; });
        // The file that Confirm writes, controls.json, lands in the test's own folder, where the
        // assignment test reads it back.
        relux::register_config_path(folder_.path());
    }
    void TearDown() override {
        AssignPlayersModal::set_clock(nullptr);
        config::reset_for_tests();
        // The quit prompt sets this flag for the whole process; left true, it would carry over
        // into the next test.
        corevisor::exited.store(false);
        corevisor::game_status.store(corevisor::GameStatus::None);
        relux::register_config_path({});
        ScreensUiTest::TearDown();
        // The input hooks and sources are emptied only after the screens are torn down, so they
        // are still in place while that runs.
        install_input_hooks({});
        reluxinput::set_host_input_sources({});
        reluxinput::reset_for_tests();
    }

    // The settings modal with the Controls tab shown, for that many players.
    ConfigPageControls* open_controls(uint64_t max_players) {
        if (config::is_modal_initialized() && is_context_shown(config::get_config_context_id()))
            config::close();
        // Tests call this once for each case in a loop, so a modal left open by the previous case
        // is closed first and given a pass before the configuration is reset.
        pass();
        config::reset_for_tests();
        // The player limit is set before the tab is made, because the page chooses between input
        // rows and player cards by it.
        players::set_max_number_of_players(max_players);
        config::create_tab("Menu", "menu", nullptr, nullptr, nullptr);
        config::create_controls_tab("Controls");
        config::finalize();
        config::init_modal();
        config::open();
        pass();
        // The tab is chosen by its lowercase id, not by the "Controls" title it was created with,
        // and it takes another pass until the page is there to be returned.
        config::set_tab("controls");
        pass();
        return get_controls_page();
    }
    // Runs work with the settings context open (the page's elements live there).
    template <typename Work>
    void in_settings(Work&& work) {
        // The context is opened and closed by hand, so work must come back normally: a return
        // inside it is fine, but an exception would leave the context open.
        ContextId settings = config::get_config_context_id();
        settings.open();
        work();
        settings.close();
    }
    static AssignPlayersModal* dialog() { return AssignPlayersModal::instance(); }
    // Whether the context is on screen is tracked apart from the dialog's own open flag, so tests
    // check both.
    static bool dialog_shown() { return is_context_shown(AssignPlayersModal::context()); }
    // Every element under `e` with its text as the document layer shows it.
    static void snapshot(Element* e, std::map<Element*, std::string>& out) {
        // The map is keyed by element address, so comparing two snapshots shows an added or
        // removed element as well as a changed text.
        out[e] = e->get_base()->GetInnerRML();
        for (Element* child : e->get_children())
            snapshot(child, out);
    }
    // This is markup, not plain text, so special characters come back escaped: a quotation mark in
    // a label reads as &quot; in the expected strings.
    static std::string label_text(Element* e) { return e->get_base()->GetInnerRML(); }
    // Passes until a closing dialog has run both of its phases.
    void settle_dialog() {
        // Passes run at 0, 200 and 400 ms and once more at 600 ms after the loop, well past the
        // roughly 360 ms a faded close takes. The clock moves between passes because each phase is
        // noticed only when a pass looks at the time.
        for (int i = 0; i < 3; ++i) {
            pass();
            dialog_now += std::chrono::milliseconds(200);
        }
        pass();
    }
};

TEST_F(ControlsScreensTest, ThePageShowsRowsForOnePlayerAndAGridOfCardsForMore) {
    struct Case {
        uint64_t max_players;
        size_t card_rows, cards, spacers, input_rows;
        std::vector<size_t> per_row;  // items (cards and spacers) in each row
    };
    // Rows hold four items, and spacers fill the last row only when there is more than one. Five
    // players give 5 cards + 3 spacers = 8 items in two rows of four, while two players keep a
    // single row of two. One player gets no cards but 24 input rows.
    const Case cases[] = {
        {1, 0, 0, 0, 24, {}},    {2, 1, 2, 0, 0, {2}},    {4, 1, 4, 0, 0, {4}},
        {5, 2, 5, 3, 0, {4, 4}}, {6, 2, 6, 2, 0, {4, 4}}, {9, 3, 9, 3, 0, {4, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_players);
        ConfigPageControls* page = open_controls(c.max_players);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->get_card_rows().size(), c.card_rows);
        EXPECT_EQ(page->get_player_cards().size(), c.cards);
        EXPECT_EQ(page->get_card_spacers().size(), c.spacers);
        EXPECT_EQ(page->get_rows().size(), c.input_rows);
        for (size_t row = 0; row < c.per_row.size(); ++row)
            EXPECT_EQ(page->get_card_rows()[row]->get_children().size(), c.per_row[row]);
        // The spacers carry a fixed width of their own, which keeps the cards of a short last row
        // in line with the columns above.
        for (Element* spacer : page->get_card_spacers())
            EXPECT_FLOAT_EQ(spacer->get_base()->GetLocalProperty(Rml::PropertyId::Width)->Get<float>(), 256);
        EXPECT_EQ(page->header->get_display(), Display::None);
        // The footer with the profile toggle belongs to the single-player page; with more players
        // it is hidden and the reassign button appears instead.
        if (c.max_players == 1) {
            EXPECT_EQ(page->footer->get_display(), Display::Flex);
            ASSERT_EQ(page->get_row_wrappers().size(), 2u);
            EXPECT_NE(page->get_profile_toggle(), nullptr);
        } else {
            EXPECT_EQ(page->footer->get_display(), Display::None);
            ASSERT_NE(page->get_reassign_players_button(), nullptr);
            EXPECT_EQ(label_text(page->get_reassign_players_button()->get_label()), "Re-assign Players");
        }
    }
}

TEST_F(ControlsScreensTest, TheSinglePlayerToggleSwitchesProfilesAndHidesTheMenuInputsForTheKeyboard) {
    ConfigPageControls* page = open_controls(1);
    ASSERT_NE(page, nullptr);
    const int controller = profiles::get_sp_controller_profile_index();
    const int keyboard = profiles::get_sp_keyboard_profile_index();
    EXPECT_EQ(page->get_current_profile(), controller);
    // The second wrapper is the menu section. The assertion below guards that order, since the
    // rest of the test hides and shows it by this pointer.
    GameInputRowsWrapper* menu = page->get_row_wrappers()[1];
    ASSERT_TRUE(menu->is_menu_section);
    EXPECT_NE(menu->get_display(), Display::None);
    // The first row shows the controller profile's binding of its input.
    GameInputRow* first = page->get_rows()[0];
    EXPECT_EQ(first->get_binding_button(0)->get_binding_text(),
              profiles::get_input_binding(controller, first->get_input(), 0).to_string());

    // The toggle's click, as the UI pass delivers it.
    press(page->get_profile_toggle());
    pass();
    EXPECT_TRUE(page->is_keyboard_selected());
    // The page, the menu wrapper and the first row are the same pointers as before the click, so
    // the test relies on a profile switch updating the rows in place.
    EXPECT_EQ(page->get_current_profile(), keyboard);
    EXPECT_EQ(menu->get_display(), Display::None);
    EXPECT_EQ(first->get_binding_button(0)->get_binding_text(),
              profiles::get_input_binding(keyboard, first->get_input(), 0).to_string());
    press(page->get_profile_toggle());
    pass();
    EXPECT_EQ(page->get_current_profile(), controller);
    EXPECT_NE(menu->get_display(), Display::None);
}

TEST_F(ControlsScreensTest, EditingAPlayersProfileShowsItsRowsAndGoingBackFocusesThatCardsEditButton) {
    ConfigPageControls* page = open_controls(2);
    // Players are counted from 0 here and from 1 on screen: index 1 is the "Player 2" of the
    // header checked below.
    profiles::set_assigned_input_device_for_player(0, InputDevice::Unassigned);
    profiles::set_assigned_input_device_for_player(1, InputDevice::Keyboard);
    // The profile is made if player 1 has none yet, then tied to that player and device, which is
    // what lets the card's edit button work.
    const int profile = profiles::get_or_create_mp_keyboard_profile_index(1);
    profiles::set_input_profile_for_player(1, profile, InputDevice::Keyboard);
    // The assignments above went straight into the profiles, so the page has to be told to draw
    // itself again.
    force_controls_page_update();
    pass();
    ASSERT_EQ(page->get_player_cards().size(), 2u);
    EXPECT_FALSE(page->get_player_cards()[0]->get_edit_profile_button()->is_enabled()) << "player 1 has no device";
    press(page->get_player_cards()[1]->get_edit_profile_button());
    pass();
    pass();
    EXPECT_TRUE(page->is_editing_profile());
    EXPECT_EQ(page->get_current_profile(), profile);
    EXPECT_EQ(page->header->get_display(), Display::Flex);
    ASSERT_NE(page->get_header_label(), nullptr);
    EXPECT_EQ(label_text(page->get_header_label()), "Editing: Keyboard (Player 2)");
    // Editing a profile shows the same 24 rows as the single-player page, in place of the cards.
    ASSERT_EQ(page->get_rows().size(), 24u);
    EXPECT_TRUE(focused(page->get_rows()[0]->get_binding_button(0)));
    EXPECT_EQ(page->get_row_wrappers()[1]->get_display(), Display::None) << "a keyboard has no menu inputs";

    press(page->get_back_button());
    pass();
    pass();
    EXPECT_FALSE(page->is_editing_profile());
    EXPECT_EQ(page->header->get_display(), Display::None);
    // The cards are fetched again after going back, because the page swapped its cards for rows
    // and back in between.
    ASSERT_EQ(page->get_player_cards().size(), 2u);
    EXPECT_TRUE(focused(page->get_player_cards()[1]->get_edit_profile_button()));
}

TEST_F(ControlsScreensTest, TheResetPromptResetsTheProfileAndDeviceShownWhenItOpened) {
    // Both answers run the same steps and differ only in the button pressed, so Cancel is shown to
    // leave the binding as it was.
    for (bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "Reset" : "Cancel");
        ConfigPageControls* page = open_controls(1);
        const int controller = profiles::get_sp_controller_profile_index();
        // A marker binding: after the answer it shows whether the slot was reset or left alone.
        const InputField odd{InputType::ControllerDigital, 20};
        profiles::set_input_binding(controller, GameInput::A, 0, odd);
        // The binding was written behind the page's back, so the page is asked to read it again,
        // with the settings context open for the elements it touches.
        in_settings([&] { page->update_control_mappings(); });
        press(page->get_reset_button());
        pass();
        // The prompt's elements are taken once and used after the toggle below, which works
        // because switching profiles leaves the prompt open.
        PromptElements e = prompt();
        EXPECT_EQ(label_text(e.header), "Reset controls?");
        EXPECT_EQ(label_text(e.content),
                  "Every binding in &quot;Controller (SP)&quot; returns to its default. This cannot be undone.");
        EXPECT_TRUE(focused(e.cancel_button));
        // The page shows the keyboard profile meanwhile: the prompt keeps the controller.
        press(page->get_profile_toggle());
        pass();
        press(confirm ? e.confirm_button : e.cancel_button);
        pass();
        // A reset puts back the first default of the controller, not of the keyboard profile that
        // the page shows by then.
        const InputField expected =
            confirm ? reluxinput::get_default_mapping_for_input(InputDevice::Controller, GameInput::A)[0] : odd;
        EXPECT_EQ(profiles::get_input_binding(controller, GameInput::A, 0), expected);
        EXPECT_FALSE(is_prompt_open());
    }
}

// The UX trace lines of the footer's toggle and of the reset prompt, in order.
TEST_F(ControlsScreensTest, TheToggleAndTheResetPromptWriteTheirTraceLines) {
    // The variable is set while the program's globals are initialised, before a test body can
    // cause the trace setting to be read; this check only confirms that setting it worked.
    ASSERT_TRUE(kUxTraceOn);
    ConfigPageControls* page = open_controls(1);
    // Capturing starts after the page is open, so lines written while opening it do not count.
    testing::internal::CaptureStderr();
    press(page->get_profile_toggle());
    pass();
    press(page->get_reset_button());
    pass();
    press(prompt().cancel_button);
    pass();
    press(page->get_reset_button());
    pass();
    press(prompt().confirm_button);
    pass();
    const std::string trace = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    // Cuts the captured text at each newline. A last line without one is still taken: find returns
    // npos, the rest becomes the line, and start moves to the end to stop the loop.
    for (size_t start = 0; start < trace.size();) {
        const size_t end = trace.find('\n', start);
        const std::string line = trace.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Focus lines are left out, so the expected list holds only what the toggle and the prompt
        // write: "UX PROFILE Keyboard" stays and a line starting with "UX FOCUS" goes.
        if (line.rfind("UX ", 0) == 0 && line.rfind("UX FOCUS", 0) != 0)
            lines.push_back(line);
        start = end == std::string::npos ? trace.size() : end + 1;
    }
    // The prompt is opened twice, first cancelled and then confirmed, so its two opening lines
    // appear twice with a different ending each time.
    EXPECT_EQ(lines, (std::vector<std::string>{"UX PROFILE Keyboard", "UX RESET MODAL OPEN default_focus=Cancel",
                                               "UX PROMPT OPEN Reset controls?", "UX RESET CANCEL",
                                               "UX RESET MODAL OPEN default_focus=Cancel",
                                               "UX PROMPT OPEN Reset controls?", "UX RESET CONFIRM"}));
}

TEST_F(ControlsScreensTest, ACaptureRecordsOnTheButtonAndAMenuInputsCaptureRedrawsTheMenuHints) {
    struct Case {
        const char* what;
        GameInput input;
        bool menu;
    };
    // The two inputs differ in one outcome: binding the menu input also redraws the modal's footer
    // hints, and the game input must leave them alone.
    const Case cases[] = {{"a game input", GameInput::B, false}, {"a menu input", GameInput::BACK_MENU, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigPageControls* page = open_controls(1);
        GameInputRow* row = nullptr;
        // The row is looked up by its input rather than by position, so the order of the rows may
        // change.
        for (GameInputRow* candidate : page->get_rows())
            if (candidate->get_input() == c.input)
                row = candidate;
        ASSERT_NE(row, nullptr);
        // The count is taken after the page has settled, so a difference later on comes from the
        // capture alone.
        const uint64_t hint_renders = config::get_config_modal()->get_footer_render_count();

        // Presses the second of the row's bindings, slot 1. The capture starts inside the press,
        // so the scanning state is checked before a pass runs.
        press(row->get_binding_button(1));
        EXPECT_TRUE(reluxinput::binding::is_binding());
        EXPECT_EQ(reluxinput::binding::get_scanning_game_input(), c.input);
        EXPECT_EQ(reluxinput::binding::get_scanning_slot(), 1);
        EXPECT_EQ(reluxinput::binding::get_scanning_device(), InputDevice::Controller);
        EXPECT_TRUE(row->get_binding_button(1)->get_is_binding());
        // A pass without any input must not end the recording.
        pass();
        EXPECT_TRUE(row->get_binding_button(1)->get_is_binding()) << "still recording";

        const InputField captured{InputType::ControllerDigital, 3};
        // Hands the result straight to the binding code in place of a device event. Recording ends
        // at once, but the button shows the new text only after the next pass.
        reluxinput::binding::set_scanned_input(captured);
        ASSERT_FALSE(reluxinput::binding::is_binding());
        pass();
        EXPECT_FALSE(row->get_binding_button(1)->get_is_binding());
        EXPECT_EQ(row->get_binding_button(1)->get_binding_text(), captured.to_string());
        EXPECT_EQ(profiles::get_input_binding(page->get_current_profile(), c.input, 1), captured);
        const bool redrawn = config::get_config_modal()->get_footer_render_count() != hint_renders;
        EXPECT_EQ(redrawn, c.menu);
    }
}

TEST_F(ControlsScreensTest, AnIdlePassCreatesNoElementAndChangesNoText) {
    for (uint64_t max_players : {1u, 4u}) {
        SCOPED_TRACE(max_players);
        ConfigPageControls* page = open_controls(max_players);
        // One more pass lets late work from opening settle before the first snapshot.
        pass();
        std::map<Element*, std::string> before, after;
        snapshot(page, before);
        const uint32_t renders = page->get_render_count();
        // Two passes are compared rather than one, so work put off until a later pass would show
        // as well.
        pass();
        pass();
        snapshot(page, after);
        EXPECT_EQ(page->get_render_count(), renders);
        EXPECT_EQ(after, before);
    }
}

TEST_F(ControlsScreensTest, ConfirmAndRetryFollowTheRequirementsWithoutARebuild) {
    // A range of 2 to 4 tells "enough" from "full": Confirm must open at two players although two
    // slots are still free.
    players::set_player_count_range(2, 4);
    players::set_single_player_mode(false);
    ConfigPageControls* page = open_controls(4);
    press(page->get_reassign_players_button());
    pass();
    ASSERT_NE(page->get_confirm_assignment_button(), nullptr);
    // Counted once the assignment is under way, as pressing the button changes the page itself.
    // The button pointers taken next are used across several passes and stay good only because
    // nothing is rebuilt.
    const uint32_t renders = page->get_render_count();
    Button* confirm = page->get_confirm_assignment_button();
    Button* retry = page->get_retry_assignment_button();
    EXPECT_FALSE(confirm->is_enabled());
    EXPECT_FALSE(retry->is_enabled());
    // Two calls give two players on the one keyboard. After the first, 1 is below the minimum of
    // 2, so Confirm stays off; the second turns it on.
    playerassignment::add_keyboard_player();
    pass();
    EXPECT_FALSE(confirm->is_enabled());
    playerassignment::add_keyboard_player();
    pass();
    EXPECT_TRUE(confirm->is_enabled());
    EXPECT_TRUE(retry->is_enabled());
    EXPECT_EQ(page->get_render_count(), renders);
    // The second card now shows its keyboard and the third is the one waiting for a device.
    EXPECT_EQ(page->get_player_cards()[1]->get_icon_state(), PlayerCardIcon::Keyboard);
    EXPECT_EQ(page->get_player_cards()[2]->get_icon_state(), PlayerCardIcon::Assigning);

    press(retry);
    pass();
    // Retry does rebuild the page, so Confirm is fetched anew here instead of through the older
    // pointer.
    EXPECT_FALSE(page->get_confirm_assignment_button()->is_enabled());
    EXPECT_GT(page->get_render_count(), renders);
    // The assignment belongs to the whole process, so it is ended here.
    playerassignment::stop();
}

TEST_F(ControlsScreensTest, TheDialogLaysOutRowsOfFourWithFillersAndScrollsFromThirteenPlayers) {
    struct Case {
        uint64_t players;
        size_t rows, fillers;
        std::vector<int> padded;  // indices of the cards with bottom padding
        bool scrolls;
    };
    // Five players need two rows of four, so 8 - 5 = 3 fillers, and only the cards above the last
    // row (0 to 3) are padded. Twelve fill three rows, which leaves 8 to 11 without padding.
    // Thirteen need 16 - 13 = 3 fillers and a fourth row, and from there the area scrolls.
    const Case cases[] = {
        {2, 1, 0, {}, false},
        {5, 2, 3, {0, 1, 2, 3}, false},
        {12, 3, 0, {0, 1, 2, 3, 4, 5, 6, 7}, false},
        {13, 4, 3, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.players);
        // The dialog opens from the game's request alone; the pass is what takes it up.
        players::request_game_player_count(c.players);
        pass();
        AssignPlayersModal* d = dialog();
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->get_is_open());
        EXPECT_TRUE(dialog_shown());
        EXPECT_EQ(label_text(d->get_description_label()),
                  "You selected a " + std::to_string(c.players) +
                      "-player game, so each player needs an input device. Starting with Player 1, press any key "
                      "on the keyboard or any button on that player's controller.");
        EXPECT_EQ(d->get_player_cards().size(), c.players);
        EXPECT_EQ(d->get_card_rows().size(), c.rows);
        EXPECT_EQ(d->get_fillers().size(), c.fillers);
        for (size_t i = 0; i < d->get_player_cards().size(); ++i) {
            const Rml::Property* padding =
                d->get_player_cards()[i]->get_base()->GetLocalProperty(Rml::PropertyId::PaddingBottom);
            const bool padded = padding != nullptr && padding->Get<float>() == 20;
            // When the area scrolls each card is padded, so the empty index list of the last case
            // is not consulted.
            const bool expected = c.scrolls || std::find(c.padded.begin(), c.padded.end(), int(i)) != c.padded.end();
            EXPECT_EQ(padded, expected) << "card " << i;
        }
        const Rml::Property* max_height =
            d->get_players_area()->get_base()->GetLocalProperty(Rml::PropertyId::MaxHeight);
        ASSERT_NE(max_height, nullptr);
        // The area is held to 528 when it scrolls; otherwise its limit is 1080.
        EXPECT_FLOAT_EQ(max_height->Get<float>(), c.scrolls ? 528 : 1080);
        EXPECT_EQ(d->get_card_rows()[0]->debug_name, "PlayerCardRowWrapper0");
        // A request for one player withdraws the dialog. Its closing phases have to finish before
        // the next case opens it again.
        players::request_game_player_count(1);
        settle_dialog();
        EXPECT_FALSE(d->get_is_open());
    }
}

// The game asks for two players; a key on the keyboard and a button on a
// virtual pad claim the two slots; Confirm takes the focus once; Retry starts
// over; Confirm commits, saves the controls file and rebuilds the page.
TEST_F(ControlsScreensTest, AGameRequestForTwoPlayersIsAssignedByAKeyboardAndAPadAndCommittedByConfirm) {
    // Has to come before SDL_Init, because SDL reads this hint when it starts its joystick
    // drivers.
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0)
        GTEST_SKIP() << "SDL game controllers unavailable: " << SDL_GetError();
    // Shuts SDL down however the test ends, including an early return from a failed ASSERT. It is
    // declared before the pad, and locals are destroyed in reverse order, so the pad goes first.
    struct SdlQuit {
        ~SdlQuit() { SDL_Quit(); }
    } sdl_quit;
    ConfigPageControls* page = open_controls(4);
    // The settings are closed so that the dialog comes up by itself; they are opened again at the
    // end to check the committed result.
    config::close();
    pass();
    auto pad = std::make_unique<phc::test::VirtualController>("Scripted Pad");
    ASSERT_TRUE(pad->ok());
    // Lets the input code notice the new pad before events arrive that carry its instance id.
    reluxinput::handle_events();

    // The event goes straight into the input code's filter, past SDL's queue, so it has taken
    // effect when the call returns.
    auto key = [](int scancode) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = SDL_Scancode(scancode);
        event.key.state = SDL_PRESSED;
        reluxinput::sdl_event_filter(nullptr, &event);
    };
    auto pad_button = [&](int number) {
        SDL_Event event{};
        event.type = SDL_CONTROLLERBUTTONDOWN;
        // The instance id ties the press to this pad, which is how the claimed slot ends up with
        // the right controller.
        event.cbutton.which = pad->instance();
        event.cbutton.button = Uint8(number);
        event.cbutton.state = SDL_PRESSED;
        reluxinput::sdl_event_filter(nullptr, &event);
    };

    players::request_game_player_count(2);
    pass();
    AssignPlayersModal* d = dialog();
    ASSERT_TRUE(d->get_is_open());
    ASSERT_TRUE(dialog_shown());
    pass();
    // While Confirm is still disabled the focus rests on a separate sink element, so the key
    // presses that claim slots do not act on a button.
    EXPECT_TRUE(focused(d->get_focus_sink()));
    EXPECT_FALSE(d->get_confirm_button()->is_enabled());
    EXPECT_FALSE(d->get_retry_button()->is_enabled());

    // Slots are handed out in the order devices speak up: the key takes the first, and the pad's
    // button below takes the second.
    key(SDL_SCANCODE_K);
    pass();
    EXPECT_EQ(d->get_player_cards()[0]->get_icon_state(), PlayerCardIcon::Keyboard);
    EXPECT_EQ(d->get_player_cards()[1]->get_icon_state(), PlayerCardIcon::Assigning);
    EXPECT_FALSE(d->get_confirm_button()->is_enabled());
    pad_button(SDL_CONTROLLER_BUTTON_A);
    pass();
    pass();
    EXPECT_EQ(d->get_player_cards()[1]->get_icon_state(), PlayerCardIcon::Controller);
    EXPECT_TRUE(d->get_confirm_button()->is_enabled());
    EXPECT_TRUE(d->get_retry_button()->is_enabled());
    EXPECT_TRUE(focused(d->get_confirm_button()));
    // Once: moving to Retry keeps the focus there.
    ContextId dialog_context = AssignPlayersModal::context();
    // Focusing an element needs the dialog's context open, as in_settings does for the page.
    dialog_context.open();
    d->get_retry_button()->focus();
    dialog_context.close();
    pass();
    pass();
    EXPECT_TRUE(focused(d->get_retry_button()));

    // Retry empties both slots, so Confirm is disabled and the focus returns to the sink.
    press(d->get_retry_button());
    pass();
    EXPECT_FALSE(d->get_confirm_button()->is_enabled());
    EXPECT_TRUE(focused(d->get_focus_sink()));
    EXPECT_EQ(d->get_player_cards()[0]->get_icon_state(), PlayerCardIcon::Assigning);

    // The devices answer in the opposite order this time, so the committed result below can't be a
    // leftover of the first round.
    pad_button(SDL_CONTROLLER_BUTTON_B);
    key(SDL_SCANCODE_J);
    pass();
    pass();
    ASSERT_TRUE(d->get_confirm_button()->is_enabled());
    // Read just before Confirm. The checks after the press run without a pass, so the commit, the
    // file and the page's update request all happen within the press.
    const uint32_t requests = controls_page_update_requests();
    press(d->get_confirm_button());
    EXPECT_GT(controls_page_update_requests(), requests);
    EXPECT_FALSE(playerassignment::is_active());
    // The result is checked in two places: the device each player uses now, and the assignment
    // kept with the profiles.
    EXPECT_EQ(players::get_player_input_device(0, false), InputDevice::Controller);
    EXPECT_EQ(players::get_player_input_device(1, false), InputDevice::Keyboard);
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(0), InputDevice::Controller);
    EXPECT_EQ(profiles::get_assigned_input_device_for_player(1), InputDevice::Keyboard);
    // The helper's "missing" and "invalid" results stand for a file that was not written or does
    // not parse.
    const std::string saved = python_json(folder_.path() / "controls.json");
    EXPECT_NE(saved, "missing");
    EXPECT_NE(saved, "invalid");

    // The page, shown again, draws the committed devices.
    config::open();
    pass();
    pass();
    // The page is fetched again, as the commit asked for it to be redrawn.
    page = get_controls_page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->get_player_cards()[0]->get_icon_state(), PlayerCardIcon::Controller);
    EXPECT_EQ(label_text(page->get_player_cards()[0]->get_device_label()), "Scripted Pad");
    EXPECT_EQ(page->get_player_cards()[1]->get_icon_state(), PlayerCardIcon::Keyboard);
    config::close();
    pass();
    // The pad is removed while SDL is still running, and the input code is given a chance to
    // handle that before the test ends.
    pad.reset();
    reluxinput::handle_events();
}

TEST_F(ControlsScreensTest, ConfirmFadesThePanelThenTheDialogAndHidesItAbout360MsLater) {
    // With 2 as both minimum and maximum, the two keyboard players below are exactly enough for
    // Confirm.
    players::set_player_count_range(2, 2);
    players::request_game_player_count(2);
    pass();
    AssignPlayersModal* d = dialog();
    playerassignment::add_keyboard_player();
    playerassignment::add_keyboard_player();
    pass();
    press(d->get_confirm_button());
    // Closing begins inside the press, yet the dialog still counts as open until the fades have
    // run.
    EXPECT_TRUE(d->get_is_closing());
    struct Step {
        int advance_ms;
        bool open, fade_started;
    };
    // The steps add up to 100, 200, 300 and 390 ms after the press. The second fade has begun by
    // 200 but not by 100, and the dialog is still open at 300 and gone by 390.
    const Step steps[] = {{100, true, false}, {100, true, true}, {100, true, true}, {90, false, false}};
    for (const Step& step : steps) {
        // Time moves first and the pass follows, since the pass compares the clock with the start
        // of the phase.
        dialog_now += std::chrono::milliseconds(step.advance_ms);
        pass();
        EXPECT_EQ(d->get_is_open(), step.open);
        EXPECT_EQ(d->get_fade_started(), step.fade_started);
    }
    EXPECT_FALSE(dialog_shown());
    EXPECT_EQ(d->get_display(), Display::None);

    // Without the fade: at once, opacity back at 1.
    players::request_game_player_count(2);
    pass();
    ASSERT_TRUE(d->get_is_open());
    ContextId dialog_context = AssignPlayersModal::context();
    // Closing without the fade needs neither a pass nor a step of the clock.
    AssignPlayersModal::close(false);
    EXPECT_FALSE(d->get_is_open());
    EXPECT_FALSE(dialog_shown());
    // The faded close before this lowered the opacity, so it has to return to 1 or the next
    // opening would show nothing.
    EXPECT_FLOAT_EQ(d->get_base()->GetLocalProperty(Rml::PropertyId::Opacity)->Get<float>(), 1);
    (void)dialog_context;
    playerassignment::stop();
}

TEST_F(ControlsScreensTest, TheQuitPromptHidesTheDialogAndCancelBringsItBackOnlyWhileTheAssignmentRuns) {
    struct Case {
        const char* what;
        bool dialog_open;
        bool quit;
        bool assignment_ends;  // the assignment is committed while the prompt asks
        bool dialog_after;
    };
    // The dialog returns only in the third case, where it was open, the answer is Cancel and the
    // assignment is still running. Each of the other cases breaks one or more of those conditions.
    const Case cases[] = {
        {"no dialog, cancel", false, false, false, false},
        {"no dialog, quit", false, true, false, false},
        {"dialog, cancel", true, false, false, true},
        {"dialog, quit", true, true, false, false},
        {"dialog, cancel after the assignment ended", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A quit case leaves the flag true, which would make the following cancel case fail its
        // check.
        corevisor::exited.store(false);
        if (c.dialog_open) {
            players::request_game_player_count(2);
            pass();
            ASSERT_TRUE(AssignPlayersModal::is_open_now());
        }
        open_quit_game_prompt();
        pass();
        PromptElements e = prompt();
        EXPECT_EQ(label_text(e.header), "Are you sure you want to quit?");
        EXPECT_EQ(label_text(e.content), "Any progress since your last save will be lost.");
        EXPECT_EQ(label_text(e.confirm_button->get_label()), "Quit");
        EXPECT_EQ(label_text(e.cancel_button->get_label()), "Cancel");
        EXPECT_EQ(e.confirm_button->get_button_style(), ButtonStyle::Primary);
        EXPECT_EQ(e.cancel_button->get_button_style(), ButtonStyle::Secondary);
        // The focus starts on Cancel, so an unthinking press of the accept key does not quit the
        // game.
        EXPECT_TRUE(focused(e.cancel_button));
        // The dialog is hidden as soon as the prompt is up, before an answer is given.
        EXPECT_FALSE(AssignPlayersModal::is_open_now());
        EXPECT_FALSE(dialog_shown());
        // Committing while the prompt still asks ends the assignment, so Cancel has nothing left
        // to bring back.
        if (c.assignment_ends)
            playerassignment::apply_player_assignment();
        press(c.quit ? e.confirm_button : e.cancel_button);
        pass();
        EXPECT_EQ(corevisor::exited.load(), c.quit);
        EXPECT_EQ(AssignPlayersModal::is_open_now(), c.dialog_after);
        EXPECT_EQ(dialog_shown(), c.dialog_after);
        if (c.dialog_after) {
            EXPECT_EQ(dialog()->get_player_cards().size(), 2u) << "rebuilt for the current count";
        }
        // Ends a dialog or an assignment the case left behind, so that the next one starts without
        // either.
        players::request_game_player_count(1);
        settle_dialog();
    }
}

}  // namespace

namespace {

// Eight players' cards make the players page taller than the modal at 720p:
// the column scrolls and shows its bar, and the keyboard walking down to
// "Re-assign Players" scrolls the button into view; back up at the first
// card, the column is scrolled back to its top.
TEST_F(ControlsScreensTest, ThePlayersPageScrollsAndFollowsTheKeyboardFocus) {
    // Motion is reduced so that the scroll positions are read at rest and not part way through an
    // animation.
    set_reduced_motion(true);
    ConfigPageControls* page = open_controls(8);
    pass();
    pass();
    Rml::Element* button = page->get_reassign_players_button()->get_base();
    // The scrolling column is found as the grandparent of the button. A wrapper added to or taken
    // from the page between them would make this point at the wrong element.
    Rml::Element* column = button->GetParentNode()->GetParentNode();
    // An element counts as visible when its whole border box lies within the column's view, give
    // or take half a pixel for rounding. With a view from 100 to 500, an element 40 high at 480
    // ends at 520 and is not visible.
    const auto visible = [&](Rml::Element* e) {
        const float top = column->GetAbsoluteOffset(Rml::BoxArea::Padding).y;
        const float bottom = top + column->GetClientHeight();
        const float y = e->GetAbsoluteOffset(Rml::BoxArea::Border).y;
        return y >= top - 0.5f && y + e->GetBox().GetSize(Rml::BoxArea::Border).y <= bottom + 0.5f;
    };
    // Asks for more than 50 pixels of overflow, so that the scrolling checked below is clearly
    // needed.
    ASSERT_GT(column->GetScrollHeight(), column->GetClientHeight() + 50) << "the page is taller than its modal";
    EXPECT_FALSE(visible(button)) << "below the fold at first";
    Rml::Element* bar = nullptr;
    // Passing true counts the elements RmlUi adds itself, such as scrollbars, which the plain
    // child count leaves out.
    for (int i = 0; i < column->GetNumChildren(true); ++i)
        if (column->GetChild(i)->GetTagName() == "scrollbarvertical")
            bar = column->GetChild(i);
    ASSERT_NE(bar, nullptr) << "the column shows that it scrolls";
    EXPECT_TRUE(bar->IsVisible());
    EXPECT_GT(bar->GetBox().GetSize().x, 0.f);

    Rml::Element* first = page->get_player_cards()[0]->get_profile_select()->get_base();
    // The walk starts from a known place, the first card's profile select, focused with the
    // settings context open.
    in_settings([&] { page->get_player_cards()[0]->get_profile_select()->focus(); });
    // Stops as soon as the button has the focus. The limit of 12 presses turns an unreachable
    // button into a failed check instead of an endless loop.
    for (int presses = 0; presses < 12 && state().context->GetFocusElement() != button; ++presses)
        pass_with({key(SDLK_DOWN)});
    ASSERT_EQ(state().context->GetFocusElement(), button) << "Down reaches the button";
    pass();
    EXPECT_TRUE(visible(button)) << "scrolled into view";
    EXPECT_GT(column->GetScrollTop(), 0.f);
    // The way back up is bounded in the same way, and the first card must then be in view again.
    for (int presses = 0; presses < 12 && state().context->GetFocusElement() != first; ++presses)
        pass_with({key(SDLK_UP)});
    pass();
    EXPECT_TRUE(visible(first));
    set_reduced_motion(false);
}

}  // namespace
