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

inline constexpr uint32_t replaySaveMessageViewportAspect = 0x800E0A60;  // f32 (game data)
inline constexpr uint32_t kReplaySaveMessageSlot = 38;
inline constexpr std::array<uint32_t, 2> kReplaySaveMessageFirstPageRom{0x5E26E0, 0x5E34A0};
inline constexpr std::array<uint32_t, 2> kReplaySaveMessageSecondPageRom{0x5E0E40, 0x5E26E0};
inline constexpr int32_t kReplaySaveMessageFadeStep = 15;
inline constexpr int32_t kReplaySaveMessageHoldFrames = 80;
inline constexpr int32_t kReplaySaveMessagePauseFrames = 20;
inline constexpr uint32_t kReplaySaveMessageIconPriority = 94;

// The screen's GameTask user words.
namespace replay_save_message {
inline constexpr uint32_t alphaWord = 0;    // s32, 255 black .. 0 page visible
inline constexpr uint32_t counterWord = 1;  // s32, frames
}  // namespace replay_save_message

// The icon widget's CallbackTask user area (both screens' icons share it).
namespace pak_icon {
inline constexpr uint32_t wrapColumns = 0x18;  // s16, the record's map stride at set-up
inline constexpr uint32_t wrapRows = 0x1A;     // s16, the record's map rows at set-up
inline constexpr uint32_t record = 0x1C;       // the menu tilemap sprite record (0x26 bytes)
}  // namespace pak_icon

// ---- The note manager ----

// `controllerPakFileDeleteState`: seven bytes shared by the phases and the
// widgets; the race record save screen drives `deleteChoice` and `phase` for
// the delete confirm prompt too.
inline constexpr uint32_t controllerPakFileDeleteState = 0x8010AF90;
namespace file_delete_state {
inline constexpr uint32_t mainOption = 0;        // 0 note list, 1 exit
inline constexpr uint32_t selectedNote = 1;      // 0..15
inline constexpr uint32_t deleteChoice = 2;      // 0 delete, 1 keep
inline constexpr uint32_t phase = 3;             // FileDeletePhase
inline constexpr uint32_t listRow = 4;           // 0..4 inside the five-row window
inline constexpr uint32_t listScrolls = 5;       // 1 for a move that scrolled the window
inline constexpr uint32_t errorPromptState = 6;  // ErrorPromptState
inline constexpr uint32_t clearedAtSetUp = 6;    // bytes 0..5
}  // namespace file_delete_state
constexpr uint32_t fileDeleteStateCell(uint32_t field) { return controllerPakFileDeleteState + field; }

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

inline constexpr uint32_t fileManagerViewportAspect = 0x800E0A50;  // f32 (game data)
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
inline constexpr uint32_t continuePromptAlpha = 0x8010AF80;  // s16, taken at a phase change (256)
inline constexpr uint32_t continuePromptPhase = 0x8010AF82;  // u8, ContinuePromptPhase
enum ContinuePromptPhase : uint8_t {
    kContinuePromptFadingIn = 0,
    kContinuePromptChoosing = 1,
    kContinuePromptChosen = 2,
    kContinuePromptClosed = 3,
};
inline constexpr uint32_t continuePromptViewportAspect = 0x800E0A40;  // f32 (game data)
inline constexpr uint32_t continuePromptHeadingScript = 0x800B7E60;   // MenuGlyphScript (game data)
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
inline constexpr uint32_t alphaWord = 0;   // s32, 255 black .. 0 shown
inline constexpr uint32_t cursorWord = 1;  // s32, 0 top, 1 bottom
}  // namespace continue_prompt

// ---- The widgets' user areas (offsets from the CallbackTask record) ----

// One widget's fields as a table: offset, initial value (s16 unless the
// widget's notes say otherwise).
struct WidgetField {
    uint32_t offset;
    int16_t initial;
};

namespace main_options_widget {
inline constexpr uint32_t x = 0x18;
inline constexpr uint32_t y = 0x1A;
inline constexpr uint32_t level = 0x1C;
inline constexpr uint32_t blink = 0x1E;  // u16
inline constexpr std::array<WidgetField, 4> kFields{{{x, -104}, {y, -68}, {level, 256}, {blink, 0}}};
}  // namespace main_options_widget

namespace confirm_options_widget {
inline constexpr uint32_t x = 0x18;
inline constexpr uint32_t y = 0x1A;
inline constexpr uint32_t level = 0x1C;
inline constexpr uint32_t blink = 0x1E;  // u16
inline constexpr std::array<WidgetField, 4> kFields{{{x, -104}, {y, 72}, {level, 256}, {blink, 0}}};
}  // namespace confirm_options_widget

namespace free_space_widget {
inline constexpr uint32_t notesX = 0x18;
inline constexpr uint32_t notesY = 0x1A;
inline constexpr uint32_t pagesX = 0x1C;
inline constexpr uint32_t pagesY = 0x1E;
// Where the draw builds its number scripts (not part of the game's record).
inline constexpr uint32_t script = 0x40;
inline constexpr std::array<WidgetField, 4> kFields{{{notesX, -36}, {notesY, 52}, {pagesX, 92}, {pagesY, 52}}};
}  // namespace free_space_widget

namespace note_list_widget {
inline constexpr uint32_t numberX = 0x18;
inline constexpr uint32_t numberY = 0x1A;
inline constexpr uint32_t nameX = 0x1C;
inline constexpr uint32_t nameY = 0x1E;
inline constexpr uint32_t gameCodeX = 0x20;
inline constexpr uint32_t gameCodeY = 0x22;
inline constexpr uint32_t companyCodeX = 0x24;
inline constexpr uint32_t companyCodeY = 0x26;
inline constexpr uint32_t pagesX = 0x28;
inline constexpr uint32_t pagesY = 0x2A;
inline constexpr uint32_t highlightX = 0x2C;
inline constexpr uint32_t highlightY = 0x2E;
inline constexpr uint32_t level = 0x30;
inline constexpr uint32_t blink = 0x32;  // u16
// Where the draw builds each script in turn (not part of the game's record).
inline constexpr uint32_t script = 0x40;
inline constexpr std::array<WidgetField, 14> kFields{{{numberX, -132},
                                                      {numberY, -32},
                                                      {nameX, -106},
                                                      {nameY, -32},
                                                      {gameCodeX, 44},
                                                      {gameCodeY, -32},
                                                      {companyCodeX, 84},
                                                      {companyCodeY, -32},
                                                      {pagesX, 105},
                                                      {pagesY, -32},
                                                      {highlightX, -132},
                                                      {highlightY, -31},
                                                      {level, 256},
                                                      {blink, 0}}};
}  // namespace note_list_widget

namespace error_prompt_widget {
inline constexpr uint32_t x = 0x18;
inline constexpr uint32_t y = 0x1A;
inline constexpr uint32_t level = 0x1C;
inline constexpr uint32_t blink = 0x1E;  // u16
inline constexpr uint32_t state = 0x20;  // u8, ErrorPromptState
inline constexpr std::array<WidgetField, 4> kFields{{{x, -112}, {y, -28}, {level, 0}, {blink, 0}}};
}  // namespace error_prompt_widget

namespace delete_prompt_widget {
inline constexpr uint32_t x = 0x18;
inline constexpr uint32_t y = 0x1A;
inline constexpr uint32_t level = 0x1C;
inline constexpr uint32_t choice = 0x1E;  // u16, the copy of deleteChoice
inline constexpr uint32_t blink = 0x20;   // u8
inline constexpr std::array<WidgetField, 4> kFields{{{x, -84}, {y, -32}, {level, 256}, {choice, 1}}};
}  // namespace delete_prompt_widget

namespace continue_prompt_widget {
inline constexpr uint32_t x = 0x18;
inline constexpr uint32_t y = 0x1A;
inline constexpr uint32_t level = 0x1C;   // the cursor's alpha
inline constexpr uint32_t blink = 0x1E;   // u16, 0..31
inline constexpr uint32_t cursor = 0x20;  // s32, the copy of the screen's cursor
inline constexpr uint32_t phase = 0x24;   // u8, ContinuePromptPhase
inline constexpr std::array<WidgetField, 4> kFields{{{x, -112}, {y, -40}, {level, 256}, {blink, 0}}};
}  // namespace continue_prompt_widget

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
