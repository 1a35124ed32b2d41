// One racer drawn by its callbacks in two viewports and rendered by the
// renderer kit (headless; skipped where no Vulkan device exists), seen from
// above: a synthetic board list with a 64 x 64 4-bit texture whose quadrants
// take four palette colours, a one-part body and the shadow over flat ground.
// The picture shows each palette colour in its quadrant of the board, the body
// beside it, and the ground darkened by alpha 48 around the board, in both
// viewports from the matrices the first built. It catches slips of the tile,
// palette and matrix words that a word-for-word test would copy.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/kernel/AssetLoading.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/racer/RacerDrawing.h"
#include "plume/Plume.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/fixtures/RenderHarness.h"
#include "tests/game/kernel/DrawingTestSupport.h"

namespace racer_on_renderer_test {

using namespace game;
using namespace game::race_player;
using namespace phc::test::gbi;
using phc::test::Expected;
using phc::test::Rgba;

constexpr uint32_t kFramebuffer = 0x80400000;
constexpr uint32_t kList = 0x80500000;
constexpr uint32_t kProjection = 0x80510000;
constexpr uint32_t kViewports = 0x80511000;
constexpr uint32_t kCopied = 0x00400000;  // game data, kernel cells, heap and scratch
constexpr uint32_t kWidth = 320, kHeight = 240;
constexpr uint32_t kBackground = 0x8C8C8CFF;
// The board texture's quadrants: palette entries 1 to 4 (RGBA 16-bit).
constexpr uint16_t kQuadrant[4] = {0xF801, 0x07C1, 0x003F, 0xFFC1};
constexpr uint16_t kBodyColour = 0xF83F;  // the body's quad, as a shade colour below

Rgba from16(uint32_t v) {
    auto five = [](uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
    return {five((v >> 11) & 31), five((v >> 6) & 31), five((v >> 1) & 31), 255};
}

// A console matrix (s15.16, integer halves first) from a row-major float matrix.
void writeMatrix(phc::test::GuestRdram& ram, uint32_t address, const float m[16]) {
    for (int i = 0; i < 16; ++i) {
        const int32_t fixed = static_cast<int32_t>(std::lround(m[i] * 65536.0));
        ram.set_u16(address + i * 2, static_cast<uint16_t>(static_cast<uint32_t>(fixed) >> 16));
        ram.set_u16(address + 32 + i * 2, static_cast<uint16_t>(fixed & 0xFFFF));
    }
}

void writeVertex(phc::test::GuestRdram& ram, uint32_t at, int16_t x, int16_t y, int16_t z, int16_t s, int16_t t,
                 uint32_t rgba) {
    ram.set_u16(at, static_cast<uint16_t>(x));
    ram.set_u16(at + 2, static_cast<uint16_t>(y));
    ram.set_u16(at + 4, static_cast<uint16_t>(z));
    ram.set_u16(at + 6, 0);
    ram.set_u16(at + 8, static_cast<uint16_t>(s));
    ram.set_u16(at + 10, static_cast<uint16_t>(t));
    ram.set_u32(at + 12, rgba);
}

uint32_t writeList(phc::test::GuestRdram& ram, uint32_t at, const std::vector<Command>& commands) {
    for (const Command& c : commands) {
        ram.set_u32(at, c.w0);
        ram.set_u32(at + 4, c.w1);
        at += 8;
    }
    return at;
}

TEST(RacerDrawingOnRenderer, BoardBodyAndShadowShowInBothViewports) {
    phc::test::RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    drawing_test::DrawingWorld world;
    phc::test::GuestRdram& m = world.memory;
    uint8_t* rdram = world.rdram();

    // The board model block (segment 2 of the board list): its list at +0, its
    // four vertices at +0x100, in quarter units: 32 x 16 world units.
    const uint32_t boardBlock = menu_test::placeInSlot(rdram, kRaceBoardModelAssetSlot, std::vector<uint8_t>(0x200));
    writeList(m, boardBlock,
              {gsSPClearGeometryMode(0xFFFFFFFF), gsDPSetCycleType(kCycle1), gsDPSetRenderMode(0),
               gsDPSetTextureLUT(true, false), gsDPSetTexturePersp(true), gsSPTexture(0xFFFF, 0xFFFF, 0, 0, true),
               combine({kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kOne},
                       {kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kOne}),
               gsSPVertex(Microcode::F3DEX, 0x02000100, 4, 0), gsSP2Triangles(0, 1, 2, 1, 3, 2),
               gsSPTexture(0xFFFF, 0xFFFF, 0, 0, false), gsSPEndDisplayList()});
    writeVertex(m, boardBlock + 0x100, -64, 0, -32, 0, 0, 0xFFFFFFFF);
    writeVertex(m, boardBlock + 0x110, 64, 0, -32, 64 << 5, 0, 0xFFFFFFFF);
    writeVertex(m, boardBlock + 0x120, -64, 0, 32, 0, 64 << 5, 0xFFFFFFFF);
    writeVertex(m, boardBlock + 0x130, 64, 0, 32, 64 << 5, 64 << 5, 0xFFFFFFFF);
    m.set_u32(raceBoardDisplayListTable + 4 * 3, boardBlock);

    // The board textures: entry 2 is a 64 x 64 4-bit image whose quadrants use
    // entries 1 to 4 of palette 1.
    std::vector<uint8_t> table(8 + 8 * 4 + 32 * 2 + 2048, 0);
    table[7] = 4;
    const uint32_t image = 8 + 8 * 4 + 32 * 2;
    table[8 + 8 * 2 + 2] = static_cast<uint8_t>(image >> 8);
    table[8 + 8 * 2 + 3] = static_cast<uint8_t>(image);
    table[8 + 8 * 2 + 5] = 1;
    for (uint32_t q = 0; q < 4; ++q) {
        table[8 + 8 * 4 + 32 + 2 * (q + 1)] = static_cast<uint8_t>(kQuadrant[q] >> 8);
        table[8 + 8 * 4 + 32 + 2 * (q + 1) + 1] = static_cast<uint8_t>(kQuadrant[q]);
    }
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; x += 2) {
            const auto index = [y](uint32_t tx) { return 1 + (tx >= 32 ? 1 : 0) + (y >= 32 ? 2 : 0); };
            table[image + 32 * y + x / 2] = static_cast<uint8_t>(index(x) << 4 | index(x + 1));
        }
    }
    menu_test::placeInSlot(rdram, kRaceBoardTextureAssetSlot, table);

    // The racer's model block: part 1's list and its quad, flat-shaded, 8 x 8
    // world units; every other part's list ends at once.
    const uint32_t model = menu_test::placeInSlot(rdram, kRaceModelAssetSlot, std::vector<uint8_t>(0x200));
    menu_test::placeInSlot(rdram, kRaceTextureAssetSlot, std::vector<uint8_t>(16));
    writeList(m, model,
              {gsSPClearGeometryMode(0xFFFFFFFF), gsSPSetGeometryMode(G_SHADE), gsDPSetCycleType(kCycle1),
               gsDPSetRenderMode(0),
               combine({kZero, kZero, kZero, kShade, kZero, kZero, kZero, kShade},
                       {kZero, kZero, kZero, kShade, kZero, kZero, kZero, kShade}),
               gsSPVertex(Microcode::F3DEX, 0x02000100, 4, 0), gsSP2Triangles(0, 1, 2, 1, 3, 2), gsSPEndDisplayList()});
    const uint32_t bodyRgba = uint32_t{from16(kBodyColour).r} << 24 | uint32_t{from16(kBodyColour).g} << 16 |
                              uint32_t{from16(kBodyColour).b} << 8 | 0xFF;
    writeVertex(m, model + 0x100, -16, 0, -16, 0, 0, bodyRgba);
    writeVertex(m, model + 0x110, 16, 0, -16, 0, 0, bodyRgba);
    writeVertex(m, model + 0x120, -16, 0, 16, 0, 0, bodyRgba);
    writeVertex(m, model + 0x130, 16, 0, 16, 0, 0, bodyRgba);
    writeList(m, model + 0x180, {gsSPEndDisplayList()});
    for (uint32_t k = 1; k <= 13; ++k) {
        m.set_u32(racePartDisplayListTables + 24 * (k - 1) + 4 * 0, k == 1 ? model : model + 0x180);
    }

    // The shadow material: shade colour and alpha blended over the ground, back
    // faces culled (the quad comes in both windings, so one of them shows from
    // either side); the shadow template scales its quarter-unit vertices to
    // world units.
    // The game data leaves the material 40 bytes before the board table: it
    // calls the rest.
    constexpr uint32_t kShadowMaterialRest = 0x80240000;
    writeList(m, raceShadowMaterialDisplayList, {gsSPDisplayList(kShadowMaterialRest), gsSPEndDisplayList()});
    writeList(m, kShadowMaterialRest,
              {gsSPClearGeometryMode(0xFFFFFFFF), gsSPSetGeometryMode(G_SHADE | G_SHADING_SMOOTH | G_CULL_BACK),
               gsSPTexture(0xFFFF, 0xFFFF, 0, 0, false), gsDPSetCycleType(kCycle1),
               gsDPSetRenderMode(kForceBl | blender(0, kBlendIn, kBlendInAlpha, kBlendMemory, kBlendOneMinusA) |
                                 blender(1, kBlendIn, kBlendInAlpha, kBlendMemory, kBlendOneMinusA)),
               combine({kZero, kZero, kZero, kShade, kZero, kZero, kZero, kShade},
                       {kZero, kZero, kZero, kShade, kZero, kZero, kZero, kShade}),
               gsSPEndDisplayList()});
    const float quarter[16] = {0.25f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 1};
    writeMatrix(m, raceShadowMatrixTemplate, quarter);

    // The racer: board 3 with texture 2, 14 parts, each transform a quarter
    // scale (as the composed transforms are) placed in world units; the board
    // at the origin and part 1 at (-30, 0); a 48 x 40 shadow around the board.
    const uint32_t racer = racePlayerRecord(0);
    m.set_u8(racer + boardId, 3);
    m.set_u8(racer + boardTextureIndex, 2);
    m.set_u16(racer + modelPartCount, 14);
    for (uint32_t k = 0; k < 14; ++k) {
        const uint32_t transform = racer + partTransforms + 32 * k;
        for (uint32_t e = 0; e < 9; ++e) {
            m.set_u16(transform + 2 * e, e % 4 == 0 ? 1024 : 0);
        }
        m.set_u32(transform + 20, k == 1 ? static_cast<uint32_t>(-30 << 16) : 0);
        m.set_u32(transform + 24, 0x20000);
        m.set_u32(transform + 28, 0);
    }
    const int32_t corners[4][2] = {{-24, -20}, {24, -20}, {-24, 20}, {24, 20}};
    for (uint32_t k = 0; k < 4; ++k) {
        m.set_u32(racer + groundContactPoints + 12 * k, static_cast<uint32_t>(corners[k][0] * 65536));
        m.set_u32(racer + groundContactPoints + 12 * k + 4, 0);
        m.set_u32(racer + groundContactPoints + 12 * k + 8, static_cast<uint32_t>(corners[k][1] * 65536));
    }

    // Two viewports side by side, each drawing the shadow and the model.
    std::vector<Command> list = {gsDPSetColorImage(kFmtRgba, kSiz32, kWidth, kFramebuffer),
                                 gsDPSetScissor(0, 0, kWidth, kHeight),
                                 gsDPSetCycleType(kCycleFill),
                                 gsDPSetFillColor(kBackground),
                                 gsDPFillRectangle(0, 0, kWidth - 1, kHeight - 1),
                                 gsDPPipeSync(),
                                 gsSPMatrix(kProjection, 3)};
    const float topDown[16] = {1.0f / 64, 0, 0, 0, 0, 0, 0, 0, 0, -1.0f / 96, 0, 0, 0, 0, 0, 1};
    writeMatrix(h.ram(), kProjection, topDown);
    for (uint32_t v = 0; v < 2; ++v) {
        const int16_t vp[8] = {80 * 4, 120 * 4, 511, 0, static_cast<int16_t>((80 + 160 * v) * 4), 120 * 4, 511, 0};
        for (int i = 0; i < 8; ++i) {
            h.ram().set_u16(kViewports + 16 * v + 2 * i, static_cast<uint16_t>(vp[i]));
        }
        m.set_u8(currentViewportIndex, static_cast<uint8_t>(v));
        m.set_u8(firstViewportPending, v == 0 ? 1 : 0);
        const uint32_t start = world.cursor();
        drawRacePlayerGroundShadow(rdram, racer);
        drawRacePlayerModel(rdram, racer);
        const std::vector<Command> drawn = phc::test::gbi::read_commands(rdram, start, world.cursor());
        ASSERT_EQ(drawn.size(), 5u + 17u + 29u) << "viewport " << v;
        list.push_back(gsDPPipeSync());
        list.push_back(gsDPSetScissor(160 * v, 0, 160 * v + 160, kHeight));
        list.push_back(gsSPViewport(kViewports + 16 * v));
        list.insert(list.end(), drawn.begin(), drawn.end());
    }
    list.push_back(gsDPFullSync());
    list.push_back(gsSPEndDisplayList());

    std::memcpy(h.ram().rdram(), rdram, kCopied);
    writeList(h.ram(), kList, list);
    h.run(kList);
    const phc::test::Picture picture = h.target(kFramebuffer, kWidth, 3);
    ASSERT_EQ(picture.width, kWidth);

    const Rgba ground{0x8C, 0x8C, 0x8C, 0xFF};
    const auto darkened = [](uint8_t c) { return static_cast<uint8_t>(std::lround(c * (255.0 - 48.0) / 255.0)); };
    const Rgba shadowed{darkened(0x8C), darkened(0x8C), darkened(0x8C), 0xFF};
    // What each world rectangle shows, seen at 1.25 pixels per world unit
    // around each viewport's centre with +z downward; edges are not checked.
    struct Region {
        float x0, z0, x1, z1;
        Rgba colour;
    };
    const std::vector<Region> regions = {
        {-16, -8, 0, 0, from16(kQuadrant[0])},  {0, -8, 16, 0, from16(kQuadrant[1])},
        {-16, 0, 0, 8, from16(kQuadrant[2])},   {0, 0, 16, 8, from16(kQuadrant[3])},
        {-34, -4, -26, 4, from16(kBodyColour)},
    };
    // Whether pixel (px, py) of viewport v lies within the world rectangle,
    // grown by `margin` pixels (shrunk when negative).
    const auto within = [](const Region& r, uint32_t v, uint32_t px, uint32_t py, float margin) {
        const float cx = static_cast<float>(px) + 0.5f, cy = static_cast<float>(py) + 0.5f;
        const float left = 80.0f + 160.0f * static_cast<float>(v) + 1.25f * r.x0;
        const float right = 80.0f + 160.0f * static_cast<float>(v) + 1.25f * r.x1;
        return cx > left - margin && cx < right + margin && cy > 120.0f + 1.25f * r.z0 - margin &&
               cy < 120.0f + 1.25f * r.z1 + margin;
    };
    const Region shadow{-24, -20, 24, 20, shadowed};
    const Region board{-16, -8, 16, 8, {}};
    const std::string mismatches = phc::test::compare_picture(
        picture,
        [&](uint32_t px, uint32_t py) -> Expected {
            if (py >= kHeight) {
                return {{}, false};
            }
            const uint32_t v = px < 160 ? 0 : 1;
            for (const Region& r : regions) {
                if (within(r, v, px, py, -1.5f)) {
                    return {r.colour, true};
                }
            }
            if (within(board, v, px, py, 2.0f) || within(regions.back(), v, px, py, 2.0f)) {
                return {{}, false};  // the edges of the board and the body
            }
            if (within(shadow, v, px, py, -1.5f)) {
                return {shadowed, true};
            }
            if (within(shadow, v, px, py, 2.0f)) {
                return {{}, false};
            }
            return {ground, true};
        },
        6);
    EXPECT_EQ(mismatches, "");
    EXPECT_EQ(plume::validation_error_count(), 0u) << "Vulkan validation errors occurred";
}

}  // namespace racer_on_renderer_test
