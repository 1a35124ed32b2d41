#pragma once
// Internal to the continuation runtime: the fast id index beside the registry's
// ordered maps, and the dispatch counter. The index is an open-addressing table
// with a power-of-two size, filled by register_function and read by every step;
// like the registry it is written only before game code runs.

#include <atomic>
#include <cstdint>

#include "engine/continuation/Registry.h"

namespace phc::continuation::detail {

struct IndexEntry {
    FunctionId id;  // 0: empty slot
    const Descriptor* descriptor;
    bool player_count_menu;  // the callee whose calls report the player count
};

struct RegistryIndex {
    IndexEntry* slots = nullptr;
    uint64_t mask = 0;
    uint64_t used = 0;
};

extern constinit RegistryIndex g_index;
extern constinit std::atomic<uint64_t> g_total_dispatches;

inline uint64_t index_hash(FunctionId id) { return (id * 0x9E3779B97F4A7C15ull) ^ (id >> 29); }

// The index entry of a registered id, or null.
inline const IndexEntry* find_entry(FunctionId id) {
    if (g_index.slots == nullptr || id == 0) [[unlikely]] {
        return nullptr;
    }
    for (uint64_t slot = index_hash(id) & g_index.mask;; slot = (slot + 1) & g_index.mask) {
        const IndexEntry& entry = g_index.slots[slot];
        if (entry.id == id) [[likely]] {
            return &entry;
        }
        if (entry.id == 0) {
            return nullptr;
        }
    }
}

// find_entry, or runtime_error "Unknown continuation function identity".
const IndexEntry& entry_of(FunctionId id);

inline void count_dispatch() { g_total_dispatches.fetch_add(1, std::memory_order_relaxed); }

}  // namespace phc::continuation::detail
