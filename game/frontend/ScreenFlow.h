#pragma once
// The screen flow: the flow tasks that open the game's screens one after the
// other (task 0 from power-on to the title, task 2 through the race front end,
// the races, the awards and the credits), the records through which screens
// and flows talk (screenExitCode, FrontEndSession), and the records of other
// subsystems the flows set up (the port-0 save image, RaceSession, the four
// RacePlayer records). Every phase is a game function without arguments that
// the game task scheduler runs on the game thread; only the declarations that
// other code calls directly are listed here.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/pak/ControllerPakSaveData.h"

namespace game {

// The result a screen leaves for the flow that opened it (s32): 0 go on, 1 back.
inline constexpr Cell<int32_t> screenExitCode{0x801235B4};

// FrontEndSession, 48 bytes of selections kept across screens.
inline constexpr uint32_t frontEndSession = 0x800EC9C0;  // front_end_session::size bytes
namespace front_end_session {
inline constexpr uint32_t courseListState = 0x00;              // u8
inline constexpr Field<uint8_t> screenSubState{0x01};          // u8
inline constexpr Field<uint8_t> gameMode{0x02};                // u8, 0..4
inline constexpr Field<uint32_t> menuCamera{0x04};             // u32, the camera record the menu camera updates
inline constexpr ArrayField<uint16_t, 4> pakStatus{0x08};      // 4 x u16, the Controller Pak status code
inline constexpr ArrayField<int16_t, 4> listSelections{0x10};  // 4 x s16
inline constexpr ArrayField<uint8_t, 4> pakErrorCount{0x18};   // 4 x u8, failed reads, writes, repairs, deletes
inline constexpr uint32_t pakReadCounters = pakErrorCount;
inline constexpr Field<uint8_t> splitscreenStarted{0x1C};       // u8
inline constexpr Field<uint8_t> raceTypeChosen{0x1D};           // u8
inline constexpr ArrayField<uint8_t, 4> pakOutcomeCount{0x20};  // 4 x u8, failed probes, missing notes, ended reads
inline constexpr uint32_t pakCheckCounters = pakOutcomeCount;
inline constexpr uint32_t setupSaveEntry = 0x24;       // u8
inline constexpr Field<uint8_t> setupValue{0x25};      // u8
inline constexpr Field<uint8_t> modeMenuChoice{0x26};  // u8
inline constexpr uint32_t size = 0x30;
}  // namespace front_end_session

// RaceSession and the four RacePlayer records are the race's (RaceMemoryMap.h).

// Set by the race results and the pass award: the credits follow the award.
inline constexpr Cell<uint8_t> pendingEndingCreditsFlag{0x800DC4C0};  // u8

// Game task ids of the front end; every one is created with priority 100.
inline constexpr uint32_t kStartupFlowTask = 0;
inline constexpr uint32_t kRaceFlowTask = 2;
inline constexpr uint32_t kMainMenuTask = 3;
inline constexpr uint32_t kScreenTask = 4;
inline constexpr uint32_t kFrontEndTaskPriority = 100;

// The start-up flow's persistent menu asset (ASCII font and common images).
inline constexpr uint32_t kPersistentMenuAssetRomStart = 0x002427D0;
inline constexpr uint32_t kPersistentMenuAssetRomEnd = 0x00243270;
// Passes of the start-up countdown; the last one initialises the rumble paks.
inline constexpr int32_t kStartupRumbleCountdown = 10;

// User word n of a GameTask (32 bits each, from +0x18).
constexpr uint32_t gameTaskUserWord(uint32_t task, uint32_t n) { return task + 0x18 + 4 * n; }

// A user word of a game task as its task names it: the word's index and the
// type the task keeps in it (the screens' fade levels and counters are s32).
// It converts to the plain index, for gameTaskUserWord.
template <phc::guest::CellValue T>
struct TaskWord {
    uint32_t index;
    constexpr operator uint32_t() const { return index; }
};
// The cell of that word in the game task at `task`.
template <phc::guest::CellValue T>
[[gnu::always_inline]] constexpr Cell<T> taskWord(uint32_t task, TaskWord<T> word) {
    return {gameTaskUserWord(task, word.index)};
}
// The cell of that word in the running game task (a screen's or a flow's own).
template <phc::guest::CellValue T>
[[gnu::always_inline]] inline Cell<T> screenWord(const uint8_t* rdram, TaskWord<T> word) {
    return taskWord(load(rdram, currentGameTask), word);
}

// The start-up flow task's user word.
namespace startup_flow_task {
inline constexpr TaskWord<uint32_t> rumbleCountdown{0};  // u32, passes before the rumble paks are initialised
}  // namespace startup_flow_task

// The screen's end of the contract with its flow: leaves `code` in
// screenExitCode, resumes the flow task and removes the screen's task 4.
void endScreen(uint8_t* rdram, int32_t code, uint32_t flowTask);
// The same for the screens whose result no flow reads: screenExitCode stays.
void endScreenWithoutResult(uint8_t* rdram, uint32_t flowTask);

// What one frame of a screen's closing fade leaves its phase to do.
enum class ScreenFadeOut : uint8_t {
    Fading,   // the fade level rose short of 255: the phase runs the callback pass
    Covered,  // it reached 255 on this frame, the frame hold is set: nothing more
    Waiting,  // covered, and a frame in flight may still read the screen's assets
    Ended,    // the assets released, both holds cleared, the flow task resumed
              // and the screen's task 4 removed
};
// One frame of the closing fade of a menu screen whose fade level is the s32 at
// `levelWord` (255 covered): below 255 it rises by `step` (never past 255);
// at 255 the screen ends once both render tasks are free, `flowTask` taking
// over (screenExitCode stays). Game thread, from the screen's phase.
ScreenFadeOut stepScreenFadeOut(uint8_t* rdram, Cell<int32_t> levelWord, int16_t step, uint32_t flowTask);

// Where a fade of the menu scene to cover ends.
enum class MenuFadeEnd : uint8_t {
    PastCovered,         // on the frame menuFadeAlpha passes 255, set back to 255
    AtCovered,           // on the frame it reaches 255, set back to 255
    AtCoveredUnclamped,  // on the frame it reaches 255, left where the step took it
};
// One frame of the menu scene's fade-out: menuFadeAlpha rises by `step` (kept
// as an s16); on the frame the fade ends as `end` says, the frame hold is set
// and the current game task's phase becomes `next`. True on that frame. Game
// thread, from the menu's phase.
bool stepMenuFadeOut(uint8_t* rdram, int16_t step, uint32_t next, MenuFadeEnd end);

// The flow phases without transfers, callable from game code directly.
void routeStartupControllerPakFlow(uint8_t* rdram);
void openStartupControllerPakFileDeleteFlow(uint8_t* rdram);
void openStartupReplaySaveMessageFlow(uint8_t* rdram);
void enterMainMenuAfterStartupControllerPakFlow(uint8_t* rdram);
void initNewGameSaveData(uint8_t* rdram);
void openRaceSetupMenuFlow(uint8_t* rdram);
void openRaceCharacterSelectMenuFlow(uint8_t* rdram);
void routeRaceCharacterSetupFlow(uint8_t* rdram);
void openRaceSplitscreenSelectFlow(uint8_t* rdram);
void handleRaceSplitscreenSelectFlow(uint8_t* rdram);
void openRaceTypeSelectFlow(uint8_t* rdram);
void handleRaceTypeSelectFlow(uint8_t* rdram);
void openSinglePlayerCourseSelectFlow(uint8_t* rdram);
void openRaceRecordSaveOptionsFlow(uint8_t* rdram);
void handleRaceRecordSaveOptionsFlow(uint8_t* rdram);
void openMultiplayerCourseSelectFlow(uint8_t* rdram);
void handleMultiplayerCourseSelectFlow(uint8_t* rdram);
void openPlayerSelectCourseMenuFlow(uint8_t* rdram);
void handlePlayerSelectCourseMenuFlow(uint8_t* rdram);
void openRaceCourseMenuFlow(uint8_t* rdram);
void openPassAwardCelebrationFlow(uint8_t* rdram);
void openEndingCreditsIfUnlockedFlow(uint8_t* rdram);
void openPostRaceControllerPakContinuePromptFlow(uint8_t* rdram);
void handleControllerPakContinuePromptFlow(uint8_t* rdram);

}  // namespace game
