#pragma once
// Events: the event record that travels through the capture, target and bubble
// phases, the listener interface and the instancer for "on..." attributes.

#include "rml/Types.h"

namespace Rml {

class Element;

enum class EventPhase : uint8_t { None = 0, Capture = 1, Target = 2, Bubble = 4 };

class Event {
public:
    Event(Element* target, String type, Dictionary parameters, bool interruptible, bool bubbles)
        : target_(target),
          type_(std::move(type)),
          parameters_(std::move(parameters)),
          interruptible_(interruptible),
          bubbles_(bubbles) {}
    const String& GetType() const { return type_; }
    bool operator==(const String& type) const { return type_ == type; }
    EventPhase GetPhase() const { return phase_; }
    void SetPhase(EventPhase phase) { phase_ = phase; }
    Element* GetTargetElement() const { return target_; }
    Element* GetCurrentElement() const { return current_; }
    void SetCurrentElement(Element* e) { current_ = e; }
    const Dictionary& GetParameters() const { return parameters_; }
    template <typename T>
    T GetParameter(const String& name, const T& fallback) const {
        auto it = parameters_.find(name);
        if (it == parameters_.end())
            return fallback;
        T out = fallback;
        it->second.GetInto(out);
        return out;
    }
    Vector2f GetUnprojectedMouseScreenPos() const {
        return {GetParameter("mouse_x", 0.f), GetParameter("mouse_y", 0.f)};
    }
    // Stops the event after the listeners of the current element have run.
    void StopPropagation() {
        if (interruptible_)
            propagating_ = false;
    }
    // Stops the event before any further listener runs.
    void StopImmediatePropagation() {
        if (interruptible_)
            propagating_ = immediate_ = false;
    }
    bool IsPropagating() const { return propagating_; }
    bool IsImmediatePropagating() const { return immediate_; }
    bool IsInterruptible() const { return interruptible_; }
    bool Bubbles() const { return bubbles_; }

private:
    Element* target_;
    Element* current_ = nullptr;
    String type_;
    Dictionary parameters_;
    EventPhase phase_ = EventPhase::None;
    bool interruptible_, bubbles_;
    bool propagating_ = true, immediate_ = true;
};

class EventListener {
public:
    virtual ~EventListener() = default;
    // Called at each phase the listener was added for, on the current element.
    virtual void ProcessEvent(Event& event) = 0;
    virtual void OnAttach(Element*) {}
    virtual void OnDetach(Element*) {}
};

// Makes the listener for an "on<event>" attribute value; null ignores it.
class EventListenerInstancer {
public:
    virtual ~EventListenerInstancer() = default;
    virtual EventListener* InstanceEventListener(const String& value, Element* element) = 0;
};

}  // namespace Rml
