// Labels, images and scroll containers.

#include "reluxui/src/elements/Label.h"

#include "tests/reluxui/elements/ElementsTestSupport.h"

using namespace reluxui;
using PropertyId = Rml::PropertyId;

namespace {

// Checks what labels, images, svgs and scroll containers leave on their document-layer elements.
// Properties and attributes are read straight after creation, while label text is read only after
// a pass, which is when it arrives there. The fixture adds nothing to the shared set-up; each test
// builds its elements under root in the open context.
class LabelTest : public reluxui_elements_test::WidgetTest {};

TEST_F(LabelTest, LabelStylesPickTheirTypographyAndOthersKeepTheInheritedText) {
    struct Case {
        LabelStyle style;
        float size;
        int weight;
    };
    for (Case c : {Case{LabelStyle::Small, 18, 400}, Case{LabelStyle::Normal, 20, 400},
                   Case{LabelStyle::Large, 28, 700}, Case{LabelStyle::Header, 36, 700}}) {
        auto* l = id.create_element<Label>(root, c.style);
        EXPECT_FLOAT_EQ(number(l, PropertyId::FontSize), c.size);
        EXPECT_FLOAT_EQ(number(l, PropertyId::LineHeight), c.size);
        EXPECT_EQ(prop(l, PropertyId::FontWeight)->Get<int>(), c.weight);
    }
    // 7 is none of the four styles above. The label is still created but sets no font size, so the
    // test reads prop, which may return null, rather than number, which would fail on a missing
    // property.
    auto* odd = id.create_element<Label>(root, LabelStyle(7));
    EXPECT_EQ(prop(odd, PropertyId::FontSize), nullptr);
    auto* typed = id.create_element<Label>(root, std::string("x"), theme::Typography::LabelLarge);
    EXPECT_FLOAT_EQ(number(typed, PropertyId::LetterSpacing), 3.96f);
}

TEST_F(LabelTest, TextShowsFromTheNextPassEscaped) {
    auto* empty = id.create_element<Label>(root, LabelStyle::Normal);
    auto* l = id.create_element<Label>(root, std::string("a<b>&c"), LabelStyle::Normal);
    // The text is still queued here; PassOpen below delivers it.
    EXPECT_EQ(shown_text(l), "");
    PassOpen();
    EXPECT_EQ(shown_text(l), "a&lt;b&gt;&amp;c");
    EXPECT_EQ(l->get_base()->GetNumChildren(), 1);  // one text node, no markup made
    EXPECT_EQ(shown_text(empty), "");
    empty->set_text("later");
    PassOpen();
    EXPECT_EQ(shown_text(empty), "later");
}

TEST_F(LabelTest, ImagesSvgsAndScrollContainers) {
    auto* image = id.create_element<Image>(root, "cover");
    auto* svg = id.create_element<Svg>(root, "icons/Caret.svg");
    EXPECT_EQ(image->get_base()->GetTagName(), "img");
    EXPECT_EQ(image->get_base()->GetAttribute<std::string>("src", ""), "cover");
    EXPECT_EQ(image->get_id().rfind("ImageView-", 0), 0u);
    // substr(10) skips the ten characters of "ImageView-". The rest must start with a number of at
    // least 1073741824, which is 2 to the power 30; stoull throws if it finds no digits.
    EXPECT_GE(std::stoull(image->get_id().substr(10)), 1073741824ull);
    EXPECT_EQ(svg->get_base()->GetTagName(), "svg");
    EXPECT_EQ(svg->get_base()->GetAttribute<std::string>("src", ""), "icons/Caret.svg");

    auto* across = id.create_element<ScrollContainer>(root, ScrollDirection::Horizontal);
    auto* down = id.create_element<ScrollContainer>(root, ScrollDirection::Vertical);
    EXPECT_EQ(prop(across, PropertyId::OverflowX)->Get<int>(), int(Rml::Style::Overflow::Auto));
    EXPECT_EQ(prop(across, PropertyId::OverflowY), nullptr);
    EXPECT_EQ(prop(down, PropertyId::OverflowY)->Get<int>(), int(Rml::Style::Overflow::Auto));
    EXPECT_EQ(prop(down, PropertyId::OverflowX), nullptr);
    // Only the scrolling axis gets a maximum size, here the height in percent.
    EXPECT_EQ(prop(down, PropertyId::MaxHeight)->unit, Rml::Unit::PERCENT);
    EXPECT_EQ(prop(down, PropertyId::MaxWidth), nullptr);
}

}  // namespace
