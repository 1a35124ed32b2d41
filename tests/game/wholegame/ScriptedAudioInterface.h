#pragma once
// The audio interface as the game's audio thread drives it, for the booted
// game on the scripted OS side with the sound on: the output rate taken as
// asked, every buffer taken at once (no samples left to play), addresses made
// physical. Bound while the object lives.

#include <cstdint>

#include "execution/continuation/Continuation.h"
#include "execution/guest/O32Args.h"

namespace phc::test {

class ScriptedAudioInterface {
public:
    ScriptedAudioInterface() { bind(true); }
    ~ScriptedAudioInterface() { bind(false); }
    ScriptedAudioInterface(const ScriptedAudioInterface&) = delete;
    ScriptedAudioInterface& operator=(const ScriptedAudioInterface&) = delete;

private:
    static void set_frequency(uint8_t*, relux_context* ctx) { guest::o32::set_result(ctx, guest::o32::arg(ctx, 0)); }
    static void get_length(uint8_t*, relux_context* ctx) { guest::o32::set_result(ctx, 0); }
    static void set_next_buffer(uint8_t*, relux_context* ctx) { guest::o32::set_result(ctx, 0); }
    static void virtual_to_physical(uint8_t*, relux_context* ctx) {
        guest::o32::set_result(ctx, guest::o32::arg(ctx, 0) & 0x1FFFFFFFu);
    }
    static void bind(bool on) {
        continuation::bind_hle_routine("osAiSetFrequency_relux", on ? &set_frequency : nullptr);
        continuation::bind_hle_routine("osAiGetLength_relux", on ? &get_length : nullptr);
        continuation::bind_hle_routine("osAiSetNextBuffer_relux", on ? &set_next_buffer : nullptr);
        continuation::bind_hle_routine("osVirtualToPhysical_relux", on ? &virtual_to_physical : nullptr);
    }
};

}  // namespace phc::test
