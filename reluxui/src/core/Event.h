#pragma once
// The toolkit's own UI event: what elements hear after the document layer's
// raw events are translated, plus the Update event the UI pass delivers.

#include <cstdint>
#include <string>
#include <variant>

#include "reluxui/src/core/Style.h"

namespace reluxui {

enum class EventType : uint32_t {
    None = 0,
    Click = 1,
    Focus = 2,
    Hover = 3,
    Enable = 4,
    Drag = 5,
    Text = 6,
    Update = 7,
    Navigate = 8,
    MouseButton = 9,
    MenuAction = 10,
};
// Event masks have bit n set for EventType n.
constexpr uint32_t event_mask(EventType type) { return 1u << uint32_t(type); }

enum class DragPhase : uint32_t { None = 0, Start = 1, Move = 2, End = 3 };
enum class MouseButton : uint32_t { Left = 0, Right = 1, Middle = 2, Count = 3 };
// The six menu actions keys and controller buttons turn into.
enum class MenuAction : uint32_t { None = 0, Accept = 1, Apply = 2, Back = 3, Toggle = 4, TabLeft = 5, TabRight = 6 };

// The document layer's button index 0 to 2 as itself, anything else as Count.
MouseButton convert_rml_mouse_button(int button);

struct EventClick {
    float x, y;
};
struct EventFocus {
    bool active;
};
struct EventHover {
    bool active;
};
struct EventEnable {
    bool active;
};
struct EventDrag {
    float x, y;
    DragPhase phase;
};
struct EventText {
    std::string text;
};
struct EventNavigate {
    NavDirection direction;
};
struct EventMouseButton {
    float x, y;
    MouseButton button;
    bool pressed;
};
struct EventMenuAction {
    MenuAction action;
};

struct Event {
    EventType type = EventType::None;
    std::variant<EventClick, EventFocus, EventHover, EventEnable, EventDrag, EventText, EventNavigate, EventMouseButton,
                 EventMenuAction, std::monostate>
        variant = std::monostate{};

    static Event click_event(float x, float y) { return {EventType::Click, EventClick{x, y}}; }
    static Event focus_event(bool active) { return {EventType::Focus, EventFocus{active}}; }
    static Event hover_event(bool active) { return {EventType::Hover, EventHover{active}}; }
    static Event enable_event(bool active) { return {EventType::Enable, EventEnable{active}}; }
    static Event drag_event(float x, float y, DragPhase phase) { return {EventType::Drag, EventDrag{x, y, phase}}; }
    static Event text_event(const std::string& text) { return {EventType::Text, EventText{text}}; }
    static Event update_event() { return {EventType::Update, std::monostate{}}; }
    static Event navigate_event(NavDirection direction) { return {EventType::Navigate, EventNavigate{direction}}; }
    static Event mouse_button_event(float x, float y, MouseButton button, bool pressed) {
        return {EventType::MouseButton, EventMouseButton{x, y, button, pressed}};
    }
    static Event menu_action_event(MenuAction action) { return {EventType::MenuAction, EventMenuAction{action}}; }
};

}  // namespace reluxui
