#pragma once
// The guest cells of the race's item and hit effects: the four billboard list
// heads of the item texture effects, the game data the effects read (sprite
// entries, quads, render-state lists, frame sequences, direction tables) and
// the user areas of their callback tasks (offsets from the task record, so the
// user area's +0x00 is record +0x18). Every field is the game's own; the few
// bytes marked "work" lie in the user area's unused tail and hold what the
// game kept on its stack (a transform being built, a vector) or, for the
// drawings that keep a matrix across passes, the frame its matrix was built in.

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/kernel/CallbackTasks.h"

namespace game {

// raceItemTextureEffectLists: list i's head at 0x801121D0 + 4i, the most
// recently linked RaceItemTextureEffectNode or 0.
inline constexpr uint32_t raceItemTextureEffectLists = 0x801121D0;
inline constexpr uint32_t kRaceItemTextureEffectListCount = 4;

// RaceItemTextureEffectNode, 20 bytes in its producer's task.
namespace race_item_texture_effect_node {
inline constexpr Field<uint32_t> next{0x00};      // u32
inline constexpr Field<uint32_t> position{0x04};  // u32: address of s32[3]
inline constexpr Field<uint32_t> vertices{0x08};  // u32: address of 4 console vertices
inline constexpr Field<uint32_t> matrix{0x0C};    // u32: this frame's console matrix (the renderer's)
inline constexpr Field<uint8_t> rebuild{0x10};    // u8 (the renderer's)
inline constexpr uint32_t size = 20;
}  // namespace race_item_texture_effect_node

// ---- Game data (the player's ROM; the per-course effect type tables are
// raceItemEffectTypeTables, game/race/racer/RacerServices.h) ----
inline constexpr ArrayCell<uint16_t, 4> raceItemEffectSpriteEntries{
    0x800D46F8};                                                // u16[4]: race effect sprite per effect type
inline constexpr uint32_t raceSparkBurstVertices = 0x800D4708;  // 16 bytes per sequence byte
inline constexpr uint32_t raceSparkBurstSlowSequence = 0x800D4808;
inline constexpr uint32_t raceSparkBurstMediumSequence = 0x800D4814;
inline constexpr uint32_t raceSparkBurstFastSequence = 0x800D4820;
inline constexpr uint32_t raceHitEffectQuad = 0x800D4830;
inline constexpr TableCell<int16_t> raceHitEffectFirstImages{0x800D4870};  // s16 per hit kind
inline constexpr uint32_t raceProjectileTrailQuad = 0x800D45E0;
inline constexpr uint32_t raceTrailRenderState = 0x800D4878;  // also the break fragments'
inline constexpr uint32_t raceShockQuad = 0x800D48A8;
inline constexpr uint32_t raceBreakParticleQuad = 0x800D48E8;
inline constexpr uint32_t raceBreakParticleAngles = 0x800D4928;  // 16 x (s16 angle X, s16 angle Y)
// One break particle's direction.
namespace race_break_particle_angles {
inline constexpr Field<int16_t> angleX{0};  // s16, FixedAngle
inline constexpr Field<int16_t> angleY{2};  // s16, FixedAngle
inline constexpr uint32_t size = 4;
}  // namespace race_break_particle_angles
inline constexpr uint32_t raceBreakParticleStartOffset = 0x800D4968;    // s32[3]
inline constexpr uint32_t raceBreakParticleStartVelocity = 0x800D4974;  // s32[3]
inline constexpr uint32_t raceRecoverySparkleQuad = 0x800D4980;
inline constexpr uint32_t raceYellowTrickSparkleQuad = 0x800D49C0;
inline constexpr uint32_t raceBlueTrickSparkleQuad = 0x800D4A00;
inline constexpr uint32_t raceBurstTextParticleQuad = 0x800D6120;
inline constexpr uint32_t raceBurstTextRenderState = 0x800D6160;
inline constexpr uint32_t raceAltBurstTextRenderState = 0x800D6190;
inline constexpr uint32_t raceBurstTextDirections = 0x800D61C0;  // s32[3] velocity per direction index
inline constexpr uint32_t raceSparkleRenderState = 0x800D6270;
inline constexpr uint32_t raceBillboardRenderState = 0x800D9D00;
inline constexpr uint32_t raceBillboardRestoreState = 0x800D9D40;
inline constexpr uint32_t raceItemStealTrailModel = 0x02003870;  // segment 2 of asset slot 10

// Asset slots of the race's sprite tables and effect models.
inline constexpr uint32_t kRaceEffectModelSlot = 10;  // segment 2
inline constexpr uint32_t kRaceEffectDataSlot = 11;   // segment 3
inline constexpr uint32_t kRaceEffectSpriteSlot = 28;
inline constexpr uint32_t kRaceItemSpriteSlot = 30;
inline constexpr uint32_t kRaceHudSpriteSlot = 31;

// ---- User areas (offsets in the CallbackTask record) ----
namespace race_item_spark_burst {                                           // user id: item effect type
inline constexpr Field<int32_t> particle0{callback_task::userArea + 0x00};  // s32[3]
inline constexpr Field<int32_t> particle1{callback_task::userArea + 0x0C};  // s32[3]
inline constexpr uint32_t node0 = callback_task::userArea + 0x24;           // RaceItemTextureEffectNode
inline constexpr uint32_t node1 = callback_task::userArea + 0x38;
inline constexpr Field<int16_t> frameCounter{callback_task::userArea + 0x4C};  // s16
inline constexpr Field<uint32_t> sequence{callback_task::userArea + 0x50};     // u32
}  // namespace race_item_spark_burst

namespace race_player_hit_effect {                                                 // user id: hit kind
inline constexpr VectorField<int32_t> position{callback_task::userArea + 0x00};    // s32[3]
inline constexpr Field<int16_t> frameCounter{callback_task::userArea + 0x0C};      // s16, -1 before the first update
inline constexpr Field<int32_t> heightOffset{callback_task::userArea + 0x10};      // s32
inline constexpr Field<int32_t> headingOffset{callback_task::userArea + 0x14};     // s32
inline constexpr Field<uint32_t> matrix{callback_task::userArea + 0x18};           // u32
inline constexpr Field<int16_t> anchor{callback_task::userArea + 0x1C};            // s16: 0 racer, 1 fixed
inline constexpr Field<int16_t> heading{callback_task::userArea + 0x1E};           // s16
inline constexpr Field<int16_t> racerIndex{callback_task::userArea + 0x20};        // s16
inline constexpr uint32_t workTransform = callback_task::userArea + 0x24;          // work: FixedTransform
inline constexpr VectorField<int32_t> workVector{callback_task::userArea + 0x44};  // work: s32[3]
}  // namespace race_player_hit_effect

namespace race_item_projectile_trail {                                           // no user id
inline constexpr VectorField<int32_t> position{callback_task::userArea + 0x00};  // s32[3]
inline constexpr Field<uint32_t> matrix{callback_task::userArea + 0x0C};         // u32
inline constexpr Field<uint32_t> palette{callback_task::userArea + 0x10};        // u32
inline constexpr Field<uint32_t> image{callback_task::userArea + 0x14};          // u32
inline constexpr Field<int16_t> alpha{callback_task::userArea + 0x18};           // s16, 240 at start
inline constexpr Field<int16_t> size{callback_task::userArea + 0x1A};            // s16, 16 at start
inline constexpr Field<uint8_t> trailKind{callback_task::userArea + 0x1C};       // u8
inline constexpr Field<uint8_t> rebuild{callback_task::userArea + 0x1D};         // u8
inline constexpr uint32_t workTransform = callback_task::userArea + 0x20;
}  // namespace race_item_projectile_trail

namespace race_player_shock_effect {                                           // user id: racer index
inline constexpr uint32_t position = callback_task::userArea + 0x00;           // s32[3]
inline constexpr VectorField<int32_t> offset{callback_task::userArea + 0x0C};  // s32[3]
inline constexpr Field<uint32_t> matrix{callback_task::userArea + 0x18};       // u32
inline constexpr Field<uint8_t> rebuild{callback_task::userArea + 0x1D};       // u8
inline constexpr Field<int8_t> frameCounter{callback_task::userArea + 0x1E};   // s8, -1 at start
inline constexpr uint32_t workTransform = callback_task::userArea + 0x20;
}  // namespace race_player_shock_effect

namespace race_item_break_particle {                                             // user id: item effect type
inline constexpr VectorField<int32_t> position{callback_task::userArea + 0x00};  // s32[3]
inline constexpr VectorField<int32_t> velocity{callback_task::userArea + 0x0C};  // s32[3]
inline constexpr Field<int16_t> delay{callback_task::userArea + 0x1A};           // s16
inline constexpr Field<uint32_t> matrix{callback_task::userArea + 0x1C};         // u32
inline constexpr Field<int16_t> alpha{callback_task::userArea + 0x20};           // s16, 255 at start
inline constexpr Field<uint32_t> image{callback_task::userArea + 0x24};          // u32
inline constexpr Field<uint32_t> palette{callback_task::userArea + 0x28};        // u32
inline constexpr Field<uint8_t> particleIndex{callback_task::userArea + 0x35};   // u8
inline constexpr Field<uint8_t> rebuild{callback_task::userArea + 0x36};         // u8
inline constexpr Field<uint8_t> racerIndex{callback_task::userArea + 0x37};      // u8
inline constexpr uint32_t workTransform = callback_task::userArea + 0x38;
inline constexpr uint32_t workVector = callback_task::userArea + 0x58;
}  // namespace race_item_break_particle

namespace race_player_recovery_sparkle {                                      // user id: racer index
inline constexpr uint32_t position = callback_task::userArea + 0x00;          // s32[3]
inline constexpr Field<uint32_t> matrix{callback_task::userArea + 0x0C};      // u32
inline constexpr Field<uint8_t> rebuild{callback_task::userArea + 0x10};      // u8
inline constexpr Field<int8_t> frameCounter{callback_task::userArea + 0x11};  // s8, -1 at start
inline constexpr uint32_t workTransform = callback_task::userArea + 0x14;
}  // namespace race_player_recovery_sparkle

namespace race_player_trick_sparkles {                                 // user id: racer index
inline constexpr uint32_t positionA = callback_task::userArea + 0x00;  // s32[3]
inline constexpr uint32_t positionB = callback_task::userArea + 0x0C;
inline constexpr uint32_t offsetA = callback_task::userArea + 0x18;
inline constexpr uint32_t offsetB = callback_task::userArea + 0x24;
inline constexpr Field<uint32_t> matrixA{callback_task::userArea + 0x30};     // u32
inline constexpr Field<uint32_t> matrixB{callback_task::userArea + 0x34};     // u32
inline constexpr Field<uint8_t> rebuild{callback_task::userArea + 0x38};      // u8
inline constexpr Field<int8_t> frameCounter{callback_task::userArea + 0x39};  // s8, -1 at start
inline constexpr uint32_t workTransform = callback_task::userArea + 0x3C;
}  // namespace race_player_trick_sparkles

namespace race_ui_sparkle {                                                     // no user id
inline constexpr Field<int16_t> x{callback_task::userArea + 0x00};              // s16: x - 8
inline constexpr Field<int16_t> y{callback_task::userArea + 0x02};              // s16: y - 8
inline constexpr Field<uint16_t> frameCounter{callback_task::userArea + 0x04};  // u16, 0xFFFF at start
inline constexpr Field<uint8_t> viewport{callback_task::userArea + 0x08};       // u8
inline constexpr Field<uint8_t> scaled{callback_task::userArea + 0x09};         // u8
inline constexpr Field<uint8_t> paletteChoice{callback_task::userArea + 0x0A};  // u8: 0 palette 29, else 30
}  // namespace race_ui_sparkle

namespace race_item_texture_effects {                                               // the texture effects task
inline constexpr ArrayField<uint32_t, 4> images{callback_task::userArea + 0x00};    // u32[4]
inline constexpr ArrayField<uint32_t, 4> palettes{callback_task::userArea + 0x10};  // u32[4]
inline constexpr uint32_t workTransform = callback_task::userArea + 0x20;
}  // namespace race_item_texture_effects

namespace race_ui_item_steal_trail {                                             // user id: racer index
inline constexpr VectorField<int32_t> position{callback_task::userArea + 0x00};  // s32[3]
inline constexpr uint32_t transform = callback_task::userArea + 0x0C;            // FixedTransform
inline constexpr Field<uint32_t> matrix{callback_task::userArea + 0x2C};         // u32
inline constexpr Field<int16_t> growth{callback_task::userArea + 0x30};          // s16, 2 at start
inline constexpr Field<uint8_t> rebuild{callback_task::userArea + 0x32};         // u8
inline constexpr Field<int16_t> builtInFrame{callback_task::userArea +
                                             0x34};  // work: s16 drawFrameCounter of the build
}  // namespace race_ui_item_steal_trail

namespace race_ui_burst_text_particle {                                             // user id: direction index
inline constexpr VectorField<int32_t> position{callback_task::userArea + 0x00};     // s32[3]
inline constexpr Field<uint32_t> matrix{callback_task::userArea + 0x0C};            // u32
inline constexpr ArrayField<uint32_t, 4> palettes{callback_task::userArea + 0x10};  // u32[4]
inline constexpr ArrayField<uint32_t, 4> images{callback_task::userArea + 0x20};    // u32[4]
inline constexpr VectorField<int32_t> velocity{callback_task::userArea + 0x30};     // s32[3]
inline constexpr Field<int16_t> age{callback_task::userArea + 0x3C};                // s16
inline constexpr Field<uint8_t> rebuild{callback_task::userArea + 0x3E};            // u8
inline constexpr Field<uint8_t> variant{callback_task::userArea + 0x3F};            // u8: 0 normal, 1 alternate
inline constexpr uint32_t workTransform = callback_task::userArea + 0x40;
inline constexpr Field<int16_t> builtInFrame{callback_task::userArea + 0x60};  // work: s16
}  // namespace race_ui_burst_text_particle

}  // namespace game

namespace game {

// RaceItemProjectile: the user area of an item projectile task (user id: the
// owner racer's index, none for the thrown-trail impact).
namespace race_item_projectile {
inline constexpr VectorField<int32_t> position{callback_task::userArea + 0x00};    // s32[3]
inline constexpr Field<uint32_t> matrix{callback_task::userArea + 0x0C};           // u32
inline constexpr Field<int32_t> speed{callback_task::userArea + 0x10};             // s32, negative in flight
inline constexpr Field<int32_t> verticalVelocity{callback_task::userArea + 0x14};  // s32
inline constexpr Field<uint32_t> image{callback_task::userArea + 0x18};            // u32
inline constexpr Field<uint32_t> palette{callback_task::userArea + 0x1C};          // u32
inline constexpr Field<int16_t> lifetime{callback_task::userArea + 0x20};          // s16
inline constexpr Field<int16_t> target{callback_task::userArea + 0x22};            // s16, -1 none
inline constexpr Field<int16_t> heading{callback_task::userArea + 0x24};           // s16
inline constexpr Field<int16_t> sectionHint{callback_task::userArea + 0x26};       // s16
inline constexpr uint32_t rebuild = callback_task::userArea + 0x28;  // u8 (all but shield, falling action)
// Work cells past the record (the game's stack): the search's out angle, a
// vector in and out, the wall push and the launch's working transform.
inline constexpr Field<int16_t> workAngle{callback_task::userArea + 0x80};             // s16
inline constexpr VectorField<int32_t> workIn{callback_task::userArea + 0x84};          // s32[3]
inline constexpr VectorField<int32_t> workOut{callback_task::userArea + 0x90};         // s32[3]
inline constexpr ArrayField<int32_t, 2> workPush{callback_task::userArea + 0x9C};      // s32 px, pz
inline constexpr uint32_t workTransform = callback_task::userArea + 0xA4;              // FixedTransform
inline constexpr ArrayField<int32_t, 2> workVelocity{callback_task::userArea + 0xC4};  // s32 vx, vz
// The falling action's own cells.
inline constexpr Field<int16_t> ownerImmunity{callback_task::userArea + 0x20};    // s16
inline constexpr Field<int16_t> fallingLifetime{callback_task::userArea + 0x22};  // s16
inline constexpr Field<int16_t> fallingHint{callback_task::userArea + 0x28};      // s16
inline constexpr uint32_t fallingRebuild = callback_task::userArea + 0x2A;        // u8
// The shield's strike node and rebuild byte.
inline constexpr uint32_t strikeNode = callback_task::userArea + 0x28;     // RaceShieldStrikeNode
inline constexpr uint32_t shieldRebuild = callback_task::userArea + 0x40;  // u8
}  // namespace race_item_projectile

// RaceShieldStrikeNode (21 bytes in a shield's user area).
namespace race_shield_strike_node {
inline constexpr Field<uint32_t> next{0x00};   // u32
inline constexpr uint32_t position = 0x04;     // s32[3]
inline constexpr Field<int32_t> radius{0x10};  // s32
inline constexpr Field<uint8_t> struck{0x14};  // u8
}  // namespace race_shield_strike_node

// RaceUiFadingImpact (user id: the racer credited with its hits).
namespace race_ui_fading_impact {
inline constexpr uint32_t transform = callback_task::userArea + 0x00;            // FixedTransform
inline constexpr VectorField<int32_t> position{callback_task::userArea + 0x20};  // s32[3]
inline constexpr Field<uint32_t> matrix{callback_task::userArea + 0x2C};         // u32
inline constexpr Field<int16_t> spin{callback_task::userArea + 0x30};            // s16
inline constexpr Field<int16_t> alpha{callback_task::userArea + 0x32};           // s16
inline constexpr Field<int16_t> scale{callback_task::userArea + 0x34};           // s16, 1/64
inline constexpr Field<uint8_t> rebuild{callback_task::userArea + 0x36};         // u8
}  // namespace race_ui_fading_impact
inline constexpr uint32_t raceFadingImpactModel = 0x020035F8;

inline constexpr uint32_t raceFallingActionQuad = 0x800D4620;

// RacePlayerSparkle: the sparkle action's task (no user id).
namespace race_player_sparkle {
inline constexpr uint32_t position = callback_task::userArea + 0x00;                // s32[3]
inline constexpr Field<uint32_t> matrix{callback_task::userArea + 0x0C};            // u32
inline constexpr Field<int16_t> orbitAngle{callback_task::userArea + 0x10};         // s16
inline constexpr ArrayField<uint32_t, 4> palettes{callback_task::userArea + 0x14};  // u32[4]
inline constexpr ArrayField<uint32_t, 4> images{callback_task::userArea + 0x24};    // u32[4]
inline constexpr Field<uint32_t> lift{callback_task::userArea + 0x34};              // s32, 2.0 at start
inline constexpr Field<int16_t> alpha{callback_task::userArea + 0x38};              // s16
inline constexpr Field<int16_t> alphaStep{callback_task::userArea + 0x3A};          // s16
inline constexpr Field<int16_t> countdown{callback_task::userArea + 0x3C};          // s16
inline constexpr Field<int16_t> scale{callback_task::userArea + 0x3E};              // s16, 4096 = 1.0
inline constexpr Field<uint8_t> rebuild{callback_task::userArea + 0x40};            // u8
inline constexpr Field<uint8_t> racerIndex{callback_task::userArea + 0x41};         // u8: the racer followed
inline constexpr Field<uint8_t> frame{callback_task::userArea + 0x42};              // u8, 0..3
inline constexpr uint32_t workTransform = callback_task::userArea + 0x44;           // work: FixedTransform
inline constexpr uint32_t workRotation = callback_task::userArea + 0x64;            // work: FixedTransform
inline constexpr VectorField<uint32_t> workVector{callback_task::userArea + 0x84};  // work: s32[3]
inline constexpr Field<int16_t> builtInFrame{callback_task::userArea +
                                             0x90};  // work: s16 drawFrameCounter of the build
}  // namespace race_player_sparkle

inline constexpr uint32_t raceSparkleEffectRenderState = 0x800D60E0;
inline constexpr uint32_t raceSparkleEffectQuad = 0x800D60A0;
inline constexpr uint32_t raceSparkleOrbitOffset = 0x800D6110;  // s32[3]

// RacePlayerSpeedFan: the fan mounted beside a racer, inside its record
// (race_player::speedFan, +0x58C); offsets within the fan record.
namespace race_player_speed_fan {
inline constexpr Field<int16_t> state{0x00};              // s16: 0 none, 1 growing, 2 running
inline constexpr VectorField<int32_t> mountOffset{0x04};  // s32[3], in model part 0's frame
inline constexpr VectorField<int32_t> spinOffset{0x10};   // s32[3]
inline constexpr uint32_t position = 0x1C;                // s32[3]
inline constexpr uint32_t transform = 0x28;               // FixedTransform
inline constexpr uint32_t spinTransform = 0x48;           // FixedTransform
inline constexpr Field<int16_t> heading{0x68};            // s16: 0 (+ side) or 2048
inline constexpr Field<int16_t> spinAngle{0x6A};          // s16
inline constexpr Field<uint32_t> matrix{0x6C};            // u32
inline constexpr Field<uint32_t> spinMatrix{0x70};        // u32
inline constexpr Field<int16_t> growth{0x74};             // s16, 1..16
inline constexpr Field<uint8_t> rebuild{0x76};            // u8
inline constexpr Field<uint8_t> builtInFrame{0x77};       // work: u8, low byte of drawFrameCounter of the build
}  // namespace race_player_speed_fan

// RaceUiExpiredSpeedFan: the fan tossed off when it ends (no user id).
namespace race_ui_expired_speed_fan {
inline constexpr VectorField<int32_t> spinOffset{callback_task::userArea + 0x0C};  // s32[3]
inline constexpr VectorField<int32_t> position{callback_task::userArea + 0x18};    // s32[3]
inline constexpr Field<int32_t> speed{callback_task::userArea + 0x24};             // s32, 2.0 at start
inline constexpr uint32_t transform = callback_task::userArea + 0x28;              // FixedTransform
inline constexpr uint32_t spinTransform = callback_task::userArea + 0x48;          // FixedTransform
inline constexpr Field<uint16_t> racerIndex{callback_task::userArea + 0x68};       // s16
inline constexpr Field<int16_t> spinAngle{callback_task::userArea + 0x6C};         // s16
inline constexpr Field<uint32_t> matrix{callback_task::userArea + 0x70};           // u32
inline constexpr Field<uint32_t> spinMatrix{callback_task::userArea + 0x74};       // u32
inline constexpr Field<int16_t> framesLeft{callback_task::userArea + 0x7A};        // s16, 15 at start
inline constexpr Field<uint8_t> rebuild{callback_task::userArea + 0x7C};           // u8
inline constexpr Field<int16_t> builtInFrame{callback_task::userArea +
                                             0x7E};                   // work: s16 drawFrameCounter of the build
inline constexpr uint32_t workSpin = callback_task::userArea + 0x80;  // work: FixedTransform
}  // namespace race_ui_expired_speed_fan

inline constexpr uint32_t raceSpeedFanModel = 0x02002208;      // segment 2 of asset slot 10
inline constexpr uint32_t raceSpeedFanSpinModel = 0x020023A8;  // segment 2 of asset slot 10

// GhostSlowdownActor: one ghost of the ghost action (no user id).
namespace ghost_slowdown_actor {
inline constexpr VectorField<uint32_t> position{callback_task::userArea + 0x00};  // s32[3]
inline constexpr uint32_t transform = callback_task::userArea + 0x0C;             // FixedTransform
inline constexpr Field<uint32_t> matrix{callback_task::userArea + 0x2C};          // u32
inline constexpr Field<int32_t> height{callback_task::userArea + 0x30};           // s32
inline constexpr Field<uint32_t> speed{callback_task::userArea + 0x34};           // s32, vertical
inline constexpr Field<int16_t> user{callback_task::userArea + 0x38};             // s16
inline constexpr Field<int16_t> target{callback_task::userArea + 0x3A};           // s16
inline constexpr Field<int16_t> growth{callback_task::userArea + 0x3C};           // s16, 1..16
inline constexpr Field<int16_t> delay{callback_task::userArea + 0x3E};            // s16: start delay, then frames left
inline constexpr Field<uint8_t> rebuild{callback_task::userArea + 0x40};          // u8
inline constexpr Field<uint8_t> armed{callback_task::userArea + 0x41};            // u8
inline constexpr Field<int16_t> builtInFrame{callback_task::userArea +
                                             0x42};  // work: s16 drawFrameCounter of the build
}  // namespace ghost_slowdown_actor

inline constexpr uint32_t raceGhostSlowdownModel = 0x02002660;  // segment 2 of asset slot 10

// RaceUiProjectile: the forward action's sprite (user id: its user's index).
namespace race_ui_projectile {
inline constexpr VectorField<int32_t> position{callback_task::userArea + 0x00};  // s32[3]
inline constexpr VectorField<int32_t> offset{callback_task::userArea + 0x0C};    // s32[3], in the user's rotated frame
inline constexpr Field<uint32_t> entry{callback_task::userArea + 0x18};          // u32: the script entry
inline constexpr Field<uint16_t> framesLeft{callback_task::userArea + 0x1C};     // s16: low 15 bits; 0x8000 last entry
inline constexpr Field<uint16_t> events{callback_task::userArea + 0x1E};         // s16
inline constexpr Field<uint32_t> matrix{callback_task::userArea + 0x20};         // u32
inline constexpr Field<int16_t> unused24{callback_task::userArea + 0x24};        // s16, 0 at init
inline constexpr Field<uint32_t> palette{callback_task::userArea + 0x28};        // u32
inline constexpr Field<uint32_t> image{callback_task::userArea + 0x2C};          // u32
inline constexpr Field<int32_t> unused34{callback_task::userArea + 0x34};        // s32, 0 at init
inline constexpr Field<uint32_t> height{callback_task::userArea + 0x38};         // s32
inline constexpr Field<uint32_t> speed{callback_task::userArea + 0x3C};          // s32, vertical
inline constexpr Field<uint8_t> rebuild{callback_task::userArea + 0x40};         // u8
inline constexpr uint32_t workTransform = callback_task::userArea + 0x60;        // work: FixedTransform
inline constexpr uint32_t workRotation = callback_task::userArea + 0x80;         // work: FixedTransform
inline constexpr Field<int16_t> builtInFrame{callback_task::userArea +
                                             0xA0};  // work: s16 drawFrameCounter of the build
}  // namespace race_ui_projectile

// The forward action's script entry, 6 bytes.
namespace race_ui_projectile_entry {
inline constexpr Field<uint16_t> frames{0};  // u16: count in the low 15 bits, 0x8000 on the last entry
inline constexpr Field<uint16_t> events{2};  // u16
inline constexpr Field<uint16_t> image{4};   // u16: entry of the slot-30 sprite table
inline constexpr uint32_t size = 6;
}  // namespace race_ui_projectile_entry

inline constexpr uint32_t raceForwardActionScript = 0x800D6520;
inline constexpr uint32_t raceForwardActionQuad = 0x800D64A0;
inline constexpr uint32_t raceForwardActionTallQuad = 0x800D64E0;

}  // namespace game

namespace game {

// ---- The model trails, the thrown-trail obstacle and the hit-reaction
// effects (the spin-hit transition and the stun icons) ----

// Display lists of the race's effect model data (segment 2 of asset slot 10).
inline constexpr uint32_t raceHeavyKnockdownTrailModel = 0x020019C0;  // also the obstacle's
inline constexpr uint32_t raceSingleTrailModel = 0x02003538;
inline constexpr uint32_t raceSpinHitTransitionModel = 0x02002490;
// The stun icon's quad and its orbit centre (s32[3]) relative to racer part
// transform 7, before that part's rotation; its render state is
// raceSparkleRenderState and its sprite entry 53 of slot 28.
inline constexpr uint32_t raceStunIconQuad = 0x800D6230;
inline constexpr uint32_t raceStunIconOffset = 0x800D62A0;
inline constexpr uint16_t kRaceStunIconSprite = 53;

namespace race_ui_heavy_knockdown_trail {                                 // user id: racer index
inline constexpr uint32_t transform = callback_task::userArea + 0x0C;     // FixedTransform
inline constexpr Field<uint32_t> matrix{callback_task::userArea + 0x2C};  // u32
inline constexpr Field<uint8_t> rebuild{callback_task::userArea + 0x32};  // u8
}  // namespace race_ui_heavy_knockdown_trail

namespace race_ui_thrown_trail_obstacle {                                        // no user id
inline constexpr VectorField<int32_t> position{callback_task::userArea + 0x00};  // s32[3]
inline constexpr Field<int16_t> section{callback_task::userArea + 0x0C};         // s16
inline constexpr Field<int16_t> heading{callback_task::userArea + 0x0E};         // s16: spawn heading + 2048, masked
inline constexpr Field<int16_t> yaw{callback_task::userArea + 0x10};             // s16, 8 at start
inline constexpr Field<int16_t> step{callback_task::userArea + 0x12};            // s16, +8 or -8
inline constexpr Field<int16_t> spinPhase{callback_task::userArea + 0x14};       // s16, +64 a frame
inline constexpr Field<uint32_t> matrix{callback_task::userArea + 0x18};         // u32
inline constexpr Field<int16_t> countdown{callback_task::userArea + 0x1C};       // s16, 15 at start
inline constexpr Field<uint8_t> rebuild{callback_task::userArea + 0x1E};         // u8
inline constexpr uint32_t workTransform = callback_task::userArea + 0x20;        // work: FixedTransform
}  // namespace race_ui_thrown_trail_obstacle

namespace race_ui_single_trail {                                           // user id: racer index
inline constexpr uint32_t transform = callback_task::userArea + 0x0C;      // FixedTransform, world
inline constexpr uint32_t offset = callback_task::userArea + 0x2C;         // FixedTransform, local
inline constexpr Field<uint32_t> matrix{callback_task::userArea + 0x4C};   // u32
inline constexpr Field<int16_t> lifetime{callback_task::userArea + 0x50};  // s16, 60 at start
inline constexpr Field<uint8_t> rebuild{callback_task::userArea + 0x52};   // u8
}  // namespace race_ui_single_trail

namespace race_ui_spin_hit_transition {                                          // user id: racer index
inline constexpr uint32_t transform = callback_task::userArea + 0x0C;            // FixedTransform
inline constexpr Field<uint32_t> matrix{callback_task::userArea + 0x4C};         // u32
inline constexpr Field<uint32_t> verticalSpeed{callback_task::userArea + 0x50};  // s32
inline constexpr Field<int16_t> following{callback_task::userArea + 0x54};       // s16, 1 at start
inline constexpr Field<int16_t> countdown{callback_task::userArea + 0x56};       // s16, 15 at start
inline constexpr Field<uint8_t> rebuild{callback_task::userArea + 0x5A};         // u8
}  // namespace race_ui_spin_hit_transition

namespace race_ui_stun_orbiting_icon {                                           // no user id
inline constexpr VectorField<int32_t> position{callback_task::userArea + 0x00};  // s32[3]
inline constexpr Field<uint32_t> matrix{callback_task::userArea + 0x0C};         // u32
inline constexpr Field<int16_t> phase{callback_task::userArea + 0x10};           // s16
inline constexpr Field<uint32_t> palette{callback_task::userArea + 0x14};        // u32
inline constexpr Field<uint32_t> image{callback_task::userArea + 0x18};          // u32
inline constexpr Field<uint8_t> rebuild{callback_task::userArea + 0x1C};         // u8
inline constexpr Field<uint8_t> racerIndex{callback_task::userArea + 0x1D};      // u8
inline constexpr uint32_t workTransform = callback_task::userArea + 0x20;        // work: FixedTransform
inline constexpr uint32_t workVector = callback_task::userArea + 0x40;           // work: s32[3]
}  // namespace race_ui_stun_orbiting_icon

}  // namespace game
