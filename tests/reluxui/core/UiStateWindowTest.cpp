// The UI over a real SDL window (SDL's offscreen driver): mouse positions are
// scaled from window coordinates to the framebuffer the frame has, and the
// state's size follows the framebuffer.

#include "tests/reluxui/core/UiStateTestSupport.h"

namespace {

class UiWindowTest : public reluxui_test::UiStateTest {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            GTEST_SKIP() << SDL_GetError();
        window_ = SDL_CreateWindow("ui", 0, 0, 640, 360, SDL_WINDOW_HIDDEN);
        if (window_ == nullptr)
            GTEST_SKIP() << SDL_GetError();
        reluxui::set_window(window_);
        UiStateTest::SetUp();
    }
    void TearDown() override {
        if (window_ == nullptr)
            return;
        UiStateTest::TearDown();
        reluxui::set_window(nullptr);
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    SDL_Window* window_ = nullptr;
};

TEST_F(UiWindowTest, MousePositionsAreScaledToTheFramebuffer) {
    int width = 0;
    int height = 0;
    reluxui::get_window_size(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 360);
    EXPECT_EQ(state().context->GetDimensions(), Rml::Vector2i(640, 360));  // made at the window's size
    reluxui::show_context(make_context(R"(<div class="t" id="a"></div>)"));
    pass();  // the frame is 1280 x 720: the context takes its size
    EXPECT_EQ(state().context->GetDimensions(), Rml::Vector2i(1280, 720));
    struct Case {
        int x, y;
        Rml::Vector2i seen;
    };
    const Case cases[] = {{100, 50, {200, 100}}, {0, 0, {0, 0}}, {639, 359, {1278, 718}}, {333, 1, {666, 2}}};
    for (const Case& c : cases) {
        pass_with({mouse_button(true, c.x, c.y), mouse_button(false, c.x, c.y)});
        EXPECT_EQ(state().context->GetMousePosition(), c.seen) << c.x << "," << c.y;
    }
    // Motion is scaled too, once the mouse has taken over.
    pass_with({motion(320, 180)});
    EXPECT_EQ(state().context->GetMousePosition(), Rml::Vector2i(640, 360));
}

}  // namespace
