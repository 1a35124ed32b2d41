#pragma once
// The one emitter of the camera-facing sprites of the race's item and hit
// effects: a 4-bit colour-indexed image of 16 x 16 or 32 x 32 texels loaded as
// a texture block with its 16-colour palette, the sprite's own matrix loaded
// and multiplied by the viewport's camera-facing matrix (viewRotationMatrix),
// four vertices and two triangles. The members differ only in data: the
// render state before (a game-data list or the hit effect's own three
// commands) and after, a primitive colour or none, the image size and the
// quad. Every word goes through game/kernel/DisplayListWriter.h, which drops
// what would pass the frame's display-list area. Also the helpers the effects
// share: the freeze flag, the first viewport pass, the sprite tables and the
// matrix of a translated (optionally scaled) identity transform.

#include <cstdint>

#include "game/race/items/ItemEffectsMemoryMap.h"

namespace game::items {

enum class RenderStatePrefix : uint8_t {
    None,
    List,       // G_DL (call) to `stateList`
    HitEffect,  // G_TEXTURE on, G_SETCOMBINE modulate RGBA, G_SETOTHERMODE_L translucent surface
};

struct BillboardStyle {
    RenderStatePrefix prefix;
    uint32_t stateList;    // with RenderStatePrefix::List
    bool primColor;        // G_SETPRIMCOLOR (255, 255, 255, alpha) after the state
    uint32_t texels;       // 16 or 32 (square)
    uint32_t quad;         // address of the 4 console vertices
    uint32_t restoreList;  // G_DL (call) after the quads, 0 for none
};

// The image as a texture block on tile 0 (clamped, no mask or shift), then its
// 16-colour palette at texture memory 256.
void appendBillboardImage(uint8_t* rdram, uint32_t image, uint32_t palette, uint32_t texels);
// G_MTX load of `matrix`, G_MTX multiply by the viewport's camera-facing
// matrix, G_VTX of the quad into slots 0..3, G_TRI2 (3, 2, 1), (3, 1, 0).
void appendBillboardQuad(uint8_t* rdram, uint32_t matrix, uint32_t quad);
// A whole member: state, colour, image, the quad of `matrix` and, when
// secondMatrix is not 0, the same quad again with it; then the restore list.
void appendBillboard(uint8_t* rdram, const BillboardStyle& style, uint32_t image, uint32_t palette, uint8_t alpha,
                     uint32_t matrix, uint32_t secondMatrix = 0);

// The members.
inline constexpr BillboardStyle kHitEffectStyle{RenderStatePrefix::HitEffect, 0, false, 32, raceHitEffectQuad, 0};
inline constexpr BillboardStyle kProjectileTrailStyle{
    RenderStatePrefix::List, raceTrailRenderState, true, 16, raceProjectileTrailQuad, 0};
inline constexpr BillboardStyle kShockStyle{RenderStatePrefix::List, raceBillboardRenderState, false, 16,
                                            raceShockQuad,           raceBillboardRestoreState};
inline constexpr BillboardStyle kBreakParticleStyle{
    RenderStatePrefix::List, raceTrailRenderState, true, 16, raceBreakParticleQuad, 0};
inline constexpr BillboardStyle kRecoverySparkleStyle{
    RenderStatePrefix::List, raceSparkleRenderState, false, 32, raceRecoverySparkleQuad, 0};
inline constexpr BillboardStyle kYellowTrickSparkleStyle{
    RenderStatePrefix::List, raceSparkleRenderState, false, 16, raceYellowTrickSparkleQuad, 0};
inline constexpr BillboardStyle kBlueTrickSparkleStyle{
    RenderStatePrefix::List, raceSparkleRenderState, false, 16, raceBlueTrickSparkleQuad, 0};
inline constexpr BillboardStyle kBurstTextStyle{
    RenderStatePrefix::List, raceBurstTextRenderState, false, 32, raceBurstTextParticleQuad, 0};
inline constexpr BillboardStyle kAltBurstTextStyle{
    RenderStatePrefix::List, raceAltBurstTextRenderState, false, 32, raceBurstTextParticleQuad, 0};

// ---- Shared helpers ----
bool raceFrozen(const uint8_t* rdram);
bool firstViewportPass(const uint8_t* rdram);
// The current base of the AssetTable in assetHandles slot `slot`.
uint32_t spriteTable(const uint8_t* rdram, uint32_t slot);
// Image and own palette of entry `index` of a table.
struct SpriteImage {
    uint32_t image;
    uint32_t palette;
};
SpriteImage spriteImage(const uint8_t* rdram, uint32_t table, uint16_t index);
// The identity FixedTransform at `work` translated to the s32[3] at `position`
// (its diagonal set to `diagonal` when that is not 0), packed into a console
// matrix of the frame's scratch: its address, or 0 when the scratch is full.
uint32_t buildBillboardMatrix(uint8_t* rdram, uint32_t work, uint32_t position, int16_t diagonal = 0);
// dst += src, per axis, wrapping.
void addVector(uint8_t* rdram, uint32_t dst, uint32_t src);

}  // namespace game::items
