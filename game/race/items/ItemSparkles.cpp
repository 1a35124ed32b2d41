// The sparkles: one twinkling around a tumbling racer, a pair at the ends of a
// racer's board during an aerial trick (two families that differ in palette
// and quad) and the HUD's 2-D twinkle in one viewport.

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RandomNumbers.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/RaceViewportCulling.h"
#include "game/race/items/FunctionIds.h"
#include "game/race/items/ItemBillboards.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"

namespace game {

using namespace items;

namespace {
// Used by the recovery and trick sparkles; the HUD sparkle goes to the viewport overlay queue
// instead.
constexpr uint32_t kSparkleQueue = 4;
// The racer's point the recovery sparkles scatter around (model part 6's
// translation).
constexpr uint32_t kRecoveryCentre = 0x168;

// The recovery and trick sparkle tasks carry their racer's index in userId.
uint32_t racerOf(const uint8_t* rdram, uint32_t task) {
    return racePlayerRecord(load(rdram, task + callback_task::userId));
}
}  // namespace

// ---- Recovery sparkle ----

void initRacePlayerRecoverySparkle(uint8_t* rdram, uint32_t task) {
    // The update called below counts up before it draws, so -1 makes the first drawn step 0.
    store(rdram, task + race_player_recovery_sparkle::frameCounter, -1);
    // The centre is read once, at birth. The sparkle then hangs where it appeared while the racer
    // moves on, as the update never touches its position.
    const uint32_t centre = racerOf(rdram, task) + kRecoveryCentre;
    for (uint32_t axis = 0; axis < 12; axis += 4) {
        // A random byte from 0 to 255 becomes -131072 to 130048, which in 16.16 is -2.0 to just
        // under 2.0. Each axis draws its own number, so the points fill a cube around the centre.
        const int32_t scatter = (static_cast<int32_t>(randomNextMain(rdram)) - 128) * 1024;
        store_u32(rdram, task + race_player_recovery_sparkle::position + axis,
                  load_u32(rdram, centre + axis) + static_cast<uint32_t>(scatter));
    }
    // Run directly so that the sparkle is queued in the same call as init; the position and the
    // counter must be ready first.
    updateRacePlayerRecoverySparkle(rdram, task);
    setCallbackTaskCallback(rdram, task, addr::updateRacePlayerRecoverySparkle);
}

void updateRacePlayerRecoverySparkle(uint8_t* rdram, uint32_t task) {
    int8_t counter = load(rdram, task + race_player_recovery_sparkle::frameCounter);
    if (!raceFrozen(rdram)) {
        counter = static_cast<int8_t>(counter + 1);
        store(rdram, task + race_player_recovery_sparkle::frameCounter, counter);
        // Counter values 0 to 11 are drawn, twelve running updates in all; on 12 the task goes and
        // no draw is queued.
        if (counter == 12) {
            removeCallbackTask(rdram, task);
            return;
        }
    }
    // A sparkle born while the race is frozen still has -1 here. The draw would turn that into
    // entry 46, one before its first image, so the stored value is raised to 0.
    if (counter < 0) {
        store(rdram, task + race_player_recovery_sparkle::frameCounter, 0);
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kSparkleQueue), addr::renderRacePlayerRecoverySparkle, task);
}

void renderRacePlayerRecoverySparkle(uint8_t* rdram, uint32_t task) {
    if (firstViewportPass(rdram)) {
        store(rdram, task + race_player_recovery_sparkle::rebuild, 1);
    }
    // A pass with a distant camera leaves the rebuild byte raised, and a later pass in range can
    // still build the matrix.
    if (isPositionNearCurrentRaceViewportCamera(rdram, task + race_player_recovery_sparkle::position) == 0) {
        return;
    }
    if (load(rdram, task + race_player_recovery_sparkle::rebuild) != 0) {
        store(rdram, task + race_player_recovery_sparkle::rebuild, 0);
        store(rdram, task + race_player_recovery_sparkle::matrix,
              buildBillboardMatrix(rdram, task + race_player_recovery_sparkle::workTransform,
                                   task + race_player_recovery_sparkle::position));
    }
    const uint32_t matrix = load(rdram, task + race_player_recovery_sparkle::matrix);
    if (matrix == 0) {
        return;
    }
    // Two counter steps per image: 0 and 1 show entry 47, and 10 and 11 show the last one, 52.
    const auto index =
        static_cast<uint16_t>(47 + (load(rdram, task + race_player_recovery_sparkle::frameCounter) >> 1));
    const SpriteImage sprite = spriteImage(rdram, spriteTable(rdram, kRaceEffectSpriteSlot), index);
    appendBillboard(rdram, kRecoverySparkleStyle, sprite.image, sprite.palette, 0, matrix);
}

PHC_PLAIN_FUNCTION(initRacePlayerRecoverySparkle)
PHC_PLAIN_FUNCTION(updateRacePlayerRecoverySparkle)
PHC_PLAIN_FUNCTION(renderRacePlayerRecoverySparkle)

// ---- Trick sparkles ----

namespace {

// Shared by both colour families. It keeps the two points as offsets from the racer's draw
// position, from which updateTrickSparkles later rebuilds the world positions.
void initTrickSparkles(uint8_t* rdram, uint32_t task) {
    const uint32_t racer = racerOf(rdram, task);
    store(rdram, task + race_player_trick_sparkles::frameCounter, -1);
    // The two board-edge ends on the racer's outer side; a racer riding
    // backward takes the others.
    const bool backward = (load(rdram, racer + race_player::stateFlags) & race_player_flag::ridingBackward) != 0;
    // The four ends are vectors of twelve bytes in a row, starting at 0x4A0. Riding backward takes
    // the first and third, otherwise the second and fourth are used.
    const uint32_t a = racer + (backward ? 0x4A0u : 0x4ACu);
    const uint32_t b = racer + (backward ? 0x4B8u : 0x4C4u);
    const uint32_t reference = racer + race_player::drawPosition;
    // Walks x, y and z in 4-byte steps. The subtraction here and the addition in the update are
    // both unsigned, so any wrap cancels out and the same draw position gives back the exact end
    // point.
    for (uint32_t axis = 0; axis < 12; axis += 4) {
        store_u32(rdram, task + race_player_trick_sparkles::offsetA + axis,
                  load_u32(rdram, a + axis) - load_u32(rdram, reference + axis));
        store_u32(rdram, task + race_player_trick_sparkles::offsetB + axis,
                  load_u32(rdram, b + axis) - load_u32(rdram, reference + axis));
    }
}

// The render id is a parameter so that the two families can share this code and still queue their
// own draw.
void updateTrickSparkles(uint8_t* rdram, uint32_t task, uint32_t render) {
    int8_t counter = load(rdram, task + race_player_trick_sparkles::frameCounter);
    if (!raceFrozen(rdram)) {
        counter = static_cast<int8_t>(counter + 1);
        store(rdram, task + race_player_trick_sparkles::frameCounter, counter);
        // They follow the racer and keep their world-aligned offsets.
        const uint32_t reference = racerOf(rdram, task) + race_player::drawPosition;
        for (uint32_t axis = 0; axis < 12; axis += 4) {
            store_u32(
                rdram, task + race_player_trick_sparkles::positionA + axis,
                load_u32(rdram, reference + axis) + load_u32(rdram, task + race_player_trick_sparkles::offsetA + axis));
            store_u32(
                rdram, task + race_player_trick_sparkles::positionB + axis,
                load_u32(rdram, reference + axis) + load_u32(rdram, task + race_player_trick_sparkles::offsetB + axis));
        }
        // Counter values 0 to 23 are drawn, so a pair lives for 24 running updates, twice as long
        // as a recovery sparkle.
        if (counter == 24) {
            removeCallbackTask(rdram, task);
            return;
        }
    }
    // Covers a pair created during a freeze, when the counter has not yet moved from -1 and would
    // select an image before the first.
    if (counter < 0) {
        store(rdram, task + race_player_trick_sparkles::frameCounter, 0);
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kSparkleQueue), render, task);
}

// A negative explicitPalette keeps the palette that comes with the sprite; zero or above names a
// palette entry of the same table to use in its place.
void renderTrickSparkles(uint8_t* rdram, uint32_t task, const BillboardStyle& style, int32_t explicitPalette) {
    if (firstViewportPass(rdram)) {
        store(rdram, task + race_player_trick_sparkles::rebuild, 1);
    }
    // Point A alone decides the range for both sparkles, so the pair appears or disappears
    // together in a viewport.
    if (isPositionNearCurrentRaceViewportCamera(rdram, task + race_player_trick_sparkles::positionA) == 0) {
        return;
    }
    if (load(rdram, task + race_player_trick_sparkles::rebuild) != 0) {
        store(rdram, task + race_player_trick_sparkles::rebuild, 0);
        // Both builds use the same workTransform one after the other, so each must be finished,
        // and its returned word stored, before the next begins.
        store(rdram, task + race_player_trick_sparkles::matrixA,
              buildBillboardMatrix(rdram, task + race_player_trick_sparkles::workTransform,
                                   task + race_player_trick_sparkles::positionA));
        store(rdram, task + race_player_trick_sparkles::matrixB,
              buildBillboardMatrix(rdram, task + race_player_trick_sparkles::workTransform,
                                   task + race_player_trick_sparkles::positionB));
    }
    const uint32_t matrixB = load(rdram, task + race_player_trick_sparkles::matrixB);
    if (matrixB == 0) {
        return;
    }
    const uint32_t table = spriteTable(rdram, kRaceEffectSpriteSlot);
    // Four counter steps per image: 0 to 3 show entry 57, and 20 to 23 show the last one, 62.
    const auto index = static_cast<uint16_t>(57 + (load(rdram, task + race_player_trick_sparkles::frameCounter) >> 2));
    SpriteImage sprite = spriteImage(rdram, table, index);
    if (explicitPalette >= 0) {
        sprite.palette = assetTablePalette(rdram, table, static_cast<uint16_t>(explicitPalette));
    }
    // Both matrices go into one call, so the two sparkles share image, palette and style.
    appendBillboard(rdram, style, sprite.image, sprite.palette, 0,
                    load(rdram, task + race_player_trick_sparkles::matrixA), matrixB);
}
}  // namespace

// The order matters: the shared init sets the counter and offsets that the update reads, and the
// direct update call then places and queues the pair without waiting for the next run.
void initRacePlayerYellowTrickSparkles(uint8_t* rdram, uint32_t task) {
    initTrickSparkles(rdram, task);
    updateRacePlayerYellowTrickSparkles(rdram, task);
    setCallbackTaskCallback(rdram, task, addr::updateRacePlayerYellowTrickSparkles);
}
void updateRacePlayerYellowTrickSparkles(uint8_t* rdram, uint32_t task) {
    updateTrickSparkles(rdram, task, addr::renderRacePlayerYellowTrickSparkles);
}
void renderRacePlayerYellowTrickSparkles(uint8_t* rdram, uint32_t task) {
    // -1 asks for the sprite's own palette.
    renderTrickSparkles(rdram, task, kYellowTrickSparkleStyle, -1);
}

void initRacePlayerBlueTrickSparkles(uint8_t* rdram, uint32_t task) {
    initTrickSparkles(rdram, task);
    updateRacePlayerBlueTrickSparkles(rdram, task);
    setCallbackTaskCallback(rdram, task, addr::updateRacePlayerBlueTrickSparkles);
}
void updateRacePlayerBlueTrickSparkles(uint8_t* rdram, uint32_t task) {
    updateTrickSparkles(rdram, task, addr::renderRacePlayerBlueTrickSparkles);
}
void renderRacePlayerBlueTrickSparkles(uint8_t* rdram, uint32_t task) {
    // The same images as the yellow family, recoloured with palette entry 18.
    renderTrickSparkles(rdram, task, kBlueTrickSparkleStyle, 18);
}

PHC_PLAIN_FUNCTION(initRacePlayerYellowTrickSparkles)
PHC_PLAIN_FUNCTION(updateRacePlayerYellowTrickSparkles)
PHC_PLAIN_FUNCTION(renderRacePlayerYellowTrickSparkles)
PHC_PLAIN_FUNCTION(initRacePlayerBlueTrickSparkles)
PHC_PLAIN_FUNCTION(updateRacePlayerBlueTrickSparkles)
PHC_PLAIN_FUNCTION(renderRacePlayerBlueTrickSparkles)

// ---- HUD sparkle ----

void spawnRaceUiSparkle(uint8_t* rdram, int16_t x, int16_t y, uint8_t viewport, uint8_t scaled, uint8_t paletteChoice) {
    // If no task can be had, the twinkle is dropped without notice to the caller.
    const uint32_t task = createCallbackTaskPreservingArgs(rdram, addr::initRaceUiSparkle, 5, 3);
    if (task == 0) {
        return;
    }
    // The stored corner is 8 left of and above the given point. An x of 100 is stored as 92; the
    // scaled draw takes off another 8 and starts at 84.
    store(rdram, task + race_ui_sparkle::x, static_cast<int16_t>(x - 8));
    store(rdram, task + race_ui_sparkle::y, static_cast<int16_t>(y - 8));
    store(rdram, task + race_ui_sparkle::viewport, viewport);
    store(rdram, task + race_ui_sparkle::scaled, scaled);
    store(rdram, task + race_ui_sparkle::paletteChoice, paletteChoice);
}

void initRaceUiSparkle(uint8_t* rdram, uint32_t task) {
    // The counter is unsigned here, so 0xFFFF plays the part of -1: the first update adds 1, and
    // the cast to uint16_t wraps it to 0.
    store(rdram, task + race_ui_sparkle::frameCounter, 0xFFFF);
    updateRaceUiSparkle(rdram, task);
    setCallbackTaskCallback(rdram, task, addr::updateRaceUiSparkle);
}

// No freeze test: the HUD twinkles on while the race is frozen.
void updateRaceUiSparkle(uint8_t* rdram, uint32_t task) {
    const auto counter = static_cast<uint16_t>(load(rdram, task + race_ui_sparkle::frameCounter) + 1);
    store(rdram, task + race_ui_sparkle::frameCounter, counter);
    // Values 0 to 15 are drawn and 16 removes the task, giving sixteen updates. The return keeps
    // the removed task out of the render queue.
    if (counter >= 16) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, viewportOverlayRenderQueue, addr::renderRaceUiSparkle, task);
}

void renderRaceUiSparkle(uint8_t* rdram, uint32_t task) {
    // The draw compares the viewport being rendered with the one chosen at the spawn, so the
    // twinkle shows in that viewport alone.
    if (load(rdram, currentViewportIndex) != load(rdram, task + race_ui_sparkle::viewport)) {
        return;
    }
    const uint32_t table = spriteTable(rdram, kRaceHudSpriteSlot);
    // Two counter steps per image, from entry 92 for 0 and 1 up to entry 99 for 14 and 15.
    const auto index = static_cast<uint16_t>(92 + (load(rdram, task + race_ui_sparkle::frameCounter) >> 1));
    // A choice of 0 takes palette entry 29 and any other value takes 30, both from the HUD sprite
    // table.
    const uint16_t palette = load(rdram, task + race_ui_sparkle::paletteChoice) == 0 ? 29 : 30;
    const int16_t x = load(rdram, task + race_ui_sparkle::x);
    const int16_t y = load(rdram, task + race_ui_sparkle::y);
    if (load(rdram, task + race_ui_sparkle::scaled) == 0) {
        drawAssetTableSpriteWithExplicitPalette(rdram, x, y, table, index, palette);
    } else {
        // The extra shift of 8 applies to the scaled form only and comes on top of the 8 already
        // taken off in spawnRaceUiSparkle.
        drawScaledAssetTableSpriteWithExplicitPalette(rdram, static_cast<int16_t>(x - 8), static_cast<int16_t>(y - 8),
                                                      table, index, palette, 1);
    }
}

PHC_PLAIN_FUNCTION(spawnRaceUiSparkle)
PHC_PLAIN_FUNCTION(initRaceUiSparkle)
PHC_PLAIN_FUNCTION(updateRaceUiSparkle)
PHC_PLAIN_FUNCTION(renderRaceUiSparkle)

}  // namespace game
