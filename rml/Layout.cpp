// Layout: block flow with sibling margin collapsing, inline formatting with
// line wrapping, flexbox, replaced elements, absolute and relative
// positioning, min and max sizes, box-sizing and scroll extents. Results are
// cached per element by their inputs, so a change relays out only its branch.

#include "rml/Internal.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace Rml {

using namespace Style;
using detail::LayoutInput;
using detail::LayoutState;

// Works out a size, and an offset from the parent's border box, for the boxes of a document.
// LayoutDocument starts at the document box; layout then recurses through layout_flow or
// layout_flex, with layout_inline taking runs of text and inline boxes. Absolute and fixed boxes
// are noted on the way and placed afterwards, once their containing blocks have sizes. Inputs
// travel down as a LayoutInput, results stay on the element in box_, offset_ and its LayoutState.
// Edges have to be resolved before sizes are converted between border box and content box.
class LayoutEngine {
public:
    static void LayoutDocument(ElementDocument* doc, Vector2f viewport);

private:
    struct Item;
    // Creates the state on first use, so callers may take the reference for an element that was
    // not laid out before.
    static LayoutState& state(Element* e) {
        if (!e->layout_state_)
            e->layout_state_ = std::make_unique<LayoutState>();
        return *e->layout_state_;
    }
    static const ComputedValues& cv(Element* e) { return e->computed_; }
    static bool is_text(Element* e) { return e->tag_ == "#text"; }
    static bool is_br(Element* e) { return e->tag_ == "br"; }
    // Text is left out of the test, so whatever position its computed values hold, it stays in the
    // flow of its parent.
    static bool out_of_flow(Element* e) {
        return !is_text(e) && (cv(e).position == Position::Absolute || cv(e).position == Position::Fixed);
    }
    // Text counts as displayed whatever its own computed display says; it is hidden through the
    // element that holds it.
    static bool displayed(Element* e) { return is_text(e) || cv(e).display != Display::None; }
    // The element itself says through GetIntrinsicDimensions whether it has a natural size. Both
    // out parameters are optional, and when passed they are written even if the answer is no.
    static bool replaced(Element* e, Vector2f* size = nullptr, float* ratio = nullptr) {
        Vector2f d;
        float r = 0;
        bool ok = e->GetIntrinsicDimensions(d, r);
        if (size)
            *size = d;
        if (ratio)
            *ratio = r;
        return ok;
    }
    // Decides whether layout_flow puts a child into the current inline run or gives it a block of
    // its own.
    static bool inline_level(Element* e) {
        if (is_text(e) || is_br(e))
            return true;
        Display d = cv(e).display;
        return d == Display::Inline || d == Display::InlineBlock || d == Display::InlineFlex ||
               d == Display::InlineTable;
    }
    // An atomic inline is laid out as a box of its own and then placed on the line as one
    // unbreakable piece. A replaced element joins this group whatever its display, since it has no
    // inline children to flow.
    static bool atomic_inline(Element* e) {
        if (is_text(e) || is_br(e))
            return false;
        Display d = cv(e).display;
        return d == Display::InlineBlock || d == Display::InlineFlex || d == Display::InlineTable || replaced(e);
    }
    static bool is_flex(Element* e) { return cv(e).display == Display::Flex || cv(e).display == Display::InlineFlex; }

    static void resolve_edges(Element* e, float cb_width, bool auto_margin[4]);
    static float edges_h(Element* e) {
        return e->box_.Horizontal(BoxArea::Border) + e->box_.Horizontal(BoxArea::Padding);
    }
    static float edges_v(Element* e) { return e->box_.Vertical(BoxArea::Border) + e->box_.Vertical(BoxArea::Padding); }
    // Turns a specified width into a content width. With border-box sizing and 30 pixels of
    // borders and padding, 200 becomes 170, and 20 becomes 0 rather than going negative. It reads
    // the edges in box_, so resolve_edges must have run for the current containing width.
    static float to_content_w(Element* e, float specified) {
        return cv(e).box_sizing == BoxSizing::BorderBox ? std::max(0.f, specified - edges_h(e)) : specified;
    }
    static float to_content_h(Element* e, float specified) {
        return cv(e).box_sizing == BoxSizing::BorderBox ? std::max(0.f, specified - edges_v(e)) : specified;
    }
    // Takes and returns a content width. The minimum is applied after the maximum, so it wins a
    // conflict: with max 100 and min 150 the result is 150.
    static float clamp_w(Element* e, float content, float cb_width) {
        const ComputedValues& v = cv(e);
        if (!v.max_width.IsNone())
            content = std::min(content, to_content_w(e, v.max_width.Resolve(cb_width)));
        content = std::max(content, to_content_w(e, v.min_width.Resolve(cb_width)));
        return std::max(0.f, content);
    }
    // Like clamp_w, except that a limit depending on the containing height is ignored while that
    // height is not definite.
    static float clamp_h(Element* e, float content, float cb_height, bool definite) {
        const ComputedValues& v = cv(e);
        if (!v.max_height.IsNone() && v.max_height.IsDefinite(definite))
            content = std::min(content, to_content_h(e, v.max_height.Resolve(cb_height)));
        if (v.min_height.IsDefinite(definite))
            content = std::max(content, to_content_h(e, v.min_height.Resolve(cb_height)));
        return std::max(0.f, content);
    }

    static void layout(Element* e, const LayoutInput& in);
    static float layout_flow(Element* e, float width, float height, bool height_definite);
    static float layout_inline(Element* container, const std::vector<Element*>& run, float width, float y,
                               bool& has_line, float& last_baseline);
    static float layout_flex(Element* e, float width, float height, bool height_definite);
    static void layout_absolute(Element* e, ElementDocument* doc);
    static void place_relative(Element* e, float cb_width, float cb_height);
    static float max_content(Element* e);
    static float min_content(Element* e);
    static void inline_intrinsic(Element* e, float& max_line, float& current, float& min_word);
    static void prepare_words(Element* text);
    static Vector2f absolute_border_position(Element* e);
    static void collect_absolute(Element* e, std::vector<Element*>& out);
    static void hide_subtree(Element* e);
    // Both the tag and the non_dom_ mark are checked, so an element that merely uses the same tag
    // name is laid out as ordinary content. The flow, flex and absolute passes skip the real bars,
    // which place_scrollbar positions instead.
    static bool scrollbar_part(Element* e) {
        return e->non_dom_ && (e->tag_ == "scrollbarvertical" || e->tag_ == "scrollbarhorizontal");
    }
    static Element* make_scrollbar(Element* e, int axis);
    static float bar_thickness(Element* e, int axis, float reference);
    static float fit_scrollbar(Element* e, float width, float height, bool height_definite, float& content_extent);

public:
    static void place_scrollbar(Element* e);
};

void detail::place_scrollbar(Element* container) { LayoutEngine::place_scrollbar(container); }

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
    // The cache holds one result, for the last input. An element asked in turn for two different
    // inputs, as a flex item measured and then stretched is, lays out again at each change of
    // input.
    if (!e->layout_dirty_ && st.has_last && st.last == in)
        return;
    if (is_text(e))
        return;
    const ComputedValues& v = cv(e);
    bool auto_margin[4];
    resolve_edges(e, in.cb_width, auto_margin);
    // Auto margins count as zero until the width is known, and then take up what is left.
    float ml = auto_margin[3] ? 0 : e->box_.edges[0][3], mr = auto_margin[1] ? 0 : e->box_.edges[0][1];
    Vector2f intrinsic;
    float ratio = 0;
    bool is_replaced = replaced(e, &intrinsic, &ratio);

    // Height first where it is definite, so replaced widths can follow a ratio.
    bool height_definite = false;
    float height = 0;
    if (in.height >= 0) {
        // An imposed size is a border-box size, so the edges come off to give the content size. It
        // is not clamped to the min and max properties here; that is left to the caller.
        height = std::max(0.f, in.height - edges_v(e));
        height_definite = true;
    } else if (v.height.IsDefinite(in.cb_height_definite)) {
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
        // Shrink to fit: the available width, but at least the narrowest content and at most the
        // widest. With 200 available, a box whose content ranges from 80 to 300 gets 200, one from
        // 80 to 120 gets 120, and with 50 available the first gets 80. The intrinsic widths are
        // border-box sizes, hence the edges taken off.
        float avail = std::max(0.f, in.available - ml - mr - edges_h(e));
        width = std::min(std::max(min_content(e) - edges_h(e), avail), max_content(e) - edges_h(e));
        width = std::max(0.f, width);
    } else
        width = std::max(0.f, in.cb_width - ml - mr - edges_h(e));
    if (in.width < 0)
        width = clamp_w(e, width, in.cb_width);
    // This comes after clamp_w so that a height taken from the ratio follows the clamped width: a
    // specified width cut to 120 with ratio 2 gives height 60. With an auto width the natural
    // height is used.
    if (!height_definite && is_replaced) {
        height = ratio > 0 && v.width.IsDefinite(true) ? width / ratio : intrinsic.y;
        height_definite = true;
    }
    // An auto height is clamped further down instead, once the content has been measured.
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

    // The baseline is cleared before the children are laid out, because layout_flow and
    // layout_flex set it only when they find one; an old value would otherwise survive the loss of
    // the last line.
    st.baseline = -1;
    float content_extent;
    if (is_flex(e))
        content_extent = layout_flex(e, width, height, height_definite);
    else
        content_extent = layout_flow(e, width, height, height_definite);
    if (!height_definite)
        height = clamp_h(e, content_extent, in.cb_height, in.cb_height_definite);
    // An existing vertical bar also leads here after overflow has changed to a value that does not
    // scroll, so that fit_scrollbar can hide it.
    if (v.overflow_y == Overflow::Auto || v.overflow_y == Overflow::Scroll || e->scrollbars_[1]) {
        height = fit_scrollbar(e, width, height, height_definite, content_extent);
        if (!height_definite)
            height = clamp_h(e, content_extent, in.cb_height, in.cb_height_definite);
    }
    e->box_.content = {width, height};

    // Scroll extent: the children's margin boxes beyond the padding box, and
    // room for a bar across the other axis.
    Vector2f pad = e->box_.GetSize(BoxArea::Padding);
    // The reach is measured from the padding box corner, so the border is taken off the child
    // offsets. The child's margin and this box's padding are added on the far side, which keeps
    // both visible at the end of the scroll range.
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
    // The vertical bar covers part of the width, so it can bring on a horizontal one: with a
    // padding box of 200, content reaching 195 and a bar of 12, the sum 207 exceeds 200.5. The
    // half pixel keeps rounding from showing a bar.
    bool need_x = scrolls_x && (v.overflow_x == Overflow::Scroll || reach.x + vbar > pad.x + 0.5f);
    float hbar = 0;
    if (need_x) {
        Element* bar = make_scrollbar(e, 0);
        e->scrollbar_visible_[0] = true;
        hbar = bar_thickness(bar, 0, pad.y);
    } else {
        // The bar element is kept for later use and hidden through its computed display;
        // make_scrollbar turns it back on.
        if (e->scrollbars_[0])
            e->scrollbars_[0]->computed_.display = Display::None;
        e->scrollbar_visible_[0] = false;
    }
    // The room for a bar extends the scroll range. With a padding height of 100, content reaching
    // 300 and a horizontal bar of 10, the extent is 310, so the view scrolls by up to 210 and the
    // last content clears the bar.
    e->scrollable_size_ = {std::max(pad.x, reach.x + (reach.x > 0 ? vbar : 0.f)),
                           std::max(pad.y, reach.y + (reach.y > 0 ? hbar : 0.f))};
    bool clips = v.overflow_x != Overflow::Visible || v.overflow_y != Overflow::Visible;
    // Content may have shrunk since the last scroll, so the offset is brought back into range
    // before the bars are placed from it.
    if (clips) {
        e->scroll_offset_.x = std::clamp(e->scroll_offset_.x, 0.f, std::max(0.f, e->scrollable_size_.x - pad.x));
        e->scroll_offset_.y = std::clamp(e->scroll_offset_.y, 0.f, std::max(0.f, e->scrollable_size_.y - pad.y));
    } else {
        e->scroll_offset_ = {};
    }
    if (e->scrollbars_[0] || e->scrollbars_[1])
        place_scrollbar(e);
    // The input is stored and the dirty mark cleared before OnLayout runs, so the hook finds the
    // new geometry with the element already marked clean.
    st.last = in;
    st.has_last = true;
    e->layout_dirty_ = false;
    e->laid_out_ = true;
    e->OnLayout();
}

// Left wins over right and top over bottom when both are set. The shift is added to offset_, so it
// must run after the normal position was assigned, and once per assignment. Siblings do not move,
// as they are placed from the flow position.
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

// Clears the geometry of a box that is not displayed, and of everything below it, so no old size
// or position lingers. The dirty marks go too, since nothing here is left to lay out.
void LayoutEngine::hide_subtree(Element* e) {
    e->box_ = Box();
    e->offset_ = {};
    e->layout_dirty_ = false;
    for (auto& c : e->children_)
        hide_subtree(c.get());
}

// A scroll container whose content overflows (or that always scrolls) gets a
// generated "scrollbarvertical" (and "scrollbarhorizontal") with "slidertrack"
// and "sliderbar" inside, styled by the sheets; a vertical bar's width comes
// out of the content box, a horizontal bar lies over the bottom of the
// padding box and the scroll range grows by its height.
Element* LayoutEngine::make_scrollbar(Element* e, int axis) {
    // A reference to the slot, so the assignment below stores the new bar on the element and later
    // calls reuse it.
    Element*& slot = e->scrollbars_[axis];
    if (!slot) {
        const char* tag = axis ? "scrollbarvertical" : "scrollbarhorizontal";
        ElementPtr bar = Factory::InstanceElement(nullptr, tag, tag, {});
        bar->SetBaseProperty(PropertyId::Display, Property(int(Display::Block), Unit::KEYWORD));
        for (const char* part : {"slidertrack", "sliderbar"}) {
            ElementPtr p = Factory::InstanceElement(nullptr, part, part, {});
            p->SetBaseProperty(PropertyId::Display, Property(int(Display::Block), Unit::KEYWORD));
            if (String(part) == "sliderbar")
                p->SetBaseProperty(PropertyId::Drag, Property(int(Style::Drag::Drag), Unit::KEYWORD));
            bar->AppendChild(std::move(p));
        }
        // This can add to children_, so make_scrollbar must not be called from inside a loop over
        // the children of the same element. Both callers call it between such loops.
        slot = e->AppendChild(std::move(bar), false);
    }
    Element* bar = slot;
    // Layout reads the thickness of the bar straight away, so its styles are brought up to date
    // here instead of waiting for the next style pass.
    if (bar->style_dirty_ || bar->child_style_dirty_)
        bar->UpdateStyleRecursive(true, &e->computed_);
    // A bar is hidden by writing None straight into its computed values, and a style pass need not
    // have run since, so the value is put back by hand.
    bar->computed_.display = Display::Block;
    return bar;
}

// The thickness is the styled width of a vertical bar or height of a horizontal one; percentages
// refer to the given size. A missing or hidden bar, or one with auto thickness, counts as zero and
// takes no room.
float LayoutEngine::bar_thickness(Element* bar, int axis, float reference) {
    if (!bar || cv(bar).display == Display::None)
        return 0.f;
    const Length& l = axis ? cv(bar).width : cv(bar).height;
    return l.IsAuto() ? 0.f : std::max(0.f, l.Resolve(reference));
}

// Decides whether the vertical bar is shown and lays the children out again when it takes up
// width. The content height returns through content_extent, because narrower lines may have made
// it grow.
float LayoutEngine::fit_scrollbar(Element* e, float width, float height, bool height_definite, float& content_extent) {
    const ComputedValues& v = cv(e);
    bool scrolls = v.overflow_y == Overflow::Auto || v.overflow_y == Overflow::Scroll;
    float padding_height = height + e->box_.Vertical(BoxArea::Padding);
    float needed_height = content_extent + e->box_.Vertical(BoxArea::Padding);
    // With overflow auto the content has to exceed the box by more than half a pixel, so rounding
    // alone shows no bar. The test needs a definite height to compare with.
    bool need =
        scrolls && height_definite && (v.overflow_y == Overflow::Scroll || needed_height > padding_height + 0.5f);
    if (!need) {
        if (e->scrollbars_[1])
            e->scrollbars_[1]->computed_.display = Display::None;
        e->scrollbar_visible_[1] = false;
        return height;
    }
    Element* bar = make_scrollbar(e, 1);
    e->scrollbar_visible_[1] = true;
    float bar_width = bar_thickness(bar, 1, width);
    // A bar as wide as the content box would leave the children nothing, so they keep the full
    // width then. The box itself keeps its content width either way: with 200 and a bar of 12 the
    // children get 188 while the box stays at 200.
    if (bar_width > 0 && bar_width < width) {
        // The children lay out again beside the bar.
        content_extent = is_flex(e) ? layout_flex(e, width - bar_width, height, height_definite)
                                    : layout_flow(e, width - bar_width, height, height_definite);
    }
    return height;
}

// Works from the stored box, scroll extent and scroll offset alone, so it can run again after a
// scroll without a new layout pass.
void LayoutEngine::place_scrollbar(Element* e) {
    Vector2f pad_pos = e->box_.GetPosition(BoxArea::Padding), pad = e->box_.GetSize(BoxArea::Padding);
    float thickness[2] = {e->scrollbar_visible_[0] ? bar_thickness(e->scrollbars_[0], 0, pad.y) : 0.f,
                          e->scrollbar_visible_[1] ? bar_thickness(e->scrollbars_[1], 1, pad.x) : 0.f};
    for (int axis = 0; axis < 2; ++axis) {
        Element* bar = e->scrollbars_[axis];
        if (!bar || !e->scrollbar_visible_[axis])
            continue;
        bool a = axis == 1;
        float pad_along = a ? pad.y : pad.x;
        float length = std::max(0.f, pad_along - thickness[1 - axis]);  // the corner belongs to neither bar
        float w = thickness[axis];
        bar->box_ = Box();
        bar->box_.content = a ? Vector2f(w, length) : Vector2f(length, w);
        // The bar stays put while the content scrolls.
        bar->offset_ = (a ? Vector2f(pad_pos.x + pad.x - w, pad_pos.y) : Vector2f(pad_pos.x, pad_pos.y + pad.y - w)) +
                       e->scroll_offset_;
        bar->layout_dirty_ = false;
        float total_extent = a ? e->scrollable_size_.y : e->scrollable_size_.x;
        float range = std::max(0.f, total_extent - pad_along);
        float visible = length;
        // The knob takes the share of the track that the view takes of the content, but at least
        // 16 pixels or the whole track if that is shorter. With a track and view of 100 and an
        // extent of 400, the range is 300 and the knob 100 * 100 / 400 = 25.
        float knob =
            visible + range > 0 ? std::max(std::min(length, 16.f), length * visible / (visible + range)) : length;
        float offset = a ? e->scroll_offset_.y : e->scroll_offset_.x;
        // The knob travels over what it leaves free of the track. In the same example an offset of
        // 150, half the range, puts it at 75 * 150 / 300 = 37.5.
        float knob_pos = range > 0 ? (length - knob) * offset / range : 0;
        for (auto& c : bar->children_) {
            c->box_ = Box();
            c->layout_dirty_ = false;
            if (c->tag_ == "slidertrack") {
                c->box_.content = bar->box_.content;
                c->offset_ = {};
            } else {
                c->box_.content = a ? Vector2f(w, knob) : Vector2f(knob, w);
                c->offset_ = a ? Vector2f(0, knob_pos) : Vector2f(knob_pos, 0);
            }
        }
    }
}

// Collapses two adjoining margins into the largest positive plus the most negative: 20 and 10 give
// 20, 20 and -5 give 15, -10 and -5 give -10.
static float collapse(float a, float b) {
    float pos = std::max({a, b, 0.f}), neg = std::min({a, b, 0.f});
    return pos + neg;
}

// Stacks block children and gathers neighbouring inline children into runs for layout_inline. The
// bottom margin of the last block is held back in prev_mb, outside cursor, so that it can collapse
// with the next top margin. Returns the content height, which includes the margin still held at
// the end. The top margin of the first child stays inside this box.
float LayoutEngine::layout_flow(Element* e, float width, float height, bool height_definite) {
    Vector2f origin = e->box_.GetPosition(BoxArea::Content);
    float cursor = 0, prev_mb = 0;
    bool have_prev = false;
    std::vector<Element*> run;
    LayoutState& st = state(e);
    auto flush = [&]() {
        if (run.empty())
            return;
        bool has_line = false;
        float last_baseline = -1;
        // Lines do not collapse with a margin, so the held one counts in full above them.
        float y = cursor + (have_prev ? prev_mb : 0);
        float h = layout_inline(e, run, width, y, has_line, last_baseline);
        // A run of mere whitespace, as between two blocks in markup, makes no line. The cursor and
        // the held margin then stay as they are, so the blocks around it still collapse their
        // margins.
        if (has_line) {
            cursor = y + h;
            have_prev = false;
            prev_mb = 0;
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
            // Records where the box would have gone in the flow. layout_absolute falls back on
            // this on an axis without insets.
            cs.static_position = origin + Vector2f(0, cursor + (have_prev ? prev_mb : 0));
            continue;
        }
        state(c).out_of_flow = false;
        if (inline_level(c)) {
            run.push_back(c);
            continue;
        }
        // A block ends the inline run before it, so the lines have to be laid out first to move
        // the cursor past them.
        flush();
        LayoutInput in;
        in.cb_width = width;
        in.cb_height = height;
        in.cb_height_definite = height_definite;
        layout(c, in);
        const ComputedValues& v = cv(c);
        float mt = c->box_.edges[0][0], mb = c->box_.edges[0][2];
        Vector2f size = c->box_.GetSize(BoxArea::Border);
        // A block of fixed height with vertical auto margins is centred.
        if (height_definite && v.margin[0].IsAuto() && v.margin[2].IsAuto() && !v.height.IsAuto()) {
            mt = mb = std::max(0.f, (height - size.y) / 2);
            c->box_.edges[0][0] = c->box_.edges[0][2] = mt;
        }
        // With a block of 50 ending at 50, a bottom margin of 20 and a next top margin of 10, the
        // next block starts at 70, not 80. The first block, or one after a line, simply adds its
        // own margin.
        float y = have_prev ? cursor + collapse(prev_mb, mt) - 0 : cursor + mt;
        c->offset_ = origin + Vector2f(c->box_.edges[0][3], y);
        place_relative(c, width, height);
        cursor = y + size.y;
        prev_mb = mb;
        have_prev = true;
        LayoutState& cs = state(c);
        // The last child with a baseline wins, so the box as a whole reports the baseline of its
        // last line.
        if (cs.baseline >= 0)
            st.baseline = c->offset_.y + cs.baseline;
    }
    flush();
    return cursor + (have_prev ? prev_mb : 0);
}

// ---- Inline formatting ----

void LayoutEngine::prepare_words(Element* text) {
    auto* t = static_cast<ElementText*>(text);
    if (!t->text_layout_)
        t->text_layout_ = std::make_unique<detail::TextLayout>();
    detail::TextLayout& tl = *t->text_layout_;
    const ComputedValues& v = cv(text);
    detail::FontHandle font = detail::get_font(v.font_family, v.font_style, v.font_weight, v.font_size);
    // The font handle stands for family, style, weight and pixel size together, so those need no
    // comparison of their own.
    if (tl.words_font == font && tl.words_source == t->GetText() && tl.words_white_space == int(v.white_space) &&
        tl.words_transform == int(v.text_transform) && tl.words_letter_spacing == v.letter_spacing)
        return;
    tl.font = font;
    tl.words_font = font;
    tl.words_source = t->GetText();
    tl.words_white_space = int(v.white_space);
    tl.words_transform = int(v.text_transform);
    tl.words_letter_spacing = v.letter_spacing;
    tl.words.clear();
    std::u32string s = detail::utf8_decode(t->GetText());
    // Preline falls in both groups: its spaces collapse while its newlines stay. The remaining
    // modes keep both, apart from normal and nowrap, where a newline is just another space.
    bool collapse_spaces = v.white_space == WhiteSpace::Normal || v.white_space == WhiteSpace::Nowrap ||
                           v.white_space == WhiteSpace::Preline;
    bool keep_newlines = !(v.white_space == WhiteSpace::Normal || v.white_space == WhiteSpace::Nowrap);
    // Case changes touch ASCII letters alone. Capitalize acts on a letter at the start or after a
    // space, tab or newline, so "hello-world" becomes "Hello-world".
    bool capitalize_next = true;
    for (char32_t& c : s) {
        if (v.text_transform == TextTransform::Uppercase && c < 128)
            c = char32_t(std::toupper(int(c)));
        else if (v.text_transform == TextTransform::Lowercase && c < 128)
            c = char32_t(std::tolower(int(c)));
        else if (v.text_transform == TextTransform::Capitalize && c < 128) {
            if (capitalize_next && std::isalpha(int(c)))
                c = char32_t(std::toupper(int(c)));
            capitalize_next = c == ' ' || c == '\n' || c == '\t';
        }
    }
    detail::TextLayout::Word cur;
    // Measures the word as one string, so kerning between its letters is included. With nothing
    // collected it adds no word, so callers may call it at any boundary.
    auto push_word = [&]() {
        if (!cur.text.empty()) {
            cur.width = detail::measure_text(font, cur.text, v.letter_spacing);
            tl.words.push_back(cur);
        }
        cur = {};
    };
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c == '\r')
            continue;
        if (c == '\n' && keep_newlines) {
            push_word();
            detail::TextLayout::Word br;
            br.forced_break = true;
            tl.words.push_back(br);
            continue;
        }
        bool space = c == ' ' || c == '\t' || c == '\n' || c == '\f';
        if (space && collapse_spaces) {
            push_word();
            // A run of white space becomes one space: "a", two spaces, a newline and "b" give
            // three entries, a, space, b. A space following a forced break is still added here,
            // and layout_inline drops it at the line start.
            if (tl.words.empty() || !tl.words.back().space) {
                detail::TextLayout::Word sp;
                sp.text = U" ";
                sp.space = true;
                sp.width = detail::measure_text(font, sp.text, v.letter_spacing);
                tl.words.push_back(sp);
            }
            continue;
        }
        if (space) {
            // Preserved spaces are their own words (a break may follow them).
            push_word();
            detail::TextLayout::Word sp;
            // A tab turns into a fixed run of spaces, not a jump to a tab stop. The space flag
            // stays false, so line breaking does not treat the entry as collapsible and its width
            // is kept.
            sp.text = c == '\t' ? U"        " : U" ";
            sp.width = detail::measure_text(font, sp.text, v.letter_spacing);
            tl.words.push_back(sp);
            continue;
        }
        cur.text.push_back(c);
    }
    push_word();
}

// One piece of a line. The inline tree is flattened into a sequence of these: the text "ab "
// followed by an inline box around "cd" becomes Word, Space, Open, Word, Close. Open and Close
// carry the left and right edges of their box as width, so padding takes up room on the line.
struct LayoutEngine::Item {
    enum Kind { Word, Space, Open, Close, Atomic, Break } kind;
    Element* element;
    // Points into the words kept by the text element, so that list must not be rebuilt while the
    // items are in use.
    const std::u32string* text = nullptr;
    float width = 0;
    bool wrap = true;
    // Line metrics of the box the item belongs to.
    float ascent = 0, descent = 0, line_height = 0;
    float x = 0;
    int line = 0;
};

// Lays a run of inline children out in lines and returns their total height. It flattens the run
// into items, breaks them into lines, finds the height and baseline of each line, aligns
// horizontally, and finally derives boxes and text fragments from the item positions. y0 and
// last_baseline are measured from the top of the container's content box.
float LayoutEngine::layout_inline(Element* container, const std::vector<Element*>& run, float width, float y0,
                                  bool& has_line, float& last_baseline) {
    std::vector<Item> items;
    // Words, atomic boxes, br elements and inline boxes with positive side edges make a line.
    // Spaces and newlines kept from the text do not make one by themselves.
    bool any_content = false;
    const ComputedValues& cvc = cv(container);
    detail::FontHandle strut_font = detail::get_font(cvc.font_family, cvc.font_style, cvc.font_weight, cvc.font_size);
    auto metrics_of = [](Element* e, Item& it) {
        const ComputedValues& v = cv(e);
        detail::FontHandle f = detail::get_font(v.font_family, v.font_style, v.font_weight, v.font_size);
        const detail::FontMetrics& m = detail::font_metrics(f);
        it.ascent = m.ascent;
        it.descent = m.descent;
        // Without a font the line still needs metrics, so a font size of 20 is taken as 16 above
        // and 4 below the baseline. The strut and the metrics helper below use the same shares.
        if (!f) {
            it.ascent = std::round(v.font_size * 0.8f);
            it.descent = std::round(v.font_size * 0.2f);
        }
        it.line_height = v.line_height;
    };
    std::vector<Element*> inline_boxes;  // in pre-order, for positioning
    std::function<void(Element*)> gather = [&](Element* e) {
        if (!displayed(e)) {
            hide_subtree(e);
            return;
        }
        if (out_of_flow(e)) {
            state(e).out_of_flow = true;
            // The real value is filled in when the Open item gets its place on a line, or at once
            // if the run makes no line.
            state(e).static_position = Vector2f(-1e9f, -1e9f);  // filled when placed
            Item it{Item::Open, e};
            it.width = 0;
            // Marks the static position; an empty open and close pair.
            items.push_back(it);
            Item cl{Item::Close, e};
            items.push_back(cl);
            inline_boxes.push_back(e);
            return;
        }
        inline_boxes.push_back(e);
        if (is_text(e)) {
            prepare_words(e);
            bool wrap = cv(e).white_space != WhiteSpace::Nowrap && cv(e).white_space != WhiteSpace::Pre;
            Item base{Item::Word, e};
            metrics_of(e, base);
            for (auto& w : static_cast<ElementText*>(e)->text_layout_->words) {
                Item it = base;
                it.kind = w.forced_break ? Item::Break : w.space ? Item::Space : Item::Word;
                it.text = &w.text;
                it.width = w.width;
                it.wrap = wrap;
                items.push_back(it);
                if (!w.space && !w.forced_break)
                    any_content = true;
            }
            return;
        }
        if (is_br(e)) {
            Item it{Item::Break, e};
            metrics_of(e, it);
            items.push_back(it);
            any_content = true;
            return;
        }
        bool auto_margin[4];
        // An atomic box is laid out now, because its outer width has to be known before lines can
        // be broken. It shrinks to fit the line width.
        if (atomic_inline(e)) {
            LayoutInput in;
            in.cb_width = width;
            in.shrink_to_fit = true;
            in.available = width;
            layout(e, in);
            Item it{Item::Atomic, e};
            it.width = e->box_.GetSize(BoxArea::Margin).x;
            it.wrap = cv(container).white_space != WhiteSpace::Nowrap;
            items.push_back(it);
            any_content = true;
            return;
        }
        resolve_edges(e, width, auto_margin);
        // An auto margin on an inline box counts as zero, as there is no free space for it to
        // share.
        for (int i = 0; i < 4; ++i)
            if (auto_margin[i])
                e->box_.edges[0][i] = 0;
        Item open{Item::Open, e};
        metrics_of(e, open);
        open.width = e->box_.edges[0][3] + e->box_.edges[1][3] + e->box_.edges[2][3];
        items.push_back(open);
        for (auto& c : e->children_)
            gather(c.get());
        // Close starts as a copy of Open to keep the same line metrics, since a box may end on
        // another line than it started on and must count towards both.
        Item close = open;
        close.kind = Item::Close;
        close.width = e->box_.edges[0][1] + e->box_.edges[1][1] + e->box_.edges[2][1];
        items.push_back(close);
        if (open.width > 0 || close.width > 0)
            any_content = true;
        e->layout_dirty_ = false;
    };
    for (Element* e : run)
        gather(e);
    // The boxes still get a position and an empty content size, and old text fragments are dropped
    // so that nothing of an earlier layout is drawn.
    if (!any_content) {
        // Whitespace alone makes no line box.
        for (Element* e : inline_boxes) {
            e->box_.content = {};
            e->offset_ = container->box_.GetPosition(BoxArea::Content) + Vector2f(0, y0);
            if (is_text(e))
                static_cast<ElementText*>(e)->text_layout_->fragments.clear();
            if (out_of_flow(e))
                state(e).static_position = e->offset_;
        }
        has_line = false;
        return 0;
    }

    // Break into lines.
    struct Line {
        size_t begin, end;
        float width;
    };
    std::vector<Line> lines;
    size_t line_begin = 0;
    float x = 0;
    bool line_has_content = false;
    // Closes the current line before the item at index end and starts the next one there. The
    // space that hangs gets zero width, so in a line of 40 plus a space of 5 the width counts as
    // 40, which is what alignment then works with.
    auto end_line = [&](size_t end) {
        // Trailing spaces hang and do not count.
        float w = 0;
        for (size_t k = line_begin; k < end; ++k)
            items[k].line = int(lines.size());
        size_t last = end;
        while (last > line_begin && items[last - 1].kind == Item::Space) {
            items[last - 1].width = 0;
            --last;
        }
        for (size_t k = line_begin; k < end; ++k)
            w = std::max(w, items[k].x + items[k].width);
        lines.push_back({line_begin, end, w});
        line_begin = end;
        x = 0;
        line_has_content = false;
    };
    for (size_t i = 0; i < items.size(); ++i) {
        Item& it = items[i];
        if (it.kind == Item::Break) {
            it.x = x;
            end_line(i + 1);
            continue;
        }
        // Its width goes to zero but the item stays in the list; the placing step below skips
        // spaces without width, so it leaves no fragment.
        if (it.kind == Item::Space && !line_has_content && it.text && *it.text == U" " && it.wrap) {
            // A collapsible space at the start of a line goes.
            it.width = 0;
            it.x = x;
            continue;
        }
        bool breakable = it.kind == Item::Word || it.kind == Item::Atomic;
        // In a width of 100, a word of 40, a space of 5 and a word of 60 reach 105, so the second
        // word moves down. A word too wide for a line of its own stays and overflows, since a line
        // without content is not broken. The small margin absorbs float rounding of widths that
        // fit exactly.
        if (breakable && line_has_content && it.wrap && x + it.width > width + 0.01f) {
            // Break before this word, taking with it any box openings just before it.
            size_t cut = i;
            // A box opening left at the end of the old line would split its left edge from its
            // first word.
            while (cut > line_begin && items[cut - 1].kind == Item::Open)
                --cut;
            // Only break at a space or between atomics (no break inside a word).
            size_t k = cut;
            bool at_opportunity =
                k > line_begin && (items[k - 1].kind == Item::Space || items[k - 1].kind == Item::Atomic ||
                                   it.kind == Item::Atomic || items[k - 1].kind == Item::Close);
            if (at_opportunity) {
                // A close directly after a word binds to it; a break after "word</span>" needs a space.
                if (items[k - 1].kind == Item::Close) {
                    size_t j = k;
                    while (j > line_begin && items[j - 1].kind == Item::Close)
                        --j;
                    at_opportunity = j > line_begin && (items[j - 1].kind == Item::Space ||
                                                        items[j - 1].kind == Item::Atomic || it.kind == Item::Atomic);
                }
            }
            if (at_opportunity) {
                end_line(cut);
                // The openings taken along are placed again from the start of the new line, where
                // end_line has reset x, so the word that follows them lands after their edges.
                for (size_t j = cut; j < i; ++j) {
                    items[j].x = x;
                    x += items[j].width;
                }
            }
        }
        it.x = x;
        x += it.width;
        if (it.kind == Item::Word || it.kind == Item::Atomic || (it.kind == Item::Space && !it.wrap))
            line_has_content = true;
        // Visible box edges count as content, so a space after them is kept and a break after them
        // becomes possible.
        if ((it.kind == Item::Open || it.kind == Item::Close) && it.width > 0)
            line_has_content = true;
    }
    // After a final break there are no items left, so a trailing br ends its line without adding
    // an empty one.
    if (line_begin < items.size())
        end_line(items.size());

    // Vertical placement of each line. Every box sits with its baseline
    // shifted from its parent's by its vertical-align (downwards positive);
    // top and bottom alignment wait until the rest of the line is known.
    const detail::FontMetrics& sm = detail::font_metrics(strut_font);
    // The strut is the container's own font and line height. It goes into each line, so a line of
    // small text is still at least as high as the container asks for.
    float strut_a = strut_font ? sm.ascent : std::round(cvc.font_size * 0.8f),
          strut_d = strut_font ? sm.descent : std::round(cvc.font_size * 0.2f);
    float strut_l = cvc.line_height;
    struct Metrics {
        float ascent, descent, x_height, font_size;
    };
    auto metrics = [&](Element* e) -> Metrics {
        if (e == container)
            return {strut_a, strut_d, strut_font ? sm.x_height : cvc.font_size * 0.5f, cvc.font_size};
        const ComputedValues& v = cv(e);
        detail::FontHandle f = detail::get_font(v.font_family, v.font_style, v.font_weight, v.font_size);
        if (!f)
            return {std::round(v.font_size * 0.8f), std::round(v.font_size * 0.2f), v.font_size * 0.5f, v.font_size};
        const detail::FontMetrics& m = detail::font_metrics(f);
        return {m.ascent, m.descent, m.x_height, v.font_size};
    };
    // A box's height H and its baseline B from its top, as alignment sees them:
    // the margin box of an atomic inline, the line-height box of an inline box.
    auto extent = [&](Element* e, float& b, float& h) {
        if (atomic_inline(e)) {
            LayoutState& as = state(e);
            h = e->box_.GetSize(BoxArea::Margin).y;
            b = as.baseline >= 0 && cv(e).overflow_y == Overflow::Visible ? as.baseline + e->box_.edges[0][0] : h;
        } else {
            Metrics m = metrics(e);
            h = cv(e).line_height;
            b = m.ascent + (h - m.ascent - m.descent) / 2;
        }
    };
    auto line_aligned = [&](Element* e) {
        if (is_text(e) || is_br(e))
            return false;
        VerticalAlign k = cv(e).vertical_align_kind;
        return k == VerticalAlign::Top || k == VerticalAlign::Bottom;
    };
    // Most runs align everything on the baseline: then no box shifts.
    bool any_align = std::any_of(inline_boxes.begin(), inline_boxes.end(), [](Element* e) {
        return !is_text(e) && cv(e).vertical_align_kind != VerticalAlign::Baseline;
    });
    // Kept for each line separately, because a box aligned to the top or bottom can spread over
    // lines of different height and shift differently in each.
    std::vector<std::unordered_map<Element*, float>> line_shift(any_align ? lines.size()
                                                                          : 0);  // top and bottom boxes, per line
    // Adds up the shifts from the element to the container, as alignment is relative to the
    // parent. For a box aligned to the line's top or bottom the entry in line_shift ends the walk.
    // Those entries are written once the line's extent is known, so until then the loop below sets
    // the items under such boxes aside.
    std::function<float(Element*, size_t)> shift = [&](Element* e, size_t li) -> float {
        if (!any_align || !e || e == container)
            return 0.f;
        if (is_text(e) || is_br(e))
            return shift(e->parent_, li);
        if (auto it = line_shift[li].find(e); it != line_shift[li].end())
            return it->second;
        float own = 0, b, h;
        Element* parent = e->parent_ ? e->parent_ : container;
        const ComputedValues& v = cv(e);
        switch (v.vertical_align_kind) {
            case VerticalAlign::Baseline:
            case VerticalAlign::Top:
            case VerticalAlign::Bottom:
                break;
            case VerticalAlign::Length:
                // A positive length raises the box, while shifts count downwards, hence the sign.
                // Percentages refer to the box's own line height.
                own = -v.vertical_align.Resolve(v.line_height);
                break;
            case VerticalAlign::Sub:
                // With a parent font size of 15, sub moves down by 15 / 5 + 1 = 4 and super up by
                // 15 / 3 + 1 = 6.
                own = metrics(parent).font_size / 5 + 1;
                break;
            case VerticalAlign::Super:
                own = -(metrics(parent).font_size / 3 + 1);
                break;
            case VerticalAlign::Middle:
            case VerticalAlign::Center:
                extent(e, b, h);
                // Puts the middle of the box half an x-height above the parent's baseline. An
                // image 20 high with its baseline at the bottom and an x-height of 8 gets 20 - 10
                // - 4 = 6, so it spans from 14 above to 6 below the baseline, centred 4 above it.
                own = b - h / 2 - metrics(parent).x_height / 2;
                break;
            case VerticalAlign::TextTop:
                extent(e, b, h);
                // The top of the box lies at its shift minus b, so this lands it exactly at the
                // top of the parent's text. The case below does the same for the bottom edge and
                // the descent.
                own = b - metrics(parent).ascent;
                break;
            case VerticalAlign::TextBottom:
                extent(e, b, h);
                own = metrics(parent).descent + b - h;
                break;
        }
        return own + shift(parent, li);
    };
    std::vector<float> baselines(lines.size()), tops(lines.size());
    float y = y0;
    for (size_t li = 0; li < lines.size(); ++li) {
        const Line& line = lines[li];
        // Within a line, top and bottom are distances from its baseline, negative upwards. A strut
        // with line height 24, ascent 16 and descent 4 spans from -18 to 6, and the items then
        // widen this range.
        float half = (strut_l - strut_a - strut_d) / 2;
        float top = -(strut_a + half), bottom = top + strut_l;
        std::vector<Element*> deferred;
        // Finds the nearest box aligned to the line's top or bottom that holds the item, the
        // item's own element included. The whole content of such a box waits with it.
        auto under_line_aligned = [&](Element* e) {
            for (Element* a = e; a && a != container; a = a->parent_)
                if (line_aligned(a))
                    return a;
            return (Element*)nullptr;
        };
        for (size_t k = line.begin; k < line.end; ++k) {
            const Item& it = items[k];
            if (Element* a = any_align ? under_line_aligned(it.element) : nullptr) {
                if (std::find(deferred.begin(), deferred.end(), a) == deferred.end())
                    deferred.push_back(a);
                continue;
            }
            float sh = shift(it.element, li);
            if (it.kind == Item::Atomic) {
                float b, h;
                extent(it.element, b, h);
                top = std::min(top, sh - b);
                bottom = std::max(bottom, sh + h - b);
            } else {
                // Items without metrics, such as the pair that marks an absolute box, must not
                // affect the height of the line.
                if (it.line_height <= 0 && it.ascent <= 0)
                    continue;
                float h2 = (it.line_height - it.ascent - it.descent) / 2;
                top = std::min(top, sh - (it.ascent + h2));
                bottom = std::max(bottom, sh - (it.ascent + h2) + it.line_height);
            }
        }
        // Boxes aligned to the line's top or bottom grow it where they are
        // taller: bottom-aligned ones first, raising the top, as browsers do.
        for (VerticalAlign kind : {VerticalAlign::Bottom, VerticalAlign::Top})
            for (Element* a : deferred) {
                if (cv(a).vertical_align_kind != kind)
                    continue;
                float b, h;
                extent(a, b, h);
                if (kind == VerticalAlign::Top)
                    bottom = std::max(bottom, top + h);
                else
                    top = std::min(top, bottom - h);
            }
        for (Element* a : deferred) {
            float b, h;
            extent(a, b, h);
            // Turns the final edges into a baseline shift: a box at the top has its baseline b
            // below that edge, and one at the bottom has its lower edge on the line's. From here
            // on shift can answer for the content of these boxes.
            line_shift[li][a] = cv(a).vertical_align_kind == VerticalAlign::Top ? top + b : bottom - h + b;
        }
        tops[li] = y;
        // Since top is negative above the baseline, subtracting it gives the distance down from
        // the start of the line.
        baselines[li] = y - top;
        y += bottom - top;
    }
    has_line = true;
    last_baseline = baselines.empty() ? -1 : baselines.back();

    // Horizontal alignment.
    std::vector<float> shift_x(lines.size(), 0);
    for (size_t li = 0; li < lines.size(); ++li) {
        // On an overfull line this is negative, so centred or right-aligned content sticks out on
        // the left.
        float free = width - lines[li].width;
        switch (cvc.text_align) {
            case TextAlign::Right:
                shift_x[li] = free;
                break;
            case TextAlign::Center:
                shift_x[li] = free / 2;
                break;
            default:
                break;
        }
    }

    // Boxes: union of each element's fragments, in container content coordinates.
    struct Rect {
        float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
        bool any = false;
    };
    std::unordered_map<Element*, Rect> rects;
    auto grow = [&](Element* e, float ax, float ay, float bx, float by) {
        Rect& r = rects[e];
        r.x0 = std::min(r.x0, ax);
        r.y0 = std::min(r.y0, ay);
        r.x1 = std::max(r.x1, bx);
        r.y1 = std::max(r.y1, by);
        r.any = true;
    };
    for (Element* e : inline_boxes)
        if (is_text(e))
            static_cast<ElementText*>(e)->text_layout_->fragments.clear();
    std::unordered_map<Element*, std::vector<std::pair<int, float>>>
        open_at;  // element -> (line, x) of each open on a line
    std::vector<std::pair<Element*, detail::TextFragment>> fragments;
    for (size_t li = 0; li < lines.size(); ++li) {
        const Line& line = lines[li];
        const float line_base = baselines[li];
        // Left border edge of each box that has opened on this line and not yet closed.
        std::unordered_map<Element*, float> line_open;
        for (size_t k = line.begin; k < line.end; ++k) {
            Item& it = items[k];
            float ix = it.x + shift_x[li];
            const float base = line_base + shift(it.element, li);
            switch (it.kind) {
                case Item::Word:
                case Item::Space: {
                    if (it.width <= 0 && it.kind == Item::Space)
                        break;
                    grow(it.element, ix, base - it.ascent, ix + it.width, base + it.descent);
                    // Neighbouring words and spaces of one text element on the same baseline are
                    // joined into one fragment as long as each starts where the last ended, so a
                    // plain line is drawn as a single string. A gap or a different shift starts a
                    // new fragment.
                    if (!fragments.empty() && fragments.back().first == it.element &&
                        fragments.back().second.baseline.y == base &&
                        std::abs(fragments.back().second.baseline.x + fragments.back().second.width - ix) < 0.01f) {
                        fragments.back().second.text += *it.text;
                        fragments.back().second.width += it.width;
                    } else {
                        detail::TextFragment f;
                        f.text = *it.text;
                        f.baseline = {ix, base};
                        f.width = it.width;
                        fragments.emplace_back(it.element, f);
                    }
                    break;
                }
                case Item::Open:
                    if (out_of_flow(it.element)) {
                        state(it.element).static_position =
                            container->box_.GetPosition(BoxArea::Content) + Vector2f(ix, tops[li]);
                        break;
                    }
                    line_open[it.element] = ix + it.element->box_.edges[0][3];
                    break;
                case Item::Close: {
                    if (out_of_flow(it.element))
                        break;
                    Element* e = it.element;
                    // A box that opened on an earlier line continues here from the line's left
                    // end. The right end leaves out the margin, as the rectangle describes the
                    // border box.
                    float start = line_open.count(e) ? line_open[e] : shift_x[li];
                    float end = ix + it.width - e->box_.edges[0][1];
                    // Borders and padding above and below enlarge the box around its text. They
                    // have no part in the line height worked out earlier, so they may reach over
                    // neighbouring lines.
                    grow(e, start, base - it.ascent - e->box_.edges[1][0] - e->box_.edges[2][0], end,
                         base + it.descent + e->box_.edges[1][2] + e->box_.edges[2][2]);
                    line_open.erase(e);
                    break;
                }
                case Item::Atomic: {
                    Element* e = it.element;
                    LayoutState& as = state(e);
                    float h = e->box_.GetSize(BoxArea::Margin).y;
                    // This baseline rule has to match the one in extent, or the box would sit at
                    // another height than the line was sized for.
                    float b = as.baseline >= 0 && cv(e).overflow_y == Overflow::Visible
                                  ? as.baseline + e->box_.edges[0][0]
                                  : h;
                    float top = base - b + e->box_.edges[0][0];
                    Vector2f s = e->box_.GetSize(BoxArea::Border);
                    grow(e, ix + e->box_.edges[0][3], top, ix + e->box_.edges[0][3] + s.x, top + s.y);
                    break;
                }
                case Item::Break: {
                    // A br gets a box without width, which gives it a position. A newline inside a
                    // text must not stretch the rectangle of that text.
                    if (!is_text(it.element))
                        grow(it.element, ix, base - it.ascent, ix, base + it.descent);
                    break;
                }
            }
        }
        // Boxes still open at the line end continue on the next line.
        for (auto& [e, start] : line_open) {
            float end = line.width + shift_x[li];
            float base = line_base + shift(e, li);
            grow(e, start, base - items[line.begin].ascent, end, base + items[line.begin].descent);
        }
    }

    Vector2f origin = container->box_.GetPosition(BoxArea::Content);
    std::unordered_map<Element*, Vector2f> border_pos;  // container-content coordinates
    // Parents come before their children in this list, so a nested box finds its parent's position
    // already stored. With the content box at (10, 10), a span at (40, 0) gets offset (50, 10),
    // and its text at (45, 2) gets (5, 2).
    for (Element* e : inline_boxes) {
        if (out_of_flow(e))
            continue;
        Rect r = rects[e];
        if (!r.any) {
            // An empty box sits at the start of the first line.
            r.x0 = r.x1 = shift_x.empty() ? 0 : shift_x[0];
            r.y0 = r.y1 = lines.empty() ? 0 : baselines[0];
        }
        border_pos[e] = {r.x0, r.y0};
        Vector2f parent_pos = e->parent_ == container ? Vector2f(-origin.x, -origin.y) : border_pos[e->parent_];
        e->offset_ = Vector2f(r.x0, r.y0) - parent_pos;
        // An atomic box keeps the content size its own layout gave it; the others take theirs from
        // the rectangle.
        if (!atomic_inline(e)) {
            e->box_.content = {std::max(0.f, r.x1 - r.x0 - edges_h(e)), std::max(0.f, r.y1 - r.y0 - edges_v(e))};
            if (is_text(e))
                e->box_.content = {r.x1 - r.x0, r.y1 - r.y0};
        }
        // The relative shift goes into the offset alone, not into border_pos. Children are placed
        // against the unshifted position and move along through their parent.
        place_relative(e, width, 0);
    }
    // This needs a second pass, as the position was noted from the container's border box and has
    // to become relative to the direct parent, whose place is known only now.
    for (Element* e : inline_boxes) {
        if (!out_of_flow(e))
            continue;
        Vector2f parent_pos = e->parent_ == container ? Vector2f(0, 0) : border_pos[e->parent_] + origin;
        state(e).static_position = state(e).static_position - parent_pos;
    }
    // Baselines are stored relative to the text's own box, so moving the box later does not
    // require touching the fragments.
    for (auto& [e, f] : fragments) {
        f.baseline = f.baseline - border_pos[e];
        static_cast<ElementText*>(e)->text_layout_->fragments.push_back(std::move(f));
    }
    return y - y0;
}

// ---- Intrinsic widths (border boxes) ----

// Borders and padding across a box, with percentages of an unknown width as 0.
static float intrinsic_edges(const ComputedValues& v) {
    return v.border_width[1] + v.border_width[3] + v.padding[1].Resolve(0) + v.padding[3].Resolve(0);
}

// Walks inline content as if lines broke at forced breaks alone. current is the line being added
// up, max_line the widest so far, and min_word the widest piece that cannot be broken. Widths of
// 20, 5 for a space and 30 give a max_line of 55 and a min_word of 30; without wrapping min_word
// is 55 too, as the whole line holds together.
void LayoutEngine::inline_intrinsic(Element* e, float& max_line, float& current, float& min_word) {
    if (!displayed(e) || out_of_flow(e))
        return;
    if (is_text(e)) {
        prepare_words(e);
        bool wrap = cv(e).white_space != WhiteSpace::Nowrap && cv(e).white_space != WhiteSpace::Pre;
        float word = 0;
        for (auto& w : static_cast<ElementText*>(e)->text_layout_->words) {
            if (w.forced_break) {
                max_line = std::max(max_line, current);
                current = 0;
                word = 0;
                continue;
            }
            current += w.width;
            if (w.space && wrap) {
                word = 0;
                continue;
            }
            word += w.width;
            min_word = std::max(min_word, wrap ? word : current);
        }
        max_line = std::max(max_line, current);
        return;
    }
    if (is_br(e)) {
        max_line = std::max(max_line, current);
        current = 0;
        return;
    }
    // An atomic box adds its widest size to the line, but its narrowest to min_word, since it can
    // wrap inside itself while the line cannot break within it.
    if (atomic_inline(e)) {
        float margins = cv(e).margin[1].Resolve(0) + cv(e).margin[3].Resolve(0);
        current += max_content(e) + margins;
        min_word = std::max(min_word, min_content(e) + margins);
        max_line = std::max(max_line, current);
        return;
    }
    const ComputedValues& v = cv(e);
    // The edges count on the line as the widths of the Open and Close items do in layout_inline.
    float left = v.margin[3].Resolve(0) + v.border_width[3] + v.padding[3].Resolve(0);
    float right = v.margin[1].Resolve(0) + v.border_width[1] + v.padding[1].Resolve(0);
    current += left;
    for (auto& c : e->children_)
        inline_intrinsic(c.get(), max_line, current, min_word);
    current += right;
    max_line = std::max(max_line, current);
}

// Border-box width the element would take with unlimited room. The stored value is reused while
// the element is clean; a dirty one is worked out afresh at each call, as its content or style may
// have changed.
float LayoutEngine::max_content(Element* e) {
    LayoutState& st = state(e);
    if (!e->layout_dirty_ && st.max_content >= 0)
        return st.max_content;
    const ComputedValues& v = cv(e);
    float edges = intrinsic_edges(v);
    float result;
    Vector2f intrinsic;
    float ratio;
    // A fixed width settles the answer without looking at the content. With border-box sizing it
    // still cannot fall below the edges.
    if (v.width.kind == LengthKind::Length) {
        result = v.box_sizing == BoxSizing::BorderBox ? std::max(v.width.value, edges) : v.width.value + edges;
    } else if (replaced(e, &intrinsic, &ratio)) {
        float w = intrinsic.x;
        // Mirrors the ratio rule of layout, so that a replaced box with a fixed height reports the
        // width it will really get.
        if (v.height.kind == LengthKind::Length && ratio > 0)
            w = to_content_h(e, v.height.value) * ratio;
        result = w + edges;
    } else {
        float content = 0;
        bool row_flex =
            is_flex(e) && (v.flex_direction == FlexDirection::Row || v.flex_direction == FlexDirection::RowReverse);
        float line = 0, current = 0, min_word = 0;
        int count = 0;
        for (auto& cp : e->children_) {
            Element* c = cp.get();
            if (!displayed(c) || out_of_flow(c))
                continue;
            if (!is_flex(e) && inline_level(c)) {
                inline_intrinsic(c, line, current, min_word);
                continue;
            }
            float margins = cv(c).margin[1].Resolve(0) + cv(c).margin[3].Resolve(0);
            float w = (is_text(c) ? 0 : max_content(c)) + margins;
            if (is_text(c)) {
                // In a flex container text is an item of its own, so it is measured alone and not
                // joined to the inline content around it.
                float l2 = 0, c2 = 0, m2 = 0;
                inline_intrinsic(c, l2, c2, m2);
                w = l2;
            }
            // Items in a row stand side by side and their widths add up with the gaps: 50, 60 and
            // 70 with a gap of 10 make 200. Blocks and column items lie below each other, so the
            // widest counts.
            if (row_flex) {
                content += w;
                ++count;
            } else
                content = std::max(content, w);
        }
        if (row_flex && count > 1)
            content += v.column_gap.Resolve(0) * float(count - 1);
        content = std::max(content, line);
        // Limits given as percentages are passed over, because the width they refer to is not
        // known yet.
        if (!v.max_width.IsNone() && v.max_width.kind == LengthKind::Length)
            content = std::min(content, to_content_w(e, v.max_width.value));
        if (v.min_width.kind == LengthKind::Length)
            content = std::max(content, to_content_w(e, v.min_width.value));
        result = content + edges;
    }
    st.max_content = result;
    return result;
}

// Border-box width below which the content would overflow: the widest unbreakable word or the
// widest child at its own minimum. The stored value follows the same rule as in max_content.
float LayoutEngine::min_content(Element* e) {
    LayoutState& st = state(e);
    if (!e->layout_dirty_ && st.min_content >= 0)
        return st.min_content;
    const ComputedValues& v = cv(e);
    float edges = intrinsic_edges(v);
    float result;
    // A box with a fixed width or a natural size does not get narrower with less room, so both
    // intrinsic widths are the same.
    if (v.width.kind == LengthKind::Length || replaced(e)) {
        result = max_content(e);
    } else {
        float content = 0;
        float line = 0, current = 0, min_word = 0;
        for (auto& cp : e->children_) {
            Element* c = cp.get();
            if (!displayed(c) || out_of_flow(c))
                continue;
            if (inline_level(c) || is_text(c)) {
                current = 0;
                inline_intrinsic(c, line, current, min_word);
                continue;
            }
            content = std::max(content, min_content(c) + cv(c).margin[1].Resolve(0) + cv(c).margin[3].Resolve(0));
        }
        content = std::max(content, min_word);
        if (v.min_width.kind == LengthKind::Length)
            content = std::max(content, to_content_w(e, v.min_width.value));
        result = content + edges;
    }
    st.min_content = result;
    return result;
}

// ---- Flexbox ----

float LayoutEngine::layout_flex(Element* e, float width, float height, bool height_definite) {
    const ComputedValues& v = cv(e);
    bool row = v.flex_direction == FlexDirection::Row || v.flex_direction == FlexDirection::RowReverse;
    bool reverse = v.flex_direction == FlexDirection::RowReverse || v.flex_direction == FlexDirection::ColumnReverse;
    bool wrap = v.flex_wrap != FlexWrap::Nowrap;
    Vector2f origin = e->box_.GetPosition(BoxArea::Content);
    float main_avail = row ? width : height;
    bool main_definite = row || height_definite;
    float cross_avail = row ? height : width;
    bool cross_definite = row ? height_definite : true;
    float main_gap = (row ? v.column_gap : v.row_gap).Resolve(main_avail);
    // A column without a definite height has no main size to fill, so its items neither wrap, grow
    // nor shrink, and the container takes the length they add up to.
    float cross_gap = (row ? v.row_gap : v.column_gap).Resolve(row ? height : width);

    struct FlexItem {
        Element* el;
        float base = 0, hypo = 0, target = 0;  // main sizes of the border box
        float min_main = 0, max_main = 1e30f;
        float margin_main[2] = {0, 0}, margin_cross[2] = {0, 0};
        bool auto_main[2] = {false, false}, auto_cross[2] = {false, false};
        float cross = 0;  // border-box cross size
        bool frozen = false;
        float grow = 0, shrink = 1;
        float main_pos = 0, cross_pos = 0;
        float baseline = 0;
        bool is_text = false;
        Vector2f text_offset;  // where the text's line layout put it inside the content box
    };
    std::vector<FlexItem> items;
    for (auto& cp : e->children_) {
        Element* c = cp.get();
        if (scrollbar_part(c))
            continue;
        if (!displayed(c)) {
            hide_subtree(c);
            continue;
        }
        if (out_of_flow(c)) {
            state(c).out_of_flow = true;
            state(c).static_position = origin;
            continue;
        }
        if (is_text(c)) {
            // Text directly in a flex container is an anonymous item of its own; whitespace alone is none.
            prepare_words(c);
            auto* t = static_cast<ElementText*>(c);
            bool words = false;
            for (auto& w : t->text_layout_->words)
                words = words || (!w.space && !w.forced_break);
            // The reset comes before the whitespace test, so a text that is skipped keeps no box
            // or fragments from an earlier layout.
            t->box_ = Box();
            t->text_layout_->fragments.clear();
            if (!words)
                continue;
            FlexItem it;
            it.el = c;
            it.is_text = true;
            float line = 0, current = 0, min_word = 0;
            inline_intrinsic(c, line, current, min_word);
            if (row)
                it.base = line;
            else {
                bool has_line;
                float baseline;
                // In a column the main size of a text is its height, which depends on wrapping, so
                // its lines are laid out at the container's width to find it.
                it.base = layout_inline(e, {c}, width, 0, has_line, baseline);
            }
            it.shrink = 1;
            it.hypo = it.base;
            items.push_back(it);
            continue;
        }
        state(c).out_of_flow = false;
        const ComputedValues& cvi = cv(c);
        FlexItem it;
        it.el = c;
        bool auto_margin[4];
        resolve_edges(c, width, auto_margin);
        // Side indices for the start and end of the two axes: a row runs from left (3) to right
        // (1) with top (0) and bottom (2) across, a column the other way round. Reversal is
        // handled when positions are assigned.
        int ms = row ? 3 : 0, me = row ? 1 : 2, cs = row ? 0 : 3, ce = row ? 2 : 1;
        it.margin_main[0] = c->box_.edges[0][ms];
        it.margin_main[1] = c->box_.edges[0][me];
        it.margin_cross[0] = c->box_.edges[0][cs];
        it.margin_cross[1] = c->box_.edges[0][ce];
        it.auto_main[0] = auto_margin[ms];
        it.auto_main[1] = auto_margin[me];
        it.auto_cross[0] = auto_margin[cs];
        it.auto_cross[1] = auto_margin[ce];
        // Auto margins take no room while sizes are worked out; the free space left over is handed
        // to them at the end.
        for (int k = 0; k < 2; ++k) {
            if (it.auto_main[k])
                it.margin_main[k] = 0;
            if (it.auto_cross[k])
                it.margin_cross[k] = 0;
        }
        it.grow = cvi.flex_grow;
        it.shrink = cvi.flex_shrink;
        float edges_main = row ? edges_h(c) : edges_v(c);
        // Brings a specified size to the border box. With edges of 20, a content-box 100 becomes
        // 120, a border-box 100 stays, and a border-box 10 is raised to 20.
        auto to_border = [&](float specified) {
            return cvi.box_sizing == BoxSizing::BorderBox ? std::max(specified, edges_main) : specified + edges_main;
        };
        const Length& main_size = row ? cvi.width : cvi.height;
        // The base size comes from flex-basis if it can be resolved, else from width or height,
        // else from the content. For a column that last case needs a real layout, as the height
        // follows from how the content wraps.
        if (!cvi.flex_basis.IsAuto() && cvi.flex_basis.IsDefinite(main_definite))
            it.base = to_border(cvi.flex_basis.Resolve(main_avail));
        else if (main_size.IsDefinite(main_definite))
            it.base = to_border(main_size.Resolve(main_avail));
        else if (row)
            it.base = max_content(c);
        else {
            LayoutInput in;
            in.cb_width = width;
            in.cb_height = height;
            in.cb_height_definite = false;
            // A stretched item is measured at the width it will have beside its margins, so the
            // text wraps as in the final layout. -1 imposes nothing: the item then uses its own
            // width or shrinks to fit.
            float cw = cvi.width.IsDefinite(true) ? -1
                       : (v.align_items == AlignItems::Stretch && cvi.align_self == AlignSelf::Auto) ||
                               cvi.align_self == AlignSelf::Stretch
                           ? std::max(0.f, width - it.margin_cross[0] - it.margin_cross[1])
                           : -1;
            if (cw < 0 && !cvi.width.IsDefinite(true)) {
                in.shrink_to_fit = true;
                in.available = width;
            }
            in.width = cw;
            layout(c, in);
            it.base = c->box_.GetSize(BoxArea::Border).y;
        }
        const Length& min_l = row ? cvi.min_width : cvi.min_height;
        const Length& max_l = row ? cvi.max_width : cvi.max_height;
        if (min_l.IsDefinite(main_definite))
            it.min_main = to_border(min_l.Resolve(main_avail));
        if (!max_l.IsNone() && max_l.IsDefinite(main_definite))
            it.max_main = to_border(max_l.Resolve(main_avail));
        // No item may get smaller than its own borders and padding, whatever its minimum says.
        it.min_main = std::max(it.min_main, edges_main);
        // Raising the upper bound to at least the minimum lets the minimum win, and keeps the
        // bounds in the order std::clamp requires.
        it.hypo = std::clamp(it.base, it.min_main, std::max(it.min_main, it.max_main));
        items.push_back(it);
    }

    // Lines.
    std::vector<std::pair<size_t, size_t>> lines;
    {
        size_t begin = 0;
        float used = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            float outer = items[i].hypo + items[i].margin_main[0] + items[i].margin_main[1];
            // In a width of 300 with a gap of 10, two items of 140 use 290, and a third would
            // reach 440, so it starts a new line. The first item of a line stays even if it is too
            // wide, so no line comes out empty here.
            if (wrap && main_definite && i > begin && used + main_gap + outer > main_avail + 0.01f) {
                lines.emplace_back(begin, i);
                begin = i;
                used = 0;
            }
            used += (i > begin ? main_gap : 0) + outer;
        }
        // A container without items still gets one empty line, so the code below can count on a
        // first entry.
        if (begin < items.size() || lines.empty())
            lines.emplace_back(begin, items.size());
    }

    // Flexible lengths per line.
    float max_main_extent = 0;
    for (auto [b, en] : lines) {
        if (b == en)
            continue;
        float gaps = main_gap * float(en - b - 1);
        float sum_hypo = gaps;
        for (size_t i = b; i < en; ++i)
            sum_hypo += items[i].hypo + items[i].margin_main[0] + items[i].margin_main[1];
        // The hypothetical sizes decide once whether the line grows or shrinks, and the rounds
        // below do not change direction. Items that cannot flex that way, or whose limit already
        // pulled them the other way, are frozen at their hypothetical size.
        bool growing = main_definite && sum_hypo < main_avail;
        for (size_t i = b; i < en; ++i) {
            FlexItem& it = items[i];
            it.target = it.hypo;
            it.frozen =
                !main_definite || (growing ? it.grow == 0 || it.base > it.hypo : it.shrink == 0 || it.base < it.hypo);
        }
        if (main_definite) {
            // Shares out the free space, clamps, freezes the items that hit a limit and tries
            // again with the rest. Three items of base 200 and shrink 1 in 300 would each become
            // 100. If one has a minimum of 150 it is frozen there, and the next round leaves the
            // other two 75 each.
            for (int round = 0; round < 32; ++round) {
                float free = main_avail - gaps;
                float factor_sum = 0;
                bool any = false;
                for (size_t i = b; i < en; ++i) {
                    FlexItem& it = items[i];
                    free -= it.margin_main[0] + it.margin_main[1] + (it.frozen ? it.target : it.base);
                    if (!it.frozen) {
                        any = true;
                        // Shrinking is weighted by base size, so large items give up more: with
                        // equal factors and 80 too much, items of 300 and 100 lose 60 and 20.
                        factor_sum += growing ? it.grow : it.shrink * it.base;
                    }
                }
                if (!any)
                    break;
                // Grow factors adding up to less than 1 claim just that part of the space. A lone
                // item with factor 0.5 and 100 free grows by 50, and the rest stays empty.
                if (growing && factor_sum < 1 && factor_sum > 0) {
                    float initial = main_avail - gaps;
                    for (size_t i = b; i < en; ++i)
                        initial -= items[i].margin_main[0] + items[i].margin_main[1] + items[i].base;
                    free = std::min(free, initial * factor_sum);
                }
                float total_violation = 0;
                for (size_t i = b; i < en; ++i) {
                    FlexItem& it = items[i];
                    if (it.frozen)
                        continue;
                    float t = it.base;
                    if (factor_sum > 0)
                        t += growing ? free * it.grow / factor_sum : free * (it.shrink * it.base) / factor_sum;
                    float clamped = std::clamp(t, it.min_main, std::max(it.min_main, it.max_main));
                    total_violation += clamped - t;
                    it.target = clamped;
                }
                for (size_t i = b; i < en; ++i) {
                    FlexItem& it = items[i];
                    if (it.frozen)
                        continue;
                    float unclamped_dir = it.target;
                    // A positive sum means the minimums took more than was there, so the items
                    // held at their minimum are frozen; a negative one freezes those at their
                    // maximum. Either case freezes at least one item, and a sum of zero means the
                    // sizes fit.
                    if (total_violation == 0)
                        it.frozen = true;
                    else if (total_violation > 0 && unclamped_dir <= it.min_main + 1e-4f && it.target == it.min_main)
                        it.frozen = true;
                    else if (total_violation < 0 && it.target >= it.max_main - 1e-4f)
                        it.frozen = true;
                }
                if (total_violation == 0)
                    break;
            }
        }
        float line_main = gaps;
        for (size_t i = b; i < en; ++i)
            line_main += items[i].target + items[i].margin_main[0] + items[i].margin_main[1];
        max_main_extent = std::max(max_main_extent, line_main);
    }

    // Cross sizes from laying out each item at its main size.
    std::vector<float> line_cross(lines.size(), 0), line_baseline(lines.size(), 0);
    for (size_t li = 0; li < lines.size(); ++li) {
        for (size_t i = lines[li].first; i < lines[li].second; ++i) {
            FlexItem& it = items[i];
            const ComputedValues& cvi = cv(it.el);
            if (it.is_text) {
                bool has_line;
                float baseline;
                float h = layout_inline(e, {it.el}, row ? it.target : width, 0, has_line, baseline);
                // Keeps the place within the container that text alignment gave the text, because
                // offset_ is overwritten once the item gets its own position.
                it.text_offset = it.el->offset_ - origin;
                it.cross = row ? h : it.el->box_.content.x;
                it.baseline = baseline;
                line_cross[li] = std::max(line_cross[li], it.cross);
                line_baseline[li] = std::max(line_baseline[li], it.baseline);
                continue;
            }
            LayoutInput in;
            in.cb_width = width;
            in.cb_height = height;
            in.cb_height_definite = height_definite;
            if (row)
                in.width = it.target;
            else {
                in.height = it.target;
                // Auto takes over the container's align-items. The conversion relies on AlignSelf
                // listing Auto first and then the values of AlignItems in the same order, so the
                // two enums must change together.
                AlignSelf as = cvi.align_self == AlignSelf::Auto ? AlignSelf(int(v.align_items) + 1) : cvi.align_self;
                // Nothing to impose here: layout reads the definite width from the item's own
                // style.
                if (cvi.width.IsDefinite(true)) {
                } else if (as == AlignSelf::Stretch && !it.auto_cross[0] && !it.auto_cross[1])
                    in.width = std::max(0.f, width - it.margin_cross[0] - it.margin_cross[1]);
                else {
                    in.shrink_to_fit = true;
                    in.available = width;
                }
            }
            layout(it.el, in);
            Vector2f s = it.el->box_.GetSize(BoxArea::Border);
            it.cross = row ? s.y : s.x;
            LayoutState& cs = state(it.el);
            // A box without a line is aligned by its bottom border edge. The start margin is
            // included, so baselines are measured from the margin edge.
            it.baseline = (cs.baseline >= 0 ? cs.baseline : s.y) + it.margin_cross[0];
            line_cross[li] = std::max(line_cross[li], it.cross + it.margin_cross[0] + it.margin_cross[1]);
            line_baseline[li] = std::max(line_baseline[li], it.baseline);
        }
        // Baseline-aligned items may extend the line.
        for (size_t i = lines[li].first; i < lines[li].second; ++i) {
            FlexItem& it = items[i];
            AlignSelf as =
                cv(it.el).align_self == AlignSelf::Auto ? AlignSelf(int(v.align_items) + 1) : cv(it.el).align_self;
            if (as == AlignSelf::Baseline && row)
                line_cross[li] = std::max(line_cross[li], line_baseline[li] - it.baseline + it.cross +
                                                              it.margin_cross[0] + it.margin_cross[1]);
        }
    }
    // A single line fills the container, so stretching and centring work against the container's
    // size and not that of the tallest item.
    if (lines.size() == 1 && cross_definite)
        line_cross[0] = cross_avail;

    // Distribute the cross axis between lines.
    float total_cross = cross_gap * float(lines.size() > 0 ? lines.size() - 1 : 0);
    for (float c : line_cross)
        total_cross += c;
    float cross_start = 0, cross_between = 0;
    if (cross_definite && lines.size() > 1) {
        // This may be negative when the lines overflow. The end and centre cases then push lines
        // out past the start, while between and stretch leave them there.
        float free = cross_avail - total_cross;
        size_t n = lines.size();
        switch (v.align_content) {
            case AlignContent::FlexEnd:
                cross_start = free;
                break;
            case AlignContent::Center:
                cross_start = free / 2;
                break;
            case AlignContent::SpaceBetween:
                if (free > 0)
                    cross_between = free / float(n - 1);
                else if (free < 0)
                    cross_start = 0;
                break;
            case AlignContent::SpaceAround:
                // With 60 free and three lines, space-around puts 20 between the lines and 10 at
                // the ends; space-evenly puts 15 everywhere.
                if (free > 0) {
                    cross_between = free / float(n);
                    cross_start = cross_between / 2;
                } else
                    cross_start = free / 2;
                break;
            case AlignContent::SpaceEvenly:
                if (free > 0) {
                    cross_between = free / float(n + 1);
                    cross_start = cross_between;
                } else
                    cross_start = free / 2;
                break;
            case AlignContent::Stretch:
                if (free > 0)
                    for (float& c : line_cross)
                        c += free / float(n);
                break;
            default:
                break;
        }
    }

    float cross_cursor = cross_start;
    for (size_t li = 0; li < lines.size(); ++li) {
        auto [b, en] = lines[li];
        // Main axis: auto margins first, then justify-content.
        float used = main_gap * float(en > b ? en - b - 1 : 0);
        int auto_count = 0;
        for (size_t i = b; i < en; ++i) {
            used += items[i].target + items[i].margin_main[0] + items[i].margin_main[1];
            auto_count += int(items[i].auto_main[0]) + int(items[i].auto_main[1]);
        }
        // Without a definite main size the items fill the line exactly, so nothing is left to hand
        // out.
        float free = (main_definite ? main_avail : used) - used;
        float start = 0, between = main_gap;
        size_t n = en - b;
        // Auto margins use up the free space, which leaves justify-content nothing to do. On an
        // overfull line they stay at zero, and the line is aligned as usual.
        if (auto_count > 0 && free > 0) {
            float each = free / float(auto_count);
            for (size_t i = b; i < en; ++i)
                for (int k = 0; k < 2; ++k)
                    if (items[i].auto_main[k])
                        items[i].margin_main[k] = each;
        } else if (n > 0) {
            switch (v.justify_content) {
                case JustifyContent::FlexEnd:
                    start = free;
                    break;
                case JustifyContent::Center:
                    start = free / 2;
                    break;
                case JustifyContent::SpaceBetween:
                    // The extra space comes on top of the gap. When the items overflow they begin
                    // at the start, whereas the two cases below centre the overflow.
                    if (n > 1 && free > 0)
                        between += free / float(n - 1);
                    break;
                case JustifyContent::SpaceAround:
                    if (free > 0) {
                        between += free / float(n);
                        start = free / float(n) / 2;
                    } else
                        start = free / 2;
                    break;
                case JustifyContent::SpaceEvenly:
                    if (free > 0) {
                        between += free / float(n + 1);
                        start = free / float(n + 1);
                    } else
                        start = free / 2;
                    break;
                default:
                    break;
            }
        }
        float cursor = start;
        float line_size = main_definite ? main_avail : used;
        for (size_t i = b; i < en; ++i) {
            FlexItem& it = items[i];
            cursor += it.margin_main[0];
            // Reverse directions mirror the position within the line: in a line of 300 the first
            // item, 100 wide, goes to 200. Justification is mirrored with it, so flex-start packs
            // towards the far end.
            it.main_pos = reverse ? line_size - cursor - it.target : cursor;
            cursor += it.target + it.margin_main[1] + between;
        }
        // Cross axis alignment.
        for (size_t i = b; i < en; ++i) {
            FlexItem& it = items[i];
            const ComputedValues& cvi = cv(it.el);
            AlignSelf as = cvi.align_self == AlignSelf::Auto ? AlignSelf(int(v.align_items) + 1) : cvi.align_self;
            const Length& cross_size = row ? cvi.height : cvi.width;
            float lc = line_cross[li];
            if (it.is_text)
                as = as == AlignSelf::Stretch ? AlignSelf::FlexStart : as;
            if (!it.is_text && as == AlignSelf::Stretch && cross_size.IsAuto() && !it.auto_cross[0] &&
                !it.auto_cross[1]) {
                float target = lc - it.margin_cross[0] - it.margin_cross[1];
                // The stretched size still obeys the item's min and max. The clamps work on
                // content sizes, so the edges come off before and go back on after.
                float content = row ? clamp_h(it.el, std::max(0.f, target - edges_v(it.el)), height, height_definite) +
                                          edges_v(it.el)
                                    : clamp_w(it.el, std::max(0.f, target - edges_h(it.el)), width) + edges_h(it.el);
                // A second layout is needed as the item's own children may depend on its cross
                // size. It is skipped when the item already has that size.
                if (std::abs(content - it.cross) > 1e-4f) {
                    LayoutInput in;
                    in.cb_width = width;
                    in.cb_height = height;
                    in.cb_height_definite = height_definite;
                    if (row) {
                        in.width = it.target;
                        in.height = content;
                    } else {
                        in.height = it.target;
                        in.width = content;
                    }
                    layout(it.el, in);
                    it.cross = content;
                }
            }
            float free_cross = lc - it.cross - it.margin_cross[0] - it.margin_cross[1];
            float pos = it.margin_cross[0];
            // Auto margins take the free cross space and override align-self. An auto margin at
            // the end alone leaves the item at the start, so that case needs no change.
            if (it.auto_cross[0] && it.auto_cross[1])
                pos += std::max(0.f, free_cross) / 2;
            else if (it.auto_cross[0])
                pos += std::max(0.f, free_cross);
            else if (!it.auto_cross[1]) {
                switch (as) {
                    case AlignSelf::FlexEnd:
                        pos += free_cross;
                        break;
                    case AlignSelf::Center:
                        pos += free_cross / 2;
                        break;
                    case AlignSelf::Baseline:
                        if (row)
                            pos = line_baseline[li] - it.baseline + it.margin_cross[0];
                        break;
                    default:
                        break;
                }
            }
            it.cross_pos = cross_cursor + pos;
            // Wrap-reverse flips the cross axis, which reverses the order of the lines and the
            // alignment within them.
            if (v.flex_wrap == FlexWrap::WrapReverse)
                it.cross_pos = (cross_definite ? cross_avail : total_cross) - it.cross_pos - it.cross;
            Vector2f p = row ? Vector2f(it.main_pos, it.cross_pos) : Vector2f(it.cross_pos, it.main_pos);
            if (it.is_text) {
                it.el->offset_ = origin + p + it.text_offset;
                continue;
            }
            it.el->offset_ = origin + p;
            place_relative(it.el, width, height);
        }
        cross_cursor += line_cross[li] + cross_gap + cross_between;
    }
    // The first item's baseline is the container's.
    LayoutState& st = state(e);
    if (!items.empty()) {
        LayoutState& fs = state(items.front().el);
        if (fs.baseline >= 0)
            st.baseline = items.front().el->offset_.y + fs.baseline;
    }
    // A row's height is its cross size, either given or the sum of its lines and gaps. A column's
    // height is the length of its longest line.
    if (row)
        return cross_definite ? cross_avail : total_cross;
    return max_main_extent;
}

// ---- Absolute positioning ----

Vector2f LayoutEngine::absolute_border_position(Element* e) {
    Vector2f p;
    for (Element* x = e; x; x = x->parent_)
        p = p + x->offset_;
    return p;
}

// Does not look inside a box it has found. What lies within is collected after that box has its
// own layout, since it may be placed against it. The flag in the state confirms that the flow has
// recorded a static position.
void LayoutEngine::collect_absolute(Element* e, std::vector<Element*>& out) {
    for (auto& c : e->children_) {
        if (is_text(c.get()) || !displayed(c.get()) || scrollbar_part(c.get()))
            continue;
        if (out_of_flow(c.get()) && state(c.get()).out_of_flow)
            out.push_back(c.get());
        else
            collect_absolute(c.get(), out);
    }
}

// Sizes and places one absolute or fixed box against the padding box of its nearest positioned
// ancestor, or of the document if there is none. The ancestors must have been laid out and placed
// before.
void LayoutEngine::layout_absolute(Element* e, ElementDocument* doc) {
    const ComputedValues& v = cv(e);
    Element* cb = e->parent_;
    while (cb && cb != doc && cv(cb).position == Position::Static)
        cb = cb->parent_;
    if (!cb)
        cb = doc;
    Vector2f cb_pos = absolute_border_position(cb) + cb->box_.GetPosition(BoxArea::Padding);
    Vector2f cb_size = cb->box_.GetSize(BoxArea::Padding);
    Vector2f parent_pos = absolute_border_position(e->parent_);
    bool auto_margin[4];
    resolve_edges(e, cb_size.x, auto_margin);
    // Counted as zero while the size is worked out; the free space goes to them after the layout.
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
    // Two insets fix an auto width: in a block 400 wide, left 10 and right 30 leave 360 less the
    // margins. A replaced box keeps its natural size and shrinks to fit instead.
    if (v.width.IsAuto() && has_l && has_r && !replaced(e))
        in.width = std::max(0.f, cb_size.x - left - right - mh);
    else if (v.width.IsAuto()) {
        in.shrink_to_fit = true;
        in.available = has_l || has_r ? cb_size.x - (has_l ? left : 0) - (has_r ? right : 0) : cb_size.x;
    }
    if (v.height.IsAuto() && has_t && has_b && !replaced(e))
        in.height = std::max(0.f, cb_size.y - top - bottom - mv);
    // layout takes imposed sizes as they are, so the min and max limits have to be applied before
    // the call.
    if (in.width >= 0)
        in.width = clamp_w(e, std::max(0.f, in.width - edges_h(e)), cb_size.x) + edges_h(e);
    if (in.height >= 0)
        in.height = clamp_h(e, std::max(0.f, in.height - edges_v(e)), cb_size.y, true) + edges_v(e);
    layout(e, in);
    Vector2f size = e->box_.GetSize(BoxArea::Border);
    // Auto margins centre a box whose insets and size are all fixed.
    if (has_l && has_r && (auto_margin[1] || auto_margin[3])) {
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
    // The static position was stored relative to the parent, so the parent's own place is added to
    // compare it with the containing block.
    Vector2f stat = parent_pos + state(e).static_position;
    float x, y;
    // Left wins over right, and top over bottom. An axis with no inset keeps the place the box
    // would have had in the flow.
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
    // Offsets are relative to the direct parent, even though the position was worked out against
    // an ancestor that may lie further up.
    e->offset_ = Vector2f(x, y) - parent_pos;
}

// Entry point for one document. The normal flow goes first, as the absolute boxes need the
// finished sizes and positions of their containing blocks.
void LayoutEngine::LayoutDocument(ElementDocument* doc, Vector2f viewport) {
    LayoutInput in;
    in.cb_width = viewport.x;
    in.cb_height = viewport.y;
    in.cb_height_definite = true;
    // A document taken out of flow with an auto width is as wide as its content needs, up to the
    // viewport; otherwise it fills the viewport.
    if (out_of_flow(doc) && cv(doc).width.IsAuto()) {
        in.shrink_to_fit = true;
        in.available = viewport.x;
    }
    bool was_dirty = doc->layout_dirty_;
    layout(doc, in);
    // No parent flow places the document, so its offset starts from its own margins.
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
    // The queue grows while it is worked through: each box adds the absolute boxes inside it, so
    // an outer box is laid out before those it contains. The loop goes by index because adding to
    // the vector can move its storage.
    for (size_t i = 0; i < queue.size(); ++i) {
        layout_absolute(queue[i], doc);
        collect_absolute(queue[i], queue);
    }
}

}  // namespace Rml
