#pragma once
// What the item projectile kinds share: their constants as one table, the
// launch from the owner racer, the flight step over the course, the hit loop,
// the target search of the steering kinds and the render family.

#include <cstdint>

namespace game::items {

// How a steering kind ends: a burst (sound 10 and an impact effect), a burst
// whose sound only plays when nothing was struck, or a fading impact.
enum class ProjectileEnd : uint8_t { Burst, BurstSilentOnStrike, FadingImpact };

// One kind's constants. Zero where the kind has none.
struct ItemProjectileKind {
    uint32_t update;           // N64 address of the update
    uint32_t render;           // N64 address of the render function
    uint16_t spriteEntry;      // of the item sprite table
    int32_t launchSpeed;       // S
    int16_t lifetime;          // at launch
    int32_t searchRange;       // steering kinds
    int16_t turnLimit;         // per frame
    uint32_t hitBit;           // hit-request bit
    uint8_t trailKind;         // of the trail puff
    ProjectileEnd end;         // steering kinds
    bool bounces;              // walls reflect it (sound 17) instead of ending it
    int16_t ownerStruckBelow;  // the owner is struck once the lifetime is below this; 0 never
    uint32_t rebuildByte;      // user-area record offset of the render's rebuild byte
    uint32_t quad;             // sprite vertices
};

// The kinds, in the order of the item use's items.
enum class ItemProjectileKindIndex : uint8_t {
    WideHoming,
    LongRangeHoming,
    CloseRangeHoming,
    Bouncing,
    AreaBlast,
    Shield,
    ThrownTrailImpact,
    FallingAction,
    Count
};
const ItemProjectileKind& itemProjectileKind(ItemProjectileKindIndex kind);

// Task kind and priority of every item-use projectile: one quota per owner.
inline constexpr uint32_t kItemProjectilePriority = 60;
inline constexpr uint32_t kItemProjectileRenderQueue = 1;
inline constexpr int32_t kItemProjectileHitRadius = 0x30000;  // 3.0

// The launch from the owner (the task's user id) with the kind's speed,
// lifetime and sprite.
void launchItemProjectile(uint8_t* rdram, uint32_t task, const ItemProjectileKind& kind);
// The flight step's move: along the heading, following the ground at 10.0,
// gravity 2.0; the horizontal velocity of the frame into vx, vz.
void moveItemProjectile(uint8_t* rdram, uint32_t task, int32_t& vx, int32_t& vz);
// The move and the wall test: a wall sets the lifetime to 0 and pushes the
// projectile out; true when it touched one.
bool flyItemProjectile(uint8_t* rdram, uint32_t task);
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

void initBouncingItemProjectile(uint8_t* rdram, uint32_t task);
void updateBouncingItemProjectile(uint8_t* rdram, uint32_t task);
void renderBouncingItemProjectile(uint8_t* rdram, uint32_t task);
void initAreaBlastItemProjectile(uint8_t* rdram, uint32_t task);
void updateAreaBlastItemProjectile(uint8_t* rdram, uint32_t task);
void renderAreaBlastItemProjectile(uint8_t* rdram, uint32_t task);
// heading is the fifth argument.
void createThrownTrailImpactProjectile(uint8_t* rdram, int32_t x, int32_t y, int32_t z, int16_t section,
                                       int16_t heading);
void initThrownTrailImpactProjectile(uint8_t* rdram, uint32_t task);
void updateThrownTrailImpactProjectile(uint8_t* rdram, uint32_t task);
void renderThrownTrailImpactProjectile(uint8_t* rdram, uint32_t task);
void initFallingActionProjectile(uint8_t* rdram, uint32_t task);
void updateFallingActionProjectile(uint8_t* rdram, uint32_t task);
void updateFallingActionProjectileLanded(uint8_t* rdram, uint32_t task);
void renderFallingActionProjectile(uint8_t* rdram, uint32_t task);
void initShieldProjectile(uint8_t* rdram, uint32_t task);
void updateShieldProjectile(uint8_t* rdram, uint32_t task);
void renderShieldProjectile(uint8_t* rdram, uint32_t task);

// The area blast's fading impact.
void spawnRaceUiFadingImpact(uint8_t* rdram, int32_t x, int32_t y, int32_t z, int16_t userId);
void initRaceUiFadingImpact(uint8_t* rdram, uint32_t task);
void updateRaceUiFadingImpact(uint8_t* rdram, uint32_t task);
void renderRaceUiFadingImpact(uint8_t* rdram, uint32_t task);
}  // namespace game
