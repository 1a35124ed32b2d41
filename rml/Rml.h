#pragma once
// The document layer's boundary header: documents, styles, layout, events and
// text under the namespace Rml.

#include "rml/Context.h"
#include "rml/Controls.h"
#include "rml/Core.h"
#include "rml/Element.h"
#include "rml/Event.h"
#include "rml/Input.h"
#include "rml/Property.h"
#include "rml/RenderInterface.h"
#include "rml/SoftwareRenderInterface.h"
#include "rml/StyleSheet.h"
#include "rml/Types.h"
