#pragma once
// The effects the course objects and the racers start: the board's spark
// bursts, the hit effect, the burst text of a score attack ring, and the
// speed fan, sparkle and ghost actions of an item. The race's effects define
// them (game/race/items/) and create their callback tasks, or nothing when the
// pool is full; they are declared here, on the course's floor, below both of
// their callers. Plain functions: a frame's effects make no transfers.

#include <cstdint>

namespace game {

// The two ends of a board-edge segment now and in the previous frame (guest
// addresses of s32[3]); randomByte (fifth argument) is not read.
void spawnRaceItemTrackSparkBurst(uint8_t* rdram, uint32_t edge0, uint32_t edge1, uint32_t previousEdge0,
                                  uint32_t previousEdge1, uint32_t randomByte, int16_t surfaceType);
// headingOffset is the fifth argument.
void spawnRacePlayerHitEffect(uint8_t* rdram, int16_t racerIndex, int16_t heading, int16_t hitKind,
                              int32_t heightOffset, int32_t headingOffset);
// The burst text particle `index` at (x, y, z), in its second look.
void spawnRaceUiAltBurstTextParticle(uint8_t* rdram, int32_t x, int32_t y, int32_t z, int16_t index);
// The sparkle action of its user racerIndex.
void spawnRacePlayerSparkleEffect(uint8_t* rdram, int16_t racerIndex);
// The speed fan of a racer (a RacePlayer's address).
void startSpeedFanEffect(uint8_t* rdram, uint32_t racer);
// The ghost action: one ghost for every racer but userIndex.
void spawnGhostSlowdownTargets(uint8_t* rdram, int16_t userIndex);

}  // namespace game
