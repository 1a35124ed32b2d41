// Tab strip: the first tab, silent and notified changes, stepping past
// hidden tabs, hiding the active tab and the focus colour.

#include "reluxui/src/elements/Tabs.h"

#include "tests/reluxui/elements/ElementsTestSupport.h"

using namespace reluxui;
using theme::color;
using PropertyId = Rml::PropertyId;

namespace {

// Drives a TabSet by direct calls, by a click sent through the document and by focus events, then
// reads back the active index, the tabs' selected flags and the colours they carry. MakeTabs ties
// the strip's change callback to heard, so a test tells a notified change from a silent one by
// what that list holds. Colours that depend on focus are read after a pass, since the test sets
// the clock first and lets the update work out the colour from it.
class TabsTest : public reluxui_elements_test::WidgetTest {
protected:
    TabSet* MakeTabs(int count) {
        auto* set = id.create_element<TabSet>(root);
        // Registered before the first add_tab, so a notification caused by adding tabs would show
        // up in heard.
        set->set_change_tab_callback([this](int i) { heard.push_back(i); });
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(set->add_tab("Tab " + std::to_string(i)), i);
        return set;
    }
    // Reads the flag of each tab instead of the active index, so two selected tabs, or none,
    // cannot go unnoticed.
    static std::vector<bool> selected(TabSet* set) {
        std::vector<bool> out;
        for (Tab* t : set->get_tabs())
            out.push_back(t->is_selected());
        return out;
    }
    std::vector<int> heard;
};

TEST_F(TabsTest, TheFirstTabIsActiveAndUnderlinedWithoutACallback) {
    TabSet* set = MakeTabs(3);
    EXPECT_EQ(set->get_active_tab(), 0);
    EXPECT_EQ(selected(set), (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(heard.empty());
    Tab* first = set->get_tabs()[0];
    EXPECT_EQ(colour(first->get_indicator(), PropertyId::BackgroundColor), theme_colour(color::BorderSolid));
    EXPECT_EQ(colour(set->get_tabs()[1]->get_indicator(), PropertyId::BackgroundColor),
              theme_colour(color::Transparent));
    EXPECT_TRUE(first->is_style_enabled("checked"));
    // A click selects through the strip and notifies.
    id.close();
    // Dispatched on the document element, so the path from event to callback is covered too. The
    // context is closed meanwhile and reopened before the next widget calls.
    set->get_tabs()[2]->get_base()->DispatchEvent("click", {});
    id.open();
    EXPECT_EQ(heard, (std::vector<int>{2}));
    set->set_active_tab(2, true);   // the current tab: nothing
    set->set_active_tab(1, false);  // silent
    EXPECT_EQ(heard, (std::vector<int>{2}));
    EXPECT_EQ(selected(set), (std::vector<bool>{false, true, false}));
    set->set_active_tab(3, true);  // past the tabs: nothing
    EXPECT_EQ(set->get_active_tab(), 1);
}

TEST_F(TabsTest, SteppingWrapsAndSkipsHiddenTabs) {
    TabSet* set = MakeTabs(4);
    set->set_tab_visible(1, false);
    set->set_tab_visible(3, false);
    struct Case {
        int from, direction, expected;
    };
    // Tabs 0 and 2 are visible. From 2 forward, 3 is hidden and the search wraps to 0; from 0
    // backward it wraps to 3, skips it and stops at 2. The start may itself be hidden (1 gives 2)
    // or be -1 for no tab, which gives 0 going forward.
    for (Case c : {Case{0, 1, 2}, Case{2, 1, 0}, Case{0, -1, 2}, Case{2, -1, 0}, Case{1, 1, 2}, Case{-1, 1, 0}}) {
        EXPECT_EQ(set->get_next_tab_in_direction(c.from, c.direction), c.expected) << c.from << " " << c.direction;
    }
    set->set_tab_visible(2, false);
    EXPECT_EQ(set->get_next_tab_in_direction(0, 1), 0);  // alone: stays
    set->set_tab_visible(0, false);                      // the active tab: no visible one is left
    EXPECT_EQ(set->get_next_tab_in_direction(0, 1), -1);
    EXPECT_EQ(set->get_next_tab_in_direction(-1, 1), -1);
    // Hiding the inactive tabs 1, 3 and 2 and asking for neighbours notified nobody; losing the
    // last visible tab reports -1.
    EXPECT_EQ(heard, (std::vector<int>{-1}));
    EXPECT_EQ(set->get_active_tab(), -1);
    EXPECT_EQ(selected(set), (std::vector<bool>{false, false, false, false}));
    EXPECT_FALSE(set->get_tabs()[0]->is_focusable());
}

TEST_F(TabsTest, HidingTheActiveTabSelectsTheNextVisibleOne) {
    TabSet* set = MakeTabs(3);
    set->set_tab_visible(1, false);  // not active: nothing else changes
    EXPECT_TRUE(heard.empty());
    // Silent, so the 0 expected in heard below can come from nothing but hiding the active tab.
    set->set_active_tab(2, false);
    set->set_tab_visible(2, false);  // wraps past the hidden tab 1... to 0
    EXPECT_EQ(heard, (std::vector<int>{0}));
    set->set_tab_visible(2, true);
    // A shown tab is underlined only when it is the active one.
    EXPECT_EQ(colour(set->get_tabs()[2]->get_indicator(), PropertyId::BackgroundColor),
              theme_colour(color::Transparent));
    set->set_tab_visible(1, true);
    set->set_active_tab(1, true);
    EXPECT_EQ(colour(set->get_tabs()[1]->get_indicator(), PropertyId::BackgroundColor),
              theme_colour(color::BorderSolid));
}

TEST_F(TabsTest, FocusedTabPulsesOrTakesTheThemesFocusColour) {
    TabSet* set = MakeTabs(2);
    Tab* tab = set->get_tabs()[1];
    tab->handle_event(Event::focus_event(true));
    // The clock is set to absolute times: 1125 ms must give Secondary and 1500 ms SecondaryL.
    set_clock_ms(750 + 375);
    PassOpen();
    EXPECT_EQ(colour(tab, PropertyId::Color), theme_colour(color::Secondary));
    set_clock_ms(750 * 2);
    PassOpen();
    EXPECT_EQ(colour(tab, PropertyId::Color), theme_colour(color::SecondaryL));

    theme::TabTheme tab_theme;
    tab_theme.focus_color = Color{9, 8, 7, 255};
    tab_theme.indicator_color = Color{1, 1, 1, 255};
    tab_theme.tab.set_padding(5);
    set->apply_theme(tab_theme);
    // Padding and indicator colour are read without a pass, so apply_theme must set them itself;
    // the focus colour is checked after one.
    EXPECT_FLOAT_EQ(number(tab, PropertyId::PaddingLeft), 5);
    EXPECT_EQ(colour(set->get_tabs()[0]->get_indicator(), PropertyId::BackgroundColor), Rml::Colourb(1, 1, 1, 255));
    PassOpen();
    EXPECT_EQ(colour(tab, PropertyId::Color), Rml::Colourb(9, 8, 7, 255));
    tab->handle_event(Event::focus_event(false));
    PassOpen();
    // Tab 0 is still the active one, so tab 1 falls back to the inactive text colour.
    EXPECT_EQ(colour(tab, PropertyId::Color), theme_colour(color::TextInactive));
}

}  // namespace
