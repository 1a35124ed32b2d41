#pragma once
// Tab order over a document: the next element that can take focus from a
// given one, forwards or backwards, wrapping at the document's end. The UI
// state uses it for "autofocus" and to restore a context's focus.

#include "rml/Rml.h"

namespace ReluxRml {

enum class CanFocus { Yes = 0, No = 1, NoAndNoChildren = 2 };

// Hidden or focus none: NoAndNoChildren; tab-index auto: Yes; else No.
CanFocus CanFocusElement(Rml::Element* element);
// The first focusable element of the subtree in the direction, or null.
Rml::Element* SearchFocusSubtree(Rml::Element* element, bool forward);
// The next element in tab order, or null; the walk can come back to current.
Rml::Element* FindNextTabElement(Rml::Element* current, bool forward);

}  // namespace ReluxRml
