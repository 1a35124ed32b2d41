// The mod manager's service functions on the one global context, and the
// records the runtime's start calls with mod_context_mutex held.
#include "librelux/src/mods/Mods.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "rabbitizer/Config.h"
#include "tests/fixtures/ModPackages.h"
#include "tests/fixtures/TempFolder.h"

namespace relux::mods {
namespace {

namespace fs = std::filesystem;
using phc::test::manifest_text;
using phc::test::TempFolder;

// Exercises the mod manager through its service functions and runtime hooks against a temporary
// configuration folder. SetUp points the global configuration path at that folder. The tests then
// write mod packages under "mods", scan them and read the results back. TearDown closes the mods
// before it clears the path, so the shared context carries no open mod into the next test. Calls
// through the hooks are made with mod_context_mutex held, while the service functions are called
// without it.
class ModServicesTest : public testing::Test {
protected:
    void SetUp() override { relux::register_config_path(config.path()); }
    void TearDown() override {
        close_mods();
        relux::register_config_path({});
    }
    TempFolder config;
};

TEST(ModServices, DeprecationMessages) {
    EXPECT_EQ(deprecation_status_to_message(DeprecationStatus::Integrated),
              "This mod has already been integrated into the game");
    EXPECT_EQ(deprecation_status_to_message(DeprecationStatus::UpdateRequired),
              "This version of the mod is known to cause issues. Please update it");
    EXPECT_EQ(deprecation_status_to_message(DeprecationStatus::UninstallRequired),
              "This mod is known to cause issues. Please uninstall it");
    EXPECT_EQ(deprecation_status_to_message(DeprecationStatus::NotDeprecated), "Reason is unknown");
    // The cast value 4 gets the same text as NotDeprecated, so a number without a message of its
    // own still yields something printable.
    EXPECT_EQ(deprecation_status_to_message(static_cast<DeprecationStatus>(4)), "Reason is unknown");
}

TEST_F(ModServicesTest, TheModsFolderLiesInTheConfigurationFolder) {
    EXPECT_EQ(get_mods_directory(), config / "mods");
    EXPECT_FALSE(fs::exists(config / "mods")) << "naming it creates nothing";
}

// The runtime's game start reaches the loader through its hook; a game the
// mod manager does not know is one failure and loads nothing.
TEST_F(ModServicesTest, TheLoadHookReportsAGameTheManagerDoesNotKnow) {
    const ModManagerHooks hooks = runtime_hooks();
    // Asserted rather than expected, because the test calls through this hook further down.
    ASSERT_TRUE(hooks.load_mods);
    relux::GameEntry entry;
    entry.mod_game_id = "unregistered_game";
    // Starts nonzero so that the zero checked at the end must have been written by the hook.
    uint32_t used = 7;
    std::vector<relux::ModLoadFailure> failures;
    {
        // The hook expects its caller to hold the mutex. The lock ends with this block, so nothing
        // later, close_mods in TearDown included, runs while this thread still holds it.
        std::lock_guard lock(mod_context_mutex);
        failures = hooks.load_mods(entry, "", nullptr, 0x81000000, used);
    }
    ASSERT_EQ(failures.size(), 1u);
    // No mod is involved in this failure, so the mod_id field carries the game's id instead.
    EXPECT_EQ(failures[0].mod_id, "unregistered_game");
    EXPECT_EQ(failures[0].error_text, "Invalid game");
    EXPECT_EQ(failures[0].detail, "");
    EXPECT_EQ(used, 0u);
}

// The runtime's start: the folders, then the scan with its lines; each mod
// that does not open is one line naming its path, the reason and the detail.
TEST_F(ModServicesTest, TheStartCreatesTheFoldersScansAndPrintsEachModThatDoesNotOpen) {
    const ModManagerHooks hooks = runtime_hooks();
    // This is a reference into the decoder's process-wide configuration, so it shows what the hook
    // changes. The copy on the next line is by value and keeps the earlier settings.
    rabbitizer::Config::PseudoInstructions& pseudos = rabbitizer::Config::cfg().pseudos;
    const rabbitizer::Config::PseudoInstructions saved = pseudos;
    // Goes back to the library's defaults first, so the checks see what initialize_mods sets and
    // not what an earlier test left behind.
    pseudos = rabbitizer::Config::PseudoInstructions{};
    {
        std::lock_guard lock(mod_context_mutex);
        hooks.initialize_mods();
    }
    // The decoder gives the instruction ids mod code translation is keyed by:
    // five folds off, b and negu kept.
    EXPECT_TRUE(pseudos.enablePseudos);
    EXPECT_FALSE(pseudos.pseudoBeqz || pseudos.pseudoBnez || pseudos.pseudoMove || pseudos.pseudoNot ||
                 pseudos.pseudoBal);
    EXPECT_TRUE(pseudos.pseudoB && pseudos.pseudoNegu);
    // Restored because other tests in this process share the same decoder configuration.
    pseudos = saved;
    EXPECT_TRUE(fs::is_directory(config / "mods"));
    EXPECT_TRUE(fs::is_directory(config / "mod_config"));

    // Registered before the scan, because a manifest is matched against the known games. "good"
    // names this game, "foreign" names the unregistered "nobody", and "bare" has no manifest.
    register_game("services_game");
    phc::test::write_folder_package(config / "mods" / "good", {{"mod.json", manifest_text("good", "services_game")}});
    phc::test::write_folder_package(config / "mods" / "foreign", {{"mod.json", manifest_text("foreign", "nobody")}});
    phc::test::write_folder_package(config / "mods" / "bare", {{"readme", "x"}});
    testing::internal::CaptureStdout();
    {
        std::lock_guard lock(mod_context_mutex);
        hooks.scan_mods();
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    // The line is built as path, reason, then the detail in parentheses. Here the detail is the
    // game id the manifest asked for.
    EXPECT_NE(printed.find("Error opening mod " + (config / "mods" / "foreign").string() +
                           ": Mod is for a different game (nobody)\n"),
              std::string::npos)
        << printed;
    // An empty detail still prints its parentheses, hence the "()" at the end.
    EXPECT_NE(
        printed.find("Error opening mod " + (config / "mods" / "bare").string() + ": Mod is missing a mod.json ()\n"),
        std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("Error opening mod " + (config / "mods" / "good").string()), std::string::npos);

    // "mods.json" was applied: a new mod that is enabled by default is on.
    EXPECT_TRUE(is_mod_enabled("good"));
    EXPECT_EQ(get_mod_order_index("good"), 0u);
    {
        std::lock_guard lock(mod_context_mutex);
        EXPECT_EQ(hooks.mod_display_name("good"), std::optional<std::string>("good mod"));
        // A mod that failed to open has no display name, even though its folder lies in "mods".
        EXPECT_EQ(hooks.mod_display_name("foreign"), std::nullopt);
    }

    // The same through the service function.
    testing::internal::CaptureStdout();
    scan_mods();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Mod is for a different game (nobody)"), std::string::npos);
    // Still one entry after the second scan, so scanning again replaces the list and does not add
    // "good" twice.
    EXPECT_EQ(get_all_mod_details("services_game").size(), 1u);
    EXPECT_EQ(get_mod_filename("good"), config / "mods" / "good");
    // Takes the bare folder name, whereas get_mod_filename returns the full path.
    EXPECT_EQ(get_mod_id_from_filename("good"), "good");
}

TEST_F(ModServicesTest, OptionValuesAndTheirSchemaThroughTheServices) {
    initialize_mods();
    register_game("services_game");
    phc::test::write_folder_package(
        config / "mods" / "opt",
        {{"mod.json", manifest_text("opt", "services_game",
                                    "\"config_schema\": {\"options\": [{\"id\": \"_relux_texture_pack_enabled\", "
                                    "\"name\": \"Pack\", \"type\": \"Bool\", \"default\": true}]}")}});
    // Captured only to keep the scan's output out of the test log; the text is dropped.
    testing::internal::CaptureStdout();
    scan_mods();
    testing::internal::GetCapturedStdout();

    config::ConfigOption option;
    ASSERT_TRUE(find_mod_config_option("opt", "_relux_texture_pack_enabled", option));
    EXPECT_EQ(option.type, config::ConfigOptionType::Bool);
    // An unknown option id and, below, an unknown mod id both answer false.
    EXPECT_FALSE(find_mod_config_option("opt", "other", option));
    EXPECT_FALSE(find_mod_config_option("absent", "_relux_texture_pack_enabled", option));
    // Nothing has been set yet, so this is the schema's default.
    EXPECT_EQ(get_mod_config_value("opt", "_relux_texture_pack_enabled"), config::ConfigOptionValue(true));
    set_mod_config_value("opt", "_relux_texture_pack_enabled", false);
    // The typed zero selects the lookup by mod index. "opt" is the only mod, so index 0 and its id
    // reach the same value.
    EXPECT_EQ(get_mod_config_value(std::size_t{0}, "_relux_texture_pack_enabled"), config::ConfigOptionValue(false));
    EXPECT_EQ(get_mod_config_schema("opt").options.size(), 1u);

    // The writer keeps the change and the user's enable within a few seconds.
    enable_mod("opt", false);
    const fs::path mods_json = config / "mods.json";
    const fs::path option_file = config / "mod_config" / "opt.json";
    // Saving happens in the background, so the test polls up to 100 times at 100 ms, about 10
    // seconds, and stops as soon as both files exist.
    for (int i = 0; i < 100 && !(fs::exists(mods_json) && fs::exists(option_file)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(TempFolder::read_text(option_file).find("\"_relux_texture_pack_enabled\": false"), std::string::npos);
    // "opt" was the only mod, so disabling it leaves the list empty.
    EXPECT_NE(TempFolder::read_text(mods_json).find("\"enabled_mods\": []"), std::string::npos);
}

}  // namespace
}  // namespace relux::mods
