// The item projectiles' shared model: the per-kind constants, the launch from
// the owner racer, the flight step over the course, the homing target search,
// the render family, and the three homing kinds that steer toward the nearest
// racer ahead and burst on a strike, a wall or the end of their lifetime.

#include "game/race/items/ItemProjectiles.h"

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/GuestVectors.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/course/RaceViewportCulling.h"
#include "game/race/items/FunctionIds.h"
#include "game/race/items/ItemBillboards.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "game/race/racer/RacerServices.h"

namespace game {

using namespace items;

namespace {

constexpr uint32_t kTrailQuad = raceProjectileTrailQuad;
// Rows are picked by enum value, so their order must follow ItemProjectileKindIndex. Speeds and
// ranges are 16.16 (0x130000 is 19.0 a frame, 0x1600000 is 352.0), lifetimes are in frames and
// turn limits in 4096ths of a turn per frame. The render functions below name their rebuild byte
// and quad themselves, so a change to those two columns has to be made there as well.
constexpr ItemProjectileKind kKinds[] = {
    // update, render, sprite, S, lifetime, range, turn, hit bit, trail, end, bounces, owner struck below,
    // rebuild byte, quad
    {addr::updateWideHomingItemProjectile, addr::renderWideHomingItemProjectile, 0, 0x130000, 300, 0x1600000, 28,
     0x0008, 0, ProjectileEnd::Burst, false, 0, race_item_projectile::rebuild, kTrailQuad},
    {addr::updateLongRangeHomingItemProjectile, addr::renderLongRangeHomingItemProjectile, 1, 0x130000, 300, 0x1200000,
     18, 0x0100, 1, ProjectileEnd::Burst, false, 0, race_item_projectile::rebuild, kTrailQuad},
    {addr::updateCloseRangeHomingItemProjectile, addr::renderCloseRangeHomingItemProjectile, 2, 0x150000, 300, 0xE00000,
     24, 0x0010, 2, ProjectileEnd::BurstSilentOnStrike, false, 0, race_item_projectile::rebuild, kTrailQuad},
    {addr::updateBouncingItemProjectile, addr::renderBouncingItemProjectile, 3, 0x170000, 180, 0x600000, 28, 0x0040, 3,
     ProjectileEnd::Burst, true, 75, race_item_projectile::rebuild, kTrailQuad},
    {addr::updateAreaBlastItemProjectile, addr::renderAreaBlastItemProjectile, 4, 0x110000, 300, 0xA00000, 16, 0x0080,
     4, ProjectileEnd::FadingImpact, false, 0, race_item_projectile::rebuild, kTrailQuad},
    {addr::updateShieldProjectile, addr::renderShieldProjectile, 5, 0x120000, 300, 0, 0, 0, 5, ProjectileEnd::Burst,
     false, 0, race_item_projectile::shieldRebuild, kTrailQuad},
    {addr::updateThrownTrailImpactProjectile, addr::renderThrownTrailImpactProjectile, 3, 0x100000, 60, 0, 0, 0x2000, 3,
     ProjectileEnd::Burst, false, 0, race_item_projectile::rebuild, kTrailQuad},
    {addr::updateFallingActionProjectile, addr::renderFallingActionProjectile, 2, 0, 1800, 0, 0, 0x0400, 0,
     ProjectileEnd::Burst, false, 0, race_item_projectile::fallingRebuild, raceFallingActionQuad},
};
// Checks the number of rows only. Two rows in the wrong order would still compile and swap the
// behaviour of their kinds.
static_assert(sizeof(kKinds) / sizeof(kKinds[0]) == static_cast<size_t>(ItemProjectileKindIndex::Count));

// Signed overflow is undefined in C++. Going through unsigned makes positions and velocities wrap
// at 32 bits instead.
int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t magnitude(int32_t v) { return v < 0 ? wrapSub(0, v) : v; }
// The low word of a 64-bit value (products and quotients toward zero).
int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v)); }
// Each square is at most 2^62, so the sum of two always fits the unsigned 64-bit result.
uint64_t squareSum(int32_t a, int32_t b) {
    return static_cast<uint64_t>(int64_t{a} * a) + static_cast<uint64_t>(int64_t{b} * b);
}

uint16_t ownerOf(const uint8_t* rdram, uint32_t task) { return load(rdram, task + callback_task::userId); }

}  // namespace

namespace items {

const ItemProjectileKind& itemProjectileKind(ItemProjectileKindIndex kind) {
    return kKinds[static_cast<uint32_t>(kind)];
}

// Fills the record from its owner's current state, so the task's user id must be a valid racer
// index. A racer riding backward launches the other way, which flips the axis, the start offset
// and the heading together; changing one without the others would make the shot start on one side
// and fly to the other.
void launchItemProjectile(uint8_t* rdram, uint32_t task, const ItemProjectileKind& kind) {
    store(rdram, task + race_item_projectile::lifetime, kind.lifetime);
    store(rdram, task + race_item_projectile::target, -1);
    const uint32_t owner = racePlayerRecord(ownerOf(rdram, task));
    const uint32_t part0 = owner + race_player::partTransforms;
    const bool rear = (load(rdram, owner + race_player::stateFlags) & race_player_flag::ridingBackward) != 0;
    // The owner's forward axis in world space (1.12).
    storeVector(rdram, race_item_projectile::workIn.of(task), rear ? -4096 : 4096, 0, 0);
    transformVec3iByFixedMatrix(rdram, part0, task + race_item_projectile::workIn,
                                task + race_item_projectile::workOut);
    // The rotated axis shows how far the racer is pitched: dy is its rise, and the length of (dx,
    // dz) is its run over the ground.
    const int32_t dx = load(rdram, task + race_item_projectile::workOut.x);
    const int32_t dy = load(rdram, task + race_item_projectile::workOut.y);
    const int32_t dz = load(rdram, task + race_item_projectile::workOut.z);
    const auto len = static_cast<int64_t>(integerSquareRoot64(squareSum(dx, dz)));
    const int32_t s = kind.launchSpeed;
    // Scales the rise to the launch speed. With S = 19.0, dy = 1024 and a run of 3965, the climb
    // is about 4.9 a frame. An axis that points straight up or down has no run; the division is
    // skipped and the climb is -S.
    const int32_t climb = len != 0 ? low32(int64_t{s} * dy / len) : wrapSub(0, s);
    // The speed is kept negative. moveItemProjectile multiplies it by the heading's sine and
    // cosine, so travel runs against that direction, and anything else that sets a speed must keep
    // the same sign.
    store(rdram, task + race_item_projectile::speed, wrapSub(0, s));
    // Only the racer's vertical velocity is added to the shot. Its speed over the ground does not
    // depend on how fast the racer rides.
    store(rdram, task + race_item_projectile::verticalVelocity,
          wrapAdd(climb, load(rdram, owner + race_player::velocityY)));
    store(rdram, task + race_item_projectile::heading,
          static_cast<int16_t>(load(rdram, owner + race_player::heading) + (rear ? 0x800 : 0)));
    // 16.0 along the launch direction and 40.0 up, in the racer's frame.
    storeVector(rdram, race_item_projectile::workIn.of(task), rear ? -0x100000 : 0x100000, 0x280000, 0);
    // This gives the start offset turned into world axes; it becomes a position only when the
    // part's translation is added next.
    transformVec3iByFixedMatrix(rdram, part0, task + race_item_projectile::workIn,
                                task + race_item_projectile::position);
    addVector(rdram, task + race_item_projectile::position, part0 + kFixedTransformTranslationOffset);
    // Starting from the racer's own surface gives the first course search a section close by.
    store(rdram, task + race_item_projectile::sectionHint, load(rdram, owner + race_player::surfaceHint));
    getAssetTableImageAndPalette(rdram, spriteTable(rdram, kRaceItemSpriteSlot), kind.spriteEntry,
                                 task + race_item_projectile::image, task + race_item_projectile::palette);
}

// One flight step over the ground, without walls, strikes or lifetime. The caller gets the
// horizontal velocity back, which the bouncing kind needs for its reflection.
void moveItemProjectile(uint8_t* rdram, uint32_t task, int32_t& vx, int32_t& vz) {
    const int16_t heading = load(rdram, task + race_item_projectile::heading);
    const int32_t speed = load(rdram, task + race_item_projectile::speed);
    // The sine is in 4096ths and the speed in 16.16, so the product needs 64 bits before the
    // division. A sine of 2048 with a speed of -19.0 gives -9.5.
    vx = low32(int64_t{fixedSine(rdram, heading)} * speed / 4096);
    vz = low32(int64_t{fixedCosine(rdram, heading)} * speed / 4096);
    const int32_t oldY = load(rdram, task + race_item_projectile::position.y);
    const int32_t x = wrapAdd(load(rdram, task + race_item_projectile::position.x), vx);
    int32_t y = wrapAdd(oldY, load(rdram, task + race_item_projectile::verticalVelocity));
    const int32_t z = wrapAdd(load(rdram, task + race_item_projectile::position.z), vz);
    const int32_t hint =
        findRaceCourseSurfaceFromHint(rdram, load(rdram, task + race_item_projectile::sectionHint), x, z);
    // The surface found becomes the next search's starting point, so the hint has to be stored on
    // every step for it to keep up with the projectile.
    store(rdram, task + race_item_projectile::sectionHint, static_cast<int16_t>(hint));
    // The projectile is held at least 10.0 above the surface, so it skims the ground rather than
    // touching it.
    const int32_t floor = wrapAdd(getRaceCourseSurfaceHeight(rdram, static_cast<int16_t>(hint), x, z), 0xA0000);
    if (floor > y) {
        y = floor;
    }
    // The velocity is taken from the height actually gained, less 2.0 for gravity. If rising
    // ground lifts the projectile by 3.0, the next velocity is 1.0, so it can fly off the top of a
    // slope. On flat ground it becomes -2.0 and the floor cancels it again each frame.
    store(rdram, task + race_item_projectile::verticalVelocity, wrapSub(wrapSub(y, oldY), 0x20000));
    storeVector(rdram, race_item_projectile::position.of(task), x, y, z);
}

namespace {
// The plain wall test: the push-out, true when there was one.
bool pushOutOfWalls(uint8_t* rdram, uint32_t task) {
    // Works on the position already moved this frame, so it must follow moveItemProjectile. The
    // collision routine writes its push into two task fields; both at zero means no contact.
    const int32_t x = load(rdram, task + race_item_projectile::position.x);
    const int32_t z = load(rdram, task + race_item_projectile::position.z);
    resolveRaceCourseSurfaceCollision(rdram, load(rdram, task + race_item_projectile::sectionHint), x, z, 0x20000,
                                      task + race_item_projectile::workPush[0],
                                      task + race_item_projectile::workPush[1]);
    const int32_t px = load(rdram, task + race_item_projectile::workPush[0]);
    const int32_t pz = load(rdram, task + race_item_projectile::workPush[1]);
    if (px == 0 && pz == 0) {
        return false;
    }
    // Only x and z are corrected. The height and the vertical velocity stay as the flight step
    // left them.
    store(rdram, task + race_item_projectile::position.x, wrapAdd(x, px));
    store(rdram, task + race_item_projectile::position.z, wrapAdd(z, pz));
    return true;
}
}  // namespace

bool flyItemProjectile(uint8_t* rdram, uint32_t task) {
    int32_t vx = 0, vz = 0;
    moveItemProjectile(rdram, task, vx, vz);
    if (!pushOutOfWalls(rdram, task)) {
        return false;
    }
    // A wall ends the flight through the lifetime. The updates read that field after this call, so
    // they need not look at the result, and a racer can still be struck in the same frame.
    store(rdram, task + race_item_projectile::lifetime, 0);
    return true;
}

// The rebuild flag's offset is a parameter because the shield and the falling item keep theirs at
// other places in the record. Both early returns leave the flag raised, so a later pass that does
// draw still builds the matrix.
void renderItemProjectile(uint8_t* rdram, uint32_t task, uint32_t rebuildByte, uint32_t quad, bool blinks) {
    if (firstViewportPass(rdram)) {
        store_u8(rdram, task + rebuildByte, 1);
    }
    // In the last 30 counts an item that blinks is left out whenever the frame counter is even.
    // The lifetime read here is the falling item's field, so only that layout may pass true.
    if (blinks && load(rdram, task + race_item_projectile::fallingLifetime) <= 30 &&
        (load(rdram, drawFrameCounter) & 1) == 0) {
        return;
    }
    if (isPositionNearCurrentRaceViewportCamera(rdram, task + race_item_projectile::position) == 0) {
        return;
    }
    if (load_u8(rdram, task + rebuildByte) != 0) {
        store_u8(rdram, task + rebuildByte, 0);
        store(rdram, task + race_item_projectile::matrix,
              buildBillboardMatrix(rdram, task + race_item_projectile::workTransform,
                                   task + race_item_projectile::position));
    }
    const uint32_t matrix = load(rdram, task + race_item_projectile::matrix);
    // No matrix could be allocated, so the sprite is left out of this pass. The flag is already
    // clear, and the next try comes with the next frame.
    if (matrix == 0) {
        return;
    }
    const BillboardStyle style{RenderStatePrefix::List,  raceBillboardRenderState, false, 16, quad,
                               raceBillboardRestoreState};
    appendBillboard(rdram, style, load(rdram, task + race_item_projectile::image),
                    load(rdram, task + race_item_projectile::palette), 0, matrix);
}

}  // namespace items

// Returns the index of the nearest eligible racer, or -1. The angle is written to outAngle only
// when a candidate is accepted, so after -1 that cell holds whatever was there before.
int32_t findRaceItemProjectileHomingTarget(uint8_t* rdram, uint32_t position, int32_t range, int16_t heading,
                                           int32_t excludedRacer, uint32_t outAngle) {
    int32_t best = -1;
    // Starts just above the range, so the first racer that passes the range test always beats it.
    int32_t bestDistance = wrapAdd(range, 0x1000);
    const VectorCell<int32_t> from{position};
    const int32_t x = load(rdram, from.x);
    const int32_t y = load(rdram, from.y);
    const int32_t z = load(rdram, from.z);
    for (int32_t i = 0; i < static_cast<int32_t>(kRacePlayerCount); ++i) {
        const uint32_t racer = racePlayerRecord(static_cast<uint32_t>(i));
        // Passed over are the excluded racer, invisible racers, those not racing and those with
        // either of two state flags set, the ones that keep the heavy-knockdown and single trails
        // alive.
        if (i == excludedRacer || load(rdram, racer + race_player::invisibleTimer) != 0 ||
            (load(rdram, racer + race_player::stateFlags) & 0x00402000u) != 0 ||
            load(rdram, racer + race_player::isRacing) == 0) {
            continue;
        }
        const int32_t rx = load(rdram, racer + race_player::positionX);
        const int32_t rz = load(rdram, racer + race_player::positionZ);
        const int32_t dx = wrapSub(rx, x);
        const int32_t dz = wrapSub(rz, z);
        // A box test on each axis comes first and saves the angle and the square root for distant
        // racers. It is also the only place where height counts, since the distance below is
        // horizontal.
        if (magnitude(dx) >= range ||
            magnitude(wrapSub(load(rdram, racer + race_player::lowerPositionY), y)) >= range ||
            magnitude(dz) >= range) {
            continue;
        }
        const int16_t angle = calculateFixedAngleBetweenXZPoints(rdram, x, z, rx, rz);
        // Accepts angles from 0x380 below the heading up to just under 0x380 above it, about 79
        // degrees to each side. The mask handles the wrap: angle 100 with heading 4000 gives
        // -3004, masked to 1092, which is below 0x700 and so accepted.
        if ((static_cast<uint32_t>(angle - heading + 0x380) & 0xFFF) >= 0x700) {
            continue;
        }
        const auto distance = static_cast<int32_t>(integerSquareRoot64(squareSum(dx, dz)));
        // Cuts the corners off the box: with a range of 352, offsets of 300 and 300 pass the box
        // test, but their distance of 424 does not pass here. Of two equal distances the lower
        // racer index wins.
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

// One steering update (the homing kinds, the bouncing and the area blast):
// steer, fly, strike, end or count down and leave a puff.
void updateSteering(uint8_t* rdram, uint32_t task, const ItemProjectileKind& kind) {
    if (!raceFrozen(rdram)) {
        const uint16_t owner = ownerOf(rdram, task);
        // The search runs afresh every frame, so the projectile may change its target or lose it.
        // Without one it keeps its last heading.
        const int32_t target =
            findRaceItemProjectileHomingTarget(rdram, task + race_item_projectile::position, kind.searchRange,
                                               load(rdram, task + race_item_projectile::heading),
                                               static_cast<int16_t>(owner), task + race_item_projectile::workAngle);
        store(rdram, task + race_item_projectile::target, static_cast<int16_t>(target));
        if (target != -1) {
            // Marks the chosen racer anew in every frame in which this projectile is homing on it.
            store(rdram, racePlayerRecord(static_cast<uint32_t>(target)) + race_player::itemUseFrameByte, 1);
            const int16_t heading = load(rdram, task + race_item_projectile::heading);
            // Finds the shorter way round. From heading 4000 to angle 100 the masked difference is
            // 196, a turn upward; from 100 to 4000 it is 3900, which becomes -196.
            int32_t d = (load(rdram, task + race_item_projectile::workAngle) - heading) & 0xFFF;
            if (d > 0x800) {
                d -= 0x1000;
            }
            // At most turnLimit a frame: with a limit of 28, a difference of 196 takes seven
            // frames if the target stays at that angle. The heading is not masked afterwards, as
            // its users reduce the angle themselves.
            d = d < -kind.turnLimit ? -kind.turnLimit : d > kind.turnLimit ? kind.turnLimit : d;
            store(rdram, task + race_item_projectile::heading, static_cast<int16_t>(heading + d));
        }
        if (!kind.bounces) {
            flyItemProjectile(rdram, task);
        } else {
            // A wall reflects it: the push-out, the reflected heading, sound
            // 17; the lifetime runs on.
            int32_t vx = 0, vz = 0;
            moveItemProjectile(rdram, task, vx, vz);
            // The collision routine takes the velocity by address and leaves the reflected one
            // there, so it must be stored before the call and read back after it.
            store(rdram, task + race_item_projectile::workVelocity[0], vx);
            store(rdram, task + race_item_projectile::workVelocity[1], vz);
            const int32_t x = load(rdram, task + race_item_projectile::position.x);
            const int32_t z = load(rdram, task + race_item_projectile::position.z);
            resolveRaceCourseSurfaceCollisionWithVelocity(
                rdram, load(rdram, task + race_item_projectile::sectionHint), x, z, 0x20000,
                task + race_item_projectile::workPush[0], task + race_item_projectile::workPush[1],
                task + race_item_projectile::workVelocity[0], task + race_item_projectile::workVelocity[1]);
            const int32_t px = load(rdram, task + race_item_projectile::workPush[0]);
            const int32_t pz = load(rdram, task + race_item_projectile::workPush[1]);
            if (px != 0 || pz != 0) {
                store(rdram, task + race_item_projectile::verticalVelocity, 0);
                store(rdram, task + race_item_projectile::position.x, wrapAdd(x, px));
                store(rdram, task + race_item_projectile::position.z, wrapAdd(z, pz));
                // The new heading comes from the reflected velocity's direction alone. The stored
                // speed is untouched, so a bounce costs no pace.
                store(rdram, task + race_item_projectile::heading,
                      calculateFixedAngleFromDeltaXZ(rdram, load(rdram, task + race_item_projectile::workVelocity[0]),
                                                     load(rdram, task + race_item_projectile::workVelocity[1])));
                enqueuePositionalSoundEffect(rdram, 17, task + race_item_projectile::position, 127, 50);
            }
        }
        bool struck = false;
        for (uint16_t i = 0; i < kRacePlayerCount; ++i) {
            // The owner is exempt for good when ownerStruckBelow is 0. The bouncing kind starts at
            // 180 and can strike its owner once the count is below 75, that is from its 107th
            // update.
            if (i == owner && (kind.ownerStruckBelow == 0 ||
                               load(rdram, task + race_item_projectile::lifetime) >= kind.ownerStruckBelow)) {
                continue;
            }
            if (tryApplyRacePlayerItemHit(rdram, task + race_item_projectile::position, kItemProjectileHitRadius,
                                          kind.hitBit, static_cast<int16_t>(i)) != 0) {
                store(rdram, racePlayerRecord(i) + race_player::lastAttackerIndex, static_cast<int16_t>(owner));
                // A strike ends the projectile through the same lifetime field as a wall does. The
                // loop stops at the first racer hit, so one projectile strikes one racer, the
                // lowest index first.
                store(rdram, task + race_item_projectile::lifetime, 0);
                struck = true;
                break;
            }
        }
        // Read again at this point because the flight step or a strike may have set it to 0 since
        // the update began.
        const int16_t lifetime = load(rdram, task + race_item_projectile::lifetime);
        const int32_t x = load(rdram, task + race_item_projectile::position.x);
        const int32_t y = load(rdram, task + race_item_projectile::position.y);
        const int32_t z = load(rdram, task + race_item_projectile::position.z);
        if (lifetime == 0) {
            // The fading impact gets the owner's index, so that racers caught in the blast are
            // credited to the one who launched it. It also plays its own sound.
            if (kind.end == ProjectileEnd::FadingImpact) {
                spawnRaceUiFadingImpact(rdram, x, y, z, static_cast<int16_t>(owner));
            } else {
                // BurstSilentOnStrike leaves out this sound only when a racer was struck; against
                // a wall or at the end of its time it sounds like the others.
                if (kind.end == ProjectileEnd::Burst || !struck) {
                    enqueuePositionalSoundEffect(rdram, 10, task + race_item_projectile::position, 127, 50);
                }
                spawnRaceItemImpactEffect(rdram, x, y, z, 2);
            }
            // The position was copied out above because the record is given up here. The return
            // keeps it from being counted down or queued afterwards.
            removeCallbackTask(rdram, task);
            return;
        }
        // A lifetime of 300 leaves 300 updates that end in a puff and a draw; the one that finds 0
        // flies one last step and bursts.
        store(rdram, task + race_item_projectile::lifetime, static_cast<int16_t>(lifetime - 1));
        spawnRaceItemProjectileTrailEffect(rdram, x, y, z, kind.trailKind);
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kItemProjectileRenderQueue), kind.render, task);
}

// Runs a first update and installs the kind's update unless it ended the
// projectile (the record is free then).
void runFirstUpdate(uint8_t* rdram, uint32_t task, void (*update)(uint8_t*, uint32_t), uint32_t installed) {
    // The update is called directly, so the projectile moves and is queued in its creation frame.
    // It may also end there, and a callback written to a released record could disturb whatever
    // uses it next.
    update(rdram, task);
    if (load(rdram, task + callback_task::inUse) != 0) {
        setCallbackTaskCallback(rdram, task, installed);
    }
}

void initItemProjectile(uint8_t* rdram, uint32_t task, ItemProjectileKindIndex index,
                        void (*update)(uint8_t*, uint32_t)) {
    const ItemProjectileKind& kind = itemProjectileKind(index);
    launchItemProjectile(rdram, task, kind);
    // Cleared before the first update, which reads the field at once. A value left from the
    // record's earlier use would end the shot before it had moved.
    if (index == ItemProjectileKindIndex::Shield) {
        store(rdram, task + race_item_projectile::strikeNode + race_shield_strike_node::struck, 0);
    }
    runFirstUpdate(rdram, task, update, kind.update);
}

const ItemProjectileKind& kindOf(ItemProjectileKindIndex index) { return itemProjectileKind(index); }

}  // namespace

void updateWideHomingItemProjectile(uint8_t* rdram, uint32_t task) {
    updateSteering(rdram, task, itemProjectileKind(ItemProjectileKindIndex::WideHoming));
}
void updateLongRangeHomingItemProjectile(uint8_t* rdram, uint32_t task) {
    updateSteering(rdram, task, itemProjectileKind(ItemProjectileKindIndex::LongRangeHoming));
}
void updateCloseRangeHomingItemProjectile(uint8_t* rdram, uint32_t task) {
    updateSteering(rdram, task, itemProjectileKind(ItemProjectileKindIndex::CloseRangeHoming));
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

// ---- Bouncing and area blast ----

void updateBouncingItemProjectile(uint8_t* rdram, uint32_t task) {
    // Its table row sets bounces, so walls turn it instead of ending it; only a strike or the end
    // of its 180 frames does that.
    updateSteering(rdram, task, kindOf(ItemProjectileKindIndex::Bouncing));
}
void updateAreaBlastItemProjectile(uint8_t* rdram, uint32_t task) {
    // Steers like the homing kinds but ends in a fading impact. That impact strikes racers over
    // several frames, so a wall hit can still catch those nearby.
    updateSteering(rdram, task, kindOf(ItemProjectileKindIndex::AreaBlast));
}
void initBouncingItemProjectile(uint8_t* rdram, uint32_t task) {
    initItemProjectile(rdram, task, ItemProjectileKindIndex::Bouncing, &updateBouncingItemProjectile);
}
void initAreaBlastItemProjectile(uint8_t* rdram, uint32_t task) {
    initItemProjectile(rdram, task, ItemProjectileKindIndex::AreaBlast, &updateAreaBlastItemProjectile);
}
void renderBouncingItemProjectile(uint8_t* rdram, uint32_t task) {
    renderItemProjectile(rdram, task, race_item_projectile::rebuild, raceProjectileTrailQuad, false);
}
void renderAreaBlastItemProjectile(uint8_t* rdram, uint32_t task) {
    renderItemProjectile(rdram, task, race_item_projectile::rebuild, raceProjectileTrailQuad, false);
}

PHC_PLAIN_FUNCTION(initBouncingItemProjectile)
PHC_PLAIN_FUNCTION(updateBouncingItemProjectile)
PHC_PLAIN_FUNCTION(renderBouncingItemProjectile)
PHC_PLAIN_FUNCTION(initAreaBlastItemProjectile)
PHC_PLAIN_FUNCTION(updateAreaBlastItemProjectile)
PHC_PLAIN_FUNCTION(renderAreaBlastItemProjectile)

// ---- Thrown-trail impact ----

void createThrownTrailImpactProjectile(uint8_t* rdram, int32_t x, int32_t y, int32_t z, int16_t section,
                                       int16_t heading) {
    // No user id is given, because this shot belongs to no racer. When no task is available the
    // throw is dropped without notice to the caller.
    const uint32_t task = createCallbackTask(rdram, addr::initThrownTrailImpactProjectile, 0, 30);
    if (task == 0) {
        return;
    }
    storeVector(rdram, race_item_projectile::position.of(task), x, y, z);
    store(rdram, task + race_item_projectile::sectionHint, section);
    store(rdram, task + race_item_projectile::heading, heading);
}

// Does not go through launchItemProjectile, which reads an owner racer. Position, section and
// heading must already have been stored by createThrownTrailImpactProjectile.
void initThrownTrailImpactProjectile(uint8_t* rdram, uint32_t task) {
    const ItemProjectileKind& kind = kindOf(ItemProjectileKindIndex::ThrownTrailImpact);
    store(rdram, task + race_item_projectile::lifetime, kind.lifetime);
    store(rdram, task + race_item_projectile::target, -1);
    // Negative like every projectile speed here, 16.0 a frame. The vertical velocity starts at 0,
    // and the flight step then adds 2.0 of fall each frame.
    store(rdram, task + race_item_projectile::speed, -kind.launchSpeed);
    store(rdram, task + race_item_projectile::verticalVelocity, 0);
    getAssetTableImageAndPalette(rdram, spriteTable(rdram, kRaceItemSpriteSlot), kind.spriteEntry,
                                 task + race_item_projectile::image, task + race_item_projectile::palette);
    runFirstUpdate(rdram, task, &updateThrownTrailImpactProjectile, kind.update);
}

// Straight on; strikes the first racer it touches, owner or not; a wall or
// the end of its time ends it silently.
void updateThrownTrailImpactProjectile(uint8_t* rdram, uint32_t task) {
    const ItemProjectileKind& kind = kindOf(ItemProjectileKindIndex::ThrownTrailImpact);
    if (!raceFrozen(rdram)) {
        // A wall sets the lifetime to 0 inside this call. The strike test below still runs, so a
        // racer at the wall can be hit in that same frame.
        flyItemProjectile(rdram, task);
        const int32_t x = load(rdram, task + race_item_projectile::position.x);
        const int32_t y = load(rdram, task + race_item_projectile::position.y);
        const int32_t z = load(rdram, task + race_item_projectile::position.z);
        for (uint16_t i = 0; i < kRacePlayerCount; ++i) {
            if (tryApplyRacePlayerItemHit(rdram, task + race_item_projectile::position, kItemProjectileHitRadius,
                                          kind.hitBit, static_cast<int16_t>(i)) != 0) {
                // Sound and burst belong to the strike alone, which is why they stand inside the
                // loop and not at the common end below.
                enqueuePositionalSoundEffect(rdram, 10, task + race_item_projectile::position, 127, 50);
                spawnRaceItemImpactEffect(rdram, x, y, z, 2);
                store(rdram, task + race_item_projectile::lifetime, 0);
                break;
            }
        }
        const int16_t lifetime = load(rdram, task + race_item_projectile::lifetime);
        if (lifetime == 0) {
            removeCallbackTask(rdram, task);
            return;
        }
        store(rdram, task + race_item_projectile::lifetime, static_cast<int16_t>(lifetime - 1));
        spawnRaceItemProjectileTrailEffect(rdram, x, y, z, kind.trailKind);
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kItemProjectileRenderQueue), kind.render, task);
}

void renderThrownTrailImpactProjectile(uint8_t* rdram, uint32_t task) {
    renderItemProjectile(rdram, task, race_item_projectile::rebuild, raceProjectileTrailQuad, false);
}

PHC_PLAIN_FUNCTION(createThrownTrailImpactProjectile)
PHC_PLAIN_FUNCTION(initThrownTrailImpactProjectile)
PHC_PLAIN_FUNCTION(updateThrownTrailImpactProjectile)
PHC_PLAIN_FUNCTION(renderThrownTrailImpactProjectile)

// ---- Falling action ----

namespace {
// Counted in unfrozen updates in the air, so that the item does not trip its owner as it leaves.
// Landing ends the protection early, because the landed update never skips the owner.
constexpr int16_t kFallingImmunity = 60;
// 0.375 a frame. From its start at 3.0 up, the item rises for eight frames, 13.5 in all, before it
// begins to fall.
constexpr int32_t kFallingGravity = 0x6000;
constexpr int32_t kRestHeight = 0x30000;

// The trip of the first racer touching it (the owner skipped while `skipOwner`):
// sound 20, an impact effect of kind 1, the item removed; true when it struck.
bool tripFirstRacer(uint8_t* rdram, uint32_t task, bool skipOwner) {
    // On true the task has already been removed, so the caller must return at once without
    // touching the record or queueing it. Only the first racer found is tripped.
    const uint16_t owner = ownerOf(rdram, task);
    for (uint16_t i = 0; i < kRacePlayerCount; ++i) {
        if (skipOwner && i == owner) {
            continue;
        }
        if (tryApplyRacePlayerItemHit(rdram, task + race_item_projectile::position, kItemProjectileHitRadius, 0x0400,
                                      static_cast<int16_t>(i)) != 0) {
            enqueuePositionalSoundEffect(rdram, 20, task + race_item_projectile::position, 127, 50);
            spawnRaceItemImpactEffect(rdram, load(rdram, task + race_item_projectile::position.x),
                                      load(rdram, task + race_item_projectile::position.y),
                                      load(rdram, task + race_item_projectile::position.z), 1);
            // Must come after the sound and the effect, which both still read the position from
            // this record.
            removeCallbackTask(rdram, task);
            return true;
        }
    }
    return false;
}
}  // namespace

void initFallingActionProjectile(uint8_t* rdram, uint32_t task) {
    const uint32_t owner = racePlayerRecord(ownerOf(rdram, task));
    store(rdram, task + race_item_projectile::ownerImmunity, kFallingImmunity);
    // Set here but not lowered in the air: only the landed update counts it, so the 1800 frames
    // start at the landing.
    store(rdram, task + race_item_projectile::fallingLifetime, kindOf(ItemProjectileKindIndex::FallingAction).lifetime);
    store(rdram, task + race_item_projectile::verticalVelocity, 0x30000);
    // The offset follows the spacing of the part transforms: 0x094 + 9 * 0x20 + 0x14 = 0x1C8. The
    // item starts there and falls straight down, as no horizontal velocity is ever applied.
    copy_guest(rdram, task + race_item_projectile::position, owner + 0x1C8, 12);  // model part 9's translation
    enqueuePositionalSoundEffect(rdram, 106, task + race_item_projectile::position, 127, 50);
    // This kind keeps its surface hint, lifetime and rebuild flag in fields of its own, so the
    // shared flight and steering routines cannot be run on it.
    store(rdram, task + race_item_projectile::fallingHint, load(rdram, owner + race_player::surfaceHint));
    getAssetTableImageAndPalette(rdram, spriteTable(rdram, kRaceEffectSpriteSlot), 2,
                                 task + race_item_projectile::image, task + race_item_projectile::palette);
    runFirstUpdate(rdram, task, &updateFallingActionProjectile, addr::updateFallingActionProjectile);
}

void updateFallingActionProjectile(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        const int32_t x = load(rdram, task + race_item_projectile::position.x);
        const int32_t z = load(rdram, task + race_item_projectile::position.z);
        const int32_t velocity = load(rdram, task + race_item_projectile::verticalVelocity);
        // Moves by the old velocity and lowers it afterwards, so the first step is the full 3.0
        // upward.
        int32_t y = wrapAdd(load(rdram, task + race_item_projectile::position.y), velocity);
        store(rdram, task + race_item_projectile::verticalVelocity, wrapSub(velocity, kFallingGravity));
        const int32_t hint =
            findRaceCourseSurfaceFromHint(rdram, load(rdram, task + race_item_projectile::fallingHint), x, z);
        store(rdram, task + race_item_projectile::fallingHint, static_cast<int16_t>(hint));
        const int32_t rest = wrapAdd(getRaceCourseSurfaceHeight(rdram, static_cast<int16_t>(hint), x, z), kRestHeight);
        // Below 3.0 over the surface the item is set down and the landed update takes over from
        // the next call. The rest of this update still runs, with the strike test and the draw.
        if (rest > y) {
            y = rest;
            setCallbackTaskCallback(rdram, task, addr::updateFallingActionProjectileLanded);
        }
        store(rdram, task + race_item_projectile::position.y, y);
        const int16_t immunity = load(rdram, task + race_item_projectile::ownerImmunity);
        // Tested after the height is stored, so racers are checked against this frame's position.
        // The owner is skipped as long as the count is not 0.
        if (tripFirstRacer(rdram, task, immunity != 0)) {
            return;
        }
        if (immunity != 0) {
            store(rdram, task + race_item_projectile::ownerImmunity, static_cast<int16_t>(immunity - 1));
        }
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kItemProjectileRenderQueue), addr::renderFallingActionProjectile,
                      task);
}

// No freeze test: a landed item counts down and trips racers in a frozen race.
void updateFallingActionProjectileLanded(uint8_t* rdram, uint32_t task) {
    const int16_t lifetime = load(rdram, task + race_item_projectile::fallingLifetime);
    if (lifetime == 0) {
        removeCallbackTask(rdram, task);
        return;
    }
    // Counted down before the strike test. The last 30 values make the renderer blink the item as
    // a sign that it is about to vanish.
    store(rdram, task + race_item_projectile::fallingLifetime, static_cast<int16_t>(lifetime - 1));
    if (tripFirstRacer(rdram, task, false)) {
        return;
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kItemProjectileRenderQueue), addr::renderFallingActionProjectile,
                      task);
}

void renderFallingActionProjectile(uint8_t* rdram, uint32_t task) {
    renderItemProjectile(rdram, task, race_item_projectile::fallingRebuild, raceFallingActionQuad, true);
}

PHC_PLAIN_FUNCTION(initFallingActionProjectile)
PHC_PLAIN_FUNCTION(updateFallingActionProjectile)
PHC_PLAIN_FUNCTION(updateFallingActionProjectileLanded)
PHC_PLAIN_FUNCTION(renderFallingActionProjectile)

// ---- Shield (the score-attack shot) ----

void initShieldProjectile(uint8_t* rdram, uint32_t task) {
    initItemProjectile(rdram, task, ItemProjectileKindIndex::Shield, &updateShieldProjectile);
}

void updateShieldProjectile(uint8_t* rdram, uint32_t task) {
    namespace node = race_shield_strike_node;
    if (!raceFrozen(rdram)) {
        // The struck field lies in the node lent to the owner's list, so it is set from outside
        // between two updates. A struck shot stays where it is and bursts there.
        if (load(rdram, task + race_item_projectile::strikeNode + node::struck) != 0) {
            store(rdram, task + race_item_projectile::lifetime, 0);
            enqueuePositionalSoundEffect(rdram, 17, task + race_item_projectile::position, 127, 50);
        } else {
            int32_t vx = 0, vz = 0;
            moveItemProjectile(rdram, task, vx, vz);
            // Calls the move and the wall test separately, not flyItemProjectile, because the wall
            // also needs a sound here while an expired lifetime ends without one.
            if (pushOutOfWalls(rdram, task)) {
                store(rdram, task + race_item_projectile::lifetime, 0);
                enqueuePositionalSoundEffect(rdram, 10, task + race_item_projectile::position, 127, 50);
            }
        }
        const uint32_t owner = racePlayerRecord(ownerOf(rdram, task));
        const int16_t lifetime = load(rdram, task + race_item_projectile::lifetime);
        const int32_t x = load(rdram, task + race_item_projectile::position.x);
        const int32_t y = load(rdram, task + race_item_projectile::position.y);
        const int32_t z = load(rdram, task + race_item_projectile::position.z);
        if (lifetime == 0) {
            spawnRaceItemImpactEffect(rdram, x, y, z, 2);
            removeCallbackTask(rdram, task);
            // Raised by one at every end of a shot, whether by target, wall or time, so each shot
            // is counted exactly once.
            store(rdram, owner + race_player::itemUseWord,
                  static_cast<int16_t>(load(rdram, owner + race_player::itemUseWord) + 1));
            return;
        }
        store(rdram, task + race_item_projectile::lifetime, static_cast<int16_t>(lifetime - 1));
        spawnRaceItemProjectileTrailEffect(rdram, x, y, z, kindOf(ItemProjectileKindIndex::Shield).trailKind);
        // Offered to the course's score-attack targets: pushed on the owner's
        // list afresh every frame (the racer update empties it).
        copy_guest(rdram, task + race_item_projectile::strikeNode + node::position,
                   task + race_item_projectile::position, 12);
        // Position, radius and link are refreshed before the node is made the list head, so a
        // reader of the list finds a complete entry.
        store(rdram, task + race_item_projectile::strikeNode + node::radius, kItemProjectileHitRadius);
        // The old head has to be saved as this node's successor before the node replaces it; the
        // other way round the node would point to itself and the rest of the list would be lost. A
        // frozen race skips the push, and so does the update that ends the shot.
        store(rdram, task + race_item_projectile::strikeNode + node::next,
              load_as<uint32_t>(rdram, owner + race_player::shieldActive));
        store(rdram, owner + race_player::shieldActive, task + race_item_projectile::strikeNode);
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kItemProjectileRenderQueue), addr::renderShieldProjectile, task);
}

void renderShieldProjectile(uint8_t* rdram, uint32_t task) {
    renderItemProjectile(rdram, task, race_item_projectile::shieldRebuild, raceProjectileTrailQuad, false);
}

PHC_PLAIN_FUNCTION(initShieldProjectile)
PHC_PLAIN_FUNCTION(updateShieldProjectile)
PHC_PLAIN_FUNCTION(renderShieldProjectile)

// ---- The area blast's fading impact ----

namespace {
// In 64ths, so the impact grows to 52/64, about 0.81 of the model's size.
constexpr int16_t kFullScale = 52;
}  // namespace

// The user id is the racer to be credited for the hits. If no task can be created there is neither
// a model nor a sound nor any hit.
void spawnRaceUiFadingImpact(uint8_t* rdram, int32_t x, int32_t y, int32_t z, int16_t userId) {
    const uint32_t task = createCallbackTaskWithUserIdPreservingArgs(rdram, addr::initRaceUiFadingImpact, 0, 3,
                                                                     static_cast<uint16_t>(userId));
    if (task != 0) {
        storeVector(rdram, race_ui_fading_impact::position.of(task), x, y, z);
    }
}

void initRaceUiFadingImpact(uint8_t* rdram, uint32_t task) {
    // The model starts at 4/64 of its size and gains 4/64 with each unfrozen update until it
    // reaches kFullScale.
    store(rdram, task + race_ui_fading_impact::scale, 4);
    store(rdram, task + race_ui_fading_impact::alpha, 255);
    store(rdram, task + race_ui_fading_impact::spin, 0);
    // The translation is written only here. The updates rebuild the rotation in the same
    // transform, so they rely on makeFixedRotationY leaving the translation alone.
    copy_guest(rdram, task + race_ui_fading_impact::transform + kFixedTransformTranslationOffset,
               task + race_ui_fading_impact::position, 12);
    enqueuePositionalSoundEffect(rdram, 19, task + race_ui_fading_impact::position, 127, 50);
    setCallbackTaskCallback(rdram, task, addr::updateRaceUiFadingImpact);
}

void updateRaceUiFadingImpact(uint8_t* rdram, uint32_t task) {
    // Read ahead of the freeze test because the choice between drawing and removing at the end
    // needs it in a frozen race too.
    int16_t alpha = load(rdram, task + race_ui_fading_impact::alpha);
    if (!raceFrozen(rdram)) {
        const auto spin = static_cast<int16_t>(load(rdram, task + race_ui_fading_impact::spin) + 256);
        store(rdram, task + race_ui_fading_impact::spin, spin);
        // The rotation is made new each time before it is scaled. Scaling last frame's matrix
        // again would compound the factors and shrink the model away.
        makeFixedRotationY(rdram, task + race_ui_fading_impact::transform, spin);
        int16_t scale = load(rdram, task + race_ui_fading_impact::scale);
        for (uint32_t entry = 0; entry < 9; ++entry) {
            const Cell<int16_t> at = kFixedTransformMatrix.of(task + race_ui_fading_impact::transform).at(entry);
            store(rdram, at, static_cast<int16_t>(load(rdram, at) * scale / 64));
        }
        if (scale != kFullScale) {
            scale = static_cast<int16_t>(scale + 4);
            store(rdram, task + race_ui_fading_impact::scale, scale);
        }
        // The scale reaches 36 in the eighth update, and the fade starts there: alpha goes from
        // 255 to 239 and then down by 16 a frame. The 23rd update takes it to -1 and removes the
        // task.
        if (scale >= 33) {
            alpha = static_cast<int16_t>(alpha - 16);
            store(rdram, task + race_ui_fading_impact::alpha, alpha);
        }
        // Racers are struck only while the blast is still well visible: alpha is 127 in the
        // fifteenth update and 111 in the sixteenth, which no longer hits.
        if (alpha >= 113) {
            // The radius grows with the scale, after this frame's step: 8/64 of 72.0 is 9.0 in the
            // first update, and the full 52/64 gives 58.5.
            const int32_t radius = low32(int64_t{scale} * 0x480000 / 64);
            const int16_t credited = load_as<int16_t>(rdram, task + callback_task::userId);
            // There is no break and no exemption, so several racers can be hit in one frame and
            // the launcher is tested like the rest.
            for (uint16_t i = 0; i < kRacePlayerCount; ++i) {
                if (tryApplyRacePlayerItemHit(rdram, task + race_ui_fading_impact::position, radius, 0x0080,
                                              static_cast<int16_t>(i)) != 0) {
                    store(rdram, racePlayerRecord(i) + race_player::lastAttackerIndex, credited);
                }
            }
        }
    }
    // A frozen race holds size, spin and alpha, so the impact stays on screen unchanged and
    // strikes nobody until the race runs again.
    if (alpha > 0) {
        addRenderCallback(rdram, sceneLayerRenderQueue(7), addr::renderRaceUiFadingImpact, task);
    } else {
        removeCallbackTask(rdram, task);
    }
}

// Drawn without culling, so the first pass always builds the matrix that the later passes of the
// frame reuse.
void renderRaceUiFadingImpact(uint8_t* rdram, uint32_t task) {
    if (firstViewportPass(rdram)) {
        store(rdram, task + race_ui_fading_impact::rebuild, 1);
    }
    if (load(rdram, task + race_ui_fading_impact::rebuild) != 0) {
        store(rdram, task + race_ui_fading_impact::rebuild, 0);
        store(rdram, task + race_ui_fading_impact::matrix,
              allocFixedTransformMatrix(rdram, task + race_ui_fading_impact::transform));
    }
    const uint32_t matrix = load(rdram, task + race_ui_fading_impact::matrix);
    if (matrix == 0) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, 0xBC000806, spriteTable(rdram, kRaceEffectModelSlot));  // segment 2
    gfx::appendCommand(rdram, 0xBC000C06, spriteTable(rdram, kRaceEffectDataSlot));   // segment 3
    gfx::appendCommand(rdram, 0x01020040, matrix);
    // White with the fade in the low byte. It must be set before the model's list, which is drawn
    // with the colour current at that time. An impact is queued only with alpha above 0, so the
    // mask drops nothing.
    gfx::appendCommand(rdram, gfx::kSetPrimColor,
                       0xFFFFFF00u | (load_as<uint16_t>(rdram, task + race_ui_fading_impact::alpha) & 0xFF));
    gfx::appendCommand(rdram, gfx::kDisplayList, raceFadingImpactModel);
}

PHC_PLAIN_FUNCTION(spawnRaceUiFadingImpact)
PHC_PLAIN_FUNCTION(initRaceUiFadingImpact)
PHC_PLAIN_FUNCTION(updateRaceUiFadingImpact)
PHC_PLAIN_FUNCTION(renderRaceUiFadingImpact)

}  // namespace game
