// The header and footer bar of settings boxes.

#include "reluxui/src/elements/ConfigHeaderFooter.h"

#include "reluxui/src/core/Theme.h"

namespace reluxui {

using theme::color;

// Lays out a full-width row that pushes two content-sized groups to its opposite ends, styled as
// the top or bottom bar of a box. The header flag only picks the side that gets the border line
// and, for a footer, rounds the two lower corners. The groups are created through the current
// context, so one must be open during construction; callers then add their controls through the
// public group pointers.
ConfigHeaderFooter::ConfigHeaderFooter(ResourceId id, Element* parent, bool header)
    : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_position(Position::Relative);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100, Unit::Percent);
    set_height_auto();
    set_as_navigation_container(NavigationType::Horizontal);
    set_padding(20);
    set_background_color(color::BGShadow);
    if (header) {
        set_border_bottom_width(theme::border::width);
        set_border_bottom_color(color::BorderSoft);
    } else {
        set_border_top_width(theme::border::width);
        set_border_top_color(color::BorderSoft);
        set_border_bottom_left_radius(theme::border::radius_lg);
        set_border_bottom_right_radius(theme::border::radius_lg);
    }
    ContextId context = get_current_context();
    // Each pair holds the address of a member, so the loop fills left first and right second,
    // which is also their order in the row.
    for (auto [side, justify] : {std::pair{&left, JustifyContent::FlexStart}, {&right, JustifyContent::FlexEnd}}) {
        Container* group = context.create_element<Container>(this, FlexDirection::Row, justify, 0u);
        group->set_align_items(AlignItems::Center);
        group->set_width_auto();
        group->set_height_auto();
        group->set_flex_basis_auto();
        group->set_gap(8);
        group->set_as_navigation_container(NavigationType::Horizontal);
        *side = group;
    }
}

}  // namespace reluxui
