// The function registry: two ordered maps (by id, by entry stub) that own the
// descriptors, plus the flat id index that every step reads.

#include "execution/continuation/Registry.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "execution/continuation/RegistryIndex.h"
#include "execution/guest/GuestMemory.h"

namespace phc::continuation {

namespace detail {
// Constant initialization makes this an empty table before any dynamic initializer runs, so
// registrations made during static initialization find it ready. The slots stay null until the
// first index_reserve_one.
constinit RegistryIndex g_index{};
}  // namespace detail

namespace {

// The by_id map owns the descriptors, and the flat index holds raw pointers into its nodes.
// Erasing a node therefore obliges the eraser to rebuild the index.
struct Registry {
    // std::map nodes never move, so references to descriptors stay valid.
    std::map<FunctionId, Descriptor> by_id;
    std::map<EntryFunction, FunctionId, std::less<>> by_token;
};

// Built on the first call, so a registration made by another file's static initializer does not
// depend on initialization order.
Registry& registry() {
    static Registry instance;
    return instance;
}

// The copy of the game's watch table.
struct WatchState {
    // Kept only to be compared by withdraw_watch_table; lookups use the copies below.
    const WatchTable* source = nullptr;  // the table last installed
    std::unordered_map<std::string, detail::Watch> by_name;
    WatchedCell snapshot[kSnapshotCellCount]{};
    WatchedCell player_count{};
    WatchedCell pad[kPadCellCount]{};
};

WatchState& watch_state() {
    static WatchState instance;
    return instance;
}

bool is_player_count_menu(const Descriptor& descriptor) {
    const detail::Watch* watch = detail::find_watch(descriptor.name);
    return watch != nullptr && watch->role == WatchRole::PlayerCountMenu;
}

// Linear probing from the hash slot to the first empty one, wrapping through the mask: with mask
// 1023, a taken slot 1023 leads to slot 0. The caller must guarantee an allocated table, a free
// slot and an id not yet present, because a full table would loop forever and duplicates are not
// detected.
void index_insert(detail::IndexEntry entry) {
    detail::RegistryIndex& index = detail::g_index;
    for (uint64_t slot = detail::index_hash(entry.id) & index.mask;; slot = (slot + 1) & index.mask) {
        if (index.slots[slot].id == 0) {
            index.slots[slot] = entry;
            ++index.used;
            return;
        }
    }
}

// Keeps the index at most half full so that probes stay short.
void index_reserve_one() {
    detail::RegistryIndex& index = detail::g_index;
    const uint64_t capacity = index.slots ? index.mask + 1 : 0;
    // At capacity 1024, the 512th entry still fits (512 * 2 = 1024); the 513th gives 1026 and
    // doubles the table to 2048. With no table the capacity is 0, so the first call always
    // allocates.
    if ((index.used + 1) * 2 <= capacity) {
        return;
    }
    const uint64_t new_capacity = capacity ? capacity * 2 : 1024;
    std::unique_ptr<detail::IndexEntry[]> previous(index.slots);
    const uint64_t previous_capacity = capacity;
    index.slots = new detail::IndexEntry[new_capacity]{};
    index.mask = new_capacity - 1;
    // index_insert counts every entry again. Entries must be reinserted rather than copied, since
    // the larger mask changes their home slots.
    index.used = 0;
    for (uint64_t i = 0; i < previous_capacity; ++i) {
        if (previous[i].id != 0) {
            index_insert(previous[i]);
        }
    }
}

// Every live thread's dispatch counter and the counts of ended threads. Never
// destroyed, so exit handlers can still read it.
struct DispatchCounters {
    // Guards both the set and the ended total, so that a count moves between them as one step.
    std::mutex mutex;
    std::unordered_set<const detail::DispatchCounter*> live;
    uint64_t ended = 0;
};

DispatchCounters& dispatch_counters() {
    static DispatchCounters* instance = new DispatchCounters;
    return *instance;
}

// Each registered function's mark, from the watch table installed now.
void mark_player_count_menus() {
    detail::RegistryIndex& index = detail::g_index;
    for (uint64_t slot = 0; index.slots != nullptr && slot <= index.mask; ++slot) {
        if (index.slots[slot].id != 0) {
            index.slots[slot].player_count_menu = is_player_count_menu(*index.slots[slot].descriptor);
        }
    }
}

}  // namespace

namespace detail {

DispatchCounter::DispatchCounter() {
    DispatchCounters& counters = dispatch_counters();
    std::lock_guard lock(counters.mutex);
    counters.live.insert(this);
}

// Adding to the ended total and leaving the live set happen under one lock, so
// total_dispatch_count sees this thread's steps exactly once.
DispatchCounter::~DispatchCounter() {
    DispatchCounters& counters = dispatch_counters();
    std::lock_guard lock(counters.mutex);
    counters.ended += value.load(std::memory_order_relaxed);
    counters.live.erase(this);
}

DispatchCounter& thread_dispatch_counter() {
    thread_local DispatchCounter counter;
    return counter;
}

// The null test must come first, since a std::string cannot be built from a null pointer. The
// result points into the map and lasts only until a table is installed or withdrawn.
const Watch* find_watch(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    const WatchState& state = watch_state();
    auto found = state.by_name.find(name);
    return found == state.by_name.end() ? nullptr : &found->second;
}

// The index is not checked; it must be below kSnapshotCellCount.
const WatchedCell& snapshot_cell(size_t index) { return watch_state().snapshot[index]; }

const WatchedCell& player_count_cell() { return watch_state().player_count; }

// A byte 0xFF reads as -1 from a signed cell and as 255 from an unsigned one. Every width other
// than 1 or 2 is read as a 32-bit word, where is_signed has no effect: 0xFFFFFFFF gives -1 either
// way.
int32_t read_cell(const uint8_t* rdram, const WatchedCell& cell) {
    if (cell.address == 0) {
        return 0;
    }
    switch (cell.width) {
        case 1:
            return cell.is_signed ? guest::load_s8(rdram, cell.address) : guest::load_u8(rdram, cell.address);
        case 2:
            return cell.is_signed ? guest::load_s16(rdram, cell.address) : guest::load_u16(rdram, cell.address);
        default:
            return static_cast<int32_t>(guest::load_u32(rdram, cell.address));
    }
}

const IndexEntry& entry_of(FunctionId id) {
    const IndexEntry* entry = find_entry(id);
    if (entry == nullptr) [[unlikely]] {
        throw std::runtime_error("Unknown continuation function identity");
    }
    return *entry;
}

}  // namespace detail

bool register_function(Descriptor descriptor) {
    if (descriptor.id == 0 || descriptor.step == nullptr || descriptor.entry == nullptr) {
        throw std::logic_error("Invalid continuation function descriptor");
    }
    Registry& reg = registry();
    // Only step and entry are compared. A repeat that differs in name, scratch_slots or
    // resume_states is accepted, and the first descriptor stays in force.
    if (auto found = reg.by_id.find(descriptor.id); found != reg.by_id.end()) {
        if (found->second.step == descriptor.step && found->second.entry == descriptor.entry) {
            return true;
        }
        throw std::logic_error("Duplicate continuation function descriptor with different handlers");
    }
    // Must precede index_insert, which relies on finding a free slot.
    index_reserve_one();
    const Descriptor& stored = reg.by_id.emplace(descriptor.id, descriptor).first->second;
    // The first id to register an entry stub keeps its token.
    reg.by_token.emplace(descriptor.entry, descriptor.id);
    index_insert({stored.id, &stored, is_player_count_menu(stored)});
    return true;
}

// Names, events and cells are copied, and a later table replaces the earlier one completely. If a
// name is listed twice, its last listing wins.
bool register_watch_table(const WatchTable& table) {
    WatchState& state = watch_state();
    state.source = &table;
    state.by_name.clear();
    for (size_t i = 0; i < table.function_count; ++i) {
        const WatchedFunction& function = table.functions[i];
        if (function.name != nullptr) {
            state.by_name[function.name] = {function.role, function.event != nullptr ? function.event : ""};
        }
    }
    std::copy(std::begin(table.snapshot), std::end(table.snapshot), state.snapshot);
    state.player_count = table.player_count;
    std::copy(std::begin(table.pad), std::end(table.pad), state.pad);
    // Functions may have registered before this table arrived; those registering later get their
    // mark in register_function.
    mark_player_count_menus();
    return true;
}

bool withdraw_watch_table(bool (*owns)(const void* table, void* user), void* user) {
    WatchState& state = watch_state();
    if (state.source == nullptr || !owns(state.source, user)) {
        return false;
    }
    // Resetting the whole state also clears the source, so a second withdrawal returns false
    // without calling owns.
    state = WatchState{};
    mark_player_count_menus();
    return true;
}

WatchedCell watched_pad_cell(WatchedPadCellIndex index) {
    return index < kPadCellCount ? watch_state().pad[index] : WatchedCell{};
}

const Descriptor& descriptor(FunctionId id) { return *detail::entry_of(id).descriptor; }

// Resolves in two steps, stub to id and then id to descriptor through the index.
const Descriptor& descriptor_for_token(EntryFunction entry) {
    const Registry& reg = registry();
    auto found = reg.by_token.find(entry);
    if (found == reg.by_token.end()) {
        throw std::runtime_error("Unclassified indirect continuation target");
    }
    return descriptor(found->second);
}

std::optional<uint32_t> resume_state_count(uint64_t function_id) {
    const detail::IndexEntry* entry = detail::find_entry(function_id);
    if (entry == nullptr || entry->descriptor->resume_states == kUnknownResumeStates) {
        return std::nullopt;
    }
    return entry->descriptor->resume_states;
}

Frame make_frame(FunctionId id) {
    const Descriptor& callee = descriptor(id);
    Frame frame;
    frame.id = id;
    // Sized to pass the exact shape check in step.
    frame.scratch.assign(callee.scratch_slots, 0);
    return frame;
}

Action step(uint8_t* rdram, relux_context* ctx, Frame& frame) {
    const Descriptor& function = *detail::entry_of(frame.id).descriptor;
    // Both checks run before the step function touches the frame. The size must match exactly, so
    // a longer scratch is refused too. With resume_states 3, state 3 passes and state 4 throws.
    if (frame.scratch.size() != function.scratch_slots) [[unlikely]] {
        throw std::runtime_error("Invalid continuation scratch shape");
    }
    detail::check_resume_state(function, frame);
    return function.step(rdram, ctx, frame);
}

size_t withdraw_functions(bool (*matches)(const Descriptor& descriptor, void* user), void* user) {
    Registry& reg = registry();
    size_t removed = 0;
    for (auto it = reg.by_id.begin(); it != reg.by_id.end();) {
        if (!matches(it->second, user)) {
            ++it;
            continue;
        }
        // Copied because the erase below destroys the node that holds the key.
        const FunctionId id = it->first;
        std::erase_if(reg.by_token, [id](const auto& token) { return token.second == id; });
        it = reg.by_id.erase(it);
        ++removed;
    }
    if (removed != 0) {
        // Open addressing cannot delete in place: rebuild the index from the map.
        detail::RegistryIndex& index = detail::g_index;
        // A removal implies an earlier registration, so the slots are allocated here. The capacity
        // stays the same and fewer entries return, so no reserve is needed.
        std::fill(index.slots, index.slots + index.mask + 1, detail::IndexEntry{});
        index.used = 0;
        for (const auto& [id, stored] : reg.by_id) {
            index_insert({id, &stored, is_player_count_menu(stored)});
        }
    }
    return removed;
}

size_t registered_function_count() { return registry().by_id.size(); }

uint64_t total_dispatch_count() {
    DispatchCounters& counters = dispatch_counters();
    // Holding the lock keeps threads from joining or leaving the live set during the sum. With 10
    // ended steps and live counters of 5 and 7, the result is 22.
    std::lock_guard lock(counters.mutex);
    uint64_t total = counters.ended;
    for (const detail::DispatchCounter* counter : counters.live) {
        total += counter->value.load(std::memory_order_relaxed);
    }
    return total;
}

}  // namespace phc::continuation
