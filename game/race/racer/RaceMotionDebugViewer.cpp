// A developer's viewer of racer 0's motions, registered but started by no
// code: port 0 picks the motion (C-up, C-down), steps it (C-left held, C-right
// pressed) and mirrors the body (Z); racer 0 and the motion number are drawn.

#include <cstdint>

#include "game/frame/GameFunctions.h"
#include "game/frontend/MenuAsciiText.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/TextFormatting.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RaceMotionAnimation.h"

namespace game {

namespace {

using namespace race_player;

// Game data: the motion number's format text (one integer).
constexpr uint32_t raceMotionViewerFormat = 0x800E1700;
constexpr uint32_t kMotionTextSize = 100;
// The draw's frame: the argument area, then the text.
constexpr uint32_t kMotionTextFrame = 16 + 104;

constexpr uint32_t kButtonZ = 0x2000;
constexpr uint32_t kButtonCUp = 0x0008;
constexpr uint32_t kButtonCDown = 0x0004;
constexpr uint32_t kButtonCLeft = 0x0002;
constexpr uint32_t kButtonCRight = 0x0001;

uint32_t viewerPressed(const uint8_t* rdram) { return load(rdram, inputPressed[0]); }

}  // namespace

void updateRaceMotionAnimationDebugViewer(uint8_t* rdram) {
    const uint32_t racer = racePlayerRecord(0);
    if (load(rdram, racer + mode) == 0) {
        store(rdram, racer + mode, 1);
        setRaceMotionAnimation(rdram, racer, load(rdram, racer + motionNumber));
        stepRaceMotionLoopingAnimation(rdram, racer);
    } else {
        uint32_t pressed = viewerPressed(rdram);
        if ((pressed & kButtonZ) != 0) {
            store(rdram, racer + stateFlags,
                  load(rdram, racer + stateFlags) != 0 ? 0 : race_player_flag::ridingBackward);
        }
        if ((pressed & kButtonCUp) != 0 && load(rdram, racer + motionNumber) != 0) {
            store(rdram, racer + motionNumber, static_cast<int16_t>(load(rdram, racer + motionNumber) - 1));
            store(rdram, racer + mode, 0);
        }
        if ((pressed & kButtonCDown) != 0) {
            store(rdram, racer + mode, 0);
            store(rdram, racer + motionNumber, static_cast<int16_t>(load(rdram, racer + motionNumber) + 1));
        }
        if ((load(rdram, inputHeld[0]) & kButtonCLeft) != 0) {
            stepRaceMotionLoopingAnimation(rdram, racer);
            pressed = viewerPressed(rdram);
        }
        if ((pressed & kButtonCRight) != 0) {
            stepRaceMotionLoopingAnimation(rdram, racer);
        }
    }
    addRenderCallback(rdram, sceneLayerRenderQueues, addr::drawRacePlayerModel, racer);
    addRenderCallback(rdram, screenTextRenderQueue, addr::drawRaceMotionAnimationDebugViewerMotionNumber, 0);
}

PHC_PLAIN_FUNCTION(updateRaceMotionAnimationDebugViewer)

// (data, unused): racer 0's motion number, formatted on the stack at draw time.
PHC_STEP_FUNCTION(drawRaceMotionAnimationDebugViewerMotionNumber) {
    open_stack_frame(ctx, kMotionTextFrame);
    {
        const uint32_t text = stack_pointer(ctx) + 16;
        const uint32_t number = static_cast<uint32_t>(load(rdram, racePlayerRecord(0) + motionNumber));
        formatGameTextInto(rdram, text, kMotionTextSize, raceMotionViewerFormat, {&number, 1});
        drawMenuAsciiTextDefaultScale(rdram, 40, 40, text, 1);
    }
    close_stack_frame(ctx, kMotionTextFrame);
    PHC_END;
}

}  // namespace game
