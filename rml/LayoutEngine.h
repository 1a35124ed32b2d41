/*
 * Turns computed styles into boxes, offsets and scroll extents. LayoutDocument runs layout() on
 * the document, which recurses through layout_flow or layout_flex; absolutely placed boxes follow,
 * once the flow has recorded their static positions, and scroll offsets are clamped last. The
 * class holds no data of its own: the methods pass results to one another through the element's
 * box_, offset_ and layout_state_. Edges have to be resolved before the size helpers run, because
 * those read the borders and padding stored in box_.
 */
#pragma once
// The layout engine shared by the files of each formatting context: block
// flow (LayoutBlock.cpp), inline formatting (LayoutInline.cpp), flexbox
// (LayoutFlex.cpp), absolute positioning (LayoutAbsolute.cpp), intrinsic
// widths (LayoutIntrinsic.cpp) and scroll bars (LayoutScroll.cpp). Results
// are cached per element by their inputs, so a change relays out only its
// branch.

#include "rml/Internal.h"

#include <algorithm>
#include <span>
#include <vector>

namespace Rml {

class LayoutEngine {
    using LayoutInput = detail::LayoutInput;
    using LayoutState = detail::LayoutState;

public:
    static void LayoutDocument(ElementDocument* doc, Vector2f viewport);

private:
    struct Item;
    // The state is created on first use and owned by the element, so the reference stays good
    // across later calls for the same element.
    static LayoutState& state(Element* e) {
        if (!e->layout_state_)
            e->layout_state_ = std::make_unique<LayoutState>();
        return *e->layout_state_;
    }
    static const ComputedValues& cv(Element* e) { return e->computed_; }
    static bool is_text(Element* e) { return e->text_node_; }
    static bool is_br(Element* e) { return e->br_node_; }
    // Text is never out of flow, whatever position its computed values carry.
    static bool out_of_flow(Element* e) {
        return !is_text(e) && (cv(e).position == Style::Position::Absolute || cv(e).position == Style::Position::Fixed);
    }
    static bool displayed(Element* e) { return is_text(e) || cv(e).display != Style::Display::None; }
    // Both outputs are optional, so a caller that needs just the yes or no passes neither.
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
    static bool inline_level(Element* e) {
        if (is_text(e) || is_br(e))
            return true;
        Style::Display d = cv(e).display;
        return d == Style::Display::Inline || d == Style::Display::InlineBlock || d == Style::Display::InlineFlex ||
               d == Style::Display::InlineTable;
    }
    // A replaced element counts here even with display inline, since it is placed as one box and
    // not broken into words.
    static bool atomic_inline(Element* e) {
        if (is_text(e) || is_br(e))
            return false;
        Style::Display d = cv(e).display;
        return d == Style::Display::InlineBlock || d == Style::Display::InlineFlex ||
               d == Style::Display::InlineTable || replaced(e);
    }
    static bool is_flex(Element* e) {
        return cv(e).display == Style::Display::Flex || cv(e).display == Style::Display::InlineFlex;
    }

    // Stores margins, borders and padding in box_.edges rows 0, 1 and 2, sides in the order top,
    // right, bottom, left. Percentages on all four sides resolve against the containing block's
    // width.
    static void resolve_edges(Element* e, float cb_width, bool auto_margin[4]);
    static float edges_h(Element* e) {
        return e->box_.Horizontal(BoxArea::Border) + e->box_.Horizontal(BoxArea::Padding);
    }
    static float edges_v(Element* e) { return e->box_.Vertical(BoxArea::Border) + e->box_.Vertical(BoxArea::Padding); }
    // With border-box sizing, a specified 200 and edges of 30 leave 170 of content; edges wider
    // than the size leave 0.
    static float to_content_w(Element* e, float specified) {
        return cv(e).box_sizing == Style::BoxSizing::BorderBox ? std::max(0.f, specified - edges_h(e)) : specified;
    }
    static float to_content_h(Element* e, float specified) {
        return cv(e).box_sizing == Style::BoxSizing::BorderBox ? std::max(0.f, specified - edges_v(e)) : specified;
    }
    // The minimum is applied after the maximum and so wins: max 100 with min 150 gives 150.
    static float clamp_w(Element* e, float content, float cb_width) {
        const ComputedValues& v = cv(e);
        if (!v.max_width.IsNone())
            content = std::min(content, to_content_w(e, v.max_width.Resolve(cb_width)));
        content = std::max(content, to_content_w(e, v.min_width.Resolve(cb_width)));
        return std::max(0.f, content);
    }
    // A percentage limit is ignored while the containing block's height is indefinite.
    static float clamp_h(Element* e, float content, float cb_height, bool definite) {
        const ComputedValues& v = cv(e);
        if (!v.max_height.IsNone() && v.max_height.IsDefinite(definite))
            content = std::min(content, to_content_h(e, v.max_height.Resolve(cb_height)));
        if (v.min_height.IsDefinite(definite))
            content = std::max(content, to_content_h(e, v.min_height.Resolve(cb_height)));
        return std::max(0.f, content);
    }

    // A non-negative in.width or in.height is a border-box size that overrides the style; a
    // negative one leaves the size to be worked out.
    static void layout(Element* e, const LayoutInput& in);
    // Whether the box lays its children out in a block formatting context of
    // its own, whose margins do not collapse with the box's.
    static bool new_formatting_context(Element* e);
    static float layout_flow(Element* e, float width, float height, bool height_definite);
    struct InlineScratch;
    static float layout_inline(Element* container, std::span<Element* const> run, float width, float y, bool& has_line,
                               float& last_baseline);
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
    // The non_dom_ test keeps an ordinary document element with the same tag in normal layout.
    static bool scrollbar_part(Element* e) {
        return e->non_dom_ && (e->tag_ == "scrollbarvertical" || e->tag_ == "scrollbarhorizontal");
    }
    static Element* make_scrollbar(Element* e, int axis);
    static float bar_thickness(Element* e, int axis, float reference);
    static float fit_scrollbar(Element* e, float width, float height, bool height_definite, float& content_extent);

public:
    static void place_scrollbar(Element* e);
    static void clamp_scroll(Element* e);
};

}  // namespace Rml
