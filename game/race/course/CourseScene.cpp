// The course scene set-up: initRaceCourseSceneTasks walks the course's steps
// (CourseScene.h) and creates its object tasks in the game's order, under the
// game's conditions, sets the course's fade colour and creates the item
// texture effects task for every course id.

#include "game/race/course/CourseScene.h"

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/ViewportDisplayLists.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseAssets.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/flow/FunctionIds.h"
#include "game/race/items/FunctionIds.h"

namespace game {

namespace course {

namespace {

// Builds a step that creates one task at the ordinary course priority. Leaving out userId stores
// kNoUserId, the marker create() tests for to pick the creation call without an id, so no table
// may use that value as a real id.
constexpr CourseSceneStep task(uint32_t callback, int32_t userId = kNoUserId,
                               SceneCondition condition = SceneCondition::always) {
    return {SceneOp::task, callback, kCourseObjectKind, kCourseObjectPriority, userId, condition};
}
// Like task() without an id or condition, but at kLateObjectPriority. Only the priority differs:
// the step is still created at its place in the table.
constexpr CourseSceneStep lateTask(uint32_t callback) {
    return {SceneOp::task, callback, kCourseObjectKind, kLateObjectPriority, kNoUserId, SceneCondition::always};
}
// Builds a step for work other than a single task. The zero callback, kind and priority are never
// read, because the switch in initRaceCourseSceneTasks uses those fields only for SceneOp::task.
constexpr CourseSceneStep op(SceneOp what, SceneCondition condition = SceneCondition::always) {
    return {what, 0, 0, 0, kNoUserId, condition};
}

// Rows run from top to bottom, so their order is the creation order. The last row and the score
// step complement each other: with frontEndMode 1 and raceType 1 the score step creates the rings
// and noScoreRings drops the texture markers.
constexpr CourseSceneStep kCourse0[] = {
    task(addr::initRaceCourseModelRenderTask),
    task(addr::initRaceCourseSceneryObjects),
    task(addr::initCourseGateObject),
    task(addr::initRaceCourseRankModel, 0),
    task(addr::initRaceCourseRankModel, 1),
    task(addr::initCourseWaterLayer, 0),
    op(SceneOp::pickups, SceneCondition::course0Pickups),
    op(SceneOp::score),
    task(addr::initCourseTextureMarkers, kNoUserId, SceneCondition::noScoreRings),
};
// The score step carries no condition because its case in the switch checks the mode itself. It
// needs frontEndMode 1 while the standard steps need 0, so one run never creates both the pickups
// and the score objects.
constexpr CourseSceneStep kCourse1[] = {
    task(addr::initRaceCourseModelRenderTask),
    task(addr::initCourseTextureMarkers),
    op(SceneOp::penguins),
    task(addr::initRaceCourseSceneryObjects),
    task(addr::initRaceCourseScrollingTexture, 6),
    task(addr::initRaceCourseScrollingTexture, 7),
    task(addr::initCourseTriggerVolume, 0),
    task(addr::initRaceCoursePropModels, 0),
    task(addr::initCourseGateObject),
    task(addr::updateFallingRockSpawner, 0),
    task(addr::updateFallingRockSpawner, 1),
    task(addr::initRaceCourseRankModel, 1),
    op(SceneOp::pickups, SceneCondition::standard),
    op(SceneOp::thrownTrail, SceneCondition::standard),
    op(SceneOp::score),
};
// Scrolling texture ids are shared out over all courses rather than restarting in each: 2 here, 6
// and 7 in course 1, 4 and 5 in course 4, 0 and 1 in course 5, 3 in course 7.
constexpr CourseSceneStep kCourse2[] = {
    task(addr::initRaceCourseModelRenderTask),
    task(addr::initRaceCourseSceneryObjects),
    task(addr::initCourseGateObject),
    task(addr::initRaceCourseScrollingTexture, 2),
    task(addr::initCourseStartFinishSprite, 0),
    task(addr::initCourseStartFinishSprite, 1),
    op(SceneOp::pickups, SceneCondition::standard),
};
// The flyover depends only on playerCount being 1, so unlike the pickups it is also created when
// frontEndMode or modePreview is not 0.
constexpr CourseSceneStep kCourse3[] = {
    task(addr::initRaceCourseModelRenderTask),
    task(addr::initRaceCourseSceneryObjects),
    task(addr::initCourseGateObject),
    task(addr::initCourseWaterLayer, 1),
    task(addr::initCourseWaterLayer, 2),
    task(addr::initRaceCourseRankModel, 1),
    task(addr::initRaceIntroModelMeshes),
    op(SceneOp::pickups, SceneCondition::standard),
    task(addr::initRaceIntroFlyoverActor, kNoUserId, SceneCondition::singlePlayer),
};
// The ten bumpers are separate tasks of one callback, told apart by user ids 0 to 9. They come
// last, after the pickups, so they are also the last to ask for a task.
constexpr CourseSceneStep kCourse4[] = {
    task(addr::initRaceCourseModelRenderTask),
    task(addr::initRaceCourseSceneryObjects),
    task(addr::initCourseGateObject),
    task(addr::initWhirlaLandCarousel, 0),
    task(addr::initWhirlaLandFerrisWheel, 0),
    task(addr::initWhirlaLandSpinningCabinRide, 0),
    task(addr::initRaceCourseScrollingTexture, 4),
    task(addr::initRaceCourseScrollingTexture, 5),
    task(addr::initRaceCourseRankModel, 1),
    op(SceneOp::pickups, SceneCondition::standard),
    task(addr::initWhirlaLandTeacupBumper, 0),
    task(addr::initWhirlaLandTeacupBumper, 1),
    task(addr::initWhirlaLandTeacupBumper, 2),
    task(addr::initWhirlaLandTeacupBumper, 3),
    task(addr::initWhirlaLandTeacupBumper, 4),
    task(addr::initWhirlaLandTeacupBumper, 5),
    task(addr::initWhirlaLandTeacupBumper, 6),
    task(addr::initWhirlaLandTeacupBumper, 7),
    task(addr::initWhirlaLandTeacupBumper, 8),
    task(addr::initWhirlaLandTeacupBumper, 9),
};
// Two steps share a row here; the order runs across each row before going down, so both scrolling
// textures precede the scenery.
constexpr CourseSceneStep kCourse5[] = {
    task(addr::initRaceCourseModelRenderTask),      task(addr::initRaceCourseScrollingTexture, 0),
    task(addr::initRaceCourseScrollingTexture, 1),  task(addr::initRaceCourseSceneryObjects),
    task(addr::initRaceCourseRankModel, 1),         task(addr::initCourseGateObject),
    op(SceneOp::pickups, SceneCondition::standard),
};
constexpr CourseSceneStep kCourse6[] = {
    task(addr::initRaceCourseModelRenderTask),
    lateTask(addr::initFrostelMountainSnowParticles),
    task(addr::initRaceCourseSceneryObjects),
    task(addr::initCourseGateObject),
    task(addr::initRaceIntroModelMeshes),
    task(addr::initRaceIntroBillboard, 0),
    task(addr::initRaceIntroBillboard, 1),
    task(addr::initRaceIntroBillboard, 2),
    task(addr::initRaceCourseRankModel, 1),
    op(SceneOp::pickups, SceneCondition::standard),
    task(addr::initRaceIntroFlyoverActor, kNoUserId, SceneCondition::singlePlayer),
};
// Has no pickups step, which agrees with the empty pickup list in this course's kScenes row. A
// list added there would have no effect without a step here.
constexpr CourseSceneStep kCourse7[] = {
    task(addr::initRaceCourseModelRenderTask),
    task(addr::initRaceCourseScrollingTexture, 3),
    task(addr::initCourseTriggerVolume, 1),
    task(addr::initRaceCourseSceneryObjects),
};
constexpr CourseSceneStep kCourse8[] = {
    task(addr::initRaceCourseModelRenderTask),
    task(addr::initRaceCourseSceneryObjects),
    task(addr::initCourseGateObject),
    task(addr::initRaceCourseRankModel, 1),
    op(SceneOp::pickups, SceneCondition::standard),
};
constexpr CourseSceneStep kCourse9[] = {
    task(addr::initRaceCourseModelRenderTask),
    task(addr::initRaceCourseSceneryObjects),
    task(addr::initCourseGateObject),
    task(addr::initRaceIntroAnimatedBillboards),
    task(addr::initRaceCourseRankModel, 1),
    op(SceneOp::pickups, SceneCondition::course9Pickups),
    op(SceneOp::score),
};

// These lists hold the user ids handed to initRacePickup, one task per entry in list order. No id
// appears in two lists, and each must fit in a uint8_t; the highest in use is 106.
constexpr uint8_t kPickups0[] = {0, 1, 2, 3, 4, 5, 63, 78, 79, 80, 81, 82};
constexpr uint8_t kPickups1[] = {6, 7, 8, 9, 10, 11, 12, 13, 83, 84, 85, 86};
constexpr uint8_t kPickups2[] = {14, 15, 16, 17, 18, 19, 20, 66, 87, 88, 89};
constexpr uint8_t kPickups3[] = {21, 22, 23, 24, 25, 26, 27, 28, 29, 67, 68, 69, 90, 91, 92, 93};
constexpr uint8_t kPickups4[] = {30, 31, 32, 33, 34, 35, 36, 37, 38, 94, 95, 96};
constexpr uint8_t kPickups5[] = {39, 40, 41, 42, 43, 44, 45, 46, 64, 65, 97, 98, 99, 100, 101, 102};
constexpr uint8_t kPickups6[] = {47, 48, 49, 50, 51, 52, 53, 54, 103, 104, 105, 106};
constexpr uint8_t kPickups8[] = {70, 71, 72, 73, 74, 75};
// Ids need not be consecutive: 58 is skipped here and appears in no other list.
constexpr uint8_t kPickups9[] = {55, 56, 57, 59, 60, 61};

// Indexed directly by course id, so row order must follow the ids. Each row gives the steps, the
// pickup ids and the fade colour, whose leading flag selects the setter: only course 6 uses the
// title fade, the others the boot fade.
const CourseScene kScenes[kCourseSceneCount] = {
    {kCourse0, kPickups0, {false, 128, 192, 255}}, {kCourse1, kPickups1, {false, 255, 128, 0}},
    {kCourse2, kPickups2, {false, 0, 0, 50}},      {kCourse3, kPickups3, {false, 130, 175, 255}},
    {kCourse4, kPickups4, {false, 0, 0, 64}},      {kCourse5, kPickups5, {false, 240, 230, 190}},
    {kCourse6, kPickups6, {true, 255, 255, 255}},  {kCourse7, {}, {false, 255, 255, 255}},
    {kCourse8, kPickups8, {false, 255, 255, 255}}, {kCourse9, kPickups9, {false, 32, 64, 80}},
};

// The inputs the conditions read, taken once.
struct SceneInputs {
    // The fields are filled by position in initRaceCourseSceneTasks, and all have the same type,
    // so reordering them here without reordering the loads there would still compile and swap the
    // values.
    uint8_t playerCount;
    uint8_t titleDemo;
    // Loaded from trainingFlag but used as a number: course9Pickups distinguishes 0, 7 and 8 from
    // the rest.
    uint8_t lesson;
    uint8_t modePreview;
    uint8_t raceType;
    // The one input read from frontEndSession; the others come from raceSession.
    uint8_t frontEndMode;
};

// Decides from the snapshot alone, without reading rdram, so a step's answer cannot depend on
// tasks created before it.
bool holds(SceneCondition condition, const SceneInputs& in) {
    const bool standard = in.frontEndMode == 0 && in.modePreview == 0;
    switch (condition) {
        case SceneCondition::always:
            return true;
        case SceneCondition::standard:
            return standard;
        case SceneCondition::course0Pickups:
            // Stricter than standard: a title demo or any nonzero lesson also suppresses the
            // pickups.
            return in.frontEndMode == 0 && in.titleDemo == 0 && in.lesson == 0 && in.modePreview == 0;
        case SceneCondition::course9Pickups:
            // With both modes 0, lesson 7 passes and lesson 3 fails.
            return standard && (in.lesson == 0 || in.lesson == 7 || in.lesson == 8);
        case SceneCondition::singlePlayer:
            return in.playerCount == 1;
        case SceneCondition::noScoreRings:
            // Both values must match to drop the step: frontEndMode 1 with raceType 0 still keeps
            // the markers.
            return !(in.frontEndMode == 1 && in.raceType == 1);
    }
    // Reached only by a value outside the cases above; such a step is skipped.
    return false;
}

void create(uint8_t* rdram, uint32_t callback, uint32_t kind, uint32_t priority, int32_t userId) {
    // A task its quota cannot hold is simply absent; the next creations go on.
    if (userId == kNoUserId) {
        createCallbackTask(rdram, callback, kind, priority);
    } else {
        createCallbackTaskWithUserId(rdram, callback, kind, priority, static_cast<uint32_t>(userId));
    }
}

}  // namespace

// Does no range check, so the caller must first make sure courseId is below kCourseSceneCount. The
// reference is to static data and stays valid.
const CourseScene& courseScene(uint32_t courseId) { return kScenes[courseId]; }

}  // namespace course

using namespace course;

// (): the course's object tasks, its fade colour and the item texture effects.
void initRaceCourseSceneTasks(uint8_t* rdram) {
    // Taken before the first task is created, so all steps are judged by the same values.
    const SceneInputs in{
        load(rdram, raceSession + race_session::playerCount),
        load(rdram, raceSession + race_session::titleDemoFlag),
        load(rdram, raceSession + race_session::trainingFlag),
        load(rdram, raceSession + race_session::modePreviewIndex),
        load(rdram, raceSession + race_session::raceType),
        load(rdram, frontEndSession + front_end_session::gameMode),
    };
    const bool multiplayer = in.playerCount != 1;
    // The off setting counts only when playerCount is not 1: a single player keeps the pickups
    // even if it is nonzero. The collectibles follow the same rule with their own setting.
    const bool pickupsAllowed = !(multiplayer && load(rdram, pickupsOffSetting) != 0);
    const bool collectiblesAllowed = !(multiplayer && load(rdram, collectiblesOffSetting) != 0);

    const int16_t courseId = load(rdram, raceSession + race_session::courseId);
    // The cast makes one comparison cover both ends: an id of -1 becomes 4294967295 and fails like
    // one that is too large. Either way the steps and the fade colour are skipped.
    if (static_cast<uint32_t>(courseId) < kCourseSceneCount) {
        const CourseScene& scene = courseScene(static_cast<uint32_t>(courseId));
        for (const CourseSceneStep& step : scene.steps) {
            if (!holds(step.condition, in)) {
                continue;
            }
            switch (step.op) {
                case SceneOp::task:
                    create(rdram, step.callback, step.kind, step.priority, step.userId);
                    break;
                case SceneOp::pickups:
                    // One task without an id serves the collectibles, and it is created ahead of
                    // the pickups. The two settings are independent, so either group can appear
                    // alone.
                    if (collectiblesAllowed) {
                        create(rdram, addr::initCourseCollectibleSprites, kCourseObjectKind, kCourseObjectPriority,
                               kNoUserId);
                    }
                    if (pickupsAllowed) {
                        for (const uint8_t id : scene.pickups) {
                            create(rdram, addr::initRacePickup, kCourseObjectKind, kCourseObjectPriority, id);
                        }
                    }
                    break;
                case SceneOp::thrownTrail:
                    spawnRaceUiThrownTrailObstacle(rdram, kThrownTrailSurface, static_cast<int32_t>(kThrownTrailX),
                                                   static_cast<int32_t>(kThrownTrailZ), kThrownTrailHeading);
                    break;
                case SceneOp::score:
                    // The race type picks the object as well as its priority: 0 gives coin markers
                    // at the ordinary one, 1 gives rings at the late one. Other types or modes
                    // create nothing.
                    if (in.frontEndMode == 1) {
                        if (in.raceType == 0) {
                            create(rdram, addr::initRaceCourseCoinMarkers, kCourseObjectKind, kCourseObjectPriority,
                                   kNoUserId);
                        } else if (in.raceType == 1) {
                            create(rdram, addr::initRaceScoreAttackRings, kCourseObjectKind, kLateObjectPriority,
                                   kNoUserId);
                        }
                    }
                    break;
                case SceneOp::penguins:
                    // One spawn call per beat, each passing the two end points A and B; the
                    // surface is the same for all.
                    for (const PatrolPenguinBeat& beat : kCourse1PatrolPenguins) {
                        spawnPatrolPenguin(rdram, kPatrolPenguinSurface, static_cast<int32_t>(beat.xA),
                                           static_cast<int32_t>(beat.zA), static_cast<int32_t>(beat.xB),
                                           static_cast<int32_t>(beat.zB));
                    }
                    break;
            }
        }
        if (scene.fade.title) {
            setTitleFadeColor(rdram, scene.fade.red, scene.fade.green, scene.fade.blue);
        } else {
            setBootFadeColor(rdram, scene.fade.red, scene.fade.green, scene.fade.blue);
        }
    }
    // Stands outside the range check, so it runs even when the course id selects no scene, and
    // after all the course's own tasks.
    createCallbackTask(rdram, addr::initRaceItemTextureEffects, kItemTextureEffectsKind, kItemTextureEffectsPriority);
}

PHC_PLAIN_FUNCTION(initRaceCourseSceneTasks)

}  // namespace game
