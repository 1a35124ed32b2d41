#pragma once
// The course's moving and colliding objects: their task layouts (offsets from
// the start of the CallbackTask record), their constants, the game data tables
// they read in place, and their plain game functions.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game {

namespace course {

// ---- Launch ramp: created by racer mode 07's launch-ramp take-off ----
namespace launch_ramp_object {
inline constexpr VectorField<int32_t> localStep{0x18};  // 3 x s32: step in the object's frame
inline constexpr VectorField<int32_t> position{0x24};   // 3 x s32
inline constexpr uint32_t orientation = 0x30;           // FixedTransform, 3x3 part used
inline constexpr Field<int16_t> frameCounter{0x50};     // s16: frames left in the phase
inline constexpr Field<uint32_t> drawMatrix{0x54};      // u32
inline constexpr int32_t kPathOffsetZ = 0x680000;       // 104.0
inline constexpr int32_t kSlowStep = -0x20000;
inline constexpr int32_t kFastStep = -0x40000;
inline constexpr int16_t kArcFrames = 70;
inline constexpr int16_t kFastFramesLeft = 19;  // fewer left than this: the fast step
inline constexpr int16_t kExitFrames = 100;
inline constexpr int16_t kExitPitch = 256;
inline constexpr int32_t kExitAcceleration = 0x2000;
inline constexpr int32_t kTopExitStep = -0xA0000;  // -10.0
}  // namespace launch_ramp_object

// ---- Lift exit: created by racer mode 07's spiral exit ----
namespace lift_exit_object {
inline constexpr VectorField<int32_t> localStep{0x18};  // 3 x s32
inline constexpr VectorField<int32_t> position{0x24};   // 3 x s32
inline constexpr uint32_t orientation = 0x30;
inline constexpr Field<int16_t> frameCounter{0x50};  // s16
inline constexpr Field<int16_t> yaw{0x52};           // s16 FixedAngle
inline constexpr Field<uint32_t> drawMatrix{0x54};
inline constexpr int32_t kStartOffsetX = static_cast<int32_t>(0xFFE00000);  // -32.0
inline constexpr int32_t kStartOffsetZ = 0x400000;                          // 64.0
inline constexpr int32_t kLift = 0x40000;                                   // 4.0
inline constexpr int32_t kStep = -0x20000;
inline constexpr int16_t kLaunchFrames = 40;
inline constexpr int16_t kTurnFrames = 24;
inline constexpr int16_t kExitFrames = 56;
inline constexpr int16_t kTurnStep = 42;  // per half frame
}  // namespace lift_exit_object

// ---- Course gate ----
// courseGateTable: one 16-byte entry per course id.
inline constexpr uint32_t courseGateTable = 0x800DA764;
inline constexpr uint32_t kCourseGateEntrySize = 16;
namespace course_gate_entry {
inline constexpr uint32_t position = 0x00;  // 3 x s32
inline constexpr Field<int16_t> yaw{0x0C};  // s16
}  // namespace course_gate_entry
namespace course_gate_object {
inline constexpr uint32_t gateTransform = 0x18;      // FixedTransform: yaw and the gate position
inline constexpr uint32_t doorPivot = 0x38;          // 3 x s32
inline constexpr uint32_t indicatorPosition = 0x44;  // 3 x s32
inline constexpr Field<int16_t> swingAngle{0x50};    // s16: 0 shut, -1024 open
inline constexpr Field<int16_t> openTimer{0x54};     // s16
inline constexpr Field<int16_t> gateActive{0x56};    // s16
inline constexpr Field<uint32_t> frameMatrix{0x58};
inline constexpr Field<uint32_t> doorMatrix{0x5C};
inline constexpr Field<uint32_t> indicatorMatrix{0x60};
inline constexpr uint32_t kTriggerBit = 0x4;  // of screenExitCode, set by racer mode 07
inline constexpr int16_t kOpenHold = 45;
inline constexpr int16_t kOpenAngle = -1024;
inline constexpr int16_t kOpeningStep = 64;
inline constexpr int16_t kClosingStep = 128;
inline constexpr uint32_t kFrameModel = 0x02001678;
inline constexpr uint32_t kDoorModel = 0x02001730;
inline constexpr uint32_t kIdleIndicatorModel = 0x02001810;
inline constexpr uint32_t kActiveIndicatorModel = 0x020018E8;
}  // namespace course_gate_object

// ---- Course trigger volume ----
// courseTriggerVolumeTable: one 28-byte entry per trigger volume user id.
inline constexpr uint32_t courseTriggerVolumeTable = 0x800DA840;
inline constexpr uint32_t kCourseTriggerVolumeEntrySize = 28;
namespace course_trigger_volume_entry {
inline constexpr Field<int16_t> halfWidth{0x00};     // s16, whole units
inline constexpr Field<int16_t> topHeight{0x02};     // s16
inline constexpr Field<int16_t> halfLength{0x04};    // s16
inline constexpr uint32_t origin = 0x08;             // 3 x s32
inline constexpr Field<int16_t> pitch{0x14};         // s16
inline constexpr Field<int16_t> yaw{0x16};           // s16
inline constexpr Field<uint32_t> displayList{0x18};  // u32
}  // namespace course_trigger_volume_entry
namespace course_trigger_volume {
inline constexpr Field<uint32_t> drawMatrix{0x18};
inline constexpr uint32_t endPointA = 0x1C;  // 3 x s32: the +z end post's foot
inline constexpr uint32_t endPointB = 0x28;  // the -z end post's foot
inline constexpr Field<int16_t> pitch{0x34};
inline constexpr Field<int16_t> yaw{0x36};
inline constexpr Field<int32_t> halfWidth{0x38};  // s32 16.16
inline constexpr Field<int32_t> topHeight{0x3C};
inline constexpr Field<int32_t> halfLength{0x40};
inline constexpr Field<uint32_t> displayList{0x44};
}  // namespace course_trigger_volume

// ---- Patrol penguin ----
namespace patrol_penguin {
inline constexpr VectorField<int32_t> position{0x18};  // 3 x s32
inline constexpr Field<int32_t> pointAX{0x24};
inline constexpr Field<int32_t> pointAY{0x28};  // stays 0: seeds position.y
inline constexpr Field<int32_t> pointAZ{0x2C};
inline constexpr Field<int32_t> pointBX{0x30};
inline constexpr Field<int32_t> pointBZ{0x38};
inline constexpr Field<int16_t> surfaceHint{0x3C};  // s16
inline constexpr Field<int16_t> heading{0x3E};      // s16
inline constexpr Field<int16_t> bobPhase{0x40};     // s16
inline constexpr Field<int16_t> headingForA{0x42};  // s16
inline constexpr Field<int16_t> matrixBuilt{0x44};  // s16
inline constexpr Field<uint32_t> drawMatrix{0x48};
inline constexpr Field<int16_t> maxTurn{0x4C};    // s16
inline constexpr Field<int16_t> phaseStep{0x4E};  // s16
inline constexpr Field<int32_t> speed{0x50};      // s32 16.16
inline constexpr int32_t kArrival = 0x30000;
inline constexpr int32_t kContactRadius = 0x40000;
inline constexpr int32_t kContactHeight = 0x50000;
inline constexpr int32_t kSpeedThreshold = 0x30000;
inline constexpr uint32_t kHitKind = 4;
inline constexpr int32_t kDrawHeight = 0xA4000;  // 10.25
inline constexpr uint32_t kModel = 0x02001D00;
}  // namespace patrol_penguin

// ---- Falling rocks ----
inline constexpr TableCell<uint32_t> fallingRockSpawnLists{0x800D92D0};  // u32 per spawner: four spawn points
inline constexpr uint32_t kFallingRockSpawnPointSize = 16;               // s32 x, y, z, s16 yaw, s16 surface hint
// FallingRockSpawnPoint: one of a spawner's four places a rock may fall from.
namespace falling_rock_spawn_point {
inline constexpr VectorField<int32_t> position{0x00};  // s32 x, y, z
inline constexpr Field<int16_t> yaw{0x0C};
inline constexpr Field<int16_t> surfaceHint{0x0E};  // a RaceCourseSurface index near the point
}  // namespace falling_rock_spawn_point
inline constexpr Cell<uint32_t> fallingRockDisplayListPointer{0x800DA1F0};
namespace falling_rock_spawner {
inline constexpr Field<int16_t> spawnCountdown{0x18};  // s16
inline constexpr Field<uint8_t> lastSpawnPoint{0x1A};  // u8
inline constexpr int16_t kInterval = 32;               // an attempt every 33 frames
}  // namespace falling_rock_spawner
namespace falling_rock {
inline constexpr Field<uint32_t> rockMatrix{0x18};
inline constexpr VectorField<int32_t> position{0x1C};  // 3 x s32
inline constexpr Field<int16_t> pitch{0x28};           // s16
inline constexpr Field<int16_t> yaw{0x2A};             // s16
inline constexpr Field<int16_t> surfaceHint{0x2C};
inline constexpr Field<uint8_t> rebuildMatrices{0x2E};     // u8
inline constexpr uint32_t velocity = 0x30;                 // 3 x s32
inline constexpr VectorField<int32_t> launchVector{0x3C};  // 3 x s32
inline constexpr Field<int16_t> bounceCount{0x48};         // s16
inline constexpr Field<int16_t> flightTimer{0x4A};         // s16
inline constexpr int16_t kFlightFrames = 50;
inline constexpr int32_t kLaunchUp = 0xB0000;
inline constexpr int32_t kLaunchAlong = -0x70000;
inline constexpr int32_t kGravity = 0x5000;
inline constexpr int32_t kHitRadius = 0x170000;
inline constexpr uint32_t kHitBit = 0x20;
inline constexpr int32_t kModelLift = 0x190000;  // 25.0
}  // namespace falling_rock

}  // namespace course

void initCourseTriggerVolume(uint8_t* rdram, uint32_t task);
void updateCourseTriggerVolume(uint8_t* rdram, uint32_t task);
void collidePlayerWithCourseTriggerVolume(uint8_t* rdram, uint32_t racer, uint32_t task);
void renderCourseTriggerVolume(uint8_t* rdram, uint32_t task);
void initPatrolPenguin(uint8_t* rdram, uint32_t task);
void updatePatrolPenguin(uint8_t* rdram, uint32_t task);
void renderPatrolPenguin(uint8_t* rdram, uint32_t task);
void updateFallingRockSpawner(uint8_t* rdram, uint32_t task);
uint32_t spawnFallingRock(uint8_t* rdram, int32_t x, int32_t y, int32_t z, uint32_t yaw, uint32_t surfaceHint);
void initFallingRock(uint8_t* rdram, uint32_t task);
void updateFallingRock(uint8_t* rdram, uint32_t task);
void renderFallingRock(uint8_t* rdram, uint32_t task);

void initLaunchRampCourseObject(uint8_t* rdram, uint32_t task);
void updateLaunchRampCourseObjectArc(uint8_t* rdram, uint32_t task);
void updateLaunchRampCourseObjectExit(uint8_t* rdram, uint32_t task);
void renderLaunchRampCourseObject(uint8_t* rdram, uint32_t task);
void initLiftExitCourseObject(uint8_t* rdram, uint32_t task);
void updateLiftExitCourseObjectLaunch(uint8_t* rdram, uint32_t task);
void updateLiftExitCourseObjectTurn(uint8_t* rdram, uint32_t task);
void updateLiftExitCourseObjectExit(uint8_t* rdram, uint32_t task);
void renderLiftExitCourseObject(uint8_t* rdram, uint32_t task);
void initCourseGateObject(uint8_t* rdram, uint32_t task);
void waitForCourseGateTrigger(uint8_t* rdram, uint32_t task);
void updateCourseGateOpening(uint8_t* rdram, uint32_t task);
void updateCourseGateClosing(uint8_t* rdram, uint32_t task);
void renderCourseGateObject(uint8_t* rdram, uint32_t task);

}  // namespace game
