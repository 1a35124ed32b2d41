// The real builder on this repository's game sources and a synthetic ROM: a
// whole Release build of the game module that the engine's --validate-module
// then accepts (label "builder"; its build tree is kept, in the test build
// folder or in PHC_TEST_REAL_BUILDER_WORK_DIR, so later runs are incremental
// and compiler results come from ccache when it is installed: scripts/test puts
// the tree beside its release tree, at the same depth, so that the two share
// the game's compiled units).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/first_run/Model.h"
#include "engine/first_run/Process.h"
#include "librelux/src/rom/Rom.h"
#include "tests/fixtures/SyntheticRom.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::first_run {
namespace {

namespace fs = std::filesystem;
using phc::test::TempFolder;

std::string run_text(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
            text.append(buffer, got);
        }
        pclose(pipe);
    }
    return text;
}

TEST(FirstRunRealBuilder, BuildsTheGameModuleForASyntheticRom) {
    TempFolder folder;
    const char* work_setting = std::getenv("PHC_TEST_REAL_BUILDER_WORK_DIR");
    const fs::path work = work_setting != nullptr && *work_setting != '\0'
                              ? fs::path(work_setting)
                              : fs::path(PHC_TEST_BINARY_DIR) / "real-builder-work";
    const fs::path out = folder / "modules" / "powderhopcrew-us";
    const fs::path rom = folder / "rom.v64";
    TempFolder::write_file(rom, phc::test::reorder_rom(phc::test::synthetic_rom(0x101000, "POWDERHOP CREW"), 1));
    std::string digest =
        run_text(std::string("python3 ") + PHC_TEST_SOURCE_DIR + "/game/frame/rom_digest.py '" + rom.string() + "'");
    while (!digest.empty() && digest.back() == '\n') {
        digest.pop_back();
    }
    ASSERT_EQ(digest.size(), 16u);
    const char* jobs = std::getenv("PHC_BUILDER_JOBS");
    const std::string builder = std::string(PHC_TEST_SOURCE_DIR) + "/scripts/build-game-module.py";
    const std::vector<std::string> command = {"python3",
                                              "-u",
                                              builder,
                                              "--out-dir",
                                              out.string(),
                                              "--non-interactive",
                                              "--progress-protocol",
                                              "--work-dir",
                                              work.string(),
                                              "--source-dir",
                                              PHC_TEST_SOURCE_DIR,
                                              "--supported-digest",
                                              digest,
                                              "--engine",
                                              PHC_TEST_ENGINE,
                                              "--jobs",
                                              jobs ? jobs : "4",
                                              "--",
                                              rom.string()};
    Process process;
    std::string error;
    ASSERT_TRUE(process.start(command, folder / "build.log", error)) << error;
    View view;
    RecentLines recent;
    int32_t most_units = 0;
    bool validated = false;
    while (process.running) {
        process.poll([&](const std::string& line) {
            on_builder_line(view, recent, line);
            most_units = std::max(most_units, view.total);
            validated = validated || line.rfind("MODULE_VALID: ", 0) == 0;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string tail;
    for (const std::string& line : recent) {
        tail += line + "\n";
    }
    // An engine configured for a player's ROM digest refuses a module built
    // for any other ROM, this synthetic one too: the build runs whole and ends
    // at the engine's check.
    if (const std::optional<uint64_t> supported = relux::supported_rom_digest()) {
        char refusal[160];
        std::snprintf(refusal, sizeof refusal, "WRONG_ROM: Module was built for ROM hash 0x%016llX, expected 0x%016llX",
                      std::stoull(digest, nullptr, 16), static_cast<unsigned long long>(*supported));
        EXPECT_EQ(process.exit_code, 1);
        EXPECT_NE(tail.find(refusal), std::string::npos) << tail;
        EXPECT_GT(most_units, 10);
        return;
    }
    ASSERT_EQ(process.exit_code, 0) << tail;
    EXPECT_EQ(view.phase, Phase::InstallModule);
    EXPECT_GT(most_units, 10);
    EXPECT_TRUE(validated);  // the engine's --validate-module accepted it
    const fs::path module = out / "PowderhopCrewGame.so";
    ASSERT_TRUE(fs::is_regular_file(module));
    EXPECT_NE(run_text("nm -D --defined-only '" + module.string() + "'").find("phc_game_module_get_api"),
              std::string::npos);
    // The ROM's digest is in the module's record (little-endian 64-bit word).
    const uint64_t value = std::stoull(digest, nullptr, 16);
    std::string word(8, '\0');
    for (int i = 0; i < 8; ++i) {
        word[static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    const std::vector<uint8_t> bytes = TempFolder::read_file(module);
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(word), std::string::npos);
}

}  // namespace
}  // namespace phc::first_run
