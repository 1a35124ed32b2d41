// The option rows of a configuration page.

#include "reluxui/src/screens/ConfigOptionElements.h"

#include "reluxui/src/core/Theme.h"
#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/Radio.h"
#include "reluxui/src/elements/Slider.h"
#include "reluxui/src/elements/TextInput.h"
#include "reluxui/src/elements/Toggle.h"

#include <variant>

namespace reluxui {

namespace cfg = relux::config;

// ---- ConfigOptionElement ----

ConfigOptionElement::ConfigOptionElement(ResourceId id, Element* parent, std::string row_option_id,
                                         uint64_t row_option_index, const cfg::Config* page,
                                         ConfigSetValueCallback set_value, ConfigHoverCallback hover)
    : Element(id, parent, event_mask(EventType::Focus) | event_mask(EventType::Hover), "div", false),
      option_id(std::move(row_option_id)),
      option_index(row_option_index),
      config(page),
      set_value_callback(std::move(set_value)),
      hover_callback(std::move(hover)) {
    // Lays out what the option rows share: a full-width column with the name on top, below which
    // each derived constructor adds its control. A row keeps no copy of the option's value. It
    // reads the value from the page when updated and sends user changes out through
    // set_value_callback, while focus and hover report the option id through hover_callback.
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::FlexStart);
    set_justify_content(JustifyContent::FlexStart);
    set_padding(12);
    set_height_auto();
    set_width(100, Unit::Percent);
    set_as_navigation_container(NavigationType::Auto);

    const std::string& name = option().name;
    name_label = get_current_context().create_element<Label>(this, name, theme::Typography::LabelMedium);
    name_label->set_margin_bottom(8);
    // Without a name there is no heading to set apart, so the top padding goes.
    if (name.empty())
        set_padding_top(0);
    // Runs while the object is still just the base row, so a derived enabled_when_shown is not
    // reached from here. ConfigOptionNumber makes up for that by calling update_disabled at the
    // end of its own constructor.
    update_hidden();
}

ConfigOptionElement::~ConfigOptionElement() = default;

void ConfigOptionElement::process_event(const Event& event) {
    // Only gaining the focus counts; losing it is ignored. Focus also scrolls the row into view
    // for keyboard or controller navigation, while hover does not, so the page does not move under
    // the pointer.
    if (event.type == EventType::Focus && std::get<EventFocus>(event.variant).active) {
        if (hover_callback)
            hover_callback(option_id);
        scroll_into_view(false);
    } else if (event.type == EventType::Hover && std::get<EventHover>(event.variant).active) {
        if (hover_callback)
            hover_callback(option_id);
    }
}

void ConfigOptionElement::update_hidden() {
    const bool hidden = get_hidden();
    set_display(hidden ? Display::None : Display::Flex);
    // Hiding a row also disables it. When it is shown again, enabled_when_shown decides whether it
    // may be used.
    set_enabled(!hidden && enabled_when_shown());
}

cfg::ConfigOptionValue ConfigOptionElement::get_value() const {
    // On a page whose edits wait for an apply step, the row shows the pending value, so an edit
    // stays visible before it is committed.
    return config->get_edits_need_apply() ? config->get_temp_option_value(option_id)
                                          : config->get_option_value(option_id);
}

// Disabled and hidden states are looked up by the option's index in the page, while values are
// looked up by its id. The two must refer to the same option.
bool ConfigOptionElement::get_disabled() const { return config->disabled_indices.contains(option_index); }

bool ConfigOptionElement::get_hidden() const { return config->is_config_option_hidden(option_index); }

// ---- ConfigOptionEnum ----

ConfigOptionEnum::ConfigOptionEnum(ResourceId id, Element* parent, std::string row_option_id, uint64_t row_option_index,
                                   const cfg::Config* page, ConfigSetValueCallback set_value, ConfigHoverCallback hover)
    : ConfigOptionElement(id, parent, std::move(row_option_id), row_option_index, page, std::move(set_value),
                          std::move(hover)) {
    name_label->set_margin_bottom(4);
    ContextId context = get_current_context();
    Element* line = context.create_element<Element>(this, 0u, std::string("div"), false);
    line->set_display(Display::Flex);
    line->set_flex_direction(FlexDirection::Row);
    line->set_align_items(AlignItems::Center);
    line->set_justify_content(JustifyContent::FlexStart);
    line->set_width(100, Unit::Percent);
    line->set_gap(12);

    radio = context.create_element<Radio>(line);
    // std::get throws if the details are of another kind, so this row may be built only for an
    // enum option. The other rows make the same demand on their details or values.
    const auto& choices = std::get<cfg::ConfigOptionEnum>(option().details).options;
    for (const cfg::ConfigOptionEnumOption& choice : choices)
        radio->add_option(choice.name);
    // The choice position is the entry's index in the option's list; the
    // page stores the entry's value.
    radio->add_index_changed_callback([this](uint32_t index) {
        // Translates position to value: with entries holding 10 and 20, choosing index 1 stores
        // 20. The list is read again at each change, and an index beyond its end is ignored.
        const auto& entries = std::get<cfg::ConfigOptionEnum>(option().details).options;
        if (index < entries.size() && set_value_callback)
            set_value_callback(option_id, entries[index].value);
    });
    // The radio reports its own focus, so the page hears about this option even when the focus
    // sits on the control and not on the row.
    radio->set_focus_callback([this](bool focused) {
        if (focused && hover_callback)
            hover_callback(option_id);
    });

    details_label = context.create_element<Label>(line, std::string(), theme::Typography::LabelXSmall);
    details_label->set_color(theme::color::Primary);

    // The seven internal resolutions wrap instead of squeezing.
    if (config->get_id() == "graphics" && option_id == "res_option") {
        radio->set_width(100, Unit::Percent);
        radio->set_flex_wrap(FlexWrap::Wrap);
        radio->set_gap(0);
        for (RadioOption* choice : radio->get_options()) {
            // A choice keeps its full width, so a line that is too long breaks instead of
            // shrinking its entries. The right margin replaces the gap that was set to 0 above.
            choice->set_flex_shrink(0);
            choice->set_margin_right(20);
        }
    }

    // These updates need the radio's choices and the details label, so they come after both have
    // been built.
    update_value();
    update_enum_details();
    update_enum_disabled();
}

void ConfigOptionEnum::update_value() {
    const uint32_t value = std::get<uint32_t>(get_value());
    const auto& entries = std::get<cfg::ConfigOptionEnum>(option().details).options;
    // Starts one past the last entry, which remains the result when no entry has the stored value.
    // With values 0, 2 and 5, a stored 2 gives index 1 and a stored 3 gives index 3. If values
    // repeat, the first match wins.
    uint32_t index = uint32_t(entries.size());
    for (uint32_t i = 0; i < entries.size(); ++i)
        if (entries[i].value == value) {
            index = i;
            break;
        }
    radio->set_index(index);
}

void ConfigOptionEnum::update_enum_disabled() {
    const bool all_disabled = get_disabled();
    const auto& entries = std::get<cfg::ConfigOptionEnum>(option().details).options;
    const auto& choices = radio->get_options();
    // A choice is usable when neither the whole option nor that entry is disabled. The page is
    // asked by the entry's value, not its position, and the loop stops at the shorter of the two
    // lists.
    for (size_t i = 0; i < choices.size() && i < entries.size(); ++i)
        choices[i]->set_enabled(!all_disabled && !config->get_enum_option_disabled(option_index, entries[i].value));
}

void ConfigOptionEnum::update_enum_details() { details_label->set_text(config->get_enum_option_details(option_index)); }

// ---- ConfigOptionNumber ----

ConfigOptionNumber::ConfigOptionNumber(ResourceId id, Element* parent, std::string row_option_id,
                                       uint64_t row_option_index, const cfg::Config* page,
                                       ConfigSetValueCallback set_value, ConfigHoverCallback hover)
    : ConfigOptionElement(id, parent, std::move(row_option_id), row_option_index, page, std::move(set_value),
                          std::move(hover)) {
    const auto& number = std::get<cfg::ConfigOptionNumber>(option().details);
    slider =
        get_current_context().create_element<Slider>(this, number.percent ? SliderType::Percent : SliderType::Double);
    slider->set_width(100, Unit::Percent);
    slider->set_max_width(512);
    // The range, step and precision are set before update_value at the end, so the first value is
    // shown under the right limits.
    slider->set_min_value(number.min);
    slider->set_max_value(number.max);
    slider->set_step_value(number.step);
    slider->set_precision(number.precision);
    // Passes the slider's number on as a double, the type update_value expects to read back. An
    // empty callback makes the change go no further than the slider.
    slider->add_value_changed_callback([this](double value) {
        if (set_value_callback)
            set_value_callback(option_id, value);
    });
    slider->set_focus_callback([this](bool focused) {
        if (focused && hover_callback)
            hover_callback(option_id);
    });
    update_value();
    update_disabled();
}

// Forced and silent: the slider redraws its thumb and label only when the
// value changes, and its bounds and precision were set after it was built.
void ConfigOptionNumber::update_value() { slider->set_value_internal(std::get<double>(get_value()), true, false); }

// Disables the whole row, where the string and bool rows disable just their control. The hidden
// state has to be part of the test, or enabling the option would also enable a row that is not
// shown.
void ConfigOptionNumber::update_disabled() { set_enabled(!get_hidden() && !get_disabled()); }

// Carries the same rule into update_hidden, so a disabled number option that is hidden and shown
// again stays disabled.
bool ConfigOptionNumber::enabled_when_shown() const { return !get_disabled(); }

// ---- ConfigOptionString ----

ConfigOptionString::ConfigOptionString(ResourceId id, Element* parent, std::string row_option_id,
                                       uint64_t row_option_index, const cfg::Config* page,
                                       ConfigSetValueCallback set_value, ConfigHoverCallback hover)
    : ConfigOptionElement(id, parent, std::move(row_option_id), row_option_index, page, std::move(set_value),
                          std::move(hover)) {
    name_label->set_margin_bottom(4);
    text_input = get_current_context().create_element<TextInput>(this, true);
    text_input->set_width(100, Unit::Percent);
    text_input->set_max_width(100, Unit::Percent);
    // Sends the text under the option's id; the row itself keeps none of it, and the next
    // update_value reads it back from the page.
    text_input->add_text_changed_callback([this](const std::string& text) {
        if (set_value_callback)
            set_value_callback(option_id, text);
    });
    text_input->set_focus_callback([this](bool focused) {
        if (focused && hover_callback)
            hover_callback(option_id);
    });
    update_value();
}

// Goes through get_value, so text not yet applied is shown again when the page works with pending
// edits. The stored value must be a string, or std::get throws.
void ConfigOptionString::update_value() { text_input->set_text(std::get<std::string>(get_value())); }

// Affects the input alone. The row stays enabled, so hovering over it can still report the option.
void ConfigOptionString::update_disabled() { text_input->set_enabled(!get_disabled()); }

// ---- ConfigOptionBool ----

ConfigOptionBool::ConfigOptionBool(ResourceId id, Element* parent, std::string row_option_id, uint64_t row_option_index,
                                   const cfg::Config* page, ConfigSetValueCallback set_value, ConfigHoverCallback hover)
    : ConfigOptionElement(id, parent, std::move(row_option_id), row_option_index, page, std::move(set_value),
                          std::move(hover)) {
    name_label->set_margin_bottom(4);
    toggle = get_current_context().create_element<Toggle>(this, ToggleSize::Small);
    // Hands the new state on as a bool, matching the type that update_value reads.
    toggle->add_checked_callback([this](bool checked) {
        if (set_value_callback)
            set_value_callback(option_id, checked);
    });
    update_value();
}

// Brings the toggle in line with the page's value, pending or committed, and throws if that value
// is not a bool.
void ConfigOptionBool::update_value() { toggle->set_checked(std::get<bool>(get_value())); }

// Like the string row, this touches the control and leaves the row's own enabled state to
// update_hidden.
void ConfigOptionBool::update_disabled() { toggle->set_enabled(!get_disabled()); }

}  // namespace reluxui
