// Scroll bars of scroll containers: made when the content overflows, sized
// by the style sheets, and placed over the padding box with their knobs.

#include "rml/LayoutEngine.h"

#include <algorithm>

namespace Rml {

using namespace Style;
using detail::LayoutInput;
using detail::LayoutState;

void detail::place_scrollbar(Element* container) { LayoutEngine::place_scrollbar(container); }

// A scroll container whose content overflows (or that always scrolls) gets a
// generated "scrollbarvertical" (and "scrollbarhorizontal") with "slidertrack"
// and "sliderbar" inside, styled by the sheets; a vertical bar's width comes
// out of the content box, a horizontal bar lies over the bottom of the
// padding box and the scroll range grows by its height.
Element* LayoutEngine::make_scrollbar(Element* e, int axis) {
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
        slot = e->AppendChild(std::move(bar), false);
    }
    Element* bar = slot;
    if (bar->style_dirty_ || bar->child_style_dirty_)
        bar->UpdateStyleRecursive(true, &e->computed_);
    bar->computed_.display = Display::Block;
    return bar;
}

float LayoutEngine::bar_thickness(Element* bar, int axis, float reference) {
    if (!bar || cv(bar).display == Display::None)
        return 0.f;
    const Length& l = axis ? cv(bar).width : cv(bar).height;
    return l.IsAuto() ? 0.f : std::max(0.f, l.Resolve(reference));
}

float LayoutEngine::fit_scrollbar(Element* e, float width, float height, bool height_definite, float& content_extent) {
    const ComputedValues& v = cv(e);
    bool scrolls = v.overflow_y == Overflow::Auto || v.overflow_y == Overflow::Scroll;
    float padding_height = height + e->box_.Vertical(BoxArea::Padding);
    float needed_height = content_extent + e->box_.Vertical(BoxArea::Padding);
    // A height from the content overflows only where max-height cut it
    // (the caller passes the capped height): the bar shows there too, and
    // "scroll" shows it always.
    bool need = scrolls && (v.overflow_y == Overflow::Scroll || needed_height > padding_height + 0.5f);
    if (!need) {
        if (e->scrollbars_[1])
            e->scrollbars_[1]->computed_.display = Display::None;
        e->scrollbar_visible_[1] = false;
        return height;
    }
    Element* bar = make_scrollbar(e, 1);
    e->scrollbar_visible_[1] = true;
    float bar_width = bar_thickness(bar, 1, width);
    if (bar_width > 0 && bar_width < width) {
        // The children lay out again beside the bar.
        content_extent = is_flex(e) ? layout_flex(e, width - bar_width, height, height_definite)
                                    : layout_flow(e, width - bar_width, height, height_definite);
    }
    return height;
}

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
        float knob =
            visible + range > 0 ? std::max(std::min(length, 16.f), length * visible / (visible + range)) : length;
        float offset = a ? e->scroll_offset_.y : e->scroll_offset_.x;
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

}  // namespace Rml
