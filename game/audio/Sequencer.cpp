// The music player's frame step, called by the synthesizer once per retrace:
// every busy channel advances its clock, reads the notes and commands that
// came due, runs its streams, stop fade, envelope and modulation and sends its
// voice the pitch, volume, pan and effects mix that changed. Also the note
// reader, the dispatch of command bytes through the ROM's command table and
// the player's random numbers.

#include <cstdio>

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/FunctionIds.h"
#include "game/audio/MusicPlayer.h"
#include "game/audio/Synthesizer.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/KernelArith.h"

namespace game {

namespace {

// Pairs a handler's address, as it stands in the ROM's command table, with the C++ function that
// does its work. The function receives the channel record and the address of the first operand
// byte and returns the address where reading goes on, or 0 to end the track.
struct CommandHandler {
    uint32_t address;
    uint32_t (*run)(uint8_t*, uint32_t, uint32_t);
};
#define PHC_MUSIC_COMMAND_ROW(name) {addr::name, &game::name},
// Rows are found by address and not by position, so the order of the list doesn't matter; the
// order of the ROM's table decides which byte runs which command.
constexpr CommandHandler kHandlers[] = {PHC_MUSIC_COMMANDS(PHC_MUSIC_COMMAND_ROW)};
#undef PHC_MUSIC_COMMAND_ROW
static_assert(std::size(kHandlers) == music::commandCount);

// Ends a channel whose track cannot go on: as the stop command does, so that its
// handle is dropped and the sound manager sees the sound end.
uint32_t endChannel(uint8_t* rdram, uint32_t c, const char* why, uint32_t value) {
    // The stored track pointer moves only once a note has been read, so for a bad command the
    // message gives the address where this run of commands began, not that of the command itself.
    std::fprintf(stderr, "[audio] music channel 0x%08X at track byte 0x%08X ended: %s 0x%X\n", c,
                 load(rdram, c + channel::trackPointer), why, value);
    // Fstop leaves the track pointer alone. The caller must store the returned 0 or call
    // freeChannel, or the channel stays busy.
    return Fstop(rdram, c, 0);
}

// The track's end: the channel is free, its voice stops.
void freeChannel(uint8_t* rdram, uint32_t c, int32_t index) {
    // A track pointer of 0 is what marks a channel as free: __MusIntMain skips it from the next
    // test on.
    store(rdram, c + channel::trackPointer, 0);
    if (load(rdram, c + channel::voiceActive) == 1) {
        store(rdram, c + channel::voiceActive, 0);
        alSynStopVoice(rdram, audioSynthGlobals, voiceAddress(rdram, index));
    }
}

// Reads through the stored pointer, so it may be used only after __MusIntGetNewNote has stored the
// address behind the note byte. Commands get their operand address as an argument instead.
uint8_t nextTrackByte(uint8_t* rdram, uint32_t c) {
    const uint32_t at = load(rdram, c + channel::trackPointer);
    store(rdram, c + channel::trackPointer, at + 1);
    return load_u8(rdram, at);
}

}  // namespace

// The low seven bits of the command byte index the ROM's table: 0x80 is entry 0 and 0xA8 is entry
// 40, the last one.
uint32_t runMusicCommand(uint8_t* rdram, uint32_t c, uint8_t command, uint32_t operands) {
    const uint32_t index = command & 0x7Fu;
    if (index >= music::commandCount) {
        return endChannel(rdram, c, "command byte past the command table", command);
    }
    const uint32_t handler = load(rdram, music::commandTable.at(index));
    for (const CommandHandler& h : kHandlers) {
        if (h.address == handler) {
            return h.run(rdram, c, operands);
        }
    }
    return endChannel(rdram, c, "command table word names no command handler", handler);
}

// Reads the track up to and including the next note: commands first, then the note byte, then a
// velocity byte and a length of one or two bytes if the channel's settings ask for them. This
// order is the track's format, so the reads can't be rearranged.
void __MusIntGetNewNote(uint8_t* rdram, uint32_t c, int32_t index) {
    using namespace channel;
    const uint32_t voice = voiceAddress(rdram, index);
    uint32_t p = load(rdram, c + trackPointer);
    // A byte of 0x80 or more is a command, a lower one a note. The test for 0 comes first so that
    // nothing is read through the pointer of a track that a command has just ended.
    for (int32_t commands = 0; p != 0 && load_u8(rdram, p) >= 0x80; ++commands) {
        // A jump back or an endless loop without a note in it would otherwise keep the frame step
        // here forever.
        if (commands == music::kMaxCommandsPerNote) {
            p = endChannel(rdram, c, "commands without a note, read", static_cast<uint32_t>(commands));
            break;
        }
        p = runMusicCommand(rdram, c, load_u8(rdram, p), p + 1);
    }
    if (p == 0) {
        freeChannel(rdram, c, index);
        return;
    }

    const uint8_t n = load_u8(rdram, p);
    store(rdram, c + trackPointer, p + 1);
    // The base pitch is still the previous note's here, so it has to be saved before
    // __MusIntSetPitch runs for the new note.
    store(rdram, c + portamentoFrom, phc::guest::load(rdram, c + basePitch));
    store(rdram, c + note, n);

    const uint8_t velocity =
        load(rdram, c + velocityInStream) == 1 ? nextTrackByte(rdram, c) : load(rdram, c + fixedVelocity);
    store(rdram, c + noteVolume, load_u8(rdram, music::velocityTable + velocity));

    // A fixed length spares the track its length bytes. If readLengthOnce is set as well, the
    // block below reads a length after all, overwrites the fixed one for this note and clears the
    // flag.
    const uint16_t fixed = load(rdram, c + fixedLength);
    if (fixed != 0) {
        store(rdram, c + noteLength, fixed);
        store(rdram, c + noteLengthFloat, static_cast<float>(fixed));
    }
    if (fixed == 0 || load(rdram, c + readLengthOnce) == 1) {
        store(rdram, c + readLengthOnce, 0);
        const uint8_t b = nextTrackByte(rdram, c);
        // 0x30 is 48 ticks; 0x81 0x2C is 1 * 256 + 44 = 300 ticks.
        const uint16_t length = b < 0x80 ? b : static_cast<uint16_t>(((b & 0x7Fu) << 8) + nextTrackByte(rdram, c));
        store(rdram, c + noteLength, length);
        store(rdram, c + noteLengthFloat, static_cast<float>(length));
    }

    // The note starts where the last one ended, not at the current clock, so the part of a frame
    // by which it is read late never adds up to a drift.
    const uint32_t start = load(rdram, c + noteEndTime);
    store(rdram, c + noteStartTime, start);
    // Clock values count 1/256 ticks: a length of 48 moves the end by 12288.
    store(rdram, c + noteEndTime, start + static_cast<uint32_t>(load(rdram, c + noteLength)) * 256u);
    store(rdram, c + noteTicks, 0);
    store(rdram, c + wobbleOffset, 0);
    store(rdram, c + noteTicksFloat, 0.0f);
    store(rdram, c + wobbleCountdown, load(rdram, c + wobbleOffTime));

    if (n == 0) {
        // A rest: the envelope releases from where it is; the voice sounds on.
        if (load(rdram, c + envelopePhase) < kRelease) {
            store(rdram, c + envelopePhase, kRelease);
            // A countdown of 1 lets the next envelope call compute a level at once instead of
            // waiting out the interval.
            store(rdram, c + envelopeCountdown, 1);
            store(rdram, c + releaseTime, load(rdram, c + clock));
            store(rdram, c + releaseLevel, load(rdram, c + envelopeLevel));
        }
        return;
    }

    const uint32_t drums = load(rdram, c + drumTable);
    if (drums != 0) {
        // The map's first entry belongs to kFirstNote, so the note must not lie below it.
        const uint32_t entry =
            drums + static_cast<uint32_t>(n) * drum_map_entry::size - drum_map_entry::kFirstNote * drum_map_entry::size;
        store(rdram, c + waveNumber, load(rdram, entry + drum_map_entry::waveNumber));
        store(rdram, c + pan, static_cast<uint8_t>(load(rdram, entry + drum_map_entry::pan) >> 1));
        const uint32_t envelopes = load(rdram, load(rdram, c + song) + song_header::envelopes);
        // An envelope record in the song has the same layout as the operands of Fdefa, so the
        // command doubles as its loader. The returned address is dropped because the track hasn't
        // moved.
        Fdefa(rdram, c,
              envelopes + static_cast<uint32_t>(load(rdram, entry + drum_map_entry::envelopeNumber)) *
                              song_header::kEnvelopeSize);
        // The drum's own note replaces the track's, which only selected the entry; pitchNote below
        // is computed from the replacement.
        store(rdram, c + note, load(rdram, entry + drum_map_entry::note));
    }
    const int32_t waveCount = load(rdram, music::waveCount);
    // A wave number past the table plays wave 0, while the channel keeps the number it was given.
    const uint32_t w = static_cast<int32_t>(load(rdram, c + waveNumber)) < waveCount ? load(rdram, c + waveNumber) : 0;

    // With retriggering off the running voice keeps its place in the wave, and only pitch, volume
    // and envelope follow the new note.
    if (load(rdram, c + retriggerOff) != 1) {
        if (load(rdram, c + voiceActive) == 1) {
            alSynStopVoice(rdram, audioSynthGlobals, voice);
        }
        store(rdram, c + voiceActive, 1);
        // A fresh voice has been sent nothing yet, so the values remembered from the previous one
        // must not suppress the first volume and pan.
        store(rdram, c + lastVolume, 0xFFFF);
        store(rdram, c + lastPan, 255);
        alSynStartVoice(rdram, audioSynthGlobals, voice, load_u32(rdram, load(rdram, music::waveTable) + 4u * w));
    }
    const uint8_t offset = load_u8(rdram, load(rdram, music::waveNoteOffsets) + w);
    // The sum wraps to a byte, which lets the offset act as a signed number: note 60 with offset
    // 0xFE gives 60 - 2 - 5 = 53.
    store(rdram, c + pitchNote, static_cast<uint8_t>(load(rdram, c + note) + offset - 5));

    // This must follow the setting of the note's start and end, from which __MusIntInitEnvelope
    // derives the release time, and precede the volume computation, which needs the start level.
    if (load(rdram, c + envelopeOff) != 1) {
        store(rdram, c + envelopePhase, kIdle);
        store(rdram, c + envelopeLevel, load(rdram, c + envelopeStartLevel));
        __MusIntInitEnvelope(rdram, c);
    }
    __MusIntSetPitch(rdram, c, index);
    __MusIntSetVolumeAndPan(rdram, c, index);
    const uint8_t mix = load(rdram, c + reverb);
    if (mix != load(rdram, c + lastReverb)) {
        store(rdram, c + lastReverb, mix);
        alSynSetFXMix(rdram, audioSynthGlobals, voice, mix);
    }
}

// Returns the time to the next call in microseconds, for example 16666 at 60 retraces a second.
int32_t __MusIntMain(uint8_t* rdram, uint32_t) {
    using namespace channel;
    const int32_t count = load(rdram, music::maxChannels);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t c = channelAddress(rdram, i);
        if (load(rdram, c + trackPointer) == 0) {
            continue;
        }
        const uint32_t now = load(rdram, c + clock) + load(rdram, c + tempoStep);
        store(rdram, c + clock, now);
        // A held note never ends by the clock, though the clock, streams and modulation run on.
        if (load(rdram, c + noteLength) != music::kHeldNote) {
            // Several short notes can end within one frame, hence a loop. A note that ends exactly
            // at the current clock lasts until the next frame.
            for (int32_t notes = 0; load(rdram, c + noteEndTime) < now && load(rdram, c + trackPointer) != 0; ++notes) {
                // Notes of length 0 don't move the end time, so a track made of them would never
                // catch up with the clock.
                if (notes == music::kMaxNotesPerFrame) {
                    endChannel(rdram, c, "notes that end before the clock, read in one frame",
                               static_cast<uint32_t>(notes));
                    freeChannel(rdram, c, i);
                    break;
                }
                __MusIntGetNewNote(rdram, c, i);
            }
        }
        if (load(rdram, c + trackPointer) == 0) {
            continue;
        }
        if (load(rdram, c + volumeStream) != 0) {
            __MusIntProcessContinuousVolume(rdram, c);
        }
        if (load(rdram, c + pitchBendStream) != 0) {
            __MusIntProcessContinuousPitchBend(rdram, c);
        }
        // The countdown falls by one each frame, and the channel ends on the frame it reaches
        // kNotStopping. Fstop's 0 then goes into the track pointer and frees the channel.
        const int32_t countdown = load(rdram, c + stopCountdown);
        if (countdown != music::kNotStopping) {
            const int32_t left = arith::wrapSub(countdown, 1);
            store(rdram, c + stopCountdown, static_cast<uint32_t>(left));
            if (left == music::kNotStopping) {
                store(rdram, c + trackPointer, Fstop(rdram, c, 0));
                if (load(rdram, c + voiceActive) == 1) {
                    store(rdram, c + voiceActive, 0);
                    alSynStopVoice(rdram, audioSynthGlobals, voiceAddress(rdram, i));
                }
            }
        }
        // The modulators come first because the pitch and volume calls combine what they leave in
        // the channel. The flag is read anew since the stop above may just have cleared it.
        if (load(rdram, c + voiceActive) == 1) {
            __MusIntProcessEnvelope(rdram, c);
            __MusIntProcessVibrato(rdram, c);
            __MusIntProcessWobble(rdram, c);
            __MusIntSetPitch(rdram, c, i);
            __MusIntSetVolumeAndPan(rdram, c, i);
        }
        // Computed after the modulation, so vibrato works with the previous frame's tick count. A
        // clock 700 past the start gives 700 >> 8 = 2 ticks.
        const uint16_t ticks = static_cast<uint16_t>((load(rdram, c + clock) - load(rdram, c + noteStartTime)) >> 8);
        store(rdram, c + noteTicks, ticks);
        store(rdram, c + noteTicksFloat, static_cast<float>(ticks));
    }
    store(rdram, music::frameCount, load_as<uint32_t>(rdram, music::frameCount) + 1);
    return arith::mipsDivide(1000000, load(rdram, music::retracesPerSecond));
}

// Returns a whole number between -range/2 and range/2. A seed of 0 stays 0 and yields 0 each time,
// so the seed has to start with some other value.
int32_t __MusIntRandom(uint8_t* rdram, int32_t range) {
    uint32_t seed = load(rdram, music::randomSeed);
    for (int i = 0; i < 8; ++i) {
        const uint32_t m = seed & 0x48000000u;
        seed <<= 1;
        // Both accepted patterns have bit 27 set, so the bit shifted in is bit 27 of the old seed,
        // whatever bit 30 holds.
        if (m == 0x48000000u || m == 0x08000000u) {
            seed |= 1;
        }
    }
    store(rdram, music::randomSeed, seed);
    // Taken as signed and divided by 2^32, the seed lies between -0.5 and 0.5. A seed of
    // 0x40000000 is 0.25, which for range 10 makes 2.5 and is cut to 2.
    float f = static_cast<float>(static_cast<int32_t>(seed));
    f = f * (1.0f / 65536.0f);
    f = f * (1.0f / 65536.0f);
    f = f * static_cast<float>(range);
    return arith::truncateToInt32(f);
}

PHC_PLAIN_FUNCTION(__MusIntMain)
PHC_PLAIN_FUNCTION(__MusIntGetNewNote)
PHC_PLAIN_FUNCTION(__MusIntRandom)

}  // namespace game
