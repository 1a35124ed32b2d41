// The pseudo border and the pulsing focus border.

#include "reluxui/src/elements/PseudoBorder.h"

#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiFiles.h"

namespace reluxui {

// Draws frames placed inside or around a parent that let pointer events through to it. The focus
// variant polls its parent's "focus" state at each update and queues the next update itself.
PseudoBorder::PseudoBorder(ResourceId id, Element* parent, bool inside, float width, float offset)
    : Element(id, parent, 0, "div", false) {
    // The negated test also replaces a NaN width, which a plain "width <= 0" would let through.
    if (!(width > 0))
        width = theme::border::width;
    set_border_width(width);
    set_position(Position::Absolute);
    set_pointer_events(PointerEvents::None);
    // Outside, a width of 2 and an offset of 2 give an inset of -4.
    set_inset(inside ? width : -(width + offset));
}

FocusBorder::FocusBorder(ResourceId id, Element* parent, bool wide)
    : PseudoBorder(id, parent, false, 2 * theme::border::width, 2 * theme::border::width * (wide ? 2 : 1)) {
    set_border_color(theme::color::PrimaryL, 0);
}

void FocusBorder::process_event(const Event& event) {
    if (event.type != EventType::Update)
        return;
    const bool focused = get_parent() && get_parent()->is_style_enabled("focus");
    if (focused)
        set_border_color(get_pulse_color(750));
    else if (pulsing_)
        set_border_color(theme::color::PrimaryL, 0);
    pulsing_ = focused;
    queue_update();
}

}  // namespace reluxui
