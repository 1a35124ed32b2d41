// The savestate toast drawn with the UI core: the toast's own context comes up
// with the first notice once the UI is up, shows the notice's text in the
// lower left corner with the border of its kind, takes neither keyboard nor
// mouse, and goes off screen after its time; without the UI nothing is drawn
// and nothing breaks, and a UI that comes back gets the toast again.
#include <gtest/gtest.h>

#include "engine/savestate/ToastSurface.h"
#include "reluxui/src/core/Theme.h"
#include "tests/reluxui/core/UiStateTestSupport.h"

namespace {

using phc::savestate::toast::Clock;
using phc::savestate::toast::Hooks;
using phc::savestate::toast::Toast;

class ToastSurfaceTest : public reluxui_test::UiStateTest {
protected:
    ToastSurfaceTest() : surface(phc::savestate::toast::make_ui_surface()), toast(hooks(), surface.get()) {}

    Hooks hooks() {
        Hooks h;
        h.now = [this] { return now; };
        h.game_started = [] { return true; };
        h.setting = [] { return std::optional<std::string>(); };
        return h;
    }

    // The toast's document (the only shown context), or null.
    Rml::ElementDocument* document() {
        const auto& shown = state().shown_contexts;
        return shown.size() == 1 ? shown[0].document : nullptr;
    }
    // anchor > box > label
    Rml::Element* box() { return document()->GetChild(0)->GetChild(0); }
    Rml::Colourb border_colour() { return box()->GetProperty("border-top-color")->Get<Rml::Colourb>(); }
    static Rml::Colourb theme_colour(reluxui::theme::color c) {
        const reluxui::Color& value = reluxui::theme::get_theme_color(c);
        return Rml::Colourb(value.r, value.g, value.b, value.a);
    }

    Clock::time_point now{std::chrono::seconds(50)};
    std::unique_ptr<phc::savestate::toast::Surface> surface;
    Toast toast;
};

TEST_F(ToastSurfaceTest, ANoticeIsShownWithItsBorderAndHiddenAfterItsTime) {
    toast.show("Saving state...", false);
    pass();
    ASSERT_NE(document(), nullptr);
    EXPECT_NE(document()->GetInnerRML().find("Saving state..."), std::string::npos) << document()->GetInnerRML();
    Rml::Element* anchor = document()->GetChild(0);
    // In the lower left corner, 32 dp from the edges.
    EXPECT_EQ(*anchor->GetProperty("left"), Rml::Property(32.0f, Rml::Unit::DP));
    EXPECT_EQ(*anchor->GetProperty("bottom"), Rml::Property(32.0f, Rml::Unit::DP));
    EXPECT_EQ(border_colour(), theme_colour(reluxui::theme::color::WhiteA20));
    EXPECT_FALSE(reluxui::is_context_capturing_input());
    EXPECT_FALSE(reluxui::is_context_capturing_mouse());

    // The next notice replaces the text in the same box and restarts the time.
    now += std::chrono::milliseconds(300);
    toast.show("State saved", false);
    pass();
    ASSERT_NE(document(), nullptr);
    EXPECT_EQ(document()->GetInnerRML().find("Saving state..."), std::string::npos);
    EXPECT_NE(document()->GetInnerRML().find("State saved"), std::string::npos);
    now += std::chrono::milliseconds(1999);
    toast.update();
    EXPECT_TRUE(reluxui::is_any_context_shown());
    now += std::chrono::milliseconds(1);
    toast.update();
    EXPECT_FALSE(reluxui::is_any_context_shown());
    EXPECT_FALSE(toast.visible());

    // An error: the Danger border, 3.5 s; the next ordinary notice takes the
    // ordinary border back.
    toast.show("Load failed", true);
    pass();
    ASSERT_NE(document(), nullptr);
    EXPECT_EQ(border_colour(), theme_colour(reluxui::theme::color::Danger));
    now += std::chrono::milliseconds(3499);
    toast.update();
    EXPECT_TRUE(reluxui::is_any_context_shown());
    toast.show("Loading state...", false);
    pass();
    EXPECT_EQ(border_colour(), theme_colour(reluxui::theme::color::WhiteA20));
}

TEST_F(ToastSurfaceTest, WithoutTheUiNothingIsDrawnAndAReturningUiGetsTheToastAgain) {
    toast.show("Saving state...", false);
    pass();
    ASSERT_NE(document(), nullptr);

    // The UI goes down (its contexts with it): notices still time out.
    deinit_hook();
    EXPECT_FALSE(surface->built());
    toast.show("State saved", false);
    EXPECT_TRUE(toast.visible());
    EXPECT_FALSE(surface->shown());
    now += std::chrono::seconds(3);
    toast.update();
    EXPECT_FALSE(toast.visible());

    // Back up: the next notice builds the toast anew.
    start_ui();
    toast.show("Loading state...", false);
    pass();
    ASSERT_NE(document(), nullptr);
    EXPECT_NE(document()->GetInnerRML().find("Loading state..."), std::string::npos);
}

TEST(ToastSurfaceWithoutUi, NoticesNeverTouchAUiThatNeverCameUp) {
    std::unique_ptr<phc::savestate::toast::Surface> surface = phc::savestate::toast::make_ui_surface();
    Clock::time_point now{std::chrono::seconds(10)};
    Hooks hooks;
    hooks.now = [&] { return now; };
    hooks.game_started = [] { return true; };
    hooks.setting = [] { return std::optional<std::string>(); };
    Toast toast(hooks, surface.get());
    toast.show("Save failed", true);
    EXPECT_FALSE(surface->built());
    EXPECT_FALSE(surface->shown());
    surface->hide();
    now += std::chrono::seconds(4);
    toast.update();
    EXPECT_FALSE(toast.visible());
}

}  // namespace
