// The toggle switch, its sliding knob and the icon toggle.

#include "reluxui/src/elements/Toggle.h"

#include "corevisor/src/timers/Timers.h"
#include "reluxui/src/elements/Label.h"
#include "reluxui/src/elements/PseudoBorder.h"
#include "reluxui/src/elements/WidgetStates.h"

#include <cmath>

namespace reluxui {

using theme::color;

namespace {

// Runs an on/off switch made of a track, a ring and a sliding knob, plus a variant with two icons.
// Clicks and code both end in set_checked_internal, which stores the state, starts or skips the
// slide, runs callbacks if asked and switches the "checked" styles. A slide is carried by update
// events: each one calls animate_step, which moves the knob by the time elapsed and asks for
// another update until it arrives. Colours come from virtual palette getters and are written into
// the parts' styles, so the parts must reapply their styles after a palette change.
constexpr float kKnobSpeed = 740;  // dp per second

constexpr TogglePalette kToggleOff{color::BW50, color::Transparent, color::WhiteA5, color::TextDim, color::TextDim};
constexpr TogglePalette kElevated{color::BorderSolid, color::Elevated, color::ElevatedSoft, color::White, color::White};
constexpr TogglePalette kToggleOnDefault{color::Primary, color::Transparent, color::PrimaryA30, color::Primary,
                                         color::PrimaryD};
constexpr TogglePalette kIconToggleOffDefault{color::Secondary, color::Transparent, color::SecondaryA30,
                                              color::Secondary, color::SecondaryD};

// Attaches one part's off and on groups: the off group's state styles alone,
// the on group's base for "checked" and its state styles paired with it.
void attach_groups(Element& part, ToggleStyleGroup& off, ToggleStyleGroup& on) {
    part.add_style(&off.hover_style, "hover");
    part.add_style(&off.focus_style, "focus");
    part.add_style(&off.disabled_style, "disabled");
    part.add_style(&on.base_style, "checked");
    // These need both states on at once, so a part has to receive "checked" as well as "hover",
    // "focus" or "disabled" to show its on variants.
    part.add_style(&on.hover_style, {"checked", "hover"});
    part.add_style(&on.focus_style, {"checked", "focus"});
    part.add_style(&on.disabled_style, {"checked", "disabled"});
}

}  // namespace

Toggle::Toggle(ResourceId id, Element* parent, ToggleSize toggle_size)
    : Element(id, parent, widget::kPressableMask, "button", false), size(toggle_size) {
    enable_focus();
    set_position(Position::Relative);
    set_width(track_width());
    set_height(track_height());
    // Half the height makes the ends full semicircles: 36 for the large track, 18 for the small
    // one.
    set_border_radius(track_height() * 0.5f);
    set_opacity(0.9f);
    set_cursor(Cursor::Pointer);
    set_background_color(color::Transparent);
    attach_groups(*this, style_groups[TrackOff], style_groups[TrackOn]);

    ContextId context = get_current_context();
    const float bw = theme::border::width;
    focus_border = context.create_element<FocusBorder>(this, false);
    // The radius is half of a height grown by 8 border widths, 4 on each side, which gives 36 plus
    // 4 border widths on a large track. The ring below goes the other way, one border width inside
    // the track's radius.
    focus_border->set_border_radius((track_height() + 8 * bw) * 0.5f);
    inner = context.create_element<PseudoBorder>(this, true, 0.f, 0.f);
    inner->set_border_radius((track_height() - 2 * bw) * 0.5f);
    attach_groups(*inner, style_groups[RingOff], style_groups[RingOn]);

    floater = context.create_element<Element>(this, 0u, std::string("div"), false);
    floater->set_position(Position::Absolute);
    floater->set_top(50, Unit::Percent);
    // The top edge sits at half the track's height and is then moved up by half the knob's own
    // height, which centres it.
    floater->set_translate_2D(0, -50, Unit::Percent);
    floater->set_width(knob_size());
    floater->set_height(knob_size());
    floater->set_border_radius(knob_size() * 0.5f);
    attach_groups(*floater, style_groups[KnobOff], style_groups[KnobOn]);

    // Virtual calls in a constructor resolve to this class, so a derived palette is not used here;
    // IconToggle writes its off colours again in its own constructor.
    set_toggle_colors(false);
    set_toggle_colors(true);
    // Force is needed because checked already starts as false. Without it the call would return
    // early and leave the knob at 0 instead of at its inset.
    set_checked_internal(false, false, true, false);
}

float Toggle::knob_size() const { return size == ToggleSize::Small ? 24 : 56; }
// Equals the gap above and below the knob, so it sits evenly in the rounded end: (36 - 24) / 2 = 6
// and (72 - 56) / 2 = 8.
float Toggle::knob_inset() const { return size == ToggleSize::Small ? 6 : 8; }
float Toggle::track_width() const { return size == ToggleSize::Small ? 64 : 144; }
float Toggle::track_height() const { return size == ToggleSize::Small ? 36 : 72; }

// Large: 8 when off and 144 - 56 - 8 = 80 when on. Small: 6 when off and 64 - 24 - 6 = 34 when on.
float Toggle::floater_left_target() const {
    return checked ? track_width() - knob_size() - knob_inset() : knob_inset();
}

void Toggle::add_checked_callback(std::function<void(bool)> callback) {
    checked_callbacks.push_back(std::move(callback));
}

// The same for every preset; only the checked palette of the plain toggle depends on it.
TogglePalette Toggle::get_toggle_color_theme_unchecked() { return kToggleOff; }

TogglePalette Toggle::get_toggle_color_theme_checked() {
    return color_preset == kToggleColorPresetElevated ? kElevated : kToggleOnDefault;
}

// Only writes values. On parts already showing, the caller has to run apply_styles afterwards, as
// set_color_preset does.
void Toggle::set_toggle_colors(bool on) {
    const TogglePalette p = on ? get_toggle_color_theme_checked() : get_toggle_color_theme_unchecked();
    ToggleStyleGroup& track = style_groups[on ? TrackOn : TrackOff];
    ToggleStyleGroup& knob = style_groups[on ? KnobOn : KnobOff];
    ToggleStyleGroup& ring = style_groups[on ? RingOn : RingOff];
    // The off look is the parts' own; the on look is the "checked" styles.
    Style& track_rest = on ? track.base_style : static_cast<Style&>(*this);
    Style& knob_rest = on ? knob.base_style : static_cast<Style&>(*floater);
    Style& ring_rest = on ? ring.base_style : static_cast<Style&>(*inner);
    track_rest.set_border_color(p.border);
    track_rest.set_background_color(p.background);
    knob_rest.set_background_color(p.knob);
    ring_rest.set_border_color(p.border);
    // Hover and focus share one look. The knob gets no colour of its own for either, so its
    // resting colour is the one set above.
    for (Style* s : {&track.hover_style, &track.focus_style}) {
        s->set_border_color(p.border);
        s->set_background_color(p.hover_background);
    }
    for (Style* s : {&ring.hover_style, &ring.focus_style})
        s->set_border_color(p.border);
    track.disabled_style.set_border_color(p.border, 128);
    track.disabled_style.set_background_color(p.background, 128);
    ring.disabled_style.set_border_color(p.border, 128);
    knob.disabled_style.set_background_color(p.disabled_knob, 128);
}

// Each part has its own list of attached styles, so a state switched on the track alone would
// leave the ring and knob behind.
void Toggle::set_all_style_enabled(std::string_view state, bool on) {
    set_style_enabled(state, on);
    inner->set_style_enabled(state, on);
    floater->set_style_enabled(state, on);
}

void Toggle::set_knob_left() { floater->set_left(floater_position); }

void Toggle::set_checked_internal(bool c, bool animate, bool force, bool notify) {
    // Force redoes the position and styles even when the state stays the same.
    if (c == checked && !force)
        return;
    checked = c;
    if (animate) {
        // Restarts the clock so that the first step measures from this moment and not from the
        // last slide. The position is kept, so a click in the middle of a slide turns the knob
        // round from where it is.
        last_update_time = corevisor::time_since_start();
        queue_update();
    } else {
        // Jumping to the target also ends a slide in progress: the update still pending finds no
        // distance left.
        floater_position = floater_left_target();
    }
    set_knob_left();
    // By now is_checked already gives the new state, but the "checked" styles are switched only
    // after the callbacks return.
    if (notify)
        for (auto& callback : checked_callbacks)
            callback(c);
    set_all_style_enabled("checked", c);
}

void Toggle::set_color_preset(ToggleColorPreset preset) {
    color_preset = preset;
    set_toggle_colors(false);
    set_toggle_colors(true);
    apply_styles();
    inner->apply_styles();
    floater->apply_styles();
}

bool Toggle::animate_step() {
    const std::chrono::nanoseconds now = corevisor::time_since_start();
    // Nanoseconds to seconds, to match the speed in dp per second; a clock that went backwards
    // counts as no time, so the knob never moves away from its target.
    double dt = double((now - last_update_time).count()) / 1e9;
    if (dt < 0)
        dt = 0;
    last_update_time = now;
    const float target = floater_left_target();
    const float max_move = float(kKnobSpeed * dt);
    const float distance = target - floater_position;
    // Moves by at most the allowed distance and never past the target. After 16 ms the limit is
    // 740 * 0.016 = 11.84, so a large knob goes from 8 to 19.84 on its way to 80; once the rest is
    // within the limit it is covered in one step.
    floater_position += std::fabs(distance) <= max_move ? distance : std::copysign(max_move, distance);
    // Snaps away float rounding, so the slide is sure to finish and stop asking for updates.
    if (std::fabs(target - floater_position) < 0.0001f) {
        floater_position = target;
        set_knob_left();
        return false;
    }
    set_knob_left();
    return true;
}

void Toggle::process_event(const Event& event) {
    switch (event.type) {
        case EventType::Click:
            if (is_enabled())
                set_checked_internal(!checked, true, false, true);
            break;
        case EventType::Focus:
            set_all_style_enabled("focus", std::get<EventFocus>(event.variant).active);
            // With the knob at rest this leads to one update that finds no distance and queues
            // nothing more.
            queue_update();
            break;
        case EventType::Hover:
            // Hover is ignored while disabled, but the end of a hover still clears the style.
            set_all_style_enabled("hover", std::get<EventHover>(event.variant).active && is_enabled());
            break;
        case EventType::Enable: {
            bool active = std::get<EventEnable>(event.variant).active;
            set_all_style_enabled("disabled", !active);
            set_cursor(active ? Cursor::Pointer : Cursor::None);
            set_focusable(active);
            break;
        }
        case EventType::Update:
            if (animate_step())
                queue_update();
            break;
        default:
            break;
    }
}

// ---- IconToggle ----

IconToggle::IconToggle(ResourceId id, Element* parent, std::string_view left_svg, std::string_view right_svg,
                       ToggleSize toggle_size)
    : Toggle(id, parent, toggle_size) {
    // The base constructor wrote the plain toggle's off palette. The on palette is not overridden
    // here, so it needs no second pass.
    set_toggle_colors(false);
    // Icon size and offset place each icon in the middle of the knob's resting place. Large: 56 -
    // 16 = 40 wide at 16, which is the inset of 8 plus the margin of (56 - 40) / 2 = 8. Small: 12
    // wide at 12.
    const float k = knob_size() - 2 * knob_inset();
    const float e = 2 * knob_inset();
    ContextId context = get_current_context();
    icon_left = context.create_element<Svg>(this, left_svg);
    icon_right = context.create_element<Svg>(this, right_svg);
    for (Svg* icon : {icon_left, icon_right}) {
        icon->set_position(Position::Absolute);
        icon->set_width(k);
        icon->set_height(k);
        icon->set_top(50, Unit::Percent);
        icon->set_translate_2D(0, -50, Unit::Percent);
        icon->set_image_color(color::White);
        // Lets the pointer through to the toggle, so a press on an icon counts as a press on the
        // switch.
        icon->set_pointer_events(PointerEvents::None);
    }
    icon_left->set_left(e);
    icon_right->set_right(e);
    show_icons();
}

TogglePalette IconToggle::get_toggle_color_theme_unchecked() {
    return color_preset == kToggleColorPresetElevated ? kElevated : kIconToggleOffDefault;
}

void IconToggle::show_icons() {
    icon_left->set_opacity(checked ? 0.5f : 1.f);
    icon_right->set_opacity(checked ? 1.f : 0.5f);
}

// The base method may return early, so the state from before is compared to see whether the icons
// need a change. They are updated after any callbacks have run. The null check covers calls made
// before the icons are created.
void IconToggle::set_checked_internal(bool c, bool animate, bool force, bool notify) {
    const bool was = checked;
    Toggle::set_checked_internal(c, animate, force, notify);
    if ((force || checked != was) && icon_left)
        show_icons();
}

void IconToggle::set_color_preset(ToggleColorPreset preset) {
    Toggle::set_color_preset(preset);
    // The elevated palette has a white knob, on which white icons would not show.
    const color tint = preset == kToggleColorPresetElevated ? color::BorderSolid : color::White;
    icon_left->set_image_color(tint);
    icon_right->set_image_color(tint);
}

}  // namespace reluxui
