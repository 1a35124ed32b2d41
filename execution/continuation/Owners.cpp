// The owner registry: the live owner of each guest thread address and every
// owner from its creation until its host thread has been joined, under one mutex.

#include "execution/continuation/Owners.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace phc::continuation {

namespace {

// Keeps track of which owner stands behind each guest thread and how long its memory must last. A
// new owner enters two maps: live, by guest address, until it is detached, and stored, by context
// pointer, until release_joined_owner frees it. The usual order is create, bind_worker on the new
// host thread, detach or finish, join, release. One mutex guards the maps and counters, while a
// thread-local pointer gives a host thread its own owner without a search.
struct OwnerRegistry {
    std::mutex mutex;
    std::map<uint32_t, ExecutionOwner*> live;  // not owning
    // The key points into the owner it maps to. The owner sits on the heap and is never moved, so
    // the key and the context pointers handed out stay valid until the entry is erased.
    std::map<const corevisor::UltraThreadContext*, std::unique_ptr<ExecutionOwner>> stored;
    // The last serial given out. It is never set back, so a serial names one owner for the whole
    // process, while logical_lifetime can be set to a saved value.
    uint64_t serial_counter = 0;
    uint64_t logical_lifetime = 0;
};

// Never destroyed: the owners hold the guest threads' host threads, and
// whatever ends the process may do so while those run.
OwnerRegistry& registry() {
    static OwnerRegistry* instance = new OwnerRegistry;
    return *instance;
}

// Set by bind_worker and not cleared on detach, so a detached thread can still reach its execution
// while it unwinds.
thread_local ExecutionOwner* t_current_owner = nullptr;

// Creation is refused at this value, because a wrapped counter would give out numbers already
// used.
constexpr uint64_t kCounterMax = std::numeric_limits<uint64_t>::max();

// Makes, stores and links a new owner; the lock is held by the caller.
ExecutionOwner& make_owner(OwnerRegistry& reg, uint32_t address, OSThread_t* thread) {
    // All checks come before the first change, so a refused owner leaves the maps, the counter and
    // the thread record as they were.
    if (address == 0 || thread == nullptr) {
        throw std::invalid_argument("Invalid execution owner");
    }
    if (reg.live.contains(address)) {
        throw std::logic_error("Thread already owned");
    }
    if (reg.serial_counter == kCounterMax) {
        throw std::overflow_error("Owner lifetime exhausted");
    }
    auto owner = std::make_unique<ExecutionOwner>();
    owner->serial = reg.serial_counter + 1;
    owner->address = address;
    owner->thread = thread;
    ExecutionOwner& made = *owner;
    // The key is taken through made, since owner is empty once it has been moved into the map.
    auto stored = reg.stored.emplace(&made.context, std::move(owner));
    try {
        reg.live.emplace(address, &made);
    } catch (...) {
        // Without this, a failed insert into live would leave a stored owner that no guest address
        // leads to.
        reg.stored.erase(stored.first);
        throw;
    }
    // The counter moves only after both inserts succeeded, so a failed creation uses up no serial.
    // The first owner gets 1.
    reg.serial_counter = made.serial;
    set_thread_host_context(thread, &made.context);
    return made;
}

// Ends the owner's life as a guest thread but keeps it in stored, since its host thread may still
// be running on that context. The address is free for a new owner at once. The lock is held by the
// caller.
void detach(OwnerRegistry& reg, ExecutionOwner& owner) {
    reg.live.erase(owner.address);
    set_thread_host_context(owner.thread, nullptr);
}

// A walk over all live owners, because the map is keyed by guest address and the caller has only
// the host pointer.
ExecutionOwner* live_owner_of(OwnerRegistry& reg, const OSThread_t* thread) {
    for (auto& [address, owner] : reg.live) {
        if (owner->thread == thread) {
            return owner;
        }
    }
    return nullptr;
}

// The address alone is not enough: if owner 4 is detached and owner 9 is made at the same address,
// a key with serial 4 finds the entry but is not live.
bool is_live(OwnerRegistry& reg, uint32_t address, uint64_t serial) {
    auto found = reg.live.find(address);
    return found != reg.live.end() && found->second->serial == serial;
}

ExecutionOwner& require_current() {
    if (t_current_owner == nullptr) {
        throw std::logic_error("No current execution owner");
    }
    return *t_current_owner;
}

}  // namespace

corevisor::UltraThreadContext* create_owner(uint32_t address, OSThread_t* thread, uint32_t entry, uint32_t argument) {
    OwnerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    // Checked before make_owner, so that an exhausted counter leaves no half-made owner behind.
    if (reg.logical_lifetime == kCounterMax) {
        throw std::overflow_error("Logical lifetime exhausted");
    }
    ExecutionOwner& owner = make_owner(reg, address, thread);
    owner.logical_lifetime = ++reg.logical_lifetime;
    owner.entry = entry;
    owner.argument = argument;
    return &owner.context;
}

corevisor::UltraThreadContext* create_restored_owner(const OwnerRecord& record, OSThread_t* thread, RestoreStart mode) {
    OwnerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (mode == RestoreStart::None) {
        throw std::invalid_argument("Restored owner needs a start mode");
    }
    // The counter must be restored before the owners. With it set to 7, records with lifetimes 1
    // to 7 are accepted and 8 is refused, so a later create_owner starts at 8 and cannot repeat a
    // restored one.
    if (record.logical_lifetime == 0 || record.logical_lifetime > reg.logical_lifetime) {
        throw std::logic_error("Restored logical lifetime outside the restored counter");
    }
    // Copy the frames first, so that an allocation failure leaves nothing made.
    std::vector<Frame> frames = record.frames;
    ExecutionOwner& owner = make_owner(reg, record.address, thread);
    owner.logical_lifetime = record.logical_lifetime;
    owner.entry = record.entry;
    owner.argument = record.argument;
    Execution& execution = owner.execution;
    execution.context = record.context;
    execution.frames = std::move(frames);
    execution.hle_id = record.hle_id;
    execution.hle_phase = record.hle_phase;
    execution.hle_args = record.hle_args;
    execution.hle_result = record.hle_result;
    execution.hle_tail = record.hle_tail;
    execution.rounding_mode = record.rounding_mode;
    execution.step_count = record.step_count;
    execution.started = record.started;
    execution.finished = record.finished;
    execution.pending_scheduler_op = record.pending_scheduler_op;
    owner.restore_start = mode;
    return &owner.context;
}

void bind_worker(corevisor::UltraThreadContext* context) {
    OwnerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    // Must run on the owner's own host thread, as the pointer is thread-local. The search uses
    // stored, so a thread whose owner was detached before it started can still bind; an unknown
    // context throws std::out_of_range.
    t_current_owner = reg.stored.at(context).get();
}

// Returns the context, which stays valid until released, or null when the thread has no live
// owner, as on a second call.
corevisor::UltraThreadContext* detach_owner(OSThread_t* thread) {
    OwnerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    ExecutionOwner* owner = live_owner_of(reg, thread);
    if (owner == nullptr) {
        return nullptr;
    }
    detach(reg, *owner);
    return &owner->context;
}

bool finish_current_owner() {
    OwnerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    ExecutionOwner* owner = t_current_owner;
    // False when another thread has detached this owner already, so only one side carries out the
    // detach.
    if (owner == nullptr || !is_live(reg, owner->address, owner->serial)) {
        return false;
    }
    detach(reg, *owner);
    return true;
}

void release_joined_owner(corevisor::UltraThreadContext* context) {
    OwnerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.stored.find(context);
    // Erasing destroys the context with its std::thread, and destroying a joinable std::thread
    // ends the process. A thread that was never started is not joinable either and may be
    // released.
    if (found == reg.stored.end() || is_live(reg, found->second->address, found->second->serial) ||
        found->second->context.host_thread.joinable()) {
        throw std::logic_error("Cannot release an unjoined or live execution owner");
    }
    reg.stored.erase(found);
}

uint64_t retire_all_owners() {
    OwnerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    while (!reg.live.empty()) {
        // Each detach erases the first entry, so the loop ends. It also writes to the thread
        // record, which must still be accessible.
        detach(reg, *reg.live.begin()->second);
    }
    // Signals owners detached earlier too, as their threads may still be asleep. The semaphore
    // keeps the count, so a thread not yet waiting passes its next wait.
    for (auto& [context, owner] : reg.stored) {
        owner->context.resume_semaphore.signal();
    }
    // The number of owners still to be joined and released, not just those detached here.
    return reg.stored.size();
}

Execution* current_execution() { return t_current_owner ? &t_current_owner->execution : nullptr; }

corevisor::UltraThreadContext* current_context() { return &require_current().context; }

OwnerKey current_owner_key() {
    const ExecutionOwner& owner = require_current();
    return {owner.address, owner.serial};
}

uint32_t current_entrypoint() { return require_current().entry; }

uint32_t current_argument() { return require_current().argument; }

bool owner_is_current() {
    OwnerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    const ExecutionOwner* owner = t_current_owner;
    return owner != nullptr && is_live(reg, owner->address, owner->serial);
}

// Hands the mode out once: a second call gets None.
RestoreStart take_restore_start() {
    OwnerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    ExecutionOwner& owner = require_current();
    const RestoreStart mode = owner.restore_start;
    owner.restore_start = RestoreStart::None;
    return mode;
}

corevisor::UltraThreadContext* context_for(OSThread_t* thread) {
    OwnerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    ExecutionOwner* owner = live_owner_of(reg, thread);
    if (owner == nullptr) {
        throw std::logic_error("Thread has no live execution owner");
    }
    return &owner->context;
}

uint32_t address_for(OSThread_t* thread) {
    OwnerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    ExecutionOwner* owner = live_owner_of(reg, thread);
    if (owner == nullptr) {
        throw std::logic_error("Thread has no live execution owner");
    }
    return owner->address;
}

bool key_is_live(OwnerKey key) {
    OwnerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    return is_live(reg, key.address, key.serial);
}

uint64_t live_owner_count() {
    OwnerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    return reg.live.size();
}

uint64_t stored_owner_count() {
    OwnerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    return reg.stored.size();
}

uint64_t total_registered_owners() {
    OwnerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    // Counts every owner made, restored ones included, and does not fall when owners are released.
    return reg.serial_counter;
}

uint64_t logical_lifetime_counter() {
    OwnerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    return reg.logical_lifetime;
}

// Copies only live owners. The mutex does not cover the executions themselves, so their threads
// must not be running game code meanwhile. The serial and restore_start are left out, since a
// restored owner gets new ones.
std::vector<OwnerRecord> export_owners() {
    OwnerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    std::vector<OwnerRecord> records;
    records.reserve(reg.live.size());
    // The live map is ordered by unsigned guest address already.
    for (const auto& [address, owner] : reg.live) {
        const Execution& execution = owner->execution;
        OwnerRecord& record = records.emplace_back();
        record.address = owner->address;
        record.logical_lifetime = owner->logical_lifetime;
        record.entry = owner->entry;
        record.argument = owner->argument;
        record.context = execution.context;
        record.frames = execution.frames;
        record.hle_id = execution.hle_id;
        record.hle_phase = execution.hle_phase;
        record.hle_args = execution.hle_args;
        record.hle_result = execution.hle_result;
        record.hle_tail = execution.hle_tail;
        record.rounding_mode = execution.rounding_mode;
        record.step_count = execution.step_count;
        record.started = execution.started;
        record.finished = execution.finished;
        record.pending_scheduler_op = execution.pending_scheduler_op;
    }
    return records;
}

void set_logical_lifetime_counter(uint64_t value) {
    OwnerRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    // A live owner could hold a lifetime above the new value, which create_owner would then give
    // out again.
    if (!reg.live.empty()) {
        throw std::logic_error("Logical lifetime counter changes only with no live owner");
    }
    reg.logical_lifetime = value;
}

}  // namespace phc::continuation
