// The player count stage's widgets: the prompt panel (which outlives the stage
// and serves the save menu through forced phases), the four option rows that
// bring each other in and hand the leave signal down their list, and the
// cursor beside the row of the current count.

#include <array>

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuSprites.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/ScreenSounds.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/setup/FunctionIds.h"
#include "game/screens/setup/RaceSetup.h"

namespace game {

namespace {

// Alpha runs from 0 to 256. Reaching exactly 256 is also what ends the prompt's and the cursor's
// fades, so both clamp to this value instead of passing it.
constexpr int16_t kFullAlpha = 256;
constexpr int16_t kPromptRestY = -28;
// The raised position is 64 above the resting one, four steps of 16. The prompt's update tests
// both positions for equality, so their distance must stay a multiple of the step or the panel
// would slide past its stop.
constexpr int16_t kPromptRaisedY = -92;
constexpr uint32_t kRowPriority = 99;
// Tested for equality by the first row only, so the counter has to show this very value on a pass
// where that row is already in state 1.
constexpr uint8_t kLeaveAtCounter = 19;

uint8_t playerCount(const uint8_t* rdram) { return load(rdram, raceSession + race_session::playerCount); }
// The counter lives in the same cell that RaceSetup.h names saveMenuReadyCounter, so its value
// means the confirmation only while this stage is running.
uint8_t confirmationCounter(const uint8_t* rdram) {
    return load(rdram, frontEndSession + front_end_session::screenSubState);
}

// One option row: its count, its resting y, its bullet's palette, the init of
// the row it brings in (the cursor's for the last row), its update and draw.
struct OptionRow {
    uint8_t count;
    int16_t y;
    uint8_t bulletPalette;
    uint32_t bringsIn;
    uint32_t update;
    uint32_t draw;
};
// Entries are ordered by count, so the row for count n is at index n - 1. The y values lie 32
// apart, and the cursor's draw relies on that spacing when it steps from row to row.
const std::array<OptionRow, 4>& optionRows() {
    static const std::array<OptionRow, 4> rows{{
        {1, -24, 0, addr::initRaceSetupTwoPlayerOption, addr::updateRaceSetupOnePlayerOption,
         addr::drawRaceSetupOnePlayerOption},
        {2, 8, 2, addr::initRaceSetupThreePlayerOption, addr::updateRaceSetupTwoPlayerOption,
         addr::drawRaceSetupTwoPlayerOption},
        {3, 40, 3, addr::initRaceSetupFourPlayerOption, addr::updateRaceSetupThreePlayerOption,
         addr::drawRaceSetupThreePlayerOption},
        {4, 72, 4, addr::initRaceSetupPlayerCountCursor, addr::updateRaceSetupFourPlayerOption,
         addr::drawRaceSetupFourPlayerOption},
    }};
    return rows;
}

// Every row starts at x 144 and slides left. nextRow is not set here: the first update, which
// brings x to 112, fills it in long before the leaving state reads it.
void initOption(uint8_t* rdram, uint32_t task, const OptionRow& row) {
    store(rdram, task + player_count_option::x, 144);
    store(rdram, task + player_count_option::y, row.y);
    store(rdram, task + player_count_option::state, 0);
    setCallbackTaskCallback(rdram, task, row.update);
}

// Runs one row through entering, shown and leaving. Each step is 32 and the turning points are
// tested for equality, so the start at 144, the step and the stops at 112, -80 and -112 have to be
// changed together.
void updateOption(uint8_t* rdram, uint32_t task, const OptionRow& row) {
    const bool last = row.count == 4;
    const uint8_t state = load(rdram, task + player_count_option::state);
    auto x = load(rdram, task + player_count_option::x);
    if (state == 0) {
        x = static_cast<int16_t>(x - 32);
        store(rdram, task + player_count_option::x, x);
        // This is met on the row's first update (144 - 32), so the rows follow each other closely
        // instead of waiting for the previous one to settle. The sound belongs to the row being
        // brought in; the first row's is played by the prompt.
        if (x == 112 && !last) {
            store(rdram, task + player_count_option::nextRow, createCallbackTask(rdram, row.bringsIn, 0, kRowPriority));
            enqueueSoundEffect(rdram, 1, 50);
        }
        // Reached on the seventh update, 144 - 7 * 32 = -80. The last row brings in the cursor
        // only now, once it has come to rest, and does so without a sound or a stored task
        // address.
        if (x == -80) {
            store(rdram, task + player_count_option::state, 1);
            if (last) {
                createCallbackTask(rdram, row.bringsIn, 0, kRowPriority);
            }
        }
    } else if (state == 1) {
        // Only the first row watches the confirmation; it hands the leave
        // signal down the list.
        if (row.count == 1 && confirmationCounter(rdram) == kLeaveAtCounter) {
            store(rdram, task + player_count_option::state, 2);
            // For a count of 1 the chosen row is this one, so the exit code is set as it starts to
            // leave. For higher counts the row before the chosen one sets it further down.
            if (playerCount(rdram) == 1) {
                store(rdram, screenExitCode, 1);
            }
        }
    } else if (state == 2) {
        x = static_cast<int16_t>(x - 32);
        store(rdram, task + player_count_option::x, x);
        // Met on the first leaving update, -80 - 32, so the rows leave one after another in the
        // order they came in.
        if (x == -112 && !last) {
            // A row whose next row was never made has nothing to hand down.
            const uint32_t next = load(rdram, task + player_count_option::nextRow);
            if (next != 0) {
                store(rdram, next + player_count_option::state, 2);
            }
            // The chosen row is the one just told to leave. With a count of 3, row 2 sets the exit
            // code as it signals row 3, and the cursor, which watches that code, slides out at
            // about the same time as its row.
            if (playerCount(rdram) == row.count + 1) {
                store(rdram, screenExitCode, 1);
            }
        }
    }
    // Only a leaving row gets this far: -80 - 6 * 32 = -272 on its sixth leaving update. The
    // return keeps a draw from being queued for a task that has just been removed.
    if (x < -264) {
        removeCallbackTask(rdram, task);
        // The last row is the end of the chain, so its removal means that all rows are out. Gate
        // value 2 is what the prompt waits for in phase 3 before it moves back down.
        if (last) {
            store(rdram, screenWord(rdram, race_setup_task::inputGate), 2);
        }
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, row.draw, task);
}

// Draws the bullet, the number and the label. While the row enters, all counts look alike; once it
// is shown, the current count gets a larger, raised number and the others are dimmed to alpha 96.
void drawOption(uint8_t* rdram, uint32_t task, const OptionRow& row) {
    const auto x = load(rdram, task + player_count_option::x);
    const auto y = load(rdram, task + player_count_option::y);
    const bool highlighted = playerCount(rdram) == row.count;
    uint16_t alpha = kFullAlpha;
    // dy is subtracted from y, so 8 raises the highlighted number and -4 lowers the dimmed ones by
    // 4.
    int16_t dx = 16, dy = 0;
    bool large = false;
    if (load(rdram, task + player_count_option::state) != 0) {
        if (highlighted) {
            dx = 12, dy = 8, large = true;
        } else {
            alpha = 96, dx = 20, dy = -4;
        }
    }
    const uint8_t counter = confirmationCounter(rdram);
    // On even counter values the chosen row is replaced by as many copies of frame 7 as there are
    // players, and on odd ones it is drawn as usual, so it flashes while the counter runs. For a
    // count of 3 the copies stand at x + 128, x + 148 and x + 168.
    if (counter != 0 && counter % 2 == 0 && highlighted) {
        for (int16_t i = 0; i < row.count; ++i) {
            if (const uint32_t sheet = screenAssetBase(rdram, kRaceSetupWidgetSheetSlot); sheet != 0) {
                drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(x + 128 + 20 * i), y, sheet, 7, 32, 32, 0, alpha,
                                        0);
            }
        }
        return;
    }
    if (const uint32_t sheet = screenAssetBase(rdram, kRaceSetupWidgetSheetSlot); sheet != 0) {
        drawMenuSpriteWithAlpha(rdram, x, y, sheet, 3, 32, 32, 0, alpha, row.bulletPalette);
    }
    if (const uint32_t numbers = screenAssetBase(rdram, kRaceSetupNumberSheetSlot); numbers != 0) {
        const auto nx = static_cast<int16_t>(x + dx);
        const auto ny = static_cast<int16_t>(y - dy);
        const auto frame = static_cast<uint16_t>(row.count - 1);
        if (large) {
            drawMenuSpriteWithAlpha(rdram, nx, ny, numbers, frame, 32, 32, 0, alpha, 0);
        } else {
            drawMenuSpriteWithPaletteScale(rdram, nx, ny, numbers, frame, alpha);
        }
    }
    // Labels are fixed-size records of 20 bytes, so the row for 3 players reads its text at offset
    // 40.
    if (const uint32_t labels = screenDataAddress(ScreenData::playerCountOptionLabels); labels != 0) {
        drawMenuGlyphScriptDefaultFont(rdram, static_cast<int16_t>(x + 48), static_cast<int16_t>(y + 4),
                                       labels + kPlayerCountLabelSize * (row.count - 1u), 1, alpha);
    }
}

}  // namespace

// ---- The prompt panel ----

void initRaceSetupPlayerCountPrompt(uint8_t* rdram, uint32_t task) {
    // The shared state and alpha cells are not written here. If the shared state is not 0 when the
    // first update runs, the update takes it over as a forced phase.
    store(rdram, task + race_setup_prompt::x, -112);
    store(rdram, task + race_setup_prompt::y, kPromptRestY);
    store(rdram, task + race_setup_prompt::alpha, 0);
    store(rdram, task + race_setup_prompt::phase, 0);
    setCallbackTaskCallback(rdram, task, addr::updateRaceSetupPlayerCountPrompt);
}

// Phases: 0 fades in, 1 waits with a blinking mark, 2 rises, 3 waits for the rows to leave, 4
// sinks, 5 rests, 6 blinks again and 8 is hidden. Nothing here leads out of 1, 5 or 6 while the
// panel is opaque; other code has to force the next phase.
void updateRaceSetupPlayerCountPrompt(uint8_t* rdram, uint32_t task) {
    uint8_t phase = load(rdram, task + race_setup_prompt::phase);
    int16_t alpha = load(rdram, task + race_setup_prompt::alpha);
    // Each update ends by copying phase and alpha to the shared cells, so a difference means that
    // someone else has written the state since. Alpha is taken only along with a changed phase: a
    // new alpha on its own is ignored and then overwritten below.
    if (phase != load(rdram, raceSetupPromptState)) {
        phase = load(rdram, raceSetupPromptState);
        alpha = load(rdram, raceSetupPromptAlpha);
    }
    // No phase acts until the panel is opaque. From 0 the fade in takes 8 updates of 32. Any phase
    // but 0 fades out instead, but only if it was forced with an alpha other than 256, since at
    // 256 nothing here subtracts. From 255 it goes 207, 159, 111, 63, 15, 0.
    if (alpha != kFullAlpha) {
        if (phase == 0) {
            alpha = static_cast<int16_t>(alpha + 32);
            // A forced alpha off the 32-step grid stops at opaque too.
            if (alpha >= kFullAlpha) {
                alpha = kFullAlpha;
                phase = 1;
            }
        } else {
            alpha = static_cast<int16_t>(alpha - 48);
            if (alpha <= 0) {
                alpha = 0;
            }
        }
    } else if (phase == 1 || phase == 6) {
        store(rdram, task + race_setup_prompt::blink,
              static_cast<uint8_t>((load(rdram, task + race_setup_prompt::blink) + 1) % 16));
    } else if (phase == 2) {
        const auto y = static_cast<int16_t>(load(rdram, task + race_setup_prompt::y) - 16);
        store(rdram, task + race_setup_prompt::y, y);
        // Four updates after leaving -28 the panel is up, and only then is the first row created.
        // That row brings in the second and so on, so this single task starts the whole menu.
        if (y == kPromptRaisedY) {
            store(rdram, task + race_setup_prompt::firstRow,
                  createCallbackTask(rdram, addr::initRaceSetupOnePlayerOption, 0, kRowPriority));
            enqueueSoundEffect(rdram, 1, 50);
            phase = 3;
        }
    } else if (phase == 3) {
        // The cursor sets the gate to 1 when it is in, which must not count here; only the 2 from
        // the last row's removal lets the panel sink.
        if (load(rdram, screenWord(rdram, race_setup_task::inputGate)) == 2) {
            phase = 4;
        }
    } else if (phase == 4) {
        const auto y = static_cast<int16_t>(load(rdram, task + race_setup_prompt::y) + 16);
        store(rdram, task + race_setup_prompt::y, y);
        if (y == kPromptRestY) {
            phase = 5;
        }
    }
    // This has to follow the fade step: a new panel starts at alpha 0 and would be hidden at once
    // if tested before its first 32 were added. The hidden task is not removed; it keeps running
    // undrawn, so a forced phase 0 with alpha 0 fades it in again.
    if (alpha == 0) {
        phase = 8;
    }
    store(rdram, task + race_setup_prompt::phase, phase);
    store(rdram, task + race_setup_prompt::alpha, alpha);
    store(rdram, raceSetupPromptState, phase);
    store(rdram, raceSetupPromptAlpha, alpha);
    if (phase != 8) {
        addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawRaceSetupPlayerCountPrompt, task);
    }
}

void drawRaceSetupPlayerCountPrompt(uint8_t* rdram, uint32_t task) {
    const auto x = load(rdram, task + race_setup_prompt::x);
    const auto y = load(rdram, task + race_setup_prompt::y);
    const auto alpha = static_cast<uint16_t>(load(rdram, task + race_setup_prompt::alpha));
    const uint8_t phase = load(rdram, task + race_setup_prompt::phase);
    // Clamps nothing and skips the piece when the sheet has no address, so a missing sheet leaves
    // out the frame but not the text.
    const auto piece = [&](uint16_t frame, int32_t px, int32_t py) {
        // The sheet's address is fetched before every piece: heap compaction
        // moves blocks.
        if (const uint32_t sheet = screenAssetBase(rdram, kRaceSetupWindowFrameSlot); sheet != 0) {
            drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(px), static_cast<int16_t>(py), sheet, frame, 32, 32, 0,
                                    alpha, 0);
        }
    };
    piece(2, x - 4, y - 4);
    piece(4, x + 212, y - 4);
    // The pieces are placed every 16 units, 14 across (0 to 208) and 3 down (0 to 32), with the
    // corners and sides just outside that area. The text comes after the fill so that it is not
    // covered.
    for (int32_t s = 0; s <= 208; s += 16) {
        piece(3, x + s, y - 4);
        piece(8, x + s, y + 36);
    }
    piece(7, x - 4, y + 36);
    piece(9, x + 212, y + 36);
    for (int32_t r = 0; r <= 32; r += 16) {
        piece(5, x - 4, y + r);
        piece(6, x + 212, y + r);
        for (int32_t s = 0; s <= 208; s += 16) {
            piece(11, x + s, y + r);
        }
    }
    // Picks one of five scripts: 0 up to phase 2, then 1 for a single player or 2 for more while
    // the rows are out, then phase - 2 from phase 5 on. Phase 5 gives 3 and phase 6 gives 4; phase
    // 7 would give 5 and is held at 4.
    uint32_t text = 0;
    if (phase == 3 || phase == 4) {
        text = playerCount(rdram) == 1 ? 1 : 2;
    } else if (phase >= 5) {
        text = phase - 2u > 4 ? 4 : phase - 2u;
    }
    if (const uint32_t scripts = screenDataAddress(ScreenData::raceSetupPromptScripts); scripts != 0) {
        drawMenuGlyphScript(rdram, x, y, scripts + kRaceSetupPromptScriptSize * text, 0, alpha, 0);
    }
    if (phase == 1 || phase == 6) {
        if (const uint32_t sheet = screenAssetBase(rdram, kRaceSetupWidgetSheetSlot); sheet != 0) {
            // blink counts 0 to 15, so each of the two frames shows for 8 updates.
            const uint16_t frame = load(rdram, task + race_setup_prompt::blink) < 8 ? 5 : 6;
            drawMenuSprite(rdram, static_cast<int16_t>(x + 208), static_cast<int16_t>(y + 32), sheet, frame, 32, 32, 0,
                           0);
        }
    }
}

// ---- The option rows ----

void initRaceSetupOnePlayerOption(uint8_t* rdram, uint32_t task) { initOption(rdram, task, optionRows()[0]); }
void updateRaceSetupOnePlayerOption(uint8_t* rdram, uint32_t task) { updateOption(rdram, task, optionRows()[0]); }
void drawRaceSetupOnePlayerOption(uint8_t* rdram, uint32_t task) { drawOption(rdram, task, optionRows()[0]); }
void initRaceSetupTwoPlayerOption(uint8_t* rdram, uint32_t task) { initOption(rdram, task, optionRows()[1]); }
void updateRaceSetupTwoPlayerOption(uint8_t* rdram, uint32_t task) { updateOption(rdram, task, optionRows()[1]); }
void drawRaceSetupTwoPlayerOption(uint8_t* rdram, uint32_t task) { drawOption(rdram, task, optionRows()[1]); }
void initRaceSetupThreePlayerOption(uint8_t* rdram, uint32_t task) { initOption(rdram, task, optionRows()[2]); }
void updateRaceSetupThreePlayerOption(uint8_t* rdram, uint32_t task) { updateOption(rdram, task, optionRows()[2]); }
void drawRaceSetupThreePlayerOption(uint8_t* rdram, uint32_t task) { drawOption(rdram, task, optionRows()[2]); }
void initRaceSetupFourPlayerOption(uint8_t* rdram, uint32_t task) { initOption(rdram, task, optionRows()[3]); }
void updateRaceSetupFourPlayerOption(uint8_t* rdram, uint32_t task) { updateOption(rdram, task, optionRows()[3]); }
void drawRaceSetupFourPlayerOption(uint8_t* rdram, uint32_t task) { drawOption(rdram, task, optionRows()[3]); }

// ---- The cursor ----

void initRaceSetupPlayerCountCursor(uint8_t* rdram, uint32_t task) {
    // The cursor rests 24 to the left of the rows' resting x of -80. Its y of -20 is for a count
    // of 1, 4 below the first row's y.
    store(rdram, task + player_count_cursor::x, -104);
    store(rdram, task + player_count_cursor::y, -20);
    store(rdram, task + player_count_cursor::alpha, 0);
    setCallbackTaskCallback(rdram, task, addr::updateRaceSetupPlayerCountCursor);
}

void updateRaceSetupPlayerCountCursor(uint8_t* rdram, uint32_t task) {
    auto alpha = load(rdram, task + player_count_cursor::alpha);
    auto x = load(rdram, task + player_count_cursor::x);
    // Steps of 40 reach 240 after six updates, and the seventh gives 280, which is cut to 256.
    // That same update sets the input gate to 1, so the gate opens only when the cursor is fully
    // visible.
    if (alpha != kFullAlpha) {
        alpha = static_cast<int16_t>(alpha + 40);
        if (alpha > 255) {
            alpha = kFullAlpha;
            store(rdram, screenWord(rdram, race_setup_task::inputGate), 1);
        }
        // The exit code is looked at only after the fade has finished. The cursor then leaves in
        // two updates, -136 and -168, and the second one removes it.
        store(rdram, task + player_count_cursor::alpha, alpha);
    } else if (load(rdram, screenExitCode) != 0) {
        x = static_cast<int16_t>(x - 32);
        store(rdram, task + player_count_cursor::x, x);
    }
    if (x < -144) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawRaceSetupPlayerCountCursor, task);
}

void drawRaceSetupPlayerCountCursor(uint8_t* rdram, uint32_t task) {
    if (const uint32_t sheet = screenAssetBase(rdram, kRaceSetupWidgetSheetSlot); sheet != 0) {
        // The position follows the current count directly, without a slide: a count of 3 gives -20
        // + 64 = 44, beside the row at 40.
        const auto y = static_cast<int16_t>(load(rdram, task + player_count_cursor::y) + 32 * (playerCount(rdram) - 1));
        drawMenuSpriteWithAlpha(rdram, load(rdram, task + player_count_cursor::x), y, sheet, 4, 32, 32, 0,
                                static_cast<uint16_t>(load(rdram, task + player_count_cursor::alpha)), 0);
    }
}

PHC_PLAIN_FUNCTION(initRaceSetupPlayerCountPrompt)
PHC_PLAIN_FUNCTION(updateRaceSetupPlayerCountPrompt)
PHC_PLAIN_FUNCTION(drawRaceSetupPlayerCountPrompt)
PHC_PLAIN_FUNCTION(initRaceSetupOnePlayerOption)
PHC_PLAIN_FUNCTION(updateRaceSetupOnePlayerOption)
PHC_PLAIN_FUNCTION(drawRaceSetupOnePlayerOption)
PHC_PLAIN_FUNCTION(initRaceSetupTwoPlayerOption)
PHC_PLAIN_FUNCTION(updateRaceSetupTwoPlayerOption)
PHC_PLAIN_FUNCTION(drawRaceSetupTwoPlayerOption)
PHC_PLAIN_FUNCTION(initRaceSetupThreePlayerOption)
PHC_PLAIN_FUNCTION(updateRaceSetupThreePlayerOption)
PHC_PLAIN_FUNCTION(drawRaceSetupThreePlayerOption)
PHC_PLAIN_FUNCTION(initRaceSetupFourPlayerOption)
PHC_PLAIN_FUNCTION(updateRaceSetupFourPlayerOption)
PHC_PLAIN_FUNCTION(drawRaceSetupFourPlayerOption)
PHC_PLAIN_FUNCTION(initRaceSetupPlayerCountCursor)
PHC_PLAIN_FUNCTION(updateRaceSetupPlayerCountCursor)
PHC_PLAIN_FUNCTION(drawRaceSetupPlayerCountCursor)

}  // namespace game
