// The engine program finds every asset its UI names, started as a player
// starts it: from its build folder with another working folder, and from a copy
// installed with `cmake --install` somewhere else. Each run opens the ROM-free
// front end in a private X server until the UI has laid out its frames, then
// reads the log for any style sheet, font face or image that did not load.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/PrivateXServer.h"
#include "tests/fixtures/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using phc::test::ChildResult;
using phc::test::lines_of;
using phc::test::PrivateXServer;
using phc::test::run_child;
using phc::test::run_child_until;
using phc::test::TempFolder;

const fs::path kEngine = PHC_ENGINE_PROGRAM;
const fs::path kBuildFolder = PHC_BUILD_FOLDER;

constexpr const char* kFirstFrame = "ReluxUI: first frame laid out";

// Done three seconds after the UI has laid out its first frame, so the
// settings page the preview opens on the launcher's first frame has been laid
// out and drawn too.
phc::test::ChildOutputTest ui_settled() {
    auto first_seen = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    return [first_seen](const std::string&, const std::string& err) {
        const auto now = std::chrono::steady_clock::now();
        if (!*first_seen && err.find(kFirstFrame) != std::string::npos)
            *first_seen = now;
        return *first_seen && now - **first_seen >= std::chrono::seconds(3);
    };
}

// The lines in which the UI's document layer reports an asset it could not use.
std::vector<std::string> missing_asset_lines(const std::string& log) {
    static const char* const kReports[] = {"cannot read", "does not load", "svg '", "no font face of family",
                                           "no emoji fallback face"};
    std::vector<std::string> found;
    for (const std::string& line : lines_of(log)) {
        for (const char* report : kReports) {
            if (line.find(report) != std::string::npos) {
                found.push_back(line);
                break;
            }
        }
    }
    return found;
}

ChildResult run_preview(const fs::path& program, const std::string& display) {
    TempFolder working;
    TempFolder data;
    return run_child_until({program.string(), "--frontend-preview"},
                           {{"DISPLAY", display},
                            {"PHC_VERBOSE", "1"},
                            {"WAYLAND_DISPLAY", std::nullopt},
                            {"SDL_VIDEODRIVER", std::nullopt},
                            {"SDL_AUDIODRIVER", "dummy"},
                            {"PHC_USER_DATA_DIR", data.path().string()},
                            {"PHC_GAME_MODULE", std::nullopt},
                            {"PHC_ROM_PATH", std::nullopt},
                            {"HOME", data.path().string()}},
                           working.path().string(), ui_settled(), 240);
}

TEST(ShellAssets, TheUiFindsEveryAssetFromTheBuildFolderAndFromAnInstalledCopy) {
    PrivateXServer server;
    if (server.display().empty()) {
        PHC_PEER_MISSING("Xvfb could not start");
    }
    TempFolder prefix;
    const fs::path installed = prefix / "PowderhopCrew";
    const ChildResult install =
        run_child({PHC_CMAKE_COMMAND, "--install", kBuildFolder.string(), "--prefix", installed.string()});
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    for (const char* file :
         {"PowderhopCrewEngine", "PowderhopCrewGame.so", "assets/relux.rcss", "assets/icons/Caret.svg",
          "assets/promptfont/promptfont.ttf", "assets/Fredoka.ttf", "scripts/build-game-module.py"}) {
        EXPECT_TRUE(fs::is_regular_file(installed / file)) << file << " is not in the installed copy";
    }

    struct Case {
        const char* name;
        fs::path program;
    };
    const Case cases[] = {{"build folder", kEngine}, {"installed copy", installed / "PowderhopCrewEngine"}};
    for (const Case& run : cases) {
        SCOPED_TRACE(run.name);
        const ChildResult result = run_preview(run.program, server.display());
        const std::string log = result.out + result.err;
        if (log.find("No Vulkan 1.3 driver") != std::string::npos ||
            log.find("No compatible Vulkan device") != std::string::npos) {
            PHC_PEER_MISSING("no Vulkan device on this machine");
        }
        ASSERT_FALSE(result.timed_out) << "the UI never laid out a frame:\n" << log;
        // The emoji fallback face is the one asset the program may run without
        // (it is not shipped: Debian has only a colour emoji font); when it is
        // missing that is said in exactly one line.
        std::vector<std::string> missing = missing_asset_lines(log);
        std::erase_if(missing, [](const std::string& line) {
            return line.find("no emoji fallback face (assets/NotoEmoji-Regular.ttf") != std::string::npos;
        });
        EXPECT_TRUE(missing.empty()) << "missing assets:\n" << ::testing::PrintToString(missing) << "\n" << log;
        EXPECT_LE(missing_asset_lines(log).size(), 1u) << log;
    }
}

}  // namespace
