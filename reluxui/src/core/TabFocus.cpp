// Tab order: the document layer carries the same walk; these are its names
// in the UI's own namespace.

#include "reluxui/src/core/TabFocus.h"

namespace ReluxRml {

CanFocus CanFocusElement(Rml::Element* element) { return CanFocus(int(Rml::CanFocusElement(element))); }

Rml::Element* SearchFocusSubtree(Rml::Element* element, bool forward) {
    return Rml::SearchFocusSubtree(element, forward);
}

Rml::Element* FindNextTabElement(Rml::Element* current, bool forward) {
    return Rml::FindNextTabElement(current, forward);
}

}  // namespace ReluxRml
