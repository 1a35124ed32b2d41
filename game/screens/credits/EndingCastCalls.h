#pragma once
// The bespoke actions and tests of the cast's rows: the effect spawns with
// their values (every character's), and Tarrow's, Wrenna's and Borin's own
// (the shadow record's hand-overs, the writes tied to a count, the burst
// cycle); their three row tables for the tests, and the lookup by which each
// state function finds its row.

#include <cstdint>
#include <span>

#include "game/screens/credits/EndingCast.h"

namespace game {

namespace cast_calls {
// The effect spawns; the action's a, b, c, d are the spawn's values in order.
void aura(uint8_t* rdram, uint32_t task, const CastAction& action);
void poof(uint8_t* rdram, uint32_t task, const CastAction& action);
void loopingSparkle(uint8_t* rdram, uint32_t task, const CastAction& action);
void smallBurst(uint8_t* rdram, uint32_t task, const CastAction& action);
void phaseAdvanceSparkle(uint8_t* rdram, uint32_t task, const CastAction& action);
void delayedSparkle(uint8_t* rdram, uint32_t task, const CastAction& action);
// addEndingActorShadowRenderCallback(endingActorShadow), whatever slot the
// record names.
void shadow(uint8_t* rdram, uint32_t task, const CastAction& action);
// The record's s32 field at offset a = b, and its byte field at offset a = b.
void shadowWord(uint8_t* rdram, uint32_t task, const CastAction& action);
void shadowByte(uint8_t* rdram, uint32_t task, const CastAction& action);
// phase = b when stepCounter holds a.
void phaseAtCount(uint8_t* rdram, uint32_t task, const CastAction& action);
}  // namespace cast_calls

// The builders for them.
namespace cast {
constexpr CastAction aura(int32_t x, int32_t y, int32_t slot, int32_t mirror) {
    return call(cast_calls::aura, x, y, slot, mirror);
}
constexpr CastAction poof(int32_t x, int32_t y, int32_t slot, int32_t mirror) {
    return call(cast_calls::poof, x, y, slot, mirror);
}
constexpr CastAction loopingSparkle(int32_t x, int32_t y, int32_t slot) {
    return call(cast_calls::loopingSparkle, x, y, slot);
}
constexpr CastAction smallBurst(int32_t x, int32_t y) { return call(cast_calls::smallBurst, x, y); }
constexpr CastAction phaseSparkle(int32_t x, int32_t y) { return call(cast_calls::phaseAdvanceSparkle, x, y); }
constexpr CastAction delayedSparkle(int32_t x, int32_t y, int32_t longHold) {
    return call(cast_calls::delayedSparkle, x, y, longHold);
}
constexpr CastAction shadow() { return call(cast_calls::shadow); }
constexpr CastAction shadowWord(uint32_t field, int32_t value) {
    return call(cast_calls::shadowWord, static_cast<int32_t>(field), value);
}
constexpr CastAction shadowByte(uint32_t field, int32_t value) {
    return call(cast_calls::shadowByte, static_cast<int32_t>(field), value);
}
constexpr CastAction phaseAtCount(int32_t count, uint16_t value) {
    return call(cast_calls::phaseAtCount, count, value);
}
}  // namespace cast

// The characters' tables, the init excepted, in execution order.
std::span<const EndingCastRow> endingTarrowRows();
std::span<const EndingCastRow> endingWrennaRows();
std::span<const EndingCastRow> endingBorinRows();

// One frame of the row of `rows` whose state is `state` (none runs when no
// row is).
void runEndingCastRowOf(uint8_t* rdram, uint32_t task, std::span<const EndingCastRow> rows, uint32_t state);

}  // namespace game
