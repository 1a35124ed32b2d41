// Style: the typed setters, display memory, theme colours and transforms.

#include "reluxui/src/core/Style.h"

#include "reluxui/src/core/Theme.h"

#include <gtest/gtest.h>

using namespace reluxui;
using Rml::PropertyId;

namespace {

// Tests Style as a plain store of properties, built with kNoResource so that no context or
// document is needed. Each test calls typed setters and reads the property map back through this
// helper, which returns null for a property that was never set. That null is what tells a setter
// that ignored its argument from one that stored a fallback. The pointer leads into the style's
// own map, so it is fetched again after each change.
const Rml::Property* get(const Style& s, PropertyId id) {
    auto it = s.get_property_map().find(id);
    return it == s.get_property_map().end() ? nullptr : &it->second;
}

// Keyword properties are stored as an index into the specification's list, so the expected number
// is looked up by name instead of being written down. An unknown name gives -1.
int keyword_index(PropertyId id, const char* name) {
    const auto& k = Rml::StyleSheetSpecification::GetProperty(id)->keywords;
    for (size_t i = 0; i < k.size(); ++i)
        if (k[i] == name)
            return int(i);
    return -1;
}

// Two policies appear here. Position and navigation direction ignore an unknown value and leave
// the property unset, while the others store a fallback, such as flex-start, Block or none.
TEST(Style, OutOfRangeEnumeratorsSetNothingOrTheFallback) {
    Style s(kNoResource);
    s.set_position(Position(5));
    EXPECT_EQ(get(s, PropertyId::Position), nullptr);
    s.set_justify_content(JustifyContent(9));
    EXPECT_EQ(get(s, PropertyId::JustifyContent)->Get<int>(), keyword_index(PropertyId::JustifyContent, "flex-start"));
    s.set_display(Display(20));
    EXPECT_EQ(get(s, PropertyId::Display)->Get<int>(), int(Display::Block));
    s.set_tab_index(TabIndex(5));
    EXPECT_EQ(get(s, PropertyId::TabIndex)->Get<int>(), keyword_index(PropertyId::TabIndex, "none"));
    s.set_nav_auto(NavDirection(7));
    EXPECT_EQ(get(s, PropertyId::NavUp), nullptr);
    s.set_font_weight(700);
    EXPECT_EQ(get(s, PropertyId::FontWeight)->Get<int>(), 700);
    s.set_flex_direction(FlexDirection::RowReverse);
    EXPECT_EQ(get(s, PropertyId::FlexDirection)->Get<int>(), int(Rml::Style::FlexDirection::RowReverse));
    s.set_width(3, Unit::Percent);
    EXPECT_EQ(get(s, PropertyId::Width)->unit, Rml::Unit::PERCENT);
    // The number is still stored, but with an unknown unit that replaces the percent set just
    // before.
    s.set_width(3, Unit(9));
    EXPECT_EQ(get(s, PropertyId::Width)->unit, Rml::Unit::UNKNOWN);
}

TEST(Style, DisplayMemory) {
    Style s(kNoResource);
    s.display_hide();  // unset: remembers Block
    EXPECT_EQ(s.get_display(), Display::None);
    s.display_show();
    EXPECT_EQ(s.get_display(), Display::Block);
    s.set_display(Display::Flex);
    // Setting None directly must remember Flex, just as hiding does. Hiding again must not
    // overwrite that memory with None, or showing would leave the element hidden.
    s.set_display(Display::None);
    s.display_hide();  // already hidden: nothing changes
    s.display_show();
    EXPECT_EQ(s.get_display(), Display::Flex);
}

TEST(Style, ThemeColourAlpha) {
    Style s(kNoResource);
    const Color& base = theme::get_theme_color(theme::color::TextA50);
    auto alpha = [&] { return get(s, PropertyId::BackgroundColor)->Get<Rml::Colourb>().alpha; };
    // An alpha of -1 keeps the alpha of the theme colour; other values replace it.
    s.set_background_color(theme::color::TextA50, -1);
    EXPECT_EQ(alpha(), base.a);
    s.set_background_color(theme::color::TextA50, 128);
    EXPECT_EQ(alpha(), 128);
    s.set_background_color(theme::color::TextA50, 300);
    // The alpha is narrowed to 8 bits and not clamped: 300 - 256 = 44.
    EXPECT_EQ(alpha(), 44);
    s.set_border_color(theme::color::Danger);
    // One call has to set all four edges, as RmlUi stores a separate colour for each.
    for (PropertyId id : {PropertyId::BorderTopColor, PropertyId::BorderBottomColor, PropertyId::BorderLeftColor,
                          PropertyId::BorderRightColor})
        EXPECT_EQ(get(s, id)->Get<Rml::Colourb>(), Rml::Colourb(255, 53, 31, 255));
}

TEST(Style, TransformsReplaceTheirKindInPlace) {
    Style s(kNoResource);
    s.set_rotation(10);
    s.set_translate_2D(5, 0, Unit::Px);
    // The second rotation replaces the first at index 0 instead of being appended. The order
    // matters because transforms do not commute: moving the rotation behind the translation would
    // change the result.
    s.set_rotation(20);
    auto t = s.get_existing_transform();
    ASSERT_TRUE(t);
    ASSERT_EQ(t->GetNumPrimitives(), 2u);
    EXPECT_EQ(t->GetPrimitive(0).type, Rml::TransformPrimitive::ROTATE2D);
    EXPECT_EQ(t->GetPrimitive(0).values[0].number, 20.f);
    EXPECT_EQ(t->GetPrimitive(1).type, Rml::TransformPrimitive::TRANSLATE2D);
    EXPECT_EQ(t->GetPrimitive(1).values[0].number, 5.f);
    s.unset_transform();
    // Unsetting removes the whole transform, so the lookup gives null and not an empty list.
    EXPECT_FALSE(s.get_existing_transform());
}

TEST(Style, ApplyingMergesAndTheLaterValueWins) {
    Style target(kNoResource), other(kNoResource);
    target.set_width(10, Unit::Px);
    target.set_height(4, Unit::Px);
    other.set_width(50, Unit::Percent);
    // Properties present in both take the value and unit of the applied style, so 10 px becomes 50
    // percent. Those it lacks, such as the height, stay.
    target.apply_style(other);
    EXPECT_EQ(get(target, PropertyId::Width)->unit, Rml::Unit::PERCENT);
    EXPECT_EQ(get(target, PropertyId::Width)->Get<float>(), 50.f);
    EXPECT_NE(get(target, PropertyId::Height), nullptr);
}

TEST(Style, TypographySetsFiveProperties) {
    Style s(kNoResource);
    s.set_typography(theme::Typography::Header2);
    EXPECT_EQ(get(s, PropertyId::FontSize)->Get<float>(), 52.f);
    EXPECT_EQ(get(s, PropertyId::FontSize)->unit, Rml::Unit::DP);
    // Compared with a tolerance because 3.64 has no exact float representation; the whole numbers
    // around it do.
    EXPECT_FLOAT_EQ(get(s, PropertyId::LetterSpacing)->Get<float>(), 3.64f);
    EXPECT_EQ(get(s, PropertyId::LineHeight)->Get<float>(), 52.f);
    EXPECT_EQ(get(s, PropertyId::FontWeight)->Get<int>(), 700);
    EXPECT_EQ(get(s, PropertyId::FontStyle)->Get<int>(), 0);
    s.set_cursor(Cursor::Pointer);
    EXPECT_EQ(get(s, PropertyId::Cursor)->Get<std::string>(), "pointer");
}

}  // namespace
