// The lap-count screen between the multiplayer course select and the race:
// the course's default lap count is stored on every path, and for a field race
// of two or more players with the lap choice option on, port 0 picks 1 to 9
// laps on a panel over the scrolling backdrop. Also the ghost-unavailable
// message of the ghost replay. A race set-up the front end left out of range
// (course, players, race mode, challenge type) is refused here as if the
// player had backed out, before any per-course table is read.

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/MenuGlyphText.h"
#include "game/frontend/MenuSprites.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/Viewports.h"
#include "game/race/FunctionIds.h"
#include "game/race/flow/FunctionIds.h"
#include "game/race/flow/RaceControl.h"

namespace game {

namespace {

constexpr int32_t kFadeStep = 16;
constexpr uint32_t kDown = 0x20400;    // stick or D-pad down
constexpr uint32_t kUp = 0x10800;      // stick or D-pad up
constexpr uint32_t kConfirm = 0x9000;  // A or Start
constexpr int16_t kMinLaps = 1;
constexpr int16_t kMaxLaps = 9;

// The screen's assets: slot, ROM start and end, in load order (the course's
// title images between slot 40 and slot 28).
struct ScreenAsset {
    uint32_t slot;
    uint32_t start;
    uint32_t end;
};
constexpr ScreenAsset kLeadingAssets[] = {
    {41, 0x593D10, 0x598A70},  // wide menu font
    {42, 0x60F1A0, 0x60F990},  // panel frame tiles
    {38, 0x59DFE0, 0x59E7F0},  // scrolling backdrop
    {40, 0x1F1A90, 0x1F2220},  // arrows
};
constexpr ScreenAsset kHeaderAsset = {28, 0x1E74E0, 0x1EC0F0};
constexpr uint32_t kCourseTitleSlot = 29;
// The course title images by course id; 7 has none.
constexpr uint32_t kCourseTitleRom[10][2] = {
    {0x1EC0F0, 0x1EC4A0}, {0x1EC4A0, 0x1EC810}, {0x1EC810, 0x1ECD00}, {0x1ECD00, 0x1ED910},
    {0x1ED910, 0x1EDC80}, {0x1EDC80, 0x1EE060}, {0x1EE060, 0x1EEEA0}, {0, 0},
    {0x1EEEA0, 0x1EF1D0}, {0x1EF1D0, 0x1EF530},
};
constexpr int16_t kNoTitleCourse = 7;

bool hasCourseTitle(int16_t course) { return course >= 0 && course < 10 && course != kNoTitleCourse; }

uint32_t slotBase(const uint8_t* rdram, uint32_t slot) {
    const RelocatableHeapHandle handle = getAssetHandle(rdram, slot);
    return handle < 0 ? 0 : getRelocatableHeapBlockBase(rdram, handle);
}

// An image of an asset slot at its natural size, from the block's current base.
void image(uint8_t* rdram, uint32_t slot, int16_t x, int16_t y, uint16_t index) {
    const uint32_t base = slotBase(rdram, slot);
    if (base != 0) {
        drawMenuSprite(rdram, x, y, base, index, 32, 32, 0, 0);
    }
}

constexpr uint32_t kFrameSlot = 42;
constexpr uint32_t kArrowSlot = 40;
constexpr uint32_t kHeaderSlot = 28;
constexpr uint16_t kWideFontSlot = 41;
constexpr uint16_t kNarrowFontSlot = 40;

// A box of 16-pixel frame tiles: corners, edges and fill from (left, top) to
// (right, bottom), the inner rows ys.
void drawFrameBox(uint8_t* rdram, int16_t left, int16_t top, int16_t right, int16_t bottom, bool cornersFirst) {
    const auto tile = [&](uint16_t index, int32_t x, int32_t y) {
        image(rdram, kFrameSlot, static_cast<int16_t>(x), static_cast<int16_t>(y), index);
    };
    const auto bottomCorners = [&] {
        tile(7, left, bottom);
        tile(9, right, bottom);
    };
    tile(2, left, top);
    tile(4, right, top);
    for (int32_t x = left + 16; x < right; x += 16) {
        tile(3, x, top);
        tile(8, x, bottom);
    }
    if (cornersFirst) {
        bottomCorners();
    }
    for (int32_t y = top + 16; y < bottom; y += 16) {
        tile(5, left, y);
        tile(6, right, y);
    }
    for (int32_t x = left + 16; x < right; x += 16) {
        for (int32_t y = top + 16; y < bottom; y += 16) {
            tile(11, x, y);
        }
    }
    if (!cornersFirst) {
        bottomCorners();
    }
}

}  // namespace

// The first phase: the course's default lap count, then the screen or the race.
PHC_STEP_FUNCTION(initRaceRecordSettingsFlow) {
    if (refuseRaceSetUpOutOfRange(rdram)) {
        PHC_RETURN;
    }
    {
        const auto course = static_cast<uint32_t>(load(rdram, raceSession + race_session::courseId));
        store(rdram, raceSession + race_session::lapTotal,
              load(rdram, raceCourseRecordTable + kRaceCourseRecordSize * course + kRaceCourseDefaultLapCount));
        if (load(rdram, frontEndSession + front_end_session::gameMode) != 0 ||
            load(rdram, raceSession + race_session::playerCount) == 1 || load(rdram, lapChoiceOption) == 0) {
            setCurrentGameTaskCallback(rdram, addr::initRaceSceneFlow, 0);
            PHC_RETURN;
        }
        resetAllViewports(rdram);
        store(rdram, renderSkipInterval, 0);
    }
    PHC_CALL(loadCompressedRomAsset, kLeadingAssets[0].start, kLeadingAssets[0].end, kLeadingAssets[0].slot);
    PHC_CALL(loadCompressedRomAsset, kLeadingAssets[1].start, kLeadingAssets[1].end, kLeadingAssets[1].slot);
    PHC_CALL(loadCompressedRomAsset, kLeadingAssets[2].start, kLeadingAssets[2].end, kLeadingAssets[2].slot);
    PHC_CALL(loadCompressedRomAsset, kLeadingAssets[3].start, kLeadingAssets[3].end, kLeadingAssets[3].slot);
    if (hasCourseTitle(load(rdram, raceSession + race_session::courseId))) {
        PHC_CALL(loadCompressedRomAsset, kCourseTitleRom[load(rdram, raceSession + race_session::courseId)][0],
                 kCourseTitleRom[load(rdram, raceSession + race_session::courseId)][1], kCourseTitleSlot);
    }
    PHC_CALL(loadCompressedRomAsset, kHeaderAsset.start, kHeaderAsset.end, kHeaderAsset.slot);
    initCallbackTaskScheduler(rdram, 0);
    store(rdram, screenExitCode, 0);
    createCallbackTaskWithUserId(rdram, addr::initRaceRecordSettingsPanel, 0, 100, 0);
    createCallbackTask(rdram, addr::initScrollingMenuBackdropActor, 0, 94);
    setCurrentGameTaskCallback(rdram, addr::updateRaceRecordSettingsFlow, 0);
    requestMusicSequenceBank(rdram, 7);
    PHC_END;
}

// The fade-in ignores input; then down, up and A or Start, in that order.
PHC_STEP_FUNCTION(updateRaceRecordSettingsFlow) {
    {
        const auto alpha = static_cast<int16_t>(load(rdram, menuFadeAlpha) - kFadeStep);
        store(rdram, menuFadeAlpha, alpha);
        if (alpha < 0) {
            store(rdram, menuFadeAlpha, 0);
            const Cell<int16_t> laps = raceSession + race_session::lapTotal;
            if ((load(rdram, inputPressed[0]) & kDown) != 0 && load(rdram, laps) != kMaxLaps) {
                enqueueSoundEffect(rdram, 25, 50);
                store(rdram, laps, static_cast<int16_t>(load(rdram, laps) + 1));
            }
            if ((load(rdram, inputPressed[0]) & kUp) != 0 && load(rdram, laps) != kMinLaps) {
                enqueueSoundEffect(rdram, 25, 50);
                store(rdram, laps, static_cast<int16_t>(load(rdram, laps) - 1));
            }
            if ((load(rdram, inputPressed[0]) & kConfirm) != 0) {
                store(rdram, screenExitCode, 1);
                enqueueSoundEffect(rdram, 24, 50);
                requestMusicSequenceStop(rdram, 60);
                setCurrentGameTaskCallback(rdram, addr::fadeOutRaceRecordSettingsFlow, 0);
            }
        }
    }
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

PHC_STEP_FUNCTION(fadeOutRaceRecordSettingsFlow) {
    stepMenuFadeOut(rdram, kFadeStep, addr::closeRaceRecordSettingsFlow, MenuFadeEnd::PastCovered);
    PHC_CALL(updateCallbackTasks);
    PHC_END;
}

// Waits for both frame buffers, then frees the screen and starts the race.
PHC_STEP_FUNCTION(closeRaceRecordSettingsFlow) {
    if (load(rdram, freeRenderTaskCount) == 2) {
        releaseMenuAssetHandles(rdram);
        store(rdram, renderHold, 0);
        store(rdram, renderSkipInterval, 0);
        setCurrentGameTaskCallback(rdram, addr::initRaceSceneFlow, 0);
    }
    PHC_END;
}

void initRaceRecordSettingsPanel(uint8_t* rdram, uint32_t task) {
    setCallbackTaskCallback(rdram, task, addr::updateRaceRecordSettingsPanel);
}

void updateRaceRecordSettingsPanel(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawRaceRecordSettingsPanel, task);
}

void drawRaceRecordSettingsPanel(uint8_t* rdram, uint32_t /*task*/) {
    drawFrameBox(rdram, -132, 28, 120, 84, true);
    drawMenuColoredGlyphScript(rdram, -118, 40, raceLapCountCaptionScript, 0, 256, 7, kWideFontSlot);
    drawFrameBox(rdram, -64, -48, 48, 0, false);
    const int16_t laps = load(rdram, raceSession + race_session::lapTotal);
    const bool confirmed = load(rdram, screenExitCode) != 0;
    const int16_t frame = load(rdram, drawFrameCounter);
    if (!confirmed && (frame & 8) != 0) {
        if (laps != kMinLaps) {
            image(rdram, kArrowSlot, -48, -42, 12);
        }
        if (laps != kMaxLaps) {
            image(rdram, kArrowSlot, -48, -6, 13);
        }
    }
    const uint16_t palette = confirmed && (frame & 1) != 0 ? 0 : 5;
    drawMenuColoredGlyphScript(rdram, -48, -24, load(rdram, raceLapCountDigitScripts.at(static_cast<uint32_t>(laps))),
                               0, 256, palette, kWideFontSlot);
    image(rdram, kHeaderSlot, -84, -96, 93);
    image(rdram, kHeaderSlot, 4, -96, 94);
    // Course 7 and ids past 9 load no title images: nothing is drawn for them
    // (the game would draw from whatever slot 29 holds).
    const int16_t course = load(rdram, raceSession + race_session::courseId);
    if (hasCourseTitle(course)) {
        const uint16_t title = load(rdram, raceCourseTitleImageTable.at(static_cast<uint32_t>(course)));
        image(rdram, kCourseTitleSlot, -76, -92, title);
        image(rdram, kCourseTitleSlot, 4, -92, static_cast<uint16_t>(title + 1));
    }
}

void updateRaceGhostUnavailableMessage(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawRaceGhostUnavailableMessage, task);
}

void drawRaceGhostUnavailableMessage(uint8_t* rdram, uint32_t /*task*/) {
    drawMenuColoredGlyphScript(rdram, -120, -88, raceGhostUnavailableScript, 1, 256, 5, kNarrowFontSlot);
}

PHC_PLAIN_FUNCTION(initRaceRecordSettingsPanel)
PHC_PLAIN_FUNCTION(updateRaceRecordSettingsPanel)
PHC_PLAIN_FUNCTION(drawRaceRecordSettingsPanel)
PHC_PLAIN_FUNCTION(updateRaceGhostUnavailableMessage)
PHC_PLAIN_FUNCTION(drawRaceGhostUnavailableMessage)

}  // namespace game
