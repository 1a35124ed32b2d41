#pragma once
// The widget set, one include for the screens: buttons and borders, labels,
// images and scroll containers, modals and the tabbed modal with its tab
// strip, select, radio group, slider, toggles, text input and the launcher's
// option row. Every widget is made with the open context's create_element.

#include "reluxui/src/elements/Button.h"
#include "reluxui/src/elements/ConfigHeaderFooter.h"
#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/Modal.h"
#include "reluxui/src/elements/PseudoBorder.h"
#include "reluxui/src/elements/Radio.h"
#include "reluxui/src/elements/Select.h"
#include "reluxui/src/elements/Slider.h"
#include "reluxui/src/elements/Tabs.h"
#include "reluxui/src/elements/TextInput.h"
#include "reluxui/src/elements/Toggle.h"
