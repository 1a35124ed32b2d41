// Frame submission: the render scheduler of every game pass, the frame task
// with its fixed preamble around the viewport assembly, and the clear task that
// prepares the next frame's framebuffer and the depth buffer.

#include "game/kernel/FrameSubmission.h"

#include "game/frame/GameFunctions.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/RcpScheduler.h"
#include "game/kernel/RenderScratch.h"

namespace game {

using game::gfx::appendCommand;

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
    store(rdram, task + game::os_task::type, game::os_task::kGraphicsTask);
    store(rdram, task + game::os_task::ucodeBoot, game::rspBootMicrocode);
    store(rdram, task + game::os_task::ucodeBootSize, 0xD0);
    store(rdram, task + game::os_task::ucode, game::graphicsMicrocodeCode);
    store(rdram, task + game::os_task::ucodeData, game::graphicsMicrocodeData);
    store(rdram, task + game::os_task::ucodeDataSize, 0x800);
    store(rdram, task + game::os_task::dramStack, game::rspMatrixStack);
    store(rdram, task + game::os_task::dramStackSize, 0x400);
    store(rdram, task + game::os_task::outputBuffer, game::rdpOutputBuffer);
    store(rdram, task + game::os_task::outputBufferSize, game::rdpOutputBufferEnd);
    store(rdram, task + game::os_task::dataPointer, list);
    store(rdram, task + game::os_task::dataSize, size);
    store(rdram, task + game::os_task::yieldDataPointer, game::rspYieldBuffer);
    store(rdram, task + game::os_task::yieldDataSize, 0xC00);
}

}  // namespace

// What the step functions below keep across their transfers.
namespace {
struct RenderTaskIndex {
    uint32_t task;
};
}  // namespace

PHC_STEP_FUNCTION(initFramebufferRenderTaskState) {
    store(rdram, framebufferRenderTask(0) + game::render_task::doneType, 5);
    store(rdram, framebufferRenderTask(0) + game::render_task::framebuffer, colourFramebuffer(0));
    store(rdram, framebufferRenderTask(1) + game::render_task::doneType, 6);
    store(rdram, framebufferRenderTask(1) + game::render_task::framebuffer, colourFramebuffer(1));
    // Gamma, gamma dither and divot off; dither filter on.
    PHC_CALL_NATIVE(osViSetSpecialFeatures, 0x6A);
    store(rdram, framebufferRenderTask(0) + game::render_task::busy, 0);
    store(rdram, framebufferRenderTask(1) + game::render_task::busy, 0);
    store(rdram, framebufferIndex, 0);
    for (uint32_t index = 0; index < 2; ++index) {
        for (uint32_t matrix = 0; matrix < game::render_task::cameraMatrixCount; ++matrix) {
            phc::guest::copy_guest(rdram,
                                   framebufferRenderTask(index) + game::render_task::cameraMatrices + 64 * matrix,
                                   identityMatrixTemplate, 64);
        }
    }
    store(rdram, menuFadeWhite, 0);
    PHC_END;
}

// 1 when nothing was due or a frame went out, 0 when no record was free.
PHC_STEP_FUNCTION(updateFramebufferRenderScheduler) {
    if (load(rdram, renderSkipCountdown) != 0) {
        store(rdram, renderSkipCountdown, static_cast<uint8_t>(load(rdram, renderSkipCountdown) - 1));
        set_result(ctx, 1);
        PHC_RETURN;
    }
    if (load(rdram, renderHold) != 0) {
        set_result(ctx, 1);
        PHC_RETURN;
    }
    if (load(rdram, framebufferRenderTask(load(rdram, renderTaskIndex)) + game::render_task::busy) != 0 ||
        load(rdram, freeRenderTaskCount) == 0) {
        set_result(ctx, 0);
        PHC_RETURN;
    }
    PHC_CALL(submitFramebufferRenderTask, load(rdram, renderTaskIndex));
    store(rdram, freeRenderTaskCount, static_cast<uint8_t>(load(rdram, freeRenderTaskCount) - 1));
    store(rdram, renderSkipCountdown, load(rdram, renderSkipInterval));
    store(rdram, renderTaskIndex, load(rdram, renderTaskIndex) == 0 ? 1 : 0);
    set_result(ctx, 1);
    PHC_END;
}

// (index): the frame task of record `index` (low byte) and the clear task for
// the frame after it.
PHC_STEP_FUNCTION(submitFramebufferRenderTask, RenderTaskIndex) {
    self.task = arg(ctx, 0) & 0xFF;
    {
        const uint32_t record = framebufferRenderTask(self.task);
        uint32_t index = load(rdram, framebufferIndex) + 1u;
        if (index == kFramebufferCount) {
            index = 0;
        }
        store(rdram, framebufferIndex, static_cast<uint8_t>(index));
        const uint32_t framebuffer = colourFramebuffer(index);
        store(rdram, record + game::render_task::framebuffer, framebuffer);
        selectMenuRenderScratchBuffer(rdram, self.task);
        store(rdram, displayListCursor, record + game::render_task::displayList);
        store(rdram, frameWorkArea, record + game::render_task::workArea);

        appendPreamble(rdram);
        if (load(rdram, rdpResetPending) != 0) {
            store(rdram, rdpResetPending, 0);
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
        const uint32_t size = ((load(rdram, displayListCursor) - (record + game::render_task::workArea)) & ~7u) -
                              game::render_task::workAreaSize;
        store(rdram, record + game::scheduler_task::next, 0);
        store(rdram, record + game::scheduler_task::flags, game::scheduler_task::kSwapFlag);
        store(rdram, record + game::scheduler_task::framebuffer, load(rdram, record + game::render_task::framebuffer));
        fillGraphicsTask(rdram, record + game::scheduler_task::task, record + game::render_task::displayList, size);
        store(rdram, record + game::scheduler_task::task + game::os_task::flags, 0);
        store(rdram, record + game::scheduler_task::doneQueue, renderDoneQueue);
        store(rdram, record + game::scheduler_task::doneMessage, record + game::render_task::doneType);
        store(rdram, record + game::scheduler_task::earliestDisplayRetrace,
              static_cast<uint16_t>((phc::guest::load(rdram, frameStartRetrace) + 3) & 0xFFF));
        store(rdram, record + game::render_task::busy,
              static_cast<uint8_t>(load(rdram, record + game::render_task::busy) | 1));
        phc::guest::o32::set_args(rdram, ctx, getSchedulerGraphicsTaskQueue(scheduler), record, kBlock);
    }
    PHC_CALL_NATIVE(osSendMesg);
    {
        // The clear task prepares the framebuffer the next frame task will pick.
        const uint32_t clear = framebufferClearTask(self.task ^ 1);
        uint32_t next = load(rdram, framebufferIndex) + 1u;
        if (next == kFramebufferCount) {
            next = 0;
        }
        const uint32_t framebuffer = colourFramebuffer(next);
        store(rdram, displayListCursor, clear + clear_task::displayList);
        appendPreamble(rdram);
        appendClearFills(rdram, framebuffer);
        appendCommand(rdram, 0xE9000000, 0);
        appendCommand(rdram, 0xB8000000, 0);
        const uint32_t size = (load(rdram, displayListCursor) - clear - clear_task::displayList) & ~7u;
        store(rdram, clear + game::scheduler_task::next, 0);
        store(rdram, clear + game::scheduler_task::flags, 0);
        store(rdram, clear + game::scheduler_task::framebuffer, framebuffer);
        fillGraphicsTask(rdram, clear + game::scheduler_task::task, clear + clear_task::displayList, size);
        store(rdram, clear + game::scheduler_task::doneQueue, renderDoneQueue);
        store(rdram, clear + game::scheduler_task::doneMessage, 0);
        phc::guest::o32::set_args(rdram, ctx, getSchedulerGraphicsTaskQueue(scheduler), clear, kBlock);
    }
    PHC_CALL_NATIVE(osSendMesg);
    PHC_END;
}

}  // namespace game
