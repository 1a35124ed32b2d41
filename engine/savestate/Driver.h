#pragma once
// The savestate driver: the process-wide front that takes quick saves, quick
// loads and the development captures and restores, and runs them one at a time
// from poll on the main thread. A request moves through its start checks, an
// optional background file read (quick load), a freeze of the game, a capture
// or restore while frozen, the resume, and an optional background file write
// (quick save). Every step prints one line on standard error; what the player
// should see goes to the notice hook as a Notice.
//
// The Driver class holds the state machine over an Environment: the barrier,
// the snapshot service, the clock and the job threads of the running program
// (program_environment) or a test's stand-ins. The free functions of
// namespace driver are the process's one driver over the program environment.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/savestate/AudioBoundary.h"
#include "engine/savestate/Phcs.h"
#include "engine/savestate/Snapshot.h"
#include "engine/savestate/SnapshotService.h"
#include "execution/quiescence/Quiescence.h"

namespace phc::savestate::driver {

using Clock = std::chrono::steady_clock;

// What the player is told. Values 4 and above report a failure.
enum class Notice : uint8_t {
    Saving = 0,
    Saved = 1,
    Loading = 2,
    Loaded = 3,
    NoQuickSave = 4,
    Incompatible = 5,
    Corrupted = 6,
    SaveFailed = 7,
    LoadFailed = 8,
    Busy = 9,
    NotReady = 10,
};

// "Saving state...", ... "Not ready yet"; "" above 10.
const char* notice_text(Notice notice);
bool notice_is_error(Notice notice);
// The notice for a rejected quick-load file, by its status.
Notice notice_for_status(phcs::Status status);

struct Config {
    uint64_t corpus_digest = 0;
    uint32_t function_count = 0;
    uint32_t hle_count = 0;
    uint64_t rom_identity = 0;
    HostAudio host_audio;
    void (*audio_pause)(bool paused) = nullptr;
    std::filesystem::path folder;
    std::function<void(Notice notice)> on_notice;
    std::string program_name = "PowderhopCrewReluxed";
    // The runtime's RSP data memory (4096 bytes), for the RSP domain.
    uint8_t* rsp_dmem = nullptr;
};

enum class RequestKind : uint8_t { None = 0, DevCapture = 1, DevRestore = 2, QuickSave = 3, QuickLoad = 4 };

struct Request {
    RequestKind kind = RequestKind::None;
    std::string slot;
    FaultPoint fault = FaultPoint::None;
};

enum class DriverState : uint8_t { Idle = 0, Reading = 1, Freezing = 2, Writing = 3 };

// One background read or write, shared by the driver and its thread. The thread
// writes every result field and then stores done (release); the driver reads
// them only after it sees done (acquire).
struct Job {
    std::atomic<bool> done{false};
    std::filesystem::path path;
    InMemorySnapshot snapshot;
    bool ok = false;
    phcs::Status status = phcs::Status::Ok;
    std::string error;
    uint64_t file_bytes = 0;
    uint64_t encode_us = 0, write_us = 0, read_us = 0, decode_us = 0;
};

// The file identity of every read and write, and the limits of a read.
phcs::Identity file_identity(const Config& config);
phcs::Limits read_limits();
// The bodies of the background jobs (run on their own thread).
void run_read(Job& job, const phcs::Identity& identity);
void run_write(Job& job, const phcs::Identity& identity, const phcs::Metadata& metadata);

// What the driver reaches of the running program.
class Environment {
public:
    virtual ~Environment() = default;
    virtual Clock::time_point now() = 0;
    // The shutdown wait's pause between checks.
    virtual void sleep(std::chrono::milliseconds duration) = 0;
    // One standard-error line (the text carries its newline).
    virtual void log(const std::string& line) = 0;
    // Runs a job body on its own detached thread.
    virtual void start_job(std::function<void()> body) = 0;

    // Switches the barrier on; false with the reason when it refuses.
    virtual bool barrier_enable(std::string& error) = 0;
    virtual void set_audio_callback(void (*callback)(bool paused)) = 0;
    virtual void barrier_poll() = 0;
    virtual uint64_t barrier_request() = 0;
    virtual quiescence::Status barrier_status() = 0;
    virtual void barrier_resume(uint64_t generation) = 0;
    virtual void barrier_cancel(const char* reason) = 0;

    // The snapshot service over the running program, built at the first use
    // with the guest memory base and the driver's configuration.
    virtual Result capture(uint64_t generation, InMemorySnapshot& out, uint8_t* memory, const Config& config) = 0;
    virtual Result restore(uint64_t generation, const InMemorySnapshot& snapshot, FaultPoint fault, uint8_t* memory,
                           const Config& config) = 0;
    // The scheduler domain's counters (0 before the service exists).
    virtual uint64_t deferred_admitted() { return 0; }
    virtual uint64_t deferred_superseded() { return 0; }
};

// The running program: phc::quiescence, the ten domains over the live runtime,
// the steady clock, standard error and detached std::threads.
std::unique_ptr<Environment> program_environment();

class Driver {
public:
    explicit Driver(Environment& environment) : env_(environment) {}

    bool init(const Config& config);
    bool enabled() const { return enabled_; }
    bool halted() const { return halted_; }
    DriverState state() const { return state_; }
    const Config& config() const { return config_; }
    void set_memory(uint8_t* rdram) { memory_ = rdram; }

    void quick_save(std::string_view slot);
    void quick_load(std::string_view slot);
    void dev_capture();
    void dev_restore(FaultPoint fault);
    bool has_dev_snapshot() const { return dev_snapshot_.has_value(); }

    void poll();
    void shutdown();

private:
    void queue(Request request);
    void publish(Notice notice);
    void finish();
    void start_request();
    // The current request's slot file; without one the invalid-slot line, the
    // failure notice and the finish.
    std::optional<std::filesystem::path> resolve_slot();
    void job_check();
    void freeze_step();
    void frozen_work();
    // What follows a capture, after the resume: the digests' report, then the
    // development snapshot kept or the file's write started, or a retry.
    void capture_work(uint64_t generation, InMemorySnapshot snapshot, const Result& result);
    void restore_work(uint64_t generation);
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* label() const;
    void digest_line(const char* tag, const DomainHashes& hashes, uint32_t bits);
    void phase_line(const Result& result);
    void start_write(InMemorySnapshot snapshot, const std::filesystem::path& path);
    Clock::duration since_phase() { return env_.now() - phase_clock_; }
    bool quick() const { return current_.kind == RequestKind::QuickSave || current_.kind == RequestKind::QuickLoad; }

    // What a freeze has reached: any change in it is progress toward the freeze.
    struct FreezeProgress {
        quiescence::State state = quiescence::State::Idle;
        uint64_t active_owners = 0;
        uint64_t rsp_completed = 0;
        uint64_t graphics_completed = 0;
        bool vi_closed = false;
        bool timer_acknowledged = false;
        bool rsp_drained = false;
        bool graphics_drained = false;
        bool audio_acknowledged = false;
        bool operator==(const FreezeProgress&) const = default;
    };

    Environment& env_;
    Config config_;
    bool enabled_ = false;
    bool halted_ = false;
    Request current_;
    Request queued_;
    DriverState state_ = DriverState::Idle;
    Clock::time_point phase_clock_{};
    // How long the last capture kept the game frozen once the freeze was
    // acquired: from its start to the resume.
    uint64_t frozen_us_ = 0;
    uint64_t generation_ = 0;
    // The held freeze's progress as last seen, and when it last moved.
    std::optional<FreezeProgress> progress_;
    Clock::time_point progress_clock_{};
    int32_t attempts_ = 0;
    Clock::time_point retry_time_{};
    uint8_t* memory_ = nullptr;
    std::optional<InMemorySnapshot> dev_snapshot_;
    std::shared_ptr<Job> job_;
    // The emptied memory buffers of the last snapshot written, lent to the
    // next capture so that its copy finds its pages mapped.
    GuestMemory memory_room_;
};

// ---- The process's driver over the program environment (main thread) ----

// Copies the configuration, switches the barrier on, installs the audio pause
// and prints the enabled line. False (savestates stay off) when the barrier
// refuses because device work was already counted.
bool init(const Config& config);
bool enabled();
void set_memory(uint8_t* rdram);
void quick_save(std::string_view slot);
void quick_load(std::string_view slot);
void dev_capture();
void dev_restore(FaultPoint fault);
void poll();
// At exit: waits up to 5 s for a running write.
void shutdown();
// The process's driver (for the development mode and tests of the program).
Driver& instance();

}  // namespace phc::savestate::driver
