// Buttons and borders: sizes, colour sets, palettes, states and the pulsing
// focus border.

#include "reluxui/src/elements/Button.h"
#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/PseudoBorder.h"

#include "tests/reluxui/elements/ElementsTestSupport.h"

using namespace reluxui;
using theme::color;
using PropertyId = Rml::PropertyId;

namespace {

// Builds widgets under root through id, drives them with handle_event, set_enabled or a dispatched
// click, and reads the resulting style properties back through number() and colour(). Expected
// values come from theme colours and the border width, or from palettes a test installs itself.
// The frontend theme is set by a free function and belongs to no widget, so tests share it. A test
// that wants its own palette installs it before creating the button that should show it. The focus
// ring also depends on the test clock and on passes, so both are stepped by hand there.
class ButtonTest : public reluxui_elements_test::WidgetTest {
protected:
    // Puts the default theme back before the base teardown. Without this, a palette installed by
    // one test would colour the buttons of the next one in the same process.
    void TearDown() override {
        theme::set_frontend_theme(theme::make_default_frontend_theme());
        WidgetTest::TearDown();
    }
    // Nominal widget sizes include the border, so expected paddings and heights subtract it once
    // per side, 2 * bw in all.
    const float bw = theme::border::width;
};

// The nominal padding and height count from the outer edge of the border. A Large button's padding
// of 24 is therefore stored as 24 - 2 * bw.
TEST_F(ButtonTest, ButtonSizeGivesPaddingHeightAndLabelStyle) {
    struct Case {
        ButtonSize size;
        float padding;
        float font_size;  // of the label's preset
    };
    for (Case c :
         {Case{ButtonSize::Small, 12, 18}, Case{ButtonSize::Medium, 12, 20}, Case{ButtonSize::Large, 24, 28}}) {
        auto* b = id.create_element<Button>(root, "Go", ButtonStyle::Primary, c.size);
        // The enumerator's numeric value is the button's nominal height, so the expected height
        // needs no column in the table.
        const float size = float(uint32_t(c.size));
        EXPECT_FLOAT_EQ(number(b, PropertyId::PaddingLeft), c.padding - 2 * bw) << size;
        EXPECT_FLOAT_EQ(number(b, PropertyId::PaddingRight), c.padding - 2 * bw) << size;
        // Height is pinned from both sides: with minimum and maximum equal to it, layout can
        // neither stretch nor squeeze the button.
        for (PropertyId h : {PropertyId::Height, PropertyId::MinHeight, PropertyId::MaxHeight})
            EXPECT_FLOAT_EQ(number(b, h), size - 2 * bw) << size;
        EXPECT_FLOAT_EQ(number(b->get_label(), PropertyId::FontSize), c.font_size) << size;
        EXPECT_EQ(b->get_type_name(), "Button");
    }
}

// Takes three buttons through rest, hover, rest again and disabled. A state changes the alpha,
// while the red, green and blue stay those of the button's own colour set.
TEST_F(ButtonTest, ThemeColourSetsAtRestHoverAndDisabled) {
    // Primary without a theme palette, ElevatedQuiet and plain Elevated.
    auto* primary = id.create_element<Button>(root, "A", ButtonStyle::Primary);
    auto* quiet = id.create_element<Button>(root, "B", ButtonStyle::ElevatedQuiet);
    auto* elevated = id.create_element<Button>(root, "C", ButtonStyle::Elevated);
    struct Case {
        Button* button;
        color colour;
        // Alphas from 0 to 255, applied to the colour above. The disabled look has no column
        // because it is a quarter of the resting alpha.
        int rest_border, rest_background, hover_border, hover_background;
    };
    // These alphas are read from the theme, so retuning it does not break the test. Only the alpha
    // of each entry is used: the elevated buttons keep the Elevated colour and borrow the opacity
    // of the related entries.
    const int e_border = theme::get_theme_color(color::ElevatedBorder).a;
    const int e_soft = theme::get_theme_color(color::ElevatedSoft).a;
    const int e_hard = theme::get_theme_color(color::ElevatedBorderHard).a;
    const int e = theme::get_theme_color(color::Elevated).a;
    for (Case c : {Case{primary, color::Primary, 204, 13, 255, 77}, Case{quiet, color::Elevated, 0, 0, e, e},
                   Case{elevated, color::Elevated, e_border, e_soft, e_hard, e}}) {
        Button* b = c.button;
        EXPECT_EQ(colour(b, PropertyId::BorderTopColor), theme_colour(c.colour, c.rest_border));
        EXPECT_EQ(colour(b, PropertyId::BackgroundColor), theme_colour(c.colour, c.rest_background));
        b->handle_event(Event::hover_event(true));
        EXPECT_EQ(colour(b, PropertyId::BorderTopColor), theme_colour(c.colour, c.hover_border));
        EXPECT_EQ(colour(b, PropertyId::BackgroundColor), theme_colour(c.colour, c.hover_background));
        // Hover ends before the button is disabled, so the quarter alphas below are measured
        // against the resting look.
        b->handle_event(Event::hover_event(false));
        b->set_enabled(false);
        EXPECT_EQ(colour(b, PropertyId::BorderTopColor), theme_colour(c.colour, c.rest_border / 4));
        EXPECT_EQ(colour(b, PropertyId::BackgroundColor), theme_colour(c.colour, c.rest_background / 4));
        EXPECT_EQ(colour(b, PropertyId::Color), theme_colour(color::TextDim, 128));
        // Hovering a disabled button does not turn the hover state on.
        b->handle_event(Event::hover_event(true));
        EXPECT_FALSE(b->is_style_enabled("hover"));
        EXPECT_FALSE(b->is_focusable());
    }
    // Literal values guard the division by four: 204 / 4 is 51, and 13 / 4 rounds down to 3. The
    // button is still disabled from its round of the loop.
    EXPECT_EQ(colour(primary, PropertyId::BorderTopColor).alpha, 51);
    EXPECT_EQ(colour(primary, PropertyId::BackgroundColor).alpha, 3);
}

// A palette given by the theme wins over the theme colours, but only for the button style it
// belongs to. Styles without one fall back.
TEST_F(ButtonTest, ThemePaletteReplacesTheThemeColours) {
    theme::FrontendTheme frontend = theme::make_default_frontend_theme();
    // No two entries share the same red, green and blue, so a field used in the wrong place shows
    // up as a wrong colour.
    theme::ButtonColors colors{{1, 2, 3, 255},    {10, 20, 30, 200}, {40, 50, 60, 100}, {7, 8, 9, 255},
                               {70, 80, 90, 255}, {11, 12, 13, 255}, {99, 98, 97, 255}};
    frontend.secondary_button_colors = colors;
    theme::set_frontend_theme(frontend);
    auto* b = id.create_element<Button>(root, "S", ButtonStyle::Secondary, ButtonSize::Medium);
    EXPECT_EQ(colour(b, PropertyId::Color), rml_colour(colors.text));
    EXPECT_EQ(colour(b, PropertyId::BackgroundColor), rml_colour(colors.background));
    // Focus shows the palette's hover colours; there is no separate focus set to check.
    b->handle_event(Event::focus_event(true));
    EXPECT_EQ(colour(b, PropertyId::BackgroundColor), rml_colour(colors.hover_background));
    EXPECT_EQ(colour(b, PropertyId::BorderTopColor), rml_colour(colors.hover_border));
    b->handle_event(Event::focus_event(false));
    b->set_enabled(false);
    // The disabled text colour is used as given, while background and border keep their colour at
    // a quarter of the alpha: 200 / 4 is 50 and 100 / 4 is 25.
    EXPECT_EQ(colour(b, PropertyId::Color), rml_colour(colors.disabled_text));
    EXPECT_EQ(colour(b, PropertyId::BackgroundColor), Rml::Colourb(10, 20, 30, 50));
    EXPECT_EQ(colour(b, PropertyId::BorderTopColor), Rml::Colourb(40, 50, 60, 25));
    // Primary has no palette in this theme: the theme colours stand.
    auto* p = id.create_element<Button>(root, "P", ButtonStyle::Primary);
    EXPECT_EQ(colour(p, PropertyId::BorderTopColor), theme_colour(color::Primary, 204));
    Style a(kNoResource), b2(kNoResource), c(kNoResource), d(kNoResource);
    // A false return means the theme has no such palette. The style is then left empty, so the
    // caller can still fill it from the theme colours.
    EXPECT_FALSE(apply_button_palette(*p, a, b2, c, d, theme::ButtonPalette::Primary));
    EXPECT_TRUE(a.get_property_map().empty());
    // Re-styling an existing button changes its colours at once.
    p->apply_button_style(ButtonStyle::Danger);
    EXPECT_EQ(colour(p, PropertyId::BorderTopColor), theme_colour(color::Danger, 204));
    EXPECT_EQ(p->get_button_style(), ButtonStyle::Danger);
}

// Styles added later win over earlier ones for the same state. Restyling must refresh the button's
// own hover style in its old place; adding it again at the end would hide the screen's style.
TEST_F(ButtonTest, RestylingWithAPaletteKeepsALaterStateStyleOnTop) {
    theme::FrontendTheme frontend = theme::make_default_frontend_theme();
    frontend.primary_button_colors =
        theme::ButtonColors{{1, 2, 3, 255},    {10, 20, 30, 255}, {40, 50, 60, 255}, {7, 8, 9, 255},
                            {70, 80, 90, 255}, {11, 12, 13, 255}, {99, 98, 97, 255}};
    theme::set_frontend_theme(frontend);
    auto* b = id.create_element<Button>(root, "P", ButtonStyle::Primary);
    // A screen's own hover look over the button's (the prompt's palette).
    Style over(kNoResource);
    over.set_background_color(Color{200, 100, 50, 255});
    b->add_style(&over, "hover");
    // Several rounds, because a restyle that moved or piled up styles might only show after a
    // repeat. Each round starts and ends with hover off.
    for (int restyle = 0; restyle < 3; ++restyle) {
        b->apply_button_style(ButtonStyle::Primary);
        b->handle_event(Event::hover_event(true));
        EXPECT_EQ(colour(b, PropertyId::BackgroundColor), Rml::Colourb(200, 100, 50, 255)) << restyle;
        b->handle_event(Event::hover_event(false));
        EXPECT_EQ(colour(b, PropertyId::BackgroundColor), Rml::Colourb(10, 20, 30, 255)) << restyle;
    }
}

TEST_F(ButtonTest, ClicksRunCallbacksInOrderOnlyWhileEnabled) {
    auto* b = id.create_element<Button>(root, "Go", ButtonStyle::Primary);
    auto* icon = id.create_element<IconButton>(root, "icons/X.svg", ButtonStyle::Secondary);
    auto* pill = id.create_element<PillButton>(root, "Pill", "", ButtonStyle::Success, PillButtonSize::Small);
    // The element type is spelled out because the three pointers have different types and a bare
    // braced list could not be deduced.
    for (ButtonBase* button : std::initializer_list<ButtonBase*>{b, icon, pill}) {
        // The callbacks capture this log by reference, so a button may be clicked only within its
        // own round.
        std::vector<int> log;
        button->add_pressed_callback([&] { log.push_back(1); });
        button->add_pressed_callback([&] { log.push_back(2); });
        // The context is closed for the dispatch and opened again before the next widget call; the
        // pairs must stay matched.
        id.close();
        button->get_base()->DispatchEvent("click", {});
        id.open();
        button->set_enabled(false);
        id.close();
        button->get_base()->DispatchEvent("click", {});
        id.open();
        // One comparison covers both clicks. The first gives 1 then 2, in the order the callbacks
        // were added; a click that got through while disabled would make it 1, 2, 1, 2.
        EXPECT_EQ(log, (std::vector<int>{1, 2})) << button->get_type_name();
        button->set_enabled(true);
        EXPECT_TRUE(button->is_focusable());
        EXPECT_FALSE(button->is_style_enabled("disabled"));
    }
}

TEST_F(ButtonTest, IconAndPillButtonIconsFollowFocusAndHover) {
    auto* icon = id.create_element<IconButton>(root, "icons/X.svg", ButtonStyle::Primary, IconButtonSize::Small);
    // The small icon button is 32 across with its border. A corner radius of half the remaining
    // side makes it round.
    const float s = 32 - 2 * bw;
    EXPECT_FLOAT_EQ(number(icon, PropertyId::Width), s);
    EXPECT_FLOAT_EQ(number(icon, PropertyId::BorderTopLeftRadius), s * 0.5f);
    EXPECT_FLOAT_EQ(number(icon->get_svg(), PropertyId::Width), 24);
    icon->handle_event(Event::focus_event(true));
    EXPECT_EQ(colour(icon->get_svg(), PropertyId::ImageColor), theme_colour(color::Text));
    icon->handle_event(Event::focus_event(false));
    EXPECT_EQ(colour(icon->get_svg(), PropertyId::ImageColor), theme_colour(color::TextDim));
    icon->set_enabled(false);
    icon->handle_event(Event::hover_event(true));  // no hover while disabled: the icon stays dim
    EXPECT_EQ(colour(icon->get_svg(), PropertyId::ImageColor), theme_colour(color::TextDim));
    EXPECT_FLOAT_EQ(number(icon, PropertyId::Opacity), 0.5f);

    // Pill buttons: label and icon by what was given; size 32 has a 12-high icon.
    struct Case {
        std::string text, svg;
        PillButtonSize size;
        bool has_label, has_icon;
        float icon_height;
    };
    // An empty text creates no label and an empty icon path creates no icon. The last row's height
    // of 0 is never compared.
    for (const Case& c : {Case{"", "icons/A.svg", PillButtonSize::Small, false, true, 12},
                          Case{"Both", "icons/A.svg", PillButtonSize::XSmall, true, true, 16},
                          Case{"Text", "", PillButtonSize::Large, true, false, 0}}) {
        auto* pill = id.create_element<PillButton>(root, c.text, c.svg, ButtonStyle::Primary, c.size);
        EXPECT_EQ(pill->get_label() != nullptr, c.has_label) << c.text;
        // Stops the test on a mismatch, since the lines below dereference the icon.
        ASSERT_EQ(pill->get_svg() != nullptr, c.has_icon) << c.text;
        if (c.has_icon) {
            EXPECT_FLOAT_EQ(number(pill->get_svg(), PropertyId::Height), c.icon_height);
        }
        // The gap of 8 belongs to the label and is expected only when an icon stands beside it.
        if (c.has_icon && c.has_label) {
            EXPECT_FLOAT_EQ(number(pill->get_label(), PropertyId::MarginLeft), 8);
        }
        if (c.has_icon) {
            pill->handle_event(Event::hover_event(true));
            EXPECT_EQ(colour(pill->get_svg(), PropertyId::ImageColor), theme_colour(color::Text));
        }
    }
    // A tinted pill keeps its icon in the colour set's colour.
    auto* tinted =
        id.create_element<PillButton>(root, "T", "icons/A.svg", ButtonStyle::Primary, PillButtonSize::Medium);
    // With this tint the icon takes the set's colour, so focus does not switch it to the Text
    // colour as it does for the pills above.
    tinted->apply_theme_style(color::Warning, false, true);
    EXPECT_EQ(colour(tinted, PropertyId::Color), theme_colour(color::Warning));
    tinted->handle_event(Event::focus_event(true));
    EXPECT_EQ(colour(tinted->get_svg(), PropertyId::ImageColor), theme_colour(color::Warning));
}

TEST_F(ButtonTest, BordersSitInsideOrAroundAndTheFocusBorderPulsesOnlyWhileFocused) {
    auto* parent = id.create_element<Element>(root);
    auto* inside = id.create_element<PseudoBorder>(parent, true, 3.f, 5.f);
    auto* around = id.create_element<PseudoBorder>(parent, false, 3.f, 5.f);
    auto* themed = id.create_element<PseudoBorder>(parent);
    EXPECT_FLOAT_EQ(number(inside, PropertyId::Top), 3);
    // A border placed around its parent has to clear both values, -(3 + 5) = -8, while the inside
    // one is only moved in by 3.
    EXPECT_FLOAT_EQ(number(around, PropertyId::Left), -8);
    EXPECT_FLOAT_EQ(number(themed, PropertyId::BorderTopWidth), bw);
    EXPECT_FLOAT_EQ(number(themed, PropertyId::Right), bw);

    auto* button = id.create_element<Button>(root, "Go", ButtonStyle::Primary);
    FocusBorder* ring = nullptr;
    // The ring is found by its type name among the children, and that check is what makes the
    // downcast valid.
    for (Element* child : button->get_children())
        if (child->get_type_name() == "FocusBorder")
            ring = static_cast<FocusBorder*>(child);
    ASSERT_NE(ring, nullptr);
    EXPECT_FLOAT_EQ(number(ring, PropertyId::Top), -(2 * bw + 4 * bw));
    // A pass runs after every focus or clock change and before the colour is read, because the
    // pulse is worked out from the clock during a pass.
    PassOpen();
    EXPECT_EQ(colour(ring, PropertyId::BorderTopColor).alpha, 0);
    button->handle_event(Event::focus_event(true));
    // The period is 750 ms, so 1125 lies 375 into the second one. The 1500 used below is an exact
    // multiple and lands on the start of the third.
    set_clock_ms(750 + 375);  // half a period: the pulse is at Secondary
    PassOpen();
    EXPECT_EQ(colour(ring, PropertyId::BorderTopColor), theme_colour(color::Secondary));
    set_clock_ms(750 * 2);  // the start of a period: SecondaryL
    PassOpen();
    EXPECT_EQ(colour(ring, PropertyId::BorderTopColor), theme_colour(color::SecondaryL));
    button->handle_event(Event::focus_event(false));
    PassOpen();
    EXPECT_EQ(colour(ring, PropertyId::BorderTopColor).alpha, 0);
}

}  // namespace
