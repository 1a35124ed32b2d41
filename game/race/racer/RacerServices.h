#pragma once
// The small racer services the rest of the race calls directly, by their host
// forms: the contact tests course objects and projectiles touch racers with,
// the hit cue offers of the hit resolver, the velocity, clamp, projected
// position and lane helpers of the modes and the course, ground alignment, the
// trick input reader, the voices and the rumble. Every one is a plain function
// (no transfer) that reads and writes the racer records of
// game/race/RaceMemoryMap.h through the checked guest-memory accessors.

#include <array>
#include <cstdint>

#include "execution/guest/O32Args.h"
#include "game/frame/GuestCells.h"
#include "game/race/course/CourseRacerContacts.h"
#include "game/race/racer/RaceMotionAnimation.h"

namespace game {

// ---- Contact tests ----
// The contact tests, pushes and item hits the course objects and projectiles
// touch racers with are declared on the course's floor, where the course
// objects call them: game/race/course/CourseRacerContacts.h.

// ---- Hit cues ----

// The reactions a hit may lead to; the value is also the precedence.
enum class RaceHitCue : int32_t {
    None = 0,
    Slowdown = 1,
    Nudge = 2,
    Spin = 3,
    ReverseSpin = 4,
    Spinout = 5,
    GhostSpinout = 6,
    Launch = 7,
    PushForward = 8,
    PushBack = 9,
    Trip = 10,
    Stun = 11,
    Tumble = 12,
    Slide = 13,
    Obstacle = 14,
    HeavyKnockdown = 15,
    ItemSteal = 16,
    GhostSlowdown = 17,
    TerrainFall = 18,
    TerrainCrash = 19,
};
inline constexpr uint32_t kRaceHitCueCount = 20;

// What a cue tests beyond its refusal mask of stateFlags.
enum class RaceHitCueTest : uint8_t {
    MaskOnly,
    Nudge,          // impulse strength and a quarter-turn window around head-on
    Spinout,        // bodyHidden accepts; else strength and an eighth-turn window
    DuringTrick,    // stateFlags bit 0x800 (a trick under way) must be set
    ItemSteal,      // countdown2D4 and invisibleTimer both 0
    GhostSlowdown,  // invisibleTimer 0
};

struct RaceHitCueRule {
    RaceHitCue cue;
    uint32_t refusalMask;
    RaceHitCueTest test;
};

// The rule of every cue, indexed by its value (row 0 is None, never offered).
extern const std::array<RaceHitCueRule, kRaceHitCueCount> kRaceHitCueRules;

// Offers `cue` to the racer being resolved: 0 when it accepts (pendingRaceHitCue
// raised to at least the cue), 1 when it refuses (nothing written).
int32_t offerRacePlayerHitCue(uint8_t* rdram, uint32_t racer, RaceHitCue cue);

// The offer functions, one per cue, as the resolver calls them.
int32_t tryQueueRacePlayerHitCueSlowdown(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueNudge(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueSpin(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueReverseSpin(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueSpinout(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueGhostSpinout(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueLaunch(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCuePushForward(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCuePushBack(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueTrip(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueStun(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueTumble(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueSlide(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueObstacle(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueHeavyKnockdown(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueItemSteal(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueGhostSlowdown(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueTerrainFall(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueTerrainCrash(uint8_t* rdram, uint32_t racer);

// ---- Velocity and path helpers ----

// Turns the world velocity into the heading's and the slope's frame, adds the
// push and the slope push, clamps, applies the frictions and turns it back;
// writes localForwardSpeed, localLateralSpeed and slopeVerticalSpeed.
void updateRacePlayerLocalVelocity(uint8_t* rdram, uint32_t racer, int32_t push, int32_t slopePush,
                                   int32_t lateralFriction, int32_t backFriction, int32_t frontFriction);
void updateRacePlayerLocalVelocityNoVerticalOffset(uint8_t* rdram, uint32_t racer, int32_t push,
                                                   int32_t lateralFriction, int32_t backFriction,
                                                   int32_t frontFriction);
// Limit the (x, z) length of the vector at `vector` to maxSpeed (or half of
// it); y is never touched. A zero-length vector is left as it is.
void clampRacePlayerVectorXZSpeed(uint8_t* rdram, uint32_t vector, uint32_t racer);
void clampRacePlayerVectorXZHalfSpeed(uint8_t* rdram, uint32_t vector, uint32_t racer);
// The host form of the clamps, on values.
void clampRaceVectorXZ(int32_t& x, int32_t& z, int32_t limit);
// projectedPosition: 12.0 up the axis the pitch and heading tilt.
void updateRacePlayerProjectedPosition(uint8_t* rdram, uint32_t racer);
// The lane offset of racing line `line` at path point `pathPoint`.
int32_t getRacePlayerPathOffset(uint8_t* rdram, int32_t line, int32_t pathPoint);
// smoothedPathOffset of racer `racerIndex` moved toward that offset by at most
// 6.0, and returned; an index outside 0..3 moves nothing and gives 0.
int32_t updateRacePlayerSmoothedPathOffset(uint8_t* rdram, int32_t line, int32_t pathPoint, int16_t racerIndex);

// ---- Ground alignment ----

// The course height under (x, z) for the given surface hint.
using RaceGroundHeightQuery = int32_t (*)(const uint8_t* rdram, int32_t surface, int32_t x, int32_t z);
// Sets the racer onto the course surface (probes, pitch, slopes, height snap,
// lift, contact points) and refreshes its projected position.
void updateRacePlayerGroundAlignment(uint8_t* rdram, uint32_t racer);
// The same over another height query (the course's in the game).
void alignRacePlayerToGround(uint8_t* rdram, uint32_t racer, RaceGroundHeightQuery height);

// ---- Trick input, voices and rumble ----

// The trick input code of the frame: 0 none, 1..8 a stick direction, or the
// result of a completed direction sequence; computer racers draw it at random.
int32_t updateRacePlayerSurfaceCue(uint8_t* rdram, uint32_t racer);
// Steps the sequence of `slot` (0..5) along the table at `table`: its result
// code on the frames it is complete, else 0.
int32_t advanceRaceSurfaceCueSequence(uint8_t* rdram, uint32_t table, uint32_t racer, int16_t slot);
void resetRacePlayerSurfaceCueState(uint8_t* rdram, uint32_t racer);
// A character voice of kind 0..7 at the racer; ghosts and other kinds are silent.
void enqueueRacePlayerVoiceSound(uint8_t* rdram, uint32_t racer, int16_t kind);
// One frame of the racer's rumble pattern on its controller port.
void updateRacePlayerRumble(uint8_t* rdram, uint32_t racer);

// ---- Motion frames, joint transforms, lean and board sound ----

// A motion joint record of modelParts (14 of them from +0x338): race_model_part.
inline constexpr uint32_t kRaceModelPartSize = 20;
inline constexpr uint32_t kRaceMotionJointLimit = 14;

// A frame of a motion: joint 0's and 1's offsets (s16, << 14), then twelve
// packed rotations.
inline constexpr uint32_t kRaceMotionFrameSize = 60;
struct RaceMotionRotation {
    int16_t x, y, z;
};
// Bytes x 16, bits 0..2 of w1 adding 8 to x, y and z.
RaceMotionRotation decodeRaceMotionRotation(uint16_t w0, uint16_t w1);
// The racer's motion data block as it lies now (asset slot 22 + racerIndex).
uint32_t raceMotionDataBase(const uint8_t* rdram, uint32_t racer);
// The rotations of joints first..end - 1 of the frame at guest address `frame`.
void loadRaceMotionJointRotations(uint8_t* rdram, uint32_t racer, uint32_t frame, uint32_t first, uint32_t end);

// The next frame's rotations of joints 6..11 only; the frame pointer moves on.
void loadRaceMotionJointAnimationFrame(uint8_t* rdram, uint32_t racer);
// One game frame of a whole-body motion: 1 while its last frame is shown.
int32_t stepRaceMotionAnimationUntilEnd(uint8_t* rdram, uint32_t racer);
// Every joint's world transform of the frame, plain or mirrored.
void resolveRacePlayerCollisionVolumes(uint8_t* rdram, uint32_t racer);
// Moves the smoothed steering toward steer and rolls the racer into the turn;
// returns the lean target the roll moved toward.
int16_t updateRacePlayerLeanAngle(uint8_t* rdram, uint32_t racer, int32_t speed, int16_t steer);
// The looping board sound of the frame and the slide rumble.
void updateRacePlayerMotionFeedback(uint8_t* rdram, uint32_t racer);

// Services of the motion and item components the pose code calls.
void setRaceMotionAnimation(uint8_t* rdram, uint32_t racer, int16_t motion);
void loadRaceMotionAnimationFrame(uint8_t* rdram, uint32_t racer);
void initRaceMotionModelParts(uint8_t* rdram, uint32_t racer);
int32_t getRaceItemEffectType(uint8_t* rdram, int32_t surfaceType);

// Game data the services read.
inline constexpr uint32_t raceGroundProbeTable = 0x800DE7C8;      // 11 x (s32 x, y, z)
inline constexpr uint32_t racePathOffsetTables = 0x800DDE74;      // 16 bytes per course: 4 lane array addresses
inline constexpr uint32_t raceRumblePatternDefault = 0x800DE550;  // 16 bytes per pattern
inline constexpr uint32_t raceRumblePattern1 = 0x800DE560;
inline constexpr uint32_t raceRumblePattern2 = 0x800DE570;
inline constexpr uint32_t raceRumblePattern3 = 0x800DE578;
inline constexpr Cell<uint32_t> raceItemEffectTypeTables{
    0x800D46D0};  // per course: the address of a byte per surface type
inline constexpr Cell<double> racePlayerLoopingSoundDivisor{0x800E1960};  // f64

// One entry of an input sequence table: the stick directions to enter (1 up,
// 2 down, 4 right, 8 left) and, on the entry that ends the sequence, its trick
// input code (0 on an inner step).
namespace race_input_sequence_entry {
inline constexpr Field<int16_t> directionMask{0};  // s16
inline constexpr Field<int16_t> result{2};         // s16
inline constexpr uint32_t size = 4;
}  // namespace race_input_sequence_entry

// The direction sequences of a character, in the order they are tested.
struct RaceTrickSequence {
    uint8_t slot;
    uint32_t table;
};
struct RaceCharacterSequences {
    uint8_t count;
    RaceTrickSequence sequences[6];
};
extern const std::array<RaceCharacterSequences, 6> kRaceCharacterSequences;

// The voice table of each kind (s16 sound ids) and whether the kind chooses
// between two recordings per character.
struct RaceVoiceTable {
    uint32_t table;
    bool twoRecordings;
};
extern const std::array<RaceVoiceTable, 8> kRaceVoiceTables;

namespace abi {
inline constexpr auto updateRacePlayerLocalVelocity = phc::guest::o32::adapter<&game::updateRacePlayerLocalVelocity>;
}  // namespace abi

}  // namespace game
