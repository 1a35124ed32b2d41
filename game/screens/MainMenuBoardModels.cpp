// The two board models behind the front-end menus: a static model and a
// board turned about the vertical axis, drawn in viewport 0 only. The draws
// write the console's display-list commands themselves: segments 2 and 3 are
// the two assets (their bases fetched at draw time, since the heap moves
// blocks), then the model-view matrix and the call of the model's list.

#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/screens/FunctionIds.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/ScreensMemoryMap.h"

namespace game {

namespace {

constexpr int16_t kTurnedBoardAngle = 864;
constexpr uint32_t kSetSegment2 = 0xBC000806;
constexpr uint32_t kSetSegment3 = 0xBC000C06;
constexpr uint32_t kLoadModelViewNoPush = 0x01020040;
constexpr uint32_t kTurnedBoardList = 0x02000E48;
constexpr uint32_t kStaticModelList = 0x02000E70;

// Pipe sync, the two segments, the matrix and the call.
void appendBoardModel(uint8_t* rdram, uint32_t matrix, uint32_t list) {
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, kSetSegment2, screenAssetBase(rdram, kBoardModelSlot));
    gfx::appendCommand(rdram, kSetSegment3, screenAssetBase(rdram, kBoardModelSegmentSlot));
    gfx::appendCommand(rdram, kLoadModelViewNoPush, matrix);
    gfx::appendCommand(rdram, gfx::kDisplayList, list);
}

}  // namespace

void initMainMenuBoardModels(uint8_t* rdram, uint32_t task) {
    store(rdram, task + board_models::angle, kTurnedBoardAngle);
    setCallbackTaskCallback(rdram, task, addr::renderMainMenuBoardModels);
}

void renderMainMenuBoardModels(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, viewportBackdropRenderQueue, addr::drawMainMenuStaticBoardModel, task);
    addRenderCallback(rdram, sceneLayerRenderQueue(1), addr::drawMainMenuRotatingBoardModel, task);
}

void drawMainMenuRotatingBoardModel(uint8_t* rdram, uint32_t task) {
    if (load(rdram, currentDrawViewportIndex) != 0) {
        return;
    }
    initFixedTransform(rdram, boardModelTransform);
    makeFixedRotationY(rdram, boardModelTransform, load(rdram, task + board_models::angle));
    for (uint32_t i = 0; i < 3; ++i) {
        store(rdram, boardModelTransform + kFixedTransformTranslationOffset.at(i), 0);
    }
    const uint32_t matrix = allocFixedTransformMatrix(rdram, boardModelTransform);
    if (matrix == 0) {
        return;  // no room in the display-list scratch this frame
    }
    appendBoardModel(rdram, matrix, kTurnedBoardList);
}

void drawMainMenuStaticBoardModel(uint8_t* rdram, uint32_t /*task*/) {
    if (load(rdram, currentDrawViewportIndex) != 0) {
        return;
    }
    const uint32_t matrix = screenDataAddress(ScreenData::menuBoardStaticMatrix);
    if (matrix == 0) {
        return;
    }
    appendBoardModel(rdram, matrix, kStaticModelList);
}

PHC_PLAIN_FUNCTION(initMainMenuBoardModels)
PHC_PLAIN_FUNCTION(renderMainMenuBoardModels)
PHC_PLAIN_FUNCTION(drawMainMenuStaticBoardModel)
PHC_PLAIN_FUNCTION(drawMainMenuRotatingBoardModel)

}  // namespace game
