// The bespoke actions of the cast's rows: the effect spawns, and Tarrow's,
// Wrenna's and Borin's own.

#include "game/screens/credits/EndingCastCalls.h"
#include "game/frame/GameFunctions.h"
#include "game/screens/credits/EndingEffects.h"

namespace game {

namespace cast_calls {

namespace {
// Turns the plain numbers held in a row's action into effect spawns, shadow record writes and
// phase changes. The functions share one signature so that a row can store a pointer to any of
// them, even where the task is not used. Values travel as int32_t and are narrowed here to 16 bits
// for x and y and to 8 for slots and flags, so larger ones would lose their upper bits.
int16_t s16(int32_t value) { return static_cast<int16_t>(value); }
uint8_t u8(int32_t value) { return static_cast<uint8_t>(value); }
}  // namespace

void aura(uint8_t* rdram, uint32_t, const CastAction& action) {
    spawnEndingCreditsCharacterAura(rdram, s16(action.a), s16(action.b), u8(action.c), u8(action.d));
}
void poof(uint8_t* rdram, uint32_t, const CastAction& action) {
    spawnEndingCreditsCharacterVanishPoof(rdram, s16(action.a), s16(action.b), u8(action.c), u8(action.d));
}
void loopingSparkle(uint8_t* rdram, uint32_t, const CastAction& action) {
    spawnEndingCreditsCharacterLoopingSparkle(rdram, s16(action.a), s16(action.b), u8(action.c));
}
void smallBurst(uint8_t* rdram, uint32_t, const CastAction& action) {
    spawnEndingCreditsSmallBurst(rdram, s16(action.a), s16(action.b));
}
void phaseAdvanceSparkle(uint8_t* rdram, uint32_t, const CastAction& action) {
    spawnEndingCreditsPhaseAdvanceSparkle(rdram, s16(action.a), s16(action.b));
}
void delayedSparkle(uint8_t* rdram, uint32_t, const CastAction& action) {
    spawnEndingCreditsDelayedSparkle(rdram, s16(action.a), s16(action.b), u8(action.c));
}
void shadow(uint8_t* rdram, uint32_t, const CastAction&) {
    addEndingActorShadowRenderCallback(rdram, endingActorShadow);
}
void shadowWord(uint8_t* rdram, uint32_t, const CastAction& action) {
    store_s32(rdram, endingActorShadow + static_cast<uint32_t>(action.a), action.b);
}
void shadowByte(uint8_t* rdram, uint32_t, const CastAction& action) {
    store_u8(rdram, endingActorShadow + static_cast<uint32_t>(action.a), u8(action.b));
}
void phaseAtCount(uint8_t* rdram, uint32_t task, const CastAction& action) {
    // Matches one exact count, so its place before or after the row's increment decides the frame
    // on which it fires.
    if (load(rdram, task + ending_cast_actor::stepCounter) == static_cast<uint16_t>(action.a)) {
        setEndingCreditsPhase(rdram, static_cast<uint16_t>(action.b));
    }
}

}  // namespace cast_calls

void runEndingCastRowOf(uint8_t* rdram, uint32_t task, std::span<const EndingCastRow> rows, uint32_t state) {
    // Searches from the front and stops at the first match, so a second row with the same state
    // would not be reached.
    for (const EndingCastRow& row : rows) {
        if (row.state == state) {
            runEndingCastState(rdram, task, row);
            return;
        }
    }
}

}  // namespace game
