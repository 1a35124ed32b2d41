// Inline formatting: text split into words, line breaking, vertical-align
// within each line box, text-align, and the boxes of inline elements.

#include "rml/LayoutEngine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace Rml {

using namespace Style;
using detail::LayoutInput;
using detail::LayoutState;

// ---- Inline formatting ----

void LayoutEngine::prepare_words(Element* text) {
    // Splits the text into the words that gather turns into items. Words keep their measured
    // widths, so laying out the same text at another container width measures nothing again.
    auto* t = static_cast<ElementText*>(text);
    if (!t->text_layout_)
        t->text_layout_ = std::make_unique<detail::TextLayout>();
    detail::TextLayout& tl = *t->text_layout_;
    const ComputedValues& v = cv(text);
    detail::FontHandle font = detail::get_font(v.font_family, v.font_style, v.font_weight, v.font_size);
    // The key of the cached words. The font handle stands in for family, style, weight and size. A
    // further property that changes the splitting or the widths must join both this test and the
    // stores below, or old words would be reused.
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
    // Preline sets both this and keep_newlines: its runs of spaces shrink to one while its
    // newlines still force breaks. Normal and Nowrap treat a newline as one more space.
    bool collapse_spaces = v.white_space == WhiteSpace::Normal || v.white_space == WhiteSpace::Nowrap ||
                           v.white_space == WhiteSpace::Preline;
    bool keep_newlines = !(v.white_space == WhiteSpace::Normal || v.white_space == WhiteSpace::Nowrap);
    bool capitalize_next = true;
    for (char32_t& c : s) {
        if (v.text_transform == TextTransform::Uppercase && c < 128)
            c = char32_t(std::toupper(int(c)));
        else if (v.text_transform == TextTransform::Lowercase && c < 128)
            c = char32_t(std::tolower(int(c)));
        else if (v.text_transform == TextTransform::Capitalize && c < 128) {
            // A letter is raised only after a blank or at the very start, so "it's ok" becomes
            // "It's Ok". Like the other two transforms, this leaves code points from 128 up as
            // they are.
            if (capitalize_next && std::isalpha(int(c)))
                c = char32_t(std::toupper(int(c)));
            capitalize_next = c == ' ' || c == '\n' || c == '\t';
        }
    }
    detail::TextLayout::Word cur;
    // Ends the word being collected and measures it in one piece. With nothing collected it adds
    // no word, so it can be called before any separator and once more at the end of the text.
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
        // Must come before the test for spaces, which also accepts a newline: a kept newline would
        // otherwise turn into a space.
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
            // A run of blanks leaves one space word, so "a  b" gives "a", " " and "b". A blank at
            // the start of the text is kept too, as it may separate this text from an element
            // before it; the line breaker drops it if it begins a line.
            if (tl.words.empty() || !tl.words.back().space) {
                detail::TextLayout::Word sp;
                sp.text = U" ";
                sp.space = true;
                sp.width = detail::measure_text(font, sp.text, v.letter_spacing);
                tl.words.push_back(sp);
            }
            continue;
        }
        // The space flag stays unset here, so gather makes these Item::Word. They therefore count
        // as content and keep their width at either end of a line.
        if (space) {
            // Preserved spaces are their own words (a break may follow them).
            push_word();
            detail::TextLayout::Word sp;
            // A tab is written out as eight spaces whatever its column; there are no tab stops.
            sp.text = c == '\t' ? U"        " : U" ";
            sp.width = detail::measure_text(font, sp.text, v.letter_spacing);
            tl.words.push_back(sp);
            continue;
        }
        cur.text.push_back(c);
    }
    push_word();
}

// One step of the flattened run. An inline element with children becomes an Open item, the items
// of its children and a Close item, so lines can be cut with a plain walk over a list. The text
// pointer refers into the words of the element's TextLayout and holds until those words are
// rebuilt.
struct LayoutEngine::Item {
    enum Kind { Word, Space, Open, Close, Atomic, Break } kind;
    Element* element;
    const std::u32string* text = nullptr;
    float width = 0;
    // Whether the line may break before this item.
    bool wrap = true;
    // Line metrics of the box the item belongs to.
    float ascent = 0, descent = 0, line_height = 0;
    // Measured from the start of the line, before text-align moves the line.
    float x = 0;
    int line = 0;
    int box = -1;  // the element's place among the run's inline boxes
};

// The working lists of one inline formatting pass, kept between passes so
// that a pass over a laid-out document allocates nothing new. A pass that
// lays out an atomic inline box runs a nested pass, which takes the next
// frame of the pool.
struct LayoutEngine::InlineScratch {
    // A half-open range of items, begin included and end not. The width leaves out the spaces that
    // trail at the end of the range.
    struct Line {
        size_t begin, end;
        float width;
    };
    // The union of an inline box's fragments, in container content coordinates.
    struct Rect {
        // Starts inside out, so the first grow takes over its coordinates without a special case.
        // The any flag tells a box that was never grown from one of zero size.
        float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
        bool any = false;
    };
    std::vector<Item> items;
    std::vector<Element*> inline_boxes;  // in pre-order
    // Runs parallel to inline_boxes. Because the order is pre-order, a parent's index is smaller
    // than its child's.
    std::vector<int> parent_box;         // each box's parent among them, -1 for none
    std::vector<Line> lines;
    std::vector<float> baselines, tops, shift_x;
    std::vector<Rect> rects;
    std::vector<Vector2f> border_pos;
    std::vector<float> open_x;       // where a box opened on the current line
    std::vector<char> open_on_line;  // whether it is open there
    std::vector<int> opened;         // the boxes opened on the current line
    // How many fragments of each text this pass has written. Entries past that count are left from
    // an earlier pass and are cut off at the end.
    std::vector<size_t> fragment_count;
    // The top- and bottom-aligned boxes met on the current line, each listed once.
    std::vector<Element*> deferred;

    // Assigning refills the vector within its capacity where that is enough, which keeps a
    // repeated pass from allocating.
    template <typename T>
    static void reset(std::vector<T>& v, size_t n, const T& value) {
        v.assign(n, value);
    }
    struct Pool {
        // Held by pointer so that a frame stays put when the vector grows: an outer pass keeps
        // references into its own frame while a nested pass adds another.
        std::vector<std::unique_ptr<InlineScratch>> frames;
        size_t depth = 0;
    };
    static Pool& pool() {
        // Each thread has its own pool, so passes on different threads share no lists and need no
        // lock.
        thread_local Pool p;
        return p;
    }
    // Takes the pool's next frame for as long as it lives.
    struct Lease {
        InlineScratch* scratch;
        Lease() {
            Pool& p = pool();
            // A frame is made only when nesting goes deeper than before on this thread. Frames are
            // kept afterwards, still holding the contents of their last pass.
            if (p.depth == p.frames.size())
                p.frames.push_back(std::make_unique<InlineScratch>());
            scratch = p.frames[p.depth++].get();
        }
        // Leases must end in the reverse order of their start, which scoped locals ensure. A
        // copied lease would lower the depth twice, hence the deleted copy operations.
        ~Lease() { --pool().depth; }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
    };
};

// Lays out one run of inline siblings and returns the height of its lines, the first starting at
// y0 in the container's content box. It flattens the run to items, cuts them into lines, finds
// each line's height and baseline, applies text-align, joins fragments into box rectangles and
// last makes positions relative to parents. Each step needs the results of those before it. If
// there is no line, has_line is false, the result is 0 and last_baseline is left alone.
float LayoutEngine::layout_inline(Element* container, std::span<Element* const> run, float width, float y0,
                                  bool& has_line, float& last_baseline) {
    InlineScratch::Lease lease;
    InlineScratch& scratch = *lease.scratch;
    std::vector<Item>& items = scratch.items;
    std::vector<Element*>& inline_boxes = scratch.inline_boxes;
    std::vector<int>& parent_box = scratch.parent_box;
    // The leased frame still holds the items of its last pass, so these lists must be emptied
    // before gathering.
    items.clear();
    inline_boxes.clear();
    parent_box.clear();
    bool any_content = false;
    const ComputedValues& cvc = cv(container);
    detail::FontHandle strut_font = detail::get_font(cvc.font_family, cvc.font_style, cvc.font_weight, cvc.font_size);
    auto metrics_of = [](Element* e, Item& it) {
        const ComputedValues& v = cv(e);
        detail::FontHandle f = detail::get_font(v.font_family, v.font_style, v.font_weight, v.font_size);
        const detail::FontMetrics& m = detail::font_metrics(f);
        it.ascent = m.ascent;
        it.descent = m.descent;
        // Without a font, ascent and descent are split 80 to 20 from the font size: 20 gives 16
        // and 4. The strut and the metrics lambda below use the same split, and the three must
        // agree for text to line up.
        if (!f) {
            it.ascent = std::round(v.font_size * 0.8f);
            it.descent = std::round(v.font_size * 0.2f);
        }
        it.line_height = v.line_height;
    };
    // Walks the run in pre-order, giving each displayed element an index in inline_boxes and
    // adding its items. The final placement relies on this order to find a parent's position ready
    // before its children's.
    auto gather = [&](auto& self, Element* e, int parent) -> void {
        if (!displayed(e)) {
            hide_subtree(e);
            return;
        }
        const int box = int(inline_boxes.size());
        if (out_of_flow(e)) {
            state(e).out_of_flow = true;
            state(e).static_position = Vector2f(-1e9f, -1e9f);  // filled when placed
            // The pair has zero width and zero metrics, so it neither moves the text nor grows the
            // line. The element's children are not walked here.
            Item it{Item::Open, e};
            it.width = 0;
            it.box = box;
            // Marks the static position; an empty open and close pair.
            items.push_back(it);
            Item cl{Item::Close, e};
            cl.box = box;
            items.push_back(cl);
            inline_boxes.push_back(e);
            parent_box.push_back(parent);
            return;
        }
        inline_boxes.push_back(e);
        parent_box.push_back(parent);
        if (is_text(e)) {
            prepare_words(e);
            // Laid out with its container: a change of its text marks the
            // container again only while this is clear.
            e->layout_dirty_ = false;
            bool wrap = cv(e).white_space != WhiteSpace::Nowrap && cv(e).white_space != WhiteSpace::Pre;
            Item base{Item::Word, e};
            base.box = box;
            metrics_of(e, base);
            for (auto& w : static_cast<ElementText*>(e)->text_layout_->words) {
                Item it = base;
                it.kind = w.forced_break ? Item::Break : w.space ? Item::Space : Item::Word;
                it.text = &w.text;
                it.width = w.width;
                it.wrap = wrap;
                items.push_back(it);
                // Collapsible spaces and kept newlines do not make a line by themselves, while
                // preserved spaces do, as they are not flagged as spaces.
                if (!w.space && !w.forced_break)
                    any_content = true;
            }
            return;
        }
        if (is_br(e)) {
            Item it{Item::Break, e};
            it.box = box;
            metrics_of(e, it);
            items.push_back(it);
            any_content = true;
            return;
        }
        bool auto_margin[4];
        if (atomic_inline(e)) {
            // An atomic box is laid out in full before the lines are broken, since its margin-box
            // width is needed as the width of its item. This call may come back into layout_inline
            // for the box's own content, with the next frame of the pool.
            LayoutInput in;
            in.cb_width = width;
            in.shrink_to_fit = true;
            in.available = width;
            layout(e, in);
            Item it{Item::Atomic, e};
            it.box = box;
            it.width = e->box_.GetSize(BoxArea::Margin).x;
            // Taken from the container, not the element: the box's own white-space governs its
            // inside, not the line it stands on.
            it.wrap = cv(container).white_space != WhiteSpace::Nowrap;
            items.push_back(it);
            any_content = true;
            return;
        }
        resolve_edges(e, width, auto_margin);
        // Auto margins count as zero on inline boxes. This must happen before the Open and Close
        // widths are summed.
        for (int i = 0; i < 4; ++i)
            if (auto_margin[i])
                e->box_.edges[0][i] = 0;
        Item open{Item::Open, e};
        open.box = box;
        metrics_of(e, open);
        // Side 3 is the left one and side 1 the right. The left margin, border and padding are
        // charged to Open and the right ones to Close, so a box split over lines has them only at
        // its real ends.
        open.width = e->box_.edges[0][3] + e->box_.edges[1][3] + e->box_.edges[2][3];
        items.push_back(open);
        for (auto& c : e->children_)
            self(self, c.get(), box);
        Item close = open;
        close.kind = Item::Close;
        close.width = e->box_.edges[0][1] + e->box_.edges[1][1] + e->box_.edges[2][1];
        items.push_back(close);
        // An empty box still makes a line if it has horizontal edges, as with a span that has
        // nothing but 4 units of left padding.
        if (open.width > 0 || close.width > 0)
            any_content = true;
        e->layout_dirty_ = false;
    };
    for (Element* e : run)
        gather(gather, e, -1);
    if (!any_content) {
        // Whitespace alone makes no line box.
        for (Element* e : inline_boxes) {
            // The boxes must still be reset: with zero size, a defined offset and no fragments,
            // nothing of an earlier layout of the same elements remains.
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
    std::vector<InlineScratch::Line>& lines = scratch.lines;
    lines.clear();
    size_t line_begin = 0;
    float x = 0;
    bool line_has_content = false;
    // Closes the line that runs from line_begin up to end, then resets x and the content flag for
    // the next one. Callers that move items to the new line must set their x again.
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
        // The largest right edge is taken, not the last one, because a negative margin can end the
        // line left of an earlier item. Words of 30 and 40 with a space of 5 between and one after
        // them give 75.
        for (size_t k = line_begin; k < end; ++k)
            w = std::max(w, items[k].x + items[k].width);
        lines.push_back({line_begin, end, w});
        line_begin = end;
        x = 0;
        line_has_content = false;
    };
    for (size_t i = 0; i < items.size(); ++i) {
        Item& it = items[i];
        // The break belongs to the line it ends, hence i + 1. Two breaks in a row therefore leave
        // a line holding just the second, which gets its height from the strut.
        if (it.kind == Item::Break) {
            it.x = x;
            end_line(i + 1);
            continue;
        }
        // The content flag stays false here, so a further space from a neighbouring element is
        // dropped as well.
        if (it.kind == Item::Space && !line_has_content && it.text && *it.text == U" " && it.wrap) {
            // A collapsible space at the start of a line goes.
            it.width = 0;
            it.x = x;
            continue;
        }
        bool breakable = it.kind == Item::Word || it.kind == Item::Atomic;
        // The first content on a line is placed even if it is too wide, since breaking before it
        // would gain nothing. The slack of 0.01 absorbs rounding in the summed widths: at x 60 in
        // a width of 100, a word of 40.005 stays.
        if (breakable && line_has_content && it.wrap && x + it.width > width + 0.01f) {
            // Break before this word, taking with it any box openings just before it.
            size_t cut = i;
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
                    // Looks behind the closings for what really comes before. In "a</b>c" that is
                    // a word, so the text stays together; in "a </b>c" it is a space, so the line
                    // ends after the closing.
                    size_t j = k;
                    while (j > line_begin && items[j - 1].kind == Item::Close)
                        --j;
                    at_opportunity = j > line_begin && (items[j - 1].kind == Item::Space ||
                                                        items[j - 1].kind == Item::Atomic || it.kind == Item::Atomic);
                }
            }
            if (at_opportunity) {
                end_line(cut);
                // The openings that moved down still have their old x. They are placed again from
                // 0, so after an opening of width 4 the word starts at 4.
                for (size_t j = cut; j < i; ++j) {
                    items[j].x = x;
                    x += items[j].width;
                }
            }
        }
        // Also reached when no break was possible; the item then runs past the width.
        it.x = x;
        x += it.width;
        if (it.kind == Item::Word || it.kind == Item::Atomic || (it.kind == Item::Space && !it.wrap))
            line_has_content = true;
        // Visible edges count as content, so a space just inside a padded box is kept even at the
        // start of a line.
        if ((it.kind == Item::Open || it.kind == Item::Close) && it.width > 0)
            line_has_content = true;
    }
    // After a final break nothing is left over, so a break at the end adds no empty line.
    if (line_begin < items.size())
        end_line(items.size());

    // Vertical placement of each line. Every box sits with its baseline
    // shifted from its parent's by its vertical-align (downwards positive);
    // top and bottom alignment wait until the rest of the line is known.
    const detail::FontMetrics& sm = detail::font_metrics(strut_font);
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
    // Text and br are left out because they follow the element around them; their own
    // vertical-align is not consulted.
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
    // Empty when nothing is aligned, so it may be indexed only under any_align. shift_of returns
    // before reaching it otherwise, and deferred then stays empty.
    std::vector<std::unordered_map<Element*, float>> line_shift(any_align ? lines.size()
                                                                          : 0);  // top and bottom boxes, per line
    // Sums the shifts from the element up to the container, giving its baseline relative to the
    // line's. The climb stops at a box found in line_shift, whose value already counts from the
    // line's baseline. Top and Bottom add nothing of their own, so boxes under them must not be
    // asked for before line_shift is filled for that line.
    auto shift_of = [&](auto& self, Element* e, size_t li) -> float {
        if (!any_align || !e || e == container)
            return 0.f;
        if (is_text(e) || is_br(e))
            return self(self, e->parent_, li);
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
                // A positive length raises the box, while shifts count downwards, so the sign is
                // turned.
                own = -v.vertical_align.Resolve(v.line_height);
                break;
            case VerticalAlign::Sub:
                own = metrics(parent).font_size / 5 + 1;
                break;
            case VerticalAlign::Super:
                own = -(metrics(parent).font_size / 3 + 1);
                break;
            case VerticalAlign::Middle:
            case VerticalAlign::Center:
                extent(e, b, h);
                // Puts the middle of the box half an x-height above the parent's baseline. With b
                // = h = 40 and an x-height of 10 the shift is 15: the box reaches from -25 to 15,
                // and its middle lies at -5.
                own = b - h / 2 - metrics(parent).x_height / 2;
                break;
            case VerticalAlign::TextTop:
                extent(e, b, h);
                own = b - metrics(parent).ascent;
                break;
            case VerticalAlign::TextBottom:
                extent(e, b, h);
                own = metrics(parent).descent + b - h;
                break;
        }
        return own + self(self, parent, li);
    };
    auto shift = [&](Element* e, size_t li) { return any_align ? shift_of(shift_of, e, li) : 0.f; };
    std::vector<float>& baselines = scratch.baselines;
    std::vector<float>& tops = scratch.tops;
    InlineScratch::reset(baselines, lines.size(), 0.f);
    InlineScratch::reset(tops, lines.size(), 0.f);
    float y = y0;
    for (size_t li = 0; li < lines.size(); ++li) {
        const InlineScratch::Line& line = lines[li];
        // Each line starts from the container's own font and line height, so it is at least that
        // tall. Ascent 16, descent 4 and line height 30 give half 5, top -21 and bottom 9, both
        // measured from the baseline.
        float half = (strut_l - strut_a - strut_d) / 2;
        float top = -(strut_a + half), bottom = top + strut_l;
        std::vector<Element*>& deferred = scratch.deferred;
        deferred.clear();
        // Finds the nearest top- or bottom-aligned box around an element, itself included. Items
        // under such a box do not grow the line one by one; the box does so later through its
        // extent.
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
                // Skips items without metrics, such as the markers of out-of-flow elements.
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
        // A separate loop, because a top-aligned box may still have lowered the bottom after the
        // bottom-aligned ones were measured. The stored shift puts the box's top or bottom edge
        // exactly on the final edge of the line.
        for (Element* a : deferred) {
            float b, h;
            extent(a, b, h);
            line_shift[li][a] = cv(a).vertical_align_kind == VerticalAlign::Top ? top + b : bottom - h + b;
        }
        tops[li] = y;
        // The top is negative above the baseline, so subtracting it leads down from the line's
        // top: with y 0 and top -21 the baseline is at 21.
        baselines[li] = y - top;
        y += bottom - top;
    }
    has_line = true;
    last_baseline = baselines.empty() ? -1 : baselines.back();

    // Horizontal alignment.
    std::vector<float>& shift_x = scratch.shift_x;
    InlineScratch::reset(shift_x, lines.size(), 0.f);
    for (size_t li = 0; li < lines.size(); ++li) {
        // Trailing spaces are not in the line width, so with right alignment the last word meets
        // the edge, not the space after it.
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

    // Boxes: union of each element's fragments, in container content
    // coordinates. Each text's fragments are written over the ones it had,
    // keeping their storage.
    const size_t box_count = inline_boxes.size();
    std::vector<InlineScratch::Rect>& rects = scratch.rects;
    InlineScratch::reset(rects, box_count, InlineScratch::Rect{});
    auto grow = [&](int box, float ax, float ay, float bx, float by) {
        InlineScratch::Rect& r = rects[size_t(box)];
        r.x0 = std::min(r.x0, ax);
        r.y0 = std::min(r.y0, ay);
        r.x1 = std::max(r.x1, bx);
        r.y1 = std::max(r.y1, by);
        r.any = true;
    };
    std::vector<size_t>& fragment_count = scratch.fragment_count;
    InlineScratch::reset(fragment_count, box_count, size_t(0));
    std::vector<float>& open_x = scratch.open_x;
    std::vector<char>& open_on_line = scratch.open_on_line;
    std::vector<int>& opened = scratch.opened;
    InlineScratch::reset(open_x, box_count, 0.f);
    InlineScratch::reset(open_on_line, box_count, char(0));
    // A match with the current box also proves that its count is at least 1, which the count - 1
    // indexing below depends on.
    int last_fragment_box = -1;  // the box whose text the last fragment holds
    for (size_t li = 0; li < lines.size(); ++li) {
        const InlineScratch::Line& line = lines[li];
        const float line_base = baselines[li];
        opened.clear();
        for (size_t k = line.begin; k < line.end; ++k) {
            Item& it = items[k];
            float ix = it.x + shift_x[li];
            const float base = line_base + shift(it.element, li);
            switch (it.kind) {
                case Item::Word:
                case Item::Space: {
                    if (it.width <= 0 && it.kind == Item::Space)
                        break;
                    grow(it.box, ix, base - it.ascent, ix + it.width, base + it.descent);
                    auto& fragments = static_cast<ElementText*>(it.element)->text_layout_->fragments;
                    size_t& count = fragment_count[size_t(it.box)];
                    // Words that touch on the same baseline join into one fragment, so "a", " "
                    // and "b" on one line are stored as "a b". The test compares container
                    // coordinates, which is why the baselines are made relative to the text box
                    // only at the very end.
                    if (last_fragment_box == it.box && fragments[count - 1].baseline.y == base &&
                        std::abs(fragments[count - 1].baseline.x + fragments[count - 1].width - ix) < 0.01f) {
                        fragments[count - 1].text += *it.text;
                        fragments[count - 1].width += it.width;
                    } else {
                        // Takes over an old entry where there is one, so its string storage is
                        // used again.
                        if (count == fragments.size())
                            fragments.emplace_back();
                        detail::TextFragment& f = fragments[count++];
                        f.text.assign(*it.text);
                        f.baseline = {ix, base};
                        f.width = it.width;
                        last_fragment_box = it.box;
                    }
                    break;
                }
                case Item::Open:
                    if (out_of_flow(it.element)) {
                        // The point the element would have had in the flow: its x in the text and
                        // the top of its line. It is turned into the parent's coordinates further
                        // down, once the parents have positions.
                        state(it.element).static_position =
                            container->box_.GetPosition(BoxArea::Content) + Vector2f(ix, tops[li]);
                        break;
                    }
                    // Skips the left margin, so the rectangle starts at the border edge; the Close
                    // case leaves out the right margin in the same way.
                    open_x[size_t(it.box)] = ix + it.element->box_.edges[0][3];
                    open_on_line[size_t(it.box)] = 1;
                    opened.push_back(it.box);
                    break;
                case Item::Close: {
                    if (out_of_flow(it.element))
                        break;
                    Element* e = it.element;
                    // If the box was opened on an earlier line, its part here begins where this
                    // line begins, after the text-align shift.
                    float start = open_on_line[size_t(it.box)] ? open_x[size_t(it.box)] : shift_x[li];
                    float end = ix + it.width - e->box_.edges[0][1];
                    // The height comes from the font's ascent and descent plus vertical padding
                    // and border, not from the line height. Those edges were not counted in the
                    // line's height, so they may reach over neighbouring lines.
                    grow(it.box, start, base - it.ascent - e->box_.edges[1][0] - e->box_.edges[2][0], end,
                         base + it.descent + e->box_.edges[1][2] + e->box_.edges[2][2]);
                    open_on_line[size_t(it.box)] = 0;
                    break;
                }
                case Item::Atomic: {
                    Element* e = it.element;
                    LayoutState& as = state(e);
                    float h = e->box_.GetSize(BoxArea::Margin).y;
                    // Must follow the same rule as extent, or the box would not sit where the line
                    // made room for it.
                    float b = as.baseline >= 0 && cv(e).overflow_y == Overflow::Visible
                                  ? as.baseline + e->box_.edges[0][0]
                                  : h;
                    float top = base - b + e->box_.edges[0][0];
                    Vector2f s = e->box_.GetSize(BoxArea::Border);
                    grow(it.box, ix + e->box_.edges[0][3], top, ix + e->box_.edges[0][3] + s.x, top + s.y);
                    break;
                }
                case Item::Break: {
                    // A br gets a rectangle of text height and no width. A newline kept in a text
                    // adds nothing to that text's rectangle.
                    if (!is_text(it.element))
                        grow(it.box, ix, base - it.ascent, ix, base + it.descent);
                    break;
                }
            }
        }
        // Boxes still open at the line end continue on the next line.
        for (int box : opened) {
            if (!open_on_line[size_t(box)])
                continue;
            open_on_line[size_t(box)] = 0;
            float end = line.width + shift_x[li];
            float base = line_base + shift(inline_boxes[size_t(box)], li);
            grow(box, open_x[size_t(box)], base - items[line.begin].ascent, end, base + items[line.begin].descent);
        }
    }

    Vector2f origin = container->box_.GetPosition(BoxArea::Content);
    std::vector<Vector2f>& border_pos = scratch.border_pos;  // container-content coordinates
    InlineScratch::reset(border_pos, box_count, Vector2f());
    // Gives the position that a box's offset is taken from. For children of the container the
    // caller supplies it, as the two loops below use different coordinates.
    auto parent_position = [&](size_t box, Vector2f of_container) {
        Element* e = inline_boxes[box];
        if (e->parent_ == container)
            return of_container;
        return parent_box[box] >= 0 ? border_pos[size_t(parent_box[box])] : Vector2f();
    };
    for (size_t box = 0; box < box_count; ++box) {
        Element* e = inline_boxes[box];
        if (out_of_flow(e))
            continue;
        InlineScratch::Rect r = rects[box];
        if (!r.any) {
            // An empty box sits at the start of the first line.
            r.x0 = r.x1 = shift_x.empty() ? 0 : shift_x[0];
            r.y0 = r.y1 = lines.empty() ? 0 : baselines[0];
        }
        border_pos[box] = {r.x0, r.y0};
        // The negated origin adds the container's content position to the offsets of its direct
        // children. With the origin at x 10 and a box at 25 the offset is 35; a box at 30 inside
        // that one gets 30 - 25 = 5.
        Vector2f parent_pos = parent_position(box, Vector2f(-origin.x, -origin.y));
        e->offset_ = Vector2f(r.x0, r.y0) - parent_pos;
        // An atomic box keeps the size its own layout gave it. For the others the rectangle is the
        // border box, so the edges come off again, never below zero; a text takes its whole
        // rectangle.
        if (!atomic_inline(e)) {
            e->box_.content = {std::max(0.f, r.x1 - r.x0 - edges_h(e)), std::max(0.f, r.y1 - r.y0 - edges_v(e))};
            if (is_text(e))
                e->box_.content = {r.x1 - r.x0, r.y1 - r.y0};
        }
        place_relative(e, width, 0);
    }
    // static_position already includes the container's content origin, so the origin is added to a
    // nested parent's position before subtracting. For a direct child there is nothing to take
    // off.
    for (size_t box = 0; box < box_count; ++box) {
        Element* e = inline_boxes[box];
        if (!out_of_flow(e))
            continue;
        Vector2f parent_pos = e->parent_ == container ? Vector2f(0, 0) : parent_position(box, Vector2f()) + origin;
        state(e).static_position = state(e).static_position - parent_pos;
    }
    for (size_t box = 0; box < box_count; ++box) {
        Element* e = inline_boxes[box];
        if (!is_text(e))
            continue;
        auto& fragments = static_cast<ElementText*>(e)->text_layout_->fragments;
        // Drops what is left of a longer earlier layout; a text that got no fragment this time
        // ends up with none.
        fragments.resize(fragment_count[box]);
        for (detail::TextFragment& f : fragments)
            f.baseline = f.baseline - border_pos[box];
    }
    return y - y0;
}

}  // namespace Rml
