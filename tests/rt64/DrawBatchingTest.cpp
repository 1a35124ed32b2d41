// What the interpreter hands the GPU side when draws share their state: a
// draw takes the last state record until a command changes what the record
// holds, a vertex is placed on the screen by the viewport in force when it is
// drawn, vertices come from the list copy where they lie in it, and a block
// load lays its words into TMEM by the absolute TMEM address of each line.
// These run on the interpreter alone: no GPU is needed.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "rt64/BlockLoad.h"
#include "rt64/Interpreter.h"
#include "tests/fixtures/DisplayListDecoder.h"

namespace phc::test {
namespace {

using namespace gbi;

constexpr uint32_t kRdramSize = 0x400000;
constexpr uint32_t kColor = 0x80100000, kList = 0x80200000, kTextureA = 0x80300000, kTextureB = 0x80301000,
                   kVertices = 0x80310000, kViewportA = 0x80320000, kViewportB = 0x80320010;

// Guest RDRAM as the engine keeps it: host-order 32-bit words of big-endian data.
struct Rdram {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kRdramSize, 0);
    static uint32_t offset(uint32_t address) { return address & 0x1FFFFFFF; }
    void u32(uint32_t address, uint32_t v) { std::memcpy(bytes.data() + offset(address), &v, 4); }
    void u16(uint32_t address, uint16_t v) { std::memcpy(bytes.data() + (offset(address) ^ 2), &v, 2); }
    void u8(uint32_t address, uint8_t v) { bytes[offset(address) ^ 3] = v; }
    void list(uint32_t address, const std::vector<Command>& commands) {
        for (const Command& c : commands) {
            u32(address, c.w0);
            u32(address + 4, c.w1);
            address += 8;
        }
        u32(address, 0xB8000000u);
        u32(address + 4, 0);
    }
    // x, y, z, a zero flag, s = t = 0 and the colour, as big-endian halfwords.
    void vertex(uint32_t address, int16_t x, int16_t y, int16_t z, uint32_t rgba) {
        const uint16_t halves[8] = {
            static_cast<uint16_t>(x),          static_cast<uint16_t>(y),   static_cast<uint16_t>(z), 0, 0, 0,
            static_cast<uint16_t>(rgba >> 16), static_cast<uint16_t>(rgba)};
        for (uint32_t i = 0; i < 8; ++i)
            u16(address + i * 2, halves[i]);
    }
    void viewport(uint32_t address, const int16_t (&scale)[4], const int16_t (&translate)[4]) {
        for (int i = 0; i < 4; ++i) {
            u16(address + i * 2, static_cast<uint16_t>(scale[i]));
            u16(address + 8 + i * 2, static_cast<uint16_t>(translate[i]));
        }
    }
};

// Pixel-space viewports: A scales by (100, 50) and moves by (200, 150); B
// scales by (50, 100) and moves by (100, 300) (both held times 4).
constexpr int16_t kScaleA[4] = {400, 200, 511, 0}, kTranslateA[4] = {800, 600, 511, 0};
constexpr int16_t kScaleB[4] = {200, 400, 511, 0}, kTranslateB[4] = {400, 1200, 511, 0};

class DrawBatching : public ::testing::Test {
protected:
    DrawBatching() {
        // Two different 8 x 8 RGBA16 textures of 128 bytes each.
        for (uint32_t i = 0; i < 128; ++i) {
            ram_.u8(kTextureA + i, static_cast<uint8_t>(i + 1));
            ram_.u8(kTextureB + i, static_cast<uint8_t>(200 - i));
        }
        ram_.vertex(kVertices, 10, 20, 0, 0xFF0000FFu);
        ram_.vertex(kVertices + 16, -30, 5, 0, 0x00FF00FFu);
        ram_.vertex(kVertices + 32, 7, -40, 0, 0x0000FFFFu);
        ram_.viewport(kViewportA, kScaleA, kTranslateA);
        ram_.viewport(kViewportB, kScaleB, kTranslateB);
    }

    // A 16-bit colour image, a textured smooth-shaded set-up with texture A
    // in TMEM and three vertices loaded under viewport A.
    static std::vector<Command> setup() {
        return {gsDPSetColorImage(kFmtRgba, kSiz16, 320, kColor),
                gsDPSetScissor(0, 0, 320, 240),
                gsSPViewport(kViewportA),
                gsSPTexture(0x8000, 0x8000, 0, 0, true),
                gsDPSetTextureImage(kFmtRgba, kSiz16, 1, kTextureA),
                gsDPSetTile(kFmtRgba, kSiz16, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0),
                gsDPLoadBlock(7, 0, 0, 63, 256),
                gsDPSetTile(kFmtRgba, kSiz16, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                gsDPSetTileSize(0, 0, 0, 7, 7),
                gsSPSetGeometryMode(G_SHADE | G_SHADING_SMOOTH),
                gsSPVertex(Microcode::F3DEX, kVertices, 3, 0)};
    }

    const RT64::DrawList& run(const std::vector<Command>& commands) {
        ram_.list(kList, commands);
        list_.clear();
        interpreter_.reset_rsp();
        interpreter_.reset_rdp();
        interpreter_.begin_workload();
        interpreter_.run(kList, list_);
        return list_;
    }

    Rdram ram_;
    RT64::TextureCache cache_{8};
    RT64::Interpreter interpreter_{ram_.bytes.data(), kRdramSize, &cache_};
    RT64::DrawList list_;
};

TEST_F(DrawBatching, EachCommandThatChangesTheStateBetweenTwoTrianglesGivesTheSecondANewRecord) {
    struct Case {
        const char* name;
        std::vector<Command> change;
        uint32_t word;  // of the state record
        uint32_t before, after;
    };
    // Flags of the set-up: texture (1) and a 16-bit colour image (16).
    constexpr uint32_t kFlags = 1 | 16;
    const Case cases[] = {
        {"primitive colour", {gsDPSetPrimColor(0x11223344)}, 4, 0, 0x11223344},
        {"environment colour", {gsDPSetEnvColor(0x55667788)}, 5, 0, 0x55667788},
        {"fog colour", {gsDPSetFogColor(0x99AABBCC)}, 6, 0, 0x99AABBCC},
        {"blend colour", {gsDPSetBlendColor(0x10203040)}, 7, 0, 0x10203040},
        // 0xF801 is red 31, green 0, blue 0, coverage 1: opaque full red.
        {"fill colour", {gsDPSetFillColor(0xF801F801)}, 8, 0, 0xFF0000FF},
        {"combiner", {{0xFC121824u, 0xFF33FFFFu}}, 0, 0, 0x121824},
        {"other mode low, masked", {gsDPSetOtherModeL(4, 2, 0x30)}, 3, 0, 0x30},
        {"other mode high, masked", {gsDPSetOtherModeH(12, 2, 0x2000)}, 2, 0, 0x2000},
        {"whole other mode", {{0xEF000000u | 0x00001000u, 0x00000010u}}, 3, 0, 0x10},
        {"flat shading", {gsSPClearGeometryMode(G_SHADING_SMOOTH)}, 11, kFlags, kFlags | 8},
        {"copy cycle", {gsDPSetCycleType(kCycleCopy)}, 11, kFlags, kFlags | 2},
        {"texturing off", {gsSPTexture(0x8000, 0x8000, 0, 0, false)}, 11, kFlags, 16},
        {"32-bit colour image", {gsDPSetColorImage(kFmtRgba, kSiz32, 320, kColor)}, 11, kFlags, 1},
        // Tile 0 is fmt 0 | siz 2 << 3; IA 8-bit is 3 | 1 << 3.
        {"tile format", {gsDPSetTile(kFmtIa, kSiz8, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0)}, 12, 16, 11},
        // Upper-left (1, 2) texels in 10.2: 4 | 8 << 16.
        {"tile size", {gsDPSetTileSize(0, 1, 2, 7, 7)}, 14, 0, 0x00080004},
        {"the next tile's line", {gsDPSetTile(kFmtRgba, kSiz16, 5, 0, 1, 0, 0, 0, 0, 0, 0, 0)}, 17, 0, 5},
        // Texture B is the cache's second image: slot 1, word 1,024 of the store.
        {"another texture",
         {gsDPSetTextureImage(kFmtRgba, kSiz16, 1, kTextureB), gsDPLoadBlock(7, 0, 0, 63, 256)},
         10,
         0,
         1024},
        // The last two convert factors: K4 = 3 (bits 9-17), K5 = 5 (bits 0-8).
        {"convert factors", {{0xEC000000u, 3u << 9 | 5u}}, 21, 0, 0x00050003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Command> commands = setup();
        commands.push_back(gsSP1Triangle(Microcode::F3DEX, 0, 1, 2));
        commands.insert(commands.end(), c.change.begin(), c.change.end());
        commands.push_back(gsSP1Triangle(Microcode::F3DEX, 0, 1, 2));
        const RT64::DrawList& list = run(commands);
        ASSERT_EQ(list.states.size(), 2u);
        ASSERT_EQ(list.vertices.size(), 6u);
        EXPECT_EQ(list.vertices[0].state, 0u);
        EXPECT_EQ(list.vertices[3].state, 1u);
        EXPECT_EQ(list.vertices[5].state, 1u);
        EXPECT_EQ(list.states[0].words[c.word], c.before);
        EXPECT_EQ(list.states[1].words[c.word], c.after);
    }
}

TEST_F(DrawBatching, DrawsThatChangeNothingShareOneRecordAndOneDraw) {
    struct Case {
        const char* name;
        std::vector<Command> between;
    };
    const Case cases[] = {
        {"nothing", {}},
        {"pipe and tile syncs", {gsDPPipeSync(), {0xE8000000u, 0}}},
        // The same texels again: TMEM ends as it was.
        {"the same texture loaded again",
         {gsDPSetTextureImage(kFmtRgba, kSiz16, 1, kTextureA), gsDPLoadBlock(7, 0, 0, 63, 256)}},
        {"a vertex reload", {gsSPVertex(Microcode::F3DEX, kVertices, 3, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Command> commands = setup();
        commands.push_back(gsSP1Triangle(Microcode::F3DEX, 0, 1, 2));
        commands.insert(commands.end(), c.between.begin(), c.between.end());
        commands.push_back(gsSP1Triangle(Microcode::F3DEX, 2, 1, 0));
        const RT64::DrawList& list = run(commands);
        ASSERT_EQ(list.states.size(), 1u);
        ASSERT_EQ(list.ops.size(), 2u) << "the target, then one draw";
        EXPECT_EQ(list.ops[1].type, RT64::OpType::Draw);
        EXPECT_EQ(list.ops[1].vertex_count, 6u);
        for (const RT64::GpuVertex& v : list.vertices)
            EXPECT_EQ(v.state, 0u);
    }
}

TEST_F(DrawBatching, ATextureThatDiffersInOneByteIsANewImage) {
    // Texture B as texture A but for one byte: in the first and the last
    // words, in either half of a word, on even (bytes 0 to 63) and odd lines.
    for (const uint32_t differing : {0u, 61u, 120u, 127u}) {
        SCOPED_TRACE(differing);
        for (uint32_t i = 0; i < 128; ++i)
            ram_.u8(kTextureB + i, static_cast<uint8_t>(i == differing ? 0xEE : i + 1));
        std::vector<Command> commands = setup();
        commands.push_back(gsSP1Triangle(Microcode::F3DEX, 0, 1, 2));
        commands.push_back(gsDPSetTextureImage(kFmtRgba, kSiz16, 1, kTextureB));
        commands.push_back(gsDPLoadBlock(7, 0, 0, 63, 256));
        commands.push_back(gsSP1Triangle(Microcode::F3DEX, 0, 1, 2));
        commands.push_back(gsDPSetTextureImage(kFmtRgba, kSiz16, 1, kTextureA));
        commands.push_back(gsDPLoadBlock(7, 0, 0, 63, 256));
        commands.push_back(gsSP1Triangle(Microcode::F3DEX, 0, 1, 2));
        const RT64::DrawList& list = run(commands);
        ASSERT_EQ(list.states.size(), 3u);
        const uint32_t a = list.states[0].words[10];
        EXPECT_NE(list.states[1].words[10], a) << "another slot of the cache";
        EXPECT_EQ(list.states[2].words[10], a) << "texture A's slot again";
    }
}

TEST_F(DrawBatching, AScissorChangeBetweenTrianglesSplitsTheDraw) {
    std::vector<Command> commands = setup();
    commands.push_back(gsSP1Triangle(Microcode::F3DEX, 0, 1, 2));
    commands.push_back(gsDPSetScissor(10, 20, 100, 200));
    commands.push_back(gsSP1Triangle(Microcode::F3DEX, 0, 1, 2));
    const RT64::DrawList& list = run(commands);
    ASSERT_EQ(list.ops.size(), 3u);
    EXPECT_EQ(list.ops[1].scissor, (RT64::RectI{0, 0, 320, 240}));
    EXPECT_EQ(list.ops[2].scissor, (RT64::RectI{10, 20, 100, 200}));
    EXPECT_EQ(list.ops[2].first_vertex, 3u);
}

TEST_F(DrawBatching, AListInterpretedAgainIntoTheClearedListGetsItsOwnRecord) {
    std::vector<Command> commands = setup();
    commands.push_back(gsSP1Triangle(Microcode::F3DEX, 0, 1, 2));
    run(commands);
    const RT64::DrawList& again = run(commands);
    ASSERT_EQ(again.states.size(), 1u);
    EXPECT_EQ(again.vertices[0].state, 0u);
    // Fill rectangles given one by one, the list cleared between them.
    RT64::DrawList list;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        list.clear();
        interpreter_.rdp_command(0xF6000000u | (40u << 2) << 12 | (30u << 2), (4u << 2) << 12 | (3u << 2), list);
        EXPECT_EQ(list.states.size(), 1u);
        ASSERT_EQ(list.vertices.size(), 6u);
        EXPECT_EQ(list.vertices[0].state, 0u);
    }
}

TEST_F(DrawBatching, VerticesArePlacedByTheViewportInForceWhenTheyAreDrawn) {
    // Identity matrices: clip (x, y, z, 1). Under A, vertex 0 (10, 20) lands at
    // x = 10 * 100 + 200 = 1200, y = -20 * 50 + 150 = -850; under B at
    // x = 10 * 50 + 100 = 600, y = -20 * 100 + 300 = -1700. Vertex 1 (-30, 5)
    // under B: x = -1500 + 100 = -1400, y = -500 + 300 = -200.
    std::vector<Command> commands = setup();
    commands.push_back(gsSP1Triangle(Microcode::F3DEX, 0, 1, 2));
    commands.push_back(gsSPViewport(kViewportB));
    commands.push_back(gsSP1Triangle(Microcode::F3DEX, 0, 1, 2));
    commands.push_back(gsSPViewport(kViewportA));
    commands.push_back(gsSP1Triangle(Microcode::F3DEX, 1, 0, 2));
    const RT64::DrawList& list = run(commands);
    ASSERT_EQ(list.vertices.size(), 9u);
    const RT64::GpuVertex& a = list.vertices[0];
    EXPECT_FLOAT_EQ(a.position[0], 1200.0f);
    EXPECT_FLOAT_EQ(a.position[1], -850.0f);
    EXPECT_FLOAT_EQ(a.position[2], 511.0f / 1023.0f);
    EXPECT_FLOAT_EQ(a.position[3], 1.0f);
    EXPECT_FLOAT_EQ(a.color[0], 1.0f);
    EXPECT_FLOAT_EQ(a.color[1], 0.0f);
    const RT64::GpuVertex& b0 = list.vertices[3];
    EXPECT_FLOAT_EQ(b0.position[0], 600.0f);
    EXPECT_FLOAT_EQ(b0.position[1], -1700.0f);
    const RT64::GpuVertex& b1 = list.vertices[4];
    EXPECT_FLOAT_EQ(b1.position[0], -1400.0f);
    EXPECT_FLOAT_EQ(b1.position[1], -200.0f);
    EXPECT_FLOAT_EQ(b1.color[1], 1.0f);
    // Back under A, in another order: vertex 1 first, then vertex 0 where it first was.
    EXPECT_FLOAT_EQ(list.vertices[6].position[0], -30.0f * 100 + 200);
    EXPECT_FLOAT_EQ(list.vertices[7].position[0], 1200.0f);
    EXPECT_FLOAT_EQ(list.vertices[7].position[1], -850.0f);
}

TEST_F(DrawBatching, VerticesComeFromTheListCopyWhereTheyLieInIt) {
    // The copy covers [kCopy, kCopy + 64) and holds x = 4 + n for its vertex
    // n; RDRAM holds x = -5 - n there, -1 and -2 just before the copy and -9
    // and -10 just past it. Under viewport A a vertex's screen x is x * 100 + 200.
    constexpr uint32_t kCopy = kList + 0x1000, kOther = kList + 0x2000;
    ram_.vertex(kCopy - 32, -1, 0, 0, 0xFFFFFFFFu);
    ram_.vertex(kCopy - 16, -2, 0, 0, 0xFFFFFFFFu);
    Rdram shadow;
    for (int n = 0; n < 4; ++n) {
        ram_.vertex(kCopy + n * 16, static_cast<int16_t>(-5 - n), 0, 0, 0xFFFFFFFFu);
        shadow.vertex(kCopy + n * 16, static_cast<int16_t>(4 + n), 0, 0, 0xFFFFFFFFu);
    }
    ram_.vertex(kCopy + 64, -9, 0, 0, 0xFFFFFFFFu);
    ram_.vertex(kCopy + 80, -10, 0, 0, 0xFFFFFFFFu);
    // Vertices 2 bytes off word alignment read as they lie.
    ram_.vertex(kOther + 2, 11, 0, 0, 0xFFFFFFFFu);
    ram_.vertex(kOther + 18, 12, 0, 0, 0xFFFFFFFFu);
    const std::vector<uint8_t> copy(shadow.bytes.begin() + Rdram::offset(kCopy),
                                    shadow.bytes.begin() + Rdram::offset(kCopy) + 64);
    struct Case {
        const char* name;
        uint32_t address;  // of two vertices
        int x0, x1;
    };
    const Case cases[] = {
        {"both in the copy", kCopy + 16, 5, 6},
        {"the first in the copy's last 16 bytes, the second past it", kCopy + 48, 7, -9},
        {"both past it", kCopy + 64, -9, -10},
        {"both before it", kCopy - 32, -1, -2},
        {"two bytes off word alignment", kOther + 2, 11, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ram_.list(kList, {gsDPSetColorImage(kFmtRgba, kSiz16, 320, kColor), gsSPViewport(kViewportA),
                          gsSPVertex(Microcode::F3DEX, c.address, 2, 0), gsSP1Triangle(Microcode::F3DEX, 0, 1, 0)});
        list_.clear();
        interpreter_.reset_rsp();
        interpreter_.begin_workload();
        interpreter_.set_list_copy(Rdram::offset(kCopy), copy.data(), static_cast<uint32_t>(copy.size()));
        interpreter_.run(kList, list_);
        interpreter_.set_list_copy(0, nullptr, 0);
        ASSERT_EQ(list_.vertices.size(), 3u);
        EXPECT_FLOAT_EQ(list_.vertices[0].position[0], static_cast<float>(c.x0 * 100 + 200));
        EXPECT_FLOAT_EQ(list_.vertices[1].position[0], static_cast<float>(c.x1 * 100 + 200));
    }
}

TEST_F(DrawBatching, BlockLoadsSwapOddLinesByTheirAbsoluteTmemAddress) {
    // Texels are bytes 1, 2, 3, ... in arrival order; TMEM word address 1
    // (byte 8) holds the first. With dxt 2048 every 64-bit word is a line.
    struct Case {
        const char* name;
        uint32_t siz;
        uint32_t texels_minus_one;
        uint32_t dxt;
        uint32_t source_offset;  // from a word-aligned texture address
        // Byte ranges of TMEM and the first texel byte each holds (0: untouched).
        std::vector<std::pair<uint32_t, uint8_t>> runs;  // (start byte, first value) of 4-byte runs
    };
    const Case cases[] = {
        // Odd lines of 16-bit texels swap their two 32-bit halves.
        {"16-bit, a line a word", kSiz16, 11, 2048, 0, {{8, 1}, {12, 5}, {16, 13}, {20, 9}, {24, 17}, {28, 21}}},
        {"16-bit, a line a word, from an address 2 bytes into a word",
         kSiz16,
         11,
         2048,
         2,
         {{8, 1}, {12, 5}, {16, 13}, {20, 9}, {24, 17}, {28, 21}}},
        {"16-bit, two words a line",
         kSiz16,
         15,
         1024,
         0,
         {{8, 1}, {12, 5}, {16, 9}, {20, 13}, {24, 21}, {28, 17}, {32, 29}, {36, 25}}},
        // Odd lines of 32-bit texels trade places with the word at address ^ 8:
        // the line loaded for byte 16 lands at byte 24, leaving 16 to 23 as they were.
        {"32-bit, a line a word", kSiz32, 3, 2048, 0, {{8, 1}, {12, 5}, {16, 0}, {20, 0}, {24, 9}, {28, 13}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t source = kTextureA + c.source_offset;
        for (uint32_t i = 0; i < 64; ++i)
            ram_.u8(source + i, static_cast<uint8_t>(i + 1));
        run({gsDPSetTextureImage(kFmtRgba, c.siz, 1, source),
             gsDPSetTile(kFmtRgba, c.siz, 0, 1, 7, 0, 0, 0, 0, 0, 0, 0),
             gsDPLoadBlock(7, 0, 0, c.texels_minus_one, c.dxt)});
        const auto& tmem = interpreter_.rdp.tmem;
        for (uint32_t b = 0; b < 8; ++b)
            EXPECT_EQ(tmem[b], 0u) << "byte " << b << " before the load";
        for (const auto& [start, first] : c.runs)
            for (uint32_t b = 0; b < 4; ++b)
                EXPECT_EQ(tmem[start + b], first == 0 ? 0 : first + b) << "byte " << start + b;
        const uint32_t end = c.runs.back().first + 4;
        for (uint32_t b = end; b < end + 8; ++b)
            EXPECT_EQ(tmem[b], 0u) << "byte " << b << " after the load";
    }
}

TEST(BlockLoadForms, TheVectorFormStoresWhatTheWordFormStoresAndTellsTheSameChange) {
    // Line lengths that divide the 2,048 evenly and that do not, lines longer
    // than a load, and loads that end inside a group of four words.
    const bool avx2 = __builtin_cpu_supports("avx2");
    if (!avx2)
        GTEST_SKIP() << "the host has no AVX2: the word form is the only one it runs";
    std::mt19937 random(121);
    std::vector<uint8_t> from(4096);
    for (uint8_t& b : from)
        b = static_cast<uint8_t>(random());
    for (const uint32_t dxt : {0u, 1u, 255u, 256u, 683u, 1024u, 2047u, 2048u, 4095u})
        for (const uint32_t words : {1u, 3u, 4u, 5u, 8u, 63u, 512u}) {
            SCOPED_TRACE(testing::Message() << "dxt " << dxt << ", " << words << " words");
            std::vector<uint8_t> by_word(4096 + 8, 0x5A), by_vector(4096 + 8, 0x5A);
            EXPECT_TRUE(RT64::detail::block_load_words_scalar(from.data(), by_word.data(), words, dxt));
            EXPECT_TRUE(RT64::detail::block_load_words_avx2(from.data(), by_vector.data(), words, dxt));
            EXPECT_EQ(by_vector, by_word);
            EXPECT_EQ(by_word[words * 8], 0x5A) << "nothing past the load";
            // The same load again changes nothing; one texel changed in the last word is a change.
            EXPECT_FALSE(RT64::detail::block_load_words_scalar(from.data(), by_word.data(), words, dxt));
            EXPECT_FALSE(RT64::detail::block_load_words_avx2(from.data(), by_vector.data(), words, dxt));
            std::vector<uint8_t> changed = from;
            changed[words * 8 - 1] ^= 1;
            EXPECT_TRUE(RT64::detail::block_load_words_scalar(changed.data(), by_word.data(), words, dxt));
            EXPECT_TRUE(RT64::detail::block_load_words_avx2(changed.data(), by_vector.data(), words, dxt));
            EXPECT_EQ(by_vector, by_word);
        }
}

}  // namespace
}  // namespace phc::test
