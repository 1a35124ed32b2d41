// The hit resolver as one table of cases: contact bits, state flags, the
// impact's speed and angle against the heading (and their edges), ground types
// of this and the last frame, ghosts and attackers, and what the winning cue
// leaves in guest memory (mode, stored impact, hit and view sounds, the
// attacker's mark, the cleared counters, the speed limit); the cue table's
// structure; and the respawn check over every ground type of a built course.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/SoundManager.h"
#include "game/race/racer/RacerHitReactions.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/game/kernel/DrawingTestSupport.h"
#include "tests/game/race/racer/RacerFrameTestSupport.h"

namespace racer_hit_cues_test {

using namespace game::race_player;
using game::RaceHitCue;

// Drives the hit resolver on a small guest-memory world: each case writes a racer's contact bits,
// flags, velocities and ground types, resolves once and reads the outcome back from the same
// memory. One world lives through the whole table, so the case loop rewrites the shared fields
// before a row's own override runs. The later tests check the cue tables, call two offers and the
// respawn check directly, and run race frames with a recorder in place of the mode handlers.
struct Impact {
    int32_t dx, dz;  // the contact velocity minus the velocity
};

// `more` runs after the common reset, so it can override a field set there; nullptr means no
// override. `mode` also decides whether subMode and modePhase are expected to be 0, so a cue that
// wins without starting a mode, such as Slowdown, is written with kStartMode.
struct CueCase {
    const char* name;
    uint16_t bits;
    uint32_t flags;
    Impact impact;
    int16_t heading;
    std::function<void(racer_test::RacerWorld&)> more;
    RaceHitCue winner;
    int16_t mode;  // the mode after: 5 when none starts
    bool impactStored, hitSound;
};

constexpr uint32_t kRacer = 1;
// No reaction in the table starts mode 5, so finding 5 afterwards shows that no mode was started.
constexpr int16_t kStartMode = 5;
// Item-effect types by ground type: 2 for ground 12 only.
constexpr uint32_t kItemEffectTypes = 0x803F0200;

class HitCues : public ::testing::Test {
protected:
    HitCues() {
        world.place(kRacer, 0x10000, 0x60000, 0x20000);  // its base 0 on the flat course
        world.set16(kRacer, racerIndex, kRacer);
        world.set32(kRacer, collisionRadius, 0x80000);
        world.set16(kRacer, lastAttackerIndex, 6);  // racer 2 by its low two bits
        world.place(2, 0x4000000, 0, 0);
    }
    // Empties the effect queue and the list of positional requests. effects() counts from entry 0
    // up to the write index, so it needs that index put back to 0 here first.
    void clearSounds() {
        world.memory().set_u32(game::soundEffectQueueWriteIndex, 0);
        world.memory().set_u32(game::soundEffectQueueReadIndex, 0);
        world.memory().set_u32(game::pendingPositionalSoundRequests, 0);
    }
    int positionalSounds(int16_t effect) {
        int n = 0;
        for (uint32_t r = world.memory().u32(game::pendingPositionalSoundRequests); r != 0;
             r = world.memory().u32(r + game::audio::positional_sound_request::next)) {
            n += world.memory().s16(r + game::audio::positional_sound_request::effect) == effect ? 1 : 0;
        }
        return n;
    }
    int effects(int effect) {
        int n = 0;
        for (uint32_t k = 0; k < world.memory().u32(game::soundEffectQueueWriteIndex); ++k) {
            n += world.memory().u8(game::audio::soundEffectQueueEntry(k) + game::audio::sound_effect_request::effect) ==
                         effect
                     ? 1
                     : 0;
        }
        return n;
    }
    void resolve() { game::resolveRacePlayerHitReactions(world.rdram(), world.racer(kRacer)); }

    racer_test::RacerWorld world;
};

// An impact of half-length `speed` straight at the racer's back (angle -2048
// is the direction +z) when its heading is 0.
Impact fromBehind(int32_t speed) { return {0, 2 * speed}; }

// The fields carry marker values before each resolve, so an unwanted write fails a row just as a
// missing one does.
TEST_F(HitCues, TheStrongestAcceptedCueStartsItsReaction) {
    const auto cpuAttacker = [](racer_test::RacerWorld& w) { w.set8(2, cpuControlled, 1); };
    // Takes the ground type of this frame, then of the last. Ground 3 needs both: (3, 0) gives
    // None and (3, 3) gives Obstacle, while ground 8 gives Obstacle at once with (8, 0).
    const auto surface = [](int8_t now, int8_t before) {
        return [now, before](racer_test::RacerWorld& w) {
            w.set8(kRacer, surfaceType, now);
            w.set8(kRacer, previousSurfaceType, before);
        };
    };
    const auto ghost = [](racer_test::RacerWorld& w) { w.set8(kRacer, isGhost, 1); };
    const auto viewShown = [](racer_test::RacerWorld& w) {
        w.memory().set_u8(game::raceCameras + game::kRaceCameraSize * kRacer + game::race_camera::viewState, 1);
    };
    const auto base = [](int32_t above) {
        return [above](racer_test::RacerWorld& w) { w.set32(kRacer, lowerPositionY, above); };
    };
    // A full turn is 4096 units. fromBehind is at 0 for heading 0, so a heading of -512 gives 512,
    // and one of -3584 gives 3584, which is 512 to the other side (4096 - 512). Spinout therefore
    // accepts up to 512 either way and Nudge up to 1024, both ends included. When the angle or
    // speed fails Nudge, bit 0x0001 still ends in Slowdown, while 0x0002 failing Spinout ends in
    // None.
    const std::vector<CueCase> cases = {
        {"no bits, flat ground", 0, 0, {}, 0, nullptr, RaceHitCue::None, kStartMode, false, false},
        {"Spinout and Stun: Stun wins", 0x0009, 0, fromBehind(0x30000), 0, cpuAttacker, RaceHitCue::Stun, 40, false,
         false},
        {"PushForward under 0x800", 0x0001, 0x800, fromBehind(0x30000), 0, nullptr, RaceHitCue::PushForward, 14, false,
         true},
        {"Nudge at rel 0, speed 0x20000", 0x0001, 0, fromBehind(0x20000), 0, nullptr, RaceHitCue::Nudge, 3, true, true},
        {"rel 2048: Slowdown", 0x0001, 0, {0, -0x40000}, 0, nullptr, RaceHitCue::Slowdown, kStartMode, false, false},
        {"Nudge speed 0x13FFF", 0x0001, 0, fromBehind(0x13FFF), 0, nullptr, RaceHitCue::Slowdown, kStartMode, false,
         false},
        {"Nudge speed 0x14000", 0x0001, 0, fromBehind(0x14000), 0, nullptr, RaceHitCue::Nudge, 3, true, true},
        {"Spinout speed 0x2FFFF", 0x0002, 0, fromBehind(0x2FFFF), 0, nullptr, RaceHitCue::None, kStartMode, false,
         false},
        {"Spinout speed 0x30000", 0x0002, 0, fromBehind(0x30000), 0, nullptr, RaceHitCue::Spinout, 4, true, true},
        {"Spinout rel 512", 0x0002, 0, fromBehind(0x30000), -512, nullptr, RaceHitCue::Spinout, 4, true, true},
        {"Spinout rel 513", 0x0002, 0, fromBehind(0x30000), -513, nullptr, RaceHitCue::None, kStartMode, false, false},
        {"Spinout rel 3584", 0x0002, 0, fromBehind(0x30000), -3584, nullptr, RaceHitCue::Spinout, 4, true, true},
        {"Spinout rel 3583", 0x0002, 0, fromBehind(0x30000), -3583, nullptr, RaceHitCue::None, kStartMode, false,
         false},
        {"Nudge rel 1024", 0x0001, 0, fromBehind(0x20000), -1024, nullptr, RaceHitCue::Nudge, 3, true, true},
        {"Nudge rel 1025", 0x0001, 0, fromBehind(0x20000), -1025, nullptr, RaceHitCue::Slowdown, kStartMode, false,
         false},
        {"Nudge rel 3072", 0x0001, 0, fromBehind(0x20000), -3072, nullptr, RaceHitCue::Nudge, 3, true, true},
        {"Nudge rel 3071", 0x0001, 0, fromBehind(0x20000), -3071, nullptr, RaceHitCue::Slowdown, kStartMode, false,
         false},
        {"riding backward turns rel by 2048", 0x0001, 0x400, fromBehind(0x20000), 0, nullptr, RaceHitCue::Slowdown,
         kStartMode, false, false},
        {"Spinout anyway under 0x400000", 0x0002, 0x400000, {}, 0, nullptr, RaceHitCue::Spinout, 4, true, true},
        {"Slowdown refused on a course object",
         0x0001,
         0x1000,
         {},
         0,
         nullptr,
         RaceHitCue::None,
         kStartMode,
         false,
         false},
        {"0x0200 at the ground reach: nothing",
         0x0200,
         0,
         {},
         0,
         base(0xB0000),
         RaceHitCue::None,
         kStartMode,
         false,
         false},
        {"0x0200 one unit under: Slowdown",
         0x0200,
         0,
         {},
         0,
         base(0xAFFFF),
         RaceHitCue::Slowdown,
         kStartMode,
         false,
         false},
        {"ground 3 on its first frame", 0, 0, {}, 0, surface(3, 0), RaceHitCue::None, kStartMode, false, false},
        {"ground 3 on its second frame", 0, 0, {}, 0, surface(3, 3), RaceHitCue::Obstacle, 10, false, false},
        {"ground 8", 0, 0, {}, 0, surface(8, 0), RaceHitCue::Obstacle, 10, false, false},
        {"TerrainCrash with GhostSlowdown", 0x1000, 0, {}, 0, surface(7, 7), RaceHitCue::TerrainCrash, 9, false, false},
        {"a fall on ground 12", 0, 0, {}, 0, surface(12, 0), RaceHitCue::TerrainFall, 6, false, false},
        {"a fall on ground 12 of an item effect",
         0,
         0,
         {},
         0,
         [surface](racer_test::RacerWorld& w) {
             surface(12, 0)(w);
             // Points the course at a table whose entry 12 is 2, so the same TerrainFall cue
             // starts mode 28 instead of 6.
             w.memory().set_u32(game::raceItemEffectTypeTables, kItemEffectTypes);  // course 0
         },
         RaceHitCue::TerrainFall,
         28,
         false,
         false},
        {"a ghost's Nudge: no sound", 0x0001, 0, fromBehind(0x20000), 0, ghost, RaceHitCue::Nudge, 3, true, false},
        {"GhostSpinout with its view shown", 0x0800, 0, fromBehind(0x30000), 0, viewShown, RaceHitCue::GhostSpinout, 4,
         true, true},
        {"Spin marks the attacker", 0x0040, 0, {}, 0, cpuAttacker, RaceHitCue::Spin, 25, false, false},
        {"ReverseSpin", 0x2000, 0, {}, 0, nullptr, RaceHitCue::ReverseSpin, 25, false, false},
        {"Tumble over ReverseSpin", 0x2080, 0, {}, 0, nullptr, RaceHitCue::Tumble, 26, false, false},
        {"Tumble refused", 0x0080, 0x1000, {}, 0, nullptr, RaceHitCue::None, kStartMode, false, false},
        {"PushBack, then Launch", 0x0004, 0x800, fromBehind(0x1000), 0, nullptr, RaceHitCue::PushBack, 14, true, false},
        {"Launch", 0x0004, 0, {}, 0, nullptr, RaceHitCue::Launch, 11, false, true},
        {"ItemSteal against its guard",
         0x0020,
         0,
         {},
         0,
         [](racer_test::RacerWorld& w) { w.set16(kRacer, countdown2D4, 3); },
         RaceHitCue::None,
         kStartMode,
         false,
         false},
        {"ItemSteal", 0x0020, 0, {}, 0, nullptr, RaceHitCue::ItemSteal, 24, false, false},
        {"Slide, HeavyKnockdown and Trip: HeavyKnockdown",
         0x0510,
         0,
         {},
         0,
         nullptr,
         RaceHitCue::HeavyKnockdown,
         23,
         false,
         false},
    };
    for (const CueCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Racer 2 is reset too: it keeps the cpuControlled value an earlier row set and the
        // hitLandedFlag an earlier reaction left, and a leftover 1 would fail the next row that
        // expects no mark.
        for (uint32_t i : {kRacer, 2u}) {
            world.set8(i, hitLandedFlag, 0);
            world.set8(i, isGhost, 0);
            world.set8(i, cpuControlled, 0);
        }
        world.memory().set_u8(game::raceCameras + game::kRaceCameraSize * kRacer + game::race_camera::viewState, 0);
        world.set32(kRacer, lowerPositionY, 0);
        world.set16(kRacer, countdown2D4, 0);
        world.memory().set_u32(game::raceItemEffectTypeTables, racer_test::RacerWorld::kNoItemEffectTypes);
        world.memory().set_u8(kItemEffectTypes + 12, 2);
        world.set16(kRacer, mode, kStartMode);
        world.set16(kRacer, subMode, 7);
        world.set16(kRacer, modePhase, 9);
        world.set16(kRacer, heading, c.heading);
        world.set32(kRacer, stateFlags, c.flags);
        world.set16(kRacer, pendingHitBits, c.bits);
        world.set8(kRacer, surfaceType, 0);
        world.set8(kRacer, previousSurfaceType, 0);
        world.set32(kRacer, velocityX, 0x11000);
        world.set32(kRacer, velocityZ, -0x22000);
        // The resolver measures the difference between the two velocities, so the impact is added
        // to a nonzero velocity. For fromBehind(0x20000) the z part is -0x22000 + 0x40000 =
        // 0x1E000; the difference is 0x40000 again, and half its length is the speed 0x20000.
        world.set32(kRacer, lastVelocityX, 0x11000 + c.impact.dx);
        world.set32(kRacer, lastVelocityZ, -0x22000 + c.impact.dz);
        world.set16(kRacer, hitAngle, 0x777);
        world.set32(kRacer, targetMaxSpeed, 0x90000);
        world.set8(kRacer, trickResult, 12);
        world.set8(kRacer, landingTimer57A, 30);
        // Comes after the defaults, so the override wins. An empty std::function must not be
        // called, as it would throw std::bad_function_call.
        if (c.more) {
            c.more(world);
        }
        clearSounds();
        resolve();
        EXPECT_EQ(world.memory().s32(game::pendingRaceHitCue), static_cast<int32_t>(c.winner));
        EXPECT_EQ(world.memory().u16(world.racer(kRacer) + pendingHitBits), 0) << "always cleared";
        EXPECT_EQ(world.s16(kRacer, mode), c.mode);
        // Taken from the mode and not from the winner, since Slowdown wins while the racer stays
        // in its mode with subMode 7 and modePhase 9.
        const bool started = c.mode != kStartMode;
        EXPECT_EQ(world.s16(kRacer, subMode), started ? 0 : 7);
        EXPECT_EQ(world.s16(kRacer, modePhase), started ? 0 : 9);
        EXPECT_EQ(world.s16(kRacer, hitAngle) != 0x777, c.impactStored);
        if (c.impactStored) {
            // The stored impulse is the full contact velocity, not the measured difference:
            // 0x1E000 on z after a Nudge from fromBehind(0x20000), not 0x40000.
            EXPECT_EQ(world.s32(kRacer, hitImpulseX), 0x11000 + c.impact.dx);
            EXPECT_EQ(world.s32(kRacer, hitImpulseZ), -0x22000 + c.impact.dz);
        }
        EXPECT_EQ(positionalSounds(20), c.hitSound ? 1 : 0);
        EXPECT_EQ(effects(71), c.winner == RaceHitCue::GhostSpinout ? 1 : 0);
        EXPECT_EQ(world.s32(kRacer, targetMaxSpeed), c.winner == RaceHitCue::Slowdown ? 0xC000 : 0x90000);
        // The mark goes to racer 2, whom lastAttackerIndex 6 names. It does not need a computer
        // attacker: the Tumble and HeavyKnockdown rows run with cpuControlled 0 and still expect
        // it. A refused Tumble leaves no mark.
        const bool marks = c.winner == RaceHitCue::Spin || c.winner == RaceHitCue::Stun ||
                           c.winner == RaceHitCue::Tumble || c.winner == RaceHitCue::Slide ||
                           c.winner == RaceHitCue::HeavyKnockdown;
        EXPECT_EQ(world.memory().u8(world.racer(2) + hitLandedFlag), marks ? 1 : 0);
        const bool won = c.winner != RaceHitCue::None;
        EXPECT_EQ(world.memory().u8(world.racer(kRacer) + landingTimer57A), won ? 0 : 30);
        // Needs a winner and flag 0x800 together: PushForward and PushBack clear the 12, while a
        // plain Nudge keeps it.
        EXPECT_EQ(world.s8(kRacer, trickResult), won && (c.flags & 0x800) != 0 ? 0 : 12);
    }
}

TEST_F(HitCues, TheImpactIsMeasuredFromTheContactVelocity) {
    world.set16(kRacer, pendingHitBits, 0x8000);  // no chain: only the measures
    world.set32(kRacer, velocityX, 0x7FFFFFFF);
    world.set32(kRacer, lastVelocityX, INT32_MIN);  // the difference wraps to 1
    world.set32(kRacer, velocityZ, 0);
    world.set32(kRacer, lastVelocityZ, INT32_MIN);
    resolve();
    EXPECT_EQ(world.memory().s32(game::raceHitImpactDeltaX), 1);
    EXPECT_EQ(world.memory().s32(game::raceHitImpactDeltaZ), INT32_MIN);
    // The added 1 is too small to show in the root, which comes out as 2^31, so half of it is
    // 0x40000000. The squares need 64 bits on the way.
    EXPECT_EQ(world.memory().u32(game::raceHitImpactSpeed), 0x80000000u >> 1) << "the root of 2^62 + 1, halved";
    EXPECT_EQ(world.memory().s32(game::pendingRaceHitCue), 0);
}

TEST(HitCueTable, RowsAreInValueOrderAndEveryChainBitIsDistinct) {
    int32_t value = 1;
    for (const game::RaceHitReaction& reaction : game::raceHitReactions()) {
        // Cue values start at 1 and have no gaps, so a row's index is its cue value minus 1; the
        // 20 expected below means 19 rows.
        EXPECT_EQ(static_cast<int32_t>(reaction.cue), value++);
    }
    EXPECT_EQ(value, 20);
    std::set<uint16_t> bits;
    for (const game::RaceHitChain& chain : game::raceHitChains()) {
        EXPECT_TRUE(bits.insert(chain.bit).second);
        // Subtracting 1 clears the lowest set bit and sets those below it, so a second bit leaves
        // a remainder: 0x2080 & 0x207F = 0x2000.
        EXPECT_EQ(chain.bit & (chain.bit - 1), 0) << "one bit";
        EXPECT_NE(chain.bit, 0x0200) << "0x0200 is the ground test, no chain";
    }
    EXPECT_EQ(bits.size(), 13u);
}

// An offer returns 0 when the racer's flags accept the cue and 1 when they refuse it. Acceptance
// is separate from raising the pending value: with 13 pending, both offers return 0 and neither
// changes it.
TEST(HitCueTable, OffersRaiseThePendingCueAndNeverLowerIt) {
    racer_test::RacerWorld world;
    const uint32_t racer = world.racer(0);
    world.memory().set_u32(game::pendingRaceHitCue, 13);
    EXPECT_EQ(game::tryQueueRacePlayerHitCueTumble(world.rdram(), racer), 0);
    EXPECT_EQ(world.memory().s32(game::pendingRaceHitCue), 13) << "a lower accepted cue leaves it";
    EXPECT_EQ(game::tryQueueRacePlayerHitCueReverseSpin(world.rdram(), racer), 0);
    world.memory().set_u32(game::pendingRaceHitCue, 0);
    EXPECT_EQ(game::tryQueueRacePlayerHitCueReverseSpin(world.rdram(), racer), 0);
    EXPECT_EQ(world.memory().s32(game::pendingRaceHitCue), 4);
    // Bit 0x8000 tells the two cues' refusal masks apart. Tumble is the stronger cue and would
    // have raised the pending 4 if accepted, so the 4 at the end also shows that a refused offer
    // writes nothing.
    world.set32(0, stateFlags, 0x8000);  // in 0x77D000, not in 0x775000
    EXPECT_EQ(game::tryQueueRacePlayerHitCueTumble(world.rdram(), racer), 1);
    EXPECT_EQ(game::tryQueueRacePlayerHitCueReverseSpin(world.rdram(), racer), 0);
    EXPECT_EQ(world.memory().s32(game::pendingRaceHitCue), 4);
}

// Gives the whole cell one ground type at a time, 0 to 31, and asks the respawn check at a spot on
// it. The world outlives each course, so the surface hint is put back to 0 before every query.
TEST(HitCueRespawn, EveryGroundTypeOfABuiltTriangle) {
    racer_test::RacerWorld world;
    const std::set<int> refused = {3, 6, 7, 8, 12, 14, 15, 16};
    for (int type = 0; type < 32; ++type) {
        SCOPED_TRACE(type);
        phc::test::CourseMeshBuilder course;
        course.cell(-16, -16, 16, 16, 0, 0, static_cast<int8_t>(type));
        course.block_address = game::relocatableHeapArena;
        course.install(world.memory());
        world.place(0, 0x10000, 0, 0x10000);
        world.set16(0, surfaceHint, 0);
        EXPECT_EQ(game::isRacePlayerRespawnSurfaceValid(world.rdram(), world.racer(0)), refused.count(type) ? 0 : 1);
    }
}

// A scripted racer's contact bits over a run of racer updates: the mode that
// runs in each update is the winning cue's, through the mode table.
std::vector<int16_t> modesRun;

// Checks the resolver inside the frame update: bits set before a frame must be consumed, and their
// mode must run in that same frame. With one racer, the recording has one entry per frame.
TEST(HitCueRun, EachFramesBitsStartTheTabledReactionInThatUpdate) {
    racer_test::RacerWorld world;
    world.place(0, 0, 0x40000, 0);
    world.setRacerCount(1);
    modesRun.clear();
    const uint32_t recorder =
        drawing_test::defineGameFunction("hitRunModeRecorder", [](uint8_t* rdram, relux_context* ctx) {
            const uint32_t racer = drawing_test::argument(ctx, 0);
            modesRun.push_back(phc::guest::load(rdram, racer + mode));
            // Without this a mode would carry over: the last row expects 0 right after a frame
            // that ran mode 40.
            phc::guest::store(rdram, racer + mode, 0);  // back to riding
        });
    // The slots are 4-byte guest addresses. With the recorder in all of them, a chosen mode is
    // recorded whichever slot the update calls.
    for (uint32_t m = 0; m < game::kRacePlayerModeCount; ++m) {
        world.memory().set_u32(game::racePlayerModeTable + 4 * m, recorder);
    }
    // Each pair is the bits and the mode expected in that frame. 0x0048 joins Stun (0x0008) and
    // Spin (0x0040), and Stun's mode 40 wins over 25.
    const std::vector<std::pair<uint16_t, int16_t>> script = {
        {0x0000, 0},  {0x0008, 40}, {0x0040, 25}, {0x0080, 26}, {0x0100, 27}, {0x0010, 23}, {0x0020, 24},
        {0x0004, 11}, {0x0400, 11}, {0x2000, 25}, {0x0001, 0},  {0x0048, 40}, {0x4000, 0},
    };
    std::vector<int16_t> expected;
    for (const auto& [bits, reaction] : script) {
        world.set16(0, pendingHitBits, bits);
        world.race.frame();
        expected.push_back(reaction);
        EXPECT_EQ(world.memory().u16(world.racer(0) + pendingHitBits), 0);
    }
    // Comparing whole vectors also checks the count: 13 frames must give 13 entries, so a frame
    // with no mode call, or with two, fails.
    EXPECT_EQ(modesRun, expected);
}

}  // namespace racer_hit_cues_test
