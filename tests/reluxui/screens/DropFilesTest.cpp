// Dropped files on the real UI state and the real installer: a table of
// drops to the prompt shown (header, lines, focus), what each answer leaves
// in the mods folder, and the drops that are ignored.

#include "corevisor/src/threads/Threads.h"
#include "librelux/src/files/Files.h"
#include "reluxui/src/screens/ModInstaller.h"
#include "tests/fixtures/ModPackages.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/reluxui/screens/ScreensUiTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace reluxui;
using phc::test::manifest_text;
using phc::test::TempFolder;
using screens_test::ScreensUiTest;
namespace fs = std::filesystem;

namespace {

// The fixture brings up the real UI with a single menu tab and the real mod system on a config
// folder of its own. Tests build packages in `sources`, hand their paths to drop_files(), run
// pass() and then read the prompt and listing(). Because `sources` is not the registered config
// folder, a package a test has only prepared is no sign of an install.
class DropFilesTest : public ScreensUiTest {
protected:
    void SetUp() override {
        ScreensUiTest::SetUp();
        config::reset_for_tests();
        // The config path has to be registered before the mod system starts on it. TearDown()
        // mirrors this by closing the mods before it clears the path.
        relux::register_config_path(data.path());
        relux::mods::initialize_mods();
        // This id must match the one mod() writes into its manifests.
        relux::mods::register_game("drop_game");
        config::create_tab("Menu", "phc_menu", nullptr, nullptr, nullptr);
        config::finalize();
        config::init_modal();
        pass();
    }
    void TearDown() override {
        // The rename step and the game status are process-wide. They are reset here and not in the
        // tests, because a failed ASSERT leaves the test body early while TearDown() still runs.
        set_install_rename_step(nullptr);
        corevisor::game_status.store(corevisor::GameStatus::None);
        config::reset_for_tests();
        relux::mods::close_mods();
        relux::register_config_path({});
        ScreensUiTest::TearDown();
    }
    fs::path mods() { return relux::mods::get_mods_directory(); }
    // A failed write is reported through EXPECT, so the path is returned even then and the test
    // goes on to fail at its own checks as well.
    fs::path package(const std::string& name, const std::vector<phc::test::PackageMember>& members) {
        const fs::path file = sources / name;
        EXPECT_TRUE(phc::test::write_zip_package(file, members));
        return file;
    }
    fs::path mod(const std::string& name, const std::string& id, const std::string& version) {
        return package(name, {{"mod.json", manifest_text(id, "drop_game", "", version)}});
    }
    // Only regular files count, at any depth, so empty folders do not show up. The names are
    // sorted because directory iteration has no fixed order and the tests compare whole vectors.
    std::vector<std::string> listing() {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(mods()))
            if (entry.is_regular_file())
                names.push_back(fs::relative(entry.path(), mods()).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    TempFolder data;
    TempFolder sources;
};

// The drops as a table: what is installed before, what is dropped, the
// prompt that comes up, the answer, and the mods folder afterwards.
TEST_F(DropFilesTest, EachDropShowsItsPromptAndEachAnswerLeavesItsFiles) {
    // OpenedMod and UnknownFile both put a good.nlm in place and scan it. The first is a real
    // 1.0.0 package, the second plain text, which is why its prompt can only say "? (0.0.0)".
    enum class Before { Nothing, OpenedMod, UnknownFile };
    enum class Answer { None, Confirm, Cancel };
    struct Case {
        const char* name;
        Before before;
        // "new" and "update" both mean the same 2.0.0 package. What turns it into an update is the
        // file that `before` has put there.
        std::vector<std::string> drop;  // "new", "update", "broken", "bare", "library package"
        const char* header;             // "" for no prompt
        const char* content;
        Answer answer;
        std::vector<std::string> after;
        // An empty string skips the byte check, for the rows that leave no good.nlm.
        const char* good_bytes;  // what good.nlm holds afterwards: "old", "new" or ""
    };
    // In the "two problems" row the sound package stands between two bad ones and still is not
    // installed: one bad file in a drop holds back the whole drop.
    const Case cases[] = {
        {"a new mod", Before::Nothing, {"new"}, "", "", Answer::None, {"good.nlm"}, "new"},
        {"an update of an opened mod",
         Before::OpenedMod,
         {"update"},
         "Overwrite Mods?",
         "good mod (1.0.0 -> 2.0.0)",
         Answer::Confirm,
         {"good.nlm"},
         "new"},
        {"an update, cancelled",
         Before::OpenedMod,
         {"update"},
         "Overwrite Mods?",
         "good mod (1.0.0 -> 2.0.0)",
         Answer::Cancel,
         {"good.nlm"},
         "old"},
        {"a file the manager does not know",
         Before::UnknownFile,
         {"update"},
         "Overwrite Mods?",
         "? (0.0.0) -> good mod (2.0.0)",
         Answer::Confirm,
         {"good.nlm"},
         "new"},
        {"two problems",
         Before::Nothing,
         {"broken", "new", "bare"},
         "Error Installing Mods",
         "broken.nlm is not a valid zip or mod.\nBARE is not a mod.",
         Answer::Confirm,
         {},
         ""},
        {"a package with a native library",
         Before::Nothing,
         {"library package"},
         "Install Native Libraries?",
         "lib mod brings the native library liblib.so",
         Answer::Confirm,
         {"lib.nlm", "liblib.so"},
         ""},
        {"a native library, cancelled",
         Before::Nothing,
         {"library package"},
         "Install Native Libraries?",
         "lib mod brings the native library liblib.so",
         Answer::Cancel,
         {},
         ""},
    };
    const fs::path fresh = mod("good.nlm", "good", "2.0.0");
    const fs::path broken = sources / "broken.nlm";
    TempFolder::write_text(broken, "no zip");
    const fs::path bare = package("bare.nlm", {{"readme.txt", "no manifest"}});
    // The zip holds a finished mod package as a member, next to the library, so an accepted
    // install leaves two files in the mods folder.
    const fs::path library_package =
        package("with_library.zip",
                {{"lib.nlm", TempFolder::read_text(mod("inner.nlm", "lib", "1.0.0"))}, {"liblib.so", "ELF"}});
    // The old version is built under another name because good.nlm in `sources` is already the
    // 2.0.0 package. It becomes good.nlm only when it is written into the mods folder.
    const std::string old_bytes = TempFolder::read_text(mod("old.nlm", "good", "1.0.0"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty mods folder. The mods are closed first, so no file is
        // deleted while the manager has it open.
        relux::mods::close_mods();
        fs::remove_all(mods());
        fs::create_directories(mods());
        if (c.before != Before::Nothing) {
            TempFolder::write_text(mods() / "good.nlm", c.before == Before::OpenedMod ? old_bytes : "some file");
            // The scan reports on standard output. The text is captured and dropped to keep it out
            // of the test log.
            testing::internal::CaptureStdout();
            relux::mods::scan_mods();
            testing::internal::GetCapturedStdout();
        }
        std::vector<fs::path> files;
        for (const std::string& kind : c.drop)
            files.push_back(kind == "broken"            ? broken
                            : kind == "bare"            ? bare
                            : kind == "library package" ? library_package
                                                        : fresh);
        // The message contains the full path in the temporary folder, known only at run time, so
        // the table holds BARE as a marker.
        std::string bare_text = bare.string() + " is not a mod.";
        drop_files(files);
        pass();
        EXPECT_TRUE(is_context_shown(config::get_config_context_id())) << "the settings stay open";
        if (*c.header == 0) {
            EXPECT_FALSE(is_prompt_open());
        } else {
            // An ASSERT, since the lines below read the open prompt. When it fails, the remaining
            // rows do not run.
            ASSERT_TRUE(is_prompt_open());
            EXPECT_EQ(text_after_pass(prompt().header), c.header);
            std::string content = c.content;
            // 18 is the length of "BARE is not a mod.", so the whole sentence is swapped for the
            // one with the real path.
            if (const size_t at = content.find("BARE is not a mod."); at != std::string::npos)
                content.replace(at, 18, bare_text);
            // GetInnerRML() gives markup, so the expected text is escaped too. The "->" of the
            // version lines would not match otherwise.
            EXPECT_EQ(prompt().content->get_base()->GetInnerRML(), escape_rml(content));
            if (std::string(c.header) != "Error Installing Mods") {
                EXPECT_TRUE(focused(prompt().cancel_button)) << "the question starts on Cancel";
                press(c.answer == Answer::Confirm ? prompt().confirm_button : prompt().cancel_button);
            } else {
                press(prompt().cancel_button);
            }
        }
        EXPECT_EQ(listing(), c.after);
        // Comparing bytes tells the two versions apart without asking the mod manager, as both lie
        // under the same file name.
        if (std::string(c.good_bytes) == "new") {
            EXPECT_EQ(TempFolder::read_text(mods() / "good.nlm"), TempFolder::read_text(fresh));
        }
        if (std::string(c.good_bytes) == "old") {
            EXPECT_EQ(TempFolder::read_text(mods() / "good.nlm"), old_bytes);
        }
        // The drop has opened the settings. Left open, they would satisfy the next row's
        // is_context_shown() check without that row's drop doing anything.
        close_prompt();
        hide_all_contexts();
        pass();
    }
}

// A file that cannot be put in place is reported, not passed over.
TEST_F(DropFilesTest, AFailedRenameIsShownAsAnError) {
    set_install_rename_step(+[](const fs::path&, const fs::path&, std::error_code& error) {
        error = std::make_error_code(std::errc::permission_denied);
    });
    drop_files({mod("good.nlm", "good", "2.0.0")});
    pass();
    ASSERT_TRUE(is_prompt_open());
    EXPECT_EQ(text_after_pass(prompt().header), "Error Installing Mods");
    EXPECT_EQ(prompt().content->get_base()->GetInnerRML(), "Unable to rename good.nlm.");
    // listing() sees every file under the mods folder, so this also rules out a half-installed
    // file under a temporary name.
    EXPECT_TRUE(listing().empty());
}

// While the game runs, and before the menus exist, a drop does nothing.
TEST_F(DropFilesTest, DropsWhileTheGameRunsOrBeforeTheMenusAreIgnored) {
    const fs::path file = mod("good.nlm", "good", "2.0.0");
    corevisor::game_status.store(corevisor::GameStatus::Running);
    drop_files({file});
    pass();
    EXPECT_FALSE(is_any_context_shown());
    EXPECT_TRUE(listing().empty());
    // Back to None, so that the second half is stopped by the missing menus alone and not by the
    // running game.
    corevisor::game_status.store(corevisor::GameStatus::None);

    config::reset_for_tests();
    testing::internal::CaptureStderr();
    drop_files({file});
    // The whole captured text is compared, so a second message would fail the test too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Dropped files ignored: the menus are not ready yet\n");
    EXPECT_TRUE(listing().empty());
}

}  // namespace
