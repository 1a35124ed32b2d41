#pragma once
// The RSP support routines a translated microcode uses: the two DMA transfers
// between RDRAM and the RSP data memory. Both keep the console's rules (RDRAM
// address rounded down to 8 bytes and limited to 16 MiB, exact length, DMEM range
// checked) but report a transfer past the end of DMEM instead of stopping the
// process: command lists live in RDRAM, which savestates and mods can change.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "execution/guest/GuestMemory.h"

extern "C" {
// The engine's RSP data memory, host-order 32-bit words (byte A at A ^ 3).
extern uint8_t dmem[0x1000];
}

namespace RSP {

inline constexpr uint32_t kDmemSize = 0x1000;
inline constexpr uint32_t kRdramMask = 0xFFFFF8;

namespace detail {

// Copies n bytes between two host-order word memories whose byte k lies at
// (start + k) ^ 3; whole words at once when both starts are word-aligned.
inline void copy_swizzled(uint8_t* to, uint32_t to_start, const uint8_t* from, uint32_t from_start, uint32_t n) {
    uint32_t k = 0;
    if (((to_start | from_start) & 3) == 0) {
        k = n & ~3u;
        std::memcpy(to + to_start, from + from_start, k);
    }
    for (; k < n; ++k) {
        to[(to_start + k) ^ 3] = from[(from_start + k) ^ 3];
    }
}

inline bool report_bound(const char* condition, uint32_t dmem_addr, uint64_t length) {
    std::fprintf(stderr, "RSP DMA outside DMEM, failed: %s (DMEM 0x%X, %llu bytes); the task ends\n", condition,
                 dmem_addr, static_cast<unsigned long long>(length));
    return false;
}

}  // namespace detail

// RDRAM to DMEM: rd_len + 1 bytes (0xFFFFFFFF moves none) from RDRAM at
// dram_addr AND 0xFFFFF8 to DMEM at dmem_addr. False, with a line on standard
// error and nothing copied, when dmem_addr + length passes 0x1000.
inline bool dma_rdram_to_dmem(uint8_t* rdram, uint32_t dmem_addr, uint32_t dram_addr, uint32_t rd_len) {
    const uint32_t n = rd_len + 1;
    if (static_cast<uint64_t>(dmem_addr) + n > kDmemSize) {
        return detail::report_bound("dmem_addr + rd_len <= 0x1000", dmem_addr, n);
    }
    if (n == 0) {
        return true;
    }
    const uint32_t physical = dram_addr & kRdramMask;
    const uint32_t offset = phc::guest::checked_offset(phc::guest::kRdramBase + physical, n);
    detail::copy_swizzled(dmem, dmem_addr, rdram, offset, n);
    return true;
}

// DMEM to RDRAM: the same rules in the other direction.
inline bool dma_dmem_to_rdram(uint8_t* rdram, uint32_t dmem_addr, uint32_t dram_addr, uint32_t wr_len) {
    const uint32_t n = wr_len + 1;
    if (static_cast<uint64_t>(dmem_addr) + n > kDmemSize) {
        return detail::report_bound("dmem_addr + wr_len <= 0x1000", dmem_addr, n);
    }
    if (n == 0) {
        return true;
    }
    const uint32_t physical = dram_addr & kRdramMask;
    const uint32_t offset = phc::guest::checked_offset(phc::guest::kRdramBase + physical, n);
    detail::copy_swizzled(rdram, offset, dmem, dmem_addr, n);
    return true;
}

}  // namespace RSP
