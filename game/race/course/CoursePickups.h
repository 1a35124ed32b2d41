#pragma once
// The course's pickups and score objects: the prize boxes and their shards,
// the texture markers, the coin markers and collectible sprites and the score
// attack rings. Their task layouts (offsets from the start of the CallbackTask
// record), the game data tables they read and write in place, the texture load
// they share, and their plain game functions.

#include <cstdint>

#include "game/frame/GuestCells.h"

namespace game {

namespace course {

// ---- Drawing shared by the camera-facing quads ----
inline constexpr uint32_t markerBeginDisplayList = 0x800D9D00;
inline constexpr uint32_t markerEndDisplayList = 0x800D9D40;
inline constexpr uint32_t kLoadModelViewMatrix = 0x01020040;      // G_MTX: model-view, load, no push
inline constexpr uint32_t kMultiplyModelViewMatrix = 0x01000040;  // G_MTX: model-view, multiply, no push
inline constexpr uint32_t kLoadFourVertices = 0x0400103F;         // G_VTX: 4 vertices at slot 0
inline constexpr uint32_t kQuadTriangles0 = 0xB1060402;           // G_TRI2: 3-2-1 and 3-1-0
inline constexpr uint32_t kQuadTriangles1 = 0x00060200;
// The AssetTable of the course pictures and the coin markers' own.
inline constexpr uint32_t kCoursePictureAssetSlot = 28;
inline constexpr uint32_t kCoinPictureAssetSlot = 31;

// ---- Race pickups: one task per placement ----
inline constexpr uint32_t racePickupPlacementTable = 0x800D9518;  // 16 bytes per task user id
inline constexpr uint32_t racePickupItemPrizeTable = 0x800D9498;  // 4 rows (racePlace) of 16
inline constexpr uint32_t racePickupActionPrizeTable = 0x800D94D8;
inline constexpr uint32_t pickupBillboardVertices = 0x800D92D8;
inline constexpr uint32_t pickupBoxVertices = 0x800D9358;
inline constexpr uint32_t itemPickupEmblemDisplayList = 0x02003A38;
inline constexpr uint32_t actionPickupEmblemDisplayList = 0x02003AB8;
namespace race_pickup_placement {
inline constexpr uint32_t stride = 16;
inline constexpr uint32_t x = 0x00;          // s32, then y and z
inline constexpr Field<int16_t> yaw{0x0C};   // s16
inline constexpr Field<int16_t> kind{0x0E};  // s16
}  // namespace race_pickup_placement
namespace race_pickup {
inline constexpr Field<int16_t> respawnTimer{0x18};           // s16
inline constexpr Field<int16_t> rebuildMatrices{0x1A};        // s16
inline constexpr VectorField<int32_t> basePosition{0x1C};     // 3 x s32
inline constexpr VectorField<int32_t> displayPosition{0x28};  // 3 x s32
inline constexpr uint32_t boxTransform = 0x34;                // FixedTransform
inline constexpr Field<uint32_t> billboardMatrix{0x54};       // u32
inline constexpr Field<uint32_t> boxMatrix{0x58};
inline constexpr Field<uint32_t> emblemMatrix{0x5C};
inline constexpr Field<int32_t> verticalSpeed{0x60};  // s32
inline constexpr Field<uint32_t> billboardImage{0x64};
inline constexpr Field<uint32_t> billboardPalette{0x68};
inline constexpr Field<uint32_t> sideImage{0x74};
inline constexpr Field<uint32_t> sidePalette{0x78};
inline constexpr Field<uint32_t> topImage{0x7C};
inline constexpr Field<uint32_t> topPalette{0x80};
inline constexpr Field<int16_t> yaw{0x84};           // s16
inline constexpr Field<int16_t> kind{0x86};          // s16: 0 item pickup, else action pickup
inline constexpr int32_t kBillboardLift = 0x140000;  // 20.0
inline constexpr int32_t kTouchRadius = 0xBF000;
inline constexpr int32_t kTouchHeight = 0x170000;
inline constexpr int32_t kPushRadius = 0xC0000;
inline constexpr int32_t kPushHeight = 0x180000;
inline constexpr uint32_t kUntouchedHitBits = 0x0800;
inline constexpr int32_t kPrice = 100;
inline constexpr int32_t kCollectedHop = 0x60000;
inline constexpr int32_t kBounceHop = 0x30000;
inline constexpr int32_t kHopGravity = 0x10000;
inline constexpr int16_t kRespawnFrames = 16;
inline constexpr int32_t kRespawnRise = 0x14000;  // 1.25 per frame
inline constexpr int32_t kEmblemLift = 0x300000;
inline constexpr int16_t kSound = 31;
inline constexpr uint16_t kBillboardPicture = 30;
inline constexpr uint16_t kItemSidePicture = 32;
inline constexpr uint16_t kActionSidePicture = 33;
inline constexpr uint16_t kTopPicture = 34;
inline constexpr uint32_t kShardCount = 8;
}  // namespace race_pickup

// ---- Pickup shards: one task of quota kind 5 per shard ----
inline constexpr uint32_t pickupShardVelocityTable = 0x800D9BD8;  // 8 x (s32 x, y, z)
namespace pickup_shard {
inline constexpr Field<int16_t> shardIndex{0x10};      // s16, the task's user id
inline constexpr VectorField<int32_t> position{0x18};  // 3 x s32
inline constexpr VectorField<int32_t> velocity{0x24};  // 3 x s32
inline constexpr Field<int16_t> angleX{0x30};          // s16, then angleY, angleZ
inline constexpr Field<int16_t> angleY{0x32};
inline constexpr Field<int16_t> angleZ{0x34};
inline constexpr Field<int16_t> spinX{0x36};  // s16, then spinY, spinZ
inline constexpr Field<int16_t> spinY{0x38};
inline constexpr Field<int16_t> spinZ{0x3A};
inline constexpr Field<int16_t> lifetime{0x3C};  // s16
inline constexpr Field<uint32_t> shardMatrix{0x40};
inline constexpr Field<uint8_t> rebuildMatrices{0x44};  // u8
inline constexpr Field<uint32_t> shardPalette{0x48};
inline constexpr Field<uint32_t> shardImage{0x4C};
inline constexpr int16_t kLifetime = 10;
inline constexpr uint16_t kKind = 5;
inline constexpr uint16_t kPriority = 59;
}  // namespace pickup_shard

// ---- Texture markers: one task for the course's list ----
inline constexpr TableCell<uint32_t> courseTextureMarkerLists{0x800DA0B8};  // u32 per course id
inline constexpr uint32_t courseTextureMarkerQuads = 0x800D9C40;            // 64 bytes per kind
inline constexpr uint32_t kTextureMarkerMatrixAssetSlot = 33;
namespace course_texture_marker {
inline constexpr uint32_t stride = 16;
inline constexpr Field<int8_t> kind{0x00};  // s8; -1 ends the list
inline constexpr uint32_t x = 0x04;         // s32, then y and z
inline constexpr int8_t kEndOfList = -1;
}  // namespace course_texture_marker
namespace course_texture_markers {
inline constexpr Field<uint32_t> markerMatrices{0x18};  // u32, or 0
}

// ---- Coin markers and collectible sprites: one task for a course's list ----
// Each list table ends where its member's quad begins: room for the eleven
// course ids in the coins' and for ten in the collectibles'.
inline constexpr ArrayCell<uint32_t, 11> raceCourseCoinMarkerLists{0x800D693C};     // 11 x u32 by course id
inline constexpr uint32_t coinMarkerQuad = 0x800D6968;                              // 4 vertices
inline constexpr ArrayCell<uint32_t, 10> courseCollectibleSpriteLists{0x800D91E8};  // 10 x u32 by course id
inline constexpr uint32_t collectibleSpriteQuad = 0x800D9210;
static_assert(raceCourseCoinMarkerLists + 4 * raceCourseCoinMarkerLists.size == coinMarkerQuad);
static_assert(courseCollectibleSpriteLists + 4 * courseCollectibleSpriteLists.size == collectibleSpriteQuad);
inline constexpr uint32_t kSpriteMarkerMatrixAssetSlot = 36;  // both members
namespace course_sprite_placement {
inline constexpr uint32_t stride = 16;
inline constexpr Field<int16_t> active{0x00};     // s16
inline constexpr Field<int16_t> imageBase{0x02};  // s16; -1 ends the list
inline constexpr uint32_t position = 0x04;        // 3 x s32
inline constexpr int16_t kEndOfList = -1;
}  // namespace course_sprite_placement
namespace course_sprite_markers {
inline constexpr Field<uint32_t> markerMatrices{0x18};  // u32, or 0
inline constexpr Field<int16_t> animationFrame{0x1C};   // s16, 0..5
inline constexpr Field<int16_t> markerCount{0x1E};      // s16
}  // namespace course_sprite_markers

// ---- Score attack rings: one task for the course's list ----
inline constexpr TableCell<uint32_t> raceScoreAttackRingLists{0x800D761C};  // u32 per course id
inline constexpr uint32_t scoreAttackRingDisplayList = 0x020019C0;
inline constexpr uint32_t kScoreAttackRingMatrixAssetSlot = 38;
namespace score_attack_ring {
inline constexpr uint32_t stride = 20;
inline constexpr Field<int16_t> state{0x00};    // s16: 1 standing, 0 hit, -1 ends the list
inline constexpr uint32_t position = 0x04;      // 3 x s32
inline constexpr Field<int16_t> heading{0x10};  // s16
inline constexpr int16_t kEndOfList = -1;
}  // namespace score_attack_ring
namespace score_attack_rings {
inline constexpr Field<uint32_t> ringMatrices{0x18};  // u32, or 0
inline constexpr Field<int16_t> ringCount{0x1C};      // s16
}  // namespace score_attack_rings
// A node of a racer's attack volume list.
namespace race_attack_volume {
inline constexpr Field<uint32_t> next{0x00};           // u32, 0 ends the list
inline constexpr VectorField<int32_t> position{0x04};  // 3 x s32
inline constexpr Field<int32_t> radius{0x10};          // s32
inline constexpr Field<uint8_t> spent{0x14};           // u8
}  // namespace race_attack_volume

// Appends the standard load of a 4-bit colour-indexed texture of width x
// height texels (tile 0, palette 0, clamped, no masks) and of its 16-colour
// palette: thirteen commands.
void appendCi4TextureLoad(uint8_t* rdram, uint32_t image, uint32_t palette, uint32_t width, uint32_t height);

// A heap block of `count` console matrices whose handle goes into asset slot
// `slot`: its base, or 0 when the heap has no room (reported on stderr, naming
// `what`), where the game would go on with address 0.
uint32_t allocCourseMatrixBlock(uint8_t* rdram, uint32_t slot, uint32_t count, const char* what);

}  // namespace course

void initRacePickup(uint8_t* rdram, uint32_t task);
void updateRacePickupIdle(uint8_t* rdram, uint32_t task);
void updateRacePickupCollected(uint8_t* rdram, uint32_t task);
void updateRacePickupBounce(uint8_t* rdram, uint32_t task);
void updateRacePickupRespawn(uint8_t* rdram, uint32_t task);
void renderRacePickupIdle(uint8_t* rdram, uint32_t task);
void renderRacePickupBase(uint8_t* rdram, uint32_t task);
void renderRacePickupRespawn(uint8_t* rdram, uint32_t task);

// A shard task at (x, y, z) turned by yaw, or nothing when quota kind 5 is
// used up; shardIndex (0..7) is the fifth argument.
void spawnPickupShardParticle(uint8_t* rdram, int32_t x, int32_t y, int32_t z, int16_t yaw, int16_t shardIndex);
void initPickupShardParticle(uint8_t* rdram, uint32_t task);
void updatePickupShardParticle(uint8_t* rdram, uint32_t task);
void renderPickupShardParticle(uint8_t* rdram, uint32_t task);

void updateCourseTextureMarkers(uint8_t* rdram, uint32_t task);
void renderCourseTextureMarkers(uint8_t* rdram, uint32_t task);

void updateRaceCourseCoinMarkers(uint8_t* rdram, uint32_t task);
void renderRaceCourseCoinMarkers(uint8_t* rdram, uint32_t task);
void updateCourseCollectibleSprites(uint8_t* rdram, uint32_t task);
void renderCourseCollectibleSprites(uint8_t* rdram, uint32_t task);

void updateRaceScoreAttackRings(uint8_t* rdram, uint32_t task);
void renderRaceScoreAttackRings(uint8_t* rdram, uint32_t task);

}  // namespace game
