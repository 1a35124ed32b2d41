#pragma once
// The race control block's named values: the race modes the front end passes,
// the challenge types, the race's view rectangle, the flags a race keeps in
// screenExitCode, and the game data and options the lap-count screen reads.
// RaceSession's layout is the race memory map's (game/race/RaceMemoryMap.h).

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/flow/RaceReplay.h"
#include "game/race/items/ItemEffectsMemoryMap.h"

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
inline constexpr Cell<uint8_t> lapChoiceOption{mainMenuSettingsWord};
static_assert(lapChoiceOption == 0x8012482A);
inline constexpr Field<int16_t> kRaceCourseDefaultLapCount{0x02};  // s16 in a raceCourseInfoTable record

// The lap count screen's game data.
inline constexpr uint32_t raceLapCountCaptionScript = 0x800D5630;            // MenuGlyphScript
inline constexpr TableCell<uint32_t> raceLapCountDigitScripts{0x800D5704};   // u32 script addresses by lap count
inline constexpr TableCell<uint16_t> raceCourseTitleImageTable{0x800D57B4};  // u16 by course id
inline constexpr uint32_t raceGhostUnavailableScript = 0x800D5598;           // MenuGlyphScript

// The race's asset slots the race widgets draw from (loaded by the course
// loaders and the HUD; the sprite tables' slots, kRaceEffectSpriteSlot,
// kRaceItemSpriteSlot and kRaceHudSpriteSlot, are in ItemEffectsMemoryMap.h),
// and the heap blocks of a time trial's input history and of the stored
// record it races against.
inline constexpr uint32_t kRaceCourseTitleSlot = 29;
inline constexpr uint32_t kRaceInputHistorySlot = 43;
inline constexpr uint32_t kRaceStoredReplaySlot = 7;

// The base of a slot's asset table, or 0 when the slot holds no block.
inline uint32_t raceAssetTable(const uint8_t* rdram, uint32_t slot) {
    const RelocatableHeapHandle handle = getAssetHandle(rdram, slot);
    return handle < 0 ? 0 : getRelocatableHeapBlockBase(rdram, handle);
}

// Whether a course has title images in slot 29 (course 7 and ids past 9 have
// none).
constexpr bool raceCourseHasTitle(int32_t course) { return course >= 0 && course < 10 && course != 7; }

// Race widgets are callback tasks of kind 6 at priority 100; the world-space
// ones draw on render queue 3.
inline constexpr uint32_t kRaceWidgetKind = 6;
inline constexpr uint32_t kRaceWidgetPriority = 100;
inline constexpr uint32_t kRaceWidgetRenderLayer = 3;

// Game data the widgets draw with.
inline constexpr uint32_t raceWidgetSetUpDisplayList = 0x800D6270;
inline constexpr uint32_t raceStartOverlayVertices = 0x800D69A8;  // 8 console vertices
inline constexpr uint32_t raceTargetMarkerVertices = 0x800D5760;  // 4 console vertices
inline constexpr uint32_t kRaceLoadModelView = 0x01020040;        // G_MTX model-view, load
inline constexpr uint32_t kRaceMultiplyModelView = 0x01000040;    // G_MTX model-view, multiply

// RaceStartOverlay, the start overlay's user area.
namespace race_start_overlay {
inline constexpr Field<int32_t> x{0x00};               // s32 16.16
inline constexpr Field<int32_t> y{0x04};               // s32 16.16
inline constexpr Field<int32_t> z{0x08};               // s32 16.16
inline constexpr Field<int32_t> speed{0x10};           // s32 16.16 a frame
inline constexpr Field<int16_t> counter{0x18};         // s16
inline constexpr Field<int16_t> animationFrame{0x1A};  // s16, 0..11
inline constexpr Field<uint32_t> matrix{0x1C};         // u32 console matrix address
inline constexpr Field<uint32_t> stillPalette{0x20};   // u32, image 58's
inline constexpr Field<uint32_t> stillImage{0x24};     // u32
inline constexpr Field<uint32_t> animatedPalette{0x28};
inline constexpr Field<uint32_t> animatedImage{0x2C};
inline constexpr Field<uint8_t> rebuildFlag{0x30};  // u8
}  // namespace race_start_overlay

// RaceCountdownPrompt, the countdown's user area.
namespace race_countdown_prompt {
inline constexpr Field<int16_t> shrink{0x00};    // s16, drawn at 1/2^shrink
inline constexpr Field<uint16_t> counter{0x02};  // u16
}  // namespace race_countdown_prompt

// The racer target marker's user area (the task's user id is the racer).
namespace race_target_marker {
inline constexpr ArrayField<int32_t, 3> position{0x00};  // s32[3] 16.16
inline constexpr Field<uint8_t> animationFrame{0x16};    // u8: 255 on activation, then 0..5
inline constexpr Field<uint8_t> buildFlag{0x17};         // u8
inline constexpr Field<uint32_t> matrix{0x24};           // u32 console matrix address
}  // namespace race_target_marker

// The course record banner's user area.
namespace course_record_banner {
inline constexpr Field<int16_t> hold{0x00};   // s16 frames
inline constexpr Field<int16_t> alpha{0x02};  // s16
}  // namespace course_record_banner

// Creates the countdown prompt and then the start overlay (kind 6, priority
// 100). When the countdown cannot be created (kind 6's quota used up) nothing
// would ever release the racers, so bit 0 of screenExitCode is cleared at
// once, with a diagnostic; returns whether the countdown exists.
bool createRaceCountdownTasks(uint8_t* rdram);

// The race set-up's range check of the front end's choices (course id 0..10,
// 1..4 players, race mode and challenge type 0..2). Out of range, the race is
// refused as if the player had backed out of the course select: one
// diagnostic (per process), screenExitCode = 1 and
// handleMultiplayerCourseSelectFlow installed in the current task. Returns
// whether the race was refused.
bool refuseRaceSetUpOutOfRange(uint8_t* rdram);

// Parts of a time trial's set-up. The history that records the race, in slot
// 43 (cursor 0, active, the course, racer 0's character, board and variant,
// the streams cleared); without room racer 0 is not recorded (+0x15 = 0) and
// the slot holds -1. The block of the stored record in slot 7; without room
// the slot holds -1 and false comes back (no ghost). Each failure is reported.
void startRaceInputHistory(uint8_t* rdram);
bool allocateRaceStoredReplayBlock(uint8_t* rdram);

// After the stored record is decoded into slot 7: when it is active, its frame
// cursor restarts and racer 1 races it as the ghost, with its character,
// board and board variant (activeRacerCount 2).
void startRaceGhostFromStoredRecord(uint8_t* rdram);

// 1 when the race is over for the players (a challenge: racer 0; else every
// player racer, computer racers and the ghost not waited for), with
// screenExitCode bit 1 set; else 0 and nothing changes.
uint32_t areRacePlayersFinished(uint8_t* rdram);

// Viewport `index` placed between two views at t = the race task's word 0 of
// 15: each integer a + ((b - a) * t) / 15 (32-bit product, truncated; the
// width's low 16 bits), the aspect a0 + ((a1 - a0) * t) / 15 in single
// precision; through configureRaceViewport on course 6, else configureViewport.
void interpolateRaceViewport(uint8_t* rdram, uint32_t index, int32_t cx0, int32_t cy0, int32_t w0, int32_t h0,
                             int32_t pw0, int32_t ph0, float aspect0, int32_t cx1, int32_t cy1, int32_t w1, int32_t h1,
                             int32_t pw1, int32_t ph1, float aspect1);

// The ghost replay's game data: the replay clock at which each of the twelve
// cuts begins (u16), and the replay view's aspect (f32).
inline constexpr ArrayCell<uint16_t, 12> raceGhostReplayCutFrames{0x800DC5C0};  // 12 x u16
inline constexpr uint32_t raceReplayViewAspect = 0x800E16CC;
inline constexpr uint32_t raceReplayViewAspectCourse6 = 0x800E16D0;

// The race set-up's game data.
inline constexpr TableCell<uint8_t> raceSinglePlayerChanceTable{0x800DC5B4};  // u8 by course id
inline constexpr uint32_t raceCpuCharacterTable = 0x800DC4C4;                 // 4 u8 by course id
inline constexpr TableCell<uint32_t> raceCpuBoardTable{0x800DC58C};           // u32 by course id: 2 bytes by character
// A computer racer's board, by character id, in the table of its course.
namespace race_cpu_board {
inline constexpr Field<uint8_t> boardId{0};       // u8
inline constexpr Field<uint8_t> boardVariant{1};  // u8, the racer's boardTextureIndex
inline constexpr uint32_t size = 2;
}  // namespace race_cpu_board
inline constexpr uint32_t raceFullViewAspect = 0x800E161C;         // f32
inline constexpr uint32_t raceFullViewAspectCourse6 = 0x800E1620;  // f32
// The stored replays' directory in port 0's save image: a 4-byte entry per
// replay slot, its first halfword the stored length.
// (kRaceReplaySlotCount of them: RaceReplay.h).
inline constexpr uint32_t raceReplayDirectory = 0x800ECC22;

// RaceInputHistory, the heap block of a race's history (slot 43) and of the
// stored record (slot 7), is in RaceReplay.h.

// The race task's user words (+0x18, +0x1C, +0x20 of its GameTask).
constexpr uint32_t raceTaskWord(uint32_t task, uint32_t word) { return task + 0x18 + 4 * word; }

}  // namespace game
