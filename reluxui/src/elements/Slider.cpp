// The slider: snapping, the label formats, pointer and key input.

#include "reluxui/src/elements/Slider.h"

#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiFiles.h"
#include "reluxui/src/elements/Label.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace reluxui {

using theme::color;

namespace {

// Truncation toward zero that saturates outside the int range (NaN gives 0).
// The most decimals a label formats: the label holds 31 characters, and a
// mod's option may ask for up to INT_MAX decimals, which the C library would
// spend minutes and gigabytes producing before the text is cut anyway.
constexpr int kMaxLabelDecimals = 40;

// Turns pointer positions, left and right keys and values set from code into one stored number,
// and shows it as a thumb position and a label. These inputs meet in set_value_internal(), which
// snaps, compares with the stored value and redraws; pointer and key input also have it run the
// callbacks. Positions are measured along the bar even when the press lands on the track or the
// drag starts on the thumb. The thumb's look takes a separate path through process_event(), from
// the theme if there is one, otherwise from built-in colours that pulse while focused.
int truncate_to_int(double v) {
    // NaN is the one value unequal to itself. It has to leave first, since it would fail both
    // range checks below and reach a conversion that is undefined for it.
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    // The lowest int is written as a subtraction because 2147483648 does not fit an int before the
    // minus sign is applied.
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return int(v);
}

}  // namespace

Slider::Slider(ResourceId id, Element* parent, SliderType slider_type)
    : Element(id, parent,
              event_mask(EventType::Focus) | event_mask(EventType::Enable) | event_mask(EventType::Update) |
                  event_mask(EventType::Navigate),
              "div", false),
      type(slider_type) {
    set_cursor(Cursor::Pointer);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_text_align(TextAlign::Left);
    set_min_width(120);
    enable_focus();
    // Left and right reach the slider as Navigate events instead of moving focus.
    set_nav_none(NavDirection::Left);
    set_nav_none(NavDirection::Right);

    ContextId context = get_current_context();
    label = context.create_element<Label>(this, std::string("0"), LabelStyle::Normal);
    label->set_margin_right(20);
    // Equal minimum and maximum widths fix the label at 60, so the bar keeps its length while the
    // text changes, and a drag keeps its scale.
    label->set_min_width(60);
    label->set_max_width(60);

    bar = context.create_element<Clickable>(this, true);
    bar->set_flex_grow(1);
    bar->set_flex_shrink(0);
    bar->add_pressed_callback([this](float x, float y) { bar_pressed(x, y); });
    bar->add_dragged_callback([this](float x, float y, DragPhase phase) { bar_dragged(x, y, phase); });

    // The track is as wide as the bar and holds the thumb, so a percentage along the track matches
    // the same fraction of the bar.
    track = context.create_element<Clickable>(bar, true);
    track->set_width(100, Unit::Percent);
    track->set_height(2);
    track->set_margin_top(8);
    track->set_background_color(color::WhiteA30);
    track->add_pressed_callback([this](float x, float y) { bar_pressed(x, y); });
    track->add_dragged_callback([this](float x, float y, DragPhase phase) { bar_dragged(x, y, phase); });

    thumb = context.create_element<Clickable>(track, true);
    thumb->set_position(Position::Relative);
    thumb->set_width(16);
    thumb->set_height(16);
    // The thumb is 16 high on a track 2 high, and (2 - 16) / 2 = -7 centres it. The side margins
    // of half its width put its centre, not its left edge, on the `left` percentage.
    thumb->set_margin_top(-7);
    thumb->set_margin_right(-8);
    thumb->set_margin_left(-8);
    thumb->set_background_color(color::TextDim);
    thumb->set_border_radius(theme::border::radius_sm);
    thumb->set_cursor(Cursor::Pointer);
    // This handler takes focus and leaves the value alone; the value follows once the thumb is
    // dragged.
    thumb->add_pressed_callback([this](float, float) { focus(); });
    thumb->add_dragged_callback([this](float x, float y, DragPhase phase) { circle_dragged(x, y, phase); });

    if (const auto& slider_theme = theme::get_frontend_theme().slider) {
        themed = true;
        track->Style::apply_style(slider_theme->track);
        track->apply_styles();
        apply_thumb_style();
    }

    // The defaults are 50 between 0 and 100 with no step, so the thumb starts halfway and the
    // label's first text "0" is replaced.
    value = snap(value);
    update_circle_position();
    update_label_text();
}

// Steps are counted from zero, not from min_value, and a step of 0 turns snapping off. With bounds
// 0 to 10 and step 3, 4.4 becomes 3, while 11 rounds to 12 and is clamped to 10, so a bound can be
// held even when it is no multiple of the step.
double Slider::snap(double v) const {
    // std::round halves away from zero as lround does, without lround's
    // undefined result for quotients outside the long range.
    if (step_value != 0)
        v = std::round(v / step_value) * step_value;
    // Snapping never carries the value past a bound.
    if (min_value <= max_value)
        v = std::clamp(v, min_value, max_value);
    return v;
}

// Percentages and whole numbers drop the fraction, so 99.9 shows as 99%. A negative precision
// counts as none given, which makes the C library print six decimals. Text too long for the buffer
// is cut to fit.
std::string Slider::format_value(double v) const {
    char text[32];
    switch (type) {
        case SliderType::Double:
            std::snprintf(text, sizeof text, "%.*f", std::min(precision, kMaxLabelDecimals), v);
            break;
        case SliderType::Percent:
            std::snprintf(text, sizeof text, "%d%%", truncate_to_int(v));
            break;
        default:
            std::snprintf(text, sizeof text, "%d", truncate_to_int(v));
            break;
    }
    return text;
}

void Slider::update_label_text() { label->set_text(format_value(value)); }

// A value of 25 between 20 and 40 gives 5 / 20 = 0.25, so the thumb sits at 25%. Equal bounds put
// it at the start. The later clamp matters because the bounds can change after the value was
// stored.
void Slider::update_circle_position() {
    double range = max_value - min_value;
    double fraction = range != 0 ? (value - min_value) / range : 0;
    // Infinite bounds can make the division NaN, which std::clamp would let through to the layout.
    if (!(fraction == fraction))
        fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    thumb->set_left(float(fraction * 100), Unit::Percent);
}

// The new value is stored and drawn before the callbacks run, so get_value() inside one already
// returns it. A callback must not add another to this slider, because the loop walks the live
// list.
void Slider::set_value_internal(double v, bool force, bool notify) {
    v = snap(v);
    if (v != value || force) {
        value = v;
        update_circle_position();
        update_label_text();
        if (notify)
            for (auto& callback : value_changed_callbacks)
                callback(v);
    }
}

void Slider::set_value(double v) { set_value_internal(v, false, false); }

void Slider::set_input_value(const ElementValue& input) {
    if (auto* u = std::get_if<uint32_t>(&input))
        set_value(double(*u));
    else if (auto* f = std::get_if<float>(&input))
        set_value(double(*f));
    else if (auto* d = std::get_if<double>(&input))
        set_value(*d);
}

void Slider::add_value_changed_callback(std::function<void(double)> callback) {
    value_changed_callbacks.push_back(std::move(callback));
}

void Slider::set_focus_callback(std::function<void(bool)> callback) { focus_callback = std::move(callback); }

// With a step of 0 the candidate equals the value and the key does nothing. With bounds 0 to 10
// and step 3, a step up from 9 gives 12, is clamped to 10 and snaps back to 9, so no callback
// runs.
void Slider::do_step(bool up) {
    double candidate = value + (up ? step_value : -step_value);
    // std::clamp requires a low bound that is not above the high one, so reversed bounds skip it.
    if (min_value <= max_value)
        candidate = std::clamp(candidate, min_value, max_value);
    if (candidate != value)
        set_value_internal(candidate, false, true);
}

// For a bar 200 wide starting at 100, a pointer at 150 gives 50 / 200 = 0.25, which is 25 between
// 0 and 100 before snapping. A bar without width yields the minimum instead of a division by zero.
void Slider::update_value_from_mouse(float x) {
    float width = bar->get_client_width();
    double fraction = width > 0 ? (double(x) - double(bar->get_absolute_left())) / double(width) : 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    set_value_internal(min_value + fraction * (max_value - min_value), false, true);
}

void Slider::bar_pressed(float x, float) {
    update_value_from_mouse(x);
    focus();
}

void Slider::bar_dragged(float x, float, DragPhase) {
    update_value_from_mouse(x);
    focus();
}

void Slider::circle_dragged(float x, float, DragPhase) {
    update_value_from_mouse(x);
    focus();
}

// Disabled takes precedence over focus, so a thumb that still has its "focus" state looks
// disabled.
void Slider::apply_thumb_style() {
    const auto& slider_theme = theme::get_frontend_theme().slider;
    if (!slider_theme)
        return;
    if (!is_enabled())
        thumb->Style::apply_style(slider_theme->thumb_disabled);
    else if (thumb->is_style_enabled("focus"))
        thumb->Style::apply_style(slider_theme->thumb_focus);
    else
        thumb->Style::apply_style(slider_theme->thumb);
    thumb->apply_styles();
}

void Slider::process_event(const Event& event) {
    switch (event.type) {
        case EventType::Focus: {
            bool active = std::get<EventFocus>(event.variant).active;
            // The thumb's "focus" state doubles as the slider's focus flag: apply_thumb_style()
            // and the Update case read it back, so it is set before either can run.
            thumb->set_style_enabled("focus", active);
            if (themed)
                apply_thumb_style();
            // This first update starts the pulse, which then keeps itself going from the Update
            // case.
            if (active)
                queue_update();
            if (focus_callback)
                focus_callback(active);
            break;
        }
        case EventType::Enable: {
            bool active = std::get<EventEnable>(event.variant).active;
            set_cursor(active ? Cursor::Pointer : Cursor::None);
            set_focusable(active);
            thumb->set_background_color(active ? color::TextDim : color::BW25);
            if (themed)
                apply_thumb_style();
            break;
        }
        case EventType::Navigate: {
            NavDirection direction = std::get<EventNavigate>(event.variant).direction;
            if (direction == NavDirection::Right)
                do_step(true);
            else if (direction == NavDirection::Left)
                do_step(false);
            break;
        }
        case EventType::Update:
            if (themed) {
                apply_thumb_style();
            } else if (!is_enabled()) {
                thumb->set_background_color(color::BW25);
            } else if (thumb->is_style_enabled("focus")) {
                thumb->set_background_color(get_pulse_color(750));
                // The pulse needs a fresh colour on each update, so it asks for another while
                // focus lasts. Once focus is gone, the next update takes the last branch, restores
                // the plain colour and ends the chain.
                queue_update();
            } else {
                thumb->set_background_color(color::TextDim);
            }
            break;
        default:
            break;
    }
}

}  // namespace reluxui
