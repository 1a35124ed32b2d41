// The post-race continue prompt: a framed box with a heading and two options
// whose cursor the screen leaves in screenExitCode for the race flow's
// handler (0 the character select, 1 the main menu). It fades in, takes up,
// down and A or START, and fades out; no Controller Pak request is made.

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuPanels.h"
#include "game/frontend/MenuSprites.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/Viewports.h"
#include "game/screens/pak/FunctionIds.h"
#include "game/screens/pak/PakScreens.h"

namespace game {

namespace {

// Each of these masks has two bits. The tests ask for a nonzero result, so either bit alone is
// enough.
constexpr uint32_t kUp = 0x10800;
constexpr uint32_t kDown = 0x20400;
constexpr uint32_t kConfirm = 0x9000;  // A or START
constexpr uint16_t kScale = 32;
constexpr int32_t kFullLevel = 256;
constexpr int32_t kDimLevel = 96;
constexpr int32_t kPulseStep = 9;

uint32_t slotBase(const uint8_t* rdram, uint32_t slot) {
    // An empty slot gives 0, which callers take as a sign to skip that part of the drawing. The
    // handle is tested first, so no base is asked for a block that does not exist.
    const RelocatableHeapHandle handle = getAssetHandle(rdram, slot);
    return handle == kNoRelocatableHeapBlock ? 0 : getRelocatableHeapBlockBase(rdram, handle);
}

}  // namespace

PHC_STEP_FUNCTION(initControllerPakContinuePromptFlow) {
    requestMusicSequenceBank(rdram, kContinuePromptMusicBank);
    resetAllViewports(rdram);
    configureViewport(rdram, {0, 160, 120, kPakScreenViewportWidth, kPakScreenViewportHeight, kScreenWidth,
                              kScreenHeight, load(rdram, continuePromptViewportAspect)});
    store(rdram, renderSkipInterval, 0);
    // This word is the screen's fade, starting fully covered. continuePromptAlpha below is a
    // different value, the strength that the widget takes for its highlight.
    store(rdram, screenWord(rdram, continue_prompt::alphaWord), 255);
    store(rdram, screenWord(rdram, continue_prompt::cursorWord), 0);
    store(rdram, screenExitCode, 0);
    // Phase and strength are how the flow speaks to the widget, which compares them with its own
    // copies. They are set before the widget's task is created, so its first run finds valid
    // values.
    store(rdram, continuePromptPhase, kContinuePromptFadingIn);
    store(rdram, continuePromptAlpha, kFullLevel);
    PHC_CALL(loadCompressedRomAsset, kContinuePromptAssets[0].romStart, kContinuePromptAssets[0].romEnd,
             kContinuePromptAssets[0].slot);
    PHC_CALL(loadCompressedRomAsset, kContinuePromptAssets[1].romStart, kContinuePromptAssets[1].romEnd,
             kContinuePromptAssets[1].slot);
    PHC_CALL(loadCompressedRomAsset, kContinuePromptAssets[2].romStart, kContinuePromptAssets[2].romEnd,
             kContinuePromptAssets[2].slot);
    PHC_CALL(loadCompressedRomAsset, kContinuePromptAssets[3].romStart, kContinuePromptAssets[3].romEnd,
             kContinuePromptAssets[3].slot);
    initCallbackTaskScheduler(rdram, 0);
    createCallbackTask(rdram, addr::initControllerPakContinuePrompt, 0, kContinuePromptPriority);
    store(rdram, menuFadeAlpha, 255);
    setCurrentGameTaskCallback(rdram, addr::updateControllerPakContinuePromptFlow, 0);
    // The callback tasks are run in the setup pass too, after the assets are loaded and the
    // widget's task exists.
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(updateControllerPakContinuePromptFlow) {
    {
        const int32_t alpha = load(rdram, screenWord(rdram, continue_prompt::alphaWord));
        // Input is read only when the fade was already at 0 at the start of the pass. The pass
        // that brings it to 0 just opens the choice, so a press made during the fade has no
        // effect.
        if (alpha != 0) {
            const int32_t next = stepMenuFadeAlpha(rdram, alpha, kContinuePromptFadeStep, 0);
            store(rdram, screenWord(rdram, continue_prompt::alphaWord), next);
            if (next == 0) {
                store(rdram, continuePromptPhase, kContinuePromptChoosing);
            }
        } else {
            const uint32_t pressed = load(rdram, inputPressed[0]);
            const int32_t before = load(rdram, screenWord(rdram, continue_prompt::cursorWord));
            // The cursor is worked out in a local and compared at the end, so the sound is played
            // for a real change only. Pressing up on the top option is silent.
            int32_t cursor = before;
            // Up first, then down: both in one frame on the bottom option leave it there.
            if ((pressed & kUp) != 0 && cursor == 1) {
                cursor = 0;
            }
            if ((pressed & kDown) != 0 && cursor == 0) {
                cursor = 1;
            }
            store(rdram, screenWord(rdram, continue_prompt::cursorWord), cursor);
            if (cursor != before) {
                enqueueSoundEffect(rdram, 25, 50);
            }
            // Tested after the move, so down and confirm in one frame from the top option move the
            // cursor to 1 and choose 1, with both sounds.
            if ((pressed & kConfirm) != 0) {
                enqueueSoundEffect(rdram, 24, 50);
                // Until a choice is confirmed the exit code keeps the 0 stored at setup.
                store(rdram, screenExitCode, cursor);
                store(rdram, continuePromptPhase, kContinuePromptChosen);
                // The widget copies this when it sees the new phase, which ends the pulse and
                // leaves the highlight at full strength.
                store(rdram, continuePromptAlpha, kFullLevel);
                setCurrentGameTaskCallback(rdram, addr::closeControllerPakContinuePromptFlow, 0);
            }
        }
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(closeControllerPakContinuePromptFlow) {
    {
        const ScreenFadeOut fade = stepScreenFadeOut(rdram, screenWord(rdram, continue_prompt::alphaWord),
                                                     kContinuePromptFadeStep, kRaceFlowTask);
        // Closed is the phase in which the widget removes itself. It is set only once the screen
        // is covered, so the box does not vanish in view.
        if (fade == ScreenFadeOut::Covered) {
            store(rdram, continuePromptPhase, kContinuePromptClosed);
        }
        // The callback tasks are run from here only while the fade is still going on. Any other
        // result ends the pass before them.
        if (fade != ScreenFadeOut::Fading) {
            PHC_RETURN;
        }
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// ---- The widget ----

void initControllerPakContinuePrompt(uint8_t* rdram, uint32_t task) {
    // The general fields come from a table, while cursor and phase are set by hand. The phase
    // equals the shared one at this point, so the first update copies no strength and the table's
    // value stands.
    storeWidgetFields(rdram, task, continue_prompt_widget::kFields);
    store(rdram, task + continue_prompt_widget::cursor, 0);
    store(rdram, task + continue_prompt_widget::phase, kContinuePromptFadingIn);
    setCallbackTaskCallback(rdram, task, addr::updateControllerPakContinuePrompt);
}

void updateControllerPakContinuePrompt(uint8_t* rdram, uint32_t task) {
    // The shared strength is taken over only when the phase changes. Copying it on each pass would
    // set the highlight back to 256 every time and stop the pulse.
    if (load(rdram, task + continue_prompt_widget::phase) != load(rdram, continuePromptPhase)) {
        store(rdram, task + continue_prompt_widget::phase, load(rdram, continuePromptPhase));
        store(rdram, task + continue_prompt_widget::level, load(rdram, continuePromptAlpha));
    }
    const uint8_t phase = load(rdram, task + continue_prompt_widget::phase);
    // The cursor and the pulse move only while the player is choosing. In the other phases the
    // widget draws with the values it last held.
    if (phase == kContinuePromptChoosing) {
        store(rdram, task + continue_prompt_widget::cursor,
              load(rdram, screenWord(rdram, continue_prompt::cursorWord)));
        int32_t level = load(rdram, task + continue_prompt_widget::level);
        uint32_t counter = load(rdram, task + continue_prompt_widget::blink);
        // The step function changes both arguments, so they are read into wider locals first and
        // stored back in the fields' own sizes afterwards.
        stepPakHighlightPulse(level, counter, kPulseStep);
        store(rdram, task + continue_prompt_widget::level, static_cast<int16_t>(level));
        store(rdram, task + continue_prompt_widget::blink, static_cast<uint16_t>(counter));
    }
    if (phase == kContinuePromptClosed) {
        // The task leaves before the draw is queued, because the queued draw would read the fields
        // of a task already removed.
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawControllerPakContinuePrompt, task);
}

void drawControllerPakContinuePrompt(uint8_t* rdram, uint32_t task) {
    const int32_t x = load(rdram, task + continue_prompt_widget::x);
    const int32_t y = load(rdram, task + continue_prompt_widget::y);
    // Frame, heading and options each check their own slot. If one sheet is not loaded the other
    // parts can still be drawn.
    if (const uint32_t frame = slotBase(rdram, kPromptFrameSlot); frame != 0) {
        const auto piece = [&](int32_t px, int32_t py, uint16_t image) {
            drawMenuSprite(rdram, static_cast<int16_t>(px), static_cast<int16_t>(py), frame, image, kScale, kScale, 0,
                           0);
        };
        piece(x - 4, y - 4, 2);
        piece(x + 212, y - 4, 4);
        // Fourteen columns from x to x + 208 meet the right edge at x + 212. The bottom row at y +
        // 36 overlaps the last of the three side rows, which starts at y + 32.
        for (int32_t k = 0; k < 14; ++k) {
            piece(x + 16 * k, y - 4, 3);
            piece(x + 16 * k, y + 36, 8);
        }
        piece(x - 4, y + 36, 7);
        piece(x + 212, y + 36, 9);
        for (int32_t r = 0; r < 3; ++r) {
            piece(x - 4, y + 16 * r, 5);
            piece(x + 212, y + 16 * r, 6);
            for (int32_t k = 0; k < 14; ++k) {
                piece(x + 16 * k, y + 16 * r, 11);
            }
        }
    }
    // The heading's font must be loaded: the walker reads its image table.
    if (slotBase(rdram, kPakLargeFontSlot) != 0) {
        drawMenuGlyphScript(rdram, static_cast<int16_t>(x + 48), static_cast<int16_t>(y), continuePromptHeadingScript,
                            0, kFullLevel, 0);
    }
    const uint32_t options = slotBase(rdram, kPromptPartsSlot);
    // The options and the highlight share this sheet, so without it nothing is left to draw.
    if (options == 0) {
        return;
    }
    // Any value other than 0 counts as the second option, so the highlight cannot land outside the
    // two rows.
    const int32_t cursor = load(rdram, task + continue_prompt_widget::cursor) == 0 ? 0 : 1;
    const auto option = [&](int32_t py, uint16_t image, int32_t level) {
        drawMenuSpriteWithAlpha(rdram, static_cast<int16_t>(x + 76), static_cast<int16_t>(py), options, image, kScale,
                                kScale, 0, static_cast<uint16_t>(level), 0);
    };
    // The option under the cursor is drawn at 256 and the other at 96, so the choice can be seen
    // even at the weak point of the pulse.
    option(y + 16, 23, cursor == 0 ? kFullLevel : kDimLevel);
    option(y + 32, 24, cursor == 1 ? kFullLevel : kDimLevel);
    // Drawn last, over the options, at y + 16 or y + 32, the same rows as the two above. If the
    // rows move, this one has to follow.
    option(y + 16 + 16 * cursor, 18, load(rdram, task + continue_prompt_widget::level));
}

PHC_PLAIN_FUNCTION(initControllerPakContinuePrompt)
PHC_PLAIN_FUNCTION(updateControllerPakContinuePrompt)
PHC_PLAIN_FUNCTION(drawControllerPakContinuePrompt)

}  // namespace game
