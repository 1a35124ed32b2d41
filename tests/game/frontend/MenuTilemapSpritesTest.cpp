// Menu tilemap sprites and the scrolling backdrop: the record from the asset,
// the grid of tiles a window shows, cuts at the window and screen edges,
// mirrored tiles, wrapping, the per-tile words, pixels, and the backdrop and
// debug scroller widgets.

#include "game/frontend/MenuTilemapSprites.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "execution/continuation/Continuation.h"
#include "game/frame/GameFunctionIds.h"
#include "game/frontend/ScrollingMenuBackdrop.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"

namespace {

using namespace game;
using menu_test::Command;
using menu_test::Lines;
using menu_test::MenuWorld;

// The record sits 0x80000 bytes above the asset, which is the room an asset has before placing it
// would overwrite the record built from it.
constexpr uint32_t kAsset = 0x80200000;
constexpr uint32_t kRecord = 0x80280000;

using menu_test::tilemapAsset;

// Each test loads a synthetic asset, adjusts fields of the record in guest memory and draws, then
// reads the result back as command words, as text lines of rectangles or as rendered pixels.
class MenuTilemapTest : public ::testing::Test {
protected:
    uint8_t* rdram() { return world.rdram(); }
    // The record takes its window and its addresses from the asset, so set() has to come after
    // load(); a second load() in the same test needs its window fields set again.
    void load(const std::vector<uint8_t>& asset) {
        world.place(kAsset, asset);
        initMenuTilemapSprite(rdram(), kRecord, kAsset);
    }
    // Fields are signed 16-bit values stored as raw halfwords: a window left of -154 goes in as
    // 0xFF66.
    void set(uint32_t field, int16_t value) { world.memory.set_u16(kRecord + field, static_cast<uint16_t>(value)); }
    // Texture rectangle lines of one draw, grouped by their top row.
    std::map<std::string, Lines> rowsOf(const Lines& rects) {
        // The key is the top coordinate as text, so the map sorts "112" before "16". Look rows up
        // by key, and don't rely on iteration order to run down the screen.
        std::map<std::string, Lines> rows;
        for (const std::string& line : rects) {
            // The first ", " ends the left coordinate, so the top starts two characters later and
            // runs to the next comma: "(16, 208, 32, ..." gives "208".
            const size_t a = line.find(", ") + 2;
            // Appending keeps the drawing order within a row, so front() is the first tile drawn
            // there and back() the last.
            rows[line.substr(a, line.find(',', a) - a)].push_back(line);
        }
        return rows;
    }
    MenuWorld world;
};

TEST_F(MenuTilemapTest, TheRecordComesFromTheAsset) {
    load(tilemapAsset(20, 14, 16, false));
    namespace r = tilemap_record;
    EXPECT_EQ(world.memory.u16(kRecord + r::tileWidth), 16);
    EXPECT_EQ(world.memory.u16(kRecord + r::mapStride), 20);
    EXPECT_EQ(world.memory.u16(kRecord + r::mapRows), 14);
    // Window positions count from the screen centre (160, 120): 160 - 144 = 16 and 120 - 104 = 16,
    // the corner where the drawing tests find their first rectangle.
    EXPECT_EQ(static_cast<int16_t>(world.memory.u16(kRecord + r::windowLeft)), -144);
    EXPECT_EQ(static_cast<int16_t>(world.memory.u16(kRecord + r::windowTop)), -104);
    // 288 by 208 pixels is 18 by 13 tiles of 16, smaller than the 20 by 14 map.
    EXPECT_EQ(world.memory.u16(kRecord + r::windowWidth), 288);
    EXPECT_EQ(world.memory.u16(kRecord + r::windowHeight), 208);
    EXPECT_EQ(world.memory.u32(kRecord + r::descriptors), kAsset + 0x10);
    EXPECT_EQ(world.memory.u32(kRecord + r::map), kAsset + 0x20);
    // The palettes follow the map directly. A cell takes two bytes, so 20 by 14 cells fill 560
    // (0x230) bytes and the palettes start at kAsset + 0x250.
    EXPECT_EQ(world.memory.u32(kRecord + r::palettes), kAsset + 0x20 + 2 * 20 * 14);
    EXPECT_EQ(world.memory.u16(kRecord + r::unused), 0xFFFF);
}

TEST_F(MenuTilemapTest, TheWindowShowsEighteenColumnsOrNineteenWhenScrolled) {
    load(tilemapAsset(24, 16, 16, false));
    // The arguments after the record are the depth (0 for 4-bit texels, 1 for 8-bit) and the map
    // size in tiles at which columns and rows wrap.
    drawMenuTilemapSprite(rdram(), kRecord, 0, 24, 16);
    std::map<std::string, Lines> rows = rowsOf(world.takenRectangles());
    EXPECT_EQ(rows.size(), 13u);  // (208 + 14) >> 4
    EXPECT_EQ(rows["16"].size(), 18u);
    // The numbers are left, top, right and bottom, the tile, the first texel s and t, and the
    // texel steps across and down.
    EXPECT_EQ(rows["16"].front(), "gsSPTextureRectangle(16, 16, 32, 32, 0, 0, 0, 1, 1)");
    // The last row is cut one pixel inside the window's bottom.
    EXPECT_EQ(rows["208"].front(), "gsSPTextureRectangle(16, 208, 32, 223, 0, 0, 0, 1, 1)");
    set(tilemap_record::scrollX, 1);
    drawMenuTilemapSprite(rdram(), kRecord, 0, 24, 16);
    rows = rowsOf(world.takenRectangles());
    // One pixel of scroll takes one pixel off the first tile and brings a further column in on the
    // right.
    EXPECT_EQ(rows["16"].size(), 19u);
    EXPECT_EQ(rows["16"].front(), "gsSPTextureRectangle(16, 16, 31, 32, 0, 1, 0, 1, 1)");
    // Column 1 ends at 31, so column 19 starts at 31 + 17 * 16 = 303. The window's right cut is 16
    // + 288 - 1 = 303 as well, which leaves a rectangle whose left and right are equal.
    EXPECT_EQ(rows["16"].back(), "gsSPTextureRectangle(303, 16, 303, 32, 0, 0, 0, 1, 1)");
}

TEST_F(MenuTilemapTest, PerTileWordsForBothDepths) {
    load(tilemapAsset(4, 4, 16, false));
    set(tilemap_record::windowLeft, 0);
    set(tilemap_record::windowTop, 0);
    set(tilemap_record::windowWidth, 16);
    set(tilemap_record::windowHeight, 16);
    // A 16 by 16 window at offset (0, 0) holds a single tile at screen (160, 120), so the words
    // taken below are exactly one tile's: palette load, image load, tile set-up and rectangle.
    drawMenuTilemapSprite(rdram(), kRecord, 0, 4, 4);
    // The expected words depend on where the asset put its images and palettes, so both addresses
    // are read from the record. A 4-bit image is loaded as 8-bit texels at half its width, which
    // is why 0xFD480007 carries 8 - 1.
    const uint32_t images = world.memory.u32(kRecord + tilemap_record::images);
    const uint32_t palettes = world.memory.u32(kRecord + tilemap_record::palettes);
    // Map cell (0, 0) is tile 1: image 1, palette 0.
    std::vector<Command> expected = {
        {0xFD100000, palettes},   {0xE8000000, 0},
        {0xF5000100, 0x07000000}, {0xE6000000, 0},
        {0xF0000000, 0x0703C000}, {0xE7000000, 0},
        {0xFD480007, images},     {0xF5480200, 0x07080200},
        {0xE6000000, 0},          {0xF4000000, 0x07020040},
        {0xE7000000, 0},          {0xF5400200, 0x00080200},
        {0xF2000000, 0x00040040}, {0xE4000000 | 175 << 14 | 135 * 4, (160 * 4) << 12 | 120 * 4},
        {0xB4000000, 0},          {0xB3000000, 0x04000400}};
    // Taking the words also moves past them, so words[0] after the next draw is that draw's first
    // word.
    EXPECT_EQ(world.taken(), expected);
    // Tile 2 (image 2, palette 1) goes to palette slot 1 and tile 0 names it.
    world.memory.set_u16(world.memory.u32(kRecord + tilemap_record::map), 2);
    drawMenuTilemapSprite(rdram(), kRecord, 0, 4, 4);
    std::vector<Command> words = world.taken();
    // A 4-bit palette has 16 colours of two bytes, so palette 1 starts 32 bytes in.
    EXPECT_EQ(words[0].w1, palettes + 32);
    // Palette slots lie 16 texture memory words apart from 0x100, so slot 1 is 0x110. The drawing
    // tile must name the same slot, which is the extra 0x00100000 in words[11].
    EXPECT_EQ(words[2], (Command{0xF5000110, 0x07000000}));
    // Images count from 1: tile 1 read its image at the start of the block, and image 2 lies one
    // image of 16 * 16 / 2 = 128 bytes further on.
    EXPECT_EQ(words[6].w1, images + 16 * 16 / 2);
    EXPECT_EQ(words[11], (Command{0xF5400200, 0x00180200}));

    load(tilemapAsset(4, 4, 32, true));
    set(tilemap_record::windowLeft, 0);
    set(tilemap_record::windowTop, 0);
    set(tilemap_record::windowWidth, 32);
    set(tilemap_record::windowHeight, 32);
    world.memory.set_u16(world.memory.u32(kRecord + tilemap_record::map), 2);
    drawMenuTilemapSprite(rdram(), kRecord, 1, 4, 4);
    words = world.taken();
    // Stops the test before the indexing below could read past a shorter list. The 8-bit tile
    // takes as many words as the 4-bit one.
    ASSERT_EQ(words.size(), 16u);
    EXPECT_EQ(words[2], (Command{0xF5000100, 0x07000000}));
    // The count field holds the number of colours less one: 255 << 14 = 0x3FC000 here, against 15
    // << 14 = 0x3C000 for the 16 colours of a 4-bit tile.
    EXPECT_EQ(words[4], (Command{0xF0000000, 0x073FC000}));
    EXPECT_EQ(words[6], (Command{0xFD48001F, world.memory.u32(kRecord + tilemap_record::images) + 32 * 32}));
    EXPECT_EQ(words[7], (Command{0xF5480A00, 0x07080200}));
    EXPECT_EQ(words[9], (Command{0xF4000000, 0x07080080}));
    // Tile 2 has palette 1, yet no palette number appears here: an 8-bit texel indexes all 256
    // colours by itself, so the palette always loads at 0x100.
    EXPECT_EQ(words[11], (Command{0xF5480A00, 0x00080200}));
}

TEST_F(MenuTilemapTest, AWindowCutAtTheScreenEdgeShowsTheMapFurtherIn) {
    load(tilemapAsset(24, 16, 16, false));
    set(tilemap_record::windowLeft, -154);
    // The window now starts at 160 - 154 = 6, which is 10 pixels left of the drawable edge at 16.
    // Those 10 pixels must be skipped in the map too, so the picture should equal a full window
    // scrolled by 10.
    drawMenuTilemapSprite(rdram(), kRecord, 0, 24, 16);
    const menu_test::SoftRdp cut = world.render();
    world.beginFrame(0, 0x8038E800);
    world.mark = world.cursor();
    set(tilemap_record::windowLeft, -144);
    set(tilemap_record::scrollX, 10);
    drawMenuTilemapSprite(rdram(), kRecord, 0, 24, 16);
    const menu_test::SoftRdp shifted = world.render();
    // The cut window's right edge stays where its width puts it: 10 pixels
    // short of the full window's (each ends one pixel inside, the game's rule).
    EXPECT_EQ(cut.written_box(), (menu_test::SoftRdp::Box{16, 16, 293, 223}));
    EXPECT_EQ(shifted.written_box(), (menu_test::SoftRdp::Box{16, 16, 303, 223}));
    // The comparison stops at x 293, where the cut window ends (6 + 288 - 1); the scrolled one
    // goes on to 303.
    for (uint32_t y = 0; y < 240; ++y)
        for (uint32_t x = 0; x < 293; ++x)
            ASSERT_EQ(cut.at(x, y), shifted.at(x, y)) << x << ", " << y;
    // The record keeps its own window and scroll.
    EXPECT_EQ(world.memory.u16(kRecord + tilemap_record::scrollX), 10);
}

TEST_F(MenuTilemapTest, MirroredTilesAndTheirLeftCut) {
    // The four numbers are the flips of the asset's tile descriptors; 1 mirrors a tile
    // horizontally.
    load(tilemapAsset(24, 16, 16, false, {0, 1, 1, 1}));
    set(tilemap_record::scrollX, 3);
    drawMenuTilemapSprite(rdram(), kRecord, 0, 24, 16);
    const Lines rects = world.takenRectangles();
    // A mirrored tile starts at texel 15 and steps by -1. With 3 pixels cut from its left it
    // starts at 15 - 3 = 12 and is 13 pixels wide, from 16 to 29.
    EXPECT_EQ(rects.front(), "gsSPTextureRectangle(16, 16, 29, 32, 0, 12, 0, -1, 1)");
    // Pixels of a whole mirrored tile: texel x shows at 15 - x.
    const menu_test::SoftRdp rdp = world.render();
    const std::vector<uint16_t> palette1 = menu_test::distinctPalette(5);
    // The expected colour index falls by one a pixel and wraps within 16: at x 0 it is (15 + 2) &
    // 0xF = 1, then 0, then 15, down to 2 at x 15.
    for (uint32_t x = 0; x < 16; ++x) {
        // Second column (map column 1, tile 2 = image 2, palette 1) starts at screen x 29.
        EXPECT_TRUE(menu_test::samePixel(rdp.at(29 + x, 20), palette1[(15 - x + 2) & 0xF])) << x;
    }
}

// Flip 2 mirrors vertically: a whole tile reads its texel rows from 15 up
// (t 15, step -1); a tile cut 3 rows at the window's top starts at row 15 - 3.
TEST_F(MenuTilemapTest, VerticallyMirroredTilesAndTheirTopCut) {
    load(tilemapAsset(24, 16, 16, false, {0, 2, 2, 2}));
    set(tilemap_record::scrollY, 3);
    drawMenuTilemapSprite(rdram(), kRecord, 0, 24, 16);
    std::map<std::string, Lines> rows = rowsOf(world.takenRectangles());
    // Indexing a missing key adds an empty row, and front() on an empty vector is undefined, so
    // both rows are checked first. The second row's top is 16 + 13 = 29, after the 13 lines left
    // of the first.
    ASSERT_FALSE(rows["16"].empty());
    ASSERT_FALSE(rows["29"].empty());
    EXPECT_EQ(rows["16"].front(), "gsSPTextureRectangle(16, 16, 32, 29, 0, 0, 12, 1, -1)");
    EXPECT_EQ(rows["29"].front(), "gsSPTextureRectangle(16, 29, 32, 45, 0, 0, 15, 1, -1)");
}

TEST_F(MenuTilemapTest, WrappingRepeatsTheMapAndAZeroWrapDoesNotTrap) {
    // The map is 96 by 64 pixels, smaller than the window, so even the unscrolled draw repeats it
    // three times across. Scrolling by 96 (one map width) and 192 (three map heights) must give
    // the same picture.
    load(tilemapAsset(6, 4, 16, false));
    drawMenuTilemapSprite(rdram(), kRecord, 0, 6, 4);
    const menu_test::SoftRdp first = world.render();
    world.beginFrame(0, 0x8038E800);
    world.mark = world.cursor();
    set(tilemap_record::scrollX, 6 * 16);
    set(tilemap_record::scrollY, 4 * 16 * 3);
    drawMenuTilemapSprite(rdram(), kRecord, 0, 6, 4);
    const menu_test::SoftRdp wrapped = world.render();
    // Sampling every third pixel still lands several times in each 16-pixel tile, enough to show a
    // wrong cell.
    for (uint32_t y = 0; y < 240; y += 3)
        for (uint32_t x = 0; x < 320; x += 3)
            ASSERT_EQ(first.at(x, y), wrapped.at(x, y)) << x << ", " << y;
    // Wrap sizes of 0: the MIPS remainder leaves positions unwrapped (no trap).
    world.taken();
    set(tilemap_record::scrollX, 0);
    set(tilemap_record::scrollY, 0);
    set(tilemap_record::windowWidth, 32);
    set(tilemap_record::windowHeight, 16);
    // The 32 by 16 window needs just the first two cells of the first row, which exist in the map
    // without wrapping. The remainder by zero has to be handled explicitly, since in C++ it is
    // undefined.
    drawMenuTilemapSprite(rdram(), kRecord, 0, 0, 0);
    EXPECT_EQ(world.takenRectangles().size(), 2u);
}

TEST_F(MenuTilemapTest, EmptyCellsAndAWindowOffScreenDrawNothing) {
    load(tilemapAsset(24, 16, 16, false, {0, 0, 0, 0}, [](uint32_t c, uint32_t) { return c % 2 == 1; }));
    drawMenuTilemapSprite(rdram(), kRecord, 0, 24, 16);
    // Alternate columns are empty, so 9 of the 18 tiles in a row are left.
    EXPECT_EQ(rowsOf(world.takenRectangles())["16"].size(), 9u);
    set(tilemap_record::windowLeft, 150);
    // The window's left becomes 160 + 150 = 310, beyond the drawable area though within the
    // 320-pixel line. The check is on all words, so not even a palette load may be emitted.
    drawMenuTilemapSprite(rdram(), kRecord, 0, 24, 16);
    EXPECT_TRUE(world.taken().empty());
}

// The backdrop widget over the kernel's callback tasks and render queues.
TEST_F(MenuTilemapTest, TheBackdropScrollsWrapsAndQueuesItsDraw) {
    world.placeInSlot(kScrollingMenuBackdropSlot, tilemapAsset(48, 32, 16, false));
    const uint32_t task = 0x80290000;
    // The set-up reads the map size from the asset in the slot, so the asset has to be placed
    // before this call.
    initScrollingMenuBackdropActor(rdram(), task);
    EXPECT_EQ(world.memory.u16(task + scrolling_backdrop::wrapColumns), 48);
    EXPECT_EQ(world.memory.u16(task + scrolling_backdrop::wrapRows), 32);
    EXPECT_EQ(world.memory.u32(task + callback_task::callback), addr::updateScrollingMenuBackdropActor);

    updateScrollingMenuBackdropActor(rdram(), task);
    // The record is embedded in the task at +0x1C and begins with the two scroll values. A step
    // goes one pixel left and one down the map: x wraps from 0 to 48 * 16 - 1 = 767.
    EXPECT_EQ(world.memory.u16(task + 0x1C), 767);
    EXPECT_EQ(world.memory.u16(task + 0x1E), 1);
    const uint32_t node = world.memory.u32(preViewportRenderQueue);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(world.memory.u32(node + render_callback_node::drawFunction), addr::drawScrollingMenuBackdropActor);
    EXPECT_EQ(world.memory.u32(node + render_callback_node::data), task);
    // 511 is the last pixel of the 32 * 16 = 512 high map, so the next step must bring y back to
    // 0.
    world.memory.set_u16(task + 0x1E, 511);
    updateScrollingMenuBackdropActor(rdram(), task);
    EXPECT_EQ(world.memory.u16(task + 0x1C), 766);
    EXPECT_EQ(world.memory.u16(task + 0x1E), 0);

    // Its draw callback, run by the kernel's render queue through the runtime
    // (the test host finds the function at its address as a module's tables would).
    phc::continuation::add_test_function_address(addr::drawScrollingMenuBackdropActor,
                                                 &entry::drawScrollingMenuBackdropActor);
    world.call(fn::runRenderCallbacks, {preViewportRenderQueue});
    const Lines viaQueue = world.takenRectangles();
    // A queued node holds the task's address and not a copy of its scroll, so both queued draws
    // show the final position (766, 0). One direct draw from the same record, taken twice, is
    // therefore the expected list.
    drawMenuTilemapSprite(rdram(), task + 0x1C, 0, 48, 32);
    const Lines once = world.takenRectangles();
    Lines twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(viaQueue, twice);  // both frames' updates queued a draw of the same task
    // Two empty lists would also compare equal; this makes sure something was drawn.
    EXPECT_FALSE(viaQueue.empty());
}

TEST_F(MenuTilemapTest, TheDebugScrollerMovesWithTheCButtons) {
    const uint32_t task = 0x80290000;
    initMenuSpriteActorDebugControls(rdram(), task);
    EXPECT_EQ(world.memory.u32(task + callback_task::callback), addr::updateMenuSpriteActorDebugControls);
    // The two edges differ: a step right from 320 gives 0, while a step left from 0 gives 319.
    world.memory.set_u16(task + 0x18, 320);
    world.memory.set_u32(inputHeld, 0x0001 | 0x0008);  // C-right, C-up
    updateMenuSpriteActorDebugControls(rdram(), task);
    EXPECT_EQ(world.memory.u16(task + 0x18), 0);
    EXPECT_EQ(world.memory.u16(task + 0x1A), 1);
    world.memory.set_u32(inputHeld, 0x0002 | 0x0004);  // C-left, C-down
    updateMenuSpriteActorDebugControls(rdram(), task);
    EXPECT_EQ(world.memory.u16(task + 0x18), 319);
    EXPECT_EQ(world.memory.u16(task + 0x1A), 0);
    // The buttons are read as held, so the unchanged input moves the position again, and y goes
    // from 0 round to 2495.
    updateMenuSpriteActorDebugControls(rdram(), task);
    EXPECT_EQ(world.memory.u16(task + 0x1A), 2495);
    const uint32_t node = world.memory.u32(screenOverlayRenderQueue);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(world.memory.u32(node + render_callback_node::drawFunction), addr::drawMenuTilemapSpriteCallback);
    // The node's data is the tilemap record inside the task at +0x18, whereas the backdrop queues
    // the task itself.
    EXPECT_EQ(world.memory.u32(node + render_callback_node::data), task + 0x18);
}

}  // namespace
