#pragma once
// The riding and jumping modes' host pieces: the turning model of a riding
// human racer, the takeoff table of the jump and the launch ramp's claim test.
// The mode handlers themselves are reached only through racePlayerModeTable
// and racePlayerAirborneModeTable.

#include <array>
#include <cstdint>

namespace game {

// The jump's sub-modes by subMode: the crouch, then the charge and takeoff.
inline constexpr uint32_t racePlayerAirborneModeTable = 0x800DECD0;  // 2 N64 function addresses
inline constexpr uint32_t kRacePlayerAirborneModeCount = 2;

// What a riding human racer's heading turns by in one frame: 0 when the
// steering term or the radius is 0, else a turn of 0..128 or 3968..4095.
// `forwardSpeed` is localForwardSpeed, `steer` the steering value, `carve`
// carveFactor and the slots the racer's tuningSlot3, tuningSlot5, tuningSlot6.
int32_t raceRidingHeadingTurn(const uint8_t* rdram, int32_t forwardSpeed, int32_t steer, int32_t carve, int32_t slot3,
                              int32_t slot5, int32_t slot6);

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

// The launch ramp's claim of racer `racerIndex` (0..3): 1 when it has been
// claimed (its flags and arrival bonus set), else 0. An index outside 0..3 is
// never claimed.
int32_t tryStartRacePlayerCourseObjectMode(uint8_t* rdram, int16_t racerIndex);

}  // namespace game
