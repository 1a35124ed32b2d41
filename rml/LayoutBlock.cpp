// Block flow: boxes one under another with their margins collapsed, auto
// margins, min and max sizes, box-sizing, relative offsets, the scroll extent
// of a box, and the document's own layout.

#include "rml/LayoutEngine.h"

#include <algorithm>
#include <cmath>

namespace Rml {

using namespace Style;
using detail::LayoutInput;
using detail::LayoutState;

void detail::layout_document(ElementDocument* document, Vector2f viewport) {
    LayoutEngine::LayoutDocument(document, viewport);
}

// ---- Edges ----

void LayoutEngine::resolve_edges(Element* e, float cb_width, bool auto_margin[4]) {
    const ComputedValues& v = cv(e);
    for (int i = 0; i < 4; ++i) {
        auto_margin[i] = v.margin[i].IsAuto();
        e->box_.edges[0][i] = v.margin[i].Resolve(cb_width);
        e->box_.edges[1][i] = v.border_width[i];
        e->box_.edges[2][i] = std::max(0.f, v.padding[i].Resolve(cb_width));
    }
}

// ---- Block layout of one element ----

void LayoutEngine::layout(Element* e, const LayoutInput& in) {
    LayoutState& st = state(e);
    if (!e->layout_dirty_ && st.has_last && st.last == in)
        return;
    if (is_text(e))
        return;
    const ComputedValues& v = cv(e);
    bool auto_margin[4];
    resolve_edges(e, in.cb_width, auto_margin);
    float ml = auto_margin[3] ? 0 : e->box_.edges[0][3], mr = auto_margin[1] ? 0 : e->box_.edges[0][1];
    Vector2f intrinsic;
    float ratio = 0;
    bool is_replaced = replaced(e, &intrinsic, &ratio);

    // Height first where it is definite, so replaced widths can follow a ratio.
    bool height_definite = false;
    float height = 0;
    if (in.height >= 0) {
        height = std::max(0.f, in.height - edges_v(e));
        height_definite = true;
    } else if (v.height.IsDefinite(in.cb_height_definite) && !in.content_height) {
        height = to_content_h(e, v.height.Resolve(in.cb_height));
        height_definite = true;
    }

    float width;
    if (in.width >= 0)
        width = std::max(0.f, in.width - edges_h(e));
    else if (v.width.IsDefinite(true))
        width = to_content_w(e, v.width.Resolve(in.cb_width));
    else if (is_replaced)
        width = height_definite && ratio > 0 ? height * ratio : intrinsic.x;
    else if (in.shrink_to_fit) {
        float avail = std::max(0.f, in.available - ml - mr - edges_h(e));
        width = std::min(std::max(min_content(e) - edges_h(e), avail), max_content(e) - edges_h(e));
        width = std::max(0.f, width);
    } else
        width = std::max(0.f, in.cb_width - ml - mr - edges_h(e));
    if (in.width < 0)
        width = clamp_w(e, width, in.cb_width);
    if (!height_definite && is_replaced) {
        height = ratio > 0 && v.width.IsDefinite(true) ? width / ratio : intrinsic.y;
        height_definite = true;
    }
    if (height_definite && in.height < 0)
        height = clamp_h(e, height, in.cb_height, in.cb_height_definite);

    // Horizontal auto margins share what is left of the containing block.
    if (!in.shrink_to_fit && in.width < 0) {
        float remaining = in.cb_width - width - edges_h(e) - ml - mr;
        if (auto_margin[1] && auto_margin[3]) {
            e->box_.edges[0][1] = e->box_.edges[0][3] = std::max(0.f, remaining / 2);
        } else if (auto_margin[3]) {
            e->box_.edges[0][3] = std::max(0.f, remaining);
            e->box_.edges[0][1] = mr;
        } else if (auto_margin[1]) {
            e->box_.edges[0][1] = std::max(0.f, remaining);
            e->box_.edges[0][3] = ml;
        }
    } else {
        if (auto_margin[1])
            e->box_.edges[0][1] = 0;
        if (auto_margin[3])
            e->box_.edges[0][3] = 0;
    }
    if (auto_margin[0])
        e->box_.edges[0][0] = 0;
    if (auto_margin[2])
        e->box_.edges[0][2] = 0;

    // Margins collapse through the top of a box with no top border or padding
    // into its first children, and through the bottom of one whose height
    // comes from its content into its last children (CSS 2.1, 8.3.1).
    st.baseline = -1;
    bool flow_root = is_flex(e) || new_formatting_context(e);
    st.joins_first_child = !flow_root && e->box_.edges[1][0] == 0 && e->box_.edges[2][0] == 0;
    st.joins_last_child = !flow_root && !height_definite && e->box_.edges[1][2] == 0 && e->box_.edges[2][2] == 0;
    st.top_margins = detail::MarginSet::Of(e->box_.edges[0][0]);
    st.bottom_margins = detail::MarginSet::Of(e->box_.edges[0][2]);
    st.margins_through = false;
    float content_extent;
    if (is_flex(e))
        content_extent = layout_flex(e, width, height, height_definite);
    else
        content_extent = layout_flow(e, width, height, height_definite);
    if (!height_definite)
        height = in.content_height ? content_extent : clamp_h(e, content_extent, in.cb_height, in.cb_height_definite);
    if (st.joins_last_child && std::abs(height - content_extent) > 1e-3f) {
        // A min or max height that sizes the box cuts it off from its last
        // children's margins, which then count neither inside nor outside
        // (as browsers do).
        st.bottom_margins = detail::MarginSet::Of(e->box_.edges[0][2]);
        st.margins_through = false;
    }
    if (v.overflow_y == Overflow::Auto || v.overflow_y == Overflow::Scroll || e->scrollbars_[1]) {
        height = fit_scrollbar(e, width, height, height_definite, content_extent);
        if (!height_definite)
            height = clamp_h(e, content_extent, in.cb_height, in.cb_height_definite);
    }
    // Sizes beyond the pixel range (sums of huge boxes) saturate there.
    e->box_.content = {detail::clamp_pixels(width), detail::clamp_pixels(height)};

    // Scroll extent: the children's margin boxes beyond the padding box, and
    // room for a bar across the other axis.
    Vector2f pad = e->box_.GetSize(BoxArea::Padding);
    Vector2f reach;
    for (auto& c : e->children_) {
        if (!displayed(c.get()) || is_text(c.get()) || scrollbar_part(c.get()))
            continue;
        Vector2f p = c->offset_ - Vector2f(e->box_.edges[1][3], e->box_.edges[1][0]);
        Vector2f s = c->box_.GetSize(BoxArea::Border);
        reach.x = std::max(reach.x, p.x + s.x + c->box_.edges[0][1] + e->box_.edges[2][1]);
        reach.y = std::max(reach.y, p.y + s.y + c->box_.edges[0][2] + e->box_.edges[2][2]);
    }
    float vbar = e->scrollbar_visible_[1] ? bar_thickness(e->scrollbars_[1], 1, pad.x) : 0.f;
    bool scrolls_x = v.overflow_x == Overflow::Auto || v.overflow_x == Overflow::Scroll;
    bool need_x = scrolls_x && (v.overflow_x == Overflow::Scroll || reach.x + vbar > pad.x + 0.5f);
    float hbar = 0;
    if (need_x) {
        Element* bar = make_scrollbar(e, 0);
        e->scrollbar_visible_[0] = true;
        hbar = bar_thickness(bar, 0, pad.y);
    } else {
        if (e->scrollbars_[0])
            e->scrollbars_[0]->computed_.display = Display::None;
        e->scrollbar_visible_[0] = false;
    }
    e->scrollable_size_ = {std::max(pad.x, reach.x + (reach.x > 0 ? vbar : 0.f)),
                           std::max(pad.y, reach.y + (reach.y > 0 ? hbar : 0.f))};
    // The scroll position is kept to the range once the whole document is
    // laid out (clamp_scroll): a pass that only measures the box (a flex
    // container asking for its item's size) sees no overflow, and clamping
    // there sent every scrolled container back to its top at each layout.
    if (v.overflow_x == Overflow::Visible && v.overflow_y == Overflow::Visible)
        e->scroll_offset_ = {};
    if (e->scrollbars_[0] || e->scrollbars_[1])
        place_scrollbar(e);
    st.last = in;
    st.has_last = true;
    e->layout_dirty_ = false;
    e->laid_out_ = true;
    e->OnLayout();
}

void LayoutEngine::place_relative(Element* e, float cb_width, float cb_height) {
    const ComputedValues& v = cv(e);
    if (v.position != Position::Relative)
        return;
    if (!v.inset[3].IsAuto())
        e->offset_.x += v.inset[3].Resolve(cb_width);
    else if (!v.inset[1].IsAuto())
        e->offset_.x -= v.inset[1].Resolve(cb_width);
    if (!v.inset[0].IsAuto())
        e->offset_.y += v.inset[0].Resolve(cb_height);
    else if (!v.inset[2].IsAuto())
        e->offset_.y -= v.inset[2].Resolve(cb_height);
}

void LayoutEngine::hide_subtree(Element* e) {
    e->box_ = Box();
    e->offset_ = {};
    e->layout_dirty_ = false;
    // The emptied box is no layout of the inputs last given: shown again, the
    // box is laid out anew even when its values are as they were.
    if (e->layout_state_)
        e->layout_state_->has_last = false;
    for (auto& c : e->children_)
        hide_subtree(c.get());
}

bool LayoutEngine::new_formatting_context(Element* e) {
    const ComputedValues& v = cv(e);
    if (!e->parent_ || e == e->GetOwnerDocument() || v.display != Display::Block)
        return true;
    return v.overflow_x != Overflow::Visible || v.overflow_y != Overflow::Visible || out_of_flow(e) ||
           is_flex(e->parent_) || replaced(e);
}

float LayoutEngine::layout_flow(Element* e, float width, float height, bool height_definite) {
    Vector2f origin = e->box_.GetPosition(BoxArea::Content);
    LayoutState& st = state(e);
    // `pending` holds the margins that meet at the cursor and are not yet
    // resolved; while `at_top`, nothing has separated the children from the
    // top of a box whose margin they join, and their top margins go to it.
    float cursor = 0;
    detail::MarginSet pending;
    bool at_top = st.joins_first_child;
    std::vector<Element*> run;
    auto flush = [&]() {
        if (run.empty())
            return;
        bool has_line = false;
        float last_baseline = -1;
        float y = cursor + pending.Value();
        float h = layout_inline(e, run, width, y, has_line, last_baseline);
        if (has_line) {
            cursor = y + h;
            pending = {};
            at_top = false;
            st.baseline = origin.y + last_baseline;
        }
        run.clear();
    };
    for (auto& cp : e->children_) {
        Element* c = cp.get();
        if (scrollbar_part(c))
            continue;
        if (!displayed(c)) {
            hide_subtree(c);
            continue;
        }
        if (out_of_flow(c)) {
            LayoutState& cs = state(c);
            cs.out_of_flow = true;
            cs.static_position = origin + Vector2f(0, cursor + pending.Value());
            continue;
        }
        state(c).out_of_flow = false;
        if (inline_level(c)) {
            run.push_back(c);
            continue;
        }
        flush();
        LayoutInput in;
        in.cb_width = width;
        in.cb_height = height;
        in.cb_height_definite = height_definite;
        layout(c, in);
        const ComputedValues& v = cv(c);
        LayoutState& cs = state(c);
        detail::MarginSet top = cs.top_margins, bottom = cs.bottom_margins;
        Vector2f size = c->box_.GetSize(BoxArea::Border);
        // A block of fixed height with vertical auto margins is centred.
        if (height_definite && v.margin[0].IsAuto() && v.margin[2].IsAuto() && !v.height.IsAuto()) {
            float m = std::max(0.f, (height - size.y) / 2);
            c->box_.edges[0][0] = c->box_.edges[0][2] = m;
            top = bottom = detail::MarginSet::Of(m);
            cs.margins_through = false;
        }
        float y;
        if (at_top) {
            // The margins join the parent's own: the box starts at its top.
            st.top_margins.Add(top);
            y = cursor;
        } else {
            y = cursor;
            pending.Add(top);
            y += pending.Value();
        }
        c->offset_ = origin + Vector2f(c->box_.edges[0][3], y);
        place_relative(c, width, height);
        if (cs.margins_through) {
            // An empty box: its bottom margin meets the same ones as its top.
            if (at_top)
                st.top_margins.Add(bottom);
            else
                pending.Add(bottom);
        } else {
            cursor = y + size.y;
            pending = bottom;
            at_top = false;
        }
        if (cs.baseline >= 0)
            st.baseline = c->offset_.y + cs.baseline;
    }
    flush();
    if (st.joins_last_child) {
        // Nothing but margins inside (an empty box): they all collapse through it.
        st.margins_through = at_top && cursor == 0;
        st.bottom_margins.Add(pending);
        return cursor;
    }
    return cursor + pending.Value();
}

void LayoutEngine::LayoutDocument(ElementDocument* doc, Vector2f viewport) {
    LayoutInput in;
    in.cb_width = viewport.x;
    in.cb_height = viewport.y;
    in.cb_height_definite = true;
    if (out_of_flow(doc) && cv(doc).width.IsAuto()) {
        in.shrink_to_fit = true;
        in.available = viewport.x;
    }
    bool was_dirty = doc->layout_dirty_;
    layout(doc, in);
    doc->offset_ = Vector2f(doc->box_.edges[0][3], doc->box_.edges[0][0]);
    if (cv(doc).position == Position::Absolute || cv(doc).position == Position::Fixed) {
        const ComputedValues& v = cv(doc);
        if (!v.inset[3].IsAuto())
            doc->offset_.x += v.inset[3].Resolve(viewport.x);
        if (!v.inset[0].IsAuto())
            doc->offset_.y += v.inset[0].Resolve(viewport.y);
    }
    place_relative(doc, viewport.x, viewport.y);
    if (!was_dirty && !doc->layout_dirty_) {
        // Nothing changed; absolutely placed boxes keep their places unless their branch was relaid.
    }
    std::vector<Element*> queue;
    collect_absolute(doc, queue);
    for (size_t i = 0; i < queue.size(); ++i) {
        layout_absolute(queue[i], doc);
        collect_absolute(queue[i], queue);
    }
    clamp_scroll(doc);
}

// Each scroll container's position within the range its final layout gives,
// its bars placed again where that moved it.
void LayoutEngine::clamp_scroll(Element* e) {
    if (!displayed(e) || is_text(e))
        return;
    const ComputedValues& v = cv(e);
    if (v.overflow_x != Overflow::Visible || v.overflow_y != Overflow::Visible) {
        Vector2f pad = e->box_.GetSize(BoxArea::Padding);
        Vector2f clamped(std::clamp(e->scroll_offset_.x, 0.f, std::max(0.f, e->scrollable_size_.x - pad.x)),
                         std::clamp(e->scroll_offset_.y, 0.f, std::max(0.f, e->scrollable_size_.y - pad.y)));
        if (!(clamped == e->scroll_offset_)) {
            e->scroll_offset_ = clamped;
            if (e->scrollbars_[0] || e->scrollbars_[1])
                place_scrollbar(e);
        }
    }
    for (auto& c : e->children_)
        if (!scrollbar_part(c.get()))
            clamp_scroll(c.get());
}

}  // namespace Rml
