// The engine program for the shell's program tests: the same shell, started
// with test-chosen digests instead of the build's (PHC_TEST_ROM_XXH3 for the
// ROM, PHC_TEST_MODULE_ROM_XXH3 for what the module must name; hexadecimal),
// and a renderer context that records the game's frames. When the
// first game frame has been drawn and presented it prints "TEST_HOST first
// frame presented" and posts a window close event, as a player closing the
// window would.
//
// With PHC_TEST_HOST_SAVESTATE_KEYS=1 it plays a player who saves and loads
// instead: the keyboard the input model reads is scripted (F5 once twenty
// frames were presented, F8 once the toast says "State saved"), the toast's
// texts are printed as "TEST_HOST toast <text>", and the window is closed once
// the game has drawn three more frames after "State loaded" ("TEST_HOST frames
// after load"), or at once after an error notice.
#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/savestate/Toast.h"
#include "engine/shell/Seams.h"
#include "engine/shell/Shell.h"
#include "reluxinput/ReluxInput.h"
#include "tests/fixtures/FakeRendererContext.h"

namespace {

std::atomic<bool> g_frame_drawn{false};
std::atomic<bool> g_closed{false};
std::atomic<SDL_Window*> g_window{nullptr};
bool g_savestate_keys = false;

// The scripted player of PHC_TEST_HOST_SAVESTATE_KEYS.
std::array<std::atomic<uint8_t>, SDL_NUM_SCANCODES> g_keys{};
std::atomic<uint64_t> g_lists{0};
std::atomic<uint64_t> g_presented{0};
std::atomic<bool> g_saved{false};
std::atomic<bool> g_loaded{false};
std::atomic<uint64_t> g_lists_at_load{0};

void close_window() {
    if (g_closed.exchange(true)) return;
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    event.window.windowID = SDL_GetWindowID(g_window.load());
    SDL_PushEvent(&event);
}

void say(const std::string& text) {
    std::printf("TEST_HOST %s\n", text.c_str());
    std::fflush(stdout);
}

// Each reading thread gets its own copy of the scripted keys.
const uint8_t* scripted_keyboard(int* length) {
    thread_local std::array<uint8_t, SDL_NUM_SCANCODES> copy{};
    for (size_t i = 0; i < copy.size(); ++i) copy[i] = g_keys[i].load();
    *length = SDL_NUM_SCANCODES;
    return copy.data();
}
uint16_t no_modifiers() { return 0; }

// The toast's drawing, printed; the player reacts to what it shows.
class PrintingToast : public phc::savestate::toast::Surface {
public:
    bool built() const override { return built_; }
    void build() override { built_ = true; }
    void set(const std::string& text, phc::savestate::toast::Border border) override {
        say("toast " + text);
        if (text == "Saving state...") {
            g_keys[SDL_SCANCODE_F5].store(0);
        } else if (text == "State saved") {
            g_saved.store(true);
            g_keys[SDL_SCANCODE_F8].store(1);
        } else if (text == "Loading state...") {
            g_keys[SDL_SCANCODE_F8].store(0);
        } else if (text == "State loaded") {
            g_lists_at_load.store(g_lists.load());
            g_loaded.store(true);
        }
        if (border == phc::savestate::toast::Border::Danger) close_window();
    }
    bool shown() const override { return shown_; }
    void show() override { shown_ = true; }
    void hide() override { shown_ = false; }

private:
    bool built_ = false, shown_ = false;
};

class PresentingContext : public phc::test::FakeRendererContext {
public:
    void send_dl(const OSTask* task) override {
        FakeRendererContext::send_dl(task);
        g_lists.fetch_add(1);
        g_frame_drawn.store(true);
    }
    void update_screen() override {
        FakeRendererContext::update_screen();
        if (!g_frame_drawn.load()) return;
        if (!g_savestate_keys) {
            if (!g_closed.load()) {
                say("first frame presented");
                close_window();
            }
            return;
        }
        if (g_presented.fetch_add(1) == 20) g_keys[SDL_SCANCODE_F5].store(1);
        if (g_loaded.load() && g_lists.load() >= g_lists_at_load.load() + 6 && !g_closed.load()) {
            say("frames after load");
            close_window();
        }
    }
};

std::unique_ptr<corevisor::renderer::RendererContext> make_context(uint8_t*, SDL_Window* window,
                                                                   corevisor::renderer::PresentationMode, bool) {
    g_window.store(window);
    return std::make_unique<PresentingContext>();
}

}  // namespace

int main(int argc, char** argv) {
    phc::shell::GameIdentity identity;
    if (const char* digest = std::getenv("PHC_TEST_ROM_XXH3")) {
        identity.rom_digest = std::strtoull(digest, nullptr, 16);
    }
    if (const char* digest = std::getenv("PHC_TEST_MODULE_ROM_XXH3")) {
        identity.module_rom_digest = std::strtoull(digest, nullptr, 16);
    }
    phc::shell::set_render_context_factory(&make_context);
    if (const char* keys = std::getenv("PHC_TEST_HOST_SAVESTATE_KEYS"); keys != nullptr && std::string(keys) == "1") {
        g_savestate_keys = true;
        reluxinput::HostInputSources sources;
        sources.keyboard_state = &scripted_keyboard;
        sources.keyboard_modifiers = &no_modifiers;
        reluxinput::set_host_input_sources(sources);
        phc::savestate::toast::set_surface(std::make_unique<PrintingToast>());
    }
    return phc::shell::run_program(argc, argv, identity);
}
