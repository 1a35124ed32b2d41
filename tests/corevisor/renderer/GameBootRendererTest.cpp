// The game module booted headless on the whole runtime with the engine's
// renderer context on the kit (lavapipe without a GPU, validation on): the
// game's frame and clear tasks reach send_dl, the kit draws them into the
// game's framebuffers and presents the one the game's VI registers show.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "corevisor/src/renderer/RT64Context.h"
#include "engine/module/GameModule.h"
#include "tests/corevisor/events/EventsFixture.h"
#include "tests/fixtures/EngineRecord.h"
#include "tests/fixtures/SimulatedViClock.h"
#include "tests/fixtures/SyntheticGameData.h"
#include "tests/librelux/runtime/BootFixture.h"

namespace {

// The RSP microcode lookup, as the shell makes it: the module's (its audio
// tasks run on the module's audio microcode).
relux::rsp::RspUcodeFunction module_microcode(const OSTask* task) {
    return phc::g_game_module.record()->get_rsp_microcode(task);
}

namespace cr = corevisor::renderer;

// The game's three framebuffers (RDRAM offsets): 320 x 240, 16-bit.
constexpr uint32_t kFramebuffers[3] = {0x0038E800u, 0x0038E800u + 153600u, 0x0038E800u + 2 * 153600u};

std::atomic<bool> g_game_started{false};
std::atomic<int> g_lists{0};
std::atomic<bool> g_no_device{false};
std::atomic<bool> g_done{false};
std::mutex g_picture_mutex;
std::vector<uint8_t> g_picture;
uint32_t g_width = 0, g_height = 0;
RT64::ViFramebuffer g_shown;
std::vector<uint8_t> g_target;

// The real context, which also takes a picture on the Gfx Thread once the
// game's frames have been drawn and presented.
class WatchedContext : public reluxui::renderer::RT64Context {
public:
    using RT64Context::RT64Context;
    void send_dl(const OSTask* task) override {
        RT64Context::send_dl(task);
        g_lists.fetch_add(1);
    }
    void update_screen() override {
        RT64Context::update_screen();
        if (g_lists.load() < 6 || g_done.load())
            return;
        RT64::Application& app = *application();
        const RT64::ViFramebuffer shown = RT64::compute_vi_framebuffer(app.viRegisters());
        if (shown.width == 0)
            return;
        std::vector<uint8_t> picture, target;
        uint32_t w = 0, h = 0;
        // The screen may still show a framebuffer the game has not drawn yet.
        if (!app.readbackTarget({shown.address, shown.pixel_size, shown.width, RT64::FramebufferKind::Color},
                                shown.height, target) ||
            !app.readbackPresented(picture, &w, &h)) {
            return;
        }
        std::lock_guard lock(g_picture_mutex);
        g_picture = std::move(picture);
        g_target = std::move(target);
        g_width = w;
        g_height = h;
        g_shown = shown;
        g_done.store(true);
    }
};

std::unique_ptr<cr::RendererContext> make_renderer(uint8_t* rdram, SDL_Window* window, bool developer_mode) {
    RT64::Application::ApplicationConfiguration kit;
    kit.validation = true;
    auto context = std::make_unique<WatchedContext>(rdram, window, cr::PresentationMode::Console, developer_mode, kit);
    if (!context->valid())
        g_no_device.store(true);
    return context;
}

// The simulated clock never sleeps: the VI Thread lets the Gfx Thread catch up.
void on_vi() {
    if (!g_game_started.exchange(true))
        relux::start_game(phc::test::kBootGameId, "default");
    phc::test::pace_vi_thread();
}

// In the child process of the death test below: 0 when a presented picture of
// the game's framebuffer was read back, 2 without a Vulkan device, else 1.
int boot_and_read_back() {
    phc::test::TempFolder folder;
    phc::test::reset_boot_state();
    relux::register_config_path(folder.path());
    std::string message;
    if (phc::g_game_module.load(PHC_GAME_MODULE, message) != phc::module::LoadStatus::Success ||
        !phc::g_game_module.initialize(phc::test::engine_record(), message)) {
        std::fprintf(stderr, "module: %s\n", message.c_str());
        return 1;
    }
    phc::register_overlays();
    phc::test::SyntheticGameData data;
    data.video_mode_registers = true;
    const std::vector<uint8_t> rom = phc::test::synthetic_game_rom(phc::test::kBootGameName, data);
    relux::register_game(phc::test::boot_game_entry(rom, phc::g_game_module.record()->entrypoint));
    phc::test::store_rom_copy(folder.path(), rom);

    cr::GraphicsConfig settings;
    settings.res_option = cr::Resolution::Original;
    cr::set_graphics_config(settings);
    phc::test::SimulatedViClock::install();
    static int graphics_context = 0;
    corevisor::gfx_callbacks_t gfx;
    gfx.init_graphics = [] { return static_cast<void*>(&graphics_context); };
    gfx.create_window = [](void*) -> SDL_Window* { return nullptr; };  // headless
    corevisor::events::callbacks_t events;
    events.vi_callback = &on_vi;
    corevisor::error_handling::callbacks_t errors;
    errors.message_box = [](const char* text) { std::fprintf(stderr, "message box: %s\n", text); };

    std::thread runtime_main([&] {
        relux::start(relux::Version(1, 0, 0, "-test"), nullptr, relux::rsp::callbacks_t{&module_microcode},
                     cr::callbacks_t{&make_renderer, nullptr}, corevisor::audio_callbacks_t{},
                     corevisor::input::callbacks_t{}, gfx, events, errors, corevisor::threads::callbacks_t{});
    });
    // The limit only ends a hung boot: on a loaded machine lavapipe's set-up
    // and the first frames may take minutes.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (!g_done.load() && !g_no_device.load() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    corevisor::quit();
    runtime_main.join();
    if (g_no_device.load())
        return 2;
    std::lock_guard lock(g_picture_mutex);
    if (!g_done.load()) {
        std::fprintf(stderr, "no picture after %d display lists\n", g_lists.load());
        return 1;
    }
    bool good = true;
    if (std::find(std::begin(kFramebuffers), std::end(kFramebuffers), g_shown.address) == std::end(kFramebuffers) ||
        g_shown.width != 320 || g_shown.height != 240) {
        std::fprintf(stderr, "the VI shows %06X, %u x %u\n", g_shown.address, g_shown.width, g_shown.height);
        good = false;
    }
    // The game's clears leave its framebuffer black with the coverage bit set:
    // 0x0001 in every 16-bit pixel, as the console's RDRAM would hold it.
    if (g_target.size() != 320u * 240u * 2u) {
        std::fprintf(stderr, "the shown framebuffer has no render target (%zu bytes)\n", g_target.size());
        good = false;
    } else {
        for (size_t i = 0; i + 1 < g_target.size(); i += 2) {
            const uint16_t pixel = uint16_t(g_target[i ^ 3] << 8 | g_target[(i + 1) ^ 3]);  // host-order words
            if (pixel != 0x0001) {
                std::fprintf(stderr, "pixel %zu of the shown framebuffer is %04X\n", i / 2, pixel);
                good = false;
                break;
            }
        }
    }
    // The presented picture is the game's image: opaque black, not the
    // transparent output the kit starts with.
    if (g_width == 0 || g_picture.size() != size_t{g_width} * g_height * 4) {
        std::fprintf(stderr, "no presented picture\n");
        good = false;
    } else {
        size_t opaque = 0;
        for (size_t i = 3; i < g_picture.size(); i += 4)
            opaque += g_picture[i] == 255 ? 1 : 0;
        if (opaque * 4 < g_picture.size() / 4 * 3) {
            std::fprintf(stderr, "the presented picture is blank (%zu opaque pixels)\n", opaque);
            good = false;
        }
    }
    return good ? 0 : 1;
}

TEST(GameBootWithTheRenderer, TheGamesFramesAreDrawnAndPresentedByTheKit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        std::_Exit(boot_and_read_back()),
        [](int status) { return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2); }, "");
}

}  // namespace
