// The side widgets of the two select screens: six kinds (cursor, icon column,
// corner sprites, description, arrow prompt, entry fee panel), one copy of
// each per screen. Each copy is the kind's one body run over its screen's row
// of constants. A widget enters by itself, waits while the player chooses,
// leaves on the leave signal and removes itself once it is past its limit.

#include <cstdio>

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuPanels.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/TextFormatting.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/select/FunctionIds.h"
#include "game/screens/select/SelectScreens.h"

namespace game {

namespace {

// Alpha counts up to 256 in these widgets. Steps of 38 from 0 give 228 after six passes, and the
// seventh reaches 266, which is clamped to 256, so a fade-in takes seven passes.
constexpr int16_t kFullAlpha = 256;
constexpr int16_t kFadeInStep = 38;
// Pixels moved per pass by every leaving widget, and by the corner sprites on their way in as
// well. The icons come in at the slower kIconStep.
constexpr int16_t kSlide = 32;
constexpr int16_t kIconStep = 16;
// Resting x of the icon column. It equals the x at which initCursor places the cursor, so the
// cursor lines up with the icons once they have arrived.
constexpr int16_t kIconRestX = -124;
constexpr int16_t kCornersRestX = -136;
constexpr uint8_t kFlashPalette = 255;
constexpr uint8_t kRefusedCharacter = 5;
// Index of the extra description script, one past the last row of the five-row screen. It is
// reachable only through the swap in drawPortrait, because the highlights there run from 0 to 4.
constexpr uint32_t kRefusalEntry = 5;

// These values index WidgetScreen::update and WidgetScreen::draw, so both tables must list their
// functions in exactly this order. kKindCount sizes the tables and must stay last.
enum Kind { kCursor, kIcons, kCorners, kPortrait, kArrow, kEntryFee, kKindCount };

// One screen's constants and functions.
struct WidgetScreen {
    // The highlighted row, shared with the screen. The cursor, the icons, the description and the
    // fee panel read it again on each draw, so none of them keeps a copy that could go stale.
    Cell<uint8_t> highlight;
    // State shared in both directions: updateCursor publishes its state here and adopts any
    // different value it finds. cursorAlpha is only read, and only at the moment such a value is
    // adopted.
    Cell<uint8_t> cursorState;
    Cell<int16_t> cursorAlpha;
    int16_t rowsY;       // the top of row 0 (cursor and icons)
    int16_t rowStep;     // pixels between rows
    uint8_t rows;        // icons in the column
    uint16_t firstIcon;  // the frame of row 0's icon
    uint16_t arrowFrame;
    ScreenData portraitScripts;
    // Number of scripts in the description table. drawPortrait draws nothing for an index at or
    // above it.
    uint32_t portraitEntries;
    bool splitscreen;  // publishes the description's alpha, swaps in the refusal text
    ScreenData feeFormat;
    // Function ids rather than pointers: update[kind] is installed as the task's callback and
    // draw[kind] is handed to the render queue.
    uint32_t update[kKindCount];
    uint32_t draw[kKindCount];
    uint32_t cards[5];
    uint32_t cardPriority[5];
    // Number of used entries in cards and cardPriority. The zero that pads a shorter list lies
    // beyond it and never reaches createCallbackTask.
    uint32_t cardCount;
};

// clang-format off
const WidgetScreen kSplitscreen{
    splitscreenSelectHighlight, splitscreenSelectCursorState, splitscreenSelectCursorAlpha, -96, 20, 5, 8, 0,
    ScreenData::splitscreenSelectPortraitScripts, 6, true, ScreenData::splitscreenSelectEntryFeeFormat,
    {addr::updateRaceSplitscreenSelectCursor, addr::updateRaceSplitscreenSelectPlayerCountIcons,
     addr::updateRaceSplitscreenSelectCornerSprites, addr::updateRaceSplitscreenSelectPortrait,
     addr::updateRaceSplitscreenSelectArrowPrompt, addr::updateRaceSplitscreenSelectEntryFee},
    {addr::drawRaceSplitscreenSelectCursor, addr::drawRaceSplitscreenSelectPlayerCountIcons,
     addr::drawRaceSplitscreenSelectCornerSprites, addr::drawRaceSplitscreenSelectPortrait,
     addr::drawRaceSplitscreenSelectArrowPrompt, addr::drawRaceSplitscreenSelectEntryFee},
    {addr::initRaceSplitscreenSelectOption0Frame, addr::initRaceSplitscreenSelectOption1Frame,
     addr::initRaceSplitscreenSelectOption2Frame, addr::initRaceSplitscreenSelectOption3Frame,
     addr::initRaceSplitscreenSelectOption4Frame},
    {95, 96, 97, 98, 99}, 5};
// The initialiser is positional, so a new field in WidgetScreen must be added at the same place in
// both tables. Here four rows start at -88 and lie 24 apart, giving -88, -64, -40 and -16, with
// icon frames 13 to 16.
const WidgetScreen kRaceType{
    raceTypeSelectHighlight, raceTypeSelectCursorState, raceTypeSelectCursorAlpha, -88, 24, 4, 13, 2,
    ScreenData::raceTypeSelectPortraitScripts, 4, false, ScreenData::raceTypeSelectEntryFeeFormat,
    {addr::updateRaceTypeSelectCursor, addr::updateRaceTypeSelectOptionIcons,
     addr::updateRaceTypeSelectCornerSprites, addr::updateRaceTypeSelectPortrait,
     addr::updateRaceTypeSelectArrowPrompt, addr::updateRaceTypeSelectEntryFee},
    {addr::drawRaceTypeSelectCursor, addr::drawRaceTypeSelectOptionIcons,
     addr::drawRaceTypeSelectCornerSprites, addr::drawRaceTypeSelectPortrait,
     addr::drawRaceTypeSelectArrowPrompt, addr::drawRaceTypeSelectEntryFee},
    {addr::initRaceTypeSelectOption0Frame, addr::initRaceTypeSelectOption1Frame,
     addr::initRaceTypeSelectOption2Frame, addr::initRaceTypeSelectOption3Frame, 0},
    {95, 96, 97, 99, 0}, 4};
// clang-format on

// A panel widget's constants: where it fades in, which way it leaves and the
// limit past which it is removed.
struct PanelRow {
    int16_t x;
    int16_t y;
    int16_t direction;  // -1 left, +1 right
    int16_t limit;      // removed once x < limit (left) or x >= limit (right)
};
// With 32 pixels per pass, the description goes from -132 to -260 and is removed on the fourth
// moving pass. The arrow goes from -8 to 184 in six passes, and the fee panel from 48 to 176 in
// four.
constexpr PanelRow kPortraitRow{-132, 12, -1, -255};
constexpr PanelRow kArrowRow{-8, -92, 1, 160};
constexpr PanelRow kEntryFeeRow{48, 64, 1, 160};

// Callers compare the result with exactly 1, so any other non-zero value does not make a widget
// leave. The signal is polled only in a widget's waiting state, so it has to stay at 1 until a
// widget that is still entering gets there.
uint8_t leaveSignal(const uint8_t* rdram) { return load(rdram, selectLeaveSignal); }

// Past the limit in the leaving direction.
bool pastLimit(int16_t x, int16_t direction, int16_t limit) { return direction < 0 ? x < limit : x >= limit; }

// Ends each update pass. The draw function receives the task address and reads position and alpha
// back from the task, so the update must store its fields before calling this. On the removal pass
// nothing is queued, because the draw would then read a task that has already been given up.
void queueOrRemove(uint8_t* rdram, uint32_t task, uint32_t draw, bool remove) {
    if (remove) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, draw, task);
}

// Draws nothing while the widget sheet's slot holds no address. Callers add offsets in 32 bits,
// and the sum is narrowed to the 16-bit screen coordinate only here.
void sprite(uint8_t* rdram, int32_t x, int32_t y, uint16_t frame, uint8_t palette) {
    if (const uint32_t sheet = screenAssetBase(rdram, kSelectWidgetSheetSlot); sheet != 0) {
        drawMenuSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, frame, 32, 32, 0, palette);
    }
}
void spriteWithAlpha(uint8_t* rdram, int32_t x, int32_t y, uint16_t frame, int16_t alpha) {
    if (const uint32_t sheet = screenAssetBase(rdram, kSelectWidgetSheetSlot); sheet != 0) {
        drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, frame, 32, 32, 0,
                                static_cast<uint16_t>(alpha), 0);
    }
}

// ---- Panels: description, arrow prompt, entry fee ----

void initPanel(uint8_t* rdram, uint32_t task, const PanelRow& row, uint32_t update) {
    // Shared by the three panel kinds, which differ only in their row. They start at their resting
    // place with alpha 0, since panels fade in where they stand and slide only when leaving.
    store(rdram, task + select_panel::x, row.x);
    store(rdram, task + select_panel::y, row.y);
    store(rdram, task + select_panel::alpha, 0);
    store(rdram, task + select_panel::state, 0);
    // Replaces the init callback with the update callback, so the starting values above are
    // written once and later passes continue from them.
    setCallbackTaskCallback(rdram, task, update);
}

// One pass of fading in, waiting and leaving; true when the widget is
// removed on this pass.
bool stepPanel(uint8_t* rdram, uint32_t task, const PanelRow& row) {
    // States: 0 fading in, 1 waiting for the leave signal, 2 sliding out, 3 finished. At most one
    // transition happens per pass, so the pass that sees the signal does not move the panel; the
    // slide begins on the next one.
    uint8_t state = load(rdram, task + select_panel::state);
    if (state == 0) {
        auto alpha = static_cast<int16_t>(load(rdram, task + select_panel::alpha) + kFadeInStep);
        // The test is made on the raised value, so 266 is never stored: the alpha goes from 228
        // straight to 256 in the same pass that ends the fade.
        if (alpha > 255) {
            alpha = kFullAlpha;
            state = 1;
        }
        store(rdram, task + select_panel::alpha, alpha);
    } else if (state == 1) {
        if (leaveSignal(rdram) == 1) {
            state = 2;
        }
    } else if (state == 2) {
        // The direction is -1 or +1 and so gives the slide its sign. Alpha is left alone here,
        // which means a panel leaves the screen at full strength.
        const auto x = static_cast<int16_t>(load(rdram, task + select_panel::x) + row.direction * kSlide);
        store(rdram, task + select_panel::x, x);
        // The two directions treat the limit differently: a left-moving panel standing exactly on
        // its limit stays for another pass, while a right-moving one is removed there.
        if (pastLimit(x, row.direction, row.limit)) {
            state = 3;
        }
    }
    store(rdram, task + select_panel::state, state);
    return state == 3;
}

void updatePanel(uint8_t* rdram, uint32_t task, const WidgetScreen& s, Kind kind, const PanelRow& row) {
    const bool removed = stepPanel(rdram, task, row);
    // Published after the step, so the shared cell holds this pass's alpha, and before
    // queueOrRemove, so the task is still live when its alpha is read, even on the last pass.
    if (kind == kPortrait && s.splitscreen) {
        store(rdram, splitscreenSelectPortraitAlpha, load(rdram, task + select_panel::alpha));
    }
    queueOrRemove(rdram, task, s.draw[kind], removed);
}

void drawPortrait(uint8_t* rdram, uint32_t task, const WidgetScreen& s) {
    uint32_t entry = load(rdram, s.highlight);
    // On the splitscreen screen, row 3 shows the refusal text instead of its own when the player's
    // character is the refused one. The swap comes before the range check, so the substituted
    // index is checked like any other.
    if (s.splitscreen && entry == 3 && load(rdram, selectPlayerCharacter) == kRefusedCharacter) {
        entry = kRefusalEntry;
    }
    if (entry >= s.portraitEntries) {
        return;  // no description for a highlight outside the screen's range
    }
    if (const uint32_t scripts = screenDataAddress(s.portraitScripts); scripts != 0) {
        // Scripts lie one after another at a fixed size, so the entry number alone gives the
        // address: entry 2 starts two script sizes after the table's base.
        drawMenuGlyphScript(rdram, load(rdram, task + select_panel::x), load(rdram, task + select_panel::y),
                            scripts + kSelectPortraitScriptSize * entry, 1,
                            static_cast<uint16_t>(load(rdram, task + select_panel::alpha)), 0);
    }
}

void drawArrow(uint8_t* rdram, uint32_t task, const WidgetScreen& s) {
    spriteWithAlpha(rdram, load(rdram, task + select_panel::x), load(rdram, task + select_panel::y), s.arrowFrame,
                    load(rdram, task + select_panel::alpha));
}

// The panel, the fee icon and player 1's money. The money line is formatted
// into the task's own user area, which holds the text of any 32-bit value.
void drawEntryFee(uint8_t* rdram, uint32_t task, const WidgetScreen& s) {
    // The last row of the race type screen has no fee panel. Only the drawing is skipped: the task
    // keeps running, so the panel reappears as soon as the highlight moves to another row.
    if (!s.splitscreen && load(rdram, s.highlight) == 3) {
        return;
    }
    const int32_t x = load(rdram, task + select_panel::x);
    const int32_t y = load(rdram, task + select_panel::y);
    const int16_t alpha = load(rdram, task + select_panel::alpha);
    drawMenuPanelBackdrop(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), 0x5000, 0x4000);
    spriteWithAlpha(rdram, x + 8, y + 4, 17, alpha);
    const uint32_t format = screenDataAddress(s.feeFormat);
    // Without a format string only the money line is left out; the backdrop and the icon have been
    // drawn by then.
    if (format == 0) {
        return;
    }
    const auto money = static_cast<uint32_t>(load(rdram, selectPlayerMoney));
    // The text is formatted again on each draw, so a change in the money shows at once. The size
    // argument bounds the write to the text area inside the task, and the argument list holds
    // exactly one 32-bit value.
    formatGameTextInto(rdram, task + select_panel::moneyText, select_panel::kMoneyTextSize, format, {&money, 1});
    drawMenuAsciiText(rdram, static_cast<int16_t>(x + 16), static_cast<int16_t>(y + 16), task + select_panel::moneyText,
                      0, static_cast<uint16_t>(alpha));
}

// ---- The cursor ----

void initCursor(uint8_t* rdram, uint32_t task, const WidgetScreen& s) {
    store(rdram, task + select_cursor::x, -124);
    // The y stored here is that of row 0 and does not change afterwards; drawCursor adds the
    // highlight's offset.
    store(rdram, task + select_cursor::y, s.rowsY);
    store(rdram, task + select_cursor::alpha, 0);
    // The screen's shared state cell is not written here. It must hold 0 when the first update
    // runs, otherwise that value is adopted and the fade-in is skipped. A leftover 4 from an
    // earlier cursor would remove the new one on its first pass.
    store(rdram, task + select_cursor::state, 0);
    store(rdram, task + select_cursor::pulse, 0);
    setCallbackTaskCallback(rdram, task, s.update[kCursor]);
}

// The cursor adopts a state the screen forces (with the forced alpha), runs
// it, and publishes its own state.
void updateCursor(uint8_t* rdram, uint32_t task, const WidgetScreen& s) {
    uint8_t state = load(rdram, task + select_cursor::state);
    int16_t alpha = load(rdram, task + select_cursor::alpha);
    // A difference can only come from outside, because the cursor publishes its state at the end
    // of each pass. If the cell is set to 2 while the cursor pulses at alpha 184, the cursor takes
    // the alpha from cursorAlpha and holds it steady.
    if (state != load(rdram, s.cursorState)) {
        state = load(rdram, s.cursorState);
        alpha = load(rdram, s.cursorAlpha);
    }
    if (state == 0) {
        alpha = static_cast<int16_t>(alpha + kFadeInStep);
        if (alpha > 255) {
            alpha = kFullAlpha;
            state = 1;
        }
    } else if (state == 1) {
        // The pulse runs in a cycle of 32 passes: sixteen steps of -9 take the alpha from 256 down
        // to 112, and sixteen of +9 bring it back to 256. The two halves must stay equal, or the
        // alpha would drift with each cycle.
        const uint8_t pulse = load(rdram, task + select_cursor::pulse);
        alpha = static_cast<int16_t>(pulse < 16 ? alpha - 9 : alpha + 9);
        // State 1 has no exit of its own and does not look at the leave signal. The cursor stops
        // pulsing only when another state is forced through the shared cell.
        store(rdram, task + select_cursor::pulse, static_cast<uint8_t>((pulse + 1) % 32));
    } else if (state == 2) {
        if (leaveSignal(rdram) == 1) {
            state = 3;
        }
    } else if (state == 3) {
        const auto x = static_cast<int16_t>(load(rdram, task + select_cursor::x) - kSlide);
        store(rdram, task + select_cursor::x, x);
        // From -124 the cursor passes -156, -188 and -220, and is removed at -252, on its fourth
        // moving pass.
        if (x < -239) {
            state = 4;
        }
    }
    store(rdram, task + select_cursor::state, state);
    store(rdram, task + select_cursor::alpha, alpha);
    // Without this store the cursor's own step from 0 to 1 would look like a forced change on the
    // next pass, and it would be thrown back to state 0.
    store(rdram, s.cursorState, state);
    queueOrRemove(rdram, task, s.draw[kCursor], state == 4);
}

void drawCursor(uint8_t* rdram, uint32_t task, const WidgetScreen& s) {
    // The position follows the highlight directly, so the cursor jumps between rows without a
    // slide. On the race type screen, highlight 2 gives -88 + 2 * 24 = -40, the same y as icon 2.
    const int32_t y = load(rdram, task + select_cursor::y) + s.rowStep * load(rdram, s.highlight);
    spriteWithAlpha(rdram, load(rdram, task + select_cursor::x), y, 7, load(rdram, task + select_cursor::alpha));
}

// ---- The icon column ----

void initIcons(uint8_t* rdram, uint32_t task, const WidgetScreen& s) {
    for (uint32_t row = 0; row < s.rows; ++row) {
        // Each row has its own x because the icons come in one after another. All wait at -260
        // until their row counts as shown.
        store(rdram, task + select_icons::x.at(row), -260);
    }
    store(rdram, task + select_icons::y, s.rowsY);
    store(rdram, task + select_icons::state, 0);
    store(rdram, task + select_icons::passCounter, 0);
    // Row 0 may move from the first pass; updateIcons lets the others follow.
    store(rdram, task + select_icons::shown, 1);
    setCallbackTaskCallback(rdram, task, s.update[kIcons]);
}

// The cards once every icon has arrived. The lead card is the one that
// raises the hand-over signal: without it the screen would wait for ever.
// Layout 0 of the task pool always has room for it; a missing one is said.
void createCards(uint8_t* rdram, const WidgetScreen& s) {
    for (uint32_t card = 0; card < s.cardCount; ++card) {
        // Runs once per column, on the pass where the icons come to rest. Each card starts with
        // its own init function and its own priority from the parallel table.
        const uint32_t task = createCallbackTask(rdram, s.cards[card], 0, s.cardPriority[card]);
        if (task == 0 && card == 0) {
            std::fprintf(stderr,
                         "[screens] the select screen's lead card could not be created: the screen cannot "
                         "hand over\n");
        }
    }
}

void updateIcons(uint8_t* rdram, uint32_t task, const WidgetScreen& s) {
    uint8_t state = load(rdram, task + select_icons::state);
    if (state == 0) {
        const uint8_t shown = load(rdram, task + select_icons::shown);
        bool moved = false;
        // Only rows already released move. The second bound keeps the index inside the five x
        // cells whatever the stored count says.
        for (uint32_t row = 0; row < shown && row < 5; ++row) {
            const Cell<int16_t> cell = task + select_icons::x.at(row);
            auto x = load(rdram, cell);
            if (x < kIconRestX) {
                x = static_cast<int16_t>(x + kIconStep);
                // The 136 pixels from -260 to -124 are not a multiple of 16: eight steps reach
                // -132 and the ninth would give -116, so it is clamped to the resting x.
                if (x >= kIconRestX) {
                    x = kIconRestX;
                }
                store(rdram, cell, x);
                moved = true;
            }
        }
        const auto counter = static_cast<uint8_t>(load(rdram, task + select_icons::passCounter) + 1);
        store(rdram, task + select_icons::passCounter, counter);
        // One more row is released on every second pass, so row k moves from pass 2k + 1 to pass
        // 2k + 9. The local count was read before this store, so a new row first moves on the
        // following pass.
        if (counter % 2 == 0 && shown < s.rows) {
            store(rdram, task + select_icons::shown, static_cast<uint8_t>(shown + 1));
        }
        // A pass without movement means that all rows have arrived. This holds because a row needs
        // nine passes and the next starts two passes after it, so some icon is moving until the
        // last one rests. Five rows finish on pass 17 and the cards are created on pass 18; with
        // four rows it is pass 16.
        if (!moved) {
            state = 1;
            createCards(rdram, s);
        }
    } else if (state == 1) {
        if (leaveSignal(rdram) == 1) {
            state = 2;
        }
    } else if (state == 2) {
        // On the way out all five cells move together, including one that a four-row screen does
        // not use; drawIcons skips it because the shown count stops at the screen's row count.
        for (uint32_t row = 0; row < 5; ++row) {
            const Cell<int16_t> cell = task + select_icons::x.at(row);
            store(rdram, cell, static_cast<int16_t>(load(rdram, cell) - kSlide));
        }
        // Row 0 stands for the whole column, since the icons in use all leave from the same
        // resting x. It goes from -124 to -284 in five passes.
        if (load(rdram, task + select_icons::x[0]) < -259) {
            state = 3;
        }
    }
    store(rdram, task + select_icons::state, state);
    queueOrRemove(rdram, task, s.draw[kIcons], state == 3);
}

// The chosen row's icon flashes on the odd counter passes after a confirmed
// choice; nothing flashes when the screen is left by going back.
void drawIcons(uint8_t* rdram, uint32_t task, const WidgetScreen& s) {
    const uint8_t counter = load(rdram, selectConfirmCounter);
    // The flash falls on counter values 1, 3, 5 and 7. A counter of 0 is even, so nothing flashes
    // before a choice has been confirmed.
    const bool flashing = counter % 2 == 1 && counter < 8 && load(rdram, menuBackFlag) == 0;
    const uint8_t highlight = load(rdram, s.highlight);
    const uint8_t shown = load(rdram, task + select_icons::shown);
    const int32_t y = load(rdram, task + select_icons::y);
    // Rows not yet released are not drawn, and each icon's frame follows from its row: row 2 of
    // the splitscreen screen uses frame 8 + 2 = 10.
    for (uint32_t row = 0; row < shown && row < 5; ++row) {
        const uint8_t palette = flashing && row == highlight ? kFlashPalette : 0;
        sprite(rdram, load(rdram, task + select_icons::x.at(row)), y + s.rowStep * static_cast<int32_t>(row),
               static_cast<uint16_t>(s.firstIcon + row), palette);
    }
}

// ---- The corner sprites ----

void initCorners(uint8_t* rdram, uint32_t task, const WidgetScreen& s) {
    // One x and one y serve all four sprites, so they move as a single block. The start lies 128
    // pixels left of the resting x, which is exactly four slides.
    store(rdram, task + select_corners::x, -264);
    store(rdram, task + select_corners::y, 8);
    store(rdram, task + select_corners::state, 0);
    setCallbackTaskCallback(rdram, task, s.update[kCorners]);
}

void updateCorners(uint8_t* rdram, uint32_t task, const WidgetScreen& s) {
    uint8_t state = load(rdram, task + select_corners::state);
    auto x = load(rdram, task + select_corners::x);
    if (state == 0) {
        x = static_cast<int16_t>(x + kSlide);
        // Arrival and the change to waiting fall in the same pass, the fourth. The clamp has no
        // effect with the present numbers, but keeps the resting place exact if the start or the
        // slide is changed.
        if (x >= kCornersRestX) {
            x = kCornersRestX;
            state = 1;
        }
    } else if (state == 1) {
        if (leaveSignal(rdram) == 1) {
            state = 2;
        }
    } else if (state == 2) {
        x = static_cast<int16_t>(x - kSlide);
        // On leaving, the fourth step gives -264, which is still inside the limit; the fifth gives
        // -296 and the widget is removed.
        if (x < -269) {
            state = 3;
        }
    }
    store(rdram, task + select_corners::x, x);
    store(rdram, task + select_corners::state, state);
    queueOrRemove(rdram, task, s.draw[kCorners], state == 3);
}

// Takes no screen constants, because both screens use the same frames and layout. Frames 3 to 6
// fill a two by two grid with a spacing of 64, so at rest the right-hand pair stands at -136 + 64
// = -72.
void drawCorners(uint8_t* rdram, uint32_t task) {
    const int32_t x = load(rdram, task + select_corners::x);
    const int32_t y = load(rdram, task + select_corners::y);
    sprite(rdram, x, y, 3, 0);
    sprite(rdram, x + 64, y, 4, 0);
    sprite(rdram, x, y + 64, 5, 0);
    sprite(rdram, x + 64, y + 64, 6, 0);
}

}  // namespace

// Defines and registers the 18 task functions of one screen: init, update and draw for each of the
// six kinds. The names are pasted together and must match those behind the ids in the screen's
// table. The icon column's name is a separate argument because it differs between the screens. A
// new kind needs its three definitions, its three registrations, and entries in Kind and both
// tables.
#define PHC_SELECT_WIDGETS_(screen, icons, s)                                                            \
    void init##screen##Cursor(uint8_t* rdram, uint32_t task) { initCursor(rdram, task, s); }             \
    void update##screen##Cursor(uint8_t* rdram, uint32_t task) { updateCursor(rdram, task, s); }         \
    void draw##screen##Cursor(uint8_t* rdram, uint32_t task) { drawCursor(rdram, task, s); }             \
    void init##screen##icons(uint8_t* rdram, uint32_t task) { initIcons(rdram, task, s); }               \
    void update##screen##icons(uint8_t* rdram, uint32_t task) { updateIcons(rdram, task, s); }           \
    void draw##screen##icons(uint8_t* rdram, uint32_t task) { drawIcons(rdram, task, s); }               \
    void init##screen##CornerSprites(uint8_t* rdram, uint32_t task) { initCorners(rdram, task, s); }     \
    void update##screen##CornerSprites(uint8_t* rdram, uint32_t task) { updateCorners(rdram, task, s); } \
    void draw##screen##CornerSprites(uint8_t* rdram, uint32_t task) { drawCorners(rdram, task); }        \
    void init##screen##Portrait(uint8_t* rdram, uint32_t task) {                                         \
        initPanel(rdram, task, kPortraitRow, s.update[kPortrait]);                                       \
    }                                                                                                    \
    void update##screen##Portrait(uint8_t* rdram, uint32_t task) {                                       \
        updatePanel(rdram, task, s, kPortrait, kPortraitRow);                                            \
    }                                                                                                    \
    void draw##screen##Portrait(uint8_t* rdram, uint32_t task) { drawPortrait(rdram, task, s); }         \
    void init##screen##ArrowPrompt(uint8_t* rdram, uint32_t task) {                                      \
        initPanel(rdram, task, kArrowRow, s.update[kArrow]);                                             \
    }                                                                                                    \
    void update##screen##ArrowPrompt(uint8_t* rdram, uint32_t task) {                                    \
        updatePanel(rdram, task, s, kArrow, kArrowRow);                                                  \
    }                                                                                                    \
    void draw##screen##ArrowPrompt(uint8_t* rdram, uint32_t task) { drawArrow(rdram, task, s); }         \
    void init##screen##EntryFee(uint8_t* rdram, uint32_t task) {                                         \
        initPanel(rdram, task, kEntryFeeRow, s.update[kEntryFee]);                                       \
    }                                                                                                    \
    void update##screen##EntryFee(uint8_t* rdram, uint32_t task) {                                       \
        updatePanel(rdram, task, s, kEntryFee, kEntryFeeRow);                                            \
    }                                                                                                    \
    void draw##screen##EntryFee(uint8_t* rdram, uint32_t task) { drawEntryFee(rdram, task, s); }         \
    PHC_PLAIN_FUNCTION(init##screen##Cursor)                                                             \
    PHC_PLAIN_FUNCTION(update##screen##Cursor)                                                           \
    PHC_PLAIN_FUNCTION(draw##screen##Cursor)                                                             \
    PHC_PLAIN_FUNCTION(init##screen##icons)                                                              \
    PHC_PLAIN_FUNCTION(update##screen##icons)                                                            \
    PHC_PLAIN_FUNCTION(draw##screen##icons)                                                              \
    PHC_PLAIN_FUNCTION(init##screen##CornerSprites)                                                      \
    PHC_PLAIN_FUNCTION(update##screen##CornerSprites)                                                    \
    PHC_PLAIN_FUNCTION(draw##screen##CornerSprites)                                                      \
    PHC_PLAIN_FUNCTION(init##screen##Portrait)                                                           \
    PHC_PLAIN_FUNCTION(update##screen##Portrait)                                                         \
    PHC_PLAIN_FUNCTION(draw##screen##Portrait)                                                           \
    PHC_PLAIN_FUNCTION(init##screen##ArrowPrompt)                                                        \
    PHC_PLAIN_FUNCTION(update##screen##ArrowPrompt)                                                      \
    PHC_PLAIN_FUNCTION(draw##screen##ArrowPrompt)                                                        \
    PHC_PLAIN_FUNCTION(init##screen##EntryFee)                                                           \
    PHC_PLAIN_FUNCTION(update##screen##EntryFee)                                                         \
    PHC_PLAIN_FUNCTION(draw##screen##EntryFee)

// Expanded outside the unnamed namespace, so the generated functions have external linkage while
// the shared bodies stay private to this source.
PHC_SELECT_WIDGETS_(RaceSplitscreenSelect, PlayerCountIcons, kSplitscreen)
PHC_SELECT_WIDGETS_(RaceTypeSelect, OptionIcons, kRaceType)

#undef PHC_SELECT_WIDGETS_

}  // namespace game
