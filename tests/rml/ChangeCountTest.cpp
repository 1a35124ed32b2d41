// The context's change count: every change that alters the picture moves it,
// a settled context leaves it still however often it is updated and drawn,
// and anything under way (transitions, animations in their delay, smooth
// scrolls) keeps it moving until it ends.

#include "tests/rml/RmlTestSupport.h"

#include "rml/Internal.h"

#include <functional>

using namespace rml_test;

namespace {

// Compares two views of the same context: the pixels it renders and the number from
// GetChangeCount. The tests first call Settle, so that nothing left over from loading moves the
// count, then take a baseline, make a change and see whether the count, the picture or both
// differ. Step is the common path of update, clear and render; Draw adds a copy of the pixels and
// Settle repeats it until the count rests. None of these helpers moves the clock, so motion only
// advances when a test sets system.time.
class ChangeCountTest : public RmlTest {
protected:
    // Updates and draws.
    void Step() {
        // The update comes first so that the frame shows the latest changes, and the clear keeps
        // pixels of the previous frame out of a comparison.
        context->Update();
        render.Clear();
        context->Render();
    }
    // Updates and draws; the picture as every pixel in a row.
    std::vector<uint32_t> Draw() {
        Step();
        const int width = render.GetWidth();
        // Pixels are stored row by row with the four channels packed into one integer, red highest
        // and alpha lowest, so comparing two vectors compares every channel.
        std::vector<uint32_t> pixels(size_t(width) * size_t(render.GetHeight()));
        uint32_t* out = pixels.data();
        for (int y = 0; y < render.GetHeight(); ++y)
            for (int x = 0; x < width; ++x) {
                const Rml::Colourb c = render.GetPixel(x, y);
                *out++ = uint32_t(c.red) << 24 | uint32_t(c.green) << 16 | uint32_t(c.blue) << 8 | c.alpha;
            }
        return pixels;
    }
    // Draws until an update and draw leave the count where it was; false
    // when it still moves after a few.
    bool Settle() {
        // Runs at least one step and at most four. It returns at the first step that leaves the
        // count alone, so on success the context has just been updated and drawn.
        for (int i = 0; i < 4; ++i) {
            const uint64_t before = context->GetChangeCount();
            Step();
            if (context->GetChangeCount() == before)
                return true;
        }
        return false;
    }
};

// Each state of the box has a colour of its own, so any one of them shows in the pixels. The list
// is 40px high with 60px of content, which leaves exactly 20px to scroll, and the bar's width in
// percent makes a new context width visible: 400px at 800, 300px at 600.
constexpr const char* kStyle =
    "#box { position: absolute; left: 10px; top: 10px; width: 40px; height: 40px; background: #204060; }"
    "#box.lit { background: #ff0000; }"
    "#box:hover { background: #00ff00; }"
    "#box:focus { background: #0000ff; }"
    "#box[data-mark] { background: #ffff00; }"
    "#label { position: absolute; left: 100px; top: 10px; width: 200px; height: 30px; color: white; }"
    "#list { position: absolute; left: 10px; top: 100px; width: 60px; height: 40px; overflow: hidden; }"
    "#list div { height: 30px; } #first { background: #800000; } #second { background: #008000; }"
    "#wide { position: absolute; left: 0; top: 300px; width: 50%; height: 10px; background: #ffffff; }";
constexpr const char* kBody =
    R"(<div id="box" tab-index="auto"></div><div id="label">Text</div>)"
    R"(<div id="list"><div id="first"></div><div id="second"></div></div><div id="wide"></div>)";

// Runs one change per round on a freshly loaded document. Each must move the count at once and
// also alter the picture, so a case whose change cannot be seen would fail here as well.
TEST_F(ChangeCountTest, EveryChangeThatAltersThePictureMovesTheCount) {
    struct Case {
        const char* name;
        // Receives the visible document and the hidden cover. Cases that act on the context, such
        // as hover and size, capture the fixture instead and ignore both.
        std::function<void(Rml::ElementDocument*, Rml::ElementDocument*)> change;
    };
    const Case cases[] = {
        {"class", [](auto* d, auto*) { d->GetElementById("box")->SetClass("lit", true); }},
        {"property", [](auto* d, auto*) { d->GetElementById("box")->SetProperty("background-color", "#abcdef"); }},
        {"attribute selector", [](auto* d, auto*) { d->GetElementById("box")->SetAttribute("data-mark", "1"); }},
        {"inline style", [](auto* d, auto*) { d->GetElementById("box")->SetAttribute("style", "left: 200px;"); }},
        {"text",
         [](auto* d, auto*) {
             // The label's only child is the text node made from its markup, hence the cast.
             static_cast<Rml::ElementText*>(d->GetElementById("label")->GetFirstChild())->SetText("Other words");
         }},
        {"markup", [](auto* d, auto*) { d->GetElementById("label")->SetInnerRML("<b>bold</b> and more"); }},
        {"child removed",
         [](auto* d, auto*) {
             Rml::Element* list = d->GetElementById("list");
             // With the first child gone the second moves up into its place, so green shows where
             // dark red was.
             list->RemoveChild(list->GetFirstChild());
         }},
        {"scroll", [](auto* d, auto*) { d->GetElementById("list")->SetScrollTop(20); }},
        {"hover", [this](auto*, auto*) { context->ProcessMouseMove(30, 30, 0); }},
        {"focus", [](auto* d, auto*) { d->GetElementById("box")->Focus(); }},
        {"hidden", [](auto* d, auto*) { d->Hide(); }},
        {"shown", [](auto*, auto* cover) { cover->Show(); }},
        {"unloaded", [](auto* d, auto*) { d->Close(); }},
        {"size", [this](auto*, auto*) { context->SetDimensions(Rml::Vector2i(600, 600)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rml::ElementDocument* d = Load(kStyle, kBody);
        // A hidden document over the first, shown by one case.
        Rml::ElementDocument* cover = context->LoadDocumentFromMemory(
            "<rml><head><style>body { width: 100%; height: 100%; background: #303030; }</style></head>"
            "<body></body></rml>",
            "cover.rml");
        // A count still moving after the load would satisfy the check below whatever the change
        // did.
        ASSERT_TRUE(Settle());
        const std::vector<uint32_t> before = Draw();
        // Read after the drawing above, so the baseline already includes anything that step did to
        // the count.
        const uint64_t count = context->GetChangeCount();
        c.change(d, cover);
        // Checked before any update runs: the call that makes the change has to move the count
        // itself, not the later style or layout pass. The Draw below then does that update.
        EXPECT_NE(context->GetChangeCount(), count) << "the change itself moves the count";
        EXPECT_NE(Draw(), before) << "the change shows";
        EXPECT_TRUE(Settle());
        Drop();
        // The size and hover cases change the context and not just the document, so both are put
        // back for the next round. A pointer left at 30, 30 would start it with the box already
        // green.
        context->SetDimensions(Rml::Vector2i(800, 600));
        context->ProcessMouseLeave();
    }
}

TEST_F(ChangeCountTest, RestackingMovesTheCountOnlyWhenTheOrderChanges) {
    // Both bodies cover the same 100 by 100 square, so only the stacking order decides whether red
    // or blue shows.
    const char* style = "body { position: absolute; left: 0; top: 0; width: 100px; height: 100px; }";
    Rml::ElementDocument* under = Load(std::string(style) + "body { background: #ff0000; }", "");
    Rml::ElementDocument* over = Load(std::string(style) + "body { background: #0000ff; }", "");
    ASSERT_TRUE(Settle());
    uint64_t count = context->GetChangeCount();
    // The document loaded last is on top already, so neither call has anything to reorder.
    over->PullToFront();
    under->PushToBack();
    EXPECT_EQ(context->GetChangeCount(), count) << "already where they were asked to go";
    const std::vector<uint32_t> before = Draw();
    // Red now covers blue. The push to the back further down restores the first order, and with it
    // the very same pixels.
    under->PullToFront();
    EXPECT_NE(context->GetChangeCount(), count);
    EXPECT_NE(Draw(), before);
    ASSERT_TRUE(Settle());
    count = context->GetChangeCount();
    under->PushToBack();
    EXPECT_NE(context->GetChangeCount(), count);
    EXPECT_EQ(Draw(), before);
}

TEST_F(ChangeCountTest, ASettledContextStaysStillThroughUpdatesAndNoChanges) {
    Rml::ElementDocument* d = Load(kStyle, kBody);
    ASSERT_TRUE(Settle());
    const uint64_t count = context->GetChangeCount();
    for (int i = 0; i < 5; ++i)
        Step();
    // Asked for what it already is: no change.
    Rml::Element* box = d->GetElementById("box");
    box->SetProperty("width", "40px");
    box->SetClass("lit", false);
    static_cast<Rml::ElementText*>(d->GetElementById("label")->GetFirstChild())->SetText("Text");
    d->Show();
    context->SetDimensions(Rml::Vector2i(800, 600));
    context->SetDensityIndependentPixelRatio(1.f);
    // The pointer moving inside the box it is already over.
    context->ProcessMouseMove(20, 20, 0);
    // Lets the hover colour take effect first, so that the number kept below belongs to a context
    // at rest.
    ASSERT_TRUE(Settle());
    const uint64_t hovered = context->GetChangeCount();
    // Both points lie inside the box, which spans 10 to 50 each way, so no element is entered or
    // left.
    context->ProcessMouseMove(25, 22, 0);
    EXPECT_EQ(context->GetChangeCount(), hovered);
    EXPECT_NE(hovered, count) << "entering the box was a change";
    Drop();
}

TEST_F(ChangeCountTest, MotionKeepsTheCountMovingUntilItEnds) {
    struct Case {
        const char* name;
        const char* style;
        std::function<void(Rml::ElementDocument*)> start;
        std::vector<double> times;  // in the delay and the motion, which is over by 12
    };
    // Motion starts at 10 with a 0.5s delay and lasts 1s: the first three times fall in the delay,
    // the others before the end at 11.5.
    const std::vector<double> delayed = {10.0, 10.2, 10.4, 10.6, 10.9, 11.2};
    const Case cases[] = {
        {"transition with a delay",
         "#m { opacity: 0.2; transition: opacity 1s 0.5s linear-in-out; } #m.on { opacity: 1; }",
         [](auto* d) { d->GetElementById("m")->SetClass("on", true); }, delayed},
        {"keyframes with a delay",
         "@keyframes grow { from { width: 10px; } to { width: 90px; } }"
         "#m.on { animation: 1s 0.5s linear-in-out grow; }",
         [](auto* d) { d->GetElementById("m")->SetClass("on", true); }, delayed},
        {"animate", "",
         [](auto* d) {
             // One iteration of 1s, with the delay as the last argument, so this case follows the
             // same timetable as the two style-driven ones.
             d->GetElementById("m")->Animate("width", Rml::Property(90.f, Rml::Unit::PX), 1.f, Rml::Tween{}, 1, true,
                                             0.5f);
         },
         delayed},
        {"smooth scroll",
         "#m { overflow: auto; height: 20px; } #m div { height: 30px; }",
         [](auto* d) {
             // Three children of 30px in a view of 20px: bringing the last one into view aims at
             // an offset of 70.
             d->GetElementById("m")->GetLastChild()->ScrollIntoView(Rml::ScrollIntoViewOptions{
                 Rml::ScrollAlignment::Nearest, Rml::ScrollAlignment::Nearest, Rml::ScrollBehavior::Smooth});
         },
         {10.0, 10.1, 10.2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the load, so that the document loads and settles at the moment its motion
        // starts. It also takes the clock back from the 12 of the round before.
        system.time = 10;
        // The case's rules come after the common one and win at equal weight, so the scroll case
        // gets its height of 20px instead of 50px.
        Rml::ElementDocument* d = Load(std::string("#m { width: 50px; height: 50px; background: #ffffff; }") + c.style,
                                       R"(<div id="m"><div></div><div></div><div></div></div>)");
        ASSERT_TRUE(Settle());
        c.start(d);
        // Through the delay (nothing drawn differs yet) and the motion itself.
        for (double t : c.times) {
            system.time = t;
            // Read anew before each step, so every update on its own has to move the count. One
            // that rested during the delay would look settled with the motion still to come.
            const uint64_t count = context->GetChangeCount();
            Step();
            EXPECT_NE(context->GetChangeCount(), count) << "at " << t;
        }
        system.time = 12;
        // The clock stands past every end, so steps at this fixed time must find the count at
        // rest.
        EXPECT_TRUE(Settle()) << "still moving after its end";
        Drop();
    }
}

}  // namespace
