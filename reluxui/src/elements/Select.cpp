// The drop-down select and its options.

#include "reluxui/src/elements/Select.h"

#include "reluxinput/ReluxInput.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/PseudoBorder.h"
#include "reluxui/src/elements/WidgetStates.h"

namespace reluxui {

using theme::color;
namespace border = theme::border;

// Builds a select control inside a frame of its own and keeps its look and choice in step with the
// document layer. The Select constructor moves the control into a new wrapper, styles the
// generated parts by tag name, then makes one Option per entry. Option i stands for options[i],
// and both the mark on the chosen option and the index given to callbacks rest on that pairing. A
// Text event brings the chosen value, which is matched against the entries, while Update events
// are used to poll whether the box is open.
Option::Option(ResourceId id, Element* parent, const SelectOption& chosen)
    : Element(id, parent, widget::kPressableMask, "option", false), option(chosen) {
    // The value goes in here rather than the visible text, because Select finds the chosen entry
    // by comparing values.
    set_input_text(option.value);
    set_position(Position::Relative);
    Label* label = get_current_context().create_element<Label>(this, option.text, theme::Typography::LabelXSmall);
    label->set_padding_left(8);
    // The border keeps its width in every state and only its colour changes, so the text does not
    // shift sideways when the option is hovered or becomes active.
    set_border_left_width(4);
    set_border_left_color(color::Transparent);
    set_color(color::TextDim);
    set_padding(12);
    set_height_auto();
    set_width_auto();
    set_overflow(Overflow::Hidden);
    set_min_width(128);
    set_typography(theme::Typography::LabelXSmall);
    set_background_color(color::Transparent);
    set_cursor(Cursor::Pointer);
    for (Style* s : {&hover_style, &focus_style}) {
        s->set_color(color::Text);
        s->set_background_color(color::Elevated);
        s->set_border_left_color(color::Elevated);
    }
    disabled_style.set_color(color::TextDim, 128);
    disabled_style.set_background_color(color::Transparent);
    disabled_style.set_border_left_color(color::Transparent);
    disabled_style.set_cursor(Cursor::None);
    active_style.set_border_left_color(color::PrimaryL);
    active_style.set_color(color::Text);
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    add_style(&active_style, "active");
}

// Flag and style must change together: is_active() reads the flag, while the look follows the
// style.
void Option::set_active(bool a) {
    active = a;
    set_style_enabled("active", a);
}

void Option::process_event(const Event& event) {
    // The hover line is a trace: shown only with the UX trace switch on.
    if (event.type == EventType::Hover)
        reluxinput::ux_trace::log("Option hovered: %s", option.text.c_str());
    widget::follow_pressable_states(*this, event);
}

// The body must use the members `value` and `options`, since the two parameters have already been
// moved from when it runs.
Select::Select(ResourceId id, Element* parent, std::vector<SelectOption> select_options, std::string selected_value)
    : Element(id, parent, widget::kPressableMask | event_mask(EventType::Text), "select", false),
      value(std::move(selected_value)),
      options(std::move(select_options)) {
    ContextId context = get_current_context();
    wrapper = context.create_element<Element>(parent, 0u, std::string("div"), false);
    // The control was created under `parent`; from here on the wrapper holds it, with the focus
    // border and the caret as its siblings.
    set_parent(wrapper);
    wrapper->set_display(Display::Block);
    wrapper->set_height(48);
    wrapper->set_width(100, Unit::Percent);
    wrapper->set_position(Position::Relative);
    auto* focus_border = context.create_element<FocusBorder>(wrapper, true);
    focus_border->set_border_radius(border::radius_md + 4 * border::width);

    set_display(Display::Block);
    set_text_align(TextAlign::Left);
    set_position(Position::Relative);
    // The caret is 24 wide and sits 16 from the right edge, so it covers 16 to 40, and 48 leaves a
    // gap of 8 before the text. The value part repeats the 16 and 48 as offsets because it is
    // placed absolutely, which ignores this padding.
    set_padding_right(48);
    set_padding_left(16);
    set_height(48);
    set_width(100, Unit::Percent);
    set_min_width(192);
    set_border_width(border::width);
    set_border_radius(border::radius_md);
    set_border_color(color::ElevatedBorder);
    set_typography(theme::Typography::Body);
    set_focusable(true);
    set_color(color::Text);
    set_background_color(color::Transparent);
    set_cursor(Cursor::Pointer);
    for (NavDirection d : {NavDirection::Up, NavDirection::Right, NavDirection::Down, NavDirection::Left})
        set_nav_auto(d);

    hover_style.set_color(color::Text);
    hover_style.set_background_color(color::Elevated);
    hover_style.set_border_color(color::ElevatedBorder);
    focus_style.set_color(color::Text);
    focus_style.set_background_color(color::Elevated);
    focus_style.set_border_color(color::ElevatedBorderHard);
    // Both disabled states get the same look, so pointing at a disabled control does not change
    // it. The border keeps its colour at a quarter of its alpha.
    for (Style* s : {&disabled_style, &hover_disabled_style}) {
        s->set_color(color::TextDim, 128);
        s->set_background_color(color::Transparent);
        s->set_border_color(color::ElevatedBorder, widget::alpha_of(color::ElevatedBorder) / 4);
        s->set_cursor(Cursor::None);
    }

    Element box = get_element_with_tag_name("selectbox");
    box.set_margin_top(4);
    box.set_width_auto();
    box.set_padding_top(8);
    box.set_padding_bottom(8);
    box.set_background_color(color::Background3);
    box.set_border_width(border::width);
    box.set_border_radius(border::radius_sm);
    box.set_border_color(color::BorderSoft);
    Element shown_value = get_element_with_tag_name("selectvalue");
    shown_value.set_display(Display::Block);
    shown_value.set_position(Position::Absolute);
    shown_value.set_top(50, Unit::Percent);
    shown_value.set_left(16);
    shown_value.set_right(48);
    shown_value.set_width_auto();
    shown_value.set_overflow(Overflow::Hidden);
    shown_value.set_white_space(WhiteSpace::Nowrap);
    shown_value.set_height_auto();
    // The top offset puts the upper edge at the middle of the control; moving up by half its own
    // height then centres the text whatever its height. The caret is centred the same way.
    shown_value.set_translate_2D(0, -50, Unit::Percent);
    Element arrow = get_element_with_tag_name("selectarrow");
    // The generated arrow is hidden because the caret made below takes its place.
    arrow.set_display(Display::None);

    add_option_elements();

    // The caret belongs to the wrapper and not to the control, because add_option_elements()
    // clears the control's children and the caret has to outlast that.
    caret = context.create_element<Svg>(wrapper, "icons/Caret.svg");
    caret->set_display(Display::Block);
    caret->set_position(Position::Absolute);
    caret->set_top(50, Unit::Percent);
    caret->set_right(16);
    caret->set_translate_2D(0, -50, Unit::Percent);
    caret->set_width(24);
    caret->set_height(24);
    caret->set_color(color::TextDim);
    // The caret lies over the control, so without this a click on it would land on the icon
    // instead of the select.
    caret->set_pointer_events(PointerEvents::None);

    widget::attach_pressable_styles(*this, hover_style, focus_style, disabled_style, hover_disabled_style);
    wrapper->add_style(&wrapper_focus_style, "focus");
}

// Elements are made in the order of `options`, which gives both lists the same indexes. An empty
// `value` marks nothing and leaves selected_index as it was. Entries that share the value are all
// marked and the last one gives the index: with values a, b, b and `value` b, selected_index ends
// at 2.
void Select::add_option_elements() {
    clear_children();
    // These pointers refer to the children just cleared, so the list is emptied along with them.
    option_elements.clear();
    ContextId context = get_current_context();
    for (size_t i = 0; i < options.size(); ++i) {
        Option* element = context.create_element<Option>(this, options[i]);
        option_elements.push_back(element);
        if (!value.empty() && value == options[i].value) {
            select_set_selection(value);
            selected_index = int(i);
            element->set_active(true);
        }
    }
}

void Select::add_change_callback(std::function<void(SelectOption&, int)> callback) {
    change_callbacks.push_back(std::move(callback));
}

void Select::process_event(const Event& event) {
    switch (event.type) {
        case EventType::Focus: {
            bool active = std::get<EventFocus>(event.variant).active;
            // This switch does not pass Focus on to follow_pressable_states(), so the control's
            // own state is set here together with the wrapper's.
            set_style_enabled("focus", active);
            wrapper->set_style_enabled("focus", active);
            break;
        }
        case EventType::Text: {
            const std::string& chosen = std::get<EventText>(event.variant).text;
            size_t n = std::min(option_elements.size(), options.size());
            int match = -1;
            for (size_t i = 0; i < n; ++i) {
                bool same = options[i].value == chosen;
                // Each option is set, not just the match, so that the mark also leaves the former
                // choice.
                option_elements[i]->set_active(same);
                if (same)
                    match = int(i);
            }
            // Text that matches no entry leaves selected_index alone and runs no callback.
            if (match >= 0) {
                selected_index = match;
                // Callbacks receive the entry stored in `options`, so a change they make to it
                // lasts. The Option element holds its own copy and does not follow until the
                // elements are rebuilt.
                for (auto& callback : change_callbacks)
                    callback(options[size_t(selected_index)], selected_index);
            }
            break;
        }
        case EventType::Update: {
            // The open state is read from the value part on each update; comparing it with is_open
            // turns the caret just when the state flips.
            bool open = get_element_with_tag_name("selectvalue").is_pseudo_class_set("checked");
            if (open != is_open) {
                is_open = open;
                caret->set_rotation(open ? 180.f : 0.f);
            }
            // Each update asks for the next one, which keeps the polling alive; without it the
            // caret would stop following the box.
            queue_update();
            break;
        }
        default:
            widget::follow_pressable_states(*this, event);
    }
}

}  // namespace reluxui
