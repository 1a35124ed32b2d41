#pragma once
// The menus' panels, filled rectangles, fixed-slot texture, image regions and
// the fade alpha step. Positions are menu coordinates (relative to the
// MenuDrawState origin) unless named absolute. Game thread only.

#include <cstdint>

namespace game {

// The 16 x 8 panel shape, black at alpha 100, stretched to scale / 4096 of 64
// by 32 pixels (0x5000 by 0x4000: 80 x 32); not clipped.
void drawMenuPanelBackdrop(uint8_t* rdram, int16_t x, int16_t y, uint16_t scaleX, uint16_t scaleY);
// A fill in 5-5-5-1 colour, clipped to the drawing area.
void drawMenuFillRectangle(uint8_t* rdram, int16_t x, int16_t y, int16_t width, int16_t height, uint8_t r, uint8_t g,
                           uint8_t b);
// A fill between absolute screen corners, drawn only when all lie in 0..320 x 0..240.
void drawMenuSolidRect(uint8_t* rdram, int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint16_t r, uint16_t g,
                       uint16_t b);
// Entry `frame` of the sheet in asset slot 13 as a 64 x 64 4-bit texture in a
// (2 x scaleX) x (2 x scaleY) pixel rectangle; sizes 1..512; `id` is not read.
void drawMenuTextureByAssetId(uint8_t* rdram, int16_t x, int16_t y, uint16_t id, uint16_t frame, uint16_t scaleX,
                              uint16_t scaleY);
// A width x height texel region from (s, t) of a 4-bit entry, scales in 1/32.
void drawMenuAssetRegion(uint8_t* rdram, int16_t x, int16_t y, uint32_t asset, uint16_t frame, uint16_t scaleX,
                         uint16_t scaleY, uint8_t s, uint8_t t, uint8_t width, uint8_t height);
// The next fade alpha (255 at most fading in, 0 at least fading out), also
// stored in menuFadeAlpha.
int32_t stepMenuFadeAlpha(uint8_t* rdram, int32_t alpha, int16_t step, uint8_t fadingIn);

}  // namespace game
