// The UI render interface on plume: pipelines, per-frame geometry buffers,
// textures with their padded uploads, the multisampled pass and its resolve.

#include "reluxui/src/renderer/RmlRenderInterface.h"

#include <png.h>
#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "corevisor/src/renderer/RT64Context.h"
#include "rt64/TexturePacks.h"
#include "ui.frag.spv.h"
#include "ui.vert.spv.h"

namespace reluxui {

namespace {

// Records the UI's geometry for one pass and replays it into a command list, straight or through a
// multisampled target. start() maps the buffers and seeds the digest, RenderGeometry() copies
// vertices and indices and appends a draw, and end() replays the draws and unmaps. Textures are
// uploaded as soon as they are made, on a queue of their own, and are found by handle at replay.
// Buffers and textures replaced during a pass stay alive until the next start(), because recorded
// draws still refer to them. Named images arrive through a queue that is drained when a texture is
// loaded.
constexpr uint32_t kVertexSize = 20;
constexpr uint32_t kInitialVertexBytes = 10240;
constexpr uint32_t kInitialIndexBytes = 4096;
// Images larger than this on a side are refused (a 8192 x 8192 RGBA image is 256 MiB).
constexpr uint32_t kMaxImageSide = 8192;

using PushConstants = RmlRenderInterface_RT64_impl::PushConstants;

std::array<float, 16> identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Matrices are column-major: the entry at column c, row r sits at c * 4 + r. The result is a times
// b, so b is applied to a point first.
std::array<float, 16> multiply(const std::array<float, 16>& a, const std::array<float, 16>& b) {
    std::array<float, 16> r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float v = 0;
            for (int k = 0; k < 4; ++k)
                v += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = v;
        }
    return r;
}

// PNG bytes into RGBA8 rows; false for anything libpng cannot read.
bool decode_png(const std::vector<char>& bytes, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return false;
    // The size is checked before the pixel buffer is allocated, so a header claiming a huge image
    // costs no memory. libpng still holds its read state here and needs the explicit free, as
    // png_image_finish_read, which would release it, is not reached.
    if (image.width == 0 || image.height == 0 || image.width > kMaxImageSide || image.height > kMaxImageSide) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    // No background colour, no colour map, and a stride of 0, which means tightly packed rows.
    // That is the layout create_texture expects.
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
        return false;
    width = image.width;
    height = image.height;
    return true;
}

}  // namespace

// Replaces an existing implementation along with its textures, queued images and recorded draws.
// Until this has run, the queue functions drop their images.
void RmlRenderInterface_RT64::init(plume::RenderInterface* interface, plume::RenderDevice* device,
                                   uint32_t sample_count) {
    impl_ = std::make_unique<RmlRenderInterface_RT64_impl>(interface, device, sample_count);
}

void RmlRenderInterface_RT64::queue_image_from_bytes_file(const std::string& name, const std::vector<char>& bytes) {
    if (!impl_)
        return;
    // Kind 0 with no size: width and height come out of the decoder when the image is first
    // loaded, so a broken file is noticed only then.
    impl_->queue_image({0, 0, 0, name, bytes});
}

void RmlRenderInterface_RT64::queue_image_from_bytes_rgba32(const std::string& name, const std::vector<char>& bytes,
                                                            uint32_t width, uint32_t height) {
    if (!impl_)
        return;
    // The product is formed in 64 bits so it cannot wrap. A 256 x 128 image must bring exactly
    // 131072 bytes. LoadTexture relies on this, as it passes raw bytes on without checking them
    // again.
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
        bytes.size() != uint64_t{width} * height * 4) {
        std::fprintf(stderr, "UI image \"%s\" refused: %zu bytes for %u x %u pixels\n", name.c_str(), bytes.size(),
                     width, height);
        return;
    }
    impl_->queue_image({1, width, height, name, bytes});
}

RmlRenderInterface_RT64_impl::RmlRenderInterface_RT64_impl(plume::RenderInterface* interface,
                                                           plume::RenderDevice* device, uint32_t sample_count)
    : interface_(interface), device_(device) {
    // 0 asks the device and settles for 8 samples or 1, nothing between. An explicit count is
    // taken as given, without asking the device.
    if (sample_count == 0) {
        sample_count_ =
            (device->get_sample_counts_supported(plume::RenderFormat::B8G8R8A8_UNORM) & plume::COUNT_8) ? 8 : 1;
    } else {
        sample_count_ = sample_count;
    }
    transform_ = identity();
    vertices_.usage = plume::BUFFER_VERTEX;
    indices_.usage = plume::BUFFER_INDEX;
    // Left unmapped, since mapping belongs to a pass: start() maps both buffers and end() unmaps
    // them.
    resize_dynamic_buffer(vertices_, kInitialVertexBytes, false);
    resize_dynamic_buffer(indices_, kInitialIndexBytes, false);

    plume::RenderSamplerDesc sampler;
    sampler.mip_lod_bias = -0.5f;
    sampler_ = device->create_sampler(sampler);
    // Without an interface to ask, SPIR-V is assumed. For another shader format both shader
    // pointers stay null.
    const bool spirv = interface == nullptr || interface->get_shader_format() == plume::RenderShaderFormat::SPIRV;
    if (spirv) {
        vs_ = device->create_shader(ui_vert, sizeof ui_vert, plume::RenderShaderFormat::SPIRV);
        ps_ = device->create_shader(ui_frag, sizeof ui_frag, plume::RenderShaderFormat::SPIRV);
    }
    // The sampler is given in the set's description, at binding 1, and is bound once as set 0.
    // Textures use binding 2 of a separate set, so a draw only has to swap set 1.
    sampler_set_desc_.ranges = {{plume::RenderDescriptorRangeType::SAMPLER, 1, 1, sampler_.get()}};
    texture_set_desc_.ranges = {{plume::RenderDescriptorRangeType::TEXTURE, 2, 1, nullptr}};
    sampler_set_ = device->create_descriptor_set(sampler_set_desc_);
    plume::RenderPipelineLayoutDesc layout;
    layout.sets = {&sampler_set_desc_, &texture_set_desc_};
    layout.push_constants = {{0, sizeof(PushConstants), plume::STAGE_VERTEX}};
    layout_ = device->create_pipeline_layout(layout);

    plume::RenderGraphicsPipelineDesc pipeline;
    pipeline.layout = layout_.get();
    pipeline.vertex_shader = vs_.get();
    pipeline.pixel_shader = ps_.get();
    pipeline.vertex_stride = kVertexSize;
    // Offsets within the 20-byte vertex: position in bytes 0 to 7, colour in 8 to 11, texture
    // coordinates in 12 to 19. They must match Rml::Vertex, which is copied into the buffer as it
    // is.
    pipeline.inputs = {{0, plume::RenderFormat::R32G32_FLOAT, 0},
                       {1, plume::RenderFormat::R8G8B8A8_UNORM_VERTEX, 8},
                       {2, plume::RenderFormat::R32G32_FLOAT, 12}};
    pipeline.color_formats = {plume::RenderFormat::B8G8R8A8_UNORM};
    plume::RenderBlendDesc blend;
    blend.enabled = true;
    blend.src = plume::RenderBlend::SRC_ALPHA;
    blend.dst = plume::RenderBlend::INV_SRC_ALPHA;
    // Alpha is added unscaled so the target collects true coverage. Alpha 0.5 drawn over a clear
    // target leaves 0.5, where a SRC_ALPHA factor would leave 0.25.
    blend.src_alpha = plume::RenderBlend::ONE;
    blend.dst_alpha = plume::RenderBlend::INV_SRC_ALPHA;
    pipeline.blends = {blend};
    pipeline_ = device->create_graphics_pipeline(pipeline);
    if (sample_count_ > 1) {
        // The multisampled target holds colour already multiplied by its alpha
        // (it was cleared to transparent black and blended like the frame), so
        // it goes over the game image as premultiplied colour: blending it by
        // its alpha a second time would darken every half-transparent pixel.
        plume::RenderGraphicsPipelineDesc composite = pipeline;
        // Half-transparent white is stored in the target as colour 0.5, alpha 0.5. With ONE it
        // lands as 0.5 + 0.5 x background; with SRC_ALPHA it would be 0.25 + 0.5 x background.
        composite.blends[0].src = plume::RenderBlend::ONE;
        composite_pipeline_ = device->create_graphics_pipeline(composite);
        // Set only after the composite description was copied, because the composite draws into
        // the single-sampled frame while this pipeline draws into the multisampled target.
        pipeline.sample_count = sample_count_;
        ms_pipeline_ = device->create_graphics_pipeline(pipeline);
        resolve_set_ = device->create_descriptor_set(texture_set_desc_);
        // Three vertices that cover the target, white.
        const float triangle[15] = {-1, 1, 0, 0, 0, -1, -3, 0, 0, 2, 3, 1, 0, 2, 0};
        // Each row of the table holds x, y, an unused value, u and v. The corners (-1, 1), (-1,
        // -3) and (3, 1) enclose the whole clip square, and the texture coordinates run to 2 so
        // that the visible part spans exactly 0 to 1.
        triangle_ = device->create_buffer({60, plume::BUFFER_VERTEX, plume::RenderHeapType::UPLOAD});
        auto* out = static_cast<uint8_t*>(triangle_->map());
        const uint32_t white = 0xFFFFFFFFu;
        for (int v = 0; v < 3; ++v) {
            std::memcpy(out + v * 20, &triangle[v * 5], 8);
            std::memcpy(out + v * 20 + 8, &white, 4);
            std::memcpy(out + v * 20 + 12, &triangle[v * 5 + 3], 8);
        }
    }
    upload_queue_ = device->create_command_queue();
    upload_list_ = device->create_command_list();
    upload_fence_ = device->create_command_fence();
}

RmlRenderInterface_RT64_impl::~RmlRenderInterface_RT64_impl() {
    // The members are destroyed after this body, so the device has to finish any work that still
    // uses them first.
    if (device_ != nullptr)
        device_->wait_idle();
}

void RmlRenderInterface_RT64_impl::resize_dynamic_buffer(DynamicBuffer& buffer, uint32_t size, bool map) {
    if (buffer.buffer) {
        if (buffer.mapped != nullptr)
            buffer.buffer->unmap();
        // Draws already recorded in this pass point at the old buffer, so it is parked here
        // instead of freed.
        stale_.push_back(std::move(buffer.buffer));
    }
    buffer.buffer = device_->create_buffer({size, buffer.usage, plume::RenderHeapType::UPLOAD});
    buffer.capacity = size;
    // Nothing is carried over to the new buffer. Offsets start again from 0, so a caller must read
    // used after a resize, not before.
    buffer.used = 0;
    buffer.mapped = map ? static_cast<uint8_t*>(buffer.buffer->map()) : nullptr;
}

// The projection is the left factor, so the element's transform acts in pixels before the result
// is mapped to clip space. Both start() and SetTransform() call this, since either can change one
// factor.
void RmlRenderInterface_RT64_impl::update_projected() { projected_ = multiply(projection_, transform_); }

void RmlRenderInterface_RT64_impl::SetTransform(const Rml::Matrix4f* transform) {
    if (transform == nullptr) {
        transform_ = identity();
    } else {
        // Entries stay finite, so no vertex reaches the pass as infinite or undefined.
        std::transform(transform->m, transform->m + 16, transform_.begin(), Rml::detail::clamp_pixels);
    }
    update_projected();
}

void RmlRenderInterface_RT64_impl::start(plume::RenderCommandList*, int width, int height) {
    // The pass is recorded first and drawn at end(): between the two, digest()
    // tells whether it would draw exactly what the last pass drew.
    recording_ = true;
    // The targets are rebuilt only when the size changes or on the first pass. The framebuffer
    // goes first because it refers to the target about to be replaced, and the resolve set must
    // then be pointed at the new texture.
    if (sample_count_ > 1 && (width != width_ || height != height_ || !ms_framebuffer_)) {
        ms_framebuffer_.reset();
        resolve_ = device_->create_texture(
            {uint32_t(width), uint32_t(height), 1, plume::RenderFormat::B8G8R8A8_UNORM, 1, plume::TEXTURE_SAMPLED});
        ms_target_ = device_->create_texture({uint32_t(width), uint32_t(height), 1, plume::RenderFormat::B8G8R8A8_UNORM,
                                              sample_count_, plume::TEXTURE_RENDER_TARGET});
        plume::RenderFramebufferDesc fb;
        fb.colors = {ms_target_.get()};
        ms_framebuffer_ = device_->create_framebuffer(fb);
        resolve_set_->set_texture(2, resolve_.get());
    }
    width_ = width;
    height_ = height;
    // Column-major map from pixels, origin at the top left, to clip space. At 1280 x 720, x = 1280
    // gives 1280 x 2/1280 - 1 = 1, and y = 720 gives -720 x 2/720 + 1 = -1.
    projection_ = {2.0f / float(width), 0, 0, 0, 0, -2.0f / float(height), 0, 0, 0, 0, 0.0001f, 0, -1, 1, -0.0f, 1};
    update_projected();
    // What the last pass kept alive is released here and its buffers are written again from offset
    // 0, so the list that pass was drawn into must have finished running before start() is called.
    stale_.clear();
    retired_.clear();
    retired_handles_.clear();
    for (DynamicBuffer* buffer : {&vertices_, &indices_}) {
        buffer->used = 0;
        buffer->mapped = static_cast<uint8_t*>(buffer->buffer->map());
    }
    draws_.clear();
    // The size seeds the digest, width in the high half and height in the low half, so identical
    // geometry at another size gives another digest.
    digest_ = XXH3_64bits_withSeed(nullptr, 0, (uint64_t(uint32_t(width)) << 32) | uint32_t(height));
}

void RmlRenderInterface_RT64_impl::RenderGeometry(Rml::Vertex* vertices, int vertex_count, int* indices,
                                                  int index_count, Rml::TextureHandle texture,
                                                  const Rml::Vector2f& translation) {
    // Outside a pass the buffers are not mapped, so geometry that arrives then is dropped.
    if (!recording_ || vertex_count <= 0 || index_count <= 0)
        return;
    // Handles 0 and 1 are built in and made on first use as single pixels: 0 is opaque white, 1 is
    // transparent black. Handles for other textures start at 2, so they cannot collide with these.
    if ((texture == 0 || texture == 1) && !textures_.contains(texture)) {
        const uint8_t pixel[4] = {255, 255, 255, uint8_t(texture == 0 ? 255 : 0)};
        const uint8_t* rgba = texture == 0 ? pixel : nullptr;
        const uint8_t clear[4] = {0, 0, 0, 0};
        create_texture(texture, rgba ? rgba : clear, {1, 1}, false, false);
    }
    if (!textures_.contains(texture))
        return;  // released or never made

    const uint32_t vertex_bytes = uint32_t(vertex_count) * kVertexSize;
    const uint32_t index_bytes = uint32_t(index_count) * 4;
    for (auto [buffer, bytes] : {std::pair{&vertices_, vertex_bytes}, std::pair{&indices_, index_bytes}}) {
        // Growth is to one and a half times what is needed, not of the old capacity. With 10000
        // bytes used and 600 more wanted, 10600 exceeds 10240 and the new buffer gets 15900.
        // Vertices and indices grow independently.
        if (uint64_t{buffer->used} + bytes > buffer->capacity) {
            resize_dynamic_buffer(*buffer, static_cast<uint32_t>((uint64_t{buffer->used} + bytes) * 3 / 2), true);
        }
    }
    RecordedDraw draw;
    // A buffer that grows is replaced; the draws recorded before keep the old
    // one, which lives until the next pass starts.
    draw.vertices = vertices_.buffer.get();
    draw.indices = indices_.buffer.get();
    // Read after any growth, so a draw that caused a new buffer starts at offset 0 in it.
    draw.vertex_offset = vertices_.used;
    draw.index_offset = indices_.used;
    draw.index_count = uint32_t(index_count);
    draw.texture = texture;
    static_assert(sizeof(Rml::Vertex) == kVertexSize);
    std::memcpy(vertices_.mapped + draw.vertex_offset, vertices, vertex_bytes);
    std::memcpy(indices_.mapped + draw.index_offset, indices, index_bytes);
    vertices_.used += vertex_bytes;
    indices_.used += index_bytes;

    if (scissor_enabled_) {
        // The region inside the target, its far corner summed in 64 bits so no
        // size the layer hands over overflows.
        const auto inside = [](int64_t v, int32_t limit) { return int32_t(std::clamp<int64_t>(v, 0, limit)); };
        const int32_t left = inside(scissor_[0], width_), top = inside(scissor_[1], height_);
        const int32_t right = std::max(left, inside(int64_t{scissor_[0]} + scissor_[2], width_));
        const int32_t bottom = std::max(top, inside(int64_t{scissor_[1]} + scissor_[3], height_));
        draw.scissor = {left, top, right, bottom};
    } else {
        draw.scissor = {0, 0, width_, height_};
    }
    std::copy(projected_.begin(), projected_.end(), draw.push.transform);
    draw.push.translation[0] = Rml::detail::clamp_pixels(translation.x);
    draw.push.translation[1] = Rml::detail::clamp_pixels(translation.y);

    // What the draw shows: its geometry, texture, clip and transform.
    digest_ = XXH3_64bits_withSeed(vertices, vertex_bytes, digest_);
    digest_ = XXH3_64bits_withSeed(indices, index_bytes, digest_);
    // The texture counts by handle, not by pixels. Since new textures get new handles, a replaced
    // texture changes the digest.
    const uint64_t fields[] = {uint64_t(texture),
                               (uint64_t(uint32_t(draw.scissor[0])) << 32) | uint32_t(draw.scissor[1]),
                               (uint64_t(uint32_t(draw.scissor[2])) << 32) | uint32_t(draw.scissor[3])};
    digest_ = XXH3_64bits_withSeed(fields, sizeof fields, digest_);
    digest_ = XXH3_64bits_withSeed(&draw.push, sizeof draw.push, digest_);
    draws_.push_back(draw);
}

bool RmlRenderInterface_RT64_impl::LoadTexture(Rml::TextureHandle& handle, Rml::Vector2i& dimensions,
                                               const std::string& source) {
    ImageFromBytes queued;
    // Drains everything waiting, not just the image asked for. The first image queued under a name
    // wins and later ones with that name are discarded. Entries stay in the map, so a released
    // texture can be loaded again by name.
    while (image_queue_.try_dequeue(queued))
        images_.try_emplace(queued.name, std::move(queued));
    const auto found = images_.find(source);
    if (found == images_.end()) {
        // An unknown name counts as success and shows the transparent pixel, at a reported size of
        // 1 x 1.
        handle = 1;
        dimensions = {1, 1};
        return true;
    }
    const ImageFromBytes& image = found->second;
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    if (image.kind == 1) {
        width = image.width;
        height = image.height;
        rgba.assign(image.bytes.begin(), image.bytes.end());
    } else if (image.bytes.size() >= 4 && std::memcmp(image.bytes.data(), "DDS ", 4) == 0) {
        // The kit's reader: an uncompressed 32-bit file, header checked, in RGBA order.
        if (!RT64::decode_dds(reinterpret_cast<const uint8_t*>(image.bytes.data()), image.bytes.size(), rgba, width,
                              height))
            return false;
    } else if (!decode_png(image.bytes, rgba, width, height)) {
        return false;
    }
    // The handle is used up only if the upload succeeds, so a failed load leaves the counter and
    // the caller's handle untouched.
    const Rml::TextureHandle next = next_handle_;
    if (!create_texture(next, rgba.data(), {int(width), int(height)}, false, false))
        return false;
    ++next_handle_;
    handle = next;
    dimensions = {int(width), int(height)};
    return true;
}

bool RmlRenderInterface_RT64_impl::GenerateTexture(Rml::TextureHandle& handle, const Rml::byte* rgba,
                                                   const Rml::Vector2i& dimensions) {
    // An empty image creates no texture and uses up no handle; the caller gets 0, the built-in
    // white one.
    if (dimensions.x <= 0 || dimensions.y <= 0) {
        handle = 0;
        return true;
    }
    handle = next_handle_++;
    return create_texture(handle, rgba, dimensions, false, false);
}

void RmlRenderInterface_RT64_impl::ReleaseTexture(Rml::TextureHandle handle) {
    // The built-in pixels are shared by everything that uses them, so they are never released.
    if (handle == 0 || handle == 1)
        return;
    const auto it = textures_.find(handle);
    if (it == textures_.end())
        return;
    // A texture released while a pass is recorded (the font layer replaces an
    // atlas page as text is laid out) is still drawn by the draws recorded
    // before, and the list that draws it runs after end(): it lives until the
    // next pass starts.
    retired_.push_back(std::move(it->second));
    retired_handles_.push_back(handle);
    textures_.erase(it);
}

bool RmlRenderInterface_RT64_impl::create_texture(Rml::TextureHandle handle, const uint8_t* rgba,
                                                  const Rml::Vector2i& dimensions, bool flip_vertically, bool bgra) {
    const auto width = uint32_t(dimensions.x), height = uint32_t(dimensions.y);
    auto texture = device_->create_texture(
        {width, height, 1, bgra ? plume::RenderFormat::B8G8R8A8_UNORM : plume::RenderFormat::R8G8B8A8_UNORM, 1,
         plume::TEXTURE_SAMPLED});
    if (!texture)
        return false;
    const uint32_t row = width * 4;
    uint32_t pitch = 0, padding = 0;
    // Copies into a texture need rows at the padded pitch. A 100-pixel row is 400 bytes and is
    // stored in 512, with 112 bytes of padding.
    renderer::CalculateTextureRowWidthPadding(row, pitch, padding);
    const uint64_t bytes = uint64_t{pitch} * height;
    // One upload buffer serves all textures and only grows. Replacing it is possible here because
    // each earlier upload was waited for.
    if (upload_capacity_ < bytes) {
        upload_capacity_ = bytes * 3 / 2;
        upload_ = device_->create_buffer({upload_capacity_, plume::BUFFER_COPY_SOURCE, plume::RenderHeapType::UPLOAD});
    }
    auto* out = static_cast<uint8_t*>(upload_->map());
    // Rows are copied one by one when source and destination strides differ or the order is
    // reversed. Otherwise pitch equals row and the whole image is a single block.
    if (padding != 0 || flip_vertically) {
        for (uint32_t y = 0; y < height; ++y) {
            const uint32_t from = flip_vertically ? height - 1 - y : y;
            std::memcpy(out + uint64_t{y} * pitch, rgba + uint64_t{from} * row, row);
        }
    } else {
        std::memcpy(out, rgba, bytes);
    }
    last_upload_pitch_ = pitch;
    upload_list_->begin();
    upload_list_->barrier(texture.get(), plume::RenderTextureLayout::COPY_DEST);
    upload_list_->copy_buffer_to_texture(upload_.get(), 0, pitch, texture.get(), 0, 0, width, height);
    upload_list_->barrier(texture.get(), plume::RenderTextureLayout::SHADER_READ);
    upload_list_->end();
    upload_queue_->execute_command_lists({upload_list_.get()}, upload_fence_.get());
    // Blocks until the copy is done. That lets the next call reuse the same buffer, list and
    // fence, and means the texture is ready before a draw refers to it.
    upload_queue_->wait_for_command_fence(upload_fence_.get());

    TextureHandle entry;
    entry.set = device_->create_descriptor_set(texture_set_desc_);
    entry.set->set_texture(2, texture.get());
    entry.texture = std::move(texture);
    entry.shader_read = true;
    // An existing entry is kept, not overwritten, so callers must pass a handle that is not in
    // use.
    textures_.try_emplace(handle, std::move(entry));
    return true;
}

void RmlRenderInterface_RT64_impl::end(plume::RenderCommandList* list, plume::RenderFramebuffer* framebuffer) {
    if (!recording_)
        return;
    recording_ = false;
    // Without a list the draws are dropped, but the unmapping and clearing below still happen, so
    // the next start() finds the buffers as it expects.
    if (list != nullptr)
        replay(list, framebuffer);
    for (DynamicBuffer* buffer : {&vertices_, &indices_}) {
        if (buffer->mapped != nullptr)
            buffer->buffer->unmap();
        buffer->mapped = nullptr;
    }
    draws_.clear();
}

void RmlRenderInterface_RT64_impl::replay(plume::RenderCommandList* list, plume::RenderFramebuffer* framebuffer) {
    if (sample_count_ > 1) {
        // The layer is drawn on transparent black, so pixels it leaves alone stay at alpha 0 and
        // let the game image through at the composite.
        list->barrier(ms_target_.get(), plume::RenderTextureLayout::COLOR_WRITE);
        list->set_framebuffer(ms_framebuffer_.get());
        const float clear[4] = {0, 0, 0, 0};
        list->clear_color(0, clear);
    }
    // With one sample no framebuffer is set here, so the draws go to the one already bound in the
    // list.
    list->set_pipeline(sample_count_ > 1 ? ms_pipeline_.get() : pipeline_.get());
    list->set_graphics_pipeline_layout(layout_.get());
    list->set_graphics_descriptor_set(sampler_set_.get(), 0);
    for (const RecordedDraw& draw : draws_) {
        TextureHandle* found = nullptr;
        // Live textures are searched first, then those released during the pass. Handles are not
        // reused, so a live match cannot be a different texture from the one recorded.
        if (const auto it = textures_.find(draw.texture); it != textures_.end()) {
            found = &it->second;
        } else {
            for (size_t i = 0; i < retired_handles_.size(); ++i)
                if (retired_handles_[i] == draw.texture)
                    found = &retired_[i];
        }
        if (found == nullptr)
            continue;
        list->set_viewports({0, 0, float(width_), float(height_), 0, 1});
        list->set_scissors({draw.scissor[0], draw.scissor[1], draw.scissor[2], draw.scissor[3]});
        // Buffers are bound per draw, as growth may have changed them midway. Binding at the
        // draw's own byte offsets keeps its indices relative to its own vertices, hence the zero
        // offsets in the draw call.
        list->set_index_buffer(draw.indices, draw.index_offset, plume::RenderIndexFormat::UINT32);
        list->set_vertex_buffer(draw.vertices, draw.vertex_offset);
        TextureHandle& handle = *found;
        if (!handle.shader_read) {
            list->barrier(handle.texture.get(), plume::RenderTextureLayout::SHADER_READ);
            handle.shader_read = true;
        }
        list->set_graphics_descriptor_set(handle.set.get(), 1);
        list->set_graphics_push_constants(0, &draw.push, sizeof draw.push);
        list->draw_indexed_instanced(draw.index_count, 1, 0, 0, 0);
    }
    if (sample_count_ > 1) {
        // The samples are averaged into resolve_, which must then become readable before the
        // composite samples it. Only after that does the list switch to the caller's framebuffer.
        list->barrier(ms_target_.get(), plume::RenderTextureLayout::RESOLVE_SOURCE);
        list->barrier(resolve_.get(), plume::RenderTextureLayout::RESOLVE_DEST);
        list->resolve_texture(resolve_.get(), ms_target_.get());
        list->barrier(resolve_.get(), plume::RenderTextureLayout::SHADER_READ);
        list->set_framebuffer(framebuffer);
        list->set_pipeline(composite_pipeline_.get());
        list->set_graphics_pipeline_layout(layout_.get());
        list->set_graphics_descriptor_set(sampler_set_.get(), 0);
        list->set_graphics_descriptor_set(resolve_set_.get(), 1);
        list->set_viewports({0, 0, float(width_), float(height_), 0, 1});
        list->set_scissors({0, 0, width_, height_});
        list->set_vertex_buffer(triangle_.get(), 0);
        // The triangle is already in clip space, so it takes the identity transform and a zero
        // translation. The shaders and their layout are the same as for the UI's own geometry.
        PushConstants push{};
        const auto id = identity();
        std::copy(id.begin(), id.end(), push.transform);
        list->set_graphics_push_constants(0, &push, sizeof push);
        list->draw_instanced(3, 1, 0, 0);
    }
}

}  // namespace reluxui
