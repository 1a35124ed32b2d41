// The course's moving and colliding objects: the launch ramp and the lift exit
// (models that run a fixed path and delete themselves), the gate that swings
// open when racer mode 07 sets bit 0x4 of screenExitCode, the trigger volume
// that snaps racers onto its top and holds them with posts and side walls, the
// patrol penguins of course 1 and the falling rocks with their spawners. Every
// callback takes its task; positions are 16.16 and move in steps rotated by the
// object's orientation (rotation only). The vectors and transforms a callback
// builds for itself lie in the unused end of its task's user area, where the
// game keeps them on its stack.

#include "game/race/course/CourseMovingObjects.h"
#include <utility>

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GuestVectors.h"
#include "game/kernel/RandomNumbers.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/course/FunctionIds.h"

namespace game {

using namespace course;

namespace {

// The work area: an input vector, an output vector and a FixedTransform.
constexpr VectorField<int32_t> kWorkIn{0xE0};
// The three parts abut: the input vector takes 12 bytes from 0xE0, this output vector 12 from
// 0xEC, and the 32-byte transform runs from 0xF8 to 0x118. They are scratch shared by the helpers
// below, so a value that is still needed must be read out before the next helper call overwrites
// it.
constexpr uint32_t kWorkOut = 0xEC;
constexpr uint32_t kWorkTransform = 0xF8;  // to the end of the user area (0x118)

// Loads over the current model-view matrix without pushing, so each matrix has to hold the
// object's whole pose and nothing needs popping after a draw.
constexpr uint32_t kLoadModelView = 0x01020040;

bool raceFrozen(const uint8_t* rdram) { return load(rdram, raceSession + race_session::freezeFlag) != 0; }
// There is no range check: raceCourseInfo and gateEntry multiply the result by their record size,
// so both count on a course id that has a table entry.
uint32_t raceCourse(const uint8_t* rdram) {
    return static_cast<uint32_t>(static_cast<int32_t>(load(rdram, raceSession + race_session::courseId)));
}
uint32_t raceCourseInfo(const uint8_t* rdram) { return raceCourseInfoTable + kRaceCourseInfoSize * raceCourse(rdram); }
// Draw callbacks run once per viewport. This flag lets them build a matrix, or mark the old one
// stale, once per frame and share the result with the later viewports.
bool firstViewportPass(const uint8_t* rdram) { return load(rdram, isFirstViewportPass) != 0; }

// Signed overflow is undefined in C++, so the sum is formed in uint32_t and wraps: 0x7FFFFFFF + 1
// gives -0x80000000.
int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// Widens before negating, because -0x80000000 has no positive counterpart in 32 bits; here it
// gives 0x80000000.
int64_t magnitude(int32_t v) { return v < 0 ? -static_cast<int64_t>(v) : v; }

// dst += times x src, each axis wrapping.
void addVector(uint8_t* rdram, uint32_t dst, uint32_t src, int32_t times = 1) {
    // The axis variable is a byte offset, 0, 4 and 8 for x, y and z, not an index.
    for (uint32_t axis = 0; axis < 12; axis += 4) {
        // The product is taken in uint32_t so that it wraps like the addition that follows it.
        const auto scaled =
            static_cast<int32_t>(static_cast<uint32_t>(load_s32(rdram, src + axis)) * static_cast<uint32_t>(times));
        store_s32(rdram, dst + axis, wrapAdd(load_s32(rdram, dst + axis), scaled));
    }
}
void copyVector(uint8_t* rdram, uint32_t dst, uint32_t src) { copy_guest(rdram, dst, src, 12); }

// The translation of a FixedTransform from a position.
void setTranslation(uint8_t* rdram, uint32_t transform, uint32_t position) {
    // Only the translation is replaced and the rotation stays, so callers build or copy the
    // rotation first and then call this.
    copyVector(rdram, transform + kFixedTransformTranslationOffset, position);
}

// Pipe sync, segments 2 and 3 to the blocks of two asset slots, the matrix and
// the model.
void drawObjectModel(uint8_t* rdram, uint32_t matrix, uint32_t list, uint32_t slot2, uint32_t slot3) {
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    // The command word is 0xBC000006 with segment * 4 in bits 8 and up: segment 2 gives 0x0800 and
    // segment 3 gives 0x0C00. Both must be bound before the display list runs, because list
    // addresses such as 0x02000910 are offsets into segment 2.
    gfx::appendCommand(rdram, 0xBC000806, getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot2)));
    gfx::appendCommand(rdram, 0xBC000C06, getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot3)));
    // The matrix goes in ahead of the list because vertices are transformed by the model-view
    // matrix current when they are loaded.
    gfx::appendCommand(rdram, kLoadModelView, matrix);
    gfx::appendCommand(rdram, gfx::kDisplayList, list);
}
void drawCourseObjectModel(uint8_t* rdram, uint32_t matrix, uint32_t list) {
    drawObjectModel(rdram, matrix, list, kCourseObjectModelAssetSlot, kCourseObjectDataAssetSlot);
}

// The model updates call this outside their freeze test, so an object that has stopped moving in a
// frozen race is still drawn.
void queueDraw(uint8_t* rdram, uint32_t queue, uint32_t draw, uint32_t task) {
    addRenderCallback(rdram, queue, draw, task);
}

// The ramp's and the lift exit's model.
uint32_t rampModel(const uint8_t* rdram) { return raceCourse(rdram) == 8 ? 0x02003218 : 0x02000910; }

// position += step rotated by orientation, times `times`.
void stepAlong(uint8_t* rdram, uint32_t task, uint32_t orientation, uint32_t step, uint32_t position,
               int32_t times = 1) {
    // The step is rotated into the scratch output and is itself left alone, so it stays in the
    // object's own frame and can be used again next frame. With times above 1 the one rotated step
    // is added repeatedly, which is right only while the orientation does not change between the
    // steps.
    transformVec3iByFixedMatrix(rdram, orientation, step, task + kWorkOut);
    addVector(rdram, position, task + kWorkOut, times);
}

}  // namespace

// ---- Launch ramp ----

namespace {
namespace ramp = launch_ramp_object;
// Angles have 4096 units to a turn, so 0x400 adds a quarter turn to the table's yaw: a yaw of 0
// sends the ramp along 0x400, or 90 degrees.
FixedAngle rampYaw(const uint8_t* rdram) {
    return static_cast<FixedAngle>(load(rdram, raceCourseInfo(rdram) + race_course_info::launchRampYaw) + 0x400);
}
}  // namespace

void initLaunchRampCourseObject(uint8_t* rdram, uint32_t task) {
    store(rdram, task + ramp::frameCounter, ramp::kArcFrames);
    // For now localStep holds the start offset, not a step. It is rotated by the ramp's yaw into
    // position, and only afterwards does its z become the movement per frame; swapping the two
    // would start the ramp at the wrong place.
    storeVector(rdram, ramp::localStep.of(task), 0, 0, ramp::kPathOffsetZ);
    makeFixedRotationY(rdram, task + ramp::orientation, rampYaw(rdram));
    transformVec3iByFixedMatrix(rdram, task + ramp::orientation, task + ramp::localStep, task + ramp::position);
    store(rdram, task + ramp::localStep.z, ramp::kSlowStep);
    // Position holds just the rotated offset up to here; adding the course's ramp position turns
    // it into a world position.
    addVector(rdram, task + ramp::position, raceCourseInfo(rdram) + race_course_info::launchRampPosition);
    setCallbackTaskCallback(rdram, task, addr::updateLaunchRampCourseObjectArc);
}

// Moves the ramp straight along its yaw for kArcFrames unfrozen updates, slowly at first and then
// fast, and hands over to the exit. The counter is lowered before it is tested, so the update that
// brings it to 0 still makes its move.
void updateLaunchRampCourseObjectArc(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        const auto left = static_cast<int16_t>(load(rdram, task + ramp::frameCounter) - 1);
        store(rdram, task + ramp::frameCounter, left);
        // The test sees the lowered counter, so the last kFastFramesLeft moves, with left running
        // from kFastFramesLeft - 1 down to 0, use the fast step. Storing it again on each of them
        // changes nothing.
        if (left < ramp::kFastFramesLeft) {
            store(rdram, task + ramp::localStep.z, ramp::kFastStep);
        }
        stepAlong(rdram, task, task + ramp::orientation, task + ramp::localStep, task + ramp::position);
        // The last move of this phase has been made with the level orientation; the pitched one
        // applies from the next update on. localStep.z is not reset, so the exit begins at the
        // speed reached here.
        if (left == 0) {
            setCallbackTaskCallback(rdram, task, addr::updateLaunchRampCourseObjectExit);
            makeFixedRotationXY(rdram, task + ramp::orientation, ramp::kExitPitch, rampYaw(rdram));
            store(rdram, task + ramp::frameCounter, ramp::kExitFrames);
        }
    }
    queueDraw(rdram, sceneLayerRenderQueue(1), addr::renderLaunchRampCourseObject, task);
}

// Moves the ramp along its pitched orientation until the counter runs out, then deletes the task.
// The zero test comes first and returns, so no draw is queued for a removed task, and the removal
// does not wait for a freeze to end.
void updateLaunchRampCourseObjectExit(uint8_t* rdram, uint32_t task) {
    if (load(rdram, task + ramp::frameCounter) == 0) {
        removeCallbackTask(rdram, task);
        return;
    }
    if (!raceFrozen(rdram)) {
        store(rdram, task + ramp::frameCounter, static_cast<int16_t>(load(rdram, task + ramp::frameCounter) - 1));
        const int32_t z = load(rdram, task + ramp::localStep.z);
        // The step is lowered only while it is above kTopExitStep, so it may land below that bound
        // by less than one decrement and then holds. With a bound of 10 and a decrement of 4, a
        // step of 11 becomes 7 and stays there.
        if (z >= ramp::kTopExitStep + 1) {
            store(rdram, task + ramp::localStep.z, z - ramp::kExitAcceleration);
        }
        stepAlong(rdram, task, task + ramp::orientation, task + ramp::localStep, task + ramp::position);
    }
    queueDraw(rdram, sceneLayerRenderQueue(1), addr::renderLaunchRampCourseObject, task);
}

// Drawn with the yaw alone: the exit's pitch never shows.
void renderLaunchRampCourseObject(uint8_t* rdram, uint32_t task) {
    // The matrix is built before the camera test, so a later viewport that does see the ramp has
    // it even when the first viewport does not.
    if (firstViewportPass(rdram)) {
        makeFixedRotationY(rdram, task + kWorkTransform, rampYaw(rdram));
        setTranslation(rdram, task + kWorkTransform, task + ramp::position);
        store(rdram, task + ramp::drawMatrix, allocFixedTransformMatrix(rdram, task + kWorkTransform));
    }
    // A matrix of 0 means that the allocation found no room this frame; the model is then left out
    // in all viewports, since nothing after the first pass tries again.
    const uint32_t matrix = load(rdram, task + ramp::drawMatrix);
    if (matrix == 0 || isPositionNearCurrentRaceViewportCamera(rdram, task + ramp::position) == 0) {
        return;
    }
    drawCourseObjectModel(rdram, matrix, rampModel(rdram));
}

PHC_PLAIN_FUNCTION(initLaunchRampCourseObject)
PHC_PLAIN_FUNCTION(updateLaunchRampCourseObjectArc)
PHC_PLAIN_FUNCTION(updateLaunchRampCourseObjectExit)
PHC_PLAIN_FUNCTION(renderLaunchRampCourseObject)

// ---- Lift exit ----

namespace {
namespace lift = lift_exit_object;
// The orientation is rebuilt from the yaw each time and not turned further, so rounding errors do
// not pile up over the turn.
void setLiftOrientation(uint8_t* rdram, uint32_t task) {
    makeFixedRotationY(rdram, task + lift::orientation, load(rdram, task + lift::yaw));
}
}  // namespace

// Places the lift exit at a start offset from the course's lift position, turned by the table's
// yaw, then runs the first launch update itself, so the object moves and is drawn from this very
// call. Launch, turn and exit follow as separate callbacks.
void initLiftExitCourseObject(uint8_t* rdram, uint32_t task) {
    const uint32_t info = raceCourseInfo(rdram);
    store(rdram, task + lift::frameCounter, lift::kLaunchFrames);
    // As with the ramp, localStep first carries the start offset and gets the real step only once
    // the offset has been rotated into position.
    storeVector(rdram, lift::localStep.of(task), lift::kStartOffsetX, 0, lift::kStartOffsetZ);
    store(rdram, task + lift::yaw, load(rdram, info + race_course_info::liftExitYaw));
    setLiftOrientation(rdram, task);
    transformVec3iByFixedMatrix(rdram, task + lift::orientation, task + lift::localStep, task + lift::position);
    storeVector(rdram, lift::localStep.of(task), 0, 0, lift::kStep);
    const VectorCell<int32_t> origin{info + race_course_info::liftExitPosition};
    const VectorCell<int32_t> position{task + lift::position};
    store(rdram, position.x, wrapAdd(load(rdram, position.x), load(rdram, origin.x)));
    // Only y takes the extra kLift, and it is added after the rotation, so it is a plain rise in
    // world space.
    store(rdram, position.y, wrapAdd(load(rdram, position.y), wrapAdd(load(rdram, origin.y), lift::kLift)));
    store(rdram, position.z, wrapAdd(load(rdram, position.z), load(rdram, origin.z)));
    // The callback is set before the direct call because the launch update may itself replace it
    // when its counter reaches 0; setting it afterwards would undo that change.
    setCallbackTaskCallback(rdram, task, addr::updateLiftExitCourseObjectLaunch);
    updateLiftExitCourseObjectLaunch(rdram, task);
}

void updateLiftExitCourseObjectLaunch(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        const auto left = static_cast<int16_t>(load(rdram, task + lift::frameCounter) - 1);
        store(rdram, task + lift::frameCounter, left);
        // The yaw is constant during the launch, so one rotated step added twice covers the same
        // ground as the two separate half steps of the turn.
        stepAlong(rdram, task, task + lift::orientation, task + lift::localStep, task + lift::position, 2);
        if (left == 0) {
            setCallbackTaskCallback(rdram, task, addr::updateLiftExitCourseObjectTurn);
            store(rdram, task + lift::frameCounter, lift::kTurnFrames);
        }
    }
    queueDraw(rdram, sceneLayerRenderQueue(1), addr::renderLiftExitCourseObject, task);
}

// Curves the path for kTurnFrames unfrozen updates. Each update makes two half steps, turning by
// kTurnStep before each, so it travels two steps like a launch update while the yaw changes by 2 *
// kTurnStep.
void updateLiftExitCourseObjectTurn(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        const auto left = static_cast<int16_t>(load(rdram, task + lift::frameCounter) - 1);
        store(rdram, task + lift::frameCounter, left);
        for (int half = 0; half < 2; ++half) {
            // The yaw is lowered first, then the orientation is rebuilt, then the step is taken;
            // stepping any earlier would follow the previous heading.
            store(rdram, task + lift::yaw, static_cast<int16_t>(load(rdram, task + lift::yaw) - lift::kTurnStep));
            setLiftOrientation(rdram, task);
            stepAlong(rdram, task, task + lift::orientation, task + lift::localStep, task + lift::position);
        }
        // The exit keeps the yaw and orientation left by the last half step and goes on straight
        // from there.
        if (left == 0) {
            setCallbackTaskCallback(rdram, task, addr::updateLiftExitCourseObjectExit);
            store(rdram, task + lift::frameCounter, lift::kExitFrames);
        }
    }
    queueDraw(rdram, sceneLayerRenderQueue(1), addr::renderLiftExitCourseObject, task);
}

// The removal comes before the freeze test: it happens on time even when frozen.
void updateLiftExitCourseObjectExit(uint8_t* rdram, uint32_t task) {
    if (load(rdram, task + lift::frameCounter) == 0) {
        removeCallbackTask(rdram, task);
        return;
    }
    if (!raceFrozen(rdram)) {
        store(rdram, task + lift::frameCounter, static_cast<int16_t>(load(rdram, task + lift::frameCounter) - 1));
        // One step per update, where the launch and the turn make two, so the lift exit leaves at
        // half their speed.
        stepAlong(rdram, task, task + lift::orientation, task + lift::localStep, task + lift::position);
    }
    queueDraw(rdram, sceneLayerRenderQueue(1), addr::renderLiftExitCourseObject, task);
}

void renderLiftExitCourseObject(uint8_t* rdram, uint32_t task) {
    // Built on the first pass whether or not this camera is near, because the later viewports only
    // read the stored matrix. It uses the current yaw, so the model visibly turns with its path.
    if (firstViewportPass(rdram)) {
        makeFixedRotationY(rdram, task + kWorkTransform, load(rdram, task + lift::yaw));
        setTranslation(rdram, task + kWorkTransform, task + lift::position);
        store(rdram, task + lift::drawMatrix, allocFixedTransformMatrix(rdram, task + kWorkTransform));
    }
    if (isPositionNearCurrentRaceViewportCamera(rdram, task + lift::position) == 0) {
        return;
    }
    const uint32_t matrix = load(rdram, task + lift::drawMatrix);
    if (matrix != 0) {
        drawCourseObjectModel(rdram, matrix, rampModel(rdram));
    }
}

PHC_PLAIN_FUNCTION(initLiftExitCourseObject)
PHC_PLAIN_FUNCTION(updateLiftExitCourseObjectLaunch)
PHC_PLAIN_FUNCTION(updateLiftExitCourseObjectTurn)
PHC_PLAIN_FUNCTION(updateLiftExitCourseObjectExit)
PHC_PLAIN_FUNCTION(renderLiftExitCourseObject)

// ---- Course gate ----

namespace {
namespace gate = course_gate_object;
uint32_t gateEntry(const uint8_t* rdram) { return courseGateTable + kCourseGateEntrySize * raceCourse(rdram); }
// The sound's position comes from the gate table and not from the task, so it stays at the gate's
// origin while the door moves.
void gateSound(uint8_t* rdram, int16_t sound) {
    enqueuePositionalSoundEffect(rdram, sound, gateEntry(rdram) + course_gate_entry::position, 127, 50);
}
// offset (in the gate's frame) rotated by the gate's pose, plus the gate position.
void placeGatePart(uint8_t* rdram, uint32_t task, uint32_t part, int32_t x, int32_t y, int32_t z) {
    // The part's offset passes through the work area and its world position ends up in the task
    // field given by part. gateTransform must already hold the gate's yaw when this is called.
    storeVector(rdram, kWorkIn.of(task), x, y, z);
    transformVec3iByFixedMatrix(rdram, task + gate::gateTransform, task + kWorkIn, task + part);
    addVector(rdram, task + part, gateEntry(rdram) + course_gate_entry::position);
}
}  // namespace

// Computes everything about the gate that does not change: its pose, the door's pivot and the
// indicator's position. Only the swing angle and the active flag vary later, so the updates never
// have to place the parts again.
void initCourseGateObject(uint8_t* rdram, uint32_t task) {
    const uint32_t entry = gateEntry(rdram);
    makeFixedRotationY(rdram, task + gate::gateTransform, load(rdram, entry + course_gate_entry::yaw));
    setTranslation(rdram, task + gate::gateTransform, entry + course_gate_entry::position);
    // In the gate's own frame the pivot lies 1.5 across, 18.0 up and 8.0 back, and the indicator
    // below lies on the centre line, 18.0 up and 5.0 forward.
    placeGatePart(rdram, task, gate::doorPivot, 0x18000, 0x120000, -0x80000);
    placeGatePart(rdram, task, gate::indicatorPosition, 0, 0x120000, 0x50000);
    setCallbackTaskCallback(rdram, task, addr::waitForCourseGateTrigger);
}

// The trigger bit is taken only while the gate is idle and the race runs.
void waitForCourseGateTrigger(uint8_t* rdram, uint32_t task) {
    // The whole word is read and written back with a single bit cleared, so the other bits of the
    // exit code survive.
    const uint32_t exitCode = load_as<uint32_t>(rdram, screenExitCode);
    if (!raceFrozen(rdram) && (exitCode & gate::kTriggerBit) != 0) {
        store(rdram, task + gate::openTimer, gate::kOpenHold);
        // Clearing the bit makes one trigger open the gate once. The opening and closing updates
        // do not look at it, so a bit set while the gate moves stays pending until this callback
        // is back in place.
        store(rdram, screenExitCode, exitCode & ~gate::kTriggerBit);
        setCallbackTaskCallback(rdram, task, addr::updateCourseGateOpening);
        // The active flag chooses the indicator model and stays set through opening and closing,
        // until the door is shut again.
        store(rdram, task + gate::gateActive, 1);
        gateSound(rdram, 22);
        gateSound(rdram, 27);
    }
    queueDraw(rdram, sceneLayerRenderQueue(1), addr::renderCourseGateObject, task);
}

// Swings the door from 0 down to kOpenAngle and starts closing when openTimer runs out. The timer
// has been running since the trigger, so the swing takes up part of kOpenHold and the door rests
// open only for what remains.
void updateCourseGateOpening(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        const int16_t swing = load(rdram, task + gate::swingAngle);
        // The end of the swing is found by equality, so kOpenAngle must be reached exactly in
        // whole steps of kOpeningStep from 0; otherwise the angle would run past it.
        if (swing != gate::kOpenAngle) {
            store(rdram, task + gate::swingAngle, static_cast<int16_t>(swing - gate::kOpeningStep));
        }
        const auto left = static_cast<int16_t>(load(rdram, task + gate::openTimer) - 1);
        store(rdram, task + gate::openTimer, left);
        if (left == 0) {
            gateSound(rdram, 28);
            setCallbackTaskCallback(rdram, task, addr::updateCourseGateClosing);
        }
    }
    queueDraw(rdram, sceneLayerRenderQueue(1), addr::renderCourseGateObject, task);
}

void updateCourseGateClosing(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        const int16_t swing = load(rdram, task + gate::swingAngle);
        // Equality again: the open angle must be a whole number of closing steps away from 0. The
        // gate goes back to waiting on the update after the last step, and only then does the
        // indicator return to its idle model.
        if (swing == 0) {
            store(rdram, task + gate::gateActive, 0);
            setCallbackTaskCallback(rdram, task, addr::waitForCourseGateTrigger);
        } else {
            store(rdram, task + gate::swingAngle, static_cast<int16_t>(swing + gate::kClosingStep));
        }
    }
    queueDraw(rdram, sceneLayerRenderQueue(1), addr::renderCourseGateObject, task);
}

// The frame, the door and the indicator; their matrices are rebuilt once a
// frame, in the first viewport whose camera is near the gate.
void renderCourseGateObject(uint8_t* rdram, uint32_t task) {
    if (firstViewportPass(rdram)) {
        // Zero stands for not built yet this frame. Clearing all three here keeps later passes
        // from using last frame's matrices.
        store(rdram, task + gate::frameMatrix, 0);
        store(rdram, task + gate::doorMatrix, 0);
        store(rdram, task + gate::indicatorMatrix, 0);
    }
    const uint32_t entry = gateEntry(rdram);
    if (isPositionNearCurrentRaceViewportCamera(rdram, entry + course_gate_entry::position) == 0) {
        return;
    }
    // Tested for each part, so the first viewport that gets past the camera test builds the matrix
    // and later ones reuse it. A failed allocation leaves 0, so the part is skipped here and tried
    // again in the next near viewport.
    if (load(rdram, task + gate::frameMatrix) == 0) {
        store(rdram, task + gate::frameMatrix, allocFixedTransformMatrix(rdram, task + gate::gateTransform));
    }
    if (const uint32_t matrix = load(rdram, task + gate::frameMatrix); matrix != 0) {
        // This call also binds segments 2 and 3. The door and indicator draws below only load a
        // matrix and run a list, relying on those same two blocks.
        drawCourseObjectModel(rdram, matrix, gate::kFrameModel);
    }
    if (load(rdram, task + gate::doorMatrix) == 0) {
        // The door has a rotation of its own, from the gate's yaw and the current swing. With the
        // pivot as its translation, the model's origin stays on the pivot while the door turns.
        makeFixedRotationZY(rdram, task + kWorkTransform, load(rdram, entry + course_gate_entry::yaw),
                            load(rdram, task + gate::swingAngle));
        setTranslation(rdram, task + kWorkTransform, task + gate::doorPivot);
        store(rdram, task + gate::doorMatrix, allocFixedTransformMatrix(rdram, task + kWorkTransform));
    }
    if (const uint32_t matrix = load(rdram, task + gate::doorMatrix); matrix != 0) {
        gfx::appendCommand(rdram, kLoadModelView, matrix);
        gfx::appendCommand(rdram, gfx::kDisplayList, gate::kDoorModel);
    }
    if (load(rdram, task + gate::indicatorMatrix) == 0) {
        // The translation offset is used as the copy's length, so just the rotation that precedes
        // it is taken over; the next call fills in the indicator's own position.
        copy_guest(rdram, task + kWorkTransform, task + gate::gateTransform, kFixedTransformTranslationOffset);
        setTranslation(rdram, task + kWorkTransform, task + gate::indicatorPosition);
        store(rdram, task + gate::indicatorMatrix, allocFixedTransformMatrix(rdram, task + kWorkTransform));
    }
    if (const uint32_t matrix = load(rdram, task + gate::indicatorMatrix); matrix != 0) {
        gfx::appendCommand(rdram, kLoadModelView, matrix);
        gfx::appendCommand(
            rdram, gfx::kDisplayList,
            load(rdram, task + gate::gateActive) != 0 ? gate::kActiveIndicatorModel : gate::kIdleIndicatorModel);
    }
}

PHC_PLAIN_FUNCTION(initCourseGateObject)
PHC_PLAIN_FUNCTION(waitForCourseGateTrigger)
PHC_PLAIN_FUNCTION(updateCourseGateOpening)
PHC_PLAIN_FUNCTION(updateCourseGateClosing)
PHC_PLAIN_FUNCTION(renderCourseGateObject)

// ---- Course trigger volume ----

namespace {
namespace volume = course_trigger_volume;
// The task's user id picks the table entry, so several volume tasks can run side by side, each
// with its own box.
uint32_t volumeEntry(const uint8_t* rdram, uint32_t task) {
    return courseTriggerVolumeTable + kCourseTriggerVolumeEntrySize * load(rdram, task + callback_task::userId);
}
// Widens the box sideways in three places: the snap test, the radius of the end posts and the side
// walls.
constexpr int32_t kSnapMargin = 0x30000;    // 3.0
constexpr int32_t kPostDrop = -0x100000;    // -16.0: the post feet below the origin
// One unit above -0x100000, so the inclusive comparison with it means strictly above -16.0: a
// point exactly 16.0 below the origin does not snap.
constexpr int32_t kLowestSnap = -0xFFFFF;   // L.y above -16.0
constexpr int32_t kLowestSide = -0x160000;  // -22.0

// L: the racer's point relative to the box origin in the box's own frame.
void localPoint(uint8_t* rdram, uint32_t task, uint32_t racer, uint32_t entry) {
    // The result is left in the scratch output, and the input vector and work transform are
    // overwritten on the way. The height measured is the racer's lowerPositionY.
    const VectorCell<int32_t> origin{entry + course_trigger_volume_entry::origin};
    storeVector(rdram, kWorkIn.of(task), wrapSub(load(rdram, racer + race_player::positionX), load(rdram, origin.x)),
                wrapSub(load(rdram, racer + race_player::lowerPositionY), load(rdram, origin.y)),
                wrapSub(load(rdram, racer + race_player::positionZ), load(rdram, origin.z)));
    // This undoes the box's XY rotation: the inverse of two combined rotations takes the opposite
    // angles in the opposite order, hence YX with both angles negated.
    makeFixedRotationYX(rdram, task + kWorkTransform,
                        static_cast<FixedAngle>(-load(rdram, entry + course_trigger_volume_entry::pitch)),
                        static_cast<FixedAngle>(-load(rdram, entry + course_trigger_volume_entry::yaw)));
    transformVec3iByFixedMatrix(rdram, task + kWorkTransform, task + kWorkIn, task + kWorkOut);
}
}  // namespace

// Copies the box's angles, sizes and model from the table into the task and works out the feet of
// the two end posts, so that the collision does not have to repeat this for each racer.
void initCourseTriggerVolume(uint8_t* rdram, uint32_t task) {
    const uint32_t entry = volumeEntry(rdram, task);
    store(rdram, task + volume::pitch, load(rdram, entry + course_trigger_volume_entry::pitch));
    store(rdram, task + volume::yaw, load(rdram, entry + course_trigger_volume_entry::yaw));
    // The table holds whole units and the task 16.16 values, so 24 becomes 0x180000. Shifting as
    // uint32_t keeps the shift defined for negative entries too.
    store(
        rdram, task + volume::halfWidth,
        static_cast<int32_t>(static_cast<uint32_t>(load(rdram, entry + course_trigger_volume_entry::halfWidth)) << 16));
    store(
        rdram, task + volume::topHeight,
        static_cast<int32_t>(static_cast<uint32_t>(load(rdram, entry + course_trigger_volume_entry::topHeight)) << 16));
    store(rdram, task + volume::halfLength,
          static_cast<int32_t>(static_cast<uint32_t>(load(rdram, entry + course_trigger_volume_entry::halfLength))
                               << 16));
    store(rdram, task + volume::displayList, load(rdram, entry + course_trigger_volume_entry::displayList));
    makeFixedRotationXY(rdram, task + kWorkTransform, load(rdram, entry + course_trigger_volume_entry::pitch),
                        load(rdram, entry + course_trigger_volume_entry::yaw));
    const int32_t halfLength = load(rdram, task + volume::halfLength);
    // Point A lies at +halfLength and point B at -halfLength on the box's own z axis. Both use the
    // one rotation built above, which the loop leaves intact.
    for (const auto& [end, z] : {std::pair{volume::endPointA, halfLength}, std::pair{volume::endPointB, -halfLength}}) {
        storeVector(rdram, kWorkIn.of(task), 0, 0, z);
        transformVec3iByFixedMatrix(rdram, task + kWorkTransform, task + kWorkIn, task + end);
        addVector(rdram, task + end, entry + course_trigger_volume_entry::origin);
        const VectorCell<int32_t> post{task + end};
        // The drop is applied in world space after the rotation, so the feet lie straight below
        // the box's ends even when the box is pitched.
        store(rdram, post.y, wrapAdd(load(rdram, post.y), kPostDrop));
    }
    setCallbackTaskCallback(rdram, task, addr::updateCourseTriggerVolume);
}

// Collides the racers that take part, whatever the freeze flag (the collision
// looks at it), then queues the draw.
void updateCourseTriggerVolume(uint8_t* rdram, uint32_t task) {
    for (uint32_t i = 0; i < kRacePlayerCount; ++i) {
        if (load_as<int8_t>(rdram, racePlayerRecord(i) + race_player::isRacing) != 0) {
            collidePlayerWithCourseTriggerVolume(rdram, racePlayerRecord(i), task);
        }
    }
    queueDraw(rdram, sceneLayerRenderQueue(1), addr::renderCourseTriggerVolume, task);
}

// Tries two things in turn for one racer. If the racer is within the box and not in a hit
// reaction, it is snapped onto the top and the function returns. Otherwise the end posts and then
// the side walls push it out. All the working goes through the volume task's scratch area, so
// racers are handled strictly one after another.
void collidePlayerWithCourseTriggerVolume(uint8_t* rdram, uint32_t racer, uint32_t task) {
    if (raceFrozen(rdram) || load_as<int8_t>(rdram, racer + race_player::isRacing) == 0) {
        return;
    }
    const uint32_t entry = volumeEntry(rdram, task);
    const int32_t halfWidth = load(rdram, task + volume::halfWidth);
    const int32_t halfLength = load(rdram, task + volume::halfLength);
    const int32_t top = load(rdram, task + volume::topHeight);
    // Summed in 64 bits so that adding the margin cannot overflow the comparison.
    const int64_t snapWidth = static_cast<int64_t>(halfWidth) + kSnapMargin;
    const uint32_t flags = load(rdram, racer + race_player::stateFlags);
    // L is a view of the scratch output and not a copy: it is the racer's point in the box's frame
    // after localPoint and a world-space displacement after the later rotations.
    const VectorCell<int32_t> L{task + kWorkOut};
    if ((flags & race_player_flag::hitReaction) == 0) {
        localPoint(rdram, task, racer, entry);
        // Copied out at once, because the correction's rotation below writes over L.
        const int64_t lx = load(rdram, L.x), ly = load(rdram, L.y), lz = load(rdram, L.z);
        // Every bound is inclusive. With a half width of 10.0, a racer up to 13.0 to either side
        // of the centre line is caught, from just above -16.0 up to the top.
        if (-halfLength <= lz && lz <= halfLength && -snapWidth <= lx && lx <= snapWidth && ly >= kLowestSnap &&
            ly <= top) {
            // The correction in the box's frame: across to the centre line, up to the top, and
            // nothing lengthwise. At lx = 2, ly = 5 and a top of 8 it is (-2, 3, 0), so the racer
            // keeps its progress along the box.
            storeVector(rdram, kWorkIn.of(task), static_cast<int32_t>(-lx), wrapSub(top, static_cast<int32_t>(ly)), 0);
            makeFixedRotationXY(rdram, task + kWorkTransform, load(rdram, entry + course_trigger_volume_entry::pitch),
                                load(rdram, entry + course_trigger_volume_entry::yaw));
            transformVec3iByFixedMatrix(rdram, task + kWorkTransform, task + kWorkIn, task + kWorkOut);
            // L now holds that correction turned into world axes, ready to be added to the racer's
            // position.
            store(rdram, racer + race_player::positionX,
                  wrapAdd(load(rdram, racer + race_player::positionX), load(rdram, L.x)));
            store(rdram, racer + race_player::lowerPositionY,
                  wrapAdd(load(rdram, racer + race_player::lowerPositionY), load(rdram, L.y)));
            store(rdram, racer + race_player::positionZ,
                  wrapAdd(load(rdram, racer + race_player::positionZ), load(rdram, L.z)));
            // Marks the racer as held and hands it the box's yaw and pitch. This function sets the
            // flag but does not clear it.
            store(rdram, racer + race_player::stateFlags, flags | race_player_flag::inTriggerVolume);
            store(rdram, racer + race_player::triggerHeading, load(rdram, entry + course_trigger_volume_entry::yaw));
            store(rdram, racer + race_player::triggerPitch, load(rdram, entry + course_trigger_volume_entry::pitch));
            return;
        }
    }
    // Racers with a running countdown skip the end posts but still meet the side walls below.
    if (load(rdram, racer + race_player::countdown) == 0) {
        const auto index = static_cast<int32_t>(load_as<int16_t>(rdram, racer + race_player::racerIndex));
        const auto postRadius = static_cast<int32_t>(snapWidth);
        // The posts are as wide as the snap zone. Their feet lie 16.0 below the box's ends, so a
        // height of 18.0 reaches 2.0 above end A, and 16.0 reaches just up to end B.
        pushRacePlayerOutOfCylinder(rdram, task + volume::endPointA, postRadius, 0x120000, index);
        pushRacePlayerOutOfCylinder(rdram, task + volume::endPointB, postRadius, 0x100000, index);
    }
    // Worked out afresh, because the posts may have moved the racer and the scratch output no
    // longer holds its local point.
    localPoint(rdram, task, racer, entry);
    const int64_t lx = load(rdram, L.x), ly = load(rdram, L.y), lz = load(rdram, L.z);
    // The walls stand off by the racer's own collision radius as well, so its edge is stopped and
    // not its centre.
    const int64_t sideWidth =
        static_cast<int64_t>(halfWidth) + load(rdram, racer + race_player::collisionRadius) + kSnapMargin;
    // The walls act only from 22.0 below the box's origin up to the origin, and only between its
    // two ends; both limits are inclusive.
    if (ly < kLowestSide || ly > 0 || lz < -halfLength || lz > halfLength ||
        magnitude(static_cast<int32_t>(lx)) > sideWidth) {
        return;
    }
    // Pushes towards the side the racer is already on, with lx = 0 counting as the positive side.
    // At a side width of 15, lx = 12 gives +3 and lx = -12 gives -3; either way the racer ends up
    // exactly on the wall.
    const int64_t d = lx >= 0 ? sideWidth - lx : -sideWidth - lx;
    if (d == 0) {
        return;
    }
    storeVector(rdram, kWorkIn.of(task), static_cast<int32_t>(d), 0, 0);
    // Only the yaw is used and only x and z are written, so a pitched box pushes sideways without
    // lifting or lowering the racer.
    makeFixedRotationY(rdram, task + kWorkTransform, load(rdram, entry + course_trigger_volume_entry::yaw));
    transformVec3iByFixedMatrix(rdram, task + kWorkTransform, task + kWorkIn, task + kWorkOut);
    store(rdram, racer + race_player::positionX,
          wrapAdd(load(rdram, racer + race_player::positionX), load(rdram, L.x)));
    store(rdram, racer + race_player::positionZ,
          wrapAdd(load(rdram, racer + race_player::positionZ), load(rdram, L.z)));
}

// Drawn with the course model's segments; no culling.
void renderCourseTriggerVolume(uint8_t* rdram, uint32_t task) {
    const uint32_t entry = volumeEntry(rdram, task);
    // There is no camera test in this draw, so the matrix from the first pass serves every
    // viewport; if it could not be allocated, the model is left out for the whole frame.
    if (firstViewportPass(rdram)) {
        makeFixedRotationXY(rdram, task + kWorkTransform, load(rdram, entry + course_trigger_volume_entry::pitch),
                            load(rdram, entry + course_trigger_volume_entry::yaw));
        setTranslation(rdram, task + kWorkTransform, entry + course_trigger_volume_entry::origin);
        store(rdram, task + volume::drawMatrix, allocFixedTransformMatrix(rdram, task + kWorkTransform));
    }
    if (const uint32_t matrix = load(rdram, task + volume::drawMatrix); matrix != 0) {
        drawObjectModel(rdram, matrix, load(rdram, task + volume::displayList), kCourseModelAssetSlot,
                        kCourseModelDataAssetSlot);
    }
}

PHC_PLAIN_FUNCTION(initCourseTriggerVolume)
PHC_PLAIN_FUNCTION(updateCourseTriggerVolume)
PHC_PLAIN_FUNCTION(collidePlayerWithCourseTriggerVolume)
PHC_PLAIN_FUNCTION(renderCourseTriggerVolume)

// ---- Patrol penguin ----

namespace {
namespace penguin = patrol_penguin;
// What a penguin's pace fixes: distance per update in 16.16, the advance of its bob phase, and the
// largest turn per update in 4096ths of a circle.
struct SpeedClass {
    int32_t speed;
    int16_t phaseStep;
    int16_t maxTurn;
};
// Class 2, for example, moves 2.0 per update and turns by up to 32 units, about 2.8 degrees. The
// phase steps 128, 256 and 512 all divide 65536, so the 16-bit phase comes back to exactly 0, as
// updatePatrolPenguin needs for choosing a new class. Class 0 would stop the phase for good, and
// it is never passed in.
constexpr SpeedClass kPenguinClasses[4] = {{0, 0, 0}, {0x10000, 128, 16}, {0x20000, 256, 32}, {0x40000, 512, 64}};
void setPenguinClass(uint8_t* rdram, uint32_t task, uint32_t speedClass) {
    store(rdram, task + penguin::speed, kPenguinClasses[speedClass].speed);
    store(rdram, task + penguin::phaseStep, kPenguinClasses[speedClass].phaseStep);
    store(rdram, task + penguin::maxTurn, kPenguinClasses[speedClass].maxTurn);
}
// Arrival is tested on x and z separately, giving a square around the point with its edge
// excluded; height plays no part.
bool arrived(const uint8_t* rdram, uint32_t task, Field<int32_t> pointX, Field<int32_t> pointZ) {
    return magnitude(wrapSub(load(rdram, task + penguin::position.x), load(rdram, task + pointX))) <
               penguin::kArrival &&
           magnitude(wrapSub(load(rdram, task + penguin::position.z), load(rdram, task + pointZ))) < penguin::kArrival;
}
}  // namespace

// Creates a penguin that walks between points A and B, and returns its task, or 0 when none could
// be created.
uint32_t spawnPatrolPenguin(uint8_t* rdram, uint32_t surfaceHint, int32_t xA, int32_t zA, int32_t xB, int32_t zB) {
    const uint32_t task = createCallbackTask(rdram, addr::initPatrolPenguin, 0, 100);
    if (task != 0) {
        // The points have to be in the task before initPatrolPenguin runs, because its heading and
        // start position come from them.
        store(rdram, task + penguin::pointAX, xA);
        store(rdram, task + penguin::pointAZ, zA);
        store(rdram, task + penguin::pointBX, xB);
        store(rdram, task + penguin::pointBZ, zB);
        store(rdram, task + penguin::surfaceHint, static_cast<uint16_t>(surfaceHint));
    }
    return task;
}

// Waits while the race is frozen; then the start pose at point A, class 1.
void initPatrolPenguin(uint8_t* rdram, uint32_t task) {
    // Returning without changing the callback makes the task try again on its next run; until the
    // freeze ends nothing is set up or drawn.
    if (raceFrozen(rdram)) {
        return;
    }
    // Starts out facing B, so the first leg needs no turn.
    store(rdram, task + penguin::heading,
          calculateFixedAngleBetweenXZPoints(rdram, load(rdram, task + penguin::pointAX),
                                             load(rdram, task + penguin::pointAZ), load(rdram, task + penguin::pointBX),
                                             load(rdram, task + penguin::pointBZ)));
    storeVector(rdram, penguin::position.of(task), load(rdram, task + penguin::pointAX),
                load(rdram, task + penguin::pointAY), load(rdram, task + penguin::pointAZ));
    setPenguinClass(rdram, task, 1);
    // The height read from pointAY is replaced by the course surface at the start point. x and z
    // must be stored by now, since the lookup reads them back.
    store(rdram, task + penguin::position.y,
          getRaceCourseSurfaceHeight(rdram, load(rdram, task + penguin::surfaceHint),
                                     load(rdram, task + penguin::position.x), load(rdram, task + penguin::position.z)));
    setCallbackTaskCallback(rdram, task, addr::updatePatrolPenguin);
}

// One update turns towards the current target, walks, settles on the ground, checks for arrival,
// touches racers and advances the bob. Away from all viewport focuses the whole of it pauses,
// collision included, but the draw is still queued.
void updatePatrolPenguin(uint8_t* rdram, uint32_t task) {
    const VectorCell<int32_t> position{task + penguin::position};
    if (!raceFrozen(rdram) && isPositionNearAnyRaceViewportFocus(rdram, position) != 0) {
        const bool toA = load(rdram, task + penguin::headingForA) == 1;
        const int32_t targetX = toA ? load(rdram, task + penguin::pointAX) : load(rdram, task + penguin::pointBX);
        const int32_t targetZ = toA ? load(rdram, task + penguin::pointAZ) : load(rdram, task + penguin::pointBZ);
        const int16_t desired = calculateFixedAngleBetweenXZPoints(rdram, load(rdram, position.x),
                                                                   load(rdram, position.z), targetX, targetZ);
        const int16_t heading = load(rdram, task + penguin::heading);
        // Finds the shorter way round. From heading 4000 to 100 the masked difference is 196, a
        // small positive turn; from 100 to 4000 it is 3900, which becomes -196. A difference of
        // exactly 2048 stays positive.
        int32_t delta = (desired - heading) & 0xFFF;
        if (delta > 2048) {
            delta -= 4096;
        }
        const int32_t maxTurn = load(rdram, task + penguin::maxTurn);
        // The turn is limited by the speed class, so after a change of target the penguin walks a
        // curve and does not spin on the spot.
        delta = delta > maxTurn ? maxTurn : (delta < -maxTurn ? -maxTurn : delta);
        const auto turned = static_cast<int16_t>(heading + delta);
        store(rdram, task + penguin::heading, turned);
        // Sine and cosine use 4096 for 1.0, so the speed is divided by that first: 0x10000 gives
        // 16, and 16 * 4096 is 0x10000 again at full deflection.
        const int32_t step = load(rdram, task + penguin::speed) / 4096;
        store_s32(
            rdram, position,
            wrapAdd(load(rdram, position.x), static_cast<int32_t>(static_cast<uint32_t>(step) *
                                                                  static_cast<uint32_t>(fixedSine(rdram, turned)))));
        store(
            rdram, position.z,
            wrapAdd(load(rdram, position.z), static_cast<int32_t>(static_cast<uint32_t>(step) *
                                                                  static_cast<uint32_t>(fixedCosine(rdram, turned)))));
        // Looks up the surface for the new x and z starting from the last one found, and stores it
        // as the next start. The height lookup depends on this result, so the move, the search and
        // the height must keep this order.
        const int32_t hint = findRaceCourseSurfaceFromHint(rdram, load(rdram, task + penguin::surfaceHint),
                                                           load(rdram, position.x), load(rdram, position.z));
        store(rdram, task + penguin::surfaceHint, static_cast<int16_t>(hint));
        store(rdram, position.y,
              getRaceCourseSurfaceHeight(rdram, hint, load(rdram, position.x), load(rdram, position.z)));
        // Reaching a point only switches the target; the position is not corrected to the point
        // itself.
        if (toA) {
            if (arrived(rdram, task, penguin::pointAX, penguin::pointAZ)) {
                store(rdram, task + penguin::headingForA, 0);
            }
        } else if (arrived(rdram, task, penguin::pointBX, penguin::pointBZ)) {
            store(rdram, task + penguin::headingForA, 1);
        }
        pushRacePlayersOutOfCylinderOrApplyItemHit(rdram, position, penguin::kContactRadius, penguin::kContactHeight,
                                                   penguin::kSpeedThreshold, penguin::kHitKind);
        const auto phase =
            static_cast<int16_t>(load(rdram, task + penguin::bobPhase) + load(rdram, task + penguin::phaseStep));
        store(rdram, task + penguin::bobPhase, phase);
        // The phase passes 0 once per 65536 units, which is 512 updates in class 1 and 128 in
        // class 3. Changing class only here keeps the phase a multiple of any step, so it always
        // finds 0 again.
        if (phase == 0) {
            const uint32_t drawn = randomNextSecondary(rdram) & 3u;
            // A draw of 0 keeps the current class, so only classes 1 to 3 are ever set.
            if (drawn != 0) {
                setPenguinClass(rdram, task, drawn);
            }
        }
    }
    queueDraw(rdram, sceneLayerRenderQueue(1), addr::renderPatrolPenguin, task);
}

// Wobbling about its heading and bobbing between 10.25 and 12.25 above the
// ground, at a quarter of the model's size.
void renderPatrolPenguin(uint8_t* rdram, uint32_t task) {
    if (firstViewportPass(rdram)) {
        store(rdram, task + penguin::matrixBuilt, 0);
    }
    const VectorCell<int32_t> position{task + penguin::position};
    if (isPositionNearCurrentRaceViewportCamera(rdram, position) == 0) {
        return;
    }
    if (load(rdram, task + penguin::matrixBuilt) == 0) {
        // The flag is set whatever the allocation returns, so a failed one is not repeated for the
        // remaining viewports of this frame.
        store(rdram, task + penguin::matrixBuilt, 1);
        const int16_t phase = load(rdram, task + penguin::bobPhase);
        const int32_t s1 = fixedSine(rdram, phase);
        // Doubling the phase makes the body rise and fall twice for each swing from side to side.
        const int32_t s2 = fixedSine(rdram, static_cast<int16_t>(2 * phase));
        const uint32_t m = task + kWorkTransform;
        // The sine spans -4096 to 4096, so s1 >> 4 swings the body by up to 256 units, or 22.5
        // degrees, to each side. The added 0x800 turns the model half round from its walking
        // direction.
        makeFixedRotationY(rdram, m, static_cast<FixedAngle>(load(rdram, task + penguin::heading) + (s1 >> 4) + 0x800));
        setTranslation(rdram, m, position);
        // Adding 4096 makes the sine non-negative, and multiplying by 16 turns it into 16.16: s2 =
        // 4096 gives 8192 * 16 = 0x20000, or 2.0, and s2 = -4096 gives 0.
        store(rdram, m + kFixedTransformTranslationOffset.y,
              wrapAdd(load(rdram, position.y), penguin::kDrawHeight + (s2 + 4096) * 16));
        scaleFixedMatrix3sByQuarter(rdram, m);
        store(rdram, task + penguin::drawMatrix, allocFixedTransformMatrix(rdram, m));
    }
    if (const uint32_t matrix = load(rdram, task + penguin::drawMatrix); matrix != 0) {
        drawCourseObjectModel(rdram, matrix, penguin::kModel);
    }
}

PHC_PLAIN_FUNCTION(spawnPatrolPenguin)
PHC_PLAIN_FUNCTION(initPatrolPenguin)
PHC_PLAIN_FUNCTION(updatePatrolPenguin)
PHC_PLAIN_FUNCTION(renderPatrolPenguin)

// ---- Falling rocks ----

namespace {
namespace rock = falling_rock;
namespace spawner = falling_rock_spawner;
// One unit short of 320.0 in 16.16, so the inclusive test accepts distances below 320.0.
constexpr int64_t kSpawnReach = 0x13FFFFFF;

bool racerNearSpawn(const uint8_t* rdram, uint32_t point) {
    // In game mode 2 the rocks fall wherever the racers are.
    if (load(rdram, frontEndSession + front_end_session::gameMode) == 2) {
        return true;
    }
    for (uint32_t i = 0; i < kRacePlayerCount; ++i) {
        const uint32_t racer = racePlayerRecord(i);
        if (load(rdram, racer + race_player::isRacing) == 0) {
            continue;
        }
        namespace spawn_point = falling_rock_spawn_point;
        // Each axis is tested on its own and height is ignored, so the zone is a square around the
        // point and not a circle.
        if (magnitude(wrapSub(load(rdram, racer + race_player::positionX),
                              load(rdram, point + spawn_point::position.x))) <= kSpawnReach &&
            magnitude(wrapSub(load(rdram, racer + race_player::positionZ),
                              load(rdram, point + spawn_point::position.z))) <= kSpawnReach) {
            return true;
        }
    }
    return false;
}

// Shared by the spawner and spawnFallingRock, so both routes fill the same fields that
// initFallingRock and the later updates read.
void placeRock(uint8_t* rdram, uint32_t task, int32_t x, int32_t y, int32_t z, int16_t yaw, int16_t hint) {
    storeVector(rdram, rock::position.of(task), x, y, z);
    store(rdram, task + rock::yaw, yaw);
    store(rdram, task + rock::surfaceHint, hint);
}
}  // namespace

// Every 33 unfrozen frames, while a racer is near the first spawn point, a rock
// at a random point of the four, never the last one used.
void updateFallingRockSpawner(uint8_t* rdram, uint32_t task) {
    if (raceFrozen(rdram)) {
        return;
    }
    const int16_t countdown = load(rdram, task + spawner::spawnCountdown);
    if (countdown != 0) {
        store(rdram, task + spawner::spawnCountdown, static_cast<int16_t>(countdown - 1));
        return;
    }
    // Reset before the checks that follow, so an attempt that finds no racer near, or no free
    // task, also waits a whole interval.
    store(rdram, task + spawner::spawnCountdown, spawner::kInterval);
    const uint32_t points = load(rdram, fallingRockSpawnLists.at(load(rdram, task + callback_task::userId)));
    // The list's address is also that of its first record, so only the first point is tested,
    // whichever one the rock then falls from.
    if (!racerNearSpawn(rdram, points)) {
        return;
    }
    // Created before the random draw, so a failed creation uses up no random number and leaves
    // lastSpawnPoint unchanged.
    const uint32_t created = createCallbackTask(rdram, addr::initFallingRock, 0, 100);
    if (created == 0) {
        return;
    }
    uint32_t r = randomNextSecondary(rdram) & 3u;
    // A repeat moves on to the next point, wrapping round: a draw of 3 after 3 gives 0. The point
    // after the last one therefore answers to two of the four draws.
    if (r == load(rdram, task + spawner::lastSpawnPoint)) {
        r = (r + 1) & 3u;
    }
    store(rdram, task + spawner::lastSpawnPoint, static_cast<uint8_t>(r));
    const uint32_t point = points + kFallingRockSpawnPointSize * r;
    namespace spawn_point = falling_rock_spawn_point;
    placeRock(rdram, created, load(rdram, point + spawn_point::position.x),
              load(rdram, point + spawn_point::position.y), load(rdram, point + spawn_point::position.z),
              load(rdram, point + spawn_point::yaw), load(rdram, point + spawn_point::surfaceHint));
}

// (x, y, z, yaw, surfaceHint), the fifth argument on the stack.
uint32_t spawnFallingRock(uint8_t* rdram, int32_t x, int32_t y, int32_t z, uint32_t yaw, uint32_t surfaceHint) {
    // Returns the new task, or 0 when none could be created. Yaw and surface hint are cut to the
    // 16 bits their fields hold.
    const uint32_t task = createCallbackTask(rdram, addr::initFallingRock, 0, 100);
    if (task != 0) {
        placeRock(rdram, task, x, y, z, static_cast<int16_t>(yaw), static_cast<int16_t>(surfaceHint));
    }
    return task;
}

// Waits while the race is frozen; then the launch along the spawn heading.
void initFallingRock(uint8_t* rdram, uint32_t task) {
    if (raceFrozen(rdram)) {
        return;
    }
    // Turns the launch direction by the spawn yaw; a rotation about y leaves the upward part as it
    // is.
    makeFixedRotationY(rdram, task + kWorkTransform, load(rdram, task + rock::yaw));
    store(rdram, task + rock::flightTimer, rock::kFlightFrames);
    // The unrotated launch vector stays in the task after the launch, because the bounce takes its
    // upward speed from it.
    storeVector(rdram, rock::launchVector.of(task), 0, rock::kLaunchUp, rock::kLaunchAlong);
    transformVec3iByFixedMatrix(rdram, task + kWorkTransform, task + rock::launchVector, task + rock::velocity);
    setCallbackTaskCallback(rdram, task, addr::updateFallingRock);
}

// Flies the rock under gravity, starts looking for the ground once flightTimer has run out,
// bounces it on the first landing and removes it on the second. Racers are hit only while it comes
// down.
void updateFallingRock(uint8_t* rdram, uint32_t task) {
    const VectorCell<int32_t> position{task + rock::position};
    const VectorCell<int32_t> velocity{task + rock::velocity};
    if (!raceFrozen(rdram)) {
        // The position moves with the old velocity before gravity is taken off, so the first
        // update uses the full launch speed.
        addVector(rdram, position, velocity);
        store(rdram, velocity.y, wrapSub(load(rdram, velocity.y), rock::kGravity));
        // The rock tumbles by 32 units per update, a full turn in 128 updates.
        store(rdram, task + rock::pitch, static_cast<int16_t>(load(rdram, task + rock::pitch) - 32));
        const int16_t flight = load(rdram, task + rock::flightTimer);
        // Until the timer reaches 0, neither the ground nor the racers are tested.
        if (flight != 0) {
            store(rdram, task + rock::flightTimer, static_cast<int16_t>(flight - 1));
        } else {
            const int32_t hint = findRaceCourseSurfaceFromHint(rdram, load(rdram, task + rock::surfaceHint),
                                                               load(rdram, position.x), load(rdram, position.z));
            store(rdram, task + rock::surfaceHint, static_cast<int16_t>(hint));
            const int32_t ground =
                getRaceCourseSurfaceHeight(rdram, hint, load(rdram, position.x), load(rdram, position.z));
            if (load(rdram, position.y) < ground) {
                enqueuePositionalSoundEffect(rdram, 32, position, 127, 50);
                store(rdram, position.y, ground);
                // The rebound is half of the launch speed however fast the rock came down; the
                // horizontal speed is kept.
                store(rdram, velocity.y, load(rdram, task + rock::launchVector.y) / 2);
                store(rdram, task + rock::bounceCount, static_cast<int16_t>(load(rdram, task + rock::bounceCount) + 1));
            }
            // On the update of a bounce the vertical speed has just been reset from the launch
            // speed, so the hit test sees the rebound and not the fall.
            if (load(rdram, velocity.y) <= 0) {
                applyItemHitToRacePlayersInsideSphere(rdram, position, rock::kHitRadius, rock::kHitBit);
            }
        }
    }
    // The second landing still plays its sound, but the task ends here before a draw is queued.
    if (load(rdram, task + rock::bounceCount) == 2) {
        removeCallbackTask(rdram, task);
        return;
    }
    queueDraw(rdram, sceneLayerRenderQueue(2), addr::renderFallingRock, task);
}

void renderFallingRock(uint8_t* rdram, uint32_t task) {
    if (firstViewportPass(rdram)) {
        // Asks for a rebuild and leaves it to the first viewport whose camera is near, so a rock
        // out of sight costs no matrix.
        store(rdram, task + rock::rebuildMatrices, 1);
    }
    const VectorCell<int32_t> position{task + rock::position};
    if (isPositionNearCurrentRaceViewportCamera(rdram, position) == 0) {
        return;
    }
    if (load(rdram, task + rock::rebuildMatrices) != 0) {
        const uint32_t m = task + kWorkTransform;
        makeFixedRotationXY(rdram, m, load(rdram, task + rock::pitch), load(rdram, task + rock::yaw));
        setTranslation(rdram, m, position);
        // Position is the point tested against the ground; only the drawn model is raised above
        // it.
        store(rdram, m + kFixedTransformTranslationOffset.y, wrapAdd(load(rdram, position.y), rock::kModelLift));
        store(rdram, task + rock::rockMatrix, allocFixedTransformMatrix(rdram, m));
        // Cleared even when no matrix could be allocated, so the later viewports of this frame
        // skip the rock too.
        store(rdram, task + rock::rebuildMatrices, 0);
    }
    if (const uint32_t matrix = load(rdram, task + rock::rockMatrix); matrix != 0) {
        drawCourseObjectModel(rdram, matrix, load(rdram, fallingRockDisplayListPointer));
    }
}

PHC_PLAIN_FUNCTION(updateFallingRockSpawner)
PHC_PLAIN_FUNCTION(spawnFallingRock)
PHC_PLAIN_FUNCTION(initFallingRock)
PHC_PLAIN_FUNCTION(updateFallingRock)
PHC_PLAIN_FUNCTION(renderFallingRock)

}  // namespace game
