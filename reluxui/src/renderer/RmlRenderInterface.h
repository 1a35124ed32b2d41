#pragma once
// The UI's render interface on plume: RmlUi geometry (20-byte vertices,
// 32-bit indices) written into persistently mapped buffers that grow by half
// again, textures uploaded with rows padded to 256 bytes, scissor and
// transforms, drawn into the frame the kit is about to present, through a
// multisampled target resolved over the game image when the device offers 8
// samples. Images shown by name come from a lock-free queue.

#include <concurrentqueue/concurrentqueue.h>

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "plume/Plume.h"
#include "rml/RenderInterface.h"
#include "rml/Types.h"

namespace reluxui {

struct ImageFromBytes {
    uint32_t kind = 0;  // 0 an encoded image file (PNG or DDS), 1 raw RGBA32
    uint32_t width = 0, height = 0;
    std::string name;
    std::vector<char> bytes;
};

class RmlRenderInterface_RT64_impl : public Rml::RenderInterfaceCompatibility {
public:
    // sample_count 0 follows the device (8 when it offers 8 samples, else 1).
    RmlRenderInterface_RT64_impl(plume::RenderInterface* interface, plume::RenderDevice* device, uint32_t sample_count);
    ~RmlRenderInterface_RT64_impl() override;

    void RenderGeometry(Rml::Vertex* vertices, int vertex_count, int* indices, int index_count,
                        Rml::TextureHandle texture, const Rml::Vector2f& translation) override;
    void EnableScissorRegion(bool enable) override { scissor_enabled_ = enable; }
    void SetScissorRegion(int x, int y, int width, int height) override { scissor_ = {x, y, width, height}; }
    bool LoadTexture(Rml::TextureHandle& handle, Rml::Vector2i& dimensions, const std::string& source) override;
    bool GenerateTexture(Rml::TextureHandle& handle, const Rml::byte* rgba, const Rml::Vector2i& dimensions) override;
    void ReleaseTexture(Rml::TextureHandle handle) override;
    void SetTransform(const Rml::Matrix4f* transform) override;

    // A pass: start() opens the recording (the list is not written yet), the
    // layer's geometry is recorded, end() draws it into the list (none: the
    // pass is dropped). digest() names what the pass so far shows: two passes
    // with the same digest draw the same picture.
    void start(plume::RenderCommandList* list, int width, int height);
    void end(plume::RenderCommandList* list, plume::RenderFramebuffer* framebuffer);
    uint64_t digest() const { return digest_; }
    void queue_image(ImageFromBytes image) { image_queue_.enqueue(std::move(image)); }

    // The vertex shader's constants of one draw.
    struct PushConstants {
        float transform[16];
        float translation[2];
    };

    struct DynamicBuffer {
        std::unique_ptr<plume::RenderBuffer> buffer;
        uint32_t capacity = 0;
        uint32_t used = 0;
        uint8_t* mapped = nullptr;
        uint32_t usage = 0;
    };
    const DynamicBuffer& vertex_buffer() const { return vertices_; }
    const DynamicBuffer& index_buffer() const { return indices_; }
    uint32_t sample_count() const { return sample_count_; }
    // Row pitch of the last texture upload.
    uint32_t last_upload_pitch() const { return last_upload_pitch_; }
    bool has_texture(Rml::TextureHandle handle) const { return textures_.contains(handle); }

private:
    struct TextureHandle {
        std::unique_ptr<plume::RenderTexture> texture;
        std::unique_ptr<plume::RenderDescriptorSet> set;
        bool shader_read = false;
    };
    void resize_dynamic_buffer(DynamicBuffer& buffer, uint32_t size, bool map);
    bool create_texture(Rml::TextureHandle handle, const uint8_t* rgba, const Rml::Vector2i& dimensions,
                        bool flip_vertically, bool bgra);
    void update_projected();
    void replay(plume::RenderCommandList* list, plume::RenderFramebuffer* framebuffer);

    struct RecordedDraw {
        plume::RenderBuffer* vertices = nullptr;
        plume::RenderBuffer* indices = nullptr;
        uint32_t vertex_offset = 0, index_offset = 0, index_count = 0;
        Rml::TextureHandle texture = 0;
        std::array<int32_t, 4> scissor{};
        PushConstants push{};
    };

    plume::RenderInterface* interface_;
    plume::RenderDevice* device_;
    bool scissor_enabled_ = false;
    std::array<int32_t, 4> scissor_{};
    int32_t width_ = 0, height_ = 0;
    uint32_t sample_count_ = 1;
    std::array<float, 16> projection_{}, transform_{}, projected_{};
    std::unordered_map<Rml::TextureHandle, TextureHandle> textures_;
    Rml::TextureHandle next_handle_ = 2;
    DynamicBuffer vertices_, indices_;
    std::vector<std::unique_ptr<plume::RenderBuffer>> stale_;
    // Textures released since the pass started, kept until the next one.
    std::vector<TextureHandle> retired_;
    std::vector<Rml::TextureHandle> retired_handles_;
    std::unique_ptr<plume::RenderSampler> sampler_;
    std::unique_ptr<plume::RenderShader> vs_, ps_;
    plume::RenderDescriptorSetDesc sampler_set_desc_, texture_set_desc_;
    std::unique_ptr<plume::RenderDescriptorSet> sampler_set_;
    std::unique_ptr<plume::RenderPipelineLayout> layout_;
    std::unique_ptr<plume::RenderPipeline> pipeline_, ms_pipeline_, composite_pipeline_;
    std::unique_ptr<plume::RenderTexture> ms_target_, resolve_;
    std::unique_ptr<plume::RenderFramebuffer> ms_framebuffer_;
    std::unique_ptr<plume::RenderDescriptorSet> resolve_set_;
    std::unique_ptr<plume::RenderBuffer> triangle_;
    std::unique_ptr<plume::RenderBuffer> upload_;
    uint64_t upload_capacity_ = 0;
    uint32_t last_upload_pitch_ = 0;
    std::unique_ptr<plume::RenderCommandQueue> upload_queue_;
    std::unique_ptr<plume::RenderCommandList> upload_list_;
    std::unique_ptr<plume::RenderCommandFence> upload_fence_;
    bool recording_ = false;
    std::vector<RecordedDraw> draws_;
    uint64_t digest_ = 0;
    moodycamel::ConcurrentQueue<ImageFromBytes> image_queue_{1024};
    std::unordered_map<std::string, ImageFromBytes> images_;
};

class RmlRenderInterface_RT64 {
public:
    void init(plume::RenderInterface* interface, plume::RenderDevice* device, uint32_t sample_count = 0);
    void reset() { impl_.reset(); }
    Rml::RenderInterface* get_rml_interface() { return impl_ ? impl_->GetAdaptedInterface() : nullptr; }
    RmlRenderInterface_RT64_impl* impl() { return impl_.get(); }
    void start(plume::RenderCommandList* list, int width, int height) { impl_->start(list, width, height); }
    void end(plume::RenderCommandList* list, plume::RenderFramebuffer* framebuffer) { impl_->end(list, framebuffer); }
    uint64_t digest() const { return impl_->digest(); }
    // Callable from any thread; the bytes are copied. A raw image whose byte
    // count is not width x height x 4, or larger than 8192 on a side, is dropped.
    void queue_image_from_bytes_file(const std::string& name, const std::vector<char>& bytes);
    void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<char>& bytes, uint32_t width,
                                       uint32_t height);

private:
    std::unique_ptr<RmlRenderInterface_RT64_impl> impl_;
};

}  // namespace reluxui
