#pragma once
// The bar at the top or bottom of a settings box: a left and a right group of
// controls, each its own horizontal navigation container. The modal's header
// is one; the frontend screens fill its two groups.

#include "reluxui/src/core/Element.h"

namespace reluxui {

class ConfigHeaderFooter : public Element {
public:
    ConfigHeaderFooter(ResourceId id, Element* parent, bool header);
    std::string_view get_type_name() override { return "ConfigHeaderFooter"; }
    // Display flex, or none: a settings page creates its bars once and only
    // shows or hides them afterwards.
    void show() { set_display(Display::Flex); }
    void hide() { set_display(Display::None); }

    Container* left = nullptr;
    Container* right = nullptr;
};

}  // namespace reluxui
