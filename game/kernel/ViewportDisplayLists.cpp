// The per-frame display-list assembly over the four viewports, the fog and the
// menu ASCII font reset. Commands are written in the game's exact order; only
// the set-up commands of a queue group depend on one of its queues holding a node.

#include "game/kernel/ViewportDisplayLists.h"

#include <cfenv>
#include <cmath>

#include "game/frame/GameFunctions.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/FunctionIds.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderScratch.h"
#include "game/kernel/ViewportConfiguration.h"

namespace game {

// Sets the host rounding mode from a value written to the guest FPU control
// register (the module frame's generated-code helper).
extern "C" void set_cop1_cs(uint32_t value);

namespace {

using gfx::appendCommand;

constexpr uint32_t kAsciiFontSlot = 6;
// Size and centre of the default drawing frame: 288 by 208 around (160, 120) spans 16 to 304
// across and 16 to 224 down.
constexpr int16_t kMenuWidth = 288;
constexpr int16_t kMenuHeight = 208;
constexpr int16_t kMenuOriginX = 160;
constexpr int16_t kMenuOriginY = 120;

constexpr uint32_t kPerspectiveNormalisation = 0xBC00000E;  // G_MOVEWORD, G_MW_PERSPNORM
constexpr uint32_t kFogPosition = 0xBC000008;               // G_MOVEWORD, G_MW_FOG
constexpr uint32_t kLoadProjection = 0x01030040;            // G_MTX_PROJECTION | G_MTX_LOAD
constexpr uint32_t kMultiplyProjection = 0x01010040;        // G_MTX_PROJECTION | G_MTX_MUL
constexpr uint32_t kLoadModelView = 0x01020040;             // G_MTX_MODELVIEW | G_MTX_LOAD
constexpr uint32_t kSetFillCycle = 0xBA001402;              // gDPSetCycleType(G_CYC_FILL)
constexpr uint32_t kFillCycle = 0x00300000;
constexpr uint32_t kSetRenderMode = 0xB900031D;  // gDPSetRenderMode(0, 0)
// The width field holds the width less one: 0x13F is 319. The same word serves the framebuffer and
// the depth buffer, since both are filled as 16-bit images.
constexpr uint32_t kColourImage16 = 0xFF10013F;  // RGBA, 16 bits, 320 wide
// The fill colour register covers two 16-bit pixels at once, so the depth value 0xFFFC appears
// twice.
constexpr uint32_t kFarthestDepthTwice = 0xFFFCFFFC;
constexpr uint32_t kUnitTextureSteps = 0x04000000;  // dsdx 1.0, dtdy 0

constexpr uint32_t kSceneLayerWithViewRotation = 5;

// Shifting as unsigned keeps negative values well defined; bits pushed past the top are lost.
constexpr uint32_t shiftLeft(int32_t value, unsigned amount) { return static_cast<uint32_t>(value) << amount; }

// The first word of a queue is zero when it holds no node.
bool queueHasNodes(const uint8_t* rdram, uint32_t queue) { return load_u32(rdram, queue) != 0; }

// x and y are the centre of the frame, not its corner: appendMenuRectangle goes half the extent to
// each side of them.
void setMenuDrawState(uint8_t* rdram, int16_t width, int16_t height, int16_t x, int16_t y) {
    store(rdram, menuDrawExtentX, static_cast<uint16_t>(width));
    store(rdram, menuDrawExtentY, static_cast<uint16_t>(height));
    store(rdram, menuDrawOriginX, static_cast<uint16_t>(x));
    store(rdram, menuDrawOriginY, static_cast<uint16_t>(y));
}

void setDefaultMenuDrawState(uint8_t* rdram) {
    setMenuDrawState(rdram, kMenuWidth, kMenuHeight, kMenuOriginX, kMenuOriginY);
}

// A coordinate in the scissor's 10.2 form through the float path the game takes:
// to float, times 4.0, converted in the current rounding mode.
uint32_t scissorCoordinate(int16_t value) {
    // A pixel becomes four units, so 319 gives 1276, or 0x4FC. The mask keeps the 12 bits of the
    // command field, and a negative value wraps into it: -1 gives 0xFFC.
    return static_cast<uint32_t>(arith::truncateToInt32(std::nearbyint(static_cast<float>(value) * 4.0f))) & 0xFFF;
}

// gDPFillRectangle(left, top, right - 1, bottom - 1).
void appendFillRectangle(uint8_t* rdram, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // The fill cycle includes the lower right pixel, hence the minus one: edges 0 and 160 fill
    // columns 0 to 159. The coordinates are whole pixels, placed above the two fraction bits of
    // their fields.
    appendCommand(rdram,
                  gfx::kFillRectangle | (static_cast<uint32_t>(right - 1) & 0x3FF) << 14 |
                      (static_cast<uint32_t>(bottom - 1) & 0x3FF) << 2,
                  (static_cast<uint32_t>(left) & 0x3FF) << 14 | (static_cast<uint32_t>(top) & 0x3FF) << 2);
}

// The translucent rectangle over the current MenuDrawState rectangle: the F3D
// gSPTextureRectangle (texture rectangle, then the two RDP half words).
void appendMenuRectangle(uint8_t* rdram) {
    // The frame comes from guest memory, so the rectangle depends on what was stored there last:
    // the viewport's own frame for the dimming, the default frame for the screen fade. With that
    // default, xl is 16 * 4 = 64 and xh is 304 * 4 = 1216.
    const int32_t width = load(rdram, menuDrawExtentX);
    const int32_t height = load(rdram, menuDrawExtentY);
    const int32_t x = load(rdram, menuDrawOriginX);
    const int32_t y = load(rdram, menuDrawOriginY);
    const uint32_t xl = shiftLeft(x - width / 2, 2) & 0xFFC;
    const uint32_t xh = shiftLeft(x + width / 2, 2) & 0xFFC;
    const uint32_t yl = shiftLeft(y - height / 2, 2) & 0xFFC;
    const uint32_t yh = shiftLeft(y + height / 2, 2) & 0xFFC;
    appendCommand(rdram, gfx::kTextureRectangle | xh << 12 | yh, xl << 12 | yl);
    appendCommand(rdram, gfx::kRdpHalf1, 0);
    appendCommand(rdram, gfx::kRdpHalf2, kUnitTextureSteps);
}

// Steps 9 to 14 of a visible viewport: the copies into the frame record, the 2-D
// drawing frame, the view rotation, the scissor and the requested clears.
void beginViewport(uint8_t* rdram, uint32_t record, uint32_t index) {
    const uint32_t v = viewportRecord(index);
    // The display list holds addresses, not values, and is executed after it has been built. The
    // copies in the frame record keep the list valid when the viewport is configured again in the
    // meantime.
    phc::guest::copy_guest(rdram, record + frame_record::viewport(index), v + viewport::consoleViewport, 16);
    phc::guest::copy_guest(rdram, record + frame_record::sceneProjection(index), v + viewport::sceneProjection, 64);
    phc::guest::copy_guest(rdram, record + frame_record::farSceneProjection(index), v + viewport::farSceneProjection,
                           64);

    const int16_t left = load(rdram, v + viewport::left);
    const int16_t top = load(rdram, v + viewport::top);
    const int16_t right = load(rdram, v + viewport::right);
    const int16_t bottom = load(rdram, v + viewport::bottom);
    const int32_t width = right - left;
    const int32_t height = bottom - top;
    // Turns the edges into size and centre: 0 and 319 give width 319 and centre 159.
    // appendViewportDim later draws over this frame.
    setMenuDrawState(rdram, static_cast<int16_t>(width), static_cast<int16_t>(height),
                     static_cast<int16_t>(left + width / 2), static_cast<int16_t>(top + height / 2));

    const uint32_t viewRotation = record + frame_record::viewRotation(index);
    phc::guest::copy_guest(rdram, viewRotation, raceCameras + kRaceCameraSize * index + race_camera::viewMatrix, 64);
    // Replaces the matrix's last row with 0, 0, 0, 1, which removes the translation and leaves
    // only the rotation. Each word packs two elements, so word 6 is x and y, and word 7 is z and
    // w.
    store(rdram, viewRotation + console_matrix::integerWords[6], 0);
    store(rdram, viewRotation + console_matrix::integerWords[7], 1);
    store(rdram, viewRotation + console_matrix::fractionWords[6], 0);
    store(rdram, viewRotation + console_matrix::fractionWords[7], 0);
    store(rdram, game::viewRotationMatrix, viewRotation);

    // The game switches the FPU to rounding toward zero around these
    // conversions and then writes back the control value it read.
    appendCommand(rdram, gfx::kPipeSync, 0);
    const uint32_t savedRounding = guestRoundingField();
    std::fesetround(FE_TOWARDZERO);
    const uint32_t left4 = scissorCoordinate(left);
    const uint32_t top4 = scissorCoordinate(top);
    const uint32_t right4 = scissorCoordinate(right);
    const uint32_t bottom4 = scissorCoordinate(bottom);
    // This must come after the last scissorCoordinate call and before any other float arithmetic,
    // or the render callbacks run later in the frame would inherit rounding toward zero.
    set_cop1_cs(savedRounding);
    appendCommand(rdram, gfx::kSetScissor | left4 << 12 | top4, right4 << 12 | bottom4);

    const uint32_t framebuffer = load(rdram, record + render_task::framebuffer);
    if (load(rdram, v + viewport::depthClear) != 0) {
        appendCommand(rdram, gfx::kPipeSync, 0);
        appendCommand(rdram, kSetFillCycle, kFillCycle);
        appendCommand(rdram, kSetRenderMode, 0);
        // The depth buffer is cleared by making it the colour image for a moment and filling the
        // viewport's rectangle with the farthest depth.
        appendCommand(rdram, kColourImage16, depthBuffer);
        appendCommand(rdram, gfx::kSetFillColor, kFarthestDepthTwice);
        appendFillRectangle(rdram, left, top, right, bottom);
        appendCommand(rdram, gfx::kPipeSync, 0);
        // Points drawing back at the framebuffer; without this, what follows would be drawn into
        // the depth buffer.
        appendCommand(rdram, kColourImage16, framebuffer);
    }
    if (load(rdram, v + viewport::colourFill) != 0) {
        const uint32_t red = load(rdram, v + viewport::fillColour[0]);
        const uint32_t green = load(rdram, v + viewport::fillColour[1]);
        const uint32_t blue = load(rdram, v + viewport::fillColour[2]);
        // Packs five bits per channel and a set alpha bit: red 255, green 128, blue 0 gives 0xF800
        // | 0x0400 | 1 = 0xFC01. The fill command then carries this pixel twice.
        const uint32_t colour = (red << 8 & 0xF800) | (green & 0xF8) << 3 | (blue >> 3) << 1 | 1;
        appendCommand(rdram, gfx::kPipeSync, 0);
        appendCommand(rdram, kSetFillCycle, kFillCycle);
        appendCommand(rdram, kSetRenderMode, 0);
        appendCommand(rdram, kColourImage16, framebuffer);
        appendCommand(rdram, gfx::kSetFillColor, colour << 16 | colour);
        appendFillRectangle(rdram, left, top, right, bottom);
    }
}

// Step 16: camera i's transform as two console matrices, the rotation in rows
// 0..2 of one and the translation in row 3 of the other; the remaining rows
// keep the identity rows the record was set up with.
void packCameraTransform(uint8_t* rdram, uint32_t record, uint32_t index) {
    // The camera's rotation has 12 fraction bits, while the console matrix keeps 16 integer and 16
    // fraction bits in separate words, two elements to a word. Hence each element is scaled by 16
    // and split.
    const uint32_t camera = raceCameras + kRaceCameraSize * index + race_camera::transform;
    const uint32_t rotation = record + frame_record::cameraRotation(index);
    for (uint32_t r = 0; r < 3; ++r) {
        const auto matrix = kFixedTransformMatrix.of(camera);
        const int32_t m0 = load(rdram, matrix.at(3 * r + 0));
        const int32_t m1 = load(rdram, matrix.at(3 * r + 1));
        const int32_t m2 = load(rdram, matrix.at(3 * r + 2));
        const auto integers = console_matrix::integerWords.of(rotation);
        const auto fractions = console_matrix::fractionWords.of(rotation);
        // The even word pairs m0 in its upper half with m1 in its lower half. For m1 = -2048,
        // which is -0.5, the integer half is 0xFFFF and the fraction half 0x8000: -1 + 0.5.
        store(rdram, integers.at(2 * r), (shiftLeft(m0, 4) & 0xFFFF0000) | (static_cast<uint32_t>(m1 >> 12) & 0xFFFF));
        // The lower half is the row's fourth element and stays zero.
        store(rdram, integers.at(2 * r + 1), shiftLeft(m2, 4) & 0xFFFF0000);
        store(rdram, fractions.at(2 * r), (shiftLeft(m0, 20) & 0xFFFF0000) | (static_cast<uint32_t>(m1) & 0xFFF) << 4);
        store(rdram, fractions.at(2 * r + 1), shiftLeft(m2, 20) & 0xFFFF0000);
    }
    // The translation already has 16 fraction bits, so it is only split: 0x00028000, or 2.5, gives
    // integer half 2 and fraction half 0x8000.
    const uint32_t tx = load_as<uint32_t>(rdram, camera + kFixedTransformTranslationOffset.x);
    const uint32_t ty = load_as<uint32_t>(rdram, camera + kFixedTransformTranslationOffset.y);
    const uint32_t tz = load_as<uint32_t>(rdram, camera + kFixedTransformTranslationOffset.z);
    const uint32_t translation = record + frame_record::cameraTranslation(index);
    store(rdram, translation + console_matrix::integerWords[6], (tx & 0xFFFF0000) | (ty >> 16 & 0xFFFF));
    // The 1 in the lower half is the matrix's last element, which keeps the transform affine.
    store(rdram, translation + console_matrix::integerWords[7], (tz & 0xFFFF0000) | 1);
    store(rdram, translation + console_matrix::fractionWords[6], tx << 16 | (ty & 0xFFFF));
    store(rdram, translation + console_matrix::fractionWords[7], tz << 16);
}

// The five projection-side commands of a 3-D group and its set-up display list.
void appendProjectionGroup(uint8_t* rdram, uint32_t record, uint32_t index, Field<uint16_t> normalisation,
                           uint32_t projection, uint32_t setupList) {
    // The order matters: the load replaces the projection left by the previous group, and the two
    // multiplies build on it. Since the newest matrix applies to a vertex first, vertices are
    // translated, then rotated, then projected. The camera thus sits on the projection stack and
    // the model-view matrix stays free for the objects.
    appendCommand(rdram, kPerspectiveNormalisation, load(rdram, viewportRecord(index) + normalisation));
    appendCommand(rdram, kLoadProjection, record + projection);
    appendCommand(rdram, gfx::kViewport, record + frame_record::viewport(index));
    appendCommand(rdram, kMultiplyProjection, record + frame_record::cameraRotation(index));
    appendCommand(rdram, kMultiplyProjection, record + frame_record::cameraTranslation(index));
    appendCommand(rdram, gfx::kDisplayList, setupList);
}

bool anySceneLayerHasNodes(const uint8_t* rdram) {
    for (uint32_t layer = 0; layer < kSceneLayerCount; ++layer) {
        if (queueHasNodes(rdram, sceneLayerRenderQueue(layer))) {
            return true;
        }
    }
    return false;
}

// Step 20: the viewport's darkening rectangle.
void appendViewportDim(uint8_t* rdram, uint32_t index) {
    // The whole 16-bit value decides whether anything is drawn, but only its low byte becomes the
    // alpha. The colour bytes stay zero, so 128 gives the word 0x00000080: black with alpha 128.
    const uint16_t dim = load_as<uint16_t>(rdram, viewportRecord(index) + viewport::dimAlpha);
    if (dim == 0) {
        return;
    }
    appendCommand(rdram, gfx::kDisplayList, translucentRectSetupDisplayList);
    appendCommand(rdram, gfx::kSetPrimColor, dim & 0xFFu);
    appendMenuRectangle(rdram);
}

// Step 25: the screen fade, white or black.
void appendScreenFade(uint8_t* rdram) {
    const uint16_t alpha = load_as<uint16_t>(rdram, menuFadeAlpha);
    if (alpha == 0) {
        return;
    }
    // The low byte is left empty for the alpha, so a white fade at 64 becomes 0xFFFFFF40.
    const uint32_t colour = load(rdram, menuFadeWhite) != 0 ? 0xFFFFFF00u : 0u;
    appendCommand(rdram, gfx::kDisplayList, translucentRectSetupDisplayList);
    appendCommand(rdram, gfx::kSetPrimColor, colour | (alpha & 0xFFu));
    appendMenuRectangle(rdram);
}

}  // namespace

uint32_t guestRoundingField() {
    // Translates the host's mode constants into the encoding of the MIPS control register: 0
    // nearest, 1 toward zero, 2 up, 3 down. The result can go straight back through set_cop1_cs,
    // as beginViewport does.
    switch (std::fegetround()) {
        case FE_TOWARDZERO:
            return 1;
        case FE_UPWARD:
            return 2;
        case FE_DOWNWARD:
            return 3;
        default:
            return 0;
    }
}

uint32_t fogPositionWord(int32_t fogStartValue) {
    // For a start of 996 the divisor is 4, the multiplier 128000 / 4 = 32000 (0x7D00) and the
    // offset (128000 - 254976) / 4 = -31744 (0x8400), so the word is 0x7D008400. A start of 1000
    // makes the divisor zero, and the result is then whatever arith::mipsDivide returns.
    const int32_t divisor = 1000 - fogStartValue;
    const int32_t multiplier = arith::mipsDivide(128000, divisor);
    const int32_t offset = arith::mipsDivide(128000 - fogStartValue * 256, divisor);
    // The offset is often negative; without the mask its sign bits would overwrite the multiplier.
    return shiftLeft(multiplier, 16) | (static_cast<uint32_t>(offset) & 0xFFFF);
}

void appendFadeOverlayDisplayList(uint8_t* rdram) {
    // Draws nothing itself: it sets the fog range and colour that later drawing uses. The frame
    // body calls it once, ahead of the viewport loop, so all viewports start from the same fog.
    appendCommand(rdram, kFogPosition, fogPositionWord(load(rdram, fogStart)));
    const uint32_t red = load(rdram, fogColor[0]);
    const uint32_t green = load(rdram, fogColor[1]);
    const uint32_t blue = load(rdram, fogColor[2]);
    appendCommand(rdram, gfx::kSetFogColor, red << 24 | green << 16 | blue << 8 | 0xFF);
}

void initMenuAsciiFontTexture(uint8_t* rdram) {
    // The base is looked up on each call because a block in a relocatable heap can move, so an
    // address kept from an earlier frame might be stale.
    const uint32_t base = getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kAsciiFontSlot));
    // The table lies behind 8 bytes of header and as many 8-byte entries as the word at offset 4
    // says: with 10 entries it starts at base + 88.
    store(rdram, menuAsciiPaletteTable, base + 8 + 8 * load_u32(rdram, base + 4));
    store(rdram, menuAsciiLoadedPalette, 0xFFFF);
    store(rdram, menuAsciiSheetPending, 0xFFFF);
}

void setBootFadeColor(uint8_t* rdram, uint32_t red, uint32_t green, uint32_t blue) {
    store(rdram, fogColor[0], static_cast<uint8_t>(red));
    store(rdram, fogColor[1], static_cast<uint8_t>(green));
    store(rdram, fogColor[2], static_cast<uint8_t>(blue));
    // Only guest cells change here; the colour and start reach the display list at the next
    // appendFadeOverlayDisplayList.
    store(rdram, fogStart, 996);
}

void setTitleFadeColor(uint8_t* rdram, uint32_t red, uint32_t green, uint32_t blue) {
    store(rdram, fogColor[0], static_cast<uint8_t>(red));
    store(rdram, fogColor[1], static_cast<uint8_t>(green));
    store(rdram, fogColor[2], static_cast<uint8_t>(blue));
    // The smaller start spreads the fog over a longer range: the divisor is 50 instead of 4,
    // giving multiplier 2560 and offset -2304.
    store(rdram, fogStart, 950);
}

namespace {

using game::gfx::appendCommand;

bool hasNodes(const uint8_t* rdram, uint32_t queue) { return phc::guest::load_u32(rdram, queue) != 0; }

// What the frame body keeps across the queue runs.
struct FrameBody {
    // The loop counters live in this struct and not in locals, because they must still hold their
    // values after each PHC_CALL. The record's address is worked out again from the index where it
    // is needed.
    uint32_t task;  // the FramebufferRenderTask index
    uint32_t viewport;
    uint32_t layer;  // the scene layer
};

}  // namespace

PHC_PLAIN_FUNCTION(appendFadeOverlayDisplayList)
PHC_PLAIN_FUNCTION(initMenuAsciiFontTexture)
PHC_PLAIN_FUNCTION(setBootFadeColor)
PHC_PLAIN_FUNCTION(setTitleFadeColor)

// The frame body for FramebufferRenderTask record a0 (low byte).
PHC_STEP_FUNCTION(appendViewportDisplayLists, FrameBody) {
    self.task = arg(ctx, 0) & 0xFF;
    // The counter is 16 bits wide and goes from 65535 back to 0.
    phc::guest::store(rdram, game::drawFrameCounter,
                      static_cast<uint16_t>(phc::guest::load_as<uint16_t>(rdram, game::drawFrameCounter) + 1));
    game::setDefaultMenuDrawState(rdram);
    appendCommand(rdram, game::gfx::kPipeSync, 0);
    appendCommand(rdram, game::gfx::kSetScissor, game::gfx::kFullScreenScissor);
    appendCommand(rdram, game::gfx::kViewport, game::defaultScreenViewport);
    if (hasNodes(rdram, game::preViewportRenderQueue)) {
        appendCommand(rdram, game::gfx::kDisplayList, game::spriteRenderModeDisplayList);
        PHC_CALL(runRenderCallbacks, game::preViewportRenderQueue);
    }
    game::appendFadeOverlayDisplayList(rdram);

    // Stays 1 until the first visible viewport has been finished. Hidden ones leave the loop body
    // before the store that clears it, so callbacks can tell the first drawn viewport even when
    // viewport 0 is hidden.
    phc::guest::store(rdram, game::firstViewportPending, 1);
    for (self.viewport = 0; self.viewport < game::kViewportCount; ++self.viewport) {
        // Set before the queues run, so that callbacks can find out which viewport they are
        // drawing for.
        phc::guest::store(rdram, game::currentViewportIndex, static_cast<uint8_t>(self.viewport));
        if (phc::guest::load(rdram, game::viewportRecord(self.viewport) + game::viewport::visible) == 0) {
            continue;
        }
        game::beginViewport(rdram, game::framebufferRenderTask(self.task), self.viewport);
        if (hasNodes(rdram, game::viewportBackgroundRenderQueue)) {
            appendCommand(rdram, game::gfx::kDisplayList, game::spriteRenderModeDisplayList);
            PHC_CALL(runRenderCallbacks, game::viewportBackgroundRenderQueue);
        }
        // The camera is read after the background callbacks have run, so a change they make to it
        // still reaches this frame's matrices. Both projection groups below refer to the result.
        game::packCameraTransform(rdram, game::framebufferRenderTask(self.task), self.viewport);
        if (hasNodes(rdram, game::farSceneRenderQueue)) {
            game::appendProjectionGroup(
                rdram, game::framebufferRenderTask(self.task), self.viewport, game::viewport::farSceneNormalisation,
                game::frame_record::farSceneProjection(self.viewport), game::farSceneSetupDisplayList);
            PHC_CALL(runRenderCallbacks, game::farSceneRenderQueue);
        }
        // One test over all layers keeps the projection group out of the list when there is
        // nothing to draw, and writes it just once however many layers have nodes.
        if (game::anySceneLayerHasNodes(rdram)) {
            game::appendProjectionGroup(
                rdram, game::framebufferRenderTask(self.task), self.viewport, game::viewport::sceneNormalisation,
                game::frame_record::sceneProjection(self.viewport), game::sceneSetupDisplayList);
            for (self.layer = 0; self.layer < game::kSceneLayerCount; ++self.layer) {
                // Each layer is tested when its turn comes, so nodes added to it by an earlier
                // layer's callbacks are still run.
                if (!hasNodes(rdram, game::sceneLayerRenderQueue(self.layer))) {
                    continue;
                }
                // This layer starts with the camera's rotation as its model-view matrix, without
                // translation. The load is skipped along with the layer when its queue is empty.
                if (self.layer == game::kSceneLayerWithViewRotation) {
                    appendCommand(
                        rdram, game::kLoadModelView,
                        game::framebufferRenderTask(self.task) + game::frame_record::viewRotation(self.viewport));
                }
                PHC_CALL(runRenderCallbacks, game::sceneLayerRenderQueue(self.layer));
            }
        }
        if (hasNodes(rdram, game::viewportOverlayRenderQueue) || hasNodes(rdram, game::viewportTextRenderQueue)) {
            appendCommand(rdram, game::gfx::kDisplayList, game::spriteRenderModeDisplayList);
            // The queues share one set-up list but are tested separately, since the condition
            // above holds when just one of them has nodes.
            if (hasNodes(rdram, game::viewportOverlayRenderQueue)) {
                PHC_CALL(runRenderCallbacks, game::viewportOverlayRenderQueue);
            }
            if (hasNodes(rdram, game::viewportTextRenderQueue)) {
                // The font state is set up anew before each text queue, here for each viewport and
                // again for the screen text.
                game::initMenuAsciiFontTexture(rdram);
                PHC_CALL(runRenderCallbacks, game::viewportTextRenderQueue);
            }
        }
        // Comes after the viewport's queues so that the rectangle darkens what they drew.
        game::appendViewportDim(rdram, self.viewport);
        phc::guest::store(rdram, game::firstViewportPending, 0);
    }
    // One past the last index, so callbacks of the screen queues can see that no viewport is
    // current.
    phc::guest::store(rdram, game::currentViewportIndex, game::kViewportCount);

    // The loop leaves the last visible viewport's frame behind. The reset stands outside the
    // condition below because appendScreenFade needs the default frame even when both screen
    // queues are empty.
    game::setDefaultMenuDrawState(rdram);
    if (hasNodes(rdram, game::screenOverlayRenderQueue) || hasNodes(rdram, game::screenTextRenderQueue)) {
        appendCommand(rdram, game::gfx::kSetScissor, game::gfx::kFullScreenScissor);
        appendCommand(rdram, game::gfx::kDisplayList, game::spriteRenderModeDisplayList);
        if (hasNodes(rdram, game::screenOverlayRenderQueue)) {
            PHC_CALL(runRenderCallbacks, game::screenOverlayRenderQueue);
        }
        if (hasNodes(rdram, game::screenTextRenderQueue)) {
            game::initMenuAsciiFontTexture(rdram);
            PHC_CALL(runRenderCallbacks, game::screenTextRenderQueue);
        }
    }
    appendCommand(rdram, game::gfx::kPipeSync, 0);
    // Repeated because the block above may have been skipped, in which case the last viewport's
    // scissor would still clip the fade.
    appendCommand(rdram, game::gfx::kSetScissor, game::gfx::kFullScreenScissor);
    // Last in the frame, so the fade covers the viewports as well as the screen overlay and text.
    game::appendScreenFade(rdram);
    PHC_END;
}

}  // namespace game
