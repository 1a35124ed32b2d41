// The mode description panel over a preview race: the mode's title and icon
// near the top and a framed text box that types the description one glyph
// every five passes, page by page. A or START shows the rest of a page, turns
// to the next one and, after the last, sets menuSelectionDone and slides the
// panel out. The page state is set by the draw's walk, so a page end is seen
// one reveal step after its last glyph.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/MainMenu.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/demos/FrontEndRaces.h"
#include "game/screens/demos/FunctionIds.h"

namespace game {

namespace {

constexpr uint32_t kConfirm = kButtonA | kButtonStart;
constexpr int32_t kSlideStep = 16;
constexpr int32_t kSlideEnd = 121;
// The most codes one walk reads: a page or title without its end code stops
// here instead of running on through memory.
constexpr uint32_t kMaxWalkCodes = 2048;
constexpr uint32_t kMaxTitleCodes = 64;
// The revealed count is a byte: past its last glyph it wraps to 0.
constexpr uint32_t kMostRevealed = 255;

uint32_t previewNumber(const uint8_t* rdram) { return load(rdram, previewRaceNumber); }

// Entry n of a pointer table by preview number, 0 when the table or the
// pointer is not usable.
uint32_t scriptOf(const uint8_t* rdram, DemoData table, uint32_t n) {
    const uint32_t at = demoDataAddress(table);
    if (at == 0 || n < kFirstModePreview || n > kLastModePreview) {
        return 0;
    }
    const uint32_t script = load(rdram, TableCell<uint32_t>{at}.at(n));
    return scriptInMemory(script) ? script : 0;
}

void piece(uint8_t* rdram, int32_t x, int32_t y, uint16_t frame) {
    if (const uint32_t sheet = screenAssetBase(rdram, kMenuWindowFrameSlot); sheet != 0) {
        drawMenuSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, frame, 32, 32, 0, 0);
    }
}

void queueDraw(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawMainMenuModeDescriptionPanel, task);
}

// The text walk: draws the revealed glyphs of the current page and, at its
// end code, sets the state (and the next page). A page that is missing, runs
// out of memory or has no end code within the walk's reach ends the text
// there, so the player can always close the panel. Once the count is at the
// skip's, the walk reads on past the revealed glyphs for the page's end: an
// end code the count still reaches is left to a later reveal step, and a page
// with none before the count's last glyph ends the text where it stands (the
// count would wrap to 0 and the page never end).
void drawText(uint8_t* rdram, uint32_t task, int32_t x, int32_t y) {
    uint32_t code = load(rdram, task + description_panel::page);
    if (!scriptInMemory(code)) {
        store(rdram, task + description_panel::state, kPanelTextEnd);
        return;
    }
    const uint8_t revealed = load(rdram, task + description_panel::revealed);
    int32_t column = 0;
    int32_t line = 0;
    uint16_t colour = 7;
    uint32_t drawn = 0;
    for (uint32_t walked = 0; walked < kMaxWalkCodes && scriptInMemory(code); ++walked) {
        if (drawn == revealed && revealed < kPanelSkipCount) {
            return;
        }
        const bool pastRevealed = drawn >= revealed;
        const uint16_t c = load_u16(rdram, code);
        code += 2;
        if (c == kGlyphPageEnd || c == kGlyphEnd) {
            if (pastRevealed && revealed < kMostRevealed) {
                return;
            }
            store(rdram, task + description_panel::state, c == kGlyphPageEnd ? kPanelPageEnd : kPanelTextEnd);
            if (c == kGlyphPageEnd) {
                store(rdram, task + description_panel::nextPage, code);
            }
            return;
        }
        if (c == kGlyphNewLine) {
            line += 16;
            column = 0;
        } else if (c == kGlyphColour) {
            if (!scriptInMemory(code)) {
                break;
            }
            colour = load_u16(rdram, code);
            code += 2;
        } else {
            if (drawn == kMostRevealed) {
                break;
            }
            if (!pastRevealed) {
                store(rdram, descriptionGlyphScript[0], c);
                store(rdram, descriptionGlyphScript[1], kGlyphEnd);
                drawMenuColoredGlyphScript(rdram, static_cast<int16_t>(x + column), static_cast<int16_t>(y + 24 + line),
                                           descriptionGlyphScript, 0, 256, colour, kMenuTextGlyphSlot);
            }
            column += 16;
            ++drawn;
        }
    }
    store(rdram, task + description_panel::state, kPanelTextEnd);
}

}  // namespace

void initMainMenuModeDescriptionPanel(uint8_t* rdram, uint32_t task) {
    store(rdram, task + description_panel::x, -128);
    store(rdram, task + description_panel::y, 4);
    store(rdram, task + description_panel::state, kPanelRevealing);
    store(rdram, task + description_panel::timer, 0);
    store(rdram, task + description_panel::page,
          scriptOf(rdram, DemoData::modePreviewDescriptionScripts, previewNumber(rdram)));
    setCallbackTaskCallback(rdram, task, addr::updateMainMenuModeDescriptionPanel);
}

void updateMainMenuModeDescriptionPanel(uint8_t* rdram, uint32_t task) {
    const uint8_t state = load(rdram, task + description_panel::state);
    const int16_t timer = load(rdram, task + description_panel::timer);
    if (timer != 0) {
        store(rdram, task + description_panel::timer, static_cast<int16_t>(timer - 1));
    } else {
        if (state == kPanelRevealing) {
            store(rdram, task + description_panel::revealed,
                  static_cast<uint8_t>(load(rdram, task + description_panel::revealed) + 1));
        }
        store(rdram, task + description_panel::timer, 4);
    }
    if ((load(rdram, inputPressed[0]) & kConfirm) != 0) {
        if (state == kPanelRevealing) {
            store(rdram, task + description_panel::revealed, kPanelSkipCount);
        } else if (state == kPanelTextEnd) {
            store(rdram, menuSelectionDone, 1);
            setCallbackTaskCallback(rdram, task, addr::scrollMainMenuModeDescriptionPanelOut);
        } else if (state == kPanelPageEnd) {
            store(rdram, task + description_panel::page, load(rdram, task + description_panel::nextPage));
            store(rdram, task + description_panel::revealed, 0);
            store(rdram, task + description_panel::state, kPanelRevealing);
            store(rdram, task + description_panel::timer, 0);
        }
        enqueueSoundEffect(rdram, 24, 50);
    }
    queueDraw(rdram, task);
}

void scrollMainMenuModeDescriptionPanelOut(uint8_t* rdram, uint32_t task) {
    const int32_t y = load(rdram, task + description_panel::y) + kSlideStep;
    store(rdram, task + description_panel::y, y);
    if (y < kSlideEnd) {
        queueDraw(rdram, task);
    } else {
        removeCallbackTask(rdram, task);
    }
}

void drawMainMenuModeDescriptionPanel(uint8_t* rdram, uint32_t task) {
    const int32_t x = load(rdram, task + description_panel::x);
    const int32_t y = load(rdram, task + description_panel::y);
    piece(rdram, x - 4, y + 20, 2);
    piece(rdram, x + 248, y + 20, 4);
    for (int32_t i = 0; i < 15; ++i) {
        piece(rdram, x + 12 + 16 * i, y + 20, 3);
        piece(rdram, x + 12 + 16 * i, y + 76, 8);
    }
    piece(rdram, x - 4, y + 76, 7);
    piece(rdram, x + 248, y + 76, 9);
    for (int32_t j = 0; j < 3; ++j) {
        piece(rdram, x - 4, y + 36 + 16 * j, 5);
        piece(rdram, x + 248, y + 36 + 16 * j, 6);
    }
    drawText(rdram, task, x, y);
    if (load(rdram, task + description_panel::state) != kPanelRevealing && load(rdram, menuSelectionDone) == 0) {
        piece(rdram, x + 244, y + 72, static_cast<uint16_t>((load(rdram, gameFrameCounter) >> 4) & 1));
    }
    const uint32_t n = previewNumber(rdram);
    if (const uint32_t title = scriptOf(rdram, DemoData::modePreviewTitleScripts, n); title != 0) {
        int32_t codes = 0;
        for (uint32_t at = title;
             codes < static_cast<int32_t>(kMaxTitleCodes) && scriptInMemory(at) && load_u16(rdram, at) != kGlyphEnd;
             at += 2) {
            ++codes;
        }
        // A title without its end code in reach is left out.
        if (codes < static_cast<int32_t>(kMaxTitleCodes)) {
            drawMenuColoredGlyphScript(rdram, static_cast<int16_t>(-(16 * codes / 2)), static_cast<int16_t>(-y - 72),
                                       title, 0, 256, 4, kMenuTextGlyphSlot);
        }
    }
    const uint32_t icons = screenDataAddress(ScreenData::modePreviewIconFrames);
    const uint32_t sheet = screenAssetBase(rdram, kMenuNumberSheetSlot);
    if (icons != 0 && sheet != 0 && n >= kFirstModePreview && n <= kLastModePreview) {
        drawAssetTableSprite(rdram, -16, static_cast<int16_t>(-y - 48), sheet,
                             load(rdram, TableCell<uint8_t>{icons}.at(modePreviewIconByte(n))));
    }
}

PHC_PLAIN_FUNCTION(initMainMenuModeDescriptionPanel)
PHC_PLAIN_FUNCTION(updateMainMenuModeDescriptionPanel)
PHC_PLAIN_FUNCTION(scrollMainMenuModeDescriptionPanelOut)
PHC_PLAIN_FUNCTION(drawMainMenuModeDescriptionPanel)

}  // namespace game
