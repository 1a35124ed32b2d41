// The course's draws rendered: a synthetic course model, backdrop and two
// scenery models placed in the synthetic race ROM where the draw tables point,
// loaded by the race's loaders, drawn by the course's tasks in one viewport and
// rendered with phc-render-task under the test's own frame set-up (an
// orthographic projection: world (x, y) lands on pixel (160 + x, 120 - y)).
// Each shape must cover the pixels the test computes from its placement, so a
// wrong segment base, a wrong matrix or a backdrop not at the eye shows.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <tuple>

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseDecorations.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/CourseModels.h"
#include "game/race/course/CoursePickups.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/PngImage.h"
#include "tests/fixtures/RunStepFunction.h"
#include "tests/fixtures/ScriptedCartridge.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/race/course/CoursePickupsTestSupport.h"
#include "tests/game/race/course/CourseSceneSupport.h"

namespace course_picture_test {

using namespace game;
using namespace game::course;
using namespace phc::test::gbi;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kUnit = 0x10000;
constexpr uint32_t kFramebuffer = 0x8038E800;
constexpr uint32_t kSetUpList = 0x80350000;
constexpr uint32_t kMatrices = 0x80351000;
constexpr uint32_t kViewport = 0x80352000;
constexpr uint32_t kSceneryList = 0x80353000;

struct Quad {
    int16_t x0, y0, x1, y1;  // in the model's own axes: x and y, or z and y (zAxis)
    bool zAxis;
    uint32_t color;  // RGBA
};

// Four F3DEX vertices of a quad, 16 bytes each.
Bytes quadVertices(const Quad& q) {
    Bytes out;
    auto s16 = [&](int16_t v) {
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        out.push_back(static_cast<uint8_t>(v));
    };
    const int16_t corners[4][2] = {{q.x0, q.y0}, {q.x1, q.y0}, {q.x1, q.y1}, {q.x0, q.y1}};
    for (const auto& c : corners) {
        s16(q.zAxis ? 0 : c[0]);
        s16(c[1]);
        s16(q.zAxis ? c[0] : 0);
        s16(0);  // flag
        s16(0);  // s
        s16(0);  // t
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<uint8_t>(q.color >> shift));
        }
    }
    return out;
}

Bytes listBytes(const std::vector<Command>& commands) {
    Bytes out;
    for (const Command& c : commands) {
        for (uint32_t word : {c.w0, c.w1}) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                out.push_back(static_cast<uint8_t>(word >> shift));
            }
        }
    }
    return out;
}

// A display list drawing the quad whose vertices stand at `vertices` (a
// segmented address).
std::vector<Command> quadList(uint32_t vertices) {
    return {gsSPVertex(Microcode::F3DEX, vertices, 4, 0), gsSP2Triangles(0, 1, 2, 0, 2, 3), gsSPEndDisplayList()};
}

using Png = phc::test::PngImage;
using phc::test::read_png;

void setMatrix(phc::test::GuestRdram& ram, uint32_t at, const double m[16]) {
    for (int i = 0; i < 16; ++i) {
        const auto fixed = static_cast<int32_t>(m[i] * 65536.0);
        ram.set_u16(at + i * 2, static_cast<uint16_t>(static_cast<uint32_t>(fixed) >> 16));
        ram.set_u16(at + 32 + i * 2, static_cast<uint16_t>(fixed & 0xFFFF));
    }
}

// A shape on screen: the pixels [x0, x1) x [y0, y1) in one colour.
struct ScreenRect {
    const char* name;
    int x0, y0, x1, y1;
    uint32_t color;
};

// Renders the commands from `drawn` (ended here) under the test's frame: a
// clear, the projection (by default orthographic: world (x, y) on pixel
// (160 + x, 120 - y)), the `state` commands, then the list. Empty when the renderer kit cannot
// start (the reason in `skip`).
Png renderFrame(phc::test::GuestRdram& m, uint32_t drawn, uint32_t end, const std::vector<Command>& state,
                std::string& skip, std::string& failure, const double* projection = nullptr) {
    m.set_u32(end, gsSPEndDisplayList().w0);
    m.set_u32(end + 4, 0);
    const double orthographic[16] = {1.0 / 128, 0, 0, 0, 0, 1.0 / 128, 0, 0, 0, 0, 1.0 / 512, 0, 0, 0, 0, 1};
    setMatrix(m, kMatrices, projection != nullptr ? projection : orthographic);
    const int16_t vp[8] = {128 * 4, 128 * 4, 511, 0, 160 * 4, 120 * 4, 511, 0};
    for (int i = 0; i < 8; ++i) {
        m.set_u16(kViewport + 2 * i, static_cast<uint16_t>(vp[i]));
    }
    std::vector<Command> frame = {gsDPSetColorImage(kFmtRgba, kSiz16, 320, kFramebuffer),
                                  gsDPSetScissor(0, 0, 320, 240),
                                  gsDPSetCycleType(kCycleFill),
                                  gsDPSetFillColor(0x00010001),
                                  gsDPFillRectangle(0, 0, 319, 239),
                                  gsDPPipeSync(),
                                  gsSPViewport(kViewport),
                                  gsSPMatrix(kMatrices, 3)};
    frame.insert(frame.end(), state.begin(), state.end());
    frame.insert(frame.end(), {gsSPDisplayList(drawn), gsDPFullSync(), gsSPEndDisplayList()});
    m.set_bytes(kSetUpList, listBytes(frame));

    phc::test::TempFolder folder;
    const std::string image = (folder.path() / "rdram.bin").string();
    const std::string out = (folder.path() / "course.png").string();
    const std::string err = (folder.path() / "render.err").string();
    {
        const Bytes ram = m.bytes(0x80000000, 8u << 20);
        std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(ram.data()), ram.size());
    }
    const std::string command = std::string(PHC_RENDER_TASK) + " --rdram " + image + " --dl 0x80350000" +
                                " --ucode f3dex --out " + out + " 2>" + err;
    const int status = std::system(command.c_str());
    std::string reason;
    {
        std::ifstream in(err);
        reason.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1 && reason.find("cannot start") != std::string::npos) {
        skip = reason;
        return {};
    }
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        failure = reason.empty() ? "phc-render-task failed" : reason;
        return {};
    }
    return read_png(out);
}

TEST(CoursePicture, ModelBackdropAndSceneryCoverThePixelsTheirPlacementsGive) {
    phc::test::SyntheticRaceRom rom;
    // Course 4's model block (slot 8, segment 2 of the course draws) holds the
    // two display lists where the draw table points and the backdrop's quad;
    // the model's quad lies in the model data (slot 9, segment 3).
    const RomRange model = kCourseAssetRanges[4].model;
    const CourseModelDrawing& drawing = courseModelDrawing(4);
    const Quad courseQuad{-120, 40, -80, 80, false, 0xFF0000FF};
    const Quad backdropQuad{0, 0, 30, 20, false, 0x00FF00FF};
    rom.place(model.start + 0x100, quadVertices(backdropQuad));
    rom.place(model.start + (drawing.model & 0xFFFFFF), listBytes(quadList(0x03000000)));
    rom.place(model.start + (drawing.backdrop[0] & 0xFFFFFF), listBytes(quadList(0x02000100)));
    rom.set_decoded(kCourseAssetRanges[4].modelData.start, quadVertices(courseQuad));
    // The course objects' models (slots 10 and 11): scenery model 0 in the raw
    // block, model 1's quad in the compressed one.
    const Quad sideways{0, 0, 30, 30, true, 0x0000FFFF};  // in z and y: seen only when turned
    const Quad plain{0, 0, 20, 20, false, 0xFFFF00FF};
    const RomRange objects = kCourseObjectModels.range;
    rom.place(objects.start + 0x40, quadVertices(sideways));
    rom.place(objects.start + 0x400, listBytes(quadList(0x02000040)));
    rom.place(objects.start + 0x500, listBytes(quadList(0x03000000)));
    rom.set_decoded(kCommonRaceBlocks[0].range.start, quadVertices(plain));

    phc::test::CourseSceneWorld world;
    phc::test::ScriptedCartridge cartridge(rom.image);
    auto& m = world.memory;
    m.set_u16(raceCourseInfoTable + kRaceCourseInfoSize * 4 + race_course_info::lastSurfaceIndex, 2);
    m.set_u16(raceSession + race_session::courseId, 4);
    m.set_u32(raceCourseSceneryDisplayLists + 0, 0x02000400);
    m.set_u32(raceCourseSceneryDisplayLists + 4, 0x02000500);
    m.set_u32(raceCourseSceneryLists + 4 * 4, kSceneryList);
    // Model 0 a quarter turn at (60, 20), model 1 unturned at (-40, -80).
    const struct {
        int16_t model;
        int32_t x, y;
        int16_t heading;
    } placements[] = {{0, 60, 20, 1024}, {1, -40, -80, 0}};
    uint32_t at = kSceneryList;
    for (const auto& p : placements) {
        m.set_u16(at, static_cast<uint16_t>(p.model));
        m.set_u32(at + 4, static_cast<uint32_t>(p.x * kUnit));
        m.set_u32(at + 8, static_cast<uint32_t>(p.y * kUnit));
        m.set_u32(at + 12, 0);
        m.set_u16(at + 16, static_cast<uint16_t>(p.heading));
        at += 20;
    }
    m.set_u16(at, 0xFFFF);
    for (uint32_t k = 0; k < 9; ++k) {
        m.set_u16(identityFixedTransform + 2 * k, k % 4 == 0 ? 0x1000 : 0);
    }
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    setMatrix(m, identityConsoleMatrix, identity);
    world.place_camera(0, 20 * kUnit, -60 * kUnit, 0);

    relux_context registers{};
    registers.r[phc::guest::sp] = phc::guest::sign_extend32(0x80300000u);
    phc::test::run_function(world.rdram(), fn::loadRaceCourseAssets, registers);
    createCallbackTask(world.rdram(), addr::initRaceCourseModelRenderTask, 0, 100);
    createCallbackTask(world.rdram(), addr::initRaceCourseSceneryObjects, 0, 100);
    for (int f = 0; f < 2; ++f) {
        resetRenderScratchAllocator(world.rdram());
        resetRenderCallbackQueues(world.rdram());
        world.beginFrame(0, kFramebuffer);
        world.task_pass();
    }
    world.draw_viewport(0);

    const std::vector<Command> shaded = {gsSPClearGeometryMode(0xFFFFFFFF), gsSPSetGeometryMode(G_SHADE),
                                         gsDPSetCycleType(kCycle1), gsDPSetRenderMode(0),
                                         combine({kZero, kZero, kZero, kShade, kZero, kZero, kZero, kShade},
                                                 {kZero, kZero, kZero, kShade, kZero, kZero, kZero, kShade})};
    std::string skip, failure;
    const Png png = renderFrame(m, world.listStart(), world.cursor(), shaded, skip, failure);
    if (!skip.empty()) {
        PHC_PEER_MISSING(skip);
    }
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_EQ(png.width, 320u);
    ASSERT_EQ(png.height, 240u);

    // Where each shape lands: world (x, y) -> pixel (160 + x, 120 - y).
    const ScreenRect shapes[] = {
        {"course model", 160 - 120, 120 - 80, 160 - 80, 120 - 40, courseQuad.color},
        {"backdrop at the eye", 160 + 20, 120 - (-60 + 20), 160 + 50, 120 - (-60), backdropQuad.color},
        {"scenery turned a quarter", 160 + 60, 120 - (20 + 30), 160 + 90, 120 - 20, sideways.color},
        {"scenery unturned", 160 - 40, 120 - (-80 + 20), 160 - 20, 120 - (-80), plain.color},
    };
    int wrong = 0;
    for (uint32_t y = 0; y < 240; ++y) {
        for (uint32_t x = 0; x < 320; ++x) {
            const ScreenRect* inside = nullptr;
            bool edge = false;
            for (const ScreenRect& s : shapes) {
                const int ix = static_cast<int>(x), iy = static_cast<int>(y);
                if (ix >= s.x0 - 1 && ix <= s.x1 && iy >= s.y0 - 1 && iy <= s.y1) {
                    edge = ix < s.x0 + 1 || ix >= s.x1 - 1 || iy < s.y0 + 1 || iy >= s.y1 - 1;
                    inside = &s;
                }
            }
            if (edge) {
                continue;  // the rasteriser's edge rule decides these
            }
            const uint32_t want = inside != nullptr ? inside->color : 0;
            const uint8_t* p = png.at(x, y);
            for (int c = 0; c < 3; ++c) {
                const int expected = (want >> (24 - 8 * c)) & 0xFF;
                if (std::abs(p[c] - expected) > 8) {
                    if (++wrong <= 8) {
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << " is " << int{p[c]}
                                      << ", not " << expected << " (" << (inside ? inside->name : "background") << ")";
                    }
                    break;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// ---- The camera-facing quads' textures ----

namespace textured {

using phc::test::kPickupUnit;

// Colour index of texel (s, t) of a picture: two-texel blocks in a pattern a
// slip of the line width, the size or the load's words would move.
uint32_t texelIndex(uint32_t s, uint32_t t) { return ((s >> 1) + 3 * (t >> 1)) & 15; }
// Palette colour i of picture `picture` as RGBA5551 and as the 8-bit RGB the
// renderer shows.
uint16_t color5551(uint32_t picture, uint32_t i) {
    const uint32_t r = (i * 2 + picture * 3) & 31, g = (31 - i * 2) & 31, b = (i * 7 + picture * 11) & 31;
    return static_cast<uint16_t>(r << 11 | g << 6 | b << 1 | 1);
}
uint8_t expand5(uint32_t c) { return static_cast<uint8_t>(c << 3 | c >> 2); }

class TexturedQuads : public phc::test::PickupWorld {
protected:
    // Gives picture `entry` of the table in `slot` its own image of width x
    // height CI4 texels at `offset` in the table block, and its palette.
    void picture(uint32_t slot, uint32_t entry, uint32_t offset, uint32_t width, uint32_t height, uint32_t tag) {
        const uint32_t table = picture_table(slot);
        m().set_u32(table + 8 + 8 * entry, offset);
        set_picture_size(slot, entry, static_cast<uint8_t>(width), static_cast<uint8_t>(height));
        for (uint32_t t = 0; t < height; ++t) {
            for (uint32_t s = 0; s < width; s += 2) {
                m().set_u8(table + offset + (t * width + s) / 2,
                           static_cast<uint8_t>(texelIndex(s, t) << 4 | texelIndex(s + 1, t)));
            }
        }
        for (uint32_t i = 0; i < 16; ++i) {
            m().set_u16(picture_palette(slot, entry) + 2 * i, color5551(tag, i));
        }
    }
    // Four F3DEX vertices of a width x height quad from (0, 0), texture
    // coordinates with t = 0 at the top.
    void quad(uint32_t at, int16_t width, int16_t height, int16_t x = 0, int16_t y = 0) {
        const int16_t corners[4][4] = {
            {0, 0, 0, height}, {width, 0, width, height}, {width, height, width, 0}, {0, height, 0, 0}};
        for (uint32_t v = 0; v < 4; ++v) {
            const uint32_t vertex = at + 16 * v;
            m().set_u16(vertex + 0, static_cast<uint16_t>(x + corners[v][0]));
            m().set_u16(vertex + 2, static_cast<uint16_t>(y + corners[v][1]));
            m().set_u16(vertex + 4, 0);
            m().set_u16(vertex + 6, 0);
            m().set_u16(vertex + 8, static_cast<uint16_t>(corners[v][2] << 5));
            m().set_u16(vertex + 10, static_cast<uint16_t>(corners[v][3] << 5));
            m().set_u32(vertex + 12, 0xFFFFFFFF);
        }
    }
};

struct TexturedRect {
    const char* name;
    int x0, y0;  // the top-left pixel
    uint32_t width, height, tag;
};

// The pixels of the picture that do not show the texel the test computes: in
// each rectangle (a later one over an earlier one) texel (x - x0, y - y0) of
// its picture, black elsewhere; the rectangles' one-pixel borders are left to
// the rasteriser's edge rule. The first few are reported.
int wrongTexels(const Png& png, const std::vector<TexturedRect>& rects) {
    int wrong = 0;
    for (uint32_t y = 0; y < 240; ++y) {
        for (uint32_t x = 0; x < 320; ++x) {
            const int ix = static_cast<int>(x), iy = static_cast<int>(y);
            const TexturedRect* inside = nullptr;
            bool edge = false;
            for (const TexturedRect& r : rects) {
                const int x1 = r.x0 + static_cast<int>(r.width), y1 = r.y0 + static_cast<int>(r.height);
                if (ix >= r.x0 - 1 && ix <= x1 && iy >= r.y0 - 1 && iy <= y1) {
                    edge = ix < r.x0 + 1 || ix >= x1 - 1 || iy < r.y0 + 1 || iy >= y1 - 1;
                    inside = &r;
                }
            }
            if (edge) {
                continue;
            }
            uint8_t want[3] = {0, 0, 0};
            if (inside != nullptr) {
                const uint16_t c = color5551(inside->tag, texelIndex(static_cast<uint32_t>(ix - inside->x0),
                                                                     static_cast<uint32_t>(iy - inside->y0)));
                want[0] = expand5(c >> 11 & 31);
                want[1] = expand5(c >> 6 & 31);
                want[2] = expand5(c >> 1 & 31);
            }
            const uint8_t* p = png.at(x, y);
            for (int c = 0; c < 3; ++c) {
                if (std::abs(p[c] - want[c]) > 8) {
                    if (++wrong <= 8) {
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << " is " << int{p[c]}
                                      << ", not " << int{want[c]} << " (" << (inside ? inside->name : "background")
                                      << ")";
                    }
                    break;
                }
            }
        }
    }
    return wrong;
}

TEST_F(TexturedQuads, AMarkerOfAnOddSizeACoinAndACollectibleShowEveryTexelWhereTheTestComputesIt) {
    auto& mem = m();
    course(2);
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    setMatrix(mem, identityConsoleMatrix, identity);
    setMatrix(mem, 0x80390000, identity);  // the viewport's rotation
    // The framing lists: textured, palette lookup, the texel's colour.
    const std::vector<Command> begin = {gsSPClearGeometryMode(0xFFFFFFFF),
                                        gsDPSetCycleType(kCycle1),
                                        gsDPSetRenderMode(0),
                                        gsDPSetTextureLUT(true, false),
                                        gsDPSetTexturePersp(true),
                                        gsSPTexture(0xFFFF, 0xFFFF, 0, 0, true),
                                        combine({kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kOne},
                                                {kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kOne}),
                                        gsSPEndDisplayList()};
    mem.set_bytes(markerBeginDisplayList, listBytes(begin));
    mem.set_bytes(markerEndDisplayList, listBytes({gsSPEndDisplayList()}));

    // A 48 x 20 marker of kind 0, a coin (picture 20 of slot 31) and a
    // collectible of image base 3 (picture 7 while the animation shows 0).
    picture(kCoursePictureAssetSlot, 0, 0x1000, 48, 20, 1);
    picture(kCoinPictureAssetSlot, 20, 0x1400, 32, 32, 2);
    picture(kCoursePictureAssetSlot, 7, 0x1800, 16, 16, 3);
    quad(courseTextureMarkerQuads, 48, 20);
    quad(coinMarkerQuad, 32, 32);
    quad(collectibleSpriteQuad, 16, 16);
    const uint32_t markerList = 0x80200000, coinList = 0x80200100, spriteList = 0x80200200;
    auto place = [&](uint32_t record, int32_t x, int32_t y) {
        mem.set_u32(record, static_cast<uint32_t>(x * kPickupUnit));
        mem.set_u32(record + 4, static_cast<uint32_t>(y * kPickupUnit));
        mem.set_u32(record + 8, 0);
    };
    mem.set_u32(courseTextureMarkerLists + 4 * 2, markerList);
    mem.set_u8(markerList, 0);
    place(markerList + 4, -140, 40);
    mem.set_u8(markerList + 16, 0xFF);
    mem.set_u32(raceCourseCoinMarkerLists + 4 * 2, coinList);
    mem.set_u16(coinList + 2, 0);
    place(coinList + 4, -60, 40);
    mem.set_u16(coinList + 16 + 2, 0xFFFF);
    mem.set_u32(courseCollectibleSpriteLists + 4 * 2, spriteList);
    mem.set_u16(spriteList + 2, 3);
    place(spriteList + 4, 20, 40);
    mem.set_u16(spriteList + 16 + 2, 0xFFFF);
    for (const uint32_t init :
         {addr::initCourseTextureMarkers, addr::initRaceCourseCoinMarkers, addr::initCourseCollectibleSprites}) {
        createCallbackTask(rdram(), init, 0, 100);
    }
    mem.set_u16(gameFrameCounter, 4);  // even: the animation stays at 0
    frame_views();
    frame_views();

    std::string skip, failure;
    const Png png = renderFrame(mem, world.listStart(), world.cursor(), {}, skip, failure);
    if (!skip.empty()) {
        PHC_PEER_MISSING(skip);
    }
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_EQ(png.width, 320u);

    // World (x, y) on pixel (160 + x, 120 - y): a quad from (x, y) covers
    // [160 + x, 160 + x + width) and [120 - y - height, 120 - y).
    const std::vector<TexturedRect> rects = {
        {"marker 48 x 20", 160 - 140, 120 - 40 - 20, 48, 20, 1},
        {"coin 32 x 32", 160 - 60, 120 - 40 - 32, 32, 32, 2},
        {"collectible 16 x 16", 160 + 20, 120 - 40 - 16, 16, 16, 3},
    };
    EXPECT_EQ(wrongTexels(png, rects), 0);
}

struct Vec3 {
    int16_t x, y, z;
};
struct View {
    const char* name;
    double rotation[9];  // row vectors: the images of world x, y and z
    std::vector<TexturedRect> shown;
};

// An idle item pickup at the origin under two turned views. The projection
// turns the world (then the orthographic view); viewRotationMatrix holds the
// inverse turn, so the billboard (a 32 x 32 quad 28.0 to 60.0 up) faces the
// camera in both. Seen from the side (world z to the right) one 24 x 24 side
// of the box shows face-on; seen from above (world z up the screen) the top
// shows, over the billboard's lower edge.
TEST_F(TexturedQuads, AnIdleBoxUnderATurnedViewShowsTheBillboardFacingTheCameraAndItsTexturedFaces) {
    auto& mem = m();
    course(1);
    for (uint32_t k = 0; k < 9; ++k) {
        mem.set_u16(identityFixedTransform + 2 * k, k % 4 == 0 ? 0x1000 : 0);
    }
    const std::vector<Command> begin = {gsSPClearGeometryMode(0xFFFFFFFF),
                                        gsDPSetCycleType(kCycle1),
                                        gsDPSetRenderMode(0),
                                        gsDPSetTextureLUT(true, false),
                                        gsDPSetTexturePersp(true),
                                        gsSPTexture(0xFFFF, 0xFFFF, 0, 0, true),
                                        combine({kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kOne},
                                                {kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kOne}),
                                        gsSPEndDisplayList()};
    mem.set_bytes(markerBeginDisplayList, listBytes(begin));
    mem.set_bytes(markerEndDisplayList, listBytes({gsSPEndDisplayList()}));
    // The emblem's model: an empty list in a course objects block big enough.
    setAssetHandle(rdram(), kCourseObjectModelAssetSlot, allocRelocatableHeapBlock(rdram(), 0x4000));
    const uint32_t models = getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), kCourseObjectModelAssetSlot));
    mem.set_bytes(models + (itemPickupEmblemDisplayList & 0xFFFFFF), listBytes({gsSPEndDisplayList()}));
    picture(kCoursePictureAssetSlot, race_pickup::kBillboardPicture, 0x1C00, 32, 32, 4);
    picture(kCoursePictureAssetSlot, race_pickup::kItemSidePicture, 0x2000, 32, 32, 5);
    picture(kCoursePictureAssetSlot, race_pickup::kTopPicture, 0x2400, 32, 32, 6);
    // A quad of vertices at `at`: corner (u, v) = origin + u uAxis + v vAxis,
    // texture s = u, t = size - v.
    auto quad3 = [&](uint32_t at, Vec3 origin, Vec3 uAxis, Vec3 vAxis, int16_t size) {
        const int16_t corners[4][2] = {{0, 0}, {size, 0}, {size, size}, {0, size}};
        for (uint32_t k = 0; k < 4; ++k) {
            const int16_t u = corners[k][0], v = corners[k][1];
            const uint32_t vertex = at + 16 * k;
            mem.set_u16(vertex + 0, static_cast<uint16_t>(origin.x + u * uAxis.x + v * vAxis.x));
            mem.set_u16(vertex + 2, static_cast<uint16_t>(origin.y + u * uAxis.y + v * vAxis.y));
            mem.set_u16(vertex + 4, static_cast<uint16_t>(origin.z + u * uAxis.z + v * vAxis.z));
            mem.set_u16(vertex + 6, 0);
            mem.set_u16(vertex + 8, static_cast<uint16_t>(u << 5));
            mem.set_u16(vertex + 10, static_cast<uint16_t>((size - v) << 5));
            mem.set_u32(vertex + 12, 0xFFFFFFFF);
        }
    };
    const Vec3 xAxis{1, 0, 0}, yAxis{0, 1, 0}, zAxis{0, 0, 1};
    quad3(pickupBillboardVertices, {-16, 8, 0}, xAxis, yAxis, 32);
    quad3(pickupBillboardVertices + 64, {-16, 8, 0}, xAxis, yAxis, 32);  // loaded, not drawn
    quad3(pickupBoxVertices + 0, {12, 0, -12}, zAxis, yAxis, 24);
    quad3(pickupBoxVertices + 64, {-12, 0, -12}, zAxis, yAxis, 24);
    quad3(pickupBoxVertices + 128, {-12, 0, 12}, xAxis, yAxis, 24);
    quad3(pickupBoxVertices + 192, {-12, 0, -12}, xAxis, yAxis, 24);
    quad3(pickupBoxVertices + 256, {-12, 24, -12}, xAxis, zAxis, 24);
    const uint32_t placement = racePickupPlacementTable;
    for (uint32_t w = 0; w < 4; ++w) {
        mem.set_u32(placement + 4 * w, 0);
    }
    const uint32_t task = createCallbackTaskWithUserId(rdram(), addr::initRacePickup, 0, 100, 0);
    frame_views();

    const View views[] = {
        {"from the side",
         {0, 0, -1, 0, 1, 0, 1, 0, 0},
         {{"billboard", 160 - 16, 120 - 60, 32, 32, 4}, {"side", 160 - 12, 120 - 24, 24, 24, 5}}},
        {"from above",
         {1, 0, 0, 0, 0, -1, 0, 1, 0},
         {{"billboard", 160 - 16, 120 - 40, 32, 32, 4}, {"top", 160 - 12, 120 - 12, 24, 24, 6}}},
    };
    for (const View& view : views) {
        SCOPED_TRACE(view.name);
        double inverse[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        double projection[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        const double scale[3] = {1.0 / 128, 1.0 / 128, 1.0 / 512};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                inverse[4 * i + j] = view.rotation[3 * j + i];
                projection[4 * i + j] = view.rotation[3 * i + j] * scale[j];
            }
        }
        setMatrix(mem, 0x80390000, inverse);
        frame_views();
        ASSERT_NE(mem.u32(task + race_pickup::emblemMatrix), 0u);
        std::string skip, failure;
        const Png png = renderFrame(mem, world.listStart(), world.cursor(), {}, skip, failure, projection);
        if (!skip.empty()) {
            PHC_PEER_MISSING(skip);
        }
        ASSERT_TRUE(failure.empty()) << failure;
        ASSERT_EQ(png.width, 320u);
        EXPECT_EQ(wrongTexels(png, view.shown), 0);
    }
}

// The pixels that do not show what `expect` gives: a colour, or nullopt for
// pixels left to the rasteriser's edge rule. The first few are reported.
int wrongPixels(const Png& png, const std::function<std::optional<uint32_t>(int x, int y)>& expect) {
    int wrong = 0;
    for (uint32_t y = 0; y < 240; ++y) {
        for (uint32_t x = 0; x < 320; ++x) {
            const std::optional<uint32_t> want = expect(static_cast<int>(x), static_cast<int>(y));
            if (!want) {
                continue;
            }
            const uint8_t* p = png.at(x, y);
            for (int c = 0; c < 3; ++c) {
                const int expected = static_cast<int>(*want >> (16 - 8 * c) & 0xFF);
                if (std::abs(p[c] - expected) > 8) {
                    if (++wrong <= 8) {
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << " is " << int{p[c]}
                                      << ", not " << expected;
                    }
                    break;
                }
            }
        }
    }
    return wrong;
}

// The 8-bit RGB of colour i of picture `tag`.
uint32_t rgbOf(uint32_t tag, uint32_t i) {
    const uint16_t c = color5551(tag, i);
    return uint32_t{expand5(c >> 11 & 31)} << 16 | uint32_t{expand5(c >> 6 & 31)} << 8 | expand5(c >> 1 & 31);
}

// Inside [x0, x0 + w) x [y0, y0 + h) less a one-pixel border: `inside`, on
// the border nullopt, elsewhere black.
std::optional<uint32_t> inRect(int x, int y, int x0, int y0, int w, int h, const std::function<uint32_t()>& inside) {
    if (x < x0 - 1 || x > x0 + w || y < y0 - 1 || y > y0 + h) {
        return 0u;
    }
    if (x < x0 + 1 || x >= x0 + w - 1 || y < y0 + 1 || y >= y0 + h - 1) {
        return std::nullopt;
    }
    return inside();
}

const std::vector<Command> kTexturedState = {gsSPClearGeometryMode(0xFFFFFFFF),
                                             gsDPSetCycleType(kCycle1),
                                             gsDPSetRenderMode(0),
                                             gsDPSetTextureLUT(true, false),
                                             gsDPSetTexturePersp(true),
                                             gsSPTexture(0xFFFF, 0xFFFF, 0, 0, true),
                                             combine({kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kOne},
                                                     {kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kOne})};

// A water layer of four vertices in two frames (its rows shifted by 62, then
// 60 texels), one of 40 vertices, whose load the renderer kit refuses without
// failing the frame, and a scrolling texture drawn beside them, its rows
// moved by the tile's upper-left t. The 40-vertex layer draws no triangles:
// after a refused load they would take whatever vertices the buffer still
// held (the scrolling texture's quad, drawn just before) and cover them with
// the water's texture.
TEST_F(TexturedQuads, AWaterLayerAndAScrollingTextureShowTheirMovedRowsPastARefused40VertexLoad) {
    auto& mem = m();
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    setMatrix(mem, identityConsoleMatrix, identity);
    // The course model block: the scrolling texture's quad and list, the
    // water's vertices and lists.
    setAssetHandle(rdram(), kCourseModelAssetSlot, allocRelocatableHeapBlock(rdram(), 0x1000));
    const uint32_t model = getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), kCourseModelAssetSlot));
    quad(model + 0x100, 32, 32, -100, 20);
    mem.set_bytes(model + 0x200, listBytes({gsSPVertex(Microcode::F3DEX, 0x02000100, 4, 0),
                                            gsSP2Triangles(0, 1, 2, 0, 2, 3), gsSPEndDisplayList()}));
    quad(model + 0x300, 32, 32, 20, 20);  // water A's four
    for (uint32_t v = 0; v < 40; ++v) {   // water B's forty: the first four its quad
        quad(model + 0x400 + 64 * (v / 4), 32, 32, 20, -60);
    }
    mem.set_bytes(model + 0x900, listBytes({gsSPEndDisplayList()}));
    mem.set_bytes(model + 0x910, listBytes({gsSP2Triangles(0, 1, 2, 0, 2, 3), gsSPEndDisplayList()}));
    mem.set_bytes(model + 0x920, listBytes({gsSPEndDisplayList()}));
    picture(kCoursePictureAssetSlot, 9, 0x1000, 32, 64, 7);
    picture(kCoursePictureAssetSlot, 10, 0x1400, 32, 64, 8);
    mem.set_words(raceCourseScrollingTextureTable, {0x02000200, 9u << 16});
    for (const auto& [id, offset, count] : {std::tuple{0u, 0x300u, 4u}, std::tuple{1u, 0x400u, 40u}}) {
        const uint32_t entry = courseWaterLayerTable + 20 * id;
        mem.set_words(entry, {0x02000900, id == 0 ? 0x02000910u : 0x02000920u, offset});
        mem.set_u16(entry + 0x0C, static_cast<uint16_t>(count));
        mem.set_u16(entry + 0x10, 10);
        createCallbackTaskWithUserId(rdram(), addr::initCourseWaterLayer, 0, 100, static_cast<uint16_t>(id));
    }
    createCallbackTaskWithUserId(rdram(), addr::initRaceCourseScrollingTexture, 0, 100, 0);
    frame_views();  // the inits
    for (const int scroll : {2, 4}) {
        SCOPED_TRACE(scroll);
        frame_views();
        std::string skip, failure;
        const Png png = renderFrame(mem, world.listStart(), world.cursor(), kTexturedState, skip, failure);
        if (!skip.empty()) {
            PHC_PEER_MISSING(skip);
        }
        ASSERT_TRUE(failure.empty()) << failure << " (a water layer of 40 vertices)";
        ASSERT_EQ(png.width, 320u);
        const int water = 64 - scroll;  // 1984 and 1920 in 1/32 texels: 62 and 60 texels
        EXPECT_EQ(wrongPixels(png,
                              [&](int x, int y) -> std::optional<uint32_t> {
                                  // The scrolling texture at (-100, 20): the RDP takes the
                                  // tile's upper-left t, the scroll, from every t.
                                  if (x < 160) {
                                      return inRect(x, y, 60, 68, 32, 32, [&] {
                                          const auto s = static_cast<uint32_t>(x - 60);
                                          const auto t = static_cast<uint32_t>(y - 68 + 64 - scroll) & 63;
                                          return rgbOf(7, texelIndex(s, t));
                                      });
                                  }
                                  // Water A at (20, 20): its vertices' t moved by the shift.
                                  return inRect(x, y, 180, 68, 32, 32, [&] {
                                      const auto s = static_cast<uint32_t>(x - 180);
                                      const auto t = static_cast<uint32_t>(y - 68 + water) & 63;
                                      return rgbOf(8, texelIndex(s, t));
                                  });
                              }),
                  0);
    }
}

// The start sprite seen from in front and from behind (the view turned half a
// turn) with back faces culled: its two windings show it both ways, mirrored
// from behind, its picture moved 4 texels by the scroll of frame 8.
TEST_F(TexturedQuads, TheStartSpriteShowsFromBothSides) {
    auto& mem = m();
    phc::test::CourseMeshBuilder mesh;
    mesh.corridor(3, 100, 200);
    mesh.course_id = 2;
    mesh.block_address = 0x80280000;
    mesh.heap_handle = 70;  // clear of the picture tables' blocks
    mesh.install(mem);
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    setMatrix(mem, identityConsoleMatrix, identity);
    std::vector<Command> begin = kTexturedState;
    begin.push_back(gsSPSetGeometryMode(G_CULL_BACK));
    begin.push_back(gsSPEndDisplayList());
    mem.set_bytes(snowBeginDisplayList, listBytes(begin));
    setAssetHandle(rdram(), kStartFinishPictureAssetSlot, allocRelocatableHeapBlock(rdram(), 0x1400));
    mem.set_u32(picture_table(kStartFinishPictureAssetSlot) + 4, phc::test::kPictureEntries);
    picture(kStartFinishPictureAssetSlot, 0, 0x1000, 64, 16, 9);
    quad(courseStartFinishSpriteQuads, 64, 16, -32, 40);
    createCallbackTaskWithUserId(rdram(), addr::initCourseStartFinishSprite, 0, 100, 0);
    frame_views();
    mem.set_u16(gameFrameCounter, 8);
    frame_views();
    const struct {
        const char* name;
        double rotation[9];
        bool mirrored;
    } views[] = {{"in front", {1, 0, 0, 0, 1, 0, 0, 0, 1}, false}, {"behind", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, true}};
    for (const auto& view : views) {
        SCOPED_TRACE(view.name);
        double projection[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        const double scale[3] = {1.0 / 128, 1.0 / 128, 1.0 / 512};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                projection[4 * i + j] = view.rotation[3 * i + j] * scale[j];
            }
        }
        std::string skip, failure;
        const Png png = renderFrame(mem, world.listStart(), world.cursor(), {}, skip, failure, projection);
        if (!skip.empty()) {
            PHC_PEER_MISSING(skip);
        }
        ASSERT_TRUE(failure.empty()) << failure;
        ASSERT_EQ(png.width, 320u);
        EXPECT_EQ(wrongPixels(png,
                              [&](int x, int y) {
                                  return inRect(x, y, 128, 64, 64, 16, [&] {
                                      const int u = view.mirrored ? 191 - x : x - 128;
                                      return rgbOf(9, texelIndex(static_cast<uint32_t>(u + 4) & 63,
                                                                 static_cast<uint32_t>(y - 64)));
                                  });
                              }),
                  0);
    }
}

// The snowflakes drawn round two eyes: each flake's copy nearest the eye (the
// test works out where from the cube's repeat), one right triangle (legs 12.0)
// of one colour facing the camera.
TEST_F(TexturedQuads, SnowTrianglesStandRoundTheEye) {
    auto& mem = m();
    for (uint32_t k = 0; k < 9; ++k) {
        mem.set_u16(identityFixedTransform + 2 * k, k % 4 == 0 ? 0x1000 : 0);
    }
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    setMatrix(mem, 0x80390000, identity);
    mem.set_u32(viewRotationMatrix, 0x80390000);
    std::vector<Command> begin = kTexturedState;
    begin.push_back(gsSPEndDisplayList());
    mem.set_bytes(snowBeginDisplayList, listBytes(begin));
    picture(kCoursePictureAssetSlot, snow_particles::kPicture, 0x1000, 32, 32, 10);
    for (uint32_t b = 0; b < 32 * 32 / 2; ++b) {
        mem.set_u8(picture_table(kCoursePictureAssetSlot) + 0x1000 + b, 0x55);  // every texel colour 5
    }
    const int16_t corners[3][2] = {{0, 0}, {12, 0}, {0, 12}};
    for (uint32_t v = 0; v < 3; ++v) {
        const uint32_t vertex = snowFlakeVertices + 16 * v;
        mem.set_u16(vertex + 0, static_cast<uint16_t>(corners[v][0]));
        mem.set_u16(vertex + 2, static_cast<uint16_t>(corners[v][1]));
        mem.set_u16(vertex + 4, 0);
        mem.set_u16(vertex + 8, static_cast<uint16_t>(corners[v][0] << 5));
        mem.set_u16(vertex + 10, static_cast<uint16_t>(corners[v][1] << 5));
        mem.set_u32(vertex + 12, 0xFFFFFFFF);
    }
    mem.set_u8(raceSession + race_session::playerCount, 2);
    const uint32_t task = createCallbackTask(rdram(), addr::initFrostelMountainSnowParticles, 0, 1);
    frame_views();
    const uint32_t flakes = mem.u32(task + snow_particles::particles);
    ASSERT_NE(flakes, 0u);
    // Flake k at 128.0 + (-140 + 20k, -40 + 5k, 0) in the cube.
    auto offset = [](uint32_t k) {
        return std::pair<int, int>{-140 + 20 * static_cast<int>(k), -40 + 5 * static_cast<int>(k)};
    };
    for (uint32_t k = 0; k < 15; ++k) {
        const auto [dx, dy] = offset(k);
        mem.set_words(flakes + 12 * k,
                      {static_cast<uint32_t>((128 + dx) * kPickupUnit), static_cast<uint32_t>((128 + dy) * kPickupUnit),
                       static_cast<uint32_t>(128 * kPickupUnit)});
    }
    const uint32_t color = rgbOf(10, 5);
    // Eye at (0, 0, 768.0), then at (1000.0, 0, 768.0); the projection is
    // centred on the eye.
    for (const int eyeX : {0, 1000}) {
        SCOPED_TRACE(eyeX);
        world.place_camera(0, eyeX * kPickupUnit, 0, 768 * kPickupUnit);
        game::resetRenderScratchAllocator(rdram());
        world.beginFrame(0, kFramebuffer);
        mem.set_u8(currentViewportIndex, 0);
        world.call(fn::renderFrostelMountainSnowParticles, {task});
        double projection[16] = {1.0 / 128, 0, 0, 0, 0, 1.0 / 128, 0, 0, 0, 0, 1.0 / 512, 0, 0, 0, 0, 1};
        projection[12] = -eyeX / 128.0;
        projection[14] = -768 / 512.0;
        std::string skip, failure;
        const Png png = renderFrame(mem, world.listStart(), world.cursor(), {}, skip, failure, projection);
        if (!skip.empty()) {
            PHC_PEER_MISSING(skip);
        }
        ASSERT_TRUE(failure.empty()) << failure;
        ASSERT_EQ(png.width, 320u);
        int wrong = 0;
        for (uint32_t k = 0; k < 15; ++k) {
            // Where the rule puts flake k relative to the eye, in whole units.
            const auto [dx, dy] = offset(k);
            auto nearest = [](int p, int eye) {
                const uint32_t e = static_cast<uint32_t>(eye) << 16;
                const uint32_t q = static_cast<uint32_t>(p) << 16;
                return static_cast<int32_t>(((q - (e & 0xFFFFFF)) & 0xFFFFFF) + e - 0x800000) / 65536 - eye;
            };
            const int sx = 160 + nearest(128 + dx, eyeX), sy = 120 - nearest(128 + dy, 0);
            for (int oy = 2; oy <= 4; ++oy) {
                for (int ox = 2; ox <= 4; ++ox) {
                    const uint8_t* p = png.at(static_cast<uint32_t>(sx + ox), static_cast<uint32_t>(sy - oy - 1));
                    wrong += std::abs(p[0] - static_cast<int>(color >> 16)) > 8 ? 1 : 0;
                }
            }
            const uint8_t* outside = png.at(static_cast<uint32_t>(sx + 10), static_cast<uint32_t>(sy - 11));
            wrong += outside[0] + outside[1] + outside[2] > 24 ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace textured

}  // namespace course_picture_test
