// The result screens of the challenges and the time trial and the award badge,
// run frame by frame through the kernel's callback task pass over synthetic
// records in port 0's save image: the prize set-ups as a table, the timelines
// without input and with A held, the count of every screen, the confirms by
// record row, the draws of each page (positions, palettes, labels), the
// top-five pages' blinking row and holder images against the sheet's length,
// the fade words of every faded draw, and each screen started as the race
// flow's results start it, run to its last confirm.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "game/frontend/ScreenFlow.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "game/race/hud/RaceTimers.h"
#include "game/race/results/RaceResultScreens.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "tests/game/race/hud/HudTestSupport.h"

namespace {

using namespace game;
using hud_test::Drawn;
using hud_test::font;
using hud_test::hud;
using hud_test::ownPalette;
using hud_test::WidgetWorld;
namespace rp = race_player;
namespace session = race_session;
namespace data = race_hud_data;
namespace save = controller_pak_save;
namespace cpp = challenge_prize_payout;
namespace crp = course_record_payout;
using Draws = std::vector<Drawn>;
using Ids = std::vector<int>;

constexpr uint32_t kImage = controllerPakSaveData;  // port 0's save image

// A character of a formatted value as its HUD image.
Drawn glyph(char c, int palette, double x, double y) { return hud(c - 5, palette, x, y); }
// Without a palette the glyph is expected in its image's own one, which must be looked up with the
// same c - 5 index as the image itself.
Drawn glyph(char c, double x, double y) { return glyph(c, ownPalette(c - 5), x, y); }
// A value's characters from x, 8 pixels apart, spaces skipped, then image 55.
Draws amount(const std::string& text, double x, double y) {
    // A space still moves x on, so a padded value keeps its digits in their columns. amount("40",
    // 32, y) gives glyphs at 32 and 40 and image 55 at 48, the x reached after the last character.
    Draws out;
    for (char c : text) {
        if (c != ' ')
            out.push_back(glyph(c, x, y));
        x += 8;
    }
    out.push_back(hud(55, ownPalette(55), x, y));
    return out;
}
// Expected font characters, 8 pixels apart in one given palette. Unlike amount, a space would be
// expected as a drawn character, so the tables below join separate strings where a label has a
// gap.
Draws text(const std::string& s, int palette, double x, double y) {
    Draws out;
    for (char c : s) {
        out.push_back(font(c, palette, x, y));
        x += 8;
    }
    return out;
}
// The left list is taken by value, so joining leaves both operands unchanged. Order matters: the
// draw tests compare whole vectors, so the terms must be added in the order the draw emits them.
Draws operator+(Draws a, const Draws& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A RacePackedTime drawn by drawRaceUiPackedTime ("%02d" fields).
Draws packedTime(int minutes, int seconds, int hundredths, int palette, double x, double y) {
    // Minutes, seconds and hundredths become two digits each, and the callers pass hundredths, not
    // the stored fraction. The fraction holds hundredths in its upper byte, so a stored 0x6300 is
    // expected here as 99.
    const auto two = [](int v) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%02d", v);
        return std::string(buffer);
    };
    const std::string m = two(minutes), s = two(seconds), h = two(hundredths);
    // Eight images at steps of 8 pixels: two digits, image 54, two digits, image 53, two digits.
    // The last one therefore stands at x + 56, and the palette applies to the separators as well
    // as to the digits.
    return Draws{glyph(m[0], palette, x, y),      glyph(m[1], palette, x + 8, y),  hud(54, palette, x + 16, y),
                 glyph(s[0], palette, x + 24, y), glyph(s[1], palette, x + 32, y), hud(53, palette, x + 40, y),
                 glyph(h[0], palette, x + 48, y), glyph(h[1], palette, x + 56, y)};
}

// The HUD world with the result screens' game data, on course 2.
class ResultWorld : public WidgetWorld {
public:
    // Course 2 is the default for cases that choose no course of their own. Tests that index
    // tables by course rely on it being set before they store anything.
    ResultWorld() {
        writeResultScreenData();
        setCourse(2);
    }
    uint32_t racer() const { return racePlayerRecord(0); }
    void setCourse(int16_t course) { memory.set_u16(raceSession + session::courseId, static_cast<uint16_t>(course)); }
    void setOverTime(bool overTime) { memory.set_u8(raceSession + session::overTimeFlag, overTime ? 1 : 0); }
    void setMoney(int32_t money) { memory.set_u32(racer() + rp::money, static_cast<uint32_t>(money)); }
    int32_t money() const { return memory.s32(racer() + rp::money); }
    // Takes a plain memory address, so the same helper serves the session's elapsed time and the
    // target table.
    void setTime(uint32_t address, RacePackedTime time) { storeRacePackedTime(rdram(), address, time); }
    void setElapsed(RacePackedTime time) { setTime(raceSession + session::elapsedTime, time); }
    // Writes the table entry of the course that is current now, 4 bytes an entry. Call setCourse
    // first: a target stored before the course changes stays with the old course, and the screen
    // would read another entry.
    void setTarget(RacePackedTime time) { setTime(data::courseTargetTimeTable + 4 * course(), time); }
    uint32_t course() const { return memory.u16(raceSession + session::courseId); }
    uint32_t callback(uint32_t task) const { return memory.u32(task + callback_task::callback); }
    int16_t field(uint32_t task, uint32_t offset) const { return memory.s16(task + offset); }
    // Masks the one bit the screens set on their last confirm. The flow test reads the whole word
    // instead, because there it also checks that a bit set earlier survives.
    uint32_t exitBits() const { return memory.u32(screenExitCode) & 0x10; }
    // A task whose callback is `phase`, with the record row in its user id.
    uint32_t taskAt(uint32_t phase, uint16_t recordRow = 5) {
        // The user id carries the row the race took in the top-five table. Rows 0 to 4 are real,
        // so the default 5 means no record, and a confirm then ends the screen without the
        // top-five page.
        const uint32_t task = createCallbackTaskWithUserId(rdram(), phase, 6, 100, recordRow);
        return task;
    }
    // Runs frames until the task's callback is `phase`; the frames run.
    int runUntil(uint32_t task, uint32_t phase, int limit = 400) {
        int frames = 0;
        while (callback(task) != phase && frames < limit) {
            frame();
            ++frames;
        }
        return frames;
    }
};

// ---- What each screen is ----

struct Screen {
    const char* name;
    uint32_t init;
    // The callbacks in the order a task takes them. The count leads to waitForConfirm. From there
    // a record row leads to recordsWait and recordsConfirmed, and no row leads to payoutConfirmed.
    uint32_t count, waitForConfirm, payoutConfirmed, recordsWait, recordsConfirmed;
    // The offsets are s16 fields of the task. CountCase::prizes is matched to them by index, so
    // reordering one list without the other pays the wrong rows.
    std::vector<uint32_t> prizes;  // in the order they are paid
    uint32_t timer;
    uint32_t recordsDraw;  // the top-five page's sprite draw
};

// The score and trick screens use the cpp task layout, and the course record screen has its own,
// crp. Tests that read a reveal step or an alpha have to pick the offset by screen.
const Screen kScore = {"score attack",
                       addr::initRaceUiHitPrizePayout,
                       addr::updateRaceUiHitPrizePayoutCountMoney,
                       addr::updateRaceUiHitPrizePayoutWaitForConfirm,
                       addr::updateRaceUiHitPrizePayoutConfirmed,
                       addr::updateRaceUiHitPrizeCourseValuesWaitForConfirm,
                       addr::updateRaceUiHitPrizeCourseValuesConfirmed,
                       {cpp::hitPrize, cpp::perfectBonus, cpp::completeBonus},
                       cpp::frameCounter,
                       addr::drawRaceUiScoreAttackCourseValues};
const Screen kTrick = {"trick attack",
                       addr::initRaceUiTrickPrizePayout,
                       addr::updateRaceUiTrickPrizePayoutCountMoney,
                       addr::updateRaceUiTrickPrizePayoutWaitForConfirm,
                       addr::updateRaceUiTrickPrizePayoutConfirmed,
                       addr::updateRaceUiTrickPrizeCourseValuesWaitForConfirm,
                       addr::updateRaceUiTrickPrizeCourseValuesConfirmed,
                       {cpp::trickPrize, cpp::makeBonus, cpp::completeBonus},
                       cpp::frameCounter,
                       addr::drawRaceUiTrickAttackCourseValues};
// This screen pays four prizes where the other two pay three, and its offsets come from crp, so
// loops over prizes take their length from the list.
const Screen kRecord = {"course record",
                        addr::initRaceUiCourseRecordPayout,
                        addr::updateRaceUiCourseRecordPayoutCountMoney,
                        addr::updateRaceUiCourseRecordPayoutWaitForConfirm,
                        addr::updateRaceUiCourseRecordPayoutConfirmed,
                        addr::updateRaceUiCourseRecordRowsWaitForConfirm,
                        addr::updateRaceUiCourseRecordRowsConfirmed,
                        {crp::timePrize, crp::speedFanPrize, crp::perfectBonus, crp::finalPrize},
                        crp::phaseTimer,
                        addr::drawRaceUiCourseRecordRows};

// ---- The prize set-ups ----

struct SetUpCase {
    const char* name;
    const Screen* screen;
    std::function<void(ResultWorld&)> race;
    // Only the listed fields are checked, so a case names those its race is meant to decide.
    // Values are compared as signed 16-bit numbers, which lets a negative prize be written as
    // such.
    std::vector<std::pair<uint32_t, int>> fields;  // offset, s16 value
};

// The init runs for a single frame and the task's fields are then read directly. That frame has to
// stay silent and queue nothing, because the rows appear in later phases.
TEST(RaceResultSetUp, EveryScreenFillsItsPrizesFromTheRace) {
    // The outer lambda returns a closure that runs later, inside the case loop. It captures by
    // value, since references to these parameters would dangle by then.
    const auto rings = [](int hit, int onCourse, bool overTime, int16_t course) {
        return [=](ResultWorld& w) {
            w.memory.set_u16(w.racer() + rp::ringsHit, static_cast<uint16_t>(hit));
            w.memory.set_u16(w.racer() + rp::ringsOnCourse, static_cast<uint16_t>(onCourse));
            w.setOverTime(overTime);
            w.setCourse(course);
        };
    };
    // The tricks made go into a single byte, so 200 is stored as 0xC8 and reads back as -56 where
    // the code takes it as signed. One case depends on that.
    const auto tricks = [](int points, int made, bool overTime, int16_t course) {
        return [=](ResultWorld& w) {
            w.memory.set_u16(w.racer() + rp::trickScoreCounter, static_cast<uint16_t>(points));
            w.memory.set_u8(w.racer() + rp::trickResult, static_cast<uint8_t>(made));
            w.setOverTime(overTime);
            w.setCourse(course);
        };
    };
    // The course is set before the target because setTarget writes to the current course's entry.
    // The elapsed time lives in the session and could be stored at any point.
    const auto target = [](RacePackedTime goal, RacePackedTime elapsed, int passed, int markers, bool overTime,
                           int16_t course) {
        return [=](ResultWorld& w) {
            w.setCourse(course);
            w.setTarget(goal);
            w.setElapsed(elapsed);
            w.memory.set_u16(w.racer() + rp::coinMarkersPassed, static_cast<uint16_t>(passed));
            w.memory.set_u16(w.racer() + rp::coinMarkersOnCourse, static_cast<uint16_t>(markers));
            w.setOverTime(overTime);
        };
    };
    // Rings pay 50 each, so 20 pay 1000, but 1 each over time. Trick points pay 3 and tricks 10:
    // 9999 gives 29997, and a byte of 200 gives -56 x 10 = -560. A time margin pays 20 a whole
    // second: 1:30 less 0:30.50 is 59 seconds and fraction 12800, paying 1180, and 3:10 less 1:05
    // is 125 seconds, paying 2500. Coin markers pay 10 each, over time too. The finishing prize is
    // 300, or 100 in the over-time cases on course 9.
    const std::vector<SetUpCase> cases = {
        {"20 of 30 rings",
         &kScore,
         rings(20, 30, false, 2),
         {{cpp::hitPrize, 1000}, {cpp::perfectBonus, 0}, {cpp::completeBonus, 300}, {cpp::perfectFlag, 0}}},
        {"every ring",
         &kScore,
         rings(30, 30, false, 2),
         {{cpp::hitPrize, 1500}, {cpp::perfectBonus, 1000}, {cpp::completeBonus, 300}, {cpp::perfectFlag, 1}}},
        {"over time with every ring on course 9: 1 a ring, no perfect, 100",
         &kScore,
         rings(30, 30, true, 9),
         {{cpp::hitPrize, 30}, {cpp::perfectBonus, 0}, {cpp::completeBonus, 100}, {cpp::perfectFlag, 0}}},
        {"no rings on a course without rings is perfect",
         &kScore,
         rings(0, 0, false, 4),
         {{cpp::hitPrize, 0}, {cpp::perfectBonus, 1000}, {cpp::perfectFlag, 1}}},
        {"9,999 points and 99 tricks on course 9",
         &kTrick,
         tricks(9999, 99, false, 9),
         {{cpp::trickPrize, 29997}, {cpp::makeBonus, 990}, {cpp::completeBonus, 300}, {cpp::perfectFlag, 0}}},
        {"trick attack over time",
         &kTrick,
         tricks(500, 12, true, 3),
         {{cpp::trickPrize, 0}, {cpp::makeBonus, 0}, {cpp::completeBonus, 300}}},
        {"tricks made read as a signed byte", &kTrick, tricks(0, 200, false, 3), {{cpp::makeBonus, -560}}},
        {"a margin of 59 s and a fraction",
         &kRecord,
         target({1, 30, 0}, {0, 30, 12800}, 4, 6, false, 2),
         {{crp::timeMargin, 59},
          {crp::timeMargin + 2, 12800},
          {crp::timePrize, 1180},
          {crp::speedFanPrize, 40},
          {crp::perfectBonus, 0},
          {crp::perfectFlag, 0},
          {crp::finalPrize, 300}}},
        {"minutes count 60 seconds each",
         &kRecord,
         target({3, 10, 0}, {1, 5, 0}, 0, 2, false, 2),
         {{crp::timePrize, 2500}}},
        {"equal times: no margin, every marker",
         &kRecord,
         target({1, 0, 0}, {1, 0, 0}, 6, 6, false, 5),
         {{crp::timeMargin, 0},
          {crp::timePrize, 0},
          {crp::perfectFlag, 1},
          {crp::perfectBonus, 300},
          {crp::speedFanPrize, 60}}},
        {"over time with every marker on course 9",
         &kRecord,
         target({1, 0, 0}, {1, 20, 0}, 6, 6, true, 9),
         {{crp::timePrize, 0},
          {crp::perfectFlag, 0},
          {crp::perfectBonus, 0},
          {crp::speedFanPrize, 60},
          {crp::finalPrize, 100}}},
        {"a course without coin markers",
         &kRecord,
         target({1, 0, 0}, {0, 50, 0}, 0, 0, false, 2),
         {{crp::perfectFlag, 1}, {crp::perfectBonus, 300}, {crp::speedFanPrize, 0}}},
    };
    for (const SetUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for every case, so no course, flag or racer field from the case before can
        // decide a prize.
        ResultWorld world;
        c.race(world);
        // The race data has to be in place before the frame runs, since the init works out the
        // prizes in that one frame.
        const uint32_t task = world.taskAt(c.screen->init);
        world.frame();
        // timeMargin is a packed time, so reading it as s16 gives the minutes byte and the seconds
        // byte together, which is 59 for 0:59. The fraction is the next halfword, at timeMargin +
        // 2.
        for (const auto& [offset, value] : c.fields)
            EXPECT_EQ(world.field(task, offset), value) << "offset 0x" << std::hex << offset;
        EXPECT_TRUE(world.queued(overlaySpriteQueue).empty()) << "the set-up queues no draws";
        EXPECT_TRUE(world.queued(overlayTextQueue).empty());
        EXPECT_TRUE(world.soundIds().empty());
    }
}

// ---- Timelines without input ----

struct TimelineCase {
    const char* name;
    const Screen* screen;
    std::function<void(ResultWorld&)> race;
    // In all five cases this is the last reveal sound's run plus 31, for example 77 + 31 = 108. An
    // extra row adds one step of 20 runs, which moves 108 to 128.
    int countRun;                         // the run (the set-up is run 1) on which the count starts
    Ids revealSoundRuns;                  // the runs that request sound 26
    std::vector<uint32_t> intro, payout;  // the sprite draws of the first page and of the count
    std::vector<uint32_t> texts;
    // The step reached when the count starts, not the number of sounds. The score attack ends on
    // step 3 with or without the perfect row, though it requests three sounds without it and four
    // with it.
    int lastRevealStep;
};

TEST(RaceResultTimeline, EachPageRevealsItsRowsOnTimeAndAPressBeforeTheCountDoesNothing) {
    // Ten rings hit out of 10 or out of 12: the hit prize is the same and only the perfect row
    // comes or goes, so the timeline differs by that row alone.
    const auto perfectRings = [](bool perfect) {
        return [=](ResultWorld& w) {
            w.memory.set_u16(w.racer() + rp::ringsHit, 10);
            w.memory.set_u16(w.racer() + rp::ringsOnCourse, perfect ? 10 : 12);
        };
    };
    // Uses the world's default course for the target. The margin is 10 seconds in both variants,
    // so only the perfect row separates the two timelines.
    const auto markers = [](bool perfect) {
        return [=](ResultWorld& w) {
            w.setTarget({1, 0, 0});
            w.setElapsed({0, 50, 0});
            w.memory.set_u16(w.racer() + rp::coinMarkersPassed, 3);
            w.memory.set_u16(w.racer() + rp::coinMarkersOnCourse, perfect ? 3 : 5);
        };
    };
    const std::vector<uint32_t> scoreTexts = {addr::drawRaceUiScoreAttackTargetStatus,
                                              addr::drawRaceUiHitPrizePayoutLabels};
    const std::vector<uint32_t> trickTexts = {addr::drawRaceUiTrickAttackResultLabels,
                                              addr::drawRaceUiTrickPrizePayoutLabels};
    const std::vector<uint32_t> recordTexts = {addr::drawRaceUiCourseRecordLapTimeLabel,
                                               addr::drawRaceUiCourseRecordPayoutLabels};
    // The first reveal comes on run 37 and the rest follow 20 runs apart. The trick attack has no
    // race data at all and still reveals four rows, so its rows do not depend on a perfect result.
    // The course record has one row more than the others, which is why it ends on stage 4.
    const std::vector<TimelineCase> cases = {
        {"score attack",
         &kScore,
         perfectRings(false),
         108,
         {37, 57, 77},
         {addr::drawRaceUiScoreAttackPointTotal},
         {addr::drawRaceUiScoreAttackPointTotal, addr::drawRaceUiHitPrizePayoutCounters},
         scoreTexts,
         3},
        {"score attack with every ring: the perfect row 20 frames more",
         &kScore,
         perfectRings(true),
         128,
         {37, 57, 77, 97},
         {addr::drawRaceUiScoreAttackPointTotal},
         {addr::drawRaceUiScoreAttackPointTotal, addr::drawRaceUiHitPrizePayoutCounters},
         scoreTexts,
         3},
        {"trick attack: every row revealed",
         &kTrick,
         [](ResultWorld&) {},
         128,
         {37, 57, 77, 97},
         {addr::drawRaceUiTrickAttackTotals},
         {addr::drawRaceUiTrickAttackTotals, addr::drawRaceUiTrickPrizePayoutCounters},
         trickTexts,
         3},
        {"course record",
         &kRecord,
         markers(false),
         128,
         {37, 57, 77, 97},
         {addr::drawRaceUiCourseRecordElapsedTime},
         {addr::drawRaceUiCourseRecordElapsedTime, addr::drawRaceUiCourseRecordPayoutCounters},
         recordTexts,
         4},
        {"course record with every marker",
         &kRecord,
         markers(true),
         148,
         {37, 57, 77, 97, 117},
         {addr::drawRaceUiCourseRecordElapsedTime},
         {addr::drawRaceUiCourseRecordElapsedTime, addr::drawRaceUiCourseRecordPayoutCounters},
         recordTexts,
         4},
    };
    for (const TimelineCase& c : cases) {
        // Each case runs twice with the same expected timeline. With A down on all these runs, any
        // early confirm or skip would show up as another sound, a shifted run or the exit bit.
        for (bool pressing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pressing ? ", A held" : ""));
            ResultWorld world;
            c.race(world);
            const uint32_t task = world.taskAt(c.screen->init, 2);
            Ids soundRuns;
            // The loop stops one run short of countRun. The callback is switched at the end of run
            // countRun - 1, so the task already points at the count although the count has not yet
            // run.
            for (int run = 1; run < c.countRun; ++run) {
                world.press(0, pressing ? kButtonA : 0);
                world.frame();
                // Sound 26 alone is allowed here. A confirm would request 24 and the end of the
                // count 2, so an accepted press fails at this line with its run number.
                for (int id : world.soundIds()) {
                    EXPECT_EQ(id, 26) << "run " << run;
                    soundRuns.push_back(run);
                }
                // Run 2 is the first after the silent set-up. The labels are queued from this run
                // on, long before the first amount row is revealed on run 37.
                if (run == 2) {
                    EXPECT_EQ(world.queued(overlaySpriteQueue), c.intro);
                    EXPECT_EQ(world.queued(overlayTextQueue), c.texts);
                }
                // Together with the check after the loop this pins the switch to one run: the
                // count is not yet the callback after run countRun - 2 and is after run countRun -
                // 1.
                if (run == c.countRun - 2) {
                    EXPECT_NE(world.callback(task), c.screen->count);
                }
            }
            EXPECT_EQ(soundRuns, c.revealSoundRuns);
            EXPECT_EQ(world.callback(task), c.screen->count);
            // The queues still hold what the loop's last frame queued, so this sees the payout
            // page complete, with the counters added to the first page's draw, before any money is
            // counted.
            EXPECT_EQ(world.queued(overlaySpriteQueue), c.payout);
            EXPECT_EQ(world.queued(overlayTextQueue), c.texts);
            // The course record keeps its stage at an offset of its own. Reading cpp::revealStep
            // from its task would test some other field.
            EXPECT_EQ(world.field(task, c.screen == &kRecord ? crp::revealStage : cpp::revealStep), c.lastRevealStep);
            // The fade has to be complete at 255 before the count starts, whatever was pressed on
            // the way.
            EXPECT_EQ(world.field(task, c.screen == &kRecord ? crp::fadeAlpha : cpp::fadeAlpha), 255);
            EXPECT_EQ(world.exitBits(), 0u);
        }
    }
}

// ---- The count ----

struct CountCase {
    const char* name;
    const Screen* screen;
    // In the order of the screen's prizes list. They are written straight into the task's fields,
    // so a case can hold amounts that no race has to produce.
    std::vector<int> prizes;
    int32_t money;
    int pressFrame;  // the count frame (from 1) with A newly pressed; 0 none
    int frames;      // count frames until the confirm phase
    int32_t finalMoney;
    // May be shorter than the count, and frames past its end are not compared. An empty inner list
    // demands silence on that frame, while an empty outer list checks no sounds at all.
    std::vector<Ids> sounds;  // of the first count frames
};

TEST(RaceResultCount, PrizesCountEightAFrameSideBySideAndAPaysEveryRowAtOnce) {
    // Rows are paid together at 8 a frame, so the largest row sets the length: 64 takes 8 frames,
    // 300 takes 38 with 4 left for the last, and 1180 takes 148. Sound 26 ticks on frames 1, 4, 7
    // and so on, and sound 2 marks the end, so a count that ends on a tick frame requests both.
    // With A the whole rest is paid at once: 5 + 1000 + 1000 + 300 = 2305 after one frame.
    const std::vector<CountCase> cases = {
        {"ticks on the first frame and every third",
         &kScore,
         {64, 0, 0},
         0,
         0,
         8,
         64,
         {{26}, {}, {}, {26}, {}, {}, {26}, {2}}},
        {"three rows side by side", &kScore, {20, 12, 300}, 0, 0, 38, 332, {{26}, {}, {}}},
        {"A in the first frame pays every row in that frame", &kScore, {1000, 1000, 300}, 5, 1, 1, 2305, {{26, 2}}},
        {"money 999,990 with 1,500 to pay ends at 999,999", &kScore, {1200, 0, 300}, 999990, 0, 150, 999999, {}},
        {"trick attack: A on the third frame", &kTrick, {29997, 990, 300}, 0, 3, 3, 31287, {{26}, {}, {2}}},
        {"nothing to pay ends at once", &kTrick, {0, 0, 0}, 7, 0, 1, 7, {{26, 2}}},
        {"four rows of the course record", &kRecord, {1180, 40, 300, 300}, 0, 0, 148, 1820, {{26}, {}, {}, {26}}},
        {"the course record at the cap", &kRecord, {1180, 40, 0, 300}, 999990, 0, 148, 999999, {}},
        {"the course record's A", &kRecord, {1180, 40, 300, 300}, 0, 2, 2, 1820, {{26}, {2}}},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResultWorld world;
        world.setMoney(c.money);
        // The task starts directly in the count phase, so no init runs and the prizes written next
        // are the only amounts it has to pay.
        const uint32_t task = world.taskAt(c.screen->count);
        for (size_t i = 0; i < c.prizes.size(); ++i)
            world.memory.set_u16(task + c.screen->prizes[i], static_cast<uint16_t>(c.prizes[i]));
        int frames = 0;
        int32_t before = c.money;
        // The 1000-frame limit only stops a count that never ends. The longest case in the table
        // needs 150 frames, so reaching the limit fails the frame check below.
        while (world.callback(task) == c.screen->count && frames < 1000) {
            ++frames;
            // The buttons are set before every frame, with 0 on all but the chosen one, so A is a
            // new press for exactly one count frame.
            world.press(0, frames == c.pressFrame ? kButtonA : 0);
            world.frame();
            const Ids ids = world.soundIds();
            // frames counts from 1 while the list is indexed from 0, hence the step back by one.
            if (static_cast<size_t>(frames) <= c.sounds.size()) {
                EXPECT_EQ(ids, c.sounds[static_cast<size_t>(frames) - 1]) << "count frame " << frames;
            }
            EXPECT_LE(world.money(), 999999);
            // Checked against the frame before and not just at the end, so money that overshoots
            // the cap and is pulled back, or dips on the way, is caught on the frame where it
            // happens.
            EXPECT_GE(world.money(), before) << "the money never falls";
            before = world.money();
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(world.money(), c.finalMoney);
        // With 999,990 in hand and 1,500 to pay only 9 can be added, yet the rows must still reach
        // 0. The count ends when the rows are empty, so stopping them at the cap would leave the
        // screen stuck.
        for (uint32_t prize : c.screen->prizes)
            EXPECT_EQ(world.field(task, prize), 0) << "every row runs down to 0, past the cap too";
        EXPECT_EQ(world.callback(task), c.screen->waitForConfirm);
        // The press that ended the count does not confirm; a later one does.
        world.press(0, 0);
        world.frame();
        EXPECT_TRUE(world.soundIds().empty());
        EXPECT_EQ(world.callback(task), c.screen->waitForConfirm);
        world.press(0, kButtonA);
        world.frame();
        EXPECT_EQ(world.soundIds(), Ids{24});
        // The confirm must not pay anything a second time, so the money has to be the same as when
        // the count ended.
        EXPECT_EQ(world.money(), c.finalMoney);
    }
}

// ---- The confirms ----

TEST(RaceResultConfirm, ARecordRowLeadsToTheTopFivePageAndOnlyTheLastConfirmSetsTheBit) {
    // Starts every screen in its wait phase, skipping the intro and the count, to follow the
    // confirms alone for each kind of record row.
    for (const Screen* screen : {&kScore, &kTrick, &kRecord}) {
        // 0xFFFF is no row: the row compares unsigned.
        for (uint16_t row : {uint16_t{0}, uint16_t{4}, uint16_t{5}, uint16_t{0xFFFF}}) {
            SCOPED_TRACE(std::string(screen->name) + ", record row " + std::to_string(row));
            ResultWorld world;
            // No prize fields are set, since the wait phase is only expected to watch for A and
            // choose the next phase by the row.
            const uint32_t task = world.taskAt(screen->waitForConfirm, row);
            world.frame();
            EXPECT_EQ(world.callback(task), screen->waitForConfirm) << "waits for A";
            world.press(0, kButtonA);
            world.frame();
            EXPECT_EQ(world.soundIds(), Ids{24});
            // The variable is unsigned, as the comparison in the screens must be: 0xFFFF is 65535
            // and fails the test, while a signed reading would give -1 and pass as a row.
            const bool record = row < 5;
            // The exit bit belongs to the last confirm. With no record that is this one, and with
            // a record it has to wait for the confirm of the top-five page.
            EXPECT_EQ(world.exitBits(), record ? 0u : 0x10u);
            EXPECT_EQ(world.callback(task), record ? screen->recordsWait : screen->payoutConfirmed);
            if (record) {
                // back() is the last draw queued on the frame, and the top-five page is expected
                // in that place. The callback changes on this frame, but its draws were queued by
                // the phase that is ending.
                EXPECT_NE(world.queued(overlaySpriteQueue).back(), screen->recordsDraw)
                    << "the switching frame still draws the payout page";
                // No new press call is made. A stays down and counts again, so the page is queued
                // and confirmed within this one frame.
                world.frame();
                EXPECT_EQ(world.queued(overlaySpriteQueue).back(), screen->recordsDraw);
                EXPECT_EQ(world.soundIds(), Ids{24}) << "A held: a new press every frame here";
                EXPECT_EQ(world.exitBits(), 0x10u);
                EXPECT_EQ(world.callback(task), screen->recordsConfirmed);
            }
            // A is still down on this extra frame, which is what makes the silence below
            // meaningful.
            world.frame();
            EXPECT_TRUE(world.soundIds().empty()) << "the last phase takes no input";
            EXPECT_TRUE(world.live(task)) << "and never removes the task";
        }
    }
}

// ---- The pages' draws ----

using Callback = decltype(fn::noopRaceHudCallback);

struct DrawCase {
    const char* name;
    Callback draw;
    // Gets the task as well as the world, because some draws read the racer or the session and
    // others read the task's own fields.
    std::function<void(ResultWorld&, uint32_t task)> set;
    Draws expected;
};

// Compares each draw's full output in order: image, palette and position. An extra, missing or
// reordered image fails as surely as a misplaced one.
TEST(RaceResultDraws, EveryDrawPlacesItsImagesAndLabelsAsThePageLaysThemOut) {
    // The course is left at the world's default here. These page draws are told apart by the rings
    // and the over-time flag.
    const auto rings = [](int hit, int onCourse, bool overTime) {
        return [=](ResultWorld& w, uint32_t) {
            w.memory.set_u16(w.racer() + rp::ringsHit, static_cast<uint16_t>(hit));
            w.memory.set_u16(w.racer() + rp::ringsOnCourse, static_cast<uint16_t>(onCourse));
            w.setOverTime(overTime);
        };
    };
    // Writes any task fields by offset, and then the money and the over-time flag. Fields a case
    // does not list stay as the task was created, so a case relies on the flag and step it names.
    const auto fields = [](std::vector<std::pair<uint32_t, int>> values, int32_t money, bool overTime) {
        return [=](ResultWorld& w, uint32_t task) {
            for (const auto& [offset, value] : values)
                w.memory.set_u16(task + offset, static_cast<uint16_t>(value));
            w.setMoney(money);
            w.setOverTime(overTime);
        };
    };
    // The two totals live in the racer's record, not in the task, so the task argument is unused.
    const auto trickTotals = [](int points, int made) {
        return [=](ResultWorld& w, uint32_t) {
            w.memory.set_u16(w.racer() + rp::trickScoreCounter, static_cast<uint16_t>(points));
            w.memory.set_u8(w.racer() + rp::trickResult, static_cast<uint8_t>(made));
        };
    };
    // The target is 1:05.33, as 0x21 is 33 in the fraction's upper byte, and the margin is
    // 0:09.07. The margin is stored in the task directly instead of being worked out, so the label
    // draw is tested apart from the init.
    const auto targetPage = [](bool overTime, bool perfect) {
        return [=](ResultWorld& w, uint32_t task) {
            w.setOverTime(overTime);
            w.setTarget({1, 5, 0x2100});
            storeRacePackedTime(w.rdram(), task + crp::timeMargin, {0, 9, 0x0700});
            w.memory.set_u16(task + crp::perfectFlag, perfect ? 1 : 0);
        };
    };
    // An amount stands 9 pixels below its label: labels at -80, -40, 0 and 40 go with amounts at
    // -71, -31, 9 and 49. Without the perfect row the score attack starts 20 lower with one row
    // less. The course record spaces its rows by 32 and keeps its first row in place. Cases
    // without the perfect flag still hold a nonzero perfect bonus, to show that the flag and not
    // the amount decides the row. Trick totals move 4 pixels left for each further digit, so one
    // digit starts at -80 and four at -92.
    const std::vector<DrawCase> cases = {
        {"rings hit: image 32, the first character unless a space, the second",
         fn::drawRaceUiScoreAttackPointTotal,
         rings(7, 30, false),
         {hud(32, ownPalette(32), -108, -36), glyph('7', -68, -28)}},
        {"three-digit rings show their first two characters",
         fn::drawRaceUiScoreAttackPointTotal,
         rings(123, 200, false),
         {hud(32, ownPalette(32), -108, -36), glyph('1', -76, -28), glyph('2', -68, -28)}},
        {"the course's rings", fn::drawRaceUiScoreAttackTargetStatus, rings(7, 30, false),
         text("OF", 6, -84, -20) + text("30", 6, -60, -20)},
        {"the course's rings over time", fn::drawRaceUiScoreAttackTargetStatus, rings(7, 30, true),
         text("OF", 6, -84, -20) + text("30", 6, -60, -20) + text("OT", 4, -104, -4)},
        {"perfect labels from y -80", fn::drawRaceUiHitPrizePayoutLabels, fields({{cpp::perfectFlag, 1}}, 0, false),
         text("H", 5, -12, -80) + text("P", 5, -12, -40) + text("C", 5, -8, 0) + text("M", 5, 4, 40)},
        {"over-time labels from y -60", fn::drawRaceUiHitPrizePayoutLabels, fields({}, 0, true),
         text("O", 5, -8, -60) + text("C", 5, -8, -20) + text("M", 5, 4, 20)},
        {"perfect amounts from y -71", fn::drawRaceUiHitPrizePayoutCounters,
         fields({{cpp::perfectFlag, 1},
                 {cpp::revealStep, 3},
                 {cpp::hitPrize, 40},
                 {cpp::perfectBonus, 9},
                 {cpp::completeBonus, 300}},
                7, false),
         amount("40", 32, -71) + amount("9", 32, -31) + amount("300", 32, 9) + amount("7", 24, 49)},
        {"amounts without the perfect row, revealed to step 2", fn::drawRaceUiHitPrizePayoutCounters,
         fields({{cpp::revealStep, 2}, {cpp::hitPrize, 0}, {cpp::perfectBonus, 9}, {cpp::completeBonus, 100}}, 7,
                false),
         amount("0", 32, -51) + amount("100", 32, -11)},
        {"the score attack's row labels", fn::drawRaceUiScoreAttackHitLabels, fields({}, 0, false),
         text("1", 6, 32, -72) + text("2", 6, 32, -40) + text("3", 6, 32, -8) + text("4", 4, 32, 24) +
             text("5", 4, 32, 56)},
        {"trick points below 10 from -80, tricks from 10 at -84 in palette 14", fn::drawRaceUiTrickAttackTotals,
         trickTotals(5, 12), Draws{glyph('5', -80, -55), glyph('1', 14, -84, -19), glyph('2', 14, -76, -19)}},
        {"trick points from 1,000 from -92", fn::drawRaceUiTrickAttackTotals, trickTotals(1234, 9),
         Draws{glyph('1', -92, -55), glyph('2', -84, -55), glyph('3', -76, -55), glyph('4', -68, -55),
               glyph('9', 14, -80, -19)}},
        {"the trick attack's result labels over time", fn::drawRaceUiTrickAttackResultLabels, fields({}, 0, true),
         text("PT", 6, -104, -64) + text("TR", 5, -100, -28) + text("OT", 4, -108, 8)},
        {"the trick attack's payout labels", fn::drawRaceUiTrickPrizePayoutLabels, fields({}, 0, false),
         text("T", 5, -12, -80) + text("K", 5, -8, -40) + text("C", 5, -8, 0) + text("M", 5, -12, 40)},
        {"the trick attack's amounts at fixed heights", fn::drawRaceUiTrickPrizePayoutCounters,
         fields({{cpp::revealStep, 3}, {cpp::trickPrize, 30}, {cpp::makeBonus, 0}, {cpp::completeBonus, 300}}, 12,
                false),
         amount("30", 32, -71) + amount("0", 32, -31) + amount("300", 32, 9) + amount("12", 24, 49)},
        {"the trick attack's row labels", fn::drawRaceUiTrickAttackPointLabels, fields({}, 0, false),
         text("1", 6, 48, -72) + text("2", 6, 48, -40) + text("3", 6, 48, -8) + text("4", 4, 48, 24) +
             text("5", 4, 48, 56)},
        {"the course record's elapsed time", fn::drawRaceUiCourseRecordElapsedTime,
         [](ResultWorld& w, uint32_t task) {
             // The fraction 0x0300 is 3 hundredths, as the upper byte is the part shown.
             w.setElapsed({1, 2, 0x0300});
             // An alpha below 255 adds the fade commands around the draw. The images, palettes and
             // positions are still expected as they would be without a fade.
             w.memory.set_u16(task + crp::fadeAlpha, 128);
         },
         packedTime(1, 2, 3, 12, -104, -55)},
        {"the course record's label", fn::drawRaceUiCourseRecordLapTimeLabel, fields({}, 0, false),
         text("E", 5, -112, -64)},
        {"target time and margin, no perfect", fn::drawRaceUiCourseRecordPayoutLabels, targetPage(false, false),
         text("G", 7, -104, -31) + text("1:05.33", 7, -104, -22) + text("D", 7, -104, -8) +
             text("-0:09.07", 7, -108, 1) + text("T", 5, -8, -80) + text("S", 5, -12, -48) + text("F", 5, -8, -16) +
             text("M", 5, -12, 16)},
        {"over time with the perfect row", fn::drawRaceUiCourseRecordPayoutLabels, targetPage(true, true),
         text("OT", 4, -104, -36) + text("T", 5, -8, -80) + text("S", 5, -12, -48) + text("P", 5, -12, -16) +
             text("F", 5, -8, 16) + text("M", 5, -12, 48)},
        {"every row with the perfect bonus", fn::drawRaceUiCourseRecordPayoutCounters,
         fields({{crp::revealStage, 4},
                 {crp::perfectFlag, 1},
                 {crp::timePrize, 1180},
                 {crp::speedFanPrize, 40},
                 {crp::perfectBonus, 300},
                 {crp::finalPrize, 100}},
                5, false),
         amount("1180", 32, -71) + amount("40", 32, -39) + amount("300", 32, -7) + amount("100", 32, 25) +
             amount("5", 24, 57)},
        {"the rows move up without the perfect bonus", fn::drawRaceUiCourseRecordPayoutCounters,
         fields({{crp::revealStage, 4},
                 {crp::timePrize, 0},
                 {crp::speedFanPrize, 40},
                 {crp::perfectBonus, 300},
                 {crp::finalPrize, 300}},
                5, false),
         amount("0", 32, -71) + amount("40", 32, -39) + amount("300", 32, -7) + amount("5", 24, 25)},
        {"the time prize alone at stage 0", fn::drawRaceUiCourseRecordPayoutCounters,
         fields({{crp::timePrize, 20}, {crp::speedFanPrize, 40}}, 5, false), amount("20", 32, -71)},
        {"the course stats' title", fn::drawRaceUiCourseStatsLapTimeLabel, [](ResultWorld&, uint32_t) {},
         text("LAP", 5, -116, -60)},
        {"the course stats' time", fn::drawRaceUiCourseStatsElapsedTime,
         [](ResultWorld& w, uint32_t) { w.setElapsed({0, 48, 0x6300}); }, packedTime(0, 48, 99, 12, -108, -48)},
    };
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResultWorld world;
        // The task's own callback does nothing, so no phase can alter the fields between setting
        // them and drawing.
        const uint32_t task = world.taskAt(addr::noopRaceHudCallback);
        c.set(world, task);
        const Draws drawn = world.drawWith(c.draw, task);
        EXPECT_EQ(drawn, c.expected);
        // A failed vector comparison is hard to read, so the images actually drawn are listed one
        // by one, in a readable form.
        if (drawn != c.expected) {
            for (const Drawn& d : drawn)
                ADD_FAILURE() << hud_test::describe(d);
        }
    }
}

// ---- The top-five pages ----

// One page of five records: where its values and holders are in port 0's image
// and where it draws them.
struct Page {
    const char* name;
    Callback draw;
    // Row and value are in the page's own terms: a count, a score, or a time packed as decimal
    // digits. The setter applies the page's entry size and the current course, so setCourse must
    // come first.
    std::function<void(ResultWorld&, uint32_t row, uint32_t value)> setValue;
    uint32_t holders;           // save image offset of the holder bytes
    // valueFrom is included and valueTo is not. On all four pages the range ends left of
    // characterX, so holder images are not mistaken for value glyphs.
    double valueFrom, valueTo;  // x range of the value's glyphs
    double characterX, boardX;
};

// The decimal form splits by position: 10203 is 1 minute, 2 seconds and 3 hundredths, stored with
// fraction 0x0300. The time is written for the current course.
void setTime(ResultWorld& w, uint32_t table, uint32_t row, uint32_t value) {
    // value: minutes x 10,000 + seconds x 100 + hundredths
    const RacePackedTime time{static_cast<int8_t>(value / 10000), static_cast<int8_t>(value / 100 % 100),
                              static_cast<int16_t>((value % 100) << 8)};
    // Five times of 4 bytes make 20 bytes a course, so row 2 of course 3 lies 68 bytes into the
    // table.
    storeRacePackedTime(w.rdram(), kImage + table + 20 * w.course() + 4 * row, time);
}

// Both time pages share one layout and differ in their tables. The strides follow from five
// entries a course: 5 bytes for counts, 10 for scores and 20 for times. The record tests refer to
// the pages by position, so their order matters.
const std::vector<Page> kPages = {
    {"score attack", fn::drawRaceUiScoreAttackCourseValues,
     [](ResultWorld& w, uint32_t row, uint32_t value) {
         w.memory.set_u8(kImage + save::scoreAttackCounts + 5 * w.course() + row, static_cast<uint8_t>(value));
     },
     save::scoreAttackHolders, 16, 32, 70, 88},
    {"trick attack", fn::drawRaceUiTrickAttackCourseValues,
     [](ResultWorld& w, uint32_t row, uint32_t value) {
         // Scores are 2 bytes each, so the row counts double here where the count table above uses
         // it as it is.
         w.memory.set_u16(kImage + save::trickAttackScores + 10 * w.course() + 2 * row, static_cast<uint16_t>(value));
     },
     save::trickAttackHolders, 16, 48, 64, 84},
    {"course record", fn::drawRaceUiCourseRecordRows,
     [](ResultWorld& w, uint32_t row, uint32_t value) { setTime(w, save::courseRecordTimes, row, value); },
     save::courseRecordHolders, 16, 72, 88, 108},
    {"course stats", fn::drawRaceUiCourseStatsRows,
     [](ResultWorld& w, uint32_t row, uint32_t value) { setTime(w, save::timeTrialTimes, row, value); },
     save::timeTrialHolders, 16, 72, 88, 108},
};

TEST(RaceResultRecords, TheRaceRowBlinksInPalette16OnOddFramesAndNoRowBlinksWithout) {
    for (const Page& page : kPages) {
        // First, middle and last row, then 5 for no record, with which both frames must show every
        // row in its plain palette.
        for (uint16_t recordRow : {uint16_t{0}, uint16_t{2}, uint16_t{4}, uint16_t{5}}) {
            // One even and one odd frame number, since the blink depends on the lowest bit alone.
            for (int counter : {6, 7}) {
                SCOPED_TRACE(std::string(page.name) + ", record row " + std::to_string(recordRow) + ", frame " +
                             std::to_string(counter));
                ResultWorld world;
                world.setCourse(3);
                for (uint32_t r = 0; r < 5; ++r) {
                    // The rows get 55, 44, 33, 22 and 11, so each has two digits and differs from
                    // the others. On the time pages these are hundredths.
                    page.setValue(world, r, 55 - 11 * r);
                    // 8 x r + r puts board r and character r in one byte, so row 2 holds 18 and
                    // should show images 83 and 126. The 3 in the offset has to match the course
                    // set above.
                    world.memory.set_u8(kImage + page.holders + 5 * 3 + r, static_cast<uint8_t>(8 * r + r));
                }
                world.memory.set_u16(renderFrameCounter, static_cast<uint16_t>(counter));
                const uint32_t task = world.taskAt(addr::noopRaceHudCallback, recordRow);
                const Draws drawn = world.drawWith(page.draw, task);
                for (uint32_t r = 0; r < 5; ++r) {
                    // Rows are 32 pixels apart from -80, which gives -80, -48, -16, 16 and 48.
                    // Each draw is assigned to its row by this exact y.
                    const double y = -80 + 32.0 * r;
                    // The first three rows use palette 12 and the last two 13 when they do not
                    // blink.
                    const int own = r < 3 ? 12 : 13;
                    // Only the value glyphs change palette. The rank, character and board images
                    // are compared with their own palettes below, on odd frames and in the record
                    // row too.
                    const int want = r == recordRow && counter % 2 == 1 ? 16 : own;
                    size_t values = 0;
                    bool rank = false, character = false, board = false;
                    for (const Drawn& d : drawn) {
                        if (d.y != y)
                            continue;
                        if (d.x >= page.valueFrom && d.x < page.valueTo) {
                            EXPECT_EQ(d.palette, want) << "row " << r << ": " << hud_test::describe(d);
                            ++values;
                        }
                        rank =
                            rank || d == hud(static_cast<int>(119 + r), ownPalette(static_cast<int>(119 + r)), -8, y);
                        character = character || d == hud(static_cast<int>(81 + r),
                                                          ownPalette(static_cast<int>(81 + r)), page.characterX, y);
                        board = board || d == hud(static_cast<int>(124 + r), ownPalette(static_cast<int>(124 + r)),
                                                  page.boardX, y);
                    }
                    // The palette check above sits inside a condition, so a row with no value
                    // drawn would pass it unseen. This makes sure at least one glyph was examined.
                    EXPECT_GT(values, 0u) << "row " << r;
                    EXPECT_TRUE(rank && character && board) << "row " << r;
                }
            }
        }
    }
}

// Checks exact glyph positions in row 1 alone, with no blinking, where the blink test looks only
// at palettes and at the images beside the values.
TEST(RaceResultRecords, EachPageDrawsItsStoredValuesWhereThePageLaysThemOut) {
    ResultWorld world;
    world.setCourse(3);
    // All four values go to the same row of course 3 in different tables, so a page reading a
    // neighbour's table would show the wrong digits.
    kPages[0].setValue(world, 1, 42);
    kPages[1].setValue(world, 1, 765);
    kPages[2].setValue(world, 1, 10203);
    kPages[3].setValue(world, 1, 20459);
    const uint32_t task = world.taskAt(addr::noopRaceHudCallback, 5);
    // Keeps the drawn order and drops the other rows, as y -48 is row 1.
    const auto row1 = [&](const Page& page) {
        Draws out;
        for (const Drawn& d : world.drawWith(page.draw, task))
            if (d.y == -48)
                out.push_back(d);
        return out;
    };
    const Drawn rank = hud(120, ownPalette(120), -8, -48);
    // The count 42 fills a two-digit field from x 16. The holder bytes are left unset, and images
    // 81 and 124 are what a byte of 0 selects, character 0 and board 0.
    EXPECT_EQ(row1(kPages[0]), (Draws{rank, glyph('4', 12, 16, -48), glyph('2', 12, 24, -48),
                                      hud(81, ownPalette(81), 70, -48), hud(124, ownPalette(124), 88, -48)}));
    // The score 765 starts at x 24 and not 16: the field is four characters wide and a shorter
    // value keeps to its right edge, with nothing drawn for the padding.
    EXPECT_EQ(row1(kPages[1]), (Draws{rank, glyph('7', 12, 24, -48), glyph('6', 12, 32, -48), glyph('5', 12, 40, -48),
                                      hud(81, ownPalette(81), 64, -48), hud(124, ownPalette(124), 84, -48)}));
    // 10203 was stored, so 1:02.03 is expected, and the page after it shows 20459 as 2:04.59.
    EXPECT_EQ(row1(kPages[2]), (Draws{rank} + packedTime(1, 2, 3, 12, 16, -48) +
                                Draws{hud(81, ownPalette(81), 88, -48), hud(124, ownPalette(124), 108, -48)}));
    EXPECT_EQ(row1(kPages[3]), (Draws{rank} + packedTime(2, 4, 59, 12, 16, -48) +
                                Draws{hud(81, ownPalette(81), 88, -48), hud(124, ownPalette(124), 108, -48)}));
}

struct HolderCase {
    uint32_t sheetImages;
    uint8_t holder;
    // Whether each image is expected at all. The two are judged separately, so a board past the
    // sheet must not take the character with it.
    bool character, board;
};

// Holder bytes come from the Controller Pak: an image past the sheet's entries
// is left out, and every image the sheet has is drawn as before.
TEST(RaceResultRecords, AHolderImagePastTheSheetIsLeftOutAndTheOthersDrawAsBefore) {
    // A holder byte selects character image 81 + (byte & 7) and board image 124 + (byte >> 3), and
    // a sheet of n images ends at n - 1. With 128 images, 0x1F gives board 127, the last one, and
    // 0x27 gives 128, one too many. With 86 images, character 4 is image 85 and fits, character 5
    // is 86 and does not, and no board fits.
    const std::vector<HolderCase> cases = {
        {160, 0xFF, true, true},   // board 155 of 160
        {128, 0x1F, true, true},   // character 88, board 127
        {128, 0x27, true, false},  // board 128
        {86, 0x04, true, false},   // character 85
        {86, 0x05, false, false},  // character 86
    };
    for (const Page& page : kPages) {
        for (const HolderCase& c : cases) {
            SCOPED_TRACE(std::string(page.name) + ", " + std::to_string(c.sheetImages) + " images, holder " +
                         std::to_string(c.holder));
            ResultWorld world;
            world.setCourse(1);
            // The world already has a sheet of kHudImageCount images, so the short one is set up
            // only for a case that asks for another size.
            if (c.sheetImages != hud_test::kHudImageCount)
                world.useShortHudSheet(c.sheetImages);
            // Offset 5 is the first row of course 1, as each course has five holder bytes.
            world.memory.set_u8(kImage + page.holders + 5, c.holder);
            const uint32_t task = world.taskAt(addr::noopRaceHudCallback, 5);
            bool character = false, board = false;
            for (const Drawn& d : world.drawWith(page.draw, task)) {
                // Only row 0 has the case's holder. The other rows are skipped, since their images
                // depend on bytes this test does not set.
                if (d.y != -80)
                    continue;
                // Found by position first and then checked by index, so a wrong image drawn in the
                // right place fails instead of counting as missing.
                if (d.x == page.characterX) {
                    EXPECT_EQ(d.index, 81 + (c.holder & 7));
                    character = true;
                }
                if (d.x == page.boardX) {
                    EXPECT_EQ(d.index, 124 + (c.holder >> 3));
                    board = true;
                }
            }
            EXPECT_EQ(character, c.character);
            EXPECT_EQ(board, c.board);
        }
    }
}

// ---- The fade words ----

struct FadeCase {
    Callback draw;
    // This is a task offset, not an alpha value. 0 matches none of the tested fields, so such a
    // draw is expected without the wrapper in every round.
    uint32_t alpha;  // the field the draw fades by; 0: drawn without the wrapper
};

// Runs each draw once for every alpha field, with just that field at 128. A draw that read another
// screen's or another line's alpha would be wrapped in the wrong round.
TEST(RaceResultFade, AFadedDrawWrapsItselfBelowOpacityByItsOwnAlphaAndTheOthersNever) {
    namespace cs = course_stats;
    const std::vector<FadeCase> cases = {
        {fn::drawRaceUiScoreAttackPointTotal, cpp::fadeAlpha},
        {fn::drawRaceUiScoreAttackTargetStatus, cpp::fadeAlpha},
        {fn::drawRaceUiHitPrizePayoutLabels, cpp::fadeAlpha},
        {fn::drawRaceUiHitPrizePayoutCounters, 0},
        {fn::drawRaceUiScoreAttackCourseValues, 0},
        {fn::drawRaceUiScoreAttackHitLabels, 0},
        {fn::drawRaceUiTrickAttackTotals, cpp::fadeAlpha},
        {fn::drawRaceUiTrickAttackResultLabels, cpp::fadeAlpha},
        {fn::drawRaceUiTrickPrizePayoutLabels, cpp::fadeAlpha},
        {fn::drawRaceUiTrickPrizePayoutCounters, 0},
        {fn::drawRaceUiTrickAttackCourseValues, 0},
        {fn::drawRaceUiTrickAttackPointLabels, 0},
        {fn::drawRaceUiCourseRecordElapsedTime, crp::fadeAlpha},
        {fn::drawRaceUiCourseRecordLapTimeLabel, crp::fadeAlpha},
        {fn::drawRaceUiCourseRecordPayoutLabels, crp::fadeAlpha},
        {fn::drawRaceUiCourseRecordPayoutCounters, 0},
        {fn::drawRaceUiCourseRecordRows, 0},
        {fn::drawRaceUiCourseStatsLapTimeLabel, cs::titleAlpha},
        {fn::drawRaceUiCourseStatsElapsedTime, cs::timeAlpha},
        {fn::drawRaceUiCourseStatsRows, 0},
        {fn::drawRaceUiResultAwardBadge, 0},
    };
    using phc::test::gbi::Command;
    // The four commands expected ahead of a faded draw. The low byte of the last one is the alpha,
    // 0x80 for the 128 stored in the task, so this also proves that the value is passed on.
    const std::vector<Command> wrapper = {
        {0xE7000000, 0}, {0xFC119623, 0xFF2FFFFF}, {0xB900031D, 0x00504240}, {0xFA000000, 0xFFFFFF80}};
    const std::vector<uint32_t> alphas = {cpp::fadeAlpha, crp::fadeAlpha, cs::titleAlpha, cs::timeAlpha};
    for (size_t i = 0; i < cases.size(); ++i) {
        const FadeCase& c = cases[i];
        // The fields are compared by offset, so two names that share an offset would be treated as
        // the same field.
        for (uint32_t faded : alphas) {
            SCOPED_TRACE("case " + std::to_string(i) + ", alpha 128 at +0x" + std::to_string(faded));
            ResultWorld world;
            const uint32_t task = world.taskAt(addr::noopRaceHudCallback, 5);
            for (uint32_t a : alphas)
                world.memory.set_u16(task + a, 255);
            // The course record keeps its margin where the others keep an alpha.
            world.memory.set_u16(task + faded, 128);
            // The cursor before and after the call bounds the commands this draw wrote, so nothing
            // written earlier can be taken for a wrapper.
            const uint32_t from = world.cursor();
            world.call(c.draw, {task});
            const std::vector<Command> words = phc::test::gbi::read_commands(world.rdram(), from, world.cursor());
            const bool wrapped = c.alpha == faded;
            if (wrapped) {
                // Four opening commands and one closing one make five, so more than five means
                // something was drawn between them. It is an ASSERT because the next line takes
                // begin() + 4, which needs that many words.
                ASSERT_GT(words.size(), 5u);
                EXPECT_EQ(std::vector<Command>(words.begin(), words.begin() + 4), wrapper);
                EXPECT_EQ(words.back(), (Command{0x06000000, 0x800DEFF8}));
            } else {
                // Searches the whole output and not just its start, because a wrapper around a
                // later part of the draw would be wrong as well.
                for (const Command& w : words) {
                    EXPECT_NE(w.w0, 0xFC119623u);
                    EXPECT_NE(w.w0, 0x06000000u);
                }
            }
        }
    }
}

// ---- The course stats and the badge ----

TEST(RaceResultCourseStats, TitleAndTimeFadeHoldThenTheRecordsAndTheConfirmStartTogether) {
    // Follows this screen run by run: the title fades in, then the time, then a hold of 30 runs,
    // and only then do the record rows and the confirm come in.
    ResultWorld world;
    const uint32_t task = createCallbackTaskWithUserId(world.rdram(), addr::initRaceUiCourseStats, 6, 100, 1);
    namespace cs = course_stats;
    const std::vector<uint32_t> title = {addr::drawRaceUiCourseStatsLapTimeLabel};
    const std::vector<uint32_t> time = {addr::drawRaceUiCourseStatsElapsedTime};
    const std::vector<uint32_t> timeAndRows = {addr::drawRaceUiCourseStatsElapsedTime, addr::drawRaceUiCourseStatsRows};
    // A held from the first run: only the wait phase reads it.
    world.press(0, kButtonA);
    // Run 1 is the init. Runs 2 to 17 fade the title, 18 to 33 fade the time and 34 to 63 are the
    // hold, so 63 is the last run on which the held A must have no effect.
    for (int run = 1; run <= 63; ++run) {
        world.frame();
        SCOPED_TRACE("run " + std::to_string(run));
        EXPECT_TRUE(world.soundIds().empty());
        EXPECT_EQ(world.exitBits(), 0u);
        if (run == 1) {
            EXPECT_TRUE(world.queued(overlayTextQueue).empty()) << "the init queues nothing";
        } else {
            EXPECT_EQ(world.queued(overlayTextQueue), title);
            // The time is first queued on run 18, the run after the title is full, so the two
            // fades do not overlap.
            EXPECT_EQ(world.queued(overlaySpriteQueue), run <= 17 ? std::vector<uint32_t>{} : time);
        }
        // Fifteen fade runs, 2 to 16, have brought the alpha to 240, which is 16 a run. The
        // sixteenth would give 256, and the next check expects it held at 255.
        if (run == 16) {
            EXPECT_EQ(world.field(task, cs::titleAlpha), 240);
        }
        if (run == 17) {
            EXPECT_EQ(world.field(task, cs::titleAlpha), 255);
            EXPECT_EQ(world.field(task, cs::timeAlpha), 0);
        }
        // The time fade ends on the same run that loads the hold timer. The 30 is then used up
        // over runs 34 to 63.
        if (run == 33) {
            EXPECT_EQ(world.field(task, cs::timeAlpha), 255);
            EXPECT_EQ(world.field(task, cs::holdTimer), 30);
        }
    }
    EXPECT_EQ(world.callback(task), addr::updateRaceUiCourseStatsWaitForConfirm);
    world.frame();  // run 64: the records, and A is taken
    EXPECT_EQ(world.queued(overlaySpriteQueue), timeAndRows);
    EXPECT_EQ(world.exitBits(), 0x10u);
    EXPECT_EQ(world.soundIds(), Ids{24});
    EXPECT_EQ(world.callback(task), addr::updateRaceUiCourseStatsConfirmed);
    // One more frame with A still down: the last phase goes on queuing the full page, requests no
    // sound and keeps its task.
    world.frame();
    EXPECT_EQ(world.queued(overlaySpriteQueue), timeAndRows);
    EXPECT_EQ(world.queued(overlayTextQueue), title);
    EXPECT_TRUE(world.soundIds().empty());
    EXPECT_TRUE(world.live(task));
}

TEST(RaceResultBadge, TheBadgeIsFirstQueuedOnItsHundredAndSeventiethRunForEveryPlace) {
    // Place runs over 0 to 3, the values stored as the rank. The delay has to be the same for all
    // of them.
    for (int place = 0; place < 4; ++place) {
        SCOPED_TRACE("place " + std::to_string(place));
        ResultWorld world;
        // Only the place varies and the character stays 3, so of the four expected images just two
        // change: place itself and place + 72.
        world.memory.set_u8(world.racer() + rp::rank, static_cast<uint8_t>(place));
        world.memory.set_u8(world.racer() + rp::characterId, 3);
        // The user id gives the delay in runs. With 169 the badge stays unqueued for 169 runs and
        // first appears on run 170.
        const uint32_t task =
            createCallbackTaskWithUserId(world.rdram(), addr::updateRaceUiResultAwardBadgeDelay, 6, 100, 169);
        for (int run = 1; run <= 169; ++run) {
            world.frame();
            // An ASSERT, so a badge that comes too early is reported once with its run and not
            // again on all the runs that follow.
            ASSERT_TRUE(world.queued(overlaySpriteQueue).empty()) << "run " << run;
        }
        // Three runs show that the badge is queued on every frame from then on, not only on the
        // first, while the delay stays at 0.
        for (int run = 170; run <= 172; ++run) {
            world.frame();
            EXPECT_EQ(world.queued(overlaySpriteQueue), std::vector<uint32_t>{addr::drawRaceUiResultAwardBadge});
        }
        EXPECT_EQ(world.field(task, award_badge::delay), 0);
        EXPECT_EQ(world.drawWith(fn::drawRaceUiResultAwardBadge, task),
                  (Draws{hud(77, ownPalette(77), -104, -44), hud(place, ownPalette(place), -66, -12),
                         hud(place + 72, ownPalette(place + 72), -34, 4), hud(148, ownPalette(148), -104, 6)}));
    }
}

// ---- Each screen as the race flow's results start it ----

// The race flow's entry of a result into a top-five table: the first row whose
// stored value the new one beats (an equal stored value stays ahead), the rows
// below moved down, the last dropped, the holder byte board x 8 + character.
// Returns the row, 5 for none.
uint16_t enterRecord(ResultWorld& w, uint32_t values, uint32_t size, uint32_t holders, uint32_t value,
                     bool lowerIsBetter) {
    // A course has five entries of the given size, and the holders five single bytes. Both bases
    // use the current course, so it must be set before the entry.
    const uint32_t base = kImage + values + 5 * size * w.course();
    const uint32_t holderBase = kImage + holders + 5 * w.course();
    // Reads an entry in its stored width. A size other than 1 or 2 is taken as a 4-byte packed
    // time.
    const auto read = [&](uint32_t r) {
        const uint32_t at = base + size * r;
        return size == 1 ? w.memory.u8(at) : size == 2 ? w.memory.u16(at) : w.memory.u32(at);
    };
    // Times are compared on one linear scale, because the packed word is split into fields. A
    // second is 25600 units, 100 hundredths of 256, and a minute is 60 x 25600 = 1536000. So 1:05
    // becomes 1664000. Counts and scores are compared as they are.
    const auto key = [&](uint32_t v) -> int64_t {
        if (size != 4)
            return v;
        const RacePackedTime t = RacePackedTime::fromWord(v);
        return int64_t{t.minutes} * 1536000 + int64_t{t.seconds} * 25600 + t.fraction;
    };
    uint32_t row = 0;
    // The comparison is strict, so a result passes every equal entry. With 40, 30, 25, 20, 10
    // stored, a new 20 stops at row 4 and a 26 at row 2. Testing row < 5 first keeps read from
    // going past the last row.
    while (row < 5 && !(lowerIsBetter ? key(value) < key(read(row)) : key(value) > key(read(row))))
        ++row;
    // Returns before anything is written, so a result that beats no row leaves the values and
    // holders untouched.
    if (row == 5)
        return 5;
    // Works upward from the last row, so each entry is copied down before its own place is
    // overwritten. Going the other way would spread one entry over all the rows below. For row 4
    // the loop does not run and the old last entry is simply replaced.
    for (uint32_t r = 4; r > row; --r) {
        const uint32_t above = read(r - 1);
        if (size == 1)
            w.memory.set_u8(base + r, static_cast<uint8_t>(above));
        else if (size == 2)
            w.memory.set_u16(base + 2 * r, static_cast<uint16_t>(above));
        else
            w.memory.set_u32(base + 4 * r, above);
        // The holder moves along with its value in the same step. Moving only the values would
        // credit them to the wrong racers.
        w.memory.set_u8(holderBase + r, w.memory.u8(holderBase + r - 1));
    }
    if (size == 1)
        w.memory.set_u8(base + row, static_cast<uint8_t>(value));
    else if (size == 2)
        w.memory.set_u16(base + 2 * row, static_cast<uint16_t>(value));
    else
        w.memory.set_u32(base + 4 * row, value);
    const uint32_t racer = w.racer();
    // Packs the holder the way the pages unpack it: the low three bits are the character and the
    // rest the board. Board 5 with character 2 is 42.
    w.memory.set_u8(holderBase + row,
                    static_cast<uint8_t>(w.memory.u8(racer + rp::boardId) * 8 + w.memory.u8(racer + rp::characterId)));
    return static_cast<uint16_t>(row);
}

struct FlowCase {
    const char* name;
    uint32_t init;
    uint32_t recordsDraw;
    std::function<uint16_t(ResultWorld&)> race;  // the race, then the flow's entry; the row
    uint16_t row;
    // The money at the end, including the 1000 each case starts with.
    int32_t money;
};

TEST(RaceResultFlow, EachScreenStartedAsTheResultsStartItRunsToItsLastConfirm) {
    // Fills a whole table for the current course in its stored width. The values must be given
    // best first, since enterRecord takes the first row that the result beats.
    const auto stored = [](ResultWorld& w, uint32_t table, uint32_t size, std::vector<uint32_t> values) {
        for (uint32_t r = 0; r < 5; ++r) {
            const uint32_t at = kImage + table + 5 * size * w.course() + size * r;
            if (size == 1)
                w.memory.set_u8(at, static_cast<uint8_t>(values[r]));
            else if (size == 2)
                w.memory.set_u16(at, static_cast<uint16_t>(values[r]));
            else
                w.memory.set_u32(at, values[r]);
        }
    };
    // An over-time race returns 5 without trying the table, so it gets no record however many
    // rings were hit, and the table stays as stored.
    const auto score = [=](int hit, bool overTime) {
        return [=](ResultWorld& w) -> uint16_t {
            w.memory.set_u16(w.racer() + rp::ringsHit, static_cast<uint16_t>(hit));
            w.memory.set_u16(w.racer() + rp::ringsOnCourse, 40);
            w.setOverTime(overTime);
            stored(w, save::scoreAttackCounts, 1, {40, 30, 25, 20, 10});
            return overTime ? 5 : enterRecord(w, save::scoreAttackCounts, 1, save::scoreAttackHolders, hit, false);
        };
    };
    // The 4 tricks made add 40 to the prize of every trick case and play no part in the table,
    // which ranks points alone.
    const auto trick = [=](int points) {
        return [=](ResultWorld& w) -> uint16_t {
            w.memory.set_u16(w.racer() + rp::trickScoreCounter, static_cast<uint16_t>(points));
            w.memory.set_u8(w.racer() + rp::trickResult, 4);
            stored(w, save::trickAttackScores, 2, {5000, 4000, 3000, 2000, 1000});
            return enterRecord(w, save::trickAttackScores, 2, save::trickAttackHolders, points, false);
        };
    };
    // Serves the course record and the course stats, which differ only in their tables. Two of 5
    // markers pay 20 and rule out the perfect bonus, so that row stays out of the expected sums.
    const auto times = [=](uint32_t table, uint32_t holders, RacePackedTime elapsed) {
        return [=](ResultWorld& w) -> uint16_t {
            w.setTarget({1, 30, 0});
            w.setElapsed(elapsed);
            w.memory.set_u16(w.racer() + rp::coinMarkersPassed, 2);
            w.memory.set_u16(w.racer() + rp::coinMarkersOnCourse, 5);
            // Rows 2 and 3 both hold 1:20, so a new 1:20 has to pass two equal entries and lands
            // in row 4, ahead of 1:25.
            stored(w, table, 4,
                   {RacePackedTime{1, 0, 0}.word(), RacePackedTime{1, 10, 0}.word(), RacePackedTime{1, 20, 0}.word(),
                    RacePackedTime{1, 20, 0}.word(), RacePackedTime{1, 25, 0}.word()});
            return enterRecord(w, table, 4, holders, elapsed.word(), true);
        };
    };
    // The sums spell out the prizes: 26 rings at 50 plus 300, or 40 rings at 1 over time. For 1:20
    // against a target of 1:30 it is 10 seconds at 20, 20 for the markers and 300. The finishing
    // prize is 300 over time too, as course 6 is used here. The course stats pay nothing, so their
    // money stays at 1000.
    const std::vector<FlowCase> cases = {
        {"score attack into row 2", addr::initRaceUiHitPrizePayout, addr::drawRaceUiScoreAttackCourseValues,
         score(26, false), 2, 1000 + 26 * 50 + 300},
        {"score attack equal to row 3 goes below it", addr::initRaceUiHitPrizePayout,
         addr::drawRaceUiScoreAttackCourseValues, score(20, false), 4, 1000 + 20 * 50 + 300},
        {"score attack over time: no record", addr::initRaceUiHitPrizePayout, addr::drawRaceUiScoreAttackCourseValues,
         score(40, true), 5, 1000 + 40 + 300},
        {"trick attack into row 0", addr::initRaceUiTrickPrizePayout, addr::drawRaceUiTrickAttackCourseValues,
         trick(6000), 0, 1000 + 18000 + 40 + 300},
        {"trick attack below the five", addr::initRaceUiTrickPrizePayout, addr::drawRaceUiTrickAttackCourseValues,
         trick(900), 5, 1000 + 2700 + 40 + 300},
        {"course record: an equal time stays ahead", addr::initRaceUiCourseRecordPayout,
         addr::drawRaceUiCourseRecordRows, times(save::courseRecordTimes, save::courseRecordHolders, {1, 20, 0}), 4,
         1000 + 10 * 20 + 20 + 300},
        {"course record into row 0", addr::initRaceUiCourseRecordPayout, addr::drawRaceUiCourseRecordRows,
         times(save::courseRecordTimes, save::courseRecordHolders, {0, 59, 0}), 0, 1000 + 31 * 20 + 20 + 300},
        {"course stats into row 1", addr::initRaceUiCourseStats, addr::drawRaceUiCourseStatsRows,
         times(save::timeTrialTimes, save::timeTrialHolders, {1, 5, 0}), 1, 1000},
        {"course stats without a record", addr::initRaceUiCourseStats, addr::drawRaceUiCourseStatsRows,
         times(save::timeTrialTimes, save::timeTrialHolders, {1, 40, 0}), 5, 1000},
    };
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResultWorld world;
        // The course is set before the race closure runs, as the target, the tables and the
        // holders are all addressed by it. The holder check at the end uses the same 6.
        world.setCourse(6);
        world.setMoney(1000);
        world.memory.set_u8(world.racer() + rp::characterId, 2);
        world.memory.set_u8(world.racer() + rp::boardId, 5);
        // The results phase: the status bit, the screen, the entry, the row.
        world.memory.set_u32(screenExitCode, 0x20);
        // The task is created without a row, which is written into its user id afterwards. This
        // works because no frame runs in between, so the init already finds the race data and the
        // row.
        const uint32_t task = createCallbackTask(world.rdram(), c.init, 6, 100);
        ASSERT_NE(task, 0u);
        const uint16_t row = c.race(world);
        ASSERT_EQ(row, c.row);
        world.memory.set_u16(task + callback_task::userId, row);
        int frames = 0;
        bool recordsShown = false;
        while ((world.memory.u32(screenExitCode) & 0x10) == 0 && frames < 600) {
            // The first press comes on frame 203, when every screen is past its intro. Paying
            // 18000 at 8 a frame would take 2250 frames, so within the limit of 600 the press has
            // to cut the count short. Later presses, 7 frames apart, confirm the pages, and the
            // frames between release A.
            world.press(0, frames > 200 && frames % 7 == 0 ? kButtonA : 0);
            world.frame();
            const std::vector<uint32_t> sprites = world.queued(overlaySpriteQueue);
            // Remembers whether the top-five draw was queued on any frame, as the screen may reach
            // its end with or without that page.
            if (std::find(sprites.begin(), sprites.end(), c.recordsDraw) != sprites.end()) {
                recordsShown = true;
            }
            ++frames;
        }
        EXPECT_EQ(world.memory.u32(screenExitCode), 0x30u);
        EXPECT_LT(frames, 600);
        EXPECT_EQ(world.money(), c.money);
        // The course stats show their rows in every case, and the other screens only when the race
        // took a row.
        EXPECT_EQ(recordsShown, c.row < 5 || c.init == addr::initRaceUiCourseStats);
        if (c.row < 5) {
            // Reads back the holder byte of the row the result took, to show that running the
            // whole screen left the entry in place. The offset is 5 bytes a course for course 6,
            // plus the row.
            EXPECT_EQ(world.memory.u8(kImage +
                                      (c.init == addr::initRaceUiHitPrizePayout       ? save::scoreAttackHolders
                                       : c.init == addr::initRaceUiTrickPrizePayout   ? save::trickAttackHolders
                                       : c.init == addr::initRaceUiCourseRecordPayout ? save::courseRecordHolders
                                                                                      : save::timeTrialHolders) +
                                      5 * 6 + c.row),
                      5 * 8 + 2);
        }
    }
}

}  // namespace
