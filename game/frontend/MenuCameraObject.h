#pragma once
// The menu camera: the view transform of a race camera record placed by two
// angles and a distance around a target point, for the multiplayer course
// select and the ending credits. The record it updates is the one whose
// address FrontEndSession holds at +0x04; the screens install one of the two
// callbacks as the first race camera's update hook. Game thread only.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/race/RaceMemoryMap.h"

namespace game {

// The RaceCamera fields it reads and writes are the race memory map's: pitch
// and yaw for its two angles, position for its target, distance,
// updateFunction for the update hook, viewTransform.

// The target offset of the orbit camera: x, y, z, s32 16.16, in the ending
// credits' globals (the credits set it up; x and y are what the camera reads).
// The credits' map names it endingCameraTargetOffset.
inline constexpr VectorCell<int32_t> menuCameraTargetOffset{0x8010B1B0};  // 3 x s32

}  // namespace game
