// The radio group and its options.

#include "reluxui/src/elements/Radio.h"

#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/elements/WidgetStates.h"

#include <cmath>

namespace reluxui {

using theme::color;

// Runs a row of options in which the group holds the selected index and each option only shows
// whether it is checked. A click on an option calls back into the group, which focuses that
// option, moves the checked state and notifies the index callbacks; changes made by code take the
// same path without notifying. Options are only appended, so an option's own index matches its
// place in the group's vector. A context must be open when an option is added.
RadioOption::RadioOption(ResourceId id, Element* parent, std::string_view text, uint32_t option_index)
    : Element(id, parent, widget::kPressableMask | event_mask(EventType::Update) | event_mask(EventType::MouseButton),
              "label", true),
      index(option_index) {
    enable_focus();
    set_text(text);
    set_cursor(Cursor::Pointer);
    set_typography(theme::Typography::LabelSmall);
    // The bottom border is there from the start but clear, so the checked and focus styles only
    // change its colour and the text does not move.
    set_border_color(color::Text, 0);
    set_border_bottom_width(theme::border::width);
    set_color(color::TextInactive);
    set_padding_top(8);
    // The border takes its width out of the padding: with a border of 1, 7 of padding and the
    // border still add up to 8, as above the text.
    set_padding_bottom(8 - theme::border::width);
    set_text_transform(TextTransform::Uppercase);
    set_height_auto();
    set_opacity(1);
    hover_style.set_color(color::TextActive);
    checked_style.set_color(color::TextInactive);
    checked_style.set_border_color(color::TextInactive);
    focus_style.set_border_color(color::SecondaryA80);
    disabled_style.set_color(color::TextInactive);
    disabled_style.set_opacity(0.5f);
    disabled_style.set_cursor(Cursor::None);
    // Theme styles go over the defaults for the base, checked and focus looks; hover and disabled
    // keep the values above. The themed flag also turns off the pulsing text colour in
    // process_event.
    if (const auto& radio = theme::get_frontend_theme().radio) {
        Style::apply_style(radio->option);
        checked_style.apply_style(radio->checked);
        focus_style.apply_style(radio->focus);
        themed = true;
    }
    add_style(&hover_style, "hover");
    add_style(&checked_style, "checked");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
}

void RadioOption::set_pressed_callback(std::function<void(uint32_t)> callback) {
    pressed_callback = std::move(callback);
}

void RadioOption::set_focus_callback(std::function<void(bool)> callback) { focus_callback = std::move(callback); }

// The checked look and the primary focus move together. The group clears the old option before it
// sets the new one.
void RadioOption::set_selected_state(bool selected) {
    set_style_enabled("checked", selected);
    set_as_primary_focus(selected);
}

void RadioOption::process_event(const Event& event) {
    switch (event.type) {
        case EventType::Click:
            if (pressed_callback)
                pressed_callback(index);
            break;
        case EventType::Focus: {
            bool active = widget::follow_focus_and_pulse(*this, std::get<EventFocus>(event.variant));
            if (focus_callback)
                focus_callback(active);
            break;
        }
        case EventType::Hover:
            set_style_enabled("hover", std::get<EventHover>(event.variant).active);
            break;
        case EventType::Enable:
            widget::follow_enable(*this, std::get<EventEnable>(event.variant));
            break;
        case EventType::Update:
            // The pulse keeps itself going: each update while focused recolours the text and
            // queues the next. Once focus is lost no further update is queued here, and with a
            // theme the pulse does not run.
            if (is_style_enabled("focus") && !themed) {
                focus_style.set_color(get_pulse_color(750));
                apply_styles();
                queue_update();
            }
            break;
        default:
            break;
    }
}

Radio::Radio(ResourceId id, Element* parent)
    : Container(id, parent, FlexDirection::Row, JustifyContent::FlexStart,
                event_mask(EventType::Focus) | event_mask(EventType::Enable) | event_mask(EventType::Update)) {
    set_gap(24);
    set_align_items(AlignItems::FlexStart);
    set_as_navigation_container(NavigationType::Horizontal);
}

// Selects the first option and links each later one with its predecessor in both directions.
// Adding a third option, for example, sets options[1] to lead right to options[2], and options[2]
// to lead left to options[1].
void Radio::add_option(std::string_view text) {
    const uint32_t i = uint32_t(options.size());
    RadioOption* option = get_current_context().create_element<RadioOption>(this, text, i);
    option->set_pressed_callback([this, option](uint32_t pressed) {
        option->focus();
        // Without force, a click on the option that is already selected still focuses it but runs
        // no index callbacks.
        set_index_internal(pressed, false, true);
    });
    // Reads the group's callback when the event arrives, so set_focus_callback also works after
    // the options were added.
    option->set_focus_callback([this](bool active) {
        if (focus_callback)
            focus_callback(active);
    });
    options.push_back(option);
    if (i == 0) {
        option->set_selected_state(true);
        index = 0;
    } else {
        RadioOption* previous = options[i - 1];
        previous->set_nav(NavDirection::Right, option);
        option->set_nav(NavDirection::Left, previous);
    }
}

void Radio::set_index(uint32_t new_index) { set_index_internal(new_index, false, false); }

void Radio::add_index_changed_callback(std::function<void(uint32_t)> callback) {
    index_changed_callbacks.push_back(std::move(callback));
}

void Radio::set_focus_callback(std::function<void(bool)> callback) { focus_callback = std::move(callback); }

// Both lookups are bounded, so an index past the end is stored but checks nothing: with three
// options, 5 unchecks the old one and leaves none checked. The index is stored before the
// callbacks run, so they see the new value.
void Radio::set_index_internal(uint32_t new_index, bool force, bool notify) {
    if (new_index == index && !force)
        return;
    if (index < options.size())
        options[index]->set_selected_state(false);
    if (new_index < options.size())
        options[new_index]->set_selected_state(true);
    index = new_index;
    if (notify)
        for (auto& callback : index_changed_callbacks)
            callback(new_index);
}

// An empty value keeps the selection. The result is not held to the number of options here;
// set_index_internal copes with one that is too large.
void Radio::set_input_value(const ElementValue& value) {
    uint32_t new_index;
    if (auto* u = std::get_if<uint32_t>(&value)) {
        new_index = *u;
    } else if (std::holds_alternative<std::monostate>(value)) {
        return;
    } else {
        // For example 2.9 gives 2, -1 gives 0 and 1e10 gives 0xFFFFFFFF; NaN fails the "d > 0"
        // test and gives 0 too.
        double d = std::holds_alternative<float>(value) ? double(std::get<float>(value)) : std::get<double>(value);
        // Truncation toward zero; what lies outside the u32 range saturates.
        new_index = !(d > 0) ? 0 : d >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(std::trunc(d));
    }
    set_index(new_index);
}

// Up and Down lead out of the row from every option, so all get the rule. Left and Right between
// neighbours belong to add_option, so only the option at that end is changed. Call the navigation
// setters after the last add_option: an option appended later becomes the right end without the
// rule, and its link replaces the one on the former last option.
template <typename Apply>
void Radio::set_nav_on_options(NavDirection direction, Apply apply) {
    if (options.empty())
        return;
    if (direction == NavDirection::Up || direction == NavDirection::Down) {
        for (RadioOption* option : options)
            apply(*option);
    } else if (direction == NavDirection::Right) {
        apply(*options.back());
    } else if (direction == NavDirection::Left) {
        apply(*options.front());
    }
}

// Like the three setters below, applies the rule to the container and then to the options, which
// are focusable and carry navigation links of their own.
void Radio::set_nav_auto(NavDirection direction) {
    Container::set_nav_auto(direction);
    set_nav_on_options(direction, [&](RadioOption& o) { o.set_nav_auto(direction); });
}

void Radio::set_nav_none(NavDirection direction) {
    Container::set_nav_none(direction);
    set_nav_on_options(direction, [&](RadioOption& o) { o.set_nav_none(direction); });
}

void Radio::set_nav(NavDirection direction, Element* target) {
    Container::set_nav(direction, target);
    set_nav_on_options(direction, [&](RadioOption& o) { o.set_nav(direction, target); });
}

void Radio::set_nav_manual(NavDirection direction, const std::string& target) {
    Container::set_nav_manual(direction, target);
    set_nav_on_options(direction, [&](RadioOption& o) { o.set_nav_manual(direction, target); });
}

void Radio::process_event(const Event& event) {
    // Passed on to the options because each has its own "disabled" style.
    if (event.type == EventType::Enable) {
        bool active = std::get<EventEnable>(event.variant).active;
        for (RadioOption* option : options)
            option->set_enabled(active);
    } else if (event.type == EventType::Focus) {
        if (!options.empty() && focus_callback)
            focus_callback(std::get<EventFocus>(event.variant).active);
    }
}

}  // namespace reluxui
