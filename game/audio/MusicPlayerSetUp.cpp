// The music player's set-up: its globals, the voice and channel arrays from its
// own heap, the synthesizer and audio thread, the sample bank's relocation, the
// player's registration with the synthesizer and one voice per channel.

#include "execution/guest/GuestMemory.h"
#include "game/audio/AudioMemoryMap.h"
#include "game/audio/FunctionIds.h"
#include "game/audio/MusicPlayer.h"
#include "game/audio/Synthesizer.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/KernelMemoryMap.h"

namespace game {

namespace {

// MusInitialize's frame: the o32 home area, three stack arguments, then the
// synthesizer configuration, the audio frame configuration and the voice
// configuration it builds for its calls.
constexpr uint32_t kSetUpFrame = 0x60;
constexpr uint32_t kSynthConfigSlot = 0x20;  // SynthConfig, 0x24 bytes
constexpr uint32_t kFrameConfigSlot = 0x48;  // AudioFrameConfig, 12 bytes
constexpr uint32_t kVoiceConfigSlot = 0x58;  // VoiceConfig, 8 bytes

struct SetUp {
    uint32_t config;
};

}  // namespace

uint32_t channelAddress(const uint8_t* rdram, int32_t index) {
    return load_u32(rdram, music::channels) + static_cast<uint32_t>(index) * channel::size;
}
uint32_t voiceAddress(const uint8_t* rdram, int32_t index) {
    return load_u32(rdram, music::voices) + static_cast<uint32_t>(index) * music::kVoiceSize;
}

void __MusIntMemSet(uint8_t* rdram, uint32_t dest, int32_t value, int32_t count) {
    // The game's loop counts down a signed count: none for 0 or less.
    if (count > 0) {
        phc::guest::fill_bytes(rdram, dest, static_cast<uint8_t>(value), static_cast<uint32_t>(count));
    }
}

void __MusIntInitialiseChannel(uint8_t* rdram, uint32_t c) {
    using namespace channel;
    const uint8_t active = load_u8(rdram, c + voiceActive);
    __MusIntMemSet(rdram, c, 0, static_cast<int32_t>(size));
    store_u8(rdram, c + voiceActive, active);

    const uint16_t step = static_cast<uint16_t>(arith::mipsDivide(0x6000, load_s32(rdram, music::retracesPerSecond)));
    store_u32(rdram, c + stopCountdown, static_cast<uint32_t>(music::kNotStopping));
    store_f32(rdram, c + lastPitch, phc::guest::load_f32(rdram, music::initialLastPitch));
    store_u16(rdram, c + volumeScale, 128);
    store_u16(rdram, c + panScale, 128);
    store_u16(rdram, c + tempoScale, 128);
    store_u16(rdram, c + lastVolume, 0xFFFF);
    store_u16(rdram, c + tempoStep, step);
    store_u16(rdram, c + baseTempoStep, step);
    store_u16(rdram, c + noteLength, 1);
    store_u16(rdram, c + effectNumber, 0);
    store_u16(rdram, c + volumeStreamCountdown, 1);
    store_u16(rdram, c + pitchBendStreamCountdown, 1);
    store_u8(rdram, c + lastReverb, 255);
    store_u8(rdram, c + lastPan, 255);
    store_u8(rdram, c + velocityInStream, 0);
    store_u8(rdram, c + fixedVelocity, 127);
    store_u8(rdram, c + volume, 127);
    store_u8(rdram, c + pitchBend, 64);
    store_u8(rdram, c + bendRange, 2);
    store_u8(rdram, c + pan, 64);
}

void remapPointerBank(uint8_t* rdram, uint32_t bank, uint32_t sampleRomBase) {
    using namespace audio;
    store_u32(rdram, music::pointerBank, bank);
    const int32_t count = load_s32(rdram, bank + pointer_bank::waveCount);
    store_u32(rdram, music::waveCount, static_cast<uint32_t>(count));
    const uint32_t table = heapAlloc(rdram, music::heap, 1, arith::wrapMultiply(count, 4));
    store_u32(rdram, music::waveTable, table);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t w = bank + load_u32(rdram, bank + pointer_bank::waveOffsets + 4u * static_cast<uint32_t>(i));
        store_u32(rdram, table + 4u * static_cast<uint32_t>(i), w);
        if (load_u8(rdram, w + wave::relocated) != 0) {
            continue;
        }
        store_u32(rdram, w + wave::base, load_u32(rdram, w + wave::base) + sampleRomBase);
        store_u8(rdram, w + wave::relocated, 1);
        if (load_u32(rdram, w + wave::loop) != 0) {
            store_u32(rdram, w + wave::loop, load_u32(rdram, w + wave::loop) + bank);
        }
        if (load_u8(rdram, w + wave::type) == wave::kAdpcm) {
            store_u32(rdram, w + wave::book, load_u32(rdram, w + wave::book) + bank);
        }
    }
}

void initMusicPlayerRecords(uint8_t* rdram, uint32_t config) {
    const uint32_t c = config;
    store_u32(rdram, music::maxChannels, load_u32(rdram, c + music_config::channelCount));
    store_u32(rdram, music::waveNoteOffsets, load_u32(rdram, c + music_config::waveNoteOffsets));
    store_u32(rdram, music::waveFineTunes, load_u32(rdram, c + music_config::waveFineTunes));
    store_u32(rdram, music::effectTable, load_u32(rdram, c + music_config::effectTable));
    store_u32(rdram, music::effectPriorities, load_u32(rdram, c + music_config::effectPriorities));
    store_u32(rdram, music::retracesPerSecond, load_u32(rdram, bootTvType) == 0 ? 50 : 60);

    const uint32_t base = load_u32(rdram, c + music_config::heapBase);
    const int32_t length = load_s32(rdram, c + music_config::heapLength);
    __MusIntMemSet(rdram, base, 0, length);
    alHeapInit(rdram, music::heap, base, length);

    const int32_t channels = load_s32(rdram, music::maxChannels);
    const int32_t voiceBytes = arith::wrapMultiply(channels, static_cast<int32_t>(music::kVoiceSize));
    const int32_t channelBytes = arith::wrapMultiply(channels, static_cast<int32_t>(channel::size));
    store_u32(rdram, music::voices, heapAlloc(rdram, music::heap, 1, voiceBytes));
    store_u32(rdram, music::channels, heapAlloc(rdram, music::heap, 1, channelBytes));
    __MusIntMemSet(rdram, load_u32(rdram, music::voices), 0, voiceBytes);
    __MusIntMemSet(rdram, load_u32(rdram, music::channels), 0, channelBytes);
}

void initMusicPlayerCounters(uint8_t* rdram) {
    MusSetMasterVolume(rdram, music::kEffects | music::kSongs, 0x7FFF);
    store_u32(rdram, music::frameCount, 0);
    store_u32(rdram, music::nextHandle, 1);
    store_u32(rdram, music::randomSeed, 0x12345678);
    store_u32(rdram, music::player + audio::player::next, 0);
    store_u32(rdram, music::player + 0x04, music::player);
    store_u32(rdram, music::player + audio::player::callback, addr::__MusIntMain);
}

void initMusicPlayerChannels(uint8_t* rdram, uint32_t voiceConfig, int16_t priority) {
    store_u16(rdram, voiceConfig + audio::voice_config::priority, static_cast<uint16_t>(priority));
    store_u16(rdram, voiceConfig + audio::voice_config::effectsBus, 0);
    store_u8(rdram, voiceConfig + audio::voice_config::unityPitch, 0);
    for (int32_t i = 0; i < load_s32(rdram, music::maxChannels); ++i) {
        const uint32_t c = channelAddress(rdram, i);
        store_u8(rdram, c + channel::voiceActive, 0);
        __MusIntInitialiseChannel(rdram, c);
        alSynAllocVoice(rdram, audioSynthGlobals, voiceAddress(rdram, i), voiceConfig);
    }
}

// (pointerBank, sampleRomBase): the wave-pointer table and the bank's relocation.
PHC_STEP_FUNCTION(__MusIntRemapPtrBank) {
    game::remapPointerBank(rdram, arg(ctx, 0), arg(ctx, 1));
    PHC_CALL_NATIVE(osWritebackDCacheAll);
    PHC_END;
}

// (config) -> the heap bytes the player, the synthesizer and the audio thread used.
PHC_STEP_FUNCTION(MusInitialize, SetUp) {
    self.config = arg(ctx, 0);
    initMusicPlayerRecords(rdram, self.config);

    open_stack_frame(ctx, kSetUpFrame);
    {
        using namespace game::audio;
        const uint32_t synth = stack_pointer(ctx) + kSynthConfigSlot;
        const uint32_t channels = load_u32(rdram, music::maxChannels);
        store_u32(rdram, synth + 0x00, channels);
        store_u32(rdram, synth + synth_config::voiceCount, channels);
        store_u32(rdram, synth + synth_config::eventCount, load_u32(rdram, self.config + music_config::maxUpdates));
        store_u32(rdram, synth + synth_config::dmaNew, 0);
        store_u32(rdram, synth + synth_config::heap, music::heap);
        store_u32(rdram, synth + synth_config::outputRate, 0);
        store_u8(rdram, synth + synth_config::effectsType, 2);
        const uint32_t frame = stack_pointer(ctx) + kFrameConfigSlot;
        store_u32(rdram, frame + 0x0, load_u32(rdram, self.config + music_config::outputRate));
        store_u32(rdram, frame + 0x4, load_u32(rdram, self.config + music_config::retracesPerFrame));
        store_u32(rdram, frame + 0x8, load_u32(rdram, self.config + music_config::maxRspCommands));
    }
    PHC_CALL(initAudioSynthesizer, load_u32(rdram, self.config + music_config::scheduler),
             stack_pointer(ctx) + kSynthConfigSlot, load_u32(rdram, self.config + music_config::threadPriority),
             stack_pointer(ctx) + kFrameConfigSlot, load_u32(rdram, self.config + music_config::dmaBufferCount),
             load_u32(rdram, self.config + music_config::dmaBufferSize), load_u32(rdram, music::retracesPerSecond));
    PHC_CALL(__MusIntRemapPtrBank, load_u32(rdram, self.config + music_config::pointerBank),
             load_u32(rdram, self.config + music_config::sampleRomBase));
    initMusicPlayerCounters(rdram);
    PHC_CALL(alSynAddPlayer, audioSynthGlobals, music::player);
    initMusicPlayerChannels(rdram, stack_pointer(ctx) + kVoiceConfigSlot,
                            static_cast<int16_t>(load_u32(rdram, self.config + music_config::threadPriority)));
    close_stack_frame(ctx, kSetUpFrame);
    set_result(ctx, load_u32(rdram, music::heap + game::audio::heap::current) -
                        load_u32(rdram, music::heap + game::audio::heap::base));
    PHC_END;
}

PHC_PLAIN_FUNCTION(__MusIntInitialiseChannel)
PHC_PLAIN_FUNCTION(__MusIntMemSet)

}  // namespace game
