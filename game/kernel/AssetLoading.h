#pragma once
// Loading the game's assets from the cartridge ROM into relocatable heap blocks,
// raw or Huffman-coded, and the 64-slot table `assetHandles` of loaded assets that
// every screen, the race and the sound manager share.

#include <algorithm>
#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"

namespace game {

inline constexpr uint32_t kAssetHandleSlotCount = 64;
// Slots from here up belong to the current screen and are freed when it ends.
inline constexpr uint32_t kFirstScreenAssetSlot = 7;
// Holds the coded copy of an asset while it is being decoded.
inline constexpr uint32_t kCompressedAssetStagingSlot = 32;

constexpr Cell<int16_t> assetHandleAddress(uint32_t slot) { return assetHandles.at(slot); }
RelocatableHeapHandle getAssetHandle(const uint8_t* rdram, uint32_t slot);
void setAssetHandle(uint8_t* rdram, uint32_t slot, RelocatableHeapHandle handle);

// `CompressedRomAsset`: a u32 decoded size, a mode byte, then the coded payload.
namespace compressed_rom_asset {
inline constexpr Field<uint32_t> decodedSize{0};
inline constexpr Field<uint8_t> mode{4};
inline constexpr uint32_t payload = 5;
}  // namespace compressed_rom_asset

// Cartridge reads go in pieces of at most this many bytes, one completion each.
inline constexpr uint32_t kRomDmaPieceSize = 8192;

struct RomDmaPiece {
    uint32_t romOffset;
    uint32_t destination;
    uint32_t length;  // 0 when nothing is left to read
};

// The next piece of a read of `remaining` bytes from romOffset to destination.
constexpr RomDmaPiece nextRomDmaPiece(uint32_t romOffset, uint32_t destination, uint32_t remaining) {
    return {romOffset, destination, std::min(remaining, kRomDmaPieceSize)};
}

// The guest stack frame of dmaReadRom, below its caller's stack pointer: the
// outgoing arguments of osPiStartDma (its fifth to seventh on the stack, after
// the four words the calling convention reserves), the SDK I/O message record of
// the transfer and the word the completion message lands in.
namespace rom_read_frame {
inline constexpr uint32_t size = 0x40;
inline constexpr uint32_t stackArguments = 0x10;  // three words
inline constexpr uint32_t ioMessage = 0x20;       // 24-byte OSIoMesg
inline constexpr uint32_t message = 0x38;
}  // namespace rom_read_frame

// The game functions that read the ROM (game/kernel/Functions.def) are step
// functions: each piece waits for its completion in osRecvMesg, and everything a
// read needs across that wait lives in its frame and its guest stack frame, so a
// savestate can capture it between any two pieces.
//
// dmaReadRom(ROM offset, destination, size): copies size bytes piece by piece,
// each piece a cache invalidation over its destination, a transfer and the
// blocking receive of its completion on `piReplyQueue`.
// loadRawRomAsset(ROM start, ROM end, slot): allocates end - start bytes into the
// slot and reads the range into them. When the heap has no room the slot gets -1
// and nothing is read.
// loadCompressedRomAsset(ROM start, ROM end, slot): allocates the asset's decoded
// size into the slot and decodes the asset into it, through a staging copy in
// slot 32 that is freed again. When the heap has no room for either block the
// slot gets -1 and nothing is read into a block; a damaged payload is reported on
// standard error and leaves the block partly decoded.

// All 64 slots to -1; run once at system start-up, after the heap is set up.
void initMenuAssetHandles(uint8_t* rdram);

// Frees the blocks of slots 7 to 63 and sets those slots to -1; slots 0 to 6 keep
// their blocks.
void releaseMenuAssetHandles(uint8_t* rdram);

// base plus the low 24 bits of the reference; the high byte is ignored.
constexpr uint32_t resolveAssetTableRelativePointer(uint32_t base, uint32_t reference) {
    return base + (reference & 0x00FFFFFFu);
}

}  // namespace game
