#pragma once
// The console's audio interface on the host's audio record: the output rate,
// handing finished sample buffers to the host, and the bytes still queued as
// the game's audio thread sees them.

#include <cstdint>

#include "corevisor/src/callbacks/Callbacks.h"
#include "execution/continuation/OsRoutines.h"
#include "execution/guest/Context.h"

namespace corevisor {

// Sets 48,000 Hz through the host's set_frequency (OS-layer start-up).
void init_audio();
// Calls the host's set_frequency and stores the rate.
void set_audio_frequency(uint32_t hertz);
// Hands the guest buffer at `address` to the host as bytes / 2 samples, in
// RDRAM's word layout (two samples per host-order word, the first in the upper
// half). Fewer than 2 bytes, or no host record, queue nothing. The length comes
// from a guest register: it is clamped to the end of RDRAM, and a buffer that
// starts outside RDRAM queues nothing.
void queue_audio_buffer(uint8_t* rdram, int32_t address, uint32_t bytes);
// Bytes still queued on the host, less one video frame's worth of samples.
uint32_t get_remaining_audio_bytes();

namespace savestate {
uint32_t get_audio_frequency();
// As set_audio_frequency, for a savestate install.
void restore_audio_frequency(uint32_t hertz);
}  // namespace savestate

namespace audio {
// Restores the unit's state at load (tests).
void reset_for_tests();
}  // namespace audio

}  // namespace corevisor
