#pragma once
// The menu camera: the view transform of a race camera record placed by two
// angles and a distance around a target point, for the multiplayer course
// select and the ending credits. The record it updates is the one whose
// address FrontEndSession holds at +0x04; the screens install one of the two
// callbacks as the first race camera's update hook. Game thread only.

#include <cstdint>

namespace game {

// The RaceCamera fields the menu camera reads and writes.
namespace race_camera {
inline constexpr uint32_t angleX = 0x04;         // s16 FixedAngle
inline constexpr uint32_t angleY = 0x06;         // s16 FixedAngle
inline constexpr uint32_t target = 0x18;         // 3 x s32, 16.16
inline constexpr uint32_t distance = 0x24;       // s32, 16.16
inline constexpr uint32_t updateHook = 0x2C;     // u32, N64 function address
inline constexpr uint32_t viewTransform = 0x30;  // FixedTransform; translation at +0x44
}  // namespace race_camera

// The target offset of the ending's camera: x, y (and a third word nothing here reads).
inline constexpr uint32_t menuCameraTargetOffset = 0x8010B1B0;

}  // namespace game
