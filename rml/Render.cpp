// Drawing: backgrounds with rounded corners, borders, text, element content,
// clipping by scissor and 2-D transforms, in painting order.

#include "rml/Internal.h"

#include <algorithm>
#include <cmath>

namespace Rml {

namespace detail {
Colourb with_opacity(Colourb c, float opacity) {
    float o = opacity >= 0 ? std::min(opacity, 1.f) : 0.f;
    c.alpha = byte(std::lround(float(c.alpha) * o));
    return c;
}

// Segments of a quarter circle: 3 to 16 by the radius in pixels.
int arc_steps(float radius) { return radius > 0 ? int(std::clamp(radius, 3.f, 16.f)) : 1; }

void draw(std::vector<Vertex>& v, std::vector<int>& i, TextureHandle texture) {
    RenderInterface* ri = GetRenderInterface();
    if (!ri || v.empty() || i.empty())
        return;
    ri->RenderGeometry(v.data(), int(v.size()), i.data(), int(i.size()), texture, Vector2f(0, 0));
}

// A rectangle, with each corner rounded by its radius (top-left, top-right, bottom-right, bottom-left).
void draw_rect(Rectanglef r, Colourb colour, const float radius[4], TextureHandle texture = 0,
               Rectanglef uv = {0, 0, 1, 1}) {
    if (r.width <= 0 || r.height <= 0 || colour.alpha == 0)
        return;
    std::vector<Vertex> v;
    std::vector<int> idx;
    auto uv_of = [&](Vector2f p) {
        return Vector2f(uv.x + (p.x - r.x) / r.width * uv.width, uv.y + (p.y - r.y) / r.height * uv.height);
    };
    bool rounded = radius && (radius[0] > 0 || radius[1] > 0 || radius[2] > 0 || radius[3] > 0);
    if (!rounded) {
        Vector2f c[4] = {{r.x, r.y}, {r.Right(), r.y}, {r.Right(), r.Bottom()}, {r.x, r.Bottom()}};
        for (auto& p : c)
            v.push_back({p, colour, uv_of(p)});
        idx = {0, 1, 2, 0, 2, 3};
    } else {
        float limit = std::min(r.width, r.height) / 2;
        Vector2f centre(r.x + r.width / 2, r.y + r.height / 2);
        v.push_back({centre, colour, uv_of(centre)});
        const Vector2f corner_centres[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        const float start_angle[4] = {180, 270, 0, 90};
        for (int k = 0; k < 4; ++k) {
            float rad = std::min(radius[k], limit);
            Vector2f cc(corner_centres[k].x ? r.Right() - rad : r.x + rad,
                        corner_centres[k].y ? r.Bottom() - rad : r.y + rad);
            int steps = arc_steps(rad);
            for (int s = 0; s <= steps; ++s) {
                float a = (start_angle[k] + 90.f * float(s) / float(steps)) * 3.14159265f / 180.f;
                Vector2f p(cc.x + std::cos(a) * rad, cc.y + std::sin(a) * rad);
                v.push_back({p, colour, uv_of(p)});
            }
        }
        int n = int(v.size()) - 1;
        for (int k = 0; k < n; ++k) {
            idx.push_back(0);
            idx.push_back(1 + k);
            idx.push_back(1 + (k + 1) % n);
        }
    }
    draw(v, idx, texture);
}

// Corner radii as drawn: where two radii on one side add up to more than the
// side, every radius shrinks by the same factor (as in CSS).
void fit_radii(float radius[4], float width, float height) {
    float f = 1;
    const float sides[4] = {width, height, width, height};  // top, right, bottom, left
    const float sums[4] = {radius[0] + radius[1], radius[1] + radius[2], radius[2] + radius[3], radius[3] + radius[0]};
    for (int k = 0; k < 4; ++k)
        if (sums[k] > sides[k] && sums[k] > 0)
            f = std::min(f, sides[k] / sums[k]);
    for (int k = 0; k < 4; ++k)
        radius[k] = std::max(0.f, radius[k] * f);
}

// A border with rounded corners: a ring between the outer edge and the padding
// edge, whose inner corners are the outer radii less the border widths. Each
// corner changes colour half way round, from one side's colour to the next.
void draw_rounded_border(Rectanglef r, const float border[4], const Colourb colours[4], const float radius[4]) {
    std::vector<Vertex> v;
    std::vector<int> idx;
    const float start_angle[4] = {180, 270, 0, 90};
    for (int k = 0; k < 4; ++k) {
        bool right = k == 1 || k == 2, bottom = k == 2 || k == 3;
        float bx = right ? border[1] : border[3], by = bottom ? border[2] : border[0];
        float rad = radius[k];
        Vector2f outer_c(right ? r.Right() - rad : r.x + rad, bottom ? r.Bottom() - rad : r.y + rad);
        // The inner corner's centre sits at least a border width in from the edge.
        float ix = std::max(rad, bx), iy = std::max(rad, by);
        Vector2f inner_c(right ? r.Right() - ix : r.x + ix, bottom ? r.Bottom() - iy : r.y + iy);
        Vector2f inner_r(ix - bx, iy - by);
        int steps = arc_steps(rad);
        for (int s = 0; s <= steps; ++s) {
            float a = (start_angle[k] + 90.f * float(s) / float(steps)) * 3.14159265f / 180.f;
            Colourb c = colours[s * 2 < steps ? (k + 3) % 4 : k];
            v.push_back({Vector2f(outer_c.x + std::cos(a) * rad, outer_c.y + std::sin(a) * rad), c, {}});
            v.push_back({Vector2f(inner_c.x + std::cos(a) * inner_r.x, inner_c.y + std::sin(a) * inner_r.y), c, {}});
        }
    }
    int n = int(v.size()) / 2;
    for (int i = 0; i < n; ++i) {
        int o0 = 2 * i, i0 = o0 + 1, o1 = 2 * ((i + 1) % n), i1 = o1 + 1;
        idx.insert(idx.end(), {o0, i0, o1, o1, i0, i1});
    }
    draw(v, idx, 0);
}
}  // namespace detail

class Renderer {
public:
    struct Clip {
        bool enabled = false;
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    static void render_element(Element* e, Vector2f parent_pos, const Matrix4f& parent_transform, bool has_transform,
                               Clip clip, float dp);
    // A positioned box with a positive z-index is drawn after everything
    // else of its stacking context (the nearest positioned ancestor with a
    // z-index, or the document), as CSS paints it: it waits here with where
    // it would have been drawn.
    struct Raised {
        Element* e;
        Vector2f parent_pos;
        Matrix4f parent_transform;
        bool has_transform;
        Clip clip;
    };
    static std::vector<Raised>* raised_layer;
    static void render_contents(Element* e, Vector2f parent_pos, const Matrix4f& parent_transform, bool has_transform,
                                Clip clip, float dp);
    static void apply_clip(const Clip& clip);
    // The element's transform on screen: the parent's with the element's own
    // about its origin; `transformed` tells whether any applies.
    static Matrix4f element_transform(Element* e, Vector2f pos, const Matrix4f& parent_transform, bool& transformed,
                                      float dp);
    // The clip the element's children draw under: `clip` narrowed to the
    // element's padding box where its overflow is not visible.
    static Clip child_clip(Element* e, Vector2f pos, const Matrix4f& transform, bool transformed, Clip clip);
    // `clip` narrowed to the box, which the transform (when there is one) puts on screen.
    static Clip narrow(Clip clip, Rectanglef box, const Matrix4f* transform);
    // The clip the element itself draws under, walking from its document down.
    static Clip clip_of(Element* e);
    // Screen pixels of a clip, as the scissor region gets them.
    static void clip_pixels(const Clip& clip, int& x, int& y, int& width, int& height);
};

namespace {
// The clip of the element being drawn, which its content may narrow further.
Renderer::Clip current_clip;
}  // namespace

void Renderer::clip_pixels(const Clip& clip, int& x, int& y, int& width, int& height) {
    // Every pixel the clip touches, but an edge within a 64th of a pixel
    // boundary (rounding noise of a transform) stops at that boundary.
    constexpr float kSlack = 1.f / 64;
    x = detail::floor_pixels(clip.x0 + kSlack);
    y = detail::floor_pixels(clip.y0 + kSlack);
    width = std::max(0, detail::ceil_pixels(clip.x1 - kSlack) - x);
    height = std::max(0, detail::ceil_pixels(clip.y1 - kSlack) - y);
}

void Renderer::apply_clip(const Clip& clip) {
    RenderInterface* ri = GetRenderInterface();
    if (!ri)
        return;
    ri->EnableScissorRegion(clip.enabled);
    if (clip.enabled) {
        int x, y, w, h;
        clip_pixels(clip, x, y, w, h);
        ri->SetScissorRegion(x, y, w, h);
    }
}

Matrix4f Renderer::element_transform(Element* e, Vector2f pos, const Matrix4f& parent_transform, bool& transformed,
                                     float dp) {
    const ComputedValues& v = e->computed_;
    if (!v.transform)
        return parent_transform;
    Vector2f size = e->box_.GetSize(BoxArea::Border);
    Vector2f origin = pos + Vector2f(v.transform_origin_x.Resolve(size.x), v.transform_origin_y.Resolve(size.y));
    transformed = true;
    return parent_transform * Matrix4f::Translate(origin.x, origin.y) * v.transform->ToMatrix(size, dp, v.font_size) *
           Matrix4f::Translate(-origin.x, -origin.y);
}

Renderer::Clip Renderer::narrow(Clip clip, Rectanglef box, const Matrix4f* transform) {
    Clip own{true, box.x, box.y, box.Right(), box.Bottom()};
    if (transform) {
        // The box where the transform puts it on screen: exact for
        // translations, scales and quarter turns, the bounding box otherwise.
        Vector2f corners[4] = {
            {box.x, box.y}, {box.Right(), box.y}, {box.Right(), box.Bottom()}, {box.x, box.Bottom()}};
        own = {true, 1e30f, 1e30f, -1e30f, -1e30f};
        for (Vector2f c : corners) {
            Vector2f p = transform->Apply(c);
            own.x0 = std::min(own.x0, p.x);
            own.y0 = std::min(own.y0, p.y);
            own.x1 = std::max(own.x1, p.x);
            own.y1 = std::max(own.y1, p.y);
        }
    }
    if (!clip.enabled)
        return own;
    clip.x0 = std::max(clip.x0, own.x0);
    clip.y0 = std::max(clip.y0, own.y0);
    clip.x1 = std::min(clip.x1, own.x1);
    clip.y1 = std::min(clip.y1, own.y1);
    return clip;
}

Renderer::Clip Renderer::child_clip(Element* e, Vector2f pos, const Matrix4f& transform, bool transformed, Clip clip) {
    const ComputedValues& v = e->computed_;
    bool clips = v.overflow_x != Style::Overflow::Visible || v.overflow_y != Style::Overflow::Visible || v.clip > 0;
    if (!clips || e->text_node_)
        return clip;
    Vector2f pp = pos + e->box_.GetPosition(BoxArea::Padding), ps = e->box_.GetSize(BoxArea::Padding);
    return narrow(clip, {pp.x, pp.y, ps.x, ps.y}, transformed ? &transform : nullptr);
}

void detail::clip_content(Rectanglef box, const Matrix4f* transform) {
    Renderer::apply_clip(Renderer::narrow(current_clip, box, transform));
}

Renderer::Clip Renderer::clip_of(Element* e) {
    std::vector<Element*> chain;
    for (Element* a = e->parent_; a; a = a->parent_)
        chain.push_back(a);
    Context* context = e->GetContext();
    float dp = context ? context->GetDensityIndependentPixelRatio() : 1.f;
    Clip clip;
    Vector2f base;
    Matrix4f transform;
    bool transformed = false;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Element* a = *it;
        Vector2f pos = base + a->offset_;
        transform = element_transform(a, pos, transform, transformed, dp);
        clip = child_clip(a, pos, transform, transformed, clip);
        base = pos - a->scroll_offset_;
    }
    return clip;
}

bool ElementUtilities::GetClippingRegion(Rectanglef& region, Element* element) {
    region = {};
    if (!element)
        return false;
    element->GetBoundingClientRect();  // brings the layout up to date
    Renderer::Clip clip = Renderer::clip_of(element);
    if (!clip.enabled)
        return false;
    region = {clip.x0, clip.y0, std::max(0.f, clip.x1 - clip.x0), std::max(0.f, clip.y1 - clip.y0)};
    return true;
}

bool ElementUtilities::GetClippingRegion(Vector2i& clip_origin, Vector2i& clip_dimensions, Element* element) {
    clip_origin = clip_dimensions = {};
    Rectanglef region;
    if (!GetClippingRegion(region, element))
        return false;
    Renderer::clip_pixels({true, region.x, region.y, region.Right(), region.Bottom()}, clip_origin.x, clip_origin.y,
                          clip_dimensions.x, clip_dimensions.y);
    return true;
}

std::vector<Renderer::Raised>* Renderer::raised_layer = nullptr;

void Renderer::render_element(Element* e, Vector2f parent_pos, const Matrix4f& parent_transform, bool has_transform,
                              Clip clip, float dp) {
    const ComputedValues& v = e->computed_;
    if (!e->text_node_ && v.display == Style::Display::None)
        return;
    if (e->IsStackingContext()) {
        // This box's raised descendants are drawn after the rest of it, the
        // lowest z-index first, those of one z-index in tree order.
        std::vector<Raised> layer;
        std::vector<Raised>* outer = raised_layer;
        raised_layer = &layer;
        render_contents(e, parent_pos, parent_transform, has_transform, clip, dp);
        std::stable_sort(layer.begin(), layer.end(), [](const Raised& x, const Raised& y) {
            return x.e->computed_.z_index < y.e->computed_.z_index;
        });
        for (size_t i = 0; i < layer.size(); ++i) {
            raised_layer = nullptr;  // each is a stacking context of its own
            const Raised r = layer[i];
            render_element(r.e, r.parent_pos, r.parent_transform, r.has_transform, r.clip, dp);
        }
        raised_layer = outer;
        return;
    }
    render_contents(e, parent_pos, parent_transform, has_transform, clip, dp);
}

void Renderer::render_contents(Element* e, Vector2f parent_pos, const Matrix4f& parent_transform, bool has_transform,
                               Clip clip, float dp) {
    const ComputedValues& v = e->computed_;
    Vector2f pos = parent_pos + e->offset_;
    Vector2f size = e->box_.GetSize(BoxArea::Border);
    RenderInterface* ri = GetRenderInterface();
    bool transformed = has_transform;
    Matrix4f transform = element_transform(e, pos, parent_transform, transformed, dp);
    if (ri)
        ri->SetTransform(transformed ? &transform : nullptr);
    apply_clip(clip);
    current_clip = clip;
    if (v.visibility == Style::Visibility::Visible && !e->text_node_) {
        float radius[4];
        for (int k = 0; k < 4; ++k)
            radius[k] = v.border_radius[k].Resolve(std::min(size.x, size.y));
        detail::fit_radii(radius, size.x, size.y);
        bool rounded = radius[0] > 0 || radius[1] > 0 || radius[2] > 0 || radius[3] > 0;
        detail::draw_rect({pos.x, pos.y, size.x, size.y}, detail::with_opacity(v.background_color, v.opacity), radius);
        if (v.decorator != "none" || e->decorators_) {
            if (!e->decorators_)
                e->decorators_ = std::make_unique<detail::Decorators>();
            Vector2f pp = pos + e->box_.GetPosition(BoxArea::Padding), ps = e->box_.GetSize(BoxArea::Padding);
            detail::render_decorators(e, *e->decorators_, v.decorator, {pp.x, pp.y, ps.x, ps.y}, v.opacity);
        }
        const float* b = e->box_.edges[1];
        if (rounded && (b[0] > 0 || b[1] > 0 || b[2] > 0 || b[3] > 0)) {
            Colourb colours[4];
            for (int k = 0; k < 4; ++k)
                colours[k] = detail::with_opacity(v.border_color[k], b[k] > 0 ? v.opacity : 0.f);
            detail::draw_rounded_border({pos.x, pos.y, size.x, size.y}, b, colours, radius);
        } else if (b[0] > 0 || b[1] > 0 || b[2] > 0 || b[3] > 0) {
            detail::draw_rect({pos.x, pos.y, size.x, b[0]}, detail::with_opacity(v.border_color[0], v.opacity),
                              nullptr);
            detail::draw_rect({pos.x + size.x - b[1], pos.y + b[0], b[1], size.y - b[0] - b[2]},
                              detail::with_opacity(v.border_color[1], v.opacity), nullptr);
            detail::draw_rect({pos.x, pos.y + size.y - b[2], size.x, b[2]},
                              detail::with_opacity(v.border_color[2], v.opacity), nullptr);
            detail::draw_rect({pos.x, pos.y + b[0], b[3], size.y - b[0] - b[2]},
                              detail::with_opacity(v.border_color[3], v.opacity), nullptr);
        }
    }
    if (e->text_node_ ? v.visibility == Style::Visibility::Visible : v.visibility == Style::Visibility::Visible)
        e->RenderContent(pos, transformed ? &transform : nullptr);
    e->OnRender();
    // Children: clipped to the padding box when this element hides overflow.
    Clip inner_clip = child_clip(e, pos, transform, transformed, clip);
    Vector2f child_base = pos - e->scroll_offset_;
    std::vector<Element*> order;
    for (auto& c : e->children_)
        order.push_back(c.get());
    std::stable_sort(order.begin(), order.end(), [](Element* x, Element* y) {
        auto key = [](Element* z) {
            if (z->text_node_ || z->computed_.position == Style::Position::Static)
                return 0.f;
            return z->computed_.z_index_auto
                       ? 0.5f
                       : (z->computed_.z_index < 0 ? z->computed_.z_index - 1 : 1 + z->computed_.z_index);
        };
        return key(x) < key(y);
    });
    for (Element* c : order) {
        if (raised_layer && c->IsRaised())
            raised_layer->push_back({c, child_base, transform, transformed, inner_clip});
        else
            render_element(c, child_base, transform, transformed, inner_clip, dp);
    }
}

void ElementText::RenderContent(Vector2f border_origin, const Matrix4f*) {
    if (!text_layout_ || text_layout_->fragments.empty())
        return;
    const ComputedValues& v = computed_;
    Colourb colour = detail::with_opacity(v.color, v.opacity);
    std::vector<detail::TextGeometry> geometry;
    const detail::FontMetrics& m = detail::font_metrics(text_layout_->font);
    for (auto& f : text_layout_->fragments) {
        Vector2f origin = border_origin + f.baseline;
        detail::generate_text(text_layout_->font, f.text, origin, colour, v.letter_spacing, geometry);
        if (parent_ && parent_->computed_.text_decoration != Style::TextDecoration::None) {
            float y = origin.y;
            switch (parent_->computed_.text_decoration) {
                case Style::TextDecoration::Underline:
                    y += m.underline_position;
                    break;
                case Style::TextDecoration::Overline:
                    y -= m.ascent;
                    break;
                case Style::TextDecoration::LineThrough:
                    y -= m.x_height / 2;
                    break;
                default:
                    break;
            }
            detail::draw_rect({origin.x, y, f.width, m.underline_thickness}, colour, nullptr);
        }
    }
    for (auto& g : geometry)
        detail::draw(g.vertices, g.indices, g.texture);
}

void Element::RenderContent(Vector2f, const Matrix4f*) {}

bool Context::Render() {
    RenderInterface* ri = render_interface_ ? render_interface_ : GetRenderInterface();
    if (!ri)
        return false;
    RenderInterface* previous = GetRenderInterface();
    SetRenderInterface(ri);
    for (ElementDocument* d : documents_) {
        d->UpdateDocument();
        if (!d->IsVisible())
            continue;
        Renderer::render_element(d, Vector2f(), Matrix4f(), false, {}, dp_ratio_);
    }
    ri->SetTransform(nullptr);
    ri->EnableScissorRegion(false);
    SetRenderInterface(previous ? previous : ri);
    return true;
}

}  // namespace Rml
