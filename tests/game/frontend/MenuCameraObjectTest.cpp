// The menu camera object through its two hooks on the continuation runtime:
// the view transform of the camera FrontEndSession names, against values
// worked out here from the camera's rules (the inverse orientation as Y
// rotation times X rotation, the orientation's rows, each product divided by
// 4096 on its own) with the game's sine table.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/frontend/MenuCameraObject.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/GameTasks.h"
#include "tests/game/frontend/SceneMathSupport.h"
#include "tests/game/kernel/DrawingTestSupport.h"

namespace {

using scene_math::cosine;
using scene_math::d;
using scene_math::sine;
using Matrix = std::array<std::array<int64_t, 3>, 3>;

constexpr uint32_t kCamera = game::raceCameras;
constexpr int32_t kFixedOne = 0x10000;

Matrix rotationX(int32_t a) {
    const int64_t s = sine(a), c = cosine(a);
    return {{{4096, 0, 0}, {0, c, s}, {0, -s, c}}};
}
Matrix rotationY(int32_t a) {
    const int64_t s = sine(a), c = cosine(a);
    return {{{c, 0, -s}, {0, 4096, 0}, {s, 0, c}}};
}
Matrix product(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = d(a[r][0] * b[0][c]) + d(a[r][1] * b[1][c]) + d(a[r][2] * b[2][c]);
    return out;
}
Matrix orientation(int32_t x, int32_t y) {
    const int64_t sx = sine(x), cx = cosine(x), sy = sine(y), cy = cosine(y);
    return {{{cy, 0, -sy}, {d(sx * sy), cx, d(sx * cy)}, {d(cx * sy), -sx, d(cx * cy)}}};
}

struct View {
    Matrix rotation;
    std::array<int32_t, 3> translation;
};

View expectedView(int16_t x, int16_t y, std::array<int32_t, 3> target, int32_t distance, int32_t ox, int32_t oy) {
    View view{product(rotationY(static_cast<int16_t>(-y)), rotationX(static_cast<int16_t>(-x))), {}};
    const Matrix o = orientation(x, y);
    for (int c = 0; c < 3; ++c) {
        const int64_t v = d(int64_t{ox} * o[0][c]) + d(int64_t{oy} * o[1][c]) + d(-int64_t{distance} * o[2][c]);
        view.translation[c] = static_cast<int32_t>(v - target[c]);
    }
    return view;
}

class MenuCamera : public ::testing::Test, public drawing_test::DrawingWorld {
protected:
    MenuCamera() {
        scene_math::writeSineTable(memory);
        memory.set_u32(game::frontEndSession + game::front_end_session::menuCamera, kCamera);
        memory.set_bytes(kCamera, std::vector<uint8_t>(0xB0, 0x77));  // the view transform is rebuilt whole
    }

    void place(int16_t x, int16_t y, std::array<int32_t, 3> target, int32_t distance) {
        memory.set_u16(kCamera + game::race_camera::pitch, static_cast<uint16_t>(x));
        memory.set_u16(kCamera + game::race_camera::yaw, static_cast<uint16_t>(y));
        for (uint32_t c = 0; c < 3; ++c)
            memory.set_u32(kCamera + game::race_camera::position + 4 * c, target[c]);
        memory.set_u32(kCamera + game::race_camera::distance, static_cast<uint32_t>(distance));
    }

    void expectView(const View& view) {
        for (uint32_t r = 0; r < 3; ++r)
            for (uint32_t c = 0; c < 3; ++c)
                EXPECT_EQ(memory.s16(kCamera + 0x30 + 2 * (3 * r + c)), view.rotation[r][c]) << r << "," << c;
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_EQ(memory.s32(kCamera + 0x44 + 4 * c), view.translation[c]) << "translation " << c;
    }

    // Runs a hook as the race camera's update does: through the runtime,
    // without arguments; the stack pointer comes back as it went in.
    void runHook(phc::continuation::FunctionId hook) {
        const relux_context after = call(hook);
        EXPECT_EQ(phc::guest::low32(after.r[phc::guest::sp]), drawing_test::kStackPointer);
    }
};

TEST_F(MenuCamera, WithAnglesZeroTheViewIsTheIdentityAtTheDistanceBehindTheTarget) {
    place(0, 0, {3 * kFixedOne, -5 * kFixedOne, 7 * kFixedOne}, 100 * kFixedOne);
    runHook(game::fn::updateMenuCameraObjectLookAtOriginCallback);
    expectView({{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}},
                {-3 * kFixedOne, 5 * kFixedOne, -100 * kFixedOne - 7 * kFixedOne}});
}

TEST_F(MenuCamera, AQuarterTurnAboutYPutsTheCameraAlongX) {
    place(0, 1024, {3 * kFixedOne, -5 * kFixedOne, 7 * kFixedOne}, 100 * kFixedOne);
    runHook(game::fn::updateMenuCameraObjectLookAtOriginCallback);
    // The orientation's third row is (4096, 0, 0).
    expectView({{{{0, 0, 4096}, {0, 4096, 0}, {-4096, 0, 0}}},
                {-100 * kFixedOne - 3 * kFixedOne, 5 * kFixedOne, -7 * kFixedOne}});
}

TEST_F(MenuCamera, TheEndingsTargetOffsetLowersTheViewBy74Units) {
    memory.set_words(game::menuCameraTargetOffset, {0, 0xFFB60000u, 0});
    place(0, 0, {3 * kFixedOne, -5 * kFixedOne, 7 * kFixedOne}, 0x05D24000);
    runHook(game::fn::updateMenuCameraObjectWithTargetOffsetCallback);
    expectView({{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}},
                {-3 * kFixedOne, -74 * kFixedOne + 5 * kFixedOne, -0x05D24000 - 7 * kFixedOne}});
    // The look-at-origin hook ignores the offset.
    runHook(game::fn::updateMenuCameraObjectLookAtOriginCallback);
    EXPECT_EQ(memory.s32(kCamera + 0x48), 5 * kFixedOne);
}

TEST_F(MenuCamera, AnyAnglesAndOffsetFollowTheRulesExactly) {
    struct Case {
        int16_t x, y;
        int32_t ox, oy, distance;
    };
    const Case cases[] = {
        {300, -1100, 5 * kFixedOne, -74 * kFixedOne, 0x05D24000},
        {0x0FC0, 2047, 0, -74 * kFixedOne, 0x05D24000},
        {-4000, 3333, -kFixedOne / 3, 12345, 0x7FFF0000},
        {2048, 2048, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        memory.set_words(game::menuCameraTargetOffset, {static_cast<uint32_t>(c.ox), static_cast<uint32_t>(c.oy), 0});
        place(c.x, c.y, {kFixedOne / 2, -9 * kFixedOne, 40 * kFixedOne}, c.distance);
        runHook(game::fn::updateMenuCameraObjectWithTargetOffsetCallback);
        expectView(expectedView(c.x, c.y, {kFixedOne / 2, -9 * kFixedOne, 40 * kFixedOne}, c.distance, c.ox, c.oy));
    }
}

// The board select that installs the look-at-origin hook on every race camera
// and runs each camera's update runs in tests/game/screens/boards/.

}  // namespace
