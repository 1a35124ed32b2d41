// The racers' drawing, read back as command words and decoded: the board's
// texture load, the body's part lists, invisibility and hiding, the per-frame
// matrices built once for all viewports, failed allocations, short skeletons,
// the shadow's vertices and matrix words, ghosts' pulsing alpha, and four
// racers in four viewports within the frame's scratch.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "game/kernel/AssetLoading.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/RaceMotionAnimation.h"
#include "game/race/racer/RacerDrawing.h"
#include "tests/fixtures/DisplayListDecoder.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/game/kernel/DrawingTestSupport.h"

// A named namespace: the race tests share unity translation units.
namespace racer_drawing_test {

using namespace game;
using namespace game::race_player;
using phc::test::gbi::Command;
namespace flag = game::race_player_flag;

constexpr uint32_t kFramebuffer = 0x8038E800;
constexpr uint32_t kTextureCount = 16;

// Made-up segmented list address, different for each table and board, so a compared word tells
// which table and which row the drawing read. Ghost board 4 gives 0x05000400, racer board 4 gives
// 0x02000400. Nothing runs these lists; the tests compare them as words.
uint32_t boardList(uint32_t table, uint32_t board) {
    return (table == raceBoardDisplayListTable ? 0x02000000 : 0x05000000) + 0x100 * board;
}
// Works like boardList with the character in the low byte: part 3 of character 2 gives 0x03000302,
// or 0x06000302 from the ghost tables. The six characters stay below 0x100, so no two pairs of
// part and character share an address.
uint32_t partList(uint32_t tables, uint32_t part, uint32_t character) {
    return (tables == racePartDisplayListTables ? 0x03000000 : 0x06000000) + 0x100 * part + character;
}

// The constructor fills guest memory with asset blocks, list tables and four racers whose values
// all tell them apart, then opens the first viewport. A test changes a few cells, calls the
// drawing and compares the command words with lists from the expected... helpers. Those helpers
// read matrix and vertex addresses back from the racer's record, so they are to be called after
// the drawing has stored them, and matrix contents need checks of their own.
class RacerDrawingTest : public ::testing::Test {
protected:
    RacerDrawingTest() {
        uint8_t* ram = rdram();
        boardModels = menu_test::placeInSlot(ram, kRaceBoardModelAssetSlot, std::vector<uint8_t>(32, 1));
        // The board textures: 16 entries, entry t's image at 0x100 + 0x800 t with palette t % 3.
        std::vector<uint8_t> table(0x100 + 0x800 * kTextureCount, 0);
        // The entry count ends the 8-byte header; entries of 8 bytes follow, with the image offset
        // big-endian in bytes 1 to 3 and the palette number in byte 5. The palettes come straight
        // after the entries: 8 + 8 * 16 = 136, and three of 32 bytes end at 232, just short of the
        // first image at 256.
        table[7] = kTextureCount;
        for (uint32_t t = 0; t < kTextureCount; ++t) {
            const uint32_t offset = 0x100 + 0x800 * t;
            table[8 + 8 * t + 1] = static_cast<uint8_t>(offset >> 16);
            table[8 + 8 * t + 2] = static_cast<uint8_t>(offset >> 8);
            table[8 + 8 * t + 3] = static_cast<uint8_t>(offset);
            table[8 + 8 * t + 5] = static_cast<uint8_t>(t % 3);
        }
        textures = menu_test::placeInSlot(ram, kRaceBoardTextureAssetSlot, table);
        for (uint32_t r = 0; r < 4; ++r) {
            models[r] = menu_test::placeInSlot(ram, kRaceModelAssetSlot + r, std::vector<uint8_t>(16, 2));
            modelTextures[r] = menu_test::placeInSlot(ram, kRaceTextureAssetSlot + r, std::vector<uint8_t>(16, 3));
        }
        for (uint32_t b = 0; b < kRaceBoardCount; ++b) {
            memory().set_u32(raceBoardDisplayListTable + 4 * b, boardList(raceBoardDisplayListTable, b));
            memory().set_u32(raceGhostBoardDisplayListTable + 4 * b, boardList(raceGhostBoardDisplayListTable, b));
        }
        // Part k uses row k - 1 of six character pointers, 24 bytes a row. Part 0 has no row
        // because its transform places the board.
        for (uint32_t k = 1; k <= 13; ++k) {
            for (uint32_t c = 0; c < 6; ++c) {
                memory().set_u32(racePartDisplayListTables + 24 * (k - 1) + 4 * c,
                                 partList(racePartDisplayListTables, k, c));
                memory().set_u32(raceGhostPartDisplayListTables + 24 * (k - 1) + 4 * c,
                                 partList(raceGhostPartDisplayListTables, k, c));
            }
        }
        // Numbered filler words instead of a real matrix: the shadow test can then see which words
        // were copied from the template and which the drawing replaced.
        for (uint32_t i = 0; i < 16; ++i) {
            memory().set_u32(raceShadowMatrixTemplate + 4 * i, 0x11110000u + i);
        }
        // Character, board and texture differ from each other and from the racer's index, so
        // reading the wrong id shows up. Racer 2, for instance, has character 3, board 4 and
        // texture 5, which uses palette 2.
        for (uint32_t r = 0; r < 4; ++r) {
            setUpRacer(r, r + 1, r + 2, r + 3);
        }
        viewport(0, true);
    }

    uint8_t* rdram() { return world.rdram(); }
    phc::test::GuestRdram& memory() { return world.memory; }
    const phc::test::GuestRdram& memory() const { return world.memory; }

    // Racer r with its ids, 14 parts, distinct transforms and flat corners near the origin.
    void setUpRacer(uint32_t r, uint32_t character, uint32_t board, uint32_t texture) {
        const uint32_t racer = racePlayerRecord(r);
        memory().set_u16(racer + racerIndex, static_cast<uint16_t>(r));
        memory().set_u8(racer + characterId, static_cast<uint8_t>(character));
        memory().set_u8(racer + boardId, static_cast<uint8_t>(board));
        memory().set_u8(racer + boardTextureIndex, static_cast<uint8_t>(texture));
        memory().set_u16(racer + modelPartCount, 14);
        for (uint32_t k = 0; k < 14; ++k) {
            const uint32_t transform = racer + partTransforms + 32 * k;
            for (uint32_t e = 0; e < 9; ++e) {
                // The multiples of four are the diagonal of the 3 x 3 part, where 4096 stands for
                // one. The other elements are small and depend on part and position, so a
                // transposed matrix or the wrong part would not match.
                memory().set_u16(transform + 2 * e, static_cast<uint16_t>(e % 4 == 0 ? 4096 : 16 * k + e));
            }
            // The translation is 16.16: x is 16 r + k, y is k / 2 and z is -k / 16. Racer 1's part
            // 3 sits at x = 19.0. With k below 16, no two parts of the four racers share an x.
            memory().set_u32(transform + 20, (r << 20) + (k << 16));
            memory().set_u32(transform + 24, 0x8000 * k);
            memory().set_u32(transform + 28, 0u - (k << 12));
        }
        // A level 4 x 4 square at height 2.0, with x from 16.0 to 20.0 and z from -16.0 to -12.0,
        // in 16.16. All four racers get the same one, close enough to a camera at the origin for
        // the shadow to be drawn.
        setCorners(r, {{{0x00100000, 0x00020000, -0x00100000},
                        {0x00140000, 0x00020000, -0x00100000},
                        {0x00100000, 0x00020000, -0x000C0000},
                        {0x00140000, 0x00020000, -0x000C0000}}});
    }
    void setCorners(uint32_t r, const std::array<std::array<int32_t, 3>, 4>& corners) {
        for (uint32_t k = 0; k < 4; ++k) {
            for (uint32_t a = 0; a < 3; ++a) {
                memory().set_u32(racePlayerRecord(r) + groundContactPoints + 12 * k + 4 * a,
                                 static_cast<uint32_t>(corners[k][a]));
            }
        }
    }
    // The kernel's viewport state while viewport i is drawn.
    void viewport(uint32_t i, bool first) {
        // The pending flag makes the drawing build matrices and shadow afresh. With it clear, the
        // drawing relies on what the first viewport left in the racer's record, so a test has to
        // draw with first = true before it moves to another viewport.
        memory().set_u8(currentViewportIndex, static_cast<uint8_t>(i));
        memory().set_u8(firstViewportPending, first ? 1 : 0);
    }
    void newFrame(int16_t counter) {
        world.beginFrame(0, kFramebuffer);
        memory().set_u16(drawFrameCounter, static_cast<uint16_t>(counter));
        viewport(0, true);
    }
    // Camera i's eye at (x, z) (the view translation is minus the eye).
    void cameraEye(uint32_t i, int32_t x, int32_t z) {
        // The word between the two, at +0x48, is left alone, since the distance test takes no
        // account of height.
        memory().set_u32(raceCameras + kRaceCameraSize * i + 0x44, static_cast<uint32_t>(-x));
        memory().set_u32(raceCameras + kRaceCameraSize * i + 0x4C, static_cast<uint32_t>(-z));
    }
    uint32_t scratchUsed() const {
        return memory().u32(displayListScratchCursor) - memory().u32(displayListScratchBase);
    }
    // Reads the address the drawing stored for part k; it is 0 when that part's allocation failed.
    uint32_t matrixOf(uint32_t r, uint32_t k) const { return memory().u32(racePlayerRecord(r) + partMatrices + 4 * k); }

    std::vector<Command> expectedBoard(uint32_t matrix, uint32_t board, uint32_t texture, uint32_t lists) const {
        const uint32_t image = textures + 0x100 + 0x800 * texture;
        // The palettes start after the header and the sixteen entries. Texture 5 takes palette 5 %
        // 3 = 2, at 8 + 128 + 64 = 200 from the start of the block.
        const uint32_t palette = textures + 8 + 8 * kTextureCount + 32 * (texture % 3);
        // The image is loaded as 16-bit texels and then described as 4-bit. 64 x 64 at 4 bits is
        // 2048 bytes, so the block load ends at texel 1023 (0x3FF). A row is 32 bytes or four
        // 64-bit words, which gives the step 2048 / 4 = 0x200 and the line field 4 in 0xF5400800.
        // The tile size is 63 in quarter texels, 0xFC. The palette load's 0x3C000 is 15 << 14, the
        // last of 16 colours.
        return {{0xE7000000, 0},
                {0xBC000806, boardModels},
                {0x01020040, matrix},
                {0xFD500000, image},
                {0xF5500000, 0x07080200},
                {0xE6000000, 0},
                {0xF3000000, 0x073FF200},
                {0xE7000000, 0},
                {0xF5400800, 0x00080200},
                {0xF2000000, 0x000FC0FC},
                {0xFD100000, palette},
                {0xE8000000, 0},
                {0xF5000100, 0x07000000},
                {0xE6000000, 0},
                {0xF0000000, 0x0703C000},
                {0xE7000000, 0},
                {0x06000000, boardList(lists, board)}};
    }
    std::vector<Command> expectedBody(uint32_t r, uint32_t tables, uint32_t parts = 14) const {
        const uint32_t racer = racePlayerRecord(r);
        // Segment 2 moves from the board block to the racer's model here, so the body has to
        // follow the board's list call. Three setup commands and two for each part from 1 up make
        // 3 + 2 * 13 = 29 for a full skeleton.
        std::vector<Command> out = {{0xE7000000, 0}, {0xBC000806, models[r]}, {0xBC000C06, modelTextures[r]}};
        for (uint32_t k = 1; k < parts; ++k) {
            out.push_back({0x01020040, matrixOf(r, k)});
            out.push_back({0x06000000, partList(tables, k, memory().u8(racer + characterId))});
        }
        return out;
    }
    std::vector<Command> expectedModel(uint32_t r) const {
        const uint32_t racer = racePlayerRecord(r);
        std::vector<Command> out = expectedBoard(matrixOf(r, 0), memory().u8(racer + boardId),
                                                 memory().u8(racer + boardTextureIndex), raceBoardDisplayListTable);
        const std::vector<Command> body = expectedBody(r, racePartDisplayListTables);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
    std::vector<Command> expectedShadow(uint32_t r) const {
        const uint32_t racer = racePlayerRecord(r);
        // The vertex word loads four vertices: 4 << 10 | 63 = 0x103F. Triangle bytes are vertex
        // numbers doubled, so the last two commands draw (1, 3, 2) and (1, 2, 0), then (2, 3, 1)
        // and (2, 1, 0): the same quad in both windings, which leaves one facing the viewer
        // whichever side is culled.
        return {{0x06000000, 0x800DE070},
                {0x01020040, memory().u32(racer + shadowMatrix)},
                {0x0400103F, memory().u32(racer + shadowVertices)},
                {0xB1020604, 0x00020400},
                {0xB1040602, 0x00040200}};
    }

    drawing_test::DrawingWorld world;
    uint32_t boardModels = 0, textures = 0;
    uint32_t models[4] = {}, modelTextures[4] = {};
};

TEST_F(RacerDrawingTest, TheModelIsTheBoardWithItsTextureThenEveryPart) {
    const uint32_t racer = racePlayerRecord(1);
    drawRacePlayerModel(rdram(), racer);
    EXPECT_NE(memory().u32(racer + stateFlags) & flag::partMatricesReady, 0u);
    for (uint32_t k = 0; k < 14; ++k) {
        // Fatal on purpose: the comparison below reads through this address.
        ASSERT_NE(matrixOf(1, k), 0u);
        // Each part's matrix is the console packing of its transform.
        const uint32_t packed = 0x80250000;
        packFixedTransformMatrix(rdram(), racer + partTransforms + 32 * k, packed);
        EXPECT_EQ(memory().bytes(matrixOf(1, k), 64), memory().bytes(packed, 64)) << "part " << k;
    }
    EXPECT_EQ(world.words(), expectedModel(1));
    // The decoder checks the meaning of three words by position: 6 loads the image, 9 sizes the
    // tile and 14 loads the palette.
    const std::vector<std::string> decoded = world.commands();
    EXPECT_EQ(decoded[6].rfind("gsDPLoadBlock(", 0), 0u) << decoded[6];
    EXPECT_EQ(decoded[9].rfind("gsDPSetTileSize(", 0), 0u) << decoded[9];
    EXPECT_EQ(decoded[14].rfind("gsDPLoadTLUTCmd(", 0), 0u) << decoded[14];
}

TEST_F(RacerDrawingTest, InvisibilityBlinksAndHidesTheBodyButNeverTheBoard) {
    struct Case {
        int16_t timer;
        bool evenFrame, oddFrame;
    };
    // The cases sit on both sides of each boundary: at 0 the body shows, from 1 to 15 and again
    // from 165 it shows on even frames only, and from 16 to 164 it is hidden. Counters 6 and 7
    // supply the even and the odd frame.
    const std::vector<Case> cases = {{0, true, true},     {1, true, false},   {15, true, false}, {16, false, false},
                                     {164, false, false}, {165, true, false}, {180, true, false}};
    const uint32_t racer = racePlayerRecord(0);
    for (const Case& c : cases) {
        for (const int16_t counter : {int16_t{6}, int16_t{7}}) {
            newFrame(counter);
            memory().set_u16(racer + invisibleTimer, static_cast<uint16_t>(c.timer));
            drawRacePlayerModel(rdram(), racer);
            const bool shown = counter % 2 == 0 ? c.evenFrame : c.oddFrame;
            // The board's 17 commands are there in every case; the body adds 29 or nothing.
            EXPECT_EQ(world.words().size(), 17u + (shown ? 29u : 0u)) << "timer " << c.timer << " frame " << counter;
        }
    }
    // Hidden with no invisibility: the board only.
    newFrame(6);
    memory().set_u16(racer + invisibleTimer, 0);
    memory().set_u32(racer + stateFlags, flag::bodyHidden);
    drawRacePlayerModel(rdram(), racer);
    EXPECT_EQ(world.words(), expectedBoard(matrixOf(0, 0), 2, 3, raceBoardDisplayListTable));
}

TEST_F(RacerDrawingTest, ABoardOutsideTheTableDrawsNoBoard) {
    const uint32_t racer = racePlayerRecord(2);
    memory().set_u8(racer + boardId, 15);
    drawRacePlayerModel(rdram(), racer);
    EXPECT_EQ(world.words(), expectedBody(2, racePartDisplayListTables)) << "the body is still drawn";
    // The menus' callers go through the same check.
    world.beginFrame(0, kFramebuffer);
    // 15 is one past the last board. -1 would pass a signed test of the upper bound alone, and 300
    // cut to a byte would become 44, so the whole 16-bit value has to be checked.
    for (const int16_t board : {int16_t{15}, int16_t{-1}, int16_t{300}}) {
        drawSnowboardModel(rdram(), 0x80240000, board, 0);
        drawGhostSnowboardModel(rdram(), 0x80240000, board, 0);
    }
    EXPECT_TRUE(world.words().empty());
    drawSnowboardModel(rdram(), 0x80240000, 14, 15);
    EXPECT_EQ(world.words(), expectedBoard(0x80240000, 14, 15, raceBoardDisplayListTable));
}

TEST_F(RacerDrawingTest, ABoardWhoseBlockTheHeapRefusedIsNotDrawn) {
    // The board select keeps the failed handle in the slot when the heap has
    // no room for the board block; the textures' slot the same way.
    for (const uint32_t slot : {kRaceBoardModelAssetSlot, kRaceBoardTextureAssetSlot}) {
        SCOPED_TRACE(slot);
        // Kept so that the slot can be restored at the end of the round; otherwise the second
        // round would run with both blocks missing and prove nothing about its own slot.
        const RelocatableHeapHandle kept = getAssetHandle(rdram(), slot);
        setAssetHandle(rdram(), slot, kNoRelocatableHeapBlock);
        newFrame(6);
        const uint32_t racer = racePlayerRecord(2);
        drawRacePlayerModel(rdram(), racer);
        EXPECT_EQ(world.words(), expectedBody(2, racePartDisplayListTables)) << "the body is still drawn";
        world.beginFrame(0, kFramebuffer);
        drawSnowboardModel(rdram(), 0x80240000, 14, 15);
        EXPECT_TRUE(world.words().empty()) << "no segment 0 and no list called through it";
        setAssetHandle(rdram(), slot, kept);
    }
    // With both handles back the same call draws in full, so the empty lists above came from the
    // refused handles alone.
    world.beginFrame(0, kFramebuffer);
    drawSnowboardModel(rdram(), 0x80240000, 14, 15);
    EXPECT_EQ(world.words(), expectedBoard(0x80240000, 14, 15, raceBoardDisplayListTable));
}

// Fails the sixth matrix of the frame only.
int allocationsSoFar = 0;
// Counts every call, so a test must zero the counter before installing it. The sixth call returns
// 0 without reaching the real allocator; later calls succeed again.
uint32_t failingSixth(uint8_t* rdram, uint32_t size) {
    return ++allocationsSoFar == 6 ? 0 : allocMenuRenderScratch(rdram, size);
}

TEST_F(RacerDrawingTest, OneFailedPartMatrixLeavesTheRacerUndrawnInEveryViewport) {
    const uint32_t racer = racePlayerRecord(0);
    allocationsSoFar = 0;
    setMenuRenderScratchAllocator(&failingSixth);
    drawRacePlayerModel(rdram(), racer);
    // The allocator is a global setting, so it is put back before the checks and before any later
    // drawing.
    setMenuRenderScratchAllocator(&allocMenuRenderScratch);
    EXPECT_TRUE(world.words().empty());
    EXPECT_EQ(memory().u32(racer + stateFlags) & flag::partMatricesReady, 0u);
    for (uint32_t k = 0; k < 14; ++k) {
        // Parts 0 to 4 take the first five calls, so part 5 gets the failure. The parts after it
        // still receive matrices: the loop does not stop early, yet the ready flag stays clear.
        EXPECT_EQ(matrixOf(0, k) == 0, k == 5) << "part " << k;
    }
    // The allocator works again by now, but a later viewport does not retry; it sees the clear
    // flag and draws nothing.
    viewport(1, false);
    drawRacePlayerModel(rdram(), racer);
    EXPECT_TRUE(world.words().empty());
}

TEST_F(RacerDrawingTest, TwoViewportsShareTheFirstViewportsMatricesAndTestTheirOwnCamera) {
    const uint32_t racer = racePlayerRecord(0);
    cameraEye(0, 0, 0);
    cameraEye(1, 0x10000000, 0);  // 4096.0 away in x
    drawRacePlayerModel(rdram(), racer);
    drawRacePlayerGroundShadow(rdram(), racer);
    const uint32_t used = scratchUsed();
    // Fourteen part matrices of 64 bytes, then 64 and 256 bytes for the shadow: 1216 in all for
    // one racer.
    EXPECT_EQ(used, 14u * 64 + 64 + 256);
    std::vector<Command> first = expectedModel(0);
    const std::vector<Command> shadow = expectedShadow(0);
    first.insert(first.end(), shadow.begin(), shadow.end());
    EXPECT_EQ(world.words(), first);

    const uint32_t mark = world.cursor();
    viewport(1, false);
    drawRacePlayerModel(rdram(), racer);
    drawRacePlayerGroundShadow(rdram(), racer);
    EXPECT_EQ(scratchUsed(), used) << "nothing is allocated again";
    EXPECT_EQ(phc::test::gbi::read_commands(rdram(), mark, world.cursor()), expectedModel(0))
        << "the same matrices, and no shadow far from camera 1";
    // The camera test is strict at 2976.0 and ignores height.
    for (const auto& [eyeX, near] : std::vector<std::pair<int32_t, bool>>{
             {0x00100000 + 0xBA00000 - 1, true}, {0x00100000 + 0xBA00000, false}, {0x00100000 - 0xBA00000 + 1, true}}) {
        // The eye shares corner 0's z, so the distance is the difference in x alone. 0xBA00000 is
        // 2976.0 in 16.16; the cases lie one 1/65536 step inside, exactly on the limit, and one
        // step inside on the other side. Viewport 1 is still current, so camera 1 is the one
        // tested.
        cameraEye(1, eyeX, -0x00100000);
        EXPECT_EQ(isPositionNearCurrentRaceViewportCamera(rdram(), racer + groundContactPoints), near ? 1 : 0)
            << std::hex << eyeX;
    }
}

TEST_F(RacerDrawingTest, TheShadowIsAQuarterUnitQuadUnderCornerZeroLifted) {
    const uint32_t racer = racePlayerRecord(3);
    // Vertices are offsets from corner 0 in quarter units, the 16.16 difference shifted right by
    // 14. 0x40000 gives 16 and -0x8000 gives -2. -0x13FFF is just above -5 quarters and gives -5,
    // so it rounds down, not toward zero. The last corner reaches both ends of the signed 16-bit
    // range.
    setCorners(3, {{{0x01234567, 0x00ABCDEF, -0x00876543},
                    {0x01234567 + 0x00040000, 0x00ABCDEF - 0x00008000, -0x00876543},
                    {0x01234567 - 0x00013FFF, 0x00ABCDEF, -0x00876543 + 0x00030000},
                    {0x01234567 + 0x7FFF * 0x4000, 0x00ABCDEF - 0x8000 * 0x4000, -0x00876543}}});
    cameraEye(0, 0x01234567, -0x00876543);
    // Marks the bytes that the next allocation will hand out. The vertices are the first block
    // taken, so fields the drawing skips still read 0xCC.
    memory().set_bytes(memory().u32(displayListScratchCursor), std::vector<uint8_t>(64, 0xCC));
    drawRacePlayerGroundShadow(rdram(), racer);
    ASSERT_NE(memory().u32(racer + stateFlags) & flag::shadowReady, 0u);
    const uint32_t v = memory().u32(racer + shadowVertices);
    const std::vector<std::array<int16_t, 3>> positions = {{0, 0, 0}, {16, -2, 0}, {-5, 0, 12}, {0x7FFF, -0x8000, 0}};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ((std::array<int16_t, 3>{memory().s16(v + 16 * k), memory().s16(v + 16 * k + 2),
                                          memory().s16(v + 16 * k + 4)}),
                  positions[k])
            << "vertex " << k;
        EXPECT_EQ(memory().u16(v + 16 * k + 6), 0u);
        EXPECT_EQ(memory().u32(v + 16 * k + 8), 0xCCCCCCCCu) << "s and t are not written";
        EXPECT_EQ(memory().u32(v + 16 * k + 12), 48u) << "black, alpha 48";
    }
    const uint32_t m = memory().u32(racer + shadowMatrix);
    // The lift is 0xA000, or 0.625, and it carries here: 0x00ABCDEF becomes 0x00AC6DEF. Integer
    // halves fill words 0 to 7 and fractions 8 to 15, so the translation row is words 6 and 7 plus
    // 14 and 15. Word 6 is then 0x012300AC and word 14 is 0x45676DEF. The low half of word 7 is
    // the 1 in the matrix corner.
    const uint32_t y = 0x00ABCDEF + 0xA000;
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t expected = 0x11110000u + i;
        if (i == 6)
            expected = (0x01234567u & 0xFFFF0000u) | (y >> 16);
        if (i == 7)
            expected = (static_cast<uint32_t>(-0x00876543) & 0xFFFF0000u) | 1u;
        if (i == 14)
            expected = (0x01234567u << 16) | (y & 0xFFFF);
        if (i == 15)
            expected = static_cast<uint32_t>(-0x00876543) << 16;
        EXPECT_EQ(memory().u32(m + 4 * i), expected) << "byte " << 4 * i;
    }
    EXPECT_EQ(world.words(), expectedShadow(3));
}

TEST_F(RacerDrawingTest, ACornerOverNoPolygonDrawsNoShadowThatFrame) {
    const uint32_t racer = racePlayerRecord(0);
    memory().set_u32(racer + groundContactPoints + 12 * 2 + 4, 0xC0000000u);  // -16,384.0
    // Set beforehand to show that the drawing clears a ready flag left from an earlier frame
    // instead of reusing the old shadow.
    memory().set_u32(racer + stateFlags, flag::shadowReady);
    drawRacePlayerGroundShadow(rdram(), racer);
    EXPECT_EQ(memory().u32(racer + stateFlags) & flag::shadowReady, 0u);
    EXPECT_EQ(memory().u32(racer + shadowVertices), 0u);
    EXPECT_EQ(scratchUsed(), 0u);
    EXPECT_TRUE(world.words().empty());
    // A full scratch does the same.
    setCorners(0, {{{0, 0, 0}, {0x40000, 0, 0}, {0, 0, 0x40000}, {0x40000, 0, 0x40000}}});
    // Leaves 64 bytes of the 32768, while the shadow needs 64 + 256, so its allocations cannot
    // both succeed.
    memory().set_u32(displayListScratchCursor, memory().u32(displayListScratchBase) + 32768 - 64);
    drawRacePlayerGroundShadow(rdram(), racer);
    EXPECT_EQ(memory().u32(racer + stateFlags) & flag::shadowReady, 0u);
    EXPECT_EQ(memory().u32(racer + shadowMatrix), 0u);
    EXPECT_TRUE(world.words().empty());
}

TEST_F(RacerDrawingTest, AShortSkeletonDrawsOnlyItsCountedParts) {
    struct Case {
        int16_t count;
        uint32_t commands;
    };
    // The count includes part 0, the board: 5 gives the board, three setup commands and parts 1 to
    // 4 at two commands each. Zero and negative counts draw nothing at all, not even the board,
    // and 20 is held to 14.
    for (const Case c : std::vector<Case>{{5, 17 + 3 + 8}, {1, 17 + 3}, {0, 0}, {-3, 0}, {20, 17 + 29}}) {
        newFrame(2);
        const uint32_t racer = racePlayerRecord(1);
        memory().set_u16(racer + modelPartCount, static_cast<uint16_t>(c.count));
        // A marker that a fifteenth matrix address would overwrite if the count of 20 were not
        // limited.
        memory().set_u32(racer + secondScore, 0x5C0AE);
        drawRacePlayerModel(rdram(), racer);
        EXPECT_EQ(world.words().size(), c.commands) << "count " << c.count;
        EXPECT_EQ(memory().u32(racer + secondScore), 0x5C0AEu) << "the word after the matrices stays";
        if (c.count == 5) {
            const std::vector<Command> words = world.words();
            std::vector<Command> body(words.begin() + 17, words.end());
            EXPECT_EQ(body, expectedBody(1, racePartDisplayListTables, 5));
        }
    }
}

TEST_F(RacerDrawingTest, AGhostPulsesNeverBlinksAndHasItsOwnLists) {
    struct Case {
        int16_t counter;
        uint32_t alpha;
    };
    const uint32_t racer = racePlayerRecord(2);
    // A timer of 20 would hide an ordinary racer's body completely; the ghost's body is expected
    // in every case below.
    memory().set_u16(racer + invisibleTimer, 20);
    // Alpha follows the counter modulo 32: 38 + 4 c up to 15, then back down from 98 at 16 to 38
    // at 31. Counter 7 gives 38 + 28 = 66, 32 starts over at 38, and -1 counts as 31. The colour
    // command comes first, with red, green and blue at zero.
    for (const Case c : std::vector<Case>{{0, 38}, {15, 98}, {16, 98}, {31, 38}, {32, 38}, {-1, 38}, {7, 66}}) {
        newFrame(c.counter);
        drawRaceGhostPlayerModel(rdram(), racer);
        std::vector<Command> expected = {{0xFA000000, c.alpha}};
        const std::vector<Command> board = expectedBoard(matrixOf(2, 0), 4, 5, raceGhostBoardDisplayListTable);
        const std::vector<Command> body = expectedBody(2, raceGhostPartDisplayListTables);
        expected.insert(expected.end(), board.begin(), board.end());
        expected.insert(expected.end(), body.begin(), body.end());
        EXPECT_EQ(world.words(), expected) << "counter " << c.counter;
    }
    newFrame(0);
    memory().set_u32(racer + stateFlags, flag::bodyHidden);
    drawRaceGhostPlayerModel(rdram(), racer);
    EXPECT_EQ(world.words().size(), 1u + 17u) << "the colour and the board";
}

TEST_F(RacerDrawingTest, FourRacersInFourViewportsFitTheScratchAt408BytesEach) {
    for (uint32_t i = 0; i < 4; ++i) {
        cameraEye(i, 0, 0);
    }
    for (uint32_t view = 0; view < 4; ++view) {
        viewport(view, view == 0);
        for (uint32_t r = 0; r < 4; ++r) {
            const uint32_t before = world.cursor();
            drawRacePlayerModel(rdram(), racePlayerRecord(r));
            drawRacePlayerGroundShadow(rdram(), racePlayerRecord(r));
            // 17 board, 29 body and 5 shadow commands make 51, at 8 bytes each 408. The later
            // viewports write as much, since only the matrices and vertices are shared and not the
            // commands.
            EXPECT_EQ(world.cursor() - before, 408u) << "viewport " << view << " racer " << r;
        }
    }
    // Counted once for each racer, not once for each viewport: 4 * 1216 = 4864 bytes.
    EXPECT_EQ(scratchUsed(), 4u * (14 * 64 + 64 + 256));
    EXPECT_LE(scratchUsed(), 32768u);
}

}  // namespace racer_drawing_test
