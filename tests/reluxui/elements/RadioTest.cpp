// Radio group: selection, callbacks, element values, navigation and the
// focus pulse.

#include "reluxui/src/elements/Radio.h"

#include "tests/reluxui/elements/ElementsTestSupport.h"

using namespace reluxui;
using theme::color;
using PropertyId = Rml::PropertyId;

namespace {

// Drives a radio group through clicks, direct setters and focus events, and compares its index,
// the "checked" style of its options and the callbacks it sends. MakeRadio builds a group whose
// index callback appends to heard, so a silent change shows as a log that did not grow. The focus
// test moves the logical clock before a pass and then reads the colour. One test replaces the
// global frontend theme, so the tear-down puts the default back for the tests that follow.
class RadioTest : public reluxui_elements_test::WidgetTest {
protected:
    void TearDown() override {
        theme::set_frontend_theme(theme::make_default_frontend_theme());
        WidgetTest::TearDown();
    }
    Radio* MakeRadio(int options) {
        auto* r = id.create_element<Radio>(root);
        for (int i = 0; i < options; ++i)
            r->add_option("Option " + std::to_string(i));
        // Registered after the options are added, so heard records only what happens once the
        // group is built.
        r->add_index_changed_callback([this](uint32_t i) { heard.push_back(i); });
        return r;
    }
    // Reads the style flag of each option rather than the index, so the tests can tell when the
    // two part, as with an index beyond the last option.
    static std::vector<bool> checked(Radio* r) {
        std::vector<bool> out;
        for (RadioOption* o : r->get_options())
            out.push_back(o->is_style_enabled("checked"));
        return out;
    }
    std::vector<uint32_t> heard;
};

TEST_F(RadioTest, FirstOptionStartsSelectedEvenAfterAnEarlierIndex) {
    auto* r = id.create_element<Radio>(root);
    r->set_index(2);  // no options yet: stored only
    EXPECT_EQ(r->get_index(), 2u);
    r->add_option("A");
    r->add_option("B");
    // The first option added replaces the stored 2 with 0; the second leaves the selection alone.
    EXPECT_EQ(r->get_index(), 0u);
    EXPECT_EQ(checked(r), (std::vector<bool>{true, false}));
    EXPECT_EQ(r->get_type_name(), "LabelRadio");
    EXPECT_EQ(r->get_options()[0]->get_type_name(), "LabelRadioOption");
    PassOpen();
    EXPECT_EQ(shown_text(r->get_options()[1]), "B");
}

TEST_F(RadioTest, ClicksSelectAndNotifyCodeSelectsSilently) {
    Radio* r = MakeRadio(3);
    // The context is closed while the document layer dispatches events and reopened afterwards, as
    // PassOpen does around a pass.
    id.close();
    r->get_options()[2]->get_base()->DispatchEvent("click", {});
    r->get_options()[2]->get_base()->DispatchEvent("click", {});  // already selected: no callback
    id.open();
    EXPECT_EQ(heard, (std::vector<uint32_t>{2}));
    EXPECT_EQ(checked(r), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(rml->GetFocusElement(), r->get_options()[2]->get_base());

    struct Case {
        ElementValue value;
        uint32_t index;
        std::vector<bool> checked;
    };
    // Fractions are cut, so 2.9 gives 2 and 0.2 gives 0. The empty value finds the index at 0 and
    // leaves it there. 7 is stored as it is although there are three options, which leaves none
    // checked, and -3.0 ends at 0 instead of wrapping to a huge unsigned index.
    for (const Case& c : {Case{uint32_t(1), 1, {false, true, false}}, Case{2.9f, 2, {false, false, true}},
                          Case{0.2, 0, {true, false, false}}, Case{std::monostate{}, 0, {true, false, false}},
                          Case{uint32_t(7), 7, {false, false, false}}, Case{-3.0, 0, {true, false, false}}}) {
        r->set_input_value(c.value);
        EXPECT_EQ(r->get_index(), c.index);
        EXPECT_EQ(r->get_input_value_u32(), c.index);
        EXPECT_EQ(checked(r), c.checked) << c.index;
    }
    // Still only the click's entry: none of the six values set from code was reported.
    EXPECT_EQ(heard.size(), 1u);
    r->option_selected(1);
    EXPECT_EQ(heard, (std::vector<uint32_t>{2, 1}));
    r->set_index_internal(1, true, true);  // forced: reported again
    EXPECT_EQ(heard, (std::vector<uint32_t>{2, 1, 1}));
}

TEST_F(RadioTest, NavigationSettersReachOnlyTheEdgesTheyConcern) {
    Radio* r = MakeRadio(3);
    // Turns a navigation property into text: "-" when unset, "none" or "auto" for a keyword,
    // otherwise the target selector. The unit is tested first because a keyword is held as an int
    // and a selector as a string.
    auto nav = [&](Element* e, PropertyId pid) {
        const Rml::Property* p = prop(e, pid);
        if (!p)
            return std::string("-");
        if (p->unit == Rml::Unit::KEYWORD)
            return std::string(p->Get<int>() == 0 ? "none" : "auto");
        return p->Get<std::string>();
    };
    RadioOption* first = r->get_options()[0];
    RadioOption* middle = r->get_options()[1];
    RadioOption* last = r->get_options()[2];
    // The chain between neighbours from add_option.
    EXPECT_EQ(nav(first, PropertyId::NavRight), "#" + middle->get_id());
    EXPECT_EQ(nav(last, PropertyId::NavLeft), "#" + middle->get_id());
    // Right concerns only the last option and the group itself; the links between neighbours must
    // survive.
    r->set_nav_none(NavDirection::Right);
    EXPECT_EQ(nav(last, PropertyId::NavRight), "none");
    EXPECT_EQ(nav(middle, PropertyId::NavRight), "#" + last->get_id());
    EXPECT_EQ(nav(r, PropertyId::NavRight), "none");
    r->set_nav_manual(NavDirection::Left, "#elsewhere");
    EXPECT_EQ(nav(first, PropertyId::NavLeft), "#elsewhere");
    EXPECT_EQ(nav(middle, PropertyId::NavLeft), "#" + first->get_id());
    // Up leads out of the row from every option, so here all of them change, unlike with Left and
    // Right.
    r->set_nav_none(NavDirection::Up);
    for (RadioOption* o : r->get_options())
        EXPECT_EQ(nav(o, PropertyId::NavUp), "none");
    r->set_nav_auto(NavDirection::Up);
    for (RadioOption* o : r->get_options())
        EXPECT_EQ(nav(o, PropertyId::NavUp), "auto");
}

TEST_F(RadioTest, FocusedOptionPulsesUnlessThemed) {
    Radio* r = MakeRadio(2);
    std::vector<bool> focus;
    r->set_focus_callback([&](bool f) { focus.push_back(f); });
    RadioOption* o = r->get_options()[1];
    o->handle_event(Event::focus_event(true));
    // The clock now reads 1125 ms, and it is moved before the pass so that the pass sees it. At
    // this point of the pulse the colour is exactly Secondary.
    set_clock_ms(750 + 375);
    PassOpen();
    EXPECT_EQ(colour(o, PropertyId::Color), theme_colour(color::Secondary));
    o->handle_event(Event::focus_event(false));
    EXPECT_EQ(focus, (std::vector<bool>{true, false}));
    // Disabling the group disables every option.
    r->set_enabled(false);
    EXPECT_FALSE(o->is_focusable());
    EXPECT_TRUE(o->is_style_enabled("disabled"));

    theme::FrontendTheme frontend = theme::make_default_frontend_theme();
    // The radio part of the theme is optional and must be given a value before its focus style can
    // be written.
    frontend.radio.emplace();
    frontend.radio->focus.set_color(Color{1, 2, 3, 255});
    theme::set_frontend_theme(frontend);
    Radio* themed = MakeRadio(1);
    RadioOption* t = themed->get_options()[0];
    EXPECT_TRUE(t->is_themed());
    t->handle_event(Event::focus_event(true));
    set_clock_ms(750 * 2);
    PassOpen();
    EXPECT_EQ(colour(t, PropertyId::Color), Rml::Colourb(1, 2, 3, 255));
}

}  // namespace
