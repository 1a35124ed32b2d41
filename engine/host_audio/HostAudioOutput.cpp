// The conversion of game buffers to the device format, the backlog query and
// the savestate hooks.
#include "engine/host_audio/HostAudio.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/ux/Ux.h"
#include "execution/verbosity/Verbosity.h"

namespace phc::host_audio {

namespace {

// Carries game audio to the playback device and connects the same state to savestates.
// queue_samples turns each buffer into floats, records the tail in history_, runs it through the
// SDL stream, applies the gain in queue_scaled and then reports what the device accepted to
// boundary_. The private helpers expect mutex_ to be held, and the public methods that use them
// take it first. Samples flow only after open() has supplied both a device and a converter. The
// free functions at the end forward to the single instance returned by output().
class SdlAudioDevice final : public AudioDevice {
public:
    explicit SdlAudioDevice(SDL_AudioDeviceID id) : id_(id) {}
    ~SdlAudioDevice() override { SDL_CloseAudioDevice(id_); }
    bool queue(const void* data, uint32_t bytes) override { return SDL_QueueAudio(id_, data, bytes) == 0; }
    uint32_t queued_bytes() override { return SDL_GetQueuedAudioSize(id_); }
    void clear() override { SDL_ClearQueuedAudio(id_); }
    void pause(bool paused) override { SDL_PauseAudioDevice(id_, paused ? 1 : 0); }
    std::string error() override { return SDL_GetError(); }

private:
    SDL_AudioDeviceID id_;
};

}  // namespace

std::unique_ptr<AudioDevice> open_sdl_device(std::string& error) {
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(kDeviceRate);
    wanted.format = AUDIO_F32SYS;
    wanted.channels = kChannels;
    wanted.samples = kDeviceBufferFrames;
    // A null callback selects SDL's queue mode, which SDL_QueueAudio needs.
    wanted.callback = nullptr;
    SDL_AudioSpec obtained{};
    // With no allowed changes SDL converts to the hardware format itself, so the rest of the code
    // can count on 48,000 Hz float stereo without looking at obtained.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (id == 0) {
        error = SDL_GetError();
        return nullptr;
    }
    // SDL opens devices paused; without this call queued audio would pile up unheard.
    SDL_PauseAudioDevice(id, 0);
    return std::make_unique<SdlAudioDevice>(id);
}

// At 8 bytes a frame the ledger size equals 524,288 device frames, about 10.9 seconds.
HostAudioOutput::HostAudioOutput() : boundary_(kLedgerBytes) {}

// Only the raw converter pointer needs freeing here; device_ closes itself. No lock is taken, so
// no other thread may still be using the object.
HostAudioOutput::~HostAudioOutput() {
    if (converter_ != nullptr) {
        SDL_FreeAudioStream(converter_);
    }
}

// Call with mutex_ held. The new stream is made before the old one is freed, so a failure leaves
// the previous converter and rate working. A success starts with an empty resampler, even at an
// unchanged rate, and whatever the old stream still held is lost.
bool HostAudioOutput::build_converter(uint32_t rate, std::string& error) {
    SDL_AudioStream* built = SDL_NewAudioStream(AUDIO_F32SYS, kChannels, static_cast<int>(rate), AUDIO_F32SYS,
                                                kChannels, static_cast<int>(kDeviceRate));
    if (built == nullptr) {
        error = SDL_GetError();
        return false;
    }
    if (converter_ != nullptr) {
        SDL_FreeAudioStream(converter_);
    }
    converter_ = built;
    guest_rate_ = rate;
    return true;
}

bool HostAudioOutput::open(std::unique_ptr<AudioDevice> device, std::string& error) {
    std::lock_guard lock(mutex_);
    if (!build_converter(guest_rate_, error)) {
        // On failure a device from an earlier open() goes too, which leaves the output silent.
        device_.reset();
        return false;
    }
    device_ = std::move(device);
    return true;
}

void HostAudioOutput::close() {
    // Declared outside the locked block so that the device is destroyed after the mutex is
    // released; other threads then need not wait while SDL closes it.
    std::unique_ptr<AudioDevice> closing;
    {
        std::lock_guard lock(mutex_);
        closing = std::move(device_);
    }
}

bool HostAudioOutput::has_device() {
    std::lock_guard lock(mutex_);
    return device_ != nullptr;
}

bool HostAudioOutput::set_frequency(uint32_t hertz, std::string& error) {
    if (phc::verbosity::verbose())
        std::printf("N64 audio frequency requested: %u Hz\n", hertz);
    if (hertz == 0 || hertz > kMaxGuestRate) {
        // 0 Hz would divide by zero below, and SDL takes rates as int; the
        // game's request is ignored and the previous rate kept.
        error = "ignored";
        return false;
    }
    std::lock_guard lock(mutex_);
    return build_converter(hertz, error);
}

// Reads guest_rate_, so call it with mutex_ held.
savestate::audio::DeviceFormat HostAudioOutput::format() const { return {guest_rate_, kDeviceRate, kChannels}; }

// Needs mutex_ held and a device present. The gain only ever lowers the level: 1 or more passes
// the data through, and a negative value counts as 0. Scaled samples go to gain_, leaving the
// caller's data as it was.
bool HostAudioOutput::queue_scaled(const float* data, uint32_t bytes, std::string* error) {
    const float gain = phc::ux::master_gain();
    const float* queued = data;
    if (gain < 1.0f) {
        const float factor = std::max(gain, 0.0f);
        const size_t floats = bytes / sizeof(float);
        gain_.resize(floats);
        for (size_t i = 0; i < floats; ++i) {
            gain_[i] = data[i] * factor;
        }
        queued = gain_.data();
    }
    if (!device_->queue(queued, bytes)) {
        if (error != nullptr) {
            *error = device_->error();
        }
        return false;
    }
    return true;
}

void HostAudioOutput::queue_samples(const int16_t* samples, size_t count) {
    std::lock_guard lock(mutex_);
    if (count == 0 || device_ == nullptr || samples == nullptr || converter_ == nullptr) {
        return;
    }
    // Clearing the lowest bit rounds down to even, so 7 values become 6.
    count = std::min(count, kMaxSamplesPerCall) & ~size_t{1};  // whole pairs; an odd last value is ignored
    // The buffer only grows, so it may hold older values past count; everything below must go by
    // count, not by its size.
    if (conversion_.size() < count) {
        conversion_.resize(count);
    }
    float* buffer = conversion_.data();
    // RDRAM keeps each 32-bit word in host order, so of each pair the second
    // value is the left channel; full scale reaches +-0.5.
    for (size_t j = 0; j < count; j += 2) {
        // Dividing by 65536 maps -32768 to -0.5 and 16384 to 0.25.
        buffer[j] = static_cast<float>(samples[j + 1]) / 65536.0f;
        buffer[j + 1] = static_cast<float>(samples[j]) / 65536.0f;
    }
    // The history keeps the last kHistoryLength values converted (count is even,
    // so the frames stay whole).
    if (count >= kHistoryLength) {
        std::copy(buffer + count - kHistoryLength, buffer + count, history_.begin());
    } else {
        // A short buffer pushes out the oldest values. With count = 2, entries 2 to 7 move to 0 to
        // 5 and the new pair lands in 6 and 7; the shift has to come first, or it would move the
        // new pair as well.
        std::copy(history_.begin() + count, history_.end(), history_.begin());
        std::copy(buffer, buffer + count, history_.end() - count);
    }
    if (SDL_AudioStreamPut(converter_, buffer, static_cast<int>(count * sizeof(float))) != 0) {
        std::fprintf(stderr, "SDL_ConvertAudio failed: %s\n", SDL_GetError());
        return;
    }
    const int available = SDL_AudioStreamAvailable(converter_);
    // No output is normal: the resampler may hold samples back until more input arrives, and they
    // come out with a later buffer.
    if (available <= 0) {
        return;
    }
    const size_t floats = static_cast<size_t>(available) / sizeof(float);
    if (converted_.size() < floats) {
        converted_.resize(floats);
    }
    const int got = SDL_AudioStreamGet(converter_, converted_.data(), available);
    if (got <= 0) {
        return;
    }
    // Rounds down to whole 8-byte frames, so 1003 bytes become 1000; a partial frame would shift
    // the channels of everything queued after it.
    const auto bytes = static_cast<uint32_t>(got) / kDeviceFrameBytes * kDeviceFrameBytes;
    // Only chunks the device accepted reach the ledger, with the same byte count but before the
    // gain. Saved audio is therefore independent of the volume, which install() applies afresh.
    if (bytes != 0 && queue_scaled(converted_.data(), bytes, nullptr)) {
        boundary_.submitted(converted_.data(), bytes);
    }
}

uint32_t HostAudioOutput::get_frames_remaining() {
    std::lock_guard lock(mutex_);
    if (device_ == nullptr) {
        return 0;
    }
    // At a guest rate of 32,000 Hz, 16,384 queued bytes are 2048 device frames or 1365 guest
    // frames. Less one video frame of 533 that leaves 832, which the cap of 544 (534 rounded up to
    // a multiple of 16) cuts to 544. The 64-bit types keep the product of frames and rate from
    // overflowing.
    const uint64_t device_frames = device_->queued_bytes() / kDeviceFrameBytes;
    const uint64_t guest_frames = device_frames * guest_rate_ / kDeviceRate;
    const uint64_t video_frame = guest_rate_ / 60;
    const uint64_t per_frame_rounded_up = (guest_rate_ + 59) / 60;
    const uint64_t cap = (per_frame_rounded_up + 15) / 16 * 16;
    const uint64_t beyond = guest_frames > video_frame ? guest_frames - video_frame : 0;
    return static_cast<uint32_t>(std::min(beyond, cap));
}

void HostAudioOutput::pause(bool paused) {
    std::lock_guard lock(mutex_);
    if (device_ != nullptr) {
        device_->pause(paused);
    }
}

uint32_t HostAudioOutput::queued_size() {
    std::lock_guard lock(mutex_);
    return device_ != nullptr ? device_->queued_bytes() : 0;
}

// Without a device the program runs silent, and so do its savestates: a
// capture holds no backlog, and an install gives the conversion its history
// and drops any backlog the file carries (a file saved with sound loads
// silent).
bool HostAudioOutput::capture(savestate::AudioState& state, std::string& error) {
    std::lock_guard lock(mutex_);
    // The queue size is read under the same lock as the capture, so no new chunk can slip in
    // between the two.
    const uint32_t queued = device_ != nullptr ? device_->queued_bytes() : 0;
    return boundary_.capture(format(), history_.data(), history_.size(), queued, state, error);
}

bool HostAudioOutput::validate(const savestate::AudioState& state, std::string& error) {
    std::lock_guard lock(mutex_);
    // The format includes the current guest rate, so the check is made against the rate in force
    // now.
    return boundary_.validate(state, format(), kHistoryLength, error);
}

bool HostAudioOutput::install(const savestate::AudioState& state, std::string& error) {
    std::lock_guard lock(mutex_);
    if (device_ == nullptr) {
        // The state is const, so the backlog is cleared in a copy.
        savestate::AudioState silent = state;
        silent.backlog.clear();
        savestate::audio::HostQueue nothing;
        nothing.queued_size = [] { return 0u; };
        nothing.clear = [] {};
        nothing.queue = [](const void*, uint32_t, std::string&) { return true; };
        if (!boundary_.install(silent, format(), history_.data(), history_.size(), nothing, error)) {
            return false;
        }
        if (converter_ != nullptr) {
            SDL_AudioStreamClear(converter_);
        }
        return true;
    }
    savestate::audio::HostQueue queue;
    // These callbacks are meant to run inside install() below, while mutex_ is held. They must use
    // device_ directly: the public queued_size() would lock the same non-recursive mutex again.
    queue.queued_size = [this] { return device_->queued_bytes(); };
    queue.clear = [this] { device_->clear(); };
    queue.queue = [this](const void* data, uint32_t bytes, std::string& queue_error) {
        return queue_scaled(static_cast<const float*>(data), bytes, &queue_error);
    };
    if (!boundary_.install(state, format(), history_.data(), history_.size(), queue, error)) {
        return false;
    }
    // What the converter still carries belongs to the timeline being left: the
    // restored timeline continues from the saved history alone.
    if (converter_ != nullptr) {
        SDL_AudioStreamClear(converter_);
    }
    return true;
}

uint32_t HostAudioOutput::guest_rate() {
    std::lock_guard lock(mutex_);
    return guest_rate_;
}

HostAudioOutput& output() {
    // Built on first use, and C++ makes that initialisation thread-safe, so hooks may arrive from
    // any thread.
    static HostAudioOutput instance;
    return instance;
}

void queue_samples(int16_t* samples, size_t count) { output().queue_samples(samples, count); }

uint32_t get_frames_remaining() { return output().get_frames_remaining(); }

void set_frequency(uint32_t hertz) {
    std::string error;
    if (!output().set_frequency(hertz, error)) {
        // A refused rate is harmless, as the old one stays in force. Any other failure means that
        // no converter could be built for the new rate, and the program ends.
        if (hertz == 0 || hertz > kMaxGuestRate) {
            std::fprintf(stderr, "N64 audio frequency of %u Hz ignored\n", hertz);
            return;
        }
        std::fprintf(stderr, "SDL_BuildAudioCVT failed: %s\n", error.c_str());
        // _Exit neither flushes stdio nor runs destructors, so the output is flushed by hand
        // first.
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

void pause_hook(bool paused) { output().pause(paused); }

unsigned queued_size_hook() { return output().queued_size(); }

// The hooks hold no state and look up output() at each call, so they can be handed out before a
// device is opened.
savestate::HostAudio savestate_hooks() {
    savestate::HostAudio hooks;
    hooks.capture = [](savestate::AudioState& state, std::string& error) { return output().capture(state, error); };
    hooks.install = [](const savestate::AudioState& state, std::string& error) {
        return output().install(state, error);
    };
    hooks.validate = [](const savestate::AudioState& state, std::string& error) {
        return output().validate(state, error);
    };
    return hooks;
}

}  // namespace phc::host_audio
