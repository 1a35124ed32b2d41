// Menu panels, rectangles, the slot-13 texture, asset regions and the fade
// step: their words, clipping and bounds, scales of 0 without a trap, and the
// fills and textures as pixels.

#include "game/frontend/MenuPanels.h"

#include <gtest/gtest.h>

#include "tests/game/frontend/MenuDrawingTestSupport.h"

namespace {

using namespace game;
using menu_test::Command;
using menu_test::Lines;
using menu_test::MenuWorld;

// Checks each panel drawer on a fresh world, first by the command words it appends and then, for
// several, by the pixels those words give in the software model. Taking the commands moves a mark
// forward, so each take holds just what was drawn since the last one, while rendering replays the
// whole frame so far and leaves the mark alone. Most positions are relative to an origin of 160,
// 120 in a 288 x 208 area, whose edges are therefore 16 and 304 across, 16 and 224 down.
class MenuPanelsTest : public ::testing::Test {
protected:
    uint8_t* rdram() { return world.rdram(); }
    MenuWorld world;
};

TEST_F(MenuPanelsTest, FillRectangleClipsToTheDrawingArea) {
    drawMenuFillRectangle(rdram(), -200, -200, 400, 400, 0xFF, 0x80, 0x08);
    const std::vector<Command> words = world.taken();
    // Five bits a channel with the alpha bit set: 31, 16 and 1 give 0xFC03.
    const uint32_t c = (0xFF >> 3) << 11 | (0x80 >> 3) << 6 | (0x08 >> 3) << 1 | 1;
    // The rectangle's corners are 10.2 fixed point and inclusive, so the area's right edge 304
    // becomes 303, shifted by 2 for the fraction and by 12 for its field.
    const std::vector<Command> expected = {{0xE7000000, 0},
                                           {0xBA001402, 0x00300000},
                                           {0xB900031D, 0},
                                           {0xF7000000, c << 16 | c},
                                           {0xF6000000 | 303 << 14 | 223 << 2, 16 << 14 | 16 << 2},
                                           {0x06000000, 0x800DEFF8}};
    EXPECT_EQ(words, expected);
    const menu_test::SoftRdp rdp = world.render();
    // The box's right and bottom are exclusive, one more than the 303 and 223 in the command.
    EXPECT_EQ(rdp.written_box(), (menu_test::SoftRdp::Box{16, 16, 304, 224}));
    EXPECT_TRUE(menu_test::samePixel(rdp.at(100, 100), static_cast<uint16_t>(c)));
    // A rectangle inside keeps its size: width pixels from left.
    world.taken();
    drawMenuFillRectangle(rdram(), 10, 20, 30, 5, 0, 0, 0xFF);
    EXPECT_EQ(world.takenLines()[4], "gsDPFillRectangle(170, 140, 199, 144)");
    // 160 + 144 is 304, the first column outside, so not even the state commands are written.
    drawMenuFillRectangle(rdram(), 144, 0, 10, 10, 0, 0, 0xFF);  // left on the area's right edge
    EXPECT_TRUE(world.taken().empty());
}

// This drawer takes screen positions without the origin, and a rectangle that leaves the screen is
// dropped whole, not clipped; 320 and 240 themselves still pass.
TEST_F(MenuPanelsTest, SolidRectIsDrawnOnlyInsideTheScreen) {
    struct Case {
        int16_t x0, y0, x1, y1;
        bool drawn;
    } cases[] = {{0, 0, 320, 240, true}, {0, 0, 321, 240, false}, {-1, 0, 10, 10, false}, {5, 6, 7, 241, false}};
    for (const Case& c : cases) {
        drawMenuSolidRect(rdram(), c.x0, c.y0, c.x1, c.y1, 0x1FF, 0x10, 0x20);
        const std::vector<Command> words = world.taken();
        EXPECT_EQ(!words.empty(), c.drawn) << c.x1 << ", " << c.y1;
    }
    drawMenuSolidRect(rdram(), 10, 20, 30, 40, 0x1FF, 0x10, 0x20);
    const std::vector<Command> words = world.taken();
    ASSERT_EQ(words.size(), 6u);
    // 0x1FF keeps 0xFF, so red is 31 and the colour is 0xF889.
    const uint32_t c = (0xFF >> 3) << 11 | (0x10 >> 3) << 6 | (0x20 >> 3) << 1 | 1;  // low 8 bits of each
    EXPECT_EQ(words[3].w1, c << 16 | c);
    EXPECT_EQ(phc::test::gbi::decode(words[4]), "gsDPFillRectangle(10, 20, 30, 40)");
}

// Fading in adds the step and caps at 255 (250 + 10 gives 255); fading out subtracts it and stops
// at 0. The opposite bound is not checked, so 300 - 10 stays 290 and -20 + 10 stays -10, and a
// negative step reverses the movement: 100 - -30 is 130.
TEST_F(MenuPanelsTest, FadeStepClampsOnlyInItsDirection) {
    struct Case {
        int32_t alpha;
        int16_t step;
        uint8_t in;
        int32_t next;
    } cases[] = {{250, 10, 1, 255}, {5, 10, 0, 0}, {300, 10, 0, 290}, {-20, 10, 1, -10}, {100, -30, 0, 130}};
    for (const Case& c : cases) {
        EXPECT_EQ(stepMenuFadeAlpha(rdram(), c.alpha, c.step, c.in), c.next) << c.alpha << " " << c.step;
        // The stored value is read back as signed 16-bit, or -10 would appear as 65526.
        EXPECT_EQ(static_cast<int16_t>(world.memory.u16(menuFadeAlpha)), c.next);
    }
}

TEST_F(MenuPanelsTest, PanelBackdropWordsAndScales) {
    drawMenuPanelBackdrop(rdram(), -8, -4, 0x1000, 0x1000);
    const std::vector<Command> words = world.taken();
    ASSERT_EQ(words.size(), 16u);
    EXPECT_EQ(words[4], (Command{0xFD880007, 0x800B5F80}));
    EXPECT_EQ(words[7], (Command{0xF4000000, 0x07020020}));
    // Primitive colour black with alpha 100.
    EXPECT_EQ(words[11], (Command{0xFA000000, 0x00000064}));
    // At scale 0x1000 the panel is 16 x 8 pixels. The rectangle takes three commands, words 12 to
    // 14, which decode to one line.
    EXPECT_EQ(phc::test::gbi::decode_list(words)[12], "gsSPTextureRectangle(152, 116, 168, 124, 0, 0, 0, 1, 1)");
    EXPECT_EQ(words[15], (Command{0x06000000, 0x800DEFF8}));
    drawMenuPanelBackdrop(rdram(), 0, 0, 0x5000, 0x4000);
    // 0x5000 is five times the width, 80 pixels, and the texture step is 1024 / 5 = 204 in units
    // of 1/1024, or 0.19921875.
    EXPECT_EQ(world.takenRectangles(), Lines{"gsSPTextureRectangle(160, 120, 240, 152, 0, 0, 0, 0.19921875, 0.25)"});
    // A scale of 0 divides as MIPS does (quotient -1), no trap.
    drawMenuPanelBackdrop(rdram(), 0, 0, 0, 0);
    EXPECT_EQ(world.taken().at(14), (Command{0xB3000000, 0xFFFFFFFF}));
}

TEST_F(MenuPanelsTest, TextureByAssetIdDrawsSixtyFourSquareFromSlotThirteen) {
    // A 64 x 64 4-bit entry whose texel (x, y) has index (x / 4 + y) & 15.
    const uint32_t sheet = world.placeInSlot(
        kMenuTextureAssetSlot,
        menu_test::sheetBytes({{64, 64, 0, false, [](uint32_t x, uint32_t y) { return uint8_t((x / 4 + y) & 15); }}},
                              menu_test::distinctPalette(3)));
    drawMenuTextureByAssetId(rdram(), -32, -32, 99, 0, 32, 32);
    const std::vector<Command> words = world.taken();
    ASSERT_EQ(words.size(), 16u);
    // The word at offset 8 of the sheet is the offset of its texels; the palette follows at 16.
    // The address is the slot's sheet, whatever the 99 passed in.
    EXPECT_EQ(words[0], (Command{0xFD500000, sheet + world.memory.u32(sheet + 8)}));
    // Loads 0x3FF + 1 = 1024 16-bit units, the 2048 bytes of a 64 x 64 4-bit image. A row is four
    // 64-bit words, so the line step is 2048 / 4 = 0x200.
    EXPECT_EQ(words[3], (Command{0xF3000000, 0x073FF200}));
    // 0xFC is 63 in 10.2 fixed point, the last texel each way.
    EXPECT_EQ(words[6], (Command{0xF2000000, 0x000FC0FC}));
    EXPECT_EQ(words[7], (Command{0xFD100000, sheet + 16}));
    const menu_test::SoftRdp rdp = world.render();
    EXPECT_EQ(rdp.written_box(), (menu_test::SoftRdp::Box{128, 88, 192, 152}));
    const std::vector<uint16_t> palette = menu_test::distinctPalette(3);
    // Texel (9, 5) has index 2 + 5 = 7; the last texel below has (15 + 63) & 15 = 14.
    EXPECT_TRUE(menu_test::samePixel(rdp.at(128 + 9, 88 + 5), palette[(9 / 4 + 5) & 15]));
    EXPECT_TRUE(menu_test::samePixel(rdp.at(128 + 63, 88 + 63), palette[(63 / 4 + 63) & 15]));
    // Out of its size range, nothing; a cut edge keeps the texture start 0.
    world.taken();
    drawMenuTextureByAssetId(rdram(), 0, 0, 0, 0, 513, 32);
    EXPECT_TRUE(world.taken().empty());
    // The left edge 10 is cut to 16 while the right stays 74, so the first visible column shows
    // texel 0, not 6.
    drawMenuTextureByAssetId(rdram(), -150, 0, 0, 0, 32, 32);
    EXPECT_EQ(world.takenRectangles(), Lines{"gsSPTextureRectangle(16, 120, 74, 184, 0, 0, 0, 1, 1)"});
}

TEST_F(MenuPanelsTest, AssetRegionCutsAdvanceTheTextureAndScaleZeroDoesNotTrap) {
    const uint32_t sheet = 0x80200000;
    world.place(sheet, menu_test::sheetBytes({{32, 16, 0}}, menu_test::distinctPalette(1)));
    drawMenuAssetRegion(rdram(), 0, 0, sheet, 0, 32, 32, 4, 2, 8, 6);
    std::vector<Command> words = world.taken();
    ASSERT_EQ(words.size(), 16u);
    // Adding 0x80000000 wraps in 32 bits and clears the top bit, so 0x80200000 becomes 0x00200000.
    EXPECT_EQ(words[0].w1, sheet + world.memory.u32(sheet + 8) + 0x80000000u);
    EXPECT_EQ(words[7].w1, sheet + 16 + 0x80000000u);
    EXPECT_EQ(phc::test::gbi::decode_list(words).back(), "gsSPTextureRectangle(160, 120, 168, 126, 0, 4, 2, 1, 1)");
    // Doubled, the region spans 14 to 30. Cutting two pixels at half a texel each moves the start
    // from 4 to 5.
    drawMenuAssetRegion(rdram(), -146, 0, sheet, 0, 64, 64, 4, 2, 8, 6);
    EXPECT_EQ(world.takenRectangles(), Lines{"gsSPTextureRectangle(16, 120, 30, 132, 0, 5, 2, 0.5, 0.5)"});
    // Pixels of the region: texel (4 + x, 2 + y) at (160 + x, 120 + y).
    world.beginFrame(0, 0x8038E800);
    // The new frame writes elsewhere, so the mark has to follow the cursor before the next take.
    world.mark = world.cursor();
    drawMenuAssetRegion(rdram(), 0, 0, sheet, 0, 32, 32, 4, 2, 8, 6);
    const menu_test::SoftRdp rdp = world.render();
    EXPECT_EQ(rdp.written_box(), (menu_test::SoftRdp::Box{160, 120, 168, 126}));
    // Pixel (3, 1) of the region is texel (7, 3), expected to have index 7.
    EXPECT_TRUE(menu_test::samePixel(rdp.at(163, 121), menu_test::distinctPalette(1)[(4 + 3) & 0xF]));
    // Scales of 0: steps of MIPS quotient -1 each, no trap.
    world.taken();
    drawMenuAssetRegion(rdram(), 0, 0, sheet, 0, 0, 0, 0, 0, 8, 8);
    words = world.taken();
    ASSERT_EQ(words.size(), 16u);
    // Both 16-bit steps are -1, and here the rectangle ends the list, so they sit in the last
    // word.
    EXPECT_EQ(words[15], (Command{0xB3000000, 0xFFFFFFFF}));
}

}  // namespace
