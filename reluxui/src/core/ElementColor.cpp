// The "relux-color" element.

#include "reluxui/src/core/ElementColor.h"

#include "reluxui/src/core/Element.h"

namespace reluxui {

// Shows its text in a theme colour picked by attribute name. OnAttributeChange offers each changed
// name to check_color_attribute once per known colour, and a match sets that colour. Display
// starts as inline so the element flows within surrounding text.
ElementColor::ElementColor(const std::string& tag) : Rml::Element(tag) {
    SetProperty(Rml::PropertyId::Display, Rml::Property(int(Rml::Style::Display::Inline), Rml::Unit::KEYWORD));
}

void ElementColor::check_color_attribute(const std::string& name, const std::string& expected, theme::color colour) {
    if (name != expected)
        return;
    // The temporary wrapper lends this element the toolkit's typed colour setter; -1 keeps the
    // theme colour's own alpha.
    reluxui::Element shim(ResourceId{0}, this);
    shim.set_color(colour, -1);
}

void ElementColor::OnAttributeChange(const Rml::ElementAttributes& changed) {
    Rml::Element::OnAttributeChange(changed);
    for (const auto& [name, value] : changed) {
        check_color_attribute(name, "primary", theme::color::Primary);
        check_color_attribute(name, "secondary", theme::color::Secondary);
        check_color_attribute(name, "warning", theme::color::Warning);
        check_color_attribute(name, "danger", theme::color::Danger);
        check_color_attribute(name, "success", theme::color::Success);
    }
}

}  // namespace reluxui
