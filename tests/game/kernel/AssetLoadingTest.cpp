// ROM asset loading through a scripted cartridge: the piece size and the calls of
// each piece, raw and compressed loads into their slots, the staging slot, the
// per-screen release, and what happens when the heap has no room or the ROM data
// is damaged.

#include "game/kernel/AssetLoading.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "game/kernel/HuffmanDecompression.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/HuffmanAssetEncoder.h"
#include "tests/fixtures/ScriptedRomDma.h"

namespace {

using namespace game;
using phc::test::ScriptedRomDma;
using Bytes = std::vector<uint8_t>;
using CallKind = ScriptedRomDma::CallKind;

constexpr uint32_t kStackPointer = 0x80300000;
constexpr uint32_t kFrame = kStackPointer - dma_read_rom_frame::size;

Bytes randomBytes(uint32_t seed, size_t size) {
    std::mt19937 rng(seed);
    Bytes data(size);
    for (auto& b : data) b = static_cast<uint8_t>(rng() % 23 * 11);
    return data;
}

class AssetLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        initRelocatableHeap(ram.rdram());
        initMenuAssetHandles(ram.rdram());
    }
    uint8_t* rdram() { return ram.rdram(); }
    RelocatableHeapHandle slot(uint32_t s) { return getAssetHandle(ram.rdram(), s); }
    uint32_t slotBase(uint32_t s) { return getRelocatableHeapBlockBase(ram.rdram(), slot(s)); }
    uint16_t recordsInUse() { return ram.u16(relocatableHeapRecordsInUse); }
    uint32_t nextFree() { return ram.u32(relocatableHeapNextFreeAddress); }

    phc::test::GuestRdram ram;
    ScriptedRomDma cartridge;
};

TEST_F(AssetLoadingTest, RawAssetIsReadInPiecesOfAtMost8192BytesEachAwaited) {
    const Bytes data = randomBytes(1, 20000);
    cartridge.place(0x1000, data);
    loadRawRomAsset(rdram(), cartridge, kStackPointer, 0x1000, 0x1000 + 20000, 9);

    ASSERT_EQ(slot(9), 0);
    const uint32_t base = slotBase(9);
    EXPECT_EQ(ram.bytes(base, 20000), data);
    const auto& calls = cartridge.calls();
    ASSERT_EQ(calls.size(), 9u);
    const uint32_t lengths[] = {8192, 8192, 3616};
    uint32_t offset = 0;
    for (int piece = 0; piece < 3; ++piece) {
        SCOPED_TRACE(piece);
        const auto& invalidate = calls[3 * piece];
        const auto& start = calls[3 * piece + 1];
        const auto& receive = calls[3 * piece + 2];
        EXPECT_EQ(invalidate.kind, CallKind::invalidate);
        EXPECT_EQ(invalidate.address, base + offset);
        EXPECT_EQ(invalidate.length, lengths[piece]);
        ASSERT_EQ(start.kind, CallKind::startDma);
        EXPECT_EQ(start.request.ioMessage, kFrame + dma_read_rom_frame::ioMessage);
        EXPECT_EQ(start.request.priority, 0);
        EXPECT_EQ(start.request.direction, 0);
        EXPECT_EQ(start.request.deviceAddress, 0x1000 + offset);
        EXPECT_EQ(start.request.destination, base + offset);
        EXPECT_EQ(start.request.length, lengths[piece]);
        EXPECT_EQ(start.request.replyQueue, piReplyQueue);
        EXPECT_EQ(receive.kind, CallKind::receive);
        EXPECT_EQ(receive.address, piReplyQueue);
        EXPECT_EQ(receive.length, 1u) << "blocking receive";
        EXPECT_EQ(receive.messageAddress, kFrame + dma_read_rom_frame::message);
        offset += lengths[piece];
    }
    EXPECT_EQ(cartridge.pendingCompletions(piReplyQueue), 0);
}

TEST_F(AssetLoadingTest, ReadOfZeroBytesTransfersNothing) {
    dmaReadRom(rdram(), cartridge, kStackPointer, 0, 0x80200000, 0);
    EXPECT_TRUE(cartridge.calls().empty());
    const RomDmaPiece last = nextRomDmaPiece(0x100, 0x80200000, 0);
    EXPECT_EQ(last.length, 0u);
    EXPECT_EQ(nextRomDmaPiece(0x100, 0x80200000, 8193).length, 8192u);
}

TEST_F(AssetLoadingTest, CompressedAssetDecodesIntoItsSlotAndFreesTheStagingCopy) {
    uint32_t romOffset = 0x4000;
    for (uint8_t mode : {0, 1}) {
        SCOPED_TRACE(int(mode));
        const Bytes data = randomBytes(7 + mode, 30000);
        const Bytes asset = phc::test::encode_compressed_asset(data, mode);
        cartridge.place(romOffset, asset);
        const uint32_t slotNumber = 10 + mode;
        loadCompressedRomAsset(rdram(), cartridge, kStackPointer, romOffset,
                               romOffset + static_cast<uint32_t>(asset.size()), slotNumber);
        ASSERT_NE(slot(slotNumber), kNoRelocatableHeapBlock);
        EXPECT_EQ(ram.bytes(slotBase(slotNumber), 30000), data);
        EXPECT_EQ(slot(kCompressedAssetStagingSlot), kNoRelocatableHeapBlock);
        EXPECT_EQ(nextFree(), slotBase(slotNumber) + 30000);
        EXPECT_EQ(recordsInUse(), 1 + mode);
        // The header comes first, into its own buffer.
        ASSERT_GE(cartridge.calls().size(), 3u);
        EXPECT_EQ(cartridge.calls()[1].request.destination, compressedAssetHeaderBuffer);
        EXPECT_EQ(cartridge.calls()[1].request.length, 8u);
        cartridge.clearCalls();
        romOffset += 0x10000;
    }
}

TEST_F(AssetLoadingTest, EmptyCompressedAssetTakesAnEmptyBlock) {
    const Bytes asset = phc::test::compressed_rom_asset(0, 0, {65, 65, 1, 0});
    cartridge.place(0x100, asset);
    loadCompressedRomAsset(rdram(), cartridge, kStackPointer, 0x100, 0x100 + static_cast<uint32_t>(asset.size()), 12);
    ASSERT_EQ(slot(12), 0);
    EXPECT_EQ(ram.u32(relocatableHeapRecordAddress(0) + relocatable_heap_block::size), 0u);
    EXPECT_EQ(slot(kCompressedAssetStagingSlot), kNoRelocatableHeapBlock);
}

TEST_F(AssetLoadingTest, InitClearsAllSixtyFourSlotsAndNothingBeyond) {
    ram.set_bytes(assetHandles, Bytes(0x80 + 8, 0x12));
    initMenuAssetHandles(rdram());
    for (uint32_t s = 0; s < kAssetHandleSlotCount; ++s) EXPECT_EQ(slot(s), -1) << s;
    EXPECT_EQ(ram.bytes(assetHandles + 0x80, 8), Bytes(8, 0x12));
}

TEST_F(AssetLoadingTest, ReleaseFreesScreenSlotsAndKeepsTheFirstSeven) {
    for (uint32_t s = 0; s < 7; ++s) setAssetHandle(rdram(), s, allocRelocatableHeapBlock(rdram(), 0x100));
    for (uint32_t s = 7; s < kAssetHandleSlotCount; s += 3) {
        setAssetHandle(rdram(), s, allocRelocatableHeapBlock(rdram(), 0x40));
    }
    releaseMenuAssetHandles(rdram());
    for (uint32_t s = 0; s < 7; ++s) EXPECT_EQ(slot(s), static_cast<int>(s));
    for (uint32_t s = 7; s < kAssetHandleSlotCount; ++s) EXPECT_EQ(slot(s), -1) << s;
    EXPECT_EQ(recordsInUse(), 7);
    EXPECT_EQ(nextFree(), relocatableHeapArena + 7 * 0x100);
}

TEST(AssetTableReference, HighByteOfAReferenceIsIgnored) {
    static_assert(resolveAssetTableRelativePointer(0x80200000, 0x00001234) == 0x80201234);
    EXPECT_EQ(resolveAssetTableRelativePointer(0x80200000, 0xFF001234),
              resolveAssetTableRelativePointer(0x80200000, 0x01001234));
    EXPECT_EQ(resolveAssetTableRelativePointer(0x80200000, 0x12FFFFFF), 0x811FFFFFu);
}

TEST_F(AssetLoadingTest, FailedAllocationLeavesTheSlotEmptyAndReadsNothing) {
    cartridge.place(0, randomBytes(2, 0x400));
    // The arena full: one block takes all of it.
    ASSERT_EQ(allocRelocatableHeapBlock(rdram(), relocatableHeapArenaSize), 0);
    setAssetHandle(rdram(), 9, 0x55);
    testing::internal::CaptureStderr();
    loadRawRomAsset(rdram(), cartridge, kStackPointer, 0, 0x400, 9);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no room in the relocatable heap"), std::string::npos);
    EXPECT_EQ(slot(9), -1);
    EXPECT_TRUE(cartridge.calls().empty());

    // All 80 records live, with room left in the arena.
    initRelocatableHeap(rdram());
    for (int i = 0; i < kRelocatableHeapRecordCount; ++i) allocRelocatableHeapBlock(rdram(), 0);
    testing::internal::CaptureStderr();
    loadRawRomAsset(rdram(), cartridge, kStackPointer, 0, 0x400, 9);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(slot(9), -1);
    EXPECT_TRUE(cartridge.calls().empty());
}

TEST_F(AssetLoadingTest, CompressedAssetThatFitsNowhereLeavesItsSlotEmpty) {
    // A patched header asking for almost 4 GiB: only the header is read.
    Bytes asset = phc::test::encode_compressed_asset(randomBytes(3, 500), 0);
    asset[0] = asset[1] = asset[2] = 0xFF;
    asset[3] = 0xF8;
    cartridge.place(0, asset);
    testing::internal::CaptureStderr();
    loadCompressedRomAsset(rdram(), cartridge, kStackPointer, 0, static_cast<uint32_t>(asset.size()), 13);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(slot(13), -1);
    EXPECT_EQ(slot(kCompressedAssetStagingSlot), -1);
    EXPECT_EQ(cartridge.calls().size(), 3u);
    EXPECT_EQ(recordsInUse(), 0);
}

TEST_F(AssetLoadingTest, CompressedAssetWithoutRoomForItsCodedCopyLeavesItsSlotEmpty) {
    const Bytes data = randomBytes(4, 0x800);
    const Bytes asset = phc::test::encode_compressed_asset(data, 0);
    ASSERT_GT(asset.size(), 0x100u);
    cartridge.place(0, asset);
    // Room for the decoded block and less than the coded copy above it.
    ASSERT_EQ(allocRelocatableHeapBlock(rdram(), relocatableHeapArenaSize - 0x800 - 0x100), 0);
    testing::internal::CaptureStderr();
    loadCompressedRomAsset(rdram(), cartridge, kStackPointer, 0, static_cast<uint32_t>(asset.size()), 14);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("coded copy"), std::string::npos);
    EXPECT_EQ(slot(14), -1);
    EXPECT_EQ(slot(kCompressedAssetStagingSlot), -1);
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
    const RelocatableHeapHandle below = allocRelocatableHeapBlock(rdram(), 0x20);
    ram.set_bytes(getRelocatableHeapBlockBase(rdram(), below), Bytes(0x20, 0x77));
    testing::internal::CaptureStderr();
    loadCompressedRomAsset(rdram(), cartridge, kStackPointer, 0x200, 0x200 + static_cast<uint32_t>(asset.size()), 15);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("more symbols"), std::string::npos);
    EXPECT_NE(slot(15), -1);
    EXPECT_EQ(slot(kCompressedAssetStagingSlot), -1);
    EXPECT_EQ(ram.bytes(getRelocatableHeapBlockBase(rdram(), below), 0x20), Bytes(0x20, 0x77));
    EXPECT_LE(ram.u32(huffmanNodeCount), 512u);
}

}  // namespace
