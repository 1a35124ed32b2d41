#pragma once
// The riding and jumping modes' host pieces: the turning model of a riding
// human racer and the takeoff table of the jump (the launch ramp's claim test,
// which the racer's post-update calls, is declared with the racer's mode state:
// game/race/racer/RacerModeState.h). The mode handlers themselves are reached
// only through racePlayerModeTable and racePlayerAirborneModeTable.

#include <array>
#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/race/racer/RacerModeState.h"

namespace game {

// The jump's sub-modes by subMode: the crouch, then the charge and takeoff.
inline constexpr ArrayCell<uint32_t, 2> racePlayerAirborneModeTable{0x800DECD0};  // 2 N64 function addresses
inline constexpr uint32_t kRacePlayerAirborneModeCount = 2;

// What a riding human racer's heading turns by in one frame: 0 when the
// steering term or the radius is 0, else a turn of 0..128 or 3968..4095.
// `forwardSpeed` is localForwardSpeed, `steer` the steering value, `carve`
// carveFactor and the slots the racer's tuningSlot3, tuningSlot5, tuningSlot6.
int32_t raceRidingHeadingTurn(const uint8_t* rdram, int32_t forwardSpeed, int32_t steer, int32_t carve, int32_t slot3,
                              int32_t slot5, int32_t slot6);

// The grab machine's handlers by trickSubstate: Start, Hold, Finish, Noop.
inline constexpr ArrayCell<uint32_t, 4> racePlayerTrickSubstateTable{0x800DECD8};  // 4 N64 function addresses
inline constexpr uint32_t kRaceTrickSubstateCount = 4;

// A grab: its C button's bit, grabButton, the late grabTrickId (the early one
// is one more), and its start and release motions forward and riding backward.
struct RaceGrab {
    uint32_t button;
    int16_t grabButton;
    int16_t lateId;
    int16_t start, startBackward;
    int16_t release, releaseBackward;
};
inline constexpr uint32_t kRaceGrabCount = 4;
// In the order Start tests the buttons.
extern const std::array<RaceGrab, kRaceGrabCount> kRaceGrabs;

// The aerial trick modes' rows.
enum class RaceAerialTrickKind : uint8_t {
    Directional,  // modes 13, 15-21: the grab machine runs
    Rotation,
    MotionOnly,  // modes 32, 38, 54: one motion to its end, no body rotation
};
enum class RaceAerialTrickSpecial : uint8_t {
    None,
    YawRamp,       // mode 33: Y climbs 128 a frame to one turn
    LinearFlip,    // mode 34: X = 4 x the progress
    TwistBack,     // mode 37: a quarter-turn twist of Y, held and unwound
    TwistAhead,    // mode 51: the same the other way
    TwoPhases,     // mode 39: a fast flip, then a turn with a linear flip back
    PitchProfile,  // mode 43: the pitch tilts back, holds and returns
    Fold,          // mode 45: Y out to one turn and back
    CountRamp,     // mode 48: Y a linear turn over 45 frames
};
// S(forward), or S(backward) while riding backward; both 0: not written.
struct RaceTrickCurve {
    int32_t forward, backward;
};
// At frame count `count` of the timeline, motion `motion` starts.
struct RaceTrickCue {
    int16_t count, motion;
};
struct RaceAerialTrick {
    int16_t mode;
    RaceAerialTrickKind kind;
    bool blueSparkles;
    int16_t entryMotion;
    std::array<RaceTrickCue, 3> timeline;
    RaceTrickCurve x, y, z;
    int16_t step;  // progress per frame
    RaceAerialTrickSpecial special;
};
inline constexpr uint32_t kRaceAerialTrickCount = 34;
extern const std::array<RaceAerialTrick, kRaceAerialTrickCount> kRaceAerialTricks;
// The row of `mode`, or null for a mode that is no aerial trick.
const RaceAerialTrick* raceAerialTrick(int32_t mode);

// The grab machine's reset (the host form the trick modes call).
void resetRacePlayerTrickSubstate(uint8_t* rdram, uint32_t racer);

// The signed speed of a riding frame: localForwardSpeed with its magnitude
// raised to at least 0.25 (0 gives -0.25).
int32_t raceRidingSignedSpeed(int32_t forwardSpeed);

// A row of the takeoff table: the trick code's mode, trickKind and voice.
struct RaceTakeoffTrick {
    int16_t mode;
    int16_t kind;
    int16_t voice;
};
// Rows for trick codes 1..34 (index code - 1).
inline constexpr uint32_t kRaceTakeoffTrickCount = 34;
extern const std::array<RaceTakeoffTrick, kRaceTakeoffTrickCount> kRaceTakeoffTricks;

}  // namespace game
