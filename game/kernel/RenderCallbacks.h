#pragma once
// Render callback queues and the two per-frame bump allocators behind them:
// pushing draw callbacks, running a queue while the frame's command area has
// room, and allocation from the render scratch (nodes) and the display-list
// scratch (data the frame's commands point at). The set-up and reset of both
// scratch blocks and of the queues are in RenderScratch.h. Game thread only.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/kernel/RenderScratch.h"

namespace game {

// Offsets in a 12-byte RenderCallbackNode.
namespace render_callback_node {
inline constexpr Field<uint32_t> next{0x0};
inline constexpr Field<uint32_t> drawFunction{0x4};
inline constexpr Field<uint32_t> data{0x8};
inline constexpr uint32_t size = 12;
}  // namespace render_callback_node

// The frame's command area begins this far into its work area; draw callbacks
// run only while fewer than kRenderCallbackCommandLimit bytes of it are used.
inline constexpr uint32_t kFrameCommandAreaOffset = 1464;
inline constexpr uint32_t kRenderCallbackCommandLimit = 82305;

// Pushes a node (drawn before the nodes pushed earlier) and returns it, or 0
// with nothing queued when the render scratch is full.
uint32_t addRenderCallback(uint8_t* rdram, uint32_t queue, uint32_t drawFunction, uint32_t data);

// Whether the frame's commands still leave room for draw callbacks.
bool renderCallbacksHaveRoom(const uint8_t* rdram);

// size rounded up to 4 bytes from the render scratch: the old cursor, or 0 (the
// cursor stays) when the block's 16,384 bytes would be exceeded.
uint32_t allocRenderCallbackScratch(uint8_t* rdram, uint32_t size);

// size rounded up to 4 bytes from the frame's display-list scratch: the old
// cursor, or 0 (nothing changes) when 32,768 or more bytes would then be used.
uint32_t allocMenuRenderScratch(uint8_t* rdram, uint32_t size);

// Copies the 64 bytes at src into the display-list scratch; the copy, or 0.
uint32_t copyGfxCommandBlockToScratch(uint8_t* rdram, uint32_t src);

// The base of display-list scratch block `which` (0: slot 1, otherwise slot 2).
uint32_t menuRenderScratchBlockBase(const uint8_t* rdram, uint32_t which);

}  // namespace game
