#pragma once
// Setting up the four Viewport records: the depth-clear and colour-fill
// requests and the configure family, which places the screen rectangle, the
// console viewport and the scene and far-scene projections (the reset is in
// Viewports.h). Nothing is checked: an index above 3 addresses past the four
// records, as in the game. Game thread only.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/kernel/Viewports.h"

namespace game {

inline constexpr int32_t kScreenWidth = 320;
inline constexpr int32_t kScreenHeight = 240;

// The rest of the Viewport record.
namespace viewport {
inline constexpr Field<uint8_t> visible{0x01};                 // u8
inline constexpr Field<uint8_t> depthClear{0x02};              // u8
inline constexpr Field<uint8_t> colourFill{0x03};              // u8
inline constexpr ArrayField<uint8_t, 3> fillColour{0x04};      // red, green, blue bytes
inline constexpr Field<uint16_t> sceneNormalisation{0x20};     // u16
inline constexpr Field<uint16_t> farSceneNormalisation{0x22};  // u16
inline constexpr uint32_t sceneProjection = 0x28;              // ConsoleMatrix
inline constexpr uint32_t farSceneProjection = 0x68;           // ConsoleMatrix
inline constexpr Field<int16_t> left{0xA8};                    // s16
inline constexpr Field<int16_t> top{0xAA};
inline constexpr Field<int16_t> right{0xAC};
inline constexpr Field<int16_t> bottom{0xAE};
}  // namespace viewport

// The arguments of the configure family; width, height and the scale sizes are
// used as unsigned 16-bit values, x and y are the rectangle's centre.
struct ViewportPlacement {
    uint32_t index;
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    uint32_t scaleWidth;
    uint32_t scaleHeight;
    float aspect;
};

void enableViewportClear(uint8_t* rdram, uint32_t index);
// Colour fill on, fill colour = the low bytes of red, green, blue.
void setViewportOverlayColor(uint8_t* rdram, uint32_t index, uint32_t red, uint32_t green, uint32_t blue);

// The members differ only in the field of view and the two far distances; the
// float arithmetic runs in the caller's current rounding mode.
void configureViewport(uint8_t* rdram, const ViewportPlacement& placement);
void configureRaceViewport(uint8_t* rdram, const ViewportPlacement& placement);
void configureMenuViewport(uint8_t* rdram, const ViewportPlacement& placement);
void configureViewportWithFovAndFarClip(uint8_t* rdram, const ViewportPlacement& placement, int16_t fovDegrees,
                                        int32_t farDistance);

}  // namespace game
