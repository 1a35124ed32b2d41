// The effects' lives frame by frame, frozen frames inserted: what each frame
// draws (the sprite entry of its image, its alpha or size where it has one)
// and the frame that removes it; the sounds they start; where they stand.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>
#include <string>

#include "game/audio/AudioMemoryMap.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "tests/game/race/items/ItemEffectsTestSupport.h"

namespace item_effect_lifecycles_test {

using namespace game;
namespace gbi = phc::test::gbi;
using gbi::Command;
using World = phc::test::ItemEffectsWorld;
// Runs race effects frame by frame in a test world and checks what they show, when they end, what
// they sound like and where they stand. A task is created first and its init function runs in the
// next frame, so tests write task fields and queue random bytes before that frame. Table-driven
// tests reduce each frame to a short text and compare the whole sequence, with the race frozen in
// chosen frames. Other tests read positions and velocities straight from the task's memory. All
// rows of a test share one world, so the scheduler, the freeze and changed racer fields are put
// back between rows.
constexpr int32_t kUnit = World::kUnit;

// What viewport 0 showed of the effect in one frame: "gone" once its task
// is removed, "-" when it drew nothing, else the sprite entry of its image
// ("item N" from the item sprite table) and its alpha where it sets one.
std::string shown(const World& world, const std::vector<Command>& words, bool alive) {
    // Tested first, so the frame in which the task is removed counts as "gone" whatever its list
    // holds.
    if (!alive) {
        return "gone";
    }
    std::vector<int> images = world.images_loaded(words);
    if (images.empty()) {
        return "-";
    }
    std::string text = std::to_string(images.front());
    // An index outside 0 to 99 means that the image does not belong to the default sprite table,
    // so it is worked out again against table 30.
    if (images.front() < 0 || images.front() >= 100) {
        text = "item " + std::to_string(world.images_loaded(words, 30).front());
    }
    for (const Command& c : words) {
        // This is the set primitive colour command, whose second word ends in the alpha byte.
        // Image 12 with the colour 0xFFFFFFEF gives "12 a239".
        if (c.w0 == 0xFA000000u) {
            text += " a" + std::to_string(c.w1 & 0xFF);
        }
    }
    return text;
}

class Lifecycles : public ::testing::Test {
protected:
    Lifecycles() {
        initFixedTransform(rdram(), racePlayerRecord(0) + race_player::partTransforms);
        // Queues sixteen zero bytes, so that effects which draw random numbers start from known
        // values until a test queues its own.
        world.next_random(std::vector<uint8_t>(16, 0));
    }
    uint8_t* rdram() { return world.rdram(); }
    World world;
};

TEST_F(Lifecycles, EachEffectDrawsItsFramesAndEnds) {
    // The expected list also sets how many frames are run, so it has to end with the frame in
    // which the effect is gone. The frozen set holds frame indices counted from 0.
    struct Row {
        const char* name;
        std::function<void(World&)> start;
        std::set<int> frozen;  // frames run with the race frozen
        std::vector<std::string> expected;
    };
    // The returned function outlives this call, so it has to capture the parameters by value.
    const auto create = [](uint32_t init, uint32_t kind, uint32_t priority, uint32_t id) {
        return [=](World& w) { createCallbackTaskWithUserIdPreservingArgs(w.rdram(), init, kind, priority, id); };
    };
    // Fragments of type 2 (sprite 12): `wait` frames of nothing, 15 moving
    // frames fading by 16, gone.
    const auto fragments = [](int wait) {
        std::vector<std::string> out(static_cast<size_t>(wait), "-");
        // The values run 239, 223 and so on down to 15, fifteen in all; the first is 239 because
        // the fragment's first moving frame already takes 16 off 255.
        for (int alpha = 239; alpha > 0; alpha -= 16) {
            out.push_back("12 a" + std::to_string(alpha));
        }
        out.push_back("gone");
        return out;
    };
    // The random byte is the number of frames to wait: 0 draws at once and 2 gives two empty
    // frames. Racer and particle index are set by hand because the task is created directly and
    // not through the spawn function.
    const auto fragment = [](uint8_t randomByte) {
        return [=](World& w) {
            w.next_random({randomByte});
            const uint32_t t =
                createCallbackTaskWithUserIdPreservingArgs(w.rdram(), addr::initRaceItemBreakParticle, 5, 2, 2);
            w.memory.set_u8(t + race_item_break_particle::racerIndex, 0);
            w.memory.set_u8(t + race_item_break_particle::particleIndex, 3);
        };
    };
    std::vector<std::string> trick;
    // Six images of four frames each make 24 drawn frames before the removal.
    for (int image = 57; image <= 62; ++image) {
        trick.insert(trick.end(), 4, std::to_string(image));
    }
    trick.push_back("gone");
    std::vector<std::string> frozenFragment = fragments(2);
    frozenFragment.insert(frozenFragment.begin() + 1, "-");  // a freeze in the wait draws at the start
    // A frozen frame repeats the picture without ageing the effect: the puff frozen in frames 2
    // and 3 shows alpha 192 three times. The first frame differs by effect. The flash and the hit
    // frozen in frames 0 and 1 last just one frame longer, so a freeze in frame 0 costs them
    // nothing. Burst text does age in frame 0, showing its first image three times and the others
    // four; frozen there, it shows the first one four times too.
    const std::vector<Row> rows = {
        {"fragment without a wait", fragment(0), {}, fragments(0)},
        {"fragment waiting 2 frames", fragment(2), {}, fragments(2)},
        {"yellow trick sparkles", create(addr::initRacePlayerYellowTrickSparkles, 5, 2, 0), {}, trick},
        {"trail puff (item sprite 0)",
         [](World& w) { spawnRaceItemProjectileTrailEffect(w.rdram(), 0, 0, 0, 0); },
         {},
         {"-", "item 0 a192", "item 0 a144", "item 0 a96", "item 0 a48", "gone"}},
        {"trail puff frozen on its second frame",
         [](World& w) { spawnRaceItemProjectileTrailEffect(w.rdram(), 0, 0, 0, 0); },
         {2, 3},
         {"-", "item 0 a192", "item 0 a192", "item 0 a192", "item 0 a144", "item 0 a96", "item 0 a48", "gone"}},
        {"launch flash",
         create(addr::initRacePlayerShockEffect, 5, 4, 0),
         {},
         {"54", "54", "55", "55", "56", "56", "gone"}},
        {"launch flash frozen at its start",
         create(addr::initRacePlayerShockEffect, 5, 4, 0),
         {0, 1},
         {"54", "54", "54", "55", "55", "56", "56", "gone"}},
        {"hit (impact kind 1)",
         [](World& w) { spawnRaceItemImpactEffect(w.rdram(), 0, 0, 0, 1); },
         {},
         {"28", "28", "29", "29", "30", "30", "31", "31", "gone"}},
        {"hit frozen on its first frame",
         [](World& w) { spawnRaceItemImpactEffect(w.rdram(), 0, 0, 0, 1); },
         {0, 1},
         {"28", "28", "28", "29", "29", "30", "30", "31", "31", "gone"}},
        {"recovery sparkle",
         create(addr::initRacePlayerRecoverySparkle, 5, 2, 0),
         {},
         {"47", "47", "48", "48", "49", "49", "50", "50", "51", "51", "52", "52", "gone"}},
        {"burst text",
         [](World& w) { spawnRaceUiBurstTextParticle(w.rdram(), 0, 0, 0, 0); },
         {},
         {"39", "39", "39", "40", "40", "40", "40", "41", "41", "41", "41", "42", "42", "42", "42", "gone"}},
        {"burst text frozen at its start",
         [](World& w) { spawnRaceUiBurstTextParticle(w.rdram(), 0, 0, 0, 0); },
         {0},
         {"39", "39", "39", "39", "40", "40", "40", "40", "41", "41", "41", "41", "42", "42", "42", "42", "gone"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        initCallbackTaskScheduler(rdram(), 1);
        row.start(world);
        std::vector<std::string> seen;
        for (size_t f = 0; f < row.expected.size(); ++f) {
            // Set before the frame, so that it governs the init function too when frame 0 is
            // frozen.
            world.freeze(row.frozen.count(static_cast<int>(f)) != 0);
            const std::vector<Command> words = world.frame().front();
            // An empty task list means that the effect has ended. This works because a row starts
            // with a fresh scheduler and one effect, with no other task to keep the list filled.
            const bool alive = world.memory.u32(callbackTaskListHead + callback_task::next) != 0;
            seen.push_back(shown(world, words, alive));
        }
        // The world is shared, so a freeze left on would reach the next row.
        world.freeze(false);
        EXPECT_EQ(seen, row.expected);
    }
}

TEST_F(Lifecycles, AFreezeInAFragmentsWaitShowsItAtItsStart) {
    // The wait of 2 falls to 1 in the first frame. The frozen frame leaves it at 1 and the alpha
    // at its starting 255, although the sprite is drawn.
    world.next_random({2});
    const uint32_t t = createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::initRaceItemBreakParticle, 5, 2, 2);
    world.memory.set_u8(t + race_item_break_particle::racerIndex, 0);
    world.memory.set_u8(t + race_item_break_particle::particleIndex, 3);
    EXPECT_TRUE(world.images_loaded(world.frame().front()).empty()) << "waiting";
    world.freeze(true);
    const std::vector<Command> words = world.frame().front();
    EXPECT_EQ(world.images_loaded(words), (std::vector<int>{12})) << "frozen: drawn during the wait";
    EXPECT_EQ(world.memory.s16(t + race_item_break_particle::delay), 1);
    EXPECT_EQ(world.memory.s16(t + race_item_break_particle::alpha), 255);
}

// A fragment's start and flight from the game data's direction table, start
// offset and start velocity, each turned by the fragment's own angles
// (makeFixedRotationXY: about X, then about Y; row vectors v x M). With the
// offset (1.0, 2.0, 3.0) and the velocity (0x1000, 0x2000, 0x3000):
// - angles (0, 1024): Ry rows (0, 0, -4096), (0, 4096, 0), (4096, 0, 0), so
//   v x M = (v.z, v.y, -v.x);
// - angles (1024, 0): Rx rows (4096, 0, 0), (0, 0, 4096), (0, -4096, 0), so
//   v x M = (v.x, -v.z, v.y).
// The first update (run by the init, no wait) adds the velocity, then takes
// 0x4000 off its y; the second adds the velocity so lowered.
TEST_F(Lifecycles, AFragmentStartsAndFliesAlongItsTurnedTables) {
    world.memory.set_words(raceBreakParticleStartOffset, {0x10000, 0x20000, 0x30000});
    world.memory.set_words(raceBreakParticleStartVelocity, {0x1000, 0x2000, 0x3000});
    // An entry takes four bytes and is chosen by the particle index, with the X angle in the upper
    // halfword and the Y angle in the lower. Entries 1 and 2 turn about one axis each, so a mix-up
    // of axes or signs shows in the result.
    world.memory.set_u32(raceBreakParticleAngles + 4 * 1, 0x00000400);  // X 0, Y 1024
    world.memory.set_u32(raceBreakParticleAngles + 4 * 2, 0x04000000);  // X 1024, Y 0
    const uint32_t racer = racePlayerRecord(0);
    world.memory.set_words(racer + race_player::drawPosition, {0x500000, 0x600000, 0x700000});
    struct Row {
        uint8_t particle;
        std::array<int32_t, 3> offset, velocity;
    };
    // The velocity is the offset scaled by 1/16, so both turn alike: (1, 2, 3) becomes (3, 2, -1)
    // for particle 1 and (1, -3, 2) for particle 2.
    const Row rows[] = {
        {1, {0x30000, 0x20000, -0x10000}, {0x3000, 0x2000, -0x1000}},
        {2, {0x10000, -0x30000, 0x20000}, {0x1000, -0x3000, 0x2000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.particle));
        initCallbackTaskScheduler(rdram(), 1);
        world.next_random({0});
        const uint32_t t =
            createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::initRaceItemBreakParticle, 5, 2, 2);
        world.memory.set_u8(t + race_item_break_particle::racerIndex, 0);
        world.memory.set_u8(t + race_item_break_particle::particleIndex, row.particle);
        const auto read = [&](uint32_t field) {
            return std::array<int32_t, 3>{world.memory.s32(t + field), world.memory.s32(t + field + 4),
                                          world.memory.s32(t + field + 8)};
        };
        const std::array<int32_t, 3> start = {0x500000, 0x600000, 0x700000};
        const std::array<int32_t, 3> lowered = {row.velocity[0], row.velocity[1] - 0x4000, row.velocity[2]};
        world.frame();
        EXPECT_EQ(read(race_item_break_particle::velocity), lowered);
        // For particle 1, x is 0x500000 + 0x30000 + 0x3000 = 0x533000 and y is 0x600000 + 0x20000
        // + 0x2000 = 0x622000, as the position moves before the velocity is lowered.
        std::array<int32_t, 3> expected{};
        for (size_t a = 0; a < 3; ++a) {
            expected[a] = start[a] + row.offset[a] + row.velocity[a];
        }
        EXPECT_EQ(read(race_item_break_particle::position), expected);
        world.frame();
        // The second step uses the lowered velocity. For particle 1, y goes from 0x622000 down by
        // 0x2000 to 0x620000, and the y velocity ends at 0x2000 - 0x8000 = -0x6000.
        for (size_t a = 0; a < 3; ++a) {
            expected[a] += lowered[a];
        }
        EXPECT_EQ(read(race_item_break_particle::position), expected);
        EXPECT_EQ(world.memory.s32(t + race_item_break_particle::velocity + 4), row.velocity[1] - 0x8000);
    }
}

// Fragments: a surface of type 4 throws none and is silent, type 1 plays 18,
// any other 17; sixteen tasks, and type 0's start 6.0 higher.
TEST_F(Lifecycles, BreakFragmentsFollowTheSurfaceType) {
    const uint32_t racer = racePlayerRecord(1);
    world.memory.set_u32(racer + race_player::drawPosition + 4, static_cast<uint32_t>(10 * kUnit));
    const int16_t surfaces[] = {4, 1, 0, 2};
    const uint8_t types[] = {4, 1, 0, 2};
    // Each surface gets the type of its own number, so a row's surface can be read as its type.
    for (uint32_t i = 0; i < 4; ++i) {
        world.set_effect_type(static_cast<uint32_t>(surfaces[i]), types[i]);
    }
    struct Row {
        int16_t surface;
        size_t tasks;
        std::vector<int16_t> sounds;
    };
    const Row rows[] = {{4, 0, {}}, {1, 16, {18}}, {0, 16, {17}}, {2, 16, {17}}};
    // Indexed by surface 0 to 2. Surface 4 would lie outside, but it makes no tasks and leaves the
    // loop body before the write.
    int32_t startY[3] = {};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.surface);
        initCallbackTaskScheduler(rdram(), 1);
        // Empties the pending requests, so the sounds read below come from this row's spawn alone.
        world.memory.set_u32(pendingPositionalSoundRequests, 0);
        spawnRaceItemBreakParticles(rdram(), 1, row.surface);
        EXPECT_EQ(world.sounds(), row.sounds);
        // The tasks are looked up by their init function, which works before the first frame while
        // they have not run it yet.
        const std::vector<uint32_t> made = world.tasks_with({addr::initRaceItemBreakParticle});
        EXPECT_EQ(made.size(), row.tasks);
        if (made.empty()) {
            continue;
        }
        // The same direction and no wait for every type: only the type differs.
        world.next_random(std::vector<uint8_t>(16, 0));
        for (const uint32_t t : made) {
            world.memory.set_u8(t + race_item_break_particle::particleIndex, 0);
        }
        world.frame();
        const uint32_t first = made.front();
        EXPECT_EQ(world.memory.u8(first + race_item_break_particle::racerIndex), 1);
        startY[row.surface] = world.memory.s32(first + race_item_break_particle::position + 4);
    }
    // Racer height, start offset and first velocity step are the same for both types and cancel
    // out, which leaves the difference made by the type.
    EXPECT_EQ(startY[0] - startY[2], 6 * kUnit) << "type 0 starts 6.0 higher";
    EXPECT_EQ(startY[1], startY[2]);
}

TEST_F(Lifecycles, TheHudSparkleShowsInItsViewportOnlyAndTwinklesThroughAFreeze) {
    // The third argument picks the viewport, here 3, and the fourth picks the scaled kind, here
    // off.
    spawnRaceUiSparkle(rdram(), 40, 30, 3, 0, 1);
    // The HUD table's image the sprite's texture image command names, -1 none.
    const auto hudImage = [&](const std::vector<Command>& words) {
        for (const Command& c : words) {
            // Texture image commands that point outside the table's first 100 images are skipped.
            // The images lie 512 bytes apart, so a distance of 47104 bytes from image 0 means
            // image 92.
            if ((c.w0 >> 24) == 0xFD && c.w1 >= world.image_of(31, 0) && c.w1 < world.image_of(31, 100)) {
                return static_cast<int>((c.w1 - world.image_of(31, 0)) / 512);
            }
        }
        return -1;
    };
    std::vector<int> seen;
    for (int f = 0; f < 17; ++f) {
        // Frames 4 and 5 are those of image 94. A sparkle that stopped for the freeze would show
        // it longer and still be there in the seventeenth frame.
        world.freeze(f == 4 || f == 5);
        const auto passes = world.frame({0, 1, 2, 3});
        for (uint32_t v = 0; v < 3; ++v) {
            EXPECT_TRUE(passes[v].empty()) << "viewport " << v << " frame " << f;
        }
        seen.push_back(hudImage(passes[3]));
    }
    world.freeze(false);
    std::vector<int> expected;
    for (int image = 92; image <= 99; ++image) {
        expected.insert(expected.end(), 2, image);
    }
    expected.push_back(-1);
    EXPECT_EQ(seen, expected) << "16 frames, frozen or not, then gone";
    EXPECT_TRUE(world.tasks_with({addr::updateRaceUiSparkle}).empty());
}

// Spawned at (40, 30), both kinds store (32, 22). The plain sparkle draws
// its image there; the scaled one draws it at half size centred on where the
// whole image would stand 8 further up and left, (24, 14): its centre lies 8
// up and left of the plain one's.
TEST_F(Lifecycles, TheScaledHudSparkleIsHalfSizeCentredEightPixelsUpAndLeftOfThePlainOne) {
    struct Rectangle {
        int ulx, uly, lrx, lry;  // quarter pixels
    };
    const auto rectangleOf = [&](bool scaled) {
        spawnRaceUiSparkle(rdram(), 40, 30, 0, scaled ? 1 : 0, 0);
        const auto passes = world.frame({0});
        // Removes the sparkle after its one frame, or the plain one would still be drawn in the
        // scaled one's frame and its rectangle could be found first.
        for (const uint32_t t : world.tasks_with({addr::updateRaceUiSparkle}))
            removeCallbackTask(rdram(), t);
        // A texture rectangle command, flipped or not, holds the lower right corner in its first
        // word and the upper left in its second, twelve bits for each coordinate.
        for (const Command& c : passes[0])
            if ((c.w0 >> 24) == 0xE4 || (c.w0 >> 24) == 0xE5)
                return Rectangle{static_cast<int>((c.w1 >> 12) & 0xFFF), static_cast<int>(c.w1 & 0xFFF),
                                 static_cast<int>((c.w0 >> 12) & 0xFFF), static_cast<int>(c.w0 & 0xFFF)};
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and an empty rectangle returned.
        ADD_FAILURE() << "no rectangle drawn";
        return Rectangle{};
    };
    const Rectangle plain = rectangleOf(false);
    const Rectangle scaled = rectangleOf(true);
    EXPECT_EQ(2 * (scaled.lrx - scaled.ulx), plain.lrx - plain.ulx);
    EXPECT_EQ(2 * (scaled.lry - scaled.uly), plain.lry - plain.uly);
    // Adding both edges gives twice the centre, which avoids a division. The shift of 8 pixels is
    // 32 quarter pixels and, doubled, 64.
    EXPECT_EQ(scaled.ulx + scaled.lrx, plain.ulx + plain.lrx - 2 * 8 * 4) << "centres, doubled";
    EXPECT_EQ(scaled.uly + scaled.lry, plain.uly + plain.lry - 2 * 8 * 4);
}

TEST_F(Lifecycles, WhereTheSparklesAndFlashesStand) {
    const uint32_t racer = racePlayerRecord(0);
    const auto set3 = [&](uint32_t at, int32_t x, int32_t y, int32_t z) {
        world.memory.set_u32(at, static_cast<uint32_t>(x));
        world.memory.set_u32(at + 4, static_cast<uint32_t>(y));
        world.memory.set_u32(at + 8, static_cast<uint32_t>(z));
    };
    const auto get3 = [&](uint32_t at) {
        return std::vector<int32_t>{world.memory.s32(at), world.memory.s32(at + 4), world.memory.s32(at + 8)};
    };
    // The four points differ in x, so a result tells which one was used: riding forward takes
    // those at 0x4AC and 0x4C4, riding backward those at 0x4A0 and 0x4B8.
    set3(racer + race_player::drawPosition, 100 * kUnit, 0, 0);
    set3(racer + 0x4A0, 101 * kUnit, 0, 0);
    set3(racer + 0x4AC, 102 * kUnit, 0, 0);
    set3(racer + 0x4B8, 103 * kUnit, 0, 0);
    set3(racer + 0x4C4, 104 * kUnit, 0, 0);
    set3(racer + 0x168, 50 * kUnit, 60 * kUnit, 70 * kUnit);
    for (const bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "riding backward" : "riding forward");
        initCallbackTaskScheduler(rdram(), 1);
        world.memory.set_u32(racer + race_player::stateFlags, backward ? race_player_flag::ridingBackward : 0);
        const uint32_t trick =
            createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::initRacePlayerYellowTrickSparkles, 5, 2, 0);
        const uint32_t shock =
            createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::initRacePlayerShockEffect, 5, 4, 0);
        world.frame();
        EXPECT_EQ(world.sounds(), (std::vector<int16_t>{9})) << "the flash's sound";
        EXPECT_EQ(get3(trick + race_player_trick_sparkles::positionA)[0], (backward ? 101 : 102) * kUnit);
        EXPECT_EQ(get3(trick + race_player_trick_sparkles::positionB)[0], (backward ? 103 : 104) * kUnit);
        // The flash's stored position does not contain the racer's x of 100; it is 64 to one side,
        // with the sign given by the riding direction, and 40 up.
        EXPECT_EQ(get3(shock + race_player_shock_effect::position),
                  (std::vector<int32_t>{backward ? -64 * kUnit : 64 * kUnit, 40 * kUnit, 0}));
        // The sparkles follow the racer with their offsets.
        set3(racer + race_player::drawPosition, 110 * kUnit, 0, 0);
        world.frame();
        EXPECT_EQ(get3(trick + race_player_trick_sparkles::positionA)[0], (backward ? 111 : 112) * kUnit);
        set3(racer + race_player::drawPosition, 100 * kUnit, 0, 0);
    }

    // The recovery sparkle scatters by (byte - 128) x 1024 around +0x168.
    initCallbackTaskScheduler(rdram(), 1);
    // The bytes serve x, y and z in turn. Byte 0 gives -128 x 1024, which is -2.0 and takes x from
    // 50 to 48; 255 gives 127 x 1024; 128 gives no shift.
    world.next_random({0, 255, 128});
    const uint32_t recovery =
        createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::initRacePlayerRecoverySparkle, 5, 2, 0);
    world.frame();
    EXPECT_EQ(get3(recovery + race_player_recovery_sparkle::position),
              (std::vector<int32_t>{48 * kUnit, 60 * kUnit + 127 * 1024, 70 * kUnit}));
}

// The racer-anchored hit stands at the racer's position plus (0, height,
// along) turned by the heading, and stays there as the racer moves.
TEST_F(Lifecycles, TheHitEffectStandsBesideItsRacer) {
    const uint32_t racer = racePlayerRecord(1);
    world.memory.set_u32(racer + race_player::positionX, static_cast<uint32_t>(30 * kUnit));
    world.memory.set_u32(racer + race_player::positionY, static_cast<uint32_t>(5 * kUnit));
    world.memory.set_u32(racer + race_player::positionZ, static_cast<uint32_t>(-7 * kUnit));
    struct Row {
        int16_t heading;
        std::vector<int32_t> position;
    };
    // At heading 0 the offset (0, 6, 8) is added as it is: (30, 5, -7) becomes (30, 11, 1). At
    // 1024, a quarter turn, the 8 points along x instead, which gives (38, 11, -7).
    const Row rows[] = {{0, {30 * kUnit, 11 * kUnit, 1 * kUnit}}, {1024, {38 * kUnit, 11 * kUnit, -7 * kUnit}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.heading);
        initCallbackTaskScheduler(rdram(), 1);
        world.memory.set_u32(pendingPositionalSoundRequests, 0);
        spawnRacePlayerHitEffect(rdram(), 1, row.heading, 3, 6 * kUnit, 8 * kUnit);
        const std::vector<uint32_t> made = world.tasks_with({addr::initRacePlayerHitEffect});
        // Fatal on failure, because the code below uses the first element.
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(world.memory.u16(made[0] + callback_task::userId), 3);
        world.frame();
        // Moved after the effect has taken its place, so an effect that followed the racer would
        // end up near x = 90.
        world.memory.set_u32(racer + race_player::positionX, static_cast<uint32_t>(90 * kUnit));
        world.frame();
        const uint32_t p = made[0] + race_player_hit_effect::position;
        EXPECT_EQ((std::vector<int32_t>{world.memory.s32(p), world.memory.s32(p + 4), world.memory.s32(p + 8)}),
                  row.position);
        // Puts the racer back, as the next row's expected position is reckoned from 30.
        world.memory.set_u32(racer + race_player::positionX, static_cast<uint32_t>(30 * kUnit));
    }
}

}  // namespace item_effect_lifecycles_test
