#pragma once
// The Controller Pak screens: at start-up the two-page replay-save message and
// the note manager (the file manager of port 0's pak) with its seven widgets,
// after a race the continue prompt. Each runs as game task 4 while the flow
// task that opened it (0 at start-up, 2 after a race) sleeps; the note
// manager's phases and widgets share the state block below. The screens' own
// cells, the game data they read and the glyph scripts the widgets build are
// here; the phases and widgets are game functions (Functions.def).

#include <array>
#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/frontend/ScreenFlow.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/pak/WidgetFields.h"

namespace game {

// ---- Shared by the screens ----

// Both screens end alike: fade to black, hold the frame submission, wait for
// both framebuffers, release the assets and hand task 0 back.
inline constexpr uint32_t kPakScreenViewportWidth = 288;
inline constexpr uint32_t kPakScreenViewportHeight = 208;
// The glyph fonts of drawMenuGlyphScript: 16-pixel cells in slot 34, 8-pixel
// cells in slot 35.
inline constexpr uint32_t kPakLargeFontSlot = 34;
inline constexpr uint32_t kPakSmallFontSlot = 35;

// ---- The replay-save message ----

inline constexpr Cell<float> replaySaveMessageViewportAspect{0x800E0A60};  // f32 (game data)
inline constexpr uint32_t kReplaySaveMessageSlot = 38;
inline constexpr std::array<uint32_t, 2> kReplaySaveMessageFirstPageRom{0x5E26E0, 0x5E34A0};
inline constexpr std::array<uint32_t, 2> kReplaySaveMessageSecondPageRom{0x5E0E40, 0x5E26E0};
inline constexpr int32_t kReplaySaveMessageFadeStep = 15;
inline constexpr int32_t kReplaySaveMessageHoldFrames = 80;
inline constexpr int32_t kReplaySaveMessagePauseFrames = 20;
inline constexpr uint32_t kReplaySaveMessageIconPriority = 94;

// The screen's GameTask user words.
namespace replay_save_message {
inline constexpr TaskWord<int32_t> alphaWord{0};    // s32, 255 black .. 0 page visible
inline constexpr TaskWord<int32_t> counterWord{1};  // s32, frames
}  // namespace replay_save_message

// The icon widget's CallbackTask user area (both screens' icons share it).
namespace pak_icon {
inline constexpr Field<int16_t> wrapColumns{0x18};  // s16, the record's map stride at set-up
inline constexpr Field<int16_t> wrapRows{0x1A};     // s16, the record's map rows at set-up
inline constexpr uint32_t record = 0x1C;            // the menu tilemap sprite record (0x26 bytes)
}  // namespace pak_icon

// ---- The note manager ----

// The note manager's game task user words.
namespace file_manager_task {
inline constexpr TaskWord<int32_t> fadeAlpha{0};  // s32, 255 black .. 0 shown
inline constexpr TaskWord<int32_t> spare{1};      // s32, cleared at set-up
}  // namespace file_manager_task

// `controllerPakFileDeleteState`: seven bytes shared by the phases and the
// widgets; the race record save screen drives `deleteChoice` and `phase` for
// the delete confirm prompt too.
inline constexpr uint32_t controllerPakFileDeleteState = 0x8010AF90;  // 7 bytes
namespace file_delete_state {
inline constexpr Field<uint8_t> mainOption{0};        // u8, 0 note list, 1 exit
inline constexpr Field<uint8_t> selectedNote{1};      // u8, 0..15
inline constexpr Field<uint8_t> deleteChoice{2};      // u8, 0 delete, 1 keep
inline constexpr Field<uint8_t> phase{3};             // u8, FileDeletePhase
inline constexpr Field<uint8_t> listRow{4};           // u8, 0..4 inside the five-row window
inline constexpr Field<uint8_t> listScrolls{5};       // u8, 1 for a move that scrolled the window
inline constexpr Field<uint8_t> errorPromptState{6};  // u8, ErrorPromptState
inline constexpr uint32_t clearedAtSetUp = 6;         // bytes 0..5
}  // namespace file_delete_state
constexpr Cell<uint8_t> fileDeleteStateCell(Field<uint8_t> field) { return controllerPakFileDeleteState + field; }

enum FileDeletePhase : uint8_t {
    kFileDeleteMainOptions = 0,
    kFileDeleteNoteList = 1,
    kFileDeleteConfirm = 2,
    kFileDeletePrompt = 3,
    kFileDeleteErrorPrompt = 4,
};

enum ErrorPromptState : uint8_t {
    kErrorPromptOpening = 0,
    kErrorPromptShown = 1,
    kErrorPromptClosing = 2,
    kErrorPromptClosed = 3,
};

inline constexpr Cell<float> fileManagerViewportAspect{0x800E0A50};  // f32 (game data)
inline constexpr uint32_t kFileManagerWidgetPriority = 99;
inline constexpr uint32_t kFileManagerIconPriority = 94;
inline constexpr uint32_t kFileManagerPromptPriority = 100;
inline constexpr int32_t kFileManagerFadeStep = 36;
inline constexpr uint32_t kListRows = 5;

// The six assets, in the order the set-up loads them: ROM start, end, slot.
struct PakScreenAsset {
    uint32_t romStart;
    uint32_t romEnd;
    uint32_t slot;
};
inline constexpr std::array<PakScreenAsset, 6> kFileManagerAssets{{
    {0x5DFDD0, 0x5E0350, 33},  // options and highlights
    {0x593D10, 0x598A70, 34},  // 16-pixel glyph font
    {0x598A70, 0x59AAA0, 35},  // 8-pixel glyph font
    {0x59AAA0, 0x59DFE0, 36},  // prompt parts
    {0x5E0350, 0x5E0E40, 38},  // icon
    {0x60F1A0, 0x60F990, 41},  // prompt frame
}};
inline constexpr uint32_t kOptionsSlot = 33;
inline constexpr uint32_t kPromptPartsSlot = 36;
inline constexpr uint32_t kIconSlot = 38;
inline constexpr uint32_t kPromptFrameSlot = 41;

// The two messages of the prompts (MenuGlyphScripts of the game's data).
inline constexpr uint32_t deleteConfirmPromptScript = 0x800B8070;
inline constexpr uint32_t deleteErrorPromptScript = 0x800B8090;

// ---- The post-race continue prompt ----

// Shared by the screen and its widget.
inline constexpr Cell<int16_t> continuePromptAlpha{0x8010AF80};  // s16, taken at a phase change (256)
inline constexpr Cell<uint8_t> continuePromptPhase{0x8010AF82};  // u8, ContinuePromptPhase
enum ContinuePromptPhase : uint8_t {
    kContinuePromptFadingIn = 0,
    kContinuePromptChoosing = 1,
    kContinuePromptChosen = 2,
    kContinuePromptClosed = 3,
};
inline constexpr Cell<float> continuePromptViewportAspect{0x800E0A40};  // f32 (game data)
inline constexpr uint32_t continuePromptHeadingScript = 0x800B7E60;     // MenuGlyphScript (game data)
inline constexpr int32_t kContinuePromptFadeStep = 36;
inline constexpr int32_t kContinuePromptMusicBank = 3;
inline constexpr uint32_t kContinuePromptPriority = 100;
// Its four assets, in the order the set-up loads them.
inline constexpr std::array<PakScreenAsset, 4> kContinuePromptAssets{{
    {0x593D10, 0x598A70, 34},
    {0x598A70, 0x59AAA0, 35},
    {0x59AAA0, 0x59DFE0, 36},
    {0x60F1A0, 0x60F990, 41},
}};

// The screen's GameTask user words.
namespace continue_prompt {
inline constexpr TaskWord<int32_t> alphaWord{0};   // s32, 255 black .. 0 shown
inline constexpr TaskWord<int32_t> cursorWord{1};  // s32, 0 top, 1 bottom
}  // namespace continue_prompt

// ---- The race record save screen ----

// Its cells of FrontEndSession, under this screen's names: the exit
// countdown (the session's screenSubState byte) and the status choice
// prompt's state (the first of the session's list selections, an s16 that
// this screen reads as a u16 with loadPakChoiceState).
inline constexpr Cell<uint8_t> raceRecordSaveExitCountdown{frontEndSession + front_end_session::screenSubState};  // u8
inline constexpr Cell<int16_t> pakChoiceState{frontEndSession + front_end_session::listSelections[0]};            // s16
enum PakChoiceState : uint16_t {
    kPakChoiceIdle = 0,
    kPakChoiceOpeningTop = 1,
    kPakChoiceOpeningBottom = 2,
    kPakChoiceOnTop = 3,
    kPakChoiceOnBottom = 4,
    kPakChoiceClosingTop = 5,
    kPakChoiceClosingBottom = 6,
};

// The choice prompt's state as the screen compares it: unsigned, so a value
// past 6 counts as closing.
inline uint16_t loadPakChoiceState(const uint8_t* rdram) { return load_as<uint16_t>(rdram, pakChoiceState); }

// Shared by the flow and the status message and choice prompt widgets.
inline constexpr Cell<uint8_t> pakMessagePhase{0x8010AF60};    // u8, PakMessagePhase
inline constexpr Cell<int16_t> pakMessageAlpha{0x8010AF62};    // s16
inline constexpr Cell<uint16_t> pakMessageId{0x8010AF64};      // u16, the status the fade-out stores
inline constexpr Cell<uint16_t> pakChoiceOutcome{0x8010AF66};  // u16, the status the choice leads to
enum PakMessagePhase : uint8_t {
    kPakMessageAbsent = 0,
    kPakMessageShown = 1,
    kPakMessageFadingIn = 2,
    kPakMessageFadingOut = 3,
    kPakMessageSlidingOut = 4,
    kPakMessageGone = 5,
};
// The handles of the score panel, prompt frame, status message and status
// choice prompt.
inline constexpr uint32_t raceRecordSaveWidgets = menuWidgetTasks;  // 4 x u32, the first four widget task words
inline constexpr uint32_t kRaceRecordSaveScorePanelHandle = 0;
inline constexpr uint32_t kRaceRecordSavePromptFrameHandle = 1;
inline constexpr uint32_t kRaceRecordSaveStatusMessageHandle = 2;
inline constexpr uint32_t kRaceRecordSaveChoicePromptHandle = 3;
constexpr Cell<uint32_t> raceRecordSaveWidget(uint32_t n) { return menuWidgetTasks.at(n); }

// The game data the screen and its widgets read in place.
inline constexpr Cell<float> raceRecordSaveViewportAspect{0x800E09E0};  // f32
inline constexpr TableCell<uint8_t> pakChoiceStartTable{0x800B31A5};    // u8 per status
inline constexpr uint32_t pakStatusTextTable = 0x800B73F0;              // MenuGlyphScript per status
inline constexpr uint32_t kPakStatusTextSize = 76;
inline constexpr uint32_t pakChoiceImageTable = 0x800B7986;  // u8[2] per status: top, bottom
// An entry of pakChoiceImageTable: the images of the top and the bottom choice.
namespace pak_choice_images {
inline constexpr Field<uint8_t> top{0};
inline constexpr Field<uint8_t> bottom{1};
inline constexpr uint32_t size = 2;
}  // namespace pak_choice_images
inline constexpr TableCell<int16_t> raceRecordSaveCourseIconTable{0x800B3462};  // s16 per course icon
inline constexpr uint32_t raceRecordSaveExitScript = 0x800B79AC;                // MenuGlyphScript
inline constexpr uint32_t raceRecordSaveMoneyFormat = 0x800E0F30;               // sprintf format
constexpr uint32_t pakStatusText(uint32_t status) { return pakStatusTextTable + kPakStatusTextSize * status; }

// The screen statuses (pakStatus[0]); the workers' codes are PakStatus.
inline constexpr uint16_t kSaveProbe = 0;
inline constexpr uint16_t kSaveCheckNote = 1;
inline constexpr uint16_t kSaveWrite = 2;
inline constexpr uint16_t kSaveRepair = 3;
inline constexpr uint16_t kSaveRetry = 4;
inline constexpr uint16_t kSaveDone = 5;
inline constexpr uint16_t kSaveIdDamaged = 7;
inline constexpr uint16_t kSaveOffer = 8;
inline constexpr uint16_t kSaveNoteCreatable = 9;
inline constexpr uint16_t kSaveNoPak = 10;
inline constexpr uint16_t kSavePakNoRoom = 11;
inline constexpr uint16_t kSavePakNotesFull = 12;
inline constexpr uint16_t kSaveWriteFailed = 13;
inline constexpr uint16_t kSaveRepairFailed = 14;
inline constexpr uint16_t kSaveRefused = 15;
inline constexpr uint16_t kSaveRepaired = 16;
inline constexpr uint16_t kSaveRumblePakInserted = 17;
inline constexpr uint16_t kSaveRepairFailedAck = 18;
inline constexpr uint16_t kSaveLastStatus = 18;

// What a waiting status does on A or START.
enum class SaveWait : uint8_t {
    None,        // no input is read (the machine works or the screen leaves)
    Restart,     // back to 0 at once, without a text fade
    OpenChoice,  // the choice opens as pakChoiceStartTable says
    Post18,      // posts status 18
    Post0,       // posts status 0
};
struct SaveStatusRow {
    uint16_t status;
    SaveWait onConfirm;
    uint16_t topOutcome;     // pakChoiceOutcome for the top option
    uint16_t bottomOutcome;  // and for the bottom option
};
// One row per status 0..18, in order.
inline constexpr std::array<SaveStatusRow, kSaveLastStatus + 1> kSaveStatusTable{{
    {0, SaveWait::None, 5, 4},        {1, SaveWait::None, 5, 4},         {2, SaveWait::None, 5, 4},
    {3, SaveWait::None, 5, 4},        {4, SaveWait::Restart, 5, 4},      {5, SaveWait::None, 5, 4},
    {6, SaveWait::None, 5, 4},        {7, SaveWait::OpenChoice, 4, 3},   {8, SaveWait::OpenChoice, 2, 15},
    {9, SaveWait::OpenChoice, 5, 4},  {10, SaveWait::OpenChoice, 15, 4}, {11, SaveWait::OpenChoice, 5, 4},
    {12, SaveWait::OpenChoice, 5, 4}, {13, SaveWait::OpenChoice, 5, 4},  {14, SaveWait::Post18, 5, 4},
    {15, SaveWait::OpenChoice, 5, 0}, {16, SaveWait::Restart, 5, 4},     {17, SaveWait::OpenChoice, 15, 4},
    {18, SaveWait::Post0, 5, 4},
}};
// The outcome of a choice: the top option at cursor 3, the bottom at 4; a
// status past the table takes the default row's (5, 4).
constexpr uint16_t saveChoiceOutcome(uint16_t status, uint16_t cursor) {
    const SaveStatusRow row =
        status <= kSaveLastStatus ? kSaveStatusTable[status] : SaveStatusRow{status, SaveWait::None, 5, 4};
    return cursor == kPakChoiceOnTop ? row.topOutcome : row.bottomOutcome;
}

// The five assets in the order the set-up loads them (slot 36 holds the same
// sheet as 33: the confirmation prompt draws its parts from it).
inline constexpr std::array<PakScreenAsset, 5> kRaceRecordSaveAssets{{
    {0x59AAA0, 0x59DFE0, 33},
    {0x59AAA0, 0x59DFE0, 36},
    {0x593D10, 0x598A70, 34},
    {0x598A70, 0x59AAA0, 35},
    {0x60F1A0, 0x60F990, 41},
}};
inline constexpr uint32_t kRaceRecordSaveSheetSlot = 33;
inline constexpr int32_t kRaceRecordSaveFadeInStep = 36;
inline constexpr int32_t kRaceRecordSaveFadeOutStep = 32;
inline constexpr uint32_t kRaceRecordSavePromptPriority = 100;
inline constexpr uint32_t kRaceRecordSaveTextPriority = 99;  // the exit and status messages
inline constexpr uint32_t kRaceRecordSaveFramePriority = 98;
inline constexpr uint32_t kRaceRecordSavePanelPriority = 97;
inline constexpr uint32_t kRaceRecordSaveChoicePriority = 96;
inline constexpr uint8_t kRaceRecordSaveSlideOutCount = 20;
inline constexpr uint8_t kRaceRecordSaveFadeOutCount = 35;

// The screen's GameTask user word 0: the fade alpha, 255 black .. 0 shown.
inline constexpr TaskWord<int32_t> kRaceRecordSaveAlphaWord{0};  // s32

// ---- The widgets' user areas (offsets from the CallbackTask record) ----

namespace main_options_widget {
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> y{0x1A};
inline constexpr Field<int16_t> level{0x1C};
inline constexpr Field<uint16_t> blink{0x1E};  // u16
inline constexpr auto kFields =
    widgetFields(initialField(x, -104), initialField(y, -68), initialField(level, 256), initialField(blink, 0));
}  // namespace main_options_widget

namespace confirm_options_widget {
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> y{0x1A};
inline constexpr Field<int16_t> level{0x1C};
inline constexpr Field<uint16_t> blink{0x1E};  // u16
inline constexpr auto kFields =
    widgetFields(initialField(x, -104), initialField(y, 72), initialField(level, 256), initialField(blink, 0));
}  // namespace confirm_options_widget

namespace free_space_widget {
inline constexpr Field<int16_t> notesX{0x18};
inline constexpr Field<int16_t> notesY{0x1A};
inline constexpr Field<int16_t> pagesX{0x1C};
inline constexpr Field<int16_t> pagesY{0x1E};
// Where the draw builds its number scripts (not part of the game's record).
inline constexpr uint32_t script = 0x40;
inline constexpr auto kFields = widgetFields(initialField(notesX, -36), initialField(notesY, 52),
                                             initialField(pagesX, 92), initialField(pagesY, 52));
}  // namespace free_space_widget

namespace note_list_widget {
inline constexpr Field<int16_t> numberX{0x18};
inline constexpr Field<int16_t> numberY{0x1A};
inline constexpr Field<int16_t> nameX{0x1C};
inline constexpr Field<int16_t> nameY{0x1E};
inline constexpr Field<int16_t> gameCodeX{0x20};
inline constexpr Field<int16_t> gameCodeY{0x22};
inline constexpr Field<int16_t> companyCodeX{0x24};
inline constexpr Field<int16_t> companyCodeY{0x26};
inline constexpr Field<int16_t> pagesX{0x28};
inline constexpr Field<int16_t> pagesY{0x2A};
inline constexpr Field<int16_t> highlightX{0x2C};
inline constexpr Field<int16_t> highlightY{0x2E};
inline constexpr Field<int16_t> level{0x30};
inline constexpr Field<uint16_t> blink{0x32};  // u16
// Where the draw builds each script in turn (not part of the game's record).
inline constexpr uint32_t script = 0x40;
inline constexpr auto kFields = widgetFields(
    initialField(numberX, -132), initialField(numberY, -32), initialField(nameX, -106), initialField(nameY, -32),
    initialField(gameCodeX, 44), initialField(gameCodeY, -32), initialField(companyCodeX, 84),
    initialField(companyCodeY, -32), initialField(pagesX, 105), initialField(pagesY, -32),
    initialField(highlightX, -132), initialField(highlightY, -31), initialField(level, 256), initialField(blink, 0));
}  // namespace note_list_widget

namespace error_prompt_widget {
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> y{0x1A};
inline constexpr Field<int16_t> level{0x1C};
inline constexpr Field<uint16_t> blink{0x1E};  // u16
inline constexpr Field<uint8_t> state{0x20};   // u8, ErrorPromptState
inline constexpr auto kFields =
    widgetFields(initialField(x, -112), initialField(y, -28), initialField(level, 0), initialField(blink, 0));
}  // namespace error_prompt_widget

namespace delete_prompt_widget {
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> y{0x1A};
inline constexpr Field<int16_t> level{0x1C};
inline constexpr Field<uint16_t> choice{0x1E};  // u16, the copy of deleteChoice
inline constexpr Field<uint8_t> blink{0x20};    // u8
inline constexpr auto kFields =
    widgetFields(initialField(x, -84), initialField(y, -32), initialField(level, 256), initialField(choice, 1));
}  // namespace delete_prompt_widget

namespace continue_prompt_widget {
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> y{0x1A};
inline constexpr Field<int16_t> level{0x1C};   // the cursor's alpha
inline constexpr Field<uint16_t> blink{0x1E};  // u16, 0..31
inline constexpr Field<int32_t> cursor{0x20};  // s32, the copy of the screen's cursor
inline constexpr Field<uint8_t> phase{0x24};   // u8, ContinuePromptPhase
inline constexpr auto kFields =
    widgetFields(initialField(x, -112), initialField(y, -40), initialField(level, 256), initialField(blink, 0));
}  // namespace continue_prompt_widget

namespace score_panel_widget {
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> y{0x1A};
inline constexpr Field<uint8_t> phase{0x1C};  // u8
// Where the draw formats its texts (not part of the game's record): the
// money, wide enough for any 32-bit value, and the one-digit text.
inline constexpr uint32_t moneyText = 0x40;
inline constexpr uint32_t kMoneyTextSize = 16;
inline constexpr ArrayField<uint8_t, 2> digitText{0x50};  // the digit, then its end
inline constexpr auto kFields = widgetFields(initialField(x, 144), initialField(y, -32));
}  // namespace score_panel_widget

namespace prompt_frame_widget {
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> y{0x1A};
inline constexpr Field<int16_t> alpha{0x1C};
inline constexpr Field<uint8_t> phase{0x1F};  // u8
inline constexpr auto kFields = widgetFields(initialField(x, -68), initialField(y, -30), initialField(alpha, 0));
}  // namespace prompt_frame_widget

namespace status_message_widget {
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> y{0x1A};
inline constexpr Field<int16_t> alpha{0x1C};
inline constexpr Field<uint16_t> messageId{0x1E};  // u16
inline constexpr Field<uint8_t> phase{0x20};       // u8, PakMessagePhase
inline constexpr Field<uint8_t> blink{0x21};       // u8, 0..15
inline constexpr auto kFields =
    widgetFields(initialField(x, -66), initialField(y, -14), initialField(alpha, 256), initialField(messageId, 0));
}  // namespace status_message_widget

namespace status_choice_widget {
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> topY{0x1A};
inline constexpr Field<int16_t> bottomY{0x1C};
inline constexpr Field<int16_t> openness{0x1E};  // 0..32
inline constexpr Field<uint16_t> outcome{0x20};  // u16
inline constexpr Field<int16_t> cursorAlpha{0x22};
inline constexpr Field<uint16_t> pulse{0x24};  // u16, 0..31
inline constexpr auto kFields =
    widgetFields(initialField(x, -40), initialField(topY, 12), initialField(bottomY, 12), initialField(openness, 0),
                 initialField(outcome, 0), initialField(cursorAlpha, 0), initialField(pulse, 0));
}  // namespace status_choice_widget

namespace exit_message_widget {
inline constexpr Field<int16_t> x{0x18};
inline constexpr Field<int16_t> y{0x1A};
inline constexpr Field<int16_t> alpha{0x1C};
inline constexpr Field<uint8_t> phase{0x1E};  // u8
inline constexpr auto kFields = widgetFields(initialField(x, -36), initialField(y, -56), initialField(alpha, 0));
}  // namespace exit_message_widget

// The score panel's icons for a pass level and course bytes: what the draw
// gives drawMenuSpriteWithAlpha. An override outside 0..254 (a pak's level or
// course byte beyond its range) is drawn with the image's own palette (0).
struct PanelIcon {
    int32_t dx;
    int32_t dy;
    uint16_t image;
    uint16_t alpha;
    uint8_t palette;
};
uint32_t scorePanelPassIconCount(uint8_t passLevel);
uint32_t scorePanelCourseIconCount(uint8_t passLevel);
PanelIcon scorePanelPassIcon(uint8_t passLevel, uint32_t i);
PanelIcon scorePanelCourseIcon(uint32_t j, uint8_t placing);

// ---- The glyph scripts the widgets build ----

// A script in host form: codes then the end code, at most 19 codes in all.
struct GlyphCodes {
    std::array<uint16_t, 19> codes{};
    uint32_t length = 0;  // codes before the end code
    void push(uint16_t code) { codes[length++] = code; }
};

// The glyph of a Controller Pak character: byte - 0x10 from 0x10 up, else an
// empty cell; a glyph at or past `fontGlyphs` (the loaded font's image count)
// is an empty cell too.
uint16_t pakCharacterGlyph(uint8_t byte, uint32_t fontGlyphs);
// The name's 16 bytes, then (extension byte not 0) the full stop at the name's
// first 0x00 byte (16 when none) and the extension byte's glyph.
GlyphCodes noteNameGlyphs(const std::array<uint8_t, 16>& name, uint8_t extension, uint32_t fontGlyphs);
// Each byte of a code, most significant first: digits 0..9, capitals 10..35,
// anything else an empty cell.
GlyphCodes noteCodeGlyphs(uint32_t code, uint32_t bytes);
// `value` right-aligned in `cells` cells: leading cells empty, at least one
// digit, only the lowest digits of a longer value. A negative value shows 0.
GlyphCodes rightAlignedNumberGlyphs(int32_t value, uint32_t cells);
// A row's number script (n + 1 for note n) and its x offset from the column:
// [empty, digit] 4 pixels left for 1..9, [1, digit] for 10..16.
GlyphCodes noteNumberGlyphs(uint32_t note, int32_t& xOffset);

// The highlight pulse: the level falls by step while the counter is below 16,
// then rises; the counter runs 0..31.
void stepPakHighlightPulse(int32_t& level, uint32_t& counter, int32_t step);

// ---- Widget functions called directly ----

void initControllerPakMessageIcon(uint8_t* rdram, uint32_t task);
void updateControllerPakMessageIcon(uint8_t* rdram, uint32_t task);
void drawControllerPakMessageIcon(uint8_t* rdram, uint32_t task);

void initControllerPakFileDeleteMainOptions(uint8_t* rdram, uint32_t task);
void updateControllerPakFileDeleteMainOptionsUi(uint8_t* rdram, uint32_t task);
void drawControllerPakFileDeleteMainOptions(uint8_t* rdram, uint32_t task);
void initControllerPakFileDeleteConfirmOptions(uint8_t* rdram, uint32_t task);
void updateControllerPakFileDeleteConfirmOptionsUi(uint8_t* rdram, uint32_t task);
void drawControllerPakFileDeleteConfirmOptions(uint8_t* rdram, uint32_t task);
void initControllerPakFileDeleteFreeSpaceInfo(uint8_t* rdram, uint32_t task);
void updateControllerPakFileDeleteFreeSpaceInfo(uint8_t* rdram, uint32_t task);
void drawControllerPakFileDeleteFreeSpaceInfo(uint8_t* rdram, uint32_t task);
void initControllerPakFileDeleteFileList(uint8_t* rdram, uint32_t task);
void updateControllerPakFileDeleteFileListUi(uint8_t* rdram, uint32_t task);
void drawControllerPakFileDeleteFileList(uint8_t* rdram, uint32_t task);
void initControllerPakFileDeleteIcon(uint8_t* rdram, uint32_t task);
void updateControllerPakFileDeleteIcon(uint8_t* rdram, uint32_t task);
void drawControllerPakFileDeleteIcon(uint8_t* rdram, uint32_t task);
void initControllerPakFileDeleteErrorPrompt(uint8_t* rdram, uint32_t task);
void updateControllerPakFileDeleteErrorPromptUi(uint8_t* rdram, uint32_t task);
void drawControllerPakFileDeleteErrorPrompt(uint8_t* rdram, uint32_t task);
void initControllerPakDeleteConfirmPrompt(uint8_t* rdram, uint32_t task);
void updateControllerPakDeleteConfirmPrompt(uint8_t* rdram, uint32_t task);
void drawControllerPakDeleteConfirmPrompt(uint8_t* rdram, uint32_t task);

void initControllerPakRaceRecordSaveScorePanel(uint8_t* rdram, uint32_t task);
void updateControllerPakRaceRecordSaveScorePanel(uint8_t* rdram, uint32_t task);
void drawControllerPakRaceRecordSaveScorePanel(uint8_t* rdram, uint32_t task);
void initControllerPakRaceRecordSavePromptFrame(uint8_t* rdram, uint32_t task);
void updateControllerPakRaceRecordSavePromptFrame(uint8_t* rdram, uint32_t task);
void drawControllerPakRaceRecordSavePromptFrame(uint8_t* rdram, uint32_t task);
void initControllerPakRaceRecordSaveStatusMessage(uint8_t* rdram, uint32_t task);
void updateControllerPakRaceRecordSaveStatusMessage(uint8_t* rdram, uint32_t task);
void drawControllerPakRaceRecordSaveStatusMessage(uint8_t* rdram, uint32_t task);
void initControllerPakRaceRecordSaveStatusChoicePrompt(uint8_t* rdram, uint32_t task);
void updateControllerPakRaceRecordSaveStatusChoicePrompt(uint8_t* rdram, uint32_t task);
void drawControllerPakRaceRecordSaveStatusChoicePrompt(uint8_t* rdram, uint32_t task);
void initControllerPakRaceRecordSaveExitMessage(uint8_t* rdram, uint32_t task);
void updateControllerPakRaceRecordSaveExitMessage(uint8_t* rdram, uint32_t task);
void drawControllerPakRaceRecordSaveExitMessage(uint8_t* rdram, uint32_t task);

void initControllerPakContinuePrompt(uint8_t* rdram, uint32_t task);
void updateControllerPakContinuePrompt(uint8_t* rdram, uint32_t task);
void drawControllerPakContinuePrompt(uint8_t* rdram, uint32_t task);

// The note list's scripts for note n as the draw builds them (empty slot:
// only the number), with the small font's glyph count.
struct NoteRowGlyphs {
    GlyphCodes number;
    int32_t numberXOffset = 0;
    bool empty = true;
    GlyphCodes name;
    GlyphCodes gameCode;
    GlyphCodes companyCode;
    GlyphCodes pages;
};
NoteRowGlyphs noteRowGlyphs(const uint8_t* rdram, uint32_t note, uint32_t fontGlyphs);

}  // namespace game
