#pragma once
// A horizontal value control: a value label, then a bar with a thin track and
// a round thumb. The value is a double between a minimum and a maximum,
// snapped to a step and kept within the bounds; pressing or dragging on the
// bar and the left and right keys change it and run the callbacks, code
// changes it silently.

#include "reluxui/src/core/Clickable.h"

#include <functional>
#include <string>
#include <vector>

namespace reluxui {

class Label;

// The label format: a decimal with `precision` decimals, a whole percentage,
// or a whole number (every other value).
enum class SliderType : uint32_t { Double = 0, Percent = 1, Integer = 2 };

class Slider : public Element {
public:
    Slider(ResourceId id, Element* parent, SliderType type);

    // Silent: no callbacks. Snaps and clamps first.
    void set_value(double value);
    double get_value() const { return value; }
    // The bounds, step and precision only store the number; set them before
    // the value (the thumb and label follow the next value change).
    void set_min_value(double v) { min_value = v; }
    double get_min_value() const { return min_value; }
    void set_max_value(double v) { max_value = v; }
    double get_max_value() const { return max_value; }
    void set_step_value(double v) { step_value = v; }
    double get_step_value() const { return step_value; }
    void set_precision(int v) { precision = v; }
    int get_precision() const { return precision; }

    void add_value_changed_callback(std::function<void(double)> callback);
    void set_focus_callback(std::function<void(bool)> callback);

    // Snaps and clamps v; stores and redraws when it differs (or with force),
    // and with notify runs the callbacks.
    void set_value_internal(double v, bool force, bool notify);
    void do_step(bool up);
    void update_circle_position();
    void update_label_text();
    void apply_thumb_style();
    void bar_pressed(float x, float y);
    void bar_dragged(float x, float y, DragPhase phase);
    void circle_dragged(float x, float y, DragPhase phase);
    // The value at pointer position x along the bar (clamped to the bar).
    void update_value_from_mouse(float x);
    // The value snapped to the step and kept within [min, max].
    double snap(double v) const;
    // The label text of a value for this slider's type and precision.
    std::string format_value(double v) const;

    void process_event(const Event& event) override;
    ElementValue get_element_value() override { return value; }
    void set_input_value(const ElementValue& value) override;
    std::string_view get_type_name() override { return "Slider"; }

    Label* get_label() const { return label; }
    Clickable* get_bar() const { return bar; }
    Clickable* get_track() const { return track; }
    Clickable* get_thumb() const { return thumb; }

private:
    SliderType type;
    Label* label = nullptr;
    Clickable* bar = nullptr;
    Clickable* track = nullptr;
    Clickable* thumb = nullptr;
    double value = 50;
    double min_value = 0;
    double max_value = 100;
    double step_value = 0;
    int precision = 0;
    std::vector<std::function<void(double)>> value_changed_callbacks;
    std::function<void(bool)> focus_callback;
    bool themed = false;
};

}  // namespace reluxui
