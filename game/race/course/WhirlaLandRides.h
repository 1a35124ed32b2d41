#pragma once
// The WhirlaLand rides of course 4: their task layouts (offsets from the start
// of the CallbackTask record), the position tables they read in place and
// their plain game functions.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game {

namespace course {

inline constexpr uint32_t carouselPositionTable = 0x800D6220;           // 12 bytes per user id
inline constexpr uint32_t teacupBumperPositionTable = 0x800D62AC;       // 12 bytes per user id
inline constexpr uint32_t ferrisWheelHubOffset = 0x800D6324;            // 3 x s32
inline constexpr uint32_t ferrisWheelPositionTable = 0x800D6330;        // 12 bytes per user id
inline constexpr TableCell<int16_t> ferrisWheelYawTable{0x800D633C};    // s16 per user id
inline constexpr uint32_t spinningCabinRidePositionTable = 0x800D6340;  // 12 bytes per user id

namespace whirla_ride {
inline constexpr uint32_t position = 0x18;  // 3 x s32, every ride
}
namespace carousel {
inline constexpr Field<uint32_t> turningMatrix{0x24};
inline constexpr Field<uint32_t> bobMatrixA{0x28};
inline constexpr Field<uint32_t> bobMatrixB{0x2C};
inline constexpr Field<int16_t> angle{0x30};            // s16
inline constexpr Field<uint8_t> rebuildMatrices{0x32};  // u8
}  // namespace carousel
namespace teacup {
inline constexpr Field<int16_t> bumpScale{0x24};  // s16, 1.12
inline constexpr Field<uint32_t> cupMatrix{0x28};
inline constexpr Field<int16_t> angle{0x2C};            // s16
inline constexpr Field<int16_t> spin{0x2E};             // s16: +64 or -64
inline constexpr Field<uint8_t> rebuildMatrices{0x30};  // u8
inline constexpr int16_t kRestScale = 0x1000;
inline constexpr int16_t kBumpScale = 0x1800;
}  // namespace teacup
namespace ferris_wheel {
inline constexpr Field<uint32_t> frameMatrix{0x24};
inline constexpr Field<uint32_t> wheelMatrix{0x28};
inline constexpr Field<int16_t> yaw{0x2C};              // s16
inline constexpr Field<int16_t> angle{0x2E};            // s16
inline constexpr Field<uint8_t> rebuildMatrices{0x30};  // u8
}  // namespace ferris_wheel
namespace spinning_cabin {
inline constexpr Field<uint32_t> baseMatrix{0x24};
inline constexpr Field<uint32_t> cabinMatrix{0x28};
inline constexpr Field<int16_t> baseYaw{0x2C};  // s16: nothing writes it
inline constexpr Field<int16_t> spinAngle{0x2E};
inline constexpr Field<int16_t> tiltPhaseX{0x30};
inline constexpr Field<int16_t> tiltPhaseZ{0x32};
inline constexpr Field<uint8_t> rebuildMatrices{0x34};  // u8
}  // namespace spinning_cabin

}  // namespace course

void initWhirlaLandCarousel(uint8_t* rdram, uint32_t task);
void updateWhirlaLandCarousel(uint8_t* rdram, uint32_t task);
void renderWhirlaLandCarousel(uint8_t* rdram, uint32_t task);
void initWhirlaLandTeacupBumper(uint8_t* rdram, uint32_t task);
void updateWhirlaLandTeacupBumper(uint8_t* rdram, uint32_t task);
void renderWhirlaLandTeacupBumper(uint8_t* rdram, uint32_t task);
void initWhirlaLandFerrisWheel(uint8_t* rdram, uint32_t task);
void updateWhirlaLandFerrisWheel(uint8_t* rdram, uint32_t task);
void renderWhirlaLandFerrisWheel(uint8_t* rdram, uint32_t task);
void initWhirlaLandSpinningCabinRide(uint8_t* rdram, uint32_t task);
void updateWhirlaLandSpinningCabinRide(uint8_t* rdram, uint32_t task);
void renderWhirlaLandSpinningCabinRide(uint8_t* rdram, uint32_t task);

}  // namespace game
