// The sample DMA service: a cache of fixed-size RDRAM buffers, each holding one
// window of ROM, kept on an in-use list sorted by window start and a free list;
// buffers no request touched for two whole frames go back to the free list at
// the start of each frame.
//
// The loaders ask for sample bytes while the frame's command list is being
// built, and only the microcode reads those bytes, after the list is done. A
// miss therefore records its cartridge transfer in its I/O message record, and
// alAudioFrame starts the recorded transfers (startQueuedAudioDma) after each
// chunk's commands, before the task goes to the RSP: the buffers hold the same
// bytes when the microcode reads them, and the completion queue receives the
// same messages, as with a transfer started inside the request.

#include "game/audio/AudioDma.h"

#include "game/audio/AudioCommands.h"
#include "game/audio/AudioMemoryMap.h"
#include "game/audio/FunctionIds.h"
#include "game/audio/Synthesizer.h"
#include "game/frame/GameFunctions.h"

namespace game {

using namespace game::audio;

namespace {

uint32_t inUseHead(const uint8_t* rdram) { return load(rdram, audioDmaState + dma_state::inUse); }
uint32_t freeHead(const uint8_t* rdram) { return load(rdram, audioDmaState + dma_state::free); }

// The in-use record after which a window starting at `address` belongs (0: at
// the head), or a hit when a cached window holds [address, address + length).
struct Lookup {
    uint32_t hit = 0;
    uint32_t prev = 0;
};
Lookup lookUp(const uint8_t* rdram, uint32_t address, uint32_t length, uint32_t size) {
    Lookup found;
    for (uint32_t r = inUseHead(rdram); r != 0; r = load(rdram, r + dma_buffer::next)) {
        const uint32_t start = load(rdram, r + dma_buffer::start);
        if (address < start) {
            break;
        }
        found.prev = r;
        if (address + length <= start + size) {
            found.hit = r;
            break;
        }
    }
    return found;
}

// Takes the in-use record used longest ago out of the in-use list (the first
// of equals in list order).
uint32_t evictLeastRecentlyUsed(uint8_t* rdram) {
    const uint32_t counter = load(rdram, audioFrameCounter);
    uint32_t chosen = 0;
    uint32_t oldest = 0;
    for (uint32_t r = inUseHead(rdram); r != 0; r = load(rdram, r + dma_buffer::next)) {
        const uint32_t age = counter - load(rdram, r + dma_buffer::lastUsed);
        if (chosen == 0 || age > oldest) {
            chosen = r;
            oldest = age;
        }
    }
    if (chosen == inUseHead(rdram)) {
        store(rdram, audioDmaState + dma_state::inUse, load(rdram, chosen + dma_buffer::next));
    }
    alUnlink(rdram, chosen);
    return chosen;
}

}  // namespace

uint32_t initAudioDmaCallback(uint8_t* rdram, uint32_t stateOut) {
    if (load(rdram, audioDmaState + dma_state::initialised) == 0) {
        store(rdram, audioDmaState + dma_state::inUse, 0);
        store(rdram, audioDmaState + dma_state::free, load(rdram, audioDmaBuffers));
        store(rdram, audioDmaState + dma_state::initialised, 1);
    }
    store_u32(rdram, stateOut, audioDmaState);
    return addr::audioDmaCallback;
}

uint32_t audioDmaCallback(uint8_t* rdram, uint32_t address, int32_t length, uint32_t) {
    const uint32_t size = load(rdram, audioDmaBufferSize);
    const uint32_t counter = load(rdram, audioFrameCounter);
    Lookup found = lookUp(rdram, address, static_cast<uint32_t>(length), size);
    if (found.hit != 0) {
        store(rdram, found.hit + dma_buffer::lastUsed, counter);
        return virtualToPhysical(load(rdram, found.hit + dma_buffer::buffer) +
                                 (address - load(rdram, found.hit + dma_buffer::start)));
    }

    uint32_t r = freeHead(rdram);
    if (r != 0) {
        store(rdram, audioDmaState + dma_state::free, load(rdram, r + dma_buffer::next));
        alUnlink(rdram, r);
    } else {
        // Every buffer is in use: the one used longest ago is refilled (the
        // game's code would read from no buffer at all).
        r = evictLeastRecentlyUsed(rdram);
        found = lookUp(rdram, address, static_cast<uint32_t>(length), size);
    }
    if (found.prev != 0) {
        alLink(rdram, r, found.prev);
    } else {
        const uint32_t head = inUseHead(rdram);
        store(rdram, r + dma_buffer::next, head);
        store(rdram, r + dma_buffer::prev, 0);
        if (head != 0) {
            store(rdram, head + dma_buffer::prev, r);
        }
        store(rdram, audioDmaState + dma_state::inUse, r);
    }
    const uint32_t start = address & ~1u;
    store(rdram, r + dma_buffer::start, start);
    store(rdram, r + dma_buffer::lastUsed, counter);

    // The transfer, recorded in the frame's next I/O message record. The
    // records (and the completion queue's slots) number twice the buffers;
    // past them the buffer keeps its old bytes rather than overrun them.
    const uint32_t count = load(rdram, audioDmaCount);
    const uint32_t buffer = load(rdram, r + dma_buffer::buffer);
    if (count < 2u * load(rdram, audioDmaState + dma_state::bufferCount)) {
        const uint32_t message = load(rdram, audioDmaIoMessages) + io_message::size * count;
        store(rdram, message + io_message::type, 0);
        store(rdram, message + io_message::priority, 0);
        store(rdram, message + io_message::pending, 1);
        store(rdram, message + io_message::replyQueue, audioDmaQueue);
        store(rdram, message + io_message::dramAddress, buffer);
        store(rdram, message + io_message::deviceAddress, start);
        store(rdram, message + io_message::length, size);
        store(rdram, audioDmaCount, count + 1);
    }
    return virtualToPhysical(buffer) + (address & 1u);
}

PHC_PLAIN_FUNCTION(initAudioDmaCallback)
PHC_PLAIN_FUNCTION(audioDmaCallback)

namespace {
struct DmaLoop {
    uint32_t index;
};
constexpr uint32_t kDmaArgumentFrame = 0x20;  // o32 home area and three stack arguments

uint32_t ioRecord(const uint8_t* rdram, uint32_t index) {
    return phc::guest::load(rdram, game::audioDmaIoMessages) + game::audio::io_message::size * index;
}
uint32_t ioField(const uint8_t* rdram, uint32_t index, Field<uint32_t> offset) {
    return phc::guest::load(rdram, ioRecord(rdram, index) + offset);
}
}  // namespace

// Starts the transfers recorded since the last call, in request order:
// osPiStartDma(message, priority 0, read, window start, buffer, buffer size,
// audioDmaQueue).
PHC_STEP_FUNCTION(startQueuedAudioDma, DmaLoop) {
    using namespace game::audio;
    open_stack_frame(ctx, kDmaArgumentFrame);
    for (self.index = 0; self.index < load(rdram, game::audioDmaCount); ++self.index) {
        if (load(rdram, ioRecord(rdram, self.index) + io_message::pending) == 0) {
            continue;
        }
        phc::guest::store(rdram, ioRecord(rdram, self.index) + io_message::pending, 0);
        PHC_CALL_NATIVE(osPiStartDma, ioRecord(rdram, self.index), 0, 0,
                        ioField(rdram, self.index, io_message::deviceAddress),
                        ioField(rdram, self.index, io_message::dramAddress),
                        ioField(rdram, self.index, io_message::length), game::audioDmaQueue);
    }
    close_stack_frame(ctx, kDmaArgumentFrame);
    PHC_END;
}

namespace {
struct Reclaim {
    uint32_t index;
};
}  // namespace

// Drains the frame's transfer completions, returns the buffers not used in the
// last two frames to the free list and advances the frame counter.
PHC_STEP_FUNCTION(reclaimAudioDmaBuffers, Reclaim) {
    using namespace game::audio;
    for (self.index = 0; self.index < load(rdram, game::audioDmaCount); ++self.index) {
        PHC_CALL_NATIVE(osRecvMesg, game::audioDmaQueue, 0, kNoBlock);
    }
    game::audio::returnIdleDmaBuffers(rdram);
    store(rdram, game::audioDmaCount, 0);
    store(rdram, game::audioFrameCounter, load(rdram, game::audioFrameCounter) + 1);
    PHC_END;
}

namespace audio {

void returnIdleDmaBuffers(uint8_t* rdram) {
    const uint32_t counter = load(rdram, audioFrameCounter);
    uint32_t r = load(rdram, audioDmaState + dma_state::inUse);
    while (r != 0) {
        const uint32_t next = load(rdram, r + dma_buffer::next);
        if (load(rdram, r + dma_buffer::lastUsed) + 1 < counter) {
            if (r == load(rdram, audioDmaState + dma_state::inUse)) {
                store(rdram, audioDmaState + dma_state::inUse, next);
            }
            alUnlink(rdram, r);
            const uint32_t f = load(rdram, audioDmaState + dma_state::free);
            if (f != 0) {
                alLink(rdram, r, f);
            } else {
                store(rdram, audioDmaState + dma_state::free, r);
                store(rdram, r + dma_buffer::next, 0);
                store(rdram, r + dma_buffer::prev, 0);
            }
        }
        r = next;
    }
}

void linkAudioDmaBuffers(uint8_t* rdram, uint32_t records, int32_t count, uint32_t heapAddress, uint32_t size) {
    store(rdram, audioDmaState + dma_state::bufferCount, static_cast<uint16_t>(count < 0 ? 0 : count));
    store(rdram, records + dma_buffer::next, 0);
    store(rdram, records + dma_buffer::prev, 0);
    for (int32_t i = 0; i + 1 < count; ++i) {
        const uint32_t record = records + dma_buffer::size * static_cast<uint32_t>(i);
        alLink(rdram, record + dma_buffer::size, record);
        store(rdram, record + dma_buffer::buffer, heapAlloc(rdram, heapAddress, 1, static_cast<int32_t>(size)));
    }
    if (count > 0) {
        store(rdram, records + dma_buffer::size * static_cast<uint32_t>(count - 1) + dma_buffer::buffer,
              heapAlloc(rdram, heapAddress, 1, static_cast<int32_t>(size)));
    }
}

}  // namespace audio

}  // namespace game
