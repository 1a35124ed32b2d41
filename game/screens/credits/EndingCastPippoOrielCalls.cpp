// The bespoke call Pippo's and Oriel's rows make: the phase write of a slide
// past a mark.

#include "game/frame/GameFunctions.h"
#include "game/screens/credits/EndingCastPippoOriel.h"

namespace game {

void setPhasePast(uint8_t* rdram, uint32_t task, const CastAction& action) {
    const int32_t x = load(rdram, task + ending_cast_actor::posX);
    const bool past = action.d == 1 ? x >= action.a : x <= action.a;
    if (past) {
        setEndingCreditsPhaseOver(rdram, static_cast<uint16_t>(action.c), static_cast<uint16_t>(action.b));
    }
}

}  // namespace game
