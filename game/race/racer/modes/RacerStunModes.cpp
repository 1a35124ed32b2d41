// The stun and recovery reactions: the spin-out stun (mode 5), the stun after
// a launch (12), the get-up (8), the held stun with a trail (23), the flattened
// knockdown (24) and the hidden-body glide (25). Their countdowns are shortened
// by place and by the player's presses; they close the reaction chains.

#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelArith.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/items/FunctionIds.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemModelTrails.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "game/race/racer/RacerFrame.h"
#include "game/race/racer/RacerServices.h"
#include "game/race/racer/modes/FunctionIds.h"
#include "game/race/racer/modes/RacerReactionRules.h"

namespace game {

namespace stun {

constexpr int32_t kStunFall = 0xA000;
constexpr int32_t kStunFloor = 30;
// The parameter mode 12 gives the looping sound on the ground: -6.0.
constexpr float kLaunchRecoverSoundParam = -6.0f;

bool hasFlags(const uint8_t* rdram, uint32_t racer, uint32_t bits) {
    return (reaction::stateFlagsOf(rdram, racer) & bits) != 0;
}
void fallAndIntegrateY(uint8_t* rdram, uint32_t racer) {
    reaction::fallStep(rdram, racer, kStunFall);
    reaction::integrateY(rdram, racer);
}
void setModeTimer(uint8_t* rdram, uint32_t racer, int32_t value) {
    store(rdram, racer + race_player::modeTimer, value);
}
int32_t modeTimerOf(const uint8_t* rdram, uint32_t racer) { return load(rdram, racer + race_player::modeTimer); }
// The grounded end of the stuns: the get-up once the motion has ended and the
// countdown is over.
void stunGroundedEnd(uint8_t* rdram, uint32_t racer) {
    reaction::countDownWithInput(rdram, racer);
    if (stepRaceMotionAnimationUntilEnd(rdram, racer) == 1) {
        reaction::clearStateFlags(rdram, racer, race_player_flag::inFlight);
        if (modeTimerOf(rdram, racer) == 0) {
            reaction::changeRacerMode(rdram, racer, 8);
        }
    }
}
// In the air the stun motion starts over on every frame.
void stunAirborneFrame(uint8_t* rdram, uint32_t racer, int16_t motion) {
    reaction::setStateFlags(rdram, racer, race_player_flag::inFlight);
    setRaceMotionAnimation(rdram, racer, motion);
    stepRaceMotionAnimationUntilEnd(rdram, racer);
}
uint32_t effectUserId(const uint8_t* rdram, uint32_t racer) { return load(rdram, racer + race_player::racerIndex); }
}  // namespace stun
using namespace stun;

// (racer): the spin-out stun, 30 frames or 90 with longStun (then with the
// orbiting icons); the get-up of mode 8 when it is over on the ground.
void updateRacePlayerMode05SpinoutStun(uint8_t* rdram, uint32_t racer) {
    if (reaction::beginReactionSetUp(rdram, racer)) {
        setModeTimer(rdram, racer, kStunFloor);
        if (hasFlags(rdram, racer, race_player_flag::longStun)) {
            setModeTimer(rdram, racer, 90);
            spawnRaceUiStunOrbitingIcons(rdram, static_cast<int16_t>(load(rdram, racer + race_player::racerIndex)));
        }
        setRaceMotionAnimation(rdram, racer, 15);
        reaction::enterReactionBits(rdram, racer, 5);
        store(rdram, racer + race_player::rideHeight, 0);
        setModeTimer(rdram, racer, reaction::rankScaledCountdown(rdram, racer, modeTimerOf(rdram, racer)));
        reaction::requestRumble(rdram, racer, 1, 0);
    }
    updateRacePlayerLeanAngle(rdram, racer, 0, 0);
    if (!reaction::isAirborne(rdram, racer)) {
        reaction::groundVelocity(rdram, racer, 0x4000);
    }
    fallAndIntegrateY(rdram, racer);
    if (!reaction::isAirborne(rdram, racer)) {
        stunGroundedEnd(rdram, racer);
    } else {
        stunAirborneFrame(rdram, racer, 15);
        if (modeTimerOf(rdram, racer) < kStunFloor) {
            setModeTimer(rdram, racer, kStunFloor);
        }
    }
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode05SpinoutStun)

// (racer): the stun after a launch, travelling as it slows; the get-up of mode
// 8 when it is over on the ground.
void updateRacePlayerMode12LaunchRecover(uint8_t* rdram, uint32_t racer) {
    if (reaction::beginReactionSetUp(rdram, racer)) {
        setRaceMotionAnimation(rdram, racer, 20);
        reaction::enterReactionBits(rdram, racer, 12);
        store(rdram, racer + race_player::rideHeight, 0);
        store(rdram, racer + race_player::modeWord80, 0);
        setModeTimer(rdram, racer, reaction::rankScaledCountdown(rdram, racer, kStunFloor));
        reaction::requestRumble(rdram, racer, 1, 0);
    }
    updateRacePlayerLeanAngle(rdram, racer, 0, 0);
    reaction::fallStep(rdram, racer, kStunFall);
    if (!reaction::isAirborne(rdram, racer)) {
        reaction::groundVelocity(rdram, racer, 0x6000);
    }
    reaction::integrateXYZ(rdram, racer);
    if (!reaction::isAirborne(rdram, racer)) {
        updateRacePlayerMotionFeedback(rdram, racer);
        const int16_t sound = load(rdram, racer + race_player::loopingSoundId);
        if (sound != 6 && sound != 30) {
            store(rdram, racer + race_player::loopingSoundParam, kLaunchRecoverSoundParam);
        }
        stunGroundedEnd(rdram, racer);
    } else {
        stunAirborneFrame(rdram, racer, 20);
        setModeTimer(rdram, racer, kStunFloor);
        store(rdram, racer + race_player::modeWord80, 7);
    }
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode12LaunchRecover)

// (racer): the get-up, 17 after a spin-out and 16 otherwise; riding again when
// its motion ends.
void updateRacePlayerMode08SpinoutRecover(uint8_t* rdram, uint32_t racer) {
    if (reaction::beginReactionSetUp(rdram, racer)) {
        // Bit 0x10000 (set by modes 4 and 5) goes with the clear below.
        setRaceMotionAnimation(rdram, racer, hasFlags(rdram, racer, 0x00010000) ? 17 : 16);
        reaction::enterReactionBits(rdram, racer, 8);
        store(rdram, racer + race_player::rideHeight, 0x40000);
    }
    reaction::trackInFlight(rdram, racer);
    reaction::steerTowardReferencePoint(rdram, racer, 102);
    updateRacePlayerLeanAngle(rdram, racer, 0, 0);
    fallAndIntegrateY(rdram, racer);
    if (stepRaceMotionAnimationUntilEnd(rdram, racer) == 1) {
        reaction::clearStateFlags(rdram, racer, reaction::kReactionBits);
        reaction::changeRacerMode(rdram, racer, 0);
    }
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode08SpinoutRecover)

// (racer): the held stun with the item-steal trail; then a spin-out hop with no
// horizontal impulse.
void updateRacePlayerMode23ItemSteal(uint8_t* rdram, uint32_t racer) {
    if (reaction::beginReactionSetUp(rdram, racer)) {
        reaction::enterReactionBits(rdram, racer, 23);
        setRaceMotionAnimation(rdram, racer, 14);
        setModeTimer(rdram, racer, 90);
        store(rdram, racer + race_player::rideHeight, 0);
        stepRaceMotionLoopingAnimation(rdram, racer);
        store(rdram, racer + race_player::velocityY, 0);
        createCallbackTaskWithUserIdPreservingArgs(rdram, addr::initRaceUiItemStealTrailEffect, 0, 100,
                                                   effectUserId(rdram, racer));
        reaction::requestRumble(rdram, racer, 4, 0);
        setModeTimer(rdram, racer, reaction::rankScaledCountdown(rdram, racer, modeTimerOf(rdram, racer)));
    }
    reaction::trackInFlight(rdram, racer);
    updateRacePlayerLeanAngle(rdram, racer, 0, 0);
    fallAndIntegrateY(rdram, racer);
    if (reaction::countDownWithInput(rdram, racer) == 0) {
        store(rdram, racer + race_player::hitImpulseX, 0);
        store(rdram, racer + race_player::hitImpulseZ, 0);
        reaction::changeRacerMode(rdram, racer, 4);
    }
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode23ItemSteal)

// (racer): the flattened knockdown, its phase in subMode: flat at 1/8 while the
// countdown runs (3/8 on a press), then twelve frames of regrowth to riding.
void updateRacePlayerMode24HeavyKnockdown(uint8_t* rdram, uint32_t racer) {
    store(rdram, racer + race_player::roll, 0);
    updateRacePlayerLeanAngle(rdram, racer, 0, 0);
    fallAndIntegrateY(rdram, racer);
    reaction::trackInFlight(rdram, racer);
    const auto scaleOf = [&] { return load(rdram, racer + race_player::knockdownScale); };
    const auto setScale = [&](int32_t v) {
        store(rdram, racer + race_player::knockdownScale, static_cast<int16_t>(v));
    };
    const int16_t phase = load(rdram, racer + race_player::subMode);
    if (phase == 0) {
        reaction::enterReactionBits(rdram, racer, 24);
        store(rdram, racer + race_player::subMode, 1);
        setScale(1);
        setRaceMotionAnimation(rdram, racer, 1);
        setModeTimer(rdram, racer, 90);
        store(rdram, racer + race_player::rideHeight, 0);
        stepRaceMotionLoopingAnimation(rdram, racer);
        store(rdram, racer + race_player::velocityY, 0);
        reaction::requestRumble(rdram, racer, 6, 0);
        setModeTimer(rdram, racer, reaction::rankScaledCountdown(rdram, racer, modeTimerOf(rdram, racer)));
    }
    if (phase == 0 || phase == 1) {
        if (scaleOf() != 1) {
            setScale(scaleOf() - 1);
        }
        const int32_t bonus = getRaceInputTimerDecrementBonus(rdram, racer);
        if (bonus != 0) {
            setScale(3);
        }
        int32_t timer = arith::wrapSub(modeTimerOf(rdram, racer), bonus + 1);
        if (timer < 0) {
            timer = 0;
        }
        setModeTimer(rdram, racer, timer);
        if (timer == 0) {
            setScale(1);
            store(rdram, racer + race_player::subMode, 2);
        }
    } else if (phase == 2) {
        setScale(scaleOf() + 1);
        if (scaleOf() == 7) {
            setScale(2);
            store(rdram, racer + race_player::subMode, 3);
        }
    } else if (phase == 3) {
        setScale(scaleOf() + 1);
        if (scaleOf() == 8) {
            reaction::clearStateFlags(rdram, racer, reaction::kReactionBits);
            reaction::changeRacerMode(rdram, racer, 0);
            store(rdram, racer + race_player::countdown2D4, 60);
        }
    }
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode24HeavyKnockdown)

// (racer): the glide with only the board drawn, coasting on the riding
// frictions; riding or the flight again when the countdown is over.
void updateRacePlayerMode25SpinHit(uint8_t* rdram, uint32_t racer) {
    if (reaction::beginReactionSetUp(rdram, racer)) {
        reaction::enterReactionBits(rdram, racer, 25);
        setModeTimer(rdram, racer, 240);
        setRaceMotionAnimation(rdram, racer, 1);
        stepRaceMotionLoopingAnimation(rdram, racer);
        createCallbackTaskWithUserIdPreservingArgs(rdram, addr::initRaceUiHeavyKnockdownTrailEffect, 0, 60,
                                                   effectUserId(rdram, racer));
        reaction::requestRumble(rdram, racer, 4, 0);
        setModeTimer(rdram, racer, reaction::rankScaledCountdown(rdram, racer, modeTimerOf(rdram, racer)));
    }
    if (reaction::isAirborne(rdram, racer)) {
        reaction::setStateFlags(rdram, racer, race_player_flag::inFlight);
        reaction::fallStep(rdram, racer, load(rdram, racer + race_player::tuningSlot2));
        reaction::clampVelocityXZ(rdram, racer);
    } else {
        reaction::clearStateFlags(rdram, racer, race_player_flag::inFlight);
        updateRacePlayerLeanAngle(rdram, racer, load(rdram, racer + race_player::localForwardSpeed), 0);
        reaction::fallStep(rdram, racer, load(rdram, racer + race_player::gravity));
        updateRacePlayerLocalVelocity(rdram, racer, 0, 0, load(rdram, racer + race_player::tuningSlot4),
                                      load(rdram, racer + race_player::tuningSlot7),
                                      load(rdram, racer + race_player::tuningSlot8));
    }
    if (reaction::countDownWithInput(rdram, racer) == 0) {
        const bool inFlight = hasFlags(rdram, racer, race_player_flag::inFlight);
        reaction::clearStateFlags(rdram, racer, reaction::kWideReactionBits);
        reaction::changeRacerMode(rdram, racer, inFlight ? 1 : 0);
    }
    reaction::integrateXYZ(rdram, racer);
    if (!reaction::isAirborne(rdram, racer)) {
        updateRacePlayerMotionFeedback(rdram, racer);
    }
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode25SpinHit)

}  // namespace game
