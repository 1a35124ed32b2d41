// The shop's mode menu: the three mode rows sliding in, the side panel, the
// framed mode picture with the two pictures that drop into it, and the
// pulsing mode cursor. The pictures at rest each add 1 to screenExitCode in
// every frame; the screen takes a confirmation only when the count reads 2.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuSprites.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/boards/BoardSelect.h"
#include "game/screens/boards/FunctionIds.h"

namespace game {

namespace {

namespace sel = shop_selected_panel;

// The value 1 tells the widgets to leave. The selected mode panel replaces it with 2 once it has
// left the screen itself.
uint8_t menuState(const uint8_t* rdram) { return load(rdram, racePlayerRecord(0) + race_player::menuHighlight); }
uint8_t highlighted(const uint8_t* rdram) { return load(rdram, courseSelectShopMode); }
// Adds to a shared counter and does not clear it. A panel calls this only in its resting state, so
// a moving panel lowers the frame's count and holds back the confirmation.
void countAtRest(uint8_t* rdram) { store(rdram, screenExitCode, load(rdram, screenExitCode) + 1); }
void queue(uint8_t* rdram, uint32_t draw, uint32_t task) {
    addRenderCallback(rdram, screenOverlayRenderQueue, draw, task);
}
// Takes wide coordinates so that callers can add offsets freely, and narrows them only for the
// draw call. A sheet that is not loaded means nothing is drawn.
void sprite(uint8_t* rdram, uint32_t slot, int32_t x, int32_t y, uint16_t image, uint8_t palette = 0) {
    if (const uint32_t sheet = screenAssetBase(rdram, slot); sheet != 0) {
        drawMenuSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, image, 32, 32, 0, palette);
    }
}

// A picture: 4 x 4 tiles, the right and bottom strips and the corner, row r
// of the tile table, drawn by `tile`.
template <typename Tile>
void drawPicture(const uint8_t* rdram, int32_t x, int32_t y, uint32_t row, Tile tile) {
    // A row of the table has 21 entries: 16 grid tiles, 2 for the right strip, 2 for the bottom
    // strip and 1 corner. Row 1 therefore starts at entry 21.
    const auto image = [&](uint32_t i) { return phc::guest::load(rdram, shopModePictureTileTable.at(21 * row + i)); };
    // Fills the grid line by line; tile 6, for example, lands at x + 64, y + 32.
    for (uint32_t i = 0; i < 16; ++i) {
        tile(x + 32 * static_cast<int32_t>(i % 4), y + 32 * static_cast<int32_t>(i / 4), image(i));
    }
    // The strips use pieces 64 apart, two per side: images 16 and 17 go down the right edge, 18
    // and 19 along the bottom.
    for (uint32_t k = 0; k < 2; ++k) {
        tile(x + 128, y + 64 * static_cast<int32_t>(k), image(16 + k));
        tile(x + 64 * static_cast<int32_t>(k), y + 128, image(18 + k));
    }
    tile(x + 128, y + 128, image(20));
}

void drawLowerPicture(uint8_t* rdram, uint32_t task, uint32_t row) {
    const int32_t x = load(rdram, task + shop_lower_panel::x);
    const int32_t y = load(rdram, task + shop_lower_panel::y);
    drawPicture(rdram, x, y, row, [&](int32_t px, int32_t py, uint16_t image) {
        if (const uint32_t sheet = screenAssetBase(rdram, kBoardPanelSheetSlot); sheet != 0) {
            drawMenuSpriteTileClipped(rdram, static_cast<int16_t>(px), static_cast<int16_t>(py), sheet, image, 0, 256,
                                      160, 73);
        }
    });
}

// The lower panels' movement rules and states; `list` is the course list panel.
void updateLowerPanel(uint8_t* rdram, uint32_t task, bool list, uint32_t draw) {
    // Each call first derives the state from the highlighted row and then runs that state. Because
    // the choice is made anew every frame, a panel caught halfway simply turns round when the
    // highlight changes. The highlight has to stay put during the exit, though, since a change can
    // put a leaving panel back into state 1 or 2.
    const uint32_t h = highlighted(rdram);
    const uint32_t picture = phc::guest::load(rdram, task + shop_lower_panel::picture);
    int16_t y = load(rdram, task + shop_lower_panel::y);
    uint8_t state = load(rdram, task + shop_lower_panel::state);
    // y is -72 when the panel is in view and -320 when it is parked above. The course list shows
    // only for row 2, the other panel for its own picture number and higher rows, so with picture
    // 1 it stays down for rows 1 and 2.
    const bool shown = list ? h == 2 : h >= picture;
    // The state tests for the list protect its bounce. States 6 and 7 move y away from -72 on
    // purpose, and without the tests that would be taken for an unfinished drop. A bounce also
    // ends before the panel may rise again.
    if (shown && y != -72 && (!list || state < 6)) {
        state = 2;
    } else if (!shown && y != -320 && (!list || state <= 5)) {
        state = 1;
    } else if (state < 4) {
        state = 3;
    }
    switch (state) {
        case 1:
            // The way up or down is 248 long and takes seven calls at 36 each. Going down, the
            // last step from -104 gives -68 and is cut to -72; going up, it gives -324 and is cut
            // to -320. The exact end values matter, as the choice above compares y with them.
            y = static_cast<int16_t>(y - 36);
            if (y < -319) {
                y = -320;
                state = 3;
            }
            break;
        case 2:
            y = static_cast<int16_t>(y + 36);
            if (y >= -72) {
                y = -72;
                // The list bounces after landing and is not counted as resting until that is over;
                // the other panel rests at once.
                if (list) {
                    state = 6;
                    phc::guest::store(rdram, task + shop_lower_panel::bounce, 8);
                } else {
                    state = 3;
                }
            }
            break;
        case 3:
            // The panel still counts in the frame in which it sees the closing state. A parked
            // panel of the other kind goes straight to 5 and is removed in this call; a visible
            // one first slides out in state 4.
            countAtRest(rdram);
            if (menuState(rdram) == 1) {
                state = list || y == -320 ? 5 : 4;
            }
            break;
        case 4:
            if (!list) {
                const auto x = static_cast<int16_t>(load(rdram, task + shop_lower_panel::x) + 32);
                store(rdram, task + shop_lower_panel::x, x);
                if (x >= 160) {
                    state = 5;
                }
            }
            break;
        case 5:
            if (list) {
                // The list slides in state 5 itself, starting with the call after the closing
                // state was seen: from -8 to 152 in five calls, past the limit of 148 tested
                // below.
                store(rdram, task + shop_lower_panel::x,
                      static_cast<int16_t>(load(rdram, task + shop_lower_panel::x) + 32));
            }
            break;
        case 6:
            if (list) {
                // States 6 and 7 alternate, lifting y by the amplitude and putting it back, then
                // halving the amplitude. From 8 this gives -80, -72, -76, -72, -74, -72, -73, -72.
                // Halving 1 gives 0, which ends the bounce with y exactly at -72.
                y = static_cast<int16_t>(
                    y - static_cast<int16_t>(phc::guest::load(rdram, task + shop_lower_panel::bounce)));
                state = 7;
            }
            break;
        case 7:
            if (list) {
                const auto amplitude = static_cast<int16_t>(phc::guest::load(rdram, task + shop_lower_panel::bounce));
                y = static_cast<int16_t>(y + amplitude);
                const auto half = static_cast<int16_t>(amplitude / 2);
                phc::guest::store(rdram, task + shop_lower_panel::bounce, static_cast<uint16_t>(half));
                state = half != 0 ? 6 : 3;
            }
            break;
        default:
            break;
    }
    store(rdram, task + shop_lower_panel::y, y);
    store(rdram, task + shop_lower_panel::state, state);
    // For the list, state 5 means still sliding until x reaches 148; for the other panel it means
    // finished. The return keeps a removed task from being queued for drawing.
    const bool gone = state == 5 && (!list || load(rdram, task + shop_lower_panel::x) >= 148);
    if (gone) {
        removeCallbackTask(rdram, task);
        return;
    }
    queue(rdram, draw, task);
}

// Starts parked above the frame, at the x where the selected mode panel comes to rest, so a drop
// needs to change only y. The state is not written here.
void initLowerPanel(uint8_t* rdram, uint32_t task, uint16_t picture, uint32_t update) {
    store(rdram, task + shop_lower_panel::x, -8);
    store(rdram, task + shop_lower_panel::y, -320);
    phc::guest::store(rdram, task + shop_lower_panel::picture, picture);
    setCallbackTaskCallback(rdram, task, update);
}

}  // namespace

void initShopMenuModeChoiceRows(uint8_t* rdram, uint32_t task) {
    // All five slots are set and later moved, though `shown` stops at 3 and only the first three
    // rows are drawn.
    for (uint32_t i = 0; i < 5; ++i) {
        store(rdram, task + shop_mode_rows::x.at(i), -260);
    }
    store(rdram, task + shop_mode_rows::y, -80);
    store(rdram, task + shop_mode_rows::shown, 1);
    setCallbackTaskCallback(rdram, task, addr::updateShopMenuModeChoiceRows);
}

// Rows start one after another: `shown` grows on every second call until it is 3. With the frame
// count starting at 0, row 0 moves from call 1, row 1 from call 3 and row 2 from call 5. Each
// needs nine calls from -260 to -124, so row 2 arrives in call 13.
void updateShopMenuModeChoiceRows(uint8_t* rdram, uint32_t task) {
    const uint8_t state = load(rdram, task + shop_mode_rows::state);
    if (state == 0) {
        const uint8_t shown = load(rdram, task + shop_mode_rows::shown);
        bool moved = false;
        for (uint32_t i = 0; i < shown; ++i) {
            const Cell<int16_t> cell = task + shop_mode_rows::x.at(i);
            const int16_t x = load(rdram, cell);
            if (x < -124) {
                store(rdram, cell, static_cast<int16_t>(x + 16 >= -124 ? -124 : x + 16));
                moved = true;
            }
        }
        const auto frames = static_cast<uint8_t>(load(rdram, task + shop_mode_rows::frames) + 1);
        store(rdram, task + shop_mode_rows::frames, frames);
        if (frames % 2 == 0 && shown < 3) {
            store(rdram, task + shop_mode_rows::shown, static_cast<uint8_t>(shown + 1));
        }
        // The first call in which no row moved starts the next stage. The state change makes sure
        // that the two panels are created only once; the selected mode panel then creates the
        // remaining widgets.
        if (!moved) {
            store(rdram, task + shop_mode_rows::state, 1);
            createCallbackTask(rdram, addr::initShopMenuSelectedModePanel, 0, 95);
            createCallbackTask(rdram, addr::initShopMenuCourseListPanel, 0, 97);
        }
    } else if (state == 1) {
        if (menuState(rdram) == 1) {
            store(rdram, task + shop_mode_rows::state, 2);
        }
    } else if (state == 2) {
        for (uint32_t i = 0; i < 5; ++i) {
            store(rdram, task + shop_mode_rows::x.at(i),
                  static_cast<int16_t>(load(rdram, task + shop_mode_rows::x.at(i)) - 32));
        }
        // Testing row 0 is enough because all rows leave together from -124. It passes -259 in the
        // fifth call, at -284.
        if (load(rdram, task + shop_mode_rows::x[0]) < -259) {
            store(rdram, task + shop_mode_rows::state, 3);
        }
    }
    // The state is read again because the branches above write it to the task and not to the local
    // copy. This removes the rows in the call that finished the slide.
    if (load(rdram, task + shop_mode_rows::state) == 3) {
        removeCallbackTask(rdram, task);
        return;
    }
    queue(rdram, addr::drawShopMenuModeChoiceRows, task);
}

void drawShopMenuModeChoiceRows(uint8_t* rdram, uint32_t task) {
    // During closing the highlighted row flashes: it gets palette 255 at counts 1, 3, 5 and 7, and
    // palette 0 otherwise. A set frontEndExitFlag turns the flashing off.
    const uint8_t closing = load(rdram, shopMenuClosingCounter);
    const bool blink = closing % 2 == 1 && closing < 8 && load(rdram, frontEndExitFlag) == 0;
    const uint8_t shown = load(rdram, task + shop_mode_rows::shown);
    for (uint32_t i = 0; i < shown; ++i) {
        const uint8_t palette = blink && i == highlighted(rdram) ? 255 : 0;
        // Rows are 28 apart, at -80, -52 and -24, and use images 2 to 4. The cursor uses the same
        // spacing, so both must change together.
        sprite(rdram, kBoardShopSheetSlot, load(rdram, task + shop_mode_rows::x.at(i)),
               load(rdram, task + shop_mode_rows::y) + 28 * static_cast<int32_t>(i), static_cast<uint16_t>(i + 2),
               palette);
    }
}

void initShopMenuSidePanel(uint8_t* rdram, uint32_t task) {
    store(rdram, task + shop_side_panel::x, -264);
    store(rdram, task + shop_side_panel::y, 8);
    setCallbackTaskCallback(rdram, task, addr::updateShopMenuSidePanel);
}

// Slides in from -264 to -136 in four calls and waits for the closing state. On the way out -264
// is not yet below the limit of -269, so a fifth step to -296 comes before the task is removed.
void updateShopMenuSidePanel(uint8_t* rdram, uint32_t task) {
    const uint8_t state = load(rdram, task + shop_side_panel::state);
    const int16_t x = load(rdram, task + shop_side_panel::x);
    if (state == 0) {
        store(rdram, task + shop_side_panel::x, static_cast<int16_t>(x + 32 >= -136 ? -136 : x + 32));
        if (x + 32 >= -136) {
            store(rdram, task + shop_side_panel::state, 1);
        }
    } else if (state == 1) {
        if (menuState(rdram) == 1) {
            store(rdram, task + shop_side_panel::state, 2);
        }
    } else if (state == 2) {
        store(rdram, task + shop_side_panel::x, static_cast<int16_t>(x - 32));
        if (x - 32 < -269) {
            store(rdram, task + shop_side_panel::state, 3);
            removeCallbackTask(rdram, task);
            return;
        }
    }
    queue(rdram, addr::drawShopMenuSidePanel, task);
}

void drawShopMenuSidePanel(uint8_t* rdram, uint32_t task) {
    const int32_t x = load(rdram, task + shop_side_panel::x);
    const int32_t y = load(rdram, task + shop_side_panel::y);
    sprite(rdram, kBoardPanelSheetSlot, x, y, 3);
    sprite(rdram, kBoardPanelSheetSlot, x + 64, y, 4);
    sprite(rdram, kBoardPanelSheetSlot, x, y + 64, 5);
    sprite(rdram, kBoardPanelSheetSlot, x + 64, y + 64, 6);
}

void initShopMenuSelectedModePanel(uint8_t* rdram, uint32_t task) {
    store(rdram, task + sel::x, 148);
    store(rdram, task + sel::y, -72);
    setCallbackTaskCallback(rdram, task, addr::updateShopMenuSelectedModePanel);
}

// The states used are 0 slide in, 3 rest, 4 slide out and 5 report the end. The panel reaches its
// place in five calls, as the step from 20 gives -12 and is cut to -8.
void updateShopMenuSelectedModePanel(uint8_t* rdram, uint32_t task) {
    uint8_t state = load(rdram, task + sel::state);
    const int16_t x = load(rdram, task + sel::x);
    if (state == 0) {
        store(rdram, task + sel::x, static_cast<int16_t>(x - 32));
        // Only the first call finds the frame count at 0, so the side panel is created once and
        // slides in at the same time as this panel.
        if (load(rdram, task + sel::frames) == 0) {
            createCallbackTask(rdram, addr::initShopMenuSidePanel, 0, 99);
        }
        store(rdram, task + sel::frames, static_cast<uint8_t>(load(rdram, task + sel::frames) + 1));
        if (x - 32 <= -8) {
            store(rdram, task + sel::x, -8);
            state = 3;
            // The remaining widgets are created on arrival. Moving to state 3 in the same call
            // keeps them from being created twice. The cursor's task is the one whose handle is
            // kept, in frontEndWidgetTask0.
            createCallbackTask(rdram, addr::initShopMenuDescriptionText, 0, 100);
            store(rdram, frontEndWidgetTask0, createCallbackTask(rdram, addr::initShopMenuModeCursor, 0, 100));
            createCallbackTask(rdram, addr::initShopMenuPromptPanel, 0, 100);
            createCallbackTask(rdram, addr::initShopMenuSparkles, 0, 96);
            createCallbackTask(rdram, addr::initShopMenuMoneyPanel, 0, 100);
        }
    } else if (state == 3) {
        // Gives one of the two counts the screen waits for; the course list panel adds the other
        // while it rests, whether in view or parked.
        countAtRest(rdram);
        if (menuState(rdram) == 1) {
            state = 4;
        }
    } else if (state == 4) {
        store(rdram, task + sel::x, static_cast<int16_t>(x + 32));
        if (x + 32 >= 160) {
            state = 5;
        }
    } else if (state == 5) {
        // Runs one call after the slide out has ended. Writing 2 removes the 1 that the other
        // widgets wait for, so it must not happen sooner: a widget that has not yet seen the 1
        // would stay.
        store(rdram, racePlayerRecord(0) + race_player::menuHighlight, 2);
    }
    store(rdram, task + sel::state, state);
    // The menu state is read again, after the write above. In the call that first sets state 5 it
    // is not yet 2, so the panel is queued once more and removed in the next call.
    if (state == 5 && menuState(rdram) == 2) {
        removeCallbackTask(rdram, task);
        return;
    }
    queue(rdram, addr::drawShopMenuSelectedModePanel, task);
}

void drawShopMenuSelectedModePanel(uint8_t* rdram, uint32_t task) {
    const int32_t x = load(rdram, task + sel::x);
    const int32_t y = load(rdram, task + sel::y);
    // The picture comes first and the frame after it, so that the frame's inner edges lie on top.
    drawPicture(rdram, x, y, phc::guest::load(rdram, task + sel::picture), [&](int32_t px, int32_t py, uint16_t image) {
        if (const uint32_t sheet = screenAssetBase(rdram, kBoardShopSheetSlot); sheet != 0) {
            drawMenuSpriteTile(rdram, static_cast<int16_t>(px), static_cast<int16_t>(py), sheet, image, 0, 256);
        }
    });
    sprite(rdram, kBoardPanelSheetSlot, x - 4, y - 4, 51);
    sprite(rdram, kBoardPanelSheetSlot, x - 4, y + 140, 56);
    sprite(rdram, kBoardPanelSheetSlot, x + 140, y - 4, 53);
    sprite(rdram, kBoardPanelSheetSlot, x + 140, y + 140, 58);
    // Eight pieces per side, 16 apart, start at offset 12 and cover 128, ending at 140 where the
    // far corners begin.
    for (int32_t s = 0; s <= 112; s += 16) {
        sprite(rdram, kBoardPanelSheetSlot, x + 12 + s, y - 4, 52);
        sprite(rdram, kBoardPanelSheetSlot, x + 12 + s, y + 140, 57);
        sprite(rdram, kBoardPanelSheetSlot, x - 4, y + 12 + s, 54);
        sprite(rdram, kBoardPanelSheetSlot, x + 140, y + 12 + s, 55);
    }
}

void initShopMenuUnselectedModePanel(uint8_t* rdram, uint32_t task) {
    initLowerPanel(rdram, task, 1, addr::updateShopMenuUnselectedModePanel);
}
void updateShopMenuUnselectedModePanel(uint8_t* rdram, uint32_t task) {
    updateLowerPanel(rdram, task, false, addr::drawShopMenuUnselectedModePanel);
}
void drawShopMenuUnselectedModePanel(uint8_t* rdram, uint32_t task) {
    drawLowerPicture(rdram, task, phc::guest::load(rdram, task + shop_lower_panel::picture));
}
// Picture 2 is stored, but the list's movement does not use it: updateLowerPanel tests for row 2
// directly. The number matters only for drawing.
void initShopMenuCourseListPanel(uint8_t* rdram, uint32_t task) {
    initLowerPanel(rdram, task, 2, addr::updateShopMenuCourseListPanel);
}
void updateShopMenuCourseListPanel(uint8_t* rdram, uint32_t task) {
    updateLowerPanel(rdram, task, true, addr::drawShopMenuCourseListPanel);
}
void drawShopMenuCourseListPanel(uint8_t* rdram, uint32_t task) {
    // Picture 2 less 1 gives row 1 of the tile table, the same row that the unselected panel
    // reaches with its picture 1.
    drawLowerPicture(rdram, task, phc::guest::load(rdram, task + shop_lower_panel::picture) - 1u);
}

void initShopMenuModeCursor(uint8_t* rdram, uint32_t task) {
    store(rdram, task + shop_mode_cursor::x, -124);
    store(rdram, task + shop_mode_cursor::y, -80);
    setCallbackTaskCallback(rdram, task, addr::updateShopMenuModeCursor);
}

void updateShopMenuModeCursor(uint8_t* rdram, uint32_t task) {
    uint8_t state = load(rdram, task + shop_mode_cursor::state);
    // shopMenuCursorState works both ways. Other code can write a state there, and the task takes
    // it over together with the shade and the pulse position, the latter from the low byte of
    // courseSelectMessage. The task writes its own state back at the end, so a difference here
    // means a change from outside.
    if (const uint8_t requested = load(rdram, shopMenuCursorState); requested != state) {
        state = requested;
        store(rdram, task + shop_mode_cursor::shade, load(rdram, shopMenuCursorShade));
        store(rdram, task + shop_mode_cursor::pulse,
              static_cast<uint8_t>(phc::guest::load(rdram, courseSelectMessage)));
    }
    // Read after the takeover, so that a shade handed in from outside is the one that is carried
    // on.
    const int32_t shade = load(rdram, task + shop_mode_cursor::shade);
    if (state == 0) {
        store(rdram, task + shop_mode_cursor::shade, static_cast<int16_t>(shade + 38 >= 256 ? 256 : shade + 38));
        if (shade + 38 >= 256) {
            state = 1;
        }
    } else if (state == 1) {
        // The shade falls by 9 for 16 calls and rises by 9 for 16. From 256 at pulse 0 it goes
        // down to 112 and returns to 256. Nothing limits it here, so a shade and pulse handed in
        // must fit together or the whole range shifts.
        const uint8_t pulse = load(rdram, task + shop_mode_cursor::pulse);
        store(rdram, task + shop_mode_cursor::shade, static_cast<int16_t>(pulse < 16 ? shade - 9 : shade + 9));
        store(rdram, task + shop_mode_cursor::pulse, static_cast<uint8_t>((pulse + 1) % 32));
    } else if (state == 2) {
        // State 1 neither tests the menu state nor leads on to this one. The cursor can slide out
        // only after state 2 has been requested through shopMenuCursorState.
        if (menuState(rdram) == 1) {
            state = 3;
        }
    } else if (state == 3) {
        const auto x = static_cast<int16_t>(load(rdram, task + shop_mode_cursor::x) - 32);
        store(rdram, task + shop_mode_cursor::x, x);
        // From -124 the limit is passed in the fourth call, at -252.
        if (x < -239) {
            state = 4;
        }
    }
    store(rdram, task + shop_mode_cursor::state, state);
    store(rdram, shopMenuCursorState, state);
    if (state == 4) {
        removeCallbackTask(rdram, task);
        return;
    }
    queue(rdram, addr::drawShopMenuModeCursor, task);
}

void drawShopMenuModeCursor(uint8_t* rdram, uint32_t task) {
    // State 5 hides the cursor without ending its task. No branch of the update handles 5, so the
    // cursor stays hidden until another state is requested.
    if (load(rdram, task + shop_mode_cursor::state) == 5) {
        return;
    }
    if (const uint32_t sheet = screenAssetBase(rdram, kBoardPanelSheetSlot); sheet != 0) {
        // The cursor's own y stays at row 0's place and the highlighted row is added while
        // drawing, so it follows the highlight at once: row 2 gives -80 + 56 = -24.
        drawMenuSpriteWithAlpha(rdram, load(rdram, task + shop_mode_cursor::x),
                                static_cast<int16_t>(load(rdram, task + shop_mode_cursor::y) + 28 * highlighted(rdram)),
                                sheet, 7, 32, 32, 0, static_cast<uint16_t>(load(rdram, task + shop_mode_cursor::shade)),
                                0);
    }
}

PHC_PLAIN_FUNCTION(initShopMenuModeChoiceRows)
PHC_PLAIN_FUNCTION(updateShopMenuModeChoiceRows)
PHC_PLAIN_FUNCTION(drawShopMenuModeChoiceRows)
PHC_PLAIN_FUNCTION(initShopMenuSidePanel)
PHC_PLAIN_FUNCTION(updateShopMenuSidePanel)
PHC_PLAIN_FUNCTION(drawShopMenuSidePanel)
PHC_PLAIN_FUNCTION(initShopMenuSelectedModePanel)
PHC_PLAIN_FUNCTION(updateShopMenuSelectedModePanel)
PHC_PLAIN_FUNCTION(drawShopMenuSelectedModePanel)
PHC_PLAIN_FUNCTION(initShopMenuUnselectedModePanel)
PHC_PLAIN_FUNCTION(updateShopMenuUnselectedModePanel)
PHC_PLAIN_FUNCTION(drawShopMenuUnselectedModePanel)
PHC_PLAIN_FUNCTION(initShopMenuCourseListPanel)
PHC_PLAIN_FUNCTION(updateShopMenuCourseListPanel)
PHC_PLAIN_FUNCTION(drawShopMenuCourseListPanel)
PHC_PLAIN_FUNCTION(initShopMenuModeCursor)
PHC_PLAIN_FUNCTION(updateShopMenuModeCursor)
PHC_PLAIN_FUNCTION(drawShopMenuModeCursor)

}  // namespace game
