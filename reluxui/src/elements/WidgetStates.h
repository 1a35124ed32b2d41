#pragma once
// The state rules the pressable widgets share: which style states their
// Focus, Hover and Enable events switch, and the cursor and focusability that
// follow the enabled state. Internal to the widget set.

#include "reluxui/src/core/Element.h"

namespace reluxui::widget {

// Click, Focus, Hover and Enable: the mask of every pressable widget.
constexpr uint32_t kPressableMask = event_mask(EventType::Click) | event_mask(EventType::Focus) |
                                    event_mask(EventType::Hover) | event_mask(EventType::Enable);
static_assert(kPressableMask == 0x1E);

// The state "focus" follows a Focus event.
void follow_focus(Element& element, const EventFocus& focus);
// The same, and a focused element queues an update, starting its focus
// pulse loop. Returns whether it is focused.
bool follow_focus_and_pulse(Element& element, const EventFocus& focus);
// The state "hover" follows a Hover event, but stays off while disabled.
// Returns whether the state is now on.
bool follow_hover(Element& element, const EventHover& hover);
// "disabled" is the inverse of an Enable event; the cursor is the pointer
// while enabled and the default one while not; focusable while enabled.
void follow_enable(Element& element, const EventEnable& enable);
// The three rules above for whichever of the three kinds the event is;
// false for any other kind.
bool follow_pressable_states(Element& element, const Event& event);

// Attaches the four state styles of a pressable widget: "hover", "focus",
// "disabled" and the pair "hover" + "disabled".
void attach_pressable_styles(Element& element, Style& hover, Style& focus, Style& disabled, Style& hover_disabled);

// The theme colour with its alpha byte replaced.
Color with_alpha(theme::color colour, uint8_t alpha);
// The alpha byte of a theme colour.
uint8_t alpha_of(theme::color colour);

}  // namespace reluxui::widget
