#pragma once
// Guest memory in a savestate: only the 4096-byte pages that hold a non-zero
// byte are stored, after blanking the byte ranges that differ between two runs
// of the same machine state (normalized slots), and an install writes the
// stored pages back and clears every other page that is not already zero.

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/savestate/Snapshot.h"

namespace phc::savestate {

// The 4096-byte pages of [base, base + extent) the host's page map showed
// touched when a capture read it, as runs [first, last) in ascending order;
// `known` false when the host could not tell.
struct TouchedPages {
    const uint8_t* base = nullptr;
    uint64_t extent = 0;
    bool known = false;
    std::vector<std::pair<uint64_t, uint64_t>> runs;
};

// Fills `out` from guest memory [base, base + extent): the whole 4096-byte
// pages (a remainder is not stored) that are not zero once the slots are
// blanked in the stored copy. Guest memory is only read. `metrics`, when given,
// receives the statistics, with the host's residency figure (-1 when the host
// cannot tell); with NonzeroCount::Later its non-zero byte count is 0.
// `touched`, when given, receives the page map the capture walked.
void capture_memory(const uint8_t* base, uint64_t extent, std::vector<NormalizedSlot> slots, GuestMemory& out,
                    MemoryMetrics* metrics, NonzeroCount nonzero = NonzeroCount::Now, TouchedPages* touched = nullptr);

// Whether a capture of [base, base + extent) with these slots would give
// exactly `expected`, found without copying: the live pages are compared in
// place with the stored ones (the slots blanked), and every other page the host
// may have touched must read as zero. Guest memory is only read.
bool memory_matches(const uint8_t* base, uint64_t extent, std::vector<NormalizedSlot> slots,
                    const GuestMemory& expected);

// The non-zero bytes of a capture's copy.
uint64_t count_nonzero_bytes(const std::vector<uint8_t>& data);
uint64_t count_nonzero_bytes(const uint8_t* data, uint64_t size);

// Writes a validated record back over [base, base + extent): stored pages are
// copied, every other page is cleared when it holds a non-zero byte; a page that
// is absent and already zero is not written at all.
// `touched`, a capture's page map of this same memory taken since nothing but
// the install itself can have written it (the restore's own copy of the live
// state, in the same freeze), spares the install its own reading of the map;
// a page first touched after that capture would not be cleared, which the
// check after the install finds (memory_matches reads the map anew). A map of
// other memory, or none, is read anew.
void install_memory(uint8_t* base, const GuestMemory& memory, const TouchedPages* touched = nullptr);

// The eight bytes at offset 0x20 of every saved thread's OSThread record (host
// values that the OS layer keeps there), in the threads' order.
std::vector<NormalizedSlot> thread_context_slots(const InMemorySnapshot& snapshot);

// One flag per host page of [base, base + extent): true for a page the process
// never touched, which reads as zero. Known only for private anonymous memory
// whose page map the host shows (/proc/self/maps, /proc/self/pagemap: neither
// present nor swapped out); empty when the host cannot tell. The capture and
// install skip those pages without reading them.
std::vector<bool> untouched_pages(const uint8_t* base, uint64_t extent);

// Whether n bytes (a multiple of 128) are all zero, tested in 128-byte blocks.
bool all_zero(const uint8_t* bytes, uint64_t n);

}  // namespace phc::savestate
