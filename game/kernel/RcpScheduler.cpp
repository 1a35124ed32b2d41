// The scheduler thread, the framebuffer swap thread and their helpers. Every
// RSP, RDP and VI operation is a native OS routine; the scheduler thread's
// locals live in its state and the message slots and temporary
// retrace clients on the threads' own guest stacks.

#include "game/kernel/RcpScheduler.h"

#include "game/frame/GameFunctions.h"
#include "game/kernel/FunctionIds.h"

namespace game {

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
constexpr uint32_t kMessageFrame = 0x18;
constexpr Field<uint32_t> kMessageSlot{0x10};
constexpr uint32_t kClientFrame = 0x20;
constexpr uint32_t kClientSlot = 0x18;

// The client list is linked by its clients; a walk that goes on longer than
// this has met a cycle (the game itself never links more than a few).
constexpr uint32_t kClientWalkLimit = 64;

uint32_t graphicsTask(const uint8_t* rdram, uint32_t record) {
    return load(rdram, record + game::scheduler_record::currentGraphicsTask);
}
uint32_t audioTask(const uint8_t* rdram, uint32_t record) {
    return load(rdram, record + game::scheduler_record::currentAudioTask);
}
uint32_t busyFlags(const uint8_t* rdram) { return load(rdram, game::rspBusyFlags); }
void setBusyFlags(uint8_t* rdram, uint32_t flags) { store(rdram, game::rspBusyFlags, flags); }

}  // namespace

PHC_PLAIN_FUNCTION(getSchedulerAudioTaskQueue)
PHC_PLAIN_FUNCTION(getSchedulerGraphicsTaskQueue)

// What the step functions below keep across their transfers.
namespace {
struct SchedulerInit {
    uint32_t record;
    uint32_t viModeIndex;
    uint32_t retraceCount;
};
struct ClientLink {
    uint32_t record;
    uint32_t client;
    uint32_t queue;
    uint32_t previousMask;
};
struct ClientUnlink {
    uint32_t record;
    uint32_t client;
    uint32_t previousMask;
};
struct ClientNotice {
    uint32_t record;
    uint32_t message;
    uint32_t client;
    uint32_t visited;
};
struct SchedulerRecord {
    uint32_t record;
};
struct SchedulerThread {
    uint32_t record;
    uint32_t retraceDeferred;  // a retrace notice waits for the audio task to finish
    uint32_t preNmiSeen;
    uint32_t graphicsPending;  // a graphics task waits for the audio task to finish
};
struct FramebufferWait {
    uint32_t record;  // the scheduler
    uint32_t task;    // the graphics task whose framebuffer must come free
    uint32_t shown;   // the framebuffer is the current one
};
}  // namespace

// (scheduler, viModeIndex, retraceCount).
PHC_STEP_FUNCTION(initScheduler, SchedulerInit) {
    self.record = arg(ctx, 0);
    self.viModeIndex = arg(ctx, 1) & 0xFF;
    self.retraceCount = arg(ctx, 2) & 0xFF;
    store(rdram, self.record + game::scheduler_record::currentGraphicsTask, 0);
    store(rdram, self.record + game::scheduler_record::currentAudioTask, 0);
    store(rdram, self.record + game::scheduler_record::clientListHead, 0);
    store(rdram, self.record + game::scheduler_record::screenBlanked, 1);
    store(rdram, self.record + game::scheduler_record::retraceMessageType, 1);
    store(rdram, self.record + game::scheduler_record::preNmiMessageType, 3);
    store(rdram, game::graphicsYieldResult, 0);
    store(rdram, game::graphicsYieldRequested, 0);
    store(rdram, game::rspBusyFlags, 0);
    store(rdram, game::audioTaskActive, 0);

    PHC_CALL_NATIVE(osCreateMesgQueue, self.record + game::scheduler_record::eventQueue,
                    game::scheduler_record::messages(self.record + game::scheduler_record::eventQueue), 32);
    PHC_CALL_NATIVE(osCreateMesgQueue, self.record + game::scheduler_record::rdpDoneQueue,
                    game::scheduler_record::messages(self.record + game::scheduler_record::rdpDoneQueue), 16);
    PHC_CALL_NATIVE(osCreateMesgQueue, self.record + game::scheduler_record::graphicsTaskQueue,
                    game::scheduler_record::messages(self.record + game::scheduler_record::graphicsTaskQueue), 16);
    PHC_CALL_NATIVE(osCreateMesgQueue, self.record + game::scheduler_record::audioTaskQueue,
                    game::scheduler_record::messages(self.record + game::scheduler_record::audioTaskQueue), 16);
    PHC_CALL_NATIVE(osCreateMesgQueue, self.record + game::scheduler_record::retraceWaitQueue,
                    game::scheduler_record::messages(self.record + game::scheduler_record::retraceWaitQueue), 16);
    PHC_CALL_NATIVE(osCreateMesgQueue, self.record + game::scheduler_record::graphicsDoneQueue,
                    game::scheduler_record::messages(self.record + game::scheduler_record::graphicsDoneQueue), 16);

    PHC_CALL_NATIVE(osCreateViManager, kViManagerPriority);
    PHC_CALL_NATIVE(osViSetMode, game::videoModeTable + kVideoModeSize * self.viModeIndex);
    PHC_CALL_NATIVE(osViBlack, 1);

    PHC_CALL_NATIVE(osViSetEvent, self.record + game::scheduler_record::eventQueue, game::kRetraceEvent,
                    self.retraceCount);
    PHC_CALL_NATIVE(osSetEventMesg, kRspDoneEventNumber, self.record + game::scheduler_record::eventQueue,
                    game::kRspDoneEvent);
    PHC_CALL_NATIVE(osSetEventMesg, kPreNmiEventNumber, self.record + game::scheduler_record::eventQueue,
                    game::kPreNmiEvent);
    PHC_CALL_NATIVE(osSetEventMesg, kRdpDoneEventNumber, self.record + game::scheduler_record::rdpDoneQueue,
                    game::kRdpDoneEvent);

    open_stack_frame(ctx, kThreadStartFrame);
    PHC_CALL_NATIVE(osCreateThread, self.record + game::scheduler_record::schedulerThread, kSchedulerThreadId,
                    game::addr::schedulerThreadMain, self.record, game::schedulerThreadStackTop,
                    kSchedulerThreadPriority);
    PHC_CALL_NATIVE(osStartThread, self.record + game::scheduler_record::schedulerThread);
    PHC_CALL_NATIVE(osCreateThread, self.record + game::scheduler_record::swapThread, kSwapThreadId,
                    game::addr::schedulerSwapBufferThreadMain, self.record, game::swapThreadStackTop,
                    kSwapThreadPriority);
    PHC_CALL_NATIVE(osStartThread, self.record + game::scheduler_record::swapThread);
    close_stack_frame(ctx, kThreadStartFrame);
    PHC_END;
}

// (scheduler, client, queue): links the client at the head, under the mask.
PHC_STEP_FUNCTION(addSchedulerClient, ClientLink) {
    self.record = arg(ctx, 0);
    self.client = arg(ctx, 1);
    self.queue = arg(ctx, 2);
    PHC_CALL_NATIVE(osSetIntMask, kAllInterruptsMasked);
    self.previousMask = result(ctx);
    {
        const uint32_t client = self.client;
        store(rdram, client + game::scheduler_client::queue, self.queue);
        store(rdram, client + game::scheduler_client::next,
              load(rdram, self.record + game::scheduler_record::clientListHead));
        store(rdram, self.record + game::scheduler_record::clientListHead, client);
    }
    PHC_CALL_NATIVE(osSetIntMask, self.previousMask);
    PHC_END;
}

// (scheduler, client): unlinks the first match, under the mask.
PHC_STEP_FUNCTION(removeSchedulerClient, ClientUnlink) {
    self.record = arg(ctx, 0);
    self.client = arg(ctx, 1);
    PHC_CALL_NATIVE(osSetIntMask, kAllInterruptsMasked);
    self.previousMask = result(ctx);
    {
        const uint32_t client = self.client;
        uint32_t previous = 0;
        uint32_t current = load(rdram, self.record + game::scheduler_record::clientListHead);
        for (uint32_t visited = 0; current != 0 && visited < kClientWalkLimit; ++visited) {
            if (current == client) {
                const uint32_t next = load(rdram, current + game::scheduler_client::next);
                if (previous != 0) {
                    store(rdram, previous + game::scheduler_client::next, next);
                } else {
                    store(rdram, self.record + game::scheduler_record::clientListHead, next);
                }
                break;
            }
            previous = current;
            current = load(rdram, current + game::scheduler_client::next);
        }
    }
    PHC_CALL_NATIVE(osSetIntMask, self.previousMask);
    PHC_END;
}

// (scheduler, message): sends to every client from the head, never blocking.
PHC_STEP_FUNCTION(notifySchedulerClients, ClientNotice) {
    self.record = arg(ctx, 0);
    self.message = arg(ctx, 1);
    self.client = load(rdram, self.record + game::scheduler_record::clientListHead);
    for (self.visited = 0; self.client != 0 && self.visited < kClientWalkLimit; ++self.visited) {
        PHC_CALL_NATIVE(osSendMesg, load(rdram, self.client + game::scheduler_client::queue), self.message, kNoBlock);
        self.client = load(rdram, self.client + game::scheduler_client::next);
    }
    PHC_END;
}

// Takes an audio task at a retrace, asking a graphics task on the RSP to yield.
PHC_STEP_FUNCTION(tryStartPendingRdpTask, SchedulerRecord) {
    self.record = arg(ctx, 0);
    if (load(rdram, game::audioTaskActive) != 0) {
        PHC_RETURN;
    }
    PHC_CALL_NATIVE(osRecvMesg, self.record + game::scheduler_record::audioTaskQueue,
                    self.record + game::scheduler_record::currentAudioTask, kNoBlock);
    if (result(ctx) != 0) {
        PHC_RETURN;
    }
    PHC_CALL_NATIVE(osWritebackDCacheAll);
    store(rdram, game::audioTaskActive, 1);
    store(rdram, game::graphicsYieldResult, 0);
    store(rdram, game::graphicsYieldRequested, 0);
    if ((busyFlags(rdram) & game::kRspGraphics) != 0) {
        store(rdram, game::graphicsYieldRequested, 1);
        PHC_CALL_NATIVE(osSpTaskYield);
        PHC_RETURN;
    }
    PHC_CALL(startCurrentRdpTask, self.record);
    PHC_END;
}

// Starts the current audio task, first recording how a yield request ended.
PHC_STEP_FUNCTION(startCurrentRdpTask, SchedulerRecord) {
    self.record = arg(ctx, 0);
    if (load(rdram, game::graphicsYieldRequested) != 0) {
        store(rdram, game::graphicsYieldRequested, 0);
        PHC_CALL_NATIVE(osSpTaskYielded, graphicsTask(rdram, self.record) + game::scheduler_task::task);
        store(rdram, game::graphicsYieldResult,
              result(ctx) != 0 ? game::kGraphicsYielded : game::kGraphicsFinishedBeforeYield);
    }
    setBusyFlags(rdram, busyFlags(rdram) | game::kRspAudio);
    PHC_CALL_NATIVE(osWritebackDCacheAll);
    PHC_CALL_NATIVE(osSpTaskLoad, audioTask(rdram, self.record) + game::scheduler_task::task);
    PHC_CALL_NATIVE(osSpTaskStartGo, audioTask(rdram, self.record) + game::scheduler_task::task);
    PHC_END;
}

// After the audio task's RSP done event: resume or finish the graphics task,
// then tell the audio task's sender.
PHC_STEP_FUNCTION(finishCurrentRdpTask, SchedulerRecord) {
    self.record = arg(ctx, 0);
    PHC_CALL_NATIVE(osWritebackDCacheAll);
    if (load(rdram, game::graphicsYieldResult) == game::kGraphicsYielded) {
        PHC_CALL_NATIVE(osSpTaskLoad, graphicsTask(rdram, self.record) + game::scheduler_task::task);
        PHC_CALL_NATIVE(osSpTaskStartGo, graphicsTask(rdram, self.record) + game::scheduler_task::task);
    } else if (load(rdram, game::graphicsYieldResult) == game::kGraphicsFinishedBeforeYield) {
        setBusyFlags(rdram, busyFlags(rdram) & ~game::kRspGraphics);
        PHC_CALL_NATIVE(osSendMesg, self.record + game::scheduler_record::graphicsDoneQueue, self.record, kBlock);
    }
    PHC_CALL_NATIVE(osSendMesg, load(rdram, audioTask(rdram, self.record) + game::scheduler_task::doneQueue),
                    load(rdram, audioTask(rdram, self.record) + game::scheduler_task::doneMessage), kBlock);
    store(rdram, game::audioTaskActive, 0);
    PHC_END;
}

// The scheduler thread; the received event sits on the thread's stack.
PHC_STEP_FUNCTION(schedulerThreadMain, SchedulerThread) {
    self.record = arg(ctx, 0);
    self.retraceDeferred = 0;
    self.preNmiSeen = 0;
    self.graphicsPending = 0;
    store(rdram, game::preNmiRetraceCount, 0);
    open_stack_frame(ctx, kMessageFrame);
    while (true) {
        PHC_CALL_NATIVE(osRecvMesg, self.record + game::scheduler_record::eventQueue, stack_pointer(ctx) + kMessageSlot,
                        kBlock);
        if (load(rdram, stack_pointer(ctx) + kMessageSlot) == game::kRetraceEvent) {
            store(rdram, game::schedulerRetraceCount,
                  static_cast<uint16_t>((load(rdram, game::schedulerRetraceCount) + 1) & 0xFFF));
            if (self.preNmiSeen != 0 && load(rdram, game::preNmiRetraceCount) >= game::kPreNmiRetraces) {
                // Reset is near: only keep the screen black.
                PHC_CALL_NATIVE(osViBlack, 1);
                continue;
            }
            PHC_CALL(tryStartPendingRdpTask, self.record);
            if (load(rdram, game::audioTaskActive) != 0) {
                self.retraceDeferred = 1;
            } else {
                PHC_CALL(notifySchedulerClients, self.record, self.record + game::scheduler_record::retraceMessageType);
            }
            if (self.preNmiSeen != 0 && load(rdram, game::preNmiRetraceCount) < game::kPreNmiRetraces) {
                store(rdram, game::preNmiRetraceCount, load(rdram, game::preNmiRetraceCount) + 1);
            }
        } else if (load(rdram, stack_pointer(ctx) + kMessageSlot) == game::kGraphicsTaskReady) {
            if (load(rdram, game::audioTaskActive) != 0) {
                self.graphicsPending = 1;
                continue;
            }
            PHC_CALL_NATIVE(osWritebackDCacheAll);
            setBusyFlags(rdram, busyFlags(rdram) | game::kRspGraphics);
            PHC_CALL_NATIVE(osSpTaskLoad, graphicsTask(rdram, self.record) + game::scheduler_task::task);
            PHC_CALL_NATIVE(osSpTaskStartGo, graphicsTask(rdram, self.record) + game::scheduler_task::task);
        } else if (load(rdram, stack_pointer(ctx) + kMessageSlot) == game::kPreNmiEvent) {
            self.preNmiSeen = 1;
            PHC_CALL(notifySchedulerClients, self.record, self.record + game::scheduler_record::preNmiMessageType);
        } else if (load(rdram, stack_pointer(ctx) + kMessageSlot) == game::kRspDoneEvent) {
            if ((busyFlags(rdram) & game::kRspAudio) != 0) {
                setBusyFlags(rdram, busyFlags(rdram) & ~game::kRspAudio);
                PHC_CALL(finishCurrentRdpTask, self.record);
                if (self.retraceDeferred != 0) {
                    self.retraceDeferred = 0;
                    PHC_CALL(notifySchedulerClients, self.record,
                             self.record + game::scheduler_record::retraceMessageType);
                }
                if (self.graphicsPending != 0) {
                    self.graphicsPending = 0;
                    PHC_CALL_NATIVE(osWritebackDCacheAll);
                    setBusyFlags(rdram, busyFlags(rdram) | game::kRspGraphics);
                    PHC_CALL_NATIVE(osSpTaskLoad, graphicsTask(rdram, self.record) + game::scheduler_task::task);
                    PHC_CALL_NATIVE(osSpTaskStartGo, graphicsTask(rdram, self.record) + game::scheduler_task::task);
                }
            } else if ((busyFlags(rdram) & game::kRspGraphics) != 0) {
                if (load(rdram, game::graphicsYieldRequested) != 0) {
                    // The graphics task stopped for the audio task.
                    PHC_CALL(startCurrentRdpTask, self.record);
                } else {
                    setBusyFlags(rdram, busyFlags(rdram) & ~game::kRspGraphics);
                    PHC_CALL_NATIVE(osSendMesg, self.record + game::scheduler_record::graphicsDoneQueue, self.record,
                                    kBlock);
                }
            }
        }
    }
    PHC_END;
}

// The framebuffer swap thread: one graphics task at a time, from its framebuffer
// being free to its swap.
PHC_STEP_FUNCTION(schedulerSwapBufferThreadMain, SchedulerRecord) {
    self.record = arg(ctx, 0);
    while (true) {
        PHC_CALL_NATIVE(osRecvMesg, self.record + game::scheduler_record::graphicsTaskQueue,
                        self.record + game::scheduler_record::currentGraphicsTask, kBlock);
        PHC_CALL(waitForFramebufferAvailable, self.record, graphicsTask(rdram, self.record));
        PHC_CALL_NATIVE(osSendMesg, self.record + game::scheduler_record::eventQueue, game::kGraphicsTaskReady, kBlock);
        PHC_CALL_NATIVE(osRecvMesg, self.record + game::scheduler_record::graphicsDoneQueue, 0, kBlock);
        PHC_CALL_NATIVE(osRecvMesg, self.record + game::scheduler_record::rdpDoneQueue, 0, kBlock);
        if ((load(rdram, graphicsTask(rdram, self.record) + game::scheduler_task::flags) &
             game::scheduler_task::kSwapFlag) == 0) {
            continue;
        }
        PHC_CALL_NATIVE(osSendMesg, load(rdram, graphicsTask(rdram, self.record) + game::scheduler_task::doneQueue),
                        load(rdram, graphicsTask(rdram, self.record) + game::scheduler_task::doneMessage), kBlock);
        // Wait while the earliest display retrace is still ahead (12-bit counts).
        while (((load(rdram, game::schedulerRetraceCount) -
                 load(rdram, graphicsTask(rdram, self.record) + game::scheduler_task::earliestDisplayRetrace)) &
                0xFFF) > 2048) {
            PHC_CALL(waitForNextFramebufferEvent, self.record);
        }
        if (load(rdram, self.record + game::scheduler_record::screenBlanked) != 0) {
            PHC_CALL_NATIVE(osViBlack, 0);
            store(rdram, self.record + game::scheduler_record::screenBlanked, 0);
        }
        PHC_CALL_NATIVE(osViSwapBuffer,
                        load(rdram, graphicsTask(rdram, self.record) + game::scheduler_task::framebuffer));
    }
    PHC_END;
}

// (scheduler, task): waits retrace by retrace while the task's framebuffer is
// shown or about to be shown. A framebuffer that is both shown and next stays
// so until this thread swaps again, so waiting for it would never end: the
// task goes on at once. That happens when the game has rebuilt the task's
// record for a later frame while the record waited in the queue or here (the
// game rebuilds a clear task at the second submission after it, whether or
// not the scheduler is done with it), its framebuffer then being the one this
// thread swapped to last.
PHC_STEP_FUNCTION(waitForFramebufferAvailable, FramebufferWait) {
    self.record = arg(ctx, 0);
    self.task = arg(ctx, 1);
    while (true) {
        PHC_CALL_NATIVE(osViGetCurrentFramebuffer);
        self.shown = result(ctx) == load(rdram, self.task + game::scheduler_task::framebuffer) ? 1 : 0;
        PHC_CALL_NATIVE(osViGetNextFramebuffer);
        if ((result(ctx) == load(rdram, self.task + game::scheduler_task::framebuffer)) == (self.shown != 0)) {
            break;  // neither shown nor next, or both
        }
        PHC_CALL(waitForNextFramebufferEvent, self.record);
    }
    PHC_END;
}

// (scheduler): waits for one retrace notice through a client record on the
// thread's stack, linked only for the wait.
PHC_STEP_FUNCTION(waitForNextFramebufferEvent, SchedulerRecord) {
    self.record = arg(ctx, 0);
    open_stack_frame(ctx, kClientFrame);
    PHC_CALL(addSchedulerClient, self.record, stack_pointer(ctx) + kClientSlot,
             self.record + game::scheduler_record::retraceWaitQueue);
    PHC_CALL_NATIVE(osRecvMesg, self.record + game::scheduler_record::retraceWaitQueue, 0, kBlock);
    PHC_CALL(removeSchedulerClient, self.record, stack_pointer(ctx) + kClientSlot);
    close_stack_frame(ctx, kClientFrame);
    PHC_END;
}

}  // namespace game
