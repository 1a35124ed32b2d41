#pragma once
// The course's decorations: the scrolling textures, the water layers, the
// FrostelMountain snow, the start/finish sprites and the rank models. Their task layouts (offsets from the start of the
// CallbackTask record), the game data tables they read in place and their
// plain game functions.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game {

namespace course {

// ---- Scrolling textures: one task per table entry (user id 0..7) ----
inline constexpr uint32_t raceCourseScrollingTextureTable = 0x800D5FF0;           // 8 bytes per user id
inline constexpr uint32_t raceCourseScrollingTextureSoundPositions = 0x800D6030;  // 12 bytes per index
namespace scrolling_texture_entry {
inline constexpr uint32_t stride = 8;
inline constexpr Field<uint32_t> displayList{0x00};   // u32
inline constexpr Field<uint16_t> picture{0x04};       // u16: entry of the slot 28 AssetTable
inline constexpr Field<uint8_t> lateQueue{0x06};      // u8
inline constexpr Field<uint8_t> soundPosition{0x07};  // u8
}  // namespace scrolling_texture_entry
namespace scrolling_texture {
inline constexpr Field<uint32_t> textureImage{0x18};
inline constexpr Field<uint32_t> texturePalette{0x1C};
inline constexpr Field<int16_t> scrollOffset{0x20};          // s16: 0, 2 .. 62
inline constexpr Field<uint32_t> geometryDisplayList{0x24};  // u32
inline constexpr Field<uint32_t> useLateQueue{0x28};         // s32
inline constexpr Field<uint32_t> soundPositionIndex{0x2C};   // s32
inline constexpr int16_t kLoopSound = 14;
}  // namespace scrolling_texture

// ---- Start/finish sprites: user id 0 the start, 1 the finish ----
inline constexpr uint32_t courseStartFinishSpriteQuads = 0x800D6350;  // 64 bytes per user id
inline constexpr uint32_t snowBeginDisplayList = 0x800D6270;
inline constexpr uint32_t kStartFinishPictureAssetSlot = 29;
namespace start_finish_sprite {
inline constexpr uint32_t position = 0x18;  // 3 x s32
inline constexpr uint32_t heading = 0x24;   // s16: the spawn query's heading, not used
inline constexpr Field<uint32_t> frameVertices{0x48};
inline constexpr Field<int16_t> scrollOffset{0x4C};  // s16: 0, 4 .. 60
inline constexpr Field<uint32_t> normalImage{0x50};
inline constexpr Field<uint32_t> finalLapImage{0x54};
inline constexpr Field<uint32_t> normalPalette{0x58};
inline constexpr Field<uint32_t> finalLapPalette{0x5C};
inline constexpr Field<uint8_t> rebuildVertices{0x62};  // u8
}  // namespace start_finish_sprite

// ---- Rank models: user id 0 on surface 1, 1 on the finish surface ----
inline constexpr uint32_t raceCourseRankModelDisplayLists = 0x800D6400;  // 16 bytes per course id
// One of a course's two entries (user id 0, then 1): its two display lists.
namespace rank_model_display_lists {
inline constexpr Field<uint32_t> normal{0};
inline constexpr Field<uint32_t> finalLap{4};
inline constexpr uint32_t size = 8;
}  // namespace rank_model_display_lists
namespace rank_model {
inline constexpr uint32_t position = 0x18;        // 3 x s32
inline constexpr uint32_t modelTransform = 0x24;  // FixedTransform
inline constexpr Field<uint32_t> modelMatrix{0x44};
inline constexpr Field<uint32_t> normalDisplayList{0x48};
inline constexpr Field<uint32_t> finalLapDisplayList{0x4C};
inline constexpr Field<uint8_t> rebuildMatrices{0x50};  // u8
inline constexpr Field<int16_t> heading{0x52};          // s16: the spawn query's heading
}  // namespace rank_model

// ---- Water layers: one task per table entry ----
inline constexpr uint32_t courseWaterLayerTable = 0x800DA804;  // 20 bytes per user id
namespace water_layer_entry {
inline constexpr uint32_t stride = 20;
inline constexpr Field<uint32_t> setupDisplayList{0x00};
inline constexpr Field<uint32_t> surfaceDisplayList{0x04};
inline constexpr Field<uint32_t> vertexOffset{0x08};  // u32, low 24 bits: in the course model block
inline constexpr Field<int16_t> vertexCount{0x0C};    // s16
inline constexpr Field<uint16_t> flags{0x0E};         // s16: bit 0 the late queue
inline constexpr Field<uint16_t> picture{0x10};       // u16: entry of the slot 28 AssetTable
}  // namespace water_layer_entry
namespace water_layer {
inline constexpr Field<uint32_t> textureImage{0x18};
inline constexpr Field<uint32_t> texturePalette{0x1C};
inline constexpr Field<int16_t> scrollOffset{0x20};  // s16: 0, 1984 .. 64, 0
inline constexpr Field<uint32_t> frameVertices{0x24};
inline constexpr Field<uint32_t> sourceVertices{0x28};
inline constexpr Field<int16_t> vertexCount{0x2C};  // s16
inline constexpr Field<uint32_t> setupDisplayList{0x30};
inline constexpr Field<uint32_t> surfaceDisplayList{0x34};
inline constexpr Field<uint32_t> useLateQueue{0x38};  // s32
}  // namespace water_layer

// ---- FrostelMountain snow: one task, a heap block of flakes ----
inline constexpr uint32_t snowFlakeVertices = 0x800D63D0;  // 3 vertices
inline constexpr uint32_t kSnowParticleAssetSlot = 37;
namespace snow_particles {
inline constexpr Field<uint32_t> particles{0x18};  // u32: the block's base, or 0 without one
inline constexpr Field<uint32_t> palette{0x1C};
inline constexpr Field<uint32_t> image{0x20};
inline constexpr Field<int16_t> count{0x24};  // s16: 15 or 60
inline constexpr uint16_t kPicture = 66;
inline constexpr int32_t kDrift = 0xA0000;
inline constexpr int32_t kFall = 0x30000;
inline constexpr int32_t kCube = 0x1000000;  // 256.0
}  // namespace snow_particles

}  // namespace course

void initCourseWaterLayer(uint8_t* rdram, uint32_t task);
void updateCourseWaterLayer(uint8_t* rdram, uint32_t task);
void renderCourseWaterLayer(uint8_t* rdram, uint32_t task);

void initFrostelMountainSnowParticles(uint8_t* rdram, uint32_t task);
void updateFrostelMountainSnowParticles(uint8_t* rdram, uint32_t task);
void renderFrostelMountainSnowParticles(uint8_t* rdram, uint32_t task);

void initRaceCourseScrollingTexture(uint8_t* rdram, uint32_t task);
void updateRaceCourseScrollingTexture(uint8_t* rdram, uint32_t task);
void renderRaceCourseScrollingTexture(uint8_t* rdram, uint32_t task);

void initCourseStartFinishSprite(uint8_t* rdram, uint32_t task);
void updateCourseStartFinishSprite(uint8_t* rdram, uint32_t task);
void renderCourseStartFinishSprite(uint8_t* rdram, uint32_t task);

void initRaceCourseRankModel(uint8_t* rdram, uint32_t task);
void updateRaceCourseRankModel(uint8_t* rdram, uint32_t task);
void renderRaceCourseRankModel(uint8_t* rdram, uint32_t task);

}  // namespace game
