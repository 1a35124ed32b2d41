// The savestate driver's state machine: requests, the freeze, the capture or
// restore while frozen, the background jobs and the notices.
#include "engine/savestate/Driver.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "engine/savestate/Storage.h"

namespace phc::savestate::driver {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A failed quicksave capture is tried again until this count is reached. With kRetryDelay between
// tries, eight attempts mean seven waits, so a save that never succeeds is reported after 840 ms
// at the earliest.
constexpr int kCaptureAttempts = 8;
constexpr milliseconds kRetryDelay{120};
// Bounds two waits in freeze_step: for guest memory to be set, and for the barrier to hand out a
// generation.
constexpr seconds kNotReadyLimit{5};
// A freeze is given up once nothing moved toward it for kFreezeStallLimit: no
// step of the barrier, no game thread parked, no acknowledgement and no task
// finished by either device. A renderer that works through its tasks, however
// slowly on a loaded machine, keeps the freeze going; one that finishes
// nothing for that long is stuck. kFreezeLimit bounds a freeze whose devices
// keep working while the game never settles.
constexpr seconds kFreezeStallLimit{10};
constexpr seconds kFreezeLimit{120};
constexpr seconds kShutdownWait{5};
constexpr milliseconds kShutdownStep{5};
// 256 MiB. The same bound caps the file read and, through read_limits, the first two limits given
// to the decoder.
constexpr uint64_t kMaxFileBytes = 268435456;

// Indexed by the numeric value of Notice, so the order here must follow the enum. The first four
// texts are progress and success, and notice_is_error depends on that split as well.
const char* const kNoticeTexts[] = {
    "Saving state...", "State saved", "Loading state...", "State loaded",   "No quick save exists", "Save incompatible",
    "Save corrupted",  "Save failed", "Load failed",      "Savestate busy", "Not ready yet",
};

unsigned long long ull(uint64_t value) { return static_cast<unsigned long long>(value); }

uint64_t elapsed_us(Clock::time_point start) {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

// A device can have an empty queue and still not be drained, because its acknowledgement is a
// separate step. With pending 0 the text blames the acknowledgement, with pending 3 it reports
// three unfinished tasks.
std::string waiting_device(const char* device, uint64_t pending) {
    return pending == 0 ? std::string(device) + " did not acknowledge its drain"
                        : std::string(device) + " still has " + std::to_string(pending) + " task(s) to finish";
}

// Who held a freeze up, from the barrier's status, in the order the freeze
// waits for them.
std::string freeze_holder(const quiescence::Status& status) {
    switch (status.state) {
        case quiescence::State::ParkGame:
            return std::to_string(status.active_owners) + " game thread(s) did not park";
        case quiescence::State::CloseVI:
            return "the VI did not close";
        case quiescence::State::DrainDevices:
            // Checked in a fixed order, and only the first unfinished device is named. If both the
            // RSP and the renderer are behind, the message mentions the RSP alone; the FREEZE
            // WAITED log line lists them all.
            if (!status.timer_acknowledged)
                return "the timer did not acknowledge";
            if (!status.rsp_drained)
                return waiting_device("the RSP", status.rsp_pending);
            if (!status.graphics_drained)
                return waiting_device("the renderer", status.graphics_pending);
            // Reached by elimination: the timer, the RSP and the renderer have been ruled out
            // above, so audio is the one left.
            return "the audio did not acknowledge";
        default:
            return std::string("the barrier stayed in ") + quiescence::name(status.state);
    }
}

// Clamps a negative duration to zero. Without that, the conversion to unsigned would turn -1 us
// into an enormous number in the log.
uint64_t to_us(Clock::duration duration) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    return us > 0 ? static_cast<uint64_t>(us) : 0;
}

}  // namespace

// A value past the end of the table yields an empty string instead of reading outside it.
const char* notice_text(Notice notice) {
    const auto index = static_cast<size_t>(notice);
    return index < std::size(kNoticeTexts) ? kNoticeTexts[index] : "";
}

// Depends on the numbering: values 0 to 3 are saving, saved, loading and loaded, and everything
// from 4 (no quick save) upwards counts as an error. A new notice has to be placed on the correct
// side of that line.
bool notice_is_error(Notice notice) { return static_cast<uint8_t>(notice) >= 4; }

// Turns the outcome of run_read into what the player sees. The default takes every status not
// listed, so a file refused as TooLarge is also shown as corrupted.
Notice notice_for_status(phcs::Status status) {
    switch (status) {
        case phcs::Status::NotFound:
            return Notice::NoQuickSave;
        case phcs::Status::IoError:
            return Notice::LoadFailed;
        case phcs::Status::WrongGame:
        case phcs::Status::WrongRom:
        case phcs::Status::UnsupportedVersion:
        case phcs::Status::IncompatibleBuild:
            return Notice::Incompatible;
        default:
            return Notice::Corrupted;
    }
}

// Used for both directions: run_write encodes with it and run_read passes it to the decoder.
// Changing a field here therefore affects new files and how existing ones are judged.
phcs::Identity file_identity(const Config& config) {
    phcs::Identity identity;
    identity.game_id = "powderhopcrew";
    identity.rom_identity = config.rom_identity;
    identity.corpus_digest = config.corpus_digest;
    identity.function_count = config.function_count;
    identity.hle_count = config.hle_count;
    identity.domain_bits = 0;
    return identity;
}

phcs::Limits read_limits() { return phcs::Limits{kMaxFileBytes, kMaxFileBytes, 64}; }

// Runs as a background job while the game continues. It fills the job's plain fields and raises
// done last; the driver looks at the result only after seeing that flag.
void run_read(Job& job, const phcs::Identity& identity) {
    auto start = Clock::now();
    std::vector<uint8_t> bytes;
    const storage::ReadResult read = storage::read_bounded(job.path, kMaxFileBytes, bytes, job.error);
    // Each read failure becomes a decoder status, so job_check deals with one status type whether
    // the read or the decode failed. The Ok case leaves job.status as it was, and decoding goes
    // ahead only if it equals Ok.
    switch (read) {
        case storage::ReadResult::Ok:
            break;
        case storage::ReadResult::NotFound:
            job.status = phcs::Status::NotFound;
            break;
        case storage::ReadResult::TooLarge:
            job.status = phcs::Status::TooLarge;
            break;
        case storage::ReadResult::IoError:
            job.status = phcs::Status::IoError;
            break;
    }
    job.read_us = elapsed_us(start);
    job.file_bytes = bytes.size();
    if (job.status == phcs::Status::Ok) {
        start = Clock::now();
        const phcs::DecodeResult decoded = phcs::decode(bytes, identity, job.snapshot, read_limits());
        job.status = decoded.status;
        job.error = decoded.detail;
        job.decode_us = elapsed_us(start);
    }
    job.ok = job.status == phcs::Status::Ok;
    // The release store pairs with the acquire loads in job_check and shutdown. It must stay the
    // last write, since those readers use the snapshot, error text and timings without a lock once
    // they see true.
    job.done.store(true, std::memory_order_release);
}

// Encodes the whole file in memory before touching the disk, so a failed encode leaves the folder
// as it was. As in run_read, done is raised last and on every path, otherwise the driver would
// stay in Writing.
void run_write(Job& job, const phcs::Identity& identity, const phcs::Metadata& metadata) {
    auto start = Clock::now();
    std::vector<uint8_t> bytes;
    job.ok = phcs::encode(job.snapshot, identity, metadata, bytes, job.error);
    job.encode_us = elapsed_us(start);
    job.file_bytes = bytes.size();
    if (job.ok) {
        start = Clock::now();
        storage::remove_stale_temporaries(job.path);
        job.ok = storage::write_atomic(job.path, bytes, job.error);
        job.write_us = elapsed_us(start);
    }
    job.done.store(true, std::memory_order_release);
}

// ---- Driver ----

void Driver::printf(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up args, so a second pass needs its own copy, taken beforehand.
    va_copy(copy, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string line;
    if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
        line.assign(small, static_cast<size_t>(length));
    } else if (length >= 0) {
        // Room for the terminator is added for the call and trimmed afterwards. A 600-character
        // message resizes the string to 601, formats, then cuts it to 600; 511 characters is the
        // longest message that fits the stack buffer.
        line.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(line.data(), line.size(), format, copy);
        line.resize(static_cast<size_t>(length));
    }
    va_end(copy);
    env_.log(line);
}

// If the barrier can't be enabled, the function returns before enabled_ is set, and queue, poll
// and shutdown then return at once.
bool Driver::init(const Config& config) {
    std::string error;
    if (!env_.barrier_enable(error)) {
        printf("SAVESTATE disabled: %s\n", error.c_str());
        return false;
    }
    config_ = config;
    env_.set_audio_callback(config_.audio_pause);
    enabled_ = true;
    printf("SAVESTATE enabled: F5=quick save F8=quick load folder=%s\n", config_.folder.string().c_str());
    return true;
}

void Driver::publish(Notice notice) {
    printf("SAVESTATE NOTICE %s\n", notice_text(notice));
    if (config_.on_notice)
        config_.on_notice(notice);
}

// Ends the current request on every path, success or failure. Clearing generation_ makes the next
// request ask for its own freeze, and dropping job_ releases the driver's hold on the job's
// snapshot. Callers must have finished with current_ and job_ by then. queued_ is left alone, so
// the next poll can take it up.
void Driver::finish() {
    current_ = Request{};
    state_ = DriverState::Idle;
    generation_ = 0;
    attempts_ = 0;
    job_.reset();
}

// Holds one request in progress and one waiting. Three quick saves in a row before any completes
// give one running, one queued and one refused with a Busy notice; a refused dev request is only
// logged. Nothing starts here, as the work happens in poll.
void Driver::queue(Request request) {
    if (!enabled_ || halted_)
        return;
    if (current_.kind == RequestKind::None) {
        current_ = std::move(request);
    } else if (queued_.kind == RequestKind::None) {
        queued_ = std::move(request);
    } else {
        printf("SAVESTATE busy: request ignored\n");
        if (request.kind == RequestKind::QuickSave || request.kind == RequestKind::QuickLoad)
            publish(Notice::Busy);
    }
}

void Driver::quick_save(std::string_view slot) { queue({RequestKind::QuickSave, std::string(slot), FaultPoint::None}); }
void Driver::quick_load(std::string_view slot) { queue({RequestKind::QuickLoad, std::string(slot), FaultPoint::None}); }
void Driver::dev_capture() { queue({RequestKind::DevCapture, {}, FaultPoint::None}); }
void Driver::dev_restore(FaultPoint fault) { queue({RequestKind::DevRestore, {}, fault}); }

// Advances the current request by one step without waiting for the barrier or a job, so it has to
// be called repeatedly. A newly started capture falls through to its first freeze_step in the same
// call.
void Driver::poll() {
    if (!enabled_)
        return;
    // Comes before the halted check on purpose: after an unrecoverable restore the barrier is
    // still polled, though no request is processed any more.
    env_.barrier_poll();
    if (halted_)
        return;
    if (current_.kind == RequestKind::None && queued_.kind != RequestKind::None) {
        current_ = std::move(queued_);
        queued_ = Request{};
    }
    if (current_.kind == RequestKind::None)
        return;
    if (state_ == DriverState::Idle) {
        start_request();
        // start_request may already have ended the request, for example on an invalid slot or a
        // dev restore with no snapshot.
        if (current_.kind == RequestKind::None)
            return;
    }
    switch (state_) {
        case DriverState::Reading:
        case DriverState::Writing:
            job_check();
            break;
        case DriverState::Freezing:
            freeze_step();
            break;
        case DriverState::Idle:
            break;
    }
}

// On failure this also logs, notifies and finishes the request, so callers simply return. The
// notice must precede finish(), which clears the kind used to choose between the save and load
// text.
std::optional<std::filesystem::path> Driver::resolve_slot() {
    auto path = storage::slot_path(config_.folder, current_.slot);
    if (!path) {
        printf("SAVESTATE invalid slot '%s'\n", current_.slot.c_str());
        publish(current_.kind == RequestKind::QuickSave ? Notice::SaveFailed : Notice::LoadFailed);
        finish();
    }
    return path;
}

void Driver::start_request() {
    switch (current_.kind) {
        case RequestKind::DevCapture:
            state_ = DriverState::Freezing;
            phase_clock_ = env_.now();
            return;
        case RequestKind::DevRestore:
            if (dev_snapshot_) {
                state_ = DriverState::Freezing;
                phase_clock_ = env_.now();
            } else {
                printf("P4 DEV RESTORE rejected: no in-memory snapshot (capture first)\n");
                finish();
            }
            return;
        case RequestKind::QuickSave:
            // The slot is checked before the freeze so that a bad name never stops the game. The
            // path is not kept; capture_work resolves it again when the file is about to be
            // written.
            if (!resolve_slot())
                return;
            publish(Notice::Saving);
            state_ = DriverState::Freezing;
            phase_clock_ = env_.now();
            return;
        // A quick load reads and decodes its file first and freezes only once a usable snapshot
        // exists, so a missing or damaged file doesn't interrupt the game.
        case RequestKind::QuickLoad: {
            const auto path = resolve_slot();
            if (!path)
                return;
            publish(Notice::Loading);
            auto job = std::make_shared<Job>();
            job->path = *path;
            job_ = job;
            // The lambda holds its own shared_ptr, so the job stays alive even if the driver lets
            // go of job_. The identity is computed now and captured by value, which keeps the
            // background work from reading config_.
            env_.start_job([job, identity = file_identity(config_)] { run_read(*job, identity); });
            state_ = DriverState::Reading;
            phase_clock_ = env_.now();
            return;
        }
        case RequestKind::None:
            return;
    }
}

// Polled while Reading or Writing; returns at once until the job raises done. A finished write
// ends the request, whereas a successful read moves on to Freezing and keeps job_, because
// restore_work takes the snapshot from it.
void Driver::job_check() {
    if (!job_ || !job_->done.load(std::memory_order_acquire))
        return;
    const Job& job = *job_;
    const std::string path = job.path.string();
    if (state_ == DriverState::Writing) {
        if (job.ok) {
            printf("SAVESTATE QUICKSAVE ok slot=%s path=%s file_bytes=%zu encode_us=%llu write_us=%llu\n",
                   current_.slot.c_str(), path.c_str(), static_cast<size_t>(job.file_bytes), ull(job.encode_us),
                   ull(job.write_us));
            publish(Notice::Saved);
        } else {
            printf("SAVESTATE QUICKSAVE FAILED slot=%s path=%s error=%s (previous file untouched)\n",
                   current_.slot.c_str(), path.c_str(), job.error.c_str());
            publish(Notice::SaveFailed);
        }
        // The written snapshot's memory buffers are the next capture's room.
        GuestMemory& written = job_->snapshot.memory;
        // Has to happen before finish(), which drops job_. The emptied buffers go to memory_room_,
        // and frozen_work hands them to the next capture.
        written.pages.clear();
        written.data.clear();
        memory_room_.pages = std::move(written.pages);
        memory_room_.data = std::move(written.data);
        finish();
        return;
    }
    if (job.ok) {
        printf("SAVESTATE QUICKLOAD file ok slot=%s path=%s file_bytes=%zu read_us=%llu decode_us=%llu\n",
               current_.slot.c_str(), path.c_str(), static_cast<size_t>(job.file_bytes), ull(job.read_us),
               ull(job.decode_us));
        state_ = DriverState::Freezing;
        // Restarts the clock so that time spent reading and decoding doesn't count against the
        // readiness limit.
        phase_clock_ = env_.now();
        return;
    }
    printf("SAVESTATE QUICKLOAD REJECTED slot=%s path=%s status=%s error=%s (game not frozen)\n", current_.slot.c_str(),
           path.c_str(), phcs::status_name(job.status), job.error.c_str());
    publish(notice_for_status(job.status));
    finish();
}

const char* Driver::label() const {
    return current_.kind == RequestKind::DevCapture || current_.kind == RequestKind::DevRestore ? "P4 DEV"
                                                                                                : "SAVESTATE";
}

// One step toward a frozen game. generation_ is 0 until the barrier accepts a request; after that,
// each call either starts the frozen work, records progress, or gives up on a limit.
void Driver::freeze_step() {
    if (memory_ == nullptr) {
        if (since_phase() > kNotReadyLimit) {
            printf("SAVESTATE runtime not ready (no guest memory yet); request dropped\n");
            if (quick())
                publish(Notice::NotReady);
            finish();
        }
        return;
    }
    const quiescence::Status status = env_.barrier_status();
    if (generation_ == 0) {
        // A new freeze is requested only from an idle barrier, so a retry waits both for its delay
        // and for the previous freeze to be fully released.
        if (env_.now() < retry_time_ || status.state != quiescence::State::Idle)
            return;
        // An id of 0 means the barrier refused for now. The request stays current and asks again
        // on the next poll until kNotReadyLimit has passed.
        const uint64_t id = env_.barrier_request();
        if (id != 0) {
            generation_ = id;
            // From here the phase clock measures the freeze itself, both for kFreezeLimit and for
            // the freeze_acquire_us figure in the log.
            phase_clock_ = env_.now();
            progress_clock_ = phase_clock_;
            progress_.reset();
            const char* name = current_.kind == RequestKind::DevCapture   ? "P4 DEV capture"
                               : current_.kind == RequestKind::DevRestore ? "P4 DEV restore"
                               : current_.kind == RequestKind::QuickSave  ? "SAVESTATE quicksave"
                                                                          : "SAVESTATE quickload";
            printf("%s requested gen=%llu\n", name, ull(id));
        } else if (since_phase() > kNotReadyLimit) {
            printf("SAVESTATE runtime not ready for a freeze; request dropped\n");
            if (quick())
                publish(Notice::NotReady);
            finish();
        }
        return;
    }
    // Both conditions matter: work on guest memory starts only when the barrier is frozen for the
    // very generation this request was given.
    if (status.state == quiescence::State::Frozen && status.generation == generation_) {
        frozen_work();
        return;
    }
    // Completed counts are compared, not pending ones. If the renderer finishes task 42 while
    // another arrives, pending is unchanged but the completed count still shows movement and
    // restarts the stall clock.
    const FreezeProgress progress{status.state,
                                  status.active_owners,
                                  status.rsp_completed,
                                  status.graphics_completed,
                                  status.vi_closed,
                                  status.timer_acknowledged,
                                  status.rsp_drained,
                                  status.graphics_drained,
                                  status.audio_acknowledged};
    if (!progress_) {
        progress_ = progress;
    } else if (progress != *progress_) {
        progress_ = progress;
        progress_clock_ = env_.now();
    }
    // Two separate limits. A freeze whose last change came 30 s in is dropped just after 40 s; one
    // that changes every 9 s never stalls but is dropped once 120 s have passed.
    const bool stalled = env_.now() - progress_clock_ > kFreezeStallLimit;
    if (!stalled && since_phase() <= kFreezeLimit)
        return;
    printf("SAVESTATE TIMEOUT gen=%llu state=%s active=%zu failure=%s; cancelling\n", ull(generation_),
           quiescence::name(status.state), static_cast<size_t>(status.active_owners), status.failure.c_str());
    // Which participant held the freeze up.
    printf("SAVESTATE FREEZE WAITED gen=%llu timer=%d rsp=%d/%llu graphics=%d/%llu audio=%d\n", ull(generation_),
           status.timer_acknowledged ? 1 : 0, status.rsp_drained ? 1 : 0, ull(status.rsp_pending),
           status.graphics_drained ? 1 : 0, ull(status.graphics_pending), status.audio_acknowledged ? 1 : 0);
    if (stalled) {
        printf("SAVESTATE FREEZE STUCK gen=%llu: nothing moved for %llu s: %s\n", ull(generation_),
               ull(static_cast<uint64_t>(kFreezeStallLimit.count())), freeze_holder(status).c_str());
    } else {
        printf("SAVESTATE FREEZE TOO LONG gen=%llu: not frozen after %llu s though the devices kept working: %s\n",
               ull(generation_), ull(static_cast<uint64_t>(kFreezeLimit.count())), freeze_holder(status).c_str());
    }
    // The barrier is cancelled before finish() forgets the generation, so the game isn't left half
    // parked for a request that no longer exists.
    env_.barrier_cancel("savestate freeze timeout");
    if (quick())
        publish(current_.kind == RequestKind::QuickSave ? Notice::SaveFailed : Notice::LoadFailed);
    finish();
}

// Bit d of bits selects entry d of the domain hashes: bits 5 prints domains 0 and 2. The line is
// assembled whole and sent straight to the log, so it carries its own newline.
void Driver::digest_line(const char* tag, const DomainHashes& hashes, uint32_t bits) {
    std::string line;
    char part[64];
    std::snprintf(part, sizeof part, "%s %s HASHES aggregate=%016llx", label(), tag, ull(hashes.aggregate));
    line += part;
    for (uint32_t d = 0; d < kDomainCount; ++d) {
        if ((bits & (1u << d)) == 0)
            continue;
        // The buffer holds 63 characters and the fixed parts take 18, so a domain name of up to 45
        // characters keeps its full hash.
        std::snprintf(part, sizeof part, " %s=%016llx", domain_name(domain_at(d)), ull(hashes.domain[d]));
        line += part;
    }
    line += '\n';
    env_.log(line);
}

void Driver::phase_line(const Result& result) {
    std::string line = std::string(label()) + " PHASES";
    for (const PhaseTiming& phase : result.phases) {
        line += " " + phase.name + "=" + std::to_string(phase.duration_us) + "us";
    }
    line += '\n';
    env_.log(line);
}

// Runs once the barrier reports this request's freeze. A capture resumes the game before any
// reporting; a restore reports and finishes first, then resumes.
void Driver::frozen_work() {
    // Copied because restore_work ends in finish(), which zeroes generation_ before the resume
    // below needs it.
    const uint64_t generation = generation_;
    printf("%s frozen gen=%llu freeze_acquire_us=%llu\n", label(), ull(generation), ull(to_us(since_phase())));
    if (current_.kind == RequestKind::DevCapture || current_.kind == RequestKind::QuickSave) {
        // The game stays frozen for the copy alone; the digests, the report
        // and the file's write follow the resume.
        const Clock::time_point frozen = env_.now();
        InMemorySnapshot snapshot;
        // Lends the buffers recovered from the last written save to this capture, so their room
        // can be reused during the freeze.
        snapshot.memory.pages = std::move(memory_room_.pages);
        snapshot.memory.data = std::move(memory_room_.data);
        memory_room_ = GuestMemory{};
        Result result = env_.capture(generation, snapshot, memory_, config_);
        env_.barrier_resume(generation);
        frozen_us_ = to_us(env_.now() - frozen);
        // Must precede capture_work, which logs the snapshot's hashes and then moves the snapshot
        // away. A failed capture has nothing to digest.
        if (result.ok)
            SnapshotService::finish_digests(snapshot, result);
        capture_work(generation, std::move(snapshot), result);
        return;
    }
    restore_work(generation);
    // After a failed rollback guest memory can't be relied on, so the barrier is deliberately not
    // resumed and the game remains frozen.
    if (halted_)
        return;
    env_.barrier_resume(generation);
}

void Driver::start_write(InMemorySnapshot snapshot, const std::filesystem::path& path) {
    auto job = std::make_shared<Job>();
    job->path = path;
    // Moved, not copied: the job owns the snapshot while it is being written, and job_check takes
    // its buffers back afterwards.
    job->snapshot = std::move(snapshot);
    job_ = job;
    const phcs::Metadata metadata{config_.program_name, current_.slot};
    env_.start_job([job, identity = file_identity(config_), metadata] { run_write(*job, identity, metadata); });
    state_ = DriverState::Writing;
}

// Called with the game already resumed. A dev capture is kept in memory, a quicksave continues to
// start_write, and a failed quicksave is set up for another try.
void Driver::capture_work(uint64_t generation, InMemorySnapshot snapshot, const Result& result) {
    const bool dev = current_.kind == RequestKind::DevCapture;
    if (result.ok) {
        printf(
            "%s ok gen=%llu total_us=%llu frozen_us=%llu payload_bytes=%zu mapped_bytes=%llu resident_bytes=%lld "
            "nonzero_page_bytes=%llu nonzero_bytes=%llu threads=%zu inbox=%zu timers=%zu renderer_bytes=%zu "
            "audio_backlog=%zu\n",
            dev ? "P4 DEV CAPTURE" : "SAVESTATE QUICKSAVE CAPTURE", ull(generation), ull(result.total_us),
            ull(frozen_us_), static_cast<size_t>(result.payload_bytes), ull(result.memory.mapped_bytes),
            static_cast<long long>(result.memory.resident_bytes), ull(result.memory.nonzero_page_bytes),
            ull(result.memory.nonzero_bytes), snapshot.threads.size(), snapshot.inbox.size(),
            snapshot.time.timers.size(), snapshot.renderer_blob.size(), snapshot.audio.backlog.size());
        digest_line("CAPTURE", snapshot.hashes, snapshot.domain_bits);
        phase_line(result);
        if (dev) {
            // The earlier dev snapshot is replaced only here, after success, so a failed capture
            // leaves it available for restoring.
            dev_snapshot_ = std::move(snapshot);
            finish();
            return;
        }
        const auto path = resolve_slot();
        if (!path)
            return;
        start_write(std::move(snapshot), *path);
        return;
    }
    if (dev) {
        printf("P4 DEV CAPTURE FAILED gen=%llu error=%s (previous snapshot %s)\n", ull(generation),
               result.error.c_str(), dev_snapshot_ ? "kept" : "absent");
        finish();
        return;
    }
    // Counts per request, since only finish() resets it. Dev captures have returned above and are
    // not retried.
    ++attempts_;
    printf("SAVESTATE QUICKSAVE capture attempt %d/%d failed gen=%llu error=%s\n", attempts_, kCaptureAttempts,
           ull(generation), result.error.c_str());
    if (attempts_ >= kCaptureAttempts) {
        publish(result.code == FailureCode::RuntimeNotReady ? Notice::NotReady : Notice::SaveFailed);
        finish();
        return;
    }
    // state_ stays Freezing, so the next poll enters freeze_step again, and a generation of 0
    // makes it request a fresh freeze once the delay is over.
    generation_ = 0;
    retry_time_ = env_.now() + kRetryDelay;
}

// Runs while the game is frozen. The two sources are known to exist: start_request rejects a dev
// restore without a snapshot, and a quick load freezes only after its job succeeded.
void Driver::restore_work(uint64_t generation) {
    const bool dev = current_.kind == RequestKind::DevRestore;
    // A reference into dev_snapshot_ or the job, so finish() must come after its last use. The dev
    // snapshot survives and can be restored again; a loaded file's snapshot goes with the job.
    const InMemorySnapshot& snapshot = dev ? *dev_snapshot_ : job_->snapshot;
    const FaultPoint fault = dev ? current_.fault : FaultPoint::None;
    const Result result = env_.restore(generation, snapshot, fault, memory_, config_);
    const char* outcome = result.ok                ? "ok"
                          : result.rolled_back     ? "ROLLED_BACK"
                          : result.rollback_failed ? "UNRECOVERABLE"
                                                   : "REJECTED";
    printf(
        "%s %s gen=%llu total_us=%llu rollback_bytes=%zu fault=%s error=%s rollback_error=%s "
        "deferred_admitted=%llu deferred_superseded=%llu\n",
        dev ? "P4 DEV RESTORE" : "SAVESTATE QUICKLOAD RESTORE", outcome, ull(generation), ull(result.total_us),
        static_cast<size_t>(result.rollback_bytes), fault_name(fault), result.error.c_str(),
        result.rollback_error.c_str(), ull(env_.deferred_admitted()), ull(env_.deferred_superseded()));
    // Hashes are logged only when memory ended in a known state, either the restored one or the
    // one rolled back to.
    if (result.ok || result.rolled_back) {
        digest_line(result.ok ? "RESTORED" : "ROLLBACK", result.hashes, snapshot.domain_bits);
    }
    phase_line(result);
    if (result.rollback_failed) {
        printf("%s RESTORE UNRECOVERABLE: game stays frozen and sealed; please quit.\n", label());
        if (!dev)
            publish(Notice::LoadFailed);
        finish();
        // From now on queue drops new requests and poll only drives the barrier. Nothing in this
        // file clears the flag again.
        halted_ = true;
        return;
    }
    if (!dev) {
        if (result.ok) {
            publish(Notice::Loaded);
        } else if (result.rolled_back) {
            publish(Notice::LoadFailed);
        } else {
            // Neither restored nor rolled back means the snapshot was rejected. That is shown as
            // incompatible unless the runtime just wasn't ready.
            publish(result.code == FailureCode::RuntimeNotReady ? Notice::NotReady : Notice::Incompatible);
        }
    }
    finish();
}

// Only a save being written is worth waiting for at exit; a read or a pending freeze is left as it
// is. The wait checks every 5 ms and ends after 5 s at the latest.
void Driver::shutdown() {
    if (!enabled_ || !job_ || state_ != DriverState::Writing)
        return;
    const Clock::time_point limit = env_.now() + kShutdownWait;
    while (!job_->done.load(std::memory_order_acquire) && env_.now() < limit) {
        env_.sleep(kShutdownStep);
    }
    // Cleared first because job_check publishes the result: the outcome is still logged, but the
    // host's callback is not invoked during exit.
    config_.on_notice = nullptr;
    if (job_->done.load(std::memory_order_acquire)) {
        job_check();
    } else {
        printf("SAVESTATE QUICKSAVE still writing at exit; previous file stays valid\n");
    }
}

// ---- The process's driver ----

namespace {
Driver& process_driver() {
    // Both statics are built on first use. The environment comes first because the driver is
    // constructed from it, and reverse destruction order then keeps it alive until the driver is
    // gone.
    static std::unique_ptr<Environment> environment = program_environment();
    static Driver driver(*environment);
    return driver;
}
}  // namespace

Driver& instance() { return process_driver(); }
bool init(const Config& config) { return process_driver().init(config); }
bool enabled() { return process_driver().enabled(); }
void set_memory(uint8_t* rdram) { process_driver().set_memory(rdram); }
void quick_save(std::string_view slot) { process_driver().quick_save(slot); }
void quick_load(std::string_view slot) { process_driver().quick_load(slot); }
void dev_capture() { process_driver().dev_capture(); }
void dev_restore(FaultPoint fault) { process_driver().dev_restore(fault); }
void poll() { process_driver().poll(); }
void shutdown() { process_driver().shutdown(); }

}  // namespace phc::savestate::driver
