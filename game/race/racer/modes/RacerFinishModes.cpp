// The finish run-out (mode 30) and the win and lose poses. A finished racer
// turns its board across its travel and brakes to a stop, waits for the race's
// outcome, then plays its character's winning or losing pose for the rest of
// the race scene; the first cycle of a pose sets finishPoseShown, which the
// results flow waits for. Sub-modes through racePlayerAttackModeTable, the
// poses through the two character tables.

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelArith.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/camera/FunctionIds.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "game/race/racer/RacerServices.h"
#include "game/race/racer/modes/FunctionIds.h"
#include "game/race/racer/modes/RacerReactionRules.h"

namespace game {

namespace finish {

constexpr int32_t kTurnSpeed = 0x20001;
constexpr int32_t kHeadingStep = 64;
constexpr int32_t kLeanTarget = 31;
constexpr int16_t kTurnCarve = 63;
constexpr int32_t kLeanStep = 48;
constexpr int32_t kBlendScale = 280;
constexpr int32_t kBrake = 0x6000;
constexpr int32_t kStopWait = 30;
constexpr int32_t kRadiusStep = 0x8000;
constexpr int32_t kRadiusGrowsUpTo = 0xEFFFF;
constexpr int16_t kWinVoice = 6;

struct FinishFrame {
    uint32_t racer;
};

int16_t s16At(const uint8_t* rdram, uint32_t racer, Field<int16_t> field) { return load(rdram, racer + field); }
void setS16(uint8_t* rdram, uint32_t racer, uint32_t field, int32_t value) {
    store_s16(rdram, racer + field, static_cast<int16_t>(value));
}
void setMotionUnlessShown(uint8_t* rdram, uint32_t racer, int16_t motion) {
    if (s16At(rdram, racer, race_player::motionNumber) != motion) {
        setRaceMotionAnimation(rdram, racer, motion);
    }
}

// The run-out's first frame after its camera call: a racer faster than 2.0
// turns its board across its travel, to the side the heading lies on.
void chooseRunOutTurn(uint8_t* rdram, uint32_t racer) {
    if (load(rdram, racer + race_player::horizontalSpeed) < kTurnSpeed) {
        setS16(rdram, racer, race_player::modeWord306, 0);
        setRaceMotionAnimation(rdram, racer, 1);
        return;
    }
    setS16(rdram, racer, race_player::modeWord306, 1);
    const bool backward = (reaction::stateFlagsOf(rdram, racer) & race_player_flag::ridingBackward) != 0;
    int32_t target =
        reaction::imposedHeading(rdram, racer,
                                 calculateFixedAngleFromDeltaXZ(rdram, load(rdram, racer + race_player::velocityX),
                                                                load(rdram, racer + race_player::velocityZ)));
    if (((target - s16At(rdram, racer, race_player::heading)) & 0x800) == 0) {
        setS16(rdram, racer, race_player::runOutTurnSide, backward ? 1 : 0);
        target -= 1024;
    } else {
        setS16(rdram, racer, race_player::runOutTurnSide, backward ? 0 : 1);
        target += 1024;
    }
    setS16(rdram, racer, race_player::runOutTargetHeading, target);
    store(rdram, racer + race_player::modeTimer, 0);
}

// Every frame of the run-out: the turn and its lean (or the lean relaxing),
// the brakes, the move, and the stop once the racer stands on the ground.
void runOutFrame(uint8_t* rdram, uint32_t racer) {
    if (s16At(rdram, racer, race_player::modeWord306) == 1) {
        const int32_t heading = s16At(rdram, racer, race_player::heading);
        int32_t step = (s16At(rdram, racer, race_player::runOutTargetHeading) - heading) & 0xFFF;
        if (step > 2048) {
            step -= 4096;
        }
        step = step < -kHeadingStep ? -kHeadingStep : (step > kHeadingStep ? kHeadingStep : step);
        setS16(rdram, racer, race_player::heading, heading + step);
        const int32_t side = s16At(rdram, racer, race_player::runOutTurnSide) == 1 ? kLeanTarget : -kLeanTarget;
        store(rdram, racer + race_player::modeTimer, side);
        setS16(rdram, racer, race_player::carveFactor, kTurnCarve);
        const int32_t target = updateRacePlayerLeanAngle(
            rdram, racer, load(rdram, racer + race_player::horizontalSpeed), static_cast<int16_t>(side));
        const int32_t blend = s16At(rdram, racer, race_player::leanBlend);
        const int32_t move = target - blend;
        const int32_t lean = blend + (move < -kLeanStep ? -kLeanStep : (move > kLeanStep ? kLeanStep : move));
        setS16(rdram, racer, race_player::leanBlend, lean);
        const int16_t stored = s16At(rdram, racer, race_player::leanBlend);
        if (stored == 0) {
            setMotionUnlessShown(rdram, racer, 1);
            stepRaceMotionLoopingJointAnimation(rdram, racer);
        } else if (stored < 0) {
            setRaceMotionAnimation(rdram, racer, 2);
            blendRaceMotionJointAnimation(rdram, racer, 2, -stored, kBlendScale);
        } else {
            setRaceMotionAnimation(rdram, racer, 3);
            blendRaceMotionJointAnimation(rdram, racer, 3, stored, kBlendScale);
        }
    } else {
        updateRacePlayerLeanAngle(rdram, racer, 0, 0);
        stepRaceMotionLoopingJointAnimation(rdram, racer);
    }
    reaction::fallStep(rdram, racer, load(rdram, racer + race_player::gravity));
    reaction::groundVelocity(rdram, racer, kBrake);
    reaction::integrateXYZ(rdram, racer);
    updateRacePlayerMotionFeedback(rdram, racer);
    // A ghost brakes and turns but never stops.
    if (load(rdram, racer + race_player::velocityX) == 0 && load(rdram, racer + race_player::velocityZ) == 0 &&
        !reaction::isAirborne(rdram, racer) && load(rdram, racer + race_player::isGhost) == 0) {
        setS16(rdram, racer, race_player::subMode, s16At(rdram, racer, race_player::subMode) + 1);
        store(rdram, racer + race_player::modeTimer, kStopWait);
        setMotionUnlessShown(rdram, racer, 1);
    }
}

// A pose of an opening motion, then a repeated one with a pause between plays.
struct PoseRow {
    int16_t opening, repeated;
    int32_t pause;
};
constexpr PoseRow kWinningPoses[5] = {{35, 36, 20}, {36, 37, 0}, {35, 36, 20}, {36, 37, 0}, {36, 37, 50}};
constexpr PoseRow kLosingPoses[5] = {{37, 38, 30}, {38, 39, 30}, {37, 38, 0}, {38, 39, 0}, {38, 39, 0}};

void showFinishPose(uint8_t* rdram, uint32_t racer) {
    reaction::setStateFlags(rdram, racer, race_player_flag::finishPoseShown);
}
// The pose's first frame: modePhase 1, no pause, the opening motion.
void beginPose(uint8_t* rdram, uint32_t racer, int16_t opening) {
    if (s16At(rdram, racer, race_player::modePhase) == 0) {
        setS16(rdram, racer, race_player::modePhase, 1);
        store(rdram, racer + race_player::modeTimer, 0);
        setRaceMotionAnimation(rdram, racer, opening);
    }
}
// The pause after a play's end: true while it runs (the last keyframe is held).
bool holdPause(uint8_t* rdram, uint32_t racer) {
    const int32_t timer = load(rdram, racer + race_player::modeTimer);
    if (timer == 0) {
        return false;
    }
    store(rdram, racer + race_player::modeTimer, arith::wrapSub(timer, 1));
    return true;
}
void repeatPose(uint8_t* rdram, uint32_t racer, int16_t motion, int32_t pause) {
    store(rdram, racer + race_player::modeTimer, pause);
    setRaceMotionAnimation(rdram, racer, motion);
}

// The winning pose: the flag once the repeated motion has played, the voice
// when the opening motion first ends.
void winningPose(uint8_t* rdram, uint32_t racer, const PoseRow& pose) {
    beginPose(rdram, racer, pose.opening);
    if (stepRaceMotionAnimationUntilEnd(rdram, racer) == 0) {
        return;
    }
    if (s16At(rdram, racer, race_player::motionNumber) == pose.repeated) {
        showFinishPose(rdram, racer);
    }
    if (holdPause(rdram, racer)) {
        return;
    }
    if (s16At(rdram, racer, race_player::modePhase) == 1) {
        enqueueRacePlayerVoiceSound(rdram, racer, kWinVoice);
        setS16(rdram, racer, race_player::modePhase, 2);
    }
    repeatPose(rdram, racer, pose.repeated, pose.pause);
}

// The losing pose: silent, the flag from the opening motion's end on.
void losingPose(uint8_t* rdram, uint32_t racer, const PoseRow& pose) {
    beginPose(rdram, racer, pose.opening);
    if (stepRaceMotionAnimationUntilEnd(rdram, racer) == 0 || holdPause(rdram, racer)) {
        return;
    }
    showFinishPose(rdram, racer);
    repeatPose(rdram, racer, pose.repeated, pose.pause);
}

// A pose dispatcher's frame: the lean relaxes, then the character's handler
// from `table`; a characterId outside it stops with the jump-table report.
uint32_t poseHandler(const uint8_t* rdram, uint32_t racer, uint32_t table) {
    return load_u32(rdram, table + 4 * load(rdram, racer + race_player::characterId));
}

}  // namespace finish
using namespace finish;

// (racer): the sub-mode's handler from racePlayerAttackModeTable, then the
// collision radius grows by 0.5 up to 15.0; a subMode outside the table stops
// with the jump-table report.
PHC_STEP_FUNCTION(dispatchRacePlayerMode30Attack, FinishFrame) {
    self.racer = arg(ctx, 0);
    PHC_CHECK_JUMP_TABLE(dispatchRacePlayerMode30Attack, s16At(rdram, self.racer, race_player::subMode),
                         kRacePlayerAttackModeCount, addr::dispatchRacePlayerMode30Attack, racePlayerAttackModeTable);
    PHC_CALL_POINTER(load(rdram, racePlayerAttackModeTable.at(
                                     static_cast<uint32_t>(s16At(rdram, self.racer, race_player::subMode)))),
                     self.racer);
    {
        const int32_t radius = load(rdram, self.racer + race_player::collisionRadius);
        if (radius <= kRadiusGrowsUpTo) {
            store(rdram, self.racer + race_player::collisionRadius, radius + kRadiusStep);
        }
    }
    PHC_END;
}

// (racer): the run-out: the finish camera, the turn, the brakes, the stop.
PHC_STEP_FUNCTION(updateRacePlayerMode30AttackApproach, FinishFrame) {
    self.racer = arg(ctx, 0);
    if (s16At(rdram, self.racer, race_player::modePhase) == 0) {
        setS16(rdram, self.racer, race_player::modePhase, 1);
        setS16(rdram, self.racer, race_player::trickSubstate, 0);
        PHC_CALL(setRaceCameraMode, load(rdram, self.racer + race_player::racerIndex), 5);
        chooseRunOutTurn(rdram, self.racer);
    }
    runOutFrame(rdram, self.racer);
    PHC_END;
}

// (racer): standing until the race's outcome is known, then the winning pose
// (sub-mode 2) or the losing one (3): by the outcome when the front end's mode
// byte is nonzero, by first place when it is 0.
void updateRacePlayerMode30AttackResolve(uint8_t* rdram, uint32_t racer) {
    const uint8_t outcome = load(rdram, raceSession + race_session::raceOutcome);
    if (outcome != 0) {
        store(rdram, racer + race_player::modeTimer, 0);
    }
    if (load(rdram, racer + race_player::modeTimer) == 0) {
        const bool won = load(rdram, frontEndSession + front_end_session::gameMode) != 0
                             ? outcome == 1
                             : load(rdram, racer + race_player::rank) == 0;
        setS16(rdram, racer, race_player::subMode, won ? 2 : 3);
        setS16(rdram, racer, race_player::modePhase, 0);
    }
    updateRacePlayerLeanAngle(rdram, racer, 0, 0);
    stepRaceMotionLoopingJointAnimation(rdram, racer);
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode30AttackResolve)

// (racer): the winning pose of the racer's character.
PHC_STEP_FUNCTION(dispatchRacePlayerMode32Character, FinishFrame) {
    self.racer = arg(ctx, 0);
    updateRacePlayerLeanAngle(rdram, self.racer, 0, 0);
    PHC_CHECK_JUMP_TABLE(dispatchRacePlayerMode32Character, load(rdram, self.racer + race_player::characterId),
                         kRacePlayerPoseCharacterCount, addr::dispatchRacePlayerMode32Character,
                         racePlayerMode32CharacterTable);
    PHC_CALL_POINTER(poseHandler(rdram, self.racer, racePlayerMode32CharacterTable), self.racer);
    PHC_END;
}

// (racer): the losing pose of the racer's character.
PHC_STEP_FUNCTION(dispatchRacePlayerMode35Character, FinishFrame) {
    self.racer = arg(ctx, 0);
    updateRacePlayerLeanAngle(rdram, self.racer, 0, 0);
    PHC_CHECK_JUMP_TABLE(dispatchRacePlayerMode35Character, load(rdram, self.racer + race_player::characterId),
                         kRacePlayerPoseCharacterCount, addr::dispatchRacePlayerMode35Character,
                         racePlayerMode35CharacterTable);
    PHC_CALL_POINTER(poseHandler(rdram, self.racer, racePlayerMode35CharacterTable), self.racer);
    PHC_END;
}

// (racer): the poses of characters 0 to 4, by their rows.
void updateRacePlayerMode32Character0(uint8_t* rdram, uint32_t racer) { winningPose(rdram, racer, kWinningPoses[0]); }
void updateRacePlayerMode32Character1(uint8_t* rdram, uint32_t racer) { winningPose(rdram, racer, kWinningPoses[1]); }
void updateRacePlayerMode32Character2(uint8_t* rdram, uint32_t racer) { winningPose(rdram, racer, kWinningPoses[2]); }
void updateRacePlayerMode32Character3(uint8_t* rdram, uint32_t racer) { winningPose(rdram, racer, kWinningPoses[3]); }
void updateRacePlayerMode32Character4(uint8_t* rdram, uint32_t racer) { winningPose(rdram, racer, kWinningPoses[4]); }
void updateRacePlayerMode35Character0(uint8_t* rdram, uint32_t racer) { losingPose(rdram, racer, kLosingPoses[0]); }
void updateRacePlayerMode35Character1(uint8_t* rdram, uint32_t racer) { losingPose(rdram, racer, kLosingPoses[1]); }
void updateRacePlayerMode35Character2(uint8_t* rdram, uint32_t racer) { losingPose(rdram, racer, kLosingPoses[2]); }
void updateRacePlayerMode35Character3(uint8_t* rdram, uint32_t racer) { losingPose(rdram, racer, kLosingPoses[3]); }
void updateRacePlayerMode35Character4(uint8_t* rdram, uint32_t racer) { losingPose(rdram, racer, kLosingPoses[4]); }

// (racer): character 5's win: the voice at once, motion 35 again and again,
// each play held 31 frames.
void updateRacePlayerMode32Character5(uint8_t* rdram, uint32_t racer) {
    if (s16At(rdram, racer, race_player::modePhase) == 0) {
        setS16(rdram, racer, race_player::modePhase, 1);
        enqueueRacePlayerVoiceSound(rdram, racer, kWinVoice);
        store(rdram, racer + race_player::modeTimer, 30);
        setRaceMotionAnimation(rdram, racer, 35);
    }
    if (stepRaceMotionAnimationUntilEnd(rdram, racer) == 0) {
        return;
    }
    showFinishPose(rdram, racer);
    if (!holdPause(rdram, racer)) {
        repeatPose(rdram, racer, 35, 30);
    }
}

// (racer): character 5's loss: 36, then 37 held 31 frames, 38, 37 again...
void updateRacePlayerMode35Character5(uint8_t* rdram, uint32_t racer) {
    beginPose(rdram, racer, 36);
    if (stepRaceMotionAnimationUntilEnd(rdram, racer) == 0 || holdPause(rdram, racer)) {
        return;
    }
    if (s16At(rdram, racer, race_player::motionNumber) == 37) {
        repeatPose(rdram, racer, 38, 0);
    } else {
        showFinishPose(rdram, racer);
        repeatPose(rdram, racer, 37, 30);
    }
}

PHC_PLAIN_FUNCTION(updateRacePlayerMode32Character0)
PHC_PLAIN_FUNCTION(updateRacePlayerMode32Character1)
PHC_PLAIN_FUNCTION(updateRacePlayerMode32Character2)
PHC_PLAIN_FUNCTION(updateRacePlayerMode32Character3)
PHC_PLAIN_FUNCTION(updateRacePlayerMode32Character4)
PHC_PLAIN_FUNCTION(updateRacePlayerMode32Character5)
PHC_PLAIN_FUNCTION(updateRacePlayerMode35Character0)
PHC_PLAIN_FUNCTION(updateRacePlayerMode35Character1)
PHC_PLAIN_FUNCTION(updateRacePlayerMode35Character2)
PHC_PLAIN_FUNCTION(updateRacePlayerMode35Character3)
PHC_PLAIN_FUNCTION(updateRacePlayerMode35Character4)
PHC_PLAIN_FUNCTION(updateRacePlayerMode35Character5)

}  // namespace game
