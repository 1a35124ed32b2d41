// The display-list limits of the front end's drawing: the checked append at
// the end of the frame's display-list area, each drawer appending an element
// whole or not at all near that end, and the heaviest menu frame against the
// room the kernel's callback runner gives draw callbacks.

#include <gtest/gtest.h>

#include "game/frontend/MenuAsciiText.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuPanels.h"
#include "game/frontend/MenuSprites.h"
#include "game/frontend/MenuTilemapSprites.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/RenderCallbacks.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"

namespace {

using namespace game;
using menu_test::MenuWorld;

class MenuDrawingLimitsTest : public ::testing::Test {
protected:
    uint8_t* rdram() { return world.rdram(); }
    uint32_t areaEnd() const { return world.listStart() + gfx::kFrameDisplayListAreaSize; }
    MenuWorld world;
};

TEST_F(MenuDrawingLimitsTest, TheAppendStopsAtTheEndOfTheDisplayListArea) {
    world.memory.set_u32(displayListCursor, areaEnd() - 8);
    world.memory.set_u32(areaEnd(), 0x11111111);
    world.memory.set_u32(areaEnd() + 4, 0x22222222);
    EXPECT_TRUE(gfx::appendCommand(rdram(), 0xE7000000, 0));
    EXPECT_EQ(world.cursor(), areaEnd());
    EXPECT_FALSE(gfx::appendCommand(rdram(), 0xE7000000, 0));
    EXPECT_EQ(world.cursor(), areaEnd());
    EXPECT_EQ(world.memory.u32(areaEnd()), 0x11111111u);
    EXPECT_EQ(world.memory.u32(areaEnd() + 4), 0x22222222u);
    // Outside the frame's area (the clear task's list) the kernel's own fixed
    // commands are not bounded by it.
    world.memory.set_u32(displayListCursor, 0x80280000);
    EXPECT_TRUE(gfx::appendCommand(rdram(), 0xE7000000, 0));
}

TEST_F(MenuDrawingLimitsTest, DrawersAppendWholeElementsOrNothingNearTheEnd) {
    const menu_test::FrameScene scene = menu_test::loadFrameScene(rdram());
    // Room for 15 commands beyond the kernel's closing reserve: too few for a
    // sprite, a glyph or a tile (16 each), enough for a fill (6).
    const uint32_t start = areaEnd() - gfx::kClosingCommandReserve - 15 * 8;
    world.memory.set_u32(displayListCursor, start);
    const uint32_t scratch = world.memory.u32(displayListScratchCursor);
    drawMenuSprite(rdram(), 0, 0, scene.sprites, 0, 0x20, 0x20, 0, 0);
    drawMenuGlyph(rdram(), 0, 0, 5, 0, 256, 34);
    drawMenuAsciiGlyph(rdram(), 0, 0, 8, 16, 0, 256);
    drawMenuTilemapSprite(rdram(), scene.tilemap, 0, 24, 16);
    drawAssetTableSprite(rdram(), 0, 0, scene.sprites, 0);  // the kernel's own sprite family too
    EXPECT_EQ(world.cursor(), start);
    EXPECT_EQ(world.memory.u32(displayListScratchCursor), scratch);  // no palette copy for nothing
    drawMenuFillRectangle(rdram(), 0, 0, 10, 10, 255, 255, 255);
    EXPECT_EQ(world.cursor(), start + 6 * 8);
    // The shared ASCII path keeps its sheet load pending when it has no room.
    world.memory.set_u32(displayListCursor, areaEnd() - gfx::kClosingCommandReserve - 6 * 8);
    initMenuAsciiFontTexture(rdram());
    drawMenuAsciiCharImpl(rdram(), 0, 0, 'A', 0);
    EXPECT_NE(world.memory.u16(menuAsciiSheetPending), 0);
    // A tilemap stops at the first tile that does not fit; the kernel's reserve stays free.
    world.memory.set_u32(displayListCursor, areaEnd() - gfx::kClosingCommandReserve - 40 * 16 * 8 - 8);
    drawMenuTilemapSprite(rdram(), scene.tilemap, 0, 24, 16);
    EXPECT_EQ(world.cursor(), areaEnd() - gfx::kClosingCommandReserve - 8);
}

// The heaviest menu frame the front end draws: the full-window backdrop
// scrolled off the tile grid (19 x 14 tiles), 40 sprites with a brightness
// and 200 glyphs. It must fit the command room the kernel's callback runner
// gives draw callbacks, so no screen loses a widget to the limit.
TEST_F(MenuDrawingLimitsTest, TheHeaviestMenuFrameFitsTheCallbackLimit) {
    const menu_test::FrameScene scene = menu_test::loadFrameScene(rdram());
    const uint32_t commandStart = world.memory.u32(frameWorkArea) + kFrameCommandAreaOffset;
    menu_test::drawHeaviestMenuFrame(rdram(), scene);
    const uint32_t used = world.cursor() - commandStart;
    EXPECT_EQ(used, (19u * 14 * 16 + 40 * 20 + 200 * 16) * 8);
    EXPECT_LT(used, kRenderCallbackCommandLimit);
    EXPECT_LT(world.memory.u32(displayListScratchUsed), kDisplayListScratchSize);
    EXPECT_TRUE(world.render().unknown().empty());
}

// The unchecked divisions of the drawers (scales, wrap sizes) follow the MIPS
// `div` instruction, which never traps.
TEST(MipsDivision, ZeroDivisorsAndTheOverflowingQuotientGiveTheInstructionsResults) {
    struct Case {
        int32_t n, d, quotient, remainder;
    } cases[] = {{0x8000, 0, -1, 0x8000},
                 {-7, 0, 1, -7},
                 {0, 0, -1, 0},
                 {INT32_MIN, -1, INT32_MIN, 0},
                 {-7, 2, -3, -1},
                 {7, -2, -3, 1},
                 {0x400000, 0x5000, 204, 0x400000 - 204 * 0x5000}};
    for (const Case& c : cases) {
        EXPECT_EQ(arith::mipsDivide(c.n, c.d), c.quotient) << c.n << " / " << c.d;
        EXPECT_EQ(arith::mipsRemainder(c.n, c.d), c.remainder) << c.n << " % " << c.d;
    }
}

}  // namespace
