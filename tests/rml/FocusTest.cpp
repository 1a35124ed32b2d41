// Focus, tab order walks, directional navigation properties, and the form
// controls: text and password inputs, checkboxes, radios and select.

#include "tests/rml/RmlTestSupport.h"

using namespace rml_test;

namespace {

class FocusTest : public RmlTest {};

TEST_F(FocusTest, TabOrderWalksForwardAndBackwardAndWraps) {
    auto* d = Load(
        ".t { tab-index: auto; } #hidden { visibility: hidden; } #gone { display: none; } #nf { focus: none; }",
        R"(<div id="a" class="t"></div><div id="box"><div id="b" class="t"></div><div id="hidden"><div id="h" class="t"></div></div>)"
        R"(<div id="gone"><div id="g" class="t"></div></div><div id="nf"><div id="n" class="t"></div></div></div><div id="c" class="t"></div>)");
    struct Step {
        const char* from;
        bool forward;
        const char* to;
    };
    const Step walks[] = {
        {"a", true, "b"},  {"b", true, "c"},  {"c", true, "a"},   {"a", false, "c"},
        {"c", false, "b"}, {"b", false, "a"}, {"box", true, "b"},
    };
    for (const Step& s : walks) {
        Rml::Element* next = Rml::FindNextTabElement(Get(d, s.from), s.forward);
        ASSERT_NE(next, nullptr) << s.from;
        EXPECT_EQ(next->GetId(), s.to) << s.from << (s.forward ? " forward" : " backward");
    }
    EXPECT_EQ(Rml::CanFocusElement(Get(d, "h")), Rml::CanFocus::NoAndNoChildren);
    EXPECT_EQ(Rml::CanFocusElement(Get(d, "box")), Rml::CanFocus::No);
    EXPECT_EQ(Rml::CanFocusElement(Get(d, "a")), Rml::CanFocus::Yes);
    // The Tab key walks the same order.
    Get(d, "a")->Focus();
    context->ProcessKeyDown(Rml::Input::KI_TAB, 0);
    EXPECT_EQ(context->GetFocusElement(), Get(d, "b"));
    context->ProcessKeyDown(Rml::Input::KI_TAB, Rml::Input::KM_SHIFT);
    EXPECT_EQ(context->GetFocusElement(), Get(d, "a"));
    EXPECT_TRUE(Get(d, "a")->IsPseudoClassSet("focus"));
    EXPECT_FALSE(Get(d, "b")->IsPseudoClassSet("focus"));
}

TEST_F(FocusTest, TheOnlyFocusableElementFindsItselfAndNoneFindsNull) {
    auto* d = Load("#a { tab-index: auto; }", R"(<div id="x"><div id="a"></div></div>)");
    EXPECT_EQ(Rml::FindNextTabElement(Get(d, "a"), true), Get(d, "a"));
    EXPECT_EQ(Rml::FindNextTabElement(Get(d, "a"), false), Get(d, "a"));
    auto* e = Load("", R"(<div id="y"></div>)");
    EXPECT_EQ(Rml::FindNextTabElement(Get(e, "y"), true), nullptr);
}

TEST_F(FocusTest, NavPropertiesMoveFocusByIdOrByGeometry) {
    auto* d = Load(
        ".t { tab-index: auto; width: 50px; height: 20px; } .row { display: flex; } #a { nav-down: #c; nav-right: "
        "auto; } "
        "#b { nav-left: auto; nav-down: none; }",
        R"(<div class="row"><div id="a" class="t"></div><div id="b" class="t"></div></div><div class="row"><div id="c" class="t"></div></div>)");
    Get(d, "a")->Focus();
    context->ProcessKeyDown(Rml::Input::KI_RIGHT, 0);
    EXPECT_EQ(context->GetFocusElement(), Get(d, "b"));
    EXPECT_TRUE(context->ProcessKeyDown(Rml::Input::KI_DOWN, 0)) << "nav-down: none leaves the key unused";
    context->ProcessKeyDown(Rml::Input::KI_LEFT, 0);
    context->ProcessKeyDown(Rml::Input::KI_DOWN, 0);
    EXPECT_EQ(context->GetFocusElement(), Get(d, "c"));
}

TEST_F(FocusTest, FocusAndBlurEventsDoNotBubbleAndClickFocusesTheNearestTaker) {
    auto* d = Load("#p { width: 100px; height: 100px; focus: auto; } #c { width: 10px; height: 10px; focus: none; }",
                   R"(<div id="p"><div id="c"></div></div>)");
    std::vector<std::string> log;
    Recorder doc_rec(&log, "doc"), p_rec(&log, "p");
    d->AddEventListener("focus", &doc_rec);
    Get(d, "p")->AddEventListener("focus", &p_rec);
    Get(d, "p")->AddEventListener("blur", &p_rec);
    context->ProcessMouseMove(5, 5, 0);
    context->ProcessMouseButtonDown(0, 0);
    EXPECT_EQ(context->GetFocusElement(), Get(d, "p"));
    d->Focus();
    EXPECT_EQ(log, (std::vector<std::string>{"focus@p:target", "blur@p:target", "focus@doc:target"}));
    Drop();
}

// Focus moving between two buttons of one row leaves the row focused-within:
// it hears nothing; focus leaving the row for another reaches each element
// left (innermost first) and entered (outermost first), each as the target.
TEST_F(FocusTest, FocusEventsReachEachElementEnteringOrLeavingTheChain) {
    auto* d = Load(".t { tab-index: auto; focus: auto; width: 10px; height: 10px; }",
                   R"(<div id="r1"><div id="a" class="t"></div><div id="b" class="t"></div></div>)"
                   R"(<div id="r2"><div id="c" class="t"></div></div>)");
    struct Targets : Rml::EventListener {
        std::vector<std::string>* log;
        void ProcessEvent(Rml::Event& e) override {
            if (e.GetPhase() == Rml::EventPhase::Target)
                log->push_back(e.GetType() + "@" + e.GetTargetElement()->GetId());
        }
    };
    std::vector<std::string> seen;
    Targets listener{};
    listener.log = &seen;
    for (const char* id : {"r1", "a", "b", "r2", "c"})
        for (const char* type : {"focus", "blur"})
            Get(d, id)->AddEventListener(type, &listener);
    Get(d, "a")->Focus();
    Get(d, "b")->Focus();
    Get(d, "c")->Focus();
    d->Hide();
    const std::vector<std::string> expected = {"focus@r1", "focus@a",  "blur@a",  "focus@b", "blur@b",
                                               "blur@r1",  "focus@r2", "focus@c", "blur@c",  "blur@r2"};
    EXPECT_EQ(seen, expected);
    Drop();
}

TEST_F(FocusTest, DocumentsShowWithAutofocusAndFocusLeavesHiddenDocuments) {
    auto* d =
        Load(".t { tab-index: auto; }", R"(<div id="a" class="t"></div><div id="b" class="t" autofocus=""></div>)");
    d->Hide();
    d->Show();
    EXPECT_EQ(context->GetFocusElement(), Get(d, "b"));
    d->Hide();
    EXPECT_EQ(context->GetFocusElement(), nullptr);
}

// A dialog shown and focused in one go (no update between): the focus reads
// the styles as they now are, so an element whose container was just shown
// takes it, and one whose container was just hidden does not.
TEST_F(FocusTest, FocusReadsStylesChangedSinceTheLastUpdate) {
    auto* d = Load(".t { tab-index: auto; } #dialog { display: none; }",
                   R"(<div id="dialog"><div id="in" class="t"></div></div><div id="out" class="t"></div>)");
    Get(d, "dialog")->SetProperty("display", "block");
    EXPECT_TRUE(Get(d, "in")->Focus());
    EXPECT_EQ(context->GetFocusElement(), Get(d, "in"));
    Get(d, "dialog")->SetProperty("display", "none");
    Get(d, "out")->SetProperty("visibility", "hidden");
    EXPECT_FALSE(Get(d, "out")->Focus());
    EXPECT_EQ(context->GetFocusElement(), Get(d, "in"));
}

// The Tab key brings the element it focuses into its scroll container's
// view, scrolling no further than needed; a focus by code scrolls nothing.
TEST_F(FocusTest, TabScrollsTheElementItFocusesIntoView) {
    auto* d = Load(
        "#s { width: 100px; height: 50px; overflow-y: auto; } .t { tab-index: auto; height: 40px; }",
        R"(<div id="s"><div id="a" class="t"></div><div id="b" class="t"></div><div id="c" class="t"></div></div>)");
    Rml::Element* s = Get(d, "s");
    Get(d, "c")->Focus();
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 0);
    Get(d, "a")->Focus();
    context->ProcessKeyDown(Rml::Input::KI_TAB, 0);
    EXPECT_EQ(context->GetFocusElement(), Get(d, "b"));
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 30) << "b's bottom (80) at the view's bottom";
    context->ProcessKeyDown(Rml::Input::KI_TAB, 0);
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 70);
    context->ProcessKeyDown(Rml::Input::KI_TAB, 0);
    EXPECT_EQ(context->GetFocusElement(), Get(d, "a"));
    EXPECT_FLOAT_EQ(s->GetScrollTop(), 0);
}

TEST_F(FocusTest, TextInputEditsAtTheCaretAndReportsChanges) {
    auto* d = Load("input { display: inline-block; }",
                   R"(<input id="i" type="text" value="ac"/><input id="p" type="password"/>)");
    auto* input = dynamic_cast<Rml::ElementFormControlInput*>(Get(d, "i"));
    ASSERT_NE(input, nullptr);
    std::vector<std::string> values;
    ValueRecorder change(&values);
    input->AddEventListener("change", &change);
    ASSERT_TRUE(input->Focus());
    EXPECT_EQ(input->GetCaretIndex(), 2);
    context->ProcessKeyDown(Rml::Input::KI_LEFT, 0);
    context->ProcessTextInput("b");
    EXPECT_EQ(input->GetValue(), "abc");
    context->ProcessKeyDown(Rml::Input::KI_END, 0);
    context->ProcessTextInput("\xC3\xA9\n");
    context->ProcessKeyDown(Rml::Input::KI_BACK, 0);
    context->ProcessKeyDown(Rml::Input::KI_HOME, 0);
    context->ProcessKeyDown(Rml::Input::KI_DELETE, 0);
    EXPECT_EQ(input->GetValue(), "bc");
    EXPECT_EQ(values, (std::vector<std::string>{"abc", "abc\xC3\xA9", "abc", "bc"}))
        << "control characters are not text";
    context->ProcessKeyDown(Rml::Input::KI_C, Rml::Input::KM_CTRL);
    context->ProcessKeyDown(Rml::Input::KI_V, Rml::Input::KM_CTRL);
    EXPECT_EQ(input->GetValue(), "bcbc");
    EXPECT_FALSE(context->ProcessKeyDown(Rml::Input::KI_RETURN, 0));
    EXPECT_EQ(values.back(), "bcbc");

    auto* password = dynamic_cast<Rml::ElementFormControlInput*>(Get(d, "p"));
    password->Focus();
    context->ProcessTextInput(
        "s\xC3\xA9"
        "cret");
    EXPECT_EQ(password->GetValue(),
              "s\xC3\xA9"
              "cret");
    EXPECT_EQ(password->GetDisplayText(), "******");
    input->SetValue("reset");
    EXPECT_EQ(input->GetCaretIndex(), 5) << "a value set by code moves the caret to its end";
    context->Render();
    Drop();
}

TEST_F(FocusTest, CheckboxesToggleAndRadiosOfOneNameExcludeEachOther) {
    auto* d = Load(
        "input { display: inline-block; width: 10px; height: 10px; }",
        R"(<input id="c" type="checkbox"/><input id="r1" type="radio" name="g" checked=""/><input id="r2" type="radio" name="g"/>)"
        R"(<input id="x" type="checkbox" disabled=""/>)");
    Get(d, "c")->Click();
    EXPECT_TRUE(Get(d, "c")->IsPseudoClassSet("checked"));
    Get(d, "c")->Click();
    EXPECT_FALSE(Get(d, "c")->IsPseudoClassSet("checked"));
    Get(d, "r2")->Click();
    EXPECT_TRUE(Get(d, "r2")->HasAttribute("checked"));
    EXPECT_FALSE(Get(d, "r1")->HasAttribute("checked"));
    Get(d, "x")->Click();
    EXPECT_FALSE(Get(d, "x")->HasAttribute("checked")) << "a disabled control ignores clicks";
    EXPECT_TRUE(Get(d, "x")->IsPseudoClassSet("disabled"));
    EXPECT_FALSE(Get(d, "x")->Focus());
}

TEST_F(FocusTest, SelectMovesOptionsIntoItsBoxAndReportsTheChosenValue) {
    auto* d = Load("select { width: 100px; } selectvalue { height: 20px; } option { height: 15px; }",
                   R"(<select id="s"><option value="lo">Low</option><option value="hi">High</option></select>)");
    auto* select = dynamic_cast<Rml::ElementFormControlSelect*>(Get(d, "s"));
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->GetNumOptions(), 2);
    EXPECT_EQ(select->GetValue(), "lo");
    int idx = select->Add("Max", "max");
    EXPECT_EQ(idx, 2);
    context->Update();
    Rml::Element* value = nullptr;
    for (int i = 0; i < select->GetNumChildren(true); ++i)
        if (select->GetChild(i)->GetTagName() == "selectvalue")
            value = select->GetChild(i);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetInnerRML(), "Low");
    std::vector<std::string> values;
    ValueRecorder change(&values);
    select->AddEventListener("change", &change);
    context->ProcessMouseMove(10, 10, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_TRUE(select->IsSelectBoxVisible());
    EXPECT_TRUE(value->IsPseudoClassSet("checked"));
    context->Update();
    // The box opens below the value: the second option sits at 20 + 15.
    context->ProcessMouseMove(10, 40, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_FALSE(select->IsSelectBoxVisible());
    EXPECT_EQ(select->GetValue(), "hi");
    EXPECT_EQ(values, std::vector<std::string>{"hi"});
    select->SetValue("max");
    EXPECT_EQ(select->GetSelection(), 2);
    EXPECT_EQ(values.size(), 1u) << "a value set by code is silent";
    Drop();
}

// A select's open box lies over the positioned boxes after it, as a card's
// profile list over the card's Edit Profile button: drawn over it, and a
// click on an option there reaches the option, not the button.
TEST_F(FocusTest, AnOpenSelectBoxLiesOverTheBoxesAfterItAndTakesTheirClicks) {
    auto* d = Load(
        "#wrap { position: relative; width: 100px; height: 20px; } select { width: 100px; } selectvalue { height: "
        "20px; } option { height: 15px; background: red; } #button { position: relative; width: 100px; height: 40px; "
        "background: blue; }",
        R"(<div id="wrap"><select id="s"><option value="lo">Low</option><option value="hi">High</option>)"
        R"(<option value="max">Max</option></select></div><div id="button"></div>)");
    auto* select = dynamic_cast<Rml::ElementFormControlSelect*>(Get(d, "s"));
    ASSERT_NE(select, nullptr);
    std::vector<std::string> clicks;
    Recorder button_rec(&clicks, "button");
    Get(d, "button")->AddEventListener("click", &button_rec);
    context->ProcessMouseMove(10, 10, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    ASSERT_TRUE(select->IsSelectBoxVisible());
    context->Update();
    render.Clear();
    context->Render();
    EXPECT_EQ(render.GetPixel(95, 42), Rml::Colourb(255, 0, 0, 255)) << "the second option over the button";
    // The third option: 20 + 2 * 15 = 50 to 65, inside the button (20 to 60).
    EXPECT_EQ(context->GetElementAtPoint({10, 52}), select->GetOption(2));
    context->ProcessMouseMove(10, 52, 0);
    context->ProcessMouseButtonDown(0, 0);
    context->ProcessMouseButtonUp(0, 0);
    EXPECT_EQ(select->GetValue(), "max");
    EXPECT_FALSE(select->IsSelectBoxVisible());
    EXPECT_TRUE(clicks.empty());
    Drop();
}

// A press anywhere inside a select focuses the select, not the part under the
// pointer: the options hold a label as the settings' profile list does, and
// the value shows a copy of it. A focus on the part would blur the select
// (closing its box) and is what the UI pass drops when the mouse is in use.
TEST_F(FocusTest, APressInsideASelectFocusesTheSelectAndKeepsItsBoxOpen) {
    auto* d = Load(
        "select { width: 120px; } selectvalue { height: 20px; } option { height: 15px; } .label { display: block; "
        "height: 15px; } #other { width: 120px; height: 30px; }",
        R"(<select id="s"><option value="kb"><div class="label">Keyboard</div></option>)"
        R"(<option value="pad"><div class="label">Pad</div></option></select><div id="other"></div>)");
    auto* select = dynamic_cast<Rml::ElementFormControlSelect*>(Get(d, "s"));
    ASSERT_NE(select, nullptr);
    context->Update();
    auto quick_click = [&](int x, int y) {
        context->ProcessMouseMove(x, y, 0);
        context->ProcessMouseButtonDown(0, 0);
        context->ProcessMouseButtonUp(0, 0);
    };
    // On the value's label, with the focus elsewhere and then already on the
    // select (as after Tab or an earlier click).
    for (const bool focused_before : {false, true}) {
        SCOPED_TRACE(focused_before ? "select focused" : "other focused");
        (focused_before ? static_cast<Rml::Element*>(select) : Get(d, "other"))->Focus();
        quick_click(7, 9);
        EXPECT_EQ(context->GetFocusElement(), select);
        EXPECT_TRUE(select->IsPseudoClassSet("focus"));
        EXPECT_TRUE(select->IsSelectBoxVisible());
        context->Update();
        // The second option's label: 20 + 15 + 3. The click reaches it and the
        // select keeps the focus.
        quick_click(11, 38);
        EXPECT_EQ(select->GetValue(), "pad");
        EXPECT_FALSE(select->IsSelectBoxVisible());
        EXPECT_EQ(context->GetFocusElement(), select);
        select->SetValue("kb");
        context->Update();
    }
    // A press outside moves the focus on and closes the box.
    quick_click(7, 9);
    ASSERT_TRUE(select->IsSelectBoxVisible());
    context->Update();
    quick_click(150, 10);
    EXPECT_NE(context->GetFocusElement(), select);
    EXPECT_FALSE(select->IsSelectBoxVisible());
    Drop();
}

}  // namespace
