// What the layer draws, seen through the in-memory render interface:
// backgrounds, clipping, transforms, text on FreeType with kerning and
// fallback faces, images and tinted SVG.

#include "tests/rml/RmlTestSupport.h"

#include "rml/Internal.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

using namespace rml_test;

namespace {

// Draws small documents into an 800 x 600 software target and judges them by single pixels read
// back from it. A test loads a style sheet and body through RmlTest, calls Draw to lay out and
// render, and then samples points chosen to lie just inside or outside an edge. Files for images
// and documents are written to the temporary directory first, since loading reads them from there.
// A few tests also call the pixel clamping and decorator parsing functions directly, where a
// picture would not show the exact result.
class RenderTest : public RmlTest {
protected:
    // Updating first brings in properties set since the last pass. Clearing comes before rendering
    // because the checks for alpha 0 would otherwise find paint left by an earlier pass.
    void Draw() {
        context->Update();
        render.Clear();
        context->Render();
    }
    // Counts from the target's top-left corner, like left and top in the style sheets.
    Rml::Colourb At(int x, int y) { return render.GetPixel(x, y); }
    // Binary mode keeps image bytes as they are. The temporary stream closes before the path is
    // returned, so the caller can load the file at once.
    std::string Temp(const std::string& name, const std::string& content) {
        std::string path = testing::TempDir() + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

TEST_F(RenderTest, BackgroundsBordersClippingAndTransforms) {
    Load(
        "#a { position: absolute; left: 10px; top: 10px; width: 20px; height: 20px; background: red; border: 2px "
        "#00ff00; }"
        "#clip { position: absolute; left: 100px; top: 0; width: 50px; height: 10px; overflow: hidden; }"
        "#wide { width: 200px; height: 10px; background: blue; }"
        "#t { position: absolute; left: 300px; top: 0; width: 10px; height: 10px; background: white; transform: "
        "translate(20px, 30px); }"
        "#half { position: absolute; left: 400px; top: 0; width: 10px; height: 10px; background: rgba(255, 0, 0, 128); "
        "}",
        R"(<div id="a"></div><div id="clip"><div id="wide"></div></div><div id="t"></div><div id="half"></div>)");
    Draw();
    // With 2 px borders around 20 px of content the box spans 10 to 34 on both axes: 20 falls on
    // the background, 11 on the border and 40 outside.
    EXPECT_EQ(At(20, 20), Rml::Colourb(255, 0, 0, 255));
    EXPECT_EQ(At(11, 20), Rml::Colourb(0, 255, 0, 255)) << "border";
    EXPECT_EQ(At(40, 20).alpha, 0);
    // The clipping parent spans x 100 to 150 and its child 100 to 300, so x 160 is within the
    // child but cut off.
    EXPECT_EQ(At(120, 5), Rml::Colourb(0, 0, 255, 255));
    EXPECT_EQ(At(160, 5).alpha, 0) << "clipped by the parent's overflow";
    // The translation moves the box from (300, 0) to (320, 30); the place it was laid out at must
    // stay empty.
    EXPECT_EQ(At(305, 5).alpha, 0);
    EXPECT_EQ(At(325, 35), Rml::Colourb(255, 255, 255, 255)) << "drawn where the transform puts it";
    EXPECT_EQ(At(405, 5).alpha, 128) << "rgba() alpha runs 0 to 255";
}

// A positioned box with a positive z-index lies over everything else of its
// stacking context, also over later positioned boxes outside its own parent
// (a card's open profile list over the card's Edit Profile button): it is
// drawn last and hit first. Raised boxes of one stacking context stack by
// z-index, and a stacking context's raised boxes stay inside it.
TEST_F(RenderTest, RaisedBoxesLieOverLaterPositionedBoxesAndAreHitFirst) {
    Rml::ElementDocument* d = Load(
        ".p { position: relative; width: 100px; height: 20px; }"
        "#list { position: absolute; top: 20px; left: 0; width: 100px; height: 60px; z-index: 1; background: red; }"
        "#button { background: blue; }"
        "#higher { position: absolute; left: 50px; top: 0; width: 50px; height: 200px; z-index: 2; background: white; }"
        "#ctx { position: absolute; left: 200px; top: 0; width: 100px; height: 100px; z-index: 0; }"
        "#inner { position: absolute; left: 0; top: 0; width: 100px; height: 100px; z-index: 5; background: #00ff00; }"
        "#over { position: absolute; left: 200px; top: 50px; width: 100px; height: 100px; z-index: 1; background: "
        "#ffff00; }",
        R"(<div class="p" id="wrapper"><div id="list"></div></div><div class="p" id="button"></div>)"
        R"(<div id="higher"></div><div id="ctx"><div id="inner"></div></div><div id="over"></div>)");
    Draw();
    // The list hangs 20 px below the top of its 20 px high wrapper, so it covers y 20 to 80 and
    // shares y 20 to 40 with the button that follows the wrapper.
    EXPECT_EQ(At(20, 30), Rml::Colourb(255, 0, 0, 255)) << "the list over the later button";
    EXPECT_EQ(At(70, 30), Rml::Colourb(255, 255, 255, 255)) << "z-index 2 over z-index 1";
    // Both #inner and #over cover this point. The comparison is between their contexts' levels, 0
    // for #ctx and 1 for #over, so the inner 5 does not count.
    EXPECT_EQ(At(250, 75), Rml::Colourb(255, 255, 0, 255)) << "z-index 5 stays inside its z-index 0 context";
    EXPECT_EQ(At(250, 25), Rml::Colourb(0, 255, 0, 255));
    // Hit testing has to agree with the painting order, so the same four points are asked again.
    EXPECT_EQ(context->GetElementAtPoint({20, 30}), Get(d, "list"));
    EXPECT_EQ(context->GetElementAtPoint({70, 30}), Get(d, "higher"));
    EXPECT_EQ(context->GetElementAtPoint({250, 75}), Get(d, "over"));
    EXPECT_EQ(context->GetElementAtPoint({250, 25}), Get(d, "inner"));
    // The list starts at y 20 and #higher at x 50, which leaves the wrapper itself at this point.
    EXPECT_EQ(context->GetElementAtPoint({20, 10}), Get(d, "wrapper"));
}

// A box that hides its overflow clips its children where its transform puts
// it, whether the transform is its own or an ancestor's, and the clipping
// region reported for a child is the one the scissor gets.
TEST_F(RenderTest, OverflowClipsAgainstTheTransformedBox) {
    Rml::ElementDocument* d = Load(
        "#select { position: absolute; left: 0; top: 0; width: 100px; height: 40px; }"
        "#value { position: absolute; left: 10px; right: 10px; top: 50%; overflow: hidden; transform: "
        "translateY(-50%); }"
        "#text { width: 200px; height: 20px; background: white; }"
        "#moved { position: absolute; left: 200px; top: 0; width: 60px; height: 60px; transform: translate(30px, "
        "40px); }"
        "#window { width: 20px; height: 20px; overflow: hidden; }"
        "#inside { width: 50px; height: 50px; background: red; }",
        R"(<div id="select"><div id="value"><div id="text"></div></div></div>)"
        R"(<div id="moved"><div id="window"><div id="inside"></div></div></div>)");
    Draw();
    // The value sits from y 10 to 30 once translated up by half its height.
    EXPECT_EQ(At(50, 12), Rml::Colourb(255, 255, 255, 255)) << "the upper half of the value is drawn";
    EXPECT_EQ(At(50, 28), Rml::Colourb(255, 255, 255, 255));
    EXPECT_EQ(At(50, 32).alpha, 0) << "nothing below the translated box";
    // The value is inset by 10 px on both sides of a 100 px parent, so it ends at x 90, while its
    // text would run on to 210.
    EXPECT_EQ(At(95, 20).alpha, 0) << "clipped at the value's right edge";
    // #moved starts at (200, 0) and is translated by (30, 40), which puts the 20 px window at x
    // 230 to 250 and y 40 to 60. Its 50 px child would reach x 280, so x 255 tests the clipping.
    EXPECT_EQ(At(235, 45), Rml::Colourb(255, 0, 0, 255)) << "the window moved with its ancestor";
    EXPECT_EQ(At(255, 45).alpha, 0) << "and clips where it moved to";
    EXPECT_EQ(At(205, 5).alpha, 0);
    Rml::Vector2i origin, size;
    // The region comes back as a corner and a size: (10, 10) with 80 x 20 ends at (90, 30), the
    // edges the pixels showed.
    ASSERT_TRUE(Rml::ElementUtilities::GetClippingRegion(origin, size, d->GetElementById("text")));
    EXPECT_EQ(origin, Rml::Vector2i(10, 10));
    EXPECT_EQ(size, Rml::Vector2i(80, 20));
    ASSERT_TRUE(Rml::ElementUtilities::GetClippingRegion(origin, size, d->GetElementById("inside")));
    EXPECT_EQ(origin, Rml::Vector2i(230, 40));
    EXPECT_EQ(size, Rml::Vector2i(20, 20));
    // An element's own overflow clips its children and not itself. No ancestor of the value hides
    // overflow, so no region applies to it.
    EXPECT_FALSE(Rml::ElementUtilities::GetClippingRegion(origin, size, d->GetElementById("value")));
}

// Lengths far past any screen (here a border of 2.2e36 px under a rotation)
// saturate at the pixel range instead of overflowing on their way to ints;
// the box, centred on the target's corner, still lays out and draws over it.
TEST_F(RenderTest, HugeLengthsSaturateAtThePixelRangeOnTheirWayToTheDrawing) {
    struct Case {
        float in, out;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Values in range pass unchanged, both infinities saturate like large finite numbers, and NaN,
    // which has no side to saturate to, becomes 0.
    for (Case c : {Case{12.5f, 12.5f},
                   {-3e36f, -Rml::detail::kMaxPixels},
                   {2.2e36f, Rml::detail::kMaxPixels},
                   {inf, Rml::detail::kMaxPixels},
                   {-inf, -Rml::detail::kMaxPixels},
                   {std::numeric_limits<float>::quiet_NaN(), 0.f}})
        EXPECT_EQ(Rml::detail::clamp_pixels(c.in), c.out) << c.in;
    // The limit is 2 to the power of 25, which a float holds exactly, so the conversion to int
    // does not shift it.
    EXPECT_EQ(Rml::detail::ceil_pixels(1e30f), 33554432);
    EXPECT_EQ(Rml::detail::floor_pixels(-1e30f), -33554432);

    // With the border cut to 33554432 px, the left edge at -33554437 puts the content at about -5.
    // The 10 px content box then spans about -5 to 5, which centres the whole box on the target's
    // corner. The second box multiplies two scales to 1e60, more than a float can hold.
    Rml::ElementDocument* d = Load(
        "#huge { position: absolute; left: -33554437px; top: -33554437px; width: 10px; height: 10px; border: "
        "2222222222222222222222222222222222221px #00ff00; transform: rotate(10deg); }"
        "#scaled { width: 10px; height: 10px; background: red; transform: scale(1e30) rotate(3deg) scale(1e30); }",
        R"(<div id="huge"></div><div id="scaled"></div>)");
    Draw();
    // Rotating corners this far out must not produce an infinity or NaN in the bounding rectangle.
    Rml::Rectanglef box = d->GetElementById("huge")->GetBoundingClientRect();
    EXPECT_TRUE(std::isfinite(box.width) && std::isfinite(box.height));
    EXPECT_EQ(At(400, 300), Rml::Colourb(0, 255, 0, 255)) << "the border covers the target";
    EXPECT_EQ(d->GetElementById("huge")->GetBox().GetEdge(Rml::BoxArea::Border, Rml::BoxEdge::Top),
              Rml::detail::kMaxPixels);
    // The green border covers the sampled pixel too, so it has to go before the scaled box can be
    // seen there.
    d->GetElementById("huge")->SetProperty("display", "none");
    Draw();
    EXPECT_EQ(At(400, 300), Rml::Colourb(255, 0, 0, 255)) << "and so does the box scaled past the range";
}

TEST_F(RenderTest, RoundedCornersCutTheBackgroundAndBendTheBorder) {
    Load(
        "#r { position: absolute; left: 0; top: 0; width: 32px; height: 32px; background: blue; border: 4px red; "
        "border-radius: 10px; }"
        "#big { position: absolute; left: 100px; top: 0; width: 40px; height: 20px; background: white; border-radius: "
        "30px; }",
        R"(<div id="r"></div><div id="big"></div>)");
    Draw();
    // Border box 40 x 40; the top-left corner's centre is (10, 10), outer radius 10, inner 6.
    EXPECT_EQ(At(1, 1).alpha, 0) << "outside the outer arc";
    EXPECT_EQ(At(20, 1), Rml::Colourb(255, 0, 0, 255)) << "straight top border";
    // Measured from the pixel's centre, (4, 4) lies about 7.8 px from the corner's centre, between
    // the radii 6 and 10. For (1, 1) the distance is about 12, for (7, 7) about 3.5.
    EXPECT_EQ(At(4, 4), Rml::Colourb(255, 0, 0, 255)) << "between the arcs: the border bends";
    EXPECT_EQ(At(7, 7), Rml::Colourb(0, 0, 255, 255)) << "inside the inner arc";
    EXPECT_EQ(At(20, 20), Rml::Colourb(0, 0, 255, 255));
    // The same distances mirrored: this corner's centre is (30, 30), so (38, 38) is about 12 px
    // out and (35, 35) about 7.8.
    EXPECT_EQ(At(38, 38).alpha, 0) << "the bottom-right corner too";
    EXPECT_EQ(At(35, 35), Rml::Colourb(255, 0, 0, 255));
    // Radii of 30 on a 40 x 20 box shrink to 10 so neighbours do not overlap.
    EXPECT_EQ(At(101, 1).alpha, 0);
    // Two radii of 30 need 60 px along a 20 px side, so the radii are scaled by a third, to 10.
    // The straight top edge then begins at x 110. With a radius of 30 the corner's centre would be
    // (130, 30), about 35 px from this pixel.
    EXPECT_EQ(At(110, 1).alpha, 255) << "a 30 px radius would leave this empty";
    EXPECT_EQ(At(120, 10).alpha, 255);
}

TEST_F(RenderTest, DecoratorsPaintGradientsAndImagesInThePaddingBox) {
    std::string ppm = "P6\n2 1\n255\n";
    // The length is given because the pixel data holds NUL bytes, at which a plain literal would
    // end. The image is one red and one green pixel.
    ppm += std::string("\xff\x00\x00\x00\xff\x00", 6);
    std::string image = Temp("deco.ppm", ppm);
    Load(
        "#h { position: absolute; left: 0; top: 0; width: 100px; height: 10px; decorator: horizontal-gradient(#ff0000 "
        "#0000ff); }"
        "#l { position: absolute; left: 0; top: 20px; width: 100px; height: 10px; border: 5px #00ff00;"
        "     decorator: linear-gradient(to left, #000000, #ffffff 50%, #ffffff); }"
        "#i { position: absolute; left: 200px; top: 0; width: 40px; height: 20px; decorator: image(" +
            image +
            "); }"
            "#bad { position: absolute; left: 300px; top: 0; width: 10px; height: 10px; decorator: wobbly(1); }",
        R"(<div id="h"></div><div id="l"></div><div id="i"></div><div id="bad"></div>)");
    Draw();
    // Four steps of tolerance per channel leave room for rounding and for colours being sampled at
    // pixel centres.
    auto near = [](Rml::Colourb c, int r, int g, int b) {
        return std::abs(c.red - r) <= 4 && std::abs(c.green - g) <= 4 && std::abs(c.blue - b) <= 4;
    };
    EXPECT_TRUE(near(At(0, 5), 255, 0, 0));
    EXPECT_TRUE(near(At(50, 5), 127, 0, 127)) << int(At(50, 5).red);
    EXPECT_TRUE(near(At(99, 5), 0, 0, 255));
    // Towards the left: black at the right end, white from the middle leftwards; inside the border.
    EXPECT_TRUE(near(At(2, 30), 0, 255, 0)) << "the border is not painted over";
    // The 5 px border moves the padding box to x 5 to 105, and the gradient runs over that span,
    // not over the border box.
    EXPECT_TRUE(near(At(10, 30), 255, 255, 255));
    EXPECT_TRUE(near(At(104, 30), 0, 0, 0));
    // This pixel's centre is 24.5 px from the right end at 105. White is reached after 50 px, so
    // the grey is 24.5 / 50 of 255, about 125, within the tolerance.
    EXPECT_TRUE(near(At(80, 30), 127, 127, 127)) << int(At(80, 30).red);
    // Two source pixels over 40 px give 20 px to each, so x 205 lies in the red half and x 235 in
    // the green one.
    EXPECT_TRUE(near(At(205, 10), 255, 0, 0)) << "the image is stretched over the box";
    EXPECT_TRUE(near(At(235, 10), 0, 255, 0));
    EXPECT_EQ(At(305, 5).alpha, 0);
    // An unknown decorator is logged and draws nothing, while the other boxes of the sheet keep
    // theirs.
    EXPECT_TRUE(system.Logged("invalid decorator 'wobbly(1)'"));

    struct Case {
        const char* text;
        bool ok;
        size_t layers;
    };
    // Commas separate layers only outside parentheses: a gradient with two colours followed by an
    // image makes two layers, not three. A rejected text must leave the list empty, so no
    // half-parsed layer can be drawn.
    const Case cases[] = {
        {"none", true, 0},
        {"vertical-gradient(red blue)", true, 1},
        {"linear-gradient(90deg, red, blue)", true, 1},
        {"linear-gradient(red, blue), image(a.png)", true, 2},
        {"linear-gradient(45deg, red, blue)", false, 0},
        {"linear-gradient(red)", false, 0},
        {"horizontal-gradient(red)", false, 0},
        {"image()", false, 0},
        {"linear-gradient(red, blue 5x)", false, 0},
        {"image(a.png", false, 0},
    };
    for (const Case& c : cases) {
        std::vector<Rml::detail::DecoratorLayer> layers;
        EXPECT_EQ(Rml::detail::parse_decorators(c.text, layers), c.ok) << c.text;
        EXPECT_EQ(layers.size(), c.layers) << c.text;
    }
}

TEST_F(RenderTest, TextDrawsGlyphsFromTheAtlasInTheTextColour) {
    auto* d = Load("#t { position: absolute; left: 0; top: 0; font-size: 40px; line-height: 50px; color: #ffff00; }",
                   R"(<div id="t">HI</div>)");
    Draw();
    EXPECT_GT(render.GetNumTexturedDrawCalls(), 0);
    EXPECT_GE(render.GetNumTextures(), 1u) << "the glyph atlas page";
    // Counts well covered pixels only, as the soft edges of glyphs have low alpha. The count also
    // matters by itself: without it the colour checks would pass on an empty area.
    int lit = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x)
            if (At(x, y).alpha > 200) {
                ++lit;
                EXPECT_EQ(At(x, y).red, 255);
                EXPECT_EQ(At(x, y).blue, 0);
            }
    EXPECT_GT(lit, 200);
    EXPECT_NEAR(Get(d, "t")->GetBox().GetSize().y, 50, 0.01);
    // Drawing again reuses the atlas instead of making textures each frame.
    size_t textures = render.GetNumTextures();
    Draw();
    // An unchanged count shows the second pass found its glyphs in the pages the first one made.
    EXPECT_EQ(render.GetNumTextures(), textures);
}

// A pass writes each text's pieces over the ones the last pass left: text laid
// out narrow (six lines, an inline block with words of its own among them) and
// then wide (two lines) draws as the same text laid out wide from the start,
// with no piece of the narrow layout left over.
TEST_F(RenderTest, TextRelaidOutAtAnotherWidthDrawsAsAFreshLayout) {
    const std::string style =
        "#p { position: absolute; left: 3px; top: 7px; font-size: 20px; line-height: 24px; color: #ffffff; } "
        "#box { display: inline-block; padding: 0 4px; } #mark { color: #00ff00; }";
    const std::string body =
        R"(<p id="p">Snow on <span id="mark">the</span> ridge <span id="box">deep powder</span> falls late at night</p>)";
    // Packs a 600 x 200 block of the target into one integer per pixel, with alpha in the top
    // byte, so two drawings can be compared after the target has been cleared.
    auto pixels = [&] {
        std::vector<uint32_t> out;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 600; ++x) {
                Rml::Colourb c = At(x, y);
                out.push_back(uint32_t(c.red) | uint32_t(c.green) << 8 | uint32_t(c.blue) << 16 |
                              uint32_t(c.alpha) << 24);
            }
        return out;
    };
    auto* d = Load(style + " #p { width: 70px; }", body);
    Draw();
    EXPECT_GE(Get(d, "p")->GetBox().GetSize().y, 6 * 24.f) << "the narrow text wraps onto six lines or more";
    // Changing the property keeps the same elements, so the second layout has to work over what
    // the narrow one left in them.
    Get(d, "p")->SetProperty("width", "420px");
    Draw();
    EXPECT_NEAR(Get(d, "p")->GetBox().GetSize().y, 2 * 24.f, 0.01);
    const std::vector<uint32_t> relaid = pixels();
    // The first document must be gone before the fresh one is drawn, or both would be in the
    // picture.
    Drop();
    Load(style + " #p { width: 420px; }", body);
    Draw();
    const std::vector<uint32_t> fresh = pixels();
    ASSERT_EQ(relaid.size(), fresh.size());
    size_t differing = 0;
    for (size_t i = 0; i < fresh.size(); ++i)
        differing += relaid[i] != fresh[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
    // Two blank pictures would be equal as well, so this makes sure that enough nearly opaque
    // pixels, with alpha above 200, are there.
    EXPECT_GT(std::count_if(fresh.begin(), fresh.end(), [](uint32_t c) { return (c >> 24) > 200; }), 300)
        << "the text is drawn";
}

TEST_F(RenderTest, KerningNarrowsPairsAndFallbackFacesServeMissingCharacters) {
    // The same two letters are measured once as a pair in one span and once in separate spans,
    // where no kerning applies between them.
    auto* d = Load("span { font-size: 40px; } #sep span { }",
                   R"(<p><span id="pair">AV</span></p><p><span id="a">A</span><span id="v">V</span></p>)");
    float pair = Get(d, "pair")->GetBox().GetSize().x;
    float apart = Get(d, "a")->GetBox().GetSize().x + Get(d, "v")->GetBox().GetSize().x;
    EXPECT_LT(pair, apart - 0.5f) << "the pair AV is kerned";

    // A face without Arabic letters falls back to one that has them.
    Rml::Shutdown();
    // Repeats the steps of SetUp with a single serif face. The context pointer of the fixture
    // belongs to the library run that just ended, so it is replaced below, and TearDown later
    // shuts down this second run.
    Rml::SetSystemInterface(&system);
    Rml::SetRenderInterface(&render);
    Rml::Initialise();
    ASSERT_TRUE(Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"));
    context = Rml::CreateContext("serif", Rml::Vector2i(800, 600));
    auto* before = Load("body { font-family: 'DejaVu Serif'; } span { font-size: 40px; }",
                        R"(<p><span id="x">&#x627;&#x628;</span></p>)");
    // This is the width the letters get while no loaded face has them.
    float without = Get(before, "x")->GetBox().GetSize().x;
    // The style sheet never names this face; loading it with true makes it available for
    // characters the named one lacks.
    ASSERT_TRUE(Rml::LoadFontFace(kFont, true));
    // The markup and styles are the same as before, so a different width can come only from the
    // added face.
    auto* after = Load("body { font-family: 'DejaVu Serif'; } span { font-size: 40px; }",
                       R"(<p><span id="x">&#x627;&#x628;</span></p>)");
    float with = Get(after, "x")->GetBox().GetSize().x;
    EXPECT_NE(with, without) << "the fallback face measured the letters";
    EXPECT_GT(with, 10);
    // No pixel is checked here: the pass has to get through text drawn from a fallback face.
    Draw();
}

TEST_F(RenderTest, SvgRasterisesAtItsBoxAndIsTintedByImageColor) {
    std::string svg = Temp("icon.svg",
                           "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='8' viewBox='0 0 10 8'>"
                           "<rect width='10' height='8' fill='#ff0000'/></svg>");
    std::string bad = Temp("bad.svg", "<svg this is not xml");
    // The first box is four times the drawing's 10 x 8 size, the second sets no size, and the
    // third points at a file that is not valid SVG.
    auto* d = Load(
        "#s { position: absolute; left: 0; top: 0; width: 40px; height: 32px; image-color: rgba(255, 255, 255, 128); } "
        "#n { position: absolute; left: 100px; top: 0; display: inline-block; } #b { position: absolute; left: 200px; "
        "top: 0; }",
        "<svg id='s' src='" + svg + "'/><svg id='n' src='" + svg + "'/><svg id='b' src='" + bad + "'/>");
    EXPECT_EQ(BoxOf(Get(d, "n")), (std::vector<float>{100, 0, 10, 8})) << "the intrinsic size";
    Draw();
    // Half transparency shows in alpha alone: red stays 255, so pixels read back are not
    // multiplied by their alpha.
    EXPECT_EQ(At(20, 16).red, 255);
    EXPECT_NEAR(At(20, 16).alpha, 128, 1) << "tinted by image-color";
    EXPECT_EQ(At(39, 31).red, 255) << "drawn over the whole box";
    // Without image-color the drawing keeps its own colour and full opacity.
    EXPECT_EQ(At(105, 4), Rml::Colourb(255, 0, 0, 255));
    EXPECT_TRUE(system.Logged("bad.svg"));
}

TEST_F(RenderTest, ImagesLoadThroughTheRenderInterfaceRelativeToTheDocument) {
    // After the single white space that follows 255 the pixel bytes begin. Four times the same
    // three bytes make a 2 x 2 image of one colour.
    std::string ppm = "P6 2 2 255\n";
    for (int i = 0; i < 4; ++i)
        ppm += std::string("\x00\x80\xff", 3);
    Temp("pixel.ppm", ppm);
    std::string doc = Temp("img.rml",
                           "<rml><head><style>img { display: inline-block; width: 20px; }</style></head><body><img "
                           "id='i' src='pixel.ppm'/></body></rml>");
    // The image's src is a bare file name, so it resolves only against the directory of the
    // document, where both files were written.
    auto* d = context->LoadDocument(doc);
    d->Show();
    Draw();
    EXPECT_EQ(BoxOf(d->GetElementById("i")), (std::vector<float>{0, 0, 20, 20}))
        << "the height follows the image's ratio";
    // The pixel comes back in the order and values of the file, so no channel is swapped or scaled
    // on the way.
    EXPECT_EQ(At(10, 10), Rml::Colourb(0, 0x80, 0xff, 255));
}

}  // namespace
