// The in-memory render interface: a triangle rasteriser with textures.

#include "rml/SoftwareRenderInterface.h"

#include "rml/Core.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace Rml {

// Rasterises indexed triangles on the CPU into an RGBA byte image and keeps its textures in a map
// keyed by the handles it gives out. The scissor and transform setters only store state that
// RenderGeometry reads, so they must be called before the draw they are meant to affect.
// LoadTexture decodes a file and hands the pixels to GenerateTexture; RenderGeometry later finds
// them by handle and reads texels through Sample. A width or height below 1 is raised to 1, so the
// image has at least one pixel, and it starts out as zero bytes.
SoftwareRenderInterface::SoftwareRenderInterface(int width, int height)
    : width_(std::max(1, width)), height_(std::max(1, height)), pixels_(size_t(width_) * size_t(height_) * 4, 0) {}

// Overwrites the whole image without blending and without regard to the scissor; textures and draw
// counters stay as they are.
void SoftwareRenderInterface::Clear(Colourb c) {
    for (size_t i = 0; i < pixels_.size(); i += 4) {
        pixels_[i] = c.red;
        pixels_[i + 1] = c.green;
        pixels_[i + 2] = c.blue;
        pixels_[i + 3] = c.alpha;
    }
}

Colourb SoftwareRenderInterface::GetPixel(int x, int y) const {
    // Positions outside the image read as transparent black instead of indexing past the buffer.
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return {0, 0, 0, 0};
    const byte* p = &pixels_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void SoftwareRenderInterface::SetTransform(const Matrix4f* transform) {
    // The matrix is copied, so the caller's need not outlive the call. Null only lowers the flag;
    // the old matrix stays behind unused.
    has_transform_ = transform != nullptr;
    if (transform)
        transform_ = *transform;
}

bool SoftwareRenderInterface::GenerateTexture(TextureHandle& handle, const byte* source, const Vector2i& size) {
    // The handle is written on success only. The source must hold width * height * 4 bytes, which
    // are copied below.
    if (size.x <= 0 || size.y <= 0 || size.x > 16384 || size.y > 16384)
        return false;
    Texture t;
    t.size = size;
    t.rgba.assign(source, source + size_t(size.x) * size_t(size.y) * 4);
    // Handles count up from 2 and are not reused after a release, so 0 stays free to mean
    // untextured.
    handle = next_texture_++;
    textures_[handle] = std::move(t);
    return true;
}

bool SoftwareRenderInterface::LoadTexture(TextureHandle& handle, Vector2i& dimensions, const String& source) {
    String data;
    if (!ReadFile(source, data))
        return false;
    std::istringstream in(data);
    String magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // One whitespace byte separates the header from the pixels; skipping it makes the offset point
    // at the first sample.
    in.get();
    // A maximum of 255 means one byte per sample, which the size check and the copy loop below
    // rely on.
    if (magic != "P6" || w <= 0 || h <= 0 || w > 8192 || h > 8192 || max != 255)
        return false;
    size_t offset = size_t(in.tellg());
    if (data.size() < offset + size_t(w) * size_t(h) * 3)
        return false;
    std::vector<byte> rgba(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        for (int k = 0; k < 3; ++k)
            rgba[i * 4 + size_t(k)] = byte(data[offset + i * 3 + size_t(k)]);
        // The file carries no alpha, so each pixel becomes opaque.
        rgba[i * 4 + 3] = 255;
    }
    dimensions = {w, h};
    return GenerateTexture(handle, rgba.data(), dimensions);
}

Colourb SoftwareRenderInterface::Sample(const Texture& t, Vector2f uv) const {
    // Picks the nearest texel and holds outside coordinates to the edge: in a texture 4 wide, 0.5
    // gives column 2, and 1.0 gives 4, clamped to 3.
    int x = std::clamp(detail::floor_pixels(uv.x * float(t.size.x)), 0, t.size.x - 1);
    int y = std::clamp(detail::floor_pixels(uv.y * float(t.size.y)), 0, t.size.y - 1);
    const byte* p = &t.rgba[(size_t(y) * size_t(t.size.x) + size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void SoftwareRenderInterface::RenderGeometry(Vertex* vertices, int num_vertices, int* indices, int num_indices,
                                             TextureHandle texture, const Vector2f& translation) {
    ++draw_calls_;
    const Texture* tex = nullptr;
    if (texture) {
        auto it = textures_.find(texture);
        // An unknown handle leaves the pointer null: the triangles are drawn in their vertex
        // colours but still count as a textured draw.
        if (it != textures_.end())
            tex = &it->second;
        ++textured_draw_calls_;
    }
    int x_lo = 0, y_lo = 0, x_hi = width_, y_hi = height_;
    if (scissor_enabled_) {
        x_lo = std::max(0, scissor_.x);
        y_lo = std::max(0, scissor_.y);
        // The upper bounds are exclusive. Adding in 64 bits keeps x + w from overflowing an int.
        x_hi = int(std::clamp<int64_t>(int64_t{scissor_.x} + scissor_.w, 0, width_));
        y_hi = int(std::clamp<int64_t>(int64_t{scissor_.y} + scissor_.h, 0, height_));
    }
    for (int i = 0; i + 2 < num_indices; i += 3) {
        const Vertex* v[3];
        Vector2f p[3];
        bool bad = false;
        for (int k = 0; k < 3; ++k) {
            int idx = indices[i + k];
            // A bad index drops this one triangle; the rest of the call is still drawn.
            if (idx < 0 || idx >= num_vertices) {
                bad = true;
                break;
            }
            v[k] = &vertices[idx];
            p[k] = v[k]->position + translation;
            if (has_transform_)
                p[k] = transform_.Apply(p[k]);
            // Far-off, infinite or undefined coordinates are held to the pixel range.
            p[k] = {detail::clamp_pixels(p[k].x), detail::clamp_pixels(p[k].y)};
        }
        if (bad)
            continue;
        // Twice the signed area. The weights below are divided by it, so the sign cancels and both
        // windings are drawn.
        float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
        if (std::abs(area) < 1e-8f)
            continue;
        int bx0 = std::max(x_lo, detail::floor_pixels(std::min({p[0].x, p[1].x, p[2].x})));
        int by0 = std::max(y_lo, detail::floor_pixels(std::min({p[0].y, p[1].y, p[2].y})));
        int bx1 = std::min(x_hi, detail::ceil_pixels(std::max({p[0].x, p[1].x, p[2].x})));
        int by1 = std::min(y_hi, detail::ceil_pixels(std::max({p[0].y, p[1].y, p[2].y})));
        for (int y = by0; y < by1; ++y)
            for (int x = bx0; x < bx1; ++x) {
                // Sampling just off the pixel centre keeps a shared diagonal from being drawn twice.
                float px = float(x) + 0.5f + 1.f / 1024, py = float(y) + 0.5f + 1.f / 2048;
                // Each weight is the area opposite a corner over the whole; a negative one puts
                // the sample outside the triangle.
                float w0 = ((p[1].x - px) * (p[2].y - py) - (p[2].x - px) * (p[1].y - py)) / area;
                float w1 = ((p[2].x - px) * (p[0].y - py) - (p[0].x - px) * (p[2].y - py)) / area;
                float w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0)
                    continue;
                float c[4];
                // Indexing from red relies on the four channels lying next to each other in the
                // order red, green, blue, alpha.
                const byte* ch[3] = {&v[0]->colour.red, &v[1]->colour.red, &v[2]->colour.red};
                for (int k = 0; k < 4; ++k)
                    c[k] = (float(ch[0][k]) * w0 + float(ch[1][k]) * w1 + float(ch[2][k]) * w2) / 255.f;
                if (tex) {
                    Vector2f uv(v[0]->tex_coord.x * w0 + v[1]->tex_coord.x * w1 + v[2]->tex_coord.x * w2,
                                v[0]->tex_coord.y * w0 + v[1]->tex_coord.y * w1 + v[2]->tex_coord.y * w2);
                    Colourb s = Sample(*tex, uv);
                    c[0] *= float(s.red) / 255.f;
                    c[1] *= float(s.green) / 255.f;
                    c[2] *= float(s.blue) / 255.f;
                    c[3] *= float(s.alpha) / 255.f;
                }
                byte* d = &pixels_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
                float a = c[3], da = float(d[3]) / 255.f;
                // Alpha 0.5 red over opaque white gives out_a 1 and green (0 + 1 * 1 * 0.5) / 1 =
                // 0.5, stored as 128. When out_a is 0 the colour is set to 0 to avoid the
                // division.
                float out_a = a + da * (1 - a);
                for (int k = 0; k < 3; ++k) {
                    float dc = float(d[k]) / 255.f;
                    float oc = out_a > 0 ? (c[k] * a + dc * da * (1 - a)) / out_a : 0;
                    d[k] = byte(std::lround(std::clamp(oc, 0.f, 1.f) * 255));
                }
                d[3] = byte(std::lround(std::clamp(out_a, 0.f, 1.f) * 255));
            }
    }
}

}  // namespace Rml
