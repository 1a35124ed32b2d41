// The theme: colour table and names, typography presets, the installed
// front-end theme.

#include "reluxui/src/core/Theme.h"

#include <gtest/gtest.h>

using namespace reluxui;
using namespace reluxui::theme;

namespace {

// Checks colour lookup by table entry, typography presets and the installed front-end theme. All
// three are state that lasts beyond a single call, and installing a theme also writes its colours
// and radii to where the lookups read them. That is why the installing test ends by putting a
// default theme back.
TEST(Theme, TableValuesAndNames) {
    EXPECT_STREQ(get_theme_color_name(color::Player8), "Player8");
    EXPECT_STREQ(get_theme_color_name(color::Transparent), "Transparent");
    EXPECT_STREQ(get_theme_color_name(color::ElevatedBorderHard), "ElevatedBorderHard");
    EXPECT_EQ(get_theme_color(color::PrimaryA30), (Color{29, 93, 226, 77}));
    EXPECT_EQ(get_theme_color(color::WhiteA80), (Color{255, 255, 255, 204}));
    EXPECT_EQ(get_theme_color(color::AA5), (Color{51, 51, 255, 13}));
    EXPECT_EQ(get_theme_color(color::Player7), (Color{140, 74, 255, 255}));
    EXPECT_EQ(get_theme_color(color::BW90), (Color{229, 229, 229, 255}));
}

TEST(Theme, TypographyPresetFromSizeAndFactor) {
    // Held by value, so the old size, weight and style survive the overwrite that follows.
    TypographyPreset saved = get_typography_preset(Typography::Body);
    set_typography_preset(Typography::Body, 24, 0.1f, 400, FontStyle::Normal);
    const TypographyPreset& t = get_typography_preset(Typography::Body);
    EXPECT_EQ(t.font_size, 24.f);
    EXPECT_EQ(t.line_height, 24.f);
    // The spacing argument is a factor of the size: 24 * 0.1 = 2.4. The line height here equals
    // the size.
    EXPECT_FLOAT_EQ(t.letter_spacing, 2.4f);
    set_typography_preset(Typography::Body, saved.font_size, 0, saved.weight, saved.font_style);
}

TEST(Theme, InstalledThemeOwnsColoursAndRadii) {
    FrontendTheme& first = get_frontend_theme();
    EXPECT_FALSE(first.primary_button_colors);
    EXPECT_FALSE(first.modal.tabs);
    EXPECT_FALSE(first.radio);
    EXPECT_FALSE(first.slider);
    EXPECT_EQ(first.player_assignment.icon_active, get_theme_color(color::PrimaryL));
    EXPECT_EQ(first.colors[size_t(color::Primary)], get_theme_color(color::Primary));

    FrontendTheme saved = make_default_frontend_theme();
    FrontendTheme t = make_default_frontend_theme();
    // Slot 16 is the one color::Primary looks up, as the check after installing shows.
    t.colors[16] = Color{1, 2, 3, 4};
    t.border_radius_lg = 30;
    set_frontend_theme(t);
    EXPECT_EQ(get_theme_color(color::Primary), (Color{1, 2, 3, 4}));
    EXPECT_EQ(border::radius_lg, 30.f);
    // The installed record is a copy: changing the table does not reach it.
    set_theme_color(color::Primary, Color{9, 9, 9, 9});
    EXPECT_EQ(get_frontend_theme().colors[16], (Color{1, 2, 3, 4}));
    // Installing again rewrites the whole colour, so it also undoes the direct set_theme_color
    // call above.
    set_frontend_theme(saved);
    EXPECT_EQ(get_theme_color(color::Primary), (Color{29, 93, 226, 255}));
    TabTheme tabs;
    EXPECT_EQ(tabs.indicator_color, get_theme_color(color::BorderSolid));
    EXPECT_FALSE(tabs.focus_color);
}

}  // namespace
