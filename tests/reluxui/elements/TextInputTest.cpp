// Text input and the launcher's option row.

#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/TextInput.h"

#include "tests/reluxui/elements/ElementsTestSupport.h"

using namespace reluxui;
using theme::color;
using PropertyId = Rml::PropertyId;

namespace {

// Types into a TextInput through the document's key handling and works a GameOption by events
// handed straight to it. The input test compares three views of the same text: what the callback
// heard, what the widget returns and what the underlying form control holds or displays. The
// option test follows one row through title, click, focus and disabling, with the chosen counter
// showing which clicks ran a callback.
class TextInputTest : public reluxui_elements_test::WidgetTest {};

TEST_F(TextInputTest, EditsByThePlayerReportTheWholeTextCodeIsSilent) {
    for (bool visible : {true, false}) {
        auto* input = id.create_element<TextInput>(root, visible);
        std::vector<std::string> heard;
        std::vector<bool> focus;
        input->add_text_changed_callback([&](const std::string& t) { heard.push_back(t); });
        input->set_focus_callback([&](bool f) { focus.push_back(f); });
        input->set_text("ab");
        EXPECT_EQ(input->get_text(), "ab");
        EXPECT_TRUE(heard.empty());
        // The cast is unchecked and holds as long as the widget's base element is a form control
        // input.
        auto* field = static_cast<Rml::ElementFormControlInput*>(input->get_base());
        EXPECT_EQ(field->GetValue(), "ab");
        PassOpen();
        id.close();
        // Key and text input goes to the focused element, so nothing below means anything if this
        // fails.
        ASSERT_TRUE(input->focus());
        // Puts the cursor behind "ab", so that the typed "c" is appended and the backspaces remove
        // from the end.
        rml->ProcessKeyDown(Rml::Input::KI_END, 0);
        rml->ProcessTextInput("c");
        rml->ProcessKeyDown(Rml::Input::KI_BACK, 0);
        rml->ProcessKeyDown(Rml::Input::KI_BACK, 0);
        rml->ProcessTextInput("Z");
        id.open();
        // One report per edit, each with the full text: "c" gives "abc", two backspaces give "ab"
        // and "a", "Z" gives "aZ". The earlier set_text adds no entry.
        EXPECT_EQ(heard, (std::vector<std::string>{"abc", "ab", "a", "aZ"})) << visible;
        EXPECT_EQ(input->get_text(), "aZ");
        EXPECT_EQ(focus, (std::vector<bool>{true}));
        EXPECT_TRUE(input->is_style_enabled("focus"));
        EXPECT_EQ(colour(input, PropertyId::BorderTopColor), theme_colour(color::Primary));
        // A masked field shows no characters of the real text.
        if (!visible) {
            EXPECT_EQ(field->GetType(), "password");
            EXPECT_EQ(field->GetDisplayText().find('a'), std::string::npos);
        } else {
            EXPECT_EQ(field->GetDisplayText(), "aZ");
        }
        // The callbacks refer to vectors of this iteration, while the input stays under root.
        // Blurring here delivers the focus loss before those vectors go away; otherwise the next
        // input's focus would cause it later.
        input->blur();
        EXPECT_EQ(focus, (std::vector<bool>{true, false}));
    }
}

TEST_F(TextInputTest, GameOptionRunsItsCallbackWhileEnabledAndPulsesWhileFocused) {
    int chosen = 0;
    struct Case {
        GameOptionsMenuLayout layout;
        int justify;
    };
    for (Case c : {Case{GameOptionsMenuLayout::Left, int(Rml::Style::JustifyContent::FlexStart)},
                   Case{GameOptionsMenuLayout::Center, int(Rml::Style::JustifyContent::Center)},
                   Case{GameOptionsMenuLayout::Right, int(Rml::Style::JustifyContent::FlexEnd)}}) {
        auto* row = id.create_element<GameOption>(
            root, "Start", [&] { ++chosen; }, c.layout);
        EXPECT_EQ(prop(row, PropertyId::JustifyContent)->Get<int>(), c.justify);
    }
    // 9 matches no enumerator, so the row is expected to have no justify-content property at all,
    // and prop gives null.
    auto* odd = id.create_element<GameOption>(root, "Odd", nullptr, GameOptionsMenuLayout(9));
    EXPECT_EQ(prop(odd, PropertyId::JustifyContent), nullptr);
    odd->handle_event(Event::click_event(0, 0));  // an empty callback does nothing

    auto* row = id.create_element<GameOption>(
        root, "Play", [&] { ++chosen; }, GameOptionsMenuLayout::Left);
    PassOpen();
    EXPECT_EQ(shown_text(row->get_label()), "Play");
    row->set_title("Play again");
    PassOpen();
    EXPECT_EQ(shown_text(row->get_label()), "Play again");
    row->handle_event(Event::click_event(0, 0));
    // The rows made above share this counter but were not clicked, so the count is 1.
    EXPECT_EQ(chosen, 1);
    row->handle_event(Event::focus_event(true));
    set_clock_ms(750 + 375);
    PassOpen();
    EXPECT_EQ(colour(row, PropertyId::Color), theme_colour(color::Secondary));
    set_clock_ms(750 * 2);
    PassOpen();
    EXPECT_EQ(colour(row, PropertyId::Color), theme_colour(color::SecondaryL));
    row->handle_event(Event::focus_event(false));
    PassOpen();
    EXPECT_EQ(colour(row, PropertyId::Color), theme_colour(color::TextDim));
    // Disabled: no callback, out of tab order, not focusable.
    row->set_enabled(false);
    row->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(chosen, 1);
    EXPECT_FALSE(row->is_focusable());
    EXPECT_EQ(prop(row, PropertyId::TabIndex)->Get<int>(), int(Rml::Style::TabIndex::None));
    // Set while the row is disabled, and replaces the old callback: the next click takes chosen
    // from 1 to 11, where running both would give 12.
    row->set_callback([&] { chosen += 10; });
    row->set_enabled(true);
    row->handle_event(Event::click_event(0, 0));
    EXPECT_EQ(chosen, 11);
}

}  // namespace
