#pragma once
// The host forms of the race's item and hit effects that other race code
// calls directly: spawners (each creates its effect's callback task, or
// nothing when the pool is full) and the per-frame callbacks and draw
// functions of the tasks, which the scheduler and the render queues reach by
// their N64 addresses (game/race/items/FunctionIds.h). Every one is a plain
// function: a frame's effects make no transfers. The spawners the course
// objects and the racers call are declared below both of them, on the course's
// floor (game/race/course/RaceEffectSpawns.h).

#include <cstdint>

#include "game/race/course/RaceEffectSpawns.h"

namespace game {

// ---- Spark bursts, hit and impact (the item effect type of a surface,
// getRaceItemEffectType, is declared with the racer services it serves:
// game/race/racer/RacerServices.h) ----
void initRaceItemSparkBurst(uint8_t* rdram, uint32_t task);
void updateRaceItemSparkBurst(uint8_t* rdram, uint32_t task);
void spawnRaceItemImpactEffect(uint8_t* rdram, int32_t x, int32_t y, int32_t z, int16_t hitKind);
void initRacePlayerHitEffect(uint8_t* rdram, uint32_t task);
void updateRacePlayerHitEffect(uint8_t* rdram, uint32_t task);
void renderRacePlayerHitEffect(uint8_t* rdram, uint32_t task);

// ---- Projectile trail, shock, break particles ----
void spawnRaceItemProjectileTrailEffect(uint8_t* rdram, int32_t x, int32_t y, int32_t z, uint8_t trailKind);
void initRaceItemProjectileTrailEffect(uint8_t* rdram, uint32_t task);
void updateRaceItemProjectileTrailEffect(uint8_t* rdram, uint32_t task);
void renderRaceItemProjectileTrailEffect(uint8_t* rdram, uint32_t task);
void initRacePlayerShockEffect(uint8_t* rdram, uint32_t task);
void updateRacePlayerShockEffect(uint8_t* rdram, uint32_t task);
void renderRacePlayerShockEffect(uint8_t* rdram, uint32_t task);
void spawnRaceItemBreakParticles(uint8_t* rdram, int16_t racerIndex, int16_t surfaceType);
void initRaceItemBreakParticle(uint8_t* rdram, uint32_t task);
void updateRaceItemBreakParticle(uint8_t* rdram, uint32_t task);
void renderRaceItemBreakParticle(uint8_t* rdram, uint32_t task);

// ---- Sparkles ----
void initRacePlayerRecoverySparkle(uint8_t* rdram, uint32_t task);
void updateRacePlayerRecoverySparkle(uint8_t* rdram, uint32_t task);
void renderRacePlayerRecoverySparkle(uint8_t* rdram, uint32_t task);
void initRacePlayerYellowTrickSparkles(uint8_t* rdram, uint32_t task);
void updateRacePlayerYellowTrickSparkles(uint8_t* rdram, uint32_t task);
void renderRacePlayerYellowTrickSparkles(uint8_t* rdram, uint32_t task);
void initRacePlayerBlueTrickSparkles(uint8_t* rdram, uint32_t task);
void updateRacePlayerBlueTrickSparkles(uint8_t* rdram, uint32_t task);
void renderRacePlayerBlueTrickSparkles(uint8_t* rdram, uint32_t task);
// x and y from the viewport's drawing origin; paletteChoice (fifth argument)
// 0 draws with palette 29, anything else with 30.
void spawnRaceUiSparkle(uint8_t* rdram, int16_t x, int16_t y, uint8_t viewport, uint8_t scaled, uint8_t paletteChoice);
void initRaceUiSparkle(uint8_t* rdram, uint32_t task);
void updateRaceUiSparkle(uint8_t* rdram, uint32_t task);
void renderRaceUiSparkle(uint8_t* rdram, uint32_t task);

// ---- Item texture effects ----
void initRaceItemTextureEffects(uint8_t* rdram, uint32_t task);
void updateRaceItemTextureEffects(uint8_t* rdram, uint32_t task);
void renderRaceItemTextureEffects(uint8_t* rdram, uint32_t task);
// Walks of one list stop after this many nodes (two per task record): a node
// linked twice makes a loop.
inline constexpr uint32_t kRaceItemTextureEffectWalkLimit = 432;

// ---- Item-steal trail and burst text ----
void initRaceUiItemStealTrailEffect(uint8_t* rdram, uint32_t task);
void updateRaceUiItemStealTrailEffect(uint8_t* rdram, uint32_t task);
void renderRaceUiItemStealTrailEffect(uint8_t* rdram, uint32_t task);
void spawnRaceUiBurstTextParticle(uint8_t* rdram, int32_t x, int32_t y, int32_t z, int16_t index);
void initRaceUiBurstTextParticle(uint8_t* rdram, uint32_t task);
void updateRaceUiBurstTextParticle(uint8_t* rdram, uint32_t task);
void renderRaceUiBurstTextParticle(uint8_t* rdram, uint32_t task);
void renderRaceUiAltBurstTextParticle(uint8_t* rdram, uint32_t task);

// ---- The sparkle action: racerIndex is its user ----
void initRacePlayerSparkleEffect(uint8_t* rdram, uint32_t task);
void updateRacePlayerSparkleRise(uint8_t* rdram, uint32_t task);
void updateRacePlayerSparkleRetarget(uint8_t* rdram, uint32_t task);
void updateRacePlayerSparkleOrbit(uint8_t* rdram, uint32_t task);
void renderRacePlayerSparkleEffect(uint8_t* rdram, uint32_t task);

// ---- The speed fan: racer is a RacePlayer's address, fan its speed fan
// record (race_player::speedFan) ----
void updateSpeedFanEffect(uint8_t* rdram, uint32_t racer);
void renderSpeedFanEffect(uint8_t* rdram, uint32_t fan);
void spawnRaceUiExpiredSpeedFanEffect(uint8_t* rdram, uint32_t racer);
void initRaceUiExpiredSpeedFanEffect(uint8_t* rdram, uint32_t task);
void updateRaceUiExpiredSpeedFanEffect(uint8_t* rdram, uint32_t task);
void renderRaceUiExpiredSpeedFanEffect(uint8_t* rdram, uint32_t task);

// ---- The ghost action: one ghost for every racer but userIndex ----
void initGhostSlowdownActor(uint8_t* rdram, uint32_t task);
void updateGhostSlowdownRise(uint8_t* rdram, uint32_t task);
void updateGhostSlowdownImpact(uint8_t* rdram, uint32_t task);
void updateGhostSlowdownDriftAway(uint8_t* rdram, uint32_t task);
void renderGhostSlowdownActor(uint8_t* rdram, uint32_t task);

// ---- The forward action (its task's user id is its user's index) ----
void initForwardActionProjectileEffect(uint8_t* rdram, uint32_t task);
void updateRaceUiProjectileInitialFall(uint8_t* rdram, uint32_t task);
void updateRaceUiProjectileGrounded(uint8_t* rdram, uint32_t task);
void updateRaceUiProjectileBounceDown(uint8_t* rdram, uint32_t task);
void updateRaceUiProjectileStealScores(uint8_t* rdram, uint32_t task);
void updateRaceUiProjectileFlyAway(uint8_t* rdram, uint32_t task);
void renderRaceUiProjectile(uint8_t* rdram, uint32_t task);
// Makes the script entry at `entry` current: its frames, events and sprite.
void setRaceUiProjectileAnimation(uint8_t* rdram, uint32_t task, uint32_t entry);
// 1 when the script has ended (its last frame stays), else 0.
int32_t advanceRaceUiProjectileAnimation(uint8_t* rdram, uint32_t task);

}  // namespace game
