#pragma once
// The game's random numbers: the next byte of one fixed 256-byte table
// (randomTable, game data), read through the main cursor (which also steps
// once more on frame passes whose counter is 0), the secondary cursor or a
// record's own cursor byte. Game thread only.

#include <cstdint>

#include "game/kernel/KernelMemoryMap.h"

namespace game {

uint8_t randomNextMain(uint8_t* rdram);
uint8_t randomNextSecondary(uint8_t* rdram);
// `record` is a RacePlayer: its byte at +0x518 is the cursor.
uint8_t randomNextObject(uint8_t* rdram, uint32_t record);
void resetGameplayRng(uint8_t* rdram);
void resetSecondaryRng(uint8_t* rdram);

}  // namespace game
