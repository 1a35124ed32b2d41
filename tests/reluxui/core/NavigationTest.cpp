// Directional navigation: arrow keys move focus through vertical lists,
// grids and geometric areas as the document's containers declare.

#include "tests/reluxui/core/UiCoreTestSupport.h"

using namespace reluxui;

namespace {

class NavigationTest : public reluxui_test::OpenContextTest {
protected:
    Element* Item(Element* parent, float w = 100, float h = 20) {
        auto* e = id.create_element<Element>(parent);
        e->set_width(w, Unit::Px);
        e->set_height(h, Unit::Px);
        e->enable_focus();
        return e;
    }
    Element* List(Element* parent, NavigationType type, FlexDirection direction = FlexDirection::Column) {
        auto* c = id.create_element<Container>(parent, direction, JustifyContent::FlexStart);
        c->set_as_navigation_container(type);
        return c;
    }
    // Focuses from, presses the key, and returns what has focus afterwards.
    Element* Press(Element* from, Rml::Input::KeyIdentifier key, bool* consumed = nullptr) {
        id.close();
        rml->Update();
        EXPECT_TRUE(from->get_base()->Focus());
        bool passed = rml->ProcessKeyDown(key, 0);
        if (consumed)
            *consumed = !passed;
        id.open();
        return id.get_focused_element();
    }
};

TEST_F(NavigationTest, VerticalListMovesWrapsAndConsumesAtTheEdge) {
    Element* v = List(root, NavigationType::Vertical);
    Element* a = Item(v);
    Element* b = Item(v);
    Element* c = Item(v);
    EXPECT_EQ(Press(b, Rml::Input::KI_DOWN), c);
    EXPECT_EQ(Press(b, Rml::Input::KI_UP), a);
    bool consumed = false;
    // Past the outermost container: the key is used up, focus stays.
    EXPECT_EQ(Press(c, Rml::Input::KI_DOWN, &consumed), c);
    EXPECT_TRUE(consumed);
    v->set_nav_wrapping(true);
    EXPECT_EQ(Press(c, Rml::Input::KI_DOWN), a);
    EXPECT_EQ(Press(a, Rml::Input::KI_UP), c);
}

TEST_F(NavigationTest, MovingOutOfAListEntersTheNextAtItsNearEnd) {
    Element* top = List(root, NavigationType::Vertical);
    Element* t0 = Item(top);
    Element* t1 = Item(top);
    Element* bottom = List(root, NavigationType::Vertical);
    Element* b0 = Item(bottom);
    Item(bottom);
    Element* empty = List(root, NavigationType::Vertical);
    id.create_element<Element>(empty);  // nothing focusable: never in a list
    EXPECT_EQ(Press(t1, Rml::Input::KI_DOWN), b0);
    EXPECT_EQ(Press(b0, Rml::Input::KI_UP), t1);
    (void)t0;
}

TEST_F(NavigationTest, GridKeepsTheColumnAndShortLinesLandOnTheirLastItem) {
    Element* grid = List(root, NavigationType::GridVertical);
    Element* l0 = List(grid, NavigationType::GridHorizontal, FlexDirection::Row);
    Element* l1 = List(grid, NavigationType::GridHorizontal, FlexDirection::Row);
    Element* a0 = Item(l0, 50);
    Element* a1 = Item(l0, 50);
    Element* a2 = Item(l0, 50);
    Element* b0 = Item(l1, 50);
    Element* b1 = Item(l1, 50);
    EXPECT_EQ(Press(a2, Rml::Input::KI_DOWN), b1);
    EXPECT_EQ(Press(a0, Rml::Input::KI_DOWN), b0);
    EXPECT_EQ(Press(a1, Rml::Input::KI_RIGHT), a2);
    EXPECT_EQ(Press(b1, Rml::Input::KI_UP), a1);
    bool consumed = false;
    // Grid lines never wrap: right from the last item goes past the grid.
    EXPECT_EQ(Press(a2, Rml::Input::KI_RIGHT, &consumed), a2);
    EXPECT_TRUE(consumed);
}

TEST_F(NavigationTest, AutoContainerChoosesTheNearestInTheDirection) {
    Element* area = List(root, NavigationType::Auto, FlexDirection::Row);
    area->set_flex_wrap(FlexWrap::Wrap);
    area->set_width(300, Unit::Px);
    Element* a = Item(area);
    Element* b = Item(area);
    Element* c = Item(area);
    Element* d = Item(area);  // wraps under a
    EXPECT_EQ(Press(a, Rml::Input::KI_RIGHT), b);
    EXPECT_EQ(Press(b, Rml::Input::KI_RIGHT), c);
    EXPECT_EQ(Press(a, Rml::Input::KI_DOWN), d);
    // Up from d: a, b and c are equally near along the move. Across it the
    // distance is edge to edge (left to right, right to left), so b, whose left
    // edge meets d's right edge, wins over a, which lies straight above.
    EXPECT_EQ(Press(d, Rml::Input::KI_UP), b);
}

TEST_F(NavigationTest, DisabledFocusedElementStillMovesAndNothingFocusedPassesTheKey) {
    Element* v = List(root, NavigationType::Vertical);
    Element* a = Item(v);
    Element* b = Item(v);
    Element* c = Item(v);
    b->set_enabled(false);
    EXPECT_EQ(Press(b, Rml::Input::KI_DOWN), c);
    // A disabled element is skipped as a target.
    EXPECT_EQ(Press(a, Rml::Input::KI_DOWN), c);
    id.close();
    rml->Update();
    c->get_base()->Blur();
    EXPECT_TRUE(rml->ProcessKeyDown(Rml::Input::KI_DOWN, 0));
    id.open();
}

TEST_F(NavigationTest, PrimaryFocusDecidesWhereADiveLands) {
    Element* row = List(root, NavigationType::Horizontal, FlexDirection::Row);
    Element* left = Item(row);
    Element* column = List(row, NavigationType::Vertical);
    Item(column);
    Element* second = Item(column);
    Element* box = List(root, NavigationType::None, FlexDirection::Row);
    Item(box);
    Element* preferred = Item(box);
    preferred->set_as_primary_focus(true);
    // Right into a vertical list: its axis differs, so geometry picks the nearest (the top item).
    EXPECT_NE(Press(left, Rml::Input::KI_RIGHT), second);
    EXPECT_EQ(Press(left, Rml::Input::KI_DOWN), preferred);
}

}  // namespace
