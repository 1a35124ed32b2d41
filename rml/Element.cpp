// Elements: tree operations, attributes, classes and pseudo-classes, local
// properties and the cascade into computed values, queries and dispatch.

#include "rml/Element.h"

#include "rml/Internal.h"

#include <algorithm>

namespace Rml {

// Keeps the element tree and what hangs on it: attributes, classes, properties and listeners. A
// parent owns its children through children_, with the DOM children first and the non-DOM ones
// after them. Setters store a value and raise dirty flags that climb towards the document; getters
// that depend on styles have the document update itself before they read. Events follow an
// ancestor path fixed when the dispatch starts, and elements destroyed along the way are recorded
// in DispatchGuard so that they can be passed over.
int detail::DispatchGuard::depth = 0;
std::unordered_set<const Element*> detail::DispatchGuard::destroyed;

// Starts from the content and adds one ring of edges at a time, from the padding outwards to the
// area asked for; for Content the loop adds nothing. A content width of 100 with 5 of padding and
// 1 of border on each side gives a border box of 112.
Vector2f Box::GetSize(BoxArea area) const {
    Vector2f s = content;
    for (int a = int(BoxArea::Padding); a >= int(area); --a) {
        s.x += edges[a][1] + edges[a][3];
        s.y += edges[a][0] + edges[a][2];
    }
    return s;
}
// Positions are relative to the corner of the border box, so the margin lies at negative
// coordinates. With a left border of 1 and a left padding of 5, the content starts at x 6.
Vector2f Box::GetPosition(BoxArea area) const {
    switch (area) {
        case BoxArea::Margin:
            return {-edges[0][3], -edges[0][0]};
        case BoxArea::Border:
            return {0, 0};
        case BoxArea::Padding:
            return {edges[1][3], edges[1][0]};
        case BoxArea::Content:
            return {edges[1][3] + edges[2][3], edges[1][0] + edges[2][0]};
    }
    return {};
}

Element::Element(const String& tag) : tag_(tag), text_node_(tag == "#text"), br_node_(tag == "br") {}

Element::~Element() {
    // Recorded only while a dispatch is running, so that DispatchEvent and RunListeners can tell
    // that this element is gone before they touch it again.
    if (detail::DispatchGuard::depth > 0)
        detail::DispatchGuard::destroyed.insert(this);
    // The context is found through the owner document, so that pointer must be valid or null here.
    // A document that is being destroyed clears it in its whole subtree first.
    if (Context* ctx = GetContext())
        ctx->OnElementDetach(this);
    for (auto* l : attribute_listeners_)
        l->OnDetach(this);
    for (auto& e : listeners_)
        e.listener->OnDetach(this);
    // Children go first so their detach sees a consistent parent.
    while (!children_.empty()) {
        // The child leaves the list before it is destroyed at the end of the pass, so children_
        // never holds a child that is half gone.
        ElementPtr c = std::move(children_.back());
        children_.pop_back();
        c->parent_ = nullptr;
    }
}

// ---- Tree ----

void Element::SetOwnerDocumentRecursive(ElementDocument* document) {
    owner_document_ = document;
    for (auto& c : children_)
        c->SetOwnerDocumentRecursive(document);
}

// Takes ownership of the child and returns a plain pointer to it, or null if there was no child to
// add.
Element* Element::AppendChild(ElementPtr child, bool dom_element) {
    if (!child)
        return nullptr;
    Element* c = child.get();
    c->parent_ = this;
    c->non_dom_ = !dom_element;
    if (dom_element) {
        // DOM children go in ahead of the non-DOM ones: with two DOM children and one non-DOM
        // child, the new one gets index 2 and the non-DOM child moves to 3. Sibling and count
        // functions rely on this order.
        children_.insert(children_.end() - num_non_dom_children_, std::move(child));
    } else {
        children_.push_back(std::move(child));
        ++num_non_dom_children_;
    }
    // A document may have no owner recorded for itself, so the cast supplies it when the child is
    // added directly to a document. In a detached tree the result is null.
    c->SetOwnerDocumentRecursive(owner_document_ ? owner_document_ : dynamic_cast<ElementDocument*>(this));
    c->DirtyStyle();
    DirtyLayout();
    OnChildAdd(c);
    return c;
}

// A neighbour that is null, not a child of this element or non-DOM means appending after the last
// DOM child, so a DOM child never lands among the non-DOM ones.
Element* Element::InsertBefore(ElementPtr child, Element* adjacent) {
    if (!child)
        return nullptr;
    auto it =
        std::find_if(children_.begin(), children_.end(), [&](const ElementPtr& p) { return p.get() == adjacent; });
    if (it == children_.end() || adjacent->non_dom_)
        return AppendChild(std::move(child));
    Element* c = child.get();
    c->parent_ = this;
    c->non_dom_ = false;
    children_.insert(it, std::move(child));
    c->SetOwnerDocumentRecursive(owner_document_ ? owner_document_ : dynamic_cast<ElementDocument*>(this));
    c->DirtyStyle();
    DirtyLayout();
    OnChildAdd(c);
    return c;
}

// Ownership goes back to the caller, so dropping the result destroys the child. Only direct
// children are found; for anything else the result is null.
ElementPtr Element::RemoveChild(Element* child) {
    auto it = std::find_if(children_.begin(), children_.end(), [&](const ElementPtr& p) { return p.get() == child; });
    if (it == children_.end())
        return nullptr;
    // The hook and the context are told while the child is still linked to its parent and its
    // document.
    OnChildRemove(child);
    if (Context* ctx = GetContext())
        ctx->OnElementDetach(child);
    ElementPtr out = std::move(*it);
    if (out->non_dom_)
        --num_non_dom_children_;
    children_.erase(it);
    // The links are reset so that the detached subtree no longer finds a context and can be
    // inserted again, as a DOM child or not.
    out->parent_ = nullptr;
    out->non_dom_ = false;
    out->SetOwnerDocumentRecursive(nullptr);
    DirtyLayout();
    DirtyStyle();
    return out;
}

// The new child goes in first because the old one marks the position. If the old one is not a
// child here, the new one is appended and null is returned; a null new child makes this a plain
// removal.
ElementPtr Element::ReplaceChild(ElementPtr inserted, Element* replaced) {
    InsertBefore(std::move(inserted), replaced);
    return RemoveChild(replaced);
}

// The flag is cleared near the end of the document's destructor, so from then on the object is no
// longer handed out as a document.
ElementDocument* Element::GetOwnerDocument() const {
    if (document_node_)
        return static_cast<ElementDocument*>(const_cast<Element*>(this));
    return owner_document_;
}
Context* Element::GetContext() const {
    ElementDocument* d = GetOwnerDocument();
    return d ? d->context_ : nullptr;
}
int Element::GetNumChildren(bool include_non_dom) const {
    return int(children_.size()) - (include_non_dom ? 0 : num_non_dom_children_);
}
// The index also covers non-DOM children. As they come last, indexes below GetNumChildren() are
// DOM children.
Element* Element::GetChild(int index) const {
    return index >= 0 && size_t(index) < children_.size() ? children_[size_t(index)].get() : nullptr;
}
Element* Element::GetLastChild() const {
    int n = GetNumChildren();
    return n > 0 ? children_[size_t(n - 1)].get() : nullptr;
}
int Element::GetIndexInParent() const {
    if (!parent_)
        return -1;
    for (size_t i = 0; i < parent_->children_.size(); ++i)
        if (parent_->children_[i].get() == this)
            return int(i);
    return -1;
}
Element* Element::GetNextSibling() const {
    int i = GetIndexInParent();
    if (i < 0 || non_dom_)
        return nullptr;
    // The bound counts DOM children only, so the last of them has no next sibling even if non-DOM
    // children follow.
    return i + 1 < parent_->GetNumChildren() ? parent_->children_[size_t(i + 1)].get() : nullptr;
}
Element* Element::GetPreviousSibling() const {
    int i = GetIndexInParent();
    return i > 0 && !non_dom_ ? parent_->children_[size_t(i - 1)].get() : nullptr;
}

// ---- Identity ----

void Element::SetId(const String& id) { SetAttribute("id", id); }

// Asking for the state the class already has changes nothing, which also keeps the names unique.
// The attribute is written directly, because SetAttribute would lead to the names being parsed
// back into classes_.
void Element::SetClass(const String& name, bool activate) {
    auto it = std::find(classes_.begin(), classes_.end(), name);
    if (activate == (it != classes_.end()))
        return;
    if (activate)
        classes_.push_back(name);
    else
        classes_.erase(it);
    attributes_["class"] = GetClassNames();
    DirtyStyle();
}
bool Element::IsClassSet(const String& name) const {
    return std::find(classes_.begin(), classes_.end(), name) != classes_.end();
}
void Element::SetClassNames(const String& names) { SetAttribute("class", names); }
String Element::GetClassNames() const {
    String s;
    for (auto& c : classes_) {
        if (!s.empty())
            s += ' ';
        s += c;
    }
    return s;
}
void Element::SetPseudoClass(const String& name, bool activate) {
    auto it = std::find(pseudo_classes_.begin(), pseudo_classes_.end(), name);
    if (activate == (it != pseudo_classes_.end()))
        return;
    if (activate)
        pseudo_classes_.push_back(name);
    else
        pseudo_classes_.erase(it);
    DirtyStyle();
}
bool Element::IsPseudoClassSet(const String& name) const {
    return std::find(pseudo_classes_.begin(), pseudo_classes_.end(), name) != pseudo_classes_.end();
}

// ---- Attributes ----

void Element::SetAttributeVariant(const String& name, const Variant& value) {
    attributes_[name] = value;
    ElementAttributes changed{{name, value}};
    OnAttributeChange(changed);
}
Variant* Element::GetAttribute(const String& name) {
    auto it = attributes_.find(name);
    return it == attributes_.end() ? nullptr : &it->second;
}
const Variant* Element::GetAttribute(const String& name) const {
    auto it = attributes_.find(name);
    return it == attributes_.end() ? nullptr : &it->second;
}
void Element::RemoveAttribute(const String& name) {
    auto it = attributes_.find(name);
    if (it == attributes_.end())
        return;
    attributes_.erase(it);
    // The value is empty on purpose: OnAttributeChange recognises a removal by the name no longer
    // being in attributes_.
    ElementAttributes changed{{name, Variant()}};
    OnAttributeChange(changed);
}
// All values are stored before the single notification, so whoever handles it sees the complete
// set.
void Element::SetAttributes(const ElementAttributes& attributes) {
    for (auto& [k, v] : attributes)
        attributes_[k] = v;
    if (!attributes.empty())
        OnAttributeChange(attributes);
}

// The caller must have updated attributes_ already, since that map decides whether a name counts
// as set or removed.
void Element::OnAttributeChange(const ElementAttributes& changed) {
    for (auto& [name, value] : changed) {
        bool present = attributes_.count(name) != 0;
        if (name == "id") {
            id_ = present ? value.Get<String>() : String();
            DirtyStyle();
        } else if (name == "class") {
            // The list is rebuilt from nothing: "a  b a" gives a and b, because runs of white
            // space are skipped and repeats dropped.
            classes_.clear();
            String s = present ? value.Get<String>() : String();
            size_t i = 0;
            while (i < s.size()) {
                // The cast is needed because std::isspace is undefined for negative values, which
                // a plain char can hold for bytes above 127.
                while (i < s.size() && std::isspace((unsigned char)s[i]))
                    ++i;
                size_t b = i;
                while (i < s.size() && !std::isspace((unsigned char)s[i]))
                    ++i;
                if (i > b) {
                    String c = s.substr(b, i - b);
                    if (!IsClassSet(c))
                        classes_.push_back(c);
                }
            }
            DirtyStyle();
        } else if (name == "style") {
            inline_properties_.clear();
            if (present) {
                String src = owner_document_ ? owner_document_->GetSourceURL() : String();
                StyleSheet::ParseDeclarations(
                    value.Get<String>(), (src.empty() ? String("[inline style]") : src) + " (style of <" + tag_ + ">)",
                    inline_properties_);
            }
            DirtyStyle();
        } else if (name.size() > 2 && name[0] == 'o' && name[1] == 'n') {
            if (present)
                HandleEventAttribute(name, value);
        } else {
            // Attribute selectors may match on anything else.
            DirtyStyle();
        }
    }
}

void Element::HandleEventAttribute(const String& name, const Variant& value) {
    EventListener* listener = Factory::InstanceEventListener(value.Get<String>(), this);
    if (!listener)
        return;
    attribute_listeners_.push_back(listener);
    // The first two letters are cut off, so "onclick" listens for "click", outside the capture
    // phase.
    AddEventListener(name.substr(2), listener, false);
}

// ---- Properties ----

bool Element::SetProperty(const String& name, const String& value) {
    PropertyMap parsed;
    if (!StyleSheetSpecification::ParsePropertyDeclaration(parsed, name, value))
        return false;
    for (auto& [id, p] : parsed)
        SetProperty(id, p);
    return true;
}
// True means that the property is known, not that anything changed.
bool Element::SetProperty(PropertyId id, const Property& property) {
    if (!StyleSheetSpecification::GetProperty(id))
        return false;
    // The same value again changes no style: a UI that sets its colours on
    // every pass restyles and lays out nothing while they stay.
    const auto found = local_properties_.find(id);
    if (found != local_properties_.end() && found->second == property &&
        found->second.specificity == property.specificity)
        return true;
    local_properties_[id] = property;
    DirtyStyle();
    return true;
}
void Element::RemoveProperty(const String& name) {
    PropertyMap parsed;
    // A name with no id of its own is tried as a shorthand. The values "0" and "auto" are
    // throwaway ones, parsed only to learn which properties the name covers.
    PropertyId id = StyleSheetSpecification::GetPropertyId(name);
    if (id != PropertyId::Invalid) {
        RemoveProperty(id);
        return;
    }
    // A shorthand removes every property it sets.
    if (StyleSheetSpecification::ParsePropertyDeclaration(parsed, name, "0") ||
        StyleSheetSpecification::ParsePropertyDeclaration(parsed, name, "auto"))
        for (auto& [pid, p] : parsed)
            RemoveProperty(pid);
}
void Element::RemoveProperty(PropertyId id) {
    if (local_properties_.erase(id))
        DirtyStyle();
}
const Property* Element::GetLocalProperty(PropertyId id) const {
    auto it = local_properties_.find(id);
    return it == local_properties_.end() ? nullptr : &it->second;
}
const Property* Element::GetLocalProperty(const String& name) const {
    return GetLocalProperty(StyleSheetSpecification::GetPropertyId(name));
}
const Property* Element::GetProperty(const String& name) {
    return GetProperty(StyleSheetSpecification::GetPropertyId(name));
}

// Searches from the strongest source to the weakest: animated values, local properties, important
// rules, the inline style, other rules, the parent if the property is inherited, and at last the
// default. Null is returned only for an id without a definition. The pointer leads into those
// stores, so use it before styles or properties change again.
const Property* Element::GetProperty(PropertyId id) {
    const PropertyDefinition* def = StyleSheetSpecification::GetProperty(id);
    if (!def)
        return nullptr;
    if (owner_document_ || dynamic_cast<ElementDocument*>(this)) {
        // Matched rules are current only after a style pass.
        if (style_dirty_) {
            if (ElementDocument* doc = GetOwnerDocument())
                doc->UpdateDocument();
        }
    }
    if (auto it = animated_properties_.find(id); it != animated_properties_.end())
        return &it->second;
    if (auto it = local_properties_.find(id); it != local_properties_.end())
        return &it->second;
    const Property* important = nullptr;
    // Searched from the back because later entries win over earlier ones. A specificity of 1 marks
    // an important declaration.
    for (auto it = matched_rules_.rbegin(); it != matched_rules_.rend(); ++it) {
        auto f = (*it)->properties->find(id);
        if (f != (*it)->properties->end() && f->second.specificity == 1) {
            important = &f->second;
            break;
        }
    }
    if (important)
        return important;
    if (auto it = inline_properties_.find(id); it != inline_properties_.end())
        return &it->second;
    for (auto it = matched_rules_.rbegin(); it != matched_rules_.rend(); ++it) {
        auto f = (*it)->properties->find(id);
        if (f != (*it)->properties->end())
            return &f->second;
    }
    // The parent runs the same search, so the sources of each ancestor are tried before the
    // default is used.
    if (def->inherited && parent_)
        return parent_->GetProperty(id);
    return &def->default_value;
}

float Element::GetDpRatio() const {
    Context* c = GetContext();
    return c ? c->GetDensityIndependentPixelRatio() : 1.f;
}

// The reference is what 100 percent stands for: 50 percent of 200 gives 100, and 1.5em at a font
// size of 16 gives 24. Without a context the viewport units give 0, and without a document rem
// counts on a font size of 12. Units not listed pass their number through, and every result is
// clamped.
float Element::ResolveLength(const Property& p, float reference) {
    float v = p.value.Get<float>();
    auto resolve = [&]() -> float {
        switch (p.unit) {
            case Unit::DP:
                return v * GetDpRatio();
            case Unit::PERCENT:
                return v * 0.01f * reference;
            case Unit::EM:
                return v * computed_.font_size;
            case Unit::REM: {
                ElementDocument* d = GetOwnerDocument();
                return v * (d ? d->computed_.font_size : 12.f);
            }
            case Unit::VW: {
                Context* c = GetContext();
                return c ? v * 0.01f * float(c->GetDimensions().x) : 0.f;
            }
            case Unit::VH: {
                Context* c = GetContext();
                return c ? v * 0.01f * float(c->GetDimensions().y) : 0.f;
            }
            default:
                return v;
        }
    };
    // Every length the layout and the drawing see stays in range.
    return detail::clamp_pixels(resolve());
}

const ComputedValues& Element::GetComputedValues() {
    if (style_dirty_)
        if (ElementDocument* doc = GetOwnerDocument())
            doc->UpdateDocument();
    return computed_;
}

void Element::NoteChange() const {
    if (Context* c = GetContext())
        c->NoteChange();
}

// The climb stops at the first marked ancestor, as those above it are marked too, which keeps
// repeated changes cheap. It starts at the parent whatever this element's own flag says, so a
// newly attached child with old flags still gets its ancestors marked.
void Element::DirtyStyle() {
    NoteChange();
    style_dirty_ = true;
    cascaded_valid_ = false;
    for (Element* p = parent_; p && !p->child_style_dirty_; p = p->parent_)
        p->child_style_dirty_ = true;
    child_style_dirty_ = true;
}

// Unlike DirtyStyle, the climb starts at the element itself and ends at once if that is already
// marked. AppendChild therefore calls this on the parent, as a new child may arrive with its flag
// set.
void Element::DirtyLayout() {
    NoteChange();
    for (Element* e = this; e && !e->layout_dirty_; e = e->parent_)
        e->layout_dirty_ = true;
    layout_dirty_ = true;
}

// ---- Markup ----

void Element::SetInnerRML(const String& rml) {
    while (GetNumChildren() > 0)
        RemoveChild(GetChild(0));
    if (!rml.empty())
        Factory::InstanceElementText(this, rml);
    DirtyLayout();
}

static void write_rml(const Element& e, String& out) {
    if (auto* t = dynamic_cast<const ElementText*>(&e)) {
        out += detail::escape_markup(t->GetText());
        return;
    }
    out += '<';
    out += e.GetTagName();
    std::vector<std::pair<String, String>> attrs;
    for (auto& [k, v] : e.GetAttributes())
        attrs.emplace_back(k, v.Get<String>());
    // Sorted by name so that the output does not depend on the order in which the map yields its
    // entries.
    std::sort(attrs.begin(), attrs.end());
    for (auto& [k, v] : attrs)
        out += " " + k + "=\"" + detail::escape_markup(v) + "\"";
    if (e.GetNumChildren() == 0) {
        out += "/>";
        return;
    }
    out += '>';
    for (int i = 0; i < e.GetNumChildren(); ++i)
        write_rml(*e.GetChild(i), out);
    out += "</" + e.GetTagName() + ">";
}
// Writes the children but not the element itself. Pseudo-classes and values set through
// SetProperty are not attributes, so they do not appear.
String Element::GetInnerRML() const {
    String out;
    for (int i = 0; i < GetNumChildren(); ++i)
        write_rml(*GetChild(i), out);
    return out;
}

// ---- Focus ----

bool Element::Focus(bool focus_visible) {
    Context* c = GetContext();
    return c && c->OnFocusChange(this, focus_visible);
}
// Focus passes to the document instead of being dropped, and only if this very element holds it.
void Element::Blur() {
    Context* c = GetContext();
    if (c && c->GetFocusElement() == this)
        c->OnFocusChange(GetOwnerDocument(), false);
}
void Element::Click() {
    Dictionary params;
    DispatchEvent("click", params);
}

// ---- Events ----

void Element::AddEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
    if (!listener)
        return;
    listeners_.push_back({event, listener, in_capture_phase});
    listener->OnAttach(this);
}
// Type, listener and phase must all match, and one entry is removed per call. It is erased before
// OnDetach runs, so the list no longer holds the pointer if the listener deletes itself there.
void Element::RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const ListenerEntry& e) {
        return e.type == event && e.listener == listener && e.capture == in_capture_phase;
    });
    if (it == listeners_.end())
        return;
    listeners_.erase(it);
    listener->OnDetach(this);
}

// At the target both kinds of listener run, in the order they were added; elsewhere only those
// registered for the current pass do.
void Element::RunListeners(Event& event, bool capture_pass, bool target_phase) {
    Element* element = this;
    // The list may change while listeners run: walk a copy.
    struct Entry {
        EventListener* l;
        bool capture;
    };
    std::vector<Entry> entries;
    for (auto& e : listeners_)
        if (e.type == event.GetType() && (target_phase || e.capture == capture_pass))
            entries.push_back({e.listener, e.capture});
    event.SetCurrentElement(element);
    for (auto& e : entries) {
        // Tested before each call, because the listener before it may have destroyed the element
        // or stopped the event.
        if (!detail::DispatchGuard::alive(element) || !event.IsImmediatePropagating())
            return;
        e.l->ProcessEvent(event);
    }
}

bool Element::DispatchEvent(const String& type, const Dictionary& parameters, bool interruptible, bool bubbles) {
    detail::DispatchGuard guard;
    Event event(this, type, parameters, interruptible, bubbles);
    ElementList path;
    // The path is taken once, so listeners that move elements do not change the route. It runs
    // from the parent upwards: capture walks it backwards, from the root down, and bubbling walks
    // it forwards.
    for (Element* e = parent_; e; e = e->parent_)
        path.push_back(e);
    event.SetPhase(EventPhase::Capture);
    for (auto it = path.rbegin(); it != path.rend() && event.IsPropagating(); ++it)
        if (detail::DispatchGuard::alive(*it))
            (*it)->RunListeners(event, true, false);
    if (event.IsPropagating() && detail::DispatchGuard::alive(this)) {
        event.SetPhase(EventPhase::Target);
        RunListeners(event, true, true);
    }
    if (bubbles) {
        event.SetPhase(EventPhase::Bubble);
        for (Element* e : path) {
            if (!event.IsPropagating())
                break;
            if (detail::DispatchGuard::alive(e))
                e->RunListeners(event, false, false);
        }
    }
    // Read before the default actions, so the returned value reflects only what the listeners did.
    bool completed = event.IsPropagating();
    // Default actions run on the target and then on its ancestors, whether or not a listener stopped the event.
    if (detail::DispatchGuard::alive(this)) {
        event.SetPhase(EventPhase::Target);
        event.SetCurrentElement(this);
        ProcessDefaultAction(event);
    }
    if (bubbles) {
        event.SetPhase(EventPhase::Bubble);
        for (Element* e : path) {
            if (!detail::DispatchGuard::alive(e))
                break;
            event.SetCurrentElement(e);
            e->ProcessDefaultAction(event);
        }
    }
    return completed;
}

void Element::ProcessDefaultAction(Event& event) {}

// ---- Queries ----

Element* Element::GetElementById(const String& id) {
    if (id.empty())
        return nullptr;
    std::vector<Element*> stack{this};
    while (!stack.empty()) {
        Element* e = stack.back();
        stack.pop_back();
        if (e != this && e->id_ == id)
            return e;
        for (auto it = e->children_.rbegin(); it != e->children_.rend(); ++it)
            stack.push_back(it->get());
    }
    return nullptr;
}
// Every descendant, in document order, that the test accepts.
template <typename Test>
static void collect_descendants(Element* root, ElementList& out, Test test) {
    out.clear();
    std::vector<Element*> stack;
    // The root itself is left out, and non-DOM children are included. Children are pushed last to
    // first so that the first is popped first, which gives document order.
    for (int i = root->GetNumChildren(true); i-- > 0;)
        stack.push_back(root->GetChild(i));
    while (!stack.empty()) {
        Element* e = stack.back();
        stack.pop_back();
        if (test(e))
            out.push_back(e);
        for (int i = e->GetNumChildren(true); i-- > 0;)
            stack.push_back(e->GetChild(i));
    }
}
void Element::GetElementsByTagName(ElementList& out, const String& tag) {
    collect_descendants(this, out, [&](Element* e) { return e->tag_ == tag; });
}
void Element::GetElementsByClassName(ElementList& out, const String& class_name) {
    collect_descendants(this, out, [&](Element* e) { return e->IsClassSet(class_name); });
}
void Element::QuerySelectorAll(ElementList& out, const String& selectors) {
    out.clear();
    // An empty block turns the selector text into a rule that the style sheet parser can read. An
    // element that matches several of the rules is listed once, since the test ends at the first
    // match.
    auto sheet = StyleSheet::Parse(selectors + "{}", "[selector]");
    if (sheet->GetRules().empty())
        return;
    collect_descendants(this, out, [&](Element* e) {
        for (auto& r : sheet->GetRules())
            if (r.selector.Matches(*e))
                return true;
        return false;
    });
}
// Collects all matches and keeps the first in document order, so it costs as much as
// QuerySelectorAll.
Element* Element::QuerySelector(const String& selectors) {
    ElementList all;
    QuerySelectorAll(all, selectors);
    return all.empty() ? nullptr : all.front();
}

// ---- Text ----

void ElementText::SetText(const String& text) {
    if (text == text_)
        return;
    text_ = text;
    DirtyLayout();
}

}  // namespace Rml
