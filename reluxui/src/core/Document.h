#pragma once
// reluxui::Document: the root element of every UI context. It catches arrow
// keys bubbling up from the focused element and moves focus through the
// navigation containers the screens declare, and remembers the context's
// last focused and last hovered elements.

#include "reluxui/src/core/Element.h"

#include <vector>

namespace reluxui {

class Document : public Element {
public:
    Document(ResourceId id, Rml::Element* document);
    ~Document() override;

    // Called by any element of the context when it receives focus; the focus
    // is read in the next UI pass, when the change has settled.
    void report_focused_element();
    void report_hovered_element(Element* element);
    // Called by the context before it destroys an element.
    void report_removed_element(Element* element);
    void process_event(const Event& event) override;
    bool handle_navigation_event(Rml::Event& event) override;
    std::string_view get_type_name() override { return "Document"; }

    Element* get_last_focused() const { return last_focused; }
    Element* get_last_hovered() const { return last_hovered; }

private:
    Element* last_focused = nullptr;
    Element* last_hovered = nullptr;
    bool focus_report_pending = false;
};

// One directional move: the focused element, the step along the list, the
// axis and the direction.
struct ReluxNav {
    Element* origin = nullptr;
    int delta = 0;
    NavigationType axis = NavigationType::Vertical;
    NavDirection direction = NavDirection::Down;

    Element* unwind_nav_in_direction(Element* from, int column);
    Element* dive_nav_from_direction(Element* target);
    Element* get_element_in_nav_direction(Element* from, std::vector<Element*>& candidates);
};

}  // namespace reluxui
