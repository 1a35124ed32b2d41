// The controls page's rows: what a binding button shows (glyph text, the
// question icon, the recording look), its clicks and its pulses on the
// logical clock; a row's action button, reachable only while the row is
// active; the binding refresh that touches only changed slots; and the
// scroll buffer around a row.

#include "reluxui/src/screens/InputRows.h"

#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/elements/Button.h"
#include "reluxui/src/elements/Label.h"
#include "tests/reluxui/elements/ElementsTestSupport.h"

#include <string>
#include <vector>

using namespace reluxui;
using reluxinput::GameInput;
using reluxinput::InputField;
using reluxinput::InputType;
using PropertyId = Rml::PropertyId;

namespace {

// Rows and buttons are created directly under the widget test's root. The tests send events
// through handle_event(), focus() or the Rml context, call PassOpen() where a UI pass has to take
// effect, and then read the styles back. Time comes from the logical clock, which the tests set,
// so the pulses can be checked at exact moments.
class InputRowsTest : public reluxui_elements_test::WidgetTest {
protected:
    void TearDown() override {
        // Some tests turn reduced motion on, and it would outlive them and stop the pulses in the
        // tests that follow.
        set_reduced_motion(false);
        WidgetTest::TearDown();
    }
    // The row is always for GameInput::A, which the log shows as 4. Its callbacks write "hover",
    // "bind 4 <slot>" and "clear 4" or "reset 4". They hold the log by pointer, so the log must
    // live as long as the row can still call them; with no log they do nothing.
    GameInputRow* make_row(bool clearable, std::vector<std::string>* log = nullptr) {
        GameInputContext context{"N64 A", "Jump", GameInput::A, clearable};
        return id.create_element<GameInputRow>(
            root, context,
            [log] {
                if (log)
                    log->push_back("hover");
            },
            [log](GameInput input, int slot) {
                if (log)
                    log->push_back("bind " + std::to_string(int(input)) + " " + std::to_string(slot));
            },
            [log](GameInput input, bool reset) {
                if (log)
                    log->push_back(std::string(reset ? "reset " : "clear ") + std::to_string(int(input)));
            });
    }
    static Display display_of(Element* e) { return e->get_display(); }
    static float opacity(Element* e) { return number(e, PropertyId::Opacity); }
};

TEST_F(InputRowsTest, ABindingButtonShowsTheGlyphTextOrTheQuestionIconAndRecordsOverEither) {
    struct Case {
        const char* what;
        std::string text;
        Display text_display, icon_display;
        std::string shown;
    };
    // The exact text "UNKNOWN" is what selects the icon. An empty binding is not the same: it
    // keeps the text element, with nothing in it.
    const Case cases[] = {
        {"unbound: an empty slot", "", Display::Block, Display::None, ""},
        {"a glyph", "\xE2\x86\xA7", Display::Block, Display::None, "\xE2\x86\xA7"},
        {"no label: the question icon", "UNKNOWN", Display::None, Display::Block, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting with "old" shows that set_binding() really replaced the text, above all in the
        // row that expects an empty slot.
        auto* button = id.create_element<BindingButton>(root, std::string("old"));
        button->set_binding(c.text);
        PassOpen();
        // Two properties share the work. Display chooses between text and icon, while opacity
        // hides both during recording, so the choice survives the recording.
        EXPECT_EQ(display_of(button->get_text_element()), c.text_display);
        EXPECT_EQ(display_of(button->get_question_icon()), c.icon_display);
        EXPECT_EQ(shown_text(button->get_text_element()), c.shown);
        EXPECT_EQ(opacity(button->get_recording_indicator()), 0);

        // Recording hides text and icon; a binding set meanwhile shows after it.
        button->set_is_binding(true);
        // No pass runs between the call and these checks, so set_is_binding() must apply the look
        // at once.
        EXPECT_EQ(opacity(button->get_text_element()), 0);
        EXPECT_EQ(opacity(button->get_question_icon()), 0);
        EXPECT_EQ(opacity(button->get_recording_indicator()), 1);
        button->set_binding("\xE2\x86\xA6");
        EXPECT_EQ(opacity(button->get_recording_indicator()), 1);
        button->set_is_binding(false);
        EXPECT_EQ(opacity(button->get_text_element()), 1);
        // This matters in the "UNKNOWN" row, where the icon was displayed before. The binding set
        // during the recording has switched back to the text.
        EXPECT_EQ(display_of(button->get_question_icon()), Display::None);
        const Rml::Property* family = prop(button->get_text_element(), PropertyId::FontFamily);
        ASSERT_NE(family, nullptr);
        EXPECT_EQ(family->Get<std::string>(), "promptfont");
    }
}

TEST_F(InputRowsTest, AClickRunsTheCallbacksInOrderThenFlipsTheRecordingLookUnlessDisabled) {
    auto* button = id.create_element<BindingButton>(root, std::string());
    std::vector<int> order;
    button->add_pressed_callback([&] { order.push_back(1); });
    button->add_pressed_callback([&] {
        order.push_back(2);
        // Checked from inside the last callback, which pins the order: a callback still sees the
        // state from before the click.
        EXPECT_FALSE(button->get_is_binding()) << "the look turns on after the callbacks";
    });
    button->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(button->get_is_binding());

    button->set_enabled(false);
    // The enable event is delivered by hand, like the clicks, because the test drives the button
    // without the document layer.
    button->handle_event(Event::enable_event(false));
    button->handle_event(Event::click_event(0, 0));
    button->handle_event(Event::hover_event(true));
    // Two entries are left from the first click, so the disabled button ran no callback. Recording
    // is also still on from that click, which shows that the second one did not flip it.
    EXPECT_EQ(order.size(), 2u);
    EXPECT_TRUE(button->get_is_binding());
    EXPECT_FALSE(button->is_style_enabled("hover"));
    EXPECT_TRUE(button->is_style_enabled("disabled"));
}

TEST_F(InputRowsTest, TheRecordingDotPulsesOnTheLogicalClockAndStaysStillWithReducedMotion) {
    struct Case {
        int64_t ms;
        bool reduced;
        float scale;
    };
    // The scale swings by 0.075 around 0.85 and repeats after 1500 ms, so 1875 ms gives the same
    // 0.925 as 375 ms. With reduced motion it is 1.0 at any of the times tried.
    const Case cases[] = {
        {0, false, 0.85f},    {375, false, 0.925f},  {750, false, 0.85f}, {1125, false, 0.775f},
        {1500, false, 0.85f}, {1875, false, 0.925f}, {375, true, 1.0f},   {1125, true, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ms << " ms, reduced " << c.reduced);
        EXPECT_NEAR(BindingButton::recording_dot_scale(c.ms, c.reduced), c.scale, 1e-4);
    }

    // Driven by the button's update events while it records.
    auto* button = id.create_element<BindingButton>(root, std::string());
    PassOpen();
    button->set_is_binding(true);
    // The dot must show what the table gives for 1125 ms, and the button picks that up in the
    // pass, not when the clock is set.
    set_clock_ms(1125);
    PassOpen();
    EXPECT_NEAR(transform_value(button->get_recording_dot(), Rml::TransformPrimitive::SCALE2D), 0.775f, 1e-4);
    set_clock_ms(1875);
    PassOpen();
    EXPECT_NEAR(transform_value(button->get_recording_dot(), Rml::TransformPrimitive::SCALE2D), 0.925f, 1e-4);
    // The setting is changed in the middle of a recording and takes effect with the next pass,
    // without starting the recording again.
    set_reduced_motion(true);
    PassOpen();
    EXPECT_FLOAT_EQ(transform_value(button->get_recording_dot(), Rml::TransformPrimitive::SCALE2D), 1.0f);
}

TEST_F(InputRowsTest, AFocusedButtonPulsesBetweenTheSecondaryColoursOrKeepsSecondaryWithReducedMotion) {
    auto* button = id.create_element<BindingButton>(root, std::string());
    PassOpen();
    button->handle_event(Event::focus_event(true));
    // In a cycle of 750 ms these times fall at 250, 437 and 625 ms, three different points of the
    // pulse.
    for (int64_t ms : {1000, 1187, 1375}) {
        SCOPED_TRACE(ms);
        set_clock_ms(double(ms));
        PassOpen();
        // The expected colour comes from pulse_color_at() itself. The test therefore pins the 750
        // ms and that text and border share one colour, not the colour values.
        const Rml::Colourb expected = rml_colour(pulse_color_at(ms, 750));
        EXPECT_EQ(colour(button->get_focus_style(), PropertyId::Color), expected);
        EXPECT_EQ(colour(button->get_focus_style(), PropertyId::BorderTopColor), expected);
    }
    set_reduced_motion(true);
    // The same moment as in the loop above, where the colour was taken from the pulse. Now it has
    // to be the plain Secondary.
    set_clock_ms(1187);
    PassOpen();
    EXPECT_EQ(colour(button->get_focus_style(), PropertyId::Color), theme_colour(theme::color::Secondary));
}

TEST_F(InputRowsTest, TheActionButtonIsUnreachableUntilTheRowIsActiveAndResetsTheInputsThatCannotBeCleared) {
    struct Case {
        bool clearable;
        const char* icon;
        ButtonStyle style;
        const char* pressed;
    };
    // One flag decides the icon, the style and the callback's second argument. An input that
    // cannot be cleared gets a reset in place of a clear.
    const Case cases[] = {
        {true, "icons/Trash.svg", ButtonStyle::Danger, "clear 4"},
        {false, "icons/Reset.svg", ButtonStyle::Warning, "reset 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon);
        std::vector<std::string> log;
        GameInputRow* row = make_row(c.clearable, &log);
        IconButton* action = row->get_action_button();
        EXPECT_EQ(action->get_button_style(), c.style);
        EXPECT_EQ(action->get_svg()->get_base()->GetAttribute("src")->Get<std::string>(), c.icon);
        PassOpen();
        EXPECT_FALSE(row->is_active());
        // An invisible button would still take focus and clicks, so hiding it takes three things
        // together: no opacity, no focus and no pointer events.
        EXPECT_EQ(opacity(action), 0);
        EXPECT_FALSE(action->is_focusable());
        EXPECT_EQ(action->get_base()->GetLocalProperty(PropertyId::PointerEvents)->Get<int>(),
                  int(Rml::Style::PointerEvents::None));

        row->handle_event(Event::hover_event(true));
        PassOpen();
        EXPECT_TRUE(row->is_active());
        EXPECT_TRUE(row->is_style_enabled("cont_opt_active"));
        EXPECT_EQ(opacity(action), 1);
        EXPECT_TRUE(action->is_focusable());
        action->handle_event(Event::click_event(0, 0));
        // One hover from the row and one press from the button. The click on the action adds no
        // second hover entry.
        EXPECT_EQ(log, (std::vector<std::string>{"hover", c.pressed}));

        row->handle_event(Event::hover_event(false));
        EXPECT_FALSE(row->is_active());
        EXPECT_EQ(opacity(action), 0);
    }
}

// The pointer as the document layer delivers it: from the row's own padding
// onto its Trash button the row stays hovered, so the button takes the press
// and clears the binding; leaving the row makes it inactive.
TEST_F(InputRowsTest, ThePointerMovingOntoTheTrashButtonKeepsTheRowActiveAndThePressClears) {
    std::vector<std::string> log;
    GameInputRow* row = make_row(true, &log);
    // Something outside the row that can take the focus away at the end.
    auto* outside = id.create_element<BindingButton>(root, std::string());
    rml->SetDimensions(Rml::Vector2i(1280, 720));
    // The offsets and sizes read below come from the layout, so a pass has to run first.
    PassOpen();
    const auto centre = [](Element* e) {
        return e->get_base()->GetAbsoluteOffset(Rml::BoxArea::Border) +
               e->get_base()->GetBox().GetSize(Rml::BoxArea::Border) * 0.5f;
    };
    // One pixel inside the corner lies on the row's own padding and not on a child, so the hover
    // starts on the row itself.
    const Rml::Vector2f corner = row->get_base()->GetAbsoluteOffset(Rml::BoxArea::Border) + Rml::Vector2f(1, 1);
    // The UI context is closed while input goes straight into Rml and opened again before the
    // checks. Every direct mouse call in this test is wrapped in this way.
    id.close();
    rml->ProcessMouseMove(int(corner.x), int(corner.y), 0);
    id.open();
    EXPECT_TRUE(row->is_active());
    // Becoming active has just made the action button reachable. The pass brings that into the
    // styles before the pointer moves onto it.
    PassOpen();
    const Rml::Vector2f trash = centre(row->get_action_button());
    id.close();
    rml->ProcessMouseMove(int(trash.x), int(trash.y), 0);
    id.open();
    EXPECT_TRUE(row->is_active()) << "the row is still under the pointer";
    PassOpen();
    id.close();
    // Rml sends a click when the button is released over the element it was pressed on, so both
    // calls are needed and the pointer must not move between them.
    rml->ProcessMouseButtonDown(0, 0);
    rml->ProcessMouseButtonUp(0, 0);
    id.open();
    // The press also focused the button: the focus entering the row is the
    // second "hover".
    EXPECT_EQ(log, (std::vector<std::string>{"hover", "hover", "clear 4"}));
    id.close();
    // The pointer is now outside the window, but the press left the focus on the action button. A
    // row is active while it is hovered or holds the focus, so it goes inactive only when
    // `outside` takes the focus.
    rml->ProcessMouseMove(-50, -50, 0);
    id.open();
    EXPECT_TRUE(row->is_active()) << "the focus is still inside";
    ASSERT_TRUE(outside->focus());
    EXPECT_FALSE(row->is_active());
}

TEST_F(InputRowsTest, TheFocusEnteringTheRowMakesItActiveOnceAndMovingBetweenItsButtonsKeepsIt) {
    std::vector<std::string> log;
    GameInputRow* row = make_row(true, &log);
    auto* outside = id.create_element<BindingButton>(root, std::string());
    PassOpen();
    // focus() reports whether the focus was taken. With an ASSERT, a refused focus stops the test
    // before the activity checks lose their meaning.
    ASSERT_TRUE(row->get_binding_button(0)->focus());
    EXPECT_TRUE(row->is_active());
    // The action button must be focusable before the focus can move to it below.
    PassOpen();
    EXPECT_TRUE(row->get_action_button()->is_focusable());
    ASSERT_TRUE(row->get_binding_button(1)->focus());
    ASSERT_TRUE(row->get_action_button()->focus());
    EXPECT_TRUE(row->is_active());
    EXPECT_EQ(log, (std::vector<std::string>{"hover"})) << "one hover call per entry";
    ASSERT_TRUE(outside->focus());
    EXPECT_FALSE(row->is_active());
    PassOpen();
    EXPECT_FALSE(row->get_action_button()->is_focusable());

    // The row is inactive here and the click still reaches the bind callback. Only the action
    // button depends on the row being active.
    row->get_binding_button(1)->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(log.back(), "bind 4 1");
    EXPECT_EQ(row->get_binding_button(0)->debug_name, "BindingButton (N64 A Binding 0)");
    EXPECT_EQ(row->debug_name, "GameInputRow (N64 A)");
}

TEST_F(InputRowsTest, ARefreshEndsRecordingAndRewritesOnlyTheSlotsWhoseBindingChanged) {
    GameInputRow* row = make_row(true);
    BindingButton* first = row->get_binding_button(0);
    BindingButton* second = row->get_binding_button(1);
    // Markers that a rewrite would replace.
    first->set_binding("first");
    // The button's text is changed behind the row's back. The row compares new bindings with the
    // ones it was last given and not with this text, so a marker that survives proves the slot was
    // skipped.
    second->set_binding("second");
    // Recording is turned on to show that a refresh ends it even when neither binding has changed.
    first->set_is_binding(true);

    const InputField none{};
    // A new row remembers two empty bindings, so two empty ones are no change and both markers
    // stay.
    row->update_bindings({none, none});
    EXPECT_EQ(first->get_binding_text(), "first") << "the shown bindings start empty";
    EXPECT_EQ(second->get_binding_text(), "second");
    EXPECT_FALSE(first->get_is_binding());

    const InputField key_a{InputType::Keyboard, 4};
    const InputField pad_a{InputType::ControllerDigital, 0};
    // Only the first slot differs from what the row remembers, so only its marker is replaced.
    row->update_bindings({key_a, none});
    EXPECT_EQ(first->get_binding_text(), key_a.to_string());
    EXPECT_EQ(second->get_binding_text(), "second");

    first->set_binding("first");
    // The roles are swapped: the first slot repeats key_a and keeps its marker, while the second
    // one changes.
    row->update_bindings({key_a, pad_a});
    EXPECT_EQ(first->get_binding_text(), "first") << "an unchanged slot is not touched";
    EXPECT_EQ(second->get_binding_text(), pad_a.to_string());

    // This key has no label, so its text is "UNKNOWN" and the icon appears. The second slot goes
    // from a pad button back to empty, which is a change too and clears its text.
    row->update_bindings({InputField{InputType::Keyboard, 511}, none});
    EXPECT_EQ(first->get_binding_text(), "UNKNOWN");
    EXPECT_EQ(display_of(first->get_question_icon()), Display::Block);
    EXPECT_EQ(second->get_binding_text(), "");
}

TEST_F(InputRowsTest, TheScrollBufferReachesSixteenDpBeyondTheRowAndTakesNoPointer) {
    GameInputRow* row = make_row(true);
    ScrollBuffer* buffer = row->get_scroll_buffer();
    // The buffer is the last child, so code that adds children to the row has to keep it behind
    // them.
    EXPECT_EQ(row->get_children().back(), buffer);
    // Negative offsets on all four edges make the buffer 32 dp wider and higher than the row's
    // area.
    for (PropertyId edge : {PropertyId::Top, PropertyId::Left, PropertyId::Right, PropertyId::Bottom})
        EXPECT_FLOAT_EQ(number(buffer, edge), -16);
    // The buffer reaches past the row and may overlap what lies next to it, so it must let the
    // pointer through.
    EXPECT_EQ(buffer->get_base()->GetLocalProperty(PropertyId::PointerEvents)->Get<int>(),
              int(Rml::Style::PointerEvents::None));
}

TEST_F(InputRowsTest, AWrapperHeadsOnlyANamedSection) {
    // An empty title creates no heading at all, so rows added later start at the top of the
    // section. The flag is separate from the title and is only kept for the caller to read.
    auto* game = id.create_element<GameInputRowsWrapper>(root, std::string(), false);
    auto* menu = id.create_element<GameInputRowsWrapper>(root, std::string("Menu Inputs"), true);
    PassOpen();
    EXPECT_TRUE(game->get_children().empty());
    // An ASSERT, because the next line reads the first child.
    ASSERT_EQ(menu->get_children().size(), 1u);
    EXPECT_EQ(shown_text(menu->get_children()[0]), "Menu Inputs");
    EXPECT_TRUE(menu->is_menu_section);
    EXPECT_FALSE(game->is_menu_section);
}

}  // namespace
