// The terrain falls and the crash: the plain fall (mode 6), the fall that
// begins with a slide (28) and the crash (9). Each plays its fall, fades the
// racer's screen out under its viewport overlay (the racer update moves the
// level by 16 a frame while the flag is set or clear), puts the racer back on
// the course on the frame the level reads 255 and rides again on the frame it
// is back at 0.

#include <atomic>
#include <cstdio>

#include "game/frame/GameFunctions.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelArith.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/camera/FunctionIds.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "game/race/racer/RacerHitReactions.h"
#include "game/race/racer/RacerServices.h"
#include "game/race/racer/modes/FunctionIds.h"
#include "game/race/racer/modes/RacerReactionRules.h"

namespace game {

namespace terrain_fall {

constexpr int16_t kFallCameraMode = 4;
constexpr int16_t kRidingCameraMode = 1;
constexpr int32_t kFadeCovered = 255;
constexpr int32_t kRespawnRideHeight = 0x40000;
// The crash puts the racer 36.0 back along the spawn heading.
constexpr int32_t kCrashSetBack = -0x240000;

std::atomic<bool> crashHeightReported{false};

struct TerrainFallFrame {
    uint32_t racer;
};

int16_t cameraOf(const uint8_t* rdram, uint32_t racer) {
    return static_cast<int16_t>(load(rdram, racer + race_player::racerIndex));
}
int16_t phaseOf(const uint8_t* rdram, uint32_t racer, Field<int16_t> field) { return load(rdram, racer + field); }
void setPhase(uint8_t* rdram, uint32_t racer, uint32_t field, int16_t phase) { store_s16(rdram, racer + field, phase); }

// The fall of modes 6, 9 and 28: velocityY less gravity, then Y moves.
void terrainFallStep(uint8_t* rdram, uint32_t racer) {
    reaction::fallStep(rdram, racer, load(rdram, racer + race_player::gravity));
    reaction::integrateY(rdram, racer);
}

// The falling motion starts over whenever it ends.
void loopFallingMotion(uint8_t* rdram, uint32_t racer) {
    if (stepRaceMotionAnimationUntilEnd(rdram, racer) == 1) {
        setRaceMotionAnimation(rdram, racer, 33);
    }
}

// The set-up's work after the camera turns to the fall: no snap, the burst of
// break particles (not for a ghost), the rumble, and the section fallen in.
void beginFallAfterCamera(uint8_t* rdram, uint32_t racer) {
    store(rdram, racer + race_player::rideHeight, 0);
    if (load(rdram, racer + race_player::isGhost) == 0) {
        spawnRaceItemBreakParticles(rdram, cameraOf(rdram, racer),
                                    static_cast<int8_t>(load(rdram, racer + race_player::surfaceType)));
    }
    reaction::requestRumble(rdram, racer, 2, 0);
    store(rdram, racer + race_player::fallSurfaceHint, load(rdram, racer + race_player::surfaceHint));
}

// The set-up of modes 9 and 28 before the camera call.
void beginSlidingFall(uint8_t* rdram, uint32_t racer, int16_t mode) {
    reaction::enterReactionBits(rdram, racer, mode);
    store(rdram, racer + race_player::subMode, 1);
    setRaceMotionAnimation(rdram, racer, 14);
    stepRaceMotionAnimationUntilEnd(rdram, racer);
    store(rdram, racer + race_player::modeWord80, load(rdram, racer + race_player::surfaceHint) + 2);
}

// Phases 1 and 2 of modes 9 and 28: two motions of sliding, then the countdown
// of the fall (60 frames scaled by place) with motion 32.
void slidingFallPhase(uint8_t* rdram, uint32_t racer) {
    const int16_t phase = load(rdram, racer + race_player::subMode);
    if (stepRaceMotionAnimationUntilEnd(rdram, racer) == 1) {
        if (phase == 1) {
            store(rdram, racer + race_player::subMode, 2);
            setRaceMotionAnimation(rdram, racer, 15);
        } else {
            store(rdram, racer + race_player::subMode, 3);
            store(rdram, racer + race_player::modeTimer, reaction::rankScaledCountdown(rdram, racer, 60));
            setRaceMotionAnimation(rdram, racer, 32);
        }
    }
    updateRacePlayerLeanAngle(rdram, racer, load(rdram, racer + race_player::localForwardSpeed), 0);
    store(rdram, racer + race_player::maxSpeed, 0x20000);
    updateRacePlayerLocalVelocityNoVerticalOffset(rdram, racer, 0, 0x2000, 0x2000, 0x2000);
    reaction::integrateXYZ(rdram, racer);
}

// The common end of a respawn: the previous position, no velocity, riding
// forward and upright, the standing motion stepped once.
void settleAfterRespawn(uint8_t* rdram, uint32_t racer) {
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store(rdram, racer + race_player::previousPosition.at(axis),
              load(rdram, racer + race_player::position.at(axis)));
        store(rdram, racer + race_player::velocity.at(axis), 0);
    }
}
void standUpAfterRespawn(uint8_t* rdram, uint32_t racer) {
    reaction::clearStateFlags(rdram, racer, race_player_flag::ridingBackward);
    store(rdram, racer + race_player::roll, 0);
    updateRacePlayerLeanAngle(rdram, racer, 0, 0);
    setRaceMotionAnimation(rdram, racer, 1);
    stepRaceMotionAnimationUntilEnd(rdram, racer);
}

void spawnAt(uint8_t* rdram, uint32_t racer, int32_t section) {
    getRaceCourseSurfaceSpawnTransform(rdram, section, racer + race_player::positionX, racer + race_player::positionY,
                                       racer + race_player::positionZ, racer + race_player::heading);
}

// Modes 6 and 28: the spawn point of the section fallen in, or of the nearest
// section before it whose spawn point lies on a valid surface. The search ends
// at section 0, whose spawn point is taken whatever lies under it: the course
// has no section before it to step back to.
void respawnBehindFall(uint8_t* rdram, uint32_t racer) {
    store(rdram, racer + race_player::surfaceHint, load(rdram, racer + race_player::fallSurfaceHint));
    while (true) {
        const int16_t section = load(rdram, racer + race_player::surfaceHint);
        spawnAt(rdram, racer, section);
        if (isRacePlayerRespawnSurfaceValid(rdram, racer) != 0 || section <= 0) {
            break;
        }
        store(rdram, racer + race_player::surfaceHint, static_cast<int16_t>(section - 1));
    }
    store(rdram, racer + race_player::positionY,
          getRaceCourseSurfaceHeight(rdram, load(rdram, racer + race_player::surfaceHint),
                                     load(rdram, racer + race_player::positionX),
                                     load(rdram, racer + race_player::positionZ)));
    settleAfterRespawn(rdram, racer);
    standUpAfterRespawn(rdram, racer);
}

// Mode 9: the spawn point two sections after the crash section, one try, its
// height taken in the crash section, then 36.0 back along the spawn heading.
// The section two ahead is kept within the course's last section.
void respawnAfterCrash(uint8_t* rdram, uint32_t racer) {
    store(rdram, racer + race_player::subMode, 5);
    store(rdram, racer + race_player::surfaceHint, load(rdram, racer + race_player::fallSurfaceHint));
    int32_t ahead = load(rdram, racer + race_player::modeWord80);
    const int32_t last = course::lastSurfaceIndex(rdram);
    if (ahead > last) {
        ahead = last;
    }
    spawnAt(rdram, racer, ahead);
    const int32_t height = getRaceCourseSurfaceHeight(rdram, load(rdram, racer + race_player::surfaceHint),
                                                      load(rdram, racer + race_player::positionX),
                                                      load(rdram, racer + race_player::positionZ));
    // The game takes this height even where the crash section has no ground
    // under the new point; it is kept and said once.
    if (height == kNoRaceCourseGround && !crashHeightReported.exchange(true)) {
        std::fprintf(stderr, "[race] crash respawn of racer %d: section %d has no ground under its new point\n",
                     cameraOf(rdram, racer), load(rdram, racer + race_player::surfaceHint));
    }
    store(rdram, racer + race_player::positionY, height);
    const int32_t heading = load(rdram, racer + race_player::heading);
    const int64_t dx = static_cast<int64_t>(fixedSine(rdram, heading)) * kCrashSetBack / 4096;
    const int64_t dz = static_cast<int64_t>(fixedCosine(rdram, heading)) * kCrashSetBack / 4096;
    store(rdram, racer + race_player::positionX,
          arith::wrapAdd(load(rdram, racer + race_player::positionX), arith::low32(dx)));
    store(rdram, racer + race_player::positionZ,
          arith::wrapAdd(load(rdram, racer + race_player::positionZ), arith::low32(dz)));
    settleAfterRespawn(rdram, racer);
    store(rdram, racer + race_player::slopeVerticalSpeed, 0);
    standUpAfterRespawn(rdram, racer);
}

// The fade back of every fall: the overlay clears; at level 0 the racer rides
// with every state flag clear.
bool fadeBackDone(uint8_t* rdram, uint32_t racer) {
    reaction::clearStateFlags(rdram, racer, race_player_flag::viewportOverlay);
    return reaction::overlayLevel(rdram, racer) == 0;
}
void rideAfterFall(uint8_t* rdram, uint32_t racer) {
    reaction::changeRacerMode(rdram, racer, 0);
    store(rdram, racer + race_player::stateFlags, 0);
}

// Phase 4 of modes 9 and 28 and phase 1 of mode 6: the overlay is set and the
// falling motion loops; true on the frame the screen is covered.
bool fadeOutDone(uint8_t* rdram, uint32_t racer) {
    loopFallingMotion(rdram, racer);
    reaction::setStateFlags(rdram, racer, race_player_flag::viewportOverlay);
    return reaction::overlayLevel(rdram, racer) == kFadeCovered;
}

}  // namespace terrain_fall
using namespace terrain_fall;

// (racer): the plain fall straight down; its phase in modePhase.
PHC_STEP_FUNCTION(updateRacePlayerMode06TerrainFall, TerrainFallFrame) {
    self.racer = arg(ctx, 0);
    if (reaction::beginReactionSetUp(rdram, self.racer)) {
        reaction::enterReactionBits(rdram, self.racer, 6);
        store(rdram, self.racer + race_player::modeTimer, 60);
        setPhase(rdram, self.racer, race_player::modePhase, 0);
        PHC_CALL(setRaceCameraMode, cameraOf(rdram, self.racer), kFallCameraMode);
        beginFallAfterCamera(rdram, self.racer);
        store(rdram, self.racer + race_player::modeTimer,
              reaction::rankScaledCountdown(rdram, self.racer, load(rdram, self.racer + race_player::modeTimer)));
        setRaceMotionAnimation(rdram, self.racer, 32);
    }
    if (phaseOf(rdram, self.racer, race_player::modePhase) == 0) {
        const int32_t timer = load(rdram, self.racer + race_player::modeTimer);
        if (timer == 1) {
            store(rdram, self.racer + race_player::modeTimer, 0);
            setPhase(rdram, self.racer, race_player::modePhase, 1);
        } else {
            store(rdram, self.racer + race_player::modeTimer, arith::wrapSub(timer, 1));
        }
        loopFallingMotion(rdram, self.racer);
    } else if (phaseOf(rdram, self.racer, race_player::modePhase) == 1) {
        if (fadeOutDone(rdram, self.racer)) {
            setPhase(rdram, self.racer, race_player::modePhase, 2);
            store(rdram, self.racer + race_player::slopeVerticalSpeed, 0);
            respawnBehindFall(rdram, self.racer);
            PHC_CALL(setRaceCameraMode, cameraOf(rdram, self.racer), kRidingCameraMode);
            store(rdram, self.racer + race_player::rideHeight, kRespawnRideHeight);
        }
    } else if (phaseOf(rdram, self.racer, race_player::modePhase) == 2) {
        if (fadeBackDone(rdram, self.racer)) {
            rideAfterFall(rdram, self.racer);
        }
        // Motion 1 plays while the screen fades back in.
        stepRaceMotionAnimationUntilEnd(rdram, self.racer);
    }
    terrainFallStep(rdram, self.racer);
    PHC_END;
}

// (racer): the fall that begins with a slide; its phase in subMode.
PHC_STEP_FUNCTION(updateRacePlayerMode28TerrainFallWithItemEffect, TerrainFallFrame) {
    self.racer = arg(ctx, 0);
    terrainFallStep(rdram, self.racer);
    if (phaseOf(rdram, self.racer, race_player::subMode) == 0) {
        beginSlidingFall(rdram, self.racer, 28);
        PHC_CALL(setRaceCameraMode, cameraOf(rdram, self.racer), kFallCameraMode);
        beginFallAfterCamera(rdram, self.racer);
    }
    if (phaseOf(rdram, self.racer, race_player::subMode) == 1 ||
        phaseOf(rdram, self.racer, race_player::subMode) == 2) {
        slidingFallPhase(rdram, self.racer);
    } else if (phaseOf(rdram, self.racer, race_player::subMode) == 3) {
        store(rdram, self.racer + race_player::modeTimer,
              arith::wrapSub(load(rdram, self.racer + race_player::modeTimer), 1));
        loopFallingMotion(rdram, self.racer);
        if (load(rdram, self.racer + race_player::modeTimer) == 0) {
            setPhase(rdram, self.racer, race_player::subMode, 4);
        }
    } else if (phaseOf(rdram, self.racer, race_player::subMode) == 4) {
        if (fadeOutDone(rdram, self.racer)) {
            setPhase(rdram, self.racer, race_player::subMode, 5);
            respawnBehindFall(rdram, self.racer);
            PHC_CALL(setRaceCameraMode, cameraOf(rdram, self.racer), kRidingCameraMode);
            store(rdram, self.racer + race_player::rideHeight, kRespawnRideHeight);
        }
    } else if (phaseOf(rdram, self.racer, race_player::subMode) == 5) {
        // The standing motion holds its first step until the screen is back.
        if (fadeBackDone(rdram, self.racer)) {
            reaction::changeRacerMode(rdram, self.racer, 0);
            stepRaceMotionAnimationUntilEnd(rdram, self.racer);
            store(rdram, self.racer + race_player::stateFlags, 0);
        }
    }
    PHC_END;
}

// (racer): the crash; as mode 28 but for the count before the fade and where
// the racer is put back.
PHC_STEP_FUNCTION(updateRacePlayerMode09TerrainCrash, TerrainFallFrame) {
    self.racer = arg(ctx, 0);
    terrainFallStep(rdram, self.racer);
    if (phaseOf(rdram, self.racer, race_player::subMode) == 0) {
        beginSlidingFall(rdram, self.racer, 9);
        PHC_CALL(setRaceCameraMode, cameraOf(rdram, self.racer), kFallCameraMode);
        beginFallAfterCamera(rdram, self.racer);
    }
    if (phaseOf(rdram, self.racer, race_player::subMode) == 1 ||
        phaseOf(rdram, self.racer, race_player::subMode) == 2) {
        slidingFallPhase(rdram, self.racer);
    } else if (phaseOf(rdram, self.racer, race_player::subMode) == 3) {
        loopFallingMotion(rdram, self.racer);
        if (load(rdram, self.racer + race_player::modeTimer) == 1) {
            store(rdram, self.racer + race_player::modeTimer, 0);
            setPhase(rdram, self.racer, race_player::subMode, 4);
        } else {
            store(rdram, self.racer + race_player::modeTimer,
                  arith::wrapSub(load(rdram, self.racer + race_player::modeTimer), 1));
        }
    } else if (phaseOf(rdram, self.racer, race_player::subMode) == 4) {
        if (fadeOutDone(rdram, self.racer)) {
            respawnAfterCrash(rdram, self.racer);
            PHC_CALL(setRaceCameraMode, cameraOf(rdram, self.racer), kRidingCameraMode);
            store(rdram, self.racer + race_player::rideHeight, kRespawnRideHeight);
        }
    } else if (phaseOf(rdram, self.racer, race_player::subMode) == 5) {
        if (fadeBackDone(rdram, self.racer)) {
            reaction::changeRacerMode(rdram, self.racer, 0);
            stepRaceMotionAnimationUntilEnd(rdram, self.racer);
            store(rdram, self.racer + race_player::stateFlags, 0);
        }
    }
    PHC_END;
}

}  // namespace game
