// The ending's blob shadow: a 16 x 16 textured square under one bone of a
// character, placed at the bone's translation plus the record's offsets
// (rotated by the bone, the bone's own z kept) and never turned with it.

#include "game/frame/GameFunctions.h"
#include "game/frontend/MainMenuSceneModel.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/credits/EndingEffects.h"
#include "game/screens/credits/FunctionIds.h"

namespace game {

namespace {

// The draw's locals: its transform, the offsets in and out of the rotation,
// the image and palette addresses.
namespace shadow_locals {
inline constexpr uint32_t transform = 0x00;           // 32-byte FixedTransform
inline constexpr uint32_t offset = 0x20;              // 3 x s32
inline constexpr VectorField<int32_t> rotated{0x2C};  // 3 x s32
inline constexpr Field<uint32_t> image{0x38};         // u32
inline constexpr Field<uint32_t> palette{0x3C};       // u32
inline constexpr uint32_t size = 0x40;
}  // namespace shadow_locals
// The registered draw's stack frame, below its caller's stack pointer.
constexpr uint32_t kShadowFrame = 0x60;
constexpr uint32_t kShadowLocals = 0x18;
static_assert(kShadowLocals + shadow_locals::size <= kShadowFrame);

}  // namespace

void addEndingActorShadowRenderCallback(uint8_t* rdram, uint32_t record) {
    addRenderCallback(rdram, ending3dRenderQueue, addr::drawEndingActorShadow, record);
}

void drawEndingActorShadowAt(uint8_t* rdram, uint32_t record, uint32_t locals) {
    const uint32_t model = getMainMenuSceneModel(rdram, load(rdram, record + ending_actor_shadow::modelSlot));
    if (model == 0) {
        return;  // no model in that slot: the game would read the bone from guest 0
    }
    const uint32_t bone = scene_model::world(model, load(rdram, record + ending_actor_shadow::bone));
    copy_guest(rdram, locals + shadow_locals::offset, record + ending_actor_shadow::offsetX, 12);
    transformVec3iByFixedMatrix(rdram, bone, locals + shadow_locals::offset, locals + shadow_locals::rotated);
    const uint32_t x = load_as<uint32_t>(rdram, locals + shadow_locals::rotated.x) +
                       load_as<uint32_t>(rdram, bone + kFixedTransformTranslationOffset.x);
    const uint32_t y = load_as<uint32_t>(rdram, locals + shadow_locals::rotated.y) +
                       load_as<uint32_t>(rdram, bone + kFixedTransformTranslationOffset.y);
    const uint32_t z = load_as<uint32_t>(rdram, bone + kFixedTransformTranslationOffset.z);
    copy_guest(rdram, locals + shadow_locals::transform, kFixedTransformTemplateAddress, kFixedTransformSize);
    store(rdram, locals + shadow_locals::transform + kFixedTransformTranslationOffset.x, x);
    store(rdram, locals + shadow_locals::transform + kFixedTransformTranslationOffset.y, y);
    store(rdram, locals + shadow_locals::transform + kFixedTransformTranslationOffset.z, z);

    if (!gfx::drawerHasRoom(rdram, 17)) {
        return;
    }
    gfx::appendCommand(rdram, gfx::kDisplayList, endingShadowStateDisplayList);
    getAssetTableImageAndPalette(
        rdram, getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kEndingSpriteSheetSlot)),
        kEndingShadowSheetEntry, locals + shadow_locals::image, locals + shadow_locals::palette);
    gfx::appendCommand(rdram, 0xFD100000, load(rdram, locals + shadow_locals::palette));
    gfx::appendCommand(rdram, gfx::kTileSync, 0);
    gfx::appendCommand(rdram, 0xF5000100, 0x07000000);
    gfx::appendCommand(rdram, gfx::kLoadSync, 0);
    gfx::appendCommand(rdram, 0xF0000000, 0x0703C000);
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    const uint32_t matrix = allocFixedTransformMatrix(rdram, locals + shadow_locals::transform);
    if (matrix == 0) {
        return;  // no room for the matrix: the rest of the shadow is left out
    }
    gfx::appendCommand(rdram, 0x01020040, matrix);
    gfx::appendCommand(rdram, 0xFD500000, load(rdram, locals + shadow_locals::image));
    gfx::appendCommand(rdram, 0xF5500000, 0x07080200);
    gfx::appendCommand(rdram, gfx::kLoadSync, 0);
    gfx::appendCommand(rdram, 0xF3000000, 0x0703F800);
    gfx::appendCommand(rdram, gfx::kPipeSync, 0);
    gfx::appendCommand(rdram, 0xF5400200, 0x00080200);
    gfx::appendCommand(rdram, 0xF2000000, 0x0003C03C);
    gfx::appendCommand(rdram, 0x0400103F, endingShadowVertices);
    gfx::appendCommand(rdram, 0xB1060402, 0x00060200);
}

PHC_PLAIN_FUNCTION(addEndingActorShadowRenderCallback)

// (record): the draw's locals lie in its frame below the caller's stack pointer.
PHC_PLAIN_ADAPTER(drawEndingActorShadow) {
    game::drawEndingActorShadowAt(rdram, arg(ctx, 0), stack_pointer(ctx) - kShadowFrame + kShadowLocals);
}

}  // namespace game
