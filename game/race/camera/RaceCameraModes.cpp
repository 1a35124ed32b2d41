// The camera modes. Each entry fills the record, stores its update's address
// in `updateFunction` and calls the update through that word, so the camera is
// placed in the frame its mode starts; the updates move the camera and end with
// a transform builder. While the race is frozen the racer modes move nothing
// but still rebuild the transform (and the follow, chase and orbit modes their
// listening point).

#include <cstdint>

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/GuestVectors.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/camera/CameraMath.h"
#include "game/race/camera/FunctionIds.h"
#include "game/race/course/CourseGeometry.h"

namespace game {

using namespace camera_math;

namespace {

constexpr uint32_t kFollowFlagBackward = race_player_flag::ridingBackward;  // 0x400
constexpr uint32_t kFollowFlagLowered = race_player_flag::badLanding;       // 0x800
constexpr uint32_t kFollowFlagNoGround = race_player_flag::onCourseObject;  // 0x1000
constexpr uint32_t kChaseEnds = 0x20;                                       // screenExitCode: results booked

// The follow entry's working storage on its stack frame.
constexpr uint32_t kFollowFrame = 0x50;
constexpr uint32_t kFollowRotation = 0x10;        // FixedTransform
constexpr VectorField<int32_t> kFollowIn{0x30};   // 3 x s32
constexpr VectorField<int32_t> kFollowOut{0x3C};  // 3 x s32

// Installs `update` on the current camera; the entry then calls it through the
// record.
uint32_t install(uint8_t* rdram, uint32_t update) {
    const uint32_t c = currentCamera(rdram);
    store(rdram, c + race_camera::updateFunction, update);
    return load(rdram, c + race_camera::updateFunction);
}

// Follow, each frame it is not frozen: the target halves toward the racer's
// projected point, the camera keeps at least 64.0 horizontally and 69.5 to
// 70.0 (less the shortening) from it and no more than 4.0 below the ground, and
// the lift and shortening ease toward the racer's state.
void moveFollowCamera(uint8_t* rdram, uint32_t c, uint32_t r) {
    halveVectorToward(rdram, race_camera::target.of(c), race_player::projectedPosition.of(r));
    int32_t p[3];
    int32_t d[3];
    int32_t t[3];
    for (uint32_t j = 0; j < 3; ++j) {
        p[j] = load(rdram, c + race_camera::position.at(j));
        t[j] = load(rdram, c + race_camera::target.at(j));
        d[j] = wrapSub(t[j], p[j]);
    }
    auto h = static_cast<int32_t>(integerSquareRoot64(square(d[0]) + square(d[2])));
    if (h == 0) {
        d[2] = 1;
        h = 1;
    }
    if (h < 0x400000) {
        d[0] = scale(d[0], 0x400000, h);
        d[2] = scale(d[2], 0x400000, h);
        p[0] = wrapSub(t[0], d[0]);
        p[2] = wrapSub(t[2], d[2]);
    }
    const auto distance3 = static_cast<int32_t>(integerSquareRoot64(square(d[0]) + square(d[1]) + square(d[2])));
    const int32_t shortening = load(rdram, c + race_camera::distance);
    const int32_t far = wrapSub(0x460000, shortening);
    const int32_t near = wrapSub(0x458000, shortening);
    if (distance3 > far || distance3 < near) {
        const int32_t band = distance3 > far ? far : near;
        for (uint32_t j = 0; j < 3; ++j) {
            d[j] = scale(d[j], band, distance3);
            p[j] = wrapSub(t[j], d[j]);
        }
    }
    const uint32_t flags = load(rdram, r + race_player::stateFlags);
    if ((flags & kFollowFlagNoGround) == 0) {
        const int32_t s = findRaceCourseSurfaceFromHint(rdram, load(rdram, r + race_player::surfaceHint), p[0], p[2]);
        const int32_t floor = wrapSub(getRaceCourseSurfaceHeight(rdram, s, p[0], p[2]), 0x40000);
        if (p[1] < floor) {
            p[1] = floor;
        }
    }
    storeVector(rdram, race_camera::position.of(c), p[0], p[1], p[2]);
    const bool lowered = (flags & kFollowFlagLowered) != 0;
    const int32_t lift = load(rdram, c + race_camera::lift);
    int32_t liftStep = wrapSub(lowered ? 0 : 0x12C0000, lift);
    if (liftStep >= 0x96001) {
        liftStep = 0x96000;
    }
    if (liftStep < 0) {
        liftStep /= 6;
    }
    store(rdram, c + race_camera::lift, wrapAdd(lift, liftStep));
    int32_t shortStep = wrapSub(lowered ? 0x280000 : 0, shortening);
    if (shortStep < -0x14000) {
        shortStep = -0x14000;
    }
    if (shortStep > 0) {
        shortStep /= 6;
    }
    store(rdram, c + race_camera::distance, wrapAdd(shortening, shortStep));
}

// The orbit shared by the chase and the finish: the camera at radius r from
// the target at `orbitAngle`.
void placeOnOrbit(uint8_t* rdram, uint32_t c, int32_t r) {
    const int16_t angle = load(rdram, c + race_camera::orbitAngle);
    const int32_t tx = load(rdram, c + race_camera::target.x);
    const int32_t tz = load(rdram, c + race_camera::target.z);
    store(rdram, c + race_camera::position.x, wrapAdd(tx, scale(fixedSine(rdram, angle), wrapNegate(r), 4096)));
    store(rdram, c + race_camera::position.z, wrapAdd(tz, scale(fixedCosine(rdram, angle), wrapNegate(r), 4096)));
}

int32_t horizontalRadius(const uint8_t* rdram, uint32_t c) {
    const int32_t dx = wrapSub(load(rdram, c + race_camera::position.x), load(rdram, c + race_camera::target.x));
    const int32_t dz = wrapSub(load(rdram, c + race_camera::position.z), load(rdram, c + race_camera::target.z));
    return static_cast<int32_t>(integerSquareRoot64(square(dx) + square(dz)));
}

// Chase, each frame it is not frozen: swing at most 32 units a frame toward the
// first free side of the racer, close half the gap to 48.0, and hand over to
// the finish orbit once the results are booked.
void moveChaseCamera(uint8_t* rdram, uint32_t c, uint32_t r) {
    halveVectorToward(rdram, race_camera::target.of(c), race_player::projectedPosition.of(r));
    const auto base = static_cast<int16_t>(load(rdram, r + race_player::heading) - 0x300);
    const uint32_t own = load(rdram, c + race_camera::index);
    const int32_t rx = load(rdram, r + race_player::positionX);
    const int32_t rz = load(rdram, r + race_player::positionZ);
    uint32_t mask = 0;
    for (int32_t j = 0; j < load_as<int8_t>(rdram, raceSession + race_session::activeRacerCount); ++j) {
        if (static_cast<uint32_t>(j) == own) {
            continue;
        }
        const uint32_t other = racePlayerRecord(static_cast<uint32_t>(j));
        const int32_t dx = wrapSub(rx, load(rdram, other + race_player::positionX));
        const int32_t dz = wrapSub(rz, load(rdram, other + race_player::positionZ));
        if (static_cast<int64_t>(square(dx) + square(dz)) < (int64_t{3600} << 32)) {
            const int32_t a = calculateFixedAngleFromDeltaXZ(rdram, dx, dz);
            const uint32_t sector = (static_cast<uint32_t>(a - base + 0x900) & 0xFFF) >> 9;
            mask |= 1u << sector;
        }
    }
    uint32_t slot = 0;
    while (slot < 8 && (mask & (1u << (load(rdram, raceChaseCameraSectorOrder.at(slot)) & 31))) != 0) {
        ++slot;
    }
    const auto wanted = static_cast<int16_t>(base + load(rdram, raceChaseCameraAngleOffsets.at(slot)));
    const int16_t current = calculateFixedAngleBetweenXZPoints(
        rdram, load(rdram, c + race_camera::target.x), load(rdram, c + race_camera::target.z),
        load(rdram, c + race_camera::position.x), load(rdram, c + race_camera::position.z));
    int32_t turn = (wanted - current) & 0xFFF;
    if (turn > 2048) {
        turn -= 4096;
    }
    turn = clampStep(turn, 32);
    store(rdram, c + race_camera::orbitAngle, static_cast<int16_t>(current + turn));
    const int32_t h = horizontalRadius(rdram, c);
    placeOnOrbit(rdram, c, wrapAdd(h, wrapSub(0x300000, h) >> 1));
    store(rdram, c + race_camera::position.y,
          halveToward(load(rdram, c + race_camera::position.y), load(rdram, c + race_camera::target.y)));
    store(rdram, c + race_camera::lift, halveToward(load(rdram, c + race_camera::lift), 0x960000));
    if ((load_as<uint32_t>(rdram, screenExitCode) & kChaseEnds) != 0) {
        store(rdram, c + race_camera::updateFunction, addr::updateRaceCameraFinishOrbit);
    }
}

// The finish orbit: circle at 8 units a frame, closing a sixteenth of the gap
// to 64.0 and to 16.0 above the target.
void moveFinishOrbit(uint8_t* rdram, uint32_t c, uint32_t r) {
    halveVectorToward(rdram, race_camera::target.of(c), race_player::projectedPosition.of(r));
    const int32_t h = horizontalRadius(rdram, c);
    store(rdram, c + race_camera::orbitAngle, static_cast<int16_t>(load(rdram, c + race_camera::orbitAngle) + 8));
    placeOnOrbit(rdram, c, wrapAdd(h, wrapSub(0x400000, h) >> 4));
    const int32_t y = load(rdram, c + race_camera::position.y);
    store(rdram, c + race_camera::position.y,
          wrapAdd(y, wrapAdd(wrapSub(load(rdram, c + race_camera::target.y), y), 0x100000) >> 4));
    store(rdram, c + race_camera::lift, halveToward(load(rdram, c + race_camera::lift), 0x960000));
}

// start + (end − start) × t / frames on 64 bits.
int32_t interpolate(int32_t start, int32_t end, int32_t t, int32_t frames) {
    return wrapAdd(start, scale(wrapSub(end, start), t, frames));
}

// start + t × (the short way from start to end) / frames, on 32 bits.
int16_t interpolateAngle(int16_t start, int16_t end, int32_t t, int32_t frames) {
    int32_t delta = (end - start) & 0xFFF;
    if (delta > 0x800) {
        delta -= 0x1000;
    }
    return static_cast<int16_t>(start + arith::mipsDivide(arith::wrapMultiply(t, delta), frames));
}

// The transition's step: the frame count so far, held at the record's length.
// A record of no frames gives its end values rather than dividing by zero.
int32_t transitionStep(const uint8_t* rdram, uint32_t c, int32_t frames) {
    const int32_t t = load(rdram, c + race_camera::stepCounter);
    return t > frames ? frames : t;
}

// The count stops at 0x7FFF: a menu backdrop runs its transition on every
// pass with no exit, and a wrapped count would put t far before the start.
void endTransitionFrame(uint8_t* rdram, uint32_t c) {
    copyVector(rdram, race_camera::position.of(c), race_camera::focusPoint.of(c));
    const int16_t step = load(rdram, c + race_camera::stepCounter);
    if (step < INT16_MAX) {
        store(rdram, c + race_camera::stepCounter, static_cast<int16_t>(step + 1));
    }
}

void moveRotationTransition(uint8_t* rdram, uint32_t c) {
    const uint32_t record =
        raceCameraRotationTransitionTable +
        kRaceCameraRotationTransitionSize * static_cast<uint32_t>(load(rdram, c + race_camera::mode) - 8);
    namespace transition = race_camera_rotation_transition;
    int32_t frames = load(rdram, record + transition::frames);
    int32_t t = transitionStep(rdram, c, frames);
    if (frames <= 0) {
        frames = 1;
        t = 1;
    }
    for (uint32_t j = 0; j < 3; ++j) {
        store(rdram, c + race_camera::position.at(j),
              interpolate(load(rdram, record + transition::startPosition.at(j)),
                          load(rdram, record + transition::endPosition.at(j)), t, frames));
    }
    store(rdram, c + race_camera::pitch,
          interpolateAngle(load(rdram, record + transition::startPitch), load(rdram, record + transition::endPitch), t,
                           frames));
    store(rdram, c + race_camera::yaw,
          interpolateAngle(load(rdram, record + transition::startYaw), load(rdram, record + transition::endYaw), t,
                           frames));
    endTransitionFrame(rdram, c);
}

void movePositionTransition(uint8_t* rdram, uint32_t c) {
    const uint32_t record =
        raceCameraPositionTransitionTable +
        kRaceCameraPositionTransitionSize * static_cast<uint32_t>(load(rdram, c + race_camera::mode) - 16);
    namespace transition = race_camera_position_transition;
    int32_t frames = load(rdram, record + transition::frames);
    int32_t t = transitionStep(rdram, c, frames);
    if (frames <= 0) {
        frames = 1;
        t = 1;
    }
    for (uint32_t j = 0; j < 3; ++j) {
        store(rdram, c + race_camera::position.at(j),
              interpolate(load(rdram, record + transition::startPosition.at(j)),
                          load(rdram, record + transition::endPosition.at(j)), t, frames));
    }
    const uint32_t racer = racePlayerRecord(static_cast<uint32_t>(load(rdram, record + transition::racer)));
    copyVector(rdram, race_player::projectedPosition.of(racer), race_camera::target.of(c));
    endTransitionFrame(rdram, c);
}

void moveIntroPan(uint8_t* rdram, uint32_t c) {
    int32_t sweep = load(rdram, c + race_camera::stepCounter);
    if (sweep < 0x400) {
        sweep += 0x10;
        store(rdram, c + race_camera::stepCounter, static_cast<int16_t>(sweep));
    }
    const int32_t s = fixedSine(rdram, sweep);
    const int32_t height = wrapSub(0xC00000, arith::wrapMultiply(3 * s, 1024));
    store(rdram, c + race_camera::panHeight, height);
    int32_t speed = load(rdram, c + race_camera::panSpeed);
    if (speed <= 0x7FFFF) {
        speed = wrapAdd(speed, 0x8000);
        store(rdram, c + race_camera::panSpeed, speed);
    }
    const int32_t x = load(rdram, c + race_camera::position.x);
    const int32_t z = wrapAdd(load(rdram, c + race_camera::position.z), speed);
    store(rdram, c + race_camera::position.z, z);
    const int32_t surface = findRaceCourseSurfaceFromHint(rdram, 0, x, z);
    const int32_t ground = getRaceCourseSurfaceHeight(rdram, surface, x, z);
    store(rdram, c + race_camera::position.y, wrapAdd(wrapAdd(height, ground), 0xE0000));
}

}  // namespace

// ---- Follow player ----

// The camera 64.0 behind the racer's heading (ahead when it rides backward),
// aimed at its projected point, lifted 18.75.
PHC_STEP_FUNCTION(initRaceCameraFollowPlayer) {
    {
        const uint32_t c = currentCamera(rdram);
        const uint32_t r = racerOf(rdram, c);
        const int32_t back =
            (load(rdram, r + race_player::stateFlags) & kFollowFlagBackward) != 0 ? -0x400000 : 0x400000;
        // o = (0, 0, back) turned by the racer's heading, with the kernel's
        // products, on the builders' own stack words.
        open_stack_frame(ctx, kFollowFrame);
        const uint32_t frame = stack_pointer(ctx);
        makeFixedRotationY(rdram, frame + kFollowRotation, load(rdram, r + race_player::heading));
        storeVector(rdram, kFollowIn.of(frame), 0, 0, back);
        transformVec3iByFixedMatrix(rdram, frame + kFollowRotation, frame + kFollowIn, frame + kFollowOut);
        copyVector(rdram, race_player::projectedPosition.of(r), race_camera::target.of(c));
        for (uint32_t j = 0; j < 3; ++j) {
            store(rdram, c + race_camera::position.at(j),
                  wrapAdd(load(rdram, c + race_camera::target.at(j)), load(rdram, frame + kFollowOut.at(j))));
        }
        close_stack_frame(ctx, kFollowFrame);
        copyVector(rdram, VectorCell<int32_t>{r + race_player::positionX}, race_camera::focusPoint.of(c));
        store(rdram, c + race_camera::distance, 0);
        store(rdram, c + race_camera::lift, 0x12C0000);
    }
    PHC_CALL_POINTER(install(rdram, addr::updateRaceCameraFollowPlayer));
    PHC_END;
}

PHC_STEP_FUNCTION(updateRaceCameraFollowPlayer) {
    {
        const uint32_t c = currentCamera(rdram);
        const uint32_t r = racerOf(rdram, c);
        if (!raceFrozen(rdram)) {
            moveFollowCamera(rdram, c, r);
        }
        copyVector(rdram, VectorCell<int32_t>{r + race_player::positionX}, race_camera::focusPoint.of(c));
    }
    PHC_CALL(updateRaceCameraAlternateLookAtTransform);
    PHC_END;
}

// ---- Course start ----

PHC_STEP_FUNCTION(initRaceCameraCourseStart) {
    PHC_CALL_POINTER(install(rdram, addr::updateRaceCameraCourseStart));
    PHC_END;
}

// Glides at most 0.75 a frame per axis toward the course's start viewpoint and
// its lift toward 100.0 by at most 1.0 a frame.
PHC_STEP_FUNCTION(updateRaceCameraCourseStart) {
    if (!raceFrozen(rdram)) {
        const uint32_t c = currentCamera(rdram);
        halveVectorToward(rdram, race_camera::target.of(c), race_player::projectedPosition.of(racerOf(rdram, c)));
        const int32_t lift = load(rdram, c + race_camera::lift);
        store(rdram, c + race_camera::lift, wrapAdd(lift, clampStep(wrapSub(0x640000, lift), 0x10000)));
        const VectorCell<int32_t> point{raceCourseRecordTable +
                                        kRaceCourseRecordSize *
                                            static_cast<uint32_t>(load(rdram, raceSession + race_session::courseId)) +
                                        kRaceCourseStartCameraPoint};
        for (uint32_t j = 0; j < 3; ++j) {
            const int32_t p = load(rdram, c + race_camera::position.at(j));
            store(rdram, c + race_camera::position.at(j),
                  wrapAdd(p, clampStep(wrapSub(load(rdram, point.at(j)), p), 0xC000)));
        }
    }
    PHC_CALL(updateRaceCameraLookAtTransform);
    PHC_END;
}

// ---- Fixed-position follow ----

PHC_STEP_FUNCTION(initRaceCameraFixedPositionFollow) {
    PHC_CALL_POINTER(install(rdram, addr::updateRaceCameraFixedPositionFollow));
    PHC_END;
}

// Stays where the previous mode left it and turns to keep the racer in view.
PHC_STEP_FUNCTION(updateRaceCameraFixedPositionFollow) {
    if (!raceFrozen(rdram)) {
        const uint32_t c = currentCamera(rdram);
        halveVectorToward(rdram, race_camera::target.of(c), race_player::projectedPosition.of(racerOf(rdram, c)));
    }
    PHC_CALL(updateRaceCameraLookAtTransform);
    PHC_END;
}

// ---- Chase and finish orbit ----

PHC_STEP_FUNCTION(initRaceCameraChase) {
    PHC_CALL_POINTER(install(rdram, addr::updateRaceCameraChase));
    PHC_END;
}

PHC_STEP_FUNCTION(updateRaceCameraChase) {
    {
        const uint32_t c = currentCamera(rdram);
        const uint32_t r = racerOf(rdram, c);
        if (!raceFrozen(rdram)) {
            moveChaseCamera(rdram, c, r);
        }
        copyVector(rdram, VectorCell<int32_t>{r + race_player::positionX}, race_camera::focusPoint.of(c));
    }
    PHC_CALL(updateRaceCameraLookAtTransform);
    PHC_END;
}

PHC_STEP_FUNCTION(updateRaceCameraFinishOrbit) {
    {
        const uint32_t c = currentCamera(rdram);
        const uint32_t r = racerOf(rdram, c);
        if (!raceFrozen(rdram)) {
            moveFinishOrbit(rdram, c, r);
        }
        copyVector(rdram, VectorCell<int32_t>{r + race_player::positionX}, race_camera::focusPoint.of(c));
    }
    PHC_CALL(updateRaceCameraLookAtTransform);
    PHC_END;
}

// ---- Static follow and menu preview: fixed orbit values ----

PHC_STEP_FUNCTION(initRaceCameraStaticFollow) {
    {
        const uint32_t c = currentCamera(rdram);
        store(rdram, c + race_camera::pitch, 0);
        store(rdram, c + race_camera::yaw, 0);
        store(rdram, c + race_camera::spareAngle, 0);
        storeVector(rdram, race_camera::position.of(c), 0, 0x310000, 0x900000);
        store(rdram, c + race_camera::distance, 0x670000);
    }
    PHC_CALL_POINTER(install(rdram, addr::updateRaceCameraStaticFollow));
    PHC_END;
}

PHC_STEP_FUNCTION(updateRaceCameraStaticFollow) {
    PHC_CALL(updateRaceCameraTransformFromAngles);
    PHC_END;
}

PHC_STEP_FUNCTION(initRaceCameraMenuPreview) {
    {
        const uint32_t c = currentCamera(rdram);
        store(rdram, c + race_camera::pitch, 0x70);
        store(rdram, c + race_camera::yaw, 0);
        store(rdram, c + race_camera::spareAngle, 0);
        storeVector(rdram, race_camera::position.of(c), 0, 0x490000, 0x900000);
        store(rdram, c + race_camera::distance, 0x500000);
    }
    PHC_CALL_POINTER(install(rdram, addr::updateRaceCameraMenuPreview));
    PHC_END;
}

PHC_STEP_FUNCTION(updateRaceCameraMenuPreview) {
    PHC_CALL(updateRaceCameraTransformFromAngles);
    PHC_END;
}

// ---- Replay position ----

PHC_STEP_FUNCTION(initRaceCameraReplayPosition) {
    {
        const uint32_t c = currentCamera(rdram);
        copyVector(rdram, VectorCell<int32_t>{raceReplayCameraPosition}, race_camera::position.of(c));
        copyVector(rdram, race_camera::position.of(c), race_camera::focusPoint.of(c));
        store(rdram, c + race_camera::distance, 0);
        store(rdram, c + race_camera::lift, 0);
    }
    PHC_CALL_POINTER(install(rdram, addr::updateRaceCameraReplayPosition));
    PHC_END;
}

// Stays where the replay grid put it and turns toward the racer, frozen or not.
PHC_STEP_FUNCTION(updateRaceCameraReplayPosition) {
    {
        const uint32_t c = currentCamera(rdram);
        copyVector(rdram, race_player::projectedPosition.of(racerOf(rdram, c)), race_camera::target.of(c));
    }
    PHC_CALL(updateRaceCameraLookAtTransform);
    PHC_END;
}

// ---- Scripted transitions ----

PHC_STEP_FUNCTION(initRaceCameraRotationTransition) {
    {
        const uint32_t c = currentCamera(rdram);
        store(rdram, c + race_camera::spareAngle, 0);
        store(rdram, c + race_camera::distance, 0);
        store(rdram, c + race_camera::stepCounter, 0);
    }
    PHC_CALL_POINTER(install(rdram, addr::updateRaceCameraRotationTransition));
    PHC_END;
}

PHC_STEP_FUNCTION(updateRaceCameraRotationTransition) {
    moveRotationTransition(rdram, currentCamera(rdram));
    PHC_CALL(updateRaceCameraTransformFromAngles);
    PHC_END;
}

PHC_STEP_FUNCTION(initRaceCameraPositionTransition) {
    {
        const uint32_t c = currentCamera(rdram);
        store(rdram, c + race_camera::distance, 0);
        store(rdram, c + race_camera::lift, 0);
        store(rdram, c + race_camera::stepCounter, 0);
    }
    PHC_CALL_POINTER(install(rdram, addr::updateRaceCameraPositionTransition));
    PHC_END;
}

PHC_STEP_FUNCTION(updateRaceCameraPositionTransition) {
    movePositionTransition(rdram, currentCamera(rdram));
    PHC_CALL(updateRaceCameraLookAtTransform);
    PHC_END;
}

// ---- Intro pan ----

// Always about racer 0: from 416.0 behind it at x = 0, looking 15.0 above it.
PHC_STEP_FUNCTION(initRaceCameraIntroPan) {
    {
        const uint32_t c = currentCamera(rdram);
        const uint32_t r0 = racePlayerRecord(0);
        const int32_t x = load(rdram, r0 + race_player::positionX);
        const int32_t y = load(rdram, r0 + race_player::positionY);
        const int32_t z = load(rdram, r0 + race_player::positionZ);
        storeVector(rdram, race_camera::position.of(c), 0, 0, wrapSub(z, 0x1A00000));
        storeVector(rdram, race_camera::target.of(c), x, wrapAdd(y, 0xF0000), z);
        store(rdram, c + race_camera::stepCounter, 0);
        store(rdram, c + race_camera::distance, 0);
        store(rdram, c + race_camera::lift, 0);
        store(rdram, c + race_camera::panSpeed, 0x10000);
    }
    PHC_CALL_POINTER(install(rdram, addr::updateRaceCameraIntroPan));
    PHC_END;
}

// Flies along +z, faster each frame up to 8.0, its extra height falling from
// 192.0 to 0 over 64 frames, 14.0 above the ground; frozen or not.
PHC_STEP_FUNCTION(updateRaceCameraIntroPan) {
    moveIntroPan(rdram, currentCamera(rdram));
    PHC_CALL(updateRaceCameraLookAtTransform);
    PHC_END;
}

}  // namespace game
