#pragma once
// The services of later components the racers' frame calls by their host
// forms, whose minimal bodies are in PendingRaceServices.cpp until their own
// components take them over (with the same signatures).

#include <cstdint>

#include "game/race/items/ItemEffects.h"      // the hit resolver's hit effect
#include "game/race/items/ItemModelTrails.h"  // the stun icons
#include "game/race/racer/RacerServices.h"

namespace game {

// The action effects the action use calls (the speed fan, the sparkle and the
// ghosts), the board's spark burst and the tricks' sparkle tasks are declared in
// game/race/items/ItemEffects.h.

}  // namespace game
