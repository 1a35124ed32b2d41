// The course-trigger mode (29): while a course trigger volume holds the racer
// (it sets inTriggerVolume, triggerHeading and triggerPitch every frame the
// racer is inside), the racer is held on the volume's line and slides along
// with the speed it has, playing the crash motion and then a looping one. The
// mode never ends itself: its post-update sends the racer to the flight once
// the volume's bit is clear.

#include "game/frame/GameFunctions.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "game/race/racer/RacerServices.h"
#include "game/race/racer/modes/FunctionIds.h"
#include "game/race/racer/modes/RacerReactionRules.h"

namespace game {

namespace trigger_volume {
constexpr int16_t kCrashMotion = 30;
constexpr int16_t kCarriedMotion = 31;
constexpr int16_t kHeldCountdown = 6;
constexpr int16_t kHitLandedVoice = 5;
}  // namespace trigger_volume

// (racer): one frame inside the volume.
void updateRacePlayerMode29Crash(uint8_t* rdram, uint32_t racer) {
    using namespace trigger_volume;
    if (reaction::beginReactionSetUp(rdram, racer)) {
        // Only inFlight: the reaction bits stay as they are.
        reaction::enterReactionBits(rdram, racer, 29);
        store(rdram, racer + race_player::modeTimer, 0);
        store(rdram, racer + race_player::modeWord80, 0);
        store(rdram, racer + race_player::trickSubstate, 0);
        store(rdram, racer + race_player::grabButton, 0);
        store(rdram, racer + race_player::leanBlend, 0);
        store(rdram, racer + race_player::cpuSteer, 0);
        setRaceMotionAnimation(rdram, racer, kCrashMotion);
    }
    reaction::fallStep(rdram, racer, load(rdram, racer + race_player::gravity));
    const int16_t triggerPitch = load(rdram, racer + race_player::triggerPitch);
    store(rdram, racer + race_player::heading,
          reaction::imposedHeading(rdram, racer, load(rdram, racer + race_player::triggerHeading)));
    const bool backward = (reaction::stateFlagsOf(rdram, racer) & race_player_flag::ridingBackward) != 0;
    store(rdram, racer + race_player::pitch, static_cast<int16_t>(backward ? -(triggerPitch & 0xFFF) : triggerPitch));
    updateRacePlayerLeanAngle(rdram, racer, 0, 0);
    reaction::clampVelocityXZ(rdram, racer);
    reaction::integrateXYZ(rdram, racer);
    if (stepRaceMotionAnimationUntilEnd(rdram, racer) == 1) {
        setRaceMotionAnimation(rdram, racer, kCarriedMotion);
        stepRaceMotionAnimationUntilEnd(rdram, racer);
    }
    store(rdram, racer + race_player::countdown, kHeldCountdown);
    updateRacePlayerMotionFeedback(rdram, racer);
    if (load(rdram, racer + race_player::hitLandedFlag) != 0) {
        enqueueRacePlayerVoiceSound(rdram, racer, kHitLandedVoice);
    }
}
PHC_PLAIN_FUNCTION(updateRacePlayerMode29Crash)

}  // namespace game
