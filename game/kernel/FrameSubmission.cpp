// Frame submission: the render scheduler of every game pass, the frame task
// with its fixed preamble around the viewport assembly, and the clear task that
// prepares the next frame's framebuffer and the depth buffer.

#include "game/kernel/FrameSubmission.h"

#include "execution/guest/GuestMemory.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/RcpScheduler.h"
#include "game/kernel/RenderScratch.h"

namespace game {

using game::gfx::appendCommand;

namespace rt = game::render_task;
namespace st = game::scheduler_task;
namespace ot = game::os_task;

namespace {

constexpr uint32_t kFarthestDepth = 0xFFFCFFFC;
constexpr uint32_t kBlackWithAlpha = 0x00010001;
constexpr uint32_t kColourImage320 = 0xFF10013F;
constexpr uint32_t kFullScreenFill = 0xF64FC3BC;
constexpr uint32_t kFramebufferCount = 3;

// Segment, scissor, geometry modes, clip ratio, pipeline mode and texture
// image: the start of every frame and clear list.
void appendPreamble(uint8_t* rdram) {
    appendCommand(rdram, 0xBC000006, 0);
    appendCommand(rdram, 0xED000000, 0x005003C0);
    appendCommand(rdram, 0xB6000000, 0x00033205);
    appendCommand(rdram, 0xBC000404, 1);
    appendCommand(rdram, 0xBC000C04, 1);
    appendCommand(rdram, 0xBC001404, 0xFFFF);
    appendCommand(rdram, 0xBC001C04, 0xFFFF);
    appendCommand(rdram, 0xBA001701, 0);
    appendCommand(rdram, 0xFD10013F, 0x00369000);
}

// Fill cycle: the depth buffer to the farthest depth, then `framebuffer` to
// black, each over the whole screen.
void appendClearFills(uint8_t* rdram, uint32_t framebuffer) {
    appendCommand(rdram, 0xBA001402, 0x00300000);
    appendCommand(rdram, 0xB900031D, 0);
    appendCommand(rdram, kColourImage320, game::depthBuffer);
    appendCommand(rdram, 0xF7000000, kFarthestDepth);
    appendCommand(rdram, kFullScreenFill, 0);
    appendCommand(rdram, 0xFE000000, game::depthBuffer);
    appendCommand(rdram, 0xE7000000, 0);
    appendCommand(rdram, kColourImage320, framebuffer);
    appendCommand(rdram, 0xF7000000, kBlackWithAlpha);
    appendCommand(rdram, kFullScreenFill, 0);
}

// The full RDP reset the first frame carries: the clear fills, then every
// colour, depth, key and tile register of the RDP back to 0.
void appendRdpReset(uint8_t* rdram, uint32_t framebuffer) {
    appendClearFills(rdram, framebuffer);
    for (uint32_t colour : {0xFB000000u, 0xFA000000u, 0xF9000000u, 0xF8000000u, 0xF7000000u}) {
        appendCommand(rdram, colour, 0);
    }
    appendCommand(rdram, 0xEE000000, 0);
    appendCommand(rdram, 0xEC000000, 0);
    appendCommand(rdram, 0xEB000000, 0);
    appendCommand(rdram, 0xEA000000, 0);
    appendCommand(rdram, 0xBA000801, 0);
    appendCommand(rdram, 0xC0000000, 0);
    for (uint32_t tile = 0; tile < 8; ++tile) {
        appendCommand(rdram, 0xF2000000, tile << 24);
    }
    for (uint32_t tile = 0; tile < 8; ++tile) {
        appendCommand(rdram, 0xF5000000, tile << 24);
    }
}

// The OSTask fields both tasks share: graphics type, the microcode, the RSP
// stack, output and yield buffers, and the display list.
void fillGraphicsTask(uint8_t* rdram, uint32_t task, uint32_t list, uint32_t size) {
    store_u32(rdram, task + ot::type, ot::kGraphicsTask);
    store_u32(rdram, task + ot::ucodeBoot, game::rspBootMicrocode);
    store_u32(rdram, task + ot::ucodeBootSize, 0xD0);
    store_u32(rdram, task + ot::ucode, game::graphicsMicrocodeCode);
    store_u32(rdram, task + ot::ucodeData, game::graphicsMicrocodeData);
    store_u32(rdram, task + ot::ucodeDataSize, 0x800);
    store_u32(rdram, task + ot::dramStack, game::rspMatrixStack);
    store_u32(rdram, task + ot::dramStackSize, 0x400);
    store_u32(rdram, task + ot::outputBuffer, game::rdpOutputBuffer);
    store_u32(rdram, task + ot::outputBufferSize, game::rdpOutputBufferEnd);
    store_u32(rdram, task + ot::dataPointer, list);
    store_u32(rdram, task + ot::dataSize, size);
    store_u32(rdram, task + ot::yieldDataPointer, game::rspYieldBuffer);
    store_u32(rdram, task + ot::yieldDataSize, 0xC00);
}

}  // namespace

// What the step functions below keep across their transfers.
namespace {
struct RenderTaskIndex {
    uint32_t task;
};
}  // namespace

PHC_STEP_FUNCTION(initFramebufferRenderTaskState) {
    store_u16(rdram, framebufferRenderTask(0) + rt::doneType, 5);
    store_u32(rdram, framebufferRenderTask(0) + rt::framebuffer, colourFramebuffer(0));
    store_u16(rdram, framebufferRenderTask(1) + rt::doneType, 6);
    store_u32(rdram, framebufferRenderTask(1) + rt::framebuffer, colourFramebuffer(1));
    // Gamma, gamma dither and divot off; dither filter on.
    PHC_CALL_NATIVE(osViSetSpecialFeatures, 0x6A);
    store_u8(rdram, framebufferRenderTask(0) + rt::busy, 0);
    store_u8(rdram, framebufferRenderTask(1) + rt::busy, 0);
    store_u8(rdram, framebufferIndex, 0);
    for (uint32_t index = 0; index < 2; ++index) {
        for (uint32_t matrix = 0; matrix < rt::cameraMatrixCount; ++matrix) {
            phc::guest::copy_guest(rdram, framebufferRenderTask(index) + rt::cameraMatrices + 64 * matrix,
                                   identityMatrixTemplate, 64);
        }
    }
    store_u8(rdram, menuFadeWhite, 0);
    PHC_END;
}

// 1 when nothing was due or a frame went out, 0 when no record was free.
PHC_STEP_FUNCTION(updateFramebufferRenderScheduler) {
    if (load_u8(rdram, renderSkipCountdown) != 0) {
        store_u8(rdram, renderSkipCountdown, static_cast<uint8_t>(load_u8(rdram, renderSkipCountdown) - 1));
        set_result(ctx, 1);
        PHC_RETURN;
    }
    if (load_u8(rdram, renderHold) != 0) {
        set_result(ctx, 1);
        PHC_RETURN;
    }
    if (load_u8(rdram, framebufferRenderTask(load_u8(rdram, renderTaskIndex)) + rt::busy) != 0 ||
        load_u8(rdram, freeRenderTaskCount) == 0) {
        set_result(ctx, 0);
        PHC_RETURN;
    }
    PHC_CALL(submitFramebufferRenderTask, load_u8(rdram, renderTaskIndex));
    store_u8(rdram, freeRenderTaskCount, static_cast<uint8_t>(load_u8(rdram, freeRenderTaskCount) - 1));
    store_u8(rdram, renderSkipCountdown, load_u8(rdram, renderSkipInterval));
    store_u8(rdram, renderTaskIndex, load_u8(rdram, renderTaskIndex) == 0 ? 1 : 0);
    set_result(ctx, 1);
    PHC_END;
}

// (index): the frame task of record `index` (low byte) and the clear task for
// the frame after it.
PHC_STEP_FUNCTION(submitFramebufferRenderTask, RenderTaskIndex) {
    self.task = arg(ctx, 0) & 0xFF;
    {
        const uint32_t record = framebufferRenderTask(self.task);
        uint32_t index = load_u8(rdram, framebufferIndex) + 1u;
        if (index == kFramebufferCount) {
            index = 0;
        }
        store_u8(rdram, framebufferIndex, static_cast<uint8_t>(index));
        const uint32_t framebuffer = colourFramebuffer(index);
        store_u32(rdram, record + rt::framebuffer, framebuffer);
        selectMenuRenderScratchBuffer(rdram, self.task);
        store_u32(rdram, displayListCursor, record + rt::displayList);
        store_u32(rdram, frameWorkArea, record + rt::workArea);

        appendPreamble(rdram);
        if (load_u32(rdram, rdpResetPending) != 0) {
            store_u32(rdram, rdpResetPending, 0);
            appendRdpReset(rdram, framebuffer);
        } else {
            appendCommand(rdram, 0xFE000000, depthBuffer);
            appendCommand(rdram, kColourImage320, framebuffer);
        }
        appendCommand(rdram, 0xB9000002, 0);  // alpha compare off
    }
    PHC_CALL(appendViewportDisplayLists, self.task);
    {
        const uint32_t record = framebufferRenderTask(self.task);
        appendCommand(rdram, 0xE9000000, 0);  // full sync
        appendCommand(rdram, 0xB8000000, 0);  // end of display list
        const uint32_t size = ((load_u32(rdram, displayListCursor) - (record + rt::workArea)) & ~7u) - rt::workAreaSize;
        store_u32(rdram, record + st::next, 0);
        store_u32(rdram, record + st::flags, st::kSwapFlag);
        store_u32(rdram, record + st::framebuffer, load_u32(rdram, record + rt::framebuffer));
        fillGraphicsTask(rdram, record + st::task, record + rt::displayList, size);
        store_u32(rdram, record + st::task + ot::flags, 0);
        store_u32(rdram, record + st::doneQueue, renderDoneQueue);
        store_u32(rdram, record + st::doneMessage, record + rt::doneType);
        store_u16(rdram, record + st::earliestDisplayRetrace,
                  static_cast<uint16_t>((phc::guest::load_u16(rdram, frameStartRetrace) + 3) & 0xFFF));
        store_u8(rdram, record + rt::busy, static_cast<uint8_t>(load_u8(rdram, record + rt::busy) | 1));
        phc::guest::o32::set_args(rdram, ctx, getSchedulerGraphicsTaskQueue(scheduler), record, kBlock);
    }
    PHC_CALL_NATIVE(osSendMesg);
    {
        // The clear task prepares the framebuffer the next frame task will pick.
        const uint32_t clear = framebufferClearTask(self.task ^ 1);
        uint32_t next = load_u8(rdram, framebufferIndex) + 1u;
        if (next == kFramebufferCount) {
            next = 0;
        }
        const uint32_t framebuffer = colourFramebuffer(next);
        store_u32(rdram, displayListCursor, clear + clear_task::displayList);
        appendPreamble(rdram);
        appendClearFills(rdram, framebuffer);
        appendCommand(rdram, 0xE9000000, 0);
        appendCommand(rdram, 0xB8000000, 0);
        const uint32_t size = (load_u32(rdram, displayListCursor) - clear - clear_task::displayList) & ~7u;
        store_u32(rdram, clear + st::next, 0);
        store_u32(rdram, clear + st::flags, 0);
        store_u32(rdram, clear + st::framebuffer, framebuffer);
        fillGraphicsTask(rdram, clear + st::task, clear + clear_task::displayList, size);
        store_u32(rdram, clear + st::doneQueue, renderDoneQueue);
        store_u32(rdram, clear + st::doneMessage, 0);
        phc::guest::o32::set_args(rdram, ctx, getSchedulerGraphicsTaskQueue(scheduler), clear, kBlock);
    }
    PHC_CALL_NATIVE(osSendMesg);
    PHC_END;
}

}  // namespace game
