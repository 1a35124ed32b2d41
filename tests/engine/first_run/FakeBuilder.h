#pragma once
// A stand-in builder script for the setup tests: records its arguments, speaks
// the progress protocol and then, by FAKE_BUILDER_MODE, installs a module file
// ("ok"), fails with status 3 after five lines ("fail") or waits ("slow").

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/first_run/FirstRun.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::first_run::test {

inline constexpr const char* kFakeBuilder = R"(import os, sys, time, pathlib
args = sys.argv[1:]
pathlib.Path(os.environ["FAKE_BUILDER_ARGS"]).write_text("\n".join(args))
mode = os.environ.get("FAKE_BUILDER_MODE", "ok")
print("PHC_PROGRESS\tvalidate\t0\t0")
print("checking the ROM")
for done in range(3):
    print(f"PHC_PROGRESS\tcompile\t{done}\t2")
if mode == "slow":
    time.sleep(30)
if mode == "fail":
    for i in range(5):
        print(f"problem {i + 1}")
    sys.exit(3)
out = pathlib.Path(args[args.index("--out-dir") + 1])
out.mkdir(parents=True, exist_ok=True)
(out / "PowderhopCrewGame.so").write_bytes(b"module")
print("PHC_PROGRESS\tinstall\t0\t0")
)";

// A temp tree with the fake builder named by PHC_BUILDER_SCRIPT and a Host
// whose callbacks record what the setup asked of them.
struct FakeSetup {
    phc::test::TempFolder folder;
    Host host;
    std::filesystem::path checked;
    int loads = 0;
    int picks = 0;
    std::filesystem::path pick_result;

    explicit FakeSetup(const std::string& mode = "ok") {
        phc::test::TempFolder::write_text(folder / "builder.py", kFakeBuilder);
        phc::test::TempFolder::write_text(folder / "rom.z64", "rom");
        setenv(kBuilderScriptVariable, (folder / "builder.py").c_str(), 1);
        setenv("FAKE_BUILDER_ARGS", (folder / "args.txt").c_str(), 1);
        setenv("FAKE_BUILDER_MODE", mode.c_str(), 1);
        host.app_folder = folder / "app";
        host.data_folder = folder / "data";
        host.fonts_folder = PHC_TEST_FONTS_DIR;
        host.module_folder = folder / "data" / "modules" / "powderhopcrew-us";
        host.log_file = folder / "data" / "logs" / "first-run.log";
        host.check_rom = [this](const std::filesystem::path& rom) {
            checked = rom;
            return rom.filename() == "refused.z64" ? std::string("This file is not a supported ROM.") : std::string();
        };
        host.load_module = [this]() {
            ++loads;
            return std::filesystem::exists(host.module_folder / "PowderhopCrewGame.so") ? std::string()
                                                                                        : std::string("no module");
        };
        host.pick_rom = [this](std::filesystem::path& chosen) {
            ++picks;
            chosen = pick_result;
            return !pick_result.empty();
        };
    }
    ~FakeSetup() {
        unsetenv(kBuilderScriptVariable);
        unsetenv("FAKE_BUILDER_MODE");
        unsetenv("FAKE_BUILDER_ARGS");
    }
    std::string builder_arguments() const { return phc::test::TempFolder::read_text(folder / "args.txt"); }
};

}  // namespace phc::first_run::test
