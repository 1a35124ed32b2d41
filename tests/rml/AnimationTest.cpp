// Motion over a clock the test moves: transitions started by style changes,
// keyframe animations named by the "animation" property, and smooth scrolling.

#include "tests/rml/RmlTestSupport.h"

#include "rml/Internal.h"

using namespace rml_test;

namespace {

// Checks motion against a clock that moves only when a test sets it. Each test loads a document,
// changes a class, property or scroll target, then calls At to set the time and run one update,
// and compares the opacity, width or scroll offset with a value worked out by hand. A change is
// often followed by an At with the same time, so that the update picks it up with nothing elapsed
// and later times count from there. End events collect in the shared log through the recorders.
class AnimationTest : public RmlTest {
protected:
    std::vector<std::string> log;
    // Elements are given raw pointers to these recorders. Each is allocated on its own, so its
    // address holds while the vector grows.
    std::vector<std::unique_ptr<Recorder>> recorders;
    // The recorder carries the element's id, so an entry reads type@id:phase, as in
    // "transitionend@a:target".
    void Listen(Rml::Element* e, const std::string& type) {
        recorders.push_back(std::make_unique<Recorder>(&log, e->GetId()));
        e->AddEventListener(type, recorders.back().get());
    }
    // The time is absolute, not a step. Values read afterwards are those of this one update.
    void At(double time) {
        system.time = time;
        context->Update();
    }
    float Opacity(Rml::Element* e) { return e->GetComputedValues().opacity; }
    // Reads the laid out box rather than the style, so it also proves that the moving width
    // reached layout.
    float Width(Rml::Element* e) { return e->GetBox().GetSize().x; }
};

TEST_F(AnimationTest, AChangedPropertyTransitionsFromItsOldValue) {
    auto* d = Load(
        "#a { opacity: 0.2; transition: opacity 1s linear-in-out; } #a.on { opacity: 1; }"
        "#b { width: 100px; height: 5px; transition: width 2s 0.5s quadratic-out; } #b.on { width: 200px; }"
        "#c { width: 100px; height: 5px; } #c.on { width: 200px; }",
        R"(<div id="a"></div><div id="b"></div><div id="c"></div>)");
    Rml::Element *a = Get(d, "a"), *b = Get(d, "b"), *c = Get(d, "c");
    Listen(a, "transitionend");
    At(10);
    EXPECT_FLOAT_EQ(Opacity(a), 0.2f) << "the first style pass does not transition";
    // All three switch at clock 10: a should run from 10 to 11, b should wait until 10.5 and run
    // to 12.5, and c has no transition at all.
    for (auto* e : {a, b, c})
        e->SetClass("on", true);
    // The same time again: the update sees the new class at progress 0, so a still shows its old
    // value while c jumps.
    At(10);
    EXPECT_FLOAT_EQ(Opacity(a), 0.2f);
    EXPECT_FLOAT_EQ(Width(c), 200) << "no transition, no delay";
    At(10.25);
    // A quarter of the way along a linear curve: 0.2 + 0.8 * 0.25 = 0.4.
    EXPECT_FLOAT_EQ(Opacity(a), 0.2f + 0.8f * 0.25f);
    EXPECT_FLOAT_EQ(Width(b), 100) << "still in its delay";
    At(11.0);
    EXPECT_FLOAT_EQ(Opacity(a), 1);
    EXPECT_EQ(log, std::vector<std::string>{"transitionend@a:target"});
    // Quadratic out at half time: 1 - (1 - 0.5)^2.
    At(11.5);
    // b began to move at 10.5 and takes 2s, so 11.5 is its half: 100 + 100 * 0.75 = 175.
    EXPECT_FLOAT_EQ(Width(b), 175);
    // Reversed half way: the way back starts from the value on screen.
    b->SetClass("on", false);
    At(11.5);
    EXPECT_FLOAT_EQ(Width(b), 175);
    // The way back has its own 0.5s delay and full 2s, so it runs from 12 to 14. At 13 it is half
    // done: 175 - 75 * 0.75 = 118.75.
    At(11.5 + 0.5 + 1.0);
    EXPECT_FLOAT_EQ(Width(b), 175 + (100 - 175) * 0.75f);
    At(20);
    EXPECT_FLOAT_EQ(Width(b), 100);
    EXPECT_FALSE(b->HasAnimations());
    Drop();
}

// Calls the parser directly, without a document. The first time in an entry is the duration and
// the second the delay, and refused text must leave the list empty.
TEST_F(AnimationTest, TransitionValuesParseOrAreRefused) {
    struct Case {
        const char* text;
        bool ok;
        // Counts the comma-separated entries, not the properties: "opacity color 1s" is one entry
        // holding two properties.
        size_t count;
        float duration, delay;
    };
    const Case cases[] = {
        {"opacity 0.18s quadratic-out", true, 1, 0.18f, 0},
        {"all 200ms 1s", true, 1, 0.2f, 1},
        {"opacity color 1s, width 2s linear-in", true, 2, 1, 0},
        {"all exclude opacity 1s", true, 1, 1, 0},
        {"margin 1s", true, 1, 1, 0},
        {"none", false, 0, 0, 0},
        {"opacity", false, 0, 0, 0},
        {"no-such-property 1s", false, 0, 0, 0},
        {"opacity -1s", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<Rml::detail::TransitionSpec> out;
        EXPECT_EQ(Rml::detail::parse_transitions(c.text, out), c.ok) << c.text;
        // Has to be an ASSERT, since out[0] is read below and a shorter list would be indexed past
        // its end.
        ASSERT_EQ(out.size(), c.count) << c.text;
        if (!c.count)
            continue;
        EXPECT_FLOAT_EQ(out[0].duration, c.duration) << c.text;
        EXPECT_FLOAT_EQ(out[0].delay, c.delay) << c.text;
    }
    std::vector<Rml::detail::TransitionSpec> out;
    ASSERT_TRUE(Rml::detail::parse_transitions("margin 1s", out));
    EXPECT_EQ(out[0].ids.size(), 4u) << "a shorthand names its four sides";
    // The vector still holds the margin entry from the call before, so out[0] is the new entry
    // only because parsing replaces the old contents.
    ASSERT_TRUE(Rml::detail::parse_transitions("all exclude opacity 1s", out));
    EXPECT_EQ(out[0].excluded, std::vector<Rml::PropertyId>{Rml::PropertyId::Opacity});
}

TEST_F(AnimationTest, KeyframesStepThroughTheirBlocksAndAlternate) {
    auto* d = Load(
        "@keyframes pulse { from { opacity: 0; } 25% { opacity: 1; } to { opacity: 0.5; } }"
        "@keyframes grow { to { width: 200px; } }"
        "#k { opacity: 0.9; animation: 2s linear-in-out 2 alternate pulse; }"
        "#g { width: 100px; height: 4px; animation: 1s grow; }"
        "#p { opacity: 0.9; animation: 2s paused pulse; }",
        R"(<div id="k"></div><div id="g"></div><div id="p"></div>)");
    Rml::Element *k = Get(d, "k"), *g = Get(d, "g"), *p = Get(d, "p");
    Listen(k, "animationend");
    // The animations started at time 0, when the document loaded.
    At(0.25);  // an eighth of a cycle: half way to the 25% block
    // The block runs from 0 to 1 over the first quarter of the 2s cycle, which is 0.5s, so 0.25s
    // gives 0.5.
    EXPECT_FLOAT_EQ(Opacity(k), 0.5f);
    EXPECT_FLOAT_EQ(Width(g), 125) << "a missing start takes the element's own value";
    EXPECT_FLOAT_EQ(Opacity(p), 0.9f) << "paused never starts";
    At(1.0);  // half a cycle: a third of the way from the 25% block to the end
    // Progress within the second block is (0.5 - 0.25) / 0.75, a third, on the way from 1 down to
    // 0.5.
    EXPECT_NEAR(Opacity(k), 1.f - 0.5f / 3.f, 1e-6);
    At(2.25);  // the second cycle runs backwards
    // An eighth into the reversed cycle is position 0.875 of the forward one: 1 - 0.5 * 0.8333 =
    // 0.5833.
    EXPECT_NEAR(Opacity(k), 1.f - 0.5f * (0.875f - 0.25f) / 0.75f, 1e-6);
    EXPECT_FLOAT_EQ(Width(g), 100) << "ended; the cascade holds again";
    // Two cycles of 2s end here, and the opacity falls back to the 0.9 of the style sheet instead
    // of keeping the last keyframe.
    At(4.0);
    EXPECT_FLOAT_EQ(Opacity(k), 0.9f);
    EXPECT_EQ(log, std::vector<std::string>{"animationend@k:target"});
    EXPECT_FALSE(k->HasAnimations());
    // Changing the property starts the named animation afresh.
    k->SetProperty("animation", "1s pulse");
    // Starts the new run at 4.0. An eighth of its 1s cycle is again half way to the 25% block,
    // hence 0.5 at 4.125.
    At(4.0);
    At(4.125);
    EXPECT_FLOAT_EQ(Opacity(k), 0.5f);
    Drop();
}

TEST_F(AnimationTest, SmoothScrollingEasesToTheTargetOverTheClock) {
    auto* d = Load("#s { width: 100px; height: 50px; overflow: auto; } #s div { height: 40px; }",
                   R"(<div id="s"><div id="a"></div><div></div><div></div><div></div><div id="e"></div></div>)");
    Rml::Element* s = Get(d, "s");
    At(5);
    Rml::ScrollIntoViewOptions smooth{Rml::ScrollAlignment::Nearest, Rml::ScrollAlignment::Nearest,
                                      Rml::ScrollBehavior::Smooth};
    Get(d, "e")->ScrollIntoView(smooth);
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 0) << "nothing moves before the clock does";
    // The target is 200 - 50 = 150, reached along a quadratic ease-out.
    const double duration = Rml::detail::kSmoothScrollDuration;
    At(5 + duration / 2);
    // Quadratic ease-out at half time has covered 1 - 0.5^2 = 0.75 of the way, so 112.5.
    EXPECT_NEAR(s->GetScrollTop(), 150 * 0.75f, 1e-3);
    At(5 + duration);
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 150);
    // A new target mid-way starts from where the view is.
    At(6);
    Get(d, "a")->ScrollIntoView(smooth);
    At(6 + duration / 2);
    // The way up from 150 to 0 has also covered three quarters, which leaves 37.5.
    EXPECT_NEAR(s->GetScrollTop(), 150 - 150 * 0.75f, 1e-3);
    s->SetScrollTop(20);
    // By now the cancelled scroll would have arrived at 0, so a view still at 20 shows that it no
    // longer runs.
    At(6 + duration);
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 20) << "an instant scroll cancels the smooth one";
    Get(d, "e")->ScrollIntoView(
        Rml::ScrollIntoViewOptions{Rml::ScrollAlignment::Nearest, Rml::ScrollAlignment::Nearest});
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 150) << "instant by default";
}

// The wheel scrolls a container whose style asks for smooth scrolling along
// the same ease; a step that comes while it moves adds to where it is going.
// Without the property, and for ScrollIntoView's Auto, the wheel is instant.
TEST_F(AnimationTest, WheelScrollingIsSmoothWhereTheStyleAsksForIt) {
    auto* d = Load(
        "#s { width: 100px; height: 50px; overflow: auto; scroll-behavior: smooth; } #s div { height: 40px; } "
        "#i { width: 100px; height: 50px; overflow: auto; } #i div { height: 40px; }",
        R"(<div id="s"><div></div><div></div><div></div><div></div><div id="e"></div></div>)"
        R"(<div id="i"><div></div><div></div><div></div></div>)");
    Rml::Element* s = Get(d, "s");
    const double duration = Rml::detail::kSmoothScrollDuration;
    At(5);
    // The wheel goes to the container under the pointer, so the pointer must be over s first.
    context->ProcessMouseMove(10, 10, 0);
    context->ProcessMouseWheel(1.f, 0);
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 0) << "nothing moves before the clock does";
    At(5 + duration / 2);
    // One wheel step is worth 40px here, and three quarters of that is 30.
    EXPECT_NEAR(s->GetScrollTop(), 40 * 0.75f, 1e-3);
    context->ProcessMouseWheel(2.f, 0);  // aims at 40 + 80 from where the view is
    At(5 + duration);
    // The second wheel call starts a new ease at 30 towards 120. Half a duration later it has
    // covered 0.75 of the remaining 90, which gives 97.5.
    EXPECT_NEAR(s->GetScrollTop(), 30 + 90 * 0.75f, 1e-3);
    At(5 + 2 * duration);
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 120);
    context->ProcessMouseWheel(5.f, 0);
    At(6 + duration);
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 150) << "held to the end of the content";
    // Aligning e's top would need an offset of 160, beyond the furthest one of 150, so the view
    // stays where it is.
    Get(d, "e")->ScrollIntoView(Rml::ScrollIntoViewOptions{Rml::ScrollAlignment::Start, Rml::ScrollAlignment::Nearest,
                                                           Rml::ScrollBehavior::Auto});
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 150);
    // A direct set is instant even in a container with smooth scrolling, which gives the next call
    // a known start.
    s->SetScrollTop(0);
    Get(d, "e")->ScrollIntoView(Rml::ScrollIntoViewOptions{Rml::ScrollAlignment::Nearest, Rml::ScrollAlignment::Nearest,
                                                           Rml::ScrollBehavior::Auto});
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 0) << "Auto follows the container's smooth scroll-behavior";
    At(7 + duration);
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 150);
    Rml::Element* i = Get(d, "i");
    // s takes up the first 50px, so y = 60 lies over i. Its content is 120px high, so a 40px step
    // fits without being held back.
    context->ProcessMouseMove(10, 60, 0);
    context->ProcessMouseWheel(1.f, 0);
    EXPECT_FLOAT_EQ(i->GetScrollTop(), 40) << "instant without the property";
    Drop();
}

}  // namespace
