#pragma once
// The command groups every 2-D drawer of the game builds its sprites from: the
// load of a colour-indexed image into texture memory and the set-up of tile 0
// over it, the load of a palette into the upper half of texture memory, and the
// three commands of a texture rectangle. The exact words are the game's; each
// drawer computes its own rectangle words, because the drawers differ in how
// they mask the coordinates.

#include <cstdint>

#include "game/frame/GameFunctions.h"
#include "game/kernel/DisplayListWriter.h"

namespace game::gfx {

enum class TexelDepth { Four, Eight };

// Line length, in 64-bit words, of one row of a w-texel image as loaded.
constexpr uint32_t indexedImageLine(uint32_t w, TexelDepth depth) {
    return depth == TexelDepth::Eight ? (w + 8) >> 3 : ((((w + 1) >> 1) + 7) >> 3);
}

// Seven commands: the image of w x h texels as 8-bit rows (a 4-bit image as
// rows of w / 2 bytes) into texture memory word 0 through tile 7, whose
// inclusive lower-right corner reaches one column and one row past the image,
// then tile 0 over it (clamped in s and t, palette `tilePalette`) and its size.
inline void appendIndexedImageLoad(uint8_t* rdram, uint32_t image, uint32_t w, uint32_t h, TexelDepth depth,
                                   uint32_t tilePalette = 0) {
    const bool eight = depth == TexelDepth::Eight;
    const uint32_t line = indexedImageLine(w, depth);
    appendCommand(rdram, 0xFD480000 | ((eight ? w - 1 : (w >> 1) - 1) & 0xFFF), image);
    appendCommand(rdram, 0xF5480000 | line << 9, 0x07080200);
    appendCommand(rdram, kLoadSync, 0);
    appendCommand(rdram, 0xF4000000, 0x07000000 | (eight ? w << 14 : w << 13) | h << 2);
    appendCommand(rdram, kPipeSync, 0);
    appendCommand(rdram, (eight ? 0xF5480000 : 0xF5400000) | line << 9, (tilePalette & 0xF) << 20 | 0x00080200);
    appendCommand(rdram, 0xF2000000, w << 14 | h << 2);
}

// Six commands: a palette of 16 (or 256) RGBA 5551 colours at `palette` through
// tile 7 into texture memory from word `tmemWord` (256, the palette half, unless
// a drawer places it further in).
inline void appendPaletteLoad(uint8_t* rdram, uint32_t palette, TexelDepth depth, uint32_t tmemWord = 0x100) {
    appendCommand(rdram, 0xFD100000, palette);
    appendCommand(rdram, kTileSync, 0);
    appendCommand(rdram, 0xF5000000 | (tmemWord & 0x1FF), 0x07000000);
    appendCommand(rdram, kLoadSync, 0);
    appendCommand(rdram, 0xF0000000, depth == TexelDepth::Eight ? 0x073FC000 : 0x0703C000);
    appendCommand(rdram, kPipeSync, 0);
}

// Three commands: a texture rectangle with tile 0 (its corner words as given),
// its start coordinates (s, t in 10.5) and its steps (dsdx, dtdy in 5.10).
inline void appendTextureRectangle(uint8_t* rdram, uint32_t lowerRight, uint32_t upperLeft, uint32_t start,
                                   uint32_t steps) {
    appendCommand(rdram, kTextureRectangle | lowerRight, upperLeft);
    appendCommand(rdram, kRdpHalf1, start);
    appendCommand(rdram, kRdpHalf2, steps);
}

// One texel per pixel in both directions.
inline constexpr uint32_t kUnitTextureSteps = 0x04000400;

}  // namespace game::gfx
