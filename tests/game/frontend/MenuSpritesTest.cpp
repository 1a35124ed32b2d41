// The menu sprite family: the base sequence's words, placement, scaling,
// flips, clipping and palette choice through the display-list decoder, the
// same as pixels through the software display-processor model, the variants,
// and the game functions' register and stack arguments.

#include "game/frontend/MenuSprites.h"

#include <gtest/gtest.h>

#include "game/frame/GameFunctionIds.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"

namespace {

using namespace game;
using menu_test::Command;
using menu_test::FrameSpec;
using menu_test::Lines;
using menu_test::MenuWorld;

// Base address of the test sheet. The expected words below are built from it, so a changed address
// carries through the expectations without further edits.
constexpr uint32_t kSheet = 0x80200000;

// GoogleTest builds a new fixture object per test, and SetUp places the sheet again. A test may
// therefore overwrite palette colours in the sheet, as the scaled-copy test does, without
// disturbing the others.
class MenuSpritesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Frame 0: 16 x 8, palette 1; frame 1: 8 x 4, palette 0xFE; frame 2: 8 x 8 8-bit, palette 0.
        std::vector<uint16_t> colours = menu_test::distinctPalette(0);
        const std::vector<uint16_t> second = menu_test::distinctPalette(7);
        colours.insert(colours.end(), second.begin(), second.end());
        // The two palettes above fill slots 0 and 1. The padding gives the 8-bit frame a full 256
        // entries to load, since its indices run from 0 to 63 and its load takes 256 colours.
        colours.resize(16 * 16, 0x07C1);  // 16 palette slots: room for one 256-colour palette
        world.place(
            kSheet,
            menu_test::sheetBytes(
                {{16, 8, 1}, {8, 4, 0xFE}, {8, 8, 0, true, [](uint32_t x, uint32_t y) { return uint8_t(x + 8 * y); }}},
                colours));
    }
    uint8_t* rdram() { return world.rdram(); }
    // The sheet is an 8-byte header, an 8-byte entry for each of the three frames, then palettes
    // of 16 two-byte colours. Palette 1 is at 8 + 24 + 32 = 64 bytes from the start. The 3 must
    // follow the number of frames placed in SetUp.
    uint32_t paletteAddress(uint32_t p) const { return kSheet + 8 + 8 * 3 + 32 * p; }
    // A frame's entry begins with its image offset from the start of the sheet. Reading it back
    // from memory keeps the expectations independent of where the sheet builder puts the images.
    uint32_t imageAddress(uint32_t frame) const { return world.memory.u32(kSheet + 8 + 8 * frame) + kSheet; }

    MenuWorld world;
};

TEST_F(MenuSpritesTest, TheBaseSequenceIsSixteenExactWords) {
    drawMenuSprite(rdram(), 4, -6, kSheet, 0, 0x20, 0x20, 0, 0);
    // Rectangle corners are in quarter pixels, measured from the screen origin (160, 120). Here
    // left is 164 * 4 = 656 and top is 114 * 4 = 456, so the 16 x 8 frame adds 64 and 32.
    const uint32_t left = (160 + 4) * 4, top = (120 - 6) * 4;
    // The first seven commands load the image and set up its tile, the next six load the palette,
    // and the last three form the rectangle. The 4-bit image is loaded as 8-bit texels, hence a
    // load width of 16 / 2 = 8, and 8 << 14 equals the 16 << 13 written here. The palette load
    // holds the last colour index, 15 << 14 = 0x3C000. Other tests rely on these positions: 7 is
    // the palette address and 13 the rectangle.
    const std::vector<Command> expected = {
        {0xFD480007, imageAddress(0)},
        {0xF5480200, 0x07080200},
        {0xE6000000, 0},
        {0xF4000000, 0x07000000 | 16 << 13 | 8 << 2},
        {0xE7000000, 0},
        {0xF5400200, 0x00080200},
        {0xF2000000, 16 << 14 | 8 << 2},
        {0xFD100000, paletteAddress(1)},
        {0xE8000000, 0},
        {0xF5000100, 0x07000000},
        {0xE6000000, 0},
        {0xF0000000, 0x0703C000},
        {0xE7000000, 0},
        {0xE4000000 | (left + 64) << 12 | (top + 32), left << 12 | top},
        {0xB4000000, 0},
        {0xB3000000, 0x04000400},
    };
    EXPECT_EQ(world.taken(), expected);
}

// The drawing area is columns 16..304 and rows 16..224 around origin (160, 120).
struct SpriteCase {
    const char* name;
    int16_t x, y;
    // A scale of 0x20 draws at the texture's own size. The texel step is the inverse: 0x40 doubles
    // the size with a step of 0.5, and 0x10 halves it with a step of 2.
    uint16_t scaleX, scaleY;
    // Bit 0 mirrors in x and bit 1 in y. A mirrored axis starts at the last texel and steps by a
    // negative amount.
    uint8_t flip;
    // Decoded as left, top, right, bottom, tile, first s, first t, s step and t step. An empty
    // list means the sprite must emit no rectangle.
    Lines rectangles;
};

TEST_F(MenuSpritesTest, PlacementScalingFlipsAndClippingTable) {
    // A cut on the left moves the first texel by the cut divided by the scale: x = -150 starts at
    // column 10, loses 6 pixels, and at double size skips 3 texels. Mirrored, the skip counts down
    // from 15, so a cut of 3 starts at 12. Sprites crossing the right or bottom stop at 303 or
    // 223, one short of the area's edge. The edge tests differ: a left side on 304 draws nothing,
    // while a right side on 16 still emits a rectangle of zero width. Scales 1 to 0x200 are the
    // accepted range.
    const SpriteCase cases[] = {
        {"unscaled", 0, 0, 0x20, 0x20, 0, {"gsSPTextureRectangle(160, 120, 176, 128, 0, 0, 0, 1, 1)"}},
        {"doubled", 0, 0, 0x40, 0x40, 0, {"gsSPTextureRectangle(160, 120, 192, 136, 0, 0, 0, 0.5, 0.5)"}},
        {"halved", 0, 0, 0x10, 0x10, 0, {"gsSPTextureRectangle(160, 120, 168, 124, 0, 0, 0, 2, 2)"}},
        {"mirrored in x", 0, 0, 0x20, 0x20, 1, {"gsSPTextureRectangle(160, 120, 176, 128, 0, 15, 0, -1, 1)"}},
        {"mirrored in y", 0, 0, 0x20, 0x20, 2, {"gsSPTextureRectangle(160, 120, 176, 128, 0, 0, 7, 1, -1)"}},
        {"cut 3 on the left", -147, 0, 0x20, 0x20, 0, {"gsSPTextureRectangle(16, 120, 29, 128, 0, 3, 0, 1, 1)"}},
        {"cut 3 on the left, mirrored",
         -147,
         0,
         0x20,
         0x20,
         1,
         {"gsSPTextureRectangle(16, 120, 29, 128, 0, 12, 0, -1, 1)"}},
        {"cut 6 texels on the left at double size",
         -150,
         0,
         0x40,
         0x40,
         0,
         {"gsSPTextureRectangle(16, 120, 42, 136, 0, 3, 0, 0.5, 0.5)"}},
        {"crossing the right edge", 140, 0, 0x20, 0x20, 0, {"gsSPTextureRectangle(300, 120, 303, 128, 0, 0, 0, 1, 1)"}},
        {"crossing the bottom edge",
         0,
         100,
         0x20,
         0x20,
         0,
         {"gsSPTextureRectangle(160, 220, 176, 223, 0, 0, 0, 1, 1)"}},
        {"left on the clip's right edge", 144, 0, 0x20, 0x20, 0, {}},
        {"right on the clip's left edge: zero wide",
         -160,
         0,
         0x20,
         0x20,
         0,
         {"gsSPTextureRectangle(16, 120, 16, 128, 0, 16, 0, 1, 1)"}},
        {"scale 0", 0, 0, 0, 0x20, 0, {}},
        {"scale above 0x200", 0, 0, 0x20, 0x201, 0, {}},
        {"scale 0x200", 0, 0, 0x200, 0x200, 0, {"gsSPTextureRectangle(160, 120, 303, 223, 0, 0, 0, 0.0625, 0.0625)"}},
    };
    for (const SpriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        drawMenuSprite(rdram(), c.x, c.y, kSheet, 0, c.scaleX, c.scaleY, c.flip, 0);
        // Reading the rectangles also consumes the commands, so a row is compared with its own
        // output and not with that of earlier rows.
        EXPECT_EQ(world.takenRectangles(), c.rectangles);
    }
}

TEST_F(MenuSpritesTest, PaletteChoiceAndTheFixedPalette) {
    // Index 7 is the command that names the palette in the 16-command sequence. It holds only
    // where nothing precedes the image load, so the calls below use no dimming brightness.
    const auto paletteOf = [&](const std::vector<Command>& words) { return words.at(7).w1; };
    drawMenuSprite(rdram(), 0, 0, kSheet, 0, 0x20, 0x20, 0, 0);
    EXPECT_EQ(paletteOf(world.taken()), paletteAddress(1));
    // The palette argument is one more than the palette's index, because 0 is taken to mean the
    // frame's own. Thus 1 selects palette 0.
    drawMenuSprite(rdram(), 0, 0, kSheet, 0, 0x20, 0x20, 0, 1);
    EXPECT_EQ(paletteOf(world.taken()), paletteAddress(0));
    drawMenuSprite(rdram(), 0, 0, kSheet, 0, 0x20, 0x20, 0, 255);
    EXPECT_EQ(paletteOf(world.taken()), menuSpriteFixedPalette);
    // The frame's own index goes through the same mapping: 0xFE + 1 = 255, which is the value that
    // selects the fixed palette.
    drawMenuSprite(rdram(), 0, 0, kSheet, 1, 0x20, 0x20, 0, 0);  // the frame's own index is 0xFE
    EXPECT_EQ(paletteOf(world.taken()), menuSpriteFixedPalette);
    // The worker with a brightness has no fixed palette: 255 is the sheet's palette 254.
    drawMenuSpriteWithAlpha(rdram(), 0, 0, kSheet, 0, 0x20, 0x20, 0, 0x100, 255);
    // Palette 254 lies past the 16 slots placed in SetUp. That does no harm here because the test
    // compares the address and never renders the sprite.
    EXPECT_EQ(paletteOf(world.taken()), paletteAddress(254));
}

TEST_F(MenuSpritesTest, BrightnessWrapsTheSequenceAndTheClipIsNotBounded) {
    // Brightness 0x100 means unchanged, so the sequence stays at its bare 16 commands.
    drawMenuSpriteWithAlpha(rdram(), 0, 0, kSheet, 0, 0x20, 0x20, 0, 0x100, 0);
    EXPECT_EQ(world.taken().size(), 16u);
    drawMenuSpriteWithAlpha(rdram(), 0, 0, kSheet, 0, 0x20, 0x20, 0, 0x80, 0);
    const std::vector<Command> words = world.taken();
    // A lower brightness puts three commands in front, a sync, the combiner and the primitive
    // colour, and one display-list call at the end: 3 + 16 + 1 = 20. The base commands therefore
    // shift by three.
    ASSERT_EQ(words.size(), 20u);
    EXPECT_EQ(words[0], (Command{0xE7000000, 0}));
    EXPECT_EQ(words[1], (Command{0xFC119623, 0xFF2FFFFF}));
    // The brightness is repeated in red, green and blue, with alpha kept at 0xFF.
    EXPECT_EQ(words[2], (Command{0xFA000000, 0x808080FF}));
    EXPECT_EQ(words[19], (Command{0x06000000, 0x800DEFF8}));
    // A clip rectangle wider than the drawing area reaches past it.
    drawMenuSpriteWithAlphaClipped(rdram(), -158, 0, kSheet, 0, 0x20, 0x20, 0, 0x100, 0, 200, 200, 200, 200);
    EXPECT_EQ(world.takenRectangles(), Lines{"gsSPTextureRectangle(2, 120, 18, 128, 0, 0, 0, 1, 1)"});
    // With the same arguments this variant keeps its clip inside the drawing area. The sprite is
    // cut at column 16, which removes 14 of its 16 texels.
    drawMenuSpriteClipped(rdram(), -158, 0, kSheet, 0, 0x20, 0x20, 0, 0, 200, 200, 200, 200);
    EXPECT_EQ(world.takenRectangles(), Lines{"gsSPTextureRectangle(16, 120, 18, 128, 0, 14, 0, 1, 1)"});
}

// Pixels: where the texels land, mirrored, cut and in which colours.
TEST_F(MenuSpritesTest, PixelsShowPlacementFlipClipAndPalette) {
    const std::vector<uint16_t> own = menu_test::distinctPalette(7);    // palette 1, the frame's own
    const std::vector<uint16_t> other = menu_test::distinctPalette(0);  // palette 0
    drawMenuSprite(rdram(), -100, -50, kSheet, 0, 0x20, 0x20, 0, 0);
    drawMenuSprite(rdram(), 0, -50, kSheet, 0, 0x20, 0x20, 1, 1);    // mirrored, palette 0
    drawMenuSprite(rdram(), -150, 20, kSheet, 0, 0x20, 0x20, 2, 0);  // cut 6 on the left, mirrored in y
    drawMenuSprite(rdram(), 50, 20, kSheet, 0, 0x40, 0x40, 0, 0);    // doubled
    // All four sprites are drawn before the one render. Their areas must not overlap, or the pixel
    // total at the end would come out too low.
    const menu_test::SoftRdp rdp = world.render();
    EXPECT_TRUE(rdp.unknown().empty());
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            // Frame 0's colour index equals its column, so a row shows the palette in order. The
            // first sprite starts at (160 - 100, 120 - 50) = (60, 70).
            ASSERT_TRUE(menu_test::samePixel(rdp.at(60 + x, 70 + y), own[x]));
            ASSERT_TRUE(menu_test::samePixel(rdp.at(160 + x, 70 + y), other[15 - x]));
            // This sprite starts at column 10, so its first six columns fall left of column 16 and
            // must stay unwritten.
            if (x >= 6) {
                ASSERT_TRUE(menu_test::samePixel(rdp.at(10 + x, 140 + y), own[x]));
            } else {
                ASSERT_FALSE(rdp.at(10 + x, 140 + y).written);
            }
            // At double size a texel covers a 2 x 2 block. The sample is the block's lower right
            // pixel, which would show a neighbour's colour if the step were wrong.
            ASSERT_TRUE(menu_test::samePixel(rdp.at(210 + 2 * x + 1, 140 + 2 * y + 1), own[x]));
        }
    }
    // The total is 256 + 80 + 512 = 848 pixels: two whole sprites, one cut to 10 columns, and the
    // doubled one. It catches stray pixels that the loop doesn't visit.
    EXPECT_EQ(rdp.written_count(), 16u * 8 * 2 + 10 * 8 + 32 * 16);
}

TEST_F(MenuSpritesTest, BrightnessDimsThePixels) {
    drawMenuSpriteWithAlpha(rdram(), 0, 0, kSheet, 0, 0x20, 0x20, 0, 0x80, 0);
    const menu_test::SoftRdp rdp = world.render();
    const menu_test::SoftPixel full = phc::test::pixel_of_5551(menu_test::distinctPalette(7)[5]);
    // Column 165 is texel 5 of the sprite, matching the palette entry above. The expected value is
    // that colour times 128 / 255, with a tolerance of 1 for rounding.
    const menu_test::SoftPixel dim = rdp.at(165, 120);
    EXPECT_NEAR(dim.r, full.r * 128 / 255, 1);
    EXPECT_NEAR(dim.g, full.g * 128 / 255, 1);
    EXPECT_NEAR(dim.b, full.b * 128 / 255, 1);
}

// The game functions read their arguments from a0..a3 and the stack slots.
TEST_F(MenuSpritesTest, TheGameFunctionsTakeTheirArgumentsFromTheSlots) {
    // The first four values stand for the registers and the rest for stack slots. Clip distances
    // of 144 and 104 give the usual area, since 160 - 144 = 16 and 120 + 104 = 224. The mirrored
    // start is 15 - 3 = 12.
    world.call(game::fn::drawMenuSpriteClipped, {uint32_t(-150), 0, kSheet, 0, 0x40, 0x40, 1, 2, 144, 104, 144, 104});
    EXPECT_EQ(world.takenRectangles(), Lines{"gsSPTextureRectangle(16, 120, 42, 136, 0, 12, 0, -0.5, 0.5)"});
    // Bits above the low halfword must be dropped: 0x10000 | 4 has to act as x = 4, and 0x10000 as
    // frame 0.
    world.call(game::fn::drawMenuSpriteWithAlpha, {0x10000 | 4, 0, kSheet, 0x10000, 0x20, 0x20, 0, 0x80, 0});
    const std::vector<Command> words = world.taken();
    ASSERT_EQ(words.size(), 20u);
    // The rectangle is at 13 in the base sequence and moves to 16 behind the three brightness
    // commands. Its second word holds the left and top corner.
    EXPECT_EQ(words[16].w1, (164u * 4) << 12 | 120u * 4);
}

// The variants.
TEST_F(MenuSpritesTest, TileDrawsAnEightBitFrameWithItsPaletteAndBrightness) {
    drawMenuSpriteTile(rdram(), 0, 0, kSheet, 2, 0, 0x100);
    std::vector<Command> words = world.taken();
    ASSERT_EQ(words.size(), 16u);
    EXPECT_EQ(words[0], (Command{0xFD480007, imageAddress(2)}));
    EXPECT_EQ(words[1], (Command{0xF5480400, 0x07080200}));
    // An 8-bit texel fills a byte, so the load width is the full 8 and not half of it as for 4-bit
    // frames. The palette load below likewise ends at index 255: 255 << 14 = 0x3FC000.
    EXPECT_EQ(words[3], (Command{0xF4000000, 0x07000000 | 8 << 14 | 8 << 2}));
    EXPECT_EQ(words[5], (Command{0xF5480400, 0x00080200}));
    EXPECT_EQ(words[11], (Command{0xF0000000, 0x073FC000}));
    EXPECT_EQ(words[15], (Command{0xB3000000, 0x04000400}));
    drawMenuSpriteTile(rdram(), 0, 0, kSheet, 2, 0, 0xC0);
    words = world.taken();
    ASSERT_EQ(words.size(), 20u);
    // In this variant the brightness commands sit between the image load and the palette load, at
    // 7 to 9, and not in front of the sequence.
    EXPECT_EQ(words[7], (Command{0xE7000000, 0}));
    EXPECT_EQ(words[9], (Command{0xFA000000, 0xC0C0C0FF}));
    EXPECT_EQ(words[19], (Command{0x06000000, 0x800DEFF8}));
    // Crossing the right edge: one pixel short of it; a straddle of the left edge by 2.
    drawMenuSpriteTile(rdram(), 140, 0, kSheet, 2, 0, 0x100);
    EXPECT_EQ(world.takenRectangles(), Lines{"gsSPTextureRectangle(300, 120, 303, 128, 0, 0, 0, 1, 1)"});
    drawMenuSpriteTileClipped(rdram(), -146, 0, kSheet, 2, 0, 0x100, 200, 200);
    EXPECT_EQ(world.takenRectangles(), Lines{"gsSPTextureRectangle(16, 120, 22, 128, 0, 2, 0, 1, 1)"});
    // Its pixels: the 8-bit indices through the 256-colour palette.
    world.taken();
    drawMenuSpriteTile(rdram(), 0, 0, kSheet, 2, 0, 0x100);
    // The two pixels below test the index x + 8 * y: (3, 0) gives 3, and (1, 2) gives 17, beyond
    // the first 16 colours.
    const menu_test::SoftRdp rdp = world.render();
    const std::vector<uint16_t> first = menu_test::distinctPalette(7);
    EXPECT_TRUE(menu_test::samePixel(rdp.at(163, 120), menu_test::distinctPalette(0)[3]));
    EXPECT_TRUE(menu_test::samePixel(rdp.at(161, 122), first[1]));  // index 17: palette slot 1, colour 1
}

TEST_F(MenuSpritesTest, SubrectFixedScaleAndTheirScaleEdges) {
    // A 64 x 28 window from row 28 of a 64 x 56 frame.
    world.place(0x80210000, menu_test::sheetBytes({{64, 56, 0}}, menu_test::distinctPalette(0)));
    // The arguments 0, 28, 64, 28 are the window's first texel and its size. The rectangle starts
    // at row 120 - 60 = 60 and is 28 high, with t starting at 28.
    drawMenuSpriteSubrect(rdram(), 0, -60, 0x80210000, 0, 0, 28, 64, 28, 0x20, 0x20);
    std::vector<Command> words = world.taken();
    ASSERT_EQ(words.size(), 16u);
    // Adding 0x80000000 wraps in 32 bits and clears the top address bit, turning 0x80210000 into
    // 0x00210000.
    EXPECT_EQ(words[0].w1, world.memory.u32(0x80210008) + 0x80210000u + 0x80000000u);  // physical
    // The whole frame is loaded, not just the window. At 4 bits a texel it takes 32 * 56 = 1792
    // bytes, which fits below the palette at byte 2048 of texture memory.
    EXPECT_EQ(words[3], (Command{0xF4000000, 0x07000000 | 64 << 13 | 56 << 2}));
    EXPECT_EQ(phc::test::gbi::decode_list(words).back(), "gsSPTextureRectangle(160, 60, 224, 88, 0, 0, 28, 1, 1)");
    // A scale of 0 divides as MIPS does: quotient -1 in both steps, no trap.
    drawMenuSpriteSubrect(rdram(), 0, 0, 0x80210000, 0, 2, 0, 8, 8, 0, 0);
    words = world.taken();
    ASSERT_EQ(words.size(), 16u);
    EXPECT_EQ(words[15], (Command{0xB3000000, 0xFFFFFFFF}));

    // Here 0x1000 is the texture's own size. The largest accepted scale is 0xE800, or 14.5 times,
    // and one more draws nothing.
    drawMenuSpriteFixedScale(rdram(), 0, 0, kSheet, 0, 0x1000, 0xE801, 0);
    EXPECT_TRUE(world.taken().empty());
    drawMenuSpriteFixedScale(rdram(), 0, 0, kSheet, 0, 0x1000, 0xE800, 0);
    EXPECT_EQ(world.taken().size(), 16u);
    drawMenuSpriteFixedScale(rdram(), 0, 0, kSheet, 0, 0x1000, 0x1000, 1);
    words = world.taken();
    EXPECT_EQ(words[7].w1, paletteAddress(1) + 0x80000000u);
    EXPECT_EQ(phc::test::gbi::decode_list(words).back(), "gsSPTextureRectangle(160, 120, 176, 128, 0, 15, 0, -1, 1)");
    drawMenuSpriteFixedScale(rdram(), -150, 0, kSheet, 0, 0x2000, 0x2000, 0);
    EXPECT_EQ(world.takenRectangles(), Lines{"gsSPTextureRectangle(16, 120, 42, 136, 0, 3, 0, 0.5, 0.5)"});
}

// The crossfade's frame B and its palette share texture memory word 256: the
// game's words are kept, so on the console the palette overwrites frame B.
TEST_F(MenuSpritesTest, CrossfadeKeepsTheGamesWordsAndTheirTextureMemoryClash) {
    drawMenuSpriteCrossfade(rdram(), 0, 0, kSheet, 2, 2, 0);
    const std::vector<Command> words = world.taken();
    // Besides the two images and the palette, the list switches to two-cycle mode, which lets the
    // combiner read both tiles for one pixel.
    ASSERT_EQ(words.size(), 29u);
    EXPECT_EQ(words[1], (Command{0xBA001402, 0x00100000}));
    EXPECT_EQ(words[4], (Command{0xFC2527FF, 0x1FFC9238}));
    EXPECT_EQ(words[13].w0 & 0x1FF, 0x100u);  // frame B at word 256
    EXPECT_EQ(words[21].w0 & 0x1FF, 0x100u);  // and its palette too
    EXPECT_EQ(words[23], (Command{0xF0000000, 0x073FC000}));
    EXPECT_EQ(words[28], (Command{0x06000000, 0x800DEFF8}));
    // Blend 0 shows frame A (tile 0) through the palette.
    const menu_test::SoftRdp rdp = world.render();
    EXPECT_TRUE(menu_test::samePixel(rdp.at(163, 120), menu_test::distinctPalette(0)[3]));
    // Blend 255 shows tile 1, whose texels the palette load overwrote: texel
    // (0, 0) of frame B (index 0) reads the palette's first byte (0x07 of
    // 0x07C1) as its index instead.
    world.beginFrame(0, 0x8038E800);
    drawMenuSpriteCrossfade(rdram(), 0, 0, kSheet, 2, 2, 255);
    const menu_test::SoftRdp blended = world.render();
    EXPECT_TRUE(menu_test::samePixel(blended.at(160, 120), menu_test::distinctPalette(0)[7]));
    // Index 0 is what frame B's untouched texel would give, so this fails if the overwrite is not
    // modelled.
    EXPECT_FALSE(menu_test::samePixel(blended.at(160, 120), menu_test::distinctPalette(0)[0]));
}

TEST_F(MenuSpritesTest, PaletteScaleDrawsHalfSizeWithAScaledCopy) {
    // The scaled palette is written at the scratch cursor, so its address has to be noted before
    // the draw moves it.
    const uint32_t scratchBefore = world.memory.u32(displayListScratchCursor);
    world.memory.set_u16(paletteAddress(1) + 2, 0xFFFF);
    world.memory.set_u16(paletteAddress(1) + 4, 0xFFFE);  // alpha clear: copied as it is
    drawMenuSpriteWithPaletteScale(rdram(), 0, 0, kSheet, 0, 0x80);
    const std::vector<Command> words = world.taken();
    ASSERT_EQ(words.size(), 21u);
    // The texture filter is set to average for this sprite and back to point sampling near the
    // end. At half size with a start of 0.5 and a step of 2, a pixel blends a 2 x 2 block of
    // texels.
    EXPECT_EQ(words[1], (Command{0xBA000C02, 0x00003000}));
    EXPECT_EQ(words[2], (Command{0xFD100000, scratchBefore}));
    // Each channel becomes 31 * 128 / 256 = 15 and the alpha bit stays set, which packs to 0x7BDF.
    EXPECT_EQ(world.memory.u16(scratchBefore + 2), 0x7BDF);
    EXPECT_EQ(world.memory.u16(scratchBefore + 4), 0xFFFE);
    EXPECT_EQ(phc::test::gbi::decode_list(words)[15], "gsSPTextureRectangle(160, 120, 168, 124, 0, 0.5, 0.5, 2, 2)");
    EXPECT_EQ(words[19], (Command{0xBA000C02, 0}));
    // Exhausted scratch: the sprite is skipped, nothing points at address 0.
    world.memory.set_u32(displayListScratchCursor, world.memory.u32(displayListScratchBase) + 32760);
    drawMenuSpriteWithPaletteScale(rdram(), 0, 0, kSheet, 0, 0x80);
    EXPECT_TRUE(world.taken().empty());
}

}  // namespace
