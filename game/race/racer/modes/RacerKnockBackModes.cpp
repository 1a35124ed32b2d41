// The knock-back reactions: the shove (mode 3), the spin-out hop (4), the
// launch hit (11), the high tumble (26) and the hop with a spinning descent
// (27). Each starts with a velocity, flies and falls, and hands the racer on
// when its motion or countdown ends back on the ground.

#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/items/FunctionIds.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "game/race/racer/RacerServices.h"
#include "game/race/racer/modes/FunctionIds.h"
#include "game/race/racer/modes/RacerReactionRules.h"

namespace game {

namespace knock_back {
using reaction::AirDamping;

constexpr int32_t kKnockBackMaxSpeed = 0x60000;
constexpr int32_t kHopSpeed = 0x20000;
constexpr int32_t kHighHopSpeed = 0x80000;
constexpr int32_t kAirFall = 0x7000;
constexpr int32_t kGroundFall = 0xA000;

// The set-up the three hops share: pitch level, the lean eased once, no snap.
void levelForHop(uint8_t* rdram, uint32_t racer) {
    store(rdram, racer + race_player::pitch, 0);
    updateRacePlayerLeanAngle(rdram, racer, 0, 0);
    store(rdram, racer + race_player::rideHeight, 0);
}
}  // namespace knock_back
using namespace knock_back;

// (racer): the shove; the motion by the side the hit came from, back to riding
// (or the flight, when in the air) when it ends.
void updateRacePlayerMode03Nudge(uint8_t* rdram, uint32_t racer) {
    if (reaction::beginReactionSetUp(rdram, racer)) {
        reaction::enterReactionBits(rdram, racer, 3);
        const int32_t side =
            (load(rdram, racer + race_player::hitAngle) - load(rdram, racer + race_player::heading)) & 0xFFF;
        setRaceMotionAnimation(rdram, racer, side < 2048 ? 7 : 6);
        reaction::requestRumble(rdram, racer, 3, 0);
        store(rdram, racer + race_player::velocityX, load(rdram, racer + race_player::hitImpulseX));
        store(rdram, racer + race_player::velocityZ, load(rdram, racer + race_player::hitImpulseZ));
    }
    updateRacePlayerLeanAngle(rdram, racer, 0x10000, 0);
    store(rdram, racer + race_player::maxSpeed, kKnockBackMaxSpeed);
    if (reaction::isAirborne(rdram, racer)) {
        reaction::setStateFlags(rdram, racer, race_player_flag::inFlight);
        reaction::fallStep(rdram, racer, kAirFall);
        reaction::clampVelocityXZ(rdram, racer);
        reaction::dampAirVelocityXZ(rdram, racer, AirDamping::TowardZero);
    } else {
        reaction::clearStateFlags(rdram, racer, race_player_flag::inFlight);
        reaction::fallStep(rdram, racer, kGroundFall);
        reaction::groundVelocity(rdram, racer, 0x2000);
    }
    reaction::integrateXYZ(rdram, racer);
    reaction::steerTowardReferencePoint(rdram, racer, 150);
    if (!reaction::isAirborne(rdram, racer)) {
        updateRacePlayerMotionFeedback(rdram, racer);
    }
    if (stepRaceMotionAnimationUntilEnd(rdram, racer) == 1) {
        reaction::clearStateFlags(rdram, racer, reaction::kReactionBits);
        const bool inFlight = (reaction::stateFlagsOf(rdram, racer) & race_player_flag::inFlight) != 0;
        reaction::changeRacerMode(rdram, racer, inFlight ? 1 : 0);
    }
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode03Nudge)

// (racer): the spin-out hop with the hit's velocity; the stun of mode 5 once
// its motion has ended on the ground.
void updateRacePlayerMode04Spinout(uint8_t* rdram, uint32_t racer) {
    if (reaction::beginReactionSetUp(rdram, racer)) {
        setRaceMotionAnimation(rdram, racer, 14);
        reaction::enterReactionBits(rdram, racer, 4);
        store(rdram, racer + race_player::pitch, 0);
        updateRacePlayerLeanAngle(rdram, racer, 0, 0);
        store(rdram, racer + race_player::velocityY, kHopSpeed);
        store(rdram, racer + race_player::rideHeight, 0);
        reaction::requestRumble(rdram, racer, 3, 0);
        store(rdram, racer + race_player::velocityX, load(rdram, racer + race_player::hitImpulseX));
        store(rdram, racer + race_player::velocityZ, load(rdram, racer + race_player::hitImpulseZ));
    }
    store(rdram, racer + race_player::maxSpeed, kKnockBackMaxSpeed);
    if (reaction::isAirborne(rdram, racer)) {
        reaction::clampVelocityXZ(rdram, racer);
        store(rdram, racer + race_player::velocityX,
              reaction::dampAirVelocity(load(rdram, racer + race_player::velocityX), AirDamping::Fifteenth));
        reaction::fallStep(rdram, racer, kGroundFall);
        store(rdram, racer + race_player::velocityZ,
              reaction::dampAirVelocity(load(rdram, racer + race_player::velocityZ), AirDamping::Fifteenth));
    } else {
        reaction::groundVelocity(rdram, racer, 0x3000);
    }
    reaction::integrateXYZ(rdram, racer);
    // A motion that ends in the air holds its last pose until the racer lands.
    if (stepRaceMotionAnimationUntilEnd(rdram, racer) == 1 && !reaction::isAirborne(rdram, racer)) {
        reaction::changeRacerMode(rdram, racer, 5);
    }
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode04Spinout)

// (racer): the launch hit, with the velocity the racer had; the stun of mode 12
// once its motion has ended on the ground.
void updateRacePlayerMode11LaunchHit(uint8_t* rdram, uint32_t racer) {
    if (reaction::beginReactionSetUp(rdram, racer)) {
        setRaceMotionAnimation(rdram, racer, 19);
        reaction::enterReactionBits(rdram, racer, 11);
        levelForHop(rdram, racer);
        reaction::requestRumble(rdram, racer, 3, 0);
    }
    store(rdram, racer + race_player::maxSpeed, kKnockBackMaxSpeed);
    reaction::clampVelocityXZ(rdram, racer);
    reaction::fallStep(rdram, racer, load(rdram, racer + race_player::tuningSlot2));
    if (reaction::isAirborne(rdram, racer)) {
        reaction::dampAirVelocityXZ(rdram, racer, AirDamping::Sixteenth);
    } else {
        reaction::groundVelocity(rdram, racer, 0x4000);
    }
    reaction::integrateXYZ(rdram, racer);
    if (stepRaceMotionAnimationUntilEnd(rdram, racer) == 1 && !reaction::isAirborne(rdram, racer)) {
        reaction::changeRacerMode(rdram, racer, 12);
    }
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode11LaunchHit)

// (racer): the high tumble straight up with a sparkle every other frame; the
// stun of mode 12 after 20 frames, once on the ground.
void updateRacePlayerMode26Tumble(uint8_t* rdram, uint32_t racer) {
    if (reaction::beginReactionSetUp(rdram, racer)) {
        setRaceMotionAnimation(rdram, racer, 18);
        reaction::enterReactionBits(rdram, racer, 26);
        levelForHop(rdram, racer);
        store(rdram, racer + race_player::velocityY, kHighHopSpeed);
        store(rdram, racer + race_player::modeTimer, 20);
    }
    if ((load_as<uint16_t>(rdram, gameFrameCounter) & 1) != 0) {
        createCallbackTaskWithUserIdPreservingArgs(rdram, addr::initRacePlayerRecoverySparkle, 5, 2,
                                                   load(rdram, racer + race_player::racerIndex));
    }
    reaction::fallStep(rdram, racer, kAirFall);
    reaction::integrateY(rdram, racer);
    stepRaceMotionLoopingAnimation(rdram, racer);
    const int32_t timer = load(rdram, racer + race_player::modeTimer);
    if (timer != 0) {
        store(rdram, racer + race_player::modeTimer, arith::wrapSub(timer, 1));
    } else if (!reaction::isAirborne(rdram, racer)) {
        reaction::changeRacerMode(rdram, racer, 12);
    }
    if (load(rdram, racer + race_player::velocityY) > 0) {
        reaction::requestRumble(rdram, racer, 2, 3);
    }
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode26Tumble)

// (racer): the hop with a slow spinning descent; the get-up of mode 8 once it
// comes down on the ground.
void updateRacePlayerMode27Slide(uint8_t* rdram, uint32_t racer) {
    if (reaction::beginReactionSetUp(rdram, racer)) {
        setRaceMotionAnimation(rdram, racer, 19);
        // The set bits hold longStun, which makes the stun after the get-up long.
        reaction::enterReactionBits(rdram, racer, 27);
        store(rdram, racer + race_player::pitch, 0);
        store(rdram, racer + race_player::rideHeight, 0);
        store(rdram, racer + race_player::velocityY, kHighHopSpeed);
        store(rdram, racer + race_player::modePhase, 0);
        reaction::requestRumble(rdram, racer, 4, 0);
    }
    updateRacePlayerLeanAngle(rdram, racer, 0, 0);
    if (load(rdram, racer + race_player::velocityY) > 0) {
        reaction::fallStep(rdram, racer, kAirFall);
    } else {
        if (load(rdram, racer + race_player::modePhase) == 0) {
            store(rdram, racer + race_player::modePhase, 1);
            createCallbackTaskWithUserIdPreservingArgs(rdram, addr::initRaceUiSpinHitTransitionEffect, 0, 3,
                                                       load(rdram, racer + race_player::racerIndex));
        }
        store(rdram, racer + race_player::heading,
              static_cast<int16_t>(load(rdram, racer + race_player::heading) + 64));
        reaction::fallStep(rdram, racer, 2048);
    }
    reaction::dampAirVelocityXZ(rdram, racer, AirDamping::Shift6);
    reaction::integrateXYZ(rdram, racer);
    stepRaceMotionAnimationUntilEnd(rdram, racer);
    if (load(rdram, racer + race_player::velocityY) < 0 && !reaction::isAirborne(rdram, racer)) {
        reaction::changeRacerMode(rdram, racer, 8);
        reaction::clearStateFlags(rdram, racer, race_player_flag::inFlight | race_player_flag::airborne);
    }
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode27Slide)

}  // namespace game
