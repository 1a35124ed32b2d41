// The character select's two other widgets: the tokens that fly a confirmed
// character from the roster to the player's panel (and slide the panels out
// when the players go on), and the banner with the intro text and the final
// question, which also writes the screen's phase.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuSprites.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/characters/CharacterSelect.h"
#include "game/screens/characters/FunctionIds.h"

namespace game {

namespace {

// Moves the tokens and the banner one step per widget pass and queues their drawing. Both widgets
// keep a working copy in their task's user area and trade it with CharacterSelectState: they take
// over what the screen's phase code wrote, advance it, and write the result back for the next
// pass. The tokens also read and move the panel frames' positions, found through menuWidgetTasks
// entry 2. The draw functions change no state and show what the last update left.
constexpr int16_t kFullAlpha = 256;
constexpr int16_t kBannerStep = 48;
constexpr int16_t kTokenOffsetX = 56;
constexpr int16_t kTokenOffsetY = 24;
constexpr int16_t kTokenFullScale = 32;
constexpr int16_t kPanelGoneX = -276;
constexpr int kSlideStepsPerPass = 16;

uint32_t panelFrames(const uint8_t* rdram) { return load(rdram, menuWidgetTasks[2]); }
int16_t s16(const uint8_t* rdram, Cell<int16_t> cell) { return load(rdram, cell); }
void setS16(uint8_t* rdram, Cell<int16_t> cell, int32_t value) { store(rdram, cell, static_cast<int16_t>(value)); }

// Token i's first pass: from its roster place towards panel i.
void startFlight(uint8_t* rdram, uint32_t task, uint32_t frames, uint32_t i) {
    const uint32_t r = characterSelectRosterIndex(rdram, i);
    // Roster icons are 32 pixels apart: index 0 starts at -64 and index 3 at 32, with the extra
    // character at -112, left of the others.
    const int32_t startX = r == kExtraCharacterRosterIndex ? -112 : 32 * static_cast<int32_t>(r) - 64;
    const int32_t startY = -8;
    const int32_t targetX = s16(rdram, frames + panel_frames::x.at(i)) + kTokenOffsetX;
    const int32_t targetY = s16(rdram, frames + panel_frames::y.at(i)) + kTokenOffsetY;
    int32_t dx = targetX - startX;
    int32_t dy = targetY - startY;
    int32_t stepX = 1;
    if (dx < 0) {
        stepX = -1;
        dx = -dx;
    }
    if (dy < 0) {
        dy = -dy;
    }
    // The longer axis moves on every step and the shorter one now and then. Equal distances count
    // as horizontal.
    const bool vertical = dx < dy;
    const int32_t longer = vertical ? dy : dx;
    setS16(rdram, task + tokens::distanceX.at(i), dx);
    setS16(rdram, task + tokens::distanceY.at(i), dy);
    setS16(rdram, task + tokens::stepX.at(i), stepX);
    store(rdram, task + tokens::verticalLonger.at(i), vertical ? 1 : 0);
    // Spreads the growth from scale 1 to 32 over the flight. For a longer distance of 96 the token
    // grows every 3 steps and is full at step 93, just before it lands.
    store(rdram, task + tokens::growInterval.at(i), static_cast<uint8_t>(longer / 32));
    // A quarter of the way per pass, rounded down: 96 pixels take four passes of 24 steps, while
    // 102 pixels at 25 a pass need a fifth.
    setS16(rdram, task + tokens::stepsPerPass.at(i), longer / 4);
    setS16(rdram, task + tokens::x.at(i), startX);
    setS16(rdram, task + tokens::y.at(i), startY);
    setS16(rdram, task + tokens::scale.at(i), 1);
    setS16(rdram, task + tokens::steps.at(i), 0);
    setS16(rdram, task + tokens::error.at(i), 0);
    store(rdram, task + tokens::state.at(i), kTokenFlying);
}

// One pass of token i's flight: up to steps-per-pass steps of the line.
void fly(uint8_t* rdram, uint32_t task, uint32_t frames, uint32_t i) {
    const int32_t targetX = s16(rdram, frames + panel_frames::x.at(i)) + kTokenOffsetX;
    const int32_t targetY = s16(rdram, frames + panel_frames::y.at(i)) + kTokenOffsetY;
    // Odd players' tokens fly down and even players' up, so their panels must lie below and above
    // the roster row for the target to be met.
    const int32_t stepY = i % 2 == 1 ? 1 : -1;
    const int32_t stepX = s16(rdram, task + tokens::stepX.at(i));
    const int32_t dx = s16(rdram, task + tokens::distanceX.at(i));
    const int32_t dy = s16(rdram, task + tokens::distanceY.at(i));
    const bool vertical = load(rdram, task + tokens::verticalLonger.at(i)) != 0;
    const uint8_t grow = load(rdram, task + tokens::growInterval.at(i));
    const int32_t perPass = s16(rdram, task + tokens::stepsPerPass.at(i));
    int32_t x = s16(rdram, task + tokens::x.at(i));
    int32_t y = s16(rdram, task + tokens::y.at(i));
    int32_t error = s16(rdram, task + tokens::error.at(i));
    int32_t scale = s16(rdram, task + tokens::scale.at(i));
    int32_t steps = s16(rdram, task + tokens::steps.at(i));
    for (int32_t n = 0; n < perPass; ++n) {
        if (vertical) {
            y += stepY;
            error += dx;
            if (error >= dy) {
                error -= dy;
                x += stepX;
            }
        } else {
            x += stepX;
            error += dy;
            if (error >= dx) {
                error -= dx;
                y += stepY;
            }
        }
        steps = static_cast<int16_t>(steps + 1);
        // A flight shorter than 32 pixels (only from a stored state) has no
        // grow interval: the token keeps its size rather than dividing by 0.
        if (grow != 0 && steps % grow == 0 && scale < kTokenFullScale) {
            ++scale;
        }
        // Both coordinates must match; since the longer axis moves one pixel a step, that happens
        // on its last step. Setting the full scale here also covers a flight without a grow
        // interval.
        if (x == targetX && y == targetY) {
            store(rdram, task + tokens::state.at(i), kTokenArrived);
            scale = kTokenFullScale;
            break;
        }
    }
    // The locals go back even when the flight ends early, so an arrived token is stored at its
    // exact target.
    setS16(rdram, task + tokens::x.at(i), x);
    setS16(rdram, task + tokens::y.at(i), y);
    setS16(rdram, task + tokens::error.at(i), error);
    setS16(rdram, task + tokens::scale.at(i), scale);
    setS16(rdram, task + tokens::steps.at(i), steps);
}

// Up to 16 slide steps of the panels and tokens outwards; panel 0 at -276
// ends the slide (state 4).
void slideOut(uint8_t* rdram, uint32_t task, uint32_t frames) {
    for (int n = 0; n < kSlideStepsPerPass; ++n) {
        uint32_t accumulator = phc::guest::load(rdram, frames + panel_frames::accumulator);
        accumulator = (accumulator + static_cast<uint16_t>(s16(rdram, frames + panel_frames::exitSlopeY))) & 0xFFFF;
        const auto slopeX = static_cast<uint32_t>(static_cast<uint16_t>(s16(rdram, frames + panel_frames::exitSlopeX)));
        for (uint32_t k = 0; k < 4; ++k) {
            const Cell<int16_t> xCell = frames + panel_frames::x.at(k);
            const Cell<int16_t> yCell = frames + panel_frames::y.at(k);
            setS16(rdram, xCell, s16(rdram, xCell) + (k < 2 ? -1 : 1));
            if (accumulator >= slopeX) {
                setS16(rdram, yCell, s16(rdram, yCell) + (k % 2 == 0 ? -1 : 1));
                // Subtracted only after the last panel, so that all four compare the same value
                // and move in y on the same step. Doing it earlier would leave the later panels
                // behind.
                if (k == 3) {
                    accumulator = (accumulator - slopeX) & 0xFFFF;
                }
            }
            // The tokens are set from the panels and not moved on their own, which keeps them at
            // the same offset where their flight ended.
            setS16(rdram, task + tokens::x.at(k), s16(rdram, xCell) + kTokenOffsetX);
            setS16(rdram, task + tokens::y.at(k), s16(rdram, yCell) + kTokenOffsetY);
        }
        phc::guest::store(rdram, frames + panel_frames::accumulator, static_cast<uint16_t>(accumulator));
        if (s16(rdram, frames + panel_frames::x[0]) <= kPanelGoneX) {
            // The update slides only in state 3, so this also ends the calls to this function.
            store(rdram, frames + panel_frames::state, 4);
            break;
        }
    }
}

// Draws one sheet frame at scale 32 with the given alpha, and nothing while the slot has no sheet
// address.
void bannerPiece(uint8_t* rdram, uint32_t slot, int32_t x, int32_t y, uint16_t frame, int32_t alpha) {
    if (const uint32_t sheet = screenAssetBase(rdram, slot); sheet != 0) {
        drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet, frame, 32, 32, 0,
                                static_cast<uint16_t>(alpha), 0);
    }
}

}  // namespace

// ---- Tokens ----

void initCharacterSelectSelectedCharacterTokens(uint8_t* rdram, uint32_t task) {
    setCallbackTaskCallback(rdram, task, addr::updateCharacterSelectSelectedCharacterTokens);
}

// The shared state is read, advanced and written back for each player. The screen asks for a start
// or clears the state, and this widget answers with flying and arrived. Start and flying are told
// apart by the value read before the step, so one pass does not do both.
void updateCharacterSelectSelectedCharacterTokens(uint8_t* rdram, uint32_t task) {
    const uint32_t frames = panelFrames(rdram);
    for (uint32_t i = 0; i < characterSelectPlayers(rdram); ++i) {
        const uint8_t published = load(rdram, characterSelectState + character_select::tokenStates.at(i));
        // The shared record wins over the widget's copy, which is how a cancel in mid-flight
        // reaches the token.
        if (published != load(rdram, task + tokens::state.at(i))) {
            store(rdram, task + tokens::state.at(i), published);
        }
        // Without the panel frames task there is no target to aim at, so a requested start stays
        // pending.
        if (frames != 0) {
            const uint8_t token = load(rdram, task + tokens::state.at(i));
            if (token == kTokenStart) {
                startFlight(rdram, task, frames, i);
            } else if (token == kTokenFlying) {
                fly(rdram, task, frames, i);
            }
        }
        store(rdram, characterSelectState + character_select::tokenStates.at(i),
              load(rdram, task + tokens::state.at(i)));
    }
    // State 3 means that the panels are leaving. The slide moves tokens and panels together, so it
    // is done here and not in the loop over players.
    if (frames != 0 && load(rdram, frames + panel_frames::state) == 3) {
        slideOut(rdram, task, frames);
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCharacterSelectSelectedCharacterTokens, task);
}

void drawCharacterSelectSelectedCharacterTokens(uint8_t* rdram, uint32_t task) {
    for (uint32_t i = 0; i < characterSelectPlayers(rdram); ++i) {
        // Goes by the confirm byte and not the token state, so a token disappears as soon as its
        // player takes the confirm back.
        if (load(rdram, racePlayerRecord(i) + kConfirmed) == 0) {
            continue;
        }
        if (const uint32_t sheet = screenAssetBase(rdram, kCharacterSelectWidgetSheetSlot); sheet != 0) {
            const auto scale = static_cast<uint16_t>(s16(rdram, task + tokens::scale.at(i)));
            drawMenuSprite(rdram, s16(rdram, task + tokens::x.at(i)), s16(rdram, task + tokens::y.at(i)), sheet, 13,
                           scale, scale, 0, 0);
        }
    }
}

// ---- Banner ----

void initCharacterSelectConfirmationBanner(uint8_t* rdram, uint32_t task) {
    store(rdram, task + banner::x, -112);
    store(rdram, task + banner::y, -28);
    store(rdram, task + banner::progress, 0);
    // Equal to kCharacterSelectFadingIn, the phase the entry leaves in the record, so the first
    // update sees no change.
    store(rdram, task + banner::state, 0);
    setCallbackTaskCallback(rdram, task, addr::updateCharacterSelectConfirmationBanner);
}

// Takes over a phase the screen has changed, advances the fade or the running effect, then writes
// phase and progress back. The screen's own write has to come before this in the pass, or the copy
// stored at the end would overwrite it.
void updateCharacterSelectConfirmationBanner(uint8_t* rdram, uint32_t task) {
    uint8_t bannerState = load(rdram, task + banner::state);
    int32_t progress = s16(rdram, task + banner::progress);
    const uint8_t phase = load(rdram, characterSelectState + character_select::phase);
    // Progress and pulse seeds are read from the record on a change of phase only; a value written
    // there without one is replaced by the widget's copy below.
    if (phase != bannerState) {
        bannerState = phase;
        progress = s16(rdram, characterSelectState + character_select::bannerProgress);
        store(rdram, task + banner::pulse, load(rdram, characterSelectState + character_select::pulseCounterSeed));
        store(rdram, task + banner::pulseAlpha, s16(rdram, characterSelectState + character_select::pulseAlphaSeed));
    }
    store(rdram, task + banner::cursor, load(rdram, characterSelectState + character_select::questionCursor));
    // While the fade-in runs nothing moves. Otherwise progress goes towards 256 for the intro and
    // the question and towards 0 for the rest; the effects in the other branches start once it has
    // reached 256.
    if (progress != kFullAlpha && bannerState != kCharacterSelectFadingIn) {
        if (bannerState == kCharacterSelectIntro || bannerState == kCharacterSelectQuestion) {
            // Capped so that 240 + 48 ends on 256 and not 288: the screen compares with exactly
            // 256 before it accepts input.
            progress = progress + kBannerStep > kFullAlpha ? kFullAlpha : progress + kBannerStep;
        } else {
            progress = progress - kBannerStep < 0 ? 0 : progress - kBannerStep;
        }
    } else if (bannerState == kCharacterSelectIntro) {
        store(rdram, task + banner::blink, static_cast<uint8_t>((load(rdram, task + banner::blink) + 1) % 16));
    } else if (bannerState == kCharacterSelectIntroDismissed) {
        // Runs once for a dismissal: 256 drops to 219, the phase becomes selecting, and later
        // passes take off 48 each until 0. The mailbox value 1 tells the panel frames to open.
        progress = progress - 37 < 0 ? 0 : progress - 37;
        bannerState = kCharacterSelectSelecting;
        store(rdram, characterSelectState + character_select::panelMailbox, 1);
        store(rdram, screenExitCode, 99);
    } else if (bannerState == kCharacterSelectQuestion) {
        const uint8_t pulse = load(rdram, task + banner::pulse);
        const int16_t alpha = s16(rdram, task + banner::pulseAlpha);
        // Sixteen passes down by 9 and sixteen up: from 256 to 112 and back, which closes the
        // cycle when the counter wraps at 32.
        setS16(rdram, task + banner::pulseAlpha, pulse <= 15 ? alpha - 9 : alpha + 9);
        store(rdram, task + banner::pulse, static_cast<uint8_t>((pulse + 1) % 32));
    }
    store(rdram, task + banner::state, bannerState);
    setS16(rdram, task + banner::progress, progress);
    store(rdram, characterSelectState + character_select::phase, bannerState);
    setS16(rdram, characterSelectState + character_select::bannerProgress, progress);
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCharacterSelectConfirmationBanner, task);
}

void drawCharacterSelectConfirmationBanner(uint8_t* rdram, uint32_t task) {
    const uint8_t bannerState = load(rdram, task + banner::state);
    // The box is not drawn from the moment selecting begins, although progress is still running
    // down to 0.
    if (bannerState == kCharacterSelectSelecting) {
        return;
    }
    const int32_t x = s16(rdram, task + banner::x);
    const int32_t y = s16(rdram, task + banner::y);
    const int32_t progress = s16(rdram, task + banner::progress);
    const uint32_t frameSlot = kCharacterSelectWindowFrameSlot;
    bannerPiece(rdram, frameSlot, x - 4, y - 4, 2, progress);
    bannerPiece(rdram, frameSlot, x + 212, y - 4, 4, progress);
    // Fourteen columns, 16 pixels apart, for the top and bottom edges; the fill below uses the
    // same columns over three rows.
    for (int32_t c = 0; c <= 208; c += 16) {
        bannerPiece(rdram, frameSlot, x + c, y - 4, 3, progress);
        bannerPiece(rdram, frameSlot, x + c, y + 36, 8, progress);
    }
    bannerPiece(rdram, frameSlot, x - 4, y + 36, 7, progress);
    bannerPiece(rdram, frameSlot, x + 212, y + 36, 9, progress);
    for (int32_t r = 0; r <= 32; r += 16) {
        bannerPiece(rdram, frameSlot, x - 4, y + r, 5, progress);
        bannerPiece(rdram, frameSlot, x + 212, y + r, 6, progress);
        for (int32_t c = 0; c <= 208; c += 16) {
            bannerPiece(rdram, frameSlot, x + c, y + r, 11, progress);
        }
    }
    if (const uint32_t scripts = screenDataAddress(ScreenData::characterSelectBannerScripts); scripts != 0) {
        // The two scripts lie one after the other, so the question's begins 56 bytes in. The
        // intro's is used for the other phases drawn here.
        const uint32_t entry = bannerState == kCharacterSelectQuestion ? 1 : 0;
        drawMenuGlyphScript(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y),
                            scripts + kCharacterSelectBannerScriptSize * entry, 0, static_cast<uint16_t>(progress), 0);
    }
    if (bannerState == kCharacterSelectQuestion) {
        const uint8_t cursor = load(rdram, task + banner::cursor);
        const uint32_t sheet = kCharacterSelectWidgetSheetSlot;
        // The first answer fades in with the box and then shows 256 if chosen or 96 if not. The
        // second stops at 96 on the way, as the cursor rests on the first answer until input is
        // accepted at 256.
        const int32_t first = progress != kFullAlpha ? progress : (cursor == 0 ? kFullAlpha : 96);
        const int32_t second = progress < 96 ? progress : (cursor == 1 ? kFullAlpha : 96);
        // The pulse starts from its seed of 256 once the box is at 256, so the highlight passes
        // from fade to pulse without a jump.
        const int32_t highlight = progress != kFullAlpha ? progress : s16(rdram, task + banner::pulseAlpha);
        bannerPiece(rdram, sheet, x + 76, y + 16, 23, first);
        bannerPiece(rdram, sheet, x + 76, y + 32, 24, second);
        // The offset of 16 per cursor step puts the highlight on the row of the chosen answer, y +
        // 16 or y + 32.
        bannerPiece(rdram, sheet, x + 76, y + 16 + 16 * cursor, 18, highlight);
    } else if (bannerState == kCharacterSelectIntro) {
        if (const uint32_t sheet = screenAssetBase(rdram, kCharacterSelectWidgetSheetSlot); sheet != 0) {
            // The blink counter runs 0..15, which shows each of the two frames for eight passes.
            const uint16_t frame = load(rdram, task + banner::blink) < 8 ? 5 : 6;
            drawMenuSprite(rdram, static_cast<int16_t>(x + 208), static_cast<int16_t>(y + 32), sheet, frame, 32, 32, 0,
                           0);
        }
    }
}

PHC_PLAIN_FUNCTION(initCharacterSelectSelectedCharacterTokens)
PHC_PLAIN_FUNCTION(updateCharacterSelectSelectedCharacterTokens)
PHC_PLAIN_FUNCTION(drawCharacterSelectSelectedCharacterTokens)
PHC_PLAIN_FUNCTION(initCharacterSelectConfirmationBanner)
PHC_PLAIN_FUNCTION(updateCharacterSelectConfirmationBanner)
PHC_PLAIN_FUNCTION(drawCharacterSelectConfirmationBanner)

}  // namespace game
