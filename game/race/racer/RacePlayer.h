#pragma once
// The racers' record and per-frame driver: the set-up of one record at a race
// start (initRacePlayer, with its tuning and the training spots) and its update
// around the mode handler (updateRacePlayer). Both are step functions reached
// by id; the record's layout is in game/race/RaceMemoryMap.h.

#include <cstdint>
#include <span>

namespace game {

// Fills the tuning fields of the racer at `racer` from its characterId and
// boardId: the title demo and mode previews read their own pair of tables.
void applyRacePlayerTuning(uint8_t* rdram, uint32_t racer);

// Steps of updateRacePlayer that call nothing, for the driver and its tests;
// each works on the racer record at `racer`.
// A push surface (types 17 to 24, signed) under a racer that is not in flight.
bool isRacePlayerPushedBySurface(const uint8_t* rdram, uint32_t racer);
// Moves the racer 0.125 units along the push of its surface type from the
// section's spawn heading; `scratch` is 56 bytes of guest memory to work in.
void pushRacePlayerAlongSurface(uint8_t* rdram, uint32_t racer, int16_t spawnHeading, uint32_t scratch);
// The velocity from the last movement, then the start of this frame's movement.
void deriveRacePlayerVelocity(uint8_t* rdram, uint32_t racer);
// The speed limit before the hits are resolved: base, penalties, slow surface, fan.
void buildRacePlayerTargetMaxSpeed(uint8_t* rdram, uint32_t racer);
// Pace or rank bonus, the final stretch, and maxSpeed moving toward the target.
void finishRacePlayerMaxSpeed(uint8_t* rdram, uint32_t racer);
// After the mode handler: one-frame flags, viewport fade, distance, countdowns.
void finishRacePlayerFrame(uint8_t* rdram, uint32_t racer);

// A fixed start spot of a training lesson, for one racer slot or any (-1).
struct RaceLessonSpot {
    uint8_t firstLesson, lastLesson;
    int8_t racerIndex;
    uint32_t positionX, positionZ;
    int16_t heading, surfaceHint;
};
// The lessons' spots, in the order they are matched.
std::span<const RaceLessonSpot> raceLessonSpots();

// The start grid's x per racer slot when four race; other slots get no offset.
inline constexpr int32_t kRaceGridX[4] = {-0xC0000, 0xC0000, -0x240000, 0x240000};

}  // namespace game
