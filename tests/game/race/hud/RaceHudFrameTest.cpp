// The HUD frame and the race clocks: the count-up, the count-down and the
// delta as tables of the game's steps; the layout initRaceHud picks (players,
// front-end mode, race type, training and preview) with the callbacks the
// first updateRaceHud queues on each queue, in order; the item pop-ins and
// their sparkles; the time-trial split; the over-time checks; and the
// computer racers' rank pacing.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/hud/RaceHud.h"
#include "game/race/hud/RaceTimers.h"
#include "tests/fixtures/HuffmanAssetEncoder.h"
#include "tests/fixtures/ScriptedCartridge.h"
#include "tests/game/race/hud/HudTestSupport.h"

namespace {

using namespace game;
using hud_test::HudWorld;
namespace rp = race_player;
namespace session = race_session;
using Time = RacePackedTime;

// Prints the raw fields for failure messages, so the fraction appears undivided: a time of {0, 59,
// 24824} shows as "0:59.24824", not as hundredths.
std::string show(const Time& t) {
    return std::to_string(t.minutes) + ":" + std::to_string(t.seconds) + "." + std::to_string(t.fraction);
}

// ---- The clocks ----

struct ClockCase {
    // The name goes into the failure trace, because the cases run in one loop and would otherwise
    // be hard to tell apart.
    const char* name;
    Time start;
    // Number of single-frame steps applied to the start time, not a count that is handed to the
    // clock.
    int frames;
    bool up;
    Time expected;
};

// One frame is worth 856 fraction units, and a second holds 25600 (0x6400), with hundredths in the
// high byte. So 29 frames give 29 * 856 = 24824, and the 30th would give 25680, which carries a
// second and drops the surplus 80. Reaching 99 minutes jumps straight to the ceiling 99:59 with
// 0x6300, which is 99 hundredths. Counting down, a borrow lands on 24824 so that a second again
// takes 30 frames, and 500 units with nothing to borrow from clamp to zero.
TEST(RaceClock, CountUpAndCountDownStepAsTheGameDoes) {
    const std::vector<ClockCase> cases = {
        {"29 frames up", {0, 0, 0}, 29, true, {0, 0, 24824}},
        {"the 30th frame carries a second and drops the rest", {0, 0, 0}, 30, true, {0, 1, 0}},
        {"a minute carries", {0, 59, 24824}, 1, true, {1, 0, 0}},
        {"98:59 pins at 99:59 .99", {98, 59, 24824}, 1, true, {99, 59, 0x6300}},
        {"the pin holds", {98, 59, 24824}, 7, true, {99, 59, 0x6300}},
        {"1:00 down borrows 24824", {1, 0, 0}, 1, false, {0, 59, 24824}},
        {"0:01 down", {0, 1, 0}, 1, false, {0, 0, 24824}},
        {"0:00 .500 reaches 0:00.0", {0, 0, 500}, 1, false, {0, 0, 0}},
        {"0:00.0 stays", {0, 0, 0}, 3, false, {0, 0, 0}},
        {"a second's frames down", {0, 1, 0}, 30, false, {0, 0, 0}},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.name);
        Time t = c.start;
        for (int i = 0; i < c.frames; ++i) {
            // Each result feeds the next step, so the multi-frame cases also show that the ceiling
            // and the zero floor hold once they are reached.
            t = c.up ? stepRaceTimeUp(t) : stepRaceTimeDown(t);
        }
        EXPECT_EQ(t, c.expected) << show(t);
    }
}

// Runs the guest entry points on clocks stored in memory, unlike the table above, which steps host
// values. Both clocks share one freeze flag: while it is 1 neither moves, and after it clears a
// single call moves each by one frame, 0 to 856 upward and 1:00 to 0:59 with 24824 downward.
TEST(RaceClock, TheGuestClocksMoveOnlyWhileTheFreezeFlagIsClear) {
    HudWorld world;
    storeRacePackedTime(world.rdram(), raceSession + session::elapsedTime, {0, 0, 0});
    storeRacePackedTime(world.rdram(), raceSession + session::challengeTimeLimit, {1, 0, 0});
    world.memory.set_u8(raceSession + session::freezeFlag, 1);
    world.call(fn::incrementRaceElapsedTimer);
    world.call(fn::decrementRaceChallengeTimeLimit);
    EXPECT_EQ(loadRacePackedTime(world.rdram(), raceSession + session::elapsedTime), (Time{0, 0, 0}));
    EXPECT_EQ(loadRacePackedTime(world.rdram(), raceSession + session::challengeTimeLimit), (Time{1, 0, 0}));
    world.memory.set_u8(raceSession + session::freezeFlag, 0);
    world.call(fn::incrementRaceElapsedTimer);
    world.call(fn::decrementRaceChallengeTimeLimit);
    EXPECT_EQ(loadRacePackedTime(world.rdram(), raceSession + session::elapsedTime), (Time{0, 0, 856}));
    EXPECT_EQ(loadRacePackedTime(world.rdram(), raceSession + session::challengeTimeLimit), (Time{0, 59, 24824}));
}

// The flag is 1 only when the first time is strictly shorter; equal times give 0. The delta is the
// size of the gap whichever time is longer, so the flag is what carries its direction.
struct DeltaCase {
    const char* name;
    Time first, second;
    int32_t shorter;
    Time delta;
};

// Only the high byte of the fraction counts: 856 is 3 * 256 + 88 and compares as 768, while 0xFF
// and 0x01 both compare as 0. Across minutes, 2:10.00 less 0:50.99 is 79.01 seconds, hence {1, 19,
// 256}. Minutes of the result wrap at 99, so 99:30 against zero leaves only 0:30.
TEST(RaceClock, TheDeltaComparesWholeHundredthsAndWrapsMinutesAt99) {
    const std::vector<DeltaCase> cases = {
        {"equal times", {1, 2, 0x300}, {1, 2, 0x300}, 0, {0, 0, 0}},
        {"first longer", {1, 0, 12800}, {1, 0, 5120}, 0, {0, 0, 7680}},
        {"first shorter", {1, 0, 5120}, {1, 0, 12800}, 1, {0, 0, 7680}},
        {"856 counts as 768", {0, 0, 856}, {0, 0, 0}, 0, {0, 0, 768}},
        {"the low bytes alone are equal", {0, 0, 0xFF}, {0, 0, 0x01}, 0, {0, 0, 0}},
        {"across minutes", {2, 10, 0}, {0, 50, 25344}, 0, {1, 19, 256}},
        {"98 minutes", {98, 0, 0}, {0, 0, 0}, 0, {98, 0, 0}},
        {"99 minutes are taken mod 99", {99, 30, 0}, {0, 0, 0}, 0, {0, 30, 0}},
    };
    for (const DeltaCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RaceTimeDelta d = compareRaceTimes(c.first, c.second);
        EXPECT_EQ(d.shorter, c.shorter);
        EXPECT_EQ(d.difference, c.delta) << show(d.difference);
    }
}

// The three packed times are four bytes each and lie back to back, so a write that was widened or
// rounded down to a word boundary would spoil a neighbour.
TEST(RaceClock, TheGuestDeltaReadsAndWritesTimesAtAnyAlignment) {
    HudWorld world;
    // Offsets of 2 mod 4, as the save image keeps its times.
    const uint32_t first = 0x80201002, second = 0x80201006, out = 0x8020100A;
    storeRacePackedTime(world.rdram(), first, {1, 0, 5120});
    storeRacePackedTime(world.rdram(), second, {1, 0, 12800});
    // Fixes the stored form: one byte of minutes, one of seconds, then the fraction with its high
    // byte first, so 5120 (0x1400) becomes 0x14, 0x00.
    EXPECT_EQ(world.memory.bytes(first, 4), (std::vector<uint8_t>{1, 0, 0x14, 0x00}));
    const relux_context ctx = world.call(fn::calculateRaceTimerDelta, {first, second, out});
    // The shorter flag comes back in v0 and the difference goes through the third argument: 12800
    // - 5120 = 7680, or 0x1E00.
    EXPECT_EQ(phc::guest::low32(ctx.r[phc::guest::v0]), 1u);
    EXPECT_EQ(world.memory.bytes(out, 4), (std::vector<uint8_t>{0, 0, 0x1E, 0x00}));
}

// ---- The layout and the queued callbacks ----

class RaceHudFrame : public ::testing::Test {
protected:
    // Fills the tables with values that reveal their source: target times are 1:00 to 1:09 by
    // course, challenge limits 2:00 to 2:10, and the trick attack limit is 3:00. A time seen in a
    // later check therefore tells which table and which course it was read from.
    RaceHudFrame() {
        uint8_t* ram = world.rdram();
        // Course 0: length 100, split at 10 (progress units / 8); course 2 too.
        for (uint32_t course : {0u, 2u, 10u}) {
            // Course records are 72 bytes apart. Both distances are in segments of 8 progress
            // units, the same scale as the racer's surfaceHint that the split test sets.
            const uint32_t record = race_hud_data::courseProgressTable + 72 * course;
            world.memory.set_u16(record + race_hud_data::course_progress::courseLength, 100);
            world.memory.set_u16(record + race_hud_data::course_progress::timeTrialSplitPoint, 10);
        }
        for (uint32_t course = 0; course < 11; ++course) {
            // The target table has ten entries and the limit table follows it directly. An
            // eleventh target would land on the first limit and replace its 2:00, which the course
            // 10 check relies on.
            if (course < 10) {
                storeRacePackedTime(ram, race_hud_data::courseTargetTimeTable + 4 * course,
                                    {1, static_cast<int8_t>(course), 0});
            }
            storeRacePackedTime(ram, race_hud_data::challengeTimeLimitTable + 4 * course,
                                {2, static_cast<int8_t>(course), 0});
        }
        storeRacePackedTime(ram, race_hud_data::trickAttackTimeLimit, {3, 0, 0});
        // Gives each racer a distinct place from 0 to 3, equal to its index.
        for (uint32_t r = 0; r < 4; ++r) {
            world.memory.set_u8(racePlayerRecord(r) + rp::rank, static_cast<uint8_t>(r));
        }
    }
    uint8_t* rdram() { return world.rdram(); }
    // Writes the layout straight to memory, so a test can drive updateRaceHud in one layout
    // without going through initRaceHud and its asset load.
    void setLayout(RaceHudLayout layout) {
        world.memory.set_u16(raceSession + session::hudLayout, static_cast<uint16_t>(layout));
    }
    uint16_t layout() { return world.memory.u16(raceSession + session::hudLayout); }
    // Empties the callback queues and the scratch allocator as a new frame would, so that the
    // queue checks see one frame's callbacks. Callback tasks are not reset here: sparkles and
    // pop-ups created by earlier updates can still be counted after later ones.
    void newFrame() {
        game::resetRenderScratchAllocator(rdram());
        game::resetRenderCallbackQueues(rdram());
    }
    void update() {
        newFrame();
        world.call(fn::updateRaceHud);
    }
    // Status 0 is a race in progress. The tests also use 1 for not yet started and 2 for finished,
    // and the elapsed clock stands still in both.
    void setRacing() { world.memory.set_u32(screenExitCode, 0); }
    Time elapsed() { return loadRacePackedTime(rdram(), raceSession + session::elapsedTime); }
    Time limit() { return loadRacePackedTime(rdram(), raceSession + session::challengeTimeLimit); }
    // Set when a challenge runs out of time. A further update does not clear it, so tests that
    // need a fresh start reset it themselves.
    uint8_t overTime() { return world.memory.u8(raceSession + session::overTimeFlag); }

    HudWorld world;
};

struct LayoutCase {
    const char* name;
    // The inputs to the choice, in order of player count, front-end mode, race type, training flag
    // and preview index. A set training flag or a nonzero preview index leads to layout 8 whatever
    // the other values say.
    uint8_t players, mode, type, training, preview;
    uint16_t expected;
    Time limit;  // challengeTimeLimit after the set-up
};

// Callback addresses for each queue in the order they must be queued. Comparing whole vectors
// catches a swapped pair or an extra entry as well as a missing one.
struct Queues {
    std::vector<uint32_t> sprite, text, overlay;
};

// The expected queues for each layout number. Layouts 0 to 3 follow the player count, 4 is the
// time trial, 5 to 7 are the challenges and 8 is training; the progress meter moves from the
// sprite queue to the overlay queue once there is more than one player.
Queues queuesOf(uint16_t layout) {
    switch (layout) {
        case 0:
            return {
                {addr::drawSinglePlayerRaceHud, addr::drawRaceCourseProgressMeter}, {addr::noopRaceHudCallback}, {}};
        case 1:
            return {{addr::drawTwoPlayerRaceHud}, {addr::drawTwoPlayerLapCounter}, {addr::drawRaceCourseProgressMeter}};
        case 2:
            return {{addr::drawMultiplayerRaceHud},
                    {addr::drawMultiplayerScoreAndLapCounter},
                    {addr::drawRaceCourseProgressMeter, addr::drawThreePlayerNoEntryPanel}};
        case 3:
            return {{addr::drawMultiplayerRaceHud},
                    {addr::drawMultiplayerScoreAndLapCounter},
                    {addr::drawRaceCourseProgressMeter}};
        case 4:
            return {{addr::drawTimeTrialHud}, {addr::drawTimeTrialLabels}, {}};
        case 5:
            return {{addr::drawTargetTimeChallengeHud}, {addr::drawTargetTimeChallengeLabels}, {}};
        case 6:
            return {{addr::drawScoreAttackChallengeHud}, {addr::drawScoreAttackChallengeLabels}, {}};
        case 7:
            return {{addr::drawTrickAttackChallengeHud}, {addr::drawTrickAttackChallengeLabels}, {}};
        case 8:
            return {{addr::drawTrainingRaceHud}, {}, {}};
        // Covers 0xFFFF, the value stored when no layout matches, for which all three queues must
        // stay empty.
        default:
            return {};
    }
}

// Runs set-up and one frame for each combination of inputs. With two or more players the count
// decides before the mode, so two players in mode 1 still get layout 1 and no limit is copied. The
// preview case shows that copying the limit is separate from the final layout: score attack on
// course 2 loads 2:02 and the layout still ends as 8.
TEST_F(RaceHudFrame, TheSetUpPicksTheLayoutAndTheFrameQueuesItsCallbacksInOrder) {
    // The HUD images as the cartridge holds them, coded.
    std::vector<uint8_t> sheet(256);
    for (size_t i = 0; i < sheet.size(); ++i)
        sheet[i] = static_cast<uint8_t>(i * 3);
    const std::vector<uint8_t> coded = phc::test::encode_compressed_asset(sheet, 0);
    phc::test::ScriptedCartridge cartridge;
    cartridge.place(kRaceHudAssetRomStart, coded);
    cartridge.place(kRaceHudAssetRomEnd - 4, {0, 0, 0, 0});

    // An odd time that is in none of the tables. Seeing it after set-up proves that the limit was
    // left alone.
    const Time kept{7, 7, 7};
    const std::vector<LayoutCase> cases = {
        {"one player, race", 1, 0, 0, 0, 0, 0, kept},
        {"two players", 2, 0, 0, 0, 0, 1, kept},
        {"two players in a challenge mode", 2, 1, 1, 0, 0, 1, kept},
        {"three players", 3, 0, 0, 0, 0, 2, kept},
        {"four players", 4, 0, 0, 0, 0, 3, kept},
        {"time trial", 1, 2, 0, 0, 0, 4, kept},
        {"target time", 1, 1, 0, 0, 0, 5, kept},
        {"score attack copies the course's limit", 1, 1, 1, 0, 0, 6, {2, 2, 0}},
        {"trick attack copies its limit", 1, 1, 2, 0, 0, 7, {3, 0, 0}},
        {"an unknown race type", 1, 1, 3, 0, 0, 0xFFFF, kept},
        {"an unknown mode", 1, 3, 0, 0, 0, 0xFFFF, kept},
        {"no players", 0, 0, 0, 0, 0, 0xFFFF, kept},
        {"four players in training", 4, 0, 0, 1, 0, 8, kept},
        {"a score attack preview keeps its limit", 1, 1, 1, 0, 4, 8, {2, 2, 0}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Course 2 makes the copied score attack limit 2:02, which could not come from course 0's
        // entry.
        world.memory.set_u16(raceSession + session::courseId, 2);
        world.memory.set_u8(raceSession + session::playerCount, c.players);
        world.memory.set_u8(frontEndSession + front_end_session::gameMode, c.mode);
        world.memory.set_u8(raceSession + session::raceType, c.type);
        world.memory.set_u8(raceSession + session::trainingFlag, c.training);
        world.memory.set_u8(raceSession + session::modePreviewIndex, c.preview);
        // Every field gets a stale nonzero value first, so a zero afterwards proves that
        // initRaceHud cleared it. The different values also separate what it resets from what it
        // leaves.
        storeRacePackedTime(rdram(), raceSession + session::elapsedTime, {5, 5, 5});
        storeRacePackedTime(rdram(), raceSession + session::challengeTimeLimit, kept);
        storeRacePackedTime(rdram(), raceSession + session::timeTrialSplitTime, {4, 4, 4});
        world.memory.set_u8(raceSession + session::timeTrialSplitTaken, 1);
        world.memory.set_u8(raceSession + session::overTimeFlag, 1);
        world.memory.set_u16(raceSession + session::hudFramePhase, 9);
        // The race has not started in these cases, yet the frame must still queue its callbacks.
        world.memory.set_u32(screenExitCode, 1);

        world.call(fn::initRaceHud);
        EXPECT_EQ(layout(), c.expected);
        EXPECT_EQ(limit(), c.limit) << show(limit());
        EXPECT_EQ(elapsed(), (Time{}));
        // Set-up clears only the flag that says a split was taken. The old split time stays in
        // memory, so it means something only while that flag is set.
        EXPECT_EQ(loadRacePackedTime(rdram(), raceSession + session::timeTrialSplitTime), (Time{4, 4, 4}));
        EXPECT_EQ(world.memory.u8(raceSession + session::timeTrialSplitTaken), 0);
        EXPECT_EQ(overTime(), 0);
        EXPECT_EQ(world.memory.u16(raceSession + session::hudFramePhase), 0);
        // The block is found again through the slot's handle after each set-up, since each call
        // loads the images anew. The contents must equal the plain sheet, not its coded form.
        const uint32_t block = getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), kRaceHudAssetSlot));
        EXPECT_EQ(world.memory.bytes(block, static_cast<uint32_t>(sheet.size())), sheet);

        update();
        const Queues expected = queuesOf(c.expected);
        EXPECT_EQ(world.queued(viewportSpriteQueue), expected.sprite);
        EXPECT_EQ(world.queued(viewportTextQueue), expected.text);
        EXPECT_EQ(world.queued(overlaySpriteQueue), expected.overlay);
        // The phase starts at 0 after set-up and the one update advances it to 1.
        EXPECT_EQ(world.memory.u16(raceSession + session::hudFramePhase), 1);
    }
}

// The phase runs from 0 to 11: starting at 10, one update gives 11 and the next wraps to 0. It
// must do so even for layouts 9 and 0xFFFF, which draw nothing.
TEST_F(RaceHudFrame, ThePhaseCountsToTwelveInEveryLayoutAndNoneQueuesNothing) {
    for (uint16_t value : {uint16_t{0}, uint16_t{4}, uint16_t{9}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(value);
        world.memory.set_u16(raceSession + session::hudLayout, value);
        world.memory.set_u16(raceSession + session::hudFramePhase, 10);
        // Reset for each layout, because an earlier one may have advanced the clock and the last
        // check needs to start from zero.
        storeRacePackedTime(rdram(), raceSession + session::elapsedTime, {});
        setRacing();
        update();
        EXPECT_EQ(world.memory.u16(raceSession + session::hudFramePhase), 11);
        update();
        EXPECT_EQ(world.memory.u16(raceSession + session::hudFramePhase), 0);
        // With no valid layout the elapsed clock stays at zero although the race is running, so
        // the layout's own frame work is what advances it.
        if (value >= 9) {
            EXPECT_TRUE(world.queued(viewportSpriteQueue).empty());
            EXPECT_TRUE(world.queued(overlaySpriteQueue).empty());
            EXPECT_EQ(elapsed(), (Time{}));
        }
    }
}

// ---- Pop-ins ----

// The sparkle's record: x - 8, y - 8 (s16), then the viewport, the scaled
// flag and the palette choice (the item slot) at +0x08..+0x0A.
struct Sparkle {
    int16_t x, y;
    uint8_t viewport, compact, slot;
    // Lets whole vectors of sparkles be compared, which checks their number and order together
    // with their fields.
    bool operator==(const Sparkle&) const = default;
};

class RaceHudPopIns : public RaceHudFrame {
protected:
    // Collects the sparkles in the order tasksWith returns them. The tasks outlive a frame, so the
    // list covers all updates so far and not just the last one.
    std::vector<Sparkle> sparkles() {
        std::vector<Sparkle> out;
        for (uint32_t task : world.tasksWith(addr::initRaceUiSparkle)) {
            const uint32_t user = task + callback_task::userArea;
            out.push_back({world.memory.s16(user), world.memory.s16(user + 2), world.memory.u8(user + 8),
                           world.memory.u8(user + 9), world.memory.u8(user + 10)});
        }
        return out;
    }
    // The counters are signed bytes in the racer record, hence the casts here and in popIn.
    void setPopIn(uint32_t racer, int8_t a, int8_t b) {
        world.memory.set_u8(racePlayerRecord(racer) + rp::itemSlotAPopIn, static_cast<uint8_t>(a));
        world.memory.set_u8(racePlayerRecord(racer) + rp::itemSlotBPopIn, static_cast<uint8_t>(b));
    }
    int8_t popIn(uint32_t racer, uint32_t slot) {
        return static_cast<int8_t>(
            world.memory.u8(racePlayerRecord(racer) + (slot == 0 ? rp::itemSlotAPopIn : rp::itemSlotBPopIn)));
    }
};

// A sparkle appears on the update that finds the counter at exactly 4; the same update lowers it
// to 3. The two slots are 32 units apart: x is -40 and -8 in the record, or -32 and 0 before the
// offset of 8.
TEST_F(RaceHudPopIns, FourSparklesAtOnceAndCountsDownToZero) {
    setLayout(RaceHudLayout::SinglePlayer);
    setPopIn(0, 4, 4);
    update();
    EXPECT_EQ(sparkles(), (std::vector<Sparkle>{{-40, -104, 0, 0, 0}, {-8, -104, 0, 0, 1}}));
    // The first entry is the state after the update above. Each pass checks and then updates, and
    // the repeated 0 shows that the counter stops there and does not go negative.
    const std::vector<int8_t> expected = {3, 2, 1, 0, 0};
    for (size_t frame = 0; frame < expected.size(); ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(popIn(0, 0), expected[frame]);
        EXPECT_EQ(popIn(0, 1), expected[frame]);
        update();
    }
    // Still the two from the first frame: the steps from 3 down to 0 create no more.
    EXPECT_EQ(sparkles().size(), 2u);
}

// From 6, two updates only lower the counter to 5 and then 4. The third finds 4, creates the
// sparkle and leaves 3. Slot B stays at 0 and creates nothing.
TEST_F(RaceHudPopIns, SixSparklesTwoFramesLater) {
    setLayout(RaceHudLayout::Training);
    setPopIn(0, 6, 0);
    update();
    update();
    EXPECT_TRUE(sparkles().empty());
    EXPECT_EQ(popIn(0, 0), 4);
    update();
    EXPECT_EQ(sparkles(), (std::vector<Sparkle>{{-40, -104, 0, 0, 0}}));
    EXPECT_EQ(popIn(0, 0), 3);
}

// Positions are relative to the viewport, so all four sparkles share -24, -56 and differ in
// viewport number. The scaled flag is 1 in this layout. The expected order is racer 3, then 0, 1
// and 2, so the list must not be sorted by racer.
TEST_F(RaceHudPopIns, SplitScreenSparklesGoToEachRacersViewportRacerThreeFirstWithFour) {
    world.memory.set_u8(raceSession + session::playerCount, 4);
    setLayout(RaceHudLayout::FourPlayer);
    for (uint32_t r = 0; r < 4; ++r)
        setPopIn(r, 4, 0);
    update();
    EXPECT_EQ(sparkles(), (std::vector<Sparkle>{
                              {-24, -56, 3, 1, 0}, {-24, -56, 0, 1, 0}, {-24, -56, 1, 1, 0}, {-24, -56, 2, 1, 0}}));
}

// The two-player panels keep the full-size flag at 0 and place slot A at -144 and slot B at -112,
// again 32 apart. Racer 2 is given a counter of 4 to show that a racer without a panel is neither
// counted down nor given a sparkle.
TEST_F(RaceHudPopIns, TwoPlayersUseTheirPanelsSlotsAndTheTimeTrialLeavesTheCounters) {
    setLayout(RaceHudLayout::TwoPlayer);
    setPopIn(0, 0, 4);
    setPopIn(1, 4, 0);
    setPopIn(2, 4, 4);  // no panel: untouched
    update();
    EXPECT_EQ(sparkles(), (std::vector<Sparkle>{{-112, -56, 0, 0, 1}, {-144, -56, 1, 0, 0}}));
    EXPECT_EQ(popIn(2, 0), 4);

    setLayout(RaceHudLayout::TimeTrial);
    setPopIn(0, 4, 4);
    // The time trial layout does not run the pop-ins at all: both counters are still 4 after the
    // update.
    update();
    EXPECT_EQ(popIn(0, 0), 4);
    EXPECT_EQ(popIn(0, 1), 4);
}

// ---- The time-trial split and the over-time checks ----

TEST_F(RaceHudFrame, TheSplitIsTakenOnceOnTheFirstFrameStrictlyPastItsPoint) {
    setLayout(RaceHudLayout::TimeTrial);
    const uint32_t racer = racePlayerRecord(0);
    // One update per step, in sequence on the same world, so each expectation depends on the clock
    // and flag left by the steps before it.
    struct Step {
        uint32_t status;
        int16_t segment;  // progress / 8
        bool taken;
        Time split;
    };
    const std::vector<Step> steps = {
        {1, 20, false, {}},           // not started: no clock, no split
        {0, 10, false, {}},           // exactly at the point
        {0, 11, true, {0, 0, 1712}},  // past it, after the second increment
        {0, 50, true, {0, 0, 1712}},  // once per race
    };
    // Starts from zero so that the steps before the split can expect an empty time.
    storeRacePackedTime(rdram(), raceSession + session::timeTrialSplitTime, {});
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        // The first step is well past the point, at 20 against 10, but has status 1, so position
        // alone must not take the split. The two racing frames that follow bring the clock to 2 *
        // 856 = 1712, and that is the split because the clock steps before the check. The last
        // step moves the clock on and must leave 1712 in place.
        world.memory.set_u32(screenExitCode, steps[i].status);
        world.memory.set_u16(racer + rp::surfaceHint, static_cast<uint16_t>(steps[i].segment));
        update();
        EXPECT_EQ(world.memory.u8(raceSession + session::timeTrialSplitTaken), steps[i].taken ? 1 : 0);
        EXPECT_EQ(loadRacePackedTime(rdram(), raceSession + session::timeTrialSplitTime), steps[i].split);
    }
    // Counted after all the steps: the frame that took the split made the only pop-up, and the
    // later frame past the point added none.
    EXPECT_EQ(world.tasksWith(addr::initTimeTrialRecordDeltaPopup).size(), 1u);
}

// Segment 40 is past the point throughout, so only the race status and the state of the task pool
// differ between the two halves.
TEST_F(RaceHudFrame, NoSplitAfterTheFinishAndAFullPoolStillRecordsIt) {
    setLayout(RaceHudLayout::TimeTrial);
    world.memory.set_u16(racePlayerRecord(0) + rp::surfaceHint, 40);
    world.memory.set_u32(screenExitCode, 2);
    update();
    EXPECT_EQ(world.memory.u8(raceSession + session::timeTrialSplitTaken), 0);
    EXPECT_EQ(elapsed(), (Time{}));

    // Takes every free task until createCallbackTask returns 0, so that the pop-up cannot get one.
    while (createCallbackTask(rdram(), addr::noopRaceHudCallback, 0, 0) != 0) {
    }
    setRacing();
    update();
    EXPECT_EQ(world.memory.u8(raceSession + session::timeTrialSplitTaken), 1);
    // The split is stored on the first racing frame, at 856, although no pop-up could be made for
    // it. Recording must not depend on the task being created.
    EXPECT_EQ(loadRacePackedTime(rdram(), raceSession + session::timeTrialSplitTime), (Time{0, 0, 856}));
    EXPECT_TRUE(world.tasksWith(addr::initTimeTrialRecordDeltaPopup).empty());
}

// Course 0's target is 1:00. A fraction of 0xFF still has 0 whole hundredths and counts as equal,
// while 0x100 is one hundredth over and sets the flag. The status is 2 throughout, which shows
// that the check does not depend on the clock moving.
TEST_F(RaceHudFrame, TheTargetTimeIsCheckedWhileTheClockStandsAndCourseTenReadsTheNextTable) {
    setLayout(RaceHudLayout::TargetTimeChallenge);
    world.memory.set_u32(screenExitCode, 2);  // finished: the clock stands
    storeRacePackedTime(rdram(), raceSession + session::elapsedTime, {1, 0, 0xFF});
    update();
    EXPECT_EQ(overTime(), 0) << "equal in whole hundredths";
    storeRacePackedTime(rdram(), raceSession + session::elapsedTime, {1, 0, 0x100});
    update();
    EXPECT_EQ(overTime(), 1);
    EXPECT_EQ(elapsed(), (Time{1, 0, 0x100}));
    storeRacePackedTime(rdram(), raceSession + session::elapsedTime, {});
    update();
    EXPECT_EQ(overTime(), 1) << "never cleared once set";

    // Course 10's target is the first entry of the score attack's limits (2:00).
    world.memory.set_u8(raceSession + session::overTimeFlag, 0);
    world.memory.set_u16(raceSession + session::courseId, 10);
    // 1:59 is later than every one of the ten real targets, which end at 1:09, so a clear flag
    // here proves that the limit table's 2:00 was the value compared.
    storeRacePackedTime(rdram(), raceSession + session::elapsedTime, {1, 59, 0});
    update();
    EXPECT_EQ(overTime(), 0);
    storeRacePackedTime(rdram(), raceSession + session::elapsedTime, {2, 0, 0x100});
    update();
    EXPECT_EQ(overTime(), 1);
}

// From 1000 units one frame leaves 144, and the next cannot subtract 856 and clamps to zero. The
// flag must be set in that same frame, so the check comes after the countdown.
TEST_F(RaceHudFrame, TheAttacksAreOverTimeOnTheFrameTheLimitReachesZero) {
    for (RaceHudLayout layout : {RaceHudLayout::ScoreAttackChallenge, RaceHudLayout::TrickAttackChallenge}) {
        SCOPED_TRACE(static_cast<int>(layout));
        setLayout(layout);
        // Updates never clear the flag, so the second layout would otherwise start with the first
        // one's result.
        world.memory.set_u8(raceSession + session::overTimeFlag, 0);
        storeRacePackedTime(rdram(), raceSession + session::challengeTimeLimit, {0, 0, 1000});
        setRacing();
        update();
        EXPECT_EQ(limit(), (Time{0, 0, 144}));
        EXPECT_EQ(overTime(), 0);
        update();
        EXPECT_EQ(limit(), (Time{}));
        EXPECT_EQ(overTime(), 1);
        world.memory.set_u8(raceSession + session::freezeFlag, 1);
        update();
        EXPECT_EQ(overTime(), 1);
        // Cleared again because the second layout needs its countdown to run.
        world.memory.set_u8(raceSession + session::freezeFlag, 0);
    }
}

// ---- Rank pacing ----

struct Racer {
    uint8_t computer;
    int8_t place;
    int32_t x = 0, z = 0;
    uint8_t character = 0;
    int8_t pacingClass = 0, state = 0, rival = 0;
};

struct PacingCase {
    const char* name;
    uint8_t mode, humans;
    std::vector<Racer> racers;
    // Expected class, state and rival of each racer after one call.
    std::vector<std::array<int8_t, 3>> expected;
};

// With one human the player's place picks a row of the class table, and the computer racers take
// its bytes in their own place order. With the player third, the computers in places 0, 1 and 3
// get 10, 11 and 12. In these cases a class 1 racer gets state 0 when close, 1 when far behind the
// player and 2 when far ahead; class 2 gets 3 when ahead and 0 when behind.
TEST(RankPacing, ClassesTrackedRacersAndStatesFollowThePlacesAndDistances) {
    // The smallest distance that counts as far. It is tested on x and z separately and by size, so
    // -far on z also counts, while far - 1 on x is still close.
    constexpr int32_t far = 0x3800000;
    const std::vector<PacingCase> cases = {
        {"a challenge changes nothing",
         1,
         1,
         {{0, 2}, {1, 0, 0, 0, 0, 2, 9, 1}, {1, 1}, {1, 3}},
         {{0, 0, 0}, {2, 9, 1}, {0, 0, 0}, {0, 0, 0}}},
        // Row 2 (player third): 10 11 12 13; class 10 and up keep the state.
        {"one player third: bytes 0, 1, 2 in place order",
         0,
         1,
         {{0, 2, 0, 0, 0, 5, 5, 3}, {1, 3, 0, 0, 0, 0, 6}, {1, 0, 0, 0, 0, 0, 7}, {1, 1, 0, 0, 0, 0, 8}},
         {{5, 5, 3}, {12, 6, 0}, {10, 7, 0}, {11, 8, 0}}},
        // Row 0: 2 2 1 0.
        {"one player first: class 2 behind the player goes on, class 1 close stays",
         0,
         1,
         {{0, 0}, {1, 1}, {1, 2}, {1, 3}},
         {{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {1, 0, 0}}},
        // Row 1: 2 1 0 0 with the player second: racer 1 first and ahead of the player.
        {"one player second: class 2 ahead of the player holds back, the far player ahead speeds up",
         0,
         1,
         {{0, 1}, {1, 0}, {1, 2, far, 0}, {1, 3}},
         {{0, 0, 0}, {2, 3, 0}, {1, 1, 0}, {0, 0, 0}}},
        {"one player: far on x exactly counts, 0x37FFFFF does not",
         0,
         1,
         {{0, 3}, {1, 0, far - 1, 0}, {1, 1, 0, far}, {1, 2, 0, -far}},
         {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {1, 2, 0}}},
        {"two players in places 1 and 3: racer 1 tracked, the one ahead holds back",
         0,
         2,
         {{0, 1}, {0, 3}, {1, 0}, {1, 2, far}},
         {{0, 0, 0}, {0, 0, 0}, {2, 3, 1}, {1, 2, 1}}},
        {"two players tied: racer 1 tracked; a tie of 2 and 3 counts racer 2 ahead",
         0,
         2,
         {{0, 0}, {0, 0, far}, {1, 2}, {1, 2}},
         {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {2, 3, 1}}},
        {"three players: racer 3 tracks the last human",
         0,
         3,
         {{0, 0}, {0, 3, 0, far}, {0, 3}, {1, 1}},
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 2, 1}}},
        {"four humans: no class, no state",
         0,
         4,
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}},
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"character 5 always ends at state 0",
         0,
         2,
         {{0, 3}, {0, 3}, {1, 0, 0, 0, 5}, {1, 1, 0, 0, 5}},
         {{0, 0, 0}, {0, 0, 0}, {2, 0, 1}, {1, 0, 1}}},
    };
    for (const PacingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world for each case, so that classes, states and rivals written by one case
        // cannot pass for the results of the next.
        HudWorld world;
        // Row 2 holds four different values, so a result names the byte it came from. Row 3 is all
        // class 1, which leaves distance as the only thing that separates the computer racers'
        // states when the player is last.
        const uint8_t rows[4][4] = {{2, 2, 1, 0}, {2, 1, 0, 0}, {10, 11, 12, 13}, {1, 1, 1, 1}};
        for (uint32_t row = 0; row < 4; ++row)
            for (uint32_t b = 0; b < 4; ++b)
                world.memory.set_u8(race_hud_data::rankPacingClassTable + 4 * row + b, rows[row][b]);
        world.memory.set_u8(frontEndSession + front_end_session::gameMode, c.mode);
        world.memory.set_u8(raceSession + session::playerCount, c.humans);
        for (uint32_t r = 0; r < 4; ++r) {
            const uint32_t rec = racePlayerRecord(r);
            const Racer& racer = c.racers[r];
            world.memory.set_u8(rec + rp::cpuControlled, racer.computer);
            world.memory.set_u8(rec + rp::rank, static_cast<uint8_t>(racer.place));
            world.memory.set_u32(rec + rp::positionX, static_cast<uint32_t>(racer.x));
            world.memory.set_u32(rec + rp::positionZ, static_cast<uint32_t>(racer.z));
            world.memory.set_u8(rec + rp::characterId, racer.character);
            world.memory.set_u8(rec + rp::pacingClass, static_cast<uint8_t>(racer.pacingClass));
            world.memory.set_u8(rec + rp::cpuPaceMode, static_cast<uint8_t>(racer.state));
            world.memory.set_u8(rec + rp::pacingRivalIndex, static_cast<uint8_t>(racer.rival));
        }
        world.call(fn::updateRacePlayerRankDisplay);
        // Each racer has its own trace inside the case's, so a failure names both the case and the
        // racer.
        for (uint32_t r = 0; r < 4; ++r) {
            SCOPED_TRACE(r);
            const uint32_t rec = racePlayerRecord(r);
            EXPECT_EQ(static_cast<int8_t>(world.memory.u8(rec + rp::pacingClass)), c.expected[r][0]);
            EXPECT_EQ(static_cast<int8_t>(world.memory.u8(rec + rp::cpuPaceMode)), c.expected[r][1]);
            EXPECT_EQ(static_cast<int8_t>(world.memory.u8(rec + rp::pacingRivalIndex)), c.expected[r][2]);
        }
    }
}

// Racer 3 is the only computer racer and stands in the place behind racer 2, the last human.
TEST(RankPacing, DistancesWrapAsThirtyTwoBitValues) {
    HudWorld world;
    world.memory.set_u8(raceSession + session::playerCount, 3);
    for (uint32_t r = 0; r < 4; ++r)
        world.memory.set_u8(racePlayerRecord(r) + rp::rank, static_cast<uint8_t>(r));
    world.memory.set_u8(racePlayerRecord(3) + rp::cpuControlled, 1);
    // A preset that is not a valid outcome here, so the final 0 proves that the state was written.
    // An unwrapped distance would count as far and give 1, the state of a class 1 racer far
    // behind.
    world.memory.set_u8(racePlayerRecord(3) + rp::cpuPaceMode, 7);
    // The tracked racer (2) at the most positive x, racer 3 at the most negative:
    // the difference wraps to -1, which is close.
    world.memory.set_u32(racePlayerRecord(2) + rp::positionX, 0x7FFFFFFF);
    world.memory.set_u32(racePlayerRecord(3) + rp::positionX, 0x80000000);
    world.call(fn::updateRacePlayerRankDisplay);
    EXPECT_EQ(world.memory.u8(racePlayerRecord(3) + rp::cpuPaceMode), 0);
}

}  // namespace
