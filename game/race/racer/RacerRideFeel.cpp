// The ride's feel: the steering lean, which smooths the steering and rolls the
// racer into the turn (more at speed, a quarter of the gap a frame), and the
// looping board sound of the frame: its volume from the speed, its pitch from
// how far the motion slides off the board's axis, its sound from the ground's
// effect type, and a rumble on loud slides over ground type 13. Values are cut
// to 16 bits where the game keeps them in halfwords; shifts are arithmetic.

#include "game/frame/GameFunctions.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelArith.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RacerServices.h"

namespace game {

namespace {

using namespace race_player;
using arith::wrapSub;

int16_t low16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

constexpr int32_t kStepLimit = 128;
constexpr int32_t kFullGainSpeed = 0x40000;
constexpr int32_t kFullGain = 279;
constexpr int16_t kLoudVolume = 127;
constexpr int16_t kRumbleVolume = 80;
constexpr int8_t kRumbleSurface = 13;
constexpr uint32_t kForcedSoundFlag = 0x2000000;

}  // namespace

int16_t updateRacePlayerLeanAngle(uint8_t* rdram, uint32_t racer, int32_t speed, int16_t steer) {
    if (speed < 0) {
        speed = arith::wrapNegate(speed);
    }
    const int16_t input = load(rdram, racer + turnAccumulator);
    int32_t step = low16(wrapSub(16 * static_cast<int32_t>(steer), input));
    step = step < -kStepLimit ? -kStepLimit : (step > kStepLimit ? kStepLimit : step);
    const int16_t smoothed = low16(input + step);
    store(rdram, racer + turnAccumulator, smoothed);
    const int16_t lean = low16(load(rdram, racer + carveFactor) * smoothed / 63);
    const int16_t gain =
        speed > kFullGainSpeed ? static_cast<int16_t>(kFullGain) : low16(arith::wrapMultiply(kFullGain, speed) >> 18);
    const int16_t target = low16(gain * lean / 496);
    const int16_t r = load(rdram, racer + roll);
    store(rdram, racer + roll, low16(r + ((target - r) >> 2)));
    return target;
}

void updateRacePlayerMotionFeedback(uint8_t* rdram, uint32_t racer) {
    const int16_t direction = calculateFixedAngleFromDeltaXZ(
        rdram, wrapSub(load(rdram, racer + positionX), load(rdram, racer + previousPositionX)),
        wrapSub(load(rdram, racer + positionZ), load(rdram, racer + previousPositionZ)));
    int32_t slide = (direction - load(rdram, racer + heading)) & 0xFFF;
    if (slide > 0x800) {
        slide = 0x1000 - slide;
    }
    if (slide > 0x400) {
        slide = low16(0x800 - slide);
    }
    // A single-precision value of a double-precision division.
    const double divisor = load(rdram, racePlayerLoopingSoundDivisor);
    float soundPitch = static_cast<float>(static_cast<double>(static_cast<float>(-slide)) / divisor);
    int16_t volume = low16(load(rdram, racer + horizontalSpeed) >> 12);
    if (volume > kLoudVolume) {
        volume = kLoudVolume;
    }
    const int8_t surface = load_as<int8_t>(rdram, racer + surfaceType);
    int16_t sound = 3;
    switch (getRaceItemEffectType(rdram, surface)) {
        case 1:
            sound = 30;
            volume = kLoudVolume;
            soundPitch = 0.0f;
            break;
        case 2:
            sound = 4;
            break;
        case 3:
            sound = 5;
            break;
        case 4:
            sound = 4;
            if (surface == kRumbleSurface) {
                sound = 6;
                if (volume > kRumbleVolume) {
                    store(rdram, racer + rumbleFrames, 2);
                    store(rdram, racer + rumblePattern, 1);
                }
            }
            soundPitch = 0.0f;
            break;
        default:
            break;
    }
    if ((load(rdram, racer + stateFlags) & kForcedSoundFlag) != 0) {
        sound = 4;
    }
    store(rdram, racer + loopingSoundVolume, volume);
    store(rdram, racer + loopingSoundId, sound);
    store(rdram, racer + loopingSoundParam, soundPitch);
}

PHC_PLAIN_FUNCTION(updateRacePlayerLeanAngle)
PHC_PLAIN_FUNCTION(updateRacePlayerMotionFeedback)

}  // namespace game
