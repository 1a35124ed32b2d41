/*
 * Sets the engine's look in one pass. The fonts and text presets go straight to the UI through
 * their own calls, while colours, metrics and widget styles are collected in a local theme that
 * starts from the UI's defaults. The small helpers fill in the looks that several widgets share,
 * and apply() adds what differs. The finished theme is handed over in the last call, so a theme
 * change written after that call would have no effect.
 */
#include "engine/theme/Theme.h"

#include <initializer_list>

#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiState.h"

namespace powderhopcrew::theme {

namespace {

namespace rt = reluxui::theme;
using reluxui::Color;
using reluxui::Style;
using rt::color;

// The shared look of prompt, binding and player-assignment buttons.
rt::InteractiveStyle interactive_look() {
    // Returned by value, so each kind of button gets its own copy and can be changed without
    // touching the others.
    rt::InteractiveStyle look;
    look.normal.set_background_color(Paper);
    look.normal.set_color(Ink);
    look.normal.set_font_family("LatoLatin");
    look.normal.set_border_color(Ink);
    look.normal.set_border_width(3);
    look.normal.set_border_radius(4);
    look.normal.set_min_height(56);
    look.hover.set_color(Ink);
    look.hover.set_background_color(Ice);
    look.hover.set_border_color(Ink);
    // Focus is marked twice, by the Accent fill and by a border of 4 where the normal state has 3.
    look.focus.set_color(Ink);
    look.focus.set_background_color(Accent);
    look.focus.set_border_color(Ink);
    look.focus.set_border_width(4);
    look.disabled.set_color(Muted);
    look.disabled.set_background_color(Frost);
    look.disabled.set_border_color(Muted);
    return look;
}

// Paper panels with an ink frame: the modal's, the prompt's and the player
// assignment's.
void panel_look(Style& panel, bool padded) {
    panel.set_background_color(Paper);
    panel.set_color(Ink);
    panel.set_font_family("LatoLatin");
    panel.set_font_size(24);
    panel.set_border_color(Ink);
    panel.set_border_width(6);
    panel.set_border_radius(8);
    if (padded)
        panel.set_padding(24);
}

// The margins centre a square thumb on its track, with the border counted outside the side. For
// side 14 and border 3 the outer size is 20: half of it, 10, is the negative side margin, and 10
// less half of the 4 high track gives the top margin of -8. A new side, border or track height
// needs new margins.
void thumb_look(Style& thumb, float side, float top, float sides, float border, const Color& background) {
    thumb.set_width(side);
    thumb.set_height(side);
    thumb.set_margin_top(top);
    thumb.set_margin_left(sides);
    thumb.set_margin_right(sides);
    thumb.set_border_width(border);
    thumb.set_border_radius(4);
    thumb.set_background_color(background);
}

// The enum value is the index into the colour table. A name in no call keeps its default, and a
// name given twice keeps the later colour.
void set_colors(rt::FrontendTheme& theme, std::initializer_list<color> names, const Color& value) {
    for (color name : names)
        theme.colors[static_cast<size_t>(name)] = value;
}

}  // namespace

void apply() {
    // 1. Faces.
    reluxui::register_primary_font(kPrimaryFontFile, kPrimaryFontFamily);
    // The italic and bold files share the primary face's family, so a style picks them by weight
    // or slant alone, as the checked radio option does with weight 700.
    for (const ExtraFont& font : kExtraFonts)
        reluxui::register_extra_font(font.file, font.family);

    // 2. Text presets 0 to 7.
    constexpr float kSizes[] = {48, 36, 30, 28, 24, 21, 21, 24};
    // The position in kSizes is the preset's enum value: entry 0 gives preset 0 the size 48, entry
    // 7 gives preset 7 the size 24. Reordering either side moves the sizes to other presets.
    for (size_t preset = 0; preset < std::size(kSizes); ++preset) {
        rt::set_typography_preset(static_cast<rt::Typography>(preset), kSizes[preset], 0.0f, 400,
                                  reluxui::FontStyle::Normal);
    }

    // 3.-4. Colours, border metrics, button palettes.
    rt::FrontendTheme theme = rt::make_default_frontend_theme();
    set_colors(theme, {color::Background1, color::Background2, color::BGOverlay, color::ModalOverlay}, Paper);
    set_colors(theme, {color::Background3, color::BGShadow, color::BGShadow2}, Ice);
    // Ink has alpha 255, so the numbered text variants are as opaque as the plain one.
    set_colors(theme,
               {color::Text, color::TextActive, color::TextDim, color::TextA5, color::TextA20, color::TextA30,
                color::TextA50, color::TextA80},
               Ink);
    set_colors(theme, {color::TextInactive}, Muted);
    set_colors(theme, {color::Primary, color::PrimaryL, color::PrimaryD}, Ink);
    // These variants take the light Ice instead of a faded Ink, which the plain primary colours
    // use.
    set_colors(theme, {color::PrimaryA5, color::PrimaryA20, color::PrimaryA30, color::PrimaryA50, color::PrimaryA80},
               Ice);
    set_colors(theme,
               {color::Secondary, color::SecondaryD, color::SecondaryA5, color::SecondaryA20, color::SecondaryA30,
                color::SecondaryA50, color::SecondaryA80},
               Sky);
    // Kept out of the Sky list above because this one entry is Ink.
    set_colors(theme, {color::SecondaryL}, Ink);
    set_colors(theme, {color::Warning, color::WarningL, color::WarningD, color::Danger, color::DangerL, color::DangerD},
               Alert);
    set_colors(theme,
               {color::WarningA5, color::WarningA20, color::WarningA30, color::WarningA50, color::WarningA80,
                color::DangerA5, color::DangerA20, color::DangerA30, color::DangerA50, color::DangerA80},
               Accent);
    set_colors(theme, {color::Success, color::SuccessL, color::SuccessD}, Sky);
    set_colors(theme, {color::SuccessA5, color::SuccessA20, color::SuccessA30, color::SuccessA50, color::SuccessA80},
               Ice);
    set_colors(theme, {color::Border, color::BorderSoft, color::BorderHard, color::BorderSolid}, Ink);
    set_colors(theme, {color::Elevated, color::ElevatedSoft}, Ice);
    set_colors(theme, {color::ElevatedBorder, color::ElevatedBorderHard}, Ink);
    set_colors(theme, {color::BW05, color::BW10, color::BW25, color::BW50, color::BW75, color::BW90}, Ice);
    theme.border_radius_sm = 4;
    theme.border_radius_md = 8;
    theme.border_radius_lg = 8;
    theme.border_width = 3;
    // The seven colours go in by position. The two palettes differ only in the second, Paper here
    // and Ice in the next.
    theme.primary_button_palette() = rt::ButtonColors{Ink, Paper, Ink, Ink, Accent, Ink, Muted};
    theme.secondary_button_palette() = rt::ButtonColors{Ink, Ice, Ink, Ink, Accent, Ink, Muted};

    // 5. Widget looks.
    theme.modal_backdrop().set_background_color(InkTranslucent);
    theme.modal_backdrop().set_font_family("LatoLatin");
    panel_look(theme.modal_panel(), true);
    theme.modal_header().set_background_color(Paper);
    theme.modal_header().set_font_family("Fredoka");
    theme.modal_header().set_border_bottom_color(Ink);
    theme.modal_header().set_border_bottom_width(3);
    theme.modal_body().set_background_color(Paper);
    theme.modal_body().set_color(Ink);

    // The tab theme has to be created before it is dereferenced on the next line; the same holds
    // for the choice prompt button, radio and slider themes below.
    theme.tab_theme().emplace();
    rt::TabTheme& tabs = *theme.tab_theme();
    tabs.tab.set_color(Muted);
    tabs.tab.set_font_family("Fredoka");
    tabs.tab.set_border_top_width(4);
    // An invisible border of the same width holds the space, so focus only has to colour it and
    // the tab keeps its size.
    tabs.tab.set_border_top_color(Clear);
    tabs.hover.set_color(Ink);
    tabs.hover.set_background_color(Ice);
    tabs.checked.set_color(Ink);
    tabs.checked.set_background_color(Accent);
    tabs.focus.set_color(Ink);
    tabs.focus.set_background_color(Ice);
    tabs.focus.set_border_top_color(Ink);
    tabs.indicator.set_height(4);
    tabs.indicator_color = Ink;
    tabs.focus_color = Ink;

    // Ink at alpha 180 of 255, about 71 percent, so the screen behind the prompt still shows
    // through.
    theme.prompt_backdrop().set_background_color(InkTranslucent);
    // The prompt's panel is the one without the shared padding of 24; the modal and player
    // assignment panels have it.
    panel_look(theme.prompt_panel(), false);
    theme.prompt_actions().set_background_color(Paper);
    theme.prompt_actions().set_border_top_color(Ink);
    theme.prompt_actions().set_border_top_width(3);
    theme.prompt_button() = interactive_look();
    theme.choice_prompt_button().emplace();
    *theme.choice_prompt_button() = interactive_look();
    theme.binding_button() = interactive_look();
    theme.set_controls_toggle_alt_preset(true);

    theme.assign_players_backdrop().set_background_color(Sky);
    theme.assign_players_backdrop().set_font_family("LatoLatin");
    panel_look(theme.assign_players_panel(), true);
    theme.assign_players_heading().set_color(Ink);
    theme.assign_players_heading().set_font_family("Fredoka");
    theme.assign_players_text().set_color(Ink);
    theme.set_player_card_colors({Ink, Ink, Muted, Ink, Ink, Accent});
    theme.assign_players_button() = interactive_look();
    theme.mod_details_panel.set_background_color(Paper);
    theme.set_mods_toggle_alt_preset(true);

    theme.radio_theme().emplace();
    rt::RadioTheme& radio = *theme.radio_theme();
    radio.option.set_background_color(Clear);
    // The left border is 6 wide but clear until focus turns it Ink, so the text doesn't shift when
    // the bar appears.
    radio.option.set_border_color(Clear);
    radio.option.set_border_left_width(6);
    radio.option.set_padding_left(6);
    radio.option.set_padding_right(6);
    radio.option.set_font_weight(400);
    radio.checked.set_color(Ink);
    // All sides are cleared first and the bottom is coloured after; in the other order the bottom
    // line would be cleared too.
    radio.checked.set_border_color(Clear);
    radio.checked.set_border_bottom_color(Ink);
    radio.checked.set_font_weight(700);
    radio.focus.set_color(Ink);
    radio.focus.set_background_color(Accent);
    radio.focus.set_border_left_color(Ink);
    radio.focus.set_border_bottom_color(Ink);

    theme.slider_theme().emplace();
    rt::SliderTheme& slider = *theme.slider_theme();
    slider.track.set_height(4);
    slider.track.set_background_color(Sky);
    thumb_look(slider.thumb, 14, -8, -10, 3, Ink);
    slider.thumb.set_border_color(Ink);
    // The larger focus thumb stays on the same centre: 20 plus two borders of 4 is 28, so the
    // sides are -14 and the top is -14 + 2 = -12.
    thumb_look(slider.thumb_focus, 20, -12, -14, 4, Accent);
    slider.thumb_focus.set_border_color(Ink);
    thumb_look(slider.thumb_disabled, 14, -8, -10, 3, Frost);
    // thumb_look leaves the border colour to its caller because the disabled thumb needs Muted
    // where the other two take Ink.
    slider.thumb_disabled.set_border_color(Muted);

    // 6. Installed: the colours and border metrics reach the global tables.
    rt::set_frontend_theme(theme);
}

}  // namespace powderhopcrew::theme
