#pragma once
// The host audio boundary: a copy of the most recent bytes the audio device
// accepted, so that a capture stores exactly the audio still queued at the
// device (the backlog) and a restore clears the device and queues that backlog
// again. The shell's audio output reports every accepted submission from the
// audio thread; the savestate side reaches the boundary through HostAudio.

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "engine/savestate/Snapshot.h"

namespace phc::savestate {

// The hooks a program with host audio supplies; an empty capture hook means
// there is no host audio boundary.
struct HostAudio {
    std::function<bool(AudioState& state, std::string& error)> capture;
    std::function<bool(const AudioState& state, std::string& error)> install;
    std::function<bool(const AudioState& state, std::string& error)> validate;
};

namespace audio {

// A ring of the last bytes appended, oldest first at head - filled.
class PcmLedger {
public:
    // The ring's pages are the system's zero pages until audio reaches them:
    // making the ledger costs no writes at start-up.
    explicit PcmLedger(uint64_t capacity)
        : buffer_(static_cast<uint8_t*>(std::calloc(capacity != 0 ? capacity : 1, 1))), capacity_(capacity) {
        if (buffer_ == nullptr)
            throw std::bad_alloc();
    }

    // Keeps only the last min(n, capacity) bytes of data.
    void append(const uint8_t* data, uint64_t n);
    // The last n bytes appended, oldest first; false (out untouched) when fewer are held.
    bool tail(uint64_t n, std::vector<uint8_t>& out) const;
    // Empties the ledger, then appends the bytes.
    void reset(std::span<const uint8_t> bytes);

    uint64_t capacity() const { return capacity_; }
    uint64_t head() const { return head_; }
    uint64_t filled() const { return filled_; }

private:
    struct Free {
        void operator()(uint8_t* memory) const { std::free(memory); }
    };
    std::unique_ptr<uint8_t[], Free> buffer_;
    uint64_t capacity_ = 0;
    uint64_t head_ = 0;
    uint64_t filled_ = 0;
};

struct DeviceFormat {
    uint32_t input_rate = 0;   // the guest audio frequency the conversion reads
    uint32_t output_rate = 0;  // the device's rate
    uint32_t channels = 0;     // f32 samples: a frame is 4 * channels bytes
};

// The device operations an install uses. queue may block (it talks to the
// device); the boundary never calls it while holding its own lock.
struct HostQueue {
    std::function<uint32_t()> queued_size;
    std::function<void()> clear;
    std::function<bool(const float* samples, uint32_t bytes, std::string& error)> queue;
};

inline constexpr uint64_t kLedgerCapacity = 4194304;  // 4 MiB

class Boundary {
public:
    explicit Boundary(uint64_t capacity = kLedgerCapacity) : ledger_(capacity) {}

    // The device accepted these bytes (audio thread).
    void submitted(const void* data, uint64_t n);
    uint64_t ledger_filled() const;
    uint64_t ledger_head() const;
    uint64_t ledger_size() const { return ledger_.capacity(); }
    // Bytes reported since construction.
    uint64_t total_submitted() const;

    // Stores the format, the conversion history and the last `queued` bytes
    // submitted: those the device has not played yet.
    bool capture(const DeviceFormat& format, std::span<const float> history, uint32_t queued, AudioState& out,
                 std::string& error) const;
    bool validate(const AudioState& state, const DeviceFormat& format, uint64_t history_count,
                  std::string& error) const;
    // Gives the conversion its saved history, clears the device and queues the
    // backlog again; the ledger then holds exactly what the device holds. The
    // device hooks run outside the boundary's lock, so an audio thread that
    // submits while the device call blocks cannot deadlock against it.
    bool install(const AudioState& state, const DeviceFormat& format, std::span<float> history, const HostQueue& queue,
                 std::string& error);

    // The same with the history as pointer and length (the host audio output's form).
    bool capture(const DeviceFormat& format, const float* history, size_t history_length, uint32_t queued,
                 AudioState& out, std::string& error) const {
        return capture(format, std::span<const float>(history, history_length), queued, out, error);
    }
    bool install(const AudioState& state, const DeviceFormat& format, float* history, size_t history_length,
                 const HostQueue& queue, std::string& error) {
        return install(state, format, std::span<float>(history, history_length), queue, error);
    }

private:
    mutable std::mutex mutex_;
    PcmLedger ledger_;
    uint64_t total_ = 0;
};

}  // namespace audio
}  // namespace phc::savestate
