// Intrinsic widths: the max-content and min-content border-box widths that
// shrink-to-fit boxes and flex bases are measured with.

#include "rml/LayoutEngine.h"

#include <algorithm>

namespace Rml {

using namespace Style;
using detail::LayoutInput;
using detail::LayoutState;

// ---- Intrinsic widths (border boxes) ----

// Borders and padding across a box, with percentages of an unknown width as 0.
static float intrinsic_edges(const ComputedValues& v) {
    return v.border_width[1] + v.border_width[3] + v.padding[1].Resolve(0) + v.padding[3].Resolve(0);
}

// Three running totals are threaded through the inline tree by reference. current is the width of
// the line still open, max_line the widest line so far, and min_word the widest piece that cannot
// be broken. The caller starts them at 0 and passes the same ones for neighbouring siblings, so a
// line runs on across element borders.
void LayoutEngine::inline_intrinsic(Element* e, float& max_line, float& current, float& min_word) {
    if (!displayed(e) || out_of_flow(e))
        return;
    if (is_text(e)) {
        prepare_words(e);
        bool wrap = cv(e).white_space != WhiteSpace::Nowrap && cv(e).white_space != WhiteSpace::Pre;
        float word = 0;
        for (auto& w : static_cast<ElementText*>(e)->text_layout_->words) {
            // A forced break ends both the line and the word, so neither width leaks into the next
            // line.
            if (w.forced_break) {
                max_line = std::max(max_line, current);
                current = 0;
                word = 0;
                continue;
            }
            current += w.width;
            // A space counts towards the line but ends the word. Pieces of 20, a space of 5 and 30
            // give current 55 and min_word 30; without wrapping the space is no break, and
            // min_word becomes 55.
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
    // An atomic inline is one unbreakable unit: its max-content width extends the line, while its
    // min-content width competes with the longest word.
    if (atomic_inline(e)) {
        float margins = cv(e).margin[1].Resolve(0) + cv(e).margin[3].Resolve(0);
        current += max_content(e) + margins;
        min_word = std::max(min_word, min_content(e) + margins);
        max_line = std::max(max_line, current);
        return;
    }
    const ComputedValues& v = cv(e);
    float left = v.margin[3].Resolve(0) + v.border_width[3] + v.padding[3].Resolve(0);
    float right = v.margin[1].Resolve(0) + v.border_width[1] + v.padding[1].Resolve(0);
    // The edges of a plain inline element count once, before its first and after its last child,
    // however many lines the content takes.
    current += left;
    for (auto& c : e->children_)
        inline_intrinsic(c.get(), max_line, current, min_word);
    current += right;
    max_line = std::max(max_line, current);
}

// Returns the border-box width without margins, which the parent adds. The cached value is used
// only while the element is not layout-dirty; a negative one means not measured yet.
float LayoutEngine::max_content(Element* e) {
    LayoutState& st = state(e);
    if (!e->layout_dirty_ && st.max_content >= 0)
        return st.max_content;
    const ComputedValues& v = cv(e);
    float edges = intrinsic_edges(v);
    float result;
    Vector2f intrinsic;
    float ratio;
    if (v.width.kind == LengthKind::Length) {
        // A border-box width cannot be smaller than its edges: width 20 with edges 30 gives 30,
        // while a content-box width of 20 gives 50.
        result = v.box_sizing == BoxSizing::BorderBox ? std::max(v.width.value, edges) : v.width.value + edges;
    } else if (replaced(e, &intrinsic, &ratio)) {
        float w = intrinsic.x;
        // With a fixed height, the width follows from the aspect ratio: content height 50 at ratio
        // 2 gives 100.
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
                // Text directly in a flex container is an item of its own, so it is measured with
                // fresh totals and not joined to the line of its siblings.
                float l2 = 0, c2 = 0, m2 = 0;
                inline_intrinsic(c, l2, c2, m2);
                w = l2;
            }
            // Items of a row stand side by side and add up; otherwise the widest child decides.
            if (row_flex) {
                content += w;
                ++count;
            } else
                content = std::max(content, w);
        }
        // Gaps lie only between the counted items: three of 50 with a gap of 10 give 170.
        if (row_flex && count > 1)
            content += v.column_gap.Resolve(0) * float(count - 1);
        content = std::max(content, line);
        // The maximum is applied before the minimum, so min-width wins a conflict: max 100 and min
        // 150 give 150. Limits that are not plain lengths are passed over.
        if (!v.max_width.IsNone() && v.max_width.kind == LengthKind::Length)
            content = std::min(content, to_content_w(e, v.max_width.value));
        if (v.min_width.kind == LengthKind::Length)
            content = std::max(content, to_content_w(e, v.min_width.value));
        result = content + edges;
    }
    st.max_content = result;
    return result;
}

// Follows the same cache rule as max_content, with its own slot in the layout state.
float LayoutEngine::min_content(Element* e) {
    LayoutState& st = state(e);
    if (!e->layout_dirty_ && st.min_content >= 0)
        return st.min_content;
    const ComputedValues& v = cv(e);
    float edges = intrinsic_edges(v);
    float result;
    // A fixed width or a replaced element has nothing to wrap, so both intrinsic widths are equal.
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
                // Each inline child starts at 0, because unwrapped text takes its min_word from
                // current and would otherwise include the siblings before it.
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

}  // namespace Rml
