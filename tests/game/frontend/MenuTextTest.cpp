// Menu glyph scripts and ASCII text: the walkers' cells, control codes, font
// banks and palettes, the cull and cut at the screen edges, the brightness
// copy (with its overflow above 256), a scratch that runs out, the ASCII
// paths' shared sheet and palette state, and the cells as pixels.

#include <gtest/gtest.h>

#include "game/frame/GameFunctionIds.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/frontend/MenuDrawing.h"
#include "game/frontend/MenuGlyphText.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"

namespace {

using namespace game;
using menu_test::Command;
using menu_test::FrameSpec;
using menu_test::Lines;
using menu_test::MenuWorld;

// Scripts are strings of 16-bit codes and texts are zero-terminated bytes. They have separate
// addresses so that a test can use both.
constexpr uint32_t kScript = 0x80270000;
constexpr uint32_t kText = 0x80271000;

// A font sheet of 48 glyphs of w x 16; glyph c uses palette c % 4 and texel
// (x, y) has index (x + c) & 15; four palettes.
std::vector<uint8_t> fontSheet(uint8_t w, uint32_t seed) {
    std::vector<FrameSpec> frames;
    for (uint32_t c = 0; c < 48; ++c) {
        // The glyph number is captured by value because the function runs later, inside the sheet
        // builder, when the loop variable is gone.
        frames.push_back({w, 16, uint16_t(c % 4), false, [c](uint32_t x, uint32_t) { return uint8_t((x + c) & 15); }});
    }
    std::vector<uint16_t> colours;
    for (uint32_t p = 0; p < 4; ++p) {
        const std::vector<uint16_t> palette = menu_test::distinctPalette(seed + p);
        colours.insert(colours.end(), palette.begin(), palette.end());
    }
    return menu_test::sheetBytes(frames, colours);
}

// The 64-cell ASCII sheet: entry 0 is 64 x 64, cell i's texels have index i & 15
// (the top-left texel of each cell index 0, to see the cell's corner), two palettes.
std::vector<uint8_t> asciiSheet() {
    std::vector<uint16_t> colours = menu_test::distinctPalette(9);
    const std::vector<uint16_t> second = menu_test::distinctPalette(20);
    colours.insert(colours.end(), second.begin(), second.end());
    return menu_test::sheetBytes({{64, 64, 0, false,
                                   [](uint32_t x, uint32_t y) {
                                       const uint32_t cell = (y / 8) * 8 + x / 8;
                                       // Inside a cell the index is 1 to 15, leaving 0 to mark the
                                       // corner. Cell 49, for example, gives 1 + 49 % 15 = 5.
                                       return uint8_t((x % 8 == 0 && y % 8 == 0) ? 0 : 1 + cell % 15);
                                   }}},
                                 colours);
}

class MenuTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A bank is a pair of slots, the large 16-pixel font first and the small 8-pixel font
        // right after it: 34 with 35, and 41 with 42.
        large = world.placeInSlot(34, fontSheet(16, 0));
        small = world.placeInSlot(35, fontSheet(8, 4));
        world.placeInSlot(41, fontSheet(16, 8));
        world.placeInSlot(42, fontSheet(8, 12));
        ascii = world.placeInSlot(kMenuAsciiFontSlot, asciiSheet());
        // This marks the ASCII sheet as still to be loaded and no palette as loaded. The
        // shared-state tests count on that start when they expect the first character to load
        // both.
        initMenuAsciiFontTexture(rdram());
    }
    uint8_t* rdram() { return world.rdram(); }
    // No terminator is added, so a script must end with its own 0xFFFF or the walker reads on into
    // whatever follows.
    void script(std::initializer_list<uint16_t> codes) {
        uint32_t at = kScript;
        for (uint16_t c : codes) {
            world.memory.set_u16(at, c);
            at += 2;
        }
    }
    void text(const std::string& bytes) {
        // The loop runs one step past the last character to write the terminating zero, which also
        // cuts off anything left from a longer earlier text.
        for (size_t i = 0; i <= bytes.size(); ++i) {
            world.memory.set_u8(kText + static_cast<uint32_t>(i), i < bytes.size() ? uint8_t(bytes[i]) : 0);
        }
    }
    uint32_t scratchCursor() const { return world.memory.u32(displayListScratchCursor); }

    MenuWorld world;
    uint32_t large = 0, small = 0, ascii = 0;
};

TEST_F(MenuTextTest, AGlyphIsThePaletteCopyTheImageAndTheCell) {
    // The palette copy goes to the scratch cursor, so its address is read before the draw advances
    // it.
    const uint32_t q = scratchCursor();
    drawMenuGlyph(rdram(), 8, 4, 5, 0, 256, 34);
    const std::vector<Command> words = world.taken();
    // The font sheet has the same layout as a sprite sheet: an 8-byte header, then 8 bytes per
    // glyph, so glyph 5's entry is 48 bytes in.
    const uint32_t entry = large + 8 + 8 * 5;
    const uint32_t image = large + world.memory.u32(entry);
    // Unlike the sprite sequence, the palette is loaded before the image. The image address is
    // therefore at index 6, where the bank test looks for it. The cell is 16 x 16 from (160 + 8,
    // 120 + 4).
    const std::vector<Command> expected = {{0xFD100000, q},
                                           {0xE8000000, 0},
                                           {0xF5000100, 0x07000000},
                                           {0xE6000000, 0},
                                           {0xF0000000, 0x0703C000},
                                           {0xE7000000, 0},
                                           {0xFD480007, image},
                                           {0xF5480200, 0x07080200},
                                           {0xE6000000, 0},
                                           {0xF4000000, 0x07000000 | 16 << 13 | 16 << 2},
                                           {0xE7000000, 0},
                                           {0xF5400200, 0x00080200},
                                           {0xF2000000, 16 << 14 | 16 << 2},
                                           {0xE4000000 | (184 * 4) << 12 | 140 * 4, (168 * 4) << 12 | 124 * 4},
                                           {0xB4000000, 0},
                                           {0xB3000000, 0x04000400}};
    EXPECT_EQ(words, expected);
    // Brightness 256: the glyph's own palette (5 % 4 = 1), copied unchanged.
    const uint32_t palette = large + 8 + 8 * 48 + 32 * 1;
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(world.memory.u16(q + 2 * i), world.memory.u16(palette + 2 * i));
}

TEST_F(MenuTextTest, WalkersPlaceCellsAndReadTheirControlCodes) {
    // 0xFFFE leaves one cell empty: the first glyph is at 160, the gap at 176 and the second glyph
    // at 192.
    script({0x10, 0xFFFE, 0x11, 0xFFFF});
    drawMenuGlyphScriptDefaultFont(rdram(), 0, 0, kScript, 0, 256);
    EXPECT_EQ(world.takenRectangles(), (Lines{"gsSPTextureRectangle(160, 120, 176, 136, 0, 0, 0, 1, 1)",
                                              "gsSPTextureRectangle(192, 120, 208, 136, 0, 0, 0, 1, 1)"}));
    // The small font: 8-pixel cells, a new line 16 down and back to the start.
    script({0x10, 0x11, 0xFFFD, 0x12, 0xFFFF});
    drawMenuGlyphScriptDefaultFont(rdram(), -20, 0, kScript, 1, 256);
    EXPECT_EQ(world.takenRectangles(), (Lines{"gsSPTextureRectangle(140, 120, 148, 136, 0, 0, 0, 1, 1)",
                                              "gsSPTextureRectangle(148, 120, 156, 136, 0, 0, 0, 1, 1)",
                                              "gsSPTextureRectangle(140, 136, 148, 152, 0, 0, 0, 1, 1)"}));
    // 0xFFFC 3 changes the palette in drawMenuGlyphScript and takes no cell.
    const uint32_t q = scratchCursor();
    // Glyph 0x20 would use palette 32 % 4 = 0 by itself, so finding palette 3 in the copy shows
    // that the code took effect.
    script({0xFFFC, 0x0003, 0x0020, 0xFFFF});
    drawMenuGlyphScript(rdram(), 0, 0, kScript, 0, 256, 0);
    EXPECT_EQ(world.takenRectangles(), Lines{"gsSPTextureRectangle(160, 120, 176, 136, 0, 0, 0, 1, 1)"});
    EXPECT_EQ(world.memory.u16(q), world.memory.u16(large + 8 + 8 * 48 + 32 * 3));
    // A script that starts with 0xFFFF draws and allocates nothing.
    script({0xFFFF});
    // The cursor is compared as well as the commands, since an allocation without a draw would
    // waste scratch unseen.
    const uint32_t before = scratchCursor();
    drawMenuGlyphScript(rdram(), 0, 0, kScript, 0, 256, 0);
    EXPECT_TRUE(world.taken().empty());
    EXPECT_EQ(scratchCursor(), before);
}

TEST_F(MenuTextTest, BanksAndPalettesOfTheFourWalkers) {
    // Glyph 5 has palette 5 % 4 = 1 of its own, which is what the walkers called without a palette
    // argument must load.
    script({0x05, 0xFFFF});
    // The copy's first colour stands for the whole palette. At brightness 256 it is unchanged, so
    // it can be compared directly with the sheet.
    const auto paletteLoaded = [&](uint32_t q) { return world.memory.u16(q); };
    const auto firstColour = [&](uint32_t sheet, uint32_t palette) {
        return world.memory.u16(sheet + 8 + 8 * 48 + 32 * palette);
    };
    uint32_t q = scratchCursor();
    // The palette argument 2 replaces the glyph's own palette 1. The image offset is read at 8 +
    // 40, the entry of glyph 5.
    drawMenuColoredGlyphScript(rdram(), 0, 0, kScript, 1, 256, 2, 41);  // small font of bank 41: slot 42
    EXPECT_EQ(
        world.taken().at(6).w1,
        game::getRelocatableHeapBlockBase(rdram(), game::getAssetHandle(rdram(), 42)) +
            world.memory.u32(game::getRelocatableHeapBlockBase(rdram(), game::getAssetHandle(rdram(), 42)) + 8 + 40));
    EXPECT_EQ(paletteLoaded(q),
              firstColour(game::getRelocatableHeapBlockBase(rdram(), game::getAssetHandle(rdram(), 42)), 2));
    // Each draw advances the scratch cursor, so it is read again before the next one; the old
    // address would show the previous copy.
    q = scratchCursor();
    drawMenuGlyphScriptWithFontBank(rdram(), 0, 0, kScript, 0, 256, 41);
    world.taken();
    EXPECT_EQ(paletteLoaded(q),
              firstColour(game::getRelocatableHeapBlockBase(rdram(), game::getAssetHandle(rdram(), 41)), 1));
    q = scratchCursor();
    drawMenuGlyphScriptDefaultFont(rdram(), 0, 0, kScript, 1, 256);  // slot 35
    EXPECT_EQ(world.taken().at(6).w1, small + world.memory.u32(small + 8 + 40));
    EXPECT_EQ(paletteLoaded(q), firstColour(small, 1));
}

TEST_F(MenuTextTest, BrightnessScalesTheCopyAndOverflowsAbove256) {
    // The colours are changed in the sheet before drawing because the copy is made during the
    // draw.
    const uint32_t palette = large + 8 + 8 * 48;  // glyph 0: palette 0
    world.memory.set_u16(palette + 0, 0xFFFF);
    world.memory.set_u16(palette + 2, 0xFFFE);  // alpha clear
    world.memory.set_u16(palette + 4, 0x003F);  // blue 31
    uint32_t q = scratchCursor();
    drawMenuGlyph(rdram(), 0, 0, 0, 0, 128, 34);
    // At 128 the channels become 31 * 128 / 256 = 15. A colour whose alpha bit is clear is copied
    // as it is, and blue 31 alone turns into 15 << 1 | 1 = 0x1F.
    EXPECT_EQ(world.memory.u16(q + 0), 0x7BDF);
    EXPECT_EQ(world.memory.u16(q + 2), 0xFFFE);
    EXPECT_EQ(world.memory.u16(q + 4), 0x001F);
    // Above 256 the game does not clamp: blue 31 x 2 = 62 spills into green.
    q = scratchCursor();
    drawMenuGlyph(rdram(), 0, 0, 0, 0, 512, 34);
    // 62 << 1 | 1 = 0x7D: blue keeps 30, and the carried bit reads as green 1.
    EXPECT_EQ(world.memory.u16(q + 4), 0x007D);
    EXPECT_EQ(menu_drawing::scaleColour(0x003F, 512), 0x007D);
}

TEST_F(MenuTextTest, GlyphsAreCulledAndCutAtTheScreenEdges) {
    struct Case {
        int16_t x, y;
        // The cuts follow the sprite rules. At x = -150 the glyph starts at column 10 and loses 6
        // texels; at y = -110 it starts at row 10 and loses 6 rows. At y = 104 its top is on row
        // 224, the bottom edge, and nothing is drawn.
        Lines rects;
    } cases[] = {
        {-150, 0, {"gsSPTextureRectangle(16, 120, 26, 136, 0, 6, 0, 1, 1)"}},
        {140, 0, {"gsSPTextureRectangle(300, 120, 303, 136, 0, 0, 0, 1, 1)"}},
        {0, -110, {"gsSPTextureRectangle(160, 16, 176, 26, 0, 0, 6, 1, 1)"}},
        {-160, 0, {"gsSPTextureRectangle(16, 120, 16, 136, 0, 16, 0, 1, 1)"}},  // X1 on L: zero wide
        {144, 0, {}},                                                           // X0 on R
        {0, 104, {}},
    };
    for (const Case& c : cases) {
        const uint32_t before = scratchCursor();
        drawMenuGlyph(rdram(), c.x, c.y, 5, 0, 256, 34);
        EXPECT_EQ(world.takenRectangles(), c.rects) << c.x << ", " << c.y;
        // Culling must come before the palette copy, so a glyph off the screen uses no scratch.
        // The zero-wide glyph is not culled and does use it.
        EXPECT_EQ(scratchCursor() != before, !c.rects.empty());
    }
}

TEST_F(MenuTextTest, AnExhaustedScratchSkipsTheGlyph) {
    // This leaves exactly 32 bytes, the size of one 16-colour palette, and that already counts as
    // exhausted: the allocation needs room to spare.
    world.memory.set_u32(displayListScratchCursor, world.memory.u32(displayListScratchBase) + 32768 - 32);
    drawMenuGlyph(rdram(), 0, 0, 5, 0, 256, 34);
    drawMenuAsciiGlyph(rdram(), 0, 0, 8, 16, 0, 256);
    EXPECT_TRUE(world.taken().empty());
}

TEST_F(MenuTextTest, GlyphPixelsShowTheImageInTheScaledPalette) {
    // Font 1 of bank 34 is the small font in slot 35, whose palettes start at seed 4, so palette 3
    // is seed 7.
    drawMenuColoredGlyph(rdram(), 0, 0, 7, 1, 256, 3, 34);  // small: 8 x 16 cell
    const menu_test::SoftRdp rdp = world.render();
    // The right and bottom of the box are exclusive: 8 columns from 160 and 16 rows from 120.
    EXPECT_EQ(rdp.written_box(), (menu_test::SoftRdp::Box{160, 120, 168, 136}));
    const std::vector<uint16_t> palette = menu_test::distinctPalette(4 + 3);
    for (uint32_t x = 0; x < 8; ++x)
        EXPECT_TRUE(menu_test::samePixel(rdp.at(160 + x, 130), palette[(x + 7) & 15])) << x;
}

// ASCII text.
TEST_F(MenuTextTest, SelfContainedAsciiCellsAndBytes) {
    text("12:34");
    drawMenuAsciiText(rdram(), 0, 0, kText, 0, 256);
    const Lines rects = world.takenRectangles();
    ASSERT_EQ(rects.size(), 5u);
    // A character's cell is its code less 32, in rows of eight. '1' is cell 17, column 1 of row 2,
    // so s is 8 and t is 16.
    EXPECT_EQ(rects[0], "gsSPTextureRectangle(160, 120, 168, 128, 0, 8, 16, 1, 1)");
    EXPECT_EQ(rects[4], "gsSPTextureRectangle(192, 120, 200, 128, 0, 32, 16, 1, 1)");
    text("A\nB");
    drawMenuAsciiText(rdram(), 0, 0, kText, 0, 256);
    // The line break moves down 8 pixels and back to the starting x. 'B' is cell 34, column 2 of
    // row 4.
    EXPECT_EQ(world.takenRectangles()[1], "gsSPTextureRectangle(160, 128, 168, 136, 0, 16, 32, 1, 1)");
    // Lower case, 96 and 123 are skipped here but still move x.
    text("ab`{C");
    drawMenuAsciiText(rdram(), 0, 0, kText, 0, 256);
    // Four skipped characters at 8 pixels each put C at 160 + 32 = 192.
    EXPECT_EQ(world.takenRectangles(), Lines{"gsSPTextureRectangle(192, 120, 200, 128, 0, 24, 32, 1, 1)"});
    // The image comes first, then the palette copy.
    text("0");
    const uint32_t q = scratchCursor();
    drawMenuAsciiText(rdram(), 0, 0, kText, 1, 256);
    const std::vector<Command> words = world.taken();
    ASSERT_EQ(words.size(), 16u);
    // The row width field is 31, one less than the 32 bytes that 64 texels of 4 bits take.
    EXPECT_EQ(words[0], (Command{0xFD48001F, ascii + world.memory.u32(ascii + 8)}));
    EXPECT_EQ(words[7], (Command{0xFD100000, q}));
    // The ASCII sheet has a single entry, so its palettes start at 8 + 8 = 16 and palette 1
    // follows 32 bytes later.
    EXPECT_EQ(world.memory.u16(q), world.memory.u16(ascii + 16 + 32));
}

TEST_F(MenuTextTest, SharedStatePathLoadsTheSheetOnceAndPalettesOnChange) {
    text("AB");
    drawMenuAsciiTextDefaultScale(rdram(), 0, 0, kText, 0);
    std::vector<Command> words = world.taken();
    // Seven commands load the sheet, six the palette, and each of the two characters adds three
    // for its rectangle. The second character repeats neither load.
    ASSERT_EQ(words.size(), 7u + 6 + 3 + 3);
    EXPECT_EQ(words[7], (Command{0xFD100000, ascii + 16}));  // the sheet's own palette, no copy
    EXPECT_EQ(world.memory.u16(menuAsciiSheetPending), 0);
    EXPECT_EQ(world.memory.u16(menuAsciiLoadedPalette), 0);
    drawMenuAsciiCharImpl(rdram(), 0, 0, 'C', 1);
    // Only the palette differs from the last character, so its six commands come back but the
    // sheet's seven do not.
    EXPECT_EQ(world.taken().size(), 6u + 3);
    drawMenuAsciiCharImpl(rdram(), 0, 0, 'c', 1);  // lower case: the cell of C
    EXPECT_EQ(world.takenRectangles(), Lines{"gsSPTextureRectangle(160, 120, 168, 128, 0, 24, 32, 1, 1)"});
    // Skipped bytes advance, line breaks go 8 down.
    text("a\n`{b");
    drawMenuAsciiTextDefaultScale(rdram(), 0, 0, kText, 1);
    EXPECT_EQ(world.takenRectangles(), (Lines{"gsSPTextureRectangle(160, 120, 168, 128, 0, 8, 32, 1, 1)",
                                              "gsSPTextureRectangle(176, 128, 184, 136, 0, 16, 32, 1, 1)"}));
    // A culled cell changes no palette state; after the kernel's reset, even
    // a skipped byte loads the sheet.
    drawMenuAsciiFontTile(rdram(), 200, 0, 0, 0, 0);
    EXPECT_TRUE(world.taken().empty());
    EXPECT_EQ(world.memory.u16(menuAsciiLoadedPalette), 1);
    initMenuAsciiFontTexture(rdram());
    drawMenuAsciiCharImpl(rdram(), 0, 0, 200, 0);
    // The seven commands are the sheet load alone. The palette load waits for a character that is
    // really drawn, so the recorded palette stays at -1, read as a signed halfword.
    EXPECT_EQ(world.taken().size(), 7u);
    EXPECT_EQ(static_cast<int16_t>(world.memory.u16(menuAsciiLoadedPalette)), -1);
    // A cell straddling the top edge: its t start moves by the cut.
    drawMenuAsciiCharImpl(rdram(), 0, -107, 'A', 0);
    // The cell starts at row 13 and loses 3 rows, so t moves from 32 to 35.
    EXPECT_EQ(world.takenRectangles(), Lines{"gsSPTextureRectangle(160, 16, 168, 21, 0, 8, 35, 1, 1)"});
}

TEST_F(MenuTextTest, AsciiPixelsShowTheRightCell) {
    text("Q");
    drawMenuAsciiTextDefaultScale(rdram(), 0, 0, kText, 1);
    // The self-contained path draws the same character 16 pixels to the right, so one render
    // compares both paths.
    drawMenuAsciiText(rdram(), 16, 0, kText, 1, 256);
    const menu_test::SoftRdp rdp = world.render();
    const uint32_t cell = 'Q' - 32;
    const std::vector<uint16_t> palette = menu_test::distinctPalette(20);
    for (uint32_t x0 : {160u, 176u}) {
        EXPECT_TRUE(menu_test::samePixel(rdp.at(x0, 120), palette[0]));
        // The sample is inside the cell, away from the corner texel. Q is cell 49, so the index is
        // 5.
        EXPECT_TRUE(menu_test::samePixel(rdp.at(x0 + 3, 124), palette[1 + cell % 15]));
    }
    // Two 8 x 8 cells and no other pixels.
    EXPECT_EQ(rdp.written_count(), 2u * 64);
}

TEST_F(MenuTextTest, TheGameFunctionsReadTheirSlots) {
    script({0x05, 0xFFFF});
    // The font value 0x100 has a low byte of 0 and must select the large font. The rectangle shows
    // it: a 16-pixel glyph from column 10 ends at 26, where the small one would end at 18.
    world.call(fn::drawMenuColoredGlyphScript, {uint32_t(-150), 0, kScript, 0x100, 0x10100, 0x10002, 34});
    EXPECT_EQ(world.takenRectangles(), Lines{"gsSPTextureRectangle(16, 120, 26, 136, 0, 6, 0, 1, 1)"});
    text("1");
    world.call(fn::drawMenuAsciiText, {0, 0, kText, 0, 0x100});
    EXPECT_EQ(world.takenRectangles(), Lines{"gsSPTextureRectangle(160, 120, 168, 128, 0, 8, 16, 1, 1)"});
}

}  // namespace
