// What keeps changing on a channel between notes: the envelope that shapes each
// note's volume, the vibrato and wobble that move its pitch, and the volume and
// pitch-bend streams that run beside the track tick by tick.

#include <cmath>

#include "game/audio/FunctionIds.h"
#include "game/audio/MusicPlayer.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/KernelArith.h"

namespace game {

namespace {

// The level of one envelope step, in single precision and truncated toward
// zero: from + (rate × (to − from)) × step, or from − (from × rate) × step.
uint8_t rising(float from, float rate, int32_t difference, uint32_t step) {
    // The order of the float operations is part of the result: another grouping can round
    // differently and shift the truncated level by one. From 0 to 127 at rate 0.25, step 2 gives
    // 63.5 and so 63.
    const float product = (rate * static_cast<float>(difference)) * static_cast<float>(step);
    return static_cast<uint8_t>(arith::truncateToInt32(from + product));
}
// Falls from the given level toward 0: from 100 at rate 0.25, step 1 gives 75.
uint8_t releasing(float from, float rate, uint32_t step) {
    const float product = (from * rate) * static_cast<float>(step);
    return static_cast<uint8_t>(arith::truncateToInt32(from - product));
}

// One of the two control streams: its read position, clock, countdown and the
// channel byte it sets. Made through its constructor: as an aggregate, brace
// elision would take a field of another type for a field's offset.
struct Stream {
    Field<uint32_t> position;
    Field<uint32_t> clock;
    Field<uint16_t> countdown;
    Field<uint8_t> value;
    constexpr Stream(Field<uint32_t> positionField, Field<uint32_t> clockField, Field<uint16_t> countdownField,
                     Field<uint8_t> valueField)
        : position(positionField), clock(clockField), countdown(countdownField), value(valueField) {}
};

// Brings a stream up to the channel clock one tick at a time, so that a frame spanning several
// ticks skips no value. The position must not be 0; __MusIntMain tests this before the call.
void runStream(uint8_t* rdram, uint32_t c, const Stream& s) {
    while (load(rdram, c + s.clock) < load(rdram, c + channel::clock)) {
        store(rdram, c + s.clock, load(rdram, c + s.clock) + 256u);
        // The value in force lasts until the countdown reaches 0, so a countdown of 1 means that
        // this tick reads the next one.
        const uint16_t left = static_cast<uint16_t>(load(rdram, c + s.countdown) - 1u);
        store(rdram, c + s.countdown, left);
        if (left != 0) {
            continue;
        }
        uint32_t at = load(rdram, c + s.position);
        const uint8_t v = load_u8(rdram, at++);
        uint32_t ticks = 1;
        if (v >= 0x80) {
            const uint8_t d = load_u8(rdram, at++);
            // A value without its top bit lasts one tick and has no length byte, so coded lengths
            // begin at 2. 0x40 is 64 for one tick, 0xC0 0x05 is 64 for 7 ticks, and 0xC0 0x81 0x00
            // is 64 for 258.
            ticks = d < 0x80 ? d + 2u : ((d & 0x7Fu) << 8) + load_u8(rdram, at++) + 2u;
        }
        store(rdram, c + s.position, at);
        store(rdram, c + s.value, static_cast<uint8_t>(v & 0x7F));
        store(rdram, c + s.countdown, static_cast<uint16_t>(ticks));
    }
}

}  // namespace

// Starts the attack and fixes the moment of release in advance. The note's length, start and end
// must be set before the call.
void __MusIntInitEnvelope(uint8_t* rdram, uint32_t c) {
    using namespace channel;
    uint32_t release;
    if (load(rdram, c + noteLength) == music::kHeldNote) {
        release = music::kNeverRelease;
    } else if (load(rdram, c + cutoffTicks) != 0) {
        release = load(rdram, c + noteStartTime) + 256u * load(rdram, c + cutoffTicks);
    } else {
        // An end at 24576 with endTicks 4 puts the release at 24576 - 1024 = 23552.
        release = load(rdram, c + noteEndTime) - 256u * load(rdram, c + endTicks);
    }
    store(rdram, c + releaseTime, release);
    store(rdram, c + envelopePhase, kAttack);
    store(rdram, c + envelopeLevel, load(rdram, c + envelopeStartLevel));
    // The start level holds until the countdown has run down to 1. With an interval of 1, the
    // first step is due at the very next call.
    store(rdram, c + envelopeCountdown, load(rdram, c + envelopeInterval));
}

// Moves the envelope through attack, decay, sustain and release. Each level is computed from the
// time elapsed and the phase's end points, not from the level before, so rounding doesn't pile up.
void __MusIntProcessEnvelope(uint8_t* rdram, uint32_t c) {
    using namespace channel;
    uint8_t phase = load(rdram, c + envelopePhase);
    if (phase == kIdle) {
        return;
    }
    const uint32_t now = load(rdram, c + clock);
    // The release may cut short an earlier phase. It remembers the level reached, from which it
    // falls, and the countdown of 1 makes it begin in this very call.
    if (now >= load(rdram, c + releaseTime) && phase < kRelease) {
        phase = kRelease;
        store(rdram, c + envelopePhase, kRelease);
        store(rdram, c + envelopeCountdown, 1);
        store(rdram, c + releaseLevel, load(rdram, c + envelopeLevel));
    }
    const uint8_t countdown = load(rdram, c + envelopeCountdown);
    // The countdown counts calls, one per frame, while the steps below are derived from clock
    // ticks; it decides only how often the level is renewed.
    if (countdown != 1) {
        store(rdram, c + envelopeCountdown, static_cast<uint8_t>(countdown - 1));
        return;
    }
    const uint8_t interval = load(rdram, c + envelopeInterval);
    store(rdram, c + envelopeCountdown, interval);
    // An interval of 0 (an envelope never defined) divides as MIPS divu does.
    const uint32_t ticks = (now - load(rdram, c + noteStartTime)) >> 8;
    if (phase == kAttack) {
        // With interval 2, 7 ticks after the note's start make step 3.
        const uint32_t step = arith::mipsDivideUnsigned(ticks, interval);
        const uint8_t start = load(rdram, c + envelopeStartLevel);
        const uint8_t target = load(rdram, c + envelopeLevel1);
        if (step < load(rdram, c + envelopeTime1)) {
            store(rdram, c + envelopeLevel,
                  rising(start, load(rdram, c + envelopeRate1), int32_t{target} - int32_t{start}, step));
        } else {
            // The phase ends on the exact target level, free of the rounding in the steps before
            // it.
            store(rdram, c + envelopePhase, kDecay);
            store(rdram, c + envelopeLevel, target);
        }
    } else if (phase == kDecay) {
        const uint32_t step = arith::mipsDivideUnsigned(ticks - load(rdram, c + envelopeTime1), interval);
        const uint8_t start = load(rdram, c + envelopeLevel1);
        const uint8_t target = load(rdram, c + envelopeLevel2);
        if (step < load(rdram, c + envelopeTime2)) {
            store(rdram, c + envelopeLevel,
                  rising(start, load(rdram, c + envelopeRate2), int32_t{target} - int32_t{start}, step));
        } else {
            store(rdram, c + envelopePhase, kSustain);
            store(rdram, c + envelopeLevel, target);
        }
    } else if (phase == kRelease) {
        // Counted from the release time rather than the note's start, so step 0 gives the level at
        // which the release began.
        const uint32_t step = arith::mipsDivideUnsigned((now - load(rdram, c + releaseTime)) >> 8, interval);
        if (step < load(rdram, c + envelopeTime3)) {
            store(rdram, c + envelopeLevel,
                  releasing(load(rdram, c + releaseLevel), load(rdram, c + envelopeRate3), step));
        } else {
            // No branch handles this phase, so the level stays 0 until a new note. The voice
            // itself isn't stopped here.
            store(rdram, c + envelopePhase, kFinished);
            store(rdram, c + envelopeLevel, 0);
        }
    }
}

// Computes the pitch offset afresh from the note's age, so the swing starts over with each note.
void __MusIntProcessVibrato(uint8_t* rdram, uint32_t c) {
    using namespace channel;
    const uint8_t speed = load(rdram, c + vibratoSpeed);
    if (speed == 0) {
        return;
    }
    // Signed, because during the delay the note's age is smaller than the delay. With delay 10 the
    // first swing is computed at tick 11.
    const int32_t a = int32_t{load(rdram, c + noteTicks)} - int32_t{load(rdram, c + vibratoDelay)};
    if (a <= 0) {
        return;
    }
    const float u = static_cast<float>(a) / static_cast<float>(speed);
    const float x = static_cast<float>(load(rdram, music::vibratoScale) * static_cast<double>(u * 2.0f));
    // The game's single-precision sine, which behaves as the C library's.
    store(rdram, c + vibratoOffset, std::sin(x) * load(rdram, c + vibratoDepth));
}

// Switches the pitch offset on and off in turn, each state lasting its own number of calls. A
// countdown of 0 wraps to 255 instead of firing.
void __MusIntProcessWobble(uint8_t* rdram, uint32_t c) {
    using namespace channel;
    const uint8_t countdown = load(rdram, c + wobbleCountdown);
    if (countdown != 1) {
        store(rdram, c + wobbleCountdown, static_cast<uint8_t>(countdown - 1));
        return;
    }
    store(rdram, c + wobbleCountdown, 0);
    // An on time of 0 means that wobble is off. The test comes before the switch, so the offset is
    // left as it stands.
    if (load(rdram, c + wobbleOnTime) == 0) {
        return;
    }
    // The offset itself tells which half is running: 0 is the off half, so an amount of 0 never
    // leaves it.
    if (load(rdram, c + wobbleOffset) == 0) {
        store(rdram, c + wobbleOffset, load(rdram, c + wobbleAmount));
        store(rdram, c + wobbleCountdown, load(rdram, c + wobbleOnTime));
    } else {
        store(rdram, c + wobbleOffset, 0);
        store(rdram, c + wobbleCountdown, load(rdram, c + wobbleOffTime));
    }
}

// Writes the same field as Fvolume, a value from 0 to 127, ready for this frame's volume
// computation.
void __MusIntProcessContinuousVolume(uint8_t* rdram, uint32_t c) {
    runStream(rdram, c,
              {channel::volumeStream, channel::volumeStreamClock, channel::volumeStreamCountdown, channel::volume});
}

// Runs on its own clock and countdown, so bends and volume changes needn't fall on the same ticks.
void __MusIntProcessContinuousPitchBend(uint8_t* rdram, uint32_t c) {
    runStream(rdram, c,
              {channel::pitchBendStream, channel::pitchBendStreamClock, channel::pitchBendStreamCountdown,
               channel::pitchBend});
}

PHC_PLAIN_FUNCTION(__MusIntInitEnvelope)
PHC_PLAIN_FUNCTION(__MusIntProcessEnvelope)
PHC_PLAIN_FUNCTION(__MusIntProcessVibrato)
PHC_PLAIN_FUNCTION(__MusIntProcessWobble)
PHC_PLAIN_FUNCTION(__MusIntProcessContinuousVolume)
PHC_PLAIN_FUNCTION(__MusIntProcessContinuousPitchBend)

}  // namespace game
