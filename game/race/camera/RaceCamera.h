#pragma once
// The race cameras: four RaceCamera records (game/race/RaceMemoryMap.h), each
// moved every frame by the function its mode installs, which ends by building
// the camera's view transform and orientation matrix for the kernel's viewport
// assembly. Every camera function works on the record currentRaceCamera names.
// The culling tests below are plain functions the course, effect and actor
// callbacks call directly. Game thread only.

#include <cstdint>

#include "execution/guest/O32Args.h"

namespace game {

// 1 when the point (three s32 at `point`) lies within 1536.0 in x and in z of
// the position of an enabled viewport's camera, or when the front end runs its
// mode 2; else 0.
int32_t isPositionNearAnyRaceViewportFocus(const uint8_t* rdram, uint32_t point);
// 1 when the point lies within 2976.0 in x and in z of the eye of the camera
// of the viewport being assembled; 0 while no viewport 0..3 is current.
int32_t isPositionNearCurrentRaceViewportCamera(const uint8_t* rdram, uint32_t point);

namespace abi {
inline constexpr auto isPositionNearAnyRaceViewportFocus =
    phc::guest::o32::adapter<&game::isPositionNearAnyRaceViewportFocus>;
inline constexpr auto isPositionNearCurrentRaceViewportCamera =
    phc::guest::o32::adapter<&game::isPositionNearCurrentRaceViewportCamera>;
}  // namespace abi

}  // namespace game
