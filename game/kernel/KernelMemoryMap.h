#pragma once
// Fixed guest addresses of the game kernel's records in RDRAM. Other game code,
// savestates and the OS layer address these records directly, so they never move.
// The list only grows: add new records at the end of their group or as a new group.

#include <cstdint>

namespace game {

// Relocatable heap: the block records, their free stack and the arena.
inline constexpr uint32_t relocatableHeapListHead = 0x80110180;
inline constexpr uint32_t relocatableHeapBlocks = 0x80110198;  // 80 records of 20 bytes
inline constexpr uint32_t relocatableHeapFreeRecordStack = 0x801107D8;  // 80 record addresses
inline constexpr uint32_t relocatableHeapRecordsInUse = 0x80110918;  // u16
inline constexpr uint32_t relocatableHeapNextFreeAddress = 0x8011091C;  // u32
inline constexpr uint32_t relocatableHeapArena = 0x80160480;
inline constexpr uint32_t relocatableHeapArenaSize = 0x001C0000;

// Asset loading: the slot table of loaded assets and the compressed header buffer.
inline constexpr uint32_t compressedAssetHeaderBuffer = 0x80110920;  // 8 bytes
inline constexpr uint32_t assetHandles = 0x80112130;  // 64 s16 handles
// The one-message queue of cartridge DMA completions, created at system start-up.
inline constexpr uint32_t piReplyQueue = 0x80123FF8;

// Huffman decoder working memory, rebuilt by every decode.
inline constexpr uint32_t huffmanNodes = 0x80110928;  // 512 records of 12 bytes
inline constexpr uint32_t huffmanNodeCount = 0x80112128;  // u32
inline constexpr uint32_t huffmanQueueHighEnd = 0x800D4010;  // s16
inline constexpr uint32_t huffmanQueueLowEnd = 0x800D4014;  // s16
inline constexpr uint32_t huffmanQueueCount = 0x800D4018;  // s16

}  // namespace game
