#pragma once
// The rules the hit-reaction modes share: the first-frame set-up, the reaction
// bits each mode clears and sets, the countdowns scaled by place and shortened
// by input, the fall, ground-velocity, damping and integration steps, the
// heading from travel, the steering toward the course's reference point, the
// rumble request and the mode change that ends a reaction. Plain host code of
// the game thread over one racer record; the mode handlers are in the files
// beside this one.

#include <array>
#include <cstdint>

namespace game::reaction {

// The bit set a reaction's set-up clears, and the wide set that adds inFlight.
inline constexpr uint32_t kReactionBits = 0x01F3E004;
inline constexpr uint32_t kWideReactionBits = 0x01F3E204;

// The bits of stateFlags a mode's set-up clears, then sets.
struct ReactionBits {
    int16_t mode;
    uint32_t cleared;
    uint32_t set;
};
// Every reaction mode's row, mode 29's among them (it only clears inFlight).
extern const std::array<ReactionBits, 18> kReactionBitTable;
// The row of `mode`; a mode without a row clears and sets nothing.
ReactionBits reactionBitsOf(int16_t mode);
// stateFlags = (stateFlags without the row's cleared bits) | its set bits.
void enterReactionBits(uint8_t* rdram, uint32_t racer, int16_t mode);

// True on the first frame of a mode (subMode 0), which it marks with subMode 1.
bool beginReactionSetUp(uint8_t* rdram, uint32_t racer);
// A mode change: mode, and subMode and modePhase back to 0.
void changeRacerMode(uint8_t* rdram, uint32_t racer, int16_t mode);

// base - trunc(base x rank / 8): trailing racers recover sooner.
int32_t rankScaledCountdown(const uint8_t* rdram, uint32_t racer, int32_t base);
// modeTimer - 1 - the input bonus, never below 0; returns the new value.
int32_t countDownWithInput(uint8_t* rdram, uint32_t racer);

uint32_t stateFlagsOf(const uint8_t* rdram, uint32_t racer);
void setStateFlags(uint8_t* rdram, uint32_t racer, uint32_t bits);
void clearStateFlags(uint8_t* rdram, uint32_t racer, uint32_t bits);
bool isAirborne(const uint8_t* rdram, uint32_t racer);
// inFlight set while airborne, cleared otherwise.
void trackInFlight(uint8_t* rdram, uint32_t racer);

// velocityY -= speed.
void fallStep(uint8_t* rdram, uint32_t racer, int32_t speed);
// The riding velocity update with no push and one friction for all three.
void groundVelocity(uint8_t* rdram, uint32_t racer, int32_t friction);
// X and Z velocity damping: toward 0 by at most 0x2000, less a fifteenth or a
// sixteenth (truncated), or less v >> 6.
enum class AirDamping { TowardZero, Fifteenth, Sixteenth, Shift6 };
int32_t dampAirVelocity(int32_t v, AirDamping damping);
void dampAirVelocityXZ(uint8_t* rdram, uint32_t racer, AirDamping damping);
// position += velocity on all three axes, or on Y alone.
void integrateXYZ(uint8_t* rdram, uint32_t racer);
void integrateY(uint8_t* rdram, uint32_t racer);
// clampRacePlayerVectorXZSpeed on the racer's own velocity.
void clampVelocityXZ(uint8_t* rdram, uint32_t racer);

// heading = the angle of travel, turned half a turn when riding backward.
void headingFromTravel(uint8_t* rdram, uint32_t racer);
// In the course's finish section and with controller input, the heading turns
// toward the course's reference point by at most `rate` per frame.
void steerTowardReferencePoint(uint8_t* rdram, uint32_t racer, int32_t rate);
// A heading a mode imposes, with the half turn of a backward rider.
int16_t imposedHeading(const uint8_t* rdram, uint32_t racer, int32_t heading);

void requestRumble(uint8_t* rdram, uint32_t racer, int16_t frames, int8_t pattern);

// The fade level of the racer's viewport overlay (0 clear, 255 covered).
int32_t overlayLevel(const uint8_t* rdram, uint32_t racer);

// The racer's looping sound of a slide: volume 256, id 8, parameter 0.0.
void requestSlideSound(uint8_t* rdram, uint32_t racer);

}  // namespace game::reaction
