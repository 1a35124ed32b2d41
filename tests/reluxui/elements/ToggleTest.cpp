// Toggle and icon toggle: knob positions, the slide on the logical clock,
// silent and player changes, palettes and presets.

#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/PseudoBorder.h"
#include "reluxui/src/elements/Toggle.h"

#include "tests/reluxui/elements/ElementsTestSupport.h"

using namespace reluxui;
using theme::color;
using PropertyId = Rml::PropertyId;

namespace {

class ToggleTest : public reluxui_elements_test::WidgetTest {
protected:
    float knob_left(Toggle* t) { return number(t->get_floater(), PropertyId::Left); }
};

TEST_F(ToggleTest, KnobRestsAtTheInsetOfEachEnd) {
    struct Case {
        ToggleSize size;
        float width, off, on;
    };
    for (Case c :
         {Case{ToggleSize::Small, 64, 6, 34}, Case{ToggleSize::Large, 144, 8, 80}, Case{ToggleSize(5), 144, 8, 80}}) {
        auto* t = id.create_element<Toggle>(root, c.size);
        EXPECT_FLOAT_EQ(number(t, PropertyId::Width), c.width);
        EXPECT_FLOAT_EQ(knob_left(t), c.off);
        t->set_checked(true);
        EXPECT_FLOAT_EQ(knob_left(t), c.on);
        EXPECT_FLOAT_EQ(t->floater_left_target(), c.on);
        EXPECT_TRUE(t->is_style_enabled("checked"));
        EXPECT_TRUE(t->get_floater()->is_style_enabled("checked"));
        EXPECT_TRUE(t->get_inner()->is_style_enabled("checked"));
    }
}

TEST_F(ToggleTest, AClickSlidesTheKnobAt740DpPerSecond) {
    auto* t = id.create_element<Toggle>(root, ToggleSize::Large);
    std::vector<bool> heard;
    t->add_checked_callback([&](bool c) { heard.push_back(c); });
    PassOpen();  // the first update of a new element only confirms the position
    EXPECT_FLOAT_EQ(knob_left(t), 8);
    id.close();
    t->get_base()->DispatchEvent("click", {});
    id.open();
    EXPECT_EQ(heard, (std::vector<bool>{true}));
    EXPECT_TRUE(t->is_checked());
    EXPECT_FLOAT_EQ(knob_left(t), 8);  // the slide starts in the next pass
    advance_clock_ms(50);              // 37 dp
    PassOpen();
    EXPECT_NEAR(knob_left(t), 8 + 37, 1e-3);
    advance_clock_ms(40);  // 29.6 dp more
    PassOpen();
    EXPECT_NEAR(knob_left(t), 8 + 37 + 29.6, 1e-3);
    // The whole 72 dp take 72/740 s; past that the knob stops at its target.
    advance_clock_ms(1000.0 * 72 / 740 - 90 + 0.01);
    PassOpen();
    EXPECT_FLOAT_EQ(knob_left(t), 80);
    EXPECT_FLOAT_EQ(t->get_floater_position(), 80);
    // A long pause between updates makes the knob jump to its target.
    id.close();
    t->get_base()->DispatchEvent("click", {});
    id.open();
    advance_clock_ms(5000);
    PassOpen();
    EXPECT_FLOAT_EQ(knob_left(t), 8);
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    // A clock that went back counts as no time.
    id.close();
    t->get_base()->DispatchEvent("click", {});
    id.open();
    advance_clock_ms(-100);
    PassOpen();
    EXPECT_FLOAT_EQ(knob_left(t), 8);
    advance_clock_ms(20);
    PassOpen();
    EXPECT_NEAR(knob_left(t), 8 + 14.8, 1e-3);
}

TEST_F(ToggleTest, CodeChangesAreSilentAndMoveTheKnobAtOnce) {
    auto* t = id.create_element<Toggle>(root, ToggleSize::Small);
    int calls = 0;
    t->add_checked_callback([&](bool) { ++calls; });
    t->set_checked(false);  // the current state: nothing
    t->set_checked(true);
    EXPECT_FLOAT_EQ(knob_left(t), 34);
    // A slide in progress is cut short by set_checked.
    t->handle_event(Event::click_event(0, 0));
    EXPECT_FALSE(t->is_checked());
    advance_clock_ms(10);
    PassOpen();
    EXPECT_LT(knob_left(t), 34);
    t->set_checked(true);
    EXPECT_FLOAT_EQ(knob_left(t), 34);
    EXPECT_EQ(calls, 1);
    // Disabled: a click does nothing, hover stays off.
    t->set_enabled(false);
    t->handle_event(Event::click_event(0, 0));
    t->handle_event(Event::hover_event(true));
    EXPECT_TRUE(t->is_checked());
    EXPECT_FALSE(t->is_style_enabled("hover"));
    EXPECT_TRUE(t->get_floater()->is_style_enabled("disabled"));
    EXPECT_FALSE(t->is_focusable());
    EXPECT_EQ(calls, 1);
}

TEST_F(ToggleTest, PalettesFollowTheStateAndThePreset) {
    auto* t = id.create_element<Toggle>(root, ToggleSize::Large);
    EXPECT_EQ(colour(t, PropertyId::BorderTopColor), theme_colour(color::BW50));
    EXPECT_EQ(colour(t->get_floater(), PropertyId::BackgroundColor), theme_colour(color::TextDim));
    t->set_checked(true);
    EXPECT_EQ(colour(t, PropertyId::BorderTopColor), theme_colour(color::Primary));
    EXPECT_EQ(colour(t->get_floater(), PropertyId::BackgroundColor), theme_colour(color::Primary));
    t->handle_event(Event::hover_event(true));
    EXPECT_EQ(colour(t, PropertyId::BackgroundColor), theme_colour(color::PrimaryA30));
    t->handle_event(Event::hover_event(false));
    t->set_enabled(false);
    EXPECT_EQ(colour(t->get_floater(), PropertyId::BackgroundColor), theme_colour(color::PrimaryD, 128));
    t->set_enabled(true);
    // The preset takes effect at once in the shown state.
    t->set_color_preset(kToggleColorPresetElevated);
    EXPECT_EQ(colour(t, PropertyId::BackgroundColor), theme_colour(color::Elevated));
    EXPECT_EQ(colour(t->get_floater(), PropertyId::BackgroundColor), theme_colour(color::White));
    EXPECT_EQ(colour(t->get_inner(), PropertyId::BorderTopColor), theme_colour(color::BorderSolid));
    t->set_checked(false);
    EXPECT_EQ(colour(t, PropertyId::BorderTopColor), theme_colour(color::BW50));  // off is the same for both presets
}

TEST_F(ToggleTest, IconToggleBrightensTheIconOnTheKnobsSide) {
    auto* t = id.create_element<IconToggle>(root, "icons/Keyboard.svg", "icons/Controller.svg", ToggleSize::Small);
    EXPECT_EQ(t->get_type_name(), "IconToggle");
    EXPECT_FLOAT_EQ(number(t->get_icon_left(), PropertyId::Opacity), 1.f);
    EXPECT_FLOAT_EQ(number(t->get_icon_right(), PropertyId::Opacity), 0.5f);
    EXPECT_FLOAT_EQ(number(t->get_icon_left(), PropertyId::Width), 12);
    EXPECT_FLOAT_EQ(number(t->get_icon_left(), PropertyId::Left), 12);
    // The icon toggle's own off palette, not the plain toggle's.
    EXPECT_EQ(colour(t, PropertyId::BorderTopColor), theme_colour(color::Secondary));
    t->handle_event(Event::click_event(0, 0));
    EXPECT_FLOAT_EQ(number(t->get_icon_left(), PropertyId::Opacity), 0.5f);
    EXPECT_FLOAT_EQ(number(t->get_icon_right(), PropertyId::Opacity), 1.f);
    t->set_color_preset(kToggleColorPresetElevated);
    EXPECT_EQ(colour(t->get_icon_left(), PropertyId::ImageColor), theme_colour(color::BorderSolid));
    t->set_checked(false);
    EXPECT_EQ(colour(t, PropertyId::BorderTopColor), theme_colour(color::BorderSolid));
}

}  // namespace
