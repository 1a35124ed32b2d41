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
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/fixtures/SoftRdp.h"
#include "tests/game/kernel/DrawingTestSupport.h"

namespace menu_test {

using Lines = std::vector<std::string>;
using phc::test::SoftPixel;
using phc::test::SoftRdp;
using phc::test::gbi::Command;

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
        return menu_test::placeInSlot(rdram(), slot, bytes);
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
