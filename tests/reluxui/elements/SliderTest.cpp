// Slider: snapping and clamping, label formats, pointer positions, keys and
// the focus pulse.

#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/Slider.h"

#include "tests/reluxui/elements/ElementsTestSupport.h"

using namespace reluxui;
using theme::color;
using PropertyId = Rml::PropertyId;

namespace {

class SliderTest : public reluxui_elements_test::WidgetTest {
protected:
    // A slider 400 px wide laid out in the document, with the callback log.
    Slider* MakeSlider(SliderType type = SliderType::Integer) {
        auto* holder = id.create_element<Element>(root);
        holder->set_width(400, Unit::Px);
        auto* s = id.create_element<Slider>(holder, type);
        s->add_value_changed_callback([this](double v) { changes.push_back(v); });
        PassOpen();
        return s;
    }
    float thumb_left(Slider* s) { return number(s->get_thumb(), PropertyId::Left); }
    std::vector<double> changes;
};

TEST_F(SliderTest, NewSliderShowsFiftyWithTheThumbInTheMiddle) {
    Slider* s = MakeSlider(SliderType::Percent);
    EXPECT_EQ(shown_text(s->get_label()), "50%");
    EXPECT_FLOAT_EQ(thumb_left(s), 50);
    EXPECT_EQ(prop(s->get_thumb(), PropertyId::Left)->unit, Rml::Unit::PERCENT);
    EXPECT_DOUBLE_EQ(s->get_input_value_double(), 50);
    EXPECT_EQ(s->get_type_name(), "Slider");
}

TEST_F(SliderTest, SnappingRoundsToTheStepAndNeverLeavesTheBounds) {
    // (min, max, step, input) -> stored value.
    struct Case {
        double min, max, step, input, expected;
    };
    for (Case c :
         {Case{0, 100, 0, 33.3, 33.3}, Case{0, 100, 10, 34, 30}, Case{0, 100, 10, 35, 40}, Case{0, 100, 10, -35, 0},
          Case{-100, 100, 10, -35, -40}, Case{0, 100, 40, 100, 100}, Case{0, 100, 40, 90, 80},
          Case{0, 100, 0, 250, 100}, Case{0, 100, 0, -1, 0}, Case{0, 1, 0.25, 0.3, 0.25},
          // A mod's option may have a negative step, or a minimum above its
          // maximum: the value still snaps, and is then left unclamped.
          Case{0, 100, -10, 34, 30}, Case{100, 0, 10, 34, 30}}) {
        Slider* s = MakeSlider(SliderType::Double);
        s->set_min_value(c.min);
        s->set_max_value(c.max);
        s->set_step_value(c.step);
        s->set_value(c.input);
        EXPECT_DOUBLE_EQ(s->get_value(), c.expected) << c.input << " step " << c.step;
    }
    EXPECT_TRUE(changes.empty());  // code changes are silent
}

TEST_F(SliderTest, PressingAlongTheBarSetsTheValueWithinTheBounds) {
    Slider* s = MakeSlider();
    s->set_step_value(40);
    Clickable* bar = s->get_bar();
    const float left = bar->get_absolute_left();
    const float width = bar->get_client_width();
    ASSERT_GT(width, 100);
    // Pressing at the far right with step 40 snaps to 120, which the slider
    // keeps at its maximum of 100: the label never reads past the bound.
    s->bar_pressed(left + width + 50, 0);
    EXPECT_DOUBLE_EQ(s->get_value(), 100);
    PassOpen();
    EXPECT_EQ(shown_text(s->get_label()), "100");
    EXPECT_FLOAT_EQ(thumb_left(s), 100);
    s->bar_pressed(left - 30, 0);  // left of the bar: the minimum
    EXPECT_DOUBLE_EQ(s->get_value(), 0);
    s->set_step_value(0);
    s->bar_dragged(left + width * 0.25f, 0, DragPhase::Move);
    EXPECT_NEAR(s->get_value(), 25, 1e-3);
    s->circle_dragged(left + width * 0.75f, 0, DragPhase::End);
    EXPECT_NEAR(s->get_value(), 75, 1e-3);
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_DOUBLE_EQ(changes[0], 100);
    EXPECT_DOUBLE_EQ(changes[1], 0);
    // A press also focuses the slider.
    EXPECT_EQ(rml->GetFocusElement(), s->get_base());

    // Through the document layer: a left press on the track reaches the
    // track's and the bar's handlers.
    changes.clear();
    id.close();
    Rml::Element* track = s->get_track()->get_base();
    track->DispatchEvent("mousedown", {{"button", 0}, {"mouse_x", left + width * 0.5f}});
    id.open();
    EXPECT_NEAR(s->get_value(), 50, 1e-3);
    EXPECT_FALSE(changes.empty());
}

TEST_F(SliderTest, LabelFormats) {
    struct Case {
        SliderType type;
        int precision;
        double value;
        const char* text;
    };
    for (Case c : {Case{SliderType::Percent, 0, 99.9, "99%"}, Case{SliderType::Percent, 0, -0.5, "0%"},
                   Case{SliderType::Integer, 0, -7.9, "-7"}, Case{SliderType::Double, 2, 1.005, "1.00"},
                   Case{SliderType::Double, 1, 2.25, "2.2"}, Case{SliderType::Double, 0, 3.5, "4"},
                   Case{SliderType(9), 0, 12.7, "12"}, Case{SliderType::Integer, 0, 1e300, "2147483647"},
                   // A mod's huge precision is cut to what the label holds, at once.
                   Case{SliderType::Double, 2147483647, 1.5, "1.50000000000000000000000000000"}}) {
        Slider* s = MakeSlider(c.type);
        s->set_min_value(-1e308);
        s->set_max_value(1e308);
        s->set_precision(c.precision);
        EXPECT_EQ(s->format_value(c.value), c.text);
    }
}

TEST_F(SliderTest, ArrowKeysStepWithinTheBoundsAndForceRedraws) {
    Slider* s = MakeSlider();
    s->set_step_value(25);
    s->set_value(50);
    id.close();
    ASSERT_TRUE(s->focus());
    // Left and right reach the slider instead of moving focus.
    for (int i = 0; i < 3; ++i)
        rml->ProcessKeyDown(Rml::Input::KI_RIGHT, 0);
    id.open();
    EXPECT_DOUBLE_EQ(s->get_value(), 100);  // 75, 100, then the maximum holds
    EXPECT_EQ(changes, (std::vector<double>{75, 100}));
    // A step that does not divide the range stops at the last multiple below
    // the maximum: 120 is clamped to 100, which snaps back to 90.
    s->set_step_value(30);
    s->set_value(90);
    s->handle_event(Event::navigate_event(NavDirection::Right));
    EXPECT_DOUBLE_EQ(s->get_value(), 90);
    s->handle_event(Event::navigate_event(NavDirection::Left));
    s->set_step_value(10);
    s->handle_event(Event::navigate_event(NavDirection::Right));
    EXPECT_DOUBLE_EQ(s->get_value(), 70);
    s->handle_event(Event::navigate_event(NavDirection::Up));
    EXPECT_DOUBLE_EQ(s->get_value(), 70);
    s->set_step_value(0);  // a step of 0 makes the keys do nothing
    s->handle_event(Event::navigate_event(NavDirection::Right));
    EXPECT_DOUBLE_EQ(s->get_value(), 70);
    changes.clear();
    s->set_value(70);
    s->set_value_internal(70, false, true);
    EXPECT_TRUE(changes.empty());
    s->set_value_internal(70, true, true);
    EXPECT_EQ(changes, (std::vector<double>{70}));
    // New bounds leave the thumb where it was until the next change.
    s->set_min_value(60);
    EXPECT_FLOAT_EQ(thumb_left(s), 70);
    s->set_input_value(uint32_t(80));
    EXPECT_FLOAT_EQ(thumb_left(s), 50);
    s->set_input_value(std::monostate{});
    EXPECT_DOUBLE_EQ(s->get_value(), 80);
}

TEST_F(SliderTest, FocusedThumbPulsesAndDisabledThumbIsGrey) {
    Slider* s = MakeSlider();
    bool focused = false;
    s->set_focus_callback([&](bool f) { focused = f; });
    s->handle_event(Event::focus_event(true));
    EXPECT_TRUE(focused);
    EXPECT_TRUE(s->get_thumb()->is_style_enabled("focus"));
    set_clock_ms(750 + 375);
    PassOpen();
    EXPECT_EQ(colour(s->get_thumb(), PropertyId::BackgroundColor), theme_colour(color::Secondary));
    s->handle_event(Event::focus_event(false));
    PassOpen();
    EXPECT_EQ(colour(s->get_thumb(), PropertyId::BackgroundColor), theme_colour(color::TextDim));
    s->set_enabled(false);
    EXPECT_EQ(colour(s->get_thumb(), PropertyId::BackgroundColor), theme_colour(color::BW25));
    EXPECT_FALSE(s->is_focusable());
}

}  // namespace
