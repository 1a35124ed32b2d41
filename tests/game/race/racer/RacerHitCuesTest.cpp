// The hit cue offers as tables: every cue against every single stateFlags bit
// of the masks (the refusal tables), the impulse windows of Nudge and Spinout
// at and just past their edges, riding backward, the bodyHidden bypass, the
// push cues' trick bit, the timers of ItemSteal and GhostSlowdown, and the
// pending cue raised only upward; each offer reached at the address the game
// gives it through its registered entry.

#include <gtest/gtest.h>

#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/RacerServices.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/game/race/racer/RacerServicesTestSupport.h"

namespace phc::test {
namespace {

using game::RaceHitCue;
using namespace game::race_player;

// Offers cues to racer 0 and reads back two things: the result, 0 for accepted and 1 for refused,
// and the pending cue in guest memory. An offer depends on the racer's stateFlags and, for some
// cues, on the hit impulse, a trick bit or timers as well. An accepted cue replaces the pending
// one only when its number is higher, so result and pending cue are checked separately. The
// helpers write this state straight into guest memory, where it stays from one offer to the next
// within a test. The last test repeats the offers through the registered game functions.
class RacerHitCues : public RacerServicesTest {
protected:
    // The impulse of the racer being resolved: strength and angle.
    void impulse(int32_t strength, int32_t angle) {
        memory_.set_u32(game::raceHitImpactSpeed, static_cast<uint32_t>(strength));
        memory_.set_u32(game::raceHitImpactAngle, static_cast<uint32_t>(angle));
    }
    // Read as signed, because a test also sets a negative pending cue.
    int32_t pending() const { return memory_.s32(game::pendingRaceHitCue); }
    void setPending(int32_t cue) { memory_.set_u32(game::pendingRaceHitCue, static_cast<uint32_t>(cue)); }
    // Offers `cue` to racer 0 with the pending cue at 0: its result.
    int32_t offer(RaceHitCue cue) {
        // Starting from 0 lets an accepted cue show up under its own number, while a refused one
        // leaves 0 behind.
        setPending(0);
        return game::offerRacePlayerHitCue(rdram(), racer(0), cue);
    }
};

// Which stateFlags bits refuse each cue, as the refusal table draws them.
TEST_F(RacerHitCues, EachCueIsRefusedByExactlyTheBitsOfItsMask) {
    struct MaskRow {
        RaceHitCue cue;
        uint32_t mask;
    };
    // Each mask is a union of single bits: 0x43000, for example, is 0x40000, 0x2000 and 0x1000, so
    // Slowdown must be refused by these three and accepted with any other bit the loop tries.
    const std::vector<MaskRow> rows = {
        {RaceHitCue::Slowdown, 0x43000},        {RaceHitCue::Nudge, 0x43000},
        {RaceHitCue::Spin, 0x775000},           {RaceHitCue::ReverseSpin, 0x775000},
        {RaceHitCue::Spinout, 0x379000},        {RaceHitCue::GhostSpinout, 0x379000},
        {RaceHitCue::Launch, 0x37D000},         {RaceHitCue::PushForward, 0x43000},
        {RaceHitCue::PushBack, 0x43000},        {RaceHitCue::Trip, 0x77D000},
        {RaceHitCue::Stun, 0x77D000},           {RaceHitCue::Tumble, 0x77D000},
        {RaceHitCue::Slide, 0x77D000},          {RaceHitCue::Obstacle, 0x345001},
        {RaceHitCue::HeavyKnockdown, 0x775000}, {RaceHitCue::ItemSteal, 0x375000},
        {RaceHitCue::GhostSlowdown, 0x375000},  {RaceHitCue::TerrainFall, 0x41001},
        {RaceHitCue::TerrainCrash, 0x41001},
    };
    // A strong head-on impulse, so the further tests pass; bit 0x800 is the
    // push cues' own condition and tested below.
    impulse(0x30000, 0x800);
    for (const MaskRow& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.cue));
        // Pins the table entry itself; the loop below then shows that the offer really acts on it,
        // bit by bit.
        EXPECT_EQ(game::kRaceHitCueRules[static_cast<size_t>(row.cue)].refusalMask, row.mask);
        // Walks through all 32 bits and ends when the top one is shifted out and leaves 0.
        for (uint32_t bit = 1; bit != 0; bit <<= 1) {
            // These three bits do more than refuse: 0x800 is what the push cues require,
            // bodyHidden lets Spinout through without an impulse, and 0x400 turns the impulse by
            // half a turn, so Nudge would be refused without any mask bit being set.
            if (bit == 0x800 || bit == game::race_player_flag::bodyHidden || bit == 0x400) {
                continue;
            }
            const bool pushCue = row.cue == RaceHitCue::PushForward || row.cue == RaceHitCue::PushBack;
            // Push cues are refused without 0x800, so it is added to keep the bit under test the
            // only possible reason for a refusal.
            setFlags(0, bit | (pushCue ? 0x800u : 0u));
            const int32_t refused = (row.mask & bit) != 0 ? 1 : 0;
            EXPECT_EQ(offer(row.cue), refused) << "bit 0x" << std::hex << bit;
            EXPECT_EQ(pending(), refused ? 0 : static_cast<int32_t>(row.cue)) << "bit 0x" << std::hex << bit;
        }
    }
}

// An impulse (strength, angle against a heading) and what Nudge and Spinout do.
struct ImpulseCase {
    const char* name;
    int32_t strength;
    // A full turn is 0x1000, so the window around head-on wraps past 0: 0xC00 is a quarter turn to
    // one side just as 0x400 is to the other.
    int32_t r;  // the relative angle, 0 head-on
    uint32_t flags;
    // 0 means accepted and 1 refused, here and in spinout.
    int32_t nudge;    // result of the offer
    int32_t spinout;  // result of the offer (GhostSpinout alike)
};

TEST_F(RacerHitCues, NudgeAndSpinoutTakeStrongHeadOnImpulsesInclusively) {
    // The edges come in pairs, the last accepted value and the first refused one. Nudge needs a
    // strength of 0x14000 and an angle within a quarter turn of head-on; Spinout needs 0x30000 and
    // an eighth of a turn. Rows with strength 0x20000 therefore test Nudge's angle alone, as
    // Spinout is refused there on strength.
    const std::vector<ImpulseCase> cases = {
        {"nudge strength 0x14000 head-on", 0x14000, 0, 0, 0, 1},
        {"nudge strength 0x13FFF", 0x13FFF, 0, 0, 1, 1},
        {"r = 0x400", 0x20000, 0x400, 0, 0, 1},
        {"r = 0x401", 0x20000, 0x401, 0, 1, 1},
        {"r = 0xBFF", 0x20000, 0xBFF, 0, 1, 1},
        {"r = 0xC00", 0x20000, 0xC00, 0, 0, 1},
        {"spinout strength 0x30000 head-on", 0x30000, 0, 0, 0, 0},
        {"spinout strength 0x2FFFF", 0x2FFFF, 0, 0, 0, 1},
        {"spinout r = 0x200", 0x30000, 0x200, 0, 0, 0},
        {"spinout r = 0x201", 0x30000, 0x201, 0, 0, 1},
        {"spinout r = 0xDFF", 0x30000, 0xDFF, 0, 0, 1},
        {"spinout r = 0xE00", 0x30000, 0xE00, 0, 0, 0},
        {"riding backward: a blow from behind is head-on", 0x30000, 0x800, 0x400, 0, 0},
        {"riding backward: a head-on blow is from behind", 0x30000, 0, 0x400, 1, 1},
        {"bodyHidden takes spinout without any impulse", 0, 0x800, 0x400000, 1, 0},
    };
    // Not zero, so that an offer ignoring the heading would miss the edges. For r = 0x400 the
    // impulse angle becomes 0xD23 - 0x1000 = -0x2DD, and -0x2DD - 0x123 + 0x800 gives 0x400 again.
    constexpr int16_t kHeading = 0x123;
    setS16(0, heading, kHeading);
    for (const ImpulseCase& c : cases) {
        SCOPED_TRACE(c.name);
        setFlags(0, c.flags);
        // r = (angle - heading + 0x800) & 0xFFF, from an impulse angle kept in -4096..0.
        impulse(c.strength, ((c.r + kHeading - 0x800) & 0xFFF) - 4096);
        EXPECT_EQ(offer(RaceHitCue::Nudge), c.nudge);
        // 2 and 5 are the numbers of Nudge and Spinout; each offer resets the pending cue, so the
        // Nudge result cannot leak into the Spinout check.
        EXPECT_EQ(pending(), c.nudge == 0 ? 2 : 0);
        EXPECT_EQ(offer(RaceHitCue::Spinout), c.spinout);
        EXPECT_EQ(pending(), c.spinout == 0 ? 5 : 0);
        EXPECT_EQ(offer(RaceHitCue::GhostSpinout), c.spinout);
    }
    // bodyHidden still blocks the mask-only cues it is in.
    setFlags(0, game::race_player_flag::bodyHidden);
    // These are the seven cues whose masks in the table above contain 0x400000.
    for (const RaceHitCue cue : {RaceHitCue::Spin, RaceHitCue::ReverseSpin, RaceHitCue::HeavyKnockdown,
                                 RaceHitCue::Trip, RaceHitCue::Stun, RaceHitCue::Tumble, RaceHitCue::Slide}) {
        EXPECT_EQ(offer(cue), 1) << static_cast<int>(cue);
    }
}

// With no flags set no mask can refuse, so the first result comes from the missing 0x800 bit
// alone.
TEST_F(RacerHitCues, PushCuesOnlyCatchARacerInTheMiddleOfATrick) {
    for (const RaceHitCue cue : {RaceHitCue::PushForward, RaceHitCue::PushBack}) {
        setFlags(0, 0);
        EXPECT_EQ(offer(cue), 1);
        setFlags(0, 0x800);
        EXPECT_EQ(offer(cue), 0);
        EXPECT_EQ(pending(), static_cast<int32_t>(cue));
    }
}

TEST_F(RacerHitCues, ItemStealAndGhostSlowdownWaitForTheirTimers) {
    struct TimerCase {
        int16_t guard, invisible;
        int32_t itemSteal, ghostSlowdown;
    };
    // The rows separate the two timers: countdown2D4 at 60 holds back ItemSteal only, while
    // invisibleTimer at 5 holds back both. The last row shows that a timer with a single count
    // left still refuses.
    for (const TimerCase& c : std::vector<TimerCase>{{0, 0, 0, 0}, {60, 0, 1, 0}, {0, 5, 1, 1}, {1, 1, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.guard << " " << c.invisible);
        setS16(0, countdown2D4, c.guard);
        setS16(0, invisibleTimer, c.invisible);
        EXPECT_EQ(offer(RaceHitCue::ItemSteal), c.itemSteal);
        EXPECT_EQ(offer(RaceHitCue::GhostSlowdown), c.ghostSlowdown);
    }
}

// The steps build on each other, since the pending cue carries over from one offer to the next.
// The result tells only whether the racer's state allows the cue: a lower cue returns 0 although
// the higher pending one stays.
TEST_F(RacerHitCues, ThePendingCueOnlyRises) {
    setFlags(0, 0);
    setPending(11);
    EXPECT_EQ(game::tryQueueRacePlayerHitCueSlowdown(rdram(), racer(0)), 0) << "accepted below the pending cue";
    EXPECT_EQ(pending(), 11);
    EXPECT_EQ(game::tryQueueRacePlayerHitCueStun(rdram(), racer(0)), 0) << "an equal cue";
    EXPECT_EQ(pending(), 11);
    EXPECT_EQ(game::tryQueueRacePlayerHitCueTerrainCrash(rdram(), racer(0)), 0);
    EXPECT_EQ(pending(), 19);
    // 0x40000 is in Obstacle's mask, so the result turns to 1 where a merely lower cue would have
    // given 0.
    setFlags(0, 0x40000);
    EXPECT_EQ(game::tryQueueRacePlayerHitCueObstacle(rdram(), racer(0)), 1) << "refused, though the cue is lower";
    EXPECT_EQ(pending(), 19);
    // Compared as unsigned, -5 would be a huge number and Slowdown's 1 could not replace it.
    setPending(-5);
    setFlags(0, 0);
    EXPECT_EQ(game::tryQueueRacePlayerHitCueSlowdown(rdram(), racer(0)), 0);
    EXPECT_EQ(pending(), 1) << "signed comparison";
}

// Each offer at its address reaches the cue of its name.
TEST_F(RacerHitCues, EveryOfferIsRegisteredAtItsAddressWithItsCue) {
    struct Entry {
        continuation::FunctionId id;
        uint32_t address;
        // Written out as a literal beside the named constant, so a changed constant fails the
        // comparison instead of moving the expectation along with it.
        uint32_t gameAddress;
        RaceHitCue cue;
    };
    namespace fn = game::fn;
    namespace addr = game::addr;
    const std::vector<Entry> entries = {
        {fn::tryQueueRacePlayerHitCueSlowdown, addr::tryQueueRacePlayerHitCueSlowdown, 0x800853A0,
         RaceHitCue::Slowdown},
        {fn::tryQueueRacePlayerHitCueNudge, addr::tryQueueRacePlayerHitCueNudge, 0x800852E8, RaceHitCue::Nudge},
        {fn::tryQueueRacePlayerHitCueSpin, addr::tryQueueRacePlayerHitCueSpin, 0x80085544, RaceHitCue::Spin},
        {fn::tryQueueRacePlayerHitCueReverseSpin, addr::tryQueueRacePlayerHitCueReverseSpin, 0x8008558C,
         RaceHitCue::ReverseSpin},
        {fn::tryQueueRacePlayerHitCueSpinout, addr::tryQueueRacePlayerHitCueSpinout, 0x80084F50, RaceHitCue::Spinout},
        {fn::tryQueueRacePlayerHitCueGhostSpinout, addr::tryQueueRacePlayerHitCueGhostSpinout, 0x80085010,
         RaceHitCue::GhostSpinout},
        {fn::tryQueueRacePlayerHitCueLaunch, addr::tryQueueRacePlayerHitCueLaunch, 0x800850D0, RaceHitCue::Launch},
        {fn::tryQueueRacePlayerHitCuePushForward, addr::tryQueueRacePlayerHitCuePushForward, 0x80085238,
         RaceHitCue::PushForward},
        {fn::tryQueueRacePlayerHitCuePushBack, addr::tryQueueRacePlayerHitCuePushBack, 0x80085290,
         RaceHitCue::PushBack},
        {fn::tryQueueRacePlayerHitCueTrip, addr::tryQueueRacePlayerHitCueTrip, 0x80085160, RaceHitCue::Trip},
        {fn::tryQueueRacePlayerHitCueStun, addr::tryQueueRacePlayerHitCueStun, 0x80085118, RaceHitCue::Stun},
        {fn::tryQueueRacePlayerHitCueTumble, addr::tryQueueRacePlayerHitCueTumble, 0x800851A8, RaceHitCue::Tumble},
        {fn::tryQueueRacePlayerHitCueSlide, addr::tryQueueRacePlayerHitCueSlide, 0x800851F0, RaceHitCue::Slide},
        {fn::tryQueueRacePlayerHitCueObstacle, addr::tryQueueRacePlayerHitCueObstacle, 0x800853E4,
         RaceHitCue::Obstacle},
        {fn::tryQueueRacePlayerHitCueHeavyKnockdown, addr::tryQueueRacePlayerHitCueHeavyKnockdown, 0x8008542C,
         RaceHitCue::HeavyKnockdown},
        {fn::tryQueueRacePlayerHitCueItemSteal, addr::tryQueueRacePlayerHitCueItemSteal, 0x80085474,
         RaceHitCue::ItemSteal},
        {fn::tryQueueRacePlayerHitCueGhostSlowdown, addr::tryQueueRacePlayerHitCueGhostSlowdown, 0x800854E8,
         RaceHitCue::GhostSlowdown},
        {fn::tryQueueRacePlayerHitCueTerrainFall, addr::tryQueueRacePlayerHitCueTerrainFall, 0x800855D4,
         RaceHitCue::TerrainFall},
        {fn::tryQueueRacePlayerHitCueTerrainCrash, addr::tryQueueRacePlayerHitCueTerrainCrash, 0x8008561C,
         RaceHitCue::TerrainCrash},
    };
    setFlags(0, 0x800);  // the push cues' trick bit; in no other mask
    // With the heading at 0 this angle gives r = 0, and the strength meets both minimums, so
    // neither Nudge nor the spinouts are refused for their impulse.
    impulse(0x30000, 0x800);
    for (const Entry& e : entries) {
        SCOPED_TRACE(static_cast<int>(e.cue));
        EXPECT_EQ(e.address, e.gameAddress);
        setPending(0);
        relux_context registers{};
        // The registers are 64 bits wide and hold 32-bit addresses sign-extended, so the racer's
        // 0x80... address needs its upper half filled with ones.
        registers.r[guest::a0] = guest::sign_extend32(racer(0));
        registers.r[guest::sp] = guest::sign_extend32(0x80390000);
        const relux_context out = run_function(rdram(), e.id, registers).context;
        // Only the low word carries the 32-bit result.
        EXPECT_EQ(guest::low32(out.r[guest::v0]), 0u);
        // The cue number is what tells the entries apart: Trip, Stun, Tumble and Slide share one
        // mask, so a mix-up among them would still return 0.
        EXPECT_EQ(pending(), static_cast<int32_t>(e.cue));
    }
}

}  // namespace
}  // namespace phc::test
