// Two camera-facing item effects rendered with phc-render-task: a 16 x 16
// member (an item projectile, its render state a game-data list) and a
// 32 x 32 member (the hit effect, its own three state commands), each drawn
// by its render callback under the test's frame set-up from two cameras: one
// looking down -z from the origin, one turned a quarter round y from
// elsewhere (an orthographic projection: view (x, y) on pixel
// (160 + x, 120 - y)). Each sprite's left half is palette colour 1 and its
// right half colour 2: both cameras must see it face on, the size its quad
// gives, unmirrored, in its palette's colours, where its position projects.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "game/race/items/ItemProjectiles.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/PngImage.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/race/items/ItemEffectsTestSupport.h"

namespace item_effects_picture_test {

using namespace game;
using namespace phc::test::gbi;
using World = phc::test::ItemEffectsWorld;
using Matrix = std::array<double, 16>;  // row-vector convention: v' = v M
constexpr int32_t kUnit = World::kUnit;
constexpr uint32_t kFramebuffer = 0x8038E800;
constexpr uint32_t kSetUpList = 0x80710000;
constexpr uint32_t kProjection = 0x80711000;
constexpr uint32_t kViewport = 0x80711100;

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            for (int k = 0; k < 4; ++k) {
                out[4 * i + j] += a[4 * i + k] * b[4 * k + j];
            }
        }
    }
    return out;
}
// The console's matrix: sixteen integer halves, then sixteen fractions.
void storeMatrix(phc::test::GuestRdram& m, uint32_t at, const Matrix& v) {
    for (int i = 0; i < 16; ++i) {
        const auto fixed = static_cast<int32_t>(v[i] * 65536.0);
        m.set_u16(at + 2 * i, static_cast<uint16_t>(static_cast<uint32_t>(fixed) >> 16));
        m.set_u16(at + 32 + 2 * i, static_cast<uint16_t>(fixed & 0xFFFF));
    }
}

// A camera: its eye and its turn about y (the view's rotation R, whose rows
// are the world axes in view space).
struct Camera {
    const char* name;
    double eye[3];
    bool quarterTurn;  // world x into view depth, world z into view -x
};
Matrix rotation(const Camera& c) {
    if (!c.quarterTurn) {
        return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    }
    return {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
}
Matrix transposed(const Matrix& r) {
    Matrix out{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out[4 * i + j] = r[4 * j + i];
        }
    }
    return out;
}
// The pixel a world point lands on.
std::array<int, 2> project(const Camera& c, const double p[3]) {
    const Matrix r = rotation(c);
    double view[2] = {0, 0};
    for (int j = 0; j < 2; ++j) {
        for (int k = 0; k < 3; ++k) {
            view[j] += (p[k] - c.eye[k]) * r[4 * k + j];
        }
    }
    return {160 + static_cast<int>(view[0]), 120 - static_cast<int>(view[1])};
}

// Four F3DEX vertices of a square of side `size` around the origin in the
// sprite's own x, y plane, white, texture coordinates over the whole image
// (t = 0 at the top), in the order the triangles (3, 2, 1), (3, 1, 0) cover.
void storeQuad(phc::test::GuestRdram& m, uint32_t at, int16_t size) {
    const auto h = static_cast<int16_t>(size / 2);
    const int16_t corners[4][4] = {{static_cast<int16_t>(-h), static_cast<int16_t>(-h), 0, size},
                                   {h, static_cast<int16_t>(-h), size, size},
                                   {h, h, size, 0},
                                   {static_cast<int16_t>(-h), h, 0, 0}};
    for (uint32_t v = 0; v < 4; ++v) {
        const uint32_t vertex = at + 16 * v;
        m.set_u16(vertex + 0, static_cast<uint16_t>(corners[v][0]));
        m.set_u16(vertex + 2, static_cast<uint16_t>(corners[v][1]));
        m.set_u16(vertex + 4, 0);
        m.set_u16(vertex + 6, 0);
        m.set_u16(vertex + 8, static_cast<uint16_t>(corners[v][2] << 5));  // 10.5 texels
        m.set_u16(vertex + 10, static_cast<uint16_t>(corners[v][3] << 5));
        m.set_u32(vertex + 12, 0xFFFFFFFF);
    }
}
// A 4-bit image of side `size`: its left half index 1, its right half index 2;
// and a palette with the two colours (RGBA 5551, opaque).
void storeImage(phc::test::GuestRdram& m, uint32_t image, uint32_t palette, uint32_t size, uint16_t left,
                uint16_t right) {
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; x += 2) {
            m.set_u8(image + (y * size + x) / 2, x < size / 2 ? 0x11 : 0x22);
        }
    }
    for (uint32_t k = 0; k < 16; ++k) {
        m.set_u16(palette + 2 * k, k == 1 ? left : k == 2 ? right : 0x0001);
    }
}
void storeList(phc::test::GuestRdram& m, uint32_t at, const std::vector<Command>& commands) {
    for (const Command& c : commands) {
        m.set_u32(at, c.w0);
        m.set_u32(at + 4, c.w1);
        at += 8;
    }
}
std::array<int, 3> rgb(uint16_t c) {
    const auto eight = [](int five) { return (five << 3) | (five >> 2); };
    return {eight(c >> 11), eight((c >> 6) & 31), eight((c >> 1) & 31)};
}

class ItemEffectsPicture : public ::testing::Test {
protected:
    ItemEffectsPicture() {
        auto& m = world.memory;
        // The sprites: the projectile's image and palette from the item table
        // (entry 5), the hit effect's from the effect table (kind 0's first
        // image, 20).
        storeImage(m, world.image_of(kRaceItemSpriteSlot, 5), world.palette_of(kRaceItemSpriteSlot, 5), 16, kRed,
                   kGreen);
        storeImage(m, world.image_of(kRaceEffectSpriteSlot, 20), world.palette_of(kRaceEffectSpriteSlot, 20), 32, kBlue,
                   kYellow);
        storeQuad(m, raceProjectileTrailQuad, 16);
        storeQuad(m, raceHitEffectQuad, 32);
        // The projectiles' render state (game data): textured, colour-indexed,
        // texel 0 as it is, opaque; and the restore list.
        storeList(m, raceBillboardRenderState,
                  {gsDPPipeSync(), gsSPTexture(0xFFFF, 0xFFFF, 0, 0, true), gsDPSetCycleType(kCycle1),
                   gsDPSetTextureLUT(true, false),
                   combine({kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0},
                           {kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0}),
                   gsDPSetRenderMode(0), gsSPEndDisplayList()});
        storeList(m, raceBillboardRestoreState, {gsDPPipeSync(), gsSPEndDisplayList()});

        projectile =
            createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::updateWideHomingItemProjectile, 1, 60, 0);
        namespace ip = race_item_projectile;
        for (uint32_t k = 0; k < 3; ++k) {
            m.set_u32(projectile + ip::position + 4 * k,
                      static_cast<uint32_t>(static_cast<int32_t>(kSmall[k] * kUnit)));
        }
        m.set_u32(projectile + ip::image, world.image_of(kRaceItemSpriteSlot, 5));
        m.set_u32(projectile + ip::palette, world.palette_of(kRaceItemSpriteSlot, 5));
        spawnRaceItemImpactEffect(rdram(), kLarge[0] * kUnit, kLarge[1] * kUnit, kLarge[2] * kUnit, 0);
        const std::vector<uint32_t> hits = world.tasks_with({addr::initRacePlayerHitEffect});
        EXPECT_EQ(hits.size(), 1u);
        hit = hits.empty() ? 0 : hits[0];
        m.set_u16(hit + race_player_hit_effect::frameCounter, 0);
    }
    uint8_t* rdram() { return world.rdram(); }

    // The frame of camera `c`: both render callbacks in viewport 0's first
    // pass, under the camera's projection and camera-facing matrix; the
    // picture, or empty with `skip` set when no Vulkan device exists.
    phc::test::PngImage render(const Camera& c, std::string& skip, std::string& failure) {
        auto& m = world.memory;
        world.place_camera(0, static_cast<int32_t>(c.eye[0] * kUnit), static_cast<int32_t>(c.eye[1] * kUnit),
                           static_cast<int32_t>(c.eye[2] * kUnit));
        storeMatrix(m, World::kBillboardMatrix, transposed(rotation(c)));
        const Matrix translation = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -c.eye[0], -c.eye[1], -c.eye[2], 1};
        const Matrix orthographic = {1.0 / 128, 0, 0, 0, 0, 1.0 / 128, 0, 0, 0, 0, 1.0 / 512, 0, 0, 0, 0, 1};
        storeMatrix(m, kProjection, multiply(multiply(translation, rotation(c)), orthographic));
        const int16_t vp[8] = {128 * 4, 128 * 4, 511, 0, 160 * 4, 120 * 4, 511, 0};
        for (int i = 0; i < 8; ++i) {
            m.set_u16(kViewport + 2 * i, static_cast<uint16_t>(vp[i]));
        }

        game::resetRenderScratchAllocator(rdram());
        world.beginFrame(0, kFramebuffer);
        m.set_u8(currentViewportIndex, 0);
        m.set_u8(firstViewportPending, 1);
        const uint32_t drawn = world.cursor();
        renderWideHomingItemProjectile(rdram(), projectile);
        renderRacePlayerHitEffect(rdram(), hit);
        const uint32_t end = world.cursor();
        storeList(m, end, {gsSPEndDisplayList()});

        storeList(m, kSetUpList,
                  {gsDPSetColorImage(kFmtRgba, kSiz16, 320, kFramebuffer), gsDPSetScissor(0, 0, 320, 240),
                   gsDPSetCycleType(kCycleFill), gsDPSetFillColor(0x00010001), gsDPFillRectangle(0, 0, 319, 239),
                   gsDPPipeSync(), gsDPSetCycleType(kCycle1), gsDPSetTextureLUT(true, false),
                   gsSPClearGeometryMode(G_CULL_FRONT | G_CULL_BACK | G_ZBUFFER | G_LIGHTING | G_FOG),
                   gsSPSetGeometryMode(G_SHADE | G_SHADING_SMOOTH), gsSPViewport(kViewport), gsSPMatrix(kProjection, 3),
                   gsSPDisplayList(drawn), gsDPFullSync(), gsSPEndDisplayList()});

        phc::test::TempFolder folder;
        const std::string image = (folder.path() / "rdram.bin").string();
        const std::string out = (folder.path() / "effects.png").string();
        const std::string err = (folder.path() / "render.err").string();
        {
            const std::vector<uint8_t> ram = m.bytes(0x80000000, 8u << 20);
            std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(ram.data()), ram.size());
        }
        const std::string command = std::string(PHC_RENDER_TASK) + " --rdram " + image + " --dl 0x80710000" +
                                    " --ucode f3dex --out " + out + " 2>" + err;
        const int status = std::system(command.c_str());
        std::ifstream in(err);
        const std::string reason((std::istreambuf_iterator<char>(in)), {});
        if (WIFEXITED(status) && WEXITSTATUS(status) == 1 && reason.find("cannot start") != std::string::npos) {
            skip = reason;
            return {};
        }
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            failure = reason.empty() ? "phc-render-task failed" : reason;
            return {};
        }
        // PHC_KEEP_PICTURE names a file prefix the rendered frames are copied to.
        if (const char* keep = std::getenv("PHC_KEEP_PICTURE"); keep != nullptr) {
            std::ifstream from(out, std::ios::binary);
            std::ofstream(std::string(keep) + (c.quarterTurn ? "-turned.png" : "-ahead.png"), std::ios::binary)
                << from.rdbuf();
        }
        return phc::test::read_png(out);
    }

    static constexpr uint16_t kRed = 0xF801, kGreen = 0x07C1, kBlue = 0x003F, kYellow = 0xFFC1;
    static constexpr double kSmall[3] = {-60, 30, 40};   // the projectile
    static constexpr double kLarge[3] = {50, -40, -30};  // the hit effect
    World world;
    uint32_t projectile = 0, hit = 0;
};

TEST_F(ItemEffectsPicture, BothSizesFaceEachCameraInTheirPaletteColours) {
    const Camera cameras[] = {{"ahead, from the origin", {0, 0, 0}, false},
                              {"a quarter turn, from x 300", {300, 0, 0}, true}};
    for (const Camera& camera : cameras) {
        SCOPED_TRACE(camera.name);
        std::string skip, failure;
        const phc::test::PngImage picture = render(camera, skip, failure);
        if (!skip.empty()) {
            PHC_PEER_MISSING(skip);
        }
        ASSERT_TRUE(failure.empty()) << failure;
        ASSERT_EQ(picture.width, 320);
        ASSERT_EQ(picture.height, 240);
        const auto at = [&](int x, int y) {
            const uint8_t* p = picture.rgba.data() + (static_cast<size_t>(y) * picture.width + x) * 4;
            return std::array<int, 3>{p[0], p[1], p[2]};
        };
        const auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
            return std::abs(a[0] - b[0]) <= 10 && std::abs(a[1] - b[1]) <= 10 && std::abs(a[2] - b[2]) <= 10;
        };
        struct Sprite {
            const char* name;
            const double* position;
            int size;
            uint16_t left, right;
        };
        for (const Sprite& s : {Sprite{"16 x 16 projectile", kSmall, 16, kRed, kGreen},
                                Sprite{"32 x 32 hit effect", kLarge, 32, kBlue, kYellow}}) {
            SCOPED_TRACE(s.name);
            const std::array<int, 2> centre = project(camera, s.position);
            const int h = s.size / 2;
            int wrong = 0;
            // Inside, two pixels clear of the edges and of the seam: left
            // half colour 1, right half colour 2.
            for (int y = centre[1] - h + 2; y < centre[1] + h - 2; ++y) {
                for (int x = centre[0] - h + 2; x < centre[0] + h - 2; ++x) {
                    if (std::abs(x - centre[0]) < 2) {
                        continue;
                    }
                    const std::array<int, 3> want = rgb(x < centre[0] ? s.left : s.right);
                    if (!near(at(x, y), want) && ++wrong <= 3) {
                        ADD_FAILURE() << "at " << x << "," << y << ": " << at(x, y)[0] << " " << at(x, y)[1] << " "
                                      << at(x, y)[2];
                    }
                }
            }
            // A ring two pixels outside: the cleared black.
            for (int k = -h - 2; k <= h + 2; ++k) {
                for (const auto& p : {std::array<int, 2>{centre[0] + k, centre[1] - h - 3},
                                      std::array<int, 2>{centre[0] + k, centre[1] + h + 2},
                                      std::array<int, 2>{centre[0] - h - 3, centre[1] + k},
                                      std::array<int, 2>{centre[0] + h + 2, centre[1] + k}}) {
                    if (!near(at(p[0], p[1]), {0, 0, 0}) && ++wrong <= 3) {
                        ADD_FAILURE() << "outside at " << p[0] << "," << p[1] << ": " << at(p[0], p[1])[0] << " "
                                      << at(p[0], p[1])[1] << " " << at(p[0], p[1])[2];
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

}  // namespace item_effects_picture_test
