// The music player's set-up: its globals, the voice and channel arrays from its
// own heap, the synthesizer and audio thread, the sample bank's relocation, the
// player's registration with the synthesizer and one voice per channel.

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/AudioThread.h"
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
// The three slots follow one another in the 0x60-byte frame: 0x20 + 0x24 ends at 0x44, below the
// next slot at 0x48; 0x48 + 12 ends at 0x54; and 0x58 + 8 ends at exactly 0x60. Growing a record
// means moving the later slots and the frame size.
constexpr uint32_t kSynthConfigSlot = 0x20;  // SynthConfig, 0x24 bytes
constexpr uint32_t kFrameConfigSlot = 0x48;  // AudioFrameConfig, 12 bytes
constexpr uint32_t kVoiceConfigSlot = 0x58;  // VoiceConfig, 8 bytes

// Holds the configuration's address for the whole of MusInitialize, which needs it again after
// each of the calls it makes.
struct SetUp {
    uint32_t config;
};

}  // namespace

// Reads the array's base afresh and does no range check, so the index must lie in 0..maxChannels -
// 1 and initMusicPlayerRecords must have run. Index 2 gives the base + 0x238.
uint32_t channelAddress(const uint8_t* rdram, int32_t index) {
    return load(rdram, music::channels) + static_cast<uint32_t>(index) * channel::size;
}
// Takes the same index as channelAddress, which is what ties a channel to its voice; the step here
// is 28 bytes.
uint32_t voiceAddress(const uint8_t* rdram, int32_t index) {
    return load(rdram, music::voices) + static_cast<uint32_t>(index) * music::kVoiceSize;
}

void __MusIntMemSet(uint8_t* rdram, uint32_t dest, int32_t value, int32_t count) {
    // The game's loop counts down a signed count: none for 0 or less.
    if (count > 0) {
        phc::guest::fill_bytes(rdram, dest, static_cast<uint8_t>(value), static_cast<uint32_t>(count));
    }
}

// Resets a channel for its next song or effect. MusStartSong and __MusIntStartEffect call it
// before they write their own fields, since it wipes everything but voiceActive.
void __MusIntInitialiseChannel(uint8_t* rdram, uint32_t c) {
    using namespace channel;
    // The flag is carried over the clear, because a reused channel still owns the same voice and
    // the voice's state does not change with this reset.
    const uint8_t active = load(rdram, c + voiceActive);
    __MusIntMemSet(rdram, c, 0, static_cast<int32_t>(size));
    store(rdram, c + voiceActive, active);

    // The time step per retrace comes from a whole-number division: 24576 / 60 gives 409 and 24576
    // / 50 gives 491. retracesPerSecond must be set before the first reset.
    const uint16_t step = static_cast<uint16_t>(arith::mipsDivide(0x6000, load(rdram, music::retracesPerSecond)));
    // The zero left by the clear would not do here: MusStop writes a countdown of 0 for a stop
    // without a fade, so "not stopping" needs its own value, -1.
    store(rdram, c + stopCountdown, static_cast<uint32_t>(music::kNotStopping));
    store(rdram, c + lastPitch, phc::guest::load(rdram, music::initialLastPitch));
    store(rdram, c + volumeScale, 128);
    store(rdram, c + panScale, 128);
    // 128 is the neutral scale: MusHandleSetTempo multiplies by it and shifts right by 7, so 128 ×
    // 409 >> 7 is 409 again.
    store(rdram, c + tempoScale, 128);
    store(rdram, c + lastVolume, 0xFFFF);
    store(rdram, c + tempoStep, step);
    // The unscaled step is kept apart so that repeated tempo changes start from it and do not pile
    // up.
    store(rdram, c + baseTempoStep, step);
    store(rdram, c + noteLength, 1);
    // A number of 0 makes the channel count as a song's; __MusIntStartEffect writes the effect's
    // number after this reset.
    store(rdram, c + effectNumber, 0);
    store(rdram, c + volumeStreamCountdown, 1);
    store(rdram, c + pitchBendStreamCountdown, 1);
    store(rdram, c + lastReverb, 255);
    store(rdram, c + lastPan, 255);
    store(rdram, c + velocityInStream, 0);
    store(rdram, c + fixedVelocity, 127);
    store(rdram, c + volume, 127);
    store(rdram, c + pitchBend, 64);
    store(rdram, c + bendRange, 2);
    store(rdram, c + pan, 64);
}

// Turns the bank's offsets into addresses. The wave table is built on every call, but each record
// is relocated only once. The player's heap must already be set up, since the table is allocated
// from it.
void remapPointerBank(uint8_t* rdram, uint32_t bank, uint32_t sampleRomBase) {
    using namespace audio;
    store(rdram, music::pointerBank, bank);
    const int32_t count = load(rdram, bank + pointer_bank::waveCount);
    store(rdram, music::waveCount, static_cast<uint32_t>(count));
    const uint32_t table = heapAlloc(rdram, music::heap, 1, arith::wrapMultiply(count, 4));
    store(rdram, music::waveTable, table);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t w = bank + load_u32(rdram, bank + pointer_bank::waveOffsets + 4u * static_cast<uint32_t>(i));
        // Stored before the test below, so that waves relocated earlier still get their table
        // entry.
        store_u32(rdram, table + 4u * static_cast<uint32_t>(i), w);
        // Guards against adding the bases twice, when the bank is remapped again or when two
        // offsets lead to the same record.
        if (load(rdram, w + wave::relocated) != 0) {
            continue;
        }
        // The samples are placed relative to sampleRomBase, while the loop and book further down
        // are relative to the bank itself.
        store(rdram, w + wave::base, load(rdram, w + wave::base) + sampleRomBase);
        store(rdram, w + wave::relocated, 1);
        // An offset of 0 has to stay 0; adding the bank would turn it into what looks like a real
        // loop address.
        if (load(rdram, w + wave::loop) != 0) {
            store(rdram, w + wave::loop, load(rdram, w + wave::loop) + bank);
        }
        // The book is relocated for ADPCM waves alone; for other types the word is left as it is.
        if (load(rdram, w + wave::type) == wave::kAdpcm) {
            store(rdram, w + wave::book, load(rdram, w + wave::book) + bank);
        }
    }
}

// Must be the first step of the set-up: the later ones read the channel count, the retrace rate
// and the heap it leaves in the globals.
void initMusicPlayerRecords(uint8_t* rdram, uint32_t config) {
    const uint32_t c = config;
    store(rdram, music::maxChannels, load(rdram, c + music_config::channelCount));
    store(rdram, music::waveNoteOffsets, load(rdram, c + music_config::waveNoteOffsets));
    store(rdram, music::waveFineTunes, load(rdram, c + music_config::waveFineTunes));
    store(rdram, music::effectTable, load(rdram, c + music_config::effectTable));
    store(rdram, music::effectPriorities, load(rdram, c + music_config::effectPriorities));
    // A TV type of 0 selects 50 retraces; every other value selects 60.
    store(rdram, music::retracesPerSecond, load(rdram, bootTvType) == 0 ? 50 : 60);

    const uint32_t base = load(rdram, c + music_config::heapBase);
    const int32_t length = load(rdram, c + music_config::heapLength);
    __MusIntMemSet(rdram, base, 0, length);
    alHeapInit(rdram, music::heap, base, length);

    const int32_t channels = load(rdram, music::maxChannels);
    // With 24 channels, for example, the voices take 24 × 28 = 672 bytes and the channels 24 × 284
    // = 6816.
    const int32_t voiceBytes = arith::wrapMultiply(channels, static_cast<int32_t>(music::kVoiceSize));
    const int32_t channelBytes = arith::wrapMultiply(channels, static_cast<int32_t>(channel::size));
    store(rdram, music::voices, heapAlloc(rdram, music::heap, 1, voiceBytes));
    store(rdram, music::channels, heapAlloc(rdram, music::heap, 1, channelBytes));
    __MusIntMemSet(rdram, load(rdram, music::voices), 0, voiceBytes);
    __MusIntMemSet(rdram, load(rdram, music::channels), 0, channelBytes);
}

void initMusicPlayerCounters(uint8_t* rdram) {
    MusSetMasterVolume(rdram, music::kEffects | music::kSongs, 0x7FFF);
    store(rdram, music::frameCount, 0);
    // Handles begin at 1 because 0 is what a failed start returns and what forHandle refuses.
    store(rdram, music::nextHandle, 1);
    store(rdram, music::randomSeed, 0x12345678);
    store(rdram, music::player + audio::player::next, 0);
    // The client word is the record's own address, and the callback is the guest address of
    // __MusIntMain, not a host pointer. Both must be in place before alSynAddPlayer receives the
    // record.
    store(rdram, music::player + audio::player::clientWord, music::player);
    store(rdram, music::player + audio::player::callback, addr::__MusIntMain);
}

// Needs the synthesizer running, as every channel gets a voice allocated here; one voice
// configuration serves them all.
void initMusicPlayerChannels(uint8_t* rdram, uint32_t voiceConfig, int16_t priority) {
    store(rdram, voiceConfig + audio::voice_config::priority, static_cast<uint16_t>(priority));
    store(rdram, voiceConfig + audio::voice_config::effectsBus, 0);
    store(rdram, voiceConfig + audio::voice_config::unityPitch, 0);
    for (int32_t i = 0; i < load(rdram, music::maxChannels); ++i) {
        const uint32_t c = channelAddress(rdram, i);
        // Cleared by hand first, because __MusIntInitialiseChannel preserves whatever value it
        // finds in this flag.
        store(rdram, c + channel::voiceActive, 0);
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
        const uint32_t channels = load_as<uint32_t>(rdram, music::maxChannels);
        store(rdram, synth + synth_config::maxChannels, channels);
        // As many voices as channels, so that each channel can have one of its own.
        store(rdram, synth + synth_config::voiceCount, channels);
        store(rdram, synth + synth_config::eventCount, load(rdram, self.config + music_config::maxUpdates));
        store(rdram, synth + synth_config::dmaNew, 0);
        // The synthesizer is given the player's heap, which is why the result at the end covers
        // its memory too.
        store(rdram, synth + synth_config::heap, music::heap);
        store(rdram, synth + synth_config::outputRate, 0);
        store(rdram, synth + synth_config::effectsType, 2);
        const uint32_t frame = stack_pointer(ctx) + kFrameConfigSlot;
        store(rdram, frame + frame_config::outputRate, load(rdram, self.config + music_config::outputRate));
        store(rdram, frame + frame_config::retracesPerFrame, load(rdram, self.config + music_config::retracesPerFrame));
        store(rdram, frame + frame_config::maxRspCommands, load(rdram, self.config + music_config::maxRspCommands));
    }
    PHC_CALL(initAudioSynthesizer, load(rdram, self.config + music_config::scheduler),
             stack_pointer(ctx) + kSynthConfigSlot, load(rdram, self.config + music_config::threadPriority),
             stack_pointer(ctx) + kFrameConfigSlot, load(rdram, self.config + music_config::dmaBufferCount),
             load(rdram, self.config + music_config::dmaBufferSize),
             load_as<uint32_t>(rdram, music::retracesPerSecond));
    // Comes after initMusicPlayerRecords, whose heap supplies the wave table.
    PHC_CALL(__MusIntRemapPtrBank, load(rdram, self.config + music_config::pointerBank),
             load(rdram, self.config + music_config::sampleRomBase));
    initMusicPlayerCounters(rdram);
    // The channels are still the zeroed records of initMusicPlayerRecords here, so none has a
    // track yet.
    PHC_CALL(alSynAddPlayer, audioSynthGlobals, music::player);
    // The voice configuration lies in this function's stack frame, so the channels have to be done
    // before the frame is closed.
    initMusicPlayerChannels(rdram, stack_pointer(ctx) + kVoiceConfigSlot,
                            static_cast<int16_t>(load(rdram, self.config + music_config::threadPriority)));
    close_stack_frame(ctx, kSetUpFrame);
    // Measured last, once the voices are allocated, as the distance the heap's current pointer has
    // moved from its base.
    set_result(ctx, load(rdram, music::heap + game::audio::heap::current) -
                        load(rdram, music::heap + game::audio::heap::base));
    PHC_END;
}

PHC_PLAIN_FUNCTION(__MusIntInitialiseChannel)
PHC_PLAIN_FUNCTION(__MusIntMemSet)

}  // namespace game
