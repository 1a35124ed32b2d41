#pragma once
// The decoder of the game's Huffman-coded assets. The payload opens with a
// run-coded table of symbol counts from which the code tree is rebuilt (in the
// node array and weight-ordered queue at the fixed addresses of KernelMemoryMap.h,
// as the game keeps them), followed by an MSB-first bit stream. Mode 0 decodes
// bytes; any other mode decodes (X, Y) pairs of literals and back-references.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/kernel/KernelMemoryMap.h"

namespace game {

inline constexpr int kHuffmanNodeCapacity = 512;

// Layout of one 12-byte `HuffmanNode` record (all fields s16, -1 = none).
namespace huffman_node {
inline constexpr uint32_t stride = 12;
inline constexpr Field<int16_t> lower{0};   // queue link toward the smallest weight
inline constexpr Field<int16_t> higher{2};  // queue link toward the largest weight
inline constexpr Field<int16_t> weight{4};
inline constexpr Field<uint16_t> child0{6};
inline constexpr Field<uint16_t> child1{8};
inline constexpr Field<uint16_t> symbol{10};  // 0..255 in a leaf, -1 in an inner node
}  // namespace huffman_node

constexpr uint32_t huffmanNodeAddress(int32_t node) {
    return huffmanNodes + huffman_node::stride * static_cast<uint32_t>(node);
}

// How a decode ended. Everything but `decoded` means the payload is damaged: the
// decoder stopped before doing anything outside its node array and output.
enum class HuffmanDecodeStatus {
    decoded,
    tooManySymbols,   // the table lists more leaves than the node array holds
    noSymbols,        // the table lists no symbol at all
    truncated,        // the table or bit stream runs past the payload's end
    copyBeforeStart,  // a back-reference reaches before the output's first byte
    noProgress,       // a pair that reads no bit and writes nothing would repeat forever
};

const char* huffmanDecodeStatusText(HuffmanDecodeStatus status);

struct HuffmanDecodeResult {
    HuffmanDecodeStatus status;
    uint32_t written;  // output bytes written, never more than the output size
};

// Decodes the payload [source, source + sourceSize) into [destination,
// destination + size). Writes only inside the output range and the decoder's
// working memory, whatever the payload holds; a copy that would run past the
// output size is cut at it.
HuffmanDecodeResult decodeHuffmanAssetPayload(uint8_t* rdram, uint8_t mode, uint32_t source, uint32_t sourceSize,
                                              uint32_t destination, uint32_t size);

// The game's entry point, which knows no payload length: the payload may run to
// the end of the console's 8 MiB of memory.
void decompressHuffmanAssetPayload(uint8_t* rdram, uint8_t mode, uint32_t source, uint32_t destination, uint32_t size);

// Queue operations on the node array. Indices outside the node array, and links
// that lead outside it, are ignored.
void insertHuffmanQueueNode(uint8_t* rdram, int16_t node);
void removeHuffmanQueueNode(uint8_t* rdram, int16_t node);

}  // namespace game
