// Viewport records: rectangle, visibility and clamping, the console viewport,
// the two projections of each configure member, the clear and fill requests,
// and what a reset keeps.

#include "game/kernel/ViewportConfiguration.h"

#include <gtest/gtest.h>

#include <bit>
#include <numbers>

#include "game/kernel/SdkMatrix.h"
#include "tests/game/kernel/DrawingTestSupport.h"

namespace {

using namespace game;
using drawing_test::DrawingWorld;

// Configures viewport records in simulated guest memory, through the C++ functions or as the guest
// calls them, and reads the results back by field offset. Expected projections are not written out
// as numbers: guPerspective builds one at this address for each check, and the two are compared
// bit for bit. Records persist between the calls of a test, so a later configure call must
// overwrite what an earlier one left.
constexpr uint32_t kExpected = 0x80200000;  // scratch for reference projections
constexpr float kAspect = 4.0f / 3.0f;

class ViewportConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The degree-to-radian factor is a double in guest memory and has to be there before a
        // projection is built. The distances after it all differ, so a member that read another's
        // distance would give a different matrix.
        world.memory.set_u64(kDegreesToRadiansAddress, std::bit_cast<uint64_t>(std::numbers::pi / 180.0));
        world.memory.set_f32(viewportFarSceneDistance, 3000.0f);
        world.memory.set_f32(fovViewportFarSceneDistance, 3100.0f);
        world.memory.set_f32(raceViewportFarSceneDistance, 3200.0f);
        world.memory.set_f32(menuViewportSceneDistance, 900.0f);
        world.memory.set_f32(menuViewportFarSceneDistance, 3400.0f);
        resetAllViewports(rdram());
    }
    uint8_t* rdram() { return world.rdram(); }
    // Read as signed, because an invisible viewport can keep a negative edge, such as right =
    // -150.
    int16_t field(uint32_t index, uint32_t offset) { return world.memory.s16(viewportRecord(index) + offset); }
    uint8_t flag(uint32_t index, uint32_t offset) { return world.memory.u8(viewportRecord(index) + offset); }

    // The viewport's projection and normalisation equal guPerspective's for
    // these parameters.
    void expectProjection(uint32_t index, uint32_t matrix, uint32_t norm, float fovy, float far) {
        // The matrix takes 64 bytes and the normalisation goes right after it. Near plane 10 and
        // scale 0.5 are shared by all the projections checked here.
        guPerspective(rdram(), kExpected, kExpected + 64, fovy, kAspect, 10.0f, far, 0.5f);
        const uint32_t record = viewportRecord(index);
        EXPECT_EQ(world.memory.bytes(record + matrix, 64), world.memory.bytes(kExpected, 64)) << far;
        EXPECT_EQ(world.memory.u16(record + norm), world.memory.u16(kExpected + 64)) << far;
    }

    DrawingWorld world;
};

TEST_F(ViewportConfigurationTest, RectanglesAreClampedToTheScreenAndOffScreenOnesAreInvisible) {
    struct Case {
        int32_t x, y;
        uint32_t width, height;
        int16_t left, top, right, bottom;
        uint8_t visible;
    };
    // Edges are the centre minus and plus half the size: 160 - 144 = 16 and 160 + 144 = 304. Left
    // and top are raised to 0 at least, right and bottom lowered to 319 and 239 at most, and
    // neither pair is limited the other way: at x = -200 left goes from -250 to 0 while right
    // stays -150.
    const Case cases[] = {
        {160, 120, 288, 208, 16, 16, 304, 224, 1},
        {160, 120, 320, 240, 0, 0, 319, 239, 1},       // far edges end on the last pixel
        {-200, 120, 100, 208, 0, 16, -150, 224, 0},    // right < 0: left clamped, right kept
        {160, 120, 289, 209, 16, 16, 304, 224, 1},     // odd sizes round their half down
        {480, 120, 100, 100, 430, 70, 319, 170, 0},    // left >= 320
        {160, 300, 100, 100, 110, 250, 210, 239, 0},   // top >= 240
        {160, -60, 100, 100, 110, 0, 210, -10, 0},     // bottom < 0
        {160, 120, 0x10140, 208, 0, 16, 319, 224, 1},  // width taken as 16 bits (320)
    };
    for (const Case& c : cases) {
        configureViewport(rdram(), {2, c.x, c.y, c.width, c.height, 320, 240, kAspect});
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << ", " << c.width << " x " << c.height);
        EXPECT_EQ(field(2, viewport::left), c.left);
        EXPECT_EQ(field(2, viewport::top), c.top);
        EXPECT_EQ(field(2, viewport::right), c.right);
        EXPECT_EQ(field(2, viewport::bottom), c.bottom);
        EXPECT_EQ(flag(2, viewport::visible), c.visible);
        // Set even for a rectangle wholly off screen; only the visible flag tells the two apart.
        EXPECT_EQ(flag(2, viewport::enabled), 1);
    }
}

TEST_F(ViewportConfigurationTest, TheConsoleViewportSpreadsTheProjectionOverTheScaleSize) {
    configureRaceViewport(rdram(), {0, 160, 120, 288, 208, 320, 240, kAspect});
    const uint32_t vp = viewportRecord(0) + viewport::consoleViewport;
    // Scale is the scale size times 2 and translate the centre times 4, since the console's
    // viewport counts in quarter pixels and scales from the centre: 320 * 2 = 640 and 160 * 4 =
    // 640. The rectangle's 288 x 208 plays no part.
    const int16_t expected[8] = {640, 480, 511, 0, 640, 480, 511, 0};
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(world.memory.s16(vp + 2 * i), expected[i]) << i;
    }
    configureRaceViewport(rdram(), {0, -3, 70, 288, 208, 0x1FFFF, 100, kAspect});
    EXPECT_EQ(world.memory.s16(vp + 8), -12) << "translate x = x * 4";
    EXPECT_EQ(world.memory.s16(vp + 10), 280);
    EXPECT_EQ(world.memory.u16(vp + 0), 0xFFFE) << "scale width taken as 16 bits, doubled";
    EXPECT_EQ(world.memory.s16(vp + 2), 200);
}

TEST_F(ViewportConfigurationTest, EachMemberUsesItsFieldOfViewAndFarDistances) {
    const ViewportPlacement placement{1, 160, 120, 288, 208, 320, 240, kAspect};
    configureViewport(rdram(), placement);
    // One record is configured four times, so each member has to replace both projections. Of the
    // near-scene distances only the menu's 900 is one that SetUp writes; 2800 and 1000 are not.
    expectProjection(1, viewport::sceneProjection, viewport::sceneNormalisation, 70.0f, 2800.0f);
    expectProjection(1, viewport::farSceneProjection, viewport::farSceneNormalisation, 70.0f, 3000.0f);
    configureRaceViewport(rdram(), placement);
    expectProjection(1, viewport::sceneProjection, viewport::sceneNormalisation, 70.0f, 1000.0f);
    expectProjection(1, viewport::farSceneProjection, viewport::farSceneNormalisation, 70.0f, 3200.0f);
    configureMenuViewport(rdram(), placement);
    expectProjection(1, viewport::sceneProjection, viewport::sceneNormalisation, 70.0f, 900.0f);
    expectProjection(1, viewport::farSceneProjection, viewport::farSceneNormalisation, 70.0f, 3400.0f);
    configureViewportWithFovAndFarClip(rdram(), placement, 45, 5000);
    expectProjection(1, viewport::sceneProjection, viewport::sceneNormalisation, 45.0f, 5000.0f);
    expectProjection(1, viewport::farSceneProjection, viewport::farSceneNormalisation, 45.0f, 3100.0f);
}

TEST_F(ViewportConfigurationTest, ArgumentsAfterTheFourthComeFromTheGuestStack) {
    // The aspect ratio goes as its float bits because the call takes 32-bit words. The field of
    // view has its upper half set to show that only the low 16 bits count: 0xFFFF003C gives 60
    // degrees.
    world.call(fn::configureViewportWithFovAndFarClip,
               {3, 160, 56, 288, 80, 320, 240, std::bit_cast<uint32_t>(kAspect), 0xFFFF0000u | 60, 4000});
    EXPECT_EQ(field(3, viewport::top), 16);
    EXPECT_EQ(field(3, viewport::bottom), 96);
    expectProjection(3, viewport::sceneProjection, viewport::sceneNormalisation, 60.0f, 4000.0f);
    world.call(fn::configureMenuViewport, {0, 100, 100, 50, 60, 320, 240, std::bit_cast<uint32_t>(kAspect)});
    EXPECT_EQ(field(0, viewport::left), 75);
    EXPECT_EQ(field(0, viewport::bottom), 130);
    expectProjection(0, viewport::farSceneProjection, viewport::farSceneNormalisation, 70.0f, 3400.0f);
}

TEST_F(ViewportConfigurationTest, ClearAndFillRequestsLastUntilAResetWhichKeepsTheRest) {
    configureViewport(rdram(), {1, 160, 120, 288, 208, 320, 240, kAspect});
    enableViewportClear(rdram(), 1);
    // Colour components keep their low byte, so 0x1FF becomes 0xFF and 0x280 becomes 0x80. The
    // same call raises the colourFill flag.
    world.call(fn::setViewportOverlayColor, {1, 0x1FF, 0x280, 0x7F});
    world.memory.set_u16(viewportRecord(1) + viewport::dimAlpha, 48);
    EXPECT_EQ(flag(1, viewport::depthClear), 1);
    EXPECT_EQ(flag(1, viewport::colourFill), 1);
    EXPECT_EQ(flag(1, viewport::fillColour + 0), 0xFF);
    EXPECT_EQ(flag(1, viewport::fillColour + 1), 0x80);
    EXPECT_EQ(flag(1, viewport::fillColour + 2), 0x7F);

    // The two 64-byte matrices lie next to each other, so 128 bytes from the scene projection take
    // in the far one too.
    const auto projections = world.memory.bytes(viewportRecord(1) + viewport::sceneProjection, 128);
    resetViewport(rdram(), 1);
    for (uint32_t offset = 0; offset < 7; ++offset)
        EXPECT_EQ(flag(1, offset), 0) << offset;
    EXPECT_EQ(field(1, viewport::dimAlpha), 0);
    EXPECT_EQ(field(1, viewport::left), 16) << "the rectangle stays";
    EXPECT_EQ(field(1, viewport::bottom), 224);
    EXPECT_EQ(world.memory.bytes(viewportRecord(1) + viewport::sceneProjection, 128), projections);
    EXPECT_EQ(field(1, viewport::consoleViewport + 0), 640) << "scale x stays";
}

}  // namespace
