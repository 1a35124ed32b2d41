// Racer set-up: the tuning sums and their table pair, the start grid and the
// computer rules as one table of cases, the lesson and preview spots, the
// title demo on the surface, the board-reverse prompt's conditions, the
// clearing of a prefilled record and a set-up with no task left in the pool.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/RacePlayer.h"
#include "tests/game/race/RaceHarness.h"
#include "tests/game/race/SyntheticRaceBodies.h"

namespace {

using namespace game;
using namespace game::race_player;
using phc::test::synthetic_board_slot;
using phc::test::synthetic_character_slot;

// The live tasks whose first callback is `callback`, by user id.
std::vector<int16_t> tasksWithCallback(phc::test::GuestRdram& memory, uint32_t callback) {
    // Ids come out in pool order. A record counts only while its inUse word is set, so a callback
    // address left in a free record is not mistaken for a live task.
    std::vector<int16_t> ids;
    for (uint32_t i = 0; i < kCallbackTaskCount; ++i) {
        const uint32_t task = callbackTaskRecord(i);
        if (memory.u16(task + callback_task::inUse) != 0 && memory.u32(task + callback_task::callback) == callback) {
            ids.push_back(static_cast<int16_t>(memory.u16(task + callback_task::userId)));
        }
    }
    return ids;
}

// setUp runs before initRacePlayer and check after it, on the same harness and the same record. A
// case therefore states only what differs from the harness defaults.
struct SetUpCase {
    const char* name;
    uint32_t racer;
    std::function<void(phc::test::GuestRdram&, uint32_t record)> setUp;
    std::function<void(phc::test::GuestRdram&, uint32_t record)> check;
};

int32_t s32(phc::test::GuestRdram& m, uint32_t address) { return static_cast<int32_t>(m.u32(address)); }

void runSetUp(phc::test::RaceHarness& race, uint32_t record) {
    // The pool is emptied first, so the tasks found afterwards are those this set-up created. A
    // caller that wants a filled pool must call initRacePlayer itself.
    initCallbackTaskScheduler(race.rdram(), 0);
    race.run(game::fn::initRacePlayer, {record});
}

TEST(RacePlayerSetUp, TuningSumsTheCharacterAndBoardSlotsFromTheirTablePair) {
    for (const bool demo : {false, true}) {
        SCOPED_TRACE(demo);
        phc::test::RaceHarness race;
        const uint32_t record = racePlayerRecord(1);
        // The two ids differ, so swapping the character and board indices would change the sums.
        race.memory.set_u8(record + characterId, 4);
        race.memory.set_u8(record + boardId, 2);
        // A non-zero preview index selects the second pair of tables; the index of 0 keeps the
        // racing pair.
        race.memory.set_u8(raceSession + race_session::modePreviewIndex, demo ? 3 : 0);
        applyRacePlayerTuning(race.rdram(), record);
        const auto sum = [demo](uint32_t k) {
            return synthetic_character_slot(demo, 4, k) + synthetic_board_slot(demo, 2, k);
        };
        // The tables hold halfword units that are scaled on the way into the record: slot 0 by
        // 256, slot 3 not at all, and the others by 16. A slot 1 sum of 0x20, for example, is
        // stored as 0x200.
        EXPECT_EQ(s32(race.memory, record + baseMaxSpeed), sum(0) << 8);
        // The limit in use starts equal to the base limit, so a racer does not have to ramp up to
        // it from zero.
        EXPECT_EQ(s32(race.memory, record + maxSpeed), sum(0) << 8);
        EXPECT_EQ(s32(race.memory, record + gravity), sum(1) << 4);
        EXPECT_EQ(s32(race.memory, record + tuningSlot2), sum(2) << 4);
        EXPECT_EQ(s32(race.memory, record + tuningSlot3), sum(3));
        EXPECT_EQ(s32(race.memory, record + tuningSlot4), sum(4) << 4);
        EXPECT_EQ(s32(race.memory, record + tuningSlot5), sum(5) << 4);
        EXPECT_EQ(s32(race.memory, record + tuningSlot6), sum(6) << 4);
        EXPECT_EQ(s32(race.memory, record + tuningSlot7), sum(7) << 4);
        EXPECT_EQ(s32(race.memory, record + tuningSlot8), sum(8) << 4);
    }
}

TEST(RacePlayerSetUp, StartSpotsAndRulesByRaceKind) {
    // The returned function ignores the record, because the racer count belongs to the session. It
    // captures n by value, since it runs long after count has returned.
    const auto count = [](uint8_t n) {
        return [n](phc::test::GuestRdram& m, uint32_t) { m.set_u8(raceSession + race_session::activeRacerCount, n); };
    };
    const std::vector<SetUpCase> cases = {
        {"four racers spread on the grid", 3, count(4),
         [](auto& m, uint32_t r) {
             // Positions are 16.16 fixed point: the last of four racers stands at x 36.0 and z
             // -32.0.
             EXPECT_EQ(s32(m, r + positionX), 0x240000);
             EXPECT_EQ(s32(m, r + positionZ), -0x200000);
             EXPECT_EQ(s32(m, r + positionY), 0x40000) << "4.0 above the surface";
             // The driver derives velocity from position minus previous position, so both must
             // start equal or the first frame would measure a jump from the old place.
             EXPECT_EQ(s32(m, r + previousPositionX), 0x240000);
             EXPECT_EQ(s32(m, r + previousPositionY), 0x40000);
         }},
        {"three racers all at x 0", 1, count(3), [](auto& m, uint32_t r) { EXPECT_EQ(s32(m, r + positionX), 0); }},
        {"a slot outside 0-3 gets no grid offset", 0,
         [count](auto& m, uint32_t r) {
             // This case needs its own setUp for the index, so it calls count(4) explicitly to
             // keep the four-racer grid that would otherwise spread the racers.
             count(4)(m, r);
             // The index is changed in record 0, so the case shows that the grid column follows
             // the racerIndex field and not the address of the record.
             m.set_u16(r + racerIndex, 7);
             // Slot 7's motion block, which the motion set-up reads.
             phc::test::install_racer_motion_block(
                 m, 7, phc::test::synthetic_motion_block(phc::test::kHarnessMotionCounts), 0x80290000, 50);
         },
         [](auto& m, uint32_t r) { EXPECT_EQ(s32(m, r + positionX), 0); }},
        {"computer friction 1.0", 2, [](auto& m, uint32_t r) { m.set_u8(r + cpuControlled, 1); },
         [](auto& m, uint32_t r) {
             // The fixed value replaces the tuned sum in slot 4, so this rule has to come after
             // the tuning is applied.
             EXPECT_EQ(s32(m, r + tuningSlot4), 0x10000);
             EXPECT_EQ(m.u8(r + countdown519), 0);
         }},
        {"computer friction 12.0 for character 5", 2,
         [](auto& m, uint32_t r) {
             // Both bytes are needed for 12.0: the case before, with the character left at its
             // default, gets 1.0.
             m.set_u8(r + cpuControlled, 1);
             m.set_u8(r + characterId, 5);
         },
         [](auto& m, uint32_t r) { EXPECT_EQ(s32(m, r + tuningSlot4), 0xC0000); }},
        {"human racers keep their friction and wait 6 frames", 0, [](auto&, uint32_t) {},
         [](auto& m, uint32_t r) {
             // With character 0 and board 0 the expected value is the plain tuning sum times 16,
             // which shows that the computer rule left a human racer alone.
             EXPECT_EQ(s32(m, r + tuningSlot4),
                       (synthetic_character_slot(false, 0, 4) + synthetic_board_slot(false, 0, 4)) << 4);
             EXPECT_EQ(m.u8(r + countdown519), 6);
             // These are the same for any character or board: 12.0, 4.0, 8.0 and 14.0 in 16.16.
             // The ride height is also the 4.0 by which a racer starts above the surface.
             EXPECT_EQ(s32(m, r + pivotHeight), 0xC0000);
             EXPECT_EQ(s32(m, r + rideHeight), 0x40000);
             EXPECT_EQ(s32(m, r + collisionRadius), 0x80000);
             EXPECT_EQ(s32(m, r + collisionHeight), 0xE0000);
         }},
        {"front-end mode 2 holds an action item", 0,
         [](auto& m, uint32_t) { m.set_u8(frontEndSession + front_end_session::gameMode, 2); },
         [](auto& m, uint32_t r) { EXPECT_EQ(m.u8(r + heldActionKind), 1); }},
        {"front-end mode 1, race type 1", 0,
         [](auto& m, uint32_t) {
             // The item word of 10 is checked with both the mode and the race type set to 1.
             m.set_u8(frontEndSession + front_end_session::gameMode, 1);
             m.set_u8(raceSession + race_session::raceType, 1);
         },
         [](auto& m, uint32_t r) { EXPECT_EQ(m.u16(r + itemUseWord), 10); }},
        {"course 9 starts further back", 0,
         [](auto& m, uint32_t) { m.set_u16(raceSession + race_session::courseId, 9); },
         [](auto& m, uint32_t r) { EXPECT_EQ(m.u32(r + positionZ), 0xFF430000u); }},
        {"title demo racers stand on the surface with items", 1,
         [](auto& m, uint32_t) { m.set_u8(raceSession + race_session::titleDemoFlag, 1); },
         [](auto& m, uint32_t r) {
             // The demo racer gets the surface height itself, 0, where a racing start adds 4.0.
             EXPECT_EQ(s32(m, r + positionY), 0);
             EXPECT_EQ(m.u8(r + heldItemKind), 5);
             EXPECT_EQ(m.u8(r + heldItemCount), 3);
             EXPECT_EQ(m.u8(r + heldActionKind), 1);
             // The title demo reads the second pair of tables, as a mode preview does, although
             // the preview index is 0 here.
             EXPECT_EQ(s32(m, r + gravity), (synthetic_character_slot(true, 0, 1) + synthetic_board_slot(true, 0, 1))
                                                << 4);
         }},
        {"lesson 1", 2, [](auto& m, uint32_t) { m.set_u8(raceSession + race_session::trainingFlag, 1); },
         [](auto& m, uint32_t r) {
             // A lesson start is a fixed spot that replaces the grid. The words are compared
             // unsigned, and both of these are negative coordinates.
             EXPECT_EQ(m.u32(r + positionX), 0xDB870B2Du);
             EXPECT_EQ(m.u32(r + positionZ), 0xE72C26D8u);
             EXPECT_EQ(m.u16(r + heading), 1406);
             EXPECT_EQ(m.u16(r + surfaceHint), 52) << "refined by the (flat) surface search";
         }},
        {"lesson 8 gives racer 2 its own spot", 2,
         [](auto& m, uint32_t) { m.set_u8(raceSession + race_session::trainingFlag, 8); },
         [](auto& m, uint32_t r) {
             // The same racer 2 stands elsewhere than in lesson 1, so lesson 8 has to be looked up
             // by racer as well as by lesson.
             EXPECT_EQ(m.u32(r + positionX), 0x012FA8E0u);
             EXPECT_EQ(m.u16(r + heading), 258);
             EXPECT_EQ(m.u16(r + surfaceHint), 8);
         }},
        {"lesson 10 is no lesson", 0, [](auto& m, uint32_t) { m.set_u8(raceSession + race_session::trainingFlag, 10); },
         [](auto& m, uint32_t r) {
             // A training number of 10 falls back to the ordinary start, with grid z -32.0 and
             // heading 0, instead of reading a lesson spot.
             EXPECT_EQ(s32(m, r + positionZ), -0x200000);
             EXPECT_EQ(m.u16(r + heading), 0);
         }},
        {"preview 4 presets items and takes its start entry", 1,
         [](auto& m, uint32_t) { m.set_u8(raceSession + race_session::modePreviewIndex, 4); },
         [](auto& m, uint32_t r) {
             EXPECT_EQ(m.u8(r + heldItemKind), 4);
             EXPECT_EQ(m.u8(r + heldItemCount), 3);
             // Entry 4 of the synthetic start table puts x at 4 << 20, or 64.0, and z at its
             // negative. The unsigned subtraction wraps to 0xFFC00000, the bit pattern of -64.0.
             EXPECT_EQ(m.u32(r + positionX), 4u << 20);
             EXPECT_EQ(m.u32(r + positionZ), 0u - (4u << 20));
             EXPECT_EQ(s32(m, r + positionY), 0x40000) << "the surface height replaces the entry's y";
             EXPECT_EQ(m.u16(r + surfaceHint), 41);
             EXPECT_EQ(m.u16(r + heading), 401);
         }},
        {"preview 7 presets an action item", 0,
         [](auto& m, uint32_t) { m.set_u8(raceSession + race_session::modePreviewIndex, 7); },
         [](auto& m, uint32_t r) {
             // This preview fills the action slot alone; the ordinary item slot keeps its zero.
             EXPECT_EQ(m.u8(r + heldActionKind), 2);
             EXPECT_EQ(m.u8(r + heldItemKind), 0);
         }},
        {"preview 10 gives the others a second score", 3,
         [](auto& m, uint32_t) { m.set_u8(raceSession + race_session::modePreviewIndex, 10); },
         [](auto& m, uint32_t r) {
             EXPECT_EQ(m.u8(r + heldActionKind), 5);
             EXPECT_EQ(s32(m, r + secondScore), 5000);
         }},
        {"preview 11, racer 2", 2,
         [](auto& m, uint32_t) { m.set_u8(raceSession + race_session::modePreviewIndex, 11); },
         [](auto& m, uint32_t r) {
             EXPECT_EQ(m.u8(r + heldItemKind), 1);
             EXPECT_EQ(m.u8(r + heldActionKind), 3);
         }},
    };
    for (const SetUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case keeps session flags, such as a lesson or a preview index,
        // from leaking into the next one.
        phc::test::RaceHarness race;
        const uint32_t record = racePlayerRecord(c.racer);
        // The default count is written before setUp, so a case can still override it, as the
        // three-racer case does.
        race.memory.set_u8(raceSession + race_session::activeRacerCount, 4);
        c.setUp(race.memory, record);
        runSetUp(race, record);
        c.check(race.memory, record);
    }
}

TEST(RacePlayerSetUp, BoardReversePromptOnlyForAHumanNonGhostWithDifferentFrictions) {
    struct Case {
        const char* name;
        uint8_t cpu, ghost, lock;
        uint8_t board;  // the synthetic boards all give slot 7 != slot 8
        bool prompt;
    };
    // The first row meets all the conditions, and each later row breaks one of them, so a failure
    // names the condition at fault.
    const Case cases[] = {
        {"human", 0, 0, 0, 1, true},
        {"computer", 1, 0, 0, 1, false},
        {"ghost", 0, 1, 0, 1, false},
        {"camera mode lock", 0, 0, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        phc::test::RaceHarness race;
        const uint32_t record = racePlayerRecord(2);
        race.memory.set_u8(record + cpuControlled, c.cpu);
        race.memory.set_u8(record + isGhost, c.ghost);
        race.memory.set_u8(record + boardId, c.board);
        race.memory.set_u8(raceSession + race_session::cameraModeLock, c.lock);
        runSetUp(race, record);
        EXPECT_EQ(tasksWithCallback(race.memory, addr::initRaceUiBoardReversePrompt).size(), c.prompt ? 1u : 0u);
        if (c.prompt) {
            // The user id carries the racer index, 2 here, which ties the prompt to its racer.
            EXPECT_EQ(tasksWithCallback(race.memory, addr::initRaceUiBoardReversePrompt)[0], 2);
        }
        // The start effect does not share the prompt's conditions: it is queued once in all four
        // cases.
        EXPECT_EQ(tasksWithCallback(race.memory, addr::waitForRaceStartPlayerEffect), std::vector<int16_t>{2});
    }
    // Equal frictions: no prompt. A board record that cancels the difference.
    phc::test::RaceHarness race;
    const uint32_t record = racePlayerRecord(0);
    const uint32_t board = raceBoardTuningTable + kRaceTuningRecordSize * 0;
    // Slots are halfwords, so slot 7 lies at +14 and slot 8 at +16. With character values 30 and
    // 40 the board gets 40 - 30 + 5 = 15 and 5, and both sums come to 45.
    race.memory.set_u16(board + 14, static_cast<uint16_t>(synthetic_character_slot(false, 0, 8) -
                                                          synthetic_character_slot(false, 0, 7) + 5));
    race.memory.set_u16(board + 16, 5);
    runSetUp(race, record);
    // The equality is checked first, so the empty task list below is known to come from equal
    // frictions.
    EXPECT_EQ(s32(race.memory, record + tuningSlot7), s32(race.memory, record + tuningSlot8));
    EXPECT_TRUE(tasksWithCallback(race.memory, addr::initRaceUiBoardReversePrompt).empty());
}

TEST(RacePlayerSetUp, NoStartTaskInTheTitleDemoOrAFrontEndMode) {
    // Either condition alone suppresses the task: the first pair sets only the title demo, the
    // second only front-end mode 3.
    for (const auto& [demo, mode] : {std::pair{1, 0}, std::pair{0, 3}}) {
        phc::test::RaceHarness race;
        race.memory.set_u8(raceSession + race_session::titleDemoFlag, static_cast<uint8_t>(demo));
        race.memory.set_u8(frontEndSession + front_end_session::gameMode, static_cast<uint8_t>(mode));
        runSetUp(race, racePlayerRecord(0));
        EXPECT_TRUE(tasksWithCallback(race.memory, addr::waitForRaceStartPlayerEffect).empty());
    }
}

TEST(RacePlayerSetUp, APrefilledRecordIsZeroFromTheSetUpBytesOnButForTheFieldsSet) {
    phc::test::RaceHarness race;
    const uint32_t record = racePlayerRecord(1);
    // A non-zero fill makes both failures visible: a byte that should be cleared but keeps 0xA5,
    // and a set-up byte that should survive but is lost.
    for (uint32_t i = 0; i < kRacePlayerSize; ++i) {
        race.memory.set_u8(record + i, 0xA5);
    }
    // initRacePlayer takes these fields as input. Left at 0xA5 the ids would index the tuning
    // tables at 165, and the racer would count as a computer ghost.
    race.memory.set_u16(record + racerIndex, 1);
    race.memory.set_u8(record + cpuControlled, 0);
    race.memory.set_u8(record + isGhost, 0);
    race.memory.set_u8(record + characterId, 1);
    race.memory.set_u8(record + boardId, 1);
    runSetUp(race, record);
    // Bytes below kRacePlayerSetUpSize belong to the caller and must pass through unchanged. The
    // exceptions are the fields rewritten above; racerIndex takes two bytes.
    for (uint32_t i = 0; i < kRacePlayerSetUpSize; ++i) {
        if (i != racerIndex && i != racerIndex + 1 && i != cpuControlled && i != isGhost && i != characterId &&
            i != boardId) {
            EXPECT_EQ(race.memory.u8(record + i), 0xA5) << "set-up byte +" << i;
        }
    }
    // The fields initRacePlayer sets, as (offset, bytes).
    const std::vector<std::pair<uint32_t, uint32_t>> set = {
        {positionX, 12},      {previousPositionX, 12}, {rideHeight, 4},      {pivotHeight, 4},
        {baseMaxSpeed, 0x24}, {collisionRadius, 8},    {maxSpeed, 4},        {randomCursor, 1},
        {countdown519, 1},    {modelParts, 0x11A},     {motionNumber, 0x10},  // the skeleton and motion 1
    };
    for (uint32_t i = kRacePlayerSetUpSize; i < kRacePlayerSize; ++i) {
        bool inSet = false;
        // Ranges are half open: an entry of 12 bytes at positionX covers the three coordinates and
        // ends before the next field. A field newly set by initRacePlayer must be added to the
        // list, or its bytes fail the zero check.
        for (const auto& [offset, bytes] : set) {
            inSet = inSet || (i >= offset && i < offset + bytes);
        }
        if (!inSet) {
            EXPECT_EQ(race.memory.u8(record + i), 0) << "+0x" << std::hex << i;
        }
    }
    // The record's cursor is seeded from the random table at the low byte of the main cursor, so a
    // cursor of 0x0123 picks entry 0x23.
    EXPECT_EQ(race.memory.u8(record + randomCursor),
              race.memory.u8(randomTable + (race.memory.u16(mainRandomCursor) & 0xFF)));
}

TEST(RacePlayerSetUp, AFullTaskPoolStillSetsUp) {
    phc::test::RaceHarness race;
    // runSetUp is not used here, because it would empty the pool again just before the set-up.
    initCallbackTaskScheduler(race.rdram(), 0);
    // A return of 0 means that no record is free, so the loop ends with the pool full.
    while (createCallbackTask(race.rdram(), addr::waitForRaceStartPlayerEffect, 0, 1) != 0) {
    }
    const uint32_t record = racePlayerRecord(0);
    race.run(game::fn::initRacePlayer, {record});
    // The record is still completed when no start task can be created.
    EXPECT_EQ(s32(race.memory, record + pivotHeight), 0xC0000);
    EXPECT_EQ(race.memory.u8(record + countdown519), 6);
}

}  // namespace
