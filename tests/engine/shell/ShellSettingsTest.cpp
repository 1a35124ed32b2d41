// The shell's start-up settings and small host hooks: the command line, the
// user data folder, the resolution override, the savestate keys, the connected
// ports, the presentation mode, thread names, the remembered ROM, the game
// entry and the engine record.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "engine/module/GameModule.h"
#include "engine/shell/Seams.h"
#include "engine/shell/Shell.h"
#include "librelux/src/runtime/Runtime.h"
#include "reluxinput/ReluxInput.h"
#include "tests/fixtures/TempFolder.h"

namespace {

namespace fs = std::filesystem;
namespace shell = phc::shell;
using phc::test::TempFolder;

// The table pins a strict left-to-right reading in which a later value replaces an earlier one. A
// bare argument and --rom fill the same slot, so "--rom a.z64 b.z64" ends as /start/b.z64 and
// "b.z64 --rom /abs/a.z64" as /abs/a.z64. An option whose value is missing at the end leaves its
// path empty, and unknown options are skipped without an error.
TEST(CommandLine, ArgumentsAreReadLeftToRightAndMadeAbsolute) {
    // The working folder is handed to the parser as an argument, so the expected paths do not
    // depend on where the test runs. Relative names are joined to it, while an absolute one such
    // as /abs/a.z64 stays as given.
    const fs::path cwd = "/start";
    struct Case {
        std::vector<std::string> arguments;
        // The first --version or --help ends the reading. In the row "--frontend-preview --version
        // late.z64" the preview flag read before it is kept, but late.z64 is not taken as the ROM.
        shell::CommandLine::Exit exit;
        bool preview;
        // An empty string stands for a path that was not given, since fs::path("") equals a
        // default-made path.
        std::string module, rom, validate, build;
    };
    using Exit = shell::CommandLine::Exit;
    const Case cases[] = {
        {{}, Exit::None, false, "", "", "", ""},
        {{"--version", "--help"}, Exit::Version, false, "", "", "", ""},
        {{"--help", "--version"}, Exit::Help, false, "", "", "", ""},
        {{"game.z64"}, Exit::None, false, "", "/start/game.z64", "", ""},
        {{"--rom"}, Exit::None, false, "", "", "", ""},
        {{"--rom", "a.z64", "b.z64"}, Exit::None, false, "", "/start/b.z64", "", ""},
        {{"b.z64", "--rom", "/abs/a.z64"}, Exit::None, false, "", "/abs/a.z64", "", ""},
        {{"--unknown", "--frontend-preview"}, Exit::None, true, "", "", "", ""},
        {{"--module", "m.so", "--module", "n.so"}, Exit::None, false, "/start/n.so", "", "", ""},
        {{"--validate-module", "v.so", "--build-module", "r.z64"},
         Exit::None,
         false,
         "",
         "",
         "/start/v.so",
         "/start/r.z64"},
        {{"--frontend-preview", "--version", "late.z64"}, Exit::Version, true, "", "", "", ""},
        {{"-x", "--module"}, Exit::None, false, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const shell::CommandLine line = shell::parse_command_line(c.arguments, cwd);
        EXPECT_EQ(line.exit, c.exit);
        EXPECT_EQ(line.frontend_preview, c.preview);
        EXPECT_EQ(line.module_path, fs::path(c.module));
        EXPECT_EQ(line.rom_path, fs::path(c.rom));
        EXPECT_EQ(line.validate_path, fs::path(c.validate));
        EXPECT_EQ(line.build_rom_path, fs::path(c.build));
    }
}

// The option works before and after the ROM, and the argument that follows it is still read as the
// ROM. If it took a value, "--verbose game.z64" would lose its ROM path.
TEST(CommandLine, VerboseAsksForInfoLinesAndTakesNoValue) {
    const struct {
        std::vector<std::string> arguments;
        bool verbose;
        const char* rom;
    } cases[] = {
        {{"game.z64"}, false, "/start/game.z64"},
        {{"--verbose", "game.z64"}, true, "/start/game.z64"},
        {{"game.z64", "--verbose"}, true, "/start/game.z64"},
        {{"--verbose"}, true, ""},
        {{"--verbose=1", "game.z64"}, false, "/start/game.z64"},  // an unknown option, ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const shell::CommandLine line = shell::parse_command_line(c.arguments, "/start");
        EXPECT_EQ(line.verbose, c.verbose);
        EXPECT_EQ(line.rom_path, fs::path(c.rom));
        // Asking for info lines is no informational option: the start goes on, unlike with
        // --version or --help.
        EXPECT_EQ(line.exit, shell::CommandLine::Exit::None);
    }
}

// The order the cases pin is PHC_USER_DATA_DIR, then runtime-data in a build folder, then
// XDG_DATA_HOME, then HOME. The XDG and HOME rules add their own subfolders, while the explicit
// folder and APP_FOLDER_PATH are used as they are. An explicit variable that is set but empty does
// not fall through to HOME: it gives an empty path, the case in which the program refuses to
// start.
TEST(UserDataFolder, FirstMatchingRuleWins) {
    TempFolder plain;
    TempFolder developer;
    // An empty file is enough, as the rule needs the cache file to be there together with a
    // runtime-data folder. Either rule below it applies when one of the two is absent, as the
    // folder named half shows.
    TempFolder::write_text(developer / "CMakeCache.txt", "");
    fs::create_directories(developer / "runtime-data");
    TempFolder half;  // a build folder without its runtime-data
    TempFolder::write_text(half / "CMakeCache.txt", "");

    using Env = std::map<std::string, std::string>;
    struct Case {
        const char* what;
        // Points at one of the three folders above, which must outlive the table because their
        // paths are also used in the expected values.
        const TempFolder* app;
        // Stands in for the process environment, so no case changes real variables or depends on
        // the machine's own.
        Env environment;
        fs::path expected;
    };
    const Case cases[] = {
        {"explicit folder", &developer, {{"PHC_USER_DATA_DIR", "/data"}, {"HOME", "/home/p"}}, "/data"},
        {"explicit but empty", &plain, {{"PHC_USER_DATA_DIR", ""}, {"HOME", "/home/p"}}, ""},
        {"relative explicit", &plain, {{"PHC_USER_DATA_DIR", "rel"}}, plain.path() / "rel"},
        {"development tree", &developer, {{"XDG_DATA_HOME", "/xdg"}}, developer.path() / "runtime-data"},
        {"cache without runtime-data", &half, {{"XDG_DATA_HOME", "/xdg"}}, "/xdg/PowderhopCrew"},
        {"empty XDG falls to HOME",
         &plain,
         {{"XDG_DATA_HOME", ""}, {"HOME", "/home/p"}},
         "/home/p/.local/share/PowderhopCrew"},
        {"APP_FOLDER_PATH last", &plain, {{"APP_FOLDER_PATH", "/apps/phc"}}, "/apps/phc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An absent name must give nullopt and not an empty string, because the rules tell the two
        // apart: an empty PHC_USER_DATA_DIR ends the search, an absent one lets it go on.
        // Capturing the case by reference is fine, as the lookup is used within this pass of the
        // loop.
        const shell::Environment environment = [&](const char* name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            if (found == c.environment.end())
                return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(shell::choose_user_data_folder(c.app->path(), environment), c.expected);
    }
}

// The text is lower-cased and then compared whole, so "720P" becomes "720p" and matches, while "
// 720p" and "720p " keep their space and give Auto. Plausible sizes outside the list, such as
// 1440p, give Auto as well.
TEST(ResolutionOverride, ValuesAreLowerCasedAndUnknownOnesGiveAuto) {
    using corevisor::renderer::Resolution;
    const std::pair<const char*, Resolution> cases[] = {
        {"1x", Resolution::Original}, {"ORIGINAL", Resolution::Original},
        {"720", Resolution::R720p},   {"720P", Resolution::R720p},
        {"1080", Resolution::R1080p}, {"1080p", Resolution::R1080p},
        {"2160", Resolution::R2160p}, {"2160p", Resolution::R2160p},
        {"4K", Resolution::R2160p},   {"1440p", Resolution::Auto},
        {"480p", Resolution::Auto},   {" 720p", Resolution::Auto},
        {"720p ", Resolution::Auto},  {"", Resolution::Auto},
    };
    for (const auto& [text, expected] : cases) {
        // The quotes make leading and trailing spaces visible in a failure message.
        EXPECT_EQ(shell::resolution_from_text(text), expected) << '"' << text << '"';
    }
}

// The steps are one sequence, not separate cases: each result depends on the keys of the step
// before. F5 saves at step 0, does nothing at step 1 because it was already down, and saves again
// at step 3 because step 2 released it. Inserting or reordering rows changes what counts as a new
// press.
TEST(SavestateKeys, EdgesAreJudgedBeforeTheHeldStateIsKept) {
    struct Step {
        shell::SavestateKeys keys;
        bool save, load, dev_capture, dev_restore;
    };
    shell::SavestateKeys f5;
    f5.f5 = true;
    shell::SavestateKeys f8 = {};
    f8.f8 = true;
    shell::SavestateKeys ctrl_f5 = f5;
    ctrl_f5.ctrl = true;
    shell::SavestateKeys alt_f8 = f8;
    alt_f8.alt = true;
    shell::SavestateKeys captured_f5 = f5;
    captured_f5.ui_capture = true;
    shell::SavestateKeys ctrl_f6 = {};
    ctrl_f6.ctrl = true;
    ctrl_f6.f6 = true;
    shell::SavestateKeys f7_alone = {};
    f7_alone.f7 = true;
    const Step steps[] = {
        {f5, true, false, false, false},                                                  // press
        {f5, false, false, false, false},                                                 // held: no second save
        {{}, false, false, false, false},                                                 // release
        {f5, true, false, false, false},                                                  // new press
        {ctrl_f5, false, false, false, false},                                            // Ctrl blocks
        {f8, false, true, false, false},           {alt_f8, false, false, false, false},  // Alt blocks
        {captured_f5, false, false, false, false},  // a text field has the keyboard
        {ctrl_f6, false, false, true, false},       // development capture instead
        {f7_alone, false, false, false, false},     // F7 without Ctrl is nothing
    };
    // One object lives through the whole table because it keeps the previous key state. A new one
    // for each step would take the held F5 of step 1 for another press.
    shell::SavestateKeyEdges edges;
    for (size_t i = 0; i < std::size(steps); ++i) {
        // The index names the failing step, as the key sets themselves have no readable form here.
        SCOPED_TRACE(i);
        const shell::SavestateKeyActions actions = edges.update(steps[i].keys);
        EXPECT_EQ(actions.quick_save, steps[i].save);
        EXPECT_EQ(actions.quick_load, steps[i].load);
        EXPECT_EQ(actions.dev_capture, steps[i].dev_capture);
        EXPECT_EQ(actions.dev_restore, steps[i].dev_restore);
    }
}

// The mask has one low bit for each controller: 2 gives binary 11 (0x3) and 3 gives 111 (0x7).
// Port 0 stays connected with no controller at all, and counts above four are held at 0xF, as 7
// shows.
TEST(ConnectedPorts, SinglePlayerMaskFollowsTheControllerCount) {
    const std::pair<int, uint8_t> cases[] = {{0, 0x1}, {1, 0x1}, {2, 0x3}, {3, 0x7}, {4, 0xF}, {7, 0xF}};
    for (const auto& [controllers, mask] : cases) {
        EXPECT_EQ(shell::single_player_port_mask(controllers), mask) << controllers;
    }
}

TEST(ConnectedPorts, PortsOutsideTheMaskAndOutsideZeroToThreeGiveNothing) {
    // The default input model is single-player with no controller: port 0 only.
    shell::update_connected_ports();
    // The mask is stored by the update call above and read back here, so that call has to come
    // first.
    EXPECT_EQ(shell::connected_ports(), 0x1);
    EXPECT_TRUE(shell::single_player_ports());
    // Ports 1 and 3 exist but lie outside the mask, while 4 and -1 are no ports at all; both kinds
    // answer 0.
    const std::pair<int, uint64_t> devices[] = {{0, 0x100000001ull}, {1, 0}, {3, 0}, {4, 0}, {-1, 0}};
    for (const auto& [port, info] : devices) {
        EXPECT_EQ(shell::get_connected_device_info(port), info) << port;
    }
    // The outputs start with values an idle pad does not give, so the zeros below prove that
    // get_input wrote them.
    uint16_t buttons = 0xFFFF;
    float x = 5.0f, y = 5.0f;
    EXPECT_TRUE(shell::get_input(0, &buttons, &x, &y));
    EXPECT_EQ(buttons, 0);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    // Set again, because the successful read above has already cleared it and a call that wrote
    // nothing would pass.
    buttons = 0xFFFF;
    EXPECT_FALSE(shell::get_input(1, &buttons, &x, &y));
    EXPECT_EQ(buttons, 0) << "an unconnected port reads cleared";
    EXPECT_FALSE(shell::get_input(4, &buttons, &x, &y));
    EXPECT_FALSE(shell::get_input(-1, &buttons, &x, &y));
    shell::set_rumble(7, true);  // ignored, no crash
    shell::set_rumble(-3, false);
}

// The game reads which controllers are present once, at its controller
// start-up: a game started by the VI Thread's first ticks before the main
// loop's first update (which a loaded machine delays) would find none and
// never read a pad. So the ticks choose the game only once the connected
// ports are known. Run in a fresh process of this program (the death test's
// "threadsafe" style runs it anew), where nothing stored the ports or chose
// the game before.
TEST(ConnectedPortsDeathTest, TheViTicksStartTheGameOnlyOnceTheMainLoopStoredTheConnectedPorts) {
    // googletest puts its flags back after each test, so this style does not carry over to other
    // death tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Asking for the game id before one is chosen throws, so the lambda turns that into an empty
    // optional that can be tested as yes or no.
    const auto chosen = [] {
        try {
            return std::optional<std::u8string>(relux::current_game_id());
        } catch (const std::bad_optional_access&) {
            return std::optional<std::u8string>();
        }
    };
    // The block runs in the child process, and the parent checks its exit code and its standard
    // error. Two ticks come before the ports are stored and must choose nothing; the third, after
    // the update, must choose the game. The pattern is anchored at the start, so other output
    // ahead of the "chosen" line fails the test too.
    EXPECT_EXIT(
        {
            shell::vi_callback();
            shell::vi_callback();
            if (chosen()) {
                std::fprintf(stderr, "a game was chosen before the ports were known\n");
                // Code 1 differs from the expected 0 and so fails the test. _Exit ends the child
                // without running static destructors or exit handlers.
                std::_Exit(1);
            }
            shell::update_connected_ports();
            shell::vi_callback();
            std::fprintf(stderr, "chosen: %s\n", chosen() ? reinterpret_cast<const char*>(chosen()->c_str()) : "none");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "^chosen: powderhopcrew.n64.us\n");
}

// A development program's pad driver holds ports 0 and 2 connected: port 2
// reads what the driver answers even though the input model is single-player
// (whose other ports read idle), port 0 is left to the input model, and port
// 1 stays unconnected. Without the driver the mask is port 0 alone again.
TEST(ConnectedPorts, APadDriverHoldsItsPortsAndAnswersThemBeforeTheInputModel) {
    shell::PadDriver driver;
    // 0x5 is binary 101, so bits 0 and 2 mark those two ports as connected.
    driver.ports = [] { return uint8_t{0x5}; };
    // Returning false means the driver has no answer and get_input goes on to the input model.
    // That is how port 0 reads idle although the driver holds it connected.
    driver.read = [](int port, uint16_t* buttons, float* x, float* y) {
        if (port != 2)
            return false;
        *buttons = 0x8400;
        *x = 0.25f;
        *y = -0.5f;
        return true;
    };
    // The driver must be set before the update, which is where its ports enter the stored mask.
    shell::set_pad_driver(driver);
    shell::update_connected_ports();
    EXPECT_EQ(shell::connected_ports(), 0x5);
    // Two ports are connected, yet the mode stays single-player, because a driver's ports do not
    // change the input model's mode.
    EXPECT_TRUE(shell::single_player_ports());
    struct Read {
        int port;
        bool given;
        uint16_t buttons;
        float x, y;
    };
    const Read reads[] = {
        {0, true, 0, 0.0f, 0.0f},         // the input model's idle pad
        {1, false, 0, 0.0f, 0.0f},        // not connected
        {2, true, 0x8400, 0.25f, -0.5f},  // the driver's
        {3, false, 0, 0.0f, 0.0f},        // not connected
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.port);
        // Filled anew for each port, so an output left over from the port before cannot pass as an
        // answer.
        uint16_t buttons = 0xFFFF;
        float x = 5.0f, y = 5.0f;
        EXPECT_EQ(shell::get_input(r.port, &buttons, &x, &y), r.given);
        EXPECT_EQ(buttons, r.buttons);
        EXPECT_EQ(x, r.x);
        EXPECT_EQ(y, r.y);
    }
    EXPECT_EQ(shell::get_connected_device_info(2), 0x100000001ull);
    // The driver is shared by the whole process, so an empty one is put back for the tests that
    // follow. The mask keeps the old ports until the next update.
    shell::set_pad_driver({});
    shell::update_connected_ports();
    EXPECT_EQ(shell::connected_ports(), 0x1);
    uint16_t buttons = 0xFFFF;
    float x = 5.0f, y = 5.0f;
    EXPECT_FALSE(shell::get_input(2, &buttons, &x, &y));
    shell::pad_driver().enter(nullptr);  // the default takes the memory and does nothing
}

// The player count the game takes goes to the input model less the players a
// pad driver plays: without a driver three players are an assignment of
// three; a driver that plays one of them leaves an assignment of two, and of
// a count of two it leaves one player, the input model's single-player mode
// (no assignment to wait for).
TEST(ConnectedPorts, APadDriverLeavesTheInputModelOnlyThePlayersItDoesNotPlay) {
    struct Case {
        bool driven;
        uint64_t count;
        bool assignment;
        uint64_t assigned;
    };
    const Case cases[] = {
        {false, 3, true, 3},
        {true, 3, true, 2},
        {true, 2, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.driven << " " << c.count);
        // Clears the assignment and player mode that the previous case left in the input model.
        reluxinput::reset_for_tests();
        shell::PadDriver driver;
        // Takes the count the game asked for and returns what is left for the input model: 3
        // becomes 2, and 2 becomes 1.
        driver.players_to_assign = [](uint64_t count) { return count - 1; };
        shell::set_pad_driver(c.driven ? driver : shell::PadDriver{});
        shell::request_player_count(c.count);
        // The request is only pending until this call applies it, so the checks have to come after
        // both.
        reluxinput::players::apply_pending_game_player_count();
        EXPECT_EQ(reluxinput::playerassignment::is_game_assignment_active(), c.assignment);
        EXPECT_EQ(reluxinput::players::is_single_player_mode(), !c.assignment);
        // The number of players to assign has a meaning only while an assignment is active; in
        // single-player mode it is not looked at.
        if (c.assignment) {
            EXPECT_EQ(reluxinput::players::get_assignment_max_number_of_players(), c.assigned);
        }
    }
    // Both the driver and the input model outlive this test, so each is put back to its default.
    shell::set_pad_driver({});
    reluxinput::reset_for_tests();
}

// A null text, meaning no choice was made, gives Console without a warning. Unlike the resolution
// override, case matters here: "Console" gives the same mode but is reported as unknown.
TEST(PresentationMode, OnlyTheExactNamesAreKnown) {
    using corevisor::renderer::PresentationMode;
    const std::pair<const char*, PresentationMode> cases[] = {
        {nullptr, PresentationMode::Console},
        {"console", PresentationMode::Console},
        {"skip-buffering", PresentationMode::SkipBuffering},
        {"present-early", PresentationMode::PresentEarly},
        {"Console", PresentationMode::Console},
        {"fast", PresentationMode::Console},
    };
    for (const auto& [text, mode] : cases) {
        // Capturing starts before the call because the warning is written during it, and each case
        // opens and closes its own capture.
        testing::internal::CaptureStderr();
        EXPECT_EQ(shell::presentation_mode_from(text), mode);
        const std::string warning = testing::internal::GetCapturedStderr();
        // The null test comes first, so the comparisons after it do not build a std::string from a
        // null pointer.
        const bool known = text == nullptr || std::string(text) == "console" || std::string(text) == "skip-buffering" ||
                           std::string(text) == "present-early";
        // For a null text known is true, so the branch that builds a string from it is not
        // evaluated.
        EXPECT_EQ(warning, known ? "" : "Unknown PHC_PRESENT_MODE='" + std::string(text) + "'; using console.\n");
    }
    EXPECT_STREQ(shell::presentation_mode_name(PresentationMode::PresentEarly), "present-early");
}

// The id is printed as a signed number after "N64-", so -1 gives a double dash and not a large
// unsigned value.
TEST(HostHooks, GameThreadNamesCarryTheSignedGuestId) {
    OSThread_t thread{};
    thread.id = 7;
    EXPECT_EQ(shell::get_game_thread_name(&thread), "N64-7");
    thread.id = -1;
    EXPECT_EQ(shell::get_game_thread_name(&thread), "N64--1");
}

TEST(HostHooks, MessageBoxAndUnknownMicrocodeGoToStandardError) {
    testing::internal::CaptureStderr();
    shell::message_box("Failed to allocate memory!");
    // The task's first word is its type, here 2, and the other words are zero. An unknown type
    // gives a null microcode and a line naming the number.
    uint32_t task[16] = {2};
    EXPECT_EQ(shell::get_rsp_microcode(reinterpret_cast<const OSTask*>(task)), nullptr);
    // Both messages fall into one capture, so the comparison also checks their order.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[runtime] Failed to allocate memory!\nUnknown RSP task type: 2\n");
}

TEST(RememberedRom, RoundTripsThroughTheCrashSafeReplacement) {
    TempFolder data;
    // A folder where nothing was remembered gives an empty path, not an error.
    EXPECT_TRUE(shell::remembered_rom(data.path()).empty());
    ASSERT_TRUE(shell::remember_rom(data.path(), "/roms/first.z64"));
    // The second write is what creates a previous copy: it replaces the first path, which the last
    // check then expects to read.
    ASSERT_TRUE(shell::remember_rom(data.path(), "/roms/second.z64"));
    // The file holds the path and a line end; the reader must strip the line end for the next
    // check to match.
    EXPECT_EQ(TempFolder::read_text(data / "last_rom_path.txt"), "/roms/second.z64\n");
    EXPECT_EQ(shell::remembered_rom(data.path()), fs::path("/roms/second.z64"));
    // The temporary name must be gone once the replacement is finished.
    EXPECT_FALSE(fs::exists(data / "last_rom_path.txt.temp"));
    // A lost target leaves the previous copy to read.
    fs::remove(data / "last_rom_path.txt");
    // The reader falls back to the copy from before the last write, so the first path comes back
    // and not the second.
    EXPECT_EQ(shell::remembered_rom(data.path()), fs::path("/roms/first.z64"));
}

TEST(SupportedGame, TheEntryKeepsTheDefaultAddressAndTracedEntry) {
    // Stops the test here if the list is empty, as the next line takes its first entry.
    ASSERT_EQ(shell::supported_games.size(), 1u);
    const relux::GameEntry& entry = shell::supported_games[0];
    // This is the 32-bit address 0x80000400 with its sign bit extended to 64 bits. The function
    // returns it signed and the entry holds it unsigned, hence the two forms.
    EXPECT_EQ(get_entrypoint_address(), int64_t(0xFFFFFFFF80000400ull));
    EXPECT_EQ(entry.entrypoint_address, 0xFFFFFFFF80000400ull);
    EXPECT_EQ(entry.internal_name, "POWDERHOP CREW");
    EXPECT_EQ(entry.display_name, "Powderhop Crew");
    EXPECT_TRUE(entry.game_id == u8"powderhopcrew.n64.us");
    EXPECT_TRUE(entry.mod_game_id.empty());
    EXPECT_EQ(entry.save_type, relux::SaveType::None);
    // The entry names the shell's own wrapper, which aborts if no module is loaded, as the death
    // test below checks.
    EXPECT_EQ(entry.entrypoint, &shell::traced_entrypoint);
    // A build configured without a digest carries 0 here.
    EXPECT_EQ(entry.rom_hash, relux::supported_rom_digest().value_or(0));
}

TEST(SupportedGame, EngineRecordCarriesTheEngineHandlers) {
    const PhcEngineApiV1 api = shell::make_engine_api();
    EXPECT_EQ(api.version, 1u);
    EXPECT_EQ(api.struct_size, 32u);
    // The record must point at the engine's own dmem array, so that a module and the engine work
    // on the same memory.
    EXPECT_EQ(api.rsp_dmem, static_cast<void*>(dmem));
    EXPECT_NE(api.jump_table_error, nullptr);
    EXPECT_EQ(api.continuation_enter, &shell::enter_game_function);
}

// Each call aborts, so each runs in a child process. A null function name is printed as "unknown",
// and addresses are padded to eight hex digits, so 1 appears as 0x00000001.
TEST(SupportedGameDeathTest, FaultsAndAMissingModuleAbortWithTheirMessage) {
    EXPECT_DEATH(shell::report_jump_table_error(nullptr, 0x80001234u, 0x8000ABCDu),
                 "Jump table error in unknown: jtbl 0x80001234, target 0x8000ABCD");
    EXPECT_DEATH(shell::report_jump_table_error("updateThing", 1, 2),
                 "Jump table error in updateThing: jtbl 0x00000001, target 0x00000002");
    // Null arguments are enough because the missing module is reported before they matter. The
    // check relies on no module having been loaded in this test program.
    EXPECT_DEATH(shell::traced_entrypoint(nullptr, nullptr), "Fatal: No game module loaded in split-runtime engine.");
}

}  // namespace
