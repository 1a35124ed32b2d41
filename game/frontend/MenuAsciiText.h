#pragma once
// Menu ASCII text from the 8 x 8 cell sheet in assetHandles slot 6 (entry 0:
// 64 cells, character i + 32 at texel column (i & 7) x 8, row (i >> 3) x 8).
// Texts are 0-ended byte strings; 10 breaks the line (8 pixels), every other
// byte advances x by 8. Two paths: the self-contained one loads the sheet and
// a brightness-scaled palette copy for every cell; the shared-state one loads
// the sheet once per render queue and a palette only when it changes
// (menuAsciiSheetPending, menuAsciiLoadedPalette, menuAsciiPaletteTable, reset
// by the kernel before each queue). Game thread only.

#include <cstdint>

namespace game {

void drawMenuAsciiText(uint8_t* rdram, int16_t x, int16_t y, uint32_t text, uint16_t palette, uint16_t brightness);
void drawMenuAsciiGlyph(uint8_t* rdram, int16_t x, int16_t y, uint16_t s, uint16_t t, uint16_t palette,
                        uint16_t brightness);
void drawMenuAsciiTextDefaultScale(uint8_t* rdram, int16_t x, int16_t y, uint32_t text, uint16_t palette);
void drawMenuAsciiCharImpl(uint8_t* rdram, int16_t x, int16_t y, uint8_t character, uint16_t palette);
void drawMenuAsciiFontTile(uint8_t* rdram, int16_t x, int16_t y, uint16_t s, uint16_t t, uint16_t palette);

}  // namespace game
