// Clickable: pointer input as callbacks.

#include "reluxui/src/core/Clickable.h"

namespace reluxui {

// Dispatches element events to callback lists and keeps the hover and disabled styles in step with
// them. The add methods append to three vectors, and process_event walks the matching one in
// place. A callback must therefore not add another of its own kind while running, because growing
// the vector would invalidate the loop.
Clickable::Clickable(ResourceId id, Element* parent, bool draggable)
    // Click, hover, enable and mouse button, plus drag when draggable.
    : Element(id, parent, draggable ? 0x23Au : 0x21Bu, "div", false) {
    set_cursor(Cursor::Pointer);
    if (draggable)
        set_drag(Drag::Drag);
}

void Clickable::add_clicked_callback(std::function<void(float, float)> callback) {
    clicked_callbacks.push_back(std::move(callback));
}
void Clickable::add_pressed_callback(std::function<void(float, float)> callback) {
    pressed_callbacks.push_back(std::move(callback));
}
void Clickable::add_dragged_callback(std::function<void(float, float, DragPhase)> callback) {
    dragged_callbacks.push_back(std::move(callback));
}

void Clickable::process_event(const Event& event) {
    switch (event.type) {
        case EventType::Click:
            if (is_enabled()) {
                auto& click = std::get<EventClick>(event.variant);
                for (auto& callback : clicked_callbacks)
                    callback(click.x, click.y);
            }
            break;
        case EventType::Hover:
            // A disabled element does not gain the hover style, while a hover end clears it
            // whether or not the element is enabled.
            set_style_enabled("hover", std::get<EventHover>(event.variant).active && is_enabled());
            break;
        case EventType::Enable: {
            bool on = std::get<EventEnable>(event.variant).active;
            // This case has no is_enabled check: it must run for both changes, since it sets the
            // style, cursor and focusability for each.
            set_style_enabled("disabled", !on);
            set_cursor(on ? Cursor::Pointer : Cursor::None);
            set_focusable(on);
            break;
        }
        case EventType::Drag:
            if (is_enabled()) {
                auto& drag = std::get<EventDrag>(event.variant);
                for (auto& callback : dragged_callbacks)
                    callback(drag.x, drag.y, drag.phase);
            }
            break;
        case EventType::MouseButton:
            if (is_enabled()) {
                auto& button = std::get<EventMouseButton>(event.variant);
                // Pressed callbacks fire as the left button goes down; releases and other buttons
                // are ignored here.
                if (button.button == MouseButton::Left && button.pressed)
                    for (auto& callback : pressed_callbacks)
                        callback(button.x, button.y);
            }
            break;
        default:
            break;
    }
}

}  // namespace reluxui
