// The settings page frame: header, two-column body, footer.

#include "reluxui/src/screens/ConfigPage.h"

#include "reluxui/src/core/Theme.h"

namespace reluxui {

ConfigBody::ConfigBody(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_grow(1);
    set_flex_shrink(1);
    set_flex_basis_auto();
    set_flex_direction(FlexDirection::Row);
    set_width(100, Unit::Percent);
    ContextId context = get_current_context();
    for (Element** column : {&left, &right}) {
        Element* div = context.create_element<Element>(this, 0u, std::string("div"), false);
        div->set_flex_grow(1);
        div->set_flex_shrink(1);
        // Half each, so that the columns share the width equally whatever
        // their padding: from a basis of 100% each the document layer
        // shrinks by the outer sizes where browsers shrink by the inner
        // ones, and the options menu's left column has no padding.
        div->set_flex_basis(50, Unit::Percent);
        div->set_width_auto();
        div->set_height_auto();
        div->set_padding(16);
        *column = div;
    }
}

ConfigPage::ConfigPage(ResourceId id, Element* parent, uint32_t events_enabled)
    : Element(id, parent, events_enabled, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_grow(1);
    set_flex_shrink(1);
    set_flex_basis(100, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    ContextId context = get_current_context();
    header = context.create_element<ConfigHeaderFooter>(this, true);
    header->hide();
    body = context.create_element<ConfigBody>(this);
    set_border_bottom_left_radius(theme::border::radius_lg);
    set_border_bottom_right_radius(theme::border::radius_lg);
    footer = context.create_element<ConfigHeaderFooter>(this, false);
    footer->hide();
}

ConfigHeaderFooter* ConfigPage::add_header() {
    header->show();
    return header;
}

void ConfigPage::hide_header() { header->hide(); }

ConfigHeaderFooter* ConfigPage::add_footer() {
    footer->show();
    set_border_bottom_left_radius(0);
    set_border_bottom_right_radius(0);
    return footer;
}

void ConfigPage::hide_footer() {
    footer->hide();
    set_border_bottom_left_radius(theme::border::radius_lg);
    set_border_bottom_right_radius(theme::border::radius_lg);
}

}  // namespace reluxui
