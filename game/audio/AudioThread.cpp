// The game's audio thread: at each retrace it reclaims the sample buffers,
// hands the previous frame's buffer to the audio interface, sizes this frame
// from how much audio is still queued, has the synthesizer write the frame's
// command list and sends it to the kernel's scheduler as an audio task, then
// waits for the task to finish.

#include "game/audio/AudioThread.h"

#include "game/audio/AudioDma.h"
#include "game/audio/AudioMemoryMap.h"
#include "game/audio/FunctionIds.h"
#include "game/audio/Synthesizer.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/RcpScheduler.h"

namespace game {

namespace audio {

// With 1 retrace per frame, a rate of 32000 and 60 retraces per second, f is about 533.33:
// truncation gives 533, the fraction makes it 534, and the low four bits (6) add 10 more, giving
// 544.
int32_t audioFrameSize(int32_t retracesPerFrame, int32_t rate, int32_t retracesPerSecond) {
    const float f =
        static_cast<float>(retracesPerFrame) * static_cast<float>(rate) / static_cast<float>(retracesPerSecond);
    int32_t n = arith::truncateToInt32(f);
    // Only a real fraction adds a sample, so an exact quotient keeps its value.
    if (f > static_cast<float>(n)) {
        n = arith::wrapAdd(n, 1);
    }
    if ((n & 15) != 0) {
        n = arith::wrapAdd(n, 16 - (n & 15));
    }
    return n;
}

// For a frame of 544 and a minimum of 528, an empty interface gives 648 masked to 640, 400
// remaining bytes (100 pairs) give 548 masked to 544, and 2592 or more bytes give 0, raised to
// 528.
int32_t audioFrameSampleCount(int32_t frameSamples, int32_t minSamples, uint32_t remainingBytes) {
    // Without this cap a huge report could wrap through the 16-bit mask into a large positive
    // count: 162592 bytes would give 648 - 40648 = -40000, which masks to 25536, far beyond the
    // output buffer.
    const uint32_t limit = static_cast<uint32_t>(arith::wrapAdd(frameSamples, kFrameSlack)) * 4u;
    const uint32_t remaining = remainingBytes > limit ? limit : remainingBytes;
    const int32_t count =
        arith::wrapAdd(arith::wrapSub(frameSamples, static_cast<int32_t>(remaining / 4)), kFrameSlack) & 0xFFF0;
    return static_cast<int16_t>(count) < minSamples ? minSamples : static_cast<int16_t>(count);
}

}  // namespace audio

namespace {

using namespace game::audio;

// Keeps the arguments across the nested calls, which pass their own arguments and results through
// ctx.
struct SetUp {
    uint32_t scheduler;
    uint32_t config;
    uint32_t priority;
    uint32_t frameConfig;
    int32_t dmaCount;
    uint32_t dmaSize;
    int32_t retracesPerSecond;
    uint32_t index;
};

constexpr uint32_t kCallFrame = 0x20;    // o32 home area and two stack arguments
// The client record takes the 8 bytes from 0x18 and the message slot follows at 0x20, both above
// the 16-byte o32 home area that callees may overwrite.
constexpr uint32_t kThreadFrame = 0x28;  // the client record and a message slot
constexpr uint32_t kClientSlot = 0x18;
constexpr Field<uint32_t> kMessageSlot{0x20};
constexpr uint32_t kTaskFrame = 0x20;
constexpr Field<int32_t> kCommandCountSlot{0x18};

uint32_t heapOf(const uint8_t* rdram, uint32_t config) { return load(rdram, config + synth_config::heap); }

}  // namespace

// (scheduler, synthConfig, threadPriority, frameConfig, [stack] dmaBufferCount,
// dmaBufferSize, retracesPerSecond): the synthesizer, the frame sizes, the
// sample DMA buffers, the command lists, the task records, three queues and
// the thread (created once per boot, started by every call).
PHC_STEP_FUNCTION(initAudioSynthesizer, SetUp) {
    self.scheduler = arg(ctx, 0);
    self.config = arg(ctx, 1);
    self.priority = arg(ctx, 2);
    self.frameConfig = arg(ctx, 3);
    // Under o32 only the first four arguments travel in registers. The other three are read
    // relative to the caller's stack pointer, so this must happen before any frame is opened here.
    self.dmaCount = static_cast<int32_t>(phc::guest::o32::arg(rdram, ctx, 4));
    self.dmaSize = phc::guest::o32::arg(rdram, ctx, 5);
    self.retracesPerSecond = static_cast<int32_t>(phc::guest::o32::arg(rdram, ctx, 6));

    store(rdram, audioScheduler, self.scheduler);
    store(rdram, audioDmaBufferSize, self.dmaSize);
    // With the flag clear, the next initAudioDmaCallback empties the in-use list and takes the
    // free list's head from audioDmaBuffers. A repeated set-up would otherwise keep list heads
    // from the earlier heap allocation.
    store(rdram, audioDmaState + dma_state::initialised, 0);
    store(rdram, self.config + synth_config::dmaNew, addr::initAudioDmaCallback);
    // The call returns the rate the hardware can really produce, which may differ from the one
    // requested; the frame size below is computed from that returned rate.
    PHC_CALL_NATIVE(osAiSetFrequency, load(rdram, self.frameConfig + frame_config::outputRate));
    store(rdram, self.config + synth_config::outputRate, result(ctx));
    {
        const uint32_t h = heapOf(rdram, self.config);
        store(rdram, audioDmaBuffers, heapAlloc(rdram, h, self.dmaCount, dma_buffer::size));
        // Twice the buffer count is the limit audioDmaCallback checks before recording a transfer.
        // The I/O records, the message slots and the queue length passed to osCreateMesgQueue must
        // all keep this same number.
        store(rdram, audioDmaIoMessages, heapAlloc(rdram, h, 2 * self.dmaCount, io_message::size));
        store(rdram, audioDmaMessages, heapAlloc(rdram, h, 2 * self.dmaCount, 4));

        const int32_t n = audioFrameSize(load(rdram, self.frameConfig + frame_config::retracesPerFrame),
                                         load(rdram, self.config + synth_config::outputRate), self.retracesPerSecond);
        // A frame of 544 gives a minimum of 528 and a maximum of 648; the maximum also sizes the
        // output buffers below.
        store(rdram, audioFrameSamples, static_cast<uint32_t>(n));
        store(rdram, audioMinFrameSamples, static_cast<uint32_t>(n - 16));
        store(rdram, audioMaxFrameSamples, static_cast<uint32_t>(n + kFrameSlack));

        alInit(rdram, audioSynthGlobals, self.config);
        // The free list's head is just the address in audioDmaBuffers, so the records can be
        // linked after that head has been set. This also stores the buffer count, without which
        // audioDmaCallback would record no transfers.
        linkAudioDmaBuffers(rdram, load(rdram, audioDmaBuffers), self.dmaCount, h, self.dmaSize);

        const int32_t commands = load(rdram, self.frameConfig + frame_config::maxRspCommands);
        for (uint32_t list = 0; list < 2; ++list) {
            store(rdram, audioCommandLists.at(list), heapAlloc(rdram, h, commands, 8));
        }
        const int32_t maxSamples = load(rdram, audioMaxFrameSamples);
        // Three records rotate so that the buffer being written is neither the one just handed to
        // the audio interface nor the one before it, which may still be playing. Each sample pair
        // takes 4 bytes, so 648 pairs need 2592.
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t task = heapAlloc(rdram, h, 1, audio_task::size);
            store(rdram, audioTaskRecords.at(i), task);
            // The kind and the record's own address form the completion message; audioThreadMain
            // follows it back to the record, so both must stay intact while a task is out.
            store(rdram, task + audio_task::messageKind, static_cast<uint16_t>(audio_task::kDoneKind));
            store(rdram, task + audio_task::self, task);
            store(rdram, task + audio_task::outputBuffer, heapAlloc(rdram, h, maxSamples, 4));
        }
    }
    PHC_CALL_NATIVE(osCreateMesgQueue, audioTaskDoneQueue, audioTaskDoneMessages, 8);
    PHC_CALL_NATIVE(osCreateMesgQueue, audioClientQueue, audioClientMessages, 8);
    PHC_CALL_NATIVE(osCreateMesgQueue, audioDmaQueue, load(rdram, audioDmaMessages), 2 * self.dmaCount);
    if (load(rdram, audioThreadCreated) == 0) {
        open_stack_frame(ctx, kCallFrame);
        PHC_CALL_NATIVE(osCreateThread, audioThread, kAudioThreadId, addr::audioThreadMain, 0, audioThreadStackTop,
                        self.priority);
        close_stack_frame(ctx, kCallFrame);
    }
    PHC_CALL_NATIVE(osStartThread, audioThread);
    store(rdram, audioThreadCreated, 1);
    PHC_END;
}

namespace {
struct ThreadLoop {
    uint32_t quit;
    uint32_t record;
};
}  // namespace

// The thread body: one audio task per retrace message until a quit message.
PHC_STEP_FUNCTION(audioThreadMain, ThreadLoop) {
    self.quit = 0;
    open_stack_frame(ctx, kThreadFrame);
    // The client record lives in this thread's stack frame, so the frame is opened once and stays
    // open throughout the loop.
    PHC_CALL(addSchedulerClient, load(rdram, audioScheduler), stack_pointer(ctx) + kClientSlot, audioClientQueue);
    while (true) {
        PHC_CALL_NATIVE(osRecvMesg, audioClientQueue, stack_pointer(ctx) + kMessageSlot, kBlock);
        {
            // The slot receives a pointer to the message, not the message itself, hence the two
            // loads.
            const int16_t kind = load(rdram, load(rdram, stack_pointer(ctx) + kMessageSlot) + audio_message::kind);
            if (kind == kQuitMessage) {
                self.quit = 1;
            }
            // A counter of 7 picks record 1. The counter advances inside buildAudioTask, so the
            // next retrace picks record 2; kinds other than a retrace leave the record at 0 and
            // build nothing.
            self.record =
                kind == kRetraceMessage ? load(rdram, audioTaskRecords.at(load(rdram, audioFrameCounter) % 3)) : 0;
        }
        if (self.record != 0) {
            PHC_CALL(buildAudioTask, self.record, load(rdram, lastAudioTask));
            // A result of 0 means nothing was sent, so no completion would arrive and a blocking
            // receive here would hang the thread.
            if (result(ctx) == 1) {
                PHC_CALL_NATIVE(osRecvMesg, audioTaskDoneQueue, stack_pointer(ctx) + kMessageSlot, kBlock);
                self.record = load(rdram, load(rdram, stack_pointer(ctx) + kMessageSlot) + audio_message::record);
                PHC_CALL(updateAudioUnderrunState, self.record);
                // Stored only after the completion message, so the next frame hands over a buffer
                // the microcode has finished writing.
                store(rdram, lastAudioTask, self.record);
            }
        }
        if (self.quit != 0) {
            alClose(rdram, audioSynthGlobals);
            close_stack_frame(ctx, kThreadFrame);
            PHC_RETURN;
        }
    }
    PHC_END;
}

namespace {
struct TaskBuild {
    uint32_t task;
    uint32_t previous;
    uint32_t out;
};
}  // namespace

// (task, previousTask) -> 1 when a task was sent, 0 when the frame had no commands.
PHC_STEP_FUNCTION(buildAudioTask, TaskBuild) {
    self.task = arg(ctx, 0);
    self.previous = arg(ctx, 1);
    // Must come before alAudioFrame: it drains the last frame's completions and resets the
    // transfer count, so this frame's sample requests start again at I/O record 0.
    PHC_CALL(reclaimAudioDmaBuffers);
    // The microcode addresses physical memory, so the synthesizer gets the physical address, while
    // osAiSetNextBuffer below takes the virtual one.
    PHC_CALL_NATIVE(osVirtualToPhysical, load(rdram, self.task + audio_task::outputBuffer));
    self.out = result(ctx);
    if (self.previous != 0) {
        PHC_CALL_NATIVE(osAiSetNextBuffer, load(rdram, self.previous + audio_task::outputBuffer),
                        static_cast<uint32_t>(load(rdram, self.previous + audio_task::sampleCount) * 4));
    }
    PHC_CALL_NATIVE(osAiGetLength);
    store(rdram, self.task + audio_task::sampleCount,
          static_cast<uint16_t>(
              audioFrameSampleCount(load(rdram, audioFrameSamples), load(rdram, audioMinFrameSamples), result(ctx))));
    open_stack_frame(ctx, kTaskFrame);
    PHC_CALL(alAudioFrame, load(rdram, audioCommandLists.at(load(rdram, audioCommandListIndex))),
             stack_pointer(ctx) + kCommandCountSlot, self.out,
             static_cast<int32_t>(load(rdram, self.task + audio_task::sampleCount)));
    {
        // The end address and the command count must be taken before another call replaces the
        // result and before the frame holding the count is closed.
        const uint32_t end = result(ctx);
        const int32_t commands = load(rdram, stack_pointer(ctx) + kCommandCountSlot);
        close_stack_frame(ctx, kTaskFrame);
        // The list index is not flipped here, so the next frame rebuilds the same list; the frame
        // counter has already moved on, so it uses the next task record.
        if (commands == 0) {
            set_result(ctx, 0);
            PHC_RETURN;
        }
        const uint32_t list = load(rdram, audioCommandLists.at(load(rdram, audioCommandListIndex)));
        const uint32_t t = self.task + audio_task::os_task;
        store(rdram, self.task + audio_task::schedulerTask, 0);
        store(rdram, self.task + audio_task::schedulerFlags, 0);
        store(rdram, t + game::os_task::type, game::os_task::kAudioTask);
        store(rdram, t + game::os_task::flags, 0);
        store(rdram, t + game::os_task::ucodeBoot, audioBootMicrocode);
        store(rdram, t + game::os_task::ucodeBootSize, audioBootMicrocodeSize);
        store(rdram, t + game::os_task::ucode, audioMicrocode);
        store(rdram, t + game::os_task::ucodeData, audioMicrocodeData);
        store(rdram, t + game::os_task::ucodeDataSize, audioMicrocodeDataSize);
        store(rdram, t + game::os_task::dramStack, 0);
        store(rdram, t + game::os_task::dramStackSize, 0);
        store(rdram, t + game::os_task::outputBuffer, 0);
        store(rdram, t + game::os_task::outputBufferSize, 0);
        store(rdram, t + game::os_task::dataPointer, list);
        // The size is in bytes, 8 per command: 100 commands give 800.
        store(rdram, t + game::os_task::dataSize, (end - list) & ~7u);
        store(rdram, t + game::os_task::yieldDataPointer, 0);
        store(rdram, t + game::os_task::yieldDataSize, 0);
        store(rdram, self.task + audio_task::doneQueue, audioTaskDoneQueue);
        store(rdram, self.task + audio_task::doneMessage, self.task + audio_task::messageKind);
    }
    PHC_CALL_NATIVE(osSendMesg, game::getSchedulerAudioTaskQueue(load(rdram, audioScheduler)),
                    self.task + audio_task::schedulerTask, kBlock);
    // Flips between 0 and 1 only once the task is sent and its list address stored, so the next
    // frame writes into the other list.
    store(rdram, audioCommandListIndex, load(rdram, audioCommandListIndex) ^ 1u);
    set_result(ctx, 1);
    PHC_END;
}

// (task): asks the audio interface how much it still holds; changes nothing.
PHC_STEP_FUNCTION(updateAudioUnderrunState) {
    PHC_CALL_NATIVE(osAiGetLength);
    PHC_END;
}

}  // namespace game
