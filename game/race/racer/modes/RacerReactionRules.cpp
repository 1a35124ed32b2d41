// The shared rules of the hit-reaction modes (RacerReactionRules.h).

#include "game/race/racer/modes/RacerReactionRules.h"

#include "game/frame/GameFunctions.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/Viewports.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/racer/RacerFrame.h"
#include "game/race/racer/RacerServices.h"

namespace game::reaction {

// Small steps over one racer's record in rdram, from which the hit-reaction modes are built;
// nothing is kept between calls except in that record. A reaction starts with beginReactionSetUp
// as the gate on subMode and enterReactionBits rewriting stateFlags from this table, and ends with
// changeRacerMode, which opens the gate again for the next mode. The fall, damping and clamp steps
// change velocity alone, and the integrate functions then add it to the position, so their order
// within a frame decides which velocity the racer moves by. The heading functions all turn a
// backward rider's angle through imposedHeading.
const std::array<ReactionBits, 18> kReactionBitTable = {{
    {3, kReactionBits, 0x00002000},
    {4, kReactionBits, 0x00012204},
    {5, kWideReactionBits, 0x01012000},
    {6, kReactionBits, 0x00042000},
    {8, kWideReactionBits, 0x0000A000},
    {9, kReactionBits, 0x00042000},
    {10, kWideReactionBits, 0x01006000},
    {11, kReactionBits, 0x00022200},
    {12, kWideReactionBits, 0x01022000},
    {14, kReactionBits, 0x01006000},
    {23, kReactionBits, 0x00102000},
    {24, kReactionBits, 0x01202000},
    {25, kReactionBits, 0x00400000},
    {26, kReactionBits, 0x00006204},
    {27, kReactionBits, 0x00822204},
    {28, kReactionBits, 0x00042000},
    {29, race_player_flag::inFlight, 0},
    {40, kReactionBits, 0x01006000},
}};

ReactionBits reactionBitsOf(int16_t mode) {
    for (const ReactionBits& row : kReactionBitTable) {
        if (row.mode == mode) {
            return row;
        }
    }
    // With both masks 0, enterReactionBits writes stateFlags back unchanged.
    return {mode, 0, 0};
}

uint32_t stateFlagsOf(const uint8_t* rdram, uint32_t racer) { return load(rdram, racer + race_player::stateFlags); }
void setStateFlags(uint8_t* rdram, uint32_t racer, uint32_t bits) {
    store(rdram, racer + race_player::stateFlags, stateFlagsOf(rdram, racer) | bits);
}
void clearStateFlags(uint8_t* rdram, uint32_t racer, uint32_t bits) {
    store(rdram, racer + race_player::stateFlags, stateFlagsOf(rdram, racer) & ~bits);
}
bool isAirborne(const uint8_t* rdram, uint32_t racer) {
    return (stateFlagsOf(rdram, racer) & race_player_flag::airborne) != 0;
}
// Copies airborne as it stands at the call, so a change of airborne later in the frame is not seen
// until the next call.
void trackInFlight(uint8_t* rdram, uint32_t racer) {
    if (isAirborne(rdram, racer)) {
        setStateFlags(rdram, racer, race_player_flag::inFlight);
    } else {
        clearStateFlags(rdram, racer, race_player_flag::inFlight);
    }
}

void enterReactionBits(uint8_t* rdram, uint32_t racer, int16_t mode) {
    const ReactionBits row = reactionBitsOf(mode);
    // Clearing must come before setting because the masks overlap: mode 3 clears 0x01F3E004, which
    // contains the 0x2000 it then sets.
    store(rdram, racer + race_player::stateFlags, (stateFlagsOf(rdram, racer) & ~row.cleared) | row.set);
}

bool beginReactionSetUp(uint8_t* rdram, uint32_t racer) {
    // Any nonzero subMode counts as already set up, so a mode that moves subMode on does not run
    // its set-up again.
    if (load(rdram, racer + race_player::subMode) != 0) {
        return false;
    }
    store(rdram, racer + race_player::subMode, 1);
    return true;
}

void changeRacerMode(uint8_t* rdram, uint32_t racer, int16_t mode) {
    store(rdram, racer + race_player::mode, mode);
    // subMode 0 is what makes beginReactionSetUp return true for the new mode. stateFlags and
    // modeTimer keep the old mode's values until something else writes them.
    store(rdram, racer + race_player::subMode, 0);
    store(rdram, racer + race_player::modePhase, 0);
}

int32_t rankScaledCountdown(const uint8_t* rdram, uint32_t racer, int32_t base) {
    const int32_t rank = load(rdram, racer + race_player::rank);
    // The product is taken before the division, so truncation happens once: base 80 at rank 3
    // gives 80 - 240 / 8 = 50, and rank 0 keeps the full base.
    return base - base * rank / 8;
}

int32_t countDownWithInput(uint8_t* rdram, uint32_t racer) {
    const int32_t bonus = getRaceInputTimerDecrementBonus(rdram, racer);
    int32_t timer = arith::wrapSub(arith::wrapSub(load(rdram, racer + race_player::modeTimer), 1), bonus);
    // The bonus can carry the timer past 0, so it is held there and callers can test for 0: timer
    // 5 with bonus 2 gives 2, timer 1 with bonus 3 gives 0.
    if (timer < 0) {
        timer = 0;
    }
    store(rdram, racer + race_player::modeTimer, timer);
    return timer;
}

void fallStep(uint8_t* rdram, uint32_t racer, int32_t speed) {
    // A positive speed pulls the racer down. There is no limit on the falling speed here; repeated
    // calls add up.
    store(rdram, racer + race_player::velocityY, arith::wrapSub(load(rdram, racer + race_player::velocityY), speed));
}

void groundVelocity(uint8_t* rdram, uint32_t racer, int32_t friction) {
    updateRacePlayerLocalVelocityNoVerticalOffset(rdram, racer, 0, friction, friction, friction);
}

int32_t dampAirVelocity(int32_t v, AirDamping damping) {
    switch (damping) {
        case AirDamping::TowardZero: {
            // The step is v itself once v is within 0x2000 of 0, so the result lands on 0 without
            // overshooting: 0x5000 gives 0x3000, 0x1800 gives 0.
            const int32_t step = v < -0x2000 ? -0x2000 : (v > 0x2000 ? 0x2000 : v);
            return v - step;
        }
        case AirDamping::Fifteenth:
            // Truncation makes the step 0 below 15 in magnitude, so the velocity never quite dies:
            // 150 gives 140, but 14 stays 14.
            return v - v / 15;
        case AirDamping::Sixteenth:
            return v - v / 16;
        case AirDamping::Shift6:
            // The shift rounds down, so the two signs differ: 63 stays 63, while -1 steps by -1
            // and reaches 0.
            return v - (v >> 6);
    }
    return v;
}

void dampAirVelocityXZ(uint8_t* rdram, uint32_t racer, AirDamping damping) {
    // Each axis is damped on its own, which can turn the direction of travel. velocityY is left to
    // fallStep.
    for (const uint32_t field : {race_player::velocityX, race_player::velocityZ}) {
        store_s32(rdram, racer + field, dampAirVelocity(load_s32(rdram, racer + field), damping));
    }
}

namespace {
void addVelocity(uint8_t* rdram, uint32_t racer, Field<int32_t> position, Field<int32_t> velocity) {
    store(rdram, racer + position, arith::wrapAdd(load(rdram, racer + position), load(rdram, racer + velocity)));
}
}  // namespace

void integrateXYZ(uint8_t* rdram, uint32_t racer) {
    addVelocity(rdram, racer, race_player::positionX, race_player::velocityX);
    addVelocity(rdram, racer, race_player::positionY, race_player::velocityY);
    addVelocity(rdram, racer, race_player::positionZ, race_player::velocityZ);
}
void integrateY(uint8_t* rdram, uint32_t racer) {
    addVelocity(rdram, racer, race_player::positionY, race_player::velocityY);
}

void clampVelocityXZ(uint8_t* rdram, uint32_t racer) {
    clampRacePlayerVectorXZSpeed(rdram, racer + race_player::velocityX, racer);
}

int16_t imposedHeading(const uint8_t* rdram, uint32_t racer, int32_t heading) {
    const bool backward = (stateFlagsOf(rdram, racer) & race_player_flag::ridingBackward) != 0;
    // 2048 is half of the 4096-unit turn. The sum is not masked, so 3000 becomes 5048 for a
    // backward rider; comparisons have to mask with 0xFFF.
    return static_cast<int16_t>(backward ? heading + 2048 : heading);
}

void headingFromTravel(uint8_t* rdram, uint32_t racer) {
    // Uses the velocity as stored, so damping or clamping meant to affect the heading has to run
    // first.
    const int16_t travel = calculateFixedAngleFromDeltaXZ(rdram, load(rdram, racer + race_player::velocityX),
                                                          load(rdram, racer + race_player::velocityZ));
    store(rdram, racer + race_player::heading, imposedHeading(rdram, racer, travel));
}

void steerTowardReferencePoint(uint8_t* rdram, uint32_t racer, int32_t rate) {
    const auto courseId = static_cast<uint32_t>(static_cast<int32_t>(load(rdram, raceSession)));
    const uint32_t record = raceCourseRecordTable + kRaceCourseRecordSize * courseId;
    if (load(rdram, racer + race_player::surfaceHint) !=
        load(rdram, record + course::race_course_info::finishSection)) {
        return;
    }
    // Bit 0x40 (finished) also means the racer takes no controller input.
    if ((stateFlagsOf(rdram, racer) & race_player_flag::finished) != 0) {
        return;
    }
    const int16_t toward = calculateFixedAngleBetweenXZPoints(
        rdram, load(rdram, racer + race_player::positionX), load(rdram, racer + race_player::positionZ),
        load(rdram, record + course::race_course_info::referencePointX),
        load(rdram, record + course::race_course_info::referencePointZ));
    const int32_t heading = load(rdram, racer + race_player::heading);
    // The masked difference becomes the shorter way round: from heading 4000 to 100 it is 196,
    // from 100 to 4000 it is 3900 and so -196. Exactly half a turn stays +2048.
    int32_t d = (imposedHeading(rdram, racer, toward) - heading) & 0xFFF;
    if (d > 2048) {
        d -= 4096;
    }
    // rate must not be negative, or the two limits cross. With rate 64, the -196 above becomes -64
    // and heading 100 goes to 36.
    d = d < -rate ? -rate : (d > rate ? rate : d);
    store(rdram, racer + race_player::heading, static_cast<int16_t>(heading + d));
}

void requestRumble(uint8_t* rdram, uint32_t racer, int16_t frames, int8_t pattern) {
    // Overwrites a request still pending, even a longer one.
    store(rdram, racer + race_player::rumbleFrames, frames);
    store(rdram, racer + race_player::rumblePattern, pattern);
}

int32_t overlayLevel(const uint8_t* rdram, uint32_t racer) {
    return load(rdram, viewportRecord(load(rdram, racer + race_player::racerIndex)) + viewport::dimAlpha);
}

void requestSlideSound(uint8_t* rdram, uint32_t racer) {
    // The three cells together form one request, replacing whatever loop was asked for before.
    store(rdram, racer + race_player::loopingSoundVolume, 256);
    store(rdram, racer + race_player::loopingSoundId, 8);
    store(rdram, racer + race_player::loopingSoundParam, 0.0f);
}

}  // namespace game::reaction
