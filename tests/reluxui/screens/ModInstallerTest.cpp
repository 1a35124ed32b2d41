// The mod installer on packages written by Python's zipfile module: what
// starting stages and reports for each kind of file and member, what
// finishing and cancelling leave in the mods folder, a failing rename, and
// what an interrupted install left behind.

#include "reluxui/src/screens/ModInstaller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/ModPackages.h"
#include "tests/fixtures/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using phc::test::manifest_text;
using phc::test::PackageMember;
using phc::test::TempFolder;
using reluxui::ModInstaller;

// Each test gets its own config folder and registers the game that the manifests below name.
// Packages are written to a second folder, so that a listing of the mods folder does not pick them
// up.
class ModInstallerTest : public testing::Test {
protected:
    void SetUp() override {
        // The config path is registered before the mod library starts, and TearDown closes the
        // library before it clears the path.
        relux::register_config_path(config.path());
        relux::mods::initialize_mods();
        relux::mods::register_game("installer_game");
    }
    void TearDown() override {
        // The rename step and the limits outlive a single installation, so both are put back here;
        // the test of the limits leaves those of its last row in force.
        reluxui::set_install_rename_step(nullptr);
        reluxui::set_install_limits({});
        relux::mods::close_mods();
        relux::register_config_path({});
    }
    fs::path mods() const { return relux::mods::get_mods_directory(); }
    // The bytes of a zip with these members.
    std::string zip_bytes(const std::vector<PackageMember>& members) {
        // The counter gives each inner zip its own name, so several calls within one table row do
        // not overwrite each other's file.
        const fs::path file = sources / ("inner" + std::to_string(++made) + ".zip");
        EXPECT_TRUE(phc::test::write_zip_package(file, members));
        return TempFolder::read_text(file);
    }
    std::string mod_bytes(const std::string& id, const std::string& version = "1.0.0") {
        return zip_bytes({{"mod.json", manifest_text(id, "installer_game", "", version)}});
    }
    fs::path zip_file(const std::string& name, const std::vector<PackageMember>& members) {
        // A folder in the name, as in "a/cool.nlm", has to exist already. The tables write their
        // packages before the first row runs, so a name used twice would change the package of an
        // earlier row.
        const fs::path file = sources / name;
        EXPECT_TRUE(phc::test::write_zip_package(file, members));
        return file;
    }
    // Every file under the mods folder, relative, sorted.
    std::vector<std::string> mods_listing() {
        std::vector<std::string> names;
        // Folders are left out, so an empty one such as "present" does not count as something
        // staged. The iteration order is unspecified, which is why the names are sorted before
        // they are compared.
        for (const auto& entry : fs::recursive_directory_iterator(mods()))
            if (entry.is_regular_file())
                names.push_back(fs::relative(entry.path(), mods()).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder config;
    TempFolder sources;
    int made = 0;
};

// Puts an installation on one line for the tables, as in "b|b mod|1.0.0|b.nlm+libb.so". Paths are
// cut to their file names, so a member "present/y.nlm" reads "y.nlm" here and its folder shows up
// in the listing of the mods folder. A row without "|overwrite" also checks that no confirmation
// is asked for.
std::string describe(const ModInstaller::Installation& i) {
    std::string text = i.mod_id + "|" + i.display_name + "|" + i.mod_version.to_string() + "|" +
                       i.mod_file.filename().string() + (i.needs_overwrite_confirmation ? "|overwrite" : "");
    for (const fs::path& extra : i.additional_files)
        text += "+" + extra.filename().string();
    return text;
}

// Starting, as a table of the files chosen: the texts, the installations and
// what is staged in the mods folder.
TEST_F(ModInstallerTest, StartingStagesWhatEachFileInstallsAndReportsTheRest) {
    struct Case {
        const char* name;
        std::vector<fs::path> files;
        std::vector<std::string> errors;
        std::vector<std::string> installations;
        std::vector<std::string> staged;
    };
    const std::string pack_json = R"({"version": 2})";
    // This folder exists and "missing" does not, so "present/y.nlm" can be staged, while
    // "missing/x.nlm" fails: the installer does not create folders for members.
    fs::create_directories(mods() / "present");
    const fs::path good = zip_file("good.nlm", {{"mod.json", manifest_text("good", "installer_game", "", "1.2.3")}});
    // A valid zip without a manifest is reported with its full path, whereas a file that is no zip
    // at all is reported by its name alone.
    const fs::path bare_nlm = zip_file("bare.nlm", {{"readme.txt", "no manifest"}});
    // The upper-case name checks that the file which marks a texture pack is found whatever its
    // case. The pack has no manifest, so its id and display name come from the file name without
    // its extension.
    const fs::path pack = zip_file("pack.rtz", {{"RT64.JSON", pack_json}});
    const fs::path not_zip = sources / "broken.nlm";
    TempFolder::write_text(not_zip, "not a zip at all");
    const fs::path library = sources / "libx.so";
    TempFolder::write_text(library, "ELF");
    const std::string b = mod_bytes("b");
    const std::string c = mod_bytes("c");
    // A library among the chosen files refuses the whole drop, the good mod included, and the name
    // decides it: "pack.so.zip" does not even exist on disk. Inside a package, libraries are
    // allowed and are attached to the first .nlm, here b, even though a.rtz comes before it;
    // without an .nlm they are dropped with no error. A texture pack has version 0.0.0 when chosen
    // directly and -1.-1.-1 when it comes from a package. A member that fails does not stop the
    // members after it.
    const Case cases[] = {
        {"a library with a mod",
         {good, library},
         {"The provided mod(s) must be installed without extracting the ZIP file(s). Please install the mod ZIP "
          "file(s) directly."},
         {},
         {}},
        {"a name with .so. in it",
         {sources / "pack.so.zip"},
         {"The provided mod(s) must be installed without extracting the ZIP file(s). Please install the mod ZIP "
          "file(s) directly."},
         {},
         {}},
        {"a mod", {good}, {}, {"good|good mod|1.2.3|good.nlm"}, {"good.nlm.new"}},
        {"a mod without mod.json", {bare_nlm}, {bare_nlm.string() + " is not a mod."}, {}, {}},
        {"no zip", {not_zip}, {"broken.nlm is not a valid zip or mod."}, {}, {}},
        {"a texture pack", {pack}, {}, {"pack|pack|0.0.0|pack.rtz"}, {"pack.rtz.new"}},
        {"the texture pack in a package",
         {zip_file("p1.zip", {{"pack.rtz", TempFolder::read_text(pack)}})},
         {},
         {"pack|pack|-1.-1.-1|pack.rtz"},
         {"pack.rtz.new"}},
        {"a package without mods",
         {zip_file("p2.zip", {{"libx.so", "ELF"}, {"readme.txt", "hello"}})},
         {"No mods found in p2.zip."},
         {},
         {}},
        {"libraries go with the first .nlm",
         {zip_file("p3.zip",
                   {{"a.rtz", zip_bytes({{"rt64.json", pack_json}})}, {"b.nlm", b}, {"libb.so", "ELF"}, {"c.nlm", c}})},
         {},
         {"a|a|-1.-1.-1|a.rtz", "b|b mod|1.0.0|b.nlm+libb.so", "c|c mod|1.0.0|c.nlm"},
         {"a.rtz.new", "b.nlm.new", "c.nlm.new", "libb.so.new"}},
        {"libraries without an .nlm are dropped",
         {zip_file("p4.zip", {{"a.rtz", zip_bytes({{"rt64.json", pack_json}})}, {"libb.so", "ELF"}})},
         {},
         {"a|a|-1.-1.-1|a.rtz"},
         {"a.rtz.new"}},
        {"members in folders",
         {zip_file("p5.zip", {{"missing/x.nlm", b}, {"present/y.nlm", c}})},
         {"Unable to write to mod directory."},
         {"c|c mod|1.0.0|y.nlm"},
         {"present/y.nlm.new"}},
        {"members that climb out",
         {zip_file("p6.zip", {{"../x.nlm", b}, {"/abs.nlm", b}, {"c.nlm", c}})},
         {"Unable to write to mod directory.", "Unable to write to mod directory."},
         {"c|c mod|1.0.0|c.nlm"},
         {"c.nlm.new"}},
        {"two members of one name",
         {zip_file("p7.zip", {{"c.nlm", c}, {"c.nlm", b}})},
         {"Unable to write to mod directory."},
         {"c|c mod|1.0.0|c.nlm"},
         {"c.nlm.new"}},
        {"a member that is no mod",
         {zip_file("p8.zip", {{"x.nlm", "plain text"}, {"c.nlm", c}})},
         {"Invalid mod (x.nlm) in p8.zip."},
         {"c|c mod|1.0.0|c.nlm"},
         {"c.nlm.new"}},
        {"a failure does not stop the next file",
         {not_zip, good},
         {"broken.nlm is not a valid zip or mod."},
         {"good|good mod|1.2.3|good.nlm"},
         {"good.nlm.new"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModInstaller::Result result;
        // Starting has to clear what the result held before; otherwise this text would show up in
        // the comparison below.
        result.error_messages = {"left from before"};
        ModInstaller::start_mod_installation(c.files, nullptr, result);
        EXPECT_EQ(result.error_messages, c.errors);
        std::vector<std::string> installations;
        for (const auto& installation : result.installations)
            installations.push_back(describe(installation));
        EXPECT_EQ(installations, c.installations);
        EXPECT_EQ(mods_listing(), c.staged);
        // Cancelling must clear the caller's list as well, since the check below wants it empty
        // and not merely free of new errors.
        std::vector<std::string> errors{"stale"};
        // This also empties the mods folder for the next row. A staged good.nlm.new left here
        // would spoil the next listing.
        ModInstaller::cancel_mod_installation(result, errors);
        EXPECT_TRUE(errors.empty());
        EXPECT_TRUE(mods_listing().empty()) << "cancelling deletes every staged file";
    }
}

// One start claims each final path once, whatever brings it (a dropped file,
// a member, another package), so a second one fails the start instead of
// replacing the first one's staged file; the limits count over the whole
// start. Each failure has its text, and cancelling leaves nothing staged.
TEST_F(ModInstallerTest, OneStartClaimsEachFinalPathOnceAndCountsItsLimitsOverEveryPackage) {
    struct Case {
        const char* name;
        std::vector<fs::path> files;
        reluxui::InstallLimits limits;
        std::vector<std::string> errors;
        std::vector<std::string> installations;
    };
    // Two folders are needed because both files must be called cool.nlm. Their versions, 1.0.0 and
    // 2.0.0, show in the installation which of the two claimed the name first.
    fs::create_directories(sources / "a");
    fs::create_directories(sources / "b");
    const fs::path cool_a =
        zip_file("a/cool.nlm", {{"mod.json", manifest_text("cool", "installer_game", "", "1.0.0")}});
    const fs::path cool_b =
        zip_file("b/cool.nlm", {{"mod.json", manifest_text("cool", "installer_game", "", "2.0.0")}});
    const std::string b = mod_bytes("b");
    const std::string c = mod_bytes("c");
    const std::string d = mod_bytes("d");
    // A mod whose bytes do not compress: well past a 2000-byte member limit.
    std::string noise(6000, '\0');
    // A fixed seed gives the same bytes on each run, so the size of the zip does not vary from run
    // to run.
    uint32_t state = 12345;
    for (char& ch : noise) {
        // The unsigned multiplication wraps at 32 bits, which is the modulus this generator relies
        // on.
        state = state * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after a short
        // period, and a repeating pattern would compress.
        ch = char(state >> 24);
    }
    const std::string big = zip_bytes({{"mod.json", manifest_text("big", "installer_game")}, {"noise.bin", noise}});
    // These two checks guard the row with the 2000-byte limit: unless big is over it and b is
    // under it, that row would not show that the limit rejects the one and lets the other through.
    ASSERT_GT(big.size(), 4000u);
    ASSERT_LT(b.size(), 2000u);
    const reluxui::InstallLimits none{};
    // A clash is reported as "Unable to install" when the later one is a chosen file and as
    // "Unable to write" when it is a member. The limits are given as members, bytes per member and
    // total bytes. With a limit of 2 members, b is the first, c the second and d one too many:
    // p6.zip fails, yet c stays installed because it was staged before. The last row allows one
    // byte less than b and c need together, so b fits and c does not, although they come from
    // different packages.
    const Case cases[] = {
        {"two dropped files of one name",
         {cool_a, cool_b},
         none,
         {"Unable to install cool.nlm to mod directory."},
         {"cool|cool mod|1.0.0|cool.nlm"}},
        {"a file and a member of that name",
         {cool_a, zip_file("p1.zip", {{"cool.nlm", TempFolder::read_text(cool_b)}})},
         none,
         {"Unable to write to mod directory."},
         {"cool|cool mod|1.0.0|cool.nlm"}},
        {"a member and then a file of that name",
         {zip_file("p2.zip", {{"cool.nlm", TempFolder::read_text(cool_b)}}), cool_a},
         none,
         {"Unable to install cool.nlm to mod directory."},
         {"cool|cool mod|2.0.0|cool.nlm"}},
        // Spellings of one final path are one claim.
        {"a file and a member ./ of that name",
         {cool_a, zip_file("p10.zip", {{"./cool.nlm", TempFolder::read_text(cool_b)}})},
         none,
         {"Unable to write to mod directory."},
         {"cool|cool mod|1.0.0|cool.nlm"}},
        {"a member ./ and then a file of that name",
         {zip_file("p11.zip", {{"./cool.nlm", TempFolder::read_text(cool_b)}}), cool_a},
         none,
         {"Unable to install cool.nlm to mod directory."},
         {"cool|cool mod|2.0.0|cool.nlm"}},
        {"a file and a member x/../ of that name",
         {cool_a, zip_file("p12.zip", {{"x/../cool.nlm", TempFolder::read_text(cool_b)}})},
         none,
         {"Unable to write to mod directory."},
         {"cool|cool mod|1.0.0|cool.nlm"}},
        {"members c.nlm and ./c.nlm of one package",
         {zip_file("p13.zip", {{"c.nlm", c}, {"./c.nlm", c}})},
         none,
         {"Unable to write to mod directory."},
         {"c|c mod|1.0.0|c.nlm"}},
        {"two packages with one member",
         {zip_file("p3.zip", {{"c.nlm", c}}), zip_file("p4.zip", {{"c.nlm", c}})},
         none,
         {"Unable to write to mod directory."},
         {"c|c mod|1.0.0|c.nlm"}},
        {"more members than the start may look at",
         {zip_file("p5.zip", {{"b.nlm", b}}), zip_file("p6.zip", {{"c.nlm", c}, {"d.nlm", d}})},
         {2, reluxui::kMaxMemberBytes, reluxui::kMaxPackageBytes},
         {"Failed to install p6.zip to mod directory."},
         {"b|b mod|1.0.0|b.nlm", "c|c mod|1.0.0|c.nlm"}},
        {"a member over the member limit",
         {zip_file("p7.zip", {{"b.nlm", b}, {"big.nlm", big}})},
         {reluxui::kMaxPackageMembers, 2000, reluxui::kMaxPackageBytes},
         {"Failed to install p7.zip to mod directory."},
         {"b|b mod|1.0.0|b.nlm"}},
        {"a drop over the total",
         {zip_file("p8.zip", {{"b.nlm", b}}), zip_file("p9.zip", {{"c.nlm", c}})},
         {reluxui::kMaxPackageMembers, reluxui::kMaxMemberBytes, b.size() + c.size() - 1},
         {"Failed to install p9.zip to mod directory."},
         {"b|b mod|1.0.0|b.nlm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limits have to be in place before the start, and setting them for each row replaces
        // those of the row before.
        reluxui::set_install_limits(c.limits);
        ModInstaller::Result result;
        ModInstaller::start_mod_installation(c.files, nullptr, result);
        EXPECT_EQ(result.error_messages, c.errors);
        std::vector<std::string> installations;
        for (const auto& installation : result.installations)
            installations.push_back(describe(installation));
        EXPECT_EQ(installations, c.installations);
        // What is staged is each installation's own file.
        for (const auto& installation : result.installations)
            EXPECT_TRUE(fs::exists(reluxui::staged_path(installation.mod_file))) << describe(installation);
        // No package in this table holds a library, so one file per installation is expected. A
        // higher count would mean that a rejected member left a partly written file behind.
        EXPECT_EQ(mods_listing().size(), result.installations.size()) << testing::PrintToString(mods_listing());
        std::vector<std::string> errors;
        ModInstaller::cancel_mod_installation(result, errors);
        EXPECT_TRUE(mods_listing().empty()) << testing::PrintToString(mods_listing());
    }
}

// A deprecated mod is ignored with its status's text, as a file and as a
// member.
TEST_F(ModInstallerTest, DeprecatedModsAreIgnoredWithTheirReason) {
    // The id has to be registered as deprecated before the start, which is when the mod is turned
    // away.
    relux::mods::register_deprecated_mod("old", relux::mods::DeprecationStatus::UninstallRequired,
                                         relux::Version(1, 0, 0, ""));
    const fs::path file = zip_file("old.nlm", {{"mod.json", manifest_text("old", "installer_game")}});
    // The package holds the same bytes as the file, so both ways in must give the same text, which
    // names old.nlm and not p.zip.
    const fs::path package = zip_file("p.zip", {{"old.nlm", TempFolder::read_text(file)}});
    for (const fs::path& chosen : {file, package}) {
        SCOPED_TRACE(chosen.filename().string());
        ModInstaller::Result result;
        ModInstaller::start_mod_installation({chosen}, nullptr, result);
        EXPECT_EQ(result.error_messages,
                  std::vector<std::string>{
                      "Ignoring old.nlm for installation. This mod is known to cause issues. Please uninstall it"});
        EXPECT_TRUE(result.installations.empty());
        EXPECT_TRUE(mods_listing().empty());
    }
}

// Finishing over an existing mod replaces it and leaves no backup or staged
// file; a rename that fails keeps the old file under its name.
TEST_F(ModInstallerTest, FinishingReplacesTheOldFileOrKeepsItWhenTheRenameFails) {
    const fs::path update = zip_file("good.nlm", {{"mod.json", manifest_text("good", "installer_game", "", "2.0.0")}});
    for (bool rename_fails : {false, true}) {
        SCOPED_TRACE(rename_fails);
        // The old mod is written again on each pass, because the first pass replaces it with the
        // update.
        TempFolder::write_text(mods() / "good.nlm", "the old mod");
        ModInstaller::Result result;
        ModInstaller::start_mod_installation({update}, nullptr, result);
        // This stops the test on a wrong count, since the next line reads the first element.
        ASSERT_EQ(result.installations.size(), 1u);
        EXPECT_TRUE(result.installations[0].needs_overwrite_confirmation);
        EXPECT_EQ(TempFolder::read_text(mods() / "good.nlm"), "the old mod") << "nothing final before finishing";
        // The failing step is set after the start, so that it affects finishing and not staging.
        // It sets the error and renames nothing, while null selects the normal rename. The plus
        // sign turns the lambda into a function pointer; without it the two branches of the
        // conditional would have no common type.
        reluxui::set_install_rename_step(
            rename_fails ? +[](const fs::path&, const fs::path&,
                               std::error_code& error) { error = std::make_error_code(std::errc::permission_denied); }
                         : nullptr);
        std::vector<std::string> errors;
        ModInstaller::finish_mod_installation(result, errors);
        EXPECT_EQ(errors,
                  rename_fails ? std::vector<std::string>{"Unable to rename good.nlm."} : std::vector<std::string>{});
        EXPECT_EQ(TempFolder::read_text(mods() / "good.nlm"),
                  rename_fails ? "the old mod" : TempFolder::read_text(update));
        // This holds for both outcomes: neither good.nlm.old nor good.nlm.new may remain, even
        // after the failed rename.
        EXPECT_EQ(mods_listing(), std::vector<std::string>{"good.nlm"});
        reluxui::set_install_rename_step(nullptr);
    }
}

// An install stopped between its steps left a backup without the final file,
// or a staged file: the next install of that mod restores the one and
// replaces the other, so it neither fails for ever nor loses the old mod.
TEST_F(ModInstallerTest, WhatAnInterruptedInstallLeftIsRecoveredBeforeStaging) {
    const fs::path update = zip_file("good.nlm", {{"mod.json", manifest_text("good", "installer_game")}});
    // A backup with no good.nlm beside it is the state after the old file was moved away and
    // before the new one took its name.
    TempFolder::write_text(mods() / "good.nlm.old", "the old mod");
    TempFolder::write_text(mods() / "good.nlm.new", "half a mod");
    ModInstaller::Result result;
    ModInstaller::start_mod_installation({update}, nullptr, result);
    EXPECT_TRUE(result.error_messages.empty()) << testing::PrintToString(result.error_messages);
    ASSERT_EQ(result.installations.size(), 1u);
    // The question about overwriting shows that the backup was restored before the installer
    // looked for an existing file. In the other order good.nlm would have seemed to be a new mod.
    EXPECT_TRUE(result.installations[0].needs_overwrite_confirmation);
    EXPECT_EQ(TempFolder::read_text(mods() / "good.nlm"), "the old mod");
    EXPECT_EQ(TempFolder::read_text(mods() / "good.nlm.new"), TempFolder::read_text(update));
    std::vector<std::string> errors;
    ModInstaller::cancel_mod_installation(result, errors);
    // Cancelling removes the staged update but keeps the restored mod, and the backup is gone
    // because it was moved back to its own name.
    EXPECT_EQ(mods_listing(), std::vector<std::string>{"good.nlm"});
}

// A symlinked folder in the mods folder leads outside it: a member through it
// is refused and nothing is written outside.
TEST_F(ModInstallerTest, AMemberThroughASymlinkedFolderIsRefused) {
    TempFolder outside;
    // By its text, escape/x.nlm lies within the mods folder and has no ".." in it. It is refused
    // only if the link is resolved before the path is compared with the folder.
    fs::create_directory_symlink(outside.path(), mods() / "escape");
    const fs::path package = zip_file("p.zip", {{"escape/x.nlm", mod_bytes("x")}});
    ModInstaller::Result result;
    ModInstaller::start_mod_installation({package}, nullptr, result);
    EXPECT_EQ(result.error_messages, std::vector<std::string>{"Unable to write to mod directory."});
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

// The write callback writes at the offset and answers 0 once the stream is bad.
TEST(ModInstallerWrite, TheCallbackWritesAtTheOffsetAndFailsOnABadStream) {
    TempFolder folder;
    const fs::path file = folder / "out.bin";
    {
        // The inner block closes the stream, and so flushes it, before the file is read back
        // below.
        std::ofstream out(file, std::ios::binary);
        // The answer is the number of bytes written. The second call goes back to offset 2 and
        // overwrites "cd", so "abcd" becomes "abXY"; a callback that ignored the offset would
        // leave "abcdXY".
        EXPECT_EQ(reluxui::zip_write_func(&out, 0, "abcd", 4), 4u);
        EXPECT_EQ(reluxui::zip_write_func(&out, 2, "XY", 2), 2u);
        // Setting the bad bit stands for a failed write. The answer 0, less than the 2 bytes asked
        // for, is how the caller learns of it, and "zz" must not reach the file.
        out.setstate(std::ios::badbit);
        EXPECT_EQ(reluxui::zip_write_func(&out, 4, "zz", 2), 0u);
    }
    EXPECT_EQ(TempFolder::read_text(file), "abXY");
    // A name counts as a library when ".so" ends it or is followed by another dot, so a zip called
    // pack.so.zip counts too. The match is case-sensitive, which is why libx.SO does not.
    EXPECT_TRUE(reluxui::is_native_library_path("libx.so.1"));
    EXPECT_TRUE(reluxui::is_native_library_path("pack.so.zip"));
    EXPECT_FALSE(reluxui::is_native_library_path("libx.SO"));
    EXPECT_FALSE(reluxui::is_native_library_path("sonic.nlm"));
}

}  // namespace
