// The UI pass driven by synthetic SDL events on a fake clock: stick thresholds
// and key repeat, mouse takeover, the settings key, focus repair, showing and
// hiding, and the draw hook on a test render interface.

#include "tests/reluxui/core/UiStateTestSupport.h"

#include <functional>

namespace {

using reluxui_test::steering;
using reluxui_test::UiStateTest;
constexpr int kRight = Rml::Input::KI_RIGHT;
constexpr int kLeft = Rml::Input::KI_LEFT;
constexpr int kUp = Rml::Input::KI_UP;
constexpr int kDown = Rml::Input::KI_DOWN;
using Keys = std::vector<int>;

class UiPassTest : public UiStateTest {
protected:
    void SetUp() override {
        UiStateTest::SetUp();
        menu = make_context(
            R"(<div id="window"><div id="a" class="t"></div><div id="b" class="t" autofocus></div></div>)");
        reluxui::show_context(menu);
        take_keys();
    }
    reluxui::ContextId menu;
};

TEST_F(UiPassTest, AStickPastHalfSendsOneKeyThenRepeatsAfter500AndEvery50Milliseconds) {
    pass_with({axis(SDL_CONTROLLER_AXIS_LEFTX, 0.6f)});
    EXPECT_EQ(take_keys(), Keys{kRight});
    struct Step {
        int advance_ms;
        std::vector<SDL_Event> events;
        Keys heard;
    };
    const Step steps[] = {
        {499, {}, {}},
        {1, {}, {kRight}},  // 500 ms after the press
        {49, {}, {}},
        {1, {}, {kRight}},                                        // 550
        {50, {axis(SDL_CONTROLLER_AXIS_LEFTX, 0.9f)}, {kRight}},  // still held: no new press
        {200, {}, {kRight}},                                      // late: one repeat per pass, the deadline moves by 50
        {0, {}, {kRight}},
        {0, {axis(SDL_CONTROLLER_AXIS_LEFTX, 0.2f)}, {kRight}},  // 0.2 is no release
        {0, {axis(SDL_CONTROLLER_AXIS_LEFTX, 0.1f)}, {}},        // released below 0.15
        {1000, {}, {}},
        {0, {axis(SDL_CONTROLLER_AXIS_LEFTX, 0.4f)}, {}},  // between the thresholds: nothing
        {0, {axis(SDL_CONTROLLER_AXIS_LEFTX, -0.51f)}, {kLeft}},
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        advance(step.advance_ms);
        for (const SDL_Event& event : step.events)
            reluxui::queue_event(event);
        pass();
        EXPECT_EQ(take_keys(), step.heard);
    }
    EXPECT_TRUE(reluxui::get_cont_active());
}

TEST_F(UiPassTest, ReleasingPastCentreStopsTheRepeatOfThePressedDirection) {
    // Pushed right, let go to just left of centre: the repeat of Right stops.
    pass_with({axis(SDL_CONTROLLER_AXIS_LEFTX, 0.8f)});
    pass_with({axis(SDL_CONTROLLER_AXIS_LEFTX, -0.05f)});
    advance(2000);
    pass();
    EXPECT_EQ(take_keys(), Keys{kRight});
    // The Y axis: up is negative.
    pass_with({axis(SDL_CONTROLLER_AXIS_LEFTY, -0.7f)});
    pass_with({axis(SDL_CONTROLLER_AXIS_LEFTY, 0.1f)});
    advance(2000);
    pass();
    EXPECT_EQ(take_keys(), Keys{kUp});
}

TEST_F(UiPassTest, ButtonsRepeatUntilReleasedAndOtherAxesSendNothing) {
    pass_with({button(true, SDL_CONTROLLER_BUTTON_DPAD_DOWN), axis(SDL_CONTROLLER_AXIS_RIGHTX, 1.0f),
               axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1.0f)});
    EXPECT_EQ(take_keys(), Keys{kDown});
    advance(500);
    pass();
    EXPECT_EQ(take_keys(), Keys{kDown});
    pass_with({button(false, SDL_CONTROLLER_BUTTON_DPAD_DOWN)});
    advance(500);
    pass();
    EXPECT_EQ(take_keys(), Keys{});
    // A button up of another button leaves a held key repeating.
    pass_with({button(true, SDL_CONTROLLER_BUTTON_DPAD_LEFT)});
    pass_with({button(false, SDL_CONTROLLER_BUTTON_DPAD_UP)});
    advance(500);
    pass();
    EXPECT_EQ(take_keys(), (Keys{kLeft, kLeft}));
}

TEST_F(UiPassTest, AStickMarkedHeldByTheCaptureSendsNoKeyUntilItReturns) {
    SDL_Event capture{};
    capture.type = SDL_USEREVENT;
    capture.user.code = 0;
    pass_with({capture, axis(SDL_CONTROLLER_AXIS_LEFTX, 1.0f)});
    EXPECT_EQ(take_keys(), Keys{});
    pass_with({axis(SDL_CONTROLLER_AXIS_LEFTX, 0.0f), axis(SDL_CONTROLLER_AXIS_LEFTX, 1.0f)});
    EXPECT_EQ(take_keys(), Keys{kRight});
}

TEST_F(UiPassTest, DisabledInputSendsNothingButButtonUpStillClearsTheRepeat) {
    pass_with({button(true, SDL_CONTROLLER_BUTTON_DPAD_UP)});
    steering().input_disabled = true;
    pass_with({axis(SDL_CONTROLLER_AXIS_LEFTX, 1.0f), key(SDLK_DOWN), button(false, SDL_CONTROLLER_BUTTON_DPAD_UP)});
    advance(600);
    pass();
    EXPECT_EQ(take_keys(), Keys{kUp});
}

TEST_F(UiPassTest, TheMouseTakesOverOnlyPast100PixelsWhileInactive) {
    struct Step {
        std::vector<SDL_Event> events;
        bool mouse_active;
        bool cursor_visible;
    };
    const Step steps[] = {
        {{key(SDLK_a)}, false, false},
        {{motion(99, 0)}, false, false},  // 99 px from the last counted position (0, 0)
        {{motion(0, 99)}, false, false},
        {{motion(60, 80)}, true, true},                   // exactly 100 px: takes over
        {{motion(61, 80)}, true, true},                   // once active every motion counts
        {{motion(300, 300), key(SDLK_b)}, false, false},  // keyboard wins within one pass
        {{motion(350, 300)}, false, false},               // 50 px from (300, 300)
        {{key(SDLK_ESCAPE)}, false, false},               // Escape changes nothing
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        for (const SDL_Event& event : step.events)
            reluxui::queue_event(event);
        pass();
        EXPECT_EQ(reluxui::is_mouse_active(), step.mouse_active);
        EXPECT_EQ(reluxui::get_cursor_visible(), step.cursor_visible);
    }
    // The window element carries "mouse-active" exactly while the mouse is active.
    Rml::Element* window = menu.get_document()->GetElementById("window");
    EXPECT_FALSE(window->HasAttribute("mouse-active"));
    pass_with({motion(600, 600)});
    EXPECT_TRUE(window->HasAttribute("mouse-active"));
    // A window element put in its place is the one marked from then on.
    menu.get_document()->SetInnerRML(R"(<div id="window"></div>)");
    Rml::Element* replaced = menu.get_document()->GetElementById("window");
    pass_with({key(SDLK_c)});
    EXPECT_FALSE(replaced->HasAttribute("mouse-active"));
    pass_with({motion(100, 100)});
    EXPECT_TRUE(replaced->HasAttribute("mouse-active"));
}

TEST_F(UiPassTest, AControllerUserKeepsControlUntilTheMouseClicks) {
    pass_with({button(true, SDL_CONTROLLER_BUTTON_DPAD_UP), button(false, SDL_CONTROLLER_BUTTON_DPAD_UP)});
    EXPECT_TRUE(reluxui::get_cont_active());
    pass_with({motion(500, 500)});
    EXPECT_FALSE(reluxui::is_mouse_active());
    EXPECT_TRUE(reluxui::get_cont_active());
    pass_with({mouse_button(true, 500, 500), mouse_button(false, 500, 500)});
    EXPECT_TRUE(reluxui::is_mouse_active());
    EXPECT_FALSE(reluxui::get_cont_active());
    EXPECT_TRUE(reluxui::get_cursor_visible());
}

// A player's click on a select opens it however quick it is: the press and
// the release in one pass, as xdotool's click sends them, or in two. The
// options hold labels, as the settings' profile list does.
TEST_F(UiPassTest, AClickOpensASelectAndAClickOnAnOptionChoosesIt) {
    reluxui::ContextId settings =
        make_context(R"(<div id="window"><select id="profile" style="display: block; width: 200px;">)"
                     R"(<option value="kb"><div style="display: block; height: 20px;">Keyboard</div></option>)"
                     R"(<option value="pad"><div style="display: block; height: 20px;">Pad</div></option></select>)"
                     R"(<div id="edit" class="t" style="height: 40px;"></div></div>)");
    reluxui::show_context(settings);
    pass();
    auto* select = dynamic_cast<Rml::ElementFormControlSelect*>(settings.get_document()->GetElementById("profile"));
    ASSERT_NE(select, nullptr);
    for (const bool one_pass : {true, false}) {
        SCOPED_TRACE(one_pass ? "press and release in one pass" : "in two passes");
        select->SetValue("kb");
        if (one_pass) {
            pass_with({mouse_button(true, 30, 10), mouse_button(false, 30, 10)});
        } else {
            pass_with({mouse_button(true, 30, 10)});
            pass_with({mouse_button(false, 30, 10)});
        }
        EXPECT_TRUE(select->IsSelectBoxVisible());
        pass();
        EXPECT_TRUE(select->IsSelectBoxVisible()) << "and it stays open";
        // The second option: the value's 20 px, then the first option's.
        pass_with({mouse_button(true, 30, 50), mouse_button(false, 30, 50)});
        EXPECT_EQ(select->GetValue(), "pad");
        EXPECT_FALSE(select->IsSelectBoxVisible());
    }
    // A click elsewhere closes an open box.
    pass_with({mouse_button(true, 30, 10), mouse_button(false, 30, 10)});
    ASSERT_TRUE(select->IsSelectBoxVisible());
    pass_with({mouse_button(true, 600, 400), mouse_button(false, 600, 400)});
    EXPECT_FALSE(select->IsSelectBoxVisible());
}

TEST_F(UiPassTest, EscapeOpensTheSettingsWhilePlayingEvenWithInputDisabled) {
    steering().config = make_context("<div/>");
    struct Step {
        bool started;
        bool disabled;
        SDL_Event event;
        int opens;
    };
    const Step steps[] = {
        {false, false, key(SDLK_ESCAPE), 0},  // not playing yet
        {true, false, key(SDLK_a), 0},
        {true, true, key(SDLK_ESCAPE), 1},
        {true, false, key(SDLK_ESCAPE), 1},  // already shown
    };
    for (const Step& step : steps) {
        steering().game_started = step.started;
        steering().input_disabled = step.disabled;
        pass_with({step.event});
        EXPECT_EQ(steering().config_opens, step.opens);
    }
    EXPECT_TRUE(reluxui::is_context_shown(steering().config));
    // Two Escapes in one pass open it once.
    reluxui::hide_context(steering().config);
    pass_with({key(SDLK_ESCAPE), key(SDLK_ESCAPE)});
    EXPECT_EQ(steering().config_opens, 2);
    EXPECT_GE(steering().player_count_applies, 5);
}

TEST_F(UiPassTest, KeyboardInputRepairsFocusToTheAutofocusElement) {
    Rml::ElementDocument* document = menu.get_document();
    if (Rml::Element* focused = document->GetContextPtr()->GetFocusElement(); focused != nullptr)
        focused->Blur();
    pass_with({key(SDLK_a)});
    Rml::Element* focused = document->GetContextPtr()->GetFocusElement();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->GetId(), "b");
    // A mouse that takes over drops the focus of plain elements.
    pass_with({motion(400, 400)});
    focused = document->GetContextPtr()->GetFocusElement();
    EXPECT_TRUE(focused == nullptr || focused == document || focused->GetId() != "b");
}

TEST_F(UiPassTest, ShowingTwiceListsOnceAndHidingRemovesIt) {
    testing::internal::CaptureStdout();
    reluxui::show_context(menu);
    EXPECT_EQ(state().shown_contexts.size(), 1u);
    reluxui::hide_context(menu);
    EXPECT_FALSE(reluxui::is_context_shown(menu));
    EXPECT_FALSE(reluxui::is_any_context_shown());
    reluxui::hide_context(menu);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ERROR] Attemped to show the same context twice\n"), std::string::npos);
    EXPECT_NE(out.find("[ERROR] Attemped to hide a context that isn't shown\n"), std::string::npos);
    // The topmost context moves to the top when shown again.
    reluxui::ContextId other = make_context("<div/>");
    reluxui::show_context(menu);
    reluxui::show_context(other);
    testing::internal::CaptureStdout();
    reluxui::show_context(menu);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(state().shown_contexts.size(), 2u);
    EXPECT_EQ(state().shown_contexts.back().context, menu);
}

TEST_F(UiPassTest, CaptureFlagsDecideWhatTheDocumentsHear) {
    menu.set_captures_input(false);
    EXPECT_FALSE(reluxui::is_context_capturing_input());
    pass_with({button(true, SDL_CONTROLLER_BUTTON_DPAD_UP)});
    EXPECT_EQ(take_keys(), Keys{});
    advance(1000);
    pass();
    EXPECT_EQ(take_keys(), Keys{});
    menu.set_captures_input(true);
    pass_with({key(SDLK_c)});
    EXPECT_EQ(take_keys(), Keys{Rml::Input::KI_C});
}

TEST_F(UiPassTest, TheQueriesAnswerFalseWhileTheUiIsDown) {
    deinit_hook();
    EXPECT_FALSE(reluxui::is_context_shown(menu));
    EXPECT_FALSE(reluxui::is_any_context_shown());
    EXPECT_FALSE(reluxui::is_context_capturing_input());
    EXPECT_FALSE(reluxui::is_context_capturing_mouse());
    reluxui::hide_all_contexts();
    pass();  // the draw hook of a down UI does nothing
    init_hook(nullptr, nullptr);
}

TEST_F(UiPassTest, WithoutAPrimaryFontTheUiStaysDownAndTheKitGoesOn) {
    deinit_hook();
    reluxui::register_primary_font("", "");
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(init_hook(nullptr, nullptr));
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "[ERROR] No primary font was registered with reluxui::register_primary_font"),
              std::string::npos);
    EXPECT_EQ(reluxui::detail::ui_state(), nullptr);
    pass();  // a down UI draws nothing
    reluxui::register_primary_font("DejaVuSans.ttf", "DejaVu Sans");
    init_hook(nullptr, nullptr);
    EXPECT_NE(reluxui::detail::ui_state(), nullptr);
}

// ---- The draw hook on a test render interface ----

struct RendererLog {
    int starts = 0;
    int ends = 0;
    int width = 0;
    int height = 0;
    plume::RenderFramebuffer* framebuffer = nullptr;
    bool throw_on_start = false;
    // Whether the renderer tells what a pass draws (its draw calls stand for it).
    bool digest_known = false;
    Rml::SoftwareRenderInterface* software = nullptr;
};
RendererLog& renderer_log() {
    static RendererLog log;
    return log;
}

class RecordingRenderer : public reluxui::UiRenderer {
public:
    void init(plume::RenderInterface*, plume::RenderDevice*) override { renderer_log().software = &software_; }
    void reset() override { renderer_log().software = nullptr; }
    Rml::RenderInterface* get_rml_interface() override { return &software_; }
    void start(plume::RenderCommandList*, int width, int height) override {
        if (renderer_log().throw_on_start)
            throw std::runtime_error("device lost");
        ++renderer_log().starts;
        renderer_log().width = width;
        renderer_log().height = height;
        software_.Clear();
    }
    void end(plume::RenderCommandList*, plume::RenderFramebuffer* framebuffer) override {
        ++renderer_log().ends;
        renderer_log().framebuffer = framebuffer;
    }
    std::optional<uint64_t> digest() const override {
        if (!renderer_log().digest_known)
            return std::nullopt;
        return uint64_t(software_.GetNumDrawCalls());
    }
    void queue_image_from_bytes_file(const std::string&, const std::vector<char>&) override {}
    void queue_image_from_bytes_rgba32(const std::string&, const std::vector<char>&, uint32_t, uint32_t) override {}
    void release_image(const std::string&) override {}

private:
    Rml::SoftwareRenderInterface software_{1280, 720};
};

class UiDrawTest : public UiStateTest {
protected:
    void SetUp() override {
        renderer_log() = RendererLog{};
        reluxui::set_ui_renderer_factory(
            []() -> std::unique_ptr<reluxui::UiRenderer> { return std::make_unique<RecordingRenderer>(); });
        UiStateTest::SetUp();
    }
};

TEST_F(UiDrawTest, AShownContextIsDrawnIntoThePresentedFramebuffer) {
    pass();
    EXPECT_EQ(renderer_log().starts, 0);  // nothing shown: no UI pass on the frame
    reluxui::ContextId id = make_context(
        R"(<div style="position: absolute; left: 10px; top: 20px; width: 40px; height: 30px; background-color: #ff0000;"></div>)");
    reluxui::show_context(id);
    pass();
    EXPECT_EQ(renderer_log().starts, 1);
    EXPECT_EQ(renderer_log().ends, 1);
    EXPECT_EQ(renderer_log().width, 1280);
    EXPECT_EQ(renderer_log().height, 720);
    EXPECT_EQ(renderer_log().framebuffer, &framebuffer_);
    EXPECT_EQ(state().context->GetDimensions(), Rml::Vector2i(1280, 720));
    EXPECT_FLOAT_EQ(state().context->GetDensityIndependentPixelRatio(), 720.0f / 1080.0f);
    ASSERT_NE(renderer_log().software, nullptr);
    EXPECT_GT(renderer_log().software->GetNumDrawCalls(), 0);
}

TEST_F(UiDrawTest, AFailingPassNeverThrowsIntoTheRenderer) {
    reluxui::show_context(make_context("<div/>"));
    renderer_log().throw_on_start = true;
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(pass());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("UI pass failed: device lost"), std::string::npos);
    // The lock was released: the UI still answers.
    EXPECT_TRUE(reluxui::is_any_context_shown());
    renderer_log().throw_on_start = false;
    pass();
    EXPECT_EQ(renderer_log().starts, 1);
}

TEST_F(UiDrawTest, TheLauncherComesUpByItselfUntilTheGameStarts) {
    static reluxui::ContextId launcher;
    launcher = make_context("<div/>");
    reluxui::FrontendHooks hooks;
    hooks.is_game_started = [] { return steering().game_started; };
    hooks.get_launcher_context_id = [] { return launcher; };
    reluxui::set_frontend_hooks(hooks);
    steering().game_started = true;
    pass();
    EXPECT_FALSE(reluxui::is_context_shown(launcher));
    steering().game_started = false;
    pass();
    EXPECT_TRUE(reluxui::is_context_shown(launcher));
}

// Before each frame the kit asks what the UI would draw. A UI in which
// nothing changed since its last recorded pass leaves out the update and the
// recording and answers the same digest; any change records again, a pass of
// a frame presented after all is recorded whole, and a renderer that cannot
// tell has every pass recorded.
class UiLeftOutTest : public UiDrawTest {
protected:
    void SetUp() override {
        UiDrawTest::SetUp();
        renderer_log().digest_known = true;
        menu = make_context(R"(<div id="box" style="position: absolute; left: 10px; top: 10px; width: 40px; )"
                            R"(height: 40px; background-color: #204060;"></div>)");
        reluxui::show_context(menu);
    }
    // The pass before a frame; whether it recorded.
    bool prepare(uint32_t width = 1280, uint32_t height = 720) {
        const int starts = renderer_log().starts;
        uint64_t digest = 0;
        EXPECT_TRUE(prepare_hook(width, height, &digest));
        digests.push_back(digest);
        return renderer_log().starts != starts;
    }
    // Prepares until a pass records nothing; false when every one of a few recorded.
    bool settle(uint32_t width = 1280, uint32_t height = 720) {
        for (int i = 0; i < 4; ++i)
            if (!prepare(width, height))
                return true;
        return false;
    }
    Rml::Element* box() { return menu.get_document()->GetElementById("box"); }
    reluxui::ContextId menu;
    std::vector<uint64_t> digests;
};

TEST_F(UiLeftOutTest, AnUnchangedUiIsNeitherUpdatedNorRecordedAgain) {
    EXPECT_TRUE(prepare()) << "the first frame";
    ASSERT_TRUE(settle());
    const int starts = renderer_log().starts;
    const uint64_t left_out = state().passes_left_out;
    const uint64_t digest = digests.back();
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(prepare());
    EXPECT_EQ(renderer_log().starts, starts);
    EXPECT_EQ(state().passes_left_out, left_out + 10);
    EXPECT_EQ(digests.back(), digest) << "the digest of the last recorded pass";
    // Events that change nothing on screen are still taken from the queue.
    pass_with({key(SDLK_LSHIFT)});
    EXPECT_EQ(reluxui::detail::queued_event_count(), 0u);
}

TEST_F(UiLeftOutTest, AnyChangeRecordsTheNextPass) {
    static reluxui::ContextId other;
    other = make_context(R"(<div style="width: 10px; height: 10px; background-color: #ff0000;"></div>)");
    struct Case {
        const char* name;
        std::function<void()> change;
        uint32_t width = 1280, height = 720;
    };
    const Case cases[] = {
        {"a class", [this] { box()->SetClass("lit", true); }},
        {"a property", [this] { box()->SetProperty("left", "30px"); }},
        {"markup", [this] { box()->SetInnerRML("words"); }},
        {"another context shown", [] { reluxui::show_context(other); }},
        {"that context hidden", [] { reluxui::hide_context(other); }},
        {"the pointer over the box", [] { reluxui::queue_event(motion(30, 30)); }},
        {"a frame of another size", [] {}, 1920, 1080},
        {"back to the first size", [] {}},
    };
    ASSERT_TRUE(settle());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_TRUE(prepare(c.width, c.height));
        EXPECT_TRUE(settle(c.width, c.height)) << "settles again";
    }
}

TEST_F(UiLeftOutTest, AnAnimationRecordsEveryPassWhileItRuns) {
    ASSERT_TRUE(settle());
    // Long enough that no machine sees it end in this test.
    box()->Animate("left", Rml::Property(500.f, Rml::Unit::PX), 100000.f);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(prepare()) << "pass " << i;
}

TEST_F(UiLeftOutTest, AFramePresentedAfterALeftOutPassIsRecordedAndDrawnWhole) {
    ASSERT_TRUE(settle());
    const int starts = renderer_log().starts, ends = renderer_log().ends;
    pass();  // the kit presents the frame after all (the window asked for it)
    EXPECT_EQ(renderer_log().starts, starts + 1);
    EXPECT_EQ(renderer_log().ends, ends + 1);
    EXPECT_EQ(renderer_log().framebuffer, &framebuffer_);
    EXPECT_GT(renderer_log().software->GetNumDrawCalls(), 0);
}

TEST_F(UiLeftOutTest, ARendererThatCannotTellHasEveryPassRecorded) {
    renderer_log().digest_known = false;
    for (int i = 0; i < 5; ++i) {
        const int starts = renderer_log().starts;
        uint64_t digest = 0;
        EXPECT_FALSE(prepare_hook(1280, 720, &digest)) << "the kit is told it cannot know";
        EXPECT_EQ(renderer_log().starts, starts + 1);
        pass();
    }
}

}  // namespace
