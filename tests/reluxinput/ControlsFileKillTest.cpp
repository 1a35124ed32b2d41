// The controls file against real crashes: a child that keeps saving is killed
// at a random moment or at each of its system calls in turn, or has its writes
// cut short; the file must then load as one complete version.

#include <nlohmann/json.hpp>

#include <random>

#include "reluxinput/ReluxInput.h"
#include "tests/fixtures/FreshInput.h"
#include "tests/fixtures/KillChild.h"
#include "tests/fixtures/TempFolder.h"

namespace reluxinput {
namespace {

using phc::test::TempFolder;

// A version of the bindings is one scancode in all 48 slots of every profile
// (the single-player ones and two padding profiles that make the file span
// several writes).
void set_version(int32_t scancode) {
    for (int profile = 0; profile < profiles::get_input_profile_count(); ++profile) {
        for (std::size_t input = 0; input < kGameInputCount; ++input) {
            for (std::size_t slot = 0; slot < kBindingSlots; ++slot) {
                profiles::set_input_binding(profile, static_cast<GameInput>(input), slot,
                                            {InputType::Keyboard, scancode});
            }
        }
    }
}

void prepare_store(const std::filesystem::path& file) {
    reset_for_tests();
    profiles::load_controls_config(file);
    for (int i = 0; i < 2; ++i) {
        profiles::add_input_profile("padding_" + std::to_string(i), std::string(100, 'p'), InputDevice::Keyboard, true);
    }
}

// The scancode of the one version the file holds, or -1 when it holds a mix,
// a cut, or does not load.
int32_t version_on_disk(const std::filesystem::path& file) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(TempFolder::read_text(file));
    } catch (const nlohmann::json::exception&) {
        return -1;
    }
    reset_for_tests();
    if (!profiles::load_controls_config(file) || profiles::get_input_profile_count() != 4)
        return -1;
    const int32_t version = profiles::get_input_binding(0, GameInput::A, 0).input_id;
    for (int profile = 0; profile < profiles::get_input_profile_count(); ++profile) {
        for (std::size_t input = 0; input < kGameInputCount; ++input) {
            for (std::size_t slot = 0; slot < kBindingSlots; ++slot) {
                if (profiles::get_input_binding(profile, static_cast<GameInput>(input), slot) !=
                    InputField{InputType::Keyboard, version}) {
                    return -1;
                }
            }
        }
    }
    return version;
}

class ControlsFileKill : public phc::test::FreshInput {
protected:
    void SetUp() override {
        FreshInput::SetUp();
        const unsigned seed = std::random_device{}();
        random.seed(seed);
        RecordProperty("seed", static_cast<int>(seed));
        write_version(4);
    }
    void write_version(int32_t scancode) {
        prepare_store(file);
        set_version(scancode);
        ASSERT_TRUE(profiles::save_controls_config(file));
    }
    TempFolder folder;
    std::filesystem::path file = folder / "controls.json";
    std::mt19937 random;
};

TEST_F(ControlsFileKill, KilledSaverLeavesOneCompleteVersion) {
    for (int run = 0; run < 20; ++run) {
        phc::test::run_and_kill(random, [&] {
            prepare_store(file);
            for (int32_t i = 0;; ++i) {
                set_version(4 + i % 26);
                if (!profiles::save_controls_config())
                    ::_exit(1);
            }
        });
        const int32_t version = version_on_disk(file);
        ASSERT_GE(version, 4) << "run " << run;
        ASSERT_LT(version, 30) << "run " << run;
    }
}

TEST_F(ControlsFileKill, CrashAtEverySystemCallLeavesTheOldOrTheNewFile) {
    phc::test::crash_at_every_system_call([&] { write_version(4); },
                                          [] {
                                              // The store as write_old left it: only the save runs under tracing.
                                              set_version(5);
                                              if (!profiles::save_controls_config())
                                                  ::_exit(1);
                                          },
                                          [&](int stop) {
                                              const int32_t version = version_on_disk(file);
                                              ASSERT_TRUE(version == 4 || version == 5) << "crash at stop " << stop;
                                          });
}

TEST_F(ControlsFileKill, SaveCutShortReportsFailureAndKeepsTheOldFile) {
    const std::string before = TempFolder::read_text(file);
    EXPECT_EQ(phc::test::run_with_file_size_limit(4096,
                                                  [&] {
                                                      prepare_store(file);
                                                      set_version(9);
                                                      return profiles::save_controls_config() ? 1 : 0;
                                                  }),
              0);
    EXPECT_EQ(TempFolder::read_text(file), before);
    EXPECT_EQ(version_on_disk(file), 4);
}

}  // namespace
}  // namespace reluxinput
