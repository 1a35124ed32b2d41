// The renderer context on the kit, headless on the Vulkan device there is
// (lavapipe without a GPU) with the validation layer on: set-up, display
// lists and screen updates, synthetic workloads, settings updates, the drain
// and resume of quiescence, the semantic-state round trip with its digests,
// and the texture-pack queue.

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "corevisor/src/renderer/RT64Context.h"
#include "corevisor/src/renderer/SemanticState.h"
#include "corevisor/src/renderer/TexturePacks.h"
#include "corevisor/src/vi/Vi.h"
#include "engine/savestate/Canonical.h"
#include "plume/Plume.h"
#include "reluxui/src/renderer/TexturePackOptions.h"
#include "tests/fixtures/DisplayListDecoder.h"
#include "tests/fixtures/GuestRdram.h"

namespace {

namespace cr = corevisor::renderer;
using namespace phc::test::gbi;
using reluxui::renderer::RT64Context;

constexpr uint32_t kFramebuffer = 0x80100000, kDepth = 0x80180000, kList = 0x80200000;

std::array<uint32_t, 16> graphics_task(uint32_t list) {
    std::array<uint32_t, 16> task{};
    task[0] = 1;
    task[12] = list;
    task[13] = 0x100;
    return task;
}

// NTSC-like registers of a 320 x 240 16-bit picture at the framebuffer.
void set_vi(uint32_t origin) {
    auto* vi = static_cast<uint32_t*>(cr::get_vi_regs());
    const uint32_t regs[14] = {0x3202,           origin, 320, 0,   0, 0, 0, 0, 0, 108u << 16 | 748u,
                               37u << 16 | 511u, 0,      512, 1024};
    std::memcpy(vi, regs, sizeof regs);
}

class RendererContext : public ::testing::Test {
protected:
    void SetUp() override {
        cr::GraphicsConfig config;
        config.res_option = cr::Resolution::Original;
        cr::set_graphics_config(config);
        errors_before_ = plume::validation_error_count();
        RT64::Application::ApplicationConfiguration kit;
        kit.validation = true;
        context_ = std::make_unique<RT64Context>(ram_.rdram(), nullptr, cr::PresentationMode::Console, false, kit);
        if (!context_->valid() && context_->get_setup_result() == cr::SetupResult::GraphicsDeviceNotFound) {
            GTEST_SKIP() << "no Vulkan device on this machine";
        }
        ASSERT_TRUE(context_->valid());
    }
    void TearDown() override {
        if (context_ && context_->valid())
            context_->shutdown();
        context_.reset();
        EXPECT_EQ(plume::validation_error_count(), errors_before_) << "validation errors";
    }

    // A black screen with a red 10 x 10 square at (10, 20), and a depth image.
    void draw_square(uint32_t color = 0xF801F801) {
        uint32_t at = kList;
        for (const Command& c :
             {gsDPSetDepthImage(kDepth & 0x03FFFFFF), gsDPSetColorImage(kFmtRgba, kSiz16, 320, kFramebuffer),
              gsDPSetScissor(0, 0, 320, 240), gsDPSetCycleType(kCycleFill), gsDPSetFillColor(0x00010001),
              gsDPFillRectangle(0, 0, 319, 239), gsDPSetFillColor(color), gsDPFillRectangle(10, 20, 19, 29),
              gsSPEndDisplayList()}) {
            ram_.set_u32(at, c.w0);
            ram_.set_u32(at + 4, c.w1);
            at += 8;
        }
        const auto task = graphics_task(kList);
        context_->send_dl(reinterpret_cast<const OSTask*>(task.data()));
        set_vi((kFramebuffer & 0x03FFFFFF) + 640);  // one line in, as the console's VI starts
        context_->update_screen();
    }

    phc::test::GuestRdram ram_;
    std::unique_ptr<RT64Context> context_;
    uint32_t errors_before_ = 0;
};

TEST_F(RendererContext, SetsUpOnVulkanAndPresentsTheGamesPicture) {
    EXPECT_EQ(context_->get_chosen_api(), cr::GraphicsApi::Vulkan);
    EXPECT_EQ(context_->get_resolution_scale(), 1.0f);
    draw_square();
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(context_->application()->readbackPresented(rgba, &w, &h));
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 240u);
    const uint8_t* red = rgba.data() + (size_t{25} * w + 15) * 4;
    const uint8_t* black = rgba.data() + (size_t{100} * w + 100) * 4;
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(black[0], 0);
}

TEST_F(RendererContext, TheListIsReadFromTheCopyTakenWhenTheTaskStarted) {
    // RDRAM's list fills green; the copy the OS layer took at the task's start fills red.
    std::vector<uint8_t> copy;
    uint32_t at = kList;
    for (const Command& c : {gsDPSetColorImage(kFmtRgba, kSiz16, 320, kFramebuffer), gsDPSetScissor(0, 0, 320, 240),
                             gsDPSetCycleType(kCycleFill), gsDPSetFillColor(0xF801F801),
                             gsDPFillRectangle(0, 0, 319, 239), gsSPEndDisplayList()}) {
        for (uint32_t w : {c.w0, c.w1}) {
            const auto* b = reinterpret_cast<const uint8_t*>(&w);
            copy.insert(copy.end(), b, b + 4);  // host-order words, as RDRAM holds them
        }
        ram_.set_u32(at, c.w0);
        ram_.set_u32(at + 4, (c.w0 >> 24) == 0xF7 ? 0x07C107C1 : c.w1);
        at += 8;
    }
    const auto task = graphics_task(kList);
    cr::set_submitted_display_list({kList, copy.data(), static_cast<uint32_t>(copy.size())});
    context_->send_dl(reinterpret_cast<const OSTask*>(task.data()));
    cr::set_submitted_display_list({});
    std::vector<uint8_t> image;
    ASSERT_TRUE(context_->application()->readbackTarget(
        {kFramebuffer & 0x03FFFFFF, 2, 320, RT64::FramebufferKind::Color}, 240, image));
    EXPECT_EQ(image[3] << 8 | image[2], 0xF801) << "red, from the copy";
    EXPECT_EQ(context_->application()->rdpState().fill_color, 0xF801F801u);
}

TEST_F(RendererContext, ASyntheticWorkloadFillsA320By240Image) {
    context_->send_dummy_workload(0x00300000);
    std::vector<uint8_t> image;
    ASSERT_TRUE(
        context_->application()->readbackTarget({0x00300000, 2, 320, RT64::FramebufferKind::Color}, 240, image));
    EXPECT_EQ(image.size(), 320u * 240u * 2u);
    const RT64::RdpState& rdp = context_->application()->rdpState();
    EXPECT_EQ(rdp.other_mode_h, 0x00382C30u);
    EXPECT_EQ(rdp.color_image.width, 320);
}

TEST_F(RendererContext, SettingsUpdatesReportWhetherTheyChangedAnything) {
    cr::GraphicsConfig old_config;
    old_config.res_option = cr::Resolution::Original;
    cr::GraphicsConfig same = old_config;
    EXPECT_FALSE(context_->update_config(old_config, same));
    cr::GraphicsConfig developer = old_config;
    developer.developer_mode = true;
    EXPECT_TRUE(context_->update_config(old_config, developer));
    cr::GraphicsConfig scaled = old_config;
    scaled.res_option = cr::Resolution::Original2x;
    scaled.ds_option = 2;
    EXPECT_TRUE(context_->update_config(old_config, scaled));
    EXPECT_EQ(context_->get_resolution_scale(), 4.0f);
    draw_square();  // the targets were rebuilt at the new scale
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(context_->application()->readbackPresented(rgba, &w, &h));
    EXPECT_EQ(w, 640u) << "drawn at 4x, shown downsampled by 2";
}

TEST_F(RendererContext, DrainParksTheIdleThreadAndResumeReleasesIt) {
    draw_square();
    context_->application()->workload_queue.set_idle_work_active(true);
    ASSERT_TRUE(context_->drain_for_quiescence());
    EXPECT_TRUE(context_->idle_parked());
    EXPECT_TRUE(context_->application()->workload_queue.idle_thread_parked());
    {
        std::lock_guard lock(context_->application()->present_queue.mutex);
        EXPECT_EQ(context_->application()->present_queue.presented_id,
                  context_->application()->present_queue.submitted_id);
    }
    context_->resume_from_quiescence();
    EXPECT_FALSE(context_->idle_parked());
    context_->resume_from_quiescence();  // harmless when nothing is parked
    context_->application()->workload_queue.set_idle_work_active(false);
}

TEST_F(RendererContext, SemanticStateRoundTripRestoresTheSameDigests) {
    draw_square();
    ASSERT_TRUE(context_->drain_for_quiescence());
    uint64_t gpu_before = 0, rdram_before = 0, captured = 0;
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(context_->readback_gpu_target(false, pixels, &gpu_before));
    EXPECT_EQ(pixels.size(), 320u * 240u * 2u);
    ASSERT_TRUE(context_->get_rdram_framebuffer_hash(false, &rdram_before));
    ASSERT_TRUE(context_->capture_framebuffer_hash(&captured));
    EXPECT_EQ(captured, rdram_before);
    uint64_t depth = 0;
    EXPECT_TRUE(context_->get_rdram_framebuffer_hash(true, &depth));

    std::vector<uint8_t> blob;
    ASSERT_TRUE(context_->export_semantic_state(blob));
    ASSERT_GE(blob.size(), reluxui::renderer::semantic::kHeaderSize);
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "3CHP");
    EXPECT_EQ(blob[4597], 2) << "a colour and a depth section";
    phc::savestate::RendererBlobView view;
    std::string error;
    ASSERT_TRUE(phc::savestate::parse_renderer_blob(blob, view, error)) << "the savestate's framing: " << error;
    ASSERT_EQ(view.planes.size(), 2u);
    EXPECT_EQ(view.planes[0].header.kind, 1u);
    EXPECT_EQ(view.planes[1].header.kind, 2u);
    const RT64::RdpState rdp_before = context_->application()->rdpState();

    ASSERT_TRUE(context_->reset_semantic_state());
    EXPECT_EQ(context_->application()->rdpState().fill_color, 0u);
    std::vector<uint8_t> gone;
    EXPECT_FALSE(context_->readback_gpu_target(false, gone, nullptr)) << "the targets were forgotten";

    // A damaged blob changes nothing.
    std::vector<uint8_t> damaged = blob;
    damaged[4357] = 9;
    EXPECT_FALSE(context_->import_semantic_state(damaged.data(), damaged.size()));
    EXPECT_FALSE(context_->import_semantic_state(blob.data(), blob.size() - 1));
    EXPECT_FALSE(context_->import_semantic_state(nullptr, blob.size()));
    EXPECT_EQ(context_->application()->rdpState().fill_color, 0u);

    ASSERT_TRUE(context_->import_semantic_state(blob.data(), blob.size()));
    EXPECT_EQ(context_->application()->rdpState().fill_color, rdp_before.fill_color);
    EXPECT_EQ(context_->application()->rdpState().depth_image, rdp_before.depth_image);
    uint64_t gpu_after = 0, rdram_after = 0;
    ASSERT_TRUE(context_->readback_gpu_target(false, pixels, &gpu_after));
    EXPECT_EQ(gpu_after, gpu_before);
    ASSERT_TRUE(context_->get_rdram_framebuffer_hash(false, &rdram_after));
    EXPECT_EQ(rdram_after, rdram_before);
    EXPECT_TRUE(context_->present_restored_frame());
    context_->resume_from_quiescence();
}

TEST_F(RendererContext, TexturePacksLoadInModOrderAtTheNextDisplayList) {
    using namespace reluxui::renderer;
    ModLookups lookups;
    lookups.get_mod_filename = [](const std::string& id) { return "/mods/" + id + ".zip"; };
    lookups.get_mod_order_index = [](const std::string& id) -> int64_t {
        return id == "low" ? 1 : id == "high" ? 5 : -1;
    };
    set_mod_lookups(lookups);
    auto paths = [&] {
        std::vector<std::string> out;
        for (const auto& pack : context_->application()->texturePacks())
            out.push_back(pack.path);
        return out;
    };
    enable_texture_pack("low");
    enable_texture_pack("stranger");
    enable_texture_pack("high");
    enable_texture_pack("gone");
    disable_texture_pack("gone");
    EXPECT_TRUE(paths().empty()) << "nothing changes before the next display list";
    draw_square();
    EXPECT_EQ(paths(), (std::vector<std::string>{"/mods/high.zip", "/mods/low.zip", "/mods/stranger.zip"}));

    secondary_disable_texture_pack("high");
    secondary_disable_texture_pack("later");  // remembered for a pack not yet enabled
    draw_square();
    EXPECT_EQ(paths(), (std::vector<std::string>{"/mods/low.zip", "/mods/stranger.zip"}));
    enable_texture_pack("later");
    disable_texture_pack("low");
    disable_texture_pack("stranger");
    draw_square();
    EXPECT_TRUE(paths().empty()) << "the kit is told to clear when no pack is active";
    secondary_enable_texture_pack("later");
    draw_square();
    EXPECT_EQ(paths(), (std::vector<std::string>{"/mods/later.zip"}));
    trigger_texture_pack_update();
    draw_square();
    EXPECT_EQ(paths(), (std::vector<std::string>{"/mods/later.zip"}));
    set_mod_lookups({});
}

}  // namespace
