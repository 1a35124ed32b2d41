// The whole program under a real X server (Xvfb): started on a synthetic ROM
// and the built game module, it opens its SDL window, starts the game at the
// first video tick, draws and presents the game's first frame, and ends with
// exit code 0 after a window close event. Skipped only when Xvfb cannot start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xxhash.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/SyntheticGameData.h"
#include "tests/fixtures/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using phc::test::TempFolder;

// One Xvfb server on a free display number, stopped with the fixture.
class VirtualDisplay {
public:
    VirtualDisplay() {
        for (int number = 90 + getpid() % 200; number < 400 && pid_ <= 0; number += 7) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
                fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
                continue;
            }
            start(number);
        }
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0; }
    std::string name() const { return ":" + std::to_string(number_); }

private:
    void start(int number) {
        const std::string display = ":" + std::to_string(number);
        const pid_t pid = fork();
        if (pid == 0) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        if (pid < 0) return;
        const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            if (fs::exists(socket)) {
                pid_ = pid;
                number_ = number;
                return;
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid) return;  // it gave up on this display
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    pid_t pid_ = -1;
    int number_ = 0;
};

bool contains_line(const std::string& text, const std::string& line) {
    for (const std::string& candidate : phc::test::lines_of(text)) {
        if (candidate == line) return true;
    }
    return false;
}

TEST(ShellWindow, TheGameReachesItsFirstPresentedFrameAndQuitsOnWindowClose) {
    VirtualDisplay display;
    if (!display.running()) {
        GTEST_SKIP() << "Xvfb could not start";
    }
    TempFolder data;
    TempFolder roms;
    const std::vector<uint8_t> rom = phc::test::synthetic_game_rom("POWDERHOP CREW");
    const fs::path rom_file = roms / "powderhop.z64";
    TempFolder::write_file(rom_file, rom);
    char digest[32];
    std::snprintf(digest, sizeof digest, "%016llX", static_cast<unsigned long long>(XXH3_64bits(rom.data(), rom.size())));

    // With SDL's dummy audio driver, and with a driver that does not exist: a
    // machine without sound still runs the game, silent.
    struct Case {
        const char* audio_driver;
        const char* audio_line;  // on standard output, or else on standard error
        bool on_output;
    };
    const Case cases[] = {
        {"dummy", "SDL audio device opened at 48000 Hz", true},
        {"none-such", "SDL audio unavailable: Audio target 'none-such' not available; the game runs without sound",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audio_driver);
        const phc::test::ChildResult result = phc::test::run_child(
            {PHC_SHELL_TEST_HOST, "--module", PHC_GAME_MODULE, "--rom", rom_file.string()},
            {{"DISPLAY", display.name()},
             {"SDL_VIDEODRIVER", "x11"},
             {"SDL_AUDIODRIVER", c.audio_driver},
             {"PHC_USER_DATA_DIR", data.path().string()},
             {"PHC_TEST_ROM_XXH3", digest},
             {"PHC_GAME_MODULE", std::nullopt},
             {"PHC_RESOLUTION", "720p"}},
            {}, 120);
        ASSERT_FALSE(result.timed_out) << result.out << result.err;
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
        for (const char* line : {"ROM validation: Good", "SDL video driver: x11", "SDL/Vulkan window created: 1280x720",
                                 "RT64 presentation mode: console", "First safe VI reached; starting Powderhop Crew...",
                                 ">>> ENTERING POWDERHOP CREW RELUX_ENTRYPOINT", "TEST_HOST first frame presented",
                                 "Configured resolution from PHC_RESOLUTION: 720p -> enum 3"}) {
            EXPECT_TRUE(contains_line(result.out, line)) << line << "\n" << result.out;
        }
        EXPECT_TRUE(contains_line(c.on_output ? result.out : result.err, c.audio_line)) << result.out << result.err;
        EXPECT_NE(result.err.find("P4A shutdown total_dispatches="), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("[runtime]"), std::string::npos) << result.err;
        // The accepted ROM is remembered and its copy stored.
        EXPECT_EQ(TempFolder::read_text(data / "last_rom_path.txt"), rom_file.string() + "\n");
        EXPECT_TRUE(fs::exists(data / "powderhopcrew.n64.us.z64"));
    }
}

// The player's F5 and F8 through the input model's keyboard: the host scripts
// the keys, the shell's update hook turns them into a quick save and a quick
// load of the slot "quick", the toast shows each notice, and the game runs on
// after the load.
TEST(ShellWindow, F5SavesAndF8LoadsTheRunningGameWithTheirToasts) {
    VirtualDisplay display;
    if (!display.running()) {
        GTEST_SKIP() << "Xvfb could not start";
    }
    TempFolder data;
    TempFolder roms;
    const std::vector<uint8_t> rom = phc::test::synthetic_game_rom("POWDERHOP CREW");
    const fs::path rom_file = roms / "powderhop.z64";
    TempFolder::write_file(rom_file, rom);
    char digest[32];
    std::snprintf(digest, sizeof digest, "%016llX", static_cast<unsigned long long>(XXH3_64bits(rom.data(), rom.size())));
    const phc::test::ChildResult result = phc::test::run_child(
        {PHC_SHELL_TEST_HOST, "--module", PHC_GAME_MODULE, "--rom", rom_file.string()},
        {{"DISPLAY", display.name()},
         {"SDL_VIDEODRIVER", "x11"},
         {"SDL_AUDIODRIVER", "dummy"},
         {"PHC_USER_DATA_DIR", data.path().string()},
         {"PHC_TEST_ROM_XXH3", digest},
         {"PHC_GAME_MODULE", std::nullopt},
         {"PHC_SAVESTATES", std::nullopt},
         {"PHC_SAVESTATE_TOAST", std::nullopt},
         {"PHC_P4_SAVESTATE_DEV", std::nullopt},
         {"PHC_TEST_HOST_SAVESTATE_KEYS", "1"}},
        {}, 120);
    ASSERT_FALSE(result.timed_out) << result.out << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    std::vector<std::string> toasts;
    for (const std::string& line : phc::test::lines_of(result.out)) {
        if (line.rfind("TEST_HOST toast ", 0) == 0) toasts.push_back(line.substr(16));
    }
    EXPECT_EQ(toasts, (std::vector<std::string>{"Saving state...", "State saved", "Loading state...", "State loaded"}))
        << result.out << result.err;
    EXPECT_TRUE(contains_line(result.out, "TEST_HOST frames after load")) << result.out;
    for (const char* text : {"SAVESTATE enabled: F5=quick save F8=quick load folder=", "SAVESTATE QUICKSAVE ok slot=quick",
                             "SAVESTATE QUICKLOAD file ok slot=quick", "SAVESTATE QUICKLOAD RESTORE ok gen=",
                             "SAVESTATE NOTICE State loaded"}) {
        EXPECT_NE(result.err.find(text), std::string::npos) << text << "\n" << result.err;
    }
    EXPECT_TRUE(fs::exists(data / "savestates" / "quick.phcs")) << result.err;
}

}  // namespace
