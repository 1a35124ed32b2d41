// The writing of the pass award scene, from the award sheet in asset slot 34:
// the congratulations banner (a rolling textured quad that flies in along a
// curve with a trail of fading afterimages, then a flat sprite that glints
// every 61 frames, all in viewport 2) and the label of the level reached,
// which fades in after a delay with its level image cycling four palettes.

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/SpriteCommands.h"
#include "game/screens/MainMenuWidgets.h"
#include "game/screens/award/FunctionIds.h"
#include "game/screens/award/PassAward.h"

namespace game {

namespace {

constexpr int32_t kStartY = 0x00300000;    // 48.0
constexpr int32_t kStartZ = 0x00EC0000;    // 236.0
constexpr int32_t kRestY = 0x00700000;     // 112.0
constexpr int64_t kRiseY = -0x00400000;    // -64.0
constexpr int64_t kTravelZ = -0x009F0000;  // -159.0
constexpr int32_t kRollTurns = 20480;      // five turns of 4096
constexpr int32_t kCounterStep = 16;
constexpr int32_t kLastDrawnCounter = 1007;
constexpr int16_t kModelAlpha = 255;
constexpr int16_t kAfterimageAlpha = 192;
constexpr int16_t kAfterimageFade = 32;
constexpr uint32_t kAfterimagePriority = 101;
constexpr uint32_t kSpritePriority = 99;
constexpr int16_t kGlintCycle = 60;
constexpr int16_t kGlintSteps = 10;
constexpr uint32_t kBannerImage = 0;
constexpr uint32_t kBannerWidth = 216;
constexpr uint32_t kBannerHeight = 16;
constexpr int16_t kLabelDelay = 80;
constexpr int16_t kLabelAlphaStep = 32;
constexpr int16_t kLabelFullAlpha = 255;

constexpr uint32_t kLoadModelViewNoPush = 0x01020040;
constexpr uint32_t kMultiplyModelView = 0x01000040;
constexpr uint32_t kFourVertices = 0x0400103F;   // G_VTX (F3DEX) slots 0..3
constexpr uint32_t kTwoTriangles0 = 0xB1060402;  // G_TRI2 (3, 2, 1)
constexpr uint32_t kTwoTriangles1 = 0x00060200;  // ... and (3, 1, 0)
constexpr uint32_t kLabelCombine0 = 0xFC119623;
constexpr uint32_t kLabelCombine1 = 0xFF2FFFFF;
constexpr uint32_t kRenderMode0 = 0xB900031D;
constexpr uint32_t kLabelRenderMode1 = 0x00504240;

// Image 1 and the level's image of the label, by user id (level - 1).
struct LabelLayout {
    int16_t wordX;
    int16_t levelX;
    uint16_t levelImage;
};
constexpr LabelLayout kLabelLayouts[] = {{-140, -16, 2}, {-137, -13, 3}, {-126, -2, 4}};
constexpr int16_t kLabelY = 56;

// Guest scratch for getAssetTableImageAndPalette's two results: the banner's
// own record past its fields, as the game uses its stack.
constexpr Field<uint32_t> kImageOut{banner_model::drawTransform + 0x20};
constexpr Field<uint32_t> kPaletteOut{kImageOut + 4};

uint32_t awardSheet(const uint8_t* rdram) { return screenAssetBase(rdram, kPassAwardSheetSlot); }

uint32_t primitiveWhite(int32_t alpha) { return 0xFFFFFF00u | (static_cast<uint32_t>(alpha) & 0xFF); }

}  // namespace

// 112.0 + (-64.0 x sine(c + a quarter turn)) / 4096, the product and the
// division in 64 bits (truncating toward zero), the sum wrapping to 32 bits.
int32_t congratulationsBannerY(const uint8_t* rdram, int32_t counter) {
    // The angle wraps as the console's addition does (only its low 12 bits count).
    const int64_t sine = fixedSine(rdram, static_cast<int32_t>(static_cast<uint32_t>(counter) + 1024u));
    return static_cast<int32_t>(static_cast<uint32_t>(kRestY) + static_cast<uint32_t>((kRiseY * sine) / 4096));
}

// 236.0 + (-159.0 x c) / 1024, the same arithmetic.
int32_t congratulationsBannerZ(int32_t counter) {
    return static_cast<int32_t>(static_cast<uint32_t>(kStartZ) +
                                static_cast<uint32_t>((kTravelZ * static_cast<int64_t>(counter)) / 1024));
}

// Five times the 1.12 sine of c.
int16_t congratulationsBannerRoll(const uint8_t* rdram, int32_t counter) {
    return static_cast<int16_t>((kRollTurns * fixedSine(rdram, static_cast<int16_t>(counter))) / 4096);
}

// ---- The banner model and its afterimages ----

void initCongratulationsBannerModel(uint8_t* rdram, uint32_t task) {
    store(rdram, task + banner_model::x, 0);
    store(rdram, task + banner_model::y, kStartY);
    store(rdram, task + banner_model::z, kStartZ);
    store(rdram, task + banner_model::counter, 0);
    store(rdram, task + banner_model::roll, 0);
    store(rdram, task + banner_model::alpha, kModelAlpha);
    setCallbackTaskCallback(rdram, task, addr::updateCongratulationsBannerModel);
}

// One frame of the flight: drawn for c = 0, 16, ..., 992 with an afterimage
// left each frame; past 1007 the model gives way to the flat sprite.
void updateCongratulationsBannerModel(uint8_t* rdram, uint32_t task) {
    const int32_t counter = load(rdram, task + banner_model::counter);
    store(rdram, task + banner_model::y, congratulationsBannerY(rdram, counter));
    store(rdram, task + banner_model::z, congratulationsBannerZ(counter));
    store(rdram, task + banner_model::roll, congratulationsBannerRoll(rdram, counter));
    if (counter > kLastDrawnCounter) {
        createCallbackTask(rdram, addr::updateCongratulationsBannerSprite, 0, kSpritePriority);
        removeCallbackTask(rdram, task);
        return;
    }
    const uint32_t afterimage =
        createCallbackTask(rdram, addr::updateCongratulationsBannerAfterimage, 0, kAfterimagePriority);
    if (afterimage != 0) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            store(rdram, afterimage + banner_model::position.at(axis),
                  load(rdram, task + banner_model::position.at(axis)));
        }
        store(rdram, afterimage + banner_model::roll, load(rdram, task + banner_model::roll));
        store(rdram, afterimage + banner_model::alpha, kAfterimageAlpha);
    }
    store(rdram, task + banner_model::counter, static_cast<int32_t>(static_cast<uint32_t>(counter) + kCounterStep));
    addRenderCallback(rdram, bannerModelRenderQueue, addr::drawCongratulationsBannerModel, task);
}

// Drawn five times (alpha 160 down to 32), then gone.
void updateCongratulationsBannerAfterimage(uint8_t* rdram, uint32_t task) {
    const auto alpha = static_cast<int16_t>(load(rdram, task + banner_model::alpha) - kAfterimageFade);
    store(rdram, task + banner_model::alpha, alpha);
    if (alpha != 0) {
        addRenderCallback(rdram, bannerModelRenderQueue, addr::drawCongratulationsBannerModel, task);
    } else {
        removeCallbackTask(rdram, task);
    }
}

// The quad of image 0 rolled about z at the record's position, in viewport 2
// only; without room for its matrix the frame's quad is left out.
void drawCongratulationsBannerModel(uint8_t* rdram, uint32_t record) {
    if (load(rdram, currentViewportIndex) != 2) {
        return;
    }
    const uint32_t sheet = awardSheet(rdram);
    if (sheet == 0) {
        return;  // no award sheet loaded
    }
    getAssetTableImageAndPalette(rdram, sheet, kBannerImage, record + kImageOut, record + kPaletteOut);
    const uint32_t transform = record + banner_model::drawTransform;
    makeFixedRotationZ(rdram, transform, load(rdram, record + banner_model::roll));
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store(rdram, transform + kFixedTransformTranslationOffset.at(axis),
              load(rdram, record + banner_model::position.at(axis)));
    }
    const uint32_t matrix = allocFixedTransformMatrix(rdram, transform);
    if (matrix == 0 || !gfx::drawerHasRoom(rdram, 22)) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kDisplayList, congratulationsBannerRenderMode);
    gfx::appendCommand(rdram, gfx::kSetPrimColor, primitiveWhite(load(rdram, record + banner_model::alpha)));
    gfx::appendIndexedImageLoad(rdram, load(rdram, record + kImageOut), kBannerWidth, kBannerHeight,
                                gfx::TexelDepth::Four);
    gfx::appendPaletteLoad(rdram, load(rdram, record + kPaletteOut), gfx::TexelDepth::Four);
    gfx::appendCommand(rdram, kLoadModelViewNoPush, matrix);
    gfx::appendCommand(rdram, kMultiplyModelView, load(rdram, viewRotationMatrix));
    gfx::appendCommand(rdram, kFourVertices, congratulationsBannerVertices);
    gfx::appendCommand(rdram, kTwoTriangles0, kTwoTriangles1);
}

// ---- The banner sprite ----

// The glint: palette steps 1 to 9 in the first nine frames of every 61.
void updateCongratulationsBannerSprite(uint8_t* rdram, uint32_t task) {
    auto glint = static_cast<int16_t>(load(rdram, task + banner_sprite::glint) + 1);
    if (glint > kGlintCycle) {
        glint = 0;
    }
    store(rdram, task + banner_sprite::glint, glint);
    store(rdram, task + banner_sprite::paletteStep, glint < kGlintSteps ? glint : 0);
    addRenderCallback(rdram, bannerSpriteRenderQueue, addr::drawCongratulationsBannerSprite, task);
}

void drawCongratulationsBannerSprite(uint8_t* rdram, uint32_t task) {
    if (load(rdram, currentViewportIndex) != 2) {
        return;
    }
    const uint32_t sheet = awardSheet(rdram);
    if (sheet == 0) {
        return;
    }
    const int16_t step = load(rdram, task + banner_sprite::paletteStep);
    drawAssetTableSpriteWithExplicitPalette(
        rdram, -108, -72, sheet, kBannerImage,
        static_cast<uint16_t>(load(rdram, congratulationsBannerPalettes.at(static_cast<uint32_t>(step)))));
}

// ---- The award label ----

void initPassAwardLabelFadeIn(uint8_t* rdram, uint32_t task) {
    store(rdram, task + pass_award_label::delay, kLabelDelay);
    store(rdram, task + pass_award_label::alpha, 0);
    setCallbackTaskCallback(rdram, task, addr::updatePassAwardLabelFadeIn);
}

void updatePassAwardLabelFadeIn(uint8_t* rdram, uint32_t task) {
    const int16_t delay = load(rdram, task + pass_award_label::delay);
    if (delay != 0) {
        store(rdram, task + pass_award_label::delay, static_cast<int16_t>(delay - 1));
        return;
    }
    const int32_t alpha = load(rdram, task + pass_award_label::alpha) + kLabelAlphaStep;
    store(rdram, task + pass_award_label::alpha,
          static_cast<int16_t>(alpha > kLabelFullAlpha ? kLabelFullAlpha : alpha));
    addRenderCallback(rdram, passAwardLabelRenderQueue, addr::drawPassAwardLabel, task);
}

// The label in every viewport: its render state, image 1 and the level's
// image in the palette of gameFrameCounter & 3, then the closing list.
void drawPassAwardLabel(uint8_t* rdram, uint32_t task) {
    if (!gfx::drawerHasRoom(rdram, 5)) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, kLabelCombine0, kLabelCombine1);
    gfx::appendCommand(rdram, kRenderMode0, kLabelRenderMode1);
    gfx::appendCommand(rdram, gfx::kSetPrimColor, primitiveWhite(load(rdram, task + pass_award_label::alpha)));
    const int16_t level = load_as<int16_t>(rdram, task + callback_task::userId);
    const uint32_t sheet = awardSheet(rdram);
    if (level >= 0 && level < 3 && sheet != 0) {
        const LabelLayout& layout = kLabelLayouts[level];
        const Cell<int16_t> paletteEntry = passAwardLabelPalettes.at(load(rdram, gameFrameCounter) & 3u);
        drawAssetTableSprite(rdram, layout.wordX, kLabelY, sheet, 1);
        drawAssetTableSpriteWithExplicitPalette(rdram, layout.levelX, kLabelY, sheet, layout.levelImage,
                                                static_cast<uint16_t>(load(rdram, paletteEntry)));
    }
    gfx::appendCommand(rdram, gfx::kDisplayList, passAwardLabelRenderModeEnd);
}

PHC_PLAIN_FUNCTION(initCongratulationsBannerModel)
PHC_PLAIN_FUNCTION(updateCongratulationsBannerModel)
PHC_PLAIN_FUNCTION(drawCongratulationsBannerModel)
PHC_PLAIN_FUNCTION(updateCongratulationsBannerAfterimage)
PHC_PLAIN_FUNCTION(updateCongratulationsBannerSprite)
PHC_PLAIN_FUNCTION(drawCongratulationsBannerSprite)
PHC_PLAIN_FUNCTION(initPassAwardLabelFadeIn)
PHC_PLAIN_FUNCTION(updatePassAwardLabelFadeIn)
PHC_PLAIN_FUNCTION(drawPassAwardLabel)

}  // namespace game
