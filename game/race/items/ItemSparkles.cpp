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
constexpr uint32_t kSparkleQueue = 4;
// The racer's point the recovery sparkles scatter around (model part 6's
// translation).
constexpr uint32_t kRecoveryCentre = 0x168;

uint32_t racerOf(const uint8_t* rdram, uint32_t task) {
    return racePlayerRecord(load_u16(rdram, task + callback_task::userId));
}
}  // namespace

// ---- Recovery sparkle ----

void initRacePlayerRecoverySparkle(uint8_t* rdram, uint32_t task) {
    namespace rs = race_player_recovery_sparkle;
    store_s8(rdram, task + rs::frameCounter, -1);
    const uint32_t centre = racerOf(rdram, task) + kRecoveryCentre;
    for (uint32_t axis = 0; axis < 12; axis += 4) {
        const int32_t scatter = (static_cast<int32_t>(randomNextMain(rdram)) - 128) * 1024;
        store_u32(rdram, task + rs::position + axis, load_u32(rdram, centre + axis) + static_cast<uint32_t>(scatter));
    }
    updateRacePlayerRecoverySparkle(rdram, task);
    setCallbackTaskCallback(rdram, task, addr::updateRacePlayerRecoverySparkle);
}

void updateRacePlayerRecoverySparkle(uint8_t* rdram, uint32_t task) {
    namespace rs = race_player_recovery_sparkle;
    int8_t counter = load_s8(rdram, task + rs::frameCounter);
    if (!raceFrozen(rdram)) {
        counter = static_cast<int8_t>(counter + 1);
        store_s8(rdram, task + rs::frameCounter, counter);
        if (counter == 12) {
            removeCallbackTask(rdram, task);
            return;
        }
    }
    if (counter < 0) {
        store_s8(rdram, task + rs::frameCounter, 0);
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kSparkleQueue), addr::renderRacePlayerRecoverySparkle, task);
}

void renderRacePlayerRecoverySparkle(uint8_t* rdram, uint32_t task) {
    namespace rs = race_player_recovery_sparkle;
    if (firstViewportPass(rdram)) {
        store_u8(rdram, task + rs::rebuild, 1);
    }
    if (isPositionNearCurrentRaceViewportCamera(rdram, task + rs::position) == 0) {
        return;
    }
    if (load_u8(rdram, task + rs::rebuild) != 0) {
        store_u8(rdram, task + rs::rebuild, 0);
        store_u32(rdram, task + rs::matrix, buildBillboardMatrix(rdram, task + rs::workTransform, task + rs::position));
    }
    const uint32_t matrix = load_u32(rdram, task + rs::matrix);
    if (matrix == 0) {
        return;
    }
    const auto index = static_cast<uint16_t>(47 + (load_s8(rdram, task + rs::frameCounter) >> 1));
    const SpriteImage sprite = spriteImage(rdram, spriteTable(rdram, kRaceEffectSpriteSlot), index);
    appendBillboard(rdram, kRecoverySparkleStyle, sprite.image, sprite.palette, 0, matrix);
}

PHC_PLAIN_FUNCTION(initRacePlayerRecoverySparkle)
PHC_PLAIN_FUNCTION(updateRacePlayerRecoverySparkle)
PHC_PLAIN_FUNCTION(renderRacePlayerRecoverySparkle)

// ---- Trick sparkles ----

namespace {
namespace ts = race_player_trick_sparkles;

void initTrickSparkles(uint8_t* rdram, uint32_t task) {
    const uint32_t racer = racerOf(rdram, task);
    store_s8(rdram, task + ts::frameCounter, -1);
    // The two board-edge ends on the racer's outer side; a racer riding
    // backward takes the others.
    const bool backward = (load_u32(rdram, racer + race_player::stateFlags) & race_player_flag::ridingBackward) != 0;
    const uint32_t a = racer + (backward ? 0x4A0u : 0x4ACu);
    const uint32_t b = racer + (backward ? 0x4B8u : 0x4C4u);
    const uint32_t reference = racer + race_player::drawPosition;
    for (uint32_t axis = 0; axis < 12; axis += 4) {
        store_u32(rdram, task + ts::offsetA + axis, load_u32(rdram, a + axis) - load_u32(rdram, reference + axis));
        store_u32(rdram, task + ts::offsetB + axis, load_u32(rdram, b + axis) - load_u32(rdram, reference + axis));
    }
}

void updateTrickSparkles(uint8_t* rdram, uint32_t task, uint32_t render) {
    int8_t counter = load_s8(rdram, task + ts::frameCounter);
    if (!raceFrozen(rdram)) {
        counter = static_cast<int8_t>(counter + 1);
        store_s8(rdram, task + ts::frameCounter, counter);
        // They follow the racer and keep their world-aligned offsets.
        const uint32_t reference = racerOf(rdram, task) + race_player::drawPosition;
        for (uint32_t axis = 0; axis < 12; axis += 4) {
            store_u32(rdram, task + ts::positionA + axis,
                      load_u32(rdram, reference + axis) + load_u32(rdram, task + ts::offsetA + axis));
            store_u32(rdram, task + ts::positionB + axis,
                      load_u32(rdram, reference + axis) + load_u32(rdram, task + ts::offsetB + axis));
        }
        if (counter == 24) {
            removeCallbackTask(rdram, task);
            return;
        }
    }
    if (counter < 0) {
        store_s8(rdram, task + ts::frameCounter, 0);
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kSparkleQueue), render, task);
}

void renderTrickSparkles(uint8_t* rdram, uint32_t task, const BillboardStyle& style, int32_t explicitPalette) {
    if (firstViewportPass(rdram)) {
        store_u8(rdram, task + ts::rebuild, 1);
    }
    if (isPositionNearCurrentRaceViewportCamera(rdram, task + ts::positionA) == 0) {
        return;
    }
    if (load_u8(rdram, task + ts::rebuild) != 0) {
        store_u8(rdram, task + ts::rebuild, 0);
        store_u32(rdram, task + ts::matrixA,
                  buildBillboardMatrix(rdram, task + ts::workTransform, task + ts::positionA));
        store_u32(rdram, task + ts::matrixB,
                  buildBillboardMatrix(rdram, task + ts::workTransform, task + ts::positionB));
    }
    const uint32_t matrixB = load_u32(rdram, task + ts::matrixB);
    if (matrixB == 0) {
        return;
    }
    const uint32_t table = spriteTable(rdram, kRaceEffectSpriteSlot);
    const auto index = static_cast<uint16_t>(57 + (load_s8(rdram, task + ts::frameCounter) >> 2));
    SpriteImage sprite = spriteImage(rdram, table, index);
    if (explicitPalette >= 0) {
        sprite.palette = assetTablePalette(rdram, table, static_cast<uint16_t>(explicitPalette));
    }
    appendBillboard(rdram, style, sprite.image, sprite.palette, 0, load_u32(rdram, task + ts::matrixA), matrixB);
}
}  // namespace

void initRacePlayerYellowTrickSparkles(uint8_t* rdram, uint32_t task) {
    initTrickSparkles(rdram, task);
    updateRacePlayerYellowTrickSparkles(rdram, task);
    setCallbackTaskCallback(rdram, task, addr::updateRacePlayerYellowTrickSparkles);
}
void updateRacePlayerYellowTrickSparkles(uint8_t* rdram, uint32_t task) {
    updateTrickSparkles(rdram, task, addr::renderRacePlayerYellowTrickSparkles);
}
void renderRacePlayerYellowTrickSparkles(uint8_t* rdram, uint32_t task) {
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
    namespace us = race_ui_sparkle;
    const uint32_t task = createCallbackTaskPreservingArgs(rdram, addr::initRaceUiSparkle, 5, 3);
    if (task == 0) {
        return;
    }
    store_s16(rdram, task + us::x, static_cast<int16_t>(x - 8));
    store_s16(rdram, task + us::y, static_cast<int16_t>(y - 8));
    store_u8(rdram, task + us::viewport, viewport);
    store_u8(rdram, task + us::scaled, scaled);
    store_u8(rdram, task + us::paletteChoice, paletteChoice);
}

void initRaceUiSparkle(uint8_t* rdram, uint32_t task) {
    store_u16(rdram, task + race_ui_sparkle::frameCounter, 0xFFFF);
    updateRaceUiSparkle(rdram, task);
    setCallbackTaskCallback(rdram, task, addr::updateRaceUiSparkle);
}

// No freeze test: the HUD twinkles on while the race is frozen.
void updateRaceUiSparkle(uint8_t* rdram, uint32_t task) {
    const auto counter = static_cast<uint16_t>(load_u16(rdram, task + race_ui_sparkle::frameCounter) + 1);
    store_u16(rdram, task + race_ui_sparkle::frameCounter, counter);
    if (counter >= 16) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, viewportOverlayRenderQueue, addr::renderRaceUiSparkle, task);
}

void renderRaceUiSparkle(uint8_t* rdram, uint32_t task) {
    namespace us = race_ui_sparkle;
    if (load_u8(rdram, currentViewportIndex) != load_u8(rdram, task + us::viewport)) {
        return;
    }
    const uint32_t table = spriteTable(rdram, kRaceHudSpriteSlot);
    const auto index = static_cast<uint16_t>(92 + (load_u16(rdram, task + us::frameCounter) >> 1));
    const uint16_t palette = load_u8(rdram, task + us::paletteChoice) == 0 ? 29 : 30;
    const int16_t x = load_s16(rdram, task + us::x);
    const int16_t y = load_s16(rdram, task + us::y);
    if (load_u8(rdram, task + us::scaled) == 0) {
        drawAssetTableSpriteWithExplicitPalette(rdram, x, y, table, index, palette);
    } else {
        drawScaledAssetTableSpriteWithExplicitPalette(rdram, static_cast<int16_t>(x - 8), static_cast<int16_t>(y - 8),
                                                      table, index, palette, 1);
    }
}

PHC_PLAIN_FUNCTION(spawnRaceUiSparkle)
PHC_PLAIN_FUNCTION(initRaceUiSparkle)
PHC_PLAIN_FUNCTION(updateRaceUiSparkle)
PHC_PLAIN_FUNCTION(renderRaceUiSparkle)

}  // namespace game
