#pragma once
// The four Viewport records: the reset that the kernel's bring-up runs on all
// of them. (Configuring a viewport belongs with the viewport display-list
// assembly.)

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/kernel/KernelMemoryMap.h"

namespace game {

inline constexpr uint32_t kViewportCount = 4;

// Offsets in a `Viewport` record.
namespace viewport {
inline constexpr Field<uint8_t> enabled{0x00};     // u8; then visible, depth clear, colour fill, fill colour
inline constexpr Field<int16_t> dimAlpha{0x08};    // s16
inline constexpr uint32_t consoleViewport = 0x10;  // Vp: scale x, y, z, 0, translate x, y, z, 0 (s16)
}  // namespace viewport

// The console's `Vp`: its scale and its translation, each x, y, z and a 0, as
// s16 values with 2 fractional bits.
namespace console_viewport {
inline constexpr ArrayField<int16_t, 4> scale{0x00};      // s16[4]
inline constexpr ArrayField<int16_t, 4> translate{0x08};  // s16[4]
}  // namespace console_viewport

constexpr uint32_t viewportRecord(uint32_t index) { return viewports + kViewportSize * index; }

void resetViewport(uint8_t* rdram, uint32_t index);
void resetAllViewports(uint8_t* rdram);

}  // namespace game
