#pragma once
// The racers' frame around their per-racer update: input, the pushes between
// racers and out of object cylinders, where a racer meets the course (walls,
// slope, ride height, board contact points), rankings, checkpoints and the
// final lap. The loop itself (initRacePlayers, updateRacePlayers,
// updateRacePlayersPostUpdate) is made of step functions reached by id; what is
// declared here is plain and called directly. Game thread only.

#include <cstdint>
#include <span>

#include "game/frame/GuestCells.h"

namespace game {

// ---- Input ----

// Fills heldButtons, pressedButtons and the stick of the racer at `racer` from
// its controller port or the input history, with the stick folded into bits
// 16 to 19; a blocked frame clears them all.
void updateRacePlayerInput(uint8_t* rdram, uint32_t racer);
// 0, 1 or 2: the recovery bonus of this frame's new presses (a computer racer
// gets 1 on a random byte whose low two bits are 0).
int32_t getRaceInputTimerDecrementBonus(uint8_t* rdram, uint32_t racer);

// ---- Body collisions ----

// A vertical cylinder standing on (x, y, z) with its radius and height, 16.16.
struct RaceCylinder {
    int32_t x, y, z, radius, height;
};
// How far the cylinder reaches into the racer's own cylinder (> 0), or 0 when
// they do not overlap (an equal height overlaps, an equal distance does not).
int32_t raceCylinderOverlap(const uint8_t* rdram, const RaceCylinder& cylinder, uint32_t racer);
// Pushes overlapping racer pairs apart, in the fixed pair order, once.
void resolveRacePlayerBodyCollisions(uint8_t* rdram);
// Pushes racer `racerIndex` out of the cylinder at `point` (three s32), bends
// its contact velocity away from the cylinder and ORs the low 16 bits of
// `events` into its wallContactFlags. An index outside 0..3 does nothing.
void pushRacePlayerOutOfCylinderAndApplyItemHit(uint8_t* rdram, uint32_t point, int32_t radius, int32_t height,
                                                uint32_t events, int16_t racerIndex);

// ---- Surface contact ----

// Guest bytes the surface contact works in: its matrices and the resolver's
// outputs. Reached through a guest pointer, the function works in the frame
// below the caller's stack pointer, as the console's code does.
inline constexpr uint32_t kRaceSurfaceContactWorkSize = 0x100;
// The game data table of probe vectors in racer space (13 x three s32).
inline constexpr uint32_t racePlayerSurfaceProbeTable = 0x800DE7B0;

// Walls, ground, slope, lift, ride height and board contact points of the
// racer; 1 when groundClearance ends at exactly 0x60000 (and stateFlags bit
// 0x1 is set), else 0. `workArea` is kRaceSurfaceContactWorkSize bytes of
// guest memory it may overwrite.
int32_t updateRacePlayerSurfaceContact(uint8_t* rdram, uint32_t racer, uint32_t workArea);

// The arithmetic sub-steps of the surface contact, for it and its tests.
namespace surface_contact {
struct Vec3 {
    int32_t x, y, z;
};
// m · e: component j is the sum over i of m[3i + j] x e[i] / 4096, each
// product divided on its own, the sum wrapping.
Vec3 rotate(const int16_t m[9], Vec3 e);
// The six ground probes' heights h, tops and depths d after the pair merge,
// and what they choose.
struct PitchChoice {
    bool changesPitch;  // a pitch was computed (both ends, or one end, touch)
    int16_t pitch;      // the new pitch, 0..0xFFF, when changesPitch
    int32_t base;       // the ground base B (unchanged when nothing touches)
};
// Merges the probe pairs in place (h, top and d of six probes; h[4] and h[5]
// already the side means) and chooses the pitch (calculateFixedAngleFromDeltaXZ
// of the ends' rise over the board's length) and the base from them.
PitchChoice choosePitch(const uint8_t* rdram, int32_t h[6], int32_t top[6], int32_t d[6], int32_t halfLength,
                        int32_t base);
// The body offset: row 1 of m times bodyHeight / 4096, each divided on its own.
Vec3 bodyOffset(const int16_t m[9], int32_t bodyHeight);
// The model frame's offset k = v through n, each component one 64-bit sum of
// three products divided once.
Vec3 modelOffset(const int16_t n[9], Vec3 v);
// The model frame of the root joint over the ground matrix M, which lies at
// the start of the work area: the body matrix N (the model angles, and the
// half turn unless mirrored, over M), the offset k of the joint's offset
// through N, and the frame F = R x N of the joint's angles R.
struct ModelFrame {
    Vec3 offset;
    int16_t frame[9];
};
ModelFrame modelFrame(uint8_t* rdram, uint32_t workArea, bool mirrored, const int16_t model[3], const int16_t joint[3],
                      Vec3 offset, int32_t bodyHeight);
}  // namespace surface_contact

// ---- Rankings, checkpoints and the final lap ----

// One remap rule of the ranking progress: p in [lo, hi) becomes base - p (and
// the sub-progress is negated) for a reversal, else (p x a - lo x a) / b + c.
struct RaceRankRemapRule {
    int32_t lo, hi;
    bool reversal;
    int32_t base, a, b, c;
};
// The rules of course `course` in the order they are tried (none for 7 and
// for ids outside 0..8).
std::span<const RaceRankRemapRule> raceRankRemapRules(int32_t course);

struct RaceRankingProgress {
    int32_t progress;
    int32_t subProgress;
};
// The racer's course progress (8 x surfaceIndex remapped by its course) and
// its within-surface progress.
RaceRankingProgress rankingProgressOf(const uint8_t* rdram, uint32_t racerIndex);
// The same written as two s32 at outProgress and outSubProgress.
void getRacePlayerRankingProgress(uint8_t* rdram, int32_t racerIndex, uint32_t outProgress, uint32_t outSubProgress);
// Places the racers (racePlace, raceRankOrder) by lap, progress and
// sub-progress; a finished racer keeps its place.
void updateRacePlayerRankings(uint8_t* rdram);
// Fires the lowest checkpoint of the course's list the racer approaches.
void updateRacePlayerCheckpointEvents(uint8_t* rdram, uint32_t racer);
// Marks the racer finished on the finish surface of its last lap and shows
// the final-lap prompt in its view.
void updateRacePlayerFinalLapStatus(uint8_t* rdram, uint32_t racer);

// The game data list of each course's checkpoints (u32 address by course id;
// entries {s16 surface, s16 value}, ended by surface -1).
inline constexpr TableCell<uint32_t> raceCheckpointListTable{0x800DE030};  // u32 by course id
// One entry of a checkpoint list; a fired entry hands on its value's low byte.
namespace race_checkpoint_entry {
inline constexpr Field<int16_t> surface{0};       // s16, -1 ends the list
inline constexpr Field<int16_t> value{2};         // s16
inline constexpr Field<uint8_t> valueLowByte{3};  // u8, one with value
inline constexpr uint32_t size = 4;
}  // namespace race_checkpoint_entry
// The render queues the racer models and shadows go on.
inline constexpr uint32_t raceModelRenderQueue = 0x801248C8;
inline constexpr uint32_t raceShadowRenderQueue = 0x801248EC;

// ---- The per-mode post-updates of this frame ----

// Mode 3: the contact; stateFlags bit 0x200 follows its result.
void updateRacePlayerPostUpdateNudge(uint8_t* rdram, uint32_t racer, uint32_t workArea);
// Mode 30: the contact, then below sub-mode 2 the ride-height pose of motion 0.
void updateRacePlayerPostUpdateAttack(uint8_t* rdram, uint32_t racer, uint32_t workArea);

}  // namespace game
