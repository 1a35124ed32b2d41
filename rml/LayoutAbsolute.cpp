// Absolute and fixed positioning: boxes placed against the padding box of
// their nearest positioned ancestor, from their insets or static position.

#include "rml/LayoutEngine.h"

#include <algorithm>

namespace Rml {

using namespace Style;
using detail::LayoutInput;
using detail::LayoutState;

// ---- Absolute positioning ----

Vector2f LayoutEngine::absolute_border_position(Element* e) {
    // Offsets are relative to the parent's border corner, so the sum up the chain is a
    // document-wide position. It is only right once each ancestor has its final offset.
    Vector2f p;
    for (Element* x = e; x; x = x->parent_)
        p = p + x->offset_;
    return p;
}

void LayoutEngine::collect_absolute(Element* e, std::vector<Element*>& out) {
    for (auto& c : e->children_) {
        if (is_text(c.get()) || !displayed(c.get()) || scrollbar_part(c.get()))
            continue;
        // A collected box is not searched further, so absolute boxes nested inside it are not in
        // this list. A box without the state flag is walked through like in-flow content.
        if (out_of_flow(c.get()) && state(c.get()).out_of_flow)
            out.push_back(c.get());
        else
            collect_absolute(c.get(), out);
    }
}

void LayoutEngine::layout_absolute(Element* e, ElementDocument* doc) {
    const ComputedValues& v = cv(e);
    Element* cb = e->parent_;
    // The document ends the search even when its own position is static.
    while (cb && cb != doc && cv(cb).position == Position::Static)
        cb = cb->parent_;
    if (!cb)
        cb = doc;
    Vector2f cb_pos = absolute_border_position(cb) + cb->box_.GetPosition(BoxArea::Padding);
    Vector2f cb_size = cb->box_.GetSize(BoxArea::Padding);
    Vector2f parent_pos = absolute_border_position(e->parent_);
    bool auto_margin[4];
    resolve_edges(e, cb_size.x, auto_margin);
    // Auto margins count as zero while sizing; the real values are filled in after layout, when
    // the free space is known.
    for (int i = 0; i < 4; ++i)
        if (auto_margin[i])
            e->box_.edges[0][i] = 0;
    float left = v.inset[3].Resolve(cb_size.x), right = v.inset[1].Resolve(cb_size.x);
    float top = v.inset[0].Resolve(cb_size.y), bottom = v.inset[2].Resolve(cb_size.y);
    bool has_l = !v.inset[3].IsAuto(), has_r = !v.inset[1].IsAuto(), has_t = !v.inset[0].IsAuto(),
         has_b = !v.inset[2].IsAuto();
    float mh = e->box_.edges[0][1] + e->box_.edges[0][3], mv = e->box_.edges[0][0] + e->box_.edges[0][2];
    LayoutInput in;
    in.cb_width = cb_size.x;
    in.cb_height = cb_size.y;
    in.cb_height_definite = true;
    // Both insets fix the border-box width: 300 wide with left 10, right 20 and margins of 5 each
    // gives 260.
    if (v.width.IsAuto() && has_l && has_r && !replaced(e))
        in.width = std::max(0.f, cb_size.x - left - right - mh);
    else if (v.width.IsAuto()) {
        in.shrink_to_fit = true;
        // An auto inset takes nothing away: 400 wide with only left 50 set leaves 350.
        in.available = has_l || has_r ? cb_size.x - (has_l ? left : 0) - (has_r ? right : 0) : cb_size.x;
    }
    if (v.height.IsAuto() && has_t && has_b && !replaced(e))
        in.height = std::max(0.f, cb_size.y - top - bottom - mv);
    // The clamp works on content size, so padding and border come off first and go back on after.
    // A negative width means unset and is skipped.
    if (in.width >= 0)
        in.width = clamp_w(e, std::max(0.f, in.width - edges_h(e)), cb_size.x) + edges_h(e);
    if (in.height >= 0)
        in.height = clamp_h(e, std::max(0.f, in.height - edges_v(e)), cb_size.y, true) + edges_v(e);
    layout(e, in);
    Vector2f size = e->box_.GetSize(BoxArea::Border);
    // Auto margins centre a box whose insets and size are all fixed.
    if (has_l && has_r && (auto_margin[1] || auto_margin[3])) {
        // With 400 wide, zero insets and a 100 wide box, 300 is free and two auto margins get 150
        // each. A pair never goes below zero, but a single auto margin can.
        float free = cb_size.x - left - right - size.x;
        if (auto_margin[1] && auto_margin[3])
            e->box_.edges[0][1] = e->box_.edges[0][3] = std::max(0.f, free / 2);
        else if (auto_margin[3])
            e->box_.edges[0][3] = free - e->box_.edges[0][1];
        else
            e->box_.edges[0][1] = free - e->box_.edges[0][3];
    }
    if (has_t && has_b && (auto_margin[0] || auto_margin[2])) {
        float free = cb_size.y - top - bottom - size.y;
        if (auto_margin[0] && auto_margin[2])
            e->box_.edges[0][0] = e->box_.edges[0][2] = std::max(0.f, free / 2);
        else if (auto_margin[0])
            e->box_.edges[0][0] = free - e->box_.edges[0][2];
        else
            e->box_.edges[0][2] = free - e->box_.edges[0][0];
    }
    Vector2f stat = parent_pos + state(e).static_position;
    float x, y;
    // Left wins over right when both are set, as top does over bottom below.
    if (has_l)
        x = cb_pos.x + left + e->box_.edges[0][3];
    else if (has_r)
        x = cb_pos.x + cb_size.x - right - e->box_.edges[0][1] - size.x;
    else
        x = stat.x + e->box_.edges[0][3];
    if (has_t)
        y = cb_pos.y + top + e->box_.edges[0][0];
    else if (has_b)
        y = cb_pos.y + cb_size.y - bottom - e->box_.edges[0][2] - size.y;
    else
        y = stat.y + e->box_.edges[0][0];
    // The offset is stored against the parent, even if the containing block is further up: x 110
    // with the parent at 130 gives -20.
    e->offset_ = Vector2f(x, y) - parent_pos;
}

}  // namespace Rml
