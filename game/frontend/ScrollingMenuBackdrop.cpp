// The scrolling backdrop behind the race preparation and course screens, a
// widget in the usual form (an init callback that switches the task to its
// update callback, which queues a draw callback every frame), and the debug
// scroller.

#include "game/frontend/ScrollingMenuBackdrop.h"

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MenuDrawingMemoryMap.h"
#include "game/frontend/MenuTilemapSprites.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"

namespace game {

namespace {

// Held-button bits of controller port 0.
constexpr uint32_t kCUp = 0x0008;
// One bit per C button, so several can be held and tested at once.
constexpr uint32_t kCDown = 0x0004;
constexpr uint32_t kCLeft = 0x0002;
constexpr uint32_t kCRight = 0x0001;

// Keeps the low 16 bits of the value. Callers can do their arithmetic in 32 bits and narrow it
// once, at the store.
void storeS16(uint8_t* rdram, Cell<int16_t> cell, int32_t value) { store(rdram, cell, static_cast<int16_t>(value)); }

}  // namespace

// Needs the backdrop asset in its slot beforehand, because the block's address is looked up from
// the slot's handle here and handed on to the tilemap setup.
void initScrollingMenuBackdropActor(uint8_t* rdram, uint32_t task) {
    const uint32_t base = getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kScrollingMenuBackdropSlot));
    initMenuTilemapSprite(rdram, task + scrolling_backdrop::tilemap, base);
    // The stride and row count are read back out of the record, so these copies must come after
    // initMenuTilemapSprite. The draw callback passes them on as its wrap limits.
    storeS16(rdram, task + scrolling_backdrop::wrapColumns,
             load(rdram, task + scrolling_backdrop::tilemap + tilemap_record::mapStride));
    storeS16(rdram, task + scrolling_backdrop::wrapRows,
             load(rdram, task + scrolling_backdrop::tilemap + tilemap_record::mapRows));
    setCallbackTaskCallback(rdram, task, addr::updateScrollingMenuBackdropActor);
}

// One pixel right and one up per frame: scroll X repeats every 768 frames,
// scroll Y every 512.
void updateScrollingMenuBackdropActor(uint8_t* rdram, uint32_t task) {
    const uint32_t record = task + scrolling_backdrop::tilemap;
    // X counts down through 0 to 767. From 0 the subtraction gives -1, which the signed 16-bit
    // test catches and turns into 767.
    int32_t scrollX = load(rdram, record + tilemap_record::scrollX) - 1;
    if (static_cast<int16_t>(scrollX) < 0) {
        scrollX = 767;
    }
    storeS16(rdram, record + tilemap_record::scrollX, scrollX);
    // The mask is the wrap: 511 + 1 = 512 becomes 0. It also brings a value from outside 0 to 511
    // into that range.
    storeS16(rdram, record + tilemap_record::scrollY, (load(rdram, record + tilemap_record::scrollY) + 1) & 0x1FF);
    addRenderCallback(rdram, preViewportRenderQueue, addr::drawScrollingMenuBackdropActor, task);
}

void drawScrollingMenuBackdropActor(uint8_t* rdram, uint32_t task) {
    drawMenuTilemapSprite(rdram, task + scrolling_backdrop::tilemap, 0,
                          load(rdram, task + scrolling_backdrop::wrapColumns),
                          load(rdram, task + scrolling_backdrop::wrapRows));
}

// Sets up no tilemap record. The one at +0x18 must already be filled in, since the update reads
// its scroll values and queues it for drawing.
void initMenuSpriteActorDebugControls(uint8_t* rdram, uint32_t task) {
    setCallbackTaskCallback(rdram, task, addr::updateMenuSpriteActorDebugControls);
}

void updateMenuSpriteActorDebugControls(uint8_t* rdram, uint32_t task) {
    const uint32_t record = task + kDebugScrollerTilemap;
    const uint32_t held = load(rdram, inputHeld[0]);
    int32_t scrollX = load(rdram, record + tilemap_record::scrollX);
    int32_t scrollY = load(rdram, record + tilemap_record::scrollY);
    // The four tests are independent, so diagonals work and opposite buttons held together cancel
    // out.
    if (held & kCUp)
        scrollY += 1;
    if (held & kCDown)
        scrollY -= 1;
    if (held & kCRight)
        scrollX += 1;
    if (held & kCLeft)
        scrollX -= 1;
    // Narrowed before the range checks, so they judge the value as the 16-bit cell would hold it.
    scrollX = static_cast<int16_t>(scrollX);
    scrollY = static_cast<int16_t>(scrollY);
    // 320 itself is kept: 321 goes to 0, and -1 goes to 319. Y follows the same pattern with 2496
    // and 2495.
    if (scrollX > 320)
        scrollX = 0;
    if (scrollX < 0)
        scrollX = 319;
    if (scrollY > 2496)
        scrollY = 0;
    if (scrollY < 0)
        scrollY = 2495;
    storeS16(rdram, record + tilemap_record::scrollX, scrollX);
    storeS16(rdram, record + tilemap_record::scrollY, scrollY);
    // The queued argument is the tilemap record, not the task as in the backdrop's update, so no
    // draw callback of its own is needed.
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawMenuTilemapSpriteCallback, record);
}

void noOpMenuTilemapCallback(uint8_t*) {}
void noOpMenuRendererCallback(uint8_t*) {}
void n_alSynFreeFX(uint8_t*, uint32_t) {}

PHC_PLAIN_FUNCTION(initScrollingMenuBackdropActor)
PHC_PLAIN_FUNCTION(updateScrollingMenuBackdropActor)
PHC_PLAIN_FUNCTION(drawScrollingMenuBackdropActor)
PHC_PLAIN_FUNCTION(initMenuSpriteActorDebugControls)
PHC_PLAIN_FUNCTION(updateMenuSpriteActorDebugControls)
PHC_PLAIN_FUNCTION(noOpMenuTilemapCallback)
PHC_PLAIN_FUNCTION(noOpMenuRendererCallback)
PHC_PLAIN_FUNCTION(n_alSynFreeFX)

}  // namespace game
