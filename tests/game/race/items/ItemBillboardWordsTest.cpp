// Every member of the camera-facing sprite family drawn once and compared word
// for word with the commands the SDK's macros make (built by the test
// fixture's encoder, not by the code under test): the render state, colour,
// texture block and palette, matrices, vertices and triangles of each; the
// item-steal trail's model call with its segments; the HUD sparkle's sprite.

#include <gtest/gtest.h>

#include <functional>
#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "tests/game/race/items/ItemEffectsTestSupport.h"

namespace item_billboard_words_test {

using namespace game;
namespace gbi = phc::test::gbi;
using gbi::Command;
using gbi::Microcode;
using World = phc::test::ItemEffectsWorld;
// Creates camera-facing race effects one at a time in a test world and checks the display list
// they write for viewport 0. The expected list is put together from small builders: a render-state
// prefix, one image and palette load, one quad per matrix and an optional suffix. The matrices lie
// in the frame's scratch memory, so a test first runs the frame, learns where that memory starts
// and then builds what it expects. Both lists are decoded before they are compared. The last test
// does the same for an effect that calls a model instead of drawing a quad.
constexpr int32_t kUnit = World::kUnit;

constexpr Command kLoadSync{0xE6000000, 0};
constexpr Command kTileSync{0xE8000000, 0};

void append(std::vector<Command>& to, const std::vector<Command>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Expected load of a square 4-bit image, texels wide and high, with its 16-colour palette. The
// image is loaded through tile 7 as 16-bit data and read through tile 0 as 4-bit data, so two
// tiles describe the same texture memory. The palette goes to word 256 of that memory, clear of
// the image.
std::vector<Command> imageBlock(uint32_t image, uint32_t palette, uint32_t texels) {
    // A side of 16 gives 64 words and a side of 32 gives 256; the block load takes the last index,
    // 63 or 255. A row fills texels / 16 64-bit words, one or two, which makes the load's row step
    // 2048 or 1024.
    const uint32_t words = texels * texels / 4;  // 16-bit words of a 4-bit image
    return {gbi::gsDPSetTextureImage(gbi::kFmtCi, gbi::kSiz16, 1, image),
            gbi::gsDPSetTile(gbi::kFmtCi, gbi::kSiz16, 0, 0, 7, 0, gbi::kClamp, 0, 0, gbi::kClamp, 0, 0),
            kLoadSync,
            gbi::gsDPLoadBlock(7, 0, 0, words - 1, 2048 / (texels / 16)),
            gbi::gsDPPipeSync(),
            gbi::gsDPSetTile(gbi::kFmtCi, gbi::kSiz4, texels / 16, 0, 0, 0, gbi::kClamp, 0, 0, gbi::kClamp, 0, 0),
            gbi::gsDPSetTileSize(0, 0, 0, texels - 1, texels - 1),
            gbi::gsDPSetTextureImage(gbi::kFmtRgba, gbi::kSiz16, 1, palette),
            kTileSync,
            gbi::gsDPSetTile(gbi::kFmtRgba, gbi::kSiz4, 0, 256, 7, 0, 0, 0, 0, 0, 0, 0),
            kLoadSync,
            gbi::gsDPLoadTLUTCmd(7, 15),
            gbi::gsDPPipeSync()};
}

// Flag 2 loads the effect's matrix over the current one and flag 0 multiplies the billboard matrix
// onto it, so the two cannot change places. The four vertices make two triangles that share the
// edge between 3 and 1.
std::vector<Command> quad(uint32_t matrix, uint32_t vertices) {
    return {gbi::gsSPMatrix(matrix, 2), gbi::gsSPMatrix(World::kBillboardMatrix, 0),
            gbi::gsSPVertex(Microcode::F3DEX, vertices, 4, 0), gbi::gsSP2Triangles(3, 2, 1, 3, 1, 0)};
}

// What a member writes: prefix, image, quads (one per matrix), suffix.
std::vector<Command> member(std::vector<Command> prefix, uint32_t image, uint32_t palette, uint32_t texels,
                            std::vector<uint32_t> matrices, uint32_t vertices, std::vector<Command> suffix = {}) {
    std::vector<Command> out = std::move(prefix);
    append(out, imageBlock(image, palette, texels));
    // The image is loaded once for all quads, but the vertices are loaded again for each one,
    // because a vertex is transformed by the matrix in force when it is loaded.
    for (const uint32_t m : matrices) {
        append(out, quad(m, vertices));
    }
    append(out, suffix);
    return out;
}

class BillboardWords : public ::testing::Test {
protected:
    BillboardWords() {
        world.memory.set_u32(racePlayerRecord(0) + race_player::drawPosition, static_cast<uint32_t>(5 * kUnit));
        initFixedTransform(rdram(), racePlayerRecord(0) + race_player::partTransforms);
    }
    uint8_t* rdram() { return world.rdram(); }
    // The meaning of userId depends on the effect: for the sparkles, the flash and the steal trail
    // it is the racer's index, for a break fragment it is the type, whose racer is written into
    // the task separately.
    uint32_t create(uint32_t init, uint32_t kind, uint32_t priority, uint32_t userId) {
        return createCallbackTaskWithUserIdPreservingArgs(rdram(), init, kind, priority, userId);
    }
    // A frame's commands of viewport 0 and the address of its first matrix
    // (every frame's display-list scratch starts at the same base).
    std::vector<Command> frameFrom(uint32_t& firstMatrix) {
        // Hands the matrix address back through the parameter, since the caller needs it together
        // with the commands to build the expected list.
        firstMatrix = menuRenderScratchBlockBase(rdram(), 0);
        return world.frame().front();
    }
    World world;
};

TEST_F(BillboardWords, EachMemberWritesItsOwnStateImageAndQuads) {
    constexpr uint32_t kFx = 28, kItems = 30;
    // The hit effect writes its state into the list itself, where the other members call a ready
    // display list. Colour and alpha are texel times shade in both cycles, and the blender mixes
    // the incoming colour by its alpha with the memory colour by one minus that alpha.
    const Command hitState[] = {
        gbi::gsSPTexture(0xFFFF, 0xFFFF, 0, 0, true),
        gbi::combine(
            {gbi::kTexel0, gbi::kZero, gbi::kShade, gbi::kZero, gbi::kTexel0, gbi::kZero, gbi::kShade, gbi::kZero},
            {gbi::kTexel0, gbi::kZero, gbi::kShade, gbi::kZero, gbi::kTexel0, gbi::kZero, gbi::kShade, gbi::kZero}),
        gbi::gsDPSetRenderMode(
            gbi::kAaEn | gbi::kZCmp | 0x40 | 0x80 | 0x100 | 0x800 | gbi::kForceBl |
            gbi::blender(0, gbi::kBlendIn, gbi::kBlendInAlpha, gbi::kBlendMemory, gbi::kBlendOneMinusA) |
            gbi::blender(1, gbi::kBlendIn, gbi::kBlendInAlpha, gbi::kBlendMemory, gbi::kBlendOneMinusA)),
    };
    // The start is a function so that the effect is created after the scheduler has been reset for
    // its row, and the expectation is one because the matrix address m is known only once the
    // frame has run.
    struct Row {
        const char* name;
        std::function<void()> start;  // creates the effect
        int framesBefore;             // frames run before the one compared
        std::function<std::vector<Command>(uint32_t m)> expected;
    };
    const std::vector<Row> rows = {
        {"hit effect (impact, kind 1)", [&] { spawnRaceItemImpactEffect(rdram(), 0, 0, 0, 1); }, 0,
         [&](uint32_t m) {
             return member({hitState[0], hitState[1], hitState[2]}, world.image_of(kFx, 28), world.palette_of(kFx, 28),
                           32, {m}, raceHitEffectQuad);
         }},
        {"projectile trail (kind 3)", [&] { spawnRaceItemProjectileTrailEffect(rdram(), 0, 0, 0, 3); }, 1,
         [&](uint32_t m) {
             // The trail draws nothing in its first frame, hence the one frame run before. In its
             // second the alpha is 0xC0, 192.
             return member({gbi::gsSPDisplayList(raceTrailRenderState), gbi::gsDPSetPrimColor(0xFFFFFFC0)},
                           world.image_of(kItems, 3), world.palette_of(kItems, 3), 16, {m}, raceProjectileTrailQuad);
         }},
        {"launch flash", [&] { create(addr::initRacePlayerShockEffect, 5, 4, 0); }, 0,
         [&](uint32_t m) {
             return member({gbi::gsSPDisplayList(raceBillboardRenderState)}, world.image_of(kFx, 54),
                           world.palette_of(kFx, 54), 16, {m}, raceShockQuad,
                           {gbi::gsSPDisplayList(raceBillboardRestoreState)});
         }},
        {"break fragment (type 2)",
         [&] {
             // The random byte sets how many frames the fragment waits; 0 lets it draw in its
             // first frame. The indices below must be written before that frame, as the init
             // function runs in it.
             world.next_random({0});
             const uint32_t t = create(addr::initRaceItemBreakParticle, 5, 2, 2);
             world.memory.set_u8(t + race_item_break_particle::racerIndex, 0);
             world.memory.set_u8(t + race_item_break_particle::particleIndex, 0);
         },
         0,
         [&](uint32_t m) {
             // The first update has already taken 16 off the starting alpha of 255, which leaves
             // 0xEF, 239.
             return member({gbi::gsSPDisplayList(raceTrailRenderState), gbi::gsDPSetPrimColor(0xFFFFFFEF)},
                           world.image_of(kFx, 12), world.palette_of(kFx, 12), 16, {m}, raceBreakParticleQuad);
         }},
        {"recovery sparkle", [&] { create(addr::initRacePlayerRecoverySparkle, 5, 2, 0); }, 0,
         [&](uint32_t m) {
             return member({gbi::gsSPDisplayList(raceSparkleRenderState)}, world.image_of(kFx, 47),
                           world.palette_of(kFx, 47), 32, {m}, raceRecoverySparkleQuad);
         }},
        {"yellow trick sparkles", [&] { create(addr::initRacePlayerYellowTrickSparkles, 5, 2, 0); }, 0,
         [&](uint32_t m) {
             // Two sparkles share one image load; a matrix takes 64 bytes, so the second one's
             // follows at m + 64.
             return member({gbi::gsSPDisplayList(raceSparkleRenderState)}, world.image_of(kFx, 57),
                           world.palette_of(kFx, 57), 16, {m, m + 64}, raceYellowTrickSparkleQuad);
         }},
        {"blue trick sparkles (palette 18)", [&] { create(addr::initRacePlayerBlueTrickSparkles, 5, 2, 0); }, 0,
         [&](uint32_t m) {
             return member({gbi::gsSPDisplayList(raceSparkleRenderState)}, world.image_of(kFx, 57),
                           world.palette_of(kFx, 18), 16, {m, m + 64}, raceBlueTrickSparkleQuad);
         }},
        {"burst text", [&] { spawnRaceUiBurstTextParticle(rdram(), 0, 0, 0, 1); }, 0,
         [&](uint32_t m) {
             return member({gbi::gsSPDisplayList(raceBurstTextRenderState)}, world.image_of(kFx, 39),
                           world.palette_of(kFx, 39), 32, {m}, raceBurstTextParticleQuad);
         }},
        {"alternate burst text", [&] { spawnRaceUiAltBurstTextParticle(rdram(), 0, 0, 0, 1); }, 0,
         [&](uint32_t m) {
             return member({gbi::gsSPDisplayList(raceAltBurstTextRenderState)}, world.image_of(kFx, 43),
                           world.palette_of(kFx, 43), 32, {m}, raceBurstTextParticleQuad);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The effect of the row before may still be alive after its one or two frames, so the
        // scheduler is started afresh to keep its commands out of this row's list.
        initCallbackTaskScheduler(rdram(), 1);
        row.start();
        for (int i = 0; i < row.framesBefore; ++i) {
            world.frame();
        }
        uint32_t first = 0;
        // The frame runs in a statement of its own because it fills first; inside the comparison
        // the order in which the arguments are evaluated would not be fixed.
        const std::vector<Command> words = frameFrom(first);
        EXPECT_EQ(gbi::decode_list(words), gbi::decode_list(row.expected(first)));
    }
}

TEST_F(BillboardWords, TheItemStealTrailCallsItsModelWithBothSegments) {
    const uint32_t racer = racePlayerRecord(2);
    world.memory.set_u32(racer + race_player::stateFlags, 0x00100000);
    createCallbackTaskWithUserIdPreservingArgs(rdram(), addr::initRaceUiItemStealTrailEffect, 0, 100, 2);
    EXPECT_TRUE(world.frame().front().empty()) << "nothing drawn in its first frame";
    uint32_t first = 0;
    const std::vector<Command> words = frameFrom(first);
    // Finds the current address of an asset's block from its slot, by way of the handle.
    const auto base = [&](uint32_t slot) {
        return getRelocatableHeapBlockBase(rdram(), getAssetHandle(rdram(), slot));
    };
    // The model's address 0x02003870 means offset 0x3870 in segment 2, so the segments have to be
    // set before the call. Unlike the sprites, the model is drawn with its own matrix alone,
    // without the billboard matrix.
    EXPECT_EQ(gbi::decode_list(words),
              gbi::decode_list({gbi::gsDPPipeSync(), gbi::gsSPSegment(2, base(10)), gbi::gsSPSegment(3, base(11)),
                                gbi::gsSPMatrix(first, 2), gbi::gsSPDisplayList(0x02003870)}));
}

}  // namespace item_billboard_words_test
