#pragma once
// The frame of every settings page: a header bar, a body of two columns that
// share the width, and a footer bar. Header and footer are built with the
// page, hidden, and only shown or hidden afterwards. The bars are the widget
// set's ConfigHeaderFooter, also the header of every modal. Every element is
// made in the UI context open on the calling thread.

#include "reluxui/src/core/Element.h"
#include "reluxui/src/elements/ConfigHeaderFooter.h"

namespace reluxui {

class ConfigBody : public Element {
public:
    ConfigBody(ResourceId id, Element* parent);
    std::string_view get_type_name() override { return "ConfigBody"; }

    Element* left = nullptr;
    Element* right = nullptr;
};

class ConfigPage : public Element {
public:
    // A div listening for the events of `events_enabled`.
    ConfigPage(ResourceId id, Element* parent, uint32_t events_enabled);
    std::string_view get_type_name() override { return "ConfigPage"; }

    // Shows the header and returns it.
    ConfigHeaderFooter* add_header();
    void hide_header();
    // Shows the footer and squares the page's bottom corners, so that the
    // footer's own rounded ones close the frame; returns it.
    ConfigHeaderFooter* add_footer();
    // Hides the footer and rounds the page's bottom corners again.
    void hide_footer();

    ConfigHeaderFooter* header = nullptr;
    ConfigBody* body = nullptr;
    ConfigHeaderFooter* footer = nullptr;
};

}  // namespace reluxui
