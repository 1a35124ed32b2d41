// plume on the Vulkan device there is (lavapipe without a GPU), with the
// validation layer on: uploads and read-backs at padded row pitches, clears
// into framebuffers, multisampled targets resolved, and refused shaders.

#include <gtest/gtest.h>

#include <cstring>

#include "plume/Plume.h"
#include "tests/fixtures/PeerTools.h"

namespace plume {
namespace {

// Runs plume's copies, clears, resolves and refusals on a Vulkan device and checks the results in
// host memory. Each device test builds a Device, which creates interface, device and queue in that
// order, and leaves through REQUIRE_DEVICE when there is none. Work is recorded in a callback
// given to run, which submits it and waits, so read-back buffers can be read as soon as run
// returns. The tests that record work end by expecting no validation errors.
struct Device {
    // The declaration order matters: members are destroyed in reverse, so the queue goes before
    // its device and the device before its interface.
    std::unique_ptr<RenderInterface> interface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    Device() {
        RenderInterfaceDesc desc;
        desc.validation = true;
        interface = create_vulkan_interface(desc);
        // Each step is tried only if the one before it succeeded; a failure leaves device null,
        // which is what REQUIRE_DEVICE tests.
        if (interface)
            device = interface->create_device();
        if (device)
            queue = device->create_command_queue();
    }
    // Records with f, runs and waits.
    template <typename F>
    void run(F&& f) {
        auto list = device->create_command_list();
        auto fence = device->create_command_fence();
        list->begin();
        f(*list);
        list->end();
        queue->execute_command_lists({list.get()}, fence.get());
        // The list and the fence are locals, so the wait also keeps them alive until the GPU has
        // finished with them.
        queue->wait_for_command_fence(fence.get());
    }
};

// Has to stand before the first use of d.device or d.run, since both go through pointers that are
// null without a device.
#define REQUIRE_DEVICE(d) \
    if (!(d).device)      \
    PHC_PEER_MISSING("no Vulkan device on this machine")

TEST(Plume, RowPitchesArePaddedToWholeMultiplesOf256) {
    struct Case {
        // 1284 is four bytes over five times 256 and goes up to 1536; exact multiples and zero
        // stay as they are.
        uint32_t row, padded;
    } cases[] = {{1280, 1280}, {1284, 1536}, {4, 256}, {256, 256}, {260, 512}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(padded_row_pitch(c.row), c.padded) << c.row;
}

TEST(Plume, TexturesRoundTripThroughPaddedBuffers) {
    Device d;
    REQUIRE_DEVICE(d);
    // At four bytes a pixel, 64 fills a 256-byte row exactly, 65 needs 260 bytes and so a 512-byte
    // pitch, and 3 uses 12 bytes of 256.
    for (uint32_t width : {64u, 65u, 3u}) {
        SCOPED_TRACE(width);
        const uint32_t height = 5, pitch = padded_row_pitch(width * 4);
        EXPECT_EQ(pitch, width == 65 ? 512u : 256u);
        auto upload = d.device->create_buffer({uint64_t{pitch} * height, BUFFER_COPY_SOURCE, RenderHeapType::UPLOAD});
        auto readback = d.device->create_buffer({uint64_t{pitch} * height, BUFFER_COPY_DEST, RenderHeapType::READBACK});
        ASSERT_TRUE(upload && readback && upload->map() && readback->map());
        auto* in = static_cast<uint8_t*>(upload->map());
        // The pattern also covers the padding, so a copy that ignored the pitch shows up: at width
        // 65, row 1 starts at byte 512 with value 1, while byte 260 holds 29.
        for (uint32_t i = 0; i < pitch * height; ++i)
            in[i] = static_cast<uint8_t>(i * 7 + 1);
        // Cleared first, so a copy that never happened cannot pass for a match.
        std::memset(readback->map(), 0, pitch * height);
        auto texture = d.device->create_texture({width, height, 1, RenderFormat::R8G8B8A8_UNORM, 1, TEXTURE_SAMPLED});
        ASSERT_TRUE(texture);
        d.run([&](RenderCommandList& l) {
            l.barrier(texture.get(), RenderTextureLayout::COPY_DEST);
            l.copy_buffer_to_texture(upload.get(), 0, pitch, texture.get(), 0, 0, width, height);
            // The texture has to change layout between being written and being read by a copy.
            l.barrier(texture.get(), RenderTextureLayout::COPY_SOURCE);
            l.copy_texture_to_buffer(texture.get(), 0, 0, width, height, readback.get(), 0, pitch);
            l.barriers({});
        });
        // The texture object itself keeps track of the layout that the last barrier gave it.
        EXPECT_EQ(texture->layout(), RenderTextureLayout::COPY_SOURCE);
        const auto* out = static_cast<const uint8_t*>(readback->map());
        // Only the pixel bytes of each row are compared; the padding behind them is left out.
        for (uint32_t y = 0; y < height; ++y)
            ASSERT_EQ(std::memcmp(out + y * pitch, in + y * pitch, width * 4), 0) << "row " << y;
    }
    EXPECT_EQ(validation_error_count(), 0u);
}

// Clears a region of a colour target (single or multisampled, resolved) and reads it back.
std::vector<uint8_t> clear_and_read(Device& d, RenderFormat format, uint32_t samples) {
    const uint32_t w = 16, h = 8, pitch = padded_row_pitch(w * 4);
    auto target = d.device->create_texture({w, h, 1, format, 1, TEXTURE_SAMPLED | TEXTURE_RENDER_TARGET});
    // Stays null for one sample. Otherwise the clears go to this texture and target only receives
    // the resolved image.
    std::unique_ptr<RenderTexture> ms;
    if (samples > 1)
        ms = d.device->create_texture({w, h, 1, format, samples, TEXTURE_RENDER_TARGET});
    // Depth uses the same sample count as the colour attachment it shares the framebuffer with.
    auto depth = d.device->create_texture({w, h, 1, RenderFormat::D32_FLOAT, samples, TEXTURE_DEPTH_TARGET});
    RenderFramebufferDesc desc;
    desc.colors = {ms ? ms.get() : target.get()};
    desc.depth = depth.get();
    auto fb = d.device->create_framebuffer(desc);
    auto readback = d.device->create_buffer({uint64_t{pitch} * h, BUFFER_COPY_DEST, RenderHeapType::READBACK});
    d.run([&](RenderCommandList& l) {
        RenderTexture* draw = ms ? ms.get() : target.get();
        l.barriers({{draw, RenderTextureLayout::COLOR_WRITE}, {depth.get(), RenderTextureLayout::DEPTH_WRITE}});
        l.set_framebuffer(fb.get());
        const float black[4] = {0, 0, 0, 1}, red[4] = {1, 0, 0, 1};
        l.clear_color(0, black);
        // Left, top, right and bottom, with the last two exclusive: 8 by 4 pixels. The edges lie
        // on whole pixels, so a resolve has no mixed samples to average.
        const RenderRect rect{4, 2, 12, 6};
        l.clear_color(0, red, &rect);
        l.clear_depth(1.0f);
        // Unbinds the framebuffer first, because Vulkan allows resolves and image copies only
        // outside a render pass.
        l.set_framebuffer(nullptr);
        if (ms) {
            l.barriers(
                {{ms.get(), RenderTextureLayout::RESOLVE_SOURCE}, {target.get(), RenderTextureLayout::RESOLVE_DEST}});
            l.resolve_texture(target.get(), ms.get());
        }
        l.barrier(target.get(), RenderTextureLayout::COPY_SOURCE);
        l.copy_texture_to_buffer(target.get(), 0, 0, w, h, readback.get(), 0, pitch);
        l.barriers({});
    });
    // Drops the padding: rows of 64 bytes are taken from a 256-byte pitch and packed into 512
    // bytes.
    std::vector<uint8_t> pixels(w * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(pixels.data() + y * w * 4, static_cast<const uint8_t*>(readback->map()) + y * pitch, w * 4);
    return pixels;
}

TEST(Plume, ClearsLandInsideTheirRectangleAndSurviveAResolve) {
    Device d;
    REQUIRE_DEVICE(d);
    // A count is usable only if both attachments support it, hence the intersection of the two
    // masks.
    const uint32_t counts = d.device->get_sample_counts_supported(RenderFormat::R8G8B8A8_UNORM) &
                            d.device->get_sample_counts_supported(RenderFormat::D32_FLOAT);
    EXPECT_TRUE(counts & COUNT_1);
    struct Case {
        RenderFormat format;
        uint32_t samples;
        int red_channel;  // where red lands in memory
    } cases[] = {{RenderFormat::R8G8B8A8_UNORM, 1, 0},
                 {RenderFormat::B8G8R8A8_UNORM, 1, 2},
                 {RenderFormat::R8G8B8A8_UNORM, 4, 0}};
    for (const Case& c : cases) {
        // The sample count serves as its own bit in the mask, so an unsupported count is skipped
        // and not failed.
        if (!(counts & c.samples))
            continue;
        SCOPED_TRACE(c.samples);
        const auto pixels = clear_and_read(d, c.format, c.samples);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                const bool in = x >= 4 && x < 12 && y >= 2 && y < 6;
                const uint8_t* p = pixels.data() + (y * 16 + x) * 4;
                ASSERT_EQ(p[c.red_channel], in ? 255 : 0) << x << "," << y;
                // Green and alpha sit at bytes 1 and 3 in both channel orders; only red changes
                // its place.
                ASSERT_EQ(p[1], 0);
                ASSERT_EQ(p[3], 255);
            }
    }
    EXPECT_EQ(validation_error_count(), 0u);
}

TEST(Plume, ShadersMustBeSpirv) {
    Device d;
    REQUIRE_DEVICE(d);
    EXPECT_EQ(d.interface->get_shader_format(), RenderShaderFormat::SPIRV);
    // 32 bytes is a whole number of words, so it is the first word, which is not the SPIR-V magic
    // number, that gives this away.
    const uint32_t not_spirv[8] = {0x12345678, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(d.device->create_shader(not_spirv, sizeof not_spirv, RenderShaderFormat::SPIRV), nullptr);
    EXPECT_EQ(d.device->create_shader(nullptr, 0, RenderShaderFormat::SPIRV), nullptr);
    // Six bytes cannot be SPIR-V, which is a stream of 32-bit words.
    EXPECT_EQ(d.device->create_shader(not_spirv, 6, RenderShaderFormat::SPIRV), nullptr);
    EXPECT_EQ(d.device->create_swap_chain(nullptr, 2), nullptr) << "no window, no swap chain";
}

}  // namespace
}  // namespace plume
