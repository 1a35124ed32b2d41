// The rumble check prompt's phases and its panel drawing.

#include "game/screens/pak/RumbleCheckPrompt.h"

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuSprites.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/ControllerInput.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/pak/FunctionIds.h"

namespace game {

namespace {

namespace prompt = rumble_check_prompt;

// The body columns run from x to x + 208 in steps of 16, here from -112 to 96.
constexpr int16_t kInitialX = -112;
constexpr int16_t kInitialY = -28;
// Phase 6 has no branch in the update, so the prompt idles at alpha 0 until the mailbox asks for
// another phase.
constexpr uint8_t kInitialPhase = 6;
constexpr int32_t kFullAlpha = 256;
// A fade takes seven updates. Going in, alpha runs 40, 80 and so on to 240, and 280 is cut to 256;
// going out it runs 216, 176 and so on to 16, and -24 is cut to 0.
constexpr int32_t kFadeStep = 40;
// Sixteen steps of 9 take the cursor from 256 down to 112, and sixteen more bring it back to 256.
constexpr int32_t kPulseStep = 9;
constexpr int32_t kDimAlpha = 96;
constexpr uint16_t kSpriteScale = 32;

// These values are also what the owner writes into the mailbox, so they must stay as they are.
// Value 6 is kInitialPhase.
enum Phase : uint8_t {
    kFadeIn = 0,
    kMessage = 1,
    kHeldMessage = 2,
    kMessageAfterFadeIn = 3,
    kFadeOut = 4,
    kRemoved = 5,
    kHeld = 7,
    kPortResults = 8,
    kChoice = 9,
};

int16_t field(const uint8_t* rdram, uint32_t task, Field<int16_t> field) { return load(rdram, task + field); }

uint32_t assetSheet(const uint8_t* rdram, uint32_t slot) {
    // The block is looked up through its handle at each draw, because a block on the relocatable
    // heap can move between frames.
    return getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot));
}

void drawPanel(uint8_t* rdram, int16_t x, int16_t y, int16_t e, uint16_t alpha) {
    const uint32_t sheet = assetSheet(rdram, kRumbleCheckPanelAssetSlot);
    const auto piece = [&](int32_t px, int32_t py, uint16_t image) {
        drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(px), static_cast<int16_t>(py), sheet, image, kSpriteScale,
                                kSpriteScale, 0, alpha, 0);
    };
    // e pushes just the top and bottom edges outward; the sides and the fill keep their three
    // rows. With y = -28 the edges lie at -32 and 8, and with e = 8 at -40 and 16.
    const int32_t top = y - e - 4;
    const int32_t bottom = y + e + 36;
    piece(x - 4, top, 2);
    piece(x + 212, top, 4);
    for (int32_t k = 0; k <= 208; k += 16) {
        piece(x + k, top, 3);
    }
    for (int32_t k = 0; k <= 208; k += 16) {
        piece(x + k, bottom, 8);
    }
    piece(x - 4, bottom, 7);
    piece(x + 212, bottom, 9);
    for (int32_t r = 0; r <= 32; r += 16) {
        piece(x - 4, y + r, 5);
    }
    for (int32_t r = 0; r <= 32; r += 16) {
        piece(x + 212, y + r, 6);
    }
    // The fill is 14 columns by 3 rows, 42 pieces of image 11.
    for (int32_t k = 0; k <= 208; k += 16) {
        for (int32_t r = 0; r <= 32; r += 16) {
            piece(x + k, y + r, 11);
        }
    }
}

}  // namespace

void initControllerPakRumbleCheckPrompt(uint8_t* rdram, uint32_t task) {
    store(rdram, task + prompt::panelX, kInitialX);
    store(rdram, task + prompt::panelY, kInitialY);
    store(rdram, task + prompt::panelAlpha, 0);
    store(rdram, task + prompt::cursorAlpha, 0);
    store(rdram, task + prompt::frameCounter, 0);
    store(rdram, task + prompt::phase, kInitialPhase);
    store(rdram, task + prompt::messageIndex, 0);
    setCallbackTaskCallback(rdram, task, addr::updateControllerPakRumbleCheckPrompt);
}

void updateControllerPakRumbleCheckPrompt(uint8_t* rdram, uint32_t task) {
    // The mailbox is compared with the record's own phase, so a request takes effect once. A new
    // message number written without a phase change is not picked up.
    const uint8_t wanted = load(rdram, rumbleCheckPromptPhaseMailbox);
    if (wanted != load(rdram, task + prompt::phase)) {
        store(rdram, task + prompt::phase, wanted);
        store(rdram, task + prompt::frameCounter, 0);
        // Entering a phase with the counter at 0 and the cursor at full alpha is what keeps the
        // pulse of phase 9 between 112 and 256.
        store(rdram, task + prompt::cursorAlpha, kFullAlpha);
        store(rdram, task + prompt::messageIndex, load(rdram, rumbleCheckPromptMessage));
    }

    const uint8_t phase = load(rdram, task + prompt::phase);
    const uint16_t counter = load(rdram, task + prompt::frameCounter);
    if (phase == kFadeIn) {
        const int32_t alpha = field(rdram, task, prompt::panelAlpha) + kFadeStep;
        if (alpha >= kFullAlpha) {
            store(rdram, task + prompt::panelAlpha, kFullAlpha);
            // The widget leaves the fade by itself here, and the write-back below tells the owner
            // which message phase it chose.
            store(rdram, task + prompt::phase,
                  load(rdram, rumbleCheckPromptAfterFadeIn) == 1 ? kMessageAfterFadeIn : kMessage);
        } else {
            store(rdram, task + prompt::panelAlpha, static_cast<int16_t>(alpha));
        }
    } else if (phase == kMessage || phase == kMessageAfterFadeIn || phase == kPortResults) {
        // The counter wraps from 15 to 0, giving the draw a 16-frame cycle for its blinking
        // sprite.
        store(rdram, task + prompt::frameCounter, static_cast<uint16_t>((counter + 1) & 15));
    } else if (phase == kHeldMessage || phase == kHeld) {
        store(rdram, task + prompt::frameCounter, 0);
    } else if (phase == kFadeOut) {
        const int32_t alpha = field(rdram, task, prompt::panelAlpha) - kFadeStep;
        if (alpha < 1) {
            store(rdram, task + prompt::panelAlpha, 0);
            store(rdram, task + prompt::phase, kRemoved);
        } else {
            store(rdram, task + prompt::panelAlpha, static_cast<int16_t>(alpha));
        }
    } else if (phase == kChoice) {
        // Counts 0 to 15 darken the cursor and 16 to 31 brighten it by the same amount, so it is
        // back at its starting alpha when the counter wraps.
        const int32_t cursor = field(rdram, task, prompt::cursorAlpha) + (counter < 16 ? -kPulseStep : kPulseStep);
        store(rdram, task + prompt::cursorAlpha, static_cast<int16_t>(cursor));
        store(rdram, task + prompt::frameCounter, static_cast<uint16_t>((counter + 1) & 31));
    }

    // This must follow the phase code. If the mailbox still held 0 after a finished fade-in, the
    // next update would take it for a new request and start phase 0 again.
    store(rdram, rumbleCheckPromptPhaseMailbox, load(rdram, task + prompt::phase));
    if (load(rdram, task + prompt::phase) == kRemoved) {
        // Returning before the draw is queued keeps a draw callback from being given the record of
        // a removed task. The mailbox keeps the value 5, which the owner can read as the end of
        // the prompt.
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawControllerPakRumbleCheckPrompt, task);
}

void drawControllerPakRumbleCheckPrompt(uint8_t* rdram, uint32_t task) {
    const int16_t x = field(rdram, task, prompt::panelX);
    const int16_t y = field(rdram, task, prompt::panelY);
    const uint16_t alpha = static_cast<uint16_t>(field(rdram, task, prompt::panelAlpha));
    const uint8_t phase = load(rdram, task + prompt::phase);
    // The port results need four text rows, so the panel's edges move 8 further out for that
    // phase.
    const int16_t e = phase == kPortResults ? 8 : 0;
    drawPanel(rdram, x, y, e, alpha);

    if (phase != kPortResults) {
        // Message 2 starts 208 bytes in, at 0x800B7F48. Four messages of 104 bytes fill the space
        // up to rumbleCheckNoRumblePakScript.
        const uint32_t script = rumbleCheckPromptMessageScripts +
                                kRumbleCheckPromptMessageStride * load(rdram, task + prompt::messageIndex);
        drawMenuGlyphScript(rdram, x, y, script, 0, alpha, 0);
    } else {
        const uint8_t players = load(rdram, raceSession + race_session::playerCount);
        const uint32_t label = task + prompt::labelScript;
        for (uint32_t port = 0; port < kControllerPortCount; ++port) {
            // The label shows port + 1 as its changing code, so port 0 uses code 1. The script is
            // written into the task's record because the drawing call takes its script as an
            // address in rdram.
            const uint16_t codes[] = {glyph_script::kPaletteChange, 7, static_cast<uint16_t>(port + 1), 25,
                                      glyph_script::kEnd};
            for (uint32_t i = 0; i < 5; ++i) {
                store_u16(rdram, label + 2 * i, codes[i]);
            }
            const bool playing = port < players;
            // Ports without a player use a fixed dim alpha of 96, independent of the panel's own
            // alpha.
            const uint16_t rowAlpha = playing ? alpha : static_cast<uint16_t>(kDimAlpha);
            // The player test comes first, so the Rumble Pak flag of a port nobody plays on has no
            // effect on the text.
            const uint32_t status = !playing                                    ? rumbleCheckPortNotPlayingScript
                                    : load(rdram, rumblePakFlags.at(port)) == 1 ? rumbleCheckRumblePakFoundScript
                                                                                : rumbleCheckNoRumblePakScript;
            // With y = -28 the four rows lie at -36, -20, -4 and 12.
            const int16_t rowY = static_cast<int16_t>(y - 8 + 16 * static_cast<int32_t>(port));
            drawMenuGlyphScript(rdram, static_cast<int16_t>(x + 16), rowY, label, 0, rowAlpha, 0);
            drawMenuGlyphScript(rdram, static_cast<int16_t>(x + 64), rowY, status, 0, rowAlpha, 0);
        }
    }

    const uint32_t options = assetSheet(rdram, kRumbleCheckOptionAssetSlot);
    if (phase == kChoice) {
        // Any nonzero choice counts as the second option, so the row offset below is 0 or 16.
        const uint8_t choice = load(rdram, rumbleCheckPromptChoice) == 0 ? 0 : 1;
        drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(x + 76), static_cast<int16_t>(y + 16), options, 23,
                                kSpriteScale, kSpriteScale, 0, choice == 0 ? kFullAlpha : kDimAlpha, 0);
        drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(x + 76), static_cast<int16_t>(y + 32), options, 24,
                                kSpriteScale, kSpriteScale, 0, choice == 1 ? kFullAlpha : kDimAlpha, 0);
        // The pulsing cursor is drawn after both options, on the row of the chosen one: y + 16 or
        // y + 32.
        drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(x + 76), static_cast<int16_t>(y + 16 + 16 * choice),
                                options, 18, kSpriteScale, kSpriteScale, 0,
                                static_cast<uint16_t>(field(rdram, task, prompt::cursorAlpha)), 0);
    }
    if (phase == kMessage || phase == kMessageAfterFadeIn || phase == kPortResults) {
        // Image 5 shows for counts 0 to 7 and image 6 for 8 to 15. The held phases 2 and 7 skip
        // this sprite.
        const uint16_t image = load(rdram, task + prompt::frameCounter) < 8 ? 5 : 6;
        drawMenuSprite(rdram, static_cast<int16_t>(x + 208), static_cast<int16_t>(y + e + 32), options, image,
                       kSpriteScale, kSpriteScale, 0, 0);
    }
}

PHC_PLAIN_FUNCTION(initControllerPakRumbleCheckPrompt)
PHC_PLAIN_FUNCTION(updateControllerPakRumbleCheckPrompt)
PHC_PLAIN_FUNCTION(drawControllerPakRumbleCheckPrompt)

}  // namespace game
