#pragma once
// The course's plain game functions that other code calls directly: the scene
// set-up, the spawn functions of the course objects, and the services of other
// race components the course objects call (the cylinder push of solid objects,
// the thrown-trail obstacle and the two culling tests).

#include <cstdint>

#include "execution/guest/O32Args.h"
#include "game/race/course/CourseRacerContacts.h"
#include "game/race/course/RaceViewportCulling.h"

namespace game {

void initRaceCourseSceneTasks(uint8_t* rdram);

// A patrol penguin's task with its beat; the task, or 0 when its quota is used
// up (nothing stored then).
uint32_t spawnPatrolPenguin(uint8_t* rdram, uint32_t surfaceHint, int32_t xA, int32_t zA, int32_t xB, int32_t zB);

// The thrown-trail obstacle's task at (x, z) on surface, facing heading + half
// a turn; the task or 0.
uint32_t spawnRaceUiThrownTrailObstacle(uint8_t* rdram, uint32_t surface, int32_t x, int32_t z, uint32_t heading);

// The cylinder and sphere contacts with the racers and the points a marker
// awards: game/race/course/CourseRacerContacts.h.

// The culling tests: game/race/course/RaceViewportCulling.h.

}  // namespace game
