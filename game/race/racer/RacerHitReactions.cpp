// The hit reactions and the resolver. A frame's walls, objects and items leave
// contact bits and a bent contact velocity on the racer; at its next update
// the resolver measures the impact, runs the chain of offers of every set bit
// and the ground's cues, and the strongest accepted cue starts its reaction
// by its row's steps. The reactions of all 19 cues are the one table below;
// the offers are the racer services' game functions, which the resolver calls.

#include "game/race/racer/RacerHitReactions.h"

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelArith.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/course/RaceEffectSpawns.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RacerServices.h"

namespace game {

namespace {

using namespace race_player;
using arith::wrapAdd;
using arith::wrapSub;
using S = RaceHitStep;
using A = RaceHitEffectAngle;
using C = RaceHitCue;

// Rows stand in cue value order because raceHitReaction indexes them by value - 1. Step order
// within a row matters too: StoreImpact has to precede a SoundAndEffect that uses StoredAngle, and
// ItemEffectGroundMode has to follow StartMode, whose mode it replaces. Slowdown's -1 is never
// stored, since that row has no StartMode.
constexpr RaceHitReaction kReactions[] = {
    {C::Slowdown, -1, {S::SlowSpeedLimit}, A::Zero, 0, false},
    {C::Nudge, 3, {S::VoiceHit, S::StartMode, S::StoreImpact, S::SoundAndEffect}, A::StoredAngle, 1, true},
    {C::Spin, 25, {S::MarkAttacker, S::AttackerVoice, S::StartMode}, A::Zero, 0, false},
    {C::ReverseSpin, 25, {S::VoiceHit, S::StartMode}, A::Zero, 0, false},
    {C::Spinout, 4, {S::VoiceHit, S::StartMode, S::StoreImpact, S::SoundAndEffect}, A::StoredAngle, 0, true},
    {C::GhostSpinout, 4, {S::ViewSound, S::StartMode, S::StoreImpact, S::SoundAndEffect}, A::StoredAngle, 0, true},
    {C::Launch, 11, {S::SoundAndEffect, S::VoiceHit, S::StartMode}, A::Zero, 1, false},
    {C::PushForward, 14, {S::VoiceHit, S::StartMode, S::SoundAndEffect}, A::ImpactAngle, 0, true},
    {C::PushBack, 14, {S::VoiceHit, S::StartMode, S::StoreImpact}, A::Zero, 0, false},
    {C::Trip, 11, {S::VoiceHit, S::StartMode}, A::Zero, 0, false},
    {C::Stun, 40, {S::MarkAttacker, S::AttackerVoice, S::StartMode}, A::Zero, 0, false},
    {C::Tumble, 26, {S::MarkAttacker, S::AttackerVoice, S::StartMode}, A::Zero, 0, false},
    {C::Slide, 27, {S::MarkAttacker, S::AttackerVoice, S::StartMode}, A::Zero, 0, false},
    {C::Obstacle, 10, {S::VoiceObstacle, S::StartMode}, A::Zero, 0, false},
    {C::HeavyKnockdown, 23, {S::MarkAttacker, S::AttackerVoice, S::StartMode}, A::Zero, 0, false},
    {C::ItemSteal, 24, {S::VoiceHit, S::EffectOnly, S::StartMode}, A::Zero, 3, false},
    {C::GhostSlowdown, 24, {S::AttackerVoice, S::EffectOnly, S::StartMode}, A::Zero, 3, false},
    {C::TerrainFall, 6, {S::StartMode, S::ItemEffectGroundMode}, A::Zero, 0, false},
    {C::TerrainCrash, 9, {S::StartMode}, A::Zero, 0, false},
};

// Within a row the first accepted offer ends the chain, so the demanding cues come before their
// fallbacks: bit 0x0001 tries PushForward, then Spinout, then Nudge, and Slowdown last. Between
// rows the highest cue value wins whatever the row order: with bits 0x0041, an accepted Spinout
// (5) stays pending when Spin (3) is accepted later.
constexpr RaceHitChain kChains[] = {
    {0x0001, {C::PushForward, C::Spinout, C::Nudge, C::Slowdown}},
    {0x0002, {C::PushForward, C::Spinout}},
    {0x0800, {C::GhostSpinout}},
    {0x0400, {C::Trip}},
    {0x0004, {C::PushBack, C::Launch}},
    {0x0008, {C::Stun}},
    {0x0100, {C::Slide}},
    {0x0010, {C::HeavyKnockdown}},
    {0x0020, {C::ItemSteal}},
    {0x1000, {C::GhostSlowdown}},
    {0x0040, {C::Spin}},
    {0x2000, {C::ReverseSpin}},
    {0x0080, {C::Tumble}},
};

// This bit has no chain of its own; it only asks the resolver for a height test that may add bit
// 0x0001.
constexpr uint16_t kGroundTestBit = 0x0200;
// 11.0 in 16.16, measured up from the course surface.
constexpr int32_t kGroundTestReach = 0xB0000;
// The same stateFlags bit that the PushForward and PushBack offers require.
constexpr uint32_t kPushable = 0x00000800;
constexpr int32_t kSlowSpeedLimit = 0xC000;
constexpr int16_t kHitSound = 20;
constexpr int16_t kViewSound = 71;

int32_t pending(const uint8_t* rdram) { return load(rdram, pendingRaceHitCue); }

// The offer of one cue, through its own game function (the offers of 17 cues
// belong to the racer services).
int32_t offer(uint8_t* rdram, uint32_t racer, RaceHitCue cue) {
    switch (cue) {
        case C::Slowdown:
            return tryQueueRacePlayerHitCueSlowdown(rdram, racer);
        case C::Nudge:
            return tryQueueRacePlayerHitCueNudge(rdram, racer);
        case C::Spin:
            return tryQueueRacePlayerHitCueSpin(rdram, racer);
        case C::ReverseSpin:
            return tryQueueRacePlayerHitCueReverseSpin(rdram, racer);
        case C::Spinout:
            return tryQueueRacePlayerHitCueSpinout(rdram, racer);
        case C::GhostSpinout:
            return tryQueueRacePlayerHitCueGhostSpinout(rdram, racer);
        case C::Launch:
            return tryQueueRacePlayerHitCueLaunch(rdram, racer);
        case C::PushForward:
            return tryQueueRacePlayerHitCuePushForward(rdram, racer);
        case C::PushBack:
            return tryQueueRacePlayerHitCuePushBack(rdram, racer);
        case C::Trip:
            return tryQueueRacePlayerHitCueTrip(rdram, racer);
        case C::Stun:
            return tryQueueRacePlayerHitCueStun(rdram, racer);
        case C::Tumble:
            return tryQueueRacePlayerHitCueTumble(rdram, racer);
        case C::Slide:
            return tryQueueRacePlayerHitCueSlide(rdram, racer);
        case C::Obstacle:
            return tryQueueRacePlayerHitCueObstacle(rdram, racer);
        case C::HeavyKnockdown:
            return tryQueueRacePlayerHitCueHeavyKnockdown(rdram, racer);
        case C::ItemSteal:
            return tryQueueRacePlayerHitCueItemSteal(rdram, racer);
        case C::GhostSlowdown:
            return tryQueueRacePlayerHitCueGhostSlowdown(rdram, racer);
        case C::TerrainFall:
            return tryQueueRacePlayerHitCueTerrainFall(rdram, racer);
        case C::TerrainCrash:
            return tryQueueRacePlayerHitCueTerrainCrash(rdram, racer);
        case C::None:
            break;
    }
    // None counts as refused and leaves the pending cue alone.
    return 1;
}

// Carries out the winning row on the racer, step by step. It relies on the impact measures the
// resolver stored for this same racer, so it has to run before another racer is resolved.
void startReaction(uint8_t* rdram, uint32_t racer, const RaceHitReaction& rule) {
    // The mask keeps the index within the four records whatever the field holds; -1, for example,
    // selects record 3.
    const uint32_t attacker = racePlayerRecord(static_cast<uint32_t>(load(rdram, racer + lastAttackerIndex)) & 3);
    const bool ghost = load(rdram, racer + isGhost) != 0;
    // The angle is read when the step runs, not when the reaction starts, so a StoredAngle row
    // sees the hitAngle its own StoreImpact has just written.
    const auto effect = [&] {
        int32_t angle = 0;
        if (rule.effectAngle == A::StoredAngle) {
            angle = load(rdram, racer + hitAngle);
        } else if (rule.effectAngle == A::ImpactAngle) {
            angle = static_cast<int16_t>(load(rdram, raceHitImpactAngle));
        }
        spawnRacePlayerHitEffect(rdram, load_as<int16_t>(rdram, racer + racerIndex), angle, rule.effectKind,
                                 load(rdram, racer + collisionHeight) / 2,
                                 rule.effectRadius ? load(rdram, racer + collisionRadius) : 0);
    };
    for (const RaceHitStep step : rule.steps) {
        switch (step) {
            case S::End:
                return;
            case S::VoiceHit:
                enqueueRacePlayerVoiceSound(rdram, racer, 2);
                break;
            case S::VoiceObstacle:
                enqueueRacePlayerVoiceSound(rdram, racer, 4);
                break;
            case S::AttackerVoice:
                // The voice is queued for the racer that was hit; the attacker only decides which
                // one.
                enqueueRacePlayerVoiceSound(rdram, racer, load(rdram, attacker + cpuControlled) != 0 ? 2 : 3);
                break;
            case S::MarkAttacker:
                store(rdram, attacker + hitLandedFlag, 1);
                break;
            case S::StartMode:
                // The sub-mode and phase restart with the mode, so the new mode does not pick up
                // the progress of the one it interrupts.
                store(rdram, racer + mode, rule.mode);
                store(rdram, racer + subMode, 0);
                store(rdram, racer + modePhase, 0);
                break;
            case S::StoreImpact:
                // The impact angle lives in a cell shared by all racers and is overwritten at the
                // next resolved contact, so the racer keeps its own copy. The impulse is the
                // velocity after the contact, not the change the contact made.
                store(rdram, racer + hitAngle, static_cast<int16_t>(load(rdram, raceHitImpactAngle)));
                store(rdram, racer + hitImpulseX, load(rdram, racer + lastVelocityX));
                store(rdram, racer + hitImpulseZ, load(rdram, racer + lastVelocityZ));
                break;
            case S::SoundAndEffect:
                if (!ghost) {
                    // The position argument is the guest address of the racer's coordinates, not a
                    // coordinate value.
                    enqueuePositionalSoundEffect(rdram, kHitSound, racer + positionX, 127, 50);
                    effect();
                }
                break;
            case S::EffectOnly:
                if (!ghost) {
                    effect();
                }
                break;
            case S::ViewSound: {
                // The view is looked up by racer index, and unlike SoundAndEffect this step does
                // not exclude ghosts.
                const uint32_t camera = raceCameras + kRaceCameraSize * load(rdram, racer + racerIndex);
                if (load(rdram, camera + race_camera::viewState) != 0) {
                    enqueueSoundEffect(rdram, kViewSound, 50);
                }
                break;
            }
            case S::SlowSpeedLimit:
                store(rdram, racer + targetMaxSpeed, kSlowSpeedLimit);
                break;
            case S::ItemEffectGroundMode:
                if (getRaceItemEffectType(rdram, load_as<int8_t>(rdram, racer + surfaceType)) != 0) {
                    // Replaces only the mode; the zero sub-mode and phase from StartMode stay.
                    store(rdram, racer + mode, 28);
                }
                break;
        }
    }
}

}  // namespace

std::span<const RaceHitReaction> raceHitReactions() { return kReactions; }
// Valid for cues 1 to 19 only: HeavyKnockdown (15) reads element 14, while None would read before
// the table.
const RaceHitReaction& raceHitReaction(RaceHitCue cue) { return kReactions[static_cast<int32_t>(cue) - 1]; }
std::span<const RaceHitChain> raceHitChains() { return kChains; }

void resolveRacePlayerHitReactions(uint8_t* rdram, uint32_t racer) {
    // Offers can only raise the pending cue, so a value left from an earlier resolve would beat
    // weaker cues or start a reaction by itself.
    store(rdram, pendingRaceHitCue, 0);
    uint16_t bits = load(rdram, racer + pendingHitBits);
    if (bits != 0) {
        if ((bits & kGroundTestBit) != 0) {
            const int32_t ground =
                getRaceCourseSurfaceHeight(rdram, load(rdram, racer + surfaceHint), load(rdram, racer + positionX),
                                           load(rdram, racer + positionZ));
            // The limit itself is excluded: over ground at 0x100000, a lower position of 0x1AFFFF
            // adds bit 0x0001 and 0x1B0000 does not.
            if (load(rdram, racer + lowerPositionY) < wrapAdd(ground, kGroundTestReach)) {
                bits |= 0x0001;
                store(rdram, racer + pendingHitBits, bits);
            }
        }
        // The impact is the velocity change caused by the contact: the bent contact velocity minus
        // the racer's own velocity.
        const int32_t dx = wrapSub(load(rdram, racer + lastVelocityX), load(rdram, racer + velocityX));
        const int32_t dz = wrapSub(load(rdram, racer + lastVelocityZ), load(rdram, racer + velocityZ));
        store(rdram, raceHitImpactDeltaX, dx);
        store(rdram, raceHitImpactDeltaZ, dz);
        // The squares need 64 bits, as 0x30000 squared is already 0x900000000. The sum is unsigned
        // because two squares of -2^31 add up to 2^63, one more than a signed value can hold.
        const uint64_t square =
            static_cast<uint64_t>(course::mul64(dx, dx)) + static_cast<uint64_t>(course::mul64(dz, dz));
        // Half the length is stored, and the strength thresholds of the offers compare against
        // that half. With dx 0x30000 and dz 0x40000 the length is 0x50000 and the stored speed
        // 0x28000, enough for Nudge's 0x14000 but short of Spinout's 0x30000.
        store(rdram, raceHitImpactSpeed, integerSquareRoot64(square) >> 1);
        store(rdram, raceHitImpactAngle, calculateFixedAngleFromDeltaXZ(rdram, dx, dz));
        // Speed and angle have to be stored before this loop, since the Nudge and Spinout tests
        // read them.
        for (const RaceHitChain& chain : kChains) {
            if ((bits & chain.bit) == 0) {
                continue;
            }
            for (const RaceHitCue cue : chain.offers) {
                // An accepted offer ends only this bit's chain; the chains of the other set bits
                // still run.
                if (cue == C::None || offer(rdram, racer, cue) == 0) {
                    break;
                }
            }
        }
    }
    // Cleared even when every offer was refused, so a contact counts for one resolve only.
    store(rdram, racer + pendingHitBits, 0);

    const int8_t ground = load_as<int8_t>(rdram, racer + surfaceType);
    // Ground cues need no contact bit, so the impact cells may still hold another racer's values
    // here; these three cues and their reactions do not read them. Type 3 has to be both the
    // current and the previous surface, while type 8 acts at once. TerrainFall (18) and
    // TerrainCrash (19) outrank every contact cue; Obstacle (14) loses to HeavyKnockdown,
    // ItemSteal and GhostSlowdown.
    if ((ground == 3 && load_as<int8_t>(rdram, racer + previousSurfaceType) == 3) || ground == 8) {
        offer(rdram, racer, C::Obstacle);
    } else if (ground == 6 || ground == 12 || ground == 16) {
        offer(rdram, racer, C::TerrainFall);
    } else if (ground == 7 || ground == 14 || ground == 15) {
        offer(rdram, racer, C::TerrainCrash);
    }

    const int32_t winner = pending(rdram);
    if (winner == 0) {
        return;
    }
    // Any winner drops the trick result and the landing timer, even Slowdown, which leaves the
    // mode unchanged.
    if ((load(rdram, racer + stateFlags) & kPushable) != 0) {
        store(rdram, racer + trickResult, 0);
    }
    store(rdram, racer + landingTimer57A, 0);
    if (winner >= 1 && winner <= 19) {
        startReaction(rdram, racer, raceHitReaction(static_cast<RaceHitCue>(winner)));
    }
}

// Looks up the surface at the racer's current position instead of using the stored surfaceType.
// The refused types are exactly those for which the resolver offers a ground cue, so a type added
// there belongs here too, or a racer could respawn onto ground that knocks it down again. Type 3
// is refused outright, without the resolver's check of the previous surface.
int32_t isRacePlayerRespawnSurfaceValid(uint8_t* rdram, uint32_t racer) {
    switch (getRaceCourseSurfaceType(rdram, load(rdram, racer + surfaceHint), load(rdram, racer + positionX),
                                     load(rdram, racer + positionZ))) {
        case 3:
        case 6:
        case 7:
        case 8:
        case 12:
        case 14:
        case 15:
        case 16:
            return 0;
        default:
            return 1;
    }
}

PHC_PLAIN_FUNCTION(resolveRacePlayerHitReactions)
PHC_PLAIN_FUNCTION(isRacePlayerRespawnSurfaceValid)

}  // namespace game
