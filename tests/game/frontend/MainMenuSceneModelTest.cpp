// The menu scene model actor: creation from the character's assets over a
// scripted cartridge, animation frames from a bank written here, the 14 world
// transforms against values worked out from the actor's rules (and against a
// double-precision model of the same rotations), the draws' commands, and a
// slot whose record found no room.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/frontend/MainMenuSceneModel.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/racer/RacerDrawing.h"
#include "tests/fixtures/HuffmanAssetEncoder.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/fixtures/ScriptedCartridge.h"
#include "tests/game/frontend/SceneMathSupport.h"
#include "tests/game/kernel/DrawingTestSupport.h"

namespace {

namespace sm = game::scene_model;
using phc::test::gbi::Command;
using scene_math::cosine;
using scene_math::d;
using scene_math::sine;
using Matrix = std::array<std::array<int64_t, 3>, 3>;

// Slot 2 puts the record in heap slot 47, asset A in slot 53 and asset B in slot 59 (bases 45, 51
// and 57). Being nonzero, it shows up code that forgets to add the slot.
constexpr int16_t kSlot = 2;
// Character 1 reads the second row of each per-character table, so a wrong row stride cannot go
// unnoticed as it would with row 0.
constexpr int16_t kCharacter = 1;
// One world unit in 16.16 fixed point, the scale of the positions and part offsets. Rotation
// entries use 4096 for one instead.
constexpr int32_t kUnit = 0x10000;

// ---- The rules, worked out here ----

Matrix localRotation(int32_t a, int32_t b, int32_t c) {
    // A part's own X, then Y, then Z rotation. The products sa * sb and ca * sb are divided before
    // they are used again, and every later product is divided on its own before the sum. Dividing
    // a sum once instead could change the last bit, and expectWorld compares exactly.
    const int64_t sa = sine(a), ca = cosine(a), sb = sine(b), cb = cosine(b), sc = sine(c), cc = cosine(c);
    const int64_t u = d(sa * sb), v = d(ca * sb);
    return {{{d(cb * cc), d(cb * sc), -sb},
             {d(u * cc) + d(ca * -sc), d(cc * ca) + d(u * sc), d(sa * cb)},
             {d(sc * sa) + d(v * cc), d(cc * -sa) + d(v * sc), d(ca * cb)}}};
}

// The kernel's Z-X-Y rotation of the model angles, each sum of two products divided once.
Matrix rootRotation(int32_t x, int32_t y, int32_t z) {
    // With x and z zero this reduces to rows (cy, 0, -sy), (0, 4096, 0), (sy, 0, cy). A y of 1024
    // then gives the quarter-turn matrix that a test below writes out by hand.
    const int64_t sx = sine(x), cx = cosine(x), sy = sine(y), cy = cosine(y), sz = sine(z), cz = cosine(z);
    const int64_t u = d(sz * sx), v = d(cz * sx);
    return {{{d(cz * cy + u * sy), d(sz * cx), d(u * cy - cz * sy)},
             {d(v * sy - sz * cy), d(cz * cx), d(v * cy + sy * sz)},
             {d(sy * cx), -sx, d(cx * cy)}}};
}

struct World {
    Matrix m;
    std::array<int32_t, 3> t;
};

// The rotation is local times root, but the offset goes through the root alone. A part's own
// angles therefore never move its origin, and no other part's transform enters into it.
World worldOf(const Matrix& local, const Matrix& root, std::array<int32_t, 3> offset, std::array<int32_t, 3> position) {
    World w{};
    // Here the three products are summed before the one division, unlike in localRotation, where
    // each product is divided first.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            w.m[r][c] = d(local[r][0] * root[0][c] + local[r][1] * root[1][c] + local[r][2] * root[2][c]);
    for (int c = 0; c < 3; ++c) {
        // The sum needs 64 bits: an offset of 8 units times a matrix entry of 4096 is already
        // 2^31, one more than an int32_t holds.
        const int64_t sum =
            int64_t{offset[0]} * root[0][c] + int64_t{offset[1]} * root[1][c] + int64_t{offset[2]} * root[2][c];
        // The addition is done unsigned so that a sum out of range wraps, as a 32-bit register
        // does, where signed overflow would be undefined behaviour.
        w.t[c] = static_cast<int32_t>(static_cast<uint32_t>(position[c]) + static_cast<uint32_t>(d(sum)));
    }
    return w;
}

// The same rotations in double precision: X then Y then Z for a part, Z then
// X then Y for the root (row vectors).
using DMatrix = std::array<std::array<double, 3>, 3>;
// With row vectors the left factor applies first, so dmul(dx, dy) turns about X and then about Y.
DMatrix dmul(const DMatrix& a, const DMatrix& b) {
    DMatrix out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
    return out;
}
// A full turn is 4096 angle steps, so 1024 gives pi / 2. Values outside one turn need no
// reduction, since std::sin and std::cos are periodic.
double radians(int32_t a) { return 2.0 * std::numbers::pi * a / 4096.0; }
DMatrix dx(int32_t a) {
    const double s = std::sin(radians(a)), c = std::cos(radians(a));
    return {{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
}
// The signs follow the row-vector convention: dy(1024) takes (1, 0, 0) to (0, 0, -1), the same way
// round as rootRotation.
DMatrix dy(int32_t a) {
    const double s = std::sin(radians(a)), c = std::cos(radians(a));
    return {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
}
DMatrix dz(int32_t a) {
    const double s = std::sin(radians(a)), c = std::cos(radians(a));
    return {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
}

// ---- The world: heap, scratch and a frame, the sine table, a model ----

class SceneModel : public ::testing::Test, public drawing_test::DrawingWorld {
protected:
    // The sine table has to be in guest memory before any transform is computed. The display list
    // entries are made distinct, so a draw that picks the wrong part or board gives a different
    // command word.
    SceneModel() {
        scene_math::writeSineTable(memory);
        // The character's part display lists and the board's.
        for (uint32_t p = 0; p < 13; ++p) {
            // Each character's row holds 13 pointers of 4 bytes, hence the stride of 52. Entry p
            // belongs to part p + 1, because part 0 has no body display list: entry 0 is
            // 0x02000100 and entry 12 is 0x02000400.
            memory.set_u32(game::menuSceneModelPartDisplayLists + 52 * kCharacter + 4 * p, 0x02000100u + 0x40 * p);
        }
        for (uint32_t b = 0; b < 8; ++b)
            memory.set_u32(game::raceBoardDisplayListTable + 4 * b, 0x02009000u + b);
    }

    uint8_t* ram() { return rdram(); }
    // A record in slot 45 + kSlot, as creation leaves it, with assets A and B.
    uint32_t makeModel() {
        // Stands in for creation without a cartridge. The record is all zeros apart from its slot
        // and character, so position, model angles, part angles and offsets start at zero unless a
        // test sets them. The parent bytes stay zero too.
        assetA = menu_test::placeInSlot(rdram(), game::sceneModelAssetASlot(kSlot), std::vector<uint8_t>(64, 1));
        assetB = menu_test::placeInSlot(rdram(), game::sceneModelAssetBSlot(kSlot), std::vector<uint8_t>(64, 2));
        const uint32_t record =
            menu_test::placeInSlot(rdram(), game::sceneModelRecordSlot(kSlot), std::vector<uint8_t>(sm::size, 0));
        memory.set_u16(record + sm::slot, kSlot);
        memory.set_u16(record + sm::character, kCharacter);
        return record;
    }
    // Writes a part's inputs: three 16-bit angles at +2, +4 and +6, then three 32-bit 16.16
    // offsets at +8, +12 and +16. The world transform is untouched until the update function runs.
    void setPart(uint32_t record, uint32_t i, std::array<int16_t, 3> angles, std::array<int32_t, 3> offset) {
        for (uint32_t k = 0; k < 3; ++k) {
            memory.set_u16(sm::part(record, i) + 2 + 2 * k, static_cast<uint16_t>(angles[k]));
            memory.set_u32(sm::part(record, i) + 8 + 4 * k, static_cast<uint32_t>(offset[k]));
        }
    }
    // Compares one part's world transform exactly. The nine 16-bit entries lie row by row and end
    // at 0x12, while the translation's three words start at 0x14, so two bytes between them go
    // unchecked.
    void expectWorld(uint32_t record, uint32_t i, const World& w) {
        SCOPED_TRACE(::testing::Message() << "part " << i);
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t c = 0; c < 3; ++c)
                EXPECT_EQ(memory.s16(sm::world(record, i) + 2 * (3 * r + c)), w.m[r][c]) << r << "," << c;
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_EQ(memory.s32(sm::world(record, i) + 0x14 + 4 * c), w.t[c]) << c;
    }

    // A bank with animation 0 of three frames and animation 1 of one frame:
    // frame f gives part i the offset (100 f + i, -(i + 1)(f + 1), 32) and the
    // angles (10 f + i, 2000 + i, -f).
    uint32_t makeBank() {
        // The bank opens with one 32-bit offset per animation, counted in halfwords from the
        // bank's start. Each animation is a frame count followed by its frames, all big-endian as
        // the guest reads them.
        std::vector<uint8_t> bank;
        const auto put16 = [&](int32_t v) {
            bank.push_back(static_cast<uint8_t>(v >> 8));
            bank.push_back(static_cast<uint8_t>(v));
        };
        const auto put32 = [&](int32_t v) {
            put16(v >> 16);
            put16(v & 0xFFFF);
        };
        // Animation 1 follows the 8-byte offset table, animation 0's 2-byte count and its three
        // frames. The loops below write 28 triples of halfwords, 168 bytes a frame, so it starts
        // at byte 514 and its table entry is 257.
        const uint32_t second = 8 + 2 + 3 * sm::kFrameSize;
        put32(8 / 2);
        put32(static_cast<int32_t>(second / 2));
        for (int32_t frames : {3, 1}) {
            put16(frames);
            for (int32_t f = 0; f < frames; ++f) {
                // A frame holds all 14 offsets first and then all 14 angle triples, whereas a part
                // record keeps its angles before its offset.
                for (int32_t i = 0; i < 14; ++i) {
                    put16(100 * f + i);
                    put16(-(i + 1) * (f + 1));
                    put16(32);
                }
                for (int32_t i = 0; i < 14; ++i) {
                    put16(10 * f + i);
                    put16(2000 + i);
                    put16(-f);
                }
            }
        }
        return menu_test::placeInSlot(rdram(), game::kSceneModelAnimationBankSlot, bank);
    }
    // Checks that all 14 parts hold frame f of the bank from makeBank. Offsets are scaled by 2048
    // and angles are copied as they are: for frame 2, part 3, the stored 203 becomes 203 * 2048 =
    // 415744.
    void expectFrame(uint32_t record, int32_t f) {
        SCOPED_TRACE(::testing::Message() << "frame " << f);
        for (uint32_t i = 0; i < 14; ++i) {
            const uint32_t part = sm::part(record, i);
            EXPECT_EQ(memory.s32(part + 8), (100 * f + static_cast<int32_t>(i)) << 11);
            EXPECT_EQ(memory.s32(part + 12), -(static_cast<int32_t>(i) + 1) * (f + 1) * 2048);
            EXPECT_EQ(memory.s32(part + 16), 65536) << "a frame value of 32 is one unit";
            EXPECT_EQ(memory.s16(part + 2), 10 * f + static_cast<int32_t>(i));
            EXPECT_EQ(memory.s16(part + 4), 2000 + static_cast<int32_t>(i));
            EXPECT_EQ(memory.s16(part + 6), -f);
        }
    }

    // Guest addresses set by makeModel, which the draw tests expect to find in the segment
    // commands. They stay zero in tests that do not call it.
    uint32_t assetA = 0;
    uint32_t assetB = 0;
};

// Covers both ways to advance an animation. Stepping reports 1 with the last frame and then holds
// that pose, while looping goes from the last frame straight to the first.
TEST_F(SceneModel, AThreeFrameAnimationStepsThroughItsFramesOnceAndLoopsWithPeriodThree) {
    const uint32_t record = makeModel();
    makeBank();
    game::setMainMenuSceneModelAnimation(ram(), kSlot, 0);
    EXPECT_EQ(memory.s16(record + sm::frameCount), 3);
    // Starting sets this to one more than the frame count, 4 for three frames, and leaves the
    // parts as they were until the first step.
    EXPECT_EQ(memory.s16(record + sm::framesLeft), 4);
    EXPECT_EQ(memory.s32(sm::part(record, 0) + 8), 0) << "starting applies nothing";
    // The 1 comes with the step that applies frame 2, not with the call after it, so a caller sees
    // the end while the last pose is already in place.
    const int32_t results[] = {0, 0, 1};
    for (int32_t f = 0; f < 3; ++f) {
        // Through the runtime: the result comes back in v0.
        EXPECT_EQ(phc::guest::low32(call(game::fn::stepMainMenuSceneModelAnimation, {kSlot}).r[phc::guest::v0]),
                  static_cast<uint32_t>(results[f]));
        expectFrame(record, f);
    }
    EXPECT_EQ(game::stepMainMenuSceneModelAnimation(ram(), kSlot), 1);
    expectFrame(record, 2);  // the last pose stays
    // The pointer rests just past the third frame, and the extra step did not push it further.
    // Moving on would read beyond the animation's own data.
    EXPECT_EQ(memory.u32(record + sm::nextFrame), memory.u32(record + sm::firstFrame) + 3 * sm::kFrameSize);

    // Starting again rewinds the finished animation. Seven calls cross the wrap twice, so a
    // skipped or repeated frame at either crossing would show.
    game::setMainMenuSceneModelAnimation(ram(), kSlot, 0);
    for (int32_t f : {0, 1, 2, 0, 1, 2, 0}) {
        game::loopMainMenuSceneModelAnimation(ram(), kSlot);
        expectFrame(record, f);
    }
}

TEST_F(SceneModel, WithAllAnglesZeroEveryWorldRotationIsTheIdentityAndTranslationsAreTheOffsets) {
    const uint32_t record = makeModel();
    // The offset of 77 is far below one unit. It must come through unchanged because 77 * 4096
    // divided by 4096 is exact, so the identity case loses no precision.
    for (uint32_t i = 0; i < 14; ++i)
        setPart(record, i, {0, 0, 0}, {static_cast<int32_t>(i) * kUnit, -3 * kUnit, 77});
    game::updateMainMenuSceneModelTransforms(ram(), record);
    for (uint32_t i = 0; i < 14; ++i) {
        expectWorld(record, i,
                    {{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}}, {static_cast<int32_t>(i) * kUnit, -3 * kUnit, 77}});
    }
}

TEST_F(SceneModel, AQuarterTurnAboutYCarriesXOntoMinusZAndZOntoX) {
    const uint32_t record = makeModel();
    // The angles are passed in x, y, z order, and 1024 of 4096 steps is the quarter turn. The part
    // angles stay zero, so every world rotation equals the root's.
    game::setMainMenuSceneModelRotation(ram(), kSlot, 0, 1024, 0);
    setPart(record, 1, {0, 0, 0}, {5 * kUnit, 0, 0});
    setPart(record, 2, {0, 0, 0}, {0, 0, 7 * kUnit});
    game::updateMainMenuSceneModelTransforms(ram(), record);
    const Matrix quarter = {{{0, 0, -4096}, {0, 4096, 0}, {4096, 0, 0}}};
    expectWorld(record, 1, {quarter, {0, 0, -5 * kUnit}});
    expectWorld(record, 2, {quarter, {7 * kUnit, 0, 0}});
}

// The integer rules pin every bit, and the double-precision model guards against a mistake in the
// rules themselves, such as a wrong axis order, that the exact comparison would accept if the code
// shared it.
TEST_F(SceneModel, AnyPoseFollowsTheRulesExactlyAndADoublePrecisionModelClosely) {
    const uint32_t record = makeModel();
    const std::array<int32_t, 3> position = {3 * kUnit + 123, -kUnit / 2, 40 * kUnit};
    const std::array<int16_t, 3> model = {200, 900, -333};
    game::setMainMenuSceneModelPosition(ram(), kSlot, position[0], position[1], position[2]);
    game::setMainMenuSceneModelRotation(ram(), kSlot, model[0], model[1], model[2]);
    std::array<std::array<int16_t, 3>, 14> angles{};
    std::array<std::array<int32_t, 3>, 14> offsets{};
    for (int32_t i = 0; i < 14; ++i) {
        // The angles leave the range of a single turn on purpose: part 13 gets a y of 4643, so the
        // sine lookup has to wrap, and negative values are covered as well.
        angles[i] = {static_cast<int16_t>(300 * i - 1700), static_cast<int16_t>(-700 + 411 * i),
                     static_cast<int16_t>(1500 - 97 * i)};
        // These offsets are not whole units and take both signs, so the rounding of negative
        // products matters to the exact comparison.
        offsets[i] = {(i - 7) * kUnit + 999 * i, 2 * kUnit - 3001 * i, -kUnit * i / 3};
        setPart(record, static_cast<uint32_t>(i), angles[i], offsets[i]);
    }
    // Through the runtime, as the queueing functions' callers reach it.
    call(game::fn::updateMainMenuSceneModelTransforms, {record});

    // One root matrix serves all 14 parts. It depends only on the model's angles, not on any part.
    const Matrix root = rootRotation(model[0], model[1], model[2]);
    const DMatrix droot = dmul(dmul(dz(model[2]), dx(model[0])), dy(model[1]));
    for (uint32_t i = 0; i < 14; ++i) {
        const World w = worldOf(localRotation(angles[i][0], angles[i][1], angles[i][2]), root, offsets[i], position);
        expectWorld(record, i, w);
        const DMatrix dw = dmul(dmul(dmul(dx(angles[i][0]), dy(angles[i][1])), dz(angles[i][2])), droot);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                // Allows eight steps of 1/4096, since each division and each table sine loses a
                // little and the errors add up through the products.
                EXPECT_NEAR(memory.s16(sm::world(record, i) + 2 * (3 * r + c)) / 4096.0, dw[r][c], 8.0 / 4096)
                    << "part " << i;
            }
        }
        for (int c = 0; c < 3; ++c) {
            double t = position[c];
            for (int k = 0; k < 3; ++k)
                t += offsets[i][k] * droot[k][c];
            // The tolerance is 40 units with matrix entries off by four steps, 40 * 65536 * 4 /
            // 4096 = 2560, plus 4 for rounding: 2564 in all, or about 0.04 of a unit.
            EXPECT_NEAR(memory.s32(sm::world(record, i) + 0x14 + 4 * c), t, 40.0 * kUnit * 4.0 / 4096 + 4)
                << "part " << i;
        }
    }
}

// ---- Drawing ----

// The body's commands as the draw appends them, with each part's matrix packed
// from its world transform.
std::vector<Command> bodyCommands(phc::test::GuestRdram& memory, uint32_t record, uint32_t assetA, uint32_t assetB,
                                  const std::vector<Command>& actual, size_t first) {
    // The parameter first is where the body starts in the actual list, 0 for a plain draw and 17
    // after the board's commands. Part 0 is left out of the loop, as it only carries the board.
    std::vector<Command> expected = {{0xE7000000, 0}, {0xBC000806, assetA}, {0xBC000C06, assetB}};
    for (uint32_t p = 1; p <= 13; ++p) {
        const size_t at = first + 3 + 2 * (p - 1);
        // The matrix address is taken from the actual command, because what matters is the content
        // it points at, checked below. A list that is too short yields 0 instead of a read past
        // its end.
        const uint32_t matrix = at < actual.size() ? actual[at].w1 : 0;
        expected.push_back({0x01020040, matrix});
        expected.push_back({0x06000000, 0x02000100u + 0x40 * (p - 1)});
        if (matrix != 0) {
            // The matrix in the scratch is the packing of the part's world transform.
            const uint32_t packed = 0x80250000;
            game::packFixedTransformMatrix(memory.rdram(), sm::world(record, p), packed);
            EXPECT_EQ(memory.bytes(matrix, 64), memory.bytes(packed, 64)) << "part " << p;
        }
    }
    return expected;
}

TEST_F(SceneModel, TheBodyDrawSetsTheSegmentsAndDrawsThirteenPartsUnderTheirMatrices) {
    const uint32_t record = makeModel();
    for (uint32_t i = 0; i < 14; ++i)
        setPart(record, i, {static_cast<int16_t>(100 * i), 0, 7}, {kUnit * static_cast<int32_t>(i), 0, 0});
    game::addMainMenuSceneModelDrawCallback(ram(), kSlot);
    // Queued on the scene-layer queue: the draw function and the record.
    const uint32_t node = memory.u32(game::sceneModelRenderQueue);
    // Stops the test here if nothing was queued, since the next checks read through the node
    // pointer.
    ASSERT_NE(node, 0u);
    EXPECT_EQ(memory.u32(node + 4), game::addr::drawMainMenuSceneModel);
    EXPECT_EQ(memory.u32(node + 8), record);
    EXPECT_EQ(memory.u16(record + sm::viewport), 0);

    // The draw compares this index with the viewport stored in the record, which queueing has just
    // set to 0. A mismatch would leave the list empty.
    memory.set_u8(game::currentViewportIndex, 0);
    call(game::fn::drawMainMenuSceneModel, {record});
    const std::vector<Command> drawn = words();
    // Three opening commands, then a matrix and a display list for each of 13 parts, 29 in all.
    ASSERT_EQ(drawn.size(), 3u + 26u);
    EXPECT_EQ(drawn, bodyCommands(memory, record, assetA, assetB, drawn, 0));
}

// The same record is drawn twice with only the current viewport changed, so the difference between
// no commands and 29 comes from the viewport check alone.
TEST_F(SceneModel, ADrawForAnotherViewportAppendsNothingAndTheViewportVariantTargetsItsOwn) {
    const uint32_t record = makeModel();
    game::addMainMenuSceneModelDrawCallbackForViewport(ram(), kSlot, 1);
    EXPECT_EQ(memory.u16(record + sm::viewport), 1);
    memory.set_u8(game::currentViewportIndex, 0);
    game::drawMainMenuSceneModel(ram(), record);
    EXPECT_TRUE(words().empty());
    memory.set_u8(game::currentViewportIndex, 1);
    game::drawMainMenuSceneModel(ram(), record);
    EXPECT_EQ(words().size(), 29u);
    // The other add functions always target viewport 0.
    game::addMainMenuSceneModelDrawCallbackForViewport0(ram(), kSlot);
    // The record still held viewport 1 from the earlier call, so a 0 here proves that this
    // function writes the field.
    EXPECT_EQ(memory.u16(record + sm::viewport), 0);
}

TEST_F(SceneModel, WithTheScratchFullOnlyThePipeSyncAndTheSegmentsAreAppended) {
    const uint32_t record = makeModel();
    game::addMainMenuSceneModelDrawCallback(ram(), kSlot);
    // Leave less than one matrix of display-list scratch.
    const uint32_t base = memory.u32(game::displayListScratchBase);
    // This leaves 60 bytes of the 32768, four short of a 64-byte matrix. Each part's display list
    // must be dropped along with its matrix, or it would be drawn under whatever matrix was loaded
    // before.
    memory.set_u32(game::displayListScratchCursor, base + 32768 - 60);
    game::drawMainMenuSceneModel(ram(), record);
    EXPECT_EQ(words(), (std::vector<Command>{{0xE7000000, 0}, {0xBC000806, assetA}, {0xBC000C06, assetB}}));
}

TEST_F(SceneModel, TheBoardCarryingDrawPutsTheBoardUnderPartZeroBeforeTheBody) {
    const uint32_t record = makeModel();
    const uint32_t boardAsset =
        menu_test::placeInSlot(rdram(), game::kRaceBoardModelAssetSlot, std::vector<uint8_t>(32, 3));
    setPart(record, 0, {0, 512, 0}, {0, -kUnit, 0});
    // Model 5 and texture 9 go into the record for the later draw to read. The fourth argument has
    // to leave both fields alone.
    call(game::fn::addMainMenuSceneModelTexturedDrawCallbackWithUnusedArg,
         {static_cast<uint32_t>(kSlot), 5, 9, 0xDEAD});
    EXPECT_EQ(memory.s16(record + sm::boardModel), 5);
    EXPECT_EQ(memory.s16(record + sm::boardTexture), 9);
    const uint32_t node = memory.u32(game::sceneModelRenderQueue);
    EXPECT_EQ(memory.u32(node + 4), game::addr::drawTexturedMainMenuSceneModel);

    // The board texture table: ten entries, entry 9's image at +0x100 with palette 2.
    std::vector<uint8_t> textures(0x200, 0);
    // The table is big-endian: byte 7 is the low byte of the entry count, and entries of 8 bytes
    // start at offset 8. Entry 9 is at byte 80, where byte 82 set to 1 makes the image offset
    // 0x100 and byte 85 selects palette 2.
    textures[7] = 10;
    textures[8 + 8 * 9 + 2] = 0x01;
    textures[8 + 8 * 9 + 5] = 2;
    const uint32_t textureTable = menu_test::placeInSlot(rdram(), game::kRaceBoardTextureAssetSlot, textures);

    game::drawTexturedMainMenuSceneModel(ram(), record);
    const std::vector<Command> drawn = words();
    ASSERT_EQ(drawn.size(), 17u + 29u);
    EXPECT_EQ(drawn[0], (Command{0xE7000000, 0}));
    EXPECT_EQ(drawn[1], (Command{0xBC000806, boardAsset}));
    EXPECT_EQ(drawn[2].w0, 0x01020040u);
    EXPECT_EQ(drawn[3], (Command{0xFD500000, textureTable + 0x100}));
    // Palettes follow the ten entries, 32 bytes each, so palette 2 lies at 8 + 80 + 64 = 152 bytes
    // into the table.
    EXPECT_EQ(drawn[10], (Command{0xFD100000, textureTable + 8 + 8 * 10 + 32 * 2}));
    EXPECT_EQ(drawn[16], (Command{0x06000000, 0x02009005u}));
    const uint32_t packed = 0x80250000;
    game::packFixedTransformMatrix(rdram(), sm::world(record, 0), packed);
    EXPECT_EQ(memory.bytes(drawn[2].w1, 64), memory.bytes(packed, 64));
    // The board bound its own asset with the same 0xBC000806 command word that the body uses for
    // asset A. The body therefore has to set its segments again, and it is compared in full from
    // index 17.
    const std::vector<Command> body(drawn.begin() + 17, drawn.end());
    EXPECT_EQ(body, bodyCommands(memory, record, assetA, assetB, drawn, 17));
}

// ---- Creation ----

class SceneModelCreation : public SceneModel {
protected:
    // Tests place ROM data here before calling the init function. They do not call makeModel, so
    // the record and asset slots are filled by creation itself.
    phc::test::ScriptedCartridge cartridge;
};

// Asset A lies on the cartridge as plain bytes and asset B in coded form, so the test covers both
// ways of loading. Block B must hold the 200 decoded bytes, not the coded ones.
TEST_F(SceneModelCreation, CreationLoadsBothAssetsAndPosesThePartsAtTheRestSkeleton) {
    const std::vector<uint8_t> a(96, 0x3C);
    std::vector<uint8_t> b(200);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> bCoded = phc::test::encode_compressed_asset(b, 0);
    cartridge.place(0x4000, a);
    cartridge.place(0x8000, bCoded);
    // Each character has a start and an end ROM address, 8 bytes together. The end is exclusive:
    // 0x4000 to 0x4060 is 96 bytes.
    memory.set_words(game::menuSceneModelAssetARanges + 8 * kCharacter, {0x4000, 0x4000 + 96});
    memory.set_words(game::menuSceneModelAssetBRanges + 8 * kCharacter,
                     {0x8000, 0x8000 + static_cast<uint32_t>(bCoded.size())});
    const uint32_t rest = 0x80240000;
    memory.set_u32(game::menuSceneModelSkeletons + 4 * kCharacter, rest);
    // The rest skeleton is three signed halfwords per part, in whole units. Creation scales them
    // by 65536, not by the 2048 used for animation frames: part 3 holds (3, -3, 103), and its z
    // becomes 103 * 65536.
    for (uint32_t i = 0; i < 14; ++i) {
        memory.set_u16(rest + 6 * i + 0, static_cast<uint16_t>(i));
        memory.set_u16(rest + 6 * i + 2, static_cast<uint16_t>(-static_cast<int16_t>(i)));
        memory.set_u16(rest + 6 * i + 4, static_cast<uint16_t>(100 + i));
    }

    call(game::fn::initMainMenuSceneModel, {static_cast<uint32_t>(kSlot), static_cast<uint32_t>(kCharacter)});

    const uint32_t blockA = game::getRelocatableHeapBlockBase(rdram(), game::getAssetHandle(rdram(), 51 + kSlot));
    const uint32_t blockB = game::getRelocatableHeapBlockBase(rdram(), game::getAssetHandle(rdram(), 57 + kSlot));
    EXPECT_EQ(memory.bytes(blockA, 96), a);
    EXPECT_EQ(memory.bytes(blockB, 200), b);
    const uint32_t record = game::getMainMenuSceneModel(rdram(), kSlot);
    ASSERT_NE(record, 0u);
    EXPECT_EQ(memory.s16(record + sm::slot), kSlot);
    EXPECT_EQ(memory.s16(record + sm::character), kCharacter);
    // The parent index goes in each part's first byte, and 0xFF marks parts 0 and 1 as having
    // none. Part 12, for example, hangs from 3, then 2, then 1. The world transforms expected
    // above do not depend on these links.
    const uint8_t parents[14] = {0xFF, 0xFF, 1, 2, 1, 4, 1, 6, 6, 8, 6, 10, 3, 5};
    for (uint32_t i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        const uint32_t part = sm::part(record, i);
        EXPECT_EQ(memory.u8(part), parents[i]);
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(memory.s16(part + 2 + 2 * k), 0);
        EXPECT_EQ(memory.s32(part + 8), static_cast<int32_t>(i) * kUnit);
        EXPECT_EQ(memory.s32(part + 12), -static_cast<int32_t>(i) * kUnit);
        EXPECT_EQ(memory.s32(part + 16), static_cast<int32_t>(100 + i) * kUnit);
    }
}

// A failed creation has to leave a slot that every other function can be called on without effect,
// since callers get no record to test beforehand.
TEST_F(SceneModelCreation, WithoutRoomForTheRecordTheSlotStaysEmptyAndItsFunctionsDoNothing) {
    cartridge.place(0x4000, std::vector<uint8_t>(64, 1));
    const std::vector<uint8_t> bCoded = phc::test::encode_compressed_asset(std::vector<uint8_t>(64, 9), 0);
    // The room left below counts 64 bytes for the coded copy of B. A longer encoding would make
    // the asset load fail instead of the record.
    ASSERT_LE(bCoded.size(), 64u);
    cartridge.place(0x8000, bCoded);
    memory.set_words(game::menuSceneModelAssetARanges + 8 * kCharacter, {0x4000, 0x4040});
    memory.set_words(game::menuSceneModelAssetBRanges + 8 * kCharacter,
                     {0x8000, 0x8000 + static_cast<uint32_t>(bCoded.size())});
    memory.set_u32(game::menuSceneModelSkeletons + 4 * kCharacter, 0x80240000);
    // Leave room for the two assets and the coded copy, not for the record.
    const uint32_t top = memory.u32(game::relocatableHeapNextFreeAddress);
    const uint32_t room = game::relocatableHeapArena + game::relocatableHeapArenaSize - top;
    // The filler block takes all but 192 bytes of the arena. The record cannot fit in that, as its
    // 14 world transforms of 32 bytes alone come to 448.
    ASSERT_NE(game::allocRelocatableHeapBlock(rdram(), room - 3 * 64), game::kNoRelocatableHeapBlock);

    ::testing::internal::CaptureStderr();
    call(game::fn::initMainMenuSceneModel, {static_cast<uint32_t>(kSlot), static_cast<uint32_t>(kCharacter)});
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("scene model 2: no room"), std::string::npos) << log;
    // Only the record's slot is empty. Asset A was loaded before the record was attempted, and it
    // stays in its slot after the failure.
    EXPECT_EQ(game::getAssetHandle(rdram(), 45 + kSlot), game::kNoRelocatableHeapBlock);
    EXPECT_NE(game::getAssetHandle(rdram(), 51 + kSlot), game::kNoRelocatableHeapBlock);

    EXPECT_EQ(game::getMainMenuSceneModel(rdram(), kSlot), 0u);
    game::setMainMenuSceneModelAnimation(rdram(), kSlot, 0);
    // A result of 0 would keep a loop that steps until the animation ends running forever.
    EXPECT_EQ(game::stepMainMenuSceneModelAnimation(rdram(), kSlot), 1) << "an absent model's animation has ended";
    game::loopMainMenuSceneModelAnimation(rdram(), kSlot);
    game::setMainMenuSceneModelPosition(rdram(), kSlot, 1, 2, 3);
    game::setMainMenuSceneModelRotation(rdram(), kSlot, 1, 2, 3);
    game::addMainMenuSceneModelDrawCallback(rdram(), kSlot);
    game::addMainMenuSceneModelTexturedDrawCallback(rdram(), kSlot, 1, 1);
    // Covers both the plain and the textured add function. A queued node would carry a record
    // address of 0 into the draw.
    EXPECT_EQ(memory.u32(game::sceneModelRenderQueue), 0u) << "nothing queued";
}

}  // namespace
