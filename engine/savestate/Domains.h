#pragma once
// The savestate domains: each copies one part of the running machine into a
// snapshot, checks whether a snapshot's part fits the running program, and puts
// it back. The snapshot service calls them only inside a quiescence transaction,
// with the game frozen; they take no locks of their own beyond those of the
// services they call.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/savestate/AudioBoundary.h"
#include "engine/savestate/GuestMemoryCapture.h"
#include "engine/savestate/Snapshot.h"
#include "engine/savestate/Validate.h"

namespace corevisor::renderer {
class RendererContext;
}

namespace phc::savestate {

enum class Transaction : uint8_t { Capture = 0, Restore = 1 };

// Why a savestate step failed, where the caller acts on the cause: the driver
// tells the player "Not ready yet" for a runtime still starting up, whatever the
// message text says.
enum class FailureCode : uint8_t {
    None = 0,
    Failed = 1,           // any other failure
    RuntimeNotReady = 2,  // the game's start-up execution has not retired yet
};

class Domain {
public:
    virtual ~Domain() = default;
    virtual DomainId id() const = 0;
    // Further domain bits this object answers for.
    virtual uint32_t extra_domains() const { return 0; }
    virtual bool capture(InMemorySnapshot& snapshot, std::string& error) = 0;
    virtual bool validate(const InMemorySnapshot& snapshot, std::string& error) const;
    virtual bool install(const InMemorySnapshot& snapshot, std::string& error) = 0;
    // Ends what the install replaces (the continuation domain's owners).
    virtual bool retire(std::string& error);
    virtual void begin(Transaction transaction);
    virtual void end(Transaction transaction, bool committed);
    // The cause of this domain's last failed operation.
    virtual FailureCode failure_code() const { return FailureCode::Failed; }
};

// A function from the snapshot being captured to the slots the stored copy blanks.
using Normalizer = std::function<std::vector<NormalizedSlot>(const InMemorySnapshot& snapshot)>;

class MemoryDomain : public Domain {
public:
    MemoryDomain(uint8_t* base, uint64_t extent, Normalizer normalizer = {})
        : base_(base), extent_(extent), normalizer_(std::move(normalizer)) {}
    DomainId id() const override { return DomainId::Memory; }
    bool capture(InMemorySnapshot& snapshot, std::string& error) override;
    bool validate(const InMemorySnapshot& snapshot, std::string& error) const override;
    bool install(const InMemorySnapshot& snapshot, std::string& error) override;
    const MemoryMetrics& metrics() const { return metrics_; }
    // When the next captures count their copy's non-zero bytes (Now at first).
    void set_nonzero_count(NonzeroCount when) { nonzero_count_ = when; }
    // While set, a capture checks guest memory against `record` in place
    // instead of copying it: when a copy would equal the record it leaves the
    // snapshot's memory empty and matched() is true; otherwise it copies as
    // usual. Null (the default) copies always.
    void expect(const GuestMemory* record) {
        expected_ = record;
        matched_ = false;
    }
    bool matched() const { return matched_; }
    // While set, the next install walks the page map its domain's last copying
    // capture read instead of reading it again: for a restore, whose rollback
    // copy was taken in the same freeze with nothing writing guest memory since
    // (a page touched in between would be left for the check after the install
    // to find). The install clears it.
    void reuse_capture_map(bool reuse) { reuse_map_ = reuse; }

private:
    uint8_t* base_;
    uint64_t extent_;
    Normalizer normalizer_;
    MemoryMetrics metrics_;
    NonzeroCount nonzero_count_ = NonzeroCount::Now;
    const GuestMemory* expected_ = nullptr;
    bool matched_ = false;
    TouchedPages touched_;
    bool reuse_map_ = false;
};

// The guest threads and their suspended executions. Its waits poll every 50
// microseconds and give up after the settle timeout.
class ContinuationDomain : public Domain {
public:
    explicit ContinuationDomain(uint8_t* rdram, uint64_t settle_timeout_ms = 3000)
        : rdram_(rdram), settle_timeout_ms_(settle_timeout_ms) {}
    DomainId id() const override { return DomainId::Continuations; }
    bool capture(InMemorySnapshot& snapshot, std::string& error) override;
    bool validate(const InMemorySnapshot& snapshot, std::string& error) const override;
    bool install(const InMemorySnapshot& snapshot, std::string& error) override;
    bool retire(std::string& error) override;
    FailureCode failure_code() const override { return failure_code_; }

    // The running build's resume points per game function. While none is set,
    // saved resume states are not checked against the build (only the function
    // and its scratch shape are).
    void set_resume_state_count(ResumeStateCount count) { resume_state_count_ = std::move(count); }

private:
    uint8_t* rdram_;
    uint64_t settle_timeout_ms_;
    ResumeStateCount resume_state_count_;
    mutable FailureCode failure_code_ = FailureCode::Failed;
};

class SchedulerDomain : public Domain {
public:
    DomainId id() const override { return DomainId::Scheduler; }
    bool capture(InMemorySnapshot& snapshot, std::string& error) override;
    bool install(const InMemorySnapshot& snapshot, std::string& error) override;
    void begin(Transaction transaction) override;
    void end(Transaction transaction, bool committed) override;
    uint64_t deferred_admitted() const { return deferred_admitted_; }
    uint64_t deferred_superseded() const { return deferred_superseded_; }

private:
    uint64_t deferred_admitted_ = 0;
    uint64_t deferred_superseded_ = 0;
};

class TimeDomain : public Domain {
public:
    DomainId id() const override { return DomainId::Time; }
    bool capture(InMemorySnapshot& snapshot, std::string& error) override;
    bool install(const InMemorySnapshot& snapshot, std::string& error) override;
};

class ViDomain : public Domain {
public:
    DomainId id() const override { return DomainId::Vi; }
    bool capture(InMemorySnapshot& snapshot, std::string& error) override;
    bool install(const InMemorySnapshot& snapshot, std::string& error) override;
};

class AudioDomain : public Domain {
public:
    explicit AudioDomain(HostAudio host = {}) : host_(std::move(host)) {}
    DomainId id() const override { return DomainId::Audio; }
    bool capture(InMemorySnapshot& snapshot, std::string& error) override;
    bool validate(const InMemorySnapshot& snapshot, std::string& error) const override;
    bool install(const InMemorySnapshot& snapshot, std::string& error) override;

private:
    HostAudio host_;
};

// The program's input is not part of a savestate: the word is always 0.
class InputDomain : public Domain {
public:
    DomainId id() const override { return DomainId::Input; }
    bool capture(InMemorySnapshot& snapshot, std::string& error) override;
    bool install(const InMemorySnapshot& snapshot, std::string& error) override;
};

class OverlayDomain : public Domain {
public:
    DomainId id() const override { return DomainId::Overlays; }
    bool capture(InMemorySnapshot& snapshot, std::string& error) override;
    bool install(const InMemorySnapshot& snapshot, std::string& error) override;
};

// The RSP data memory (the runtime's dmem, given by the owner).
class RspDomain : public Domain {
public:
    explicit RspDomain(std::span<uint8_t, kRspDmemSize> dmem) : dmem_(dmem) {}
    DomainId id() const override { return DomainId::Rsp; }
    bool capture(InMemorySnapshot& snapshot, std::string& error) override;
    bool install(const InMemorySnapshot& snapshot, std::string& error) override;

private:
    std::span<uint8_t, kRspDmemSize> dmem_;
};

// The renderer blob of a renderer that keeps no semantic state (a headless
// context): the head alone, magic and version set, every other byte zero, no
// planes.
std::vector<uint8_t> empty_renderer_blob();

// The renderer's semantic state with its framebuffer planes (domains 9 to 11),
// through the renderer context the graphics thread registered with quiescence
// unless another source is given. A context that exports nothing is stored as
// the empty renderer blob, and installing that blob resets the renderer without
// an import.
class RendererDomain : public Domain {
public:
    using ContextSource = std::function<corevisor::renderer::RendererContext*()>;
    explicit RendererDomain(ContextSource source = {});
    DomainId id() const override { return DomainId::Renderer; }
    uint32_t extra_domains() const override { return domain_bit(DomainId::Color) | domain_bit(DomainId::Depth); }
    bool capture(InMemorySnapshot& snapshot, std::string& error) override;
    bool install(const InMemorySnapshot& snapshot, std::string& error) override;

private:
    ContextSource source_;
};

// Host and MIPS rounding-mode encodings (to nearest, toward zero, +inf, -inf).
// The host value is what fegetround returns; an unknown one throws
// std::runtime_error "unknown host rounding mode".
uint8_t mips_rounding_mode(uint32_t host_mode);
uint32_t host_rounding_mode(uint8_t mips_mode);

}  // namespace phc::savestate
