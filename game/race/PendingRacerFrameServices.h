#pragma once
// The services of later components the racers' frame calls by their host
// forms, whose minimal bodies are in PendingRaceServices.cpp until their own
// components take them over (with the same signatures).

#include <cstdint>

#include "game/race/items/ItemEffects.h"  // the hit resolver's hit effect
#include "game/race/racer/RacerServices.h"

namespace game {

// The input history: records the racer's raw input of this frame, or writes
// heldButtons, stickX and stickY of the racer from it.
void recordRaceInputHistoryFrame(uint8_t* rdram, uint32_t racer);
void playRaceInputHistoryFrame(uint8_t* rdram, uint32_t racer);

// The action effects the action use calls (the speed fan, the sparkle and the
// ghosts) are declared in game/race/items/ItemEffects.h.

}  // namespace game
