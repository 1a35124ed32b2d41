// Allocation and per-frame reset of the render scratch and the display-list
// scratch blocks, and the reset of the render callback queues.

#include "game/kernel/RenderScratch.h"

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/RelocatableHeap.h"

namespace game {

namespace {

// RenderCallbacks.cpp defines the same three slot numbers for its own base lookups, so both sets
// must change together.
constexpr uint32_t kRenderScratchSlot = 0;
constexpr uint32_t kFirstDisplayListScratchSlot = 1;
constexpr uint32_t kSecondDisplayListScratchSlot = 2;

}  // namespace

void allocRenderCallbackScratchBuffer(uint8_t* rdram) {
    // A failed allocation stores the heap's failure handle as it is.
    setAssetHandle(rdram, kRenderScratchSlot, allocRelocatableHeapBlock(rdram, kRenderScratchSize));
}

void allocMenuRenderScratchBuffers(uint8_t* rdram) {
    setAssetHandle(rdram, kFirstDisplayListScratchSlot, allocRelocatableHeapBlock(rdram, kDisplayListScratchSize));
    setAssetHandle(rdram, kSecondDisplayListScratchSlot, allocRelocatableHeapBlock(rdram, kDisplayListScratchSize));
}

// Rewinding lets new nodes overwrite the old ones, so a queue head left from before the reset
// would lead into reused memory; clear the queues along with it. The cursor is an absolute
// address, stale once compaction moves the block.
void resetRenderScratchAllocator(uint8_t* rdram) {
    phc::guest::store(rdram, renderScratchCursor,
                      getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kRenderScratchSlot)));
}

// Only the heads are zeroed; the nodes stay in the render scratch until its cursor is rewound.
void resetRenderCallbackQueues(uint8_t* rdram) {
    for (uint32_t head : std::initializer_list<uint32_t>{preViewportRenderQueue, viewportBackgroundRenderQueue,
                                                         screenTextRenderQueue, screenOverlayRenderQueue,
                                                         viewportOverlayRenderQueue, viewportTextRenderQueue}) {
        phc::guest::store_u32(rdram, head, 0);
    }
    for (uint32_t layer = 0; layer < kSceneLayerCount; ++layer) {
        phc::guest::store_u32(rdram, sceneLayerRenderQueue(layer), 0);
    }
    phc::guest::store(rdram, farSceneRenderQueue, 0);
}

void selectMenuRenderScratchBuffer(uint8_t* rdram, uint32_t which) {
    // The writeback step reads this count even when nothing was allocated since the selection, so
    // it must not keep the previous block's value. One 64-byte copy afterwards makes it 64.
    phc::guest::store(rdram, displayListScratchUsed, 0);
    const uint32_t slot = which == 0 ? kFirstDisplayListScratchSlot : kSecondDisplayListScratchSlot;
    const uint32_t base = getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot));
    // Allocation measures use against this stored base without looking the handle up again, so
    // base and cursor must be set together.
    phc::guest::store(rdram, displayListScratchBase, base);
    phc::guest::store(rdram, displayListScratchCursor, base);
}

PHC_PLAIN_FUNCTION(allocRenderCallbackScratchBuffer)
PHC_PLAIN_FUNCTION(allocMenuRenderScratchBuffers)
PHC_PLAIN_FUNCTION(resetRenderScratchAllocator)
PHC_PLAIN_FUNCTION(resetRenderCallbackQueues)
PHC_PLAIN_FUNCTION(selectMenuRenderScratchBuffer)

}  // namespace game
