#pragma once
// One row per option of a configuration page: the option's name above a
// widget that fits its kind (a radio group for Enum, a slider for Number, a
// text field for String, a toggle for Bool). Rows read every state from the
// page and report the player's edits only through their value callback; they
// never change the page. Only the options menu creates them, and it holds the
// page's lock around every row call.

#include "librelux/src/config/Config.h"
#include "reluxui/src/core/Element.h"

#include <cstdint>
#include <functional>
#include <string>

namespace reluxui {

class Label;
class Radio;
class Slider;
class TextInput;
class Toggle;

using ConfigSetValueCallback = std::function<void(const std::string& option_id, relux::config::ConfigOptionValue)>;
using ConfigHoverCallback = std::function<void(const std::string& option_id)>;

class ConfigOptionElement : public Element {
public:
    // The row div with the name label and the option's hidden state; the
    // widget is the subclass's.
    ConfigOptionElement(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                        const relux::config::Config* config, ConfigSetValueCallback set_value_callback,
                        ConfigHoverCallback hover_callback);
    ~ConfigOptionElement() override;
    // Focus gained (also a widget's, which reaches the row) and hover gained
    // call the hover callback; focus also scrolls the row into view.
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ConfigOptionElement"; }

    // Shows the page's current value (the temporary one on a page whose
    // edits wait for Apply). A value of another kind than the option's fails
    // with the variant's error.
    virtual void update_value() = 0;
    // Shows the page's disabled state of the option.
    virtual void update_disabled() = 0;
    // Hidden rows are display none and disabled, visible ones flex and enabled
    // (a visible Number row only while its option is not disabled).
    void update_hidden();

    relux::config::ConfigOptionValue get_value() const;
    bool get_disabled() const;
    bool get_hidden() const;
    const std::string& get_option_id() const { return option_id; }
    uint64_t get_option_index() const { return option_index; }
    Label* get_name_label() const { return name_label; }

protected:
    const relux::config::ConfigOption& option() const { return config->get_option(option_index); }
    // Whether the row itself is enabled while shown (a row whose widget
    // carries the disabled state always is).
    virtual bool enabled_when_shown() const { return true; }

    std::string option_id;
    uint64_t option_index = 0;
    const relux::config::Config* config = nullptr;
    ConfigSetValueCallback set_value_callback;
    ConfigHoverCallback hover_callback;
    Label* name_label = nullptr;
};

class ConfigOptionEnum : public ConfigOptionElement {
public:
    ConfigOptionEnum(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                     const relux::config::Config* config, ConfigSetValueCallback set_value_callback,
                     ConfigHoverCallback hover_callback);
    std::string_view get_type_name() override { return "ConfigOptionEnum"; }
    // Selects the first choice holding the value; none when no choice does.
    void update_value() override;
    void update_disabled() override { update_enum_disabled(); }
    // The whole option disabled disables every choice; otherwise a choice is
    // disabled exactly while its value is.
    void update_enum_disabled();
    void update_enum_details();
    Radio* get_radio() const { return radio; }
    Label* get_details_label() const { return details_label; }

private:
    Radio* radio = nullptr;
    Label* details_label = nullptr;
};

class ConfigOptionNumber : public ConfigOptionElement {
public:
    ConfigOptionNumber(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                       const relux::config::Config* config, ConfigSetValueCallback set_value_callback,
                       ConfigHoverCallback hover_callback);
    std::string_view get_type_name() override { return "ConfigOptionNumber"; }
    void update_value() override;
    // The whole row, name included, follows the disabled state.
    void update_disabled() override;
    Slider* get_slider() const { return slider; }

protected:
    bool enabled_when_shown() const override;

private:
    Slider* slider = nullptr;
};

class ConfigOptionString : public ConfigOptionElement {
public:
    ConfigOptionString(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                       const relux::config::Config* config, ConfigSetValueCallback set_value_callback,
                       ConfigHoverCallback hover_callback);
    std::string_view get_type_name() override { return "ConfigOptionString"; }
    void update_value() override;
    // Only the text field follows the disabled state.
    void update_disabled() override;
    TextInput* get_text_input() const { return text_input; }

private:
    TextInput* text_input = nullptr;
};

class ConfigOptionBool : public ConfigOptionElement {
public:
    ConfigOptionBool(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                     const relux::config::Config* config, ConfigSetValueCallback set_value_callback,
                     ConfigHoverCallback hover_callback);
    std::string_view get_type_name() override { return "ConfigOptionBool"; }
    void update_value() override;
    // Only the toggle follows the disabled state.
    void update_disabled() override;
    Toggle* get_toggle() const { return toggle; }

private:
    Toggle* toggle = nullptr;
};

}  // namespace reluxui
