#pragma once
// A context: a set of documents at one size and density ratio, with focus,
// hover, input handling, update (style, layout, animation) and render.

#include "rml/Element.h"
#include "rml/Input.h"

#include <atomic>
#include <utility>
#include <vector>

namespace Rml {

class RenderInterface;

class Context {
public:
    Context(const String& name, Vector2i dimensions, RenderInterface* render_interface);
    ~Context();
    const String& GetName() const { return name_; }
    void SetDimensions(Vector2i dimensions);
    Vector2i GetDimensions() const { return dimensions_; }
    void SetDensityIndependentPixelRatio(float ratio);
    float GetDensityIndependentPixelRatio() const { return dp_ratio_; }
    RenderInterface* GetRenderInterface() const { return render_interface_; }

    // Styles, lays out and runs animations of every document.
    bool Update();
    // Draws the shown documents, bottom first.
    bool Render();

    // A count that moves with every change that can alter what Render draws:
    // a property, class, pseudo-class (focus, hover), attribute or text of an
    // element in one of the documents, an element added or removed, a scroll
    // offset, a document loaded, unloaded, shown, hidden or restacked, the
    // size or density ratio. An Update that leaves an animation, transition
    // or smooth scroll under way moves it too, so it keeps moving while
    // anything moves. A caller that read it before an Update and Render and
    // reads the same value later would draw the same picture again.
    uint64_t GetChangeCount() const { return changes_.load(std::memory_order_relaxed); }
    // For elements that draw from state of their own: what they draw changed.
    void NoteChange() { changes_.fetch_add(1, std::memory_order_relaxed); }

    ElementDocument* CreateDocument(const String& instancer_name = "body");
    // Null when the file cannot be read; markup errors are logged and the rest loads.
    ElementDocument* LoadDocument(const String& document_path);
    ElementDocument* LoadDocumentFromMemory(const String& document_rml, const String& source_url = "[from memory]");
    void UnloadDocument(ElementDocument* document);
    void UnloadAllDocuments();
    int GetNumDocuments() const { return int(documents_.size()); }
    ElementDocument* GetDocument(int index);
    ElementDocument* GetDocument(const String& id);
    Element* GetRootElement() { return root_.get(); }

    Element* GetFocusElement() const { return focus_; }
    Element* GetHoverElement() const { return hover_; }
    Element* GetElementAtPoint(Vector2f point, const Element* ignore = nullptr);
    bool IsMouseInteracting() const;
    Vector2i GetMousePosition() const { return mouse_; }

    // Input. Each returns true when the event was not consumed by the documents.
    bool ProcessKeyDown(Input::KeyIdentifier key, int key_modifier_state);
    bool ProcessKeyUp(Input::KeyIdentifier key, int key_modifier_state);
    bool ProcessTextInput(const String& text);
    bool ProcessMouseMove(int x, int y, int key_modifier_state);
    bool ProcessMouseButtonDown(int button_index, int key_modifier_state);
    bool ProcessMouseButtonUp(int button_index, int key_modifier_state);
    bool ProcessMouseWheel(Vector2f wheel_delta, int key_modifier_state);
    bool ProcessMouseWheel(float wheel_delta, int key_modifier_state) {
        return ProcessMouseWheel(Vector2f(0, wheel_delta), key_modifier_state);
    }
    bool ProcessMouseLeave();

    // Focus handling used by elements.
    bool OnFocusChange(Element* new_focus, bool focus_visible);
    void OnElementDetach(Element* element);

    void OnDocumentShown(ElementDocument* document, ElementDocument::FocusFlag focus);
    void OnDocumentHidden(ElementDocument* document);
    void PullDocumentToFront(ElementDocument* document);
    void PushDocumentToBack(ElementDocument* document);
    double GetElapsedTime() const;

private:
    void UpdateHover(int modifiers);
    Element* FindTarget(Element* element, Vector2f point, const Element* ignore);
    static bool HitTestable(Element* element, const Element* ignore);
    bool LocalPoint(Element* element, Vector2f point, Vector2f& local, bool& inside);
    void CollectRaised(Element* element, Vector2f point, const Element* ignore,
                       std::vector<std::pair<Element*, Vector2f>>& out);
    Dictionary MouseParameters(int button, int modifiers) const;
    void ScrollBy(Element* from, Vector2f delta);
    // A press on a generated scroll bar: the knob starts a drag, the track pages.
    bool StartScrollbarPress(Element* target);
    void DragScrollbar();
    // Whether any element of the subtree still has an animation.
    static bool RunAnimationsRecursive(Element* e, double now);
    void StepSmoothScrolls(double now);

    String name_;
    Vector2i dimensions_;
    float dp_ratio_ = 1.f;
    RenderInterface* render_interface_;
    std::unique_ptr<Element> root_;
    std::vector<ElementDocument*> documents_;  // stacking order, bottom first
    std::vector<ElementPtr> unload_queue_;
    Element* focus_ = nullptr;
    Element* hover_ = nullptr;
    Element* active_ = nullptr;
    Element* drag_ = nullptr;
    bool drag_started_ = false;
    bool drag_verbose_ = false;
    Vector2i drag_start_;
    struct ScrollbarDrag {
        Element* container = nullptr;  // the scroll container whose knob is held
        int axis = 0;                  // 0 horizontal, 1 vertical
        float mouse_start = 0, scroll_start = 0;
    } scrollbar_drag_;
    ElementList hover_chain_, active_chain_;
    Vector2i mouse_ = {-1, -1};
    bool mouse_inside_ = false;
    double last_click_time_ = -1;
    Element* last_click_element_ = nullptr;
    ElementList smooth_scrollers_;  // containers with a smooth scroll under way
    // Atomic: documents of one context may be changed on different threads.
    std::atomic<uint64_t> changes_{0};
    friend class Element;
    friend void detail::start_smooth_scroll(Element*, Vector2f);
};

// ---- Tab order ----
enum class CanFocus { Yes, No, NoAndNoChildren };
CanFocus CanFocusElement(Element* element);
// The first focusable element of a subtree, or null.
Element* SearchFocusSubtree(Element* element, bool forward);
// The next element in tab order from current, wrapping at the document's end; null when none.
Element* FindNextTabElement(Element* current, bool forward);

}  // namespace Rml
