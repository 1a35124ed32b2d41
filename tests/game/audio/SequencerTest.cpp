// The sequencer's frame step and note start against the voice events the
// player posts: note starts and their timing, the pitch, volume and pan sent
// (computed here from the formulas, float step by float step), the limits of a
// track that never advances time, and the random numbers.

#include <gtest/gtest.h>

#include <bit>
#include <utility>

#include "tests/game/audio/MusicRig.h"

namespace {

using namespace game;
using phc::test::MusicRig;
using phc::test::Track;
using phc::test::VoiceEvent;
namespace ev = game::audio::event;

// An envelope that holds 127 from the note's start to its end.
const std::initializer_list<uint8_t> kFullEnvelope = {1, 127, 1, 127, 1, 127, 1};

// 2^x as the player approximates it: six powers in single precision, the sum
// in double, c_k = ln2^k / k! (the rig's coefficients).
float referencePower(float x) {
    if (x == 0.0f) {
        return 1.0f;
    }
    const float a = x > 0.0f ? x : -x;
    const float a2 = a * a;
    const float a3 = a2 * a;
    const float a4 = a2 * a2;
    const float a5 = a4 * a;
    const float a6 = a4 * a2;
    double c[6];
    double term = 1.0;
    for (int k = 0; k < 6; ++k) {
        term = term * std::numbers::ln2 / (k + 1);
        c[k] = term;
    }
    double s = 1.0 + c[0] * double{a};
    s = s + c[1] * double{a2};
    s = s + c[2] * double{a3};
    s = s + c[3] * double{a4};
    s = s + c[4] * double{a5};
    s = s + c[5] * double{a6};
    return x > 0.0f ? static_cast<float>(s) : static_cast<float>(1.0 / s);
}
// The ratio of a summed pitch in note units.
uint32_t ratioBits(float pitch) {
    return std::bit_cast<uint32_t>(referencePower(static_cast<float>(MusicRig::kPitchScale * double{pitch})));
}
// volume × envelope × note volume × scale >> 13 (at most 0x7FFF), then the master.
uint32_t voiceVolume(uint32_t volume, uint32_t envelope, uint32_t noteVolume, uint32_t scale, uint32_t master) {
    uint32_t v = (volume * envelope * noteVolume * scale) >> 13;
    v = v >= 0x8000 ? 0x7FFF : v;
    return (v * master) >> 15;
}

using Summary = std::vector<std::pair<int16_t, uint32_t>>;  // kind, first datum
Summary summary(const std::vector<VoiceEvent>& events, int32_t voice = 0) {
    Summary s;
    for (const VoiceEvent& e : events) {
        if (e.voice == voice) {
            s.emplace_back(e.kind, e.data0);
        }
    }
    return s;
}

uint32_t startSong(MusicRig& rig, std::vector<Track> tracks) {
    MusicRig::SongData s;
    s.tracks = std::move(tracks);
    return static_cast<uint32_t>(MusStartSong(rig.rdram(), rig.writeSong(s)));
}

TEST(SequencerFrame, NotesStartOnTheirTimesWithPitchVolumePanAndMix) {
    MusicRig rig(2);
    startSong(rig, {Track{}.cmd(addr::Fdefa, kFullEnvelope).note(5, 3).note(7, 2).cmd(addr::Fstop)});
    const uint32_t full = voiceVolume(127, 127, phc::test::synthetic_velocity(127), 128, 0x7FFF);
    const uint32_t raw = rig.audio.bank.raw;

    // Frame 1 (clock 409): the first note, due at 0.
    EXPECT_EQ(rig.step(), 16666);
    EXPECT_EQ(summary(rig.takeEvents()), (Summary{{ev::kStartVoice, raw},
                                                  {ev::kPitch, ratioBits(5.0f)},
                                                  {ev::kVolume, full},
                                                  {ev::kPan, 64},
                                                  {ev::kEffectsMix, 0}}));
    EXPECT_EQ(rig.word(0, channel::noteEndTime), 768u);
    EXPECT_EQ(rig.half(0, channel::noteTicks), 1);
    // Frame 2 (818): the second note, timed from the first's end; the mix is
    // not sent again, volume and pan are.
    rig.step();
    EXPECT_EQ(summary(rig.takeEvents()), (Summary{{ev::kStopVoice, 0},
                                                  {ev::kStartVoice, raw},
                                                  {ev::kPitch, ratioBits(7.0f)},
                                                  {ev::kVolume, full},
                                                  {ev::kPan, 64}}));
    EXPECT_EQ(rig.word(0, channel::noteStartTime), 768u);
    EXPECT_EQ(rig.word(0, channel::noteEndTime), 1280u);
    EXPECT_EQ(rig.real(0, channel::portamentoFrom), 5.0f);
    // Frame 3 (1227): nothing is due, nothing changed.
    rig.step();
    EXPECT_TRUE(rig.takeEvents().empty());
    // Frame 4 (1636): the stop command ends the channel and its voice.
    rig.step();
    EXPECT_EQ(summary(rig.takeEvents()), (Summary{{ev::kStopVoice, 0}}));
    EXPECT_EQ(rig.word(0, channel::trackPointer), 0u);
    EXPECT_EQ(MusHandleAsk(rig.rdram(), 1), 0);
    EXPECT_EQ(rig.memory().s32(music::frameCount), 4);
}

TEST(SequencerFrame, ZeroLengthNotesAreReadInTheSameFrame) {
    MusicRig rig(1);
    startSong(rig, {Track{}.cmd(addr::Fdefa, kFullEnvelope).note(5, 0).note(8, 4).cmd(addr::Fstop)});
    rig.step();
    const Summary s = summary(rig.takeEvents());
    ASSERT_EQ(s.size(), 10u);
    EXPECT_EQ(s[5], (std::pair<int16_t, uint32_t>{ev::kStopVoice, 0}));
    EXPECT_EQ(s[7], (std::pair<int16_t, uint32_t>{ev::kPitch, ratioBits(8.0f)}));
    EXPECT_EQ(rig.word(0, channel::noteEndTime), 1024u);
}

TEST(SequencerFrame, VolumeAndPanFollowTheirFactorsAndTheWaveItsOffsetAndFineTune) {
    MusicRig rig(2);
    MusSetMasterVolume(rig.rdram(), music::kSongs, 0x60FF);
    startSong(rig, {Track{}
                        .cmd(addr::Fdefa, {1, 90, 1, 90, 1, 90, 1})
                        .cmd(addr::Fvolume, {64})
                        .cmd(addr::Fpan, {0x41})
                        .cmd(addr::Fvelocity, {100})
                        .cmd(addr::Fwave, {1})
                        .cmd(addr::Freverb, {40})
                        .note(6, 50)});
    MusHandleSetPan(rig.rdram(), 1, 200);
    rig.step();
    // Wave 1: note offset 7, fine tune 0.25: pitch 6 + 7 - 5 + 0.25.
    EXPECT_EQ(summary(rig.takeEvents()),
              (Summary{{ev::kStartVoice, rig.audio.bank.raw_loop},
                       {ev::kPitch, ratioBits(8.25f)},
                       {ev::kVolume, voiceVolume(64, 90, phc::test::synthetic_velocity(100), 128, 0x60FF)},
                       {ev::kPan, ((32u * 200u) >> 7) & 0x7F},
                       {ev::kEffectsMix, 40}}));
    EXPECT_EQ(static_cast<int8_t>(rig.byte(0, channel::pitchNote)), 8);
}

TEST(SequencerFrame, NoteReaderEdges) {
    // Fixed lengths with a one-time length byte, a two-byte length, a rest.
    MusicRig rig(1);
    startSong(rig, {Track{}
                        .cmd(addr::Fdefa, kFullEnvelope)
                        .cmd(addr::Flength, {2})
                        .raw({5, 6})
                        .cmd(addr::Fignore)
                        .note(7, 0x100)
                        .raw({8})
                        .cmd(addr::Flength, {0})
                        .note(0, 3)
                        .note(0, 3)});
    rig.step();  // 5 (0..512)
    EXPECT_EQ(rig.half(0, channel::noteLength), 2);
    rig.step();  // 818: 6 (512..1024)
    EXPECT_EQ(rig.byte(0, channel::note), 6);
    for (int i = 0; i < 1; ++i)
        rig.step();  // 1227: 7, 256 ticks
    EXPECT_EQ(rig.byte(0, channel::note), 7);
    EXPECT_EQ(rig.half(0, channel::noteLength), 256);
    EXPECT_EQ(rig.byte(0, channel::readLengthOnce), 0);
    while (rig.byte(0, channel::note) == 7)
        rig.step();
    EXPECT_EQ(rig.byte(0, channel::note), 8);
    EXPECT_EQ(rig.half(0, channel::noteLength), 2) << "the fixed length again";
    rig.takeEvents();
    while (rig.byte(0, channel::note) == 8)
        rig.step();
    // The rest releases the envelope at once and restarts nothing.
    EXPECT_EQ(rig.byte(0, channel::envelopePhase), channel::kRelease);
    EXPECT_EQ(rig.word(0, channel::releaseTime), rig.word(0, channel::clock));
    for (const auto& e : summary(rig.takeEvents())) {
        EXPECT_NE(e.first, ev::kStartVoice);
    }
    EXPECT_EQ(rig.byte(0, channel::voiceActive), 1);
}

TEST(SequencerFrame, OutOfRangeWaveDrumMapsAndLegato) {
    MusicRig rig(2);
    MusicRig::SongData s;
    s.envelopes = {{1, 127, 1, 127, 1, 127, 1}, {1, 50, 1, 50, 1, 50, 1}};
    s.drum_maps = {{2, 1, 200, 9}};  // note 12: wave 2, envelope 1, pan 200 / 2, note 9
    s.tracks = {Track{}.cmd(addr::Fenvelope, {0}).cmd(addr::Fwave, {4}).note(5, 100),
                Track{}.cmd(addr::Fdrums, {0}).note(12, 100)};
    MusStartSong(rig.rdram(), rig.writeSong(s));
    rig.step();
    const auto events = rig.takeEvents();
    // Wave 4 is past the bank's four waves: wave 0 plays with wave 0's note
    // offset, while the fine tune is still read at entry 4 (0 here).
    EXPECT_EQ(summary(events, 0)[0], (std::pair<int16_t, uint32_t>{ev::kStartVoice, rig.audio.bank.raw}));
    EXPECT_EQ(static_cast<int8_t>(rig.byte(0, channel::pitchNote)), 5);
    EXPECT_EQ(summary(events, 1)[0], (std::pair<int16_t, uint32_t>{ev::kStartVoice, rig.audio.bank.adpcm}));
    EXPECT_EQ(rig.byte(1, channel::note), 9);
    EXPECT_EQ(rig.byte(1, channel::pan), 100);
    EXPECT_EQ(rig.byte(1, channel::envelopeStartLevel), 50);
    EXPECT_EQ(static_cast<int8_t>(rig.byte(1, channel::pitchNote)), 9 + 0 - 5);

    // Legato without a sounding voice: notes are read and timed, nothing sounds.
    MusicRig quiet(1);
    startSong(quiet, {Track{}.cmd(addr::Fdefa, kFullEnvelope).cmd(addr::Ftroff).note(5, 1).note(6, 1).note(7, 50)});
    for (int i = 0; i < 3; ++i)
        quiet.step();
    EXPECT_EQ(quiet.byte(0, channel::note), 7);
    EXPECT_EQ(quiet.byte(0, channel::voiceActive), 0);
    for (const auto& e : summary(quiet.takeEvents())) {
        EXPECT_NE(e.first, ev::kStartVoice) << "pitch and volume go to a voice that never starts";
    }
}

TEST(SequencerFrame, HeldNotesStopReadingAndAStopRequestEndsThem) {
    MusicRig rig(1);
    startSong(rig, {Track{}.cmd(addr::Fdefa, kFullEnvelope).note(5, 0x7FFF).note(6, 1)});
    for (int i = 0; i < 300; ++i)
        rig.step();
    EXPECT_EQ(rig.byte(0, channel::note), 5);
    EXPECT_EQ(rig.word(0, channel::releaseTime), music::kNeverRelease);
    rig.takeEvents();
    MusStop(rig.rdram(), music::kSongs, 0);
    rig.step();
    EXPECT_EQ(summary(rig.takeEvents()), (Summary{{ev::kStopVoice, 0}})) << "no modulation after the stop";
    EXPECT_EQ(rig.word(0, channel::trackPointer), 0u);
}

TEST(SequencerFrame, AFadeScalesTheVolumeByCountdownOverFrames) {
    MusicRig rig(1);
    startSong(rig, {Track{}.cmd(addr::Fdefa, kFullEnvelope).note(5, 0x7FFF)});
    rig.step();
    rig.takeEvents();
    MusStop(rig.rdram(), music::kSongs, 20);
    const uint32_t full = voiceVolume(127, 127, phc::test::synthetic_velocity(127), 128, 0x7FFF);
    for (uint32_t left = 19; left > 14; --left) {
        rig.step();
        EXPECT_EQ(summary(rig.takeEvents()), (Summary{{ev::kVolume, full * left / 20}})) << left;
    }
}

TEST(SequencerFaults, ATrackThatNeverAdvancesTimeEndsItsChannel) {
    struct Case {
        const char* what;
        Track track;
    };
    const Case cases[] = {
        {"endless zero-length notes",
         Track{}.cmd(addr::Fdefa, kFullEnvelope).cmd(addr::Ffor, {0}).note(5, 0).cmd(addr::Fnext)},
        {"endless commands", Track{}.cmd(addr::Ffor, {255}).cmd(addr::Fprint).cmd(addr::Fnext)},
        {"a jump to itself", Track{}.cmd(addr::Fgoto, {0, 0, 0, 0, 0, 0})},
        {"a command byte past the table", Track{}.note(5, 1).raw({0xA9, 5, 1})},
        {"the last byte", Track{}.note(5, 1).raw({0xFF})},
    };
    for (const Case& c : cases) {
        MusicRig rig(2);
        startSong(rig, {c.track, Track{}.note(5, 0x7FFF)});
        for (int i = 0; i < 3; ++i)
            rig.step();
        EXPECT_EQ(rig.word(0, channel::trackPointer), 0u) << c.what;
        EXPECT_EQ(rig.byte(0, channel::voiceActive), 0) << c.what;
        EXPECT_EQ(rig.memory().s32(rig.channel(0) + channel::handle), 0) << c.what;
        EXPECT_EQ(MusHandleAsk(rig.rdram(), 1), 1) << c.what << ": the other track plays on";
    }
}

TEST(SequencerFaults, ATableWordThatNamesNoHandlerEndsTheChannel) {
    MusicRig rig(1);
    rig.memory().set_u32(music::commandTable + 4 * (phc::test::music_command_byte(addr::Fprint) - 0x80), 0x80001234);
    startSong(rig, {Track{}.cmd(addr::Fvolume, {3}).cmd(addr::Fprint).note(5, 10)});
    rig.step();
    EXPECT_EQ(rig.word(0, channel::trackPointer), 0u);
    EXPECT_EQ(rig.byte(0, channel::volume), 3);
}

TEST(SequencerRandom, SeedStepsAndScale) {
    MusicRig rig(1);
    // The reference: eight shifts, bit 0 from the old bit 27 (with bit 30 set or not).
    uint32_t seed = 0x12345678;
    for (int call = 0; call < 200; ++call) {
        for (int i = 0; i < 8; ++i) {
            seed = (seed << 1) | ((seed >> 27) & 1);
        }
        const float f = static_cast<float>(static_cast<int32_t>(seed)) * (1.0f / 65536) * (1.0f / 65536) * 100.0f;
        const int32_t r = __MusIntRandom(rig.rdram(), 100);
        EXPECT_EQ(r, static_cast<int32_t>(f)) << call;
        EXPECT_GE(r, -50);
        EXPECT_LE(r, 50);
        EXPECT_EQ(rig.memory().u32(music::randomSeed), seed);
    }
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(__MusIntRandom(rig.rdram(), 0), 0);
    }
}

}  // namespace
