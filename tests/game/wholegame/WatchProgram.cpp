// The engine of the watch command (scripts/synthetic-game): the program shell
// as PowderhopCrewEngine runs it, with a pad driver that takes the game from
// power-on to the start of a race in the mode asked for, so that a person can
// watch each mode run on the synthetic cartridge. It is a developer's tool
// built beside the whole-game tests; the player's program has no driver.
//
// Its own options (every other argument goes to the shell; one mode at a time):
//   --players N     a race of N players (1 to 4; 2 to 4 take the race setup's
//                   player count, each player on a port of its own)
//   --time-trial    a one-player time trial
//   --challenge K   a one-player challenge of the race type select's kind K
//                   (0 to 2)
//   --training      the first training lesson, from the mode select
//   --shop          the shop, the split-screen select's fourth card
//   --credits       the ending credits, reached as the game reaches them: a
//                   one-player win on course 8, its results and the pass
//                   award first
// Without one it rides one player's race (as --players 1).
// With a mode or without:
//   --speed K       the video ticks come K times as often as the console's 60
//                   a second (1 to 8; 1 without it): the game runs through
//                   the same frames sooner, as far as the machine keeps up
//                   (its timers and clock keep their pace)
//
// The driver answers the controller reads of the ports it drives, on the
// guest thread that reads them: once per game frame it reads the screens'
// state from guest memory and presses what the whole-game tests press in the
// same state (tests/game/wholegame/MenuRoutes.h). It holds those ports
// connected whatever is attached. When the mode has started it prints a line
// of what guest memory holds then and hands port 0 back to the player's own
// input:
//   "WATCH race started: game mode M, P players, R racers, players' racers Q"
//     (Q: the racers of the R that no computer controls); the other players'
//     ports stay connected with their pads centred, and the synthetic
//     course's slope carries their racers to the finish;
//   "WATCH training started: lesson L, course C, racers R, laps N" once the
//     lesson's dialog is closed and its zoom over;
//   "WATCH shop opened: game mode M, money N" once its mode menu reads input;
//   "WATCH credits started: course C, the player's place P, credits flag F"
//     as the credits set up (before them the race's own line: the driver
//     rides that race with the pad centred and confirms its results).
//
// SIGUSR1 asks where the driver stands: it prints, on one line,
//   "WATCH waiting: stage S, controller reads N, route frame F, game frame G,
//    controllers C, connected ports P, screen task T, main menu task M,
//    race flow R"
// (what the last game frame's state held: the game's frame counter, the
// controllers it found at its start, the host's connected ports, and the step
// each of the three tasks ran, 0 for a task that is not there). A test that
// waits for a mode asks for it when its deadline passes.
//
// PHC_WATCH_ROM_XXH3 (hexadecimal) names the ROM and module digest to accept
// instead of the build's; PHC_WATCH_BLANK_WINDOW=1 leaves the window blank
// (the OS layer's null renderer context), for a run with no GPU.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corevisor/src/renderer/RT64Context.h"
#include "engine/first_run/FirstRun.h"
#include "engine/module/GameModule.h"
#include "engine/native_dialog/NativeDialog.h"
#include "engine/shell/Seams.h"
#include "engine/shell/Shell.h"
#include "reluxui/src/core/UiFiles.h"
#include "tests/game/kernel/SpedViClock.h"
#include "tests/game/wholegame/MenuRoutes.h"

namespace {

namespace menus = phc::test::menus;
namespace sped_vi_clock = phc::test::sped_vi_clock;

enum class Goal { Race, Training, Shop, Credits };

struct WatchMode {
    uint32_t players = 1;
    uint8_t option = menus::kRaceOption;
    int raceType = -1;
    Goal goal = Goal::Race;
};

// From power-on to the mode's start, one game frame at a time.
class Route {
public:
    explicit Route(const WatchMode& mode) : mode_(mode) {
        race_.option = mode.option;
        race_.raceType = mode.raceType;
        if (mode.goal == Goal::Credits) {
            race_.character = menus::kCreditsCharacter;
            race_.course = menus::kCreditsCourse;
        }
    }
    bool arrived() const { return stage_ == Stage::Arrived; }
    const char* stageName() const { return kStageNames[static_cast<int>(stage_)]; }
    int frames() const { return frame_; }
    // The pads of the frame the game is about to read, from the state it left.
    std::array<uint16_t, 4> next(menus::GuestView m) {
        std::array<uint16_t, 4> pads{};
        const int frame = frame_++;
        if (stage_ == Stage::Boot) {
            if (!menus::atMainMenu(m)) {
                pads[0] = menus::titleDemoPad(m, frame);
                return pads;
            }
            enter(Stage::MainMenu, m);
        }
        if (stage_ == Stage::MainMenu) {
            if (mode_.goal == Goal::Training) {
                // The main menu's second option, the mode select, to the
                // lesson.
                if (!menus::lessonRunning(m)) {
                    pads[0] = menus::trainingPad(m, frame);
                    return pads;
                }
                arrive(m);
                return pads;
            }
            // START once the main menu reads input, held until it hands over.
            if (menus::atMainMenu(m)) {
                pads[0] = menus::mainMenuReady(m) ? menus::kStart : 0;
                return pads;
            }
            enter(Stage::Menus, m);
        }
        if (stage_ == Stage::Menus) {
            if (mode_.goal == Goal::Shop) {
                if (!menus::shopModeMenuReady(m)) {
                    pads[0] = menus::racePad(m, race_, frame);
                    return pads;
                }
                arrive(m);
                return pads;
            }
            if (!menus::raceStarted(m)) {
                if (mode_.players > 1) {
                    return menus::multiplayerPads(m, mode_.players, frame);
                }
                pads[0] = menus::racePad(m, race_, frame);
                return pads;
            }
            reportRace(m);
            if (mode_.goal != Goal::Credits) {
                arrive(m);
                return pads;
            }
            enter(Stage::Race, m);
        }
        // The credits' race ridden with the pad centred, then its results
        // and the screens after them confirmed now and then.
        if (stage_ == Stage::Race) {
            if (menus::raceRunning(m)) {
                return pads;
            }
            enter(Stage::Results, m);
        }
        if (stage_ == Stage::Results) {
            if (!menus::inEndingCredits(m)) {
                pads[0] = menus::confirmNowAndThen(frame);
                return pads;
            }
            arrive(m);
        }
        return pads;
    }

private:
    enum class Stage { Boot, MainMenu, Menus, Race, Results, Arrived };
    static constexpr const char* kStageNames[] = {"boot", "main menu", "menus", "race", "results", "mode started"};

    // Each stage as it begins, with the game frame and the controllers the
    // game found at its start.
    void enter(Stage stage, menus::GuestView m) {
        stage_ = stage;
        std::printf("WATCH stage %s at game frame %d, %d game frames in, controllers %02x\n", stageName(),
                    m.s16(game::gameFrameCounter), frame_, m.u8(game::controllerPresentMask));
        std::fflush(stdout);
    }

    // The mode has started: its line, and the driver lets port 0 go.
    void arrive(menus::GuestView m) {
        enter(Stage::Arrived, m);
        namespace rs = game::race_session;
        const uint32_t session = game::raceSession;
        if (mode_.goal == Goal::Training) {
            std::printf("WATCH training started: lesson %u, course %d, racers %u, laps %d\n",
                        m.u8(session + rs::trainingFlag), m.s16(session + rs::courseId),
                        m.u8(session + rs::activeRacerCount), m.s16(session + rs::lapTotal));
        } else if (mode_.goal == Goal::Shop) {
            std::printf("WATCH shop opened: game mode %u, money %d\n",
                        m.u8(game::frontEndSession + game::front_end_session::gameMode),
                        m.s32(game::racePlayerRecord(0) + game::race_player::money));
        } else if (mode_.goal == Goal::Credits) {
            std::printf("WATCH credits started: course %d, the player's place %d, credits flag %u\n",
                        m.s16(session + rs::courseId),
                        static_cast<int8_t>(m.u8(game::racePlayerRecord(0) + game::race_player::rank)) + 1,
                        m.u8(game::pendingEndingCreditsFlag));
        }
        std::fflush(stdout);
    }

    void reportRace(menus::GuestView m) const {
        const uint32_t racers = m.u8(game::raceSession + game::race_session::activeRacerCount);
        int players = 0;
        for (uint32_t r = 0; r < racers && r < 4; ++r) {
            players += m.u8(game::racePlayerRecord(r) + game::race_player::cpuControlled) == 0 ? 1 : 0;
        }
        std::printf("WATCH race started: game mode %u, %u players, %u racers, players' racers %d\n",
                    m.u8(game::frontEndSession + game::front_end_session::gameMode),
                    m.u8(game::raceSession + game::race_session::playerCount), racers, players);
        std::fflush(stdout);
    }

    WatchMode mode_;
    menus::RaceRoute race_;
    Stage stage_ = Stage::Boot;
    int frame_ = 0;
};

// What the route saw at its last step, for the report SIGUSR1 asks for:
// written by the guest thread that reads the controllers, read by the
// reporting thread.
struct Seen {
    std::atomic<const char*> stage{"boot"};
    std::atomic<uint64_t> reads{0};
    std::atomic<int> route_frame{0};
    std::atomic<int> game_frame{-1};
    std::atomic<uint32_t> controllers{0};
    std::atomic<uint32_t> screen_task{0};
    std::atomic<uint32_t> main_menu_task{0};
    std::atomic<uint32_t> race_flow{0};
};

struct Driver {
    WatchMode mode;
    Route route{mode};
    std::atomic<uint8_t*> rdram{nullptr};
    // Only the guest thread that reads the controllers touches these; guest
    // threads run one at a time.
    int16_t last_frame = -1;
    bool started = false;
    std::array<uint16_t, 4> pads{};
    Seen seen{};
};

// Never destroyed: the reporting thread may read it while the process ends.
Driver* g_driver = nullptr;

void note_step(Seen& seen, const Route& route, menus::GuestView m) {
    seen.stage.store(route.stageName());
    seen.route_frame.store(route.frames());
    seen.game_frame.store(m.s16(game::gameFrameCounter));
    seen.controllers.store(m.u8(game::controllerPresentMask));
    seen.screen_task.store(menus::taskPhase(m, game::kScreenTask));
    seen.main_menu_task.store(menus::taskPhase(m, game::kMainMenuTask));
    seen.race_flow.store(menus::taskPhase(m, game::kRaceFlowTask));
}

void report_seen(const Seen& seen) {
    std::printf(
        "WATCH waiting: stage %s, controller reads %llu, route frame %d, game frame %d, controllers %02x, "
        "connected ports %02x, screen task 0x%08x, main menu task 0x%08x, race flow 0x%08x\n",
        seen.stage.load(), static_cast<unsigned long long>(seen.reads.load()), seen.route_frame.load(),
        seen.game_frame.load(), seen.controllers.load(), phc::shell::connected_ports(), seen.screen_task.load(),
        seen.main_menu_task.load(), seen.race_flow.load());
    std::fflush(stdout);
}

// SIGUSR1's handler only writes a byte to this pipe; a thread of its own
// reads it and prints the report.
int g_report_pipe[2] = {-1, -1};

void ask_for_report(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_report_pipe[1], &byte, 1);
    errno = saved;
}

void start_reporting(const Seen& seen) {
    // The handler's end never blocks: a flood of requests drops the extra
    // ones.
    if (pipe2(g_report_pipe, O_CLOEXEC) != 0 || fcntl(g_report_pipe[1], F_SETFL, O_NONBLOCK) != 0) {
        std::perror("watch: no pipe for the SIGUSR1 report");
        return;
    }
    std::thread([&seen] {
        char byte = 0;
        while (true) {
            const ssize_t got = read(g_report_pipe[0], &byte, 1);
            if (got == 1) {
                report_seen(seen);
            } else if (got == 0 || errno != EINTR) {
                return;
            }
        }
    }).detach();
    struct sigaction action {};
    action.sa_handler = &ask_for_report;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
}

void driver_enter(uint8_t* rdram) { g_driver->rdram.store(rdram); }

uint8_t driver_ports() { return static_cast<uint8_t>((1u << g_driver->mode.players) - 1u); }

// The person brings one device, for port 0; the driver plays the others, so
// the engine's player assignment has no second device to wait for.
uint64_t driver_players_to_assign(uint64_t) { return 1; }

bool driver_read(int port, uint16_t* buttons, float* x, float* y) {
    Driver& d = *g_driver;
    const uint8_t* rdram = d.rdram.load();
    if (port < 0 || port >= static_cast<int>(d.mode.players) || rdram == nullptr) {
        return false;
    }
    // Every read of the controllers asks for port 0 first: a new game frame
    // since the last read takes the route one step on.
    const menus::GuestView m{rdram};
    d.seen.reads.fetch_add(1);
    if (port == 0 && (!d.started || m.s16(game::gameFrameCounter) != d.last_frame)) {
        d.started = true;
        d.last_frame = m.s16(game::gameFrameCounter);
        d.pads = d.route.next(m);
        note_step(d.seen, d.route, m);
    }
    if (d.route.arrived() && port == 0) {
        return false;
    }
    *buttons = d.pads[static_cast<size_t>(port)];
    *x = 0.0f;
    *y = 0.0f;
    return true;
}

// The VI Thread's speed, from --speed.
int g_speed = 1;

// Takes the watch options out of the arguments; false with a message on a
// bad one.
bool take_mode(std::vector<char*>& args, WatchMode& mode, std::string& error) {
    std::vector<char*> rest;
    std::string chosen;
    bool onePlayer = false;
    bool playersGiven = false;
    bool speedGiven = false;
    const auto choose = [&](const std::string& arg) {
        if (!chosen.empty()) {
            error = "one mode at a time, not " + chosen + " and " + arg;
            return false;
        }
        chosen = arg;
        return true;
    };
    // The value after `arg`, one digit from `low` to `high`; with `given`,
    // the option is refused a second time.
    const auto digit = [&](const std::string& arg, const std::string& value, char low, char high, int& out,
                           bool* given) {
        if (value.size() != 1 || value[0] < low || value[0] > high) {
            error = arg + " takes " + low + " to " + high + ", not " + value;
            return false;
        }
        if (given != nullptr && *given) {
            error = arg + " twice";
            return false;
        }
        if (given != nullptr) {
            *given = true;
        }
        out = value[0] - '0';
        return true;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string arg = args[i];
        const bool valued = arg == "--players" || arg == "--challenge" || arg == "--speed";
        if (valued && i + 1 >= args.size()) {
            error = arg + " needs a value";
            return false;
        }
        if (arg == "--players") {
            int players = 0;
            if (!digit(arg, args[++i], '1', '4', players, &playersGiven)) {
                return false;
            }
            mode.players = static_cast<uint32_t>(players);
            continue;
        }
        if (arg == "--speed") {
            if (!digit(arg, args[++i], '1', static_cast<char>('0' + sped_vi_clock::kFastest), g_speed, &speedGiven)) {
                return false;
            }
            continue;
        }
        if (arg == "--challenge") {
            if (!digit(arg, args[++i], '0', '2', mode.raceType, nullptr)) {
                return false;
            }
            mode.option = menus::kChallengeOption;
        } else if (arg == "--time-trial") {
            mode.option = menus::kTimeTrialOption;
        } else if (arg == "--training") {
            mode.goal = Goal::Training;
        } else if (arg == "--shop") {
            mode.option = menus::kShopOption;
            mode.goal = Goal::Shop;
        } else if (arg == "--credits") {
            mode.goal = Goal::Credits;
        } else {
            rest.push_back(args[i]);
            continue;
        }
        if (!choose(arg)) {
            return false;
        }
        onePlayer = true;
    }
    if (mode.players > 1 && onePlayer) {
        error = chosen + " is for one player";
        return false;
    }
    args = rest;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv + 1, argv + argc);
    WatchMode mode;
    std::string error;
    if (!take_mode(args, mode, error)) {
        std::fprintf(stderr, "watch: %s\n", error.c_str());
        return 2;
    }
    phc::shell::GameIdentity identity = phc::shell::build_identity();
    if (const char* digest = std::getenv("PHC_WATCH_ROM_XXH3")) {
        identity.rom_digest = std::strtoull(digest, nullptr, 16);
        identity.module_rom_digest = identity.rom_digest;
    }
    if (g_speed != 1) {
        sped_vi_clock::install(g_speed);
    }
    g_driver = new Driver{mode};
    start_reporting(g_driver->seen);
    phc::shell::set_pad_driver({&driver_enter, &driver_ports, &driver_read, &driver_players_to_assign});
    phc::shell::set_file_dialog(
        {phc::first_run::init_rom_dialog, phc::first_run::pick_rom_file, phc::first_run::quit_rom_dialog});
    reluxui::file::set_file_dialog_runner(&phc::native_dialog::run_ui_open_dialog);
    const char* blank = std::getenv("PHC_WATCH_BLANK_WINDOW");
    if (blank == nullptr || std::strcmp(blank, "1") != 0) {
        phc::shell::set_render_context_factory(&reluxui::renderer::create_render_context);
    }
    std::vector<char*> shell_args{argv[0]};
    shell_args.insert(shell_args.end(), args.begin(), args.end());
    shell_args.push_back(nullptr);
    return phc::shell::run_program(static_cast<int>(shell_args.size()) - 1, shell_args.data(), identity);
}
