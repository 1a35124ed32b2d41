#pragma once
// The hit cues: the 19 cues a frame's contacts and ground can offer a racer,
// each a row of one table (value, refusal mask, further test, reaction mode,
// reaction steps), the contact bits' chains of offers and their run order, and
// the resolver that turns them into at most one reaction. Plain functions;
// game thread only, one racer at a time.

#include <cstdint>
#include <span>

namespace game {

enum class RaceHitCue : int32_t {
    None = 0,
    Slowdown = 1,
    Nudge = 2,
    Spin = 3,
    ReverseSpin = 4,
    Spinout = 5,
    GhostSpinout = 6,
    Launch = 7,
    PushForward = 8,
    PushBack = 9,
    Trip = 10,
    Stun = 11,
    Tumble = 12,
    Slide = 13,
    Obstacle = 14,
    HeavyKnockdown = 15,
    ItemSteal = 16,
    GhostSlowdown = 17,
    TerrainFall = 18,
    TerrainCrash = 19,
};

// What a cue needs beyond its refusal mask.
enum class RaceHitCueTest : uint8_t { None, Nudge, Spinout, PushFlag, ItemSteal, GhostSlowdown };

// One step of a winning cue's reaction, in the order the row lists them.
enum class RaceHitStep : uint8_t {
    End,
    VoiceHit,             // voice 2
    VoiceObstacle,        // voice 4
    AttackerVoice,        // voice 2 for a computer attacker, 3 otherwise
    MarkAttacker,         // the attacker's hitLanded = 1
    StartMode,            // mode, subMode 0, modeCounter 0
    StoreImpact,          // hitAngle and the contact velocity
    SoundAndEffect,       // not for a ghost: the hit sound, then the hit effect
    EffectOnly,           // not for a ghost: the hit effect
    ViewSound,            // effect 71 when the racer's view is shown
    SlowSpeedLimit,       // speedLimit = 0xC000
    ItemEffectGroundMode  // mode 28 on an item-effect ground
};

// Where a hit effect's angle and radius come from.
enum class RaceHitEffectAngle : uint8_t { Zero, StoredAngle, ImpactAngle };

struct RaceHitCueRule {
    RaceHitCue cue;
    uint32_t refusalMask;
    RaceHitCueTest test;
    int16_t mode;  // -1: no mode change
    RaceHitStep steps[6];
    RaceHitEffectAngle effectAngle;
    int32_t effectKind;
    bool effectRadius;  // the racer's collisionRadius, else 0
};
// The 19 rows, by value - 1.
std::span<const RaceHitCueRule> raceHitCueRules();
const RaceHitCueRule& raceHitCueRule(RaceHitCue cue);

// One contact bit and its chain of offers, in run order.
struct RaceHitChain {
    uint16_t bit;
    RaceHitCue offers[4];  // None ends a shorter chain
};
std::span<const RaceHitChain> raceHitChains();

// Offers `cue` to the racer: 0 when accepted (pendingRaceHitCue raised to at
// least its value), 1 when refused (nothing written).
int32_t offerRaceHitCue(uint8_t* rdram, uint32_t racer, RaceHitCue cue);
int32_t tryQueueRacePlayerHitCueTumble(uint8_t* rdram, uint32_t racer);
int32_t tryQueueRacePlayerHitCueReverseSpin(uint8_t* rdram, uint32_t racer);

// The frame's contact bits and ground into at most one reaction.
void resolveRacePlayerHitReactions(uint8_t* rdram, uint32_t racer);
// 1 when the ground type under the racer may be respawned on.
int32_t isRacePlayerRespawnSurfaceValid(uint8_t* rdram, uint32_t racer);

}  // namespace game
