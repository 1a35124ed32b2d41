#pragma once
// An on/off switch: a capsule track with an inner ring and a round knob that
// slides from the left end (off) to the right end (on) at 740 dp per second
// on the logical clock, driven by the UI's update events. A click flips it and
// runs the callbacks; code sets it at once and silently. The icon toggle adds
// an icon at each end, the one on the knob's side bright.

#include "reluxui/src/core/Element.h"
#include "reluxui/src/core/Theme.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace reluxui {

class FocusBorder;
class PseudoBorder;
class Svg;

// Small and Large (any value other than 0 is Large).
enum class ToggleSize : uint32_t { Small = 0, Large = 1 };
using ToggleColorPreset = uint32_t;
constexpr ToggleColorPreset kToggleColorPresetDefault = 0;
constexpr ToggleColorPreset kToggleColorPresetElevated = 1;

// Five theme colours: border, background, hover background, knob, disabled knob.
struct TogglePalette {
    theme::color border, background, hover_background, knob, disabled_knob;
};

struct ToggleStyleGroup {
    Style base_style{kNoResource};
    Style hover_style{kNoResource};
    Style focus_style{kNoResource};
    Style disabled_style{kNoResource};
};

class Toggle : public Element {
public:
    Toggle(ResourceId id, Element* parent, ToggleSize size = ToggleSize::Large);

    // Silent and without animation.
    void set_checked(bool checked) { set_checked_internal(checked, false, false, false); }
    bool is_checked() const { return checked; }
    void add_checked_callback(std::function<void(bool)> callback);
    // Writes one state's palette into the styles.
    void set_toggle_colors(bool checked);
    // Switches a style state on the track, the ring and the knob together.
    void set_all_style_enabled(std::string_view state, bool on);
    // The knob's left offset for the current state.
    float floater_left_target() const;

    virtual TogglePalette get_toggle_color_theme_unchecked();
    virtual TogglePalette get_toggle_color_theme_checked();
    virtual void set_checked_internal(bool checked, bool animate, bool force, bool notify);
    // Takes effect at once in every state, the shown one included.
    virtual void set_color_preset(ToggleColorPreset preset);

    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Toggle"; }

    Element* get_floater() const { return floater; }
    PseudoBorder* get_inner() const { return inner; }
    float get_floater_position() const { return floater_position; }

protected:
    enum Part { TrackOff, KnobOff, RingOff, TrackOn, KnobOn, RingOn };
    // The knob's size and its inset from the ends, and the track's size.
    float knob_size() const;
    float knob_inset() const;
    float track_width() const;
    float track_height() const;
    // One step of the slide; true while the knob has not arrived.
    bool animate_step();
    void set_knob_left();

    Element* floater = nullptr;
    PseudoBorder* inner = nullptr;
    FocusBorder* focus_border = nullptr;
    float floater_position = 0;
    std::chrono::nanoseconds last_update_time{0};
    std::vector<std::function<void(bool)>> checked_callbacks;
    std::array<ToggleStyleGroup, 6> style_groups;
    bool checked = false;
    ToggleSize size;
    ToggleColorPreset color_preset = kToggleColorPresetDefault;
};

class IconToggle : public Toggle {
public:
    IconToggle(ResourceId id, Element* parent, std::string_view left_svg, std::string_view right_svg,
               ToggleSize size = ToggleSize::Large);
    TogglePalette get_toggle_color_theme_unchecked() override;
    void set_checked_internal(bool checked, bool animate, bool force, bool notify) override;
    void set_color_preset(ToggleColorPreset preset) override;
    std::string_view get_type_name() override { return "IconToggle"; }
    Svg* get_icon_left() const { return icon_left; }
    Svg* get_icon_right() const { return icon_right; }

private:
    void show_icons();
    Svg* icon_left = nullptr;
    Svg* icon_right = nullptr;
};

}  // namespace reluxui
