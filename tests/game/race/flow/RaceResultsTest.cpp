// The results on the race flow's world: the booking into port 0's save image
// as a table of races (every byte of the image compared), the widget that
// cannot be created, the ready wait with and without victory music, the
// results music and the fade-out with its replay store, the races the booking
// has no screen for, and a single-player field race from its results to the
// pass award celebration.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/MusicPlayer.h"
#include "game/audio/SoundManager.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/flow/RaceControl.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "tests/game/race/flow/RaceFlowWorld.h"

namespace {

using namespace race_flow_test;
namespace save = controller_pak_save;

// Guest address the save tables hang from: the save:: names are byte offsets, so a table's bytes
// are found at kImage plus the offset.
constexpr uint32_t kImage = controllerPakSaveData;
constexpr uint32_t kPressA = 0x8000;
// The record tables hold five entries per course, so course 4 owns entries 20 to 24. Both the
// seeding and the expectations rely on that layout.
constexpr int16_t kCourse = 4;

// A packed time: s8 minutes, s8 seconds, s16 fraction.
std::vector<uint8_t> packed(int8_t minutes, int8_t seconds, int16_t fraction) {
    // The fraction goes high byte first, the guest's byte order. packed(0, 49, 25599) gives 0, 49,
    // 0x63, 0xFF, the closest value below 0:50 that the cases use.
    return {static_cast<uint8_t>(minutes), static_cast<uint8_t>(seconds), static_cast<uint8_t>(fraction >> 8),
            static_cast<uint8_t>(fraction)};
}

// Call order matters here: race() comes first because it refills the image and clears the result
// fields, then the case's records and racer values are set, and only then pass() runs. The first
// pass prepares the results and the second can book them. Expected images are built as changes to
// `before`, so that snapshot has to predate the booking.
class Results : public ::testing::Test, public SetUpWorld {
public:
    // A race of `mode` set up on `course`, its course tasks gone (only the
    // results' own tasks run), port 0's image filled with a pattern, racer 0
    // (character 3, board 2: racer byte 19) ready.
    void race(uint8_t mode, uint8_t players, int16_t course = kCourse, uint8_t challenge = 0) {
        arrange(mode, players, course, {0, 1, 2, 3}, challenge);
        run();
        initCallbackTaskScheduler(rdram(), 2);
        // With its callback zeroed, no leftover record can be mistaken for a results task when a
        // test later looks tasks up by callback address.
        for (uint32_t i = 0; i < kCallbackTaskCount; ++i) {
            m().set_u32(callbackTaskRecord(i) + callback_task::callback, 0);
        }
        // The step of 7 is odd, so any 256 bytes in a row are all different: byte 0 is 3, byte 36
        // is 255, byte 37 wraps to 6. A stray write or a row shifted by one place therefore shows
        // up in the comparison, which a constant fill would hide.
        for (uint32_t i = 0; i < kSaveImageSize; ++i) {
            m().set_u8(kImage + i, static_cast<uint8_t>(i * 7 + 3));
        }
        // These two make the holder byte 3 + 8 * 2 = 19, which the booking tests expect beside a
        // new record.
        m().set_u8(racePlayerRecord(0) + rp::characterId, 3);
        m().set_u8(racePlayerRecord(0) + rp::boardId, 2);
        // All four racers count as finished with their end animation, so the ready wait is over on
        // its first pass. A test that wants the wait to last clears the flags of one player
        // afterwards.
        for (uint32_t i = 0; i < 4; ++i) {
            m().set_u32(racePlayerRecord(i) + rp::stateFlags, race_player_flag::finishPoseShown);
        }
        // Cleared here, so a case that needs a failed challenge must set it after calling race().
        m().set_u8(raceSession + session::challengeFailed, 0);
        // The booked and confirmed bits gather in this word, and one test runs many races. Without
        // the reset a bit from the previous case would satisfy the next one's check.
        m().set_u32(screenExitCode, 0);
        // Entering the flow at its preparation phase skips the ride itself: the next pass() works
        // out the result from whatever the test has put in the session and player records.
        m().set_u32(gameTaskSlot(task, 0), addr::prepareRaceResultsFlow);
        before = image();
    }
    std::vector<uint8_t> image() {
        std::vector<uint8_t> bytes(kSaveImageSize);
        phc::guest::read_bytes(rdram(), kImage, bytes.data(), kSaveImageSize);
        return bytes;
    }
    void setBytes(uint32_t offset, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            m().set_u8(kImage + offset + static_cast<uint32_t>(i), bytes[i]);
        }
        // The whole image is read again, not just the bytes written, so earlier seeds stay in the
        // snapshot. Calling this after the booking would take the booking's own writes into
        // `before` and hide them from expectImage().
        before = image();
    }
    // Passes until the phase leaves `from` (at most `limit`); how many ran.
    int passWhile(uint32_t from, int limit = 200) {
        // A phase that is already different gives 0, and one that never changes gives `limit`.
        // Callers comparing the count with an exact frame number need a limit above that number.
        int n = 0;
        while (phase() == from && n < limit) {
            pass();
            ++n;
        }
        return n;
    }
    // The user id of the live result screen (the one race widget left), or
    // -100 when none is live.
    int16_t widgetUserId() {
        for (uint32_t i = 0; i < kCallbackTaskCount; ++i) {
            const uint32_t t = callbackTaskRecord(i);
            // The kind sits in the low byte of the word and the flags above it, hence the mask.
            // The scan returns the first live match, so it is only meaningful with one race widget
            // alive, which race() arranges by clearing the set-up's tasks.
            if (m().u16(t + callback_task::inUse) != 0 &&
                (m().u16(t + callback_task::kindAndFlags) & 0xFF) == kRaceWidgetKind) {
                return m().s16(t + callback_task::userId);
            }
        }
        return -100;
    }
    uint8_t sessionByte(uint32_t field) { return m().u8(raceSession + field); }
    // The first byte where the image differs from `expected`.
    void expectImage(const std::vector<uint8_t>& expected) {
        // Reporting stops at the first difference, since a shifted table would otherwise produce
        // one failure per byte. `expected` must be as long as the image; the callers start from a
        // copy of `before`, which is.
        const std::vector<uint8_t> now = image();
        for (uint32_t i = 0; i < kSaveImageSize; ++i) {
            if (now[i] != expected[i]) {
                ADD_FAILURE() << "image byte +0x" << std::hex << i << " is 0x" << int{now[i]} << ", expected 0x"
                              << int{expected[i]};
                return;
            }
        }
    }
    static constexpr uint32_t kSaveImageSize = kControllerPakSaveDataSize;
    // Port 0's image as it stood after the last race() or setBytes().
    std::vector<uint8_t> before;
};

// Writes into an expected image.
void put(std::vector<uint8_t>& image, uint32_t offset, const std::vector<uint8_t>& bytes) {
    // Overwrites in place and never grows the image, so offset plus length has to stay inside it.
    for (size_t i = 0; i < bytes.size(); ++i) {
        image[offset + i] = bytes[i];
    }
}
// Five times of 4 bytes make 20 bytes per course: on course 4 the row starts at 80 and slot 3 is
// at table + 92.
uint32_t timeAt(uint32_t table, uint32_t i) { return table + 20 * kCourse + 4 * i; }
// For tables with one byte per record, such as holders and hit counts: course 4, slot 3 is at
// table + 23.
uint32_t byteAt(uint32_t table, uint32_t i) { return table + 5 * kCourse + i; }

// ---- The booking by race ----

TEST_F(Results, TheBookingOfEachRecordRaceIntoPortZerosImage) {
    // Five records best first for each kind, on course 4.
    const std::vector<std::vector<uint8_t>> times = {packed(0, 50, 0), packed(0, 55, 0), packed(1, 0, 0),
                                                     packed(1, 10, 0), packed(1, 20, 0)};
    const std::vector<uint8_t> hits = {50, 40, 30, 20, 10};
    const std::vector<uint16_t> tricks = {5000, 4000, 3000, 2000, 1000};
    // All different, and none of them 19, so each holder can be followed as it moves down and the
    // new one cannot be confused with an old one.
    const std::vector<uint8_t> holders = {101, 102, 103, 104, 105};
    struct Case {
        const char* name;
        uint8_t mode, challenge, failed;
        // Left empty by the cases not decided by time; they run with 2:00, slower than all five
        // seeded times.
        std::vector<uint8_t> time;  // elapsedTime
        int16_t hits, trick;        // racer 0's hit count and trick score
        uint32_t slot;              // 5: no record
        uint8_t bestTimeState;
        bool trickUnlock;
    };
    const std::vector<uint8_t> split = packed(0, 20, 300);
    // The slot is the first record the run strictly beats. A time of 1:00 ties slot 2 (1:00) and
    // beats slot 3 (1:10), so it takes slot 3; 35 hits fail against 50 and 40 but beat 30, giving
    // slot 2. A tie with the fifth record beats nothing and gives 5.
    const std::vector<Case> cases = {
        {"time trial: equal to the third is no better, beats the fourth", 2, 0, 0, packed(1, 0, 0), 0, 0, 3, 0, false},
        {"time trial: best of all keeps the split", 2, 0, 0, packed(0, 49, 25599), 0, 0, 0, 1, false},
        {"time trial: equal to the fifth is no record", 2, 0, 0, packed(1, 20, 0), 0, 0, 5, 0, false},
        {"time trial: slot 4 overwrites", 2, 0, 0, packed(1, 19, 25599), 0, 0, 4, 0, false},
        {"time trial ignores challengeFailed", 2, 0, 1, packed(0, 56, 0), 0, 0, 2, 0, false},
        {"target time: a record", 1, 0, 0, packed(0, 54, 12), 0, 0, 1, 0, false},
        {"target time failed: no record", 1, 0, 1, packed(0, 10, 0), 0, 0, 5, 0, false},
        {"score attack: more hits than the third", 1, 1, 0, {}, 35, 0, 2, 0, false},
        {"score attack: equal to the fifth", 1, 1, 0, {}, 10, 0, 5, 0, false},
        {"trick attack: a record and the unlock", 1, 2, 0, {}, 0, 2500, 3, 0, true},
        {"trick attack failed: no record but the unlock", 1, 2, 1, {}, 0, 6000, 5, 0, true},
        {"trick attack below 2,000: no unlock", 1, 2, 0, {}, 0, 1999, 4, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        race(c.mode, 1, kCourse, c.challenge);
        for (uint32_t i = 0; i < 5; ++i) {
            // Both time tables get the same times and, below, all four holder tables the same
            // holders. The choice of table then cannot be read from the records found, and a
            // booking into the wrong one fails the image comparison.
            for (uint32_t table : {save::timeTrialTimes, save::courseRecordTimes}) {
                setBytes(timeAt(table, i), times[i]);
            }
            setBytes(byteAt(save::scoreAttackCounts, i), {hits[i]});
            // Trick scores are 2 bytes each, high byte first, so a course takes 10 bytes and
            // course 4 starts at 40.
            setBytes(save::trickAttackScores + 10 * kCourse + 2 * i,
                     {static_cast<uint8_t>(tricks[i] >> 8), static_cast<uint8_t>(tricks[i])});
            for (uint32_t table : {save::timeTrialHolders, save::courseRecordHolders, save::scoreAttackHolders,
                                   save::trickAttackHolders}) {
                setBytes(byteAt(table, i), {holders[i]});
            }
        }
        // A bit the booking does not own is set beforehand, so the unlock has to add to the mask:
        // 0x80 becomes 0x82, not 2.
        setBytes(save::extraUnlockMask, {0x80});
        const std::vector<uint8_t> time = c.time.empty() ? packed(2, 0, 0) : c.time;
        for (uint32_t i = 0; i < 4; ++i) {
            m().set_u8(raceSession + session::elapsedTime + i, time[i]);
            m().set_u8(raceSession + session::splitTime + i, split[i]);
        }
        // Has to follow race(), which resets the flag.
        m().set_u8(raceSession + session::challengeFailed, c.failed);
        m().set_u16(racePlayerRecord(0) + rp::ringsHit, static_cast<uint16_t>(c.hits));
        m().set_u16(racePlayerRecord(0) + rp::trickScoreCounter, static_cast<uint16_t>(c.trick));

        // The preparation pass already decides slot, winner and best-time state, but must leave
        // the image alone until the booking.
        pass();
        EXPECT_EQ(phase(), addr::updateRaceResultsFlow);
        const bool record = c.slot < 5;
        EXPECT_EQ(sessionByte(session::resultState), record ? 1 : 2);
        EXPECT_EQ(sessionByte(session::resultWinner), record ? 1 : 0);
        EXPECT_EQ(sessionByte(session::bestTimeState), c.bestTimeState);
        expectImage(before);  // nothing is written before the booking
        pass();
        ASSERT_EQ(phase(), addr::updateRaceResultsMusicFlow) << "every player is ready: booked";
        EXPECT_EQ(sessionByte(session::resultState), record ? 1 : 2);
        // The music phase starts with 10 in its task word; the music test below sees that phase
        // last ten more passes once the result is confirmed.
        EXPECT_EQ(m().u32(raceTaskWord(task, 0)), 10u);
        EXPECT_NE(m().u32(screenExitCode) & race_exit::resultsBooked, 0u);

        std::vector<uint8_t> expected = before;
        // Width is the size of one record in bytes: 4 for a time, 1 for a hit count, 2 for a trick
        // score.
        uint32_t recordTable = 0, holderTable = 0, width = 4;
        std::vector<uint8_t> value = time;
        if (c.mode == 2) {
            recordTable = save::timeTrialTimes, holderTable = save::timeTrialHolders;
        } else if (c.challenge == 0) {
            recordTable = save::courseRecordTimes, holderTable = save::courseRecordHolders;
        } else if (c.challenge == 1) {
            recordTable = save::scoreAttackCounts, holderTable = save::scoreAttackHolders, width = 1;
            value = {static_cast<uint8_t>(c.hits)};
        } else {
            recordTable = save::trickAttackScores, holderTable = save::trickAttackHolders, width = 2;
            value = {static_cast<uint8_t>(c.trick >> 8), static_cast<uint8_t>(c.trick)};
        }
        if (record) {
            // Records from the taken slot on move down one and the fifth is lost. For slot 3 only
            // i = 4 runs: 1:10 moves to slot 4 and 1:20 disappears. For slot 4 nothing moves and
            // the record is simply overwritten. Sources are read from `before`, so a value moved
            // earlier in the loop is never copied twice.
            for (uint32_t i = 4; i > c.slot; --i) {
                const uint32_t to = recordTable + width * (5 * kCourse + i);
                const uint32_t from = to - width;
                for (uint32_t b = 0; b < width; ++b) {
                    expected[to + b] = before[from + b];
                }
                expected[byteAt(holderTable, i)] = before[byteAt(holderTable, i - 1)];
            }
            put(expected, recordTable + width * (5 * kCourse + c.slot), value);
            expected[byteAt(holderTable, c.slot)] = 3 + 8 * 2;
            // The split time belongs to the best time trial alone; a record in slots 1 to 4 leaves
            // the stored split untouched.
            if (c.mode == 2 && c.slot == 0) {
                put(expected, save::timeTrialSplitTimes + 4 * kCourse, split);
            }
        }
        // The unlock depends on the score, not on the record: a failed attempt with 6000 earns it
        // without a slot, while 1999 takes slot 4 without it.
        if (c.trickUnlock) {
            expected[save::extraUnlockMask] |= 2;
        }
        expectImage(expected);
        // A run without a record still gets its widget, with user id 5.
        EXPECT_EQ(widgetUserId(), static_cast<int16_t>(c.slot)) << "the widget shows the slot";
    }
}

TEST_F(Results, TheBookingOfFieldRaces) {
    struct Case {
        const char* name;
        uint8_t players;
        int16_t course;
        // Ranks count from 0, so the racer holding 0 is the winner.
        std::vector<int8_t> places;  // racers 0..3
        // Stored places count from 1 and 0 means none yet, so rank 1 is stored as 2 and replaces a
        // 3 but not a 1.
        uint8_t bestPlace;           // the course's byte before
        int32_t score, bestScore;
        // Left empty for one player, where no win counts are seeded or checked.
        std::vector<int16_t> winsBefore, winsAfter;
        uint8_t bestPlaceAfter;
        int32_t bestScoreAfter;
        uint8_t resultWinner;
        bool credits;
    };
    // Place and score are judged separately: a second place with 100 points improves a stored 3 to
    // 2 but keeps the 800. A fourth place books neither, even with 5000 points. In the case won by
    // the computer, racer 2's count is already at 99 and stays there.
    const std::vector<Case> cases = {
        {"first on course 8: credits and both unlock bits", 1, 8, {0, 1, 2, 3}, 0, 900, 800, {}, {}, 1, 900, 1, true},
        {"second, a better place, a lower score", 1, 4, {1, 0, 2, 3}, 3, 100, 800, {}, {}, 2, 800, 0, false},
        {"second again keeps the place", 1, 4, {1, 0, 2, 3}, 2, 801, 800, {}, {}, 2, 801, 0, false},
        {"fourth changes nothing", 1, 4, {3, 0, 1, 2}, 0, 5000, 800, {}, {}, 0, 800, 0, false},
        {"first on course 4: no credits", 1, 4, {0, 1, 2, 3}, 2, 900, 800, {}, {}, 1, 900, 1, false},
        {"two players, racer 1 wins", 2, 4, {1, 0, 2, 3}, 0, 0, 0, {5, 7, 0, 0}, {5, 8, 0, 0}, 0, 0, 2, false},
        {"a computer racer wins, counts stop at 99",
         2,
         4,
         {1, 2, 0, 3},
         0,
         0,
         0,
         {5, 7, 99, 0},
         {5, 7, 99, 0},
         0,
         0,
         0,
         false},
        {"four players, racer 3 wins", 4, 4, {1, 2, 3, 0}, 0, 0, 0, {0, 0, 0, 98}, {0, 0, 0, 99}, 0, 0, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        race(0, c.players, c.course);
        setBytes(save::bestPlacings + static_cast<uint32_t>(c.course), {c.bestPlace});
        const auto bestScore = static_cast<uint32_t>(c.bestScore);
        setBytes(save::bestScores + 4 * static_cast<uint32_t>(c.course),
                 {static_cast<uint8_t>(bestScore >> 24), static_cast<uint8_t>(bestScore >> 16),
                  static_cast<uint8_t>(bestScore >> 8), static_cast<uint8_t>(bestScore)});
        // Bits already set in both unlock bytes show that the credits bits are added to them: 0x40
        // becomes 0x41 and, below, 0x10 becomes 0x11.
        setBytes(save::extraUnlockMask, {0x40});
        setBytes(save::rosterUnlockFlags, {0x10});
        m().set_u8(pendingEndingCreditsFlag, 0);
        for (uint32_t i = 0; i < 4; ++i) {
            m().set_u8(racePlayerRecord(i) + rp::rank, static_cast<uint8_t>(c.places[i]));
            if (!c.winsBefore.empty()) {
                // This field carries the racer's win count.
                m().set_u16(racePlayerRecord(i) + rp::saveField18, static_cast<uint16_t>(c.winsBefore[i]));
            }
        }
        m().set_u32(racePlayerRecord(0) + rp::score, static_cast<uint32_t>(c.score));
        // With the music words at zero, any request seen after the pass was made by that pass, and
        // zero means none was made.
        m().set_u32(currentMusicBank, 0);
        m().set_u32(musicRequestKind, 0);
        m().set_u32(musicRequestValue, 0);
        pass();
        EXPECT_EQ(sessionByte(session::resultState), 1);
        EXPECT_EQ(sessionByte(session::resultWinner), c.resultWinner);
        // A human winner (resultWinner = 1 + its index) gets the victory
        // music (bank 6) and one confetti piece a frame, whose user id is its
        // index; a lone player's win also starts the award badge delay,
        // created with user id 169 and counted down once by the frame's task
        // pass: 168. A computer winner gets none of it. The pieces have run
        // their init by then, so any of their callbacks counts.
        const auto confetti = [&] {
            std::vector<int16_t> ids;
            for (const uint32_t callback :
                 {addr::initFallingConfetti, addr::updateFallingConfettiSway, addr::updateFallingConfettiDrift}) {
                const std::vector<int16_t> some = tasksWith(callback);
                ids.insert(ids.end(), some.begin(), some.end());
            }
            return ids;
        };
        const std::vector<int16_t> celebrated = c.resultWinner == 0
                                                    ? std::vector<int16_t>{}
                                                    : std::vector<int16_t>{static_cast<int16_t>(c.resultWinner - 1)};
        EXPECT_EQ(confetti(), celebrated);
        EXPECT_EQ(m().s32(musicRequestKind), c.resultWinner == 0 ? 0 : audio::kMusicRequestPlay);
        EXPECT_EQ(m().s32(musicRequestValue), c.resultWinner == 0 ? 0 : 6);
        EXPECT_EQ(tasksWith(addr::updateRaceUiResultAwardBadgeDelay),
                  (c.resultWinner != 0 && c.players == 1) ? std::vector<int16_t>{168} : std::vector<int16_t>{});
        pass();
        ASSERT_EQ(phase(), addr::updateRaceResultsMusicFlow);
        // The piece from the first frame is still alive and the second frame has added another.
        EXPECT_EQ(confetti().size(), c.resultWinner == 0 ? 0u : 2u);
        if (c.resultWinner == 0) {
            EXPECT_EQ(m().s32(musicRequestKind), audio::kMusicRequestStop) << "no winner to play for: the music stops";
            EXPECT_EQ(m().s32(musicRequestValue), 4);
        }
        // For two or four players the expected place and score equal the seeded ones, so the image
        // must come through unchanged; their wins are kept in the player records instead.
        std::vector<uint8_t> expected = before;
        expected[save::bestPlacings + static_cast<uint32_t>(c.course)] = c.bestPlaceAfter;
        const auto after = static_cast<uint32_t>(c.bestScoreAfter);
        put(expected, save::bestScores + 4 * static_cast<uint32_t>(c.course),
            {static_cast<uint8_t>(after >> 24), static_cast<uint8_t>(after >> 16), static_cast<uint8_t>(after >> 8),
             static_cast<uint8_t>(after)});
        if (c.credits) {
            expected[save::extraUnlockMask] |= 1;
            expected[save::rosterUnlockFlags] |= 1;
        }
        expectImage(expected);
        EXPECT_EQ(m().u8(pendingEndingCreditsFlag), c.credits ? 1 : 0);
        for (uint32_t i = 0; i < c.winsAfter.size(); ++i) {
            EXPECT_EQ(m().s16(racePlayerRecord(i) + rp::saveField18), c.winsAfter[i]) << "racer " << i;
        }
    }
}

TEST_F(Results, AWidgetThatCannotBeCreatedDelaysTheBookingWhichIsMadeOnce) {
    race(2, 1);
    // Only slot 0 needs a real time. The run of 0:30 beats 9:00 there, so the other slots keep
    // their pattern bytes and are merely moved down.
    setBytes(timeAt(save::timeTrialTimes, 0), packed(9, 0, 0));
    for (uint32_t i = 0; i < 4; ++i) {
        m().set_u8(raceSession + session::elapsedTime + i, packed(0, 30, 0)[i]);
    }
    pass();
    // Kind 6 used up by tasks that do nothing.
    std::vector<uint32_t> fillers;
    // Creation returns 0 once no further task of this kind can be made, which ends the loop and
    // leaves no room for the result widget.
    for (uint32_t t; (t = createCallbackTask(rdram(), addr::noopCallbackTask, kRaceWidgetKind, 10)) != 0;) {
        fillers.push_back(t);
    }
    ASSERT_FALSE(fillers.empty());
    // Two refusals in a row show that the phase tries again each frame, and the untouched image
    // that no part of the booking comes before the widget.
    for (int i = 0; i < 2; ++i) {
        pass();
        EXPECT_EQ(phase(), addr::updateRaceResultsFlow) << "refused, so not booked";
        expectImage(before);
    }
    for (const uint32_t t : fillers) {
        removeCallbackTask(rdram(), t);
    }
    pass();
    ASSERT_EQ(phase(), addr::updateRaceResultsMusicFlow);
    std::vector<uint8_t> expected = before;
    for (uint32_t i = 4; i > 0; --i) {
        put(expected, timeAt(save::timeTrialTimes, i),
            std::vector<uint8_t>(before.begin() + timeAt(save::timeTrialTimes, i - 1),
                                 before.begin() + timeAt(save::timeTrialTimes, i - 1) + 4));
        expected[byteAt(save::timeTrialHolders, i)] = before[byteAt(save::timeTrialHolders, i - 1)];
    }
    put(expected, timeAt(save::timeTrialTimes, 0), packed(0, 30, 0));
    expected[byteAt(save::timeTrialHolders, 0)] = 19;
    // The split is read back from the session because this test never sets it.
    put(expected, save::timeTrialSplitTimes + 4 * kCourse,
        {m().u8(raceSession + session::splitTime), m().u8(raceSession + session::splitTime + 1),
         m().u8(raceSession + session::splitTime + 2), m().u8(raceSession + session::splitTime + 3)});
    expectImage(expected);
    // A second booking would move the row again and put 0:30 in slot 1 as well, so these extra
    // passes must change nothing.
    for (int i = 0; i < 3; ++i) {
        pass();
    }
    expectImage(expected);
}

// ---- The ready wait and the music ----

TEST_F(Results, TheResultsWaitForThePlayersAtMostSixtyOneFramesAndForTheVictoryMusic) {
    struct Case {
        const char* name;
        bool ready;     // every player's end animation over
        bool music;     // a song channel busy throughout
        int16_t place;  // racer 0's
        int passes;     // passes of the wait until the booking (0: none in 80)
    };
    const std::vector<Case> cases = {
        {"ready at once", true, false, 1, 1},
        {"a winner with no audio device: no music holds it", true, false, 0, 1},
        {"an animation that never ends: the 61st frame", false, false, 1, 61},
        {"the victory music holds a ready winner", true, true, 0, 0},
        {"no music for the loser to wait for", true, true, 1, 1},
    };
    constexpr uint32_t kChannel = 0x80260000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        race(0, 2);
        for (uint32_t i = 0; i < 4; ++i) {
            // Racers 1 to 3 get ranks 2 to 4. With `place` 1 nobody holds rank 0, so there is no
            // winner and no victory music to wait for.
            m().set_u8(racePlayerRecord(i) + rp::rank, static_cast<uint8_t>(i == 0 ? c.place : i + 1));
        }
        if (!c.ready) {
            // Racer 1 is the second human player, so a single unfinished player is enough to hold
            // up the booking.
            m().set_u32(racePlayerRecord(1) + rp::stateFlags, 0);
        }
        pass();
        // One song channel playing or none (no audio device: none).
        m().set_u32(music::maxChannels, c.music ? 1 : 0);
        m().set_u32(music::channels, kChannel);
        // A non-zero track pointer marks the channel as playing; clearing it further down is how
        // the song ends.
        m().set_u32(kChannel + game::channel::trackPointer, c.music ? 0x80261000 : 0);
        m().set_u16(kChannel + game::channel::effectNumber, 0);
        const int passes = passWhile(addr::updateRaceResultsFlow, 80);
        // A case expected to hold must use up all 80 passes. As 80 is more than 61, this also
        // shows that the limit on the animation wait does not cut the music short.
        EXPECT_EQ(c.passes == 0 ? 80 : passes, passes);
        EXPECT_EQ(phase(), c.passes == 0 ? addr::updateRaceResultsFlow : addr::updateRaceResultsMusicFlow);
        if (c.passes == 0) {
            // The song ends: booked on the next frame.
            m().set_u32(kChannel + game::channel::trackPointer, 0);
            pass();
            EXPECT_EQ(phase(), addr::updateRaceResultsMusicFlow);
        }
        // The made-up channel is taken away again so that the next case's race() runs without it.
        m().set_u32(music::maxChannels, 0);
    }
}

TEST_F(Results, TheMusicPhaseLeavesTenFramesAfterTheConfirmAndTheFadeOutOnItsNineteenth) {
    struct Case {
        const char* name;
        uint8_t mode;
        // `history` is whether the input history block is still in its asset slot, `active`
        // whether the recording in it is still valid.
        bool history, active;
        uint8_t bestTimeState, bestTimeStateAfter;
        uint32_t next;
    };
    const std::vector<Case> cases = {
        {"a field race exits", 0, true, true, 1, 1, addr::finalizeRaceExitFlow},
        {"a time trial's best run whose replay is refused", 2, true, true, 1, 0xFF, addr::initRaceGhostReplayFlow},
        {"no best run: nothing stored", 2, true, true, 0, 0, addr::initRaceGhostReplayFlow},
        {"an overflowed history", 2, true, false, 1, 1, addr::initRaceGhostReplayFlow},
        {"no history block (slot 43 empty)", 2, false, true, 1, 1, addr::initRaceGhostReplayFlow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        race(c.mode, 1);
        // Third place, so the field race has no victory music that could delay the booking.
        m().set_u8(racePlayerRecord(0) + rp::rank, 2);
        pass();
        pass();
        ASSERT_EQ(phase(), addr::updateRaceResultsMusicFlow);
        // The result screen is confirmed.
        EXPECT_EQ(m().u32(screenExitCode) & race_exit::resultConfirmed, 0u);
        // Added with an OR, because the booked bit already stands in this word.
        m().set_u32(screenExitCode, m().u32(screenExitCode) | race_exit::resultConfirmed);
        EXPECT_EQ(passWhile(addr::updateRaceResultsMusicFlow), 10);
        EXPECT_EQ(phase(), addr::fadeOutRaceResultsFlow);
        EXPECT_EQ(m().u32(raceTaskWord(task, 0)), 4u);
        // The address has to be fetched while the slot is still filled; the case without history
        // empties it a few lines below.
        const uint32_t block = raceAssetTable(rdram(), kRaceInputHistorySlot);
        if (c.mode == 2) {
            ASSERT_NE(block, 0u);
            m().set_u8(block + race_input_history::active, c.active ? 1 : 0);
            if (!c.history) {
                setAssetHandle(rdram(), kRaceInputHistorySlot, -1);
            }
        }
        // Set after the booking, which has already judged the run, so the fade-out acts on the
        // case's value.
        m().set_u8(raceSession + session::bestTimeState, c.bestTimeState);
        m().set_u16(menuFadeAlpha, 0);
        m().set_u8(renderHold, 0);
        // Starts at 1 so that the 0 checked after the fade can only come from the fade-out.
        m().set_u8(rumbleGate, 1);
        EXPECT_EQ(passWhile(addr::fadeOutRaceResultsFlow), 19);
        EXPECT_EQ(phase(), c.next);
        EXPECT_EQ(m().s16(menuFadeAlpha), 255);
        EXPECT_EQ(m().u8(rumbleGate), 0);
        // Only the way straight to the exit holds rendering; a time trial goes on to its ghost
        // replay with the hold still clear.
        EXPECT_EQ(m().u8(renderHold), c.mode == 0 ? 1 : 0);
        // The state turns to 0xFF only when a time trial has a best run and an active history and
        // the store is refused. Lacking any of these, no store is tried and the state stays as it
        // was.
        EXPECT_EQ(sessionByte(session::bestTimeState), c.bestTimeStateAfter);
    }
}

// ---- Races the booking has no screen for ----

TEST_F(Results, ARaceTheBookingHasNoScreenForFadesOutUnbooked) {
    struct Case {
        const char* name;
        uint8_t mode, challenge;
        int16_t course;
        // The check only asks whether a widget exists, not which callback it has.
        uint32_t widget;  // the screen made (its callback after its first frame), 0 none
    };
    const std::vector<Case> cases = {
        {"race mode 3", 3, 0, kCourse, 0},
        {"challenge type 3", 1, 3, kCourse, 0},
        {"a time trial on course 11", 2, 0, 11, addr::initRaceUiCourseStats},
        {"a field race on course 11", 0, 0, 11, addr::updateRaceUiPrizePayoutFadeIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set up as a race the set-up accepts, then changed (as a savestate or a
        // mod can); a course past 10 also gets no checkpoints.
        race(c.mode > 2 ? 0 : c.mode, 1, kCourse, c.challenge > 2 ? 0 : c.challenge);
        m().set_u16(raceSession + session::courseId, static_cast<uint16_t>(c.course));
        m().set_u32(raceCheckpointListTable + 4 * static_cast<uint32_t>(c.course), kEmptyPlacementList);
        if (c.course != kCourse) {
            // (The race is frozen: the test world has no course 11 to ride.)
            m().set_u8(raceSession + session::freezeFlag, 1);
        }
        m().set_u8(frontEndSession + front_end_session::gameMode, c.mode);
        m().set_u8(raceSession + session::challengeType, c.challenge);
        // First place, and below a time of zero, would improve any stored result. An unchanged
        // image therefore means the booking was skipped, not that the run was too poor.
        m().set_u8(racePlayerRecord(0) + rp::rank, 0);
        m().set_u32(raceSession + session::elapsedTime, 0);  // better than any record
        pass();
        pass();
        // Without a widget there is nothing to confirm, so the music phase is skipped and the
        // fade-out starts at once.
        EXPECT_EQ(phase(), c.widget == 0 ? addr::fadeOutRaceResultsFlow : addr::updateRaceResultsMusicFlow);
        expectImage(before);
        if (c.widget != 0) {
            EXPECT_NE(widgetUserId(), -100) << "the result screen still shows";
        } else {
            m().set_u16(menuFadeAlpha, 0);
            EXPECT_EQ(passWhile(addr::fadeOutRaceResultsFlow), 19);
            EXPECT_EQ(phase(), addr::finalizeRaceExitFlow);
        }
    }
}

// ---- From the results to the next screen ----

TEST_F(Results, ASinglePlayerFieldRaceGoesFromItsResultsToThePassAwardCelebration) {
    race(0, 1, 8);
    m().set_u8(racePlayerRecord(0) + rp::rank, 0);
    m().set_u32(racePlayerRecord(0) + rp::score, 1234);
    // Empty records for course 8 (the score at 4 * 8 = 32), so the win must be written over both.
    setBytes(save::bestPlacings + 8, {0});
    setBytes(save::bestScores + 32, {0, 0, 0, 0});
    int passes = 0;
    // The press lasts one pass in eight, first on the eighth, so each is a fresh press. The bound
    // of 2000 turns a flow that gets stuck into a failure instead of an endless loop.
    while (phase() != addr::finalizeRaceExitFlow && passes < 2000) {
        // Port 0 presses A now and then, as a player would.
        m().set_u32(inputPressed, passes % 8 == 7 ? kPressA : 0);
        pass();
        ++passes;
    }
    m().set_u32(inputPressed, 0);
    ASSERT_EQ(phase(), addr::finalizeRaceExitFlow) << "after " << passes << " passes";
    // Rank 0 is stored as place 1.
    EXPECT_EQ(m().u8(kImage + save::bestPlacings + 8), 1);
    EXPECT_EQ(m().u32(kImage + save::bestScores + 32), 1234u);
    // Winning on course 8 is what raises this flag; the table above shows a win on course 4
    // leaving it at 0.
    EXPECT_EQ(m().u8(pendingEndingCreditsFlag), 1);
    m().set_u8(freeRenderTaskCount, 2);
    pass();
    EXPECT_EQ(phase(), addr::openPassAwardCelebrationFlow);
}

}  // namespace
