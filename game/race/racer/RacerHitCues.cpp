// The hit cue offers: each cue refuses when the racer's stateFlags meet its
// mask or its further test fails, and otherwise raises the resolver's pending
// cue to at least its value (the cue's value is its precedence). One table of
// rules drives all nineteen offer functions; they read the impact measures of
// the racer being resolved and write only pendingRaceHitCue.

#include "game/frame/GameFunctions.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/FunctionIds.h"
#include "game/race/racer/RacerServices.h"

namespace game {

namespace {

using Test = RaceHitCueTest;
using Cue = RaceHitCue;
namespace flag = race_player_flag;

constexpr uint32_t kDuringTrick = 0x800;  // set by the trick code while a trick is under way

constexpr int32_t kNudgeStrength = 0x14000;
constexpr int32_t kSpinoutStrength = 0x30000;

// The impulse's direction against the racer's facing: 0 is a head-on blow.
uint32_t relativeHitAngle(const uint8_t* rdram, uint32_t racer, uint32_t flags) {
    const auto angle = static_cast<uint32_t>(load(rdram, raceHitImpactAngle));
    const auto heading = static_cast<uint32_t>(static_cast<int32_t>(load(rdram, racer + race_player::heading)));
    uint32_t r = (angle - heading + 0x800) & 0xFFF;
    if ((flags & flag::ridingBackward) != 0) {
        r += 0x800;
    }
    return r;
}

// Strength at least `strength` and r within ±half of head-on, ends included.
bool strongHeadOn(const uint8_t* rdram, uint32_t racer, uint32_t flags, int32_t strength, uint32_t half) {
    if (load(rdram, raceHitImpactSpeed) < strength) {
        return false;
    }
    return ((relativeHitAngle(rdram, racer, flags) + half) & 0xFFF) <= 2 * half;
}

bool passesTest(const uint8_t* rdram, uint32_t racer, uint32_t flags, Test test) {
    switch (test) {
        case Test::MaskOnly:
            return true;
        case Test::Nudge:
            return strongHeadOn(rdram, racer, flags, kNudgeStrength, 0x400);
        case Test::Spinout:
            return (flags & flag::bodyHidden) != 0 || strongHeadOn(rdram, racer, flags, kSpinoutStrength, 0x200);
        case Test::DuringTrick:
            return (flags & kDuringTrick) != 0;
        case Test::ItemSteal:
            return load(rdram, racer + race_player::countdown2D4) == 0 &&
                   load(rdram, racer + race_player::invisibleTimer) == 0;
        case Test::GhostSlowdown:
            return load(rdram, racer + race_player::invisibleTimer) == 0;
    }
    return false;
}

}  // namespace

const std::array<RaceHitCueRule, kRaceHitCueCount> kRaceHitCueRules = {{
    {Cue::None, 0xFFFFFFFFu, Test::MaskOnly},
    {Cue::Slowdown, 0x43000, Test::MaskOnly},
    {Cue::Nudge, 0x43000, Test::Nudge},
    {Cue::Spin, 0x775000, Test::MaskOnly},
    {Cue::ReverseSpin, 0x775000, Test::MaskOnly},
    {Cue::Spinout, 0x379000, Test::Spinout},
    {Cue::GhostSpinout, 0x379000, Test::Spinout},
    {Cue::Launch, 0x37D000, Test::MaskOnly},
    {Cue::PushForward, 0x43000, Test::DuringTrick},
    {Cue::PushBack, 0x43000, Test::DuringTrick},
    {Cue::Trip, 0x77D000, Test::MaskOnly},
    {Cue::Stun, 0x77D000, Test::MaskOnly},
    {Cue::Tumble, 0x77D000, Test::MaskOnly},
    {Cue::Slide, 0x77D000, Test::MaskOnly},
    {Cue::Obstacle, 0x345001, Test::MaskOnly},
    {Cue::HeavyKnockdown, 0x775000, Test::MaskOnly},
    {Cue::ItemSteal, 0x375000, Test::ItemSteal},
    {Cue::GhostSlowdown, 0x375000, Test::GhostSlowdown},
    {Cue::TerrainFall, 0x41001, Test::MaskOnly},
    {Cue::TerrainCrash, 0x41001, Test::MaskOnly},
}};

int32_t offerRacePlayerHitCue(uint8_t* rdram, uint32_t racer, RaceHitCue cue) {
    const auto value = static_cast<int32_t>(cue);
    if (value <= 0 || value >= static_cast<int32_t>(kRaceHitCueCount)) {
        return 1;
    }
    const RaceHitCueRule& rule = kRaceHitCueRules[static_cast<uint32_t>(value)];
    const uint32_t flags = load(rdram, racer + race_player::stateFlags);
    if ((flags & rule.refusalMask) != 0 || !passesTest(rdram, racer, flags, rule.test)) {
        return 1;
    }
    if (load(rdram, pendingRaceHitCue) < value) {
        store(rdram, pendingRaceHitCue, value);
    }
    return 0;
}

#define PHC_RACE_HIT_CUE_OFFER(Name)                                         \
    int32_t tryQueueRacePlayerHitCue##Name(uint8_t* rdram, uint32_t racer) { \
        return offerRacePlayerHitCue(rdram, racer, RaceHitCue::Name);        \
    }                                                                        \
    PHC_PLAIN_FUNCTION(tryQueueRacePlayerHitCue##Name)

PHC_RACE_HIT_CUE_OFFER(Slowdown)
PHC_RACE_HIT_CUE_OFFER(Nudge)
PHC_RACE_HIT_CUE_OFFER(Spin)
PHC_RACE_HIT_CUE_OFFER(ReverseSpin)
PHC_RACE_HIT_CUE_OFFER(Spinout)
PHC_RACE_HIT_CUE_OFFER(GhostSpinout)
PHC_RACE_HIT_CUE_OFFER(Launch)
PHC_RACE_HIT_CUE_OFFER(PushForward)
PHC_RACE_HIT_CUE_OFFER(PushBack)
PHC_RACE_HIT_CUE_OFFER(Trip)
PHC_RACE_HIT_CUE_OFFER(Stun)
PHC_RACE_HIT_CUE_OFFER(Tumble)
PHC_RACE_HIT_CUE_OFFER(Slide)
PHC_RACE_HIT_CUE_OFFER(Obstacle)
PHC_RACE_HIT_CUE_OFFER(HeavyKnockdown)
PHC_RACE_HIT_CUE_OFFER(ItemSteal)
PHC_RACE_HIT_CUE_OFFER(GhostSlowdown)
PHC_RACE_HIT_CUE_OFFER(TerrainFall)
PHC_RACE_HIT_CUE_OFFER(TerrainCrash)

#undef PHC_RACE_HIT_CUE_OFFER

}  // namespace game
