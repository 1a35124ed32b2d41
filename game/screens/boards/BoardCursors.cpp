// The board list's cursors (one pulsing sprite per player over the entry
// under the player's cursor, whose state the screens read before they take a
// player's list input) and the single-player list's backdrop picture, which
// creates the rest of that list once it has slid in and answers the shop's
// paint card hand-shake.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/boards/BoardSelect.h"
#include "game/screens/boards/FunctionIds.h"
#include "game/screens/boards/IconColumnLayout.h"

namespace game {

namespace {

// The backdrop slides in from x = -264 at 32 per update, so the fourth update lands exactly here:
// -232, -200, -168, -136.
constexpr int16_t kBackdropRestX = -136;

// One word of the screen's task, shared by both widgets here. The backdrop reacts to 1 (slide out)
// and 3 (slide back in) and itself writes 2, 4 and 5; 9 ends the backdrop's wait and the hidden
// cursors.
Cell<int32_t> cardHandshakeCell(const uint8_t* rdram) { return screenWord(rdram, board_select_task::cardHandshake); }
uint8_t menuState(const uint8_t* rdram, uint32_t p) {
    return load(rdram, racePlayerRecord(p) + race_player::menuHighlight);
}

// Runs once per backdrop, at the end of the first slide-in. The later return slide (state 5) does
// not come through here, so these widgets are not created twice.
void createBackdropCompanions(uint8_t* rdram) {
    store(rdram, frontEndWidgetTask0, createCallbackTask(rdram, addr::initCourseSelectCourseCursors, 0, 100));
    createCallbackTask(rdram, addr::initCourseSelectExtraCourseBadge, 0, 99);
    createCallbackTask(rdram, addr::initCourseSelectCourseDescription, 0, 97);
    createCallbackTask(rdram, addr::initCourseSelectCourseStats, 0, 100);
    if (load(rdram, frontEndSession + front_end_session::gameMode) == kSinglePlayerShopMode &&
        load(rdram, courseSelectShopMode) == 0) {
        createCallbackTask(rdram, addr::initShopMenuMoneyPanelForCourseSelectReturn, 0, 99);
    }
}

}  // namespace

// Copies each player's column layout into the task once; the draw takes its positions from these
// copies and does not compute the layout again.
void initCourseSelectCourseCursors(uint8_t* rdram, uint32_t task) {
    const uint32_t players = boardSelectPlayers(rdram);
    for (uint32_t p = 0; p < players; ++p) {
        const IconColumnLayout layout = iconColumnLayout(rdram, p);
        store(rdram, task + board_cursors::cursorX.at(p), layout.restX);
        store(rdram, task + board_cursors::cursorTopY.at(p), layout.topY);
        store(rdram, task + board_cursors::iconSpacing.at(p), layout.spacing);
    }
    setCallbackTaskCallback(rdram, task, addr::updateCourseSelectCourseCursors);
}

// Per player, state 0 fades the cursor in, 1 pulses it, 2 hides it while its owner's menu state is
// away from the list, and 4 is final. A state change takes effect in the next update, as the
// branches test the state read at the start.
void updateCourseSelectCourseCursors(uint8_t* rdram, uint32_t task) {
    const uint32_t players = boardSelectPlayers(rdram);
    const bool shop = load(rdram, frontEndSession + front_end_session::gameMode) == kSinglePlayerShopMode;
    for (uint32_t p = 0; p < players; ++p) {
        const Cell<uint8_t> stateCell = task + board_cursors::cursorState.at(p);
        const Cell<int16_t> shadeCell = task + board_cursors::cursorShade.at(p);
        const Cell<uint8_t> phaseCell = task + board_cursors::pulsePhase.at(p);
        uint8_t state = load(rdram, stateCell);
        // Outside shop mode a set exit code forces every cursor to 4 in one pass, whatever it was
        // doing.
        if (load(rdram, screenExitCode) != 0 && !shop) {
            state = 4;
        }
        if (state == 0) {
            // From 0 the sum passes 256 on the seventh update (7 x 38 = 266) and is clamped, so
            // the pulse starts from exactly 256.
            const int32_t shade = load(rdram, shadeCell) + 38;
            store(rdram, shadeCell, static_cast<int16_t>(shade >= 256 ? 256 : shade));
            if (shade >= 256) {
                state = 1;
            }
        } else if (state == 1) {
            const uint8_t phase = load(rdram, phaseCell);
            // Sixteen steps down and sixteen up: the shade falls from 256 to 256 - 16 x 9 = 112
            // and is back at 256 when the phase wraps to 0 after 32 updates.
            store(rdram, shadeCell, static_cast<int16_t>(load(rdram, shadeCell) + (phase < 16 ? -9 : 9)));
            store(rdram, phaseCell, static_cast<uint8_t>((phase + 1) & 31));
            // Player 0 reaching 3 takes every player's cursor out of the pulse, not just its own.
            if (menuState(rdram, p) == 1 || menuState(rdram, 0) == 3) {
                state = 2;
            }
        } else if (state == 2) {
            if (menuState(rdram, p) == 3) {
                state = 4;
            }
            // Coming back to the list restarts the pulse at full shade and phase 0, which keeps
            // the two in step and the shade within 112..256.
            if (menuState(rdram, p) == 0) {
                state = 1;
                store(rdram, shadeCell, 256);
                store(rdram, phaseCell, 0);
            }
            // Tested last, so a handshake of 9 wins even if the player returned to the list in
            // this same update.
            if (load(rdram, cardHandshakeCell(rdram)) == 9) {
                state = 4;
            }
        }
        store(rdram, stateCell, state);
        // Published before the removal below, so the shared cell still holds the final 4 once the
        // task is gone.
        store(rdram, courseSelectCursorState.at(p), state);
    }
    // Player 0 alone decides the end: the one task serves all players, so its removal takes the
    // other cursors with it whatever their state.
    if (players > 0 && load(rdram, task + board_cursors::cursorState[0]) == 4) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCourseSelectCourseCursors, task);
}

void drawCourseSelectCourseCursors(uint8_t* rdram, uint32_t task) {
    if (load(rdram, courseSelectBackOutFlag) != 0) {
        return;
    }
    const uint32_t players = boardSelectPlayers(rdram);
    for (uint32_t p = 0; p < players; ++p) {
        const uint8_t state = load(rdram, task + board_cursors::cursorState.at(p));
        // Hidden (2) and finished (4) cursors are skipped; only the fade-in and the pulse are
        // drawn.
        if (state > 1) {
            continue;
        }
        // Slot 0 sits on the column's top y, and each further slot adds one icon spacing.
        const int32_t y =
            load(rdram, task + board_cursors::cursorTopY.at(p)) +
            load(rdram, courseSelectCursorSlot.at(p)) * load(rdram, task + board_cursors::iconSpacing.at(p));
        const uint32_t slot = players == 1 ? kBoardPanelSheetSlot : kBoardIconSheetSlot;
        if (const uint32_t sheet = screenAssetBase(rdram, slot); sheet != 0) {
            drawMenuSpriteWithAlpha(rdram, load(rdram, task + board_cursors::cursorX.at(p)), static_cast<int16_t>(y),
                                    sheet, players == 1 ? 7 : 19, 32, 32, 0,
                                    static_cast<uint16_t>(load(rdram, task + board_cursors::cursorShade.at(p))), 0);
        }
    }
}

void initCourseSelectCourseListBackdrop(uint8_t* rdram, uint32_t task) {
    store(rdram, task + board_list_backdrop::x, -264);
    store(rdram, task + board_list_backdrop::y, 8);
    setCallbackTaskCallback(rdram, task, addr::updateCourseSelectCourseListBackdrop);
}

// States 0 and 5 slide in, 1 rests, 2 slides out, 4 waits off screen for the handshake, 6 and 7
// acknowledge the return, and 3 ends the task.
void updateCourseSelectCourseListBackdrop(uint8_t* rdram, uint32_t task) {
    const Cell<int32_t> handshake = cardHandshakeCell(rdram);
    uint8_t state = load(rdram, task + board_list_backdrop::state);
    // Forces the slide-out on every update while the word is 1; the write of 2 at the end of the
    // slide is what stops it.
    if (load(rdram, handshake) == 1) {
        state = 2;
    }
    // The limit of 5 lets the return run through 5, 6 and 7 without being restarted while the word
    // still reads 3.
    if (load(rdram, handshake) == 3 && state < 5) {
        state = 5;
    }
    const int16_t x = load(rdram, task + board_list_backdrop::x);
    switch (state) {
        case 0:
            store(rdram, task + board_list_backdrop::x, static_cast<int16_t>(x + 32));
            if (x + 32 >= kBackdropRestX) {
                store(rdram, task + board_list_backdrop::x, kBackdropRestX);
                state = 1;
                store(rdram, task + board_list_backdrop::state, state);
                createBackdropCompanions(rdram);
            }
            break;
        case 1:
            if (menuState(rdram, 0) == 3) {
                state = 2;
            }
            break;
        case 2:
            store(rdram, task + board_list_backdrop::x, static_cast<int16_t>(x - 32));
            // From rest this takes five updates: -168, -200, -232, -264, -296. With no handshake
            // under way the list then closes; otherwise it answers 2 and stays alive off screen.
            if (x - 32 <= -270) {
                if (load(rdram, handshake) == 0) {
                    state = 3;
                } else {
                    state = 4;
                    store(rdram, handshake, 2);
                }
            }
            break;
        case 4:
            if (load(rdram, handshake) == 9) {
                state = 3;
            }
            break;
        case 5:
            store(rdram, task + board_list_backdrop::x, static_cast<int16_t>(x + 32));
            if (x + 32 >= kBackdropRestX) {
                store(rdram, task + board_list_backdrop::x, kBackdropRestX);
                state = 6;
            }
            break;
        case 6:
            // The 4 and the 5 go out on two successive updates, so each value stands for one pass.
            // Both replace the 3 before state 1 resumes, which would otherwise start the slide
            // again.
            store(rdram, handshake, 4);
            state = 7;
            break;
        case 7:
            store(rdram, handshake, 5);
            state = 1;
            break;
        default:
            break;
    }
    store(rdram, task + board_list_backdrop::state, state);
    // State 3 needs no case above: it is handled in the same update that sets it, and nothing is
    // queued for drawing with the removed task.
    if (state == 3) {
        removeCallbackTask(rdram, task);
        finishCourseSelectUiTask(rdram, 4);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCourseSelectCourseListBackdrop, task);
}

void drawCourseSelectCourseListBackdrop(uint8_t* rdram, uint32_t task) {
    const int32_t x = load(rdram, task + board_list_backdrop::x);
    const int32_t y = load(rdram, task + board_list_backdrop::y);
    // Each row is sprite index, x offset and y offset, forming a 2 x 2 picture. At rest (-136, 8)
    // the last tile is drawn at (-72, 72).
    constexpr int32_t tiles[4][3] = {{3, 0, 0}, {4, 64, 0}, {5, 0, 64}, {6, 64, 64}};
    for (const auto& tile : tiles) {
        if (const uint32_t sheet = screenAssetBase(rdram, kBoardPanelSheetSlot); sheet != 0) {
            drawMenuSprite(rdram, static_cast<int16_t>(x + tile[1]), static_cast<int16_t>(y + tile[2]), sheet,
                           static_cast<uint16_t>(tile[0]), 32, 32, 0, 0);
        }
    }
}

PHC_PLAIN_FUNCTION(initCourseSelectCourseCursors)
PHC_PLAIN_FUNCTION(updateCourseSelectCourseCursors)
PHC_PLAIN_FUNCTION(drawCourseSelectCourseCursors)
PHC_PLAIN_FUNCTION(initCourseSelectCourseListBackdrop)
PHC_PLAIN_FUNCTION(updateCourseSelectCourseListBackdrop)
PHC_PLAIN_FUNCTION(drawCourseSelectCourseListBackdrop)

}  // namespace game
