#pragma once
// The front end's races nobody controls (the title demo, the recorded attract
// demos, the mode previews): their cells, task words and game data, the
// description panel's user area, and the helpers they share with the tests.
// The phases are game functions (Functions.def) reached through task 4's slot.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/screens/ScreensMemoryMap.h"

namespace game {

// The user words of task 4 during a demo (`DemoIntroTaskState`).
namespace demo_task {
inline constexpr TaskWord<int32_t> runTimer{0};    // title 1185, recorded 900; -1 a pass down to 0
inline constexpr TaskWord<int32_t> passOrFade{1};  // title: pass counter; recorded: fade-out step
inline constexpr TaskWord<int32_t> keyframe{2};    // title: the next keyframe
inline constexpr TaskWord<int32_t> delayOrCue{3};  // the start delay 20, then (title) the next camera cue
}  // namespace demo_task

// The preview flow's first user word: the zoom's step, then the run's frames.
inline constexpr TaskWord<int32_t> kPreviewCounterWord{0};  // s32

// Front-end cells of the demos, in bytes of the front-end globals area no
// other cell uses (above the character select's record).
inline constexpr Cell<uint8_t> titleDemoLetterboxHeight{0x8010AE48};  // u8, 0..176 by 16
inline constexpr Cell<uint8_t> titleDemoFadeStep{0x8010AE49};         // u8, 0, 4 or 16
// Where the demo index lives while its game-data cell is not known.
inline constexpr uint32_t mainMenuDemoIndexFallback = 0x8010AE4A;  // u8
// The two-code script (a glyph, then the end) the panel draws each glyph as.
inline constexpr ArrayCell<uint16_t, 2> descriptionGlyphScript{0x8010AE4C};  // 2 x u16
inline constexpr uint32_t kDemosGlobalsStart = 0x8010AE48;
inline constexpr uint32_t kDemosGlobalsEnd = 0x8010AE50;  // one past the last byte

// `ModeDescriptionPanelState`, the panel's CallbackTask user area.
namespace description_panel {
inline constexpr Field<int32_t> x{0x18};          // s32, -128
inline constexpr Field<int32_t> y{0x1C};          // s32, 4; +16 a pass while sliding out
inline constexpr Field<uint32_t> page{0x20};      // u32, the current page's first code
inline constexpr Field<uint32_t> nextPage{0x24};  // u32, set by the draw at a page end
inline constexpr Field<int16_t> timer{0x28};      // s16, 4 down to 0
inline constexpr Field<uint8_t> revealed{0x2A};   // u8, glyph cells shown
inline constexpr Field<uint8_t> state{0x2B};      // u8, 0 revealing, 1 text end, 2 page end
}  // namespace description_panel
inline constexpr uint8_t kPanelRevealing = 0;
inline constexpr uint8_t kPanelTextEnd = 1;
inline constexpr uint8_t kPanelPageEnd = 2;
inline constexpr uint8_t kPanelSkipCount = 231;

// MenuGlyphScript codes the panel reads.
inline constexpr uint16_t kGlyphEnd = 0xFFFF;
inline constexpr uint16_t kGlyphPageEnd = 0xFFFB;
inline constexpr uint16_t kGlyphNewLine = 0xFFFD;
inline constexpr uint16_t kGlyphColour = 0xFFFC;

// The title demo's and the previews' fixed numbers.
inline constexpr int32_t kTitleDemoRunPasses = 1185;
inline constexpr int32_t kRecordedDemoRunPasses = 900;
inline constexpr int32_t kDemoStartDelay = 20;
inline constexpr uint32_t kTitleDemoKeyframeCount = 16;
inline constexpr uint32_t kRacePlayerSnapshotSize = 1548;
inline constexpr uint32_t kMainMenuDemoCount = 5;
inline constexpr uint32_t kMainMenuDemoEntrySize = 16;
inline constexpr uint32_t kModePreviewEntrySize = 12;
// An entry of the recorded demo races' table.
namespace main_menu_demo_entry {
inline constexpr Field<uint8_t> courseId{0x00};              // u8
inline constexpr Field<uint8_t> gameMode{0x01};              // u8, the front end's mode byte
inline constexpr Field<uint8_t> raceType{0x02};              // u8
inline constexpr Field<uint8_t> viewLayout{0x03};            // u8: 0 one full view, else four (mode 0 only)
inline constexpr Field<uint32_t> recordingStart{0x04};       // u32, ROM start of the compressed input recording
inline constexpr Field<uint32_t> recordingEnd{0x08};         // u32, ROM end
inline constexpr ArrayField<uint8_t, 4> characterIds{0x0C};  // u8[4], racers 0..3
}  // namespace main_menu_demo_entry
// An entry of the mode previews' race table, by preview number.
namespace mode_preview_race {
inline constexpr Field<uint8_t> courseId{0x00};         // u8
inline constexpr Field<uint32_t> recordingStart{0x04};  // u32, ROM start of the compressed input recording
inline constexpr Field<uint32_t> recordingEnd{0x08};    // u32, ROM end
}  // namespace mode_preview_race
inline constexpr uint32_t kFirstModePreview = 1;
inline constexpr uint32_t kLastModePreview = 11;
inline constexpr uint32_t kPreviewBackCell = 12;
inline constexpr uint32_t kReplayInputSlot = 43;
inline constexpr uint32_t kTitleDemoInputRom[2] = {0x24C8E0, 0x24DBE0};
inline constexpr uint32_t kMenuNumberSheetRom[2] = {0x245A80, 0x24C8E0};
// The largest cartridge address space: a recording said to end past it is
// refused.
inline constexpr uint32_t kCartridgeRomLimit = 0x04000000;

// The demos' and previews' game data, read in place. Each entry starts as 0
// (not known): code that finds 0 leaves that piece out (or uses a neutral
// value) and says so once on standard error (DemoData.cpp).
// The training lesson header script: its code that shows the lesson's digit,
// written with the lesson number before each draw.
namespace training_lesson_header {
inline constexpr Field<uint16_t> lessonDigit{0x12};
}  // namespace training_lesson_header

enum class DemoData : uint32_t {
    mainMenuDemoTable,              // 5 entries of 16 bytes
    mainMenuDemoIndex,              // u8, its starting value is game data
    titleDemoKeyframeFrames,        // 16 x s16
    titleDemoKeyframes,             // 64 RacePlayer snapshots, racer-major
    titleDemoCameraCueFrames,       // s16 per cue
    titleDemoCameraCueModes,        // u8 per cue
    titleDemoViewportAspects,       // 3 x f32: set-up, opening, letterbox
    mainMenuDemoViewportAspects,    // 5 x f32: one view, then views 0..3
    modePreviewRaceTable,           // 12-byte entries by preview number
    modePreviewRaceDurations,       // s16 by preview number
    modePreviewWindowAspect,        // f32
    modePreviewZoomAspectStart,     // f64, the window's aspect at step 0
    modePreviewZoomAspectDelta,     // f64, its change over the zoom
    modePreviewFullAspect,          // f32
    modePreviewMenuAspect,          // f32
    modePreviewDescriptionScripts,  // u32 pointer by preview number
    modePreviewTitleScripts,        // u32 pointer by preview number
    trainingWindowAspect,           // f32
    trainingZoomAspectStart,        // f64, the window's aspect at step 0
    trainingZoomAspectDelta,        // f64, its change over the zoom
    trainingFullAspect,             // f32
    trainingDialogScripts,          // 10 MenuGlyphScript slots of 760 bytes
    trainingLessonHeaderScript,     // MenuGlyphScript, the digit at training_lesson_header::lessonDigit
    trainingLessonTitleScripts,     // 9 MenuGlyphScripts of 40 bytes
    trainingLessonTitleX,           // s16 by lesson (entry 0 unused)
    count,
};

// The aspects the preview and training windows use while the game's own are
// not known: those of the projections they are drawn with, so that neither
// the 320 x 140 window nor the 320 x 240 screen is distorted, and the zoom
// goes from the one to the other.
inline constexpr double kFrontEndWindowAspect = 320.0 / 140;  // 16 / 7
inline constexpr double kFrontEndFullAspect = 320.0 / 240;    // 4 / 3
inline constexpr double kFrontEndZoomAspectDelta = kFrontEndFullAspect - kFrontEndWindowAspect;

// The table's address of `data`, 0 when not known.
uint32_t demoDataAddress(DemoData data);
// Entries in a table whose length the data gives (the camera cues), 0 when
// not known.
uint32_t demoDataCount(DemoData data);
// Sets an entry and, for a table of its own length, its entry count.
void setDemoDataAddress(DemoData data, uint32_t address, uint32_t count = 0);

// The shared exit's first part: false while a frame is in flight
// (freeFramebufferCount is not 2); else the screen's assets are released,
// the frame hold and the frame skip cleared, and true.
bool releaseFrontEndRaceWhenFramesFree(uint8_t* rdram);

// The demo index as the set-up uses it: the stored byte taken mod 5.
uint32_t mainMenuDemoIndexCell();
uint32_t currentMainMenuDemo(const uint8_t* rdram);

// Whether a ROM range can hold a recording: the end above the start and
// within the cartridge.
constexpr bool validRecordingRange(uint32_t start, uint32_t end) { return end > start && end <= kCartridgeRomLimit; }

// Copies keyframe k of every racer over the racer records; a pointer field
// whose copied value differs from the live one keeps the live value (the
// snapshot's pointers name where the original heap put those objects).
// Returns how many pointers were kept.
uint32_t applyTitleDemoKeyframe(uint8_t* rdram, uint32_t keyframes, uint32_t k);

// The zoom's viewport at step d (1..16): the integer placement and the
// aspect start + d * delta / 16.0 in double, narrowed to float.
struct PreviewZoomPlacement {
    int32_t y;
    uint32_t width, height, scaleHeight;
    float aspect;
};
PreviewZoomPlacement previewZoomPlacement(int32_t d, double start, double delta);

// The panel's icon entry byte for preview n: n - 1 for 1..5, n + 2 for 6..11.
uint32_t modePreviewIconByte(uint32_t n);

// Whether a script pointer lies in usable guest memory.
bool scriptInMemory(uint32_t script);

// The training course's lessons: course, racers, and the course section of
// player 0 that ends the lesson (only equality ends it).
struct TrainingLesson {
    int16_t course;
    uint8_t racers;
    int16_t endSection;
};
inline constexpr uint32_t kTrainingLessonCount = 9;
inline constexpr TrainingLesson kTrainingLessons[kTrainingLessonCount] = {
    {0, 1, 80}, {0, 1, 156}, {0, 1, 156}, {0, 1, 156}, {0, 1, 156}, {0, 1, 180}, {9, 4, 22}, {9, 4, 22}, {9, 1, 54},
};
// The lesson the set-up runs: trainingLessonNumber held within 1 to 9.
uint32_t trainingLesson(const uint8_t* rdram);

// `TrainingLessonEndMenuState`, the lesson end menu's user area.
namespace lesson_end_menu {
inline constexpr Field<int16_t> boxX{0x18};         // s16, -48
inline constexpr Field<int16_t> boxY{0x1A};         // s16, -48
inline constexpr Field<int16_t> cursorX{0x1C};      // s16, -44
inline constexpr Field<int16_t> cursorY{0x1E};      // s16, the first offered option's: -26, or -18 after lesson 9
inline constexpr Field<int16_t> cursorAlpha{0x20};  // s16, 256 down to 112 and back
inline constexpr Field<uint16_t> pulse{0x22};       // u16, 0..31
inline constexpr Field<uint16_t> option{0x24};      // u16, 0 next lesson, 1 retry, 2 quit
}  // namespace lesson_end_menu

// `TrainingDialogState`, the training dialog's user area.
namespace training_dialog {
inline constexpr Field<int16_t> x{0x18};       // s16
inline constexpr Field<int16_t> y{0x1A};       // s16
inline constexpr Field<uint32_t> page{0x1C};   // u32, the current page's first code
inline constexpr Field<uint8_t> steps{0x24};   // u8, glyphs and spaces shown
inline constexpr Field<int16_t> colour{0x26};  // s16
inline constexpr Field<uint16_t> timer{0x28};  // u16, 0..3
inline constexpr Field<uint8_t> state{0x2A};   // u8, 0 typing, 1 last page complete, 2 page complete
inline constexpr Field<uint8_t> blink{0x2B};   // u8, 0..15
inline constexpr Field<uint8_t> ending{0x2C};  // u8, 1 the ending dialog
}  // namespace training_dialog
// `TrainingLessonTitlePanelState`.
namespace lesson_title_panel {
inline constexpr Field<int16_t> x{0x18};  // s16, -72
inline constexpr Field<int16_t> y{0x1A};  // s16, -72
}  // namespace lesson_title_panel
inline constexpr uint32_t kTrainingDialogSlotSize = 760;

void initTrainingCourseOpeningDialog(uint8_t* rdram, uint32_t task);
void initTrainingCourseEndingDialog(uint8_t* rdram, uint32_t task);
void updateTrainingCourseDialog(uint8_t* rdram, uint32_t task);
void updateTrainingCourseDialogScrollOut(uint8_t* rdram, uint32_t task);
void redrawTrainingCourseDialog(uint8_t* rdram, uint32_t task);
void drawTrainingCourseDialog(uint8_t* rdram, uint32_t task);
void initTrainingCourseLessonTitlePanel(uint8_t* rdram, uint32_t task);
void updateTrainingCourseLessonTitlePanel(uint8_t* rdram, uint32_t task);
void updateTrainingCourseLessonTitlePanelScrollOut(uint8_t* rdram, uint32_t task);
void drawTrainingCourseLessonTitlePanel(uint8_t* rdram, uint32_t task);

void initTrainingCourseLessonEndMenu(uint8_t* rdram, uint32_t task);
void updateTrainingCourseLessonEndMenu(uint8_t* rdram, uint32_t task);
void redrawTrainingCourseLessonEndMenu(uint8_t* rdram, uint32_t task);
void drawTrainingCourseLessonEndMenu(uint8_t* rdram, uint32_t task);

void initRaceSetupPreviewCornerMasks(uint8_t* rdram, uint32_t task);
void updateRaceSetupPreviewCornerMasks(uint8_t* rdram, uint32_t task);
void drawRaceSetupPreviewCornerMasks(uint8_t* rdram, uint32_t task);
void initMainMenuModeDescriptionPanel(uint8_t* rdram, uint32_t task);
void updateMainMenuModeDescriptionPanel(uint8_t* rdram, uint32_t task);
void scrollMainMenuModeDescriptionPanelOut(uint8_t* rdram, uint32_t task);
void drawMainMenuModeDescriptionPanel(uint8_t* rdram, uint32_t task);

}  // namespace game
