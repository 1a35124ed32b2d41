// The engine program run as players and scripts run it: the informational
// options, the validate mode on the loader's fixture modules, and the start-up
// failures that end before a window opens, each with its exact lines and exit
// code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/module/GameModule.h"
#include "engine/shell/Shell.h"
#include "librelux/src/rom/Rom.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/SyntheticRom.h"
#include "tests/fixtures/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using phc::test::ChildResult;
using phc::test::EnvironmentChanges;
using phc::test::run_child;
using phc::test::TempFolder;

const std::string kEngine = PHC_ENGINE_PROGRAM;
const fs::path kFixtures = PHC_FIXTURE_MODULE_DIR;

// The engine's refusal of a module built for another ROM than the one this
// tree is configured for (no digest configured: 0).
std::string wrong_rom_line(const char* prefix, uint64_t built_for) {
    char text[200];
    std::snprintf(text, sizeof text, "%sWRONG_ROM: Module was built for ROM hash 0x%016llX, expected 0x%016llX\n",
                  prefix, static_cast<unsigned long long>(built_for),
                  static_cast<unsigned long long>(relux::supported_rom_digest().value_or(0)));
    return text;
}

// The first-run setup's lines when it has no ROM and no display to ask for one.
const std::string kFirstRunWithoutRomOrDisplay =
    "[FIRST-RUN] Please select your Powderhop Crew (USA) ROM to generate the local game module...\n"
    "[FIRST-RUN] No ROM selected. Pass one: PowderhopCrewEngine <path-to-rom>\n"
    "[FIRST-RUN] Setup closed before a module was installed. Exiting cleanly.\n";

// A program run that must not depend on the machine's own folders or display;
// its info lines print, as these tests read them.
EnvironmentChanges clean_environment(const std::string& data_folder) {
    return {{"PHC_USER_DATA_DIR", data_folder},
            {"PHC_GAME_MODULE", std::nullopt},
            {"PHC_ROM_PATH", std::nullopt},
            {"PHC_SAVESTATES", std::nullopt},
            {"PHC_P2_CYCLES", std::nullopt},
            {"PHC_RESOLUTION", std::nullopt},
            {"SDL_VIDEODRIVER", "dummy"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"PHC_VERBOSE", "1"}};
}

TEST(ShellProgram, InformationalOptionsPrintAndStopAtOnce) {
    const std::string version = std::string("Powderhop Crew Reluxed 0.9.0\ncommit ");
    const std::string usage = std::string(phc::shell::kUsage) + "\n";
    struct Case {
        std::vector<std::string> arguments;
        bool version;
    };
    const Case cases[] = {{{"--version"}, true},
                          {{"--version", "--help"}, true},
                          {{"--help"}, false},
                          {{"--help", "--version"}, false},
                          {{"--frontend-preview", "--help", "--validate-module"}, false}};
    for (const Case& c : cases) {
        std::vector<std::string> arguments{kEngine};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ChildResult result = run_child(arguments, clean_environment(""));
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.err, "");
        if (c.version) {
            EXPECT_EQ(result.out.rfind(version, 0), 0u) << result.out;
            EXPECT_EQ(phc::test::lines_of(result.out).size(), 2u);
        } else {
            EXPECT_EQ(result.out, usage);
        }
    }
}

TEST(ShellProgram, ValidateModeReportsEachFixtureWithItsLineAndCode) {
    // The mode works without a data folder: an empty PHC_USER_DATA_DIR would
    // end any other start.
    TempFolder scratch;
    const fs::path writable = scratch / "writable.so";
    fs::copy_file(kFixtures / "good.so", writable);
    fs::permissions(writable, fs::perms::group_write, fs::perm_options::add);
    const fs::path missing = scratch / "missing.so";

    const std::optional<uint64_t> digest = relux::supported_rom_digest();
    const std::string wrong_rom = wrong_rom_line("MODULE_VALIDATION_ERROR: ", 0x1122334455667788);
    // The engine takes only a module of its own tree's corpus.
    const uint64_t corpus = phc::module::expected_corpus_digest();
    char valid_line[160];
    std::snprintf(valid_line, sizeof valid_line,
                  "MODULE_VALID: magic=0x3130444F4D434850 abi=1 corpus=0x%016llX funcs=7 hle=56\n",
                  static_cast<unsigned long long>(corpus));
    const std::string valid = digest ? "" : valid_line;
    char other_corpus[200];
    std::snprintf(other_corpus, sizeof other_corpus,
                  "MODULE_VALIDATION_ERROR: CORPUS_MISMATCH: Module corpus digest 0x0102030405060708 differs from "
                  "expected 0x%016llX\n",
                  static_cast<unsigned long long>(corpus));

    struct Case {
        fs::path module;
        int exit_code;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {kFixtures / "this_tree.so", digest ? 1 : 0, valid, digest ? wrong_rom : ""},
        {kFixtures / "good.so", 1, "", digest ? wrong_rom : other_corpus},
        {kFixtures / "bad_magic.so", 1, "",
         "MODULE_LOAD_ERROR (Invalid module magic: not a valid PHC game module): Magic mismatch: got "
         "0x3230444F4D434850, expected 0x3130444F4D434850\n"},
        {kFixtures / "abi2.so", 1, "",
         "MODULE_LOAD_ERROR (MODULE_TOO_NEW: Module ABI is newer than supported by engine): MODULE_TOO_NEW: Module "
         "ABI version 2 is newer than supported ABI version 1\n"},
        {kFixtures / "abi0.so", 1, "",
         "MODULE_LOAD_ERROR (MODULE_TOO_OLD: Module ABI is older than required by engine): MODULE_TOO_OLD: Module "
         "ABI version 0 is older than required ABI version 1\n"},
        {kFixtures / "init_fails.so", 1, "",
         digest ? wrong_rom : "MODULE_INIT_ERROR: Module init() returned error code -3\n"},
        {kFixtures / "null_api.so", 1, "",
         "MODULE_LOAD_ERROR (Module export returned null API pointer): phc_game_module_get_api() returned null "
         "pointer\n"},
        {missing, 1, "", "MODULE_LOAD_ERROR (Module file not found): File does not exist: " + missing.string() + "\n"},
        {writable, 1, "",
         "MODULE_LOAD_ERROR (Dynamic linker error): Refusing module file " + writable.string() +
             ": writable by group or others\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module.filename().string());
        const ChildResult result = run_child({kEngine, "--validate-module", c.module.string()}, clean_environment(""));
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

// The start-up failures that end before SDL starts, in a data folder of their
// own. The program's folder holds the built game module, which the search finds.
TEST(ShellProgram, StartUpFailuresEndWithTheirMessageAndCode) {
    TempFolder data;
    TempFolder roms;
    const fs::path not_a_rom = roms / "notes.txt";
    TempFolder::write_text(not_a_rom, "certainly not a cartridge image");
    const std::string module_line =
        "[MODULE] Loaded game module from: " + (fs::path(kEngine).parent_path() / "PowderhopCrewGame.so").string() +
        "\n";
    // A start that reaches the controls makes the default bindings (no file yet).
    const std::string controls_line =
        "ReluxInput controls: created default bindings (" + (data / "controls.json").string() + ")\n";
    // Then the settings pages are registered and loaded.
    const std::string started = module_line + controls_line + "ReluxFrontend configuration finalized.\n";
    // Savestates on: the driver's line comes before the ROM is chosen.
    const std::string savestates_line =
        "SAVESTATE enabled: F5=quick save F8=quick load folder=" + (data / "savestates").string() + "\n";
    // A tree configured with a player's ROM digest accepts only a module built
    // for that ROM, which the build tree's own module (no ROM's) is not: every
    // start that finds it passes it over to the first-run setup, which checks
    // the ROM it is given before it would build the player's module of it.
    const bool digest = relux::supported_rom_digest().has_value();
    const std::string passed_over =
        "[FIRST-RUN] No compatible Powderhop Crew game module found (WRONG_ROM: Module was generated for a "
        "different ROM image).\n";
    const std::string setup_refuses_the_file =
        passed_over +
        "[FIRST-RUN] Setup needs attention: This file is not a supported Powderhop Crew (USA) ROM "
        "(NotARom).\n";
    const auto pick = [&](const std::string& with_digest, const std::string& without) {
        return digest ? with_digest : without;
    };

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        EnvironmentChanges environment;
        int exit_code;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"empty data folder variable",
         {},
         {{"PHC_USER_DATA_DIR", ""}, {"HOME", "/home/nobody"}},
         1,
         "",
         "Cannot determine a writable user data directory. Set PHC_USER_DATA_DIR.\n"},
        {"no ROM and no display for the file dialog",
         {},
         {},
         digest ? 0 : 1,
         pick(passed_over + kFirstRunWithoutRomOrDisplay, started),
         pick("Cannot open ROM file dialog: GTK could not open the display\n",
              savestates_line + "Cannot open ROM selector: GTK could not open the display\n")},
        {"a file that is no ROM",
         {not_a_rom.string()},
         {},
         1,
         pick(setup_refuses_the_file, started + "ROM validation: NotARom\n"),
         pick("", savestates_line + "The selected file is not the supported Powderhop Crew (USA) ROM.\n")},
        {"savestates switched off",
         {"--rom", not_a_rom.string()},
         {{"PHC_SAVESTATES", "0"}, {"PHC_P2_CYCLES", "1"}},
         1,
         pick(setup_refuses_the_file, started + "ROM validation: NotARom\n"),
         "P2 enabled cycles=1 hold_ms=25 interval_ms=250 audit_bytes=8388608\n" +
             pick("",
                  "SAVESTATE disabled by PHC_SAVESTATES=0\nThe selected file is not the supported "
                  "Powderhop Crew (USA) ROM.\n")},
        {"build mode on a file that is no ROM",
         {"--build-module", not_a_rom.string()},
         {},
         1,
         "== Validate ROM and tools\nBuild failed: notes.txt is not an N64 ROM image\nFix: Choose your Powderhop "
         "Crew (USA) ROM (.z64, .v64 or .n64)\n",
         "[BUILDER] Module build failed with exit code 1.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvironmentChanges environment = clean_environment(data.path().string());
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        std::vector<std::string> arguments{kEngine};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ChildResult result = run_child(arguments, environment);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
    // A rejected ROM is never remembered.
    EXPECT_FALSE(fs::exists(data / "last_rom_path.txt"));
}

TEST(ShellProgram, ARememberedRomThatIsNoRomIsCheckedAndRefused) {
    TempFolder data;
    const fs::path not_a_rom = data / "old.bin";
    TempFolder::write_text(not_a_rom, "junk");
    TempFolder::write_text(data / "last_rom_path.txt", not_a_rom.string() + "\n");
    const ChildResult result = run_child({kEngine}, clean_environment(data.path().string()));
    EXPECT_EQ(result.exit_code, 1);
    if (relux::supported_rom_digest()) {
        // The build tree's own module is passed over (see above): the first-run
        // setup checks the remembered file.
        EXPECT_NE(result.out.find("This file is not a supported Powderhop Crew (USA) ROM (NotARom)"), std::string::npos)
            << result.out;
    } else {
        EXPECT_NE(result.out.find("ROM validation: NotARom\n"), std::string::npos) << result.out;
    }
}

// Without a module in the data folder or beside the program the start hands
// over to the first-run setup, which without a ROM or a display closes without a module.
TEST(ShellProgram, NoModuleAnywhereHandsOverToTheFirstRunSetup) {
    TempFolder data;
    TempFolder install(fs::path(kEngine).parent_path());  // same file system: a hard link works
    const fs::path program = install / "PowderhopCrewEngine";
    fs::create_hard_link(kEngine, program);
    const ChildResult result = run_child({program.string()}, clean_environment(data.path().string()));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "[FIRST-RUN] No compatible Powderhop Crew game module found (Module file not found).\n" +
                              kFirstRunWithoutRomOrDisplay);
    EXPECT_EQ(result.err, "Cannot open ROM file dialog: GTK could not open the display\n");
}

// A module found by the search is checked against the game before anything of
// it runs: one built for another ROM ends the start before its initialisation.
TEST(ShellProgram, AModuleOfAnotherRomIsRefusedRightAfterLoading) {
    TempFolder data;
    TempFolder::write_text(data / "game.z64", "junk");
    const std::vector<std::string> arguments{PHC_SHELL_TEST_HOST, "--module", (kFixtures / "good.so").string(),
                                             (data / "game.z64").string()};
    EnvironmentChanges environment = clean_environment(data.path().string());
    environment.push_back({"PHC_TEST_MODULE_ROM_XXH3", "DEAD"});
    const ChildResult result = run_child(arguments, environment);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "Game module validation failed: WRONG_ROM: Module was built for ROM hash 0x1122334455667788, expected "
              "0x000000000000DEAD\n");
}

// A build configured without the supported ROM's digest accepts no ROM: an N64
// image (named as the game or not) is refused with what to do, not as a wrong
// dump, both at the start with a module and in the first-run setup; a file
// that is no ROM is still refused as such.
TEST(ShellProgram, ABuildWithoutARomDigestSaysItAcceptsNoRomAndHowToGiveTheDigest) {
    const std::string no_digest =
        "This build accepts no ROM: it was built without the digest of your Powderhop Crew (USA) ROM. Build it "
        "with your dump's digest (xxhsum -H3 <rom>): PHC_SUPPORTED_ROM_XXH3=<digest> bash scripts/run <rom>";
    TempFolder roms;
    TempFolder::write_file(roms / "game.z64", phc::test::synthetic_rom(0x101000, "POWDERHOP CREW"));
    TempFolder::write_file(roms / "other.v64",
                           phc::test::reorder_rom(phc::test::synthetic_rom(0x101000, "SOME OTHER GAME", 3), 1));
    TempFolder::write_text(roms / "notes.txt", "certainly not a cartridge image");
    struct Case {
        const char* rom;
        bool with_module;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"game.z64", true, "ROM validation: IncorrectVersion\n", no_digest + "\n"},
        {"other.v64", true, "ROM validation: IncorrectRom\n", no_digest + "\n"},
        {"notes.txt", true, "ROM validation: NotARom\n",
         "The selected file is not the supported Powderhop Crew (USA) ROM.\n"},
        {"game.z64", false, "[FIRST-RUN] Setup needs attention: " + no_digest + "\n", ""},
        {"notes.txt", false,
         "[FIRST-RUN] Setup needs attention: This file is not a supported Powderhop Crew (USA) ROM (NotARom).\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rom) + (c.with_module ? " with a module" : " in the first-run setup"));
        TempFolder data;
        std::vector<std::string> arguments{PHC_SHELL_TEST_HOST};
        EnvironmentChanges environment = clean_environment(data.path().string());
        if (c.with_module) {
            arguments.insert(arguments.end(), {"--module", (kFixtures / "good.so").string()});
            environment.push_back({"PHC_TEST_MODULE_ROM_XXH3", "1122334455667788"});
            environment.push_back({"PHC_TEST_MODULE_CORPUS", "0102030405060708"});
        } else {
            environment.push_back({"PHC_FIRST_RUN_CONSOLE", "1"});
        }
        arguments.push_back((roms / c.rom).string());
        const ChildResult result = run_child(arguments, environment);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
        // Its last line (after the savestate driver's info line).
        EXPECT_TRUE(result.err.size() >= c.err.size() &&
                    result.err.compare(result.err.size() - c.err.size(), c.err.size(), c.err) == 0)
            << result.err;
        EXPECT_FALSE(fs::exists(data / "last_rom_path.txt"));
    }
}

// The settings steps of the start-up on a fresh data folder (a stored volume
// only): the tabs in their order, every page file written, the stored volume
// in force and PHC_RESOLUTION on the Graphics page and in the renderer's
// record; the stored Graphics file keeps its own choice.
TEST(ShellProgram, TheStartUpRegistersAndLoadsTheSettingsAndAppliesTheResolutionVariable) {
    TempFolder data;
    TempFolder::write_text(data / "game.z64", "junk");
    TempFolder::write_text(data / "sound.json", "{\"main_volume\": 30}");
    const std::vector<std::string> arguments{PHC_SHELL_TEST_HOST, "--module", (kFixtures / "good.so").string(),
                                             (data / "game.z64").string()};
    EnvironmentChanges environment = clean_environment(data.path().string());
    environment.push_back({"PHC_TEST_MODULE_ROM_XXH3", "1122334455667788"});
    environment.push_back({"PHC_TEST_MODULE_CORPUS", "0102030405060708"});
    environment.push_back({"PHC_TEST_HOST_SETTINGS", "1"});
    environment.push_back({"PHC_RESOLUTION", "720P"});
    const ChildResult result = run_child(arguments, environment);
    EXPECT_EQ(result.exit_code, 1) << result.err;  // the ROM is junk
    const std::string settings_lines =
        "ReluxFrontend configuration finalized.\n"
        "Configured resolution from PHC_RESOLUTION: 720P -> enum 3\n"
        "ROM validation: NotARom\n"
        "TEST_HOST tabs phc_menu,general,graphics,controls,sound,accessibility\n"
        "TEST_HOST page resolution 3\n"
        "TEST_HOST renderer resolution 3\n"
        "TEST_HOST master gain 0.30\n";
    EXPECT_NE(result.out.find(settings_lines), std::string::npos) << result.out;
    // Every option page is written at its load; the controls file is written
    // when the Controls tab is left.
    for (const char* page : {"general.json", "graphics.json", "sound.json", "accessibility.json"})
        EXPECT_TRUE(fs::exists(data / page)) << page;
    EXPECT_FALSE(fs::exists(data / "controls.json"));
    // The variable is for this run: the page file keeps the stored choice.
    EXPECT_NE(TempFolder::read_text(data / "graphics.json").find("\"Auto\""), std::string::npos);
}

// A start's info lines (the module it loaded, the controls file, the settings
// finalised) print only when asked for, by --verbose or PHC_VERBOSE; the
// ROM's verdict and the errors print always.
TEST(ShellProgram, InfoLinesPrintOnlyWhenAskedFor) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::optional<std::string> variable;
        bool verbose;
    };
    const Case cases[] = {
        {"neither", {}, std::nullopt, false},  {"the option", {"--verbose"}, std::nullopt, true},
        {"the variable", {}, "1", true},       {"the variable off", {}, "0", false},
        {"the variable empty", {}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder data;
        TempFolder::write_text(data / "game.z64", "junk");
        std::vector<std::string> arguments{PHC_SHELL_TEST_HOST, "--module", (kFixtures / "good.so").string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back((data / "game.z64").string());
        EnvironmentChanges environment = clean_environment(data.path().string());
        std::erase_if(environment, [](const auto& change) { return change.first == "PHC_VERBOSE"; });
        environment.push_back({"PHC_VERBOSE", c.variable});
        environment.push_back({"PHC_TEST_MODULE_ROM_XXH3", "1122334455667788"});
        environment.push_back({"PHC_TEST_MODULE_CORPUS", "0102030405060708"});
        const ChildResult result = run_child(arguments, environment);
        EXPECT_EQ(result.exit_code, 1) << result.err;  // the ROM is junk
        EXPECT_NE(result.out.find("ROM validation: NotARom\n"), std::string::npos) << result.out;
        for (const char* line : {"[MODULE] Loaded game module from: ", "ReluxInput controls: created default bindings",
                                 "ReluxFrontend configuration finalized.\n"}) {
            EXPECT_EQ(result.out.find(line) != std::string::npos, c.verbose) << line << "\n" << result.out;
        }
    }
}

}  // namespace
