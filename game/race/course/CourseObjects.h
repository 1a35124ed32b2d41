#pragma once
// The course's plain game functions that other code calls directly: the scene
// set-up, the spawn functions of the course objects, and the services of other
// race components the course objects call (the cylinder push of solid objects,
// the thrown-trail obstacle and the two culling tests).

#include <cstdint>

#include "execution/guest/O32Args.h"

namespace game {

void initRaceCourseSceneTasks(uint8_t* rdram);

// A patrol penguin's task with its beat; the task, or 0 when its quota is used
// up (nothing stored then).
uint32_t spawnPatrolPenguin(uint8_t* rdram, uint32_t surfaceHint, int32_t xA, int32_t zA, int32_t xB, int32_t zB);

// The thrown-trail obstacle's task at (x, z) on surface, facing heading + half
// a turn; the task or 0.
uint32_t spawnRaceUiThrownTrailObstacle(uint8_t* rdram, uint32_t surface, int32_t x, int32_t z, uint32_t heading);

// Every racer that takes part and overlaps the vertical cylinder at position
// (s32[3], 16.16) is pushed out and gets the low 16 bits of hitFlags in its
// wallContactFlags.
void pushRacePlayersOutOfCylinderAndApplyItemHit(uint8_t* rdram, uint32_t position, int32_t radius, int32_t height,
                                                 uint32_t hitFlags);
// Racer racerIndex, when it overlaps the cylinder, is pushed out of it.
void pushRacePlayerOutOfCylinder(uint8_t* rdram, uint32_t position, int32_t radius, int32_t height, int32_t racerIndex);
// Overlapping racers slower than speedThreshold are pushed out; faster ones get
// hitFlags (the fifth argument, on the stack).
void pushRacePlayersOutOfCylinderOrApplyItemHit(uint8_t* rdram, uint32_t position, int32_t radius, int32_t height,
                                                int32_t speedThreshold, uint32_t hitFlags);
// Racers whose body centre lies within radius + their own of centre get hitFlags.
void applyItemHitToRacePlayersInsideSphere(uint8_t* rdram, uint32_t centre, int32_t radius, uint32_t hitFlags);

// 1 when the point (s32[3]) lies strictly within 2976.0 of the current
// viewport's camera eye in x and in z, else 0.
uint32_t isPositionNearCurrentRaceViewportCamera(const uint8_t* rdram, uint32_t position);
// 1 when the front-end mode is 2, or the point lies strictly within 1536.0 of
// the focus of some shown viewport's camera in x and in z; else 0.
uint32_t isPositionNearAnyRaceViewportFocus(const uint8_t* rdram, uint32_t position);

}  // namespace game
