// The race clocks and the drawn time. The arithmetic is the game's: signed
// bytes for minutes and seconds, a signed halfword fraction, every step stored
// back at its width, so a clock brought in by a savestate with any bytes steps
// as the console would.

#include "game/race/hud/RaceTimers.h"

#include "game/frame/GameFunctions.h"
#include "game/kernel/KernelArith.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/hud/RaceHudDrawing.h"

namespace game {

namespace {
namespace rpt = race_packed_time;
// Steps, compares and draws race times held as minutes, seconds and a fraction of 25,600 units to
// the second. The step and compare functions work on plain values; thin wrappers load the operands
// from guest memory, call them and store the result, and the two clock wrappers first check the
// shared freeze flag. Both clocks take 30 steps to a second: counting up, 29 steps reach 24,824
// and the 30th passes 25,600 and carries; counting down, the borrow lands on that same 24,824.
constexpr int16_t kBorrowedFraction = 0x60F8;  // 29 frames
constexpr int32_t kMinuteUnits = 1536000;
constexpr int32_t kSecondsPerMinute = 60;
constexpr int32_t kMinuteWrap = 99;
constexpr uint32_t kColonImage = 54;
constexpr uint32_t kPointImage = 53;

bool frozen(const uint8_t* rdram) { return load(rdram, raceSession + race_session::freezeFlag) != 0; }

// The time in 1/25600 s with the fraction's low byte dropped.
int32_t wholeHundredthUnits(RacePackedTime time) {
    // One hundredth is 256 units, so the mask leaves whole hundredths: 0x60F8 becomes 0x6000,
    // which is 96 of them. It also turns a negative fraction into a value from 0 to 0xFF00, so the
    // fraction never lowers the sum.
    return arith::wrapAdd(arith::wrapAdd(static_cast<int32_t>(time.fraction) & 0xFF00,
                                         arith::wrapMultiply(time.seconds, rpt::kSecondUnits)),
                          arith::wrapMultiply(time.minutes, kMinuteUnits));
}
}  // namespace

RacePackedTime stepRaceTimeUp(RacePackedTime time) {
    time.fraction = static_cast<int16_t>(time.fraction + rpt::kFrameUnits);
    // The test is strict, so a fraction of exactly 25,600 stays without a carry. The sum has
    // already been cut to a signed halfword, so a stored 32,000 wraps to -32,680 and does not
    // carry either.
    if (time.fraction > rpt::kSecondUnits) {
        time.fraction = 0;
        time.seconds = static_cast<int8_t>(time.seconds + 1);
    }
    if (time.seconds >= kSecondsPerMinute) {
        time.seconds = 0;
        time.minutes = static_cast<int8_t>(time.minutes + 1);
    }
    // Checked after both carries, so the step that turns 98:59 into 99:00 returns the pinned time
    // at once, and each later step pins it again.
    if (time.minutes >= rpt::kLongest.minutes) {
        time = rpt::kLongest;
    }
    return time;
}

void incrementRaceElapsedTimer(uint8_t* rdram) {
    if (frozen(rdram)) {
        return;
    }
    const uint32_t cell = raceSession + race_session::elapsedTime;
    storeRacePackedTime(rdram, cell, stepRaceTimeUp(loadRacePackedTime(rdram, cell)));
}

RacePackedTime stepRaceTimeDown(RacePackedTime time) {
    time.fraction = static_cast<int16_t>(time.fraction - rpt::kFrameUnits);
    // Zero is still a valid fraction; the borrow comes on the step after it. From 1:00 with
    // fraction 0, the code borrows twice and returns 0:59 with 24,824.
    if (time.fraction >= 0) {
        return time;
    }
    time.seconds = static_cast<int8_t>(time.seconds - 1);
    time.fraction = kBorrowedFraction;
    if (time.seconds >= 0) {
        return time;
    }
    time.minutes = static_cast<int8_t>(time.minutes - 1);
    time.seconds = kSecondsPerMinute - 1;
    if (time.minutes >= 0) {
        return time;
    }
    // Reached when the minutes would go below zero too. The borrowed seconds and fraction are
    // thrown away, so an expired clock returns zero however often it is stepped.
    return {};
}

void decrementRaceChallengeTimeLimit(uint8_t* rdram) {
    if (frozen(rdram)) {
        return;
    }
    const uint32_t cell = raceSession + race_session::challengeTimeLimit;
    storeRacePackedTime(rdram, cell, stepRaceTimeDown(loadRacePackedTime(rdram, cell)));
}

RaceTimeDelta compareRaceTimes(RacePackedTime first, RacePackedTime second) {
    const int32_t a = wholeHundredthUnits(first);
    const int32_t b = wholeHundredthUnits(second);
    const int32_t shorter = a < b ? 1 : 0;
    // The difference of two sums of bytes and a halfword is far inside 32 bits
    // and never negative.
    const int32_t d = shorter != 0 ? arith::wrapSub(b, a) : arith::wrapSub(a, b);
    // Splits the gap back into fields. For 1:02 with 0x1234 against 1:05 with 0, the gap is
    // 128,000 - 55,808 = 72,192 units: 2 seconds and 20,992 left, which is 82 hundredths, with
    // shorter set to 1.
    const int32_t seconds = d / rpt::kSecondUnits;
    RacePackedTime difference;
    difference.fraction = static_cast<int16_t>(d % rpt::kSecondUnits);
    difference.seconds = static_cast<int8_t>(seconds % kSecondsPerMinute);
    difference.minutes = static_cast<int8_t>((seconds / kSecondsPerMinute) % kMinuteWrap);
    return {shorter, difference};
}

int32_t calculateRaceTimerDelta(uint8_t* rdram, uint32_t first, uint32_t second, uint32_t out) {
    // Both times are loaded before anything is stored, so out may be the address of either input.
    const RaceTimeDelta delta = compareRaceTimes(loadRacePackedTime(rdram, first), loadRacePackedTime(rdram, second));
    storeRacePackedTime(rdram, out, delta.difference);
    return delta.shorter;
}

void drawRaceUiPackedTime(uint8_t* rdram, uint32_t time, int16_t x, int16_t y, uint16_t palette) {
    const RacePackedTime value = loadRacePackedTime(rdram, time);
    const int32_t colour = palette;
    // The fields start at x, x + 24 and x + 48, each two cells wide, with the separators in the
    // single cells at x + 16 and x + 40. The whole time spans 64 pixels, which callers count on
    // when they place it.
    drawHudCharacters(rdram, x, y, formatHudText(rdram, race_hud_data::packedTimeMinutesFormat, {value.minutes}), 2,
                      Spaces::Drawn, colour);
    drawHudImage(rdram, x + 16, y, kColonImage, colour);
    drawHudCharacters(rdram, x + 24, y, formatHudText(rdram, race_hud_data::packedTimeSecondsFormat, {value.seconds}),
                      2, Spaces::Drawn, colour);
    drawHudImage(rdram, x + 40, y, kPointImage, colour);
    drawHudCharacters(rdram, x + 48, y,
                      formatHudText(rdram, race_hud_data::packedTimeHundredthsFormat, {value.hundredths()}), 2,
                      Spaces::Drawn, colour);
}

void noopRaceHudCallback(uint8_t*, uint32_t) {}

PHC_PLAIN_FUNCTION(incrementRaceElapsedTimer)
PHC_PLAIN_FUNCTION(decrementRaceChallengeTimeLimit)
PHC_PLAIN_FUNCTION(calculateRaceTimerDelta)
PHC_PLAIN_FUNCTION(drawRaceUiPackedTime)
PHC_PLAIN_FUNCTION(noopRaceHudCallback)

}  // namespace game
