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

// The hit reactions' effects whose own code has not landed: no stun icons yet,
// and the spin-hit transition and heavy-knockdown trail tasks end at once (a0
// the task).
void spawnRaceUiStunOrbitingIcons(uint8_t*, int16_t) {}
void initRaceUiSpinHitTransitionEffect(uint8_t* rdram, uint32_t task) { removeCallbackTask(rdram, task); }
void initRaceUiHeavyKnockdownTrailEffect(uint8_t* rdram, uint32_t task) { removeCallbackTask(rdram, task); }

PHC_PLAIN_FUNCTION(spawnRaceUiStunOrbitingIcons)
PHC_PLAIN_FUNCTION(initRaceUiSpinHitTransitionEffect)
PHC_PLAIN_FUNCTION(initRaceUiHeavyKnockdownTrailEffect)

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
