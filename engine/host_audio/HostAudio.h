#pragma once
// Host audio output: turns the game's 16-bit stereo buffers at the game's rate
// into 32-bit float stereo at 48,000 Hz, applies the master gain and queues the
// result to one audio device, reporting every queued chunk to the savestate
// audio ledger. The rate conversion is one SDL audio stream that keeps its
// resampler state from buffer to buffer, so the output has no seams where the
// game's buffers join (converting each buffer on its own, even with a few
// carried frames, leaves a click at every join whenever the device frames of
// the carried frames are not a whole number, as at 22,050 and 44,100 Hz). Also the hooks the savestate driver and the
// quiescence probe use (pause, queued size, capture, validate, install).
//
// The device is an interface: SDL's queued audio in the program, a fake in
// tests. Without a device (none could be opened) the output is silent and every
// call returns at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <SDL2/SDL_audio.h>

#include "engine/savestate/AudioBoundary.h"

namespace phc::host_audio {

inline constexpr uint32_t kDeviceRate = 48000;
inline constexpr uint32_t kChannels = 2;
inline constexpr uint32_t kDeviceFrameBytes = 8;  // two 32-bit floats
inline constexpr uint16_t kDeviceBufferFrames = 256;
// The audio interface's DMA length register has 18 bits: no buffer the game can
// hand over is longer than 256 KiB, so a longer count is cut to this.
inline constexpr size_t kMaxSamplesPerCall = 0x40000 / 2;
inline constexpr size_t kLedgerBytes = 4 * 1024 * 1024;
// Rates SDL's converter can take (it holds rates as int).
inline constexpr uint32_t kMaxGuestRate = 0x7FFFFFFF;
// The conversion history a savestate carries: the last eight float values (four
// stereo frames) handed to the converter.
inline constexpr size_t kHistoryLength = 8;

// One playback device taking 48,000 Hz float stereo.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Queues bytes for playback; false when the device refused them.
    virtual bool queue(const void* data, uint32_t bytes) = 0;
    virtual uint32_t queued_bytes() = 0;
    virtual void clear() = 0;
    virtual void pause(bool paused) = 0;
    // The device's last error text.
    virtual std::string error() = 0;
};

// SDL's default playback device with queued audio (48,000 Hz, float, stereo,
// 256-frame buffers), unpaused; null with the SDL error text when it cannot be
// opened. SDL's audio subsystem must be initialised.
std::unique_ptr<AudioDevice> open_sdl_device(std::string& error);

// The output's state. All members are safe to call from any thread: a mutex
// keeps the device, the converter and the buffers consistent, so that closing
// the device at shutdown never races a guest thread queueing audio.
class HostAudioOutput {
public:
    HostAudioOutput();
    ~HostAudioOutput();
    HostAudioOutput(const HostAudioOutput&) = delete;
    HostAudioOutput& operator=(const HostAudioOutput&) = delete;

    // Takes the device and builds the converter for the current guest rate;
    // false with the converter's error (the device is then dropped).
    bool open(std::unique_ptr<AudioDevice> device, std::string& error);
    // Drops the device; later calls are silent.
    void close();
    bool has_device();

    // One game buffer of `count` 16-bit values (pairs, RDRAM word order).
    void queue_samples(const int16_t* samples, size_t count);
    // Guest frames still queued beyond one video frame, capped.
    uint32_t get_frames_remaining();
    // A new guest rate; false with the converter's error. A rate of 0 or above
    // kMaxGuestRate is refused ("ignored") and the old rate kept.
    bool set_frequency(uint32_t hertz, std::string& error);

    void pause(bool paused);
    uint32_t queued_size();

    bool capture(savestate::AudioState& state, std::string& error);
    bool validate(const savestate::AudioState& state, std::string& error);
    bool install(const savestate::AudioState& state, std::string& error);

    uint32_t guest_rate();
    savestate::audio::Boundary& boundary() { return boundary_; }

private:
    bool build_converter(uint32_t rate, std::string& error);
    savestate::audio::DeviceFormat format() const;
    bool queue_scaled(const float* data, uint32_t bytes, std::string* error);

    std::mutex mutex_;
    std::unique_ptr<AudioDevice> device_;
    uint32_t guest_rate_ = kDeviceRate;
    SDL_AudioStream* converter_ = nullptr;  // owned; replaced with each new rate
    std::vector<float> conversion_;
    std::vector<float> converted_;
    std::vector<float> gain_;
    std::array<float, kHistoryLength> history_{};
    savestate::audio::Boundary boundary_;
};

// The engine's one output and the hooks of corevisor::audio_callbacks_t and of
// the savestate driver and quiescence probe, all forwarding to it.
HostAudioOutput& output();
void queue_samples(int16_t* samples, size_t count);
uint32_t get_frames_remaining();
void set_frequency(uint32_t hertz);
void pause_hook(bool paused);
unsigned queued_size_hook();
savestate::HostAudio savestate_hooks();

}  // namespace phc::host_audio
