// The application around the interpreter: set-up results, the VI picture and
// its presentation, read-back and upload in RDRAM layout, resolution scale,
// multisampling, render hooks, microcode choice, and the present and idle
// threads' sync, timing and parking.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "execution/guest/GuestMemory.h"
#include "plume/Plume.h"
#include "tests/fixtures/RenderHarness.h"

namespace phc::test {
namespace {

using namespace gbi;
using RT64::Application;
using RT64::FramebufferKey;
using RT64::FramebufferKind;

// Most tests write a display list at kList, run it through a RenderHarness, and compare the drawn
// target, the presented picture or the bytes read back with expected pixels. Presenting tests also
// set h.vi before updateScreen, which reads the picture's place from it. Lists use guest addresses
// such as 0x80100000, while VI origins and framebuffer keys use the same place as 0x100000. Render
// hooks and the state behind them are global, so tests that install hooks must remove them again.
constexpr uint32_t kFramebuffer = 0x80100000, kList = 0x80200000;

// NTSC-like registers for a 320 x 240 picture at origin (status holds the pixel size).
std::array<uint32_t, RT64::VI_REGISTER_COUNT> vi_registers(uint32_t status, uint32_t origin, uint32_t width = 320) {
    std::array<uint32_t, RT64::VI_REGISTER_COUNT> vi{};
    vi[RT64::VI_STATUS] = status;
    vi[RT64::VI_ORIGIN] = origin;
    vi[RT64::VI_WIDTH] = width;
    // The span is 748 - 108 = 640 columns, and the X scale of 512, with 1024 as one, halves it to
    // 320 pixels.
    vi[RT64::VI_H_START] = 108u << 16 | 748u;
    vi[RT64::VI_V_START] = 37u << 16 | 511u;
    vi[RT64::VI_X_SCALE] = 512;
    vi[RT64::VI_Y_SCALE] = 1024;
    return vi;
}

// The expected address is the origin less one line of bytes: 0x400 - 320 * 2 = 0x180, and for
// 32-bit pixels 0x100500 - 320 * 4 = 0x100000. An origin smaller than a line stays as it is, and
// so does one with a pixel size of 0 or no width.
TEST(ViFramebuffer, GeometryFollowsTheRegisters) {
    struct Case {
        const char* name;
        std::array<uint32_t, RT64::VI_REGISTER_COUNT> vi;
        RT64::ViFramebuffer expected;
    } cases[] = {
        {"16-bit, origin one line in", vi_registers(0x3202, 0x000400), {0x000180, 320, 240, 2}},
        {"origin below one line", vi_registers(0x3202, 0x000100), {0x000100, 320, 240, 2}},
        {"32-bit", vi_registers(0x3203, 0x100500), {0x100000, 320, 240, 3}},
        {"blank", vi_registers(0x3200, 0x000400), {0x000400, 320, 240, 0}},
        {"no width", vi_registers(0x3202, 0x000400, 0), {0x000400, 0, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RT64::ViFramebuffer got = RT64::compute_vi_framebuffer(c.vi);
        EXPECT_EQ(got.address, c.expected.address);
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
        EXPECT_EQ(got.pixel_size, c.expected.pixel_size);
    }
}

void draw_red_square(RenderHarness& h, uint32_t siz = kSiz16) {
    h.write(kList, {gsDPSetColorImage(kFmtRgba, siz, 320, kFramebuffer), gsDPSetScissor(0, 0, 320, 240),
                    gsDPSetCycleType(kCycleFill), gsDPSetFillColor(siz == kSiz16 ? 0x00010001 : 0x000000FF),
                    gsDPFillRectangle(0, 0, 319, 239), gsDPSetFillColor(siz == kSiz16 ? 0xF801F801 : 0xFF0000FF),
                    gsDPFillRectangle(10, 20, 19, 29), gsSPEndDisplayList()});
    h.run(kList);
}

// Expected picture for draw_red_square at a whole-number scale: at 2x the square covers columns 20
// to 39. scale is captured by value because the returned function outlives this call.
ExpectFunction red_square(uint32_t scale = 1) {
    return [scale](uint32_t x, uint32_t y) -> Expected {
        const bool in = x >= 10 * scale && x < 20 * scale && y >= 20 * scale && y < 30 * scale;
        return {in ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 0, 255}, true};
    };
}

TEST(Application, PresentsTheFramebufferTheViRegistersPointAt) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    draw_red_square(h);
    // The origin points one line into the picture, 320 * 2 = 640 bytes, which the VI geometry
    // takes off again to reach the target at 0x100000.
    h.vi = vi_registers(0x3202, 0x100000 + 640);
    h.app().updateScreen();
    Picture p = h.presented();
    ASSERT_EQ(p.width, 320u);
    ASSERT_EQ(p.height, 240u);
    EXPECT_EQ(compare_picture(p, red_square(), 0), "");
    EXPECT_EQ(plume::validation_error_count(), 0u);
}

TEST(Application, PresentsAPictureTheCpuDrewStraightFromRdram) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    const uint32_t image = 0x80200000;
    // No display list runs here, so the picture can only come from memory. Red counts columns and
    // blue counts lines, both modulo 32, so shifted or swapped pixels would show.
    for (uint32_t y = 0; y < 240; ++y)
        for (uint32_t x = 0; x < 320; ++x)
            h.ram().set_u16(image + (y * 320 + x) * 2, static_cast<uint16_t>((x & 31) << 11 | (y & 31) << 1 | 1));
    h.vi = vi_registers(0x3202, 0x200000 + 640);
    h.app().updateScreen();
    Picture p = h.presented();
    ASSERT_EQ(p.width, 320u);
    EXPECT_EQ(compare_picture(
                  p,
                  [](uint32_t x, uint32_t y) -> Expected {
                      // Widens five bits to eight by repeating the top bits, so 31 becomes 248 + 7
                      // = 255 and 0 stays 0.
                      auto five = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
                      return {{five(x & 31), 0, five(y & 31), 255}, true};
                  },
                  0),
              "");
}

TEST(Application, ReadBackAndUploadUseTheRdramLayout) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    draw_red_square(h);
    std::vector<uint8_t> rdram;
    const FramebufferKey key{0x100000, 2, 320, FramebufferKind::Color};
    ASSERT_TRUE(h.app().readbackTarget(key, 240, rdram));
    ASSERT_EQ(rdram.size(), 320u * 240 * 2);
    // Pixels are big-endian halfwords in host-order words, as the engine keeps RDRAM.
    EXPECT_EQ(guest::load_u16(rdram.data(), guest::kRdramBase + (25 * 320 + 15) * 2), 0xF801);
    // Column 25 is right of the square, so it holds the black fill with its alpha bit set.
    EXPECT_EQ(guest::load_u16(rdram.data(), guest::kRdramBase + (25 * 320 + 25) * 2), 0x0001);

    // An image uploaded into a target reads back unchanged.
    std::vector<uint8_t> image(320 * 240 * 2);
    // The product wraps at 32 bits and its upper half is kept, so pixel 1 is 0x9E37. Neighbours
    // differ widely, and swapped halfwords or dropped bits would not compare equal.
    for (uint32_t i = 0; i < 320 * 240; ++i)
        guest::store_u16(image.data(), guest::kRdramBase + i * 2, static_cast<uint16_t>(i * 2654435761u >> 16));
    const FramebufferKey other{0x180000, 2, 320, FramebufferKind::Color};
    ASSERT_TRUE(h.app().uploadTarget(other, 240, image.data(), image.size()));
    std::vector<uint8_t> back;
    ASSERT_TRUE(h.app().readbackTarget(other, 240, back));
    EXPECT_EQ(back, image);
    // Nothing was drawn or uploaded at this address, so read-back must report failure instead of
    // making a target.
    EXPECT_FALSE(h.app().readbackTarget({0x1C0000, 2, 320, FramebufferKind::Color}, 240, back)) << "no such target";
}

TEST(Application, ResolutionScaleAndMultisamplingKeepTheGeometry) {
    struct Case {
        const char* name;
        double multiplier;
        RT64::UserConfiguration::Antialiasing aa;
    } cases[] = {
        {"2x", 2.0, RT64::UserConfiguration::Antialiasing::None},
        {"3x", 3.0, RT64::UserConfiguration::Antialiasing::None},
        {"1x with 4x MSAA", 1.0, RT64::UserConfiguration::Antialiasing::MSAA4X},
    };
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The harness is kept across the cases, so each pass sets all three fields; otherwise the
        // scale or antialiasing of the case before would carry over.
        h.app().userConfig.resolution = RT64::UserConfiguration::Resolution::Manual;
        h.app().userConfig.resolutionMultiplier = c.multiplier;
        h.app().userConfig.antialiasing = c.aa;
        h.app().updateUserConfig(true);
        // Drawing again after the change makes the GPU rasterise at the new scale, instead of only
        // testing a picture carried over from the last one.
        draw_red_square(h, kSiz32);
        const uint32_t scale = static_cast<uint32_t>(c.multiplier);
        Picture p = h.target(kFramebuffer, 320, 3);
        ASSERT_EQ(p.width, 320u * scale);
        ASSERT_EQ(p.height, 240u * scale);
        EXPECT_EQ(compare_picture(p, red_square(scale), 0), "");
        std::vector<uint8_t> rdram;
        // Read-back is in guest layout whatever the scale: pixel (15, 25) is still found at 25 *
        // 320 + 15, even when the target is 960 pixels wide.
        ASSERT_TRUE(h.app().readbackTarget({0x100000, 3, 320, FramebufferKind::Color}, 240, rdram));
        EXPECT_EQ(guest::load_u32(rdram.data(), guest::kRdramBase + (25 * 320 + 15) * 4), 0xFF0000FFu);
    }
    EXPECT_EQ(plume::validation_error_count(), 0u);
}

// A 1-cycle primitive rectangle with edges between pixel centres (10.2 corners), white on black, 32-bit.
void draw_half_pixel_rectangle(RenderHarness& h) {
    // Two fraction bits give quarter pixels: 10.25 becomes 41, 20.5 becomes 82, 40.5 becomes 162
    // and 30.5 becomes 122.
    const auto q = [](float v) { return static_cast<uint32_t>(v * 4.0f); };
    // Built by hand to carry the fractional corners. The first word holds the lower right corner
    // and the second the upper left, each with x above y.
    const Command rect{0xF6000000u | q(40.5f) << 12 | q(30.5f), q(10.25f) << 12 | q(20.5f)};
    // The black background is filled first; the pipe sync then separates it from the switch to
    // 1-cycle mode. In the combiner the product term is zero and the added term is the primitive
    // colour, so the rectangle comes out plain white.
    h.write(kList, {gsDPSetColorImage(kFmtRgba, kSiz32, 320, kFramebuffer), gsDPSetScissor(0, 0, 320, 240),
                    gsDPSetCycleType(kCycleFill), gsDPSetFillColor(0x000000FF), gsDPFillRectangle(0, 0, 319, 239),
                    gsDPPipeSync(), gsDPSetCycleType(kCycle1), gsDPSetRenderMode(0),
                    combine({kZero, kZero, kZero, kPrimitive, kZero, kZero, kZero, kPrimitive},
                            {kZero, kZero, kZero, kPrimitive, kZero, kZero, kZero, kPrimitive}),
                    gsDPSetPrimColor(0xFFFFFFFF), rect, gsDPFullSync(), gsSPEndDisplayList()});
    h.run(kList);
}

TEST(Application, DownsamplingShowsTheAverageOfEachBlockOfTheLargerPicture) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    h.app().userConfig.resolution = RT64::UserConfiguration::Resolution::Manual;
    // Drawing at 4x makes the target 320 * 4 = 1280 wide, and a downsample of 2 halves that to the
    // 640 expected on screen.
    h.app().userConfig.resolutionMultiplier = 4.0;
    h.app().userConfig.downsampleMultiplier = 2;
    h.app().updateUserConfig(true);
    draw_half_pixel_rectangle(h);
    Picture big = h.target(kFramebuffer, 320, 3);
    ASSERT_EQ(big.width, 1280u);
    h.vi = vi_registers(0x3203, 0x100000 + 1280);
    h.app().updateScreen();
    Picture shown = h.presented();
    ASSERT_EQ(shown.width, 640u) << "drawn at 4x, shown at 2x";
    ASSERT_EQ(shown.height, 480u);
    EXPECT_EQ(compare_picture(
                  shown,
                  [&](uint32_t x, uint32_t y) -> Expected {
                      // Rebuilds the expected pixel from the larger target itself, so the check
                      // covers only the downsampling and not how the edges were rasterised.
                      uint32_t sum[3] = {0, 0, 0};
                      for (uint32_t dy = 0; dy < 2; ++dy)
                          for (uint32_t dx = 0; dx < 2; ++dx) {
                              const Rgba c = big.at(2 * x + dx, 2 * y + dy);
                              sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
                          }
                      // Adding 2 before dividing by 4 rounds to nearest: two white and two black
                      // samples sum to 510 and give 128. The comparison allows a difference of 1
                      // for the GPU's own rounding.
                      auto mean = [](uint32_t v) { return static_cast<uint8_t>((v + 2) / 4); };
                      return {{mean(sum[0]), mean(sum[1]), mean(sum[2]), 255}, true};
                  },
                  1),
              "");
    // The left edge at x = 10.25 covers 4x columns 41 on: at 2x, column 20 is half covered.
    const Rgba edge = shown.at(20, 50);
    EXPECT_NEAR(edge.r, 128, 2);
    EXPECT_EQ(shown.at(21, 50), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(shown.at(19, 50), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(plume::validation_error_count(), 0u);
}

TEST(Application, RebuiltTargetsKeepThePicturesTheGpuDrew) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    draw_red_square(h, kSiz32);
    h.vi = vi_registers(0x3203, 0x100000 + 1280);
    struct Step {
        const char* name;
        double multiplier;
        RT64::UserConfiguration::Antialiasing aa;
    } steps[] = {
        {"2x", 2.0, RT64::UserConfiguration::Antialiasing::None},
        {"2x with 4x MSAA", 2.0, RT64::UserConfiguration::Antialiasing::MSAA4X},
        {"3x", 3.0, RT64::UserConfiguration::Antialiasing::None},
        {"back to 1x", 1.0, RT64::UserConfiguration::Antialiasing::None},
    };
    // Each step starts from the target the last one left, so damage in any rebuild reaches the
    // later checks. From 2x to 3x the ratio is not whole, but the square's edges still fall on
    // whole pixels (20 becomes 30), which allows an exact comparison.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        h.app().userConfig.resolution = RT64::UserConfiguration::Resolution::Manual;
        h.app().userConfig.resolutionMultiplier = step.multiplier;
        h.app().userConfig.antialiasing = step.aa;
        h.app().updateUserConfig(true);
        // Nothing is drawn again: the picture the GPU drew survives the rebuild.
        const uint32_t scale = static_cast<uint32_t>(step.multiplier);
        Picture p = h.target(kFramebuffer, 320, 3);
        ASSERT_EQ(p.width, 320u * scale);
        EXPECT_EQ(compare_picture(p, red_square(scale), 0), "");
        h.app().updateScreen();
        Picture shown = h.presented();
        ASSERT_EQ(shown.width, 320u * scale);
        EXPECT_EQ(compare_picture(shown, red_square(scale), 0), "");
    }
    EXPECT_EQ(plume::validation_error_count(), 0u);
}

TEST(Application, ATargetRemadeTallerKeepsWhatWasDrawnAboveItsOldBottom) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    // First a task that draws only the top 100 lines: its target is 100 lines tall.
    h.write(kList, {gsDPSetColorImage(kFmtRgba, kSiz32, 320, kFramebuffer), gsDPSetScissor(0, 0, 320, 100),
                    gsDPSetCycleType(kCycleFill), gsDPSetFillColor(0x000000FF), gsDPFillRectangle(0, 0, 319, 99),
                    gsDPSetFillColor(0xFF0000FF), gsDPFillRectangle(10, 20, 19, 29), gsSPEndDisplayList()});
    h.run(kList);
    // Then one that reaches line 239: the target is remade taller.
    h.write(kList, {gsDPSetColorImage(kFmtRgba, kSiz32, 320, kFramebuffer), gsDPSetScissor(0, 0, 320, 240),
                    gsDPSetCycleType(kCycleFill), gsDPSetFillColor(0x0000FFFF), gsDPFillRectangle(0, 200, 319, 239),
                    gsSPEndDisplayList()});
    h.run(kList);
    Picture p = h.target(kFramebuffer, 320, 3);
    ASSERT_EQ(p.height, 240u);
    EXPECT_EQ(p.at(15, 25), (Rgba{255, 0, 0, 255})) << "the first task's square was lost";
    EXPECT_EQ(p.at(50, 50), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(p.at(50, 220), (Rgba{0, 0, 255, 255}));
}

TEST(Application, ResetsReturnTheRdpToPowerOnAndForgetFramebuffers) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    draw_red_square(h);
    // State set by a display list outlasts it: this is the last fill colour the list loaded, so
    // the zero after the reset shows a real change.
    EXPECT_EQ(h.app().rdpState().fill_color, 0xF801F801u);
    EXPECT_EQ(h.app().rdpState().color_image.address, 0x100000u);
    EXPECT_EQ(h.app().lastColorImage().address, 0x100000u);
    EXPECT_EQ(h.app().shared.framebuffers.all().size(), 1u);
    h.app().resetRdpState();
    EXPECT_EQ(h.app().rdpState().fill_color, 0u);
    EXPECT_EQ(h.app().rdpState().color_image.address, 0u);
    // The scissor has two fraction bits, so this is a right edge of 320 pixels, stored as 1280.
    EXPECT_EQ(h.app().rdpState().scissor_lrx, 320 << 2);
    // Dropping the targets is a separate step from the RDP reset. Afterwards read-back fails, the
    // list of framebuffers is empty and the last colour image has width 0.
    h.app().clearFramebuffers();
    std::vector<uint8_t> out;
    EXPECT_FALSE(h.app().readbackTarget({0x100000, 2, 320, FramebufferKind::Color}, 240, out));
    EXPECT_TRUE(h.app().shared.framebuffers.all().empty());
    EXPECT_EQ(h.app().lastColorImage().width, 0u);
}

TEST(Application, SetUpRefusesWhatItCannotServe) {
    {
        GuestRdram ram;
        Application::Core core;
        // With valid memory supplied, the refusal below can only be about the graphics API.
        core.RDRAM = ram.rdram();
        Application app(core, {});
        app.userConfig.graphicsAPI = RT64::UserConfiguration::GraphicsAPI::D3D12;
        EXPECT_EQ(app.setup(), Application::SetupResult::InvalidGraphicsAPI);
        EXPECT_EQ(app.chosenGraphicsAPI, RT64::UserConfiguration::GraphicsAPI::Vulkan);
    }
    {
        // A default Core carries no RDRAM, so this set-up fails; the calls that follow must then
        // return without touching the missing memory.
        Application app(Application::Core{}, {});
        EXPECT_EQ(app.setup(), Application::SetupResult::GraphicsAPIFailure) << "no RDRAM";
        app.processDisplayLists(0);  // a failed set-up leaves a harmless object
        app.updateScreen();
    }
}

// Atomic because the draw hook runs on the present thread while the test reads the values from its
// own.
std::atomic<int> g_inits{0}, g_draws{0}, g_deinits{0};
std::atomic<bool> g_draw_had_targets{false};

TEST(Application, RenderHooksRunAtSetUpEachPresentAndShutdown) {
    g_inits = g_draws = g_deinits = 0;
    // Installed before the harness exists, since set-up is what calls the first hook. A call with
    // a null interface or device adds 100, so expecting exactly 1 catches both a bad argument and
    // a repeated call.
    RT64::SetRenderHooks([](plume::RenderInterface* i, plume::RenderDevice* d) { g_inits += (i && d) ? 1 : 100; },
                         [](plume::RenderCommandList* l, plume::RenderFramebuffer* f) {
                             g_draws += 1;
                             g_draw_had_targets = l && f && f->width() == 320;
                         },
                         [] { g_deinits += 1; });
    {
        RenderHarness h;
        // The next line can end the test early when there is no renderer, so the hooks are removed
        // first and cannot reach a later test.
        if (!h.ready())
            RT64::SetRenderHooks(nullptr, nullptr, nullptr);
        PHC_REQUIRE_RENDERER(h);
        EXPECT_EQ(g_inits.load(), 1);
        draw_red_square(h);
        h.vi = vi_registers(0x3202, 0x100000 + 640);
        h.app().updateScreen();
        h.app().updateScreen();
        h.presented();
        EXPECT_EQ(g_draws.load(), 2);
        EXPECT_TRUE(g_draw_had_targets.load());
        EXPECT_EQ(g_deinits.load(), 0);
    }
    // The harness was destroyed at the end of the block, and only that shutdown may run the last
    // hook; the count was still 0 just before.
    EXPECT_EQ(g_deinits.load(), 1);
    RT64::SetRenderHooks(nullptr, nullptr, nullptr);
}

TEST(Application, MicrocodeIsChosenFromTheTasksDataText) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    struct Case {
        const char* text;
        Application::Microcode expected;
    } cases[] = {
        {"RSP SW Version: 2.0D, 04-01-96", Application::Microcode::F3D},
        {"RSP Gfx ucode F3DEX       fifo 1.23 Yoshitaka Yasumoto 1998 Nintendo.", Application::Microcode::F3DEX},
    };
    for (const Case& c : cases) {
        const uint32_t data = 0x80400000;
        // Clears what the previous case wrote, so no part of its text can decide this one.
        for (uint32_t i = 0; i < 0x800; ++i)
            h.ram().set_u8(data + i, 0);
        // The text starts 0x100 bytes into the data, not at its beginning, so it has to be
        // searched for.
        for (size_t i = 0; c.text[i]; ++i)
            h.ram().set_u8(data + 0x100 + static_cast<uint32_t>(i), static_cast<uint8_t>(c.text[i]));
        // The mask turns guest address 0x80400000 into 0x00400000. The test writes nothing at the
        // first address, so the choice rests on the data.
        h.app().setMicrocode(0x00300000, data & 0x03FFFFFF);
        EXPECT_EQ(h.app().microcode(), c.expected) << c.text;
    }
}

TEST(PresentQueue, SyncRequestsAreConsumedByTheNextPresent) {
    // The request's line is an info line: printed only by a verbose kit.
    for (const bool verbose : {true, false}) {
        RT64::Application::ApplicationConfiguration config;
        config.verbose = verbose;
        RenderHarness h(config, RT64::Application::Microcode::F3DEX);
        PHC_REQUIRE_RENDERER(h);
        // Capture starts after set-up, so only lines printed by the requests and the present are
        // examined.
        testing::internal::CaptureStderr();
        h.app().requestPresentationSync(true);
        h.app().requestPresentationSync(false);  // replaces the first
        h.vi = vi_registers(0x3202, 0x100000 + 640);
        h.app().updateScreen();
        h.presented();
        const std::string err = testing::internal::GetCapturedStderr();
        // -1 means no request is waiting: the present took it, and a later present will not apply
        // it again.
        EXPECT_EQ(h.app().present_queue.requested_sync.load(), -1);
        // Compares whether the line was found with verbose, so one check demands the line in the
        // first pass and its absence in the second.
        EXPECT_EQ(err.find("RT64 presentation sync: requested Off") != std::string::npos, verbose) << err;
        EXPECT_EQ(err.find("requested On"), std::string::npos);
    }
}

TEST(PresentQueue, TimingLinesCoverSixHundredIntervalsAndKeepTheLastPresent) {
    RT64::PresentQueue q;
    q.present_timing = true;
    testing::internal::CaptureStderr();
    int64_t t = 1'000'000'000;
    // The first call has no earlier present to measure from, so 601 calls give 600 intervals.
    // Start and end both move by 16 ms, so every interval is the same.
    for (int i = 0; i < 601; ++i) {
        q.record_present_timing(t, t + 2'000'000);  // 2 ms in the call, 16 ms apart
        t += 16'000'000;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("RT64 present timing: vsync=On presents=600 interval_ms mean=16.000 min=16.000 max=16.000 "
                       "present_block_ms mean=2.000 max=2.000"),
              std::string::npos)
        << err;
    // Printing the line starts a new batch, but last_present is kept, so the first interval of
    // that batch is not lost.
    EXPECT_EQ(q.timing_count, 0u);
    EXPECT_NE(q.last_present, 0) << "the next interval is measured from the last present";

    // present_timing is left at its default here: 700 calls, more than a full batch, must neither
    // print nor count.
    RT64::PresentQueue off;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 700; ++i)
        off.record_present_timing(i, i + 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(off.timing_count, 0u);
}

// The present thread held inside a present (its overlay draw) while frames
// queue behind it.
struct HeldPresent {
    // Guards all the fields below. changed is signalled both when a draw enters and when hold
    // changes, so each waiter tests its own condition.
    std::mutex lock;
    std::condition_variable changed;
    // hold is the test's order to stop the next draw; inside is the draw's answer that it has
    // started.
    bool hold = false, inside = false;
    int draws = 0;
};
HeldPresent g_held;

// Counts the draw, announces itself, then blocks until hold is cleared; with hold already false it
// passes straight through. Waiting releases the lock, which lets set_held and wait_inside get in
// meanwhile.
void held_draw(plume::RenderCommandList*, plume::RenderFramebuffer*) {
    std::unique_lock lock(g_held.lock);
    ++g_held.draws;
    g_held.inside = true;
    g_held.changed.notify_all();
    g_held.changed.wait(lock, [] { return !g_held.hold; });
    g_held.inside = false;
}

// Also clears hold, so it has to come before set_held(true), and it belongs between phases, when
// no draw is blocked.
void reset_held() {
    std::lock_guard lock(g_held.lock);
    g_held.hold = g_held.inside = false;
    g_held.draws = 0;
}

void set_held(bool hold) {
    std::lock_guard lock(g_held.lock);
    g_held.hold = hold;
    g_held.changed.notify_all();
}

// Returns false after 30 seconds, so a present that never starts fails the test instead of hanging
// it.
bool wait_inside() {
    std::unique_lock lock(g_held.lock);
    return g_held.changed.wait_for(lock, std::chrono::seconds(30), [] { return g_held.inside; });
}

TEST(PresentQueue, FramesBehindASlowPresentGiveWayToTheNewestOnly) {
    RT64::SetRenderHooks(nullptr, held_draw, nullptr);
    {
        RenderHarness h;
        // Releases the hold before removing the hook; a present thread still blocked in held_draw
        // could otherwise never finish.
        const auto restore = [] {
            set_held(false);
            RT64::SetRenderHooks(nullptr, nullptr, nullptr);
        };
        if (!h.ready())
            restore();
        PHC_REQUIRE_RENDERER(h);
        draw_red_square(h);
        RT64::PresentQueue& queue = h.app().present_queue;
        // The newest history entry tells which frame was shown last, by its VI origin. It is read
        // under the history mutex, and 0 stands for an empty history.
        const auto shown_origin = [&] {
            std::lock_guard lock(h.app().shared.history_mutex);
            return h.app().shared.history.empty() ? 0u : h.app().shared.history.back().vi[RT64::VI_ORIGIN];
        };
        // Frame 1 is in the present; frames 2 to 7 come a VI each meanwhile.
        // The ring holds four: frame 6 and 7 each push out the oldest instead
        // of waiting for the present (which would never come: it is held).
        reset_held();
        set_held(true);
        h.vi = vi_registers(0x3202, 0x100000 + 640);
        h.app().updateScreen(1);
        ASSERT_TRUE(wait_inside());
        // Runs on a thread of its own, so a hand-off that blocks shows up as a timeout here
        // instead of stopping the test.
        auto queued = std::async(std::launch::async, [&] {
            for (uint32_t frame = 2; frame <= 7; ++frame) {
                h.vi = vi_registers(0x3202, 0x100000 + 640 + frame * 0x100);
                h.app().updateScreen(frame);
            }
        });
        const bool waited_not = queued.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        // Releases the present whether or not the frames got through, so the wait below can end
        // even when the check is about to fail.
        set_held(false);
        queued.wait();
        EXPECT_TRUE(waited_not) << "a full ring of superseded frames held the VI's hand-off";
        queue.wait_for_presented(queue.submitted_id);
        EXPECT_EQ(g_held.draws, 2) << "frame 1, then the newest";
        EXPECT_EQ(shown_origin(), 0x100000u + 640 + 7 * 0x100);
        // Frames 2 to 6 were passed over: two pushed out of the full ring, the other three skipped
        // for frame 7 after the release.
        EXPECT_EQ(queue.superseded, 5u);

        // Frames of no VI (a restored picture's) are each shown.
        reset_held();
        set_held(true);
        // Without a VI number the frame may not be replaced. It still carries frame 7's registers
        // and is the one held in the draw.
        h.app().updateScreen();
        ASSERT_TRUE(wait_inside());
        // Three frames fit in the ring of four, so these calls can run on the test's own thread
        // while the present is held.
        for (uint32_t frame = 8; frame <= 10; ++frame) {
            h.vi = vi_registers(0x3202, 0x100000 + 640 + frame * 0x100);
            h.app().updateScreen();
        }
        set_held(false);
        queue.wait_for_presented(queue.submitted_id);
        // The held frame and frames 8 to 10 each reach the screen, and the superseded count stays
        // at 5.
        EXPECT_EQ(g_held.draws, 4);
        EXPECT_EQ(shown_origin(), 0x100000u + 640 + 10 * 0x100);
        EXPECT_EQ(queue.superseded, 5u);
        restore();
    }
}

TEST(WorkloadQueue, AParkedIdleThreadDoesNoWorkUntilReleased) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    RT64::WorkloadQueue& q = h.app().workload_queue;
    // Parked before idle work is switched on, so no round can begin between the two calls and
    // before the count is read.
    q.set_idle_thread_parked(true);
    EXPECT_TRUE(q.idle_thread_parked());
    q.set_idle_work_active(true);
    uint64_t before;
    {
        // idle_rounds belongs to the idle thread and is read under its mutex.
        std::lock_guard lock(q.idle_mutex);
        before = q.idle_rounds;
    }
    // Gives a thread that ignored the parking time to complete a round and change the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    {
        std::lock_guard lock(q.idle_mutex);
        EXPECT_EQ(q.idle_rounds, before) << "a parked idle thread worked";
    }
    q.set_idle_thread_parked(false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool worked = false;
    // Polls with a deadline, as the thread may take a while to wake. The mutex is held only for
    // each read and dropped before the sleep, so the idle thread can get on with its round.
    while (!worked && std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(q.idle_mutex);
            worked = q.idle_rounds > before;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(worked);
    q.set_idle_work_active(false);
}

}  // namespace
}  // namespace phc::test
