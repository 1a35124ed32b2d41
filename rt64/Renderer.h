#pragma once
// The GPU side of the kit: records a DrawList into the render targets, uploads
// RDRAM images into targets, reads targets back and draws the VI's picture
// into the output (swap-chain image or the headless present target). Callers
// hold the application's GPU-access lock.

#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plume/Plume.h"
#include "rt64/DrawList.h"
#include "rt64/RT64.h"
#include "rt64/TextureCache.h"
#include "rt64/TexturePacks.h"

namespace RT64 {

class Renderer {
public:
    Renderer(plume::RenderDevice* device, SharedQueueResources* shared, const uint8_t* rdram, uint32_t rdram_size);
    ~Renderer();
    // False when a shader or pipeline cannot be built (reason on standard error).
    bool init();

    // Records and runs one workload on the queue, waiting for it to finish;
    // the cache's images that are new since the last workload are copied first.
    void execute(const DrawList& list, TextureCache& cache, uint32_t scale, uint32_t sample_count,
                 plume::RenderCommandQueue* queue);
    // The replacement images draws may name; copied to the GPU when they change.
    void set_texture_packs(const TexturePackStore* packs) { packs_ = packs; }
    // TMEM images copied to the GPU so far (4 KiB each).
    uint64_t texture_uploads() const { return texture_uploads_; }

    // Reads a colour target as RGBA8 at its scale; the target is resolved first.
    bool read_rgba(RenderTarget* target, std::vector<uint8_t>& rgba, plume::RenderCommandQueue* queue);
    // Reads any single-sampled colour texture as 4-byte rows (its own channel
    // order; 16-bit float channels come back rounded to 8 bits).
    void read_texture(plume::RenderTexture* texture, std::vector<uint8_t>& pixels, plume::RenderCommandQueue* queue,
                      RenderTarget* resolve_first);
    // Reads a target in RDRAM layout at 1x (every scale-th pixel); depth as 16-bit values.
    bool read_rdram(RenderTarget* target, uint32_t height, std::vector<uint8_t>& out, plume::RenderCommandQueue* queue);
    // Writes an RDRAM image (host-order words) into a target, scaled up.
    void upload_rdram(RenderTarget* target, const uint8_t* image, size_t size, plume::RenderCommandQueue* queue);

    // Draws the VI's picture into output (its framebuffer fb) on list, fitting
    // 4:3 unless expand is set; the picture comes from a target or from RDRAM.
    // With downsample n > 1, each n x n block of the target is averaged.
    void draw_picture(plume::RenderCommandList* list, plume::RenderTexture* output, plume::RenderFramebuffer* fb,
                      const ViFramebuffer& vi, uint32_t downsample, bool expand, plume::RenderCommandQueue* queue);
    // The headless output, made (or remade) at the given size.
    plume::RenderTexture* offscreen_output(uint32_t width, uint32_t height, plume::RenderFramebuffer** fb);
    // The headless output as RGBA8 rows; false before the first present.
    bool read_output(std::vector<uint8_t>& rgba, uint32_t* width, uint32_t* height, plume::RenderCommandQueue* queue);

    // Forgets every target and its picture.
    void discard_targets();
    // The colour targets' format from now on and whether 16-bit images take the
    // console's dither and precision; refresh_targets remakes the ones made before.
    void set_color_mode(plume::RenderFormat format, bool console_color);
    // Remakes every target for a new scale, sample count or format; colour targets keep their pictures.
    void refresh_targets(uint32_t scale, uint32_t samples, plume::RenderCommandQueue* queue);
    RenderTarget* color_target(const FramebufferKey& key, uint32_t height, uint32_t scale, uint32_t samples,
                               plume::RenderCommandQueue* queue);
    RenderTarget* depth_target(uint32_t address, uint32_t width, uint32_t height, uint32_t scale, uint32_t samples);
    void resolve(RenderTarget* target, plume::RenderCommandList* list);

private:
    // Takes the target of key out of the manager when it is too short or made for
    // another scale or sample count (raising height to what a new one needs).
    std::unique_ptr<RenderTarget> retire_unfit_target(const FramebufferKey& key, uint32_t* height, uint32_t scale,
                                                      uint32_t samples);
    // Draws a colour target's picture into another made for the same framebuffer.
    void carry_picture(RenderTarget* from, RenderTarget* to, plume::RenderCommandQueue* queue);
    // The draws' pipeline; a variant that fixes nothing gives the shader that reads every word.
    plume::RenderPipeline* rdp_pipeline(uint32_t key, uint32_t samples, plume::RenderFormat format,
                                        const PixelVariant& variant);
    plume::RenderPipeline* blit_pipeline(plume::RenderFormat format, uint32_t samples);
    void grow(std::unique_ptr<plume::RenderBuffer>& buffer, uint64_t bytes, uint32_t flags);
    plume::RenderFramebuffer* framebuffer_for(RenderTarget* color, RenderTarget* depth);
    // Draws source (nearest texels, or each downsample x downsample block
    // averaged) over the bound framebuffer; without a set, the next of the present's sets.
    void blit(plume::RenderCommandList* list, plume::RenderTexture* source, float u_scale, float v_scale,
              bool keep_alpha, plume::RenderDescriptorSet* set = nullptr, uint32_t downsample = 1);

    plume::RenderDevice* device_;
    SharedQueueResources* shared_;
    const uint8_t* rdram_;
    uint32_t rdram_size_;

    std::unique_ptr<plume::RenderShader> rdp_vs_, rdp_ps_, blit_vs_, blit_ps_;
    plume::RenderDescriptorSetDesc rdp_set_desc_, blit_set_desc_;
    std::unique_ptr<plume::RenderPipelineLayout> rdp_layout_, blit_layout_;
    std::unique_ptr<plume::RenderDescriptorSet> rdp_set_;
    std::vector<std::unique_ptr<plume::RenderDescriptorSet>> blit_sets_;
    std::unique_ptr<plume::RenderDescriptorSet> upload_set_, carry_set_;
    uint32_t blit_set_next_ = 0;
    std::unique_ptr<plume::RenderSampler> nearest_, linear_;
    std::map<std::pair<uint32_t, PixelVariant>, std::unique_ptr<plume::RenderPipeline>> rdp_pipelines_;
    static constexpr uint32_t kMaxSpecializedPipelines = 1024;
    uint32_t specialized_pipelines_ = 0;
    std::map<uint32_t, std::unique_ptr<plume::RenderPipeline>> blit_pipelines_;
    std::unique_ptr<plume::RenderBuffer> vertices_, states_, tmem_, replacements_, staging_, readback_;
    const TexturePackStore* packs_ = nullptr;
    uint64_t packs_generation_ = 0;
    std::unique_ptr<plume::RenderCommandList> list_, aux_list_;  // workloads; uploads and read-backs
    std::unique_ptr<plume::RenderCommandFence> fence_, aux_fence_;
    std::map<std::pair<RenderTarget*, RenderTarget*>, std::unique_ptr<plume::RenderFramebuffer>> framebuffers_;
    std::unique_ptr<plume::RenderTexture> upload_texture_;
    std::unique_ptr<plume::RenderTexture> output_;
    std::unique_ptr<plume::RenderFramebuffer> output_fb_;
    std::unique_ptr<RenderTarget> vi_upload_;
    std::vector<std::pair<RenderTarget*, RenderTarget*>> op_targets_;  // per op of the list being recorded
    uint64_t texture_uploads_ = 0;
    plume::RenderFormat color_format_ = plume::RenderFormat::R8G8B8A8_UNORM;
    bool console_color_ = false;
};

}  // namespace RT64
