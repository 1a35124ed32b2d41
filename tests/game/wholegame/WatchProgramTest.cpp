// The watch command's engine on the module the real builder made of the
// synthetic cartridge, in a window of a private X server (Xvfb): asked for a
// mode on its command line, its pad driver takes the game from power-on
// through the start-up flow, the title demo and the menus to the start of a
// race in that mode, and reports what guest memory holds then. Each run is
// watched until that report, within a deadline; a run still waiting then is
// asked where it stands (the route's stage, the game frame, the tasks' steps)
// before it is killed.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/PrivateXServer.h"
#include "tests/fixtures/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using phc::test::TempFolder;

// The line of the program's output that starts with `prefix`, empty without one.
std::string line_starting(const std::string& out, const std::string& prefix) {
    for (const std::string& line : phc::test::lines_of(out)) {
        if (line.rfind(prefix, 0) == 0) {
            return line;
        }
    }
    return {};
}

std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// From power-on with a blank Controller Pak in port 0 to the mode's start:
// the start-up flow, the title demo (ended with START once its race runs),
// the main menu and the mode's menus. Each report is read from guest memory.
//   no mode: one player's race, the player and three computer racers; game
//     mode 0.
//   --players 2: the race setup takes two players, each on its own port, with
//     two computer racers: four racers, two of them the players'; game mode 0,
//     the race.
//   --time-trial: one player alone on the course (one racer), game mode 2.
//   --training: the mode select's training, lesson 1 on course 0, the player
//     alone for its five laps.
//   --shop: game mode 3, the split-screen select's fourth card, with a new
//     save's money, none.
//   --credits: a one-player race on course 8 won (first of four), then the
//     results and the pass award up to the credits, whose flag the win set.
TEST(WatchProgram, EachModeAskedForStartsWithWhatGuestMemoryHoldsForIt) {
    const phc::test::PrivateXServer display;
    if (display.display().empty()) {
        PHC_PEER_MISSING("Xvfb could not start");
    }
    const fs::path out = PHC_WHOLE_GAME_OUT;
    const fs::path rom = out / "cartridge.z64";
    const fs::path module = out / "modules" / "powderhopcrew-us" / "PowderhopCrewGame.so";
    ASSERT_TRUE(fs::exists(rom) && fs::exists(module)) << "the module build leaves the cartridge and its module";
    const std::string digest = first_line(out / "cartridge.xxh3");
    ASSERT_EQ(digest.size(), 16u);

    struct Case {
        std::vector<std::string> mode;
        std::string report;
    };
    const Case cases[] = {
        {{}, "WATCH race started: game mode 0, 1 players, 4 racers, players' racers 1"},
        {{"--players", "2"}, "WATCH race started: game mode 0, 2 players, 4 racers, players' racers 2"},
        {{"--time-trial"}, "WATCH race started: game mode 2, 1 players, 1 racers, players' racers 1"},
        {{"--training"}, "WATCH training started: lesson 1, course 0, racers 1, laps 5"},
        {{"--shop"}, "WATCH shop opened: game mode 3, money 0"},
        {{"--credits"}, "WATCH credits started: course 8, the player's place 1, credits flag 1"},
    };
    // The report's own words, up to its colon.
    const auto heading = [](const Case& c) { return c.report.substr(0, c.report.find(':') + 1); };
    // Asked of a run still waiting at the deadline.
    const phc::test::DeadlineReport whereItStands{SIGUSR1, "WATCH waiting:", 20};
    // Every run at once, each in a data folder of its own, with the video
    // ticks SPEED times the console's pace: at 60 a second a run is mostly
    // the game waiting for its next tick. The route goes by the screens'
    // state, not by the ticks, so it takes the same way sooner, and on a
    // machine that does not keep up the game lags behind its ticks as it does
    // on a loaded one.
    const char* const speed = std::getenv("PHC_WATCH_TEST_SPEED") ? std::getenv("PHC_WATCH_TEST_SPEED") : "8";
    const auto run = [&](const Case& c) {
        TempFolder data;
        std::vector<std::string> args{PHC_WATCH_PROGRAM, "--speed", speed};
        args.insert(args.end(), c.mode.begin(), c.mode.end());
        args.insert(args.end(), {"--module", module.string(), "--rom", rom.string()});
        return phc::test::run_child_until(
            args,
            {{"DISPLAY", display.display()},
             {"SDL_VIDEODRIVER", "x11"},
             {"SDL_AUDIODRIVER", "dummy"},
             {"PHC_USER_DATA_DIR", data.path().string()},
             {"PHC_WATCH_ROM_XXH3", digest},
             {"PHC_WATCH_BLANK_WINDOW", "1"},
             {"PHC_TEST_PAD_FILE", std::nullopt},
             {"PHC_TEST_MULTI_PAD_FILE", std::nullopt}},
            data.path().string(),
            [&](const std::string& o, const std::string&) {
                const size_t at = o.find(heading(c));
                return at != std::string::npos && o.find('\n', at) != std::string::npos;
            },
            500, whereItStands);
    };
    std::vector<std::future<phc::test::ChildResult>> runs;
    for (const Case& c : cases) {
        runs.push_back(std::async(std::launch::async, run, std::cref(c)));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.mode.empty() ? "no mode" : c.mode[0]);
        const phc::test::ChildResult result = runs[i].get();
        EXPECT_FALSE(result.timed_out) << "the mode did not start within the deadline\n" << result.out << result.err;
        EXPECT_EQ(line_starting(result.out, heading(c)), c.report) << result.out;
    }
}

// SIGUSR1 asks a run where it stands at any moment, the bare command's too:
// the program answers with its line and goes on.
TEST(WatchProgram, SigusrOneIsAnsweredWithoutAMode) {
    const phc::test::PrivateXServer display;
    if (display.display().empty()) {
        PHC_PEER_MISSING("Xvfb could not start");
    }
    const fs::path out = PHC_WHOLE_GAME_OUT;
    const std::string digest = first_line(out / "cartridge.xxh3");
    ASSERT_EQ(digest.size(), 16u);
    TempFolder data;
    const phc::test::ChildResult result = phc::test::run_child_until(
        {PHC_WATCH_PROGRAM, "--module", (out / "modules" / "powderhopcrew-us" / "PowderhopCrewGame.so").string(),
         "--rom", (out / "cartridge.z64").string()},
        {{"DISPLAY", display.display()},
         {"SDL_VIDEODRIVER", "x11"},
         {"SDL_AUDIODRIVER", "dummy"},
         {"PHC_USER_DATA_DIR", data.path().string()},
         {"PHC_WATCH_ROM_XXH3", digest},
         {"PHC_WATCH_BLANK_WINDOW", "1"}},
        data.path().string(), [](const std::string&, const std::string&) { return false; }, 5,
        {SIGUSR1, "WATCH waiting:", 60});
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(line_starting(result.out, "WATCH waiting:").rfind("WATCH waiting: stage ", 0), 0u)
        << result.out << result.err;
}

// A bad mode ends the program at once with a message and nothing started.
TEST(WatchProgram, RefusesABadMode) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--players", "5"}, "watch: --players takes 1 to 4, not 5"},
        {{"--players"}, "watch: --players needs a value"},
        {{"--challenge", "3"}, "watch: --challenge takes 0 to 2, not 3"},
        {{"--players", "2", "--time-trial"}, "watch: --time-trial is for one player"},
        {{"--credits", "--players", "3"}, "watch: --credits is for one player"},
        {{"--shop", "--training"}, "watch: one mode at a time, not --shop and --training"},
        {{"--challenge", "1", "--time-trial"}, "watch: one mode at a time, not --challenge and --time-trial"},
        {{"--players", "2", "--players", "3"}, "watch: --players twice"},
        {{"--speed", "9", "--training"}, "watch: --speed takes 1 to 8, not 9"},
        {{"--shop", "--speed", "0"}, "watch: --speed takes 1 to 8, not 0"},
        {{"--shop", "--speed"}, "watch: --speed needs a value"},
        {{"--speed", "2", "--credits", "--speed", "2"}, "watch: --speed twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TempFolder data;
        std::vector<std::string> args{PHC_WATCH_PROGRAM};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const phc::test::ChildResult result =
            phc::test::run_child(args, {{"PHC_USER_DATA_DIR", data.path().string()}}, data.path().string(), 60);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(phc::test::lines_of(result.err), std::vector<std::string>{c.message});
        EXPECT_TRUE(fs::is_empty(data.path())) << "nothing of the program ran";
    }
}

}  // namespace
