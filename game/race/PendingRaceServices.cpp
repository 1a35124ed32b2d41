// Services of later race components that the racers call, with the smallest
// bodies that keep the racers' side of each contract: start tasks that end at once, mode handlers that return the racer
// to riding, post-updates that do nothing and the race's later phases. Each is replaced by its own component's
// function, which then takes over its Functions.def line.

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/FunctionIds.h"
#include "game/race/PendingRacerFrameServices.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "game/race/racer/RacerDrawing.h"
#include "game/race/racer/RacerHitReactions.h"
#include "game/race/racer/RacerServices.h"

namespace game {

// First callback of the per-racer start tasks (a0 the task): it ends at once.
void waitForRaceStartPlayerEffect(uint8_t* rdram, uint32_t task) { removeCallbackTask(rdram, task); }

PHC_PLAIN_FUNCTION(waitForRaceStartPlayerEffect)

// The mode handlers (a0 the racer). Riding does nothing; the finish run-out
// shows its pose at once and stays, so the results flow can go on; every other
// mode hands the racer back to riding.
namespace {
void returnToRiding(uint8_t* rdram, uint32_t racer) {
    store_u16(rdram, racer + race_player::mode, 0);
    store_u16(rdram, racer + race_player::subMode, 0);
    store_u16(rdram, racer + race_player::modePhase, 0);
}
}  // namespace

void updateRacePlayerMode00Grounded(uint8_t*, uint32_t) {}
PHC_PLAIN_FUNCTION(updateRacePlayerMode00Grounded)

void dispatchRacePlayerMode30Attack(uint8_t* rdram, uint32_t racer) {
    const uint32_t flags = load_u32(rdram, racer + race_player::stateFlags);
    store_u32(rdram, racer + race_player::stateFlags, flags | race_player_flag::finishPoseShown);
}
PHC_PLAIN_FUNCTION(dispatchRacePlayerMode30Attack)

#define PHC_MODE_RETURNING_TO_RIDING(N)                                      \
    void N(uint8_t* rdram, uint32_t racer) { returnToRiding(rdram, racer); } \
    PHC_PLAIN_FUNCTION(N)

PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode01JumpStart)
PHC_MODE_RETURNING_TO_RIDING(dispatchRacePlayerAirborneMode)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode03Nudge)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode04Spinout)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode05SpinoutStun)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode06TerrainFall)
PHC_MODE_RETURNING_TO_RIDING(dispatchRacePlayerMode07CourseObject)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode08SpinoutRecover)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode09TerrainCrash)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode10TerrainCrashSlide)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode11LaunchHit)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode12LaunchRecover)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode13AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode14PushHit)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode15AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode16AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode17AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode18AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode19AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode20AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode21AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode22Airborne)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode23ItemSteal)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode24HeavyKnockdown)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode25SpinHit)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode26Tumble)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode27Slide)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode28TerrainFallWithItemEffect)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode29Crash)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode31AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode32AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode33AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode34AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode35AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode36AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode37AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode38AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode39AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode40Stun)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode41AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode42AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode43AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode44AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode45AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode46AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode47AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode48AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode49AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode50AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode51AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode52AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode53AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode54AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode55AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode56AerialTrick)
PHC_MODE_RETURNING_TO_RIDING(updateRacePlayerMode57AerialTrick)

#undef PHC_MODE_RETURNING_TO_RIDING

namespace {
struct PostUpdate {
    uint32_t racer;
};
}  // namespace

// (racer): the post-update of the racer's mode, through racePlayerPostUpdateTable,
// then its final-lap status; a mode outside the table stops with the
// jump-table report.
PHC_STEP_FUNCTION(updateRacePlayerPostUpdate, PostUpdate) {
    self.racer = arg(ctx, 0);
    PHC_CHECK_JUMP_TABLE(updateRacePlayerPostUpdate, load_s16(rdram, self.racer + race_player::mode),
                         kRacePlayerModeCount, addr::updateRacePlayerPostUpdate, racePlayerPostUpdateTable);
    PHC_CALL_POINTER(load_u32(rdram, racePlayerPostUpdateTable +
                                         4 * static_cast<uint32_t>(load_s16(rdram, self.racer + race_player::mode))),
                     self.racer);
    PHC_CALL(updateRacePlayerFinalLapStatus, self.racer);
    PHC_END;
}

// The per-mode post-updates (a0 the racer): no contact test, no landing.
void updateRacePlayerPostUpdateMode00(uint8_t*, uint32_t) {}
void updateRacePlayerPostUpdateAirborneLaunch(uint8_t*, uint32_t) {}
void updateRacePlayerPostUpdateMode22(uint8_t*, uint32_t) {}
void updateRacePlayerPostUpdateAirborneTrick(uint8_t*, uint32_t) {}
void updateRacePlayerPostUpdateMode29(uint8_t*, uint32_t) {}
void updateRacePlayerPostUpdateCourseObject(uint8_t*, uint32_t) {}
void updateRacePlayerPostUpdateNoop(uint8_t*, uint32_t) {}

PHC_PLAIN_FUNCTION(updateRacePlayerPostUpdateMode00)
PHC_PLAIN_FUNCTION(updateRacePlayerPostUpdateAirborneLaunch)
PHC_PLAIN_FUNCTION(updateRacePlayerPostUpdateMode22)
PHC_PLAIN_FUNCTION(updateRacePlayerPostUpdateAirborneTrick)
PHC_PLAIN_FUNCTION(updateRacePlayerPostUpdateMode29)
PHC_PLAIN_FUNCTION(updateRacePlayerPostUpdateCourseObject)
PHC_PLAIN_FUNCTION(updateRacePlayerPostUpdateNoop)

// ---- The race task's phases after the lap-count screen ----

namespace {
void toRaceExit(uint8_t* rdram) { setCurrentGameTaskCallback(rdram, addr::finalizeRaceExitFlow, 0); }
}  // namespace

// The set-up: no scene yet, so the race ends at once.
PHC_STEP_FUNCTION(initRaceSceneFlow) {
    toRaceExit(rdram);
    PHC_END;
}

// The opening goes to the start.
PHC_STEP_FUNCTION(fadeOutPassAwardCelebrationFlow) {
    setCurrentGameTaskCallback(rdram, addr::startRaceGameplayFlow, 0);
    PHC_END;
}
PHC_STEP_FUNCTION(fadeInRaceGameplayViewports) {
    setCurrentGameTaskCallback(rdram, addr::startRaceGameplayFlow, 0);
    PHC_END;
}

// The start: the callback tasks (the countdown among them) run until screenExitCode
// bit 0 clears, then the race goes to its exit.
PHC_STEP_FUNCTION(startRaceGameplayFlow) {
    PHC_CALL(updateCallbackTasks);
    if ((load_u32(rdram, screenExitCode) & 1) == 0) {
        toRaceExit(rdram);
    }
    PHC_END;
}

#define PHC_PHASE_TO_RACE_EXIT(N) \
    PHC_STEP_FUNCTION(N) {        \
        toRaceExit(rdram);        \
        PHC_END;                  \
    }

PHC_PHASE_TO_RACE_EXIT(updateRaceGameplayFlow)
PHC_PHASE_TO_RACE_EXIT(waitRaceFinishResultsFlow)
PHC_PHASE_TO_RACE_EXIT(zoomRaceWinnerViewport)
PHC_PHASE_TO_RACE_EXIT(prepareRaceResultsFlow)
PHC_PHASE_TO_RACE_EXIT(updateRaceResultsFlow)
PHC_PHASE_TO_RACE_EXIT(updateRaceResultsMusicFlow)
PHC_PHASE_TO_RACE_EXIT(fadeOutRaceResultsFlow)
PHC_PHASE_TO_RACE_EXIT(initRaceGhostReplayFlow)
PHC_PHASE_TO_RACE_EXIT(updateRaceGhostReplayFlow)
PHC_PHASE_TO_RACE_EXIT(fadeOutRaceGhostReplayFlow)

#undef PHC_PHASE_TO_RACE_EXIT

// ---- Services of the racers' frame ----

// The input history keeps nothing yet: recording drops the frame, and playing
// leaves the racer's buttons and stick as the frame before left them.
void recordRaceInputHistoryFrame(uint8_t*, uint32_t) {}
void playRaceInputHistoryFrame(uint8_t*, uint32_t) {}

PHC_PLAIN_FUNCTION(recordRaceInputHistoryFrame)
PHC_PLAIN_FUNCTION(playRaceInputHistoryFrame)

// ---- Services the course scene and its objects call ----

// First callbacks of the pre-race intro actors (a0 the task): the task stays
// and does nothing.
namespace {
void idleRaceTask(uint8_t* rdram, uint32_t task) { setCallbackTaskCallback(rdram, task, addr::noopCallbackTask); }
}  // namespace

void initRaceIntroModelMeshes(uint8_t* rdram, uint32_t task) { idleRaceTask(rdram, task); }
void initRaceIntroBillboard(uint8_t* rdram, uint32_t task) { idleRaceTask(rdram, task); }
void initRaceIntroAnimatedBillboards(uint8_t* rdram, uint32_t task) { idleRaceTask(rdram, task); }
void initRaceIntroFlyoverActor(uint8_t* rdram, uint32_t task) { idleRaceTask(rdram, task); }
void initRaceUiThrownTrailObstacle(uint8_t* rdram, uint32_t task) { idleRaceTask(rdram, task); }

PHC_PLAIN_FUNCTION(initRaceIntroModelMeshes)
PHC_PLAIN_FUNCTION(initRaceIntroBillboard)
PHC_PLAIN_FUNCTION(initRaceIntroAnimatedBillboards)
PHC_PLAIN_FUNCTION(initRaceIntroFlyoverActor)
PHC_PLAIN_FUNCTION(initRaceUiThrownTrailObstacle)

// The thrown-trail obstacle's task with its place, as the item code creates it.
uint32_t spawnRaceUiThrownTrailObstacle(uint8_t* rdram, uint32_t surface, int32_t x, int32_t z, uint32_t heading) {
    const uint32_t task = createCallbackTask(rdram, addr::initRaceUiThrownTrailObstacle, 0, 100);
    if (task != 0) {
        store_s32(rdram, task + 0x18, x);
        store_s32(rdram, task + 0x20, z);
        store_u16(rdram, task + 0x24, static_cast<uint16_t>(surface));
        store_u16(rdram, task + 0x26, static_cast<uint16_t>((heading + 2048) & 0xFFF));
    }
    return task;
}
PHC_PLAIN_FUNCTION(spawnRaceUiThrownTrailObstacle)

}  // namespace game
