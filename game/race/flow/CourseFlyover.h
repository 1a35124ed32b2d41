#pragma once
// The course fly-over actor of courses 3 and 6 in one-player races: a body
// and a spinning top part that hang, take off, fly a scripted path and
// circle, each phase started by racer 0's progress point or completed laps
// (CourseFlyover.cpp).

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/kernel/CallbackTasks.h"

namespace game {

// RaceIntroFlyoverActor, the user area of its task (zeroed at creation).
namespace race_intro_flyover {
inline constexpr VectorField<int32_t> position{callback_task::userArea + 0x00};  // s32[3]
inline constexpr Field<int32_t> verticalSpeed{callback_task::userArea + 0x0C};   // s32
inline constexpr Field<int32_t> speed{callback_task::userArea + 0x10};           // s32, forward per frame
inline constexpr uint32_t heading = callback_task::userArea + 0x14;              // s16
inline constexpr uint32_t roll = callback_task::userArea + 0x16;                 // s16
inline constexpr uint32_t pitch = callback_task::userArea + 0x18;                // s16
inline constexpr uint32_t pitchPhase = callback_task::userArea + 0x1A;           // s16, 0..2080
inline constexpr uint32_t turnRate = callback_task::userArea + 0x1C;             // s16
inline constexpr uint32_t spin = callback_task::userArea + 0x1E;                 // s16
inline constexpr uint32_t spinStep = callback_task::userArea + 0x20;             // s16
inline constexpr uint32_t timer = callback_task::userArea + 0x22;                // s16
inline constexpr Field<uint32_t> bodyMatrix{callback_task::userArea + 0x24};     // u32
inline constexpr Field<uint32_t> topMatrix{callback_task::userArea + 0x28};      // u32
inline constexpr Field<uint8_t> matricesValid{callback_task::userArea + 0x2C};   // u8
// Work: the draw's three FixedTransforms (the game's stack).
inline constexpr uint32_t workTop = callback_task::userArea + 0x30;
inline constexpr uint32_t workBody = callback_task::userArea + 0x50;
inline constexpr uint32_t workComposed = callback_task::userArea + 0x70;
}  // namespace race_intro_flyover

// RacePlayer fields of racer 0 the chains watch.
inline constexpr Field<int16_t> kRacePlayerProgressPoint{0x502};  // s16
inline constexpr Field<int8_t> kRacePlayerCompletedLaps{0x508};   // s8

inline constexpr uint32_t raceFlyoverBodyModel = 0x020028F0;
inline constexpr uint32_t raceFlyoverTopModel = 0x02002DB8;

void approachRaceIntroFlyoverSpinStep(uint8_t* rdram, uint32_t task, int16_t target);
void approachRaceIntroFlyoverVerticalVelocity(uint8_t* rdram, uint32_t task, int32_t target);
void approachRaceIntroFlyoverOrbitRadius(uint8_t* rdram, uint32_t task, int32_t target);
void approachRaceIntroFlyoverPitchVelocity(uint8_t* rdram, uint32_t task, int16_t target);
void updateRaceIntroFlyoverActor(uint8_t* rdram, uint32_t task);
void drawRaceIntroFlyoverActor(uint8_t* rdram, uint32_t task);

}  // namespace game
