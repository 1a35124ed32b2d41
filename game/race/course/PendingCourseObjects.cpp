// Course objects whose own code has not landed: each first callback switches
// its task to the kernel's noopCallbackTask, so the scene's task lists, quotas
// and update order are already the game's while the objects do nothing.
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

}  // namespace

#define PHC_IDLE_COURSE_OBJECT(N)                                            \
    void N(uint8_t* rdram, uint32_t task) { idleCourseObject(rdram, task); } \
    PHC_PLAIN_FUNCTION(N)

PHC_IDLE_COURSE_OBJECT(initCourseWaterLayer)
PHC_IDLE_COURSE_OBJECT(initWhirlaLandCarousel)
PHC_IDLE_COURSE_OBJECT(initWhirlaLandFerrisWheel)
PHC_IDLE_COURSE_OBJECT(initWhirlaLandSpinningCabinRide)
PHC_IDLE_COURSE_OBJECT(initWhirlaLandTeacupBumper)
PHC_IDLE_COURSE_OBJECT(initFrostelMountainSnowParticles)

#undef PHC_IDLE_COURSE_OBJECT

}  // namespace game
