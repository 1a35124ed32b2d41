#pragma once
// The menu scene model actor: up to six animated 3-D characters (model slots
// 0..5) for the main menu, the mode select, the pass award and the ending.
// Each slot's MainMenuSceneModel record lives in a relocatable heap block named
// by asset slot 45 + n, its two model assets in slots 51 + n and 57 + n, and
// the shared animation bank in slot 63; every function looks the record up
// through its handle on each call, since the heap may move blocks between
// frames. A slot whose record could not be allocated holds -1, and every
// function of that slot then does nothing. Game thread only.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game {

// MainMenuSceneModel, 776 bytes (the ending's effects read it at these offsets).
namespace scene_model {
inline constexpr Field<int16_t> slot{0x000};            // s16
inline constexpr Field<int16_t> character{0x002};       // s16
inline constexpr Field<int16_t> boardModel{0x004};      // s16
inline constexpr Field<uint16_t> boardTexture{0x006};   // s16
inline constexpr Field<uint16_t> viewport{0x008};       // u16
inline constexpr Field<uint32_t> firstFrame{0x00C};     // u32
inline constexpr Field<uint32_t> nextFrame{0x010};      // u32
inline constexpr Field<int16_t> framesLeft{0x014};      // s16, frames remaining plus one
inline constexpr Field<int16_t> frameCount{0x016};      // s16
inline constexpr uint32_t parts = 0x01C;                // 14 x 20 bytes
inline constexpr VectorField<int32_t> position{0x134};  // 3 x s32, 16.16
inline constexpr VectorField<int16_t> angles{0x140};    // 3 x s16
inline constexpr uint32_t worldTransforms = 0x148;      // 14 x FixedTransform
inline constexpr uint32_t size = 776;
inline constexpr uint32_t kPartCount = 14;
inline constexpr uint32_t kPartSize = 20;
inline constexpr uint32_t kFrameSize = 168;
constexpr uint32_t part(uint32_t record, uint32_t i) { return record + parts + kPartSize * i; }
constexpr uint32_t world(uint32_t record, uint32_t i) { return record + worldTransforms + 32 * i; }
}  // namespace scene_model

// A part record: parent index, part angles a, b, c, part offset x, y, z.
namespace scene_model_part {
inline constexpr Field<uint8_t> parent{0};        // u8, 0xFF = none
inline constexpr VectorField<int16_t> angles{2};  // 3 x s16
inline constexpr VectorField<int32_t> offset{8};  // 3 x s32, 16.16
}  // namespace scene_model_part

// An animation frame (168 bytes): each part's offset, in 1/32 units, and then
// each part's angles, 6 bytes a part.
namespace scene_model_frame {
inline constexpr VectorField<int16_t> offset{0};   // 3 x s16 of part 0
inline constexpr VectorField<int16_t> angles{84};  // 3 x s16 of part 0
inline constexpr uint32_t kPartStride = 6;
}  // namespace scene_model_frame

// A character's rest offsets: three s16 whole units a part, part 0 first.
namespace scene_model_rest {
inline constexpr VectorField<int16_t> offset{0};  // 3 x s16 of part 0
inline constexpr uint32_t kPartStride = 6;
}  // namespace scene_model_rest

// An entry of the model asset range tables.
namespace scene_model_asset_range {
inline constexpr Field<uint32_t> romStart{0};
inline constexpr Field<uint32_t> romEnd{4};
inline constexpr uint32_t kEntrySize = 8;
}  // namespace scene_model_asset_range

// Asset slots of model slot n and the shared animation bank.
constexpr uint32_t sceneModelRecordSlot(int32_t n) { return static_cast<uint32_t>(45 + n); }
constexpr uint32_t sceneModelAssetASlot(int32_t n) { return static_cast<uint32_t>(51 + n); }
constexpr uint32_t sceneModelAssetBSlot(int32_t n) { return static_cast<uint32_t>(57 + n); }
inline constexpr uint32_t kSceneModelAnimationBankSlot = 63;

// Game data (from the player's ROM), only read; indexed by character.
inline constexpr uint32_t menuSceneModelAssetARanges = 0x800D4020;  // 8 bytes each: ROM start, end
inline constexpr uint32_t menuSceneModelAssetBRanges = 0x800D4050;
inline constexpr TableCell<uint32_t> menuSceneModelSkeletons{0x800D3EE4};  // u32 each: 14 x 3 s16 rest offsets
inline constexpr uint32_t menuSceneModelPartDisplayLists = 0x800D3CB0;     // 13 x u32 each, 52 bytes apart

// The two animation banks.
inline constexpr uint32_t kMenuAnimationBankRomStart = 0x00215BE0;
inline constexpr uint32_t kMenuAnimationBankRomEnd = 0x0021D9D0;
inline constexpr uint32_t kEndingAnimationBankRomStart = 0x005E34A0;
inline constexpr uint32_t kEndingAnimationBankRomEnd = 0x00608560;

// The render queue the models draw from (the third scene layer).
inline constexpr uint32_t sceneModelRenderQueue = 0x801248B0;

// The record of slot n at its current address, 0 for an empty slot.
uint32_t getMainMenuSceneModel(uint8_t* rdram, int16_t n);
void setMainMenuSceneModelAnimation(uint8_t* rdram, int16_t n, int32_t animation);
int32_t stepMainMenuSceneModelAnimation(uint8_t* rdram, int16_t n);
void loopMainMenuSceneModelAnimation(uint8_t* rdram, int16_t n);
void applyMainMenuSceneModelAnimationFrame(uint8_t* rdram, uint32_t record);
void setMainMenuSceneModelPosition(uint8_t* rdram, int16_t n, int32_t x, int32_t y, int32_t z);
void setMainMenuSceneModelRotation(uint8_t* rdram, int16_t n, int16_t x, int16_t y, int16_t z);
void updateMainMenuSceneModelTransforms(uint8_t* rdram, uint32_t record);
void addMainMenuSceneModelDrawCallback(uint8_t* rdram, int16_t n);
void addMainMenuSceneModelDrawCallbackForViewport0(uint8_t* rdram, int16_t n);
void addMainMenuSceneModelDrawCallbackForViewport(uint8_t* rdram, int16_t n, uint16_t viewport);
void addMainMenuSceneModelTexturedDrawCallback(uint8_t* rdram, int16_t n, int16_t boardModel, int16_t boardTexture);
void addMainMenuSceneModelTexturedDrawCallbackWithUnusedArg(uint8_t* rdram, int16_t n, int16_t boardModel,
                                                            int16_t boardTexture, uint32_t unused);
void drawMainMenuSceneModel(uint8_t* rdram, uint32_t record);
void drawTexturedMainMenuSceneModel(uint8_t* rdram, uint32_t record);

}  // namespace game
