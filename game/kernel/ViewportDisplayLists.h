#pragma once
// The body of each frame's display list: a full-screen prologue, every visible
// viewport with its scissor, clears, projections, camera matrices and render
// queues in the game's fixed order, then the screen overlays and the screen
// fade (appendViewportDisplayLists, a step function because it runs the
// queues' draw callbacks). Also the fog commands, the fade colour set-ups and the
// reset of the menu ASCII font state. Game thread only.

#include <cstdint>

#include "game/kernel/KernelMemoryMap.h"

namespace game {

// Where appendViewportDisplayLists copies and builds the per-viewport data the
// frame's commands point at, as offsets from the start of the frame's
// FramebufferRenderTask record (i = viewport index).
// The record's framebuffer word and display list are render_task::framebuffer
// and render_task::displayList (FrameSubmission.h).
namespace frame_record {
constexpr uint32_t viewport(uint32_t i) { return 0x0E0 + 16 * i; }
constexpr uint32_t sceneProjection(uint32_t i) { return 0x120 + 64 * i; }
constexpr uint32_t farSceneProjection(uint32_t i) { return 0x220 + 64 * i; }
constexpr uint32_t cameraRotation(uint32_t i) { return 0x320 + 64 * i; }
constexpr uint32_t cameraTranslation(uint32_t i) { return 0x420 + 64 * i; }
constexpr uint32_t viewRotation(uint32_t i) { return 0x520 + 64 * i; }
}  // namespace frame_record

// Offsets in a RaceCamera record that the assembly reads.
namespace race_camera {
inline constexpr uint32_t transform = 0x30;   // FixedTransform: s16 3 x 3 in 1.12, s32 16.16 at +0x14
inline constexpr uint32_t viewMatrix = 0x50;  // ConsoleMatrix
}  // namespace race_camera

// The fog commands for fogStart and fogColor. A fogStart of 1000 or more gives
// the console's division results instead of a host trap.
void appendFadeOverlayDisplayList(uint8_t* rdram);

// The fog position word for a fog start (the second word of gSPFogPosition).
uint32_t fogPositionWord(int32_t fogStartValue);

// Points menuAsciiPaletteTable past the glyph entries of the ASCII font asset
// (assetHandles slot 6) and marks the font texture for loading again.
void initMenuAsciiFontTexture(uint8_t* rdram);

// Fog colour = the low bytes of red, green, blue; fogStart 996 (boot) or 950 (title).
void setBootFadeColor(uint8_t* rdram, uint32_t red, uint32_t green, uint32_t blue);
void setTitleFadeColor(uint8_t* rdram, uint32_t red, uint32_t green, uint32_t blue);

// The guest FPU control register's rounding field as the running code sees it
// (0 to nearest, 1 toward zero, 2 upward, 3 downward).
uint32_t guestRoundingField();

}  // namespace game
