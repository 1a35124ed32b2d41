#pragma once
// The course decoration actors the course set-up creates: the intro model
// meshes (courses 3 and 6), the intro animated billboards (course 9) and the
// three intro billboards of course 6 that fly a fixed heading and drop. Their
// game data (placement lists, vertex tables, the billboards' spawn points and
// image numbers) and the user areas of their tasks; the functions
// (RaceIntroActors.cpp).

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/kernel/CallbackTasks.h"

namespace game {

// ---- Game data (the player's ROM) ----
inline constexpr uint32_t raceIntroMeshVertexTables = 0x800D5C50;       // u32 per course id: 64 bytes per model
inline constexpr uint32_t raceIntroMeshPlacementLists = 0x800D5C6C;     // u32 per course id
inline constexpr uint32_t raceIntroBillboardQuad = 0x800D5C88;          // 4 console vertices
inline constexpr uint32_t raceIntroBillboardSpawnPoints = 0x800D5CC8;   // s32[3] per billboard 0..2
inline constexpr uint32_t raceIntroAnimatedBillboardQuad = 0x800D5CF0;  // 4 console vertices
inline constexpr TableCell<uint16_t> raceIntroAnimatedBillboardImages{0x800D5D30};  // u16 first image per kind
inline constexpr uint32_t raceIntroAnimatedPlacementLists = 0x800D5FC8;             // u32 per course id
inline constexpr uint32_t raceDecorationRenderState = 0x800D9D00;                   // display list before the draws
inline constexpr uint32_t raceDecorationRestoreState = 0x800D9D40;                  // display list after them

// RaceIntroPlacementEntry (16 bytes; a -1 model byte ends a list).
namespace race_intro_placement {
inline constexpr Field<int8_t> model{0x00};            // s8: model index or billboard kind
inline constexpr VectorField<int32_t> position{0x04};  // s32[3]
inline constexpr uint32_t stride = 16;
}  // namespace race_intro_placement

// The asset slots of the two placement matrix blocks.
inline constexpr uint32_t kRaceIntroMeshMatrixSlot = 39;
inline constexpr uint32_t kRaceIntroAnimatedMatrixSlot = 40;
// A placement list is read up to this many entries: one without its end
// stops there (with a diagnostic).
inline constexpr uint32_t kRaceIntroPlacementLimit = 256;

// The user area of the mesh and animated billboard actors.
namespace race_intro_placements {
inline constexpr Field<uint32_t> matrices{callback_task::userArea + 0x00};  // u32: block base, 0 for none
inline constexpr Field<uint32_t> count{callback_task::userArea + 0x04};     // work: u32 entries taken at init
// Work cells of the draw's image look-up (the game's stack).
inline constexpr Field<uint32_t> workImage{callback_task::userArea + 0x08};    // u32
inline constexpr Field<uint32_t> workPalette{callback_task::userArea + 0x0C};  // u32
inline constexpr Field<uint16_t> workWidth{callback_task::userArea + 0x10};    // u16
inline constexpr Field<uint16_t> workHeight{callback_task::userArea + 0x12};   // u16
}  // namespace race_intro_placements

// RaceIntroBillboard (user id: billboard 0..2).
namespace race_intro_billboard {
inline constexpr VectorField<uint32_t> position{callback_task::userArea + 0x00};    // u32[3]: s32 16.16, moved wrapping
inline constexpr VectorField<int32_t> velocity{callback_task::userArea + 0x0C};     // s32[3], in its own frame
inline constexpr Field<uint32_t> image{callback_task::userArea + 0x18};             // u32
inline constexpr Field<uint32_t> palette{callback_task::userArea + 0x1C};           // u32
inline constexpr Field<int16_t> timer{callback_task::userArea + 0x20};              // s16
inline constexpr Field<uint32_t> matrix{callback_task::userArea + 0x24};            // u32
inline constexpr Field<uint8_t> build{callback_task::userArea + 0x28};              // u8
inline constexpr uint32_t workTransform = callback_task::userArea + 0x30;           // work: FixedTransform
inline constexpr VectorField<uint32_t> workVector{callback_task::userArea + 0x50};  // work: u32[3], the step
}  // namespace race_intro_billboard

void enqueueDrawRaceIntroModelMeshes(uint8_t* rdram, uint32_t task);
void drawRaceIntroModelMeshes(uint8_t* rdram, uint32_t task);
void enqueueDrawRaceIntroAnimatedBillboards(uint8_t* rdram, uint32_t task);
void drawRaceIntroAnimatedBillboards(uint8_t* rdram, uint32_t task);
void initRaceIntroBillboard(uint8_t* rdram, uint32_t task);
void waitRaceIntroBillboardSpawn(uint8_t* rdram, uint32_t task);
void updateRaceIntroBillboard(uint8_t* rdram, uint32_t task);
void drawRaceIntroBillboard(uint8_t* rdram, uint32_t task);

// The 4-bit colour-indexed image load of a width x height image with its
// 16-colour palette (clamped, no mask or shift), as the decorations emit it.
void appendRaceDecorationTextureLoad(uint8_t* rdram, uint32_t image, uint32_t palette, uint32_t width, uint32_t height);

}  // namespace game
