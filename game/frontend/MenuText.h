#pragma once
// What the glyph and ASCII text drawers share: the cell rectangle with its
// cull and cut against the drawing area, its texture rectangle words, and the
// brightness-scaled palette copy in the display-list scratch.

#include <cstdint>
#include <optional>

namespace game::menu_text {

// A cell in screen pixels after the cut, with the texels cut off at its left and top.
struct CellRect {
    int32_t x0, y0, x1, y1;
    int32_t sOff = 0, tOff = 0;
};

// The cell of width x height at menu (x, y): nothing when it lies outside the
// drawing area (one whose right edge is on the area's left edge still draws,
// zero wide); a cut right or bottom edge ends one pixel inside the area.
std::optional<CellRect> cutCell(const uint8_t* rdram, int16_t x, int16_t y, int32_t width, int32_t height);

// The texture rectangle over the cell, start (sOff, tOff) texels, one texel per pixel.
void appendCellRectangle(uint8_t* rdram, const CellRect& cell);

// A copy of the 16 colours at `palette` scaled by brightness / 256, or nothing
// when the frame's display-list scratch is exhausted.
std::optional<uint32_t> scaledPaletteCopy(uint8_t* rdram, uint32_t palette, uint16_t brightness);

}  // namespace game::menu_text
