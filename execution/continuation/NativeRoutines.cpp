// The native OS routine table and the phases of a native call. The table's
// names and kinds are fixed here; the engine functions behind them are bound at
// start-up by the engine's binding table, or one by one by name (tests).

#include "execution/continuation/NativeRoutines.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string>

#include "execution/continuation/Hooks.h"
#include "execution/guest/GuestMemory.h"

namespace phc::continuation {

namespace {

struct RoutineName {
    const char* name;
    HleKind kind;
};

// Every native routine game code can call, in table order (the shared list).
constexpr RoutineName kRoutineNames[] = {
#define PHC_NATIVE_ROUTINE(name, kind) {#name "_relux", HleKind::kind},
#include "execution/continuation/NativeRoutines.def"
#undef PHC_NATIVE_ROUTINE
};

static_assert(std::size(kRoutineNames) == kHleRoutineCount);
static_assert(kHleRoutineCount < 256, "the id hash holds 8-bit entry indices");

// Slots of the id hash: the power of two at least four times the routine count,
// so that a lookup almost always ends at its first or second slot.
constexpr size_t id_slots() {
    size_t slots = 1;
    while (slots < 4 * kHleRoutineCount) {
        slots *= 2;
    }
    return slots;
}
constexpr size_t kIdSlots = id_slots();

struct Table {
    HleRoutine entries[kHleRoutineCount];
    // Open addressing on the id's low bits (the ids are FNV-1a hashes), linear
    // probing; a slot holds its entry's index plus one, 0 when empty.
    uint8_t by_id[kIdSlots];
    // The same on the bound routines' addresses, made again at each binding:
    // every indirect call of game code asks whether its target is a routine,
    // which a walk over the whole table made about a quarter of a heavy game
    // frame. A routine bound to two entries names the first.
    uint8_t by_routine[kIdSlots];
};

constexpr Table make_table() {
    Table table{};
    for (size_t i = 0; i < kHleRoutineCount; ++i) {
        table.entries[i] = {hle_routine_id(kRoutineNames[i].name), nullptr, kRoutineNames[i].kind};
        size_t slot = table.entries[i].id & (kIdSlots - 1);
        while (table.by_id[slot] != 0) {
            slot = (slot + 1) & (kIdSlots - 1);
        }
        table.by_id[slot] = static_cast<uint8_t>(i + 1);
    }
    return table;
}

constexpr bool ids_distinct_and_nonzero(const Table& table) {
    for (size_t i = 0; i < kHleRoutineCount; ++i) {
        if (table.entries[i].id == 0)
            return false;
        for (size_t j = 0; j < i; ++j) {
            if (table.entries[i].id == table.entries[j].id)
                return false;
        }
    }
    return true;
}

static_assert(ids_distinct_and_nonzero(make_table()));

// Only the routine pointers change, by binding at start-up.
constinit Table g_table = make_table();

thread_local bool t_hle_active = false;

int find_index(uint64_t id) {
    for (size_t slot = id & (kIdSlots - 1);; slot = (slot + 1) & (kIdSlots - 1)) {
        const uint8_t entry = g_table.by_id[slot];
        if (entry == 0) {
            return -1;
        }
        if (g_table.entries[entry - 1].id == id) {
            return entry - 1;
        }
    }
}

// The first slot of a routine's probe: a multiplicative hash of its address,
// whose low bits are mostly the same alignment for every function.
size_t routine_slot(EntryFunction routine) {
    const uint64_t address = reinterpret_cast<uintptr_t>(routine);
    return static_cast<size_t>((address * 0x9E3779B97F4A7C15ull) >> 40) & (kIdSlots - 1);
}

void index_routines() {
    std::fill(std::begin(g_table.by_routine), std::end(g_table.by_routine), uint8_t{0});
    for (size_t i = 0; i < kHleRoutineCount; ++i) {
        const EntryFunction routine = g_table.entries[i].routine;
        if (routine == nullptr) {
            continue;
        }
        size_t slot = routine_slot(routine);
        bool indexed = false;
        for (; g_table.by_routine[slot] != 0; slot = (slot + 1) & (kIdSlots - 1)) {
            if (g_table.entries[g_table.by_routine[slot] - 1].routine == routine) {
                indexed = true;
                break;
            }
        }
        if (!indexed) {
            g_table.by_routine[slot] = static_cast<uint8_t>(i + 1);
        }
    }
}

struct ActiveScope {
    ActiveScope() { t_hle_active = true; }
    ~ActiveScope() { t_hle_active = false; }
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;
};

constexpr uint32_t kThreadStateOffset = 0x10;
constexpr uint16_t kThreadStopped = 0;
constexpr uint16_t kThreadWaiting = 3;

void run_routine(uint8_t* rdram, Execution& execution, int index) {
    const EntryFunction routine = g_table.entries[index].routine;
    if (routine == nullptr) {
        throw std::runtime_error(std::string("Native routine is not bound: ") + kRoutineNames[index].name);
    }
    routine(rdram, &execution.context);
}

// Receive, Send and Jam: delivered external messages first, then one try without
// blocking; a blocking call that fails waits on the queue's list and is tried
// again from the start when the thread runs next.
HleProgress message_operation(uint8_t* rdram, Execution& execution, HleKind kind) {
    const uint32_t queue = guest::low32(execution.hle_args[0]);
    const uint32_t second = guest::low32(execution.hle_args[1]);
    const bool block = guest::low32(execution.hle_args[2]) == 1;

    hooks::dequeue_external_messages(rdram);
    const bool done = kind == HleKind::Receive ? hooks::do_recv(rdram, queue, second, false)
                                               : hooks::do_send(rdram, queue, second, kind == HleKind::Jam, false);
    if (done || !block) {
        execution.hle_result = done ? 0 : -1;
        execution.context.r[guest::v0] = done ? 0 : ~uint64_t{0};
        execution.hle_phase = HlePhase::Completed;
        return HleProgress::Ran;
    }
    const uint32_t self = hooks::this_thread();
    if (self == 0) {
        throw std::runtime_error("Blocking message operation without guest thread");
    }
    const uint32_t wait_list = kind == HleKind::Receive ? queue : queue + 4;
    hooks::thread_queue_insert(rdram, wait_list, self);
    guest::store_u16(rdram, self + kThreadStateOffset, kThreadWaiting);
    execution.hle_phase = HlePhase::Blocked;
    return HleProgress::Yield;
}

}  // namespace

std::span<const HleRoutine> hle_routines() { return {g_table.entries, kHleRoutineCount}; }

const char* hle_routine_name(uint64_t id) {
    const int index = find_index(id);
    return index < 0 ? nullptr : kRoutineNames[index].name;
}

bool bind_hle_routine(std::string_view name, EntryFunction routine) {
    const int index = find_index(hle_routine_id(name));
    if (index < 0 || name != kRoutineNames[index].name) {
        return false;
    }
    g_table.entries[index].routine = routine;
    index_routines();
    return true;
}

HleProgress advance_hle(uint8_t* rdram, Execution& execution) {
    const int index = find_index(execution.hle_id);
    if (index < 0) {
        const auto id = static_cast<unsigned long long>(execution.hle_id);
        std::fprintf(stderr, "P4A rejected unclassified continuation HLE: %llu\n", id);
        throw std::runtime_error("Unclassified continuation HLE " + std::to_string(id));
    }
    if (execution.hle_phase == HlePhase::Completed) {
        execution.hle_phase = HlePhase::Idle;
        return HleProgress::Finished;
    }
    if (execution.hle_phase != HlePhase::Issued && execution.hle_phase != HlePhase::Blocked) {
        throw std::runtime_error("Invalid continuation HLE phase");
    }
    if (t_hle_active) {
        throw std::runtime_error("Reentrant continuation HLE");
    }
    ActiveScope active;

    const HleKind kind = g_table.entries[index].kind;
    switch (kind) {
        case HleKind::Receive:
        case HleKind::Send:
        case HleKind::Jam:
            return message_operation(rdram, execution, kind);
        case HleKind::Stop: {
            const uint32_t target = guest::low32(execution.hle_args[0]);
            const uint32_t self = hooks::this_thread();
            if (target == 0 || target == self) {
                if (self == 0) {
                    throw std::runtime_error("Stop without guest thread");
                }
                // The routine is not called: the thread sleeps until restarted and
                // the call is retired when it runs again.
                guest::store_u16(rdram, self + kThreadStateOffset, kThreadStopped);
                execution.hle_phase = HlePhase::Completed;
                return HleProgress::Yield;
            }
            break;
        }
        case HleKind::Plain:
        case HleKind::Reschedule:
            break;
    }
    run_routine(rdram, execution, index);
    execution.hle_phase = HlePhase::Completed;
    return HleProgress::Ran;
}

bool hle_known(uint64_t id) { return find_index(id) >= 0; }

bool hle_replayable_from_safepoint(uint64_t id) {
    const int index = find_index(id);
    if (index < 0) {
        return false;
    }
    const HleKind kind = g_table.entries[index].kind;
    return kind == HleKind::Receive || kind == HleKind::Send || kind == HleKind::Jam;
}

uint64_t hle_id_for_token(EntryFunction routine) {
    if (routine == nullptr) {
        return 0;
    }
    for (size_t slot = routine_slot(routine);; slot = (slot + 1) & (kIdSlots - 1)) {
        const uint8_t entry = g_table.by_routine[slot];
        if (entry == 0) {
            return 0;
        }
        if (g_table.entries[entry - 1].routine == routine) {
            return g_table.entries[entry - 1].id;
        }
    }
}

bool hle_active() { return t_hle_active; }

void bind_hle_table(std::span<const EntryFunction, kHleRoutineCount> routines) {
    for (size_t i = 0; i < kHleRoutineCount; ++i) {
        g_table.entries[i].routine = routines[i];
    }
    index_routines();
}

bool bind_hle_routines(std::span<const RoutineBinding> routines) {
    bool all = true;
    for (const RoutineBinding& binding : routines) {
        all = bind_hle_routine(binding.name, binding.routine) && all;
    }
    return all;
}

}  // namespace phc::continuation
