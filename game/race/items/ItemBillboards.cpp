// The camera-facing sprite emitter of the item and hit effects and the helpers
// the effects share.

#include "game/race/items/ItemBillboards.h"

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/SpriteCommands.h"
#include "game/race/RaceMemoryMap.h"

namespace game::items {

namespace {

constexpr uint32_t kLoadModelView = 0x01020040;      // G_MTX modelview, load, no push
constexpr uint32_t kMultiplyModelView = 0x01000040;  // G_MTX modelview, multiply, no push
constexpr uint32_t kFourVertices = 0x0400103F;       // G_VTX (F3DEX) 4 vertices into slots 0..3
constexpr uint32_t kTwoTriangles0 = 0xB1060402;      // G_TRI2 (3, 2, 1)
constexpr uint32_t kTwoTriangles1 = 0x00060200;      // ... and (3, 1, 0)

// The hit effect's own render state.
constexpr uint32_t kTextureOn = 0xBB000001;  // G_TEXTURE level 0, tile 0, on
constexpr uint32_t kFullTextureScale = 0xFFFFFFFF;
constexpr uint32_t kCombineModulateRgba0 = 0xFC121824;  // G_CC_MODULATERGBA in both cycles
constexpr uint32_t kCombineModulateRgba1 = 0xFF33FFFF;
constexpr uint32_t kRenderMode = 0xB900031D;               // G_SETOTHERMODE_L render mode
constexpr uint32_t kTranslucentSurfaceModes = 0x005049D8;  // G_RM_AA_ZB_XLU_SURF, G_RM_AA_ZB_XLU_SURF2

// The texture block of a square 4-bit image: the line of its render tile (in
// 64-bit words), the last texel of the load and the load's dxt.
struct ImageSize {
    uint32_t line;
    uint32_t lastTexel;
    uint32_t dxt;
};
constexpr ImageSize imageSize(uint32_t texels) {
    return texels == 32 ? ImageSize{2, 255, 1024} : ImageSize{1, 63, 2048};
}

}  // namespace

void appendBillboardImage(uint8_t* rdram, uint32_t image, uint32_t palette, uint32_t texels) {
    const ImageSize size = imageSize(texels);
    const uint32_t last = (texels - 1) << 2;
    gfx::appendCommand(rdram, 0xFD500000, image);       // G_SETTIMG CI 16-bit, width 1
    gfx::appendCommand(rdram, 0xF5500000, 0x07080200);  // load tile 7, CI 16-bit, clamped
    gfx::appendCommand(rdram, gfx::kLoadSync, 0);
    gfx::appendCommand(rdram, 0xF3000000, 0x07000000 | size.lastTexel << 12 | size.dxt);  // G_LOADBLOCK
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, 0xF5400000 | size.line << 9, 0x00080200);  // tile 0, CI 4-bit, clamped
    gfx::appendCommand(rdram, 0xF2000000, last << 12 | last);            // G_SETTILESIZE
    gfx::appendPaletteLoad(rdram, palette, gfx::TexelDepth::Four);
}

void appendBillboardQuad(uint8_t* rdram, uint32_t matrix, uint32_t quad) {
    gfx::appendCommand(rdram, kLoadModelView, matrix);
    gfx::appendCommand(rdram, kMultiplyModelView, load(rdram, viewRotationMatrix));
    gfx::appendCommand(rdram, kFourVertices, quad);
    gfx::appendCommand(rdram, kTwoTriangles0, kTwoTriangles1);
}

void appendBillboard(uint8_t* rdram, const BillboardStyle& style, uint32_t image, uint32_t palette, uint8_t alpha,
                     uint32_t matrix, uint32_t secondMatrix) {
    if (style.prefix == RenderStatePrefix::List) {
        gfx::appendCommand(rdram, gfx::kDisplayList, style.stateList);
    } else if (style.prefix == RenderStatePrefix::HitEffect) {
        gfx::appendCommand(rdram, kTextureOn, kFullTextureScale);
        gfx::appendCommand(rdram, kCombineModulateRgba0, kCombineModulateRgba1);
        gfx::appendCommand(rdram, kRenderMode, kTranslucentSurfaceModes);
    }
    if (style.primColor) {
        gfx::appendCommand(rdram, gfx::kSetPrimColor, 0xFFFFFF00u | alpha);
    }
    appendBillboardImage(rdram, image, palette, style.texels);
    appendBillboardQuad(rdram, matrix, style.quad);
    if (secondMatrix != 0) {
        appendBillboardQuad(rdram, secondMatrix, style.quad);
    }
    if (style.restoreList != 0) {
        gfx::appendCommand(rdram, gfx::kDisplayList, style.restoreList);
    }
}

bool raceFrozen(const uint8_t* rdram) { return load(rdram, raceSession + race_session::freezeFlag) != 0; }

bool firstViewportPass(const uint8_t* rdram) { return load(rdram, firstViewportPending) != 0; }

uint32_t spriteTable(const uint8_t* rdram, uint32_t slot) {
    return getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, slot));
}

SpriteImage spriteImage(const uint8_t* rdram, uint32_t table, uint16_t index) {
    return {assetTableImage(rdram, table, index),
            assetTablePalette(rdram, table, load(rdram, assetTableEntry(table, index) + asset_table::entry::palette))};
}

uint32_t buildBillboardMatrix(uint8_t* rdram, uint32_t work, uint32_t position, int16_t diagonal) {
    initFixedTransform(rdram, work);
    if (diagonal != 0) {
        for (uint32_t i = 0; i < 3; ++i) {
            store_s16(rdram, work + 8 * i, diagonal);
        }
    }
    copy_guest(rdram, work + kFixedTransformTranslationOffset, position, 12);
    return allocFixedTransformMatrix(rdram, work);
}

void addVector(uint8_t* rdram, uint32_t dst, uint32_t src) {
    for (uint32_t axis = 0; axis < 12; axis += 4) {
        store_u32(rdram, dst + axis, load_u32(rdram, dst + axis) + load_u32(rdram, src + axis));
    }
}

}  // namespace game::items
