// The text field and the launcher's option row.

#include "reluxui/src/elements/TextInput.h"

#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/core/UiState.h"
#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/WidgetStates.h"

namespace reluxui {

using theme::color;

// Implements an editable text field and a pressable option row, both driven by the events sent to
// process_event. The field copies each edit into its own string before passing it to the
// registered callbacks, and tracks focus with a style and an optional callback. The row runs its
// callback on a click while enabled. It also keeps itself updated while focused or under the
// pointer, so that its pulse and its hover look follow the input device in use.
TextInput::TextInput(ResourceId id, Element* parent, bool text_visible)
    : Element(id, parent, event_mask(EventType::Focus) | event_mask(EventType::Text), "input", false) {
    if (!text_visible)
        set_attribute("type", "password");
    set_min_width(60);
    set_border_color(color::TextA50);
    set_border_width(theme::border::width);
    // The border width is taken off so that border and padding together always come to 8, whatever
    // the theme's border is.
    set_padding(8 - theme::border::width);
    set_border_radius(theme::border::radius_sm);
    set_focusable(true);
    set_nav_auto(NavDirection::Up);
    set_nav_auto(NavDirection::Down);
    set_tab_index(TabIndex::Auto);
    focus_style.set_border_color(color::Primary);
    add_style(&focus_style, "focus");
}

void TextInput::set_text(std::string_view new_text) {
    text = std::string(new_text);
    // The member serves get_text, while the attribute carries the value to the element, so both
    // are written together.
    set_attribute("value", text);
}

void TextInput::add_text_changed_callback(std::function<void(const std::string&)> callback) {
    text_changed_callbacks.push_back(std::move(callback));
}

void TextInput::set_focus_callback(std::function<void(bool)> callback) { focus_callback = std::move(callback); }

void TextInput::process_event(const Event& event) {
    if (event.type == EventType::Focus) {
        bool active = std::get<EventFocus>(event.variant).active;
        // Runs before the focus style changes, so the callback still finds the field in its
        // previous look.
        if (focus_callback)
            focus_callback(active);
        set_style_enabled("focus", active);
    } else if (event.type == EventType::Text) {
        text = std::get<EventText>(event.variant).text;
        // The copy is already updated, so get_text agrees with the argument. Callbacks receive
        // that same string by reference: one that calls set_text changes what the later ones hear.
        // None may add a callback to this field during the loop, because growing the vector
        // invalidates its iterators.
        for (auto& callback : text_changed_callbacks)
            callback(text);
    }
}

GameOption::GameOption(ResourceId id, Element* parent, const std::string& option_title,
                       std::function<void()> option_callback, GameOptionsMenuLayout layout)
    : Element(id, parent, widget::kPressableMask, "button", false),
      title(option_title),
      callback(std::move(option_callback)) {
    set_opacity(1);
    set_cursor(Cursor::Pointer);
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_align_items(AlignItems::Center);
    switch (layout) {
        case GameOptionsMenuLayout::Left:
            set_justify_content(JustifyContent::FlexStart);
            break;
        case GameOptionsMenuLayout::Center:
            set_justify_content(JustifyContent::Center);
            break;
        case GameOptionsMenuLayout::Right:
            set_justify_content(JustifyContent::FlexEnd);
            break;
    }
    set_height_auto();
    // A disabled row drops out of tab order through its style, so the normal tab index returns
    // when that style is switched off.
    disabled_style.set_tab_index(TabIndex::None);
    disabled_style.set_cursor(Cursor::None);
    label = get_current_context().create_element<Label>(this, title, theme::Typography::LabelLarge);
    set_styles();
}

// The row's own string and the label are changed together, so get_title matches what is shown.
void GameOption::set_title(const std::string& new_title) {
    title = new_title;
    label->set_text(title);
}

void GameOption::set_callback(std::function<void()> new_callback) { callback = std::move(new_callback); }

// Can be called again to restore the look: the values are rewritten each time, but the styles are
// attached once, guarded by styles_attached. The final apply_styles brings the new values into
// effect on a row already attached.
void GameOption::set_styles() {
    set_width(100, Unit::Percent);
    set_padding(16);
    set_border_radius(theme::border::radius_sm);
    set_background_color(color::Transparent);
    set_color(color::TextDim);
    for (Style* s : {&hover_style, &focus_style}) {
        s->set_background_color(color::Elevated);
        s->set_color(color::TextActive);
    }
    for (Style* s : {&disabled_style, &hover_disabled_style}) {
        s->set_opacity(0.5f);
        s->set_background_color(color::Transparent);
    }
    if (!styles_attached) {
        widget::attach_pressable_styles(*this, hover_style, focus_style, disabled_style, hover_disabled_style);
        styles_attached = true;
    }
    apply_styles();
}

// The pointer's look only while the mouse is the input in use: a row the
// keyboard or a pad left the pointer on does not look chosen beside the row
// they focus, and looks so again once the mouse moves.
void GameOption::show_hover() {
    const bool on = hovered && is_enabled() && is_mouse_active();
    // Switches the style only on a real change, since this runs on every update while the pointer
    // is over the row.
    if (is_style_enabled("hover") != on)
        set_style_enabled("hover", on);
}

void GameOption::process_event(const Event& event) {
    switch (event.type) {
        case EventType::Click:
            if (is_enabled() && callback)
                callback();
            break;
        case EventType::Focus:
            widget::follow_focus_and_pulse(*this, std::get<EventFocus>(event.variant));
            break;
        case EventType::Hover:
            // Records where the pointer is even if the row is disabled or the mouse is idle;
            // show_hover decides whether it may be seen.
            hovered = std::get<EventHover>(event.variant).active;
            show_hover();
            // A switch between mouse and pad need not come with a hover event, so the row polls
            // through updates for as long as the pointer stays on it.
            if (hovered)
                queue_update();
            break;
        case EventType::Update:
            if (is_style_enabled("focus")) {
                focus_style.set_color(get_pulse_color(750));
                apply_styles();
            }
            if (hovered)
                show_hover();
            // Either reason keeps the updates coming; when both are gone nothing is queued and the
            // loop stops.
            if (is_style_enabled("focus") || hovered)
                queue_update();
            break;
        default:
            widget::follow_pressable_states(*this, event);
    }
}

}  // namespace reluxui
