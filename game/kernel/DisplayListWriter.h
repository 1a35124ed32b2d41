#pragma once
// Appending console graphics commands (F3D / F3DEX 1.x encoding: two big-endian
// words per command) at the frame's display-list cursor, as every drawer of the
// game does: read the cursor word, store the command there, store the cursor + 8.
// Also the command words the kernel's drawers share.

#include <cstdint>

#include "engine/guest/GuestMemory.h"
#include "game/kernel/KernelMemoryMap.h"

namespace game::gfx {

// First words of the commands that take no operand in their first word.
inline constexpr uint32_t kPipeSync = 0xE7000000;
inline constexpr uint32_t kLoadSync = 0xE6000000;
inline constexpr uint32_t kTileSync = 0xE8000000;
inline constexpr uint32_t kDisplayList = 0x06000000;
inline constexpr uint32_t kViewport = 0x03800010;  // G_MOVEMEM of a 16-byte Vp
inline constexpr uint32_t kSetScissor = 0xED000000;
inline constexpr uint32_t kSetPrimColor = 0xFA000000;
inline constexpr uint32_t kSetFogColor = 0xF8000000;
inline constexpr uint32_t kSetFillColor = 0xF7000000;
inline constexpr uint32_t kFillRectangle = 0xF6000000;
inline constexpr uint32_t kTextureRectangle = 0xE4000000;
inline constexpr uint32_t kRdpHalf1 = 0xB4000000;
inline constexpr uint32_t kRdpHalf2 = 0xB3000000;
inline constexpr uint32_t kFullScreenScissor = 0x005003C0;  // (0, 0)-(320, 240), non-interlaced

// Appends one command and advances displayListCursor by 8.
inline void appendCommand(uint8_t* rdram, uint32_t w0, uint32_t w1) {
    const uint32_t at = phc::guest::load_u32(rdram, displayListCursor);
    phc::guest::store_u32(rdram, displayListCursor, at + 8);
    phc::guest::store_u32(rdram, at, w0);
    phc::guest::store_u32(rdram, at + 4, w1);
}

}  // namespace game::gfx
