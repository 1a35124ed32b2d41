// The item projectiles' shared model: the per-kind constants, the launch from
// the owner racer, the flight step over the course, the homing target search,
// the render family, and the three homing kinds that steer toward the nearest
// racer ahead and burst on a strike, a wall or the end of their lifetime.

#include "game/race/items/ItemProjectiles.h"

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/camera/RaceCamera.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/items/FunctionIds.h"
#include "game/race/items/ItemBillboards.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "game/race/racer/RacerServices.h"

namespace game {

using namespace items;

namespace {
namespace ip = race_item_projectile;

constexpr ItemProjectileKind kKinds[] = {
    // update, render, sprite, S, lifetime, range, turn, hit bit, trail, burst sound, rebuild, quad
    {addr::updateWideHomingItemProjectile, addr::renderWideHomingItemProjectile, 0, 0x130000, 300, 0x1600000, 28,
     0x0008, 0, BurstSound::Always, ip::rebuild, raceProjectileTrailQuad},
    {addr::updateLongRangeHomingItemProjectile, addr::renderLongRangeHomingItemProjectile, 1, 0x130000, 300, 0x1200000,
     18, 0x0100, 1, BurstSound::Always, ip::rebuild, raceProjectileTrailQuad},
    {addr::updateCloseRangeHomingItemProjectile, addr::renderCloseRangeHomingItemProjectile, 2, 0x150000, 300, 0xE00000,
     24, 0x0010, 2, BurstSound::OnlyWhenNothingStruck, ip::rebuild, raceProjectileTrailQuad},
};

int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t magnitude(int32_t v) { return v < 0 ? wrapSub(0, v) : v; }
// The low word of a 64-bit value (products and quotients toward zero).
int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v)); }
uint64_t squareSum(int32_t a, int32_t b) {
    return static_cast<uint64_t>(int64_t{a} * a) + static_cast<uint64_t>(int64_t{b} * b);
}

uint16_t ownerOf(const uint8_t* rdram, uint32_t task) { return load_u16(rdram, task + callback_task::userId); }

void setVector(uint8_t* rdram, uint32_t at, int32_t x, int32_t y, int32_t z) {
    store_s32(rdram, at, x);
    store_s32(rdram, at + 4, y);
    store_s32(rdram, at + 8, z);
}
}  // namespace

namespace items {

const ItemProjectileKind& itemProjectileKind(ItemProjectileKindIndex kind) {
    return kKinds[static_cast<uint32_t>(kind)];
}

void launchItemProjectile(uint8_t* rdram, uint32_t task, const ItemProjectileKind& kind) {
    store_s16(rdram, task + ip::lifetime, kind.lifetime);
    store_s16(rdram, task + ip::target, -1);
    const uint32_t owner = racePlayerRecord(ownerOf(rdram, task));
    const uint32_t part0 = owner + race_player::partTransforms;
    const bool rear = (load_u32(rdram, owner + race_player::stateFlags) & race_player_flag::ridingBackward) != 0;
    // The owner's forward axis in world space (1.12).
    setVector(rdram, task + ip::workIn, rear ? -4096 : 4096, 0, 0);
    transformVec3iByFixedMatrix(rdram, part0, task + ip::workIn, task + ip::workOut);
    const int32_t dx = load_s32(rdram, task + ip::workOut);
    const int32_t dy = load_s32(rdram, task + ip::workOut + 4);
    const int32_t dz = load_s32(rdram, task + ip::workOut + 8);
    const auto len = static_cast<int64_t>(integerSquareRoot64(squareSum(dx, dz)));
    const int32_t s = kind.launchSpeed;
    const int32_t climb = len != 0 ? low32(int64_t{s} * dy / len) : wrapSub(0, s);
    store_s32(rdram, task + ip::speed, wrapSub(0, s));
    store_s32(rdram, task + ip::verticalVelocity, wrapAdd(climb, load_s32(rdram, owner + race_player::velocityY)));
    store_s16(rdram, task + ip::heading,
              static_cast<int16_t>(load_s16(rdram, owner + race_player::heading) + (rear ? 0x800 : 0)));
    // 16.0 along the launch direction and 40.0 up, in the racer's frame.
    setVector(rdram, task + ip::workIn, rear ? -0x100000 : 0x100000, 0x280000, 0);
    transformVec3iByFixedMatrix(rdram, part0, task + ip::workIn, task + ip::position);
    addVector(rdram, task + ip::position, part0 + kFixedTransformTranslationOffset);
    store_s16(rdram, task + ip::sectionHint, load_s16(rdram, owner + 0x502));
    getAssetTableImageAndPalette(rdram, spriteTable(rdram, kRaceItemSpriteSlot), kind.spriteEntry, task + ip::image,
                                 task + ip::palette);
}

void flyItemProjectile(uint8_t* rdram, uint32_t task) {
    const int16_t heading = load_s16(rdram, task + ip::heading);
    const int32_t speed = load_s32(rdram, task + ip::speed);
    const int32_t vx = low32(int64_t{fixedSine(rdram, heading)} * speed / 4096);
    const int32_t vz = low32(int64_t{fixedCosine(rdram, heading)} * speed / 4096);
    const int32_t oldY = load_s32(rdram, task + ip::position + 4);
    const int32_t x = wrapAdd(load_s32(rdram, task + ip::position), vx);
    int32_t y = wrapAdd(oldY, load_s32(rdram, task + ip::verticalVelocity));
    const int32_t z = wrapAdd(load_s32(rdram, task + ip::position + 8), vz);
    const int32_t hint = findRaceCourseSurfaceFromHint(rdram, load_s16(rdram, task + ip::sectionHint), x, z);
    store_s16(rdram, task + ip::sectionHint, static_cast<int16_t>(hint));
    const int32_t floor = wrapAdd(getRaceCourseSurfaceHeight(rdram, static_cast<int16_t>(hint), x, z), 0xA0000);
    if (floor > y) {
        y = floor;
    }
    store_s32(rdram, task + ip::verticalVelocity, wrapSub(wrapSub(y, oldY), 0x20000));
    setVector(rdram, task + ip::position, x, y, z);
    resolveRaceCourseSurfaceCollision(rdram, static_cast<int16_t>(hint), x, z, 0x20000, task + ip::workPush,
                                      task + ip::workPush + 4);
    const int32_t px = load_s32(rdram, task + ip::workPush);
    const int32_t pz = load_s32(rdram, task + ip::workPush + 4);
    if (px != 0 || pz != 0) {
        store_s16(rdram, task + ip::lifetime, 0);
        store_s32(rdram, task + ip::position, wrapAdd(x, px));
        store_s32(rdram, task + ip::position + 8, wrapAdd(z, pz));
    }
}

void renderItemProjectile(uint8_t* rdram, uint32_t task, uint32_t rebuildByte, uint32_t quad, bool blinks) {
    if (firstViewportPass(rdram)) {
        store_u8(rdram, task + rebuildByte, 1);
    }
    if (blinks && load_s16(rdram, task + ip::target) <= 30 && (load_s16(rdram, drawFrameCounter) & 1) == 0) {
        return;  // the falling action's lifetime is its +0x22
    }
    if (isPositionNearCurrentRaceViewportCamera(rdram, task + ip::position) == 0) {
        return;
    }
    if (load_u8(rdram, task + rebuildByte) != 0) {
        store_u8(rdram, task + rebuildByte, 0);
        store_u32(rdram, task + ip::matrix, buildBillboardMatrix(rdram, task + ip::workTransform, task + ip::position));
    }
    const uint32_t matrix = load_u32(rdram, task + ip::matrix);
    if (matrix == 0) {
        return;
    }
    const BillboardStyle style{RenderStatePrefix::List,  raceBillboardRenderState, false, 16, quad,
                               raceBillboardRestoreState};
    appendBillboard(rdram, style, load_u32(rdram, task + ip::image), load_u32(rdram, task + ip::palette), 0, matrix);
}

}  // namespace items

int32_t findRaceItemProjectileHomingTarget(uint8_t* rdram, uint32_t position, int32_t range, int16_t heading,
                                           int32_t excludedRacer, uint32_t outAngle) {
    int32_t best = -1;
    int32_t bestDistance = wrapAdd(range, 0x1000);
    const int32_t x = load_s32(rdram, position);
    const int32_t y = load_s32(rdram, position + 4);
    const int32_t z = load_s32(rdram, position + 8);
    for (int32_t i = 0; i < static_cast<int32_t>(kRacePlayerCount); ++i) {
        const uint32_t racer = racePlayerRecord(static_cast<uint32_t>(i));
        if (i == excludedRacer || load_s16(rdram, racer + race_player::invisibleTimer) != 0 ||
            (load_u32(rdram, racer + race_player::stateFlags) & 0x00402000u) != 0 ||
            load_u8(rdram, racer + race_player::isRacing) == 0) {
            continue;
        }
        const int32_t rx = load_s32(rdram, racer + race_player::positionX);
        const int32_t rz = load_s32(rdram, racer + race_player::positionZ);
        const int32_t dx = wrapSub(rx, x);
        const int32_t dz = wrapSub(rz, z);
        if (magnitude(dx) >= range ||
            magnitude(wrapSub(load_s32(rdram, racer + race_player::lowerPositionY), y)) >= range ||
            magnitude(dz) >= range) {
            continue;
        }
        const int16_t angle = calculateFixedAngleBetweenXZPoints(rdram, x, z, rx, rz);
        if ((static_cast<uint32_t>(angle - heading + 0x380) & 0xFFF) >= 0x700) {
            continue;
        }
        const auto distance = static_cast<int32_t>(integerSquareRoot64(squareSum(dx, dz)));
        if (distance >= range || distance >= bestDistance) {
            continue;
        }
        best = i;
        bestDistance = distance;
        store_s16(rdram, outAngle, angle);
    }
    return best;
}

PHC_PLAIN_FUNCTION(findRaceItemProjectileHomingTarget)

// ---- Homing kinds ----

namespace {

// One homing update: steer, fly, strike, burst or count down and leave a puff.
void updateHoming(uint8_t* rdram, uint32_t task, const ItemProjectileKind& kind) {
    if (!raceFrozen(rdram)) {
        const uint16_t owner = ownerOf(rdram, task);
        const int32_t target = findRaceItemProjectileHomingTarget(rdram, task + ip::position, kind.searchRange,
                                                                  load_s16(rdram, task + ip::heading),
                                                                  static_cast<int16_t>(owner), task + ip::workAngle);
        store_s16(rdram, task + ip::target, static_cast<int16_t>(target));
        if (target != -1) {
            store_u8(rdram, racePlayerRecord(static_cast<uint32_t>(target)) + 0x51A, 1);
            const int16_t heading = load_s16(rdram, task + ip::heading);
            int32_t d = (load_s16(rdram, task + ip::workAngle) - heading) & 0xFFF;
            if (d > 0x800) {
                d -= 0x1000;
            }
            d = d < -kind.turnLimit ? -kind.turnLimit : d > kind.turnLimit ? kind.turnLimit : d;
            store_s16(rdram, task + ip::heading, static_cast<int16_t>(heading + d));
        }
        flyItemProjectile(rdram, task);
        bool struck = false;
        for (uint16_t i = 0; i < kRacePlayerCount; ++i) {
            if (i == owner) {
                continue;
            }
            if (tryApplyRacePlayerItemHit(rdram, task + ip::position, kItemProjectileHitRadius, kind.hitBit,
                                          static_cast<int16_t>(i)) != 0) {
                store_s16(rdram, racePlayerRecord(i) + race_player::lastAttackerIndex, static_cast<int16_t>(owner));
                store_s16(rdram, task + ip::lifetime, 0);
                struck = true;
                break;
            }
        }
        const int16_t lifetime = load_s16(rdram, task + ip::lifetime);
        const int32_t x = load_s32(rdram, task + ip::position);
        const int32_t y = load_s32(rdram, task + ip::position + 4);
        const int32_t z = load_s32(rdram, task + ip::position + 8);
        if (lifetime == 0) {
            if (kind.burstSound == BurstSound::Always || !struck) {
                enqueuePositionalSoundEffect(rdram, 10, task + ip::position, 127, 50);
            }
            spawnRaceItemImpactEffect(rdram, x, y, z, 2);
            removeCallbackTask(rdram, task);
            return;
        }
        store_s16(rdram, task + ip::lifetime, static_cast<int16_t>(lifetime - 1));
        spawnRaceItemProjectileTrailEffect(rdram, x, y, z, kind.trailKind);
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kItemProjectileRenderQueue), kind.render, task);
}

void initItemProjectile(uint8_t* rdram, uint32_t task, ItemProjectileKindIndex index,
                        void (*update)(uint8_t*, uint32_t)) {
    const ItemProjectileKind& kind = itemProjectileKind(index);
    launchItemProjectile(rdram, task, kind);
    update(rdram, task);
    // A first update that ended the projectile left the record free.
    if (load_s16(rdram, task + callback_task::inUse) != 0) {
        setCallbackTaskCallback(rdram, task, kind.update);
    }
}

}  // namespace

void updateWideHomingItemProjectile(uint8_t* rdram, uint32_t task) {
    updateHoming(rdram, task, itemProjectileKind(ItemProjectileKindIndex::WideHoming));
}
void updateLongRangeHomingItemProjectile(uint8_t* rdram, uint32_t task) {
    updateHoming(rdram, task, itemProjectileKind(ItemProjectileKindIndex::LongRangeHoming));
}
void updateCloseRangeHomingItemProjectile(uint8_t* rdram, uint32_t task) {
    updateHoming(rdram, task, itemProjectileKind(ItemProjectileKindIndex::CloseRangeHoming));
}
void initWideHomingItemProjectile(uint8_t* rdram, uint32_t task) {
    initItemProjectile(rdram, task, ItemProjectileKindIndex::WideHoming, &updateWideHomingItemProjectile);
}
void initLongRangeHomingItemProjectile(uint8_t* rdram, uint32_t task) {
    initItemProjectile(rdram, task, ItemProjectileKindIndex::LongRangeHoming, &updateLongRangeHomingItemProjectile);
}
void initCloseRangeHomingItemProjectile(uint8_t* rdram, uint32_t task) {
    initItemProjectile(rdram, task, ItemProjectileKindIndex::CloseRangeHoming, &updateCloseRangeHomingItemProjectile);
}
void renderWideHomingItemProjectile(uint8_t* rdram, uint32_t task) {
    renderItemProjectile(rdram, task, race_item_projectile::rebuild, raceProjectileTrailQuad, false);
}
void renderLongRangeHomingItemProjectile(uint8_t* rdram, uint32_t task) {
    renderItemProjectile(rdram, task, race_item_projectile::rebuild, raceProjectileTrailQuad, false);
}
void renderCloseRangeHomingItemProjectile(uint8_t* rdram, uint32_t task) {
    renderItemProjectile(rdram, task, race_item_projectile::rebuild, raceProjectileTrailQuad, false);
}

PHC_PLAIN_FUNCTION(initWideHomingItemProjectile)
PHC_PLAIN_FUNCTION(initLongRangeHomingItemProjectile)
PHC_PLAIN_FUNCTION(initCloseRangeHomingItemProjectile)
PHC_PLAIN_FUNCTION(updateWideHomingItemProjectile)
PHC_PLAIN_FUNCTION(updateLongRangeHomingItemProjectile)
PHC_PLAIN_FUNCTION(updateCloseRangeHomingItemProjectile)
PHC_PLAIN_FUNCTION(renderWideHomingItemProjectile)
PHC_PLAIN_FUNCTION(renderLongRangeHomingItemProjectile)
PHC_PLAIN_FUNCTION(renderCloseRangeHomingItemProjectile)

}  // namespace game
