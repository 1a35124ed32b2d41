#pragma once
// Menu glyph text: MenuGlyphScript texts (big-endian u16 glyph codes ended by
// 0xFFFF; 0xFFFD new line, 0xFFFE space, and in drawMenuGlyphScript only 0xFFFC
// followed by a palette index) drawn from a font bank's sheets: the large font
// (16-pixel cells) in assetHandles slot `bank`, the small one (8-pixel cells)
// in slot `bank + 1`; lines are 16 pixels in both. Every glyph carries its own
// brightness-scaled copy of its palette in the frame's display-list scratch.
// Game thread only.

#include <cstdint>

namespace game {

namespace glyph_script {
inline constexpr uint16_t kEnd = 0xFFFF;
inline constexpr uint16_t kSpace = 0xFFFE;
inline constexpr uint16_t kNewLine = 0xFFFD;
inline constexpr uint16_t kPaletteChange = 0xFFFC;
}  // namespace glyph_script

// The walkers. `small` non-zero picks the small font; brightness 256 leaves the
// colours as they are.
void drawMenuGlyphScript(uint8_t* rdram, int16_t x, int16_t y, uint32_t script, uint8_t small, uint16_t brightness,
                         uint16_t palette);
void drawMenuColoredGlyphScript(uint8_t* rdram, int16_t x, int16_t y, uint32_t script, uint8_t small,
                                uint16_t brightness, uint16_t palette, uint16_t bank);
void drawMenuGlyphScriptDefaultFont(uint8_t* rdram, int16_t x, int16_t y, uint32_t script, uint8_t small,
                                    uint16_t brightness);
void drawMenuGlyphScriptWithFontBank(uint8_t* rdram, int16_t x, int16_t y, uint32_t script, uint8_t small,
                                     uint16_t brightness, uint16_t bank);

// The glyph drawers: one cell in the glyph's own palette or a chosen one. A
// glyph whose palette copy finds the scratch exhausted is skipped.
void drawMenuGlyph(uint8_t* rdram, int16_t x, int16_t y, uint16_t code, uint8_t small, uint16_t brightness,
                   uint16_t bank);
void drawMenuColoredGlyph(uint8_t* rdram, int16_t x, int16_t y, uint16_t code, uint8_t small, uint16_t brightness,
                          uint16_t palette, uint16_t bank);

}  // namespace game
