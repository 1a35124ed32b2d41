// The sample DMA: window cache hits and misses, the sorted in-use list, the
// reclaim of buffers unused for two frames, and what happens when every buffer
// is in use.

#include <gtest/gtest.h>

#include <set>

#include "game/audio/AudioDma.h"
#include "game/audio/AudioMemoryMap.h"
#include "game/audio/FunctionIds.h"
#include "game/audio/Synthesizer.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/fixtures/ScriptedCartridge.h"

namespace {

using namespace game::audio;

// The heap record sits at kHeap, and 0x20 bytes above it is the word into which
// initAudioDmaCallback stores the address of the DMA state. The memory the heap hands out starts
// elsewhere, at 0x80200000.
constexpr uint32_t kHeap = 0x80100000;
constexpr uint32_t kStateOut = 0x80100020;
constexpr uint32_t kRom = 0x00100000;

// Requests go through the real callback against guest memory. The tests then read the outcome from
// the lists and transfer records in that memory, so no cartridge is needed until transfers are
// actually started.
class AudioDma : public ::testing::Test {
protected:
    // The order matters: the heap must exist before the records are taken from it, and the buffer
    // size and state byte are written before the buffers are linked and the callback is asked for.
    // With 32 buffers the samples take 32 * 4096 = 0x20000 bytes of the 0x80000 heap. Counting
    // starts at frame 5, so a last-used value of 5 cannot be mistaken for cleared memory.
    void set_up_buffers(int32_t buffers, uint32_t frame = 5) {
        uint8_t* rdram = memory.rdram();
        game::alHeapInit(rdram, kHeap, 0x80200000, 0x80000);
        const uint32_t records = game::heapAlloc(rdram, kHeap, buffers, dma_buffer::size);
        memory.set_u32(game::audioDmaBuffers, records);
        // Two transfer records per buffer, which is the limit on transfers recorded within one
        // frame.
        memory.set_u32(game::audioDmaIoMessages, game::heapAlloc(rdram, kHeap, 2 * buffers, io_message::size));
        memory.set_u32(game::audioDmaBufferSize, 4096);
        memory.set_u8(game::audioDmaState, 0);
        linkAudioDmaBuffers(rdram, records, buffers, kHeap, 4096);
        EXPECT_EQ(game::initAudioDmaCallback(rdram, kStateOut), game::addr::audioDmaCallback);
        EXPECT_EQ(memory.u32(kStateOut), game::audioDmaState);
        memory.set_u32(game::audioFrameCounter, frame);
        memory.set_u32(game::audioDmaCount, 0);
    }
    uint32_t request(uint32_t address, int32_t length) {
        return game::audioDmaCallback(memory.rdram(), address, length, game::audioDmaState);
    }
    // The reclaim's list work and counter step (its message drain aside).
    void nextFrame() {
        // The reclaim runs before the counter steps, so idle time is judged against the frame just
        // ended. A buffer used in frame 5 survives the passes at counter 5 and 6 and is freed by
        // the one at counter 7, before frame 8 begins. Stepping first would free it a frame
        // earlier.
        returnIdleDmaBuffers(memory.rdram());
        memory.set_u32(game::audioDmaCount, 0);
        memory.set_u32(game::audioFrameCounter, memory.u32(game::audioFrameCounter) + 1);
    }
    // Walks the forward links and checks at each record that the back link names the record just
    // left, with 0 expected at the head. A list damaged by an insertion or removal therefore fails
    // here even when the starts look right.
    std::vector<uint32_t> inUseStarts() const {
        std::vector<uint32_t> starts;
        uint32_t prev = 0;
        // A record's first word is its forward link, so reading the word at r itself moves on to
        // the next record.
        for (uint32_t r = memory.u32(game::audioDmaState + dma_state::inUse); r != 0; r = memory.u32(r)) {
            EXPECT_EQ(memory.u32(r + dma_buffer::prev), prev);
            starts.push_back(memory.u32(r + dma_buffer::start));
            prev = r;
        }
        return starts;
    }
    size_t freeCount() const {
        size_t n = 0;
        for (uint32_t r = memory.u32(game::audioDmaState + dma_state::free); r != 0; r = memory.u32(r))
            ++n;
        return n;
    }
    // Records are filled in the order of the misses, from index 0 again once audioDmaCount has
    // been zeroed.
    uint32_t ioRecord(uint32_t i) const { return memory.u32(game::audioDmaIoMessages) + io_message::size * i; }

    phc::test::GuestRdram memory;
};

TEST_F(AudioDma, AnOddRequestFillsFromTheEvenAddressAndAnswersOneByteIn) {
    set_up_buffers(32);
    const uint32_t first = memory.u32(game::audioDmaBuffers);
    const uint32_t buffer = memory.u32(first + dma_buffer::buffer);
    // The request at 0x100101 is served from a window starting at 0x100100, so the wanted byte
    // lies at offset 1. The answer is a physical address: the mask drops the top three address
    // bits.
    EXPECT_EQ(request(kRom + 0x101, 16), (buffer & 0x1FFFFFFFu) + 1);
    EXPECT_EQ(memory.u32(first + dma_buffer::start), kRom + 0x100);
    EXPECT_EQ(memory.u32(first + dma_buffer::lastUsed), 5u);
    EXPECT_EQ(memory.u32(game::audioDmaCount), 1u);
    // The recorded transfer: the whole buffer from the even window start.
    EXPECT_EQ(memory.u8(ioRecord(0) + io_message::pending), 1);
    EXPECT_EQ(memory.u32(ioRecord(0) + io_message::deviceAddress), kRom + 0x100);
    // The transfer record keeps the unmasked buffer address, unlike the answer given to the
    // caller.
    EXPECT_EQ(memory.u32(ioRecord(0) + io_message::dramAddress), buffer);
    EXPECT_EQ(memory.u32(ioRecord(0) + io_message::length), 4096u);
    EXPECT_EQ(memory.u32(ioRecord(0) + io_message::replyQueue), game::audioDmaQueue);
}

TEST_F(AudioDma, ARequestEndingAtTheWindowsEndHitsAndOneByteMoreMisses) {
    set_up_buffers(32);
    const uint32_t first = memory.u32(game::audioDmaBuffers);
    const uint32_t buffer = memory.u32(first + dma_buffer::buffer) & 0x1FFFFFFFu;
    request(kRom, 8);
    // Moving to frame 6 lets the check on lastUsed tell a hit that refreshes the buffer from one
    // that merely answers.
    memory.set_u32(game::audioFrameCounter, 6);
    EXPECT_EQ(request(kRom + 4086, 10), buffer + 4086);  // ends exactly at start + 4096
    EXPECT_EQ(memory.u32(first + dma_buffer::lastUsed), 6u);
    EXPECT_EQ(memory.u32(game::audioDmaCount), 1u);
    // Offset 4087 plus 10 bytes ends at 4097, one past the window. The new window starts at the
    // even address 4086, so it overlaps the old one and the answer is odd again.
    const uint32_t missed = request(kRom + 4087, 10);
    EXPECT_EQ(memory.u32(game::audioDmaCount), 2u);
    EXPECT_NE(missed & ~1u, buffer);
    EXPECT_EQ(inUseStarts(), (std::vector<uint32_t>{kRom, kRom + 4086}));
    EXPECT_EQ(missed & 1u, 1u);
}

TEST_F(AudioDma, TheInUseListStaysSortedByWindowStart) {
    set_up_buffers(32);
    // The order of arrival exercises the insertion places: 0x9000 into an empty list, 0x1000 at
    // the head, 0x5000 in the middle, 0x20000 at the tail and 0x3000 in the middle. The starts are
    // at least 0x2000 apart, so none hits another's 4096-byte window.
    for (uint32_t window : {0x9000u, 0x1000u, 0x5000u, 0x20000u, 0x3000u}) {
        request(kRom + window, 32);
    }
    EXPECT_EQ(inUseStarts(),
              (std::vector<uint32_t>{kRom + 0x1000, kRom + 0x3000, kRom + 0x5000, kRom + 0x9000, kRom + 0x20000}));
    EXPECT_EQ(freeCount(), 27u);
}

TEST_F(AudioDma, ABufferUnusedForTwoFramesIsFreeAtTheStartOfTheThird) {
    struct Case {
        std::set<int> used_in;  // frames k + i in which a request uses the window
        int free_from;          // first frame at whose start it is free (-1: never by k + 5)
    };
    const std::vector<Case> cases = {
        {{0}, 3},     // used in k only: free at the start of k + 3
        {{0, 1}, 4},  // used again in k + 1
        {{0, 2}, 5},  // used again in k + 2 stays
        {{0, 1, 2, 3, 4}, -1},
    };
    for (const Case& c : cases) {
        // Lists, counters and heap from the previous case would carry over, so the whole set-up is
        // made anew.
        memory.clear();
        set_up_buffers(32);
        int freed_at = -1;
        // Loop frame 0 is k, which is frame 5 of the counter. The reclaim comes before the request
        // of the same frame, as a frame start does.
        for (int frame = 0; frame <= 5; ++frame) {
            if (frame > 0) {
                nextFrame();
                // One window is in play, so an empty in-use list means its buffer was freed. The
                // first such frame is kept.
                if (freed_at < 0 && inUseStarts().empty()) {
                    freed_at = frame;
                }
            }
            if (c.used_in.count(frame) != 0) {
                request(kRom + 0x400, 64);
            }
        }
        EXPECT_EQ(freed_at, c.free_from) << "first use pattern size " << c.used_in.size();
    }
}

TEST_F(AudioDma, ThirtyTwoBuffersServeThirtyTwoWindowsWithinTheirIoRecords) {
    set_up_buffers(32);
    std::set<uint32_t> buffers;
    for (uint32_t i = 0; i < 32; ++i) {
        // The windows are 0x1000 apart and a request reads 100 bytes, so each one misses and takes
        // a buffer of its own.
        buffers.insert(request(kRom + 0x1000 * i, 100) & ~1u);
    }
    EXPECT_EQ(buffers.size(), 32u);
    EXPECT_EQ(memory.u32(game::audioDmaCount), 32u);
    EXPECT_EQ(freeCount(), 0u);
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(memory.u32(ioRecord(i) + io_message::deviceAddress), kRom + 0x1000 * i);
    }
}

TEST_F(AudioDma, WithEveryBufferInUseTheLeastRecentlyUsedOneIsRefilled) {
    set_up_buffers(3);
    request(kRom + 0x3000, 16);  // frame 5
    nextFrame();
    request(kRom + 0x1000, 16);  // frame 6
    // This hit brings 0x3000 level with 0x1000 at frame 6, so age alone cannot decide between them
    // and list order must.
    request(kRom + 0x3000, 16);  // hit: now frame 6
    nextFrame();
    request(kRom + 0x5000, 16);  // frame 7: the last free buffer
    EXPECT_EQ(freeCount(), 0u);
    // A fourth window: the buffer of 0x1000 (last used in frame 6, before
    // 0x3000's later use in the same frame counts equal; the first in list order
    // of the oldest) is refilled.
    const uint32_t answer = request(kRom + 0x2000, 16);
    // The refilled buffer is placed by its new start. 0x2000 sorts before 0x3000, so it is found
    // at the head.
    EXPECT_EQ(inUseStarts(), (std::vector<uint32_t>{kRom + 0x2000, kRom + 0x3000, kRom + 0x5000}));
    const uint32_t head = memory.u32(game::audioDmaState + dma_state::inUse);
    EXPECT_EQ(answer, memory.u32(head + dma_buffer::buffer) & 0x1FFFFFFFu);
    EXPECT_EQ(memory.u32(head + dma_buffer::lastUsed), 7u);
    // The count was zeroed at the start of frame 7: the transfer for 0x5000 took record 0 and the
    // refill takes record 1.
    EXPECT_EQ(memory.u32(ioRecord(1) + io_message::deviceAddress), kRom + 0x2000);
}

TEST_F(AudioDma, TransfersBeyondTheFramesIoRecordsAreNotRecorded) {
    // One buffer gives two transfer records. From the second request on no buffer is free, so the
    // same one is refilled.
    set_up_buffers(1);
    request(kRom + 0x0000, 16);
    request(kRom + 0x2000, 16);
    const uint32_t third = request(kRom + 0x4000, 16);
    EXPECT_EQ(memory.u32(game::audioDmaCount), 2u);  // two records per buffer
    EXPECT_EQ(third, memory.u32(memory.u32(game::audioDmaBuffers) + dma_buffer::buffer) & 0x1FFFFFFFu);
    EXPECT_EQ(inUseStarts(), (std::vector<uint32_t>{kRom + 0x4000}));
}

TEST_F(AudioDma, RecordedTransfersStartInOrderAndTheReclaimDrainsTheirCompletions) {
    set_up_buffers(32);
    // Device addresses index this array directly, so it has to reach past kRom to cover the
    // windows read below.
    std::vector<uint8_t> rom(kRom + 0x10000);
    for (size_t i = 0; i < rom.size(); ++i)
        rom[i] = static_cast<uint8_t>(i * 13);
    phc::test::ScriptedCartridge cartridge(rom);
    request(kRom + 0x0000, 16);
    // The odd address is rounded down to 0x2000, which is why kRom + 0x2000 * i describes both
    // transfers in the loop below.
    request(kRom + 0x2001, 16);
    request(kRom + 0x0004, 16);  // a hit: no transfer
    relux_context registers{};
    // The function runs as guest code and needs a stack. Guest registers hold 32-bit addresses
    // sign-extended.
    registers.r[phc::guest::sp] = phc::guest::sign_extend32(0x80300000u);
    phc::test::run_function(memory.rdram(), game::fn::startQueuedAudioDma, registers);
    using CallKind = phc::test::ScriptedCartridge::CallKind;
    ASSERT_EQ(cartridge.calls().size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const auto& call = cartridge.calls()[i];
        EXPECT_EQ(call.kind, CallKind::startDma);
        const uint32_t buffer = memory.u32(ioRecord(i) + io_message::dramAddress);
        EXPECT_EQ(call.args,
                  (std::vector<uint32_t>{ioRecord(i), 0, 0, kRom + 0x2000 * i, buffer, 4096, game::audioDmaQueue}));
        EXPECT_EQ(memory.bytes(buffer, 4096),
                  std::vector<uint8_t>(rom.begin() + kRom + 0x2000 * i, rom.begin() + kRom + 0x2000 * i + 4096));
    }
    // Started once only.
    phc::test::run_function(memory.rdram(), game::fn::startQueuedAudioDma, registers);
    EXPECT_EQ(cartridge.calls().size(), 2u);
    // Dropping the two start calls leaves the reclaim's own calls to be counted.
    cartridge.clear_calls();
    phc::test::run_function(memory.rdram(), game::fn::reclaimAudioDmaBuffers, registers);
    // The reclaim receives one completion per transfer started, leaving the queue empty for the
    // next frame.
    ASSERT_EQ(cartridge.calls().size(), 2u);
    for (const auto& call : cartridge.calls()) {
        EXPECT_EQ(call.kind, CallKind::receive);
        EXPECT_EQ(call.args[0], game::audioDmaQueue);
    }
    EXPECT_EQ(cartridge.delivered(game::audioDmaQueue), 0);
    EXPECT_EQ(memory.u32(game::audioDmaCount), 0u);
    // Unlike nextFrame, the full reclaim steps the counter itself, from 5 to 6.
    EXPECT_EQ(memory.u32(game::audioFrameCounter), 6u);
}

}  // namespace
