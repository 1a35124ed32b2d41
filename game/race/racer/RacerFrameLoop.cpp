// The four racers through a race: their records numbered and set up when a
// race scene starts, and every frame's two halves: input, each racer's update,
// the pushes between racers and the rankings; then each racer's per-mode
// post-update, the speed fans, the looping board sounds and the draw callbacks
// of the models and shadows. The two post-updates of this file are reached
// through the post-update table only.

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/items/FunctionIds.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "game/race/racer/RacerFrame.h"

namespace game {

namespace {

using namespace race_player;
using arith::wrapAdd;
using arith::wrapSub;

struct RacerLoop {
    uint32_t index;
};

constexpr int16_t kLoopingSoundPriority = 70;
constexpr int32_t kModelRaise = 0xA000;
constexpr int32_t kAttackPoseHeight = 0x60000;
constexpr int32_t kAttackPoseStep = 1536;
constexpr int32_t kAttackPoseWeight = 256;

// The race's racer count, read as the console reads it (a signed byte) each
// time a loop tests it. A corrupted count above 4 would run racer code over
// the cells after the records: the loops stop at record 3.
bool belowRacerCount(const uint8_t* rdram, uint32_t index) {
    return index < kRacePlayerCount &&
           static_cast<int32_t>(index) < load_as<int8_t>(rdram, raceSession + race_session::activeRacerCount);
}

bool frozen(const uint8_t* rdram) { return load(rdram, raceSession + race_session::freezeFlag) != 0; }

// Step 3 of the post-update loop for racer `index`.
void soundAndDraw(uint8_t* rdram, uint32_t index) {
    const uint32_t racer = racePlayerRecord(index);
    const bool ghost = load(rdram, racer + isGhost) != 0;
    enqueuePlayerLoopingPositionalSoundRequest(rdram, load(rdram, racer + loopingSoundId), racer + positionX,
                                               ghost ? int16_t{0} : load(rdram, racer + loopingSoundVolume),
                                               kLoopingSoundPriority, load(rdram, racer + loopingSoundParam),
                                               static_cast<int16_t>(index));
    copy_guest(rdram, racer + drawPosition, racer + positionX, 12);
    const int32_t y = wrapAdd(wrapSub(wrapAdd(load(rdram, racer + positionY), load(rdram, racer + groundLift)),
                                      load(rdram, racer + groundClearance)),
                              kModelRaise);
    store(rdram, racer + drawPosition.y, y);
    if (!ghost) {
        addRenderCallback(rdram, raceModelRenderQueue, addr::drawRacePlayerModel, racer);
        addRenderCallback(rdram, raceShadowRenderQueue, addr::drawRacePlayerGroundShadow, racer);
    } else {
        addRenderCallback(rdram, raceShadowRenderQueue, addr::drawRaceGhostPlayerModel, racer);
    }
}

}  // namespace

// (): numbers the four records, then sets up those that take part.
PHC_STEP_FUNCTION(initRacePlayers, RacerLoop) {
    for (uint32_t i = 0; i < kRacePlayerCount; ++i) {
        store(rdram, racePlayerRecord(i) + racerIndex, static_cast<uint16_t>(i));
    }
    for (self.index = 0; self.index < kRacePlayerCount; ++self.index) {
        if (load(rdram, racePlayerRecord(self.index) + isRacing) != 0) {
            PHC_CALL(initRacePlayer, racePlayerRecord(self.index));
        }
    }
    PHC_END;
}

// (): the first half of a racer frame. A frozen frame only silences the
// looping sounds.
PHC_STEP_FUNCTION(updateRacePlayers, RacerLoop) {
    for (uint32_t i = 0; i < kRacePlayerCount; ++i) {
        store(rdram, racePlayerRecord(i) + loopingSoundVolume, 0);
    }
    if (frozen(rdram)) {
        PHC_RETURN;
    }
    for (uint32_t i = 0; i < kRacePlayerCount; ++i) {
        updateRacePlayerInput(rdram, racePlayerRecord(i));
    }
    PHC_CALL(updateRacePlayerRankDisplay);
    for (self.index = 0; belowRacerCount(rdram, self.index); ++self.index) {
        PHC_CALL(updateRacePlayer, racePlayerRecord(self.index));
    }
    resolveRacePlayerBodyCollisions(rdram);
    updateRacePlayerRankings(rdram);
    PHC_END;
}

// (): the second half: post-updates (not in a frozen frame), speed fans, then
// every racer's looping sound, model origin and draw callbacks.
PHC_STEP_FUNCTION(updateRacePlayersPostUpdate, RacerLoop) {
    if (!frozen(rdram)) {
        for (self.index = 0; belowRacerCount(rdram, self.index); ++self.index) {
            PHC_CALL(updateRacePlayerPostUpdate, racePlayerRecord(self.index));
        }
    }
    for (self.index = 0; belowRacerCount(rdram, self.index); ++self.index) {
        PHC_CALL(updateSpeedFanEffect, racePlayerRecord(self.index));
    }
    for (uint32_t i = 0; belowRacerCount(rdram, i); ++i) {
        soundAndDraw(rdram, i);
    }
    PHC_END;
}

void updateRacePlayerPostUpdateNudge(uint8_t* rdram, uint32_t racer, uint32_t workArea) {
    const int32_t held = updateRacePlayerSurfaceContact(rdram, racer, workArea);
    const uint32_t now = load(rdram, racer + stateFlags);
    store(rdram, racer + stateFlags,
          held != 0 ? (now | race_player_flag::inFlight) : (now & ~race_player_flag::inFlight));
}

void updateRacePlayerPostUpdateAttack(uint8_t* rdram, uint32_t racer, uint32_t workArea) {
    updateRacePlayerSurfaceContact(rdram, racer, workArea);
    if (load(rdram, racer + subMode) >= 2) {
        return;
    }
    const int32_t position =
        arith::mipsDivide(wrapSub(kAttackPoseHeight, load(rdram, racer + groundClearance)), kAttackPoseStep);
    interpolateRaceMotionJointAnimationFrame(rdram, racer, 0, position, kAttackPoseWeight);
}

// Reached through the post-update table, both work in the frame below the
// caller's stack pointer, which they lend to the contact.
PHC_PLAIN_ADAPTER(updateRacePlayerPostUpdateNudge) {
    game::updateRacePlayerPostUpdateNudge(rdram, arg(ctx, 0), stack_pointer(ctx) - kRaceSurfaceContactWorkSize);
}
PHC_PLAIN_ADAPTER(updateRacePlayerPostUpdateAttack) {
    game::updateRacePlayerPostUpdateAttack(rdram, arg(ctx, 0), stack_pointer(ctx) - kRaceSurfaceContactWorkSize);
}

}  // namespace game
