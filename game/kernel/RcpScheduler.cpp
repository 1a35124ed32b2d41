// The scheduler thread, the framebuffer swap thread and their helpers. Every
// RSP, RDP and VI operation is a native OS routine; the scheduler thread's
// locals live in its frame's save area and the message slots and temporary
// retrace clients on the threads' own guest stacks.

#include "game/kernel/RcpScheduler.h"

#include "engine/guest/GuestMemory.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/StepSupport.h"

using game::step_support::arg;
using game::step_support::close_stack_frame;
using game::step_support::kBlock;
using game::step_support::kNoBlock;
using game::step_support::open_stack_frame;
using game::step_support::result;
using game::step_support::stack_pointer;
using phc::guest::a0;
using phc::guest::a1;
using phc::guest::a2;
using phc::guest::load_s16;
using phc::guest::load_u16;
using phc::guest::load_u32;
using phc::guest::load_u8;
using phc::guest::store_u16;
using phc::guest::store_u32;
using phc::guest::store_u8;

namespace sr = game::scheduler_record;
namespace st = game::step_support::scheduler_task;
namespace sc = game::step_support::scheduler_client;

namespace {

constexpr uint32_t kRspDoneEventNumber = 4;
constexpr uint32_t kPreNmiEventNumber = 14;
constexpr uint32_t kRdpDoneEventNumber = 9;
constexpr uint32_t kViManagerPriority = 254;
constexpr uint32_t kVideoModeSize = 80;
constexpr uint32_t kSchedulerThreadId = 6;
constexpr uint32_t kSchedulerThreadPriority = 120;
constexpr uint32_t kSwapThreadId = 5;
constexpr uint32_t kSwapThreadPriority = 100;
constexpr uint32_t kAllInterruptsMasked = 1;

// Frames on the guest stack: outgoing stack arguments, or a message slot at
// +0x10, or a temporary client record at +0x18.
constexpr uint32_t kThreadStartFrame = 0x20;
constexpr uint32_t kMessageFrame = 0x18;
constexpr uint32_t kMessageSlot = 0x10;
constexpr uint32_t kClientFrame = 0x20;
constexpr uint32_t kClientSlot = 0x18;

// The client list is linked by its clients; a walk that goes on longer than
// this has met a cycle (the game itself never links more than a few).
constexpr uint32_t kClientWalkLimit = 64;

uint32_t graphicsTask(const uint8_t* rdram, uint32_t record) {
    return load_u32(rdram, record + sr::currentGraphicsTask);
}
uint32_t audioTask(const uint8_t* rdram, uint32_t record) { return load_u32(rdram, record + sr::currentAudioTask); }
uint32_t busyFlags(const uint8_t* rdram) { return load_u32(rdram, game::rspBusyFlags); }
void setBusyFlags(uint8_t* rdram, uint32_t flags) { store_u32(rdram, game::rspBusyFlags, flags); }
uint32_t record(const phc::continuation::Frame& frame) { return static_cast<uint32_t>(frame.saved[0]); }

}  // namespace

PHC_PLAIN_FUNCTION(getSchedulerAudioTaskQueue)
PHC_PLAIN_FUNCTION(getSchedulerGraphicsTaskQueue)

// (scheduler, viModeIndex, retraceCount): saved[0..2].
PHC_STEP_FUNCTION(initScheduler) {
    PHC_BEGIN;
    frame.saved[0] = arg(ctx, 0);
    frame.saved[1] = arg(ctx, 1) & 0xFF;
    frame.saved[2] = arg(ctx, 2) & 0xFF;
    store_u32(rdram, record(frame) + sr::currentGraphicsTask, 0);
    store_u32(rdram, record(frame) + sr::currentAudioTask, 0);
    store_u32(rdram, record(frame) + sr::clientListHead, 0);
    store_u32(rdram, record(frame) + sr::screenBlanked, 1);
    store_u16(rdram, record(frame) + sr::retraceMessageType, 1);
    store_u16(rdram, record(frame) + sr::preNmiMessageType, 3);
    store_u32(rdram, game::graphicsYieldResult, 0);
    store_u32(rdram, game::graphicsYieldRequested, 0);
    store_u32(rdram, game::rspBusyFlags, 0);
    store_u8(rdram, game::audioTaskActive, 0);

    PHC_CALL_NATIVE(osCreateMesgQueue, record(frame) + sr::eventQueue, sr::messages(record(frame) + sr::eventQueue), 32);
    PHC_CALL_NATIVE(osCreateMesgQueue, record(frame) + sr::rdpDoneQueue, sr::messages(record(frame) + sr::rdpDoneQueue), 16);
    PHC_CALL_NATIVE(osCreateMesgQueue, record(frame) + sr::graphicsTaskQueue, sr::messages(record(frame) + sr::graphicsTaskQueue), 16);
    PHC_CALL_NATIVE(osCreateMesgQueue, record(frame) + sr::audioTaskQueue, sr::messages(record(frame) + sr::audioTaskQueue), 16);
    PHC_CALL_NATIVE(osCreateMesgQueue, record(frame) + sr::retraceWaitQueue, sr::messages(record(frame) + sr::retraceWaitQueue), 16);
    PHC_CALL_NATIVE(osCreateMesgQueue, record(frame) + sr::graphicsDoneQueue, sr::messages(record(frame) + sr::graphicsDoneQueue), 16);

    PHC_CALL_NATIVE(osCreateViManager, kViManagerPriority);
    PHC_CALL_NATIVE(osViSetMode, game::videoModeTable + kVideoModeSize * static_cast<uint32_t>(frame.saved[1]));
    PHC_CALL_NATIVE(osViBlack, 1);

    PHC_CALL_NATIVE(osViSetEvent, record(frame) + sr::eventQueue, game::kRetraceEvent, static_cast<uint32_t>(frame.saved[2]));
    PHC_CALL_NATIVE(osSetEventMesg, kRspDoneEventNumber, record(frame) + sr::eventQueue, game::kRspDoneEvent);
    PHC_CALL_NATIVE(osSetEventMesg, kPreNmiEventNumber, record(frame) + sr::eventQueue, game::kPreNmiEvent);
    PHC_CALL_NATIVE(osSetEventMesg, kRdpDoneEventNumber, record(frame) + sr::rdpDoneQueue, game::kRdpDoneEvent);

    open_stack_frame(ctx, kThreadStartFrame);
    PHC_CALL_NATIVE(osCreateThread, record(frame) + sr::schedulerThread, kSchedulerThreadId, game::addr::schedulerThreadMain, record(frame), game::schedulerThreadStackTop, kSchedulerThreadPriority);
    PHC_CALL_NATIVE(osStartThread, record(frame) + sr::schedulerThread);
    PHC_CALL_NATIVE(osCreateThread, record(frame) + sr::swapThread, kSwapThreadId, game::addr::schedulerSwapBufferThreadMain, record(frame), game::swapThreadStackTop, kSwapThreadPriority);
    PHC_CALL_NATIVE(osStartThread, record(frame) + sr::swapThread);
    close_stack_frame(ctx, kThreadStartFrame);
    PHC_END;
}

// (scheduler, client, queue): links the client at the head, under the mask.
// saved[0..2] the arguments, saved[3] the previous mask.
PHC_STEP_FUNCTION(addSchedulerClient) {
    PHC_BEGIN;
    frame.saved[0] = arg(ctx, 0);
    frame.saved[1] = arg(ctx, 1);
    frame.saved[2] = arg(ctx, 2);
    PHC_CALL_NATIVE(osSetIntMask, kAllInterruptsMasked);
    frame.saved[3] = result(ctx);
    {
        const uint32_t client = static_cast<uint32_t>(frame.saved[1]);
        store_u32(rdram, client + sc::queue, static_cast<uint32_t>(frame.saved[2]));
        store_u32(rdram, client + sc::next, load_u32(rdram, record(frame) + sr::clientListHead));
        store_u32(rdram, record(frame) + sr::clientListHead, client);
    }
    PHC_CALL_NATIVE(osSetIntMask, static_cast<uint32_t>(frame.saved[3]));
    PHC_END;
}

// (scheduler, client): unlinks the first match, under the mask.
PHC_STEP_FUNCTION(removeSchedulerClient) {
    PHC_BEGIN;
    frame.saved[0] = arg(ctx, 0);
    frame.saved[1] = arg(ctx, 1);
    PHC_CALL_NATIVE(osSetIntMask, kAllInterruptsMasked);
    frame.saved[2] = result(ctx);
    {
        const uint32_t client = static_cast<uint32_t>(frame.saved[1]);
        uint32_t previous = 0;
        uint32_t current = load_u32(rdram, record(frame) + sr::clientListHead);
        for (uint32_t visited = 0; current != 0 && visited < kClientWalkLimit; ++visited) {
            if (current == client) {
                const uint32_t next = load_u32(rdram, current + sc::next);
                store_u32(rdram, previous != 0 ? previous + sc::next : record(frame) + sr::clientListHead, next);
                break;
            }
            previous = current;
            current = load_u32(rdram, current + sc::next);
        }
    }
    PHC_CALL_NATIVE(osSetIntMask, static_cast<uint32_t>(frame.saved[2]));
    PHC_END;
}

// (scheduler, message): sends to every client from the head, never blocking.
// saved[1] the message, saved[2] the client, saved[3] the clients visited.
PHC_STEP_FUNCTION(notifySchedulerClients) {
    PHC_BEGIN;
    frame.saved[0] = arg(ctx, 0);
    frame.saved[1] = arg(ctx, 1);
    frame.saved[2] = load_u32(rdram, record(frame) + sr::clientListHead);
    for (frame.saved[3] = 0; frame.saved[2] != 0 && frame.saved[3] < kClientWalkLimit; ++frame.saved[3]) {
        PHC_CALL_NATIVE(osSendMesg, load_u32(rdram, static_cast<uint32_t>(frame.saved[2]) + sc::queue), static_cast<uint32_t>(frame.saved[1]), kNoBlock);
        frame.saved[2] = load_u32(rdram, static_cast<uint32_t>(frame.saved[2]) + sc::next);
    }
    PHC_END;
}

// Takes an audio task at a retrace, asking a graphics task on the RSP to yield.
PHC_STEP_FUNCTION(tryStartPendingRdpTask) {
    PHC_BEGIN;
    frame.saved[0] = arg(ctx, 0);
    if (load_u8(rdram, game::audioTaskActive) != 0) {
        PHC_RETURN;
    }
    PHC_CALL_NATIVE(osRecvMesg, record(frame) + sr::audioTaskQueue, record(frame) + sr::currentAudioTask, kNoBlock);
    if (result(ctx) != 0) {
        PHC_RETURN;
    }
    PHC_CALL_NATIVE(osWritebackDCacheAll);
    store_u8(rdram, game::audioTaskActive, 1);
    store_u32(rdram, game::graphicsYieldResult, 0);
    store_u32(rdram, game::graphicsYieldRequested, 0);
    if ((busyFlags(rdram) & game::kRspGraphics) != 0) {
        store_u32(rdram, game::graphicsYieldRequested, 1);
        PHC_CALL_NATIVE(osSpTaskYield);
        PHC_RETURN;
    }
    PHC_CALL(startCurrentRdpTask, record(frame));
    PHC_END;
}

// Starts the current audio task, first recording how a yield request ended.
PHC_STEP_FUNCTION(startCurrentRdpTask) {
    PHC_BEGIN;
    frame.saved[0] = arg(ctx, 0);
    if (load_u32(rdram, game::graphicsYieldRequested) != 0) {
        store_u32(rdram, game::graphicsYieldRequested, 0);
        PHC_CALL_NATIVE(osSpTaskYielded, graphicsTask(rdram, record(frame)) + st::task);
        store_u32(rdram, game::graphicsYieldResult,
                  result(ctx) != 0 ? game::kGraphicsYielded : game::kGraphicsFinishedBeforeYield);
    }
    setBusyFlags(rdram, busyFlags(rdram) | game::kRspAudio);
    PHC_CALL_NATIVE(osWritebackDCacheAll);
    PHC_CALL_NATIVE(osSpTaskLoad, audioTask(rdram, record(frame)) + st::task);
    PHC_CALL_NATIVE(osSpTaskStartGo, audioTask(rdram, record(frame)) + st::task);
    PHC_END;
}

// After the audio task's RSP done event: resume or finish the graphics task,
// then tell the audio task's sender.
PHC_STEP_FUNCTION(finishCurrentRdpTask) {
    PHC_BEGIN;
    frame.saved[0] = arg(ctx, 0);
    PHC_CALL_NATIVE(osWritebackDCacheAll);
    if (load_u32(rdram, game::graphicsYieldResult) == game::kGraphicsYielded) {
        PHC_CALL_NATIVE(osSpTaskLoad, graphicsTask(rdram, record(frame)) + st::task);
        PHC_CALL_NATIVE(osSpTaskStartGo, graphicsTask(rdram, record(frame)) + st::task);
    } else if (load_u32(rdram, game::graphicsYieldResult) == game::kGraphicsFinishedBeforeYield) {
        setBusyFlags(rdram, busyFlags(rdram) & ~game::kRspGraphics);
        PHC_CALL_NATIVE(osSendMesg, record(frame) + sr::graphicsDoneQueue, record(frame), kBlock);
    }
    PHC_CALL_NATIVE(osSendMesg, load_u32(rdram, audioTask(rdram, record(frame)) + st::doneQueue), load_u32(rdram, audioTask(rdram, record(frame)) + st::doneMessage), kBlock);
    store_u8(rdram, game::audioTaskActive, 0);
    PHC_END;
}

// The scheduler thread. saved[0] the record, saved[1] the deferred retrace
// notice flag, saved[2] the pre-NMI flag, saved[3] the pending graphics start
// flag; the received event sits on the thread's stack.
PHC_STEP_FUNCTION(schedulerThreadMain) {
    PHC_BEGIN;
    frame.saved[0] = arg(ctx, 0);
    frame.saved[1] = 0;
    frame.saved[2] = 0;
    frame.saved[3] = 0;
    store_u32(rdram, game::preNmiRetraceCount, 0);
    open_stack_frame(ctx, kMessageFrame);
    while (true) {
        PHC_CALL_NATIVE(osRecvMesg, record(frame) + sr::eventQueue, stack_pointer(ctx) + kMessageSlot, kBlock);
        if (load_u32(rdram, stack_pointer(ctx) + kMessageSlot) == game::kRetraceEvent) {
            store_u16(rdram, game::schedulerRetraceCount,
                      static_cast<uint16_t>((load_u16(rdram, game::schedulerRetraceCount) + 1) & 0xFFF));
            if (frame.saved[2] != 0 && load_u32(rdram, game::preNmiRetraceCount) >= game::kPreNmiRetraces) {
                // Reset is near: only keep the screen black.
                PHC_CALL_NATIVE(osViBlack, 1);
                continue;
            }
            PHC_CALL(tryStartPendingRdpTask, record(frame));
            if (load_u8(rdram, game::audioTaskActive) != 0) {
                frame.saved[1] = 1;
            } else {
                PHC_CALL(notifySchedulerClients, record(frame), record(frame) + sr::retraceMessageType);
            }
            if (frame.saved[2] != 0 && load_u32(rdram, game::preNmiRetraceCount) < game::kPreNmiRetraces) {
                store_u32(rdram, game::preNmiRetraceCount, load_u32(rdram, game::preNmiRetraceCount) + 1);
            }
        } else if (load_u32(rdram, stack_pointer(ctx) + kMessageSlot) == game::kGraphicsTaskReady) {
            if (load_u8(rdram, game::audioTaskActive) != 0) {
                frame.saved[3] = 1;
                continue;
            }
            PHC_CALL_NATIVE(osWritebackDCacheAll);
            setBusyFlags(rdram, busyFlags(rdram) | game::kRspGraphics);
            PHC_CALL_NATIVE(osSpTaskLoad, graphicsTask(rdram, record(frame)) + st::task);
            PHC_CALL_NATIVE(osSpTaskStartGo, graphicsTask(rdram, record(frame)) + st::task);
        } else if (load_u32(rdram, stack_pointer(ctx) + kMessageSlot) == game::kPreNmiEvent) {
            frame.saved[2] = 1;
            PHC_CALL(notifySchedulerClients, record(frame), record(frame) + sr::preNmiMessageType);
        } else if (load_u32(rdram, stack_pointer(ctx) + kMessageSlot) == game::kRspDoneEvent) {
            if ((busyFlags(rdram) & game::kRspAudio) != 0) {
                setBusyFlags(rdram, busyFlags(rdram) & ~game::kRspAudio);
                PHC_CALL(finishCurrentRdpTask, record(frame));
                if (frame.saved[1] != 0) {
                    frame.saved[1] = 0;
                    PHC_CALL(notifySchedulerClients, record(frame), record(frame) + sr::retraceMessageType);
                }
                if (frame.saved[3] != 0) {
                    frame.saved[3] = 0;
                    PHC_CALL_NATIVE(osWritebackDCacheAll);
                    setBusyFlags(rdram, busyFlags(rdram) | game::kRspGraphics);
                    PHC_CALL_NATIVE(osSpTaskLoad, graphicsTask(rdram, record(frame)) + st::task);
                    PHC_CALL_NATIVE(osSpTaskStartGo, graphicsTask(rdram, record(frame)) + st::task);
                }
            } else if ((busyFlags(rdram) & game::kRspGraphics) != 0) {
                if (load_u32(rdram, game::graphicsYieldRequested) != 0) {
                    // The graphics task stopped for the audio task.
                    PHC_CALL(startCurrentRdpTask, record(frame));
                } else {
                    setBusyFlags(rdram, busyFlags(rdram) & ~game::kRspGraphics);
                    PHC_CALL_NATIVE(osSendMesg, record(frame) + sr::graphicsDoneQueue, record(frame), kBlock);
                }
            }
        }
    }
    PHC_END;
}

// The framebuffer swap thread: one graphics task at a time, from its framebuffer
// being free to its swap. saved[0] the record.
PHC_STEP_FUNCTION(schedulerSwapBufferThreadMain) {
    PHC_BEGIN;
    frame.saved[0] = arg(ctx, 0);
    while (true) {
        PHC_CALL_NATIVE(osRecvMesg, record(frame) + sr::graphicsTaskQueue, record(frame) + sr::currentGraphicsTask, kBlock);
        PHC_CALL(waitForFramebufferAvailable, record(frame), graphicsTask(rdram, record(frame)));
        PHC_CALL_NATIVE(osSendMesg, record(frame) + sr::eventQueue, game::kGraphicsTaskReady, kBlock);
        PHC_CALL_NATIVE(osRecvMesg, record(frame) + sr::graphicsDoneQueue, 0, kBlock);
        PHC_CALL_NATIVE(osRecvMesg, record(frame) + sr::rdpDoneQueue, 0, kBlock);
        if ((load_u32(rdram, graphicsTask(rdram, record(frame)) + st::flags) & st::kSwapFlag) == 0) {
            continue;
        }
        PHC_CALL_NATIVE(osSendMesg, load_u32(rdram, graphicsTask(rdram, record(frame)) + st::doneQueue), load_u32(rdram, graphicsTask(rdram, record(frame)) + st::doneMessage), kBlock);
        // Wait while the earliest display retrace is still ahead (12-bit counts).
        while (((load_u16(rdram, game::schedulerRetraceCount) -
                 load_s16(rdram, graphicsTask(rdram, record(frame)) + st::earliestDisplayRetrace)) &
                0xFFF) > 2048) {
            PHC_CALL(waitForNextFramebufferEvent, record(frame));
        }
        if (load_u32(rdram, record(frame) + sr::screenBlanked) != 0) {
            PHC_CALL_NATIVE(osViBlack, 0);
            store_u32(rdram, record(frame) + sr::screenBlanked, 0);
        }
        PHC_CALL_NATIVE(osViSwapBuffer, load_u32(rdram, graphicsTask(rdram, record(frame)) + st::framebuffer));
    }
    PHC_END;
}

// (scheduler, task): waits retrace by retrace while the task's framebuffer is
// shown or about to be shown. saved[0] the record, saved[1] the task.
PHC_STEP_FUNCTION(waitForFramebufferAvailable) {
    PHC_BEGIN;
    frame.saved[0] = arg(ctx, 0);
    frame.saved[1] = arg(ctx, 1);
    while (true) {
        PHC_CALL_NATIVE(osViGetCurrentFramebuffer);
        if (result(ctx) != load_u32(rdram, static_cast<uint32_t>(frame.saved[1]) + st::framebuffer)) {
            PHC_CALL_NATIVE(osViGetNextFramebuffer);
            if (result(ctx) != load_u32(rdram, static_cast<uint32_t>(frame.saved[1]) + st::framebuffer)) {
                break;
            }
        }
        PHC_CALL(waitForNextFramebufferEvent, record(frame));
    }
    PHC_END;
}

// (scheduler): waits for one retrace notice through a client record on the
// thread's stack, linked only for the wait.
PHC_STEP_FUNCTION(waitForNextFramebufferEvent) {
    PHC_BEGIN;
    frame.saved[0] = arg(ctx, 0);
    open_stack_frame(ctx, kClientFrame);
    PHC_CALL(addSchedulerClient, record(frame), stack_pointer(ctx) + kClientSlot, record(frame) + sr::retraceWaitQueue);
    PHC_CALL_NATIVE(osRecvMesg, record(frame) + sr::retraceWaitQueue, 0, kBlock);
    PHC_CALL(removeSchedulerClient, record(frame), stack_pointer(ctx) + kClientSlot);
    close_stack_frame(ctx, kClientFrame);
    PHC_END;
}
