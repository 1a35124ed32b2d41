// The 34 aerial trick modes, from takeoff to touchdown: the racer flies
// ballistically while its whole body turns through the three trick angles by
// eased curves (S(M): the sine of the progress angle times M over 4096, from 0
// to exactly M as modeTimer goes from 0 to 1024), its motion timeline plays and
// sparkles follow it; badLanding marks the trick unfinished until the progress
// reaches 976. One frame step per kind (directional, rotation, motion-only)
// over one row per mode; the special curves of modes 33, 34, 37, 39, 43, 45, 48
// and 51 are code.

#include <algorithm>

#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/items/FunctionIds.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "game/race/racer/RacerServices.h"
#include "game/race/racer/modes/FunctionIds.h"
#include "game/race/racer/modes/RacerModeSupport.h"
#include "game/race/racer/modes/RacerModes.h"

namespace game {

namespace {
using K = RaceAerialTrickKind;
using C = RaceTrickCurve;
using X = RaceAerialTrickSpecial;
// A pair of zeros tells writeCurve to leave the angle untouched, so a special curve can own it.
constexpr C kNone{0, 0};
// Angles run 4096 to the full turn, so 8192 is two turns and 20480 five; this form turns the same
// way whichever way the racer rides.
constexpr C both(int32_t m) { return {m, m}; }
// ridingBackward picks between the two amounts; the rows pass opposite signs, which mirrors the
// turn.
constexpr C rb(int32_t forward, int32_t backward) { return {forward, backward}; }
}  // namespace

// Mode, kind, blue sparkles, entry motion, timeline, X, Y, Z, step, special.
const std::array<RaceAerialTrick, kRaceAerialTrickCount> kRaceAerialTricks = {{
    {13, K::Directional, false, 4, {}, both(4096), kNone, kNone, 32, X::None},
    {15, K::Directional, false, 4, {}, both(-4096), kNone, kNone, 32, X::None},
    {16, K::Directional, false, 4, {}, kNone, rb(-4096, 4096), kNone, 30, X::None},
    {17, K::Directional, false, 4, {}, kNone, rb(4096, -4096), kNone, 29, X::None},
    {18, K::Directional, false, 4, {}, both(4096), rb(-4096, 4096), kNone, 26, X::None},
    {19, K::Directional, false, 4, {}, both(4096), rb(4096, -4096), kNone, 26, X::None},
    {20, K::Directional, false, 4, {}, both(-4096), rb(-4096, 4096), kNone, 26, X::None},
    {21, K::Directional, false, 4, {}, both(-4096), rb(4096, -4096), kNone, 26, X::None},
    {31, K::Rotation, true, 21, {{{8, 22}, {15, 27}, {30, 28}}}, kNone, rb(8192, -8192), kNone, 22, X::None},
    {32, K::MotionOnly, true, 40, {}, kNone, kNone, kNone, 0, X::None},
    {33, K::Rotation, true, 35, {}, both(-12288), kNone, kNone, 17, X::YawRamp},
    {34, K::Rotation, true, 35, {}, kNone, rb(16384, -16384), kNone, 21, X::LinearFlip},
    {35, K::Rotation, true, 21, {{{30, 22}}}, kNone, kNone, rb(8192, -8192), 22, X::None},
    {36, K::Rotation, true, 21, {{{30, 22}}}, kNone, rb(12288, -12288), kNone, 21, X::None},
    {37, K::Rotation, true, 35, {{{12, 21}, {30, 22}}}, kNone, kNone, rb(8192, -8192), 22, X::TwistBack},
    {38, K::MotionOnly, true, 35, {}, kNone, kNone, kNone, 0, X::None},
    {39, K::Rotation, true, 4, {}, kNone, kNone, kNone, 32, X::TwoPhases},
    {41, K::Rotation, true, 4, {}, both(8192), kNone, kNone, 20, X::None},
    {42, K::Rotation, true, 4, {}, kNone, kNone, both(8192), 20, X::None},
    {43, K::Rotation, true, 4, {}, kNone, both(16384), kNone, 20, X::PitchProfile},
    {44, K::Rotation, true, 23, {{{8, 24}, {15, 25}, {30, 26}}}, kNone, rb(8192, -8192), kNone, 22, X::None},
    {45, K::Rotation, true, 4, {}, both(8192), kNone, kNone, 20, X::Fold},
    {46, K::Rotation, true, 27, {{{40, 28}}}, kNone, rb(20480, -20480), kNone, 18, X::None},
    {47, K::Rotation, true, 25, {{{8, 26}, {15, 21}, {30, 22}}}, kNone, rb(8192, -8192), kNone, 22, X::None},
    {48, K::Rotation, true, 21, {}, kNone, kNone, rb(-12288, 12288), 22, X::CountRamp},
    {49, K::Rotation, true, 4, {}, both(-12288), kNone, kNone, 18, X::None},
    {50, K::Rotation, true, 25, {{{8, 26}, {15, 23}, {30, 24}}}, kNone, rb(8192, -8192), kNone, 22, X::None},
    {51, K::Rotation, true, 35, {{{12, 21}, {30, 22}}}, kNone, kNone, rb(-12288, 12288), 20, X::TwistAhead},
    {52, K::Rotation, true, 27, {{{30, 28}}}, kNone, rb(12288, -12288), kNone, 22, X::None},
    {53, K::Rotation, true, 25, {{{8, 26}, {15, 27}, {30, 28}}}, kNone, rb(6144, -6144), kNone, 22, X::None},
    {54, K::MotionOnly, true, 40, {}, kNone, kNone, kNone, 0, X::None},
    {55, K::Rotation, true, 4, {}, kNone, rb(8192, -8192), kNone, 22, X::None},
    {56, K::Rotation, true, 4, {}, kNone, rb(20480, -20480), kNone, 20, X::None},
    {57, K::Rotation, true, 4, {}, both(-20480), kNone, kNone, 20, X::None},
}};

// The mode numbers have gaps (14, 22 to 30 and 40 have no row), so a row is found by search and
// not by index; an unlisted mode gives null.
const RaceAerialTrick* raceAerialTrick(int32_t mode) {
    for (const RaceAerialTrick& row : kRaceAerialTricks) {
        if (row.mode == mode) {
            return &row;
        }
    }
    return nullptr;
}

namespace {

using namespace race_player;
using namespace racer_modes;
namespace flag = race_player_flag;

// A quarter of the 4096-unit circle, where the sine peaks at 4096: each eased curve slows as it
// arrives and ends exactly on its amount.
constexpr int32_t kFullProgress = 1024;
// With a step of 32 the progress passes this on the 31st frame, at 992, one frame before the full
// 1024.
constexpr int32_t kFinishedProgress = 976;
constexpr uint32_t kSparkleKind = 5;
constexpr uint32_t kSparklePriority = 2;
constexpr int32_t kTwistLimit = 1024;
// The linear ramps below stop on an equality test, which works because 128 divides both 1024 (8
// steps) and 4096 (32 steps). A step that did not divide them would run past the end.
constexpr int32_t kLinearStep = 128;
constexpr int16_t kCountRampEnd = 45;
constexpr int16_t kCountRampMotionAt = 30;
constexpr int16_t kCountRampMotion = 22;
constexpr int16_t kPitchProfileEnd = 50;
// Twenty frames bring the progress to 1020 and the 21st would pass 1024, so the first phase of
// mode 39 lasts 21 frames.
constexpr int32_t kTwoPhaseFirstStep = 51;

struct Trick {
    uint32_t racer;
};

// S(M) at the progress the previous frame left.
int32_t eased(const uint8_t* rdram, uint32_t racer, int32_t m) {
    // A sine of 4096 stands for 1, hence the division: with M 8192 and progress 512 the sine is
    // about 2896 and the angle about 5792, some 71 percent of the way at half the time.
    const int32_t a = static_cast<int16_t>(static_cast<uint16_t>(load(rdram, racer + modeTimer)));
    return arith::wrapMultiply(fixedSine(rdram, a), m) / 4096;
}

void writeCurve(uint8_t* rdram, uint32_t racer, Field<int16_t> angle, const RaceTrickCurve& curve) {
    if (curve.forward == 0 && curve.backward == 0) {
        return;
    }
    store(rdram, racer + angle,
          low16(eased(rdram, racer, ridingBackward(rdram, racer) ? curve.backward : curve.forward)));
}

void sparkle(uint8_t* rdram, uint32_t racer, const RaceAerialTrick& row) {
    // Ghosts leave no sparkles, and the other racers start them only on odd values of the shared
    // counter, one task every second frame.
    if (load(rdram, racer + isGhost) != 0 || (load(rdram, gameFrameCounter) & 1) == 0) {
        return;
    }
    createCallbackTaskWithUserIdPreservingArgs(
        rdram, row.blueSparkles ? addr::initRacePlayerBlueTrickSparkles : addr::initRacePlayerYellowTrickSparkles,
        kSparkleKind, kSparklePriority, load(rdram, racer + racerIndex));
}

bool usesModePhase(const RaceAerialTrick& row) {
    // modePhase changes meaning with the row: the frame count of a timeline, the yaw of YawRamp,
    // the phase of TwoPhases. Rows with neither a timeline nor a special curve leave it as it was.
    return row.timeline[0].count != 0 || row.special != RaceAerialTrickSpecial::None;
}

// The entry step (the first frame), then the mode's own motion step.
void beginTrickFrame(uint8_t* rdram, uint32_t racer, const RaceAerialTrick& row) {
    // subMode 0 marks the first frame. Clearing modeTimer here, before the curves read it, makes
    // the eased angles start at 0.
    if (load(rdram, racer + subMode) == 0) {
        setRaceMotionAnimation(rdram, racer, row.entryMotion);
        store(rdram, racer + subMode, 1);
        setFlags(rdram, racer, flag::inFlight);
        store(rdram, racer + modeTimer, 0);
        resetRacePlayerTrickSubstate(rdram, racer);
        if (usesModePhase(row)) {
            store(rdram, racer + modePhase, 0);
        }
        // These two keep their twist in modeWord306 from the first frame; TwoPhases clears the
        // same field itself when its second phase begins.
        if (row.special == RaceAerialTrickSpecial::TwistBack || row.special == RaceAerialTrickSpecial::TwistAhead) {
            store(rdram, racer + modeWord306, 0);
        }
    }
    // A motion-only trick is left out because finishTrickFrame steps it and needs the result;
    // stepping it here as well would advance it twice a frame. A directional trick steps here only
    // while its substate is 0.
    if (row.kind == RaceAerialTrickKind::Rotation ||
        (row.kind == RaceAerialTrickKind::Directional && load(rdram, racer + trickSubstate) == 0)) {
        stepRaceMotionAnimationUntilEnd(rdram, racer);
    }
}

// Steps 2 to 4: the lean, gravity, the speed limit and the movement.
void fly(uint8_t* rdram, uint32_t racer) {
    updateRacePlayerLeanAngle(rdram, racer, load(rdram, racer + localForwardSpeed), 0);
    // Gravity comes off before the move, so this frame already falls at the new speed. The clamp
    // that follows changes x and z only and leaves the fall unlimited.
    subtractFrom(rdram, racer + velocityY, load(rdram, racer + tuningSlot2));
    clampRacePlayerVectorXZSpeed(rdram, racer + velocityX, racer);
    moveByVelocity(rdram, racer);
    store(rdram, racer + slopeVerticalSpeed, load(rdram, racer + velocityY));
}

int16_t signedByDirection(const uint8_t* rdram, uint32_t racer, int32_t v) {
    return low16(ridingBackward(rdram, racer) ? -v : v);
}

// Step 5's special curves, after the row's own.
void specialRotation(uint8_t* rdram, uint32_t racer, const RaceAerialTrick& row) {
    switch (row.special) {
        case RaceAerialTrickSpecial::YawRamp: {
            const int16_t yaw = load(rdram, racer + modePhase);
            store(rdram, racer + trickRotationY, signedByDirection(rdram, racer, yaw));
            // The yaw is written before it grows, so it starts at 0, reaches 4096 after 32 steps
            // and then holds one full turn.
            if (yaw != 4096) {
                store(rdram, racer + modePhase, low16(yaw + kLinearStep));
            }
            break;
        }
        case RaceAerialTrickSpecial::LinearFlip: {
            const int32_t a = static_cast<int16_t>(static_cast<uint16_t>(load(rdram, racer + modeTimer)));
            // Four times the progress is linear, from 0 to one full turn at 1024, beside the eased
            // yaw of the same row; it is not mirrored.
            store(rdram, racer + trickRotationX, low16(4 * a));
            break;
        }
        case RaceAerialTrickSpecial::Fold: {
            const int32_t v = eased(rdram, racer, 8192);
            store(rdram, racer + modePhase, low16(v));
            // The yaw goes out and back while the flip runs on: v 3072 gives 3072, 4096 is the
            // peak, 6144 gives 2048 and 8192 gives 0.
            store(rdram, racer + trickRotationY, signedByDirection(rdram, racer, v <= 4096 ? v : 8192 - v));
            break;
        }
        default:
            break;
    }
}

// Step 6: the timeline and the curves that follow the frame count.
void timeline(uint8_t* rdram, uint32_t racer, const RaceAerialTrick& row) {
    switch (row.special) {
        case RaceAerialTrickSpecial::PitchProfile: {
            const int16_t c = load(rdram, racer + modePhase);
            // This curve drives the racer's pitch, not a trick angle: counts 0 to 7 go from 0 down
            // to -896, 8 to 34 write nothing, and 35 to 50 climb from -960 back to 0, where the
            // count holds.
            if (c <= 7) {
                store(rdram, racer + pitch, low16(-128 * c));
            } else if (c >= 35) {
                store(rdram, racer + pitch, low16(64 * c - 3200));
            }
            if (c < kPitchProfileEnd) {
                store(rdram, racer + modePhase, low16(c + 1));
            }
            return;
        }
        case RaceAerialTrickSpecial::CountRamp: {
            int16_t c = load(rdram, racer + modePhase);
            if (c < kCountRampEnd) {
                c = low16(c + 1);
                store(rdram, racer + modePhase, c);
                if (c == kCountRampMotionAt) {
                    setRaceMotionAnimation(rdram, racer, kCountRampMotion);
                }
            }
            // The yaw follows the count and not the progress: 30 gives 2730 after truncation, 45
            // gives 4096 and holds.
            store(rdram, racer + trickRotationY, low16(c * 4096 / kCountRampEnd));
            return;
        }
        default:
            break;
    }
    // Returning here also keeps the count below away from modePhase, where YawRamp and Fold store
    // an angle; a row with one of those curves cannot have cues as well.
    if (row.timeline[0].count == 0) {
        return;
    }
    // Counting before the comparison makes the entry frame 1, so a cue at 8 fires on the eighth
    // frame, and only there because the count moves on every frame.
    const int16_t c = low16(load(rdram, racer + modePhase) + 1);
    store(rdram, racer + modePhase, c);
    for (const RaceTrickCue& cue : row.timeline) {
        if (cue.count != 0 && cue.count == c) {
            setRaceMotionAnimation(rdram, racer, cue.motion);
        }
    }
    if (row.special == RaceAerialTrickSpecial::TwistBack || row.special == RaceAerialTrickSpecial::TwistAhead) {
        const int32_t sign = row.special == RaceAerialTrickSpecial::TwistBack ? -1 : 1;
        int32_t twist = load(rdram, racer + modeWord306);
        // The twist needs 8 of these 11 counts: it reaches 1024 in size at count 16 and the
        // comparison holds it there.
        if (c >= 9 && c <= 19 && twist != sign * kTwistLimit) {
            twist += sign * kLinearStep;
        }
        // The way back starts at count 31 and arrives at 0 on count 38.
        if (c >= 31 && twist != 0) {
            twist -= sign * kLinearStep;
        }
        store(rdram, racer + modeWord306, low16(twist));
        store(rdram, racer + trickRotationY, signedByDirection(rdram, racer, twist));
    }
}

// Steps 7 and 8: the progress, and the trick unfinished below 976.
void progress(uint8_t* rdram, uint32_t racer, const RaceAerialTrick& row, int32_t step) {
    // The minimum keeps the sine from passing its peak, which would turn the racer back again:
    // with step 22 the 47th frame would give 1034 and stores 1024.
    const int32_t next = std::min(arith::wrapAdd(load(rdram, racer + modeTimer), step), kFullProgress);
    store(rdram, racer + modeTimer, next);
    setFlags(rdram, racer, flag::keepTrickRotation);
    if (next < kFinishedProgress) {
        setFlags(rdram, racer, flag::badLanding);
        sparkle(rdram, racer, row);
    }
}

// Mode 39: a forward flip at 51 a frame, unfinished throughout, then a turn
// with a linear flip the other way.
void twoPhases(uint8_t* rdram, uint32_t racer, const RaceAerialTrick& row) {
    // modePhase picks the half. Entering the second clears modeTimer, so the same easing can run
    // again from 0, and zeroes the linear flip.
    if (load(rdram, racer + modePhase) == 0) {
        store(rdram, racer + trickRotationX, low16(eased(rdram, racer, 4096)));
        const int32_t t = load(rdram, racer + modeTimer) + kTwoPhaseFirstStep;
        if (t <= kFullProgress) {
            store(rdram, racer + modeTimer, t);
        } else {
            store(rdram, racer + modeTimer, 0);
            store(rdram, racer + modePhase, 1);
            store(rdram, racer + modeWord306, 0);
        }
        // badLanding is set even on the frame that changes phase, so only the second phase can
        // finish the trick.
        setFlags(rdram, racer, flag::keepTrickRotation | flag::badLanding);
        sparkle(rdram, racer, row);
        return;
    }
    store(rdram, racer + trickRotationY, low16(eased(rdram, racer, ridingBackward(rdram, racer) ? -8192 : 8192)));
    const int16_t flip = load(rdram, racer + modeWord306);
    store(rdram, racer + trickRotationX, low16(-flip));
    // At 128 a frame the flip takes 32 steps, as does the progress at this row's step of 32, so
    // the flip and the two yaw turns end together.
    if (flip != 4096) {
        store(rdram, racer + modeWord306, low16(flip + kLinearStep));
    }
    progress(rdram, racer, row, row.step);
}

// Steps 2 to 8 of the directional and rotation tricks; the motion-only tricks'
// frame after their entry.
void finishTrickFrame(uint8_t* rdram, uint32_t racer, const RaceAerialTrick& row) {
    fly(rdram, racer);
    if (row.kind == RaceAerialTrickKind::MotionOnly) {
        // A zero return marks the frame unfinished. These tricks never advance modeTimer, so the
        // motion's result decides in place of the 976 threshold.
        if (stepRaceMotionAnimationUntilEnd(rdram, racer) == 0) {
            setFlags(rdram, racer, flag::badLanding);
            sparkle(rdram, racer, row);
        }
        return;
    }
    if (row.special == RaceAerialTrickSpecial::TwoPhases) {
        twoPhases(rdram, racer, row);
        return;
    }
    // The curves read modeTimer as the last frame left it, so progress has to stay last; moving it
    // up would put the eased angles one step ahead.
    writeCurve(rdram, racer, trickRotationX, row.x);
    writeCurve(rdram, racer, trickRotationY, row.y);
    writeCurve(rdram, racer, trickRotationZ, row.z);
    specialRotation(rdram, racer, row);
    timeline(rdram, racer, row);
    progress(rdram, racer, row, row.step);
}

}  // namespace

// (racer): one frame of an aerial trick; the directional tricks run the grab
// machine between their motion step and their flight.
#define PHC_AERIAL_TRICK(N, MODE)                                              \
    PHC_STEP_FUNCTION(N, Trick) {                                              \
        self.racer = arg(ctx, 0);                                              \
        beginTrickFrame(rdram, self.racer, *raceAerialTrick(MODE));            \
        if (raceAerialTrick(MODE)->kind == RaceAerialTrickKind::Directional) { \
            PHC_CALL(updateRacePlayerTrickSubstate, self.racer);               \
        }                                                                      \
        finishTrickFrame(rdram, self.racer, *raceAerialTrick(MODE));           \
        PHC_END;                                                               \
    }

// Each line makes the step function of one mode. The macro uses the found row directly, so a mode
// listed here needs its row in kRaceAerialTricks.
PHC_AERIAL_TRICK(updateRacePlayerMode13AerialTrick, 13)
PHC_AERIAL_TRICK(updateRacePlayerMode15AerialTrick, 15)
PHC_AERIAL_TRICK(updateRacePlayerMode16AerialTrick, 16)
PHC_AERIAL_TRICK(updateRacePlayerMode17AerialTrick, 17)
PHC_AERIAL_TRICK(updateRacePlayerMode18AerialTrick, 18)
PHC_AERIAL_TRICK(updateRacePlayerMode19AerialTrick, 19)
PHC_AERIAL_TRICK(updateRacePlayerMode20AerialTrick, 20)
PHC_AERIAL_TRICK(updateRacePlayerMode21AerialTrick, 21)
PHC_AERIAL_TRICK(updateRacePlayerMode31AerialTrick, 31)
PHC_AERIAL_TRICK(updateRacePlayerMode32AerialTrick, 32)
PHC_AERIAL_TRICK(updateRacePlayerMode33AerialTrick, 33)
PHC_AERIAL_TRICK(updateRacePlayerMode34AerialTrick, 34)
PHC_AERIAL_TRICK(updateRacePlayerMode35AerialTrick, 35)
PHC_AERIAL_TRICK(updateRacePlayerMode36AerialTrick, 36)
PHC_AERIAL_TRICK(updateRacePlayerMode37AerialTrick, 37)
PHC_AERIAL_TRICK(updateRacePlayerMode38AerialTrick, 38)
PHC_AERIAL_TRICK(updateRacePlayerMode39AerialTrick, 39)
PHC_AERIAL_TRICK(updateRacePlayerMode41AerialTrick, 41)
PHC_AERIAL_TRICK(updateRacePlayerMode42AerialTrick, 42)
PHC_AERIAL_TRICK(updateRacePlayerMode43AerialTrick, 43)
PHC_AERIAL_TRICK(updateRacePlayerMode44AerialTrick, 44)
PHC_AERIAL_TRICK(updateRacePlayerMode45AerialTrick, 45)
PHC_AERIAL_TRICK(updateRacePlayerMode46AerialTrick, 46)
PHC_AERIAL_TRICK(updateRacePlayerMode47AerialTrick, 47)
PHC_AERIAL_TRICK(updateRacePlayerMode48AerialTrick, 48)
PHC_AERIAL_TRICK(updateRacePlayerMode49AerialTrick, 49)
PHC_AERIAL_TRICK(updateRacePlayerMode50AerialTrick, 50)
PHC_AERIAL_TRICK(updateRacePlayerMode51AerialTrick, 51)
PHC_AERIAL_TRICK(updateRacePlayerMode52AerialTrick, 52)
PHC_AERIAL_TRICK(updateRacePlayerMode53AerialTrick, 53)
PHC_AERIAL_TRICK(updateRacePlayerMode54AerialTrick, 54)
PHC_AERIAL_TRICK(updateRacePlayerMode55AerialTrick, 55)
PHC_AERIAL_TRICK(updateRacePlayerMode56AerialTrick, 56)
PHC_AERIAL_TRICK(updateRacePlayerMode57AerialTrick, 57)

#undef PHC_AERIAL_TRICK

}  // namespace game
