// Flexbox: items, lines, flexible lengths, cross sizes, and alignment on
// both axes.

#include "rml/LayoutEngine.h"

#include <algorithm>
#include <cmath>

namespace Rml {

using namespace Style;
using detail::LayoutInput;
using detail::LayoutState;

// ---- Flexbox ----

float LayoutEngine::layout_flex(Element* e, float width, float height, bool height_definite) {
    // Items are gathered with their base sizes, broken into lines, flexed along the main axis,
    // laid out to learn their cross sizes, and placed last. Each stage reads what the earlier ones
    // left in the items, so their order matters. The result is the content height for layout(),
    // whichever axis is the main one.
    const ComputedValues& v = cv(e);
    bool row = v.flex_direction == FlexDirection::Row || v.flex_direction == FlexDirection::RowReverse;
    bool reverse = v.flex_direction == FlexDirection::RowReverse || v.flex_direction == FlexDirection::ColumnReverse;
    bool wrap = v.flex_wrap != FlexWrap::Nowrap;
    Vector2f origin = e->box_.GetPosition(BoxArea::Content);
    // For a column of indefinite height this is no real limit, so uses of it for sizing and
    // wrapping are guarded by main_definite.
    float main_avail = row ? width : height;
    bool main_definite = row || height_definite;
    float cross_avail = row ? height : width;
    // A container's width is known by the time it gets here, so a column's cross axis is always
    // definite.
    bool cross_definite = row ? height_definite : true;
    float main_gap = (row ? v.column_gap : v.row_gap).Resolve(main_avail);
    float cross_gap = (row ? v.row_gap : v.column_gap).Resolve(row ? height : width);

    struct FlexItem {
        Element* el;
        // base is the size before min and max, hypo is base clamped to them, and target is the
        // size after growing or shrinking.
        float base = 0, hypo = 0, target = 0;  // main sizes of the border box
        float edges_main = 0;                  // borders and padding along the main axis
        // The huge maximum stands for no limit, so clamping needs no special case.
        float min_main = 0, max_main = 1e30f;
        // Index 0 is the top or left side and 1 the bottom or right, even in reversed directions;
        // reversal is applied when positions are computed.
        float margin_main[2] = {0, 0}, margin_cross[2] = {0, 0};
        bool auto_main[2] = {false, false}, auto_cross[2] = {false, false};
        float cross = 0;  // border-box cross size
        bool frozen = false;
        float grow = 0, shrink = 1;
        float main_pos = 0, cross_pos = 0;
        // Measured from the top of the margin box for elements, so items with different top
        // margins can be compared directly.
        float baseline = 0;
        bool is_text = false;
        Vector2f text_offset;  // where the text's line layout put it inside the content box
    };
    std::vector<FlexItem> items;
    for (auto& cp : e->children_) {
        Element* c = cp.get();
        // Scroll bars sit among the children but are placed by place_scrollbar, and must not take
        // up room as items.
        if (scrollbar_part(c))
            continue;
        if (!displayed(c)) {
            // Clears the old box and the cached inputs, so the item is laid out anew when it is
            // shown again.
            hide_subtree(c);
            continue;
        }
        if (out_of_flow(c)) {
            state(c).out_of_flow = true;
            // An absolute child takes no part in the lines; its static position is the content
            // corner, whatever the justification or alignment.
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
            // Cleared before the test for words, so text that has become blank keeps no fragments
            // from an earlier layout.
            t->box_ = Box();
            t->text_layout_->fragments.clear();
            if (!words)
                continue;
            FlexItem it;
            it.el = c;
            it.is_text = true;
            float line = 0, current = 0, min_word = 0;
            inline_intrinsic(c, line, current, min_word);
            // In a row the text starts from its intrinsic line width; in a column its main size is
            // a height, which is known only once the words are broken at the container's width.
            if (row)
                it.base = line;
            else {
                bool has_line;
                float baseline;
                it.base = layout_inline(e, std::span<Element* const>(&c, 1), width, 0, has_line, baseline);
            }
            // grow stays 0 and the minimum 0, so text can shrink and wrap but never takes up free
            // space.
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
        // Needed before edges_h and edges_v below, which read the resolved edges from the item's
        // box. Percentage margins use the container's width on both axes.
        resolve_edges(c, width, auto_margin);
        // Picks side indices in top, right, bottom, left order: a row runs from left (3) to right
        // (1), a column from top (0) to bottom (2).
        int ms = row ? 3 : 0, me = row ? 1 : 2, cs = row ? 0 : 3, ce = row ? 2 : 1;
        it.margin_main[0] = c->box_.edges[0][ms];
        it.margin_main[1] = c->box_.edges[0][me];
        it.margin_cross[0] = c->box_.edges[0][cs];
        it.margin_cross[1] = c->box_.edges[0][ce];
        it.auto_main[0] = auto_margin[ms];
        it.auto_main[1] = auto_margin[me];
        it.auto_cross[0] = auto_margin[cs];
        it.auto_cross[1] = auto_margin[ce];
        for (int k = 0; k < 2; ++k) {
            // Auto margins count as zero while sizes are found, and take their share of the free
            // space during placement.
            if (it.auto_main[k])
                it.margin_main[k] = 0;
            if (it.auto_cross[k])
                it.margin_cross[k] = 0;
        }
        it.grow = cvi.flex_grow;
        it.shrink = cvi.flex_shrink;
        float edges_main = row ? edges_h(c) : edges_v(c);
        it.edges_main = edges_main;
        // Flex sizes are kept as border boxes. With edges of 20, a content-box 100 becomes 120,
        // and a border-box 10 becomes 20, as a box cannot be smaller than its edges.
        auto to_border = [&](float specified) {
            return cvi.box_sizing == BoxSizing::BorderBox ? std::max(specified, edges_main) : specified + edges_main;
        };
        // The flex base size: a definite flex-basis; else the main size when
        // the basis is auto; else the content's size. A percentage basis of a
        // container whose main size is indefinite is a content basis, whatever
        // height the item asks for.
        const Length& main_size = row ? cvi.width : cvi.height;
        bool auto_basis = cvi.flex_basis.IsAuto();
        if (!auto_basis && cvi.flex_basis.IsDefinite(main_definite))
            it.base = to_border(cvi.flex_basis.Resolve(main_avail));
        else if (auto_basis && main_size.IsDefinite(main_definite))
            it.base = to_border(main_size.Resolve(main_avail));
        else if (row)
            it.base = max_content(c);
        else {
            // A column's content basis is a height, so the item has to be laid out to measure it.
            // content_height makes layout() pass over the item's own height and its height limits;
            // the limits are applied to the base below.
            LayoutInput in;
            in.cb_width = width;
            in.cb_height = height;
            in.cb_height_definite = false;
            in.content_height = true;
            // The height depends on where lines wrap, so a stretched item is measured at its
            // stretched width: a container of 400 with cross margins of 10 each gives 380. -1
            // leaves the width to layout().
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
            // A measurement only: the cross-size pass lays the item out again with its main size
            // fixed.
            layout(c, in);
            it.base = c->box_.GetSize(BoxArea::Border).y;
        }
        const Length& min_l = row ? cvi.min_width : cvi.min_height;
        const Length& max_l = row ? cvi.max_width : cvi.max_height;
        if (min_l.IsDefinite(main_definite))
            it.min_main = to_border(min_l.Resolve(main_avail));
        // A maximum of none, or a percentage of an indefinite size, leaves the limit at its huge
        // default.
        if (!max_l.IsNone() && max_l.IsDefinite(main_definite))
            it.max_main = to_border(max_l.Resolve(main_avail));
        // Keeps the border box at least as large as its borders and padding.
        it.min_main = std::max(it.min_main, edges_main);
        // std::clamp needs its lower bound not above its upper one. Raising the upper bound to the
        // minimum meets that and lets the minimum win: min 200 with max 100 gives 200.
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
            // With 300 available, a gap of 10 and items of 120, two use 250 and a third would need
            // 380, so it starts a new line. Testing i > begin lets an item wider than the
            // container stand alone instead of leaving an empty line before it. The small
            // tolerance keeps rounding from breaking a line that fits exactly.
            if (wrap && main_definite && i > begin && used + main_gap + outer > main_avail + 0.01f) {
                lines.emplace_back(begin, i);
                begin = i;
                used = 0;
            }
            used += (i > begin ? main_gap : 0) + outer;
        }
        // An empty container still gets one empty line, so the later code always has a first line
        // to index.
        if (begin < items.size() || lines.empty())
            lines.emplace_back(begin, items.size());
    }

    // Flexible lengths per line. Shrinking is shared out in proportion to
    // each item's shrink factor times its inner (content-box) base size.
    auto inner_base = [](const FlexItem& it) { return std::max(0.f, it.base - it.edges_main); };
    float max_main_extent = 0;
    for (auto [b, en] : lines) {
        if (b == en)
            continue;
        float gaps = main_gap * float(en - b - 1);
        float sum_hypo = gaps;
        for (size_t i = b; i < en; ++i)
            sum_hypo += items[i].hypo + items[i].margin_main[0] + items[i].margin_main[1];
        // The direction is settled once for the line from the clamped sizes, and holds through all
        // the rounds below.
        bool growing = main_definite && sum_hypo < main_avail;
        for (size_t i = b; i < en; ++i) {
            FlexItem& it = items[i];
            it.target = it.hypo;
            // Items that cannot move in the chosen direction are fixed at their clamped size at
            // once: those with a zero factor, and those a limit has already pushed the other way.
            // With an indefinite main size there is no space to share, so all of them are.
            it.frozen =
                !main_definite || (growing ? it.grow == 0 || it.base > it.hypo : it.shrink == 0 || it.base < it.hypo);
        }
        if (main_definite) {
            // Every round shares the space afresh from the base sizes, then freezes items that hit
            // a limit. With 300 available and two items of base 0 and grow 1, the first limited to
            // 100, round one offers 150 each and freezes the first at 100; round two gives the
            // second the remaining 200. The bound on rounds ensures the loop ends.
            for (int round = 0; round < 32; ++round) {
                float free = main_avail - gaps;
                float factor_sum = 0;
                bool any = false;
                for (size_t i = b; i < en; ++i) {
                    FlexItem& it = items[i];
                    free -= it.margin_main[0] + it.margin_main[1] + (it.frozen ? it.target : it.base);
                    if (!it.frozen) {
                        any = true;
                        // Shrinking an overflow of 80 from edgeless items of base 100 and 300 with
                        // equal factors takes 20 and 60, so small items are not squeezed to
                        // nothing first.
                        factor_sum += growing ? it.grow : it.shrink * inner_base(it);
                    }
                }
                if (!any)
                    break;
                // Factors adding up to less than 1 hand out just that fraction: a lone item with
                // grow 0.5 and 100 free gains 50.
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
                    // The sum is zero when, for instance, the shrinking items have no inner size;
                    // the test avoids dividing by zero.
                    if (factor_sum > 0)
                        t += growing ? free * it.grow / factor_sum : free * (it.shrink * inner_base(it)) / factor_sum;
                    float clamped = std::clamp(t, it.min_main, std::max(it.min_main, it.max_main));
                    // A positive total means minimums added more than maximums took away, a
                    // negative total the reverse. It decides which kind of limit freezes items in
                    // this round.
                    total_violation += clamped - t;
                    it.target = clamped;
                }
                for (size_t i = b; i < en; ++i) {
                    FlexItem& it = items[i];
                    if (it.frozen)
                        continue;
                    float unclamped_dir = it.target;
                    // No net violation means the shares add up, so everything is settled.
                    // Otherwise just the items at the offending kind of limit are frozen, and the
                    // others share what is left in the next round.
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
        // Auto margins still count as zero here. For a column, the longest line becomes the
        // returned content height.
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
                float h = layout_inline(e, std::span<Element* const>(&it.el, 1), row ? it.target : width, 0, has_line,
                                        baseline);
                // Line layout has written the text's place into offset_. It is saved relative to
                // the content box because alignment below rewrites offset_ from the item's
                // position.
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
            // The flexed main size is passed as a fixed border-box size; the cross size comes from
            // the item's style or content.
            if (row)
                in.width = it.target;
            else {
                in.height = it.target;
                // The cast relies on AlignSelf having Auto first and then the AlignItems values in
                // the same order.
                AlignSelf as = cvi.align_self == AlignSelf::Auto ? AlignSelf(int(v.align_items) + 1) : cvi.align_self;
                // A definite width is left to layout(), which resolves it and applies its limits,
                // so neither a fixed width nor shrink-to-fit is set.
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
            // An item without a baseline uses its bottom border edge.
            it.baseline = (cs.baseline >= 0 ? cs.baseline : s.y) + it.margin_cross[0];
            line_cross[li] = std::max(line_cross[li], it.cross + it.margin_cross[0] + it.margin_cross[1]);
            line_baseline[li] = std::max(line_baseline[li], it.baseline);
        }
        // Baseline-aligned items may extend the line.
        for (size_t i = lines[li].first; i < lines[li].second; ++i) {
            FlexItem& it = items[i];
            AlignSelf as =
                cv(it.el).align_self == AlignSelf::Auto ? AlignSelf(int(v.align_items) + 1) : cv(it.el).align_self;
            // Lining up baselines pushes items down. If the line's baseline is at 30 and an item
            // has its own at 10 and is 40 high without margins, it moves down by 20 and the line
            // must be 60 high.
            if (as == AlignSelf::Baseline && row)
                line_cross[li] = std::max(line_cross[li], line_baseline[li] - it.baseline + it.cross +
                                                              it.margin_cross[0] + it.margin_cross[1]);
        }
    }
    // A single line fills a known cross size, so items align within the whole container and
    // align-content has nothing to share out.
    if (lines.size() == 1 && cross_definite)
        line_cross[0] = cross_avail;

    // Distribute the cross axis between lines.
    float total_cross = cross_gap * float(lines.size() > 0 ? lines.size() - 1 : 0);
    for (float c : line_cross)
        total_cross += c;
    float cross_start = 0, cross_between = 0;
    if (cross_definite && lines.size() > 1) {
        // Negative when the lines overflow; FlexEnd and Center then start before the content edge.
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
            // Half a share goes at either end: 60 free over 3 lines gives 20 between them and 10
            // at the start.
            case AlignContent::SpaceAround:
                if (free > 0) {
                    cross_between = free / float(n);
                    cross_start = cross_between / 2;
                } else
                    cross_start = free / 2;
                break;
            // The ends get full shares: 60 free over 2 lines gives 20 before, between and after.
            case AlignContent::SpaceEvenly:
                if (free > 0) {
                    cross_between = free / float(n + 1);
                    cross_start = cross_between;
                } else
                    cross_start = free / 2;
                break;
            // total_cross is not updated for the enlarged lines, which is harmless because it is
            // read later only when the cross size is indefinite.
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
        // With an indefinite main size the line is exactly as long as its items, so nothing is
        // left to distribute.
        float free = (main_definite ? main_avail : used) - used;
        // between starts at the gap, and justify-content adds to it.
        float start = 0, between = main_gap;
        size_t n = en - b;
        // Auto margins absorb all positive free space and leave none for justify-content. When the
        // line is full or overflows they stay zero and justify-content applies.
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
                    if (n > 1 && free > 0)
                        between += free / float(n - 1);
                    break;
                // An overflowing line is centred instead, spilling equally past both ends.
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
            // Reversal mirrors the position within the line: in a line of 300, an item of 100 with
            // the cursor at 0 lands at 200.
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
            // Text has no box to stretch, so it keeps its size at the start of the line.
            if (it.is_text)
                as = as == AlignSelf::Stretch ? AlignSelf::FlexStart : as;
            if (!it.is_text && as == AlignSelf::Stretch && cross_size.IsAuto() && !it.auto_cross[0] &&
                !it.auto_cross[1]) {
                // The margin box is to fill the line, but the item's own limits still hold:
                // clamping is done on the content size, so edges come off first and go back on
                // after.
                float target = lc - it.margin_cross[0] - it.margin_cross[1];
                float content = row ? clamp_h(it.el, std::max(0.f, target - edges_v(it.el)), height, height_definite) +
                                          edges_v(it.el)
                                    : clamp_w(it.el, std::max(0.f, target - edges_h(it.el)), width) + edges_h(it.el);
                // The item is laid out again only if its size really changes, with both sizes now
                // fixed so that its own contents adapt to the stretched box.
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
            // Auto margins take the place of alignment and never go negative, so an item too large
            // for the line starts at its leading edge. A lone trailing auto margin keeps the item
            // at the start.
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
                        // it.baseline includes the leading margin, so adding that margin back
                        // gives the border box's top.
                        if (row)
                            pos = line_baseline[li] - it.baseline + it.margin_cross[0];
                        break;
                    default:
                        break;
                }
            }
            it.cross_pos = cross_cursor + pos;
            // Mirrors the finished position across the container: in a cross size of 200, an item
            // of 50 at 0 moves to 150. This reverses the order of the lines and swaps start and
            // end within them.
            if (v.flex_wrap == FlexWrap::WrapReverse)
                it.cross_pos = (cross_definite ? cross_avail : total_cross) - it.cross_pos - it.cross;
            Vector2f p = row ? Vector2f(it.main_pos, it.cross_pos) : Vector2f(it.cross_pos, it.main_pos);
            if (it.is_text) {
                it.el->offset_ = origin + p + it.text_offset;
                continue;
            }
            it.el->offset_ = origin + p;
            // Applied after the flex position is set, since it shifts offset_ in place; the other
            // items and the line sizes do not see the shift.
            place_relative(it.el, width, height);
        }
        cross_cursor += line_cross[li] + cross_gap + cross_between;
    }
    // The first item's baseline is the container's.
    LayoutState& st = state(e);
    if (!items.empty()) {
        LayoutState& fs = state(items.front().el);
        // A negative baseline means the item has none, and the container keeps the -1 that
        // layout() set.
        if (fs.baseline >= 0)
            st.baseline = items.front().el->offset_.y + fs.baseline;
    }
    // A row's height is its cross size and a column's is its main extent, which may exceed a fixed
    // height and so show up as overflow.
    if (row)
        return cross_definite ? cross_avail : total_cross;
    return max_main_extent;
}

}  // namespace Rml
