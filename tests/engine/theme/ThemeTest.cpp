// The engine's theme installed in the UI's tables: its colours, border
// metrics, faces and text presets, the palettes and widget looks the screens
// read, and the colours it leaves at the framework's defaults.
#include <gtest/gtest.h>

#include "engine/theme/Theme.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiState.h"
#include "rml/Font.h"
#include "tests/rml/RmlTestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace rt = reluxui::theme;
using rt::color;

// The two colours read before apply() are the baseline for slots the theme must leave alone, while
// the other slots are compared with literal RGBA values. After the colour table come the border
// metrics, the primary family, the type presets and then the optional looks of the frontend theme,
// each checked for presence before it is read.
TEST(EngineTheme, ApplyInstallsTheSnowAndInkLook) {
    // Both baselines have to be read ahead of apply(). Read afterwards, they would be compared
    // with themselves and could not show that the theme had changed them.
    const reluxui::Color player1 = rt::get_theme_color(color::Player1);
    const reluxui::Color white = rt::get_theme_color(color::WhiteA20);
    powderhopcrew::theme::apply();

    struct Case {
        color name;
        reluxui::Color value;
    };
    // Several slots share one colour on purpose of the look: Text, SecondaryL and
    // ElevatedBorderHard are all 23, 43, 70, and BGShadow2 and BW90 are both 213, 237, 241. The
    // last two rows expect the captured baselines instead of literals.
    const Case cases[] = {
        {color::Text, {23, 43, 70, 255}},
        {color::TextInactive, {83, 101, 115, 255}},
        {color::ModalOverlay, {245, 248, 237, 255}},
        {color::BGShadow2, {213, 237, 241, 255}},
        {color::SecondaryL, {23, 43, 70, 255}},
        {color::Danger, {123, 53, 28, 255}},
        {color::DangerA80, {255, 211, 92, 255}},
        {color::SuccessD, {35, 90, 120, 255}},
        {color::BW90, {213, 237, 241, 255}},
        {color::ElevatedBorderHard, {23, 43, 70, 255}},
        {color::Player1, player1},
        {color::WhiteA20, white},
    };
    for (const Case& c : cases) {
        // Names the slot in a failure message, since the failing line is the same for all rows.
        SCOPED_TRACE(rt::get_theme_color_name(c.name));
        EXPECT_EQ(rt::get_theme_color(c.name), c.value);
    }
    EXPECT_EQ(rt::border::radius_sm, 4.0f);
    EXPECT_EQ(rt::border::radius_md, 8.0f);
    EXPECT_EQ(rt::border::radius_lg, 8.0f);
    EXPECT_EQ(rt::border::width, 3.0f);
    EXPECT_EQ(reluxui::get_primary_font_family(), "LatoLatin");
    // Indexed by the numeric value of rt::Typography, so the order here must follow that enum. The
    // sizes do not simply fall: presets 5 and 6 are both 21 and preset 7 goes back up to 24.
    const float sizes[] = {48, 36, 30, 28, 24, 21, 21, 24};
    for (size_t preset = 0; preset < 8; ++preset) {
        const rt::TypographyPreset& p = rt::get_typography_preset(static_cast<rt::Typography>(preset));
        EXPECT_EQ(p.font_size, sizes[preset]) << preset;
        EXPECT_EQ(p.weight, 400u) << preset;
        EXPECT_EQ(p.letter_spacing, 0.0f) << preset;
    }

    const rt::FrontendTheme& theme = rt::get_frontend_theme();
    // A missing optional has to end the test here, because reading through an empty one below is
    // undefined behaviour.
    ASSERT_TRUE(theme.primary_button_colors.has_value());
    EXPECT_EQ(theme.primary_button_colors->background, powderhopcrew::theme::Paper);
    EXPECT_EQ(theme.primary_button_colors->hover_background, powderhopcrew::theme::Accent);
    ASSERT_TRUE(theme.secondary_button_colors.has_value());
    EXPECT_EQ(theme.secondary_button_colors->background, powderhopcrew::theme::Ice);
    EXPECT_EQ(theme.secondary_button_colors->disabled_text, powderhopcrew::theme::Muted);
    // Covers tabs and slider, which are dereferenced further down, and also the prompt's second
    // button and the radio look, which this test only requires to exist.
    ASSERT_TRUE(theme.modal.tabs && theme.prompt.secondary_button && theme.radio && theme.slider);
    EXPECT_EQ(theme.modal.tabs->focus_color, powderhopcrew::theme::Ink);
    EXPECT_EQ(theme.controls.toggle_color_preset, 1u);
    EXPECT_EQ(theme.mod_toggle_color_preset, 1u);
    EXPECT_EQ(theme.player_assignment.card_assigned_background, powderhopcrew::theme::Accent);
    EXPECT_EQ(theme.player_assignment.icon_idle, powderhopcrew::theme::Muted);

    // The slider thumb grows from 14 to 20 dp when focused.
    const auto width = [](const reluxui::Style& style) {
        // Looks the property up without checking for it first, so this helper is meant for styles
        // that set a width.
        return style.get_property_map().at(Rml::PropertyId::Width).Get<float>();
    };
    EXPECT_EQ(width(theme.slider->thumb), 14.0f);
    EXPECT_EQ(width(theme.slider->thumb_focus), 20.0f);
    EXPECT_EQ(width(theme.slider->thumb_disabled), 14.0f);
}

// Each look lands in the member its screen reads: the modal's and the player
// assignment's panels are padded, the prompt's is not; both backdrops of ink
// are translucent (alpha 180) while the player assignment's is opaque sky;
// the player-card colours keep their order.
TEST(EngineTheme, EachWidgetLookIsInTheMemberItsScreenReads) {
    // Applied again here so that the test also holds when it is run alone.
    powderhopcrew::theme::apply();
    const rt::FrontendTheme& theme = rt::get_frontend_theme();
    // Has to come before the tables below, whose rows bind references through these two optionals.
    ASSERT_TRUE(theme.prompt.secondary_button && theme.radio);
    using Rml::PropertyId;
    // Literals rather than the theme's named constants, so a changed constant shows up as a
    // failure. The two inks differ in alpha alone, 255 against 180, which is what tells a solid
    // ink from a backdrop.
    const Rml::Colourb ink(23, 43, 70, 255), ink_translucent(23, 43, 70, 180), paper(245, 248, 237, 255);
    const Rml::Colourb sky(35, 90, 120, 255), accent(255, 211, 92, 255), frost(220, 226, 228, 255);

    struct ColourCase {
        const char* look;
        // Refers to the style inside the installed theme and copies nothing, so a row is valid
        // only while that theme stays in place.
        const reluxui::Style& style;
        PropertyId property;
        Rml::Colourb value;
    };
    const ColourCase colours[] = {
        {"modal backdrop", theme.modal.overlay, PropertyId::BackgroundColor, ink_translucent},
        {"prompt backdrop", theme.prompt.overlay, PropertyId::BackgroundColor, ink_translucent},
        {"assignment backdrop", theme.player_assignment.overlay, PropertyId::BackgroundColor, sky},
        {"modal body", theme.modal.body, PropertyId::Color, ink},
        {"prompt actions", theme.prompt.footer, PropertyId::BackgroundColor, paper},
        {"prompt actions", theme.prompt.footer, PropertyId::BorderTopColor, ink},
        {"assignment text", theme.player_assignment.description, PropertyId::Color, ink},
        {"binding button focus", theme.controls.binding_button.focus, PropertyId::BackgroundColor, accent},
        {"assignment button disabled", theme.player_assignment.interactive.disabled, PropertyId::BackgroundColor,
         frost},
        {"choice button hover", theme.prompt.secondary_button->hover, PropertyId::BorderTopColor, ink},
        {"mod details panel", theme.mod_details_panel, PropertyId::BackgroundColor, paper},
    };
    for (const ColourCase& c : colours) {
        SCOPED_TRACE(c.look);
        const auto& map = c.style.get_property_map();
        // Separates a property that was never set from one with the wrong value. Being an ASSERT,
        // it leaves the whole test, not just this row.
        ASSERT_TRUE(map.count(c.property));
        EXPECT_EQ(map.at(c.property).Get<Rml::Colourb>(), c.value);
    }

    struct LengthCase {
        const char* look;
        const reluxui::Style& style;
        PropertyId property;
        float value;  // 0: not set
    };
    // The zero rows pin down what must be absent: the modal header has a rule of 3 below it and
    // none above, and the prompt panel has a border of 6 but no top padding.
    const LengthCase lengths[] = {
        {"modal panel", theme.modal.container, PropertyId::PaddingTop, 24},
        {"modal panel", theme.modal.container, PropertyId::BorderTopWidth, 6},
        {"assignment panel", theme.player_assignment.prompt_box, PropertyId::PaddingLeft, 24},
        {"prompt panel", theme.prompt.prompt_box, PropertyId::PaddingTop, 0},
        {"prompt panel", theme.prompt.prompt_box, PropertyId::FontSize, 24},
        {"prompt panel", theme.prompt.prompt_box, PropertyId::BorderBottomWidth, 6},
        {"modal header", theme.modal.header, PropertyId::BorderBottomWidth, 3},
        {"modal header", theme.modal.header, PropertyId::BorderTopWidth, 0},
        {"prompt actions", theme.prompt.footer, PropertyId::BorderTopWidth, 3},
        {"prompt button", theme.prompt.button.normal, PropertyId::MinHeight, 56},
        {"choice button focus", theme.prompt.secondary_button->focus, PropertyId::BorderTopWidth, 4},
        {"radio option", theme.radio->option, PropertyId::BorderLeftWidth, 6},
        {"radio option", theme.radio->option, PropertyId::PaddingRight, 6},
    };
    for (const LengthCase& c : lengths) {
        SCOPED_TRACE(c.look);
        const auto& map = c.style.get_property_map();
        // Zero means the property is missing from the map, so a style that set an explicit padding
        // of 0 would fail here. The continue skips the lookup, which would have nothing to find.
        if (c.value == 0) {
            EXPECT_EQ(map.count(c.property), 0u);
            continue;
        }
        ASSERT_TRUE(map.count(c.property));
        EXPECT_EQ(map.at(c.property).Get<float>(), c.value);
    }

    namespace pt = powderhopcrew::theme;
    // Paired with the expected list by position, so both must be reordered together. Index 2, the
    // idle icon, is the Muted one, and index 5, the assigned background, is the Accent one.
    const reluxui::Color cards[] = {
        theme.player_assignment.card_border,   theme.player_assignment.card_text,
        theme.player_assignment.icon_idle,     theme.player_assignment.icon_active,
        theme.player_assignment.icon_assigned, theme.player_assignment.card_assigned_background};
    const reluxui::Color expected[] = {pt::Ink, pt::Ink, pt::Muted, pt::Ink, pt::Ink, pt::Accent};
    for (size_t i = 0; i < std::size(cards); ++i)
        EXPECT_EQ(cards[i], expected[i]) << "player-card colour " << i;
}

// The faces the theme registers, loaded from the project's own font files as
// the UI loads them: every family a style of the theme asks for draws with a
// face of that family, although the files carry other family names.
TEST(EngineTheme, EveryFamilyTheStylesNameIsAFaceTheThemeLoads) {
    // Needed before the faces are loaded, as the primary family name is read back from the UI's
    // tables.
    powderhopcrew::theme::apply();
    rml_test::TestSystem system;
    // Installed before any face is loaded so that log lines from loading are recorded too; the
    // checks at the end read them from this object.
    Rml::SetSystemInterface(&system);
    const std::filesystem::path fonts = PHC_TEST_FONTS_DIR;
    namespace pt = powderhopcrew::theme;
    // Registers the file under the family name given here, whatever name the file itself carries.
    ASSERT_TRUE(Rml::LoadFontFaceAs((fonts / pt::kPrimaryFontFile).string(), reluxui::get_primary_font_family()));
    for (const pt::ExtraFont& font : pt::kExtraFonts) {
        ASSERT_TRUE(Rml::LoadFontFaceAs((fonts / font.file).string(), font.family)) << font.file;
    }

    const rt::FrontendTheme& theme = rt::get_frontend_theme();
    const auto family = [](const reluxui::Style& style) {
        return style.get_property_map().at(Rml::PropertyId::FontFamily).Get<std::string>();
    };
    ASSERT_TRUE(theme.modal.tabs.has_value());
    // Taken from the installed styles instead of a fixed list, so a style switched to an
    // unregistered family is caught. Repeated names do no harm.
    const std::vector<std::string> asked = {family(theme.modal.overlay), family(theme.modal.header),
                                            family(theme.modal.tabs->tab), family(theme.player_assignment.overlay),
                                            family(theme.player_assignment.title)};
    for (const std::string& name : asked) {
        SCOPED_TRACE(name);
        // Both regular and bold requests must stay within the family.
        for (const auto weight : {400, 700}) {
            const Rml::detail::FontHandle face =
                Rml::detail::get_font(name, Rml::Style::FontStyle::Normal, static_cast<uint16_t>(weight), 24.0f);
            ASSERT_NE(face, nullptr);
            // The face reports its family in lower case, so the expected name is lowered first:
            // "LatoLatin" is compared as "latolatin".
            std::string lower = name;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(Rml::detail::font_family(face), lower);
        }
    }
    // Must stay ahead of the Helvetica requests, which log this very message.
    EXPECT_FALSE(system.Logged("no font face of family"));

    // A family nothing carries gets the nearest face and one log line.
    ASSERT_NE(Rml::detail::get_font("Helvetica", Rml::Style::FontStyle::Normal, 400, 24.0f), nullptr);
    // Same family at another size: it must find a face again without adding a second log line.
    ASSERT_NE(Rml::detail::get_font("Helvetica", Rml::Style::FontStyle::Normal, 400, 30.0f), nullptr);
    const auto lines = std::count_if(system.messages.begin(), system.messages.end(), [](const std::string& m) {
        return m.find("no font face of family 'helvetica'") != std::string::npos;
    });
    EXPECT_EQ(lines, 1);
    Rml::detail::shutdown_fonts();
    // The test system is a local object, so the pointer to it has to be cleared before the scope
    // ends or it would dangle for later tests.
    Rml::SetSystemInterface(nullptr);
}

}  // namespace
