#pragma once
// Internal to the continuation runtime: the fast id index beside the registry's
// ordered maps, and the dispatch counter. The index is an open-addressing table
// with a power-of-two size, filled by register_function and read by every step;
// like the registry it is written only before game code runs.

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "execution/continuation/Registry.h"
#include "execution/continuation/WatchTable.h"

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

// What the game's watch table says of one function.
struct Watch {
    WatchRole role;
    std::string event;  // empty: no coverage event
};

// The watch of a function name, or null when the table does not list it (or no
// table is installed).
const Watch* find_watch(const char* name);

// The table's cells; address 0 when no table is installed.
const WatchedCell& snapshot_cell(size_t index);
const WatchedCell& player_count_cell();

// The cell's value, sign- or zero-extended; 0 for a cell the game lacks.
int32_t read_cell(const uint8_t* rdram, const WatchedCell& cell);

// A frame whose resume state lies past its function's last one (a savestate of
// another build, a corrupt frame) is refused before the step function sees it,
// with the step function's own message.
inline void check_resume_state(const Descriptor& function, const Frame& frame) {
    if (function.resume_states != kUnknownResumeStates && frame.resume_state > function.resume_states) [[unlikely]] {
        throw std::runtime_error("Unknown continuation");
    }
}

// The total dispatch counter is kept as one counter per host thread plus the
// counts of threads that ended: each thread is the only writer of its own, so a
// step adds with a plain load and store instead of a locked read-modify-write,
// and total_dispatch_count sums them all (exact, also from an exit handler).
struct DispatchCounter {
    DispatchCounter();
    ~DispatchCounter();
    DispatchCounter(const DispatchCounter&) = delete;
    DispatchCounter& operator=(const DispatchCounter&) = delete;

    void count() { value.store(value.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

    std::atomic<uint64_t> value{0};
};

// The calling host thread's counter.
DispatchCounter& thread_dispatch_counter();

}  // namespace phc::continuation::detail
