// The item texture effects: the one renderer of the four per-frame billboard
// lists that producers (the spark bursts) fill with nodes in their own task
// data. The task empties the lists every frame before any producer runs
// (priority 110) and draws what was linked, one texture load per non-empty
// list, each node's matrix built once per frame in the first pass that draws it.

#include <cstdio>

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/course/RaceViewportCulling.h"
#include "game/race/items/FunctionIds.h"
#include "game/race/items/ItemBillboards.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"

namespace game {

using namespace items;

namespace {
namespace node = race_item_texture_effect_node;
constexpr uint32_t kTextureEffectsQueue = 6;

uint32_t listHead(uint32_t list) { return raceItemTextureEffectLists + 4 * list; }

// A list whose walk passes the limit has a node linked twice (a loop); the
// walk stops there, once reported.
void reportLoop(uint32_t list) {
    static bool reported = false;
    if (!reported) {
        reported = true;
        std::fprintf(stderr, "[race] item texture effects: list %u stopped after %u nodes (a node linked twice)\n",
                     list, kRaceItemTextureEffectWalkLimit);
    }
}
}  // namespace

void initRaceItemTextureEffects(uint8_t* rdram, uint32_t task) {
    for (uint32_t list = 0; list < kRaceItemTextureEffectListCount; ++list) {
        getAssetTableImageAndPalette(
            rdram, spriteTable(rdram, kRaceEffectSpriteSlot), load(rdram, raceItemEffectSpriteEntries.at(list)),
            task + race_item_texture_effects::images + 4 * list, task + race_item_texture_effects::palettes + 4 * list);
    }
    updateRaceItemTextureEffects(rdram, task);
    setCallbackTaskCallback(rdram, task, addr::updateRaceItemTextureEffects);
}

// Every frame, frozen or not.
void updateRaceItemTextureEffects(uint8_t* rdram, uint32_t task) {
    for (uint32_t list = 0; list < kRaceItemTextureEffectListCount; ++list) {
        store_u32(rdram, listHead(list), 0);
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kTextureEffectsQueue), addr::renderRaceItemTextureEffects, task);
}

void renderRaceItemTextureEffects(uint8_t* rdram, uint32_t task) {
    const uint32_t work = task + race_item_texture_effects::workTransform;
    initFixedTransform(rdram, work);
    if (firstViewportPass(rdram)) {
        for (uint32_t list = 0; list < kRaceItemTextureEffectListCount; ++list) {
            uint32_t walked = 0;
            for (uint32_t at = load_u32(rdram, listHead(list)); at != 0; at = load(rdram, at + node::next)) {
                if (walked++ == kRaceItemTextureEffectWalkLimit) {
                    reportLoop(list);
                    break;
                }
                store(rdram, at + node::rebuild, 1);
            }
        }
    }
    gfx::appendCommand(rdram, gfx::kDisplayList, raceBillboardRenderState);
    for (uint32_t list = 0; list < kRaceItemTextureEffectListCount; ++list) {
        uint32_t at = load_u32(rdram, listHead(list));
        if (at == 0) {
            continue;
        }
        appendBillboardImage(rdram, load(rdram, task + race_item_texture_effects::images.at(list)),
                             load(rdram, task + race_item_texture_effects::palettes.at(list)), 16);
        for (uint32_t walked = 0; at != 0; at = load(rdram, at + node::next)) {
            if (walked++ == kRaceItemTextureEffectWalkLimit) {
                reportLoop(list);
                break;
            }
            const uint32_t position = load(rdram, at + node::position);
            if (isPositionNearCurrentRaceViewportCamera(rdram, position) == 0) {
                continue;
            }
            if (load(rdram, at + node::rebuild) != 0) {
                store(rdram, at + node::rebuild, 0);
                copy_guest(rdram, work + kFixedTransformTranslationOffset, position, 12);
                store(rdram, at + node::matrix, allocFixedTransformMatrix(rdram, work));
            }
            const uint32_t matrix = load(rdram, at + node::matrix);
            if (matrix == 0) {
                continue;
            }
            appendBillboardQuad(rdram, matrix, load(rdram, at + node::vertices));
        }
    }
    gfx::appendCommand(rdram, gfx::kDisplayList, raceBillboardRestoreState);
}

PHC_PLAIN_FUNCTION(initRaceItemTextureEffects)
PHC_PLAIN_FUNCTION(updateRaceItemTextureEffects)
PHC_PLAIN_FUNCTION(renderRaceItemTextureEffects)

}  // namespace game
