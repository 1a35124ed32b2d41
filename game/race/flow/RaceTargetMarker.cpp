// Two small race widgets. The racer target marker: one task per racer of a
// field race, idle until a homing item or a ghost slowdown sets the racer's
// marker byte, then a six-frame animated camera-facing quad above the racer
// for as long as the byte is set again each frame. The course record banner:
// the header and course title images at the start of a field race, held 62
// frames and faded out in eight steps.

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/kernel/SpriteCommands.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/flow/FunctionIds.h"
#include "game/race/flow/RaceControl.h"

namespace game {

namespace {

namespace marker = race_target_marker;
namespace banner = course_record_banner;

constexpr uint32_t kHidesMarker = race_player_flag::hitReaction;  // 0x2000
constexpr uint8_t kActivated = 255;
constexpr uint8_t kLastFrame = 5;
constexpr uint16_t kFirstMarkerImage = 36;
constexpr int32_t kMarkerOffset[3] = {0x40000, 0x180000, 0};  // (4.0, 24.0, 0)

constexpr int16_t kBannerHold = 62;
constexpr int16_t kBannerAlpha = 255;
constexpr int16_t kBannerFadeStep = 32;

// The scratch the marker's functions keep below their caller's stack pointer:
// a FixedTransform, and two vectors (or an image and palette word pair).
constexpr uint32_t kScratchFrame = 0x58;
constexpr uint32_t kScratchTransform = 0x18;
constexpr VectorField<int32_t> kScratchIn{0x38};
constexpr VectorField<int32_t> kScratchOut{0x44};
// The draw's image and palette words, in the first vector's place.
constexpr Field<uint32_t> kScratchImage{0x38};    // u32, one with kScratchIn
constexpr Field<uint32_t> kScratchPalette{0x3C};  // u32, one with kScratchIn

uint32_t user(uint32_t task) { return task + callback_task::userArea; }

// The racer whose marker the task is, or 0 for a user id past the four
// records (a task the set-up did not make).
uint32_t markerRacer(const uint8_t* rdram, uint32_t task) {
    const uint16_t index = load(rdram, task + callback_task::userId);
    return index < kRacePlayerCount ? racePlayerRecord(index) : 0;
}

bool hidden(const uint8_t* rdram, uint32_t racer) {
    return (load(rdram, racer + race_player::stateFlags) & kHidesMarker) != 0;
}
bool targeted(const uint8_t* rdram, uint32_t racer) { return load(rdram, racer + race_player::itemUseFrameByte) != 0; }

}  // namespace

void waitForRaceStartPlayerEffect(uint8_t* rdram, uint32_t task) {
    const uint32_t racer = markerRacer(rdram, task);
    if (racer == 0 || hidden(rdram, racer) || !targeted(rdram, racer)) {
        return;
    }
    store(rdram, user(task) + marker::animationFrame, kActivated);
    setCallbackTaskCallback(rdram, task, addr::updateRaceStartPlayerEffectActive);
}

void updateRaceStartPlayerEffectActive(uint8_t* rdram, uint32_t task, uint32_t scratch) {
    const uint32_t racer = markerRacer(rdram, task);
    if (racer == 0 || hidden(rdram, racer)) {
        setCallbackTaskCallback(rdram, task, addr::waitForRaceStartPlayerEffect);
        return;
    }
    const Cell<uint8_t> frame = user(task) + marker::animationFrame;
    if (load(rdram, frame) != kLastFrame) {
        store(rdram, frame, static_cast<uint8_t>(load(rdram, frame) + 1));
    } else if (!targeted(rdram, racer)) {
        // Back to waiting from the next frame; this one is still drawn.
        setCallbackTaskCallback(rdram, task, addr::waitForRaceStartPlayerEffect);
    }
    const uint32_t rotation = scratch + kScratchTransform;
    makeFixedRotationXY(rdram, rotation, load(rdram, racer + race_player::pitch),
                        load(rdram, racer + race_player::heading));
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store(rdram, scratch + kScratchIn.at(axis), kMarkerOffset[axis]);
    }
    transformVec3iByFixedMatrix(rdram, rotation, scratch + kScratchIn, scratch + kScratchOut);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store(rdram, user(task) + marker::position.at(axis),
              arith::wrapAdd(load(rdram, scratch + kScratchOut.at(axis)),
                             load(rdram, racer + race_player::drawPosition.at(axis))));
    }
    addRenderCallback(rdram, sceneLayerRenderQueue(kRaceWidgetRenderLayer), addr::drawRaceStartPlayerEffectSprite,
                      task);
}

// The marker's matrix is built in the first viewport's pass and reused by the
// others; the quad is never culled.
void drawRaceStartPlayerEffectSprite(uint8_t* rdram, uint32_t task, uint32_t scratch) {
    const uint32_t area = user(task);
    if (load(rdram, firstViewportPending) != 0) {
        store(rdram, area + marker::buildFlag, 1);
    }
    if (load(rdram, area + marker::buildFlag) != 0) {
        store(rdram, area + marker::buildFlag, 0);
        const uint32_t local = scratch + kScratchTransform;
        copy_guest(rdram, local, kFixedTransformTemplateAddress, kFixedTransformSize);
        copy_guest(rdram, local + kFixedTransformTranslationOffset, area + marker::position, 12);
        store(rdram, area + marker::matrix, allocFixedTransformMatrix(rdram, local));
    }
    const uint32_t matrix = load(rdram, area + marker::matrix);
    const uint32_t table = raceAssetTable(rdram, kRaceItemSpriteSlot);
    if (matrix == 0 || table == 0 || !gfx::drawerHasRoom(rdram, 18)) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kDisplayList, raceWidgetSetUpDisplayList);
    const Cell<uint32_t> image = scratch + kScratchImage;
    const Cell<uint32_t> palette = scratch + kScratchPalette;
    getAssetTableImageAndPalette(rdram, table,
                                 static_cast<uint16_t>(kFirstMarkerImage + load(rdram, area + marker::animationFrame)),
                                 image, palette);
    // A 32 x 32 4-bit image loaded as one block of 16-bit texels.
    gfx::appendCommand(rdram, 0xFD500000, load(rdram, image));
    gfx::appendCommand(rdram, 0xF5500000, 0x07080200);
    gfx::appendCommand(rdram, gfx::kLoadSync, 0);
    gfx::appendCommand(rdram, 0xF3000000, 0x070FF400);
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, 0xF5400400, 0x00080200);
    gfx::appendCommand(rdram, 0xF2000000, 0x0007C07C);
    gfx::appendPaletteLoad(rdram, load(rdram, palette), gfx::TexelDepth::Four);
    gfx::appendCommand(rdram, kRaceLoadModelView, matrix);
    gfx::appendCommand(rdram, kRaceMultiplyModelView, load(rdram, viewRotationMatrix));
    gfx::appendCommand(rdram, 0x0400103F, raceTargetMarkerVertices);
    gfx::appendCommand(rdram, 0xB1060402, 0x00060200);
}

PHC_PLAIN_FUNCTION(waitForRaceStartPlayerEffect)

// (task): leaves whose scratch lies in the frame below the caller's stack
// pointer, as the game's does.
PHC_PLAIN_ADAPTER(updateRaceStartPlayerEffectActive) {
    game::updateRaceStartPlayerEffectActive(rdram, arg(ctx, 0), stack_pointer(ctx) - kScratchFrame);
}
PHC_PLAIN_ADAPTER(drawRaceStartPlayerEffectSprite) {
    game::drawRaceStartPlayerEffectSprite(rdram, arg(ctx, 0), stack_pointer(ctx) - kScratchFrame);
}

// ---- The course record banner ----

void initCourseRecordBannerFadeOut(uint8_t* rdram, uint32_t task) {
    store(rdram, user(task) + banner::hold, kBannerHold);
    store(rdram, user(task) + banner::alpha, kBannerAlpha);
    setCallbackTaskCallback(rdram, task, addr::updateCourseRecordBannerFadeOut);
}

void updateCourseRecordBannerFadeOut(uint8_t* rdram, uint32_t task) {
    const Cell<int16_t> hold = user(task) + banner::hold;
    if (load(rdram, hold) != 0) {
        store(rdram, hold, static_cast<int16_t>(load(rdram, hold) - 1));
    } else {
        const Cell<int16_t> alpha = user(task) + banner::alpha;
        store(rdram, alpha, static_cast<int16_t>(load(rdram, alpha) - kBannerFadeStep));
        if (load(rdram, alpha) <= 0) {
            removeCallbackTask(rdram, task);
            return;
        }
    }
    addRenderCallback(rdram, screenOverlayRenderQueue, addr::drawCourseRecordBanner, task);
}

namespace {
// An image of a slot's table, the table's base read right before the draw.
void bannerImage(uint8_t* rdram, uint32_t slot, int16_t x, int16_t y, uint16_t index) {
    const uint32_t table = raceAssetTable(rdram, slot);
    if (table != 0) {
        drawAssetTableSprite(rdram, x, y, table, index);
    }
}
}  // namespace

void drawCourseRecordBanner(uint8_t* rdram, uint32_t task) {
    const auto alpha = static_cast<uint32_t>(load(rdram, user(task) + banner::alpha)) & 0xFF;
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, 0xFC119623, 0xFF2FFFFF);
    gfx::appendCommand(rdram, 0xB900031D, 0x00504240);
    gfx::appendCommand(rdram, gfx::kSetPrimColor, 0xFFFFFF00 | alpha);
    bannerImage(rdram, kRaceEffectSpriteSlot, -84, -16, 93);
    bannerImage(rdram, kRaceEffectSpriteSlot, 4, -16, 94);
    // Course 7 and ids past 9 load no title images: they are left out instead
    // of drawn from whatever slot 29 holds.
    const int16_t course = load(rdram, raceSession + race_session::courseId);
    if (raceCourseHasTitle(course)) {
        const uint16_t title = load(rdram, raceCourseTitleImageTable.at(static_cast<uint32_t>(course)));
        bannerImage(rdram, kRaceCourseTitleSlot, -76, -12, title);
        bannerImage(rdram, kRaceCourseTitleSlot, 4, -12, static_cast<uint16_t>(title + 1));
    }
    gfx::appendCommand(rdram, gfx::kDisplayList, spriteRenderModeDisplayList);
}

PHC_PLAIN_FUNCTION(initCourseRecordBannerFadeOut)
PHC_PLAIN_FUNCTION(updateCourseRecordBannerFadeOut)
PHC_PLAIN_FUNCTION(drawCourseRecordBanner)

}  // namespace game
