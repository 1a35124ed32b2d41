// The sprite family's variants: 8-bit tiles with a brightness, scaled
// sub-rectangles, 4.12-scaled flipped sprites, the two-frame crossfade and the
// half-size sprite in a brightness-scaled palette copy. Each differs from the
// scaled sprite (MenuSprites.cpp) in its units, its clipping rule and its words.

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MenuDrawing.h"
#include "game/frontend/MenuDrawingMemoryMap.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/SpriteCommands.h"

namespace game {

namespace {

using arith::mipsDivide;
using arith::shiftLeft32;
using gfx::appendCommand;
using gfx::TexelDepth;

constexpr uint32_t kBrightnessUnchanged = 0x100;
constexpr uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// The cached-segment address of a sheet (0x80xxxxxx) as the physical address
// the renderer reads (0x00xxxxxx): address + 0x80000000 modulo 2^32.
constexpr uint32_t physical(uint32_t address) { return address + 0x80000000u; }

struct Frame {
    uint32_t image;
    uint32_t palette;  // the frame's own palette slot
    uint32_t w;
    uint32_t h;
};

Frame frameOf(const uint8_t* rdram, uint32_t sheet, uint16_t frame) {
    const uint32_t entry = assetTableEntry(sheet, frame);
    return {sheet + load(rdram, entry + asset_table::entry::imageOffset),
            assetTablePalette(rdram, sheet, load(rdram, entry + asset_table::entry::palette)),
            load(rdram, entry + asset_table::entry::width), load(rdram, entry + asset_table::entry::height)};
}

// A rectangle in whole pixels with the texels cut off at its left and top.
struct PixelRect {
    int32_t left, top, right, bottom;
    int32_t sOff = 0, tOff = 0;
};

// Clips to [cL, cR) x [cT, cB): false when nothing shows (a right edge on cL
// still passes). A cut right or bottom edge becomes the bound minus
// `edgeInset` pixels.
bool clipPixelRect(PixelRect& r, int32_t cL, int32_t cT, int32_t cR, int32_t cB, int32_t edgeInset) {
    if (!(r.left < cR && r.top < cB && cL <= r.right && cT <= r.bottom)) {
        return false;
    }
    if (cL > r.left) {
        r.sOff = cL - r.left;
        r.left = cL;
    }
    if (cT > r.top) {
        r.tOff = cT - r.top;
        r.top = cT;
    }
    if (cR <= r.right)
        r.right = cR - edgeInset;
    if (cB <= r.bottom)
        r.bottom = cB - edgeInset;
    return true;
}

// The texture rectangle words of the integer-pixel drawers (tile, crossfade,
// palette scale); the tile masks its left edge after the shift, the other two before.
uint32_t pixelRectLowerRight(const PixelRect& r) {
    return ((u(r.right) * 4) & 0xFFC) << 12 | (u(r.bottom) & 0x3FF) << 2;
}
uint32_t pixelRectUpperLeft(const PixelRect& r, bool maskBeforeShift) {
    const uint32_t left = maskBeforeShift ? (u(r.left) & 0x3FF) << 2 : (u(r.left) << 2) & 0xFFF;
    return left << 12 | ((u(r.top) << 2) & 0xFFC);
}
uint32_t pixelRectStart(const PixelRect& r) { return u(r.sOff) << 21 | ((u(r.tOff) << 5) & 0xFFFF); }

using menu_drawing::appendQuarterRect;
using menu_drawing::QuarterRect;

// The drawing area in 10.2, each bound kept to 16 bits.
struct QuarterBounds {
    int32_t cL4, cT4, cR4, cB4;
};
QuarterBounds quarterBounds(const uint8_t* rdram) {
    const menu_drawing::DrawArea a = menu_drawing::drawArea(rdram);
    return {static_cast<int16_t>(a.left() * 4), static_cast<int16_t>(a.top() * 4), static_cast<int16_t>(a.right() * 4),
            static_cast<int16_t>(a.bottom() * 4)};
}
bool quarterRectRejected(const QuarterRect& r, const QuarterBounds& b) {
    return r.left >= b.cR4 || r.top >= b.cB4 || r.right < b.cL4 || r.bottom < b.cT4;
}
void cutQuarterRectRightAndBottom(QuarterRect& r, const QuarterBounds& b) {
    if (r.right >= b.cR4)
        r.right = b.cR4 - 4;
    if (r.bottom >= b.cB4)
        r.bottom = b.cB4 - 4;
}
// Past the reject and cuts: the frame's image and palette loads in physical
// form, or false (nothing appended) when the display list has no room for
// the whole sprite.
bool appendPhysicalFrameLoads(uint8_t* rdram, const Frame& f) {
    if (!gfx::drawerHasRoom(rdram, 16)) {
        return false;
    }
    gfx::appendIndexedImageLoad(rdram, physical(f.image), f.w, f.h, TexelDepth::Four);
    gfx::appendPaletteLoad(rdram, physical(f.palette), TexelDepth::Four);
    return true;
}

}  // namespace

void drawMenuSpriteTileClipped(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frame, uint16_t,
                               uint16_t brightness, int16_t clipX, int16_t clipY) {
    const Frame f = frameOf(rdram, sheet, frame);
    const menu_drawing::DrawArea area = menu_drawing::drawArea(rdram);
    PixelRect r{area.originX + x, area.originY + y, 0, 0};
    r.right = r.left + static_cast<int32_t>(f.w);
    r.bottom = r.top + static_cast<int32_t>(f.h);
    int16_t cL = static_cast<int16_t>(area.originX - clipX);
    int16_t cR = static_cast<int16_t>(area.originX + clipX);
    int16_t cT = static_cast<int16_t>(area.originY - clipY);
    int16_t cB = static_cast<int16_t>(area.originY + clipY);
    menu_drawing::boundClipToArea(area, cL, cT, cR, cB);
    if (!clipPixelRect(r, cL, cT, cR, cB, 1)) {
        return;
    }
    const bool tinted = brightness != kBrightnessUnchanged;
    if (!gfx::drawerHasRoom(rdram, tinted ? 20 : 16)) {
        return;
    }
    gfx::appendIndexedImageLoad(rdram, f.image, f.w, f.h, TexelDepth::Eight);
    if (tinted) {
        appendBrightnessCommands(rdram, brightness);
    }
    gfx::appendPaletteLoad(rdram, f.palette, TexelDepth::Eight);
    gfx::appendTextureRectangle(rdram, pixelRectLowerRight(r), pixelRectUpperLeft(r, false), pixelRectStart(r),
                                gfx::kUnitTextureSteps);
    if (tinted) {
        appendCommand(rdram, gfx::kDisplayList, spriteRenderModeDisplayList);
    }
}

void drawMenuSpriteTile(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frame, uint16_t unused,
                        uint16_t brightness) {
    const auto halfX = static_cast<int16_t>(load(rdram, menuDrawExtentX) / 2);
    const auto halfY = static_cast<int16_t>(load(rdram, menuDrawExtentY) / 2);
    drawMenuSpriteTileClipped(rdram, x, y, sheet, frame, unused, brightness, halfX, halfY);
}

void drawMenuSpriteSubrect(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frame, uint8_t subX,
                           uint8_t subY, uint8_t subWidth, uint8_t subHeight, uint16_t scaleX, uint16_t scaleY) {
    const Frame f = frameOf(rdram, sheet, frame);
    const menu_drawing::DrawArea area = menu_drawing::drawArea(rdram);
    QuarterRect r{(area.originX + x) * 4, (area.originY + y) * 4, 0, 0, subX * 32, subY * 32};
    r.right = r.left + (static_cast<int32_t>(u(scaleX * subWidth) << 2) >> 5);
    r.bottom = r.top + (static_cast<int32_t>(u(scaleY * subHeight) << 2) >> 5);
    const QuarterBounds b = quarterBounds(rdram);
    if (quarterRectRejected(r, b)) {
        return;
    }
    // The game does not check its scales here; a scale of 0 divides as the
    // MIPS `div` does (quotient -1) instead of trapping.
    if (b.cL4 > r.left) {
        r.s = mipsDivide(shiftLeft32(b.cL4 - r.left, 8), scaleX) + subX * 32;
        r.left = b.cL4;
    }
    if (b.cT4 > r.top) {
        r.t = mipsDivide(shiftLeft32(b.cT4 - r.top, 8), scaleY) + subY * 32;
        r.top = b.cT4;
    }
    cutQuarterRectRightAndBottom(r, b);
    if (!appendPhysicalFrameLoads(rdram, f)) {
        return;
    }
    // No signs and no masks: the two quotients are or-ed as they are.
    appendQuarterRect(rdram, r, u(mipsDivide(0x8000, scaleX)) << 16 | u(mipsDivide(0x8000, scaleY)));
}

void drawMenuSpriteFixedScale(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frame, uint16_t scaleX,
                              uint16_t scaleY, uint8_t flip) {
    if (scaleX < 0x10 || scaleX > 0xF000 || scaleY < 0x10 || scaleY > 0xE800) {
        return;
    }
    const uint32_t flipEntry = menuSpriteFlipTable + menu_sprite_flip::kEntrySize * (flip & 3u);
    const int32_t signX = load(rdram, flipEntry + menu_sprite_flip::xSign);
    const int32_t signY = load(rdram, flipEntry + menu_sprite_flip::ySign);
    const Frame f = frameOf(rdram, sheet, frame);
    const int32_t lastS = static_cast<int32_t>(f.w - 1) * 32;
    const int32_t lastT = static_cast<int32_t>(f.h - 1) * 32;
    const menu_drawing::DrawArea area = menu_drawing::drawArea(rdram);
    QuarterRect r{(area.originX + x) * 4,  (area.originY + y) * 4, 0, 0,
                  signX == -1 ? lastS : 0, signY == -1 ? lastT : 0};
    r.right = r.left + static_cast<int32_t>(scaleX * f.w * 4) / 4096;
    r.bottom = r.top + static_cast<int32_t>(scaleY * f.h * 4) / 4096;
    const QuarterBounds b = quarterBounds(rdram);
    if (quarterRectRejected(r, b)) {
        return;
    }
    if (b.cL4 > r.left) {
        const int32_t d = shiftLeft32(b.cL4 - r.left, 15) / scaleX;
        r.s = signX == -1 ? lastS - d : d;
        r.left = b.cL4;
    }
    if (b.cT4 > r.top) {
        const int32_t d = shiftLeft32(b.cT4 - r.top, 15) / scaleY;
        r.t = signY == -1 ? lastT - d : d;
        r.top = b.cT4;
    }
    cutQuarterRectRightAndBottom(r, b);
    if (!appendPhysicalFrameLoads(rdram, f)) {
        return;
    }
    const uint32_t dsdx = u(arith::wrapMultiply(signX, 0x400000 / scaleX)) & 0xFFFF;
    const uint32_t dtdy = u(arith::wrapMultiply(signY, 0x400000 / scaleY)) & 0xFFFF;
    appendQuarterRect(rdram, r, dsdx << 16 | dtdy);
}

// The game never calls this drawer. Its words are kept as the game has them,
// with their fault: frame B is loaded at texture memory word 256 and the
// palette load that follows (commands 22 to 24) writes the same words, so on
// the console the palette overwrites the start of frame B. A renderer that
// keeps palette memory apart from texel memory shows both intact.
void drawMenuSpriteCrossfade(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frameA, uint16_t frameB,
                             uint8_t blend) {
    const Frame a = frameOf(rdram, sheet, frameA);
    const Frame bFrame = frameOf(rdram, sheet, frameB);
    const menu_drawing::DrawArea area = menu_drawing::drawArea(rdram);
    PixelRect r{area.originX + x, area.originY + y, 0, 0};
    r.right = r.left + static_cast<int32_t>(a.w);
    r.bottom = r.top + static_cast<int32_t>(a.h);
    if (!clipPixelRect(r, area.left(), area.top(), area.right(), area.bottom(), 1)) {
        return;
    }
    if (!gfx::drawerHasRoom(rdram, 29)) {
        return;
    }
    const uint32_t lineA = ((a.w + 8) >> 3) & 0x1FF;
    const uint32_t lineB = ((bFrame.w + 8) >> 3) & 0x1FF;
    appendCommand(rdram, gfx::kPipeSync, 0);
    appendCommand(rdram, 0xBA001402, 0x00100000);  // two-cycle
    appendCommand(rdram, 0xBA001001, 0);           // texture level of detail: tile
    appendCommand(rdram, gfx::kSetPrimColor, blend);
    appendCommand(rdram, 0xFC2527FF, 0x1FFC9238);  // (texel 1 - texel 0) x primitive alpha + texel 0
    appendCommand(rdram, 0xFD080000 | ((a.w - 1) & 0xFFF), a.image);
    appendCommand(rdram, 0xF5080000 | lineA << 9, 0x07000000);
    appendCommand(rdram, gfx::kLoadSync, 0);
    appendCommand(rdram, 0xF4000000, 0x07000000 | a.w << 14 | a.h << 2);
    appendCommand(rdram, gfx::kPipeSync, 0);
    appendCommand(rdram, 0xF5080000 | lineA << 9, 0);
    appendCommand(rdram, 0xF2000000, a.w << 14 | a.h << 2);
    appendCommand(rdram, 0xFD080000 | ((bFrame.w - 1) & 0xFFF), bFrame.image);
    appendCommand(rdram, 0xF5080100 | lineB << 9, 0x07000000);
    appendCommand(rdram, gfx::kLoadSync, 0);
    appendCommand(rdram, 0xF4000000, 0x07000000 | bFrame.w << 14 | bFrame.h << 2);
    appendCommand(rdram, gfx::kPipeSync, 0);
    appendCommand(rdram, 0xF5080100 | lineB << 9, 0x01000000);
    appendCommand(rdram, 0xF2000000, 0x01000000 | bFrame.w << 14 | bFrame.h << 2);
    gfx::appendPaletteLoad(rdram, bFrame.palette, TexelDepth::Eight);
    gfx::appendTextureRectangle(rdram, pixelRectLowerRight(r), pixelRectUpperLeft(r, true), pixelRectStart(r),
                                gfx::kUnitTextureSteps);
    appendCommand(rdram, gfx::kDisplayList, spriteRenderModeDisplayList);
}

void drawMenuSpriteWithPaletteScale(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frame,
                                    uint16_t paletteScale) {
    const Frame f = frameOf(rdram, sheet, frame);
    const menu_drawing::DrawArea area = menu_drawing::drawArea(rdram);
    PixelRect r{area.originX + x, area.originY + y, 0, 0};
    r.right = r.left + static_cast<int32_t>(f.w >> 1);
    r.bottom = r.top + static_cast<int32_t>(f.h >> 1);
    // This drawer cuts its right and bottom edges to the bound itself.
    if (!clipPixelRect(r, area.left(), area.top(), area.right(), area.bottom(), 0)) {
        return;
    }
    if (!gfx::drawerHasRoom(rdram, 21)) {
        return;
    }
    // The scaled palette copy goes into the frame's display-list scratch; when
    // that is exhausted the sprite is skipped rather than pointed at address 0.
    const uint32_t copy = allocMenuRenderScratch(rdram, 32);
    if (copy == 0) {
        return;
    }
    menu_drawing::copyScaledPalette(rdram, f.palette, copy, paletteScale);
    appendCommand(rdram, gfx::kPipeSync, 0);
    appendCommand(rdram, 0xBA000C02, 0x00003000);  // texture filter: average
    gfx::appendPaletteLoad(rdram, copy, TexelDepth::Four);
    gfx::appendIndexedImageLoad(rdram, f.image, f.w, f.h, TexelDepth::Four);
    // Sampling starts half a texel in; two texels per pixel.
    gfx::appendTextureRectangle(rdram, pixelRectLowerRight(r), pixelRectUpperLeft(r, true),
                                ((u(r.sOff) << 5) | 0x10) << 16 | (((u(r.tOff) << 5) | 0x10) & 0xFFFF), 0x08000800);
    appendCommand(rdram, gfx::kPipeSync, 0);
    appendCommand(rdram, 0xBA000C02, 0);  // texture filter: point sampling
    appendCommand(rdram, gfx::kPipeSync, 0);
}

PHC_PLAIN_FUNCTION(drawMenuSpriteTile)
PHC_PLAIN_FUNCTION(drawMenuSpriteTileClipped)
PHC_PLAIN_FUNCTION(drawMenuSpriteSubrect)
PHC_PLAIN_FUNCTION(drawMenuSpriteFixedScale)
PHC_PLAIN_FUNCTION(drawMenuSpriteCrossfade)
PHC_PLAIN_FUNCTION(drawMenuSpriteWithPaletteScale)

}  // namespace game
