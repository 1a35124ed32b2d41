// Draw callback queues (stacks of 12-byte nodes in the render scratch) and the
// bump allocation of both per-frame scratch memories.

#include "game/kernel/RenderCallbacks.h"

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/RelocatableHeap.h"

namespace game {

namespace {

constexpr uint32_t kRenderScratchSlot = 0;
constexpr uint32_t kFirstDisplayListScratchSlot = 1;
constexpr uint32_t kSecondDisplayListScratchSlot = 2;

constexpr uint32_t roundUpToWord(uint32_t size) { return (size + 3) & ~3u; }

// The matrix builders of the fixed-point math take their 64 bytes from the
// display-list scratch through this seam; it is filled as soon as the kernel's
// code is loaded, before any game code runs.
[[maybe_unused]] const bool kScratchAllocatorInstalled = (setMenuRenderScratchAllocator(&allocMenuRenderScratch), true);

}  // namespace

uint32_t addRenderCallback(uint8_t* rdram, uint32_t queue, uint32_t drawFunction, uint32_t data) {
    const uint32_t node = allocRenderCallbackScratch(rdram, render_callback_node::size);
    if (node == 0) {
        return 0;
    }
    store(rdram, node + render_callback_node::next, load_u32(rdram, queue));
    store(rdram, node + render_callback_node::drawFunction, drawFunction);
    store(rdram, node + render_callback_node::data, data);
    store_u32(rdram, queue, node);
    return node;
}

bool renderCallbacksHaveRoom(const uint8_t* rdram) {
    const uint32_t used = load(rdram, displayListCursor) - load(rdram, frameWorkArea) - kFrameCommandAreaOffset;
    return used < kRenderCallbackCommandLimit;
}

uint32_t allocRenderCallbackScratch(uint8_t* rdram, uint32_t size) {
    const uint32_t base = getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kRenderScratchSlot));
    const uint32_t cursor = load(rdram, renderScratchCursor);
    const uint32_t end = cursor + roundUpToWord(size);
    if (end - base > kRenderScratchSize) {
        return 0;
    }
    store(rdram, renderScratchCursor, end);
    return cursor;
}

uint32_t allocMenuRenderScratch(uint8_t* rdram, uint32_t size) {
    const uint32_t cursor = load(rdram, displayListScratchCursor);
    const uint32_t end = cursor + roundUpToWord(size);
    const uint32_t used = end - load(rdram, displayListScratchBase);
    if (used >= kDisplayListScratchSize) {
        return 0;
    }
    store(rdram, displayListScratchCursor, end);
    store(rdram, displayListScratchUsed, used);
    return cursor;
}

uint32_t copyGfxCommandBlockToScratch(uint8_t* rdram, uint32_t src) {
    const uint32_t dst = allocMenuRenderScratch(rdram, 64);
    if (dst == 0) {
        return 0;
    }
    for (uint32_t word = 0; word < 16; ++word) {
        store_u32(rdram, dst + 4 * word, load_u32(rdram, src + 4 * word));
    }
    return dst;
}

uint32_t menuRenderScratchBlockBase(const uint8_t* rdram, uint32_t which) {
    const uint32_t slot = which == 0 ? kFirstDisplayListScratchSlot : kSecondDisplayListScratchSlot;
    return getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot));
}

namespace {}  // namespace

PHC_PLAIN_FUNCTION(addRenderCallback)
PHC_PLAIN_FUNCTION(allocRenderCallbackScratch)
PHC_PLAIN_FUNCTION(allocMenuRenderScratch)
PHC_PLAIN_FUNCTION(copyGfxCommandBlockToScratch)

// What the step functions below keep across their transfers.
namespace {
struct CallbackWalk {
    uint32_t node;
};
}  // namespace

// Runs the queue at a0 newest node first, each draw function called with its
// node's data word; the next node is read after the call. Before every node the
// frame's used command bytes are checked, so once the limit is reached this and
// every later queue of the frame draws nothing.
PHC_STEP_FUNCTION(runRenderCallbacks, CallbackWalk) {
    self.node = phc::guest::load_u32(rdram, arg(ctx, 0));
    while (self.node != 0 && game::renderCallbacksHaveRoom(rdram)) {
        PHC_CALL_POINTER(phc::guest::load(rdram, self.node + game::render_callback_node::drawFunction),
                         phc::guest::load(rdram, self.node + game::render_callback_node::data));
        self.node = phc::guest::load(rdram, self.node + game::render_callback_node::next);
    }
    PHC_END;
}

// Hands the used part of a display-list scratch block to the SDK's data-cache
// writeback: the block named by a0, the byte count of the block selected for
// the frame (whichever block is named), as the game does.
PHC_STEP_FUNCTION(writebackMenuRenderScratchBuffer) {
    PHC_CALL_NATIVE(osWritebackDCache, game::menuRenderScratchBlockBase(rdram, arg(ctx, 0)),
                    phc::guest::load(rdram, game::displayListScratchUsed));
    PHC_END;
}

}  // namespace game
