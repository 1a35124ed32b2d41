// The frame body of appendViewportDisplayLists, read back through the
// display-list decoder: golden command streams for an empty frame, each
// viewport mode (plain, depth clear, colour fill, dim), every queue group in
// its order, the fog and fade words of the worked examples, the camera
// matrices, the state draw callbacks see, the rounding mode and the command limit.

#include "game/kernel/ViewportDisplayLists.h"

#include <gtest/gtest.h>

#include <bit>
#include <numbers>
#include <string>
#include <vector>

#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/SdkMatrix.h"
#include "game/kernel/ViewportConfiguration.h"
#include "tests/game/kernel/DrawingTestSupport.h"

namespace {

using namespace game;
using drawing_test::argument;
using drawing_test::defineGameFunction;
using drawing_test::DrawingWorld;
using Lines = std::vector<std::string>;

// Queues callbacks, configures viewports, runs a frame through the guest-called function and
// compares the decoded command list with the expected text. The draw callback writes a
// display-list command whose address carries its id, so it shows up as one line at its place in
// the stream, and it notes in seen the globals it found. The frame body copies viewport and camera
// state into the frame's record, so the matrices of a viewport are expected at offsets from
// kRecord.
constexpr uint32_t kFramebuffer = 0x8038E800;
// The offsets used below follow this layout, with four entries in each part: console viewports at
// 0xE0 (16 bytes each), then 64-byte matrices for the scene projection at 0x120, the far-scene
// projection at 0x220, the camera rotation at 0x320, its translation at 0x420 and the view
// rotation at 0x520.
constexpr uint32_t kRecord = 0x80124908;  // FramebufferRenderTask record 0
constexpr uint32_t kMarkerBase = 0x80400000;

// What a draw callback saw when it ran.
struct Seen {
    uint32_t marker;
    uint8_t viewport;
    uint8_t firstPending;
    int16_t width, height, x, y;
    int roundingMode;
    // 0xFFFF at the start of a text queue. The draw callback clears it after looking, so the next
    // one sees 0 unless a queue has set it again.
    uint16_t asciiPending;
};

std::string marker(uint32_t id) {
    char text[40];
    // Has to spell the command as the decoder does, and with the same OR as the draw callback, or
    // no marker would match.
    std::snprintf(text, sizeof text, "gsSPDisplayList(0x%08X)", kMarkerBase | id);
    return text;
}

const std::string kPipeSync = "gsDPPipeSync()";
const std::string kFullScissor = "gsDPSetScissor(G_SC_NON_INTERLACE, 0, 0, 320, 240)";
const std::string kOverlaySetup = "gsSPDisplayList(0x800DEFF8)";

class ViewportDisplayListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.memory.set_u64(kDegreesToRadiansAddress, std::bit_cast<uint64_t>(std::numbers::pi / 180.0));
        world.memory.set_f32(raceViewportFarSceneDistance, 3200.0f);
        resetAllViewports(rdram());
        // Decides the fog commands in prologue(): the colour 16, 32, 48 and a fog start that gives
        // the factors 32000 and -31744.
        setBootFadeColor(rdram(), 0x10, 0x20, 0x30);
        // The record's camera matrices start as the identity (the frame set-up).
        for (uint32_t slot = 0; slot < 8; ++slot)
            writeIdentity(kRecord + 0x320 + 64 * slot);
        // The menu ASCII font asset: two words, then three glyph entries.
        const RelocatableHeapHandle font = allocRelocatableHeapBlock(rdram(), 64);
        // The text queues find the font through this handle. Its second word is the glyph count:
        // with 3 entries of 8 bytes after the two header words, the palette table starts at 8 + 3
        // * 8 = 32 bytes into the block.
        setAssetHandle(rdram(), 6, font);
        world.memory.set_u32(getRelocatableHeapBlockBase(rdram(), font) + 4, 3);

        draw = defineGameFunction("drawMarker", [this](uint8_t* ram, relux_context* ctx) {
            const uint32_t data = argument(ctx, 0);
            // Recorded before the command is written and the pending word cleared, so that seen
            // holds what the queue's runner had set up.
            seen.push_back({data & 0xFFFF, world.memory.u8(currentViewportIndex), world.memory.u8(firstViewportPending),
                            world.memory.s16(menuDrawExtentX), world.memory.s16(menuDrawExtentY),
                            world.memory.s16(menuDrawOriginX), world.memory.s16(menuDrawOriginY), std::fegetround(),
                            world.memory.u16(menuAsciiSheetPending)});
            gfx::appendCommand(ram, gfx::kDisplayList, kMarkerBase | (data & 0xFFFF));
            world.memory.set_u16(menuAsciiSheetPending, 0);
        });
    }

    uint8_t* rdram() { return world.rdram(); }
    // Console matrices hold sixteen integer halves and then sixteen fraction halves. The diagonal
    // entries 0, 5, 10 and 15 therefore fall in words 0, 2, 5 and 7, in the high half for an even
    // entry and the low half for an odd one.
    void writeIdentity(uint32_t matrix) {
        for (uint32_t word = 0; word < 16; ++word)
            world.memory.set_u32(matrix + 4 * word, 0);
        world.memory.set_u32(matrix + 0, 0x00010000);
        world.memory.set_u32(matrix + 8, 0x00000001);
        world.memory.set_u32(matrix + 20, 0x00010000);
        world.memory.set_u32(matrix + 28, 0x00000001);
    }
    void queue(uint32_t head, uint32_t id) { ASSERT_NE(addRenderCallback(rdram(), head, draw, id), 0u); }
    void raceViewport(uint32_t index, int32_t x, int32_t y, uint32_t width, uint32_t height) {
        configureRaceViewport(rdram(), {index, x, y, width, height, 320, 240, 4.0f / 3.0f});
    }
    Lines assemble(uint32_t record = 0) {
        world.call(fn::appendViewportDisplayLists, {record});
        return world.commands();
    }
    // The fog commands of the frame prologue for the boot fade colour.
    Lines prologue() {
        // Holds only while the pre-viewport queue draws nothing: its commands go between the
        // viewport and the fog factor, so the test that checks that queue spells the start out.
        return {kPipeSync, kFullScissor, "gsSPViewport(0x800DEF18)", "gsSPFogFactor(32000, -31744)",
                "gsDPSetFogColor(16, 32, 48, 255)"};
    }
    static Lines joined(std::initializer_list<Lines> parts) {
        Lines all;
        for (const Lines& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }
    std::string hex(uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", value);
        return text;
    }
    // The five projection-side commands of viewport i's 3-D group.
    Lines projectionGroup(uint32_t i, uint32_t normalisation, uint32_t projectionOffset) {
        // projectionOffset already includes the viewport's 64 * i. The camera goes on the
        // projection matrix: P is loaded, then multiplied by the rotation R and the translation T
        // to give T * R * P, so a vertex is translated first, then rotated, then projected. The
        // order of the last two commands matters.
        return {"gsSPPerspNormalize(" + std::to_string(normalisation) + ")",
                "gsSPMatrix(" + hex(kRecord + projectionOffset) + ", G_MTX_PROJECTION | G_MTX_LOAD | G_MTX_NOPUSH)",
                "gsSPViewport(" + hex(kRecord + 0xE0 + 16 * i) + ")",
                "gsSPMatrix(" + hex(kRecord + 0x320 + 64 * i) + ", G_MTX_PROJECTION | G_MTX_MUL | G_MTX_NOPUSH)",
                "gsSPMatrix(" + hex(kRecord + 0x420 + 64 * i) + ", G_MTX_PROJECTION | G_MTX_MUL | G_MTX_NOPUSH)"};
    }
    uint16_t norm(uint32_t i, uint32_t offset) { return world.memory.u16(viewportRecord(i) + offset); }

    DrawingWorld world;
    uint32_t draw = 0;
    std::vector<Seen> seen;
};

TEST_F(ViewportDisplayListsTest, AnEmptyFrameIsSevenCommandsAndLeavesTheFirstViewportPending) {
    world.memory.set_u16(drawFrameCounter, 0x7FFF);
    world.memory.set_u16(menuDrawOriginX, 7);
    const Lines lines = assemble();
    // Five prologue commands and two closing ones make 7 * 8 = 56 bytes. No viewport is visible
    // after the reset, so the first-viewport flag is not used up and the index ends at 4, one past
    // the last.
    EXPECT_EQ(lines, joined({prologue(), {kPipeSync, kFullScissor}}));
    EXPECT_EQ(world.cursor() - world.listStart(), 56u);
    EXPECT_EQ(world.words()[3], (phc::test::gbi::Command{0xBC000008, 0x7D008400}));
    EXPECT_EQ(world.memory.u8(firstViewportPending), 1);
    EXPECT_EQ(world.memory.u8(currentViewportIndex), 4);
    EXPECT_EQ(world.memory.s16(drawFrameCounter), -32768) << "wraps at 16 bits";
    EXPECT_EQ(world.memory.s16(menuDrawOriginX), 160);
    EXPECT_EQ(world.memory.s16(menuDrawExtentY), 208);
}

TEST_F(ViewportDisplayListsTest, OneViewportWithOnlySceneLayerFiveLoadsTheViewRotationFirst) {
    raceViewport(0, 160, 120, 288, 208);
    // Queue heads are 12 bytes apart. Even with the layers before it empty, layer 5 needs the
    // scene set-up and then the view rotation, in that order.
    queue(sceneLayerRenderQueues + 12 * 5, 5);
    const Lines lines = assemble();
    EXPECT_EQ(lines, joined({prologue(),
                             {kPipeSync, "gsDPSetScissor(G_SC_NON_INTERLACE, 16, 16, 304, 224)"},
                             projectionGroup(0, norm(0, viewport::sceneNormalisation), 0x120),
                             {"gsSPDisplayList(0x800DEF28)",
                              "gsSPMatrix(0x80124E28, G_MTX_MODELVIEW | G_MTX_LOAD | G_MTX_NOPUSH)", marker(5),
                              kPipeSync, kFullScissor}}));
    EXPECT_EQ(world.memory.u32(viewRotationMatrix), 0x80124E28u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].viewport, 0);
    EXPECT_EQ(seen[0].firstPending, 1);
    EXPECT_EQ(seen[0].width, 288);
    EXPECT_EQ(seen[0].height, 208);
    EXPECT_EQ(seen[0].x, 160);
    EXPECT_EQ(seen[0].y, 120);
    EXPECT_EQ(world.memory.u8(firstViewportPending), 0);
    // The copies the commands point at.
    EXPECT_EQ(world.memory.bytes(kRecord + 0xE0, 16), world.memory.bytes(viewportRecord(0) + 0x10, 16));
    EXPECT_EQ(world.memory.bytes(kRecord + 0x120, 64), world.memory.bytes(viewportRecord(0) + 0x28, 64));
    EXPECT_EQ(world.memory.bytes(kRecord + 0x220, 64), world.memory.bytes(viewportRecord(0) + 0x68, 64));
}

TEST_F(ViewportDisplayListsTest, DepthClearComesBeforeTheColourFillOverTheSameRectangle) {
    raceViewport(0, 160, 120, 288, 208);
    enableViewportClear(rdram(), 0);
    setViewportOverlayColor(rdram(), 0, 0xFF, 0x80, 0x40);
    const Lines lines = assemble();
    // The depth buffer is cleared by making it the colour image for one fill, so the image has to
    // go back to the framebuffer before the colour is drawn.
    const std::string image = "gsDPSetColorImage(G_IM_FMT_RGBA, G_IM_SIZ_16b, 320, ";
    // Fill rectangles include their last pixel, so right 304 and bottom 224 become 303 and 223.
    // The colour packs to 5-5-5-1 bits: 0xFF gives 31, 0x80 gives 16 and 0x40 gives 8, with alpha
    // 1. That makes 0xFC11, doubled because a fill word holds two 16-bit pixels.
    EXPECT_EQ(lines, joined({prologue(),
                             {kPipeSync, "gsDPSetScissor(G_SC_NON_INTERLACE, 16, 16, 304, 224)", kPipeSync,
                              "gsDPSetCycleType(G_CYC_FILL)", "gsDPSetRenderMode(0, 0)", image + "0x80369000)",
                              "gsDPSetFillColor(0xFFFCFFFC)", "gsDPFillRectangle(16, 16, 303, 223)", kPipeSync,
                              image + "0x8038E800)", kPipeSync, "gsDPSetCycleType(G_CYC_FILL)",
                              "gsDPSetRenderMode(0, 0)", image + "0x8038E800)", "gsDPSetFillColor(0xFC11FC11)",
                              "gsDPFillRectangle(16, 16, 303, 223)", kPipeSync, kFullScissor}}));
    const auto words = world.words();
    EXPECT_EQ(words[8], (phc::test::gbi::Command{0xBA001402, 0x00300000}));
    EXPECT_EQ(words[12], (phc::test::gbi::Command{0xF64BC37C, 0x00040040}));
}

TEST_F(ViewportDisplayListsTest, ADimmedViewportDarkensTheRectangleItsQueuesLeft) {
    raceViewport(0, 160, 120, 288, 208);
    // Only the low byte counts: 0x130 gives the alpha 0x30, or 48.
    world.memory.set_u16(viewportRecord(0) + viewport::dimAlpha, 0x130);
    // The dim rectangle is made from the 2-D frame as the queues left it, not from the viewport's
    // own edges: centre 100 and size 50 x 41 give 75 to 125 and, with half of 41 rounded down to
    // 20, 80 to 120. This callback writes no command, so the stream has no line for it.
    const uint32_t mover = defineGameFunction("moveDrawFrame", [this](uint8_t*, relux_context*) {
        world.memory.set_u16(menuDrawExtentX, 50);
        world.memory.set_u16(menuDrawExtentY, 41);
        world.memory.set_u16(menuDrawOriginX, 100);
        world.memory.set_u16(menuDrawOriginY, 100);
    });
    ASSERT_NE(addRenderCallback(rdram(), viewportOverlayRenderQueue, mover, 0), 0u);
    const Lines lines = assemble();
    EXPECT_EQ(lines, joined({prologue(),
                             {kPipeSync, "gsDPSetScissor(G_SC_NON_INTERLACE, 16, 16, 304, 224)", kOverlaySetup,
                              "gsSPDisplayList(0x800DF098)", "gsDPSetPrimColor(0, 0, 0, 0, 0, 48)",
                              "gsSPTextureRectangle(75, 80, 125, 120, 0, 0, 0, 1, 0)", kPipeSync, kFullScissor}}));
}

TEST_F(ViewportDisplayListsTest, EveryQueueGroupRunsInItsPlaceForEachVisibleViewport) {
    // The bottom edge of 240 is clamped to 239, so the callbacks see height 239 and centre 239 / 2
    // = 119. Viewports 0 and 2 stay hidden and must add no commands.
    raceViewport(1, 80, 120, 160, 240);
    raceViewport(3, 240, 60, 100, 80);
    queue(preViewportRenderQueue, 1);
    queue(viewportBackgroundRenderQueue, 2);
    queue(farSceneRenderQueue, 3);
    queue(sceneLayerRenderQueues + 12 * 0, 10);
    queue(sceneLayerRenderQueues + 12 * 5, 15);
    queue(sceneLayerRenderQueues + 12 * 7, 17);
    queue(viewportOverlayRenderQueue, 4);
    queue(viewportTextRenderQueue, 5);
    queue(screenOverlayRenderQueue, 6);
    queue(screenTextRenderQueue, 7);
    world.memory.set_u16(menuFadeAlpha, 0x80);
    world.memory.set_u8(menuFadeWhite, 1);

    auto viewportPart = [&](uint32_t i, const std::string& scissor) {
        // The far scene comes before the scene, each with its own projection group. Layer 0
        // (marker 10) is drawn before the view rotation is loaded, layers 5 and 7 after it, with
        // one load for both.
        return joined(
            {{kPipeSync, scissor, kOverlaySetup, marker(2)},
             projectionGroup(i, norm(i, viewport::farSceneNormalisation), 0x220 + 64 * i),
             {"gsSPDisplayList(0x800DEF90)", marker(3)},
             projectionGroup(i, norm(i, viewport::sceneNormalisation), 0x120 + 64 * i),
             {"gsSPDisplayList(0x800DEF28)", marker(10),
              "gsSPMatrix(" + hex(kRecord + 0x520 + 64 * i) + ", G_MTX_MODELVIEW | G_MTX_LOAD | G_MTX_NOPUSH)",
              marker(15), marker(17), kOverlaySetup, marker(4), marker(5)}});
    };
    const Lines lines = assemble();
    EXPECT_EQ(lines, joined({{kPipeSync, kFullScissor, "gsSPViewport(0x800DEF18)", kOverlaySetup, marker(1),
                              "gsSPFogFactor(32000, -31744)", "gsDPSetFogColor(16, 32, 48, 255)"},
                             viewportPart(1, "gsDPSetScissor(G_SC_NON_INTERLACE, 0, 0, 160, 239)"),
                             viewportPart(3, "gsDPSetScissor(G_SC_NON_INTERLACE, 190, 20, 290, 100)"),
                             {kFullScissor, kOverlaySetup, marker(6), marker(7), kPipeSync, kFullScissor,
                              "gsSPDisplayList(0x800DF098)", "gsDPSetPrimColor(0, 0, 255, 255, 255, 128)",
                              "gsSPTextureRectangle(16, 16, 304, 224, 0, 0, 0, 1, 0)"}}));

    // Who saw what: viewport index, first-viewport flag and the 2-D frame.
    ASSERT_EQ(seen.size(), 1u + 2 * 7 + 2);
    EXPECT_EQ(seen[0].viewport, 0);
    EXPECT_EQ(seen[0].width, 288);
    // Entry 0 is the pre-viewport callback, 1 to 7 belong to viewport 1 and 8 to 14 to viewport 3.
    // The flag stays 1 through all of viewport 1's queues and is down by the time viewport 3's
    // run.
    for (size_t k = 1; k <= 7; ++k) {
        EXPECT_EQ(seen[k].viewport, 1);
        EXPECT_EQ(seen[k].firstPending, 1);
        EXPECT_EQ(seen[k].width, 160);
        EXPECT_EQ(seen[k].height, 239);
        EXPECT_EQ(seen[k].x, 80);
        EXPECT_EQ(seen[k].y, 119);
        EXPECT_EQ(seen[k + 7].viewport, 3);
        EXPECT_EQ(seen[k + 7].firstPending, 0);
        EXPECT_EQ(seen[k + 7].width, 100);
        EXPECT_EQ(seen[k + 7].x, 240);
        EXPECT_EQ(seen[k + 7].y, 60);
    }
    EXPECT_EQ(seen[15].viewport, 4);
    EXPECT_EQ(seen[15].width, 288);
    EXPECT_EQ(seen[15].x, 160);
    // Each text queue starts with the font texture marked for loading.
    EXPECT_EQ(seen[7].marker, 5u);
    EXPECT_EQ(seen[7].asciiPending, 0xFFFF);
    EXPECT_EQ(seen[6].asciiPending, 0) << "an overlay queue does not reset it";
    EXPECT_EQ(seen[16].marker, 7u);
    EXPECT_EQ(seen[16].asciiPending, 0xFFFF);
    const uint32_t font = getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), 6));
    EXPECT_EQ(world.memory.u32(menuAsciiPaletteTable), font + 8 + 8 * 3);
    EXPECT_EQ(world.memory.u16(menuAsciiLoadedPalette), 0xFFFF);
}

TEST_F(ViewportDisplayListsTest, ViewportOneDrawsAsTheFirstViewportWhenViewportZeroIsHidden) {
    // Centre -200 and width 100 put the right edge at -150, so this viewport is enabled but not
    // visible and must not use up the first-viewport flag.
    raceViewport(0, -200, 120, 100, 208);  // off screen
    raceViewport(1, 160, 120, 288, 208);
    queue(viewportOverlayRenderQueue, 4);
    assemble();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].viewport, 1);
    EXPECT_EQ(seen[0].firstPending, 1);
    EXPECT_EQ(world.memory.u8(firstViewportPending), 0);
}

TEST_F(ViewportDisplayListsTest, TheCameraIsPackedIntoTheRecordsRotationAndTranslationMatrices) {
    raceViewport(2, 160, 120, 288, 208);
    // Cameras are 176 bytes apart. The test fills a 3 x 3 rotation of 16-bit values at 0x30, three
    // 32-bit translations at 0x44 and a 64-byte view matrix at 0x50.
    const uint32_t camera = raceCameras + 176 * 2;
    const int16_t m[9] = {4096, -2048, 1, 0x7FFF, -1, -4096, -32768, 3, 2047};
    for (uint32_t k = 0; k < 9; ++k)
        world.memory.set_u16(camera + 0x30 + 2 * k, static_cast<uint16_t>(m[k]));
    const int32_t t[3] = {0x12345678, -0x00018000, 0x00010000};
    for (uint32_t k = 0; k < 3; ++k)
        world.memory.set_u32(camera + 0x44 + 4 * k, static_cast<uint32_t>(t[k]));
    for (uint32_t word = 0; word < 16; ++word)
        world.memory.set_u32(camera + 0x50 + 4 * word, 0xC0DE0000 + word);
    assemble();

    // Entry (r, c) of a console matrix as an s15.16 value.
    auto entry = [&](uint32_t matrix, uint32_t r, uint32_t c) {
        // k / 2 picks the word, and the fractions lie 32 bytes after the integers. Entry (0, 1) is
        // -2048 * 16 = -32768, or 0xFFFF8000, so the low half of word 0 holds 0xFFFF and that of
        // word 8 holds 0x8000.
        const uint32_t k = 4 * r + c;
        const uint32_t shift = k % 2 == 0 ? 16 : 0;
        const uint32_t whole = (world.memory.u32(matrix + 4 * (k / 2)) >> shift) & 0xFFFF;
        const uint32_t fraction = (world.memory.u32(matrix + 32 + 4 * (k / 2)) >> shift) & 0xFFFF;
        return static_cast<int32_t>(whole << 16 | fraction);
    };
    const uint32_t rotation = kRecord + 0x320 + 64 * 2;
    const uint32_t translation = kRecord + 0x420 + 64 * 2;
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            const int32_t identity = r == c ? 0x10000 : 0;
            // The camera's 4096 is 1.0, so times 16 gives s15.16; the translation is in that form
            // already. Entries that take nothing from the camera must still hold the identity
            // SetUp wrote.
            const int32_t rotated = r < 3 && c < 3 ? m[3 * r + c] * 16 : identity;
            const int32_t moved = r == 3 && c < 3 ? t[c] : identity;
            EXPECT_EQ(entry(rotation, r, c), rotated) << r << ", " << c;
            EXPECT_EQ(entry(translation, r, c), moved) << r << ", " << c;
        }
    }
    const uint32_t view = kRecord + 0x520 + 64 * 2;
    for (uint32_t word = 0; word < 16; ++word) {
        // Words 6 and 7 are the integer halves of the last row, and 14 and 15 its fractions. They
        // must read 0, 0, 0, 1, which drops any translation from the view; the other words are
        // plain copies.
        const uint32_t expected = word == 7 ? 1 : (word == 6 || word >= 14) ? 0 : 0xC0DE0000 + word;
        EXPECT_EQ(world.memory.u32(view + 4 * word), expected) << word;
    }
}

TEST_F(ViewportDisplayListsTest, FogStartsGiveTheFogWordsAndTheConsolesDivisionResults) {
    // With d = 1000 - start the halves are 128000 / d and (500 - start) * 256 / d, cut to 16 bits.
    // For 950, d = 50 gives 2560 (0x0A00) and -115200 / 50 = -2304 (0xF700). For 1001, -128000 and
    // 128256 do not fit and leave 0x0C00 and 0xF500.
    const std::pair<int32_t, uint32_t> cases[] = {
        {996, 0x7D008400},    {950, 0x0A00F700},
        {1000, 0xFFFF0001},  // 128000 / 0 = -1 and -128000 / 0 = 1, with no trap
        {1001, 0x0C00F500},  // both over -1
        {-32768, 0x000300FC},
    };
    for (const auto& [start, word] : cases) {
        EXPECT_EQ(fogPositionWord(start), word) << start;
    }
    setTitleFadeColor(rdram(), 0x1AA, 0xBB, 0xCC);
    EXPECT_EQ(world.memory.s16(fogStart), 950);
    // Replaces the 950 that the title colour set, so the fog word below has to come from the
    // stored start. In the colour, 0x1AA keeps its low byte, 0xAA.
    world.memory.set_u16(fogStart, 1000);
    world.call(fn::appendFadeOverlayDisplayList);
    EXPECT_EQ(world.words(),
              (std::vector<phc::test::gbi::Command>{{0xBC000008, 0xFFFF0001}, {0xF8000000, 0xAABBCCFF}}));
}

TEST_F(ViewportDisplayListsTest, TheScreenFadeIsBlackOrWhiteWithTheLowByteAsAlpha) {
    world.memory.set_u16(menuFadeAlpha, 0x1FF);
    assemble();
    auto words = world.words();
    // The fade adds five commands to the empty frame's seven: a display list, the primitive colour
    // and the three that make up a texture rectangle. Its far corner 304, 224 is 0x4C0, 0x380 in
    // quarter pixels.
    ASSERT_EQ(words.size(), 7u + 5);
    EXPECT_EQ(words[8], (phc::test::gbi::Command{0xFA000000, 0x000000FF}));
    EXPECT_EQ(words[9], (phc::test::gbi::Command{0xE44C0380, 0x00040040}));
    EXPECT_EQ(words[10], (phc::test::gbi::Command{0xB4000000, 0}));
    EXPECT_EQ(words[11], (phc::test::gbi::Command{0xB3000000, 0x04000000}));

    world.beginFrame(1, 0x803B4000);
    world.memory.set_u8(menuFadeWhite, 1);
    world.call(fn::appendViewportDisplayLists, {0x101});  // the low byte names the record
    words = world.words();
    EXPECT_EQ(words[8], (phc::test::gbi::Command{0xFA000000, 0xFFFFFFFF}));
}

TEST_F(ViewportDisplayListsTest, TheCallersRoundingModeIsBackWhenTheQueuesRunAndAfterwards) {
    raceViewport(0, 160, 120, 288, 208);
    queue(viewportBackgroundRenderQueue, 2);
    relux_context ctx{};
    ctx.r[phc::guest::sp] = phc::guest::sign_extend32(drawing_test::kStackPointer);
    // The queue is filled once, yet its callback runs in each of the three frames, so running a
    // queue does not empty it. seen has to be cleared each time for the count of one to hold.
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TONEAREST}) {
        seen.clear();
        world.beginFrame(0, kFramebuffer);
        const auto execution = phc::test::run_function(rdram(), fn::appendViewportDisplayLists, ctx, mode);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].roundingMode, mode) << "restored after the scissor conversion";
        EXPECT_EQ(static_cast<int>(execution.rounding_mode), mode);
        EXPECT_EQ(world.commands()[6], "gsDPSetScissor(G_SC_NON_INTERLACE, 16, 16, 304, 224)");
    }
    // The rounding mode belongs to the thread, so a directed one left over could change
    // floating-point results in later tests.
    std::fesetround(FE_TONEAREST);
}

TEST_F(ViewportDisplayListsTest, PastTheCommandLimitOnlyTheFixedCommandsAreWritten) {
    raceViewport(0, 160, 120, 288, 208);
    const uint32_t flood = defineGameFunction("flood", [this](uint8_t*, relux_context*) {
        // Moves the cursor on by 82312 bytes, 10289 commands, without writing them. It runs from
        // the pre-viewport queue, so the limit is reached before the viewport's own queues get
        // their turn.
        world.memory.set_u32(displayListCursor, world.listStart() + 82312);
    });
    ASSERT_NE(addRenderCallback(rdram(), preViewportRenderQueue, flood, 0), 0u);
    queue(viewportOverlayRenderQueue, 4);
    queue(screenTextRenderQueue, 7);
    assemble();
    EXPECT_TRUE(seen.empty()) << "no callback after the limit";
    // Decoding starts at the jump, because the gap before it holds no commands of this frame. The
    // overlay set-ups still appear although their queues draw nothing, and the fixed commands land
    // beyond the limit, so the list needs room for them there.
    const auto tail = phc::test::gbi::decode_range(rdram(), world.listStart() + 82312, world.cursor());
    EXPECT_EQ(tail, (Lines{"gsSPFogFactor(32000, -31744)", "gsDPSetFogColor(16, 32, 48, 255)", kPipeSync,
                           "gsDPSetScissor(G_SC_NON_INTERLACE, 16, 16, 304, 224)", kOverlaySetup, kFullScissor,
                           kOverlaySetup, kPipeSync, kFullScissor}));
}

}  // namespace
