// The state rules the pressable widgets share.

#include "reluxui/src/elements/WidgetStates.h"

#include "reluxui/src/core/Theme.h"

namespace reluxui::widget {

// Turns the events of a pressable widget into style states on its element. A widget attaches its
// four styles once, then passes events to follow_pressable_states, which picks the focus, hover or
// enable rule by event type. The rules keep no state of their own, as everything lands on the
// element. The two colour helpers read the current theme on each call.
void follow_focus(Element& element, const EventFocus& focus) { element.set_style_enabled("focus", focus.active); }

bool follow_focus_and_pulse(Element& element, const EventFocus& focus) {
    follow_focus(element, focus);
    if (focus.active)
        element.queue_update();
    return focus.active;
}

void attach_pressable_styles(Element& element, Style& hover, Style& focus, Style& disabled, Style& hover_disabled) {
    element.add_style(&hover, "hover");
    element.add_style(&focus, "focus");
    element.add_style(&disabled, "disabled");
    // Needs both states at once. follow_enable leaves "hover" as it was, so a widget disabled
    // under the pointer can hold both.
    element.add_style(&hover_disabled, {"hover", "disabled"});
}

bool follow_hover(Element& element, const EventHover& hover) {
    bool on = hover.active && element.is_enabled();
    element.set_style_enabled("hover", on);
    return on;
}

void follow_enable(Element& element, const EventEnable& enable) {
    element.set_style_enabled("disabled", !enable.active);
    element.set_cursor(enable.active ? Cursor::Pointer : Cursor::None);
    element.set_focusable(enable.active);
}

bool follow_pressable_states(Element& element, const Event& event) {
    switch (event.type) {
        case EventType::Focus:
            follow_focus(element, std::get<EventFocus>(event.variant));
            return true;
        case EventType::Hover:
            follow_hover(element, std::get<EventHover>(event.variant));
            return true;
        case EventType::Enable:
            follow_enable(element, std::get<EventEnable>(event.variant));
            return true;
        // Click lands here too, so the caller has to handle it itself.
        default:
            return false;
    }
}

Color with_alpha(theme::color colour, uint8_t alpha) {
    Color c = theme::get_theme_color(colour);
    c.a = alpha;
    return c;
}

uint8_t alpha_of(theme::color colour) { return theme::get_theme_color(colour).a; }

}  // namespace reluxui::widget
