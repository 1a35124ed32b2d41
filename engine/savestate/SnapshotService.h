#pragma once
// The snapshot service: turns the domains into two transactions over the whole
// machine while the game is frozen. capture fills one snapshot from every
// domain and stamps it with its digests; restore validates a snapshot, takes a
// rollback copy of the live state, installs the snapshot domain by domain,
// checks the result against the snapshot's digests and reinstalls the rollback
// copy when anything fails. A fault point injects a failure into the install
// sequence so tests can drive every rollback path.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/savestate/Domains.h"
#include "engine/savestate/Snapshot.h"

namespace phc::savestate {

struct PhaseTiming {
    std::string name;
    uint64_t duration_us = 0;
    bool operator==(const PhaseTiming&) const = default;
};

struct Result {
    bool ok = false;
    bool rolled_back = false;
    bool rollback_failed = false;
    std::string error;
    // The cause of a failure (None on success); what callers classify by.
    FailureCode code = FailureCode::None;
    std::string rollback_error;
    DomainHashes hashes;
    uint64_t total_us = 0;
    std::vector<PhaseTiming> phases;
    MemoryMetrics memory;
    uint64_t payload_bytes = 0;
    uint64_t rollback_bytes = 0;
    // A capture that left its digests for after the resume (Digests::AfterResume):
    // the snapshot's hashes are not filled until SnapshotService::finish_digests.
    bool digests_pending = false;
    // Such a capture's memory.nonzero_bytes also waits for finish_digests.
    bool nonzero_pending = false;
};

// When a capture computes the snapshot's digests: inside the freeze, or
// after the game has resumed (the snapshot is a copy by then; the digests of a
// copy are those of the state it copied).
enum class Digests : uint8_t { WhileFrozen, AfterResume };

enum class FaultPoint : uint8_t {
    None = 0,
    AfterRetire = 1,
    AfterMemory = 2,
    AfterTime = 3,
    AfterScheduler = 4,
    AfterVi = 5,
    AfterOverlays = 6,
    AfterRsp = 7,
    AfterContinuations = 8,
    BeforeRenderer = 9,
    AfterRenderer = 10,
    AfterAudio = 11,
    PostValidate = 12,
    DuringRollback = 13,
};

// "none", "after-retire", ... "during-rollback"; "invalid" above 13.
const char* fault_name(FaultPoint fault);

// What the user is told when a restore failed and so did its rollback: the
// machine is in no known state and the program must be restarted.
inline constexpr const char* kRestartNeeded =
    "Load failed and the previous state could not be restored. Please restart the program.";

// The notice for a restore that did not commit: kRestartNeeded after a failed
// rollback, else "Load failed: " + the error.
std::string restore_failure_notice(const Result& result);

class SnapshotService {
public:
    // Called with the name of each step as it starts.
    std::function<void(const char*)> step_observer;

    // Appends a domain (not owned). std::logic_error "duplicate savestate domain"
    // for a second domain of one id; the list is then unchanged.
    void add(Domain* domain);
    Domain* find(DomainId id) const;
    // For each domain: its bit and its extra bits.
    uint32_t available() const;
    void step(const char* name) const;

    void set_identity(const BuildIdentity& identity) { identity_ = identity; }
    const BuildIdentity& identity() const { return identity_; }
    const MemoryMetrics& memory() const { return memory_; }
    // True once a rollback failed: the machine stays frozen in Restore and every
    // later capture or restore is refused with kRestartNeeded, touching nothing.
    bool restart_needed() const { return restart_needed_; }

    // The capture body without a transaction (also the rollback copy and the
    // verification after an install). The snapshot is replaced; its memory
    // buffers keep their room.
    bool capture_all(InMemorySnapshot& snapshot, Result& result, std::string& error,
                     Digests digests = Digests::WhileFrozen);
    // One Capture transaction on the frozen generation; `out` is replaced only
    // on success. An `out` with no memory pages lends the room of its memory
    // buffers to the copy (a snapshot written before, emptied, keeps the copy
    // from faulting in fresh pages while the game is frozen). With
    // Digests::AfterResume the result has digests_pending set and the caller
    // runs finish_digests once the game runs again.
    Result capture(uint64_t generation, InMemorySnapshot& out, Digests digests = Digests::WhileFrozen);
    // Fills the snapshot's digests and the result's hashes (with a "hash"
    // phase), and the count of non-zero memory bytes, for a capture that left
    // them pending; nothing otherwise.
    static void finish_digests(InMemorySnapshot& snapshot, Result& result);
    // Retire, install in install order, verify: guest memory against the
    // snapshot's record in place, the other domains by digests. Without
    // `memory_digest_known` the snapshot's memory digest is not filled in and
    // is taken only when memory does not match.
    bool install_timeline(const InMemorySnapshot& snapshot, FaultPoint fault, Result& result, std::string& error,
                          bool memory_digest_known = true);
    // One Restore transaction on the frozen generation. After a failed rollback
    // the transaction stays open (the machine stays frozen in Restore) and
    // `rollback_failed` is set.
    Result restore(uint64_t generation, const InMemorySnapshot& snapshot, FaultPoint fault = FaultPoint::None);

private:
    void begin_all(Transaction transaction);
    void end_all(Transaction transaction, bool committed);

    std::vector<Domain*> domains_;
    BuildIdentity identity_;
    MemoryMetrics memory_;
    bool restart_needed_ = false;
};

}  // namespace phc::savestate
