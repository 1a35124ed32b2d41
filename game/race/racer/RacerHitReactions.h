#pragma once
// The hit reactions: the reaction of each of the 19 cues a frame's contacts
// and ground can offer a racer (its mode and ordered steps; the cues' values,
// refusal masks and offers are the racer services'), the contact bits' chains
// of offers and their run order, and the resolver that turns them into at most
// one reaction. Plain functions; game thread only, one racer at a time.

#include <cstdint>
#include <span>

#include "game/race/racer/RacerServices.h"

namespace game {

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

struct RaceHitReaction {
    RaceHitCue cue;
    int16_t mode;  // -1: no mode change
    RaceHitStep steps[6];
    RaceHitEffectAngle effectAngle;
    int32_t effectKind;
    bool effectRadius;  // the racer's collisionRadius, else 0
};
// The 19 rows, by value - 1.
std::span<const RaceHitReaction> raceHitReactions();
const RaceHitReaction& raceHitReaction(RaceHitCue cue);

// One contact bit and its chain of offers, in run order.
struct RaceHitChain {
    uint16_t bit;
    RaceHitCue offers[4];  // None ends a shorter chain
};
std::span<const RaceHitChain> raceHitChains();

// The frame's contact bits and ground into at most one reaction.
void resolveRacePlayerHitReactions(uint8_t* rdram, uint32_t racer);
// 1 when the ground type under the racer may be respawned on.
int32_t isRacePlayerRespawnSurfaceValid(uint8_t* rdram, uint32_t racer);

}  // namespace game
