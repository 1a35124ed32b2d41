#pragma once
// The race HUD's memory map: the reads and writes of the shared race time
// (game/race/RacePackedTime.h), the HUD layouts, the HUD's assets, the render
// queues under the names the HUD uses and the game data the HUD reads by
// address. The HUD's
// fields of RaceSession and the racer fields are the race's (RaceMemoryMap.h),
// the save image's layout the Controller Pak service's.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/RacePackedTime.h"

namespace game {

RacePackedTime loadRacePackedTime(const uint8_t* rdram, uint32_t address);
void storeRacePackedTime(uint8_t* rdram, uint32_t address, RacePackedTime time);

// RaceHudLayout, the u16 at RaceSession +0x20.
enum class RaceHudLayout : uint16_t {
    SinglePlayer = 0,
    TwoPlayer = 1,
    ThreePlayer = 2,
    FourPlayer = 3,
    TimeTrial = 4,
    TargetTimeChallenge = 5,
    ScoreAttackChallenge = 6,
    TrickAttackChallenge = 7,
    Training = 8,
    None = 0xFFFF,
};
inline constexpr uint16_t kRaceHudLayoutCount = 9;

// The HUD's images (`raceHudAsset`) and the race asset with the animated coin.
inline constexpr uint32_t kRaceHudAssetSlot = 31;
inline constexpr uint32_t kRaceAssetSlot = 28;
inline constexpr uint32_t kRaceHudAssetRomStart = 0x245A80;
inline constexpr uint32_t kRaceHudAssetRomEnd = 0x24C8E0;

// The render queues as the HUD names them (the kernel's cells).
inline constexpr uint32_t viewportSpriteQueue = viewportOverlayRenderQueue;  // 0x80124878
inline constexpr uint32_t viewportTextQueue = viewportTextRenderQueue;       // 0x80124888
inline constexpr uint32_t overlaySpriteQueue = screenOverlayRenderQueue;     // 0x80124868
inline constexpr uint32_t overlayTextQueue = screenTextRenderQueue;          // 0x80124858
inline constexpr Cell<uint8_t> renderViewportIndex{currentViewportIndex};    // u8
inline constexpr Cell<uint16_t> renderFrameCounter{drawFrameCounter};        // s16

// The race status bits the race flow keeps in screenExitCode during a race.
namespace race_status {
inline constexpr uint32_t notStarted = 0x01;
inline constexpr uint32_t everyoneFinished = 0x02;
}  // namespace race_status

// Game data of the player's ROM the HUD reads by address.
namespace race_hud_data {
// Clocks and the time trial.
inline constexpr uint32_t courseTargetTimeTable = 0x800DC900;                  // RacePackedTime by course id
inline constexpr ArrayCell<uint32_t, 10> challengeTimeLimitTable{0x800DC928};  // 10 x u32: RacePackedTime
inline constexpr Cell<uint32_t> trickAttackTimeLimit{0x800DC950};              // one RacePackedTime
static_assert(challengeTimeLimitTable + 4 * challengeTimeLimitTable.size == trickAttackTimeLimit);
inline constexpr Cell<uint16_t> courseProgressTable{raceCourseRecordTable};  // 72-byte records
inline constexpr uint32_t kCourseProgressRecordSize = kRaceCourseRecordSize;
namespace course_progress {
inline constexpr Field<int16_t> courseLength{0x00};         // s16, progress / 8
inline constexpr Field<int16_t> timeTrialSplitPoint{0x3C};  // s16, progress / 8
}  // namespace course_progress
inline constexpr uint32_t packedTimeMinutesFormat = 0x800E12BC;
inline constexpr uint32_t packedTimeSecondsFormat = 0x800E12C4;
inline constexpr uint32_t packedTimeHundredthsFormat = 0x800E12CC;
// The panels.
inline constexpr TableCell<uint8_t> itemSlotAIconTable{0x800DC8F0};          // u8 by item kind
inline constexpr TableCell<uint8_t> itemSlotBIconTable{0x800DC8F8};          // u8 by item kind
inline constexpr uint32_t progressMeterIconTable = 0x800DC954;               // u16 [character][6 blink steps]
inline constexpr TableCell<uint16_t> progressMeterPaletteTable{0x800DC99C};  // u16 by character
inline constexpr uint32_t singlePlayerCoinFormat = 0x800E1804;
inline constexpr uint32_t twoPlayerCoinFormat = 0x800E1814;
inline constexpr uint32_t multiplayerCoinFormat = 0x800E181C;
// The time trial and training HUDs.
inline constexpr uint32_t timeTrialMinutesFormat = 0x800E17C0;
inline constexpr uint32_t timeTrialSecondsFormat = 0x800E17C8;
inline constexpr uint32_t timeTrialHundredthsFormat = 0x800E17D0;
inline constexpr uint32_t timeTrialElapsedLabel = 0x800E17D8;
inline constexpr uint32_t timeTrialBestLabel = 0x800E17E4;
inline constexpr uint32_t timeTrialBestTimeFormat = 0x800E17F0;
inline constexpr uint32_t trainingCoinFormat = 0x800E180C;
// The challenge HUDs.
inline constexpr uint32_t targetTimeMinutesFormat = 0x800E1770;
inline constexpr uint32_t targetTimeSecondsFormat = 0x800E1778;
inline constexpr uint32_t targetTimeHundredthsFormat = 0x800E1780;
inline constexpr uint32_t targetTimeMarkersFormat = 0x800E1788;
inline constexpr uint32_t targetTimeLabel = 0x800E178C;
inline constexpr uint32_t targetTimeCourseLabel = 0x800E1798;
inline constexpr uint32_t targetTimeCourseTimeFormat = 0x800E17A4;
inline constexpr uint32_t targetTimeMarkerTotalsFormat = 0x800E17B8;
inline constexpr uint32_t trickAttackMinutesFormat = 0x800E1710;
inline constexpr uint32_t trickAttackSecondsFormat = 0x800E1718;
inline constexpr uint32_t trickAttackHundredthsFormat = 0x800E1720;
inline constexpr uint32_t trickAttackPointsFormat = 0x800E1728;
inline constexpr uint32_t trickAttackCountFormat = 0x800E172C;
inline constexpr uint32_t trickAttackPointsLabel = 0x800E1730;
inline constexpr uint32_t trickAttackTimeLabel = 0x800E1738;
inline constexpr uint32_t scoreAttackMinutesFormat = 0x800E1744;
inline constexpr uint32_t scoreAttackSecondsFormat = 0x800E174C;
inline constexpr uint32_t scoreAttackHundredthsFormat = 0x800E1754;
inline constexpr uint32_t scoreAttackRingsFormat = 0x800E175C;
inline constexpr uint32_t scoreAttackTimeLabel = 0x800E1760;
inline constexpr uint32_t scoreAttackRingTotalFormat = 0x800E176C;
// The rank pacing: four rows of four class bytes, by racer 0's place.
inline constexpr uint32_t rankPacingClassTable = 0x800DE058;
// The pop-ups and the board-reverse prompt.
inline constexpr uint32_t scorePopupPointsFormat = 0x800E14D0;
inline constexpr uint32_t trickPopupPointsFormat = 0x800E1240;
inline constexpr uint32_t trickPopupBonusFormat = 0x800E1244;
inline constexpr uint32_t boardReverseText = 0x800E1220;
inline constexpr uint32_t boardReverseAlternateText = 0x800E1230;
// The prize payout.
inline constexpr uint32_t raceRankPrizeTable = 0x800D6050;  // s16 [course][place]
inline constexpr uint32_t rankPrizeFormat = 0x800E1250;
inline constexpr uint32_t collectedCoinsFormat = 0x800E1254;
inline constexpr uint32_t totalMoneyFormat = 0x800E1258;
inline constexpr uint32_t rankPrizeLabel = 0x800E125C;
inline constexpr uint32_t collectedCoinsLabel = 0x800E126C;
inline constexpr uint32_t totalMoneyLabel = 0x800E127C;
// The results banner: per row, the win-count format, the numbered label's
// format and the fixed label, 4 bytes apart, rows 12 bytes apart.
inline constexpr uint32_t resultsBannerRowTexts = 0x800E128C;
inline constexpr uint32_t kResultsBannerRowTextsSize = 12;
// The score attack result screen.
inline constexpr uint32_t scoreAttackRingsHitFormat = 0x800E12E0;
inline constexpr uint32_t scoreAttackHitPrizeFormat = 0x800E12E4;
inline constexpr uint32_t scoreAttackPerfectBonusFormat = 0x800E12E8;
inline constexpr uint32_t scoreAttackCompleteBonusFormat = 0x800E12EC;
inline constexpr uint32_t scoreAttackMoneyFormat = 0x800E12F0;
inline constexpr uint32_t scoreAttackRecordFormat = 0x800E12F4;
inline constexpr uint32_t scoreAttackCourseRingsFormat = 0x800E12F8;
inline constexpr uint32_t scoreAttackCourseRingsText = 0x800E12FC;
inline constexpr uint32_t scoreAttackOverTimeText = 0x800E1300;
inline constexpr uint32_t scoreAttackOverTimeLabel = 0x800E130C;
inline constexpr uint32_t scoreAttackHitPrizeLabel = 0x800E1320;
inline constexpr uint32_t scoreAttackPerfectBonusLabel = 0x800E1334;
inline constexpr uint32_t scoreAttackCompleteBonusLabel = 0x800E1344;
inline constexpr uint32_t scoreAttackMoneyLabel = 0x800E1358;
inline constexpr uint32_t scoreAttackRecordRowLabels[5] = {0x800E1368, 0x800E136C, 0x800E1370, 0x800E1374, 0x800E1378};
// The trick attack result screen.
inline constexpr uint32_t trickAttackResultPointsFormat = 0x800E143C;
inline constexpr uint32_t trickAttackResultTricksFormat = 0x800E1440;
inline constexpr uint32_t trickAttackTrickPrizeFormat = 0x800E1444;
inline constexpr uint32_t trickAttackMakeBonusFormat = 0x800E1448;
inline constexpr uint32_t trickAttackCompleteBonusFormat = 0x800E144C;
inline constexpr uint32_t trickAttackMoneyFormat = 0x800E1450;
inline constexpr uint32_t trickAttackRecordFormat = 0x800E1454;
inline constexpr uint32_t trickAttackResultPointsLabel = 0x800E1458;
inline constexpr uint32_t trickAttackResultTricksLabel = 0x800E1460;
inline constexpr uint32_t trickAttackOverTimeText = 0x800E1468;
inline constexpr uint32_t trickAttackTrickPrizeLabel = 0x800E1474;
inline constexpr uint32_t trickAttackMakeBonusLabel = 0x800E1484;
inline constexpr uint32_t trickAttackCompleteBonusLabel = 0x800E1494;
inline constexpr uint32_t trickAttackMoneyLabel = 0x800E14A8;
inline constexpr uint32_t trickAttackRecordRowLabels[5] = {0x800E14B8, 0x800E14BC, 0x800E14C0, 0x800E14C4, 0x800E14C8};
// The course record payout.
inline constexpr uint32_t courseRecordTimePrizeFormat = 0x800E137C;
inline constexpr uint32_t courseRecordSpeedFanFormat = 0x800E1380;
inline constexpr uint32_t courseRecordPerfectBonusFormat = 0x800E1384;
inline constexpr uint32_t courseRecordFinalPrizeFormat = 0x800E1388;
inline constexpr uint32_t courseRecordMoneyFormat = 0x800E138C;
inline constexpr uint32_t courseRecordElapsedLabel = 0x800E1390;
inline constexpr uint32_t courseRecordTargetLabel = 0x800E139C;
inline constexpr uint32_t courseRecordTargetTimeFormat = 0x800E13A8;  // minutes, seconds, hundredths
inline constexpr uint32_t courseRecordMarginLabel = 0x800E13BC;
inline constexpr uint32_t courseRecordMarginFormat = 0x800E13C4;  // minutes, seconds, hundredths
inline constexpr uint32_t courseRecordOverTimeText = 0x800E13D8;
inline constexpr uint32_t courseRecordTimePrizeLabel = 0x800E13E4;
inline constexpr uint32_t courseRecordSpeedFanLabel = 0x800E13F4;
inline constexpr uint32_t courseRecordPerfectBonusLabel = 0x800E1408;
inline constexpr uint32_t courseRecordFinalPrizeLabel = 0x800E1418;
inline constexpr uint32_t courseRecordMoneyLabel = 0x800E142C;
// The course stats screen.
inline constexpr uint32_t courseStatsTitle = 0x800E12D4;
// The 2-D state the faded draws return to.
inline constexpr uint32_t restoreOverlayRenderStateList = spriteRenderModeDisplayList;  // 0x800DEFF8
}  // namespace race_hud_data

// The cells the result screens and prompts read besides the race's.
inline constexpr uint32_t kMoneyCap = 999999;
// Bits of screenExitCode the prompts and result screens use.
namespace race_exit {
inline constexpr uint32_t finishCountdownEnded = 0x08;
inline constexpr uint32_t resultsConfirmed = 0x10;
}  // namespace race_exit
// The widgets' task layouts: offsets from the start of the CallbackTask record.
// PopupTaskState: the score, trick score and crash score pop-ups, and the
// record delta pop-up, whose fields +0x2C and +0x30 hold its delta and its
// ahead flag.
namespace popup_task {
inline constexpr Field<uint16_t> holdCounter{0x18};  // u16
inline constexpr Field<int32_t> xOffset{0x1C};       // s32
inline constexpr Field<int32_t> y{0x20};             // s32, drawn from its low 16 bits
inline constexpr Field<int32_t> slideStep{0x28};     // s32
inline constexpr Field<int32_t> points{0x2C};        // s32
inline constexpr Field<int8_t> indexOrFlag{0x30};    // s8: the racer (score) or the bonus flag (trick)
inline constexpr uint32_t recordDelta = 0x2C;        // RacePackedTime (record delta)
inline constexpr Field<int8_t> aheadOfRecord{0x30};  // s8 (record delta)
}  // namespace popup_task
// BoardReversePromptState (the user id +0x10 is the racer).
namespace board_reverse_prompt {
inline constexpr Field<uint32_t> reversedFrames{0x18};  // u32, up to 30
inline constexpr Field<int16_t> y{0x1C};                // s16
}  // namespace board_reverse_prompt
// NamePlateState (the user id +0x10 is the racer).
namespace name_plate {
inline constexpr Field<int32_t> xOffset{0x18};       // s32
inline constexpr Field<int32_t> slideStep{0x24};     // s32
inline constexpr Field<uint16_t> holdCounter{0x28};  // u16
}  // namespace name_plate
// PrizePayoutState.
namespace prize_payout {
inline constexpr Field<int16_t> fadeAlpha{0x18};      // s16
inline constexpr Field<int16_t> phaseTimer{0x1A};     // s16
inline constexpr Field<int16_t> rankPrizeLeft{0x1C};  // s16
}  // namespace prize_payout
// ResultsBannerState.
namespace results_banner {
inline constexpr Field<int16_t> fadeAlpha{0x18};  // s16
inline constexpr uint32_t placementOrder = 0x1C;  // u8[4], 0xFF an empty row
inline constexpr uint8_t kEmptyRow = 0xFF;
}  // namespace results_banner

// ChallengePrizePayoutState: the score attack and trick attack result screens
// (the trick attack's names for the three prize fields after theirs).
namespace challenge_prize_payout {
inline constexpr Field<uint16_t> recordRow{0x10};     // u16, the task's user id: 0..4, 5 none
inline constexpr Field<int16_t> fadeAlpha{0x18};      // s16
inline constexpr Field<int16_t> frameCounter{0x1A};   // s16
inline constexpr Field<int16_t> revealStep{0x1C};     // s16
inline constexpr Field<int16_t> hitPrize{0x1E};       // s16
inline constexpr Field<int16_t> perfectBonus{0x20};   // s16
inline constexpr Field<int16_t> completeBonus{0x22};  // s16
inline constexpr Field<int16_t> perfectFlag{0x24};    // s16
inline constexpr Field<int16_t> trickPrize{hitPrize};
inline constexpr Field<int16_t> makeBonus{perfectBonus};
}  // namespace challenge_prize_payout
// CourseRecordPayoutState.
namespace course_record_payout {
inline constexpr Field<uint16_t> recordRow{0x10};     // u16, the task's user id
inline constexpr uint32_t timeMargin = 0x18;          // RacePackedTime
inline constexpr Field<int16_t> fadeAlpha{0x1C};      // s16
inline constexpr Field<int16_t> phaseTimer{0x1E};     // s16
inline constexpr Field<int16_t> revealStage{0x20};    // s16, 0..4
inline constexpr Field<int16_t> timePrize{0x22};      // s16
inline constexpr Field<int16_t> perfectBonus{0x24};   // s16
inline constexpr Field<int16_t> finalPrize{0x26};     // s16
inline constexpr Field<int16_t> speedFanPrize{0x28};  // s16
inline constexpr Field<int16_t> perfectFlag{0x2A};    // s16
}  // namespace course_record_payout
// CourseStatsState; the award badge counts its delay down in the user id.
namespace course_stats {
inline constexpr Field<uint16_t> recordRow{0x10};  // u16, the task's user id
inline constexpr Field<int16_t> titleAlpha{0x18};  // s16
inline constexpr Field<int16_t> timeAlpha{0x1A};   // s16
inline constexpr Field<int16_t> holdTimer{0x1C};   // s16
}  // namespace course_stats
namespace award_badge {
inline constexpr Field<int16_t> delay{0x10};  // s16, the task's user id
inline constexpr uint16_t kDelayFrames = 169;
}  // namespace award_badge
// The record row of a result that entered no top-five list.
inline constexpr uint16_t kNoRecordRow = 5;

// Buttons of the newly pressed words.
inline constexpr uint32_t kButtonA = 0x8000;

}  // namespace game
