// The builder script run as the setup runs it (a Process reading its progress
// lines into a View), on a tiny stand-in source tree and a stand-in engine
// validator, so that every phase and failure takes seconds.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/first_run/Model.h"
#include "engine/first_run/Process.h"
#include "tests/fixtures/SyntheticRom.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::first_run {
namespace {

namespace fs = std::filesystem;
using phc::test::TempFolder;

// Stands in for the engine's module check. It writes its arguments, one a line, to a file beside
// itself, and a file named "refuse" in the same folder turns its answer from valid to a failure
// with status 1. Tests steer it and read it back through those two files alone.
constexpr const char* kValidator = R"(#!/bin/sh
printf '%s\n' "$@" > "$(dirname "$0")/validator-args.txt"
if [ -f "$(dirname "$0")/refuse" ]; then
    echo "MODULE_VALIDATION_ERROR: WRONG_ROM" >&2
    exit 1
fi
echo "MODULE_VALID: magic=0x5048434D4F44554C abi=1 corpus=0x0 funcs=3 hle=0"
)";

// Gets the digest from the project's own Python tool, so the tests hold no second copy of the
// algorithm. If the pipe can't be opened or the tool prints nothing, the result is empty; the
// first test checks for 16 characters before it relies on it.
std::string rom_digest(const fs::path& rom) {
    const std::string command =
        std::string("python3 ") + PHC_TEST_SOURCE_DIR + "/game/frame/rom_digest.py '" + rom.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[64] = {};
    const size_t got = pipe ? fread(buffer, 1, sizeof(buffer) - 1, pipe) : 0;
    if (pipe) {
        pclose(pipe);
    }
    std::string digest(buffer, got);
    // The tool's line end has to go, because the digest is passed on as one command-line argument.
    while (!digest.empty() && (digest.back() == '\n' || digest.back() == '\r')) {
        digest.pop_back();
    }
    return digest;
}

// What one builder run left behind, gathered from its progress lines, its ordinary output and its
// exit status.
struct BuildRun {
    int32_t exit_code = -1;
    std::vector<Phase> phases;  // each phase the progress lines entered, in order
    int32_t last_done = 0;
    int32_t last_total = 0;
    std::vector<std::string> lines;  // ordinary lines
    // The phase the view was in when the loop ended. It names the failing phase only if the run
    // failed; a successful run leaves its last phase here.
    Phase failed_in = Phase::Welcome;
};

// Puts the source tree, the engine and the ROMs in one temp folder, so each test starts from
// nothing and can break its own copy.
class FirstRunBuilderScript : public ::testing::Test {
protected:
    FirstRunBuilderScript() {
        write_tree(folder / "tree", false);
        TempFolder::write_text(folder / "engine" / "PowderhopCrewEngine", kValidator);
        // The builder runs this file as a program, so the script needs its execute permission.
        fs::permissions(folder / "engine" / "PowderhopCrewEngine", fs::perms::owner_all);
        rom = folder / "rom.v64";
        const std::vector<uint8_t> image = phc::test::synthetic_rom(0x100000, "POWDERHOP TEST");
        TempFolder::write_file(folder / "rom.z64", image);
        TempFolder::write_file(rom, phc::test::reorder_rom(image, 1));
        TempFolder::write_file(folder / "rom.n64", phc::test::reorder_rom(image, 3));
        // Taken from the .z64 image only. The .v64 and .n64 files hold the same image reordered,
        // and builds from them are given this same digest, so they pass only if the builder undoes
        // the byte order first.
        digest = rom_digest(folder / "rom.z64");
    }

    // Writes a CMake project with one library of three small units. With broken set, two.cpp holds
    // an #error: the tree still configures, and the failure comes from the compiler.
    static void write_tree(const fs::path& root, bool broken) {
        TempFolder::write_text(root / "CMakeLists.txt",
                               "cmake_minimum_required(VERSION 3.20)\nproject(StandIn CXX)\nadd_subdirectory(game)\n");
        // The empty PREFIX makes CMake name the library PowderhopCrewGame.so; by default it would
        // be libPowderhopCrewGame.so, which is not the name the tests look for.
        TempFolder::write_text(root / "game" / "CMakeLists.txt",
                               "add_library(PowderhopCrewGame SHARED entry.cpp one.cpp two.cpp)\n"
                               "set_target_properties(PowderhopCrewGame PROPERTIES PREFIX \"\")\n");
        TempFolder::write_text(root / "execution" / "abi" / "ModuleAbi.h", "#pragma once\n");
        // C linkage keeps the exported name unmangled, so it can be found in the built library by
        // this exact text.
        TempFolder::write_text(root / "game" / "entry.cpp",
                               "extern \"C\" const void* phc_game_module_get_api() { return nullptr; }\n");
        TempFolder::write_text(root / "game" / "one.cpp", "int one() { return 1; }\n");
        TempFolder::write_text(root / "game" / "two.cpp",
                               broken ? "#error this unit is broken\n" : "int two() { return 2; }\n");
    }

    // Runs the real script in a child process and feeds each output line to on_builder_line, as
    // the setup does. An empty wanted means the fixture's own digest, so only a test of a wrong
    // digest passes one.
    BuildRun build(const fs::path& rom_path, const fs::path& tree, bool with_engine = true, std::string wanted = "") {
        const std::string builder = std::string(PHC_TEST_SOURCE_DIR) + "/scripts/build-game-module.py";
        // Python's -u turns off output buffering, so progress lines arrive as they are printed and
        // not in one block at the end. The work folder is named after the tree: repeated builds of
        // "tree" share "work-tree", while "broken" gets "work-broken" and can't pick up objects
        // from a good build.
        std::vector<std::string> command = {"python3",
                                            "-u",
                                            builder,
                                            "--out-dir",
                                            out.string(),
                                            "--non-interactive",
                                            "--progress-protocol",
                                            "--work-dir",
                                            (folder / ("work-" + tree.filename().string())).string(),
                                            "--source-dir",
                                            tree.string(),
                                            "--supported-digest",
                                            wanted.empty() ? digest : wanted};
        if (!jobs.empty()) {
            command.insert(command.end(), {"--jobs", jobs});
        }
        if (with_engine) {
            command.push_back("--engine");
            command.push_back((folder / "engine" / "PowderhopCrewEngine").string());
        }
        // Ends the options, so the ROM path that follows is taken as a path whatever it begins
        // with.
        command.push_back("--");
        command.push_back(rom_path.string());
        Process process;
        std::string error;
        BuildRun result;
        EXPECT_TRUE(process.start(command, folder / "build.log", error)) << error;
        View view;
        RecentLines recent;
        // A builder that hangs ends in the failed check after the loop, not in a test that never
        // returns.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(280);
        while (process.running && std::chrono::steady_clock::now() < limit) {
            process.poll([&](const std::string& line) {
                const Phase before = view.phase;
                on_builder_line(view, recent, line);
                // Only a change of phase is recorded. Compile lines going from 0 of 3 to 3 of 3
                // therefore add CompileModule once.
                if (view.phase != before) {
                    result.phases.push_back(view.phase);
                }
                if (!is_progress_line(line)) {
                    result.lines.push_back(line);
                }
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(process.running);
        result.exit_code = process.exit_code;
        result.last_done = view.done;
        result.last_total = view.total;
        result.failed_in = view.phase;
        return result;
    }

    // Has to stay ahead of out, whose initializer uses it: members are initialized in the order
    // they are declared.
    TempFolder folder;
    fs::path out = folder / "out";
    fs::path rom;
    std::string digest;
    std::string jobs = "2";  // --jobs; none when empty
};

TEST_F(FirstRunBuilderScript, BuildsChecksAndInstallsInEveryByteOrder) {
    // Stops here if the digest tool did not run; otherwise each build below would fail with a
    // misleading ROM error.
    ASSERT_EQ(digest.size(), 16u);
    const std::vector<Phase> every = {Phase::ValidateRom,   Phase::PrepareCpu,     Phase::GenerateAudio,
                                      Phase::CompileModule, Phase::ValidateModule, Phase::InstallModule};
    for (const char* name : {"rom.v64", "rom.n64", "rom.z64"}) {
        SCOPED_TRACE(name);
        // Without this, the module from the round before would satisfy the file checks even if
        // this round installed nothing.
        fs::remove_all(out);
        const BuildRun run = build(folder / name, folder / "tree");
        EXPECT_EQ(run.exit_code, 0) << (run.lines.empty() ? "" : run.lines.back());
        EXPECT_EQ(run.phases, every);
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.lines.back(), "Game module built and installed.");
        EXPECT_TRUE(fs::is_regular_file(out / "PowderhopCrewGame.so"));
        // Nothing but the module (and the build tree's folder) is left in the output folder.
        EXPECT_EQ(TempFolder::list(out), (std::vector<std::string>{"PowderhopCrewGame.so"}));
        struct stat info {};
        ASSERT_EQ(stat((out / "PowderhopCrewGame.so").c_str(), &info), 0);
        // The mask drops the file type bits and keeps the permissions: writable by the owner,
        // readable and executable by everyone.
        EXPECT_EQ(info.st_mode & 0777, 0755u);
    }
    // The validator saw the built module, and the first build counted its three units.
    const std::string args = TempFolder::read_text(folder / "engine" / "validator-args.txt");
    // The validator writes one argument a line and overwrites the file on each run, so this is the
    // last round's call, and its first argument must be exactly the option.
    EXPECT_EQ(args.rfind("--validate-module\n", 0), 0u) << args;
    EXPECT_NE(args.find("PowderhopCrewGame.so"), std::string::npos);
}

TEST_F(FirstRunBuilderScript, CompileCountsEveryTranslationUnit) {
    const BuildRun run = build(rom, folder / "tree");
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.last_total, 0);  // counts end with the compile phase
    int compiled = 0;
    // CMake's build prints one such line for each unit it compiles. The test's fresh work folder
    // means all three have to be built.
    for (const std::string& line : run.lines) {
        compiled += line.find("Building CXX object") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(compiled, 3);
    const std::string log = TempFolder::read_text(folder / "build.log");
    // Read from the log because build() leaves progress lines out of run.lines. The first count
    // must already know the total of 3, and the last must reach it.
    EXPECT_NE(log.find("PHC_PROGRESS\tcompile\t0\t3\n"), std::string::npos);
    EXPECT_NE(log.find("PHC_PROGRESS\tcompile\t3\t3\n"), std::string::npos);
}

// Without --jobs the compile runs PHC_BUILDER_JOBS jobs, else PHC_JOBS (what
// the build scripts run), else one a core this process may run on; a setting
// that is no number of jobs ends the build with its fix.
TEST_F(FirstRunBuilderScript, CompileJobsComeFromTheArgumentThenTheBuilderThenTheScriptsSetting) {
    // One mix of the three settings. A null pointer leaves the variable unset, and an empty
    // argument leaves out --jobs.
    struct Case {
        const char* builder_jobs;
        const char* jobs;
        std::string argument;
        std::string ran;  // empty: the setting is refused
    };
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Counts the cores this process is allowed to use, which can be fewer than the machine has,
    // for instance under taskset or in a container.
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    const std::string cores = std::to_string(CPU_COUNT(&allowed));
    // Each value differs from the others in its row, so the result names its source: with "5", "3"
    // and "2" set, 2 jobs can only come from the argument. "many" and "0" are the refused
    // settings.
    const Case cases[] = {
        {nullptr, "3", "", "3"},       {"5", "3", "", "5"},       {"5", "3", "2", "2"},
        {nullptr, nullptr, "", cores}, {nullptr, "many", "", ""}, {"0", nullptr, "", ""},
    };
    // A null value removes the variable, so a setting from the shell that started the tests can't
    // reach a case that wants it unset.
    const auto restore = [](const char* name, const char* value) {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.builder_jobs ? c.builder_jobs : "-") + " " + (c.jobs ? c.jobs : "-") + " " +
                     c.argument);
        restore("PHC_BUILDER_JOBS", c.builder_jobs);
        restore("PHC_JOBS", c.jobs);
        jobs = c.argument;
        const BuildRun run = build(rom, folder / "tree");
        // Cleared before the checks, since a failed ASSERT leaves the test at once and would pass
        // the settings on to the tests after it.
        unsetenv("PHC_BUILDER_JOBS");
        unsetenv("PHC_JOBS");
        if (c.ran.empty()) {
            EXPECT_EQ(run.exit_code, 1);
            ASSERT_FALSE(run.lines.empty());
            // The prefix fits both PHC_BUILDER_JOBS and PHC_JOBS, as either one may be the setting
            // refused.
            EXPECT_EQ(run.lines.back().rfind("Fix: Set PHC_", 0), 0u) << run.lines.back();
            continue;
        }
        EXPECT_EQ(run.exit_code, 0);
        bool found = false;
        for (const std::string& line : run.lines) {
            if (line.rfind("== Compile game module (", 0) == 0) {
                found = true;
                // The comma and space before the number make it match whole: ", 3 jobs)" is not
                // found in ", 13 jobs)".
                EXPECT_NE(line.find(", " + c.ran + " jobs)"), std::string::npos) << line;
            }
        }
        // Without this, a missing heading would skip the check in the loop and the case would pass
        // untested.
        EXPECT_TRUE(found);
    }
}

struct FailureCase {
    const char* name;
    fs::path rom;
    fs::path tree;
    std::string wanted;
    bool refuse;
    Phase failed_in;
    std::string fix;
};

class FirstRunBuilderFailures : public FirstRunBuilderScript {
protected:
    // Puts a recognizable module in the output folder first, then checks after each failure that
    // it still has its old text and that no partial file lies beside it. The cases share that
    // folder, so damage done by one also shows in those after it.
    void expect_failures(const std::vector<FailureCase>& cases) {
        TempFolder::write_text(out / "PowderhopCrewGame.so", "previous module");
        for (const FailureCase& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.refuse) {
                TempFolder::write_text(folder / "engine" / "refuse", "");
            }
            const BuildRun run = build(c.rom, c.tree, true, c.wanted);
            // Taken away before the checks, so the next case starts with an engine that accepts.
            // Removing a file that isn't there is no error, so cases without the marker need no
            // test of their own.
            fs::remove(folder / "engine" / "refuse");
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(run.failed_in, c.failed_in);
            // Guards the index of the line before last below; with fewer than two lines the
            // subtraction would wrap around.
            ASSERT_GE(run.lines.size(), 2u);
            EXPECT_EQ(run.lines.back(), c.fix);
            EXPECT_EQ(run.lines[run.lines.size() - 2].rfind("Build failed: ", 0), 0u);
            EXPECT_EQ(TempFolder::read_text(out / "PowderhopCrewGame.so"), "previous module");
            EXPECT_EQ(TempFolder::list(out), (std::vector<std::string>{"PowderhopCrewGame.so"}));
        }
    }
};

// The first three cases stop while the ROM is checked. The last has a good ROM and a source folder
// that doesn't exist, so it gets one phase further.
TEST_F(FirstRunBuilderFailures, RomAndSourceChecksEndWithTheirFix) {
    TempFolder::write_text(folder / "not-a-rom.z64", "hello, this is not a cartridge");
    expect_failures({
        {"wrong digest", rom, folder / "tree", "0123456789ABCDEF", false, Phase::ValidateRom,
         "Fix: Choose your own dump of the Powderhop Crew (USA) cartridge"},
        {"not a ROM", folder / "not-a-rom.z64", folder / "tree", "", false, Phase::ValidateRom,
         "Fix: Choose your Powderhop Crew (USA) ROM (.z64, .v64 or .n64)"},
        {"missing ROM", folder / "missing.z64", folder / "tree", "", false, Phase::ValidateRom,
         "Fix: Check that the ROM file exists and is readable"},
        {"no sources", rom, folder / "nowhere", "", false, Phase::PrepareCpu,
         "Fix: Reinstall the program from its source tree, or pass --source-dir"},
    });
}

// The two failures that come late: one while compiling, the other when a finished module is turned
// down by the engine. In both, a module was already installed and must survive.
TEST_F(FirstRunBuilderFailures, CompileAndEngineRefusalsKeepTheInstalledModule) {
    write_tree(folder / "broken", true);
    expect_failures({
        {"compile error", rom, folder / "broken", "", false, Phase::CompileModule,
         "Fix: The compiler's messages above say why; update the sources or install g++ 12 or newer"},
        {"engine refuses", rom, folder / "tree", "", true, Phase::ValidateModule,
         "Fix: Build the engine and the module from the same sources, then retry"},
    });
}

TEST_F(FirstRunBuilderScript, WithoutAValidatingEngineTheModuleIsInstalledAfterTheSymbolCheck) {
    // Finds the line by which the builder says it left out the engine's check, so a skipped check
    // can't pass for a successful one.
    auto skipped = [](const BuildRun& run) {
        for (const std::string& line : run.lines) {
            if (line.rfind("Engine check skipped: ", 0) == 0) {
                return true;
            }
        }
        return false;
    };
    const BuildRun without = build(rom, folder / "tree", false);
    EXPECT_EQ(without.exit_code, 0);
    EXPECT_TRUE(skipped(without));
    EXPECT_TRUE(fs::is_regular_file(out / "PowderhopCrewGame.so"));

    // An engine that answers the option with its usage text cannot check yet.
    fs::remove_all(out);
    // This engine ends with status 0 but prints no MODULE_VALID line, so the exit status alone
    // must not count as a passed check.
    TempFolder::write_text(folder / "engine" / "PowderhopCrewEngine", "#!/bin/sh\necho 'Usage: PowderhopCrewEngine'\n");
    const BuildRun usage = build(rom, folder / "tree");
    EXPECT_EQ(usage.exit_code, 0);
    EXPECT_TRUE(skipped(usage));
    EXPECT_TRUE(fs::is_regular_file(out / "PowderhopCrewGame.so"));
}

}  // namespace
}  // namespace phc::first_run
