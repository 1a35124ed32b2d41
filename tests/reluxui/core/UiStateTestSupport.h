#pragma once
// The UI state brought up by its own init hook in a scratch working folder
// (with a primary font in its "assets"), a fake clock for key repeat, frontend
// hooks the test steers, and helpers to queue SDL events and run passes.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "reluxui/src/core/UiState.h"
#include "reluxui/src/core/UiStateInternal.h"
#include "tests/fixtures/TempFolder.h"

namespace reluxui_test {

// A framebuffer of a given size; the null UI renderer never touches it.
class SizedFramebuffer : public plume::RenderFramebuffer {
public:
    SizedFramebuffer(uint32_t width, uint32_t height) : width_(width), height_(height) {}
    uint32_t width() const override { return width_; }
    uint32_t height() const override { return height_; }

private:
    uint32_t width_, height_;
};

struct Steering {
    bool game_started = true;
    bool input_disabled = false;
    int config_opens = 0;
    int player_count_applies = 0;
    reluxui::ContextId config = reluxui::ContextId::null();
    reluxui::UiClock::time_point now{std::chrono::seconds(1000)};
};
inline Steering& steering() {
    static Steering state;
    return state;
}

// Records the keys the document layer hears on a document.
class KeyRecorder : public Rml::EventListener {
public:
    void ProcessEvent(Rml::Event& event) override { keys.push_back(event.GetParameter("key_identifier", 0)); }
    std::vector<int> keys;
};

class UiStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No message box may wait for a click.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        previous_folder_ = std::filesystem::current_path();
        std::filesystem::create_directories(folder_ / "assets");
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                   folder_ / "assets/DejaVuSans.ttf");
        std::filesystem::current_path(folder_.path());
        steering() = Steering{};
        reluxui::register_primary_font("DejaVuSans.ttf", "DejaVu Sans");
        reluxui::FrontendHooks hooks;
        hooks.is_game_started = [] { return steering().game_started; };
        hooks.all_input_disabled = [] { return steering().input_disabled; };
        hooks.get_config_context_id = [] { return steering().config; };
        hooks.open_config = [] {
            ++steering().config_opens;
            if (steering().config != reluxui::ContextId::null())
                reluxui::show_context(steering().config);
        };
        hooks.apply_pending_game_player_count = [] { ++steering().player_count_applies; };
        install_hooks(hooks);
        reluxui::set_ui_clock([] { return steering().now; });
        start_ui();
    }
    // The init hook as the renderer kit would call it.
    virtual void start_ui() { init_hook(nullptr, nullptr); }
    void TearDown() override {
        deinit_hook();
        reluxui::set_ui_clock(nullptr);
        reluxui::set_frontend_hooks({});
        reluxui::set_ui_renderer_factory(nullptr);
        SDL_Event drained;
        while (reluxui::try_deque_event(drained)) {
        }
        std::filesystem::current_path(previous_folder_);
    }
    virtual void install_hooks(reluxui::FrontendHooks& hooks) { reluxui::set_frontend_hooks(hooks); }

    reluxui::UIState& state() { return *reluxui::detail::ui_state(); }

    // A context over a new document with the given markup; elements with the
    // class "t" take focus.
    reluxui::ContextId make_context(const std::string& rml) {
        reluxui::ContextId id = reluxui::create_context();
        Rml::ElementDocument* document = id.get_document();
        document->SetInnerRML(rml);
        Rml::ElementList focusable;
        document->GetElementsByClassName(focusable, "t");
        for (Rml::Element* element : focusable)
            element->SetProperty("tab-index", "auto");
        document->AddEventListener("keydown", &keys);
        return id;
    }

    void advance(int milliseconds) { steering().now += std::chrono::milliseconds(milliseconds); }
    void pass() { draw_hook(nullptr, &framebuffer_); }

    static SDL_Event axis(int which_axis, float value) {
        SDL_Event event{};
        event.type = SDL_CONTROLLERAXISMOTION;
        event.caxis.axis = static_cast<uint8_t>(which_axis);
        event.caxis.value = static_cast<int16_t>(std::max(-32768.0f, std::min(32767.0f, value * 32768.0f)));
        return event;
    }
    static SDL_Event button(bool down, int which_button) {
        SDL_Event event{};
        event.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        event.cbutton.button = static_cast<uint8_t>(which_button);
        return event;
    }
    static SDL_Event key(SDL_Keycode sym) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = sym;
        return event;
    }
    static SDL_Event motion(int x, int y) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = x;
        event.motion.y = y;
        return event;
    }
    static SDL_Event mouse_button(bool down, int x, int y) {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.x = x;
        event.button.y = y;
        return event;
    }
    // Queues the events and runs one pass.
    void pass_with(std::initializer_list<SDL_Event> events) {
        for (const SDL_Event& event : events)
            reluxui::queue_event(event);
        pass();
    }
    // The keys heard since the last call.
    std::vector<int> take_keys() {
        std::vector<int> heard;
        heard.swap(keys.keys);
        return heard;
    }

    KeyRecorder keys;
    phc::test::TempFolder folder_;
    std::filesystem::path previous_folder_;
    SizedFramebuffer framebuffer_{1280, 720};
};

}  // namespace reluxui_test
