// The renderer context on the kit, headless on the Vulkan device there is
// (lavapipe without a GPU) with the validation layer on: set-up, display
// lists and screen updates, synthetic workloads, settings updates, the drain
// and resume of quiescence, the semantic-state round trip with its digests,
// and the texture-pack queue.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

#include "corevisor/src/renderer/RT64Context.h"
#include "corevisor/src/renderer/SemanticState.h"
#include "corevisor/src/renderer/TexturePacks.h"
#include "corevisor/src/vi/Vi.h"
#include "engine/savestate/Canonical.h"
#include "engine/savestate/Domains.h"
#include "engine/savestate/SnapshotService.h"
#include "plume/Plume.h"
#include "reluxui/src/renderer/TexturePackOptions.h"
#include "tests/execution/quiescence/BarrierFixture.h"
#include "tests/fixtures/DisplayListDecoder.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/PeerTools.h"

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

// The context on the kit over a test RDRAM, for the fixtures below.
class ContextOnTheKit {
protected:
    // False when this machine has no Vulkan device.
    bool set_up_context() {
        cr::GraphicsConfig config;
        config.res_option = cr::Resolution::Original;
        cr::set_graphics_config(config);
        errors_before_ = plume::validation_error_count();
        RT64::Application::ApplicationConfiguration kit;
        kit.validation = true;
        context_ = std::make_unique<RT64Context>(ram_.rdram(), nullptr, cr::PresentationMode::Console, false, kit);
        return context_->valid() || context_->get_setup_result() != cr::SetupResult::GraphicsDeviceNotFound;
    }
    void tear_down_context() {
        if (context_ && context_->valid())
            context_->shutdown();
        context_.reset();
        EXPECT_EQ(plume::validation_error_count(), errors_before_) << "validation errors";
    }

    // Writes the list at kList and runs it as one graphics task.
    void run_list(const std::vector<Command>& commands) {
        uint32_t at = kList;
        for (const Command& c : commands) {
            ram_.set_u32(at, c.w0);
            ram_.set_u32(at + 4, c.w1);
            at += 8;
        }
        const auto task = graphics_task(kList);
        context_->send_dl(reinterpret_cast<const OSTask*>(task.data()));
    }

    // A black screen with a red 10 x 10 square at (10, 20), and a depth image.
    void draw_square(uint32_t color = 0xF801F801) {
        run_list({gsDPSetDepthImage(kDepth & 0x03FFFFFF), gsDPSetColorImage(kFmtRgba, kSiz16, 320, kFramebuffer),
                  gsDPSetScissor(0, 0, 320, 240), gsDPSetCycleType(kCycleFill), gsDPSetFillColor(0x00010001),
                  gsDPFillRectangle(0, 0, 319, 239), gsDPSetFillColor(color), gsDPFillRectangle(10, 20, 19, 29),
                  gsSPEndDisplayList()});
        set_vi((kFramebuffer & 0x03FFFFFF) + 640);  // one line in, as the console's VI starts
        context_->update_screen();
    }

    // The picture last presented (headless).
    std::vector<uint8_t> presented() {
        std::vector<uint8_t> rgba;
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(context_->application()->readbackPresented(rgba, &w, &h));
        return rgba;
    }

    // A save and a load as the savestate domain makes them, each in a freeze of its own.
    std::vector<uint8_t> save() {
        std::vector<uint8_t> blob;
        EXPECT_TRUE(context_->drain_for_quiescence());
        EXPECT_TRUE(context_->export_semantic_state(blob));
        context_->resume_from_quiescence();
        return blob;
    }
    bool load(const std::vector<uint8_t>& blob) {
        EXPECT_TRUE(context_->drain_for_quiescence());
        const bool loaded = context_->reset_semantic_state() &&
                            context_->import_semantic_state(blob.data(), blob.size()) &&
                            context_->present_restored_frame();
        context_->resume_from_quiescence();
        return loaded;
    }

    phc::test::GuestRdram ram_;
    std::unique_ptr<RT64Context> context_;
    uint32_t errors_before_ = 0;
};

class RendererContext : public ::testing::Test, protected ContextOnTheKit {
protected:
    void SetUp() override {
        if (!set_up_context())
            PHC_PEER_MISSING("no Vulkan device on this machine");
        ASSERT_TRUE(context_->valid());
    }
    void TearDown() override { tear_down_context(); }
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
    // The load is a freeze of its own: the blob goes through the reader.
    context_->resume_from_quiescence();
    ASSERT_TRUE(context_->drain_for_quiescence());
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
    EXPECT_FALSE(context_->import_semantic_state(nullptr, blob.size()));
    EXPECT_EQ(context_->application()->rdpState().fill_color, 0u);
    // A blob cut inside its depth section installs the header and the colour plane.
    ASSERT_TRUE(context_->import_semantic_state(blob.data(), blob.size() - 1));
    EXPECT_EQ(context_->application()->rdpState().fill_color, rdp_before.fill_color);
    EXPECT_TRUE(context_->readback_gpu_target(false, gone, nullptr));
    ASSERT_TRUE(context_->reset_semantic_state());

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

// The depth plane is saved on its own condition: with the VI showing a
// picture that runs past 8 MiB (no colour section), the depth image the RDP
// draws with is still saved, at the size of the picture, and read back.
TEST_F(RendererContext, TheDepthPlaneIsSavedWithoutAColourPlane) {
    draw_square();
    context_->application()->setViRegisters(
        {0x3202, 0x7FF000, 320, 0, 0, 0, 0, 0, 0, 108u << 16 | 748u, 37u << 16 | 511u, 0, 512, 1024});
    ASSERT_TRUE(context_->drain_for_quiescence());
    std::vector<uint8_t> blob;
    ASSERT_TRUE(context_->export_semantic_state(blob));
    phc::savestate::RendererBlobView view;
    std::string error;
    ASSERT_TRUE(phc::savestate::parse_renderer_blob(blob, view, error)) << error;
    ASSERT_EQ(view.planes.size(), 1u);
    EXPECT_EQ(view.planes[0].header.kind, 2u);
    EXPECT_EQ(view.planes[0].header.offset, kDepth & 0x03FFFFFF);
    EXPECT_EQ(view.planes[0].header.width, 320u);
    EXPECT_EQ(view.planes[0].header.height, 240u);
    context_->resume_from_quiescence();
    ASSERT_TRUE(context_->drain_for_quiescence());
    ASSERT_TRUE(context_->reset_semantic_state());
    ASSERT_TRUE(context_->import_semantic_state(blob.data(), blob.size()));
    const RT64::SharedFramebuffer* depth = context_->application()->shared.framebuffers.find(kDepth & 0x03FFFFFF);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->key.kind, RT64::FramebufferKind::Depth);
    EXPECT_EQ(depth->format_tag, 5u);
    EXPECT_EQ(depth->length, 320u * 240u * 2u);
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

// How a picture comes back from a savestate: a 16-bit framebuffer is stored as
// the console holds it, five bits per colour channel. With the console's
// colour (the Standard internal format) the renderer holds no more than that
// and every bit comes back; with more precision, the five bits do.
enum class Kept { EveryBit, FiveBits };

// "" when two presented pictures (320 x 240 RGBA) are the same, else how they differ.
std::string difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, Kept kept = Kept::EveryBit) {
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    const uint8_t mask = kept == Kept::EveryBit ? 0xFF : 0xF8;
    size_t count = 0, first = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        bool same = a[i + 3] == b[i + 3];
        for (size_t c = 0; c < 3; ++c)
            same = same && (a[i + c] & mask) == (b[i + c] & mask);
        if (!same && count++ == 0)
            first = i / 4;
    }
    if (count == 0)
        return "";
    char text[160];
    std::snprintf(text, sizeof text,
                  "%zu pixels differ, the first at (%zu, %zu): %02x%02x%02x%02x and %02x%02x%02x%02x", count,
                  first % 320, first / 320, a[first * 4], a[first * 4 + 1], a[first * 4 + 2], a[first * 4 + 3],
                  b[first * 4], b[first * 4 + 1], b[first * 4 + 2], b[first * 4 + 3]);
    return text;
}

// Texture data and a palette behind the textured frames.
constexpr uint32_t kTexture = 0x80300000, kPalette = 0x80310000;

void fill_texture_memory(phc::test::GuestRdram& ram) {
    uint32_t value = 0x12345678;
    for (uint32_t at = 0; at < 0x2000; at += 4) {
        value = value * 1664525u + 1013904223u;
        ram.set_u32(kTexture + at, value);
    }
    for (uint32_t i = 0; i < 256; ++i)
        ram.set_u16(kPalette + i * 2, static_cast<uint16_t>((i * 0x0842u) | 1u));
}

enum class Load { Block, Tile };

// A frame that loads a texture by `load` (4 KiB by a load block of 2,048
// 16-bit texels, or 1,024 32-bit ones; 2 KiB beside a palette), draws it
// through a render tile of that format and size, and leaves TMEM and the tiles
// loaded.
std::vector<Command> load_and_draw(uint32_t fmt, uint32_t siz, Load load) {
    std::vector<Command> list = {gsDPSetDepthImage(kDepth & 0x03FFFFFF),
                                 gsDPSetColorImage(kFmtRgba, kSiz16, 320, kFramebuffer),
                                 gsDPSetScissor(0, 0, 320, 240),
                                 gsDPSetCycleType(kCycleFill),
                                 gsDPSetFillColor(0x00010001),
                                 gsDPFillRectangle(0, 0, 319, 239),
                                 gsDPPipeSync()};
    const bool palette = fmt == kFmtCi;
    if (palette) {
        for (const Command& c :
             {gsDPSetTextureImage(kFmtRgba, kSiz16, 1, kPalette), gsDPSetTile(0, 0, 0, 256, 7, 0, 0, 0, 0, 0, 0, 0),
              gsDPLoadTLUTCmd(7, 255), gsDPPipeSync(), gsDPSetTextureLUT(true, false)})
            list.push_back(c);
    }
    const uint32_t load_siz = siz == kSiz32 ? kSiz32 : kSiz16;
    if (load == Load::Block) {
        const uint32_t texels = palette ? 1024 : load_siz == kSiz32 ? 1024 : 2048;
        const uint32_t words_per_line = 64 * 2 / 8;  // 64 texels of 16 bits
        for (const Command& c : {gsDPSetTextureImage(kFmtRgba, load_siz, 1, kTexture),
                                 gsDPSetTile(kFmtRgba, load_siz, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0),
                                 gsDPLoadBlock(7, 0, 0, texels - 1, (2048 + words_per_line - 1) / words_per_line)})
            list.push_back(c);
    } else {
        const uint32_t line = load_siz == kSiz32 ? 32 * 2 / 8 : 32 * 2 / 8;
        for (const Command& c : {gsDPSetTextureImage(kFmtRgba, load_siz, 32, kTexture),
                                 gsDPSetTile(kFmtRgba, load_siz, line, 0, 7, 0, 0, 0, 0, 0, 0, 0),
                                 gsDPLoadTile(7, 0, 0, 31, palette || load_siz == kSiz32 ? 15 : 31)})
            list.push_back(c);
    }
    // The render tile: 32 texels a row in its own size (32-bit rows count their 16-bit halves).
    const uint32_t bits = 4u << siz;
    const uint32_t line = std::max<uint32_t>(1, (siz == kSiz32 ? 32 * 16 : 32 * bits) / 64);
    for (const Command& c : {gsDPPipeSync(), gsDPSetTile(fmt, siz, line, 0, 0, 3, kClamp, 0, 0, kMirror, 5, 0),
                             gsDPSetTileSize(0, 0, 0, 31, 31), gsDPSetCycleType(kCycle1), gsDPSetRenderMode(0),
                             combine({kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0},
                                     {kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0})})
        list.push_back(c);
    for (const Command& c : gsSPTextureRectangle(20, 20, 52, 52, 0, 0, 0, 1, 1))
        list.push_back(c);
    list.push_back(gsDPPipeSync());
    list.push_back(gsSPEndDisplayList());
    return list;
}

// The next frame draws with what the last one left: no load, no mode, only
// rectangles (plain and flipped) from the loaded tile.
std::vector<Command> draw_with_what_is_loaded() {
    std::vector<Command> list;
    for (const auto& rect : {gsSPTextureRectangle(100, 60, 164, 124, 0, 4, 2, 0.5f, 0.5f),
                             gsSPTextureRectangle(200, 60, 232, 92, 0, 0, 0, 1, 1, true)})
        list.insert(list.end(), rect.begin(), rect.end());
    list.push_back(gsDPPipeSync());
    list.push_back(gsSPEndDisplayList());
    return list;
}

// The player's save and load after a textured frame, for every format and
// size a tile can have and the load paths (load block, load tile, load TLUT):
// the picture shown after the load is the one shown at the save, and the next
// frame, drawn from the restored TMEM and tiles, is the frame that followed
// the save, pixel for pixel. Once with the console's colour kept whole and
// once with the high-precision framebuffer's 8-bit colour (of which the
// console's five bits are compared), each a case of its own.
class RendererContextTextures : public RendererContext, public ::testing::WithParamInterface<Kept> {};

TEST_P(RendererContextTextures, EveryTexturePathComesBackPixelForPixelAfterALoad) {
    fill_texture_memory(ram_);
    set_vi((kFramebuffer & 0x03FFFFFF) + 640);
    bool large_block = false;
    const Kept kept = GetParam();
    const cr::GraphicsConfig settings = cr::get_graphics_config();
    cr::GraphicsConfig next_settings = settings;
    next_settings.hpfb_option =
        kept == Kept::EveryBit ? cr::HighPrecisionFramebuffer::Off : cr::HighPrecisionFramebuffer::Auto;
    context_->update_config(settings, next_settings);
    for (uint32_t fmt : {kFmtRgba, kFmtYuv, kFmtCi, kFmtIa, kFmtI}) {
        for (uint32_t siz : {kSiz4, kSiz8, kSiz16, kSiz32}) {
            for (Load path : {Load::Block, Load::Tile}) {
                SCOPED_TRACE(testing::Message() << "format " << fmt << ", size " << siz << ", load "
                                                << (path == Load::Block ? "block" : "tile"));
                run_list(load_and_draw(fmt, siz, path));
                context_->update_screen();
                const std::vector<uint8_t> at_save = presented();
                large_block = large_block || context_->application()->rdpState().tiles[7].lrs > 0xFFF;
                const std::vector<uint8_t> blob = save();

                run_list(draw_with_what_is_loaded());
                context_->update_screen();
                const std::vector<uint8_t> next = presented();
                ASSERT_NE(next, at_save) << "the next frame draws something";

                ASSERT_TRUE(load(blob));
                EXPECT_EQ(difference(presented(), at_save, kept), "") << "the restored frame";
                run_list(draw_with_what_is_loaded());
                context_->update_screen();
                EXPECT_EQ(difference(presented(), next, kept), "") << "the frame after the load";
            }
        }
    }
    EXPECT_TRUE(large_block) << "a load block of more than 1,024 texels was saved";
}

INSTANTIATE_TEST_SUITE_P(Colour, RendererContextTextures, ::testing::Values(Kept::EveryBit, Kept::FiveBits),
                         [](const auto& info) {
                             return std::string(info.param == Kept::EveryBit ? "ConsoleColour" : "EightBitColour");
                         });

// States made by random command streams (the commands that set state, with
// random, all-zero and all-one words) come back whole after a save and a load.
TEST_F(RendererContext, StatesMadeByRandomCommandStreamsComeBackAfterALoad) {
    fill_texture_memory(ram_);
    set_vi((kFramebuffer & 0x03FFFFFF) + 640);
    draw_square();
    std::mt19937 random(4848);
    auto word = [&] {
        const uint32_t pick = random() % 4;
        return pick == 0 ? 0u : pick == 1 ? 0xFFFFFFFFu : static_cast<uint32_t>(random());
    };
    const uint8_t ops[] = {0xB9, 0xBA, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF2, 0xF3,
                           0xF4, 0xF5, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
    for (int stream = 0; stream < 20; ++stream) {
        SCOPED_TRACE(stream);
        std::vector<Command> list;
        for (int n = 0; n < 200; ++n) {
            const uint8_t op = ops[random() % sizeof ops];
            Command c{(word() & 0x00FFFFFF) | uint32_t{op} << 24, word()};
            if (op == 0xFD && random() % 2)
                c.w1 = kTexture + (c.w1 & 0xFFF);
            list.push_back(c);
        }
        list.push_back(gsSPEndDisplayList());
        run_list(list);
        const RT64::RdpState before = context_->application()->rdpState();
        const std::vector<uint8_t> blob = save();
        ASSERT_TRUE(context_->reset_semantic_state());
        ASSERT_TRUE(load(blob));
        const RT64::RdpState& after = context_->application()->rdpState();
        EXPECT_EQ(reluxui::renderer::semantic::write({0, after, {}, {}}),
                  reluxui::renderer::semantic::write({0, before, {}, {}}));
        EXPECT_EQ(after.key_width, before.key_width);
    }
}

// Savestates over the context on a frozen barrier: the renderer's real domain
// in a service of its own.
class RendererContextFrozen : public phc::quiescence::test::BarrierTest, protected ContextOnTheKit {
protected:
    void SetUp() override {
        BarrierTest::SetUp();
        if (!set_up_context())
            PHC_PEER_MISSING("no Vulkan device on this machine");
        ASSERT_TRUE(context_->valid());
        domain_ = std::make_unique<phc::savestate::RendererDomain>([this] { return context_.get(); });
        service_.add(domain_.get());
        game_ = std::make_unique<phc::quiescence::test::RunningGame>(1);
        generation_ = game_->freeze();
        ASSERT_NE(generation_, 0u);
    }
    void TearDown() override {
        game_.reset();
        tear_down_context();
        BarrierTest::TearDown();
    }

    std::unique_ptr<phc::savestate::RendererDomain> domain_;
    phc::savestate::SnapshotService service_;
    std::unique_ptr<phc::quiescence::test::RunningGame> game_;
    uint64_t generation_ = 0;
};

// A restore whose renderer state the reader refuses is rolled back, and the
// rollback puts back what was live even when the reader would refuse that too
// (here a live tile format no command can set): the machine leaves the
// Restore transaction and can resume, with the live state and picture.
TEST_F(RendererContextFrozen, ARefusedRendererStateNeverLeavesTheGameFrozen) {
    fill_texture_memory(ram_);
    set_vi((kFramebuffer & 0x03FFFFFF) + 640);
    run_list(load_and_draw(kFmtRgba, kSiz16, Load::Block));
    context_->update_screen();
    ASSERT_TRUE(context_->drain_for_quiescence());
    phc::savestate::InMemorySnapshot saved;
    const phc::savestate::Result captured = service_.capture(generation_, saved);
    ASSERT_TRUE(captured.ok) << captured.error;
    ASSERT_GT(context_->application()->rdpState().tiles[7].lrs, 0xFFF) << "a large load block is live";

    phc::savestate::InMemorySnapshot refused = saved;
    refused.renderer_blob[4112 + 29 * 2] = 9;  // tile 2's format
    refused.hashes = phc::savestate::compute_hashes(refused);
    for (const bool live_refused : {false, true}) {
        SCOPED_TRACE(live_refused ? "the live state is refused too" : "the live state reads back");
        if (live_refused)
            context_->application()->rdpState().tiles[5].fmt = 9;
        const RT64::RdpState live = context_->application()->rdpState();
        const std::vector<uint8_t> picture = presented();
        const phc::savestate::Result result = service_.restore(generation_, refused);
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.rolled_back) << result.error << " / " << result.rollback_error;
        EXPECT_FALSE(result.rollback_failed);
        EXPECT_EQ(result.error, "install renderer: renderer semantic import failed");
        EXPECT_FALSE(service_.restart_needed());
        EXPECT_EQ(phc::quiescence::status().state, phc::quiescence::State::Frozen) << "the transaction is closed";
        EXPECT_EQ(context_->application()->rdpState().tiles[5].fmt, live.tiles[5].fmt);
        EXPECT_EQ(context_->application()->rdpState().tiles[7].lrs, live.tiles[7].lrs);
        EXPECT_EQ(difference(presented(), picture, Kept::FiveBits), "");
    }
    // The saved state itself still loads.
    context_->application()->rdpState().tiles[5].fmt = 0;
    const phc::savestate::Result restored = service_.restore(generation_, saved);
    EXPECT_TRUE(restored.ok) << restored.error;
    context_->resume_from_quiescence();
    EXPECT_TRUE(game_->thaw(generation_));
}

}  // namespace
