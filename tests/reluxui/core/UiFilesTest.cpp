// Folders, program identity, the Steam Deck rule, reduced motion, the colour
// functions, and the file dialogs without a display.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "engine/native_dialog/NativeDialog.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiFiles.h"
#include "tests/fixtures/ErrorOf.h"
#include "tests/fixtures/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using phc::test::error_of;

// Runs in a scratch working folder with the environment put back afterwards.
class UiFilesTest : public ::testing::Test {
protected:
    // The old working folder must be read before the change, and the variables before a test sets
    // them. Relative paths in the tests then resolve inside folder_.
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(folder_.path());
        save("HOME");
        save("APP_FOLDER_PATH");
    }
    // Leaves the scratch folder while folder_ still exists, since members are destroyed only after
    // TearDown. Reduced motion is switched off here because it is a process-wide setting that
    // would hold the pulse still in later tests.
    void TearDown() override {
        fs::current_path(previous_);
        for (auto& [name, value] : saved_) {
            if (value.has_value()) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                // A variable that was absent has to be removed again; setting it to an empty
                // string would leave it present.
                unsetenv(name.c_str());
            }
        }
        reluxui::set_reduced_motion(false);
    }
    void save(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        // The text is copied at once, because the pointer from getenv may become invalid when the
        // environment changes. A null pointer becomes nullopt, which keeps "unset" apart from "set
        // but empty".
        saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    phc::test::TempFolder folder_;
    fs::path previous_;
    // Names with their values from before the test, where nullopt means the variable did not
    // exist.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Works from the weakest source to the strongest, leaving the weaker ones in place, so each step
// shows that the new source overrides them. The program id comes first because the home path ends
// in it.
TEST_F(UiFilesTest, TheAppFolderIsPortableThenTheVariableThenTheHomeConfig) {
    reluxui::programconfig::set_program_id(u8"powderhopcrew-reluxed");
    setenv("HOME", "/home/player", 1);
    unsetenv("APP_FOLDER_PATH");
    EXPECT_EQ(reluxui::file::get_app_folder_path(), fs::path("/home/player/.config/powderhopcrew-reluxed"));
    setenv("APP_FOLDER_PATH", "/opt/powderhop", 1);
    EXPECT_EQ(reluxui::file::get_app_folder_path(), fs::path("/opt/powderhop"));
    // "portable.txt" wins over the variable (any kind of entry counts).
    fs::create_directory("portable.txt");
    // The variable still names /opt/powderhop here, yet the working folder is the answer.
    EXPECT_EQ(reluxui::file::get_app_folder_path(), fs::current_path());
}

TEST_F(UiFilesTest, AssetPathsAreRelativeToTheWorkingFolder) {
    // The program path is empty, so asset paths stay relative and the file written below is found
    // only because the working folder is the scratch folder.
    EXPECT_EQ(reluxui::file::get_program_path(), fs::path());
    EXPECT_EQ(reluxui::file::get_asset_path("promptfont/promptfont.ttf"), fs::path("assets/promptfont/promptfont.ttf"));
    // An empty name still gets the separator: the result is "assets/", not "assets".
    EXPECT_EQ(reluxui::file::get_asset_path(""), fs::path("assets/"));
    phc::test::TempFolder::write_text(fs::current_path() / "assets/promptfont/promptfont.ttf", "font");
    EXPECT_TRUE(fs::exists(reluxui::file::get_asset_path("promptfont/promptfont.ttf")));
}

// An empty name or id counts as not set, and reading it is an error whose text names the setter to
// call first. After both are set, the getters return the values unchanged.
TEST(UiProgramConfig, NameAndIdMustBeSetBeforeUse) {
    // Each test runs in a process of its own, so the values start empty here
    // unless a test of the same run set them before.
    reluxui::programconfig::set_program_name("");
    reluxui::programconfig::set_program_id(u8"");
    EXPECT_EQ(error_of([] { reluxui::programconfig::get_program_name(); }),
              "Program name has not been set. Run reluxui::programconfig::set_program_name(...) first.");
    EXPECT_EQ(error_of([] { reluxui::programconfig::get_program_id(); }),
              "Program ID has not been set. Run reluxui::programconfig::set_program_id(...) first.");
    reluxui::programconfig::set_program_name("Powderhop Crew: Reluxed");
    reluxui::programconfig::set_program_id(u8"powderhopcrew-reluxed");
    EXPECT_EQ(reluxui::programconfig::get_program_name(), "Powderhop Crew: Reluxed");
    // The comparison sits inside EXPECT_TRUE, so the test framework is never asked to print
    // char8_t text.
    EXPECT_TRUE(reluxui::programconfig::get_program_id() == u8"powderhopcrew-reluxed");
}

// Either source is enough for a yes. The vendor file must hold exactly "Valve" apart from the line
// end, so "Valve Corporation" fails, and the variable must be exactly "1", so "true" and "10"
// fail. A missing file is no error: the variable then decides alone.
TEST(UiSteamDeck, TheBoardVendorOrTheVariableExactlyOne) {
    phc::test::TempFolder folder;
    const fs::path valve = folder / "valve";
    const fs::path other = folder / "other";
    phc::test::TempFolder::write_text(valve, "Valve\n");
    phc::test::TempFolder::write_text(other, "Valve Corporation\n");
    struct Case {
        fs::path file;
        const char* variable;
        bool answer;
    };
    const Case cases[] = {
        {valve, nullptr, true},
        {other, nullptr, false},
        {other, "1", true},
        {other, "true", false},
        {folder / "missing", "1", true},
        {folder / "missing", nullptr, false},
        {folder / "missing", "10", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reluxui::steam_deck_answer(c.file, c.variable), c.answer)
            << c.file << " " << (c.variable ? c.variable : "(unset)");
    }
    // The cached answer does not change between calls.
    EXPECT_EQ(reluxui::is_steam_deck(), reluxui::is_steam_deck());
}

TEST(UiColors, LerpFollowsTheStandardRuleAndTruncates) {
    const reluxui::Color a{10, 200, 0, 255};
    const reluxui::Color b{250, 100, 40, 0};
    EXPECT_EQ(reluxui::lerp_color(a, b, 0.0f), a);
    EXPECT_EQ(reluxui::lerp_color(a, b, 1.0f), b);
    // At the midpoint red is 10 + 240 * 0.5 = 130, green 150 and blue 20, while alpha is 127.5 and
    // loses its fraction.
    const reluxui::Color half = reluxui::lerp_color(a, b, 0.5f);
    EXPECT_EQ(half, (reluxui::Color{130, 150, 20, 127}));  // 127.5 truncates
    for (float t : {0.1f, 0.25f, 0.3f, 0.7f, 0.999f}) {
        const reluxui::Color c = reluxui::lerp_color(a, b, t);
        // The expected value goes through int before uint8_t, which cuts the fraction as the
        // function does. Rounding to nearest would differ by one for some of these steps.
        EXPECT_EQ(c.r, static_cast<uint8_t>(static_cast<int>(std::lerp(10.0f, 250.0f, t)))) << t;
        EXPECT_EQ(c.a, static_cast<uint8_t>(static_cast<int>(std::lerp(255.0f, 0.0f, t)))) << t;
    }
}

TEST_F(UiFilesTest, ThePulseSwingsFromLightToSecondaryAndStandsStillWithReducedMotion) {
    using reluxui::theme::color;
    const reluxui::Color secondary = reluxui::theme::get_theme_color(color::Secondary);
    const reluxui::Color light = reluxui::theme::get_theme_color(color::SecondaryL);
    EXPECT_EQ(reluxui::pulse_color_at(0, 1000), light);
    // The light share of the mix is 1 at the start of a period, 0.5 at a quarter and 0 at the
    // half, then returns to 1 at the end. 1250 ms is 250 ms into the second period, so both give
    // the same colour.
    EXPECT_EQ(reluxui::pulse_color_at(500, 1000), secondary);
    EXPECT_EQ(reluxui::pulse_color_at(1000, 1000), light);
    EXPECT_EQ(reluxui::pulse_color_at(250, 1000), reluxui::lerp_color(secondary, light, 0.5f));
    EXPECT_EQ(reluxui::pulse_color_at(1250, 1000), reluxui::pulse_color_at(250, 1000));
    EXPECT_EQ(reluxui::pulse_color_at(123, 0), secondary);  // no period: no division by zero
    reluxui::set_reduced_motion(true);
    EXPECT_TRUE(reluxui::get_reduced_motion());
    // With reduced motion the time no longer matters: even 0, which gave the light colour above,
    // gives the secondary one.
    for (int64_t t : {0, 250, 999})
        EXPECT_EQ(reluxui::pulse_color_at(t, 1000), secondary);
    EXPECT_EQ(reluxui::get_pulse_color(1000), secondary);
}

TEST(UiFileDialogs, WithoutADisplayTheCallbacksHearFailure) {
    reluxui::file::set_file_dialog_runner(&phc::native_dialog::run_ui_open_dialog);
    // Both variables are removed, as either one could name a display to open the dialog on.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    int calls = 0;
    reluxui::file::open_file_dialog([&](bool success, const fs::path& path) {
        ++calls;
        EXPECT_FALSE(success);
        EXPECT_TRUE(path.empty());
    });
    reluxui::file::open_file_dialog_multiple([&](bool success, const std::list<fs::path>& paths) {
        ++calls;
        EXPECT_FALSE(success);
        EXPECT_TRUE(paths.empty());
    });
    // Each request has reported once by the time it returns, so the callbacks can refer to the
    // local counter. A failure passes an empty path or an empty list.
    EXPECT_EQ(calls, 2);
}

}  // namespace
