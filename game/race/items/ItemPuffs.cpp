// Three short world effects on camera-facing quads: the puff a flying
// projectile leaves behind, the launch flash at a racer's side and the sixteen
// fragments a crash into the terrain throws off.

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/RandomNumbers.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/RaceViewportCulling.h"
#include "game/race/items/FunctionIds.h"
#include "game/race/items/ItemBillboards.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "game/race/racer/RacerServices.h"

namespace game {

using namespace items;

namespace {
constexpr uint32_t kShockQueue = 4;
constexpr uint32_t kPuffQueue = 7;
constexpr uint32_t kNoSprayType = 4;

uint32_t racerOf(const uint8_t* rdram, uint32_t task) {
    return racePlayerRecord(load_u16(rdram, task + callback_task::userId));
}
}  // namespace

// ---- Projectile trail ----

void spawnRaceItemProjectileTrailEffect(uint8_t* rdram, int32_t x, int32_t y, int32_t z, uint8_t trailKind) {
    namespace pt = race_item_projectile_trail;
    const uint32_t task = createCallbackTaskPreservingArgs(rdram, addr::initRaceItemProjectileTrailEffect, 0, 2);
    if (task == 0) {
        return;
    }
    store_s32(rdram, task + pt::position, x);
    store_s32(rdram, task + pt::position + 4, y);
    store_s32(rdram, task + pt::position + 8, z);
    store_u8(rdram, task + pt::trailKind, trailKind);
}

void initRaceItemProjectileTrailEffect(uint8_t* rdram, uint32_t task) {
    namespace pt = race_item_projectile_trail;
    store_s16(rdram, task + pt::alpha, 240);
    store_s16(rdram, task + pt::size, 16);
    getAssetTableImageAndPalette(rdram, spriteTable(rdram, kRaceItemSpriteSlot), load_u8(rdram, task + pt::trailKind),
                                 task + pt::image, task + pt::palette);
    setCallbackTaskCallback(rdram, task, addr::updateRaceItemProjectileTrailEffect);
}

void updateRaceItemProjectileTrailEffect(uint8_t* rdram, uint32_t task) {
    namespace pt = race_item_projectile_trail;
    if (!raceFrozen(rdram)) {
        const auto alpha = static_cast<int16_t>(load_s16(rdram, task + pt::alpha) - 48);
        store_s16(rdram, task + pt::alpha, alpha);
        store_s16(rdram, task + pt::size, static_cast<int16_t>(load_s16(rdram, task + pt::size) + 3));
        if (alpha <= 32) {
            removeCallbackTask(rdram, task);
            return;
        }
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kPuffQueue), addr::renderRaceItemProjectileTrailEffect, task);
}

// Drawn in every viewport, near its camera or not.
void renderRaceItemProjectileTrailEffect(uint8_t* rdram, uint32_t task) {
    namespace pt = race_item_projectile_trail;
    if (firstViewportPass(rdram)) {
        store_u8(rdram, task + pt::rebuild, 1);
    }
    if (load_u8(rdram, task + pt::rebuild) != 0) {
        store_u8(rdram, task + pt::rebuild, 0);
        const auto scale = static_cast<int16_t>(load_s16(rdram, task + pt::size) * 256);
        store_u32(rdram, task + pt::matrix,
                  buildBillboardMatrix(rdram, task + pt::workTransform, task + pt::position, scale));
    }
    const uint32_t matrix = load_u32(rdram, task + pt::matrix);
    if (matrix == 0) {
        return;
    }
    appendBillboard(rdram, kProjectileTrailStyle, load_u32(rdram, task + pt::image),
                    load_u32(rdram, task + pt::palette), static_cast<uint8_t>(load_s16(rdram, task + pt::alpha)),
                    matrix);
}

PHC_PLAIN_FUNCTION(spawnRaceItemProjectileTrailEffect)
PHC_PLAIN_FUNCTION(initRaceItemProjectileTrailEffect)
PHC_PLAIN_FUNCTION(updateRaceItemProjectileTrailEffect)
PHC_PLAIN_FUNCTION(renderRaceItemProjectileTrailEffect)

// ---- Launch flash ----

void initRacePlayerShockEffect(uint8_t* rdram, uint32_t task) {
    namespace sh = race_player_shock_effect;
    const uint32_t racer = racerOf(rdram, task);
    store_s8(rdram, task + sh::frameCounter, -1);
    const bool mirrored = (load_u32(rdram, racer + race_player::stateFlags) & race_player_flag::ridingBackward) != 0;
    store_s32(rdram, task + sh::offset, mirrored ? -0x400000 : 0x400000);
    store_s32(rdram, task + sh::offset + 4, 0x280000);
    store_s32(rdram, task + sh::offset + 8, 0);
    enqueuePositionalSoundEffect(rdram, 9, racer + race_player::positionX, 127, 50);
    updateRacePlayerShockEffect(rdram, task);
    setCallbackTaskCallback(rdram, task, addr::updateRacePlayerShockEffect);
}

void updateRacePlayerShockEffect(uint8_t* rdram, uint32_t task) {
    namespace sh = race_player_shock_effect;
    int8_t counter = load_s8(rdram, task + sh::frameCounter);
    if (!raceFrozen(rdram)) {
        counter = static_cast<int8_t>(counter + 1);
        store_s8(rdram, task + sh::frameCounter, counter);
        if (counter == 6) {
            removeCallbackTask(rdram, task);
            return;
        }
    }
    if (counter < 0) {
        store_s8(rdram, task + sh::frameCounter, 0);
    }
    // On the racer's side, frozen or not: its body rotation turns the offset.
    const uint32_t racer = racerOf(rdram, task);
    const uint32_t body = racer + race_player::partTransforms;
    transformVec3iByFixedMatrix(rdram, body, task + sh::offset, task + sh::position);
    addVector(rdram, task + sh::position, body + kFixedTransformTranslationOffset);
    addRenderCallback(rdram, sceneLayerRenderQueue(kShockQueue), addr::renderRacePlayerShockEffect, task);
}

void renderRacePlayerShockEffect(uint8_t* rdram, uint32_t task) {
    namespace sh = race_player_shock_effect;
    if (firstViewportPass(rdram)) {
        store_u8(rdram, task + sh::rebuild, 1);
    }
    // Out of range keeps the rebuild byte for a later pass of the frame.
    if (isPositionNearCurrentRaceViewportCamera(rdram, task + sh::position) == 0) {
        return;
    }
    if (load_u8(rdram, task + sh::rebuild) != 0) {
        store_u8(rdram, task + sh::rebuild, 0);
        store_u32(rdram, task + sh::matrix, buildBillboardMatrix(rdram, task + sh::workTransform, task + sh::position));
    }
    const uint32_t matrix = load_u32(rdram, task + sh::matrix);
    if (matrix == 0) {
        return;
    }
    const auto index = static_cast<uint16_t>(54 + (load_s8(rdram, task + sh::frameCounter) >> 1));
    const SpriteImage sprite = spriteImage(rdram, spriteTable(rdram, kRaceEffectSpriteSlot), index);
    appendBillboard(rdram, kShockStyle, sprite.image, sprite.palette, 0, matrix);
}

PHC_PLAIN_FUNCTION(initRacePlayerShockEffect)
PHC_PLAIN_FUNCTION(updateRacePlayerShockEffect)
PHC_PLAIN_FUNCTION(renderRacePlayerShockEffect)

// ---- Break fragments ----

void spawnRaceItemBreakParticles(uint8_t* rdram, int16_t racerIndex, int16_t surfaceType) {
    namespace bp = race_item_break_particle;
    const auto type = static_cast<uint32_t>(getRaceItemEffectType(rdram, surfaceType));
    if (type == kNoSprayType) {
        return;
    }
    const uint32_t racer = racePlayerRecord(static_cast<uint32_t>(static_cast<int32_t>(racerIndex)));
    enqueuePositionalSoundEffect(rdram, type == 1 ? 18 : 17, racer + race_player::positionX, 127, 50);
    for (uint32_t particle = 0; particle < 16; ++particle) {
        const uint32_t task =
            createCallbackTaskWithUserIdPreservingArgs(rdram, addr::initRaceItemBreakParticle, 5, 2, type);
        if (task == 0) {
            continue;
        }
        store_u8(rdram, task + bp::racerIndex, static_cast<uint8_t>(racerIndex));
        store_u8(rdram, task + bp::particleIndex, static_cast<uint8_t>(particle));
    }
}

void initRaceItemBreakParticle(uint8_t* rdram, uint32_t task) {
    namespace bp = race_item_break_particle;
    const uint16_t type = load_u16(rdram, task + callback_task::userId);
    store_s16(rdram, task + bp::alpha, 255);
    store_s16(rdram, task + bp::delay, static_cast<int16_t>(randomNextMain(rdram) & 3));
    getAssetTableImageAndPalette(rdram, spriteTable(rdram, kRaceEffectSpriteSlot),
                                 load_u16(rdram, raceItemEffectSpriteEntries + 2u * type), task + bp::image,
                                 task + bp::palette);
    const uint32_t racer = racePlayerRecord(load_u8(rdram, task + bp::racerIndex));
    copy_guest(rdram, task + bp::position, racer + race_player::drawPosition, 12);
    const uint32_t angles = raceBreakParticleAngles + 4u * load_u8(rdram, task + bp::particleIndex);
    makeFixedRotationXY(rdram, task + bp::workTransform, load_s16(rdram, angles), load_s16(rdram, angles + 2));
    transformVec3iByFixedMatrix(rdram, task + bp::workTransform, raceBreakParticleStartOffset, task + bp::workVector);
    addVector(rdram, task + bp::position, task + bp::workVector);
    transformVec3iByFixedMatrix(rdram, task + bp::workTransform, raceBreakParticleStartVelocity, task + bp::velocity);
    if (type == 0) {
        store_u32(rdram, task + bp::position + 4, load_u32(rdram, task + bp::position + 4) + 0x60000);
    }
    updateRaceItemBreakParticle(rdram, task);
    setCallbackTaskCallback(rdram, task, addr::updateRaceItemBreakParticle);
}

void updateRaceItemBreakParticle(uint8_t* rdram, uint32_t task) {
    namespace bp = race_item_break_particle;
    if (!raceFrozen(rdram)) {
        const int16_t delay = load_s16(rdram, task + bp::delay);
        if (delay != 0) {
            store_s16(rdram, task + bp::delay, static_cast<int16_t>(delay - 1));
            return;
        }
        addVector(rdram, task + bp::position, task + bp::velocity);
        store_u32(rdram, task + bp::velocity + 4, load_u32(rdram, task + bp::velocity + 4) - 0x4000);
        const auto alpha = static_cast<int16_t>(load_s16(rdram, task + bp::alpha) - 16);
        store_s16(rdram, task + bp::alpha, alpha);
        if (alpha <= 0) {
            removeCallbackTask(rdram, task);
            return;
        }
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kPuffQueue), addr::renderRaceItemBreakParticle, task);
}

void renderRaceItemBreakParticle(uint8_t* rdram, uint32_t task) {
    namespace bp = race_item_break_particle;
    if (firstViewportPass(rdram)) {
        store_u8(rdram, task + bp::rebuild, 1);
    }
    if (isPositionNearCurrentRaceViewportCamera(rdram, task + bp::position) == 0) {
        return;
    }
    if (load_u8(rdram, task + bp::rebuild) != 0) {
        store_u8(rdram, task + bp::rebuild, 0);
        store_u32(rdram, task + bp::matrix, buildBillboardMatrix(rdram, task + bp::workTransform, task + bp::position));
    }
    const uint32_t matrix = load_u32(rdram, task + bp::matrix);
    if (matrix == 0) {
        return;
    }
    appendBillboard(rdram, kBreakParticleStyle, load_u32(rdram, task + bp::image), load_u32(rdram, task + bp::palette),
                    static_cast<uint8_t>(load_s16(rdram, task + bp::alpha)), matrix);
}

PHC_PLAIN_FUNCTION(spawnRaceItemBreakParticles)
PHC_PLAIN_FUNCTION(initRaceItemBreakParticle)
PHC_PLAIN_FUNCTION(updateRaceItemBreakParticle)
PHC_PLAIN_FUNCTION(renderRaceItemBreakParticle)

}  // namespace game
