// What the front end's races share: the race frame in the front end's order,
// the first part of their exit, the title demo's keyframe copy, the preview
// zoom's placement, and the race window's corner masks (a widget the training
// course uses too).

#include "game/screens/demos/FrontEndRaces.h"

#include <atomic>
#include <cstdio>

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/camera/FunctionIds.h"
#include "game/race/hud/FunctionIds.h"
#include "game/race/racer/FunctionIds.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/demos/FrontEndRaceHelpers.h"
#include "game/screens/demos/FunctionIds.h"

namespace game {

namespace {

constexpr uint32_t kRacePriorityFloor = 99;

// The racer record's fields that hold guest pointers into this run's heap
// and frame scratch: the part matrices, the shadow's vertices and matrix,
// and the head of the racer's attack volume list.
struct PointerField {
    uint32_t offset;
    uint32_t count;
};
constexpr PointerField kRacerPointerFields[] = {
    {race_player::partMatrices, 14},
    {race_player::shadowVertices, 1},
    {race_player::shadowMatrix, 1},
    {race_player::shieldActive, 1},
};

constexpr uint32_t kRacerPointerWords = [] {
    uint32_t n = 0;
    for (const PointerField& field : kRacerPointerFields) {
        n += field.count;
    }
    return n;
}();

std::atomic<bool> reportedKeptPointers{false};

struct RaceFrame {
    uint32_t hud;     // 1: the HUD's update last
    uint32_t freeze;  // the freeze flag to restore before the cameras, or none
};

}  // namespace

bool releaseFrontEndRaceWhenFramesFree(uint8_t* rdram) {
    if (load(rdram, freeFramebufferCount) != 2) {
        return false;
    }
    releaseMenuAssetHandles(rdram);
    store(rdram, frameSubmitHold, 0);
    store(rdram, renderFrameSkip, 0);
    return true;
}

uint32_t mainMenuDemoIndexCell() {
    const uint32_t cell = demoDataAddress(DemoData::mainMenuDemoIndex);
    return cell != 0 ? cell : mainMenuDemoIndexFallback;
}

// The index starts at a data value and is wrapped only after an increment,
// so a starting value past 4 is taken mod 5 here.
uint32_t currentMainMenuDemo(const uint8_t* rdram) {
    return load_u8(rdram, mainMenuDemoIndexCell()) % kMainMenuDemoCount;
}

uint32_t applyTitleDemoKeyframe(uint8_t* rdram, uint32_t keyframes, uint32_t k) {
    uint32_t kept = 0;
    for (uint32_t r = 0; r < kRacePlayerCount; ++r) {
        const uint32_t racer = racePlayerRecord(r);
        uint32_t live[kRacerPointerWords] = {};
        uint32_t n = 0;
        for (const PointerField& field : kRacerPointerFields) {
            for (uint32_t i = 0; i < field.count; ++i) {
                live[n++] = load_u32(rdram, racer + field.offset + 4 * i);
            }
        }
        copy_guest(rdram, racer, keyframes + (r * kTitleDemoKeyframeCount + k) * kRacePlayerSnapshotSize,
                   kRacePlayerSnapshotSize);
        n = 0;
        for (const PointerField& field : kRacerPointerFields) {
            for (uint32_t i = 0; i < field.count; ++i) {
                const uint32_t at = racer + field.offset + 4 * i;
                if (load_u32(rdram, at) != live[n]) {
                    store_u32(rdram, at, live[n]);
                    ++kept;
                }
                ++n;
            }
        }
    }
    if (kept != 0 && !reportedKeptPointers.exchange(true)) {
        std::fprintf(stderr,
                     "[demos] a title demo keyframe holds %u racer pointers other than this run's: the live ones are "
                     "kept (reported once)\n",
                     kept);
    }
    return kept;
}

PreviewZoomPlacement previewZoomPlacement(int32_t d, double start, double delta) {
    const double aspect = start + static_cast<double>(d) * delta / 16.0;
    return {80 + 40 * d / 16, static_cast<uint32_t>(264 + 24 * d / 16), static_cast<uint32_t>(120 + 88 * d / 16),
            static_cast<uint32_t>(140 + 100 * d / 16), static_cast<float>(aspect)};
}

uint32_t modePreviewIconByte(uint32_t n) { return n <= 5 ? n - 1 : n + 2; }

bool scriptInMemory(uint32_t script) { return phc::guest::in_range(script, 2); }

// (hud, freeze): one race pass in the front end's order: the racers, the
// callback tasks of priority 99 and up, the racers' post-update, the other
// tasks, then (with a freeze value) the freeze flag restored, the cameras,
// and the HUD when asked for.
PHC_STEP_FUNCTION(updateFrontEndRaceFrame, RaceFrame) {
    self.hud = arg(ctx, 0);
    self.freeze = arg(ctx, 1);
    PHC_CALL(updateRacePlayers);
    PHC_CALL(updateCallbackTasksWithMinPriority, kRacePriorityFloor);
    PHC_CALL(updateRacePlayersPostUpdate);
    PHC_CALL(updateRemainingCallbackTasks);
    if (self.freeze != kNoFreezeRestore) {
        store(rdram, raceSession + race_session::freezeFlag, static_cast<uint8_t>(self.freeze));
    }
    PHC_CALL(updateRaceCameras);
    if (self.hud != 0) {
        PHC_CALL(updateRaceHud);
    }
    PHC_END;
}

// ---- The race window's corner masks ----

void initRaceSetupPreviewCornerMasks(uint8_t* rdram, uint32_t task) {
    setCallbackTaskCallback(rdram, task, addr::updateRaceSetupPreviewCornerMasks);
}

void updateRaceSetupPreviewCornerMasks(uint8_t* rdram, uint32_t task) {
    if (load(rdram, menuSelectionDone) != 0) {
        removeCallbackTask(rdram, task);
        return;
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawRaceSetupPreviewCornerMasks, task);
}

void drawRaceSetupPreviewCornerMasks(uint8_t* rdram, uint32_t /*task*/) {
    struct Corner {
        int16_t x, y;
        uint16_t entry;
    };
    constexpr Corner kCorners[] = {{-132, -100, 6}, {116, -100, 7}, {-132, 4, 8}, {116, 4, 9}};
    for (const Corner& c : kCorners) {
        if (const uint32_t table = screenAssetBase(rdram, kSharedMenuSpriteSlot); table != 0) {
            drawAssetTableSpriteWithDefaultPalette(rdram, c.x, c.y, table, c.entry);
        }
    }
}

PHC_PLAIN_FUNCTION(initRaceSetupPreviewCornerMasks)
PHC_PLAIN_FUNCTION(updateRaceSetupPreviewCornerMasks)
PHC_PLAIN_FUNCTION(drawRaceSetupPreviewCornerMasks)

}  // namespace game
