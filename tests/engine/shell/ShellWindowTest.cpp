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
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/ModPackages.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/SyntheticGameData.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/XwdScreen.h"

namespace {

namespace fs = std::filesystem;
using phc::test::TempFolder;

// One Xvfb server on a free display number, stopped with the fixture.
class VirtualDisplay {
public:
    // With a screen folder, the server keeps its screen there as an XWD file
    // ("Xvfb_screen0"), which any process can read.
    explicit VirtualDisplay(const fs::path& screen_folder = {}) : screen_folder_(screen_folder) {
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
            if (!screen_folder_.empty()) {
                execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset",
                       "-fbdir", screen_folder_.c_str(), nullptr);
            }
            // -noreset: a server that resets when its last client leaves
            // refuses the next one's connection while it does.
            execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset",
                   nullptr);
            _exit(127);
        }
        if (pid < 0)
            return;
        const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            if (fs::exists(socket)) {
                pid_ = pid;
                number_ = number;
                return;
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                return;  // it gave up on this display
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }

    fs::path screen_folder_;
    pid_t pid_ = -1;
    int number_ = 0;
};

bool contains_line(const std::string& text, const std::string& line) {
    for (const std::string& candidate : phc::test::lines_of(text)) {
        if (candidate == line)
            return true;
    }
    return false;
}

// A synthetic game ROM in its own folder, with the hexadecimal digest the test
// host is told to accept.
struct GameRom {
    explicit GameRom(const phc::test::SyntheticGameData& data = {}) {
        const std::vector<uint8_t> rom = phc::test::synthetic_game_rom("POWDERHOP CREW", data);
        TempFolder::write_file(file, rom);
        char text[32];
        std::snprintf(text, sizeof text, "%016llX",
                      static_cast<unsigned long long>(XXH3_64bits(rom.data(), rom.size())));
        digest = text;
    }
    TempFolder folder;
    fs::path file = folder / "powderhop.z64";
    std::string digest;
};

TEST(ShellWindow, TheGameReachesItsFirstPresentedFrameAndQuitsOnWindowClose) {
    VirtualDisplay display;
    if (!display.running()) {
        PHC_PEER_MISSING("Xvfb could not start");
    }
    TempFolder data;
    const GameRom rom;
    // The mods folder is scanned at every start. This program registers no mod
    // game id, so a mod with a manifest is for another game and a folder
    // without one has no manifest: two lines, and nothing opens.
    TempFolder::write_text(data / "mods" / "manifest_mod" / "mod.json",
                           "{\"game_id\": \"some_game\", \"id\": \"manifest_mod\", \"display_name\": \"M\", "
                           "\"version\": \"1.0.0\", \"authors\": [], \"minimum_relux_version\": \"0.0.1\"}");
    TempFolder::write_text(data / "mods" / "bare" / "readme.txt", "no manifest here");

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
        const phc::test::ChildResult result =
            phc::test::run_child({PHC_SHELL_TEST_HOST, "--module", PHC_GAME_MODULE, "--rom", rom.file.string()},
                                 {{"DISPLAY", display.name()},
                                  {"PHC_VERBOSE", "1"},
                                  {"SDL_VIDEODRIVER", "x11"},
                                  {"SDL_AUDIODRIVER", c.audio_driver},
                                  {"PHC_USER_DATA_DIR", data.path().string()},
                                  {"PHC_TEST_ROM_XXH3", rom.digest},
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
        for (const std::string& line :
             {"Error opening mod " + (data / "mods" / "manifest_mod").string() +
                  ": Mod is for a different game (some_game)",
              "Error opening mod " + (data / "mods" / "bare").string() + ": Mod is missing a mod.json ()"}) {
            EXPECT_TRUE(contains_line(result.out, line)) << line << "\n" << result.out;
        }
        size_t error_lines = 0;
        for (size_t at = result.out.find("Error opening mod "); at != std::string::npos;
             at = result.out.find("Error opening mod ", at + 1)) {
            ++error_lines;
        }
        EXPECT_EQ(error_lines, 2u) << result.out;
        EXPECT_TRUE(fs::is_directory(data / "mod_config"));
        // The game start stores its game mode there; no mod is listed.
        EXPECT_EQ(TempFolder::read_text(data / "mods.json"),
                  "{\n    \"enabled_mods\": [],\n    \"latest_game_mode\": \"\",\n    \"mod_order\": []\n}");
        EXPECT_NE(result.err.find("P4A shutdown total_dispatches="), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("[runtime]"), std::string::npos) << result.err;
        // The accepted ROM is remembered and its copy stored.
        EXPECT_EQ(TempFolder::read_text(data / "last_rom_path.txt"), rom.file.string() + "\n");
        EXPECT_TRUE(fs::exists(data / "powderhopcrew.n64.us.z64"));
    }
}

// SIGTERM (a session ending, `kill`) and SIGINT (Ctrl+C in the terminal) end
// a running game as closing its window does, where the window's own quit would
// only open the quit prompt.
TEST(ShellWindow, TerminationSignalsEndTheRunningGame) {
    VirtualDisplay display;
    if (!display.running()) {
        PHC_PEER_MISSING("Xvfb could not start");
    }
    const GameRom rom;
    for (const char* signal_name : {"TERM", "INT"}) {
        SCOPED_TRACE(signal_name);
        TempFolder data;
        const phc::test::ChildResult result =
            phc::test::run_child({PHC_SHELL_TEST_HOST, "--module", PHC_GAME_MODULE, "--rom", rom.file.string()},
                                 {{"DISPLAY", display.name()},
                                  {"PHC_VERBOSE", "1"},
                                  {"SDL_VIDEODRIVER", "x11"},
                                  {"SDL_AUDIODRIVER", "dummy"},
                                  {"PHC_USER_DATA_DIR", data.path().string()},
                                  {"PHC_TEST_ROM_XXH3", rom.digest},
                                  {"PHC_GAME_MODULE", std::nullopt},
                                  {"PHC_TEST_HOST_END_BY_SIGNAL", signal_name}},
                                 {}, 120);
        ASSERT_FALSE(result.timed_out) << result.out << result.err;
        EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
        EXPECT_TRUE(contains_line(result.out, "TEST_HOST first frame presented")) << result.out;
        EXPECT_NE(result.err.find("P4A shutdown total_dispatches="), std::string::npos) << result.err;
    }
}

// The player's F5 and F8 through the input model's keyboard: the host scripts
// the keys, the shell's update hook turns them into a quick save and a quick
// load of the slot "quick", the toast shows each notice, and the game runs on
// after the load.
TEST(ShellWindow, F5SavesAndF8LoadsTheRunningGameWithTheirToasts) {
    VirtualDisplay display;
    if (!display.running()) {
        PHC_PEER_MISSING("Xvfb could not start");
    }
    TempFolder data;
    const GameRom rom;
    const phc::test::ChildResult result =
        phc::test::run_child({PHC_SHELL_TEST_HOST, "--module", PHC_GAME_MODULE, "--rom", rom.file.string()},
                             {{"DISPLAY", display.name()},
                              {"PHC_VERBOSE", "1"},
                              {"SDL_VIDEODRIVER", "x11"},
                              {"SDL_AUDIODRIVER", "dummy"},
                              {"PHC_USER_DATA_DIR", data.path().string()},
                              {"PHC_TEST_ROM_XXH3", rom.digest},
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
        if (line.rfind("TEST_HOST toast ", 0) == 0)
            toasts.push_back(line.substr(16));
    }
    EXPECT_EQ(toasts, (std::vector<std::string>{"Saving state...", "State saved", "Loading state...", "State loaded"}))
        << result.out << result.err;
    EXPECT_TRUE(contains_line(result.out, "TEST_HOST frames after load")) << result.out;
    for (const char* text : {"SAVESTATE enabled: F5=quick save F8=quick load folder=",
                             "SAVESTATE QUICKSAVE ok slot=quick", "SAVESTATE QUICKLOAD file ok slot=quick",
                             "SAVESTATE QUICKLOAD RESTORE ok gen=", "SAVESTATE NOTICE State loaded"}) {
        EXPECT_NE(result.err.find(text), std::string::npos) << text << "\n" << result.err;
    }
    EXPECT_TRUE(fs::exists(data / "savestates" / "quick.phcs")) << result.err;
}

// The same player with the program's own renderer on the Vulkan device there
// is (lavapipe without a GPU) in the window, slowed on purpose to 40 ms a
// graphics task (the game starts 60 a second) and drawing a textured load
// block of 2,048 texels after each of the game's lists: the tasks waiting for
// the renderer stay within their bound, F5 saves (it does not time out), F8
// restores, and the picture after the load is the one saved.
TEST(ShellWindow, F5AndF8WorkAfterTexturedFramesOnARendererThatFallsBehind) {
    VirtualDisplay display;
    if (!display.running()) {
        PHC_PEER_MISSING("Xvfb could not start");
    }
    TempFolder data;
    phc::test::SyntheticGameData game_data;
    game_data.video_mode_registers = true;
    const GameRom rom(game_data);
    const phc::test::ChildResult result =
        phc::test::run_child({PHC_SHELL_TEST_HOST, "--module", PHC_GAME_MODULE, "--rom", rom.file.string()},
                             {{"DISPLAY", display.name()},
                              {"PHC_VERBOSE", "1"},
                              {"SDL_VIDEODRIVER", "x11"},
                              {"SDL_AUDIODRIVER", "dummy"},
                              {"PHC_USER_DATA_DIR", data.path().string()},
                              {"PHC_TEST_ROM_XXH3", rom.digest},
                              {"PHC_GAME_MODULE", std::nullopt},
                              {"PHC_SAVESTATES", std::nullopt},
                              {"PHC_SAVESTATE_TOAST", std::nullopt},
                              {"PHC_P4_SAVESTATE_DEV", std::nullopt},
                              {"PHC_RESOLUTION", "original"},
                              {"PHC_TEST_HOST_SAVESTATE_KEYS", "1"},
                              {"PHC_TEST_HOST_SLOW_RENDERER_MS", "40"}},
                             {}, 180);
    ASSERT_FALSE(result.timed_out) << result.out << result.err;
    if (result.err.find("no Vulkan device") != std::string::npos) {
        PHC_PEER_MISSING("no Vulkan device on this machine");
    }
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    std::vector<std::string> toasts;
    int most_waiting = -1;
    for (const std::string& line : phc::test::lines_of(result.out)) {
        if (line.rfind("TEST_HOST toast ", 0) == 0)
            toasts.push_back(line.substr(16));
        std::sscanf(line.c_str(), "TEST_HOST most graphics tasks waiting %d", &most_waiting);
    }
    EXPECT_EQ(toasts, (std::vector<std::string>{"Saving state...", "State saved", "Loading state...", "State loaded"}))
        << result.out << result.err;
    EXPECT_TRUE(contains_line(result.out, "TEST_HOST picture after load matches the picture at the save"))
        << result.out;
    EXPECT_TRUE(contains_line(result.out, "TEST_HOST frames after load")) << result.out;
    EXPECT_GE(most_waiting, 0) << result.out;
    EXPECT_LE(most_waiting, 4) << "corevisor::kMaxWaitingGraphicsTasks";
    for (const char* text : {"SAVESTATE QUICKSAVE ok slot=quick", "SAVESTATE QUICKLOAD RESTORE ok gen="}) {
        EXPECT_NE(result.err.find(text), std::string::npos) << text << "\n" << result.err;
    }
    EXPECT_EQ(result.err.find("Renderer state refused"), std::string::npos) << result.err;
    // How far the game got ahead and how long the freezes took, for the record.
    std::printf("most graphics tasks waiting: %d\n", most_waiting);
    for (const std::string& line : phc::test::lines_of(result.err)) {
        if (line.find("frozen gen=") != std::string::npos)
            std::printf("%s\n", line.c_str());
    }
}

using Screen = phc::test::XwdScreen;

bool read_screen(const fs::path& file, Screen& screen, std::string& error) {
    return phc::test::read_xwd_screen(file, screen, error);
}

// The program with its own renderer context on the Vulkan device there is
// (lavapipe without a GPU) in a window of a real X server: the game's picture
// is presented in the window; F8 without a quick save brings the savestate
// toast up through the UI over it in the lower left corner in the engine's
// theme, with the error's Danger border and its text. (The toast's hiding
// after its time is the toast surface test's.)
TEST(ShellWindow, TheUiDrawsOverTheGamePictureInTheWindow) {
    TempFolder screens;
    VirtualDisplay display(screens.path());
    if (!display.running()) {
        PHC_PEER_MISSING("Xvfb could not start");
    }
    TempFolder data;
    phc::test::SyntheticGameData game_data;
    game_data.video_mode_registers = true;
    const GameRom rom(game_data);
    const phc::test::ChildResult result =
        phc::test::run_child({PHC_SHELL_TEST_HOST, "--module", PHC_GAME_MODULE, "--rom", rom.file.string()},
                             {{"DISPLAY", display.name()},
                              {"PHC_VERBOSE", "1"},
                              {"SDL_VIDEODRIVER", "x11"},
                              {"SDL_AUDIODRIVER", "dummy"},
                              {"PHC_USER_DATA_DIR", data.path().string()},
                              {"PHC_TEST_ROM_XXH3", rom.digest},
                              {"PHC_GAME_MODULE", std::nullopt},
                              {"PHC_SAVESTATES", std::nullopt},
                              {"PHC_SAVESTATE_TOAST", std::nullopt},
                              {"PHC_RESOLUTION", "original"},
                              {"PHC_TEST_HOST_UI", "1"},
                              {"PHC_TEST_HOST_SCREEN", (screens / "Xvfb_screen0").string()}},
                             {}, 120);
    ASSERT_FALSE(result.timed_out) << result.out << result.err;
    if (result.err.find("no Vulkan device") != std::string::npos) {
        PHC_PEER_MISSING("no Vulkan device on this machine");
    }
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    // The UI came up with its font and style sheet (a missing one is a
    // message box and an "[ERROR]" line on standard output).
    EXPECT_EQ(result.out.find("[ERROR]"), std::string::npos) << result.out;
    int window_x = -1, window_y = -1;
    for (const std::string& line : phc::test::lines_of(result.out)) {
        std::sscanf(line.c_str(), "TEST_HOST window %d,%d", &window_x, &window_y);
    }
    ASSERT_GE(window_x, 0) << result.out;
    ASSERT_GE(window_y, 0) << result.out;

    Screen game, ui;
    std::string error;
    ASSERT_TRUE(read_screen(data / "screen-game.xwd", game, error)) << error << "\n" << result.out << result.err;
    ASSERT_TRUE(read_screen(data / "screen-ui.xwd", ui, error)) << error << "\n" << result.out;
    constexpr uint32_t kWidth = 1280, kHeight = 720;
    ASSERT_LE(uint32_t(window_x) + kWidth, game.width);
    ASSERT_LE(uint32_t(window_y) + kHeight, game.height);

    // The game's picture fills the window: the game's frames are black.
    size_t not_black = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x)
            not_black += game.at(window_x + x, window_y + y) != 0 ? 1 : 0;
    }
    EXPECT_EQ(not_black, 0u) << "the game's picture is not in the window";

    // With the toast: every changed pixel lies in the lower left quarter of
    // the window; the engine theme's box is there: its Paper background, the
    // error's border (the theme's Danger, Alert) and the text in Ink.
    const auto near = [](uint32_t pixel, uint32_t r, uint32_t g, uint32_t b, uint32_t tolerance) {
        const auto close = [&](uint32_t value, uint32_t want) {
            return (value > want ? value - want : want - value) <= tolerance;
        };
        return close(pixel >> 16, r) && close((pixel >> 8) & 0xFF, g) && close(pixel & 0xFF, b);
    };
    size_t changed = 0, outside = 0, paper = 0, border = 0, text = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const uint32_t pixel = ui.at(window_x + x, window_y + y);
            if (pixel == game.at(window_x + x, window_y + y))
                continue;
            ++changed;
            if (x >= kWidth / 2 || y < kHeight / 2)
                ++outside;
            paper += near(pixel, 245, 248, 237, 4) ? 1 : 0;
            border += near(pixel, 123, 53, 28, 12) ? 1 : 0;
            text += near(pixel, 23, 43, 70, 24) ? 1 : 0;
        }
    }
    EXPECT_GT(changed, 2000u) << "no toast drawn over the game";
    EXPECT_EQ(outside, 0u);
    EXPECT_GT(paper, 1000u) << "no Paper background";
    EXPECT_GT(border, 100u) << "no Danger border";
    EXPECT_GT(text, 20u) << "no text";

    EXPECT_TRUE(contains_line(result.out, "TEST_HOST toast No quick save exists")) << result.out;
}

// "--frontend-preview" in a window of a real X server on the Vulkan device
// there is (lavapipe without a GPU), with no module and no ROM: the launcher
// comes up and, on its first frame, the settings open over it in the engine's
// theme: the modal's Paper panel in an Ink frame, the checked tab, which
// the opening focuses, in the focus look's Ice
// and the pause page's preview subtitle drawn in Ink; around the panel the
// translucent Ink overlay darkens the launcher's Paper page. Closed, the
// settings stay closed over the launcher; closing the window ends the
// program with exit code 0.
TEST(ShellWindow, FrontendPreviewShowsTheSettingsOverTheLauncherWithoutARom) {
    TempFolder screens;
    VirtualDisplay display(screens.path());
    if (!display.running()) {
        PHC_PEER_MISSING("Xvfb could not start");
    }
    TempFolder data;
    const phc::test::ChildResult result =
        phc::test::run_child({PHC_SHELL_TEST_HOST, "--frontend-preview"},
                             {{"DISPLAY", display.name()},
                              {"PHC_VERBOSE", "1"},
                              {"SDL_VIDEODRIVER", "x11"},
                              {"SDL_AUDIODRIVER", "dummy"},
                              {"PHC_USER_DATA_DIR", data.path().string()},
                              {"PHC_GAME_MODULE", std::nullopt},
                              {"PHC_ROM_PATH", std::nullopt},
                              {"PHC_SAVESTATES", std::nullopt},
                              {"PHC_RESOLUTION", "original"},
                              {"PHC_TEST_HOST_PREVIEW", "1"},
                              {"PHC_TEST_HOST_SCREEN", (screens / "Xvfb_screen0").string()}},
                             {}, 120);
    ASSERT_FALSE(result.timed_out) << result.out << result.err;
    if (result.err.find("no Vulkan device") != std::string::npos) {
        PHC_PEER_MISSING("no Vulkan device on this machine");
    }
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    // No module was searched, no ROM asked for, and the game never started.
    for (const char* absent : {"[MODULE]", "[FIRST-RUN]", "ROM validation", "First safe VI reached", "[ERROR]"}) {
        EXPECT_EQ(result.out.find(absent), std::string::npos) << absent << "\n" << result.out;
    }
    EXPECT_NE(result.err.find("SAVESTATE disabled by PHC_SAVESTATES=0"), std::string::npos) << result.err;
    // The settings open on the launcher's first frame only: closed, they
    // leave the launcher on screen.
    EXPECT_TRUE(contains_line(result.out, "TEST_HOST settings after closing closed")) << result.out;
    EXPECT_TRUE(contains_line(result.out, "TEST_HOST launcher after closing shown")) << result.out;

    struct Box {
        int x = -1, y = -1, w = 0, h = 0;
    };
    Box window, panel, tab, subtitle;
    for (const std::string& line : phc::test::lines_of(result.out)) {
        std::sscanf(line.c_str(), "TEST_HOST window %d,%d", &window.x, &window.y);
        std::sscanf(line.c_str(), "TEST_HOST panel %d,%d,%d,%d", &panel.x, &panel.y, &panel.w, &panel.h);
        std::sscanf(line.c_str(), "TEST_HOST tab %d,%d,%d,%d", &tab.x, &tab.y, &tab.w, &tab.h);
        std::sscanf(line.c_str(), "TEST_HOST subtitle %d,%d,%d,%d", &subtitle.x, &subtitle.y, &subtitle.w, &subtitle.h);
    }
    ASSERT_GE(window.x, 0) << result.out;
    for (const Box* box : {&panel, &tab, &subtitle}) {
        ASSERT_GT(box->w, 8) << result.out;
        ASSERT_GT(box->h, 8) << result.out;
    }
    Screen screen;
    std::string error;
    ASSERT_TRUE(read_screen(data / "screen-preview.xwd", screen, error)) << error << "\n" << result.out;
    constexpr uint32_t kWidth = 1280, kHeight = 720;
    ASSERT_LE(uint32_t(window.x) + kWidth, screen.width);
    ASSERT_LE(uint32_t(window.y) + kHeight, screen.height);

    const auto near = [](uint32_t pixel, uint32_t r, uint32_t g, uint32_t b, uint32_t tolerance) {
        const auto close = [&](uint32_t value, uint32_t want) {
            return (value > want ? value - want : want - value) <= tolerance;
        };
        return close(pixel >> 16, r) && close((pixel >> 8) & 0xFF, g) && close(pixel & 0xFF, b);
    };
    // The share of a box's pixels (in window coordinates, inset) of a colour.
    const auto share = [&](const Box& box, int inset, uint32_t r, uint32_t g, uint32_t b, uint32_t tolerance) {
        size_t hits = 0, all = 0;
        for (int y = box.y + inset; y < box.y + box.h - inset; ++y) {
            for (int x = box.x + inset; x < box.x + box.w - inset; ++x) {
                if (x < 0 || y < 0 || x >= int(kWidth) || y >= int(kHeight))
                    continue;
                ++all;
                hits += near(screen.at(window.x + x, window.y + y), r, g, b, tolerance) ? 1 : 0;
            }
        }
        return all == 0 ? 0.0 : double(hits) / double(all);
    };
    // Paper (245, 248, 237), Ink (23, 43, 70), Ice (213, 237, 241).
    EXPECT_GT(share(panel, 8, 245, 248, 237, 4), 0.5) << "no Paper panel";
    // The frame is some pixels wide; the box's place is a whole pixel short.
    const Box top_edge{panel.x + 16, panel.y + 1, panel.w - 32, 3};
    const Box left_edge{panel.x + 1, panel.y + 16, 3, panel.h - 32};
    EXPECT_GT(share(top_edge, 0, 23, 43, 70, 24), 0.6) << "no Ink frame above";
    EXPECT_GT(share(left_edge, 0, 23, 43, 70, 24), 0.6) << "no Ink frame at the left";
    EXPECT_GT(share(tab, 4, 213, 237, 241, 8), 0.4) << "the checked tab, focused, is not in the focus look's Ice";
    // The subtitle's line: a few hundred Ink pixels of text on Paper.
    const double subtitle_ink = share(subtitle, 0, 23, 43, 70, 40) * subtitle.w * subtitle.h;
    EXPECT_GT(subtitle_ink, 150.0) << "no subtitle text";
    EXPECT_GT(share(subtitle, 0, 245, 248, 237, 4), 0.6) << "the subtitle's line is no text on Paper";
    // Left of the panel: the launcher's Paper under the overlay's Ink at 180/255.
    const Box beside{4, panel.y + 16, panel.x - 8, 64};
    if (beside.w > 8) {
        EXPECT_GT(share(beside, 0, 88, 101, 118, 12), 0.9) << "no overlay over the launcher";
    }
}

// "Start Game" in frontend preview, with a good ROM stored from an earlier
// run: the preview has no module, so the row answers with a prompt and the
// game never starts; closing the window ends the program with exit code 0.
TEST(ShellWindow, StartGameInFrontendPreviewShowsAPromptAndStartsNothing) {
    VirtualDisplay display;
    if (!display.running()) {
        PHC_PEER_MISSING("Xvfb could not start");
    }
    TempFolder data;
    const GameRom rom;
    fs::copy_file(rom.file, data / "powderhopcrew.n64.us.z64");
    const phc::test::ChildResult result = phc::test::run_child({PHC_SHELL_TEST_HOST, "--frontend-preview"},
                                                               {{"DISPLAY", display.name()},
                                                                {"PHC_VERBOSE", "1"},
                                                                {"SDL_VIDEODRIVER", "x11"},
                                                                {"SDL_AUDIODRIVER", "dummy"},
                                                                {"PHC_USER_DATA_DIR", data.path().string()},
                                                                {"PHC_TEST_ROM_XXH3", rom.digest},
                                                                {"PHC_GAME_MODULE", std::nullopt},
                                                                {"PHC_ROM_PATH", std::nullopt},
                                                                {"PHC_RESOLUTION", "original"},
                                                                {"PHC_TEST_HOST_PREVIEW", "1"},
                                                                {"PHC_TEST_HOST_PREVIEW_START", "1"}},
                                                               {}, 120);
    ASSERT_FALSE(result.timed_out) << result.out << result.err;
    if (result.err.find("no Vulkan device") != std::string::npos) {
        PHC_PEER_MISSING("no Vulkan device on this machine");
    }
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_TRUE(contains_line(result.out, "TEST_HOST start row Start Game")) << result.out;
    EXPECT_TRUE(contains_line(result.out, "[PREVIEW] Start Game: the frontend preview has no game to start."))
        << result.out;
    EXPECT_TRUE(contains_line(result.out, "TEST_HOST prompt Frontend Preview")) << result.out << result.err;
    EXPECT_EQ(result.out.find(">>> ENTERING"), std::string::npos) << result.out;
}

// A mod file dropped on the window in frontend preview is installed into the
// data folder's "mods" (a new mod: no question is asked).
TEST(ShellWindow, AModDroppedOnTheWindowInFrontendPreviewIsInstalled) {
    VirtualDisplay display;
    if (!display.running()) {
        PHC_PEER_MISSING("Xvfb could not start");
    }
    TempFolder data;
    TempFolder sources;
    const fs::path mod = sources / "dropped.nlm";
    ASSERT_TRUE(phc::test::write_zip_package(mod, {{"mod.json", phc::test::manifest_text("dropped", "some_game")}}));
    const phc::test::ChildResult result = phc::test::run_child({PHC_SHELL_TEST_HOST, "--frontend-preview"},
                                                               {{"DISPLAY", display.name()},
                                                                {"PHC_VERBOSE", "1"},
                                                                {"SDL_VIDEODRIVER", "x11"},
                                                                {"SDL_AUDIODRIVER", "dummy"},
                                                                {"PHC_USER_DATA_DIR", data.path().string()},
                                                                {"PHC_GAME_MODULE", std::nullopt},
                                                                {"PHC_ROM_PATH", std::nullopt},
                                                                {"PHC_RESOLUTION", "original"},
                                                                {"PHC_TEST_HOST_PREVIEW", "1"},
                                                                {"PHC_TEST_HOST_DROP", mod.string()}},
                                                               {}, 120);
    ASSERT_FALSE(result.timed_out) << result.out << result.err;
    if (result.err.find("no Vulkan device") != std::string::npos) {
        PHC_PEER_MISSING("no Vulkan device on this machine");
    }
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_TRUE(contains_line(result.out, "TEST_HOST dropped file installed")) << result.out << result.err;
    EXPECT_EQ(TempFolder::read_text(data / "mods" / "dropped.nlm"), TempFolder::read_text(mod));
    EXPECT_FALSE(fs::exists(data / "mods" / "dropped.nlm.new"));
}

}  // namespace
