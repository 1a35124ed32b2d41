// Pitch, volume and pan of one channel, and the envelope, vibrato, wobble and
// control streams, on channel records set field by field; the expected values
// are worked out from the formulas in the order the game computes them.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "tests/fixtures/RunStepFunction.h"
#include "tests/game/audio/MusicRig.h"

namespace {

using namespace game;
using phc::test::MusicRig;
using phc::test::Track;
namespace ev = game::audio::event;

// One music rig with a single channel, and accessors that reach that channel's record by field
// offset. rig must stay declared before c, because members are initialised in declaration order
// and c is obtained from rig.
struct Channel {
    MusicRig rig{1};
    uint32_t c = rig.channel(0);
    // Taking an int lets a test pass negative values: -3 is stored as 0xFD, which a signed read
    // turns back into -3.
    void set8(uint32_t f, int v) { rig.memory().set_u8(c + f, static_cast<uint8_t>(v)); }
    void set16(uint32_t f, int v) { rig.memory().set_u16(c + f, static_cast<uint16_t>(v)); }
    void set32(uint32_t f, uint32_t v) { rig.memory().set_u32(c + f, v); }
    void setf(uint32_t f, float v) { rig.memory().set_f32(c + f, v); }
    uint8_t u8(uint32_t f) { return rig.memory().u8(c + f); }
    float f32(uint32_t f) { return rig.memory().f32(c + f); }
    // The pitch it would send, and the pitch events sent.
    float pitch() {
        // More than a read: the call can also post a pitch event, clear ignoreTransposeOnce and
        // zero the note volume, so two calls in a row may return different pitches.
        __MusIntSetPitch(rig.rdram(), c, 0);
        return f32(channel::lastPitch);
    }
    // takeEvents empties the queue, so events of other kinds are dropped here too, and a later
    // call sees just what was posted since this one.
    std::vector<uint32_t> sent(int16_t kind) {
        std::vector<uint32_t> data;
        for (const auto& e : rig.takeEvents()) {
            if (e.kind == kind) {
                data.push_back(e.data0);
            }
        }
        return data;
    }
};

// The sums are compared with EXPECT_EQ, so the brackets in the expected values matter: regrouping
// the float additions could change the last bit and fail the case.
TEST(SequencerPitch, BendPortamentoTransposeAndFineTuneAddUp) {
    struct Case {
        const char* what;
        std::function<void(Channel&)> set;
        float expected;
    };
    // A bend adds (bend - 64) / 64 × range to the note. With note 5 and range 2, bend 0 gives 5 -
    // 2 = 3 and bend 127 gives 5 + 2 × 63/64 = 6.96875. The range 12 case leaves the bend at the
    // rig's centre, so a wider range changes nothing.
    const Case cases[] = {
        {"plain", [](Channel&) {}, 5.0f},
        {"bend 0, range 2", [](Channel& ch) { ch.set8(channel::pitchBend, 0); }, 3.0f},
        {"bend 127, range 2", [](Channel& ch) { ch.set8(channel::pitchBend, 127); }, 5.0f + 2.0f * 63.0f / 64.0f},
        {"bend 64, range 12", [](Channel& ch) { ch.set8(channel::bendRange, 12); }, 5.0f},
        {"transpose and distortion",
         [](Channel& ch) {
             ch.set8(channel::transpose, -3);
             ch.setf(channel::distortion, 0.1f);
         },
         ((0.0f + -3.0f) + 0.1f) + 0.0f + 5.0f},
        {"wave 2's fine tune, wobble and frequency offset",
         [](Channel& ch) {
             // Wave 2 brings a fine tune of -0.5, so the sum is 5 - 2 - 0.5 + 0.375 = 2.875.
             ch.set16(channel::waveNumber, 2);
             ch.set8(channel::wobbleOffset, -2);
             ch.setf(channel::freqOffset, 0.375f);
         },
         0.375f + ((-2.0f + 5.0f) + -0.5f)},
        {"portamento half way",
         [](Channel& ch) {
             // The record holds the elapsed ticks as an integer and as a float, and both are set
             // so that they agree. The glide from 0 to 12 over 10 ticks has covered 1.2 × 5 = 6 by
             // tick 5.
             ch.set8(channel::pitchNote, 12);
             ch.set8(channel::portamentoTime, 10);
             ch.set16(channel::noteTicks, 5);
             ch.setf(channel::noteTicksFloat, 5.0f);
             ch.setf(channel::portamentoFrom, 0.0f);
         },
         ((12.0f - 0.0f) / 10.0f) * 5.0f + 0.0f},
        {"portamento over",
         [](Channel& ch) {
             // Tick 11 lies past the glide time of 10, so the pitch must rest on the target 12 and
             // not run on to 1.2 × 11 = 13.2.
             ch.set8(channel::pitchNote, 12);
             ch.set8(channel::portamentoTime, 10);
             ch.set16(channel::noteTicks, 11);
             ch.setf(channel::noteTicksFloat, 11.0f);
         },
         12.0f},
    };
    for (const Case& k : cases) {
        Channel ch;
        // The default note goes in before the case's own setter, so that the portamento cases can
        // replace 5 with 12.
        ch.set8(channel::pitchNote, 5);
        k.set(ch);
        EXPECT_EQ(ch.pitch(), k.expected) << k.what;
    }
    // portamentoFrom is not set here: the glide starts from the 0 of a fresh record.
    Channel ch;
    ch.set8(channel::pitchNote, 12);
    ch.set8(channel::portamentoTime, 10);
    ch.set16(channel::noteTicks, 5);
    ch.setf(channel::noteTicksFloat, 5.0f);
    EXPECT_NEAR(ch.pitch(), 6.0f, 1e-6) << "a jump of 12 is half done after 5 of 10 ticks";
    EXPECT_NEAR(ch.f32(channel::basePitch), 6.0f, 1e-6);
}

TEST(SequencerPitch, TransposeCanBeLeftOutOnceAndEqualPitchesAreNotResent) {
    Channel ch;
    ch.set8(channel::pitchNote, 5);
    ch.set8(channel::transpose, 3);
    // The flag holds for one pitch calculation, which clears it: the first call gives 5, the next
    // 5 + 3 = 8.
    ch.set8(channel::ignoreTransposeOnce, 1);
    EXPECT_EQ(ch.pitch(), 5.0f);
    EXPECT_EQ(ch.u8(channel::ignoreTransposeOnce), 0);
    EXPECT_EQ(ch.pitch(), 8.0f);
    // Neither earlier call was followed by a drain, so this counts both sends, for 5 and for 8.
    // The third call gives 8 again and must add nothing.
    EXPECT_EQ(ch.sent(ev::kPitch).size(), 2u);
    EXPECT_EQ(ch.pitch(), 8.0f);
    EXPECT_TRUE(ch.sent(ev::kPitch).empty());
}

TEST(SequencerPitch, ARatioAboveTwoIsClampedAndSilencesTheNote) {
    Channel ch;
    ch.set8(channel::noteVolume, 100);
    // Thirteen semitones would need a ratio of 2^(13/12), about 2.12. The event carries exactly
    // 2.0 instead, and the note volume drops to 0, which makes the volume product 0 as well.
    ch.set8(channel::pitchNote, 13);
    ch.pitch();
    EXPECT_EQ(ch.sent(ev::kPitch), (std::vector<uint32_t>{std::bit_cast<uint32_t>(2.0f)}));
    EXPECT_EQ(ch.u8(channel::noteVolume), 0);
    // The clamped call has zeroed the note volume, so it is restored before checking that note 12
    // leaves it alone. The power series puts that note's ratio near 2 but not above it, so no
    // clamp applies.
    ch.set8(channel::noteVolume, 100);
    ch.set8(channel::pitchNote, 12);
    ch.pitch();
    const float r = std::bit_cast<float>(ch.sent(ev::kPitch).at(0));
    EXPECT_NEAR(r, 2.0f, 1e-4);
    EXPECT_LE(r, 2.0f);
    EXPECT_EQ(ch.u8(channel::noteVolume), 100);
}

TEST(SequencerPitch, PowerOfTwoThroughTheRegisters) {
    MusicRig rig(1);
    for (const float x : {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 0.0833333358f}) {
        // Runs the function at register level, with the argument in f12 and the result in f0, and
        // requires the same bits as the direct call. The stack pointer is sign-extended because
        // the registers are 64 bits wide and hold 32-bit addresses.
        relux_context registers{};
        registers.f12.fl = x;
        registers.r[phc::guest::sp] = phc::guest::sign_extend32(0x80300000u);
        const auto execution = phc::test::run_function(rig.rdram(), fn::__MusIntPowerOf2, registers);
        const float r = execution.context.f0.fl;
        EXPECT_EQ(r, __MusIntPowerOf2(rig.rdram(), x)) << x;
        EXPECT_NEAR(r, std::exp2(x), 2e-4) << x;
    }
    EXPECT_EQ(__MusIntPowerOf2(rig.rdram(), 0.0f), 1.0f);
    // 2^0.5 by the rig's six terms: 1 + Σ (ln2 / 2)^k / k!, each power in single precision.
    const float a = 0.5f;
    const double l = std::numbers::ln2;
    // The products inside double{} are computed in float and then widened, as the comment above
    // asks. For 0.5 these powers are exact, so the rounding that counts is the final one to float.
    const double s = ((((1.0 + l * a + l * l / 2 * double{a * a}) + l * l * l / 6 * double{a * a * a}) +
                       l * l * l * l / 24 * double{(a * a) * (a * a)}) +
                      l * l * l * l * l / 120 * double{((a * a) * (a * a)) * a}) +
                     l * l * l * l * l * l / 720 * double{((a * a) * (a * a)) * (a * a)};
    // Neighbouring floats near 1.414 are about 1.2e-7 apart, so a tolerance of 1e-7 accepts just
    // the identical float.
    EXPECT_NEAR(__MusIntPowerOf2(rig.rdram(), 0.5f), static_cast<float>(s), 1e-7);
}

TEST(SequencerVolume, FactorsMasterFadeAndPanWrap) {
    struct Case {
        const char* what;
        uint32_t effect;
        int songMaster, countdown, frames, scale, pan, panScale;
        uint32_t volume;
        uint32_t pan_sent;
    };
    // This comes to exactly 11250. The master then multiplies and shifts by 15, so even full
    // master 0x7FFF loses a little: 11250 becomes 11249.
    const uint32_t base = (100u * 80u * 90u * 128u) >> 13;  // volume × envelope × note volume × scale
    // A countdown of -1 means no fade. The fade case takes 5/20 of 11249, which truncates to 2812.
    // Scale 1000 would give 87890, so it is capped at 0x7FFF before the master applies. Pan is pan
    // × panScale >> 7, kept to seven bits: 100 × 256 >> 7 = 200 wraps to 72, and 101 × 64 >> 7
    // truncates to 50.
    const Case cases[] = {
        {"song, full master", 0, 0x7FFF, -1, 1, 128, 64, 128, (base * 0x7FFF) >> 15, 64},
        {"song master 0x60FF", 0, 0x60FF, -1, 1, 128, 64, 128, (base * 0x60FF) >> 15, 64},
        {"effect master", 3, 0x60FF, -1, 1, 128, 64, 128, (base * 0x1000) >> 15, 64},
        {"fade 5 of 20", 0, 0x7FFF, 5, 20, 128, 64, 128, ((base * 0x7FFF) >> 15) * 5 / 20, 64},
        {"scale saturates", 0, 0x7FFF, -1, 1, 1000, 64, 128, (0x7FFFu * 0x7FFF) >> 15, 64},
        {"pan wraps past 127", 0, 0x7FFF, -1, 1, 128, 100, 256, (base * 0x7FFF) >> 15, (100 * 256 >> 7) & 0x7F},
        {"pan scale halves", 0, 0x7FFF, -1, 1, 128, 101, 64, (base * 0x7FFF) >> 15, 50},
    };
    for (const Case& k : cases) {
        Channel ch;
        // The effects master differs from the song masters in the table, so choosing the wrong one
        // for an effect number of 0 or 3 shows up in the volume.
        MusSetMasterVolume(ch.rig.rdram(), music::kEffects, 0x1000);
        MusSetMasterVolume(ch.rig.rdram(), music::kSongs, k.songMaster);
        ch.set8(channel::volume, 100);
        ch.set8(channel::envelopeLevel, 80);
        ch.set8(channel::noteVolume, 90);
        ch.set16(channel::volumeScale, k.scale);
        ch.set16(channel::effectNumber, static_cast<int>(k.effect));
        ch.set32(channel::stopCountdown, static_cast<uint32_t>(k.countdown));
        ch.set32(channel::stopFrames, static_cast<uint32_t>(k.frames));
        ch.set8(channel::pan, k.pan);
        ch.set16(channel::panScale, k.panScale);
        __MusIntSetVolumeAndPan(ch.rig.rdram(), ch.c, 0);
        const auto events = ch.rig.takeEvents();
        // A fresh record sends both values, volume first and then pan; the index checks below
        // depend on that order.
        ASSERT_EQ(events.size(), 2u) << k.what;
        EXPECT_EQ(events[0].kind, ev::kVolume);
        EXPECT_EQ(events[0].data0, k.volume) << k.what;
        EXPECT_EQ(events[1].data0, k.pan_sent) << k.what;
        __MusIntSetVolumeAndPan(ch.rig.rdram(), ch.c, 0);
        EXPECT_TRUE(ch.rig.takeEvents().empty()) << "unchanged values are not sent again";
    }
}

// Runs the envelope one tick per call from the note start at clock 0.
std::vector<int> envelopeLevels(Channel& ch, std::initializer_list<uint8_t> definition, uint32_t releaseTick, int calls,
                                uint32_t ticksPerCall = 1) {
    // The seven bytes are the interval, the start level, then a time and a level for attack and
    // for decay, and last the release time.
    ch.rig.put(0x80620000, definition);
    Fdefa(ch.rig.rdram(), ch.c, 0x80620000);
    ch.set16(channel::noteLength, 100);
    // Clock values have 256 units to a tick. With a length other than 0x7FFF and no cutoff or end
    // ticks set, the release falls at this note end time.
    ch.set32(channel::noteEndTime, releaseTick * 256);
    ch.set8(channel::envelopePhase, 0);
    __MusIntInitEnvelope(ch.rig.rdram(), ch.c);
    std::vector<int> levels;
    for (int k = 0; k < calls; ++k) {
        // The clock is set before the call, so entry k of the result is the level at tick k ×
        // ticksPerCall.
        ch.set32(channel::clock, static_cast<uint32_t>(k) * ticksPerCall * 256);
        __MusIntProcessEnvelope(ch.rig.rdram(), ch.c);
        levels.push_back(ch.u8(channel::envelopeLevel));
    }
    return levels;
}

// Levels are truncated when stored: releasing from 50 over 4 steps passes 37.5, 25 and 12.5, seen
// as 37, 25 and 12.
TEST(SequencerEnvelope, PhasesStepThroughTheirLevels) {
    Channel a;
    // Attack 0 to 100 over 4, decay to 50 over 2, release from 50 over 4 at tick 10.
    EXPECT_EQ(envelopeLevels(a, {1, 0, 4, 100, 2, 50, 4}, 10, 16),
              (std::vector<int>{0, 25, 50, 75, 100, 75, 50, 50, 50, 50, 50, 37, 25, 12, 0, 0}));
    EXPECT_EQ(a.u8(channel::envelopePhase), channel::kFinished);
    Channel b;
    // The attack climbs (127 - 10) / 3 = 39 a step: 10, 49, 88.
    EXPECT_EQ(envelopeLevels(b, {1, 10, 3, 127, 1, 127, 3}, 100, 3), (std::vector<int>{10, 49, 88}));
    Channel c;
    // Release from 100 over 3 during the attack's hold.
    EXPECT_EQ(envelopeLevels(c, {1, 100, 1, 100, 1, 100, 3}, 2, 7), (std::vector<int>{100, 100, 100, 66, 33, 0, 0}));
    // Interval 3: a step is three ticks and a new level comes every third call,
    // but the release begins in the call whose clock reaches its time.
    Channel d;
    // The attack adds 100 / 20 = 5 per step. The release starts at tick 7 from level 5 and takes
    // two steps, so the next level is 2.5, stored as 2.
    EXPECT_EQ(envelopeLevels(d, {3, 0, 20, 100, 1, 100, 2}, 7, 12),
              (std::vector<int>{0, 0, 0, 0, 0, 5, 5, 5, 5, 5, 2, 2}));
    Channel beforeRelease;
    // Seven calls end at clock tick 6, just before the release at 7; the eight calls below end on
    // it. The returned levels are ignored, since the phase is what is checked.
    envelopeLevels(beforeRelease, {3, 0, 20, 100, 1, 100, 2}, 7, 7);
    EXPECT_EQ(beforeRelease.u8(channel::envelopePhase), channel::kAttack);
    Channel atRelease;
    envelopeLevels(atRelease, {3, 0, 20, 100, 1, 100, 2}, 7, 8);
    EXPECT_EQ(atRelease.u8(channel::envelopePhase), channel::kRelease);
}

TEST(SequencerEnvelope, ReleaseTimesAndAnUndefinedEnvelope) {
    struct Case {
        const char* what;
        uint16_t length, cutoff, end;
        uint32_t release;
    };
    // The cases show the precedence: length 0x7FFF overrides both other settings, a cutoff counts
    // 10 × 256 = 2560 from the note start and beats the end ticks, and end ticks count 5 × 256 =
    // 1280 back from the note end.
    for (const Case& k : {Case{"held", 0x7FFF, 10, 5, 0x7FFFFFFF}, Case{"cutoff", 100, 10, 5, 1000 + 2560},
                          Case{"end", 100, 0, 5, 1000 + 25600 - 1280}, Case{"note end", 100, 0, 0, 1000 + 25600}}) {
        Channel ch;
        ch.set16(channel::noteLength, k.length);
        ch.set16(channel::cutoffTicks, k.cutoff);
        ch.set16(channel::endTicks, k.end);
        ch.set32(channel::noteStartTime, 1000);
        ch.set32(channel::noteEndTime, 1000 + 25600);
        __MusIntInitEnvelope(ch.rig.rdram(), ch.c);
        EXPECT_EQ(ch.rig.word(0, channel::releaseTime), k.release) << k.what;
    }
    // No envelope defined (interval and times 0): the division takes the MIPS
    // quotient of a zero divisor (all ones), so the attack ends at once.
    Channel ch;
    ch.set8(channel::envelopeLevel1, 77);
    ch.set16(channel::noteLength, 100);
    ch.set32(channel::noteEndTime, 25600);
    __MusIntInitEnvelope(ch.rig.rdram(), ch.c);
    ch.set8(channel::envelopeCountdown, 1);
    // Tick 2 is far ahead of the release at tick 100, so the phase change below can come just from
    // the attack ending.
    ch.set32(channel::clock, 512);
    __MusIntProcessEnvelope(ch.rig.rdram(), ch.c);
    EXPECT_EQ(ch.u8(channel::envelopePhase), channel::kDecay);
    EXPECT_EQ(ch.u8(channel::envelopeLevel), 77);
    EXPECT_EQ(ch.u8(channel::envelopeCountdown), 0);
}

TEST(SequencerModulation, WobbleAlternatesFromTheOffState) {
    Channel ch;
    ch.set8(channel::wobbleAmount, 2);
    ch.set8(channel::wobbleOnTime, 3);
    ch.set8(channel::wobbleOffTime, 5);
    // The call that brings the countdown to 0 already switches the state, so a count of 5 shows
    // four zeros before the first 2. Later off periods show all five.
    ch.set8(channel::wobbleCountdown, 5);  // as the note start leaves it
    std::vector<int> seen;
    for (int i = 0; i < 16; ++i) {
        __MusIntProcessWobble(ch.rig.rdram(), ch.c);
        seen.push_back(static_cast<int8_t>(ch.u8(channel::wobbleOffset)));
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 0, 2, 2, 2, 0, 0, 0, 0, 0, 2, 2, 2, 0}));
    // Off time 0: the countdown wraps, the off state lasts 256 calls.
    ch.set8(channel::wobbleOffTime, 0);
    while (ch.u8(channel::wobbleOffset) == 0)
        __MusIntProcessWobble(ch.rig.rdram(), ch.c);
    // Three calls use up the on time and enter the off state, which loads the off time of 0, so
    // the count below starts at the beginning of that period.
    for (int i = 0; i < 3; ++i)
        __MusIntProcessWobble(ch.rig.rdram(), ch.c);
    int off = 0;
    while (ch.u8(channel::wobbleOffset) == 0) {
        __MusIntProcessWobble(ch.rig.rdram(), ch.c);
        ++off;
    }
    EXPECT_EQ(off, 256);
    // Wobble off while on: the offset stays.
    ch.set8(channel::wobbleOnTime, 0);
    for (int i = 0; i < 300; ++i)
        __MusIntProcessWobble(ch.rig.rdram(), ch.c);
    EXPECT_EQ(ch.u8(channel::wobbleOffset), 2);
}

TEST(SequencerModulation, VibratoWaitsForItsDelayThenFollowsTheSine) {
    Channel ch;
    ch.set8(channel::vibratoSpeed, 8);
    ch.set8(channel::vibratoDelay, 10);
    ch.setf(channel::vibratoDepth, 0.5f);
    // A preset value other than 0 shows that waiting leaves the offset untouched rather than
    // clearing it. Tick 10, equal to the delay, still waits.
    ch.setf(channel::vibratoOffset, 0.125f);
    for (int ticks = 0; ticks <= 10; ++ticks) {
        ch.set16(channel::noteTicks, ticks);
        __MusIntProcessVibrato(ch.rig.rdram(), ch.c);
        EXPECT_EQ(ch.f32(channel::vibratoOffset), 0.125f) << ticks;
    }
    for (int ticks = 11; ticks < 30; ++ticks) {
        ch.set16(channel::noteTicks, ticks);
        __MusIntProcessVibrato(ch.rig.rdram(), ch.c);
        // Time counts from the end of the delay, so tick 11 gives u = 1/8. The angle is rounded to
        // float before the sine, because the result is compared exactly.
        const float u = static_cast<float>(ticks - 10) / 8.0f;
        const float x = static_cast<float>(MusicRig::kVibratoScale * double{u * 2.0f});
        EXPECT_EQ(ch.f32(channel::vibratoOffset), std::sin(x) * 0.5f) << ticks;
    }
    // Speed 0 keeps the last offset, although tick 40 is well past the delay.
    ch.set8(channel::vibratoSpeed, 0);
    ch.set16(channel::noteTicks, 40);
    const float before = ch.f32(channel::vibratoOffset);
    __MusIntProcessVibrato(ch.rig.rdram(), ch.c);
    EXPECT_EQ(ch.f32(channel::vibratoOffset), before);
}

TEST(SequencerModulation, StreamsSetTheirValueForTheEventsTicks) {
    Channel ch;
    // A byte below 0x80 is a value for one tick. With the top bit set, the low seven bits are the
    // value and a length follows, lasting length + 2 ticks: 0x90 0x03 holds 16 for 5 ticks. A
    // length byte with its own top bit set takes a second byte: 0x81 0x00 is 256, so 5 holds for
    // 258 ticks.
    ch.rig.put(0x80620000, {0x40, 0x90, 0x03, 0x85, 0x81, 0x00, 0x11});
    ch.set32(channel::volumeStream, 0x80620000);
    ch.set32(channel::pitchBendStream, 0x80620000);
    // A countdown of 1 runs out on the first tick, which then reads the first byte.
    ch.set16(channel::volumeStreamCountdown, 1);
    ch.set16(channel::pitchBendStreamCountdown, 1);
    std::vector<int> volumes;
    for (uint32_t tick = 1; tick <= 265; ++tick) {
        ch.set32(channel::clock, tick * 256);
        __MusIntProcessContinuousVolume(ch.rig.rdram(), ch.c);
        volumes.push_back(ch.u8(channel::volume));
    }
    std::vector<int> expected = {64, 16, 16, 16, 16, 16};
    expected.resize(6 + 258, 5);
    // The earlier events fill 1 + 5 + 258 = 264 ticks, so the last byte takes effect on tick 265,
    // the loop's final one.
    expected.push_back(0x11);
    EXPECT_EQ(volumes, expected);
    // The pitch-bend stream runs the same way on its own fields, all ticks at once.
    ch.set32(channel::clock, 265 * 256);
    __MusIntProcessContinuousPitchBend(ch.rig.rdram(), ch.c);
    EXPECT_EQ(ch.u8(channel::pitchBend), 0x11);
    EXPECT_EQ(ch.rig.word(0, channel::pitchBendStreamClock), 265u * 256);

    // At 409 units a frame a stream takes one or two ticks.
    Channel f;
    f.rig.put(0x80620000, {1, 2, 3, 4, 5, 6, 7, 8});
    f.set32(channel::volumeStream, 0x80620000);
    f.set16(channel::volumeStreamCountdown, 1);
    std::vector<int> perFrame;
    for (uint32_t frame = 1; frame <= 5; ++frame) {
        // A stream steps until its own clock has caught up with the channel's, so a started tick
        // counts in full. Frame 1 at 409 units needs two ticks (512), frame 2 at 818 needs four
        // (1024) and frame 3 at 1227 needs five (1280).
        f.set32(channel::clock, frame * 409);
        __MusIntProcessContinuousVolume(f.rig.rdram(), f.c);
        perFrame.push_back(f.u8(channel::volume));
    }
    EXPECT_EQ(perFrame, (std::vector<int>{2, 4, 5, 7, 8}));
}

}  // namespace
