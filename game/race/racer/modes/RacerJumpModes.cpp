// The jump and the flight: mode 2's crouch, charge and takeoff (through
// racePlayerAirborneModeTable), mode 1's flight after a plain jump and mode
// 22's free fall after the ground fell away.

#include <algorithm>

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelArith.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/FunctionIds.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "game/race/racer/RacerItemUse.h"
#include "game/race/racer/RacerServices.h"
#include "game/race/racer/modes/FunctionIds.h"
#include "game/race/racer/modes/RacerModeSupport.h"
#include "game/race/racer/modes/RacerModes.h"

namespace game {

// Trick codes 1..34: the mode, the trickKind and the voice of the takeoff.
const std::array<RaceTakeoffTrick, kRaceTakeoffTrickCount> kRaceTakeoffTricks = {{
    {13, 1, 0},  {15, 2, 0},  {16, 3, 0},  {17, 4, 0},  {18, 5, 1},  {19, 6, 1},  {20, 7, 1},  {21, 8, 1},  {31, 11, 1},
    {32, 11, 1}, {33, 12, 1}, {34, 13, 1}, {35, 10, 1}, {36, 12, 1}, {37, 11, 1}, {38, 13, 1}, {39, 14, 1}, {41, 9, 1},
    {42, 10, 1}, {43, 12, 1}, {44, 9, 1},  {45, 10, 1}, {46, 14, 1}, {47, 9, 1},  {48, 11, 1}, {49, 13, 1}, {50, 9, 1},
    {51, 10, 1}, {52, 12, 1}, {53, 10, 1}, {54, 12, 1}, {55, 9, 1},  {56, 10, 1}, {57, 13, 1},
}};

namespace {

using namespace race_player;
using namespace racer_modes;
namespace flag = race_player_flag;
using arith::wrapAdd;

constexpr int16_t kCrouchMotion = 5;
constexpr int16_t kFlightMotion = 4;
constexpr int16_t kTurnaroundMotion = 8;
constexpr int16_t kReleaseBoostVoice = 0;
constexpr int16_t kHitLandedVoice = 5;
constexpr int16_t kTrickSound = 23;
// A jump starts with this impulse, so the shortest tap already gives 0x40000. Three charge steps
// of 0x2000 bring it to 0x46000, the full charge that a trick takeoff needs.
constexpr int32_t kJumpImpulse = 0x40000;
constexpr int32_t kFullCharge = 0x46000;
constexpr int32_t kBigTrickImpulse = 0x50000;
constexpr int32_t kChargeStep = 0x2000;
// The crouch lowers rideHeight by this step: 0x40000 becomes 0x20000, then 0, and the third frame
// finds 0 and moves on to the charge.
constexpr int32_t kCrouchStep = 0x20000;
constexpr int32_t kTakeoffLift = 0x60000;
constexpr int32_t kTakeoffPush = 0x30000;
constexpr int32_t kStartBoost = 0x100000;
constexpr int32_t kReleaseBoost = 0x50000;
constexpr int16_t kChargeFramesLimit = 90;
constexpr int16_t kReleaseBoostFrames = 60;
// Speeds from -0x8000 to 0x8000 leave the riding direction alone, so a nearly stopped racer does
// not flip back and forth.
constexpr int32_t kDisagreeSpeed = 0x8000;
// Applied once per flight frame. Mode 3 masks heading differences with 0xFFF, which makes a full
// turn 4096 units, so 24 units are about 2 degrees.
constexpr int32_t kAirTurn = 24;

bool holdsA(const uint8_t* rdram, uint32_t racer) { return (load(rdram, racer + heldButtons) & race_button::a) != 0; }

// The jump's riding-direction test (human racers): the finish-section rule, or
// a disagreeing velocity flips at once.
void updateJumpRidingDirection(uint8_t* rdram, uint32_t racer) {
    if (computer(rdram, racer)) {
        return;
    }
    // Inside the finish section its own rule decides alone. The return also covers the case where
    // no flip is wanted, so the velocity test below cannot override that answer.
    if (inFinishSection(rdram, racer)) {
        if (finishSectionWantsFlip(rdram, racer)) {
            flipRidingDirection(rdram, racer);
        }
        return;
    }
    // Negative local speed belongs to riding forward and positive to riding backward, the same
    // signs as alongTravel. The speed is read once and the two tests exclude each other, so one
    // call flips at most once.
    const int32_t speed = load(rdram, racer + localForwardSpeed);
    if (speed < -kDisagreeSpeed && ridingBackward(rdram, racer)) {
        flipRidingDirection(rdram, racer);
    }
    if (speed > kDisagreeSpeed && !ridingBackward(rdram, racer)) {
        flipRidingDirection(rdram, racer);
    }
}

// The body motion of the crouch and the charge: a turn-around under way, else
// the crouch motion.
void poseJump(uint8_t* rdram, uint32_t racer) {
    // The count runs down and also picks the motion: a value of 3 shows motions 10, 9 and 8 on
    // successive frames. The frame after that finds 0 and sets the crouch motion, which is then
    // left alone while it is current.
    const int8_t turning = load(rdram, racer + turnaroundFrames);
    if (turning != 0) {
        const int8_t left = static_cast<int8_t>(turning - 1);
        store(rdram, racer + turnaroundFrames, left);
        setRaceMotionAnimation(rdram, racer, static_cast<int16_t>(kTurnaroundMotion + left));
    } else if (load(rdram, racer + motionNumber) != kCrouchMotion) {
        setRaceMotionAnimation(rdram, racer, kCrouchMotion);
    }
}

// Both ground sub-modes go through here with the same three tuning slots, so the crouch and the
// charge differ only in the two pushes they pass.
void localVelocity(uint8_t* rdram, uint32_t racer, int32_t push, int32_t slopePush) {
    updateRacePlayerLocalVelocity(rdram, racer, push, slopePush, load(rdram, racer + tuningSlot4),
                                  load(rdram, racer + tuningSlot7), load(rdram, racer + tuningSlot8));
}

void sayHitLanded(uint8_t* rdram, uint32_t racer) {
    // The flag is only read here, so the voice is requested again on every frame that finds it
    // set.
    if (load(rdram, racer + hitLandedFlag) != 0) {
        enqueueRacePlayerVoiceSound(rdram, racer, kHitLandedVoice);
    }
}

// Signed by the travel direction: + while riding backward.
int32_t alongTravel(const uint8_t* rdram, uint32_t racer, int32_t amount) {
    // Forward travel is negative local speed, so a push of 0x30000 becomes -0x30000 when riding
    // forward. Callers pass positive amounts.
    return ridingBackward(rdram, racer) ? amount : -amount;
}

// The takeoff of the charge's release frame, with trick code c.
void takeOff(uint8_t* rdram, uint32_t racer, int32_t code) {
    // During a jump modeTimer holds the upward impulse, not a time. Below full charge the trick
    // code is dropped and the racer makes a plain jump, for example when A is released after one
    // step, at 0x42000.
    if (load(rdram, racer + modeTimer) < kFullCharge) {
        code = 0;
    }
    // Tested after the charge check, so an undercharged jump cannot gain the larger impulse. Codes
    // 1 to 8 keep the impulse of 0x46000.
    if (code > 8) {
        store(rdram, racer + modeTimer, kBigTrickImpulse);
    }
    store(rdram, racer + grabTrickId, 0);
    // Codes start at 1 and table rows at 0. Code 5 reads row 4, {18, 5, 1}: mode 18, trickKind 5
    // and voice 1. Code 0 or one past the table falls through to the plain jump of mode 1.
    if (code >= 1 && code <= static_cast<int32_t>(kRaceTakeoffTrickCount)) {
        const RaceTakeoffTrick& row = kRaceTakeoffTricks[static_cast<size_t>(code - 1)];
        // A ghost makes no sound, but still takes the trick's mode and kind so that its flight
        // matches.
        if (load(rdram, racer + isGhost) == 0) {
            enqueuePositionalSoundEffect(rdram, kTrickSound, racer + positionX, 127, 50);
            enqueueRacePlayerVoiceSound(rdram, racer, row.voice);
        }
        setFlags(rdram, racer, flag::badLanding);
        store(rdram, racer + mode, row.mode);
        store(rdram, racer + trickKind, row.kind);
    } else {
        store(rdram, racer + mode, 1);
        store(rdram, racer + trickKind, 0);
    }
    // The impulse is added to the vertical speed the racer already has, so a rise carries into the
    // jump. With velocityY at 0x8000, a full charge gives 0x4E000.
    const int32_t vy = wrapAdd(load(rdram, racer + velocityY), load(rdram, racer + modeTimer));
    store(rdram, racer + velocityY, vy);
    store(rdram, racer + positionY, wrapAdd(load(rdram, racer + positionY), kTakeoffLift));
    // The modes entered from here start at subMode 0, which mode 1 takes as the sign to run its
    // set-up on its first frame.
    store(rdram, racer + subMode, 0);
    store(rdram, racer + modePhase, 0);
    store(rdram, racer + slopeVerticalSpeed, vy);
    setFlags(rdram, racer, flag::skipLanding | flag::inFlight);
    setRaceMotionAnimation(rdram, racer, kFlightMotion);
}

// The flight's air steering of a human racer: a fixed 24 units against the stick.
void steerInAirByStick(uint8_t* rdram, uint32_t racer) {
    // A positive stick lowers the heading and a negative one raises it. How far the stick is
    // pushed does not matter, and a centred stick keeps the heading.
    const int8_t stick = load(rdram, racer + stickX);
    const int16_t h = load(rdram, racer + heading);
    if (stick > 0) {
        store(rdram, racer + heading, low16(h - kAirTurn));
    } else if (stick < 0) {
        store(rdram, racer + heading, low16(h + kAirTurn));
    }
}

// The flight's air steering of a computer racer: toward the angle of its
// target by at most 24 units.
void steerInAirToward(uint8_t* rdram, uint32_t racer, int32_t toTarget) {
    const int16_t h = load(rdram, racer + heading);
    // The difference is wrapped before it is clamped, so the limit applies to a signed turn. From
    // heading 1000, a target at 1010 is reached at once, while one at 1100 gives 1024 this frame.
    store(rdram, racer + heading, low16(h + std::clamp(wrapAngle(toTarget - h), -kAirTurn, kAirTurn)));
}

// The end of a flight frame: air gravity, the speed limit, the movement.
void finishFlightFrame(uint8_t* rdram, uint32_t racer) {
    // Gravity comes off before the movement, so this frame already moves with the new vertical
    // speed. The speed limit covers X and Z only and leaves the fall alone. Flight uses
    // tuningSlot2 here, where the ground sub-modes use the gravity field.
    subtractFrom(rdram, racer + velocityY, load(rdram, racer + tuningSlot2));
    clampRacePlayerVectorXZSpeed(rdram, racer + velocityX, racer);
    moveByVelocity(rdram, racer);
    store(rdram, racer + slopeVerticalSpeed, load(rdram, racer + velocityY));
    sayHitLanded(rdram, racer);
}

// The racer's address is the one value kept across the PHC_CALL steps. Everything else is read
// again from rdram after a call, since the callee may have changed it.
struct Flight {
    uint32_t racer;
};

}  // namespace

// (racer): mode 2, the sub-mode of the jump by subMode.
PHC_STEP_FUNCTION(dispatchRacePlayerAirborneMode, Flight) {
    self.racer = arg(ctx, 0);
    // subMode indexes the function table, so it is checked before the lookup. A sub-mode that
    // advances it takes effect on the next dispatch, not within the same frame.
    PHC_CHECK_JUMP_TABLE(dispatchRacePlayerAirborneMode, load(rdram, self.racer + subMode),
                         kRacePlayerAirborneModeCount, addr::dispatchRacePlayerAirborneMode,
                         racePlayerAirborneModeTable);
    PHC_CALL_POINTER(
        load(rdram, racePlayerAirborneModeTable.at(static_cast<uint32_t>(load(rdram, self.racer + subMode)))),
        self.racer);
    PHC_END;
}

// Sub-mode 0: the crouch, three frames on the ground.
void updateRacePlayerAirborneLaunch(uint8_t* rdram, uint32_t racer) {
    // modePhase marks the first frame, so it must be 0 when mode 2 is entered. Otherwise the
    // impulse, the crouch countdown and the hold count would keep old values.
    if (load(rdram, racer + modePhase) == 0) {
        store(rdram, racer + modePhase, 1);
        store(rdram, racer + modeTimer, kJumpImpulse);
        setFlags(rdram, racer, flag::jumpCharging);
        setRaceMotionAnimation(rdram, racer, kCrouchMotion);
        resetRacePlayerSurfaceCueState(rdram, racer);
        store(rdram, racer + rideHeight, 0x40000);
        store(rdram, racer + trickKind, 0);
        store(rdram, racer + turnaroundFrames, 0);
        store(rdram, racer + chargeHoldFrames, 0);
    }
    updateJumpRidingDirection(rdram, racer);
    poseJump(rdram, racer);
    updateRacePlayerItemEffectUse(rdram, racer);
    stepRaceMotionJointAnimationUntilEnd(rdram, racer);
    // rideHeight serves as the crouch's countdown. The sub-mode advances only on a frame that
    // starts with it at 0.
    const int32_t snap = load(rdram, racer + rideHeight);
    if (snap != 0) {
        store(rdram, racer + rideHeight, snap < kCrouchStep ? 0 : snap - kCrouchStep);
    } else {
        store(rdram, racer + subMode, low16(load(rdram, racer + subMode) + 1));
    }
    // Letting go during the crouch does not cut it short. The cleared flag makes the first charge
    // frame take off at once with the starting impulse. A computer racer keeps the flag until that
    // frame.
    if (!computer(rdram, racer) && !holdsA(rdram, racer)) {
        clearFlags(rdram, racer, flag::jumpCharging);
    }
    updateRacePlayerLeanAngle(rdram, racer, load(rdram, racer + localForwardSpeed), 0);
    subtractFrom(rdram, racer + velocityY, load(rdram, racer + gravity));
    localVelocity(rdram, racer, 0, speedFanPush(rdram, racer));
    moveByVelocity(rdram, racer);
    updateRacePlayerSurfaceCue(rdram, racer);
    updateRacePlayerMotionFeedback(rdram, racer);
    sayHitLanded(rdram, racer);
}
PHC_PLAIN_FUNCTION(updateRacePlayerAirborneLaunch)

// Sub-mode 1: the charge while A is held, and the takeoff on its release.
void updateRacePlayerAirborneCruise(uint8_t* rdram, uint32_t racer) {
    updateJumpRidingDirection(rdram, racer);
    // The hold count includes the frame of the release, because it is raised before A is tested.
    // It stops at 90, and it stands still while titleDemoFlag is set.
    if (load(rdram, raceSession + race_session::titleDemoFlag) == 0) {
        const int16_t held = load(rdram, racer + chargeHoldFrames);
        if (held < kChargeFramesLimit) {
            store(rdram, racer + chargeHoldFrames, static_cast<int16_t>(held + 1));
        }
    }
    poseJump(rdram, racer);
    if ((flags(rdram, racer) & flag::jumpCharging) != 0) {
        if (!computer(rdram, racer)) {
            if (!holdsA(rdram, racer)) {
                clearFlags(rdram, racer, flag::jumpCharging);
            }
        } else {
            // A computer racer releases on its first charge frame. cpuFullCharge therefore sets
            // the full impulse directly; without it the jump keeps 0x40000 and cannot become a
            // trick.
            clearFlags(rdram, racer, flag::jumpCharging);
            if (load(rdram, racer + cpuFullCharge) != 0) {
                store(rdram, racer + modeTimer, kFullCharge);
            }
        }
    }
    // Read after the release handling, so the rest of the frame agrees on whether this is a charge
    // frame or the takeoff. The release frame adds no charge step.
    const bool charging = (flags(rdram, racer) & flag::jumpCharging) != 0;
    if (charging && load(rdram, racer + modeTimer) < kFullCharge) {
        store(rdram, racer + modeTimer, load(rdram, racer + modeTimer) + kChargeStep);
    }
    updateRacePlayerItemEffectUse(rdram, racer);
    updateRacePlayerLeanAngle(rdram, racer, load(rdram, racer + localForwardSpeed), 0);
    subtractFrom(rdram, racer + velocityY, load(rdram, racer + gravity));
    int32_t slopePush = speedFanPush(rdram, racer);
    int32_t push = 0;
    if (!charging) {
        push = alongTravel(rdram, racer, kTakeoffPush);
        // This replaces the fan push instead of adding to it, while the long-hold boost below is
        // added on top. Riding forward with both gives -0x100000 - 0x50000 = -0x150000.
        if (load(rdram, racer + countdown519) != 0) {
            slopePush = alongTravel(rdram, racer, kStartBoost);
        }
        // A hold of 60 counted frames raises both the current and the target maximum speed, so
        // that the extra push is not held to the old limit.
        if (load(rdram, racer + chargeHoldFrames) >= kReleaseBoostFrames) {
            store(rdram, racer + targetMaxSpeed, wrapAdd(load(rdram, racer + targetMaxSpeed), kReleaseBoost));
            store(rdram, racer + maxSpeed, wrapAdd(load(rdram, racer + maxSpeed), kReleaseBoost));
            slopePush = wrapAdd(slopePush, alongTravel(rdram, racer, kReleaseBoost));
            enqueueRacePlayerVoiceSound(rdram, racer, kReleaseBoostVoice);
        }
    }
    localVelocity(rdram, racer, push, slopePush);
    // The returned trick code counts only on the release frame; while charging it is dropped.
    const int32_t code = updateRacePlayerSurfaceCue(rdram, racer);
    if (charging) {
        updateRacePlayerSurfaceCue(rdram, racer);
    } else {
        // The takeoff must come before the movement and the animation step below, so that the
        // impulse and the flight motion already apply on this frame.
        takeOff(rdram, racer, code);
    }
    moveByVelocity(rdram, racer);
    stepRaceMotionJointAnimationUntilEnd(rdram, racer);
    updateRacePlayerMotionFeedback(rdram, racer);
    sayHitLanded(rdram, racer);
}
PHC_PLAIN_FUNCTION(updateRacePlayerAirborneCruise)

// (racer): mode 1, the flight after a plain jump.
PHC_STEP_FUNCTION(updateRacePlayerMode01JumpStart, Flight) {
    self.racer = arg(ctx, 0);
    // Runs once per flight. takeOff has already set the flight motion, so the motion test matters
    // for racers arriving another way, such as from a shove that ends in the air.
    if (load(rdram, self.racer + subMode) == 0) {
        if (load(rdram, self.racer + motionNumber) != kFlightMotion) {
            setRaceMotionAnimation(rdram, self.racer, kFlightMotion);
        }
        store(rdram, self.racer + subMode, 1);
        setFlags(rdram, self.racer, flag::inFlight);
        store(rdram, self.racer + rideHeight, 0);
        PHC_CALL(resetRacePlayerTrickSubstate, self.racer);
        store(rdram, self.racer + trickKind, 0);
    }
    // While a trick sub-state is active, item use, steering and the motion step pause. The
    // sub-state update, lean, gravity and movement below still run each frame.
    if (load(rdram, self.racer + trickSubstate) == 0) {
        updateRacePlayerItemEffectUse(rdram, self.racer);
        if (computer(rdram, self.racer)) {
            // The call takes seven arguments: four are passed directly and three go into this
            // stack frame, which also receives the target's X and Z. The frame must stay open
            // until the angle has been worked out from them.
            open_stack_frame(ctx, kTargetFrame);
            store(rdram, stack_pointer(ctx) + kTargetFifth, stack_pointer(ctx) + kTargetZ);
            store(rdram, stack_pointer(ctx) + kTargetSixth, load(rdram, self.racer + targetLane));
            store(rdram, stack_pointer(ctx) + kTargetSeventh, load(rdram, self.racer + racerIndex));
            PHC_CALL(getRaceCourseTargetPositionAhead, load(rdram, self.racer + surfaceHint),
                     load(rdram, self.racer + positionX), load(rdram, self.racer + positionZ),
                     stack_pointer(ctx) + kTargetX);
            steerInAirToward(rdram, self.racer,
                             calculateFixedAngleBetweenXZPoints(rdram, load(rdram, self.racer + positionX),
                                                                load(rdram, self.racer + positionZ),
                                                                load(rdram, stack_pointer(ctx) + kTargetX),
                                                                load(rdram, stack_pointer(ctx) + kTargetZ)));
            close_stack_frame(ctx, kTargetFrame);
        } else {
            steerInAirByStick(rdram, self.racer);
        }
        stepRaceMotionAnimationUntilEnd(rdram, self.racer);
    }
    PHC_CALL(updateRacePlayerTrickSubstate, self.racer);
    updateRacePlayerLeanAngle(rdram, self.racer, load(rdram, self.racer + localForwardSpeed), 0);
    finishFlightFrame(rdram, self.racer);
    PHC_END;
}

// (racer): mode 22, the free fall: the flight without its motion and lean.
PHC_STEP_FUNCTION(updateRacePlayerMode22Airborne, Flight) {
    self.racer = arg(ctx, 0);
    if (load(rdram, self.racer + subMode) == 0) {
        store(rdram, self.racer + subMode, 1);
        // This mode is not entered through takeOff, so it sets skipLanding itself along with
        // inFlight.
        setFlags(rdram, self.racer, flag::inFlight | flag::skipLanding);
        store(rdram, self.racer + rideHeight, 0);
        PHC_CALL(resetRacePlayerTrickSubstate, self.racer);
        store(rdram, self.racer + trickKind, 0);
        store(rdram, self.racer + modeWord80, 0);
    }
    // Same gate as in mode 1, but no motion is set or stepped here, so the racer keeps the pose it
    // fell with unless the trick update changes it.
    if (load(rdram, self.racer + trickSubstate) == 0) {
        updateRacePlayerItemEffectUse(rdram, self.racer);
        if (computer(rdram, self.racer)) {
            open_stack_frame(ctx, kTargetFrame);
            store(rdram, stack_pointer(ctx) + kTargetFifth, stack_pointer(ctx) + kTargetZ);
            store(rdram, stack_pointer(ctx) + kTargetSixth, load(rdram, self.racer + targetLane));
            store(rdram, stack_pointer(ctx) + kTargetSeventh, load(rdram, self.racer + racerIndex));
            PHC_CALL(getRaceCourseTargetPositionAhead, load(rdram, self.racer + surfaceHint),
                     load(rdram, self.racer + positionX), load(rdram, self.racer + positionZ),
                     stack_pointer(ctx) + kTargetX);
            steerInAirToward(rdram, self.racer,
                             calculateFixedAngleBetweenXZPoints(rdram, load(rdram, self.racer + positionX),
                                                                load(rdram, self.racer + positionZ),
                                                                load(rdram, stack_pointer(ctx) + kTargetX),
                                                                load(rdram, stack_pointer(ctx) + kTargetZ)));
            close_stack_frame(ctx, kTargetFrame);
        } else {
            steerInAirByStick(rdram, self.racer);
        }
    }
    // Called whether or not a trick is active, and before the movement, so its changes to the
    // racer count in this frame's flight.
    PHC_CALL(updateRacePlayerTrickSubstate, self.racer);
    finishFlightFrame(rdram, self.racer);
    PHC_END;
}

}  // namespace game
