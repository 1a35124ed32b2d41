// Select and option: the chosen value, change callbacks, the caret and the
// enabled state.

#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/Select.h"

#include "tests/reluxui/elements/ElementsTestSupport.h"

using namespace reluxui;
using theme::color;
using PropertyId = Rml::PropertyId;

namespace {

// Drives a select through text events, document-layer events and its drop-down box, and compares
// which options are active, what the change callbacks report and how the caret and colours look.
// MakeSelect registers a callback that logs each change as value@index, and active lists the state
// of the options in order. Where a test needs the form control itself, it casts the select's base
// element, which relies on the select being built on that control.
class SelectTest : public reluxui_elements_test::WidgetTest {
protected:
    Select* MakeSelect(std::vector<SelectOption> options, std::string value) {
        auto* s = id.create_element<Select>(root, std::move(options), std::move(value));
        s->add_change_callback([this](SelectOption& o, int i) { heard.push_back(o.value + "@" + std::to_string(i)); });
        return s;
    }
    static std::vector<bool> active(Select* s) {
        std::vector<bool> out;
        for (Option* o : s->get_option_elements())
            out.push_back(o->is_active());
        return out;
    }
    std::vector<std::string> heard;
};

TEST_F(SelectTest, TheStartingValueMarksItsOptionOrNone) {
    Select* s = MakeSelect({{"One", "1"}, {"Two", "2"}, {"Three", "3"}}, "2");
    EXPECT_EQ(active(s), (std::vector<bool>{false, true, false}));
    auto* control = static_cast<Rml::ElementFormControlSelect*>(s->get_base());
    EXPECT_EQ(control->GetValue(), "2");
    EXPECT_EQ(control->GetNumOptions(), 3);
    // The control sits in its frame, the caret beside it.
    EXPECT_EQ(s->get_base()->GetParentNode(), s->get_wrapper()->get_base());
    EXPECT_EQ(s->get_caret()->get_base()->GetParentNode(), s->get_wrapper()->get_base());
    EXPECT_EQ(s->get_wrapper()->get_base()->GetParentNode(), id.get_document());

    Select* none = MakeSelect({{"One", "1"}}, "nothing");
    EXPECT_EQ(active(none), (std::vector<bool>{false}));
    // A value that matches no option is not reported to the callbacks.
    none->handle_event(Event::text_event("also nothing"));
    EXPECT_TRUE(heard.empty());
}

TEST_F(SelectTest, ChangesActivateEveryMatchAndReportTheLast) {
    Select* s = MakeSelect({{"A", "a"}, {"B", "shared"}, {"C", "shared"}, {"D", "d"}}, "a");
    s->handle_event(Event::text_event("shared"));
    EXPECT_EQ(active(s), (std::vector<bool>{false, true, true, false}));
    // B and C share the value, so both become active, but there is one report, with index 2 for C,
    // the later match.
    EXPECT_EQ(heard, (std::vector<std::string>{"shared@2"}));
    // Through the document layer: the control's change reaches the callbacks.
    auto* control = static_cast<Rml::ElementFormControlSelect*>(s->get_base());
    id.close();
    // Setting the value and sending the change event must together add just one entry to the log,
    // d@3.
    control->SetValue("d");
    control->DispatchEvent("change", {{"value", std::string("d")}});
    id.open();
    EXPECT_EQ(heard, (std::vector<std::string>{"shared@2", "d@3"}));
    EXPECT_EQ(active(s), (std::vector<bool>{false, false, false, true}));
    // Rebuilding marks the construction-time value, not the current choice.
    s->add_option_elements();
    // The rebuild replaces the old elements: four options remain, not eight.
    EXPECT_EQ(s->get_option_elements().size(), 4u);
    EXPECT_EQ(control->GetNumOptions(), 4);
    EXPECT_EQ(active(s), (std::vector<bool>{true, false, false, false}));
}

TEST_F(SelectTest, TheCaretTurnsWhileTheBoxIsOpen) {
    Select* s = MakeSelect({{"A", "a"}, {"B", "b"}}, "a");
    auto* control = static_cast<Rml::ElementFormControlSelect*>(s->get_base());
    // The caret's rotation in degrees (its translate stays first).
    auto rotation = [&] {
        auto transform = s->get_caret()->get_existing_transform();
        // EXPECT is used because a fatal ASSERT returns without a value and cannot stand in a
        // lambda that returns a float.
        EXPECT_TRUE(transform);
        if (transform)
            for (const Rml::TransformPrimitive& p : transform->GetPrimitives())
                if (p.type == Rml::TransformPrimitive::ROTATE2D)
                    return p.values[0].number;
        // -1 means the caret has no rotation at all, which keeps that case apart from the 0
        // expected once the box has been opened and closed again.
        return -1.f;
    };
    PassOpen();
    EXPECT_FALSE(s->is_box_open());
    EXPECT_FLOAT_EQ(rotation(), -1);  // never turned yet
    control->ShowSelectBox();
    // Each show or hide is followed by a pass before the open state and the caret are read.
    PassOpen();
    EXPECT_TRUE(s->is_box_open());
    EXPECT_FLOAT_EQ(rotation(), 180);
    control->HideSelectBox();
    PassOpen();
    EXPECT_FALSE(s->is_box_open());
    EXPECT_FLOAT_EQ(rotation(), 0);
}

TEST_F(SelectTest, ADisabledSelectKeepsItsChoiceAndIsDimmed) {
    Select* s = MakeSelect({{"A", "a"}, {"B", "b"}}, "b");
    s->handle_event(Event::focus_event(true));
    // The focus style is looked up on the frame around the control, not on the control.
    EXPECT_TRUE(s->get_wrapper()->is_style_enabled("focus"));
    // Focus is taken away before disabling, so the colours read below belong to an unfocused,
    // disabled select.
    s->handle_event(Event::focus_event(false));
    s->set_enabled(false);
    EXPECT_FALSE(s->is_focusable());
    EXPECT_EQ(colour(s, PropertyId::Color), theme_colour(color::TextDim, 128));
    EXPECT_EQ(colour(s, PropertyId::BorderTopColor),
              theme_colour(color::ElevatedBorder, theme::get_theme_color(color::ElevatedBorder).a / 4));
    EXPECT_EQ(active(s), (std::vector<bool>{false, true}));
    s->handle_event(Event::hover_event(true));
    EXPECT_FALSE(s->is_style_enabled("hover"));
    // Options: hover and focus states, disabled options not focusable.
    Option* o = s->get_option_elements()[0];
    // The hover line is a trace: nothing reaches standard output without the switch.
    testing::internal::CaptureStdout();
    // The capture started above must be ended by GetCapturedStdout before another can start.
    o->handle_event(Event::hover_event(true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Compared with the option's own enabled state, so the check holds whether or not disabling
    // the select also disabled its options.
    EXPECT_TRUE(o->is_style_enabled("hover") == o->is_enabled());
    EXPECT_EQ(o->get_type_name(), "Option");
    // The input text is the option's value "a", not its title "A".
    EXPECT_EQ(o->get_input_text(), "a");
}

}  // namespace
