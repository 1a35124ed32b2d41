// The shared prompt on the real UI state: what each call does to each shown
// kind (actions run, prompt shown, focused button), the replaced prompt's
// cancel action, buttons that answer once, and the prompt's palettes under
// the installed theme.

#include "engine/theme/Theme.h"
#include "reluxui/src/core/Theme.h"
#include "tests/reluxui/screens/ScreensUiTestSupport.h"

#include <functional>

using namespace reluxui;
using screens_test::ScreensUiTest;
using PropertyId = Rml::PropertyId;
namespace look = powderhopcrew::theme;

namespace {

// Checks the shared prompt by opening it through the same calls the screens use, pressing its
// buttons or closing it, and then reading counters, focus, texts and colours. The fixture's
// counters tell which action ran and how often, and they build up within a test unless the test
// resets them. One table-driven test crosses what is shown with what is called, and the others
// look at labels, replacement, repeated answers and palettes. The theme is shared state outside
// the fixture, so it is saved before a test and put back after it.
class PromptTest : public ScreensUiTest {
protected:
    // The theme is read after the base set-up, so what gets saved is the theme the test body
    // really starts with.
    void SetUp() override {
        ScreensUiTest::SetUp();
        saved_theme = theme::get_frontend_theme();
    }
    // Restores the theme while the base fixture is still up, in the reverse order of SetUp.
    // Without this, a theme installed by one palette test would carry over into the next test.
    void TearDown() override {
        theme::set_frontend_theme(saved_theme);
        ScreensUiTest::TearDown();
    }
    // Opens a choice prompt with the focus on cancel (the last argument) and a counter behind each
    // button. The actions capture the fixture, so they have to run before the test object goes
    // away.
    void open_first_choice() {
        open_choice_prompt(
            "First", "Pick one.", "Yes", "No", [this] { ++first_confirm; }, [this] { ++first_cancel; },
            ButtonStyle::Success, ButtonStyle::Danger, true);
    }
    // Holds a default until SetUp overwrites it with the theme in force.
    theme::FrontendTheme saved_theme = theme::make_default_frontend_theme();
    int first_confirm = 0;
    // Also counts the info prompt's action in the table test, because that prompt's one button is
    // the cancel button.
    int first_cancel = 0;
    // Counts the actions of the second prompt a test opens, whichever of its buttons they belong
    // to.
    int second_runs = 0;
};

// Each case shows a first prompt, makes one call, and compares the first prompt's counters with
// the table. The table's rule: closing or replacing a choice or info prompt counts as cancelling
// it, while a notification has no action to run.
TEST_F(PromptTest, EachCallOnEachShownKindRunsTheRightActionsAndFocusesTheRightButton) {
    enum class Shown { Nothing, Answered, Choice, Info, Notification };
    enum class Call {
        PressConfirm,
        PressCancel,
        Close,
        OpenChoiceFocusCancel,
        OpenChoiceFocusConfirm,
        OpenInfo,
        OpenNotification
    };
    // Unchecked is for rows that end with no prompt, or with a notification, which has no button
    // to focus.
    enum class Focus { Confirm, Cancel, Unchecked };
    // The two run counts belong to the first prompt. For example, Choice with Close expects 0 and
    // 1: close_prompt runs the cancel action once and leaves nothing open.
    struct Case {
        Shown shown;
        Call call;
        int confirm_runs, cancel_runs;
        bool open_after;
        Focus focus;
    };
    const Case cases[] = {
        {Shown::Choice, Call::PressConfirm, 1, 0, false, Focus::Unchecked},
        {Shown::Choice, Call::PressCancel, 0, 1, false, Focus::Unchecked},
        {Shown::Choice, Call::Close, 0, 1, false, Focus::Unchecked},
        {Shown::Choice, Call::OpenChoiceFocusCancel, 0, 1, true, Focus::Cancel},
        {Shown::Choice, Call::OpenChoiceFocusConfirm, 0, 1, true, Focus::Confirm},
        {Shown::Choice, Call::OpenInfo, 0, 1, true, Focus::Cancel},
        {Shown::Choice, Call::OpenNotification, 0, 1, true, Focus::Unchecked},
        {Shown::Info, Call::PressCancel, 0, 1, false, Focus::Unchecked},
        {Shown::Info, Call::Close, 0, 1, false, Focus::Unchecked},
        {Shown::Info, Call::OpenChoiceFocusCancel, 0, 1, true, Focus::Cancel},
        {Shown::Notification, Call::Close, 0, 0, false, Focus::Unchecked},
        {Shown::Notification, Call::OpenChoiceFocusConfirm, 0, 0, true, Focus::Confirm},
        {Shown::Nothing, Call::Close, 0, 0, false, Focus::Unchecked},
        {Shown::Nothing, Call::OpenChoiceFocusCancel, 0, 0, true, Focus::Cancel},
        {Shown::Nothing, Call::OpenInfo, 0, 0, true, Focus::Cancel},
        // A prompt answered with confirm leaves no cancel action behind to run.
        {Shown::Answered, Call::OpenChoiceFocusConfirm, 0, 0, true, Focus::Confirm},
        {Shown::Answered, Call::Close, 0, 0, false, Focus::Unchecked},
    };
    for (const Case& c : cases) {
        // The trace prints enum positions, counted from 0. "shown 2, call 3" is a choice prompt
        // replaced by another choice prompt that focuses cancel.
        SCOPED_TRACE(testing::Message() << "shown " << int(c.shown) << ", call " << int(c.call));
        // All cases share one fixture, and the close at the end of a case can run the second
        // prompt's action, so the counts start again here.
        first_confirm = first_cancel = second_runs = 0;
        EXPECT_FALSE(is_prompt_open());
        switch (c.shown) {
            case Shown::Nothing:
                break;
            case Shown::Answered:
                open_first_choice();
                press(prompt().confirm_button);
                // The confirm press above was part of the set-up. Clearing its count leaves the
                // row to show what the later call runs, which must be nothing.
                first_confirm = 0;
                break;
            case Shown::Choice:
                open_first_choice();
                break;
            case Shown::Info:
                open_info_prompt(
                    "First", "Noted.", "OK", [this] { ++first_cancel; }, ButtonStyle::Elevated);
                break;
            case Shown::Notification:
                open_notification("First", "Working.");
                break;
        }
        pass();
        // One action serves both buttons of the second prompt, so a run of either shows up in the
        // same count.
        auto second = [this] { ++second_runs; };
        switch (c.call) {
            case Call::PressConfirm:
                press(prompt().confirm_button);
                break;
            case Call::PressCancel:
                press(prompt().cancel_button);
                break;
            case Call::Close:
                close_prompt();
                break;
            case Call::OpenChoiceFocusCancel:
            case Call::OpenChoiceFocusConfirm:
                // Both choice calls share this body and differ in the last argument, which is true
                // for focus on cancel and false for focus on confirm.
                open_choice_prompt("Second", "Again?", "Sure", "Never", second, second, ButtonStyle::Primary,
                                   ButtonStyle::Secondary, c.call == Call::OpenChoiceFocusCancel);
                break;
            case Call::OpenInfo:
                open_info_prompt("Second", "Done.", "OK", second, ButtonStyle::Elevated);
                break;
            case Call::OpenNotification:
                open_notification("Second", "Busy.");
                break;
        }
        EXPECT_EQ(first_confirm, c.confirm_runs);
        EXPECT_EQ(first_cancel, c.cancel_runs);
        // Opening a prompt must not run its own actions. This has to be checked before the close
        // below, which cancels the second prompt.
        EXPECT_EQ(second_runs, 0);
        EXPECT_EQ(is_prompt_open(), c.open_after);
        if (c.focus != Focus::Unchecked) {
            EXPECT_TRUE(focused(c.focus == Focus::Cancel ? prompt().cancel_button : prompt().confirm_button));
        }
        if (c.open_after && c.call != Call::Close && c.call != Call::PressConfirm && c.call != Call::PressCancel) {
            // A header's new text appears after a UI pass, so the helper runs one before reading
            // it.
            EXPECT_EQ(text_after_pass(prompt().header), "Second");
        }
        // Brings every row back to a closed prompt, which the check at the top of the loop relies
        // on.
        close_prompt();
        EXPECT_FALSE(is_prompt_open());
    }
}

TEST_F(PromptTest, EachKindShowsItsButtonsWithTheirLabels) {
    open_choice_prompt("Quit?", "Unsaved progress is lost.", "Quit", "Stay", nullptr, nullptr, ButtonStyle::Primary,
                       ButtonStyle::Secondary, true);
    pass();
    // These element pointers are kept across all three kinds, so the test also relies on a new
    // prompt reusing the same elements.
    const PromptElements e = prompt();
    EXPECT_EQ(e.header->get_base()->GetInnerRML(), "Quit?");
    EXPECT_EQ(e.content->get_base()->GetInnerRML(), "Unsaved progress is lost.");
    EXPECT_EQ(e.confirm_button->get_label()->get_base()->GetInnerRML(), "Quit");
    EXPECT_EQ(e.cancel_button->get_label()->get_base()->GetInnerRML(), "Stay");
    EXPECT_EQ(e.confirm_button->get_display(), Display::Flex);
    EXPECT_EQ(e.confirm_button->debug_name, "PromptConfirm");
    EXPECT_EQ(e.cancel_button->debug_name, "PromptCancel");

    // The info prompt's one button is the right-hand one.
    open_info_prompt("Failed", "The file is damaged.", "OK", nullptr, ButtonStyle::Elevated);
    pass();
    EXPECT_EQ(e.confirm_button->get_display(), Display::None);
    EXPECT_EQ(e.cancel_button->get_display(), Display::Flex);
    EXPECT_EQ(e.actions->get_display(), Display::Flex);
    EXPECT_EQ(e.cancel_button->get_label()->get_base()->GetInnerRML(), "OK");

    open_notification("Installing", "Please wait.");
    pass();
    EXPECT_EQ(e.actions->get_display(), Display::None);
    EXPECT_EQ(e.cancel_button->get_display(), Display::None);
    // Empty actions only close the prompt.
    open_choice_prompt("A", "B", "C", "D", nullptr, nullptr, ButtonStyle::Success, ButtonStyle::Danger, false);
    press(e.cancel_button);
    EXPECT_FALSE(is_prompt_open());
}

// The first prompt's cancel action does its checks from inside the call that replaces it, so they
// see the state at that moment.
TEST_F(PromptTest, AReplacedPromptsCancelRunsOnceAfterTheNewPromptIsInPlaceAndMayUseTheUi) {
    ContextId other = create_context();
    int replaced_runs = 0;
    open_choice_prompt(
        "First", "", "Yes", "No", nullptr,
        [&] {
            ++replaced_runs;
            // The new prompt's elements and the record are already the new ones.
            EXPECT_EQ(prompt().confirm_button->get_display(), Display::None);
            EXPECT_TRUE(is_prompt_open());
            // Context work and prompt calls from the action: neither the prompt
            // lock nor the UI lock is in the way.
            show_context(other);
            other.open();
            other.close();
            hide_context(other);
        },
        ButtonStyle::Success, ButtonStyle::Danger, true);
    open_info_prompt("Second", "", "OK", nullptr, ButtonStyle::Elevated);
    // Checked straight after the call: the replaced action has run by the time open_info_prompt
    // returns. It captures locals by reference, which are still alive then.
    EXPECT_EQ(replaced_runs, 1);
    EXPECT_TRUE(is_prompt_open());
    // The focus must still be on the new prompt's button although the action showed and hid
    // another context in between.
    EXPECT_TRUE(focused(prompt().cancel_button));
    EXPECT_EQ(text_after_pass(prompt().header), "Second");
    close_prompt();
    // Closing the second prompt, which has no action, must not run the first one's cancel again.
    EXPECT_EQ(replaced_runs, 1);
}

TEST_F(PromptTest, AButtonAnswersOnceAndAnActionThatOpensTheNextPromptKeepsItShown) {
    open_first_choice();
    const PromptElements e = prompt();
    press(e.confirm_button);
    press(e.cancel_button);  // a second press before the prompt went away
    press(e.confirm_button);
    EXPECT_EQ(first_confirm, 1);
    EXPECT_EQ(first_cancel, 0);
    EXPECT_FALSE(is_prompt_open());

    // Confirm opens a follow-up prompt: that one stays, and the answered
    // prompt's cancel does not run as "replaced".
    open_choice_prompt(
        "Delete?", "", "Delete", "Keep",
        [this] {
            // Runs while the confirm press is still being handled. The answered prompt must
            // already be done with by then, or its cancel would run as replaced, or the new prompt
            // would be closed with it.
            open_info_prompt(
                "Deleted", "", "OK", [this] { ++second_runs; }, ButtonStyle::Elevated);
        },
        [this] { ++first_cancel; }, ButtonStyle::Danger, ButtonStyle::Secondary, true);
    press(e.confirm_button);
    EXPECT_TRUE(is_prompt_open());
    // The count was never reset in this test, so zero covers the repeated presses above as well.
    EXPECT_EQ(first_cancel, 0);
    EXPECT_EQ(text_after_pass(e.header), "Deleted");
    press(e.cancel_button);
    EXPECT_EQ(second_runs, 1);
    EXPECT_FALSE(is_prompt_open());
}

TEST_F(PromptTest, TheInstalledThemesPromptPaletteAndItsSecondaryFallback) {
    look::apply();
    auto background = [](Element* b) { return shown_colour(b, PropertyId::BackgroundColor); };
    // focus_cancel false: the confirm button has the focus, the cancel button rests.
    auto open_quit = [](bool focus_cancel) {
        open_choice_prompt("Quit?", "", "Quit", "Cancel", nullptr, nullptr, ButtonStyle::Primary,
                           ButtonStyle::Secondary, focus_cancel);
    };
    open_quit(false);
    const PromptElements e = prompt();
    // The prompt palette over the buttons' own colours, on both buttons.
    EXPECT_EQ(background(e.confirm_button), rml_colour(look::Accent));  // its focus look
    EXPECT_EQ(background(e.cancel_button), rml_colour(look::Paper));
    e.cancel_button->handle_event(Event::hover_event(true));
    EXPECT_EQ(background(e.cancel_button), rml_colour(look::Ice));
    e.cancel_button->handle_event(Event::hover_event(false));
    // The theme's border width after the palette's own.
    EXPECT_EQ(e.cancel_button->get_base()->GetLocalProperty(PropertyId::BorderTopWidth)->Get<float>(),
              theme::border::width);
    close_prompt();

    // Without a secondary prompt palette the Secondary cancel button keeps
    // the Secondary colours over the prompt palette; the confirm button keeps
    // the prompt palette.
    theme::FrontendTheme without = theme::get_frontend_theme();
    // Changes the local copy; the installed theme stays as it was until the next line sets this
    // one.
    without.prompt.secondary_button.reset();
    theme::set_frontend_theme(without);
    // Refers into the local copy, which lives to the end of the test. The theme must have
    // secondary colours set for this to be valid.
    const theme::ButtonColors& secondary = *without.secondary_button_colors;
    open_quit(false);
    EXPECT_EQ(background(e.cancel_button), rml_colour(secondary.background));
    e.cancel_button->handle_event(Event::hover_event(true));
    EXPECT_EQ(background(e.cancel_button), rml_colour(secondary.hover_background));
    EXPECT_EQ(shown_colour(e.cancel_button, PropertyId::Color), rml_colour(secondary.hover_text));
    e.cancel_button->handle_event(Event::hover_event(false));
    // Replaces the open prompt to move the focus to cancel. The confirm button then rests, and the
    // hover colour is not mixed up with the focus look seen earlier.
    open_quit(true);
    e.confirm_button->handle_event(Event::hover_event(true));
    EXPECT_EQ(background(e.confirm_button), rml_colour(look::Ice));
    e.confirm_button->handle_event(Event::hover_event(false));
    close_prompt();
}

TEST_F(PromptTest, AStyleZeroButtonHoveredAndDisabledUnderTheInstalledTheme) {
    look::apply();
    // A plain button of style 0: the primary palette.
    ContextId scratch = create_context();
    scratch.open();
    auto* plain = scratch.create_element<Button>(scratch.get_root_element(), std::string("Go"), ButtonStyle::Primary);
    plain->handle_event(Event::hover_event(true));
    EXPECT_EQ(shown_colour(plain, PropertyId::BackgroundColor), rml_colour(look::Accent));
    EXPECT_EQ(shown_colour(plain, PropertyId::Color), rml_colour(look::Ink));
    // The hover ends before the button is disabled, so the colours below come from the disabled
    // state alone.
    plain->handle_event(Event::hover_event(false));
    plain->set_enabled(false);
    // A disabled plain button keeps the hue of its background and border but drops their alpha to
    // a quarter, while its text changes to Muted.
    Color quarter_paper = look::Paper, quarter_ink = look::Ink;
    quarter_paper.a /= 4;
    quarter_ink.a /= 4;
    EXPECT_EQ(shown_colour(plain, PropertyId::Color), rml_colour(look::Muted));
    EXPECT_EQ(shown_colour(plain, PropertyId::BackgroundColor), rml_colour(quarter_paper));
    EXPECT_EQ(shown_colour(plain, PropertyId::BorderTopColor), rml_colour(quarter_ink));
    scratch.close();

    // The prompt's style-0 button wears the prompt palette over it.
    open_quit_game_prompt();
    PromptElements e = prompt();
    // The header text is still queued here and reaches the element with the next pass, which the
    // line below runs.
    EXPECT_EQ(e.header->get_base()->GetInnerRML(), "");
    EXPECT_EQ(text_after_pass(e.header), "Are you sure you want to quit?");
    EXPECT_TRUE(focused(e.cancel_button));
    e.context.open();
    e.confirm_button->handle_event(Event::hover_event(true));
    // The same style under the same hover gave Accent on the plain button above, so Ice shows that
    // the prompt palette wins.
    EXPECT_EQ(shown_colour(e.confirm_button, PropertyId::BackgroundColor), rml_colour(look::Ice));
    e.confirm_button->handle_event(Event::hover_event(false));
    e.confirm_button->set_enabled(false);
    // The prompt palette has its own disabled background, Frost, in place of the plain button's
    // quarter-alpha Paper.
    EXPECT_EQ(shown_colour(e.confirm_button, PropertyId::BackgroundColor), rml_colour(look::Frost));
    EXPECT_EQ(shown_colour(e.confirm_button, PropertyId::Color), rml_colour(look::Muted));
    // The button belongs to the shared prompt, so it is enabled again before the prompt closes.
    e.confirm_button->set_enabled(true);
    e.context.close();
    close_prompt();
}

}  // namespace
