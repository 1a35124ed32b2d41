// The audio-interface bridge.
#include "corevisor/src/audio/Audio.h"

#include <atomic>

#include "corevisor/src/callbacks/Callbacks.h"
#include "execution/guest/GuestMemory.h"

namespace corevisor {

namespace guest = phc::guest;

namespace {

// Passes the game's sample buffers and output rate to the host's audio hooks, and turns the host's
// count of frames left into the byte count the game reads. Each hook is looked up at the call and
// may be missing. The last rate set is the only state kept here; it sizes the allowance taken off
// the queue length.
constexpr uint32_t kDefaultFrequency = 48000;
// The share of one video frame's samples that counts as already played.
constexpr float kBufferOffsetFrames = 0.5f;

std::atomic<uint32_t> audio_frequency{kDefaultFrequency};

}  // namespace

void init_audio() { set_audio_frequency(kDefaultFrequency); }

void set_audio_frequency(uint32_t hertz) {
    if (const auto set_frequency = get_audio_callbacks().set_frequency) {
        set_frequency(hertz);
    }
    // Stored even without a host hook, since the queue estimate and savestates read it.
    audio_frequency.store(hertz);
}

void queue_audio_buffer(uint8_t* rdram, int32_t address, uint32_t bytes) {
    const auto queue_samples = get_audio_callbacks().queue_samples;
    if (bytes < 2 || queue_samples == nullptr) {
        return;
    }
    const uint32_t guest_address = static_cast<uint32_t>(address);
    if (!guest::in_range(guest_address, 1)) {
        return;
    }
    const uint32_t available = guest::kUsableSize - (guest_address - guest::kRdramBase);
    if (bytes > available) {
        bytes = available;
    }
    auto* samples = reinterpret_cast<int16_t*>(rdram + guest::checked_offset(guest_address, bytes));
    queue_samples(samples, bytes / 2);
}

uint32_t get_remaining_audio_bytes() {
    const auto frames_remaining = get_audio_callbacks().get_frames_remaining;
    const uint32_t queued = frames_remaining != nullptr ? 4u * frames_remaining() : 100u;
    const float per_frame = static_cast<float>(audio_frequency.load() / 60);
    const auto allowance = static_cast<uint32_t>(per_frame * (2.0f * kBufferOffsetFrames));
    // At 48,000 Hz the allowance is 48000 / 60 = 800, so 1,000 frames left give 4000 - 800 = 3200,
    // and fewer than 200 give 0 instead of wrapping around.
    return queued < allowance ? 0 : queued - allowance;
}

uint32_t savestate::get_audio_frequency() { return audio_frequency.load(); }

void savestate::restore_audio_frequency(uint32_t hertz) { set_audio_frequency(hertz); }

void audio::reset_for_tests() { audio_frequency.store(kDefaultFrequency); }

}  // namespace corevisor
