// Tab order over a document: hidden subtrees, wrapping both ways, a lone
// focusable element and a document with none.

#include "reluxui/src/core/TabFocus.h"

#include "tests/reluxui/core/UiCoreTestSupport.h"

namespace {

// Builds small documents from markup and checks which element tab navigation picks from a given
// start, forwards and backwards. Load returns a shown and updated document whose f class puts
// elements in the tab order, and the tests then put their focus queries to it.
class TabFocusTest : public reluxui_test::UiCoreTest {
protected:
    Rml::ElementDocument* Load(const std::string& body) {
        Rml::ElementDocument* d = rml->LoadDocumentFromMemory(
            "<rml><head><style>.f { tab-index: auto; } div { display: block; }</style></head><body>" + body +
            "</body></rml>");
        d->Show();
        // The update resolves the new document's styles, which the focus queries depend on.
        rml->Update();
        return d;
    }
};

TEST_F(TabFocusTest, WalksForwardAndBackWrappingAndSkipsHiddenSubtrees) {
    Rml::ElementDocument* d = Load(
        "<div id='a' class='f'/><div style='visibility: hidden'><div id='h' class='f'/></div>"
        "<div><div id='b' class='f'/></div><div id='c' class='f'/>");
    Rml::Element* a = d->GetElementById("a");
    Rml::Element* b = d->GetElementById("b");
    Rml::Element* c = d->GetElementById("c");
    EXPECT_EQ(ReluxRml::FindNextTabElement(a, true), b);
    EXPECT_EQ(ReluxRml::FindNextTabElement(b, true), c);
    // c is last in document order, so the forward search wraps to a; going back from a wraps to c
    // in the same way.
    EXPECT_EQ(ReluxRml::FindNextTabElement(c, true), a);
    EXPECT_EQ(ReluxRml::FindNextTabElement(a, false), c);
    EXPECT_EQ(ReluxRml::FindNextTabElement(d, true), a);
    EXPECT_EQ(ReluxRml::CanFocusElement(d->GetElementById("h")->GetParentNode()), ReluxRml::CanFocus::NoAndNoChildren);
    EXPECT_EQ(ReluxRml::SearchFocusSubtree(d, false), c);
}

TEST_F(TabFocusTest, LoneElementFindsItselfAndNoneGivesNull) {
    Rml::ElementDocument* one = Load("<div><div id='only' class='f'/></div>");
    Rml::Element* only = one->GetElementById("only");
    EXPECT_EQ(ReluxRml::FindNextTabElement(only, true), only);
    EXPECT_EQ(ReluxRml::FindNextTabElement(only, false), only);
    Rml::ElementDocument* none = Load("<div><div id='x' style='focus: none' class='f'/></div>");
    EXPECT_EQ(ReluxRml::FindNextTabElement(none, true), nullptr);
    // The class puts x in the tab order, but focus: none rules it out, even as its own fallback.
    // The first document's focusable element is not found from here either.
    EXPECT_EQ(ReluxRml::FindNextTabElement(none->GetElementById("x"), false), nullptr);
}

}  // namespace
