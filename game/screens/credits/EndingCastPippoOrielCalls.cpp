// The bespoke calls Pippo's and Oriel's rows make: the effect spawns with the
// row's arguments and the phase write of a slide past a mark.

#include "execution/guest/GuestMemory.h"
#include "game/frame/GameFunctions.h"
#include "game/screens/credits/EndingCastPippoOriel.h"
#include "game/screens/credits/EndingEffects.h"

namespace game {

namespace {
int16_t s16(int32_t value) { return static_cast<int16_t>(value); }
uint8_t u8(int32_t value) { return static_cast<uint8_t>(value); }
}  // namespace

void spawnVanishPoof(uint8_t* rdram, uint32_t, const CastAction& action) {
    spawnEndingCreditsCharacterVanishPoof(rdram, s16(action.a), s16(action.b), u8(action.c), u8(action.d));
}
void spawnAura(uint8_t* rdram, uint32_t, const CastAction& action) {
    spawnEndingCreditsCharacterAura(rdram, s16(action.a), s16(action.b), u8(action.c), u8(action.d));
}
void spawnLoopingSparkle(uint8_t* rdram, uint32_t, const CastAction& action) {
    spawnEndingCreditsCharacterLoopingSparkle(rdram, s16(action.a), s16(action.b), u8(action.c));
}
void spawnSmallBurst(uint8_t* rdram, uint32_t, const CastAction& action) {
    spawnEndingCreditsSmallBurst(rdram, s16(action.a), s16(action.b));
}
void spawnPhaseAdvanceSparkle(uint8_t* rdram, uint32_t, const CastAction& action) {
    spawnEndingCreditsPhaseAdvanceSparkle(rdram, s16(action.a), s16(action.b));
}

void setPhasePast(uint8_t* rdram, uint32_t task, const CastAction& action) {
    const int32_t x = load_s32(rdram, task + ending_cast_actor::posX);
    const bool past = action.d == 1 ? x >= action.a : x <= action.a;
    if (past) {
        setEndingCreditsPhaseOver(rdram, static_cast<uint16_t>(action.c), static_cast<uint16_t>(action.b));
    }
}

}  // namespace game
