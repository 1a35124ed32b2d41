// The base style sheet, the theme colour names in RCSS and "relux-color".

#include "reluxui/src/core/BaseStyles.h"

#include "reluxui/src/core/ElementColor.h"
#include "reluxui/src/core/Theme.h"
#include "tests/reluxui/core/UiCoreTestSupport.h"

#include <cstdio>
#include <fstream>
#include <optional>

using namespace reluxui;

namespace {

class BaseStylesTest : public reluxui_test::UiCoreTest {
protected:
    // Runs before every test, so both calls below are repeated when the tests share a process.
    void SetUp() override {
        UiCoreTest::SetUp();
        apply_color_hack();
        register_custom_elements();
    }
    // Sends the value through Rml's own property parser, as a style sheet would, and turns a
    // rejected declaration into nullopt.
    static std::optional<Rml::Colourb> Parse(const std::string& value) {
        Rml::PropertyMap out;
        if (!Rml::StyleSheetSpecification::ParsePropertyDeclaration(out, "color", value))
            return std::nullopt;
        return out.at(Rml::PropertyId::Color).Get<Rml::Colourb>();
    }
    static Rml::Colourb Theme(theme::color c) {
        const Color& t = theme::get_theme_color(c);
        return Rml::Colourb(t.r, t.g, t.b, t.a);
    }
};

TEST_F(BaseStylesTest, ColourValuesWithThemeNamesHexAndClampedRgb) {
    struct Case {
        const char* text;
        // An empty value means that the text must be refused, not that it gives a default colour.
        std::optional<Rml::Colourb> expected;
    };
    // Theme names ignore case and match as whole words, so whitesmoke is not taken for white.
    // Short hex doubles each digit. Channels are clamped, 300 to 255 and -5 to 0, and fractions
    // are cut: 50% of 255 is 127. A plain alpha is a factor from 0 to 1, so 0.5 gives 127 and 128
    // is clamped to 255.
    const Case cases[] = {
        {"primaryl", Theme(theme::color::PrimaryL)},
        {"PRIMARYL", Theme(theme::color::PrimaryL)},
        {"Text", Theme(theme::color::Text)},
        {"white", Theme(theme::color::White)},
        {"transparent", Rml::Colourb(0, 0, 0, 0)},
        {"whitesmoke", Rml::Colourb(245, 245, 245, 255)},
        {"#abc", Rml::Colourb(0xaa, 0xbb, 0xcc, 0xff)},
        {"#abcd", Rml::Colourb(0xaa, 0xbb, 0xcc, 0xdd)},
        {"#a1b2c3", Rml::Colourb(0xa1, 0xb2, 0xc3, 0xff)},
        {"#a1b2c3d4", Rml::Colourb(0xa1, 0xb2, 0xc3, 0xd4)},
        {"#abcde", std::nullopt},
        {"#abg", std::nullopt},
        {"rgb(300, -5, 50%)", Rml::Colourb(255, 0, 127, 255)},
        {"rgba(255, 0, 0, 0.5)", Rml::Colourb(255, 0, 0, 127)},
        {"rgba(255, 0, 0, 128)", Rml::Colourb(255, 0, 0, 255)},
        {"rgba(10, 20, 30, 50%)", Rml::Colourb(10, 20, 30, 127)},
        {"rgba(1, 2, 3)", std::nullopt},
        {"rgb(1, 2, 3, 4)", std::nullopt},
        {"rgb 1, 2, 3", std::nullopt},
        {"rgb(a, 2, 3)", std::nullopt},
        {"notacolour", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<Rml::Colourb> got = Parse(c.text);
        // Fatal, because the comparison below reads both optionals and is valid only when they
        // agree on having a value.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        }
    }
}

TEST_F(BaseStylesTest, BaseSheetOpensWithTheBodyRuleFromTheBodyPreset) {
    std::string text = build_base_rcss("Body Font");
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // without scanning the whole sheet.
    EXPECT_EQ(
        text.rfind(
            "body {\n  width: 100%;\n  height: 100%;\n  color: Text;\n  font-size: 20dp;\n  letter-spacing: 0dp;\n"
            "  line-height: 20dp;\n  font-style: normal;\n  font-weight: 400;\n  font-family: \"Body Font\";\n}\n\n",
            0),
        0u);
    EXPECT_NE(text.find("scrollbarvertical sliderbar { width: 12dp; }"), std::string::npos);
    // Equal addresses show that the sheet is kept and handed out by reference, not built anew on
    // each call.
    EXPECT_EQ(&get_base_rcss(), &get_base_rcss());
}

TEST_F(BaseStylesTest, DocumentsWithoutTheirOwnSheetGetTheBaseStyles) {
    std::string sheet = testing::TempDir() + "relux-test.rcss";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before init_styling reads it.
    std::ofstream(sheet) << ".program { width: 33px; }\n";
    EXPECT_TRUE(init_styling(sheet));
    Rml::ElementDocument* d = rml->CreateDocument("body");
    // A 200px child in a 50px box overflows, which makes the automatic vertical scrollbar appear.
    // It is the one element here that shows the base sheet's scrollbar rules.
    d->SetInnerRML(
        "<div id='box' style='height: 50px; overflow-y: auto;'><div style='height: 200px;'></div></div>"
        "<div id='p' class='program'></div>");
    d->Show();
    // Styles and layout are computed in the update; the computed values and box sizes read below
    // depend on it.
    rml->Update();
    const Rml::ComputedValues& body = d->GetComputedValues();
    EXPECT_EQ(body.color, Rml::Colourb(242, 242, 242, 255));
    EXPECT_EQ(body.font_size, 20.f);
    // The width comes from the program's own sheet, so both sheets are in force in the same
    // document.
    EXPECT_EQ(d->GetElementById("p")->GetBox().GetSize().x, 33.f);
    Rml::Element* box = d->GetElementById("box");
    // Passing true also counts the children Rml adds itself, such as scrollbars, which come after
    // the document's own. The tag is checked below before the size is trusted.
    Rml::Element* bar = box->GetChild(box->GetNumChildren(true) - 1);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetTagName(), "scrollbarvertical");
    EXPECT_EQ(bar->GetBox().GetSize().x, 12.f);
    std::remove(sheet.c_str());
}

TEST_F(BaseStylesTest, MissingProgramSheetIsReportedAndTheBaseRulesStay) {
    // The UI state's box writes to standard output, the engine's to standard error.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(init_styling("/nonexistent/relux.rcss"));
    // Fetching the text also ends each capture. The two are joined so that the message may arrive
    // on either stream.
    std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Could not read the UI style sheet \"/nonexistent/relux.rcss\""), std::string::npos);
    Rml::ElementDocument* d = rml->CreateDocument("body");
    d->Show();
    rml->Update();
    // A size of 20 comes from the base body rule, so the failed load has not taken the base styles
    // down with it.
    EXPECT_EQ(d->GetComputedValues().font_size, 20.f);
}

TEST_F(BaseStylesTest, ReluxColorTakesTheThemeColourOfItsAttributeName) {
    Rml::ElementDocument* d = rml->CreateDocument("body");
    d->SetInnerRML(
        "<p>a <relux-color id='d' danger>red</relux-color> <relux-color id='x' other='1'>plain</relux-color>"
        " <relux-color id='s' success='' primary=''>both</relux-color></p>");
    d->Show();
    rml->Update();
    Rml::Element* danger = d->GetElementById("d");
    ASSERT_NE(dynamic_cast<ElementColor*>(danger), nullptr);
    EXPECT_EQ(danger->GetComputedValues().color, Theme(theme::color::Danger));
    EXPECT_EQ(danger->GetComputedValues().display, Rml::Style::Display::Inline);
    // The attribute other names no theme colour, so the element sets no colour of its own and
    // inherits its parent's.
    EXPECT_EQ(d->GetElementById("x")->GetLocalProperty(Rml::PropertyId::Color), nullptr);
    // With two theme names on one element the check asks only that a colour was set, not which of
    // them wins.
    EXPECT_NE(d->GetElementById("s")->GetLocalProperty(Rml::PropertyId::Color), nullptr);
    // An unknown tag gives null, so the caller can tell it apart from a custom element.
    EXPECT_EQ(create_custom_element(nullptr, "not-custom"), nullptr);
    Rml::ElementPtr made = create_custom_element(nullptr, "relux-color");
    ASSERT_NE(made, nullptr);
    // Rml releases an element through its instancer, so one created directly like this must carry
    // the instancer registered for its tag.
    EXPECT_EQ(made->GetInstancer(), get_custom_element_instancer("relux-color"));
}

}  // namespace
