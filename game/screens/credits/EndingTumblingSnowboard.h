#pragma once
// The tumbling snowboard two of the ending's characters set going
// (EndingTumblingSnowboard.cpp): a kind-0 callback task that slides left for
// 162 frames, waits for phase 0x15, flies right spinning (a double arc for
// user id 1, a short hop and fall that sets the board down for any other) and
// waits for phase 0x1B to remove itself. Game thread only.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game {

// The board task's user area (offsets in the task record).
namespace tumbling_snowboard {
inline constexpr uint32_t transform = 0x18;          // FixedTransform: 1.12 rotation, then x, y, z (s32 16.16)
inline constexpr Field<int32_t> x{0x18 + 0x14};      // s32 16.16
inline constexpr Field<int32_t> y{0x18 + 0x18};      // s32 16.16
inline constexpr Field<int32_t> z{0x18 + 0x1C};      // s32 16.16
inline constexpr Field<int16_t> board{0x38};         // s16, the first selector drawSnowboardModel takes
inline constexpr Field<uint16_t> texture{0x3A};      // s16, the second
inline constexpr Field<uint16_t> stepCounter{0x3C};  // u16, frames of the current state
// Three 1.12 matrices the flight builds its orientation in (the game builds
// them on its stack; here they live in the task's own record, past its words).
inline constexpr uint32_t workA = 0x58;
inline constexpr uint32_t workB = 0x78;
inline constexpr uint32_t workC = 0x98;
}  // namespace tumbling_snowboard

// The variant whose flight is the long double arc.
inline constexpr uint32_t kTumblingSnowboardArcVariant = 1;

// Creates the board at (x, y, z) facing a quarter turn about y and x and
// leaves its task's address in lastSpawnedBoardTask. When no kind-0 task is
// free nothing is written and the board is dropped.
void spawnEndingCreditsTumblingSnowboard(uint8_t* rdram, int32_t x, int32_t y, int32_t z, int16_t board,
                                         int16_t texture, uint8_t userId);

void updateEndingCreditsTumblingSnowboardSlideIn(uint8_t* rdram, uint32_t task);
void waitEndingCreditsTumblingSnowboardPhase15(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTumblingSnowboardBounce(uint8_t* rdram, uint32_t task);
void updateEndingCreditsTumblingSnowboardWaitForRemove(uint8_t* rdram, uint32_t task);
// Draws the board from its transform; nothing when the display-list scratch
// has no matrix left.
void drawEndingCreditsTumblingSnowboard(uint8_t* rdram, uint32_t task);

}  // namespace game
