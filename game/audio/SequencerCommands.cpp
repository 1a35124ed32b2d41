// The 41 sequence commands. Each takes the channel record and the address of
// its first operand byte, changes the channel's fields and returns the address
// at which reading goes on; the stop command returns 0 and so ends the
// channel. Commands cost no time and never touch the synthesizer: their
// effect shows at the next note start or pitch and volume computation.

#include <cstdio>

#include "game/audio/FunctionIds.h"
#include "game/audio/MusicPlayer.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/KernelArith.h"

namespace game {

namespace {

// A number operand: one byte below 0x80, else 15 bits over two bytes.
struct Number {
    // The decoded number, at most 0x7FFF.
    uint16_t value;
    // The address behind the number, which the commands hand back as the place to read on.
    uint32_t next;
};
// The top bit of the first byte says whether a second follows: 0x2A is 42 and takes one byte, 0x83
// 0x10 is 3 * 256 + 16 = 784 and takes two.
Number readNumber(const uint8_t* rdram, uint32_t at) {
    const uint8_t b = load_u8(rdram, at);
    if (b < 0x80) {
        return {b, at + 1};
    }
    return {static_cast<uint16_t>(((b & 0x7Fu) << 8) | load_u8(rdram, at + 1)), at + 2};
}

// Two bytes, high one first, with all 16 bits used, unlike readNumber. Reading them singly lets
// the operand lie at an odd address.
uint16_t read16(const uint8_t* rdram, uint32_t at) {
    return static_cast<uint16_t>((load_u8(rdram, at) << 8) | load_u8(rdram, at + 1));
}

// One operand byte into one channel byte, of either sign.
template <typename T>
uint32_t setByte(uint8_t* rdram, uint32_t c, Field<T> field, uint32_t operands) {
    // The raw byte is stored, so in a signed field 0xFE becomes -2. A wider field would need more
    // than one operand byte.
    static_assert(sizeof(T) == 1);
    store(rdram, c + field, load_u8(rdram, operands));
    return operands + 1;
}
// A flag byte set to a constant; no operand.
uint32_t setFlag(uint8_t* rdram, uint32_t c, Field<uint8_t> field, uint8_t value, uint32_t operands) {
    store(rdram, c + field, value);
    return operands;
}

// 1.0 / time in double, time 0 taken as 1: the envelope rates.
void setEnvelopeTime(uint8_t* rdram, uint32_t c, Field<uint8_t> timeField, Field<float> rateField, uint8_t time) {
    // The time is the number of envelope steps in a phase and the rate the share of the way
    // covered per step: time 4 gives 0.25. Taking 0 as 1 keeps the division defined and ends the
    // phase after one step.
    time = time == 0 ? 1 : time;
    store(rdram, c + timeField, time);
    store(rdram, c + rateField, static_cast<float>(1.0 / static_cast<double>(static_cast<float>(time))));
}

// FrandNote, FrandVolume, FrandPan: base plus a random value in ±range/2.
template <typename T>
uint32_t setRandom(uint8_t* rdram, uint32_t c, Field<T> field, uint32_t operands) {
    static_assert(sizeof(T) == 1);
    // The range comes first in the track and the base second. Range 20 with base 64 gives 54 to
    // 74.
    const int32_t r = __MusIntRandom(rdram, load_u8(rdram, operands));
    // The sum wraps to a byte: base 2 with -5 is stored as 253, which a signed field reads as -3.
    store(rdram, c + field, static_cast<uint8_t>(load_u8(rdram, operands + 1) + r));
    return operands + 2;
}

// The operands are delay, speed and depth, in that order. The delay is in ticks from the note's
// start, and a larger speed value makes a slower swing, since __MusIntProcessVibrato divides by
// it.
uint32_t setVibrato(uint8_t* rdram, uint32_t c, uint32_t operands, bool downward) {
    store(rdram, c + channel::vibratoDelay, load_u8(rdram, operands));
    store(rdram, c + channel::vibratoSpeed, load_u8(rdram, operands + 1));
    float depth = static_cast<float>(load_u8(rdram, operands + 2));
    if (downward) {
        depth = -depth;
    }
    // Depth 25 becomes 0.5, or -0.5 for the downward form. The negative sign turns the whole sine
    // over, so the swing begins in the other direction.
    store(rdram, c + channel::vibratoDepth, static_cast<float>(static_cast<double>(depth) / 50.0));
    return operands + 3;
}

// The song header word at `offset` of the channel's song; false on a channel
// without a song (an effect), whose track asked for a song's table.
bool songWord(const uint8_t* rdram, uint32_t c, Field<uint32_t> offset, uint32_t& word) {
    // On failure the word is left untouched. The callers still step over their operand, so the
    // track stays in step and only the table lookup is dropped.
    const uint32_t s = load(rdram, c + channel::song);
    if (s == 0) {
        std::fprintf(stderr, "[audio] music channel 0x%08X: a song table asked for on a channel without a song\n", c);
        return false;
    }
    word = load(rdram, s + offset);
    return true;
}

int32_t channelCount(const uint8_t* rdram) { return load(rdram, music::maxChannels); }

}  // namespace

// Drops both streams, the song, the handle and the effect number, but neither the track pointer
// nor the voice. The returned 0 tells the caller to free the channel: __MusIntGetNewNote does so
// through freeChannel, and the stop countdown in __MusIntMain does it itself.
uint32_t Fstop(uint8_t* rdram, uint32_t c, uint32_t) {
    store(rdram, c + channel::volumeStream, 0);
    store(rdram, c + channel::pitchBendStream, 0);
    store(rdram, c + channel::song, 0);
    store(rdram, c + channel::handle, 0);
    store(rdram, c + channel::effectNumber, 0);
    return 0;
}

// The number isn't checked here; __MusIntGetNewNote compares it with the wave count when the next
// note starts.
uint32_t Fwave(uint8_t* rdram, uint32_t c, uint32_t operands) {
    const Number n = readNumber(rdram, operands);
    store(rdram, c + channel::waveNumber, n.value);
    return n.next;
}

uint32_t Fport(uint8_t* rdram, uint32_t c, uint32_t operands) {
    return setByte(rdram, c, channel::portamentoTime, operands);
}
// A time of 0 is the off state, so no separate flag is kept.
uint32_t Fportoff(uint8_t* rdram, uint32_t c, uint32_t operands) {
    return setFlag(rdram, c, channel::portamentoTime, 0, operands);
}

// Reads seven bytes: interval, start level, attack time and level, decay time and level, release
// time. The operands may lie in the track or in a song's envelope record, since Fenvelope and the
// drum notes call this with the address of such a record.
uint32_t Fdefa(uint8_t* rdram, uint32_t c, uint32_t operands) {
    using namespace channel;
    const uint8_t interval = load_u8(rdram, operands + 0);
    // __MusIntProcessEnvelope divides by the interval, so a 0 is stored as 1.
    store(rdram, c + envelopeInterval, interval == 0 ? 1 : interval);
    store(rdram, c + envelopeStartLevel, load_u8(rdram, operands + 1));
    setEnvelopeTime(rdram, c, envelopeTime1, envelopeRate1, load_u8(rdram, operands + 2));
    store(rdram, c + envelopeLevel1, load_u8(rdram, operands + 3));
    setEnvelopeTime(rdram, c, envelopeTime2, envelopeRate2, load_u8(rdram, operands + 4));
    store(rdram, c + envelopeLevel2, load_u8(rdram, operands + 5));
    setEnvelopeTime(rdram, c, envelopeTime3, envelopeRate3, load_u8(rdram, operands + 6));
    return operands + 7;
}

// Sets how far the clock moves per frame. An effect changes only its own channel, while a song's
// channel changes all channels of that song so that they stay together.
uint32_t Ftempo(uint8_t* rdram, uint32_t c, uint32_t operands) {
    using namespace channel;
    // The operand in clock units per second: 120 gives 24576, which is 96 ticks of 256 units. At
    // 60 retraces a second the step is then 409, about 1.6 ticks a frame.
    const int32_t x = (int32_t{load_u8(rdram, operands)} * 24576) / 120;
    const int32_t step = arith::mipsDivide(x, load(rdram, music::retracesPerSecond));
    if (load(rdram, c + effectNumber) != 0) {
        store(rdram, c + tempoStep, static_cast<uint16_t>(step));
        return operands + 1;
    }
    // The calling channel's tempo scale goes to every channel of its song.
    const int32_t scaled = arith::wrapMultiply(step, load(rdram, c + tempoScale)) >> 7;
    const uint32_t s = load(rdram, c + song);
    for (int32_t i = 0; i < channelCount(rdram); ++i) {
        const uint32_t other = channelAddress(rdram, i);
        // Channels belong to one song when they hold the same header address. During a frame step,
        // the channels up to the calling one have already moved their clocks by the old step;
        // those after it use the new step in the same frame.
        if (load(rdram, other + song) == s) {
            // The unscaled step is kept beside the scaled one, so that the scale isn't lost in it.
            store(rdram, other + baseTempoStep, static_cast<uint16_t>(step));
            store(rdram, other + tempoStep, static_cast<uint16_t>(scaled));
        }
    }
    return operands + 1;
}

// Sets the release a number of ticks before the note's end. The cutoff must be cleared, because
// __MusIntInitEnvelope looks at it first and would ignore this value.
uint32_t Fendit(uint8_t* rdram, uint32_t c, uint32_t operands) {
    store(rdram, c + channel::endTicks, load_u8(rdram, operands));
    store(rdram, c + channel::cutoffTicks, 0);
    return operands + 1;
}

// Sets the release a number of ticks after the note's start, whatever the note's length. An
// operand of 0 leaves both values 0, and the release then falls on the note's end.
uint32_t Fcutoff(uint8_t* rdram, uint32_t c, uint32_t operands) {
    store(rdram, c + channel::cutoffTicks, read16(rdram, operands));
    store(rdram, c + channel::endTicks, 0);
    return operands + 2;
}

uint32_t Fvibup(uint8_t* rdram, uint32_t c, uint32_t operands) { return setVibrato(rdram, c, operands, false); }
uint32_t Fvibdown(uint8_t* rdram, uint32_t c, uint32_t operands) { return setVibrato(rdram, c, operands, true); }

// The offset has to be cleared here: with speed 0 __MusIntProcessVibrato returns early and would
// leave the last swing in the pitch.
uint32_t Fviboff(uint8_t* rdram, uint32_t c, uint32_t operands) {
    store(rdram, c + channel::vibratoSpeed, 0);
    store(rdram, c + channel::vibratoOffset, 0.0f);
    return operands;
}

// Gives the following notes one length, so the track carries no length bytes for them. An operand
// of 0 goes back to a length behind each note.
uint32_t Flength(uint8_t* rdram, uint32_t c, uint32_t operands) {
    const Number n = readNumber(rdram, operands);
    store(rdram, c + channel::fixedLength, n.value);
    return n.next;
}

// Makes the next note read its length from the track despite a fixed one; __MusIntGetNewNote
// clears the flag when it does.
uint32_t Fignore(uint8_t* rdram, uint32_t c, uint32_t operands) {
    return setFlag(rdram, c, channel::readLengthOnce, 1, operands);
}
uint32_t Ftrans(uint8_t* rdram, uint32_t c, uint32_t operands) {
    return setByte(rdram, c, channel::transpose, operands);
}
uint32_t Fignore_trans(uint8_t* rdram, uint32_t c, uint32_t operands) {
    return setFlag(rdram, c, channel::ignoreTransposeOnce, 1, operands);
}

// The operand is signed hundredths: 0xCE is -50 and is stored as -0.5.
uint32_t Fdistort(uint8_t* rdram, uint32_t c, uint32_t operands) {
    const float s = static_cast<float>(load_s8(rdram, operands));
    store(rdram, c + channel::distortion, static_cast<float>(static_cast<double>(s) / 100.0));
    return operands + 1;
}

// Loads a numbered envelope of the song through Fdefa. What Fdefa returns is an address inside the
// envelope table, so reading must go on at n.next instead.
uint32_t Fenvelope(uint8_t* rdram, uint32_t c, uint32_t operands) {
    const Number n = readNumber(rdram, operands);
    uint32_t envelopes = 0;
    if (songWord(rdram, c, song_header::envelopes, envelopes)) {
        Fdefa(rdram, c, envelopes + uint32_t{n.value} * song_header::kEnvelopeSize);
    }
    return n.next;
}

// While this is set, a new note doesn't restart the envelope; the phase, level and release time of
// the earlier one carry on.
uint32_t Fenvoff(uint8_t* rdram, uint32_t c, uint32_t operands) {
    return setFlag(rdram, c, channel::envelopeOff, 1, operands);
}
uint32_t Fenvon(uint8_t* rdram, uint32_t c, uint32_t operands) {
    return setFlag(rdram, c, channel::envelopeOff, 0, operands);
}
// Lets the following notes change the pitch of the sounding voice instead of starting the wave
// again.
uint32_t Ftroff(uint8_t* rdram, uint32_t c, uint32_t operands) {
    return setFlag(rdram, c, channel::retriggerOff, 1, operands);
}
uint32_t Ftron(uint8_t* rdram, uint32_t c, uint32_t operands) {
    return setFlag(rdram, c, channel::retriggerOff, 0, operands);
}

// Opens a loop: keeps the pass count, the address behind it and the state of both streams, so that
// Fnext can set track and streams back together. The streams run beside the track and would
// otherwise play on past the loop.
uint32_t Ffor(uint8_t* rdram, uint32_t c, uint32_t operands) {
    using namespace channel;
    const uint32_t d = load(rdram, c + loopDepth);
    if (d >= kLoopLevels) {
        // A sixth open loop has no level to live in: it is not opened.
        std::fprintf(stderr, "[audio] music channel 0x%08X: loop deeper than %u levels ignored\n", c, kLoopLevels);
        // The count byte is stepped over even so, or it would be read as a note or a command.
        return operands + 1;
    }
    store_u8(rdram, c + loopCount + d, load_u8(rdram, operands));
    store(rdram, c + loopReturn.at(d), operands + 1);
    store(rdram, c + loopVolumeStream.at(d), load(rdram, c + volumeStream));
    store(rdram, c + loopPitchBendStream.at(d), load(rdram, c + pitchBendStream));
    store(rdram, c + loopVolume.at(d), load(rdram, c + volume));
    store(rdram, c + loopPitchBend.at(d), load(rdram, c + pitchBend));
    store(rdram, c + loopVolumeCountdown.at(d), load(rdram, c + volumeStreamCountdown));
    store(rdram, c + loopPitchBendCountdown.at(d), load(rdram, c + pitchBendStreamCountdown));
    store(rdram, c + loopDepth, static_cast<uint8_t>(d + 1));
    return operands + 1;
}

// Closes a pass of the innermost loop. The count is the total number of passes: with 3 the body is
// read once on the way in, then twice more as the count goes to 2 and 1, and the next loop end
// lets the track go on. 255 is never counted down and repeats without end; a 0 wraps to 255 on its
// first pass and does the same.
uint32_t Fnext(uint8_t* rdram, uint32_t c, uint32_t operands) {
    using namespace channel;
    const uint32_t depth = load(rdram, c + loopDepth);
    if (depth == 0 || depth > kLoopLevels) {
        // No open loop to close: reading goes on.
        std::fprintf(stderr, "[audio] music channel 0x%08X: loop end without an open loop ignored\n", c);
        return operands;
    }
    const uint32_t i = depth - 1;
    const uint8_t count = load_u8(rdram, c + loopCount + i);
    // On the last pass the streams aren't set back; they go on from where they are.
    if (count == 1) {
        store_u8(rdram, c + loopCount + i, 0);
        store(rdram, c + loopDepth, static_cast<uint8_t>(i));
        return operands;
    }
    if (count != 255) {
        store_u8(rdram, c + loopCount + i, static_cast<uint8_t>(count - 1));
    }
    // Puts back the positions, current values and countdowns, so each pass hears the same stretch
    // of both streams. The streams' clocks stay as they are because they follow the channel clock,
    // which doesn't go back.
    store(rdram, c + volumeStream, load(rdram, c + loopVolumeStream.at(i)));
    store(rdram, c + pitchBendStream, load(rdram, c + loopPitchBendStream.at(i)));
    store(rdram, c + volume, load(rdram, c + loopVolume.at(i)));
    store(rdram, c + pitchBend, load(rdram, c + loopPitchBend.at(i)));
    store(rdram, c + volumeStreamCountdown, load(rdram, c + loopVolumeCountdown.at(i)));
    store(rdram, c + pitchBendStreamCountdown, load(rdram, c + loopPitchBendCountdown.at(i)));
    return load(rdram, c + loopReturn.at(i));
}

// The operands are the pitch offset, the time it is applied and the time it is left out.
uint32_t Fwobble(uint8_t* rdram, uint32_t c, uint32_t operands) {
    store(rdram, c + channel::wobbleAmount, load_u8(rdram, operands));
    store(rdram, c + channel::wobbleOnTime, load_u8(rdram, operands + 1));
    store(rdram, c + channel::wobbleOffTime, load_u8(rdram, operands + 2));
    return operands + 3;
}
// With an on time of 0 __MusIntProcessWobble no longer switches the offset. An offset applied at
// this moment stays until the next note start clears it.
uint32_t Fwobbleoff(uint8_t* rdram, uint32_t c, uint32_t operands) {
    return setFlag(rdram, c, channel::wobbleOnTime, 0, operands);
}

uint32_t Fvelon(uint8_t* rdram, uint32_t c, uint32_t operands) {
    return setFlag(rdram, c, channel::velocityInStream, 1, operands);
}
uint32_t Fveloff(uint8_t* rdram, uint32_t c, uint32_t operands) {
    return setFlag(rdram, c, channel::velocityInStream, 0, operands);
}
// Also ends the reading of velocities from the track, since the fixed value counts only while that
// flag is off.
uint32_t Fvelocity(uint8_t* rdram, uint32_t c, uint32_t operands) {
    store(rdram, c + channel::velocityInStream, 0);
    return setByte(rdram, c, channel::fixedVelocity, operands);
}

// Halves the operand to the range 0 to 127 in which the channel keeps its pan: 128 becomes 64.
uint32_t Fpan(uint8_t* rdram, uint32_t c, uint32_t operands) {
    store(rdram, c + channel::pan, static_cast<uint8_t>(load_u8(rdram, operands) >> 1));
    return operands + 1;
}

// Has no effect on the channel, but its two operand bytes must be skipped or they would be read as
// notes or commands.
uint32_t Fstereo(uint8_t*, uint32_t, uint32_t operands) { return operands + 2; }

// Selects a drum map, after which each note picks an entry with its own wave, pan, envelope and
// note.
uint32_t Fdrums(uint8_t* rdram, uint32_t c, uint32_t operands) {
    uint32_t list = 0;
    if (songWord(rdram, c, song_header::drumMaps, list)) {
        // The list holds offsets from the song header, not addresses, so the header's address is
        // added.
        const uint32_t map = load_u32(rdram, list + 4u * load_u8(rdram, operands));
        store(rdram, c + channel::drumTable, load(rdram, c + channel::song) + map);
    }
    return operands + 1;
}
// Notes select pitches again, but wave, pan and envelope remain those of the last drum until other
// commands set them.
uint32_t Fdrumsoff(uint8_t* rdram, uint32_t c, uint32_t operands) {
    store(rdram, c + channel::drumTable, 0);
    return operands;
}

uint32_t Fprint(uint8_t*, uint32_t, uint32_t operands) { return operands; }

// Takes three 16-bit offsets, for the track, the volume stream and the pitch-bend stream, each
// counted from the start of its own data. All three move together so that the streams still fit
// the notes after the jump.
uint32_t Fgoto(uint8_t* rdram, uint32_t c, uint32_t operands) {
    using namespace channel;
    store(rdram, c + volumeStream, load(rdram, c + volumeStreamStart) + read16(rdram, operands + 2));
    // A countdown of 1 makes the stream read a value from its new position at its next tick,
    // rather than finish the wait of the old one.
    store(rdram, c + volumeStreamCountdown, 1);
    store(rdram, c + pitchBendStream, load(rdram, c + pitchBendStreamStart) + read16(rdram, operands + 4));
    store(rdram, c + pitchBendStreamCountdown, 1);
    return load(rdram, c + trackStart) + read16(rdram, operands);
}

// The new mix reaches the voice with the next note that isn't a rest.
uint32_t Freverb(uint8_t* rdram, uint32_t c, uint32_t operands) { return setByte(rdram, c, channel::reverb, operands); }

uint32_t FrandNote(uint8_t* rdram, uint32_t c, uint32_t operands) {
    return setRandom(rdram, c, channel::transpose, operands);
}
uint32_t FrandVolume(uint8_t* rdram, uint32_t c, uint32_t operands) {
    return setRandom(rdram, c, channel::volume, operands);
}
// The base is stored unhalved, so unlike the operand of Fpan it is given on the channel's own
// scale.
uint32_t FrandPan(uint8_t* rdram, uint32_t c, uint32_t operands) { return setRandom(rdram, c, channel::pan, operands); }

// A running volume stream writes the same field and replaces this value when it next reads one.
uint32_t Fvolume(uint8_t* rdram, uint32_t c, uint32_t operands) { return setByte(rdram, c, channel::volume, operands); }

// Starts a sound effect from within a track with this channel's volume and pan, and gives it this
// channel's handle.
uint32_t Fstartfx(uint8_t* rdram, uint32_t c, uint32_t operands) {
    using namespace channel;
    const Number n = readNumber(rdram, operands);
    const int32_t p = load(rdram, c + priority);
    // While the effect looks for a channel, this one ranks one above the priority p asked for the
    // effect. The raise is taken back straight after the call.
    store(rdram, c + priority, static_cast<uint32_t>(arith::wrapAdd(p, 1)));
    const int32_t h = MusStartEffect2(rdram, n.value, load(rdram, c + volume), load(rdram, c + pan), 0, p);
    store(rdram, c + priority, static_cast<uint32_t>(arith::wrapSub(load(rdram, c + priority), 1)));
    // A handle of 0 means that nothing was started, and free channels hold 0 too, so the search
    // must not run with it.
    if (h != 0) {
        const uint32_t own = load_as<uint32_t>(rdram, c + handle);
        for (int32_t i = 0; i < channelCount(rdram); ++i) {
            const uint32_t other = channelAddress(rdram, i);
            if (load(rdram, other + handle) == h) {
                // The effect may occupy several channels, so the loop doesn't stop at the first
                // match.
                store(rdram, other + handle, own);
            }
        }
    }
    return n.next;
}

uint32_t Fbendrange(uint8_t* rdram, uint32_t c, uint32_t operands) {
    return setByte(rdram, c, channel::bendRange, operands);
}

#define PHC_MUSIC_COMMAND_REGISTRATION(name) PHC_PLAIN_FUNCTION(name)
// The same list fills the handler table in the sequencer, so a command added to it appears in both
// places.
PHC_MUSIC_COMMANDS(PHC_MUSIC_COMMAND_REGISTRATION)
#undef PHC_MUSIC_COMMAND_REGISTRATION

}  // namespace game
