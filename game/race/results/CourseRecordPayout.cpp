// The course record payout of a target-time challenge: the race's time, the
// course's target time and the margin, the prizes revealed one by one (time
// prize, speed fan prize, perfect bonus when every coin marker was passed, final
// prize) and the money total, the count into player 1's money, a confirm, and
// when the time entered the course's five best the record table with the new
// entry blinking and a second confirm. A phase table run by the shared chain.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/kernel/CallbackTasks.h"
#include "game/race/hud/RaceHudDrawing.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "game/race/hud/RaceHudWidgets.h"
#include "game/race/hud/RaceTimers.h"
#include "game/race/results/FunctionIds.h"
#include "game/race/results/RaceResultScreens.h"
#include "game/race/results/ResultScreens.h"
#include "game/screens/pak/ControllerPakSaveData.h"

namespace game {

namespace {

namespace data = race_hud_data;
namespace state = course_record_payout;
namespace save = controller_pak_save;
using Kind = ResultPhaseKind;

// The phase table uses these as exit timers, so a value sets the length of the phase that follows:
// WaitBeforeReveal runs on the 20 given by the fade-in row, and WaitBeforePayout on the 10 given
// by the hold row.
constexpr int16_t kReveal = 20;
constexpr int16_t kHold = 10;
constexpr int32_t kRevealSound = 26;
constexpr int32_t kNone = kResultNoSound;
constexpr int16_t kKeep = kResultKeepStep;
constexpr int16_t kKeepTimer = kResultKeepTimer;
constexpr int16_t kFinalPrize = 300;
// Replaces kFinalPrize on the course whose id is kShortCourse; the two are not added together.
constexpr int16_t kShortCourseFinalPrize = 100;
constexpr int16_t kShortCourse = 9;
constexpr int16_t kPerfectBonus = 300;
constexpr int32_t kPrizePerSecond = 20;
constexpr int32_t kPrizePerMarker = 10;
constexpr uint16_t kTimePalette = 12;
constexpr uint16_t kLabelPalette = 5;
constexpr uint16_t kTargetPalette = 7;
constexpr uint16_t kOverTimePalette = 4;
constexpr uint32_t kFirstRowNumberImage = 119;
// Bytes from one course's first record time to the next course's: kSaveRankCount packed times
// stored back to back.
constexpr uint32_t kTimeRowSize = race_packed_time::size * kSaveRankCount;

// E, C, R on overlaySpriteQueue; T, L on overlayTextQueue.
enum DrawSet : uint8_t { kIntro, kPayout, kRecords };
// Indexed by DrawSet, so the entries must stay in the enum's order. The payout labels are already
// in the intro set, so the headings fade in with the screen and the amounts appear under them
// later. The records set drops the labels and the counters, because the record rows take up the
// same part of the screen, and keeps the elapsed time.
constexpr ResultDrawSet kDraws[] = {
    {{addr::drawRaceUiCourseRecordElapsedTime},
     {addr::drawRaceUiCourseRecordLapTimeLabel, addr::drawRaceUiCourseRecordPayoutLabels}},
    {{addr::drawRaceUiCourseRecordElapsedTime, addr::drawRaceUiCourseRecordPayoutCounters},
     {addr::drawRaceUiCourseRecordLapTimeLabel, addr::drawRaceUiCourseRecordPayoutLabels}},
    {{addr::drawRaceUiCourseRecordElapsedTime, addr::drawRaceUiCourseRecordRows},
     {addr::drawRaceUiCourseRecordLapTimeLabel}},
};

// phase, kind, reveal stage, exit sound, exit timer, next, next on the branch, draws.
constexpr ResultPhase kPhases[] = {
    {addr::updateRaceUiCourseRecordFadeIn, Kind::FadeIn, kKeep, kNone, kReveal,
     addr::updateRaceUiCourseRecordWaitBeforeReveal, addr::updateRaceUiCourseRecordWaitBeforeReveal, kIntro},
    {addr::updateRaceUiCourseRecordWaitBeforeReveal, Kind::Timed, kKeep, kRevealSound, kReveal,
     addr::updateRaceUiCourseRecordRevealTimePrize, addr::updateRaceUiCourseRecordRevealTimePrize, kIntro},
    {addr::updateRaceUiCourseRecordRevealTimePrize, Kind::Timed, 0, kRevealSound, kReveal,
     addr::updateRaceUiCourseRecordRevealSpeedFanGet, addr::updateRaceUiCourseRecordRevealSpeedFanGet, kPayout},
    {addr::updateRaceUiCourseRecordRevealSpeedFanGet, Kind::Timed, 1, kRevealSound, kReveal,
     addr::updateRaceUiCourseRecordRevealFinalMoney, addr::updateRaceUiCourseRecordRevealPerfectGet, kPayout},
    {addr::updateRaceUiCourseRecordRevealPerfectGet, Kind::Timed, 2, kRevealSound, kReveal,
     addr::updateRaceUiCourseRecordRevealFinalMoney, addr::updateRaceUiCourseRecordRevealFinalMoney, kPayout},
    {addr::updateRaceUiCourseRecordRevealFinalMoney, Kind::Timed, 3, kRevealSound, kReveal,
     addr::updateRaceUiCourseRecordHoldFinalMoney, addr::updateRaceUiCourseRecordHoldFinalMoney, kPayout},
    {addr::updateRaceUiCourseRecordHoldFinalMoney, Kind::Timed, 4, kNone, kHold,
     addr::updateRaceUiCourseRecordWaitBeforePayout, addr::updateRaceUiCourseRecordWaitBeforePayout, kPayout},
    {addr::updateRaceUiCourseRecordWaitBeforePayout, Kind::Timed, kKeep, kNone, kKeepTimer,
     addr::updateRaceUiCourseRecordPayoutCountMoney, addr::updateRaceUiCourseRecordPayoutCountMoney, kPayout},
    {addr::updateRaceUiCourseRecordPayoutCountMoney, Kind::Count, kKeep, kNone, kKeepTimer,
     addr::updateRaceUiCourseRecordPayoutWaitForConfirm, addr::updateRaceUiCourseRecordPayoutWaitForConfirm, kPayout},
    {addr::updateRaceUiCourseRecordPayoutWaitForConfirm, Kind::ConfirmPayout, kKeep, kNone, kKeepTimer,
     addr::updateRaceUiCourseRecordPayoutConfirmed, addr::updateRaceUiCourseRecordRowsWaitForConfirm, kPayout},
    {addr::updateRaceUiCourseRecordPayoutConfirmed, Kind::Idle, kKeep, kNone, kKeepTimer, 0, 0, kPayout},
    {addr::updateRaceUiCourseRecordRowsWaitForConfirm, Kind::ConfirmLast, kKeep, kNone, kKeepTimer,
     addr::updateRaceUiCourseRecordRowsConfirmed, addr::updateRaceUiCourseRecordRowsConfirmed, kRecords},
    {addr::updateRaceUiCourseRecordRowsConfirmed, Kind::Idle, kKeep, kNone, kKeepTimer, 0, 0, kRecords},
};

// The four amounts in the order they are paid.
constexpr Field<int16_t> kPrizes[] = {state::timePrize, state::speedFanPrize, state::perfectBonus, state::finalPrize};

// Ties the shared phase runner to this task's fields and tables. Two rows of kPhases have a branch
// that differs from their plain next: the speed fan row, which can go through the perfect bonus,
// and the payout confirm, which can go on to the record table. A perfect bonus that was not earned
// stays in kPrizes as 0.
constexpr ResultScreen kScreen = {state::fadeAlpha,   state::phaseTimer, state::revealStage,
                                  state::perfectFlag, state::recordRow,  kPrizes,
                                  kKeepTimer,         kPhases,           kDraws};

uint32_t racer0() { return racePlayerRecord(0); }
int16_t courseId(const uint8_t* rdram) { return load(rdram, raceSession + race_session::courseId); }
// Sign extends the 16-bit id before it enters address arithmetic, so the offsets built from it are
// computed in one unsigned 32-bit type.
uint32_t course(const uint8_t* rdram) { return static_cast<uint32_t>(int32_t{courseId(rdram)}); }
bool overTime(const uint8_t* rdram) { return load(rdram, raceSession + race_session::overTimeFlag) != 0; }
// The targets are packed times back to back, indexed by course id: course 2 starts two packed
// times past the table's base.
uint32_t targetTime(const uint8_t* rdram) {
    return data::courseTargetTimeTable + race_packed_time::size * course(rdram);
}

void drawText(uint8_t* rdram, int32_t x, int32_t y, uint32_t text, uint16_t palette) {
    drawMenuAsciiTextDefaultScale(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), text, palette);
}
// A time as menu text: minutes, seconds and hundredths through the format.
void drawTimeText(uint8_t* rdram, int32_t x, int32_t y, uint32_t format, RacePackedTime time, uint16_t palette) {
    // The format string must take three values in this order. The string is built in game memory
    // first, and the draw is then given its address.
    drawHudAsciiText(rdram, x, y, formatHudText(rdram, format, {time.minutes, time.seconds, time.hundredths()}).text,
                     palette);
}

}  // namespace

// Works out the four amounts once, before the first phase, so that the phases have settled numbers
// to reveal and pay. The perfect flag and bonus are zeroed up front because the code below writes
// them only when the bonus is earned; without that the task would keep whatever its memory held.
void initRaceUiCourseRecordPayout(uint8_t* rdram, uint32_t task) {
    setResultField(rdram, task, state::fadeAlpha, 0);
    setResultField(rdram, task, state::perfectFlag, 0);
    setResultField(rdram, task, state::perfectBonus, 0);
    setResultField(rdram, task, state::finalPrize, kFinalPrize);
    if (courseId(rdram) == kShortCourse) {
        setResultField(rdram, task, state::finalPrize, kShortCourseFinalPrize);
    }
    // Must run before the time prize, which reads the margin back from the task. The label draw
    // reads the same field on later frames, so it has to stay intact for as long as the payout is
    // shown.
    calculateRaceTimerDelta(rdram, targetTime(rdram), raceSession + race_session::elapsedTime,
                            task + state::timeMargin);
    const uint32_t racer = racer0();
    // Running over time costs both the time prize and the perfect bonus, even with every marker
    // passed. The final prize above and the speed fan prize below are set either way.
    if (overTime(rdram)) {
        setResultField(rdram, task, state::timePrize, 0);
    } else {
        // 20 a whole second of margin; the fraction does not count.
        const RacePackedTime margin = loadRacePackedTime(rdram, task + state::timeMargin);
        // A margin of 1:05.90 gives (1 * 60 + 5) * 20 = 1300. The field is a signed 16-bit value,
        // so the largest margin that fits is 1638 seconds, which makes 32760.
        setResultField(rdram, task, state::timePrize,
                       (int32_t{margin.minutes} * 60 + int32_t{margin.seconds}) * kPrizePerSecond);
        if (load(rdram, racer + race_player::coinMarkersPassed) ==
            load(rdram, racer + race_player::coinMarkersOnCourse)) {
            // Flag and amount go together: the flag makes the draws show the bonus row and shift
            // the rows under it, while the amount is what gets paid.
            setResultField(rdram, task, state::perfectFlag, 1);
            setResultField(rdram, task, state::perfectBonus, kPerfectBonus);
        }
    }
    // Counts the markers passed, whether or not the course was perfect: 12 markers give 120.
    setResultField(rdram, task, state::speedFanPrize,
                   kPrizePerMarker * load(rdram, racer + race_player::coinMarkersPassed));
    // Hands the task to row 0 of the phase table; from here the callbacks move it along.
    setCallbackTaskCallback(rdram, task, addr::updateRaceUiCourseRecordFadeIn);
}

// Each update function passes the index of its own row in kPhases. The index is written by hand,
// so inserting or moving a row means renumbering the functions after it, or a phase would run with
// another phase's settings.
void updateRaceUiCourseRecordFadeIn(uint8_t* rdram, uint32_t task) { runResultPhase(rdram, task, kScreen, 0); }
void updateRaceUiCourseRecordWaitBeforeReveal(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kScreen, 1);
}
// Stage 0 and the first row with the payout draw set, so this is where the counters begin to be
// drawn.
void updateRaceUiCourseRecordRevealTimePrize(uint8_t* rdram, uint32_t task) { runResultPhase(rdram, task, kScreen, 2); }
// The fork of the reveal: the plain next skips to the final prize, and the branch goes through the
// perfect bonus row first.
void updateRaceUiCourseRecordRevealSpeedFanGet(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kScreen, 3);
}
// Reached only by the branch of the speed fan row; it then rejoins the common path at the final
// prize.
void updateRaceUiCourseRecordRevealPerfectGet(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kScreen, 4);
}
// Both paths of the reveal meet here. Stage 3 adds the final prize to the counters, also for a run
// that skipped stage 2.
void updateRaceUiCourseRecordRevealFinalMoney(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kScreen, 5);
}
// Carries stage 4, which brings in the money row, and has no exit sound, unlike the reveals before
// it.
void updateRaceUiCourseRecordHoldFinalMoney(uint8_t* rdram, uint32_t task) { runResultPhase(rdram, task, kScreen, 6); }
void updateRaceUiCourseRecordWaitBeforePayout(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kScreen, 7);
}
// The reveal stage is kept from the hold phase, so the five rows remain eligible for drawing while
// the money is counted.
void updateRaceUiCourseRecordPayoutCountMoney(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kScreen, 8);
}
// Ends in one of two ways: the plain next is the idle payout phase, and the branch opens the
// record table with its own confirm.
void updateRaceUiCourseRecordPayoutWaitForConfirm(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kScreen, 9);
}
// An idle row with no next phase. It still names the payout draw set, so the picture stays up
// after the confirm.
void updateRaceUiCourseRecordPayoutConfirmed(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kScreen, 10);
}
// Both successors are the same here, so the second confirm has a single outcome.
void updateRaceUiCourseRecordRowsWaitForConfirm(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kScreen, 11);
}
void updateRaceUiCourseRecordRowsConfirmed(uint8_t* rdram, uint32_t task) { runResultPhase(rdram, task, kScreen, 12); }

// Draws inside a begin and end pair with the task's alpha, as the two label draws do. These three
// are in the intro set and so must follow the fade; the counters and record rows first appear
// after it and need no pair.
void drawRaceUiCourseRecordElapsedTime(uint8_t* rdram, uint32_t task) {
    const int16_t alpha = resultField(rdram, task, state::fadeAlpha);
    beginFadedDraw(rdram, alpha);
    drawRaceUiPackedTime(rdram, raceSession + race_session::elapsedTime, -104, -55, kTimePalette);
    endFadedDraw(rdram, resultField(rdram, task, state::fadeAlpha));
}

// Sits 9 pixels above the elapsed time, at y -64 against -55. It belongs to each of the three draw
// sets, so the heading outlives the payout labels.
void drawRaceUiCourseRecordLapTimeLabel(uint8_t* rdram, uint32_t task) {
    const int16_t alpha = resultField(rdram, task, state::fadeAlpha);
    beginFadedDraw(rdram, alpha);
    drawText(rdram, -112, -64, data::courseRecordElapsedLabel, kLabelPalette);
    endFadedDraw(rdram, resultField(rdram, task, state::fadeAlpha));
}

// The target time and the margin (or the over-time message), then the labels
// of the prize rows, each 9 pixels above its amount.
void drawRaceUiCourseRecordPayoutLabels(uint8_t* rdram, uint32_t task) {
    const int16_t alpha = resultField(rdram, task, state::fadeAlpha);
    beginFadedDraw(rdram, alpha);
    // The over-time message replaces the target and margin block as a whole, so the margin
    // computed at init is not shown in that case.
    if (!overTime(rdram)) {
        drawText(rdram, -104, -31, data::courseRecordTargetLabel, kTargetPalette);
        drawTimeText(rdram, -104, -22, data::courseRecordTargetTimeFormat, loadRacePackedTime(rdram, targetTime(rdram)),
                     kTargetPalette);
        drawText(rdram, -104, -8, data::courseRecordMarginLabel, kTargetPalette);
        drawTimeText(rdram, -108, 1, data::courseRecordMarginFormat,
                     loadRacePackedTime(rdram, task + state::timeMargin), kTargetPalette);
    } else {
        drawText(rdram, -104, -36, data::courseRecordOverTimeText, kOverTimePalette);
    }
    const bool perfect = resultField(rdram, task, state::perfectFlag) == 1;
    drawText(rdram, -8, -80, data::courseRecordTimePrizeLabel, kLabelPalette);
    drawText(rdram, -12, -48, data::courseRecordSpeedFanLabel, kLabelPalette);
    if (perfect) {
        drawText(rdram, -12, -16, data::courseRecordPerfectBonusLabel, kLabelPalette);
    }
    // Without the bonus the final prize moves up into the bonus row, at y -16 with money at 16;
    // with it they are at 16 and 48. The counters close the same gap on their own, so both
    // functions must change together.
    const int32_t y = perfect ? 16 : -16;
    drawText(rdram, -8, y, data::courseRecordFinalPrizeLabel, kLabelPalette);
    drawText(rdram, -12, y + 32, data::courseRecordMoneyLabel, kLabelPalette);
    endFadedDraw(rdram, resultField(rdram, task, state::fadeAlpha));
}

// The rows revealed so far, 32 pixels apart from y -71; the perfect bonus row
// only with the perfect flag.
void drawRaceUiCourseRecordPayoutCounters(uint8_t* rdram, uint32_t task) {
    const int16_t stage = resultField(rdram, task, state::revealStage);
    const bool perfect = resultField(rdram, task, state::perfectFlag) == 1;
    // A row needs its stage to have been reached, and the stage is compared with >=, so earlier
    // rows stay visible. Money is read from the player record at draw time, so the count shows as
    // it runs.
    const struct {
        bool drawn;
        int32_t value;
        uint32_t format;
        int32_t x;
    } rows[] = {
        {true, resultField(rdram, task, state::timePrize), data::courseRecordTimePrizeFormat, 32},
        {stage >= 1, resultField(rdram, task, state::speedFanPrize), data::courseRecordSpeedFanFormat, 32},
        {stage >= 2 && perfect, resultField(rdram, task, state::perfectBonus), data::courseRecordPerfectBonusFormat,
         32},
        {stage >= 3, resultField(rdram, task, state::finalPrize), data::courseRecordFinalPrizeFormat, 32},
        {stage >= 4, load(rdram, racer0() + race_player::money), data::courseRecordMoneyFormat, 24},
    };
    // The position advances only past rows that are drawn. With the bonus the rows fall at -71,
    // -39, -7, 25 and 57; without it the final prize takes -7 and money 25, still 9 below their
    // labels.
    int32_t y = -71;
    for (const auto& row : rows) {
        if (row.drawn) {
            drawAmount(rdram, row.format, row.value, row.x, y, kOwnPalette);
            y += 32;
        }
    }
}

// The course's five target-time records from port 0's save image with their holders.
void drawRaceUiCourseRecordRows(uint8_t* rdram, uint32_t task) {
    const uint32_t image = controllerPakSaveImage(0);
    const uint16_t row = load(rdram, task + state::recordRow);
    // Ranks run down the screen at y -80, -48, -16, 16 and 48, with consecutive number images
    // starting at 119.
    for (uint32_t r = 0; r < kSaveRankCount; ++r) {
        const auto y = static_cast<int16_t>(-80 + 32 * static_cast<int32_t>(r));
        drawHudImage(rdram, -8, y, kFirstRowNumberImage + r);
        // Times are laid out by course, then by rank: course 2, rank index 3 is entry 2 * 5 + 3 =
        // 13. The palette call gets both the rank being drawn and the task's record row, so that
        // the new entry can stand out.
        drawRaceUiPackedTime(
            rdram, image + save::courseRecordTimes + kTimeRowSize * course(rdram) + race_packed_time::size * r, 16, y,
            recordRowPalette(rdram, r, row));
        // Holders use the same course and rank order but take one byte each, so the stride per
        // course is kSaveRankCount bytes, not kTimeRowSize.
        drawRecordHolder(rdram, load_u8(rdram, image + save::courseRecordHolders + kSaveRankCount * course(rdram) + r),
                         88, 108, y);
    }
}

PHC_PLAIN_FUNCTION(initRaceUiCourseRecordPayout)
PHC_PLAIN_FUNCTION(updateRaceUiCourseRecordFadeIn)
PHC_PLAIN_FUNCTION(updateRaceUiCourseRecordWaitBeforeReveal)
PHC_PLAIN_FUNCTION(updateRaceUiCourseRecordRevealTimePrize)
PHC_PLAIN_FUNCTION(updateRaceUiCourseRecordRevealSpeedFanGet)
PHC_PLAIN_FUNCTION(updateRaceUiCourseRecordRevealPerfectGet)
PHC_PLAIN_FUNCTION(updateRaceUiCourseRecordRevealFinalMoney)
PHC_PLAIN_FUNCTION(updateRaceUiCourseRecordHoldFinalMoney)
PHC_PLAIN_FUNCTION(updateRaceUiCourseRecordWaitBeforePayout)
PHC_PLAIN_FUNCTION(updateRaceUiCourseRecordPayoutCountMoney)
PHC_PLAIN_FUNCTION(updateRaceUiCourseRecordPayoutWaitForConfirm)
PHC_PLAIN_FUNCTION(updateRaceUiCourseRecordPayoutConfirmed)
PHC_PLAIN_FUNCTION(updateRaceUiCourseRecordRowsWaitForConfirm)
PHC_PLAIN_FUNCTION(updateRaceUiCourseRecordRowsConfirmed)
PHC_PLAIN_FUNCTION(drawRaceUiCourseRecordElapsedTime)
PHC_PLAIN_FUNCTION(drawRaceUiCourseRecordLapTimeLabel)
PHC_PLAIN_FUNCTION(drawRaceUiCourseRecordPayoutLabels)
PHC_PLAIN_FUNCTION(drawRaceUiCourseRecordPayoutCounters)
PHC_PLAIN_FUNCTION(drawRaceUiCourseRecordRows)

}  // namespace game
