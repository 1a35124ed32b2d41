#pragma once
// The theme: 93 named colours, border presets, eight typography presets and
// the front-end theme record with ready-made styles for the bigger widgets.
// Written at start-up before the UI exists, only read afterwards; no locking.

#include "reluxui/src/core/Style.h"

#include <array>
#include <optional>

namespace reluxui::theme {

// clang-format off
enum class color : uint32_t {
    Background1, Background2, Background3, BGOverlay, ModalOverlay, BGShadow, BGShadow2,
    Text, TextActive, TextDim, TextInactive, TextA5, TextA20, TextA30, TextA50, TextA80,
    Primary, PrimaryL, PrimaryD, PrimaryA5, PrimaryA20, PrimaryA30, PrimaryA50, PrimaryA80,
    Secondary, SecondaryL, SecondaryD, SecondaryA5, SecondaryA20, SecondaryA30, SecondaryA50, SecondaryA80,
    Warning, WarningL, WarningD, WarningA5, WarningA20, WarningA30, WarningA50, WarningA80,
    Danger, DangerL, DangerD, DangerA5, DangerA20, DangerA30, DangerA50, DangerA80,
    Success, SuccessL, SuccessD, SuccessA5, SuccessA20, SuccessA30, SuccessA50, SuccessA80,
    Border, BorderSoft, BorderHard, BorderSolid, Elevated, ElevatedSoft, ElevatedBorder, ElevatedBorderHard,
    Transparent, A, AL, AD, AA5, AA20, AA30, AA50, AA80,
    White, WhiteA5, WhiteA20, WhiteA30, WhiteA50, WhiteA80,
    BW05, BW10, BW25, BW50, BW75, BW90,
    Player1, Player2, Player3, Player4, Player5, Player6, Player7, Player8,
    size
};
// clang-format on
constexpr size_t kColorCount = size_t(color::size);
static_assert(kColorCount == 93);

void set_theme_color(color c, const Color& value);
// The table entry of the colour.
const Color& get_theme_color(color c);
const char* get_theme_color_name(color c);

namespace border {
extern float radius_sm;
extern float radius_md;
extern float radius_lg;
extern float width;
}  // namespace border
void set_border_radius_sm(float radius);
void set_border_radius_md(float radius);
void set_border_radius_lg(float radius);
void set_border_width(float width);

enum class Typography : uint32_t {
    Header1,
    Header2,
    Header3,
    LabelLarge,
    LabelMedium,
    LabelSmall,
    LabelXSmall,
    Body,
    size
};

struct TypographyPreset {
    float font_size;
    float line_height;
    float letter_spacing;
    uint32_t weight;
    FontStyle font_style;
};

// Line height equals the size; the letter spacing is size x factor.
void set_typography_preset(Typography t, float font_size, float letter_spacing_factor, uint32_t weight,
                           FontStyle style);
const TypographyPreset& get_typography_preset(Typography t);

struct ButtonColors {
    Color text, background, border, hover_text, hover_background, hover_border, disabled_text;
};

inline Style make_free_style() { return Style(kNoResource); }

struct InteractiveStyle {
    Style normal = make_free_style();
    Style hover = make_free_style();
    Style focus = make_free_style();
    Style disabled = make_free_style();
};

struct TabTheme {
    TabTheme();
    Style tab = make_free_style();
    Style hover = make_free_style();
    Style checked = make_free_style();
    Style focus = make_free_style();
    Style indicator = make_free_style();
    Color indicator_color;
    std::optional<Color> focus_color;
};

struct RadioTheme {
    Style option = make_free_style();
    Style checked = make_free_style();
    Style focus = make_free_style();
};

struct SliderTheme {
    Style track = make_free_style();
    Style thumb = make_free_style();
    Style thumb_focus = make_free_style();
    Style thumb_disabled = make_free_style();
};

using ToggleColorPreset = uint32_t;

struct FrontendTheme {
    std::array<Color, kColorCount> colors{};
    float border_radius_sm = 0, border_radius_md = 0, border_radius_lg = 0, border_width = 0;
    std::optional<ButtonColors> primary_button_colors;
    std::optional<ButtonColors> secondary_button_colors;
    struct {
        Style overlay = make_free_style();
        Style container = make_free_style();
        Style header = make_free_style();
        Style body = make_free_style();
        std::optional<TabTheme> tabs;
    } modal;
    struct {
        Style overlay = make_free_style();
        Style prompt_box = make_free_style();
        Style footer = make_free_style();
        InteractiveStyle button;
        std::optional<InteractiveStyle> secondary_button;
    } prompt;
    struct {
        InteractiveStyle binding_button;
        ToggleColorPreset toggle_color_preset = 0;
    } controls;
    struct {
        Style overlay = make_free_style();
        Style prompt_box = make_free_style();
        Style title = make_free_style();
        Style description = make_free_style();
        Color card_border, card_text, icon_idle, icon_active, icon_assigned, card_assigned_background;
        InteractiveStyle interactive;
    } player_assignment;
    Style mod_details_panel = make_free_style();
    ToggleColorPreset mod_toggle_color_preset = 0;
    std::optional<RadioTheme> radio;
    std::optional<SliderTheme> slider;

    // The names a program's theme knows the same members by. Each is the
    // member above, not a copy: writing through one writes the record.
    std::optional<ButtonColors>& primary_button_palette() { return primary_button_colors; }
    std::optional<ButtonColors>& secondary_button_palette() { return secondary_button_colors; }
    Style& modal_backdrop() { return modal.overlay; }
    Style& modal_panel() { return modal.container; }
    Style& modal_header() { return modal.header; }
    Style& modal_body() { return modal.body; }
    std::optional<TabTheme>& tab_theme() { return modal.tabs; }
    Style& prompt_backdrop() { return prompt.overlay; }
    Style& prompt_panel() { return prompt.prompt_box; }
    Style& prompt_actions() { return prompt.footer; }
    InteractiveStyle& prompt_button() { return prompt.button; }
    std::optional<InteractiveStyle>& choice_prompt_button() { return prompt.secondary_button; }
    InteractiveStyle& binding_button() { return controls.binding_button; }
    // Colour preset 1 for the controls page's device toggle when true.
    void set_controls_toggle_alt_preset(bool alt) { controls.toggle_color_preset = alt ? 1 : 0; }
    Style& assign_players_backdrop() { return player_assignment.overlay; }
    Style& assign_players_panel() { return player_assignment.prompt_box; }
    Style& assign_players_heading() { return player_assignment.title; }
    Style& assign_players_text() { return player_assignment.description; }
    // The six player-card colours in the order card border, card text, idle,
    // active and assigned icon, assigned card background.
    void set_player_card_colors(const std::array<Color, 6>& card) {
        player_assignment.card_border = card[0];
        player_assignment.card_text = card[1];
        player_assignment.icon_idle = card[2];
        player_assignment.icon_active = card[3];
        player_assignment.icon_assigned = card[4];
        player_assignment.card_assigned_background = card[5];
    }
    InteractiveStyle& assign_players_button() { return player_assignment.interactive; }
    // Colour preset 1 for the mods menu's enable toggles when true.
    void set_mods_toggle_alt_preset(bool alt) { mod_toggle_color_preset = alt ? 1 : 0; }
    std::optional<RadioTheme>& radio_theme() { return radio; }
    std::optional<SliderTheme>& slider_theme() { return slider; }
};

// A theme from the current tables, with the player-assignment defaults.
FrontendTheme make_default_frontend_theme();
// Copies the theme in and takes its colours and border presets into the tables.
void set_frontend_theme(const FrontendTheme& theme);
// The installed theme; made from the defaults on first use.
FrontendTheme& get_frontend_theme();

}  // namespace reluxui::theme
