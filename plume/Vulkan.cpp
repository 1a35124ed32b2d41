// plume on Vulkan 1.3: dynamic rendering in place of render passes, one
// graphics queue shared by every command queue (submits are serialised), and
// broad pipeline barriers, which keep the recording simple and are cheap at
// the sizes the renderer kit uses.

#include "plume/Plume.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace plume {

namespace {

// Colour attachments one framebuffer may have (every Vulkan device offers 8).
constexpr uint32_t kMaxColorAttachments = 8;

// Counts validation errors for the whole process, whichever interface raised them. It goes on
// rising after the message list is full, so 70 errors give a count of 70 beside 64 stored
// messages.
std::atomic<uint32_t> g_validation_errors{0};
std::mutex g_validation_mutex;
// Guarded by g_validation_mutex, because the callback runs on whichever thread made the Vulkan
// call. Entries stay until the process ends.
std::vector<std::string> g_validation_messages;

// Runs inside the Vulkan call that caused the message, possibly on several threads at once. The
// messenger also asks for warnings, but the severity test drops them, so just errors are counted,
// stored and printed.
VKAPI_ATTR VkBool32 VKAPI_CALL on_validation_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                     VkDebugUtilsMessageTypeFlagsEXT,
                                                     const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
        g_validation_errors.fetch_add(1);
        std::lock_guard lock(g_validation_mutex);
        // The cap bounds memory when one mistake repeats every frame; later errors are still
        // counted and printed.
        if (g_validation_messages.size() < 64)
            g_validation_messages.emplace_back(data->pMessage ? data->pMessage : "");
        std::fprintf(stderr, "Vulkan validation: %s\n", data->pMessage ? data->pMessage : "");
    }
    // VK_FALSE lets the Vulkan call that raised the message carry on; VK_TRUE would make it fail.
    return VK_FALSE;
}

// A format without a case becomes VK_FORMAT_UNDEFINED. create_graphics_pipeline relies on this for
// the depth format, where undefined tells Vulkan that the pipeline has no depth attachment.
VkFormat to_vk(RenderFormat format) {
    switch (format) {
        case RenderFormat::R8G8B8A8_UNORM:
            return VK_FORMAT_R8G8B8A8_UNORM;
        case RenderFormat::B8G8R8A8_UNORM:
            return VK_FORMAT_B8G8R8A8_UNORM;
        case RenderFormat::R16G16B16A16_FLOAT:
            return VK_FORMAT_R16G16B16A16_SFLOAT;
        case RenderFormat::D32_FLOAT:
            return VK_FORMAT_D32_SFLOAT;
        case RenderFormat::R32_UINT:
            return VK_FORMAT_R32_UINT;
        case RenderFormat::R32_FLOAT:
            return VK_FORMAT_R32_SFLOAT;
        case RenderFormat::R32G32_FLOAT:
            return VK_FORMAT_R32G32_SFLOAT;
        case RenderFormat::R32G32B32A32_FLOAT:
            return VK_FORMAT_R32G32B32A32_SFLOAT;
        // Shares its Vulkan format with R8G8B8A8_UNORM, so the mapping cannot be reversed: from_vk
        // gives back the plain one.
        case RenderFormat::R8G8B8A8_UNORM_VERTEX:
            return VK_FORMAT_R8G8B8A8_UNORM;
        default:
            return VK_FORMAT_UNDEFINED;
    }
}

// Covers the two formats create_swap_chain looks for. A swap chain that had to take another
// surface format still works with its VkFormat but reports UNKNOWN here.
RenderFormat from_vk(VkFormat format) {
    switch (format) {
        case VK_FORMAT_R8G8B8A8_UNORM:
            return RenderFormat::R8G8B8A8_UNORM;
        case VK_FORMAT_B8G8R8A8_UNORM:
            return RenderFormat::B8G8R8A8_UNORM;
        default:
            return RenderFormat::UNKNOWN;
    }
}

bool is_depth(RenderFormat format) { return format == RenderFormat::D32_FLOAT; }

// The depth flag matters for SHADER_READ alone, where depth images have a read-only layout of
// their own. Barriers and descriptor writes both go through this function, so the layout named in
// a descriptor matches the one a barrier produced.
VkImageLayout to_vk(RenderTextureLayout layout, bool depth) {
    switch (layout) {
        case RenderTextureLayout::GENERAL:
            return VK_IMAGE_LAYOUT_GENERAL;
        case RenderTextureLayout::SHADER_READ:
            return depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        case RenderTextureLayout::COLOR_WRITE:
            return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        case RenderTextureLayout::DEPTH_WRITE:
            return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        // Vulkan has a single transfer-source layout, so copy and resolve sources end up the same;
        // the destinations below are paired in the same way.
        case RenderTextureLayout::COPY_SOURCE:
        case RenderTextureLayout::RESOLVE_SOURCE:
            return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        case RenderTextureLayout::COPY_DEST:
        case RenderTextureLayout::RESOLVE_DEST:
            return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        case RenderTextureLayout::PRESENT:
            return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        // A barrier must not ask for a layout that lands here: Vulkan accepts UNDEFINED as an old
        // layout but not as a new one.
        default:
            return VK_IMAGE_LAYOUT_UNDEFINED;
    }
}

VkFilter to_vk(RenderFilter f) { return f == RenderFilter::LINEAR ? VK_FILTER_LINEAR : VK_FILTER_NEAREST; }
VkSamplerAddressMode to_vk(RenderTextureAddressMode m) {
    switch (m) {
        case RenderTextureAddressMode::WRAP:
            return VK_SAMPLER_ADDRESS_MODE_REPEAT;
        case RenderTextureAddressMode::MIRROR:
            return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
        default:
            return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    }
}
// A plain cast, so the enumerators of RenderComparisonFunction must keep the numeric values of
// VkCompareOp. Reordering them would change depth tests without a compile error.
VkCompareOp to_vk(RenderComparisonFunction f) { return static_cast<VkCompareOp>(static_cast<uint32_t>(f)); }
VkBlendFactor to_vk(RenderBlend b) {
    switch (b) {
        case RenderBlend::ZERO:
            return VK_BLEND_FACTOR_ZERO;
        case RenderBlend::ONE:
            return VK_BLEND_FACTOR_ONE;
        case RenderBlend::SRC_ALPHA:
            return VK_BLEND_FACTOR_SRC_ALPHA;
        case RenderBlend::INV_SRC_ALPHA:
            return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        case RenderBlend::DEST_ALPHA:
            return VK_BLEND_FACTOR_DST_ALPHA;
        case RenderBlend::INV_DEST_ALPHA:
            return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
        case RenderBlend::SRC_COLOR:
            return VK_BLEND_FACTOR_SRC_COLOR;
        case RenderBlend::DEST_COLOR:
            return VK_BLEND_FACTOR_DST_COLOR;
    }
    // Reached just for a value outside the enumerators above; ONE is the fallback factor.
    return VK_BLEND_FACTOR_ONE;
}
// As with the comparison functions, this cast depends on RenderBlendOperation having the same
// numbers as VkBlendOp.
VkBlendOp to_vk(RenderBlendOperation op) { return static_cast<VkBlendOp>(static_cast<uint32_t>(op)); }
// Tests the bits one by one, so STAGE_VERTEX | STAGE_PIXEL gives both Vulkan bits, and a mask with
// none of the three gives 0.
VkShaderStageFlags to_vk_stages(uint32_t stages) {
    VkShaderStageFlags flags = 0;
    if (stages & STAGE_VERTEX)
        flags |= VK_SHADER_STAGE_VERTEX_BIT;
    if (stages & STAGE_PIXEL)
        flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if (stages & STAGE_COMPUTE)
        flags |= VK_SHADER_STAGE_COMPUTE_BIT;
    return flags;
}
VkDescriptorType to_vk(RenderDescriptorRangeType type) {
    switch (type) {
        case RenderDescriptorRangeType::SAMPLER:
            return VK_DESCRIPTOR_TYPE_SAMPLER;
        case RenderDescriptorRangeType::TEXTURE:
            return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        case RenderDescriptorRangeType::CONSTANT_BUFFER:
            return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        case RenderDescriptorRangeType::STRUCTURED_BUFFER:
            return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    }
    return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
}

class VulkanDevice;

// A buffer with a memory allocation of its own. Buffers outside the DEFAULT heap are mapped once
// in create_buffer and stay mapped until the memory is freed, which is why unmap() has nothing to
// do. For a DEFAULT-heap buffer map() returns null.
class VulkanBuffer final : public RenderBuffer {
public:
    VulkanDevice* device = nullptr;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    void* mapped = nullptr;
    // The size actually created, at least 4, so a buffer asked for with size 0 reports 4.
    uint64_t bytes = 0;
    ~VulkanBuffer() override;
    void* map() override { return mapped; }
    void unmap() override {}
    uint64_t size() const override { return bytes; }
};

// Wraps either an image made by create_texture, which has its own memory, or a swap-chain image,
// which has just a view of its own. Both carry their layout with them so that barriers need to
// name the new layout alone.
class VulkanTexture final : public RenderTexture {
public:
    VulkanDevice* device = nullptr;
    RenderTextureDesc description;
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // The Vulkan layout the image has once the commands recorded so far have run, not what the GPU
    // sees at this moment. barriers() updates it while recording, so lists that touch the same
    // texture must be submitted in the order they were recorded.
    VkImageLayout current = VK_IMAGE_LAYOUT_UNDEFINED;
    // The caller's layout behind `current`. It is stored separately because several
    // RenderTextureLayout values share one VkImageLayout and could not be told apart afterwards.
    RenderTextureLayout tracked = RenderTextureLayout::UNKNOWN;
    bool owned = true;  // swap-chain images belong to the chain
    ~VulkanTexture() override;
    const RenderTextureDesc& desc() const override { return description; }
    RenderTextureLayout layout() const override { return tracked; }
    VkImageAspectFlags aspect() const {
        return is_depth(description.format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
    }
};

class VulkanSampler final : public RenderSampler {
public:
    VulkanDevice* device = nullptr;
    VkSampler sampler = VK_NULL_HANDLE;
    ~VulkanSampler() override;
};

class VulkanShader final : public RenderShader {
public:
    VulkanDevice* device = nullptr;
    VkShaderModule module = VK_NULL_HANDLE;
    ~VulkanShader() override;
};

// Builds a set layout from a description. Both create_descriptor_set and create_pipeline_layout
// call it, each for a handle of its own: Vulkan treats identically defined layouts as compatible,
// so a set can be bound to a pipeline layout made from the same description. The caller owns the
// result.
VkDescriptorSetLayout make_set_layout(VkDevice device, const RenderDescriptorSetDesc& desc) {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    // Sized before the loop because the bindings keep pointers into it until the layout is
    // created. Growing it inside the loop could move the elements and leave those pointers
    // dangling.
    std::vector<VkSampler> samplers(desc.ranges.size(), VK_NULL_HANDLE);
    for (size_t i = 0; i < desc.ranges.size(); ++i) {
        const auto& r = desc.ranges[i];
        VkDescriptorSetLayoutBinding b{};
        b.binding = r.binding;
        b.descriptorType = to_vk(r.type);
        b.descriptorCount = r.count;
        // Bindings are visible to the vertex and pixel stages whatever the range says, so a shader
        // may read a binding from either one.
        b.stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
        // An immutable sampler becomes part of the layout, so its binding needs no set_sampler
        // call, and the sampler has to outlive the layouts that use it.
        if (r.type == RenderDescriptorRangeType::SAMPLER && r.immutable_sampler) {
            samplers[i] = static_cast<const VulkanSampler*>(r.immutable_sampler)->sampler;
            b.pImmutableSamplers = &samplers[i];
        }
        bindings.push_back(b);
    }
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = static_cast<uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    vkCreateDescriptorSetLayout(device, &info, nullptr, &layout);
    return layout;
}

// One descriptor set with a pool sized exactly for it. The set_ methods write to the set at once,
// so they must not touch a set that submitted work is still using.
class VulkanDescriptorSet final : public RenderDescriptorSet {
public:
    VulkanDevice* device = nullptr;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    // A copy of the description, kept so that type_of can find the declared type of a binding when
    // a buffer is written.
    RenderDescriptorSetDesc description;
    ~VulkanDescriptorSet() override;
    void set_texture(uint32_t binding, const RenderTexture* texture, RenderTextureLayout layout) override;
    void set_sampler(uint32_t binding, const RenderSampler* sampler) override;
    void set_buffer(uint32_t binding, const RenderBuffer* buffer, uint64_t offset, uint64_t size) override;
    // Looks the binding up in the description. A binding that is not listed is reported as a
    // sampled image.
    VkDescriptorType type_of(uint32_t binding) const {
        for (const auto& r : description.ranges)
            if (r.binding == binding)
                return to_vk(r.type);
        return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    }
};

class VulkanPipelineLayout final : public RenderPipelineLayout {
public:
    VulkanDevice* device = nullptr;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    // Layouts made for this object alone; the descriptor sets have their own, so either side can
    // be destroyed first.
    std::vector<VkDescriptorSetLayout> set_layouts;
    // Union of the stages of the push-constant ranges. set_graphics_push_constants passes it with
    // each push, as its caller gives no stages.
    VkShaderStageFlags push_stages = 0;
    ~VulkanPipelineLayout() override;
};

class VulkanPipeline final : public RenderPipeline {
public:
    VulkanDevice* device = nullptr;
    VkPipeline pipeline = VK_NULL_HANDLE;
    ~VulkanPipeline() override;
};

// A list of attachments and a size, with no Vulkan object behind it, since dynamic rendering takes
// the image views directly. It does not own the textures, so they must outlive it.
class VulkanFramebuffer final : public RenderFramebuffer {
public:
    std::vector<VulkanTexture*> colors;
    VulkanTexture* depth = nullptr;
    uint32_t w = 0, h = 0;
    uint32_t width() const override { return w; }
    uint32_t height() const override { return h; }
};

class VulkanFence final : public RenderCommandFence {
public:
    VulkanDevice* device = nullptr;
    VkFence fence = VK_NULL_HANDLE;
    // True from the submit that carries the fence until a wait has returned. It keeps
    // wait_for_command_fence from blocking forever on a fence that was never submitted.
    bool pending = false;
    ~VulkanFence() override;
};

// Records into one command buffer from a pool of its own. The order is begin(), barriers,
// set_framebuffer(), pipeline layout and state, draws, end(). Barriers, copies and resolves end
// the current rendering, so set_framebuffer() must be called again before further draws or clears.
class VulkanCommandList final : public RenderCommandList {
public:
    VulkanDevice* device = nullptr;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    // Set by set_graphics_pipeline_layout and dereferenced by the descriptor-set and push-constant
    // calls, so it has to be set before either of them.
    const VulkanPipelineLayout* layout = nullptr;
    const VulkanFramebuffer* framebuffer = nullptr;
    // True between vkCmdBeginRendering and vkCmdEndRendering. `framebuffer` may still be set while
    // this is false, for example after a barrier.
    bool rendering = false;
    ~VulkanCommandList() override;
    void begin() override;
    void end() override;
    using RenderCommandList::barriers;
    void barriers(const RenderTextureBarrier* textures, uint32_t count) override;
    void barrier(RenderTexture* texture, RenderTextureLayout layout) override {
        const RenderTextureBarrier one{texture, layout};
        barriers(&one, 1);
    }
    void set_pipeline(const RenderPipeline* pipeline) override {
        vkCmdBindPipeline(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                          static_cast<const VulkanPipeline*>(pipeline)->pipeline);
    }
    void set_graphics_pipeline_layout(const RenderPipelineLayout* l) override {
        layout = static_cast<const VulkanPipelineLayout*>(l);
    }
    // Binds against the pipeline layout set last, and `index` is the position of the set in that
    // layout's description. The layout must be compatible with the pipeline used for the draw.
    void set_graphics_descriptor_set(const RenderDescriptorSet* set, uint32_t index) override {
        VkDescriptorSet s = static_cast<const VulkanDescriptorSet*>(set)->set;
        vkCmdBindDescriptorSets(buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, layout->layout, index, 1, &s, 0, nullptr);
    }
    void set_graphics_push_constants(uint32_t offset, const void* data, uint32_t size) override {
        vkCmdPushConstants(buffer, layout->layout, layout->push_stages, offset, size, data);
    }
    // Uses binding 0, the single vertex binding that create_graphics_pipeline declares.
    void set_vertex_buffer(const RenderBuffer* b, uint64_t offset) override {
        VkBuffer vb = static_cast<const VulkanBuffer*>(b)->buffer;
        VkDeviceSize o = offset;
        vkCmdBindVertexBuffers(buffer, 0, 1, &vb, &o);
    }
    void set_index_buffer(const RenderBuffer* b, uint64_t offset, RenderIndexFormat format) override {
        vkCmdBindIndexBuffer(buffer, static_cast<const VulkanBuffer*>(b)->buffer, offset,
                             format == RenderIndexFormat::UINT32 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
    }
    void set_viewports(const RenderViewport& v) override {
        VkViewport vp{v.x, v.y, v.width, v.height, v.min_depth, v.max_depth};
        vkCmdSetViewport(buffer, 0, 1, &vp);
    }
    // Vulkan refuses a negative scissor offset, so left and top are raised to 0 and the size is
    // measured from the raised edge. Left -10 and right 50 give offset 0 and width 50, not 60; a
    // right edge left of the origin gives width 0.
    void set_scissors(const RenderRect& r) override {
        VkRect2D rect{{std::max(0, r.left), std::max(0, r.top)},
                      {static_cast<uint32_t>(std::max(0, r.right - std::max(0, r.left))),
                       static_cast<uint32_t>(std::max(0, r.bottom - std::max(0, r.top)))}};
        vkCmdSetScissor(buffer, 0, 1, &rect);
    }
    void set_framebuffer(const RenderFramebuffer* fb) override;
    void clear_color(uint32_t attachment, const float rgba[4], const RenderRect* rect) override;
    void clear_depth(float depth, const RenderRect* rect) override;
    // Needs an active rendering from set_framebuffer, a pipeline, and a viewport and scissor set
    // in this list, since pipelines leave both dynamic.
    void draw_instanced(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                        uint32_t first_instance) override {
        vkCmdDraw(buffer, vertex_count, instance_count, first_vertex, first_instance);
    }
    void draw_indexed_instanced(uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                                int32_t vertex_offset, uint32_t first_instance) override {
        vkCmdDrawIndexed(buffer, index_count, instance_count, first_index, vertex_offset, first_instance);
    }
    void copy_buffer_to_texture(const RenderBuffer* b, uint64_t offset, uint32_t row_pitch, RenderTexture* t,
                                uint32_t x, uint32_t y, uint32_t w, uint32_t h) override;
    void copy_texture_to_buffer(RenderTexture* t, uint32_t x, uint32_t y, uint32_t w, uint32_t h, const RenderBuffer* b,
                                uint64_t offset, uint32_t row_pitch) override;
    // Copies are not allowed inside a rendering, so the current one is ended first. Making the
    // result visible to later commands takes a barriers() call, whose global memory barrier covers
    // buffers too.
    void copy_buffer_region(const RenderBuffer* dst, uint64_t dst_offset, const RenderBuffer* src, uint64_t src_offset,
                            uint64_t size) override {
        end_rendering();
        // VkBufferCopy names the source offset first, whereas the parameters of this method start
        // with the destination.
        VkBufferCopy region{src_offset, dst_offset, size};
        vkCmdCopyBuffer(buffer, static_cast<const VulkanBuffer*>(src)->buffer,
                        static_cast<const VulkanBuffer*>(dst)->buffer, 1, &region);
    }
    void resolve_texture(RenderTexture* dst, RenderTexture* src) override;
    // Does nothing when no rendering is open, so commands that must run outside a rendering can
    // call it without checking.
    void end_rendering() {
        if (rendering) {
            vkCmdEndRendering(buffer);
            rendering = false;
        }
    }
};

class VulkanSwapChain;

// Holds no VkQueue of its own: it submits to the device's queue under queue_mutex, so several of
// these can exist and be used from different threads.
class VulkanQueue final : public RenderCommandQueue {
public:
    VulkanDevice* device = nullptr;
    using RenderCommandQueue::execute_command_lists;
    void execute_command_lists(RenderCommandList* const* lists, uint32_t count, RenderCommandFence* fence,
                               RenderSwapChain* swap_chain) override;
    void wait_for_command_fence(RenderCommandFence* fence) override;
};

// Window surface, swap chain and the semaphores that order a frame. A frame runs
// acquire_texture(), then one execute_command_lists() that names this chain, then present(): the
// submit waits for the acquire and signals what the present waits for. When needs_resize() is
// true, resize() rebuilds the chain.
class VulkanSwapChain final : public RenderSwapChain {
public:
    VulkanDevice* device = nullptr;
    SDL_Window* window = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSwapchainKHR chain = VK_NULL_HANDLE;
    VkFormat vk_format = VK_FORMAT_B8G8R8A8_UNORM;
    std::vector<std::unique_ptr<VulkanTexture>> textures;
    // Paired by index with present_semaphores. The pairs are kept when the chain is rebuilt and
    // destroyed with this object.
    std::vector<VkSemaphore> acquire_semaphores;
    std::vector<VkSemaphore> present_semaphores;
    uint32_t semaphore_index = 0;
    // Set by acquire_texture and cleared by the submit that waits on it, so a second submit in the
    // same frame does not wait on it again.
    VkSemaphore pending_acquire = VK_NULL_HANDLE;
    // Signalled by the submit that consumes pending_acquire, and cleared once present() has handed
    // it over.
    VkSemaphore pending_present = VK_NULL_HANDLE;
    // The number of images asked for; resize() fits it to the limits of the surface, so
    // get_texture_count() may differ.
    uint32_t requested = 3;
    uint32_t w = 0, h = 0;
    bool vsync = true;
    // Asks for a rebuild at the next resize(). It is set by a vsync change and by a present that
    // reports the chain as out of date or suboptimal.
    bool dirty = false;
    bool immediate_supported = false;
    bool mailbox_supported = false;
    ~VulkanSwapChain() override;
    bool acquire_texture(uint32_t* index) override;
    // The chain owns the returned texture. resize() and destroy_chain() delete it, so pointers and
    // framebuffers made from it must be renewed afterwards.
    RenderTexture* get_texture(uint32_t index) override {
        return index < textures.size() ? textures[index].get() : nullptr;
    }
    uint32_t get_texture_count() const override { return static_cast<uint32_t>(textures.size()); }
    bool present(uint32_t index) override;
    bool resize() override;
    bool needs_resize() const override;
    // The present mode is fixed when a swap chain is created, so a change takes effect at the next
    // resize(), which needs_resize() then asks for. Setting the current value again costs nothing.
    void set_vsync_enabled(bool enabled) override {
        if (enabled != vsync) {
            vsync = enabled;
            dirty = true;
        }
    }
    bool is_vsync_enabled() const override { return vsync; }
    uint32_t width() const override { return w; }
    uint32_t height() const override { return h; }
    RenderFormat format() const override { return from_vk(vk_format); }
    // Returns 0 when SDL cannot tell the display, its mode or its rate, so callers must not divide
    // by the result unchecked.
    uint32_t refresh_rate() const override {
        SDL_DisplayMode mode;
        int display = SDL_GetWindowDisplayIndex(window);
        if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
            return static_cast<uint32_t>(mode.refresh_rate);
        return 0;
    }
    void destroy_chain();
};

// Creates the other objects, which keep a raw pointer back to it and use it in their destructors,
// so it must be destroyed after them. The interface that made it must live longer still, because
// the device and its surfaces depend on that instance.
class VulkanDevice final : public RenderDevice {
public:
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queue_family = 0;
    VkPhysicalDeviceMemoryProperties memory_properties{};
    VkPhysicalDeviceLimits limits{};
    RenderDeviceCapabilities caps;
    // Vulkan requires that a queue is used by one thread at a time. Submits, presents and
    // wait_idle() take this lock. It is not recursive, so wait_idle() must not be called while
    // holding it.
    std::mutex queue_mutex;

    // `device` is null when create_device failed halfway, and then there is nothing to wait for or
    // destroy.
    ~VulkanDevice() override {
        if (device) {
            vkDeviceWaitIdle(device);
            vkDestroyDevice(device, nullptr);
        }
    }

    // Bit i of `bits` says that memory type i is allowed for the resource. With bits 0b0110, types
    // 1 and 2 are tried, and the first with all the wanted properties wins. UINT32_MAX means that
    // none fits; wanted = 0 accepts the first allowed type.
    uint32_t find_memory(uint32_t bits, VkMemoryPropertyFlags wanted) const {
        for (uint32_t i = 0; i < memory_properties.memoryTypeCount; ++i)
            if ((bits & (1u << i)) && (memory_properties.memoryTypes[i].propertyFlags & wanted) == wanted)
                return i;
        return UINT32_MAX;
    }

    // Creates the buffer, gives it memory and, outside the DEFAULT heap, maps it. On a failure the
    // half-built object is dropped and its destructor frees just the handles that exist.
    std::unique_ptr<RenderBuffer> create_buffer(const RenderBufferDesc& desc) override {
        auto b = std::make_unique<VulkanBuffer>();
        b->device = this;
        // Vulkan does not allow buffers of size 0, so an empty request still gets 4 bytes.
        b->bytes = std::max<uint64_t>(desc.size, 4);
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = b->bytes;
        // Both transfer usages are set on each buffer, so it can be either side of a copy without
        // a flag from the caller.
        info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        if (desc.flags & BUFFER_VERTEX)
            info.usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
        if (desc.flags & BUFFER_INDEX)
            info.usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
        if (desc.flags & BUFFER_UNIFORM)
            info.usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
        if (desc.flags & BUFFER_STORAGE)
            info.usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
        if (vkCreateBuffer(device, &info, nullptr, &b->buffer) != VK_SUCCESS)
            return nullptr;
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(device, b->buffer, &req);
        // Coherent memory makes CPU writes through the mapping available without flush calls,
        // which this class does not offer. Device-local memory is asked for when the CPU needs no
        // access.
        VkMemoryPropertyFlags wanted = desc.heap == RenderHeapType::DEFAULT
                                           ? VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT
                                           : VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        uint32_t type = find_memory(req.memoryTypeBits, wanted);
        // No type has the wanted properties, so take the first one the buffer allows.
        if (type == UINT32_MAX)
            type = find_memory(req.memoryTypeBits, 0);
        VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        alloc.allocationSize = req.size;
        alloc.memoryTypeIndex = type;
        if (vkAllocateMemory(device, &alloc, nullptr, &b->memory) != VK_SUCCESS)
            return nullptr;
        vkBindBufferMemory(device, b->buffer, b->memory, 0);
        // Mapped for the life of the buffer. Freeing the memory in the destructor also ends the
        // mapping.
        if (desc.heap != RenderHeapType::DEFAULT)
            vkMapMemory(device, b->memory, 0, VK_WHOLE_SIZE, 0, &b->mapped);
        return b;
    }

    // Creates a 2D image with its memory and a view over its mip levels. The new texture has an
    // undefined layout and undefined contents, so a barrier must come before its first use.
    std::unique_ptr<RenderTexture> create_texture(const RenderTextureDesc& desc) override {
        auto t = std::make_unique<VulkanTexture>();
        t->device = this;
        t->description = desc;
        const bool depth = is_depth(desc.format);
        VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = to_vk(desc.format);
        // Vulkan refuses zero extents, mip counts and sample counts, so they are raised to 1. The
        // stored description keeps the caller's values.
        info.extent = {std::max(1u, desc.width), std::max(1u, desc.height), 1};
        info.mipLevels = std::max(1u, desc.mip_levels);
        info.arrayLayers = 1;
        // The Vulkan sample flags equal the counts they stand for, 4 samples being the value 4, so
        // the cast holds for powers of two.
        info.samples = static_cast<VkSampleCountFlagBits>(std::max(1u, desc.sample_count));
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        if (desc.flags & TEXTURE_SAMPLED)
            info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
        if (desc.flags & TEXTURE_RENDER_TARGET)
            info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        // A depth format gets depth usage even without the flag, since a depth image is normally
        // rendered to.
        if (desc.flags & TEXTURE_DEPTH_TARGET || depth)
            info.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
        info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        if (vkCreateImage(device, &info, nullptr, &t->image) != VK_SUCCESS)
            return nullptr;
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(device, t->image, &req);
        VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        alloc.allocationSize = req.size;
        // Prefers device-local memory and falls back to the first type the image allows.
        alloc.memoryTypeIndex = find_memory(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        if (alloc.memoryTypeIndex == UINT32_MAX)
            alloc.memoryTypeIndex = find_memory(req.memoryTypeBits, 0);
        if (vkAllocateMemory(device, &alloc, nullptr, &t->memory) != VK_SUCCESS)
            return nullptr;
        vkBindImageMemory(device, t->image, t->memory, 0);
        VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        view.image = t->image;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = info.format;
        // The aspect follows from the format, so the description must be stored before this call.
        view.subresourceRange = {t->aspect(), 0, info.mipLevels, 0, 1};
        vkCreateImageView(device, &view, nullptr, &t->view);
        return t;
    }

    std::unique_ptr<RenderSampler> create_sampler(const RenderSamplerDesc& desc) override {
        auto s = std::make_unique<VulkanSampler>();
        s->device = this;
        VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
        info.magFilter = to_vk(desc.mag_filter);
        info.minFilter = to_vk(desc.min_filter);
        info.mipmapMode =
            desc.mip_filter == RenderFilter::LINEAR ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
        info.addressModeU = to_vk(desc.address_u);
        info.addressModeV = to_vk(desc.address_v);
        info.addressModeW = to_vk(desc.address_w);
        info.mipLodBias = desc.mip_lod_bias;
        info.anisotropyEnable = VK_FALSE;
        // Removes the upper limit on the mip level, so sampling can reach the smallest mip of the
        // texture's view.
        info.maxLod = VK_LOD_CLAMP_NONE;
        if (vkCreateSampler(device, &info, nullptr, &s->sampler) != VK_SUCCESS)
            return nullptr;
        return s;
    }

    // Accepts SPIR-V alone and checks what can be checked cheaply: 20 bytes is the five-word
    // header, and the code consists of 32-bit words, so its size must be a multiple of 4. Other
    // input gives null without reaching the driver.
    std::unique_ptr<RenderShader> create_shader(const void* code, size_t size, RenderShaderFormat format) override {
        if (format != RenderShaderFormat::SPIRV || code == nullptr || size < 20 || size % 4 != 0)
            return nullptr;
        uint32_t magic;
        std::memcpy(&magic, code, 4);
        // The first word must be the SPIR-V magic number in this machine's byte order, so a
        // byte-swapped module is turned down.
        if (magic != 0x07230203)
            return nullptr;
        auto s = std::make_unique<VulkanShader>();
        s->device = this;
        VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        info.codeSize = size;
        // The code is read as 32-bit words, so the caller's pointer must be aligned to 4 bytes.
        // Vulkan is done with it once the module exists.
        info.pCode = static_cast<const uint32_t*>(code);
        if (vkCreateShaderModule(device, &info, nullptr, &s->module) != VK_SUCCESS)
            return nullptr;
        return s;
    }

    // Makes the layout, a pool and the set in that order, since the pool is sized from the ranges
    // and the allocation needs the layout. The bindings hold nothing until the set_ methods write
    // them, except for immutable samplers.
    std::unique_ptr<RenderDescriptorSet> create_descriptor_set(const RenderDescriptorSetDesc& desc) override {
        auto s = std::make_unique<VulkanDescriptorSet>();
        s->device = this;
        s->description = desc;
        s->layout = make_set_layout(device, desc);
        std::vector<VkDescriptorPoolSize> sizes;
        // One pool entry per range. Two ranges of the same type give two entries, which Vulkan
        // adds together.
        for (const auto& r : desc.ranges)
            sizes.push_back({to_vk(r.type), r.count});
        VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        pool.maxSets = 1;
        pool.poolSizeCount = static_cast<uint32_t>(sizes.size());
        pool.pPoolSizes = sizes.data();
        if (vkCreateDescriptorPool(device, &pool, nullptr, &s->pool) != VK_SUCCESS)
            return nullptr;
        VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        alloc.descriptorPool = s->pool;
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &s->layout;
        if (vkAllocateDescriptorSets(device, &alloc, &s->set) != VK_SUCCESS)
            return nullptr;
        return s;
    }

    // The order of desc.sets decides the set numbers: the first is set 0 in the shaders and index
    // 0 in set_graphics_descriptor_set. The sets need just their descriptions here, not existing
    // descriptor sets.
    std::unique_ptr<RenderPipelineLayout> create_pipeline_layout(const RenderPipelineLayoutDesc& desc) override {
        auto l = std::make_unique<VulkanPipelineLayout>();
        l->device = this;
        for (const auto* set : desc.sets)
            l->set_layouts.push_back(make_set_layout(device, *set));
        std::vector<VkPushConstantRange> ranges;
        for (const auto& p : desc.push_constants) {
            ranges.push_back({to_vk_stages(p.stages), p.offset, p.size});
            l->push_stages |= to_vk_stages(p.stages);
        }
        VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        info.setLayoutCount = static_cast<uint32_t>(l->set_layouts.size());
        info.pSetLayouts = l->set_layouts.data();
        info.pushConstantRangeCount = static_cast<uint32_t>(ranges.size());
        info.pPushConstantRanges = ranges.data();
        if (vkCreatePipelineLayout(device, &info, nullptr, &l->layout) != VK_SUCCESS)
            return nullptr;
        return l;
    }

    // Translates the description into one Vulkan pipeline for dynamic rendering. The create infos
    // point at each other and at local vectors, so these locals must stay alive and unmoved until
    // vkCreateGraphicsPipelines returns.
    std::unique_ptr<RenderPipeline> create_graphics_pipeline(const RenderGraphicsPipelineDesc& desc) override {
        std::vector<VkSpecializationMapEntry> constant_entries;
        // Pixel constant i becomes specialization constant id i, a 4-byte value at offset 4 * i:
        // the third constant has id 2 and offset 8. The position in pixel_constants must therefore
        // match the constant_id in the shader.
        for (uint32_t i = 0; i < desc.pixel_constants.size(); ++i)
            constant_entries.push_back({i, i * uint32_t{sizeof(uint32_t)}, sizeof(uint32_t)});
        const VkSpecializationInfo constants{static_cast<uint32_t>(constant_entries.size()), constant_entries.data(),
                                             desc.pixel_constants.size() * sizeof(uint32_t),
                                             desc.pixel_constants.data()};
        VkPipelineShaderStageCreateInfo stages[2]{};
        stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                     nullptr,
                     0,
                     VK_SHADER_STAGE_VERTEX_BIT,
                     static_cast<const VulkanShader*>(desc.vertex_shader)->module,
                     desc.vertex_entry.c_str(),
                     nullptr};
        stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                     nullptr,
                     0,
                     VK_SHADER_STAGE_FRAGMENT_BIT,
                     static_cast<const VulkanShader*>(desc.pixel_shader)->module,
                     desc.pixel_entry.c_str(),
                     desc.pixel_constants.empty() ? nullptr : &constants};
        VkVertexInputBindingDescription binding{0, desc.vertex_stride, VK_VERTEX_INPUT_RATE_VERTEX};
        std::vector<VkVertexInputAttributeDescription> attributes;
        for (const auto& e : desc.inputs)
            attributes.push_back({e.location, 0, to_vk(e.format), e.offset});
        VkPipelineVertexInputStateCreateInfo input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
        // With a stride of 0 the pipeline reads no vertex buffer, so the vertex shader has to
        // produce its positions from the vertex index; inputs in the description are then ignored.
        if (desc.vertex_stride > 0) {
            input.vertexBindingDescriptionCount = 1;
            input.pVertexBindingDescriptions = &binding;
            input.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
            input.pVertexAttributeDescriptions = attributes.data();
        }
        VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
        assembly.topology = desc.topology == RenderPrimitiveTopology::TRIANGLE_STRIP
                                ? VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP
                                : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        // Just the counts are given. The rectangles are dynamic state, set while recording.
        VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
        viewport.viewportCount = 1;
        viewport.scissorCount = 1;
        VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        // With culling off the winding order does not hide triangles, so both sides are drawn.
        raster.cullMode = VK_CULL_MODE_NONE;
        raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
        raster.lineWidth = 1.0f;
        VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
        // Must equal the sample count of the attachments the pipeline draws to.
        multisample.rasterizationSamples = static_cast<VkSampleCountFlagBits>(std::max(1u, desc.sample_count));
        VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
        depth.depthTestEnable = desc.depth_test;
        depth.depthWriteEnable = desc.depth_write;
        depth.depthCompareOp = to_vk(desc.depth_function);
        std::vector<VkPipelineColorBlendAttachmentState> blends;
        for (size_t i = 0; i < desc.color_formats.size(); ++i) {
            // There must be one blend state for each colour attachment, so formats beyond the end
            // of desc.blends get the default description. Two formats with one blend entry use
            // that entry and then the default.
            RenderBlendDesc b = i < desc.blends.size() ? desc.blends[i] : RenderBlendDesc{};
            VkPipelineColorBlendAttachmentState s{};
            s.blendEnable = b.enabled;
            s.srcColorBlendFactor = to_vk(b.src);
            s.dstColorBlendFactor = to_vk(b.dst);
            s.colorBlendOp = to_vk(b.op);
            s.srcAlphaBlendFactor = to_vk(b.src_alpha);
            s.dstAlphaBlendFactor = to_vk(b.dst_alpha);
            s.alphaBlendOp = to_vk(b.op_alpha);
            // Passed through unchanged, so write_mask must use Vulkan's bits: red 1, green 2, blue
            // 4, alpha 8.
            s.colorWriteMask = b.write_mask;
            blends.push_back(s);
        }
        VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
        blend.attachmentCount = static_cast<uint32_t>(blends.size());
        blend.pAttachments = blends.data();
        // Keeping viewport and scissor dynamic lets one pipeline serve render targets of different
        // sizes.
        VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
        dynamic.dynamicStateCount = 2;
        dynamic.pDynamicStates = dynamic_states;
        std::vector<VkFormat> formats;
        for (auto f : desc.color_formats)
            formats.push_back(to_vk(f));
        // Replaces a render pass: the pipeline is tied to formats alone. They must match the views
        // that set_framebuffer attaches, in the same order.
        VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
        rendering.colorAttachmentCount = static_cast<uint32_t>(formats.size());
        rendering.pColorAttachmentFormats = formats.data();
        rendering.depthAttachmentFormat = to_vk(desc.depth_format);
        VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
        info.pNext = &rendering;
        info.stageCount = 2;
        info.pStages = stages;
        info.pVertexInputState = &input;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewport;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
        info.pDepthStencilState = &depth;
        info.pColorBlendState = &blend;
        info.pDynamicState = &dynamic;
        info.layout = static_cast<const VulkanPipelineLayout*>(desc.layout)->layout;
        auto p = std::make_unique<VulkanPipeline>();
        p->device = this;
        if (vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &p->pipeline) != VK_SUCCESS)
            return nullptr;
        return p;
    }

    // Refuses more colours than the fixed array in set_framebuffer can hold. Null entries in
    // desc.colors are not expected, while desc.depth may be null.
    std::unique_ptr<RenderFramebuffer> create_framebuffer(const RenderFramebufferDesc& desc) override {
        auto f = std::make_unique<VulkanFramebuffer>();
        if (desc.colors.size() > kMaxColorAttachments)
            return nullptr;
        for (const auto* c : desc.colors)
            f->colors.push_back(const_cast<VulkanTexture*>(static_cast<const VulkanTexture*>(c)));
        f->depth = const_cast<VulkanTexture*>(static_cast<const VulkanTexture*>(desc.depth));
        // The size comes from the first colour texture, or from the depth texture when there are
        // no colours, and stays 0 by 0 without either. The other attachments must be at least as
        // large, because this size becomes the render area.
        const RenderTexture* first = desc.colors.empty() ? desc.depth : desc.colors[0];
        if (first) {
            f->w = first->desc().width;
            f->h = first->desc().height;
        }
        return f;
    }

    // Queues are light wrappers, so making several adds no parallel work on the GPU: they feed the
    // same VkQueue.
    std::unique_ptr<RenderCommandQueue> create_command_queue() override {
        auto q = std::make_unique<VulkanQueue>();
        q->device = this;
        return q;
    }

    // Each list has its own pool, so different threads can record different lists without a lock.
    // Vulkan pools must not be used by two threads at once.
    std::unique_ptr<RenderCommandList> create_command_list() override {
        auto l = std::make_unique<VulkanCommandList>();
        l->device = this;
        VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        // Lets begin() reset the command buffer by itself instead of resetting the pool.
        pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pool.queueFamilyIndex = queue_family;
        if (vkCreateCommandPool(device, &pool, nullptr, &l->pool) != VK_SUCCESS)
            return nullptr;
        VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        alloc.commandPool = l->pool;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        vkAllocateCommandBuffers(device, &alloc, &l->buffer);
        return l;
    }

    // Starts unsignalled and not pending, so waiting on it before its first submit returns at
    // once.
    std::unique_ptr<RenderCommandFence> create_command_fence() override {
        auto f = std::make_unique<VulkanFence>();
        f->device = this;
        VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        vkCreateFence(device, &info, nullptr, &f->fence);
        return f;
    }

    // Makes a surface for the window, notes the present modes, picks a format and builds the
    // chain. Returns null if the window is null, has no Vulkan surface or cannot be presented to
    // from the device's queue family. The window must outlive the result.
    std::unique_ptr<RenderSwapChain> create_swap_chain(SDL_Window* window, uint32_t texture_count) override {
        if (window == nullptr)
            return nullptr;
        auto s = std::make_unique<VulkanSwapChain>();
        s->device = this;
        s->window = window;
        // Two images at least, so that one can be drawn while the other is shown.
        s->requested = std::max(2u, texture_count);
        if (SDL_Vulkan_CreateSurface(window, instance, &s->surface) != SDL_TRUE)
            return nullptr;
        VkBool32 supported = VK_FALSE;
        // create_device chooses the family for graphics alone, so presenting to this surface has
        // to be checked here.
        vkGetPhysicalDeviceSurfaceSupportKHR(physical, queue_family, s->surface, &supported);
        if (!supported)
            return nullptr;
        uint32_t count = 0;
        vkGetPhysicalDeviceSurfacePresentModesKHR(physical, s->surface, &count, nullptr);
        std::vector<VkPresentModeKHR> modes(count);
        vkGetPhysicalDeviceSurfacePresentModesKHR(physical, s->surface, &count, modes.data());
        for (auto m : modes) {
            if (m == VK_PRESENT_MODE_IMMEDIATE_KHR)
                s->immediate_supported = true;
            if (m == VK_PRESENT_MODE_MAILBOX_KHR)
                s->mailbox_supported = true;
        }
        // Known just once a surface exists, so this capability is filled in here and follows the
        // swap chain created last.
        caps.vsync_off = s->immediate_supported || s->mailbox_supported;
        vkGetPhysicalDeviceSurfaceFormatsKHR(physical, s->surface, &count, nullptr);
        std::vector<VkSurfaceFormatKHR> formats(count);
        vkGetPhysicalDeviceSurfaceFormatsKHR(physical, s->surface, &count, formats.data());
        s->vk_format = formats.empty() ? VK_FORMAT_B8G8R8A8_UNORM : formats[0].format;
        // Takes the first of the two 8-bit formats in the order the surface lists them. Without
        // either, the first listed format stays.
        for (auto f : formats)
            if (f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) {
                s->vk_format = f.format;
                break;
            }
        if (!s->resize()) {
            // A window without area yet: the chain is built at the first resize that has one.
        }
        return s;
    }

    // Returns sample counts as a bit mask, combining what the format supports with the device's
    // framebuffer limit. If the format cannot be an attachment at all, the answer is one sample.
    uint32_t get_sample_counts_supported(RenderFormat format) const override {
        VkImageFormatProperties props{};
        const bool depth = is_depth(format);
        VkImageUsageFlags usage =
            depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        if (vkGetPhysicalDeviceImageFormatProperties(physical, to_vk(format), VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
                                                     usage, 0, &props) != VK_SUCCESS)
            return COUNT_1;
        VkSampleCountFlags limit = depth ? limits.framebufferDepthSampleCounts : limits.framebufferColorSampleCounts;
        // The mask 0xF keeps the bits for 1, 2, 4 and 8 samples. Format counts 0b11111 with a
        // limit of 0b0101 give 0b0101, so 1 and 4 samples.
        return static_cast<uint32_t>(props.sampleCounts & limit) & 0xF;
    }

    const RenderDeviceCapabilities& get_capabilities() const override { return caps; }
    // vkDeviceWaitIdle needs the queue to itself, hence the lock. Submits from other threads are
    // held up until the GPU is idle.
    void wait_idle() override {
        std::lock_guard lock(queue_mutex);
        vkDeviceWaitIdle(device);
    }
};

// The checks cover a buffer whose creation stopped halfway. The caller must make sure the GPU has
// finished with it, as nothing here waits.
VulkanBuffer::~VulkanBuffer() {
    if (buffer)
        vkDestroyBuffer(device->device, buffer, nullptr);
    if (memory)
        vkFreeMemory(device->device, memory, nullptr);
}
VulkanTexture::~VulkanTexture() {
    if (view)
        vkDestroyImageView(device->device, view, nullptr);
    // Swap-chain images are destroyed together with the chain; destroying them here would free
    // them twice. Their views belong to this object and go in both cases.
    if (owned && image)
        vkDestroyImage(device->device, image, nullptr);
    if (memory)
        vkFreeMemory(device->device, memory, nullptr);
}
// After a failed creation the handle is null, which Vulkan's destroy functions ignore, so this and
// the similar destructors below need no check.
VulkanSampler::~VulkanSampler() { vkDestroySampler(device->device, sampler, nullptr); }
VulkanShader::~VulkanShader() { vkDestroyShaderModule(device->device, module, nullptr); }
VulkanDescriptorSet::~VulkanDescriptorSet() {
    // Destroying the pool frees the set allocated from it, so the set itself needs no call.
    if (pool)
        vkDestroyDescriptorPool(device->device, pool, nullptr);
    if (layout)
        vkDestroyDescriptorSetLayout(device->device, layout, nullptr);
}
VulkanPipelineLayout::~VulkanPipelineLayout() {
    vkDestroyPipelineLayout(device->device, layout, nullptr);
    for (auto l : set_layouts)
        vkDestroyDescriptorSetLayout(device->device, l, nullptr);
}
VulkanPipeline::~VulkanPipeline() { vkDestroyPipeline(device->device, pipeline, nullptr); }
VulkanFence::~VulkanFence() { vkDestroyFence(device->device, fence, nullptr); }
// Frees the command buffer along with the pool, so its last submit must have finished.
VulkanCommandList::~VulkanCommandList() { vkDestroyCommandPool(device->device, pool, nullptr); }

// `layout` is the layout the texture will have when the shader reads it, not its present one. A
// barrier to the same layout must come before the draw.
void VulkanDescriptorSet::set_texture(uint32_t binding, const RenderTexture* texture, RenderTextureLayout layout) {
    const auto* t = static_cast<const VulkanTexture*>(texture);
    VkDescriptorImageInfo image{VK_NULL_HANDLE, t->view, to_vk(layout, is_depth(t->description.format))};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.dstBinding = binding;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(device->device, 1, &write, 0, nullptr);
}
void VulkanDescriptorSet::set_sampler(uint32_t binding, const RenderSampler* sampler) {
    VkDescriptorImageInfo image{static_cast<const VulkanSampler*>(sampler)->sampler, VK_NULL_HANDLE,
                                VK_IMAGE_LAYOUT_UNDEFINED};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.dstBinding = binding;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(device->device, 1, &write, 0, nullptr);
}
// Writes one buffer range, as a uniform or storage buffer according to the declared binding. A
// size of 0 stands for everything from the offset to the end of the buffer.
void VulkanDescriptorSet::set_buffer(uint32_t binding, const RenderBuffer* buffer, uint64_t offset, uint64_t size) {
    const auto* b = static_cast<const VulkanBuffer*>(buffer);
    VkDescriptorBufferInfo info{b->buffer, offset, size == 0 ? VK_WHOLE_SIZE : size};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.dstBinding = binding;
    write.descriptorCount = 1;
    // Unlike textures and samplers, buffers come in two descriptor types, and the write must name
    // the one the layout declares.
    write.descriptorType = type_of(binding);
    write.pBufferInfo = &info;
    vkUpdateDescriptorSets(device->device, 1, &write, 0, nullptr);
}

// Drops the earlier recording and starts anew, so the previous submit of this list must have
// finished; waiting for its fence ensures that.
void VulkanCommandList::begin() {
    vkResetCommandBuffer(buffer, 0);
    VkCommandBufferBeginInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    // Each recording is submitted once; to run the commands again they have to be recorded again.
    info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(buffer, &info);
    // Forgets the state of the previous recording, so that clears are ignored until
    // set_framebuffer is called in this one.
    rendering = false;
    framebuffer = nullptr;
}

void VulkanCommandList::end() {
    end_rendering();
    vkEndCommandBuffer(buffer);
}

// Moves textures to new layouts and orders earlier work before later work. The old layouts come
// from the textures themselves. Any open rendering is ended, because layout changes are not
// allowed inside one.
void VulkanCommandList::barriers(const RenderTextureBarrier* textures, uint32_t count) {
    end_rendering();
    // In groups of a fixed size, so that recording never allocates.
    constexpr uint32_t kGroup = 16;
    VkImageMemoryBarrier images[kGroup];
    uint32_t done = 0;
    // The loop runs at least once, so a count of 0 still records the memory barrier and acts as a
    // plain wait between commands. With 20 textures it runs twice, for 16 and then 4.
    do {
        const uint32_t n = std::min(kGroup, count - done);
        for (uint32_t i = 0; i < n; ++i) {
            const RenderTextureBarrier& b = textures[done + i];
            auto* t = static_cast<VulkanTexture*>(b.texture);
            VkImageLayout wanted = to_vk(b.layout, is_depth(t->description.format));
            VkImageMemoryBarrier m{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
            // Earlier writes are made available and visible to later reads and writes. A barrier
            // is recorded even when old and new layout are equal, since the ordering is still
            // needed.
            m.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
            m.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
            // For a texture not used before, this is UNDEFINED, which lets the driver discard the
            // contents.
            m.oldLayout = t->current;
            m.newLayout = wanted;
            m.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            m.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            m.image = t->image;
            // Covers the whole mip chain, because `current` holds a single layout for the image.
            m.subresourceRange = {t->aspect(), 0, VK_REMAINING_MIP_LEVELS, 0, 1};
            images[i] = m;
            // Updated inside the loop, so a texture listed twice has its second barrier start from
            // the layout of the first.
            t->current = wanted;
            t->tracked = b.layout;
        }
        // Covers buffers and memory not named above, so uploads by copy_buffer_region need no
        // barrier of their own.
        VkMemoryBarrier memory{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        memory.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
        memory.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        vkCmdPipelineBarrier(buffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1,
                             &memory, 0, nullptr, n, images);
        done += n;
    } while (done < count);
}

// Opens a rendering on the given attachments, ending the one before. Null just ends it. The
// textures must already be in COLOR_WRITE and DEPTH_WRITE layout, and those barriers must be
// recorded first, as a barrier afterwards would end this rendering again.
void VulkanCommandList::set_framebuffer(const RenderFramebuffer* fb) {
    end_rendering();
    framebuffer = static_cast<const VulkanFramebuffer*>(fb);
    if (!framebuffer)
        return;
    VkRenderingAttachmentInfo colors[kMaxColorAttachments];
    uint32_t color_count = 0;
    for (auto* c : framebuffer->colors) {
        VkRenderingAttachmentInfo a{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        a.imageView = c->view;
        a.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        // Loading keeps the earlier contents, so a rendering interrupted by a copy or barrier can
        // be resumed by setting the same framebuffer. Clearing is left to clear_color and
        // clear_depth.
        a.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        colors[color_count++] = a;
    }
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    if (framebuffer->depth) {
        depth.imageView = framebuffer->depth->view;
        depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        depth.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    }
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea = {{0, 0}, {framebuffer->w, framebuffer->h}};
    info.layerCount = 1;
    info.colorAttachmentCount = color_count;
    info.pColorAttachments = colors;
    // Without a depth texture the pointer must be null, and the pipelines used must then have no
    // depth format.
    info.pDepthAttachment = framebuffer->depth ? &depth : nullptr;
    vkCmdBeginRendering(buffer, &info);
    rendering = true;
}

// Turns an optional rectangle into a clear area inside the framebuffer; no rectangle means the
// whole framebuffer. Vulkan requires clear areas to lie within the render area, hence the
// clamping.
VkClearRect clear_rect(const VulkanFramebuffer* fb, const RenderRect* rect) {
    VkClearRect r{};
    r.layerCount = 1;
    if (rect) {
        int32_t l = std::clamp<int32_t>(rect->left, 0, fb->w), t = std::clamp<int32_t>(rect->top, 0, fb->h);
        // Clamping right and bottom from l and t upwards keeps the sizes from going negative. In a
        // framebuffer 40 wide, left -5 and right 50 give 0 to 40, while left 30 and right 10 give
        // 30 to 30, an empty area.
        int32_t rr = std::clamp<int32_t>(rect->right, l, fb->w), b = std::clamp<int32_t>(rect->bottom, t, fb->h);
        r.rect = {{l, t}, {static_cast<uint32_t>(rr - l), static_cast<uint32_t>(b - t)}};
    } else {
        r.rect = {{0, 0}, {fb->w, fb->h}};
    }
    return r;
}

// Clears inside the open rendering, in order with the draws around it. `attachment` is the
// position in the framebuffer's colour list. Outside a rendering the call is ignored.
void VulkanCommandList::clear_color(uint32_t attachment, const float rgba[4], const RenderRect* rect) {
    if (!rendering || !framebuffer)
        return;
    VkClearAttachment a{VK_IMAGE_ASPECT_COLOR_BIT, attachment, {}};
    // 16 bytes are the four floats of rgba, so the attachment should have a float or normalised
    // format.
    std::memcpy(a.clearValue.color.float32, rgba, 16);
    VkClearRect r = clear_rect(framebuffer, rect);
    // Vulkan does not accept empty clear areas, so a rectangle wholly outside the framebuffer
    // clears nothing.
    if (r.rect.extent.width && r.rect.extent.height)
        vkCmdClearAttachments(buffer, 1, &a, 1, &r);
}

// Works like clear_color, but also needs a depth attachment. The depth should lie between 0 and 1.
void VulkanCommandList::clear_depth(float depth, const RenderRect* rect) {
    if (!rendering || !framebuffer || !framebuffer->depth)
        return;
    VkClearAttachment a{VK_IMAGE_ASPECT_DEPTH_BIT, 0, {}};
    a.clearValue.depthStencil = {depth, 0};
    VkClearRect r = clear_rect(framebuffer, rect);
    if (r.rect.extent.width && r.rect.extent.height)
        vkCmdClearAttachments(buffer, 1, &a, 1, &r);
}

// Copies one rectangle into mip level 0. The texture must have been moved to COPY_DEST beforehand,
// since its recorded layout is what the copy is told.
void VulkanCommandList::copy_buffer_to_texture(const RenderBuffer* b, uint64_t offset, uint32_t row_pitch,
                                               RenderTexture* t, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    end_rendering();
    auto* tex = static_cast<VulkanTexture*>(t);
    const uint32_t texel = tex->description.format == RenderFormat::R16G16B16A16_FLOAT ? 8 : 4;
    VkBufferImageCopy region{};
    region.bufferOffset = offset;
    // Vulkan counts the row length in texels, not bytes: a pitch of 256 bytes is 64 texels of 4
    // bytes, or 32 of 8 bytes. The pitch should be a multiple of the texel size, since the
    // division drops the remainder.
    region.bufferRowLength = row_pitch / texel;
    region.imageSubresource = {tex->aspect(), 0, 0, 1};
    region.imageOffset = {static_cast<int32_t>(x), static_cast<int32_t>(y), 0};
    region.imageExtent = {w, h, 1};
    vkCmdCopyBufferToImage(buffer, static_cast<const VulkanBuffer*>(b)->buffer, tex->image, tex->current, 1, &region);
}

// The counterpart of copy_buffer_to_texture, with the texture in COPY_SOURCE. The CPU may read the
// buffer once the submit's fence has been waited for.
void VulkanCommandList::copy_texture_to_buffer(RenderTexture* t, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                               const RenderBuffer* b, uint64_t offset, uint32_t row_pitch) {
    end_rendering();
    auto* tex = static_cast<VulkanTexture*>(t);
    const uint32_t texel = tex->description.format == RenderFormat::R16G16B16A16_FLOAT ? 8 : 4;
    VkBufferImageCopy region{};
    region.bufferOffset = offset;
    // The same change from bytes to texels; padded_row_pitch gives a pitch that divides evenly by
    // 4 and by 8.
    region.bufferRowLength = row_pitch / texel;
    region.imageSubresource = {tex->aspect(), 0, 0, 1};
    region.imageOffset = {static_cast<int32_t>(x), static_cast<int32_t>(y), 0};
    region.imageExtent = {w, h, 1};
    vkCmdCopyImageToBuffer(buffer, tex->image, tex->current, static_cast<const VulkanBuffer*>(b)->buffer, 1, &region);
}

// Averages a multisampled colour texture into a single-sampled one. Barriers to RESOLVE_SOURCE and
// RESOLVE_DEST must come first, and both textures need the same format.
void VulkanCommandList::resolve_texture(RenderTexture* dst, RenderTexture* src) {
    end_rendering();
    auto* d = static_cast<VulkanTexture*>(dst);
    auto* s = static_cast<VulkanTexture*>(src);
    VkImageResolve region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    // The area both textures share, from the top left corner: 1920 by 1080 into 1280 by 1080
    // resolves 1280 by 1080. Nothing is scaled.
    region.extent = {std::min(d->description.width, s->description.width),
                     std::min(d->description.height, s->description.height), 1};
    vkCmdResolveImage(buffer, s->image, s->current, d->image, d->current, 1, &region);
}

// Submits the lists in array order as one batch. With a swap chain, the batch waits for the
// acquired image and signals the semaphore that present() waits on, so the submit that finishes
// the frame's image should be the one naming the chain.
void VulkanQueue::execute_command_lists(RenderCommandList* const* lists, uint32_t count, RenderCommandFence* fence,
                                        RenderSwapChain* swap_chain) {
    // A few lists go through a fixed array; more (never in a frame) through the heap.
    constexpr uint32_t kFixedLists = 8;
    VkCommandBuffer fixed[kFixedLists];
    std::vector<VkCommandBuffer> many;
    VkCommandBuffer* buffers = fixed;
    if (count > kFixedLists) {
        many.resize(count);
        buffers = many.data();
    }
    for (uint32_t i = 0; i < count; ++i)
        buffers[i] = static_cast<VulkanCommandList*>(lists[i])->buffer;
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = count;
    submit.pCommandBuffers = buffers;
    // The whole batch waits for the image, even commands that do not touch it.
    VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    auto* chain = static_cast<VulkanSwapChain*>(swap_chain);
    // The semaphores are used once per acquire. A later submit naming the chain finds
    // pending_acquire cleared and runs without them.
    if (chain && chain->pending_acquire) {
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &chain->pending_acquire;
        submit.pWaitDstStageMask = &wait_stage;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &chain->pending_present;
    }
    VkFence f = VK_NULL_HANDLE;
    if (fence) {
        auto* vf = static_cast<VulkanFence*>(fence);
        // A fence must be unsignalled when it is submitted, and an earlier wait leaves it
        // signalled. Its previous submit must have finished before it is used again.
        vkResetFences(device->device, 1, &vf->fence);
        vf->pending = true;
        f = vf->fence;
    }
    std::lock_guard lock(device->queue_mutex);
    vkQueueSubmit(device->queue, 1, &submit, f);
    // Cleared after the submit because the submit info points at this very field.
    if (chain)
        chain->pending_acquire = VK_NULL_HANDLE;
}

// Blocks without a time limit until the submit that carried the fence has finished. A null fence,
// one never submitted, or one already waited for returns at once.
void VulkanQueue::wait_for_command_fence(RenderCommandFence* fence) {
    auto* vf = static_cast<VulkanFence*>(fence);
    if (!vf || !vf->pending)
        return;
    vkWaitForFences(device->device, 1, &vf->fence, VK_TRUE, UINT64_MAX);
    vf->pending = false;
}

// The chain goes before the surface it was created on, as Vulkan requires.
VulkanSwapChain::~VulkanSwapChain() {
    destroy_chain();
    for (auto s : acquire_semaphores)
        vkDestroySemaphore(device->device, s, nullptr);
    for (auto s : present_semaphores)
        vkDestroySemaphore(device->device, s, nullptr);
    if (surface)
        vkDestroySurfaceKHR(device->instance, surface, nullptr);
}

// Waits for the GPU first, since submitted work may still use the images. The views go before the
// images they refer to. The wait takes queue_mutex, so the caller must not hold it.
void VulkanSwapChain::destroy_chain() {
    if (!chain)
        return;
    device->wait_idle();
    textures.clear();
    vkDestroySwapchainKHR(device->device, chain, nullptr);
    chain = VK_NULL_HANDLE;
}

// Also true while no chain exists yet, so a window that began without area is tried again.
// Otherwise the drawable size in pixels is compared with the size of the chain.
bool VulkanSwapChain::needs_resize() const {
    if (dirty || !chain)
        return true;
    int pw = 0, ph = 0;
    SDL_Vulkan_GetDrawableSize(window, &pw, &ph);
    return static_cast<uint32_t>(pw) != w || static_cast<uint32_t>(ph) != h;
}

// Builds the chain or replaces it. For a window without area it returns false and leaves an
// existing chain untouched. After success the textures are new objects with undefined layouts.
bool VulkanSwapChain::resize() {
    VkSurfaceCapabilitiesKHR caps;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physical, surface, &caps);
    VkExtent2D extent = caps.currentExtent;
    // This value means that the surface leaves its size to the swap chain, so the size is taken
    // from SDL.
    if (extent.width == UINT32_MAX) {
        int pw = 0, ph = 0;
        SDL_Vulkan_GetDrawableSize(window, &pw, &ph);
        extent = {static_cast<uint32_t>(pw), static_cast<uint32_t>(ph)};
    }
    if (extent.width == 0 || extent.height == 0)
        return false;
    VkSwapchainKHR old = chain;
    // The old images and views may still be in use by submitted work, so they are deleted only
    // after the GPU is idle.
    if (old)
        device->wait_idle();
    textures.clear();
    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = surface;
    // Raises the request to the surface's minimum, then lowers it to the maximum, where 0 means no
    // maximum. A request of 3 with limits 2 and 0 stays 3; with a maximum of 2 it becomes 2.
    info.minImageCount = std::max(caps.minImageCount, requested);
    if (caps.maxImageCount)
        info.minImageCount = std::min(info.minImageCount, caps.maxImageCount);
    info.imageFormat = vk_format;
    info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // FIFO waits for the display and is the one mode that Vulkan guarantees, so it is both the
    // vsync mode and the last fallback.
    info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    if (!vsync)
        info.presentMode = immediate_supported ? VK_PRESENT_MODE_IMMEDIATE_KHR
                           : mailbox_supported ? VK_PRESENT_MODE_MAILBOX_KHR
                                               : VK_PRESENT_MODE_FIFO_KHR;
    // Without a mode that skips the wait, the setting returns to true, so is_vsync_enabled()
    // reports what the display really does.
    if (!immediate_supported && !mailbox_supported)
        vsync = true;
    info.clipped = VK_TRUE;
    // Naming the old chain lets the driver hand its resources over. The old chain is retired by
    // this call even if it fails, so it is destroyed on both paths.
    info.oldSwapchain = old;
    if (vkCreateSwapchainKHR(device->device, &info, nullptr, &chain) != VK_SUCCESS) {
        // Leaves a state without a chain: acquire_texture() then returns false and needs_resize()
        // stays true.
        chain = VK_NULL_HANDLE;
        if (old)
            vkDestroySwapchainKHR(device->device, old, nullptr);
        return false;
    }
    if (old)
        vkDestroySwapchainKHR(device->device, old, nullptr);
    uint32_t count = 0;
    // The driver may create more images than asked for, so the real number is read back.
    vkGetSwapchainImagesKHR(device->device, chain, &count, nullptr);
    std::vector<VkImage> images(count);
    vkGetSwapchainImagesKHR(device->device, chain, &count, images.data());
    for (VkImage image : images) {
        auto t = std::make_unique<VulkanTexture>();
        t->device = device;
        // The destructor then destroys the view but leaves the image to the chain.
        t->owned = false;
        t->image = image;
        t->description.width = extent.width;
        t->description.height = extent.height;
        t->description.format = from_vk(vk_format);
        t->description.flags = TEXTURE_RENDER_TARGET;
        VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        view.image = image;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = vk_format;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCreateImageView(device->device, &view, nullptr, &t->view);
        textures.push_back(std::move(t));
    }
    // Tops the list up to one pair more than there are images: 3 images give 4 pairs. Pairs from
    // an earlier chain are kept, so a rebuild with the same or a smaller count adds none.
    while (acquire_semaphores.size() < count + 1) {
        VkSemaphoreCreateInfo s{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        VkSemaphore a, p;
        vkCreateSemaphore(device->device, &s, nullptr, &a);
        vkCreateSemaphore(device->device, &s, nullptr, &p);
        acquire_semaphores.push_back(a);
        present_semaphores.push_back(p);
    }
    w = extent.width;
    h = extent.height;
    dirty = false;
    return true;
}

// Blocks until an image is available and stores its index. The image may still be in use by the
// display when this returns; the GPU waits for it through pending_acquire. False means there is no
// image to draw, and present() must not follow.
bool VulkanSwapChain::acquire_texture(uint32_t* index) {
    if (!chain)
        return false;
    // Steps through the pairs in turn. The list cannot be empty here, because an existing chain
    // means that resize() has filled it.
    semaphore_index = (semaphore_index + 1) % acquire_semaphores.size();
    VkSemaphore acquire = acquire_semaphores[semaphore_index];
    VkResult r = vkAcquireNextImageKHR(device->device, chain, UINT64_MAX, acquire, VK_NULL_HANDLE, index);
    // A suboptimal chain has still delivered an image and will signal the semaphore, so the frame
    // goes on; present() notes the need for a rebuild.
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR)
        return false;
    pending_acquire = acquire;
    pending_present = present_semaphores[semaphore_index];
    return true;
}

// Queues the image for display after the frame's submit has signalled pending_present. The image
// must have been moved to the PRESENT layout by then. The result is false when the image was not
// shown.
bool VulkanSwapChain::present(uint32_t index) {
    VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    info.waitSemaphoreCount = pending_present ? 1 : 0;
    info.pWaitSemaphores = &pending_present;
    info.swapchainCount = 1;
    info.pSwapchains = &chain;
    info.pImageIndices = &index;
    VkResult r;
    {
        // Presenting uses the same VkQueue as the submits, so it takes the same lock.
        std::lock_guard lock(device->queue_mutex);
        r = vkQueuePresentKHR(device->queue, &info);
    }
    pending_present = VK_NULL_HANDLE;
    // A suboptimal present has shown the image and counts as success, but the chain is still
    // marked for a rebuild.
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR)
        dirty = true;
    return r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR;
}

// Owns the Vulkan instance and, with validation, the messenger that feeds on_validation_message.
// It must outlive the devices it creates, as they use its instance.
class VulkanInterface final : public RenderInterface {
public:
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    bool validation = false;
    bool prefer_software = false;
    // True when the caller asked for instance extensions, taken as a sign that windows will be
    // used; create_device then enables the swap-chain extension.
    bool surfaces = false;
    std::string error;

    ~VulkanInterface() override {
        if (messenger) {
            // Debug-utils functions belong to an extension and are fetched at run time. The
            // messenger must go before the instance it belongs to.
            auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
                vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
            if (destroy)
                destroy(instance, messenger, nullptr);
        }
        if (instance)
            vkDestroyInstance(instance, nullptr);
    }

    RenderShaderFormat get_shader_format() const override { return RenderShaderFormat::SPIRV; }
    const std::string& last_error() const override { return error; }
    bool validation_enabled() const override { return validation; }

    // Scores the GPUs, takes the best and opens it with one graphics queue. On failure it returns
    // null and last_error() says why.
    std::unique_ptr<RenderDevice> create_device() override {
        uint32_t count = 0;
        vkEnumeratePhysicalDevices(instance, &count, nullptr);
        std::vector<VkPhysicalDevice> devices(count);
        vkEnumeratePhysicalDevices(instance, &count, devices.data());
        VkPhysicalDevice chosen = VK_NULL_HANDLE;
        // Starts below the lowest score, so that a device of an unlisted type, with score 0, can
        // still be chosen when it is the only one.
        int best = -1;
        uint32_t family = 0;
        for (VkPhysicalDevice d : devices) {
            VkPhysicalDeviceProperties props;
            vkGetPhysicalDeviceProperties(d, &props);
            // The backend calls dynamic rendering as a core function, which needs 1.3 from the
            // device itself and not just from the loader.
            if (props.apiVersion < VK_API_VERSION_1_3)
                continue;
            uint32_t qcount = 0;
            vkGetPhysicalDeviceQueueFamilyProperties(d, &qcount, nullptr);
            std::vector<VkQueueFamilyProperties> families(qcount);
            vkGetPhysicalDeviceQueueFamilyProperties(d, &qcount, families.data());
            int f = -1;
            // The first family with graphics is enough, since copies are allowed on graphics
            // queues too.
            for (uint32_t i = 0; i < qcount; ++i)
                if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
                    f = static_cast<int>(i);
                    break;
                }
            if (f < 0)
                continue;
            int score = 0;
            switch (props.deviceType) {
                case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
                    score = 4;
                    break;
                case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
                    score = 3;
                    break;
                case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
                    score = 2;
                    break;
                case VK_PHYSICAL_DEVICE_TYPE_CPU:
                    // A software device normally comes after the real GPUs, with 1 against 2 to 4.
                    // With prefer_software its 5 beats a discrete GPU's 4.
                    score = prefer_software ? 5 : 1;
                    break;
                default:
                    score = 0;
                    break;
            }
            // A strict comparison, so of two equal devices the one listed first wins.
            if (score > best) {
                best = score;
                chosen = d;
                family = static_cast<uint32_t>(f);
            }
        }
        if (!chosen) {
            error = "No Vulkan 1.3 device with a graphics queue was found";
            return nullptr;
        }
        auto device = std::make_unique<VulkanDevice>();
        device->instance = instance;
        device->physical = chosen;
        device->queue_family = family;
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(chosen, &props);
        device->limits = props.limits;
        device->caps.device_name = props.deviceName;
        device->caps.software = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
        vkGetPhysicalDeviceMemoryProperties(chosen, &device->memory_properties);

        uint32_t ext_count = 0;
        vkEnumerateDeviceExtensionProperties(chosen, nullptr, &ext_count, nullptr);
        std::vector<VkExtensionProperties> exts(ext_count);
        vkEnumerateDeviceExtensionProperties(chosen, nullptr, &ext_count, exts.data());
        std::vector<const char*> enabled;
        for (const auto& e : exts) {
            // Headless use leaves the extension out, so a device that cannot present still works.
            if (surfaces && std::strcmp(e.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0)
                enabled.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
            if (std::strcmp(e.extensionName, "VK_EXT_sample_locations") == 0)
                device->caps.sample_locations = true;
        }
        if (!device->caps.sample_locations)
            device->caps.sample_locations = props.limits.standardSampleLocations == VK_TRUE;
        float priority = 1.0f;
        VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        queue.queueFamilyIndex = family;
        queue.queueCount = 1;
        queue.pQueuePriorities = &priority;
        // Dynamic rendering must be switched on explicitly even though 1.3 devices have to support
        // it; vkCmdBeginRendering depends on it.
        VkPhysicalDeviceVulkan13Features features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
        features13.dynamicRendering = VK_TRUE;
        VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
        info.pNext = &features13;
        info.queueCreateInfoCount = 1;
        info.pQueueCreateInfos = &queue;
        info.enabledExtensionCount = static_cast<uint32_t>(enabled.size());
        info.ppEnabledExtensionNames = enabled.data();
        if (vkCreateDevice(chosen, &info, nullptr, &device->device) != VK_SUCCESS) {
            error = "The Vulkan device could not be created";
            return nullptr;
        }
        vkGetDeviceQueue(device->device, family, 0, &device->queue);
        return device;
    }
};

}  // namespace

uint32_t validation_error_count() { return g_validation_errors.load(); }

// Returns a copy made under the lock, so the caller can read it while other threads add messages.
std::vector<std::string> validation_messages() {
    std::lock_guard lock(g_validation_mutex);
    return g_validation_messages;
}

// Rounds a row size up to a multiple of 256. For 1000 bytes the rest is 232, so 24 are added to
// give 1024; 512 and 0 come back unchanged.
uint32_t padded_row_pitch(uint32_t row_bytes) {
    const uint32_t rest = row_bytes % 256;
    return rest == 0 ? row_bytes : row_bytes + (256 - rest);
}

// Checks the loader, creates an instance with the requested extensions and, if wanted and
// installed, the validation layer. Returns null on failure, with the reason on stderr because
// there is no interface yet to hold it.
std::unique_ptr<RenderInterface> create_vulkan_interface(const RenderInterfaceDesc& desc) {
    auto vi = std::make_unique<VulkanInterface>();
    vi->prefer_software = desc.prefer_software;
    uint32_t version = 0;
    if (vkEnumerateInstanceVersion(&version) != VK_SUCCESS || version < VK_API_VERSION_1_3) {
        std::fprintf(stderr, "plume: the Vulkan loader offers no Vulkan 1.3\n");
        return nullptr;
    }
    std::vector<const char*> layers;
    std::vector<const char*> extensions;
    // The pointers refer to the strings in desc, which live until the call returns; the vector
    // must not be used after that.
    for (const auto& e : desc.instance_extensions)
        extensions.push_back(e.c_str());
    vi->surfaces = !desc.instance_extensions.empty();
    // A missing layer is not an error: the interface is created without it, and
    // validation_enabled() returns false.
    if (desc.validation) {
        uint32_t count = 0;
        vkEnumerateInstanceLayerProperties(&count, nullptr);
        std::vector<VkLayerProperties> props(count);
        vkEnumerateInstanceLayerProperties(&count, props.data());
        for (const auto& p : props)
            if (std::strcmp(p.layerName, "VK_LAYER_KHRONOS_validation") == 0) {
                layers.push_back("VK_LAYER_KHRONOS_validation");
                extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
                vi->validation = true;
            }
    }
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "rt64";
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;
    info.enabledLayerCount = static_cast<uint32_t>(layers.size());
    info.ppEnabledLayerNames = layers.data();
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    if (vkCreateInstance(&info, nullptr, &vi->instance) != VK_SUCCESS) {
        std::fprintf(stderr, "plume: the Vulkan instance could not be created\n");
        return nullptr;
    }
    // One instance of each kind (with and without validation) lives until the
    // process ends, so the loader keeps the driver and layer libraries loaded:
    // reloading them for every interface is slow, and unloading them strands
    // what they allocated for themselves.
    static std::mutex anchor_mutex;
    // Slot 0 is for instances without validation and slot 1 for those with it, because the two
    // load different layers. Guarded by anchor_mutex, as interfaces may be created from several
    // threads.
    static VkInstance anchors[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
    {
        std::lock_guard lock(anchor_mutex);
        VkInstance& anchor = anchors[vi->validation ? 1 : 0];
        if (anchor == VK_NULL_HANDLE) {
            // The same application info and layers, but no extensions, as this instance is never
            // used for drawing or windows.
            VkInstanceCreateInfo plain = info;
            plain.enabledExtensionCount = 0;
            plain.ppEnabledExtensionNames = nullptr;
            if (vkCreateInstance(&plain, nullptr, &anchor) != VK_SUCCESS)
                anchor = VK_NULL_HANDLE;
        }
    }
    if (vi->validation) {
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(vi->instance, "vkCreateDebugUtilsMessengerEXT"));
        VkDebugUtilsMessengerCreateInfoEXT m{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
        m.messageSeverity =
            VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
        m.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
        m.pfnUserCallback = on_validation_message;
        // Without the function the messenger stays null, which the destructor checks for; the
        // layer then runs, but its messages do not reach the callback.
        if (create)
            create(vi->instance, &m, nullptr, &vi->messenger);
    }
    return vi;
}

}  // namespace plume
