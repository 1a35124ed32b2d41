#pragma once
// The DOM: elements with attributes, classes, pseudo-classes, local
// properties, computed style, layout boxes, listeners and animations.

#include "rml/Event.h"
#include "rml/Property.h"
#include "rml/StyleSheet.h"

namespace Rml {

class Context;
class ElementDocument;
class ElementInstancer;
class Element;
using ElementPtr = std::unique_ptr<Element>;
using ElementList = std::vector<Element*>;

enum class BoxArea : uint8_t { Margin, Border, Padding, Content };
enum class BoxEdge : uint8_t { Top, Right, Bottom, Left };

// The box of a laid-out element: content size and the three edges.
class Box {
public:
    Vector2f GetSize(BoxArea area = BoxArea::Content) const;
    float GetEdge(BoxArea area, BoxEdge edge) const { return edges[int(area)][int(edge)]; }
    // Offset of the area's top-left corner from the border box's.
    Vector2f GetPosition(BoxArea area) const;
    void SetContent(Vector2f size) { content = size; }
    void SetEdge(BoxArea area, BoxEdge edge, float v) { edges[int(area)][int(edge)] = v; }
    float Horizontal(BoxArea area) const { return edges[int(area)][1] + edges[int(area)][3]; }
    float Vertical(BoxArea area) const { return edges[int(area)][0] + edges[int(area)][2]; }
    Vector2f content;
    float edges[3][4] = {};  // margin, border, padding; top right bottom left
};

// A tween curve for animations.
class Tween {
public:
    enum Type { None, Back, Bounce, Circular, Cubic, Elastic, Exponential, Linear, Quadratic, Quartic, Quintic, Sine };
    enum Direction { In = 1, Out = 2, InOut = 3 };
    Tween(Type type = Linear, Direction direction = Out)
        : type_in_(direction & In ? type : None), type_out_(direction & Out ? type : None) {}
    float operator()(float t) const;
    bool operator==(const Tween& o) const { return type_in_ == o.type_in_ && type_out_ == o.type_out_; }

private:
    static float ease_in(Type type, float t);
    Type type_in_, type_out_;
};

enum class ScrollAlignment { Start, Center, End, Nearest };
// Auto follows the scroll container's "scroll-behavior" (auto or smooth).
enum class ScrollBehavior { Auto, Smooth, Instant };
enum class ScrollParentage { All, Closest };
struct ScrollIntoViewOptions {
    ScrollAlignment vertical = ScrollAlignment::Start;
    ScrollAlignment horizontal = ScrollAlignment::Nearest;
    ScrollBehavior behavior = ScrollBehavior::Instant;
    ScrollParentage parentage = ScrollParentage::All;
};

namespace detail {
struct TextLayout;
struct Animation;
struct MotionState;
struct SmoothScroll;
struct Decorators;
void start_smooth_scroll(Element* container, Vector2f target);
struct LayoutState;
void layout_document(ElementDocument* document, Vector2f viewport);
void place_scrollbar(Element* container);
}  // namespace detail

class Element {
public:
    explicit Element(const String& tag);
    virtual ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    // ---- Tree ----
    // Appends a child; DOM children come before the generated (non-DOM) ones.
    Element* AppendChild(ElementPtr child, bool dom_element = true);
    Element* InsertBefore(ElementPtr child, Element* adjacent);
    ElementPtr RemoveChild(Element* child);
    ElementPtr ReplaceChild(ElementPtr inserted, Element* replaced);
    bool HasChildNodes() const { return !children_.empty(); }
    Element* GetParentNode() const { return parent_; }
    ElementDocument* GetOwnerDocument() const;
    Context* GetContext() const;
    int GetNumChildren(bool include_non_dom_elements = false) const;
    Element* GetChild(int index) const;
    Element* GetFirstChild() const { return GetChild(0); }
    Element* GetLastChild() const;
    Element* GetNextSibling() const;
    Element* GetPreviousSibling() const;
    int GetIndexInParent() const;
    bool IsNonDomChild() const { return non_dom_; }

    // ---- Identity ----
    const String& GetTagName() const { return tag_; }
    const String& GetId() const { return id_; }
    void SetId(const String& id);
    void SetClass(const String& name, bool activate);
    bool IsClassSet(const String& name) const;
    void SetClassNames(const String& names);
    String GetClassNames() const;
    const StringList& GetClassList() const { return classes_; }
    void SetPseudoClass(const String& name, bool activate);
    bool IsPseudoClassSet(const String& name) const;
    const StringList& GetActivePseudoClasses() const { return pseudo_classes_; }

    // ---- Attributes ----
    template <typename T>
    void SetAttribute(const String& name, const T& value) {
        SetAttributeVariant(name, Variant(value));
    }
    void SetAttributeVariant(const String& name, const Variant& value);
    Variant* GetAttribute(const String& name);
    const Variant* GetAttribute(const String& name) const;
    template <typename T>
    T GetAttribute(const String& name, const T& fallback) const {
        const Variant* v = GetAttribute(name);
        T out = fallback;
        if (v)
            v->GetInto(out);
        return out;
    }
    bool HasAttribute(const String& name) const { return attributes_.count(name) != 0; }
    void RemoveAttribute(const String& name);
    const ElementAttributes& GetAttributes() const { return attributes_; }
    void SetAttributes(const ElementAttributes& attributes);

    // ---- Properties ----
    // Local properties win over every rule. False when the name or value is invalid.
    bool SetProperty(const String& name, const String& value);
    bool SetProperty(PropertyId id, const Property& property);
    void RemoveProperty(const String& name);
    void RemoveProperty(PropertyId id);
    // The cascaded value (local, inline style, rules, inherited, default).
    const Property* GetProperty(const String& name);
    const Property* GetProperty(PropertyId id);
    template <typename T>
    T GetProperty(const String& name) {
        const Property* p = GetProperty(name);
        return p ? p->Get<T>() : T();
    }
    const Property* GetLocalProperty(PropertyId id) const;
    const Property* GetLocalProperty(const String& name) const;
    const PropertyMap& GetLocalStyleProperties() const { return local_properties_; }
    const ComputedValues& GetComputedValues();
    float ResolveLength(const Property& property, float reference);

    // ---- Markup ----
    void SetInnerRML(const String& rml);
    String GetInnerRML() const;
    void GetInnerRML(String& out) const { out = GetInnerRML(); }

    // ---- Focus and interaction ----
    bool Focus(bool focus_visible = false);
    void Blur();
    void Click();
    void ScrollIntoView(const ScrollIntoViewOptions& options);
    void ScrollIntoView(bool align_with_top = true);

    // ---- Events ----
    void AddEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
    void RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
    // Dispatches through capture, target and bubble; false when a listener stopped it.
    bool DispatchEvent(const String& type, const Dictionary& parameters, bool interruptible = true,
                       bool bubbles = true);

    // ---- Geometry (after layout; Context::Update or ElementDocument::UpdateDocument) ----
    const Box& GetBox();
    Vector2f GetAbsoluteOffset(BoxArea area = BoxArea::Content);
    float GetAbsoluteLeft();
    float GetAbsoluteTop();
    Element* GetOffsetParent();
    float GetOffsetLeft();
    float GetOffsetTop();
    float GetOffsetWidth();
    float GetOffsetHeight();
    float GetClientLeft();
    float GetClientTop();
    float GetClientWidth();
    float GetClientHeight();
    float GetScrollLeft() const { return scroll_offset_.x; }
    float GetScrollTop() const { return scroll_offset_.y; }
    void SetScrollLeft(float v);
    void SetScrollTop(float v);
    float GetScrollWidth();
    float GetScrollHeight();
    // The border box on screen with every ancestor's transform applied.
    Rectanglef GetBoundingClientRect();
    bool IsVisible(bool include_ancestors = false) const;
    float GetZIndex() const { return computed_.z_index; }
    // A positioned box with a positive z-index: drawn over, and hit before,
    // everything else of its stacking context.
    bool IsRaised() const;
    // A document, or a positioned box with a z-index: the boxes raised
    // inside it are drawn within it, above the rest of it.
    bool IsStackingContext() const;
    float GetDpRatio() const;

    // ---- Queries ----
    Element* GetElementById(const String& id);
    void GetElementsByTagName(ElementList& out, const String& tag);
    void GetElementsByClassName(ElementList& out, const String& class_name);
    Element* QuerySelector(const String& selectors);
    void QuerySelectorAll(ElementList& out, const String& selectors);

    // ---- Animation ----
    // Animates a property from its current value (or start_value) to target.
    bool Animate(const String& property_name, const Property& target_value, float duration, Tween tween = Tween{},
                 int num_iterations = 1, bool alternate_direction = true, float delay = 0.f,
                 const Property* start_value = nullptr);
    bool HasAnimations() const;

    // ---- Hooks for derived elements ----
    virtual void OnAttributeChange(const ElementAttributes& changed_attributes);
    virtual void OnChildAdd(Element* child) {}
    virtual void OnChildRemove(Element* child) {}
    virtual void OnUpdate() {}
    virtual void OnRender() {}
    virtual void OnResize() {}
    virtual void OnLayout() {}
    // Replaced elements (images, controls) give their intrinsic size here.
    virtual bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) { return false; }
    // Runs after the bubble phase of an event that targeted this element.
    virtual void ProcessDefaultAction(Event& event);
    // Adds geometry of the element's own content (text, images) after its background.
    virtual void RenderContent(Vector2f border_origin, const Matrix4f* transform);

    ElementInstancer* GetInstancer() const { return instancer_; }
    void SetInstancer(ElementInstancer* instancer) { instancer_ = instancer; }

    // Sets a default of a generated part: below every rule, inline style and local property.
    void SetBaseProperty(PropertyId id, const Property& property) {
        base_properties_[id] = property;
        DirtyStyle();
    }

    // Marks style and layout for recomputation (and moves the context's
    // change count).
    void DirtyStyle();
    void DirtyLayout();

protected:
    friend class ElementDocument;
    friend class Context;
    friend class LayoutEngine;
    friend class Factory;
    friend class ElementText;
    friend struct StyleCascade;
    friend class Renderer;
    friend struct detail::LayoutState;
    friend void detail::layout_document(ElementDocument*, Vector2f);
    friend void detail::place_scrollbar(Element*);
    friend struct LayoutAccess;

    virtual void SetOwnerDocumentRecursive(ElementDocument* document);
    // Moves the change count of the context the element is in, if any.
    void NoteChange() const;
    void UpdateStyleRecursive(bool parent_changed, const ComputedValues* parent_values);
    // Whether the computed values came out other than they were.
    bool ComputeStyle(const ComputedValues* parent_values);
    void RunAnimations(double now);
    // Starts transitions of properties whose cascaded value changed and the
    // keyframe animations the "animation" property names.
    void UpdateMotion(const Property* props[]);
    void HandleEventAttribute(const String& name, const Variant& value);
    void RunListeners(Event& event, bool capture_pass, bool target_phase);

    String tag_, id_;
    // Fixed with the tag: whether this is a run of text ("#text"), a line
    // break or a document, asked of every element in every pass.
    bool text_node_ = false;
    bool br_node_ = false;
    bool document_node_ = false;
    StringList classes_, pseudo_classes_;
    ElementAttributes attributes_;
    Element* parent_ = nullptr;
    ElementDocument* owner_document_ = nullptr;
    std::vector<ElementPtr> children_;
    int num_non_dom_children_ = 0;
    bool non_dom_ = false;
    ElementInstancer* instancer_ = nullptr;

    PropertyMap local_properties_, inline_properties_;
    PropertyMap base_properties_;  // defaults of generated parts, below every rule
    PropertyMap animated_properties_;
    std::vector<const StyleRule*> matched_rules_;
    ComputedValues computed_;
    PropertyMap cascaded_;  // filled on demand by GetProperty
    bool cascaded_valid_ = false;
    bool style_dirty_ = true, child_style_dirty_ = true;
    bool layout_dirty_ = true;

    Box box_;
    Vector2f offset_;  // border box relative to the parent element's border box
    Vector2f scroll_offset_;
    Vector2f scrollable_size_;  // content extent (scroll width/height) of a scroll container
    bool laid_out_ = false;
    bool scrollbar_visible_[2] = {false, false};   // horizontal, vertical
    Element* scrollbars_[2] = {nullptr, nullptr};  // the generated scroll bars of a scroll container
    std::unique_ptr<detail::LayoutState> layout_state_;
    std::unique_ptr<detail::TextLayout> text_layout_;  // inline text of this element, when it holds any

    struct ListenerEntry {
        String type;
        EventListener* listener;
        bool capture;
    };
    std::vector<ListenerEntry> listeners_;
    std::vector<EventListener*> attribute_listeners_;
    std::vector<std::unique_ptr<detail::Animation>> animations_;
    std::unique_ptr<detail::MotionState> motion_;  // transitions and keyframe animations, once used
    std::unique_ptr<detail::SmoothScroll> smooth_scroll_;
    std::unique_ptr<detail::Decorators> decorators_;
    friend void detail::start_smooth_scroll(Element*, Vector2f);
};

namespace ElementUtilities {
// The context's density ratio (the size of one dp in pixels) for the element.
inline float GetDensityIndependentPixelRatio(const Element* element) { return element->GetDpRatio(); }
// The screen region, in whole pixels as the scissor gets it, that the element
// is drawn clipped to by its ancestors' overflow; false (and an empty region)
// when nothing clips it.
bool GetClippingRegion(Vector2i& clip_origin, Vector2i& clip_dimensions, Element* element);
// The same region before it is widened to whole pixels.
bool GetClippingRegion(Rectanglef& region, Element* element);
}  // namespace ElementUtilities

// A run of text; its tag is "#text".
class ElementText : public Element {
public:
    explicit ElementText(const String& text = String()) : Element("#text"), text_(text) {}
    void SetText(const String& text);
    const String& GetText() const { return text_; }
    void RenderContent(Vector2f border_origin, const Matrix4f* transform) override;

private:
    String text_;
};

// The header of a document: its source (relative URLs resolve against its
// folder), title and the sheets it names.
struct DocumentHeader {
    String source;
    String title;
    StringList rcss_external;                         // href values, resolved against source
    std::vector<std::pair<String, int>> rcss_inline;  // text and first line
};

class ElementDocument : public Element {
public:
    enum class ModalFlag { None, Modal, Keep };
    enum class FocusFlag { None, Document, Keep, Auto };

    explicit ElementDocument(const String& tag = "body");
    ~ElementDocument() override;
    Context* GetContextPtr() const { return context_; }
    const String& GetTitle() const { return title_; }
    void SetTitle(const String& title) { title_ = title; }
    const String& GetSourceURL() const { return source_url_; }
    // Takes the header's source as the document's URL and loads its sheets.
    void ProcessHeader(const DocumentHeader* header);
    const SharedPtr<StyleSheetContainer>& GetStyleSheetContainer() const { return style_sheet_; }
    void SetStyleSheetContainer(SharedPtr<StyleSheetContainer> sheet);
    void ReloadStyleSheet();

    void Show(ModalFlag modal = ModalFlag::None, FocusFlag focus = FocusFlag::Auto);
    void Hide();
    void Close();
    void PullToFront();
    void PushToBack();
    bool IsModal() const { return modal_; }

    ElementPtr CreateElement(const String& name);
    ElementPtr CreateTextNode(const String& text);
    // Restyles and relays out what changed.
    void UpdateDocument();
    // Resolves a path written in the document against its source folder.
    String ResolvePath(const String& path) const;

private:
    friend class Context;
    friend class Element;
    Context* context_ = nullptr;
    String title_, source_url_;
    SharedPtr<StyleSheetContainer> style_sheet_;
    bool modal_ = false;
};

}  // namespace Rml
