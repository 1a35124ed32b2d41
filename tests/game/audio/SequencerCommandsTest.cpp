// The 41 sequence commands dispatched through the command table (in the rig's
// own order), each by what it does to the channel record, and the edges of
// loops, tempo, effects started from a track and the tables a song carries.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "tests/game/audio/MusicRig.h"

namespace {

using namespace game;
using phc::test::MusicRig;
using phc::test::Track;

// Operands sit at their own address, away from the music heap, the song at kSong and the effect
// tracks, so a returned kOps + n counts the operand bytes a handler read. A handler that jumps
// instead returns an address that cannot be mistaken for one of these.
constexpr uint32_t kOps = 0x80620000;

// A started song whose frame step is never run, so channel 0 still holds its start values when a
// command is dispatched on it. The two tracks take channels 0 and 1 of the four, which leaves
// channel 2 as the one Fstartfx gets.
struct CommandRig {
    MusicRig rig{4};
    uint32_t c = 0;
    CommandRig() {
        MusicRig::SongData s;
        // Two records with different contents, as with the drum maps below, so that index 1 can be
        // told from index 0.
        s.envelopes = {{1, 2, 3, 4, 5, 6, 7}, {9, 8, 7, 6, 5, 4, 3}};
        s.drum_maps = {{1, 1, 1, 1}, {2, 2, 2, 2}};
        s.tracks = {Track{}.note(5, 100), Track{}.note(5, 100)};
        // Streams for track 0 only, the channel under test. Fstop, Ffor and Fgoto are checked
        // against these stream positions, which would be 0 for a track without streams.
        s.volume_streams = {Track{}.raw({1, 2, 3, 4, 5, 6})};
        s.bend_streams = {Track{}.raw({7, 8, 9, 10})};
        MusStartSong(rig.rdram(), rig.writeSong(s));
        c = rig.channel(0);
    }
    uint32_t run(uint32_t handler, std::initializer_list<uint8_t> operands) {
        rig.put(kOps, operands);
        return runMusicCommand(rig.rdram(), c, phc::test::music_command_byte(handler), kOps);
    }
    uint8_t u8(uint32_t field) { return rig.memory().u8(c + field); }
    // For signed operands: 0xFE stored by Ftrans or Fwobble reads back as -2 and not 254.
    int8_t s8(uint32_t field) { return static_cast<int8_t>(rig.memory().u8(c + field)); }
    uint16_t u16(uint32_t field) { return rig.memory().u16(c + field); }
    uint32_t u32(uint32_t field) { return rig.memory().u32(c + field); }
    float f32(uint32_t field) { return rig.memory().f32(c + field); }
    void set8(uint32_t field, uint8_t v) { rig.memory().set_u8(c + field, v); }
};

// One command: prepare sets the channel up, check reads the result. Two more values of next stand
// for jumps: -2 expects the loop return address 0x80630000 that the Fnext row plants, and -3
// expects the track's start plus 4, the target of the Fgoto row.
struct Row {
    uint32_t handler;
    std::vector<uint8_t> operands;
    int32_t next;  // offset of the returned address from the operands; -1: 0 returned
    std::function<void(CommandRig&)> prepare;
    std::function<void(CommandRig&)> check;
};

// Each row goes through the same steps: prepare the channel, place the operands, dispatch by
// command byte, compare the returned read position, then check the record.
TEST(SequencerCommands, EveryHandlerRunsFromItsTableEntry) {
    using namespace channel;
    const auto none = [](CommandRig&) {};
    // Operand forms differ by command. Fwave's 0x80 0x05 is the two-byte form of 5, with the top
    // bit as the marker, and Flength's 0xFF 0xFF gives 0x7FFF, or 32767. Fdistort takes signed
    // hundredths, so 0x9C is -100 and gives -1.0. Fpan halves its operand, 255 to 127, while
    // FrandPan does not. The random commands get 0 as their first operand, which pins the result
    // to the second.
    const Row rows[] = {
        {addr::Fstop,
         {},
         -1,
         none,
         [](CommandRig& r) {
             // Stopping also drops the song, the handle and both streams. The returned 0 is a null
             // read position, the sign by which playedNotes sees that a track has ended.
             EXPECT_EQ(r.u32(song), 0u);
             EXPECT_EQ(r.u32(handle), 0u);
             EXPECT_EQ(r.u32(volumeStream), 0u);
             EXPECT_EQ(r.u32(pitchBendStream), 0u);
         }},
        {addr::Fwave, {0x80, 0x05}, 2, none, [](CommandRig& r) { EXPECT_EQ(r.u16(waveNumber), 5); }},
        {addr::Fport, {9}, 1, none, [](CommandRig& r) { EXPECT_EQ(r.u8(portamentoTime), 9); }},
        {addr::Fportoff,
         {},
         0,
         [](CommandRig& r) { r.set8(portamentoTime, 9); },
         [](CommandRig& r) { EXPECT_EQ(r.u8(portamentoTime), 0); }},
        {addr::Fdefa,
         {0, 0, 0, 0, 0, 0, 0},
         7,
         none,
         [](CommandRig& r) {
             // The interval and the times given as 0 come out as 1, while a level of 0 stays 0.
             // The rates are reciprocals of the times, so a time kept at 0 would mean a division
             // by zero.
             EXPECT_EQ(r.u8(envelopeInterval), 1);
             EXPECT_EQ(r.u8(envelopeTime1), 1);
             EXPECT_EQ(r.u8(envelopeTime2), 1);
             EXPECT_EQ(r.u8(envelopeTime3), 1);
             EXPECT_EQ(r.f32(envelopeRate1), 1.0f);
             EXPECT_EQ(r.f32(envelopeRate3), 1.0f);
             EXPECT_EQ(r.u8(envelopeLevel2), 0);
         }},
        {addr::Ftempo,
         {120},
         1,
         [](CommandRig& r) { r.rig.memory().set_u16(r.c + tempoScale, 64); },
         [](CommandRig& r) {
             // 120 × 24576 / 120 / 60 is 409.6, cut to 409, and a scale of 64 halves that to 204.
             // Only channel 0 had its scale set, yet channel 1 must show 204 as well.
             for (int32_t i = 0; i < 2; ++i) {
                 EXPECT_EQ(r.rig.half(i, baseTempoStep), 409);
                 EXPECT_EQ(r.rig.half(i, tempoStep), 204) << "the calling channel's scale for the whole song";
             }
         }},
        {addr::Fendit,
         {5},
         1,
         [](CommandRig& r) { r.rig.memory().set_u16(r.c + cutoffTicks, 3); },
         [](CommandRig& r) {
             // Fendit and Fcutoff exclude each other: setting one clears the other. The 3 planted
             // beforehand makes the clearing visible.
             EXPECT_EQ(r.u16(endTicks), 5);
             EXPECT_EQ(r.u16(cutoffTicks), 0);
         }},
        {addr::Fcutoff,
         {0x01, 0x02},
         2,
         [](CommandRig& r) { r.rig.memory().set_u16(r.c + endTicks, 3); },
         [](CommandRig& r) {
             // A plain two-byte number, high byte first: 1 × 256 + 2 = 258. Unlike the two-byte
             // form of Fwave, it has no marker bit.
             EXPECT_EQ(r.u16(cutoffTicks), 258);
             EXPECT_EQ(r.u16(endTicks), 0);
         }},
        {addr::Fvibup,
         {3, 4, 50},
         3,
         none,
         [](CommandRig& r) {
             EXPECT_EQ(r.u8(vibratoDelay), 3);
             EXPECT_EQ(r.u8(vibratoSpeed), 4);
             // The depth operand counts fiftieths, so 50 gives 1.0. Fvibdown differs by the sign:
             // 25 gives -0.5.
             EXPECT_EQ(r.f32(vibratoDepth), 1.0f);
         }},
        {addr::Fvibdown, {3, 4, 25}, 3, none, [](CommandRig& r) { EXPECT_EQ(r.f32(vibratoDepth), -0.5f); }},
        {addr::Fviboff,
         {},
         0,
         [](CommandRig& r) {
             // Both a running speed and a leftover offset are planted, because clearing the speed
             // alone would leave the 0.3 in the record.
             r.set8(vibratoSpeed, 4);
             r.rig.memory().set_f32(r.c + vibratoOffset, 0.3f);
         },
         [](CommandRig& r) {
             EXPECT_EQ(r.u8(vibratoSpeed), 0);
             EXPECT_EQ(r.f32(vibratoOffset), 0.0f);
         }},
        {addr::Flength, {0xFF, 0xFF}, 2, none, [](CommandRig& r) { EXPECT_EQ(r.u16(fixedLength), 32767); }},
        {addr::Fignore, {}, 0, none, [](CommandRig& r) { EXPECT_EQ(r.u8(readLengthOnce), 1); }},
        {addr::Ftrans, {0xFE}, 1, none, [](CommandRig& r) { EXPECT_EQ(r.s8(transpose), -2); }},
        {addr::Fignore_trans, {}, 0, none, [](CommandRig& r) { EXPECT_EQ(r.u8(ignoreTransposeOnce), 1); }},
        {addr::Fdistort, {0x9C}, 1, none, [](CommandRig& r) { EXPECT_EQ(r.f32(distortion), -1.0f); }},
        {addr::Fenvelope,
         {1},
         1,
         none,
         [](CommandRig& r) {
             // The second record is 9 8 7 6 5 4 3. Its first, second and last bytes are checked,
             // which shows that the index steps by whole 7-byte records, and the last time of 3
             // gives the rate 1/3.
             EXPECT_EQ(r.u8(envelopeInterval), 9);
             EXPECT_EQ(r.u8(envelopeStartLevel), 8);
             EXPECT_EQ(r.u8(envelopeTime3), 3);
             EXPECT_EQ(r.f32(envelopeRate3), static_cast<float>(1.0 / 3.0));
         }},
        {addr::Fenvoff, {}, 0, none, [](CommandRig& r) { EXPECT_EQ(r.u8(envelopeOff), 1); }},
        {addr::Fenvon,
         {},
         0,
         [](CommandRig& r) { r.set8(envelopeOff, 1); },
         [](CommandRig& r) { EXPECT_EQ(r.u8(envelopeOff), 0); }},
        {addr::Ftroff, {}, 0, none, [](CommandRig& r) { EXPECT_EQ(r.u8(retriggerOff), 1); }},
        {addr::Ftron,
         {},
         0,
         [](CommandRig& r) { r.set8(retriggerOff, 1); },
         [](CommandRig& r) { EXPECT_EQ(r.u8(retriggerOff), 0); }},
        {addr::Ffor,
         {3},
         1,
         none,
         [](CommandRig& r) {
             // The first loop uses slot 0 of the loop arrays while the depth already reads 1. The
             // return address lies after the count operand, so a repeat does not run Ffor again.
             // The stream position and the volume are saved for Fnext to restore.
             EXPECT_EQ(r.u8(loopDepth), 1);
             EXPECT_EQ(r.u8(loopCount), 3);
             EXPECT_EQ(r.u32(loopReturn), kOps + 1);
             EXPECT_EQ(r.u32(loopVolumeStream), r.u32(volumeStream));
             EXPECT_EQ(r.u8(loopVolume), 127);
         }},
        {addr::Fnext,
         {},
         -2,
         [](CommandRig& r) {
             // A loop opened by hand, as Ffor would leave it at depth 1. The return address and
             // the volume of 11 are values the channel would not hold otherwise, so finding them
             // later proves they came from the loop slot.
             r.set8(loopDepth, 1);
             r.set8(loopCount, 3);
             r.rig.memory().set_u32(r.c + loopReturn, 0x80630000);
             r.set8(loopVolume, 11);
         },
         [](CommandRig& r) {
             // With 3 passes left the count drops to 2 and the loop goes round again, so the depth
             // stays at 1. It falls when the last pass ends.
             EXPECT_EQ(r.u8(loopCount), 2);
             EXPECT_EQ(r.u8(volume), 11);
             EXPECT_EQ(r.u8(loopDepth), 1);
         }},
        {addr::Fwobble,
         {0xFE, 3, 5},
         3,
         none,
         [](CommandRig& r) {
             EXPECT_EQ(r.s8(wobbleAmount), -2);
             EXPECT_EQ(r.u8(wobbleOnTime), 3);
             EXPECT_EQ(r.u8(wobbleOffTime), 5);
         }},
        {addr::Fwobbleoff,
         {},
         0,
         [](CommandRig& r) { r.set8(wobbleOnTime, 3); },
         [](CommandRig& r) { EXPECT_EQ(r.u8(wobbleOnTime), 0); }},
        {addr::Fvelon, {}, 0, none, [](CommandRig& r) { EXPECT_EQ(r.u8(velocityInStream), 1); }},
        {addr::Fveloff,
         {},
         0,
         [](CommandRig& r) { r.set8(velocityInStream, 1); },
         [](CommandRig& r) { EXPECT_EQ(r.u8(velocityInStream), 0); }},
        {addr::Fvelocity,
         {90},
         1,
         [](CommandRig& r) { r.set8(velocityInStream, 1); },
         [](CommandRig& r) {
             // A fixed velocity also switches off reading velocities from the track, otherwise the
             // bytes after each note would still be taken as velocities.
             EXPECT_EQ(r.u8(fixedVelocity), 90);
             EXPECT_EQ(r.u8(velocityInStream), 0);
         }},
        {addr::Fpan, {0xFF}, 1, none, [](CommandRig& r) { EXPECT_EQ(r.u8(pan), 127); }},
        {addr::Fstereo, {1, 2}, 2, none, [](CommandRig& r) { EXPECT_EQ(r.u8(pan), 64); }},
        {addr::Fdrums,
         {1},
         1,
         none,
         [](CommandRig& r) {
             // writeSong stores an offset in this header word, but once the song has started it is
             // used as an address. The entries of the list remain offsets from kSong, hence the
             // addition below. Map 1 is filled with 2s.
             const uint32_t list = r.rig.memory().u32(MusicRig::kSong + 0x14);
             EXPECT_EQ(r.u32(drumTable), MusicRig::kSong + r.rig.memory().u32(list + 4));
             EXPECT_EQ(r.rig.memory().u8(r.u32(drumTable)), 2);
         }},
        {addr::Fdrumsoff,
         {},
         0,
         [](CommandRig& r) { r.rig.memory().set_u32(r.c + drumTable, 0x80630000); },
         [](CommandRig& r) { EXPECT_EQ(r.u32(drumTable), 0u); }},
        {addr::Fprint, {}, 0, none, none},
        {addr::Fgoto,
         {0, 4, 0, 2, 0, 1},
         -3,
         none,
         [](CommandRig& r) {
             // The three operands are 16-bit offsets, each from the start of its own data: 4 into
             // the track, 2 into the volume stream, 1 into the bend stream. Both countdowns go
             // back to 1, so no wait from the old position carries over.
             EXPECT_EQ(r.u32(volumeStream), r.u32(volumeStreamStart) + 2);
             EXPECT_EQ(r.u32(pitchBendStream), r.u32(pitchBendStreamStart) + 1);
             EXPECT_EQ(r.u16(volumeStreamCountdown), 1);
             EXPECT_EQ(r.u16(pitchBendStreamCountdown), 1);
         }},
        {addr::Freverb, {33}, 1, none, [](CommandRig& r) { EXPECT_EQ(r.u8(reverb), 33); }},
        {addr::FrandNote, {0, 7}, 1 + 1, none, [](CommandRig& r) { EXPECT_EQ(r.s8(transpose), 7); }},
        {addr::FrandVolume, {0, 99}, 2, none, [](CommandRig& r) { EXPECT_EQ(r.u8(volume), 99); }},
        {addr::FrandPan, {0, 200}, 2, none, [](CommandRig& r) { EXPECT_EQ(r.u8(pan), 200) << "not halved"; }},
        {addr::Fvolume, {77}, 1, none, [](CommandRig& r) { EXPECT_EQ(r.u8(volume), 77); }},
        {addr::Fstartfx,
         {2},
         1,
         [](CommandRig& r) {
             // The effect has to be in the table before the command runs. Its own table priority
             // is 20, so the 6 found on its channel can only come from the starting channel.
             r.rig.writeEffect(2, Track{}.note(5, 100));
             r.rig.memory().set_u32(r.c + priority, 6);
         },
         [](CommandRig& r) {
             // The song holds channels 0 and 1, so the effect lands in channel 2. It joins handle
             // 1, which then counts three channels: two tracks and the effect.
             EXPECT_EQ(r.rig.half(2, effectNumber), 2);
             EXPECT_EQ(r.rig.memory().s32(r.rig.channel(2) + handle), 1) << "the starting channel's handle";
             EXPECT_EQ(r.rig.memory().s32(r.rig.channel(2) + priority), 6);
             EXPECT_EQ(r.rig.memory().s32(r.c + priority), 6);
             EXPECT_EQ(MusHandleAsk(r.rig.rdram(), 2), 0) << "the effect's own handle names no channel";
             EXPECT_EQ(MusHandleAsk(r.rig.rdram(), 1), 3);
         }},
        {addr::Fbendrange, {12}, 1, none, [](CommandRig& r) { EXPECT_EQ(r.u8(bendRange), 12); }},
    };
    // Collected so that a row entered twice cannot hide a handler left out: 41 rows with one
    // repeat would give a set of 40.
    std::set<uint32_t> handlers;
    for (const Row& row : rows) {
        handlers.insert(row.handler);
        // A new rig for each row, since handlers leave state behind; after Fstop, for one, the
        // channel has no song left to test with.
        CommandRig r;
        row.prepare(r);
        r.rig.put(kOps, row.operands);
        // The byte comes from searching the rig's shuffled table: the handler at index 17 in
        // memory order answers to 0x81, the one at index 10 to 0x83.
        const uint8_t byte = phc::test::music_command_byte(row.handler);
        const uint32_t next = runMusicCommand(r.rig.rdram(), r.c, byte, kOps);
        SCOPED_TRACE(testing::Message() << "command byte 0x" << std::hex << int{byte});
        if (row.next == -1) {
            EXPECT_EQ(next, 0u);
        } else if (row.next == -2) {
            EXPECT_EQ(next, 0x80630000u);
        } else if (row.next == -3) {
            // Read after the command has run, from the channel's own record; the 4 is Fgoto's
            // first operand.
            EXPECT_EQ(next, r.u32(channel::trackStart) + 4);
        } else {
            EXPECT_EQ(next, kOps + static_cast<uint32_t>(row.next));
        }
        row.check(r);
    }
    EXPECT_EQ(handlers.size(), music::commandCount) << "each handler once";
}

// The notes a track plays, in order, as the note reader reads them.
std::vector<int> playedNotes(MusicRig& rig, const Track& track, int limit) {
    // Started as an effect on an idle player, the track goes to channel 0, the channel read below.
    rig.writeEffect(1, track);
    MusStartEffect(rig.rdram(), 1);
    std::vector<int> notes;
    const uint32_t c = rig.channel(0);
    // The limit is what ends a track that loops forever.
    while (static_cast<int>(notes.size()) < limit) {
        // The note reader is called directly, without the frame step's clock, so each call moves
        // on to the next note whatever the length of the last one.
        __MusIntGetNewNote(rig.rdram(), c, 0);
        // Tested before the note is recorded, because after Fstop the channel's note field would
        // still hold the previous note.
        if (rig.word(0, channel::trackPointer) == 0) {
            break;
        }
        notes.push_back(rig.byte(0, channel::note));
    }
    return notes;
}

TEST(SequencerCommands, LoopsRepeatTheirCountAndNest) {
    struct Case {
        uint8_t count;
        std::vector<int> notes;
    };
    // A count of n plays the body n times: with 2, the first Fnext lowers it to 1 and jumps back,
    // and the second ends the loop. Counts 0 and 255 repeat without end, so their 20 notes are
    // just where the limit cuts them off.
    for (const Case& c : {Case{1, {5, 9}}, Case{2, {5, 5, 9}}, Case{3, {5, 5, 5, 9}}, Case{0, std::vector<int>(20, 5)},
                          Case{255, std::vector<int>(20, 5)}}) {
        MusicRig rig(1);
        EXPECT_EQ(
            playedNotes(rig, Track{}.cmd(addr::Ffor, {c.count}).note(5, 1).cmd(addr::Fnext).note(9, 1).cmd(addr::Fstop),
                        20),
            c.notes)
            << int{c.count};
    }
    MusicRig rig(1);
    // The inner Ffor runs anew on each outer pass and reloads its count of 3, which gives 1 2 2 2
    // twice before the 3.
    const Track nested = Track{}
                             .cmd(addr::Ffor, {2})
                             .note(1, 1)
                             .cmd(addr::Ffor, {3})
                             .note(2, 1)
                             .cmd(addr::Fnext)
                             .cmd(addr::Fnext)
                             .note(3, 1)
                             .cmd(addr::Fstop);
    EXPECT_EQ(playedNotes(rig, nested, 20), (std::vector<int>{1, 2, 2, 2, 1, 2, 2, 2, 3}));
    // Both loops must have given back their slots, or later loops in a track would run out of
    // them.
    EXPECT_EQ(rig.byte(0, channel::loopDepth), 0);
}

TEST(SequencerCommands, ALoopReplaysTheStreamStretchItStartedAt) {
    MusicRig rig(1);
    MusicRig::SongData s;
    // A tick is 256 clocks, so the looped note ends at clock 512 and the step to 818 is the first
    // to reach Fnext. The replay ends at 1024, passed in the step to 1227, where the loop is done
    // and the long note keeps the track alive.
    s.tracks = {Track{}.cmd(addr::Ffor, {2}).note(5, 2).cmd(addr::Fnext).note(6, 0x7FFF)};
    s.volume_streams = {Track{}.raw({10, 20, 30, 40, 50, 60, 70, 80})};
    MusStartSong(rig.rdram(), rig.writeSong(s));
    std::vector<int> volumes;
    for (int i = 0; i < 5; ++i) {
        rig.step();
        // Just the last stream byte read in a step is visible here. Without the rewind the series
        // would be 20, 40, 50, 70, 80.
        volumes.push_back(rig.byte(0, channel::volume));
    }
    // Clocks 409, 818, 1227, 1636, 2045 cross stream ticks 2, 2, 1, 2, 1 times:
    // 10 20 | loop again at 818, the stream back where Ffor found it: 10 20 |
    // 30 | 40 50 | 60. The stream clock runs on through the replay.
    EXPECT_EQ(volumes, (std::vector<int>{20, 20, 30, 50, 60}));
}

TEST(SequencerCommands, OutOfFormatTracksNeverWritePastTheRecord) {
    MusicRig rig(2);
    const uint32_t c = rig.channel(0);
    const uint32_t after = rig.channel(1);
    // The start of the neighbouring channel's record, kept to show that too many nested loops do
    // not spill into it.
    const auto next = rig.memory().bytes(after, 64);
    const uint8_t ffor = phc::test::music_command_byte(addr::Ffor);
    rig.put(kOps, {7});
    // Five loops fill the slots. The three after that must still step over their count operand, or
    // the count would be read as the next track byte, but they open nothing.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(runMusicCommand(rig.rdram(), c, ffor, kOps), kOps + 1);
    }
    EXPECT_EQ(rig.byte(0, channel::loopDepth), 5);
    EXPECT_EQ(rig.memory().bytes(after, 64), next);

    // No track was started on this player, so its channel has neither an open loop nor a song. The
    // whole record is compared, not just the loop fields.
    MusicRig fresh(1);
    const uint32_t f = fresh.channel(0);
    const auto before = fresh.memory().bytes(f, channel::size);
    EXPECT_EQ(runMusicCommand(fresh.rdram(), f, phc::test::music_command_byte(addr::Fnext), kOps), kOps);
    EXPECT_EQ(fresh.memory().bytes(f, channel::size), before) << "no loop: nothing changes";
    // Song tables asked for on an effect channel (no song): the operand is skipped.
    EXPECT_EQ(runMusicCommand(fresh.rdram(), f, phc::test::music_command_byte(addr::Fenvelope), kOps), kOps + 1);
    EXPECT_EQ(runMusicCommand(fresh.rdram(), f, phc::test::music_command_byte(addr::Fdrums), kOps), kOps + 1);
    EXPECT_EQ(fresh.memory().bytes(f, channel::size), before);
}

// Covers a tempo change outside a song, the tempo at the other television rate, and an effect
// command that finds no channel.
TEST(SequencerCommands, TempoOnAnEffectChannelAndEffectsThatDoNotStart) {
    MusicRig rig(1);
    rig.writeEffect(1, Track{}.note(5, 100));
    MusStartEffect(rig.rdram(), 1);
    rig.memory().set_u16(rig.channel(0) + channel::tempoScale, 64);
    rig.put(kOps, {120});
    runMusicCommand(rig.rdram(), rig.channel(0), phc::test::music_command_byte(addr::Ftempo), kOps);
    // The scale of 64 is not applied on an effect channel: the step stays at 409, where the same
    // command in a song gives 204.
    EXPECT_EQ(rig.half(0, channel::tempoStep), 409);
    EXPECT_EQ(rig.half(0, channel::baseTempoStep), 409);

    // Television type 0 makes the player count 50 frames a second instead of 60, so each step has
    // to cover more of the clock.
    MusicRig pal(1, 0);
    pal.writeEffect(1, Track{}.note(5, 100));
    MusStartEffect(pal.rdram(), 1);
    pal.put(kOps, {60});
    runMusicCommand(pal.rdram(), pal.channel(0), phc::test::music_command_byte(addr::Ftempo), kOps);
    EXPECT_EQ(pal.half(0, channel::tempoStep), 245) << "60 × 24576 / 120 / 50";

    // No free channel for the effect: nothing changes but the read position.
    pal.memory().set_u32(pal.channel(0) + channel::priority, 4);
    // Effect number 256 in the two-byte form: the low seven bits of 0x81 times 256, plus 0. Both
    // bytes must be skipped even though nothing starts.
    pal.put(kOps, {0x81, 0x00});
    EXPECT_EQ(runMusicCommand(pal.rdram(), pal.channel(0), phc::test::music_command_byte(addr::Fstartfx), kOps),
              kOps + 2);
    EXPECT_EQ(pal.memory().s32(pal.channel(0) + channel::priority), 4);
    // The effect started first took handle 1. The failed start must not use up handle 2.
    EXPECT_EQ(pal.memory().s32(music::nextHandle), 2);
}

}  // namespace
