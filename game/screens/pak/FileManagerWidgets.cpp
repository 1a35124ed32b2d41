// The note manager's seven widgets and the replay-save message's icon. No
// widget reads input: each follows the state block and the note records the
// Controller Pak workers fill, and queues its draw again every frame.

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuSprites.h"
#include "game/frontend/MenuTilemapSprites.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/pak/ControllerPakService.h"
#include "game/screens/pak/FunctionIds.h"
#include "game/screens/pak/PakScreens.h"

namespace game {

namespace {

namespace fds = file_delete_state;

constexpr uint16_t kScale = 32;
constexpr int32_t kFullLevel = 256;
constexpr int32_t kDimLevel = 128;
constexpr int32_t kRowLevel = 224;
constexpr int32_t kPromptDimLevel = 96;
// A pulse takes 16 updates down and 16 up, so its lowest level is the start minus 16 steps. From
// 256, a step of 8 reaches 128 and a step of 9 reaches 112.
constexpr int32_t kOptionStep = 8;
constexpr int32_t kListStep = 9;
constexpr int32_t kErrorPromptStep = 40;
constexpr uint16_t kGlyphColour = 8;
// The image that pakCharacterGlyph gives for byte 0x3C (0x3C - 0x10 = 44), so it depends on the
// same font order.
constexpr uint16_t kFullStopGlyph = 44;
constexpr uint32_t kRowSpacing = 16;

uint8_t stateByte(const uint8_t* rdram, Field<uint8_t> field) { return load(rdram, fileDeleteStateCell(field)); }

// The slot's block, or 0 while the slot holds none (nothing is drawn then).
uint32_t slotBase(const uint8_t* rdram, uint32_t slot) {
    // The address is looked up again on each use because heap blocks can move; a base kept from an
    // earlier frame may be stale.
    const RelocatableHeapHandle handle = getAssetHandle(rdram, slot);
    return handle == kNoRelocatableHeapBlock ? 0 : getRelocatableHeapBlockBase(rdram, handle);
}

// The image count of the font in the slot, 0 when none is loaded.
uint32_t fontGlyphCount(const uint8_t* rdram, uint32_t slot) {
    // The count is the bound for the glyph codes. With 0, noteNameGlyphs turns every character
    // into a space instead of indexing a font that is not there.
    const uint32_t base = slotBase(rdram, slot);
    return base == 0 ? 0 : load(rdram, base + asset_table::entryCount);
}

// The pulse of a widget whose level is an s16 and whose counter a u16 or u8
// (the counter field's own width).
template <typename Counter>
requires std::same_as<Counter, uint8_t> || std::same_as<Counter, uint16_t>
void pulse(uint8_t* rdram, Cell<int16_t> levelCell, Cell<Counter> counterCell, int32_t step) {
    // Both values are stepped in 32 bits and then narrowed to the widget's fields. The counter
    // stays within 0..31, so it fits a u8 as well as a u16.
    int32_t level = load(rdram, levelCell);
    uint32_t counter = load(rdram, counterCell);
    stepPakHighlightPulse(level, counter, step);
    store(rdram, levelCell, static_cast<int16_t>(level));
    store(rdram, counterCell, static_cast<Counter>(counter));
}

// Draws at the given level, whereas plainSprite takes none. Both skip the draw without a report
// when the slot is empty.
void sprite(uint8_t* rdram, uint32_t slot, int32_t x, int32_t y, uint16_t image, int32_t level) {
    const uint32_t sheet = slotBase(rdram, slot);
    if (sheet != 0) {
        drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, image, kScale, kScale,
                                0, static_cast<uint16_t>(level), 0);
    }
}

void plainSprite(uint8_t* rdram, uint32_t slot, int32_t x, int32_t y, uint16_t image) {
    const uint32_t sheet = slotBase(rdram, slot);
    if (sheet != 0) {
        drawMenuSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, image, kScale, kScale, 0, 0);
    }
}

// A glyph script is drawn only while its font's slot holds a block: the
// walker would read the image table of a missing font from address 0.
void glyphScript(uint8_t* rdram, int32_t x, int32_t y, uint32_t script, uint8_t small, int32_t level, uint16_t colour) {
    // The font tested must be the one the walker will use: any nonzero `small` means the small
    // font, 0 the large one.
    if (slotBase(rdram, small != 0 ? kPakSmallFontSlot : kPakLargeFontSlot) != 0) {
        drawMenuGlyphScript(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), script, small,
                            static_cast<uint16_t>(level), colour);
    }
}

// Writes the codes and the end code at `at` and draws them in the small font.
void drawCodes(uint8_t* rdram, uint32_t at, const GlyphCodes& glyphs, int32_t x, int32_t y, int32_t level) {
    // The buffer at `at` needs room for length + 1 codes of two bytes. The longest string here is
    // a name with its extension, 16 + 2 codes and the end code, which makes 38 bytes.
    for (uint32_t i = 0; i < glyphs.length; ++i) {
        store_u16(rdram, at + 2 * i, glyphs.codes[i]);
    }
    // The end code also cuts off what a longer string left in the buffer. Callers write their next
    // string to the same place straight after this call, so the script must be consumed during the
    // draw and not read later.
    store_u16(rdram, at + 2 * glyphs.length, glyph_script::kEnd);
    glyphScript(rdram, x, y, at, 1, level, kGlyphColour);
}

// The icon widgets: the tilemap record is set up from slot 38's block before
// every draw, so it never keeps addresses of a block that has been released
// (the message screen loads its second page into that slot) or moved.
void setUpIcon(uint8_t* rdram, uint32_t task, uint16_t scrollY) {
    const uint32_t base = slotBase(rdram, kIconSlot);
    // The record keeps its old contents in this case, which is why drawIcon tests the slot itself
    // before it draws.
    if (base == 0) {
        return;
    }
    const uint32_t record = task + pak_icon::record;
    initMenuTilemapSprite(rdram, record, base);
    store(rdram, record + tilemap_record::scrollX, 16);
    store(rdram, record + tilemap_record::scrollY, scrollY);
    // The wrap size is the map's own size, read back from the record, so these two lines have to
    // follow initMenuTilemapSprite.
    store(rdram, task + pak_icon::wrapColumns, load(rdram, record + tilemap_record::mapStride));
    store(rdram, task + pak_icon::wrapRows, load(rdram, record + tilemap_record::mapRows));
}

void drawIcon(uint8_t* rdram, uint32_t task, uint16_t scrollY, uint8_t eightBit) {
    // setUpIcon does not tell its caller that it gave up. Without this test the draw would use a
    // record that still points into the earlier block.
    if (slotBase(rdram, kIconSlot) == 0) {
        return;
    }
    setUpIcon(rdram, task, scrollY);
    drawMenuTilemapSprite(rdram, task + pak_icon::record, eightBit, load(rdram, task + pak_icon::wrapColumns),
                          load(rdram, task + pak_icon::wrapRows));
}

// The two icons share one slot and a horizontal scroll of 16, and differ in this vertical scroll
// and in the eightBit argument of their draws.
constexpr uint16_t kMessageIconScrollY = 32;
constexpr uint16_t kFileManagerIconScrollY = 16;

}  // namespace

// ---- Glyph scripts ----

uint16_t pakCharacterGlyph(uint8_t byte, uint32_t fontGlyphs) {
    // Printable bytes start at 0x10, and the font's images follow the same order: 0x10 gives image
    // 0 and 0x1A gives image 10. Lower bytes, including the 0 that ends a name, become spaces.
    if (byte < 0x10) {
        return glyph_script::kSpace;
    }
    const auto glyph = static_cast<uint16_t>(byte - 0x10);
    // An image past the end of the font becomes a space, so pak data cannot index outside the
    // image table.
    return glyph < fontGlyphs ? glyph : glyph_script::kSpace;
}

// Without an extension, all 16 bytes are kept and the zeros show as spaces. With one, the name is
// cut at its first zero byte and a full stop and the extension are added: five characters give 5 +
// 2 = 7 codes, and a name without a zero byte gives 18.
GlyphCodes noteNameGlyphs(const std::array<uint8_t, 16>& name, uint8_t extension, uint32_t fontGlyphs) {
    GlyphCodes glyphs;
    for (uint8_t b : name) {
        glyphs.push(pakCharacterGlyph(b, fontGlyphs));
    }
    if (extension != 0) {
        uint32_t stop = 16;
        for (uint32_t i = 0; i < 16; ++i) {
            if (name[i] == 0) {
                stop = i;
                break;
            }
        }
        // Lowering the length drops the padding spaces already pushed, so the full stop follows
        // directly after the last character.
        glyphs.length = stop;
        glyphs.push(kFullStopGlyph < fontGlyphs ? kFullStopGlyph : glyph_script::kSpace);
        glyphs.push(pakCharacterGlyph(extension, fontGlyphs));
    }
    return glyphs;
}

// Reads the code as ASCII characters, highest byte first. For two bytes, 0x4E41 gives 'N' and then
// 'A', which are images 23 and 10. `bytes` may be at most 4, or the shift would exceed the 32-bit
// code.
GlyphCodes noteCodeGlyphs(uint32_t code, uint32_t bytes) {
    GlyphCodes glyphs;
    for (uint32_t i = 0; i < bytes; ++i) {
        const auto b = static_cast<uint8_t>(code >> (8 * (bytes - 1 - i)));
        if (b >= '0' && b <= '9') {
            glyphs.push(static_cast<uint16_t>(b - '0'));
        } else if (b >= 'A' && b <= 'Z') {
            glyphs.push(static_cast<uint16_t>(b - 'A' + 10));
        } else {
            glyphs.push(glyph_script::kSpace);
        }
    }
    return glyphs;
}

// Fills the cells from the right and puts spaces before the first digit: 45 in three cells gives a
// space, 4 and 5. The last cell always gets a digit, so 0 still shows as 0. Negative values count
// as 0, and a number too long for its cells loses its leading digits: 1234 in three cells shows
// 234.
GlyphCodes rightAlignedNumberGlyphs(int32_t value, uint32_t cells) {
    GlyphCodes glyphs;
    glyphs.length = cells;
    auto left = static_cast<uint32_t>(value < 0 ? 0 : value);
    // The index is unsigned, so it is tested and lowered in one step; the body sees cells - 1 down
    // to 0 and the loop ends without running below zero.
    for (uint32_t i = cells; i-- > 0;) {
        if (left == 0 && i + 1 < cells) {
            glyphs.codes[i] = glyph_script::kSpace;
        } else {
            glyphs.codes[i] = static_cast<uint16_t>(left % 10);
            left /= 10;
        }
    }
    return glyphs;
}

// Notes are counted from 0 but shown from 1. Note 8 gives a space and 9 with an offset of -4
// pixels; note 9 gives 1 and 0 without an offset. Only two digits are kept.
GlyphCodes noteNumberGlyphs(uint32_t note, int32_t& xOffset) {
    const uint32_t number = note + 1;
    GlyphCodes glyphs;
    if (number < 10) {
        glyphs.push(glyph_script::kSpace);
        glyphs.push(static_cast<uint16_t>(number));
        xOffset = -4;
    } else {
        glyphs.push(static_cast<uint16_t>(number / 10 % 10));
        glyphs.push(static_cast<uint16_t>(number % 10));
        xOffset = 0;
    }
    return glyphs;
}

// The counter decides the direction: 0..15 lower the level and 16..31 raise it, so 32 calls bring
// it back to where it began. Nothing clamps the level, so it stays in range only if level and
// counter are reset or stopped together.
void stepPakHighlightPulse(int32_t& level, uint32_t& counter, int32_t step) {
    level += counter < 16 ? -step : step;
    counter = (counter + 1) & 31;
}

// For an empty note only the number is filled in and `empty` is left as it was constructed, so
// callers must test it before they use the other strings.
NoteRowGlyphs noteRowGlyphs(const uint8_t* rdram, uint32_t note, uint32_t fontGlyphs) {
    NoteRowGlyphs row;
    row.number = noteNumberGlyphs(note, row.numberXOffset);
    const uint32_t state = controllerPakFileState(note & 15);
    if (load(rdram, state + controller_pak_file_state::companyCode) == 0) {
        return row;
    }
    row.empty = false;
    std::array<uint8_t, 16> name{};
    for (uint32_t i = 0; i < 16; ++i) {
        name[i] = load(rdram, state + controller_pak_file_state::gameName.at(i));
    }
    row.name = noteNameGlyphs(name, load(rdram, state + controller_pak_file_state::extName), fontGlyphs);
    row.gameCode = noteCodeGlyphs(load(rdram, state + controller_pak_file_state::gameCode), 4);
    row.companyCode = noteCodeGlyphs(load(rdram, state + controller_pak_file_state::companyCode), 2);
    // The size is in bytes and a page has 256 of them, so 0x1F00 gives 31 pages, shown as a space,
    // 3 and 1.
    row.pages = rightAlignedNumberGlyphs(
        static_cast<int32_t>(load(rdram, state + controller_pak_file_state::noteSize) >> 8), 3);
    return row;
}

// ---- The replay-save message's icon ----

void initControllerPakMessageIcon(uint8_t* rdram, uint32_t task) {
    // The record is set up once here and again before each draw, so an icon created while its slot
    // is still empty appears once the block is loaded.
    setUpIcon(rdram, task, kMessageIconScrollY);
    setCallbackTaskCallback(rdram, task, addr::updateControllerPakMessageIcon);
}

void updateControllerPakMessageIcon(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, preViewportRenderQueue, addr::drawControllerPakMessageIcon, task);
}

void drawControllerPakMessageIcon(uint8_t* rdram, uint32_t task) { drawIcon(rdram, task, kMessageIconScrollY, 1); }

// ---- Main options ----

void initControllerPakFileDeleteMainOptions(uint8_t* rdram, uint32_t task) {
    // The init function runs once: it copies the starting fields into the task and then hands the
    // task over to the update function. The other widgets start in the same way.
    storeWidgetFields(rdram, task, main_options_widget::kFields);
    setCallbackTaskCallback(rdram, task, addr::updateControllerPakFileDeleteMainOptionsUi);
}

void updateControllerPakFileDeleteMainOptionsUi(uint8_t* rdram, uint32_t task) {
    const uint8_t phase = stateByte(rdram, fds::phase);
    // The prompt phases match neither branch. The highlight then keeps the full level it was given
    // in the confirm phase, the only phase that leads to them.
    if (phase == kFileDeleteMainOptions) {
        pulse(rdram, task + main_options_widget::level, task + main_options_widget::blink, kOptionStep);
    } else if (phase == kFileDeleteNoteList || phase == kFileDeleteConfirm) {
        // Level and counter are reset as a pair, so the next pulse starts at the top with its
        // downward half.
        store(rdram, task + main_options_widget::level, kFullLevel);
        store(rdram, task + main_options_widget::blink, 0);
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawControllerPakFileDeleteMainOptions, task);
}

void drawControllerPakFileDeleteMainOptions(uint8_t* rdram, uint32_t task) {
    const int32_t x = load(rdram, task + main_options_widget::x);
    const int32_t y = load(rdram, task + main_options_widget::y);
    const uint8_t option = stateByte(rdram, fds::mainOption);
    // The two labels stand 112 pixels apart, and the highlight, image 5, uses the same distance,
    // so x + 112 * option puts it on the chosen label.
    sprite(rdram, kOptionsSlot, x, y, 1, option == 0 ? kFullLevel : kDimLevel);
    sprite(rdram, kOptionsSlot, x + 112, y, 2, option == 1 ? kFullLevel : kDimLevel);
    sprite(rdram, kOptionsSlot, x + 112 * option, y, 5, load(rdram, task + main_options_widget::level));
}

// ---- Confirm options ----

void initControllerPakFileDeleteConfirmOptions(uint8_t* rdram, uint32_t task) {
    storeWidgetFields(rdram, task, confirm_options_widget::kFields);
    setCallbackTaskCallback(rdram, task, addr::updateControllerPakFileDeleteConfirmOptionsUi);
}

void updateControllerPakFileDeleteConfirmOptionsUi(uint8_t* rdram, uint32_t task) {
    // Outside the confirm phase both level and counter simply stop, so a later visit goes on from
    // the same point of the pulse and the two stay in step.
    if (stateByte(rdram, fds::phase) == kFileDeleteConfirm) {
        pulse(rdram, task + confirm_options_widget::level, task + confirm_options_widget::blink, kOptionStep);
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawControllerPakFileDeleteConfirmOptions, task);
}

void drawControllerPakFileDeleteConfirmOptions(uint8_t* rdram, uint32_t task) {
    const int32_t x = load(rdram, task + confirm_options_widget::x);
    const int32_t y = load(rdram, task + confirm_options_widget::y);
    // deleteChoice also serves the delete prompt. Testing the phase as well keeps both labels dim
    // there, so moves within the prompt do not show on this widget.
    const bool choosing = stateByte(rdram, fds::phase) == kFileDeleteConfirm;
    const uint8_t choice = stateByte(rdram, fds::deleteChoice);
    sprite(rdram, kOptionsSlot, x, y, 3, choosing && choice == 0 ? kFullLevel : kDimLevel);
    sprite(rdram, kOptionsSlot, x + 112, y, 4, choosing && choice == 1 ? kFullLevel : kDimLevel);
    if (choosing) {
        sprite(rdram, kOptionsSlot, x + 112 * choice, y, 5, load(rdram, task + confirm_options_widget::level));
    }
}

// ---- Free space ----

void initControllerPakFileDeleteFreeSpaceInfo(uint8_t* rdram, uint32_t task) {
    storeWidgetFields(rdram, task, free_space_widget::kFields);
    setCallbackTaskCallback(rdram, task, addr::updateControllerPakFileDeleteFreeSpaceInfo);
}

void updateControllerPakFileDeleteFreeSpaceInfo(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawControllerPakFileDeleteFreeSpaceInfo, task);
}

void drawControllerPakFileDeleteFreeSpaceInfo(uint8_t* rdram, uint32_t task) {
    namespace fsi = controller_pak_free_space_info;
    const int32_t notes = load(rdram, controllerPakFreeSpaceInfo + fsi::freeNotes);
    // The record holds free bytes while the screen shows pages of 256 bytes: 4096 bytes become 16
    // pages.
    const int32_t pages = load(rdram, controllerPakFreeSpaceInfo + fsi::freeBytes) / 256;
    // Both numbers use the same script buffer, so the first has to be drawn before the second is
    // written. The notes get two cells and the pages three.
    drawCodes(rdram, task + free_space_widget::script, rightAlignedNumberGlyphs(notes, 2),
              load(rdram, task + free_space_widget::notesX), load(rdram, task + free_space_widget::notesY), kFullLevel);
    drawCodes(rdram, task + free_space_widget::script, rightAlignedNumberGlyphs(pages, 3),
              load(rdram, task + free_space_widget::pagesX), load(rdram, task + free_space_widget::pagesY), kFullLevel);
}

// ---- Note list ----

void initControllerPakFileDeleteFileList(uint8_t* rdram, uint32_t task) {
    storeWidgetFields(rdram, task, note_list_widget::kFields);
    setCallbackTaskCallback(rdram, task, addr::updateControllerPakFileDeleteFileListUi);
}

void updateControllerPakFileDeleteFileListUi(uint8_t* rdram, uint32_t task) {
    // In the other phases the highlight is held steady at full level, which keeps the chosen note
    // marked while a question is open.
    if (stateByte(rdram, fds::phase) == kFileDeleteNoteList) {
        pulse(rdram, task + note_list_widget::level, task + note_list_widget::blink, kListStep);
    } else {
        store(rdram, task + note_list_widget::level, kFullLevel);
        store(rdram, task + note_list_widget::blink, 0);
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawControllerPakFileDeleteFileList, task);
}

void drawControllerPakFileDeleteFileList(uint8_t* rdram, uint32_t task) {
    const uint8_t phase = stateByte(rdram, fds::phase);
    const uint32_t selected = stateByte(rdram, fds::selectedNote);
    const uint32_t listRow = stateByte(rdram, fds::listRow);
    // With note 7 selected on row 2, the window starts at note 5. The subtraction is unsigned, so
    // a row larger than the note would wrap to a huge number, which the tests against
    // kControllerPakNoteCount below catch.
    const uint32_t first = selected - listRow;
    const uint32_t glyphs = fontGlyphCount(rdram, kPakSmallFontSlot);
    const uint32_t at = task + note_list_widget::script;
    // Widens a 16-bit column position to 32 bits, so the row and number offsets are added without
    // narrowing.
    const auto column = [&](Field<int16_t> field) { return static_cast<int32_t>(load(rdram, task + field)); };
    for (uint32_t r = 0; r < kListRows; ++r) {
        const uint32_t note = first + r;
        const int32_t dy = static_cast<int32_t>(kRowSpacing * r);
        // No row stands out while the main options have the cursor; all of them are drawn at
        // kRowLevel then.
        const int32_t level = phase != kFileDeleteMainOptions && note == selected ? kFullLevel : kRowLevel;
        // The window never leaves notes 0..15; a note past them (a state
        // block the screen did not write) is drawn as its number only.
        const NoteRowGlyphs row = noteRowGlyphs(rdram, note < kControllerPakNoteCount ? note : 0, glyphs);
        int32_t numberOffset = 0;
        // The number is built again from the real note, because `row` describes note 0 when the
        // note is out of range.
        const GlyphCodes number = noteNumberGlyphs(note, numberOffset);
        drawCodes(rdram, at, number, column(note_list_widget::numberX) + numberOffset,
                  column(note_list_widget::numberY) + dy, level);
        // An empty note keeps its number in the list, so the rows still line up with note
        // positions; only the record's columns are skipped.
        if (row.empty || note >= kControllerPakNoteCount) {
            continue;
        }
        drawCodes(rdram, at, row.name, column(note_list_widget::nameX), column(note_list_widget::nameY) + dy, level);
        drawCodes(rdram, at, row.gameCode, column(note_list_widget::gameCodeX),
                  column(note_list_widget::gameCodeY) + dy, level);
        drawCodes(rdram, at, row.companyCode, column(note_list_widget::companyCodeX),
                  column(note_list_widget::companyCodeY) + dy, level);
        drawCodes(rdram, at, row.pages, column(note_list_widget::pagesX), column(note_list_widget::pagesY) + dy, level);
    }
    // The highlight bar consists of two sprites 128 pixels apart. It follows listRow in steps of
    // 16 pixels, so it stands still while the window scrolls at an edge row.
    if (phase != kFileDeleteMainOptions) {
        const int32_t level = load(rdram, task + note_list_widget::level);
        const int32_t x = column(note_list_widget::highlightX);
        const int32_t y = column(note_list_widget::highlightY) + static_cast<int32_t>(kRowSpacing * listRow);
        sprite(rdram, kOptionsSlot, x, y, 6, level);
        sprite(rdram, kOptionsSlot, x + 128, y, 7, level);
    }
}

// ---- Icon ----

void initControllerPakFileDeleteIcon(uint8_t* rdram, uint32_t task) {
    // Until the slot holds a block this leaves the record alone, and drawIcon then skips the draw.
    setUpIcon(rdram, task, kFileManagerIconScrollY);
    setCallbackTaskCallback(rdram, task, addr::updateControllerPakFileDeleteIcon);
}

void updateControllerPakFileDeleteIcon(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, preViewportRenderQueue, addr::drawControllerPakFileDeleteIcon, task);
}

void drawControllerPakFileDeleteIcon(uint8_t* rdram, uint32_t task) {
    drawIcon(rdram, task, kFileManagerIconScrollY, 0);
}

// ---- Error prompt ----

void initControllerPakFileDeleteErrorPrompt(uint8_t* rdram, uint32_t task) {
    storeWidgetFields(rdram, task, error_prompt_widget::kFields);
    // Matches the state the screen puts in the shared byte when it opens the prompt, so the first
    // update starts the fade-in.
    store(rdram, task + error_prompt_widget::state, kErrorPromptOpening);
    setCallbackTaskCallback(rdram, task, addr::updateControllerPakFileDeleteErrorPromptUi);
}

void updateControllerPakFileDeleteErrorPromptUi(uint8_t* rdram, uint32_t task) {
    // The shared byte is copied in first, so that a closing request from the screen takes effect
    // in this same update. The state is then stepped on the widget's copy and written back below
    // for the screen to read.
    const Cell<uint8_t> shared = fileDeleteStateCell(fds::errorPromptState);
    if (load(rdram, shared) != load(rdram, task + error_prompt_widget::state)) {
        store(rdram, task + error_prompt_widget::state, load(rdram, shared));
    }
    const uint8_t state = load(rdram, task + error_prompt_widget::state);
    const int32_t level = load(rdram, task + error_prompt_widget::level);
    if (state == kErrorPromptOpening) {
        // The last step jumps to 256 instead of overshooting. From level 0 the updates give 40, 80
        // and so on to 240, and the seventh, which would make 280, sets 256 and changes the state
        // to shown.
        if (level + kErrorPromptStep > 255) {
            store(rdram, task + error_prompt_widget::level, kFullLevel);
            store(rdram, task + error_prompt_widget::state, kErrorPromptShown);
        } else {
            store(rdram, task + error_prompt_widget::level, static_cast<int16_t>(level + kErrorPromptStep));
        }
    } else if (state == kErrorPromptShown) {
        // The counter runs through 0..15 and selects the button image in the draw; it stands still
        // while the prompt fades.
        store(rdram, task + error_prompt_widget::blink,
              static_cast<uint16_t>((load(rdram, task + error_prompt_widget::blink) + 1) & 15));
    } else if (state == kErrorPromptClosing) {
        // From 256 the level falls through 216, 176, 136, 96, 56 and 16; the seventh update would
        // go below 1 and so sets 0 and the closed state.
        if (level - kErrorPromptStep < 1) {
            store(rdram, task + error_prompt_widget::level, 0);
            store(rdram, task + error_prompt_widget::state, kErrorPromptClosed);
        } else {
            store(rdram, task + error_prompt_widget::level, static_cast<int16_t>(level - kErrorPromptStep));
        }
    }
    // Written back before the widget can remove itself: the screen's error phase waits for the
    // closed state in this byte, and after the removal nothing else would report it.
    store(rdram, shared, load(rdram, task + error_prompt_widget::state));
    if (load(rdram, task + error_prompt_widget::state) == kErrorPromptClosed) {
        // Returning here keeps a draw from being queued for a task that has just been removed.
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawControllerPakFileDeleteErrorPrompt, task);
}

void drawControllerPakFileDeleteErrorPrompt(uint8_t* rdram, uint32_t task) {
    const int32_t x = load(rdram, task + error_prompt_widget::x);
    const int32_t y = load(rdram, task + error_prompt_widget::y);
    const int32_t level = load(rdram, task + error_prompt_widget::level);
    // The box is put together from four pieces side by side, with the middle image used twice, all
    // at the fade's level.
    sprite(rdram, kPromptPartsSlot, x, y, 0, level);
    sprite(rdram, kPromptPartsSlot, x + 64, y, 1, level);
    sprite(rdram, kPromptPartsSlot, x + 120, y, 1, level);
    sprite(rdram, kPromptPartsSlot, x + 176, y, 2, level);
    glyphScript(rdram, x + 4, y + 4, deleteErrorPromptScript, 0, level, 0);
    // The blinking image appears only in the shown state, the one in which the screen accepts
    // confirm. It changes every eight updates: image 5 for counts 0..7 and image 6 for 8..15.
    if (load(rdram, task + error_prompt_widget::state) == kErrorPromptShown) {
        plainSprite(rdram, kPromptPartsSlot, x + 212, y + 36,
                    load(rdram, task + error_prompt_widget::blink) < 8 ? 5 : 6);
    }
}

// ---- Delete confirm prompt ----

void initControllerPakDeleteConfirmPrompt(uint8_t* rdram, uint32_t task) {
    storeWidgetFields(rdram, task, delete_prompt_widget::kFields);
    // The counter has to start at 0 along with the starting level, or the pulse would swing around
    // a different middle.
    store(rdram, task + delete_prompt_widget::blink, 0);
    setCallbackTaskCallback(rdram, task, addr::updateControllerPakDeleteConfirmPrompt);
}

void updateControllerPakDeleteConfirmPrompt(uint8_t* rdram, uint32_t task) {
    // The draw uses this copy of the choice, taken after the screen has handled the frame's input.
    store(rdram, task + delete_prompt_widget::choice, stateByte(rdram, fds::deleteChoice));
    pulse(rdram, task + delete_prompt_widget::level, task + delete_prompt_widget::blink, kListStep);
    // The prompt closes itself on any phase change, whether the player went back, the note was
    // deleted or an error came up, so the screen never has to remove it.
    if (stateByte(rdram, fds::phase) != kFileDeletePrompt) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawControllerPakDeleteConfirmPrompt, task);
}

void drawControllerPakDeleteConfirmPrompt(uint8_t* rdram, uint32_t task) {
    const int32_t x = load(rdram, task + delete_prompt_widget::x);
    const int32_t y = load(rdram, task + delete_prompt_widget::y);
    // The 160 x 64 frame in 16-pixel pieces.
    plainSprite(rdram, kPromptFrameSlot, x, y, 2);
    // The right-hand pieces start at 144, and 144 + 16 gives the full width of 160. In the same
    // way, the bottom row at 48 ends at 64.
    plainSprite(rdram, kPromptFrameSlot, x + 144, y, 4);
    // Eight pieces from x + 16 fill the gap between the corners, the last one starting at x + 128
    // and ending where the right corner begins.
    for (int32_t k = 0; k < 8; ++k) {
        plainSprite(rdram, kPromptFrameSlot, x + 16 + 16 * k, y, 3);
        plainSprite(rdram, kPromptFrameSlot, x + 16 + 16 * k, y + 48, 8);
    }
    plainSprite(rdram, kPromptFrameSlot, x, y + 48, 7);
    plainSprite(rdram, kPromptFrameSlot, x + 144, y + 48, 9);
    // Two middle rows, at 16 and 32, close the space between the top and bottom rows. Each has its
    // side pieces and eight pieces of filling.
    for (int32_t row = 16; row <= 32; row += 16) {
        plainSprite(rdram, kPromptFrameSlot, x, y + row, 5);
        plainSprite(rdram, kPromptFrameSlot, x + 144, y + row, 6);
        for (int32_t k = 0; k < 8; ++k) {
            plainSprite(rdram, kPromptFrameSlot, x + 16 + 16 * k, y + row, 11);
        }
    }
    // Drawn after the frame pieces, so that the filling does not cover the text; the choices
    // follow for the same reason.
    glyphScript(rdram, x + 28, y + 4, deleteConfirmPromptScript, 1, kFullLevel, 0);
    // Any nonzero value counts as 1, so the highlight can stand on only one of the two lines.
    const uint16_t choice = load(rdram, task + delete_prompt_widget::choice) == 0 ? 0 : 1;
    sprite(rdram, kPromptPartsSlot, x + 44, y + 24, 23, choice == 0 ? kFullLevel : kPromptDimLevel);
    sprite(rdram, kPromptPartsSlot, x + 44, y + 40, 24, choice == 1 ? kFullLevel : kPromptDimLevel);
    // The offset 24 + 16 * choice gives 24 or 40, the same heights as the two labels above, so the
    // three positions must be changed together.
    sprite(rdram, kPromptPartsSlot, x + 44, y + 24 + 16 * choice, 18, load(rdram, task + delete_prompt_widget::level));
}

// The list names the init, update and draw functions, which are reached through their addr::
// identifiers and not by a direct call. The helpers above are called directly and do not appear in
// it.
PHC_PLAIN_FUNCTION(initControllerPakMessageIcon)
PHC_PLAIN_FUNCTION(updateControllerPakMessageIcon)
PHC_PLAIN_FUNCTION(drawControllerPakMessageIcon)
PHC_PLAIN_FUNCTION(initControllerPakFileDeleteMainOptions)
PHC_PLAIN_FUNCTION(updateControllerPakFileDeleteMainOptionsUi)
PHC_PLAIN_FUNCTION(drawControllerPakFileDeleteMainOptions)
PHC_PLAIN_FUNCTION(initControllerPakFileDeleteConfirmOptions)
PHC_PLAIN_FUNCTION(updateControllerPakFileDeleteConfirmOptionsUi)
PHC_PLAIN_FUNCTION(drawControllerPakFileDeleteConfirmOptions)
PHC_PLAIN_FUNCTION(initControllerPakFileDeleteFreeSpaceInfo)
PHC_PLAIN_FUNCTION(updateControllerPakFileDeleteFreeSpaceInfo)
PHC_PLAIN_FUNCTION(drawControllerPakFileDeleteFreeSpaceInfo)
PHC_PLAIN_FUNCTION(initControllerPakFileDeleteFileList)
PHC_PLAIN_FUNCTION(updateControllerPakFileDeleteFileListUi)
PHC_PLAIN_FUNCTION(drawControllerPakFileDeleteFileList)
PHC_PLAIN_FUNCTION(initControllerPakFileDeleteIcon)
PHC_PLAIN_FUNCTION(updateControllerPakFileDeleteIcon)
PHC_PLAIN_FUNCTION(drawControllerPakFileDeleteIcon)
PHC_PLAIN_FUNCTION(initControllerPakFileDeleteErrorPrompt)
PHC_PLAIN_FUNCTION(updateControllerPakFileDeleteErrorPromptUi)
PHC_PLAIN_FUNCTION(drawControllerPakFileDeleteErrorPrompt)
PHC_PLAIN_FUNCTION(initControllerPakDeleteConfirmPrompt)
PHC_PLAIN_FUNCTION(updateControllerPakDeleteConfirmPrompt)
PHC_PLAIN_FUNCTION(drawControllerPakDeleteConfirmPrompt)

}  // namespace game
