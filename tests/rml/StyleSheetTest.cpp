// Selector matching, specificity, the cascade, shorthands, units, colours and
// the dialect's defaults.

#include "tests/rml/RmlTestSupport.h"

using namespace rml_test;

namespace {

// Checks style sheets at three depths: parsed alone into rules and errors, single declarations and
// values handed to the parsers, and whole documents whose computed values and boxes show which
// rule won. Tests of the last kind change classes, properties, context size or density after
// loading and call Update, since that is when styles and layout follow. Tables of cases carry most
// of the detail, and their failure messages name the case. Where a parser is replaced for a test,
// it is put back before the test ends.
class StyleSheetTest : public RmlTest {};

TEST_F(StyleSheetTest, SelectorsMatchByTypeClassIdPseudoClassAndCombinator) {
    auto* d = Load(
        "",
        R"(<div id="outer" class="a b"><div id="mid" class="c"><span id="leaf" class="a x" disabled="">t</span></div></div>)");
    Rml::Element* leaf = Get(d, "leaf");
    // Set by hand, so span:hover can match without a mouse over the element.
    leaf->SetPseudoClass("hover", true);
    struct Case {
        const char* selector;
        bool matches;
    };
    // The table includes selectors that parse but match nothing here. #mid + span fails because
    // #mid is the span's parent and not its sibling, and the before and after forms do not match
    // the element itself. An attribute test with a value compares the whole text, here "a x".
    const Case cases[] = {
        {"span", true},
        {"div", false},
        {"*", true},
        {".a", true},
        {".a.x", true},
        {".a.b", false},
        {"#leaf", true},
        {"#outer span", true},
        {"#outer > span", false},
        {"#mid > span", true},
        {".b .c > .x", true},
        {"div > div > span.a", true},
        {"span:hover", true},
        {"span:active", false},
        {"span:not(.x)", false},
        {"span:not(.y)", true},
        {"span:not(:focus)", true},
        {"[disabled]", true},
        {"[class=\"a x\"]", true},
        {"span:before", false},
        {"span::after", false},
        {".c span", true},
        {"#mid + span", false},
        {"body span", true},
    };
    for (const Case& c : cases) {
        auto sheet = Rml::StyleSheet::Parse(std::string(c.selector) + " { width: 1px; }", "t");
        // A selector that matches nothing must still give a rule, otherwise a parse failure could
        // pass for a mismatch.
        ASSERT_EQ(sheet->GetRules().size(), 1u) << c.selector;
        EXPECT_EQ(sheet->GetRules()[0].selector.Matches(*leaf), c.matches) << c.selector;
    }
}

TEST_F(StyleSheetTest, SpecificityOrdersRulesAndLaterRulesWinTies) {
    struct Case {
        const char* selector;
        int specificity;
    };
    // An id weighs 10000, a class, pseudo-class or attribute 100 and a tag 1, so "#x .a span"
    // gives 10000 + 100 + 1 = 10101. :not() weighs what its argument does: span:not(.a) is 1 +
    // 100.
    const Case cases[] = {
        {"*", 0},        {"div", 1},    {"div span", 2},       {".a", 100},           {"div.a", 101},
        {":hover", 100}, {"#x", 10000}, {"#x .a span", 10101}, {"span:not(.a)", 101}, {"[type]", 100}};
    for (const Case& c : cases) {
        auto sheet = Rml::StyleSheet::Parse(std::string(c.selector) + " {}", "t");
        ASSERT_EQ(sheet->GetRules().size(), 1u) << c.selector;
        EXPECT_EQ(sheet->GetRules()[0].selector.specificity, c.specificity) << c.selector;
    }
    // For the width the order in the sheet runs against specificity: 10000 for #e beats 101 for
    // div.k and 1 for div, though those come later. The two .k rules tie at 100, so the later
    // height applies.
    auto* d =
        Load("#e { width: 10px; } div.k { width: 20px; } div { width: 30px; } .k { height: 5px; } .k { height: 6px; }",
             R"(<div id="e" class="k"></div>)");
    Rml::Element* e = Get(d, "e");
    EXPECT_FLOAT_EQ(e->GetBox().GetSize().x, 10);
    EXPECT_FLOAT_EQ(e->GetBox().GetSize().y, 6);
}

TEST_F(StyleSheetTest, CascadeOrderRulesInlineImportantAndLocal) {
    auto* d = Load("#e { width: 10px; height: 10px !important; } ",
                   R"(<div id="e" style="width: 20px; height: 20px;"></div>)");
    Rml::Element* e = Get(d, "e");
    EXPECT_FLOAT_EQ(e->GetBox().GetSize().x, 20) << "the style attribute beats rules";
    EXPECT_FLOAT_EQ(e->GetBox().GetSize().y, 10) << "!important beats the style attribute";
    e->SetProperty("width", "30px");
    context->Update();
    EXPECT_FLOAT_EQ(e->GetBox().GetSize().x, 30) << "local properties beat everything";
    // Removing the local value uncovers the next one down the cascade, the style attribute's 20px,
    // and not the rule's 10px.
    e->RemoveProperty("width");
    context->Update();
    EXPECT_FLOAT_EQ(e->GetBox().GetSize().x, 20);
}

// A local property set again to its value changes nothing (no restyle, no
// layout); a new value applies.
TEST_F(StyleSheetTest, ALocalPropertySetAgainKeepsItsValueAndAChangeApplies) {
    auto* d = Load("#e { width: 10px; height: 10px; } ", R"(<div id="e"></div>)");
    Rml::Element* e = Get(d, "e");
    // Repeats test that an equal value is harmless. The return to 30px at the end would fail if a
    // new value were compared with anything older than the current one.
    const struct {
        const char* width;
        float expected;
    } steps[] = {{"30px", 30}, {"30px", 30}, {"40px", 40}, {"40px", 40}, {"30px", 30}};
    for (const auto& step : steps) {
        e->SetProperty("width", step.width);
        context->Update();
        EXPECT_FLOAT_EQ(e->GetBox().GetSize().x, step.expected) << step.width;
    }
    // Goes through the overload that takes a property id and a typed value instead of text, with
    // the same sequence of new, equal and changed values.
    e->SetProperty(Rml::PropertyId::Height, Rml::Property(25.0f, Rml::Unit::PX));
    context->Update();
    EXPECT_FLOAT_EQ(e->GetBox().GetSize().y, 25);
    e->SetProperty(Rml::PropertyId::Height, Rml::Property(25.0f, Rml::Unit::PX));
    context->Update();
    EXPECT_FLOAT_EQ(e->GetBox().GetSize().y, 25);
    e->SetProperty(Rml::PropertyId::Height, Rml::Property(35.0f, Rml::Unit::PX));
    context->Update();
    EXPECT_FLOAT_EQ(e->GetBox().GetSize().y, 35);
}

TEST_F(StyleSheetTest, DialectDefaultsWithoutAnySheet) {
    // Load is avoided on purpose, as it adds a sheet that sets the font family and makes div and p
    // blocks.
    Rml::ElementDocument* d =
        context->LoadDocumentFromMemory("<rml><body><section id='s'>text</section></body></rml>", "d.rml");
    d->Show();
    context->Update();
    const Rml::ComputedValues& v = d->GetElementById("s")->GetComputedValues();
    EXPECT_EQ(v.display, Rml::Style::Display::Inline) << "no default sheet: every element is inline";
    EXPECT_FLOAT_EQ(v.font_size, 12);
    // A line height of 1.2 times the 12 px font size is the 14.4 px per line that other layout
    // results build on.
    EXPECT_FLOAT_EQ(v.line_height, 12 * 1.2f);
    EXPECT_EQ(v.color, Rml::Colourb(255, 255, 255, 255));
    EXPECT_EQ(v.box_sizing, Rml::Style::BoxSizing::ContentBox);
}

TEST_F(StyleSheetTest, InheritanceReachesDescendantsOnlyForInheritedProperties) {
    auto* d = Load(
        "#p { color: #102030; font-size: 20px; line-height: 1.5; width: 100px; text-align: center; } #c { font-size: "
        "10px; }",
        R"(<div id="p"><div id="c"><span id="g">x</span></div></div>)");
    const auto& c = Get(d, "c")->GetComputedValues();
    const auto& g = Get(d, "g")->GetComputedValues();
    // The colour is set two levels up, so it has to pass through #c, which does not set one.
    EXPECT_EQ(g.color, Rml::Colourb(0x10, 0x20, 0x30));
    EXPECT_EQ(g.text_align, Rml::Style::TextAlign::Center);
    EXPECT_TRUE(c.width.IsAuto()) << "width is not inherited";
    // The factor is applied again to the smaller font: 1.5 x 10 = 15. Passing down the parent's
    // computed height would give 1.5 x 20 = 30.
    EXPECT_FLOAT_EQ(c.line_height, 15) << "a number line height is inherited as a factor";
    // The span takes the 10px of its parent #c and not the 20px set further up.
    EXPECT_FLOAT_EQ(g.font_size, 10);
}

TEST_F(StyleSheetTest, ShorthandsExpandToTheirLonghands) {
    struct Case {
        const char* name;
        const char* value;
        std::vector<std::pair<const char*, const char*>> expect;
    };
    // Expected values are the texts the parsed properties print, so colours appear as rgba() and a
    // bare 0 as 0px. Some cases list just a few of the longhands. A border takes its width and
    // colour in either order, and two margin values go to top and bottom, then right and left.
    const Case cases[] = {
        {"margin",
         "1px 2px 3px 4px",
         {{"margin-top", "1px"}, {"margin-right", "2px"}, {"margin-bottom", "3px"}, {"margin-left", "4px"}}},
        {"margin",
         "1px 2px",
         {{"margin-top", "1px"}, {"margin-right", "2px"}, {"margin-bottom", "1px"}, {"margin-left", "2px"}}},
        {"padding", "5dp", {{"padding-top", "5dp"}, {"padding-left", "5dp"}}},
        {"border",
         "2px red",
         {{"border-top-width", "2px"}, {"border-left-width", "2px"}, {"border-right-color", "rgba(255,0,0,255)"}}},
        {"border", "#00ff00 3px", {{"border-bottom-width", "3px"}, {"border-top-color", "rgba(0,255,0,255)"}}},
        {"border-top", "4px", {{"border-top-width", "4px"}}},
        {"border-radius", "1px 2px 3px 4px", {{"border-top-left-radius", "1px"}, {"border-bottom-left-radius", "4px"}}},
        {"flex", "1", {{"flex-grow", "1"}, {"flex-shrink", "1"}, {"flex-basis", "0%"}}},
        {"flex", "none", {{"flex-grow", "0"}, {"flex-shrink", "0"}, {"flex-basis", "auto"}}},
        {"flex", "2 3 10px", {{"flex-grow", "2"}, {"flex-shrink", "3"}, {"flex-basis", "10px"}}},
        {"flex-flow", "column wrap", {{"flex-direction", "column"}, {"flex-wrap", "wrap"}}},
        {"gap", "4px 8px", {{"row-gap", "4px"}, {"column-gap", "8px"}}},
        {"overflow", "hidden auto", {{"overflow-x", "hidden"}, {"overflow-y", "auto"}}},
        {"background", "blue", {{"background-color", "rgba(0,0,255,255)"}}},
        {"inset", "0", {{"top", "0px"}, {"left", "0px"}}},
    };
    for (const Case& c : cases) {
        // A new map per case, so a longhand set by an earlier shorthand cannot stand in for one
        // that is not set now.
        Rml::PropertyMap out;
        ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(out, c.name, c.value))
            << c.name << ": " << c.value;
        for (auto& [name, text] : c.expect) {
            // The map is keyed by property id, so the longhand's name is looked up first.
            auto it = out.find(Rml::StyleSheetSpecification::GetPropertyId(name));
            ASSERT_NE(it, out.end()) << c.name << " " << c.value << " sets no " << name;
            EXPECT_EQ(it->second.ToString(), text) << c.name << " " << c.value << " -> " << name;
        }
    }
    Rml::PropertyMap out;
    EXPECT_FALSE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(out, "border", "2px solid red"))
        << "a border has no style";
    // Too many values make the whole shorthand invalid; the fifth is not just ignored.
    EXPECT_FALSE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(out, "margin", "1px 2px 3px 4px 5px"));
    EXPECT_FALSE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(out, "width", "12 px px"));
}

TEST_F(StyleSheetTest, ColoursParseWithAlphaFrom0To255) {
    struct Case {
        const char* text;
        bool ok;
        Rml::Colourb colour;
    };
    // Short forms double each digit: a becomes aa. Out-of-range channels are clamped, so 300 gives
    // 255 and -5 gives 0, while 50% of 255 is 127.5 and is cut to 127. Alpha uses the same scale
    // as the colours, so 0.5 is cut to 0 and not read as half. Names ignore case.
    const Case cases[] = {
        {"#abc", true, {0xaa, 0xbb, 0xcc, 0xff}},
        {"#abcd", true, {0xaa, 0xbb, 0xcc, 0xdd}},
        {"#102030", true, {0x10, 0x20, 0x30, 0xff}},
        {"#10203040", true, {0x10, 0x20, 0x30, 0x40}},
        {"#abcde", false, {}},
        {"#ggg", false, {}},
        {"rgb(300, -5, 50%)", true, {255, 0, 127, 255}},
        {"rgba(255, 0, 0, 128)", true, {255, 0, 0, 128}},
        {"rgba(255, 0, 0, 0.5)", true, {255, 0, 0, 0}},
        {"rgb(1,2)", false, {}},
        {"transparent", true, {0, 0, 0, 0}},
        {"Red", true, {255, 0, 0, 255}},
        {"notacolour", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        Rml::Property p;
        // Uses the parser attached to the color property, so the test covers the path a
        // declaration takes.
        bool ok = Rml::StyleSheetSpecification::GetProperty(Rml::PropertyId::Color)->ParseValue(p, c.text);
        EXPECT_EQ(ok, c.ok) << c.text;
        // After a rejected text the property holds no colour to compare.
        if (ok && c.ok) {
            EXPECT_EQ(p.Get<Rml::Colourb>(), c.colour) << c.text;
        }
    }
}

TEST_F(StyleSheetTest, ARegisteredColourParserReachesPropertiesDefinedBefore) {
    struct Named : Rml::PropertyParser {
        Rml::PropertyParser* fallback;
        explicit Named(Rml::PropertyParser* f) : fallback(f) {}
        // Knows a single name, compared exactly, and hands any other text to the parser it
        // replaced. Such an override has to set both the value and its unit before it returns
        // true.
        bool ParseValue(Rml::Property& p, const Rml::String& v, const Rml::ParameterMap& m) const override {
            if (v == "ThemeBlue") {
                p.value = Rml::Colourb(1, 2, 3, 4);
                p.unit = Rml::Unit::COLOUR;
                return true;
            }
            return fallback->ParseValue(p, v, m);
        }
    };
    // Fetched before the replacement is registered, because it serves as the fallback and is
    // needed again at the end.
    Rml::PropertyParser* original = Rml::StyleSheetSpecification::GetParser("color");
    Named named(original);
    Rml::StyleSheetSpecification::RegisterParser("color", &named);
    auto* d = Load("#e { background-color: ThemeBlue; border-left-color: red; }", R"(<div id="e"></div>)");
    EXPECT_EQ(Get(d, "e")->GetComputedValues().background_color, Rml::Colourb(1, 2, 3, 4));
    // Index 3 is the left border. "red" is not the name the new parser knows, so this value came
    // through the fallback.
    EXPECT_EQ(Get(d, "e")->GetComputedValues().border_color[3], Rml::Colourb(255, 0, 0));
    // The replacement is local to this test, so the original is registered again while the
    // replacement still exists.
    Rml::StyleSheetSpecification::RegisterParser("color", original);
}

TEST_F(StyleSheetTest, UnitsResolveThroughTheDensityRatio) {
    // Set before loading, so the first layout already uses two pixels for each dp.
    context->SetDensityIndependentPixelRatio(2.f);
    auto* d = Load(
        "#a { width: 10dp; height: 5px; padding-left: 3dp; font-size: 10dp; } #b { width: 2em; height: 50%; } #p { "
        "height: 40px; }",
        R"(<div id="a"></div><div id="p"><div id="b"></div></div>)");
    // 10dp x 2 = 20 px. Padding and font size in dp follow in the same way: 3dp gives 6 and 10dp
    // gives 20.
    EXPECT_FLOAT_EQ(Get(d, "a")->GetBox().GetSize().x, 20);
    EXPECT_FLOAT_EQ(Get(d, "a")->GetBox().GetEdge(Rml::BoxArea::Padding, Rml::BoxEdge::Left), 6);
    EXPECT_FLOAT_EQ(Get(d, "a")->GetComputedValues().font_size, 20);
    // #b sets no font size and has the default of 12 px, which the ratio does not scale, so 2em is
    // 24.
    EXPECT_FLOAT_EQ(Get(d, "b")->GetBox().GetSize().x, 24) << "em is the element's font size";
    // Half of the parent's 40px height; px values do not follow the ratio.
    EXPECT_FLOAT_EQ(Get(d, "b")->GetBox().GetSize().y, 20);
    context->SetDensityIndependentPixelRatio(1.f);
    context->Update();
    // Nothing in the document changed, so the new ratio alone must cause the styles to be worked
    // out again.
    EXPECT_FLOAT_EQ(Get(d, "a")->GetBox().GetSize().x, 10) << "a new ratio restyles";
}

TEST_F(StyleSheetTest, BadSheetsReportSourceLineAndColumnAndKeepTheRest) {
    std::vector<Rml::StyleSheetError> errors;
    // The first line is valid and the later ones go wrong in different ways: an unknown property,
    // a bad value, a doubled combinator and a last block without its brace. A good declaration
    // shares the line with the unknown property to show that it survives.
    auto sheet = Rml::StyleSheet::Parse(
        "a { width: 1px; }\n"
        "b { colr: red; height: 2px }\n"
        "  c { width: wide; }\n"
        "d e f >> g { x: y }\n"
        "@media screen { h { width: 1px } }\n"
        "i { width: 3px; ",
        "sheet.rcss", &errors);
    // A lower bound, because only the first two errors are pinned down by the checks that follow.
    ASSERT_GE(errors.size(), 4u);
    // Lines and columns count from 1: in "b { colr" the property name starts at column 5. On the
    // next line two spaces of indent put it at 7.
    EXPECT_EQ(errors[0].ToString(), "sheet.rcss:2:5: unknown property 'colr'");
    EXPECT_EQ(errors[1].line, 3);
    EXPECT_EQ(errors[1].column, 7);
    EXPECT_NE(errors[1].message.find("invalid value 'wide'"), std::string::npos);
    bool has_i = false, has_b_height = false;
    for (auto& r : sheet->GetRules()) {
        // The last part of a selector is the one the styled element itself must match, so its tag
        // names the rule here.
        if (r.selector.parts.back().tag == "i")
            has_i = true;
        if (r.selector.parts.back().tag == "b")
            has_b_height = r.properties->count(Rml::PropertyId::Height) == 1;
    }
    EXPECT_TRUE(has_i) << "an unclosed last rule keeps what it declared";
    EXPECT_TRUE(has_b_height) << "a bad declaration drops only itself";
}

TEST_F(StyleSheetTest, MediaRulesFollowTheContextsSizeAndDensity) {
    // A comma in a query means either side may hold, "and" means both must. The blocks all use #a,
    // so their rules tie in specificity and the later matching one wins.
    auto* d = Load(
        "#a { width: 1px; height: 1px; }"
        "@media (min-width: 600px) { #a { width: 50px; } }"
        "@media (max-width: 599px), (orientation: portrait) { #a { width: 10px; } }"
        "@media (min-resolution: 2x) and (min-width: 300dp) { #a { height: 7px; } }"
        "@media screen and (aspect-ratio: 4/3) { #a { height: 3px; } }",
        R"(<div id="a"></div>)");
    Rml::Element* a = Get(d, "a");
    struct Case {
        int w, h;
        float dp;
        float width, height;
    };
    // At 700 x 900 both width blocks match, the second by orientation, and the later 10px wins. At
    // 700 x 500 and ratio 2 the dp limit is 600 px, so the height is 7; the aspect ratio of 1.4 is
    // not 4/3, so the 3px rule stays out.
    const Case cases[] = {
        {800, 600, 1, 50, 3},                        // landscape 4:3
        {500, 600, 1, 10, 1}, {700, 900, 1, 10, 1},  // portrait: the later rule wins its tie
        {700, 500, 2, 50, 7},                        // 300dp = 600px at ratio 2
        {500, 400, 2, 10, 1},                        // 300dp is more than 500px
    };
    for (const Case& c : cases) {
        // Size and ratio are both set before the one Update, and the document is not loaded again,
        // so the queries must be evaluated anew for the loaded sheet.
        context->SetDimensions(Rml::Vector2i(c.w, c.h));
        context->SetDensityIndependentPixelRatio(c.dp);
        context->Update();
        EXPECT_EQ(BoxOf(a), (std::vector<float>{0, 0, c.width, c.height})) << c.w << "x" << c.h << " at " << c.dp;
    }
    struct Query {
        const char* text;
        bool ok;
    };
    // Rejected are an unknown value, an unknown feature, text after a complete query, a missing
    // colon, a length in em, an empty query and a ratio with a zero denominator.
    const Query queries[] = {
        {"(min-width: 10px)", true},
        {"screen and (max-height: 20dp)", true},
        {"all", true},
        {"(orientation: sideways)", false},
        {"(colour: red)", false},
        {"(min-width: 10px) extra", false},
        {"(min-width 10px)", false},
        {"(min-width: 10em)", false},
        {"", false},
        {"(aspect-ratio: 1/0)", false},
    };
    for (const Query& q : queries) {
        Rml::MediaQuery out;
        EXPECT_EQ(Rml::StyleSheet::ParseMediaQuery(q.text, out), q.ok) << q.text;
    }
    std::vector<Rml::StyleSheetError> errors;
    auto sheet = Rml::StyleSheet::Parse(
        "@media (colour: red) { b { width: 1px } }\n@keyframes k { 150% { opacity: 1 } to { opacity: 0 } }\nc { width: "
        "2px }",
        "m.rcss", &errors);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].line, 1);
    EXPECT_EQ(errors[1].line, 2);
    ASSERT_EQ(sheet->GetRules().size(), 1u) << "the bad media block is skipped, the rest kept";
    ASSERT_NE(sheet->GetKeyframes("k"), nullptr);
    // Only the block at 150% is dropped, so the animation keeps its "to" block.
    EXPECT_EQ(sheet->GetKeyframes("k")->blocks.size(), 1u);
}

TEST_F(StyleSheetTest, TheMenusBaseSheetParsesWithoutErrors) {
    const char* sheet = R"(
body { width: 100%; height: 100%; color: #f0f0f0; font-size: 20dp; letter-spacing: 0dp; line-height: 28dp; font-style: normal; font-weight: 400; font-family: "Primary"; }
*, *:before, *:after { box-sizing: border-box; }
div, p, h1 { display: block; }
em { font-style: italic; }
strong { font-weight: bold; }
select { text-align: left; }
input.text, input.password, select, textarea { height: auto; }
input.radio { flex: 0; width: 0dp; nav-up: auto; nav-right: auto; nav-down: auto; nav-left: auto; tab-index: auto; focus: auto; }
input.checkbox { width: 20dp; height: 20dp; nav-up: auto; nav-right: auto; nav-down: auto; nav-left: auto; tab-index: auto; focus: auto; }
scrollbarvertical, scrollbarhorizontal { margin: 0; border: 0; }
scrollbarvertical slidertrack, scrollbarhorizontal slidertrack { background: #abc; opacity: 0.05; }
scrollbarvertical sliderbar, scrollbarhorizontal sliderbar { border-radius: 5dp; background: #abc; opacity: 0.1; }
scrollbarvertical sliderbar:hover:not(:active), scrollbarhorizontal sliderbar:hover:not(:active) { opacity: 0.2; }
scrollbarvertical sliderbar:active, scrollbarhorizontal sliderbar:active { opacity: 0.3; }
scrollbarvertical sliderarrowdec, scrollbarvertical sliderarrowinc, scrollbarhorizontal sliderarrowdec, scrollbarhorizontal sliderarrowinc { width: 0; height: 0; }
scrollbarvertical { width: 12dp; }
scrollbarhorizontal slidertrack { height: 12dp; }
.tab:focus { transform: translate(2dp, 0) scale(1.5) rotate(180deg); cursor: pointer; pointer-events: none; drag: drag; white-space: nowrap; text-transform: uppercase; }
)";
    std::vector<Rml::StyleSheetError> errors;
    auto parsed = Rml::StyleSheet::Parse(sheet, "base styles", &errors);
    // front() runs only when the check fails, which means there is an error to print.
    EXPECT_TRUE(errors.empty()) << errors.front().ToString();
    // The sheet has 18 blocks, so more than 25 rules can come only from comma lists being split,
    // one rule for each of their selectors.
    EXPECT_GT(parsed->GetRules().size(), 25u);
    // The sheet is used a second time inside a document, to see that its values also reach
    // computed styles.
    auto* d = Load(sheet, R"(<input id="r" type="radio"/><p id="p">x</p>)");
    EXPECT_EQ(Get(d, "r")->GetComputedValues().tab_index, Rml::Style::TabIndex::Auto);
    // The sheet writes flex: 0 for radio inputs, and a single number also sets the basis, to 0%.
    EXPECT_EQ(Get(d, "r")->GetComputedValues().flex_basis, Rml::Style::Length::Percent(0));
    EXPECT_EQ(Get(d, "p")->GetComputedValues().box_sizing, Rml::Style::BoxSizing::BorderBox);
    // No rule sets a weight for p; the 400 is inherited from body.
    EXPECT_EQ(Get(d, "p")->GetComputedValues().font_weight, 400);
}

TEST_F(StyleSheetTest, ANulByteInADeclarationEndsNothingButThatDeclaration) {
    // A NUL once matched every stop character and the parser never moved on.
    const std::string text("a { wid\0th: 1px; height: 2px; }\0 b { width: 3px; }", 50);
    std::vector<Rml::StyleSheetError> errors;
    // The text was built with its length of 50, so both NUL bytes and the rule after the second
    // one reach the parser instead of the string ending at the first.
    auto sheet = Rml::StyleSheet::Parse(text, "nul.rcss", &errors);
    EXPECT_FALSE(errors.empty());
    // A lower bound: what becomes of the rule after the second NUL is left open here.
    ASSERT_GE(sheet->GetRules().size(), 1u);
    // The declaration split by the NUL is lost, while the height after it in the same block is
    // kept.
    EXPECT_EQ(sheet->GetRules()[0].properties->count(Rml::PropertyId::Height), 1u);
}

TEST_F(StyleSheetTest, CombinedContainersPutTheSecondSheetsRulesAfterTheFirst) {
    auto base = Rml::Factory::InstanceStyleSheetString("div { display: block; } #e { width: 10px; height: 10px; }");
    auto own = Rml::Factory::InstanceStyleSheetString("#e { width: 20px; }");
    // The receiver's rules come first and the argument's after them. Both sheets use #e with the
    // same specificity, so the width of 10px from base beats the 20px from own.
    auto combined = own->CombineStyleSheetContainer(*base);
    auto* d = Load("", R"(<div id="e"></div>)");
    d->SetStyleSheetContainer(combined);
    context->Update();
    EXPECT_FLOAT_EQ(Get(d, "e")->GetBox().GetSize().x, 10) << "equal specificity: the later sheet wins";
    EXPECT_FLOAT_EQ(Get(d, "e")->GetBox().GetSize().y, 10);
}

TEST_F(StyleSheetTest, ClassAndPseudoClassChangesRestyleTheSubtree) {
    // Both conditions sit on the parent while the styled box is its child, so a change on #p must
    // reach further than #p itself. The last rule does not win by being later: .on #c weighs 10100
    // and a plain #c 10000.
    auto* d = Load(".on #c { width: 50px; } #p:hover #c { height: 7px; } #c { width: 10px; height: 1px; }",
                   R"(<div id="p"><div id="c"></div></div>)");
    Rml::Element* p = Get(d, "p");
    Rml::Element* c = Get(d, "c");
    EXPECT_FLOAT_EQ(c->GetBox().GetSize().x, 10);
    // Two kinds of change wait for one Update, and neither may hide the other.
    p->SetClass("on", true);
    p->SetPseudoClass("hover", true);
    context->Update();
    EXPECT_FLOAT_EQ(c->GetBox().GetSize().x, 50);
    EXPECT_FLOAT_EQ(c->GetBox().GetSize().y, 7);
    // An empty list removes the class "on", so the child's width falls back to the plain rule.
    p->SetClassNames("");
    context->Update();
    EXPECT_FLOAT_EQ(c->GetBox().GetSize().x, 10);
}

}  // namespace
