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

// ---- The race task's results phases ----

namespace {
void toRaceExit(uint8_t* rdram) { setCurrentGameTaskCallback(rdram, addr::finalizeRaceExitFlow, 0); }
}  // namespace

#define PHC_PHASE_TO_RACE_EXIT(N) \
    PHC_STEP_FUNCTION(N) {        \
        toRaceExit(rdram);        \
        PHC_END;                  \
    }

PHC_PHASE_TO_RACE_EXIT(prepareRaceResultsFlow)
PHC_PHASE_TO_RACE_EXIT(updateRaceResultsFlow)
PHC_PHASE_TO_RACE_EXIT(updateRaceResultsMusicFlow)
PHC_PHASE_TO_RACE_EXIT(fadeOutRaceResultsFlow)

#undef PHC_PHASE_TO_RACE_EXIT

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
