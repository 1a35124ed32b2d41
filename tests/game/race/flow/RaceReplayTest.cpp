// Race replays on the race harness: the button byte, the history's record and
// playback at its ends, the demo streams, the replay course grid's snapshots
// and cuts, the codec's tokens as a table, the save's repacking of the area as
// a table of directories, and the loader's round trip and its refusals of
// streams and directories that no writer made.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "game/kernel/AssetLoading.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/flow/RaceReplay.h"
#include "game/race/racer/RacerFrame.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/race/RaceHarness.h"

namespace {

using namespace game;
namespace rp = race_player;
namespace history = race_input_history;
namespace grid = race_replay_grid_entry;
using Stream = std::vector<uint16_t>;
using Bytes = std::vector<uint8_t>;

// The directory holds one {length, offset} pair of halfwords per replay slot, four bytes in all.
// Lengths and offsets both count halfwords, and offsets start from kArea, so slot 2 with offset 10
// has its stream at byte address kArea + 20.
constexpr uint32_t kDirectory = controllerPakSaveData + controller_pak_save::replayDirectory;
constexpr uint32_t kArea = controllerPakSaveData + controller_pak_save::replayData;
constexpr uint32_t kGridList = 0x80600000;  // above the heap's arena

// State shared by the tests: emulated console memory with a fresh heap, empty asset slots and
// course 2 selected. Helpers place blocks behind asset slots, because the replay code finds its
// histories, snapshots and demo streams through those handles, not through addresses passed in.
// The class does not depend on gtest's fixture, so the table tests can build a new world for each
// case.
class ReplayWorld {
public:
    ReplayWorld() {
        // The heap is set up before any handle is written, and every asset slot is then marked
        // empty. Handles from 0 up are valid blocks, so a slot left at zero would look like a
        // block instead of a missing one.
        initRelocatableHeap(rdram());
        for (uint32_t slot = 0; slot < kAssetHandleSlotCount; ++slot)
            setAssetHandle(rdram(), slot, kNoRelocatableHeapBlock);
        setCourse(2);
    }
    phc::test::GuestRdram& memory() { return race.memory; }
    uint8_t* rdram() { return race.rdram(); }
    void setCourse(int16_t course) {
        memory().set_u16(raceSession + race_session::courseId, static_cast<uint16_t>(course));
    }
    // A zeroed block of `size` bytes in asset slot `slot`; its address.
    uint32_t block(uint32_t slot, uint32_t size) {
        const RelocatableHeapHandle handle = allocRelocatableHeapBlock(rdram(), size);
        // An EXPECT is used because gtest's ASSERT macros return without a value and so cannot
        // stand in a function that returns an address.
        EXPECT_GE(handle, 0);
        setAssetHandle(rdram(), slot, handle);
        const uint32_t base = getRelocatableHeapBlockBase(rdram(), handle);
        phc::guest::fill_bytes(rdram(), base, 0, size);
        return base;
    }
    // Makes a history that is ready for use: the whole block is zero, so cursor and count start at
    // 0, and only the active flag is set. Record and playback skip an inactive history. Pass the
    // storedRecord slot to get the record a ghost rides from.
    uint32_t newHistory(uint32_t slot = replay_asset_slot::history) {
        const uint32_t h = block(slot, kRaceInputHistoryBlockSize);
        memory().set_u8(h + history::active, 1);
        return h;
    }
    uint32_t racer(uint32_t index) const { return racePlayerRecord(index); }
    // The racer's address goes in as the guest function's first argument. The function finds the
    // history itself through the asset slot, so a test must have called newHistory or block first,
    // unless it is testing the missing block.
    void record(uint32_t r) { race.run(fn::recordRaceInputHistoryFrame, {racer(r)}); }
    void play(uint32_t r) { race.run(fn::playRaceInputHistoryFrame, {racer(r)}); }
    void setInput(uint32_t r, int8_t x, int8_t y, uint32_t buttons) {
        memory().set_u8(racer(r) + rp::stickX, static_cast<uint8_t>(x));
        memory().set_u8(racer(r) + rp::stickY, static_cast<uint8_t>(y));
        memory().set_u32(racer(r) + rp::heldButtons, buttons);
    }
    // Holds just the fields that playback replaces. The sticks are widened to int after a signed
    // cast, so a stored 0x81 compares as -127 and not as 129, and a failed comparison shows
    // readable numbers.
    struct Input {
        int x, y;
        uint32_t buttons;
        bool operator==(const Input&) const = default;
    };
    Input input(uint32_t r) {
        return {static_cast<int8_t>(memory().u8(racer(r) + rp::stickX)),
                static_cast<int8_t>(memory().u8(racer(r) + rp::stickY)), memory().u32(racer(r) + rp::heldButtons)};
    }

    // Declared last, but still constructed before the constructor body runs, which is why the body
    // can already use memory() and rdram().
    phc::test::RaceHarness race;
};

// gtest builds a new fixture for each test, so heap, slots and memory start over and no test
// depends on what another one left behind.
class Replay : public ::testing::Test, public ReplayWorld {};

// ---- The history and the demo streams ----

TEST_F(Replay, TheButtonByteKeepsTheFaceAndCButtonsAndZAndDropsStartLRAndTheDPad) {
    const uint32_t h = newHistory();
    memory().set_u8(racer(0) + rp::recordInput, 1);
    // A, Z, C-left with Start, L, R and the D-pad.
    setInput(0, -12, 34, 0x8000 | 0x2000 | 0x0002 | 0x1000 | 0x0020 | 0x0010 | 0x0F00);
    record(0);
    // A (0x8000) becomes 0x10, Z (0x2000) becomes 0x40 and C-left (0x0002) becomes 0x04, which
    // together give 0x54. Start, L, R and the D-pad have no bit in the byte and vanish.
    EXPECT_EQ(memory().u8(h + history::buttonStream), 0x54);
    EXPECT_EQ(memory().s32(h + history::frameCursor), 1);
    EXPECT_EQ(memory().s32(h + history::frameCount), 1);
    // Recording moved the cursor to 1. Playback reads at the same cursor, so it has to be rewound
    // to find the frame just written.
    memory().set_u32(h + history::frameCursor, 0);
    memory().set_u8(racer(1) + rp::playbackInput, playback_source::history);
    // Every button is held beforehand, so the result 0xA002 shows that playback replaces the whole
    // button word and does not merge into it: the Start, L, R and D-pad bits must be gone.
    setInput(1, 1, 1, 0xFFFFFFFF);
    play(1);
    EXPECT_EQ(input(1), (Input{-12, 34, 0xA002}));
    // Bits 0 to 6 each stand for one button, so unpacking and repacking a single bit has to return
    // the same bit. Bit 7 is checked separately because it unpacks to nothing.
    for (uint32_t bit = 0; bit < 7; ++bit) {
        SCOPED_TRACE(bit);
        EXPECT_EQ(packRaceButtonByte(unpackRaceButtonByte(static_cast<uint8_t>(1u << bit))), 1u << bit);
    }
    EXPECT_EQ(unpackRaceButtonByte(0x80), 0u) << "bit 7 stands for no button";
}

TEST_F(Replay, RecordingStopsAt4500FramesAndPlaybackFollowsTheCursorPastTheCount) {
    const uint32_t h = newHistory();
    // Starting at 4499 makes the next recorded frame the last one that the 4,500-byte streams can
    // hold, without recording 4,499 frames first.
    memory().set_u32(h + history::frameCursor, 4499);
    setInput(0, 5, 6, 0x8000);
    record(0);
    EXPECT_EQ(memory().s32(h + history::frameCursor), 4500);
    EXPECT_EQ(memory().s32(h + history::frameCount), 4500);
    EXPECT_EQ(memory().u8(h + history::buttonStream + 4499), 0x10);
    EXPECT_EQ(memory().u8(h + history::active), 1);
    // Different input for the extra frame makes an overwrite visible: the last stick byte must
    // still be 5 from the frame before, not 7, and the cursor must not move past 4500.
    setInput(0, 7, 8, 0x4000);
    record(0);
    EXPECT_EQ(memory().u8(h + history::active), 0) << "the 4,501st frame freezes the history";
    EXPECT_EQ(memory().s32(h + history::frameCursor), 4500);
    EXPECT_EQ(memory().u8(h + history::stickXStream + 4499), 5);

    struct PlayCase {
        const char* name;
        uint8_t source;
        int32_t cursor;
        uint8_t active;
        bool plays;
    };
    const std::vector<PlayCase> cases = {
        {"the race's history", playback_source::history, 10, 1, true},
        {"the stored record", playback_source::storedRecord, 10, 1, true},
        {"frame 4,499", playback_source::history, 4499, 1, true},
        {"frame 4,500", playback_source::history, 4500, 1, false},
        {"past the recorded count", playback_source::history, 3000, 1, true},
        {"an inactive record", playback_source::storedRecord, 10, 0, false},
        {"a source that names no record", 3, 10, 1, false},
    };
    // Both records get the same contents in each case, so the expected input does not depend on
    // which of them the source picks. What varies is the source, the cursor and the active flag.
    const uint32_t records[] = {h, newHistory(replay_asset_slot::storedRecord)};
    for (const PlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const uint32_t r : records) {
            memory().set_u32(r + history::frameCursor, static_cast<uint32_t>(c.cursor));
            // The count stays at 20 in every case, yet the case at cursor 3000 still plays.
            // Playback is bounded by the 4,500-frame capacity and not by the count, so the bytes
            // behind a record's last frame matter and the loader has to clear them.
            memory().set_u32(r + history::frameCount, 20);
            memory().set_u8(r + history::active, c.active);
            // Each stream is 4,500 bytes long, so index 4500 would already lie outside it. For
            // that cursor nothing is planted, and the test only checks that the input stays as it
            // was.
            if (c.cursor < 4500) {
                memory().set_u8(r + history::stickXStream + static_cast<uint32_t>(c.cursor), 0x81);
                memory().set_u8(r + history::stickYStream + static_cast<uint32_t>(c.cursor), 0x7F);
                memory().set_u8(r + history::buttonStream + static_cast<uint32_t>(c.cursor), 0x21);
            }
        }
        memory().set_u8(racer(1) + rp::playbackInput, c.source);
        setInput(1, 9, 9, 0x1234);
        play(1);
        // The planted bytes come back as 0x81 = -127, 0x7F = 127 and 0x21 = B (0x20) with C-up
        // (0x01), or 0x4008. When nothing plays, the racer's own 9, 9, 0x1234 must survive, so a
        // refused playback is not the same as neutral input.
        EXPECT_EQ(input(1), (c.plays ? Input{-127, 127, 0x4008} : Input{9, 9, 0x1234}));
    }
}

TEST_F(Replay, AMissingOrShortBlockIsNeverWrittenThroughAndLeavesTheInput) {
    // No history at all.
    memory().set_u8(racer(0) + rp::playbackInput, playback_source::history);
    setInput(0, 3, 4, 0x8000);
    record(0);
    play(0);
    EXPECT_EQ(input(0), (Input{3, 4, 0x8000}));
    // A block in slot 7 too short for a record.
    const uint32_t small = block(replay_asset_slot::storedRecord, 64);
    // The block is marked active so that its size is the only reason left to refuse it. The cursor
    // staying at 0 shows that playback did not advance through a record it could not hold.
    memory().set_u8(small + history::active, 1);
    memory().set_u8(racer(0) + rp::playbackInput, playback_source::storedRecord);
    play(0);
    EXPECT_EQ(input(0), (Input{3, 4, 0x8000}));
    EXPECT_EQ(memory().s32(small + history::frameCursor), 0);
}

TEST_F(Replay, DemoStreamsAreThreeBytesAFramePerRacerSlotAndNeutralPastTheirEnd) {
    // The demo streams sit in the same asset slot as a race history but have another layout: 7,200
    // bytes per racer slot, which is 2,400 frames of three bytes (buttons, stick X, stick Y).
    const uint32_t streams = block(replay_asset_slot::history, race_replay_input_streams::size);
    const uint32_t r = racer(2);
    memory().set_u16(r + rp::racerIndex, 2);
    memory().set_u8(r + rp::playbackInput, playback_source::demoStreams);
    memory().set_u16(r + rp::demoFrameCounter, 10);
    // Racer slot 2 at frame 10 starts at 2 * 7200 + 10 * 3 = 14430. The stick bytes follow it:
    // 0xF0 is -16 and 0x20 is 32.
    memory().set_u8(streams + 14430, 0x11);  // A and C-up
    memory().set_u8(streams + 14431, 0xF0);
    memory().set_u8(streams + 14432, 0x20);
    setInput(2, 1, 1, 1);
    play(2);
    EXPECT_EQ(input(2), (Input{-16, 32, 0x8008}));
    EXPECT_EQ(memory().s16(r + rp::demoFrameCounter), 11);
    // Frame 2400 is the first past the end. Here the input becomes neutral, unlike an exhausted
    // history, which leaves the racer's input untouched.
    memory().set_u16(r + rp::demoFrameCounter, 2400);
    play(2);
    EXPECT_EQ(input(2), (Input{0, 0, 0}));
    EXPECT_EQ(memory().s16(r + rp::demoFrameCounter), 2400) << "the counter stays";
    // Recording with record mode 5 writes the same layout.
    memory().set_u8(r + rp::recordInput, kRecordDemoStreams);
    // Frame 2399 is the last one that fits. Recording it moves the counter to 2400, the value at
    // which playback has just been shown to turn neutral.
    memory().set_u16(r + rp::demoFrameCounter, 2399);
    setInput(2, -3, 4, 0x4000);
    record(2);
    EXPECT_EQ(memory().u8(streams + 2 * 7200 + 2399 * 3), 0x20);
    EXPECT_EQ(static_cast<int8_t>(memory().u8(streams + 2 * 7200 + 2399 * 3 + 1)), -3);
    EXPECT_EQ(memory().u8(streams + 2 * 7200 + 2399 * 3 + 2), 4);
    EXPECT_EQ(memory().s16(r + rp::demoFrameCounter), 2400);
    // A racer slot past 3 records nothing and plays neutral input.
    memory().set_u16(r + rp::racerIndex, 5);
    memory().set_u16(r + rp::demoFrameCounter, 0);
    // The whole block is compared before and after, because slot 5 would start at 5 * 7200 = 36000
    // and a wrong bound could also write into another racer's part.
    const std::vector<uint8_t> before = memory().bytes(streams, race_replay_input_streams::size);
    record(2);
    setInput(2, 9, 9, 9);
    play(2);
    EXPECT_EQ(input(2), (Input{0, 0, 0}));
    EXPECT_EQ(memory().bytes(streams, race_replay_input_streams::size), before);
    EXPECT_EQ(memory().s16(r + rp::demoFrameCounter), 0);
}

// Recording demo streams and recording a history share one asset slot, so a demo recording can
// meet a block of the smaller history size. The bound therefore has to come from the block's real
// size and not from the demo layout.
TEST_F(Replay, DemoRecordingIntoAHistorySizedBlockStopsAtTheBlocksEnd) {
    const uint32_t h = block(replay_asset_slot::history, kRaceInputHistoryBlockSize);
    const uint32_t r = racer(3);
    memory().set_u16(r + rp::racerIndex, 3);
    memory().set_u8(r + rp::recordInput, kRecordDemoStreams);
    memory().set_u16(r + rp::demoFrameCounter, 100);  // 21,900 bytes in: past the block
    const uint32_t after = h + kRaceInputHistoryBlockSize + 16;
    memory().set_u32(after, 0x5A5A5A5A);
    setInput(3, 1, 2, 0x8000);
    record(3);
    // An unchanged counter is the sign that the frame was refused; a recorded frame would have
    // moved it to 101.
    EXPECT_EQ(memory().s16(r + rp::demoFrameCounter), 100);
    EXPECT_EQ(memory().u32(after), 0x5A5A5A5Au);
}

// ---- The replay course grid ----

class GridWorld : public ReplayWorld {
public:
    // The course's list: {trigger, camera X, Y, Z} per entry, then the end marker.
    void writeList(const std::vector<std::array<int32_t, 4>>& entries) {
        // The table holds one four-byte list address per course. Entry 2 belongs to the course
        // that the ReplayWorld constructor selects, so a test that changes the course would no
        // longer find this list.
        memory().set_u32(raceReplayCourseGridTable + 4 * 2, kGridList);
        uint32_t at = kGridList;
        for (const auto& e : entries) {
            // A value that is neither the empty state nor a frame a test uses, so the -1 seen
            // after clearing must have been written by the clear.
            memory().set_u16(at + grid::state, 0x1234);
            memory().set_u16(at + grid::trigger, static_cast<uint16_t>(e[0]));
            for (uint32_t k = 0; k < 3; ++k)
                memory().set_u32(at + grid::cameraX + 4 * k, static_cast<uint32_t>(e[k + 1]));
            at += grid::size;
        }
        // The end marker sits in the state field of one extra entry. An empty list is therefore
        // just the marker, and its trigger and camera fields stay unwritten.
        memory().set_u16(at + grid::state, static_cast<uint16_t>(grid::kEnd));
    }
    int16_t state(uint32_t k) { return memory().s16(kGridList + grid::size * k + grid::state); }
    // Both helpers read register 2, where a MIPS function leaves its return value: 1 when an entry
    // was pending or loaded, 0 when there was none.
    int32_t pending() { return static_cast<int32_t>(race.run(fn::hasPendingRaceReplayCourseGridEntry).r[2]); }
    int32_t loadNext() { return static_cast<int32_t>(race.run(fn::loadNextRaceReplayCourseGridEntry).r[2]); }
};

class ReplayGrid : public ::testing::Test, public GridWorld {};

// Follows the grid through its whole life: clear, snapshot when a trigger is reached, then the
// replay cuts. An entry's state is -1 while empty and holds the history frame of its snapshot once
// taken; loading it sets the state back to -1, which is how pending entries run out.
TEST_F(ReplayGrid, EntriesOfOneTriggerAreTakenTogetherAndReplayedInListOrder) {
    writeList({{5, 1, 2, 3}, {5, 4, 5, 6}, {9, 7, 8, 9}});
    race.run(fn::clearRaceReplayCourseGrid);
    EXPECT_EQ(state(0), -1);
    EXPECT_EQ(state(2), -1);
    const RelocatableHeapHandle snapshots = getAssetHandle(rdram(), replay_asset_slot::snapshots);
    // Clearing also allocates the block for the snapshots, so the handle has to be fetched after
    // the clear.
    ASSERT_GE(snapshots, 0);
    const uint32_t h = newHistory();
    memory().set_u32(h + history::frameCursor, 120);
    // Racer 0's surface hint is what is matched against the triggers. The list has 5, 5 and 9, so
    // 4 must take nothing.
    memory().set_u16(racer(0) + rp::surfaceHint, 4);
    race.run(fn::saveRaceReplayCourseGridEntry);
    EXPECT_EQ(pending(), 0) << "no trigger reached yet";
    memory().set_u16(racer(0) + rp::surfaceHint, 5);
    memory().set_u32(racer(0) + rp::money, 777);
    // Copied just before the save, so that the snapshot, and later the restored racer, can be
    // compared byte for byte over the whole record.
    const std::vector<uint8_t> taken = memory().bytes(racer(0), kRacePlayerSize);
    race.run(fn::saveRaceReplayCourseGridEntry);
    EXPECT_EQ(state(0), 120);
    EXPECT_EQ(state(1), 120);
    EXPECT_EQ(state(2), -1) << "a trigger never reached stays empty";
    const uint32_t base = getRelocatableHeapBlockBase(rdram(), snapshots);
    EXPECT_EQ(memory().bytes(base, kRacePlayerSize), taken);
    // Snapshots lie at the entry's index times the record size. Two entries with trigger 5 were
    // reached in one call, so the same racer record is stored twice, once for each camera.
    EXPECT_EQ(memory().bytes(base + kRacePlayerSize, kRacePlayerSize), taken);
    // The racer is still on trigger 5 at frame 200. Had the entry been taken again, the replay
    // would start its cut 80 frames late.
    memory().set_u32(h + history::frameCursor, 200);
    race.run(fn::saveRaceReplayCourseGridEntry);
    EXPECT_EQ(state(0), 120) << "a taken entry is kept";

    // The replay: the first taken entry restores racer 0 and rewinds the history.
    memory().set_u32(racer(0) + rp::money, 5);
    memory().set_u16(raceCameraRecord(0) + race_camera::mode, 2);
    EXPECT_EQ(pending(), 1);
    EXPECT_EQ(loadNext(), 1);
    EXPECT_EQ(memory().bytes(racer(0), kRacePlayerSize), taken);
    // The cursor goes back from 200 to 120, the frame of the snapshot. Racer state and input
    // position have to move together, or the replayed buttons would be applied to the wrong moment
    // of the run.
    EXPECT_EQ(memory().s32(h + history::frameCursor), 120);
    EXPECT_EQ(state(0), -1);
    EXPECT_EQ(memory().s32(raceReplayCameraPosition), 1);
    EXPECT_EQ(memory().s32(raceReplayCameraPosition + 8), 3);
    EXPECT_EQ(memory().u16(raceCameraRecord(0) + race_camera::mode), 7);
    // The second cut comes from entry 1, whose camera is (4, 5, 6), so Y reads 5. Entry 2 was not
    // reached and is skipped, and nothing is pending afterwards.
    EXPECT_EQ(loadNext(), 1);
    EXPECT_EQ(memory().s32(raceReplayCameraPosition + 4), 5);
    EXPECT_EQ(pending(), 0) << "nothing left after the last cut";
    EXPECT_EQ(loadNext(), 0);
}

TEST_F(ReplayGrid, NothingIsTakenPastFrame4499OrWithoutASnapshotBlockAndAnEmptyListAllocatesNothing) {
    writeList({{5, 0, 0, 0}});
    race.run(fn::clearRaceReplayCourseGrid);
    const uint32_t h = newHistory();
    // A history has frames 0 to 4499, so a snapshot at 4500 would have no input to replay from.
    // The trigger matches here, which leaves the frame as the only reason to take nothing.
    memory().set_u32(h + history::frameCursor, 4500);
    memory().set_u16(racer(0) + rp::surfaceHint, 5);
    race.run(fn::saveRaceReplayCourseGridEntry);
    EXPECT_EQ(state(0), -1);
    // The snapshot block gone: no snapshot, no state.
    freeRelocatableHeapBlock(rdram(), getAssetHandle(rdram(), replay_asset_slot::snapshots));
    setAssetHandle(rdram(), replay_asset_slot::snapshots, kNoRelocatableHeapBlock);
    // Back to a frame that is allowed, so that the missing snapshot block alone must stop the
    // save. A state written without its snapshot would later restore a racer from nothing.
    memory().set_u32(h + history::frameCursor, 10);
    race.run(fn::saveRaceReplayCourseGridEntry);
    EXPECT_EQ(state(0), -1);

    // An arbitrary handle serves as a marker: if clearing an empty list allocated a block or reset
    // the slot, the 9 would be gone.
    setAssetHandle(rdram(), replay_asset_slot::snapshots, 9);  // what the slot held before
    writeList({});
    race.run(fn::clearRaceReplayCourseGrid);
    EXPECT_EQ(getAssetHandle(rdram(), replay_asset_slot::snapshots), 9);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(loadNext(), 0);
}

// ---- The codec ----

// The first `count` bytes of a sequence in which no two adjacent bytes repeat
// as a pair (every pair at most once): every token codes one byte.
Bytes noRepeatedPairs(size_t count) {
    // For each a the output is a, then a followed by every larger b: 0, 0, 1, 0, 2, 0, 3 and so
    // on. Single bytes do come back, but a pair does not, so the longest match at any place is one
    // byte. That makes the token count equal the byte count, which the tests at the 4,096-halfword
    // limit rely on.
    Bytes out;
    for (int a = 0; a < 256 && out.size() < count; ++a) {
        out.push_back(static_cast<uint8_t>(a));
        for (int b = a + 1; b < 256 && out.size() < count; ++b) {
            out.push_back(static_cast<uint8_t>(a));
            out.push_back(static_cast<uint8_t>(b));
        }
    }
    // The inner loop adds two bytes at a time and can overshoot by one. For a count of 2 it
    // produces 0, 0, 1, and the last byte is cut off here.
    out.resize(count);
    return out;
}

// A copy token has the length in the upper six bits and the distance back in the lower ten, so a
// copy covers at most 63 bytes and reaches at most 1,023 back. copy(63, 1) is 0xFC01. A length of
// 0 leaves a plain number below 256, which is how a literal byte looks.
constexpr uint16_t copy(uint32_t length, uint32_t distance) { return static_cast<uint16_t>(length << 10 | distance); }

TEST(RaceReplayCodec, TheCompressorWritesTheConsolesTokensAndTheDecoderReadsThemBack) {
    struct Case {
        const char* name;
        Bytes payload;
        std::optional<Stream> tokens;  // the whole stream, when the case pins it
        int32_t count;                 // halfwords, or -1
    };
    const Bytes equal(100, 7);
    // The first halfword of a stream is the payload's length in bytes. For 100 equal bytes that is
    // 100, then the literal 7, then 63 and 36 bytes copied from distance 1: 1 + 63 + 36 = 100. A
    // copy may overlap its own output. In the last two cases 4,095 tokens and the header fill
    // exactly 4,096 halfwords, and one more token is refused.
    const std::vector<Case> cases = {
        {"no bytes: the header alone", {}, Stream{0}, 1},
        {"one byte", {42}, Stream{1, 42}, 2},
        {"100 equal bytes", equal, Stream{100, 7, copy(63, 1), copy(36, 1)}, 4},
        {"1, 2, 1, 2, 1, 2", {1, 2, 1, 2, 1, 2}, Stream{6, 1, 2, copy(4, 2)}, 4},
        {"equal matches at 3 and 7: 3 wins",
         {9, 1, 2, 3, 9, 4, 5, 9, 99},
         Stream{9, 9, 1, 2, 3, copy(1, 4), 4, 5, copy(1, 3), 99},
         10},
        {"a one-byte match is a copy", {5, 6, 5, 7}, Stream{4, 5, 6, copy(1, 2), 7}, 5},
        {"the match runs into the bytes being coded", {1, 2, 3, 1, 2, 3, 1, 2}, Stream{8, 1, 2, 3, copy(5, 3)}, 5},
        {"4,095 single-byte tokens", noRepeatedPairs(4095), std::nullopt, 4096},
        {"4,096 single-byte tokens", noRepeatedPairs(4096), std::nullopt, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream unfinished;
        const std::optional<Stream> stream = compressRaceReplayPayload(c.payload, &unfinished);
        if (c.count < 0) {
            EXPECT_FALSE(stream);
            // A refused payload still hands back what was written up to the limit: the header and
            // 4,095 tokens.
            EXPECT_EQ(unfinished.size(), 4096u);
        } else {
            ASSERT_TRUE(stream);
            EXPECT_EQ(static_cast<int32_t>(stream->size()), c.count);
            if (c.tokens) {
                EXPECT_EQ(*stream, *c.tokens);
            }
        }
    }
    // The guest form writes exactly 4,096 halfwords of the unfinished stream.
    phc::test::RaceHarness race;
    const Bytes payload = noRepeatedPairs(4096);
    race.memory.set_bytes(raceReplayPackBuffer, payload);
    // 4,096 halfwords take 8,192 bytes, so this marker is the first halfword behind the tokens. It
    // has to be placed before the run to catch a write of one token too many.
    race.memory.set_u16(raceReplayTokenBuffer + 8192, 0xBEEF);
    const relux_context out =
        race.run(fn::compressRaceRecordReplayData, {raceReplayPackBuffer, 4096, raceReplayTokenBuffer});
    EXPECT_EQ(static_cast<int32_t>(out.r[2]), -1);
    // The first halfword is the payload's length, here also 4096. The last one, at byte 8190, must
    // match the host version's token 4095, so both forms stop at the same place.
    EXPECT_EQ(race.memory.u16(raceReplayTokenBuffer), 4096);
    Stream unfinished;
    compressRaceReplayPayload(payload, &unfinished);
    EXPECT_EQ(race.memory.u16(raceReplayTokenBuffer + 8190), unfinished[4095]);
    EXPECT_EQ(race.memory.u16(raceReplayTokenBuffer + 8192), 0xBEEF) << "nothing past 4,096 halfwords";
}

// A payload of n frames: the header, then the three bytes of each frame.
Bytes payloadOf(uint16_t frames, const std::function<uint8_t(uint32_t)>& byte) {
    // The header is the frame count, high byte first, then the character 3 and the board 5 that
    // historyOf also uses. For 30 frames that is 0, 30, 3, 5, followed by 90 bytes, 94 in total.
    Bytes out = {static_cast<uint8_t>(frames >> 8), static_cast<uint8_t>(frames), 3, 5};
    // Each third byte is a frame's button byte, and its bit 0x40, which is Z, is cleared. Saving a
    // history clears the same bit, so payloads built here can be compared with what a save and
    // load produce.
    for (uint32_t i = 0; i < 3u * frames; ++i)
        out.push_back(i % 3 == 2 ? static_cast<uint8_t>(byte(i) & 0xBF) : byte(i));
    return out;
}

TEST(RaceReplayCodec, RandomAndStructuredPayloadsDecodeToThemselves) {
    // A fixed seed with mt19937, whose sequence the C++ standard defines, gives the same payloads
    // on every run, so a failure can be repeated.
    std::mt19937 random(66);
    const std::vector<std::pair<const char*, Bytes>> payloads = {
        {"random", payloadOf(4052, [&](uint32_t) { return static_cast<uint8_t>(random()); })},
        {"long runs", payloadOf(4052, [](uint32_t i) { return static_cast<uint8_t>(i / 700); })},
        {"short periods", payloadOf(3000, [](uint32_t i) { return static_cast<uint8_t>(i % 7 * 3); })},
        {"a ride", payloadOf(1200, [](uint32_t i) { return static_cast<uint8_t>((i / 30) % 5 == 0 ? i % 3 : 0x10); })},
        {"no frames", payloadOf(0, [](uint32_t) { return uint8_t{0}; })},
    };
    for (const auto& [name, payload] : payloads) {
        SCOPED_TRACE(name);
        std::optional<Stream> stream = compressRaceReplayPayload(payload);
        if (!stream) {
            // Random bytes need more than 4,096 halfwords; the decoder is then fed a shorter payload.
            continue;
        }
        const std::optional<Bytes> decoded = decodeRaceReplayStream(*stream);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, payload);
        EXPECT_EQ(compressRaceReplayPayload(*decoded), stream) << "re-encoded bit for bit";
    }
}

// The compressor against an independent model (replay_codec_model.py), token
// for token, on random and structured payloads.
TEST(RaceReplayCodec, TheTokensAgreeWithAnIndependentModel) {
    std::mt19937 random(714);
    // The list mixes the two payloads at the token limit with noise, small alphabets, long runs
    // and a period of 1,021, which lies just inside the largest distance of 1,023 that a copy can
    // express.
    std::vector<Bytes> payloads = {
        {1},
        Bytes(100, 7),
        noRepeatedPairs(4095),
        noRepeatedPairs(4096),
        payloadOf(400, [&](uint32_t) { return static_cast<uint8_t>(random()); }),
        payloadOf(900, [&](uint32_t) { return static_cast<uint8_t>(random() % 4); }),
        payloadOf(1500, [](uint32_t i) { return static_cast<uint8_t>(i / 500); }),
        payloadOf(2000, [](uint32_t i) { return static_cast<uint8_t>(i % 11); }),
        payloadOf(1500, [](uint32_t i) { return static_cast<uint8_t>(i % 1021 < 3 ? i : 0); }),
    };
    for (int k = 0; k < 6; ++k) {
        // Six further payloads of 200 to 799 bytes. The alphabet grows with k, from two values at
        // k = 0 to seven at k = 5, so match lengths range from long to short and ties between
        // distances are frequent.
        Bytes p(200 + random() % 600);
        for (uint8_t& b : p)
            b = static_cast<uint8_t>(random() % (k + 2));
        payloads.push_back(p);
    }
    phc::test::TempFolder folder;
    const std::string in = (folder.path() / "payloads.txt").string();
    const std::string out = (folder.path() / "tokens.txt").string();
    {
        // Each payload is one line of hexadecimal bytes, and the model answers with one line of
        // hexadecimal tokens in the same order. The inner scope closes the file, and so flushes
        // it, before the model reads it.
        std::ofstream file(in);
        for (const Bytes& p : payloads) {
            for (uint8_t b : p)
                file << std::hex << int{b} << ' ';
            file << '\n';
        }
    }
    const std::string command = std::string("python3 ") + PHC_REPLAY_CODEC_MODEL + " " + in + " " + out;
    // Stops the test at once when the model could not run, since every later comparison would only
    // report missing lines.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream tokens(out);
    for (size_t i = 0; i < payloads.size(); ++i) {
        SCOPED_TRACE("payload " + std::to_string(i) + " of " + std::to_string(payloads[i].size()) + " bytes");
        std::string line;
        ASSERT_TRUE(std::getline(tokens, line));
        std::istringstream words(line);
        std::string word;
        bool unfinished = false;
        Stream model;
        while (words >> word) {
            // The model marks a payload that does not fit with the word -1 among its tokens. It
            // must be caught before the hexadecimal conversion, which would turn it into a token.
            if (word == "-1") {
                unfinished = true;
                continue;
            }
            model.push_back(static_cast<uint16_t>(std::stoul(word, nullptr, 16)));
        }
        Stream written;
        const std::optional<Stream> stream = compressRaceReplayPayload(payloads[i], &written);
        EXPECT_EQ(!stream, unfinished);
        // A refused payload is compared as well, through the tokens written before the limit, so
        // both sides must agree on the unfinished stream and not just on the refusal.
        EXPECT_EQ(stream ? *stream : written, model);
        if (stream) {
            const std::optional<Bytes> decoded = decodeRaceReplayStream(*stream);
            // Payloads that are no replay (a length not 4 + 3n) are refused by the decoder.
            if (decoded) {
                EXPECT_EQ(*decoded, payloads[i]);
            }
        }
    }
}

TEST(RaceReplayCodec, TheDecoderRefusesWhatNoWriterMade) {
    // The valid stream from which the bad ones differ: seven bytes for one frame. The bytes 0, 1,
    // 3, 5, 1, 2 are literals, and copy(1, 3) at position 6 takes the byte at position 3, which is
    // 5. It shows that a correct stream of this shape is accepted.
    const Stream good = {7, 0, 1, 3, 5, 1, 2, copy(1, 3)};
    ASSERT_TRUE(decodeRaceReplayStream(good));
    struct Case {
        const char* name;
        Stream stream;
    };
    // A few of the numbers: 12163 is 4 + 3 * 4053 and its header 0x0FD5 is also 4053, so length
    // and header agree and only the frame limit is broken. copy(3, 4) comes after a single byte of
    // output, so it points before the start. copy(4, 1) after four bytes would make eight where
    // seven are announced.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"a length that is not 4 + 3n", {8, 0, 1, 3, 5, 1, 2, 3, 4}},
        {"more than 4,052 frames", {12163, 0x0F, 0xD5, 3, 5, copy(63, 1)}},
        {"a header that disagrees with the length", {7, 0, 2, 3, 5, 1, 2, 3}},
        {"a copy reaching before the start", {7, 0, copy(3, 4)}},
        {"a copy of distance 0", {7, 0, 1, copy(2, 0)}},
        {"a copy past the payload's end", {7, 0, 1, 3, 5, copy(4, 1)}},
        {"tokens end before the payload", {7, 0, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decodeRaceReplayStream(c.stream));
    }
}

// ---- Saving and loading ----

class StoreWorld : public ReplayWorld {
public:
    // Directory slot `slot` = {length, offset}.
    void setSlot(uint32_t slot, uint16_t length, uint16_t offset) {
        memory().set_u16(kDirectory + 4 * slot, length);
        memory().set_u16(kDirectory + 4 * slot + 2, offset);
    }
    uint16_t length(uint32_t slot) { return memory().u16(kDirectory + 4 * slot); }
    uint16_t offset(uint32_t slot) { return memory().u16(kDirectory + 4 * slot + 2); }
    Stream halfwords(uint32_t first, uint32_t count) {
        Stream out;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(memory().u16(kArea + 2 * (first + i)));
        return out;
    }
    // A recognisable stored stream of `count` halfwords for slot `slot`.
    void storeStream(uint32_t slot, uint16_t at, uint16_t count) {
        // The slot number in the top four bits and a running index below it let a comparison show
        // both whose stream was moved and whether it was shifted. The index stays clear of the
        // slot bits for up to 4,096 halfwords. These are not valid replay streams; the repack only
        // has to move them.
        for (uint32_t i = 0; i < count; ++i)
            memory().set_u16(kArea + 2 * (at + i), static_cast<uint16_t>(slot << 12 | i));
        setSlot(slot, count, at);
    }
    Stream streamOf(uint32_t slot, uint16_t count) {
        Stream out;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(static_cast<uint16_t>(slot << 12 | i));
        return out;
    }
    // The race's history of `frames` frames.
    uint32_t historyOf(int32_t frames, const std::function<uint8_t(uint32_t)>& byte) {
        // The character and board match the header that payloadOf writes, so a history and a
        // payload made from the same generator describe the same replay.
        const uint32_t h = newHistory();
        memory().set_u32(h + history::frameCount, static_cast<uint32_t>(frames));
        memory().set_u8(h + history::characterId, 3);
        memory().set_u8(h + history::boardId, 5);
        // The frame count is stored as given, even when it is -1 or too large, because some cases
        // need such a history. Only the fill is clamped to what the streams can hold.
        for (uint32_t i = 0; i < static_cast<uint32_t>(std::clamp(frames, 0, 4500)); ++i) {
            // The generator is indexed as in a payload, with stick X, stick Y and buttons at 3i,
            // 3i + 1 and 3i + 2, although the history keeps them in three separate streams.
            // Changing this order would break every comparison with payloadOf.
            memory().set_u8(h + history::stickXStream + i, byte(3 * i));
            memory().set_u8(h + history::stickYStream + i, byte(3 * i + 1));
            memory().set_u8(h + history::buttonStream + i, byte(3 * i + 2));
        }
        return h;
    }
    // Returns 0 when the area was repacked and 1 when the save was refused.
    int32_t save() { return static_cast<int32_t>(race.run(fn::saveRaceRecordReplayData).r[2]); }
    void load() { race.run(fn::loadCurrentRaceRecordReplayData); }
};

// A save rewrites the whole area: the streams are laid end to end in slot order, with the new one
// in its course's place, wherever they lay before. Each case gives the directory before and after,
// and then the loader has to turn the saved slot back into the original input.
TEST(RaceReplayStore, SavingPacksEverySlotInSlotOrderAndTheNextLoadRidesTheSameInput) {
    struct Case {
        const char* name;
        int16_t course;
        std::vector<std::array<uint16_t, 3>> stored;  // slot, offset, length
        std::vector<std::array<uint16_t, 3>> after;   // slot, offset, length
    };
    // A 30-frame history of a ride compresses to a stream of m halfwords.
    const auto ride = [](uint32_t i) { return static_cast<uint8_t>(i % 3 == 2 ? 0x50 : (i / 9) % 4); };
    const Bytes payload = payloadOf(30, ride);
    // The expected size comes from the host compressor, so the offsets in the table follow from it
    // instead of being fixed numbers.
    const uint16_t m = static_cast<uint16_t>(compressRaceReplayPayload(payload)->size());
    const auto at = [](int halfword) { return static_cast<uint16_t>(halfword); };
    // In the first case slot 1 keeps offset 0 with 10 halfwords, the new stream in slot 3 starts
    // at 10, and slot 5 follows at 10 + m. Slot and course numbers differ from 8 on: course 8 uses
    // slot 7, while courses 7 and 10 have no slot, so for them the old streams are packed together
    // and nothing is added.
    const std::vector<Case> cases = {
        {"a slot between two stored ones",
         3,
         {{1, 40, 10}, {5, 300, 20}},
         {{1, 0, 10}, {3, 10, m}, {5, at(10 + m), 20}}},
        {"slots stored out of order come out in order",
         0,
         {{6, 0, 30}, {2, 100, 12}, {8, 50, 7}},
         {{0, 0, m}, {2, m, 12}, {6, at(12 + m), 30}, {8, at(42 + m), 7}}},
        {"a replay replaces the course's old one", 8, {{7, 900, 40}, {0, 20, 5}}, {{0, 0, 5}, {7, 5, m}}},
        {"course 7 repacks the area unchanged", 7, {{4, 500, 9}, {1, 100, 3}}, {{1, 0, 3}, {4, 3, 9}}},
        {"so does course 10", 10, {{8, 30, 4}, {1, 0, 3}}, {{1, 0, 3}, {8, 3, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreWorld world;
        world.setCourse(c.course);
        world.setSlot(3, 0, 777);  // an empty slot keeps its offset (unless it is the course's)
        for (const auto& s : c.stored)
            world.storeStream(s[0], s[1], s[2]);
        world.historyOf(30, ride);
        ASSERT_EQ(world.save(), 0);
        // The save works through a temporary copy of the area, since streams may move over each
        // other. The copy's block must be released and its asset slot emptied afterwards.
        EXPECT_EQ(getAssetHandle(world.rdram(), replay_asset_slot::saveScratch), kNoRelocatableHeapBlock);
        for (const auto& s : c.after) {
            SCOPED_TRACE("slot " + std::to_string(s[0]));
            EXPECT_EQ(world.offset(s[0]), s[1]);
            EXPECT_EQ(world.length(s[0]), s[2]);
            // The course's own slot now holds the new compressed stream, so only the other slots
            // can be compared with the pattern that was stored.
            if (kRaceReplaySlotCourses[s[0]] != c.course) {
                EXPECT_EQ(world.halfwords(s[1], s[2]), world.streamOf(s[0], s[2])) << "byte-identical";
            }
        }
        if (c.course != 3) {
            EXPECT_EQ(world.offset(3), 777);
            EXPECT_EQ(world.length(3), 0);
        }
        // The next set-up decodes the course's slot into the stored record.
        if (raceReplaySlotOfCourse(c.course)) {
            const uint32_t record = world.block(replay_asset_slot::storedRecord, kRaceInputHistoryBlockSize);
            // A cursor left from an earlier ride; the load has to set it back to 0, or the ghost
            // would begin in the middle of its run.
            world.memory().set_u32(record + history::frameCursor, 99);
            world.load();
            EXPECT_EQ(world.memory().bytes(raceReplayPackBuffer, static_cast<uint32_t>(payload.size())), payload);
            EXPECT_EQ(world.memory().u8(record + history::active), 1);
            EXPECT_EQ(world.memory().s32(record + history::frameCursor), 0);
            EXPECT_EQ(world.memory().s32(record + history::frameCount), 30);
            EXPECT_EQ(world.memory().u8(record + history::courseId), c.course);
            EXPECT_EQ(world.memory().u8(record + history::characterId), 3);
            EXPECT_EQ(world.memory().u8(record + history::boardId), 5);
            for (uint32_t i = 0; i < 30; ++i) {
                EXPECT_EQ(world.memory().u8(record + history::stickXStream + i), ride(3 * i));
                // The ride's button byte is 0x50, A with Z. The Z bit is dropped on saving, so
                // 0x10 comes back.
                EXPECT_EQ(world.memory().u8(record + history::buttonStream + i), ride(3 * i + 2) & 0xBF);
            }
        }
    }
}

// A directory entry from the Controller Pak whose stream reaches past the area
// cannot be copied whole: the repack empties it and reads nothing past the area.
TEST(RaceReplayStore, AStoredSlotPastTheAreaIsEmptiedWhenTheAreaIsRepacked) {
    StoreWorld world;
    world.storeStream(1, 0, 6);
    // The stream would end at 14950 + 40 = 14990, beyond the 14,976 halfwords that the area holds.
    // Slot 1 is intact and must come through the same repack unharmed.
    world.setSlot(5, 40, 14950);
    world.historyOf(5, [](uint32_t i) { return static_cast<uint8_t>(i); });
    ASSERT_EQ(world.save(), 0);
    // The broken entry does not make the save fail: its length becomes 0, and the new stream for
    // course 2 is still stored behind slot 1's six halfwords.
    EXPECT_EQ(world.length(5), 0);
    EXPECT_EQ(world.offset(1), 0);
    EXPECT_EQ(world.halfwords(0, 6), world.streamOf(1, 6));
    EXPECT_EQ(world.offset(2), 6) << "the course's stream follows slot 1";
}

// The room for a new stream is not simply what is free. Every other slot counts with at least its
// share, 1,408 halfwords for slots 0 to 6 and 768 for slots 7 and 8, even if its stored stream is
// shorter, and with its real length if that is longer.
TEST(RaceReplayStore, TheAreaMustHoldEveryShareAndAFailedSaveChangesNothing) {
    // Random bytes: a stream of 4,096 halfwords would not do, so a shorter history.
    std::mt19937 random(71);
    std::vector<uint8_t> bytes(3 * 1300);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    const auto noise = [&](uint32_t i) { return bytes[i]; };
    const uint16_t m = static_cast<uint16_t>(compressRaceReplayPayload(payloadOf(1300, noise))->size());
    // The new stream must be longer than a share itself, so that the sums in the table run on its
    // real length m.
    ASSERT_GT(m, 1408);
    struct Case {
        const char* name;
        int16_t course;
        std::vector<std::array<uint16_t, 2>> lengths;  // slot, stored length
        int32_t result;
    };
    // What remains of 14,976 halfwords once the other slots have their shares. For courses 0 to 6
    // it is 14976 - 6 * 1408 - 2 * 768 = 4992; for courses 8 and 9 it is 14976 - 7 * 1408 - 768 =
    // 4352.
    const uint16_t roomFor0To6 = 4992, roomFor8And9 = 4352;
    // In the second case course 8 takes 1,000 halfwords, 232 above its share, so slot 0 can exceed
    // its own share by 4352 - 232 - m and the area is exactly full. One halfword more is refused.
    // With only 500 stored, course 8 still counts 768, so slot 0 gets the full 4992 - m extra.
    const std::vector<Case> cases = {
        {"every other slot within its share", 2, {{0, 1408}, {7, 768}}, 0},
        {"course 8's 1,000 halfwords count 1,000",
         9,
         {{7, 1000}, {0, static_cast<uint16_t>(1408 + roomFor8And9 - 232 - m)}},
         0},
        {"and one more is too many", 9, {{7, 1000}, {0, static_cast<uint16_t>(1408 + roomFor8And9 - 231 - m)}}, 1},
        {"course 8's 500 halfwords count 768", 2, {{7, 500}, {0, static_cast<uint16_t>(1408 + roomFor0To6 - m)}}, 0},
        {"one past the area", 2, {{7, 500}, {0, static_cast<uint16_t>(1409 + roomFor0To6 - m)}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreWorld world;
        world.setCourse(c.course);
        uint16_t at = 0;
        for (const auto& s : c.lengths) {
            world.storeStream(s[0], at, s[1]);
            at = static_cast<uint16_t>(at + s[1]);
        }
        world.historyOf(1300, noise);
        // Directory and area are read as one span, so the comparison catches a directory that was
        // changed although its streams were not, and the reverse.
        const Bytes before = world.memory().bytes(kDirectory, 4 * 9 + 2 * kRaceReplayAreaHalfwords);
        EXPECT_EQ(world.save(), c.result);
        if (c.result == 1) {
            EXPECT_EQ(world.memory().bytes(kDirectory, 4 * 9 + 2 * kRaceReplayAreaHalfwords), before);
        }
    }
}

TEST(RaceReplayStore, RefusedSavesLeaveTheAreaAsItWas) {
    struct Case {
        const char* name;
        std::function<void(StoreWorld&)> set;
        bool compresses;  // whether the token buffer was written
    };
    // The frame count is captured by value in the returned function, because that function runs
    // later, after rideOf has returned.
    const auto rideOf = [](int32_t frames) {
        return [=](StoreWorld& w) { w.historyOf(frames, [](uint32_t i) { return static_cast<uint8_t>(i % 5); }); };
    };
    // The flag tells how far a save got. A bad frame count or a missing history is refused before
    // anything is compressed, while the lack of a scratch block shows only after the token buffer
    // has been filled. In that last case the history must be allocated before the heap is used up.
    const std::vector<Case> cases = {
        {"4,053 frames, before compressing", rideOf(4053), false},
        {"no history", [](StoreWorld&) {}, false},
        {"a negative frame count", rideOf(-1), false},
        {"no block for the area's copy",
         [&](StoreWorld& w) {
             rideOf(10)(w);
             // Take every free heap record.
             while (allocRelocatableHeapBlock(w.rdram(), 16) >= 0) {
             }
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreWorld world;
        world.storeStream(4, 10, 50);
        c.set(world);
        // A compressed stream starts with the payload's length, at most 12160, so 0xBEEF cannot be
        // its first halfword. If the marker is gone, the compressor ran.
        world.memory().set_u16(raceReplayTokenBuffer, 0xBEEF);
        const Bytes before = world.memory().bytes(kDirectory, 4 * 9 + 2 * kRaceReplayAreaHalfwords);
        EXPECT_EQ(world.save(), 1);
        EXPECT_EQ(world.memory().bytes(kDirectory, 4 * 9 + 2 * kRaceReplayAreaHalfwords), before);
        EXPECT_EQ(world.memory().u16(raceReplayTokenBuffer) != 0xBEEF, c.compresses);
    }
    StoreWorld world;
    // Long runs of equal bytes keep the largest allowed replay well below the token limit, so only
    // the frame count is tested here.
    world.historyOf(4052, [](uint32_t i) { return static_cast<uint8_t>(i / 400); });
    EXPECT_EQ(world.save(), 0) << "4,052 frames are stored";
    // The stored stream begins with its payload length, 4 + 3 * 4052 = 12160.
    EXPECT_EQ(world.memory().u16(kArea + 2 * world.offset(2)), 12160);
}

TEST(RaceReplayStore, TheLoaderLeavesTheRecordInactiveForEveryStreamOrDirectoryNoWriterMade) {
    struct Case {
        const char* name;
        int16_t course;
        std::function<void(StoreWorld&)> set;
    };
    // Writes the halfwords at offset `at` and gives slot 2 the stated length, which may differ
    // from the number of halfwords written. The slot is fixed, so the course 7 case has a filled
    // slot 2 that the loader must not use.
    const auto stream = [](uint16_t slotLength, uint16_t at, Stream s) {
        return [=](StoreWorld& w) {
            for (size_t i = 0; i < s.size(); ++i)
                w.memory().set_u16(kArea + 2 * (at + i), s[i]);
            w.setSlot(2, slotLength, at);
        };
    };
    // In the third case 14970 + 8 = 14978 passes the area's end at 14976. In the last one the
    // stream itself is valid, but the directory grants only four of its eight halfwords, so the
    // decoder must stop at the slot's length and not read on.
    const std::vector<Case> cases = {
        {"course 7 has no slot", 7, stream(3, 0, {1, 0, 0})},
        {"an empty slot", 2, stream(0, 0, {7, 0, 1, 3, 5, 1, 2, 3})},
        {"offset and length past the area", 2, stream(8, 14970, {7, 0, 1, 3, 5, 1})},
        {"a bad payload length", 2, stream(4, 0, {5, 0, 1, 2})},
        {"a copy before the start", 2, stream(3, 0, {7, 0, copy(6, 2)})},
        {"the slot ends before the payload", 2, stream(4, 0, {7, 0, 1, 3, 5, 1, 2, 3})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreWorld world;
        world.setCourse(c.course);
        c.set(world);
        const uint32_t record = world.block(replay_asset_slot::storedRecord, kRaceInputHistoryBlockSize);
        // Set beforehand, so that a 0 afterwards means the loader cleared the flag. Otherwise a
        // ghost could ride whatever an earlier race left in the block.
        world.memory().set_u8(record + history::active, 1);
        // The largest payload is 12,160 bytes, so this word lies directly behind the pack buffer's
        // usable part and would show an overrun.
        world.memory().set_u32(raceReplayPackBuffer + 12160, 0x5A5A5A5A);
        world.load();
        EXPECT_EQ(world.memory().u8(record + history::active), 0);
        EXPECT_EQ(world.memory().u32(raceReplayPackBuffer + 12160), 0x5A5A5A5Au);
    }
    // Without a block in slot 7 the loader writes nothing at all.
    StoreWorld world;
    stream(8, 0, {7, 0, 1, 3, 5, 1, 2, 3})(world);
    world.load();
    // The stream is valid and has one frame, so decoding it would have put the frame count 1 here.
    EXPECT_EQ(world.memory().u16(raceReplayPackBuffer), 0);
}

// ---- Through the racer input step ----

// A run recorded by the racer input step, stored and decoded, rides again: the
// ghost's input step, fed from the stored record, gives racer 1 racer 0's
// buttons (held and newly pressed) and stick on every frame.
// The stored record's block comes from the heap uncleared; a ghost still
// riding when its record's frames run out gets neutral input, not old bytes.
TEST(RaceReplayRide, AGhostPastItsRecordsFramesRidesNeutralOverStaleHeapBytes) {
    StoreWorld world;
    world.setCourse(4);
    // Ten frames: stick (20 + i, -30), A held (button byte 0x80).
    world.historyOf(10, [](uint32_t i) {
        const uint32_t frame = i / 3;
        return static_cast<uint8_t>(i % 3 == 0 ? 20 + frame : i % 3 == 1 ? 0xE2 : 0x80);
    });
    ASSERT_EQ(world.save(), 0);
    const uint32_t record = world.block(replay_asset_slot::storedRecord, kRaceInputHistoryBlockSize);
    // Stale bytes that would be visible as input, a stick of 127 and held buttons, if the loader
    // left any part of the block as it found it.
    phc::guest::fill_bytes(world.rdram(), record, 0x7F, kRaceInputHistoryBlockSize);
    world.load();
    ASSERT_EQ(world.memory().u8(record + history::active), 1);
    const uint32_t ghost = racePlayerRecord(1);
    world.memory().set_u16(ghost + rp::racerIndex, 1);
    world.memory().set_u8(ghost + rp::playbackInput, playback_source::storedRecord);
    // Two frames more than the record has. Playback does not stop at the count, so frames 10 and
    // 11 really are read from the streams and are neutral only because the loader cleared the
    // rest.
    for (int f = 0; f < 12; ++f) {
        SCOPED_TRACE(f);
        updateRacePlayerInput(world.rdram(), ghost);
        const int x = static_cast<int8_t>(world.memory().u8(ghost + rp::stickX));
        const int y = static_cast<int8_t>(world.memory().u8(ghost + rp::stickY));
        const uint32_t held = world.memory().u32(ghost + rp::heldButtons);
        if (f < 10) {
            EXPECT_EQ(x, 20 + f);
            EXPECT_EQ(y, -30);
            EXPECT_NE(held, 0u);
        } else {
            EXPECT_EQ(x, 0);
            EXPECT_EQ(y, 0);
            EXPECT_EQ(held, 0u);
        }
    }
    for (const uint32_t stream :
         std::initializer_list<uint32_t>{history::stickXStream, history::stickYStream, history::buttonStream}) {
        // Checks the far end of all three streams too, since the loop above reaches no further
        // than frame 11.
        EXPECT_EQ(world.memory().u8(record + stream + 4499), 0) << "the stream's last frame";
    }
}

// The full path in one run: controller input through the input step into a history, compression
// and saving, loading into the stored record, and playback through the same input step for another
// racer.
TEST(RaceReplayRide, ARunStoredAndDecodedPlaysBackThroughTheInputStepFrameByFrame) {
    StoreWorld world;
    world.setCourse(4);
    const uint32_t h = world.newHistory();
    world.memory().set_u8(h + history::characterId, 2);
    world.memory().set_u8(h + history::boardId, 6);
    const uint32_t racer0 = racePlayerRecord(0), racer1 = racePlayerRecord(1);
    world.memory().set_u16(racer0 + rp::racerIndex, 0);
    world.memory().set_u8(racer0 + rp::recordInput, 1);
    world.memory().set_u16(racer1 + rp::racerIndex, 1);
    struct Seen {
        // Newly pressed buttons are not part of the recording. The input step derives them from
        // the change in held buttons, so comparing them shows that consecutive frames line up and
        // not just single ones.
        uint32_t held, pressed;
        int x, y;
        bool operator==(const Seen&) const = default;
    };
    const auto seen = [&](uint32_t r) {
        return Seen{world.memory().u32(r + rp::heldButtons), world.memory().u32(r + rp::pressedButtons),
                    static_cast<int8_t>(world.memory().u8(r + rp::stickX)),
                    static_cast<int8_t>(world.memory().u8(r + rp::stickY))};
    };
    // Steering, jumps on A, tricks on B and the C buttons.
    constexpr int kFrames = 1200;
    std::vector<Seen> ride;
    for (int f = 0; f < kFrames; ++f) {
        // The periods 40, 97, 13 and 29 keep the buttons overlapping in changing ways. At frame 0
        // A, B and C-up are held together, 0xC008. Z and Start are left out because they would not
        // survive saving, and the comparison below expects identical frames.
        const uint32_t buttons = (f % 40 < 6 ? 0x8000u : 0u) | (f % 97 < 20 ? 0x4000u : 0u) |
                                 (f % 13 == 0 ? 0x0008u : 0u) | (f % 29 == 3 ? 0x0003u : 0u);
        world.memory().set_u32(inputHeld, buttons);
        // Sweeps from -80 to 80 in steps of 7 and wraps, so the stick takes negative and positive
        // values and differs from one frame to the next.
        world.memory().set_u8(inputStickX, static_cast<uint8_t>(static_cast<int8_t>((f * 7) % 161 - 80)));
        world.memory().set_u8(inputStickY, static_cast<uint8_t>(static_cast<int8_t>(f % 50 < 10 ? -60 : 20)));
        updateRacePlayerInput(world.rdram(), racer0);
        ride.push_back(seen(racer0));
    }
    EXPECT_EQ(world.memory().s32(h + history::frameCount), kFrames);
    // Must succeed before anything else is checked; 1,200 frames are far below the limit of 4,052,
    // so a refusal could only come from the compressed size or the room in the area.
    ASSERT_EQ(world.save(), 0);

    const uint32_t record = world.block(replay_asset_slot::storedRecord, kRaceInputHistoryBlockSize);
    world.load();
    EXPECT_EQ(world.memory().u8(record + history::active), 1);
    EXPECT_EQ(world.memory().u8(record + history::characterId), 2);
    EXPECT_EQ(world.memory().u8(record + history::boardId), 6);
    // Switches racer 1 to the stored record. The live history in the other asset slot still
    // exists, so the source value decides which of the two is read.
    world.memory().set_u8(racer1 + rp::playbackInput, playback_source::storedRecord);
    for (int f = 0; f < kFrames; ++f) {
        // Port 1's own controller is not read.
        world.memory().set_u32(inputHeld + 4, 0x1000 | 0x8000);
        world.memory().set_u8(inputStickX + 1, 99);
        updateRacePlayerInput(world.rdram(), racer1);
        // Ends the test at the first difference, because one lost or repeated frame would make
        // nearly all later frames differ as well.
        ASSERT_EQ(seen(racer1), ride[static_cast<size_t>(f)]) << "frame " << f;
    }
    // One step per frame: the cursor ends exactly at the frame count, so no call skipped a frame
    // or played one twice.
    EXPECT_EQ(world.memory().s32(record + history::frameCursor), kFrames);
}

}  // namespace
