// The settings page frame: a new page shows only its body, the footer closes
// the frame's corners, and the theme's radius is read when a page is built.

#include "reluxui/src/screens/ConfigPage.h"

#include "tests/reluxui/elements/ElementsTestSupport.h"

using namespace reluxui;
using PropertyId = Rml::PropertyId;

namespace {

// Each test builds its pages under the fixture's root element and then reads two kinds of result:
// style values, which are there as soon as the page sets them, and box sizes, which need a layout
// pass first.
class ConfigPageTest : public reluxui_elements_test::WidgetTest {
protected:
    // The fixed 600 by 400 size is what the expected numbers rest on: a body alone fills all 400
    // of the height, and two equal columns get 600 / 2 = 300 each.
    ConfigPage* make_page() {
        auto* page = id.create_element<ConfigPage>(root, 0u);
        page->set_height(400);
        page->set_width(600);
        return page;
    }
    float bottom_left(Element* e) { return number(e, PropertyId::BorderBottomLeftRadius); }
    float bottom_right(Element* e) { return number(e, PropertyId::BorderBottomRightRadius); }
    // Reads the laid-out box, so a PassOpen has to come between a change and this call; the radius
    // helpers above are used without one.
    static float box_height(Element* e) { return e->get_base()->GetBoundingClientRect().height; }
};

TEST_F(ConfigPageTest, ANewPageShowsOnlyItsBodyAndTheFooterClosesTheFrame) {
    ConfigPage* page = make_page();
    PassOpen();
    EXPECT_EQ(page->header->get_display(), Display::None);
    EXPECT_EQ(page->footer->get_display(), Display::None);
    EXPECT_EQ(box_height(page->header), 0);
    EXPECT_EQ(box_height(page->footer), 0);
    EXPECT_EQ(box_height(page->body), 400);
    // The two columns share the width.
    EXPECT_EQ(page->body->left->get_base()->GetBoundingClientRect().width, 300);
    EXPECT_EQ(page->body->right->get_base()->GetBoundingClientRect().width, 300);
    EXPECT_EQ(bottom_left(page), theme::border::radius_lg);

    // add_footer shows the footer the page already owns and returns that same element, so a
    // pointer taken earlier stays good.
    EXPECT_EQ(page->add_footer(), page->footer);
    PassOpen();
    EXPECT_EQ(page->footer->get_display(), Display::Flex);
    EXPECT_GT(box_height(page->footer), 0);
    EXPECT_EQ(bottom_left(page), 0);
    EXPECT_EQ(bottom_right(page), 0);
    EXPECT_EQ(bottom_left(page->footer), theme::border::radius_lg);
    EXPECT_EQ(bottom_right(page->footer), theme::border::radius_lg);

    // No pass follows: hiding the footer hands the rounding back to the page within the call
    // itself.
    page->hide_footer();
    EXPECT_EQ(page->footer->get_display(), Display::None);
    EXPECT_EQ(bottom_left(page), theme::border::radius_lg);
    EXPECT_EQ(bottom_right(page), theme::border::radius_lg);

    EXPECT_EQ(page->add_header(), page->header);
    EXPECT_EQ(page->header->get_display(), Display::Flex);
    page->hide_header();
    EXPECT_EQ(page->header->get_display(), Display::None);
}

TEST_F(ConfigPageTest, TheThemeRadiusReachesPagesBuiltAfterItAndOldOnesAtTheirNextFooterChange) {
    // The radius is shared by the whole process, so it is kept here and put back on the last line.
    // The checks between are EXPECTs, which carry on after a failure and so still reach that line.
    const float original = theme::border::radius_lg;
    ConfigPage* old_page = make_page();
    theme::set_border_radius_lg(original + 10);
    ConfigPage* new_page = make_page();
    EXPECT_EQ(bottom_left(new_page), original + 10);
    EXPECT_EQ(bottom_left(old_page), original);
    // This footer was not shown before; the call still writes the page's corners again, and that
    // is how an old page picks up the new radius.
    old_page->hide_footer();
    EXPECT_EQ(bottom_left(old_page), original + 10);
    theme::set_border_radius_lg(original);
}

}  // namespace
