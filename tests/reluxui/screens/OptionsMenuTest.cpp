// The options menu over the sample page, driven by UI passes: one row per
// option, the drain of the page's pending updates, Apply and its dirty state,
// the dependencies, the description pane and the rows' widgets.

#include "reluxui/src/screens/ConfigOptionsMenu.h"

#include "librelux/src/files/Files.h"
#include "reluxui/src/elements/Button.h"
#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/Radio.h"
#include "reluxui/src/elements/Slider.h"
#include "reluxui/src/elements/TextInput.h"
#include "reluxui/src/elements/Toggle.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/reluxui/elements/ElementsTestSupport.h"
#include "tests/reluxui/screens/SamplePage.h"

#include <functional>
#include <memory>

using namespace reluxui;
using relux::config::Config;
using relux::config::ConfigOptionValue;
using screens_test::kHigh;
using screens_test::kLow;
using screens_test::kMedium;
using screens_test::python_json;

namespace {

// Fixture that ties a page, its file and a menu together. The page belongs to the fixture, while
// the menu sits under root and receives the page and the lock as raw pointers. A test that builds
// a second page therefore clears root first, so that no menu is left pointing at the replaced one.
class OptionsMenuTest : public reluxui_elements_test::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        // Has to come before make_page, because the tests expect the page named "sample" to read
        // and write sample.json inside this folder.
        relux::register_config_path(folder.path());
    }
    void TearDown() override {
        WidgetTest::TearDown();
        // Registers an empty path so that this fixture's folder is not still the config path when
        // the next test starts.
        relux::register_config_path({});
    }
    // The sample page, read from `file_text` when given (else from its defaults).
    void make_page(bool confirm_edits, const std::string& file_text = {}) {
        // The last argument decides whether an edit is committed at once or waits as a temporary
        // value until Apply.
        page = std::make_unique<Config>("Sample", "sample", confirm_edits);
        // The options are declared before load_config, so that the loader has options to match the
        // file's keys against.
        screens_test::add_sample_options(*page);
        // With no text nothing is written, and load_config meets whatever the folder already
        // holds. A sample.json saved by an earlier page of the same test would be read here
        // instead of the defaults.
        if (!file_text.empty())
            phc::test::TempFolder::write_text(folder / "sample.json", file_text);
        page->load_config();
    }
    ConfigPageOptionsMenu* make_menu(bool markup = false) {
        // Hands over the same mutex that change() takes, so the menu and a simulated outside
        // change share one lock.
        menu = id.create_element<ConfigPageOptionsMenu>(root, page.get(), markup, &lock);
        // Runs one UI pass, so a test starts from a menu that has already been through a pass.
        PassOpen();
        return menu;
    }
    template <typename Row>
    Row* row(const std::string& option_id) {
        // A missing row and a row of another type both come out as null, and the failure message
        // names the option concerned.
        auto* found = dynamic_cast<Row*>(menu->get_element_from_option_id(option_id));
        EXPECT_NE(found, nullptr) << option_id;
        return found;
    }
    // A change of the page as another thread would make it: under the page's lock.
    void change(const std::function<void(Config&)>& what) {
        // The guard ends with this function, so the lock is free again before the test runs its
        // next pass. The work happens on the test's own thread; the lock only reproduces the
        // calling convention of another one.
        std::lock_guard guard(lock);
        what(*page);
    }
    std::string description() { return shown_text(menu->get_description()); }
    std::string file() { return python_json(folder / "sample.json"); }
    // Gives the exact text expected in the saved file: keys in alphabetical order, no blanks, the
    // choice stored by name. file_with(90) yields "fps":90 with the other five options at their
    // defaults, so one comparison also shows that a save changed nothing else.
    static std::string file_with(int fps) {
        return R"({"debug":false,"fps":)" + std::to_string(fps) +
               R"(,"name":"Rider","quality":"medium","subtitles":true,"volume":50})";
    }

    phc::test::TempFolder folder;
    // Reassigned by each make_page call, which destroys the previous page.
    std::unique_ptr<Config> page;
    std::recursive_mutex lock;
    // The menu built last, not owned here. After root->clear_children() it must not be used until
    // make_menu sets it again.
    ConfigPageOptionsMenu* menu = nullptr;
};

// Checks the state right after building, with no edits. "debug" is hidden from the start, yet it
// still has a row, so the list position of an option does not depend on which options are visible.
TEST_F(OptionsMenuTest, EveryOptionGetsTheRowOfItsKindInSchemaOrderHiddenOnesBuiltHidden) {
    make_page(false);
    make_menu();
    struct Expected {
        const char* id;
        const char* type;
        bool hidden;
    };
    // This is the order in which the options were declared, not the alphabetical order of the
    // saved file: "quality" comes first and "debug" last.
    const Expected rows[] = {{"quality", "ConfigOptionEnum", false},   {"volume", "ConfigOptionNumber", false},
                             {"fps", "ConfigOptionNumber", false},     {"name", "ConfigOptionString", false},
                             {"subtitles", "ConfigOptionBool", false}, {"debug", "ConfigOptionBool", true}};
    // Asserted rather than expected, because the loop below indexes the menu's list by the length
    // of this table.
    ASSERT_EQ(menu->get_option_elements().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        ConfigOptionElement* r = menu->get_option_elements()[i];
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(r->get_option_id(), rows[i].id);
        EXPECT_EQ(r->get_type_name(), rows[i].type);
        EXPECT_EQ(r->get_display(), rows[i].hidden ? Display::None : Display::Flex);
        // A row built hidden is disabled as well as not displayed, so both properties are checked
        // against the same flag.
        EXPECT_EQ(r->is_enabled(), !rows[i].hidden);
    }
    // What each widget shows: a choice by value, a percent and a plain
    // number, the text, the switch.
    EXPECT_EQ(row<ConfigOptionEnum>("quality")->get_radio()->get_index(), 1u);
    EXPECT_EQ(shown_text(row<ConfigOptionNumber>("volume")->get_slider()->get_label()), "50%");
    EXPECT_EQ(shown_text(row<ConfigOptionNumber>("fps")->get_slider()->get_label()), "60");
    EXPECT_EQ(row<ConfigOptionString>("name")->get_text_input()->get_text(), "Rider");
    EXPECT_TRUE(row<ConfigOptionBool>("subtitles")->get_toggle()->is_checked());
    EXPECT_EQ(shown_text(row<ConfigOptionEnum>("quality")->get_name_label()), "Quality");
    // Only a confirmation page has a footer.
    EXPECT_EQ(menu->get_apply_button(), nullptr);
    // The footer element exists on a direct page too; it has no button and takes no part in the
    // layout.
    EXPECT_EQ(menu->footer->get_display(), Display::None);
}

TEST_F(OptionsMenuTest, EachPendingUpdateKindReachesItsRowAtTheNextPassAndTheListEmpties) {
    make_page(false);
    make_menu();
    // Hovering "fps" first gives the description pane a subject, which the two description cases
    // at the end of the table rely on.
    menu->on_option_hover("fps");
    PassOpen();
    struct Case {
        const char* what;
        std::function<void(Config&)> change;
        std::function<bool()> shown;
    };
    // The cases share one page and run in this order, so effects pile up. The last one depends on
    // the one before it: "Smoother." must still be shown after the text of "name", which is not
    // hovered, has changed.
    const Case cases[] = {
        {"0 disabled", [](Config& p) { p.update_option_disabled("subtitles", true); },
         [&] { return !row<ConfigOptionBool>("subtitles")->get_toggle()->is_enabled(); }},
        {"1 hidden", [](Config& p) { p.update_option_hidden("volume", true); },
         [&] { return row<ConfigOptionNumber>("volume")->get_display() == Display::None; }},
        {"2 enum details", [](Config& p) { p.update_option_enum_details("quality", "Needs a restart"); },
         [&] { return shown_text(row<ConfigOptionEnum>("quality")->get_details_label()) == "Needs a restart"; }},
        {"3 enum value disabled", [](Config& p) { p.update_enum_option_disabled("quality", kHigh, true); },
         [&] {
             // The choices stand in the order low, medium, high, so disabling kHigh must affect
             // index 2 and leave 0 and 1 usable.
             const auto& choices = row<ConfigOptionEnum>("quality")->get_radio()->get_options();
             return choices[0]->is_enabled() && choices[1]->is_enabled() && !choices[2]->is_enabled();
         }},
        {"4 value", [](Config& p) { p.update_option_value("fps", 90.0); },
         [&] { return row<ConfigOptionNumber>("fps")->get_slider()->get_value() == 90; }},
        {"5 description of the hovered option", [](Config& p) { p.update_option_description("fps", "Smoother."); },
         [&] { return description() == "Smoother."; }},
        {"5 description of another option", [](Config& p) { p.update_option_description("name", "Changed."); },
         [&] { return description() == "Smoother."; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        change(c.change);
        // The change itself only queues an entry; the row is brought up to date by the passes that
        // follow.
        EXPECT_FALSE(page->pending_updates.empty());
        PassOpen();
        PassOpen();  // the texts queued by the update
        EXPECT_TRUE(c.shown());
        EXPECT_TRUE(page->pending_updates.empty());
    }
    // Rows are updated in place, never rebuilt.
    EXPECT_EQ(menu->get_option_elements().size(), 6u);
}

// The failing update is queued ahead of the good one on purpose. If the drain stopped at the first
// failure, "fps" would keep 60 and the list would not be empty.
TEST_F(OptionsMenuTest, AnUpdateForAnOptionWithoutARowIsReportedAndTheRestStillApplies) {
    make_page(false);
    make_menu();
    change([](Config& p) {
        // The menu built its rows before this option existed, so looking up "late" finds no row.
        p.add_bool_option("late", "Late", "Added after the menu was built.", false);
        p.update_option_value("late", true);
        p.update_option_value("fps", 120.0);
    });
    // Capturing starts after the change and ends after one pass, and the whole text is compared,
    // so the message must appear exactly once and with nothing around it.
    testing::internal::CaptureStdout();
    PassOpen();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to update conf option: 'late'\n");
    EXPECT_EQ(row<ConfigOptionNumber>("fps")->get_slider()->get_value(), 120);
    EXPECT_TRUE(page->pending_updates.empty());
}

// Follows "fps" through the three places a value can be: the temporary edit, the committed value
// and the file. Apply reflects the difference between the first two.
TEST_F(OptionsMenuTest, ApplyIsEnabledExactlyWhileThePageDiffersFromWhatIsCommitted) {
    make_page(true);
    make_menu();
    Button* apply = menu->get_apply_button();
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(menu->footer->get_display(), Display::Flex);
    EXPECT_FALSE(apply->is_enabled());
    Slider* fps = row<ConfigOptionNumber>("fps")->get_slider();

    fps->set_value_internal(90, false, true);  // the player drags the slider
    EXPECT_TRUE(apply->is_enabled());
    // The edit lives in the temporary value as 90, while the committed value and the file stay at
    // 60 until Apply.
    EXPECT_EQ(page->get_temp_option_value("fps"), ConfigOptionValue(90.0));
    EXPECT_EQ(page->get_option_value("fps"), ConfigOptionValue(60.0));
    EXPECT_EQ(file(), file_with(60));

    // Returning to 60 turns the button off again, so it depends on comparing values and not on
    // whether something was touched.
    fps->set_value_internal(60, false, true);  // and back to the committed value
    EXPECT_FALSE(apply->is_enabled());
    PassOpen();
    EXPECT_FALSE(apply->is_enabled());

    fps->set_value_internal(120, false, true);
    // One click commits 120 and writes the file. The button goes off within the click itself,
    // without waiting for a pass.
    apply->handle_event(Event::click_event(0, 0));
    EXPECT_FALSE(apply->is_enabled());
    EXPECT_EQ(page->get_option_value("fps"), ConfigOptionValue(120.0));
    EXPECT_EQ(file(), file_with(120));

    // A change made elsewhere (a reader on another thread) shows at the next pass.
    change([](Config& p) { p.set_option_value("fps", 200.0); });
    // The page now holds a temporary 200 against a committed 120, but the button has not heard of
    // it. An edit through a widget updates it directly; a change from elsewhere is noticed when a
    // pass compares the page again.
    EXPECT_FALSE(apply->is_enabled());
    PassOpen();
    EXPECT_TRUE(apply->is_enabled());
}

// Sends the menu action instead of clicking the button, since a direct page has no button to
// click. The same edit from 60 to 90 is made on both kinds of page.
TEST_F(OptionsMenuTest, TheApplyActionSavesAConfirmationPageAndNothingElse) {
    for (bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "confirmation page" : "direct page");
        make_page(confirm);
        make_menu();
        row<ConfigOptionNumber>("fps")->get_slider()->set_value_internal(90, false, true);
        // A direct page commits the edit at once but writes its file only
        // when its tab is left.
        EXPECT_EQ(page->get_option_value("fps"), ConfigOptionValue(confirm ? 60.0 : 90.0));
        menu->handle_event(Event::menu_action_event(MenuAction::Apply));
        EXPECT_EQ(page->get_option_value("fps"), ConfigOptionValue(90.0));
        // Separates the two cases: the confirmation page has now saved 90, while on the direct
        // page the action leaves the file at 60 although 90 is already committed.
        EXPECT_EQ(file(), file_with(confirm ? 90 : 60));
        if (confirm) {
            EXPECT_TRUE(menu->get_apply_button()->is_enabled());  // catches up at the next pass
            PassOpen();
            EXPECT_FALSE(menu->get_apply_button()->is_enabled());
        }
        // Removes the menu before the next round's make_page destroys the page it points to.
        root->clear_children();
        // The first round leaves 90 in sample.json. Without this removal the direct page would
        // load 90 instead of the default 60, and the file comparison would fail.
        for (const char* name : {"sample.json", "sample.json.bak"})
            std::filesystem::remove(folder / name);
    }
}

TEST_F(OptionsMenuTest, RulesGreyOutAndHideRowsInTheNextPassWithoutARebuild) {
    make_page(false);
    make_menu();
    // A copy of the row pointers, compared at the end to show that the same row objects lived
    // through all the rule changes.
    const std::vector<ConfigOptionElement*> before = menu->get_option_elements();
    auto* fps = row<ConfigOptionNumber>("fps");
    auto* name = row<ConfigOptionString>("name");

    row<ConfigOptionEnum>("quality")->get_radio()->option_selected(0);
    // The page holds the choice's value, not its position.
    EXPECT_EQ(page->get_option_value("quality"), ConfigOptionValue(kLow));
    PassOpen();
    // A disabled number greys the whole row, its name included.
    EXPECT_FALSE(fps->is_enabled());
    EXPECT_FALSE(fps->get_name_label()->is_enabled());

    // The toggle starts checked, so the first click stores false, which hides "name", and the
    // second stores true, which brings it back.
    Toggle* subtitles = row<ConfigOptionBool>("subtitles")->get_toggle();
    subtitles->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(page->get_option_value("subtitles"), ConfigOptionValue(false));
    PassOpen();
    EXPECT_EQ(name->get_display(), Display::None);
    // A zero height confirms that the hidden row leaves no gap in the list, which the display
    // property alone would not show.
    EXPECT_EQ(name->get_base()->GetBoundingClientRect().height, 0);
    subtitles->handle_event(Event::click_event(0, 0));
    PassOpen();
    EXPECT_EQ(name->get_display(), Display::Flex);
    EXPECT_TRUE(name->is_enabled());

    // Index 2 is the high choice, which lifts the rule that disabled "fps" at low quality.
    row<ConfigOptionEnum>("quality")->get_radio()->option_selected(2);
    PassOpen();
    EXPECT_TRUE(fps->is_enabled());
    EXPECT_EQ(menu->get_option_elements(), before);
    // The row's own widgets hand their values to the page.
    row<ConfigOptionString>("name")->get_text_input()->handle_event(Event::text_event("Skier"));
    EXPECT_EQ(page->get_option_value("name"), ConfigOptionValue(std::string("Skier")));
}

// A Number row built for an option its rules disable is shown but disabled:
// showing the row must not enable it.
TEST_F(OptionsMenuTest, ANumberRowBuiltForADisabledOptionStaysDisabled) {
    make_page(false, R"({"debug":false,"fps":60,"name":"Rider","quality":"low","subtitles":true,"volume":50})");
    // Guards the setup: if the file's "low" had not been loaded, "fps" would not be disabled by
    // its rule and the checks below would prove nothing.
    ASSERT_EQ(page->get_option_value("quality"), ConfigOptionValue(kLow));
    make_menu();
    auto* fps = row<ConfigOptionNumber>("fps");
    EXPECT_EQ(fps->get_display(), Display::Flex);
    EXPECT_FALSE(fps->is_enabled());
    EXPECT_FALSE(fps->get_name_label()->is_enabled());
    // Shows that the row is not stuck: once quality goes from low to high, the rule lets go and
    // the next pass enables it.
    row<ConfigOptionEnum>("quality")->get_radio()->option_selected(2);
    PassOpen();
    EXPECT_TRUE(fps->is_enabled());
}

// The pointer and the focus as the document layer delivers them: over a
// widget inside a row the row counts as hovered and shows its description,
// off the list the description clears; focusing a widget inside a row shows
// that row's.
TEST_F(OptionsMenuTest, ThePointerAndTheFocusOnARowsWidgetReachTheRow) {
    make_page(false);
    make_menu();
    // The pointer is matched against laid-out boxes, so the context needs a size, and a pass has
    // to run before positions are read.
    rml->SetDimensions(Rml::Vector2i(1280, 720));
    PassOpen();
    RadioOption* choice = row<ConfigOptionEnum>("quality")->get_radio()->get_options().at(1);
    // Takes the centre of the choice's border box: its offset plus half its size. A box at (100,
    // 40) measuring 200 by 30 would give (200, 55).
    const Rml::Vector2f at = choice->get_base()->GetAbsoluteOffset(Rml::BoxArea::Border) +
                             choice->get_base()->GetBox().GetSize(Rml::BoxArea::Border) * 0.5f;
    // The element scope is closed while the document layer handles the pointer and opened again
    // before the next pass. The second move below does the same.
    id.close();
    rml->ProcessMouseMove(int(at.x), int(at.y), 0);
    id.open();
    PassOpen();
    EXPECT_EQ(description(), "How the picture is &lt;b&gt;drawn&lt;/b&gt;.");
    id.close();
    rml->ProcessMouseMove(-100, -100, 0);
    id.open();
    PassOpen();
    EXPECT_EQ(description(), "");

    // Focus goes to the toggle, not to the row around it, so the description can change only if
    // the focus reaches the row.
    ASSERT_TRUE(row<ConfigOptionBool>("subtitles")->get_toggle()->focus());
    PassOpen();
    EXPECT_EQ(description(), "Shows what is said.");
    EXPECT_EQ(menu->get_hovered_option_id(), "subtitles");
}

TEST_F(OptionsMenuTest, EnumRowsDisableChoicesByValueAndShowNoneForAnUnknownValue) {
    make_page(false);
    make_menu();
    auto* quality = row<ConfigOptionEnum>("quality");
    const auto& choices = quality->get_radio()->get_options();
    // 99 matches none of the three choices. The radio then reports index 3, one past the last
    // choice, and none is drawn as checked.
    change([](Config& p) { p.update_option_value("quality", uint32_t(99)); });
    PassOpen();
    EXPECT_EQ(quality->get_radio()->get_index(), 3u);
    for (RadioOption* choice : choices)
        EXPECT_FALSE(choice->is_style_enabled("checked"));

    // The whole option disabled disables every choice; the name stays.
    change([](Config& p) { p.update_option_disabled("quality", true); });
    PassOpen();
    for (RadioOption* choice : choices)
        EXPECT_FALSE(choice->is_enabled());
    // Differs from a number row, whose name greys out with the row.
    EXPECT_TRUE(quality->get_name_label()->is_enabled());

    // Both updates are drained in one pass. The option as a whole is enabled again and just the
    // medium choice is off, so the two kinds of disabling are kept apart.
    change([](Config& p) {
        p.update_option_disabled("quality", false);
        p.update_enum_option_disabled("quality", kMedium, true);
    });
    PassOpen();
    EXPECT_TRUE(choices[0]->is_enabled());
    EXPECT_FALSE(choices[1]->is_enabled());
    EXPECT_TRUE(choices[2]->is_enabled());
}

// Runs twice because the pane treats a description differently by mode: with markup the tags are
// kept, and without it they are escaped and appear as written.
TEST_F(OptionsMenuTest, TheDescriptionPaneFollowsHoverAndFocusAndChangesWhileHovered) {
    for (bool markup : {false, true}) {
        SCOPED_TRACE(markup ? "markup" : "plain text");
        make_page(false);
        make_menu(markup);
        EXPECT_EQ(description(), "");
        row<ConfigOptionEnum>("quality")->handle_event(Event::hover_event(true));
        PassOpen();
        EXPECT_EQ(description(),
                  markup ? "How the picture is <b>drawn</b>." : "How the picture is &lt;b&gt;drawn&lt;/b&gt;.");
        // Leaving is sent to the menu, not to the row. The text clears, but the id of the last
        // hovered option is kept.
        menu->handle_event(Event::hover_event(false));
        PassOpen();
        EXPECT_EQ(description(), "");
        EXPECT_EQ(menu->get_hovered_option_id(), "quality");

        // Keyboard or controller focus counts as hovering.
        row<ConfigOptionNumber>("fps")->handle_event(Event::focus_event(true));
        PassOpen();
        EXPECT_EQ(description(), "Frames drawn each second.");
        change([](Config& p) { p.update_option_description("fps", "Now smoother."); });
        // Two passes: the first drains the update and queues the new text, the second puts it on
        // the label.
        PassOpen();
        PassOpen();
        EXPECT_EQ(description(), "Now smoother.");
        // Needed before the next round replaces the page this menu still refers to.
        root->clear_children();
    }
}

TEST_F(OptionsMenuTest, ACustomReaderFeedsTheRowsWithTheValuesItRead) {
    // The file holds "75%" as text and the choice by name. The reader turns them into the number
    // 75 and the third choice, index 2.
    make_page(false, R"({"volume": "75%", "quality": "high"})");
    make_menu();
    EXPECT_EQ(row<ConfigOptionNumber>("volume")->get_slider()->get_value(), 75);
    EXPECT_EQ(shown_text(row<ConfigOptionNumber>("volume")->get_slider()->get_label()), "75%");
    EXPECT_EQ(row<ConfigOptionEnum>("quality")->get_radio()->get_index(), 2u);
}

TEST_F(OptionsMenuTest, APageWithEveryOptionHiddenShowsAnEmptyListAndPane) {
    make_page(false);
    // These five plus "debug", which is hidden by default, cover the whole page. They are hidden
    // before the menu exists, so the rows are built hidden.
    for (const char* option : {"quality", "volume", "fps", "name", "subtitles"})
        page->update_option_hidden(option, true);
    make_menu();
    for (ConfigOptionElement* r : menu->get_option_elements())
        EXPECT_EQ(r->get_base()->GetBoundingClientRect().height, 0) << r->get_option_id();
    EXPECT_EQ(description(), "");
}

}  // namespace
