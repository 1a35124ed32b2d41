#pragma once
// The sprites of a frame's display list as the display processor draws them:
// each texture rectangle with the image and palette last loaded before it and
// the brightness it is drawn with, read from the list's words through the
// display-list decoder. For drawn-frame checks of the menus.

#include <cstdint>
#include <ostream>
#include <vector>

#include "execution/guest/GuestMemory.h"
#include "tests/fixtures/DisplayListDecoder.h"

namespace menu_test {

// One sprite: its rectangle's top-left corner and size in whole pixels (the
// rectangle's quarter pixels divided by 4, toward zero), the guest addresses
// of its texels and its palette, and its shade: the blue of the primitive
// colour it is multiplied by (the grey level of a dimmed sprite, the pulse
// of a highlight's yellow-white tint), 256 when it is drawn as stored.
struct DrawnSprite {
    int x, y, w, h;
    uint32_t image, palette;
    int shade;
    bool operator==(const DrawnSprite&) const = default;
};

inline void PrintTo(const DrawnSprite& s, std::ostream* os) {
    *os << "{x " << s.x << ", y " << s.y << ", " << s.w << "x" << s.h << ", image 0x" << std::hex << s.image
        << ", palette 0x" << s.palette << std::dec << ", shade " << s.shade << "}";
}

// The sprites among `words`, in drawing order. A primitive colour set before
// a rectangle dims it; a called display list (the sprite render mode that a
// dimmed sprite ends with) ends the dimming.
inline std::vector<DrawnSprite> drawnSprites(const std::vector<phc::test::gbi::Command>& words) {
    std::vector<DrawnSprite> out;
    uint32_t lastImage = 0, image = 0, palette = 0;
    int shade = 256;
    for (const phc::test::gbi::Command& c : words) {
        switch (c.w0 >> 24) {
            case 0xFD:  // G_SETTIMG: the source of the next load
                lastImage = c.w1;
                break;
            case 0xF3:  // G_LOADBLOCK
            case 0xF4:  // G_LOADTILE
                image = lastImage;
                break;
            case 0xF0:  // G_LOADTLUT
                palette = lastImage;
                break;
            case 0xFA:  // G_SETPRIMCOLOR: r, g, b, a
                shade = static_cast<int>((c.w1 >> 8) & 0xFF);
                break;
            case 0x06:  // G_DL
                shade = 256;
                break;
            case 0xE4: {  // G_TEXRECT: lower right in w0, upper left in w1, 10.2
                const int right = static_cast<int>((c.w0 >> 12) & 0xFFF), bottom = static_cast<int>(c.w0 & 0xFFF);
                const int left = static_cast<int>((c.w1 >> 12) & 0xFFF), top = static_cast<int>(c.w1 & 0xFFF);
                out.push_back({left / 4, top / 4, (right - left) / 4, (bottom - top) / 4, image, palette, shade});
                break;
            }
            default:
                break;
        }
    }
    return out;
}

inline std::vector<DrawnSprite> drawnSprites(const uint8_t* rdram, uint32_t start, uint32_t end) {
    return drawnSprites(phc::test::gbi::read_commands(rdram, start, end));
}

// The texels of frame `frame` of the asset table (sprite sheet) at `sheet`:
// the table's header is 8 bytes, then 8 bytes per frame, the first word the
// image's offset from the table.
inline uint32_t frameImage(const uint8_t* rdram, uint32_t sheet, uint32_t frame) {
    return sheet + phc::guest::load_u32(rdram, sheet + 8 + 8 * frame);
}

// Palette n of the asset table at `sheet` with `frames` frames: the palettes
// of 16 colours follow the frame entries.
inline uint32_t sheetPalette(uint32_t sheet, uint32_t frames, uint32_t n) { return sheet + 8 + 8 * frames + 32 * n; }

}  // namespace menu_test
