// The three push buttons and their colour sets.

#include "reluxui/src/elements/Button.h"

#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/PseudoBorder.h"
#include "reluxui/src/elements/WidgetStates.h"

#include <array>

namespace reluxui {

using theme::color;
namespace border = theme::border;

namespace {

// The theme colour and quietness of each colour set, by ButtonStyle value;
// pill buttons use Text where the others use Elevated.
struct ColourSet {
    color colour;
    bool quiet;
};
// The row order has to follow the numeric values of ButtonStyle, because apply_button_style
// indexes with the raw cast. Row 6 reuses the Elevated colour and differs from row 2 only in being
// quiet.
constexpr std::array<ColourSet, 7> kColourSets{{{color::Primary, false},
                                                {color::Secondary, false},
                                                {color::Elevated, false},
                                                {color::Success, false},
                                                {color::Warning, false},
                                                {color::Danger, false},
                                                {color::Elevated, true}}};
constexpr std::array<ColourSet, 7> kPillColourSets{{{color::Primary, false},
                                                    {color::Secondary, false},
                                                    {color::Text, false},
                                                    {color::Success, false},
                                                    {color::Warning, false},
                                                    {color::Danger, false},
                                                    {color::Text, true}}};

// The border and background alphas of a colour set at rest and on hover or focus.
struct ThemeAlphas {
    int rest_border, rest_background, hover_border, hover_background;
};

// elevated_rows is true for Button and IconButton and false for PillButton. It matters only for
// color::Elevated, whose alphas then come from the theme's colours instead of the fixed numbers at
// the end.
ThemeAlphas theme_alphas(color colour, bool quiet, bool elevated_rows) {
    using widget::alpha_of;
    if (elevated_rows && colour == color::Elevated) {
        // A quiet Elevated button has no frame at rest, and on hover or focus its border and
        // background share one alpha.
        if (quiet)
            return {0, 0, alpha_of(color::Elevated), alpha_of(color::Elevated)};
        return {alpha_of(color::ElevatedBorder), alpha_of(color::ElevatedSoft), alpha_of(color::ElevatedBorderHard),
                alpha_of(color::Elevated)};
    }
    // Alphas run from 0 to 255. A normal set rests at border 204 over background 13 and rises to
    // 255 over 77; a quiet one goes from 0 over 0 to 77 over 77, so it shows a frame only on hover
    // or focus.
    return {quiet ? 0 : 204, quiet ? 0 : 13, quiet ? 77 : 255, 77};
}

void set_frame(Style& style, color colour, int border_alpha, int background_alpha) {
    style.set_border_color(colour, border_alpha);
    style.set_background_color(colour, background_alpha);
}

// The front-end theme's palette of that kind, or null.
const theme::ButtonColors* palette_colors(theme::ButtonPalette palette) {
    const theme::FrontendTheme& frontend = theme::get_frontend_theme();
    // Bound by reference, so the pointer returned below reaches into the theme's own entry and not
    // into a local copy. Callers read it at once and do not keep it.
    const auto& chosen =
        palette == theme::ButtonPalette::Primary ? frontend.primary_button_colors : frontend.secondary_button_colors;
    return chosen ? &*chosen : nullptr;
}

// Takes its colour by value, so the palette entry stays as it is. The shift rounds down: an alpha
// of 255 becomes 63, and anything below 4 becomes 0.
Color quarter_alpha(Color c) {
    c.a = uint8_t(c.a >> 2);
    return c;
}

// The icon size by button height; a pill button's icon at 32 is smaller
// than at 20.
float icon_size(uint32_t height, bool pill) {
    switch (height) {
        case 20:
            return 16;
        case 32:
            return pill ? 12 : 24;
        case 48:
            return 32;
        case 72:
            return 40;
        default:
            return 32;
    }
}

// The palette's colours on the button and its four state styles, which are
// not attached here; false, changing nothing, when the theme has no palette.
bool set_palette_colours(Element& button, Style& hover, Style& focus, Style& disabled, Style& hover_disabled,
                         theme::ButtonPalette palette) {
    // The lookup comes before the first setter, so a theme without this palette leaves the button
    // and its styles untouched and the caller can fall back to the theme colours.
    const theme::ButtonColors* colors = palette_colors(palette);
    if (!colors)
        return false;
    button.set_color(colors->text);
    button.set_border_color(colors->border);
    button.set_background_color(colors->background);
    for (Style* s : {&hover, &focus}) {
        s->set_color(colors->hover_text);
        s->set_border_color(colors->hover_border);
        s->set_background_color(colors->hover_background);
    }
    // Disabled text has a palette colour of its own, while the disabled border and background are
    // the resting ones at a quarter of their alpha. Hovering a disabled button therefore changes
    // nothing.
    for (Style* s : {&disabled, &hover_disabled}) {
        s->set_color(colors->disabled_text);
        s->set_border_color(quarter_alpha(colors->border));
        s->set_background_color(quarter_alpha(colors->background));
    }
    return true;
}

}  // namespace

// For pressable elements that keep their own four state styles. Unlike
// ButtonBase::attach_state_styles it has no flag to remember an earlier call, so each successful
// call attaches the styles again; call it once per element.
bool apply_button_palette(Element& button, Style& hover, Style& focus, Style& disabled, Style& hover_disabled,
                          theme::ButtonPalette palette) {
    if (!set_palette_colours(button, hover, focus, disabled, hover_disabled, palette))
        return false;
    widget::attach_pressable_styles(button, hover, focus, disabled, hover_disabled);
    return true;
}

// ---- ButtonBase ----

ButtonBase::ButtonBase(ResourceId id, Element* parent, ButtonStyle button_style)
    : Element(id, parent, widget::kPressableMask, "button", false), style(button_style) {}

void ButtonBase::add_pressed_callback(std::function<void()> callback) {
    pressed_callbacks.push_back(std::move(callback));
}

// Every restyle ends here, after the new values are written into the member styles. The first call
// attaches them; later calls find them attached and only need apply_styles to bring the new values
// on screen.
void ButtonBase::attach_state_styles() {
    if (!styles_attached) {
        widget::attach_pressable_styles(*this, hover_style, focus_style, disabled_style, hover_disabled_style);
        styles_attached = true;
    }
    apply_styles();
}

void ButtonBase::apply_button_style(ButtonStyle button_style) {
    style = button_style;
    // A value past the table is still stored in style, but the button keeps the look it had.
    const uint32_t index = uint32_t(style);
    if (index >= kColourSets.size())
        return;
    // Only these two styles can take their colours from a front-end palette. Without one they drop
    // through to the theme table like the rest.
    if (style == ButtonStyle::Primary || style == ButtonStyle::Secondary) {
        auto palette = style == ButtonStyle::Primary ? theme::ButtonPalette::Primary : theme::ButtonPalette::Secondary;
        // The state styles are attached once: attaching them again on every
        // re-style would put them after styles added since and grow the list.
        if (set_palette_colours(*this, hover_style, focus_style, disabled_style, hover_disabled_style, palette)) {
            attach_state_styles();
            return;
        }
    }
    apply_theme_style(kColourSets[index].colour, kColourSets[index].quiet);
}

void ButtonBase::process_event(const Event& event) {
    // A click never reaches follow_pressable_states. On a disabled button it is swallowed without
    // running a callback; otherwise the callbacks run in the order they were added.
    if (event.type == EventType::Click) {
        if (is_enabled())
            for (auto& callback : pressed_callbacks)
                callback();
        return;
    }
    widget::follow_pressable_states(*this, event);
}

// ---- Button ----

Button::Button(ResourceId id, Element* parent, const std::string& text, ButtonStyle button_style,
               ButtonSize button_size)
    : ButtonBase(id, parent, button_style), size(button_size) {
    // The enum's value is the height itself, border included. The content height set below is two
    // border widths less, so content and both borders add up to it again.
    const float height = float(uint32_t(size));
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    // Heights 32 and 48 get the narrow side padding of 12, other heights 24. Two border widths
    // come off each side.
    const float p = (height == 32 || height == 48) ? 12 : 24;
    set_padding_left(p - 2 * border::width);
    set_padding_right(p - 2 * border::width);
    set_width_auto();
    set_height(height - 2 * border::width);
    set_min_height(height - 2 * border::width);
    set_max_height(height - 2 * border::width);
    set_border_width(border::width);
    set_border_radius(border::radius_md);

    // The children are created through the calling thread's current context, so a button has to be
    // built while its context is open.
    ContextId context = get_current_context();
    auto* focus_border = context.create_element<FocusBorder>(this, true);
    // The ring lies outside the button's edge, so its corners need a larger radius than the
    // button's own.
    focus_border->set_border_radius(border::radius_md + 4 * border::width);
    LabelStyle label_style = height == 32 ? LabelStyle::Small : height == 48 ? LabelStyle::Normal : LabelStyle::Large;
    label = context.create_element<Label>(this, text, label_style);

    set_cursor(Cursor::Pointer);
    set_color(color::Text);
    set_tab_index(TabIndex::Auto);
    hover_style.set_color(color::Text);
    focus_style.set_color(color::Text);
    disabled_style.set_color(color::TextDim, 128);
    hover_disabled_style.set_color(color::Text, 128);
    // Runs last, because it attaches the state styles and applies them, and their text colours are
    // set just above. It also belongs here and not in the ButtonBase constructor, where a virtual
    // call would not yet reach Button's apply_theme_style.
    apply_button_style(style);
}

void Button::set_text(std::string_view text) { label->set_text(text); }

void Button::apply_theme_style(color colour, bool quiet) {
    // With Primary at rest at 204 over 13, the disabled frame is 51 over 3 by integer division;
    // hovered while disabled it is 63 over 19, from 255 over 77.
    ThemeAlphas a = theme_alphas(colour, quiet, true);
    set_frame(*this, colour, a.rest_border, a.rest_background);
    set_frame(hover_style, colour, a.hover_border, a.hover_background);
    set_frame(focus_style, colour, a.hover_border, a.hover_background);
    set_frame(disabled_style, colour, a.rest_border / 4, a.rest_background / 4);
    set_frame(hover_disabled_style, colour, a.hover_border / 4, a.hover_background / 4);
    attach_state_styles();
}

// ---- IconButton ----

namespace {

// The looks IconButton and PillButton share: a capsule of height s with a
// transparent frame, dim text, the state styles and a wide focus ring.
void set_round_button_look(Element& button, Style& hover, Style& focus, Style& disabled, Style& hover_disabled) {
    button.set_border_width(border::width);
    button.set_border_color(color::Transparent);
    button.set_cursor(Cursor::Pointer);
    button.set_color(color::TextDim);
    button.set_tab_index(TabIndex::Auto);
    button.set_opacity(1);
    hover.set_color(color::Text);
    focus.set_color(color::Text);
    disabled.set_color(color::TextDim);
    disabled.set_cursor(Cursor::None);
    disabled.set_opacity(0.5f);
    hover_disabled.set_color(color::TextDim);
}

}  // namespace

IconButton::IconButton(ResourceId id, Element* parent, const std::string& svg_src, ButtonStyle button_style,
                       IconButtonSize button_size)
    : ButtonBase(id, parent, button_style), size(button_size) {
    const float height = float(uint32_t(size));
    // Width and height are both pinned to s through their minimum and maximum, so flex layout
    // cannot stretch the button, and a radius of half of s makes it round.
    const float s = height - 2 * border::width;
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_width(s);
    set_min_width(s);
    set_max_width(s);
    set_height(s);
    set_min_height(s);
    set_max_height(s);
    set_border_radius(s * 0.5f);
    set_round_button_look(*this, hover_style, focus_style, disabled_style, hover_disabled_style);

    ContextId context = get_current_context();
    auto* focus_border = context.create_element<FocusBorder>(this, true);
    focus_border->set_border_radius(height + 4 * border::width);
    svg = context.create_element<Svg>(this, svg_src);
    // Only the width is given here, whereas a pill button sets the icon's height.
    svg->set_width(icon_size(uint32_t(size), false));
    svg->set_color(color::TextDim);
    svg->set_image_color(color::TextDim);
    apply_button_style(style);
}

void IconButton::apply_theme_style(color colour, bool quiet) {
    ThemeAlphas a = theme_alphas(colour, quiet, true);
    set_frame(*this, colour, a.rest_border, a.rest_background);
    set_frame(hover_style, colour, a.hover_border, a.hover_background);
    set_frame(focus_style, colour, a.hover_border, a.hover_background);
    attach_state_styles();
}

void IconButton::process_event(const Event& event) {
    // The base goes first so that is_style_enabled("hover") below is read after
    // follow_pressable_states has handled the event.
    ButtonBase::process_event(event);
    auto icon = [&](bool bright) {
        color c = bright ? color::Text : color::TextDim;
        svg->set_color(c);
        svg->set_image_color(c);
    };
    if (event.type == EventType::Focus)
        icon(std::get<EventFocus>(event.variant).active);
    else if (event.type == EventType::Hover)
        icon(is_style_enabled("hover"));
    else if (event.type == EventType::Enable)
        icon(false);
}

// ---- PillButton ----

PillButton::PillButton(ResourceId id, Element* parent, const std::string& text, const std::string& svg_src,
                       ButtonStyle button_style, PillButtonSize button_size)
    : ButtonBase(id, parent, button_style), size(button_size) {
    const uint32_t height = uint32_t(size);
    const float s = float(height) - 2 * border::width;
    enable_focus();
    set_display(Display::Flex);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    // A minimum width equal to the height keeps a pill with little or no content from becoming
    // narrower than it is tall; longer content widens it.
    set_min_width(s);
    set_width_auto();
    const float padding = height == 20 ? 2 : height == 32 ? 6 : 16;
    set_padding_left(padding);
    set_padding_right(padding);
    set_height(s);
    set_min_height(s);
    set_max_height(s);
    set_border_radius(s * 0.5f);
    set_round_button_look(*this, hover_style, focus_style, disabled_style, hover_disabled_style);

    ContextId context = get_current_context();
    auto* focus_border = context.create_element<FocusBorder>(this, true);
    focus_border->set_border_radius(s * 0.5f + 4 * border::width);
    // Icon and text are both optional. An empty string creates no child, so later code has to
    // check svg before using it, and the gap of 8 is added only when an icon stands before the
    // label.
    if (!svg_src.empty()) {
        svg = context.create_element<Svg>(this, svg_src);
        svg->set_height(icon_size(height, true));
        svg->set_image_color(color::TextDim);
    }
    if (!text.empty()) {
        label = context.create_element<Label>(this, text, LabelStyle::Large);
        if (svg)
            label->set_margin_left(8);
    }
    apply_button_style(style);
}

// Goes straight to the pill table, so Primary and Secondary pills do not use the front-end
// palettes. Passing false for tint also lets the icon follow hover and focus again after a tinted
// look.
void PillButton::apply_button_style(ButtonStyle button_style) {
    style = button_style;
    const uint32_t index = uint32_t(style);
    if (index < kPillColourSets.size())
        apply_theme_style(kPillColourSets[index].colour, kPillColourSets[index].quiet, false);
}

void PillButton::apply_theme_style(color colour, bool quiet, bool tint) {
    ThemeAlphas a = theme_alphas(colour, quiet, false);
    set_frame(*this, colour, a.rest_border, a.rest_background);
    set_frame(hover_style, colour, a.hover_border, a.hover_background);
    set_frame(focus_style, colour, a.hover_border, a.hover_background);
    // Remembered for process_event, which would otherwise overwrite the tinted icon with the
    // bright or dim text colour on the next hover, focus or enable event.
    tint_content = tint;
    if (tint) {
        set_color(colour);
        if (svg)
            svg->set_image_color(colour);
    }
    attach_state_styles();
}

void PillButton::process_event(const Event& event) {
    ButtonBase::process_event(event);
    // The base has already handled clicks and states by now; only the icon's brightness is left,
    // and a pill without an icon or with tinted content has none to change.
    if (!svg || tint_content)
        return;
    if (event.type == EventType::Focus)
        svg->set_image_color(std::get<EventFocus>(event.variant).active ? color::Text : color::TextDim);
    else if (event.type == EventType::Hover)
        svg->set_image_color(is_style_enabled("hover") ? color::Text : color::TextDim);
    else if (event.type == EventType::Enable)
        svg->set_image_color(color::TextDim);
}

}  // namespace reluxui
