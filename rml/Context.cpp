// Contexts: documents in stacking order, update, hover and active chains,
// mouse, keyboard and text input turned into events, focus, tab order and
// directional navigation.

#include "rml/Context.h"

#include "rml/Controls.h"
#include "rml/Internal.h"

#include <algorithm>

namespace Rml {

// The root element owns the documents as its children, while documents_ holds plain pointers in
// stacking order with the topmost at the back. The two must be changed together when a document
// comes or goes.
Context::Context(const String& name, Vector2i dimensions, RenderInterface* render_interface)
    : name_(name),
      dimensions_(dimensions),
      render_interface_(render_interface),
      root_(std::make_unique<Element>("#root")) {}

// Unloading moves the documents into unload_queue_, since they normally outlive the call until the
// next Update. No update follows here, so the queue is emptied by hand while the context's other
// members still exist.
Context::~Context() {
    UnloadAllDocuments();
    unload_queue_.clear();
}

void Context::SetDimensions(Vector2i dimensions) {
    if (dimensions == dimensions_)
        return;
    dimensions_ = dimensions;
    NoteChange();
    for (auto* d : documents_) {
        // Media queries may now hold differently.
        auto& sheet = d->GetStyleSheetContainer();
        // Size changes alter styles through media queries, so a sheet without them keeps its
        // styles and the document just lays out and hears OnResize.
        if (sheet && sheet->GetCompiledStyleSheet()->HasMediaQueries())
            d->DirtyStyle();
        d->DirtyLayout();
        d->OnResize();
    }
}

void Context::SetDensityIndependentPixelRatio(float ratio) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // ratios.
    if (!(ratio > 0) || ratio == dp_ratio_)
        return;
    dp_ratio_ = ratio;
    NoteChange();
    for (auto* d : documents_)
        d->ReloadStyleSheet();
}

double Context::GetElapsedTime() const { return GetSystemInterface()->GetElapsedTime(); }

// Parents are updated before their children. The child count is read afresh on each turn because
// OnUpdate may add or remove children.
static void run_updates(Element* e, double now) {
    if (!e->HasAnimations() && e->GetNumChildren(true) == 0) {
        e->OnUpdate();
        return;
    }
    e->OnUpdate();
    for (int i = 0; i < e->GetNumChildren(true); ++i)
        run_updates(e->GetChild(i), now);
}

// One frame: free what was unloaded earlier, step scrolls and animations, then bring styles and
// layout up to date. Documents unloaded during events since the last call are destroyed on the
// first line, so a pointer to one must not be kept across an Update.
bool Context::Update() {
    unload_queue_.clear();
    double now = GetElapsedTime();
    StepSmoothScrolls(now);
    // Asked after the step, so a scroll that has just reached its end no longer counts as moving.
    bool moving = !smooth_scrollers_.empty();
    // An index is used rather than an iterator because listeners run inside the loop and may load
    // documents, which can reallocate the list.
    for (size_t i = 0; i < documents_.size(); ++i) {
        ElementDocument* d = documents_[i];
        // The call stands to the left of the ||. The other way round, it would be skipped once
        // something moves, and later documents' animations would stall.
        moving = RunAnimationsRecursive(d, now) || moving;
        d->UpdateDocument();
        run_updates(d, now);
        // The second pass takes in what OnUpdate changed, so that drawing does not lag a frame
        // behind; the first gave OnUpdate current values to work from.
        d->UpdateDocument();
    }
    // What moves draws otherwise next time, also through a delay that
    // changes nothing yet.
    if (moving)
        NoteChange();
    return true;
}

void Context::StepSmoothScrolls(double now) {
    // Works on a copy, because scroll listeners can start scrolls or detach elements and so change
    // the member list. The lookup below then skips entries that have been dropped, whose pointers
    // may no longer be valid.
    ElementList scrollers = smooth_scrollers_;
    for (Element* e : scrollers) {
        if (std::find(smooth_scrollers_.begin(), smooth_scrollers_.end(), e) == smooth_scrollers_.end())
            continue;  // gone meanwhile
        detail::SmoothScroll* s = e->smooth_scroll_.get();
        // The scroll was ended elsewhere, so just its list entry is left to remove.
        if (!s) {
            smooth_scrollers_.erase(std::find(smooth_scrollers_.begin(), smooth_scrollers_.end(), e));
            continue;
        }
        // Progress from 0 to 1, clamped so that a late frame lands exactly on the target. The
        // quadratic ease-out runs fast first: at t = 0.5 it gives 0.75, so a scroll from 0 to 200
        // already stands at 150.
        float t = float(std::clamp((now - s->start) / detail::kSmoothScrollDuration, 0.0, 1.0));
        float eased = Tween(Tween::Quadratic, Tween::Out)(t);
        Vector2f at = s->from + (s->to - s->from) * eased;
        Vector2f before = e->scroll_offset_;
        // Marks the two writes below as the animation's own while they run, to tell them from
        // scroll changes made by others.
        s->stepping = true;
        e->SetScrollLeft(at.x);
        e->SetScrollTop(at.y);
        s->stepping = false;
        if (t >= 1) {
            // The scroll is finished and unlisted before the event goes out, so a listener that
            // starts a new one on the same element does not have it wiped. The pointer s is dead
            // from here on.
            e->smooth_scroll_.reset();
            smooth_scrollers_.erase(std::find(smooth_scrollers_.begin(), smooth_scrollers_.end(), e));
        }
        // Compares the real offset, so a step that moved nothing sends no event.
        if (!(e->scroll_offset_ == before))
            e->DispatchEvent("scroll", {}, false, true);
    }
}

// Begins a scroll that StepSmoothScrolls carries on at each Update. One already running is
// replaced: it starts again from the current offset with the full duration ahead of it.
void detail::start_smooth_scroll(Element* container, Vector2f target) {
    Context* context = container->GetContext();
    // Without a context nobody would step the animation, so the container jumps to the target at
    // once.
    if (!context) {
        container->SetScrollLeft(target.x);
        container->SetScrollTop(target.y);
        return;
    }
    auto s = std::make_unique<SmoothScroll>();
    s->from = container->scroll_offset_;
    s->to = target;
    s->start = context->GetElapsedTime();
    container->smooth_scroll_ = std::move(s);
    context->NoteChange();
    auto& list = context->smooth_scrollers_;
    // A container stands in the list once, even when its scroll is restarted; the step code erases
    // a single entry when it ends.
    if (std::find(list.begin(), list.end(), container) == list.end())
        list.push_back(container);
}

// Runs the animations of the element and its descendants and tells whether any are still going.
// HasAnimations is asked again after the run, so one that ends in this frame does not count.
bool Context::RunAnimationsRecursive(Element* e, double now) {
    bool moving = false;
    if (e->HasAnimations()) {
        e->RunAnimations(now);
        moving = e->HasAnimations();
    }
    for (int i = 0; i < e->GetNumChildren(true); ++i)
        moving = RunAnimationsRecursive(e->GetChild(i), now) || moving;
    return moving;
}

ElementDocument* Context::CreateDocument(const String& instancer_name) {
    ElementPtr element = Factory::InstanceElement(nullptr, instancer_name, instancer_name, {});
    auto* doc = dynamic_cast<ElementDocument*>(element.get());
    // The instancer gave nothing or an element that is not a document. It is replaced by a plain
    // document that carries the requested name.
    if (!doc) {
        element = std::make_unique<ElementDocument>(instancer_name);
        doc = static_cast<ElementDocument*>(element.get());
    }
    doc->context_ = this;
    // The plain pointer goes into the stacking list before ownership moves to the root; doc stays
    // valid because moving the owner does not move the element.
    documents_.push_back(doc);
    root_->AppendChild(std::move(element));
    doc->SetOwnerDocumentRecursive(doc);
    // A new document starts hidden through a property of its own and stays so until it is shown.
    doc->SetProperty(PropertyId::Visibility, Property(int(Style::Visibility::Hidden), Unit::KEYWORD));
    detail::notify_document_load(doc);
    return doc;
}

// Plugins hear of the document before it exists. It is then parsed and its header applied while
// still outside the tree, and it joins the list and the root once complete. The load event comes
// last, so listeners find a finished, though hidden, document.
ElementDocument* Context::LoadDocumentFromMemory(const String& document_rml, const String& source_url) {
    for (Plugin* p : GetPlugins())
        if (p->GetEventClasses() & Plugin::EVT_DOCUMENT)
            p->OnDocumentOpen(this, source_url);
    auto element = std::make_unique<ElementDocument>("body");
    ElementDocument* doc = element.get();
    doc->context_ = this;
    doc->source_url_ = source_url;
    DocumentHeader header;
    header.source = source_url;
    detail::parse_markup(doc, document_rml, source_url, &header, true);
    doc->ProcessHeader(&header);
    documents_.push_back(doc);
    root_->AppendChild(std::move(element));
    doc->SetOwnerDocumentRecursive(doc);
    doc->SetProperty(PropertyId::Visibility, Property(int(Style::Visibility::Hidden), Unit::KEYWORD));
    detail::notify_document_load(doc);
    doc->DispatchEvent("load", {}, false, false);
    // Still a valid pointer if a load listener unloaded the document, because the unload queue
    // holds it until the next Update.
    return doc;
}

ElementDocument* Context::LoadDocument(const String& document_path) {
    String text;
    if (!ReadFile(document_path, text)) {
        Log::Message(Log::Type::Error, "cannot read document '%s'", document_path.c_str());
        return nullptr;
    }
    return LoadDocumentFromMemory(text, document_path);
}

// Listeners and plugins are told first, while the document is still in the tree and has its
// context. After that it leaves the list, the input state and the root, in this order. A document
// that is not in the list is ignored, so a second call does nothing.
void Context::UnloadDocument(ElementDocument* document) {
    auto it = std::find(documents_.begin(), documents_.end(), document);
    if (it == documents_.end())
        return;
    document->DispatchEvent("unload", {}, false, false);
    for (Plugin* p : GetPlugins())
        if (p->GetEventClasses() & Plugin::EVT_DOCUMENT)
            p->OnDocumentUnload(document);
    // Searched for again because listeners and plugins ran in between and may have loaded or
    // reordered documents, which leaves the first iterator stale.
    documents_.erase(std::find(documents_.begin(), documents_.end(), document));
    NoteChange();
    // Must come before RemoveChild: it clears focus, hover and drag pointers that lie inside the
    // document, which would dangle once the document is freed.
    OnElementDetach(document);
    // The document goes at the next update, so callers inside its events stay valid.
    ElementPtr owned = root_->RemoveChild(document);
    if (owned) {
        // While it waits in the queue the document is no longer part of this context, so it must
        // not lead back to it.
        static_cast<ElementDocument*>(owned.get())->context_ = nullptr;
        unload_queue_.push_back(std::move(owned));
    }
}

void Context::UnloadAllDocuments() {
    // Takes the topmost first. The loop ends because each call removes the document it is given
    // from the list.
    while (!documents_.empty())
        UnloadDocument(documents_.back());
}

ElementDocument* Context::GetDocument(int index) {
    // The sign is tested before the cast, since a negative index would turn into a huge size_t.
    return index >= 0 && size_t(index) < documents_.size() ? documents_[size_t(index)] : nullptr;
}
// Searches from the bottom of the stack, so with a duplicate id the lowest document wins.
ElementDocument* Context::GetDocument(const String& id) {
    for (auto* d : documents_)
        if (d->GetId() == id)
            return d;
    return nullptr;
}

// Changes the stacking list, which decides hit testing and focus fallback; the order of the root's
// children stays as it was. A document already on top reports no change.
void Context::PullDocumentToFront(ElementDocument* document) {
    auto it = std::find(documents_.begin(), documents_.end(), document);
    if (it == documents_.end())
        return;
    if (it + 1 == documents_.end())
        return;
    documents_.erase(it);
    documents_.push_back(document);
    NoteChange();
}
void Context::PushDocumentToBack(ElementDocument* document) {
    auto it = std::find(documents_.begin(), documents_.end(), document);
    if (it == documents_.end())
        return;
    if (it == documents_.begin())
        return;
    documents_.erase(it);
    documents_.insert(documents_.begin(), document);
    NoteChange();
}

void Context::OnDocumentShown(ElementDocument* document, ElementDocument::FocusFlag focus) {
    // Styles must be current before the focus rules below are asked, since the document has just
    // gone from hidden to visible.
    document->UpdateDocument();
    if (focus == ElementDocument::FocusFlag::None)
        return;
    // Keep leaves the focus alone if it is already inside this document. Otherwise it goes on and
    // focuses the document itself.
    if (focus == ElementDocument::FocusFlag::Keep && focus_ && focus_->GetOwnerDocument() == document)
        return;
    Element* target = document;
    if (focus == ElementDocument::FocusFlag::Auto) {
        ElementList all;
        // A depth-first search in document order: children are pushed last to first, so the first
        // child is popped next. The first visible element with autofocus wins.
        std::vector<Element*> stack{document};
        while (!stack.empty() && target == document) {
            Element* e = stack.back();
            stack.pop_back();
            if (e->HasAttribute("autofocus") && e->IsVisible(true)) {
                target = e;
                break;
            }
            for (int i = e->GetNumChildren(true); i-- > 0;)
                stack.push_back(e->GetChild(i));
        }
    }
    // The chosen element may refuse focus, for example a disabled control, and then the document
    // is tried instead.
    if (!target->Focus())
        document->Focus();
}

// An element and its ancestors, innermost first; empty for none.
static ElementList chain_of(Element* e) {
    ElementList out;
    for (; e; e = e->GetParentNode())
        out.push_back(e);
    return out;
}

void Context::OnDocumentHidden(ElementDocument* document) {
    if (focus_ && focus_->GetOwnerDocument() == document) {
        Element* old = focus_;
        // Cleared before the events, so that blur listeners already see no focus and a detach
        // during them has nothing to clear.
        focus_ = nullptr;
        old->SetPseudoClass("focus", false);
        old->SetPseudoClass("focus-visible", false);
        {
            // The focus leaves the whole chain, innermost first.
            detail::DispatchGuard guard;
            // The chain is collected before the first event. A listener may destroy elements in
            // it, which is why each is checked against the guard before its turn.
            for (Element* e : chain_of(old))
                if (detail::DispatchGuard::alive(e))
                    e->DispatchEvent("blur", {}, false, false);
        }
        // Focus falls back to the topmost other shown document.
        for (auto it = documents_.rbegin(); it != documents_.rend(); ++it)
            if (*it != document && (*it)->IsVisible()) {
                (*it)->Focus();
                // Stops at the first visible document whether or not it accepted the focus.
                break;
            }
    }
    // The hidden document may have lain under the pointer, so the hover is worked out again
    // without waiting for a mouse move.
    UpdateHover(0);
}

// An element counts as containing itself, and a null element is contained in nothing.
static bool contains(const Element* ancestor, const Element* e) {
    for (; e; e = e->GetParentNode())
        if (e == ancestor)
            return true;
    return false;
}

// Must run while the element is still linked to its parents, because contains climbs the parent
// chain. Pointers into the subtree are cleared silently: no blur or mouseout is sent and no
// pseudo-class is changed.
void Context::OnElementDetach(Element* element) {
    if (focus_ && contains(element, focus_))
        focus_ = nullptr;
    if (hover_ && contains(element, hover_))
        hover_ = nullptr;
    if (active_ && contains(element, active_))
        active_ = nullptr;
    if (drag_ && contains(element, drag_))
        drag_ = nullptr;
    if (scrollbar_drag_.container && contains(element, scrollbar_drag_.container))
        scrollbar_drag_.container = nullptr;
    if (last_click_element_ && contains(element, last_click_element_))
        last_click_element_ = nullptr;
    smooth_scrollers_.erase(std::remove_if(smooth_scrollers_.begin(), smooth_scrollers_.end(),
                                           [&](Element* e) { return contains(element, e); }),
                            smooth_scrollers_.end());
    // Drops the part of the chain that goes and keeps the ancestors. With button, panel, body and
    // root in the chain, removing the panel leaves body and root.
    auto drop = [&](ElementList& chain) {
        chain.erase(std::remove_if(chain.begin(), chain.end(), [&](Element* e) { return contains(element, e); }),
                    chain.end());
    };
    drop(hover_chain_);
    drop(active_chain_);
}

// Decides for clicks and direct Focus calls. The tab index is not asked, so an element outside the
// tab order can still take focus this way.
static bool can_take_focus(Element* e) {
    if (!e->IsVisible(true))
        return false;
    if (e->GetComputedValues().focus == Style::Focus::None)
        return false;
    if (auto* fc = dynamic_cast<ElementFormControl*>(e); fc && fc->IsDisabled())
        return false;
    return true;
}

// Returns whether the element accepted the focus, not whether it still has it: a listener that
// moves the focus on leaves the result true. Focusing the current element again is true as well,
// without events or a change of focus-visible.
bool Context::OnFocusChange(Element* new_focus, bool focus_visible) {
    if (!new_focus || new_focus->GetContext() != this)
        return false;
    if (new_focus == focus_)
        return true;
    // Styles changed since the last update (a container just shown) decide
    // as they will be drawn, as a browser's focus() reads them.
    if (Element* d = new_focus->GetOwnerDocument(); d && (d->style_dirty_ || d->child_style_dirty_))
        d->UpdateStyleRecursive(false, nullptr);
    if (!can_take_focus(new_focus))
        return false;
    Element* old = focus_;
    // Set before the events go out, so a listener's nested focus change shows up as focus_
    // differing from new_focus, and the loops below stop instead of overwriting it.
    focus_ = new_focus;
    // Both chains are fixed before listeners can change the tree. If A and B share the panel P,
    // moving from A to B blurs A and focuses B, and P hears nothing. Moving from P to its child A
    // blurs P and focuses A.
    const ElementList old_chain = chain_of(old);
    const ElementList new_chain = chain_of(new_focus);
    if (old) {
        old->SetPseudoClass("focus", false);
        old->SetPseudoClass("focus-visible", false);
    }
    // Every element the focus leaves gets a blur of its own, innermost first
    // (the old focus always, also when the new one lies inside it); every
    // element it enters gets a focus, outermost first, the new focus last and
    // always. Those it stays inside hear nothing.
    const auto in = [](const ElementList& chain, Element* e) {
        return std::find(chain.begin(), chain.end(), e) != chain.end();
    };
    {
        detail::DispatchGuard guard;
        for (auto it = old_chain.begin(); it != old_chain.end() && focus_ == new_focus; ++it)
            if ((*it == old || !in(new_chain, *it)) && detail::DispatchGuard::alive(*it))
                (*it)->DispatchEvent("blur", {}, false, false);
        // The new element may also have been destroyed by a blur listener, so it must be checked
        // before its pseudo-classes are touched.
        if (focus_ != new_focus || !detail::DispatchGuard::alive(new_focus))
            return true;  // a blur listener moved focus on
        new_focus->SetPseudoClass("focus", true);
        new_focus->SetPseudoClass("focus-visible", focus_visible);
        for (auto it = new_chain.rbegin(); it != new_chain.rend(); ++it) {
            if ((*it != new_focus && in(old_chain, *it)) || !detail::DispatchGuard::alive(*it))
                continue;
            (*it)->DispatchEvent("focus", {{"focus_visible", focus_visible}}, false, false);
            if (focus_ != new_focus)
                return true;  // a focus listener moved focus on
        }
    }
    return true;
}

// ---- Hit testing ----

// The point in the element's own space (its transform undone; its
// ancestors' are undone by the caller), and whether it lies in its border
// box. False when the transform cannot be undone.
bool Context::LocalPoint(Element* e, Vector2f point, Vector2f& local, bool& inside) {
    const ComputedValues& v = e->computed_;
    Vector2f pos = e->GetAbsoluteOffset(BoxArea::Border);
    Vector2f size = e->box_.GetSize(BoxArea::Border);
    local = point;
    // Without a transform the point passes through unchanged, because element offsets are absolute
    // and not relative to the parent.
    if (v.transform) {
        // The transform turns about its origin, given in absolute coordinates. The matrix
        // therefore moves that origin to zero, applies the transform and moves it back.
        Vector2f origin = pos + Vector2f(v.transform_origin_x.Resolve(size.x), v.transform_origin_y.Resolve(size.y));
        Matrix4f m = Matrix4f::Translate(origin.x, origin.y) * v.transform->ToMatrix(size, dp_ratio_, v.font_size) *
                     Matrix4f::Translate(-origin.x, -origin.y);
        // Inverse of the 2-D affine part.
        float a = m.m[0], b = m.m[1], c = m.m[4], d = m.m[5], tx = m.m[12], ty = m.m[13];
        // Zero when the transform flattens the box, such as a scale of 0. No point can be mapped
        // back then, and the element and its descendants cannot be hit.
        float det = a * d - b * c;
        if (det == 0)
            return false;
        // Takes off the translation, then applies the inverse 2x2 part. For scale 2 about (100,
        // 100), a = d = 2 and tx = ty = -100. The point (140, 100) becomes (240, 200) here and
        // (120, 100) after the division by det = 4.
        float x = point.x - tx, y = point.y - ty;
        local = {(d * x - c * y) / det, (-b * x + a * y) / det};
    }
    inside = Rectanglef{pos.x, pos.y, size.x, size.y}.Contains(local);
    return true;
}

bool Context::HitTestable(Element* e, const Element* ignore) {
    // Failing this test rules out the whole subtree, because callers do not descend further. Text
    // nodes are passed over so that the element holding the text becomes the target.
    return e != ignore && !e->text_node_ && e->computed_.display != Style::Display::None;
}

// The raised boxes of a stacking context's children and their descendants
// (not those inside a nested stacking context, which holds its own), each with
// the point in its parent's space; a box that clips and misses the point
// hides its descendants.
void Context::CollectRaised(Element* e, Vector2f point, const Element* ignore,
                            std::vector<std::pair<Element*, Vector2f>>& out) {
    for (auto& child : e->children_) {
        Element* c = child.get();
        if (!HitTestable(c, ignore))
            continue;
        if (c->IsRaised()) {
            // Stored with the point in the parent's space, since FindTarget undoes this element's
            // own transform. Its descendants are left to that call too.
            out.emplace_back(c, point);
            continue;
        }
        // Its raised boxes are gathered when FindTarget enters it; taking them here would lift
        // them out of their own stacking order.
        if (c->IsStackingContext())
            continue;
        Vector2f local;
        bool inside = false;
        if (!LocalPoint(c, point, local, inside))
            continue;
        const ComputedValues& v = c->computed_;
        if ((v.overflow_x != Style::Overflow::Visible || v.overflow_y != Style::Overflow::Visible) && !inside)
            continue;
        CollectRaised(c, local, ignore, out);
    }
}

// Returns the topmost element under the point within this subtree, or null. It tries raised boxes,
// then the remaining children, then the element itself, so that what is drawn on top is found
// first.
Element* Context::FindTarget(Element* e, Vector2f point, const Element* ignore) {
    if (!HitTestable(e, ignore))
        return nullptr;
    const ComputedValues& v = e->computed_;
    Vector2f local;
    bool inside = false;
    if (!LocalPoint(e, point, local, inside))
        return nullptr;
    bool clips = v.overflow_x != Style::Overflow::Visible || v.overflow_y != Style::Overflow::Visible;
    // A box that clips hides whatever sticks out of it. Without clipping the search goes on even
    // when the point is outside, because children may overflow their parent.
    if (clips && !inside)
        return nullptr;
    // A stacking context's raised boxes lie over the rest of it: the highest
    // z-index first, of one z-index the last drawn first.
    if (e->IsStackingContext()) {
        std::vector<std::pair<Element*, Vector2f>> raised;
        CollectRaised(e, local, ignore, raised);
        // The stable sort keeps tree order within one z-index, and the walk runs backwards. With
        // z-indexes 1, 3, 3 the second 3 is tried first, then the first 3, then 1.
        std::stable_sort(raised.begin(), raised.end(), [](const auto& x, const auto& y) {
            return x.first->computed_.z_index < y.first->computed_.z_index;
        });
        for (auto it = raised.rbegin(); it != raised.rend(); ++it)
            if (Element* hit = FindTarget(it->first, it->second, ignore))
                return hit;
    }
    // Children on top first: positioned ones, then in reverse order; the
    // raised ones were tried above.
    std::vector<Element*> order;
    for (auto& c : e->children_)
        if (!c->IsRaised())
            order.push_back(c.get());
    std::stable_sort(order.begin(), order.end(), [](Element* x, Element* y) {
        auto key = [](Element* z) {
            // Static elements get 0 and a positioned one with z-index 0 gets 1, so it lies above
            // its static siblings.
            return z->computed_.position != Style::Position::Static ? 1.f + z->computed_.z_index : 0.f;
        };
        return key(x) < key(y);
    });
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (Element* hit = FindTarget(*it, local, ignore))
            return hit;
    // Visibility and pointer-events are tested for the element itself after its children had their
    // turn, so a child can be hit inside a parent that cannot. A miss lets the search go on to
    // what lies underneath.
    if (inside && v.visibility == Style::Visibility::Visible && v.pointer_events != Style::PointerEvents::None)
        return e;
    return nullptr;
}

Element* Context::GetElementAtPoint(Vector2f point, const Element* ignore) {
    for (auto it = documents_.rbegin(); it != documents_.rend(); ++it) {
        ElementDocument* d = *it;
        if (!d->IsVisible())
            continue;
        // Boxes must be laid out before they are tested, or the hit would follow the positions of
        // an earlier frame.
        d->UpdateDocument();
        if (Element* hit = FindTarget(d, point, ignore))
            return hit;
        // A modal document keeps the pointer from the documents below it, even where the point
        // misses its own content.
        if (d->IsModal())
            return nullptr;
    }
    return nullptr;
}

// The mouse move and button functions return the opposite of this: true says that the pointer was
// over no element.
bool Context::IsMouseInteracting() const { return hover_ && hover_ != root_.get(); }

Dictionary Context::MouseParameters(int button, int modifiers) const {
    Dictionary p{{"mouse_x", mouse_.x}, {"mouse_y", mouse_.y}};
    // A negative button stands for events that have none, such as moves and the wheel; the key is
    // then left out altogether.
    if (button >= 0)
        p["button"] = button;
    p["ctrl_key"] = (modifiers & Input::KM_CTRL) != 0;
    p["shift_key"] = (modifiers & Input::KM_SHIFT) != 0;
    p["alt_key"] = (modifiers & Input::KM_ALT) != 0;
    p["meta_key"] = (modifiers & Input::KM_META) != 0;
    return p;
}

// Works out again what lies under the pointer and updates the pseudo-classes, the chain and then
// the events, so listeners find the new state in place. It runs at the start of each mouse
// function, since the layout may have changed while the pointer stood still.
void Context::UpdateHover(int modifiers) {
    Element* hit = mouse_inside_ ? GetElementAtPoint(Vector2f(float(mouse_.x), float(mouse_.y))) : nullptr;
    ElementList chain = chain_of(hit);
    // Done even when the innermost element stays the same, because its ancestors may differ from
    // those of the last time.
    for (Element* e : hover_chain_)
        if (std::find(chain.begin(), chain.end(), e) == chain.end())
            e->SetPseudoClass("hover", false);
    for (Element* e : chain)
        e->SetPseudoClass("hover", true);
    const ElementList old_chain = std::move(hover_chain_);
    hover_chain_ = chain;
    if (hit != hover_) {
        hover_ = hit;
        // Each element the pointer leaves gets a mouseout of its own (innermost
        // first), each it enters a mouseover (outermost first); those it stays
        // over get neither.
        detail::DispatchGuard guard;
        for (Element* e : old_chain)
            if (std::find(chain.begin(), chain.end(), e) == chain.end() && detail::DispatchGuard::alive(e))
                e->DispatchEvent("mouseout", MouseParameters(-1, modifiers));
        // Stops as soon as a listener leads to another hover, for entering the rest would no
        // longer be true. The mouseout loop has no such test, since those elements were left in
        // any case.
        for (auto it = chain.rbegin(); it != chain.rend() && hover_ == hit; ++it)
            if (std::find(old_chain.begin(), old_chain.end(), *it) == old_chain.end() &&
                detail::DispatchGuard::alive(*it))
                (*it)->DispatchEvent("mouseover", MouseParameters(-1, modifiers));
    }
    // Reads hover_ again, as listeners may have changed it. With nothing under the pointer the
    // last cursor stays.
    if (Element* cursor_source = hover_)
        GetSystemInterface()->SetMouseCursor(cursor_source->computed_.cursor);
}

// ---- Mouse ----

bool Context::ProcessMouseMove(int x, int y, int modifiers) {
    mouse_ = {x, y};
    mouse_inside_ = true;
    UpdateHover(modifiers);
    if (hover_)
        hover_->DispatchEvent("mousemove", MouseParameters(-1, modifiers));
    DragScrollbar();
    if (drag_) {
        // A press becomes a drag after more than 3 pixels on either axis, so a slightly shaky
        // click does not. From (100, 100), x = 103 is still a press and x = 104 starts the drag.
        if (!drag_started_ && (std::abs(x - drag_start_.x) > 3 || std::abs(y - drag_start_.y) > 3)) {
            drag_started_ = true;
            drag_->DispatchEvent("dragstart", MouseParameters(0, modifiers));
        }
        // The move that starts a drag also sends its first drag event. The pointer is tested again
        // because a dragstart listener may have detached the element.
        if (drag_started_ && drag_)
            drag_->DispatchEvent("drag", MouseParameters(0, modifiers));
    }
    return !IsMouseInteracting();
}

bool Context::ProcessMouseLeave() {
    // The last position is kept, but the flag makes UpdateHover find nothing, which empties the
    // hover chain and sends the mouseouts.
    mouse_inside_ = false;
    UpdateHover(0);
    return true;
}

bool Context::ProcessMouseButtonDown(int button, int modifiers) {
    UpdateHover(modifiers);
    if (button == 0) {
        active_ = hover_;
        // Clears what an earlier press left behind, in case its release was not received here.
        for (Element* e : active_chain_)
            e->SetPseudoClass("active", false);
        active_chain_ = chain_of(hover_);
        for (Element* e : active_chain_)
            e->SetPseudoClass("active", true);
        // The nearest element that takes focus gets it. A press inside a form
        // control (a select's value, its box, an option) starts at the control:
        // what the control is drawn with is no focus target of its own, and
        // focus moving onto it would blur the control and close its box.
        Element* focus_from = hover_;
        for (Element* e = hover_; e; e = e->GetParentNode())
            if (dynamic_cast<ElementFormControl*>(e)) {
                focus_from = e;
                break;
            }
        // Climbs until an element accepts; Focus fails for those that cannot take it. If none
        // does, the focus stays where it was.
        for (Element* e = focus_from; e; e = e->GetParentNode())
            if (e->Focus())
                break;
        drag_ = nullptr;
        drag_started_ = false;
        // The nearest element with a drag setting decides. Block ends the search without a drag,
        // so it shields its content from a draggable ancestor.
        for (Element* e = hover_; e; e = e->GetParentNode())
            if (e->computed_.drag != Style::Drag::None) {
                if (e->computed_.drag != Style::Drag::Block)
                    drag_ = e;
                break;
            }
        drag_start_ = mouse_;
        StartScrollbarPress(hover_);
    }
    if (hover_) {
        // Held in a local because mousedown listeners can change hover_, while the double click
        // must be judged against the element that was pressed.
        Element* target = hover_;
        target->DispatchEvent("mousedown", MouseParameters(button, modifiers));
        double now = GetElapsedTime();
        // A second press on the same element within half a second is a double click, sent on the
        // press and not on the release.
        if (button == 0 && target == last_click_element_ && now - last_click_time_ < 0.5) {
            target->DispatchEvent("dblclick", MouseParameters(button, modifiers));
            // Keeps a third quick press from counting as another double click. With presses at
            // 2.0, 2.3 and 2.5, the second is double; at 2.5 the difference is 2.5 - (-1) = 3.5,
            // so it counts as a first press again.
            last_click_time_ = -1;
        } else if (button == 0) {
            last_click_time_ = now;
            last_click_element_ = target;
        }
    }
    return !IsMouseInteracting();
}

bool Context::ProcessMouseButtonUp(int button, int modifiers) {
    UpdateHover(modifiers);
    if (hover_)
        hover_->DispatchEvent("mouseup", MouseParameters(button, modifiers));
    if (button == 0) {
        // Press and release on one element click it. If one lies inside the other, the outer gets
        // the click: pressing an icon in a button and releasing on the button's edge clicks the
        // button. Unrelated elements get none.
        if (hover_ && active_ && contains(active_, hover_) && hover_ == active_)
            hover_->DispatchEvent("click", MouseParameters(button, modifiers));
        else if (hover_ && active_ && (contains(hover_, active_) || contains(active_, hover_)))
            (contains(hover_, active_) ? hover_ : active_)->DispatchEvent("click", MouseParameters(button, modifiers));
        // Cleared after the click, so click listeners still find the elements styled as active.
        for (Element* e : active_chain_)
            e->SetPseudoClass("active", false);
        active_chain_.clear();
        active_ = nullptr;
        if (drag_ && drag_started_) {
            Element* d = drag_;
            if (hover_ && d->computed_.drag == Style::Drag::DragDrop)
                hover_->DispatchEvent("dragdrop", MouseParameters(button, modifiers));
            // A dragdrop listener may have detached the dragged element. OnElementDetach then
            // cleared drag_, and no dragend is sent to it.
            if (drag_ == d)
                d->DispatchEvent("dragend", MouseParameters(button, modifiers));
        }
        drag_ = nullptr;
        drag_started_ = false;
        scrollbar_drag_.container = nullptr;
    }
    return !IsMouseInteracting();
}

// Scrolls one axis of a container, with a "scroll" event when it moved.
static void scroll_axis_to(Element* container, int axis, float value) {
    float before = axis ? container->GetScrollTop() : container->GetScrollLeft();
    if (axis)
        container->SetScrollTop(value);
    else
        container->SetScrollLeft(value);
    // Compares what the setter left in place and not the value asked for, so pushing against the
    // end of the range sends no event.
    if ((axis ? container->GetScrollTop() : container->GetScrollLeft()) != before)
        container->DispatchEvent("scroll", {}, false, true);
}

// Recognises a press on a container's scrollbar. On the knob it records the start of a drag, which
// DragScrollbar follows on later moves; on the rest of the bar it scrolls one page right away.
bool Context::StartScrollbarPress(Element* target) {
    scrollbar_drag_.container = nullptr;
    if (!target)
        return false;
    // Passes the bar itself or a direct child of it, such as the knob. The test against
    // scrollbars_ further down then rejects other elements that are not part of the DOM.
    if (!target->non_dom_ && !(target->parent_ && target->parent_->non_dom_))
        return false;
    Element* bar = target->non_dom_ ? target : target->parent_;
    Element* container = bar->parent_;
    if (!container || (container->scrollbars_[0] != bar && container->scrollbars_[1] != bar))
        return false;
    int axis = container->scrollbars_[1] == bar ? 1 : 0;
    Element* knob = nullptr;
    for (auto& c : bar->children_)
        if (c->tag_ == "sliderbar")
            knob = c.get();
    float mouse = axis ? float(mouse_.y) : float(mouse_.x);
    float scroll = axis ? container->scroll_offset_.y : container->scroll_offset_.x;
    if (target == knob) {
        // Both the pointer and the scroll position of the press are kept, since the drag is
        // measured from them.
        scrollbar_drag_ = {container, axis, mouse, scroll};
        return true;
    }
    // A press on the track pages towards the pointer, by the visible length.
    if (!knob)
        return false;
    float knob_start = axis ? knob->GetAbsoluteOffset(BoxArea::Border).y : knob->GetAbsoluteOffset(BoxArea::Border).x;
    float page = axis ? bar->box_.content.y : bar->box_.content.x;
    // A press before the knob goes back and one after it goes forward. With the knob starting at
    // 80 and a bar 200 long, a press at 50 takes the scroll from 300 to 100.
    float next = scroll + (mouse < knob_start ? -page : page);
    scroll_axis_to(container, axis, next);
    return true;
}

void Context::DragScrollbar() {
    Element* container = scrollbar_drag_.container;
    if (!container)
        return;
    int axis = scrollbar_drag_.axis;
    // The bar and its knob are looked up on every move, as either may be gone since the press.
    Element* bar = container->scrollbars_[axis];
    Element* knob = nullptr;
    if (bar)
        for (auto& c : bar->children_)
            if (c->tag_ == "sliderbar")
                knob = c.get();
    if (!knob)
        return;
    // The knob follows the pointer: its free travel maps onto the scroll range.
    float length = axis ? bar->box_.content.y : bar->box_.content.x;
    float knob_length = axis ? knob->box_.content.y : knob->box_.content.x;
    Vector2f pad = container->box_.GetSize(BoxArea::Padding);
    // How far the content can scroll: its full size less the padding box that shows it.
    float range = axis ? container->scrollable_size_.y - pad.y : container->scrollable_size_.x - pad.x;
    float travel = length - knob_length;
    // The knob fills its bar or the content fits, so there is nothing to scroll and a travel of
    // zero would be a division by zero.
    if (travel <= 0 || range <= 0)
        return;
    float mouse = axis ? float(mouse_.y) : float(mouse_.x);
    // Measured from the press and not from the last move, so rounding does not add up. With a bar
    // of 200 and a knob of 50 the travel is 150; over a range of 600, moving the pointer by 30
    // scrolls 120.
    float next = scrollbar_drag_.scroll_start + (mouse - scrollbar_drag_.mouse_start) * range / travel;
    scroll_axis_to(container, axis, next);
}

// Climbs from the element to the first container that really moves. One that is already at its end
// in this direction passes the step on to the next container outside it.
void Context::ScrollBy(Element* from, Vector2f delta) {
    for (Element* e = from; e; e = e->GetParentNode()) {
        const ComputedValues& v = e->computed_;
        bool sx = v.overflow_x == Style::Overflow::Auto || v.overflow_x == Style::Overflow::Scroll;
        bool sy = v.overflow_y == Style::Overflow::Auto || v.overflow_y == Style::Overflow::Scroll;
        if (v.smooth_scrolling && (sx || sy)) {
            // The view eases towards where the wheel sends it, as a smooth
            // ScrollIntoView does; steps that come while it moves add to
            // where it is going.
            Vector2f from_offset = e->smooth_scroll_ ? e->smooth_scroll_->to : e->scroll_offset_;
            Vector2f limit(std::max(0.f, e->GetScrollWidth() - e->GetClientWidth()),
                           std::max(0.f, e->GetScrollHeight() - e->GetClientHeight()));
            Vector2f to = from_offset;
            // Clamped here because the comparison below needs the reachable target to notice the
            // end of the range. If a running scroll heads for 300, a step of 40 makes it 340,
            // however far the view has come.
            if (sx && delta.x != 0)
                to.x = std::clamp(from_offset.x + delta.x, 0.f, limit.x);
            if (sy && delta.y != 0)
                to.y = std::clamp(from_offset.y + delta.y, 0.f, limit.y);
            if (!(to == from_offset)) {
                detail::start_smooth_scroll(e, to);
                return;
            }
            continue;
        }
        Vector2f before = e->scroll_offset_;
        if (sx && delta.x != 0)
            e->SetScrollLeft(before.x + delta.x);
        if (sy && delta.y != 0)
            e->SetScrollTop(before.y + delta.y);
        if (!(e->scroll_offset_ == before)) {
            e->DispatchEvent("scroll", {}, false, true);
            return;
        }
    }
}

bool Context::ProcessMouseWheel(Vector2f delta, int modifiers) {
    UpdateHover(modifiers);
    if (!hover_)
        return true;
    Dictionary params = MouseParameters(-1, modifiers);
    params["wheel_delta_x"] = delta.x;
    params["wheel_delta_y"] = delta.y;
    // A listener that stops the event also prevents the scrolling; the return value stays false
    // either way.
    if (hover_->DispatchEvent("mousescroll", params)) {
        // One wheel unit is 40 density-independent pixels, so at a ratio of 1.5 it scrolls 60.
        float step = 40.f * dp_ratio_;
        ScrollBy(hover_, delta * step);
    }
    // Scrolling moves the content under a resting pointer, so the hover is worked out again.
    UpdateHover(modifiers);
    return false;
}

// ---- Keyboard ----

// Spatial navigation: the nearest focusable element wholly in the direction.
static Element* nearest_in_direction(Element* from, int direction) {
    // Directions are 0 up, 1 right, 2 down and 3 left, as in the table in ProcessKeyDown. The
    // whole document is searched from the top, leaving out subtrees that cannot take focus.
    ElementDocument* doc = from->GetOwnerDocument();
    if (!doc)
        return nullptr;
    Rectanglef o = from->GetBoundingClientRect();
    Element* best = nullptr;
    float best_distance = 1e30f;
    std::vector<Element*> stack{doc};
    while (!stack.empty()) {
        Element* e = stack.back();
        stack.pop_back();
        CanFocus f = CanFocusElement(e);
        if (f == CanFocus::NoAndNoChildren)
            continue;
        if (f == CanFocus::Yes && e != from) {
            Rectanglef k = e->GetBoundingClientRect();
            // The candidate must lie entirely beyond the edge of the current element. Half a pixel
            // of tolerance lets neighbours that touch count despite rounding.
            bool ok = direction == 0   ? k.Bottom() <= o.y + 0.5f
                      : direction == 1 ? k.x >= o.Right() - 0.5f
                      : direction == 2 ? k.y >= o.Bottom() - 0.5f
                                       : k.Right() <= o.x + 0.5f;
            if (ok) {
                float dx = (k.x + k.width / 2) - (o.x + o.width / 2), dy = (k.y + k.height / 2) - (o.y + o.height / 2);
                bool vertical = direction == 0 || direction == 2;
                // Measured between centres, with the sideways offset counted twice to favour what
                // lies straight ahead. Going down, an element 100 below and 30 aside scores 160
                // and loses to one 150 straight below.
                float d = vertical ? std::abs(dy) + 2 * std::abs(dx) : std::abs(dx) + 2 * std::abs(dy);
                // The strict comparison gives a tie to the element that comes first in document
                // order.
                if (d < best_distance) {
                    best_distance = d;
                    best = e;
                }
            }
        }
        for (int i = e->GetNumChildren(); i-- > 0;)
            stack.push_back(e->GetChild(i));
    }
    return best;
}

// The target's listeners hear the key first; if they let it pass, tab, return and the arrow keys
// get their built-in action. False means the key was used or stopped, true leaves it to the
// caller.
bool Context::ProcessKeyDown(Input::KeyIdentifier key, int modifiers) {
    Element* target = focus_;
    // With no focus, the topmost visible document hears the key, so shortcuts on a document work
    // before anything is focused.
    if (!target) {
        for (auto it = documents_.rbegin(); it != documents_.rend(); ++it)
            if ((*it)->IsVisible()) {
                target = *it;
                break;
            }
    }
    if (!target)
        return true;
    Dictionary params{{"key_identifier", int(key)},
                      {"ctrl_key", (modifiers & Input::KM_CTRL) != 0},
                      {"shift_key", (modifiers & Input::KM_SHIFT) != 0},
                      {"alt_key", (modifiers & Input::KM_ALT) != 0},
                      {"meta_key", (modifiers & Input::KM_META) != 0}};
    bool propagated = target->DispatchEvent("keydown", params);
    if (!propagated)
        return false;
    // Read again, since a keydown listener may have moved the focus or detached the focused
    // element; the built-in action belongs to the one focused now.
    Element* current = focus_;
    if (key == Input::KI_TAB) {
        // Without a focus the search starts at the document itself. Shift reverses the direction.
        Element* next = FindNextTabElement(current ? current : target, !(modifiers & Input::KM_SHIFT));
        if (next && next->Focus(true))
            next->ScrollIntoView(ScrollIntoViewOptions{ScrollAlignment::Nearest, ScrollAlignment::Nearest});
        return false;
    }
    if ((key == Input::KI_RETURN || key == Input::KI_NUMPADENTER) && current) {
        auto* input = dynamic_cast<ElementFormControlInput*>(current);
        // Return in a text field is no click, but the key still counts as used.
        if (!(input && input->IsTextType()))
            current->Click();
        return false;
    }
    static const std::pair<Input::KeyIdentifier, std::pair<PropertyId, int>> nav[] = {
        {Input::KI_UP, {PropertyId::NavUp, 0}},
        {Input::KI_RIGHT, {PropertyId::NavRight, 1}},
        {Input::KI_DOWN, {PropertyId::NavDown, 2}},
        {Input::KI_LEFT, {PropertyId::NavLeft, 3}}};
    for (auto& [k, n] : nav) {
        if (key != k || !current)
            continue;
        // The nav property either names its target as "#id" or gives a mode that searches by
        // position. In horizontal mode up and down find nothing, and in vertical mode left and
        // right find nothing.
        const Property& p = current->GetComputedValues().nav[n.second];
        Element* next = nullptr;
        if (p.unit == Unit::STRING) {
            String v = p.value.Get<String>();
            if (!v.empty() && v[0] == '#' && current->GetOwnerDocument())
                next = current->GetOwnerDocument()->GetElementById(v.substr(1));
        } else if (p.unit == Unit::KEYWORD && p.value.Get<int>() != int(Style::Nav::None)) {
            int mode = p.value.Get<int>();
            bool vertical = n.second == 0 || n.second == 2;
            if (mode == int(Style::Nav::Auto) || (mode == int(Style::Nav::Horizontal) && !vertical) ||
                (mode == int(Style::Nav::Vertical) && vertical))
                next = nearest_in_direction(current, n.second);
        }
        // Without a target the key falls through and the function returns true, so the caller may
        // use the arrow itself.
        if (next) {
            if (next->Focus(true))
                next->ScrollIntoView(ScrollIntoViewOptions{ScrollAlignment::Nearest, ScrollAlignment::Nearest});
            return false;
        }
    }
    return true;
}

bool Context::ProcessKeyUp(Input::KeyIdentifier key, int modifiers) {
    // Unlike a key press, a release without a focus goes to no document.
    Element* target = focus_;
    if (!target)
        return true;
    return target->DispatchEvent("keyup", {{"key_identifier", int(key)},
                                           {"ctrl_key", (modifiers & Input::KM_CTRL) != 0},
                                           {"shift_key", (modifiers & Input::KM_SHIFT) != 0},
                                           {"alt_key", (modifiers & Input::KM_ALT) != 0}});
}

bool Context::ProcessTextInput(const String& text) {
    if (!focus_)
        return true;
    // Control characters are keys, not text.
    String clean;
    // The cast matters for UTF-8: where char is signed, bytes from 0x80 up are negative and would
    // be dropped as control characters. A line break between two letters is removed and the
    // letters stay.
    for (char c : text)
        if ((unsigned char)c >= 0x20 && c != 0x7F)
            clean += c;
    if (clean.empty())
        return true;
    return focus_->DispatchEvent("textinput", {{"text", clean}});
}

// ---- Tab order ----

CanFocus CanFocusElement(Element* element) {
    // Three answers for the tab searches: Yes stops at the element, No looks further among its
    // children, and NoAndNoChildren skips the subtree. Being invisible or having focus set to none
    // rules out the descendants too.
    if (!element->IsVisible())
        return CanFocus::NoAndNoChildren;
    const ComputedValues& v = element->GetComputedValues();
    if (v.focus == Style::Focus::None)
        return CanFocus::NoAndNoChildren;
    if (v.tab_index == Style::TabIndex::Auto)
        return CanFocus::Yes;
    return CanFocus::No;
}

Element* SearchFocusSubtree(Element* element, bool forward) {
    // Iterative depth-first search with the same order as the recursive walk.
    struct Frame {
        Element* e;
        int next;
    };
    std::vector<Frame> stack;
    // Returns an element that takes focus at once. One that does not, but may contain some, is
    // pushed with its first child to visit, which is the last child when going backwards; a closed
    // subtree is dropped.
    auto enter = [&](Element* e) -> Element* {
        CanFocus f = CanFocusElement(e);
        if (f == CanFocus::Yes)
            return e;
        if (f == CanFocus::No)
            stack.push_back({e, forward ? 0 : e->GetNumChildren() - 1});
        return nullptr;
    };
    if (Element* hit = enter(element))
        return hit;
    while (!stack.empty()) {
        Frame& fr = stack.back();
        int n = fr.e->GetNumChildren();
        if (fr.next < 0 || fr.next >= n) {
            stack.pop_back();
            continue;
        }
        Element* child = fr.e->GetChild(fr.next);
        // Moved on before enter is called, because enter may push onto the vector and leave the
        // reference fr dangling.
        fr.next += forward ? 1 : -1;
        if (Element* hit = enter(child))
            return hit;
    }
    return nullptr;
}

// Searches outwards from the current element: its own descendants, then the siblings beyond it on
// each level up to the document, then the document itself, and at last round again from the other
// end.
Element* FindNextTabElement(Element* current, bool forward) {
    if (!current)
        return nullptr;
    ElementDocument* document = current->GetOwnerDocument();
    if (!document)
        return nullptr;
    // Descendants follow their parent in tab order, so they are tried when going forward and left
    // out when going back.
    if (forward)
        for (int i = 0; i < current->GetNumChildren(); ++i)
            if (Element* hit = SearchFocusSubtree(current->GetChild(i), true))
                return hit;
    if (current != document) {
        // On each level just the siblings after the child are searched going forward, and those
        // before it going back, nearest first. What lies on the other side was passed already.
        for (Element* child = current; child != document && child->GetParentNode();) {
            Element* parent = child->GetParentNode();
            int index = -1;
            int n = parent->GetNumChildren();
            for (int i = 0; i < n; ++i)
                if (parent->GetChild(i) == child)
                    index = i;
            if (index >= 0) {
                if (forward) {
                    for (int i = index + 1; i < n; ++i)
                        if (Element* hit = SearchFocusSubtree(parent->GetChild(i), true))
                            return hit;
                } else {
                    for (int i = index - 1; i >= 0; --i)
                        if (Element* hit = SearchFocusSubtree(parent->GetChild(i), false))
                            return hit;
                }
            }
            child = parent;
        }
        // If it can take focus, the document is a stop of its own between the last element and the
        // first.
        if (CanFocusElement(document) == CanFocus::Yes)
            return document;
    }
    // Wraps round: with A, B and C, going forward from C leads to A and going back from A leads to
    // C. If the current element is the sole candidate, the search comes back to it.
    int n = document->GetNumChildren();
    if (forward) {
        for (int i = 0; i < n; ++i)
            if (Element* hit = SearchFocusSubtree(document->GetChild(i), true))
                return hit;
    } else {
        for (int i = n - 1; i >= 0; --i)
            if (Element* hit = SearchFocusSubtree(document->GetChild(i), false))
                return hit;
    }
    return nullptr;
}

}  // namespace Rml
