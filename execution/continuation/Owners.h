#pragma once
// Guest-thread owners: the one continuation owner of each guest N64 thread holds
// the thread's Execution and its host context and ties them to the thread record
// in RDRAM. The OS layer creates, binds, detaches and releases owners; savestates
// export them as OwnerRecord values, retire them all and recreate them. One mutex
// (the owners mutex) guards the owner maps and counters; the calling thread's own
// owner is a thread-local pointer read without the lock.

#include <cstdint>
#include <vector>

#include "execution/continuation/Execution.h"
#include "execution/continuation/GuestThread.h"

namespace phc::continuation {

// How the host thread of a restored owner begins.
enum class RestoreStart : uint8_t {
    None = 0,             // refused by create_restored_owner
    WaitForResume = 1,    // waits until the scheduler resumes it
    ParkUntilResume = 2,  // parks until the restored game resumes
};

// The identity of one owner; a re-created thread record gets a new serial.
struct OwnerKey {
    uint32_t address;
    uint64_t serial;
    bool operator==(const OwnerKey&) const = default;
};

struct ExecutionOwner {
    uint32_t address = 0;
    uint64_t serial = 0;
    OSThread_t* thread = nullptr;
    corevisor::UltraThreadContext context;
    Execution execution;
    uint64_t logical_lifetime = 0;
    uint32_t entry = 0;
    uint32_t argument = 0;
    RestoreStart restore_start = RestoreStart::None;
};

// The savestate form of one live owner (no serial, thread pointer or host thread:
// those belong to one process run).
struct OwnerRecord {
    uint32_t address = 0;
    uint64_t logical_lifetime = 0;
    uint32_t entry = 0;
    uint32_t argument = 0;
    relux_context context{};
    std::vector<Frame> frames;
    uint64_t hle_id = 0;
    HlePhase hle_phase = HlePhase::Idle;
    std::array<uint64_t, 4> hle_args{};
    int32_t hle_result = 0;
    uint8_t hle_tail = 0;
    uint32_t rounding_mode = 0;
    uint64_t step_count = 0;
    uint8_t started = 0;
    uint8_t finished = 0;
    PendingSchedulerOp pending_scheduler_op = PendingSchedulerOp::None;
};

// Lifecycle (the OS layer). Errors keep the maps and counters unchanged.
// invalid_argument "Invalid execution owner"; logic_error "Thread already owned";
// overflow_error "Owner lifetime exhausted", "Logical lifetime exhausted".
corevisor::UltraThreadContext* create_owner(uint32_t address, OSThread_t* thread, uint32_t entry, uint32_t argument);
// An owner rebuilt from a savestate (the savestate continuation domain). Adds
// invalid_argument "Restored owner needs a start mode" and logic_error "Restored
// logical lifetime outside the restored counter".
corevisor::UltraThreadContext* create_restored_owner(const OwnerRecord& record, OSThread_t* thread, RestoreStart mode);
// Binds the calling host thread to the owner of `context`; std::out_of_range when
// no stored owner has it.
void bind_worker(corevisor::UltraThreadContext* context);
// Ends the ownership of a thread that another thread destroys; null when it has
// no live owner.
corevisor::UltraThreadContext* detach_owner(OSThread_t* thread);
// Ends the calling thread's ownership after its entry returned; false when it was
// no longer the live owner.
bool finish_current_owner();
// Frees an owner whose host thread has been joined; logic_error "Cannot release
// an unjoined or live execution owner" otherwise.
void release_joined_owner(corevisor::UltraThreadContext* context);
// Detaches every live owner and posts every stored owner's resume semaphore once;
// returns the number of stored owners.
uint64_t retire_all_owners();

// The calling host thread's owner, without the lock. current_execution returns
// null on an unbound thread; the others throw logic_error "No current execution
// owner".
Execution* current_execution();
corevisor::UltraThreadContext* current_context();
OwnerKey current_owner_key();
uint32_t current_entrypoint();
uint32_t current_argument();

// Under the lock.
bool owner_is_current();
RestoreStart take_restore_start();
// logic_error "Thread has no live execution owner" when the record has none.
corevisor::UltraThreadContext* context_for(OSThread_t* thread);
uint32_t address_for(OSThread_t* thread);
bool key_is_live(OwnerKey key);
uint64_t live_owner_count();
uint64_t stored_owner_count();
uint64_t total_registered_owners();
uint64_t logical_lifetime_counter();

// Savestates. export_owners reads executions unlocked: the game must be frozen.
std::vector<OwnerRecord> export_owners();
// logic_error "Logical lifetime counter changes only with no live owner".
void set_logical_lifetime_counter(uint64_t value);

}  // namespace phc::continuation
