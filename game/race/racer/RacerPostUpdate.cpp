// The racer's post-update, after the frame's movement and collisions: the
// post-update of its mode through racePlayerPostUpdateTable (where flight
// begins and ends, a racer lands, crashes or reaches the launch ramp), then
// the board sparks, the final-lap status, the collision volumes and the rumble.
// The per-mode post-updates are reached only through the table; each lends the
// frame below its caller's stack pointer to the surface contact.

#include <algorithm>

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RandomNumbers.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/RaceEffectSpawns.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "game/race/racer/RaceScorePopups.h"
#include "game/race/racer/RacerFrame.h"
#include "game/race/racer/RacerModeState.h"
#include "game/race/racer/RacerPostUpdate.h"
#include "game/race/racer/RacerScore.h"
#include "game/race/racer/RacerServices.h"

namespace game {

namespace {

using namespace race_player;
using racer_modes::clearFlags;
using racer_modes::flags;
using racer_modes::setFlags;
using racer_modes::setMode;
namespace flag = race_player_flag;

struct PostUpdate {
    uint32_t racer;
};

constexpr int32_t kPoseHeight = 0x60000;
constexpr int32_t kPoseStep = 1536;
constexpr int32_t kPoseWeight = 256;
constexpr int16_t kCrashVoice = 2;
constexpr int16_t kCrashScoreLimit = 9999;
constexpr int32_t kTriggerExitPoints = 300;
constexpr int32_t kScoreSound = 81;
constexpr int32_t kScoreSoundPriority = 50;
constexpr uint32_t kPopupPriority = 100;
constexpr int32_t kCourseObjectGroundClearance = 0x30000;
constexpr int16_t kCourseObjectAlignedSubModes = 7;

bool claimedByRamp(uint8_t* rdram, uint32_t racer) {
    return tryStartRacePlayerCourseObjectMode(rdram, static_cast<int16_t>(load(rdram, racer + racerIndex))) != 0;
}

// The board's spark burst of one pair of edge points.
void sparkBurst(uint8_t* rdram, uint32_t racer, uint32_t first) {
    const uint32_t point = racer + boardEdgePoints + 12 * first;
    const uint32_t previous = racer + previousBoardEdgePoints + 12 * first;
    const uint8_t random = randomNextMain(rdram);
    spawnRaceItemTrackSparkBurst(rdram, point, point + 12, previous, previous + 12, random,
                                 load_as<int8_t>(rdram, racer + surfaceType));
}

void sparks(uint8_t* rdram, uint32_t racer) {
    if ((load_as<uint32_t>(rdram, screenExitCode) & 1) != 0 ||
        (flags(rdram, racer) & (flag::onCourseObject | flag::sparkBlock)) != 0 || load(rdram, racer + isGhost) != 0) {
        return;
    }
    const uint8_t mask = load(rdram, racer + groundContactMask);
    if ((mask & 0x3) != 0) {
        sparkBurst(rdram, racer, 0);
    }
    if ((mask & 0xC) != 0) {
        sparkBurst(rdram, racer, 2);
    }
}

// The landing of the flight and trick post-updates; `plainFlight` is the free
// fall's rule for a landing with no grab running.
void land(uint8_t* rdram, uint32_t racer, uint32_t workArea, bool plainFlight) {
    if (updateRacePlayerSurfaceContact(rdram, racer, workArea) != 0) {
        return;
    }
    const uint32_t now = flags(rdram, racer);
    if ((now & flag::skipLanding) != 0) {
        clearFlags(rdram, racer, flag::skipLanding);
        return;
    }
    if ((now & flag::badLanding) != 0) {
        setMode(rdram, racer, 14);
        store(rdram, racer + trickResult, 0);
        clearFlags(rdram, racer, flag::inFlight);
        enqueueRacePlayerVoiceSound(rdram, racer, kCrashVoice);
        return;
    }
    clearFlags(rdram, racer, flag::inFlight);
    if (claimedByRamp(rdram, racer)) {
        setMode(rdram, racer, 7);
        updateRacePlayerVoiceSounds(rdram, racer);
        updateRacePlayerLoopingSound(rdram, racer);
        return;
    }
    setMode(rdram, racer, 0);
    store(rdram, racer + landingTimer57A, 2);
    if (plainFlight && load(rdram, racer + trickSubstate) == 0) {
        store(rdram, racer + subMode, 1);
        updateRacePlayerLoopingSound(rdram, racer);
        return;
    }
    updateRacePlayerVoiceSounds(rdram, racer);
    updateRacePlayerLoopingSound(rdram, racer);
}

}  // namespace

// (racer): the post-update of the racer's mode, then its sparks, final-lap
// status, collision volumes and rumble; a mode outside the table stops with
// the jump-table report.
PHC_STEP_FUNCTION(updateRacePlayerPostUpdate, PostUpdate) {
    self.racer = arg(ctx, 0);
    PHC_CHECK_JUMP_TABLE(updateRacePlayerPostUpdate, load(rdram, self.racer + mode), kRacePlayerModeCount,
                         addr::updateRacePlayerPostUpdate, racePlayerPostUpdateTable);
    PHC_CALL_POINTER(load(rdram, racePlayerPostUpdateTable.at(static_cast<uint32_t>(load(rdram, self.racer + mode)))),
                     self.racer);
    sparks(rdram, self.racer);
    updateRacePlayerFinalLapStatus(rdram, self.racer);
    resolveRacePlayerCollisionVolumes(rdram, self.racer);
    updateRacePlayerRumble(rdram, self.racer);
    PHC_END;
}

// Riding and the jump's crouch and charge: the free fall when the ground fell
// away, the launch ramp, and the body posed by the ride height.
void updateRacePlayerPostUpdateMode00(uint8_t* rdram, uint32_t racer, uint32_t workArea) {
    if (updateRacePlayerSurfaceContact(rdram, racer, workArea) != 0) {
        setMode(rdram, racer, 22);
        setFlags(rdram, racer, flag::inFlight);
    } else if (claimedByRamp(rdram, racer)) {
        setMode(rdram, racer, 7);
    }
    const int32_t position =
        arith::mipsDivide(arith::wrapSub(kPoseHeight, load(rdram, racer + groundClearance)), kPoseStep);
    interpolateRaceMotionJointAnimationFrame(rdram, racer, 0, position, kPoseWeight);
}

void updateRacePlayerPostUpdateAirborneLaunch(uint8_t* rdram, uint32_t racer, uint32_t workArea) {
    updateRacePlayerPostUpdateMode00(rdram, racer, workArea);
}

void updateRacePlayerPostUpdateMode22(uint8_t* rdram, uint32_t racer, uint32_t workArea) {
    land(rdram, racer, workArea, true);
}

void updateRacePlayerPostUpdateAirborneTrick(uint8_t* rdram, uint32_t racer, uint32_t workArea) {
    land(rdram, racer, workArea, false);
}

// The course trigger volume's mode: back to flight once the volume lets go,
// with the crash score doubled in the score challenge or 300 points in a race.
void updateRacePlayerPostUpdateMode29(uint8_t* rdram, uint32_t racer, uint32_t workArea) {
    updateRacePlayerSurfaceContact(rdram, racer, workArea);
    if ((flags(rdram, racer) & flag::inTriggerVolume) != 0) {
        return;
    }
    setMode(rdram, racer, 1);
    const uint8_t gameMode = load(rdram, frontEndSession + front_end_session::gameMode);
    if (gameMode == 1 && load(rdram, raceSession + race_session::raceType) == 2) {
        const int32_t doubled = 2 * static_cast<int32_t>(load(rdram, racer + trickScoreCounter));
        store(rdram, racer + trickScoreCounter, static_cast<int16_t>(std::min<int32_t>(doubled, kCrashScoreLimit)));
        createCallbackTaskPreservingArgs(rdram, addr::initRaceUiCrashScorePopup, 0, kPopupPriority);
        enqueueSoundEffect(rdram, kScoreSound, kScoreSoundPriority);
    }
    if (gameMode == 0) {
        addRacePlayerScore(rdram, racer, kTriggerExitPoints);
        const uint16_t index = load(rdram, racer + racerIndex);
        if (load(rdram, raceCameras + kRaceCameraSize * index + race_camera::viewState) != 0) {
            spawnRaceUiScorePopup(rdram, kTriggerExitPoints, static_cast<int16_t>(index));
            enqueueSoundEffect(rdram, kScoreSound, kScoreSoundPriority);
        }
    }
}

// The launch ramp's mode: aligned to the ground on the ramp, lifted free of it
// from the takeoff on.
void updateRacePlayerPostUpdateCourseObject(uint8_t* rdram, uint32_t racer, uint32_t) {
    if (load(rdram, racer + subMode) < kCourseObjectAlignedSubModes) {
        updateRacePlayerGroundAlignment(rdram, racer);
        return;
    }
    store(rdram, racer + groundLift, 0);
    updateRacePlayerProjectedPosition(rdram, racer);
    store(rdram, racer + groundClearance, kCourseObjectGroundClearance);
}

void updateRacePlayerPostUpdateNoop(uint8_t* rdram, uint32_t racer, uint32_t workArea) {
    updateRacePlayerSurfaceContact(rdram, racer, workArea);
}

#define PHC_POST_UPDATE_ADAPTER(N) \
    PHC_PLAIN_ADAPTER(N) { game::N(rdram, arg(ctx, 0), stack_pointer(ctx) - kRaceSurfaceContactWorkSize); }

PHC_POST_UPDATE_ADAPTER(updateRacePlayerPostUpdateMode00)
PHC_POST_UPDATE_ADAPTER(updateRacePlayerPostUpdateAirborneLaunch)
PHC_POST_UPDATE_ADAPTER(updateRacePlayerPostUpdateMode22)
PHC_POST_UPDATE_ADAPTER(updateRacePlayerPostUpdateAirborneTrick)
PHC_POST_UPDATE_ADAPTER(updateRacePlayerPostUpdateMode29)
PHC_POST_UPDATE_ADAPTER(updateRacePlayerPostUpdateCourseObject)
PHC_POST_UPDATE_ADAPTER(updateRacePlayerPostUpdateNoop)

#undef PHC_POST_UPDATE_ADAPTER

}  // namespace game
