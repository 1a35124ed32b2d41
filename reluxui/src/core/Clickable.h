#pragma once
// reluxui::Clickable: an element that turns pointer input into plain
// callbacks (click, left press, drag with phases) and keeps its hover and
// disabled states. Callbacks run in the order added and are never removed.

#include "reluxui/src/core/Element.h"

#include <functional>
#include <vector>

namespace reluxui {

class Clickable : public Element {
public:
    Clickable(ResourceId id, Element* parent, bool draggable = false);
    ~Clickable() override = default;

    void add_clicked_callback(std::function<void(float, float)> callback);
    void add_pressed_callback(std::function<void(float, float)> callback);
    void add_dragged_callback(std::function<void(float, float, DragPhase)> callback);

    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Clickable"; }

private:
    std::vector<std::function<void(float x, float y)>> clicked_callbacks;
    std::vector<std::function<void(float x, float y)>> pressed_callbacks;
    std::vector<std::function<void(float x, float y, DragPhase)>> dragged_callbacks;
};

}  // namespace reluxui
