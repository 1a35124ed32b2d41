#pragma once
// What the front end's 2-D drawers share: the MenuDrawState they place and clip
// by, the clip bound of the clipped sprite workers, the rectangle in 10.2 with
// its texture rectangle words, and the brightness-scaled palette copy.

#include <cstdint>

#include "game/frame/GameFunctions.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/SpriteCommands.h"

namespace game::menu_drawing {

// MenuDrawState as the drawers read it: origin of menu coordinates and the
// drawing area's half extents (signed division truncating toward zero).
struct DrawArea {
    int32_t originX;
    int32_t originY;
    int32_t halfX;
    int32_t halfY;
    int32_t left() const { return originX - halfX; }
    int32_t right() const { return originX + halfX; }
    int32_t top() const { return originY - halfY; }
    int32_t bottom() const { return originY + halfY; }
};

inline DrawArea drawArea(const uint8_t* rdram) {
    return {phc::guest::load(rdram, menuDrawOriginX), phc::guest::load(rdram, menuDrawOriginY),
            phc::guest::load(rdram, menuDrawExtentX) / 2, phc::guest::load(rdram, menuDrawExtentY) / 2};
}

// Bounds a clip rectangle (screen pixels, 16-bit) by the drawing area, each
// new value cast to 16 bits, as the clipped sprite workers do.
inline void boundClipToArea(const DrawArea& area, int16_t& cL, int16_t& cT, int16_t& cR, int16_t& cB) {
    if (cL < area.left())
        cL = static_cast<int16_t>(area.left());
    if (area.right() < cR)
        cR = static_cast<int16_t>(area.right());
    if (cT < area.top())
        cT = static_cast<int16_t>(area.top());
    if (area.bottom() < cB)
        cB = static_cast<int16_t>(area.bottom());
}

// A rectangle in 10.2 with its texture start (s, t) in 10.5.
struct QuarterRect {
    int32_t left, top, right, bottom;
    int32_t s = 0, t = 0;
};

// Its texture rectangle: corners masked to 12 bits, start and steps as given.
inline void appendQuarterRect(uint8_t* rdram, const QuarterRect& r, uint32_t steps) {
    const auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    gfx::appendTextureRectangle(rdram, (u(r.right) & 0xFFF) << 12 | (u(r.bottom) & 0xFFF),
                                (u(r.left) & 0xFFF) << 12 | (u(r.top) & 0xFFF), u(r.s) << 16 | (u(r.t) & 0xFFFF),
                                steps);
}

// One RGBA 5551 colour with its opaque channels times brightness / 256
// (truncated). Nothing clamps them: above 256 a channel overflows into the one
// above it, as in the game; a colour with the alpha bit clear stays as it is.
constexpr uint16_t scaleColour(uint16_t c, uint32_t brightness) {
    if ((c & 1) == 0) {
        return c;
    }
    const uint32_t r = ((c >> 11) & 0x1F) * brightness / 256;
    const uint32_t g = ((c >> 6) & 0x1F) * brightness / 256;
    const uint32_t b = ((c >> 1) & 0x1F) * brightness / 256;
    return static_cast<uint16_t>(r << 11 | g << 6 | b << 1 | 1);
}

// Copies the 16 colours at `from` to `to`, each scaled as above.
inline void copyScaledPalette(uint8_t* rdram, uint32_t from, uint32_t to, uint32_t brightness) {
    for (uint32_t i = 0; i < 16; ++i) {
        phc::guest::store(
            rdram, phc::guest::TableCell<uint16_t>{to}.at(i),
            scaleColour(phc::guest::load(rdram, phc::guest::TableCell<uint16_t>{from}.at(i)), brightness));
    }
}

}  // namespace game::menu_drawing
