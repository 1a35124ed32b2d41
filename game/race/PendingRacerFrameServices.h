#pragma once
// The services of later components the racers' frame calls by their host
// forms, whose minimal bodies are in PendingRaceServices.cpp until their own
// components take them over (with the same signatures).

#include <cstdint>

#include "game/race/items/ItemEffects.h"      // the hit resolver's hit effect
#include "game/race/items/ItemModelTrails.h"  // the stun icons
#include "game/race/racer/RacerServices.h"

namespace game {

// The input history: records the racer's raw input of this frame, or writes
// heldButtons, stickX and stickY of the racer from it.
void recordRaceInputHistoryFrame(uint8_t* rdram, uint32_t racer);
void playRaceInputHistoryFrame(uint8_t* rdram, uint32_t racer);

// The action effects the action use calls: the speed fan of a racer, the
// sparkle and the ghost slowdown targets of a racer index.
void startSpeedFanEffect(uint8_t* rdram, uint32_t racer);
void spawnRacePlayerSparkleEffect(uint8_t* rdram, int16_t racerIndex);
void spawnGhostSlowdownTargets(uint8_t* rdram, int16_t racerIndex);

// The board's spark burst and the tricks' sparkle tasks are the items' own
// (game/race/items/ItemEffects.h).

}  // namespace game
