// libFuzzer target over the Huffman asset decoder. Input: the mode byte, a
// big-endian 16-bit output size (the fixed budget: at most 65,535 bytes), then
// the payload. Whatever the payload says, the decoder must stay inside its output
// and its node array, write no more than the output size and end; a breach traps.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "execution/guest/GuestMemory.h"
#include "game/kernel/HuffmanDecompression.h"

namespace {

using namespace phc::guest;

// The console's 8 MiB, on the host heap, so that AddressSanitizer also sees an
// access past it.
constexpr uint32_t kMemorySize = kConsoleMemorySize;
constexpr uint32_t kSource = 0x80200000;
constexpr uint32_t kDestination = 0x80400000;
constexpr uint32_t kGuard = 256;
constexpr uint8_t kGuardByte = 0xA5;
// The guest records on either side of the decoder's working memory.
constexpr uint32_t kBeforeNodes = game::huffmanNodes - 8;
constexpr uint32_t kAfterNodeCount = game::huffmanNodeCount + 4;

bool untouched(const uint8_t* rdram, uint32_t address, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        if (load_u8(rdram, address + i) != kGuardByte) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> memory(kMemorySize);
    if (size < 3 || size > 0x100000) {
        return 0;
    }
    uint8_t* rdram = memory.data();
    const uint8_t mode = data[0];
    const uint32_t outputSize = (uint32_t{data[1]} << 8) | data[2];
    const auto payloadSize = static_cast<uint32_t>(size - 3);

    write_bytes(rdram, kSource, data + 3, payloadSize);
    fill_bytes(rdram, kDestination - kGuard, kGuardByte, kGuard + outputSize + kGuard);
    fill_bytes(rdram, kBeforeNodes, kGuardByte, 8);
    fill_bytes(rdram, kAfterNodeCount, kGuardByte, kGuard);

    const game::HuffmanDecodeResult result =
        game::decodeHuffmanAssetPayload(rdram, mode, kSource, payloadSize, kDestination, outputSize);

    if (result.written > outputSize || load(rdram, game::huffmanNodeCount) > game::kHuffmanNodeCapacity ||
        !untouched(rdram, kDestination - kGuard, kGuard) || !untouched(rdram, kDestination + outputSize, kGuard) ||
        !untouched(rdram, kBeforeNodes, 8) || !untouched(rdram, kAfterNodeCount, kGuard) ||
        (result.status == game::HuffmanDecodeStatus::decoded && result.written != outputSize)) {
        __builtin_trap();
    }
    return 0;
}
