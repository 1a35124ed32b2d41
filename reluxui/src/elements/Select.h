#pragma once
// A drop-down list on the document layer's "select" control: its generated
// parts styled, a caret that turns while the box is open, a frame with a
// pulsing focus border, and change callbacks that hear the chosen option.

#include "reluxui/src/core/Element.h"

#include <functional>
#include <string>
#include <vector>

namespace reluxui {

class Svg;

// Carried with an option; nothing in the widget reads it.
using SelectOptionStyle = uint32_t;

struct SelectOption {
    SelectOption(const std::string& text, const std::string& value, SelectOptionStyle style = 2)
        : text(text), value(value), style(style) {}
    std::string text;
    std::string value;
    SelectOptionStyle style;
};

class Option : public Element {
public:
    Option(ResourceId id, Element* parent, const SelectOption& option);
    // Marks the chosen option (the state "active").
    void set_active(bool active);
    bool is_active() const { return active; }
    const SelectOption& get_option() const { return option; }
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Option"; }

private:
    SelectOption option;
    Style hover_style{kNoResource};
    Style focus_style{kNoResource};
    Style disabled_style{kNoResource};
    Style active_style{kNoResource};
    bool active = false;
};

class Select : public Element {
public:
    // The control moves into a frame made under `parent`; the option whose
    // value is `selected_value` starts chosen.
    Select(ResourceId id, Element* parent, std::vector<SelectOption> options, std::string selected_value);
    // Rebuilds the Option elements; marks the construction-time value again.
    void add_option_elements();
    // Appends; each hears (chosen option, its index) when the choice changes.
    void add_change_callback(std::function<void(SelectOption&, int)> callback);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Select"; }

    Element* get_wrapper() const { return wrapper; }
    Svg* get_caret() const { return caret; }
    const std::vector<Option*>& get_option_elements() const { return option_elements; }
    bool is_box_open() const { return is_open; }

private:
    int selected_index = -1;
    std::string value;
    Element* wrapper = nullptr;
    Svg* caret = nullptr;
    std::vector<SelectOption> options;
    std::vector<Option*> option_elements;
    bool is_open = false;
    Style hover_style{kNoResource};
    Style focus_style{kNoResource};
    Style wrapper_focus_style{kNoResource};
    Style disabled_style{kNoResource};
    Style hover_disabled_style{kNoResource};
    std::vector<std::function<void(SelectOption&, int)>> change_callbacks;
};

}  // namespace reluxui
