#pragma once
// The culling tests of the race's viewports: whether a point lies near enough
// to a camera to be drawn or moved. The race cameras define them
// (game/race/camera/RaceCameras.cpp, over the camera records); they are
// declared here, on the course's floor, as the course objects, the racers, the
// effects and the race flow all call them directly. Game thread and render
// pass.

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
