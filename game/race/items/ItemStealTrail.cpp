// The item-steal trail, the model around a racer in the item-steal reaction
// that grows in, shoves the other racers out of its cylinder and bursts into
// eight text particles when the reaction ends; and the burst text particles,
// falling camera-facing sprites in a normal and an alternate variant.
//
// Both draws keep their matrix word from the frame's first viewport pass for
// the later passes. A pass whose frame built no matrix for them (their first
// pass did not run the draw) would find a word of an earlier frame pointing
// into reused scratch, so the frame of the build is kept beside the word and
// such a pass draws nothing.

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/items/FunctionIds.h"
#include "game/race/items/ItemBillboards.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "game/race/racer/RacerFrame.h"

namespace game {

using namespace items;

namespace {

// Runs a model that follows one racer for as long as a state flag is set, then replaces it with
// eight flying sprites. The trail task finds its racer through its user id; its update places and
// scales the model, pushes the other racers, and either queues the draw or spawns the particles
// and removes itself. A particle uses the user id as its direction index instead, and moves by
// itself until its age runs out. Both variants share spawn, init and update code, and differ in
// images, render queue and billboard style. Updates queue the draws afresh, and the draws build
// matrices from what the updates left in the task.
constexpr uint32_t kTrailQueue = 7;
constexpr uint32_t kAltBurstQueue = 2;
constexpr uint32_t kLoadModelView = 0x01020040;
constexpr int32_t kPushRadius = 0xE0000;   // 14.0
constexpr int32_t kPushHeight = 0xB0000;   // 11.0
constexpr uint32_t kPushForward = 0x0002;  // hit-request bit
// While this bit of the racer's state flags is set the trail lives on; the first update that finds
// it clear ends it.
constexpr uint32_t kKeepsTrail = 0x00100000;
// Must be an even number of at least 2: growth starts at 2, rises by 2 and is tested for equality.
constexpr int32_t kFullGrowth = 16;

// Valid for trail tasks only; a particle's user id is not a racer index.
uint32_t racerOf(const uint8_t* rdram, uint32_t task) {
    return racePlayerRecord(load(rdram, task + callback_task::userId));
}
int16_t frameNumber(const uint8_t* rdram) { return load(rdram, drawFrameCounter); }
uint32_t segmentBase(const uint8_t* rdram, uint32_t slot) {
    return getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot));
}
}  // namespace

// ---- Item-steal trail ----

void initRaceUiItemStealTrailEffect(uint8_t* rdram, uint32_t task) {
    store(rdram, task + race_ui_item_steal_trail::growth, 2);
    enqueuePositionalSoundEffect(rdram, 15, racerOf(rdram, task) + race_player::positionX, 127, 50);
    // Init does not run the update itself, so pushing and drawing begin with the task's next call.
    setCallbackTaskCallback(rdram, task, addr::updateRaceUiItemStealTrailEffect);
}

// Every frame, frozen or not.
void updateRaceUiItemStealTrailEffect(uint8_t* rdram, uint32_t task) {
    const uint32_t racer = racerOf(rdram, task);
    const uint16_t own = load(rdram, task + callback_task::userId);
    // Set up afresh each time because the scaling below works in place and would otherwise
    // compound from frame to frame.
    initFixedTransform(rdram, task + race_ui_item_steal_trail::transform);
    copy_guest(rdram, task + race_ui_item_steal_trail::position, racer + race_player::drawPosition, 12);
    // The racer's own index is skipped, or it would be pushed out of its own cylinder. Radius and
    // height do not follow the growth, so the others are pushed at full range from the first
    // update.
    for (uint16_t other = 0; other < kRacePlayerCount; ++other) {
        if (other != own) {
            pushRacePlayerOutOfCylinderAndApplyItemHit(rdram, task + race_ui_item_steal_trail::position, kPushRadius,
                                                       kPushHeight, kPushForward, static_cast<int16_t>(other));
        }
    }
    const int16_t growth = load(rdram, task + race_ui_item_steal_trail::growth);
    for (uint32_t entry = 0; entry < 9; ++entry) {
        const Cell<int16_t> at = kFixedTransformMatrix.of(task + race_ui_item_steal_trail::transform).at(entry);
        // The scale is growth / 64, from 1/32 up to 1/4. An entry of 4096 becomes 128 at growth 2
        // and 1024 at growth 16, which is reached on the eighth update.
        store(rdram, at, static_cast<int16_t>(load(rdram, at) * growth / 64));
    }
    if (growth != kFullGrowth) {
        store(rdram, task + race_ui_item_steal_trail::growth, static_cast<int16_t>(growth + 2));
    }
    // Tested after the push, so the racers are still pushed on the last update, though the model
    // is no longer queued.
    if ((load(rdram, racer + race_player::stateFlags) & kKeepsTrail) != 0) {
        addRenderCallback(rdram, sceneLayerRenderQueue(kTrailQueue), addr::renderRaceUiItemStealTrailEffect, task);
        return;
    }
    // The particles start from the position copied in this update, and the index gives each its
    // own entry in the direction table. This has to come before the task is removed, as the
    // position is read from it.
    for (int16_t index = 0; index < 8; ++index) {
        spawnRaceUiBurstTextParticle(rdram, load(rdram, task + race_ui_item_steal_trail::position.x),
                                     load(rdram, task + race_ui_item_steal_trail::position.y),
                                     load(rdram, task + race_ui_item_steal_trail::position.z), index);
    }
    enqueuePositionalSoundEffect(rdram, 21, racer + race_player::positionX, 127, 50);
    removeCallbackTask(rdram, task);
}

void renderRaceUiItemStealTrailEffect(uint8_t* rdram, uint32_t task) {
    if (firstViewportPass(rdram)) {
        store(rdram, task + race_ui_item_steal_trail::rebuild, 1);
    }
    // The flag is cleared as it is used, so the transform and matrix are built once and the later
    // viewports reuse them.
    if (load(rdram, task + race_ui_item_steal_trail::rebuild) != 0) {
        store(rdram, task + race_ui_item_steal_trail::rebuild, 0);
        // Above the racer's draw position as it is now.
        const VectorCell<uint32_t> translation{task + race_ui_item_steal_trail::transform +
                                               kFixedTransformTranslationOffset};
        // The update leaves only the 3x3 part ready; the translation is filled in here.
        copy_guest(rdram, translation, racerOf(rdram, task) + race_player::drawPosition, 12);
        // Raises the model by 16.0. The push cylinder is not raised, since the update uses the
        // plain draw position.
        store(rdram, translation.y, load(rdram, translation.y) + 0x100000);
        store(rdram, task + race_ui_item_steal_trail::matrix,
              allocFixedTransformMatrix(rdram, task + race_ui_item_steal_trail::transform));
        store(rdram, task + race_ui_item_steal_trail::builtInFrame, frameNumber(rdram));
    }
    const uint32_t matrix = load(rdram, task + race_ui_item_steal_trail::matrix);
    // A matrix of 0 means none could be allocated. The frame numbers are compared as 16-bit
    // values.
    if (matrix == 0 || load(rdram, task + race_ui_item_steal_trail::builtInFrame) != frameNumber(rdram)) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    // The segment bases have to be set before the model's display list, which is run with them.
    // They are looked up at each draw and not kept in the task.
    gfx::appendCommand(rdram, 0xBC000806, segmentBase(rdram, kRaceEffectModelSlot));  // segment 2
    gfx::appendCommand(rdram, 0xBC000C06, segmentBase(rdram, kRaceEffectDataSlot));   // segment 3
    gfx::appendCommand(rdram, kLoadModelView, matrix);
    gfx::appendCommand(rdram, gfx::kDisplayList, raceItemStealTrailModel);
}

PHC_PLAIN_FUNCTION(initRaceUiItemStealTrailEffect)
PHC_PLAIN_FUNCTION(updateRaceUiItemStealTrailEffect)
PHC_PLAIN_FUNCTION(renderRaceUiItemStealTrailEffect)

// ---- Burst text particles ----

namespace {
// The variant and index must be in the task before init runs, because init picks the images and
// the velocity from them. If no task can be created the particle is simply left out.
void spawnBurstText(uint8_t* rdram, int32_t x, int32_t y, int32_t z, int16_t index, uint8_t variant) {
    const uint32_t task = createCallbackTaskPreservingArgs(rdram, addr::initRaceUiBurstTextParticle, 5, 30);
    if (task == 0) {
        return;
    }
    store(rdram, task + race_ui_burst_text_particle::variant, variant);
    store(rdram, task + callback_task::userId, index);
    store(rdram, task + race_ui_burst_text_particle::position.x, x);
    store(rdram, task + race_ui_burst_text_particle::position.y, y);
    store(rdram, task + race_ui_burst_text_particle::position.z, z);
}

void renderBurstText(uint8_t* rdram, uint32_t task, const BillboardStyle& style) {
    if (firstViewportPass(rdram)) {
        store(rdram, task + race_ui_burst_text_particle::rebuild, 1);
    }
    // Same scheme as the trail's draw: one build in the first pass, then reuse within that frame.
    if (load(rdram, task + race_ui_burst_text_particle::rebuild) != 0) {
        store(rdram, task + race_ui_burst_text_particle::rebuild, 0);
        store(rdram, task + race_ui_burst_text_particle::matrix,
              buildBillboardMatrix(rdram, task + race_ui_burst_text_particle::workTransform,
                                   task + race_ui_burst_text_particle::position));
        store(rdram, task + race_ui_burst_text_particle::builtInFrame, frameNumber(rdram));
    }
    const uint32_t matrix = load(rdram, task + race_ui_burst_text_particle::matrix);
    if (matrix == 0 || load(rdram, task + race_ui_burst_text_particle::builtInFrame) != frameNumber(rdram)) {
        return;
    }
    // Ages 1 to 3 show image 0, 4 to 7 image 1, 8 to 11 image 2 and 12 to 15 image 3. The mask
    // keeps the index inside the four stored entries.
    const auto frame = static_cast<uint32_t>(load(rdram, task + race_ui_burst_text_particle::age) / 4) & 3;
    appendBillboard(rdram, style, load(rdram, task + race_ui_burst_text_particle::images.at(frame)),
                    load(rdram, task + race_ui_burst_text_particle::palettes.at(frame)), 0, matrix);
}
}  // namespace

void spawnRaceUiBurstTextParticle(uint8_t* rdram, int32_t x, int32_t y, int32_t z, int16_t index) {
    spawnBurstText(rdram, x, y, z, index, 0);
}
void spawnRaceUiAltBurstTextParticle(uint8_t* rdram, int32_t x, int32_t y, int32_t z, int16_t index) {
    spawnBurstText(rdram, x, y, z, index, 1);
}

void initRaceUiBurstTextParticle(uint8_t* rdram, uint32_t task) {
    // Each direction is three 4-byte values, so index 3 starts at byte 36. The index is not
    // checked here; the caller has to keep it within the table.
    copy_guest(rdram, task + race_ui_burst_text_particle::velocity,
               raceBurstTextDirections + 12u * load(rdram, task + callback_task::userId), 12);
    store(rdram, task + race_ui_burst_text_particle::age, 0);
    // Variant 0 takes images 39 to 42, any other value 43 to 46. They are looked up once and kept
    // in the task, so drawing needs no table access.
    const uint16_t first = load(rdram, task + race_ui_burst_text_particle::variant) == 0 ? 39 : 43;
    for (uint16_t k = 0; k < 4; ++k) {
        getAssetTableImageAndPalette(rdram, spriteTable(rdram, kRaceEffectSpriteSlot), static_cast<uint16_t>(first + k),
                                     task + race_ui_burst_text_particle::images + 4u * k,
                                     task + race_ui_burst_text_particle::palettes + 4u * k);
    }
    // The first update already moves an unfrozen particle, so it is first drawn one step away from
    // its spawn point, at age 1.
    updateRaceUiBurstTextParticle(rdram, task);
    setCallbackTaskCallback(rdram, task, addr::updateRaceUiBurstTextParticle);
}

void updateRaceUiBurstTextParticle(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        // The position moves by the old velocity before gravity takes 0.5 off it: an upward speed
        // of 4.0 gives steps of 4.0, 3.5, 3.0 and so on.
        addVector(rdram, task + race_ui_burst_text_particle::position, task + race_ui_burst_text_particle::velocity);
        store(rdram, task + race_ui_burst_text_particle::velocity.y,
              load_as<uint32_t>(rdram, task + race_ui_burst_text_particle::velocity.y) - 0x8000);
        const auto age = static_cast<int16_t>(load(rdram, task + race_ui_burst_text_particle::age) + 1);
        store(rdram, task + race_ui_burst_text_particle::age, age);
        // Removal comes before the queueing below, so no draw is queued for a task that is gone.
        // The last age drawn is 15.
        if (age >= 16) {
            removeCallbackTask(rdram, task);
            return;
        }
    }
    // Also reached while frozen, so a particle hangs in place instead of vanishing. The variant
    // chooses the queue and the render function together.
    if (load(rdram, task + race_ui_burst_text_particle::variant) == 0) {
        addRenderCallback(rdram, sceneLayerRenderQueue(kTrailQueue), addr::renderRaceUiBurstTextParticle, task);
    } else {
        addRenderCallback(rdram, sceneLayerRenderQueue(kAltBurstQueue), addr::renderRaceUiAltBurstTextParticle, task);
    }
}

void renderRaceUiBurstTextParticle(uint8_t* rdram, uint32_t task) { renderBurstText(rdram, task, kBurstTextStyle); }
void renderRaceUiAltBurstTextParticle(uint8_t* rdram, uint32_t task) {
    renderBurstText(rdram, task, kAltBurstTextStyle);
}

PHC_PLAIN_FUNCTION(spawnRaceUiBurstTextParticle)
PHC_PLAIN_FUNCTION(spawnRaceUiAltBurstTextParticle)
PHC_PLAIN_FUNCTION(initRaceUiBurstTextParticle)
PHC_PLAIN_FUNCTION(updateRaceUiBurstTextParticle)
PHC_PLAIN_FUNCTION(renderRaceUiBurstTextParticle)
PHC_PLAIN_FUNCTION(renderRaceUiAltBurstTextParticle)

}  // namespace game
