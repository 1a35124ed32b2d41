#pragma once
// The rows of the controls page: a section of rows with an optional heading,
// one row per game input (its name, two binding buttons, and a clear or reset
// button that can be reached only while the row is hovered or focused), the
// binding button that shows a prompt-font glyph, a question mark or a pulsing
// recording mark, and the invisible scroll target that keeps a focused row
// clear of the list's edge. The page builds and destroys them; every element
// is made in the UI context open on the calling thread.

#include "reluxinput/ReluxInput.h"
#include "reluxui/src/core/Element.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace reluxui {

class IconButton;
class Svg;

// One input row: what it is called, what the description column says of
// it, the input and whether its bindings may be cleared (else reset).
struct GameInputContext {
    std::string name;
    std::string description;
    reluxinput::GameInput input = reluxinput::GameInput::COUNT;
    bool clearable = true;
};

// A named list of rows; an empty name gives no heading.
struct GameInputSection {
    std::string name;
    std::vector<GameInputContext> contexts;
};

// One section of rows, with the heading when named.
class GameInputRowsWrapper : public Element {
public:
    GameInputRowsWrapper(ResourceId id, Element* parent, const std::string& name, bool is_menu_section);
    std::string_view get_type_name() override { return "GameInputRowsWrapper"; }

    // The menu inputs' section, which the page hides for keyboards.
    bool is_menu_section;
};

// An invisible box `buffer` dp larger than its parent on every side: scrolling
// it into view keeps that margin around the parent.
class ScrollBuffer : public Element {
public:
    ScrollBuffer(ResourceId id, Element* parent, float buffer);
    std::string_view get_type_name() override { return "ScrollBuffer"; }
};

// One binding slot. A click on an enabled button runs its pressed callbacks
// in order and then flips the recording look; the look pulses on the logical
// clock through update events while recording or focused.
class BindingButton : public Element {
public:
    BindingButton(ResourceId id, Element* parent, const std::string& text);
    std::string_view get_type_name() override { return "BindingButton"; }

    // "UNKNOWN" shows the question icon, anything else the text (an empty
    // binding an empty slot). Independent of the recording look.
    void set_binding(const std::string& text);
    // The recording look on (text and icon hidden, the mark shown and
    // animated) or off.
    void set_is_binding(bool binding);
    void add_pressed_callback(std::function<void()> callback);
    // Hears the button's own focus changes (its row uses it: the document
    // layer tells only the focused element itself).
    void set_focus_observer(std::function<void(bool)> observer) { focus_observer = std::move(observer); }
    void process_event(const Event& event) override;

    bool get_is_binding() const { return is_binding; }
    const std::string& get_binding_text() const { return binding_text; }
    Element* get_text_element() const { return text_element; }
    Svg* get_question_icon() const { return question_icon; }
    Element* get_recording_indicator() const { return recording_indicator; }
    Element* get_recording_dot() const { return recording_dot; }
    const Style& get_focus_style() const { return focus_style; }

    // The recording dot's scale at a logical time (whole milliseconds since
    // start): 0.85 +- 0.075 over a 1.5 s period, 1 with reduced motion.
    static float recording_dot_scale(int64_t milliseconds, bool reduced_motion);

private:
    void apply_sizing_styling();
    void apply_binding_style();
    void apply_recording_style();

    bool is_binding = false;
    std::string binding_text;
    Element* text_element = nullptr;
    Svg* question_icon = nullptr;
    Element* recording_indicator = nullptr;
    Element* recording_dot = nullptr;
    Element* recording_ring = nullptr;
    Svg* recording_ring_image = nullptr;
    Style hover_style{kNoResource};
    Style focus_style{kNoResource};
    Style disabled_style{kNoResource};
    std::vector<std::function<void()>> pressed_callbacks;
    std::function<void(bool)> focus_observer;
};

// One game input: name, two binding buttons and the action button. Active
// while hovered or focused; only then is the action button visible, clickable
// and reachable by navigation.
class GameInputRow : public Element {
public:
    GameInputRow(ResourceId id, Element* parent, const GameInputContext& context, std::function<void()> on_hover,
                 std::function<void(reluxinput::GameInput, int)> on_bind,
                 std::function<void(reluxinput::GameInput, bool)> on_clear_or_reset);
    std::string_view get_type_name() override { return "GameInputRow"; }

    void update_active_state();
    // Ends the recording look of both buttons and replaces the text of each
    // slot whose binding differs from the one shown.
    void update_bindings(const std::array<reluxinput::InputField, reluxinput::kBindingSlots>& bindings);
    void focus_on_first_binding();
    void process_event(const Event& event) override;
    // A focusable element inside the row gained or lost the focus: the row
    // hears a focus event when the focus enters or leaves it as a whole.
    void descendant_focus_changed(bool gained);

    bool is_active() const { return hovered || focused; }
    reluxinput::GameInput get_input() const { return input; }
    BindingButton* get_binding_button(int slot) const { return binding_buttons[size_t(slot)]; }
    IconButton* get_action_button() const { return action_button; }
    ScrollBuffer* get_scroll_buffer() const { return scroll_buffer; }

private:
    reluxinput::GameInput input;
    std::array<reluxinput::InputField, reluxinput::kBindingSlots> shown_bindings{};
    ScrollBuffer* scroll_buffer = nullptr;
    std::array<BindingButton*, reluxinput::kBindingSlots> binding_buttons{};
    IconButton* action_button = nullptr;
    bool hovered = false;
    bool focused = false;
    Style active_style{kNoResource};
    std::function<void()> on_hover;
};

}  // namespace reluxui
