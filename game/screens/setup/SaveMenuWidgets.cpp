// The save menu's four widgets, created together once every player's first
// Pak check is done: the panel frame (four player panels sliding in from the
// corners, which publishes where they are), the panel icons (unlock level and
// courses from each player's save record), the status widget (each player's
// banner and message, and the transitions that fade a message out, switch
// the player's state and fade the new one in) and the choice prompts (a
// two-choice prompt per player, which starts the transition to the chosen
// state once it has closed). None reads input; the save menu does.

#include <array>

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/TextFormatting.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "game/screens/setup/FunctionIds.h"
#include "game/screens/setup/RaceSetup.h"

namespace game {

namespace {

// Runs each widget as three callbacks: an init that fills the task's fields and installs the
// update, an update that advances them and queues the draw, and a draw that turns them into
// sprites and text. The widgets and the save menu meet in shared cells for the prompt phase, the
// pending state, the transition and the player's state. An answered choice travels through all of
// them: the save menu stores the pending state and a closing phase, the choice prompt shrinks to
// size 0, its draw requests a transition, and the status widget writes the new state once the old
// message is invisible.
constexpr uint16_t kScale = 32;
// Full is 256, not 255. The draws compare with exactly this value to tell a present player's panel
// or a finished fade, so a fade has to end on it.
constexpr int16_t kFullAlpha = 256;
constexpr uint16_t kAbsentPanelAlpha = 80;
constexpr uint16_t kMoneyIconAlpha = 240;
// The palette of the no-Pak message.
constexpr uint8_t kNoPakTextPalette = 7;
constexpr uint16_t kDimIconAlpha = 112;
constexpr uint16_t kDimChoiceAlpha = 96;
// A fade out runs 256, 218, 180, 142, 104, 66, 28 and falls below 1 on the seventh pass; a fade in
// runs 38, 76 and so on to 228 and passes 255 on its seventh. A whole transition therefore takes
// 14 passes.
constexpr int16_t kStatusFadeStep = 38;
constexpr int16_t kPromptStep = 8;
constexpr int16_t kPromptOpen = 32;
constexpr int16_t kCursorPulseStep = 9;
constexpr uint8_t kPromptGone = 8;  // the player count prompt's phase once faded out
constexpr uint32_t kAsciiSlot = 6;
// Panel 0 has 140 pixels to go, from -276 to -136, so the slide takes nine passes: eight of 16
// steps and a last one of 12.
constexpr uint32_t kSlideStepsPerPass = 16;
constexpr int16_t kPanelRestX = -136;

// Where the four panels start, towards the screen's corners.
constexpr std::array<int16_t, 4> kPanelStartX{-276, -276, 144, 144};
constexpr std::array<int16_t, 4> kPanelStartY{-164, 72, -164, 72};
// The prompts do not follow the panels. These positions are the panels' resting corners plus (24,
// 44): panel 0 rests at (-136, -96) and its prompt starts at (-112, -52). A change to the slide
// has to be carried over here.
constexpr std::array<int16_t, 4> kPromptX{-112, -112, 28, 28};
constexpr std::array<int16_t, 4> kPromptY{-52, 48, -52, 48};

uint32_t players(const uint8_t* rdram) { return raceSetupPlayers(rdram); }
// The count as stored, used only for comparison; loops that index the four player records take
// players(), which is held to kRacePlayerCount.
uint8_t playerCount(const uint8_t* rdram) { return load(rdram, raceSession + race_session::playerCount); }
int16_t stateOf(const uint8_t* rdram, uint32_t i) { return load_as<int16_t>(rdram, saveMenuStateCell(i)); }
int16_t promptOf(const uint8_t* rdram, uint32_t i) { return load(rdram, saveMenuPromptCell(i)); }
int16_t at(const uint8_t* rdram, uint32_t task, ArrayField<int16_t, 4> field, uint32_t k) {
    return load(rdram, task + field.at(k));
}
// Takes an int32_t so that callers can pass sums without a cast; the value is narrowed to the
// field's 16 bits here.
void put(uint8_t* rdram, uint32_t task, ArrayField<int16_t, 4> field, uint32_t k, int32_t value) {
    store(rdram, task + field.at(k), static_cast<int16_t>(value));
}

// Whether the player count prompt has faded out: the A-button icons and the
// choice prompts wait for it.
bool countPromptGone(const uint8_t* rdram) {
    // An empty entry counts as not gone, so without a prompt task neither the choice prompts nor
    // the A-button icons are drawn.
    const uint32_t promptTask = load(rdram, menuWidgetTask(kPlayerCountPromptEntry));
    return promptTask != 0 && load(rdram, promptTask + race_setup_prompt::phase) == kPromptGone;
}

// Sprites of a sheet whose address is fetched before each one (heap
// compaction moves blocks); nothing while the sheet is not loaded.
void sprite(uint8_t* rdram, uint32_t slot, int32_t x, int32_t y, uint16_t frame, uint8_t palette) {
    if (const uint32_t sheet = screenAssetBase(rdram, slot); sheet != 0) {
        drawMenuSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, frame, kScale, kScale, 0,
                       palette);
    }
}
void alphaSprite(uint8_t* rdram, uint32_t slot, int32_t x, int32_t y, uint16_t frame, uint16_t alpha, uint8_t palette) {
    if (const uint32_t sheet = screenAssetBase(rdram, slot); sheet != 0) {
        drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, frame, kScale, kScale,
                                0, alpha, palette);
    }
}
// ASCII text in `palette`, its colours scaled by the widget's alpha taken as
// the brightness (256 leaves them as they are), so dimmed panels and fading
// statuses dim their text too.
void asciiText(uint8_t* rdram, int32_t x, int32_t y, uint32_t text, uint8_t palette, uint16_t brightness) {
    if (screenAssetBase(rdram, kAsciiSlot) != 0) {
        drawMenuAsciiText(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), text, palette, brightness);
    }
}
// One int through a format of the game's data into the frame's text buffer.
bool formatted(uint8_t* rdram, uint32_t task, ScreenData format, uint32_t value) {
    const uint32_t text = screenDataAddress(format);
    // On false the buffer still holds the text formatted before, so callers must skip the draw.
    if (text == 0) {
        return false;
    }
    // The buffer belongs to the task and is shared by every panel's number and money, so each text
    // has to be drawn before the next one is formatted.
    formatGameTextInto(rdram, task + save_panel_frame::text, save_panel_frame::kTextSize, text, {&value, 1});
    return true;
}

}  // namespace

// ---- The panel frame ----

void initRaceSetupSavePanelFrame(uint8_t* rdram, uint32_t task) {
    for (uint32_t k = 0; k < 4; ++k) {
        put(rdram, task, save_panel_frame::x, k, kPanelStartX[k]);
        put(rdram, task, save_panel_frame::y, k, kPanelStartY[k]);
    }
    // The slope of the slide: 68 pixels of rise over 140 of run. The run must equal the distance
    // from panel 0's start to kPanelRestX, or the panels stop before or after the full rise.
    store(rdram, task + save_panel_frame::run, 140);
    store(rdram, task + save_panel_frame::rise, 68);
    store(rdram, task + save_panel_frame::error, 0);
    store(rdram, task + save_panel_frame::phase, 0);
    setCallbackTaskCallback(rdram, task, addr::updateRaceSetupSavePanelFrame);
}

// Moves all four panels in step, the left pair rightwards and the right pair leftwards, the top
// ones down and the bottom ones up. In phase 1 the positions stay as they are, but publishing and
// drawing go on.
void updateRaceSetupSavePanelFrame(uint8_t* rdram, uint32_t task) {
    if (load(rdram, task + save_panel_frame::phase) == 0) {
        // One-pixel steps along the diagonal, the rise spread over the run;
        // the step that brings panel 0 to rest ends the slide, mid-pass too.
        for (uint32_t step = 0; step < kSlideStepsPerPass; ++step) {
            // Each step adds the rise to the error, and a vertical pixel is due when the sum
            // reaches the run. The error goes 68, 136, 204, so the third step is the first to move
            // y and leaves 64; after 140 steps exactly 68 pixels have been moved and the error is
            // 0 again.
            int32_t error = load(rdram, task + save_panel_frame::error) + load(rdram, task + save_panel_frame::rise);
            put(rdram, task, save_panel_frame::x, 0, at(rdram, task, save_panel_frame::x, 0) + 1);
            put(rdram, task, save_panel_frame::x, 1, at(rdram, task, save_panel_frame::x, 1) + 1);
            put(rdram, task, save_panel_frame::x, 2, at(rdram, task, save_panel_frame::x, 2) - 1);
            put(rdram, task, save_panel_frame::x, 3, at(rdram, task, save_panel_frame::x, 3) - 1);
            if (error >= load(rdram, task + save_panel_frame::run)) {
                put(rdram, task, save_panel_frame::y, 0, at(rdram, task, save_panel_frame::y, 0) + 1);
                put(rdram, task, save_panel_frame::y, 1, at(rdram, task, save_panel_frame::y, 1) - 1);
                put(rdram, task, save_panel_frame::y, 2, at(rdram, task, save_panel_frame::y, 2) + 1);
                put(rdram, task, save_panel_frame::y, 3, at(rdram, task, save_panel_frame::y, 3) - 1);
                error -= load(rdram, task + save_panel_frame::run);
            }
            store(rdram, task + save_panel_frame::error, static_cast<int16_t>(error));
            // An equality test is enough because x changes by one pixel per step and so cannot
            // jump over the resting place.
            if (at(rdram, task, save_panel_frame::x, 0) == kPanelRestX) {
                store(rdram, task + save_panel_frame::phase, 1);
                break;
            }
        }
    }
    // The save menu waits for this 1 before it turns prompt phase 5 into 6, and handles no player
    // between the frame's creation and that point. The positions below feed the panel icons.
    store(rdram, saveMenuFramePhase, load(rdram, task + save_panel_frame::phase));
    for (uint32_t k = 0; k < 4; ++k) {
        store(rdram, saveMenuPanelX.at(k), at(rdram, task, save_panel_frame::x, k));
        store(rdram, saveMenuPanelY.at(k), at(rdram, task, save_panel_frame::y, k));
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawRaceSetupSavePlayerPanels, task);
}

// Draws all four panels, each as three pieces 64 pixels apart, with its number; only the
// brightness and the money figure depend on whether the player takes part.
void drawRaceSetupSavePlayerPanels(uint8_t* rdram, uint32_t task) {
    const uint8_t count = playerCount(rdram);
    for (uint32_t k = 0; k < 4; ++k) {
        const int32_t x = at(rdram, task, save_panel_frame::x, k);
        const int32_t y = at(rdram, task, save_panel_frame::y, k);
        // The panels of absent players are dimmed and show no money.
        const uint16_t alpha = k < count ? kFullAlpha : kAbsentPanelAlpha;
        const auto palette = static_cast<uint8_t>(k + 1);
        alphaSprite(rdram, kRaceSetupWidgetSheetSlot, x, y, 10, alpha, palette);
        alphaSprite(rdram, kRaceSetupWidgetSheetSlot, x + 64, y, 11, alpha, palette);
        alphaSprite(rdram, kRaceSetupWidgetSheetSlot, x + 128, y, 12, alpha, palette);
        if (formatted(rdram, task, ScreenData::saveMenuPanelNumberFormat, k + 1)) {
            asciiText(rdram, x + 50, y + 2, task + save_panel_frame::text, 0, alpha);
        }
        // Full alpha stands for a present player here, since absent ones got 80 above. A dimmed
        // panel never reaches the formatting of its record's money.
        if (alpha == kFullAlpha && formatted(rdram, task, ScreenData::saveMenuPanelMoneyFormat,
                                             load_as<uint32_t>(rdram, racePlayerRecord(k) + race_player::money))) {
            asciiText(rdram, x + 68, y + 27, task + save_panel_frame::text, 0, alpha);
        }
        // Outside the test above, so this sprite appears on absent players' panels too, at the
        // same alpha.
        alphaSprite(rdram, kRaceSetupNumberSheetSlot, x + 2, y + 20, 144, kMoneyIconAlpha, 0);
    }
}

// ---- The panel icons ----

void initRaceSetupSavePanelIcons(uint8_t* rdram, uint32_t task) {
    for (uint32_t k = 0; k < 4; ++k) {
        put(rdram, task, save_panel_icons::x, k, kPanelStartX[k]);
        put(rdram, task, save_panel_icons::y, k, kPanelStartY[k]);
    }
    // Offsets from the panel's corner, read back by the draw: the level row starts at (4, 17), the
    // course row at (2, 39).
    store(rdram, task + save_panel_icons::levelDx, 4);
    store(rdram, task + save_panel_icons::levelDy, 17);
    store(rdram, task + save_panel_icons::courseDx, 2);
    store(rdram, task + save_panel_icons::courseDy, 39);
    setCallbackTaskCallback(rdram, task, addr::updateRaceSetupSavePanelIcons);
}

// Copies the published positions instead of reading the frame's task. This widget is created
// before the frame and updates in creation order, so during the slide it gets the positions of the
// pass before.
void updateRaceSetupSavePanelIcons(uint8_t* rdram, uint32_t task) {
    for (uint32_t k = 0; k < 4; ++k) {
        put(rdram, task, save_panel_icons::x, k, load(rdram, saveMenuPanelX.at(k)));
        put(rdram, task, save_panel_icons::y, k, load(rdram, saveMenuPanelY.at(k)));
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawRaceSetupSavePanelIcons, task);
}

// Draws two rows for each player who takes part, both read from the player's save image, so
// default data shows up as its own levels and placings.
void drawRaceSetupSavePanelIcons(uint8_t* rdram, uint32_t task) {
    const int32_t levelDx = load(rdram, task + save_panel_icons::levelDx);
    const int32_t levelDy = load(rdram, task + save_panel_icons::levelDy);
    const int32_t courseDx = load(rdram, task + save_panel_icons::courseDx);
    const int32_t courseDy = load(rdram, task + save_panel_icons::courseDy);
    for (uint32_t i = 0; i < players(rdram); ++i) {
        const int32_t x = at(rdram, task, save_panel_icons::x, i);
        const int32_t y = at(rdram, task, save_panel_icons::y, i);
        const uint32_t image = controllerPakSaveImage(i);
        const uint32_t n = load(rdram, image + controller_pak_save::passLevel);
        // The reached levels lit, the next one dimmed; at level 3 three lit.
        const uint32_t levels = n == 3 ? 3 : n + 1;
        // With n = 1 there are two icons, the first lit and the second dimmed; with n = 0 a single
        // dimmed one. The palette argument falls from 9 by one per icon.
        for (uint32_t j = 0; j < levels; ++j) {
            alphaSprite(rdram, kRaceSetupWidgetSheetSlot, x + levelDx + 16 * static_cast<int32_t>(j), y + levelDy, 25,
                        j + 1 <= n ? kFullAlpha : kDimIconAlpha, saveIconPalette(9 - static_cast<int32_t>(j)));
        }
        // Levels 1, 2 and 3 show 7, 8 and 9 courses; any other value shows the basic 6.
        const uint32_t courses = n >= 1 && n <= 3 ? 6 + n : 6;
        for (uint32_t j = 0; j < courses; ++j) {
            // The order table picks whose placing is read, while the icon frame below follows the
            // position j. Reordering the table alone would put placings under the wrong icons.
            const int32_t course = load(rdram, saveMenuCourseIconOrder.at(j));
            const uint8_t b = load(rdram, image + controller_pak_save::bestPlacings.at(static_cast<uint32_t>(course)));
            const uint16_t alpha = b != 0 ? kFullAlpha : kDimIconAlpha;
            // 0 means no placing: dimmed and palette 9 directly. A placing of 1 asks
            // saveIconPalette for 7, 2 for 8.
            const uint8_t palette = b != 0 ? saveIconPalette(b + 6) : 9;
            alphaSprite(rdram, kRaceSetupWidgetSheetSlot, x + courseDx + 14 * static_cast<int32_t>(j), y + courseDy,
                        static_cast<uint16_t>(26 + j), alpha, palette);
        }
    }
}

// ---- The status widget ----

void initRaceSetupSaveStatusWidgets(uint8_t* rdram, uint32_t task) {
    for (uint32_t k = 0; k < 4; ++k) {
        put(rdram, task, save_status::x, k, kPanelStartX[k]);
        put(rdram, task, save_status::y, k, kPanelStartY[k]);
    }
    for (uint32_t i = 0; i < players(rdram); ++i) {
        // Starting at full alpha and idle shows the first messages without a fade.
        put(rdram, task, save_status::alpha, i, kFullAlpha);
        store(rdram, task + save_status::phase.at(i), kSaveTransitionIdle);
    }
    setCallbackTaskCallback(rdram, task, addr::updateRaceSetupSaveStatusWidgets);
}

// Carries out the transitions that moveTo, the choice prompts and handOverToRumbleCheck request
// through the shared cells. While one is running, handlerState returns -1, so the new state's
// handler waits until the message has faded in.
void updateRaceSetupSaveStatusWidgets(uint8_t* rdram, uint32_t task) {
    const uint32_t frame = load(rdram, menuWidgetTask(kSavePanelFrameEntry));
    bool allClosed = true;
    for (uint32_t i = 0; i < players(rdram); ++i) {
        if (frame != 0) {
            put(rdram, task, save_status::x, i, at(rdram, frame, save_panel_frame::x, i));
            put(rdram, task, save_status::y, i, at(rdram, frame, save_panel_frame::y, i));
        }
        uint8_t phase = load(rdram, task + save_status::phase.at(i));
        // Both copies of the phase are made equal at the end of each pass, so a difference is a
        // new request. The target is taken only now; changing its cell later in the same fade has
        // no effect.
        if (phase != load(rdram, saveMenuTransitionPhase.at(i))) {
            phase = load(rdram, saveMenuTransitionPhase.at(i));
            put(rdram, task, save_status::target, i, load(rdram, saveMenuTransitionTarget.at(i)));
        }
        int32_t alpha = at(rdram, task, save_status::alpha, i);
        if (phase == kSaveTransitionFadingIn) {
            alpha += kStatusFadeStep;
            // 228 + 38 gives 266, which is set to exactly 256 so that the comparisons with
            // kFullAlpha hold.
            if (alpha > 255) {
                alpha = kFullAlpha;
                phase = kSaveTransitionIdle;
            }
        } else if (phase == kSaveTransitionFadingOut) {
            alpha -= kStatusFadeStep;
            if (alpha < 1) {
                // The player's state changes here, the message faded out.
                alpha = 0;
                phase = kSaveTransitionFadingIn;
                store(rdram, saveMenuStateCell(i), at(rdram, task, save_status::target, i));
            }
        }
        put(rdram, task, save_status::alpha, i, alpha);
        store(rdram, task + save_status::phase.at(i), phase);
        // Written back so that the save menu sees the transition end, and so that the widget's own
        // progress is not taken for a request on the next pass.
        store(rdram, saveMenuTransitionPhase.at(i), phase);
        allClosed = allClosed && phase == kSaveTransitionClosed;
    }
    store(rdram, task + save_status::blink, static_cast<uint8_t>((load(rdram, task + save_status::blink) + 1) % 16));
    if (allClosed) {
        // Reached after the hand-over has closed every player. Returning here keeps a draw from
        // being queued for the removed task.
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawRaceSetupSaveStatusWidgets, task);
}

// Draws banner, message and A-button icon for each player from the state cell, which changes only
// at alpha 0 during a transition, so a message is never swapped while visible by one.
void drawRaceSetupSaveStatusWidgets(uint8_t* rdram, uint32_t task) {
    for (uint32_t i = 0; i < players(rdram); ++i) {
        const int16_t state = stateOf(rdram, i);
        // In state 8 the open choice prompt takes the status's place; a state
        // past the table has no text to show.
        if (state == kSaveMenuSaveRead || state < 0 || state > kSaveMenuLastState) {
            continue;
        }
        const int32_t x = at(rdram, task, save_status::x, i);
        const int32_t y = at(rdram, task, save_status::y, i);
        const auto alpha = static_cast<uint16_t>(at(rdram, task, save_status::alpha, i));
        // Only in state 5 does the banner fade with the message.
        const uint16_t bannerAlpha = state == kSaveMenuReadyFresh ? alpha : kFullAlpha;
        alphaSprite(rdram, kRaceSetupWidgetSheetSlot, x - 2, y + 12, 8, bannerAlpha, 0);
        alphaSprite(rdram, kRaceSetupWidgetSheetSlot, x + 62, y + 12, 9, bannerAlpha, 0);
        if (state == kSaveMenuNoPak) {
            if (const uint32_t text = screenDataAddress(ScreenData::saveMenuNoPakText); text != 0) {
                asciiText(rdram, x + 2, y + 16, text, kNoPakTextPalette, alpha);
            }
        } else {
            // The scripts lie one after another at a fixed size, indexed by state; the range check
            // above keeps the index inside the table.
            drawMenuGlyphScript(rdram, static_cast<int16_t>(x + 2), static_cast<int16_t>(y + 16),
                                saveMenuStatusScripts + kSaveMenuStatusScriptSize * static_cast<uint32_t>(state), 1,
                                alpha, 0);
        }
        // States in which A or START leads on. Apart from the retry wait they also need a closed
        // choice prompt, because an open one takes the button for its own answer.
        const bool waitsForA =
            state == kSaveMenuWaitRetry ||
            ((state == kSaveMenuIdDamaged || (state >= kSaveMenuNoNote && state <= kSaveMenuRepairFailedNote)) &&
             promptOf(rdram, i) == kSavePromptClosed);
        // Alpha is below 256 for as long as a fade runs, when no handler would take the press. The
        // blink counter runs from 0 to 15, so frames 5 and 6 are shown for eight passes each.
        if (alpha == kFullAlpha && countPromptGone(rdram) && waitsForA) {
            const uint16_t frame = load(rdram, task + save_status::blink) < 8 ? 5 : 6;
            sprite(rdram, kRaceSetupWidgetSheetSlot, x + 112, y + 32, frame, 0);
        }
    }
}

// ---- The choice prompts ----

void initRaceSetupSaveChoicePrompts(uint8_t* rdram, uint32_t task) {
    for (uint32_t k = 0; k < 4; ++k) {
        put(rdram, task, save_choice::x, k, kPromptX[k]);
        // Both choices start at the same height and separate as the prompt opens.
        put(rdram, task, save_choice::upperY, k, kPromptY[k]);
        put(rdram, task, save_choice::lowerY, k, kPromptY[k]);
    }
    setCallbackTaskCallback(rdram, task, addr::updateRaceSetupSaveChoicePrompts);
}

// Animates the phases the save menu sets. Opening takes four passes, with sizes 8, 16, 24 and 32,
// and closing takes the same four steps back to 0; in between only the cursor pulses.
void updateRaceSetupSaveChoicePrompts(uint8_t* rdram, uint32_t task) {
    for (uint32_t i = 0; i < players(rdram); ++i) {
        put(rdram, task, save_choice::pending, i, load(rdram, saveMenuPendingState.at(i)));
        int16_t sub = promptOf(rdram, i);
        if (sub == kSavePromptOpeningUpper || sub == kSavePromptOpeningLower || sub == kSavePromptClosingUpper ||
            sub == kSavePromptClosingLower) {
            const bool opening = sub < kSavePromptClosingUpper;
            const int32_t size = at(rdram, task, save_choice::size, i) + (opening ? kPromptStep : -kPromptStep);
            put(rdram, task, save_choice::size, i, size);
            // Only an opening prompt arrives at 32, as a closing one starts there and goes to 24
            // first. Adding 2 turns opening on the upper or lower choice into resting on it, so
            // the phase values must keep that distance.
            if (size == kPromptOpen) {
                sub = static_cast<int16_t>(sub + 2);
                store(rdram, saveMenuPromptCell(i), sub);
                put(rdram, task, save_choice::pulse, i, 0);
                put(rdram, task, save_choice::cursorAlpha, i, kFullAlpha);
            }
            // The upper choice stops 16 pixels down, the lower one goes on to 32.
            const int32_t dy = opening ? kPromptStep : -kPromptStep;
            // The size is already the new one. Opening moves the upper choice at 8 and 16, closing
            // at 8 and 0, two steps of 8 pixels each way, which brings it back exactly to its
            // start.
            if (size < (opening ? 24 : 16)) {
                put(rdram, task, save_choice::upperY, i, at(rdram, task, save_choice::upperY, i) + dy);
            }
            put(rdram, task, save_choice::lowerY, i, at(rdram, task, save_choice::lowerY, i) + dy);
        }
        if (sub == kSavePromptOnUpper || sub == kSavePromptOnLower) {
            const int16_t pulse = at(rdram, task, save_choice::pulse, i);
            // Sixteen steps of 9 take the cursor from 256 down to 112 and sixteen more take it
            // back, so the alpha does not drift over the 32-pass cycle.
            const int32_t alpha =
                at(rdram, task, save_choice::cursorAlpha, i) + (pulse < 16 ? -kCursorPulseStep : kCursorPulseStep);
            put(rdram, task, save_choice::cursorAlpha, i, alpha);
            put(rdram, task, save_choice::pulse, i, (pulse + 1) % 32);
        }
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawRaceSetupSaveChoicePrompts, task);
}

// Besides drawing, this finishes a closing prompt and starts the transition, so an answer takes
// effect only when the draw runs.
void drawRaceSetupSaveChoicePrompts(uint8_t* rdram, uint32_t task) {
    if (!countPromptGone(rdram)) {
        return;  // nothing drawn, and no prompt completes, before it has gone
    }
    for (uint32_t i = 0; i < players(rdram); ++i) {
        put(rdram, task, save_choice::pending, i, load(rdram, saveMenuPendingState.at(i)));
        const int16_t sub = promptOf(rdram, i);
        const int32_t x = at(rdram, task, save_choice::x, i);
        const int32_t upperY = at(rdram, task, save_choice::upperY, i);
        const int32_t lowerY = at(rdram, task, save_choice::lowerY, i);
        const int16_t state = stateOf(rdram, i);
        if (sub != kSavePromptClosed && state >= 0 && state <= kSaveMenuLastState) {
            const uint32_t frames = saveMenuChoiceFrames + pak_choice_images::size * static_cast<uint32_t>(state);
            // The parity of the phase tells the highlighted choice, so phases on the upper choice
            // have to keep odd values.
            const bool onUpper = sub % 2 != 0;
            // Drawn before the upper choice, which lies over it while the two still overlap.
            alphaSprite(rdram, kRaceSetupWidgetSheetSlot, x, lowerY, load(rdram, frames + pak_choice_images::bottom),
                        onUpper ? kDimChoiceAlpha : kFullAlpha, 0);
            alphaSprite(rdram, kRaceSetupWidgetSheetSlot, x, upperY, load(rdram, frames + pak_choice_images::top),
                        onUpper ? kFullAlpha : kDimChoiceAlpha, 0);
            if (sub == kSavePromptOnUpper || sub == kSavePromptOnLower) {
                // The offset is 0 for phase 3 and 16 for phase 4, the distance between the two
                // choices once they stand 16 and 32 pixels down.
                alphaSprite(rdram, kRaceSetupWidgetSheetSlot, x, upperY + 16 * sub - 48, 18,
                            static_cast<uint16_t>(at(rdram, task, save_choice::cursorAlpha, i)),
                            static_cast<uint8_t>(i + 7));
            }
        }
        // Tested even if the state has no images, so a closing prompt can finish without having
        // been drawn.
        if ((sub == kSavePromptClosingUpper || sub == kSavePromptClosingLower) &&
            at(rdram, task, save_choice::size, i) == 0) {
            // Closed: the status switches the player to the chosen state.
            store(rdram, saveMenuTransitionTarget.at(i), at(rdram, task, save_choice::pending, i));
            // Set together with closing the prompt: a closed prompt without a running transition
            // would let the old state's handler run again and take a new press.
            store(rdram, saveMenuTransitionPhase.at(i), kSaveTransitionFadingOut);
            store(rdram, saveMenuPromptCell(i), kSavePromptClosed);
        }
    }
}

// None of these functions is called directly in this code; they are reached through their addr::
// ids, given to createCallbackTask, setCallbackTaskCallback or addRenderCallback.
PHC_PLAIN_FUNCTION(initRaceSetupSavePanelFrame)
PHC_PLAIN_FUNCTION(updateRaceSetupSavePanelFrame)
PHC_PLAIN_FUNCTION(drawRaceSetupSavePlayerPanels)
PHC_PLAIN_FUNCTION(initRaceSetupSavePanelIcons)
PHC_PLAIN_FUNCTION(updateRaceSetupSavePanelIcons)
PHC_PLAIN_FUNCTION(drawRaceSetupSavePanelIcons)
PHC_PLAIN_FUNCTION(initRaceSetupSaveStatusWidgets)
PHC_PLAIN_FUNCTION(updateRaceSetupSaveStatusWidgets)
PHC_PLAIN_FUNCTION(drawRaceSetupSaveStatusWidgets)
PHC_PLAIN_FUNCTION(initRaceSetupSaveChoicePrompts)
PHC_PLAIN_FUNCTION(updateRaceSetupSaveChoicePrompts)
PHC_PLAIN_FUNCTION(drawRaceSetupSaveChoicePrompts)

}  // namespace game
