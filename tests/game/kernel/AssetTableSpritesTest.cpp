// Asset table readers and the sprite drawing family, read back through the
// display-list decoder: the sixteen commands of the reference member, clipping
// to the 2-D drawing frame and its edges, the 8-bit, palette, pulsing and
// scaled variants, and the register and stack arguments of the game functions.

#include "game/kernel/AssetTableSprites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/game/kernel/DrawingTestSupport.h"

namespace {

using namespace game;
using drawing_test::DrawingWorld;
using phc::test::gbi::Command;
using Lines = std::vector<std::string>;

constexpr uint32_t kTable = 0x80200000;

class AssetTableSpritesTest : public ::testing::Test {
protected:
    // An entry is an image offset from the table start and a word with palette, width and height:
    // 0x00011008 is palette 0x01, width 0x10, height 0x08. The drawing frame set here spans X 16
    // to 304 and Y 16 to 224.
    void SetUp() override {
        // Three entries: 16 x 8 with palette 1, 32 x 16 with palette 0, 17 x 5
        // with palette 2; palettes from 8 + 8 x 3 = 32 bytes in.
        world.memory.set_words(kTable, {0xDEADBEEF, 3, 0x100, 0x00011008, 0x200, 0x00002010, 0x300, 0x00021105});
        setDrawFrame(288, 208, 160, 120);
    }
    uint8_t* rdram() { return world.rdram(); }
    // The point x, y is the centre of the frame and also the zero point of sprite positions. A
    // width of 100 around 160 gives 110 to 210.
    void setDrawFrame(int16_t width, int16_t height, int16_t x, int16_t y) {
        world.memory.set_u16(menuDrawExtentX, static_cast<uint16_t>(width));
        world.memory.set_u16(menuDrawExtentY, static_cast<uint16_t>(height));
        world.memory.set_u16(menuDrawOriginX, static_cast<uint16_t>(x));
        world.memory.set_u16(menuDrawOriginY, static_cast<uint16_t>(y));
    }
    // The commands written since the last call.
    std::vector<Command> taken() {
        auto words = phc::test::gbi::read_commands(rdram(), mark, world.cursor());
        // Moving the mark lets each check see only what was drawn since the last one. Commands not
        // taken would turn up in the next check.
        mark = world.cursor();
        return words;
    }
    // This consumes the commands too. The decoder folds the three commands of a texture rectangle
    // into one line, so 16 commands give 14 lines.
    Lines takenLines() { return phc::test::gbi::decode_list(taken()); }

    DrawingWorld world;
    // Has to stay below `world`: members are initialised in declaration order, and this one reads
    // the cursor.
    uint32_t mark = world.cursor();
};

// The texture and palette loads of entry 0 (16 x 8, 4-bit, palette at `palette`).
Lines loadsOfEntryZero(const std::string& palette) {
    // A row of 16 four-bit texels is 8 bytes, so the image is loaded as 8 eight-bit texels and
    // only tile 0 describes it as 4-bit. The palette load counts from zero: 15 means 16 colours.
    return {"gsDPSetTextureImage(G_IM_FMT_CI, G_IM_SIZ_8b, 8, 0x80200100)",
            "gsDPSetTile(G_IM_FMT_CI, G_IM_SIZ_8b, 1, 0, 7, 0, G_TX_CLAMP, 0, 0, G_TX_CLAMP, 0, 0)",
            "gsDPLoadSync()",
            "gsDPLoadTile(7, 0, 0, 8, 8)",
            "gsDPPipeSync()",
            "gsDPSetTile(G_IM_FMT_CI, G_IM_SIZ_4b, 1, 0, 0, 0, G_TX_CLAMP, 0, 0, G_TX_CLAMP, 0, 0)",
            "gsDPSetTileSize(0, 0, 0, 16, 8)",
            "gsDPSetTextureImage(G_IM_FMT_RGBA, G_IM_SIZ_16b, 1, " + palette + ")",
            "gsDPTileSync()",
            "gsDPSetTile(G_IM_FMT_RGBA, G_IM_SIZ_4b, 0, 256, 7, 0, G_TX_WRAP, 0, 0, G_TX_WRAP, 0, 0)",
            "gsDPLoadSync()",
            "gsDPLoadTLUTCmd(7, 15)",
            "gsDPPipeSync()"};
}

Lines with(Lines lines, const std::string& last) {
    lines.push_back(last);
    return lines;
}

TEST_F(AssetTableSpritesTest, ASpriteIsATextureLoadAPaletteLoadAndATextureRectangle) {
    // Entry 0 uses palette 1, which lies 32 + 1 * 32 = 0x40 bytes into the table. Position 0, 0
    // puts the top left corner, not the middle of the sprite, at the frame's centre.
    drawAssetTableSprite(rdram(), 0, 0, kTable, 0);
    EXPECT_EQ(takenLines(),
              with(loadsOfEntryZero("0x80200040"), "gsSPTextureRectangle(160, 120, 176, 128, 0, 0, 0, 1, 1)"));
    drawAssetTableSprite(rdram(), 0, 0, kTable, 0);
    const std::vector<Command> words = taken();
    ASSERT_EQ(words.size(), 16u);
    EXPECT_EQ(words[0], (Command{0xFD480007, 0x80200100}));
    // Tile and rectangle corners are in quarter units: 8 texels are 0x20 here, and the right edge
    // 176 is 0x2C0 in word 13.
    EXPECT_EQ(words[3], (Command{0xF4000000, 0x07020020}));
    EXPECT_EQ(words[11], (Command{0xF0000000, 0x0703C000}));
    EXPECT_EQ(words[13], (Command{0xE42C0200, 0x002801E0}));
    EXPECT_EQ(words[15], (Command{0xB3000000, 0x04000400}));
}

TEST_F(AssetTableSpritesTest, ClippingMovesTheRectangleAndTheTextureStart) {
    setDrawFrame(100, 240, 160, 120);  // X from 110 to 210
    drawAssetTableSprite(rdram(), -60, 0, kTable, 0);
    std::vector<Command> words = taken();
    ASSERT_EQ(words.size(), 16u);
    // The sprite would start at 160 - 60 = 100, so 10 columns are cut. The texture start has five
    // fraction bits, and S is the upper half: 10 * 32 = 0x140.
    EXPECT_EQ(words[14].w1, 0x01400000u) << "clip S = 10 texels in 10.5";
    EXPECT_EQ(phc::test::gbi::decode_list({words[13], words[14], words[15]})[0],
              "gsSPTextureRectangle(110, 120, 116, 128, 0, 10, 0, 1, 1)");

    struct Case {
        int16_t x, y;
        const char* rectangle;  // empty: nothing drawn
    };
    setDrawFrame(100, 60, 160, 120);  // 110..210 by 90..150
    // The limits are not symmetric. At x = -66 the right edge is 160 - 66 + 16 = 110, equal to the
    // left limit, and a rectangle of no width is still written. At x = 50 the left edge equals the
    // right limit 210 and nothing is. Y behaves alike at -38 and 30.
    const Case cases[] = {
        {-66, 0, "gsSPTextureRectangle(110, 120, 110, 128, 0, 16, 0, 1, 1)"},  // right edge on the limit left
        {-67, 0, ""},
        {50, 0, ""},  // left edge on the limit right
        {49, 0, "gsSPTextureRectangle(209, 120, 210, 128, 0, 0, 0, 1, 1)"},
        {0, -35, "gsSPTextureRectangle(160, 90, 176, 93, 0, 0, 5, 1, 1)"},  // clip T
        {0, -38, "gsSPTextureRectangle(160, 90, 176, 90, 0, 0, 8, 1, 1)"},
        {0, -39, ""},
        {0, 30, ""},
        {0, 25, "gsSPTextureRectangle(160, 145, 176, 150, 0, 0, 0, 1, 1)"},    // bottom clamped
        {-60, -35, "gsSPTextureRectangle(110, 90, 116, 93, 0, 10, 5, 1, 1)"},  // both
    };
    for (const Case& c : cases) {
        drawAssetTableSprite(rdram(), c.x, c.y, kTable, 0);
        const Lines lines = takenLines();
        if (c.rectangle[0] == '\0') {
            // A sprite outside the frame must not leave its texture and palette loads behind
            // either.
            EXPECT_TRUE(lines.empty()) << c.x << ", " << c.y;
        } else {
            ASSERT_EQ(lines.size(), 14u) << c.x << ", " << c.y;
            EXPECT_EQ(lines[13], c.rectangle) << c.x << ", " << c.y;
        }
    }
}

TEST_F(AssetTableSpritesTest, PaletteVariantsOnlyChangeThePaletteImage) {
    // Palette 5 lies at 32 + 5 * 32 = 0xC0 and replaces the entry's own palette 1.
    drawAssetTableSpriteWithExplicitPalette(rdram(), 0, 0, kTable, 0, 5);
    EXPECT_EQ(takenLines(),
              with(loadsOfEntryZero("0x802000C0"), "gsSPTextureRectangle(160, 120, 176, 128, 0, 0, 0, 1, 1)"));
    drawAssetTableSpriteWithDefaultPalette(rdram(), 0, 0, kTable, 0);
    EXPECT_EQ(takenLines(),
              with(loadsOfEntryZero("0x800D40B0"), "gsSPTextureRectangle(160, 120, 176, 128, 0, 0, 0, 1, 1)"));
}

TEST_F(AssetTableSpritesTest, EightBitSpritesDifferInTheLoadAndPaletteCommandsOnly) {
    // Entry 2 is 17 texels wide, and the odd width makes the rounding visible. In 8-bit form a row
    // is 17 bytes, which round up to three 8-byte lines.
    drawAssetTableSprite(rdram(), 3, 4, kTable, 2);
    const std::vector<Command> four = taken();
    drawAssetTableSprite8bpp(rdram(), 3, 4, kTable, 2);
    const std::vector<Command> eight = taken();
    ASSERT_EQ(four.size(), 16u);
    ASSERT_EQ(eight.size(), 16u);
    EXPECT_EQ(four[0], (Command{0xFD480007, 0x80200300})) << "17 texels: 8 bytes a row";
    EXPECT_EQ(four[1].w0, 0xF5480400u) << "line 2";
    EXPECT_EQ(eight[0], (Command{0xFD480010, 0x80200300}));
    EXPECT_EQ(eight[1], (Command{0xF5480600, 0x07080200})) << "line 3";
    EXPECT_EQ(eight[3], (Command{0xF4000000, 0x07044014}));
    EXPECT_EQ(eight[5], (Command{0xF5480600, 0x00080200}));
    // Palette numbers still count in steps of 32 bytes, 32 + 2 * 32 = 0x60, although 256 colours
    // of two bytes take 512. The address therefore equals the 4-bit one, and word 7 is in the list
    // of equal words below.
    EXPECT_EQ(eight[7], (Command{0xFD100000, 0x80200060})) << "palette 2, now 256 colours";
    EXPECT_EQ(eight[11], (Command{0xF0000000, 0x073FC000}));
    for (size_t i : {2u, 4u, 6u, 7u, 8u, 9u, 10u, 12u, 13u, 14u, 15u}) {
        EXPECT_EQ(four[i], eight[i]) << i;
    }
    EXPECT_EQ(phc::test::gbi::decode_list({eight[13], eight[14], eight[15]})[0],
              "gsSPTextureRectangle(163, 124, 180, 129, 0, 0, 0, 1, 1)");
}

TEST_F(AssetTableSpritesTest, APulsingSpriteTintsItsBlueByTheFrameCounter) {
    // The low five bits of the counter drive a triangle. Blue rises by 16 a frame, with 256 held
    // at 255, then falls as 16 * (32 - count): 17 gives 15 * 16 = 240. The low bits of 0x8028 are
    // 8, hence 128.
    const std::pair<uint16_t, uint32_t> cases[] = {{0, 0}, {8, 128}, {16, 255}, {17, 240}, {31, 16}, {0x8028, 128}};
    for (const auto& [counter, blue] : cases) {
        world.memory.set_u16(gameFrameCounter, counter);
        drawPulsingAssetTableSprite(rdram(), 0, 0, kTable, 0);
        const std::vector<Command> words = taken();
        // Three commands come before the sprite's usual 16 and one display list call after them.
        ASSERT_EQ(words.size(), 20u);
        EXPECT_EQ(words[2], (Command{0xFA000000, 0xFFFF00FF | blue << 8})) << counter;
        const Lines lines = phc::test::gbi::decode_list(words);
        EXPECT_EQ(lines[0], "gsDPPipeSync()");
        EXPECT_EQ(lines[1],
                  "gsDPSetCombineLERP(TEXEL0, 0, PRIMITIVE, 0, TEXEL0, 0, PRIMITIVE, 0, "
                  "TEXEL0, 0, PRIMITIVE, 0, TEXEL0, 0, PRIMITIVE, 0)");
        EXPECT_EQ(Lines(lines.begin() + 3, lines.end()),
                  with(with(loadsOfEntryZero("0x80200040"), "gsSPTextureRectangle(160, 120, 176, 128, 0, 0, 0, 1, 1)"),
                       "gsSPDisplayList(0x800DEFF8)"));
    }
    drawPulsingAssetTableSprite(rdram(), 200, 0, kTable, 0);
    EXPECT_TRUE(taken().empty()) << "a clipped-away sprite writes no tint either";
}

TEST_F(AssetTableSpritesTest, AScaledSpriteIsCentredOnTheFullSizeImageWithTheFilterOn) {
    // Entry 1 is 32 x 16, and shift 1 shows it at 16 x 8. Centring adds (32 - 16) / 2 = 8 and (16
    // - 8) / 2 = 4 to the corner, hence 168, 124. Two commands before and three after the usual 16
    // make 21.
    drawScaledAssetTableSprite(rdram(), 0, 0, kTable, 1, 1);
    const std::vector<Command> words = taken();
    ASSERT_EQ(words.size(), 21u);
    EXPECT_EQ(words[17].w1, 0x08000800u) << "two texels per pixel";
    const Lines lines = phc::test::gbi::decode_list(words);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 2), (Lines{"gsDPPipeSync()", "gsDPSetTextureFilter(G_TF_AVERAGE)"}));
    EXPECT_EQ(lines[2], "gsDPSetTextureImage(G_IM_FMT_CI, G_IM_SIZ_8b, 16, 0x80200200)");
    EXPECT_EQ(lines[5], "gsDPLoadTile(7, 0, 0, 16, 16)") << "the full image is loaded";
    EXPECT_EQ(lines[15], "gsSPTextureRectangle(168, 124, 184, 132, 0, 0.5, 0.5, 2, 2)");
    EXPECT_EQ(Lines(lines.begin() + 16, lines.end()),
              (Lines{"gsDPPipeSync()", "gsDPSetTextureFilter(G_TF_POINT)", "gsDPPipeSync()"}));

    // Clipped: the cut counts as texels of the shown size, plus half a texel.
    setDrawFrame(100, 208, 160, 120);                                                 // X from 110
    drawScaledAssetTableSpriteWithExplicitPalette(rdram(), -60, 0, kTable, 1, 3, 2);  // 8 x 4 shown at 112
    EXPECT_TRUE(taken().size() == 21u);
    // The centring offset is (32 - 8) / 2 = 12, so the left edge is 160 - 66 + 12 = 106.
    drawScaledAssetTableSpriteWithExplicitPalette(rdram(), -66, 0, kTable, 1, 3, 2);  // at 106: 4 cut
    const std::vector<Command> clipped = taken();
    ASSERT_EQ(clipped.size(), 21u);
    EXPECT_EQ(clipped[9].w1, 0x80200080u) << "palette 3";
    // The four cut columns count as 4 * 32, not multiplied by the four texels per pixel, and half
    // a texel adds 16.
    EXPECT_EQ(clipped[16].w1, ((4u * 32) | 16) << 16 | 16);
    EXPECT_EQ(clipped[17].w1, 0x10001000u) << "four texels per pixel";
}

TEST_F(AssetTableSpritesTest, LargeShiftsTakeTheLowFiveBitsAsTheConsoleDoes) {
    // C++ leaves a 32-bit shift by 32 or more undefined, so the count has to be masked explicitly.
    // Here the step becomes 1 << (32 & 31) = 1.
    drawScaledAssetTableSprite(rdram(), 0, 0, kTable, 1, 22);  // 10 + 22 = 32 shifts by 0
    const std::vector<Command> words = taken();
    ASSERT_EQ(words.size(), 21u);
    EXPECT_EQ(words[17].w1, 0x00010001u);
    // The size is shifted by 33 & 31 = 1 and the step by (10 + 33) & 31 = 11, which gives 0x800.
    // Both match shift 1, so the rectangle does too.
    drawScaledAssetTableSprite(rdram(), 0, 0, kTable, 1, 33);  // as shift 1, in both
    EXPECT_EQ(phc::test::gbi::decode_list(taken())[15], "gsSPTextureRectangle(168, 124, 184, 132, 0, 0.5, 0.5, 2, 2)");
}

TEST_F(AssetTableSpritesTest, TableReadersStoreAddressesAndSixteenBitSizes) {
    const uint32_t out = 0x80210000;
    // The filler shows which bytes of the two size words get written. Guest memory is big-endian,
    // so a 16-bit store at out + 8 changes the upper half of that word.
    world.memory.set_u32(out + 8, 0xFFFFFFFF);
    world.memory.set_u32(out + 12, 0xFFFFFFFF);
    getAssetTableImagePaletteAndSize(rdram(), kTable, 2, out, out + 4, out + 8, out + 12);
    EXPECT_EQ(world.memory.u32(out), kTable + 0x300);
    EXPECT_EQ(world.memory.u32(out + 4), kTable + 32 + 64);
    EXPECT_EQ(world.memory.u32(out + 8), 0x0011FFFFu) << "16 bits written, upper byte 0";
    EXPECT_EQ(world.memory.u32(out + 12), 0x0005FFFFu);
    getAssetTableImageAndPalette(rdram(), kTable, 1, out, out + 4);
    EXPECT_EQ(world.memory.u32(out), kTable + 0x200);
    EXPECT_EQ(world.memory.u32(out + 4), kTable + 32);
    // No palette 7 was stored in this table; the reader only works out the address, 32 + 7 * 32
    // bytes in.
    getAssetTableImageAndExplicitPalette(rdram(), kTable, 0, 7, out, out + 4);
    EXPECT_EQ(world.memory.u32(out), kTable + 0x100);
    EXPECT_EQ(world.memory.u32(out + 4), kTable + 32 + 7 * 32);
}

TEST_F(AssetTableSpritesTest, TheGameFunctionsTakeTheirArgumentsFromRegistersAndTheStack) {
    const uint32_t out = 0x80210000;
    // The first four arguments travel in registers and the rest on the stack. Only the low 16 bits
    // of the index count, so 0xFFFF0001 is entry 1.
    world.call(fn::getAssetTableImagePaletteAndSize, {kTable, 0xFFFF0001, out, out + 4, out + 8, out + 12});
    EXPECT_EQ(world.memory.u32(out), kTable + 0x200);
    EXPECT_EQ(world.memory.u16(out + 8), 32);
    EXPECT_EQ(world.memory.u16(out + 12), 16);
    world.call(fn::getAssetTableImageAndExplicitPalette, {kTable, 0, 0x10002, out, out + 4});
    EXPECT_EQ(world.memory.u32(out + 4), kTable + 32 + 2 * 32);

    // X is the signed low half, 0xFFFB = -5, and y is 2. With the centring offsets 8 and 4 the
    // corner is 160 - 5 + 8 = 163 and 120 + 2 + 4 = 126.
    world.call(fn::drawScaledAssetTableSpriteWithExplicitPalette, {0x1234FFFB, 0xFFFF0002, kTable, 1, 3, 1});
    const Lines lines = takenLines();
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[9], "gsDPSetTextureImage(G_IM_FMT_RGBA, G_IM_SIZ_16b, 1, 0x80200080)");
    EXPECT_EQ(lines[15], "gsSPTextureRectangle(163, 126, 179, 134, 0, 0.5, 0.5, 2, 2)");
    world.call(fn::drawAssetTableSpriteWithExplicitPalette, {0, 0, kTable, 0, 2});
    EXPECT_EQ(takenLines()[7], "gsDPSetTextureImage(G_IM_FMT_RGBA, G_IM_SIZ_16b, 1, 0x80200060)");
    world.call(fn::drawScaledAssetTableSprite, {0, 0, kTable, 1, 1});
    EXPECT_EQ(takenLines()[15], "gsSPTextureRectangle(168, 124, 184, 132, 0, 0.5, 0.5, 2, 2)");
    for (auto id : {fn::drawAssetTableSprite, fn::drawAssetTableSpriteWithDefaultPalette, fn::drawAssetTableSprite8bpp,
                    fn::drawPulsingAssetTableSprite}) {
        // X = 0xFFFF is read as -1, hence the left edge 159, and index 0x10000 is cut to entry 0.
        world.call(id, {0xFFFF, 0, kTable, 0x10000});
        const Lines drawn = takenLines();
        ASSERT_FALSE(drawn.empty());
        // Searched for rather than indexed, because the pulsing variant has three more lines in
        // front of its rectangle and one behind it.
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), "gsSPTextureRectangle(159, 120, 175, 128, 0, 0, 0, 1, 1)"),
                  drawn.end());
    }
}

}  // namespace
