// ROM asset loading. dmaReadRom copies a ROM range piece by piece, each piece a
// cache invalidation, a transfer and the blocking receive of its completion; the
// two loaders allocate the asset's block and read into it through dmaReadRom. A
// failed allocation leaves -1 in its slot and the loader stops there: the game
// would turn that handle into an address and read the ROM over whatever lies at
// it.

#include "game/kernel/AssetLoading.h"

#include <cstdio>

#include "game/frame/GameFunctions.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/HuffmanDecompression.h"

namespace game {

namespace {

using namespace phc::guest;

void reportAssetFailure(uint32_t romStart, uint32_t romEnd, uint32_t slot, const char* what) {
    std::fprintf(stderr, "[kernel] ROM asset 0x%08X..0x%08X for slot %u: %s\n", romStart, romEnd, slot, what);
}

// What a read keeps across its native calls: where the next piece comes from and
// goes to, and how much is left.
struct RomRead {
    uint32_t romOffset;
    uint32_t destination;
    uint32_t remaining;

    RomDmaPiece piece() const { return nextRomDmaPiece(romOffset, destination, remaining); }
};

// What the raw loader keeps across its read.
struct RawLoad {
    uint32_t romStart;
    uint32_t size;
    uint32_t slot;
};

// What the compressed loader keeps across its two reads. The header buffer is
// shared by every loader, so what the decode needs of the header is kept here.
struct CompressedLoad {
    uint32_t romStart;
    uint32_t romEnd;
    uint32_t slot;
    uint32_t decodedSize;
    uint32_t mode;
    int32_t handle;  // the decoded block's
};

// The current address of the block a slot holds.
uint32_t slotBase(const uint8_t* rdram, uint32_t slot) {
    return getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot));
}

// osPiStartDma's priority and direction for every piece.
constexpr int32_t kPiPriority = 0;
constexpr int32_t kPiRead = 0;

}  // namespace

RelocatableHeapHandle getAssetHandle(const uint8_t* rdram, uint32_t slot) {
    return load(rdram, assetHandleAddress(slot));
}

void setAssetHandle(uint8_t* rdram, uint32_t slot, RelocatableHeapHandle handle) {
    store(rdram, assetHandleAddress(slot), handle);
}

// (ROM offset, destination, size): in its own stack frame, which holds the
// transfer's outgoing stack arguments, its I/O message and the completion word.
PHC_STEP_FUNCTION(dmaReadRom, RomRead) {
    self.romOffset = arg(ctx, 0);
    self.destination = arg(ctx, 1);
    self.remaining = arg(ctx, 2);
    open_stack_frame(ctx, rom_read_frame::size);
    while (self.piece().length != 0) {
        PHC_CALL_NATIVE(osInvalDCache, self.destination, self.piece().length);
        // Priority 0, a read from the cartridge, the completion to piReplyQueue.
        PHC_CALL_NATIVE(osPiStartDma, stack_pointer(ctx) + rom_read_frame::ioMessage, kPiPriority, kPiRead,
                        self.romOffset, self.destination, self.piece().length, piReplyQueue);
        PHC_CALL_NATIVE(osRecvMesg, piReplyQueue, stack_pointer(ctx) + rom_read_frame::message, kBlock);
        {
            const RomDmaPiece done = self.piece();
            self.romOffset += done.length;
            self.destination += done.length;
            self.remaining -= done.length;
        }
    }
    close_stack_frame(ctx, rom_read_frame::size);
    PHC_END;
}

// (ROM start, ROM end, slot).
PHC_STEP_FUNCTION(loadRawRomAsset, RawLoad) {
    self.romStart = arg(ctx, 0);
    self.size = arg(ctx, 1) - self.romStart;
    self.slot = arg(ctx, 2);
    {
        const RelocatableHeapHandle handle = allocRelocatableHeapBlock(rdram, self.size);
        setAssetHandle(rdram, self.slot, handle);
        if (handle == kNoRelocatableHeapBlock) {
            reportAssetFailure(self.romStart, arg(ctx, 1), self.slot, "no room in the relocatable heap");
            PHC_RETURN;
        }
    }
    PHC_CALL(dmaReadRom, self.romStart, slotBase(rdram, self.slot), self.size);
    PHC_END;
}

// (ROM start, ROM end, slot): the 8-byte header first, then the whole coded
// asset into the staging block, decoded from there into the slot's block.
PHC_STEP_FUNCTION(loadCompressedRomAsset, CompressedLoad) {
    self.romStart = arg(ctx, 0);
    self.romEnd = arg(ctx, 1);
    self.slot = arg(ctx, 2);
    PHC_CALL(dmaReadRom, self.romStart, compressedAssetHeaderBuffer, 8u);
    {
        self.decodedSize = load(rdram, compressedAssetHeaderBuffer + compressed_rom_asset::decodedSize);
        self.mode = load(rdram, compressedAssetHeaderBuffer + compressed_rom_asset::mode);
        const RelocatableHeapHandle handle = allocRelocatableHeapBlock(rdram, self.decodedSize);
        setAssetHandle(rdram, self.slot, handle);
        if (handle == kNoRelocatableHeapBlock) {
            reportAssetFailure(self.romStart, self.romEnd, self.slot, "no room in the relocatable heap");
            PHC_RETURN;
        }
        self.handle = handle;
        // Taken after the decoded block: when both come from the top of the arena,
        // freeing it lowers the heap's top to the decoded block's end again.
        const RelocatableHeapHandle staging = allocRelocatableHeapBlock(rdram, self.romEnd - self.romStart);
        setAssetHandle(rdram, kCompressedAssetStagingSlot, staging);
        if (staging == kNoRelocatableHeapBlock) {
            // Without its coded copy the decoded block could only hold stale bytes.
            setAssetHandle(rdram, self.slot, freeRelocatableHeapBlock(rdram, handle));
            reportAssetFailure(self.romStart, self.romEnd, self.slot,
                               "no room in the relocatable heap for the coded copy");
            PHC_RETURN;
        }
    }
    PHC_CALL(dmaReadRom, self.romStart, slotBase(rdram, kCompressedAssetStagingSlot), self.romEnd - self.romStart);
    {
        const uint32_t codedSize = self.romEnd - self.romStart;
        const uint32_t stagingBase = slotBase(rdram, kCompressedAssetStagingSlot);
        const uint32_t payloadSize =
            codedSize > compressed_rom_asset::payload ? codedSize - compressed_rom_asset::payload : 0;
        const HuffmanDecodeResult decoded = decodeHuffmanAssetPayload(
            rdram, static_cast<uint8_t>(self.mode), stagingBase + compressed_rom_asset::payload, payloadSize,
            getRelocatableHeapBlockBase(rdram, static_cast<RelocatableHeapHandle>(self.handle)), self.decodedSize);
        if (decoded.status != HuffmanDecodeStatus::decoded) {
            reportAssetFailure(self.romStart, self.romEnd, self.slot, huffmanDecodeStatusText(decoded.status));
        }
        setAssetHandle(rdram, kCompressedAssetStagingSlot,
                       freeRelocatableHeapBlock(rdram, getAssetHandle(rdram, kCompressedAssetStagingSlot)));
    }
    PHC_END;
}

void initMenuAssetHandles(uint8_t* rdram) {
    for (uint32_t slot = 0; slot < kAssetHandleSlotCount; ++slot) {
        setAssetHandle(rdram, slot, kNoRelocatableHeapBlock);
    }
}

void releaseMenuAssetHandles(uint8_t* rdram) {
    for (uint32_t slot = kFirstScreenAssetSlot; slot < kAssetHandleSlotCount; ++slot) {
        const RelocatableHeapHandle handle = getAssetHandle(rdram, slot);
        if (handle != kNoRelocatableHeapBlock) {
            setAssetHandle(rdram, slot, freeRelocatableHeapBlock(rdram, handle));
        }
    }
}

}  // namespace game
