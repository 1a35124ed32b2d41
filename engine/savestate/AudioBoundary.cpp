/*
 * Keeps a ring of the bytes reported as accepted by the audio device and uses it to save and
 * restore the sound still queued there. Submissions reach the ring through the boundary; a capture
 * takes the newest queued bytes back out as the backlog. An install validates first, then writes
 * the conversion history, clears the device, queues the backlog and refills the ring to match. One
 * mutex guards the ring and the running total, and it is released around the device hooks.
 */
#include "engine/savestate/AudioBoundary.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace phc::savestate::audio {

void PcmLedger::append(const uint8_t* data, uint64_t n) {
    const uint64_t capacity = capacity_;
    if (n == 0 || capacity == 0) {
        return;
    }
    // Only the last m bytes can survive, so older input is skipped. With capacity 8, head 6 and 5
    // new bytes, 2 go to the end of the buffer, 3 wrap to its start, and head becomes 3.
    const uint64_t m = std::min(n, capacity);
    const uint8_t* from = data + (n - m);
    const uint64_t first = std::min(m, capacity - head_);
    std::memcpy(buffer_.get() + head_, from, first);
    std::memcpy(buffer_.get(), from + first, m - first);
    head_ = (head_ + m) % capacity;
    filled_ = std::min(filled_ + m, capacity);
}

bool PcmLedger::tail(uint64_t n, std::vector<uint8_t>& out) const {
    if (filled_ < n) {
        return false;
    }
    const uint64_t capacity = capacity_;
    out.resize(n);
    if (n == 0) {
        return true;
    }
    // Adding capacity before subtracting keeps the unsigned value from wrapping below zero. With
    // capacity 8, head 3 and n 5, start is 6: 2 bytes are read from there and 3 from the front.
    const uint64_t start = (head_ + capacity - n) % capacity;
    const uint64_t first = std::min(n, capacity - start);
    std::memcpy(out.data(), buffer_.get() + start, first);
    std::memcpy(out.data() + first, buffer_.get(), n - first);
    return true;
}

void PcmLedger::reset(std::span<const uint8_t> bytes) {
    head_ = 0;
    filled_ = 0;
    append(bytes.data(), bytes.size());
}

void Boundary::submitted(const void* data, uint64_t n) {
    if (data == nullptr)
        return;
    std::lock_guard lock(mutex_);
    ledger_.append(static_cast<const uint8_t*>(data), n);
    // The total counts all n bytes, even when the ring keeps only the last of them.
    total_ += n;
}

uint64_t Boundary::total_submitted() const {
    std::lock_guard lock(mutex_);
    return total_;
}

uint64_t Boundary::ledger_filled() const {
    std::lock_guard lock(mutex_);
    return ledger_.filled();
}

uint64_t Boundary::ledger_head() const {
    std::lock_guard lock(mutex_);
    return ledger_.head();
}

bool Boundary::capture(const DeviceFormat& format, std::span<const float> history, uint32_t queued, AudioState& out,
                       std::string& error) const {
    out.input_rate = format.input_rate;
    out.output_rate = format.output_rate;
    out.channels = format.channels;
    out.history.assign(history.begin(), history.end());
    // The zero test comes first because the modulo would otherwise divide by zero. Two channels
    // make an 8-byte frame, so 12 queued bytes are refused.
    if (format.channels == 0 || queued % (4ull * format.channels) != 0) {
        error = "host audio queue is not frame aligned";
        return false;
    }
    std::lock_guard lock(mutex_);
    if (!ledger_.tail(queued, out.backlog)) {
        error = "queued audio exceeds the ledger";
        return false;
    }
    return true;
}

bool Boundary::validate(const AudioState& state, const DeviceFormat& format, uint64_t history_count,
                        std::string& error) const {
    if (state.output_rate != format.output_rate || state.channels != format.channels) {
        error = "audio device output format differs from the snapshot";
        return false;
    }
    if (state.history.size() != history_count) {
        error = "audio conversion history shape differs";
        return false;
    }
    if (state.channels == 0 || state.backlog.size() % (4ull * state.channels) != 0) {
        error = "audio backlog is not frame aligned";
        return false;
    }
    std::lock_guard lock(mutex_);
    // The second limit exists because install passes the byte count to the queue hook as 32 bits.
    if (state.backlog.size() > ledger_.capacity() || state.backlog.size() > 0xFFFFFFFFull) {
        error = "audio backlog exceeds the host ledger";
        return false;
    }
    return true;
}

bool Boundary::install(const AudioState& state, const DeviceFormat& format, std::span<float> history,
                       const HostQueue& queue, std::string& error) {
    if (!validate(state, format, history.size(), error)) {
        return false;
    }
    if (state.input_rate != format.input_rate) {
        error = "audio conversion input rate differs after frequency restore";
        return false;
    }
    // Missing hooks are caught before the history or the device has been changed.
    if (!queue.clear || !queue.queue) {
        throw std::logic_error("host audio install needs clear and queue hooks");
    }
    std::copy(state.history.begin(), state.history.end(), history.begin());
    queue.clear();
    {
        // Emptied along with the device, so the ledger claims no queued bytes if queueing the
        // backlog then fails.
        std::lock_guard lock(mutex_);
        ledger_.reset({});
    }
    if (!state.backlog.empty()) {
        // The samples are handed over as floats; copy them into aligned storage.
        std::vector<float> samples(state.backlog.size() / sizeof(float));
        std::memcpy(samples.data(), state.backlog.data(), samples.size() * sizeof(float));
        if (!queue.queue(samples.data(), static_cast<uint32_t>(state.backlog.size()), error)) {
            return false;
        }
    }
    std::lock_guard lock(mutex_);
    // Replaces the contents instead of appending, so the ledger holds the backlog once whatever
    // was reported meanwhile. The running total is left as it was.
    ledger_.reset(state.backlog);
    return true;
}

}  // namespace phc::savestate::audio
