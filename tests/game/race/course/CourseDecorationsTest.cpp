// The course's decorations frame by frame: the scrolling textures' offsets,
// commands, queue and looping sound; the water layers' shifted vertex copy;
// the snowflakes' start, drift, wrap and nearest copies; the start/finish
// sprites' placement, pictures per viewport on the final lap, scroll and
// double-sided quad; the rank models' surfaces and display lists per viewport.

#include <gtest/gtest.h>

#include <algorithm>

#include "game/audio/AudioMemoryMap.h"
#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/FixedMath.h"
#include "game/race/course/CourseDecorations.h"
#include "game/race/course/CourseObjects.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/game/race/course/CoursePickupsTestSupport.h"

namespace course_decorations_test {

using namespace game;
using namespace game::course;
using phc::test::gbi::Command;

// One world unit in 16.16 fixed point, 65,536, so adding or subtracting 1 moves a position by the
// smallest step there is.
constexpr int32_t kUnit = phc::test::kPickupUnit;

// A test creates a task with its init callback, runs one frame so that the init reads its tables
// and the mesh, and then inspects the commands drawn per viewport and the task's own fields.
// Tables that an init reads must therefore be written before that first frame.
class Decorations : public phc::test::PickupWorld {
protected:
    Decorations() {
        // Three cells along +z, the finish on the last; slot 29's pictures.
        mesh.corridor(3, 100, 200);
        // The corridor's surfaces are 0, 1 and 2, so the start, the rank model's surface 1 and the
        // finish are three different places.
        mesh.info.finishSurface = 2;
        mesh.course_id = 2;
        mesh.block_address = 0x80280000;
        mesh.heap_handle = 70;  // clear of the picture tables' blocks
        mesh.install(world.memory);
        game::setAssetHandle(rdram(), kStartFinishPictureAssetSlot, game::allocRelocatableHeapBlock(rdram(), 0x400));
        const uint32_t table = picture_table(kStartFinishPictureAssetSlot);
        // The picture table has its count at + 4 and then 8-byte entries of image offset and
        // palette number. Three entries end at 32, the three 32-byte palettes fill 32 to 127, and
        // the images lie at 0x100, 0x180 and 0x200, so nothing overlaps within the 0x400 bytes of
        // the block.
        m().set_u32(table + 4, 3);
        for (uint32_t i = 0; i < 3; ++i) {
            m().set_u32(table + 8 + 8 * i, 0x100 + 0x80 * i);
            m().set_u16(table + 8 + 8 * i + 4, static_cast<uint16_t>(i));
        }
        // Laps count from 0, so with a total of 3 the final lap is the one where lapCount is 2.
        m().set_u16(raceSession + race_session::lapTotal, 3);
    }
    uint32_t spriteImage(uint32_t i) { return picture_table(kStartFinishPictureAssetSlot) + 0x100 + 0x80 * i; }
    uint32_t spritePalette(uint32_t i) { return picture_table(kStartFinishPictureAssetSlot) + 8 + 8 * 3 + 32 * i; }
    void lap(uint32_t racer, int8_t value) {
        m().set_u8(racePlayerRecord(racer) + race_player::lapCount, static_cast<uint8_t>(value));
    }
    // The world position of surface s's origin vertex.
    int32_t origin(int16_t s, uint32_t axis) {
        // Goes from the surface record to its origin vertex index and from there to the vertex,
        // whose stored coordinates are 16-bit and 2 bytes apart. It reads the installed mesh in
        // guest memory, so it follows the same tables as the code under test.
        const uint32_t surface =
            m().u32(raceCourseMeshSurfaces) + race_course_surface::stride * static_cast<uint32_t>(s);
        const uint32_t vertex =
            m().u32(raceCourseMeshVertices) +
            race_course_vertex::stride * static_cast<uint32_t>(m().s16(surface + race_course_surface::originVertex));
        return phc::test::mesh_world(m().s16(vertex + 2 * axis));
    }
    phc::test::CourseMeshBuilder mesh;
};

// ---- Scrolling textures ----

TEST_F(Decorations, AScrollingTextureStepsTwoTexelsAFrameAndWritesItsNineteenCommands) {
    // Entries are 8 bytes long: the display list at + 0, the picture number at + 4, a byte that
    // selects the render queue at + 6 and the sound index at + 7. The task is created with user id
    // 5 and so reads the sixth entry.
    const uint32_t entry = raceCourseScrollingTextureTable + 8 * 5;
    m().set_u32(entry, 0x02004000);
    m().set_u16(entry + 4, 9);
    m().set_u8(entry + 6, 0);
    m().set_u8(entry + 7, 0);
    const uint32_t task = createCallbackTaskWithUserId(rdram(), addr::initRaceCourseScrollingTexture, 0, 100, 5);
    EXPECT_TRUE(frame().empty()) << "the init frame draws nothing";
    EXPECT_EQ(m().u32(task + scrolling_texture::geometryDisplayList), 0x02004000u);
    std::vector<int> offsets;
    // The offset returns to 0 after 64 / 2 = 32 drawn frames; the 33rd shows that it starts over
    // at 2. One frame is frozen to show that the scroll does not pause.
    for (int f = 0; f < 33; ++f) {
        freeze(f == 10);
        m().set_u32(game::pendingPositionalSoundRequests, 0);
        const std::vector<Command> drawn = frame();
        ASSERT_EQ(drawn.size(), 19u);
        EXPECT_EQ(m().u32(game::pendingPositionalSoundRequests), 0u) << "sound index 0 is silent";
        const Command scrolled = drawn[11];
        // Command 11 sets the tile size, with coordinates in quarter texels. In the first drawn
        // frame the low 12 bits are 8, an offset of 2, and the lower edge is (2 + 64) << 2 =
        // 0x108. The mask 0xFFC keeps that edge within its 12-bit field.
        offsets.push_back(static_cast<int>((scrolled.w0 & 0xFFF) >> 2));
        EXPECT_EQ(scrolled.w1, static_cast<uint32_t>(((offsets.back() + 64) << 2) & 0xFFC));
        if (f == 0) {
            const uint32_t base8 = getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), 8));
            const uint32_t base9 = getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), 9));
            const std::vector<Command> expected = {
                {0xE7000000, 0},
                {0xBC000806, base8},
                {0xBC000C06, base9},
                {0x01020040, identityConsoleMatrix},
                {0xFD500000, picture_image(kCoursePictureAssetSlot, 9)},
                {0xF5500000, 0x07018050},
                {0xE6000000, 0},
                {0xF3000000, 0x071FF400},
                {0xE7000000, 0},
                {0xF5400400, 0x00018050},
                {0xF2000000, 0x0007C0FC},
                {0xF2000008, 0x00000108},
                {0xFD100000, picture_palette(kCoursePictureAssetSlot, 9)},
                {0xE8000000, 0},
                {0xF5000100, 0x07000000},
                {0xE6000000, 0},
                {0xF0000000, 0x0703C000},
                {0xE7000000, 0},
                {0x06000000, 0x02004000},
            };
            EXPECT_EQ(drawn, expected);
            // The 32 x 64 load read through the SDK macros: wrap with masks 5 and 6.
            using namespace phc::test::gbi;
            EXPECT_EQ(drawn[5], gsDPSetTile(kFmtCi, kSiz16, 0, 0, 7, 0, kWrap, 6, 0, kWrap, 5, 0));
            // The 4-bit picture is loaded as 16-bit texels: 32 * 64 / 4 = 512 of them, so the last
            // index is 511 or 0x1FF. A row is 16 bytes, two 64-bit words, which makes the row step
            // 2048 / 2 = 0x400.
            EXPECT_EQ(drawn[7], gsDPLoadBlock(7, 0, 0, 32 * 64 / 4 - 1, 2048 / 2));
        }
    }
    std::vector<int> expected;
    for (int f = 0; f < 33; ++f) {
        expected.push_back((2 * (f + 1)) & 0x3F);
    }
    EXPECT_EQ(offsets, expected) << "2 in the first drawn frame, 62 then 0, frozen frames too";
}

TEST_F(Decorations, AScrollingTextureWithASoundRequestsItAtItsFixedPlaceAndMayDrawLate) {
    const uint32_t entry = raceCourseScrollingTextureTable + 8 * 2;
    m().set_u8(entry + 6, 1);
    m().set_u8(entry + 7, 3);
    // Sound positions are 12 bytes each, three 16.16 coordinates, so sound index 3 reads the one
    // at 3 * 12 = 36. The three coordinates differ so that a swapped axis would show.
    const uint32_t place = raceCourseScrollingTextureSoundPositions + 36;
    m().set_words(
        place, {static_cast<uint32_t>(7 * kUnit), static_cast<uint32_t>(8 * kUnit), static_cast<uint32_t>(9 * kUnit)});
    createCallbackTaskWithUserId(rdram(), addr::initRaceCourseScrollingTexture, 0, 100, 2);
    frame();
    m().set_u32(game::pendingPositionalSoundRequests, 0);
    // The frame is run by hand, without drawing. Emptying the queues and clearing the request list
    // first means that whatever is found in them afterwards was put there by this single task
    // pass.
    game::resetRenderScratchAllocator(rdram());
    game::resetRenderCallbackQueues(rdram());
    world.task_pass();
    const uint32_t request = m().u32(game::pendingPositionalSoundRequests);
    ASSERT_NE(request, 0u);
    EXPECT_EQ(m().s16(request + audio::positional_sound_request::effect), 14);
    EXPECT_EQ(m().s32(request + audio::positional_sound_request::position), 7 * kUnit);
    EXPECT_EQ(m().s32(request + audio::positional_sound_request::position + 8), 9 * kUnit);
    EXPECT_NE(m().u32(sceneLayerRenderQueue(7)), 0u) << "queue 7";
    EXPECT_EQ(m().u32(sceneLayerRenderQueue(1)), 0u);
}

// ---- Start/finish sprites ----

TEST_F(Decorations, TheSpritesStandOnTheirSurfacesAndTheFinishShowsItsFinalLapPictureInThatViewOnly) {
    // Each sprite has a quad of four 16-byte vertices, 64 bytes in all, with the texture
    // coordinate s at + 8. Different values per vertex make it visible that the scroll is added to
    // each one and does not replace it.
    for (uint32_t id = 0; id < 2; ++id) {
        for (uint32_t v = 0; v < 4; ++v) {
            const uint32_t vertex = courseStartFinishSpriteQuads + 64 * id + 16 * v;
            m().set_u16(vertex + 8, static_cast<uint16_t>(100 * v));
        }
    }
    const uint32_t start = createCallbackTaskWithUserId(rdram(), addr::initCourseStartFinishSprite, 0, 100, 0);
    const uint32_t finish = createCallbackTaskWithUserId(rdram(), addr::initCourseStartFinishSprite, 0, 100, 1);
    frame();
    for (uint32_t axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(m().s32(start + start_finish_sprite::position + 4 * axis), origin(0, axis));
        EXPECT_EQ(m().s32(finish + start_finish_sprite::position + 4 * axis), origin(2, axis));
    }
    for (uint32_t v = 0; v < 4; ++v) {
        world.place_camera(v, origin(0, 0), 0, origin(0, 2));
    }
    lap(0, 2);  // racer 0 on the final lap of three, racer 1 not
    lap(1, 1);
    // The picture scrolls on frames whose counter is a multiple of 8, so this frame makes exactly
    // one step.
    m().set_u16(gameFrameCounter, 8);
    const std::vector<std::vector<Command>> views = frame_views(2);
    ASSERT_EQ(views[0].size(), 2u * 18);
    // The pictures and palettes each view loads (one of each per sprite).
    auto shown = [](const std::vector<Command>& c, uint32_t w0) {
        std::vector<uint32_t> words;
        for (const Command& command : c) {
            if (command.w0 == w0) {
                words.push_back(command.w1);
            }
        }
        std::sort(words.begin(), words.end());
        return words;
    };
    auto sorted = [](std::vector<uint32_t> words) {
        std::sort(words.begin(), words.end());
        return words;
    };
    EXPECT_EQ(shown(views[0], 0xFD500000), sorted({spriteImage(0), spriteImage(2)})) << "racer 0 on its final lap";
    EXPECT_EQ(shown(views[0], 0xFD100000), sorted({spritePalette(0), spritePalette(2)}));
    EXPECT_EQ(shown(views[1], 0xFD500000), sorted({spriteImage(0), spriteImage(1)})) << "racer 1 not";
    EXPECT_EQ(shown(views[1], 0xFD100000), sorted({spritePalette(0), spritePalette(1)}));
    // The copies of the quads with s moved by the scroll (4 texels on frame 8),
    // shared by the later viewport.
    EXPECT_EQ(views[1][15].w1, views[0][15].w1);
    for (const size_t sprite : {0u, 1u}) {
        const uint32_t vertices = views[0][18 * sprite + 15].w1;
        // Texture coordinates have 5 fraction bits, so 4 texels are 4 * 32 = 128: vertex 3 goes
        // from 300 to 428 and vertex 0 from 0 to 128.
        EXPECT_EQ(m().s16(vertices + 16 * 3 + 8), 300 + 4 * 32);
        EXPECT_EQ(m().s16(vertices + 8), 4 * 32);
        // Index bytes in this command are twice the vertex number. The first command draws
        // triangles 3, 2, 1 and 0, 3, 1; the second draws 1, 2, 3 and 0, 1, 3, the same two turned
        // round, so the quad can be seen from both sides.
        EXPECT_EQ(views[0][18 * sprite + 16], (Command{0xB1060402, 0x00060200}));
        EXPECT_EQ(views[0][18 * sprite + 17], (Command{0xB1020406, 0x00020600})) << "the other winding";
        EXPECT_EQ(views[0][18 * sprite + 0], (Command{0x06000000, snowBeginDisplayList}));
        EXPECT_EQ(views[0][18 * sprite + 1], (Command{0x01020040, identityConsoleMatrix}));
    }
    // A one-lap race: the final-lap forms from the start.
    m().set_u16(raceSession + race_session::lapTotal, 1);
    lap(0, 0);
    lap(1, 0);
    const std::vector<std::vector<Command>> oneLap = frame_views(2);
    EXPECT_EQ(shown(oneLap[0], 0xFD500000), sorted({spriteImage(0), spriteImage(2)}));
    EXPECT_EQ(shown(oneLap[1], 0xFD500000), sorted({spriteImage(0), spriteImage(2)}));
}

TEST_F(Decorations, TheSpritesPictureScrollsFourTexelsOnFramesThatAreMultiplesOf8) {
    const uint32_t task = createCallbackTaskWithUserId(rdram(), addr::initCourseStartFinishSprite, 0, 100, 0);
    frame();
    std::vector<int16_t> seen;
    // 17 steps take the offset once round: the 16th is 4 * 16 = 64, which wraps to 0, and the 17th
    // is 4 again. The frames in between must leave the offset at its last value.
    for (int16_t counter = 1; counter <= 8 * 17; ++counter) {
        m().set_u16(gameFrameCounter, static_cast<uint16_t>(counter));
        frame();
        if (counter % 8 == 0) {
            seen.push_back(m().s16(task + start_finish_sprite::scrollOffset));
        } else {
            ASSERT_EQ(m().s16(task + start_finish_sprite::scrollOffset), seen.empty() ? 0 : seen.back());
        }
    }
    std::vector<int16_t> expected;
    for (int16_t k = 1; k <= 17; ++k) {
        expected.push_back(static_cast<int16_t>((4 * k) & 0x3F));
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(Decorations, AFullScratchOrAFarCameraDrawsNoSpriteAndALaterViewportBuildsIt) {
    createCallbackTaskWithUserId(rdram(), addr::initCourseStartFinishSprite, 0, 100, 1);
    frame();
    // Viewport 0 is too far away to draw the sprite, so nothing has built the vertex copy when
    // viewport 1 comes to need it and has to build it itself.
    world.place_camera(0, 9000 * kUnit, 0, 0);
    for (uint32_t v = 1; v < 4; ++v) {
        world.place_camera(v, origin(2, 0), 0, origin(2, 2));
    }
    const std::vector<std::vector<Command>> views = frame_views(2);
    EXPECT_TRUE(views[0].empty());
    EXPECT_EQ(views[1].size(), 18u);
    game::resetRenderScratchAllocator(rdram());
    // Taking 64-byte pieces until one fails leaves less than a quad copy of 4 * 16 bytes. The
    // queues are then reset and the task pass run by hand, without another reset of the scratch,
    // which would free the space again.
    while (allocMenuRenderScratch(rdram(), 64) != 0) {
    }
    game::resetRenderCallbackQueues(rdram());
    world.task_pass();
    // Marks viewport 1 as the first of the frame. The unchanged cursor then proves that not even
    // the setup commands were written without a vertex copy.
    m().set_u8(firstViewportPending, 1);
    const uint32_t from = world.cursor();
    world.draw_viewport(1);
    EXPECT_EQ(world.cursor(), from);
}

// ---- Rank models ----

TEST_F(Decorations, RankModelsStandOnSurface1AndTheFinishAndSwitchListsPerViewport) {
    // The table has 16 bytes per course, and the fixture's course id is 2. Each model has two
    // lists in a row, the ordinary one and the one for the final lap: 0x02001000 and 0x02001100
    // for the first model, 0x02002000 and 0x02002100 for the second.
    const uint32_t entry = raceCourseRankModelDisplayLists + 16 * 2;
    m().set_words(entry, {0x02001000, 0x02001100, 0x02002000, 0x02002100});
    const uint32_t first = createCallbackTaskWithUserId(rdram(), addr::initRaceCourseRankModel, 0, 100, 0);
    const uint32_t second = createCallbackTaskWithUserId(rdram(), addr::initRaceCourseRankModel, 0, 100, 1);
    frame();
    for (uint32_t axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(m().s32(first + rank_model::position + 4 * axis), origin(1, axis)) << "surface 1, not 0";
        EXPECT_EQ(m().s32(second + rank_model::position + 4 * axis), origin(2, axis));
        EXPECT_EQ(m().s32(first + rank_model::modelTransform + kFixedTransformTranslationOffset + 4 * axis),
                  origin(1, axis));
    }
    // Guards the checks above: if surfaces 0 and 1 began at the same z, a model placed on the
    // wrong one would go unnoticed.
    EXPECT_NE(origin(1, 2), origin(0, 2));
    // The corridor's surfaces have heading 2048; the spawn query turns it to -2048.
    EXPECT_EQ(m().s16(first + rank_model::modelTransform), fixedCosine(rdram(), -2048));
    for (uint32_t v = 0; v < 4; ++v) {
        world.place_camera(v, origin(1, 0), 0, origin(1, 2));
    }
    lap(0, 1);
    lap(1, 2);
    const std::vector<std::vector<Command>> views = frame_views(2);
    ASSERT_EQ(views[0].size(), 10u);
    ASSERT_EQ(views[1].size(), 10u);
    // Each model draws five commands, the last of which calls its display list, so the two lists
    // are at 4 and 9. They are sorted because the order of the models does not matter here.
    auto lists = [](const std::vector<Command>& c) {
        std::vector<uint32_t> words{c[4].w1, c[9].w1};
        std::sort(words.begin(), words.end());
        return words;
    };
    EXPECT_EQ(lists(views[0]), (std::vector<uint32_t>{0x02001000, 0x02002000}));
    EXPECT_EQ(lists(views[1]), (std::vector<uint32_t>{0x02001100, 0x02002100})) << "racer 1's view, its final lap";
    EXPECT_EQ(views[1][3], views[0][3]) << "the matrix built once per frame";
    EXPECT_EQ(views[0][1].w1, getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), 8)));
    EXPECT_EQ(views[0][2].w1, getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), 9)));
    m().set_u16(raceSession + race_session::lapTotal, 1);
    lap(0, 0);
    EXPECT_EQ(lists(frame_views(1)[0]), (std::vector<uint32_t>{0x02001100, 0x02002100})) << "a one-lap race";
}

// Near means strictly within 2976.0 of the viewport's eye along x and along
// z: an eye 2976.0 away on either axis draws nothing of the model, one 1/65536
// nearer draws its five commands and builds the matrix in that later viewport.
TEST_F(Decorations, ARankModelFarFromTheViewportsCameraIsNotDrawnThere) {
    const uint32_t entry = raceCourseRankModelDisplayLists + 16 * 2;
    m().set_words(entry, {0x02001000, 0x02001100, 0x02002000, 0x02002100});
    createCallbackTaskWithUserId(rdram(), addr::initRaceCourseRankModel, 0, 100, 0);
    frame();
    constexpr int32_t kReach = 2976 * kUnit;
    for (uint32_t axis : {0u, 2u}) {
        SCOPED_TRACE(axis);
        const int32_t dx = axis == 0 ? kReach : 0, dz = axis == 2 ? -kReach : 0;
        world.place_camera(0, origin(1, 0) + dx, 0, origin(1, 2) + dz);
        // Just the axis under test is moved nearer. The x distance is positive and shrinks by
        // subtracting 1, from 195,035,136 to 195,035,135; the z distance is negative and shrinks
        // by adding 1. The two axes thus also cover both signs.
        world.place_camera(1, origin(1, 0) + (dx == 0 ? 0 : dx - 1), 0, origin(1, 2) + (dz == 0 ? 0 : dz + 1));
        const std::vector<std::vector<Command>> views = frame_views(2);
        EXPECT_TRUE(views[0].empty());
        ASSERT_EQ(views[1].size(), 5u);
        EXPECT_EQ(views[1][4].w1, 0x02001000u);
    }
}

// ---- Water layers ----

TEST_F(Decorations, AWaterLayerShiftsItsVertexCopyOncePerFrameAndSharesIt) {
    // Entries are 20 bytes long: the display lists drawn before and after the surface, the vertex
    // offset, then the vertex count at + 0x0C, the flags at + 0x0E and the picture number at +
    // 0x10. Flag bit 0 is clear here, which puts the layer in queue 1.
    const uint32_t entry = courseWaterLayerTable + 20 * 1;
    m().set_words(entry, {0x02000300, 0x02000340, 0x05000200});
    m().set_u16(entry + 0x0C, 3);
    m().set_u16(entry + 0x0E, 0);
    m().set_u16(entry + 0x10, 11);
    game::setAssetHandle(rdram(), 8, game::allocRelocatableHeapBlock(rdram(), 0x400));
    const uint32_t model = getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), 8));
    for (uint32_t v = 0; v < 3; ++v) {
        // Writes the texture coordinate t at + 10 of each source vertex. The values differ, so the
        // copy can be checked vertex by vertex against its source.
        m().set_u16(model + 0x200 + 16 * v + 10, static_cast<uint16_t>(100 + v));
    }
    const uint32_t task = createCallbackTaskWithUserId(rdram(), addr::initCourseWaterLayer, 0, 100, 1);
    frame();
    EXPECT_EQ(m().u32(task + water_layer::sourceVertices), model + 0x200) << "the low 24 bits of the offset";
    std::vector<int> offsets;
    // The offset behaves as a step of -64 within 2048: 2048 - 64 = 1984 after the first update and
    // 0 again after 2048 / 64 = 32. A frozen frame in between must not lose a step, or the last
    // offset would not be 0.
    for (int f = 1; f <= 32; ++f) {
        freeze(f == 5);
        const std::vector<std::vector<Command>> views = frame_views(2);
        ASSERT_EQ(views[0].size(), 19u);
        EXPECT_EQ(views[1], views[0]) << "one copy, both viewports";
        const uint32_t copy = views[0][17].w1;
        offsets.push_back(m().s16(task + water_layer::scrollOffset));
        EXPECT_EQ(m().s16(copy + 10), static_cast<int16_t>(100 + offsets.back()));
        EXPECT_EQ(m().s16(copy + 32 + 10), static_cast<int16_t>(102 + offsets.back()));
        if (f == 1) {
            EXPECT_EQ(offsets.back(), 1984);
            EXPECT_EQ(m().s16(copy + 10), 2084);
            const std::vector<Command> head = {{0xE7000000, 0},
                                               {0xBC000806, model},
                                               {0x01020040, identityConsoleMatrix},
                                               {0x06000000, 0x02000300},
                                               {0xFD500000, picture_image(kCoursePictureAssetSlot, 11)}};
            EXPECT_EQ(std::vector<Command>(views[0].begin(), views[0].begin() + 5), head);
            // The vertex command carries the count shifted left by 10 and the byte length less
            // one: three vertices are 3 * 16 - 1 = 47.
            EXPECT_EQ(views[0][17], (Command{0x04000000 | (3 << 10) | 47, copy}));
            EXPECT_EQ(views[0][18], (Command{0x06000000, 0x02000340}));
        }
    }
    EXPECT_EQ(offsets.back(), 0) << "after 32 updates";
    EXPECT_NE(m().u32(sceneLayerRenderQueue(1)), 0u);
}

TEST_F(Decorations, AWaterLayerTheScratchCannotHoldIsNotDrawnInAnyViewportOfThatFrame) {
    m().set_u16(courseWaterLayerTable + 0x0C, 4);
    m().set_u16(courseWaterLayerTable + 0x0E, 1);
    createCallbackTaskWithUserId(rdram(), addr::initCourseWaterLayer, 0, 100, 0);
    frame();
    game::resetRenderScratchAllocator(rdram());
    // Takes 16-byte pieces until not even one vertex fits; the layer's four vertices would need 64
    // bytes.
    while (allocMenuRenderScratch(rdram(), 16) != 0) {
    }
    game::resetRenderCallbackQueues(rdram());
    world.task_pass();
    EXPECT_NE(m().u32(sceneLayerRenderQueue(7)), 0u) << "flag bit 0: queue 7";
    const uint32_t from = world.cursor();
    // The scratch is still full for both viewports. The second is drawn with the pending flag
    // cleared, as a later viewport of the same frame, and must not use a copy that was never made.
    for (uint32_t v = 0; v < 2; ++v) {
        m().set_u8(firstViewportPending, v == 0 ? 1 : 0);
        world.draw_viewport(v);
    }
    EXPECT_EQ(world.cursor(), from);
}

// ---- Snow ----

class Snow : public Decorations {
protected:
    // The snow task after its init, with its flakes placed where the test says.
    uint32_t start(uint8_t players) {
        m().set_u8(raceSession + race_session::playerCount, players);
        const uint32_t task = createCallbackTask(rdram(), addr::initFrostelMountainSnowParticles, 0, 1);
        frame();
        return task;
    }
    // A flake is 12 bytes, x, y and z in 16.16. The address comes from the task, so this is
    // meaningful only if the init got its heap block.
    uint32_t flake(uint32_t task, uint32_t k) { return m().u32(task + snow_particles::particles) + 12 * k; }
};

TEST_F(Snow, FlakesStartFromThreeRandomBytesEachAndCountByPlayers) {
    // The cursor moves on before a byte is read, so from 40 the first byte is number 41. Flake k
    // takes bytes 41 + 3k to 43 + 3k for x, y and z, each as a whole number: the last flake, k =
    // 14, gets 83, 84 and 85.
    m().set_u16(mainRandomCursor, 40);
    const uint32_t task = start(1);
    EXPECT_EQ(m().s16(task + snow_particles::count), 15);
    EXPECT_EQ(getAssetHandle(rdram(), kSnowParticleAssetSlot) >= 0, true);
    for (uint32_t k = 0; k < 15; ++k) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(m().u32(flake(task, k) + 4 * axis), (41 + 3 * k + axis) << 16) << k << " " << axis;
        }
    }
    EXPECT_EQ(m().u32(task + snow_particles::image), picture_image(kCoursePictureAssetSlot, 66));
    EXPECT_EQ(m().s16(start(0) + snow_particles::count), 60);
}

TEST_F(Snow, FlakesDriftFallWrapAndRestartWithANewZThenY) {
    const uint32_t task = start(1);
    struct Case {
        uint32_t x, y, z;
        uint32_t x1, y1, z1;
    };
    m().set_u16(mainRandomCursor, 200);
    // A frame adds 10.0 to x and takes 3.0 from y within a cube of 256.0. From 0xF6 x reaches
    // 0x100 and the flake restarts, and its new y of 202 still falls to 199; from 0xF5 x stops at
    // 0xFF and it stays. A y of 1.0 falls to -2.0 and wraps to 254.0, or 0xFE0000.
    const Case cases[] = {
        {0xF60000, 0x500000, 0x10000, 0, (202u << 16) - 0x30000, 201u << 16},  // restarts: z 201, then y 202
        {0xF50000, 0x500000, 0x10000, 0xFF0000, 0x4D0000, 0x10000},
        {0x100000, 0x10000, 0x20000, 0x1A0000, 0xFE0000, 0x20000},  // y wraps
    };
    for (uint32_t k = 0; k < 15; ++k) {
        // The flakes from index 2 on repeat the last case, which does not restart. Flake 0 is thus
        // the only one to draw random bytes, and they are exactly 201 and 202.
        const Case& c = cases[std::min<uint32_t>(k, 2)];
        m().set_words(flake(task, k), {c.x, c.y, c.z});
    }
    // The movement is checked on a frozen frame, since the snow keeps falling during one.
    freeze(true);
    frame();
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(m().u32(flake(task, k)), cases[k].x1);
        EXPECT_EQ(m().u32(flake(task, k) + 4), cases[k].y1);
        EXPECT_EQ(m().u32(flake(task, k) + 8), cases[k].z1);
    }
}

TEST_F(Snow, EachViewportDrawsTheCopiesNearestItsEye) {
    const uint32_t task = start(2);
    for (uint32_t k = 0; k < 15; ++k) {
        // Flakes are drawn 128.0 below their stored coordinates, moved by whole multiples of 256.0
        // towards the eye. With the eye at the origin, a stored 0 comes out at -128.0 and a stored
        // 128.0, which is 0x800000, at 0.
        const uint32_t p = k == 1 ? 0x800000u : 0u;
        m().set_words(flake(task, k), {p, p, p});
    }
    world.place_camera(1, 1000 * kUnit, 0, -1000 * kUnit);
    // A recognisable address, so that the rotation matrix can be found again in the second command
    // of a flake.
    m().set_u32(viewRotationMatrix, 0x80390000);
    // The draw alone, so the flakes stay where the test put them.
    auto draw = [&](uint32_t viewport) {
        m().set_u8(currentViewportIndex, static_cast<uint8_t>(viewport));
        const uint32_t from = world.cursor();
        world.call(fn::renderFrostelMountainSnowParticles, {task});
        return phc::test::gbi::read_commands(rdram(), from, world.cursor());
    };
    // A matrix's translation as its integer halves (+0x18: x, y; +0x1C: z, 1).
    auto translation = [&](const std::vector<Command>& v, uint32_t k) {
        // The 13 texture commands and the setup list come first, then four commands per flake: its
        // matrix, the view rotation, the vertices and the triangle. The matrix of flake k is
        // therefore command 14 + 4k.
        const uint32_t matrix = v[14 + 4 * k].w1;
        return std::pair<uint32_t, uint32_t>{m().u32(matrix + 0x18), m().u32(matrix + 0x1C)};
    };
    const std::vector<Command> eyeAtOrigin = draw(0);
    ASSERT_EQ(eyeAtOrigin.size(), 13u + 1 + 4 * 15);
    EXPECT_EQ(std::vector<Command>(eyeAtOrigin.begin(), eyeAtOrigin.begin() + 13),
              phc::test::sdk_ci4_texture_load(picture_image(kCoursePictureAssetSlot, 66),
                                              picture_palette(kCoursePictureAssetSlot, 66), 32, 32));
    EXPECT_EQ(eyeAtOrigin[13], (Command{0x06000000, snowBeginDisplayList}));
    EXPECT_EQ(eyeAtOrigin[15], (Command{0x01000040, 0x80390000}));
    EXPECT_EQ(eyeAtOrigin[16], (Command{0x04000C2F, snowFlakeVertices}));
    EXPECT_EQ(eyeAtOrigin[17], (Command{0xBF000000, 0x00000402}));
    EXPECT_EQ(translation(eyeAtOrigin, 0), (std::pair<uint32_t, uint32_t>{0xFF80FF80, 0xFF800001})) << "-128.0";
    EXPECT_EQ(translation(eyeAtOrigin, 1), (std::pair<uint32_t, uint32_t>{0, 1})) << "0x800000 at 0";
    // An eye at (1000.0, 0, -1000.0): the copy of the flake at 0 within 128.0
    // of it is at (896.0, -128.0, -896.0).
    const std::vector<Command> away = draw(1);
    // The copies lie 256.0 apart: from -128.0, four steps up give x = 896.0 and three steps down
    // give z = -896.0, each 104.0 from the eye. 0x10000 - 896 is -896 as a 16-bit value, and the
    // final 1 is the matrix's last element.
    EXPECT_EQ(translation(away, 0), (std::pair<uint32_t, uint32_t>{896u << 16 | 0xFF80u, (0x10000u - 896) << 16 | 1}));
}

TEST_F(Snow, AHeapTooFullForTheFlakesGivesNoSnowfall) {
    // The heap is filled before the task is created, because the flakes' block is requested in the
    // init frame.
    fill_heap();
    const uint32_t task = start(1);
    EXPECT_EQ(m().u32(task + snow_particles::particles), 0u);
    // The task still moves on to its update callback with a null flake address, so both update and
    // drawing have to cope with that on each later frame.
    EXPECT_EQ(callback(task), addr::updateFrostelMountainSnowParticles);
    EXPECT_TRUE(frame().empty());
}

}  // namespace course_decorations_test
