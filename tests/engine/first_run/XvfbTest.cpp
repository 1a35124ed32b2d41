// The setup window on a real X display: an Xvfb server of the test's own,
// started once for the program and stopped at its end.

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/first_run/SetupDriver.h"
#include "tests/engine/first_run/FakeBuilder.h"
#include "tests/fixtures/PeerTools.h"

// GCC names an AddressSanitizer build with __SANITIZE_ADDRESS__, clang 14 only
// through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define PHC_XVFB_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PHC_XVFB_TEST_ASAN 1
#endif
#endif

#if defined(PHC_XVFB_TEST_ASAN)
#include <sanitizer/lsan_interface.h>
// The X11, D-Bus and input method libraries that SDL's video start brings in
// keep a few small allocations for the life of the process, made from code
// without frame pointers that no suppression can name; what these tests
// allocate is not counted as leaked (the same code's own allocations are
// checked by the tests that need no display).
#define PHC_IGNORE_LEAKS_OF_THE_DISPLAY_LIBRARIES __lsan::ScopedDisabler ignore_display_leaks
#else
#define PHC_IGNORE_LEAKS_OF_THE_DISPLAY_LIBRARIES
#endif

namespace phc::first_run {
namespace {

class XvfbServer : public ::testing::Environment {
public:
    void SetUp() override {
        int fds[2];
        if (access("/usr/bin/Xvfb", X_OK) != 0 || pipe(fds) != 0) {
            return;
        }
        // Made before the fork: the child of a threaded process only execs.
        const std::string fd = std::to_string(fds[1]);
        server = fork();
        if (server == 0) {
            close(fds[0]);
            // -noreset: the server would otherwise reset when a case's last
            // window closes and refuse the next case's connection meanwhile,
            // and the setup would then take the console without a window.
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x720x24", "-nolisten", "tcp",
                  "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buffer[32] = {};
        size_t got = 0;
        while (got < sizeof(buffer) - 1) {
            const ssize_t n = read(fds[0], buffer + got, sizeof(buffer) - 1 - got);
            if (n <= 0 || buffer[got + static_cast<size_t>(n) - 1] == '\n') {
                got += n > 0 ? static_cast<size_t>(n) : 0;
                break;
            }
            got += static_cast<size_t>(n);
        }
        close(fds[0]);
        if (got > 0) {
            display = ":" + std::string(buffer, got - (buffer[got - 1] == '\n' ? 1 : 0));
            setenv("DISPLAY", display.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            // The same pixels on every machine, and no GL driver whose start-up
            // allocations outlive the test.
            setenv("SDL_RENDER_DRIVER", "software", 1);
            // Controllers are found without the udev library, which SDL would
            // load and unload again, hiding where its allocations came from.
            setenv("SDL_JOYSTICK_DISABLE_UDEV", "1", 1);
        }
    }
    void TearDown() override {
        // The setup stops only its own SDL subsystems; the program ends SDL at its shutdown.
        SDL_Quit();
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
    static inline std::string display;

private:
    pid_t server = -1;
};

const auto* const kServer = ::testing::AddGlobalTestEnvironment(new XvfbServer);

class FirstRunXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (XvfbServer::display.empty()) {
            PHC_PEER_MISSING("Xvfb is not available");
        }
    }
};

TEST_F(FirstRunXvfb, WindowShowsTheWelcomeTextAndEveryPhaseDraws) {
    PHC_IGNORE_LEAKS_OF_THE_DISPLAY_LIBRARIES;
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Half the setup's size: the software renderer is slow under the sanitizers.
    SDL_Window* window = SDL_CreateWindow("setup", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 360, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    {
        Fonts fonts(PHC_TEST_FONTS_DIR);
        ASSERT_TRUE(fonts.has_faces());
        View view;
        set_phase(view, Phase::Welcome, "No game module was found.");
        int width = 0;
        int height = 0;
        SDL_GetRendererOutputSize(renderer, &width, &height);
        const Layout layout = render(renderer, fonts, view, width, height, 0);
        // The frame as presented, read back from the window.
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
        ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA8888, pixels.data(), width * 4), 0)
            << SDL_GetError();
        SDL_RenderPresent(renderer);
        auto count = [&](const Rect& box, uint32_t colour) {
            int found = 0;
            for (int y = box.y; y < box.y + box.h; ++y) {
                for (int x = box.x; x < box.x + box.w; ++x) {
                    found += pixels[static_cast<size_t>(y * width + x)] == colour ? 1 : 0;
                }
            }
            return found;
        };
        EXPECT_GT(count(layout.heading, colour::Ink), 100);
        EXPECT_GT(count(layout.heading, colour::Paper), layout.heading.w * layout.heading.h / 2);
        EXPECT_GT(count(layout.message, colour::Ink), 100);
        SDL_ClearError();
        for (int phase = 0; phase <= 9; ++phase) {
            set_phase(view, static_cast<Phase>(phase), "message");
            view.total = phase == 5 ? 10 : 0;
            render(renderer, fonts, view, width, height, 1000u * static_cast<unsigned>(phase));
            SDL_RenderPresent(renderer);
            EXPECT_STREQ(SDL_GetError(), "") << phase_name(static_cast<Phase>(phase));
            SDL_ClearError();
        }
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(FirstRunXvfb, CommandLineRomBuildsAndTheWindowClosesByItself) {
    PHC_IGNORE_LEAKS_OF_THE_DISPLAY_LIBRARIES;
    test::FakeSetup setup;
    setup.host.rom_argument = setup.folder / "rom.z64";
    EXPECT_EQ(run(setup.host), kSetupReady);
    EXPECT_EQ(setup.loads, 1);
}

TEST_F(FirstRunXvfb, MissingFontsFallBackToTheConsole) {
    PHC_IGNORE_LEAKS_OF_THE_DISPLAY_LIBRARIES;
    test::FakeSetup setup;
    setup.host.rom_argument = setup.folder / "rom.z64";
    setup.host.fonts_folder = setup.folder / "no-fonts";
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const int result = run(setup.host);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, kSetupReady);
    EXPECT_NE(err.find("[FIRST-RUN] Setup window unavailable (fonts missing); using console setup.\n"),
              std::string::npos)
        << err;
    EXPECT_NE(out.find("[FIRST-RUN] Ready to ride: "), std::string::npos);
}

}  // namespace
}  // namespace phc::first_run
