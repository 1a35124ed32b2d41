#pragma once
// The race control block's named values: the race modes the front end passes,
// the challenge types, the race's view rectangle, the flags a race keeps in
// screenExitCode, and the game data and options the lap-count screen reads.
// RaceSession's layout is the race memory map's (game/race/RaceMemoryMap.h).

#include <cstdint>

#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/race/RaceMemoryMap.h"

namespace game {

// FrontEndSession +0x02 as the race reads it; 3 and 4 open screens that never
// start a race.
enum class RaceMode : uint8_t { FieldRace = 0, Challenge = 1, TimeTrial = 2 };
inline constexpr uint32_t kRaceModeCount = 3;

// RaceSession challengeType.
enum class ChallengeType : uint8_t { TargetTime = 0, ScoreAttack = 1, TrickAttack = 2 };
inline constexpr uint32_t kChallengeTypeCount = 3;

// A race view: viewport, centre, scissor and projection sizes, aspect. Course 6
// configures its views with configureRaceViewport, every other course with
// configureViewport.
using RaceViewRect = ViewportPlacement;
inline constexpr RaceViewRect kRaceFullView = {0, 160, 120, 288, 208, 320, 240, 4.0f / 3.0f};
inline constexpr int16_t kRaceViewportCourse = 6;

// The race's flags in screenExitCode.
namespace race_exit {
inline constexpr uint32_t inputHeld = 0x01;        // until the countdown gives the start
inline constexpr uint32_t allFinished = 0x02;      // every player finished
inline constexpr uint32_t finishWaitOver = 0x08;   // the finish wait is over
inline constexpr uint32_t resultConfirmed = 0x10;  // the result screen was confirmed
inline constexpr uint32_t resultsBooked = 0x20;    // results booked or results music ended
}  // namespace race_exit

// The course ids and player counts a race can hold.
inline constexpr int16_t kRaceCourseIdCount = 11;
inline constexpr uint8_t kRaceMaxPlayers = 4;

// The lap count screen's option: the first of the main menu settings page's
// option bytes (u8, 0 or 1; the screens' settingsOptionBytes[0]).
inline constexpr uint32_t lapChoiceOption = mainMenuSettingsWord;
static_assert(lapChoiceOption == 0x8012482A);
inline constexpr uint32_t kRaceCourseDefaultLapCount = 0x02;  // s16 in a raceCourseInfoTable record

// The lap count screen's game data.
inline constexpr uint32_t raceLapCountCaptionScript = 0x800D5630;   // MenuGlyphScript
inline constexpr uint32_t raceLapCountDigitScripts = 0x800D5704;    // u32 script addresses by lap count
inline constexpr uint32_t raceCourseTitleImageTable = 0x800D57B4;   // u16 by course id
inline constexpr uint32_t raceGhostUnavailableScript = 0x800D5598;  // MenuGlyphScript

}  // namespace game
