// Recording of the interpreter's draw lists on plume, and the picture paths
// (RDRAM upload, read-back, VI picture). Workloads run to completion before
// the call returns, so buffers and descriptor sets are reused at once.

#include "rt64/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "present.frag.spv.h"
#include "present.vert.spv.h"
#include "rdp.frag.spv.h"
#include "rdp.vert.spv.h"

namespace RT64 {

using namespace plume;

namespace {

// Both stages of the RDP pipeline read this block, and init sizes the push constant range from it,
// so its fields must stay in the order the shaders expect. target_size is in unscaled console
// pixels; scale carries the multiplier separately.
struct RdpPush {
    float target_size[2];
    uint32_t flags;  // 1: console colour
    uint32_t scale;
};

// Only the pixel stage receives this block. uv_scale limits sampling to the used part of a source
// texture that may be larger than its picture, and keep_alpha is a flag passed as 1.0 or 0.0.
struct BlitPush {
    float uv_scale[2];
    float keep_alpha;
    float downsample;  // n > 1 averages each n x n block of source texels
};

// Repeating the top three bits at the bottom makes the 5-bit range reach both ends of 8 bits: 0
// stays 0, 16 becomes 132 and 31 becomes 255. The input must be at most 31. Shifting the result
// right by 3, as read_rdram does, gives the original value back.
uint32_t expand5(uint32_t c) { return (c << 3) | (c >> 2); }

}  // namespace

// Nothing is created on the device here; init has to succeed before anything is drawn. The device,
// the shared resources and the RDRAM block are borrowed and used by later calls, so they must
// outlive the renderer.
Renderer::Renderer(RenderDevice* device, SharedQueueResources* shared, const uint8_t* rdram, uint32_t rdram_size)
    : device_(device), shared_(shared), rdram_(rdram), rdram_size_(rdram_size) {}

// The targets live in the shared resources, which this object does not own, so they have to be
// emptied by hand. Framebuffers go first because they refer to the targets' textures.
Renderer::~Renderer() {
    framebuffers_.clear();
    shared_->targets.clear();
}

// Returns false as soon as a group of objects is incomplete. The last step builds one pipeline of
// each kind, so a device that cannot make them fails here and not in the middle of a frame; both
// stay in the caches for later use.
bool Renderer::init() {
    rdp_vs_ = device_->create_shader(rdp_vert, sizeof rdp_vert, RenderShaderFormat::SPIRV);
    rdp_ps_ = device_->create_shader(rdp_frag, sizeof rdp_frag, RenderShaderFormat::SPIRV);
    blit_vs_ = device_->create_shader(present_vert, sizeof present_vert, RenderShaderFormat::SPIRV);
    blit_ps_ = device_->create_shader(present_frag, sizeof present_frag, RenderShaderFormat::SPIRV);
    if (!rdp_vs_ || !rdp_ps_ || !blit_vs_ || !blit_ps_) {
        std::fprintf(stderr, "RT64: the renderer's shaders were refused by the device\n");
        return false;
    }
    nearest_ = device_->create_sampler({RenderFilter::NEAREST, RenderFilter::NEAREST, RenderFilter::NEAREST});
    linear_ = device_->create_sampler({});
    // The binding order is a contract with the shaders and with the set_buffer calls: 0 holds the
    // draw states, 1 the texture memory images, 2 the replacement texels.
    rdp_set_desc_.ranges = {{RenderDescriptorRangeType::STRUCTURED_BUFFER, 0, 1, nullptr},
                            {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 1, nullptr},
                            {RenderDescriptorRangeType::STRUCTURED_BUFFER, 2, 1, nullptr}};
    blit_set_desc_.ranges = {{RenderDescriptorRangeType::TEXTURE, 0, 1, nullptr},
                             {RenderDescriptorRangeType::SAMPLER, 1, 1, nullptr}};
    RenderPipelineLayoutDesc rdp_layout;
    rdp_layout.sets = {&rdp_set_desc_};
    rdp_layout.push_constants = {{0, sizeof(RdpPush), STAGE_VERTEX | STAGE_PIXEL}};
    rdp_layout_ = device_->create_pipeline_layout(rdp_layout);
    RenderPipelineLayoutDesc blit_layout;
    blit_layout.sets = {&blit_set_desc_};
    blit_layout.push_constants = {{0, sizeof(BlitPush), STAGE_PIXEL}};
    blit_layout_ = device_->create_pipeline_layout(blit_layout);
    rdp_set_ = device_->create_descriptor_set(rdp_set_desc_);
    // Two lists with their own fences are kept so that uploads, carried pictures and read-backs
    // can be submitted on the auxiliary one while another list is still being recorded, as happens
    // when draw_picture uploads an RDRAM image.
    list_ = device_->create_command_list();
    fence_ = device_->create_command_fence();
    aux_list_ = device_->create_command_list();
    aux_fence_ = device_->create_command_fence();
    if (!rdp_layout_ || !blit_layout_ || !rdp_set_ || !list_ || !fence_ || !aux_list_ || !aux_fence_ || !nearest_ ||
        !linear_)
        return false;
    // The three storage buffers must exist before they are bound below. The replacement buffer is
    // made even when there are no texture packs, because the set has a binding for it.
    grow(vertices_, 64 * 1024, BUFFER_VERTEX);
    grow(states_, 16 * 1024, BUFFER_STORAGE);
    grow(tmem_, 64 * 1024, BUFFER_STORAGE);
    grow(replacements_, 4096, BUFFER_STORAGE);
    rdp_set_->set_buffer(0, states_.get());
    rdp_set_->set_buffer(1, tmem_.get());
    rdp_set_->set_buffer(2, replacements_.get());
    return rdp_pipeline(0, 1, RenderFormat::R8G8B8A8_UNORM, {}) != nullptr &&
           blit_pipeline(RenderFormat::R8G8B8A8_UNORM, 1) != nullptr;
}

// Buffers only get larger. A replaced buffer's contents are not copied, so a caller must write all
// its data again and rebind any descriptor that named the old one. The old buffer is freed on
// assignment, so the GPU must have finished with it.
void Renderer::grow(std::unique_ptr<RenderBuffer>& buffer, uint64_t bytes, uint32_t flags) {
    if (buffer && buffer->size() >= bytes)
        return;
    // Half as much again is reserved so that slow growth does not reallocate on every call: a
    // request for 100000 bytes makes 150000, and one for 1000 is raised to the 4096 floor.
    const uint64_t size = std::max<uint64_t>(bytes + bytes / 2, 4096);
    buffer = device_->create_buffer({size, flags, RenderHeapType::UPLOAD});
}

// Pipelines are made on first use and kept. A failed creation is stored as null too, so the same
// request returns null again without another attempt, and callers must check the result.
RenderPipeline* Renderer::rdp_pipeline(uint32_t key, uint32_t samples, RenderFormat format,
                                       const PixelVariant& variant) {
    // The key must fit in 16 bits and the sample count in 8, or the packed fields would overlap.
    // Key 0x300 with 4 samples gives 0x40300, with the format above it in the top byte.
    const std::pair<uint32_t, PixelVariant> full{key | samples << 16 | static_cast<uint32_t>(format) << 24, variant};
    auto found = rdp_pipelines_.find(full);
    if (found != rdp_pipelines_.end())
        return found->second.get();
    // A display list that keeps changing modes (a mod's, say) would otherwise
    // make pipelines without end: past the bound, new kinds of draw share the
    // shader that reads every word, which draws the same picture.
    const bool specialized = variant != PixelVariant{};
    // The empty variant does not count as specialized, so this recursion goes one level deep at
    // most. Variants built before the bound was reached are still found by the lookup above.
    if (specialized && specialized_pipelines_ >= kMaxSpecializedPipelines)
        return rdp_pipeline(key, samples, format, {});
    specialized_pipelines_ += specialized ? 1 : 0;
    // The low key bits hold the draw's fixed state: bits 0 to 3 are the blend form, 4 to 7 the
    // memory factor, 8 the depth test and 9 the depth write.
    const auto form = static_cast<BlendForm>(key & 0xF);
    const auto memory = static_cast<MemoryFactor>((key >> 4) & 0xF);
    RenderGraphicsPipelineDesc desc;
    desc.layout = rdp_layout_.get();
    desc.vertex_shader = rdp_vs_.get();
    desc.pixel_shader = rdp_ps_.get();
    desc.vertex_stride = sizeof(GpuVertex);
    // These offsets must follow the layout of GpuVertex: two four-float vectors at 0 and 16, a
    // two-float vector at 32 and an unsigned integer at 40.
    desc.inputs = {{0, RenderFormat::R32G32B32A32_FLOAT, 0},
                   {1, RenderFormat::R32G32B32A32_FLOAT, 16},
                   {2, RenderFormat::R32G32_FLOAT, 32},
                   {3, RenderFormat::R32_UINT, 40}};
    desc.color_formats = {format};
    RenderBlendDesc blend;
    if (form == BlendForm::AddMemoryTimesB || form == BlendForm::MemoryTimesA || form == BlendForm::MemoryOnly) {
        // The table is indexed by the numeric value of MemoryFactor, so its order must match that
        // enum, and a key may only carry factors 0 to 4 for the forms that use it.
        static const RenderBlend factors[] = {RenderBlend::ZERO, RenderBlend::INV_SRC_ALPHA, RenderBlend::ONE,
                                              RenderBlend::DEST_ALPHA, RenderBlend::SRC_ALPHA};
        blend.enabled = true;
        // A source factor of one adds the shader's output as it stands, leaving any multiplication
        // by its own alpha to the shader. MemoryOnly uses zero and one, which leaves the colour
        // untouched while depth can still be written. Forms outside this branch overwrite the
        // target.
        blend.src = blend.src_alpha = form == BlendForm::MemoryOnly ? RenderBlend::ZERO : RenderBlend::ONE;
        blend.dst = blend.dst_alpha =
            form == BlendForm::MemoryOnly ? RenderBlend::ONE : factors[static_cast<uint32_t>(memory)];
    }
    desc.blends = {blend};
    desc.depth_format = RenderFormat::D32_FLOAT;
    desc.depth_test = (key >> 8) & 1;
    desc.depth_write = (key >> 9) & 1;
    // Equal depth passes, so when the test is on, a later draw at the same depth covers the
    // earlier one.
    desc.depth_function = RenderComparisonFunction::LESS_EQUAL;
    desc.sample_count = samples;
    desc.pixel_constants.assign(std::begin(variant.words), std::end(variant.words));
    auto pipeline = device_->create_graphics_pipeline(desc);
    RenderPipeline* raw = pipeline.get();
    rdp_pipelines_[full] = std::move(pipeline);
    return raw;
}

// The cache key has the format in the low 16 bits and the sample count above. No vertex inputs are
// declared because blit draws its three vertices without a vertex buffer.
RenderPipeline* Renderer::blit_pipeline(RenderFormat format, uint32_t samples) {
    const uint32_t full = static_cast<uint32_t>(format) | samples << 16;
    auto found = blit_pipelines_.find(full);
    if (found != blit_pipelines_.end())
        return found->second.get();
    RenderGraphicsPipelineDesc desc;
    desc.layout = blit_layout_.get();
    desc.vertex_shader = blit_vs_.get();
    desc.pixel_shader = blit_ps_.get();
    desc.color_formats = {format};
    desc.sample_count = samples;
    auto pipeline = device_->create_graphics_pipeline(desc);
    RenderPipeline* raw = pipeline.get();
    blit_pipelines_[full] = std::move(pipeline);
    return raw;
}

// Whatever the GPU drew is lost: a colour target asked for afterwards starts from its RDRAM image
// again. The wait comes first because submitted work may still use the targets.
void Renderer::discard_targets() {
    device_->wait_idle();
    framebuffers_.clear();
    shared_->targets.clear();
}

// Takes a target out of the shared list when it no longer fits and hands over its ownership, so
// the caller can still read it. Null means either that there was no such target or that the
// present one can stay. The height is raised to the old one's, so a remade target does not shrink:
// 200 rows asked for over an existing 240 become 240.
std::unique_ptr<RenderTarget> Renderer::retire_unfit_target(const FramebufferKey& key, uint32_t* height, uint32_t scale,
                                                            uint32_t samples) {
    RenderTarget* existing = shared_->targets.find(key);
    // The colour format setting says nothing about depth planes, so they are exempt; otherwise
    // each request would remake them.
    const bool format_fits =
        key.kind == FramebufferKind::Depth || existing == nullptr || existing->format == color_format_;
    if (!existing ||
        (existing->height >= *height && existing->scale == scale && existing->sample_count == samples && format_fits))
        return nullptr;
    // Nothing may still read the old target (or a framebuffer of it) when it goes.
    device_->wait_idle();
    framebuffers_.clear();
    *height = std::max(*height, existing->height);
    auto& all = shared_->targets.all();
    std::unique_ptr<RenderTarget> old;
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it->get() == existing) {
            // Ownership moves out before the erase, which would otherwise destroy the target while
            // the caller still needs its picture.
            old = std::move(*it);
            all.erase(it);
            break;
        }
    return old;
}

// A new target is filled from RDRAM first, then the old target's picture, if there is one, is
// drawn over it. The order matters: the GPU's picture is to win, and the RDRAM image remains in
// rows the old target did not cover.
RenderTarget* Renderer::color_target(const FramebufferKey& key, uint32_t height, uint32_t scale, uint32_t samples,
                                     RenderCommandQueue* queue) {
    bool created = false;
    std::unique_ptr<RenderTarget> old = retire_unfit_target(key, &height, scale, samples);
    RenderTarget* target =
        shared_->targets.get_or_create(device_, key, height, scale, samples, color_format_, &created);
    if (created && target) {
        // Pixel size 3 means 32-bit texels; other sizes are handled as 16-bit. A 320 by 240 image
        // at 2 bytes per texel therefore needs 153600 bytes.
        const uint32_t bpp = key.pixel_size == 3 ? 4 : 2;
        const uint64_t bytes = uint64_t{key.width} * target->height * bpp;
        // The address is checked first so that the subtraction cannot wrap, and subtracting avoids
        // the overflow that address plus size could cause. An image that would run past the end of
        // RDRAM is not uploaded at all.
        if (key.address < rdram_size_ && bytes <= rdram_size_ - key.address)
            upload_rdram(target, rdram_ + key.address, bytes, queue);
        // A target remade at another scale, sample count or height keeps what the GPU drew into it.
        if (old)
            carry_picture(old.get(), target, queue);
    }
    return target;
}

// Copies by drawing rather than by a texture copy, since scale, format and sample count may differ
// between the two. It waits for the GPU before returning, so the caller may then destroy the
// source target.
void Renderer::carry_picture(RenderTarget* from, RenderTarget* to, RenderCommandQueue* queue) {
    if (!to->framebuffer || from->key.kind != FramebufferKind::Color)
        return;
    const uint32_t rows = std::min(from->height, to->height);
    RenderCommandList* list = aux_list_.get();
    list->begin();
    // The blit samples the single-sample texture, so pending multisampled drawing has to be
    // resolved into it first.
    resolve(from, list);
    RenderTexture* dest = to->multisampled ? to->multisampled.get() : to->texture.get();
    list->barriers({{from->texture.get(), RenderTextureLayout::SHADER_READ}, {dest, RenderTextureLayout::COLOR_WRITE}});
    list->set_framebuffer(to->framebuffer.get());
    list->set_pipeline(blit_pipeline(dest->desc().format, to->sample_count));
    list->set_viewports({0, 0, float(to->key.width * to->scale), float(rows * to->scale), 0, 1});
    list->set_scissors({0, 0, int32_t(to->key.width * to->scale), int32_t(rows * to->scale)});
    if (!carry_set_)
        carry_set_ = device_->create_descriptor_set(blit_set_desc_);
    // Nearest texels scale up exactly; a smaller scale averages the blocks it merges.
    const uint32_t merge = from->scale > to->scale && from->scale % to->scale == 0 ? from->scale / to->scale : 1;
    // Going from scale 4 to 2 gives a merge of 2, so each 2 by 2 block is averaged. From 3 to 2
    // there is no whole ratio, so merge stays 1 and the nearest texel is taken.
    blit(list, from->texture.get(), 1.0f, float(rows) / float(from->height), true, carry_set_.get(), merge);
    list->set_framebuffer(nullptr);
    list->end();
    queue->execute_command_lists({list}, aux_fence_.get());
    queue->wait_for_command_fence(aux_fence_.get());
    // Without a multisampled texture the picture was drawn straight into the readable one, so
    // nothing is left to resolve. Otherwise the flag stays false until resolve is recorded.
    to->resolved = to->multisampled == nullptr;
}

void Renderer::refresh_targets(uint32_t scale, uint32_t samples, RenderCommandQueue* queue) {
    // Colour targets are remade with their pictures; depth planes are made again when next drawn with.
    auto& all = shared_->targets.all();
    // Keys and heights are copied out first because color_target removes and adds entries in the
    // same list, which would invalidate an iterator walking it.
    std::vector<std::pair<FramebufferKey, uint32_t>> colors;
    for (auto& t : all)
        if (t->key.kind == FramebufferKind::Color)
            colors.push_back({t->key, t->height});
    for (const auto& [key, height] : colors)
        color_target(key, height, scale, samples, queue);
    framebuffers_.clear();
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](const std::unique_ptr<RenderTarget>& t) {
                                 return t->key.kind == FramebufferKind::Depth &&
                                        (t->scale != scale || t->sample_count != samples);
                             }),
              all.end());
    device_->wait_idle();
}

// Existing targets are not touched here. The next color_target call for each one sees the format
// mismatch, remakes it and carries its picture over. The console colour flag is read at each draw,
// so it applies from the next execute.
void Renderer::set_color_mode(RenderFormat format, bool console_color) {
    color_format_ = format;
    console_color_ = console_color;
}

// Depth planes share one key form, with pixel size fixed at 2, and execute must use the same form
// to find them again. The retired plane is dropped at once: its depths are not carried into the
// new one.
RenderTarget* Renderer::depth_target(uint32_t address, uint32_t width, uint32_t height, uint32_t scale,
                                     uint32_t samples) {
    const FramebufferKey key{address, 2, width, FramebufferKind::Depth};
    retire_unfit_target(key, &height, scale, samples);
    bool created = false;
    return shared_->targets.get_or_create(device_, key, height, scale, samples, RenderFormat::D32_FLOAT, &created);
}

// The cache is keyed by raw target pointers, so it must be cleared whenever a target is destroyed;
// a new target at a reused address could otherwise find a framebuffer of the old textures. Colour
// is required, depth may be null.
RenderFramebuffer* Renderer::framebuffer_for(RenderTarget* color, RenderTarget* depth) {
    auto key = std::make_pair(color, depth);
    auto found = framebuffers_.find(key);
    if (found != framebuffers_.end())
        return found->second.get();
    RenderFramebufferDesc desc;
    desc.colors = {color->multisampled ? color->multisampled.get() : color->texture.get()};
    desc.depth = depth ? depth->texture.get() : nullptr;
    auto fb = device_->create_framebuffer(desc);
    RenderFramebuffer* raw = fb.get();
    framebuffers_[key] = std::move(fb);
    return raw;
}

// Does nothing for single-sample targets or when no drawing followed the last resolve. The
// readable texture is left in the resolve layout, so callers must add their own barrier before
// using it. The flag is set at recording time, so the list has to be submitted.
void Renderer::resolve(RenderTarget* target, RenderCommandList* list) {
    if (!target->multisampled || target->resolved)
        return;
    list->barriers({{target->multisampled.get(), RenderTextureLayout::RESOLVE_SOURCE},
                    {target->texture.get(), RenderTextureLayout::RESOLVE_DEST}});
    list->resolve_texture(target->texture.get(), target->multisampled.get());
    target->resolved = true;
}

// Works in three stages: find or make the targets of every operation, fill the upload buffers,
// then record and run the whole list. The buffers are written while no earlier draw uses them,
// because each call waits for its own fence.
void Renderer::execute(const DrawList& list, TextureCache& cache, uint32_t scale, uint32_t samples,
                       RenderCommandQueue* queue) {
    if (list.ops.empty())
        return;
    // Targets first: creating one may upload its RDRAM image, which runs its own commands.
    op_targets_.assign(list.ops.size(), {nullptr, nullptr});
    for (size_t i = 0; i < list.ops.size(); ++i) {
        const DrawOp& op = list.ops[i];
        if (op.type == OpType::SetTarget) {
            // Heights are in console pixels. When the list gives none for this address, a 4:3
            // shape is assumed, so a width of 320 gives 240 rows.
            uint32_t height = list.height_at(op.color.address);
            if (height == 0)
                height = std::max<uint32_t>(1, op.color.width * 3 / 4);
            RenderTarget* color = color_target(op.color, height, scale, samples, queue);
            // The colour target may be taller than was asked for, so its actual height is used to
            // make the depth plane cover the same rows.
            RenderTarget* depth = depth_target(op.depth_address, op.color.width, color->height, scale, samples);
            op_targets_[i] = {color, depth};
        } else if (op.type == OpType::ClearDepth) {
            // The plane must reach the bottom of the cleared area: at width 320, a clear down to
            // row 300 needs 300 rows, while one down to row 100 still gets 240.
            uint32_t height = std::max<uint32_t>(static_cast<uint32_t>(op.scissor.bottom), op.color.width * 3 / 4);
            op_targets_[i] = {nullptr, depth_target(op.depth_address, op.color.width, height, scale, samples)};
        }
    }
    // Targets made later in the loop may have replaced ones found earlier; look them up again.
    for (size_t i = 0; i < list.ops.size(); ++i) {
        const DrawOp& op = list.ops[i];
        if (op.type == OpType::SetTarget) {
            op_targets_[i].first = shared_->targets.find(op.color);
            op_targets_[i].second =
                shared_->targets.find({op.depth_address, 2, op.color.width, FramebufferKind::Depth});
        } else if (op.type == OpType::ClearDepth) {
            op_targets_[i].second =
                shared_->targets.find({op.depth_address, 2, op.color.width, FramebufferKind::Depth});
        }
    }

    grow(vertices_, list.vertices.size() * sizeof(GpuVertex), BUFFER_VERTEX);
    const uint64_t state_bytes = std::max<size_t>(list.states.size(), 1) * sizeof(DrawState);
    // The old addresses reveal whether grow replaced a buffer. The new buffer is made before the
    // old one is freed, so the two cannot share an address. Without the rebinding the set would
    // still name a freed buffer.
    const RenderBuffer* old_states = states_.get();
    const RenderBuffer* old_tmem = tmem_.get();
    grow(states_, state_bytes, BUFFER_STORAGE);
    grow(tmem_, cache.size_bytes(), BUFFER_STORAGE);
    if (states_.get() != old_states || tmem_.get() != old_tmem) {
        rdp_set_->set_buffer(0, states_.get());
        rdp_set_->set_buffer(1, tmem_.get());
    }
    std::memcpy(vertices_->map(), list.vertices.data(), list.vertices.size() * sizeof(GpuVertex));
    if (!list.states.empty())
        std::memcpy(states_->map(), list.states.data(), list.states.size() * sizeof(DrawState));
    // The texture cache's new images only; a new buffer takes the whole store.
    auto* tmem = static_cast<uint8_t*>(tmem_->map());
    if (tmem_.get() != old_tmem || cache.needs_full_upload()) {
        std::memcpy(tmem, cache.data(), cache.size_bytes());
        texture_uploads_ += cache.slot_count();
    } else {
        for (uint32_t slot : cache.pending())
            std::memcpy(tmem + size_t{slot} * kTmemBytes, cache.data() + size_t{slot} * kTmemBytes, kTmemBytes);
        texture_uploads_ += cache.pending().size();
    }
    // The cache is told only after the copies, since they read its pending list and its
    // full-upload flag.
    cache.uploaded();
    // Texture-pack images: copied whole when the packs changed.
    if (packs_ && packs_->generation() != packs_generation_) {
        const std::vector<uint32_t>& texels = packs_->texels();
        grow(replacements_, texels.size() * 4, BUFFER_STORAGE);
        if (!texels.empty())
            std::memcpy(replacements_->map(), texels.data(), texels.size() * 4);
        rdp_set_->set_buffer(2, replacements_.get());
        packs_generation_ = packs_->generation();
    }

    list_->begin();
    RenderTarget* color = nullptr;
    RenderTarget* depth = nullptr;
    bool bound = false;
    for (size_t i = 0; i < list.ops.size(); ++i) {
        const DrawOp& op = list.ops[i];
        if (op.type == OpType::SetTarget) {
            color = op_targets_[i].first;
            depth = op_targets_[i].second;
            // Binding waits for the first real draw, so a target that is set but not drawn to
            // costs no barrier and keeps its resolved state.
            bound = false;
            continue;
        }
        if (op.type == OpType::ClearDepth) {
            RenderTarget* d = op_targets_[i].second;
            if (!d)
                continue;
            list_->barrier(d->texture.get(), RenderTextureLayout::DEPTH_WRITE);
            // The clear uses the depth target's own framebuffer, which takes the place of the one
            // bound for drawing. Resetting the bound flag makes the next draw restore its colour
            // and depth pair.
            list_->set_framebuffer(d->framebuffer.get());
            // Scissors are in console pixels and have to be multiplied: at scale 4, columns 8 to
            // 312 become 32 to 1248.
            const RenderRect rect{op.scissor.left * int32_t(scale), op.scissor.top * int32_t(scale),
                                  op.scissor.right * int32_t(scale), op.scissor.bottom * int32_t(scale)};
            list_->clear_depth(op.depth_value, &rect);
            list_->set_framebuffer(nullptr);
            bound = false;
            continue;
        }
        // Draws before the first SetTarget, or whose targets could not be found, are dropped.
        if (!color || !depth || op.vertex_count == 0)
            continue;
        if (!bound) {
            RenderTexture* draw_texture = color->multisampled ? color->multisampled.get() : color->texture.get();
            list_->barriers({{draw_texture, RenderTextureLayout::COLOR_WRITE},
                             {depth->texture.get(), RenderTextureLayout::DEPTH_WRITE}});
            list_->set_framebuffer(framebuffer_for(color, depth));
            list_->set_viewports({0, 0, float(color->key.width * scale), float(color->height * scale), 0, 1});
            // New samples are about to be drawn, so the readable texture is out of date until the
            // next resolve.
            color->resolved = false;
            bound = true;
        }
        RenderPipeline* pipeline = rdp_pipeline(op.pipeline, samples, color->format, op.variant);
        if (!pipeline)
            continue;
        list_->set_pipeline(pipeline);
        list_->set_graphics_pipeline_layout(rdp_layout_.get());
        list_->set_graphics_descriptor_set(rdp_set_.get(), 0);
        // Console colour: 16-bit images take the RDP's dither and 5 bits per channel, in 1x pixels.
        const RdpPush push{{float(color->key.width), float(color->height)}, console_color_ ? 1u : 0u, color->scale};
        list_->set_graphics_push_constants(0, &push, sizeof push);
        list_->set_vertex_buffer(vertices_.get(), 0);
        list_->set_scissors({op.scissor.left * int32_t(scale), op.scissor.top * int32_t(scale),
                             op.scissor.right * int32_t(scale), op.scissor.bottom * int32_t(scale)});
        list_->draw_instanced(op.vertex_count, 1, op.first_vertex, 0);
    }
    list_->end();
    queue->execute_command_lists({list_.get()}, fence_.get());
    queue->wait_for_command_fence(fence_.get());
}

// The caller must already have set the framebuffer, pipeline, viewport and scissor, and moved the
// source to the shader-read layout. With a null set, one is taken from a pool, so several blits in
// one list do not rewrite each other's descriptors. Callers passing their own set wait for the GPU
// before using it again.
void Renderer::blit(RenderCommandList* list, RenderTexture* source, float u_scale, float v_scale, bool keep_alpha,
                    RenderDescriptorSet* set, uint32_t downsample) {
    if (set == nullptr) {
        if (blit_set_next_ >= blit_sets_.size())
            blit_sets_.push_back(device_->create_descriptor_set(blit_set_desc_));
        set = blit_sets_[blit_set_next_++].get();
    }
    set->set_texture(0, source, RenderTextureLayout::SHADER_READ);
    set->set_sampler(1, nearest_.get());
    list->set_graphics_pipeline_layout(blit_layout_.get());
    list->set_graphics_descriptor_set(set, 0);
    // A downsample of 0 is raised to 1, which means no averaging.
    const BlitPush push{{u_scale, v_scale}, keep_alpha ? 1.0f : 0.0f, float(std::max(1u, downsample))};
    list->set_graphics_push_constants(0, &push, sizeof push);
    list->draw_instanced(3, 1, 0, 0);
}

// Converts the console image to 8-bit RGBA in a staging buffer, copies that into a texture, and
// draws it over the target, which handles scale and multisampling. Height comes from the target
// and size only bounds the reads, so a short image is allowed.
void Renderer::upload_rdram(RenderTarget* target, const uint8_t* image, size_t size, RenderCommandQueue* queue) {
    const uint32_t width = target->key.width, height = target->height;
    if (width == 0 || height == 0)
        return;
    if (target->key.kind == FramebufferKind::Depth)
        return;  // depth planes are cleared, not uploaded
    // Rows in the staging buffer may be padded beyond width times 4, so each row starts at y times
    // pitch.
    const uint32_t pitch = padded_row_pitch(width * 4);
    grow(staging_, uint64_t{pitch} * height, BUFFER_COPY_SOURCE);
    auto* out = static_cast<uint8_t*>(staging_->map());
    const uint32_t bpp = target->key.pixel_size == 3 ? 4 : 2;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = (size_t{y} * width + x) * bpp;
            uint8_t* px = out + size_t{y} * pitch + x * 4;
            // Texels that would read past the end of the image become transparent black.
            if (at + bpp > size) {
                std::memset(px, 0, 4);
                continue;
            }
            if (bpp == 2) {
                uint16_t v;
                // The 32-bit words of RDRAM are held in host byte order, so the two 16-bit texels
                // of a word are swapped. Flipping bit 1 of the offset undoes this: the texel at 0
                // is read from byte 2, and the one at 2 from byte 0.
                std::memcpy(&v, image + (at ^ 2), 2);
                // Five bits each of red, green and blue sit above a single alpha bit: 0xF801
                // becomes 255, 0, 0, 255.
                px[0] = static_cast<uint8_t>(expand5((v >> 11) & 31));
                px[1] = static_cast<uint8_t>(expand5((v >> 6) & 31));
                px[2] = static_cast<uint8_t>(expand5((v >> 1) & 31));
                px[3] = (v & 1) ? 255 : 0;
            } else {
                uint32_t v;
                std::memcpy(&v, image + at, 4);
                px[0] = static_cast<uint8_t>(v >> 24);
                px[1] = static_cast<uint8_t>(v >> 16);
                px[2] = static_cast<uint8_t>(v >> 8);
                px[3] = static_cast<uint8_t>(v);
            }
        }
    // The texture is reused while it covers the image in both directions, and its 320 by 240
    // minimum spares smaller images a remake.
    if (!upload_texture_ || upload_texture_->desc().width < width || upload_texture_->desc().height < height) {
        device_->wait_idle();
        upload_texture_ = device_->create_texture(
            {std::max(width, 320u), std::max(height, 240u), 1, RenderFormat::R8G8B8A8_UNORM, 1, TEXTURE_SAMPLED});
    }
    RenderCommandList* list = aux_list_.get();
    list->begin();
    list->barrier(upload_texture_.get(), RenderTextureLayout::COPY_DEST);
    list->copy_buffer_to_texture(staging_.get(), 0, pitch, upload_texture_.get(), 0, 0, width, height);
    list->barrier(upload_texture_.get(), RenderTextureLayout::SHADER_READ);
    RenderTexture* dest = target->multisampled ? target->multisampled.get() : target->texture.get();
    list->barrier(dest, RenderTextureLayout::COLOR_WRITE);
    list->set_framebuffer(target->framebuffer.get());
    list->set_pipeline(blit_pipeline(dest->desc().format, target->sample_count));
    list->set_viewports({0, 0, float(width * target->scale), float(height * target->scale), 0, 1});
    list->set_scissors({0, 0, int32_t(width * target->scale), int32_t(height * target->scale)});
    // Uploads run to completion before the next one: one descriptor set serves them all.
    if (!upload_set_)
        upload_set_ = device_->create_descriptor_set(blit_set_desc_);
    // Only the used corner of the upload texture is sampled: an image 256 wide in a texture 320
    // wide gives a horizontal scale of 0.8.
    blit(list, upload_texture_.get(), float(width) / upload_texture_->desc().width,
         float(height) / upload_texture_->desc().height, true, upload_set_.get());
    list->set_framebuffer(nullptr);
    list->end();
    queue->execute_command_lists({list}, aux_fence_.get());
    queue->wait_for_command_fence(aux_fence_.get());
    target->resolved = target->multisampled == nullptr;
}

namespace {
// A half float in [0, 1] as an 8-bit channel, rounded to nearest.
uint8_t half_to_unorm8(uint16_t h) {
    // A half float has a sign bit, 5 exponent bits with a bias of 15 and 10 mantissa bits. 0x3800
    // has exponent 14 and mantissa 0, which is 0.5; times 255 that is 127.5, rounded to 128.
    const uint32_t exponent = (h >> 10) & 31, mantissa = h & 1023;
    if (h & 0x8000)
        return 0;
    float v;
    // A zero exponent marks values without the implicit leading one, scaled by 2 to the power -14.
    // Exponent 31 is infinity or not-a-number and is taken as full brightness, which keeps it out
    // of the rounding below.
    if (exponent == 0)
        v = float(mantissa) / 1024.0f / 16384.0f;
    else if (exponent == 31)
        v = 1.0f;
    else
        v = (1.0f + float(mantissa) / 1024.0f) * std::ldexp(1.0f, int(exponent) - 15);
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}
}  // namespace

// Gives tightly packed rows of four 8-bit channels in the texture's own channel order. If a target
// is passed, its resolve goes into the same list ahead of the copy. The call waits for the fence,
// so the mapped data is complete when it is read.
void Renderer::read_texture(RenderTexture* texture, std::vector<uint8_t>& pixels, RenderCommandQueue* queue,
                            RenderTarget* resolve_first) {
    const uint32_t width = texture->desc().width, height = texture->desc().height;
    const bool half = texture->desc().format == RenderFormat::R16G16B16A16_FLOAT;
    const uint32_t texel = half ? 8 : 4;
    const uint32_t pitch = padded_row_pitch(width * texel);
    if (!readback_ || readback_->size() < uint64_t{pitch} * height)
        readback_ = device_->create_buffer({uint64_t{pitch} * height, BUFFER_COPY_DEST, RenderHeapType::READBACK});
    RenderCommandList* list = aux_list_.get();
    list->begin();
    if (resolve_first)
        resolve(resolve_first, list);
    list->barrier(texture, RenderTextureLayout::COPY_SOURCE);
    list->copy_texture_to_buffer(texture, 0, 0, width, height, readback_.get(), 0, pitch);
    list->barriers({});
    list->end();
    queue->execute_command_lists({list}, aux_fence_.get());
    queue->wait_for_command_fence(aux_fence_.get());
    pixels.resize(size_t{width} * height * 4);
    const auto* in = static_cast<const uint8_t*>(readback_->map());
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = in + size_t{y} * pitch;
        uint8_t* out = pixels.data() + size_t{y} * width * 4;
        if (!half) {
            // Copying row by row drops the padding that the pitch adds.
            std::memcpy(out, row, width * 4);
            continue;
        }
        for (uint32_t i = 0; i < width * 4; ++i) {
            uint16_t h;
            std::memcpy(&h, row + i * 2, 2);
            out[i] = half_to_unorm8(h);
        }
    }
}

// The result has the target's scaled size, so 320 by 240 at scale 2 yields 640 by 480 pixels. Null
// and depth targets are refused.
bool Renderer::read_rgba(RenderTarget* target, std::vector<uint8_t>& rgba, RenderCommandQueue* queue) {
    if (!target || target->key.kind != FramebufferKind::Color)
        return false;
    read_texture(target->texture.get(), rgba, queue, target);
    return true;
}

bool Renderer::read_output(std::vector<uint8_t>& rgba, uint32_t* width, uint32_t* height, RenderCommandQueue* queue) {
    if (!output_)
        return false;
    read_texture(output_.get(), rgba, queue, nullptr);
    // The output texture stores blue first, so swapping channels 0 and 2 gives RGBA.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        std::swap(rgba[i], rgba[i + 2]);
    *width = output_->desc().width;
    *height = output_->desc().height;
    return true;
}

// The reverse of upload_rdram: the picture is brought back to console size and packed in the RDRAM
// layout. One pixel of each scaled block is taken, its top left one, with no averaging.
bool Renderer::read_rdram(RenderTarget* target, uint32_t height, std::vector<uint8_t>& out, RenderCommandQueue* queue) {
    if (!target || target->key.kind != FramebufferKind::Color)
        return false;
    std::vector<uint8_t> rgba;
    if (!read_rgba(target, rgba, queue))
        return false;
    const uint32_t width = target->key.width, scale = target->scale;
    const uint32_t bpp = target->key.pixel_size == 3 ? 4 : 2;
    const uint32_t rows = std::min(height, target->height);
    // The buffer covers the height asked for, even if the target has fewer rows; the rows beyond
    // it stay zero.
    out.assign(size_t{width} * height * bpp, 0);
    for (uint32_t y = 0; y < rows; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // At width 320 and scale 2, console pixel (1, 1) is scaled pixel (2, 2): 2 rows of 640
            // plus 2 is 1282, so its bytes start at 5128.
            const uint8_t* px = rgba.data() + (size_t{y} * scale * width * scale + size_t{x} * scale) * 4;
            const size_t at = (size_t{y} * width + x) * bpp;
            if (bpp == 2) {
                // Each colour drops its low three bits, and alpha becomes a single bit that is set
                // from 128 upwards.
                const uint16_t v = static_cast<uint16_t>((px[0] >> 3) << 11 | (px[1] >> 3) << 6 | (px[2] >> 3) << 1 |
                                                         (px[3] >= 128 ? 1 : 0));
                std::memcpy(out.data() + (at ^ 2), &v, 2);
            } else {
                const uint32_t v = uint32_t(px[0]) << 24 | uint32_t(px[1]) << 16 | uint32_t(px[2]) << 8 | px[3];
                std::memcpy(out.data() + at, &v, 4);
            }
        }
    return true;
}

RenderTexture* Renderer::offscreen_output(uint32_t width, uint32_t height, RenderFramebuffer** fb) {
    if (!output_ || output_->desc().width != width || output_->desc().height != height) {
        device_->wait_idle();
        // The framebuffer refers to the texture, so it is released before the texture is replaced.
        // The pointers handed out earlier become invalid when the size changes.
        output_fb_.reset();
        output_ = device_->create_texture(
            {width, height, 1, RenderFormat::B8G8R8A8_UNORM, 1, TEXTURE_SAMPLED | TEXTURE_RENDER_TARGET});
        RenderFramebufferDesc desc;
        desc.colors = {output_.get()};
        output_fb_ = device_->create_framebuffer(desc);
    }
    *fb = output_fb_.get();
    return output_.get();
}

// Records into a list the caller has already begun, and leaves the output bound and in the
// colour-write layout. Restarting the set pool rewrites descriptors used by the previous picture,
// so that picture's list must have finished on the GPU.
void Renderer::draw_picture(RenderCommandList* list, RenderTexture* output, RenderFramebuffer* fb,
                            const ViFramebuffer& vi, uint32_t downsample, bool expand, RenderCommandQueue* queue) {
    blit_set_next_ = 0;
    RenderTarget* source = nullptr;
    if (vi.width > 0 && vi.height > 0) {
        // An exact match on address, pixel size and width is preferred; failing that, a colour
        // target found by the address alone is taken.
        source = shared_->targets.find({vi.address, vi.pixel_size, vi.width, FramebufferKind::Color});
        if (!source)
            source = shared_->targets.find_color_at(vi.address);
        if (!source) {
            // A picture the CPU drew: show the RDRAM image.
            const uint64_t bytes = uint64_t{vi.width} * vi.height * (vi.pixel_size == 3 ? 4 : 2);
            if (vi.address < rdram_size_ && bytes <= rdram_size_ - vi.address) {
                // This target is kept outside the shared list, so drawing never finds it. It is
                // remade only when size or pixel size changes; a new address alone, as when a game
                // alternates between buffers, just updates the key.
                if (!vi_upload_ || vi_upload_->key.width != vi.width || vi_upload_->height != vi.height ||
                    vi_upload_->key.pixel_size != vi.pixel_size) {
                    device_->wait_idle();
                    vi_upload_ = std::make_unique<RenderTarget>();
                    vi_upload_->key = {vi.address, vi.pixel_size, vi.width, FramebufferKind::Color};
                    vi_upload_->height = vi.height;
                    vi_upload_->texture = device_->create_texture({vi.width, vi.height, 1, RenderFormat::R8G8B8A8_UNORM,
                                                                   1, TEXTURE_SAMPLED | TEXTURE_RENDER_TARGET});
                    RenderFramebufferDesc fb_desc;
                    fb_desc.colors = {vi_upload_->texture.get()};
                    vi_upload_->framebuffer = device_->create_framebuffer(fb_desc);
                }
                vi_upload_->key.address = vi.address;
                // The upload is repeated for each picture because the CPU may have changed the
                // image since the last one.
                upload_rdram(vi_upload_.get(), rdram_ + vi.address, bytes, queue);
                source = vi_upload_.get();
            }
        }
    }
    if (source) {
        // The resolve and the layout change are recorded before the output framebuffer is bound.
        resolve(source, list);
        list->barrier(source->texture.get(), RenderTextureLayout::SHADER_READ);
    }
    list->barrier(output, RenderTextureLayout::COLOR_WRITE);
    list->set_framebuffer(fb);
    const float black[4] = {0, 0, 0, 1};
    // The clear runs even without a source, so a missing picture shows as black, and it also fills
    // the bars around a 4:3 picture.
    list->clear_color(0, black);
    if (source) {
        const float out_w = float(fb->width()), out_h = float(fb->height());
        float w = out_w, h = out_h;
        // On a 1920 by 1080 output, 5760 exceeds 4320, so the width becomes 1440 and the picture
        // starts at x 240. On a 1080 by 1920 one, the height becomes 810 and the picture starts at
        // y 555.
        if (!expand) {
            // Fit a 4:3 picture, centred.
            if (out_w * 3.0f > out_h * 4.0f)
                w = out_h * 4.0f / 3.0f;
            else
                h = out_w * 3.0f / 4.0f;
        }
        list->set_pipeline(blit_pipeline(output->desc().format, 1));
        list->set_viewports({(out_w - w) / 2, (out_h - h) / 2, w, h, 0, 1});
        list->set_scissors({0, 0, int32_t(out_w), int32_t(out_h)});
        const float tex_w = float(source->texture->desc().width), tex_h = float(source->texture->desc().height);
        // Downsampling averages the blocks of a picture drawn at a multiple of its shown size.
        const uint32_t merge = std::min(downsample, source->scale);
        // The texture may hold more than is shown: 237 visible rows of a 240-row target give a
        // vertical scale of 0.9875. The merge cannot exceed the source's scale, so asking for 4 on
        // a picture drawn at 2 averages 2 by 2 blocks.
        blit(list, source->texture.get(), float(vi.width * source->scale) / tex_w,
             float(std::min(vi.height, source->height) * source->scale) / tex_h, false, nullptr, merge);
    }
}

}  // namespace RT64
