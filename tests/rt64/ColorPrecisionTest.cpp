// Colour precision of the render targets: console colour (16-bit images hold
// 5 bits per channel after the RDP's dither, in the pattern the other modes
// select, read back bit for bit in RDRAM layout), the plain 8-bit targets,
// and high precision (16-bit float targets keep what many translucent layers
// add up to, where 8 bits stop short).

#include <gtest/gtest.h>

#include <cmath>

#include "execution/guest/GuestMemory.h"
#include "plume/Plume.h"
#include "tests/fixtures/RenderHarness.h"

namespace phc::test {
namespace {

using namespace gbi;
using RT64::FramebufferKey;
using RT64::FramebufferKind;
using Precision = RT64::UserConfiguration::InternalColorFormat;

constexpr uint32_t kFramebuffer = 0x80100000, kList = 0x80200000;

// G_SETOTHERMODE_H of the RGB dither selection (bits 6 and 7).
Command set_rgb_dither(uint32_t select) { return {0xBA000602u, select << 6}; }

void set_precision(RenderHarness& h, Precision precision) {
    h.app().userConfig.internalColorFormat = precision;
    h.app().updateUserConfig(false);
}

// A 1-cycle primitive-colour rectangle over the whole 16-bit image.
void draw_flat_16(RenderHarness& h, uint32_t dither_select, uint32_t prim) {
    h.write(kList, {gsDPSetColorImage(kFmtRgba, kSiz16, 320, kFramebuffer), gsDPSetScissor(0, 0, 320, 240),
                    gsDPSetCycleType(kCycle1), gsDPSetRenderMode(0), set_rgb_dither(dither_select),
                    combine({kZero, kZero, kZero, kPrimitive, kZero, kZero, kZero, kPrimitive},
                            {kZero, kZero, kZero, kPrimitive, kZero, kZero, kZero, kPrimitive}),
                    gsDPSetPrimColor(prim), gsDPFillRectangle(0, 0, 320, 240), gsDPFullSync(), gsSPEndDisplayList()});
    h.run(kList);
}

// The 5-bit channel the console stores for an 8-bit value under a dither value.
uint32_t stored_five(uint32_t v, uint32_t dither, bool dithered) {
    if (dithered && (v & 7) > dither)
        v = std::min<uint32_t>((v & 0xF8) + 8, 255);
    return v >> 3;
}

TEST(ColorPrecision, ConsoleColourStoresTheRdpsDitherInSixteenBitImages) {
    static const uint32_t kMagic[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
    static const uint32_t kBayer[16] = {0, 4, 1, 5, 4, 0, 5, 1, 3, 7, 2, 6, 7, 3, 6, 2};
    struct Case {
        const char* name;
        uint32_t select;
        const uint32_t* matrix;  // null: no dither
    } cases[] = {{"magic square", 0, kMagic}, {"Bayer", 1, kBayer}, {"none", 3, nullptr}};
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    set_precision(h, Precision::Standard);
    // Channels whose low three bits are 3 and 5, the last one saturating when it rounds up.
    const uint32_t r = 0x43, g = 0x8D, b = 0xFD;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        draw_flat_16(h, c.select, r << 24 | g << 16 | b << 8 | 0xFF);
        std::vector<uint8_t> rdram;
        ASSERT_TRUE(h.app().readbackTarget({0x100000, 2, 320, FramebufferKind::Color}, 240, rdram));
        Picture picture = h.target(kFramebuffer, 320, 2);
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                const uint32_t d = c.matrix ? c.matrix[(y & 3) * 4 + (x & 3)] : 0;
                const bool on = c.matrix != nullptr;
                const uint32_t want =
                    stored_five(r, d, on) << 11 | stored_five(g, d, on) << 6 | stored_five(b, d, on) << 1;
                const uint16_t got = guest::load_u16(rdram.data(), guest::kRdramBase + (y * 320 + x) * 2);
                if ((got & 0xFFFE) != want) {
                    ++wrong;
                    ADD_FAILURE() << "pixel " << x << "," << y << ": 0x" << std::hex << got << " want 0x" << want;
                }
                // The picture shows the stored 5-bit value, expanded.
                const uint32_t five_r = want >> 11;
                EXPECT_EQ(picture.at(x, y).r, (five_r << 3) | (five_r >> 2));
            }
        EXPECT_EQ(wrong, 0u);
    }
    EXPECT_EQ(plume::validation_error_count(), 0u);
}

TEST(ColorPrecision, TheDitherPatternLiesOverConsolePixelsAtHigherScales) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    set_precision(h, Precision::Standard);
    h.app().userConfig.resolution = RT64::UserConfiguration::Resolution::Manual;
    h.app().userConfig.resolutionMultiplier = 2.0;
    h.app().updateUserConfig(true);
    draw_flat_16(h, 0, 0x43000000u | 0xFF);
    Picture p = h.target(kFramebuffer, 320, 2);
    ASSERT_EQ(p.width, 640u);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(p.at(x, y), p.at(x & ~1u, y & ~1u)) << x << "," << y;
    EXPECT_NE(p.at(0, 0).r, p.at(2, 0).r) << "magic square values 0 and 6 round 0x43 differently";
}

TEST(ColorPrecision, EightBitTargetsNeitherDitherNorDropBitsUnlessAsked) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    set_precision(h, Precision::Automatic);
    draw_flat_16(h, 0, 0x43000000u | 0xFF);
    Picture p = h.target(kFramebuffer, 320, 2);
    for (uint32_t x = 0; x < 4; ++x)
        EXPECT_EQ(p.at(x, 0).r, 0x43);
}

// 200 layers of white at alpha 8/255 over black, blended P * A + memory * (1 - A).
uint32_t layered_red(RenderHarness& h) {
    std::vector<Command> list = {gsDPSetColorImage(kFmtRgba, kSiz32, 320, kFramebuffer),
                                 gsDPSetScissor(0, 0, 320, 240),
                                 gsDPSetCycleType(kCycleFill),
                                 gsDPSetFillColor(0x000000FF),
                                 gsDPFillRectangle(0, 0, 319, 239),
                                 gsDPPipeSync(),
                                 gsDPSetCycleType(kCycle1),
                                 gsDPSetRenderMode(1u << 22 | 1u << 20 | 1u << 14),
                                 combine({kZero, kZero, kZero, kPrimitive, kZero, kZero, kZero, kPrimitive},
                                         {kZero, kZero, kZero, kPrimitive, kZero, kZero, kZero, kPrimitive}),
                                 gsDPSetPrimColor(0xFFFFFF08)};
    for (int i = 0; i < 200; ++i)
        list.push_back(gsDPFillRectangle(0, 0, 32, 32));
    list.push_back(gsDPFullSync());
    list.push_back(gsSPEndDisplayList());
    h.write(kList, list);
    h.run(kList);
    return h.target(kFramebuffer, 320, 3).at(10, 10).r;
}

TEST(ColorPrecision, HighPrecisionKeepsWhatManyTranslucentLayersAddUpTo) {
    const double exact = 255.0 * (1.0 - std::pow(1.0 - 8.0 / 255.0, 200));
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    set_precision(h, Precision::High);
    EXPECT_TRUE(h.app().highPrecisionFramebuffer());
    EXPECT_EQ(h.app().colorTargetFormat(), plume::RenderFormat::R16G16B16A16_FLOAT);
    const uint32_t high = layered_red(h);
    EXPECT_NEAR(high, exact, 5.0) << "the GPU may round each blend toward zero";
    // The same layers in 8-bit targets stop where a layer adds less than half a step.
    set_precision(h, Precision::Automatic);
    const uint32_t low = layered_red(h);
    EXPECT_LT(low + 6, high) << "8-bit " << low << ", 16-bit float " << high;
    EXPECT_EQ(plume::validation_error_count(), 0u);
}

TEST(ColorPrecision, ChangingThePrecisionKeepsThePictureDrawn) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    draw_flat_16(h, 3, 0x80402AFFu);
    const Rgba before = h.target(kFramebuffer, 320, 2).at(5, 5);
    set_precision(h, Precision::High);
    EXPECT_EQ(h.target(kFramebuffer, 320, 2).at(5, 5), before) << "remade as a 16-bit float target";
    set_precision(h, Precision::Automatic);
    EXPECT_EQ(h.target(kFramebuffer, 320, 2).at(5, 5), before);
}

}  // namespace
}  // namespace phc::test
