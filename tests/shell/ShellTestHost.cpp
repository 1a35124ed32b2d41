// The engine program for the shell's program tests: the same shell, started
// with test-chosen digests instead of the build's (PHC_TEST_ROM_XXH3 for the
// ROM, PHC_TEST_MODULE_ROM_XXH3 for what the module must name; hexadecimal),
// and a renderer context that records the game's frames. When the
// first game frame has been drawn and presented it prints "TEST_HOST first
// frame presented" and posts a window close event, as a player closing the
// window would.
#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "engine/shell/Seams.h"
#include "engine/shell/Shell.h"
#include "tests/fixtures/FakeRendererContext.h"

namespace {

std::atomic<bool> g_frame_drawn{false};
std::atomic<bool> g_closed{false};

class PresentingContext : public phc::test::FakeRendererContext {
public:
    void send_dl(const OSTask* task) override {
        FakeRendererContext::send_dl(task);
        g_frame_drawn.store(true);
    }
    void update_screen() override {
        FakeRendererContext::update_screen();
        if (g_frame_drawn.load() && !g_closed.exchange(true)) {
            std::printf("TEST_HOST first frame presented\n");
            std::fflush(stdout);
            SDL_Event event{};
            event.type = SDL_WINDOWEVENT;
            event.window.event = SDL_WINDOWEVENT_CLOSE;
            event.window.windowID = SDL_GetWindowID(window);
            SDL_PushEvent(&event);
        }
    }
    SDL_Window* window = nullptr;
};

std::unique_ptr<corevisor::renderer::RendererContext> make_context(uint8_t*, SDL_Window* window,
                                                                   corevisor::renderer::PresentationMode, bool) {
    auto context = std::make_unique<PresentingContext>();
    context->window = window;
    return context;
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
    return phc::shell::run_program(argc, argv, identity);
}
