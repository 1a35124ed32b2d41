// Render targets and framebuffer records keyed by RDRAM address, and the VI
// framebuffer geometry.

#include <cmath>

#include "rt64/RT64.h"

namespace RT64 {

// Holds render targets and framebuffer records in lists searched front to back, and turns VI
// registers into a picture's address and size. Targets match on their whole key, framebuffer
// records on address, pixel size, width and height; two looser searches match on address. Both
// get_or_create methods search first and append on a miss. The lists own what they hold, so
// callers get pointers or references into them. compute_vi_framebuffer stands apart and uses the
// register values alone.
RenderTarget* RenderTargetManager::find(const FramebufferKey& key) {
    for (auto& t : targets_)
        if (t->key == key)
            return t.get();
    return nullptr;
}

RenderTarget* RenderTargetManager::find_color_at(uint32_t address) {
    for (auto& t : targets_)
        if (t->key.kind == FramebufferKind::Color && t->key.address == address)
            return t.get();
    return nullptr;
}

// An existing target comes back as it is, even if its height, scale, sample count or format differ
// from those asked for, so a caller that needs them must take the unfit target out first.
RenderTarget* RenderTargetManager::get_or_create(plume::RenderDevice* device, const FramebufferKey& key,
                                                 uint32_t height, uint32_t scale, uint32_t sample_count,
                                                 plume::RenderFormat color_format, bool* created) {
    *created = false;
    if (RenderTarget* existing = find(key))
        return existing;
    auto target = std::make_unique<RenderTarget>();
    target->key = key;
    // Zero becomes 1 here and for the scale and sample count, so no texture side is ever zero.
    target->height = std::max(1u, height);
    target->scale = std::max(1u, scale);
    target->sample_count = std::max(1u, sample_count);
    // Textures are sized in scaled pixels while target->height stays unscaled: 320 x 240 at scale
    // 4 makes 1280 x 960.
    const uint32_t width = std::max<uint32_t>(1, key.width) * target->scale;
    const uint32_t rows = target->height * target->scale;
    plume::RenderFramebufferDesc fb;
    if (key.kind == FramebufferKind::Depth) {
        target->format = plume::RenderFormat::D32_FLOAT;
        target->texture = device->create_texture(
            {width, rows, 1, plume::RenderFormat::D32_FLOAT, target->sample_count, plume::TEXTURE_DEPTH_TARGET});
        if (!target->texture)
            return nullptr;
        fb.depth = target->texture.get();
    } else {
        target->format = color_format;
        target->texture = device->create_texture(
            {width, rows, 1, color_format, 1, plume::TEXTURE_SAMPLED | plume::TEXTURE_RENDER_TARGET});
        if (!target->texture)
            return nullptr;
        // The sampled colour texture is single-sampled, so with several samples drawing goes to a
        // second texture and must be resolved into the first before it is read.
        if (target->sample_count > 1) {
            target->multisampled = device->create_texture(
                {width, rows, 1, color_format, target->sample_count, plume::TEXTURE_RENDER_TARGET});
            fb.colors = {target->multisampled.get()};
        } else {
            fb.colors = {target->texture.get()};
        }
    }
    target->framebuffer = device->create_framebuffer(fb);
    *created = true;
    // The move empties the local pointer, so the result is taken from the list.
    targets_.push_back(std::move(target));
    return targets_.back().get();
}

// Height counts in the match, so one address can have several records.
SharedFramebuffer& FramebufferManager::get_or_create(uint32_t address, uint32_t pixel_size, uint32_t width,
                                                     uint32_t height) {
    for (auto& f : framebuffers_)
        if (f.key.address == address && f.key.pixel_size == pixel_size && f.key.width == width && f.height == height)
            return f;
    SharedFramebuffer f;
    f.key = {address, pixel_size, width, FramebufferKind::Color};
    f.height = height;
    framebuffers_.push_back(f);
    return framebuffers_.back();
}

// Where several records share the address, the first in the list wins.
SharedFramebuffer* FramebufferManager::find(uint32_t address) {
    for (auto& f : framebuffers_)
        if (f.key.address == address)
            return &f;
    return nullptr;
}

namespace {
// Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
float round_half_away(float v) { return v < 0 ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f); }
}  // namespace

ViFramebuffer compute_vi_framebuffer(const std::array<uint32_t, VI_REGISTER_COUNT>& vi) {
    ViFramebuffer out;
    const uint32_t status = vi[VI_STATUS];
    const uint32_t type = status & 3;
    out.pixel_size = type == 2 ? 2 : type == 3 ? 3 : 0;
    const uint32_t origin = vi[VI_ORIGIN] & 0x00FFFFFF;
    const uint32_t width_register = vi[VI_WIDTH] & 0xFFF;
    if ((status & 2) == 0) {
        out.address = origin;
    } else {
        // Types 2 and 3 step the origin back one row: width 320 at 2 bytes is a stride of 640, so
        // origin 0x100280 gives 0x100000. An origin smaller than the stride is kept, as the
        // subtraction would wrap.
        uint32_t stride = width_register << (out.pixel_size == 3 ? 2 : 1);
        if ((status & 0x40) && (vi[VI_CURRENT] & 1))
            stride <<= 1;
        out.address = origin >= stride ? origin - stride : origin;
    }
    uint32_t width = width_register;
    const float h_start = float((vi[VI_H_START] >> 16) & 0x3FF), h_end = float(vi[VI_H_START] & 0x3FF);
    const float x_scale = float(vi[VI_X_SCALE] & 0xFFF);
    if ((status & 0x40) && float(width_register) / 1.875f > (h_end - h_start) * x_scale / 1024.0f)
        width >>= 1;
    const float v_start = float((vi[VI_V_START] >> 16) & 0x3FF), v_end = float(vi[VI_V_START] & 0x3FF);
    const float y_scale = float(vi[VI_Y_SCALE] & 0xFFF);
    float raw = 0.0f;
    // The zero tests keep the divisions defined; a raw of 0 then yields an empty picture that
    // still carries its address and pixel size.
    if (width != 0 && width_register != 0 && y_scale != 0.0f)
        raw =
            round_half_away((v_end - v_start) / (2.0f * (1024.0f / y_scale) * (float(width) / float(width_register))));
    if (width == 0 || raw <= 0.0f)
        return ViFramebuffer{out.address, 0, 0, out.pixel_size};
    out.width = width;
    out.height = static_cast<uint32_t>(4.0f * round_half_away((raw + 2.0f) * 0.25f));
    return out;
}

}  // namespace RT64
