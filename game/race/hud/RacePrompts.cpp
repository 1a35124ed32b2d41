// The race prompts: the final lap prompt in a finished racer's viewport until
// the race flow's finish countdown ends, the time trial's record delta pop-up
// (the split against the course's split record in the first save image), and
// the name plate that slides through a racer's viewport on its last lap.

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/hud/RaceHud.h"
#include "game/race/hud/RaceHudDrawing.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "game/race/hud/RaceHudWidgets.h"
#include "game/race/hud/RaceTimers.h"
#include "game/screens/pak/ControllerPakSaveData.h"

namespace game {

namespace {
namespace popup = popup_task;
// Drives three small HUD animations as callback tasks. A setup function fills the task's own
// fields where it has any and installs the next callback by address; the pop-up and the name plate
// then share the slide and hold helpers, told apart by a SlidingWidget descriptor. Drawing is
// separate from updating: a draw function gets the same task address, reads its state from there
// and does nothing unless the viewport being rendered is the one it belongs to. The setup must
// therefore run before any slide or draw of that task.
constexpr int32_t kFinalLapSound = 82;
constexpr int32_t kFinalLapSoundPriority = 90;
constexpr uint32_t kFinalLapImage = 65;  // of the race asset
constexpr uint32_t kAheadImage = 152;
constexpr uint32_t kBehindImage = 151;
constexpr uint32_t kNamePlateImage = 118;
constexpr uint16_t kAheadPalette = 12;
constexpr uint16_t kBehindPalette = 16;
constexpr uint16_t kRecordDeltaHoldFrames = 90;
constexpr uint16_t kNamePlateHoldFrames = 30;

// The descriptor names the hold, slide-out and draw callbacks but not the slide-in, which
// initTimeTrialRecordDeltaPopup installs itself. The two -1 entries go with a start at
// +kSlideStart; the name plate has +1 and starts at -kSlideStart, so a change of sign here needs
// the matching change in the setup.
const SlidingWidget kRecordDelta = {popup::xOffset,
                                    popup::slideStep,
                                    popup::holdCounter,
                                    -1,
                                    -1,
                                    kRecordDeltaHoldFrames,
                                    addr::updateTimeTrialRecordDeltaPopupHold,
                                    addr::updateTimeTrialRecordDeltaPopupSlideOut,
                                    addr::drawTimeTrialRecordDeltaPopup};
const SlidingWidget kNamePlate = {name_plate::xOffset,
                                  name_plate::slideStep,
                                  name_plate::holdCounter,
                                  +1,
                                  +1,
                                  kNamePlateHoldFrames,
                                  addr::holdRaceSetupNamePlate,
                                  addr::updateRaceSetupNamePlateSlideOut,
                                  addr::drawRaceSetupNamePlate};

uint32_t userId(const uint8_t* rdram, uint32_t task) { return load(rdram, task + callback_task::userId); }
bool drawingViewport(const uint8_t* rdram, uint32_t viewport) { return load(rdram, renderViewportIndex) == viewport; }
bool viewportInUse(const uint8_t* rdram, uint32_t viewport) {
    return load_u8(rdram, viewports + kViewportSize * viewport) != 0;
}
// Going through the unsigned type keeps just the low 16 bits, so a sum outside the signed halfword
// wraps instead of being clamped: 65,530 becomes -6.
int16_t low16(int32_t value) { return static_cast<int16_t>(static_cast<uint32_t>(value)); }
}  // namespace

// The sound belongs to the setup so that it is requested once; the callback installed here
// replaces this function and repeats only the drawing request.
void initFinalLapPrompt(uint8_t* rdram, uint32_t task) {
    enqueueSoundEffect(rdram, kFinalLapSound, kFinalLapSoundPriority);
    setCallbackTaskCallback(rdram, task, addr::updateFinalLapPrompt);
}

// Ends in the frame the race flow's finish countdown ends, before it draws.
void updateFinalLapPrompt(uint8_t* rdram, uint32_t task) {
    // Only this one bit of the exit code is tested, so other bits that are set leave the prompt
    // up.
    if ((load_as<uint32_t>(rdram, screenExitCode) & race_exit::finishCountdownEnded) != 0) {
        removeCallbackTask(rdram, task);
        // Without this return the removed task would still be handed to the render queue below.
        return;
    }
    addRenderCallback(rdram, viewportSpriteQueue, addr::drawFinalLapPromptForViewport, task);
}

// The task's user id is the index of the viewport that shows the prompt; a pass for another
// viewport draws nothing.
void drawFinalLapPromptForViewport(uint8_t* rdram, uint32_t task) {
    if (drawingViewport(rdram, userId(rdram, task))) {
        drawAssetTableSpriteOfRace(rdram, -48, -12, kFinalLapImage);
    }
}

// The split record of the course, row +0x12A of the first save image.
void initTimeTrialRecordDeltaPopup(uint8_t* rdram, uint32_t task) {
    // Stored as a full word, 0xFFFFFFD4; the draw function reads only the low halfword, two bytes
    // further on in big-endian memory, and gets 0xFFD4, again -44.
    store(rdram, task + popup::y, static_cast<uint32_t>(-44));
    store(rdram, task + popup::xOffset, static_cast<uint32_t>(kSlideStart));
    store(rdram, task + popup::slideStep, static_cast<uint32_t>(kSlideFirstStep));
    const int16_t course = load(rdram, raceSession + race_session::courseId);
    const uint32_t record = controllerPakSaveImage(0) + controller_pak_save::timeTrialSplitTimes +
                            race_packed_time::size * static_cast<uint32_t>(int32_t{course});
    // The split is taken once, here, and kept in the task, so the pop-up shows a fixed value while
    // the race clock runs on. The result is 1 only when the elapsed time is shorter by at least
    // one whole hundredth; an equal time gives 0 and is drawn as behind with a zero difference.
    const int32_t ahead =
        calculateRaceTimerDelta(rdram, raceSession + race_session::elapsedTime, record, task + popup::recordDelta);
    store(rdram, task + popup::aheadOfRecord, static_cast<uint8_t>(ahead));
    setCallbackTaskCallback(rdram, task, addr::updateTimeTrialRecordDeltaPopupSlideIn);
}
void updateTimeTrialRecordDeltaPopupSlideIn(uint8_t* rdram, uint32_t task) { slideWidgetIn(rdram, task, kRecordDelta); }
void updateTimeTrialRecordDeltaPopupHold(uint8_t* rdram, uint32_t task) { holdWidget(rdram, task, kRecordDelta); }
void updateTimeTrialRecordDeltaPopupSlideOut(uint8_t* rdram, uint32_t task) {
    slideWidgetOut(rdram, task, kRecordDelta);
}

void drawTimeTrialRecordDeltaPopup(uint8_t* rdram, uint32_t task) {
    // The time trial pop-up is tied to viewport 0 and does not consult the task's user id.
    if (!drawingViewport(rdram, 0)) {
        return;
    }
    const int32_t x = load(rdram, task + popup::xOffset);
    const int16_t y = load_s16(rdram, task + popup::y + 2);
    if (load(rdram, task + popup::aheadOfRecord) != 0) {
        // The time field is 64 pixels wide, so drawn from x + 38 it ends at x + 102, mirroring the
        // image's x - 102. The behind case keeps the same balance with 98 and 34 + 64, so an
        // offset in one call has to change together with its partner.
        drawHudImage(rdram, low16(x - 102), y, kAheadImage);
        drawRaceUiPackedTime(rdram, task + popup::recordDelta, low16(x + 38), y, kAheadPalette);
    } else {
        drawHudImage(rdram, low16(x - 98), y, kBehindImage);
        drawRaceUiPackedTime(rdram, task + popup::recordDelta, low16(x + 34), y, kBehindPalette);
    }
}

// Decides on its first run: a task whose viewport is not in use removes itself before any field is
// set, otherwise the slide starts at once. No y is stored, because the plate is drawn at a fixed
// height.
void waitForRaceSetupNamePlate(uint8_t* rdram, uint32_t task) {
    if (!viewportInUse(rdram, userId(rdram, task))) {
        removeCallbackTask(rdram, task);
        return;
    }
    store(rdram, task + name_plate::xOffset, static_cast<uint32_t>(-kSlideStart));
    store(rdram, task + name_plate::slideStep, static_cast<uint32_t>(kSlideFirstStep));
    setCallbackTaskCallback(rdram, task, addr::updateRaceSetupNamePlateSlideIn);
}
void updateRaceSetupNamePlateSlideIn(uint8_t* rdram, uint32_t task) { slideWidgetIn(rdram, task, kNamePlate); }
void holdRaceSetupNamePlate(uint8_t* rdram, uint32_t task) { holdWidget(rdram, task, kNamePlate); }
void updateRaceSetupNamePlateSlideOut(uint8_t* rdram, uint32_t task) { slideWidgetOut(rdram, task, kNamePlate); }

// Half the offset (an arithmetic shift) less 56, as a signed 16-bit sum.
void drawRaceSetupNamePlate(uint8_t* rdram, uint32_t task) {
    if (!drawingViewport(rdram, userId(rdram, task))) {
        return;
    }
    // Halving makes the plate move half as far as its stored offset: 0 puts it at -56 and -100 at
    // -106. The shift rounds down, so -5 gives -3 and a position of -59.
    drawHudImage(rdram, low16((load(rdram, task + name_plate::xOffset) >> 1) - 56), -8, kNamePlateImage);
}

// The list holds each function of this file outside the anonymous namespace; tasks and render
// queues refer to them by addr:: values rather than by C++ pointers.
PHC_PLAIN_FUNCTION(initFinalLapPrompt)
PHC_PLAIN_FUNCTION(updateFinalLapPrompt)
PHC_PLAIN_FUNCTION(drawFinalLapPromptForViewport)
PHC_PLAIN_FUNCTION(initTimeTrialRecordDeltaPopup)
PHC_PLAIN_FUNCTION(updateTimeTrialRecordDeltaPopupSlideIn)
PHC_PLAIN_FUNCTION(updateTimeTrialRecordDeltaPopupHold)
PHC_PLAIN_FUNCTION(updateTimeTrialRecordDeltaPopupSlideOut)
PHC_PLAIN_FUNCTION(drawTimeTrialRecordDeltaPopup)
PHC_PLAIN_FUNCTION(waitForRaceSetupNamePlate)
PHC_PLAIN_FUNCTION(updateRaceSetupNamePlateSlideIn)
PHC_PLAIN_FUNCTION(holdRaceSetupNamePlate)
PHC_PLAIN_FUNCTION(updateRaceSetupNamePlateSlideOut)
PHC_PLAIN_FUNCTION(drawRaceSetupNamePlate)

}  // namespace game
