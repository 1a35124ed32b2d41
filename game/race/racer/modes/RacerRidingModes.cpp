// Mode 0, grounded riding: the steering input (a human's stick, a computer
// racer's course target), the riding direction, the lean and the body motion,
// the turning model, the velocity, the jump start and item use, the exits to
// the trigger-volume and finish modes, and the movement.

#include <algorithm>

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelArith.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/course/FunctionIds.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "game/race/racer/RacerItemUse.h"
#include "game/race/racer/RacerServices.h"
#include "game/race/racer/modes/FunctionIds.h"
#include "game/race/racer/modes/RacerModeSupport.h"
#include "game/race/racer/modes/RacerModes.h"

namespace game {

namespace {

using namespace race_player;
using namespace racer_modes;
namespace flag = race_player_flag;
using arith::wrapAdd;
using arith::wrapMultiply;
using arith::wrapNegate;
using arith::wrapSub;

// Runs one frame of a racer riding on the ground. The step function at the end calls the helpers
// in a fixed order: set-up and gravity, steering, riding direction, lean and animation, heading,
// velocity, jump and items, then mode exits and movement. Later steps read what earlier ones
// stored in the racer's record, while the steering value and the computer racer's turn travel in
// Riding. A negative localForwardSpeed is nose-first travel throughout. Human racers turn by a
// radius model, computer racers by a share of the angle to a course target, and a screen exit cuts
// the frame down to animation and movement.
constexpr int16_t kLandingVoice = 7;
constexpr int16_t kHitLandedVoice = 5;
constexpr int16_t kLandingMotion = 34;
constexpr int16_t kRidingMotion = 1;
constexpr int16_t kLeanLeftMotion = 2;
constexpr int16_t kLeanRightMotion = 3;
constexpr int16_t kTurnaroundMotion = 8;
constexpr int32_t kLeanBlendScale = 280;
// The largest change of leanBlend in one frame: from 0 to a target of 200 it goes 48, 96, 144,
// 192, 200.
constexpr int32_t kLeanBlendStep = 48;
// The count in backwardFrames at which updateRidingDirection flips. Storing it directly skips the
// wait.
constexpr int8_t kFlipAtOnce = 6;
// Speeds are 16.16 fixed point, so this is 0.5; slower motion against the riding direction is not
// counted.
constexpr int32_t kDisagreeSpeed = 0x8000;
constexpr int32_t kMinimumSpeed = 0x4000;
constexpr int32_t kRadiusOffset = 0xC0000;
constexpr int64_t kRadiusLimit = 0x10000000;
constexpr int32_t kTurnLimit = 128;
constexpr int32_t kFastSpeed = 0x30000;
constexpr int32_t kPreviewStartPush = -0x60000;
constexpr uint8_t kStartWindowSetUp = 6;

// What the parts of the frame hand on. steer is set by either steering function; cpuTurn stays 0
// for a human, whose turn comes from raceRidingHeadingTurn.
struct Riding {
    uint32_t racer;
    int32_t steer;    // s, the steering value
    int32_t cpuTurn;  // d4, the computer racer's heading step
};

// Steps 1 to 4: the entry, the landing lock, the snap range and gravity.
void startRidingFrame(uint8_t* rdram, uint32_t racer) {
    // subMode 0 marks the entry frame. Storing 1 keeps later frames from wiping the lean, steering
    // and counters built up while riding.
    if (load(rdram, racer + subMode) == 0) {
        store(rdram, racer + subMode, 1);
        clearFlags(rdram, racer, flag::inFlight);
        store(rdram, racer + backwardFrames, 0);
        store(rdram, racer + turnaroundFrames, 0);
        store(rdram, racer + trickSubstate, 0);
        store(rdram, racer + grabButton, 0);
        store(rdram, racer + leanBlend, 0);
        store(rdram, racer + cpuSteer, 0);
        store(rdram, racer + localLateralSpeed, 0);
        if (load(rdram, racer + landingCheer) != 0) {
            enqueueRacePlayerVoiceSound(rdram, racer, kLandingVoice);
            // leanAndPose plays this motion to its end before the riding loop, unless a lean or a
            // turn-around replaces it.
            setRaceMotionAnimation(rdram, racer, kLandingMotion);
        }
    }
    if (load(rdram, racer + landingTimer57A) != 0) {
        // While the landing lock runs, the flip count is held at its threshold, so a human who
        // lands travelling against the riding direction turns round at once.
        store(rdram, racer + backwardFrames, kFlipAtOnce);
    }
    if (load(rdram, racer + rideHeight) == 0) {
        store(rdram, racer + rideHeight, 0x40000);
    }
    // Taken off before the velocity update and the movement, so gravity already counts in this
    // frame.
    subtractFrom(rdram, racer + velocityY, load(rdram, racer + gravity));
}

// Step 5 for a computer racer, from the angle to its course target: the
// heading step and the steering value.
void steerTowardTarget(uint8_t* rdram, uint32_t racer, int32_t toTarget, Riding& self) {
    const int32_t d = std::clamp(wrapAngle(toTarget - load(rdram, racer + heading)), -256, 256);
    // A quarter of the remaining angle, at most 64 a frame since d is held to 256: heading 200 and
    // target 300 give d = 100 and a turn of 25.
    self.cpuTurn = d >> 2;
    // Half the angle, which saturates early: d = 20 gives 10, and d = 100 already gives 31.
    const int32_t goal = std::clamp((d + 1) >> 1, -31, 31);
    const int32_t current = load(rdram, racer + cpuSteer);
    // The steering value follows its goal by at most 2 a frame, so going from 0 to 31 takes 16
    // frames. It shapes the lean only; the heading uses cpuTurn.
    const int32_t steer = current + std::clamp(wrapAngle(goal - current), -2, 2);
    store(rdram, racer + cpuSteer, static_cast<int8_t>(steer));
    const int32_t stored = load(rdram, racer + cpuSteer);
    // A value of 1 either way counts as straight for this frame, but cpuSteer keeps it and the
    // next step starts from there.
    self.steer = (stored == 1 || stored == -1) ? 0 : stored;
    store(rdram, racer + carveFactor, 63);
}

// Step 5 for a human racer: the stick steers and carves.
void steerByStick(uint8_t* rdram, uint32_t racer, Riding& self) {
    self.steer = -static_cast<int32_t>(load(rdram, racer + stickX));
    // stickY 0 gives 32, -31 gives 63, and any positive value gives 31. In the turning model 31
    // selects slot6 and 63 selects slot5.
    store(rdram, racer + carveFactor,
          static_cast<int16_t>(std::max(32 - static_cast<int32_t>(load(rdram, racer + stickY)), 31)));
}

// Step 7, human racers: the riding direction by the finish-section rule or the
// debounced velocity test.
void updateRidingDirection(uint8_t* rdram, uint32_t racer) {
    bool flip = false;
    if (inFinishSection(rdram, racer)) {
        // In the finish section the direction follows the reference point at once, without the
        // frame count below.
        flip = finishSectionWantsFlip(rdram, racer);
    } else {
        const int32_t speed = load(rdram, racer + localForwardSpeed);
        const bool backward = ridingBackward(rdram, racer);
        // True when the racer travels against its riding direction. When it does not,
        // backwardFrames is left as it is, so the counted frames need not be consecutive.
        if ((speed < -kDisagreeSpeed && backward) || (speed > kDisagreeSpeed && !backward)) {
            const int8_t frames = load(rdram, racer + backwardFrames);
            // From 0, six disagreeing frames raise the count to 6 and the seventh flips.
            if (frames >= kFlipAtOnce) {
                flip = true;
            } else {
                store(rdram, racer + backwardFrames, static_cast<int8_t>(frames + 1));
            }
        }
    }
    if (flip) {
        flipRidingDirection(rdram, racer);
        // The next flip has to be counted from the start again.
        store(rdram, racer + backwardFrames, 0);
    }
}

// Step 9: the lean and the body motion.
void leanAndPose(uint8_t* rdram, uint32_t racer, int32_t speedTerm, int32_t steer) {
    const int16_t target = updateRacePlayerLeanAngle(rdram, racer, speedTerm, low16(steer));
    const int8_t turning = load(rdram, racer + turnaroundFrames);
    if (turning == 0) {
        // The sign of the blend chooses the left or right motion below and its size sets how far
        // the pose leans.
        const int16_t blend = low16(moveToward(load(rdram, racer + leanBlend), target, kLeanBlendStep));
        store(rdram, racer + leanBlend, blend);
        if (blend == 0) {
            if (load(rdram, racer + motionNumber) == kLandingMotion) {
                // The landing motion runs once; only when it reports its end does the riding loop
                // take over.
                if (stepRaceMotionJointAnimationUntilEnd(rdram, racer) != 0) {
                    setRaceMotionAnimation(rdram, racer, kRidingMotion);
                }
            } else {
                if (load(rdram, racer + motionNumber) != kRidingMotion) {
                    setRaceMotionAnimation(rdram, racer, kRidingMotion);
                }
                stepRaceMotionLoopingJointAnimation(rdram, racer);
            }
        } else if (blend > 0) {
            setRaceMotionAnimation(rdram, racer, kLeanRightMotion);
            blendRaceMotionJointAnimation(rdram, racer, kLeanRightMotion, blend, kLeanBlendScale);
        } else {
            // The blend is negative here, so it is negated to pass a positive amount.
            setRaceMotionAnimation(rdram, racer, kLeanLeftMotion);
            blendRaceMotionJointAnimation(rdram, racer, kLeanLeftMotion, -blend, kLeanBlendScale);
        }
        return;
    }
    // A flip from rest sets 6, so the frames use motions 13 down to 8. A flip with 2 left makes it
    // 4, which runs back through the poses.
    const int8_t left = static_cast<int8_t>(turning - 1);
    store(rdram, racer + turnaroundFrames, left);
    // The lean eases to 0 during the turn-around whatever the target, so leaning resumes from
    // where this leaves it.
    store(rdram, racer + leanBlend, low16(moveToward(load(rdram, racer + leanBlend), 0, kLeanBlendStep)));
    setRaceMotionAnimation(rdram, racer, static_cast<int16_t>(kTurnaroundMotion + left));
    stepRaceMotionJointAnimationUntilEnd(rdram, racer);
}

// Step 11: the slope push and the velocity in the heading and slope frame.
void updateRidingVelocity(uint8_t* rdram, uint32_t racer) {
    int32_t slopePush = speedFanPush(rdram, racer);
    if (load(rdram, raceSession + race_session::modePreviewIndex) != 0 &&
        load(rdram, racer + countdown519) == kStartWindowSetUp) {
        // Replaces the speed fan's push rather than adding to it.
        slopePush = kPreviewStartPush;
    }
    updateRacePlayerLocalVelocity(rdram, racer, 0, slopePush, load(rdram, racer + tuningSlot4),
                                  load(rdram, racer + tuningSlot7), load(rdram, racer + tuningSlot8));
}

// Step 12: the landing lock, or a jump start, and the items.
void startJumpAndUseItems(uint8_t* rdram, uint32_t racer) {
    const uint8_t lock = load(rdram, racer + landingTimer57A);
    // The lock holds off both jumping and items. It drops by one a frame, and the frame that takes
    // it to 0 still returns here.
    if (lock != 0) {
        store(rdram, racer + landingTimer57A, static_cast<uint8_t>(lock - 1));
        store(rdram, racer + backwardFrames, kFlipAtOnce);
        return;
    }
    if (!computer(rdram, racer)) {
        // The button is tested as held, so keeping A down through the landing lock starts a jump
        // on the first free frame.
        if ((load(rdram, racer + heldButtons) & race_button::a) != 0) {
            setMode(rdram, racer, 2);
        }
    } else if (load(rdram, racer + cpuJumpRequest) != 0) {
        setMode(rdram, racer, 2);
        store(rdram, racer + cpuFullCharge, 1);
    } else if (!(load(rdram, racer + horizontalSpeed) >= kFastSpeed &&
                 load(rdram, racer + localForwardSpeed) <= -kFastSpeed)) {
        setMode(rdram, racer, 2);
        store(rdram, racer + cpuFullCharge, 0);
    }
    // Changing to mode 2 does not end the frame: items, exits and movement still run.
    updateRacePlayerItemEffectUse(rdram, racer);
    updateRacePlayerActionEffectUse(rdram, racer);
}

// Steps 13 and 14: the flag exits, then the movement and the frame's feedback.
void finishRidingFrame(uint8_t* rdram, uint32_t racer, bool exits) {
    if (exits) {
        if ((flags(rdram, racer) & flag::inTriggerVolume) != 0) {
            setMode(rdram, racer, 29);
        }
        // Tested last, so mode 30 wins when both flags are set. Either exit also replaces a mode 2
        // chosen earlier in this frame.
        if ((flags(rdram, racer) & flag::finished) != 0) {
            setMode(rdram, racer, 30);
        }
    }
    moveByVelocity(rdram, racer);
    updateRacePlayerMotionFeedback(rdram, racer);
    if (load(rdram, racer + hitLandedFlag) != 0) {
        enqueueRacePlayerVoiceSound(rdram, racer, kHitLandedVoice);
    }
}

}  // namespace

// The result is never 0, which keeps the quotient q in the turning model at -64 or beyond.
int32_t raceRidingSignedSpeed(int32_t forwardSpeed) {
    if (forwardSpeed > 0) {
        return std::max(forwardSpeed, kMinimumSpeed);
    }
    return std::min(forwardSpeed, -kMinimumSpeed);
}

// The turning model (every division truncating toward zero; the 64-bit product
// and quotient as the console's 64-bit helpers give them, wrapping and never
// trapping).
int32_t raceRidingHeadingTurn(const uint8_t* rdram, int32_t forwardSpeed, int32_t steer, int32_t carve, int32_t slot3,
                              int32_t slot5, int32_t slot6) {
    const int32_t vs = raceRidingSignedSpeed(forwardSpeed);
    // The negative magnitude of the speed, so the radius does not depend on the direction of
    // travel.
    const int32_t m = vs < 0 ? vs : wrapNegate(vs);
    // Interpolates between the slots: carve 63 gives slot5, 31 gives slot6. With slot5 100, slot6
    // 164 and carve 47, it is 100 + 16 x 64 / 32 = 132.
    const int32_t k = wrapAdd(slot5, arith::mipsDivide(wrapMultiply(63 - carve, wrapSub(slot6, slot5)), 32));
    const int32_t g = arith::mipsDivide(wrapMultiply(wrapMultiply(-16, steer), slot3), 256);
    // Besides a centred stick, small products truncate to 0 here: steer 1 with slot3 8 gives -128
    // / 256 = 0. Returning also keeps g out of the division below.
    if (g == 0) {
        return 0;
    }
    // Taking 255 off first rounds the magnitude up: m = -16384 gives -64, m = -16385 gives -65.
    const int32_t q = arith::mipsDivide(wrapSub(m, 255), 256);
    // k x q x q over g makes the radius grow with the square of the speed and shrink with harder
    // steering. The unsigned product wraps instead of overflowing.
    const auto product = static_cast<int64_t>(static_cast<uint64_t>(course::mul64(k, q)) *
                                              static_cast<uint64_t>(static_cast<int64_t>(q)));
    int64_t radius = course::div64(product, g);
    if (radius == 0) {
        return 0;
    }
    // The offset is applied away from 0 on either side, so even the hardest steering keeps a
    // radius above 0xC0000.
    radius = radius > 0 ? course::add64(radius, kRadiusOffset) : course::sub64(radius, kRadiusOffset);
    // Must precede the cast to 32 bits, which it guarantees will fit.
    radius = std::clamp(radius, -kRadiusLimit, kRadiusLimit);
    const auto r = static_cast<int32_t>(radius);
    const int32_t angle = calculateFixedAngleBetweenXZPoints(rdram, r, 0, 0, vs);
    // The sign of the radius decides whether a quarter or three quarters of a turn is taken off;
    // the mask then leaves right-hand results near 0 and left-hand ones near 4096, or the reverse.
    int32_t turn = (angle - (r > 0 ? 1024 : 3072)) & 0xFFF;
    // Limits the turn to 128 either way round: 300 becomes 128, 3900 becomes 3968, and 4000, which
    // means -96, stays.
    turn = turn <= 2048 ? std::min(turn, kTurnLimit) : std::max(turn, 4096 - kTurnLimit);
    return turn;
}

// (racer): one frame of a racer riding on the snow.
PHC_STEP_FUNCTION(updateRacePlayerMode00Grounded, Riding) {
    self.racer = arg(ctx, 0);
    self.cpuTurn = 0;
    startRidingFrame(rdram, self.racer);
    if (computer(rdram, self.racer)) {
        // The query returns its point through guest memory, so the frame must stay open until both
        // cells have been read.
        open_stack_frame(ctx, kTargetFrame);
        // The fifth argument is the address of the Z cell; the X cell's address goes in as the
        // fourth.
        store(rdram, stack_pointer(ctx) + kTargetFifth, stack_pointer(ctx) + kTargetZ);
        store(rdram, stack_pointer(ctx) + kTargetSixth, load(rdram, self.racer + targetLane));
        store(rdram, stack_pointer(ctx) + kTargetSeventh, load(rdram, self.racer + racerIndex));
        PHC_CALL(getRaceCourseTargetPositionAhead, load(rdram, self.racer + surfaceHint),
                 load(rdram, self.racer + positionX), load(rdram, self.racer + positionZ),
                 stack_pointer(ctx) + kTargetX);
        {
            const int32_t toTarget = calculateFixedAngleBetweenXZPoints(
                rdram, load(rdram, self.racer + positionX), load(rdram, self.racer + positionZ),
                load(rdram, stack_pointer(ctx) + kTargetX), load(rdram, stack_pointer(ctx) + kTargetZ));
            steerTowardTarget(rdram, self.racer, toTarget, self);
        }
        close_stack_frame(ctx, kTargetFrame);
    } else {
        steerByStick(rdram, self.racer, self);
    }
    {
        const uint32_t racer = self.racer;
        // Tail-first travel reverses the steering value. cpuTurn is not changed, since it is
        // already a heading step.
        if (load(rdram, racer + localForwardSpeed) > 0) {
            self.steer = -self.steer;
        }
        const bool human = !computer(rdram, racer);
        if (human) {
            // Runs before the lean so that a flip starts its turn-around motion in the same frame.
            updateRidingDirection(rdram, racer);
        }
        // During a screen exit the racer coasts on its stored velocity, less this frame's gravity:
        // no lean, turn, jump or items, and no mode exit.
        if ((load_as<uint32_t>(rdram, screenExitCode) & 1) != 0) {
            stepRaceMotionLoopingJointAnimation(rdram, racer);
            finishRidingFrame(rdram, racer, false);
            PHC_RETURN;
        }
        const int32_t vs = raceRidingSignedSpeed(load(rdram, racer + localForwardSpeed));
        const int32_t speedTerm = vs < 0 ? vs : wrapNegate(vs);
        leanAndPose(rdram, racer, speedTerm, self.steer);
        const int32_t turn =
            human ? raceRidingHeadingTurn(rdram, load(rdram, racer + localForwardSpeed), self.steer,
                                          load(rdram, racer + carveFactor), load(rdram, racer + tuningSlot3),
                                          load(rdram, racer + tuningSlot5), load(rdram, racer + tuningSlot6))
                  : self.cpuTurn;
        // A human turn of 4000 acts as -96, because angles count modulo 4096: 100 + 4000 = 4100,
        // which is 4. The heading is stored before the velocity update so that it works with the
        // new direction.
        store(rdram, racer + heading, low16(load(rdram, racer + heading) + turn));
        updateRidingVelocity(rdram, racer);
        startJumpAndUseItems(rdram, racer);
        finishRidingFrame(rdram, racer, true);
    }
    PHC_END;
}

}  // namespace game
