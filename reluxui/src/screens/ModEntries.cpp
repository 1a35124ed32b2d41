// The mods menu's rows: the view, the draggable button and the spacer.

#include "reluxui/src/screens/ModEntries.h"

#include "corevisor/src/timers/Timers.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiFiles.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace reluxui {

using theme::color;

// Draws the rows of the mod list and animates the gaps between them. A button owns the input: it
// reports focus and drag with its fixed index and forwards looks to its view, which switches
// between registered styles. The view and the spacer both animate by a chain of updates, where
// each handled update queues the next one until focus is lost or the target height is reached;
// something outside the chain has to queue the first. The two plain functions hold the arithmetic,
// one for finding the row nearest to a position and one for a single step of a spacer.
uint32_t nearest_entry_top(std::span<const float> tops, float top) {
    if (tops.empty())
        return 0;
    float best = std::fabs(top - tops[0]);
    // Written as a negated comparison so that NaN is caught together with infinity, because every
    // comparison with NaN is false.
    if (!(best < std::numeric_limits<float>::max()))
        return 0;
    uint32_t index = 0;
    while (index + 1 < tops.size()) {
        const float next = std::fabs(top - tops[index + 1]);
        // The walk ends at the first top that is not nearer, so the tops must be in ascending
        // order for the result to be the nearest of them. With tops 0, 128 and 256 and a top of
        // 150 the distances are 150, 22 and 106, and index 1 is returned.
        if (!(next < best))
            break;
        best = next;
        ++index;
    }
    return index;
}

float step_spacer_height(float height, float target, double seconds) {
    // With kModSpacerSpeed at 1000, a step of 0.05 seconds may move 50 dp: from 0 toward 128 the
    // result is 50, and from 100 toward 128 it is exactly 128. A time of 0 or less gives a limit
    // of 0 and leaves the height as it is.
    const double limit = double(kModSpacerSpeed) * std::max(seconds, 0.0);
    const double difference = double(target) - double(height);
    if (std::fabs(difference) <= limit)
        return target;
    return float(double(height) + (difference > 0 ? limit : -limit));
}

// ---- The view ----

ModEntryView::ModEntryView(ResourceId id, Element* parent) : Element(id, parent, event_mask(EventType::Update)) {
    ContextId context = get_current_context();
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_width(100, Unit::Percent);
    set_height_auto();
    set_padding(4);
    set_border_left_width(2);
    set_border_color(color::WhiteA5);
    set_background_color(color::WhiteA5);
    set_cursor(Cursor::Pointer);
    set_color(color::Text);

    // These styles carry just the properties that differ from the base look set above, and each
    // takes effect while its named states are on.
    checked_style.set_border_color(color::BorderSolid);
    checked_style.set_color(color::White);
    checked_style.set_background_color(color::WhiteA20);
    hover_style.set_border_color(color::BorderHard);
    checked_hover_style.set_border_color(color::Text);
    focus_style.set_border_color(color::SecondaryA80);

    thumbnail = context.create_element<Image>(this, std::string_view());
    thumbnail->set_width(120);
    thumbnail->set_height(120);
    // The minimum equals the width, so a long name or description beside the image cannot squeeze
    // it in the flex row.
    thumbnail->set_min_width(120);
    thumbnail->set_min_height(120);
    thumbnail->set_background_color(color::Transparent);

    body = context.create_element<Element>(this, 0u, std::string("div"), false);
    body->set_width_auto();
    body->set_margin_left(16);
    body->set_padding_top(8);
    body->set_padding_bottom(8);
    // Long descriptions are clipped at the thumbnail's height instead of making the row taller.
    // The thumbnail's 120 plus the row's padding of 4 above and below gives 128, the same as
    // kModSpacerOpenHeight.
    body->set_max_height(120);
    body->set_overflow_y(Overflow::Hidden);
    name_label = context.create_element<Label>(body, LabelStyle::Large);
    description_label = context.create_element<Label>(body, LabelStyle::Normal);
    description_label->set_margin_top(4);
    description_label->set_color(color::TextDim);

    // The styles are registered by address, and process_event later recolours focus_style in
    // place, so they have to remain members that live as long as the view.
    add_style(&checked_style, "checked");
    add_style(&hover_style, "hover");
    add_style(&checked_hover_style, {"checked", "hover"});
    add_style(&focus_style, "focus");
}

ModEntryView::~ModEntryView() = default;

void ModEntryView::set_mod_details(const relux::mods::ModDetails& details) {
    name_label->set_text(details.display_name);
    description_label->set_text(details.short_description);
}

void ModEntryView::set_mod_thumbnail(const std::string& name) { thumbnail->set_src(name); }

void ModEntryView::set_mod_enabled(bool enabled) { set_opacity(enabled ? 1.0f : 0.5f); }

void ModEntryView::process_event(const Event& event) {
    // Returning without queueing is what ends the pulse: the first update after focus is lost
    // stops the chain.
    if (event.type != EventType::Update || !is_style_enabled("focus"))
        return;
    focus_style.set_color(get_pulse_color(750));
    apply_styles();
    queue_update();
}

// ---- The button ----

ModEntryButton::ModEntryButton(ResourceId id, Element* parent, uint32_t index)
    : Element(id, parent,
              event_mask(EventType::Click) | event_mask(EventType::Focus) | event_mask(EventType::Hover) |
                  event_mask(EventType::Drag)),
      mod_index(index) {
    set_drag(Drag::Drag);
    enable_focus();
    view = get_current_context().create_element<ModEntryView>(this);
    debug_name = "ModEntryButton " + std::to_string(index);
}

ModEntryButton::~ModEntryButton() = default;

void ModEntryButton::set_selected(bool selected) {
    view->set_selected(selected);
    set_as_primary_focus(selected);
}

void ModEntryButton::set_focused(bool focused) {
    view->set_focused(focused);
    // Starts the pulse chain, since the view queues further updates only while handling one.
    view->queue_update();
    if (focused)
        scroll_into_view(false);
}

void ModEntryButton::process_event(const Event& event) {
    switch (event.type) {
        case EventType::Drag:
            if (drag_callback)
                drag_callback(mod_index, std::get<EventDrag>(event.variant));
            break;
        case EventType::Hover:
            view->set_style_enabled("hover", std::get<EventHover>(event.variant).active);
            break;
        case EventType::Focus: {
            const bool active = std::get<EventFocus>(event.variant).active;
            if (selected_callback)
                selected_callback(mod_index);
            set_focused(active);
            break;
        }
        default:
            break;
    }
}

// ---- The spacer ----

ModEntrySpacer::ModEntrySpacer(ResourceId id, Element* parent) : Element(id, parent) {
    // The border has its width from the start and is merely transparent, so set_active changes
    // colours without shifting the layout.
    set_border_width(theme::border::width);
    set_border_color(color::Transparent);
    set_background_color(color::Transparent);
    apply_height();
}

ModEntrySpacer::~ModEntrySpacer() = default;

void ModEntrySpacer::apply_height() { set_height(height); }

void ModEntrySpacer::set_target_height(float new_target, bool animate) {
    target_height = new_target;
    if (animate) {
        // Restarts the clock, otherwise the first step would count all the time the spacer stood
        // still and jump straight to the target.
        last_update_time = corevisor::time_since_start().count();
        if (std::fabs(height - target_height) >= kModSpacerSnap) {
            queue_update();
            return;
        }
    }
    // Reached without animation, or when the height is already within kModSpacerSnap and no update
    // is worth queueing.
    height = target_height;
    apply_height();
}

void ModEntrySpacer::set_active(bool on) {
    active = on;
    if (active) {
        set_border_color(color::PrimaryL);
        set_background_color(color::PrimaryL, 63);
    } else {
        set_border_color(color::Transparent);
        set_background_color(color::Transparent);
    }
}

void ModEntrySpacer::check_height_distance() {
    if (std::fabs(height - target_height) < kModSpacerSnap) {
        height = target_height;
        apply_height();
    } else {
        queue_update();
    }
}

void ModEntrySpacer::process_event(const Event& event) {
    if (event.type != EventType::Update)
        return;
    const int64_t now = corevisor::time_since_start().count();
    // The difference is in nanoseconds: 16,000,000 become 0.016 seconds, which is a step of 16 dp.
    // The lower bound of 0 keeps a clock that went back from producing a negative time.
    const double seconds = std::max(double(now - last_update_time) / 1e9, 0.0);
    last_update_time = now;
    height = step_spacer_height(height, target_height, seconds);
    apply_height();
    check_height_distance();
}

}  // namespace reluxui
