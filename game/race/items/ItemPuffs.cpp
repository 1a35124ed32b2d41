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
// Queue numbers handed to sceneLayerRenderQueue when an update queues its draw. The flash uses 4;
// the trail and the fragments share 7.
constexpr uint32_t kShockQueue = 4;
constexpr uint32_t kPuffQueue = 7;
// The effect type that throws nothing: spawnRaceItemBreakParticles returns on it before the sound
// and before creating tasks.
constexpr uint32_t kNoSprayType = 4;

// Works for tasks whose userId holds a racer index, as the launch flash's does. Break fragments
// keep their effect type in userId and the racer in a field of their own, so this must not be used
// on them.
uint32_t racerOf(const uint8_t* rdram, uint32_t task) {
    return racePlayerRecord(load(rdram, task + callback_task::userId));
}
}  // namespace

// ---- Projectile trail ----

void spawnRaceItemProjectileTrailEffect(uint8_t* rdram, int32_t x, int32_t y, int32_t z, uint8_t trailKind) {
    // The fields below are filled in after the task exists. The init callback reads trailKind to
    // choose its image, so these stores have to land before init runs. When no task is available
    // the puff is simply left out.
    const uint32_t task = createCallbackTaskPreservingArgs(rdram, addr::initRaceItemProjectileTrailEffect, 0, 2);
    if (task == 0) {
        return;
    }
    store(rdram, task + race_item_projectile_trail::position.x, x);
    store(rdram, task + race_item_projectile_trail::position.y, y);
    store(rdram, task + race_item_projectile_trail::position.z, z);
    store(rdram, task + race_item_projectile_trail::trailKind, trailKind);
}

// Init queues no draw, so the starting alpha and size are never drawn unless the race is frozen at
// the first update. From 240 and 16 the running updates give 192/19, 144/22, 96/25 and 48/28; the
// fifth reaches alpha 0 and removes the task.
void initRaceItemProjectileTrailEffect(uint8_t* rdram, uint32_t task) {
    store(rdram, task + race_item_projectile_trail::alpha, 240);
    store(rdram, task + race_item_projectile_trail::size, 16);
    getAssetTableImageAndPalette(rdram, spriteTable(rdram, kRaceItemSpriteSlot),
                                 load(rdram, task + race_item_projectile_trail::trailKind),
                                 task + race_item_projectile_trail::image, task + race_item_projectile_trail::palette);
    setCallbackTaskCallback(rdram, task, addr::updateRaceItemProjectileTrailEffect);
}

void updateRaceItemProjectileTrailEffect(uint8_t* rdram, uint32_t task) {
    // A frozen race stops the fade and the growth, but the draw is still queued below, so the puff
    // stays visible unchanged.
    if (!raceFrozen(rdram)) {
        const auto alpha = static_cast<int16_t>(load(rdram, task + race_item_projectile_trail::alpha) - 48);
        store(rdram, task + race_item_projectile_trail::alpha, alpha);
        store(rdram, task + race_item_projectile_trail::size,
              static_cast<int16_t>(load(rdram, task + race_item_projectile_trail::size) + 3));
        // Leaves before addRenderCallback, so no draw is queued for a task that has just been
        // removed.
        if (alpha <= 32) {
            removeCallbackTask(rdram, task);
            return;
        }
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kPuffQueue), addr::renderRaceItemProjectileTrailEffect, task);
}

// Drawn in every viewport, near its camera or not.
void renderRaceItemProjectileTrailEffect(uint8_t* rdram, uint32_t task) {
    // The rebuild byte makes the matrix a once-a-frame job: the first viewport pass raises it, the
    // build below clears it, and the later passes reuse the stored matrix word.
    if (firstViewportPass(rdram)) {
        store(rdram, task + race_item_projectile_trail::rebuild, 1);
    }
    if (load(rdram, task + race_item_projectile_trail::rebuild) != 0) {
        store(rdram, task + race_item_projectile_trail::rebuild, 0);
        // The size is stored in units of 1/16 of 4096: size 16 gives 4096 and the last drawn size,
        // 28, gives 7168. The result must fit an int16_t, so a size of 128 or more would no longer
        // work here.
        const auto scale = static_cast<int16_t>(load(rdram, task + race_item_projectile_trail::size) * 256);
        store(rdram, task + race_item_projectile_trail::matrix,
              buildBillboardMatrix(rdram, task + race_item_projectile_trail::workTransform,
                                   task + race_item_projectile_trail::position, scale));
    }
    const uint32_t matrix = load(rdram, task + race_item_projectile_trail::matrix);
    // A zero word means the build gave no matrix. The rebuild byte is already cleared by then, so
    // the later passes of the frame skip the draw as well instead of trying again.
    if (matrix == 0) {
        return;
    }
    appendBillboard(rdram, kProjectileTrailStyle, load(rdram, task + race_item_projectile_trail::image),
                    load(rdram, task + race_item_projectile_trail::palette),
                    static_cast<uint8_t>(load(rdram, task + race_item_projectile_trail::alpha)), matrix);
}

PHC_PLAIN_FUNCTION(spawnRaceItemProjectileTrailEffect)
PHC_PLAIN_FUNCTION(initRaceItemProjectileTrailEffect)
PHC_PLAIN_FUNCTION(updateRaceItemProjectileTrailEffect)
PHC_PLAIN_FUNCTION(renderRaceItemProjectileTrailEffect)

// ---- Launch flash ----

void initRacePlayerShockEffect(uint8_t* rdram, uint32_t task) {
    const uint32_t racer = racerOf(rdram, task);
    // Starts one below the first step because the update called at the end of this function counts
    // up before it draws, which makes the first counter value 0.
    store(rdram, task + race_player_shock_effect::frameCounter, -1);
    // The offset is kept in the body's own space, 64.0 sideways and 40.0 up in 16.16 fixed point.
    // Riding backward flips the sideways sign; the choice is made once, here, and not revisited if
    // the flag changes later.
    const bool mirrored = (load(rdram, racer + race_player::stateFlags) & race_player_flag::ridingBackward) != 0;
    store(rdram, task + race_player_shock_effect::offset.x, mirrored ? -0x400000 : 0x400000);
    store(rdram, task + race_player_shock_effect::offset.y, 0x280000);
    store(rdram, task + race_player_shock_effect::offset.z, 0);
    enqueuePositionalSoundEffect(rdram, 9, racer + race_player::positionX, 127, 50);
    // Running the update directly places the flash and queues its draw in the same call as init.
    // The offset and the counter must be set before it, since it reads both.
    updateRacePlayerShockEffect(rdram, task);
    setCallbackTaskCallback(rdram, task, addr::updateRacePlayerShockEffect);
}

void updateRacePlayerShockEffect(uint8_t* rdram, uint32_t task) {
    int8_t counter = load(rdram, task + race_player_shock_effect::frameCounter);
    if (!raceFrozen(rdram)) {
        counter = static_cast<int8_t>(counter + 1);
        store(rdram, task + race_player_shock_effect::frameCounter, counter);
        // Counter values 0 to 5 are drawn, so the flash lasts six running updates; the seventh
        // sees 6 and removes the task without queuing a draw.
        if (counter == 6) {
            removeCallbackTask(rdram, task);
            return;
        }
    }
    // Reached when the flash is created while the race is frozen, as the counter is then still -1.
    // The draw shifts this value into a sprite index, and -1 would select entry 53, one before the
    // flash's first image.
    if (counter < 0) {
        store(rdram, task + race_player_shock_effect::frameCounter, 0);
    }
    // On the racer's side, frozen or not: its body rotation turns the offset.
    const uint32_t racer = racerOf(rdram, task);
    const uint32_t body = racer + race_player::partTransforms;
    transformVec3iByFixedMatrix(rdram, body, task + race_player_shock_effect::offset,
                                task + race_player_shock_effect::position);
    // The step above yields the turned offset alone; adding the body's translation makes it a
    // world position. Both are redone on every update that gets this far, so the flash stays
    // attached to the moving racer.
    addVector(rdram, task + race_player_shock_effect::position, body + kFixedTransformTranslationOffset);
    addRenderCallback(rdram, sceneLayerRenderQueue(kShockQueue), addr::renderRacePlayerShockEffect, task);
}

void renderRacePlayerShockEffect(uint8_t* rdram, uint32_t task) {
    if (firstViewportPass(rdram)) {
        store(rdram, task + race_player_shock_effect::rebuild, 1);
    }
    // Out of range keeps the rebuild byte for a later pass of the frame.
    if (isPositionNearCurrentRaceViewportCamera(rdram, task + race_player_shock_effect::position) == 0) {
        return;
    }
    // Built in the first pass of the frame whose camera is near enough, then shared by the later
    // passes that also pass the range test.
    if (load(rdram, task + race_player_shock_effect::rebuild) != 0) {
        store(rdram, task + race_player_shock_effect::rebuild, 0);
        store(rdram, task + race_player_shock_effect::matrix,
              buildBillboardMatrix(rdram, task + race_player_shock_effect::workTransform,
                                   task + race_player_shock_effect::position));
    }
    const uint32_t matrix = load(rdram, task + race_player_shock_effect::matrix);
    if (matrix == 0) {
        return;
    }
    // Two counter steps per image: 0 and 1 give entry 54, 2 and 3 give 55, 4 and 5 give 56.
    const auto index = static_cast<uint16_t>(54 + (load(rdram, task + race_player_shock_effect::frameCounter) >> 1));
    const SpriteImage sprite = spriteImage(rdram, spriteTable(rdram, kRaceEffectSpriteSlot), index);
    appendBillboard(rdram, kShockStyle, sprite.image, sprite.palette, 0, matrix);
}

PHC_PLAIN_FUNCTION(initRacePlayerShockEffect)
PHC_PLAIN_FUNCTION(updateRacePlayerShockEffect)
PHC_PLAIN_FUNCTION(renderRacePlayerShockEffect)

// ---- Break fragments ----

void spawnRaceItemBreakParticles(uint8_t* rdram, int16_t racerIndex, int16_t surfaceType) {
    // The surface decides the effect type, which in turn selects the sound here and the sprite and
    // start height in initRaceItemBreakParticle.
    const auto type = static_cast<uint32_t>(getRaceItemEffectType(rdram, surfaceType));
    if (type == kNoSprayType) {
        return;
    }
    const uint32_t racer = racePlayerRecord(static_cast<uint32_t>(static_cast<int32_t>(racerIndex)));
    // One sound for the whole burst, queued before the loop and so independent of how many
    // fragments get a task.
    enqueuePositionalSoundEffect(rdram, type == 1 ? 18 : 17, racer + race_player::positionX, 127, 50);
    for (uint32_t particle = 0; particle < 16; ++particle) {
        // The effect type travels in the user id, because init needs it to pick the sprite.
        const uint32_t task =
            createCallbackTaskWithUserIdPreservingArgs(rdram, addr::initRaceItemBreakParticle, 5, 2, type);
        // A failed creation skips just this fragment. Its index is not handed to the next one, so
        // the remaining fragments keep their own directions and the burst has a gap.
        if (task == 0) {
            continue;
        }
        // Init reads both bytes, the racer for the start position and the index for the direction,
        // so they must be stored before it runs.
        store(rdram, task + race_item_break_particle::racerIndex, static_cast<uint8_t>(racerIndex));
        store(rdram, task + race_item_break_particle::particleIndex, static_cast<uint8_t>(particle));
    }
}

void initRaceItemBreakParticle(uint8_t* rdram, uint32_t task) {
    const uint16_t type = load(rdram, task + callback_task::userId);
    store(rdram, task + race_item_break_particle::alpha, 255);
    // A random wait of 0 to 3 updates, so that the sixteen fragments do not all set off together.
    store(rdram, task + race_item_break_particle::delay, static_cast<int16_t>(randomNextMain(rdram) & 3));
    getAssetTableImageAndPalette(rdram, spriteTable(rdram, kRaceEffectSpriteSlot),
                                 load(rdram, raceItemEffectSpriteEntries.at(type)),
                                 task + race_item_break_particle::image, task + race_item_break_particle::palette);
    const uint32_t racer = racePlayerRecord(load(rdram, task + race_item_break_particle::racerIndex));
    // Twelve bytes are the three 32-bit coordinates. The copy is taken once; after that the
    // fragment moves by its own velocity and no longer follows the racer.
    copy_guest(rdram, task + race_item_break_particle::position, racer + race_player::drawPosition, 12);
    // Picks the angle pair for this fragment from a table with one row per particleIndex.
    const uint32_t angles = raceBreakParticleAngles + race_break_particle_angles::size *
                                                          load(rdram, task + race_item_break_particle::particleIndex);
    // One rotation turns both the start offset and the start velocity, so the fragment flies in
    // line with where it starts. It must be used up here, because the draw later hands the same
    // workTransform to buildBillboardMatrix.
    makeFixedRotationXY(rdram, task + race_item_break_particle::workTransform,
                        load(rdram, angles + race_break_particle_angles::angleX),
                        load(rdram, angles + race_break_particle_angles::angleY));
    transformVec3iByFixedMatrix(rdram, task + race_item_break_particle::workTransform, raceBreakParticleStartOffset,
                                task + race_item_break_particle::workVector);
    addVector(rdram, task + race_item_break_particle::position, task + race_item_break_particle::workVector);
    transformVec3iByFixedMatrix(rdram, task + race_item_break_particle::workTransform, raceBreakParticleStartVelocity,
                                task + race_item_break_particle::velocity);
    // Type 0 starts 6.0 higher (0x60000 in 16.16). The sum is done unsigned, so it wraps instead
    // of overflowing a signed value.
    if (type == 0) {
        store(rdram, task + race_item_break_particle::position.y,
              load_as<uint32_t>(rdram, task + race_item_break_particle::position.y) + 0x60000);
    }
    // Called directly, so a fragment with delay 0 makes its first move at once; position and
    // velocity must be complete by now.
    updateRaceItemBreakParticle(rdram, task);
    setCallbackTaskCallback(rdram, task, addr::updateRaceItemBreakParticle);
}

void updateRaceItemBreakParticle(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        const int16_t delay = load(rdram, task + race_item_break_particle::delay);
        // While waiting, the fragment neither moves nor fades, and this return also skips queuing
        // the draw. A delay of 2 uses up two running updates and the third one moves it.
        if (delay != 0) {
            store(rdram, task + race_item_break_particle::delay, static_cast<int16_t>(delay - 1));
            return;
        }
        // The position takes the current velocity first and gravity then lowers y velocity by 0.25
        // (0x4000), so the first step uses the full start velocity.
        addVector(rdram, task + race_item_break_particle::position, task + race_item_break_particle::velocity);
        store(rdram, task + race_item_break_particle::velocity.y,
              load_as<uint32_t>(rdram, task + race_item_break_particle::velocity.y) - 0x4000);
        const auto alpha = static_cast<int16_t>(load(rdram, task + race_item_break_particle::alpha) - 16);
        store(rdram, task + race_item_break_particle::alpha, alpha);
        // From 255 in steps of 16, fifteen moves leave alpha 239 down to 15; the sixteenth gives
        // -1 and ends the fragment. Alpha therefore never reaches the draw's byte cast as a
        // negative number.
        if (alpha <= 0) {
            removeCallbackTask(rdram, task);
            return;
        }
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kPuffQueue), addr::renderRaceItemBreakParticle, task);
}

void renderRaceItemBreakParticle(uint8_t* rdram, uint32_t task) {
    if (firstViewportPass(rdram)) {
        store(rdram, task + race_item_break_particle::rebuild, 1);
    }
    // The range test comes before the build, so a distant fragment uses no matrix, and the raised
    // rebuild byte is left for a later pass that is near enough.
    if (isPositionNearCurrentRaceViewportCamera(rdram, task + race_item_break_particle::position) == 0) {
        return;
    }
    if (load(rdram, task + race_item_break_particle::rebuild) != 0) {
        store(rdram, task + race_item_break_particle::rebuild, 0);
        store(rdram, task + race_item_break_particle::matrix,
              buildBillboardMatrix(rdram, task + race_item_break_particle::workTransform,
                                   task + race_item_break_particle::position));
    }
    const uint32_t matrix = load(rdram, task + race_item_break_particle::matrix);
    if (matrix == 0) {
        return;
    }
    appendBillboard(rdram, kBreakParticleStyle, load(rdram, task + race_item_break_particle::image),
                    load(rdram, task + race_item_break_particle::palette),
                    static_cast<uint8_t>(load(rdram, task + race_item_break_particle::alpha)), matrix);
}

PHC_PLAIN_FUNCTION(spawnRaceItemBreakParticles)
PHC_PLAIN_FUNCTION(initRaceItemBreakParticle)
PHC_PLAIN_FUNCTION(updateRaceItemBreakParticle)
PHC_PLAIN_FUNCTION(renderRaceItemBreakParticle)

}  // namespace game
