#pragma once
// What Pippo's and Oriel's rows share (EndingCastPippo.cpp,
// EndingCastOriel.cpp): the bespoke calls their rows make to the board, the
// conditional phase write of a slide past a mark, and their state tables (the
// effect spawns are every cast's, in EndingCastCalls.h). Game thread only.

#include <cstdint>

#include "game/screens/credits/EndingCast.h"
#include "game/screens/credits/EndingTumblingSnowboard.h"

namespace game {

// The inits' one word across initMainMenuSceneModel.
struct CastSpawnState {
    uint32_t task;
};

// Phase c over phase b once posX has passed the mark a: at or above it when d
// is 1, at or below it otherwise.
void setPhasePast(uint8_t* rdram, uint32_t task, const CastAction& action);

// The characters' rows, row 0 being the init.
extern const EndingCastRow kPippoStates[67];
extern const EndingCastRow kOrielStates[50];

}  // namespace game
