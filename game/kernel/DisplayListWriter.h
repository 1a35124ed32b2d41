#pragma once
// Appending console graphics commands (F3D / F3DEX 1.x encoding: two big-endian
// words per command) at the frame's display-list cursor, as every drawer of the
// game does: read the cursor word, store the command there, store the cursor + 8.
// Also the command words the kernel's drawers share.

#include <cstdint>

#include "game/frame/GameFunctions.h"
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

// A console vertex, 16 bytes: its position, a flag word, its texture
// coordinates and its colour (or normal) with alpha.
namespace console_vertex {
inline constexpr uint32_t size = 16;
inline constexpr VectorField<int16_t> position{0x00};             // s16[3]
inline constexpr Field<uint16_t> flag{0x06};                      // u16
inline constexpr ArrayField<int16_t, 2> textureCoordinate{0x08};  // s16 s, t
inline constexpr ArrayField<uint8_t, 4> colour{0x0C};             // u8 red, green, blue, alpha
}  // namespace console_vertex

// The frame's display-list area: from the work area's end (frameWorkArea +
// 0x5B8) to the end of its FramebufferRenderTask record, 0x18000 bytes.
inline constexpr uint32_t kFrameDisplayListOffset = 0x5B8;
inline constexpr uint32_t kFrameDisplayListAreaSize = 0x18000;
// Room the drawers leave free at the area's end for the commands the kernel
// appends after the render queues (its closing set-up, full sync, end of list).
inline constexpr uint32_t kClosingCommandReserve = 1024;

// The bytes left between the cursor and the end of the frame's display-list
// area, or UINT32_MAX when the cursor lies outside that area (the clear task's
// list, which the kernel writes with its own fixed commands).
inline uint32_t frameDisplayListRoom(const uint8_t* rdram) {
    const uint32_t at = phc::guest::load(rdram, displayListCursor);
    const uint32_t offset = at - (phc::guest::load(rdram, frameWorkArea) + kFrameDisplayListOffset);
    if (offset > kFrameDisplayListAreaSize) {
        return UINT32_MAX;
    }
    return kFrameDisplayListAreaSize - offset;
}

// Appends one command and advances displayListCursor by 8; a command that would
// pass the end of the frame's display-list area is dropped (false) and the
// cursor stays, so nothing is ever written past the area.
inline bool appendCommand(uint8_t* rdram, uint32_t w0, uint32_t w1) {
    if (frameDisplayListRoom(rdram) < 8) {
        return false;
    }
    const uint32_t at = phc::guest::load(rdram, displayListCursor);
    phc::guest::store(rdram, displayListCursor, at + 8);
    phc::guest::store_u32(rdram, at, w0);
    phc::guest::store_u32(rdram, at + 4, w1);
    return true;
}

// Whether a drawer may append `count` more commands and still leave the
// kernel's closing reserve. Drawers ask before each element (a sprite, a tile,
// a glyph), so an element is either written whole or not at all.
inline bool drawerHasRoom(const uint8_t* rdram, uint32_t count) {
    const uint32_t room = frameDisplayListRoom(rdram);
    return room == UINT32_MAX || (room >= kClosingCommandReserve && room - kClosingCommandReserve >= 8 * count);
}

}  // namespace game::gfx
