#pragma once
// The race HUD's memory map: the shared race time `RacePackedTime` and its
// guest form, the HUD layouts, the HUD's assets, the render queues under the
// names the HUD uses and the game data the HUD reads by address. The HUD's
// fields of RaceSession and the racer fields are the race's (RaceMemoryMap.h),
// the save image's layout the Controller Pak service's.

#include <cstdint>

#include "game/kernel/KernelMemoryMap.h"
#include "game/race/RaceMemoryMap.h"

namespace game {

// RacePackedTime: four bytes in the console's byte order, at any address (the
// save image keeps them at offsets of 2 mod 4): s8 minutes 0..99, s8 seconds
// 0..59, s16 fraction 0..25600 (25600 a second; its high byte the hundredths).
// Whole copies move it as one 32-bit word.
struct RacePackedTime {
    int8_t minutes = 0;
    int8_t seconds = 0;
    int16_t fraction = 0;

    bool operator==(const RacePackedTime&) const = default;
    constexpr uint32_t word() const {
        return (uint32_t{static_cast<uint8_t>(minutes)} << 24) | (uint32_t{static_cast<uint8_t>(seconds)} << 16) |
               static_cast<uint16_t>(fraction);
    }
    static constexpr RacePackedTime fromWord(uint32_t word) {
        return {static_cast<int8_t>(word >> 24), static_cast<int8_t>(word >> 16), static_cast<int16_t>(word)};
    }
    // The hundredths as the game reads them: the fraction's high byte, signed.
    constexpr int32_t hundredths() const { return fraction >> 8; }
};
static_assert(sizeof(RacePackedTime) == 4);

namespace race_packed_time {
inline constexpr uint32_t minutes = 0;   // s8
inline constexpr uint32_t seconds = 1;   // s8
inline constexpr uint32_t fraction = 2;  // s16
inline constexpr uint32_t size = 4;
// One race frame, one second and the count-up's pin.
inline constexpr int32_t kFrameUnits = 856;
inline constexpr int32_t kSecondUnits = 25600;
inline constexpr RacePackedTime kLongest = {99, 59, 0x6300};
}  // namespace race_packed_time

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
inline constexpr uint32_t renderViewportIndex = currentViewportIndex;        // u8
inline constexpr uint32_t renderFrameCounter = drawFrameCounter;             // s16

// The race status bits the race flow keeps in screenExitCode during a race.
namespace race_status {
inline constexpr uint32_t notStarted = 0x01;
inline constexpr uint32_t everyoneFinished = 0x02;
}  // namespace race_status

// Game data of the player's ROM the HUD reads by address.
namespace race_hud_data {
// Clocks and the time trial.
inline constexpr uint32_t courseTargetTimeTable = 0x800DC900;           // RacePackedTime by course id
inline constexpr uint32_t challengeTimeLimitTable = 0x800DC928;         // RacePackedTime by course id
inline constexpr uint32_t trickAttackTimeLimit = 0x800DC950;            // one RacePackedTime
inline constexpr uint32_t courseProgressTable = raceCourseRecordTable;  // 72-byte records
inline constexpr uint32_t kCourseProgressRecordSize = kRaceCourseRecordSize;
namespace course_progress {
inline constexpr uint32_t courseLength = 0x00;         // s16, progress / 8
inline constexpr uint32_t timeTrialSplitPoint = 0x3C;  // s16, progress / 8
}  // namespace course_progress
inline constexpr uint32_t packedTimeMinutesFormat = 0x800E12BC;
inline constexpr uint32_t packedTimeSecondsFormat = 0x800E12C4;
inline constexpr uint32_t packedTimeHundredthsFormat = 0x800E12CC;
// The panels.
inline constexpr uint32_t itemSlotAIconTable = 0x800DC8F0;         // u8 by item kind
inline constexpr uint32_t itemSlotBIconTable = 0x800DC8F8;         // u8 by item kind
inline constexpr uint32_t progressMeterIconTable = 0x800DC954;     // u16 [character][6 blink steps]
inline constexpr uint32_t progressMeterPaletteTable = 0x800DC99C;  // u16 by character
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
}  // namespace race_hud_data

}  // namespace game
