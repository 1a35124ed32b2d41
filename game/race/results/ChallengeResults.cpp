// The result screens of the score attack and the trick attack: a panel with the
// race's result, the prize rows revealed one by one, the count into player 1's
// money, a confirm, and when the result entered the course's top five the list
// from port 0's save image with the new entry blinking and a second confirm.
// The two screens are one design: each is a phase table run by the shared
// chain, with its own prizes and draws.

#include <algorithm>
#include <array>

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/kernel/CallbackTasks.h"
#include "game/race/hud/RaceHudDrawing.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "game/race/hud/RaceHudWidgets.h"
#include "game/race/results/FunctionIds.h"
#include "game/race/results/RaceResultScreens.h"
#include "game/race/results/ResultScreens.h"
#include "game/screens/pak/ControllerPakSaveData.h"

namespace game {

namespace {

namespace data = race_hud_data;
namespace state = challenge_prize_payout;
namespace save = controller_pak_save;
using Kind = ResultPhaseKind;

// Phases 0 to 4 of both tables leave this as the timer for the phase after them, so the rows come
// in at an even pace; the money row's phase then leaves the shorter kHold.
constexpr int16_t kReveal = 20;
constexpr int16_t kHold = 10;
constexpr int16_t kCountEnd = 20;
// It stands in the exit sound column, so it plays as a phase ends and the next row comes in.
// Phases 1 to 4 carry it: the last one announces the money row, and the money row's own phase ends
// without a sound.
constexpr int32_t kRevealSound = 26;
constexpr int32_t kNone = kResultNoSound;
// Used by rows that leave revealStep as the phase before them set it. From the count on, this
// keeps the step at 3, so all the rows stay drawn.
constexpr int16_t kKeep = kResultKeepStep;
constexpr int16_t kCompleteBonus = 300;
constexpr int16_t kShortCourseCompleteBonus = 100;
constexpr int16_t kShortCourse = 9;
// Paid for each ring hit within the time; over time a ring is worth 1 instead.
constexpr int16_t kRingPrize = 50;
constexpr int16_t kPerfectHitBonus = 1000;
constexpr int32_t kTrickPrizeFactor = 3;
constexpr int32_t kMakeBonusFactor = 10;
constexpr uint16_t kLabelPalette = 5;
constexpr uint16_t kStatusPalette = 6;
constexpr uint16_t kOverTimePalette = 4;
constexpr int32_t kTricksPalette = 14;
constexpr uint32_t kRingsImage = 32;
// The number image of the first rank. The record pages add the rank index to it, so the images for
// the ranks must follow one another.
constexpr uint32_t kFirstRowNumberImage = 119;
// With kFirstRowY the record rows lie at y -80, -48, -16, 16 and 48. The row labels use the same
// spacing from -72, so a change here moves both together, while a change of kFirstRowY moves only
// the numbers, values and holders.
constexpr int32_t kRowSpacing = 32;
constexpr int32_t kFirstRowY = -80;
// Indexed by rank in both label draws, so it needs an entry for each of the kSaveRankCount ranks.
constexpr std::array<uint16_t, 5> kRowLabelPalettes = {6, 6, 6, 4, 4};

// The draw sets of both screens: the panel (payout labels, no amounts yet),
// the payout page, the top-five page.
enum DrawSet : uint8_t { kIntro, kPayout, kRecords };

// Both screens take their results, and the money they pay into, from this one racer record.
uint32_t racer0() { return racePlayerRecord(0); }
int16_t courseId(const uint8_t* rdram) { return load(rdram, raceSession + race_session::courseId); }
// The byte offset of the current course's block in a save table that has `stride` bytes per
// course. Course 3 with 5 bytes per course starts at 15. The course id is signed and is not
// checked, so it must not be negative here.
uint32_t courseOffset(const uint8_t* rdram, uint32_t stride) {
    return stride * static_cast<uint32_t>(int32_t{courseId(rdram)});
}
// Over time lowers the prizes in both inits and adds a line of text to the result panels. The
// complete bonus is paid either way.
bool overTime(const uint8_t* rdram) { return load(rdram, raceSession + race_session::overTimeFlag) != 0; }
// The row of the new entry in the top five. The record pages hand it to recordRowPalette with each
// rank, which is how the new entry gets its own look.
uint16_t recordRow(const uint8_t* rdram, uint32_t task) { return load(rdram, task + state::recordRow); }
// Read from the racer record at each draw, not copied into the task, so the money row follows the
// count as it runs.
int32_t money(const uint8_t* rdram) { return load(rdram, racer0() + race_player::money); }

// Positions are worked out in 32 bits by the callers and narrowed here, so they have to fit 16
// bits.
void drawText(uint8_t* rdram, int32_t x, int32_t y, uint32_t text, uint16_t palette) {
    drawMenuAsciiTextDefaultScale(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), text, palette);
}

// The first `count` characters of a formatted value (fewer when it is
// shorter), 8 pixels apart from x, spaces skipped in their cells.
void drawValue(uint8_t* rdram, const HudText& text, size_t count, int32_t x, int32_t y, int32_t palette) {
    // The min keeps the draw inside the text when the value has fewer characters than the caller's
    // column has cells.
    drawHudCharacters(rdram, x, y, text, std::min(count, text.length), Spaces::Skipped, palette);
}

// The amounts the count phase pays into the money. The counters draw reads the same task fields,
// so the rows show what is left of each prize.
constexpr Field<int16_t> kScorePrizes[] = {state::hitPrize, state::perfectBonus, state::completeBonus};

// ---- The score attack ----

constexpr ResultDrawSet kScoreDraws[] = {
    {{addr::drawRaceUiScoreAttackPointTotal},
     {addr::drawRaceUiScoreAttackTargetStatus, addr::drawRaceUiHitPrizePayoutLabels}},
    {{addr::drawRaceUiScoreAttackPointTotal, addr::drawRaceUiHitPrizePayoutCounters},
     {addr::drawRaceUiScoreAttackTargetStatus, addr::drawRaceUiHitPrizePayoutLabels}},
    {{addr::drawRaceUiScoreAttackPointTotal, addr::drawRaceUiScoreAttackCourseValues},
     {addr::drawRaceUiScoreAttackTargetStatus, addr::drawRaceUiScoreAttackHitLabels}},
};

// phase, kind, reveal step, exit sound, exit timer, next, next on the branch, draws.
constexpr ResultPhase kScorePhases[] = {
    {addr::updateRaceUiHitPrizeFadeIn, Kind::FadeIn, kKeep, kNone, kReveal,
     addr::updateRaceUiHitPrizeWaitBeforeHitPrize, addr::updateRaceUiHitPrizeWaitBeforeHitPrize, kIntro},
    {addr::updateRaceUiHitPrizeWaitBeforeHitPrize, Kind::Timed, kKeep, kRevealSound, kReveal,
     addr::updateRaceUiHitPrizeHoldHitPrize, addr::updateRaceUiHitPrizeHoldHitPrize, kIntro},
    {addr::updateRaceUiHitPrizeHoldHitPrize, Kind::Timed, 0, kRevealSound, kReveal,
     addr::updateRaceUiHitPrizeRevealCompleteBonus, addr::updateRaceUiHitPrizeRevealPerfectHit, kPayout},
    {addr::updateRaceUiHitPrizeRevealPerfectHit, Kind::Timed, 1, kRevealSound, kReveal,
     addr::updateRaceUiHitPrizeRevealCompleteBonus, addr::updateRaceUiHitPrizeRevealCompleteBonus, kPayout},
    {addr::updateRaceUiHitPrizeRevealCompleteBonus, Kind::Timed, 2, kRevealSound, kReveal,
     addr::updateRaceUiHitPrizeRevealTotalMoney, addr::updateRaceUiHitPrizeRevealTotalMoney, kPayout},
    {addr::updateRaceUiHitPrizeRevealTotalMoney, Kind::Timed, 3, kNone, kHold,
     addr::updateRaceUiHitPrizeWaitBeforePayout, addr::updateRaceUiHitPrizeWaitBeforePayout, kPayout},
    {addr::updateRaceUiHitPrizeWaitBeforePayout, Kind::Timed, 3, kNone, kResultKeepTimer,
     addr::updateRaceUiHitPrizePayoutCountMoney, addr::updateRaceUiHitPrizePayoutCountMoney, kPayout},
    {addr::updateRaceUiHitPrizePayoutCountMoney, Kind::Count, kKeep, kNone, kResultKeepTimer,
     addr::updateRaceUiHitPrizePayoutWaitForConfirm, addr::updateRaceUiHitPrizePayoutWaitForConfirm, kPayout},
    {addr::updateRaceUiHitPrizePayoutWaitForConfirm, Kind::ConfirmPayout, kKeep, kNone, kResultKeepTimer,
     addr::updateRaceUiHitPrizePayoutConfirmed, addr::updateRaceUiHitPrizeCourseValuesWaitForConfirm, kPayout},
    {addr::updateRaceUiHitPrizePayoutConfirmed, Kind::Idle, kKeep, kNone, kResultKeepTimer, 0, 0, kPayout},
    {addr::updateRaceUiHitPrizeCourseValuesWaitForConfirm, Kind::ConfirmLast, kKeep, kNone, kResultKeepTimer,
     addr::updateRaceUiHitPrizeCourseValuesConfirmed, addr::updateRaceUiHitPrizeCourseValuesConfirmed, kRecords},
    {addr::updateRaceUiHitPrizeCourseValuesConfirmed, Kind::Idle, kKeep, kNone, kResultKeepTimer, 0, 0, kRecords},
};

// The shared chain knows the task only through these fields and tables, so the order of the
// initializers has to follow the members of ResultScreen.
constexpr ResultScreen kScoreAttack = {state::fadeAlpha,   state::frameCounter, state::revealStep,
                                       state::perfectFlag, state::recordRow,    kScorePrizes,
                                       kCountEnd,          kScorePhases,        kScoreDraws};

// ---- The trick attack ----

constexpr ResultDrawSet kTrickDraws[] = {
    {{addr::drawRaceUiTrickAttackTotals},
     {addr::drawRaceUiTrickAttackResultLabels, addr::drawRaceUiTrickPrizePayoutLabels}},
    {{addr::drawRaceUiTrickAttackTotals, addr::drawRaceUiTrickPrizePayoutCounters},
     {addr::drawRaceUiTrickAttackResultLabels, addr::drawRaceUiTrickPrizePayoutLabels}},
    {{addr::drawRaceUiTrickAttackTotals, addr::drawRaceUiTrickAttackCourseValues},
     {addr::drawRaceUiTrickAttackResultLabels, addr::drawRaceUiTrickAttackPointLabels}},
};

// Every row is revealed: no branch on the perfect flag, which stays 0.
constexpr ResultPhase kTrickPhases[] = {
    {addr::updateRaceUiTrickPrizePayoutFadeIn, Kind::FadeIn, kKeep, kNone, kReveal,
     addr::updateRaceUiTrickPrizePayoutWaitBeforeReveal, addr::updateRaceUiTrickPrizePayoutWaitBeforeReveal, kIntro},
    {addr::updateRaceUiTrickPrizePayoutWaitBeforeReveal, Kind::Timed, kKeep, kRevealSound, kReveal,
     addr::updateRaceUiTrickPrizePayoutRevealTrickPrize, addr::updateRaceUiTrickPrizePayoutRevealTrickPrize, kIntro},
    {addr::updateRaceUiTrickPrizePayoutRevealTrickPrize, Kind::Timed, 0, kRevealSound, kReveal,
     addr::updateRaceUiTrickPrizePayoutRevealMakeBonus, addr::updateRaceUiTrickPrizePayoutRevealMakeBonus, kPayout},
    {addr::updateRaceUiTrickPrizePayoutRevealMakeBonus, Kind::Timed, 1, kRevealSound, kReveal,
     addr::updateRaceUiTrickPrizePayoutRevealCompleteBonus, addr::updateRaceUiTrickPrizePayoutRevealCompleteBonus,
     kPayout},
    {addr::updateRaceUiTrickPrizePayoutRevealCompleteBonus, Kind::Timed, 2, kRevealSound, kReveal,
     addr::updateRaceUiTrickPrizePayoutRevealMoneyRow, addr::updateRaceUiTrickPrizePayoutRevealMoneyRow, kPayout},
    {addr::updateRaceUiTrickPrizePayoutRevealMoneyRow, Kind::Timed, 3, kNone, kHold,
     addr::updateRaceUiTrickPrizePayoutHoldMoneyRow, addr::updateRaceUiTrickPrizePayoutHoldMoneyRow, kPayout},
    {addr::updateRaceUiTrickPrizePayoutHoldMoneyRow, Kind::Timed, 3, kNone, kResultKeepTimer,
     addr::updateRaceUiTrickPrizePayoutCountMoney, addr::updateRaceUiTrickPrizePayoutCountMoney, kPayout},
    {addr::updateRaceUiTrickPrizePayoutCountMoney, Kind::Count, kKeep, kNone, kResultKeepTimer,
     addr::updateRaceUiTrickPrizePayoutWaitForConfirm, addr::updateRaceUiTrickPrizePayoutWaitForConfirm, kPayout},
    {addr::updateRaceUiTrickPrizePayoutWaitForConfirm, Kind::ConfirmPayout, kKeep, kNone, kResultKeepTimer,
     addr::updateRaceUiTrickPrizePayoutConfirmed, addr::updateRaceUiTrickPrizeCourseValuesWaitForConfirm, kPayout},
    {addr::updateRaceUiTrickPrizePayoutConfirmed, Kind::Idle, kKeep, kNone, kResultKeepTimer, 0, 0, kPayout},
    {addr::updateRaceUiTrickPrizeCourseValuesWaitForConfirm, Kind::ConfirmLast, kKeep, kNone, kResultKeepTimer,
     addr::updateRaceUiTrickPrizeCourseValuesConfirmed, addr::updateRaceUiTrickPrizeCourseValuesConfirmed, kRecords},
    {addr::updateRaceUiTrickPrizeCourseValuesConfirmed, Kind::Idle, kKeep, kNone, kResultKeepTimer, 0, 0, kRecords},
};

// The task fields, the prize list and the count end are those of kScoreAttack; only the phases and
// the draws differ.
constexpr ResultScreen kTrickAttack = {state::fadeAlpha,   state::frameCounter, state::revealStep,
                                       state::perfectFlag, state::recordRow,    kScorePrizes,
                                       kCountEnd,          kTrickPhases,        kTrickDraws};

// The x of a value's first character that keeps the value's right end in place.
int32_t trickPointsX(int32_t points) {
    // Each further digit moves the start 4 pixels to the left, half of the 8-pixel cell. Without
    // padding, 4 digits cover -92 to -60 and 3 digits -88 to -64, so both lie around -76.
    if (points >= 1000) {
        return -92;
    }
    if (points >= 100) {
        return -88;
    }
    // Two digits cover -84 to -68 and one digit -80 to -72, again around -76. Zero and negative
    // values also start at -80.
    return points >= 10 ? -84 : -80;
}

}  // namespace

// ---- The score attack ----

void initRaceUiHitPrizePayout(uint8_t* rdram, uint32_t task) {
    // The fade starts from 0, and the perfect fields are cleared before the test below, because
    // only one path sets them again. revealStep is not set here: the intro draws don't read it,
    // and the first phase that draws the counters has step 0 in its table row.
    setResultField(rdram, task, state::fadeAlpha, 0);
    setResultField(rdram, task, state::perfectBonus, 0);
    setResultField(rdram, task, state::perfectFlag, 0);
    // Paid whatever the result was, over time included: 100 on course 9 and 300 on the others.
    setResultField(rdram, task, state::completeBonus,
                   courseId(rdram) == kShortCourse ? kShortCourseCompleteBonus : kCompleteBonus);
    const int16_t hit = load(rdram, racer0() + race_player::ringsHit);
    // Over time each ring pays 1, so 12 rings give 12 instead of 600. The perfect test is skipped
    // as well, so hitting every ring too late brings no bonus and no perfect row.
    if (overTime(rdram)) {
        setResultField(rdram, task, state::hitPrize, hit);
    } else {
        // The prize field is 16 bits wide, so the product fits up to 655 rings (32750).
        setResultField(rdram, task, state::hitPrize, int32_t{hit} * kRingPrize);
        // The flag does more than pay the 1000: it also sends the chain through the perfect phase
        // and makes both payout draws use four rows instead of three.
        if (load(rdram, racer0() + race_player::ringsOnCourse) == hit) {
            setResultField(rdram, task, state::perfectFlag, 1);
            setResultField(rdram, task, state::perfectBonus, kPerfectHitBonus);
        }
    }
    // From here on the task runs the fade-in phase, so the amounts are worked out once. Running
    // this init again during the count would put the full prizes back.
    setCallbackTaskCallback(rdram, task, addr::updateRaceUiHitPrizeFadeIn);
}

// The number is the row of kScorePhases, and that row must be the one that carries this function's
// own address. The chain moves on by address but reads its settings by row, so a row put into the
// table shifts the number in every function after it.
void updateRaceUiHitPrizeFadeIn(uint8_t* rdram, uint32_t task) { runResultPhase(rdram, task, kScoreAttack, 0); }
// Still draws without amounts; its exit sound comes with the first one.
void updateRaceUiHitPrizeWaitBeforeHitPrize(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kScoreAttack, 1);
}
// Step 0 shows the hit prize. This is where the chain forks: with the perfect flag set it goes to
// the perfect row, otherwise straight to the complete bonus.
void updateRaceUiHitPrizeHoldHitPrize(uint8_t* rdram, uint32_t task) { runResultPhase(rdram, task, kScoreAttack, 2); }
// Step 1, entered only through the fork of the phase before.
void updateRaceUiHitPrizeRevealPerfectHit(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kScoreAttack, 3);
}
// Step 2, where both ways meet again. Without the perfect row the step goes from 0 to 2.
void updateRaceUiHitPrizeRevealCompleteBonus(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kScoreAttack, 4);
}
// Steps 5 and 6 of the table both show reveal step 3, with the money not yet changed, so the
// player can read the full amounts before the count starts.
void updateRaceUiHitPrizeRevealTotalMoney(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kScoreAttack, 5);
}
void updateRaceUiHitPrizeWaitBeforePayout(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kScoreAttack, 6);
}
// Has to come after all the rows are shown, since it changes the prizes and the money that they
// display.
void updateRaceUiHitPrizePayoutCountMoney(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kScoreAttack, 7);
}
// The second fork: to the top-five page when the result made a record row, otherwise to the idle
// phase that ends the payout page.
void updateRaceUiHitPrizePayoutWaitForConfirm(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kScoreAttack, 8);
}
// The end of the chain without a record. It has no next phase, so the task stays here and keeps
// the payout page drawn.
void updateRaceUiHitPrizePayoutConfirmed(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kScoreAttack, 9);
}
// Swaps the payout draws for the record draws; the ring total and the target status stay on the
// panel.
void updateRaceUiHitPrizeCourseValuesWaitForConfirm(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kScoreAttack, 10);
}
// The end of the chain after a record, with the top-five page kept on the screen.
void updateRaceUiHitPrizeCourseValuesConfirmed(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kScoreAttack, 11);
}

// Image 32, then the first two characters of the rings hit: the first unless
// it is a space, the second always (a three-digit count shows its first two).
void drawRaceUiScoreAttackPointTotal(uint8_t* rdram, uint32_t task) {
    // The draws between the begin and end calls take the fade of the intro, so anything added to
    // the panel belongs between them.
    const int16_t alpha = resultField(rdram, task, state::fadeAlpha);
    beginFadedDraw(rdram, alpha);
    drawHudImage(rdram, -108, -36, kRingsImage);
    const HudText rings =
        formatHudText(rdram, data::scoreAttackRingsHitFormat, {load(rdram, racer0() + race_player::ringsHit)});
    // A value below 10 that is padded to two characters, such as " 7", leaves the cell at -76
    // empty and puts its digit at -68, so the ones stay in one column.
    if (rings.at(0) != ' ') {
        drawHudImage(rdram, -76, -28, hudCharacterImage(rings.at(0)));
    }
    // Drawn without a test, so the format has to give at least two characters.
    drawHudImage(rdram, -68, -28, hudCharacterImage(rings.at(1)));
    endFadedDraw(rdram, resultField(rdram, task, state::fadeAlpha));
}

void drawRaceUiScoreAttackTargetStatus(uint8_t* rdram, uint32_t task) {
    const int16_t alpha = resultField(rdram, task, state::fadeAlpha);
    beginFadedDraw(rdram, alpha);
    const HudText rings =
        formatHudText(rdram, data::scoreAttackCourseRingsFormat, {load(rdram, racer0() + race_player::ringsOnCourse)});
    drawText(rdram, -84, -20, data::scoreAttackCourseRingsText, kStatusPalette);
    drawHudAsciiText(rdram, -60, -20, rings.text, kStatusPalette);
    // The only part of this panel that depends on the result; the course's ring count is shown in
    // both cases.
    if (overTime(rdram)) {
        drawText(rdram, -104, -4, data::scoreAttackOverTimeText, kOverTimePalette);
    }
    endFadedDraw(rdram, resultField(rdram, task, state::fadeAlpha));
}

void drawRaceUiHitPrizePayoutLabels(uint8_t* rdram, uint32_t task) {
    const int16_t alpha = resultField(rdram, task, state::fadeAlpha);
    beginFadedDraw(rdram, alpha);
    const bool perfect = resultField(rdram, task, state::perfectFlag) != 0;
    // The start depends on the number of rows, 40 pixels apart: four rows lie at -80, -40, 0 and
    // 40, three at -60, -20 and 20. Both blocks are centred on -20. The counters draw must make
    // the same choice or the amounts leave their labels.
    int32_t y = perfect ? -80 : -60;
    // The first row pays 1 per ring over time and 50 per ring otherwise, so it gets a different
    // label. The perfect flag is never set over time, so that label only appears in the three-row
    // layout.
    if (overTime(rdram)) {
        drawText(rdram, -8, y, data::scoreAttackOverTimeLabel, kLabelPalette);
    } else {
        drawText(rdram, -12, y, data::scoreAttackHitPrizeLabel, kLabelPalette);
    }
    if (perfect) {
        y += 40;
        drawText(rdram, -12, y, data::scoreAttackPerfectBonusLabel, kLabelPalette);
    }
    y += 40;
    drawText(rdram, -8, y, data::scoreAttackCompleteBonusLabel, kLabelPalette);
    y += 40;
    drawText(rdram, 4, y, data::scoreAttackMoneyLabel, kLabelPalette);
    endFadedDraw(rdram, resultField(rdram, task, state::fadeAlpha));
}

// The amounts still to pay, 9 pixels below their labels, then the money.
void drawRaceUiHitPrizePayoutCounters(uint8_t* rdram, uint32_t task) {
    // There is no fade bracket here, because these amounts are first drawn after the fade-in phase
    // is over.
    const int16_t step = resultField(rdram, task, state::revealStep);
    const bool perfect = resultField(rdram, task, state::perfectFlag) != 0;
    // The label rows' start plus 9: -80 gives -71 and -60 gives -51.
    int32_t y = perfect ? -71 : -51;
    if (step >= 0) {
        drawAmount(rdram, data::scoreAttackHitPrizeFormat, resultField(rdram, task, state::hitPrize), 32, y,
                   kOwnPalette);
        y += 40;
    }
    // Both conditions are needed. Without a perfect result the step still passes 1 on its way to
    // 2, and y must not move for a row that has no label. The complete bonus then lands at -11,
    // next to its label at -20.
    if (step >= 1 && perfect) {
        drawAmount(rdram, data::scoreAttackPerfectBonusFormat, resultField(rdram, task, state::perfectBonus), 32, y,
                   kOwnPalette);
        y += 40;
    }
    if (step >= 2) {
        drawAmount(rdram, data::scoreAttackCompleteBonusFormat, resultField(rdram, task, state::completeBonus), 32, y,
                   kOwnPalette);
        y += 40;
    }
    // Shows the money before the count at first and the rising sum during it.
    if (step >= 3) {
        drawAmount(rdram, data::scoreAttackMoneyFormat, money(rdram), 24, y, kOwnPalette);
    }
}

// The course's five best ring counts from port 0's save image with their holders.
void drawRaceUiScoreAttackCourseValues(uint8_t* rdram, uint32_t task) {
    // Port 0's image is read whichever racer holds an entry, and it is read again at each draw.
    const uint32_t image = controllerPakSaveImage(0);
    const uint16_t row = recordRow(rdram, task);
    for (uint32_t r = 0; r < kSaveRankCount; ++r) {
        const int32_t y = kFirstRowY + kRowSpacing * static_cast<int32_t>(r);
        // Counts and holders have one byte per rank, so one index serves both tables. Rank 2 of
        // course 3 is entry 3 * 5 + 2 = 17.
        const uint32_t entry = courseOffset(rdram, kSaveRankCount) + r;
        drawHudImage(rdram, -8, y, kFirstRowNumberImage + r);
        const uint16_t palette = recordRowPalette(rdram, r, row);
        const HudText count = formatHudText(rdram, data::scoreAttackRecordFormat,
                                            {load_u8(rdram, image + save::scoreAttackCounts + entry)});
        // Two cells from x 16 end at 32, exactly where the row label starts, so a third character
        // would run into it.
        drawValue(rdram, count, 2, 16, y, palette);
        drawRecordHolder(rdram, load_u8(rdram, image + save::scoreAttackHolders + entry), 70, 88, y);
    }
}

// Needs nothing from the task: this page comes long after the fade, and the labels keep fixed
// palettes while the values beside them take theirs from the record row.
void drawRaceUiScoreAttackHitLabels(uint8_t* rdram, uint32_t) {
    for (uint32_t r = 0; r < kSaveRankCount; ++r) {
        drawText(rdram, 32, -72 + kRowSpacing * static_cast<int32_t>(r), data::scoreAttackRecordRowLabels[r],
                 kRowLabelPalettes[r]);
    }
}

// ---- The trick attack ----

void initRaceUiTrickPrizePayout(uint8_t* rdram, uint32_t task) {
    setResultField(rdram, task, state::fadeAlpha, 0);
    // The same for every course; the lower bonus of course 9 belongs to the score attack only.
    setResultField(rdram, task, state::completeBonus, kCompleteBonus);
    // Over time both trick rows are 0 but still shown, and the complete bonus is all that is paid.
    if (overTime(rdram)) {
        setResultField(rdram, task, state::trickPrize, 0);
        setResultField(rdram, task, state::makeBonus, 0);
    } else {
        // 250 points pay 750. The points in the racer record stay as they are, so the panel goes
        // on showing the score itself.
        setResultField(rdram, task, state::trickPrize,
                       load(rdram, racer0() + race_player::trickScoreCounter) * kTrickPrizeFactor);
        // The count of tricks is a signed byte, so it must be loaded as one: 7 tricks pay 70, and
        // the largest value, 127, pays 1270.
        setResultField(rdram, task, state::makeBonus,
                       load_as<int8_t>(rdram, racer0() + race_player::trickResult) * kMakeBonusFactor);
    }
    setCallbackTaskCallback(rdram, task, addr::updateRaceUiTrickPrizePayoutFadeIn);
}

// As in the score attack, the number has to match this function's row in kTrickPhases.
void updateRaceUiTrickPrizePayoutFadeIn(uint8_t* rdram, uint32_t task) { runResultPhase(rdram, task, kTrickAttack, 0); }
void updateRaceUiTrickPrizePayoutWaitBeforeReveal(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kTrickAttack, 1);
}
void updateRaceUiTrickPrizePayoutRevealTrickPrize(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kTrickAttack, 2);
}
// Always part of the chain here, even when the bonus is 0, because the labels and counters of this
// screen have fixed places for four rows.
void updateRaceUiTrickPrizePayoutRevealMakeBonus(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kTrickAttack, 3);
}
void updateRaceUiTrickPrizePayoutRevealCompleteBonus(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kTrickAttack, 4);
}
void updateRaceUiTrickPrizePayoutRevealMoneyRow(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kTrickAttack, 5);
}
void updateRaceUiTrickPrizePayoutHoldMoneyRow(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kTrickAttack, 6);
}
void updateRaceUiTrickPrizePayoutCountMoney(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kTrickAttack, 7);
}
// Goes to the top-five page only when there is a record row, like its score attack counterpart.
void updateRaceUiTrickPrizePayoutWaitForConfirm(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kTrickAttack, 8);
}
void updateRaceUiTrickPrizePayoutConfirmed(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kTrickAttack, 9);
}
void updateRaceUiTrickPrizeCourseValuesWaitForConfirm(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kTrickAttack, 10);
}
void updateRaceUiTrickPrizeCourseValuesConfirmed(uint8_t* rdram, uint32_t task) {
    runResultPhase(rdram, task, kTrickAttack, 11);
}

// The trick points, their start x by magnitude, and the tricks made in palette 14.
void drawRaceUiTrickAttackTotals(uint8_t* rdram, uint32_t task) {
    const int16_t alpha = resultField(rdram, task, state::fadeAlpha);
    beginFadedDraw(rdram, alpha);
    // The whole text is drawn whatever its length, so only the start x has to fit the size of the
    // value.
    const int16_t points = load(rdram, racer0() + race_player::trickScoreCounter);
    const HudText pointsText = formatHudText(rdram, data::trickAttackResultPointsFormat, {points});
    drawValue(rdram, pointsText, pointsText.length, trickPointsX(points), -55, kOwnPalette);
    const int8_t tricks = load_as<int8_t>(rdram, racer0() + race_player::trickResult);
    const HudText tricksText = formatHudText(rdram, data::trickAttackResultTricksFormat, {tricks});
    // The same 4-pixel shift as for the points, with two cases only: 10 and more start at -84,
    // anything lower at -80.
    drawValue(rdram, tricksText, tricksText.length, tricks >= 10 ? -84 : -80, -19, kTricksPalette);
    endFadedDraw(rdram, resultField(rdram, task, state::fadeAlpha));
}

void drawRaceUiTrickAttackResultLabels(uint8_t* rdram, uint32_t task) {
    const int16_t alpha = resultField(rdram, task, state::fadeAlpha);
    beginFadedDraw(rdram, alpha);
    drawText(rdram, -104, -64, data::trickAttackResultPointsLabel, kStatusPalette);
    drawText(rdram, -100, -28, data::trickAttackResultTricksLabel, kLabelPalette);
    // Explains the two zero rows that the payout page shows in this case.
    if (overTime(rdram)) {
        drawText(rdram, -108, 8, data::trickAttackOverTimeText, kOverTimePalette);
    }
    endFadedDraw(rdram, resultField(rdram, task, state::fadeAlpha));
}

void drawRaceUiTrickPrizePayoutLabels(uint8_t* rdram, uint32_t task) {
    const int16_t alpha = resultField(rdram, task, state::fadeAlpha);
    beginFadedDraw(rdram, alpha);
    // Four fixed rows, 40 pixels apart, at the places of the score attack's perfect layout.
    drawText(rdram, -12, -80, data::trickAttackTrickPrizeLabel, kLabelPalette);
    drawText(rdram, -8, -40, data::trickAttackMakeBonusLabel, kLabelPalette);
    drawText(rdram, -8, 0, data::trickAttackCompleteBonusLabel, kLabelPalette);
    drawText(rdram, -12, 40, data::trickAttackMoneyLabel, kLabelPalette);
    endFadedDraw(rdram, resultField(rdram, task, state::fadeAlpha));
}

void drawRaceUiTrickPrizePayoutCounters(uint8_t* rdram, uint32_t task) {
    const int16_t step = resultField(rdram, task, state::revealStep);
    // Each amount has a fixed y, 9 below its label (-71, -31, 9, 49), so no running y is needed.
    // The tests build on one another: a higher step keeps the earlier rows drawn.
    if (step >= 0) {
        drawAmount(rdram, data::trickAttackTrickPrizeFormat, resultField(rdram, task, state::trickPrize), 32, -71,
                   kOwnPalette);
    }
    if (step >= 1) {
        drawAmount(rdram, data::trickAttackMakeBonusFormat, resultField(rdram, task, state::makeBonus), 32, -31,
                   kOwnPalette);
    }
    if (step >= 2) {
        drawAmount(rdram, data::trickAttackCompleteBonusFormat, resultField(rdram, task, state::completeBonus), 32, 9,
                   kOwnPalette);
    }
    if (step >= 3) {
        drawAmount(rdram, data::trickAttackMoneyFormat, money(rdram), 24, 49, kOwnPalette);
    }
}

void drawRaceUiTrickAttackCourseValues(uint8_t* rdram, uint32_t task) {
    const uint32_t image = controllerPakSaveImage(0);
    const uint16_t row = recordRow(rdram, task);
    for (uint32_t r = 0; r < kSaveRankCount; ++r) {
        const int32_t y = kFirstRowY + kRowSpacing * static_cast<int32_t>(r);
        drawHudImage(rdram, -8, y, kFirstRowNumberImage + r);
        const uint16_t palette = recordRowPalette(rdram, r, row);
        // A score takes two bytes, so a course has 5 * 2 = 10 of them. Rank 3 of course 2 is at 20
        // + 6 = 26, while its holder, one byte each, is at 2 * 5 + 3 = 13. The two tables can't
        // share one index as the score attack's do.
        const uint16_t points = load_u16(rdram, image + save::trickAttackScores + courseOffset(rdram, 10) + 2 * r);
        const HudText text = formatHudText(rdram, data::trickAttackRecordFormat, {points});
        // Four cells from x 16 end at 48, where this page's labels start; a five-digit score shows
        // its first four digits.
        drawValue(rdram, text, 4, 16, y, palette);
        drawRecordHolder(rdram,
                         load_u8(rdram, image + save::trickAttackHolders + courseOffset(rdram, kSaveRankCount) + r), 64,
                         84, y);
    }
}

// The labels start 16 pixels further right than on the score attack page, because the value column
// is two cells wider.
void drawRaceUiTrickAttackPointLabels(uint8_t* rdram, uint32_t) {
    for (uint32_t r = 0; r < kSaveRankCount; ++r) {
        drawText(rdram, 48, -72 + kRowSpacing * static_cast<int32_t>(r), data::trickAttackRecordRowLabels[r],
                 kRowLabelPalettes[r]);
    }
}

// One line for each init, phase and draw function of both screens. The small helpers are left out,
// as they are called directly and never by address.
PHC_PLAIN_FUNCTION(initRaceUiHitPrizePayout)
PHC_PLAIN_FUNCTION(updateRaceUiHitPrizeFadeIn)
PHC_PLAIN_FUNCTION(updateRaceUiHitPrizeWaitBeforeHitPrize)
PHC_PLAIN_FUNCTION(updateRaceUiHitPrizeHoldHitPrize)
PHC_PLAIN_FUNCTION(updateRaceUiHitPrizeRevealPerfectHit)
PHC_PLAIN_FUNCTION(updateRaceUiHitPrizeRevealCompleteBonus)
PHC_PLAIN_FUNCTION(updateRaceUiHitPrizeRevealTotalMoney)
PHC_PLAIN_FUNCTION(updateRaceUiHitPrizeWaitBeforePayout)
PHC_PLAIN_FUNCTION(updateRaceUiHitPrizePayoutCountMoney)
PHC_PLAIN_FUNCTION(updateRaceUiHitPrizePayoutWaitForConfirm)
PHC_PLAIN_FUNCTION(updateRaceUiHitPrizePayoutConfirmed)
PHC_PLAIN_FUNCTION(updateRaceUiHitPrizeCourseValuesWaitForConfirm)
PHC_PLAIN_FUNCTION(updateRaceUiHitPrizeCourseValuesConfirmed)
PHC_PLAIN_FUNCTION(drawRaceUiScoreAttackPointTotal)
PHC_PLAIN_FUNCTION(drawRaceUiScoreAttackTargetStatus)
PHC_PLAIN_FUNCTION(drawRaceUiHitPrizePayoutLabels)
PHC_PLAIN_FUNCTION(drawRaceUiHitPrizePayoutCounters)
PHC_PLAIN_FUNCTION(drawRaceUiScoreAttackCourseValues)
PHC_PLAIN_FUNCTION(drawRaceUiScoreAttackHitLabels)
PHC_PLAIN_FUNCTION(initRaceUiTrickPrizePayout)
PHC_PLAIN_FUNCTION(updateRaceUiTrickPrizePayoutFadeIn)
PHC_PLAIN_FUNCTION(updateRaceUiTrickPrizePayoutWaitBeforeReveal)
PHC_PLAIN_FUNCTION(updateRaceUiTrickPrizePayoutRevealTrickPrize)
PHC_PLAIN_FUNCTION(updateRaceUiTrickPrizePayoutRevealMakeBonus)
PHC_PLAIN_FUNCTION(updateRaceUiTrickPrizePayoutRevealCompleteBonus)
PHC_PLAIN_FUNCTION(updateRaceUiTrickPrizePayoutRevealMoneyRow)
PHC_PLAIN_FUNCTION(updateRaceUiTrickPrizePayoutHoldMoneyRow)
PHC_PLAIN_FUNCTION(updateRaceUiTrickPrizePayoutCountMoney)
PHC_PLAIN_FUNCTION(updateRaceUiTrickPrizePayoutWaitForConfirm)
PHC_PLAIN_FUNCTION(updateRaceUiTrickPrizePayoutConfirmed)
PHC_PLAIN_FUNCTION(updateRaceUiTrickPrizeCourseValuesWaitForConfirm)
PHC_PLAIN_FUNCTION(updateRaceUiTrickPrizeCourseValuesConfirmed)
PHC_PLAIN_FUNCTION(drawRaceUiTrickAttackTotals)
PHC_PLAIN_FUNCTION(drawRaceUiTrickAttackResultLabels)
PHC_PLAIN_FUNCTION(drawRaceUiTrickPrizePayoutLabels)
PHC_PLAIN_FUNCTION(drawRaceUiTrickPrizePayoutCounters)
PHC_PLAIN_FUNCTION(drawRaceUiTrickAttackCourseValues)
PHC_PLAIN_FUNCTION(drawRaceUiTrickAttackPointLabels)

}  // namespace game
