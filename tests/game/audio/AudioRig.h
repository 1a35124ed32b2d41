#pragma once
// A synthesizer on synthetic data for tests and benchmarks: game data, a sound
// bank, an audio heap, the sample DMA with 32 buffers of 4 KiB and alInit with
// the configuration asked for. Voices are driven through the host forms of the
// voice operations, frames either by alAudioFrame or by pulling the output
// unit chunk by chunk.

#include <cstdint>
#include <vector>

#include "game/audio/AudioDma.h"
#include "game/audio/AudioMemoryMap.h"
#include "game/audio/FunctionIds.h"
#include "game/audio/Synthesizer.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/SyntheticAudio.h"

namespace phc::test {

struct AudioRig {
    // `synth_globals`: where the SynthGlobals record lies (the music player's
    // calls name the audio thread's, game::audioSynthGlobals).
    explicit AudioRig(int32_t voices = 4, uint8_t effects = 0, int32_t events = 64, int32_t effects_line = 4000,
                      uint32_t synth_globals = kSynthGlobals)
        : globals(synth_globals) {
        using namespace game::audio;
        uint8_t* r = memory.rdram();
        write_synthetic_audio_data(r, {}, effects_line);
        bank = write_synthetic_sound_bank(r);
        write_synth_config(r, voices, events, effects);
        guest::store(r, kSynthConfig + synth_config::dmaNew, game::addr::initAudioDmaCallback);
        const uint32_t records = game::heapAlloc(r, kAudioHeap, 32, dma_buffer::size);
        guest::store(r, game::audioDmaBuffers, records);
        guest::store(r, game::audioDmaIoMessages, game::heapAlloc(r, kAudioHeap, 64, io_message::size));
        guest::store(r, game::audioDmaBufferSize, 4096);
        guest::store(r, game::audioDmaState, 0);
        game::alInit(r, globals, kSynthConfig);
        linkAudioDmaBuffers(r, records, 32, kAudioHeap, 4096);
    }
    uint8_t* rdram() { return memory.rdram(); }
    uint32_t driver() const { return globals; }
    uint32_t field(uint32_t offset) const { return memory.u32(globals + offset); }

    // A client voice record of the test's own, with its configuration.
    uint32_t voice(uint32_t index, int16_t priority = 5, uint8_t unity = 0) {
        const uint32_t v = kVoices + 0x40 * index;
        const uint32_t config = v + 0x20;
        memory.set_u16(config + 0, static_cast<uint16_t>(priority));
        memory.set_u16(config + 2, 0);
        memory.set_u8(config + 4, unity);
        allocated = game::alSynAllocVoice(rdram(), driver(), v, config);
        return v;
    }
    // Starts a voice the way the music player does: wave, pitch, volume, pan, mix.
    void start(uint32_t v, uint32_t wave, float pitch = 1.0f, int16_t volume = 0x7FFF, int32_t ramp = 0,
               uint8_t pan = 64, uint8_t mix = 0) {
        game::alSynStartVoice(rdram(), driver(), v, wave);
        game::alSynSetPitch(rdram(), driver(), v, pitch);
        game::alSynSetVol(rdram(), driver(), v, volume, ramp);
        game::alSynSetPan(rdram(), driver(), v, pan);
        game::alSynSetFXMix(rdram(), driver(), v, mix);
    }
    // Pulls the output unit for one chunk of n samples written to `out`
    // (without the segment command alAudioFrame puts first); returns its commands.
    std::vector<AudioCommand> chunk(int32_t n, uint32_t out = kOutput) {
        using namespace game::audio;
        const uint32_t output = field(driver::outputUnit);
        game::setUnitParam(rdram(), output, code::setOutput, out);
        memory.set_u16(kCell, 0);
        const uint32_t end =
            game::pullUnit(rdram(), output, kCell, n, static_cast<int32_t>(field(driver::curSamples)), kCommands);
        memory.set_u32(globals + driver::curSamples, field(driver::curSamples) + static_cast<uint32_t>(n));
        return read_audio_commands(rdram(), kCommands, end);
    }

    static constexpr uint32_t kVoices = 0x801A0000;
    static constexpr uint32_t kCell = 0x801A8000;
    static constexpr uint32_t kOutput = 0x801B0000;
    static constexpr uint32_t kCommands = 0x801C0000;

    uint32_t globals;
    GuestRdram memory;
    SyntheticSoundBank bank;
    int32_t allocated = 0;
};

}  // namespace phc::test
