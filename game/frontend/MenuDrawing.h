#pragma once
// What the front end's 2-D drawers share: the MenuDrawState they place and clip
// by, and the brightness-scaled palette copy of the glyph and ASCII drawers.

#include <cstdint>

#include "engine/guest/GuestMemory.h"
#include "game/kernel/KernelMemoryMap.h"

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
    return {phc::guest::load_s16(rdram, menuDrawOriginX), phc::guest::load_s16(rdram, menuDrawOriginY),
            phc::guest::load_s16(rdram, menuDrawExtentX) / 2, phc::guest::load_s16(rdram, menuDrawExtentY) / 2};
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
        phc::guest::store_u16(rdram, to + 2 * i, scaleColour(phc::guest::load_u16(rdram, from + 2 * i), brightness));
    }
}

}  // namespace game::menu_drawing
