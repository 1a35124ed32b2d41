// ROM asset loading run by the continuation runtime over a scripted cartridge:
// the piece size and the native calls of each piece, raw and compressed loads
// into their slots, the staging slot, the per-screen release, what happens when
// the heap has no room or the ROM data is damaged, and loaders carried on from a
// copy of their state between any two steps.

#include "game/kernel/AssetLoading.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "game/frame/GameFunctions.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/HuffmanDecompression.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/HuffmanAssetEncoder.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/fixtures/ScriptedCartridge.h"

namespace {

using namespace game;
using phc::continuation::Frame;
using phc::continuation::FunctionId;
using phc::test::ScriptedCartridge;
using Bytes = std::vector<uint8_t>;
using CallKind = ScriptedCartridge::CallKind;

// Handed to each run as its stack pointer; comparing it with the final value catches a loader that
// leaves its frame open.
constexpr uint32_t kStackPointer = 0x80300000;
// Where the ROM read frame lies once opened, directly below the caller's stack pointer because the
// stack grows downwards.
constexpr uint32_t kFrame = kStackPointer - rom_read_frame::size;

// The same seed gives the same bytes, as mt19937 has a fixed output sequence. Only 23 values
// occur, the multiples of 11 from 0 to 22 * 11 = 242, which gives the Huffman encoder a small
// alphabet.
Bytes randomBytes(uint32_t seed, size_t size) {
    std::mt19937 rng(seed);
    Bytes data(size);
    for (auto& b : data)
        b = static_cast<uint8_t>(rng() % 23 * 11);
    return data;
}

// The console keeps 32-bit values sign-extended in 64-bit registers, so 0x80300000 is passed as
// 0xFFFFFFFF80300000.
relux_context registers(uint32_t arg0, uint32_t arg1, uint32_t arg2) {
    relux_context ctx{};
    ctx.r[phc::guest::a0] = phc::guest::sign_extend32(arg0);
    ctx.r[phc::guest::a1] = phc::guest::sign_extend32(arg1);
    ctx.r[phc::guest::a2] = phc::guest::sign_extend32(arg2);
    ctx.r[phc::guest::sp] = phc::guest::sign_extend32(kStackPointer);
    return ctx;
}

class AssetLoadingTest : public ::testing::Test {
protected:
    // Each test starts with an empty heap, so its first allocation gets handle 0; several
    // expectations below count on that.
    void SetUp() override {
        initRelocatableHeap(ram.rdram());
        initMenuAssetHandles(ram.rdram());
    }
    uint8_t* rdram() { return ram.rdram(); }
    relux_context run(FunctionId function, uint32_t arg0, uint32_t arg1, uint32_t arg2) {
        return phc::test::run_function(ram.rdram(), function, registers(arg0, arg1, arg2)).context;
    }
    relux_context loadRaw(uint32_t start, uint32_t end, uint32_t slot) {
        return run(fn::loadRawRomAsset, start, end, slot);
    }
    relux_context loadCompressed(uint32_t start, uint32_t end, uint32_t slot) {
        return run(fn::loadCompressedRomAsset, start, end, slot);
    }
    // A handle is a heap record number, so 0 is valid and -1 marks an empty slot.
    RelocatableHeapHandle slot(uint32_t s) { return getAssetHandle(ram.rdram(), s); }
    uint32_t slotBase(uint32_t s) { return getRelocatableHeapBlockBase(ram.rdram(), slot(s)); }
    uint16_t recordsInUse() { return ram.u16(relocatableHeapRecordsInUse); }
    uint32_t nextFree() { return ram.u32(relocatableHeapNextFreeAddress); }

    phc::test::GuestRdram ram;
    // Supplies the ROM bytes and logs the native calls in order. The log grows across loads until
    // clear_calls(), which matters to tests that use fixed indices.
    ScriptedCartridge cartridge;
};

TEST_F(AssetLoadingTest, RawAssetIsReadInPiecesOfAtMost8192BytesEachAwaited) {
    const Bytes data = randomBytes(1, 20000);
    cartridge.place(0x1000, data);
    const relux_context after = loadRaw(0x1000, 0x1000 + 20000, 9);

    ASSERT_EQ(slot(9), 0);
    const uint32_t base = slotBase(9);
    EXPECT_EQ(ram.bytes(base, 20000), data);
    EXPECT_EQ(phc::guest::low32(after.r[phc::guest::sp]), kStackPointer) << "frame closed again";
    const auto& calls = cartridge.calls();
    // Three calls for each of three pieces: 20000 = 8192 + 8192 + 3616.
    ASSERT_EQ(calls.size(), 9u);
    const uint32_t lengths[] = {8192, 8192, 3616};
    uint32_t offset = 0;
    for (int piece = 0; piece < 3; ++piece) {
        SCOPED_TRACE(piece);
        // The cache range is invalidated before the DMA starts; a dirty line written back later
        // could overwrite the new bytes, and a stale one could hide them.
        EXPECT_EQ(calls[3 * piece].kind, CallKind::invalidate);
        EXPECT_EQ(calls[3 * piece].args, (std::vector<uint32_t>{base + offset, lengths[piece]}));
        EXPECT_EQ(calls[3 * piece + 1].kind, CallKind::startDma);
        // I/O message on the stack, priority 0, a read, ROM offset, destination,
        // length, the reply queue.
        EXPECT_EQ(calls[3 * piece + 1].args,
                  (std::vector<uint32_t>{kFrame + rom_read_frame::ioMessage, 0, 0, 0x1000 + offset, base + offset,
                                         lengths[piece], piReplyQueue}));
        // Waiting here before the next piece starts keeps the read sequential, and lets every
        // piece reuse the one I/O message at the same stack address.
        EXPECT_EQ(calls[3 * piece + 2].kind, CallKind::receive);
        EXPECT_EQ(calls[3 * piece + 2].args, (std::vector<uint32_t>{piReplyQueue, kFrame + rom_read_frame::message}));
        offset += lengths[piece];
    }
    // Each receive took one completion, so none is left over to end the wait of a later read too
    // early.
    EXPECT_EQ(cartridge.delivered(piReplyQueue), 0);
}

TEST_F(AssetLoadingTest, DmaReadRomCopiesAnyRangeAndNothingForZeroBytes) {
    // One byte more than a full piece: the read splits into 8192 + 1 and makes 2 * 3 = 6 calls.
    // The odd destination shows that no alignment is demanded.
    const Bytes data = randomBytes(2, 8193);
    cartridge.place(0x30, data);
    const relux_context after = run(fn::dmaReadRom, 0x30, 0x80250001, 8193);
    EXPECT_EQ(ram.bytes(0x80250001, 8193), data);
    EXPECT_EQ(cartridge.calls().size(), 6u);
    EXPECT_EQ(phc::guest::low32(after.r[phc::guest::sp]), kStackPointer);

    cartridge.clear_calls();
    run(fn::dmaReadRom, 0x30, 0x80250001, 0);
    EXPECT_TRUE(cartridge.calls().empty());
    EXPECT_EQ(nextRomDmaPiece(0x100, 0x80200000, 0).length, 0u);
    EXPECT_EQ(nextRomDmaPiece(0x100, 0x80200000, 8193).length, 8192u);
}

TEST_F(AssetLoadingTest, NextPieceWaitsForTheCompletionOfTheLastOne) {
    cartridge.place(0, randomBytes(3, 0x4000));
    cartridge.drop_completions(1);
    // The receive blocks; on this thread, which runs no guest thread, that is an
    // error instead of a wait, and the second piece never starts.
    try {
        run(fn::dmaReadRom, 0, 0x80250000, 0x4000);
        ADD_FAILURE() << "the read went on without its completion";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Blocking message operation without guest thread");
    }
    // Invalidate, start and receive of the first 8192 bytes; a second piece would have added a
    // fourth call.
    ASSERT_EQ(cartridge.calls().size(), 3u);
    EXPECT_EQ(cartridge.calls()[2].kind, CallKind::receive);
}

TEST_F(AssetLoadingTest, CompressedAssetDecodesIntoItsSlotAndFreesTheStagingCopy) {
    uint32_t romOffset = 0x4000;
    for (uint8_t mode : {0, 1}) {
        SCOPED_TRACE(int(mode));
        const Bytes data = randomBytes(7 + mode, 30000);
        const Bytes asset = phc::test::encode_compressed_asset(data, mode);
        cartridge.place(romOffset, asset);
        const uint32_t slotNumber = 10 + mode;
        const relux_context after =
            loadCompressed(romOffset, romOffset + static_cast<uint32_t>(asset.size()), slotNumber);
        ASSERT_NE(slot(slotNumber), kNoRelocatableHeapBlock);
        EXPECT_EQ(ram.bytes(slotBase(slotNumber), 30000), data);
        EXPECT_EQ(slot(kCompressedAssetStagingSlot), kNoRelocatableHeapBlock);
        // The staging copy lay above the decoded block, so freeing it moves the free address back
        // to the end of the decoded data.
        EXPECT_EQ(nextFree(), slotBase(slotNumber) + 30000);
        EXPECT_EQ(recordsInUse(), 1 + mode);
        EXPECT_EQ(phc::guest::low32(after.r[phc::guest::sp]), kStackPointer);
        // The header comes first, into its own buffer; then the whole asset.
        ASSERT_GE(cartridge.calls().size(), 6u);
        // Calls 0 to 2 belong to the header read and 3 to 5 to the first piece of the asset, so 1
        // and 4 are DMA starts. Their arguments 3, 4 and 5 are ROM offset, destination and length.
        EXPECT_EQ(cartridge.calls()[1].args[4], compressedAssetHeaderBuffer);
        EXPECT_EQ(cartridge.calls()[1].args[5], 8u);
        EXPECT_EQ(cartridge.calls()[4].args[3], romOffset);
        cartridge.clear_calls();
        romOffset += 0x10000;
    }
}

TEST_F(AssetLoadingTest, EmptyCompressedAssetTakesAnEmptyBlock) {
    const Bytes asset = phc::test::compressed_rom_asset(0, 0, {65, 65, 1, 0});
    cartridge.place(0x100, asset);
    loadCompressed(0x100, 0x100 + static_cast<uint32_t>(asset.size()), 12);
    // A decoded size of zero still takes a record, so the slot holds handle 0 and not the -1 of a
    // failed load.
    ASSERT_EQ(slot(12), 0);
    EXPECT_EQ(ram.u32(relocatableHeapRecordAddress(0) + relocatable_heap_block::size), 0u);
    EXPECT_EQ(slot(kCompressedAssetStagingSlot), kNoRelocatableHeapBlock);
}

TEST_F(AssetLoadingTest, InitClearsAllSixtyFourSlotsAndNothingBeyond) {
    // 64 handles of two bytes fill 0x80 bytes. The eight bytes behind them get the same filler, so
    // that a loop running too far would show.
    ram.set_bytes(assetHandles, Bytes(0x80 + 8, 0x12));
    initMenuAssetHandles(rdram());
    for (uint32_t s = 0; s < kAssetHandleSlotCount; ++s)
        EXPECT_EQ(slot(s), -1) << s;
    EXPECT_EQ(ram.bytes(assetHandles + 0x80, 8), Bytes(8, 0x12));
}

TEST_F(AssetLoadingTest, ReleaseFreesScreenSlotsAndKeepsTheFirstSeven) {
    // Blocks of an empty heap take records in order, so slot s holds handle s, which the check
    // after the release relies on.
    for (uint32_t s = 0; s < 7; ++s)
        setAssetHandle(rdram(), s, allocRelocatableHeapBlock(rdram(), 0x100));
    // Slots 7, 10 and so on up to 61 get a block and those between stay at -1, so the release has
    // to pass over empty slots as well as free 19 live ones.
    for (uint32_t s = 7; s < kAssetHandleSlotCount; s += 3) {
        setAssetHandle(rdram(), s, allocRelocatableHeapBlock(rdram(), 0x40));
    }
    releaseMenuAssetHandles(rdram());
    for (uint32_t s = 0; s < 7; ++s)
        EXPECT_EQ(slot(s), static_cast<int>(s));
    for (uint32_t s = 7; s < kAssetHandleSlotCount; ++s)
        EXPECT_EQ(slot(s), -1) << s;
    EXPECT_EQ(recordsInUse(), 7);
    EXPECT_EQ(nextFree(), relocatableHeapArena + 7 * 0x100);
}

TEST(AssetTableReference, HighByteOfAReferenceIsIgnored) {
    static_assert(resolveAssetTableRelativePointer(0x80200000, 0x00001234) == 0x80201234);
    EXPECT_EQ(resolveAssetTableRelativePointer(0x80200000, 0xFF001234),
              resolveAssetTableRelativePointer(0x80200000, 0x01001234));
    // Only the low 24 bits count: 0x80200000 + 0xFFFFFF = 0x811FFFFF.
    EXPECT_EQ(resolveAssetTableRelativePointer(0x80200000, 0x12FFFFFF), 0x811FFFFFu);
}

TEST_F(AssetLoadingTest, FailedAllocationLeavesTheSlotEmptyAndReadsNothing) {
    cartridge.place(0, randomBytes(2, 0x400));
    // The arena full: one block takes all of it.
    ASSERT_EQ(allocRelocatableHeapBlock(rdram(), relocatableHeapArenaSize), 0);
    // A leftover value, so that -1 afterwards proves the failed load wrote the slot.
    setAssetHandle(rdram(), 9, 0x55);
    testing::internal::CaptureStderr();
    loadRaw(0, 0x400, 9);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no room in the relocatable heap"), std::string::npos);
    EXPECT_EQ(slot(9), -1);
    EXPECT_TRUE(cartridge.calls().empty());

    // All 80 records live, with room left in the arena.
    initRelocatableHeap(rdram());
    // Blocks of zero bytes use up records but no arena space, which separates this limit from the
    // one above.
    for (int i = 0; i < kRelocatableHeapRecordCount; ++i)
        allocRelocatableHeapBlock(rdram(), 0);
    testing::internal::CaptureStderr();
    loadRaw(0, 0x400, 9);
    // The text is not checked, but the capture must be ended, since GoogleTest allows one stderr
    // capture at a time.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(slot(9), -1);
    EXPECT_TRUE(cartridge.calls().empty());
}

TEST_F(AssetLoadingTest, CompressedAssetThatFitsNowhereLeavesItsSlotEmpty) {
    // A patched header asking for almost 4 GiB: only the header is read.
    Bytes asset = phc::test::encode_compressed_asset(randomBytes(3, 500), 0);
    // The first four bytes become 0xFFFFFFF8. Added to a 32-bit address, such a size wraps round
    // to 8 bytes below it, so a room check done by plain addition would wrongly pass.
    asset[0] = asset[1] = asset[2] = 0xFF;
    asset[3] = 0xF8;
    cartridge.place(0, asset);
    testing::internal::CaptureStderr();
    const relux_context after = loadCompressed(0, static_cast<uint32_t>(asset.size()), 13);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(slot(13), -1);
    EXPECT_EQ(slot(kCompressedAssetStagingSlot), -1);
    EXPECT_EQ(cartridge.calls().size(), 3u);
    EXPECT_EQ(recordsInUse(), 0);
    EXPECT_EQ(phc::guest::low32(after.r[phc::guest::sp]), kStackPointer);
}

TEST_F(AssetLoadingTest, CompressedAssetWithoutRoomForItsCodedCopyLeavesItsSlotEmpty) {
    const Bytes data = randomBytes(4, 0x800);
    const Bytes asset = phc::test::encode_compressed_asset(data, 0);
    // The coded copy must exceed the 0x100 bytes left beside the decoded block, or the staging
    // allocation would succeed.
    ASSERT_GT(asset.size(), 0x100u);
    cartridge.place(0, asset);
    // Room for the decoded block and less than the coded copy above it.
    ASSERT_EQ(allocRelocatableHeapBlock(rdram(), relocatableHeapArenaSize - 0x800 - 0x100), 0);
    testing::internal::CaptureStderr();
    loadCompressed(0, static_cast<uint32_t>(asset.size()), 14);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("coded copy"), std::string::npos);
    EXPECT_EQ(slot(14), -1);
    EXPECT_EQ(slot(kCompressedAssetStagingSlot), -1);
    // Only the filler block remains. The decoded block was allocated first and is given back when
    // the staging allocation fails, which restores the 0x900 free bytes.
    EXPECT_EQ(recordsInUse(), 1);
    EXPECT_EQ(nextFree(), relocatableHeapArena + relocatableHeapArenaSize - 0x900);
}

TEST_F(AssetLoadingTest, DamagedPayloadIsReportedAndStaysInsideItsBlock) {
    // A table of 257 leaves, then a stream; the block below must stay intact.
    Bytes payload = {1, 255};
    payload.insert(payload.end(), 255, 1);
    payload.insert(payload.end(), {1, 2, 1, 1, 0, 0xAA, 0xAA});
    const Bytes asset = phc::test::compressed_rom_asset(0x40, 0, payload);
    cartridge.place(0x200, asset);
    // Allocated first, so it sits directly under the decoded block and would show writes below
    // that block's start.
    const RelocatableHeapHandle below = allocRelocatableHeapBlock(rdram(), 0x20);
    ram.set_bytes(getRelocatableHeapBlockBase(rdram(), below), Bytes(0x20, 0x77));
    testing::internal::CaptureStderr();
    loadCompressed(0x200, 0x200 + static_cast<uint32_t>(asset.size()), 15);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("more symbols"), std::string::npos);
    // Damage is not handled like a failed allocation: the slot keeps its block, while the staging
    // copy is still freed.
    EXPECT_NE(slot(15), -1);
    EXPECT_EQ(slot(kCompressedAssetStagingSlot), -1);
    EXPECT_EQ(ram.bytes(getRelocatableHeapBlockBase(rdram(), below), 0x20), Bytes(0x20, 0x77));
    // A binary tree with 256 leaves has 2 * 256 - 1 = 511 nodes, so the bound allows a full tree
    // and hardly more.
    EXPECT_LE(ram.u32(huffmanNodeCount), 512u);
}

TEST_F(AssetLoadingTest, LoadersCarryOnFromACopyOfTheirStateAtEveryStep) {
    const Bytes data = randomBytes(5, 20000);
    // These bytes in front of the asset give it a start offset other than zero; its end offset is
    // then the size of the whole image.
    Bytes rom = randomBytes(6, 0x100);
    const Bytes asset = phc::test::encode_compressed_asset(data, 1);
    rom.insert(rom.end(), asset.begin(), asset.end());
    // Whatever a loader needs after a pause has to live in the copied state or in guest memory. A
    // value kept elsewhere would be lost between steps.
    phc::test::drive_from_copies(rdram(), fn::loadCompressedRomAsset,
                                 registers(0x100, static_cast<uint32_t>(rom.size()), 20), rom);
    EXPECT_EQ(ram.bytes(slotBase(20), 20000), data);
    EXPECT_EQ(slot(kCompressedAssetStagingSlot), -1);

    phc::test::drive_from_copies(rdram(), fn::loadRawRomAsset, registers(0, 0x100, 21), rom);
    EXPECT_EQ(ram.bytes(slotBase(21), 0x100), Bytes(rom.begin(), rom.begin() + 0x100));
}

TEST_F(AssetLoadingTest, ResumeStateNeverWrittenIsRefused) {
    for (FunctionId function : {fn::dmaReadRom, fn::loadRawRomAsset, fn::loadCompressedRomAsset}) {
        Frame frame = phc::continuation::make_frame(function);
        // Only the resume state is wrong in an otherwise fresh frame. Throwing keeps a mismatched
        // state from going on at an arbitrary step.
        frame.resume_state = 99;
        relux_context ctx = registers(0, 0, 0);
        EXPECT_THROW(phc::continuation::step(rdram(), &ctx, frame), std::runtime_error);
    }
}

}  // namespace
