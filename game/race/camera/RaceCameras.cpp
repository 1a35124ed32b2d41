// The race camera system: setting a camera's mode from the mode table, the
// reset of all four records, the per-frame dispatch through each record's
// update function, the two transform builders, the no-op camera functions and
// the two point-culling tests. Modes and cameras outside the table and the
// records are refused with one diagnostic each instead of reading or writing
// past them.

#include <atomic>
#include <cstdio>

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/Viewports.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/camera/CameraMath.h"
#include "game/race/camera/FunctionIds.h"
#include "game/race/course/RaceViewportCulling.h"

namespace game {

using namespace camera_math;

namespace {

std::atomic<bool> reportedBadMode{false};
std::atomic<bool> reportedBadCamera{false};
std::atomic<bool> reportedBadCount{false};

void reportOnce(std::atomic<bool>& reported, const char* what, uint32_t value) {
    if (!reported.exchange(true)) {
        std::fprintf(stderr, "[race] camera: %s %u refused (reported once)\n", what, value);
    }
}

// Mode and update function of a camera; nothing runs now. The caller checks
// the lock.
void storeMode(uint8_t* rdram, uint32_t camera, uint32_t mode) {
    if (camera >= kRaceCameraCount) {
        reportOnce(reportedBadCamera, "camera number", camera);
        return;
    }
    if (mode >= kRaceCameraModeCount) {
        reportOnce(reportedBadMode, "camera mode", mode);
        return;
    }
    const uint32_t record = raceCameraRecord(camera);
    store(rdram, record + race_camera::mode, static_cast<uint16_t>(mode));
    store(rdram, record + race_camera::updateFunction, load(rdram, raceCameraModeTable.at(mode)));
}

// The builders' working storage on their own stack frame.
constexpr uint32_t kBuilderFrame = 0x80;
constexpr uint32_t kT1 = 0x10;  // FixedTransform
constexpr uint32_t kT2 = 0x30;  // FixedTransform
constexpr uint32_t kT3 = 0x50;  // FixedTransform
// The angle transform's vectors, where the look-at keeps T2.
constexpr VectorField<int32_t> kVectorIn{0x30};   // 3 x s32
constexpr VectorField<int32_t> kVectorOut{0x3C};  // 3 x s32
static_assert(kT3 + kFixedTransformSize <= kBuilderFrame);

void setEntry(uint8_t* rdram, uint32_t m, int row, int column, int32_t value) {
    store(rdram, kFixedTransformMatrix.of(m).at(static_cast<uint32_t>(3 * row + column)), static_cast<int16_t>(value));
}
void clearTranslation(uint8_t* rdram, uint32_t m) {
    for (uint32_t j = 0; j < 3; ++j) {
        store(rdram, kFixedTransformTranslationOffset.of(m).at(j), 0);
    }
}
void swapEntries(uint8_t* rdram, uint32_t m, int a, int b) {
    const auto matrix = kFixedTransformMatrix.of(m);
    const int16_t x = load(rdram, matrix.at(static_cast<uint32_t>(a)));
    store(rdram, matrix.at(static_cast<uint32_t>(a)), load(rdram, matrix.at(static_cast<uint32_t>(b))));
    store(rdram, matrix.at(static_cast<uint32_t>(b)), x);
}

// The look-at transform of the current camera, with T1..T3 at `frame`.
void buildLookAt(uint8_t* rdram, uint32_t frame) {
    const uint32_t c = currentCamera(rdram);
    const uint32_t t1 = frame + kT1;
    const uint32_t t2 = frame + kT2;
    const uint32_t t3 = frame + kT3;
    initFixedTransform(rdram, t1);
    initFixedTransform(rdram, t2);
    const int32_t dx = wrapSub(load(rdram, c + race_camera::position.x), load(rdram, c + race_camera::target.x));
    const int32_t dz = wrapSub(load(rdram, c + race_camera::position.z), load(rdram, c + race_camera::target.z));
    const int32_t dy =
        wrapAdd(wrapSub(load(rdram, c + race_camera::position.y), load(rdram, c + race_camera::target.y)), 0x40000);
    const auto h = static_cast<int32_t>(integerSquareRoot64(square(dx) + square(dz)));
    const auto d = static_cast<int32_t>(integerSquareRoot64(square(h) + square(dy)));
    store(rdram, c + race_camera::pitch, calculateFixedAngleBetweenXZPoints(rdram, 0, 0, h, wrapNegate(dy)));
    if (d != 0) {
        const int32_t sp = scale(dy, 4096, d);
        const int32_t cp = scale(h, 4096, d);
        setEntry(rdram, t1, 1, 1, cp);
        setEntry(rdram, t1, 1, 2, sp);
        setEntry(rdram, t1, 2, 1, wrapNegate(sp));
        setEntry(rdram, t1, 2, 2, cp);
    }
    store(rdram, c + race_camera::yaw,
          static_cast<int16_t>(-static_cast<int32_t>(calculateFixedAngleBetweenXZPoints(rdram, 0, 0, dx, dz))));
    if (h != 0) {
        const int32_t sy = scale(dx, 4096, h);
        const int32_t cy = scale(dz, 4096, h);
        setEntry(rdram, t2, 0, 0, cy);
        setEntry(rdram, t2, 0, 2, sy);
        setEntry(rdram, t2, 2, 0, wrapNegate(sy));
        setEntry(rdram, t2, 2, 2, cy);
    }
    const uint32_t view = c + race_camera::viewTransform;
    multiplyFixedMatrix3s(rdram, t2, t1, view);
    swapEntries(rdram, t1, 5, 7);  // m12 <-> m21
    swapEntries(rdram, t2, 2, 6);  // m02 <-> m20
    multiplyFixedMatrix3s(rdram, t1, t2, t3);
    const int32_t lift = load(rdram, c + race_camera::lift);
    for (uint32_t j = 0; j < 3; ++j) {
        const int32_t up = load(rdram, kFixedTransformMatrix.of(t3).at(3 + j));
        const int32_t e = scale(up, lift, 65536);
        store(rdram, kFixedTransformTranslationOffset.of(view).at(j),
              wrapNegate(wrapAdd(load(rdram, c + race_camera::position.at(j)), e)));
    }
    clearTranslation(rdram, t3);
    packFixedTransformMatrix(rdram, t3, c + race_camera::orientationMatrix);
}

// The angle transform of the current camera, with L and its vectors at `frame`.
void buildFromAngles(uint8_t* rdram, uint32_t frame) {
    const uint32_t c = currentCamera(rdram);
    const int16_t pitch = load(rdram, c + race_camera::pitch);
    const int16_t yaw = load(rdram, c + race_camera::yaw);
    const uint32_t view = c + race_camera::viewTransform;
    makeFixedRotationYX(rdram, view, static_cast<int16_t>(-pitch), static_cast<int16_t>(-yaw));
    const uint32_t l = frame + kT1;
    makeFixedRotationXY(rdram, l, pitch, yaw);
    clearTranslation(rdram, l);
    store(rdram, frame + kVectorIn.x, 0);
    store(rdram, frame + kVectorIn.y, 0);
    store(rdram, frame + kVectorIn.z, wrapNegate(load(rdram, c + race_camera::distance)));
    transformVec3iByFixedMatrix(rdram, l, frame + kVectorIn, frame + kVectorOut);
    for (uint32_t j = 0; j < 3; ++j) {
        store(rdram, kFixedTransformTranslationOffset.of(view).at(j),
              wrapSub(load(rdram, frame + kVectorOut.at(j)), load(rdram, c + race_camera::position.at(j))));
    }
    packFixedTransformMatrix(rdram, l, c + race_camera::orientationMatrix);
}

// |a - b| < limit with the 32-bit difference; the most negative difference
// stays negative and so counts as near, as the game's compare does.
bool within(int32_t a, int32_t b, int32_t limit) {
    const int32_t d = wrapSub(a, b);
    return (d < 0 ? wrapNegate(d) : d) < limit;
}

struct CameraCall {
    uint32_t camera;
};

}  // namespace

// (camera, mode): unless the camera-mode lock is set, the camera's mode and its
// mode's first function; that function runs at the camera's next update.
PHC_STEP_FUNCTION(setRaceCameraMode) {
    if (load(rdram, raceSession + race_session::cameraModeLock) == 0) {
        storeMode(rdram, arg(ctx, 0) & 0xFFFF, arg(ctx, 1) & 0xFFFF);
    }
    PHC_END;
}

// (camera, mode): the same whatever the lock.
PHC_STEP_FUNCTION(setRaceCameraModeForced) {
    storeMode(rdram, arg(ctx, 0) & 0xFFFF, arg(ctx, 1) & 0xFFFF);
    PHC_END;
}

// Camera 0 to mode 0 (under the lock), its angles, position, distance, lift
// and on-screen byte cleared, copied over the other three, each numbered.
PHC_STEP_FUNCTION(resetRaceCameras) {
    PHC_CALL(setRaceCameraMode, 0, 0);
    {
        const uint32_t c0 = raceCameraRecord(0);
        store(rdram, c0 + race_camera::viewState, 0);
        store(rdram, c0 + race_camera::pitch, 0);
        store(rdram, c0 + race_camera::yaw, 0);
        store(rdram, c0 + race_camera::spareAngle, 0);
        for (uint32_t j = 0; j < 3; ++j) {
            store(rdram, c0 + race_camera::position.at(j), 0);
        }
        store(rdram, c0 + race_camera::distance, 0);
        store(rdram, c0 + race_camera::lift, 0);
        for (uint32_t i = 1; i < kRaceCameraCount; ++i) {
            copy_guest(rdram, raceCameraRecord(i), c0, kRaceCameraSize);
        }
        for (uint32_t i = 0; i < kRaceCameraCount; ++i) {
            store(rdram, raceCameraRecord(i) + race_camera::index, static_cast<uint16_t>(i));
        }
    }
    PHC_END;
}

// The functions of cameras 0 up to the racer count − 1, the count read again
// as a signed byte after each; at most the four records.
PHC_STEP_FUNCTION(updateRaceCameras, CameraCall) {
    self.camera = 0;
    while (static_cast<int32_t>(self.camera) <
           static_cast<int32_t>(load_as<int8_t>(rdram, raceSession + race_session::activeRacerCount))) {
        if (self.camera >= kRaceCameraCount) {
            reportOnce(reportedBadCount, "racer count for the cameras",
                       load(rdram, raceSession + race_session::activeRacerCount));
            break;
        }
        store(rdram, currentRaceCamera, raceCameraRecord(self.camera));
        PHC_CALL_POINTER(load(rdram, raceCameraRecord(self.camera) + race_camera::updateFunction));
        ++self.camera;
    }
    PHC_END;
}

// (camera): that camera's function, as menus drive one camera.
PHC_STEP_FUNCTION(updateRaceCamera, CameraCall) {
    self.camera = arg(ctx, 0);
    if (self.camera >= kRaceCameraCount) {
        reportOnce(reportedBadCamera, "camera number", self.camera);
        PHC_RETURN;
    }
    store(rdram, currentRaceCamera, raceCameraRecord(self.camera));
    PHC_CALL_POINTER(load(rdram, raceCameraRecord(self.camera) + race_camera::updateFunction));
    PHC_END;
}

// The view rotation Y(−yaw) × X(−pitch); the eye `distance` behind `position`
// along the viewing axis; the orientation X(pitch) × Y(yaw).
PHC_STEP_FUNCTION(updateRaceCameraTransformFromAngles) {
    open_stack_frame(ctx, kBuilderFrame);
    buildFromAngles(rdram, stack_pointer(ctx));
    close_stack_frame(ctx, kBuilderFrame);
    PHC_END;
}

// The view from `position` (raised by `lift` along the camera's up axis)
// toward `target`, writing the pitch and yaw it finds.
PHC_STEP_FUNCTION(updateRaceCameraLookAtTransform) {
    open_stack_frame(ctx, kBuilderFrame);
    buildLookAt(rdram, stack_pointer(ctx));
    close_stack_frame(ctx, kBuilderFrame);
    PHC_END;
}

PHC_STEP_FUNCTION(updateRaceCameraAlternateLookAtTransform) {
    open_stack_frame(ctx, kBuilderFrame);
    buildLookAt(rdram, stack_pointer(ctx));
    close_stack_frame(ctx, kBuilderFrame);
    PHC_END;
}

// Camera functions that leave the record as it is.
void noopRaceCameraUpdate(uint8_t*) {}
void unusedRaceCameraNoop1(uint8_t*) {}
void noopRaceCameraDebugUpdate(uint8_t*) {}
void unusedRaceCameraNoop2(uint8_t*) {}
void noopRaceCameraReplayUpdate(uint8_t*) {}
void unusedRaceCameraNoop3(uint8_t*) {}

PHC_PLAIN_FUNCTION(noopRaceCameraUpdate)
PHC_PLAIN_FUNCTION(unusedRaceCameraNoop1)
PHC_PLAIN_FUNCTION(noopRaceCameraDebugUpdate)
PHC_PLAIN_FUNCTION(unusedRaceCameraNoop2)
PHC_PLAIN_FUNCTION(noopRaceCameraReplayUpdate)
PHC_PLAIN_FUNCTION(unusedRaceCameraNoop3)

int32_t isPositionNearAnyRaceViewportFocus(const uint8_t* rdram, uint32_t point) {
    if (load(rdram, frontEndSession + front_end_session::gameMode) == 2) {
        return 1;
    }
    const VectorCell<int32_t> at{point};
    const int32_t x = load(rdram, at.x);
    const int32_t z = load(rdram, at.z);
    for (uint32_t i = 0; i < kRaceCameraCount; ++i) {
        const uint32_t c = raceCameraRecord(i);
        if (load(rdram, viewportRecord(i) + viewport::enabled) != 0 &&
            within(load(rdram, c + race_camera::position.x), x, 0x6000000) &&
            within(load(rdram, c + race_camera::position.z), z, 0x6000000)) {
            return 1;
        }
    }
    return 0;
}

int32_t isPositionNearCurrentRaceViewportCamera(const uint8_t* rdram, uint32_t point) {
    // The kernel leaves 4 here after each frame's assembly: no camera then.
    const uint32_t index = load(rdram, currentViewportIndex);
    if (index >= kRaceCameraCount) {
        return 0;
    }
    const VectorCell<int32_t> translation{raceCameraRecord(index) + race_camera::viewTransform +
                                          kFixedTransformTranslationOffset};
    const int32_t eyeX = wrapNegate(load(rdram, translation.x));
    const int32_t eyeZ = wrapNegate(load(rdram, translation.z));
    const VectorCell<int32_t> at{point};
    return within(eyeX, load(rdram, at.x), 0xBA00000) && within(eyeZ, load(rdram, at.z), 0xBA00000) ? 1 : 0;
}

PHC_PLAIN_FUNCTION(isPositionNearAnyRaceViewportFocus)
PHC_PLAIN_FUNCTION(isPositionNearCurrentRaceViewportCamera)

}  // namespace game
