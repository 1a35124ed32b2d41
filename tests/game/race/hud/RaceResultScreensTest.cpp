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
#include "game/race/hud/RaceResultScreens.h"
#include "game/race/hud/RaceTimers.h"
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
// A character's code minus 5 is its image index: '0' is code 48 and so image 43, '9' is image 52.
// Images 53 and 54, the separators in packedTime, and 55, which closes an amount, follow the
// digits directly. This overload takes the palette that ownPalette gives for the image; the one
// above lets a case demand a specific palette, such as 14 or 12.
Drawn glyph(char c, double x, double y) { return glyph(c, ownPalette(c - 5), x, y); }
// A value's characters from x, 8 pixels apart, spaces skipped, then image 55.
Draws amount(const std::string& text, double x, double y) {
    // For "1180" from x 32 the digits land at 32, 40, 48 and 56, and image 55 follows at 64. The
    // closing image therefore moves with the length of the number, and a case only has to give the
    // left edge.
    Draws out;
    for (char c : text) {
        if (c != ' ')
            out.push_back(glyph(c, x, y));
        // The step lies outside the condition, so a skipped space still takes up its 8 pixels and
        // the characters after it keep their columns.
        x += 8;
    }
    out.push_back(hud(55, ownPalette(55), x, y));
    return out;
}
// Font text uses one palette for the whole string and, unlike amount, emits an entry for a space
// too. Labels and times such as "1:05.33" are expected through this helper, the HUD image digits
// through glyph.
Draws text(const std::string& s, int palette, double x, double y) {
    Draws out;
    for (char c : s) {
        out.push_back(font(c, palette, x, y));
        x += 8;
    }
    return out;
}
// Takes the left side by value so that a chain of pages' rows can append to one growing list. The
// order of the operands matters: the lists are compared element by element, so it states the order
// in which the draws are expected.
Draws operator+(Draws a, const Draws& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A RacePackedTime drawn by drawRaceUiPackedTime ("%02d" fields).
Draws packedTime(int minutes, int seconds, int hundredths, int palette, double x, double y) {
    // Pads to two digits, which the fixed indices 0 and 1 below depend on: 3 becomes "03", where
    // an unpadded "3" would give the terminator as its second character.
    const auto two = [](int v) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%02d", v);
        return std::string(buffer);
    };
    const std::string m = two(minutes), s = two(seconds), h = two(hundredths);
    // Eight images, 8 pixels apart: digits at offsets 0, 8, 24, 32, 48 and 56, with image 54
    // between minutes and seconds at 16 and image 53 before the hundredths at 40. All of them take
    // the caller's palette instead of their own.
    return Draws{glyph(m[0], palette, x, y),      glyph(m[1], palette, x + 8, y),  hud(54, palette, x + 16, y),
                 glyph(s[0], palette, x + 24, y), glyph(s[1], palette, x + 32, y), hud(53, palette, x + 40, y),
                 glyph(h[0], palette, x + 48, y), glyph(h[1], palette, x + 56, y)};
}

// The HUD world with the result screens' game data: the formats of the game's
// kind, one-letter labels, the course's target time.
class ResultWorld : public WidgetWorld {
public:
    // The result screens read their formats and labels from game memory, so these have to be
    // written before a task draws. Every test builds a fresh world, and no text or race state
    // carries over from one case to the next.
    ResultWorld() {
        // The width of 2 matters to the ring total: 7 becomes " 7", whose leading space is not
        // drawn, so the digit stands in the second column at x -68.
        for (uint32_t f : {data::scoreAttackRingsHitFormat, data::scoreAttackRecordFormat}) {
            writeText(f, "%2d");
        }
        // These formats do not pad, so a value starts at the left edge of its row whatever its
        // length, as amount expects.
        for (uint32_t f :
             {data::scoreAttackHitPrizeFormat, data::scoreAttackPerfectBonusFormat,
              data::scoreAttackCompleteBonusFormat, data::scoreAttackMoneyFormat, data::scoreAttackCourseRingsFormat,
              data::trickAttackResultPointsFormat, data::trickAttackResultTricksFormat,
              data::trickAttackTrickPrizeFormat, data::trickAttackMakeBonusFormat, data::trickAttackCompleteBonusFormat,
              data::trickAttackMoneyFormat, data::courseRecordTimePrizeFormat, data::courseRecordSpeedFanFormat,
              data::courseRecordPerfectBonusFormat, data::courseRecordFinalPrizeFormat,
              data::courseRecordMoneyFormat}) {
            writeText(f, "%d");
        }
        writeText(data::trickAttackRecordFormat, "%4d");
        writeText(data::courseRecordTargetTimeFormat, "%d:%02d.%02d");
        // The minus sign is part of the format, not of the value: a stored margin of 0:09.07 is
        // shown as "-0:09.07".
        writeText(data::courseRecordMarginFormat, "-%d:%02d.%02d");
        // Within one screen the labels differ from each other, so a draw that picks the wrong
        // label changes the characters and fails its comparison. Between screens letters repeat:
        // "M", for instance, is the money label of all three.
        const std::vector<std::pair<uint32_t, const char*>> labels = {
            {data::scoreAttackCourseRingsText, "OF"},   {data::scoreAttackOverTimeText, "OT"},
            {data::scoreAttackOverTimeLabel, "O"},      {data::scoreAttackHitPrizeLabel, "H"},
            {data::scoreAttackPerfectBonusLabel, "P"},  {data::scoreAttackCompleteBonusLabel, "C"},
            {data::scoreAttackMoneyLabel, "M"},         {data::trickAttackResultPointsLabel, "PT"},
            {data::trickAttackResultTricksLabel, "TR"}, {data::trickAttackOverTimeText, "OT"},
            {data::trickAttackTrickPrizeLabel, "T"},    {data::trickAttackMakeBonusLabel, "K"},
            {data::trickAttackCompleteBonusLabel, "C"}, {data::trickAttackMoneyLabel, "M"},
            {data::courseRecordElapsedLabel, "E"},      {data::courseRecordTargetLabel, "G"},
            {data::courseRecordMarginLabel, "D"},       {data::courseRecordOverTimeText, "OT"},
            {data::courseRecordTimePrizeLabel, "T"},    {data::courseRecordSpeedFanLabel, "S"},
            {data::courseRecordPerfectBonusLabel, "P"}, {data::courseRecordFinalPrizeLabel, "F"},
            {data::courseRecordMoneyLabel, "M"},        {data::courseStatsTitle, "LAP"},
        };
        for (const auto& [address, label] : labels)
            writeText(address, label);
        // Both top-five tables get the labels "1" to "5", one for each of their rows.
        for (uint32_t r = 0; r < 5; ++r) {
            writeText(data::scoreAttackRecordRowLabels[r], std::string(1, static_cast<char>('1' + r)));
            writeText(data::trickAttackRecordRowLabels[r], std::string(1, static_cast<char>('1' + r)));
        }
        // A default for the cases that set no course of their own. The course also selects the
        // slot that setTarget writes.
        setCourse(2);
    }
    uint32_t racer() const { return racePlayerRecord(0); }
    void setCourse(int16_t course) { memory.set_u16(raceSession + session::courseId, static_cast<uint16_t>(course)); }
    void setOverTime(bool overTime) { memory.set_u8(raceSession + session::overTimeFlag, overTime ? 1 : 0); }
    void setMoney(int32_t money) { memory.set_u32(racer() + rp::money, static_cast<uint32_t>(money)); }
    int32_t money() const { return memory.s32(racer() + rp::money); }
    void setTime(uint32_t address, RacePackedTime time) { storeRacePackedTime(rdram(), address, time); }
    void setElapsed(RacePackedTime time) { setTime(raceSession + session::elapsedTime, time); }
    // The table holds one four-byte packed time per course, so course 5 is written at offset 20.
    // The slot is taken from the session's current course, which means setCourse has to run before
    // setTarget; in the other order the time lands in the slot of the previous course.
    void setTarget(RacePackedTime time) { setTime(data::courseTargetTimeTable + 4 * course(), time); }
    uint32_t course() const { return memory.u16(raceSession + session::courseId); }
    uint32_t callback(uint32_t task) const { return memory.u32(task + callback_task::callback); }
    int16_t field(uint32_t task, uint32_t offset) const { return memory.s16(task + offset); }
    // Masks out the one bit that the last confirm of a screen sets, so the result is either 0 or
    // 0x10 and other bits of the exit code cannot disturb a comparison.
    uint32_t exitBits() const { return memory.u32(screenExitCode) & 0x10; }
    // A task whose callback is `phase`, with the record row in its user id.
    uint32_t taskAt(uint32_t phase, uint16_t recordRow = 5) {
        // The record row travels in the task's user id. Rows 0 to 4 are places in the top-five
        // table; the default of 5 is the first value past it and so stands for a race that set no
        // record.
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
    // Describes one screen by the addresses of its phases and the offsets of its task fields, so
    // that the same test bodies can run over all three screens.
    const char* name;
    uint32_t init;
    // The phases in the order they are reached. The count hands over to waitForConfirm; a press
    // there leads to payoutConfirmed when there is no record row, or to recordsWait and, after a
    // second press, recordsConfirmed when there is one.
    uint32_t count, waitForConfirm, payoutConfirmed, recordsWait, recordsConfirmed;
    std::vector<uint32_t> prizes;  // in the order they are paid
    uint32_t timer;
    uint32_t recordsDraw;  // the top-five page's sprite draw
};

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
// The trick attack shares the cpp field layout with the score attack, so the two differ here only
// in their phases, their first two prizes and their top-five draw.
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
// The course record has its own field layout, crp, with four prizes instead of three. Tests that
// read a field common to all screens must pick the offset by screen.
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
    // Prepares the race state in the world before the task exists, since the set-up phase reads it
    // on its first frame.
    std::function<void(ResultWorld&)> race;
    std::vector<std::pair<uint32_t, int>> fields;  // offset, s16 value
};

// Each case runs the set-up phase for a single frame and reads the prizes from the task. A case
// lists only the fields it is about; the others go unchecked.
TEST(RaceResultSetUp, EveryScreenFillsItsPrizesFromTheRace) {
    // The rows expect 50 a ring in time, so 20 rings give 1000 and 30 give 1500, and a perfect
    // bonus of 1000 when hits equal the rings on the course. Over time a ring is worth 1 and the
    // perfect bonus is lost even with all 30 hit.
    const auto rings = [](int hit, int onCourse, bool overTime, int16_t course) {
        // Captures by copy, because the closure is stored in the table and runs long after the
        // parameters of the outer lambda are gone.
        return [=](ResultWorld& w) {
            w.memory.set_u16(w.racer() + rp::ringsHit, static_cast<uint16_t>(hit));
            w.memory.set_u16(w.racer() + rp::ringsOnCourse, static_cast<uint16_t>(onCourse));
            w.setOverTime(overTime);
            w.setCourse(course);
        };
    };
    // In time the rows expect 3 for each point and 10 for each trick: 9999 points give 29997,
    // which still fits a signed 16-bit field, and 99 tricks give 990. Over time both are 0.
    const auto tricks = [](int points, int made, bool overTime, int16_t course) {
        return [=](ResultWorld& w) {
            w.memory.set_u16(w.racer() + rp::trickScoreCounter, static_cast<uint16_t>(points));
            // The trick count is a single byte that is read back signed. Storing 200 is therefore
            // read as -56, and the make bonus becomes -560.
            w.memory.set_u8(w.racer() + rp::trickResult, static_cast<uint8_t>(made));
            w.setOverTime(overTime);
            w.setCourse(course);
        };
    };
    // The time prize is 20 for each whole second under the target: 3:10 less 1:05 is 125 seconds,
    // so 2500. A coin marker passed pays 10, and passing all of them in time adds 300. Time over
    // the target earns no time prize.
    const auto target = [](RacePackedTime goal, RacePackedTime elapsed, int passed, int markers, bool overTime,
                           int16_t course) {
        return [=](ResultWorld& w) {
            // Comes before setTarget, which writes the target into the slot of the course that is
            // current at that moment.
            w.setCourse(course);
            w.setTarget(goal);
            w.setElapsed(elapsed);
            w.memory.set_u16(w.racer() + rp::coinMarkersPassed, static_cast<uint16_t>(passed));
            w.memory.set_u16(w.racer() + rp::coinMarkersOnCourse, static_cast<uint16_t>(markers));
            w.setOverTime(overTime);
        };
    };
    // The complete bonus is 300 in these rows except where over time and course 9 coincide, which
    // gives 100; either condition alone keeps 300. The margin of 1:30.00 less 0:30.50 is 0:59.50:
    // its minute and second bytes read together as 59, its fraction as 12800, and only the whole
    // seconds pay, 59 times 20 being 1180.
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
        ResultWorld world;
        c.race(world);
        const uint32_t task = world.taskAt(c.screen->init);
        // A single frame runs the set-up phase and nothing after it, so the prizes are read before
        // any of them is paid out.
        world.frame();
        // Fields are read as signed 16-bit values, which is what lets the table state a negative
        // bonus.
        for (const auto& [offset, value] : c.fields)
            EXPECT_EQ(world.field(task, offset), value) << "offset 0x" << std::hex << offset;
        // Drawing begins on the next run, which the timeline test checks as run 2.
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
    int countRun;                         // the run (the set-up is run 1) on which the count starts
    // The sounds come 20 runs apart from run 37, and the count starts 31 runs after the last one:
    // 77 leads to 108, 97 to 128 and 117 to 148. A row that is left out thus brings the count
    // forward by 20 runs.
    Ids revealSoundRuns;                  // the runs that request sound 26
    std::vector<uint32_t> intro, payout;  // the sprite draws of the first page and of the count
    std::vector<uint32_t> texts;
    // The last step is the same with and without the perfect row: both score attack cases end at 3
    // although one has three sounds and the other four. The step of a missing row is passed over,
    // not renumbered.
    int lastRevealStep;
};

TEST(RaceResultTimeline, EachPageRevealsItsRowsOnTimeAndAPressBeforeTheCountDoesNothing) {
    // Ten hits out of 10 or out of 12 rings: only the total changes, so the two timelines differ
    // through the perfect row alone.
    const auto perfectRings = [](bool perfect) {
        return [=](ResultWorld& w) {
            w.memory.set_u16(w.racer() + rp::ringsHit, 10);
            w.memory.set_u16(w.racer() + rp::ringsOnCourse, perfect ? 10 : 12);
        };
    };
    // Ten seconds under the target in both variants, so the time stays in time and only the marker
    // total decides whether the perfect row appears.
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
        // The second pass expects exactly the same timeline with A pressed. A reveal phase that
        // reacted to the button would shift a sound, start the count early or set the exit bit.
        for (bool pressing : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pressing ? ", A held" : ""));
            ResultWorld world;
            c.race(world);
            const uint32_t task = world.taskAt(c.screen->init, 2);
            Ids soundRuns;
            // The loop stops one run before the count's first. The last reveal run has then
            // already switched the callback, but the count itself has not run and no money has
            // moved.
            for (int run = 1; run < c.countRun; ++run) {
                // Calling press before every frame makes A count as newly pressed on each of them,
                // which is a harder test than a single press at the start.
                world.press(0, pressing ? kButtonA : 0);
                world.frame();
                for (int id : world.soundIds()) {
                    EXPECT_EQ(id, 26) << "run " << run;
                    soundRuns.push_back(run);
                }
                // Run 1 is the set-up and queues nothing, so run 2 is the first on which the
                // page's draws can be seen.
                if (run == 2) {
                    EXPECT_EQ(world.queued(overlaySpriteQueue), c.intro);
                    EXPECT_EQ(world.queued(overlayTextQueue), c.texts);
                }
                // Together with the check after the loop this pins the switch to one run: with a
                // count starting on run 108, the callback is still another phase after run 106 and
                // is the count after run 107.
                if (run == c.countRun - 2) {
                    EXPECT_NE(world.callback(task), c.screen->count);
                }
            }
            EXPECT_EQ(soundRuns, c.revealSoundRuns);
            EXPECT_EQ(world.callback(task), c.screen->count);
            // The queues still hold the draws of the last run of the loop, by which time the
            // payout counters have joined the first page's draw.
            EXPECT_EQ(world.queued(overlaySpriteQueue), c.payout);
            EXPECT_EQ(world.queued(overlayTextQueue), c.texts);
            // The two field layouts name and place the reveal step and the fade separately, so the
            // offset depends on the screen.
            EXPECT_EQ(world.field(task, c.screen == &kRecord ? crp::revealStage : cpp::revealStep), c.lastRevealStep);
            EXPECT_EQ(world.field(task, c.screen == &kRecord ? crp::fadeAlpha : cpp::fadeAlpha), 255);
            EXPECT_EQ(world.exitBits(), 0u);
        }
    }
}

// ---- The count ----

struct CountCase {
    const char* name;
    const Screen* screen;
    // Given in the order of Screen::prizes; the two lists are matched by index, so a case needs
    // one value for each prize of its screen.
    std::vector<int> prizes;
    int32_t money;
    int pressFrame;  // the count frame (from 1) with A newly pressed; 0 none
    int frames;      // count frames until the confirm phase
    int32_t finalMoney;
    // Only as many frames are checked as there are lists, so an empty vector leaves the sounds of
    // that case unchecked, while an empty inner list demands a silent frame.
    std::vector<Ids> sounds;  // of the first count frames
};

// The rows run down in parallel, so the largest prize alone sets the length: 300 at 8 a frame
// takes 38 frames, the last paying 4, while 20 and 12 finish on the way. Sound 26 comes on frames
// 1, 4, 7 and so on, and sound 2 on the frame that ends the count.
TEST(RaceResultCount, PrizesCountEightAFrameSideBySideAndAPaysEveryRowAtOnce) {
    // A press pays what is left and changes no total: the trick case pays 8 a row on two frames
    // and the rest on the third, ending at 29997 + 990 + 300 = 31287. At the cap the money stops
    // at 999,999, yet the rows still take their full time: 1200 at 8 a frame is 150 frames.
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
        // Starts directly in the count phase with prizes written by hand, so the cases can use
        // amounts that no race set-up would need to produce.
        const uint32_t task = world.taskAt(c.screen->count);
        for (size_t i = 0; i < c.prizes.size(); ++i)
            world.memory.set_u16(task + c.screen->prizes[i], static_cast<uint16_t>(c.prizes[i]));
        int frames = 0;
        int32_t before = c.money;
        // The limit turns a count that never ends into a failed comparison instead of a hanging
        // test. The longest case needs 150 frames.
        while (world.callback(task) == c.screen->count && frames < 1000) {
            ++frames;
            // Writes the pad before every frame, so A is down on the chosen frame only and
            // released again on the next.
            world.press(0, frames == c.pressFrame ? kButtonA : 0);
            world.frame();
            const Ids ids = world.soundIds();
            if (static_cast<size_t>(frames) <= c.sounds.size()) {
                EXPECT_EQ(ids, c.sounds[static_cast<size_t>(frames) - 1]) << "count frame " << frames;
            }
            // Checked on every frame and not just at the end, so money that passes the cap and is
            // corrected later still fails.
            EXPECT_LE(world.money(), 999999);
            EXPECT_GE(world.money(), before) << "the money never falls";
            before = world.money();
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(world.money(), c.finalMoney);
        // The rows must empty even when the cap swallows their money, because the count would
        // otherwise have no end for a player who is already at the maximum.
        for (uint32_t prize : c.screen->prizes)
            EXPECT_EQ(world.field(task, prize), 0) << "every row runs down to 0, past the cap too";
        EXPECT_EQ(world.callback(task), c.screen->waitForConfirm);
        // The press that ended the count does not confirm; a later one does.
        world.press(0, 0);
        // One frame without input shows that the phase waits by itself: no sound and no change of
        // callback.
        world.frame();
        EXPECT_TRUE(world.soundIds().empty());
        EXPECT_EQ(world.callback(task), c.screen->waitForConfirm);
        world.press(0, kButtonA);
        world.frame();
        EXPECT_EQ(world.soundIds(), Ids{24});
        // The confirm must not pay anything again; the total is the one the count left behind.
        EXPECT_EQ(world.money(), c.finalMoney);
    }
}

// ---- The confirms ----

TEST(RaceResultConfirm, ARecordRowLeadsToTheTopFivePageAndOnlyTheLastConfirmSetsTheBit) {
    // The same sequence holds for all three screens; only the phase addresses and the records draw
    // differ.
    for (const Screen* screen : {&kScore, &kTrick, &kRecord}) {
        // 0xFFFF is no row: the row compares unsigned.
        for (uint16_t row : {uint16_t{0}, uint16_t{4}, uint16_t{5}, uint16_t{0xFFFF}}) {
            SCOPED_TRACE(std::string(screen->name) + ", record row " + std::to_string(row));
            ResultWorld world;
            // Starts in the waiting phase with the row in the user id, so neither the reveal nor
            // the count has to run first.
            const uint32_t task = world.taskAt(screen->waitForConfirm, row);
            // A frame without a press comes first, to show that the phase does not move on by
            // itself.
            world.frame();
            EXPECT_EQ(world.callback(task), screen->waitForConfirm) << "waits for A";
            // A is not released again in this test, so every following frame also sees it as a new
            // press.
            world.press(0, kButtonA);
            world.frame();
            EXPECT_EQ(world.soundIds(), Ids{24});
            const bool record = row < 5;
            // With a record row the first press only changes the page and the exit bit stays
            // clear; without one this press is the last confirm and sets it. Rows 0 and 4 are the
            // two ends of the table, 5 the first value outside it.
            EXPECT_EQ(world.exitBits(), record ? 0u : 0x10u);
            EXPECT_EQ(world.callback(task), record ? screen->recordsWait : screen->payoutConfirmed);
            if (record) {
                // The records draw is compared with the last sprite queued. On the frame of the
                // press it must not be there yet, as the new callback first runs on the next
                // frame.
                EXPECT_NE(world.queued(overlaySpriteQueue).back(), screen->recordsDraw)
                    << "the switching frame still draws the payout page";
                world.frame();
                EXPECT_EQ(world.queued(overlaySpriteQueue).back(), screen->recordsDraw);
                EXPECT_EQ(world.soundIds(), Ids{24}) << "A held: a new press every frame here";
                EXPECT_EQ(world.exitBits(), 0x10u);
                EXPECT_EQ(world.callback(task), screen->recordsConfirmed);
            }
            // A still counts as pressed on this frame, which makes the silence that follows a real
            // check that the confirmed phase ignores the pad.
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
    // Receives the task as well as the world, because some draws read the player's record and
    // others the fields of their own task.
    std::function<void(ResultWorld&, uint32_t task)> set;
    // In drawing order: the comparison covers sequence and number as well as image, palette and
    // position.
    Draws expected;
};

// Each case runs one draw callback on its own, with the state it needs written directly, so a page
// can be checked at any reveal step without playing its timeline.
TEST(RaceResultDraws, EveryDrawPlacesItsImagesAndLabelsAsThePageLaysThemOut) {
    const auto rings = [](int hit, int onCourse, bool overTime) {
        return [=](ResultWorld& w, uint32_t) {
            w.memory.set_u16(w.racer() + rp::ringsHit, static_cast<uint16_t>(hit));
            w.memory.set_u16(w.racer() + rp::ringsOnCourse, static_cast<uint16_t>(onCourse));
            w.setOverTime(overTime);
        };
    };
    // Writes task fields by offset as 16-bit values and then sets money and the over-time flag,
    // which the payout pages take from the player's record and the session.
    const auto fields = [](std::vector<std::pair<uint32_t, int>> values, int32_t money, bool overTime) {
        return [=](ResultWorld& w, uint32_t task) {
            for (const auto& [offset, value] : values)
                w.memory.set_u16(task + offset, static_cast<uint16_t>(value));
            w.setMoney(money);
            w.setOverTime(overTime);
        };
    };
    // Covers the shift that keeps totals centred: each extra digit starts 4 pixels further left.
    // One digit starts at -80 and two at -84, and the four digits of 1234 at -92.
    const auto trickTotals = [](int points, int made) {
        return [=](ResultWorld& w, uint32_t) {
            w.memory.set_u16(w.racer() + rp::trickScoreCounter, static_cast<uint16_t>(points));
            w.memory.set_u8(w.racer() + rp::trickResult, static_cast<uint8_t>(made));
        };
    };
    // The high byte of a packed time's fraction holds the hundredths: 0x2100 is shown as 33 and
    // 0x0700 as 07. The margin is written straight into the task, where the set-up phase would
    // otherwise have put it, and so need not match the target.
    const auto targetPage = [](bool overTime, bool perfect) {
        return [=](ResultWorld& w, uint32_t task) {
            w.setOverTime(overTime);
            w.setTarget({1, 5, 0x2100});
            storeRacePackedTime(w.rdram(), task + crp::timeMargin, {0, 9, 0x0700});
            w.memory.set_u16(task + crp::perfectFlag, perfect ? 1 : 0);
        };
    };
    // An amount stands 9 pixels below its label's y: label -80, amount -71. Rows are 40 apart on
    // the score and trick pages and 32 on the course record. Without the perfect row the score
    // page starts 20 lower, at -60, while the course record keeps its top and moves the later rows
    // up, so its money goes from 57 to 25. Money starts at x 24, the prizes at 32, and it appears
    // only at the last reveal step.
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
             w.setElapsed({1, 2, 0x0300});
             // A half fade must leave images, palette and positions as they are; the expected list
             // is the same as for a fully visible page.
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
        // The task does nothing by itself, so the draws collected come from the callback under
        // test and not from a phase of the screen.
        const uint32_t task = world.taskAt(addr::noopRaceHudCallback);
        c.set(world, task);
        const Draws drawn = world.drawWith(c.draw, task);
        // One comparison of whole lists catches a missing, surplus, misplaced or reordered draw
        // alike.
        EXPECT_EQ(drawn, c.expected);
        // On a mismatch each actual draw is also reported in readable form. These extra failures
        // appear only in a case that has already failed, so they never change the outcome.
        if (drawn != c.expected) {
            for (const Drawn& d : drawn)
                ADD_FAILURE() << hud_test::describe(d);
        }
    }
}

}  // namespace
