#pragma once
// The savestate side that the program shell configures and drives: the
// driver's configuration (the identities a savestate must match, the host
// audio hooks, the folder), its start-up, per-frame poll and shutdown, the
// development mode, notices, and the host-audio boundary that keeps a ledger
// of what was queued to the audio device.
//
// Only the start-up contract is here so far: init records the identities and
// switches the quiescence barrier on (the barrier must be on before the OS
// layer produces device work). The host audio boundary is AudioBoundary.h;
// the snapshot service and its domains are SnapshotService.h and Domains.h.
// The driver's quick_save and quick_load do nothing yet.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/savestate/AudioBoundary.h"
#include "engine/savestate/Snapshot.h"

namespace phc::savestate {

namespace driver {

// What a notice reports.
enum class Notice : uint32_t { Saved = 0, Loaded = 1, Busy = 2, SaveFailed = 3, LoadFailed = 4 };

struct Config {
    uint64_t corpus_digest = 0;
    uint32_t function_count = 0;
    uint32_t native_routine_count = 0;
    uint64_t rom_identity = 0;
    HostAudio host_audio;
    std::function<void(bool paused)> host_audio_pause;
    std::filesystem::path folder;
    std::function<void(Notice notice)> notice;
    std::string program_name;
};

// Enables savestates: keeps the configuration and switches the quiescence
// barrier on. False (and savestates stay off) when the barrier refuses because
// device work was already counted. Main thread, before relux::start.
bool init(const Config& config);
// Ends the driver; safe when it was never started.
void shutdown();
// True once init succeeded.
bool enabled();
// The configuration init kept (empty before).
const Config& config();
// The per-frame step on the main thread.
void poll();
// The RDRAM of the running game.
void set_memory(uint8_t* rdram);
// Queue a quick save or load of the named slot ("quick").
void quick_save(const std::string& slot);
void quick_load(const std::string& slot);
// A notice's text, and whether it reports a failure.
const char* notice_text(Notice notice);
bool notice_is_error(Notice notice);

}  // namespace driver

namespace dev {
// The development savestate mode from its environment.
void init();
// The capture and restore keys held in this main-loop update.
void poll(bool capture_key, bool restore_key);
}  // namespace dev

namespace toast {
// A small on-screen notice; written to standard error until the UI draws them.
void show(const std::string& text, bool error);
void update();
}  // namespace toast


}  // namespace phc::savestate
