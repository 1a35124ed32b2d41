// The three widgets that frame the ending credits: the logo that wipes open
// once the fade-in has cleared and closes again at phase 0x42 (then writes
// 0x43), and the snowflake and snowboard icons that spin at fixed phases.
// Every state queues its widget's draw every frame, also when it switches.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuTilemapSprites.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/credits/EndingCredits.h"
#include "game/screens/credits/EndingCreditsMemoryMap.h"
#include "game/screens/credits/FunctionIds.h"

namespace game {

namespace {

// Runs three small state machines, each a callback task whose installed update callback is its
// current state. An init fills the widget's tilemap record and fields and installs the first
// update; the updates watch the shared endingCreditsPhase, move an offset, install the next state
// when due and queue a draw that later reads the fields back. The logo's close is the one place
// here that writes the phase. The snowboard states also share endingSpinStep, which has to be set
// (at phases 16 and 51) before the spins that read it. Phases are tested for equality, so a value
// that passes between two updates goes unseen.
constexpr int16_t kLogoClosedOffset = 16;
constexpr int16_t kLogoOpenOffset = 96;
constexpr int16_t kLogoOpenDelay = 120;
// One full turn of either icon. A turn takes 320 updates at 1 per update, 40 at 8 and 16 at 20;
// both snowboard steps divide 320, so a spin that starts on 0 or 320 comes back to its end
// exactly.
constexpr int16_t kIconSpinWidth = 320;
constexpr int16_t kSnowflakeOffset = 496;
constexpr int16_t kSnowboardFirstOffset = 16;
constexpr int16_t kSnowboardSpinOffset = 256;
constexpr uint8_t kFastSpinStep = 20;
constexpr uint8_t kSecondSpinStep = 8;
// Used directly by the reset and slow spins, which therefore ignore endingSpinStep and whatever
// the earlier spin left in it.
constexpr int16_t kResetSpinStep = 8;

uint16_t phase(const uint8_t* rdram) { return load(rdram, endingCreditsPhase); }
int16_t field(const uint8_t* rdram, uint32_t task, Field<int16_t> offset) { return load(rdram, task + offset); }
// Takes an int32_t because the callers' sums are promoted to int; the narrowing back to 16 bits
// happens here, in one place.
void setField(uint8_t* rdram, uint32_t task, Field<int16_t> offset, int32_t value) {
    store(rdram, task + offset, static_cast<int16_t>(value));
}

// Points the widget's tilemap record at the tilemap of `slot`.
void initTilemap(uint8_t* rdram, uint32_t task, uint32_t slot) {
    // The asset handle is turned into an address once, when a widget's init runs; the later
    // updates and draws work from the record alone.
    initMenuTilemapSprite(rdram, task + ending_transition_widget::tilemap,
                          getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot)));
}

// The icons have a render queue of their own, apart from the one that the logo is put on.
void queueIcon(uint8_t* rdram, uint32_t task, uint32_t draw) {
    addRenderCallback(rdram, endingIconRenderQueue, draw, task);
}
// The logo shares endingSpriteRenderQueue with the ending's sprite effects.
void queueLogo(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, endingSpriteRenderQueue, addr::drawEndingCreditsTransitionLogoWipe, task);
}
void queueSnowboard(uint8_t* rdram, uint32_t task) {
    queueIcon(rdram, task, addr::drawEndingCreditsTransitionSnowboardIcon);
}
void queueSnowflake(uint8_t* rdram, uint32_t task) {
    queueIcon(rdram, task, addr::drawEndingCreditsTransitionSnowflakeIcon);
}

// The icons draw 8-bit tiles (mode 1), the logo 4-bit ones (mode 0); the
// widget's x and y go to the tilemap draw as the sizes its map wraps at.
void drawWidget(uint8_t* rdram, uint32_t task, uint8_t mode) {
    // Runs from the render queue and not from the updates, so it sees the fields as the last
    // update left them, including any change made after that update queued the draw.
    drawMenuTilemapSprite(rdram, task + ending_transition_widget::tilemap, mode,
                          field(rdram, task, ending_transition_widget::x),
                          field(rdram, task, ending_transition_widget::y));
}

// The snowboard icon's decreasing spins: while the offset is above 0 it goes
// down by the spin step, and a result of 0 or less becomes 320 minus it.
void spinDown(uint8_t* rdram, uint32_t task) {
    const int16_t offset = field(rdram, task, ending_transition_widget::horizontalOffset);
    // An offset of 0 is left alone, so a spin that has to move must not start there;
    // WaitSecondSpin turns 0 into 320 for that reason.
    if (offset > 0) {
        // With offset 8 and step 8 the result is 0, which becomes 320 at once: a spin over
        // multiples of 8 runs 320, 312 and so on to 8, then 320 again, and never stores 0.
        int16_t next = static_cast<int16_t>(offset - load(rdram, endingSpinStep));
        if (next <= 0) {
            next = static_cast<int16_t>(kIconSpinWidth - next);
        }
        setField(rdram, task, ending_transition_widget::horizontalOffset, next);
    }
}

}  // namespace

// ---- The logo wipe ----

void initEndingCreditsTransitionLogoWipe(uint8_t* rdram, uint32_t task) {
    // This has to stay ahead of the copies into x and y, which take the tilemapWord fields as they
    // stand after it.
    initTilemap(rdram, task, kEndingLogoTilemapSlot);
    setField(rdram, task, ending_transition_widget::horizontalOffset, 0);
    // The wipe is carried by verticalOffset alone: 16 is closed and 96 open, and both the opening
    // and the closing test for these exact values, so they must be moved in steps that hit them.
    setField(rdram, task, ending_transition_widget::verticalOffset, kLogoClosedOffset);
    setField(rdram, task, ending_transition_widget::x, field(rdram, task, ending_transition_widget::tilemapWord0));
    setField(rdram, task, ending_transition_widget::y, field(rdram, task, ending_transition_widget::tilemapWord1));
    setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTransitionLogoWipeOpen);
    queueLogo(rdram, task);
}

void updateEndingCreditsTransitionLogoWipeOpen(uint8_t* rdram, uint32_t task) {
    // While the fade is still showing, neither the counter nor the wipe moves; the logo is only
    // queued, closed.
    if (load(rdram, menuFadeAlpha) == 0) {
        const int16_t counter = static_cast<int16_t>(field(rdram, task, ending_transition_widget::counter) + 1);
        setField(rdram, task, ending_transition_widget::counter, counter);
        // The first 119 counts are the delay. After it the wipe moves on even counts only, one
        // unit per two updates: counting from 0, the first step comes at 120 and the 80th, which
        // takes 16 to 96, at 278.
        if (counter >= kLogoOpenDelay && counter % 2 == 0) {
            setField(rdram, task, ending_transition_widget::verticalOffset,
                     field(rdram, task, ending_transition_widget::verticalOffset) + 1);
        }
        // The equality test works because the offset grows by 1 at a time. Installing the next
        // state here also stops the growth, which has no other limit.
        if (field(rdram, task, ending_transition_widget::verticalOffset) == kLogoOpenOffset) {
            setField(rdram, task, ending_transition_widget::counter, 0);
            setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTransitionLogoWipeWaitClose);
        }
    }
    queueLogo(rdram, task);
}

void updateEndingCreditsTransitionLogoWipeWaitClose(uint8_t* rdram, uint32_t task) {
    if (phase(rdram) == kEndingPhaseCloseLogo) {
        // The close uses the counter as a two-state toggle and needs it to start from 0, so that
        // its first update waits and its second one moves.
        setField(rdram, task, ending_transition_widget::counter, 0);
        setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTransitionLogoWipeClose);
    }
    queueLogo(rdram, task);
}

void updateEndingCreditsTransitionLogoWipeClose(uint8_t* rdram, uint32_t task) {
    // The mask keeps the counter at 0 or 1, so the wipe closes at the same pace as it opened: 1,
    // 0, 1, 0, with a step on each 0. The 80 steps from 96 back to 16 take 160 updates.
    const int16_t counter = static_cast<int16_t>((field(rdram, task, ending_transition_widget::counter) + 1) & 1);
    setField(rdram, task, ending_transition_widget::counter, counter);
    if (counter == 0) {
        setField(rdram, task, ending_transition_widget::verticalOffset,
                 field(rdram, task, ending_transition_widget::verticalOffset) - 1);
    }
    // Reached once, since the idle state takes over in the same update; the phase is therefore
    // written a single time and not held at that value.
    if (field(rdram, task, ending_transition_widget::verticalOffset) == kLogoClosedOffset) {
        store(rdram, endingCreditsPhase, kEndingPhaseLogoClosed);
        setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTransitionLogoWipeIdle);
    }
    queueLogo(rdram, task);
}

// The task stays alive after the close and goes on drawing the closed logo.
void updateEndingCreditsTransitionLogoWipeIdle(uint8_t* rdram, uint32_t task) { queueLogo(rdram, task); }

void drawEndingCreditsTransitionLogoWipe(uint8_t* rdram, uint32_t task) { drawWidget(rdram, task, 0); }

// ---- The snowflake icon ----

void initEndingCreditsTransitionSnowflakeIcon(uint8_t* rdram, uint32_t task) {
    initTilemap(rdram, task, kEndingIconTilemapSlot);
    setField(rdram, task, ending_transition_widget::horizontalOffset, 0);
    setField(rdram, task, ending_transition_widget::verticalOffset, kSnowflakeOffset);
    // The width is fixed at 20, where the height comes from the tilemap's own word, read after
    // initTilemap.
    setField(rdram, task, ending_transition_widget::x, 20);
    setField(rdram, task, ending_transition_widget::y, field(rdram, task, ending_transition_widget::tilemapWord1));
    setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTransitionSnowflakeIconIdle);
    queueSnowflake(rdram, task);
}

void updateEndingCreditsTransitionSnowflakeIconIdle(uint8_t* rdram, uint32_t task) {
    const uint16_t now = phase(rdram);
    // The switch itself does not move the icon; the first step comes with the next state. The
    // phases that start a spin differ from those that end it, so a phase that lasts many updates
    // cannot bounce the icon between states.
    if (now == 16) {
        setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTransitionSnowflakeIconForwardSpin);
    } else if (now == 32 || now == 51) {
        // One state serves both reverse spins: the one begun at 32 ends at 42, the one begun at 51
        // ends at 58.
        setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTransitionSnowflakeIconReverseSpin);
    }
    queueSnowflake(rdram, task);
}

void updateEndingCreditsTransitionSnowflakeIconForwardSpin(uint8_t* rdram, uint32_t task) {
    int16_t offset = static_cast<int16_t>(field(rdram, task, ending_transition_widget::horizontalOffset) + 1);
    // The offset runs 0 to 319 and 320 counts as 0. The test is for exactly 320, so the offset
    // must come in below that, as the 0 from the init does.
    if (offset == kIconSpinWidth) {
        offset = 0;
    }
    setField(rdram, task, ending_transition_widget::horizontalOffset, offset);
    // Tested after the move, so the update that sees phase 20 still turns the icon by one; idle
    // then holds it at that offset.
    if (phase(rdram) == 20) {
        setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTransitionSnowflakeIconIdle);
    }
    queueSnowflake(rdram, task);
}

void updateEndingCreditsTransitionSnowflakeIconReverseSpin(uint8_t* rdram, uint32_t task) {
    int16_t offset = static_cast<int16_t>(field(rdram, task, ending_transition_widget::horizontalOffset) - 1);
    // Going down, 0 is followed by 320 and not by 319, so this direction uses both ends of the
    // range and a turn takes 321 updates.
    if (offset < 0) {
        offset = kIconSpinWidth;
    }
    setField(rdram, task, ending_transition_widget::horizontalOffset, offset);
    const uint16_t now = phase(rdram);
    // Idle keeps the offset where the spin stopped, and the second reverse spin goes on from
    // there.
    if (now == 42 || now == 58) {
        setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTransitionSnowflakeIconIdle);
    }
    queueSnowflake(rdram, task);
}

void drawEndingCreditsTransitionSnowflakeIcon(uint8_t* rdram, uint32_t task) { drawWidget(rdram, task, 1); }

// ---- The snowboard icon ----

void initEndingCreditsTransitionSnowboardIcon(uint8_t* rdram, uint32_t task) {
    initTilemap(rdram, task, kEndingIconTilemapSlot);
    // Until phase 16 the icon stands still with the sizes from its tilemap; the 20 wide spinning
    // form is set up by WaitStart.
    setField(rdram, task, ending_transition_widget::verticalOffset, kSnowboardFirstOffset);
    setField(rdram, task, ending_transition_widget::x, field(rdram, task, ending_transition_widget::tilemapWord0));
    setField(rdram, task, ending_transition_widget::y, field(rdram, task, ending_transition_widget::tilemapWord1));
    setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTransitionSnowboardIconWaitStart);
    queueSnowboard(rdram, task);
}

void updateEndingCreditsTransitionSnowboardIconWaitStart(uint8_t* rdram, uint32_t task) {
    if (phase(rdram) == 16) {
        // The whole look changes in one update: the narrower width, the other vertical offset and
        // a horizontal offset of 0 from which the fast spin counts. The spin step must be stored
        // here as well, since both FastSpin and ExpandSpin read it.
        setField(rdram, task, ending_transition_widget::x, 20);
        setField(rdram, task, ending_transition_widget::horizontalOffset, 0);
        setField(rdram, task, ending_transition_widget::verticalOffset, kSnowboardSpinOffset);
        store(rdram, endingSpinStep, kFastSpinStep);
        setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTransitionSnowboardIconFastSpin);
    }
    queueSnowboard(rdram, task);
}

void updateEndingCreditsTransitionSnowboardIconFastSpin(uint8_t* rdram, uint32_t task) {
    int16_t offset = static_cast<int16_t>(field(rdram, task, ending_transition_widget::horizontalOffset) +
                                          load(rdram, endingSpinStep));
    // A subtraction and not a reset to 0, so that a step which overshoots keeps its remainder.
    // With step 20 the offsets are 0, 20 and so on to 300, and 300 + 20 gives 0 again.
    if (offset > kIconSpinWidth - 1) {
        offset = static_cast<int16_t>(offset - kIconSpinWidth);
    }
    setField(rdram, task, ending_transition_widget::horizontalOffset, offset);
    if (phase(rdram) == 19) {
        // The offset just stored is dropped for 0, because ExpandSpin makes one run up from 0 to
        // 320 at the doubled width.
        setField(rdram, task, ending_transition_widget::x, 40);
        setField(rdram, task, ending_transition_widget::horizontalOffset, 0);
        setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTransitionSnowboardIconExpandSpin);
    }
    queueSnowboard(rdram, task);
}

void updateEndingCreditsTransitionSnowboardIconExpandSpin(uint8_t* rdram, uint32_t task) {
    const int16_t offset = field(rdram, task, ending_transition_widget::horizontalOffset);
    // This spin does not wrap: at step 20 it reaches 320 after 16 updates and then rests there
    // until phase 32.
    if (offset < kIconSpinWidth) {
        setField(rdram, task, ending_transition_widget::horizontalOffset, offset + load(rdram, endingSpinStep));
    }
    // The reset counts down from wherever the offset stands now, so phase 32 has to come after the
    // run has reached 320 for the countdown to start from there.
    if (phase(rdram) == 32) {
        setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTransitionSnowboardIconResetSpin);
    }
    queueSnowboard(rdram, task);
}

// Misses 0 (and stays, below it) when the spin step left the offset off the
// multiples of 8.
void updateEndingCreditsTransitionSnowboardIconResetSpin(uint8_t* rdram, uint32_t task) {
    const int16_t offset = field(rdram, task, ending_transition_widget::horizontalOffset);
    if (offset > 0) {
        // From 320 this takes 40 updates to reach 0, and the last of them also makes the switch
        // below.
        setField(rdram, task, ending_transition_widget::horizontalOffset, offset - kResetSpinStep);
    }
    if (field(rdram, task, ending_transition_widget::horizontalOffset) == 0) {
        setField(rdram, task, ending_transition_widget::x, 20);
        // SlowSpin moves only offsets above 0, so it is started from 320, the other end of the
        // turn, with the width back at 20.
        setField(rdram, task, ending_transition_widget::horizontalOffset, kIconSpinWidth);
        setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTransitionSnowboardIconSlowSpin);
    }
    queueSnowboard(rdram, task);
}

void updateEndingCreditsTransitionSnowboardIconSlowSpin(uint8_t* rdram, uint32_t task) {
    const int16_t offset = field(rdram, task, ending_transition_widget::horizontalOffset);
    if (offset > 0) {
        int16_t next = static_cast<int16_t>(offset - kResetSpinStep);
        // The turn goes 320, 312 and on to 8, then straight to 320, so the offset never rests on
        // 0, where the test above would stop it.
        if (next == 0) {
            next = kIconSpinWidth;
        }
        setField(rdram, task, ending_transition_widget::horizontalOffset, next);
    }
    // The icon freezes at its current offset from here until phase 51.
    if (phase(rdram) == 42) {
        setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTransitionSnowboardIconWaitSecondSpin);
    }
    queueSnowboard(rdram, task);
}

void updateEndingCreditsTransitionSnowboardIconWaitSecondSpin(uint8_t* rdram, uint32_t task) {
    if (phase(rdram) == 51) {
        // Replaces the 20 left from the fast spin; spinDown reads this cell in both of the
        // remaining spins.
        store(rdram, endingSpinStep, kSecondSpinStep);
        // spinDown does not move an offset of 0, so the second spin begins from the equivalent
        // 320.
        if (field(rdram, task, ending_transition_widget::horizontalOffset) == 0) {
            setField(rdram, task, ending_transition_widget::horizontalOffset, kIconSpinWidth);
        }
        setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTransitionSnowboardIconSecondSpin);
    }
    queueSnowboard(rdram, task);
}

void updateEndingCreditsTransitionSnowboardIconSecondSpin(uint8_t* rdram, uint32_t task) {
    spinDown(rdram, task);
    // Only the width and the vertical offset change here. The horizontal offset and the step carry
    // over, so the turn runs on unbroken through FinalSpin until phase 58.
    if (phase(rdram) == 57) {
        setField(rdram, task, ending_transition_widget::x, 40);
        setField(rdram, task, ending_transition_widget::verticalOffset, kSnowboardFirstOffset);
        setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTransitionSnowboardIconFinalSpin);
    }
    queueSnowboard(rdram, task);
}

void updateEndingCreditsTransitionSnowboardIconFinalSpin(uint8_t* rdram, uint32_t task) {
    spinDown(rdram, task);
    if (phase(rdram) == 58) {
        setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTransitionSnowboardIconIdle);
    }
    queueSnowboard(rdram, task);
}

// Last state: the offset stays where FinalSpin left it and the icon is still drawn.
void updateEndingCreditsTransitionSnowboardIconIdle(uint8_t* rdram, uint32_t task) { queueSnowboard(rdram, task); }

void drawEndingCreditsTransitionSnowboardIcon(uint8_t* rdram, uint32_t task) { drawWidget(rdram, task, 1); }

// All 22 inits, updates and draws appear here; the code above refers to them by their addr::
// values when it installs a state or queues a draw. The helpers in the unnamed namespace are
// called directly and are not listed.
PHC_PLAIN_FUNCTION(initEndingCreditsTransitionLogoWipe)
PHC_PLAIN_FUNCTION(updateEndingCreditsTransitionLogoWipeOpen)
PHC_PLAIN_FUNCTION(updateEndingCreditsTransitionLogoWipeWaitClose)
PHC_PLAIN_FUNCTION(updateEndingCreditsTransitionLogoWipeClose)
PHC_PLAIN_FUNCTION(updateEndingCreditsTransitionLogoWipeIdle)
PHC_PLAIN_FUNCTION(drawEndingCreditsTransitionLogoWipe)
PHC_PLAIN_FUNCTION(initEndingCreditsTransitionSnowflakeIcon)
PHC_PLAIN_FUNCTION(updateEndingCreditsTransitionSnowflakeIconIdle)
PHC_PLAIN_FUNCTION(updateEndingCreditsTransitionSnowflakeIconForwardSpin)
PHC_PLAIN_FUNCTION(updateEndingCreditsTransitionSnowflakeIconReverseSpin)
PHC_PLAIN_FUNCTION(drawEndingCreditsTransitionSnowflakeIcon)
PHC_PLAIN_FUNCTION(initEndingCreditsTransitionSnowboardIcon)
PHC_PLAIN_FUNCTION(updateEndingCreditsTransitionSnowboardIconWaitStart)
PHC_PLAIN_FUNCTION(updateEndingCreditsTransitionSnowboardIconFastSpin)
PHC_PLAIN_FUNCTION(updateEndingCreditsTransitionSnowboardIconExpandSpin)
PHC_PLAIN_FUNCTION(updateEndingCreditsTransitionSnowboardIconResetSpin)
PHC_PLAIN_FUNCTION(updateEndingCreditsTransitionSnowboardIconSlowSpin)
PHC_PLAIN_FUNCTION(updateEndingCreditsTransitionSnowboardIconWaitSecondSpin)
PHC_PLAIN_FUNCTION(updateEndingCreditsTransitionSnowboardIconSecondSpin)
PHC_PLAIN_FUNCTION(updateEndingCreditsTransitionSnowboardIconFinalSpin)
PHC_PLAIN_FUNCTION(updateEndingCreditsTransitionSnowboardIconIdle)
PHC_PLAIN_FUNCTION(drawEndingCreditsTransitionSnowboardIcon)

}  // namespace game
