// The game's entry, main, the boot thread, the bring-up of every kernel
// service and the game thread's message loop, which paces the game frames on
// the scheduler's retrace notices.

#include <iterator>

#include "game/audio/FunctionIds.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/ControllerInput.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RcpScheduler.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderScratch.h"
#include "game/kernel/Viewports.h"
#include "game/screens/pak/FunctionIds.h"

namespace game {

namespace {

constexpr uint32_t kBootThreadId = 1;
constexpr uint32_t kGameThreadId = 2;
constexpr uint32_t kBootAndGamePriority = 10;
constexpr uint32_t kIdlePriority = 0;
constexpr uint32_t kPiManagerPriority = 150;
constexpr uint32_t kPiManagerMessageCount = 200;
constexpr uint32_t kNtsc = 1;
constexpr uint32_t kNtscVideoMode = 2;
constexpr uint32_t kOtherVideoMode = 30;
constexpr uint32_t kStartupFlowTaskId = 0;
constexpr uint32_t kStartupFlowPriority = 100;

// `GameThreadMessage` types.
constexpr uint16_t kRetraceMessage = 1;
constexpr uint16_t kPreNmiMessage = 3;
constexpr uint16_t kFrameTask0Done = 5;
constexpr uint16_t kFrameTask1Done = 6;
constexpr uint16_t kControllerReadDone = 9;

// The game thread polls its queues in this order; the first with a message wins.
constexpr uint32_t kPolledQueues[] = {game::renderDoneQueue, game::controllerDoneQueue, game::schedulerClientQueue};
constexpr uint64_t kPolledQueueCount = std::size(kPolledQueues);

// The game thread's frame on its stack: the received message at +0x10.
constexpr uint32_t kLoopFrame = 0x18;
constexpr Field<uint32_t> kMessageSlot{0x10};

uint16_t receivedType(const uint8_t* rdram, const relux_context* ctx) {
    return load_u16(rdram, load(rdram, stack_pointer(ctx) + kMessageSlot));
}

void frameTaskDone(uint8_t* rdram, uint32_t index) {
    const Cell<uint8_t> busy = game::framebufferRenderTask(index) + game::render_task::busy;
    store(rdram, game::freeRenderTaskCount, static_cast<uint8_t>(load(rdram, game::freeRenderTaskCount) + 1));
    store(rdram, busy, static_cast<uint8_t>(load(rdram, busy) & ~1u));
}

}  // namespace

// What the step functions below keep across their transfers.
namespace {
struct BootArgument {
    uint32_t argument;
};
struct GameThread {
    uint32_t halfFrame;
    uint32_t resetSeen;
    uint32_t queue;
    uint32_t port;
    uint32_t round;
};
}  // namespace

PHC_STEP_FUNCTION(relux_entrypoint) {
    // Two words per step on the console; the whole range in one fill here.
    phc::guest::fill_bytes(rdram, game::zeroInitialisedData, 0, game::zeroInitialisedDataSize);
    ctx->r[phc::guest::sp] = phc::guest::sign_extend32(game::startupStackTop);
    PHC_TAIL_CALL(main_relux);
    PHC_END;
}

// (arg): starts the boot thread, which takes over; then the start-up ends.
PHC_STEP_FUNCTION(main_relux, BootArgument) {
    self.argument = arg(ctx, 0);
    PHC_CALL_NATIVE(osInitialize);
    open_stack_frame(ctx, kThreadStartFrame);
    PHC_CALL_NATIVE(osCreateThread, game::bootThreadRecord, kBootThreadId, game::addr::bootThreadMain, self.argument,
                    game::bootThreadStackTop, kBootAndGamePriority);
    PHC_CALL_NATIVE(osStartThread, game::bootThreadRecord);
    close_stack_frame(ctx, kThreadStartFrame);
    PHC_END;
}

// (arg): starts the game thread, then idles at priority 0 for ever.
PHC_STEP_FUNCTION(bootThreadMain, BootArgument) {
    self.argument = arg(ctx, 0);
    PHC_CALL_NATIVE(osCreatePiManager, kPiManagerPriority, game::piManagerQueue, game::piManagerMessages,
                    kPiManagerMessageCount);
    open_stack_frame(ctx, kThreadStartFrame);
    PHC_CALL_NATIVE(osCreateThread, game::gameThreadRecord, kGameThreadId, game::addr::gameThreadMain, self.argument,
                    game::gameThreadStackTop, kBootAndGamePriority);
    PHC_CALL_NATIVE(osStartThread, game::gameThreadRecord);
    close_stack_frame(ctx, kThreadStartFrame);
    PHC_CALL_NATIVE(osSetThreadPri, 0, kIdlePriority);
    // The thread that is current whenever every other game thread waits: it
    // must wait for the OS layer's next external message, never spin.
    while (true) {
        PHC_WAIT_MESSAGE;
    }
    PHC_END;
}

PHC_STEP_FUNCTION(initGameSystems) {
    PHC_CALL_NATIVE(osCreateMesgQueue, piReplyQueue, piReplyMessages, 1);
    PHC_CALL_NATIVE(osCreateMesgQueue, schedulerClientQueue, schedulerClientMessages, 2);
    PHC_CALL_NATIVE(osCreateMesgQueue, controllerDoneQueue, controllerDoneMessages, 8);
    PHC_CALL_NATIVE(osCreateMesgQueue, renderDoneQueue, renderDoneMessages, 8);

    PHC_CALL(initScheduler, scheduler, load(rdram, bootTvType) == kNtsc ? kNtscVideoMode : kOtherVideoMode, 1);
    PHC_CALL(addSchedulerClient, scheduler, gameThreadClient, schedulerClientQueue);

    initRelocatableHeap(rdram);
    initMenuAssetHandles(rdram);
    allocRenderCallbackScratchBuffer(rdram);
    allocMenuRenderScratchBuffers(rdram);
    initGameTaskScheduler(rdram);
    PHC_CALL(initFramebufferRenderTaskState);
    PHC_CALL(initControllerSubsystem);
    resetAllViewports(rdram);
    PHC_CALL(initSoundManager);
    createGameTask(rdram, kStartupFlowTaskId, addr::initStartupControllerPakFlow, kStartupFlowPriority);

    store(rdram, mainMenuSettingsWord, 0);
    store(rdram, mainMenuSettingsByte, 0);
    store(rdram, rumbleGate, 0);
    store(rdram, rumblePakPortMask, 0);
    PHC_END;
}

// The game thread: it keeps the frame phase, whether reset is near, the polled
// queue and the port and round of the rumble calls.
PHC_STEP_FUNCTION(gameThreadMain, GameThread) {
    PHC_CALL(initGameSystems);
    open_stack_frame(ctx, kLoopFrame);
    self.halfFrame = 0;
    self.resetSeen = 0;
    while (self.resetSeen == 0) {
        for (self.queue = 0; self.queue < kPolledQueueCount; ++self.queue) {
            PHC_CALL_NATIVE(osRecvMesg, kPolledQueues[self.queue], stack_pointer(ctx) + kMessageSlot, kNoBlock);
            if (result(ctx) == 0) {
                break;
            }
        }
        if (self.queue == kPolledQueueCount) {
            // All three empty: poll again. Nothing can fill them before the OS
            // layer's next device event, since every thread above this one
            // waits for one, so the thread waits for that event rather than
            // spinning through the polls; as while polling, no thread below it
            // runs meanwhile.
            PHC_WAIT_MESSAGE;
            continue;
        }

        if (receivedType(rdram, ctx) == kRetraceMessage) {
            store(rdram, frameStartRetrace, load(rdram, schedulerRetraceCount));
            if (self.halfFrame == 1) {
                self.halfFrame = 0;  // the skipped half of the frame
                continue;
            }
            self.halfFrame = 1;
            PHC_CALL(updateGameTaskScheduler);
            PHC_CALL(updateSoundManager);
            for (self.port = 0; self.port < kControllerPortCount; ++self.port) {
                PHC_CALL(serviceRumbleMotorRequest, self.port);
            }
            PHC_CALL(requestControllerRead);
        } else if (receivedType(rdram, ctx) == kPreNmiMessage) {
            self.resetSeen = 1;
        } else if (receivedType(rdram, ctx) == kFrameTask0Done) {
            frameTaskDone(rdram, 0);
        } else if (receivedType(rdram, ctx) == kFrameTask1Done) {
            frameTaskDone(rdram, 1);
        } else if (receivedType(rdram, ctx) == kControllerReadDone) {
            PHC_CALL(updateControllerInputState);
        }
    }

    // Reset handling: no more game frames; the screen goes black and rumble is
    // stopped again and again until the console resets.
    PHC_CALL(fadeOutAllMusicSequences);
    PHC_CALL_NATIVE(osViBlack, 1);
    for (self.round = 0; self.round < 3; ++self.round) {
        for (self.port = 0; self.port < kControllerPortCount; ++self.port) {
            PHC_CALL(requestRumbleMotorInit, self.port);
        }
        for (self.port = 0; self.port < kControllerPortCount; ++self.port) {
            PHC_CALL(serviceRumbleMotorRequest, self.port);
        }
    }
    while (true) {
        for (self.queue = 0; self.queue < kPolledQueueCount; ++self.queue) {
            PHC_CALL_NATIVE(osRecvMesg, kPolledQueues[self.queue], stack_pointer(ctx) + kMessageSlot, kNoBlock);
            if (result(ctx) == 0) {
                break;
            }
        }
        if (self.queue == kPolledQueueCount) {
            PHC_WAIT_MESSAGE;  // all three empty: as in the frame loop
            continue;
        }
        if (receivedType(rdram, ctx) != kRetraceMessage) {
            continue;
        }
        for (self.port = 0; self.port < kControllerPortCount; ++self.port) {
            PHC_CALL(requestRumbleMotorInit, self.port);
        }
        for (self.port = 0; self.port < kControllerPortCount; ++self.port) {
            PHC_CALL(serviceRumbleMotorRequest, self.port);
        }
    }
    PHC_END;
}

// The SDK's debug print, kept as the empty function the game has.
PHC_PLAIN_ADAPTER(osSyncPrintf) {}

}  // namespace game
