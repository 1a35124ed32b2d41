// The theme tables and the installed front-end theme.

#include "reluxui/src/core/Theme.h"

namespace reluxui::theme {

namespace {

// Leaving out the alpha gives an opaque colour.
constexpr Color rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) { return Color{r, g, b, a}; }

// One family: base, L, D (when given) and the five alpha steps.
struct Table {
    // Indexed by the value of the enum. Entries start as opaque black, so a colour added to the
    // enum without a set line below shows up as black, not as transparent.
    std::array<Color, kColorCount> colors{};
    Table() {
        auto set = [&](color c, Color v) { colors[size_t(c)] = v; };
        // Fills five entries in a row from first on, so the enum must keep each A5, A20, A30, A50,
        // A80 run together and in this order. The alpha of base is ignored.
        auto alphas = [&](color first, Color base) {
            // 5, 20, 30, 50 and 80 percent of 255, rounded: 0.05 x 255 = 12.75 gives 13, and 0.3 x
            // 255 = 76.5 gives 77.
            const uint8_t steps[] = {13, 51, 77, 128, 204};
            // With first = TextA5, which is 11, i = 2 writes entry 13, TextA30, with alpha 77.
            for (int i = 0; i < 5; ++i)
                set(color(uint32_t(first) + i), rgba(base.r, base.g, base.b, steps[i]));
        };
        set(color::Background1, rgba(2, 7, 18));
        set(color::Background2, rgba(7, 15, 34));
        set(color::Background3, rgba(18, 24, 38));
        set(color::BGOverlay, rgba(182, 194, 221, 26));
        set(color::ModalOverlay, rgba(2, 7, 18, 229));
        set(color::BGShadow, rgba(0, 0, 0, 89));
        set(color::BGShadow2, rgba(2, 7, 18, 184));
        set(color::Text, rgba(242, 242, 242));
        set(color::TextActive, rgba(245, 245, 245));
        set(color::TextDim, rgba(204, 204, 204));
        set(color::TextInactive, rgba(255, 255, 255, 153));
        alphas(color::TextA5, rgba(242, 242, 242));
        set(color::Primary, rgba(29, 93, 226));
        set(color::PrimaryL, rgba(167, 191, 241));
        set(color::PrimaryD, rgba(0, 38, 117));
        // The steps are stored, not worked out on reading. A later set_theme_color for Primary
        // leaves these five at the old channels, so a program that changes a base colour has to
        // set its steps too. PrimaryA20 becomes (29, 93, 226, 51) here.
        alphas(color::PrimaryA5, rgba(29, 93, 226));
        set(color::Secondary, rgba(247, 158, 8));
        set(color::SecondaryL, rgba(255, 215, 148));
        set(color::SecondaryD, rgba(224, 141, 0));
        alphas(color::SecondaryA5, rgba(247, 158, 8));
        set(color::Warning, rgba(255, 254, 0));
        set(color::WarningL, rgba(255, 254, 143));
        set(color::WarningD, rgba(197, 163, 2));
        alphas(color::WarningA5, rgba(255, 254, 0));
        set(color::Danger, rgba(255, 53, 31));
        set(color::DangerL, rgba(255, 149, 138));
        set(color::DangerD, rgba(163, 16, 0));
        alphas(color::DangerA5, rgba(255, 53, 31));
        set(color::Success, rgba(40, 238, 32));
        set(color::SuccessL, rgba(155, 247, 151));
        set(color::SuccessD, rgba(18, 157, 12));
        alphas(color::SuccessA5, rgba(40, 238, 32));
        set(color::Border, rgba(255, 255, 255, 51));
        set(color::BorderSoft, rgba(255, 255, 255, 26));
        set(color::BorderHard, rgba(255, 255, 255, 77));
        set(color::BorderSolid, rgba(255, 255, 255, 153));
        set(color::Elevated, rgba(182, 194, 221, 26));
        set(color::ElevatedSoft, rgba(182, 194, 221, 13));
        set(color::ElevatedBorder, rgba(182, 194, 221, 204));
        set(color::ElevatedBorderHard, rgba(182, 194, 221, 255));
        set(color::Transparent, rgba(0, 0, 0, 0));
        set(color::A, rgba(51, 51, 255));
        set(color::AL, rgba(178, 178, 255));
        set(color::AD, rgba(32, 32, 172));
        alphas(color::AA5, rgba(51, 51, 255));
        set(color::White, rgba(255, 255, 255));
        // WhiteA20 comes out equal to Border and WhiteA30 equal to BorderHard, but they are
        // separate entries and changing one leaves the other alone.
        alphas(color::WhiteA5, rgba(255, 255, 255));
        set(color::BW05, rgba(13, 13, 13));
        set(color::BW10, rgba(26, 26, 26));
        set(color::BW25, rgba(64, 64, 64));
        set(color::BW50, rgba(128, 128, 128));
        set(color::BW75, rgba(191, 191, 191));
        set(color::BW90, rgba(229, 229, 229));
        set(color::Player1, rgba(0, 185, 253));
        set(color::Player2, rgba(253, 76, 0));
        set(color::Player3, rgba(253, 194, 0));
        set(color::Player4, rgba(147, 253, 0));
        set(color::Player5, rgba(0, 253, 164));
        set(color::Player6, rgba(253, 0, 189));
        set(color::Player7, rgba(140, 74, 255));
        set(color::Player8, rgba(255, 186, 118));
    }
};

// Built on the first call, so static initialisers in other source files can read colours whatever
// order they run in.
Table& table() {
    static Table t;
    return t;
}

// Must follow the order of the enum, as the colour's value is the index. Too many names fail to
// compile, but too few leave null pointers at the end, which get_theme_color_name would hand out.
const char* const kNames[kColorCount] = {
    "Background1",
    "Background2",
    "Background3",
    "BGOverlay",
    "ModalOverlay",
    "BGShadow",
    "BGShadow2",
    "Text",
    "TextActive",
    "TextDim",
    "TextInactive",
    "TextA5",
    "TextA20",
    "TextA30",
    "TextA50",
    "TextA80",
    "Primary",
    "PrimaryL",
    "PrimaryD",
    "PrimaryA5",
    "PrimaryA20",
    "PrimaryA30",
    "PrimaryA50",
    "PrimaryA80",
    "Secondary",
    "SecondaryL",
    "SecondaryD",
    "SecondaryA5",
    "SecondaryA20",
    "SecondaryA30",
    "SecondaryA50",
    "SecondaryA80",
    "Warning",
    "WarningL",
    "WarningD",
    "WarningA5",
    "WarningA20",
    "WarningA30",
    "WarningA50",
    "WarningA80",
    "Danger",
    "DangerL",
    "DangerD",
    "DangerA5",
    "DangerA20",
    "DangerA30",
    "DangerA50",
    "DangerA80",
    "Success",
    "SuccessL",
    "SuccessD",
    "SuccessA5",
    "SuccessA20",
    "SuccessA30",
    "SuccessA50",
    "SuccessA80",
    "Border",
    "BorderSoft",
    "BorderHard",
    "BorderSolid",
    "Elevated",
    "ElevatedSoft",
    "ElevatedBorder",
    "ElevatedBorderHard",
    "Transparent",
    "A",
    "AL",
    "AD",
    "AA5",
    "AA20",
    "AA30",
    "AA50",
    "AA80",
    "White",
    "WhiteA5",
    "WhiteA20",
    "WhiteA30",
    "WhiteA50",
    "WhiteA80",
    "BW05",
    "BW10",
    "BW25",
    "BW50",
    "BW75",
    "BW90",
    "Player1",
    "Player2",
    "Player3",
    "Player4",
    "Player5",
    "Player6",
    "Player7",
    "Player8",
};

// One row per Typography value, in enum order: size, line height, letter spacing, weight, style.
// The spacing is the finished product, not the factor: Header1 has 68 x 0.07 = 4.76.
TypographyPreset typography[size_t(Typography::size)] = {
    {68, 68, 4.76f, 700, FontStyle::Normal}, {52, 52, 3.64f, 700, FontStyle::Normal},
    {36, 36, 2.52f, 700, FontStyle::Normal}, {36, 36, 3.96f, 700, FontStyle::Normal},
    {28, 28, 3.08f, 700, FontStyle::Normal}, {20, 20, 2.8f, 700, FontStyle::Normal},
    {18, 18, 2.52f, 400, FontStyle::Normal}, {20, 20, 0, 400, FontStyle::Normal},
};

}  // namespace

namespace border {
// These four start with constants and are ready before any static initialiser runs. The front-end
// theme holds its own copies, so a change here does not reach a theme that has already been made.
float radius_sm = 8;
float radius_md = 12;
float radius_lg = 16;
float width = 1.1f;
}  // namespace border

// Writes the table but not the installed front-end theme, and the next set_frontend_theme
// overwrites it. c must be below color::size, since the index is not checked.
void set_theme_color(color c, const Color& value) { table().colors[size_t(c)] = value; }
// The reference stays valid for the whole run but follows later changes to the entry; copy the
// Color to keep a value.
const Color& get_theme_color(color c) { return table().colors[size_t(c)]; }
// An out-of-range value, color::size included, gives an empty string and not null.
const char* get_theme_color_name(color c) { return size_t(c) < kColorCount ? kNames[size_t(c)] : ""; }

void set_border_radius_sm(float radius) { border::radius_sm = radius; }
void set_border_radius_md(float radius) { border::radius_md = radius; }
void set_border_radius_lg(float radius) { border::radius_lg = radius; }
void set_border_width(float width) { border::width = width; }

// Size 20 with factor 0.14 stores a spacing of 2.8. The factor itself is not kept, so changing the
// size later means passing it again.
void set_typography_preset(Typography t, float font_size, float factor, uint32_t weight, FontStyle style) {
    typography[size_t(t)] = TypographyPreset{font_size, font_size, font_size * factor, weight, style};
}
const TypographyPreset& get_typography_preset(Typography t) { return typography[size_t(t)]; }

// Takes the colour at construction: a TabTheme made before the program sets BorderSolid keeps the
// earlier one. focus_color stays empty.
TabTheme::TabTheme() : indicator_color(get_theme_color(color::BorderSolid)) {}

FrontendTheme make_default_frontend_theme() {
    FrontendTheme t;
    // Has to come before the calls of c below, which read this copy; without it they would all
    // return opaque black.
    t.colors = table().colors;
    t.border_radius_sm = border::radius_sm;
    t.border_radius_md = border::radius_md;
    t.border_radius_lg = border::radius_lg;
    t.border_width = border::width;
    auto c = [&](color name) { return t.colors[size_t(name)]; };
    // A reference, because the assignments below must land in t and not in a copy.
    auto& pa = t.player_assignment;
    // Stores the colour's value, not its name, so later changes to the table do not alter these
    // styles.
    pa.overlay.set_background_color(c(color::Background1));
    pa.prompt_box.set_background_color(c(color::ModalOverlay));
    pa.title.set_color(c(color::Text));
    pa.description.set_color(c(color::TextDim));
    pa.card_border = c(color::BorderSoft);
    pa.card_text = c(color::TextDim);
    pa.icon_idle = c(color::TextDim);
    pa.icon_active = c(color::PrimaryL);
    pa.icon_assigned = c(color::Text);
    pa.card_assigned_background = c(color::PrimaryA20);
    return t;
}

FrontendTheme& get_frontend_theme() {
    // The first call fixes which table values the default theme takes in; colours set after it are
    // missing from the record. Writing through the returned reference changes the record alone,
    // and the tables follow only through set_frontend_theme.
    static FrontendTheme installed = make_default_frontend_theme();
    return installed;
}

void set_frontend_theme(const FrontendTheme& theme) {
    FrontendTheme& installed = get_frontend_theme();
    // Passing the installed theme itself works: this is then a self-assignment, and the steps
    // below still publish what was edited in place.
    installed = theme;
    // Overwrites all 93 entries, so single colours set earlier with set_theme_color are lost
    // unless the theme carries them.
    for (size_t i = 0; i < kColorCount; ++i)
        set_theme_color(color(i), installed.colors[i]);
    // A FrontendTheme built from nothing has 0 in these fields and would set the presets to 0;
    // starting from make_default_frontend_theme keeps the current ones. Typography is not part of
    // the record and stays as it is.
    set_border_radius_sm(installed.border_radius_sm);
    set_border_radius_md(installed.border_radius_md);
    set_border_radius_lg(installed.border_radius_lg);
    set_border_width(installed.border_width);
}

}  // namespace reluxui::theme
