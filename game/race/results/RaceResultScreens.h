#pragma once
// The result screens after a race: the prize payout of a single-player race,
// the results banner of a multiplayer race, and those of the challenges and the
// time trial with the award badge. The challenges' and the time trial's are
// each a callback task of kind 6 at priority 100 that the race flow's results
// create (the badge the phase before them, with its delay of 169 frames in the
// user id). The flow has entered the race's result into port 0's save image and
// written the row it took (0..4, 5 for none) into the task's user id before the
// first pass. Phases take the task and run in the kernel's callback pass; draws
// take the task as their data and run in the render pass. A screen ORs bit 0x10
// into screenExitCode on its last confirm and never removes its task.

#include <cstdint>

namespace game {

// The prize payout (kind 6, priority 100, from the race flow's results) and
// the continue prompt of the replay after it.
void initRaceUiPrizePayout(uint8_t* rdram, uint32_t task);
void updateRaceUiPrizePayoutFadeIn(uint8_t* rdram, uint32_t task);
void updateRaceUiPrizePayoutShowRankPrize(uint8_t* rdram, uint32_t task);
void updateRaceUiPrizePayoutRevealRankPrize(uint8_t* rdram, uint32_t task);
void updateRaceUiPrizePayoutRevealGetCoin(uint8_t* rdram, uint32_t task);
void updateRaceUiPrizePayoutWaitBeforeMoneyCount(uint8_t* rdram, uint32_t task);
void updateRaceUiPrizePayoutCountMoney(uint8_t* rdram, uint32_t task);
void updateRaceUiPrizePayoutWaitForConfirm(uint8_t* rdram, uint32_t task);
void updateRaceUiPrizePayoutConfirmed(uint8_t* rdram, uint32_t task);
void drawRaceUiPrizePayoutRankPanel(uint8_t* rdram, uint32_t task);
void drawRaceUiPrizePayoutLabels(uint8_t* rdram, uint32_t task);
void drawRaceUiPrizePayoutRankPrize(uint8_t* rdram, uint32_t task);
void drawRaceUiPrizePayoutCollectedCoins(uint8_t* rdram, uint32_t task);
void drawRaceUiPrizePayoutTotalMoney(uint8_t* rdram, uint32_t task);
void updateRaceUiPrizePayoutContinuePrompt(uint8_t* rdram, uint32_t task);
void drawRaceUiPrizePayoutContinuePrompt(uint8_t* rdram, uint32_t task);

// The results banner of a multiplayer race.
void initRaceUiResultsBanner(uint8_t* rdram, uint32_t task);
void updateRaceUiResultsBannerFadeIn(uint8_t* rdram, uint32_t task);
void updateRaceUiResultsBannerWaitForInput(uint8_t* rdram, uint32_t task);
void updateRaceUiResultsBannerConfirmed(uint8_t* rdram, uint32_t task);
void sortRaceUiResultsBannerPlayers(uint8_t* rdram, uint32_t task);
void drawRaceUiResultsBannerPlacements(uint8_t* rdram, uint32_t task);
void drawRaceUiResultsBannerPlayerLabels(uint8_t* rdram, uint32_t task);

// The score attack result screen.
void initRaceUiHitPrizePayout(uint8_t* rdram, uint32_t task);
void updateRaceUiHitPrizeFadeIn(uint8_t* rdram, uint32_t task);
void updateRaceUiHitPrizeWaitBeforeHitPrize(uint8_t* rdram, uint32_t task);
void updateRaceUiHitPrizeHoldHitPrize(uint8_t* rdram, uint32_t task);
void updateRaceUiHitPrizeRevealPerfectHit(uint8_t* rdram, uint32_t task);
void updateRaceUiHitPrizeRevealCompleteBonus(uint8_t* rdram, uint32_t task);
void updateRaceUiHitPrizeRevealTotalMoney(uint8_t* rdram, uint32_t task);
void updateRaceUiHitPrizeWaitBeforePayout(uint8_t* rdram, uint32_t task);
void updateRaceUiHitPrizePayoutCountMoney(uint8_t* rdram, uint32_t task);
void updateRaceUiHitPrizePayoutWaitForConfirm(uint8_t* rdram, uint32_t task);
void updateRaceUiHitPrizePayoutConfirmed(uint8_t* rdram, uint32_t task);
void updateRaceUiHitPrizeCourseValuesWaitForConfirm(uint8_t* rdram, uint32_t task);
void updateRaceUiHitPrizeCourseValuesConfirmed(uint8_t* rdram, uint32_t task);
void drawRaceUiScoreAttackPointTotal(uint8_t* rdram, uint32_t task);
void drawRaceUiScoreAttackTargetStatus(uint8_t* rdram, uint32_t task);
void drawRaceUiHitPrizePayoutLabels(uint8_t* rdram, uint32_t task);
void drawRaceUiHitPrizePayoutCounters(uint8_t* rdram, uint32_t task);
void drawRaceUiScoreAttackCourseValues(uint8_t* rdram, uint32_t task);
void drawRaceUiScoreAttackHitLabels(uint8_t* rdram, uint32_t task);

// The trick attack result screen.
void initRaceUiTrickPrizePayout(uint8_t* rdram, uint32_t task);
void updateRaceUiTrickPrizePayoutFadeIn(uint8_t* rdram, uint32_t task);
void updateRaceUiTrickPrizePayoutWaitBeforeReveal(uint8_t* rdram, uint32_t task);
void updateRaceUiTrickPrizePayoutRevealTrickPrize(uint8_t* rdram, uint32_t task);
void updateRaceUiTrickPrizePayoutRevealMakeBonus(uint8_t* rdram, uint32_t task);
void updateRaceUiTrickPrizePayoutRevealCompleteBonus(uint8_t* rdram, uint32_t task);
void updateRaceUiTrickPrizePayoutRevealMoneyRow(uint8_t* rdram, uint32_t task);
void updateRaceUiTrickPrizePayoutHoldMoneyRow(uint8_t* rdram, uint32_t task);
void updateRaceUiTrickPrizePayoutCountMoney(uint8_t* rdram, uint32_t task);
void updateRaceUiTrickPrizePayoutWaitForConfirm(uint8_t* rdram, uint32_t task);
void updateRaceUiTrickPrizePayoutConfirmed(uint8_t* rdram, uint32_t task);
void updateRaceUiTrickPrizeCourseValuesWaitForConfirm(uint8_t* rdram, uint32_t task);
void updateRaceUiTrickPrizeCourseValuesConfirmed(uint8_t* rdram, uint32_t task);
void drawRaceUiTrickAttackTotals(uint8_t* rdram, uint32_t task);
void drawRaceUiTrickAttackResultLabels(uint8_t* rdram, uint32_t task);
void drawRaceUiTrickPrizePayoutLabels(uint8_t* rdram, uint32_t task);
void drawRaceUiTrickPrizePayoutCounters(uint8_t* rdram, uint32_t task);
void drawRaceUiTrickAttackCourseValues(uint8_t* rdram, uint32_t task);
void drawRaceUiTrickAttackPointLabels(uint8_t* rdram, uint32_t task);

// The course record payout of a target-time challenge.
void initRaceUiCourseRecordPayout(uint8_t* rdram, uint32_t task);
void updateRaceUiCourseRecordFadeIn(uint8_t* rdram, uint32_t task);
void updateRaceUiCourseRecordWaitBeforeReveal(uint8_t* rdram, uint32_t task);
void updateRaceUiCourseRecordRevealTimePrize(uint8_t* rdram, uint32_t task);
void updateRaceUiCourseRecordRevealSpeedFanGet(uint8_t* rdram, uint32_t task);
void updateRaceUiCourseRecordRevealPerfectGet(uint8_t* rdram, uint32_t task);
void updateRaceUiCourseRecordRevealFinalMoney(uint8_t* rdram, uint32_t task);
void updateRaceUiCourseRecordHoldFinalMoney(uint8_t* rdram, uint32_t task);
void updateRaceUiCourseRecordWaitBeforePayout(uint8_t* rdram, uint32_t task);
void updateRaceUiCourseRecordPayoutCountMoney(uint8_t* rdram, uint32_t task);
void updateRaceUiCourseRecordPayoutWaitForConfirm(uint8_t* rdram, uint32_t task);
void updateRaceUiCourseRecordPayoutConfirmed(uint8_t* rdram, uint32_t task);
void updateRaceUiCourseRecordRowsWaitForConfirm(uint8_t* rdram, uint32_t task);
void updateRaceUiCourseRecordRowsConfirmed(uint8_t* rdram, uint32_t task);
void drawRaceUiCourseRecordElapsedTime(uint8_t* rdram, uint32_t task);
void drawRaceUiCourseRecordLapTimeLabel(uint8_t* rdram, uint32_t task);
void drawRaceUiCourseRecordPayoutLabels(uint8_t* rdram, uint32_t task);
void drawRaceUiCourseRecordPayoutCounters(uint8_t* rdram, uint32_t task);
void drawRaceUiCourseRecordRows(uint8_t* rdram, uint32_t task);

// The course stats screen of a time trial and the award badge.
void initRaceUiCourseStats(uint8_t* rdram, uint32_t task);
void updateRaceUiCourseStatsFadeInTitle(uint8_t* rdram, uint32_t task);
void updateRaceUiCourseStatsFadeInRows(uint8_t* rdram, uint32_t task);
void updateRaceUiCourseStatsHoldRows(uint8_t* rdram, uint32_t task);
void updateRaceUiCourseStatsWaitForConfirm(uint8_t* rdram, uint32_t task);
void updateRaceUiCourseStatsConfirmed(uint8_t* rdram, uint32_t task);
void drawRaceUiCourseStatsLapTimeLabel(uint8_t* rdram, uint32_t task);
void drawRaceUiCourseStatsElapsedTime(uint8_t* rdram, uint32_t task);
void drawRaceUiCourseStatsRows(uint8_t* rdram, uint32_t task);
void updateRaceUiResultAwardBadgeDelay(uint8_t* rdram, uint32_t task);
void drawRaceUiResultAwardBadge(uint8_t* rdram, uint32_t task);

}  // namespace game
