// The mods menu's rows and details panel on the widget tests' open context:
// the nearest recorded top and the drop slot as plain functions, the spacer's
// animation on the logical clock, what a row reports, and the panel's lines,
// locks and callbacks.

#include "reluxui/src/screens/ModDetailsPanel.h"
#include "reluxui/src/screens/ModEntries.h"

#include "librelux/src/mods/Mods.h"
#include "reluxui/src/elements/Button.h"
#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/Toggle.h"
#include "tests/reluxui/elements/ElementsTestSupport.h"

#include <limits>
#include <string>
#include <vector>

using namespace reluxui;
using PropertyId = Rml::PropertyId;
using relux::mods::DeprecationStatus;

namespace {

// The tops are walked in order while the distance to the point shrinks, so they have to be passed
// in ascending order. With tops 0, 130 and 260 and the point 65, the first two distances are both
// 65: the second does not shrink, and index 0 is kept. At 65.5 the second distance is 64.5, and
// index 1 wins.
TEST(ModDrag, TheNearestRecordedTopKeepsTheEarlierOfEqualDistances) {
    // Both distances to infinity are infinite, and a comparison with NaN is false, so in neither
    // case does a distance shrink and index 0 stays.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<float> tops;
        float top;
        uint32_t expected;
    };
    // An empty list also answers 0, so the result is no proof that a row exists. In the last row
    // the distances run 100, 200, 0: the walk ends at 200 and misses the exact match at index 2.
    const Case cases[] = {
        {"no tops", {}, 50, 0},
        {"one top", {0}, 500, 0},
        {"on a top", {0, 130, 260}, 130, 1},
        {"halfway between two", {0, 130, 260}, 65, 0},
        {"just past halfway", {0, 130, 260}, 65.5f, 1},
        {"above the first", {0, 130, 260}, -400, 0},
        {"below the last", {0, 130, 260}, 9000, 2},
        {"equal tops", {0, 130, 130, 260}, 130, 1},
        {"an infinite point", {0, 130}, inf, 0},
        {"a point that is no number", {0, 130}, nan, 0},
        // The walk stops at the first distance that does not shrink.
        {"tops out of order", {0, 300, 100}, 100, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearest_entry_top(c.tops, c.top), c.expected) << c.what;
}

TEST(ModDrag, TheDropSlotSkipsTheDraggedRowsOwnGap) {
    struct Case {
        uint32_t dragged, position, slot;
    };
    // A position past the dragged row comes out one higher, because that row still has its own gap
    // in the list: 0 to 2 gives 3. A position at or before the dragged row is passed through, as 2
    // to 1 gives 1.
    for (const Case c : {Case{0, 0, 0}, Case{0, 2, 3}, Case{2, 0, 0}, Case{1, 1, 1}, Case{1, 2, 3}, Case{2, 1, 1}})
        EXPECT_EQ(mod_drop_slot(c.dragged, c.position), c.slot) << c.dragged << " to " << c.position;
}

TEST(ModDrag, ASpacerStepMovesAtMost1000DpPerSecond) {
    struct Case {
        float height, target;
        double seconds;
        float expected;
    };
    // 0.1 s allows 100 dp and takes 128 down to 28. Five seconds would allow 5000 dp, so the step
    // is cut off at the target, and a negative time must leave the height at 50.
    for (const Case c : {Case{0, 128, 0.064, 64}, Case{0, 128, 0.128, 128}, Case{0, 128, 5, 128}, Case{128, 0, 0.1, 28},
                         Case{50, 0, -1, 50}, Case{10, 10, 0.5, 10}})
        EXPECT_FLOAT_EQ(step_spacer_height(c.height, c.target, c.seconds), c.expected)
            << c.height << " to " << c.target << " in " << c.seconds;
}

class ModEntriesTest : public reluxui_elements_test::WidgetTest {
protected:
    float height_of(Element* e) { return number(e, PropertyId::Height); }
    // The long and the short description differ so that a test can tell which one a label took:
    // the row shows "M", the panel "What M does". The version's suffix carries its own hyphen,
    // hence "1.2.3-beta".
    static relux::mods::ModDetails details(std::vector<std::string> authors) {
        relux::mods::ModDetails d;
        d.mod_id = "m";
        d.display_name = "Mod M";
        d.description = "What M does";
        d.short_description = "M";
        d.version = relux::Version(1, 2, 3, "-beta");
        d.authors = std::move(authors);
        return d;
    }
    static std::string shown(Element* e) { return e->get_base()->GetInnerRML(); }
    static bool displayed(Element* e) {
        // This looks at the element's own properties, not at the style sheet's. Null means that no
        // display value was set on the element, which counts as displayed.
        const Rml::Property* value = e->get_base()->GetLocalProperty(PropertyId::Display);
        return value == nullptr || value->Get<int>() != int(Display::None);
    }
};

// 0 to 128 dp takes 0.128 s and ends exactly at 128; retargeted half-way the
// spacer turns around from where it is; without animation it jumps.
TEST_F(ModEntriesTest, ASpacerOpensOnTheLogicalClockAndTurnsAroundMidWay) {
    auto* spacer = id.create_element<ModEntrySpacer>(root);
    EXPECT_FLOAT_EQ(height_of(spacer), 0);
    spacer->set_target_height(128, true);
    EXPECT_FLOAT_EQ(spacer->get_height(), 0) << "the animation starts at the next update";
    // The pass after the clock moves is what applies the step: 32 ms gives 32 dp, and 96 ms more
    // complete the 128.
    advance_clock_ms(32);
    PassOpen();
    EXPECT_NEAR(spacer->get_height(), 32, 1e-3);
    advance_clock_ms(96);
    PassOpen();
    EXPECT_FLOAT_EQ(spacer->get_height(), 128);
    EXPECT_FLOAT_EQ(height_of(spacer), 128);
    advance_clock_ms(100);
    PassOpen();
    EXPECT_FLOAT_EQ(spacer->get_height(), 128) << "it stays at its target";

    // The 100 ms spent idle at the target must not count towards the new animation: after 50 ms
    // the height is 128 - 50 = 78.
    spacer->set_target_height(0, true);
    advance_clock_ms(50);
    PassOpen();
    EXPECT_NEAR(spacer->get_height(), 78, 1e-3);
    spacer->set_target_height(128, true);
    advance_clock_ms(20);
    PassOpen();
    EXPECT_NEAR(spacer->get_height(), 98, 1e-3) << "back up from 78";
    // The jump takes effect without a pass, and it has to end the running animation too, or the
    // pass below would move the height on from 5.
    spacer->set_target_height(5, false);
    EXPECT_FLOAT_EQ(spacer->get_height(), 5);
    EXPECT_FLOAT_EQ(height_of(spacer), 5);
    advance_clock_ms(20);
    PassOpen();
    EXPECT_FLOAT_EQ(spacer->get_height(), 5);

    spacer->set_active(true);
    EXPECT_TRUE(spacer->is_active());
    EXPECT_EQ(colour(spacer, PropertyId::BackgroundColor).alpha, 63);
    spacer->set_active(false);
    EXPECT_EQ(colour(spacer, PropertyId::BackgroundColor).alpha, 0);
}

// A row reports its index on focus gained and lost and on drags; hovering
// marks its view; a click selects nothing.
TEST_F(ModEntriesTest, ARowReportsItsIndexOnFocusAndDrag) {
    auto* row = id.create_element<ModEntryButton>(root, 4u);
    std::vector<uint32_t> selected;
    std::vector<std::pair<uint32_t, DragPhase>> drags;
    row->set_mod_selected_callback([&](uint32_t index) { selected.push_back(index); });
    row->set_mod_drag_callback([&](uint32_t index, const EventDrag& drag) { drags.push_back({index, drag.phase}); });
    row->handle_event(Event::click_event(1, 1));
    EXPECT_TRUE(selected.empty());
    row->handle_event(Event::focus_event(true));
    EXPECT_TRUE(row->get_view()->is_style_enabled("focus"));
    row->handle_event(Event::focus_event(false));
    EXPECT_FALSE(row->get_view()->is_style_enabled("focus"));
    // Gaining and losing the focus both report the same index with nothing to tell them apart, so
    // a receiver that needs the difference must find it elsewhere.
    EXPECT_EQ(selected, (std::vector<uint32_t>{4, 4}));
    row->handle_event(Event::hover_event(true));
    EXPECT_TRUE(row->get_view()->is_style_enabled("hover"));
    row->handle_event(Event::drag_event(3, 9, DragPhase::Move));
    EXPECT_EQ(drags, (std::vector<std::pair<uint32_t, DragPhase>>{{4, DragPhase::Move}}));
    row->set_selected(true);
    EXPECT_TRUE(row->get_view()->is_style_enabled("checked"));
    row->set_mod_enabled(false);
    EXPECT_FLOAT_EQ(number(row->get_view(), PropertyId::Opacity), 0.5f);
    row->set_mod_details(details({}));
    PassOpen();
    EXPECT_EQ(shown(row->get_view()->get_name_label()), "Mod M");
    EXPECT_EQ(shown(row->get_view()->get_description_label()), "M");
}

TEST_F(ModEntriesTest, TheAuthorsAndStatusLines) {
    EXPECT_EQ(mod_authors_line({}), "Authors:");
    EXPECT_EQ(mod_authors_line({"Ann"}), "Authors: Ann");
    EXPECT_EQ(mod_authors_line({"Ann", "Bo", "Cy"}), "Authors: Ann, Bo, Cy");
    // A mod that is not deprecated still gets a line, because a lock then has the other reason: an
    // enabled mod needs it.
    EXPECT_EQ(mod_status_line(DeprecationStatus::NotDeprecated), "A currently enabled mod requires this mod");
    for (DeprecationStatus status :
         {DeprecationStatus::Integrated, DeprecationStatus::UpdateRequired, DeprecationStatus::UninstallRequired})
        EXPECT_EQ(mod_status_line(status), relux::mods::deprecation_status_to_message(status));
}

// What set_mod_details shows for each combination the menu passes.
TEST_F(ModEntriesTest, ThePanelShowsTheLockAndItsReason) {
    auto* panel = id.create_element<ModDetailsPanel>(root);
    struct Case {
        const char* what;
        bool enabled, toggle_enabled, show_status, configurable;
        DeprecationStatus status;
        const char* line;  // null: hidden
    };
    // The word "deprecated" in the line column is a marker, which the check below swaps for the
    // message of that row's status. The last row pairs a deprecation with show_status off, so the
    // label must stay hidden whatever the status is.
    const Case cases[] = {
        {"a free mod", true, true, false, true, DeprecationStatus::NotDeprecated, nullptr},
        {"required by another", true, false, true, false, DeprecationStatus::NotDeprecated,
         "A currently enabled mod requires this mod"},
        {"deprecated", false, false, true, false, DeprecationStatus::Integrated, "deprecated"},
        {"a status not to show", false, true, false, false, DeprecationStatus::UpdateRequired, nullptr},
    };
    // One panel takes the rows in turn, so a call also has to undo the one before: the status
    // label shown by the third row must be hidden again by the fourth.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel->set_mod_details(details({"Ann", "Bo"}), "?/mods/m/thumb", c.enabled, c.toggle_enabled, c.show_status,
                               c.configurable, c.status);
        PassOpen();
        EXPECT_EQ(shown(panel->get_title_label()), "Mod M");
        EXPECT_EQ(shown(panel->get_version_label()), "1.2.3-beta");
        EXPECT_EQ(shown(panel->get_authors_label()), "Authors: Ann, Bo");
        EXPECT_EQ(shown(panel->get_description_label()), "What M does");
        EXPECT_EQ(panel->get_enable_toggle()->is_checked(), c.enabled);
        EXPECT_EQ(panel->get_enable_toggle()->is_enabled(), c.toggle_enabled);
        EXPECT_EQ(panel->get_configure_button()->is_enabled(), c.configurable);
        EXPECT_EQ(displayed(panel->get_status_label()), c.line != nullptr);
        if (c.line != nullptr) {
            const std::string line = std::string(c.line) == "deprecated"
                                         ? relux::mods::deprecation_status_to_message(c.status)
                                         : std::string(c.line);
            EXPECT_EQ(shown(panel->get_status_label()), escape_rml(line));
        }
    }
    panel->disable_toggle();
    EXPECT_FALSE(panel->get_enable_toggle()->is_enabled());
}

TEST_F(ModEntriesTest, ThePanelsCallbacksAreReplacedAndMayBeUnset) {
    auto* panel = id.create_element<ModDetailsPanel>(root);
    // Neither callback is set yet, so both calls must do nothing instead of calling an empty
    // function.
    panel->enable_toggle_checked(true);
    panel->configure_button_pressed();
    std::vector<std::string> heard;
    panel->set_mod_toggled_callback([&](bool on) { heard.push_back(on ? "first on" : "first off"); });
    panel->set_mod_toggled_callback([&](bool on) { heard.push_back(on ? "on" : "off"); });
    panel->set_mod_configure_pressed_callback([&] { heard.push_back("configure"); });
    // The mod starts disabled, so the click below turns the toggle on. As just two entries are
    // heard in the end, filling the panel must not report a toggle itself.
    panel->set_mod_details(details({}), "", false, true, false, true, DeprecationStatus::NotDeprecated);
    // The click is dispatched on the RmlUi element with the context closed and has to reach the
    // callback from there. The context is opened again for the button, which is handed its event
    // directly.
    id.close();
    panel->get_enable_toggle()->get_base()->DispatchEvent("click", {});
    id.open();
    panel->get_configure_button()->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(heard, (std::vector<std::string>{"on", "configure"}));
    PassOpen();
    EXPECT_EQ(shown(panel->get_authors_label()), "Authors:");
}

}  // namespace
