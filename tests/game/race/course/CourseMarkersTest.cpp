// The course's marker lists frame by frame: the texture markers' collisions by
// kind, shared texture loads and load words for several sizes (read through
// the SDK macros' own definitions); the coin markers and collectible sprites'
// collection, rewards, return and animation; the score attack rings' pushes,
// hit test, burst and draw; and every matrix block refused by a full heap.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/frame/GameFunctions.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "tests/game/race/course/CoursePickupsTestSupport.h"

namespace course_markers_test {

using namespace game;
using namespace game::course;
using phc::test::kPickupUnit;
using phc::test::gbi::Command;

// Each test writes a zero-ended or marker-ended list into guest memory, starts the list's init
// callback as a task and then steps the world frame by frame. The frames return the display
// commands they wrote, while collection flags, counters and positions are read back from guest
// memory. The list has to be in place before the start, because the init runs during the frame
// that the start helper itself steps; the next frame is normally the first update. Task memory,
// list records and racer fields outlive a frame, so tests that loop over cases remove their task
// and rewrite the list before the next one.
constexpr int32_t kUnit = kPickupUnit;
// The three list writers all build at this address, so one list exists at a time. A task still
// running on an older list would read the new one, which is why tests remove a task before they
// write another list.
constexpr uint32_t kList = 0x80200000;
constexpr uint32_t kRacer0 = racePlayers;

// One list entry in a form the three writers share. The texture writer stores the tag as a byte
// and the sprite writer as a halfword, while the ring writer ignores it and is the one that stores
// the heading.
struct Placement {
    int32_t tag;  // the kind, image base or state word
    // Fixed-point coordinates in which kUnit is 1.0, copied unchanged into the record's three
    // words.
    int32_t x, y, z;
    int16_t heading = 0;
};

// The fixture selects course 2 on construction, and the writers fill entry 2 of a table of 4-byte
// list pointers (offset 8). Selecting another course without changing those offsets would leave
// the tasks reading a different list.
class Markers : public phc::test::PickupWorld {
protected:
    Markers() { course(2); }

    // A texture marker list (kind bytes) for course 2.
    void texture_markers(const std::vector<Placement>& records) {
        m().set_u32(courseTextureMarkerLists + 4 * 2, kList);
        for (size_t i = 0; i < records.size(); ++i) {
            const uint32_t record = kList + 16 * static_cast<uint32_t>(i);
            m().set_u8(record, static_cast<uint8_t>(records[i].tag));
            set_position(record + 4, records[i]);
        }
        // The end mark takes the place of the next record's kind byte. With no records it lands on
        // kList itself, and after a shorter list it cuts off records left by a longer one.
        m().set_u8(kList + 16 * static_cast<uint32_t>(records.size()), 0xFF);
    }
    // A coin or collectible list (image bases) for course 2; `active` starts 0.
    void sprite_markers(uint32_t lists, const std::vector<Placement>& records) {
        m().set_u32(lists + 4 * 2, kList);
        for (size_t i = 0; i < records.size(); ++i) {
            const uint32_t record = kList + 16 * static_cast<uint32_t>(i);
            // Starting from 0 means that a 1 read here later was written by the init, not by this
            // helper.
            m().set_u16(record, 0);
            m().set_u16(record + 2, static_cast<uint16_t>(records[i].tag));
            set_position(record + 4, records[i]);
        }
        // The end mark sits in the image base halfword, at offset 2, because offset 0 holds the
        // active flag. For three records it is at kList + 50.
        m().set_u16(kList + 16 * static_cast<uint32_t>(records.size()) + 2, 0xFFFF);
    }
    void rings(const std::vector<Placement>& records) {
        m().set_u32(raceScoreAttackRingLists + 4 * 2, kList);
        for (size_t i = 0; i < records.size(); ++i) {
            const uint32_t record = kList + 20 * static_cast<uint32_t>(i);
            // 7 is neither the standing state 1 nor the hit state 0, so a test that finds 1 after
            // the start knows the init wrote it.
            m().set_u16(record, 7);
            set_position(record + 4, records[i]);
            m().set_u16(record + 0x10, static_cast<uint16_t>(records[i].heading));
        }
        // Ring records are 20 bytes, not 16, to hold the heading at 0x10, and their list ends on
        // the first halfword, the one that otherwise holds the state.
        m().set_u16(kList + 20 * static_cast<uint32_t>(records.size()), 0xFFFF);
    }
    void set_position(uint32_t at, const Placement& p) {
        m().set_u32(at, static_cast<uint32_t>(p.x));
        m().set_u32(at + 4, static_cast<uint32_t>(p.y));
        m().set_u32(at + 8, static_cast<uint32_t>(p.z));
    }
    // Creates the task and steps one frame, so the init has already run when this returns. That
    // frame's commands are dropped; a test that checks drawing calls frame() again.
    uint32_t start(uint32_t init, uint16_t priority = 100) {
        const uint32_t task = createCallbackTask(rdram(), init, 0, priority);
        frame();
        return task;
    }
    static size_t count(const std::vector<Command>& commands, Command what) {
        return static_cast<size_t>(std::count(commands.begin(), commands.end(), what));
    }
    // Counts texture image loads by the first word of their image command. The palette of the same
    // load is set with a different word, 0xFD100000, so a load is counted once.
    static size_t loads(const std::vector<Command>& commands) {
        return static_cast<size_t>(
            std::count_if(commands.begin(), commands.end(), [](const Command& c) { return c.w0 == 0xFD500000; }));
    }
    int16_t racer0_s16(uint32_t field) { return m().s16(kRacer0 + field); }
};

// ---- Texture markers ----

TEST_F(Markers, TextureMarkerLoadsAreSharedByRunsOfOneKind) {
    // A load is shared by neighbours of one kind and not across the whole list: 0, 1, 0 needs
    // three loads because the 1 replaces the texture in between, while 0, 0, 1 needs two.
    for (const auto& [kinds, expected] : std::vector<std::pair<std::vector<int32_t>, size_t>>{
             {{0, 1, 0}, 3}, {{0, 0, 1}, 2}, {{2, 2, 2, 2}, 1}, {{1, 0, 1, 0}, 4}}) {
        std::vector<Placement> records;
        for (size_t i = 0; i < kinds.size(); ++i) {
            records.push_back({kinds[i], 100 * kUnit * static_cast<int32_t>(i), 0, 0});
        }
        texture_markers(records);
        const uint32_t task = start(addr::initCourseTextureMarkers);
        const std::vector<Command> drawn = frame();
        EXPECT_EQ(loads(drawn), expected) << kinds.size();
        EXPECT_EQ(drawn.front(), (Command{0x06000000, markerBeginDisplayList}));
        EXPECT_EQ(drawn.back(), (Command{0x06000000, markerEndDisplayList}));
        // Two framing commands, 13 for a load and 4 for a marker. For kinds 0, 0, 1 that is 2 + 13
        // * 2 + 4 * 3 = 40.
        EXPECT_EQ(drawn.size(), 2 + 13 * expected + 4 * kinds.size());
        // Without the removal, the next case would have two tasks drawing the same rewritten list,
        // and its counts would be too high.
        removeCallbackTask(rdram(), task);
    }
}

TEST_F(Markers, TextureLoadWordsFollowTheSdkMacrosForEverySize) {
    // The sizes mix square, tall, wide and not power-of-two pictures. The index serves both as the
    // marker kind and as the picture's entry in the asset, so each marker loads its own size.
    const std::pair<uint8_t, uint8_t> sizes[] = {{32, 32}, {16, 16}, {24, 40}, {8, 8}, {64, 20}, {48, 48}, {80, 10}};
    std::vector<Placement> records;
    for (uint32_t k = 0; k < std::size(sizes); ++k) {
        set_picture_size(kCoursePictureAssetSlot, k, sizes[k].first, sizes[k].second);
        records.push_back({static_cast<int32_t>(k), 0, 0, 0});
    }
    texture_markers(records);
    start(addr::initCourseTextureMarkers);
    const std::vector<Command> drawn = frame();
    // No two neighbours share a kind, so every marker takes 13 load commands and 4 drawing
    // commands, 17 in all. Seven sizes give 2 + 17 * 7 = 121.
    ASSERT_EQ(drawn.size(), 2 + 17 * std::size(sizes));
    for (uint32_t k = 0; k < std::size(sizes); ++k) {
        SCOPED_TRACE(k);
        // Skips the opening framing command and the groups before this one, then takes the 13 load
        // commands. For k = 1 these are commands 18 to 30.
        const std::vector<Command> load(drawn.begin() + 1 + 17 * k, drawn.begin() + 14 + 17 * k);
        const auto expected = phc::test::sdk_ci4_texture_load(picture_image(kCoursePictureAssetSlot, k),
                                                              picture_palette(kCoursePictureAssetSlot, k),
                                                              sizes[k].first, sizes[k].second);
        EXPECT_EQ(phc::test::gbi::decode_list(load), phc::test::gbi::decode_list(expected));
        EXPECT_EQ(load, expected);
        // The quad is the third of a marker's four drawing commands: 1 framing command, 13 for the
        // load, then the matrix at 14 and the quad at 16. Quads lie 64 bytes apart by kind.
        EXPECT_EQ(drawn[16 + 17 * k], (Command{0x0400103F, courseTextureMarkerQuads + 64 * k}));
    }
}

TEST_F(Markers, CulledTextureMarkersStillAdvanceTheMatrixAndKind3DrawsWithoutColliding) {
    // Marker 1 is far enough away to be culled, and the kinds are out of order, so a matrix chosen
    // by kind or by draw order would differ from one chosen by list position.
    texture_markers({{0, 0, 0, 0}, {1, 9000 * kUnit, 0, 0}, {3, 30 * kUnit, 0, 0}, {2, 60 * kUnit, 0, 0}});
    const uint32_t task = start(addr::initCourseTextureMarkers);
    const uint32_t matrices = m().u32(task + course_texture_markers::markerMatrices);
    ASSERT_NE(matrices, 0u);
    // The whole block of 4 * 64 = 256 bytes is written back, the culled marker's matrix included.
    EXPECT_EQ(world.writebacks.back(), (std::pair<uint32_t, uint32_t>{matrices, 4 * 64}));
    EXPECT_EQ(getAssetHandle(rdram(), kTextureMarkerMatrixAssetSlot) >= 0, true);
    // A packed matrix keeps its integer halves in the first 32 bytes, and the translation row
    // starts at 0x18. One word there holds x in the upper half and y in the lower, here 30 and 0.
    EXPECT_EQ(m().u32(matrices + 2 * 64 + 0x18), static_cast<uint32_t>(30) << 16 | 0) << "marker 2's translation";
    const std::vector<Command> drawn = frame();
    // Three of the four markers are drawn, and their kinds 0, 3 and 2 all differ, so each carries
    // its own load.
    ASSERT_EQ(drawn.size(), 2u + 3 * 17);
    EXPECT_EQ(drawn[14], (Command{0x01020040, matrices}));
    EXPECT_EQ(drawn[14 + 17], (Command{0x01020040, matrices + 2 * 64})) << "the culled marker 1 keeps its matrix";
    EXPECT_EQ(drawn[16 + 17], (Command{0x0400103F, courseTextureMarkerQuads + 64 * 3})) << "kind 3's quad";
    EXPECT_EQ(drawn[14 + 34], (Command{0x01020040, matrices + 3 * 64}));
    // Collisions: kind 0 pushes with bit 2, kind 3 never, kind 2 hits a fast racer with 4.
    place_racer(0, 2 * kUnit, 0, 0);
    // 2.0 from the kind 3 marker at x 30.0, the same distance that gets racer 0 pushed by the kind
    // 0 marker.
    place_racer(1, 32 * kUnit, 0, 0);
    place_racer(2, 60 * kUnit + kUnit, 0, 0);
    // The speed is 3.0 in 16.16. It is what turns the push into a hit for this racer, which stands
    // 1.0 from the kind 2 marker.
    m().set_u32(racePlayerRecord(2) + race_player::horizontalSpeed, 0x30000);
    frame();
    EXPECT_EQ(hit_bits(0), 2u);
    EXPECT_NE(racer_x(0), 2 * kUnit);
    EXPECT_EQ(hit_bits(1), 0u);
    EXPECT_EQ(racer_x(1), 32 * kUnit) << "kind 3 does not collide";
    EXPECT_EQ(hit_bits(2), 4u);
    EXPECT_EQ(racer_x(2), 61 * kUnit) << "a fast racer is hit, not pushed";
}

// An empty list allocates no matrices, yet the task still moves on to its update and writes the
// framing lists every frame. The coin markers behave differently with an empty list.
TEST_F(Markers, AnEmptyTextureMarkerListDrawsOnlyItsFramingLists) {
    texture_markers({});
    const uint32_t task = start(addr::initCourseTextureMarkers);
    EXPECT_EQ(m().u32(task + course_texture_markers::markerMatrices), 0u);
    EXPECT_EQ(callback(task), addr::updateCourseTextureMarkers);
    EXPECT_EQ(frame(),
              (std::vector<Command>{{0x06000000, markerBeginDisplayList}, {0x06000000, markerEndDisplayList}}));
}

// ---- Coin markers and collectible sprites ----

TEST_F(Markers, OnlyRacer0CollectsCoinsAndARunningFanRestartsAt240) {
    // The markers are 40.0 apart, so a racer placed on one collects that one alone.
    sprite_markers(raceCourseCoinMarkerLists, {{0, 0, 0, 0}, {1, 40 * kUnit, 0, 0}, {0, 80 * kUnit, 0, 0}});
    const uint32_t task = start(addr::initRaceCourseCoinMarkers);
    EXPECT_EQ(callback(task), addr::updateRaceCourseCoinMarkers);
    EXPECT_EQ(racer0_s16(race_player::coinMarkersOnCourse), 3);
    EXPECT_EQ(m().s16(task + course_sprite_markers::markerCount), 3);
    EXPECT_EQ(m().s16(kList), 1) << "active";
    place_racer(1, 0, 0, 0);
    frame();
    EXPECT_EQ(m().s16(kList), 1) << "racer 1 rides through";
    place_racer(0, 40 * kUnit, 0, 0);
    // A nonzero timer stands for a fan already running. Collecting must set it back to 240 and not
    // add to the remaining 17.
    m().set_u16(kRacer0 + race_player::speedFanTimer, 17);
    frame();
    EXPECT_EQ(m().s16(kList + 16), 0);
    EXPECT_EQ(racer0_s16(race_player::coinMarkersPassed), 1);
    EXPECT_EQ(racer0_s16(race_player::speedFanTimer), 240) << "restarted";
    // The racer is put back on the same marker. The count stays at 1 because the record's active
    // halfword is now 0.
    place_racer(0, 40 * kUnit, 0, 0);
    frame();
    EXPECT_EQ(racer0_s16(race_player::coinMarkersPassed), 1) << "a collected coin stays collected";
    // With no fan running, the speed fan starts, with its 240 frames.
    m().set_u16(kRacer0 + race_player::speedFanTimer, 0);
    place_racer(0, 80 * kUnit, 0, 0);
    frame();
    EXPECT_EQ(racer0_s16(race_player::coinMarkersPassed), 2);
    EXPECT_EQ(racer0_s16(race_player::speedFanTimer), 240) << "startSpeedFanEffect";
}

TEST_F(Markers, AnEmptyCoinListKeepsItsTaskOnItsInit) {
    sprite_markers(raceCourseCoinMarkerLists, {});
    // The stale 9 shows that the init stores the count even when it is 0; otherwise the racer
    // would keep a number from before.
    m().set_u16(kRacer0 + race_player::coinMarkersOnCourse, 9);
    const uint32_t task = start(addr::initRaceCourseCoinMarkers);
    EXPECT_EQ(callback(task), addr::initRaceCourseCoinMarkers);
    EXPECT_EQ(racer0_s16(race_player::coinMarkersOnCourse), 0);
    EXPECT_TRUE(frame().empty());
    EXPECT_EQ(callback(task), addr::initRaceCourseCoinMarkers);
    EXPECT_TRUE(world.writebacks.empty());
}

// Reloading is decided by comparing a coin's image base with its predecessor's, not by the picture
// finally used. Bases 0, 1, 0, 1 therefore cost four loads, though all four load picture 20.
TEST_F(Markers, CoinsOfAlternatingImageBasesReloadEveryCoinAlwaysWithPicture20) {
    sprite_markers(raceCourseCoinMarkerLists,
                   {{0, 0, 0, 0}, {1, 10 * kUnit, 0, 0}, {0, 20 * kUnit, 0, 0}, {1, 30 * kUnit, 0, 0}});
    start(addr::initRaceCourseCoinMarkers);
    const std::vector<Command> drawn = frame();
    ASSERT_EQ(drawn.size(), 2u + 4 * 17);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(drawn[1 + 17 * i], (Command{0xFD500000, picture_image(kCoinPictureAssetSlot, 20)}));
        EXPECT_EQ(drawn[8 + 17 * i], (Command{0xFD100000, picture_palette(kCoinPictureAssetSlot, 20)}));
        // The low words follow the SDK's block load layout. A 32 x 32 picture at 4 bits is 512
        // bytes, or 256 halfwords, stored as 255 (0x0FF); a row is two 64-bit words, giving the
        // step 2048 / 2 = 0x400.
        EXPECT_EQ(drawn[4 + 17 * i], (Command{0xF3000000, 0x070FF400})) << "32 x 32";
        EXPECT_EQ(drawn[16 + 17 * i], (Command{0x0400103F, coinMarkerQuad}));
    }
}

TEST_F(Markers, TheAnimationStepsOnOddFrameCountsThroughSixPictures) {
    // An image base of 2 shows that the base is added to the animation frame when the picture is
    // chosen.
    sprite_markers(courseCollectibleSpriteLists, {{2, 0, 0, 0}});
    const uint32_t task = start(addr::initCourseCollectibleSprites);
    std::vector<int16_t> seen;
    for (int16_t counter = 0; counter < 14; ++counter) {
        // The counter is set by hand before each frame, so the step depends on the parity of this
        // value alone.
        m().set_u16(gameFrameCounter, static_cast<uint16_t>(counter));
        const std::vector<Command> drawn = frame();
        seen.push_back(m().s16(task + course_sprite_markers::animationFrame));
        ASSERT_EQ(drawn.size(), 19u);
        // Base 2 plus the frame plus 4: frame 0 uses entry 6, frame 5 uses entry 11, and then the
        // cycle returns to 6.
        const uint32_t entry = 2 + static_cast<uint32_t>(seen.back()) + 4;
        EXPECT_EQ(drawn[1], (Command{0xFD500000, picture_image(kCoursePictureAssetSlot, entry)}));
        // 16 x 16 at 4 bits is 128 bytes, or 64 halfwords, stored as 63 (0x03F), with one 64-bit
        // word to a row and so a step of 2048 = 0x800. The tile size that follows is (16 - 1) * 4
        // = 0x3C both ways.
        EXPECT_EQ(drawn[4], (Command{0xF3000000, 0x0703F800})) << "16 x 16";
        EXPECT_EQ(drawn[7], (Command{0xF2000000, 0x0003C03C}));
    }
    // The init does not step; counts 1, 3, ... do, and 6 becomes 0.
    EXPECT_EQ(seen, (std::vector<int16_t>{0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 0, 0, 1}));
}

// Racers 1 and 2 are equally near, each 1.0 away on its own axis, so the lower index decides. The
// reward is 100 points, given once for each collection.
TEST_F(Markers, ACollectibleGoesToTheLowerRacerAndComesBackOnceNoFocusIsNear) {
    sprite_markers(courseCollectibleSpriteLists, {{0, 0, 0, 0}});
    const uint32_t task = start(addr::initCourseCollectibleSprites);
    EXPECT_EQ(callback(task), addr::updateCourseCollectibleSprites);
    place_racer(1, kUnit, 0, 0);
    place_racer(2, 0, 0, kUnit);
    frame();
    EXPECT_EQ(m().s16(kList), 0);
    EXPECT_EQ(m().s32(racePlayerRecord(1) + race_player::score), 100);
    EXPECT_EQ(m().s32(racePlayerRecord(2) + race_player::score), 0);
    frame();
    EXPECT_EQ(m().s32(racePlayerRecord(1) + race_player::score), 100) << "collected: stays while a focus is near";
    EXPECT_EQ(m().s16(kList), 0);
    const std::vector<Command> unseen = frame();
    EXPECT_EQ(unseen.size(), 2u) << "a collected sprite is not drawn";
    // All four views are moved, since one focus left nearby would keep the sprite collected.
    for (uint32_t v = 0; v < 4; ++v) {
        world.place_camera(v, 3000 * kUnit, 0, 0);
    }
    frame();
    // Racer 1 has not moved away, yet the sprite is active after this frame: the frame that brings
    // it back does not also collect it. The next one does, which raises the score to 200.
    EXPECT_EQ(m().s16(kList), 1) << "back once no focus is near";
    for (uint32_t v = 0; v < 4; ++v) {
        world.place_camera(v, 0, 0, 0);
    }
    frame();
    EXPECT_EQ(m().s32(racePlayerRecord(1) + race_player::score), 200) << "and collected again";
}

// Unlike the coin init, this one changes to its update on an empty list, so the two framing
// commands are still written.
TEST_F(Markers, AnEmptyCollectibleListMovesOnAndDrawsOnlyItsFraming) {
    sprite_markers(courseCollectibleSpriteLists, {});
    const uint32_t task = start(addr::initCourseCollectibleSprites);
    EXPECT_EQ(callback(task), addr::updateCourseCollectibleSprites);
    EXPECT_EQ(frame().size(), 2u);
}

// ---- Score attack rings ----

struct RingHitCase {
    const char* name;
    int32_t dx, dy, dz;  // from the sphere's centre, 14.0 above the base
    bool hits;
};

// The ring's sphere has radius 14.0 and the volume 2.0, so they reach 16.0 together, and exactly
// 16.0 misses. The diagonal cases pass the box and depend on the distance: 12.0 and 12.0 is about
// 16.97 and misses, 11.0 and 11.0 is about 15.56 and hits.
TEST_F(Markers, AVolumeHitsARingByTheStrictBoxThenTheDistance) {
    const RingHitCase cases[] = {
        {"15.9 to the side", 0xFE666, 0, 0, true},
        {"16.0 to the side", 16 * kUnit, 0, 0, false},
        {"12.0 and 12.0", 12 * kUnit, 0, 12 * kUnit, false},
        {"11.0 and 11.0", 11 * kUnit, 0, 11 * kUnit, true},
        {"15.9 below", 0, -0xFE666, 0, true},
        {"16.0 above", 0, 16 * kUnit, 0, false},
    };
    for (const RingHitCase& c : cases) {
        SCOPED_TRACE(c.name);
        rings({{0, 0, 0, 0}});
        const uint32_t task = start(addr::initRaceScoreAttackRings, 1);
        // The counter lives in the racer's record and survives the removal of the task, so each
        // case starts it from 0.
        m().set_u16(kRacer0 + race_player::ringsHit, 0);
        const uint32_t node = 0x80210000;
        // A volume node holds the next node's address, then x, y, z and the radius, and at 0x14 a
        // byte that is set once the volume has hit. Rewriting all six words clears that byte from
        // the case before.
        m().set_words(node, {0, static_cast<uint32_t>(c.dx), static_cast<uint32_t>(14 * kUnit + c.dy),
                             static_cast<uint32_t>(c.dz), static_cast<uint32_t>(2 * kUnit), 0});
        // Despite its name, this field holds the address of the first node in the racer's attack
        // volume list.
        m().set_u32(kRacer0 + race_player::shieldActive, node);
        frame();
        EXPECT_EQ(m().s16(kList), c.hits ? 0 : 1);
        EXPECT_EQ(m().u8(node + 0x14), c.hits ? 1u : 0u);
        EXPECT_EQ(racer0_s16(race_player::ringsHit), c.hits ? 1 : 0);
        removeCallbackTask(rdram(), task);
    }
}

TEST_F(Markers, OneVolumeHitsOnlyTheFirstOfTwoRingsAndOtherRacersVolumesNever) {
    // The volume at x 1.0 is 1.0 from both ring centres, well within the 17.0 reach. Only its
    // being spent on the first ring can spare the second.
    rings({{0, 0, 0, 0}, {0, 2 * kUnit, 0, 0}});
    const uint32_t task = start(addr::initRaceScoreAttackRings, 1);
    EXPECT_EQ(callback(task), addr::updateRaceScoreAttackRings);
    EXPECT_EQ(racer0_s16(race_player::ringsOnCourse), 2);
    const uint32_t node = 0x80210000;
    m().set_words(node, {0, static_cast<uint32_t>(kUnit), static_cast<uint32_t>(14 * kUnit), 0,
                         static_cast<uint32_t>(3 * kUnit), 0});
    // The same node is first hung on racer 1, so the later hit through racer 0 proves that its
    // position was good and its owner made the difference.
    m().set_u32(racePlayerRecord(1) + race_player::shieldActive, node);
    frame();
    EXPECT_EQ(m().s16(kList), 1) << "racer 1's volume";
    EXPECT_EQ(m().u8(node + 0x14), 0u);
    m().set_u32(kRacer0 + race_player::shieldActive, node);
    frame();
    EXPECT_EQ(m().s16(kList), 0);
    EXPECT_EQ(m().s16(kList + 20), 1) << "the volume is spent on the first ring";
    EXPECT_EQ(racer0_s16(race_player::ringsHit), 1);
}

TEST_F(Markers, AHitRingBurstsIntoEightAlternateTextsSevenAboveItsBase) {
    // A ring off every axis: x 30.0, y 5.0, z -40.0. Its hit sphere's centre
    // is 14.0 above the base, at y 19.0; the bursts start 7.0 above the base,
    // at y 12.0, at the ring's x and z.
    rings({{0, 30 * kUnit, 5 * kUnit, -40 * kUnit}});
    start(addr::initRaceScoreAttackRings, 1);
    const uint32_t node = 0x80210000;
    m().set_words(node, {0, static_cast<uint32_t>(31 * kUnit), static_cast<uint32_t>(19 * kUnit),
                         static_cast<uint32_t>(-40 * kUnit), static_cast<uint32_t>(kUnit), 0});
    m().set_u32(kRacer0 + race_player::shieldActive, node);
    frame();
    ASSERT_EQ(m().s16(kList), 0);
    std::vector<int16_t> indices;
    // Walks the live tasks through their next links. The step limit ends the loop even if the
    // links form a ring.
    for (uint32_t task = m().u32(callbackTaskListHead + callback_task::next), steps = 0;
         task != 0 && steps < kCallbackTaskCount; task = m().u32(task + callback_task::next), ++steps) {
        const uint32_t callback = m().u32(task + callback_task::callback);
        // Both callbacks are accepted, because a particle made during this frame may or may not
        // have run its init by now.
        if (callback != addr::initRaceUiBurstTextParticle && callback != addr::updateRaceUiBurstTextParticle) {
            continue;
        }
        indices.push_back(m().s16(task + callback_task::userId));
        EXPECT_EQ(m().u8(task + race_ui_burst_text_particle::variant), 1u) << "the alternate variant";
        EXPECT_EQ(m().s32(task + race_ui_burst_text_particle::position), 30 * kUnit);
        EXPECT_EQ(m().s32(task + race_ui_burst_text_particle::position + 4), 12 * kUnit);
        EXPECT_EQ(m().s32(task + race_ui_burst_text_particle::position + 8), -40 * kUnit);
    }
    // The test asks for the eight indices 0 to 7 once each, not for an order in the task list.
    std::sort(indices.begin(), indices.end());
    EXPECT_EQ(indices, (std::vector<int16_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(Markers, AHitRingNeitherPushesNorDrawsAndStandingRingsPushEveryRacer) {
    rings({{0, 0, 0, 0}, {0, 100 * kUnit, 0, 0}});
    const uint32_t task = start(addr::initRaceScoreAttackRings, 1);
    const uint32_t matrices = m().u32(task + score_attack_rings::ringMatrices);
    EXPECT_EQ(getAssetHandle(rdram(), kScoreAttackRingMatrixAssetSlot) >= 0, true);
    std::vector<Command> drawn = frame();
    // Three set-up commands, then a matrix and a display list for each standing ring: 3 + 2 * 2 =
    // 7.
    ASSERT_EQ(drawn.size(), 3u + 2 * 2);
    EXPECT_EQ(drawn[3], (Command{0x01020040, matrices}));
    EXPECT_EQ(drawn[4], (Command{0x06000000, scoreAttackRingDisplayList}));
    EXPECT_EQ(drawn[5], (Command{0x01020040, matrices + 64}));
    m().set_u16(kList, 0);  // ring 0 hit
    // 2.0 from ring 0, as near as racer 2 will be to ring 1. Staying put shows that a hit ring has
    // lost its collision.
    place_racer(3, 2 * kUnit, 0, 0);
    // Ring 1 stands at x 100.0: a cylinder of radius 14.0 and height 16.0,
    // and each racer's radius is 8.0, so a racer is pushed out to 22.0 from
    // the axis. Racer 2 is 2.0 beside it at its base: 100 + 22 = 122.0.
    place_racer(2, 102 * kUnit, 0, 0);
    // Racer 1 is 15.0 above the base (inside the height 16.0, not inside a
    // height of 14.0) and 3.0 along z: pushed to z 22.0.
    place_racer(1, 100 * kUnit, 15 * kUnit, 3 * kUnit);
    drawn = frame();
    EXPECT_EQ(racer_x(3), 2 * kUnit);
    EXPECT_EQ(hit_bits(3), 0u);
    EXPECT_EQ(racer_x(2), 122 * kUnit);
    EXPECT_EQ(hit_bits(2), 2u);
    EXPECT_EQ(racer_x(1), 100 * kUnit);
    EXPECT_EQ(m().s32(racePlayerRecord(1) + race_player::positionZ), 22 * kUnit);
    EXPECT_EQ(hit_bits(1), 2u);
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_EQ(drawn[3], (Command{0x01020040, matrices + 64})) << "ring 1 keeps matrix 1";
    // With both rings hit, even the three set-up commands are left out, unlike the markers, which
    // keep their framing lists.
    m().set_u16(kList + 20, 0);
    EXPECT_TRUE(frame().empty()) << "no ring drawn: nothing written";
}

TEST_F(Markers, AnAttackVolumeListThatLoopsBackEndsTheWalk) {
    // A list a damaged savestate left looping: two nodes pointing at each
    // other, neither reaching the ring. The walk stops; the ring stands.
    rings({{0, 0, 0, 0}});
    start(addr::initRaceScoreAttackRings, 1);
    const uint32_t a = 0x80210000, b = 0x80210020;
    // The volumes are hundreds of units from the ring with a radius of 1.0, so no hit can end the
    // walk early. Reaching the checks below at all is the main result.
    m().set_words(a, {b, static_cast<uint32_t>(500 * kUnit), 0, 0, static_cast<uint32_t>(kUnit), 0});
    m().set_words(b, {a, static_cast<uint32_t>(600 * kUnit), 0, 0, static_cast<uint32_t>(kUnit), 0});
    m().set_u32(kRacer0 + race_player::shieldActive, a);
    frame();
    EXPECT_EQ(m().s16(kList), 1);
    EXPECT_EQ(racer0_s16(race_player::ringsHit), 0);
}

TEST_F(Markers, RingMatricesAreATwelfthOfTheHeadingTruncated) {
    // A heading whose sine is small and negative: its twelfth truncates to 0.
    int16_t small = 0;
    // Looks through the second half turn, where the sine is negative, for a value from -11 to -1.
    // Division by 12 truncates such a value to 0, while rounding down would give -1.
    for (int16_t a = 2048; a < 4096; ++a) {
        const int16_t s = fixedSine(rdram(), a);
        if (s < 0 && s > -12) {
            small = a;
            break;
        }
    }
    ASSERT_NE(small, 0);
    rings({{0, 0, 0, 0, 0}, {0, 0, 0, 0, 3072}, {0, 0, 0, 0, small}});
    const uint32_t task = start(addr::initRaceScoreAttackRings, 1);
    const uint32_t matrices = m().u32(task + score_attack_rings::ringMatrices);
    EXPECT_EQ(world.writebacks.back(), (std::pair<uint32_t, uint32_t>{matrices, 3 * 64}));
    // The packed integer halves: element (0, 0) at +0, (0, 2) at +4, both s15.16.
    EXPECT_EQ(m().u32(matrices), 0u) << "4096 / 12 = 341: below 1.0";
    // The fraction halves begin at 0x20. Going from 12 fraction bits to 16 is a shift by 4, so 341
    // becomes 5456, about a twelfth of 65536.
    EXPECT_EQ(m().u16(matrices + 0x20), static_cast<uint16_t>(341 << 4)) << "341 in 1.12 as a 16.16 fraction";
    // Heading 3072: element (2, 0) is sin = -4096, a twelfth -341, whose
    // 16.16 form has the integer half -1 (at +0x10).
    EXPECT_EQ(m().s16(matrices + 64 + 0x10), -1);
    // -341 * 16 = -5456. Split into halves, that is -1 and a fraction of 65536 - 5456 = 60080, so
    // both halves have to be right together.
    EXPECT_EQ(m().u16(matrices + 64 + 0x30), static_cast<uint16_t>(-341 * 16));
    // The last ring's transform (the init's local): its small negative sine
    // at (2, 0) truncates to 0.
    const uint32_t third = task + 0xF8;
    // The transform is rows of three halfwords, so element (2, 0) is halfword 6, at byte 12.
    EXPECT_EQ(m().s16(third + 12), 0);
    EXPECT_EQ(m().s16(third + 0), fixedCosine(rdram(), small) / 12);
}

// ---- A heap too full for each matrix block ----

TEST_F(Markers, WithoutMatrixBlocksNothingIsDrawnWhileCollisionsAndCollectionGoOn) {
    // The heap is filled before the first init, so every matrix request below is refused. The zero
    // matrix pointer must then stop the drawing and nothing else.
    fill_heap();
    // Texture markers: the kind-0 push still runs.
    texture_markers({{0, 0, 0, 0}});
    const uint32_t markers = start(addr::initCourseTextureMarkers);
    EXPECT_EQ(m().u32(markers + course_texture_markers::markerMatrices), 0u);
    EXPECT_EQ(getAssetHandle(rdram(), kTextureMarkerMatrixAssetSlot), kNoRelocatableHeapBlock);
    place_racer(0, kUnit, 0, 0);
    std::vector<Command> drawn = frame();
    EXPECT_EQ(drawn.size(), 2u) << "the framing lists only";
    EXPECT_EQ(hit_bits(0), 2u);
    // The next section writes its list at the same address, so this task has to go first.
    removeCallbackTask(rdram(), markers);
    // Coins: still marked present and collected.
    sprite_markers(raceCourseCoinMarkerLists, {{0, 40 * kUnit, 0, 0}});
    const uint32_t coins = start(addr::initRaceCourseCoinMarkers);
    EXPECT_EQ(m().u32(coins + course_sprite_markers::markerMatrices), 0u);
    EXPECT_EQ(m().s16(kList), 1);
    place_racer(0, 40 * kUnit, 0, 0);
    EXPECT_EQ(frame().size(), 2u);
    EXPECT_EQ(racer0_s16(race_player::coinMarkersPassed), 1);
    removeCallbackTask(rdram(), coins);
    // Collectibles.
    sprite_markers(courseCollectibleSpriteLists, {{0, 80 * kUnit, 0, 0}});
    const uint32_t sprites = start(addr::initCourseCollectibleSprites);
    EXPECT_EQ(m().u32(sprites + course_sprite_markers::markerMatrices), 0u);
    place_racer(0, 80 * kUnit, 0, 0);
    EXPECT_EQ(frame().size(), 2u);
    EXPECT_EQ(m().s32(kRacer0 + race_player::score), 100);
    removeCallbackTask(rdram(), sprites);
    // Rings: standing, pushing and hit.
    rings({{0, 120 * kUnit, 0, 0}});
    // From here the name is the task's address and hides the fixture's list writer of the same
    // name.
    const uint32_t rings = start(addr::initRaceScoreAttackRings, 1);
    EXPECT_EQ(m().u32(rings + score_attack_rings::ringMatrices), 0u);
    EXPECT_EQ(m().s16(kList), 1);
    // The record covers the whole test, so this one check speaks for all four inits.
    EXPECT_TRUE(world.writebacks.empty()) << "no block, nothing written back";
    const uint32_t node = 0x80210000;
    m().set_words(node, {0, static_cast<uint32_t>(120 * kUnit), static_cast<uint32_t>(14 * kUnit), 0,
                         static_cast<uint32_t>(kUnit), 0});
    m().set_u32(kRacer0 + race_player::shieldActive, node);
    place_racer(1, 121 * kUnit, 0, 0);
    EXPECT_TRUE(frame().empty());
    // The push and the hit fall in the same frame: the ring still moves racer 1 although it ends
    // that frame in state 0.
    EXPECT_EQ(racer_x(1), 142 * kUnit) << "1.0 from the axis, pushed to 120 + 14 + 8";
    EXPECT_EQ(m().s16(kList), 0);
}

}  // namespace course_markers_test
