#pragma once
// Shared set-up of the front end's drawing tests: the kernel's drawing world
// (heap, scratch, a frame being built), the game data the drawers read (flip
// table, fixed palette, the sprite render-mode list), sprite sheets written
// into guest memory or into asset slots, and the frame's commands rendered by
// the software display-processor model.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/frontend/MenuDrawingMemoryMap.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/RelocatableHeap.h"
#include "tests/fixtures/SoftRdp.h"
#include "tests/game/kernel/DrawingTestSupport.h"

namespace menu_test {

using Lines = std::vector<std::string>;
using phc::test::SoftPixel;
using phc::test::SoftRdp;
using phc::test::gbi::Command;

// One frame of a sheet: its size, its palette index, 8-bit or 4-bit texels,
// and the colour index of each texel.
struct FrameSpec {
    uint8_t w;
    uint8_t h;
    uint16_t palette = 0;
    bool eightBit = false;
    std::function<uint8_t(uint32_t x, uint32_t y)> index = [](uint32_t x, uint32_t) { return uint8_t(x & 0xF); };
};

// The bytes of an AssetTable: header, entries, palettes (16 colours each),
// then each frame's image, 8-byte aligned.
inline std::vector<uint8_t> sheetBytes(const std::vector<FrameSpec>& frames, const std::vector<uint16_t>& colours) {
    std::vector<uint8_t> out;
    const auto put32 = [&](uint32_t v) {
        for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
    };
    const auto put16 = [&](uint32_t v) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    };
    put32(0);
    put32(static_cast<uint32_t>(frames.size()));
    uint32_t image = 8 + 8 * static_cast<uint32_t>(frames.size()) + 2 * static_cast<uint32_t>(colours.size());
    std::vector<uint32_t> offsets;
    for (const FrameSpec& f : frames) {
        image = (image + 7) & ~7u;
        offsets.push_back(image);
        put32(image);
        put16(f.palette);
        out.push_back(f.w);
        out.push_back(f.h);
        image += f.eightBit ? uint32_t{f.w} * f.h : (uint32_t{f.w} * f.h + 1) / 2;
    }
    for (uint16_t c : colours) put16(c);
    for (size_t i = 0; i < frames.size(); ++i) {
        out.resize(offsets[i], 0);
        const FrameSpec& f = frames[i];
        for (uint32_t y = 0; y < f.h; ++y) {
            for (uint32_t x = 0; x < f.w; ++x) {
                const uint8_t v = f.index(x, y);
                if (f.eightBit) {
                    out.push_back(v);
                } else if ((x & 1) == 0) {
                    out.push_back(uint8_t(v << 4));
                } else {
                    out.back() |= v & 0xF;
                }
            }
        }
    }
    out.resize(out.size() + 64, 0);  // room for the load's extra row and column
    return out;
}

// A palette of 16 distinct opaque colours, the first of them `seed`-tinted.
inline std::vector<uint16_t> distinctPalette(uint32_t seed) {
    std::vector<uint16_t> p;
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t r = (i * 2 + seed) & 0x1F, g = (31 - i * 2) & 0x1F, b = (i + seed * 3) & 0x1F;
        p.push_back(uint16_t(r << 11 | g << 6 | b << 1 | 1));
    }
    return p;
}

class MenuWorld : public drawing_test::DrawingWorld {
public:
    MenuWorld() {
        setDrawArea(288, 208, 160, 120);
        // Flip table: none, mirror X, mirror Y, both.
        memory.set_words(game::menuSpriteFlipTable, {0x00010001, 0xFFFF0001, 0x0001FFFF, 0xFFFFFFFF});
        for (uint32_t i = 0; i < 16; ++i) {
            memory.set_u16(game::menuSpriteFixedPalette + 2 * i, 0xF801);  // red
        }
        // The sprite render-mode list: one-cycle, texel 0 (the game's own list is ROM data).
        memory.set_words(game::spriteRenderModeDisplayList,
                         {0xE7000000, 0, 0xBA001402, 0, 0xFCFFFFFF, 0xFFFCF279, 0xB8000000, 0});
    }

    void setDrawArea(int16_t width, int16_t height, int16_t x, int16_t y) {
        memory.set_u16(game::menuDrawExtentX, static_cast<uint16_t>(width));
        memory.set_u16(game::menuDrawExtentY, static_cast<uint16_t>(height));
        memory.set_u16(game::menuDrawOriginX, static_cast<uint16_t>(x));
        memory.set_u16(game::menuDrawOriginY, static_cast<uint16_t>(y));
    }

    // Writes bytes at a fixed address.
    uint32_t place(uint32_t address, const std::vector<uint8_t>& bytes) {
        memory.set_bytes(address, bytes);
        return address;
    }
    // Writes bytes into a new heap block named by asset slot `slot`; the block's address.
    uint32_t placeInSlot(uint32_t slot, const std::vector<uint8_t>& bytes) {
        const game::RelocatableHeapHandle handle =
            game::allocRelocatableHeapBlock(rdram(), static_cast<uint32_t>(bytes.size()));
        game::setAssetHandle(rdram(), slot, handle);
        const uint32_t base = game::getRelocatableHeapBlockBase(rdram(), handle);
        memory.set_bytes(base, bytes);
        return base;
    }

    // The commands written since the last take.
    std::vector<Command> taken() {
        auto words = phc::test::gbi::read_commands(rdram(), mark, cursor());
        mark = cursor();
        return words;
    }
    Lines takenLines() { return phc::test::gbi::decode_list(taken()); }
    // The texture rectangle lines among them.
    Lines takenRectangles() {
        Lines out;
        for (const std::string& line : takenLines()) {
            if (line.rfind("gsSPTextureRectangle", 0) == 0 || line.rfind("gsDPFillRectangle", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }

    // The whole frame so far, rendered from a cleared picture.
    SoftRdp render() {
        SoftRdp rdp(rdram());
        rdp.run(words());
        return rdp;
    }

    uint32_t mark = cursor();
};

inline bool samePixel(const SoftPixel& a, uint16_t colour) { return a == phc::test::pixel_of_5551(colour); }

}  // namespace menu_test
