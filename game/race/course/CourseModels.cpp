// The course's static models: the course model and its backdrop (one render
// task), the scenery placements and the solid prop placements. Each draw binds
// display-list segments 2 and 3 to the current bases of its asset blocks, read
// afresh at every draw because the heap may have moved them. Placement matrices
// are packed once, at init, into a heap block of their own (slot 34 for the
// scenery, 35 for the props); when that block cannot be had the task keeps 0
// in its matrix field and draws nothing, where the game would pack the
// matrices over address 0.

#include <cstdio>

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/CourseModels.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/course/FunctionIds.h"

namespace game {

using namespace course;

namespace {

namespace placement = race_course_scenery_object;

constexpr uint32_t kLoadModelView = 0x01020040;  // G_MTX: model-view, load, no push
constexpr uint32_t kPropRadius = 0x1C0000;       // 28.0
constexpr uint32_t kPropHeight = 0x480000;       // 72.0
constexpr uint32_t kPropHitFlags = 2;

// The stack frame of the functions that build a FixedTransform of their own.
constexpr uint32_t kTransformFrame = 0x38;
constexpr uint32_t kLocalTransform = 0x18;

void setSegment(uint8_t* rdram, uint32_t segment, uint32_t slot) {
    gfx::appendCommand(rdram, 0xBC000006u | (segment * 4u) << 8,
                       getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot)));
}

uint32_t courseId(const uint8_t* rdram) {
    return static_cast<uint32_t>(static_cast<int32_t>(load(rdram, raceSession + race_session::courseId)));
}

// The records of a placement list before its end record.
uint32_t placementCount(const uint8_t* rdram, uint32_t list) {
    uint32_t count = 0;
    while (load(rdram, list + placement::stride * count + placement::model) != placement::kEndOfList) {
        ++count;
    }
    return count;
}

// One 64-byte console matrix per placement record into a new heap block whose
// handle goes into the slot; the block's base, or 0 for an empty list or when
// the heap has no room (reported). `local` is a FixedTransform the caller owns.
uint32_t packPlacementMatrices(uint8_t* rdram, uint32_t list, uint32_t count, uint32_t slot, uint32_t local) {
    const RelocatableHeapHandle handle = allocRelocatableHeapBlock(rdram, count * kConsoleMatrixSize);
    setAssetHandle(rdram, slot, handle);
    if (handle == kNoRelocatableHeapBlock) {
        std::fprintf(stderr, "[race] %u placement matrices for slot %u: no room in the relocatable heap\n", count,
                     slot);
        return 0;
    }
    const uint32_t base = getRelocatableHeapBlockBase(rdram, handle);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = list + placement::stride * i;
        makeFixedRotationY(rdram, local, load(rdram, record + placement::heading));
        store(rdram, local + kFixedTransformTranslationOffset.x, load(rdram, record + placement::x));
        store(rdram, local + kFixedTransformTranslationOffset.y, load(rdram, record + placement::y));
        store(rdram, local + kFixedTransformTranslationOffset.z, load(rdram, record + placement::z));
        packFixedTransformMatrix(rdram, local, base + kConsoleMatrixSize * i);
    }
    return base;
}

// The visible placements of a list, each with its own matrix; segments 2 and 3
// go to the course objects' model blocks before the first one drawn.
void drawPlacements(uint8_t* rdram, uint32_t list, uint32_t matrices) {
    if (matrices == 0) {
        return;
    }
    bool segmentsSet = false;
    for (uint32_t i = 0;; ++i) {
        const uint32_t record = list + placement::stride * i;
        const int16_t model = load(rdram, record + placement::model);
        if (model == placement::kEndOfList) {
            break;
        }
        if (isPositionNearCurrentRaceViewportCamera(rdram, record + placement::x) == 0) {
            continue;
        }
        if (!segmentsSet) {
            gfx::appendCommand(rdram, gfx::kPipeSync, 0);
            setSegment(rdram, 2, kCourseObjectModelAssetSlot);
            setSegment(rdram, 3, kCourseObjectDataAssetSlot);
            segmentsSet = true;
        }
        gfx::appendCommand(rdram, kLoadModelView, matrices + kConsoleMatrixSize * i);
        gfx::appendCommand(rdram, gfx::kDisplayList,
                           load(rdram, raceCourseSceneryDisplayLists.at(static_cast<uint32_t>(model))));
    }
}

uint32_t sceneryList(const uint8_t* rdram) { return load(rdram, raceCourseSceneryLists.at(courseId(rdram))); }
uint32_t propList(const uint8_t* rdram, uint32_t task) {
    return load(rdram, raceCoursePropModelLists.at(load(rdram, task + callback_task::userId)));
}

// What the placement inits keep across their cache writeback.
struct PlacementInit {
    uint32_t task;
    uint32_t matrices;
    uint32_t count;
};

}  // namespace

// ---- The course model and backdrop ----

void initRaceCourseModelRenderTask(uint8_t* rdram, uint32_t task) {
    setCallbackTaskCallback(rdram, task, addr::updateRaceCourseModelRenderTask);
}

void updateRaceCourseModelRenderTask(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, sceneLayerRenderQueue(1), addr::renderRaceCourseModel, task);
    addRenderCallback(rdram, preRenderCallbackQueue, addr::renderRaceCourseBackdrop, task);
}

void renderRaceCourseModel(uint8_t* rdram, uint32_t) {
    if (courseModelDrawing(courseId(rdram)).model == 0) {
        return;  // the scene creates the task only for courses 0 to 9
    }
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    setSegment(rdram, 2, kCourseModelAssetSlot);
    setSegment(rdram, 3, kCourseModelDataAssetSlot);
    gfx::appendCommand(rdram, kLoadModelView, identityConsoleMatrix);
    gfx::appendCommand(rdram, gfx::kDisplayList, courseModelDrawing(courseId(rdram)).model);
}

PHC_PLAIN_FUNCTION(initRaceCourseModelRenderTask)
PHC_PLAIN_FUNCTION(updateRaceCourseModelRenderTask)
PHC_PLAIN_FUNCTION(renderRaceCourseModel)

// The backdrop centred on the current viewport's eye, with a matrix of its own
// in this viewport pass; nothing when the display-list scratch is full. `local`
// is the FixedTransform it builds the matrix from.
void renderRaceCourseBackdrop(uint8_t* rdram, uint32_t task, uint32_t local) {
    copy_guest(rdram, local, identityFixedTransform, kFixedTransformSize);
    const uint32_t camera = raceCameras + kRaceCameraSize * load(rdram, currentViewportIndex);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store(rdram, local + kFixedTransformTranslationOffset.at(axis),
              0u - load(rdram, camera + race_camera_eye::negated.at(axis)));
    }
    const uint32_t matrix = allocFixedTransformMatrix(rdram, local);
    store(rdram, task + course_model_task::backdropMatrix, matrix);
    if (matrix == 0 || courseModelDrawing(courseId(rdram)).model == 0) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    setSegment(rdram, 2, kCourseModelAssetSlot);
    setSegment(rdram, 3, kCourseModelDataAssetSlot);
    gfx::appendCommand(rdram, kLoadModelView, matrix);
    for (const uint32_t list : courseModelDrawing(courseId(rdram)).backdrop) {
        if (list != 0) {
            gfx::appendCommand(rdram, gfx::kDisplayList, list);
        }
    }
}

// (task): a leaf, so its FixedTransform lies in the frame below the caller's
// stack pointer, as the game's does.
PHC_PLAIN_ADAPTER(renderRaceCourseBackdrop) {
    game::renderRaceCourseBackdrop(rdram, arg(ctx, 0), stack_pointer(ctx) - kTransformFrame + kLocalTransform);
}

// ---- Scenery objects ----

// (task): the course's placement matrices, then the update.
PHC_STEP_FUNCTION(initRaceCourseSceneryObjects, PlacementInit) {
    self.task = arg(ctx, 0);
    open_stack_frame(ctx, kTransformFrame);
    self.count = placementCount(rdram, sceneryList(rdram));
    self.matrices = 0;
    if (self.count != 0) {
        self.matrices = packPlacementMatrices(rdram, sceneryList(rdram), self.count, kCourseSceneryMatrixAssetSlot,
                                              stack_pointer(ctx) + kLocalTransform);
        store(rdram, self.task + course_scenery_task::sceneryMatrices, self.matrices);
        if (self.matrices != 0) {
            PHC_CALL_NATIVE(osWritebackDCache, self.matrices, self.count * kConsoleMatrixSize);
        }
    }
    setCallbackTaskCallback(rdram, self.task, addr::updateRaceCourseSceneryObjects);
    close_stack_frame(ctx, kTransformFrame);
    PHC_END;
}

void updateRaceCourseSceneryObjects(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, sceneLayerRenderQueue(2), addr::renderRaceCourseSceneryObjects, task);
}

void renderRaceCourseSceneryObjects(uint8_t* rdram, uint32_t task) {
    drawPlacements(rdram, sceneryList(rdram), load(rdram, task + course_scenery_task::sceneryMatrices));
}

PHC_PLAIN_FUNCTION(updateRaceCourseSceneryObjects)
PHC_PLAIN_FUNCTION(renderRaceCourseSceneryObjects)

// ---- Prop models ----

// (task): the matrices of the prop list the task's user id picks, then the update.
PHC_STEP_FUNCTION(initRaceCoursePropModels, PlacementInit) {
    self.task = arg(ctx, 0);
    open_stack_frame(ctx, kTransformFrame);
    self.count = placementCount(rdram, propList(rdram, self.task));
    self.matrices = 0;
    if (self.count != 0) {
        self.matrices = packPlacementMatrices(rdram, propList(rdram, self.task), self.count, kCoursePropMatrixAssetSlot,
                                              stack_pointer(ctx) + kLocalTransform);
        store(rdram, self.task + course_prop_task::propMatrices, self.matrices);
        if (self.matrices != 0) {
            PHC_CALL_NATIVE(osWritebackDCache, self.matrices, self.count * kConsoleMatrixSize);
        }
    }
    setCallbackTaskCallback(rdram, self.task, addr::updateRaceCoursePropModels);
    close_stack_frame(ctx, kTransformFrame);
    PHC_END;
}

// Racers near a prop that some viewport's focus is near are pushed out of its
// cylinder; then the draw is queued.
void updateRaceCoursePropModels(uint8_t* rdram, uint32_t task) {
    const uint32_t list = propList(rdram, task);
    for (uint32_t record = list; load(rdram, record + placement::model) != placement::kEndOfList;
         record += placement::stride) {
        if (isPositionNearAnyRaceViewportFocus(rdram, record + placement::x) == 0) {
            continue;
        }
        pushRacePlayersOutOfCylinderAndApplyItemHit(rdram, record + placement::x, kPropRadius, kPropHeight,
                                                    kPropHitFlags);
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(2), addr::renderRaceCoursePropModels, task);
}

void renderRaceCoursePropModels(uint8_t* rdram, uint32_t task) {
    drawPlacements(rdram, propList(rdram, task), load(rdram, task + course_prop_task::propMatrices));
}

PHC_PLAIN_FUNCTION(updateRaceCoursePropModels)
PHC_PLAIN_FUNCTION(renderRaceCoursePropModels)

}  // namespace game
