#pragma once
// Graphics frame submission: once per game frame the game decides whether to
// render and, if so, builds the frame's display list in one of two
// FramebufferRenderTask records and posts it and a clear task for the next
// frame to the scheduler. The functions are step functions (Functions.def);
// this header holds the records' layout.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/kernel/KernelMemoryMap.h"

namespace game {

// Offsets in a `FramebufferRenderTask` record (its SchedulerTask at +0).
namespace render_task {
inline constexpr Field<uint32_t> framebuffer{0x060};
inline constexpr Field<uint16_t> doneType{0x064};  // u16, 5 or 6
inline constexpr Field<uint8_t> busy{0x066};       // u8, bit 0
inline constexpr uint32_t workArea = 0x068;        // 0x5B8 bytes
inline constexpr uint32_t workAreaSize = 0x5B8;
inline constexpr uint32_t cameraMatrices = 0x320;  // eight 64-byte matrices
inline constexpr uint32_t cameraMatrixCount = 8;
inline constexpr uint32_t displayList = 0x620;  // to the end of the record
}  // namespace render_task

// Offsets in a `FramebufferClearTask` record.
namespace clear_task {
inline constexpr uint32_t displayList = 0x060;
}

constexpr uint32_t framebufferRenderTask(uint32_t index) {
    return framebufferRenderTasks + kFramebufferRenderTaskSize * index;
}
constexpr uint32_t framebufferClearTask(uint32_t index) {
    return framebufferClearTasks + kFramebufferClearTaskSize * index;
}
constexpr uint32_t colourFramebuffer(uint32_t index) { return colourFramebuffers + kFramebufferSize * index; }

}  // namespace game
