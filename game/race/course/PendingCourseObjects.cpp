// Course objects whose own code has not landed: each first callback switches
// its task to the kernel's noopCallbackTask, so the scene's task lists, quotas
// and update order are already the game's while the objects do nothing. The
// patrol penguins' spawn function creates and fills its task as the game does.
// Each is replaced by its object's own function, which then takes over its
// Functions.def line.

#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/course/FunctionIds.h"

namespace game {

namespace {
void idleCourseObject(uint8_t* rdram, uint32_t task) { setCallbackTaskCallback(rdram, task, addr::noopCallbackTask); }

// The patrol penguin's fields the spawn function fills.
namespace patrol_penguin {
inline constexpr uint32_t pointAX = 0x24;
inline constexpr uint32_t pointAZ = 0x2C;
inline constexpr uint32_t pointBX = 0x30;
inline constexpr uint32_t pointBZ = 0x38;
inline constexpr uint32_t surfaceHint = 0x3C;
}  // namespace patrol_penguin
}  // namespace

#define PHC_IDLE_COURSE_OBJECT(N)                                            \
    void N(uint8_t* rdram, uint32_t task) { idleCourseObject(rdram, task); } \
    PHC_PLAIN_FUNCTION(N)

PHC_IDLE_COURSE_OBJECT(initRaceCourseScrollingTexture)
PHC_IDLE_COURSE_OBJECT(initCourseTextureMarkers)
PHC_IDLE_COURSE_OBJECT(initCourseWaterLayer)
PHC_IDLE_COURSE_OBJECT(initWhirlaLandCarousel)
PHC_IDLE_COURSE_OBJECT(initWhirlaLandFerrisWheel)
PHC_IDLE_COURSE_OBJECT(initWhirlaLandSpinningCabinRide)
PHC_IDLE_COURSE_OBJECT(initWhirlaLandTeacupBumper)
PHC_IDLE_COURSE_OBJECT(initRacePickup)
PHC_IDLE_COURSE_OBJECT(updateFallingRockSpawner)
PHC_IDLE_COURSE_OBJECT(initFrostelMountainSnowParticles)
PHC_IDLE_COURSE_OBJECT(initRaceCourseCoinMarkers)
PHC_IDLE_COURSE_OBJECT(initRaceScoreAttackRings)
PHC_IDLE_COURSE_OBJECT(initCourseCollectibleSprites)
PHC_IDLE_COURSE_OBJECT(initCourseStartFinishSprite)
PHC_IDLE_COURSE_OBJECT(initRaceCourseRankModel)
PHC_IDLE_COURSE_OBJECT(initCourseGateObject)
PHC_IDLE_COURSE_OBJECT(initCourseTriggerVolume)
PHC_IDLE_COURSE_OBJECT(initPatrolPenguin)

#undef PHC_IDLE_COURSE_OBJECT

// (surfaceHint, xA, zA, xB, zB), the fifth argument on the stack.
uint32_t spawnPatrolPenguin(uint8_t* rdram, uint32_t surfaceHint, int32_t xA, int32_t zA, int32_t xB, int32_t zB) {
    const uint32_t task = createCallbackTask(rdram, addr::initPatrolPenguin, 0, 100);
    if (task != 0) {
        store_s32(rdram, task + patrol_penguin::pointAX, xA);
        store_s32(rdram, task + patrol_penguin::pointAZ, zA);
        store_s32(rdram, task + patrol_penguin::pointBX, xB);
        store_s32(rdram, task + patrol_penguin::pointBZ, zB);
        store_u16(rdram, task + patrol_penguin::surfaceHint, static_cast<uint16_t>(surfaceHint));
    }
    return task;
}

PHC_PLAIN_FUNCTION(spawnPatrolPenguin)

}  // namespace game
