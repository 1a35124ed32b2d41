#pragma once
// plume: the renderer kit's rendering hardware interface, on Vulkan. One
// interface (instance), its devices, and the objects a device makes: mapped
// buffers, textures, samplers, SPIR-V shaders, descriptor sets, pipelines,
// framebuffers, command lists, fences, queues and swap chains. Texture layouts
// are tracked per texture, so a barrier names only the layout wanted next.
// Objects are owned by the caller through unique_ptr and must die before the
// device that made them. A device without a window works headless.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace plume {

enum class RenderFormat : uint32_t {
    UNKNOWN = 0,
    R8G8B8A8_UNORM,
    B8G8R8A8_UNORM,
    R16G16B16A16_FLOAT,
    D32_FLOAT,
    R32_UINT,
    R32_FLOAT,
    R32G32_FLOAT,
    R32G32B32A32_FLOAT,
    R8G8B8A8_UNORM_VERTEX,  // four normalised bytes as a vertex input
};

// Bits of a sample-count set: bit n stands for 2^n samples.
enum RenderSampleCount : uint32_t {
    COUNT_1 = 1u << 0,
    COUNT_2 = 1u << 1,
    COUNT_4 = 1u << 2,
    COUNT_8 = 1u << 3,
};

enum class RenderShaderFormat : uint32_t { UNKNOWN = 0, SPIRV = 1 };

enum class RenderTextureLayout : uint32_t {
    UNKNOWN = 0,
    GENERAL,
    SHADER_READ,
    COLOR_WRITE,
    DEPTH_WRITE,
    COPY_SOURCE,
    COPY_DEST,
    RESOLVE_SOURCE,
    RESOLVE_DEST,
    PRESENT,
};

enum RenderBufferFlags : uint32_t {
    BUFFER_VERTEX = 1u << 0,
    BUFFER_INDEX = 1u << 1,
    BUFFER_UNIFORM = 1u << 2,
    BUFFER_STORAGE = 1u << 3,
    BUFFER_COPY_SOURCE = 1u << 4,
    BUFFER_COPY_DEST = 1u << 5,
};

// Where a buffer lives: UPLOAD and READBACK buffers are host-visible and mapped.
enum class RenderHeapType : uint32_t { DEFAULT = 0, UPLOAD, READBACK };

enum RenderTextureFlags : uint32_t {
    TEXTURE_SAMPLED = 1u << 0,
    TEXTURE_RENDER_TARGET = 1u << 1,
    TEXTURE_DEPTH_TARGET = 1u << 2,
};

enum class RenderFilter : uint32_t { NEAREST = 0, LINEAR };
enum class RenderTextureAddressMode : uint32_t { WRAP = 0, MIRROR, CLAMP };
enum class RenderComparisonFunction : uint32_t {
    NEVER = 0,
    LESS,
    EQUAL,
    LESS_EQUAL,
    GREATER,
    NOT_EQUAL,
    GREATER_EQUAL,
    ALWAYS
};
enum class RenderBlend : uint32_t {
    ZERO = 0,
    ONE,
    SRC_ALPHA,
    INV_SRC_ALPHA,
    DEST_ALPHA,
    INV_DEST_ALPHA,
    SRC_COLOR,
    DEST_COLOR
};
enum class RenderBlendOperation : uint32_t { ADD = 0, SUBTRACT, REV_SUBTRACT, MIN, MAX };
enum class RenderPrimitiveTopology : uint32_t { TRIANGLE_LIST = 0, TRIANGLE_STRIP };
enum class RenderDescriptorRangeType : uint32_t { SAMPLER = 0, TEXTURE, CONSTANT_BUFFER, STRUCTURED_BUFFER };
enum class RenderIndexFormat : uint32_t { UINT16 = 0, UINT32 };

enum RenderShaderStageFlags : uint32_t { STAGE_VERTEX = 1u << 0, STAGE_PIXEL = 1u << 1, STAGE_COMPUTE = 1u << 2 };

struct RenderBufferDesc {
    uint64_t size = 0;
    uint32_t flags = 0;
    RenderHeapType heap = RenderHeapType::DEFAULT;
};

struct RenderTextureDesc {
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t mip_levels = 1;
    RenderFormat format = RenderFormat::R8G8B8A8_UNORM;
    uint32_t sample_count = 1;  // 1, 2, 4 or 8
    uint32_t flags = TEXTURE_SAMPLED;
};

struct RenderSamplerDesc {
    RenderFilter min_filter = RenderFilter::LINEAR;
    RenderFilter mag_filter = RenderFilter::LINEAR;
    RenderFilter mip_filter = RenderFilter::LINEAR;
    RenderTextureAddressMode address_u = RenderTextureAddressMode::CLAMP;
    RenderTextureAddressMode address_v = RenderTextureAddressMode::CLAMP;
    RenderTextureAddressMode address_w = RenderTextureAddressMode::CLAMP;
    float mip_lod_bias = 0.0f;
    bool anisotropy = false;
};

class RenderBuffer {
public:
    virtual ~RenderBuffer() = default;
    // The host address of an UPLOAD or READBACK buffer (persistently mapped); null otherwise.
    virtual void* map() = 0;
    virtual void unmap() = 0;
    virtual uint64_t size() const = 0;
};

class RenderTexture {
public:
    virtual ~RenderTexture() = default;
    virtual const RenderTextureDesc& desc() const = 0;
    virtual RenderTextureLayout layout() const = 0;
};

class RenderSampler {
public:
    virtual ~RenderSampler() = default;
};

class RenderShader {
public:
    virtual ~RenderShader() = default;
};

struct RenderDescriptorRange {
    RenderDescriptorRangeType type = RenderDescriptorRangeType::TEXTURE;
    uint32_t binding = 0;
    uint32_t count = 1;
    const RenderSampler* immutable_sampler = nullptr;  // SAMPLER ranges only
};

struct RenderDescriptorSetDesc {
    std::vector<RenderDescriptorRange> ranges;
};

class RenderDescriptorSet {
public:
    virtual ~RenderDescriptorSet() = default;
    // The texture is read in the given layout (SHADER_READ or GENERAL).
    virtual void set_texture(uint32_t binding, const RenderTexture* texture,
                             RenderTextureLayout layout = RenderTextureLayout::SHADER_READ) = 0;
    virtual void set_sampler(uint32_t binding, const RenderSampler* sampler) = 0;
    virtual void set_buffer(uint32_t binding, const RenderBuffer* buffer, uint64_t offset = 0, uint64_t size = 0) = 0;
};

struct RenderPushConstantRange {
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t stages = STAGE_VERTEX | STAGE_PIXEL;
};

struct RenderPipelineLayoutDesc {
    std::vector<const RenderDescriptorSetDesc*> sets;
    std::vector<RenderPushConstantRange> push_constants;
};

class RenderPipelineLayout {
public:
    virtual ~RenderPipelineLayout() = default;
};

struct RenderInputElement {
    uint32_t location = 0;
    RenderFormat format = RenderFormat::R32G32_FLOAT;
    uint32_t offset = 0;
};

struct RenderBlendDesc {
    bool enabled = false;
    RenderBlend src = RenderBlend::ONE;
    RenderBlend dst = RenderBlend::ZERO;
    RenderBlendOperation op = RenderBlendOperation::ADD;
    RenderBlend src_alpha = RenderBlend::ONE;
    RenderBlend dst_alpha = RenderBlend::ZERO;
    RenderBlendOperation op_alpha = RenderBlendOperation::ADD;
    uint8_t write_mask = 0xF;
};

struct RenderGraphicsPipelineDesc {
    const RenderPipelineLayout* layout = nullptr;
    const RenderShader* vertex_shader = nullptr;
    const RenderShader* pixel_shader = nullptr;
    std::string vertex_entry = "main";
    std::string pixel_entry = "main";
    uint32_t vertex_stride = 0;  // one input slot; 0 = no vertex input
    std::vector<RenderInputElement> inputs;
    RenderPrimitiveTopology topology = RenderPrimitiveTopology::TRIANGLE_LIST;
    std::vector<RenderFormat> color_formats;
    std::vector<RenderBlendDesc> blends;  // one per colour format, or empty for no blending
    RenderFormat depth_format = RenderFormat::UNKNOWN;
    bool depth_test = false;
    bool depth_write = false;
    RenderComparisonFunction depth_function = RenderComparisonFunction::LESS_EQUAL;
    uint32_t sample_count = 1;
    // The pixel shader's specialization constants: entry i is constant id i.
    std::vector<uint32_t> pixel_constants;
};

class RenderPipeline {
public:
    virtual ~RenderPipeline() = default;
};

struct RenderFramebufferDesc {
    std::vector<const RenderTexture*> colors;
    const RenderTexture* depth = nullptr;
};

class RenderFramebuffer {
public:
    virtual ~RenderFramebuffer() = default;
    virtual uint32_t width() const = 0;
    virtual uint32_t height() const = 0;
};

struct RenderViewport {
    float x = 0, y = 0, width = 0, height = 0, min_depth = 0, max_depth = 1;
};

struct RenderRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct RenderTextureBarrier {
    RenderTexture* texture = nullptr;
    RenderTextureLayout layout = RenderTextureLayout::SHADER_READ;
};

class RenderCommandList {
public:
    virtual ~RenderCommandList() = default;
    virtual void begin() = 0;
    virtual void end() = 0;
    // Moves each texture from its tracked layout to the one given; buffers are
    // made visible to every later stage. Recording allocates nothing.
    virtual void barriers(const RenderTextureBarrier* textures, uint32_t count) = 0;
    void barriers(std::initializer_list<RenderTextureBarrier> textures) {
        barriers(textures.begin(), static_cast<uint32_t>(textures.size()));
    }
    void barriers(const std::vector<RenderTextureBarrier>& textures) {
        barriers(textures.data(), static_cast<uint32_t>(textures.size()));
    }
    virtual void barrier(RenderTexture* texture, RenderTextureLayout layout) = 0;
    virtual void set_pipeline(const RenderPipeline* pipeline) = 0;
    virtual void set_graphics_pipeline_layout(const RenderPipelineLayout* layout) = 0;
    virtual void set_graphics_descriptor_set(const RenderDescriptorSet* set, uint32_t index) = 0;
    virtual void set_graphics_push_constants(uint32_t offset, const void* data, uint32_t size) = 0;
    virtual void set_vertex_buffer(const RenderBuffer* buffer, uint64_t offset) = 0;
    virtual void set_index_buffer(const RenderBuffer* buffer, uint64_t offset, RenderIndexFormat format) = 0;
    virtual void set_viewports(const RenderViewport& viewport) = 0;
    virtual void set_scissors(const RenderRect& rect) = 0;
    // Begins rendering into the framebuffer (ends any earlier one); null ends it.
    virtual void set_framebuffer(const RenderFramebuffer* framebuffer) = 0;
    // Clears inside the bound framebuffer; a null rectangle clears all of it.
    virtual void clear_color(uint32_t attachment, const float rgba[4], const RenderRect* rect = nullptr) = 0;
    virtual void clear_depth(float depth, const RenderRect* rect = nullptr) = 0;
    virtual void draw_instanced(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                                uint32_t first_instance) = 0;
    virtual void draw_indexed_instanced(uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                                        int32_t vertex_offset, uint32_t first_instance) = 0;
    // Buffer rows are row_pitch bytes apart (a multiple of 256 keeps every device happy).
    virtual void copy_buffer_to_texture(const RenderBuffer* buffer, uint64_t offset, uint32_t row_pitch,
                                        RenderTexture* texture, uint32_t x, uint32_t y, uint32_t width,
                                        uint32_t height) = 0;
    virtual void copy_texture_to_buffer(RenderTexture* texture, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                        const RenderBuffer* buffer, uint64_t offset, uint32_t row_pitch) = 0;
    virtual void copy_buffer_region(const RenderBuffer* dst, uint64_t dst_offset, const RenderBuffer* src,
                                    uint64_t src_offset, uint64_t size) = 0;
    // Resolves a multisampled texture (RESOLVE_SOURCE) into a single-sampled one (RESOLVE_DEST).
    virtual void resolve_texture(RenderTexture* dst, RenderTexture* src) = 0;
};

class RenderCommandFence {
public:
    virtual ~RenderCommandFence() = default;
};

class RenderSwapChain;

class RenderCommandQueue {
public:
    virtual ~RenderCommandQueue() = default;
    // Submits the lists; the fence (optional) is signalled when they are done.
    // With a swap chain, the list waits for the acquired image and signals its present.
    virtual void execute_command_lists(RenderCommandList* const* lists, uint32_t count, RenderCommandFence* fence,
                                       RenderSwapChain* swap_chain) = 0;
    void execute_command_lists(std::initializer_list<RenderCommandList*> lists, RenderCommandFence* fence,
                               RenderSwapChain* swap_chain = nullptr) {
        execute_command_lists(lists.begin(), static_cast<uint32_t>(lists.size()), fence, swap_chain);
    }
    void execute_command_lists(const std::vector<RenderCommandList*>& lists, RenderCommandFence* fence,
                               RenderSwapChain* swap_chain = nullptr) {
        execute_command_lists(lists.data(), static_cast<uint32_t>(lists.size()), fence, swap_chain);
    }
    virtual void wait_for_command_fence(RenderCommandFence* fence) = 0;
};

class RenderSwapChain {
public:
    virtual ~RenderSwapChain() = default;
    // Takes the next image; false when the chain must be resized first.
    virtual bool acquire_texture(uint32_t* index) = 0;
    virtual RenderTexture* get_texture(uint32_t index) = 0;
    virtual uint32_t get_texture_count() const = 0;
    // False when the chain is out of date (resize it).
    virtual bool present(uint32_t index) = 0;
    // Rebuilds the images at the window's current size; false while the window has no area.
    virtual bool resize() = 0;
    virtual bool needs_resize() const = 0;
    virtual void set_vsync_enabled(bool enabled) = 0;
    virtual bool is_vsync_enabled() const = 0;
    virtual uint32_t width() const = 0;
    virtual uint32_t height() const = 0;
    virtual RenderFormat format() const = 0;
    // The display's refresh rate in Hz, 0 while unknown.
    virtual uint32_t refresh_rate() const = 0;
};

struct RenderDeviceCapabilities {
    bool sample_locations = false;
    bool present_wait = false;
    bool vsync_off = false;  // immediate or mailbox presentation exists (known once a swap chain exists)
    std::string device_name;
    bool software = false;  // a CPU implementation such as lavapipe
};

class RenderDevice {
public:
    virtual ~RenderDevice() = default;
    virtual std::unique_ptr<RenderBuffer> create_buffer(const RenderBufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderTexture> create_texture(const RenderTextureDesc& desc) = 0;
    virtual std::unique_ptr<RenderSampler> create_sampler(const RenderSamplerDesc& desc) = 0;
    // Null when the code is not SPIR-V the device accepts.
    virtual std::unique_ptr<RenderShader> create_shader(const void* code, size_t size, RenderShaderFormat format) = 0;
    virtual std::unique_ptr<RenderDescriptorSet> create_descriptor_set(const RenderDescriptorSetDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipelineLayout> create_pipeline_layout(const RenderPipelineLayoutDesc& desc) = 0;
    virtual std::unique_ptr<RenderPipeline> create_graphics_pipeline(const RenderGraphicsPipelineDesc& desc) = 0;
    virtual std::unique_ptr<RenderFramebuffer> create_framebuffer(const RenderFramebufferDesc& desc) = 0;
    virtual std::unique_ptr<RenderCommandQueue> create_command_queue() = 0;
    virtual std::unique_ptr<RenderCommandList> create_command_list() = 0;
    virtual std::unique_ptr<RenderCommandFence> create_command_fence() = 0;
    // Null when the window offers no Vulkan surface.
    virtual std::unique_ptr<RenderSwapChain> create_swap_chain(SDL_Window* window, uint32_t texture_count) = 0;
    // The sample-count set (RenderSampleCount bits) a format supports as a render target.
    virtual uint32_t get_sample_counts_supported(RenderFormat format) const = 0;
    virtual const RenderDeviceCapabilities& get_capabilities() const = 0;
    virtual void wait_idle() = 0;
};

struct RenderInterfaceDesc {
    // Turns on the Khronos validation layer when it is installed; its errors are counted.
    bool validation = false;
    // Instance extensions a window needs (from SDL_Vulkan_GetInstanceExtensions); empty headless.
    std::vector<std::string> instance_extensions;
    // Prefers a software device (lavapipe) when set, else a real GPU when present.
    bool prefer_software = false;
};

class RenderInterface {
public:
    virtual ~RenderInterface() = default;
    // Null when no Vulkan device can be used; the reason is in last_error().
    virtual std::unique_ptr<RenderDevice> create_device() = 0;
    virtual RenderShaderFormat get_shader_format() const = 0;
    virtual const std::string& last_error() const = 0;
    virtual bool validation_enabled() const = 0;
};

// Null when the Vulkan loader or an instance cannot be had (reason on standard error).
std::unique_ptr<RenderInterface> create_vulkan_interface(const RenderInterfaceDesc& desc);

// Validation-layer errors seen since start (all interfaces), and their messages.
uint32_t validation_error_count();
std::vector<std::string> validation_messages();

// The rule every upload follows: rows padded to a multiple of 256 bytes.
uint32_t padded_row_pitch(uint32_t row_bytes);

}  // namespace plume
