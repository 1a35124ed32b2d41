// The course-object mode (7): the scripted ride over the course's launch ramp.
// Its eight sub-modes, reached through racePlayerCourseObjectModeTable by
// subMode, ease the racer onto the ramp, launch it, spin it a quarter turn,
// hold a pose, slide, climb while its screen fades out, and put it behind the
// course's exit with its lap counted, where it rides on into the flight (mode
// 1). No input is read; every movement comes from constants and the course's
// record.

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelArith.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/camera/FunctionIds.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/course/FunctionIds.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "game/race/racer/RacerFixedMath.h"
#include "game/race/racer/RacerServices.h"
#include "game/race/racer/modes/FunctionIds.h"
#include "game/race/racer/modes/RacerReactionRules.h"

namespace game {

namespace course_object {

namespace info = course::race_course_info;

constexpr int32_t kEasingDivisor = 10;
constexpr int32_t kTakeoffSpeed = 0x30000;
constexpr int32_t kTakeoffGravity = 0x7000;
constexpr int32_t kTakeoffSlide = 0x20000;
constexpr int32_t kDriftSlide = 0x40000;
constexpr int32_t kSpinDecay = 2080;
constexpr int16_t kSpinTurn = 16;
constexpr int32_t kClimbStep = 0x2000;
constexpr int32_t kClimbTop = 0xA0000;
constexpr int16_t kClimbPitch = 256;
constexpr int32_t kExitOffsetX = -0x200000;
constexpr int32_t kExitOffsetZ = 0x400000;
constexpr int32_t kExitLift = 0x80000;
constexpr int32_t kExitSpeed = 0x40000;
constexpr uint32_t kCourseGateRequest = 0x4;

struct CourseObjectFrame {
    uint32_t racer;
};

uint32_t courseRecord(const uint8_t* rdram) { return course::currentCourseInfo(rdram); }
bool ridingBackward(const uint8_t* rdram, uint32_t racer) {
    return (reaction::stateFlagsOf(rdram, racer) & race_player_flag::ridingBackward) != 0;
}
int16_t phaseOf(const uint8_t* rdram, uint32_t racer) { return load(rdram, racer + race_player::modePhase); }
int32_t timerOf(const uint8_t* rdram, uint32_t racer) { return load(rdram, racer + race_player::modeTimer); }
// modeTimer - 1, stored and returned.
int32_t countDown(uint8_t* rdram, uint32_t racer) {
    const int32_t timer = arith::wrapSub(timerOf(rdram, racer), 1);
    store(rdram, racer + race_player::modeTimer, timer);
    return timer;
}
// The next sub-mode, which starts on its first frame.
void nextSubMode(uint8_t* rdram, uint32_t racer) {
    store(rdram, racer + race_player::subMode, static_cast<int16_t>(load(rdram, racer + race_player::subMode) + 1));
    store(rdram, racer + race_player::modePhase, 0);
}
// Moves the racer by (0, 0, v) turned by the rotation about Y by `heading`.
void moveAlong(uint8_t* rdram, uint32_t racer, int32_t heading, int32_t v) {
    const racer_math::Vec3 out =
        racer_math::turn(racer_math::rotationY(rdram, static_cast<FixedAngle>(heading)), {0, 0, v});
    store(rdram, racer + race_player::positionX, arith::wrapAdd(load(rdram, racer + race_player::positionX), out.x));
    store(rdram, racer + race_player::positionZ, arith::wrapAdd(load(rdram, racer + race_player::positionZ), out.z));
}
void placeOnRampPoint(uint8_t* rdram, uint32_t racer) {
    const uint32_t record = courseRecord(rdram);
    store(rdram, racer + race_player::positionX, load(rdram, record + info::launchRampPointX));
    store(rdram, racer + race_player::positionZ, load(rdram, record + info::launchRampPointZ));
}
uint32_t cameraOf(const uint8_t* rdram, uint32_t racer) {
    return raceCameraRecord(load(rdram, racer + race_player::racerIndex));
}
// The camera's view state goes to `state` unless its view is not shown (0).
void setShownCameraState(uint8_t* rdram, uint32_t racer, int8_t state) {
    const uint32_t camera = cameraOf(rdram, racer);
    if (load(rdram, camera + race_camera::viewState) != 0) {
        store(rdram, camera + race_camera::viewState, state);
    }
}

// The align's frame up to its camera call; true when it is over.
bool alignToRamp(uint8_t* rdram, uint32_t racer) {
    const uint32_t record = courseRecord(rdram);
    if (phaseOf(rdram, racer) == 0) {
        store(rdram, racer + race_player::modePhase, 1);
        store(rdram, racer + race_player::modeTimer, 20);
        store(rdram, racer + race_player::modeWord80, kEasingDivisor);
        store(rdram, racer + race_player::leanBlend,
              reaction::imposedHeading(rdram, racer, load(rdram, record + info::launchRampYaw)));
        store(rdram, screenExitCode, load_as<uint32_t>(rdram, screenExitCode) | kCourseGateRequest);
        setRaceMotionAnimation(rdram, racer, 1);
    }
    stepRaceMotionLoopingAnimation(rdram, racer);
    const int32_t heading = load(rdram, racer + race_player::heading);
    int32_t d = (load(rdram, racer + race_player::leanBlend) - heading) & 0xFFF;
    if (d > 2048) {
        d -= 4096;
    }
    updateRacePlayerLeanAngle(rdram, racer, 0x10000, 0);
    const int32_t divisor = load(rdram, racer + race_player::modeWord80);
    if (divisor != 0) {
        store(rdram, racer + race_player::heading, static_cast<int16_t>(heading + arith::mipsDivide(d, divisor)));
        for (const auto& [position, target] :
             {std::pair<uint32_t, uint32_t>{race_player::positionX, info::launchRampPointX},
              std::pair<uint32_t, uint32_t>{race_player::positionZ, info::launchRampPointZ}}) {
            const int32_t at = load_s32(rdram, racer + position);
            const int32_t gap = arith::wrapSub(load_s32(rdram, record + target), at);
            store_s32(rdram, racer + position, arith::wrapAdd(at, arith::mipsDivide(gap, divisor)));
        }
    }
    if (countDown(rdram, racer) != 0) {
        return false;
    }
    placeOnRampPoint(rdram, racer);
    nextSubMode(rdram, racer);
    store(rdram, racer + race_player::modeTimer, 0);
    setRaceMotionAnimation(rdram, racer, 5);
    return true;
}

// The exit's first frame up to its camera call: the racer behind the exit
// point, its lap counted, its section and progress.
void placeBehindExit(uint8_t* rdram, uint32_t racer) {
    const uint32_t record = courseRecord(rdram);
    const int16_t exitHeading = load(rdram, record + info::liftExitYaw);
    store(rdram, racer + race_player::modePhase, 1);
    const racer_math::Vec3 offset =
        racer_math::turn(racer_math::rotationY(rdram, exitHeading), {kExitOffsetX, 0, kExitOffsetZ});
    store(rdram, racer + race_player::positionX,
          arith::wrapAdd(offset.x, load(rdram, record + info::liftExitPosition.x)));
    store(rdram, racer + race_player::positionY,
          arith::wrapAdd(arith::wrapAdd(load(rdram, record + info::liftExitPosition.y), offset.y), kExitLift));
    store(rdram, racer + race_player::positionZ,
          arith::wrapAdd(offset.z, load(rdram, record + info::liftExitPosition.z)));
    store(rdram, racer + race_player::lapCount, static_cast<int8_t>(load(rdram, racer + race_player::lapCount) + 1));
    store(rdram, racer + race_player::surfaceHint, load(rdram, record + info::launchRampExitSurface));
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store(rdram, racer + race_player::previousPosition.at(axis),
              load(rdram, racer + race_player::position.at(axis)));
    }
    store(rdram, racer + race_player::modeTimer, 40);
    reaction::clearStateFlags(rdram, racer, race_player_flag::rankBonusActive | race_player_flag::ridingBackward);
    store(rdram, racer + race_player::heading, exitHeading);
    store(rdram, racer + race_player::sectionProgress,
          arith::wrapNegate(projectRaceCourseSurfaceProgress(rdram, load(rdram, racer + race_player::surfaceHint),
                                                             load(rdram, racer + race_player::positionX),
                                                             load(rdram, racer + race_player::positionZ))));
}

// The exit's first frame after its camera call: the camera's eye at the racer,
// the lift exit object and, from the final lap on, the name plate.
void announceExit(uint8_t* rdram, uint32_t racer) {
    const uint32_t camera = cameraOf(rdram, racer);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store(rdram, camera + race_camera::focusPoint.at(axis), load(rdram, racer + race_player::position.at(axis)));
    }
    createCallbackTask(rdram, addr::initLiftExitCourseObject, 0, 100);
    const int32_t lapTotal = load(rdram, raceSession + race_session::lapTotal);
    if (load(rdram, racer + race_player::lapCount) >= lapTotal - 1) {
        createCallbackTaskWithUserIdPreservingArgs(rdram, addr::waitForRaceSetupNamePlate, 0, 100,
                                                   load(rdram, racer + race_player::racerIndex));
    }
}

// Every frame of the exit: the screen fades back in and the racer rides on
// along the exit heading; after 40 frames, the flight, spaced by place.
void rideOutOfExit(uint8_t* rdram, uint32_t racer) {
    reaction::clearStateFlags(rdram, racer, race_player_flag::viewportOverlay);
    moveAlong(rdram, racer, load(rdram, courseRecord(rdram) + info::liftExitYaw), -kExitSpeed);
    if (countDown(rdram, racer) != 0) {
        return;
    }
    reaction::changeRacerMode(rdram, racer, 1);
    store(rdram, racer + race_player::stateFlags, 0);
    const int32_t rank = load(rdram, racer + race_player::rank);
    const int32_t steps = rank == 1 ? 1 : (rank == 2 ? 2 : (rank == 3 ? 4 : 0));
    for (int32_t i = 0; i < steps; ++i) {
        for (const auto& [position, velocity] :
             {std::pair<uint32_t, uint32_t>{race_player::positionX, race_player::velocityX},
              std::pair<uint32_t, uint32_t>{race_player::positionZ, race_player::velocityZ}}) {
            store_s32(rdram, racer + position,
                      arith::wrapAdd(load_s32(rdram, racer + position), load_s32(rdram, racer + velocity)));
        }
    }
    setShownCameraState(rdram, racer, 1);
}

}  // namespace course_object
using namespace course_object;

// (racer): the sub-mode's handler from racePlayerCourseObjectModeTable; a
// subMode outside the table stops with the jump-table report.
PHC_STEP_FUNCTION(dispatchRacePlayerMode07CourseObject, CourseObjectFrame) {
    self.racer = arg(ctx, 0);
    PHC_CHECK_JUMP_TABLE(dispatchRacePlayerMode07CourseObject, load(rdram, self.racer + race_player::subMode),
                         kRacePlayerCourseObjectModeCount, addr::dispatchRacePlayerMode07CourseObject,
                         racePlayerCourseObjectModeTable);
    PHC_CALL_POINTER(load(rdram, racePlayerCourseObjectModeTable.at(
                                     static_cast<uint32_t>(load(rdram, self.racer + race_player::subMode)))),
                     self.racer);
    PHC_END;
}

// (racer): 20 frames easing the racer onto the ramp point and heading, each
// closing a tenth of the gap; then the ramp camera.
PHC_STEP_FUNCTION(updateRacePlayerMode07AlignToLaunchRamp, CourseObjectFrame) {
    self.racer = arg(ctx, 0);
    if (alignToRamp(rdram, self.racer)) {
        PHC_CALL(setRaceCameraMode, load(rdram, self.racer + race_player::racerIndex), 3);
    }
    PHC_END;
}

// (racer): motion 5 to its end, then the racer squarely on the ramp.
void updateRacePlayerMode07StartLaunchRamp(uint8_t* rdram, uint32_t racer) {
    if (stepRaceMotionAnimationUntilEnd(rdram, racer) != 0) {
        nextSubMode(rdram, racer);
        store(rdram, racer + race_player::heading, load(rdram, racer + race_player::leanBlend));
        placeOnRampPoint(rdram, racer);
    }
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode07StartLaunchRamp)

// (racer): 30 frames of the jump arc off the ramp; the ramp is free after it.
void updateRacePlayerMode07LaunchRampTakeoff(uint8_t* rdram, uint32_t racer) {
    if (phaseOf(rdram, racer) == 0) {
        store(rdram, racer + race_player::modePhase, 1);
        store(rdram, racer + race_player::velocityY, kTakeoffSpeed);
        store(rdram, racer + race_player::modeTimer, 30);
        setRaceMotionAnimation(rdram, racer, 4);
        // The same world direction either way: the ramp's forward direction.
        store(rdram, racer + race_player::modeWord80, ridingBackward(rdram, racer) ? kTakeoffSlide : -kTakeoffSlide);
    }
    for (int twice = 0; twice < 2; ++twice) {
        moveAlong(rdram, racer, load(rdram, racer + race_player::heading),
                  load(rdram, racer + race_player::modeWord80));
    }
    reaction::fallStep(rdram, racer, kTakeoffGravity);
    reaction::integrateY(rdram, racer);
    if (load(rdram, racer + race_player::velocityY) >= 0 || reaction::isAirborne(rdram, racer)) {
        stepRaceMotionAnimationUntilEnd(rdram, racer);
    } else {
        if (load(rdram, racer + race_player::motionNumber) != 1) {
            setRaceMotionAnimation(rdram, racer, 1);
        }
        stepRaceMotionLoopingAnimation(rdram, racer);
        updateRacePlayerMotionFeedback(rdram, racer);
    }
    if (countDown(rdram, racer) == 0) {
        nextSubMode(rdram, racer);
        store(rdram, racer + race_player::modeTimer, 32);
        createCallbackTask(rdram, addr::initLaunchRampCourseObject, 0, 100);
        reaction::clearStateFlags(rdram, racer, race_player_flag::courseObjectBusy);
    }
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode07LaunchRampTakeoff)

// (racer): 32 frames turning a quarter turn while the slide dies away.
void updateRacePlayerMode07LaunchRampSpin(uint8_t* rdram, uint32_t racer) {
    for (int twice = 0; twice < 2; ++twice) {
        const auto heading = static_cast<int16_t>(load(rdram, racer + race_player::heading) + kSpinTurn);
        store(rdram, racer + race_player::heading, heading);
        const int32_t slide = load(rdram, racer + race_player::modeWord80);
        const int32_t next = slide >= 1 ? slide - kSpinDecay : slide + kSpinDecay;
        store(rdram, racer + race_player::modeWord80, next);
        moveAlong(rdram, racer, heading, next);
    }
    stepRaceMotionAnimationUntilEnd(rdram, racer);
    updateRacePlayerMotionFeedback(rdram, racer);
    if (countDown(rdram, racer) == 0) {
        nextSubMode(rdram, racer);
    }
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode07LaunchRampSpin)

// (racer): 19 frames of the pose, motion 29.
void updateRacePlayerMode07LaunchRampPose(uint8_t* rdram, uint32_t racer) {
    if (phaseOf(rdram, racer) == 0) {
        store(rdram, racer + race_player::modePhase, 1);
        setRaceMotionAnimation(rdram, racer, 29);
        store(rdram, racer + race_player::modeTimer, 19);
    }
    stepRaceMotionAnimationUntilEnd(rdram, racer);
    if (countDown(rdram, racer) == 0) {
        nextSubMode(rdram, racer);
    }
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode07LaunchRampPose)

// (racer): 19 frames sliding on at 4.0 a frame.
void updateRacePlayerMode07LaunchRampDrift(uint8_t* rdram, uint32_t racer) {
    if (phaseOf(rdram, racer) == 0) {
        store(rdram, racer + race_player::modePhase, 1);
        store(rdram, racer + race_player::modeTimer, 19);
        store(rdram, racer + race_player::modeWord80, ridingBackward(rdram, racer) ? kDriftSlide : -kDriftSlide);
    }
    moveAlong(rdram, racer, load(rdram, racer + race_player::heading), load(rdram, racer + race_player::modeWord80));
    if (countDown(rdram, racer) == 0) {
        nextSubMode(rdram, racer);
    }
    stepRaceMotionAnimationUntilEnd(rdram, racer);
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode07LaunchRampDrift)

// (racer): 100 frames rising along a 22.5-degree incline up to 10.0 a frame;
// the screen fades out over the last 60.
void updateRacePlayerMode07LaunchRampClimb(uint8_t* rdram, uint32_t racer) {
    if (phaseOf(rdram, racer) == 0) {
        store(rdram, racer + race_player::modePhase, 1);
        store(rdram, racer + race_player::modeTimer, 100);
    }
    const int32_t speed = load(rdram, racer + race_player::modeWord80);
    int16_t pitch = kClimbPitch;
    if (speed >= 1) {
        pitch = -kClimbPitch;
        if (speed < kClimbTop) {
            store(rdram, racer + race_player::modeWord80, speed + kClimbStep);
        }
    } else if (speed >= -(kClimbTop - 1)) {
        store(rdram, racer + race_player::modeWord80, speed - kClimbStep);
    }
    const racer_math::Vec3 step =
        racer_math::turn(racer_math::rotationXY(rdram, pitch, load(rdram, racer + race_player::heading)),
                         {0, 0, load(rdram, racer + race_player::modeWord80)});
    const int32_t delta[3] = {step.x, step.y, step.z};
    for (uint32_t axis = 0; axis < 3; ++axis) {
        const Cell<int32_t> at = racer + race_player::position.at(axis);
        store(rdram, at, arith::wrapAdd(load(rdram, at), delta[axis]));
    }
    const int32_t timer = countDown(rdram, racer);
    if (timer == 0) {
        nextSubMode(rdram, racer);
    }
    if (timer < 60) {
        reaction::setStateFlags(rdram, racer, race_player_flag::viewportOverlay);
        setShownCameraState(rdram, racer, 2);
    }
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode07LaunchRampClimb)

// (racer): behind the exit with the lap counted, 40 frames riding on, then the
// flight.
PHC_STEP_FUNCTION(updateRacePlayerMode07SpiralExit, CourseObjectFrame) {
    self.racer = arg(ctx, 0);
    if (phaseOf(rdram, self.racer) == 0) {
        placeBehindExit(rdram, self.racer);
        PHC_CALL(setRaceCameraMode, load(rdram, self.racer + race_player::racerIndex), 1);
        announceExit(rdram, self.racer);
    }
    rideOutOfExit(rdram, self.racer);
    PHC_END;
}

}  // namespace game
