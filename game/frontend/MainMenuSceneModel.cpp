// The menu scene model actor: creation from a character's assets and rest
// skeleton, animation frames from the shared bank, the 14 world transforms
// from the model's position and angles, and the two draws (body, and body
// with the board under it) that the kernel runs from the scene-layer queue.
//
// Every part is placed by the model root alone: world[i] = local[i] x root,
// with world[i].t = root.t + offset[i] x root; the animation frames hold each
// part's pose in model space. Products of two 1.12 values return to 1.12 by
// signed division by 4096 truncating toward zero.

#include "game/frontend/MainMenuSceneModel.h"

#include <cstdio>

#include "game/frame/GameFunctions.h"
#include "game/frontend/FunctionIds.h"
#include "game/frontend/SnowboardModels.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"

namespace game {

namespace {

using arith::divide4096;
using arith::divide4096Wide;
using arith::low32;
using arith::shiftLeft32;
using arith::wrapAdd;
using arith::wrapMultiply;

namespace smp = scene_model_part;

constexpr uint32_t kLoadModelView = 0x01020040;  // G_MTX: model-view, load, no push
constexpr uint32_t kSetSegment2 = 0xBC000806;
constexpr uint32_t kSetSegment3 = 0xBC000C06;
constexpr uint32_t kBodyPartCount = 13;

uint32_t slotBlock(const uint8_t* rdram, uint32_t slot) {
    return getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot));
}

using Rotation = int32_t[3][3];

// The rotation about X by a, then about Y by b, then about Z by c, with the
// game's rounding: each product divided on its own.
void localRotation(const uint8_t* rdram, int16_t a, int16_t b, int16_t c, Rotation& m) {
    const int32_t sa = fixedSine(rdram, a), ca = fixedCosine(rdram, a);
    const int32_t sb = fixedSine(rdram, b), cb = fixedCosine(rdram, b);
    const int32_t sc = fixedSine(rdram, c), cc = fixedCosine(rdram, c);
    const int32_t u = divide4096(sa * sb);
    const int32_t v = divide4096(ca * sb);
    const int32_t values[9] = {
        divide4096(cb * cc),
        divide4096(cb * sc),
        -sb,
        divide4096(u * cc) + divide4096(ca * -sc),
        divide4096(cc * ca) + divide4096(u * sc),
        divide4096(sa * cb),
        divide4096(sc * sa) + divide4096(v * cc),
        divide4096(cc * -sa) + divide4096(v * sc),
        divide4096(ca * cb),
    };
    // Kept as the s16 entries of a FixedTransform.
    for (int k = 0; k < 9; ++k) {
        m[k / 3][k % 3] = static_cast<int16_t>(values[k]);
    }
}

// The record's model slot, as stored at its creation.
int16_t recordSlot(const uint8_t* rdram, uint32_t record) { return load(rdram, record + scene_model::slot); }

// Whether the frame's display list still has room for `count` commands of
// this draw; an element (the set-up, one part) is appended whole or not at all.
bool roomFor(const uint8_t* rdram, uint32_t count) { return gfx::drawerHasRoom(rdram, count); }

void appendBody(uint8_t* rdram, uint32_t record) {
    if (!roomFor(rdram, 3)) {
        return;
    }
    const int16_t n = recordSlot(rdram, record);
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, kSetSegment2, slotBlock(rdram, sceneModelAssetASlot(n)));
    gfx::appendCommand(rdram, kSetSegment3, slotBlock(rdram, sceneModelAssetBSlot(n)));
    const uint32_t lists =
        menuSceneModelPartDisplayLists + 52 * static_cast<uint32_t>(load(rdram, record + scene_model::character));
    for (uint32_t p = 1; p <= kBodyPartCount; ++p) {
        if (!roomFor(rdram, 2)) {
            return;
        }
        const uint32_t matrix = allocFixedTransformMatrix(rdram, scene_model::world(record, p));
        if (matrix == 0) {
            continue;
        }
        gfx::appendCommand(rdram, kLoadModelView, matrix);
        gfx::appendCommand(rdram, gfx::kDisplayList, load(rdram, TableCell<uint32_t>{lists}.at(p - 1)));
    }
}

bool drawnIntoThisViewport(const uint8_t* rdram, uint32_t record) {
    return load(rdram, currentViewportIndex) == load(rdram, record + scene_model::viewport);
}

// The queueing common to the five add functions: transforms now, the draw
// when the kernel runs the queue.
uint32_t prepareDraw(uint8_t* rdram, int16_t n, uint16_t viewport) {
    const uint32_t record = getMainMenuSceneModel(rdram, n);
    if (record != 0) {
        updateMainMenuSceneModelTransforms(rdram, record);
        store(rdram, record + scene_model::viewport, viewport);
    }
    return record;
}

void queueDraw(uint8_t* rdram, uint32_t record, uint32_t draw) {
    if (record != 0) {
        addRenderCallback(rdram, sceneModelRenderQueue, draw, record);
    }
}

void queueTexturedDraw(uint8_t* rdram, int16_t n, int16_t boardModel, int16_t boardTexture) {
    const uint32_t record = prepareDraw(rdram, n, 0);
    if (record != 0) {
        store(rdram, record + scene_model::boardModel, boardModel);
        store(rdram, record + scene_model::boardTexture, boardTexture);
    }
    queueDraw(rdram, record, addr::drawTexturedMainMenuSceneModel);
}

}  // namespace

uint32_t getMainMenuSceneModel(uint8_t* rdram, int16_t n) {
    const RelocatableHeapHandle handle = getAssetHandle(rdram, sceneModelRecordSlot(n));
    return handle == kNoRelocatableHeapBlock ? 0 : getRelocatableHeapBlockBase(rdram, handle);
}

void setMainMenuSceneModelAnimation(uint8_t* rdram, int16_t n, int32_t animation) {
    const uint32_t record = getMainMenuSceneModel(rdram, n);
    const uint32_t bank = slotBlock(rdram, kSceneModelAnimationBankSlot);
    if (record == 0 || bank == 0) {
        return;
    }
    const int32_t offset = load(rdram, TableCell<int32_t>{bank}.at(static_cast<uint32_t>(animation)));
    const uint32_t start = bank + 2 * static_cast<uint32_t>(offset);
    const int16_t frames = load(rdram, Cell<int16_t>{start});
    store(rdram, record + scene_model::firstFrame, start + 2);
    store(rdram, record + scene_model::nextFrame, start + 2);
    store(rdram, record + scene_model::frameCount, frames);
    store(rdram, record + scene_model::framesLeft, frames + 1);
}

int32_t stepMainMenuSceneModelAnimation(uint8_t* rdram, int16_t n) {
    const uint32_t record = getMainMenuSceneModel(rdram, n);
    if (record == 0) {
        return 1;
    }
    const int16_t left = load(rdram, record + scene_model::framesLeft);
    if (left == 1) {
        return 1;
    }
    store(rdram, record + scene_model::framesLeft, left - 1);
    applyMainMenuSceneModelAnimationFrame(rdram, record);
    return static_cast<int16_t>(left - 1) == 1 ? 1 : 0;
}

void loopMainMenuSceneModelAnimation(uint8_t* rdram, int16_t n) {
    const uint32_t record = getMainMenuSceneModel(rdram, n);
    if (record == 0) {
        return;
    }
    const int16_t left = static_cast<int16_t>(load(rdram, record + scene_model::framesLeft) - 1);
    store(rdram, record + scene_model::framesLeft, left);
    if (left < 1) {
        store(rdram, record + scene_model::framesLeft, load(rdram, record + scene_model::frameCount));
        store(rdram, record + scene_model::nextFrame, load(rdram, record + scene_model::firstFrame));
    }
    applyMainMenuSceneModelAnimationFrame(rdram, record);
}

void applyMainMenuSceneModelAnimationFrame(uint8_t* rdram, uint32_t record) {
    if (record == 0) {
        return;
    }
    const uint32_t frame = load(rdram, record + scene_model::nextFrame);
    for (uint32_t i = 0; i < scene_model::kPartCount; ++i) {
        const uint32_t part = scene_model::part(record, i);
        const uint32_t at = frame + scene_model_frame::kPartStride * i;
        store(rdram, part + smp::offset.x, shiftLeft32(load(rdram, at + scene_model_frame::offset.x), 11));
        store(rdram, part + smp::offset.y, shiftLeft32(load(rdram, at + scene_model_frame::offset.y), 11));
        store(rdram, part + smp::offset.z, shiftLeft32(load(rdram, at + scene_model_frame::offset.z), 11));
        store(rdram, part + smp::angles.x, load(rdram, at + scene_model_frame::angles.x));
        store(rdram, part + smp::angles.y, load(rdram, at + scene_model_frame::angles.y));
        store(rdram, part + smp::angles.z, load(rdram, at + scene_model_frame::angles.z));
    }
    store(rdram, record + scene_model::nextFrame, frame + scene_model::kFrameSize);
}

void setMainMenuSceneModelPosition(uint8_t* rdram, int16_t n, int32_t x, int32_t y, int32_t z) {
    if (const uint32_t record = getMainMenuSceneModel(rdram, n); record != 0) {
        store(rdram, record + scene_model::position.x, x);
        store(rdram, record + scene_model::position.y, y);
        store(rdram, record + scene_model::position.z, z);
    }
}

void setMainMenuSceneModelRotation(uint8_t* rdram, int16_t n, int16_t x, int16_t y, int16_t z) {
    if (const uint32_t record = getMainMenuSceneModel(rdram, n); record != 0) {
        store(rdram, record + scene_model::angles.x, x);
        store(rdram, record + scene_model::angles.y, y);
        store(rdram, record + scene_model::angles.z, z);
    }
}

void updateMainMenuSceneModelTransforms(uint8_t* rdram, uint32_t record) {
    if (record == 0) {
        return;
    }
    Rotation local[scene_model::kPartCount];
    for (uint32_t i = 0; i < scene_model::kPartCount; ++i) {
        const uint32_t part = scene_model::part(record, i);
        localRotation(rdram, load(rdram, part + smp::angles.x), load(rdram, part + smp::angles.y),
                      load(rdram, part + smp::angles.z), local[i]);
    }
    // The root rotation, built by the kernel into the first world transform
    // (whose rotation is written again below) and read back from there.
    const uint32_t rootAt = scene_model::world(record, 0);
    makeFixedRotationZXY(rdram, rootAt, load(rdram, record + scene_model::angles.x),
                         load(rdram, record + scene_model::angles.y), load(rdram, record + scene_model::angles.z));
    Rotation root;
    for (int k = 0; k < 9; ++k) {
        root[k / 3][k % 3] = load(rdram, kFixedTransformMatrix.of(rootAt).at(static_cast<uint32_t>(k)));
    }
    const int32_t rootT[3] = {load(rdram, record + scene_model::position.x),
                              load(rdram, record + scene_model::position.y),
                              load(rdram, record + scene_model::position.z)};

    for (uint32_t i = 0; i < scene_model::kPartCount; ++i) {
        const uint32_t world = scene_model::world(record, i);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                int32_t sum = 0;
                for (int k = 0; k < 3; ++k) {
                    sum = wrapAdd(sum, wrapMultiply(local[i][r][k], root[k][c]));
                }
                store(rdram, kFixedTransformMatrix.of(world).at(static_cast<uint32_t>(3 * r + c)), divide4096(sum));
            }
        }
        const uint32_t part = scene_model::part(record, i);
        const int64_t o[3] = {load(rdram, part + smp::offset.x), load(rdram, part + smp::offset.y),
                              load(rdram, part + smp::offset.z)};
        for (int c = 0; c < 3; ++c) {
            const int64_t sum = o[0] * root[0][c] + o[1] * root[1][c] + o[2] * root[2][c];
            store(rdram, world + kFixedTransformTranslationOffset.at(c), wrapAdd(rootT[c], low32(divide4096Wide(sum))));
        }
    }
}

void addMainMenuSceneModelDrawCallback(uint8_t* rdram, int16_t n) {
    queueDraw(rdram, prepareDraw(rdram, n, 0), addr::drawMainMenuSceneModel);
}

void addMainMenuSceneModelDrawCallbackForViewport0(uint8_t* rdram, int16_t n) {
    addMainMenuSceneModelDrawCallback(rdram, n);
}

void addMainMenuSceneModelDrawCallbackForViewport(uint8_t* rdram, int16_t n, uint16_t viewport) {
    queueDraw(rdram, prepareDraw(rdram, n, viewport), addr::drawMainMenuSceneModel);
}

void addMainMenuSceneModelTexturedDrawCallback(uint8_t* rdram, int16_t n, int16_t boardModel, int16_t boardTexture) {
    queueTexturedDraw(rdram, n, boardModel, boardTexture);
}

void addMainMenuSceneModelTexturedDrawCallbackWithUnusedArg(uint8_t* rdram, int16_t n, int16_t boardModel,
                                                            int16_t boardTexture, uint32_t) {
    queueTexturedDraw(rdram, n, boardModel, boardTexture);
}

void drawMainMenuSceneModel(uint8_t* rdram, uint32_t record) {
    if (record != 0 && drawnIntoThisViewport(rdram, record)) {
        appendBody(rdram, record);
    }
}

void drawTexturedMainMenuSceneModel(uint8_t* rdram, uint32_t record) {
    if (record == 0 || !drawnIntoThisViewport(rdram, record)) {
        return;
    }
    if (const uint32_t matrix = allocFixedTransformMatrix(rdram, scene_model::world(record, 0)); matrix != 0) {
        drawSnowboardModel(rdram, matrix, load(rdram, record + scene_model::boardModel),
                           load(rdram, record + scene_model::boardTexture));
    }
    appendBody(rdram, record);
}

PHC_PLAIN_FUNCTION(getMainMenuSceneModel)
PHC_PLAIN_FUNCTION(setMainMenuSceneModelAnimation)
PHC_PLAIN_FUNCTION(stepMainMenuSceneModelAnimation)
PHC_PLAIN_FUNCTION(loopMainMenuSceneModelAnimation)
PHC_PLAIN_FUNCTION(applyMainMenuSceneModelAnimationFrame)
PHC_PLAIN_FUNCTION(setMainMenuSceneModelPosition)
PHC_PLAIN_FUNCTION(setMainMenuSceneModelRotation)
PHC_PLAIN_FUNCTION(updateMainMenuSceneModelTransforms)
PHC_PLAIN_FUNCTION(addMainMenuSceneModelDrawCallback)
PHC_PLAIN_FUNCTION(addMainMenuSceneModelDrawCallbackForViewport0)
PHC_PLAIN_FUNCTION(addMainMenuSceneModelDrawCallbackForViewport)
PHC_PLAIN_FUNCTION(addMainMenuSceneModelTexturedDrawCallback)
PHC_PLAIN_FUNCTION(addMainMenuSceneModelTexturedDrawCallbackWithUnusedArg)
PHC_PLAIN_FUNCTION(drawMainMenuSceneModel)
PHC_PLAIN_FUNCTION(drawTexturedMainMenuSceneModel)

// ---- Creation and the animation banks: they read the ROM ----

namespace {
struct SceneModelCreation {
    int32_t slot;
    int32_t character;
};
// The parents of parts 0 to 13 (0xFF: none); only stored, no function here reads them.
constexpr uint8_t kPartParents[game::scene_model::kPartCount] = {0xFF, 0xFF, 1, 2, 1, 4, 1, 6, 6, 8, 6, 10, 3, 5};
// The ROM ranges of a character's two model assets.
constexpr uint32_t assetARange(int32_t character) {
    return game::menuSceneModelAssetARanges +
           game::scene_model_asset_range::kEntrySize * static_cast<uint32_t>(character);
}
constexpr uint32_t assetBRange(int32_t character) {
    return game::menuSceneModelAssetBRanges +
           game::scene_model_asset_range::kEntrySize * static_cast<uint32_t>(character);
}
}  // namespace

// (n, character): loads the character's two model assets into slots 51 + n
// and 57 + n and builds the record in slot 45 + n, posed at the character's
// rest offsets. Only the slot, the character and the parts are written: the
// screen sets the rest before it uses the model. Without room for the record
// the slot keeps -1 and the model stays absent.
PHC_STEP_FUNCTION(initMainMenuSceneModel, SceneModelCreation) {
    self.slot = static_cast<int16_t>(arg(ctx, 0));
    self.character = static_cast<int16_t>(arg(ctx, 1));
    PHC_CALL(loadRawRomAsset, load(rdram, assetARange(self.character) + scene_model_asset_range::romStart),
             load(rdram, assetARange(self.character) + scene_model_asset_range::romEnd),
             sceneModelAssetASlot(self.slot));
    PHC_CALL(loadCompressedRomAsset, load(rdram, assetBRange(self.character) + scene_model_asset_range::romStart),
             load(rdram, assetBRange(self.character) + scene_model_asset_range::romEnd),
             sceneModelAssetBSlot(self.slot));
    {
        const RelocatableHeapHandle handle = allocRelocatableHeapBlock(rdram, scene_model::size);
        setAssetHandle(rdram, sceneModelRecordSlot(self.slot), handle);
        if (handle == kNoRelocatableHeapBlock) {
            std::fprintf(stderr, "[front end] scene model %d: no room in the relocatable heap for its record\n",
                         self.slot);
            PHC_RETURN;
        }
        const uint32_t record = getRelocatableHeapBlockBase(rdram, handle);
        phc::guest::store(rdram, record + scene_model::slot, static_cast<uint16_t>(self.slot));
        phc::guest::store(rdram, record + scene_model::character, static_cast<uint16_t>(self.character));
        const uint32_t rest = load(rdram, menuSceneModelSkeletons.at(static_cast<uint32_t>(self.character)));
        for (uint32_t i = 0; i < scene_model::kPartCount; ++i) {
            const uint32_t part = scene_model::part(record, i);
            phc::guest::store(rdram, part + scene_model_part::parent, kPartParents[i]);
            const uint32_t at = rest + scene_model_rest::kPartStride * i;
            for (uint32_t k = 0; k < 3; ++k) {
                phc::guest::store(rdram, part + scene_model_part::angles.at(k), 0);
                const int32_t whole = phc::guest::load(rdram, at + scene_model_rest::offset.at(k));
                phc::guest::store(rdram, part + scene_model_part::offset.at(k), arith::shiftLeft32(whole, 16));
            }
        }
    }
    PHC_END;
}

// The menu bank (main menu, mode select, pass award) into slot 63.
PHC_STEP_FUNCTION(loadMainMenuSceneModelAnimationBank) {
    PHC_TAIL_CALL(loadCompressedRomAsset, kMenuAnimationBankRomStart, kMenuAnimationBankRomEnd,
                  kSceneModelAnimationBankSlot);
    PHC_END;
}

// The ending bank (the credits) into slot 63.
PHC_STEP_FUNCTION(loadMainMenuSceneModelAssets) {
    PHC_TAIL_CALL(loadCompressedRomAsset, kEndingAnimationBankRomStart, kEndingAnimationBankRomEnd,
                  kSceneModelAnimationBankSlot);
    PHC_END;
}

}  // namespace game
