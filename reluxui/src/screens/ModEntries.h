#pragma once
// The rows of the mods menu's list: a view that draws one mod (thumbnail,
// name, short description), the focusable, draggable button that holds a view
// and reports selection and drag with its mod index, and the spacer before
// each row that opens into a highlighted drop slot while a row is dragged.
// The drag itself is the menu's (ModMenu.h); the arithmetic it and the spacer
// run on is kept here as plain functions.

#include "librelux/src/mods/ModManifest.h"
#include "reluxui/src/core/Element.h"
#include "reluxui/src/elements/Label.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace reluxui {

// The drop slot's height while it is open, in dp.
inline constexpr float kModSpacerOpenHeight = 128;
// How fast a spacer grows or shrinks, in dp per second.
inline constexpr float kModSpacerSpeed = 1000;
// Closer than this to its target a spacer snaps to it.
inline constexpr float kModSpacerSnap = 0.01f;

// The index of the recorded top nearest to `top`: from index 0 on, the next
// index is taken while its distance is strictly smaller, so ties and a point
// halfway between two tops keep the earlier index. No tops, or a first
// distance that is not below the largest finite float, give 0.
uint32_t nearest_entry_top(std::span<const float> tops, float top);
// The spacer (its index in the menu's spacers: one before each row, then the
// slot after the last row) in which row `dragged` lands at `position` of the
// new order once it is taken out of the list.
inline uint32_t mod_drop_slot(uint32_t dragged, uint32_t position) {
    return dragged < position ? position + 1 : position;
}
// One animation step of a spacer: `height` moved toward `target` by at most
// kModSpacerSpeed × seconds dp (seconds below 0 count as 0).
float step_spacer_height(float height, float target, double seconds);

class ModEntryView : public Element {
public:
    ModEntryView(ResourceId id, Element* parent);
    ~ModEntryView() override;
    std::string_view get_type_name() override { return "ModEntryView"; }
    // While focused, each update pulses the focus colour and queues the next.
    void process_event(const Event& event) override;

    void set_mod_details(const relux::mods::ModDetails& details);
    void set_mod_thumbnail(const std::string& name);
    // Opacity 1 when enabled, 0.5 otherwise.
    void set_mod_enabled(bool enabled);
    void set_selected(bool selected) { set_style_enabled("checked", selected); }
    void set_focused(bool focused) { set_style_enabled("focus", focused); }

    Image* get_thumbnail() const { return thumbnail; }
    Label* get_name_label() const { return name_label; }
    Label* get_description_label() const { return description_label; }

private:
    Image* thumbnail = nullptr;
    Element* body = nullptr;
    Label* name_label = nullptr;
    Label* description_label = nullptr;
    Style checked_style{kNoResource};
    Style hover_style{kNoResource};
    Style checked_hover_style{kNoResource};
    Style focus_style{kNoResource};
};

class ModEntryButton : public Element {
public:
    using SelectedCallback = std::function<void(uint32_t)>;
    using DragCallback = std::function<void(uint32_t, const EventDrag&)>;

    ModEntryButton(ResourceId id, Element* parent, uint32_t mod_index);
    ~ModEntryButton() override;
    std::string_view get_type_name() override { return "ModEntryButton"; }
    // Drag: the drag callback. Hover: the view's hover state. Focus, gained
    // or lost: the selected callback first, then the view's focus state and,
    // when gained, the row scrolled into view at once. Clicks select nothing
    // themselves: selecting happens through focus.
    void process_event(const Event& event) override;

    void set_mod_selected_callback(SelectedCallback callback) { selected_callback = std::move(callback); }
    void set_mod_drag_callback(DragCallback callback) { drag_callback = std::move(callback); }
    void set_mod_details(const relux::mods::ModDetails& details) { view->set_mod_details(details); }
    void set_mod_thumbnail(const std::string& name) { view->set_mod_thumbnail(name); }
    void set_mod_enabled(bool enabled) { view->set_mod_enabled(enabled); }
    // The view's "checked" state and the primary focus of the row's
    // navigation container.
    void set_selected(bool selected);
    void set_focused(bool focused);

    uint32_t get_mod_index() const { return mod_index; }
    ModEntryView* get_view() const { return view; }

private:
    const uint32_t mod_index;
    ModEntryView* view = nullptr;
    SelectedCallback selected_callback;
    DragCallback drag_callback;
};

class ModEntrySpacer : public Element {
public:
    ModEntrySpacer(ResourceId id, Element* parent);
    ~ModEntrySpacer() override;
    std::string_view get_type_name() override { return "ModEntrySpacer"; }
    // Each update moves the height one step toward the target on the logical
    // clock and queues the next until it arrives.
    void process_event(const Event& event) override;

    // With `animate` the spacer grows or shrinks toward `height` over the
    // next updates; without, it takes the height at once.
    void set_target_height(float height, bool animate);
    // The drop slot's look (PrimaryL border and a faint PrimaryL fill), or none.
    void set_active(bool active);
    // Snaps to the target when within kModSpacerSnap of it; otherwise
    // queues an update.
    void check_height_distance();

    float get_height() const { return height; }
    float get_target_height() const { return target_height; }
    bool is_active() const { return active; }

private:
    void apply_height();

    float height = 0;
    float target_height = 0;
    bool active = false;
    int64_t last_update_time = 0;
};

}  // namespace reluxui
