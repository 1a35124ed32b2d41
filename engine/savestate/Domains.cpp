/*
 * Moves each part of the frozen machine between the running services and an InMemorySnapshot, one
 * class per part. Capture reads a service into the snapshot, validate compares the snapshot with
 * this build, and install writes it back; a failing step returns false with its reason in the
 * error string. Guest threads need the most care: their old owners must be retired before install
 * builds new ones, and both steps wait for other threads with a timeout. The scheduler's begin and
 * end bracket a transaction so that its external inbox stays sealed meanwhile. The memory domain
 * carries its touched-page map from a capture to a later install.
 */
#include "engine/savestate/Domains.h"

#include <cerrno>
#include <cfenv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "corevisor/src/audio/Audio.h"
#include "corevisor/src/messages/Messages.h"
#include "corevisor/src/renderer/Renderer.h"
#include "corevisor/src/threads/Threads.h"
#include "corevisor/src/timers/Timers.h"
#include "corevisor/src/vi/Vi.h"
#include "engine/savestate/GuestMemoryCapture.h"
#include "execution/continuation/Continuation.h"
#include "execution/quiescence/Quiescence.h"
#include "librelux/src/overlays/Overlays.h"

namespace phc::savestate {
namespace {

namespace continuation = phc::continuation;
namespace quiescence = phc::quiescence;

bool fail(std::string& error, const char* text) {
    error = text;
    return false;
}

// Sleeps 50 microseconds, restarting the sleep when a signal interrupts it.
void pause_briefly() {
    timespec request{0, 50'000};
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) {
        request = remaining;
    }
}

// Polls `done` until it holds or the deadline (start + timeout) passes.
template <typename Done>
bool wait_until(uint64_t timeout_ms, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // Asks once more after the deadline, since the condition may have come true between
            // the check above and the clock reading. A timeout of 0 therefore still tests the
            // condition.
            return done();
        }
        pause_briefly();
    }
}

// Phases 0 and 3 count as idle; every other value counts as inside a call.
bool hle_in_flight(uint8_t phase) { return phase != 0 && phase != 3; }

FrameState to_state(const continuation::Frame& frame) {
    FrameState state;
    state.function = frame.id;
    state.resume = frame.resume_state;
    state.save0 = frame.saved[0];
    state.save1 = frame.saved[1];
    state.save2 = frame.saved[2];
    // The fourth saved word is stored as two 32-bit halves, low half first: 0x1111111122222222
    // gives save3 0x22222222 and save4 0x11111111. to_frame joins them again, so the two functions
    // must change together.
    state.save3 = static_cast<uint32_t>(frame.saved[3]);
    state.save4 = static_cast<uint32_t>(frame.saved[3] >> 32);
    state.scratch = frame.scratch;
    return state;
}

continuation::Frame to_frame(const FrameState& state) {
    continuation::Frame frame;
    frame.id = state.function;
    frame.resume_state = state.resume;
    frame.saved = {state.save0, state.save1, state.save2, uint64_t{state.save3} | (uint64_t{state.save4} << 32)};
    frame.scratch = state.scratch;
    return frame;
}

}  // namespace

// The FE_ constants differ between host platforms, so the snapshot stores the MIPS number instead.
// The throw is not caught in ContinuationDomain::capture and passes on to its caller.
uint8_t mips_rounding_mode(uint32_t host_mode) {
    switch (host_mode) {
        case FE_TONEAREST:
            return 0;
        case FE_TOWARDZERO:
            return 1;
        case FE_UPWARD:
            return 2;
        case FE_DOWNWARD:
            return 3;
        default:
            throw std::runtime_error("unknown host rounding mode");
    }
}

uint32_t host_rounding_mode(uint8_t mips_mode) {
    static constexpr uint32_t kHost[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    // The mask keeps the index inside the table whatever byte a snapshot holds: 5 is read as 1,
    // toward zero.
    return kHost[mips_mode & 3];
}

// Defaults for domains that have nothing to check, nothing to end before an install and no work at
// the transaction's edges.
bool Domain::validate(const InMemorySnapshot&, std::string&) const { return true; }
bool Domain::retire(std::string&) { return true; }
void Domain::begin(Transaction) {}
void Domain::end(Transaction, bool) {}

// ---- Memory ----

bool MemoryDomain::capture(InMemorySnapshot& snapshot, std::string&) {
    // The normalizer is handed the snapshot while it is being filled, so any part it reads must
    // have been captured before memory.
    std::vector<NormalizedSlot> slots = normalizer_ ? normalizer_(snapshot) : std::vector<NormalizedSlot>{};
    matched_ = expected_ != nullptr && memory_matches(base_, extent_, slots, *expected_);
    // Forgets the map of the previous capture first. When the record matches, no copy is made, and
    // an old map must not stay behind for install to use.
    touched_.known = false;
    if (matched_)
        return true;
    capture_memory(base_, extent_, std::move(slots), snapshot.memory, &metrics_, nonzero_count_, &touched_);
    return true;
}

bool MemoryDomain::validate(const InMemorySnapshot& snapshot, std::string& error) const {
    // install_memory is given only the base and the saved memory, not this domain's extent, so
    // this comparison is what ties the saved size to the running one.
    if (snapshot.memory.extent != extent_) {
        return fail(error, "memory extent differs");
    }
    return true;
}

bool MemoryDomain::install(const InMemorySnapshot& snapshot, std::string&) {
    // The exchange makes the reuse request good for one install. The map is dropped afterwards
    // too, because the install has just changed the memory it described.
    const bool reuse = std::exchange(reuse_map_, false);
    install_memory(base_, snapshot.memory, reuse ? &touched_ : nullptr);
    touched_.known = false;
    return true;
}

// ---- Continuations ----

bool ContinuationDomain::capture(InMemorySnapshot& snapshot, std::string& error) {
    // Reset at the start, so a RuntimeNotReady left by an earlier call cannot be reported for a
    // different failure now.
    failure_code_ = FailureCode::Failed;
    if (!continuation::startup_is_retired()) {
        failure_code_ = FailureCode::RuntimeNotReady;
        return fail(error, "startup execution context has not retired");
    }
    // The records and the statuses come from two separate calls and are joined by address below,
    // so the owners must have settled before either list is read.
    if (!wait_until(settle_timeout_ms_, [] { return quiescence::owners_settled(); })) {
        return fail(error, "execution owners did not settle (scheduler signal in flight)");
    }
    const std::vector<continuation::OwnerRecord> records = continuation::export_owners();
    const std::vector<quiescence::OwnerStatus> statuses = quiescence::owner_status();
    snapshot.lifetime_counter = continuation::logical_lifetime_counter();
    snapshot.threads.clear();
    for (const continuation::OwnerRecord& record : records) {
        const quiescence::OwnerStatus* status = nullptr;
        int matches = 0;
        for (const quiescence::OwnerStatus& s : statuses) {
            // Owners already asked to retire are passed over, so an old thread on its way out does
            // not clash with a new one at the same guest address. Two remaining matches make the
            // pairing ambiguous, and none means the owner's park state is unknown; both refuse the
            // capture.
            if (s.guest_address == record.address && s.retire_requested == 0) {
                status = &s;
                ++matches;
            }
        }
        if (matches > 1) {
            return fail(error, "guest address reuse in flight");
        }
        if (matches == 0) {
            return fail(error, "live owner has no barrier registration");
        }
        if (record.finished != 0) {
            return fail(error, "finished execution still owned");
        }
        ThreadState thread;
        const auto phase = static_cast<uint8_t>(record.hle_phase);
        // Reduces the way an owner is parked to the two fields that install and validate use.
        // run_state 0 is a thread waiting in the scheduler, and run_state 1 is one that can go on
        // once resumed. Only the two safepoint kinds carry a pending scheduler operation; an owner
        // in any other state is not parked and cannot be saved.
        switch (static_cast<quiescence::ParkKind>(status->park)) {
            case quiescence::ParkKind::SchedulerWait:
                thread.run_state = 0;
                thread.pending_op = 0;
                break;
            case quiescence::ParkKind::WakeHeld:
                thread.run_state = 1;
                thread.pending_op = 0;
                break;
            case quiescence::ParkKind::Safepoint:
            case quiescence::ParkKind::RestoredPark:
                thread.run_state = 1;
                thread.pending_op = static_cast<uint8_t>(record.pending_scheduler_op);
                // The snapshot holds registers, frames and the HLE's arguments, but not the native
                // call's own progress. An owner stopped inside such a call can be rebuilt only if
                // the call may be replayed; with a scheduler operation pending, this test does not
                // apply.
                if (thread.pending_op == 0 && hle_in_flight(phase) &&
                    !continuation::hle_replayable_from_safepoint(record.hle_id)) {
                    return fail(error, "owner parked inside a non-replayable native HLE");
                }
                break;
            default:
                return fail(error, "owner still active at Frozen");
        }
        thread.thread = record.address;
        thread.lifetime = record.logical_lifetime;
        thread.entry = record.entry;
        thread.argument = record.argument;
        thread.started = record.started;
        for (int r = 0; r < 32; ++r) {
            thread.gpr[r] = record.context.r[r];
            thread.fpr[r] = record.context.f[r].u64;
        }
        thread.hi = record.context.hi;
        thread.lo = record.context.lo;
        thread.status = record.context.status_reg;
        thread.fp_mode = record.context.mips3_float_mode;
        thread.rounding_mode = mips_rounding_mode(record.rounding_mode);
        thread.frames.reserve(record.frames.size());
        for (const continuation::Frame& frame : record.frames) {
            thread.frames.push_back(to_state(frame));
        }
        thread.hle_id = record.hle_id;
        thread.hle_phase = phase;
        thread.hle_args = record.hle_args;
        // Keeps the bit pattern of a signed result: -1 is stored as 0xFFFFFFFF, and the cast in
        // install turns it back into -1.
        thread.hle_result = static_cast<uint32_t>(record.hle_result);
        thread.tail = record.hle_tail;
        snapshot.threads.push_back(std::move(thread));
    }
    return true;
}

bool ContinuationDomain::validate(const InMemorySnapshot& snapshot, std::string& error) const {
    // Validate is const, yet it must report its cause through failure_code(), which is why the
    // field is mutable.
    failure_code_ = FailureCode::Failed;
    if (!continuation::startup_is_retired()) {
        failure_code_ = FailureCode::RuntimeNotReady;
        return fail(error, "runtime not ready: startup execution context still active");
    }
    for (const ThreadState& thread : snapshot.threads) {
        for (const FrameState& frame : thread.frames) {
            const continuation::Descriptor* descriptor = nullptr;
            try {
                // descriptor() signals an unknown function by throwing. Catching it here turns a
                // snapshot from a different build into an ordinary validation failure.
                descriptor = &continuation::descriptor(frame.function);
            } catch (const std::runtime_error&) {
                return fail(error, "unknown continuation function identity");
            }
            // Saved scratch values are handed back to the function as they are, so their number
            // must equal what this build's descriptor declares.
            if (descriptor->scratch_slots != frame.scratch.size()) {
                return fail(error, "continuation frame scratch shape differs from this build");
            }
        }
        if (thread.hle_id != 0 && !continuation::hle_known(thread.hle_id)) {
            return fail(error, "unknown blocked HLE");
        }
        // Applies capture's replay rule to the saved fields, so a snapshot that breaks it is
        // refused before install tries to rebuild the thread.
        if (thread.run_state == 1 && thread.pending_op == 0 && hle_in_flight(thread.hle_phase) &&
            !continuation::hle_replayable_from_safepoint(thread.hle_id)) {
            return fail(error, "saved owner parked inside a non-replayable native HLE");
        }
    }
    if (resume_state_count_ && !validate_resume_states(snapshot, resume_state_count_, error)) {
        return false;
    }
    return true;
}

bool ContinuationDomain::retire(std::string& error) {
    continuation::retire_all_owners();
    quiescence::retire_owners();
    // Both registries must be empty in the same poll. Install refuses to start while continuation
    // owners remain, so a timeout here has to stop the restore.
    if (!wait_until(settle_timeout_ms_,
                    [] { return quiescence::owner_count() == 0 && continuation::stored_owner_count() == 0; })) {
        return fail(error, "old execution owners did not retire/join");
    }
    return true;
}

bool ContinuationDomain::install(const InMemorySnapshot& snapshot, std::string& error) {
    // Requires a completed retire. Leftover owners would mix with the rebuilt ones and upset the
    // owner count awaited at the end.
    if (continuation::live_owner_count() != 0 || continuation::stored_owner_count() != 0) {
        return fail(error, "stale owners remain");
    }
    continuation::set_logical_lifetime_counter(snapshot.lifetime_counter);
    for (const ThreadState& thread : snapshot.threads) {
        continuation::OwnerRecord record;
        record.address = thread.thread;
        record.logical_lifetime = thread.lifetime;
        record.entry = thread.entry;
        record.argument = thread.argument;
        for (int r = 0; r < 32; ++r) {
            record.context.r[r] = thread.gpr[r];
            record.context.f[r].u64 = thread.fpr[r];
        }
        record.context.hi = thread.hi;
        record.context.lo = thread.lo;
        record.context.status_reg = thread.status;
        record.context.mips3_float_mode = thread.fp_mode;
        // The owner copies the context; the odd-float view is pointed into the
        // owner's own cells when its execution binds it.
        guest::point_odd_floats(&record.context);
        record.rounding_mode = host_rounding_mode(thread.rounding_mode);
        record.frames.reserve(thread.frames.size());
        for (const FrameState& frame : thread.frames) {
            record.frames.push_back(to_frame(frame));
        }
        record.hle_id = thread.hle_id;
        record.hle_phase = static_cast<continuation::HlePhase>(thread.hle_phase);
        record.hle_args = thread.hle_args;
        record.hle_result = static_cast<int32_t>(thread.hle_result);
        record.hle_tail = thread.tail;
        record.started = thread.started;
        // Capture refuses finished executions, so every saved thread is unfinished and the
        // snapshot needs no field for it.
        record.finished = 0;
        record.pending_scheduler_op = static_cast<continuation::PendingSchedulerOp>(thread.pending_op);
        // A thread saved with run_state 1 starts parked until the game is resumed; one saved with
        // 0 goes back to waiting for the scheduler to wake it.
        const auto mode = thread.run_state == 1 ? continuation::RestoreStart::ParkUntilResume
                                                : continuation::RestoreStart::WaitForResume;
        // The owner must exist before its host thread is spawned, because the context it returns
        // is what the new thread is given.
        corevisor::UltraThreadContext* context =
            continuation::create_restored_owner(record, corevisor::thread_record(rdram_, thread.thread), mode);
        corevisor::savestate::spawn_restored_thread(rdram_, thread.thread, context);
    }
    const uint64_t expected = snapshot.threads.size();
    // The spawned threads reach their wait sites on their own time. The count alone is not enough,
    // since an owner can be registered while still on its way, so all must also have settled. An
    // empty snapshot waits for a count of 0.
    if (!wait_until(settle_timeout_ms_,
                    [expected] { return quiescence::owner_count() == expected && quiescence::owners_settled(); })) {
        return fail(error, "reconstructed owners did not reach their saved wait sites");
    }
    return true;
}

// ---- Scheduler ----

bool SchedulerDomain::capture(InMemorySnapshot& snapshot, std::string&) {
    snapshot.running_queue_head = corevisor::savestate::get_running_queue_head();
    snapshot.inbox = corevisor::savestate::export_external_inbox();
    return true;
}

bool SchedulerDomain::install(const InMemorySnapshot& snapshot, std::string&) {
    corevisor::savestate::set_running_queue_head(snapshot.running_queue_head);
    corevisor::savestate::import_external_inbox(snapshot.inbox);
    return true;
}

// Seals the inbox for captures and restores alike, so outside messages cannot alter the queue
// while it is exported or replaced. Each begin needs its end, which opens the inbox again.
void SchedulerDomain::begin(Transaction) { corevisor::savestate::seal_external_inbox(); }

void SchedulerDomain::end(Transaction, bool committed) {
    // The flag is the reverse of committed: an abandoned transaction passes true and a committed
    // one false. The returned counts are added to running totals and are not reset between
    // transactions.
    const auto [admitted, dropped] = corevisor::savestate::unseal_external_inbox(!committed);
    deferred_admitted_ += admitted;
    deferred_superseded_ += dropped;
}

// ---- Time ----

bool TimeDomain::capture(InMemorySnapshot& snapshot, std::string& error) {
    const corevisor::savestate::TimeState state = corevisor::savestate::export_time();
    // The snapshot has no place for pending timer actions and install sets their number to 0, so
    // capturing now would lose them.
    if (state.pending_actions != 0) {
        return fail(error, "timer actions pending at the boundary");
    }
    snapshot.time.elapsed = static_cast<uint64_t>(state.elapsed);
    snapshot.time.set_time_offset = state.time_offset;
    snapshot.time.timers.assign(state.timers.begin(), state.timers.end());
    return true;
}

bool TimeDomain::install(const InMemorySnapshot& snapshot, std::string& error) {
    corevisor::savestate::TimeState state;
    state.elapsed = static_cast<int64_t>(snapshot.time.elapsed);
    state.time_offset = snapshot.time.set_time_offset;
    state.timers.assign(snapshot.time.timers.begin(), snapshot.time.timers.end());
    state.pending_actions = 0;
    // The import can refuse, for instance when the logical clock is still running, so the caller
    // must have paused it before this install.
    if (!corevisor::savestate::import_time(state)) {
        return fail(error, "logical clock not paused or timer set rejected");
    }
    return true;
}

// ---- VI ----

bool ViDomain::capture(InMemorySnapshot& snapshot, std::string&) {
    snapshot.vi = corevisor::savestate::export_vi_events();
    return true;
}

bool ViDomain::install(const InMemorySnapshot& snapshot, std::string& error) {
    if (!corevisor::savestate::import_vi_events(snapshot.vi)) {
        return fail(error, "VI state rejected");
    }
    return true;
}

// ---- Audio ----

bool AudioDomain::capture(InMemorySnapshot& snapshot, std::string& error) {
    // Starts from a fresh state, so that without a host adapter nothing from an earlier capture
    // remains in the snapshot.
    snapshot.audio = AudioState{};
    snapshot.audio.frequency = corevisor::savestate::get_audio_frequency();
    if (!host_.capture) {
        return true;
    }
    snapshot.audio.host = 1;
    return host_.capture(snapshot.audio, error);
}

bool AudioDomain::validate(const InMemorySnapshot& snapshot, std::string& error) const {
    // The presence of the capture hook stands for the whole adapter. A snapshot with host audio is
    // refused by a program without an adapter, and one without host audio is refused by a program
    // that has one.
    if ((snapshot.audio.host == 1) != static_cast<bool>(host_.capture)) {
        return fail(error, "host audio adapter availability differs from the snapshot");
    }
    if (snapshot.audio.host == 1 && host_.validate) {
        return host_.validate(snapshot.audio, error);
    }
    return true;
}

bool AudioDomain::install(const InMemorySnapshot& snapshot, std::string& error) {
    corevisor::savestate::restore_audio_frequency(snapshot.audio.frequency);
    // The adapter runs after the frequency is restored. Without an install hook, the frequency is
    // all that is put back, and that counts as success.
    return host_.install ? host_.install(snapshot.audio, error) : true;
}

// ---- Input ----

bool InputDomain::capture(InMemorySnapshot& snapshot, std::string&) {
    snapshot.input = 0;
    return true;
}

bool InputDomain::install(const InMemorySnapshot&, std::string&) { return true; }

// ---- Overlays ----

bool OverlayDomain::capture(InMemorySnapshot& snapshot, std::string&) {
    const relux::overlays::OverlayState state = relux::overlays::export_overlay_state();
    snapshot.overlays.clear();
    for (uint64_t entry : state.loaded_entries) {
        // Each packed entry holds the section in its low 32 bits and the address in its high 32
        // bits: 0x8010000000000005 is section 5 at address 0x80100000. The braces fill
        // OverlayEntry by position, so reordering its members would swap the two; install packs
        // them by name.
        snapshot.overlays.push_back({static_cast<uint32_t>(entry), static_cast<uint32_t>(entry >> 32)});
    }
    snapshot.overlay_sections.assign(state.section_addresses.begin(), state.section_addresses.end());
    return true;
}

bool OverlayDomain::install(const InMemorySnapshot& snapshot, std::string& error) {
    relux::overlays::OverlayState state;
    for (const OverlayEntry& entry : snapshot.overlays) {
        state.loaded_entries.push_back((uint64_t{entry.address} << 32) | entry.section);
    }
    state.section_addresses.assign(snapshot.overlay_sections.begin(), snapshot.overlay_sections.end());
    if (!relux::overlays::import_overlay_state(state)) {
        return fail(error, "overlay table shape differs from this build");
    }
    return true;
}

// ---- RSP ----

bool RspDomain::capture(InMemorySnapshot& snapshot, std::string&) {
    snapshot.rsp_dmem.assign(dmem_.begin(), dmem_.end());
    return true;
}

bool RspDomain::install(const InMemorySnapshot& snapshot, std::string& error) {
    // The copy below reads exactly kRspDmemSize bytes, so a shorter saved vector would be read
    // past its end.
    if (snapshot.rsp_dmem.size() != kRspDmemSize) {
        return fail(error, "rsp data memory size differs");
    }
    std::memcpy(dmem_.data(), snapshot.rsp_dmem.data(), kRspDmemSize);
    return true;
}

// ---- Renderer ----

std::vector<uint8_t> empty_renderer_blob() {
    std::vector<uint8_t> blob(kRendererHeadSize, 0);
    for (int i = 0; i < 4; ++i) {
        // Writes both words low byte first, whatever the host's byte order: magic in bytes 0 to 3,
        // version in bytes 4 to 7. A word of 0x11223344 would be stored as 44 33 22 11.
        blob[i] = static_cast<uint8_t>(kRendererBlobMagic >> (8 * i));
        blob[4 + i] = static_cast<uint8_t>(kRendererBlobVersion >> (8 * i));
    }
    return blob;
}

// The source is a function called anew at each capture and install, so a context registered after
// this object was built is still found.
RendererDomain::RendererDomain(ContextSource source)
    : source_(source ? std::move(source) : ContextSource([] { return quiescence::get_renderer_context(); })) {}

bool RendererDomain::capture(InMemorySnapshot& snapshot, std::string& error) {
    corevisor::renderer::RendererContext* context = source_();
    if (context == nullptr) {
        return fail(error, "no renderer context");
    }
    snapshot.renderer_blob.clear();
    if (!context->export_semantic_state(snapshot.renderer_blob)) {
        return fail(error, "renderer semantic export failed");
    }
    // Replaces an empty export with the fixed blob that install recognises by comparing all its
    // bytes.
    if (snapshot.renderer_blob.empty()) {
        snapshot.renderer_blob = empty_renderer_blob();
    }
    return true;
}

bool RendererDomain::install(const InMemorySnapshot& snapshot, std::string& error) {
    corevisor::renderer::RendererContext* context = source_();
    if (context == nullptr) {
        return fail(error, "no renderer context");
    }
    // Clears the old state before the import. If a later step fails, the renderer stays reset;
    // nothing here brings the previous state back.
    if (!context->reset_semantic_state()) {
        return fail(error, "renderer reset failed");
    }
    // The empty blob stands for a renderer without state: the reset is all of it.
    if (snapshot.renderer_blob != empty_renderer_blob() &&
        !context->import_semantic_state(snapshot.renderer_blob.data(), snapshot.renderer_blob.size())) {
        return fail(error, "renderer semantic import failed");
    }
    // Comes last because it shows the state just installed, and it also runs when only the reset
    // was needed.
    if (!context->present_restored_frame()) {
        return fail(error, "restored frame presentation failed");
    }
    return true;
}

}  // namespace phc::savestate
