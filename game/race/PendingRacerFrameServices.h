#pragma once
// The services of later components the racers' frame calls by their host
// forms, whose minimal bodies are in PendingRaceServices.cpp until their own
// components take them over (with the same signatures).

#include <cstdint>

#include "game/race/items/ItemEffects.h"  // the hit resolver's hit effect
#include "game/race/racer/RacerServices.h"

namespace game {

// The icons orbiting a stunned racer (racer index).
void spawnRaceUiStunOrbitingIcons(uint8_t* rdram, int16_t racerIndex);

// The action effects the action use calls (the speed fan, the sparkle and the
// ghosts) are declared in game/race/items/ItemEffects.h.

}  // namespace game
