// ROM asset loading. A failed allocation leaves -1 in its slot and the loader
// stops there: the game would turn that handle into an address and read the ROM
// over whatever lies at it.

#include "game/kernel/AssetLoading.h"

#include <cstdio>

#include "engine/guest/GuestMemory.h"
#include "game/kernel/HuffmanDecompression.h"

namespace game {

namespace {

using namespace phc::guest;

void reportAssetFailure(uint32_t romStart, uint32_t romEnd, uint32_t slot, const char* what) {
    std::fprintf(stderr, "[kernel] ROM asset 0x%08X..0x%08X for slot %u: %s\n", romStart, romEnd,
                 slot, what);
}

}  // namespace

RelocatableHeapHandle getAssetHandle(const uint8_t* rdram, uint32_t slot) {
    return load_s16(rdram, assetHandleAddress(slot));
}

void setAssetHandle(uint8_t* rdram, uint32_t slot, RelocatableHeapHandle handle) {
    store_u16(rdram, assetHandleAddress(slot), static_cast<uint16_t>(handle));
}

void dmaReadRom(uint8_t* rdram, RomDmaRoutines& os, uint32_t stackPointer, uint32_t romOffset,
                uint32_t destination, uint32_t size) {
    const uint32_t frame = stackPointer - dma_read_rom_frame::size;
    while (size != 0) {
        const RomDmaPiece piece = nextRomDmaPiece(romOffset, destination, size);
        os.osInvalDCache(rdram, piece.destination, piece.length);
        os.osPiStartDma(rdram, romDmaRequest(piece, frame + dma_read_rom_frame::ioMessage));
        os.osRecvMesg(rdram, piReplyQueue, frame + dma_read_rom_frame::message, 1);
        romOffset += piece.length;
        destination += piece.length;
        size -= piece.length;
    }
}

void loadRawRomAsset(uint8_t* rdram, RomDmaRoutines& os, uint32_t stackPointer, uint32_t romStart,
                     uint32_t romEnd, uint32_t slot) {
    const uint32_t size = romEnd - romStart;
    const RelocatableHeapHandle handle = allocRelocatableHeapBlock(rdram, size);
    setAssetHandle(rdram, slot, handle);
    if (handle == kNoRelocatableHeapBlock) {
        reportAssetFailure(romStart, romEnd, slot, "no room in the relocatable heap");
        return;
    }
    dmaReadRom(rdram, os, stackPointer, romStart, getRelocatableHeapBlockBase(rdram, handle), size);
}

void loadCompressedRomAsset(uint8_t* rdram, RomDmaRoutines& os, uint32_t stackPointer,
                            uint32_t romStart, uint32_t romEnd, uint32_t slot) {
    dmaReadRom(rdram, os, stackPointer, romStart, compressedAssetHeaderBuffer, 8);
    const uint32_t decodedSize =
        load_u32(rdram, compressedAssetHeaderBuffer + compressed_rom_asset::decodedSize);
    const uint8_t mode = load_u8(rdram, compressedAssetHeaderBuffer + compressed_rom_asset::mode);

    const RelocatableHeapHandle handle = allocRelocatableHeapBlock(rdram, decodedSize);
    setAssetHandle(rdram, slot, handle);
    if (handle == kNoRelocatableHeapBlock) {
        reportAssetFailure(romStart, romEnd, slot, "no room in the relocatable heap");
        return;
    }
    // Taken after the decoded block: when both come from the top of the arena,
    // freeing it lowers the heap's top to the decoded block's end again.
    const uint32_t codedSize = romEnd - romStart;
    const RelocatableHeapHandle staging = allocRelocatableHeapBlock(rdram, codedSize);
    setAssetHandle(rdram, kCompressedAssetStagingSlot, staging);
    if (staging == kNoRelocatableHeapBlock) {
        // Without its coded copy the decoded block could only hold stale bytes.
        setAssetHandle(rdram, slot, freeRelocatableHeapBlock(rdram, handle));
        reportAssetFailure(romStart, romEnd, slot, "no room in the relocatable heap for the coded copy");
        return;
    }
    const uint32_t stagingBase = getRelocatableHeapBlockBase(rdram, staging);
    dmaReadRom(rdram, os, stackPointer, romStart, stagingBase, codedSize);

    const uint32_t payloadSize =
        codedSize > compressed_rom_asset::payload ? codedSize - compressed_rom_asset::payload : 0;
    const HuffmanDecodeResult result = decodeHuffmanAssetPayload(
        rdram, mode, stagingBase + compressed_rom_asset::payload, payloadSize,
        getRelocatableHeapBlockBase(rdram, handle), decodedSize);
    if (result.status != HuffmanDecodeStatus::decoded) {
        reportAssetFailure(romStart, romEnd, slot, huffmanDecodeStatusText(result.status));
    }
    setAssetHandle(rdram, kCompressedAssetStagingSlot,
                   freeRelocatableHeapBlock(rdram, getAssetHandle(rdram, kCompressedAssetStagingSlot)));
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
