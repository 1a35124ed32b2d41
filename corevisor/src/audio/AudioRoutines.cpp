// The SDK's audio interface calls in the form game code reaches them
// (name_relux), behind the o32 adapter. The frequency and the bytes left come
// back zero-extended, as the console returns unsigned counts.
#include "corevisor/src/audio/Audio.h"
#include "execution/continuation/Continuation.h"

namespace corevisor {
namespace {

uint32_t ai_set_frequency(uint32_t hertz) {
    set_audio_frequency(hertz);
    return hertz;
}

int32_t ai_set_next_buffer(uint8_t* rdram, int32_t address, uint32_t bytes) {
    queue_audio_buffer(rdram, address, bytes);
    return 0;
}

int32_t ai_get_status() { return 0; }

}  // namespace
}  // namespace corevisor

PHC_OS_ROUTINE_ZERO_EXTENDED(osAiSetFrequency, &corevisor::ai_set_frequency)
PHC_OS_ROUTINE(osAiSetNextBuffer, &corevisor::ai_set_next_buffer)
PHC_OS_ROUTINE_ZERO_EXTENDED(osAiGetLength, &corevisor::get_remaining_audio_bytes)
PHC_OS_ROUTINE(osAiGetStatus, &corevisor::ai_get_status)
