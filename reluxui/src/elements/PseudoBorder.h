#pragma once
// The decorations every focusable widget uses: an absolutely placed frame
// inside or around its parent, and a frame that pulses while its parent has
// the style state "focus" (it refreshes itself once per UI pass of a shown
// context, for its whole life).

#include "reluxui/src/core/Element.h"

namespace reluxui {

class PseudoBorder : public Element {
public:
    // A width of 0 or less takes the theme's border width. Inside, the frame's
    // edges sit `width` inside the parent's; outside, width + offset beyond them.
    PseudoBorder(ResourceId id, Element* parent, bool inside = true, float width = 0, float offset = 0);
    std::string_view get_type_name() override { return "PseudoBorder"; }
};

class FocusBorder : public PseudoBorder {
public:
    // Outside the parent by twice the border width, four times when wide.
    FocusBorder(ResourceId id, Element* parent, bool wide = false);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "FocusBorder"; }

private:
    // Whether the frame shows the pulse (else its clear colour, which stays
    // set while the parent has no focus: a pass then changes nothing).
    bool pulsing_ = false;
};

}  // namespace reluxui
