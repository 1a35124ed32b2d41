// Documents (header, style sheet, show and hide, update) and the geometry
// queries of every element.

#include "rml/Internal.h"

#include <algorithm>

namespace Rml {

// Loads a document's header and styles, keeps style and layout current, and answers size and
// position queries for elements in general. UpdateDocument runs the style pass and then the
// layout, each only if its flags are set. The size and position getters reach it through
// ensure_layout, so a plain query may trigger a full update. Positions are summed up the parent
// chain when asked for, with the ancestors' scroll offsets taken off, which is why scrolling marks
// no layout as dirty. Focus, stacking order and unloading are left to the context, and those steps
// are skipped without one.
ElementDocument::ElementDocument(const String& tag) : Element(tag) {
    document_node_ = true;
    style_sheet_ = std::make_shared<StyleSheetContainer>();
}
ElementDocument::~ElementDocument() {
    // The children go after this part of the object: they must not reach back into it.
    context_ = nullptr;
    for (auto& c : children_)
        c->SetOwnerDocumentRecursive(nullptr);
    // What is left of the object from here on is a plain element.
    document_node_ = false;
}

// The source must be stored first, because ResolvePath uses it for the external sheets. Empty
// fields leave the current source and title alone, and a header without sheets leaves the styles
// alone.
void ElementDocument::ProcessHeader(const DocumentHeader* header) {
    if (!header)
        return;
    if (!header->source.empty())
        source_url_ = header->source;
    if (!header->title.empty())
        title_ = header->title;
    auto sheet = std::make_shared<StyleSheet>();
    for (auto& href : header->rcss_external) {
        String path = ResolvePath(href);
        String text;
        if (!ReadFile(path, text)) {
            Log::Message(Log::Type::Error, "%s: cannot read style sheet '%s'", source_url_.c_str(), path.c_str());
            continue;
        }
        sheet->Merge(*StyleSheet::Parse(text, path));
    }
    for (auto& [text, line] : header->rcss_inline) {
        // Inline sheets report lines of the document: pad so the parser counts from the tag's line.
        String padded(size_t(std::max(0, line - 1)), '\n');
        padded += text;
        sheet->Merge(*StyleSheet::Parse(padded, source_url_.empty() ? String("[document]") : source_url_));
    }
    if (!header->rcss_external.empty() || !header->rcss_inline.empty()) {
        auto container = std::make_shared<StyleSheetContainer>(sheet);
        SetStyleSheetContainer(style_sheet_ && style_sheet_->GetCompiledStyleSheet()->GetRules().size()
                                   ? style_sheet_->CombineStyleSheetContainer(*container)
                                   : container);
    }
}

void ElementDocument::SetStyleSheetContainer(SharedPtr<StyleSheetContainer> sheet) {
    style_sheet_ = sheet ? std::move(sheet) : std::make_shared<StyleSheetContainer>();
    ReloadStyleSheet();
}

// A new sheet can change what matches anywhere, so every element below the document is marked, not
// just the document. Setting both flags at each level keeps the style pass from passing over a
// branch.
void ElementDocument::ReloadStyleSheet() {
    std::vector<Element*> stack{this};
    while (!stack.empty()) {
        Element* e = stack.back();
        stack.pop_back();
        e->style_dirty_ = true;
        e->child_style_dirty_ = true;
        for (auto& c : e->children_)
            stack.push_back(c.get());
    }
    DirtyLayout();
}

// With the source "ui/menu.rml" or "ui/", "a.rcss" becomes "ui/a.rcss"; with "menu.rml", which has
// no slash, it stays "a.rcss". Segments such as ".." are joined as they are, not folded.
String ElementDocument::ResolvePath(const String& path) const {
    if (path.empty() || path[0] == '/' || source_url_.empty())
        return path;
    String base = source_url_;
    // A source naming a folder (ending in '/') or a file: resolve against its folder.
    size_t slash = base.rfind('/');
    if (base.back() != '/')
        base = slash == String::npos ? String() : base.substr(0, slash + 1);
    return base + path;
}

// Keep leaves the modal state as it was. Visibility is set before the context is told, so the
// property is in place when OnDocumentShown runs.
void ElementDocument::Show(ModalFlag modal, FocusFlag focus) {
    if (modal != ModalFlag::Keep)
        modal_ = modal == ModalFlag::Modal;
    SetProperty(PropertyId::Visibility, Property(int(Style::Visibility::Visible), Unit::KEYWORD));
    if (context_)
        context_->OnDocumentShown(this, focus);
}
void ElementDocument::Hide() {
    SetProperty(PropertyId::Visibility, Property(int(Style::Visibility::Hidden), Unit::KEYWORD));
    if (context_)
        context_->OnDocumentHidden(this);
}
void ElementDocument::Close() {
    if (context_)
        context_->UnloadDocument(this);
}
void ElementDocument::PullToFront() {
    if (context_)
        context_->PullDocumentToFront(this);
}
void ElementDocument::PushToBack() {
    if (context_)
        context_->PushDocumentToBack(this);
}

ElementPtr ElementDocument::CreateElement(const String& name) {
    return Factory::InstanceElement(nullptr, name, name, {});
}
ElementPtr ElementDocument::CreateTextNode(const String& text) { return std::make_unique<ElementText>(text); }

// Testing the document's own layout_dirty_ is enough, since DirtyLayout marks the ancestors of a
// changed element. The style pass comes before that test, so a layout request raised during it is
// served in the same call.
void ElementDocument::UpdateDocument() {
    if (style_dirty_ || child_style_dirty_)
        UpdateStyleRecursive(false, nullptr);
    if (layout_dirty_) {
        Vector2f viewport =
            context_ ? Vector2f(float(context_->GetDimensions().x), float(context_->GetDimensions().y)) : Vector2f();
        detail::layout_document(this, viewport);
    }
}

// ---- Geometry ----

static void ensure_layout(Element* e) {
    if (ElementDocument* d = e->GetOwnerDocument())
        d->UpdateDocument();
}

const Box& Element::GetBox() {
    ensure_layout(this);
    return box_;
}

// Each offset_ is relative to the parent, and a parent's scrolling shifts its children: an offset
// of 10 in a parent at 100 that is scrolled by 30 gives 80. Transforms are left out here;
// GetBoundingClientRect applies them.
Vector2f Element::GetAbsoluteOffset(BoxArea area) {
    ensure_layout(this);
    Vector2f p = offset_;
    for (Element* a = parent_; a; a = a->parent_)
        p = p + a->offset_ - a->scroll_offset_;
    return p + box_.GetPosition(area);
}
float Element::GetAbsoluteLeft() { return GetAbsoluteOffset(BoxArea::Border).x; }
float Element::GetAbsoluteTop() { return GetAbsoluteOffset(BoxArea::Border).y; }

Element* Element::GetOffsetParent() {
    ensure_layout(this);
    for (Element* a = parent_; a; a = a->parent_)
        if (a->computed_.position != Style::Position::Static || dynamic_cast<ElementDocument*>(a))
            return a;
    return nullptr;
}
// Measured from the offset parent's padding edge to this element's border edge: 120, less a parent
// at 100 with a border of 2, gives 18.
float Element::GetOffsetLeft() {
    Element* p = GetOffsetParent();
    return GetAbsoluteOffset(BoxArea::Border).x - (p ? p->GetAbsoluteOffset(BoxArea::Padding).x : 0);
}
float Element::GetOffsetTop() {
    Element* p = GetOffsetParent();
    return GetAbsoluteOffset(BoxArea::Border).y - (p ? p->GetAbsoluteOffset(BoxArea::Padding).y : 0);
}
float Element::GetOffsetWidth() { return GetBox().GetSize(BoxArea::Border).x; }
float Element::GetOffsetHeight() { return GetBox().GetSize(BoxArea::Border).y; }
float Element::GetClientLeft() { return GetBox().GetEdge(BoxArea::Border, BoxEdge::Left); }
float Element::GetClientTop() { return GetBox().GetEdge(BoxArea::Border, BoxEdge::Top); }
float Element::GetClientWidth() { return GetBox().GetSize(BoxArea::Padding).x; }
float Element::GetClientHeight() { return GetBox().GetSize(BoxArea::Padding).y; }
float Element::GetScrollWidth() {
    ensure_layout(this);
    return std::max(scrollable_size_.x, box_.GetSize(BoxArea::Padding).x);
}
float Element::GetScrollHeight() {
    ensure_layout(this);
    return std::max(scrollable_size_.y, box_.GetSize(BoxArea::Padding).y);
}
// The limit is the part of the content that does not fit: 500 of content in a padding box of 200
// allows 300, so 350 is stored as 300. Content that fits allows only 0.
void Element::SetScrollLeft(float v) {
    ensure_layout(this);
    float max = std::max(0.f, scrollable_size_.x - box_.GetSize(BoxArea::Padding).x);
    const float before = scroll_offset_.x;
    // Clamping would let a NaN through, so values that are not finite become 0 first. Infinity
    // therefore means the start, not the far end.
    scroll_offset_.x = std::clamp(std::isfinite(v) ? v : 0.f, 0.f, max);
    if (scroll_offset_.x != before)
        NoteChange();
    // A scroll from elsewhere ends a smooth one.
    if (smooth_scroll_ && !smooth_scroll_->stepping)
        smooth_scroll_.reset();
    detail::place_scrollbar(this);
}
void Element::SetScrollTop(float v) {
    ensure_layout(this);
    float max = std::max(0.f, scrollable_size_.y - box_.GetSize(BoxArea::Padding).y);
    const float before = scroll_offset_.y;
    scroll_offset_.y = std::clamp(std::isfinite(v) ? v : 0.f, 0.f, max);
    if (scroll_offset_.y != before)
        NoteChange();
    // A scroll from elsewhere ends a smooth one.
    if (smooth_scroll_ && !smooth_scroll_->stepping)
        smooth_scroll_.reset();
    detail::place_scrollbar(this);
}

// Moves the four corners through each transform up the tree and returns the upright rectangle
// around them. A box of 100 by 50 at the origin, turned by 90 degrees about its centre, gives x
// 25, y -25, width 50 and height 100.
Rectanglef Element::GetBoundingClientRect() {
    ensure_layout(this);
    Vector2f pos = GetAbsoluteOffset(BoxArea::Border);
    Vector2f size = box_.GetSize(BoxArea::Border);
    Vector2f corners[4] = {pos, pos + Vector2f(size.x, 0), pos + size, pos + Vector2f(0, size.y)};
    // Transforms apply innermost first.
    for (Element* e = this; e; e = e->parent_) {
        if (!e->computed_.transform)
            continue;
        Vector2f ep = e->GetAbsoluteOffset(BoxArea::Border);
        Vector2f es = e->box_.GetSize(BoxArea::Border);
        Vector2f origin =
            ep + Vector2f(e->computed_.transform_origin_x.Resolve(es.x), e->computed_.transform_origin_y.Resolve(es.y));
        // Read from right to left: the origin is moved to zero, the transform is applied, and the
        // origin is moved back.
        Matrix4f m = Matrix4f::Translate(origin.x, origin.y) *
                     e->computed_.transform->ToMatrix(es, e->GetDpRatio(), e->computed_.font_size) *
                     Matrix4f::Translate(-origin.x, -origin.y);
        for (auto& c : corners)
            c = m.Apply(c);
    }
    float x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
    for (auto& c : corners) {
        x0 = std::min(x0, c.x);
        y0 = std::min(y0, c.y);
        x1 = std::max(x1, c.x);
        y1 = std::max(y1, c.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// A z-index of 0 does not raise an element, although IsStackingContext accepts it.
bool Element::IsRaised() const {
    return !text_node_ && computed_.position != Style::Position::Static && !computed_.z_index_auto &&
           computed_.z_index > 0;
}

bool Element::IsStackingContext() const {
    if (text_node_)
        return false;
    return dynamic_cast<const ElementDocument*>(this) != nullptr ||
           (computed_.position != Style::Position::Static && !computed_.z_index_auto);
}

// With ancestors included, one hidden ancestor is enough for false. Without them, a display of
// none further up goes unnoticed.
bool Element::IsVisible(bool include_ancestors) const {
    for (const Element* e = this; e; e = include_ancestors ? e->parent_ : nullptr) {
        if (e->computed_.display == Style::Display::None || e->computed_.visibility != Style::Visibility::Visible)
            return false;
        if (!include_ancestors)
            break;
    }
    return true;
}

void Element::ScrollIntoView(bool align_with_top) {
    ScrollIntoViewOptions o;
    o.vertical = align_with_top ? ScrollAlignment::Start : ScrollAlignment::End;
    o.horizontal = ScrollAlignment::Nearest;
    ScrollIntoView(o);
}

void Element::ScrollIntoView(const ScrollIntoViewOptions& options) {
    ensure_layout(this);
    for (Element* s = parent_; s; s = s->parent_) {
        const ComputedValues& v = s->computed_;
        // Anything but visible on either axis counts, so a container that hides its overflow is
        // scrolled too.
        bool scrolls = v.overflow_x != Style::Overflow::Visible || v.overflow_y != Style::Overflow::Visible;
        if (!scrolls)
            continue;
        // Read again for each container, because SetScrollLeft and SetScrollTop on an inner one
        // move the element.
        Vector2f target = GetAbsoluteOffset(BoxArea::Border);
        Vector2f size = box_.GetSize(BoxArea::Border);
        Vector2f view = s->GetAbsoluteOffset(BoxArea::Padding);
        Vector2f view_size = s->box_.GetSize(BoxArea::Padding);
        // Gives the distance to add to the scroll offset on one axis. For an element from 500 to
        // 540 and a view from 100 to 300, Start gives 400, End 240 and Center 320.
        auto delta = [](ScrollAlignment a, float t, float ts, float w, float ws) {
            switch (a) {
                case ScrollAlignment::Start:
                    return t - w;
                case ScrollAlignment::End:
                    return (t + ts) - (w + ws);
                case ScrollAlignment::Center:
                    return (t + ts / 2) - (w + ws / 2);
                case ScrollAlignment::Nearest:
                    if (t < w)
                        return t - w;
                    // Aligning the end of an element larger than the view would push its start out
                    // of sight, so the smaller move is taken: 150 to 450 in a view from 100 to 300
                    // moves by 50, not 150.
                    if (t + ts > w + ws)
                        return std::min(t - w, (t + ts) - (w + ws));
                    return 0.f;
            }
            return 0.f;
        };
        Vector2f to(s->scroll_offset_.x + delta(options.horizontal, target.x, size.x, view.x, view_size.x),
                    s->scroll_offset_.y + delta(options.vertical, target.y, size.y, view.y, view_size.y));
        // Auto follows the container's scroll-behavior.
        bool smooth = options.behavior == ScrollBehavior::Smooth ||
                      (options.behavior == ScrollBehavior::Auto && v.smooth_scrolling);
        if (smooth) {
            Vector2f limit(std::max(0.f, s->scrollable_size_.x - view_size.x),
                           std::max(0.f, s->scrollable_size_.y - view_size.y));
            // Measured from where the view will end, so outer containers aim right.
            Vector2f clamped(std::clamp(to.x, 0.f, limit.x), std::clamp(to.y, 0.f, limit.y));
            detail::start_smooth_scroll(s, clamped);
        } else {
            s->SetScrollLeft(to.x);
            s->SetScrollTop(to.y);
        }
        if (options.parentage == ScrollParentage::Closest)
            break;
    }
}

}  // namespace Rml
