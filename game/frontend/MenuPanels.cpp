// The menus' small 2-D routines besides sprites and text: the translucent
// panel shape, filled rectangles (relative and clipped, or absolute and
// dropped when out of bounds), the 64 x 64 texture of asset slot 13, a region
// of an AssetTable image, and the menu fade alpha step.

#include "game/frontend/MenuPanels.h"

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MenuDrawing.h"
#include "game/frontend/MenuDrawingMemoryMap.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/SpriteCommands.h"

namespace game {

namespace {

using arith::mipsDivide;
using arith::shiftLeft32;
using gfx::appendCommand;
using menu_drawing::appendQuarterRect;
using menu_drawing::QuarterRect;

constexpr uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// 5-5-5-1 with the alpha bit set, twice in the fill colour word.
uint32_t fillColour(uint32_t r, uint32_t g, uint32_t b) {
    const uint32_t c = (r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | 1;
    return c << 16 | c;
}

void appendFill(uint8_t* rdram, uint32_t colour, uint32_t fillW0, uint32_t fillW1) {
    appendCommand(rdram, gfx::kPipeSync, 0);
    appendCommand(rdram, 0xBA001402, 0x00300000);  // fill cycle type
    appendCommand(rdram, 0xB900031D, 0);           // render mode 0
    appendCommand(rdram, gfx::kSetFillColor, colour);
    appendCommand(rdram, gfx::kFillRectangle | fillW0, fillW1);
    appendCommand(rdram, gfx::kDisplayList, spriteRenderModeDisplayList);
}

// A rectangle in 10.2 with its texture start, clipped to the drawing area x 4:
// false when it lies wholly outside; a cut left or top edge moves to the bound
// (and advances the texture start by cut << 8 / scale when scales are given),
// a right or bottom edge at or past the bound becomes the bound minus 4.
bool clipQuarterRect(const uint8_t* rdram, QuarterRect& r, int32_t scaleX, int32_t scaleY, bool advanceStart) {
    const menu_drawing::DrawArea a = menu_drawing::drawArea(rdram);
    const int32_t cL4 = a.left() * 4, cR4 = a.right() * 4, cT4 = a.top() * 4, cB4 = a.bottom() * 4;
    if (r.left >= cR4 || r.top >= cB4 || r.right < cL4 || r.bottom < cT4) {
        return false;
    }
    if (cL4 > r.left) {
        if (advanceStart)
            r.s += mipsDivide(shiftLeft32(cL4 - r.left, 8), scaleX);
        r.left = cL4;
    }
    if (cT4 > r.top) {
        if (advanceStart)
            r.t += mipsDivide(shiftLeft32(cT4 - r.top, 8), scaleY);
        r.top = cT4;
    }
    if (r.right >= cR4)
        r.right = cR4 - 4;
    if (r.bottom >= cB4)
        r.bottom = cB4 - 4;
    return true;
}

}  // namespace

void drawMenuPanelBackdrop(uint8_t* rdram, int16_t x, int16_t y, uint16_t scaleX, uint16_t scaleY) {
    if (!gfx::drawerHasRoom(rdram, 16)) {
        return;
    }
    const menu_drawing::DrawArea a = menu_drawing::drawArea(rdram);
    appendCommand(rdram, gfx::kPipeSync, 0);
    appendCommand(rdram, 0xBA000E02, 0);           // no texture LUT
    appendCommand(rdram, 0xFC11FE23, 0xFFFFF7FB);  // combiner
    appendCommand(rdram, 0xB900031D, 0x00504240);  // render mode
    appendCommand(rdram, 0xFD880007, menuPanelShapeTexture);
    appendCommand(rdram, 0xF5880200, 0x07080200);
    appendCommand(rdram, gfx::kLoadSync, 0);
    appendCommand(rdram, 0xF4000000, 0x07020020);
    appendCommand(rdram, gfx::kPipeSync, 0);
    appendCommand(rdram, 0xF5800200, 0x00080200);          // 4-bit intensity, clamp
    appendCommand(rdram, 0xF2000000, 0x00040020);          // 16 x 8
    appendCommand(rdram, gfx::kSetPrimColor, 0x00000064);  // black, alpha 100
    // Not clipped. A scale of 0 divides as MIPS does (quotient -1), no trap.
    const int32_t left = (a.originX + x) * 4;
    const int32_t top = (a.originY + y) * 4;
    const int32_t right = left + static_cast<int32_t>((scaleX * 64u) >> 12);
    const int32_t bottom = top + static_cast<int32_t>((scaleY * 32u) >> 12);
    gfx::appendTextureRectangle(rdram, (u(right) & 0xFFF) << 12 | (u(bottom) & 0xFFF),
                                (u(left) & 0xFFF) << 12 | (u(top) & 0xFFF), 0,
                                u(mipsDivide(0x400000, scaleX)) << 16 | (u(mipsDivide(0x400000, scaleY)) & 0xFFFF));
    appendCommand(rdram, gfx::kDisplayList, spriteRenderModeDisplayList);
}

void drawMenuFillRectangle(uint8_t* rdram, int16_t x, int16_t y, int16_t width, int16_t height, uint8_t r, uint8_t g,
                           uint8_t b) {
    const menu_drawing::DrawArea a = menu_drawing::drawArea(rdram);
    int32_t left = a.originX + x;
    int32_t top = a.originY + y;
    int32_t right = left + width;
    int32_t bottom = top + height;
    if (!(left < a.right() && top < a.bottom() && right >= a.left() && bottom >= a.top())) {
        return;
    }
    left = left > a.left() ? left : a.left();
    top = top > a.top() ? top : a.top();
    right = right < a.right() ? right : a.right();
    bottom = bottom < a.bottom() ? bottom : a.bottom();
    if (!gfx::drawerHasRoom(rdram, 6)) {
        return;
    }
    appendFill(rdram, fillColour(r, g, b), ((u(right - 1) << 14) & 0xFFFFFF) | ((u(bottom - 1) * 4) & 0xFFF),
               (u(left) & 0x3FF) << 14 | (u(top) & 0x3FF) << 2);
}

void drawMenuSolidRect(uint8_t* rdram, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint16_t r, uint16_t g,
                       uint16_t b) {
    const auto inside = [](int32_t v, int32_t limit) { return v >= 0 && v <= limit; };
    if (!(inside(x0, 320) && inside(x1, 320) && inside(y0, 240) && inside(y1, 240))) {
        return;
    }
    if (!gfx::drawerHasRoom(rdram, 6)) {
        return;
    }
    appendFill(rdram, fillColour(r & 0xFFu, g & 0xFFu, b & 0xFFu), (u(x1) & 0x3FF) << 14 | (u(y1) & 0x3FF) << 2,
               (u(x0) & 0x3FF) << 14 | (u(y0) & 0x3FF) << 2);
}

void drawMenuTextureByAssetId(uint8_t* rdram, int16_t x, int16_t y, uint16_t, uint16_t frame, uint16_t scaleX,
                              uint16_t scaleY) {
    if (scaleX < 1 || scaleX > 512 || scaleY < 1 || scaleY > 512) {
        return;
    }
    const menu_drawing::DrawArea a = menu_drawing::drawArea(rdram);
    QuarterRect r{(a.originX + x) * 4, (a.originY + y) * 4, 0, 0};
    r.right = r.left + scaleX * 8;
    r.bottom = r.top + scaleY * 8;
    // The texture start stays 0 when an edge is cut.
    if (!clipQuarterRect(rdram, r, 0, 0, false)) {
        return;
    }
    if (!gfx::drawerHasRoom(rdram, 16)) {
        return;
    }
    const uint32_t table = getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kMenuTextureAssetSlot));
    const uint32_t image = assetTableImage(rdram, table, frame);
    const uint32_t palette =
        assetTablePalette(rdram, table, load(rdram, assetTableEntry(table, frame) + asset_table::entry::palette));
    appendCommand(rdram, 0xFD500000, image);
    appendCommand(rdram, 0xF5500000, 0x07080200);
    appendCommand(rdram, gfx::kLoadSync, 0);
    appendCommand(rdram, 0xF3000000, 0x073FF200);  // load block of 2,048 bytes
    appendCommand(rdram, gfx::kPipeSync, 0);
    appendCommand(rdram, 0xF5400800, 0x00080200);  // 4-bit colour-indexed, rows of 32 bytes, clamp
    appendCommand(rdram, 0xF2000000, 0x000FC0FC);  // 64 x 64
    gfx::appendPaletteLoad(rdram, palette, gfx::TexelDepth::Four);
    appendQuarterRect(rdram, r, gfx::kUnitTextureSteps);
}

void drawMenuAssetRegion(uint8_t* rdram, int16_t x, int16_t y, uint32_t asset, uint16_t frame, uint16_t scaleX,
                         uint16_t scaleY, uint8_t s, uint8_t t, uint8_t width, uint8_t height) {
    const uint32_t entry = assetTableEntry(asset, frame);
    const uint32_t w = load(rdram, entry + asset_table::entry::width);
    const uint32_t h = load(rdram, entry + asset_table::entry::height);
    const menu_drawing::DrawArea a = menu_drawing::drawArea(rdram);
    QuarterRect r{(a.originX + x) * 4, (a.originY + y) * 4, 0, 0, s << 5, t << 5};
    r.right = r.left + static_cast<int32_t>((scaleX * width * 4u) >> 5);
    r.bottom = r.top + static_cast<int32_t>((scaleY * height * 4u) >> 5);
    // Scales are not checked; a scale of 0 divides as MIPS does (no trap).
    if (!clipQuarterRect(rdram, r, scaleX, scaleY, true)) {
        return;
    }
    if (!gfx::drawerHasRoom(rdram, 16)) {
        return;
    }
    const uint32_t image = asset + load(rdram, entry + asset_table::entry::imageOffset);
    const uint32_t palette = assetTablePalette(rdram, asset, load(rdram, entry + asset_table::entry::palette));
    gfx::appendIndexedImageLoad(rdram, image + 0x80000000u, w, h, gfx::TexelDepth::Four);
    gfx::appendPaletteLoad(rdram, palette + 0x80000000u, gfx::TexelDepth::Four);
    appendQuarterRect(rdram, r, u(mipsDivide(0x8000, scaleX)) << 16 | (u(mipsDivide(0x8000, scaleY)) & 0xFFFF));
}

int32_t stepMenuFadeAlpha(uint8_t* rdram, int32_t alpha, int16_t step, uint8_t fadingIn) {
    if (fadingIn == 0) {
        step = static_cast<int16_t>(-step);
    }
    int32_t next = arith::wrapAdd(alpha, step);
    // Only the bound in the direction of travel: fading out from 300 gives 290.
    if (fadingIn != 0 && next > 255)
        next = 255;
    if (fadingIn == 0 && next < 0)
        next = 0;
    phc::guest::store(rdram, menuFadeAlpha, static_cast<uint16_t>(next));
    return next;
}

PHC_PLAIN_FUNCTION(drawMenuPanelBackdrop)
PHC_PLAIN_FUNCTION(drawMenuFillRectangle)
PHC_PLAIN_FUNCTION(drawMenuSolidRect)
PHC_PLAIN_FUNCTION(drawMenuTextureByAssetId)
PHC_PLAIN_FUNCTION(drawMenuAssetRegion)
PHC_PLAIN_FUNCTION(stepMenuFadeAlpha)

}  // namespace game
