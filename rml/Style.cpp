// The cascade: rules by specificity and order, the inline style attribute,
// !important rules and local properties, resolved into computed values.
// Also tweens and the animations that drive properties over time.

#include "rml/Element.h"

#include "rml/Internal.h"

#include <algorithm>
#include <bit>

namespace Rml {

using namespace Style;

namespace {
// Turns the declarations that apply to an element into computed values, and moves those values
// over time. UpdateStyleRecursive walks from parent to child and calls ComputeStyle, which layers
// the property sources into one table, lets UpdateMotion compare that table with the last one, and
// then resolves the winners. UpdateMotion starts transitions and keyframe animations, Animate
// starts those asked for by code, and both queue them in animations_. RunAnimations writes the
// current values into animated_properties_ or local_properties_ and marks the style dirty, so they
// reach the screen through the next ComputeStyle.
Length to_length(Element& e, const Property& p, bool keyword_is_none) {
    // Which keyword it was is not looked at: the caller decides whether a keyword means no limit
    // or automatic.
    if (p.unit == Unit::KEYWORD)
        return keyword_is_none ? Length::None() : Length::Auto();
    // Percentages are kept as they are, because the size they refer to is not known at this point;
    // other units become pixels now.
    if (p.unit == Unit::PERCENT)
        return Length::Percent(p.value.Get<float>());
    return Length::Px(e.ResolveLength(p, 0));
}
// Casts the stored number without a range check, so the keyword numbering of a property has to
// match the order of its enum.
template <typename E>
E keyword(const Property& p) {
    return E(p.value.Get<int>());
}

// Runs before the cascade's winners are applied, so a value given to the element replaces the
// inherited one. A field not copied here starts from its initial value in each element; a new
// inherited property needs its line here.
void inherit(ComputedValues& v, const ComputedValues& parent) {
    v.visibility = parent.visibility;
    v.line_height = parent.line_height;
    v.line_height_number = parent.line_height_number;
    v.line_height_is_number = parent.line_height_is_number;
    v.color = parent.color;
    v.caret_color = parent.caret_color;
    v.opacity = parent.opacity;
    v.font_family = parent.font_family;
    v.font_style = parent.font_style;
    v.font_weight = parent.font_weight;
    v.font_size = parent.font_size;
    v.letter_spacing = parent.letter_spacing;
    v.text_align = parent.text_align;
    v.text_transform = parent.text_transform;
    v.white_space = parent.white_space;
    v.word_break = parent.word_break;
    v.cursor = parent.cursor;
    v.focus = parent.focus;
    v.pointer_events = parent.pointer_events;
    v.clip = parent.clip;
}
}  // namespace

// Rebuilds computed_ from scratch and returns whether the result differs from the previous one.
// The sources are given from weakest to strongest, and a later give replaces an earlier one for
// the same id, so the order of these loops is the cascade itself.
bool Element::ComputeStyle(const ComputedValues* parent) {
    ElementDocument* doc = GetOwnerDocument();
    // Text nodes match no rules and live on inherited values and their own property maps.
    matched_rules_.clear();
    if (!text_node_ && doc && doc->style_sheet_)
        doc->style_sheet_->GetCompiledStyleSheet()->MatchRules(*this, matched_rules_);
    // The table points into the property maps and copies nothing, so an entry must stay in place
    // from the moment it is given until the switch below has read it.
    const Property* props[kNumPropertyIds] = {};
    // The ids the cascade gave a value, so that only those are resolved below.
    constexpr size_t kWords = (kNumPropertyIds + 63) / 64;
    // One bit per property id: id 70 sets bit 6 of word 1.
    uint64_t given[kWords] = {};
    auto give = [&](PropertyId id, const Property& p) {
        props[size_t(id)] = &p;
        given[size_t(id) / 64] |= uint64_t(1) << (size_t(id) % 64);
    };
    for (auto& [id, p] : base_properties_)
        give(id, p);
    // A specificity of 1 marks an important declaration, held back here for the second pass over
    // the rules. Within a pass the later rule wins, so the matched rules must be ordered from
    // weakest to strongest.
    for (const StyleRule* r : matched_rules_)
        for (auto& [id, p] : *r->properties)
            if (p.specificity != 1)
                give(id, p);
    for (auto& [id, p] : inline_properties_)
        give(id, p);
    // Important declarations come after the inline ones and so override the style attribute, but
    // local properties still override them.
    for (const StyleRule* r : matched_rules_)
        for (auto& [id, p] : *r->properties)
            if (p.specificity == 1)
                give(id, p);
    for (auto& [id, p] : local_properties_)
        give(id, p);
    // Must run before the animated values are given. It then compares pure cascade results, so a
    // transition's own output does not look like a new target, and it can add or erase entries of
    // animated_properties_ while the table holds no pointer into that map.
    if (!text_node_)
        UpdateMotion(props);
    for (auto& [id, p] : animated_properties_)
        give(id, p);

    // The old values are kept for the comparison at the end; computed_ is then refilled from the
    // initial values.
    ComputedValues previous = std::move(computed_);
    ComputedValues& v = computed_;
    static const ComputedValues initial;
    v = initial;
    if (parent)
        inherit(v, *parent);
    // Percentages and em refer to the parent's font size, or to 12 at the root: there both 150%
    // and 1.5em give 18. The size is settled before the loop because line heights below multiply
    // it.
    float parent_font = parent ? parent->font_size : 12.f;
    if (const Property* p = props[size_t(PropertyId::FontSize)]) {
        if (p->unit == Unit::PERCENT)
            v.font_size = p->value.Get<float>() * 0.01f * parent_font;
        else if (p->unit == Unit::EM)
            v.font_size = p->value.Get<float>() * parent_font;
        else
            v.font_size = ResolveLength(*p, 0);
        v.font_size = detail::clamp_pixels(v.font_size);
    }
    size_t given_ids[kNumPropertyIds];
    size_t given_count = 0;
    // Visits the set bits only. countr_zero finds the lowest one and bits & (bits - 1) clears it,
    // so the ids come out in ascending order without a scan of the whole table.
    for (size_t word = 0; word < kWords; ++word)
        for (uint64_t bits = given[word]; bits != 0; bits &= bits - 1)
            given_ids[given_count++] = word * 64 + size_t(std::countr_zero(bits));
    for (size_t n = 0; n < given_count; ++n) {
        const size_t i = given_ids[n];
        const Property* pp = props[i];
        // Id 0 is not a property to resolve; UpdateMotion starts its loop at 1 for the same
        // reason.
        if (i == 0 || !pp)
            continue;
        const Property& p = *pp;
        auto id = PropertyId(i);
        switch (id) {
            case PropertyId::MarginTop:
            case PropertyId::MarginRight:
            case PropertyId::MarginBottom:
            case PropertyId::MarginLeft:
                // Subtracting the first id turns the property into an array index, which needs the
                // four side ids to be consecutive. The padding, border, radius, inset and nav
                // cases below depend on the same layout.
                v.margin[i - size_t(PropertyId::MarginTop)] = to_length(*this, p, false);
                break;
            case PropertyId::PaddingTop:
            case PropertyId::PaddingRight:
            case PropertyId::PaddingBottom:
            case PropertyId::PaddingLeft:
                v.padding[i - size_t(PropertyId::PaddingTop)] = to_length(*this, p, false);
                break;
            case PropertyId::BorderTopWidth:
            case PropertyId::BorderRightWidth:
            case PropertyId::BorderBottomWidth:
            case PropertyId::BorderLeftWidth:
                // Negative widths are raised to 0.
                v.border_width[i - size_t(PropertyId::BorderTopWidth)] = std::max(0.f, ResolveLength(p, 0));
                break;
            case PropertyId::BorderTopColor:
            case PropertyId::BorderRightColor:
            case PropertyId::BorderBottomColor:
            case PropertyId::BorderLeftColor:
                v.border_color[i - size_t(PropertyId::BorderTopColor)] = p.value.Get<Colourb>();
                break;
            case PropertyId::BorderTopLeftRadius:
            case PropertyId::BorderTopRightRadius:
            case PropertyId::BorderBottomRightRadius:
            case PropertyId::BorderBottomLeftRadius:
                v.border_radius[i - size_t(PropertyId::BorderTopLeftRadius)] = to_length(*this, p, false);
                break;
            case PropertyId::Display:
                v.display = keyword<Display>(p);
                break;
            case PropertyId::Position:
                v.position = keyword<Position>(p);
                break;
            case PropertyId::Top:
            case PropertyId::Right:
            case PropertyId::Bottom:
            case PropertyId::Left:
                v.inset[i - size_t(PropertyId::Top)] = to_length(*this, p, false);
                break;
            case PropertyId::Float:
                v.float_ = keyword<Float>(p);
                break;
            case PropertyId::Clear:
                v.clear = keyword<Clear>(p);
                break;
            case PropertyId::BoxSizing:
                v.box_sizing = keyword<BoxSizing>(p);
                break;
            case PropertyId::ZIndex:
                // The flag keeps a keyword apart from an explicit 0, since both store 0 as the
                // index.
                v.z_index_auto = p.unit == Unit::KEYWORD;
                v.z_index = v.z_index_auto ? 0 : p.value.Get<float>();
                break;
            case PropertyId::Width:
                v.width = to_length(*this, p, false);
                break;
            case PropertyId::MinWidth:
                v.min_width = to_length(*this, p, false);
                break;
            case PropertyId::MaxWidth:
                // For the two maximum sizes a keyword means no limit, hence true here and false
                // for the other sizes.
                v.max_width = to_length(*this, p, true);
                break;
            case PropertyId::Height:
                v.height = to_length(*this, p, false);
                break;
            case PropertyId::MinHeight:
                v.min_height = to_length(*this, p, false);
                break;
            case PropertyId::MaxHeight:
                v.max_height = to_length(*this, p, true);
                break;
            case PropertyId::LineHeight:
                // A keyword or plain number is kept as a factor, and children inherit the factor;
                // percent, em and lengths are fixed in pixels here and inherited as such. With a
                // parent font of 20 and a child font of 10, a line height of 1.5 gives 30 and 15,
                // while 150% gives 30 for both.
                if (p.unit == Unit::KEYWORD) {
                    v.line_height_is_number = true;
                    v.line_height_number = 1.2f;
                } else if (p.unit == Unit::NUMBER) {
                    v.line_height_is_number = true;
                    v.line_height_number = p.value.Get<float>();
                } else if (p.unit == Unit::PERCENT || p.unit == Unit::EM) {
                    v.line_height_is_number = false;
                    v.line_height = detail::clamp_pixels(p.value.Get<float>() *
                                                         (p.unit == Unit::PERCENT ? 0.01f : 1.f) * v.font_size);
                } else {
                    v.line_height_is_number = false;
                    v.line_height = ResolveLength(p, 0);
                }
                break;
            case PropertyId::VerticalAlign:
                // Keywords are clamped into the enum's range up to Bottom. Any other unit selects
                // the Length kind, with the offset stored in the next field.
                v.vertical_align_kind =
                    p.unit == Unit::KEYWORD
                        ? VerticalAlign(std::clamp(p.value.Get<int>(), 0, int(VerticalAlign::Bottom)))
                        : VerticalAlign::Length;
                v.vertical_align = p.unit == Unit::KEYWORD ? Length::Px(0) : to_length(*this, p, false);
                break;
            case PropertyId::OverflowX:
                v.overflow_x = keyword<Overflow>(p);
                break;
            case PropertyId::OverflowY:
                v.overflow_y = keyword<Overflow>(p);
                break;
            case PropertyId::Clip:
                // A keyword's number is stored negated, so keywords and plain counts share one int
                // field.
                v.clip = p.unit == Unit::KEYWORD ? -p.value.Get<int>() : p.value.Get<int>();
                break;
            case PropertyId::Visibility:
                v.visibility = keyword<Visibility>(p);
                break;
            case PropertyId::BackgroundColor:
                v.background_color = p.value.Get<Colourb>();
                break;
            case PropertyId::Decorator:
                v.decorator = p.value.Get<String>();
                break;
            case PropertyId::Color:
                v.color = p.value.Get<Colourb>();
                break;
            case PropertyId::CaretColor:
                v.caret_color = p.value.Get<Colourb>();
                break;
            case PropertyId::ImageColor:
                v.image_color = p.value.Get<Colourb>();
                break;
            case PropertyId::Opacity:
                v.opacity = std::clamp(p.value.Get<float>(), 0.f, 1.f);
                break;
            case PropertyId::FontFamily:
                v.font_family = p.value.Get<String>();
                break;
            case PropertyId::FontStyle:
                v.font_style = keyword<FontStyle>(p);
                break;
            case PropertyId::FontWeight:
                v.font_weight = uint16_t(p.value.Get<int>());
                break;
            case PropertyId::FontSize:
                // Already resolved before the loop, because other properties depend on it.
                break;
            case PropertyId::LetterSpacing:
                v.letter_spacing = p.unit == Unit::KEYWORD ? 0.f : ResolveLength(p, 0);
                break;
            case PropertyId::TextAlign:
                v.text_align = keyword<TextAlign>(p);
                break;
            case PropertyId::TextDecoration:
                v.text_decoration = keyword<TextDecoration>(p);
                break;
            case PropertyId::TextTransform:
                v.text_transform = keyword<TextTransform>(p);
                break;
            case PropertyId::WhiteSpace:
                v.white_space = keyword<WhiteSpace>(p);
                break;
            case PropertyId::WordBreak:
                v.word_break = keyword<WordBreak>(p);
                break;
            case PropertyId::RowGap:
                v.row_gap = p.unit == Unit::KEYWORD ? Length::Px(0) : to_length(*this, p, false);
                break;
            case PropertyId::ColumnGap:
                v.column_gap = p.unit == Unit::KEYWORD ? Length::Px(0) : to_length(*this, p, false);
                break;
            case PropertyId::Cursor:
                v.cursor = p.value.Get<String>();
                break;
            case PropertyId::Drag:
                v.drag = keyword<Style::Drag>(p);
                break;
            case PropertyId::TabIndex:
                v.tab_index = keyword<TabIndex>(p);
                break;
            case PropertyId::ScrollbarMargin:
                v.scrollbar_margin = ResolveLength(p, 0);
                break;
            case PropertyId::Focus:
                v.focus = keyword<Style::Focus>(p);
                break;
            case PropertyId::ScrollBehavior:
                // Keyword number 1 turns smooth scrolling on; any other leaves it off.
                v.smooth_scrolling = p.value.Get<int>() == 1;
                break;
            case PropertyId::PointerEvents:
                v.pointer_events = keyword<PointerEvents>(p);
                break;
            case PropertyId::Transform: {
                TransformPtr t = p.value.Get<TransformPtr>();
                // A transform with no primitives is stored as null, so readers have one form of
                // "no transform" to test for.
                v.transform = (t && t->GetNumPrimitives() > 0) ? t : nullptr;
                break;
            }
            case PropertyId::TransformOriginX:
                // Keyword numbers 0, 1 and 2 become 0, 50 and 100 percent.
                v.transform_origin_x = p.unit == Unit::KEYWORD ? Length::Percent(float(p.value.Get<int>()) * 50.f)
                                                               : to_length(*this, p, false);
                break;
            case PropertyId::TransformOriginY:
                v.transform_origin_y = p.unit == Unit::KEYWORD ? Length::Percent(float(p.value.Get<int>()) * 50.f)
                                                               : to_length(*this, p, false);
                break;
            case PropertyId::AlignContent:
                v.align_content = keyword<AlignContent>(p);
                break;
            case PropertyId::AlignItems:
                v.align_items = keyword<AlignItems>(p);
                break;
            case PropertyId::AlignSelf:
                v.align_self = keyword<AlignSelf>(p);
                break;
            case PropertyId::FlexBasis:
                v.flex_basis = to_length(*this, p, false);
                break;
            case PropertyId::FlexDirection:
                v.flex_direction = keyword<FlexDirection>(p);
                break;
            case PropertyId::FlexGrow:
                // The upper bound keeps a huge factor within the range used for pixel values.
                v.flex_grow = std::clamp(p.value.Get<float>(), 0.f, detail::kMaxPixels);
                break;
            case PropertyId::FlexShrink:
                v.flex_shrink = std::clamp(p.value.Get<float>(), 0.f, detail::kMaxPixels);
                break;
            case PropertyId::FlexWrap:
                v.flex_wrap = keyword<FlexWrap>(p);
                break;
            case PropertyId::JustifyContent:
                v.justify_content = keyword<JustifyContent>(p);
                break;
            case PropertyId::NavUp:
            case PropertyId::NavRight:
            case PropertyId::NavDown:
            case PropertyId::NavLeft:
                // The whole property is kept, unit included, and not reduced to a number or
                // keyword.
                v.nav[i - size_t(PropertyId::NavUp)] = p;
                break;
            // Ids without a computed field end here, among them Transition and Animation, which
            // UpdateMotion has already read from the table.
            default:
                break;
        }
    }
    // Done after the loop and for inherited factors too, so that the factor is applied to this
    // element's own font size.
    if (v.line_height_is_number)
        v.line_height = detail::clamp_pixels(v.line_height_number * v.font_size);
    // Positioned elements and floats are blocks.
    if (v.position == Position::Absolute || v.position == Position::Fixed) {
        if (v.display == Display::Inline || v.display == Display::InlineBlock)
            v.display = Display::Block;
        else if (v.display == Display::InlineFlex)
            v.display = Display::Flex;
    }
    // The caller marks the layout dirty only when this is true, so a new field of ComputedValues
    // has to take part in the comparison to cause a new layout.
    return !(v == previous);
}

// Recomputes this element if it is dirty or its parent was restyled, then goes on to the children.
// The parent has to come first, because the children inherit from its computed_.
void Element::UpdateStyleRecursive(bool parent_changed, const ComputedValues* parent_values) {
    bool restyle = style_dirty_ || parent_changed;
    if (restyle) {
        // Values that came out as they were lay out as they did: the layout
        // kept for them stands (a parent laid out anew still lays this box
        // out again when what it gives the box changed).
        if (ComputeStyle(parent_values))
            DirtyLayout();
        style_dirty_ = false;
        // The cached cascade is dropped on each restyle, even when the computed values came out
        // the same.
        cascaded_valid_ = false;
        OnResize();
    }
    if (restyle || child_style_dirty_) {
        // Cleared before the children run, so a mark set during the walk is kept for the next
        // pass.
        child_style_dirty_ = false;
        // Passing restyle on makes the whole subtree recompute, since any of its elements may
        // inherit from this one. When only a descendant is dirty, this element is passed through
        // without being recomputed.
        for (auto& c : children_)
            c->UpdateStyleRecursive(restyle, &computed_);
    }
}

// ---- Tweens ----

float Tween::ease_in(Type type, float t) {
    constexpr float pi = 3.14159265358979f;
    // Each curve runs from 0 at t = 0 to 1 at t = 1, apart from float rounding. Only the easing-in
    // shape is written out; operator() mirrors it for the other directions.
    switch (type) {
        case Back:
            // Dips below zero before it rises: at t = 0.5 it gives 0.25 * (1.35079 - 1.70158),
            // about -0.088.
            return t * t * (2.70158f * t - 1.70158f);
        case Bounce: {
            // The bounce is described from its landing end, so t is reversed on the way in and the
            // result on the way out. Each branch shifts u to the centre of one arc and adds that
            // arc's floor.
            float u = 1 - t, r;
            if (u < 1 / 2.75f)
                r = 7.5625f * u * u;
            else if (u < 2 / 2.75f) {
                u -= 1.5f / 2.75f;
                r = 7.5625f * u * u + 0.75f;
            } else if (u < 2.5f / 2.75f) {
                u -= 2.25f / 2.75f;
                r = 7.5625f * u * u + 0.9375f;
            } else {
                u -= 2.625f / 2.75f;
                r = 7.5625f * u * u + 0.984375f;
            }
            return 1 - r;
        }
        case Circular:
            return 1 - std::sqrt(std::max(0.f, 1 - t * t));
        case Cubic:
            return t * t * t;
        case Elastic:
            // The ends are returned as they are, because the formula itself does not quite reach 0
            // at t = 0.
            return t == 0 || t == 1 ? t : -std::pow(2.f, 10 * (t - 1)) * std::sin((t - 1.075f) * 2 * pi / 0.3f);
        case Exponential:
            // At t = 0 the power would give 2^-10, about 0.001, and so a small jump at the start.
            return t == 0 ? 0 : std::pow(2.f, 10 * (t - 1));
        case Linear:
            return t;
        case Quadratic:
            return t * t;
        case Quartic:
            return t * t * t * t;
        case Quintic:
            return t * t * t * t * t;
        case Sine:
            return 1 - std::cos(t * pi * 0.5f);
        case None:
            return t;
    }
    return t;
}
// Holds t to 0..1 and picks the shape from the types that are set. With none set, the result is
// linear.
float Tween::operator()(float t) const {
    t = std::clamp(t, 0.f, 1.f);
    // Each half plays one curve at double speed and half height. Quadratic both ways gives 0.5 *
    // 0.25 = 0.125 at t = 0.25 and 1 - 0.125 = 0.875 at t = 0.75.
    if (type_in_ != None && type_out_ != None)
        return t < 0.5f ? 0.5f * ease_in(type_in_, 2 * t) : 1 - 0.5f * ease_in(type_out_, 2 - 2 * t);
    if (type_in_ != None)
        return ease_in(type_in_, t);
    // Easing out is the easing-in curve turned around: quadratic at t = 0.25 gives 1 - 0.75 * 0.75
    // = 0.4375.
    if (type_out_ != None)
        return 1 - ease_in(type_out_, 1 - t);
    return t;
}

// ---- Animations ----

Property detail::interpolate(const Property& a, const Property& b, float t, Element& element) {
    // The ends return the given properties unchanged, with their own unit. Curves that leave the
    // 0..1 range, such as Back, are held at the end value here and do not overshoot.
    if (t <= 0)
        return a;
    if (t >= 1)
        return b;
    if (a.unit == Unit::COLOUR && b.unit == Unit::COLOUR) {
        Colourb x = a.value.Get<Colourb>(), y = b.value.Get<Colourb>();
        // Rounds to the nearest byte: halfway from 0 to 255 is 127.5, which becomes 128.
        auto mix = [t](byte p, byte q) { return byte(std::lround(float(p) + (float(q) - float(p)) * t)); };
        Property r = b;
        r.value = Colourb(mix(x.red, y.red), mix(x.green, y.green), mix(x.blue, y.blue), mix(x.alpha, y.alpha));
        return r;
    }
    if (a.unit == Unit::TRANSFORM && b.unit == Unit::TRANSFORM) {
        TransformPtr x = a.value.Get<TransformPtr>(), y = b.value.Get<TransformPtr>();
        // Transforms blend only when both have the same primitives in the same order with matching
        // units; any mismatch falls back to a switch at the halfway point.
        if (x && y && x->GetNumPrimitives() == y->GetNumPrimitives()) {
            std::vector<TransformPrimitive> out;
            for (size_t i = 0; i < x->GetNumPrimitives(); ++i) {
                TransformPrimitive p = x->GetPrimitive(i);
                const TransformPrimitive& q = y->GetPrimitive(i);
                if (p.type != q.type || p.count != q.count)
                    return t < 0.5f ? a : b;
                for (int k = 0; k < p.count; ++k) {
                    if (p.values[k].unit != q.values[k].unit)
                        return t < 0.5f ? a : b;
                    // p is a copy, so the stored transform, which other properties may share, is
                    // left untouched.
                    p.values[k].number += (q.values[k].number - p.values[k].number) * t;
                }
                out.push_back(p);
            }
            return Transform::MakeProperty(std::move(out));
        }
        return t < 0.5f ? a : b;
    }
    // Units outside this list are taken to hold a float, so a new unit with another kind of value
    // must be added to both tests.
    bool na = a.unit != Unit::KEYWORD && a.unit != Unit::STRING && a.unit != Unit::COLOUR &&
              a.unit != Unit::TRANSFORM && a.unit != Unit::UNKNOWN;
    bool nb = b.unit != Unit::KEYWORD && b.unit != Unit::STRING && b.unit != Unit::COLOUR &&
              b.unit != Unit::TRANSFORM && b.unit != Unit::UNKNOWN;
    if (na && nb) {
        float x = a.value.Get<float>(), y = b.value.Get<float>();
        Property r = b;
        if (a.unit != b.unit) {
            // Mixed units meet in pixels.
            x = element.ResolveLength(a, 0);
            y = element.ResolveLength(b, 0);
            // r began as a copy of b, so its unit has to be replaced once the numbers are pixels.
            r.unit = Unit::PX;
        }
        r.value = x + (y - x) * t;
        return r;
    }
    // Values that cannot be blended, such as keywords, switch over at the midpoint.
    return t < 0.5f ? a : b;
}

// ---- Transition and animation values ----

namespace {
// Splits at whitespace and lower-cases, which lets the parsers below compare words directly.
// Animation names are lower-cased along with the rest, so keyframes are looked up by the
// lower-case name.
std::vector<String> words_of(std::string_view text) {
    std::vector<String> out;
    String word;
    for (char c : text) {
        if (std::isspace((unsigned char)c)) {
            if (!word.empty())
                out.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is gathered.
            word.clear();
        } else {
            word += char(std::tolower((unsigned char)c));
        }
    }
    if (!word.empty())
        out.push_back(std::move(word));
    return out;
}
// "0.2s" or "200ms"; false for anything else.
bool parse_time(const String& word, float& out) {
    char* stop = nullptr;
    float v = std::strtof(word.c_str(), &stop);
    // Refuses words that do not start with a number, and negative or non-finite ones. A unit is
    // required, so a bare "3" fails here and is left for parse_count.
    if (stop == word.c_str() || !std::isfinite(v) || v < 0)
        return false;
    String unit(stop);
    if (unit == "s")
        out = v;
    else if (unit == "ms")
        out = v / 1000.f;
    else
        return false;
    return true;
}
bool parse_count(const String& word, int& out) {
    // At most nine digits, so the largest value, 999999999, fits an int and stoi cannot throw.
    if (word.empty() || word.size() > 9 ||
        !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    out = std::stoi(word);
    return true;
}
}  // namespace

// Matches a whole lower-case word. A bare name means the same as its "-in-out" form, and out is
// left alone when nothing matches.
bool detail::parse_tween(const String& word, Tween& out) {
    static const std::pair<const char*, Tween::Type> types[] = {
        {"back", Tween::Back},         {"bounce", Tween::Bounce},
        {"circular", Tween::Circular}, {"cubic", Tween::Cubic},
        {"elastic", Tween::Elastic},   {"exponential", Tween::Exponential},
        {"linear", Tween::Linear},     {"quadratic", Tween::Quadratic},
        {"quartic", Tween::Quartic},   {"quintic", Tween::Quintic},
        {"sine", Tween::Sine}};
    for (auto& [name, type] : types) {
        String n = name;
        if (word == n) {
            out = Tween(type, Tween::InOut);
            return true;
        }
        if (word == n + "-in") {
            out = Tween(type, Tween::In);
            return true;
        }
        if (word == n + "-out") {
            out = Tween(type, Tween::Out);
            return true;
        }
        if (word == n + "-in-out") {
            out = Tween(type, Tween::InOut);
            return true;
        }
    }
    return false;
}

// Reads a comma-separated list whose words may stand in any order. "none" or an unknown word in
// one item empties the whole list and returns false, so a caller gets either all the items or
// none.
bool detail::parse_transitions(const String& text, std::vector<TransitionSpec>& out) {
    out.clear();
    for (std::string_view item : detail::split_commas(text)) {
        TransitionSpec spec;
        spec.tween = Tween(Tween::Linear, Tween::InOut);
        int times = 0;
        bool excluding = false, any = false;
        for (const String& w : words_of(item)) {
            float t;
            Tween tween;
            int number;
            if (w == "none")
                return out.clear(), false;
            // The first time in an item is the duration and the second is the delay.
            if (parse_time(w, t)) {
                (times++ == 0 ? spec.duration : spec.delay) = t;
                continue;
            }
            if (parse_tween(w, tween)) {
                spec.tween = tween;
                continue;
            }
            if (w == "all") {
                spec.all = true;
                any = true;
                continue;
            }
            // Applies to the property names that follow it in the same item; names before it are
            // still included.
            if (w == "exclude") {
                excluding = true;
                continue;
            }
            if (parse_count(w, number) || std::strtof(w.c_str(), nullptr) != 0)
                continue;  // a reverse-adjustment factor
            if (PropertyId id = StyleSheetSpecification::GetPropertyId(w); id != PropertyId::Invalid) {
                (excluding ? spec.excluded : spec.ids).push_back(id);
                any = true;
                continue;
            }
            // The value is only a probe. A shorthand accepts some kinds of value and not others,
            // so a number, a keyword and a colour are tried in turn, and only the ids it expands
            // to are used.
            PropertyMap expanded;
            // A shorthand names the properties it sets.
            if (!StyleSheetSpecification::ParsePropertyDeclaration(expanded, w, "0") &&
                !StyleSheetSpecification::ParsePropertyDeclaration(expanded, w, "none") &&
                !StyleSheetSpecification::ParsePropertyDeclaration(expanded, w, "white"))
                return out.clear(), false;
            for (auto& [id, p] : expanded)
                (excluding ? spec.excluded : spec.ids).push_back(id);
            any = true;
        }
        // An item has to name something and carry at least one time.
        if (!any || times == 0)
            return out.clear(), false;
        out.push_back(std::move(spec));
    }
    return !out.empty();
}

// Works like parse_transitions, with the same all-or-nothing result, but a word that fits no other
// meaning becomes the animation name.
bool detail::parse_animations(const String& text, std::vector<AnimationSpec>& out) {
    out.clear();
    for (std::string_view item : detail::split_commas(text)) {
        AnimationSpec spec;
        spec.tween = Tween(Tween::Linear, Tween::InOut);
        int times = 0;
        for (const String& w : words_of(item)) {
            float t;
            Tween tween;
            int number;
            if (w == "none")
                return out.clear(), false;
            // The order of the tests matters, since the name is what is left over: a keyframes
            // name such as "bounce" is read as a tween, and one made of digits as an iteration
            // count. An iteration count of -1 stands for no end.
            if (parse_time(w, t))
                (times++ == 0 ? spec.duration : spec.delay) = t;
            else if (parse_tween(w, tween))
                spec.tween = tween;
            else if (parse_count(w, number))
                spec.iterations = number;
            else if (w == "infinite")
                spec.iterations = -1;
            else if (w == "alternate")
                spec.alternate = true;
            else if (w == "paused")
                spec.paused = true;
            else
                spec.name = w;
        }
        // Without a name there are no keyframes to look up, and without a time there is no
        // duration.
        if (spec.name.empty() || times == 0)
            return out.clear(), false;
        out.push_back(std::move(spec));
    }
    return !out.empty();
}

// Compares the cascade's new results with those of the last call and starts the motion they ask
// for. The table must not yet contain animated values.
void Element::UpdateMotion(const Property* props[]) {
    const Property* transition = props[size_t(PropertyId::Transition)];
    const Property* animation = props[size_t(PropertyId::Animation)];
    String transition_text = transition ? transition->Get<String>() : String("none");
    String animation_text = animation ? animation->Get<String>() : String("none");
    // Most of the cost is avoided for elements without motion, as the state is created on first
    // need. Once created it stays, so a later change back to "none" still gets through and stops
    // what was running.
    if (!motion_) {
        if (transition_text == "none" && animation_text == "none")
            return;
        motion_ = std::make_unique<detail::MotionState>();
    }
    detail::MotionState& m = *motion_;
    Context* context = GetContext();
    double now = context ? context->GetElapsedTime() : 0.0;
    // Returns a copy: the cascade's value or, failing that, the property's default.
    auto value_of = [&](size_t i) {
        if (props[i])
            return *props[i];
        return StyleSheetSpecification::GetProperty(PropertyId(i))->default_value;
    };
    // Removes animations of one origin only, so replacing a transition leaves a keyframe or user
    // animation on the same property in place.
    auto drop = [&](PropertyId id, detail::Animation::Origin origin) {
        animations_.erase(std::remove_if(animations_.begin(), animations_.end(),
                                         [&](auto& a) { return a->id == id && a->origin == origin; }),
                          animations_.end());
    };

    // The text is parsed again only when it changes. If parsing fails the list is empty, and the
    // loop below does not run.
    if (transition_text != m.transition_text) {
        m.transition_text = transition_text;
        detail::parse_transitions(transition_text, m.transitions);
    }
    for (size_t i = 1; i < kNumPropertyIds && !m.transitions.empty(); ++i) {
        auto id = PropertyId(i);
        // The two properties that describe motion are not themselves animated.
        if (id == PropertyId::Transition || id == PropertyId::Animation)
            continue;
        const detail::TransitionSpec* spec = nullptr;
        // Searches from the back, so the later item wins. An item that excludes the property is
        // passed over, and an earlier one can still match.
        for (auto it = m.transitions.rbegin(); it != m.transitions.rend() && !spec; ++it) {
            bool named = it->all || std::find(it->ids.begin(), it->ids.end(), id) != it->ids.end();
            if (named && std::find(it->excluded.begin(), it->excluded.end(), id) == it->excluded.end())
                spec = &*it;
        }
        if (!spec) {
            // Forgetting the value means that a property covered again later starts with a fresh
            // record and not with a transition from a stale one.
            m.last.erase(id);
            continue;
        }
        Property target = value_of(i);
        auto last = m.last.find(id);
        // A user animation changes the local value on each run. Without this test each such step
        // would count as a new target and start a transition.
        bool user_animated = std::any_of(animations_.begin(), animations_.end(), [&](auto& a) {
            return a->id == id && a->origin == detail::Animation::Origin::User;
        });
        // A transition needs an earlier value to start from, so the first styling of an element
        // shows its values at once.
        if (last != m.last.end() && m.styled && !(last->second == target) && !user_animated && context &&
            spec->duration > 0) {
            // From what is on screen now: a running transition's value, else the old value.
            auto shown = animated_properties_.find(id);
            Property from = shown != animated_properties_.end() ? shown->second : last->second;
            // The running transition is replaced by one that starts from the value read just
            // above, so a reversal midway continues without a jump.
            drop(id, detail::Animation::Origin::Transition);
            auto a = std::make_unique<detail::Animation>();
            a->id = id;
            a->keys = {{0.f, from}, {1.f, target}};
            a->start_time = now;
            a->duration = spec->duration;
            a->delay = spec->delay;
            a->tween = spec->tween;
            a->iterations = 1;
            a->alternate = false;
            a->origin = detail::Animation::Origin::Transition;
            animations_.push_back(std::move(a));
            NoteChange();
            // ComputeStyle lays the animated values over the cascade right after this call.
            // Without this entry the target would show until RunAnimations next runs.
            animated_properties_[id] = from;
        }
        // Recorded whether or not a transition started, so the next change is measured from this
        // target.
        m.last[id] = std::move(target);
    }
    m.styled = true;

    // Keyframe animations restart only when the text changes; an ordinary restyle leaves them
    // running.
    if (animation_text != m.animation_text) {
        m.animation_text = animation_text;
        // The values are erased first, while animations_ still tells which ids they belong to.
        for (auto& a : animations_)
            if (a->origin == detail::Animation::Origin::Keyframes)
                animated_properties_.erase(a->id);
        animations_.erase(std::remove_if(animations_.begin(), animations_.end(),
                                         [](auto& a) { return a->origin == detail::Animation::Origin::Keyframes; }),
                          animations_.end());
        std::vector<detail::AnimationSpec> specs;
        ElementDocument* doc = GetOwnerDocument();
        const StyleSheet* sheet =
            doc && doc->GetStyleSheetContainer() ? doc->GetStyleSheetContainer()->GetCompiledStyleSheet() : nullptr;
        if (context && sheet && detail::parse_animations(animation_text, specs)) {
            for (auto& spec : specs) {
                const Keyframes* frames = sheet->GetKeyframes(spec.name);
                // A duration of zero must not get through, as RunAnimations divides by it.
                if (!frames || spec.paused || spec.duration <= 0 || spec.iterations == 0)
                    continue;
                // Each property gets its own animation, so collect the distinct ids first. Blocks
                // that set opacity at 0 and both opacity and width at 1 give two animations.
                std::vector<PropertyId> ids;
                for (auto& [at, block] : frames->blocks)
                    for (auto& [id, p] : block)
                        if (std::find(ids.begin(), ids.end(), id) == ids.end())
                            ids.push_back(id);
                for (PropertyId id : ids) {
                    auto a = std::make_unique<detail::Animation>();
                    a->id = id;
                    // Takes the keys in block order, which has to be ascending for the step search
                    // in RunAnimations. There is at least one, because the id came from these
                    // blocks.
                    for (auto& [at, block] : frames->blocks)
                        if (auto f = block.find(id); f != block.end())
                            a->keys.emplace_back(at, f->second);
                    // Missing ends take the element's own value.
                    if (a->keys.front().first > 0)
                        a->keys.insert(a->keys.begin(), {0.f, value_of(size_t(id))});
                    // With both ends filled in there are at least two keys, which RunAnimations
                    // needs to read a pair: a lone key at 0.5 becomes keys at 0, 0.5 and 1.
                    if (a->keys.back().first < 1)
                        a->keys.emplace_back(1.f, value_of(size_t(id)));
                    a->start_time = now;
                    a->duration = spec.duration;
                    a->delay = spec.delay;
                    a->tween = spec.tween;
                    a->iterations = spec.iterations;
                    a->alternate = spec.alternate;
                    a->origin = detail::Animation::Origin::Keyframes;
                    // When two animations in the list drive the same property, the later one
                    // replaces the earlier.
                    drop(id, detail::Animation::Origin::Keyframes);
                    // With a positive delay the cascade's value stays visible until the delay has
                    // passed.
                    if (spec.delay <= 0)
                        animated_properties_[id] = a->keys.front().second;
                    animations_.push_back(std::move(a));
                    NoteChange();
                }
            }
        }
    }
}

// Starts a user animation from start_value, or from the current value when that is null, and
// returns false if it cannot. Its values go to local_properties_, so the last one stays in force
// after the animation ends.
bool Element::Animate(const String& property_name, const Property& target_value, float duration, Tween tween,
                      int num_iterations, bool alternate_direction, float delay, const Property* start_value) {
    PropertyId id = StyleSheetSpecification::GetPropertyId(property_name);
    Context* ctx = GetContext();
    // A negative count is let through and runs without end, because RunAnimations finishes only
    // counts above zero.
    if (id == PropertyId::Invalid || !ctx || duration <= 0 || num_iterations == 0)
        return false;
    const Property* current = start_value ? start_value : GetProperty(id);
    if (!current)
        return false;
    // There is no path from a keyword or string to a blendable value. The reverse is accepted, and
    // interpolate then switches at the midpoint.
    bool numeric_target = target_value.unit != Unit::KEYWORD && target_value.unit != Unit::STRING;
    if (numeric_target && (current->unit == Unit::KEYWORD || current->unit == Unit::STRING))
        return false;
    auto anim = std::make_unique<detail::Animation>();
    anim->id = id;
    // Both values are copied, so the keys do not depend on the current property, which the
    // animation may itself overwrite.
    anim->keys = {{0.f, *current}, {1.f, target_value}};
    anim->start_time = ctx->GetElapsedTime();
    anim->duration = duration;
    anim->delay = delay;
    anim->tween = tween;
    anim->iterations = num_iterations;
    anim->alternate = alternate_direction;
    // A new user animation takes the place of the one already running on this property;
    // transitions and keyframe animations stay.
    animations_.erase(
        std::remove_if(animations_.begin(), animations_.end(),
                       [&](auto& a) { return a->id == id && a->origin == detail::Animation::Origin::User; }),
        animations_.end());
    animations_.push_back(std::move(anim));
    ctx->NoteChange();
    return true;
}

bool Element::HasAnimations() const { return !animations_.empty(); }

// Advances each animation to the given time, stores its value and removes it when finished. The
// index moves on only when the entry stays, since an erase brings the next one into its place.
void Element::RunAnimations(double now) {
    using Origin = detail::Animation::Origin;
    for (size_t i = 0; i < animations_.size();) {
        detail::Animation& a = *animations_[i];
        double elapsed = now - a.start_time - a.delay;
        bool done = false;
        float t;
        if (elapsed < 0) {
            // Transitions and keyframes wait unseen through their delay.
            if (a.origin != Origin::User) {
                ++i;
                continue;
            }
            // A user animation holds its start value during the delay.
            t = 0;
        } else {
            double cycles = elapsed / a.duration;
            int cycle = cycles < 1e9 ? int(cycles) : int(1e9);  // a tiny duration runs no wider than an int
            // The last cycle is kept at its end, so the final value respects the direction: with
            // two alternating iterations, cycle 1 is odd and t turns from 1 to 0, back at the
            // start.
            if (a.iterations > 0 && cycles >= a.iterations) {
                done = true;
                cycle = a.iterations - 1;
                t = 1;
            } else {
                // The fraction of the current cycle: 2.5 seconds into a duration of 1 gives cycle
                // 2 and t = 0.5.
                t = float(cycles - cycle);
            }
            if (a.alternate && (cycle % 2) == 1)
                t = 1 - t;
        }
        // The key pair around t, with the tween across that step.
        const auto& k = a.keys;
        // Stops at the last pair, so step + 1 is a valid key even at t = 1. With keys at 0, 0.5
        // and 1, t = 0.75 selects the second pair and gives a local position of 0.5.
        size_t step = 0;
        while (step + 2 < k.size() && t >= k[step + 1].first)
            ++step;
        float span = k[step + 1].first - k[step].first;
        // Two keys at the same position have no span to divide by; the later key is used.
        float local = span > 0 ? std::clamp((t - k[step].first) / span, 0.f, 1.f) : 1.f;
        Property value = detail::interpolate(k[step].second, k[step + 1].second, a.tween(local), *this);
        (a.origin == Origin::User ? local_properties_ : animated_properties_)[a.id] = std::move(value);
        // The stored value takes effect only when the style is computed again.
        DirtyStyle();
        if (done) {
            // The reference a dies with the erase below, so what is still needed is copied first.
            PropertyId id = a.id;
            Origin origin = a.origin;
            animations_.erase(animations_.begin() + long(i));
            // A finished transition or keyframe animation hands back to the cascade.
            if (origin != Origin::User && std::none_of(animations_.begin(), animations_.end(), [&](auto& o) {
                    return o->id == id && o->origin != Origin::User;
                }))
                animated_properties_.erase(id);
            // The event goes out after the entry is gone, so a listener that starts a new
            // animation on this property does not meet the old one. The loop holds an index and
            // reads the size anew, which allows for a list that grew meanwhile.
            Dictionary params{{"property", StyleSheetSpecification::GetPropertyName(id)}};
            DispatchEvent(origin == Origin::Transition ? "transitionend" : "animationend", params, false, true);
        } else {
            ++i;
        }
    }
}

}  // namespace Rml
