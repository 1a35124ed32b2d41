// Services of later race components that the racers call, with the smallest
// bodies that keep the racers' side of each contract: start tasks that end at once, mode handlers that return the racer
// to riding, spark bursts that make no sparks, trick sparkles that end at once and the race's later phases. Each is
// replaced by its own component's function, which then takes over its Functions.def line.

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
#include "game/race/flow/FunctionIds.h"
#include "game/race/flow/RaceControl.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "game/race/racer/RacerDrawing.h"
#include "game/race/racer/RacerHitReactions.h"
#include "game/race/racer/RacerServices.h"

namespace game {

// ---- The result screens and services the results call ----

// A result screen is confirmed at once (screenExitCode bit 0x10) and ends, so
// a race still reaches its exit (a0 the task).
namespace {
void confirmResultScreen(uint8_t* rdram, uint32_t task) {
    store_u32(rdram, screenExitCode, load_u32(rdram, screenExitCode) | race_exit::resultConfirmed);
    removeCallbackTask(rdram, task);
}
}  // namespace

void initRaceUiCourseStats(uint8_t* rdram, uint32_t task) { confirmResultScreen(rdram, task); }
void initRaceUiCourseRecordPayout(uint8_t* rdram, uint32_t task) { confirmResultScreen(rdram, task); }
void initRaceUiHitPrizePayout(uint8_t* rdram, uint32_t task) { confirmResultScreen(rdram, task); }
void initRaceUiTrickPrizePayout(uint8_t* rdram, uint32_t task) { confirmResultScreen(rdram, task); }
// No award badge and no confetti yet: their tasks end at once.
void updateRaceUiResultAwardBadgeDelay(uint8_t* rdram, uint32_t task) { removeCallbackTask(rdram, task); }
void initFallingConfetti(uint8_t* rdram, uint32_t task) { removeCallbackTask(rdram, task); }
// No replay area is kept: the run's replay is refused, so the ghost replay
// says it is unavailable.
int32_t saveRaceRecordReplayData(uint8_t*) { return 1; }

PHC_PLAIN_FUNCTION(initRaceUiCourseStats)
PHC_PLAIN_FUNCTION(initRaceUiCourseRecordPayout)
PHC_PLAIN_FUNCTION(initRaceUiHitPrizePayout)
PHC_PLAIN_FUNCTION(initRaceUiTrickPrizePayout)
PHC_PLAIN_FUNCTION(updateRaceUiResultAwardBadgeDelay)
PHC_PLAIN_FUNCTION(initFallingConfetti)
PHC_PLAIN_FUNCTION(saveRaceRecordReplayData)

// ---- Services of the racers' frame ----

// The input history keeps nothing yet: recording drops the frame, and playing
// leaves the racer's buttons and stick as the frame before left them.
void recordRaceInputHistoryFrame(uint8_t*, uint32_t) {}
void playRaceInputHistoryFrame(uint8_t*, uint32_t) {}
// No speed fan yet.
void updateSpeedFanEffect(uint8_t*, uint32_t) {}

PHC_PLAIN_FUNCTION(recordRaceInputHistoryFrame)
PHC_PLAIN_FUNCTION(playRaceInputHistoryFrame)
PHC_PLAIN_FUNCTION(updateSpeedFanEffect)

// The hit reactions' effects whose own code has not landed: no stun icons yet,
// and the spin-hit transition and heavy-knockdown trail tasks end at once (a0
// the task).
void spawnRaceUiStunOrbitingIcons(uint8_t*, int16_t) {}
void initRaceUiSpinHitTransitionEffect(uint8_t* rdram, uint32_t task) { removeCallbackTask(rdram, task); }
void initRaceUiHeavyKnockdownTrailEffect(uint8_t* rdram, uint32_t task) { removeCallbackTask(rdram, task); }

PHC_PLAIN_FUNCTION(spawnRaceUiStunOrbitingIcons)
PHC_PLAIN_FUNCTION(initRaceUiSpinHitTransitionEffect)
PHC_PLAIN_FUNCTION(initRaceUiHeavyKnockdownTrailEffect)

// The items' and actions' effect tasks end at once (a0 the task); the spawned
// effects do nothing yet.
void initForwardActionProjectileEffect(uint8_t* rdram, uint32_t task) { removeCallbackTask(rdram, task); }
void startSpeedFanEffect(uint8_t*, uint32_t) {}
void spawnRacePlayerSparkleEffect(uint8_t*, int16_t) {}
void spawnGhostSlowdownTargets(uint8_t*, int16_t) {}

PHC_PLAIN_FUNCTION(initForwardActionProjectileEffect)
PHC_PLAIN_FUNCTION(startSpeedFanEffect)
PHC_PLAIN_FUNCTION(spawnRacePlayerSparkleEffect)
PHC_PLAIN_FUNCTION(spawnGhostSlowdownTargets)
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

// ---- Services of the replays the race set-up calls ----

// No replay grid is kept yet.
void clearRaceReplayCourseGrid(uint8_t*) {}
// The stored record in slot 7 is not decoded: it is left inactive, so a time
// trial runs without a ghost.
void loadCurrentRaceRecordReplayData(uint8_t* rdram) {
    const RelocatableHeapHandle handle = getAssetHandle(rdram, kRaceStoredReplaySlot);
    if (handle >= 0) {
        store_u8(rdram, getRelocatableHeapBlockBase(rdram, handle) + race_input_history::active, 0);
    }
}

// No replay snapshot is kept.
void saveRaceReplayCourseGridEntry(uint8_t*) {}

PHC_PLAIN_FUNCTION(clearRaceReplayCourseGrid)
PHC_PLAIN_FUNCTION(loadCurrentRaceRecordReplayData)
PHC_PLAIN_FUNCTION(saveRaceReplayCourseGridEntry)

// No snapshot was kept, so none is pending and none can be loaded: the ghost
// replay has nothing to show and the race exits.
uint32_t hasPendingRaceReplayCourseGridEntry(uint8_t*) { return 0; }
uint32_t loadNextRaceReplayCourseGridEntry(uint8_t*) { return 0; }

PHC_PLAIN_FUNCTION(hasPendingRaceReplayCourseGridEntry)
PHC_PLAIN_FUNCTION(loadNextRaceReplayCourseGridEntry)

}  // namespace game
