// The sliding push reactions: the obstacle slide (mode 10), the push (14) and
// the stun slide (40). The racer slides on with the velocity it has, turned
// along its path, with the looping slide motion and sound; mode 10 ends in
// riding, modes 14 and 40 in the stun of mode 12.

#include "game/frame/GameFunctions.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/RandomNumbers.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "game/race/racer/RacerServices.h"
#include "game/race/racer/modes/FunctionIds.h"
#include "game/race/racer/modes/RacerReactionRules.h"

namespace game {

namespace slide {

constexpr int16_t kSlideMotion = 18;
constexpr int32_t kObstacleSlideFrames = 30;
constexpr uint8_t kHoldingSurfaceType = 3;

// What the three slides' frames differ in.
struct SlideKind {
    int16_t mode;
    bool leanOnForwardSpeed;  // else the lean eases at speed 1.0
    bool limitSpeed;          // maxSpeed 8.0 before the clamp
    bool obstacle;            // mode 10: slope speed cleared, held on type 3, riding next
};
constexpr SlideKind kObstacleSlide{10, true, true, true};
constexpr SlideKind kPushSlide{14, false, false, false};
constexpr SlideKind kStunSlide{40, false, false, false};

void slideFrame(uint8_t* rdram, uint32_t racer, const SlideKind& kind) {
    stepRaceMotionLoopingAnimation(rdram, racer);
    updateRacePlayerLeanAngle(
        rdram, racer, kind.leanOnForwardSpeed ? load(rdram, racer + race_player::localForwardSpeed) : 0x10000, 0);
    reaction::fallStep(rdram, racer, 0xA000);
    if (kind.limitSpeed) {
        store(rdram, racer + race_player::maxSpeed, 0x80000);
    }
    reaction::clampVelocityXZ(rdram, racer);
    if (!reaction::isAirborne(rdram, racer)) {
        reaction::groundVelocity(rdram, racer, 0);
        reaction::requestSlideSound(rdram, racer);
    }
    reaction::trackInFlight(rdram, racer);
    reaction::integrateXYZ(rdram, racer);
    if (kind.obstacle) {
        store(rdram, racer + race_player::slopeVerticalSpeed, 0);
    }
    reaction::headingFromTravel(rdram, racer);
    const int32_t timer = load(rdram, racer + race_player::modeTimer);
    if (kind.obstacle && load(rdram, racer + race_player::surfaceType) == kHoldingSurfaceType) {
        store(rdram, racer + race_player::modeTimer, kObstacleSlideFrames);
    } else if (timer == 1) {
        store(rdram, racer + race_player::modeTimer, 0);
        if (kind.obstacle) {
            reaction::clearStateFlags(rdram, racer, reaction::kReactionBits);
            reaction::changeRacerMode(rdram, racer, reaction::isAirborne(rdram, racer) ? 1 : 0);
        } else {
            reaction::changeRacerMode(rdram, racer, 12);
        }
    } else {
        store(rdram, racer + race_player::modeTimer, arith::wrapSub(timer, 1));
    }
    reaction::requestRumble(rdram, racer, 4, 2);
}

void beginSlide(uint8_t* rdram, uint32_t racer, const SlideKind& kind, int32_t frames) {
    reaction::enterReactionBits(rdram, racer, kind.mode);
    setRaceMotionAnimation(rdram, racer, kSlideMotion);
    store(rdram, racer + race_player::modeTimer, frames);
    store(rdram, racer + race_player::rideHeight, 0);
}
}  // namespace slide
using namespace slide;

// (racer): the slide after an obstacle; a racer already showing the slide
// motion keeps it running, and surface type 3 holds the countdown at 30.
void updateRacePlayerMode10TerrainCrashSlide(uint8_t* rdram, uint32_t racer) {
    if (reaction::beginReactionSetUp(rdram, racer)) {
        reaction::clearStateFlags(rdram, racer, race_player_flag::inFlight);
        reaction::enterReactionBits(rdram, racer, kObstacleSlide.mode);
        if (load(rdram, racer + race_player::motionNumber) != kSlideMotion) {
            setRaceMotionAnimation(rdram, racer, kSlideMotion);
        }
        store(rdram, racer + race_player::modeTimer, kObstacleSlideFrames);
        store(rdram, racer + race_player::rideHeight, 0);
    }
    slideFrame(rdram, racer, kObstacleSlide);
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode10TerrainCrashSlide)

// (racer): the push, 15 frames.
void updateRacePlayerMode14PushHit(uint8_t* rdram, uint32_t racer) {
    if (reaction::beginReactionSetUp(rdram, racer)) {
        beginSlide(rdram, racer, kPushSlide, 15);
    }
    slideFrame(rdram, racer, kPushSlide);
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode14PushHit)

// (racer): the stun slide, 30 to 45 frames at random.
void updateRacePlayerMode40Stun(uint8_t* rdram, uint32_t racer) {
    if (reaction::beginReactionSetUp(rdram, racer)) {
        beginSlide(rdram, racer, kStunSlide, 30 + (randomNextMain(rdram) >> 4));
    }
    slideFrame(rdram, racer, kStunSlide);
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode40Stun)

}  // namespace game
