/*
 * Runs the setup through its console and its window logic, with a fake builder script in place of
 * the real one. Console tests call run_console or run and compare the captured text, the result
 * code and what the host's callbacks recorded. Window tests open no window: they hand made-up SDL
 * events to a SetupDriver and read its view, polling the builder themselves because nothing else
 * moves a build along. The fake builder is chosen and steered by environment variables that
 * FakeSetup sets and clears, so a FakeSetup must be alive while a builder is started.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/first_run/SetupDriver.h"
#include "tests/engine/first_run/FakeBuilder.h"

namespace phc::first_run {
namespace {

namespace fs = std::filesystem;
using test::FakeSetup;

// Returns the printed text and hands the setup's result back through the reference, so a test can
// check both from one run.
std::string console(const Host& host, int& result) {
    ::testing::internal::CaptureStdout();
    result = run_console(host);
    return ::testing::internal::GetCapturedStdout();
}

TEST(FirstRunConsole, BuildsTheStoredCopyAndEndsReady) {
    FakeSetup setup;
    setup.host.rom_argument = setup.folder / "rom.z64";
    const fs::path stored = setup.folder / "data" / "powderhopcrew.n64.us.z64";
    ASSERT_EQ(stored_rom(setup.host), stored);
    // With this file in place the builder must be given the stored copy, while the ROM check still
    // sees the path from the command line. The two paths differ, so a mix-up shows.
    phc::test::TempFolder::write_text(stored, "stored");
    int result = -1;
    const std::string out = console(setup.host, result);
    EXPECT_EQ(result, kSetupReady);
    EXPECT_EQ(out.find("[FIRST-RUN] Validate ROM and tools\n"), 0u) << out;
    EXPECT_NE(out.find("\n[FIRST-RUN] Ready to ride: Game module installed in your user data folder. Have fun on "
                       "the slopes!\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(setup.checked, setup.folder / "rom.z64");
    EXPECT_EQ(setup.loads, 1);
    // The builder got the accepted copy, last, after "--".
    const std::string args = setup.builder_arguments();
    EXPECT_NE(args.find("--non-interactive\n--progress-protocol\n--\n" + stored.string()), std::string::npos) << args;
    // The fake builder joins its arguments with line breaks and adds none at the end, so the text
    // has to end in exactly this path.
    EXPECT_EQ(args.substr(args.size() - stored.string().size()), stored.string());
    EXPECT_TRUE(fs::exists(setup.host.log_file));
}

TEST(FirstRunConsole, FailureNamesTheExitTheLastFourLinesAndTheLog) {
    // In this mode the builder prints five problem lines and exits with 3. The message keeps the
    // last four, so "problem 1" must be gone from it.
    FakeSetup setup("fail");
    setup.host.saved_rom = setup.folder / "rom.z64";
    int result = -1;
    const std::string out = console(setup.host, result);
    EXPECT_EQ(result, kSetupFailed);
    EXPECT_NE(out.find("[FIRST-RUN] Setup needs attention: Module build stopped (exit 3).\nproblem 2\nproblem 3\n"
                       "problem 4\nproblem 5\nLog: " +
                       setup.host.log_file.string() + "\n"),
              std::string::npos)
        << out;
    // Without a stored copy the builder reads the checked file, made absolute.
    EXPECT_NE(setup.builder_arguments().find("--\n" + (setup.folder / "rom.z64").string()), std::string::npos);
    EXPECT_EQ(setup.loads, 0);
}

TEST(FirstRunConsole, RefusalsAndMissingPieces) {
    struct Case {
        const char* name;
        std::string rom;  // "": none given
        bool builder;     // the fake builder is found
        bool python;      // python3 on PATH
        int result;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"refused ROM", "refused.z64", true, true, kSetupFailed,
         "[FIRST-RUN] Setup needs attention: This file is not a supported ROM.\n"},
        {"no builder", "rom.z64", false, true, kSetupFailed,
         "[FIRST-RUN] Setup needs attention: The module builder script is missing from this installation.\n"},
        {"no python", "rom.z64", true, false, kSetupFailed,
         "[FIRST-RUN] Setup needs attention: Module build stopped (exit 127).\nCannot launch Python builder. "
         "Install Python 3 and retry.\n"},
        {"no ROM", "", true, true, kSetupClosed,
         "[FIRST-RUN] Please select your Powderhop Crew (USA) ROM to generate the local game module...\n"
         "[FIRST-RUN] No ROM selected. Pass one: PowderhopCrewEngine <path-to-rom>\n"},
    };
    // Copied into a string, as the loop replaces PATH and has to put the old value back after each
    // case.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSetup setup;
        if (!c.rom.empty()) {
            setup.host.rom_argument = setup.folder / c.rom;
        }
        if (!c.builder) {
            // Undoes what FakeSetup's constructor has just set. The next case builds a new
            // FakeSetup, which sets it again.
            unsetenv(kBuilderScriptVariable);
        }
        if (!c.python) {
            // The temp folder has no python3 in it, so the launch fails with 127, the usual status
            // for a command that was not found.
            setenv("PATH", setup.folder.path().c_str(), 1);
        }
        int result = -1;
        const std::string out = console(setup.host, result);
        setenv("PATH", path.c_str(), 1);
        EXPECT_EQ(result, c.result);
        EXPECT_NE(out.find(c.expected), std::string::npos) << out;
        // The file dialog is the last resort: it is asked once when no ROM is given, and not at
        // all when there is one, even if that ROM is refused.
        EXPECT_EQ(setup.picks, c.rom.empty() ? 1 : 0);
    }
}

SDL_Event key(SDL_Keycode code, Uint16 mod = KMOD_NONE) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = code;
    event.key.keysym.mod = mod;
    return event;
}

// A stick position on one axis, the left stick's horizontal one unless told otherwise. SDL's range
// is -32768 to 32767, with the centre near 0.
SDL_Event stick(int16_t value, Uint8 axis = SDL_CONTROLLER_AXIS_LEFTX) {
    SDL_Event event{};
    event.type = SDL_CONTROLLERAXISMOTION;
    event.caxis.axis = axis;
    event.caxis.value = value;
    return event;
}

SDL_Event mouse(Uint32 type, int x, int y) {
    SDL_Event event{};
    event.type = type;
    // SDL_Event is a union, and motion and button events keep x and y in different places, so the
    // coordinates must go into the member that fits the type.
    if (type == SDL_MOUSEMOTION) {
        event.motion.x = x;
        event.motion.y = y;
    } else {
        event.button.button = SDL_BUTTON_LEFT;
        event.button.x = x;
        event.button.y = y;
    }
    return event;
}

SDL_Event controller_button(Uint8 button) {
    SDL_Event event{};
    event.type = SDL_CONTROLLERBUTTONDOWN;
    event.cbutton.button = button;
    return event;
}

// A driver on the welcome screen with a saved ROM and a 1280 by 720 layout, ready for events
// without a real window.
class FirstRunWindowEvents : public ::testing::Test {
protected:
    FirstRunWindowEvents() : driver(setup.host) {
        setup.host.saved_rom = setup.folder / "rom.z64";
        driver.view.saved_rom_name = "rom.z64";
        // The saved ROM's name is set before this and the layout made after it: the layout needs
        // the number of actions that the welcome screen offers.
        driver.set_phase(Phase::Welcome, "welcome");
        driver.layout = layout_for(1280, 720, driver.view.action_count);
    }
    void send(const SDL_Event& event, const WindowSizes& sizes = {}) { driver.handle_event(event, sizes); }
    // Polls until the builder has ended, since the view changes phase only as its output is read.
    // The time limit turns a stuck builder into a failed check.
    void finish_build() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (driver.process.running && std::chrono::steady_clock::now() < limit) {
            driver.poll_builder();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(driver.process.running);
    }
    // Declared before the driver, which is built from its host, and so also destroyed after it.
    FakeSetup setup;
    SetupDriver driver;
};

TEST_F(FirstRunWindowEvents, KeysAndStickMoveTheFocusWithWrapAround) {
    ASSERT_EQ(driver.view.action_count, 3);
    std::vector<int> focus;
    for (int i = 0; i < 4; ++i) {
        send(key(SDLK_TAB));
        focus.push_back(driver.view.focus);
    }
    // Three buttons and four presses from button 0: the third press wraps from 2 back to 0.
    EXPECT_EQ(focus, (std::vector<int>{1, 2, 0, 1}));
    driver.view.focus = 0;
    send(key(SDLK_TAB, KMOD_LSHIFT));
    EXPECT_EQ(driver.view.focus, 2);
    send(key(SDLK_RIGHT));
    EXPECT_EQ(driver.view.focus, 0);
    send(key(SDLK_UP));
    EXPECT_EQ(driver.view.focus, 2);
    send(controller_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN));
    EXPECT_EQ(driver.view.focus, 0);

    // The stick moves once per push past the dead zone.
    send(stick(25000));
    // 25000 has already moved the focus from 0 to 1. This stronger push and the one on the other
    // axis belong to the same push and move nothing. Only after the return to 100 does -30000
    // count again and step back to 0.
    send(stick(32000));
    send(stick(21000, SDL_CONTROLLER_AXIS_LEFTY));
    EXPECT_EQ(driver.view.focus, 1);
    send(stick(100));
    send(stick(-30000, SDL_CONTROLLER_AXIS_LEFTY));
    EXPECT_EQ(driver.view.focus, 0);
    // The right stick is ignored, even when pushed this far.
    send(stick(30000, SDL_CONTROLLER_AXIS_RIGHTX));
    EXPECT_EQ(driver.view.focus, 0);
}

TEST_F(FirstRunWindowEvents, MouseHitsButtonsInRendererPixels) {
    const Rect second = driver.layout.buttons[1];
    // A high-density window: 640 x 360 points over 1280 x 720 pixels.
    const WindowSizes dense{640, 360, 1280, 720};
    // Events carry window points, which the driver scales by two here to reach the layout's
    // pixels. Aiming 4 pixels inside the button leaves room for the rounding of the halves.
    send(mouse(SDL_MOUSEMOTION, (second.x + 4) / 2, (second.y + 4) / 2), dense);
    EXPECT_EQ(driver.view.hover, 1);
    EXPECT_EQ(driver.view.focus, 1);
    send(mouse(SDL_MOUSEMOTION, 2, 2), dense);
    EXPECT_EQ(driver.view.hover, -1);
    // Leaving the buttons clears the hover but not the focus, so the keyboard goes on from the
    // button last touched.
    EXPECT_EQ(driver.view.focus, 1);

    // Releasing the button over "Choose ROM" opens the dialog; declining it returns to the welcome.
    send(mouse(SDL_MOUSEBUTTONUP, second.x + second.w - 1, second.y + second.h - 1));
    EXPECT_EQ(setup.picks, 1);
    EXPECT_EQ(driver.view.phase, Phase::Welcome);
    EXPECT_EQ(driver.view.message, "No ROM selected. Choose your Powderhop Crew (USA) ROM to continue.");
    // One pixel right of the click that worked: a button covers x up to x + w - 1, so x + w is
    // outside and opens no second dialog.
    send(mouse(SDL_MOUSEBUTTONUP, second.x + second.w, second.y));
    EXPECT_EQ(setup.picks, 1);
}

TEST_F(FirstRunWindowEvents, EscapeQuitsOnTheWelcomeAndCancelsABuild) {
    // Needs its own FakeSetup: building it points the builder variables at the slow script before
    // start_build launches it.
    FakeSetup slow("slow");
    SetupDriver building(slow.host);
    building.start_build(slow.folder / "rom.z64");
    ASSERT_TRUE(building.process.running);
    EXPECT_EQ(building.view.message, "Builder started. Your ROM stays on this computer.");
    building.handle_event(key(SDLK_ESCAPE), {});
    // Escape only asks the builder to stop. The welcome screen returns once polling sees that the
    // process has ended, which is why the loop below is needed.
    EXPECT_TRUE(building.cancelled);
    EXPECT_EQ(building.view.message, "Stopping the builder...");
    EXPECT_EQ(building.view.actions[0], Action::Cancel);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (building.process.running && std::chrono::steady_clock::now() < limit) {
        building.poll_builder();
    }
    EXPECT_EQ(building.view.phase, Phase::Welcome);
    EXPECT_EQ(building.view.message, "Setup cancelled. Nothing was installed.");
    EXPECT_EQ(building.view.actions[0], Action::ChooseRom);
    // Cancelling a build goes back to the welcome and keeps the setup open; Escape there, as
    // tested next, closes it.
    EXPECT_TRUE(building.running);

    send(key(SDLK_ESCAPE));
    EXPECT_FALSE(driver.running);
    EXPECT_EQ(driver.result, kSetupClosed);
}

TEST_F(FirstRunWindowEvents, SavedRomBuildsAndStartEndsWithReady) {
    send(controller_button(SDL_CONTROLLER_BUTTON_A));  // "Use saved ROM"
    EXPECT_EQ(setup.checked, setup.folder / "rom.z64");
    finish_build();
    EXPECT_EQ(driver.view.phase, Phase::Ready);
    EXPECT_TRUE(driver.running);  // no command-line ROM: waits for Start
    send(key(SDLK_RETURN));
    EXPECT_FALSE(driver.running);
    EXPECT_EQ(driver.result, kSetupReady);
}

TEST_F(FirstRunWindowEvents, RetryBuildsTheLastRomAgainAndQuitEndsTheSetup) {
    // The child process reads the mode when it starts, so changing the variable between builds
    // changes only the next one.
    setenv("FAKE_BUILDER_MODE", "fail", 1);
    driver.start_build(setup.folder / "rom.z64");
    finish_build();
    EXPECT_EQ(driver.view.phase, Phase::NeedsAttention);
    EXPECT_EQ(driver.view.failed_phase, Phase::CompileModule);
    EXPECT_EQ(driver.view.actions[0], Action::Retry);
    setenv("FAKE_BUILDER_MODE", "ok", 1);
    // Emptied so that the check below can only be met by the retry, which has to check the ROM
    // again before it builds.
    setup.checked.clear();
    send(key(SDLK_SPACE));
    EXPECT_EQ(setup.checked, setup.folder / "rom.z64");
    finish_build();
    EXPECT_EQ(driver.view.phase, Phase::Ready);

    // Puts the driver on the failure screen directly, with no second failed build, to try the
    // controller's B button there.
    driver.set_phase(Phase::NeedsAttention, "again");
    send(controller_button(SDL_CONTROLLER_BUTTON_B));  // the Quit button
    EXPECT_FALSE(driver.running);
    EXPECT_EQ(driver.result, kSetupClosed);
}

TEST_F(FirstRunWindowEvents, ClosingTheWindowCancelsTheBuilder) {
    setenv("FAKE_BUILDER_MODE", "slow", 1);
    driver.start_build(setup.folder / "rom.z64");
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    send(quit);
    // Closing returns at once with the builder told to stop; the event does not wait for the
    // process to end.
    EXPECT_TRUE(driver.process.cancelling);
    EXPECT_FALSE(driver.running);
    EXPECT_EQ(driver.result, kSetupClosed);
}

TEST(FirstRunRun, WithoutADisplayTheConsoleRuns) {
    FakeSetup setup;
    setup.host.rom_argument = setup.folder / "rom.z64";
    const char* display = std::getenv("DISPLAY");
    // A copy is needed, since the pointer from getenv may no longer be valid once the variable is
    // removed.
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    ::testing::internal::CaptureStdout();
    const int result = run(setup.host);
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (display != nullptr) {
        setenv("DISPLAY", saved.c_str(), 1);
    }
    EXPECT_EQ(result, kSetupReady);
    EXPECT_NE(out.find("[FIRST-RUN] Ready to ride: "), std::string::npos);
    EXPECT_EQ(installed_module(setup.host), setup.host.module_folder / "PowderhopCrewGame.so");
}

TEST(FirstRunRun, ConsoleVariableChoosesTheConsoleWithoutTheWindowMessage) {
    FakeSetup setup;
    setup.host.rom_argument = setup.folder / "rom.z64";
    setenv("PHC_FIRST_RUN_CONSOLE", "1", 1);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int result = run(setup.host);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    unsetenv("PHC_FIRST_RUN_CONSOLE");
    EXPECT_EQ(result, kSetupReady);
    EXPECT_NE(out.find("[FIRST-RUN] Ready to ride: "), std::string::npos);
    // Choosing the console on purpose is no failure, so the message about a missing window must
    // not appear.
    EXPECT_EQ(err.find("Setup window unavailable"), std::string::npos);
}

}  // namespace
}  // namespace phc::first_run
