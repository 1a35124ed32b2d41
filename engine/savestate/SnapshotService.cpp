/*
 * Runs capture and restore of the whole machine as transactions over a list of registered domains,
 * each entered through the quiescence module with a generation number. Both lean on capture_all,
 * which fills one snapshot domain by domain: capture hands the copy out, while restore uses it for
 * the rollback copy and again inside install_timeline to read back what was installed. Restore
 * does every check that can refuse a snapshot before it retires anything, so later failures go
 * through a second install_timeline with the rollback copy. If that fails too, restart_needed_
 * blocks all further transactions.
 */
#include "engine/savestate/SnapshotService.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "engine/savestate/Canonical.h"
#include "engine/savestate/GuestMemoryCapture.h"
#include "engine/savestate/Validate.h"
#include "execution/quiescence/Quiescence.h"

namespace phc::savestate {
namespace {

namespace quiescence = phc::quiescence;

// Capture and install walk these two lists, not the registration order. A domain whose id is
// missing from a list would still count in available() but would be skipped by that walk without
// an error, so a new id has to go into both.
constexpr std::array<DomainId, 10> kCaptureOrder = {
    DomainId::Continuations, DomainId::Scheduler, DomainId::Time,  DomainId::Vi,       DomainId::Overlays,
    DomainId::Rsp,           DomainId::Audio,     DomainId::Input, DomainId::Renderer, DomainId::Memory,
};
constexpr std::array<DomainId, 10> kInstallOrder = {
    DomainId::Memory, DomainId::Time,          DomainId::Scheduler, DomainId::Vi,    DomainId::Overlays,
    DomainId::Rsp,    DomainId::Continuations, DomainId::Renderer,  DomainId::Audio, DomainId::Input,
};

// Indexed by the numeric value of FaultPoint, so the order must follow the enum: entry 9 is
// "before-renderer", matching BeforeRenderer = 9.
const char* const kFaultNames[] = {
    "none",           "after-retire",   "after-memory",  "after-time",          "after-scheduler",
    "after-vi",       "after-overlays", "after-rsp",     "after-continuations", "before-renderer",
    "after-renderer", "after-audio",    "post-validate", "during-rollback",
};

// The fault point that follows the install of a domain; None for input.
FaultPoint fault_after(DomainId id) {
    switch (id) {
        case DomainId::Memory:
            return FaultPoint::AfterMemory;
        case DomainId::Time:
            return FaultPoint::AfterTime;
        case DomainId::Scheduler:
            return FaultPoint::AfterScheduler;
        case DomainId::Vi:
            return FaultPoint::AfterVi;
        case DomainId::Overlays:
            return FaultPoint::AfterOverlays;
        case DomainId::Rsp:
            return FaultPoint::AfterRsp;
        case DomainId::Continuations:
            return FaultPoint::AfterContinuations;
        case DomainId::Renderer:
            return FaultPoint::AfterRenderer;
        case DomainId::Audio:
            return FaultPoint::AfterAudio;
        default:
            return FaultPoint::None;
    }
}

using Clock = std::chrono::steady_clock;

// Whole microseconds, rounded down: 1,999 ns gives 1.
uint64_t since_us(Clock::time_point start) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()) /
           1000;
}

// Runs one domain operation; an exception becomes its failure text.
template <typename Operation>
bool guarded(std::string& error, Operation operation) {
    try {
        return operation();
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown exception";
    }
    return false;
}

// Writes error only when the fault fires, so an earlier text survives a miss. A request of None
// matches no point, which is how a normal run passes through the checks.
bool fault_fires(FaultPoint requested, FaultPoint point, std::string& error) {
    if (requested == FaultPoint::None || requested != point) {
        return false;
    }
    error = std::string("injected fault: ") + fault_name(point);
    return true;
}

std::string hex16(uint64_t value) {
    // 16 digits and the terminator; 255 becomes "00000000000000ff".
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

std::string restore_failure_notice(const Result& result) {
    if (result.rollback_failed)
        return kRestartNeeded;
    return "Load failed: " + result.error;
}

const char* fault_name(FaultPoint fault) {
    const auto index = static_cast<uint8_t>(fault);
    // The bound check covers values cast from outside the enum: 13 is the last name, 14 gives
    // "invalid".
    return index < std::size(kFaultNames) ? kFaultNames[index] : "invalid";
}

// The raw pointer is dereferenced here and kept for all later transactions, so it must be non-null
// and stay alive as long as the service is used.
void SnapshotService::add(Domain* domain) {
    if (find(domain->id()) != nullptr) {
        throw std::logic_error("duplicate savestate domain");
    }
    domains_.push_back(domain);
}

Domain* SnapshotService::find(DomainId id) const {
    for (Domain* domain : domains_) {
        if (domain->id() == id)
            return domain;
    }
    return nullptr;
}

uint32_t SnapshotService::available() const {
    uint32_t bits = 0;
    for (Domain* domain : domains_) {
        // One domain may answer for further ids through its extra bits, so the mask can hold more
        // bits than there are registered domains. Captures stamp this mask into the snapshot and
        // restore demands an exact match.
        bits |= domain_bit(domain->id()) | domain->extra_domains();
    }
    return bits;
}

void SnapshotService::step(const char* name) const {
    // Calling an empty std::function throws, so the test is what makes the observer optional.
    if (step_observer)
        step_observer(name);
}

void SnapshotService::begin_all(Transaction transaction) {
    // Registration order, as in end_all and the retire pass; the capture and install orders do not
    // apply here.
    for (Domain* domain : domains_)
        domain->begin(transaction);
}

void SnapshotService::end_all(Transaction transaction, bool committed) {
    for (Domain* domain : domains_)
        domain->end(transaction, committed);
}

bool SnapshotService::capture_all(InMemorySnapshot& snapshot, Result& result, std::string& error, Digests digests) {
    // The memory buffers keep their room (emptied): the copy goes into pages
    // the host has mapped already instead of faulting in fresh ones while the
    // game is frozen.
    GuestMemory room = std::move(snapshot.memory);
    // The buffers were moved out first because this assignment would otherwise drop them; clear()
    // then empties them but keeps their capacity.
    snapshot = InMemorySnapshot{};
    room.pages.clear();
    room.data.clear();
    snapshot.memory.pages = std::move(room.pages);
    snapshot.memory.data = std::move(room.data);
    snapshot.set_build(identity_);
    snapshot.domain_bits = available();
    for (DomainId id : kCaptureOrder) {
        Domain* domain = find(id);
        if (domain == nullptr)
            continue;
        const auto start = Clock::now();
        std::string e;
        // The first failure stops the walk and leaves the snapshot partly filled. The domain's own
        // failure code goes into the result, so callers can classify the cause without reading the
        // text.
        if (!guarded(e, [&] { return domain->capture(snapshot, e); })) {
            error = std::string("capture ") + domain_name(id) + ": " + e;
            result.code = domain->failure_code();
            return false;
        }
        result.phases.push_back({std::string("capture-") + domain_name(id), since_us(start)});
    }
    // With AfterResume the hashes stay at their defaults, and the caller must compute them before
    // comparing or storing them.
    if (digests == Digests::WhileFrozen) {
        const auto start = Clock::now();
        snapshot.hashes = compute_hashes(snapshot);
        result.phases.push_back({"hash", since_us(start)});
    }
    // Refreshed by every successful capture, including the rollback copy and the read-back after
    // an install, so memory() describes the latest of these. Without a MemoryDomain the old
    // metrics stay.
    if (auto* memory = dynamic_cast<MemoryDomain*>(find(DomainId::Memory))) {
        memory_ = memory->metrics();
    }
    return true;
}

void SnapshotService::finish_digests(InMemorySnapshot& snapshot, Result& result) {
    // Makes a second call harmless: the flag is cleared at the end, so the hash time is not added
    // twice.
    if (!result.digests_pending)
        return;
    const auto start = Clock::now();
    if (result.nonzero_pending) {
        // The count goes into this result only; the service's own memory() metrics are not
        // updated.
        snapshot.hashes = compute_hashes_counting(snapshot, result.memory.nonzero_bytes);
        result.nonzero_pending = false;
    } else {
        snapshot.hashes = compute_hashes(snapshot);
    }
    result.hashes = snapshot.hashes;
    const uint64_t hash_us = since_us(start);
    result.phases.push_back({"hash", hash_us});
    // capture() stopped its clock before this work, so the time is added: a 4,000 us capture with
    // a 1,500 us hash reports 5,500 us.
    result.total_us += hash_us;
    result.digests_pending = false;
}

Result SnapshotService::capture(uint64_t generation, InMemorySnapshot& out, Digests digests) {
    const auto start = Clock::now();
    Result result;
    // Tested before the transaction is opened, so a refusal has nothing to close.
    if (restart_needed_) {
        result.error = kRestartNeeded;
        result.code = FailureCode::Failed;
        return result;
    }
    if (!quiescence::begin_transaction(generation, quiescence::State::Capture)) {
        result.error = "capture requires the matching Frozen generation";
        result.code = FailureCode::Failed;
        return result;
    }
    begin_all(Transaction::Capture);
    step("capture-begin");
    // A separate object takes the copy so that a failure halfway leaves the contents of `out` as
    // they were.
    InMemorySnapshot captured;
    // Only empty buffers are lent. If `out` still holds memory, that data must survive a failed
    // capture, so the copy allocates its own.
    const bool lend = out.memory.pages.empty() && out.memory.data.empty();
    if (lend) {
        captured.memory.pages = std::move(out.memory.pages);
        captured.memory.data = std::move(out.memory.data);
    }
    std::string error;
    // A capture whose digests follow the resume counts the copy's non-zero
    // bytes then too: the game waits for neither.
    auto* memory = dynamic_cast<MemoryDomain*>(find(DomainId::Memory));
    const bool count_later = memory != nullptr && digests == Digests::AfterResume;
    if (count_later)
        memory->set_nonzero_count(NonzeroCount::Later);
    // Guarded as a whole, so that an exception from outside the domain calls, such as a failed
    // allocation, still reaches the cleanup below.
    const bool ok = guarded(error, [&] { return capture_all(captured, result, error, digests); });
    // Put back before the outcome is looked at, so the deferred mode never leaks into a later
    // capture, such as a rollback copy.
    if (count_later)
        memory->set_nonzero_count(NonzeroCount::Now);
    step("capture-end");
    // Passed as not committed even on success, since a capture installs nothing.
    end_all(Transaction::Capture, false);
    quiescence::end_transaction(generation);
    result.total_us = since_us(start);
    if (!ok) {
        // Returns the lent room, emptied of any partial copy, so `out` again has no pages and can
        // lend to the next attempt.
        if (lend) {
            captured.memory.pages.clear();
            captured.memory.data.clear();
            out.memory.pages = std::move(captured.memory.pages);
            out.memory.data = std::move(captured.memory.data);
        }
        result.error = error;
        // An exception outside a domain's capture sets no code; this keeps a failed result from
        // carrying None.
        if (result.code == FailureCode::None)
            result.code = FailureCode::Failed;
        return result;
    }
    result.hashes = captured.hashes;
    result.digests_pending = digests == Digests::AfterResume;
    result.nonzero_pending = count_later;
    result.memory = memory_;
    result.payload_bytes = payload_bytes(captured);
    out = std::move(captured);
    result.ok = true;
    return result;
}

// Does not undo anything on failure: after a false return the machine may be partly retired or
// installed, and the caller must reinstall another snapshot. Needs an open transaction and a
// snapshot that has already been validated.
bool SnapshotService::install_timeline(const InMemorySnapshot& snapshot, FaultPoint fault, Result& result,
                                       std::string& error, bool memory_digest_known) {
    const auto start = Clock::now();
    step("retire");
    // All domains retire before the first install, so no domain is still holding its old timeline
    // when another one receives new state.
    for (Domain* domain : domains_) {
        std::string e;
        if (!guarded(e, [&] { return domain->retire(e); })) {
            error = std::string("retire ") + domain_name(domain->id()) + ": " + e;
            return false;
        }
    }
    result.phases.push_back({"retire-owners", since_us(start)});
    if (fault_fires(fault, FaultPoint::AfterRetire, error))
        return false;

    for (DomainId id : kInstallOrder) {
        Domain* domain = find(id);
        if (domain == nullptr)
            continue;
        // This test and the one after each install come after the null check, so a domain's fault
        // points can fire only if that domain is registered.
        if (id == DomainId::Renderer && fault_fires(fault, FaultPoint::BeforeRenderer, error))
            return false;
        const auto begun = Clock::now();
        step(domain_name(id));
        std::string e;
        if (!guarded(e, [&] { return domain->install(snapshot, e); })) {
            error = std::string("install ") + domain_name(id) + ": " + e;
            return false;
        }
        result.phases.push_back({std::string("install-") + domain_name(id), since_us(begun)});
        const FaultPoint after = fault_after(id);
        if (after != FaultPoint::None && fault_fires(fault, after, error))
            return false;
    }

    const auto verify = Clock::now();
    step("post-validate");
    // Guest memory is checked in place against the installed record: when it
    // matches, its digest is the record's, and only the other domains are
    // digested. Otherwise it is copied and digested like the rest.
    InMemorySnapshot check;
    // Keeps the read-back's own phases and code out of the caller's result.
    Result scratch;
    std::string e;
    auto* memory = dynamic_cast<MemoryDomain*>(find(DomainId::Memory));
    // Lends the domain a pointer into the snapshot for the length of the read-back. It is cleared
    // before the first return below, so it cannot outlive the snapshot.
    if (memory != nullptr)
        memory->expect(&snapshot.memory);
    const bool captured = guarded(e, [&] { return capture_all(check, scratch, e, Digests::AfterResume); });
    const bool matched = memory != nullptr && memory->matched();
    if (memory != nullptr)
        memory->expect(nullptr);
    if (!captured) {
        error = "post-install export failed: " + e;
        return false;
    }
    constexpr uint32_t kMemoryBit = 1u << static_cast<uint32_t>(DomainId::Memory);
    // Slot 0 is guest memory. On a match its bit is masked out (~1 is 0xfffffffe) and the slot is
    // filled in below; otherwise all domains are digested.
    check.hashes = compute_domain_hashes(check, matched ? ~kMemoryBit : ~0u);
    DomainHashes expected = snapshot.hashes;
    // Settles slot 0 on both sides. A known digest is reused. An unknown one is hashed from the
    // snapshot here, whether or not memory matched, because expected and the aggregate need a real
    // value. On a match the same value goes to both sides, so memory compares equal; without one,
    // check keeps the digest of what was read back.
    if (matched || !memory_digest_known) {
        const uint64_t saved =
            memory_digest_known ? snapshot.hashes.domain[0] : hash_domain(snapshot, DomainId::Memory);
        expected.domain[0] = saved;
        if (matched)
            check.hashes.domain[0] = saved;
    }
    // Has to follow the slot 0 substitution, since the aggregate is built from the domain digests.
    check.hashes.aggregate = aggregate_hash(check, check.hashes.domain);
    const DomainId mismatch = first_mismatch(expected, check.hashes, snapshot.domain_bits);
    // domain_at(kDomainCount), one past the last domain, means no mismatch.
    if (mismatch != domain_at(kDomainCount)) {
        error = std::string("post-install hash mismatch in ") + domain_name(mismatch);
        // Lists every differing domain, not just the first, each as name:expected!=actual.
        for (uint32_t d = 0; d < kDomainCount; ++d) {
            if ((snapshot.domain_bits & (1u << d)) != 0 && expected.domain[d] != check.hashes.domain[d]) {
                error += std::string(" ") + domain_name(domain_at(d)) + ":" + hex16(expected.domain[d]) +
                         "!=" + hex16(check.hashes.domain[d]);
            }
        }
        return false;
    }
    result.phases.push_back({"post-validate", since_us(verify)});
    result.hashes = check.hashes;
    // The last fault point fires after the checks have passed, so a test can force a rollback from
    // a fully installed and verified state.
    return !fault_fires(fault, FaultPoint::PostValidate, error);
}

Result SnapshotService::restore(uint64_t generation, const InMemorySnapshot& snapshot, FaultPoint fault) {
    const auto start = Clock::now();
    Result result;
    if (restart_needed_) {
        result.error = kRestartNeeded;
        result.code = FailureCode::Failed;
        return result;
    }
    if (!quiescence::begin_transaction(generation, quiescence::State::Restore)) {
        result.error = "restore requires the matching Frozen generation";
        result.code = FailureCode::Failed;
        return result;
    }
    begin_all(Transaction::Restore);
    const auto validate_start = Clock::now();
    // Usable only until the first retire: it closes the transaction as not committed and
    // reinstalls nothing, which is right only while the live state is untouched.
    auto reject = [&](std::string error, FailureCode code = FailureCode::Failed) {
        result.error = std::move(error);
        result.code = code;
        end_all(Transaction::Restore, false);
        quiescence::end_transaction(generation);
        result.total_us = since_us(start);
        return result;
    };

    std::string e;
    if (!validate_snapshot(snapshot, e))
        return reject("invalid snapshot: " + e);
    if (snapshot.build() != identity_)
        return reject("snapshot belongs to a different build/corpus");
    // Equality, not a subset test: a snapshot with an extra domain is refused just like one that
    // lacks a domain.
    if (snapshot.domain_bits != available())
        return reject("snapshot domain set differs from available adapters");
    // Every domain gets to object before any of them changes, and its failure code is passed on to
    // the caller.
    for (Domain* domain : domains_) {
        std::string v;
        if (!guarded(v, [&] { return domain->validate(snapshot, v); })) {
            return reject(std::string("validate ") + domain_name(domain->id()) + ": " + v, domain->failure_code());
        }
    }
    result.phases.push_back({"validate", since_us(validate_start)});

    const auto rollback_start = Clock::now();
    step("rollback-capture");
    InMemorySnapshot rollback;
    {
        Result scratch;
        std::string c;
        if (!guarded(c, [&] { return capture_all(rollback, scratch, c, Digests::AfterResume); })) {
            return reject("rollback capture failed (timeline intact): " + c);
        }
    }
    // The rollback copy's memory digest is taken only if the rollback's own
    // verification needs it (its memory did not match in place).
    constexpr uint32_t kMemoryBit = 1u << static_cast<uint32_t>(DomainId::Memory);
    // Leaves slot 0 unfilled, which is why the rollback install below passes false for
    // memory_digest_known. The two must change together.
    rollback.hashes = compute_domain_hashes(rollback, ~kMemoryBit);
    result.phases.push_back({"rollback-capture", since_us(rollback_start)});
    result.rollback_bytes = payload_bytes(rollback);

    // DuringRollback is turned into AfterMemory for both installs: the first fails once memory is
    // in, which starts the rollback, and that fails at the same point, ending in rollback_failed.
    const bool during_rollback = fault == FaultPoint::DuringRollback;
    // The install walks the page map the rollback copy just read.
    auto* memory = dynamic_cast<MemoryDomain*>(find(DomainId::Memory));
    if (memory != nullptr)
        memory->reuse_capture_map(true);
    std::string install_error;
    const bool installed =
        install_timeline(snapshot, during_rollback ? FaultPoint::AfterMemory : fault, result, install_error);
    // Switched off on either outcome, so the reuse covers this install and its read-back but not
    // the rollback, which runs after memory may have changed.
    if (memory != nullptr)
        memory->reuse_capture_map(false);
    if (installed) {
        step("commit");
        // The one place that reports committed as true to the domains.
        end_all(Transaction::Restore, true);
        quiescence::end_transaction(generation);
        result.ok = true;
        result.payload_bytes = payload_bytes(snapshot);
        result.total_us = since_us(start);
        return result;
    }

    // Kept even when the rollback succeeds: the restore still counts as failed, with ok false and
    // rolled_back telling that the old state is back.
    result.error = install_error;
    result.code = FailureCode::Failed;
    const auto undo = Clock::now();
    step("rollback");
    Result scratch;
    std::string rollback_error;
    if (install_timeline(rollback, during_rollback ? FaultPoint::AfterMemory : FaultPoint::None, scratch,
                         rollback_error, false)) {
        end_all(Transaction::Restore, false);
        quiescence::end_transaction(generation);
        result.rolled_back = true;
        // Replaces any digests from the failed install with those of the state now live.
        result.hashes = scratch.hashes;
        result.phases.push_back({"rollback", since_us(undo)});
    } else {
        // The live state is neither the snapshot nor the pre-restore one: keep
        // the game frozen in Restore and tell the caller a restart is needed.
        result.rollback_failed = true;
        // Nothing in the class clears this flag, so the refusal lasts for the life of the service
        // object.
        restart_needed_ = true;
        result.rollback_error = rollback_error;
        std::fprintf(stderr, "SAVESTATE rollback failed: %s (%s); %s\n", rollback_error.c_str(), result.error.c_str(),
                     kRestartNeeded);
    }
    result.total_us = since_us(start);
    return result;
}

}  // namespace phc::savestate
