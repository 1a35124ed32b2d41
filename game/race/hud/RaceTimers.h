#pragma once
// The race clocks on RacePackedTime: the count-up of elapsedTime, the
// count-down of challengeTimeLimit, the comparison of two times and the drawing
// of a time as HUD images. Game thread only; the drawing in the render pass.

#include <cstdint>

#include "game/race/hud/RaceHudMemoryMap.h"

namespace game {

// One frame of count-up: +856; past 25,600 the fraction restarts at 0 (not
// reduced) and the seconds carry; pinned at 99:59 0x6300 from 99 minutes on.
// Nothing moves while RaceSession's freeze flag is set.
RacePackedTime stepRaceTimeUp(RacePackedTime time);
void incrementRaceElapsedTimer(uint8_t* rdram);

// One frame of count-down: -856; a borrow sets the fraction to 24,824; below
// 0:00 the time stays at 0:00.0. Nothing moves while the freeze flag is set.
RacePackedTime stepRaceTimeDown(RacePackedTime time);
void decrementRaceChallengeTimeLimit(uint8_t* rdram);

// Whole hundredths only (the fraction's low byte dropped): 1 when first is
// shorter than second, else 0; the difference, minutes taken mod 99.
struct RaceTimeDelta {
    int32_t shorter;
    RacePackedTime difference;
};
RaceTimeDelta compareRaceTimes(RacePackedTime first, RacePackedTime second);
// (first, second, out): guest addresses of three RacePackedTime.
int32_t calculateRaceTimerDelta(uint8_t* rdram, uint32_t first, uint32_t second, uint32_t out);

// (time address, x, y, palette): the three two-character fields and both
// separators of raceHudAsset, 8 pixels a cell, in the given palette.
void drawRaceUiPackedTime(uint8_t* rdram, uint32_t time, int16_t x, int16_t y, uint16_t palette);

void noopRaceHudCallback(uint8_t* rdram, uint32_t data);

}  // namespace game
