// The mode select family's widgets: the mode select's three entries, and the
// preview grid (eleven preview cells in two rows and a back button under a
// caption box) that steers previewRaceNumber by the game's neighbour tables.

#include "game/screens/ModeSelectWidgets.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuPanels.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/MainMenu.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/ScreenSounds.h"

namespace game {

namespace {

// Draws the mode select's entries and runs the preview grid, each as a callback task whose init
// only installs its update, which then queues the draws on the overlay queue every pass. The
// entries widget just shows screenExitCode and menuSelectionDone, which the screen's own update
// changes. The grid's update reads the pad itself, moves previewRaceNumber and sets
// menuSelectionDone. It also leaves the highlight brightness in the task's user area, where the
// icon draw picks it up.
constexpr uint32_t kBackCell = 12;
constexpr uint32_t kNeighbourTableSize = 16;

}  // namespace

// ---- The mode select's entries ----

void initMainMenuModeSelectMenuOptions(uint8_t* rdram, uint32_t task) {
    setCallbackTaskCallback(rdram, task, addr::updateMainMenuModeSelectMenuOptions);
}

// Must run every pass, since the draw is queued anew each time; it changes no state.
void updateMainMenuModeSelectMenuOptions(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawMainMenuModeSelectMenuOptions, task);
}

// The loop index is both the row and the sheet entry: 0, 1 and 2 land at y -32, -8 and 16. Rows
// that are not highlighted use explicit palette 1.
void drawMainMenuModeSelectMenuOptions(uint8_t* rdram, uint32_t /*task*/) {
    const int32_t highlighted = load(rdram, screenExitCode);
    for (int32_t i = 0; i < 3; ++i) {
        const auto y = static_cast<int16_t>(-32 + 24 * i);
        const auto entry = static_cast<uint16_t>(i);
        // Without the sheet nothing can be drawn, so the whole menu is left out.
        if (screenAssetBase(rdram, kModeSelectSheetSlot) == 0) {
            return;
        }
        if (i != highlighted) {
            drawAssetTableSpriteWithExplicitPalette(rdram, -48, y, screenAssetBase(rdram, kModeSelectSheetSlot), entry,
                                                    1);
            continue;
        }
        // Before the choice the highlighted entry keeps its own palette. After it, odd frames keep
        // that palette and even frames take palette 1, which makes the entry flicker.
        if (load(rdram, menuSelectionDone) == 0 || (load(rdram, gameFrameCounter) & 1) != 0) {
            drawAssetTableSprite(rdram, -48, y, screenAssetBase(rdram, kModeSelectSheetSlot), entry);
        } else {
            drawAssetTableSpriteWithExplicitPalette(rdram, -48, y, screenAssetBase(rdram, kModeSelectSheetSlot), entry,
                                                    1);
        }
        drawPulsingAssetTableSprite(rdram, -48, y, screenAssetBase(rdram, kModeSelectSheetSlot), 3);
    }
}

// ---- The preview grid ----

uint32_t modePreviewNeighbour(const uint8_t* rdram, uint32_t tables, uint32_t direction, uint32_t cell) {
    // Keeps a lookup inside its own table: cell 16 going up would otherwise read index 16, the
    // first entry of the down table.
    if (cell >= kNeighbourTableSize) {
        return cell;  // past the 16-byte tables: no such cell moves
    }
    // The four tables lie one after another, so right (3) from cell 5 reads byte 16 * 3 + 5 = 53.
    return load(rdram, TableCell<uint8_t>{tables}.at(kNeighbourTableSize * direction + cell));
}

int32_t modePreviewGridBrightness(int16_t frameCounter, bool chosen) {
    if (chosen) {
        return (frameCounter & 1) != 0 ? 0 : 255;
    }
    // The low four bits count 0..15 even for a negative counter. t = 0 gives 127, t = 8 the peak
    // 16 * 8 + 127 = 255, t = 9 gives v = 7 and 239, and t = 15 gives 143, so the next cycle joins
    // without a jump.
    const int32_t t = frameCounter & 15;
    const int32_t v = t < 9 ? t : 16 - t;
    return 16 * v + 127;
}

void initMainMenuModeSelectGrid(uint8_t* rdram, uint32_t task) {
    setCallbackTaskCallback(rdram, task, addr::updateMainMenuModeSelectGrid);
}

void updateMainMenuModeSelectGrid(uint8_t* rdram, uint32_t task) {
    // Input waits for the fade-in to reach 0 and ends with the choice: once menuSelectionDone is
    // 1, the cell can no longer move here.
    if (load(rdram, menuFadeAlpha) == 0 && load(rdram, menuSelectionDone) == 0) {
        const uint32_t pressed = load(rdram, inputPressed[0]);
        // Only the first direction the press holds is tried.
        int32_t direction = -1;
        if ((pressed & kMenuUp) != 0) {
            direction = grid_direction::up;
        } else if ((pressed & kMenuDown) != 0) {
            direction = grid_direction::down;
        } else if ((pressed & kMenuRight) != 0) {
            direction = grid_direction::right;
        } else if ((pressed & kMenuLeft) != 0) {
            direction = grid_direction::left;
        }
        if (direction >= 0) {
            const uint32_t tables = screenDataAddress(ScreenData::modePreviewGridNeighbours);
            const uint32_t cell = load(rdram, previewRaceNumber);
            // With unknown tables the cursor stays put, but confirm and B below still work.
            if (tables != 0) {
                const uint32_t next = modePreviewNeighbour(rdram, tables, static_cast<uint32_t>(direction), cell);
                // A table entry equal to its own cell means there is no neighbour that way, so
                // neither the cell nor the sound is touched.
                if (next != cell) {
                    store(rdram, previewRaceNumber, static_cast<uint8_t>(next));
                    enqueueSoundEffect(rdram, 25, 50);
                }
            }
        }
        // Handled after the move, so a direction and confirm in one press choose the cell just
        // reached. B then overrides that with the back cell.
        if ((pressed & kMenuConfirm) != 0) {
            store(rdram, menuSelectionDone, 1);
            if ((pressed & kButtonB) != 0) {
                store(rdram, previewRaceNumber, kBackCell);
            }
            enqueueSoundEffect(rdram, 24, 50);
        }
    }
    // Computed after the input, so the flicker of a choice starts on the confirming pass itself.
    store(rdram, task + mode_select_grid::brightness,
          modePreviewGridBrightness(load(rdram, gameFrameCounter), load(rdram, menuSelectionDone) == 1));
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawMainMenuModeSelectFrame, task);
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawMainMenuModeSelectIcons, task);
}

void drawMenuWindowBox(uint8_t* rdram, int16_t bottom, const int16_t* rows, uint32_t rowCount) {
    // The sheet is looked up for each piece; if its load failed, the box is left out and the
    // caller's text can still be drawn.
    const auto piece = [&](int16_t x, int16_t y, uint16_t frame) {
        if (const uint32_t sheet = screenAssetBase(rdram, kMenuWindowFrameSlot); sheet != 0) {
            drawMenuSprite(rdram, x, y, sheet, frame, 32, 32, 0, 0);
        }
    };
    piece(-132, -100, 2);
    piece(120, -100, 4);
    // Fifteen columns, -116 to 108. The next step would be 124, but the right-hand pieces stand at
    // 120, 4 closer than the 16 spacing.
    for (int16_t x = -116; x <= 108; x = static_cast<int16_t>(x + 16)) {
        piece(x, -100, 3);
        piece(x, bottom, 8);
    }
    piece(-132, bottom, 7);
    piece(120, bottom, 9);
    for (uint32_t r = 0; r < rowCount; ++r) {
        piece(-132, rows[r], 5);
        piece(120, rows[r], 6);
    }
    for (int16_t x = -116; x <= 108; x = static_cast<int16_t>(x + 16)) {
        for (uint32_t r = 0; r < rowCount; ++r) {
            piece(x, rows[r], 11);
        }
    }
}

void drawMainMenuModeSelectFrame(uint8_t* rdram, uint32_t /*task*/) {
    constexpr int16_t kRows[] = {-84, -68};
    drawMenuWindowBox(rdram, -60, kRows, 2);
    // The caption follows the box so that it lies over the fill; an unknown script leaves the box
    // empty.
    if (const uint32_t script = screenDataAddress(ScreenData::modePreviewGridCaptionScript); script != 0) {
        drawMenuColoredGlyphScript(rdram, -104, -88, script, 0, 256, 5, kMenuTextGlyphSlot);
    }
}

void drawMainMenuModeSelectIcons(uint8_t* rdram, uint32_t task) {
    const int32_t brightness = load(rdram, task + mode_select_grid::brightness);
    const uint32_t selected = load(rdram, previewRaceNumber);
    const uint32_t icons = screenDataAddress(ScreenData::modePreviewIconFrames);
    const auto cell = [&](uint32_t number, int16_t left, int16_t top, bool upper, uint32_t iconIndex) {
        // Only the selected cell takes the brightness. The others use 0, which is also what the
        // selected one shows on the dark passes of the flicker.
        const int32_t b = number == selected ? brightness : 0;
        const auto b8 = static_cast<uint8_t>(b);
        // The offset rectangle behind the face gets a quarter of its colour: brightness 255 gives
        // 63, and 127 gives 31. It is drawn first so that the face covers it.
        const auto quarter = static_cast<uint8_t>(b / 4);
        if (upper) {
            drawMenuFillRectangle(rdram, static_cast<int16_t>(left + 10), static_cast<int16_t>(top + 6), 34, 34, 64,
                                  quarter, 0);
            drawMenuFillRectangle(rdram, static_cast<int16_t>(left + 4), top, 34, 34, 255, b8, 0);
        } else {
            drawMenuFillRectangle(rdram, static_cast<int16_t>(left + 10), static_cast<int16_t>(top + 6), 34, 34, 0,
                                  quarter, 64);
            drawMenuFillRectangle(rdram, static_cast<int16_t>(left + 4), top, 34, 34, 0, b8, 255);
        }
        const uint32_t sheet = screenAssetBase(rdram, kMenuNumberSheetSlot);
        // When the icon table or the sheet is missing, the coloured rectangles remain, so the grid
        // can still be used.
        if (icons != 0 && sheet != 0) {
            drawAssetTableSprite(rdram, static_cast<int16_t>(left + 5), static_cast<int16_t>(top + 1), sheet,
                                 load(rdram, TableCell<uint8_t>{icons}.at(iconIndex)));
        }
    };
    // Cells 1..5 at x -110 to 66, taking icon entries 0..4.
    for (uint32_t k = 0; k < 5; ++k) {
        cell(1 + k, static_cast<int16_t>(-110 + 44 * static_cast<int32_t>(k)), -28, true, k);
    }
    // Cells 6..11 at x -132 to 88, taking icon entries 8..13; entries 5..7 are skipped.
    for (uint32_t k = 0; k < 6; ++k) {
        cell(6 + k, static_cast<int16_t>(-132 + 44 * static_cast<int32_t>(k)), 24, false, 8 + k);
    }
    if (screenAssetBase(rdram, kModeSelectSheetSlot) == 0) {
        return;
    }
    // Before the choice the brightness is at least 127, so a selected back button keeps its own
    // palette. After it, the 0 of odd frames switches to palette 1, and the button flickers with
    // the cells' timing.
    if (selected == kBackCell && brightness != 0) {
        drawAssetTableSprite(rdram, -48, 77, screenAssetBase(rdram, kModeSelectSheetSlot), 2);
    } else {
        drawAssetTableSpriteWithExplicitPalette(rdram, -48, 77, screenAssetBase(rdram, kModeSelectSheetSlot), 2, 1);
    }
    // Tests the cell alone, so the pulsing sprite stays on through the flicker's dark passes.
    if (selected == kBackCell) {
        drawPulsingAssetTableSprite(rdram, -48, 77, screenAssetBase(rdram, kModeSelectSheetSlot), 3);
    }
}

PHC_PLAIN_FUNCTION(initMainMenuModeSelectMenuOptions)
PHC_PLAIN_FUNCTION(updateMainMenuModeSelectMenuOptions)
PHC_PLAIN_FUNCTION(drawMainMenuModeSelectMenuOptions)
PHC_PLAIN_FUNCTION(initMainMenuModeSelectGrid)
PHC_PLAIN_FUNCTION(updateMainMenuModeSelectGrid)
PHC_PLAIN_FUNCTION(drawMainMenuModeSelectFrame)
PHC_PLAIN_FUNCTION(drawMainMenuModeSelectIcons)

}  // namespace game
