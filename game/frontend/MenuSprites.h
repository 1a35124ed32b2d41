#pragma once
// The menus' sprite family: frames of AssetTable sprite sheets (see
// game/kernel/AssetTableSprites.h for the layout) drawn at menu coordinates,
// relative to the MenuDrawState origin, as texture rectangles appended at the
// display-list cursor. Game thread only, inside draw callbacks.
//
// Units: rectangles in 10.2 (pixels x 4), texture coordinates in 10.5, steps in
// 5.10 (0x0400 = one texel per pixel). Like the game, nothing checks frame or
// palette indices; unlike it, a drawer appends an element only when the frame's
// display list has room for all of it (gfx::drawerHasRoom), so nothing is ever
// written past the display-list area.

#include <cstdint>

namespace game {

// Scaled 4-bit sprites; scales in 1/32 (0x20 = 1.0), valid 1 to 0x200 (others
// draw nothing); flip & 3 indexes menuSpriteFlipTable; palette select 0 takes
// the frame's own palette, n palette n - 1 (255 the fixed palette, in the plain
// worker only). Clip values are distances from the origin.
void drawMenuSpriteClipped(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frame, uint16_t scaleX,
                           uint16_t scaleY, uint8_t flip, uint8_t paletteSelect, int16_t clipLeft, int16_t clipTop,
                           int16_t clipRight, int16_t clipBottom);
void drawMenuSprite(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frame, uint16_t scaleX,
                    uint16_t scaleY, uint8_t flip, uint8_t paletteSelect);
// With a brightness (0x100 unchanged; only its low byte becomes the primitive
// colour) and a clip rectangle that is not bounded by the drawing area.
void drawMenuSpriteWithAlphaClipped(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frame,
                                    uint16_t scaleX, uint16_t scaleY, uint8_t flip, uint16_t brightness,
                                    uint8_t paletteSelect, int16_t clipLeft, int16_t clipTop, int16_t clipRight,
                                    int16_t clipBottom);
void drawMenuSpriteWithAlpha(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frame, uint16_t scaleX,
                             uint16_t scaleY, uint8_t flip, uint16_t brightness, uint8_t paletteSelect);

// The three commands before a sprite drawn with a brightness other than 0x100:
// pipe sync, texel 0 x primitive colour, primitive colour (b, b, b, 255) with b
// the brightness's low byte. The sprite then ends with a call of
// spriteRenderModeDisplayList.
void appendBrightnessCommands(uint8_t* rdram, uint16_t brightness);

// The variants. Tile: an 8-bit frame with its 256-colour palette, one texel per
// pixel, clipped to origin +- (clip X, clip Y); the wrapper's argument at sp+16
// is not read.
void drawMenuSpriteTile(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frame, uint16_t unused,
                        uint16_t brightness);
void drawMenuSpriteTileClipped(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frame, uint16_t unused,
                               uint16_t brightness, int16_t clipX, int16_t clipY);
// A scaled sub-rectangle (texels) of a 4-bit frame, physical addresses. A scale
// of 0 divides as MIPS does (no trap).
void drawMenuSpriteSubrect(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frame, uint8_t subX,
                           uint8_t subY, uint8_t subWidth, uint8_t subHeight, uint16_t scaleX, uint16_t scaleY);
// A flipped 4-bit frame scaled in 4.12 (0x1000 = 1.0; X 0x10..0xF000, Y 0x10..0xE800).
void drawMenuSpriteFixedScale(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frame, uint16_t scaleX,
                              uint16_t scaleY, uint8_t flip);
// Two 8-bit frames blended by `blend` (0: frame A, 255: frame B) in two-cycle mode.
void drawMenuSpriteCrossfade(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frameA, uint16_t frameB,
                             uint8_t blend);
// A 4-bit frame at half size with the averaging filter, in a copy of its
// palette scaled by paletteScale / 256, taken from the display-list scratch.
void drawMenuSpriteWithPaletteScale(uint8_t* rdram, int16_t x, int16_t y, uint32_t sheet, uint16_t frame,
                                    uint16_t paletteScale);

}  // namespace game
