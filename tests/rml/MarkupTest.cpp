// The markup parser: structure, entities, line breaks, custom tags, inner
// markup and the errors of malformed documents.

#include "tests/rml/RmlTestSupport.h"

using namespace rml_test;

namespace {

// Loads small documents from strings and files and checks the element tree, the text and the log
// messages that come out. Each test works on the context RmlTest makes for it and reads elements
// back by id or by child position. Parse errors arrive in the messages the test system gathers, so
// the test that loads several malformed documents empties that list between them.
class MarkupTest : public RmlTest {};

TEST_F(MarkupTest, DocumentsKeepBodyAttributesTitleAndStructure) {
    auto* d = context->LoadDocumentFromMemory(
        "<?xml version='1.0'?><!-- c --><rml><head><title>Menu</title></head>"
        "<body id='root' class='main'><div id='a'><p id='b'>x</p><img id='i' src='none.ppm'/><br/>y</div></body></rml>",
        "menu.rml");
    EXPECT_EQ(d->GetTitle(), "Menu");
    EXPECT_EQ(d->GetId(), "root");
    EXPECT_TRUE(d->IsClassSet("main"));
    Rml::Element* a = d->GetElementById("a");
    ASSERT_NE(a, nullptr);
    // The markup has no white space between the tags, so the div holds just p, img, br and the
    // text "y".
    ASSERT_EQ(a->GetNumChildren(), 4);
    EXPECT_EQ(a->GetChild(0)->GetTagName(), "p");
    EXPECT_EQ(a->GetChild(1)->GetTagName(), "img");
    EXPECT_EQ(a->GetChild(2)->GetTagName(), "br");
    EXPECT_EQ(a->GetChild(3)->GetTagName(), "#text");
    // The streamed front() is evaluated only when the check fails, and then the list has a first
    // message to print.
    EXPECT_TRUE(system.messages.empty()) << system.messages.front();
}

TEST_F(MarkupTest, EntitiesAndLineBreaksInInnerMarkup) {
    struct Case {
        const char* rml;
        const char* text;
    };
    const Case cases[] = {
        {"a &lt; b &gt; c", "a < b > c"}, {"&amp;&quot;&apos;", "&\"'"},     {"&#65;&#x42;", "AB"},
        {"&nbsp;", "\xC2\xA0"},           {"&#x1F600;", "\xF0\x9F\x98\x80"}, {"no entity & here", "no entity & here"},
    };
    auto* d = Load("", R"(<div id="t"></div>)");
    Rml::Element* t = Get(d, "t");
    for (const Case& c : cases) {
        t->SetInnerRML(c.rml);
        // A decoded entity must join the text around it: one child means the text was not split,
        // and that SetInnerRML replaced the previous case's content.
        ASSERT_EQ(t->GetNumChildren(), 1) << c.rml;
        auto* text = dynamic_cast<Rml::ElementText*>(t->GetChild(0));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->GetText(), c.text) << c.rml;
    }
    t->SetInnerRML("one<br/>two<br />three");
    // Text, br, text, br, text: a line break is an element of its own between the pieces.
    ASSERT_EQ(t->GetNumChildren(), 5);
    EXPECT_EQ(t->GetChild(1)->GetTagName(), "br");
    context->Update();
    // Three lines of 14.4 px.
    EXPECT_NEAR(t->GetBox().GetSize().y, 3 * 14.4f, 0.01f);
    // Written back, both spellings of the break come out in the one form without a space.
    EXPECT_EQ(t->GetInnerRML(), "one<br/>two<br/>three");
}

TEST_F(MarkupTest, CustomTagsUseTheirRegisteredInstancer) {
    struct Coloured : Rml::Element {
        explicit Coloured(const Rml::String& tag) : Element(tag) {}
        std::vector<std::string> changes;
        void OnAttributeChange(const Rml::ElementAttributes& changed) override {
            Element::OnAttributeChange(changed);
            for (auto& [k, v] : changed)
                changes.push_back(k);
        }
    };
    Rml::ElementInstancerGeneric<Coloured> instancer;
    Rml::Factory::RegisterElementInstancer("relux-color", &instancer);
    auto* d = Load("", R"(<p id="p">a <relux-color id="c" danger="">red</relux-color> b</p>)");
    auto* c = dynamic_cast<Coloured*>(Get(d, "c"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetInstancer(), &instancer);
    // Attributes from the markup reach the same hook as later SetAttribute calls. The list is
    // searched because the place of "danger" among the reported names does not matter here.
    EXPECT_TRUE(std::find(c->changes.begin(), c->changes.end(), "danger") != c->changes.end());
    c->SetAttribute("primary", "");
    EXPECT_EQ(c->changes.back(), "primary");
}

TEST_F(MarkupTest, MalformedMarkupReportsPositionAndLoadsWhatItCan) {
    struct Case {
        const char* body;
        const char* message;
        int children;
    };
    // The last number is how many children the body keeps. In the third case the open quote runs
    // on through the closing tags added below, so the div's start tag never ends and no element is
    // made.
    const Case cases[] = {
        {"<div id='a'>x</span></div>", "test.rml:1:", 1},
        {"<div id='a'><p>unclosed</div>", "is not closed before </div>", 1},
        {"<div id='a' class=\"x>", "is not closed", 0},
        {"<div id='a'>&bogus;</div>", "unknown entity '&bogus;'", 1},
        {"<div id='a'>< b</div>", "expected a tag name", 1},
        {"<div id='a'><!-- never closed", "comment is not closed", 1},
    };
    for (const Case& c : cases) {
        // Without this a message from an earlier case could satisfy the checks of this one.
        system.messages.clear();
        auto* d = context->LoadDocumentFromMemory(std::string("<rml><body>") + c.body + "</body></rml>", "test.rml");
        ASSERT_NE(d, nullptr) << c.body;
        EXPECT_TRUE(system.Logged(c.message))
            << c.body << " logged: " << (system.messages.empty() ? "" : system.messages.front());
        EXPECT_TRUE(system.Logged("test.rml:")) << c.body;
        EXPECT_EQ(d->GetNumChildren(), c.children) << c.body;
        context->UnloadDocument(d);
    }
}

TEST_F(MarkupTest, NestingBeyondTheCapIsDroppedWithAnError) {
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<div>";
    deep += "x";
    for (int i = 0; i < 5000; ++i)
        deep += "</div>";
    auto* d = context->LoadDocumentFromMemory("<rml><body>" + deep + "<p id='after'/></body></rml>", "deep.rml");
    EXPECT_TRUE(system.Logged("deep.rml:1:"));
    EXPECT_TRUE(system.Logged("nest deeper than"));
    int depth = 0;
    // Follows first children down from the body; #after is a later sibling and does not disturb
    // the walk. Were nothing dropped, it would count 5001: 5000 divs and the text.
    for (Rml::Element* e = d; e->GetNumChildren() > 0; e = e->GetChild(0))
        ++depth;
    EXPECT_LE(depth, 130);
    EXPECT_NE(d->GetElementById("after"), nullptr) << "content after the deep branch still loads";
    // Styling and layout must also get through the deepest tree the parser lets in.
    d->Show();
    context->Update();
}

TEST_F(MarkupTest, DocumentsLoadLinkedSheetsRelativeToTheirSource) {
    std::string dir = testing::TempDir();
    {
        // The stream is a temporary, closed at the end of its statement, so the file is complete
        // before the document is loaded.
        std::ofstream(dir + "/linked.rcss") << "#e { width: 33px; height: 4px; }";
        std::ofstream(dir + "/page.rml")
            << "<rml><head><link type='text/rcss' href='linked.rcss'/><style>div { display: block; }</style></head>"
               "<body><div id='e'/></body></rml>";
    }
    auto* d = context->LoadDocument(dir + "/page.rml");
    ASSERT_NE(d, nullptr);
    d->Show();
    context->Update();
    // The width of 33 stands only in the linked sheet, and its href is a bare file name, so the
    // sheet was found next to the document.
    EXPECT_FLOAT_EQ(d->GetElementById("e")->GetBox().GetSize().x, 33);
    EXPECT_EQ(context->LoadDocument(dir + "/missing.rml"), nullptr);
    EXPECT_TRUE(system.Logged("missing.rml"));
}

}  // namespace
