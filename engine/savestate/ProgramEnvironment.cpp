// The savestate driver's environment in the running program: the quiescence
// barrier, the snapshot service over the live runtime's ten domains, the
// steady clock, standard error and detached job threads.
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <thread>

#include "engine/savestate/Domains.h"
#include "engine/savestate/Driver.h"
#include "engine/savestate/GuestMemoryCapture.h"
#include "execution/continuation/Continuation.h"

namespace phc::savestate::driver {
namespace {

constexpr uint64_t kGuestExtent = 0x20000000;  // 512 MiB
constexpr uint64_t kSettleTimeoutMs = 3000;

// The service and the domains it points to, built once from the guest memory
// base and the configuration of the first freeze; they live until the process
// ends.
struct ServiceSet {
    ServiceSet(uint8_t* memory_base, const Config& config)
        : memory(std::make_unique<MemoryDomain>(memory_base, kGuestExtent, thread_context_slots)),
          continuations(memory_base, kSettleTimeoutMs),
          audio(config.host_audio),
          rsp(std::span<uint8_t, kRspDmemSize>(config.rsp_dmem, kRspDmemSize)) {
        continuations.set_resume_state_count(phc::continuation::resume_state_count);
        for (Domain* domain : std::initializer_list<Domain*>{memory.get(), &continuations, &scheduler, &time, &vi,
                                                             &audio, &input, &overlays, &rsp, &renderer}) {
            service.add(domain);
        }
        service.set_identity({config.corpus_digest, config.function_count, config.hle_count});
    }

    SnapshotService service;
    std::unique_ptr<MemoryDomain> memory;
    ContinuationDomain continuations;
    SchedulerDomain scheduler;
    TimeDomain time;
    ViDomain vi;
    AudioDomain audio;
    InputDomain input;
    OverlayDomain overlays;
    RspDomain rsp;
    RendererDomain renderer;
};

class ProgramEnvironment final : public Environment {
public:
    Clock::time_point now() override { return Clock::now(); }

    void sleep(std::chrono::milliseconds duration) override {
        timespec request{static_cast<time_t>(duration.count() / 1000),
                         static_cast<long>(duration.count() % 1000) * 1'000'000};
        timespec remaining{};
        while (nanosleep(&request, &remaining) != 0 && errno == EINTR) {
            request = remaining;
        }
    }

    void log(const std::string& line) override {
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }

    // A job may still run when the process ends (a write that outlasts the
    // driver's wait at shutdown), so it touches nothing with a static
    // destructor: the body holds its job record and identity itself, and the
    // file code it calls keeps only a trivially destroyed counter.
    void start_job(std::function<void()> body) override { std::thread(std::move(body)).detach(); }

    bool barrier_enable(std::string& error) override {
        try {
            quiescence::enable();
        } catch (const std::logic_error& refused) {
            error = refused.what();
            return false;
        }
        return true;
    }
    void set_audio_callback(void (*callback)(bool)) override { quiescence::set_audio_callback(callback); }
    void barrier_poll() override { quiescence::poll(); }
    uint64_t barrier_request() override { return quiescence::request(); }
    quiescence::Status barrier_status() override { return quiescence::status(); }
    void barrier_resume(uint64_t generation) override { quiescence::resume(generation); }
    void barrier_cancel(const char* reason) override { quiescence::cancel(reason); }

    Result capture(uint64_t generation, InMemorySnapshot& out, uint8_t* memory, const Config& config) override {
        Result refused;
        if (!ready(memory, config, refused))
            return refused;
        // The digests take longer than the copy: they are computed once the
        // game runs again.
        return set_->service.capture(generation, out, Digests::AfterResume);
    }

    Result restore(uint64_t generation, const InMemorySnapshot& snapshot, FaultPoint fault, uint8_t* memory,
                   const Config& config) override {
        Result refused;
        if (!ready(memory, config, refused))
            return refused;
        return set_->service.restore(generation, snapshot, fault);
    }

    uint64_t deferred_admitted() override { return set_ ? set_->scheduler.deferred_admitted() : 0; }
    uint64_t deferred_superseded() override { return set_ ? set_->scheduler.deferred_superseded() : 0; }

private:
    bool ready(uint8_t* memory, const Config& config, Result& refused) {
        if (set_)
            return true;
        if (config.rsp_dmem == nullptr) {
            refused.error = "no RSP data memory configured";
            refused.code = FailureCode::Failed;
            return false;
        }
        set_ = std::make_unique<ServiceSet>(memory, config);
        return true;
    }

    std::unique_ptr<ServiceSet> set_;
};

}  // namespace

std::unique_ptr<Environment> program_environment() { return std::make_unique<ProgramEnvironment>(); }

}  // namespace phc::savestate::driver
