// Points and landing feedback on a racer: the one way points are added (both
// totals capped at 99999, with no lower bound), a landed jump scored from the
// game data's point tables with its popup and, in trick attack, the trick
// points, combo and the one-time bonus for every trick count; and the
// landing's rumble and sound by how fast the racer came down.

#include <algorithm>

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/KernelArith.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RaceScorePopups.h"
#include "game/race/racer/RacerScore.h"

namespace game {

namespace {

using namespace race_player;
using arith::wrapAdd;
using arith::wrapNegate;

constexpr int32_t kScoreCap = 99999;
constexpr int32_t kTrickPointsCap = 9999;
constexpr int8_t kComboCap = 99;
constexpr uint16_t kEveryTrickCount = 0x3FE;  // counts 1 to 9 landed, the bonus not yet paid
constexpr uint16_t kBonusPaid = 0x3FF;
constexpr int32_t kTrickBonus = 300;
constexpr int32_t kScoreSoundPriority = 90;
constexpr int16_t kLandingSound = 0x21;
constexpr int16_t kLandingSoundPriority = 50;

// The score sound of `value` against the four steps of its scale.
int32_t scoreSound(int32_t value, const int32_t (&steps)[4]) {
    if (value < steps[0]) {
        return 0x4D;
    }
    if (value < steps[1]) {
        return 0x4E;
    }
    if (value < steps[2]) {
        return 0x4F;
    }
    return value < steps[3] ? 0x51 : 0x50;
}

uint32_t tableEntry(uint32_t table, int32_t index) { return table + 2u * static_cast<uint32_t>(index); }

}  // namespace

void addRacePlayerScore(uint8_t* rdram, uint32_t racer, int32_t points) {
    if (load(rdram, racer + isRacing) == 0) {
        return;
    }
    for (const uint32_t field : {secondScore, score}) {
        const int32_t sum = wrapAdd(load_s32(rdram, racer + field), points);
        store_s32(rdram, racer + field, sum >= kScoreCap + 1 ? kScoreCap : sum);
    }
}

void updateRacePlayerVoiceSounds(uint8_t* rdram, uint32_t racer) {
    const int16_t count = load(rdram, racer + trickKind);
    const int16_t kind = load(rdram, racer + grabTrickId);
    if (count >= 9 || (count != 0 && kind != 0)) {
        store(rdram, racer + landingCheer, 1);
    }
    int32_t points = 0;
    int32_t trick = 0;
    if (count != 0) {
        points = load_u16(rdram, tableEntry(raceJumpCountScoreTable, count));
        trick = count < 9 ? 10 : 40;
        // A negative count would shift by a negative amount: the console's
        // shift takes its low five bits, and the mask keeps its low 16.
        const int32_t bit = std::min<int32_t>(count, 9) & 31;
        store(rdram, racer + landedTrickBits,
              static_cast<uint16_t>(load(rdram, racer + landedTrickBits) | (1u << bit)));
    }
    if (kind != 0) {
        if (count != 0) {
            points = wrapAdd(points, load_u16(rdram, tableEntry(raceJumpKindWithCountScoreTable, kind)));
            trick += (kind & 1) != 0 ? 5 : 10;
        } else {
            points = wrapAdd(points, load_u16(rdram, tableEntry(raceJumpKindScoreTable, kind)));
            trick += 1;
        }
        points = wrapAdd(points, load(rdram, racer + grabHoldFrames));
    }
    const uint8_t mode = load(rdram, frontEndSession + front_end_session::gameMode);
    if (points != 0 && mode == 0 && load(rdram, raceSession + race_session::titleDemoFlag) == 0) {
        addRacePlayerScore(rdram, racer, points);
        const uint16_t index = load(rdram, racer + racerIndex);
        if (load(rdram, raceCameras + kRaceCameraSize * index + race_camera::viewState) != 0) {
            spawnRaceUiScorePopup(rdram, points, index);
        }
        enqueueSoundEffect(rdram, scoreSound(points, {100, 120, 200, 300}), kScoreSoundPriority);
    }
    if (mode == 1 && load(rdram, raceSession + race_session::raceType) == 2 && trick != 0) {
        trick = std::min(trick, kTrickPointsCap);
        auto combo = static_cast<int8_t>(load_as<int8_t>(rdram, racer + trickResult) + 1);
        int32_t total = static_cast<int16_t>(load(rdram, racer + trickScoreCounter) + trick);
        combo = std::min(combo, kComboCap);
        store(rdram, racer + trickResult, combo);
        if (combo > load(rdram, racer + bestTrickCombo)) {
            store(rdram, racer + bestTrickCombo, combo);
        }
        int32_t sound = scoreSound(trick, {10, 15, 20, 40});
        if (load(rdram, racer + landedTrickBits) == kEveryTrickCount) {
            store(rdram, racer + landedTrickBits, kBonusPaid);
            total = static_cast<int16_t>(total + kTrickBonus);
            sound = 0x51;
            spawnRaceUiTrickScorePopup(rdram, trick, 1);
        } else {
            spawnRaceUiTrickScorePopup(rdram, trick, 0);
        }
        enqueueSoundEffect(rdram, sound, kScoreSoundPriority);
        store(rdram, racer + trickScoreCounter, static_cast<int16_t>(total >= 10000 ? kTrickPointsCap : total));
    }
}

void updateRacePlayerLoopingSound(uint8_t* rdram, uint32_t racer) {
    const int32_t fall = std::max(std::min(wrapNegate(load(rdram, racer + velocityY)) >> 13, 127), 70);
    store(rdram, racer + rumbleFrames, static_cast<int16_t>(fall >= 81 ? 2 : 1));
    store(rdram, racer + rumblePattern, 0);
    if (load(rdram, racer + isGhost) == 0) {
        enqueuePositionalSoundEffect(rdram, kLandingSound, racer + positionX, static_cast<int16_t>(fall),
                                     kLandingSoundPriority);
    }
}

PHC_PLAIN_FUNCTION(addRacePlayerScore)
PHC_PLAIN_FUNCTION(updateRacePlayerVoiceSounds)
PHC_PLAIN_FUNCTION(updateRacePlayerLoopingSound)

}  // namespace game
