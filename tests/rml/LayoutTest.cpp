// Layout where the dialect differs from CSS on purpose, replaced and hidden
// elements, scroll extents, transforms, and relayout after a change.

#include "tests/rml/RmlTestSupport.h"

#include <functional>

using namespace rml_test;

namespace {

class LayoutTest : public RmlTest {};

// Margins collapse as in CSS: a parent's with its first child's when nothing
// separates them, siblings' with each other, positive with negative, and
// not through borders, padding or a box with a formatting context of its own.
TEST_F(LayoutTest, MarginsCollapseWithSiblingsAndThroughParentsAsInCss) {
    auto* d = Load(
        "#p { margin-top: 5px; } #c { margin-top: 20px; height: 10px; } #s { margin-top: 30px; margin-bottom: 10px; "
        "height: 1px; } "
        "#t { margin-top: 15px; height: 1px; } #q { margin-top: 8px; margin-bottom: 4px; } #n { margin-top: -12px; "
        "height: 2px; margin-bottom: -3px; } "
        "#e { margin-top: 9px; margin-bottom: -6px; } #u { margin-top: 2px; height: 1px; } "
        "#b { border-top: 1px #fff; margin-top: 5px; } #bc { margin-top: 7px; height: 1px; } "
        "#o { overflow: hidden; margin-top: 3px; } #oc { margin-top: 6px; height: 1px; }",
        R"(<div id="p"><div id="c"></div></div><div id="s"></div><div id="t"></div>)"
        R"(<div id="q"><div id="n"></div></div><div id="e"></div><div id="u"></div>)"
        R"(<div id="b"><div id="bc"></div></div><div id="o"><div id="oc"></div></div>)");
    EXPECT_EQ(BoxOf(Get(d, "p")), (std::vector<float>{0, 20, 800, 10})) << "the child's margin leaves the parent";
    EXPECT_EQ(BoxOf(Get(d, "c")), (std::vector<float>{0, 20, 800, 10}));
    EXPECT_FLOAT_EQ(BoxOf(Get(d, "s"))[1], 30 + 30) << "siblings collapse to the larger margin";
    EXPECT_FLOAT_EQ(BoxOf(Get(d, "t"))[1], 61 + 15);
    // t's 0 bottom, q's 8 and n's -12 meet: 8 - 12.
    EXPECT_FLOAT_EQ(BoxOf(Get(d, "q"))[1], 77 - 4);
    EXPECT_FLOAT_EQ(BoxOf(Get(d, "n"))[1], 77 - 4);
    // n's -3 and q's 4 at the bottom, then the empty e's 9 and -6, then u's 2: 9 - 6.
    EXPECT_FLOAT_EQ(BoxOf(Get(d, "u"))[1], 75 + 3);
    EXPECT_FLOAT_EQ(BoxOf(Get(d, "e"))[3], 0.f);
    // A border keeps the child's margin inside; so does a formatting context of its own.
    EXPECT_FLOAT_EQ(BoxOf(Get(d, "b"))[1], 79 + 5);
    EXPECT_FLOAT_EQ(BoxOf(Get(d, "bc"))[1], 84 + 1 + 7);
    EXPECT_FLOAT_EQ(BoxOf(Get(d, "o"))[1], 93 + 3);
    EXPECT_FLOAT_EQ(BoxOf(Get(d, "oc"))[1], 96 + 6);
}

// In a column flex container a percentage basis is a share of the
// container's height when that is definite and the content's own height
// when it is not, whatever height the item asks for; shrinking goes by each
// item's content-box base.
TEST_F(LayoutTest, ColumnFlexItemsWithAPercentageBasisFollowTheFlexAlgorithm) {
    auto* d = Load(
        ".col { display: flex; flex-direction: column; width: 100px; } "
        "#open .item { flex: 0 1 100%; height: 50px; } #inner { height: 7px; } "
        "#fixed { height: 160px; } #fixed .item { flex: 1 1 100%; height: 40px; box-sizing: border-box; padding: "
        "4px; } "
        "#scroll { height: 240px; } #head { flex: 0 0 auto; height: 30px; } #body { flex: 1 1 100%; height: 100%; "
        "overflow-y: auto; }",
        R"(<div class="col" id="open"><div class="item" id="o1"><div id="inner"></div></div>)"
        R"(<div class="item" id="o2"></div></div>)"
        R"(<div class="col" id="fixed"><div class="item" id="f1"></div><div class="item" id="f2" )"
        R"(style="flex-basis: 50%;"></div></div>)"
        R"(<div class="col" id="scroll"><div id="head"></div><div id="body"></div></div>)");
    EXPECT_FLOAT_EQ(BoxOf(Get(d, "o1"))[3], 7.f) << "the content's height, not the 50px asked for";
    EXPECT_FLOAT_EQ(BoxOf(Get(d, "o2"))[3], 0.f);
    EXPECT_FLOAT_EQ(BoxOf(Get(d, "open"))[3], 7.f);
    // Bases 160 and 80 (content 152 and 72) lose 80 between them in proportion 152 : 72.
    EXPECT_NEAR(BoxOf(Get(d, "f1"))[3], 160 - 80 * 152 / 224.f, 1e-3);
    EXPECT_NEAR(BoxOf(Get(d, "f2"))[3], 80 - 80 * 72 / 224.f, 1e-3);
    EXPECT_FLOAT_EQ(BoxOf(Get(d, "body"))[3], 210.f) << "a scroll container below a header takes the rest";
}

TEST_F(LayoutTest, VerticalAutoMarginsCentreABlockOfFixedHeight) {
    auto* d = Load("#p { height: 200px; } #c { height: 50px; width: 100px; margin: auto; }",
                   R"(<div id="p"><div id="c"></div></div>)");
    EXPECT_EQ(BoxOf(Get(d, "c")), (std::vector<float>{350, 75, 100, 50}));
}

TEST_F(LayoutTest, FixedPositionBehavesAsAbsolute) {
    auto* d = Load(
        "#p { position: relative; margin: 40px; width: 100px; height: 100px; } #f { position: fixed; left: 10px; top: "
        "10px; width: 5px; height: 5px; }",
        R"(<div id="p"><div id="f"></div></div>)");
    EXPECT_EQ(BoxOf(Get(d, "f")), (std::vector<float>{50, 50, 5, 5}))
        << "placed in the positioned parent, not the viewport";
}

TEST_F(LayoutTest, HiddenAndNoneDiffer) {
    auto* d = Load("#a { height: 10px; visibility: hidden; } #b { height: 10px; display: none; } #c { height: 10px; }",
                   R"(<div id="a"></div><div id="b"></div><div id="c"></div>)");
    EXPECT_FLOAT_EQ(BoxOf(Get(d, "c"))[1], 10) << "a hidden box keeps its space, a box with no display takes none";
    EXPECT_FALSE(Get(d, "a")->IsVisible());
    EXPECT_FALSE(Get(d, "b")->IsVisible());
}

TEST_F(LayoutTest, ScrollContainersClampTheirOffsetToTheContent) {
    auto* d = Load("#s { width: 100px; height: 50px; overflow: auto; } #s div { height: 40px; }",
                   R"(<div id="s"><div id="a"></div><div id="b"></div><div id="c"></div></div>)");
    Rml::Element* s = Get(d, "s");
    EXPECT_FLOAT_EQ(s->GetScrollHeight(), 120);
    s->SetScrollTop(500);
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 70);
    EXPECT_FLOAT_EQ(Get(d, "c")->GetAbsoluteTop(), 80 - 70);
    Get(d, "a")->ScrollIntoView(true);
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 0);
    Get(d, "c")->ScrollIntoView(
        Rml::ScrollIntoViewOptions{Rml::ScrollAlignment::Nearest, Rml::ScrollAlignment::Nearest});
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 70);
    // The wheel scrolls the container under the pointer.
    s->SetScrollTop(0);
    context->ProcessMouseMove(10, 10, 0);
    context->ProcessMouseWheel(1.f, 0);
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 40);
}

TEST_F(LayoutTest, AnOverflowingScrollContainerGetsAStyledBarBesideItsContent) {
    auto* d = Load(
        "#s { width: 100px; height: 50px; overflow: auto; } #s div { height: 40px; } scrollbarvertical { width: 12px; "
        "}",
        R"(<div id="s"><div id="a"></div><div id="b"></div></div><div id="t" style="width: 100px; height: 50px; overflow: auto;"><div id="c"></div></div>)");
    EXPECT_FLOAT_EQ(Get(d, "a")->GetBox().GetSize().x, 88) << "the bar's width comes out of the content";
    EXPECT_FLOAT_EQ(Get(d, "c")->GetBox().GetSize().x, 100) << "no overflow, no bar";
    Rml::Element* s = Get(d, "s");
    Rml::Element* bar = s->GetChild(s->GetNumChildren(true) - 1);
    ASSERT_EQ(bar->GetTagName(), "scrollbarvertical");
    EXPECT_EQ(BoxOf(bar), (std::vector<float>{88, 0, 12, 50}));
    Rml::Element* knob = bar->GetChild(1);
    EXPECT_EQ(BoxOf(knob), (std::vector<float>{88, 0, 12, 50.f * 50.f / 80.f}));
    s->SetScrollTop(30);
    EXPECT_EQ(BoxOf(bar), (std::vector<float>{88, 0, 12, 50})) << "the bar stays while the content scrolls";
    EXPECT_FLOAT_EQ(BoxOf(knob)[1], 50.f - 50.f * 50.f / 80.f);
}

// A container whose height comes from its content, capped by max-height (as
// a settings page's column is by its modal), overflows once the cap cuts
// the content: it shows its bar as one of fixed height does. Under the cap
// it has none; "overflow: scroll" shows one always.
TEST_F(LayoutTest, AContainerCappedByMaxHeightShowsItsBarWhenTheCapCutsTheContent) {
    auto* d = Load(
        ".s { width: 100px; max-height: 50px; overflow-y: auto; } .s div { height: 40px; } scrollbarvertical { "
        "width: 12px; } #always { overflow-y: scroll; }",
        R"(<div id="cut" class="s"><div id="a"></div><div></div></div><div id="fits" class="s"><div id="b"></div></div>)"
        R"(<div id="always" class="s"><div id="c"></div></div>)");
    Rml::Element* cut = Get(d, "cut");
    EXPECT_EQ(BoxOf(cut), (std::vector<float>{0, 0, 100, 50}));
    EXPECT_FLOAT_EQ(Get(d, "a")->GetBox().GetSize().x, 88) << "the bar's width comes out of the content";
    Rml::Element* bar = cut->GetChild(cut->GetNumChildren(true) - 1);
    ASSERT_EQ(bar->GetTagName(), "scrollbarvertical");
    EXPECT_EQ(BoxOf(bar), (std::vector<float>{88, 0, 12, 50}));
    EXPECT_EQ(BoxOf(bar->GetChild(1)), (std::vector<float>{88, 0, 12, 50.f * 50.f / 80.f}));
    EXPECT_FLOAT_EQ(Get(d, "b")->GetBox().GetSize().x, 100) << "under the cap: no bar";
    EXPECT_FLOAT_EQ(Get(d, "fits")->GetBox().GetSize().y, 40);
    EXPECT_FLOAT_EQ(Get(d, "c")->GetBox().GetSize().x, 88) << "overflow: scroll keeps its bar";
    EXPECT_FLOAT_EQ(Get(d, "always")->GetBox().GetSize().y, 40);
}

// A flex item that scrolls keeps its position when the document is laid out
// again (a focus look changed, a text was set): the passes that measure the
// item at its content's height see no overflow, and only the item's real
// height bounds the position. A shorter content then pulls it back.
TEST_F(LayoutTest, AScrolledFlexItemKeepsItsPositionAcrossALayout) {
    auto* d = Load(
        "#page { display: flex; flex-direction: column; height: 100px; } #f { display: flex; flex-direction: row; "
        "flex: 1 1 auto; } #s { width: 100px; max-height: 100%; overflow-y: auto; } #tall { height: 300px; } #side { "
        "width: 20px; height: 10px; }",
        R"(<div id="page"><div id="f"><div id="s"><div id="tall"></div></div><div id="side"></div></div></div>)");
    Rml::Element* s = Get(d, "s");
    ASSERT_FLOAT_EQ(s->GetClientHeight(), 100);
    s->SetScrollTop(150);
    Get(d, "side")->SetProperty("width", "30px");
    d->UpdateDocument();
    EXPECT_FLOAT_EQ(Get(d, "side")->GetBox().GetSize().x, 30) << "laid out again";
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 150);
    EXPECT_FLOAT_EQ(Get(d, "tall")->GetAbsoluteTop(), -150);
    Get(d, "tall")->SetProperty("height", "180px");
    d->UpdateDocument();
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 80) << "the end of the shorter content";
}

TEST_F(LayoutTest, DraggingTheKnobScrollsInProportionAndTheTrackPages) {
    auto* d = Load(
        "#s { width: 100px; height: 50px; overflow: auto; } #s div { height: 40px; } scrollbarvertical { width: 12px; }"
        "scrollbarhorizontal { height: 10px; }"
        "#h { width: 100px; height: 50px; overflow-x: auto; overflow-y: hidden; } #h div { width: 300px; height: 20px; "
        "}",
        R"(<div id="s"><div></div><div></div><div></div></div><div id="h"><div id="wide"></div></div>)");
    Rml::Element* s = Get(d, "s");
    Rml::Element* bar = s->GetChild(s->GetNumChildren(true) - 1);
    ASSERT_EQ(bar->GetTagName(), "scrollbarvertical");
    // Range 120 - 50 = 70; knob 50 * 50 / 120; free travel 50 minus the knob.
    const float knob = 50.f * 50.f / 120.f, travel = 50.f - knob;
    EXPECT_NEAR(BoxOf(bar->GetChild(1))[3], knob, 1e-4);
    context->ProcessMouseMove(94, 5, 0);
    context->ProcessMouseButtonDown(0, 0);
    EXPECT_TRUE(bar->GetChild(1)->IsPseudoClassSet("active"));
    context->ProcessMouseMove(94, 5 + int(travel / 2), 0);
    EXPECT_NEAR(s->GetScrollTop(), float(int(travel / 2)) * 70.f / travel, 1e-3);
    EXPECT_NEAR(BoxOf(bar->GetChild(1))[1], float(int(travel / 2)), 1e-3) << "the knob follows the pointer";
    context->ProcessMouseMove(94, 300, 0);
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 70) << "clamped at the end";
    context->ProcessMouseMove(20, 0, 0);
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 0) << "the drag holds while the pointer leaves the bar";
    context->ProcessMouseButtonUp(0, 0);
    context->ProcessMouseMove(94, 40, 0);
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 0) << "released";
    // A press on the track below the knob pages down by the visible height.
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 50);

    // The horizontal bar lies across the bottom of the padding box.
    Rml::Element* h = Get(d, "h");
    Rml::Element* hbar = h->GetChild(h->GetNumChildren(true) - 1);
    ASSERT_EQ(hbar->GetTagName(), "scrollbarhorizontal");
    EXPECT_EQ(BoxOf(hbar), (std::vector<float>{0, 90, 100, 10}));
    EXPECT_FLOAT_EQ(h->GetScrollWidth(), 300);
    EXPECT_FLOAT_EQ(BoxOf(hbar->GetChild(1))[2], 100.f * 100.f / 300.f);
    float htravel = 100.f - 100.f / 3.f;
    context->ProcessMouseMove(5, 95, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseMove(5 + 20, 95, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_NEAR(h->GetScrollLeft(), 20.f * 200.f / htravel, 1e-3);
    EXPECT_NEAR(Get(d, "wide")->GetAbsoluteLeft(), -20.f * 200.f / htravel, 1e-3);
    context->ProcessMouseMove(95, 95, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_NEAR(h->GetScrollLeft(), 20.f * 200.f / htravel + 100.f, 1e-3) << "the track pages by the visible width";
}

TEST_F(LayoutTest, TwoBarsLeaveTheCornerToNeither) {
    auto* d = Load(
        "#b { width: 100px; height: 60px; overflow: auto; } #b div { width: 200px; height: 200px; }"
        "scrollbarvertical { width: 12px; } scrollbarhorizontal { height: 8px; }",
        R"(<div id="b"><div id="in"></div></div>)");
    Rml::Element* b = Get(d, "b");
    Rml::Element* v = nullptr;
    Rml::Element* hz = nullptr;
    for (int i = 0; i < b->GetNumChildren(true); ++i) {
        Rml::Element* c = b->GetChild(i);
        if (c->GetTagName() == "scrollbarvertical")
            v = c;
        if (c->GetTagName() == "scrollbarhorizontal")
            hz = c;
    }
    ASSERT_TRUE(v && hz);
    EXPECT_EQ(BoxOf(v), (std::vector<float>{88, 0, 12, 52}));
    EXPECT_EQ(BoxOf(hz), (std::vector<float>{0, 52, 88, 8}));
    // The whole content can be brought past either bar.
    b->SetScrollTop(1000);
    b->SetScrollLeft(1000);
    EXPECT_FLOAT_EQ(b->GetScrollTop(), 200 + 8 - 60);
    EXPECT_FLOAT_EQ(b->GetScrollLeft(), 200 + 12 - 100);
}

TEST_F(LayoutTest, TransformsMoveTheBoundingBoxButNotTheLayout) {
    auto* d = Load(
        "#a { width: 100px; height: 20px; transform: translate(10px, 5px) scale(2); transform-origin: 0 0; } #b { "
        "height: 1px; }"
        "#r { width: 20px; height: 10px; transform: rotate(90deg); }",
        R"(<div id="a"></div><div id="b"></div><div id="r"></div>)");
    EXPECT_EQ(BoxOf(Get(d, "a")), (std::vector<float>{10, 5, 200, 40}));
    EXPECT_FLOAT_EQ(BoxOf(Get(d, "b"))[1], 20);
    auto r = BoxOf(Get(d, "r"));
    EXPECT_NEAR(r[0], 5, 1e-3);
    EXPECT_NEAR(r[1], 21 - 5, 1e-3);
    EXPECT_NEAR(r[2], 10, 1e-3);
    EXPECT_NEAR(r[3], 20, 1e-3);
}

TEST_F(LayoutTest, ARelayoutAfterAChangeEqualsAFreshLayout) {
    std::string style =
        ".row { display: flex; } .row div { flex: 1; height: 10px; } .row .wide { flex: 3; } p { width: 200px; }";
    std::string body;
    for (int i = 0; i < 20; ++i)
        body += "<div class='row'><div id='a" + std::to_string(i) + "'></div><div id='b" + std::to_string(i) +
                "'></div></div><p id='p" + std::to_string(i) + "'>Some words that wrap in the paragraph " +
                std::to_string(i) + "</p>";
    auto* d = Load(style, body);
    Get(d, "a7")->SetClass("wide", true);
    Get(d, "p3")->SetProperty("width", "90px");
    context->Update();
    auto* fresh = Load(style + " #a7 { flex: 3; } #p3 { width: 90px; }", body);
    for (int i = 0; i < 20; ++i)
        for (const char* prefix : {"a", "b", "p"}) {
            std::string id = prefix + std::to_string(i);
            EXPECT_EQ(BoxOf(Get(d, id)), BoxOf(Get(fresh, id))) << id;
        }
}

// A restyle lays out again the boxes whose values changed and what they
// move, whether the change is their own or an ancestor's class that matches
// them; a restyle that changes nothing leaves every box where it was, and
// boxes hidden with an ancestor come back when it is shown.
TEST_F(LayoutTest, ARestyleRelaysOutTheBoxesWhoseValuesChanged) {
    auto* d = Load(
        "#row { display: flex; } .cell { width: 40dp; height: 10dp; } .tall .b { height: 30dp; } "
        ".tall #note { color: #f00; } #note { margin: 0; font-size: 16px; line-height: 20px; }",
        R"(<div id="wrap"><div id="row"><div class="cell" id="a"></div><div class="cell b" id="b"></div></div>)"
        R"(<p id="note">Words</p></div>)");
    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<float> a, b;
        float note_top;
    };
    const std::vector<Step> steps = {
        {"as loaded", [] {}, {0, 0, 40, 10}, {40, 0, 40, 10}, 10},
        // The class matches nothing on wrap itself: b grows to 30 and pushes the note down.
        {"an ancestor's class", [&] { Get(d, "wrap")->SetClass("tall", true); }, {0, 0, 40, 10}, {40, 0, 40, 30}, 30},
        {"every element restyled, nothing changed",
         [&] { d->ReloadStyleSheet(); },
         {0, 0, 40, 10},
         {40, 0, 40, 30},
         30},
        {"the class taken away", [&] { Get(d, "wrap")->SetClass("tall", false); }, {0, 0, 40, 10}, {40, 0, 40, 10}, 10},
        // Hidden with their row, the cells keep values as they were: shown again they are laid out anew.
        {"the row hidden", [&] { Get(d, "row")->SetProperty("display", "none"); }, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        {"the row shown again", [&] { Get(d, "row")->RemoveProperty("display"); }, {0, 0, 40, 10}, {40, 0, 40, 10}, 10},
        // Twice the density: 40dp and 10dp are 80 and 20 pixels; the note's line stays 20px.
        {"a new density", [&] { context->SetDensityIndependentPixelRatio(2.f); }, {0, 0, 80, 20}, {80, 0, 80, 20}, 20},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        context->Update();
        EXPECT_EQ(BoxOf(Get(d, "a")), step.a);
        EXPECT_EQ(BoxOf(Get(d, "b")), step.b);
        EXPECT_FLOAT_EQ(BoxOf(Get(d, "note"))[1], step.note_top);
        EXPECT_FLOAT_EQ(BoxOf(Get(d, "note"))[3], 20.f);
    }
}

// A text node given new text lays out its container again, each time: the
// text's own mark must not stay set from its first layout, or the change
// stops there and the old words stay on screen.
TEST_F(LayoutTest, NewTextOfATextNodeIsLaidOutAgain) {
    auto* d = Load("#p { width: 100px; margin: 0; font-size: 16px; line-height: 20px; }", R"(<p id="p">Hi</p>)");
    auto* text = static_cast<Rml::ElementText*>(Get(d, "p")->GetFirstChild());
    ASSERT_EQ(text->GetTagName(), "#text");
    EXPECT_FLOAT_EQ(BoxOf(Get(d, "p"))[3], 20.f);
    text->SetText("several words that cannot fit on one line of a hundred pixels");
    context->Update();
    EXPECT_GE(BoxOf(Get(d, "p"))[3], 60.f) << "wrapped onto three lines or more";
    text->SetText("Hi");
    context->Update();
    EXPECT_FLOAT_EQ(BoxOf(Get(d, "p"))[3], 20.f);
}

TEST_F(LayoutTest, BoxQueriesReportEdgesAndOffsets) {
    auto* d = Load(
        "#p { position: relative; margin: 10px; padding: 4px; border: 2px red; width: 100px; } "
        "#c { margin-left: 3px; height: 5px; padding: 1px 2px; border-left: 1px blue; }",
        R"(<div id="p"><div id="c"></div></div>)");
    Rml::Element* c = Get(d, "c");
    EXPECT_EQ(c->GetOffsetParent(), Get(d, "p"));
    EXPECT_FLOAT_EQ(c->GetOffsetLeft(), 4 + 3);
    EXPECT_FLOAT_EQ(c->GetOffsetTop(), 4);
    EXPECT_FLOAT_EQ(c->GetAbsoluteLeft(), 10 + 2 + 4 + 3);
    EXPECT_FLOAT_EQ(c->GetClientWidth(), 96);
    EXPECT_FLOAT_EQ(c->GetOffsetWidth(), 97);
    EXPECT_FLOAT_EQ(c->GetClientLeft(), 1);
    EXPECT_FLOAT_EQ(c->GetBox().GetSize(Rml::BoxArea::Content).x, 92);
    EXPECT_FLOAT_EQ(c->GetAbsoluteOffset(Rml::BoxArea::Content).y, 10 + 2 + 4 + 1);
}

}  // namespace
