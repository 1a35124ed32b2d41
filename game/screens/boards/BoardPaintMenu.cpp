// The paint mode's widgets: the paint menu (seven paints of the current page,
// the page turn and the two ways back, with a blinking cursor), the tile that
// shows the highlighted paint's texture beside it, and the sparkles on the
// edges of the closing paint preview. The shop's phases drive them through
// courseDetailsMenuState, the cursor and page cells and the task's card word.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RandomNumbers.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/boards/BoardSelect.h"
#include "game/screens/boards/FunctionIds.h"

namespace game {

namespace {

// Three callback tasks, each with an init that fills its record, an update that moves it and
// queues the drawing, and a draw. The menu's state is held twice, in its task and in
// courseDetailsMenuState: the update adopts a differing shared value as a request, runs
// stepPaintMenu and writes the result to both. The menu creates the tile when it releases its last
// row, and both leave when the card word reads 3 or 9. The sparkles follow
// courseDetailsPreviewHeight and end when half of it is 0.
constexpr int16_t kRowStartX = -252;
constexpr int16_t kRowRestX = -124;
constexpr int16_t kFirstRowY = -92;
constexpr int32_t kRowSpacing = 19;
// This is 156 from the rest x, not a whole number of 32-pixel steps, so the page turn relies on
// the clamp in moveRows to hit it.
constexpr int16_t kPageOutX = -280;
// 16 bytes below the script, matching the sp + 16 given to the drawing, and 8 that hold its three
// 16-bit codes.
constexpr uint32_t kScriptFrame = 16 + 8;

int32_t cardWord(const uint8_t* rdram) { return load(rdram, screenWord(rdram, board_select_task::cardHandshake)); }
// The icon list follows the same word: 3 brings its confirmed icon back and 9 ends it.
bool leaveRequested(const uint8_t* rdram) {
    const int32_t word = cardWord(rdram);
    return word == 3 || word == 9;
}
Cell<int16_t> rowCell(uint32_t task, uint32_t r) { return task + board_paint_menu::rowX.at(r); }
int16_t rowX(const uint8_t* rdram, uint32_t task, uint32_t r) { return load(rdram, rowCell(task, r)); }

// Every row moves by dx; `clamp` bounds the moves (left at -280, right at the
// rest x).
void moveRows(uint8_t* rdram, uint32_t task, int32_t dx, bool clamp) {
    // With the clamp a page turn takes five frames each way: from -124 down to -284, stored as
    // -280, then back up to -120, stored as -124. stepPaintMenu tests these end values for
    // equality, so they must be exact.
    const int16_t rest = load(rdram, task + board_paint_menu::restX);
    for (uint32_t r = 0; r < board_paint_menu::kRows; ++r) {
        int32_t x = rowX(rdram, task, r) + dx;
        if (clamp && dx < 0 && x < kPageOutX) {
            x = kPageOutX;
        }
        if (clamp && dx > 0 && x > rest) {
            x = rest;
        }
        store(rdram, rowCell(task, r), static_cast<int16_t>(x));
    }
}

// The slide-in: a row starts every second frame, 16 pixels a frame. Whether a
// row moved.
bool slideIn(uint8_t* rdram, uint32_t task) {
    // A row needs eight steps from -252 to -124 and the next one starts two frames later, so some
    // row is moving until the last is in. A pass without movement therefore means the whole column
    // is in place.
    const int16_t rest = load(rdram, task + board_paint_menu::restX);
    const int32_t moving = load(rdram, task + board_paint_menu::moving);
    bool moved = false;
    for (int32_t r = 0; r < moving && r < static_cast<int32_t>(board_paint_menu::kRows); ++r) {
        const Cell<int16_t> cell = rowCell(task, static_cast<uint32_t>(r));
        if (const int16_t x = load(rdram, cell); x < rest) {
            store(rdram, cell, static_cast<int16_t>(x + 16 > rest ? rest : x + 16));
            moved = true;
        }
    }
    // The counter is tested before its increment, so a row is released on the second, fourth and
    // sixth call and so on. It takes its first step in the call after that.
    const int16_t frames = load(rdram, task + board_paint_menu::frames);
    store(rdram, task + board_paint_menu::frames, static_cast<int16_t>(frames + 1));
    if (frames % 2 != 0 && moving < static_cast<int32_t>(board_paint_menu::kRows)) {
        store(rdram, task + board_paint_menu::moving, static_cast<int16_t>(moving + 1));
        // Reached once, because moving stops growing at kRows.
        if (moving + 1 == static_cast<int32_t>(board_paint_menu::kRows)) {
            createCallbackTask(rdram, addr::initCourseDetailsPreviewTile, 0, 99);
        }
    }
    return moved;
}

// Does one frame of the given state and returns the next; the update stores it. Row 0 can stand
// for the column in the tests because it starts first and no other row gets to its right.
uint8_t stepPaintMenu(uint8_t* rdram, uint32_t task, uint8_t state) {
    const int16_t rest = load(rdram, task + board_paint_menu::restX);
    switch (state) {
        case kPaintMenuSlideIn:
            return slideIn(rdram, task) ? state : kPaintMenuCursorIn;
        case kPaintMenuCursorIn: {
            // The cursor fades in over seven frames: 38, 76 and on to 228, then 266, held to 256.
            // blinkCursor needs that exact start.
            const int32_t shade = load(rdram, task + board_paint_menu::shade) + 38;
            store(rdram, task + board_paint_menu::shade, static_cast<int16_t>(shade >= 256 ? 256 : shade));
            return shade >= 256 ? kPaintMenuReady : state;
        }
        case kPaintMenuPageOut:
            moveRows(rdram, task, -32, true);
            if (rowX(rdram, task, 0) == kPageOutX) {
                // The page changes while the rows are at their outermost x, so numbers and
                // swatches do not switch in view of the resting column. The mask makes pages 0 and
                // 1 take turns.
                store(rdram, courseDetailsPage, static_cast<uint8_t>((load(rdram, courseDetailsPage) + 1) & 1));
                return kPaintMenuPageIn;
            }
            return state;
        case kPaintMenuPageIn:
            moveRows(rdram, task, 32, true);
            return rowX(rdram, task, 0) == rest ? kPaintMenuReady : state;
        case kPaintMenuLeaving:
            // Unclamped, so the test below accepts -280 and everything left of it: from rest, the
            // fifth step gives -284.
            moveRows(rdram, task, -32, false);
            return rowX(rdram, task, 0) < kPageOutX + 1 ? kPaintMenuEnded : state;
        case kPaintMenuPreview:
            // Holds the cursor at full shade with the blink at its start, so a return to the ready
            // state begins a whole swing.
            store(rdram, task + board_paint_menu::shade, 256);
            store(rdram, task + board_paint_menu::blink, 0);
            return state;
        default:
            return state;
    }
}

// The cursor swings between 256 and 112 over 32 frames.
void blinkCursor(uint8_t* rdram, uint32_t task) {
    // Steps 0 to 15 take off 9 each, 144 in all, and steps 16 to 31 put it back. Nothing is
    // clamped, so the range holds only when step 0 meets shade 256, which the fade-in and the
    // preview state arrange.
    const int16_t step = load(rdram, task + board_paint_menu::blink);
    const int16_t shade = load(rdram, task + board_paint_menu::shade);
    store(rdram, task + board_paint_menu::shade, static_cast<int16_t>(step < 16 ? shade - 9 : shade + 9));
    store(rdram, task + board_paint_menu::blink, static_cast<int16_t>((step + 1) & 31));
}

}  // namespace

// Digits are their own glyph codes: 7 becomes space, 7, end, and 14 becomes 1, 4, end. The number
// must stay below 100, or the first cell gets a value above 9.
void buildPaintNumberScript(uint16_t (&cells)[3], uint32_t number) {
    const uint32_t tens = number / 10;
    cells[0] = tens == 0 ? glyph_script::kSpace : static_cast<uint16_t>(tens);
    cells[1] = static_cast<uint16_t>(number % 10);
    cells[2] = glyph_script::kEnd;
}

void initCourseDetailsMenu(uint8_t* rdram, uint32_t task) {
    for (uint32_t r = 0; r < board_paint_menu::kRows; ++r) {
        store(rdram, rowCell(task, r), kRowStartX);
    }
    store(rdram, task + board_paint_menu::firstY, kFirstRowY);
    store(rdram, task + board_paint_menu::restX, kRowRestX);
    store(rdram, task + board_paint_menu::shade, 0);
    store(rdram, task + board_paint_menu::blink, 0);
    store(rdram, task + board_paint_menu::frames, 0);
    store(rdram, task + board_paint_menu::moving, 1);
    // The shared courseDetailsMenuState is not written here, and the first update prefers it to
    // this value, so it must hold the slide-in state by then.
    store(rdram, task + board_paint_menu::state, kPaintMenuSlideIn);
    setCallbackTaskCallback(rdram, task, addr::updateCourseDetailsMenu);
}

void updateCourseDetailsMenu(uint8_t* rdram, uint32_t task) {
    uint8_t state = load(rdram, task + board_paint_menu::state);
    if (const uint8_t requested = load(rdram, courseDetailsMenuState); requested != state) {
        state = requested;
    }
    // Leaving overrides a request, but states from kPaintMenuLeaving up are left alone so the exit
    // is not restarted. The shade is set to full because blinkCursor does not run in that state.
    if (leaveRequested(rdram) && state < kPaintMenuLeaving) {
        state = kPaintMenuLeaving;
        store(rdram, task + board_paint_menu::shade, 256);
    }
    state = stepPaintMenu(rdram, task, state);
    if (state == kPaintMenuReady || state == kPaintMenuPageOut || state == kPaintMenuPageIn) {
        blinkCursor(rdram, task);
    }
    // Both copies are written, so a difference at the next update means that something else has
    // asked for a state.
    store(rdram, task + board_paint_menu::state, state);
    store(rdram, courseDetailsMenuState, state);
    // The shared cell keeps kPaintMenuEnded after the task has gone, where others can still read
    // it.
    if (state == kPaintMenuEnded) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCourseDetailsMenu, task);
}

// script is the guest address of six writable bytes, filled again for each paint row just before
// its number is drawn.
void drawCourseDetailsMenuWithBuffer(uint8_t* rdram, uint32_t task, uint32_t script) {
    const uint32_t page = load(rdram, courseDetailsPage);
    const int32_t y0 = load(rdram, task + board_paint_menu::firstY);
    for (uint32_t r = 0; r < board_paint_menu::kRows; ++r) {
        const int16_t x = rowX(rdram, task, r);
        const auto y = static_cast<int16_t>(y0 + kRowSpacing * static_cast<int32_t>(r));
        // A paint row looks its image up in the table, entry 10 for page 1 and row 3. The rows
        // after the paints use their row number as the image.
        const uint16_t image = r < board_paint_menu::kPaintRows ? load(rdram, paintSwatchImageTable.at(7 * page + r))
                                                                : static_cast<uint16_t>(r);
        if (const uint32_t sheet = screenAssetBase(rdram, kBoardShopSheetSlot); sheet != 0) {
            drawMenuSprite(rdram, x, y, sheet, image, 32, 32, 0, 0);
        }
        if (r < board_paint_menu::kPaintRows) {
            uint16_t cells[3];
            // Numbers count from 1 across the pages: page 1, row 3 shows 7 + 3 + 1 = 11.
            buildPaintNumberScript(cells, board_paint_menu::kPaintRows * page + r + 1);
            for (uint32_t i = 0; i < 3; ++i) {
                phc::guest::store_u16(rdram, script + 2 * i, cells[i]);
            }
            drawMenuGlyphScriptDefaultFont(rdram, static_cast<int16_t>(x - 18), y, script, 1, 256);
        }
    }
    const uint8_t state = load(rdram, task + board_paint_menu::state);
    if (state == kPaintMenuSlideIn || load(rdram, courseDetailsHideCursor) != 0) {
        return;
    }
    // The cursor stays at the rest x while a page turns and goes with row 0 once the menu leaves.
    // It shares the rows' spacing: cursor 3 gives y -92 + 57 = -35.
    const int16_t x = state >= kPaintMenuLeaving ? rowX(rdram, task, 0) : load(rdram, task + board_paint_menu::restX);
    const auto y = static_cast<int16_t>(y0 + kRowSpacing * load(rdram, courseDetailsCursor));
    if (const uint32_t sheet = screenAssetBase(rdram, kBoardPanelSheetSlot); sheet != 0) {
        drawMenuSpriteWithAlpha(rdram, x, y, sheet, 18, 32, 32, 0,
                                static_cast<uint16_t>(load(rdram, task + board_paint_menu::shade)), 0);
    }
}

// (task): the number's three glyph codes on the stack.
PHC_STEP_FUNCTION(drawCourseDetailsMenu) {
    open_stack_frame(ctx, kScriptFrame);
    drawCourseDetailsMenuWithBuffer(rdram, arg(ctx, 0), stack_pointer(ctx) + 16);
    close_stack_frame(ctx, kScriptFrame);
    PHC_END;
}

void initCourseDetailsPreviewTile(uint8_t* rdram, uint32_t task) {
    store(rdram, task + board_paint_tile::x, 144);
    store(rdram, task + board_paint_tile::y, 68);
    store(rdram, task + board_paint_tile::state, 0);
    setCallbackTaskCallback(rdram, task, addr::updateCourseDetailsPreviewTile);
}

void updateCourseDetailsPreviewTile(uint8_t* rdram, uint32_t task) {
    uint8_t state = load(rdram, task + board_paint_tile::state);
    // While the word reads 3 or 9 the state is put back to 2 on each update, so the last step from
    // 3 to 4 waits until the word has changed.
    if (leaveRequested(rdram)) {
        state = 2;
    }
    const int16_t x = load(rdram, task + board_paint_tile::x);
    if (state == 0) {
        // From 144 the tile passes 112, 80, 48 and 16; the fifth step would give -16 and is set to
        // 4, its resting x. On the way out five steps take it from 4 to 164, past its start.
        const int32_t next = x - 32;
        store(rdram, task + board_paint_tile::x, static_cast<int16_t>(next < 5 ? 4 : next));
        state = next < 5 ? 1 : state;
    } else if (state == 2) {
        store(rdram, task + board_paint_tile::x, static_cast<int16_t>(x + 32));
        state = x + 32 >= 144 ? 3 : state;
    } else if (state == 3) {
        state = 4;
    }
    store(rdram, task + board_paint_tile::state, state);
    if (state == 4) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCourseDetailsPreviewTile, task);
}

// The highlighted paint's 64 x 56 texture as one 128 x 28 strip; on the page
// turn and the two exits the page's last paint.
void drawCourseDetailsPreviewTile(uint8_t* rdram, uint32_t task) {
    const int16_t x = load(rdram, task + board_paint_tile::x);
    const int16_t y = load(rdram, task + board_paint_tile::y);
    const uint32_t page = load(rdram, courseDetailsPage);
    const uint32_t cursor = load(rdram, courseDetailsCursor);
    const uint32_t entry = cursor < board_paint_menu::kPaintRows ? cursor : board_paint_menu::kPaintRows - 1;
    const uint16_t image = load(rdram, boardPaintValueTable.at(7 * page + entry));
    // The strip takes two draws: texture rows 0 to 27 here and rows 28 to 55 in the next one, 64
    // pixels to the right.
    if (const uint32_t sheet = screenAssetBase(rdram, kBoardTextureSlot); sheet != 0) {
        drawMenuSpriteSubrect(rdram, x, y, sheet, image, 0, 0, 64, 28, 32, 32);
    }
    if (const uint32_t sheet = screenAssetBase(rdram, kBoardTextureSlot); sheet != 0) {
        drawMenuSpriteSubrect(rdram, static_cast<int16_t>(x + 64), y, sheet, image, 0, 28, 64, 28, 32, 32);
    }
    // The two shop sheet pieces are drawn after the texture so that they lie over it, 64 apart
    // like its halves.
    if (const uint32_t sheet = screenAssetBase(rdram, kBoardShopSheetSlot); sheet != 0) {
        drawMenuSprite(rdram, static_cast<int16_t>(x - 4), static_cast<int16_t>(y - 1), sheet, 10, 32, 32, 0, 0);
    }
    if (const uint32_t sheet = screenAssetBase(rdram, kBoardShopSheetSlot); sheet != 0) {
        drawMenuSprite(rdram, static_cast<int16_t>(x + 60), static_cast<int16_t>(y - 1), sheet, 11, 32, 32, 1, 0);
    }
}

void initCoursePreviewCloseSparkles(uint8_t* rdram, uint32_t task) {
    store(rdram, task + paint_preview_sparkles::lowerX, 5);
    store(rdram, task + paint_preview_sparkles::upperX, 72);
    store(rdram, task + paint_preview_sparkles::halfHeight,
          static_cast<int16_t>(load(rdram, courseDetailsPreviewHeight) / 2));
    // The update advances all the frames by one, so these random starts from 0 to 5 are what keeps
    // the sparkles out of step with each other.
    for (uint32_t i = 0; i < paint_preview_sparkles::kCount; ++i) {
        phc::guest::store(rdram, task + paint_preview_sparkles::frames.at(i),
                          static_cast<uint16_t>(randomNextMain(rdram) % 6));
    }
    setCallbackTaskCallback(rdram, task, addr::updateCoursePreviewCloseSparkles);
}

void updateCoursePreviewCloseSparkles(uint8_t* rdram, uint32_t task) {
    // Read again on each update because the height changes while the preview closes. Integer
    // division gives 0 from height 1 on, which ends the task below.
    const auto h = static_cast<int16_t>(load(rdram, courseDetailsPreviewHeight) / 2);
    store(rdram, task + paint_preview_sparkles::halfHeight, h);
    // The two rows drift one pixel per update in opposite directions, the lower to the right and
    // the upper to the left.
    store(rdram, task + paint_preview_sparkles::lowerX,
          static_cast<int16_t>(load(rdram, task + paint_preview_sparkles::lowerX) + 1));
    store(rdram, task + paint_preview_sparkles::upperX,
          static_cast<int16_t>(load(rdram, task + paint_preview_sparkles::upperX) - 1));
    for (uint32_t i = 0; i < paint_preview_sparkles::kCount; ++i) {
        const Cell<uint16_t> cell = task + paint_preview_sparkles::frames.at(i);
        // Wrapping at 6 keeps the images drawn within 57 to 62.
        phc::guest::store(rdram, cell, static_cast<uint16_t>((phc::guest::load(rdram, cell) + 1) % 6));
    }
    if (h == 0) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCoursePreviewCloseSparkles, task);
}

// The lower row sits on the window's lower edge, the upper row mirrors its
// offsets onto the upper edge.
void drawCoursePreviewCloseSparkles(uint8_t* rdram, uint32_t task) {
    const int32_t h = load(rdram, task + paint_preview_sparkles::halfHeight);
    for (uint32_t i = 0; i < paint_preview_sparkles::kCount; ++i) {
        // Both rows use the same six offset pairs: sparkle 6, the first of the upper row, starts
        // again at pair 0.
        const uint32_t pair = coursePreviewSparkleOffsets + screen_point::size * (i % 6);
        const int32_t dx = load(rdram, pair + screen_point::x);
        const int32_t dy = load(rdram, pair + screen_point::y);
        const bool lower = i < 6;
        const int32_t x = (lower ? load(rdram, task + paint_preview_sparkles::lowerX)
                                 : load(rdram, task + paint_preview_sparkles::upperX)) +
                          dx;
        // The rows mirror each other about y = -8: with h 20 and dy 3 the lower sparkle is at 15
        // and the upper at -31, both 23 away.
        const int32_t y = lower ? h + dy - 8 : -(h + dy) - 8;
        const auto frame =
            static_cast<uint16_t>(57 + phc::guest::load(rdram, task + paint_preview_sparkles::frames.at(i)));
        if (const uint32_t sheet = screenAssetBase(rdram, kShopSparkleSheetSlot); sheet != 0) {
            drawMenuSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, frame, 32, 32, 0, 0);
        }
    }
}

PHC_PLAIN_FUNCTION(initCourseDetailsMenu)
PHC_PLAIN_FUNCTION(updateCourseDetailsMenu)
PHC_PLAIN_FUNCTION(initCourseDetailsPreviewTile)
PHC_PLAIN_FUNCTION(updateCourseDetailsPreviewTile)
PHC_PLAIN_FUNCTION(drawCourseDetailsPreviewTile)
PHC_PLAIN_FUNCTION(initCoursePreviewCloseSparkles)
PHC_PLAIN_FUNCTION(updateCoursePreviewCloseSparkles)
PHC_PLAIN_FUNCTION(drawCoursePreviewCloseSparkles)

}  // namespace game
