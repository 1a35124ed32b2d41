#pragma once
// A row of mutually exclusive text options, one selected (underlined). The
// group reports changes of the selected index through callbacks and is the
// index as its element value. Its navigation setters make the row behave as
// one control: up and down leave it from any option, right only from the
// last and left only from the first.

#include "reluxui/src/core/Element.h"

#include <functional>
#include <string_view>
#include <vector>

namespace reluxui {

class RadioOption : public Element {
public:
    RadioOption(ResourceId id, Element* parent, std::string_view text, uint32_t index);
    // Replace the callback heard on a click (with the index) and on focus changes.
    void set_pressed_callback(std::function<void(uint32_t)> callback);
    void set_focus_callback(std::function<void(bool)> callback);
    // The state "checked" and primary focus.
    void set_selected_state(bool selected);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "LabelRadioOption"; }
    bool is_themed() const { return themed; }

private:
    Style hover_style{kNoResource};
    Style checked_style{kNoResource};
    Style focus_style{kNoResource};
    Style disabled_style{kNoResource};
    std::function<void(uint32_t)> pressed_callback;
    std::function<void(bool)> focus_callback;
    uint32_t index;
    bool themed = false;
};

class Radio : public Container {
public:
    Radio(ResourceId id, Element* parent);
    // The first option becomes the selected one, silently.
    void add_option(std::string_view text);
    // Selects without callbacks; an index past the options checks none but is kept.
    void set_index(uint32_t index);
    uint32_t get_index() const { return index; }
    void add_index_changed_callback(std::function<void(uint32_t)> callback);
    void set_focus_callback(std::function<void(bool)> callback);
    void set_index_internal(uint32_t index, bool force, bool notify);
    void option_selected(uint32_t index) { set_index_internal(index, false, true); }
    const std::vector<RadioOption*>& get_options() const { return options; }

    void set_nav_auto(NavDirection direction) override;
    void set_nav_none(NavDirection direction) override;
    void set_nav(NavDirection direction, Element* target) override;
    void set_nav_manual(NavDirection direction, const std::string& target) override;
    void process_event(const Event& event) override;
    ElementValue get_element_value() override { return index; }
    // An unsigned value as it is, a float or double truncated toward zero.
    void set_input_value(const ElementValue& value) override;
    std::string_view get_type_name() override { return "LabelRadio"; }

private:
    // Applies one navigation setting to the options the direction concerns.
    template <typename Apply>
    void set_nav_on_options(NavDirection direction, Apply apply);

    std::vector<RadioOption*> options;
    uint32_t index = 0;
    std::vector<std::function<void(uint32_t)>> index_changed_callbacks;
    std::function<void(bool)> focus_callback;
};

}  // namespace reluxui
