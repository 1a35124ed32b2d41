// The developer's viewer of the ending sprite sheet: Z shows or hides it, the
// held directions move it within its bounds, A and B step the frame, C-up
// mirrors it, and a moved position is reported through the debug print.
// Nothing in the ending creates it; it is registered for a build that does.

#include <cstring>

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/TextFormatting.h"
#include "game/screens/credits/EndingEffects.h"
#include "game/screens/credits/FunctionIds.h"

namespace game {

namespace {

constexpr uint32_t kZ = 0x2000, kA = 0x8000, kB = 0x4000, kCUp = 0x0008;
constexpr uint32_t kUp = 0x10000 | 0x0800, kDown = 0x20000 | 0x0400;
constexpr uint32_t kLeft = 0x80000 | 0x0200, kRight = 0x40000 | 0x0100;
constexpr int16_t kFrames = 53;

// The format's room before the next one in the game's data.
constexpr uint32_t kFormatRoom = 16;

// Whether the conversion that starts at the format's byte `at` (a '%') is
// %s or %n, which would read the number argument as an address.
bool readsAnAddress(const uint8_t* rdram, uint32_t at) {
    for (uint32_t k = at + 1; k < kFormatRoom; ++k) {
        const uint8_t m = load_u8(rdram, endingViewerFrameFormat + k);
        if (m == 0) {
            return false;
        }
        if (std::strchr("-+ #0123456789.*hlLqjzt", m) == nullptr) {
            return m == 's' || m == 'n';
        }
    }
    return false;
}

// Copies the frame format into the task, ending it before a %s or %n.
void copyFrameFormat(uint8_t* rdram, uint32_t task) {
    uint32_t at = 0;
    while (at + 1 < kFormatRoom) {
        const uint8_t c = load_u8(rdram, endingViewerFrameFormat + at);
        if (c == 0 || (c == '%' && readsAnAddress(rdram, at))) {
            break;
        }
        store_u8(rdram, task + sprite_viewer::format + at, c);
        ++at;
        if (c == '%' && at + 1 < kFormatRoom && load_u8(rdram, endingViewerFrameFormat + at) == '%') {
            store_u8(rdram, task + sprite_viewer::format + at, '%');
            ++at;
        }
    }
    store_u8(rdram, task + sprite_viewer::format + at, 0);
}

struct ViewerFrame {
    uint32_t task;
};

// One frame's input; whether the position moved while shown.
bool handleViewerInput(uint8_t* rdram, uint32_t task) {
    const uint32_t held = load(rdram, inputHeld[0]);
    const uint32_t pressed = load(rdram, inputPressed[0]);
    if ((pressed & kZ) != 0) {
        store(rdram, task + sprite_viewer::visible, load(rdram, task + sprite_viewer::visible) == 1 ? 0 : 1);
    }
    if (load(rdram, task + sprite_viewer::visible) != 1) {
        return false;
    }
    const int16_t x0 = load(rdram, task + sprite_viewer::screenX);
    const int16_t y0 = load(rdram, task + sprite_viewer::screenY);
    int16_t x = x0, y = y0;
    // Each test sees the value the step before it left, so opposite
    // directions held together both run and cancel.
    if ((held & kUp) != 0 && y >= -115) {
        --y;
    }
    if ((held & kDown) != 0 && y <= 103) {
        ++y;
    }
    if ((held & kLeft) != 0 && x >= -103) {
        --x;
    }
    if ((held & kRight) != 0 && x <= 103) {
        ++x;
    }
    store(rdram, task + sprite_viewer::screenX, x);
    store(rdram, task + sprite_viewer::screenY, y);
    int16_t frame = load(rdram, task + sprite_viewer::frameIndex);
    if ((pressed & kA) != 0) {
        frame = static_cast<int16_t>(frame + 1 == kFrames ? 0 : frame + 1);
    }
    if ((pressed & kB) != 0) {
        frame = static_cast<int16_t>(frame - 1 == -1 ? kFrames - 1 : frame - 1);
    }
    store(rdram, task + sprite_viewer::frameIndex, frame);
    if ((pressed & kCUp) != 0) {
        store(rdram, task + sprite_viewer::mirror,
              static_cast<uint8_t>(~load(rdram, task + sprite_viewer::mirror) & 1));
    }
    return x != x0 || y != y0;
}

}  // namespace

void initEndingObjectSpriteDebugViewerActor(uint8_t* rdram, uint32_t task) {
    store(rdram, task + sprite_viewer::screenX, 0);
    store(rdram, task + sprite_viewer::screenY, 0);
    store(rdram, task + sprite_viewer::frameIndex, 0);
    store(rdram, task + sprite_viewer::visible, 0);
    store(rdram, task + sprite_viewer::mirror, 0);
    setCallbackTaskCallback(rdram, task, addr::updateEndingObjectSpriteDebugViewer);
}

PHC_STEP_FUNCTION(updateEndingObjectSpriteDebugViewer, ViewerFrame) {
    self.task = arg(ctx, 0);
    if (handleViewerInput(rdram, self.task)) {
        PHC_CALL_NATIVE(rmonPrintf, endingViewerPositionFormat,
                        static_cast<int32_t>(load(rdram, self.task + sprite_viewer::screenX)),
                        static_cast<int32_t>(load(rdram, self.task + sprite_viewer::screenY)));
    }
    addRenderCallback(rdram, endingSpriteRenderQueue, addr::drawEndingObjectSpriteDebugViewer, self.task);
    PHC_END;
}

// The frame number goes into 16 bytes, cut and terminated there; a %s or %n
// in the game's format ends the text (the game would read the number as an
// address).
void drawEndingObjectSpriteDebugViewer(uint8_t* rdram, uint32_t task) {
    if (load(rdram, task + sprite_viewer::visible) != 1) {
        return;
    }
    drawMenuSprite(rdram, load(rdram, task + sprite_viewer::screenX), load(rdram, task + sprite_viewer::screenY),
                   getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kEndingSpriteSheetSlot)),
                   static_cast<uint16_t>(load(rdram, task + sprite_viewer::frameIndex)), 32, 32,
                   load(rdram, task + sprite_viewer::mirror), 0);
    const uint32_t frame = static_cast<uint32_t>(static_cast<int32_t>(load(rdram, task + sprite_viewer::frameIndex)));
    copyFrameFormat(rdram, task);
    formatGameTextInto(rdram, task + sprite_viewer::text, sprite_viewer::kTextSize, task + sprite_viewer::format,
                       {&frame, 1});
    drawMenuAsciiText(rdram, 64, -102, task + sprite_viewer::text, 0, 256);
}

PHC_PLAIN_FUNCTION(initEndingObjectSpriteDebugViewerActor)
PHC_PLAIN_FUNCTION(drawEndingObjectSpriteDebugViewer)

}  // namespace game
