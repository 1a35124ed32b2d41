// The menus' scaled sprite: one frame of a 4-bit sprite sheet at a menu
// position, scaled in steps of 1/32, mirrored by the flip table, in the frame's
// own palette or one the caller picks, clipped to a rectangle around the
// drawing origin. A sprite is 16 commands (20 with a brightness): the image
// load, the palette load and one texture rectangle.

#include "game/frontend/MenuSprites.h"

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MenuDrawing.h"
#include "game/frontend/MenuDrawingMemoryMap.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/SpriteCommands.h"

namespace game {

namespace {

using gfx::appendCommand;

constexpr uint32_t kBrightnessUnchanged = 0x100;
constexpr uint8_t kFixedPaletteIndex = 0xFE;

enum class SpriteKind { Plain, WithAlpha };

// (value << 18) >> 16 on 32 bits: a pixel clip value in 10.2, keeping its low
// 14 bits signed, as the game converts it.
int32_t clipToQuarterPixels(int16_t value) { return arith::shiftLeft32(value, 18) >> 16; }

void drawScaledSprite(uint8_t* rdram, SpriteKind kind, int16_t x, int16_t y, uint32_t sheet, uint16_t frame,
                      uint16_t scaleX, uint16_t scaleY, uint8_t flip, uint16_t brightness, uint8_t paletteSelect,
                      int16_t clipLeft, int16_t clipTop, int16_t clipRight, int16_t clipBottom) {
    const uint32_t count = load(rdram, sheet + asset_table::entryCount);
    const uint32_t paletteBase = sheet + asset_table::entries + asset_table::entrySize * count;
    if (scaleX == 0 || scaleX > 0x200 || scaleY == 0 || scaleY > 0x200) {
        return;
    }
    const uint32_t flipEntry = menuSpriteFlipTable + menu_sprite_flip::kEntrySize * (flip & 3u);
    const int32_t signX = load(rdram, flipEntry + menu_sprite_flip::xSign);
    const int32_t signY = load(rdram, flipEntry + menu_sprite_flip::ySign);
    const bool mirrorX = signX == -1;
    const bool mirrorY = signY == -1;

    const uint32_t entry = assetTableEntry(sheet, frame);
    const uint32_t w = load(rdram, entry + asset_table::entry::width);
    const uint32_t h = load(rdram, entry + asset_table::entry::height);

    // The rectangle in 10.2; at scale 0x20 exactly w by h pixels.
    const int32_t originX = load(rdram, menuDrawOriginX);
    const int32_t originY = load(rdram, menuDrawOriginY);
    int32_t left = (originX + x) * 4;
    int32_t top = (originY + y) * 4;
    int32_t right = left + (static_cast<int32_t>((scaleX * w) << 2) >> 5);
    int32_t bottom = top + (static_cast<int32_t>((scaleY * h) << 2) >> 5);
    int32_t s = mirrorX ? static_cast<int32_t>(w - 1) * 32 : 0;
    int32_t t = mirrorY ? static_cast<int32_t>(h - 1) * 32 : 0;

    int16_t cL = static_cast<int16_t>(originX - clipLeft);
    int16_t cT = static_cast<int16_t>(originY - clipTop);
    int16_t cR = static_cast<int16_t>(originX + clipRight);
    int16_t cB = static_cast<int16_t>(originY + clipBottom);
    if (kind == SpriteKind::Plain) {
        // Only the plain worker bounds its clip rectangle by the drawing area;
        // the one with a brightness takes the caller's rectangle as it is.
        menu_drawing::boundClipToArea(menu_drawing::drawArea(rdram), cL, cT, cR, cB);
    }
    const int32_t cL4 = clipToQuarterPixels(cL);
    const int32_t cT4 = clipToQuarterPixels(cT);
    const int32_t cR4 = clipToQuarterPixels(cR);
    const int32_t cB4 = clipToQuarterPixels(cB);

    // A right edge on the clip's left edge passes and draws zero pixels wide.
    if (left >= cR4 || top >= cB4 || right < cL4 || bottom < cT4) {
        return;
    }
    if (cL4 > left) {
        const int32_t d = arith::shiftLeft32(cL4 - left, 8) / scaleX;
        s = mirrorX ? static_cast<int32_t>(w - 1) * 32 - d : d;
        left = cL4;
    }
    if (cT4 > top) {
        const int32_t d = arith::shiftLeft32(cT4 - top, 8) / scaleY;
        t = mirrorY ? static_cast<int32_t>(h - 1) * 32 - d : d;
        top = cT4;
    }
    // A cut edge ends one pixel inside the clip rectangle, an uncut one at
    // left + width: the game's rule, kept.
    if (right >= cR4)
        right = cR4 - 4;
    if (bottom >= cB4)
        bottom = cB4 - 4;

    const uint16_t palette = paletteSelect == 0 ? load(rdram, entry + asset_table::entry::palette)
                                                : static_cast<uint16_t>(paletteSelect - 1);
    const uint32_t paletteAddress = kind == SpriteKind::Plain && palette == kFixedPaletteIndex
                                        ? menuSpriteFixedPalette
                                        : paletteBase + asset_table::paletteSize * palette;
    const uint32_t dsdx = static_cast<uint32_t>(arith::wrapMultiply(signX, 0x8000 / scaleX)) & 0xFFFF;
    const uint32_t dtdy = static_cast<uint32_t>(arith::wrapMultiply(signY, 0x8000 / scaleY)) & 0xFFFF;

    const bool tinted = kind == SpriteKind::WithAlpha && brightness != kBrightnessUnchanged;
    if (!gfx::drawerHasRoom(rdram, tinted ? 20 : 16)) {
        return;
    }
    if (tinted) {
        appendBrightnessCommands(rdram, brightness);
    }
    gfx::appendIndexedImageLoad(rdram, sheet + load(rdram, entry + asset_table::entry::imageOffset), w, h,
                                gfx::TexelDepth::Four);
    gfx::appendPaletteLoad(rdram, paletteAddress, gfx::TexelDepth::Four);
    menu_drawing::appendQuarterRect(rdram, {left, top, right, bottom, s, t}, dsdx << 16 | dtdy);
    if (tinted) {
        appendCommand(rdram, gfx::kDisplayList, spriteRenderModeDisplayList);
    }
}

}  // namespace

void appendBrightnessCommands(uint8_t* rdram, uint16_t brightness) {
    // Only the low byte counts: 0x180 dims like 0x80, as in the game.
    const uint32_t b = brightness & 0xFFu;
    appendCommand(rdram, gfx::kPipeSync, 0);
    appendCommand(rdram, 0xFC119623, 0xFF2FFFFF);  // texel 0 x primitive, colour and alpha
    appendCommand(rdram, gfx::kSetPrimColor, b << 24 | b << 16 | b << 8 | 0xFF);
}

void drawMenuSpriteClipped(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frame, uint16_t scaleX,
                           uint16_t scaleY, uint8_t flip, uint8_t paletteSelect, int16_t clipLeft, int16_t clipTop,
                           int16_t clipRight, int16_t clipBottom) {
    drawScaledSprite(rdram, SpriteKind::Plain, x, y, sheet, frame, scaleX, scaleY, flip, kBrightnessUnchanged,
                     paletteSelect, clipLeft, clipTop, clipRight, clipBottom);
}

void drawMenuSprite(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frame, uint16_t scaleX,
                    uint16_t scaleY, uint8_t flip, uint8_t paletteSelect) {
    const auto halfX = static_cast<int16_t>(load(rdram, menuDrawExtentX) / 2);
    const auto halfY = static_cast<int16_t>(load(rdram, menuDrawExtentY) / 2);
    drawMenuSpriteClipped(rdram, x, y, sheet, frame, scaleX, scaleY, flip, paletteSelect, halfX, halfY, halfX, halfY);
}

void drawMenuSpriteWithAlphaClipped(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frame,
                                    uint16_t scaleX, uint16_t scaleY, uint8_t flip, uint16_t brightness,
                                    uint8_t paletteSelect, int16_t clipLeft, int16_t clipTop, int16_t clipRight,
                                    int16_t clipBottom) {
    drawScaledSprite(rdram, SpriteKind::WithAlpha, x, y, sheet, frame, scaleX, scaleY, flip, brightness, paletteSelect,
                     clipLeft, clipTop, clipRight, clipBottom);
}

void drawMenuSpriteWithAlpha(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frame, uint16_t scaleX,
                             uint16_t scaleY, uint8_t flip, uint16_t brightness, uint8_t paletteSelect) {
    const auto halfX = static_cast<int16_t>(load(rdram, menuDrawExtentX) / 2);
    const auto halfY = static_cast<int16_t>(load(rdram, menuDrawExtentY) / 2);
    drawMenuSpriteWithAlphaClipped(rdram, x, y, sheet, frame, scaleX, scaleY, flip, brightness, paletteSelect, halfX,
                                   halfY, halfX, halfY);
}

PHC_PLAIN_FUNCTION(drawMenuSpriteClipped)
PHC_PLAIN_FUNCTION(drawMenuSprite)
PHC_PLAIN_FUNCTION(drawMenuSpriteWithAlphaClipped)
PHC_PLAIN_FUNCTION(drawMenuSpriteWithAlpha)

}  // namespace game
