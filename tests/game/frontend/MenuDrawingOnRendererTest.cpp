// The menu drawers' commands (into a 16-bit framebuffer, as the game's) rendered by the renderer kit (headless,
// lavapipe without a GPU) and by the software display-processor model the other front-end tests use: the two pictures
// agree pixel for pixel, so the model's reading of the texture loads, palettes, flips and rectangles is the renderer's.

#include <gtest/gtest.h>

#include <cstring>

#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuPanels.h"
#include "game/frontend/MenuSprites.h"
#include "game/frontend/MenuTilemapSprites.h"
#include "plume/Plume.h"
#include "tests/fixtures/RenderHarness.h"
#include "tests/game/frontend/MenuDrawingTestSupport.h"

namespace {

using namespace game;
using namespace phc::test::gbi;
using menu_test::MenuWorld;

// Builds one menu frame in guest memory from patterned sheets, glyphs and a tilemap, mixing flips,
// scales, cuts and palettes. The frame's words then take two paths: the renderer runs them behind
// a clear and some state set-up, on a copy of the guest memory, while the model runs them alone on
// the original. Pixels the model never wrote are expected to show the clear colour.
constexpr uint32_t kSheet = 0x80200000;
constexpr uint32_t kFramebuffer = 0x80400000;
constexpr uint32_t kList = 0x80500000;
constexpr uint32_t kCopied = 0x00400000;  // the first 4 MiB: game data, heap, sheets
constexpr uint16_t kBackground = 0x0541;

TEST(MenuDrawingOnRenderer, TheRendererKitDrawsWhatTheModelDraws) {
    phc::test::RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    MenuWorld world;
    uint8_t* rdram = world.rdram();
    std::vector<uint16_t> colours = menu_test::distinctPalette(0);
    const std::vector<uint16_t> second = menu_test::distinctPalette(7);
    colours.insert(colours.end(), second.begin(), second.end());
    // The 8-bit image uses indices x + 8 * y, 0 to 63, which run past the two 16-colour palettes,
    // so the table is filled up to 256 entries with one opaque green.
    colours.resize(16 * 16, 0x07C1);
    world.place(kSheet,
                menu_test::sheetBytes(
                    {{16, 8, 1}, {8, 8, 0, true, [](uint32_t x, uint32_t y) { return uint8_t(x + 8 * y); }}}, colours));
    // Indices run along diagonals shifted by c, so a wrong glyph or a shift of one texel to the
    // side changes the picture.
    std::vector<menu_test::FrameSpec> glyphs;
    for (uint32_t c = 0; c < 8; ++c) {
        glyphs.push_back(
            {16, 16, uint16_t(c % 2), false, [c](uint32_t x, uint32_t y) { return uint8_t((x + y + c) & 15); }});
    }
    world.placeInSlot(kDefaultMenuFontBank, menu_test::sheetBytes(glyphs, colours));
    world.place(0x80210000, menu_test::tilemapAsset(8, 4, 16, false, {0, 1, 2, 3}));
    initMenuTilemapSprite(rdram, 0x80220000, 0x80210000);
    world.memory.set_u16(0x80220000 + tilemap_record::scrollX, 3);
    world.memory.set_u16(0x80220000 + tilemap_record::windowTop, 40);
    world.memory.set_u16(0x80220000 + tilemap_record::windowHeight, 40);

    drawMenuTilemapSprite(rdram, 0x80220000, 0, 8, 4);
    drawMenuSprite(rdram, -100, -80, kSheet, 0, 0x20, 0x20, 0, 0);
    drawMenuSprite(rdram, -60, -80, kSheet, 0, 0x20, 0x20, 3, 1);   // mirrored both ways, palette 0
    // The area is 288 wide around 160, so its edges are 16 and 304: x -150 starts at 10 and loses
    // six pixels.
    drawMenuSprite(rdram, -150, -60, kSheet, 0, 0x40, 0x40, 0, 0);  // doubled, cut at the left edge
    drawMenuSpriteWithAlpha(rdram, 0, -80, kSheet, 0, 0x20, 0x20, 1, 0xFF, 0);
    drawMenuSpriteTile(rdram, 40, -80, kSheet, 1, 0, 0x100);
    drawMenuGlyph(rdram, 60, -40, 3, 0, 256, kDefaultMenuFontBank);
    // 136 lands at 296, which leaves 8 of the 16 columns before 304.
    drawMenuGlyph(rdram, 136, -40, 4, 0, 0x80, kDefaultMenuFontBank);  // cut at the right edge, dimmed
    drawMenuFillRectangle(rdram, -20, 80, 30, 10, 200, 40, 90);

    // The fill colour register holds two 16-bit pixels, hence the doubled colour, and a fill-cycle
    // rectangle includes its last pixel, hence 319 and 239. The sync lets the fill finish before
    // the cycle type changes.
    std::vector<Command> list = {gsDPSetColorImage(kFmtRgba, kSiz16, 320, kFramebuffer),
                                 gsDPSetScissor(0, 0, 320, 240),
                                 gsDPSetCycleType(kCycleFill),
                                 gsDPSetFillColor(uint32_t{kBackground} << 16 | kBackground),
                                 gsDPFillRectangle(0, 0, 319, 239),
                                 gsDPPipeSync(),
                                 gsDPSetCycleType(kCycle1),
                                 gsDPSetRenderMode(0),
                                 gsDPSetTextureLUT(true, false),
                                 combine({kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0},
                                         {kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0})};
    const std::vector<Command> drawn = world.words();
    list.insert(list.end(), drawn.begin(), drawn.end());
    list.push_back(gsDPFullSync());
    list.push_back(gsSPEndDisplayList());

    // The copy must be in place before the run, as the commands point at sheets and palettes by
    // address. It stops at 4 MiB, where the framebuffer begins.
    std::memcpy(h.ram().rdram(), rdram, kCopied);
    h.write(kList, list);
    h.run(kList);
    const phc::test::Picture picture = h.target(kFramebuffer, 320, 2);
    ASSERT_EQ(picture.width, 320u);

    menu_test::SoftRdp model(rdram);
    model.run(drawn);
    EXPECT_TRUE(model.unknown().empty());
    // Without a minimum, a frame that drew nothing would pass, both pictures being plain
    // background.
    EXPECT_GT(model.written_count(), 5000u);
    const menu_test::SoftPixel b = phc::test::pixel_of_5551(kBackground);
    const phc::test::Rgba background{b.r, b.g, b.b, b.a};
    const std::string differences = phc::test::compare_picture(
        picture,
        [&](uint32_t x, uint32_t y) -> phc::test::Expected {
            // Rows below the cleared 240 carry no expectation.
            if (y >= 240)
                return {{}, false};
            const menu_test::SoftPixel p = model.at(x, y);
            return {p.written ? phc::test::Rgba{p.r, p.g, p.b, p.a} : background, true};
        },
        4);
    EXPECT_EQ(differences, "");
    EXPECT_EQ(plume::validation_error_count(), 0u);
}

}  // namespace
