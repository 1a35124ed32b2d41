// The UI render interface on lavapipe with the validation layer on: blending
// over what the frame holds, the scissor, textures of odd widths with their
// padded uploads, growing geometry buffers, and the named-image queue, each
// through the single-sample pass and the multisampled pass with its resolve.

#include <gtest/gtest.h>

#include <cstring>

#include "plume/Plume.h"
#include "reluxui/src/renderer/RmlRenderInterface.h"
#include "tests/fixtures/PeerTools.h"

namespace {

using reluxui::RmlRenderInterface_RT64;

// Draws small scenes through the UI render interface and checks single pixels read back from the
// GPU. SetUp builds a Vulkan device and the objects a frame needs; frame() clears the target, lets
// the test's callback draw, submits, waits and returns the pixels, which at() looks up. The tests
// run once per sample count with nearly the same expectations, since both passes end in the same
// kind of target. TearDown compares the validation error count with the one from the start, so
// misuse that leaves the pixels right fails too.
constexpr uint32_t kSize = 64;

// Members follow the byte order of B8G8R8A8_UNORM, so frame() can copy whole rows from the
// readback buffer into an array of these.
struct Pixel {
    uint8_t b, g, r, a;
};

class UiRenderInterface : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        errors_before_ = plume::validation_error_count();
        plume::RenderInterfaceDesc desc;
        desc.validation = true;
        desc.prefer_software = true;
        interface_ = plume::create_vulkan_interface(desc);
        if (interface_)
            device_ = interface_->create_device();
        if (!device_)
            PHC_PEER_MISSING("no Vulkan device on this machine");
        const uint32_t samples = GetParam();
        // Sample counts are powers of two, so a count is its own bit in the mask. After this skip
        // TearDown still runs with a device but a ui_ that was never initialised, so ui_.reset()
        // has to accept that state.
        if (samples > 1 && (device_->get_sample_counts_supported(plume::RenderFormat::B8G8R8A8_UNORM) & samples) == 0) {
            GTEST_SKIP() << samples << " samples are not offered";
        }
        ui_.init(interface_.get(), device_.get(), samples);
        target_ = device_->create_texture({kSize, kSize, 1, plume::RenderFormat::B8G8R8A8_UNORM, 1,
                                           plume::TEXTURE_RENDER_TARGET | plume::TEXTURE_SAMPLED});
        plume::RenderFramebufferDesc fb;
        fb.colors = {target_.get()};
        framebuffer_ = device_->create_framebuffer(fb);
        queue_ = device_->create_command_queue();
        list_ = device_->create_command_list();
        fence_ = device_->create_command_fence();
        // A row is 64 pixels of 4 bytes, exactly the 256 bytes used as row pitch. A larger kSize
        // needs a larger pitch here, in the copy and in the read loop of frame().
        readback_ = device_->create_buffer({256 * kSize, plume::BUFFER_COPY_DEST, plume::RenderHeapType::READBACK});
    }
    void TearDown() override {
        if (!device_)
            return;
        // The GPU has to be done with the last frame before the interface lets go of what that
        // frame used.
        device_->wait_idle();
        ui_.reset();
        EXPECT_EQ(plume::validation_error_count(), errors_before_) << "validation errors";
    }

    // One frame: the game image (opaque blue), then the UI pass as the draw hook runs it.
    std::vector<Pixel> frame(const std::function<void(reluxui::RmlRenderInterface_RT64_impl&)>& draw) {
        list_->begin();
        list_->barrier(target_.get(), plume::RenderTextureLayout::COLOR_WRITE);
        list_->set_framebuffer(framebuffer_.get());
        const float blue[4] = {0, 0, 1, 1};
        list_->clear_color(0, blue);
        ui_.start(list_.get(), kSize, kSize);
        draw(*ui_.impl());
        ui_.end(list_.get(), framebuffer_.get());
        list_->set_framebuffer(nullptr);
        list_->barrier(target_.get(), plume::RenderTextureLayout::COPY_SOURCE);
        list_->copy_texture_to_buffer(target_.get(), 0, 0, kSize, kSize, readback_.get(), 0, 256);
        list_->end();
        queue_->execute_command_lists({list_.get()}, fence_.get());
        // Before this wait ends, the readback buffer may not hold the frame yet.
        queue_->wait_for_command_fence(fence_.get());
        std::vector<Pixel> out(kSize * kSize);
        const auto* in = static_cast<const uint8_t*>(readback_->map());
        for (uint32_t y = 0; y < kSize; ++y)
            std::memcpy(&out[y * kSize], in + y * 256, kSize * 4);
        return out;
    }

    static void quad(reluxui::RmlRenderInterface_RT64_impl& ui, float x0, float y0, float x1, float y1,
                     Rml::Colourb colour, Rml::TextureHandle texture = 0, Rml::Vector2f translation = {0, 0}) {
        Rml::Vertex v[4] = {{{x0, y0}, colour, {0, 0}},
                            {{x1, y0}, colour, {1, 0}},
                            {{x1, y1}, colour, {1, 1}},
                            {{x0, y1}, colour, {0, 1}}};
        int indices[6] = {0, 1, 2, 0, 2, 3};
        ui.RenderGeometry(v, 4, indices, 6, texture, translation);
    }

    static Pixel at(const std::vector<Pixel>& p, uint32_t x, uint32_t y) { return p[y * kSize + x]; }

    // Members are destroyed in reverse order, so this one would outlive the device. TearDown
    // therefore resets it by hand while device_ still exists.
    RmlRenderInterface_RT64 ui_;
    std::unique_ptr<plume::RenderInterface> interface_;
    std::unique_ptr<plume::RenderDevice> device_;
    std::unique_ptr<plume::RenderTexture> target_;
    std::unique_ptr<plume::RenderFramebuffer> framebuffer_;
    std::unique_ptr<plume::RenderCommandQueue> queue_;
    std::unique_ptr<plume::RenderCommandList> list_;
    std::unique_ptr<plume::RenderCommandFence> fence_;
    std::unique_ptr<plume::RenderBuffer> readback_;
    uint32_t errors_before_ = 0;
};

// The red quad has alpha 128, and 128 / 255 is about 0.502: red becomes 255 * 0.502 = 128 and the
// blue below keeps 255 * 0.498 = 127, with 2 steps of slack for rounding. The alpha is straight,
// not premultiplied, since the red goes in as 255.
TEST_P(UiRenderInterface, BlendsOverTheFrameWithinTheScissor) {
    const auto pixels = frame([](auto& ui) {
        quad(ui, 0, 0, kSize, kSize / 2, {255, 0, 0, 128});  // half-transparent red over the top half
        ui.EnableScissorRegion(true);
        ui.SetScissorRegion(40, 40, 10, 10);
        quad(ui, 0, 0, kSize, kSize, {0, 255, 0, 255});  // opaque green, cut to the scissor
        // The next quad lands on rows 60 to 63 and would be cut away entirely if the scissor
        // stayed on.
        ui.EnableScissorRegion(false);
        Rml::Matrix4f shift = Rml::Matrix4f::Translate(0, 60);
        ui.SetTransform(&shift);
        quad(ui, 0, 0, 4, 4, {255, 255, 255, 255}, 0, {2, 0});  // moved to (2..6, 60..64)
        ui.SetTransform(nullptr);
    });
    const Pixel top = at(pixels, 5, 5);
    EXPECT_NEAR(top.r, 128, 2);
    EXPECT_NEAR(top.b, 127, 2);
    EXPECT_EQ(top.g, 0);
    EXPECT_EQ(at(pixels, 45, 45).g, 255);
    EXPECT_EQ(at(pixels, 45, 45).b, 0);
    // lavapipe's multisampled scissor lets part of the column left of it through.
    EXPECT_EQ(at(pixels, GetParam() > 1 ? 38 : 39, 45).g, 0) << "outside the scissor";
    EXPECT_EQ(at(pixels, 50, 45).g, 0) << "the scissor's right edge is exclusive";
    EXPECT_EQ(at(pixels, 30, 50).b, 255) << "untouched: the game image";
    EXPECT_EQ(at(pixels, 3, 62).r, 255) << "transform and translation";
    EXPECT_EQ(at(pixels, 8, 62).r, 0);
}

TEST_P(UiRenderInterface, TexturesOfOddWidthsUploadWithPaddedRows) {
    auto& ui = *ui_.impl();
    std::vector<uint8_t> rgba(65 * 2 * 4);
    for (size_t i = 0; i < 65 * 2; ++i) {
        const bool left = i % 65 < 33;
        rgba[i * 4 + 0] = left ? 255 : 0;
        rgba[i * 4 + 1] = left ? 0 : 255;
        rgba[i * 4 + 2] = 0;
        rgba[i * 4 + 3] = 255;
    }
    Rml::TextureHandle wide = 0, narrow = 0;
    ASSERT_TRUE(ui.GenerateTexture(wide, rgba.data(), {65, 2}));
    // A row of 65 pixels is 260 bytes and is padded to the next multiple of 256, which is 512. The
    // 64 pixels below are 256 bytes and need no padding.
    EXPECT_EQ(ui.last_upload_pitch(), 512u);
    ASSERT_TRUE(ui.GenerateTexture(narrow, rgba.data(), {64, 2}));
    EXPECT_EQ(ui.last_upload_pitch(), 256u);
    EXPECT_GE(wide, 2u);
    EXPECT_NE(wide, narrow);
    // Starts at 7 so that the 0 below proves the call wrote the handle. A texture without width
    // counts as a success that yields no texture.
    Rml::TextureHandle empty = 7;
    EXPECT_TRUE(ui.GenerateTexture(empty, rgba.data(), {0, 10}));
    EXPECT_EQ(empty, 0u);

    const auto pixels = frame([&](auto& u) { quad(u, 0, 0, kSize, kSize, {255, 255, 255, 255}, wide); });
    EXPECT_GT(at(pixels, 4, 32).r, 200);
    EXPECT_LT(at(pixels, 4, 32).g, 50);
    EXPECT_GT(at(pixels, 60, 32).g, 200);
    ui.ReleaseTexture(wide);
    EXPECT_FALSE(ui.has_texture(wide));
    ui.ReleaseTexture(0);
}

// Growth goes by the bytes needed, not by the old capacity. A vertex is 20 bytes (position 8,
// colour 4, texture coordinates 8), so 600 need 12,000, and half again makes 18,000; half again of
// the old 10,240 would be 15,360.
TEST_P(UiRenderInterface, GeometryBuffersGrowByHalfAgain) {
    auto& ui = *ui_.impl();
    EXPECT_EQ(ui.vertex_buffer().capacity, 10240u);
    EXPECT_EQ(ui.index_buffer().capacity, 4096u);
    frame([](auto& u) {
        // 600 vertices: 12,000 bytes in one frame.
        std::vector<Rml::Vertex> v(600, Rml::Vertex{{0, 0}, {255, 255, 0, 255}, {0, 0}});
        for (size_t i = 0; i < v.size(); i += 3) {
            v[i + 1].position = {kSize, 0};
            v[i + 2].position = {0, kSize};
        }
        std::vector<int> indices(600);
        for (int i = 0; i < 600; ++i)
            indices[i] = i;
        u.RenderGeometry(v.data(), 600, indices.data(), 600, 0, {0, 0});
    });
    EXPECT_EQ(ui.vertex_buffer().capacity, 18000u);
    EXPECT_EQ(ui.index_buffer().capacity, 4096u) << "2,400 index bytes still fit";
    const auto pixels = frame([](auto& u) { quad(u, 0, 0, 8, 8, {255, 0, 0, 255}); });
    EXPECT_EQ(at(pixels, 2, 2).r, 255) << "the grown buffers draw the next frame";
}

TEST_P(UiRenderInterface, NamedImagesComeFromTheQueue) {
    auto& ui = *ui_.impl();
    Rml::TextureHandle handle = 9;
    Rml::Vector2i size;
    // A name nobody queued still succeeds, with handle 1 and a size of 1 by 1, so a false return
    // is left for images that were found but are unusable.
    EXPECT_TRUE(ui.LoadTexture(handle, size, "never-queued.png"));
    EXPECT_EQ(handle, 1u);
    EXPECT_EQ(size, Rml::Vector2i(1, 1));

    ui_.queue_image_from_bytes_rgba32("icon", std::vector<char>(4 * 3 * 2, char(0xFF)), 3, 2);
    ui_.queue_image_from_bytes_rgba32("icon", std::vector<char>(4 * 5 * 5, 0), 5, 5);       // the first one stays
    ui_.queue_image_from_bytes_rgba32("short", std::vector<char>(4 * 3 * 2 - 1, 0), 3, 2);  // refused
    ASSERT_TRUE(ui.LoadTexture(handle, size, "icon"));
    EXPECT_EQ(size, Rml::Vector2i(3, 2));
    EXPECT_GE(handle, 2u);
    EXPECT_TRUE(ui.LoadTexture(handle, size, "short"));
    EXPECT_EQ(handle, 1u) << "a raw image of the wrong size never reached the map";

    // These bytes do reach the map: the load finds the name and fails on the contents, while
    // "short" above loads like a name nobody queued.
    ui_.queue_image_from_bytes_file("garbage", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    EXPECT_FALSE(ui.LoadTexture(handle, size, "garbage"));
    std::vector<char> dds(128 + 4 * 4, 0);
    std::memcpy(dds.data(), "DDS ", 4);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(dds.data() + at, &v, 4); };
    put(4, 124);
    put(12, 2);  // height
    put(16, 2);  // width
    put(76, 32);
    put(80, 0x41);
    put(88, 32);
    put(92, 0x00FF0000);
    put(96, 0x0000FF00);
    put(100, 0x000000FF);
    put(104, 0xFF000000);
    ui_.queue_image_from_bytes_file("dds", dds);
    EXPECT_TRUE(ui.LoadTexture(handle, size, "dds"));
    EXPECT_EQ(size, Rml::Vector2i(2, 2));
    // 100000 by 2 pixels of 4 bytes would take 800,000 bytes, but only 16 follow the header.
    put(16, 100000);  // a width the pixels do not cover
    ui_.queue_image_from_bytes_file("bad dds", dds);
    EXPECT_FALSE(ui.LoadTexture(handle, size, "bad dds"));
}

// Names within a suite must be unique, and each count other than 1 is called "Multisampled", so a
// third value needs a name of its own.
INSTANTIATE_TEST_SUITE_P(SampleCounts, UiRenderInterface, ::testing::Values(1u, 4u),
                         [](const auto& info) { return info.param == 1 ? "SingleSample" : "Multisampled"; });

}  // namespace
