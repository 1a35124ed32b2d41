// The watch command's engine on the module the real builder made of the
// synthetic cartridge, in a window of a private X server (Xvfb): asked for a
// mode on its command line, its pad driver takes the game from power-on
// through the start-up flow, the title demo and the menus to the start of a
// race in that mode, and reports what guest memory holds then. Each run is
// watched until that report, within a deadline.

#include <gtest/gtest.h>

#include <cstdio>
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

constexpr const char* kReport = "WATCH race started: ";

// What the report says, or all -1 when there is none.
struct Report {
    int mode = -1;
    int players = -1;
    int racers = -1;
    int playersRacers = -1;
};

Report read_report(const std::string& out) {
    Report r;
    for (const std::string& line : phc::test::lines_of(out)) {
        if (line.rfind(kReport, 0) == 0) {
            std::sscanf(line.c_str() + std::char_traits<char>::length(kReport),
                        "game mode %d, %d players, %d racers, players' racers %d", &r.mode, &r.players, &r.racers,
                        &r.playersRacers);
        }
    }
    return r;
}

std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// From power-on with a blank Controller Pak in port 0 to the race: the
// start-up flow, the title demo (ended with START once its race runs), the
// main menu and the mode's menus.
//   --players 2: the race setup takes two players, each on its own port, with
//     two computer racers: four racers, two of them the players'; game mode 0,
//     the race.
//   --time-trial: one player alone on the course (one racer), game mode 2.
TEST(WatchProgram, EachModeAskedForStartsItsRaceWithItsPlayers) {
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
        Report expected;
    };
    const Case cases[] = {
        {{"--players", "2"}, {0, 2, 4, 2}},
        {{"--time-trial"}, {2, 1, 1, 1}},
    };
    // Both runs at once, each in a data folder of its own: a run is mostly the
    // game's own pace at 60 video ticks a second, so two take the wall time
    // of one.
    const auto run = [&](const Case& c) {
        TempFolder data;
        std::vector<std::string> args{PHC_WATCH_PROGRAM};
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
            [](const std::string& o, const std::string&) { return o.find(kReport) != std::string::npos; }, 500);
    };
    std::vector<std::future<phc::test::ChildResult>> runs;
    for (const Case& c : cases) {
        runs.push_back(std::async(std::launch::async, run, std::cref(c)));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.mode[0]);
        const phc::test::ChildResult result = runs[i].get();
        const Report r = read_report(result.out);
        EXPECT_FALSE(result.timed_out) << "no race within the deadline\n" << result.out << result.err;
        EXPECT_EQ(r.mode, c.expected.mode) << result.out;
        EXPECT_EQ(r.players, c.expected.players);
        EXPECT_EQ(r.racers, c.expected.racers);
        EXPECT_EQ(r.playersRacers, c.expected.playersRacers);
    }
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
        {{"--players", "2", "--time-trial"}, "watch: the time trial and the challenges are for one player"},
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
