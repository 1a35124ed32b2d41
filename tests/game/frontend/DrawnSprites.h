#pragma once
// The sprites of a frame's display list as the display processor draws them:
// each texture rectangle with the image and palette last loaded before it and
// the brightness it is drawn with, and each fill rectangle with its colour,
// read from the list's words through the display-list decoder. For drawn-frame
// checks of the menus.

#include <cstdint>
#include <ostream>
#include <vector>

#include "execution/guest/GuestMemory.h"
#include "tests/fixtures/DisplayListDecoder.h"
#include "tests/fixtures/MenuFrameScene.h"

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

// One fill rectangle of a frame's display list: its top-left corner and size
// in whole pixels (a fill's lower-right corner is inclusive) and the RGBA 5551
// fill colour set before it.
struct DrawnFill {
    int x, y, w, h;
    uint16_t colour;
    bool operator==(const DrawnFill&) const = default;
};

inline void PrintTo(const DrawnFill& f, std::ostream* os) {
    *os << "{x " << f.x << ", y " << f.y << ", " << f.w << "x" << f.h << ", colour 0x" << std::hex << f.colour
        << std::dec << "}";
}

inline std::vector<DrawnFill> drawnFills(const std::vector<phc::test::gbi::Command>& words) {
    std::vector<DrawnFill> out;
    uint16_t colour = 0;
    for (const phc::test::gbi::Command& c : words) {
        if ((c.w0 >> 24) == 0xF7) {  // G_SETFILLCOLOR: the 16-bit colour twice
            colour = static_cast<uint16_t>(c.w1 & 0xFFFF);
        } else if ((c.w0 >> 24) == 0xF6) {  // G_FILLRECT: lower right in w0, upper left in w1, 10.2
            const int right = static_cast<int>((c.w0 >> 12) & 0xFFF) / 4, bottom = static_cast<int>(c.w0 & 0xFFF) / 4;
            const int left = static_cast<int>((c.w1 >> 12) & 0xFFF) / 4, top = static_cast<int>(c.w1 & 0xFFF) / 4;
            out.push_back({left, top, right - left + 1, bottom - top + 1, colour});
        }
    }
    return out;
}

// A font for drawn-frame checks: `glyphs` cells `width` wide and 16 high,
// glyph c in palette c % 16 of 16 palettes. Every palette's colour 1 is white
// (31, 31, 31), which a glyph's brightness scales, and its colour 2 holds the
// palette's number with the alpha bit clear, which no brightness touches.
inline std::vector<uint8_t> levelFontBytes(uint32_t glyphs, uint8_t width) {
    std::vector<FrameSpec> frames;
    for (uint32_t c = 0; c < glyphs; ++c)
        frames.push_back({width, 16, static_cast<uint16_t>(c % 16)});
    std::vector<uint16_t> colours;
    for (uint16_t p = 0; p < 16; ++p) {
        std::vector<uint16_t> palette(16, 0x0001);
        palette[1] = 0xFFFF;
        palette[2] = static_cast<uint16_t>(p << 1);
        colours.insert(colours.end(), palette.begin(), palette.end());
    }
    return sheetBytes(frames, colours);
}

// The glyph drawers load a brightness-scaled copy of a glyph's palette from
// the frame's scratch. Over a level font, `withGlyphLevels` reads each glyph
// (a sprite whose image lies in [font, fontEnd)) back through that copy: its
// palette becomes the palette's number and its shade the red of the scaled
// white, 31 * brightness / 256 (truncated).
inline std::vector<DrawnSprite> withGlyphLevels(const uint8_t* rdram, std::vector<DrawnSprite> sprites, uint32_t font,
                                                uint32_t fontEnd) {
    for (DrawnSprite& s : sprites) {
        if (s.image < font || s.image >= fontEnd)
            continue;
        const uint32_t copy = s.palette;
        s.palette = phc::guest::load_u16(rdram, copy + 4) >> 1;
        s.shade = (phc::guest::load_u16(rdram, copy + 2) >> 11) & 0x1F;
    }
    return sprites;
}

}  // namespace menu_test
