// Label targets, the autofocus search and the event listener instancer.

#include "tests/reluxui/core/UiStateTestSupport.h"

namespace {

using reluxui_test::UiStateTest;

// A label with "for" resolves by id, and gives null when the id is unknown or is the label's own.
// Without "for" the search goes through the descendants: "nested" gives the select three levels
// down, not the button after it. An element that is no label, such as "plain", is its own target.
TEST_F(UiStateTest, LabelsResolveToTheirTargets) {
    reluxui::ContextId id = make_context(
        R"(<label id="l1" for="x">a</label><input id="x" type="text"/><label id="self" for="self">b</label>)"
        R"(<label id="nested"><span><div><select id="s"></select></div></span><button id="late"></button></label>)"
        R"(<label id="empty"><span>c</span></label><div id="plain"></div><label id="missing" for="nope"></label>)");
    Rml::ElementDocument* document = id.get_document();
    struct Case {
        const char* element;
        const char* target;  // null: no target
    };
    const Case cases[] = {
        {"l1", "x"}, {"self", nullptr}, {"nested", "s"}, {"empty", nullptr}, {"plain", "plain"}, {"missing", nullptr},
    };
    for (const Case& c : cases) {
        Rml::Element* target = get_target(document, document->GetElementById(c.element));
        if (c.target == nullptr) {
            EXPECT_EQ(target, nullptr) << c.element;
        } else {
            // Stops the test on null, because the next line reads through the pointer.
            ASSERT_NE(target, nullptr) << c.element;
            EXPECT_EQ(target->GetId(), c.target) << c.element;
        }
    }
}

// In the first case "b" wins through its mark although "a" comes earlier. In the last case "h" is
// marked too, but its parent is hidden, so the search passes it over and falls back to "v".
TEST_F(UiStateTest, AutofocusSearchFindsTheMarkedElementElseTheFirst) {
    struct Case {
        const char* rml;
        const char* found;  // null: nothing
    };
    const Case cases[] = {
        {R"(<div id="a" class="t"></div><div id="b" class="t" autofocus></div><div id="c" class="t"></div>)", "b"},
        {R"(<div id="a" class="t"></div><div id="b" class="t"></div>)", "a"},
        {R"(<div id="a"></div>)", nullptr},
        {R"(<div style="visibility: hidden"><div id="h" class="t" autofocus></div></div><div id="v" class="t"></div>)",
         "v"},
    };
    for (const Case& c : cases) {
        reluxui::ContextId id = make_context(c.rml);
        Rml::ElementDocument* document = id.get_document();
        // RmlUi keeps a loaded document hidden until Show, and visibility counts in this search.
        document->Show();
        Rml::Element* found = find_autofocus_element(document);
        if (c.found == nullptr) {
            EXPECT_EQ(found, nullptr) << c.rml;
        } else {
            ASSERT_NE(found, nullptr) << c.rml;
            EXPECT_EQ(found->GetId(), c.found) << c.rml;
        }
        document->Hide();
    }
}

// Adds the length of the args, so one counter shows both that the handler ran and how much text it
// was given.
void record_handler(const std::string& args, Rml::Event&) { reluxui_test::steering().config_opens += int(args.size()); }
// Sets a negative value that no sum of lengths can reach, so a call to this handler would show at
// once.
void other_handler(const std::string&, Rml::Event&) { reluxui_test::steering().config_opens = -100; }

TEST_F(UiStateTest, EventAttributesSplitAtTheFirstColonAndShareListeners) {
    reluxui::UiEventListenerInstancer instancer;
    reluxui::register_event(instancer, "go", record_handler);
    reluxui::register_event(instancer, "go", other_handler);  // the first handler stays
    EXPECT_EQ(instancer.InstanceEventListener("stop", nullptr), nullptr);
    Rml::EventListener* with_args = instancer.InstanceEventListener("go:a:b", nullptr);
    ASSERT_NE(with_args, nullptr);
    // The same attribute text gives the same listener, while "go" alone gets its own even though
    // the handler is the same.
    EXPECT_EQ(instancer.InstanceEventListener("go:a:b", nullptr), with_args);
    Rml::EventListener* bare = instancer.InstanceEventListener("go", nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_NE(bare, with_args);
    Rml::Event event(nullptr, "click", {}, false, false);
    reluxui_test::steering().config_opens = 0;
    with_args->ProcessEvent(event);  // args ":a:b", three characters
    // The args keep their leading colon: ":a:b" adds 4 to 0, where "a:b" would add 3.
    EXPECT_EQ(reluxui_test::steering().config_opens, 4);
    bare->ProcessEvent(event);
    // Bare "go" passes empty args and adds 0. Had the second registration won, this would read
    // -100.
    EXPECT_EQ(reluxui_test::steering().config_opens, 4);
}

}  // namespace

namespace {

// At namespace scope so that the captureless hook lambda can read it.
bool g_background = false;

TEST(UiBackgroundInput, TheHintFollowsTheSettingWhenItChanges) {
    reluxui::FrontendHooks hooks;
    hooks.get_background_input_mode_enabled = [] { return g_background; };
    reluxui::set_frontend_hooks(hooks);
    g_background = false;
    apply_background_input_mode();
    EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS"), "0");
    // A marker that is neither "0" nor "1": if it survives the next call, the hint was not written
    // again.
    SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "x");
    apply_background_input_mode();  // unchanged: left alone
    EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS"), "x");
    g_background = true;
    apply_background_input_mode();
    EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS"), "1");
    // The hooks outlive this test, so they are cleared here for the tests that follow.
    reluxui::set_frontend_hooks({});
}

}  // namespace

namespace {

TEST(UiInputHooks, TheInputFilterHandsEventsToTheUiQueue) {
    reluxinput::reset_for_tests();
    reluxui::install_input_hooks();
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = SDLK_q;
    // Called directly, so the test needs no window and no SDL event pump.
    reluxinput::sdl_event_filter(nullptr, &event);
    SDL_Event taken{};
    ASSERT_TRUE(reluxui::try_deque_event(taken));
    EXPECT_EQ(taken.type, static_cast<uint32_t>(SDL_KEYDOWN));
    EXPECT_EQ(taken.key.keysym.sym, SDLK_q);
    // The event was queued exactly once, and nothing else was waiting.
    EXPECT_FALSE(reluxui::try_deque_event(taken));
    reluxinput::reset_for_tests();
}

}  // namespace
