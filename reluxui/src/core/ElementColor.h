#pragma once
// The custom element "relux-color": a run of RML text shown in a theme colour
// chosen by one of five attribute names (primary, secondary, warning, danger,
// success; the value is ignored).

#include "reluxui/src/core/Theme.h"
#include "rml/Rml.h"

namespace reluxui {

class ElementColor : public Rml::Element {
public:
    explicit ElementColor(const std::string& tag);
    ~ElementColor() override = default;
    // Gives the element the text colour when name equals expected.
    void check_color_attribute(const std::string& name, const std::string& expected, theme::color colour);
    void OnAttributeChange(const Rml::ElementAttributes& changed) override;
};

}  // namespace reluxui
