// Golden pictures at 1x: small display lists rendered headless, compared with
// pictures the tests compute from the commands' meaning. Edges are checked
// half a pixel in and out, so a one-pixel shift fails; every channel is
// checked, so a swapped channel fails.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "plume/Plume.h"
#include "tests/fixtures/RenderHarness.h"

namespace phc::test {
namespace {

using namespace gbi;
using RT64::Application;

// Guest addresses of the display list and the data it points to. kTexture has 0x8000 bytes before
// kPalette, while the largest image written here, 16 x 8 texels of 32 bits, takes 512. kMatrices
// holds two 64-byte matrices, the model one first and the projection at + 64.
constexpr uint32_t kFramebuffer = 0x80100000, kDepth = 0x80140000, kList = 0x80200000, kTexture = 0x80300000,
                   kPalette = 0x80308000, kVertices = 0x80310000, kMatrices = 0x80320000, kViewport = 0x80330000;
// kWidth also serves as the colour image's width in pixels, so it sets the distance between rows
// in memory. target() is given no height, which is why the expectation lambdas leave out rows from
// kHeight on.
constexpr uint32_t kWidth = 320, kHeight = 240;

// Unpacks a 5-5-5-1 pixel: red in the top five bits, then green, blue and one alpha bit that
// becomes 0 or 255.
Rgba from16(uint32_t v) {
    // Repeats the top three bits below the five, so that 0 stays 0 and 31 reaches 255. For 21 it
    // gives 168 | 5 = 173.
    auto five = [](uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
    return {five((v >> 11) & 31), five((v >> 6) & 31), five((v >> 1) & 31), static_cast<uint8_t>((v & 1) ? 255 : 0)};
}
// Red sits in the top byte and alpha in the lowest, so 0x005500FF is (0, 85, 0, 255).
Rgba from32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// Background: a 16-bit fill of dark green over the whole frame.
constexpr uint32_t kBackground16 = 0x0541;  // r 0, g 21, b 0, a 1
// Comes to (0, 173, 0, 255). Frames with 32-bit pixels are filled with another green, (0, 85, 0),
// so an expectation has to use the background that belongs to its pixel size.
const Rgba kBackground = from16(kBackground16);

// Starts a test's list by repainting the whole frame, so no case sees what the one before it drew.
// Fill mode takes inclusive corners, hence the - 1, and its 32-bit colour register holds two
// 16-bit pixels: 0x05410541. The cycle type is still fill afterwards, so a caller that wants
// another mode has to set it.
std::vector<Command> frame_start(uint32_t siz = kSiz16) {
    return {gsDPSetColorImage(kFmtRgba, siz, kWidth, kFramebuffer),
            gsDPSetScissor(0, 0, kWidth, kHeight),
            gsDPSetCycleType(kCycleFill),
            gsDPSetFillColor(siz == kSiz16 ? (kBackground16 << 16 | kBackground16) : 0x00550000 | 0xFF),
            gsDPFillRectangle(0, 0, kWidth - 1, kHeight - 1),
            gsDPPipeSync()};
}

// The two vectors must be different objects, because insert may not be given iterators into the
// vector it grows.
void append(std::vector<Command>& list, const std::vector<Command>& more) {
    list.insert(list.end(), more.begin(), more.end());
}

// Shared by all tests below: render() turns a command list into a picture, and the check after
// each test looks at the validation layer's error count.
class RdpPictureTest : public ::testing::Test {
protected:
    // Runs after the test body has returned and its local RenderHarness is gone, so errors
    // reported while the renderer shuts down are counted too.
    void TearDown() override { EXPECT_EQ(plume::validation_error_count(), 0u) << "Vulkan validation errors occurred"; }
    // Runs the list (ended here) and reads the framebuffer of the given pixel size.
    Picture render(RenderHarness& h, std::vector<Command> list, uint32_t siz = kSiz32) {
        // The list is this method's own copy, so the caller's list does not gain the closing
        // commands. The full sync has to come before the end command, since processing stops
        // there.
        list.push_back(gsDPFullSync());
        list.push_back(gsSPEndDisplayList());
        h.write(kList, list);
        h.run(kList);
        // The pixel size defaults to 32 bits here but to 16 bits in frame_start. A test therefore
        // names the size in exactly one of the two calls, or passes the same one to both; a
        // mismatch would read the framebuffer with the wrong layout.
        return h.target(kFramebuffer, kWidth, siz == kSiz32 ? 3 : 2);
    }
};

// Expects one colour in the half-open block [x0, x1) x [y0, y1) and the 16-bit background
// elsewhere, so it fits only frames started with kSiz16. If x1 <= x0 or y1 <= y0 the block is
// empty and the whole frame must be background. The values are captured by copy because the
// returned function outlives this call.
ExpectFunction rect_over_background(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Rgba inside) {
    return [=](uint32_t x, uint32_t y) -> Expected {
        if (y >= kHeight)
            return {{}, false};
        const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
        return {in ? inside : kBackground, true};
    };
}

TEST_F(RdpPictureTest, FillRectanglesCoverTheirInclusiveCornersInBothPixelSizes) {
    // For 16-bit frames the fill value repeats the pixel in both halves, so even and odd columns
    // get the same colour. Corners are inclusive: 10 to 49 covers 40 columns, and a rectangle with
    // equal corners covers one pixel.
    struct Case {
        uint32_t siz, fill;
        uint32_t ulx, uly, lrx, lry;
        Rgba expected;
    } cases[] = {
        {kSiz16, 0xF801F801, 10, 20, 49, 59, from16(0xF801)},      // red
        {kSiz16, 0x003F003F, 0, 0, 0, 0, from16(0x003F)},          // one blue pixel at the origin
        {kSiz16, 0x07C107C1, 300, 200, 319, 239, from16(0x07C1)},  // green in the far corner
        {kSiz32, 0x11223344, 5, 6, 7, 8, from32(0x11223344)},
    };
    // One renderer serves all cases; each list repaints the background first, so a rectangle from
    // an earlier case cannot pass for the current one.
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fill 0x" << std::hex << c.fill);
        auto list = frame_start(c.siz);
        // No cycle type is set here, because frame_start leaves the fill mode on; only the colour
        // changes.
        append(list, {gsDPSetFillColor(c.fill), gsDPFillRectangle(c.ulx, c.uly, c.lrx, c.lry)});
        Picture p = render(h, list, c.siz);
        ASSERT_EQ(p.width, kWidth);
        // The expected background has to follow the pixel size, since frame_start fills the two
        // sizes with different greens.
        const Rgba background = c.siz == kSiz16 ? kBackground : from32(0x005500FF);
        EXPECT_EQ(compare_picture(
                      p,
                      [&](uint32_t x, uint32_t y) -> Expected {
                          if (y >= kHeight)
                              return {{}, false};
                          // Both upper bounds use <=, as fill mode includes the lower-right
                          // corner; the 1-cycle tests below use < instead.
                          const bool in = x >= c.ulx && x <= c.lrx && y >= c.uly && y <= c.lry;
                          return {in ? c.expected : background, true};
                      },
                      0, true),
                  "");
    }
}

// 1-cycle rectangles in the primitive colour, clipped by the scissor.
std::vector<Command> prim_rectangle(uint32_t color, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    // The combiner computes (a - b) * c + d, given first for colour and then for alpha. With a, b
    // and c zero only d is left, here the primitive colour, so the rectangle shows the colour
    // untouched by texture or shade. Both cycles get the same equation.
    return {gsDPSetCycleType(kCycle1), gsDPSetRenderMode(0),
            combine({kZero, kZero, kZero, kPrimitive, kZero, kZero, kZero, kPrimitive},
                    {kZero, kZero, kZero, kPrimitive, kZero, kZero, kZero, kPrimitive}),
            gsDPSetPrimColor(color), gsDPFillRectangle(x0, y0, x1, y1)};
}

TEST_F(RdpPictureTest, ScissorClipsOneCycleRectangles) {
    struct Case {
        uint32_t sx0, sy0, sx1, sy1;  // scissor
        uint32_t x0, y0, x1, y1;      // rectangle, lower-right exclusive in 1-cycle mode
    } cases[] = {
        {0, 0, 320, 240, 30, 40, 90, 100},
        {50, 60, 70, 80, 30, 40, 90, 100},
        {100, 100, 320, 240, 30, 40, 90, 100},  // entirely outside
    };
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    for (const Case& c : cases) {
        auto list = frame_start();
        // Takes the place of the full-frame scissor only after the background fill, so the green
        // still covers the area outside the smaller scissor.
        list.push_back(gsDPSetScissor(c.sx0, c.sy0, c.sx1, c.sy1));
        append(list, prim_rectangle(0x2040C0FF, c.x0, c.y0, c.x1, c.y1));
        Picture p = render(h, list, kSiz16);
        // The visible part is the intersection of both rectangles. Case two gives x 50 to 70 and y
        // 60 to 80. In case three x0 is max(30, 100) = 100 and x1 is min(90, 320) = 90, an empty
        // block, so nothing but background may appear.
        const uint32_t x0 = std::max(c.x0, c.sx0), y0 = std::max(c.y0, c.sy0);
        const uint32_t x1 = std::min(c.x1, c.sx1), y1 = std::min(c.y1, c.sy1);
        EXPECT_EQ(compare_picture(p, rect_over_background(x0, y0, x1, y1, {0x20, 0x40, 0xC0, 0xFF}), 0), "")
            << "scissor " << c.sx0 << "," << c.sy0 << " " << c.sx1 << "," << c.sy1;
    }
}

// Geometry set-up: a projection that maps vertex units to pixels around the
// screen centre exactly (1/128 and a 128-pixel viewport half-size).
void write_matrix(GuestRdram& ram, uint32_t address, const float m[16]) {
    // The guest's matrix layout is 16.16 fixed point split in two: the sixteen integer halves fill
    // the first 32 bytes and the sixteen fraction halves the next 32, both in the order of m.
    for (int i = 0; i < 16; ++i) {
        // 1.0 becomes 0x00010000, stored as 1 and 0; 1/128 becomes 512, stored as 0 and 0x0200. A
        // negative value keeps its two's complement form, so -0.5 is stored as 0xFFFF and 0x8000.
        const int32_t fixed = static_cast<int32_t>(std::lround(m[i] * 65536.0));
        ram.set_u16(address + i * 2, static_cast<uint16_t>(static_cast<uint32_t>(fixed) >> 16));
        ram.set_u16(address + 32 + i * 2, static_cast<uint16_t>(fixed & 0xFFFF));
    }
}

// Tests fill this by position in braces, so the order of the fields matters. Under
// geometry_start's set-up a vertex lands at screen (160 + x, 120 + y).
struct TestVertex {
    int16_t x, y, z;  // pixels from the screen centre, y down
    // Five fraction bits make 32 units per texel: texel 10 is written as 320.
    int16_t s, t;     // 10.5
    uint8_t r, g, b, a;
};

void write_vertices(GuestRdram& ram, uint32_t address, const std::vector<TestVertex>& vertices) {
    for (size_t i = 0; i < vertices.size(); ++i) {
        const TestVertex& v = vertices[i];
        // Each vertex takes 16 bytes: three 16-bit coordinates, an unused halfword written as 0, s
        // and t, then four colour bytes.
        const uint32_t at = address + static_cast<uint32_t>(i) * 16;
        ram.set_u16(at, static_cast<uint16_t>(v.x));
        ram.set_u16(at + 2, static_cast<uint16_t>(-v.y));  // the projection below flips y back
        ram.set_u16(at + 4, static_cast<uint16_t>(v.z));
        ram.set_u16(at + 6, 0);
        ram.set_u16(at + 8, static_cast<uint16_t>(v.s));
        ram.set_u16(at + 10, static_cast<uint16_t>(v.t));
        ram.set_u8(at + 12, v.r);
        ram.set_u8(at + 13, v.g);
        ram.set_u8(at + 14, v.b);
        ram.set_u8(at + 15, v.a);
    }
}

// Writes the matrices and viewport to guest memory at once, while the returned commands only point
// at them. The memory must therefore stay as it is until the list has run, and a second call
// before that would share the same addresses.
std::vector<Command> geometry_start(GuestRdram& ram) {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // w stays 1, so there is no perspective. Dividing z by 512 puts the depth test's z of -200 and
    // 200 at about -0.39 and 0.39, well inside the clip range.
    const float projection[16] = {1.0f / 128, 0, 0, 0, 0, 1.0f / 128, 0, 0, 0, 0, 1.0f / 512, 0, 0, 0, 0, 1};
    write_matrix(ram, kMatrices, identity);
    write_matrix(ram, kMatrices + 64, projection);
    // Viewport values are in quarter pixels, the half-sizes first and the centre after them. A
    // vertex x of -100 becomes -100 / 128 = -0.78125, times 128 is -100 again, plus 160 is screen
    // column 60.
    const int16_t vp[8] = {128 * 4, 128 * 4, 511, 0, 160 * 4, 120 * 4, 511, 0};
    for (int i = 0; i < 8; ++i)
        ram.set_u16(kViewport + i * 2, static_cast<uint16_t>(vp[i]));
    // Clearing all geometry mode bits before setting the two for shading keeps culling, fog or
    // depth bits of an earlier list from carrying over. Tests that need such a bit have to set it
    // after these commands.
    return {gsSPViewport(kViewport), gsSPMatrix(kMatrices + 64, 1 | 2), gsSPMatrix(kMatrices, 2),
            gsSPClearGeometryMode(0xFFFFFFFF), gsSPSetGeometryMode(G_SHADE | G_SHADING_SMOOTH)};
}

// Where a pixel centre lies relative to a screen triangle: barycentric weights
// and the distance in pixels to the nearest edge (negative outside).
struct Coverage {
    // w[i] is 1 at vertex i and 0 on the edge opposite it, and the three add up to 1, so they can
    // be used directly to mix the vertex colours.
    float w[3];
    float margin;
};
// Uses the edge functions of the triangle. The corners must not lie on one line, because the area
// is a divisor.
Coverage cover(const float px[3], const float py[3], float x, float y) {
    Coverage c{};
    // Twice the signed area; its sign depends on the winding. Dividing each edge value by it makes
    // the weights positive inside for either winding. The shading test's corners (60, 40), (250,
    // 60) and (140, 220) give 190 * 180 - 80 * 20 = 32600.
    const float area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
    float margin = 1e9f;
    for (int i = 0; i < 3; ++i) {
        // The edge opposite vertex i runs between the two other corners, so its edge function
        // grows toward vertex i.
        const int a = (i + 1) % 3, b = (i + 2) % 3;
        const float e = ((px[b] - px[a]) * (y - py[a]) - (py[b] - py[a]) * (x - px[a])) / area;
        c.w[i] = e;
        const float len = std::hypot(px[b] - px[a], py[b] - py[a]);
        // Multiplying by the absolute area undoes the division but keeps the inside positive,
        // leaving distance times edge length; dividing by the length gives pixels. The smallest of
        // the three is the distance that decides whether the point is inside.
        margin = std::min(margin, e * std::fabs(area) / len);
    }
    c.margin = margin;
    return c;
}

TEST_F(RdpPictureTest, ShadedTriangleInterpolatesVertexColoursInBothMicrocodes) {
    for (auto ucode : {Application::Microcode::F3D, Application::Microcode::F3DEX}) {
        SCOPED_TRACE(ucode == Application::Microcode::F3D ? "F3D" : "F3DEX");
        // The microcode is fixed when the harness is built, so each pass needs its own.
        RenderHarness h(ucode);
        PHC_REQUIRE_RENDERER(h);
        // The renderer and the command builders have separate enums for the microcode, and the two
        // must name the same one, since the vertex and triangle commands are built for it.
        const Microcode mc = ucode == Application::Microcode::F3D ? Microcode::F3D : Microcode::F3DEX;
        // One pure primary per corner, so each colour channel equals 255 times the weight of one
        // vertex and swapped corners or channels show up.
        const std::vector<TestVertex> v = {{-100, -80, 0, 0, 0, 255, 0, 0, 255},
                                           {90, -60, 0, 0, 0, 0, 255, 0, 255},
                                           {-20, 100, 0, 0, 0, 0, 0, 255, 255}};
        write_vertices(h.ram(), kVertices, v);
        auto list = frame_start();
        append(list, geometry_start(h.ram()));
        append(list, {gsDPSetCycleType(kCycle1), gsDPSetRenderMode(0),
                      combine({kZero, kZero, kZero, kShade, kZero, kZero, kZero, kShade},
                              {kZero, kZero, kZero, kShade, kZero, kZero, kZero, kShade}),
                      gsSPVertex(mc, kVertices, 3, 0), gsSP1Triangle(mc, 0, 1, 2)});
        Picture p = render(h, list, kSiz16);
        // The same corners in screen pixels: the vertex offsets added to the centre (160, 120).
        const float px[3] = {160.0f - 100, 160.0f + 90, 160.0f - 20}, py[3] = {120.0f - 80, 120.0f - 60, 120.0f + 100};
        EXPECT_EQ(compare_picture(
                      p,
                      [&](uint32_t x, uint32_t y) -> Expected {
                          if (y >= kHeight)
                              return {{}, false};
                          // A pixel is judged at its centre, hence the added half.
                          const Coverage c = cover(px, py, x + 0.5f, y + 0.5f);
                          // Pixels whose centre lies within half a pixel of an edge are left
                          // unchecked on both sides. Further in they must show the mixed colour,
                          // further out the background.
                          if (c.margin > 0.5f) {
                              // Channel i is the weight of vertex i scaled to a byte: a weight of
                              // 0.25 gives 64.
                              auto ch = [&](int i) { return static_cast<uint8_t>(std::lround(255.0f * c.w[i])); };
                              return {{ch(0), ch(1), ch(2), 255}, true};
                          }
                          if (c.margin < -0.5f)
                              return {kBackground, true};
                          return {{}, false};
                      },
                      3),
                  "");
    }
}

// A quad leaning away from the eye (w grows toward its top) and wider than
// the screen, so that the GPU clips it: its shade still runs linearly over the
// screen, as the RDP steps it, between the rows its two edges project to. The
// matrix gives clip (x, y, 128, 256 + y / 2) for a stored vertex (x, y): the
// bottom edge (y -200, w 156) lies at screen y 120 + 120 x 200 / 156 = 273.85,
// past the screen, the top edge (y 200, w 356) at 120 - 120 x 200 / 356 =
// 52.58; the sides (x 400) beyond both screen edges at any w.
TEST_F(RdpPictureTest, ShadeRunsLinearlyOverTheScreenWhereTheGpuClipsALeaningQuad) {
    RenderHarness h(Application::Microcode::F3DEX);
    PHC_REQUIRE_RENDERER(h);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The matrix multiplies a row vector, so each row holds what one input coordinate contributes.
    // The second row's last entry adds y / 2 to w, the third row drops z, and the last row
    // supplies the constant z of 128 and w of 256.
    const float leaning[16] = {1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 0, 0, 0, 0, 128, 256};
    write_matrix(h.ram(), kMatrices, identity);
    write_matrix(h.ram(), kMatrices + 64, leaning);
    // Half-sizes of 160 and 120 make clip space span the whole frame. geometry_start uses 128 for
    // both, which is why this test sets up its own matrices and viewport.
    const int16_t vp[8] = {160 * 4, 120 * 4, 511, 0, 160 * 4, 120 * 4, 511, 0};
    for (int i = 0; i < 8; ++i)
        h.ram().set_u16(kViewport + i * 2, static_cast<uint16_t>(vp[i]));
    // Stored y is the negated y given here: blue along the top, red along the bottom.
    write_vertices(h.ram(), kVertices,
                   {{-400, -200, 0, 0, 0, 0, 0, 255, 255},
                    {400, -200, 0, 0, 0, 0, 0, 255, 255},
                    {-400, 200, 0, 0, 0, 255, 0, 0, 255},
                    {400, 200, 0, 0, 0, 255, 0, 0, 255}});
    auto list = frame_start(kSiz32);
    append(list, {gsSPViewport(kViewport), gsSPMatrix(kMatrices + 64, 1 | 2), gsSPMatrix(kMatrices, 2),
                  gsSPClearGeometryMode(0xFFFFFFFF), gsSPSetGeometryMode(G_SHADE | G_SHADING_SMOOTH),
                  gsDPSetCycleType(kCycle1), gsDPSetRenderMode(0),
                  combine({kZero, kZero, kZero, kShade, kZero, kZero, kZero, kShade},
                          {kZero, kZero, kZero, kShade, kZero, kZero, kZero, kShade}),
                  gsSPVertex(Microcode::F3DEX, kVertices, 4, 0), gsSP2Triangles(0, 1, 2, 2, 1, 3)});
    Picture p = render(h, list);
    // Both rows come from the screen formula in the comment above; 356 and 156 are the w values at
    // the stored y of 200 and -200.
    constexpr float kTop = 120.0f - 120.0f * 200 / 356, kBottom = 120.0f + 120.0f * 200 / 156;
    EXPECT_EQ(compare_picture(
                  p,
                  [&](uint32_t, uint32_t y) -> Expected {
                      const float centre = y + 0.5f;
                      // Rows whose centre is less than a pixel from the top edge at 52.58 are
                      // skipped: 52 and 53. Row 51, with its centre at 51.5, must still be
                      // background and row 54 must already be shaded. x is ignored because the
                      // quad reaches past both sides of the screen.
                      if (y >= kHeight || std::fabs(centre - kTop) < 1.0f)
                          return {{}, false};
                      if (centre < kTop)
                          return {from32(0x005500FF), true};
                      // t is the share of the way from the top edge to the bottom one. Row 163 has
                      // t = (163.5 - 52.58) / 221.26 = 0.501, so red is 128 and blue 127. The
                      // bottom edge lies below the screen, so the last row, 239, only gets to red
                      // 215.
                      const float t = (centre - kTop) / (kBottom - kTop);
                      return {{static_cast<uint8_t>(std::lround(255 * t)), 0,
                               static_cast<uint8_t>(std::lround(255 * (1 - t))), 255},
                              true};
                  },
                  3),
              "");
}

TEST_F(RdpPictureTest, BackFacingTrianglesAreCulledOnlyWhenAsked) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    // Counter-clockwise in model space (y up) is the front face, as this one is.
    write_vertices(h.ram(), kVertices,
                   {{-50, -50, 0, 0, 0, 255, 255, 255, 255},
                    {-50, 50, 0, 0, 0, 255, 255, 255, 255},
                    {50, -50, 0, 0, 0, 255, 255, 255, 255}});
    // The value 0 sets no bit and stands for culling switched off. geometry_start clears the mode
    // at the start of each list, so a pass does not inherit the cull bit of the one before.
    for (uint32_t cull : {0u, G_CULL_BACK, G_CULL_FRONT}) {
        auto list = frame_start();
        append(list, geometry_start(h.ram()));
        append(list, {gsSPSetGeometryMode(cull), gsDPSetCycleType(kCycle1), gsDPSetRenderMode(0),
                      combine({kZero, kZero, kZero, kShade, kZero, kZero, kZero, kShade},
                              {kZero, kZero, kZero, kShade, kZero, kZero, kZero, kShade}),
                      gsSPVertex(Microcode::F3DEX, kVertices, 3, 0), gsSP1Triangle(Microcode::F3DEX, 0, 1, 2)});
        Picture p = render(h, list, kSiz16);
        // The triangle's screen corners are (110, 70), (110, 170) and (210, 70). The sample is 20
        // pixels from the two straight edges, and 130 + 90 = 220 is well short of the slanted
        // edge, where x + y = 280.
        const Rgba centre = p.at(130, 90);
        const bool drawn = centre == Rgba{255, 255, 255, 255};
        // The front-facing triangle must appear with no culling and with back culling, and vanish
        // only with front culling.
        EXPECT_EQ(drawn, cull != G_CULL_FRONT) << "cull mode 0x" << std::hex << cull;
    }
}

// Texture formats -----------------------------------------------------------

struct Format {
    const char* name;
    uint32_t fmt, siz;
    // tlut says that texels are palette indices; ia_palette has the palette entries read as
    // intensity and alpha, eight bits each, instead of 5-5-5-1 colour.
    bool tlut, ia_palette;
    uint32_t palette;  // CI4 palette number
    // The raw texel value at (x, y) and what it looks like.
    std::function<uint32_t(uint32_t x, uint32_t y)> raw;
    // Receives the bare texel value, so for indexed formats the function has to carry its palette
    // with it.
    std::function<Rgba(uint32_t raw)> look;
};

// The size codes count doublings from 4 bits, so codes 0 to 3 give 4, 8, 16 and 32.
uint32_t bits_of(uint32_t siz) { return 4u << siz; }

// Maps 0 to 0 and max to 255, rounding between them: 3 of 7 gives 109, and with a max of 15 each
// step is 17.
uint8_t scale_to_255(uint32_t v, uint32_t max) { return static_cast<uint8_t>(std::lround(255.0 * v / max)); }

std::vector<uint16_t> palette_entries() {
    std::vector<uint16_t> p(256);
    // All fields repeat after 32 entries, but within 32 neighbours blue steps down by one each
    // time, so those all differ. Entries 16 to 31 are thus distinct from 0 to 15, and a wrong CI4
    // palette number shows. Entry 16 is 0x841E.
    for (uint32_t i = 0; i < 256; ++i)
        p[i] = static_cast<uint16_t>(((i * 7) & 31) << 11 | ((i * 3) & 31) << 6 | ((31 - i) & 31) << 1 | (i & 1));
    return p;
}

// RGBA16 has to stay first, because several tests take formats()[0] and load it with 16-bit
// commands. Each raw function must stay within its format's bit width over the 16 x 8 texels, as
// write_texture does not mask 4-bit values.
std::vector<Format> formats() {
    // The two indexed formats capture this by copy, since their functions are called after this
    // one has returned.
    const auto pal = palette_entries();
    return {
        {"RGBA16", kFmtRgba, kSiz16, false, false, 0,
         [](uint32_t x, uint32_t y) {
             // Red follows x and green follows y, so a shift on either axis changes the colour.
             // Texel (3, 2) has fields 6, 8, 5 and 1, which is 0x320B, and look gives (49, 66, 41,
             // 255).
             return ((x * 2) & 31) << 11 | ((y * 4) & 31) << 6 | ((x + y) & 31) << 1 | ((x ^ y) & 1);
         },
         [](uint32_t v) { return from16(v); }},
        {"RGBA32", kFmtRgba, kSiz32, false, false, 0,
         [](uint32_t x, uint32_t y) {
             // At the largest texel, x 15 and y 7, red is 240, green 210 and alpha 135. A texture
             // wider than 16 would push red out of its byte.
             return (x * 16) << 24 | (y * 30) << 16 | ((x * 5 + y * 3) & 0xFF) << 8 | (255 - x * 8);
         },
         [](uint32_t v) { return from32(v); }},
        {"IA16", kFmtIa, kSiz16, false, false, 0, [](uint32_t x, uint32_t y) { return (x * 15) << 8 | (y * 31); },
         [](uint32_t v) {
             return Rgba{uint8_t(v >> 8), uint8_t(v >> 8), uint8_t(v >> 8), uint8_t(v)};
         }},
        {"IA8", kFmtIa, kSiz8, false, false, 0, [](uint32_t x, uint32_t y) { return (x & 15) << 4 | (y & 15); },
         [](uint32_t v) {
             // Intensity is in the high four bits and alpha in the low four: 0x53 gives intensity
             // 85 and alpha 51.
             const uint8_t i = scale_to_255(v >> 4, 15);
             return Rgba{i, i, i, scale_to_255(v & 15, 15)};
         }},
        {"IA4", kFmtIa, kSiz4, false, false, 0, [](uint32_t x, uint32_t y) { return ((x + y) & 7) << 1 | (x & 1); },
         [](uint32_t v) {
             // Three bits of intensity above one bit of alpha: the value 7 gives intensity 109 and
             // alpha 255.
             const uint8_t i = scale_to_255(v >> 1, 7);
             return Rgba{i, i, i, uint8_t((v & 1) ? 255 : 0)};
         }},
        {"I8", kFmtI, kSiz8, false, false, 0, [](uint32_t x, uint32_t y) { return (x * 16 + y * 7) & 0xFF; },
         [](uint32_t v) {
             // Intensity formats have no alpha of their own; the intensity is used for it as well,
             // here and in I4.
             return Rgba{uint8_t(v), uint8_t(v), uint8_t(v), uint8_t(v)};
         }},
        {"I4", kFmtI, kSiz4, false, false, 0, [](uint32_t x, uint32_t y) { return (x + 3 * y) & 15; },
         [](uint32_t v) {
             const uint8_t i = scale_to_255(v, 15);
             return Rgba{i, i, i, i};
         }},
        {"CI8 with an RGBA16 palette", kFmtCi, kSiz8, true, false, 0,
         [](uint32_t x, uint32_t y) { return (x * 9 + y * 17) & 0xFF; }, [pal](uint32_t v) { return from16(pal[v]); }},
        {"CI4 with palette 1 in IA16", kFmtCi, kSiz4, true, true, 1,
         [](uint32_t x, uint32_t y) { return (x + y * 5) & 15; },
         [pal](uint32_t v) {
             // Each 4-bit palette has 16 entries, so palette 1 starts at 16. Texel value 0 picks
             // 0x841E, read here as intensity 0x84 and alpha 0x1E.
             const uint16_t e = pal[16 + v];
             return Rgba{uint8_t(e >> 8), uint8_t(e >> 8), uint8_t(e >> 8), uint8_t(e)};
         }},
    };
}

// Powers of two, so masks of 4 and 3 bits wrap exactly at the texture's size. A row of 16 texels
// fills whole 64-bit words even at 4 bits per texel.
constexpr uint32_t kTexW = 16, kTexH = 8;

// Writes the texture image big-endian into RDRAM, row by row.
void write_texture(GuestRdram& ram, const Format& f) {
    const uint32_t bits = bits_of(f.siz);
    const uint32_t row_bytes = kTexW * bits / 8;
    for (uint32_t y = 0; y < kTexH; ++y)
        for (uint32_t x = 0; x < kTexW; ++x) {
            const uint32_t v = f.raw(x, y);
            // Position within the row in bits, which serves all sizes. For 4-bit texels x = 5 is
            // bit 20: byte 2, lower half.
            const uint32_t bit = x * bits;
            const uint32_t at = kTexture + y * row_bytes + bit / 8;
            switch (f.siz) {
                case kSiz4: {
                    const uint8_t old = ram.u8(at);
                    // Two texels share a byte, the even one in the high half. The other half is
                    // read back and kept, and v must be below 16 or it would spill into its
                    // neighbour.
                    ram.set_u8(at, (bit % 8) ? uint8_t((old & 0xF0) | v) : uint8_t((old & 0x0F) | v << 4));
                    break;
                }
                case kSiz8:
                    ram.set_u8(at, uint8_t(v));
                    break;
                case kSiz16:
                    ram.set_u16(at, uint16_t(v));
                    break;
                default:
                    ram.set_u32(at, v);
                    break;
            }
        }
    // Written for each format, though only the indexed ones load it, so callers need no separate
    // step for the palette.
    const auto pal = palette_entries();
    for (uint32_t i = 0; i < 256; ++i)
        ram.set_u16(kPalette + i * 2, pal[i]);
}

// A tile's row length in 64-bit TMEM words. 32-bit texels are split between the two halves of
// TMEM, so each counts as only 16 bits in a row: 4 words, the same as for 16-bit texels. 8-bit
// rows take 2 words and 4-bit rows 1.
uint32_t tile_line(uint32_t siz) { return siz == kSiz32 ? (kTexW * 2 + 7) / 8 : (kTexW * bits_of(siz) / 8 + 7) / 8; }

// Loads the whole texture into TMEM at 0 with one block load, as the SDK's
// texture-block macros do (4- and 8-bit texels travel as 16-bit ones).
std::vector<Command> load_texture_block(const Format& f) {
    const uint32_t load_siz = f.siz == kSiz32 ? kSiz32 : kSiz16;
    const uint32_t load_bits = bits_of(load_siz);
    // The load counts texels of the load size, not of the texture: 16 x 8 texels of 4 bits are 512
    // bits, or 32 texels of 16 bits.
    const uint32_t texels = kTexW * kTexH * bits_of(f.siz) / load_bits;
    const uint32_t words_per_line = std::max(1u, kTexW * bits_of(f.siz) / 64);
    // The step added to a row counter for each 64-bit word loaded; a row is complete when the sum
    // reaches 2048. It is rounded up so that the sum does not fall short. A 16-bit row has 4 words
    // and gets 512, a 4-bit row has one and gets 2048.
    const uint32_t dxt = (2048 + words_per_line - 1) / words_per_line;
    // Tile 7 is used only for loading and tile 0 for drawing. Both start at TMEM 0, so tile 0
    // reads what tile 7 loaded but with the texture's real size and row length.
    std::vector<Command> list = {
        gsDPSetTextureImage(f.fmt, load_siz, 1, kTexture), gsDPSetTile(f.fmt, load_siz, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0),
        gsDPLoadBlock(7, 0, 0, texels - 1, dxt),
        gsDPSetTile(f.fmt, f.siz, tile_line(f.siz), 0, 0, f.palette, kClamp, 0, 0, kClamp, 0, 0),
        gsDPSetTileSize(0, 0, 0, kTexW - 1, kTexH - 1)};
    // The palette goes to TMEM word 256, the upper half, clear of the indices at 0. It is loaded
    // as plain 16-bit data whatever its meaning; the lookup mode set below decides how entries are
    // read. Reusing tile 7 leaves the drawing tile alone.
    if (f.tlut) {
        append(list, {gsDPSetTextureImage(kFmtRgba, kSiz16, 1, kPalette),
                      gsDPSetTile(0, 0, 0, 256, 7, 0, 0, 0, 0, 0, 0, 0), gsDPLoadTLUTCmd(7, 255)});
    }
    // Sent for formats without a palette too, which turns off a lookup mode left on by an earlier
    // list.
    list.push_back(gsDPSetTextureLUT(f.tlut, f.ia_palette));
    return list;
}

std::vector<Command> texel0_rectangle(float x0, float y0, float x1, float y1, float s, float t, float dsdx, float dtdy,
                                      bool flip = false) {
    // Draws through tile 0 with the texel as the combiner's only input, so the screen shows the
    // texture unmixed. s and t are where the upper-left pixel samples, and dsdx and dtdy are
    // texels per pixel. The lower-right corner is exclusive, as in 1-cycle mode generally.
    std::vector<Command> list = {gsDPSetCycleType(kCycle1), gsDPSetRenderMode(0),
                                 combine({kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0},
                                         {kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0})};
    append(list, gsSPTextureRectangle(x0, y0, x1, y1, 0, s, t, dsdx, dtdy, flip));
    return list;
}

TEST_F(RdpPictureTest, EveryTextureFormatReachesTheScreenTexelForPixel) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.name);
        // Each format overwrites the previous one's image at kTexture, so the picture is right
        // only if the new bytes are read.
        write_texture(h.ram(), f);
        auto list = frame_start(kSiz32);
        append(list, load_texture_block(f));
        append(list, texel0_rectangle(40, 30, 40 + kTexW, 30 + kTexH, 0, 0, 1, 1));
        Picture p = render(h, list);
        EXPECT_EQ(compare_picture(
                      p,
                      [&](uint32_t x, uint32_t y) -> Expected {
                          if (y >= kHeight)
                              return {{}, false};
                          // One texel per pixel from (40, 30): pixel (43, 32) must show texel (3,
                          // 2).
                          if (x >= 40 && x < 40 + kTexW && y >= 30 && y < 30 + kTexH)
                              return {f.look(f.raw(x - 40, y - 30)), true};
                          return {from32(0x005500FF), true};
                      },
                      1, true),
                  "");
    }
}

TEST_F(RdpPictureTest, TileLoadsRowByRowAndBlockLoadsMatch) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    const Format f = formats()[0];
    write_texture(h.ram(), f);
    auto list = frame_start(kSiz32);
    // Unlike the block load, a tile load finds each row from the image's width, so the real width
    // is given here instead of 1. It also places rows in TMEM by the loading tile's row length,
    // which must therefore match that of the drawing tile.
    append(list, {gsDPSetTextureImage(kFmtRgba, kSiz16, kTexW, kTexture),
                  gsDPSetTile(kFmtRgba, kSiz16, tile_line(kSiz16), 0, 7, 0, 0, 0, 0, 0, 0, 0),
                  gsDPLoadTile(7, 0, 0, kTexW - 1, kTexH - 1),
                  gsDPSetTile(kFmtRgba, kSiz16, tile_line(kSiz16), 0, 0, 0, kClamp, 0, 0, kClamp, 0, 0),
                  gsDPSetTileSize(0, 0, 0, kTexW - 1, kTexH - 1)});
    append(list, texel0_rectangle(8, 8, 8 + kTexW, 8 + kTexH, 0, 0, 1, 1));
    Picture p = render(h, list);
    EXPECT_EQ(compare_picture(
                  p,
                  [&](uint32_t x, uint32_t y) -> Expected {
                      if (y >= kHeight)
                          return {{}, false};
                      // The same look(raw) expectation that the block-loaded pictures are held to,
                      // so agreement between the two ways of loading is checked through it.
                      if (x >= 8 && x < 8 + kTexW && y >= 8 && y < 8 + kTexH)
                          return {f.look(f.raw(x - 8, y - 8)), true};
                      return {from32(0x005500FF), true};
                  },
                  1),
              "");
}

// Texel coordinate rules on one axis: clamp to the tile, wrap or mirror by the mask.
uint32_t address_rule(int32_t c, uint32_t mode, uint32_t mask, int32_t clamp_max) {
    // Without a mask there is nothing to wrap by, so the coordinate is clamped whatever the mode
    // says. Clamping comes before masking, so a tile with both stays on its edge texel.
    if ((mode & kClamp) || mask == 0)
        c = std::clamp(c, 0, clamp_max);
    if (mask) {
        const int32_t size = 1 << mask;
        // Bit number mask tells odd repeats from even ones, and odd ones run backwards. With a
        // mask of 3, coordinate 9 is in repeat 1 and gives 7 - 1 = 6, while plain wrapping gives
        // 1.
        if ((mode & kMirror) && ((c >> mask) & 1))
            c = (size - 1) - (c & (size - 1));
        else
            c &= size - 1;
    }
    return static_cast<uint32_t>(c);
}

TEST_F(RdpPictureTest, TilesClampWrapAndMirrorOutsideTheirTexels) {
    struct Case {
        const char* name;
        uint32_t cms, masks, cmt, maskt;
    } cases[] = {
        {"wrap 8x4", kWrap, 3, kWrap, 2},
        {"mirror 8x4", kMirror, 3, kMirror, 2},
        {"clamp", kClamp, 0, kClamp, 0},
        {"clamp s, mirror t", kClamp, 4, kMirror, 3},
    };
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    const Format f = formats()[0];
    write_texture(h.ram(), f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = frame_start(kSiz32);
        append(list, load_texture_block(f));
        // Replaces only the drawing tile's modes and masks; the tile size set by
        // load_texture_block stays in force and supplies the clamp limits 15 and 7. The t pair
        // comes before the s pair.
        list.push_back(gsDPSetTile(kFmtRgba, kSiz16, tile_line(kSiz16), 0, 0, 0, c.cmt, c.maskt, 0, c.cms, c.masks, 0));
        // 64 x 32 pixels at one texel each run s to 63 and t to 31, past the 16 x 8 texture on
        // both axes, so each mode goes through several repeats or a long clamped edge.
        append(list, texel0_rectangle(20, 20, 84, 52, 0, 0, 1, 1));
        Picture p = render(h, list);
        EXPECT_EQ(compare_picture(
                      p,
                      [&](uint32_t x, uint32_t y) -> Expected {
                          if (y >= kHeight)
                              return {{}, false};
                          if (x < 20 || x >= 84 || y < 20 || y >= 52)
                              return {from32(0x005500FF), true};
                          // Pixel (45, 30) is s 25, t 10. Wrapping 8 x 4 gives texel (1, 2);
                          // clamping s and mirroring t gives (15, 5).
                          const uint32_t s = address_rule(int32_t(x - 20), c.cms, c.masks, kTexW - 1);
                          const uint32_t t = address_rule(int32_t(y - 20), c.cmt, c.maskt, kTexH - 1);
                          return {f.look(f.raw(s, t)), true};
                      },
                      1),
                  "");
    }
}

// A triangle's texels under a tile whose size command moves the upper-left t
// and leaves the lower-right s at 0, as a scrolling texture's does: a
// wrapping mask governs s, and the RDP subtracts the upper-left corner from
// every texture coordinate, so pixel (x, y) shows texel (s mod 16, (t - ult)
// mod 8).
TEST_F(RdpPictureTest, ATrianglesTileWrapsFromAMovedUpperLeftWithTheLowerRightSAtZero) {
    RenderHarness h(Application::Microcode::F3DEX);
    PHC_REQUIRE_RENDERER(h);
    const Format f = formats()[0];
    write_texture(h.ram(), f);
    // One triangle over the checked block [100, 164) x [60, 100): texture
    // coordinates in 10.5 with s = x - 100 and t = y - 60 at its corners.
    constexpr int16_t kX0 = 100, kY0 = 60;
    // Takes a corner in screen pixels and derives both the offset from the centre and the texture
    // coordinate. Corners left of or above the block get negative coordinates: x = 90 gives s =
    // -10 * 32 = -320.
    const auto corner = [&](int16_t x, int16_t y) {
        return TestVertex{static_cast<int16_t>(x - 160),
                          static_cast<int16_t>(y - 120),
                          0,
                          static_cast<int16_t>((x - kX0) * 32),
                          static_cast<int16_t>((y - kY0) * 32),
                          255,
                          255,
                          255,
                          255};
    };
    // The slanted edge is x + y = 300 and the block's far corner adds up to 264, so the whole
    // block lies inside the triangle, 10 pixels from its left and top edges.
    write_vertices(h.ram(), kVertices, {corner(90, 50), corner(250, 50), corner(90, 210)});
    for (const uint32_t ult : {2u, 5u}) {
        SCOPED_TRACE(ult);
        auto list = frame_start(kSiz32);
        append(list, geometry_start(h.ram()));
        append(list, load_texture_block(f));
        // Redefines tile 0 after the load, with masks of 3 bits for t and 4 for s to match the 8 x
        // 16 repeat. Its size follows in a separate command, so the size from load_texture_block
        // no longer counts.
        append(list, {gsDPSetTile(f.fmt, f.siz, tile_line(f.siz), 0, 0, 0, kWrap, 3, 0, kWrap, 4, 0),
                      gsDPSetTileSize(0, 0, ult, 0, ult + kTexH), gsSPTexture(0xFFFF, 0xFFFF, 0, 0, true),
                      gsDPSetCycleType(kCycle1), gsDPSetRenderMode(0),
                      combine({kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0},
                              {kZero, kZero, kZero, kTexel0, kZero, kZero, kZero, kTexel0}),
                      gsSPVertex(Microcode::F3DEX, kVertices, 3, 0), gsSP1Triangle(Microcode::F3DEX, 0, 1, 2)});
        Picture p = render(h, list);
        EXPECT_EQ(
            compare_picture(
                p,
                [&](uint32_t x, uint32_t y) -> Expected {
                    // Only the block is checked; the rest of the triangle and the background carry
                    // no expectation.
                    if (x < uint32_t{kX0} || x >= uint32_t{kX0} + 64 || y < uint32_t{kY0} || y >= uint32_t{kY0} + 40)
                        return {{}, false};
                    const uint32_t s = (x - kX0) % kTexW;
                    // Adding 64, a multiple of the height, keeps the unsigned value from going
                    // below zero and does not change the remainder. With ult 5 the block's first
                    // row is (0 + 64 - 5) % 8 = 3.
                    const uint32_t t = (y - kY0 + 8 * kTexH - ult) % kTexH;
                    return {f.look(f.raw(s, t)), true};
                },
                1),
            "");
    }
}

TEST_F(RdpPictureTest, TextureRectanglesStepFlipAndCopy) {
    // The flipped case swaps width and height because its s runs down the screen. Copy mode
    // handles four pixels per step, so a dsdx of 4 means one texel per pixel.
    struct Case {
        const char* name;
        bool flip, copy;
        float dsdx, dtdy;
        uint32_t w, h;  // rectangle size in pixels
    } cases[] = {
        {"straight", false, false, 1, 1, kTexW, kTexH},
        {"flipped", true, false, 1, 1, kTexH, kTexW},
        {"half steps", false, false, 0.5f, 0.5f, kTexW * 2, kTexH * 2},
        {"copy mode", false, true, 4, 1, kTexW, kTexH},
    };
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    const Format f = formats()[0];
    write_texture(h.ram(), f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = frame_start(kSiz32);
        append(list, load_texture_block(f));
        const float x0 = 50, y0 = 60;
        // Copy mode bypasses the combiner, so none is set, and it takes an inclusive lower-right
        // corner, hence the - 1. The other cases go through texel0_rectangle with an exclusive
        // one.
        if (c.copy) {
            append(list, {gsDPSetCycleType(kCycleCopy), gsDPSetRenderMode(0)});
            append(list, gsSPTextureRectangle(x0, y0, x0 + c.w - 1, y0 + c.h - 1, 0, 0, 0, c.dsdx, c.dtdy));
        } else {
            append(list, texel0_rectangle(x0, y0, x0 + c.w, y0 + c.h, 0, 0, c.dsdx, c.dtdy, c.flip));
        }
        Picture p = render(h, list);
        // Brings copy mode's step for four pixels down to texels per pixel, so one formula below
        // serves all cases.
        const float step_s = c.copy ? c.dsdx / 4 : c.dsdx;
        EXPECT_EQ(compare_picture(
                      p,
                      [&](uint32_t x, uint32_t y) -> Expected {
                          if (y >= kHeight)
                              return {{}, false};
                          if (x < x0 || x >= x0 + c.w || y < y0 || y >= y0 + c.h)
                              return {from32(0x005500FF), true};
                          const float dx = float(x) - x0, dy = float(y) - y0;
                          // Floor makes half steps show each texel twice: dx 30 and 31 both give
                          // texel 15.
                          uint32_t s = uint32_t(std::floor(dx * step_s)), t = uint32_t(std::floor(dy * c.dtdy));
                          // Flipping exchanges the axes: s advances with dy and t with dx, so
                          // pixel (53, 70) shows texel (10, 3).
                          if (c.flip) {
                              s = uint32_t(std::floor(dy * c.dsdx));
                              t = uint32_t(std::floor(dx * c.dtdy));
                          }
                          return {f.look(f.raw(std::min(s, kTexW - 1), std::min(t, kTexH - 1))), true};
                      },
                      1),
                  "");
    }
}

// Combiner and blender ---------------------------------------------------------

TEST_F(RdpPictureTest, CombinerEquationsMixTheirInputs) {
    const Rgba prim{200, 100, 50, 255}, env{20, 60, 240, 128};
    // Each cycle lists a, b, c, d for colour and then for alpha. The alpha part is one throughout,
    // so the environment's alpha of 128 acts only as a multiplier, chosen by the 12 in the c
    // place. For (prim - env) * env alpha + env, red is 20 + 180 * 128 / 255 = 110.
    struct Case {
        const char* name;
        CombineCycle cycle;
        Rgba expected;
    } cases[] = {
        {"primitive", {kZero, kZero, kZero, kPrimitive, kZero, kZero, kZero, kOne}, {200, 100, 50, 255}},
        {"environment", {kZero, kZero, kZero, kEnvironment, kZero, kZero, kZero, kOne}, {20, 60, 240, 255}},
        {"(prim - env) * env alpha + env",
         {kPrimitive, kEnvironment, 12, kEnvironment, kZero, kZero, kZero, kOne},
         {uint8_t(std::lround(20 + (200 - 20) * 128 / 255.0)), uint8_t(std::lround(60 + (100 - 60) * 128 / 255.0)),
          uint8_t(std::lround(240 + (50 - 240) * 128 / 255.0)), 255}},
        {"prim * env",
         {kPrimitive, kZero, kEnvironment, kZero, kZero, kZero, kZero, kOne},
         {uint8_t(std::lround(200 * 20 / 255.0)), uint8_t(std::lround(100 * 60 / 255.0)),
          uint8_t(std::lround(50 * 240 / 255.0)), 255}},
        {"(one - prim) * env alpha", {kOne, kPrimitive, 12, kZero, kZero, kZero, kZero, kOne}, {28, 78, 103, 255}},
    };
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = frame_start(kSiz32);
        // The equation is passed for both cycles though only one runs. Red is widened to uint32_t
        // before its shift, since 200 << 24 does not fit a signed int.
        append(list, {gsDPSetCycleType(kCycle1), gsDPSetRenderMode(0), combine(c.cycle, c.cycle),
                      gsDPSetPrimColor(uint32_t(prim.r) << 24 | prim.g << 16 | prim.b << 8 | prim.a),
                      gsDPSetEnvColor(uint32_t(env.r) << 24 | env.g << 16 | env.b << 8 | env.a),
                      gsDPFillRectangle(10, 10, 30, 30)});
        Picture p = render(h, list);
        EXPECT_EQ(compare_picture(
                      p,
                      [&](uint32_t x, uint32_t y) -> Expected {
                          if (y >= kHeight)
                              return {{}, false};
                          const bool in = x >= 10 && x < 30 && y >= 10 && y < 30;
                          return {in ? c.expected : from32(0x005500FF), true};
                      },
                      2),
                  "");
    }
}

TEST_F(RdpPictureTest, TwoCycleCombinerFeedsTheSecondCycleWithTheFirst) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    // Both blender cycles compute in * 0 + in * 1, so the picture holds the combiner's result
    // without any of the background.
    auto list = frame_start(kSiz32);
    // Cycle 1: prim * env; cycle 2: (one - combined) * env alpha, env alpha being one.
    append(list, {gsDPSetCycleType(kCycle2),
                  gsDPSetRenderMode(blender(0, kBlendIn, kBlendZeroA, kBlendIn, kBlendOne) |
                                    blender(1, kBlendIn, kBlendZeroA, kBlendIn, kBlendOne)),
                  combine({kPrimitive, kZero, kEnvironment, kZero, kZero, kZero, kZero, kOne},
                          {kOne, kCombined, 12, kZero, kZero, kZero, kZero, kOne}),
                  gsDPSetPrimColor(0x808080FF), gsDPSetEnvColor(0xFF4000FF), gsDPFillRectangle(0, 0, 16, 16)});
    Picture p = render(h, list);
    // A point inside the 16 x 16 rectangle. The first cycle's result alone would show green 32
    // here instead of 223.
    const Rgba got = p.at(5, 5);
    // prim * env = (128, 32, 0); one minus that = (127, 223, 255).
    EXPECT_NEAR(got.r, 127, 2);
    EXPECT_NEAR(got.g, 223, 2);
    EXPECT_NEAR(got.b, 255, 2);
}

TEST_F(RdpPictureTest, BlenderMixesWithTheFramebufferByInputAlpha) {
    // The mode gives the same blend for both cycles. The alpha is the primitive's, which the
    // combiner passes on as the input alpha over a red input. At 128 the translucent case gives
    // red 128 and green 85 * 127 / 255 = 42; without the force bit the red comes through whole,
    // though its alpha is 64.
    struct Case {
        const char* name;
        uint32_t mode;
        uint8_t alpha;
        Rgba expected;  // over the 32-bit background (0, 85, 0)
    } cases[] = {
        {"translucent: in * a + memory * (1 - a)",
         kForceBl | blender(0, kBlendIn, kBlendInAlpha, kBlendMemory, kBlendOneMinusA) |
             blender(1, kBlendIn, kBlendInAlpha, kBlendMemory, kBlendOneMinusA),
         128,
         {uint8_t(std::lround(255 * 128 / 255.0)), uint8_t(std::lround(85 * 127 / 255.0)), 0, 0}},
        {"additive: in * a + memory",
         kForceBl | blender(0, kBlendIn, kBlendInAlpha, kBlendMemory, kBlendOne) |
             blender(1, kBlendIn, kBlendInAlpha, kBlendMemory, kBlendOne),
         255,
         {255, 85, 0, 0}},
        {"no force blend: the input alone",
         blender(0, kBlendIn, kBlendInAlpha, kBlendMemory, kBlendOneMinusA) |
             blender(1, kBlendIn, kBlendInAlpha, kBlendMemory, kBlendOneMinusA),
         64,
         {255, 0, 0, 0}},
        {"blend colour over input without memory",
         kForceBl | blender(0, kBlendColor, kBlendInAlpha, kBlendIn, kBlendOneMinusA) |
             blender(1, kBlendColor, kBlendInAlpha, kBlendIn, kBlendOneMinusA),
         255,
         {0, 0, 255, 0}},
    };
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = frame_start(kSiz32);
        // The blend colour is opaque blue and is set for all cases, but only the last mode reads
        // it; at alpha 255 nothing of the red input remains there.
        append(list, {gsDPSetCycleType(kCycle1), gsDPSetRenderMode(c.mode), gsDPSetBlendColor(0x0000FFFF),
                      combine({kZero, kZero, kZero, kPrimitive, kZero, kZero, kZero, kPrimitive},
                              {kZero, kZero, kZero, kPrimitive, kZero, kZero, kZero, kPrimitive}),
                      gsDPSetPrimColor(0xFF000000u | c.alpha), gsDPFillRectangle(100, 100, 140, 140)});
        Picture p = render(h, list);
        EXPECT_EQ(compare_picture(
                      p,
                      [&](uint32_t x, uint32_t y) -> Expected {
                          if (y >= kHeight)
                              return {{}, false};
                          const bool in = x >= 100 && x < 140 && y >= 100 && y < 140;
                          return {in ? c.expected : from32(0x005500FF), true};
                      },
                      2),
                  "");
    }
}

TEST_F(RdpPictureTest, FogBlendsTheFogColourByTheVertexFogFactor) {
    RenderHarness h(Application::Microcode::F3DEX);
    PHC_REQUIRE_RENDERER(h);
    write_vertices(h.ram(), kVertices,
                   {{-60, -60, 0, 0, 0, 0, 0, 255, 255},
                    {60, -60, 0, 0, 0, 0, 0, 255, 255},
                    {-60, 60, 0, 0, 0, 0, 0, 255, 255},
                    {60, 60, 0, 0, 0, 0, 0, 255, 255}});
    // With a multiplier of 0 the factor is the offset for the whole quad, so one colour covers it.
    // The fog factor takes the place of the shade alpha the blender reads; the vertices' own alpha
    // of 255 would give pure fog colour in all three passes.
    for (int16_t offset : {0, 128, 255}) {
        SCOPED_TRACE(offset);
        auto list = frame_start(kSiz32);
        append(list, geometry_start(h.ram()));
        // Fog factor = z/w * 0 + offset; two cycles: fog over the shade, then plain.
        append(list, {gsSPSetGeometryMode(G_FOG), gsSPFogFactor(0, offset), gsDPSetFogColor(0xFF8000FF),
                      gsDPSetCycleType(kCycle2),
                      gsDPSetRenderMode(blender(0, kBlendFog, kBlendShadeAlpha, kBlendIn, kBlendOneMinusA) |
                                        blender(1, kBlendIn, kBlendZeroA, kBlendIn, kBlendOne)),
                      combine({kZero, kZero, kZero, kShade, kZero, kZero, kZero, kShade},
                              {kZero, kZero, kZero, kCombined, kZero, kZero, kZero, kCombined}),
                      gsSPVertex(Microcode::F3DEX, kVertices, 4, 0), gsSP2Triangles(0, 1, 2, 2, 1, 3)});
        Picture p = render(h, list);
        // For 128 the factor is 0.502, and the fog (255, 128, 0) over blue gives (128, 64, 127).
        const float f = offset / 255.0f;
        const Rgba expected{uint8_t(std::lround(255 * f)), uint8_t(std::lround(128 * f)),
                            uint8_t(std::lround(255 * (1 - f))), 255};
        EXPECT_EQ(compare_picture(
                      p,
                      [&](uint32_t x, uint32_t y) -> Expected {
                          if (y >= kHeight)
                              return {{}, false};
                          // The quad spans x 100 to 220 and y 60 to 180. One pixel on each side of
                          // its edges is left unchecked: columns 99, 100, 219 and 220, and the
                          // same rows at top and bottom.
                          if (x >= 101 && x < 219 && y >= 61 && y < 179)
                              return {expected, true};
                          if (x < 99 || x >= 221 || y < 59 || y >= 181)
                              return {from32(0x005500FF), true};
                          return {{}, false};
                      },
                      2),
                  "");
    }
}

// The depth image cleared by a fill into its memory, named as the depth
// image before the fill or only after it (the fill then ran into a colour
// image at that address, whose memory the depth buffer starts from).
TEST_F(RdpPictureTest, DepthBufferKeepsTheNearerTriangleInEitherOrder) {
    RenderHarness h;
    PHC_REQUIRE_RENDERER(h);
    // Red square near (z -200), blue square far (z 200), overlapping in the middle.
    write_vertices(h.ram(), kVertices,
                   {{-80, -40, -200, 0, 0, 255, 0, 0, 255},
                    {20, -40, -200, 0, 0, 255, 0, 0, 255},
                    {-80, 40, -200, 0, 0, 255, 0, 0, 255},
                    {20, 40, -200, 0, 0, 255, 0, 0, 255},
                    {-20, -40, 200, 0, 0, 0, 0, 255, 255},
                    {80, -40, 200, 0, 0, 0, 0, 255, 255},
                    {-20, 40, 200, 0, 0, 0, 0, 255, 255},
                    {80, 40, 200, 0, 0, 0, 0, 255, 255}});
    // near_first picks the drawing order: the far square must be rejected when it comes second and
    // overwritten when it comes first. depth_named_first says whether the depth image is named
    // before or after the clearing fill.
    struct Case {
        const char* name;
        bool near_first, depth_named_first;
    };
    for (const Case c : {Case{"near first", true, true}, Case{"far first", false, true},
                         Case{"near first, depth image named after its fill", true, false},
                         Case{"far first, depth image named after its fill", false, false}}) {
        SCOPED_TRACE(c.name);
        const bool near_first = c.near_first;
        auto list = frame_start(kSiz32);
        // The depth buffer left at its nearest (0), so that only a clear that
        // takes effect lets either square through; then no depth image.
        append(list, {gsDPSetDepthImage(kDepth), gsDPSetColorImage(kFmtRgba, kSiz16, kWidth, kDepth),
                      gsDPSetCycleType(kCycleFill), gsDPSetFillColor(0),
                      gsDPFillRectangle(0, 0, kWidth - 1, kHeight - 1), gsDPPipeSync(), gsDPSetDepthImage(0)});
        // Clear the depth image with a fill into it, as games do.
        if (c.depth_named_first) {
            list.push_back(gsDPSetDepthImage(kDepth));
        }
        // The fill treats the depth memory as a 16-bit colour image and puts 0xFFFC into both
        // pixels of each word, replacing the zeros from the pass above.
        append(list, {gsDPSetColorImage(kFmtRgba, kSiz16, kWidth, kDepth), gsDPSetCycleType(kCycleFill),
                      gsDPSetFillColor(0xFFFCFFFC), gsDPFillRectangle(0, 0, kWidth - 1, kHeight - 1), gsDPPipeSync()});
        if (!c.depth_named_first) {
            list.push_back(gsDPSetDepthImage(kDepth));
        }
        // Points drawing back at the framebuffer; otherwise the squares would go into the depth
        // memory. The green from frame_start is still there, as no fill has touched it since.
        list.push_back(gsDPSetColorImage(kFmtRgba, kSiz32, kWidth, kFramebuffer));
        append(list, geometry_start(h.ram()));
        // Comparing and updating are both needed: without the update, a far square drawn second
        // would find the cleared depth and cover the near one.
        append(list, {gsSPSetGeometryMode(G_ZBUFFER), gsDPSetCycleType(kCycle1), gsDPSetRenderMode(kZCmp | kZUpd),
                      combine({kZero, kZero, kZero, kShade, kZero, kZero, kZero, kShade},
                              {kZero, kZero, kZero, kShade, kZero, kZero, kZero, kShade}),
                      gsSPVertex(Microcode::F3DEX, kVertices, 8, 0)});
        // One vertex load holds both squares, 0 to 3 near and 4 to 7 far, so the order of drawing
        // can change without reloading vertices.
        const Command near_quad = gsSP2Triangles(0, 1, 2, 2, 1, 3), far_quad = gsSP2Triangles(4, 5, 6, 6, 5, 7);
        list.push_back(near_first ? near_quad : far_quad);
        list.push_back(near_first ? far_quad : near_quad);
        Picture p = render(h, list);
        // The near square covers x 80 to 180 and the far one 140 to 240, so column 160 is in both,
        // 100 only in the near one and 220 only in the far one. The outer two samples also show
        // that each square was drawn at all.
        EXPECT_EQ(p.at(160, 120), (Rgba{255, 0, 0, 255})) << "overlap shows the near square";
        EXPECT_EQ(p.at(100, 120), (Rgba{255, 0, 0, 255}));
        EXPECT_EQ(p.at(220, 120), (Rgba{0, 0, 255, 255}));
    }
}

}  // namespace
}  // namespace phc::test
