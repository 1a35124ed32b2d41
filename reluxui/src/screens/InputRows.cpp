// The controls page's rows: section wrappers, input rows, binding buttons
// and scroll buffers.

#include "reluxui/src/screens/InputRows.h"

#include "corevisor/src/timers/Timers.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/elements/Button.h"
#include "reluxui/src/elements/Label.h"

#include <chrono>
#include <cmath>

namespace reluxui {

using theme::color;
namespace border = theme::border;

namespace {

// One bit for each event that BindingButton::process_event has a case for. Keep the two in step
// when adding a case.
constexpr uint32_t kBindingButtonEvents = event_mask(EventType::Click) | event_mask(EventType::Focus) |
                                          event_mask(EventType::Hover) | event_mask(EventType::Enable) |
                                          event_mask(EventType::Update);

// The row's clear or reset button, which tells the row of its focus changes.
class RowActionButton : public IconButton {
public:
    // Keeps a plain pointer to the row, which creates this button as its own child and passes
    // itself in.
    RowActionButton(ResourceId id, Element* parent, const std::string& svg_src, ButtonStyle style, GameInputRow* row)
        : IconButton(id, parent, svg_src, style, IconButtonSize::Large), row(row) {}
    void process_event(const Event& event) override {
        // The base class goes first, so the button's own focus handling is done before the row
        // reacts.
        IconButton::process_event(event);
        if (event.type == EventType::Focus)
            row->descendant_focus_changed(std::get<EventFocus>(event.variant).active);
    }

private:
    GameInputRow* row;
};

// Counts from the program's start, not from the calendar clock. Only the recording dot's pulse
// uses it, so just the differences matter.
int64_t row_clock_milliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(corevisor::time_since_start()).count();
}

// Whether the document layer's focus is on `row` or inside it.
bool focus_inside_row(Element* row) {
    // An element that is not in a document has no context, and then nothing can have the focus.
    Rml::Context* context = row->get_base()->GetContext();
    if (context == nullptr)
        return false;
    // Walks up from the focused element, so a binding button, the action button or anything nested
    // inside them counts as inside the row, and so does the row itself.
    for (Rml::Element* e = context->GetFocusElement(); e != nullptr; e = e->GetParentNode()) {
        if (e == row->get_base())
            return true;
    }
    return false;
}

}  // namespace

// ---- GameInputRowsWrapper ----

GameInputRowsWrapper::GameInputRowsWrapper(ResourceId id, Element* parent, const std::string& name,
                                           bool is_menu_section)
    : Element(id, parent, 0, "div", false), is_menu_section(is_menu_section) {
    // With an empty name the wrapper stays a plain block and gets no heading.
    set_display(Display::Block);
    if (name.empty())
        return;
    Label* heading = get_current_context().create_element<Label>(this, name, theme::Typography::LabelSmall);
    heading->set_margin_top(24);
    heading->set_margin_left(20);
    heading->set_margin_bottom(8);
    heading->set_color(color::PrimaryL);
}

// ---- ScrollBuffer ----

ScrollBuffer::ScrollBuffer(ResourceId id, Element* parent, float buffer) : Element(id, parent, 0, "div", false) {
    // The negative insets push each edge outwards. A buffer of 16 makes the element 32 taller and
    // 32 wider than its parent, so scrolling it into view brings some room around the parent
    // along.
    set_position(Position::Absolute);
    set_top(-buffer);
    set_left(-buffer);
    set_right(-buffer);
    set_bottom(-buffer);
    // The element overlaps neighbouring rows, so it must not catch the pointer meant for them.
    set_pointer_events(PointerEvents::None);
}

// ---- BindingButton ----

BindingButton::BindingButton(ResourceId id, Element* parent, const std::string& text)
    : Element(id, parent, kBindingButtonEvents, "button", false), binding_text(text) {
    // The children have to be created in this order: set_binding touches the text and the icon,
    // and apply_recording_style touches the dot, ring and image, so each call follows the elements
    // it needs.
    enable_focus();
    apply_sizing_styling();

    set_border_color(color::ElevatedSoft);
    set_background_color(color::ElevatedSoft);
    set_color(color::TextDim);
    set_cursor(Cursor::Pointer);
    hover_style.set_border_color(color::ElevatedBorder);
    hover_style.set_background_color(color::Elevated);
    hover_style.set_color(color::Text);
    focus_style.set_border_color(color::ElevatedBorderHard);
    focus_style.set_background_color(color::Elevated);
    focus_style.set_color(color::TextActive);
    disabled_style.set_color(color::TextDim);
    disabled_style.set_opacity(0.5f);
    disabled_style.set_cursor(Cursor::None);
    // Registers the style members by address under the names that process_event switches on and
    // off. The names must match there.
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");

    ContextId context = get_current_context();
    text_element = context.create_element<Element>(this, 0u, std::string("div"), true);
    apply_binding_style();

    question_icon = context.create_element<Svg>(this, "icons/Question.svg");
    question_icon->set_position(Position::Absolute);
    question_icon->set_width(32);
    question_icon->set_height(32);
    question_icon->set_top(50, Unit::Percent);
    question_icon->set_left(50, Unit::Percent);
    question_icon->set_translate_2D(-50, -50, Unit::Percent);

    set_binding(text);

    recording_indicator = context.create_element<Element>(this, 0u, std::string("div"), false);
    recording_dot = context.create_element<Element>(recording_indicator, 0u, std::string("div"), false);
    recording_ring = context.create_element<Element>(recording_indicator, 0u, std::string("div"), false);
    recording_ring_image = context.create_element<Svg>(recording_ring, "icons/RecordBorder.svg");
    apply_recording_style();

    // The theme's palette goes over the built-in looks (empty by default).
    const theme::InteractiveStyle& palette = theme::get_frontend_theme().controls.binding_button;
    // The normal palette goes onto the button itself and the others onto the registered styles.
    // They come after the built-in colours so that a theme's values win, and apply_styles then
    // makes the result take effect.
    Style::apply_style(palette.normal);
    hover_style.apply_style(palette.hover);
    focus_style.apply_style(palette.focus);
    apply_styles();
}

// The button's box: a flex cell of the bindings row, its border drawn inside
// the row's 56 dp.
void BindingButton::apply_sizing_styling() {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_grow(1);
    set_flex_shrink(1);
    set_flex_basis(100, Unit::Percent);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_width(100, Unit::Percent);
    // Two border widths are taken off the 56 that the row gives its bindings, one for the top edge
    // and one for the bottom.
    set_height(56 - 2 * border::width);
    set_padding(8);
    set_border_width(border::width);
    set_border_radius(border::radius_sm);
    // Both colours are only a neutral base; the constructor sets the visible ones right after this
    // call.
    set_border_color(color::Transparent);
    set_background_color(color::Transparent);
}

// The binding's glyph, centred in the prompt font.
void BindingButton::apply_binding_style() {
    text_element->set_position(Position::Absolute);
    // Moves the top left corner to the middle and then back by half the element's own size. A
    // glyph 32 wide in a box 100 wide starts at 50 and moves back 16 to 34, so glyphs of any width
    // end up centred.
    text_element->set_top(50, Unit::Percent);
    text_element->set_left(50, Unit::Percent);
    text_element->set_translate_2D(-50, -50, Unit::Percent);
    text_element->set_font_family("promptfont");
    text_element->set_font_size(32);
    text_element->set_font_style(FontStyle::Normal);
    text_element->set_font_weight(400);
    text_element->set_line_height(32);
    text_element->set_opacity(1);
}

// The recording mark, hidden until recording: the dot inside the ring.
void BindingButton::apply_recording_style() {
    recording_indicator->set_display(Display::Flex);
    recording_indicator->set_position(Position::Absolute);
    recording_indicator->set_inset(0);
    recording_indicator->set_align_items(AlignItems::Center);
    recording_indicator->set_justify_content(JustifyContent::Center);
    // Hidden by opacity rather than display, since opacity is all that set_is_binding changes.
    recording_indicator->set_opacity(0);
    recording_dot->set_width(24);
    recording_dot->set_height(24);
    // Half of the 24 wide side, which makes the square a circle.
    recording_dot->set_border_radius(12);
    recording_dot->set_background_color(color::Danger);
    recording_ring->set_position(Position::Absolute);
    recording_ring->set_top(50, Unit::Percent);
    recording_ring->set_left(50, Unit::Percent);
    // The ring is 36 wide around a dot of 24, which leaves 6 on each side when the dot is at full
    // scale.
    recording_ring->set_width(36);
    recording_ring->set_height(36);
    recording_ring->set_translate_2D(-50, -50, Unit::Percent);
    recording_ring_image->set_width(36);
    recording_ring_image->set_height(36);
    recording_ring_image->set_image_color(color::Danger);
}

// Shows either the glyph or the question icon, and "UNKNOWN" is the one text that selects the
// icon. This goes through display while set_is_binding goes through opacity, so changing the
// binding during a recording does not bring the glyph back early.
void BindingButton::set_binding(const std::string& text) {
    binding_text = text;
    if (text == "UNKNOWN") {
        text_element->set_text("");
        text_element->set_display(Display::None);
        question_icon->set_display(Display::Block);
    } else {
        text_element->set_text(text);
        text_element->set_display(Display::Block);
        question_icon->set_display(Display::None);
    }
}

// Swaps glyph or icon for the recording mark. Both get the same opacity because either may be the
// one displayed.
void BindingButton::set_is_binding(bool binding) {
    is_binding = binding;
    text_element->set_opacity(binding ? 0 : 1);
    question_icon->set_opacity(binding ? 0 : 1);
    recording_indicator->set_opacity(binding ? 1 : 0);
    // Starts the pulse. The Update case keeps asking for the next update while is_binding holds,
    // so clearing the flag is enough to stop it.
    if (binding)
        queue_update();
}

// Callbacks add up and run in the order they were added; adding one does not replace another.
void BindingButton::add_pressed_callback(std::function<void()> callback) {
    pressed_callbacks.push_back(std::move(callback));
}

float BindingButton::recording_dot_scale(int64_t milliseconds, bool reduced_motion) {
    // With reduced motion the dot stays still at its full size.
    if (reduced_motion)
        return 1.0f;
    // One swing takes 1500 ms and stays between 0.775 and 0.925: at 0 ms the scale is 0.85, at 375
    // ms the sine is 1 and gives 0.925, and at 1125 ms it is -1 and gives 0.775.
    return 0.85f + 0.075f * std::sin(2.0f * 3.14159f * float(milliseconds) / 1500.0f);
}

void BindingButton::process_event(const Event& event) {
    switch (event.type) {
        case EventType::Click:
            // A disabled button neither runs its callbacks nor changes its recording state.
            if (!is_enabled())
                return;
            // The callbacks run before the toggle, so they still see the old state, and the toggle
            // then flips whatever state they leave behind. A second click while recording calls
            // them again and hides the mark.
            for (auto& callback : pressed_callbacks)
                callback();
            set_is_binding(!is_binding);
            break;
        case EventType::Focus: {
            const bool active = std::get<EventFocus>(event.variant).active;
            set_style_enabled("focus", active);
            // Sets off the colour pulse, which the Update case keeps going until the focus style
            // is switched off.
            if (active)
                queue_update();
            if (focus_observer)
                focus_observer(active);
            break;
        }
        case EventType::Hover:
            // A disabled button does not take on the hover look, but the end of a hover is still
            // handled.
            set_style_enabled("hover", std::get<EventHover>(event.variant).active && is_enabled());
            break;
        // Besides the look, this takes a disabled button out of focus navigation and puts it back
        // once enabled.
        case EventType::Enable: {
            const bool active = std::get<EventEnable>(event.variant).active;
            set_style_enabled("disabled", !active);
            set_cursor(active ? Cursor::Pointer : Cursor::None);
            set_focusable(active);
            break;
        }
        case EventType::Update:
            if (is_binding) {
                // An update comes once per request, so the animation has to ask for the next one
                // each time. The focus pulse below does the same for itself, and either can run
                // without the other.
                queue_update();
                const float scale = recording_dot_scale(row_clock_milliseconds(), get_reduced_motion());
                recording_dot->set_scale_2D(scale, scale);
            }
            if (is_style_enabled("focus")) {
                const Color pulse = get_pulse_color(750);
                // The pulse colour is written into the registered focus style, so it shows only
                // after apply_styles and goes away with that style.
                focus_style.set_color(pulse);
                focus_style.set_border_color(pulse);
                apply_styles();
                queue_update();
            }
            break;
        default:
            break;
    }
}

// ---- GameInputRow ----

GameInputRow::GameInputRow(ResourceId id, Element* parent, const GameInputContext& context,
                           std::function<void()> on_hover, std::function<void(reluxinput::GameInput, int)> on_bind,
                           std::function<void(reluxinput::GameInput, bool)> on_clear_or_reset)
    : Element(id, parent, event_mask(EventType::Focus) | event_mask(EventType::Hover), "div", false),
      input(context.input),
      on_hover(std::move(on_hover)) {
    // on_hover is kept as a member because process_event calls it, while the other two callbacks
    // are copied into the buttons' own callbacks.
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100, Unit::Percent);
    set_height(64);
    set_padding_top(4);
    set_padding_right(16);
    set_padding_bottom(4);
    set_padding_left(20);
    set_border_radius(border::radius_sm);
    set_background_color(color::Transparent);
    active_style.set_background_color(color::ElevatedSoft);
    add_style(&active_style, "cont_opt_active");
    debug_name = "GameInputRow (" + context.name + ")";

    ContextId ui = get_current_context();
    Label* name = ui.create_element<Label>(this, context.name, theme::Typography::LabelMedium);
    name->set_flex(2, 1, 300, Unit::Percent);
    name->set_height_auto();

    Element* bindings = ui.create_element<Element>(this, 0u, std::string("div"), false);
    bindings->set_display(Display::Flex);
    bindings->set_position(Position::Relative);
    // The name asks for 300 percent and the bindings for 400, far more than the row has. Both are
    // shrunk in proportion to what they ask for, which leaves them roughly 3 to 4 in width.
    bindings->set_flex(2, 1, 400, Unit::Percent);
    bindings->set_flex_direction(FlexDirection::Row);
    bindings->set_align_items(AlignItems::Center);
    bindings->set_justify_content(JustifyContent::SpaceBetween);
    bindings->set_width(100, Unit::Percent);
    bindings->set_height(56);
    bindings->set_padding_right(12);
    bindings->set_padding_left(4);
    bindings->set_gap(4);

    // A local copy, so the callbacks below can capture the input by value without going through
    // the row.
    const reluxinput::GameInput row_input = input;
    for (int slot = 0; slot < int(reluxinput::kBindingSlots); ++slot) {
        BindingButton* button = ui.create_element<BindingButton>(bindings, std::string());
        // The slot is captured by value, so each button reports its own index and not the loop's
        // final one.
        button->add_pressed_callback([on_bind, row_input, slot] { on_bind(row_input, slot); });
        button->debug_name = "BindingButton (" + context.name + " Binding " + std::to_string(slot) + ")";
        // Tells the row when the focus enters or leaves this button. The observer holds the row's
        // plain pointer, which relies on the button being the row's descendant.
        button->set_focus_observer([this](bool gained) { descendant_focus_changed(gained); });
        binding_buttons[size_t(slot)] = button;
    }
    binding_buttons[0]->set_as_primary_focus(true);

    // A binding that may not be cleared gets a reset button instead. The callback receives the
    // same flag, so true asks for a reset and false for a clear.
    const bool reset = !context.clearable;
    action_button = ui.create_element<RowActionButton>(this, std::string(reset ? "icons/Reset.svg" : "icons/Trash.svg"),
                                                       reset ? ButtonStyle::Warning : ButtonStyle::Danger, this);
    action_button->add_pressed_callback([on_clear_or_reset, row_input, reset] { on_clear_or_reset(row_input, reset); });
    // Must follow the creation of the action button, which it changes; the row starts with that
    // button hidden unless it is already active.
    update_active_state();

    // Matches the buttons as just created. update_bindings compares against this, so a slot that
    // still equals a default field keeps the text its button was given at creation.
    shown_bindings = {};
    scroll_buffer = ui.create_element<ScrollBuffer>(this, 16.0f);
}

// Opacity hides the action button without giving up its place, so the row does not shift. Pointer
// events and focus go with it, as an invisible button could otherwise still be clicked or reached.
void GameInputRow::update_active_state() {
    const bool active = is_active();
    set_style_enabled("cont_opt_active", active);
    action_button->set_opacity(active ? 1 : 0);
    action_button->set_pointer_events(active ? PointerEvents::Auto : PointerEvents::None);
    action_button->set_focusable(active);
}

void GameInputRow::update_bindings(const std::array<reluxinput::InputField, reluxinput::kBindingSlots>& bindings) {
    for (size_t slot = 0; slot < bindings.size(); ++slot) {
        // Done for every slot, changed or not, so a recording that ends with the same input as
        // before also loses its mark.
        binding_buttons[slot]->set_is_binding(false);
        // Only a slot whose field differs from the one last shown has its text set again.
        if (bindings[slot] != shown_bindings[slot]) {
            binding_buttons[slot]->set_binding(bindings[slot].to_string());
            shown_bindings[slot] = bindings[slot];
        }
    }
}

void GameInputRow::focus_on_first_binding() { binding_buttons[0]->focus(); }

void GameInputRow::descendant_focus_changed(bool gained) {
    // Moving between the row's own buttons blurs one before focusing the
    // next; the focus has not left the row then.
    if (!gained && focus_inside_row(this))
        return;
    // Drops a repeated report, so on_hover and the scrolling run once for each real change.
    if (gained == focused)
        return;
    process_event(Event::focus_event(gained));
}

void GameInputRow::process_event(const Event& event) {
    if (event.type == EventType::Focus) {
        // The row hears of a focus change twice: as an element of the focus
        // chain and through its buttons' observers. The first one counts.
        const bool gained = std::get<EventFocus>(event.variant).active;
        if (gained == focused)
            return;
        // Stored before anything else runs, so a second report of the same change, even one that
        // comes in during the calls below, returns at the test above.
        focused = gained;
        update_active_state();
        // Gaining the focus counts as a hover for the page, so keyboard and controller users
        // trigger the same callback as the mouse.
        if (focused && on_hover)
            on_hover();
        // Scrolls the enlarged buffer element rather than the row, so the row does not end up
        // flush against the edge of the list.
        scroll_buffer->scroll_into_view(false);
    } else if (event.type == EventType::Hover) {
        hovered = std::get<EventHover>(event.variant).active;
        update_active_state();
        // Called only when the pointer enters. When it leaves, just the row's active look is
        // worked out again.
        if (hovered && on_hover)
            on_hover();
    }
}

}  // namespace reluxui
