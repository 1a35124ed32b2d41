// Viewport requests and the configure family: rectangle, visibility, console
// viewport and the two perspective projections of a viewport.

#include "game/kernel/ViewportConfiguration.h"

#include <bit>

#include "game/frame/GameFunctions.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/SdkMatrix.h"

namespace game {

namespace {

// The near plane and the scale go into both projections of each configure member; this field of
// view serves the three members that take none from the caller.
constexpr float kFieldOfView = 70.0f;
constexpr float kNearPlane = 10.0f;
constexpr float kProjectionScale = 0.5f;

// Sums and products on the low 32 bits, as the game's registers hold them.
constexpr int32_t add32(int32_t a, int32_t b) {
    // Unsigned arithmetic wraps where signed overflow would be undefined: 0x7FFFFFFF + 1 becomes
    // the most negative value.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t subtract32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr uint16_t lowHalf(uint32_t value) { return static_cast<uint16_t>(value); }

void placeViewport(uint8_t* rdram, const ViewportPlacement& p, float fovy, float sceneFar, float farSceneFar) {
    const uint32_t record = viewportRecord(p.index);
    const uint32_t vp = record + viewport::consoleViewport;
    // The console viewport counts in quarter pixels, so a centre of x = 160 is stored as 640.
    store(rdram, vp + console_viewport::translate[0], lowHalf(static_cast<uint32_t>(p.x) * 4));
    store(rdram, vp + console_viewport::translate[1], lowHalf(static_cast<uint32_t>(p.y) * 4));
    store(rdram, record + viewport::enabled, 1);
    // The scale is half the size in quarter pixels, hence times two: 320 gives 640. It comes from
    // its own pair of sizes, so the projected picture need not match the screen rectangle.
    store(rdram, vp + console_viewport::scale[0], lowHalf((p.scaleWidth & 0xFFFF) * 2));
    store(rdram, vp + console_viewport::scale[1], lowHalf((p.scaleHeight & 0xFFFF) * 2));

    // Only the low 16 bits count, and halving drops an odd pixel: a width of 321 gives 160 on each
    // side of the centre.
    const int32_t halfWidth = static_cast<int32_t>((p.width & 0xFFFF) / 2);
    const int32_t halfHeight = static_cast<int32_t>((p.height & 0xFFFF) / 2);
    int32_t right = add32(p.x, halfWidth);
    int32_t left = subtract32(p.x, halfWidth);
    int32_t top = subtract32(p.y, halfHeight);
    int32_t bottom = add32(p.y, halfHeight);

    // An edge exactly at 0 still counts as on screen on the right and bottom, while 320 and 240
    // are already outside on the left and top.
    const bool onScreen = !(right < 0 || bottom < 0 || left >= kScreenWidth || top >= kScreenHeight);
    store(rdram, record + viewport::visible, onScreen ? 1 : 0);
    // The far edges clamp to the last pixel, so a full-screen rectangle ends at
    // 319 and 239; the game keeps that.
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    if (right >= kScreenWidth)
        right = kScreenWidth - 1;
    if (bottom >= kScreenHeight)
        bottom = kScreenHeight - 1;
    // Each edge was clamped on one side only, so a hidden rectangle may stay inverted: x = -200
    // with width 320 stores left 0 and right -40. Readers must look at visible before using the
    // edges, as appendViewportDisplayLists does.
    store(rdram, record + viewport::left, lowHalf(static_cast<uint32_t>(left)));
    store(rdram, record + viewport::top, lowHalf(static_cast<uint32_t>(top)));
    store(rdram, record + viewport::right, lowHalf(static_cast<uint32_t>(right)));
    store(rdram, record + viewport::bottom, lowHalf(static_cast<uint32_t>(bottom)));

    // The two projections differ only in their far distance. Each also fills the normalisation
    // value that must be sent along with its own matrix, so the pairs must not be mixed.
    guPerspective(rdram, record + viewport::sceneProjection, record + viewport::sceneNormalisation, fovy, p.aspect,
                  kNearPlane, sceneFar, kProjectionScale);
    guPerspective(rdram, record + viewport::farSceneProjection, record + viewport::farSceneNormalisation, fovy,
                  p.aspect, kNearPlane, farSceneFar, kProjectionScale);
}

}  // namespace

void enableViewportClear(uint8_t* rdram, uint32_t index) {
    // This only records the request. beginViewport reads the byte without resetting it, so the
    // clear repeats each frame until the byte is set back.
    store(rdram, viewportRecord(index) + viewport::depthClear, 1);
}

void setViewportOverlayColor(uint8_t* rdram, uint32_t index, uint32_t red, uint32_t green, uint32_t blue) {
    const uint32_t record = viewportRecord(index);
    // The colour is kept with 8 bits per channel; beginViewport reduces it to 5 when it draws the
    // fill.
    store(rdram, record + viewport::colourFill, 1);
    store(rdram, record + viewport::fillColour[0], static_cast<uint8_t>(red));
    store(rdram, record + viewport::fillColour[1], static_cast<uint8_t>(green));
    store(rdram, record + viewport::fillColour[2], static_cast<uint8_t>(blue));
}

void configureViewport(uint8_t* rdram, const ViewportPlacement& placement) {
    // The far distance is read from guest memory at this call, so a later change to that cell has
    // no effect until the viewport is configured again.
    placeViewport(rdram, placement, kFieldOfView, 2800.0f, phc::guest::load(rdram, viewportFarSceneDistance));
}

void configureRaceViewport(uint8_t* rdram, const ViewportPlacement& placement) {
    placeViewport(rdram, placement, kFieldOfView, 1000.0f, phc::guest::load(rdram, raceViewportFarSceneDistance));
}

void configureMenuViewport(uint8_t* rdram, const ViewportPlacement& placement) {
    // Here both far distances come from guest cells, where the other members take the scene
    // distance from a constant or from the caller.
    placeViewport(rdram, placement, kFieldOfView, phc::guest::load(rdram, menuViewportSceneDistance),
                  phc::guest::load(rdram, menuViewportFarSceneDistance));
}

void configureViewportWithFovAndFarClip(uint8_t* rdram, const ViewportPlacement& placement, int16_t fovDegrees,
                                        int32_t farDistance) {
    // Integer to float conversions round in the current mode, as cvt.s.w does.
    placeViewport(rdram, placement, static_cast<float>(fovDegrees), static_cast<float>(farDistance),
                  phc::guest::load(rdram, fovViewportFarSceneDistance));
}

namespace {

// index, x, y, width in a0..a3; height, scaleWidth, scaleHeight and the aspect
// (a float's bits) in the fifth to eighth stack slots.
game::ViewportPlacement placementArgs(const uint8_t* rdram, const relux_context* ctx) {
    // The values follow the member order of ViewportPlacement, so reordering that struct would
    // silently swap arguments. The aspect's bits are reinterpreted, not converted.
    return {arg(ctx, 0),
            static_cast<int32_t>(arg(ctx, 1)),
            static_cast<int32_t>(arg(ctx, 2)),
            arg(ctx, 3),
            arg(rdram, ctx, 4),
            arg(rdram, ctx, 5),
            arg(rdram, ctx, 6),
            std::bit_cast<float>(arg(rdram, ctx, 7))};
}

}  // namespace

PHC_PLAIN_FUNCTION(enableViewportClear)
PHC_PLAIN_FUNCTION(setViewportOverlayColor)
PHC_PLAIN_ADAPTER(configureViewport) { game::configureViewport(rdram, placementArgs(rdram, ctx)); }
PHC_PLAIN_ADAPTER(configureRaceViewport) { game::configureRaceViewport(rdram, placementArgs(rdram, ctx)); }
PHC_PLAIN_ADAPTER(configureMenuViewport) { game::configureMenuViewport(rdram, placementArgs(rdram, ctx)); }
PHC_PLAIN_ADAPTER(configureViewportWithFovAndFarClip) {
    // Slots 8 and 9 follow the eight that placementArgs reads. The field of view keeps only its
    // low 16 bits, as a signed value.
    game::configureViewportWithFovAndFarClip(rdram, placementArgs(rdram, ctx), static_cast<int16_t>(arg(rdram, ctx, 8)),
                                             static_cast<int32_t>(arg(rdram, ctx, 9)));
}

}  // namespace game
