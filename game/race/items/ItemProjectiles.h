#pragma once
// What the item projectile kinds share: their constants as one table, the
// launch from the owner racer, the flight step over the course, the hit loop,
// the target search of the steering kinds and the render family.

#include <cstdint>

namespace game::items {

enum class BurstSound : uint8_t { Always, OnlyWhenNothingStruck };

// One kind's constants. Zero where the kind has none.
struct ItemProjectileKind {
    uint32_t update;        // N64 address of the update
    uint32_t render;        // N64 address of the render function
    uint16_t spriteEntry;   // of the item sprite table
    int32_t launchSpeed;    // S
    int16_t lifetime;       // at launch
    int32_t searchRange;    // steering kinds
    int16_t turnLimit;      // per frame
    uint32_t hitBit;        // hit-request bit
    uint8_t trailKind;      // of the trail puff
    BurstSound burstSound;  // homing kinds
    uint32_t rebuildByte;   // user-area record offset of the render's rebuild byte
    uint32_t quad;          // sprite vertices
};

// The kinds, in the order of the item use's items.
enum class ItemProjectileKindIndex : uint8_t { WideHoming, LongRangeHoming, CloseRangeHoming, Count };
const ItemProjectileKind& itemProjectileKind(ItemProjectileKindIndex kind);

// Task kind and priority of every item-use projectile: one quota per owner.
inline constexpr uint32_t kItemProjectilePriority = 60;
inline constexpr uint32_t kItemProjectileRenderQueue = 1;
inline constexpr int32_t kItemProjectileHitRadius = 0x30000;  // 3.0

// The launch from the owner (the task's user id) with the kind's speed,
// lifetime and sprite.
void launchItemProjectile(uint8_t* rdram, uint32_t task, const ItemProjectileKind& kind);
// One flight step: moves along the heading, follows the ground at 10.0,
// gravity 2.0, and a wall sets the lifetime to 0 and pushes the projectile out.
void flyItemProjectile(uint8_t* rdram, uint32_t task);
// The render family's one body.
void renderItemProjectile(uint8_t* rdram, uint32_t task, uint32_t rebuildByte, uint32_t quad, bool blinks);

}  // namespace game::items

namespace game {
// The target search (position address, range, heading, excluded racer, address
// of the s16 out angle): the nearest qualifying racer 0..3, or -1.
int32_t findRaceItemProjectileHomingTarget(uint8_t* rdram, uint32_t position, int32_t range, int16_t heading,
                                           int32_t excludedRacer, uint32_t outAngle);

void initWideHomingItemProjectile(uint8_t* rdram, uint32_t task);
void initLongRangeHomingItemProjectile(uint8_t* rdram, uint32_t task);
void initCloseRangeHomingItemProjectile(uint8_t* rdram, uint32_t task);
void updateWideHomingItemProjectile(uint8_t* rdram, uint32_t task);
void updateLongRangeHomingItemProjectile(uint8_t* rdram, uint32_t task);
void updateCloseRangeHomingItemProjectile(uint8_t* rdram, uint32_t task);
void renderWideHomingItemProjectile(uint8_t* rdram, uint32_t task);
void renderLongRangeHomingItemProjectile(uint8_t* rdram, uint32_t task);
void renderCloseRangeHomingItemProjectile(uint8_t* rdram, uint32_t task);
}  // namespace game
