// Time trials run whole on the race flow's world: a run driven by a scripted
// controller (steering, jumps, tricks) is recorded, booked as the best time
// and stored in port 0's save image; the post-race replay cuts through the
// grid's snapshot; the next time trial on the course decodes the stored run
// and races it as racer 1's ghost; and racer 0 driven from the decoded record
// repeats the first run byte for byte, also across a snapshot of guest memory
// taken and restored mid-run.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/race/flow/RaceControl.h"
#include "game/race/flow/RaceReplay.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "tests/game/race/flow/RaceFlowWorld.h"

namespace {

using namespace race_flow_test;
namespace history = race_input_history;
namespace grid = race_replay_grid_entry;

constexpr int16_t kCourse = 3;
constexpr uint8_t kTimeTrial = static_cast<uint8_t>(RaceMode::TimeTrial);
constexpr int kRacingFrames = 900;
constexpr uint32_t kPressA = 0x8000;

// The scripted controller on frame f of the race: the stick swings left and
// right, A jumps, B and the C buttons ask for tricks. (No Z: a stored run
// keeps no Z, so a run with Z would not repeat itself.)
struct Pad {
    uint32_t buttons;
    int8_t x, y;
};
Pad script(int f) {
    const uint32_t buttons = (f % 45 < 8 ? 0x8000u : 0u) | (f % 97 < 15 ? 0x4000u : 0u) | (f % 13 == 0 ? 0x0008u : 0u) |
                             (f % 29 == 3 ? 0x0003u : 0u);
    return {buttons, static_cast<int8_t>((f * 7) % 161 - 80), static_cast<int8_t>(f % 50 < 10 ? -60 : 20)};
}

// Racer 0's record with what differs by design between a live and a replayed
// run cleared: the controller bytes and the record and playback modes.
std::vector<uint8_t> withoutInput(std::vector<uint8_t> bytes) {
    for (const auto& [offset, width] :
         {std::pair<uint32_t, uint32_t>{rp::heldButtons, 12u}, std::pair<uint32_t, uint32_t>{rp::stickX, 2u},
          std::pair<uint32_t, uint32_t>{rp::recordInput, 1u}, std::pair<uint32_t, uint32_t>{rp::playbackInput, 1u}}) {
        std::fill_n(bytes.begin() + offset, width, 0);
    }
    return bytes;
}

uint32_t bigEndian32(const std::vector<uint8_t>& bytes, uint32_t offset) {
    return uint32_t{bytes[offset]} << 24 | uint32_t{bytes[offset + 1]} << 16 | uint32_t{bytes[offset + 2]} << 8 |
           bytes[offset + 3];
}

// The names of the racer fields where two records differ.
std::string differingFields(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::string names;
    for (const RecordField& field : rp::kFields) {
        const uint32_t length = field.width * field.count;
        if (!std::equal(a.begin() + field.offset, a.begin() + field.offset + length, b.begin() + field.offset)) {
            names += std::string(field.name) + " ";
        }
    }
    return names.empty() ? "(bytes outside the named fields)" : names;
}

class TimeTrial : public ::testing::Test, public SetUpWorld {
public:
    TimeTrial() {
        // One grid point on the course, taken where racer 0 starts.
        m().set_u32(raceReplayCourseGridTable + 4 * kCourse, kGrid);
        m().set_u16(kGrid + grid::state, static_cast<uint16_t>(grid::kEmpty));
        m().set_u16(kGrid + grid::trigger, 0);
        m().set_u32(kGrid + grid::cameraX, 100);
        m().set_u32(kGrid + grid::cameraX + 4, 200);
        m().set_u32(kGrid + grid::cameraX + 8, 300);
        m().set_u16(kGrid + grid::size + grid::state, static_cast<uint16_t>(grid::kEnd));
        // The replay cuts once, on its 20th frame; the other cuts never come.
        for (uint32_t k = 0; k < 12; ++k) {
            m().set_u16(raceGhostReplayCutFrames + 2 * k, k == 0 ? 20 : 0xFFFF);
        }
        // Every stored time trial is slower than any run here.
        for (uint32_t i = 0; i < 11 * 5 * 4; ++i) {
            m().set_u8(controllerPakSaveData + controller_pak_save::timeTrialTimes + i, 0x3F);
        }
    }

    std::vector<uint8_t> racer(uint32_t i) { return bytes(racePlayerRecord(i), kRacePlayerSize); }
    void setPad(const Pad& pad) {
        const uint32_t previous = m().u32(inputHeld);
        m().set_u32(inputHeld, pad.buttons);
        m().set_u32(inputPressed, pad.buttons & ~previous);
        m().set_u8(inputStickX, static_cast<uint8_t>(pad.x));
        m().set_u8(inputStickY, static_cast<uint8_t>(pad.y));
    }
    // A time trial set up and run up to its racing phase.
    void setUpRace() {
        arrange(kTimeTrial, 1, kCourse, {2});
        run();
        int guard = 0;
        while (phase() != addr::updateRaceGameplayFlow && guard++ < 400) {
            setPad({0, 0, 0});
            pass();
        }
        ASSERT_EQ(phase(), addr::updateRaceGameplayFlow);
    }
    // `frames` racing passes under the script from frame `from`: racer 0
    // after each.
    std::vector<std::vector<uint8_t>> race(int from, int frames) {
        std::vector<std::vector<uint8_t>> seen;
        for (int f = from; f < from + frames; ++f) {
            setPad(script(f));
            pass();
            seen.push_back(racer(0));
        }
        return seen;
    }
    // Racer 0 crosses the line, and the results run with A pressed now and
    // then until the race task reaches `until`.
    void finishAndRunTo(uint32_t until) {
        m().set_u8(racePlayerRecord(0) + rp::rank, 0);
        m().set_u32(racePlayerRecord(0) + rp::stateFlags, m().u32(racePlayerRecord(0) + rp::stateFlags) |
                                                              race_player_flag::finished |
                                                              race_player_flag::finishPoseShown);
        for (int passes = 0; phase() != until && passes < 3000; ++passes) {
            setPad({passes % 8 == 7 ? kPressA : 0u, 0, 0});
            pass();
        }
        ASSERT_EQ(phase(), until);
    }
    std::vector<uint8_t> bytes(uint32_t address, uint32_t length) {
        std::vector<uint8_t> out(length);
        phc::guest::read_bytes(rdram(), address, out.data(), length);
        return out;
    }
    // The whole of the console's memory.
    std::vector<uint8_t> memory() { return bytes(phc::guest::kRdramBase, phc::guest::kConsoleMemorySize); }
    uint32_t block(uint32_t slot) {
        const std::optional<ReplayBlock> b = replayAssetBlock(rdram(), slot);
        return b ? b->base : 0;
    }

    static constexpr uint32_t kGrid = 0x80250500;
};

TEST_F(TimeTrial, ARecordedRunIsStoredRacedAsTheGhostAndRepeatedByteForByteFromTheStoredRecord) {
    // The first time trial: no stored run, so no ghost; racer 0 is recorded.
    setUpRace();
    ASSERT_EQ(m().u8(raceSession + session::activeRacerCount), 1);
    ASSERT_EQ(racerByte(0, rp::recordInput), 1);
    const std::vector<uint8_t> atTheStart = memory();
    const std::vector<std::vector<uint8_t>> first = race(0, kRacingFrames);
    const uint32_t recorded = block(replay_asset_slot::history);
    ASSERT_NE(recorded, 0u);
    const int32_t frames = m().s32(recorded + history::frameCursor);
    EXPECT_GE(frames, kRacingFrames);
    EXPECT_NE(first.front(), first.back()) << "racer 0 moved";
    std::set<int> modes;
    for (const std::vector<uint8_t>& r : first) {
        modes.insert(static_cast<int16_t>(bigEndian32(r, rp::mode) >> 16));
    }
    EXPECT_GE(modes.size(), 4u) << "the run goes through riding, jumping and landing modes";
    EXPECT_NE(m().s16(kGrid + grid::state), grid::kEmpty) << "the grid point took its snapshot";

    // The results book the run as the best time and the fade-out stores it.
    finishAndRunTo(addr::initRaceGhostReplayFlow);
    EXPECT_EQ(m().u8(raceSession + session::bestTimeState), 1);
    EXPECT_NE(m().u16(raceReplayDirectory + 4 * kCourse), 0) << "course 3's slot holds the run";
    const std::vector<uint8_t> run = bytes(recorded, history::used);

    // The post-race replay: racer 0 plays the race's own history, and its
    // cut puts back the grid's snapshot with the camera at the point's spot.
    const int16_t snapshotCursor = m().s16(kGrid + grid::state);
    pass();
    ASSERT_EQ(phase(), addr::updateRaceGhostReplayFlow);
    EXPECT_EQ(racerByte(0, rp::playbackInput), playback_source::history);
    for (int f = 0; f <= 20 && phase() == addr::updateRaceGhostReplayFlow; ++f) {
        pass();
    }
    EXPECT_EQ(m().s16(kGrid + grid::state), grid::kEmpty) << "the snapshot was used";
    EXPECT_EQ(m().s32(raceReplayCameraPosition), 100);
    EXPECT_EQ(m().s16(raceCameraRecord(0) + race_camera::mode), 7);
    EXPECT_EQ(m().s32(recorded + history::frameCursor), snapshotCursor + 1)
        << "the history went back to the snapshot's frame";
    // Start ends the replay.
    setPad({0x1000, 0, 0});
    pass();
    EXPECT_EQ(phase(), addr::fadeOutRaceGhostReplayFlow);

    // The next time trial on the course decodes the run and races it as
    // racer 1's ghost, on the recorded controller whatever port 0 holds.
    setUpRace();
    const uint32_t stored = block(replay_asset_slot::storedRecord);
    ASSERT_NE(stored, 0u);
    EXPECT_EQ(m().u8(stored + history::active), 1);
    EXPECT_EQ(m().s32(stored + history::frameCount), frames);
    const std::vector<uint8_t> decoded = bytes(stored, history::used);
    for (const uint32_t stream :
         std::initializer_list<uint32_t>{history::stickXStream, history::stickYStream, history::buttonStream}) {
        EXPECT_TRUE(std::equal(run.begin() + stream, run.begin() + stream + frames, decoded.begin() + stream))
            << "stream at +0x" << std::hex << stream << " decodes to the recorded frames";
    }
    EXPECT_EQ(m().u8(raceSession + session::activeRacerCount), 2);
    EXPECT_EQ(racerByte(1, rp::isGhost), 1);
    EXPECT_EQ(racerByte(1, rp::playbackInput), playback_source::storedRecord);
    EXPECT_EQ(racerByte(1, rp::characterId), racerByte(0, rp::characterId));
    for (int f = 0; f < 200; ++f) {
        setPad({0, 80, 80});
        pass();
        const std::vector<uint8_t>& then = first[static_cast<size_t>(f)];
        ASSERT_EQ(m().u32(racePlayerRecord(1) + rp::heldButtons), bigEndian32(then, rp::heldButtons)) << "frame " << f;
    }

    // Racer 0 rides the decoded record alone from the first race's start:
    // it repeats the first run on every frame, controller bytes aside. (The
    // decoded record takes the place of the race's own history, so the heap
    // is the first race's block for block.)
    m().set_bytes(phc::guest::kRdramBase, atTheStart);
    m().set_bytes(recorded, decoded);
    SetUpWorld::race.watch->memory_replaced(rdram());
    m().set_u8(racePlayerRecord(0) + rp::recordInput, 0);
    m().set_u8(racePlayerRecord(0) + rp::playbackInput, playback_source::history);
    std::vector<uint8_t> midRun;
    std::vector<std::vector<uint8_t>> afterMidRun;
    for (int f = 0; f < kRacingFrames; ++f) {
        if (f == kRacingFrames / 2) {
            midRun = memory();
        }
        setPad({0x8000 | 0x4000, 80, -80});
        pass();
        const std::vector<uint8_t> now = racer(0);
        if (f >= kRacingFrames / 2) {
            afterMidRun.push_back(now);
        }
        const std::vector<uint8_t> then = first[static_cast<size_t>(f)];
        ASSERT_EQ(withoutInput(now), withoutInput(then))
            << "frame " << f << ": " << differingFields(withoutInput(now), withoutInput(then));
    }
    // Guest memory put back as it was mid-run: the run goes on as before.
    m().set_bytes(phc::guest::kRdramBase, midRun);
    SetUpWorld::race.watch->memory_replaced(rdram());
    for (int f = kRacingFrames / 2; f < kRacingFrames; ++f) {
        setPad({0, -80, 80});
        pass();
        ASSERT_EQ(racer(0), afterMidRun[static_cast<size_t>(f - kRacingFrames / 2)]) << "frame " << f;
    }
}

}  // namespace
