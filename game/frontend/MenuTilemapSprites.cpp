// Menu tilemap sprites: a map of square tiles (16 or 32 pixels) shown through
// a window that scrolls over it, the map repeating in both directions. Every
// visible tile is its own palette load, image load and texture rectangle.

#include "game/frontend/MenuTilemapSprites.h"

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MenuDrawing.h"
#include "game/frontend/MenuDrawingMemoryMap.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/SpriteCommands.h"

namespace game {

namespace {

using arith::mipsRemainder;

constexpr uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }
constexpr uint32_t kTileCommandCount = 16;

struct Tilemap {
    uint32_t images;
    uint32_t map;
    uint32_t descriptors;
    uint32_t palettes;
    int32_t tileWidth;
    int32_t tileHeight;
    int32_t stride;
};

// The window in screen pixels after the screen-edge cut: [left, right) x [top, bottom).
struct Window {
    int32_t left, top, right, bottom;
};

void drawTile(uint8_t* rdram, const Tilemap& m, const Window& win, bool eightBit, int32_t tileLeft, int32_t tileTop,
              int16_t entry) {
    const uint32_t descriptor = m.descriptors + 4u * u(entry);
    const int32_t image = load(rdram, descriptor + tilemap_asset::descriptor::image);
    const uint32_t palette = load(rdram, descriptor + tilemap_asset::descriptor::palette);
    const uint32_t flipEntry =
        menuSpriteFlipTable + menu_sprite_flip::kEntrySize * load(rdram, descriptor + tilemap_asset::descriptor::flip);
    const int32_t signX = load(rdram, flipEntry + menu_sprite_flip::xSign);
    const int32_t signY = load(rdram, flipEntry + menu_sprite_flip::ySign);
    const int32_t w = m.tileWidth;
    const int32_t h = m.tileHeight;
    int32_t x0 = tileLeft;
    int32_t y0 = tileTop;
    int32_t x1 = x0 + w;
    int32_t y1 = y0 + h;
    int32_t s = signX == -1 ? w - 1 : 0;
    int32_t t = signY == -1 ? h - 1 : 0;
    if (!(x0 < win.right && y0 < win.bottom && win.left <= x1 && win.top <= y1)) {
        return;
    }
    if (win.left > x0) {
        s = signX == -1 ? (w - 1) - (win.left - x0) : win.left - x0;
        x0 = win.left;
    }
    if (win.top > y0) {
        t = signY == -1 ? (h - 1) - (win.top - y0) : win.top - y0;
        y0 = win.top;
    }
    // A cut edge ends one pixel inside the window: the game's rule, kept.
    if (win.right <= x1)
        x1 = win.right - 1;
    if (win.bottom <= y1)
        y1 = win.bottom - 1;
    if (!gfx::drawerHasRoom(rdram, kTileCommandCount)) {
        return;
    }
    const uint32_t uw = u(w);
    const uint32_t uh = u(h);
    if (eightBit) {
        gfx::appendPaletteLoad(rdram, m.palettes + palette * 32, gfx::TexelDepth::Eight);
        gfx::appendIndexedImageLoad(rdram, m.images + u(arith::wrapMultiply(image - 1, w * h)), uw, uh,
                                    gfx::TexelDepth::Eight);
    } else {
        // 16-colour palettes go to palette slot p of the palette half, and tile 0 names it.
        gfx::appendPaletteLoad(rdram, m.palettes + palette * 32, gfx::TexelDepth::Four, 0x100 + (palette & 0xF) * 16);
        gfx::appendIndexedImageLoad(rdram, m.images + u(arith::wrapMultiply(image - 1, w * h) / 2), uw, uh,
                                    gfx::TexelDepth::Four, palette);
    }
    gfx::appendTextureRectangle(rdram, (u(x1) & 0x3FF) << 14 | ((u(y1) * 4) & 0xFFC),
                                ((u(x0) * 4) & 0xFFC) << 12 | ((u(y0) * 4) & 0xFFC),
                                u(s) << 21 | ((u(t) << 5) & 0xFFFF), u(signX) << 26 | ((u(signY) << 10) & 0xFFFF));
}

}  // namespace

void initMenuTilemapSprite(uint8_t* rdram, uint32_t record, uint32_t asset) {
    store(rdram, record + tilemap_record::scrollX, 0);
    store(rdram, record + tilemap_record::scrollY, 0);
    store(rdram, record + tilemap_record::tileWidth, load(rdram, asset + tilemap_asset::tileWidth));
    store(rdram, record + tilemap_record::tileHeight, load(rdram, asset + tilemap_asset::tileHeight));
    store(rdram, record + tilemap_record::mapStride, load(rdram, asset + tilemap_asset::mapStride));
    store(rdram, record + tilemap_record::mapRows, load(rdram, asset + tilemap_asset::mapRows));
    store(rdram, record + tilemap_record::windowLeft, static_cast<uint16_t>(-144));
    store(rdram, record + tilemap_record::windowTop, static_cast<uint16_t>(-104));
    store(rdram, record + tilemap_record::windowWidth, 288);
    store(rdram, record + tilemap_record::windowHeight, 208);
    store(rdram, record + tilemap_record::images, asset + load(rdram, asset + tilemap_asset::imagesOffset));
    store(rdram, record + tilemap_record::map, asset + load(rdram, asset + tilemap_asset::mapOffset));
    store(rdram, record + tilemap_record::descriptors, asset + tilemap_asset::descriptors);
    store(rdram, record + tilemap_record::palettes, asset + load(rdram, asset + tilemap_asset::palettesOffset));
    store(rdram, record + tilemap_record::unused, 0xFFFF);
}

void drawMenuTilemapSprite(uint8_t* rdram, uint32_t record, uint8_t eightBit, int16_t wrapColumns, int16_t wrapRows) {
    const Tilemap m{load(rdram, record + tilemap_record::images),      load(rdram, record + tilemap_record::map),
                    load(rdram, record + tilemap_record::descriptors), load(rdram, record + tilemap_record::palettes),
                    load(rdram, record + tilemap_record::tileWidth),   load(rdram, record + tilemap_record::tileHeight),
                    load(rdram, record + tilemap_record::mapStride)};
    int32_t scrollX = load(rdram, record + tilemap_record::scrollX);
    int32_t scrollY = load(rdram, record + tilemap_record::scrollY);
    int16_t left = load(rdram, record + tilemap_record::windowLeft);
    int16_t top = load(rdram, record + tilemap_record::windowTop);
    int16_t right = static_cast<int16_t>(left + load(rdram, record + tilemap_record::windowWidth));
    int16_t bottom = static_cast<int16_t>(top + load(rdram, record + tilemap_record::windowHeight));
    const menu_drawing::DrawArea area = menu_drawing::drawArea(rdram);

    // A window cut at the screen's edge shows the map further in, so the
    // picture stays where it was on screen. The record itself is not changed.
    if (left < -area.halfX) {
        scrollX += -area.halfX - left;
        left = static_cast<int16_t>(-area.halfX);
    }
    if (top < -area.halfY) {
        scrollY += -area.halfY - top;
        top = static_cast<int16_t>(-area.halfY);
    }
    if (right > area.halfX)
        right = static_cast<int16_t>(area.halfX);
    if (bottom > area.halfY)
        bottom = static_cast<int16_t>(area.halfY);
    const Window win{static_cast<int16_t>(left + area.originX), static_cast<int16_t>(top + area.originY),
                     static_cast<int16_t>(right + area.originX), static_cast<int16_t>(bottom + area.originY)};

    // The tile width counts the tiles in both directions, as in the game.
    const int32_t w = m.tileWidth;
    const int32_t shift = w == 16 ? 4 : 5;
    const int32_t mask = w - 1;
    const int32_t columns = (((win.right - win.left) + w - 2) >> shift) + ((scrollX & mask) != 0 ? 1 : 0);
    const int32_t rows = (((win.bottom - win.top) + w - 2) >> shift) + ((scrollY & mask) != 0 ? 1 : 0);
    // The wrap sizes divide as the MIPS `div` does: a size of 0 leaves the
    // position unwrapped instead of trapping.
    int32_t mapRow = mipsRemainder(scrollY >> shift, wrapRows);
    const int32_t firstColumn = mipsRemainder(scrollX >> shift, wrapColumns);
    int32_t tileTop = win.top - (scrollY & mask);
    const int32_t firstLeft = win.left - (scrollX & mask);
    for (int32_t row = 0; row < rows; ++row) {
        int32_t mapColumn = firstColumn;
        int32_t tileLeft = firstLeft;
        for (int32_t column = 0; column < columns; ++column) {
            const Cell<int16_t> cell =
                TableCell<int16_t>{m.map}.at(u(arith::wrapAdd(arith::wrapMultiply(m.stride, mapRow), mapColumn)));
            const int16_t entry = load(rdram, cell);
            if (entry != 0) {
                drawTile(rdram, m, win, eightBit != 0, tileLeft, tileTop, entry);
            }
            tileLeft += m.tileWidth;
            mapColumn = mipsRemainder(mapColumn + 1, wrapColumns);
        }
        tileTop += m.tileHeight;
        mapRow = mipsRemainder(mapRow + 1, wrapRows);
    }
}

// The debug scroller's draw callback. Nothing hands it wrap sizes, so it wraps
// at the map's own size, as the scrolling backdrop does.
void drawMenuTilemapSpriteCallback(uint8_t* rdram, uint32_t record) {
    drawMenuTilemapSprite(rdram, record, 0, load(rdram, record + tilemap_record::mapStride),
                          load(rdram, record + tilemap_record::mapRows));
}

PHC_PLAIN_FUNCTION(initMenuTilemapSprite)
PHC_PLAIN_FUNCTION(drawMenuTilemapSprite)
PHC_PLAIN_FUNCTION(drawMenuTilemapSpriteCallback)

}  // namespace game
