// The mod context: its registries and queries, the folder scan and the
// opening of mods, enabling with the auto-enable walk, the mod order, and
// "mods.json" applied after a scan. The writer thread does not run here: the
// requests the operations send stay queued and are read back.
#include "librelux/src/mods/ModContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "librelux/src/files/Files.h"
#include "tests/fixtures/ModPackages.h"
#include "tests/fixtures/TempFolder.h"

namespace relux::mods {
namespace {

namespace fs = std::filesystem;
using phc::test::manifest_text;
using phc::test::PackageMember;
using phc::test::TempFolder;

// Each context in these tests is built with these hooks, so the queue keeps its entries until a
// test takes them and the expected request strings don't depend on thread timing.
ModConfigWriterHooks no_writer() {
    ModConfigWriterHooks hooks;
    hooks.run_writer = false;
    return hooks;
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty context and a
// temporary folder of its own. Tests add mods on disk first, open them through open_in_order or
// scan, and then check the context and the requests it queued.
class ModContextTest : public testing::Test {
protected:
    void SetUp() override {
        // The config path is set globally, outside the context, and has to be in place before mods
        // open, because their option files are read from "mod_config" below it.
        relux::register_config_path(config.path());
        fs::create_directories(mods());
        fs::create_directories(config / "mod_config");
        context.set_mods_config_path(config / "mods.json");
        // Registration order gives the game indices that set_active_game takes: "game" is 0 and
        // "other_game" is 1.
        context.register_game("game");
        context.register_game("other_game");
    }
    // Clears the global path again, so that it doesn't go on naming a temporary folder that
    // belongs to this test.
    void TearDown() override { relux::register_config_path({}); }

    fs::path mods() const { return config / "mods"; }

    // A folder mod in the mods folder.
    fs::path add_mod(const std::string& id, const std::string& extra = {}, std::vector<PackageMember> members = {},
                     const std::string& game = "game", const std::string& version = "1.0.0") {
        // The manifest is added here, so callers pass just the extra members. The folder is named
        // after the id, which lets tests find a mod's path as mods() / id.
        members.push_back({"mod.json", manifest_text(id, game, extra, version)});
        const fs::path folder = mods() / id;
        phc::test::write_folder_package(folder, members);
        return folder;
    }

    // Opens mods in the given order, as a scan would, then rebuilds the order
    // lookup as the scan's "mods.json" step does.
    void open_in_order(const std::vector<fs::path>& paths) {
        // The position in the list becomes the mod's index in the context, so tests can use 0, 1,
        // 2 for the mods in the order they passed them. This holds when nothing was open before
        // the call.
        for (const fs::path& path : paths) {
            std::string param;
            ASSERT_EQ(context.open_mod_from_path(path, param, {}, true), ModOpenError::Good) << path << " " << param;
        }
        context.rebuild_mod_order_lookup();
    }

    // Turns the order, which is a list of mod indices, into ids that can be compared with a
    // readable list.
    std::vector<std::string> order_ids() const {
        std::vector<std::string> ids;
        for (const std::size_t index : context.get_mod_order()) {
            ids.push_back(context.get_mod_id(index));
        }
        return ids;
    }

    // Directory listings come in no fixed order, so results that depend on a scan are sorted
    // before they are compared.
    std::vector<std::string> sorted(std::vector<std::string> ids) const {
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Keeps the order of the candidates, so the expected list must name the ids in that order.
    // With automatic set it asks for mods switched on as dependencies, which the context reports
    // separately from those enabled directly.
    std::vector<std::string> enabled_ids(const std::vector<std::string>& candidates, bool automatic = false) const {
        std::vector<std::string> ids;
        for (const std::string& id : candidates) {
            if (automatic ? context.is_mod_auto_enabled(id) : context.is_mod_enabled(id)) {
                ids.push_back(id);
            }
        }
        return ids;
    }

    // The requests queued since the last call: 'M' an option file, 'S'
    // "mods.json", 'L' the latest game mode.
    std::string requests() {
        std::string kinds;
        // Taking the requests also empties the queue, so a second call with nothing in between
        // gives an empty string. A request type unknown here shows as '?' and fails the comparison
        // instead of being dropped.
        for (const ModConfigQueueEntry& entry : context.take_queued_requests()) {
            kinds += std::holds_alternative<ModConfigQueueSaveMod>(entry)        ? 'M'
                     : std::holds_alternative<ModConfigQueueSave>(entry)         ? 'S'
                     : std::holds_alternative<ModConfigSetLatestGamemode>(entry) ? 'L'
                                                                                 : '?';
        }
        return kinds;
    }

    std::vector<ModOpenErrorDetails> scan(std::string* output = nullptr) {
        // GoogleTest allows one capture of standard output at a time, so a test that captures on
        // its own calls scan_mod_folder directly and not this helper.
        testing::internal::CaptureStdout();
        std::vector<ModOpenErrorDetails> errors = context.scan_mod_folder(mods());
        const std::string printed = testing::internal::GetCapturedStdout();
        if (output != nullptr) {
            *output = printed;
        }
        return errors;
    }

    // Declared before the context, so it is destroyed after it and the folder is still there while
    // the context shuts down.
    TempFolder config;
    ModContext context{no_writer()};
};

// ---- Registries and queries ----

TEST_F(ModContextTest, AFreshContextKnowsTwoContentTypesAndTheNlmContainer) {
    // The two built-in content types hold ids 0 and 1, so the first type a test registers gets id
    // 2.
    EXPECT_EQ(context.get_code_content_type_id(), 0u);
    EXPECT_EQ(context.get_rom_patch_content_type_id(), 1u);
    EXPECT_FALSE(context.is_content_runtime_toggleable(0));
    EXPECT_FALSE(context.is_content_runtime_toggleable(1));
    EXPECT_FALSE(context.register_container_type("nlm", {}, true)) << "already known";
    EXPECT_FALSE(context.register_container_type(".zip", {}, true)) << "the dot is not passed";
    // Refused because each content type a container lists must already be registered. The refusal
    // leaves the name free: "zip" is accepted on the next line with type 1.
    EXPECT_FALSE(context.register_container_type("zip", {2}, true)) << "no content type 2";
    EXPECT_TRUE(context.register_container_type("zip", {1}, true));
    // A second registration of the same extension is refused, even with a different list of
    // content types.
    EXPECT_FALSE(context.register_container_type("zip", {}, true));
    EXPECT_EQ(context.register_content_type({"tex.bin", true}), 2u);
    EXPECT_TRUE(context.is_content_runtime_toggleable(2));
}

TEST_F(ModContextTest, DeprecationByVersion) {
    // Versions up to and including 1.2.3 count as deprecated. The "-x" takes no part in the
    // comparison, which is why "1.2.3+z" below is deprecated too.
    context.register_deprecated_mod("old", DeprecationStatus::UpdateRequired, Version(1, 2, 3, "-x"));
    // Minus one in all three parts stands for every version, so even 99.0.0 is deprecated.
    context.register_deprecated_mod("all", DeprecationStatus::UninstallRequired, Version(-1, -1, -1, ""));
    // The status decides before the version: 0.0.0 is below 9.9.9 and still isn't deprecated.
    context.register_deprecated_mod("fine", DeprecationStatus::NotDeprecated, Version(9, 9, 9, ""));
    struct Case {
        const char* id;
        Version version;
        bool deprecated;
    };
    // The rows for "old" sit around the limit 1.2.3: 1.2.0 and 0.9.9 lie below it and 1.2.3 is the
    // limit itself, while 1.2.4 and 1.3.0 are just past it.
    const Case cases[] = {
        {"old", {1, 2, 3, ""}, true},   {"old", {1, 2, 0, ""}, true},   {"old", {0, 9, 9, ""}, true},
        {"old", {1, 2, 3, "+z"}, true}, {"old", {1, 2, 4, ""}, false},  {"old", {1, 3, 0, ""}, false},
        {"all", {99, 0, 0, ""}, true},  {"fine", {0, 0, 0, ""}, false}, {"absent", {0, 0, 0, ""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.version.to_string());
        EXPECT_EQ(context.is_mod_deprecated(c.id, c.version), c.deprecated);
    }
    EXPECT_EQ(context.get_mod_deprecation_status("old"), DeprecationStatus::UpdateRequired);
    EXPECT_EQ(context.get_mod_deprecation_status("absent"), DeprecationStatus::NotDeprecated);
    EXPECT_EQ(context.get_mod_deprecation_version("old"), Version(1, 2, 3, "-x"));
    // An unknown id gives the same version value that elsewhere means "all versions", so a caller
    // must look at the status to tell the two apart.
    EXPECT_EQ(context.get_mod_deprecation_version("absent"), Version(-1, -1, -1, ""));
    // A second registration overwrites both values.
    context.register_deprecated_mod("old", DeprecationStatus::Integrated, Version(2, 0, 0, ""));
    EXPECT_EQ(context.get_mod_deprecation_status("old"), DeprecationStatus::Integrated);
    // 1.9.0 lies above the old limit of 1.2.3 and below the new one of 2.0.0, so this passes only
    // if the second registration replaced the version.
    EXPECT_TRUE(context.is_mod_deprecated("old", Version(1, 9, 0, "")));
}

TEST_F(ModContextTest, QueriesOfAnAbsentIdGiveTheirDefaults) {
    open_in_order({add_mod("present")});
    // Position 0 is a valid place in the order, so "not found" is SIZE_MAX.
    EXPECT_EQ(context.get_mod_order_index("absent"), SIZE_MAX);
    EXPECT_EQ(context.get_mod_filename("absent"), fs::path());
    EXPECT_EQ(context.get_mod_id_from_filename("absent"), "");
    EXPECT_FALSE(context.get_details_for_mod("absent").has_value());
    EXPECT_TRUE(context.get_mod_config_schema("absent").options.empty());
    EXPECT_EQ(context.get_mod_config("absent"), nullptr);
    EXPECT_TRUE(context.get_mod_thumbnail("absent").empty());
    EXPECT_EQ(context.get_mod_config_value("absent", "x"), config::ConfigOptionValue());
    // One mod is open and has index 0, so index 1 is the first one out of range.
    EXPECT_EQ(context.get_mod_config_value(std::size_t{1}, "x"), config::ConfigOptionValue());
    context.set_mod_config_value(std::size_t{1}, "x", true);  // one past the last mod
    context.set_mod_config_value("absent", "x", true);
    // Writes to a mod that isn't there are dropped before anything is queued.
    EXPECT_EQ(requests(), "");

    EXPECT_EQ(context.get_mod_filename("present"), mods() / "present");
    // The lookup takes the bare folder name, while get_mod_filename on the line above returns the
    // whole path.
    EXPECT_EQ(context.get_mod_id_from_filename("present"), "present");
    EXPECT_EQ(context.get_mod_order_index("present"), 0u);
    EXPECT_EQ(context.get_mod_display_name(0), "present mod");
    EXPECT_EQ(context.get_mod_version(0), Version(1, 0, 0, ""));
    // Asking about an id that the manifest doesn't list is answered as such, whether or not a mod
    // of that name exists.
    EXPECT_EQ(context.is_dependency_met(0, "anything"), DependencyStatus::NotDeclared);
}

TEST_F(ModContextTest, DependenciesOfAnOpenedModBeforeAnyLoad) {
    open_in_order({add_mod("a", "\"dependencies\": [\"b:1.0.0\"]"), add_mod("b")});
    // Mod "b" is open and has the version asked for, but opening is not loading, so the dependency
    // isn't met yet.
    EXPECT_EQ(context.is_dependency_met(0, "b"), DependencyStatus::NotLoaded);
    EXPECT_EQ(context.is_dependency_met(0, "c"), DependencyStatus::NotDeclared);
}

TEST_F(ModContextTest, DetailsAndGameModesFollowTheGameAndTheOrder) {
    open_in_order({add_mod("m1", "\"custom_gamemode\": true"), add_mod("m2", {}, {}, "other_game"),
                   add_mod("m3", "\"custom_gamemode\": true, \"short_description\": \"S\"")});
    // An empty game id moves the mod among all mods. "m3" goes to the front and the order becomes
    // m3, m1, m2, which the lists below have to follow.
    context.set_mod_index("", "m3", 0);
    auto ids = [](const std::vector<ModDetails>& details) {
        std::vector<std::string> out;
        for (const ModDetails& d : details) {
            out.push_back(d.mod_id);
        }
        return out;
    };
    EXPECT_EQ(ids(context.get_all_mod_details("")), (std::vector<std::string>{"m3", "m1", "m2"}));
    // Filtering by game keeps the relative order: "m2" drops out and "m3" stays ahead of "m1".
    EXPECT_EQ(ids(context.get_all_mod_details("game")), (std::vector<std::string>{"m3", "m1"}));
    EXPECT_EQ(ids(context.get_all_mod_details("other_game")), (std::vector<std::string>{"m2"}));
    EXPECT_TRUE(context.get_all_mod_details("nobody").empty());
    const ModDetails m3 = context.get_all_mod_details("game")[0];
    EXPECT_EQ(m3.short_description, "S");
    EXPECT_TRUE(m3.custom_gamemode);
    EXPECT_TRUE(m3.enabled_by_default);
    // This mod carries no content at all, and such a mod counts as toggleable at runtime.
    EXPECT_TRUE(m3.runtime_toggleable);

    // The flag decides whether mods that are not enabled count. With true both custom game modes
    // are found; with false there are none until "m1" is enabled below.
    EXPECT_EQ(context.game_mode_count("game", true), 2u);
    EXPECT_EQ(context.game_mode_count("game", false), 0u);
    context.enable_mod("m1", true, false);
    EXPECT_EQ(context.game_mode_count("game", false), 1u);
    // An empty game id counts the modes of all games, and "m1" is the one mode that is enabled.
    EXPECT_EQ(context.game_mode_count("", false), 1u);
    EXPECT_EQ(context.game_mode_count("other_game", true), 0u);
    EXPECT_EQ(context.game_mode_count("nobody", true), 0u);
}

TEST_F(ModContextTest, ClosingKeepsRegistriesDeprecationsAndTheLatestGameMode) {
    context.register_deprecated_mod("d", DeprecationStatus::Integrated, Version(1, 0, 0, ""));
    context.set_latest_game_mode_id("mode");
    open_in_order({add_mod("a")});
    context.enable_mod("a", true, false);
    context.close_mods();
    EXPECT_EQ(context.num_opened_mods(), 0u);
    // Closing drops the enabled state along with the mods, while the deprecation and the latest
    // game mode set above stay.
    EXPECT_FALSE(context.is_mod_enabled("a"));
    EXPECT_TRUE(context.get_mod_order().empty());
    EXPECT_EQ(context.get_mod_deprecation_status("d"), DeprecationStatus::Integrated);
    EXPECT_EQ(context.get_latest_game_mode_id(), "mode");
    // The id no longer counts as seen: it opens again.
    open_in_order({mods() / "a"});
    EXPECT_EQ(context.num_opened_mods(), 1u);
}

// Mods loaded into a running game keep their handles: closing and scanning
// are refused with a message and change nothing.
TEST_F(ModContextTest, ClosingAndScanningAreRefusedWhileAGameRuns) {
    open_in_order({add_mod("a")});
    context.enable_mod("a", true, false);
    // Index 0 is "game", the first one registered. From here on the context treats a game as
    // running.
    context.set_active_game(0);
    testing::internal::CaptureStdout();
    context.close_mods();
    const std::vector<ModOpenErrorDetails> errors = context.scan_mod_folder(mods());
    const std::string printed = testing::internal::GetCapturedStdout();
    // An empty list doesn't mean that a scan succeeded here; the refusal is visible in the printed
    // message alone.
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(printed,
              "Mods are loaded into a running game: they are not closed\n"
              "Mods are loaded into a running game: the mods folder is not scanned again\n");
    EXPECT_EQ(context.num_opened_mods(), 1u);
    EXPECT_TRUE(context.is_mod_enabled("a"));
    // SIZE_MAX means that no game is running. The same close_mods call that was refused above now
    // works.
    context.set_active_game(SIZE_MAX);
    context.close_mods();
    EXPECT_EQ(context.num_opened_mods(), 0u);
}

// ---- The folder scan ----

TEST_F(ModContextTest, TheScanOpensPackagesAndFoldersAndReportsEveryOtherEntry) {
    // The file is named "a" and the mod "a_mod", so the checks below can tell whether a message or
    // a lookup uses the file name or the id.
    ASSERT_TRUE(phc::test::write_zip_package(mods() / "a.nlm", {{"mod.json", manifest_text("a_mod", "game")}}));
    TempFolder::write_text(mods() / "b.zip", "zip");
    TempFolder::write_text(mods() / "notes", "text");
    add_mod("c_mod");
    phc::test::write_folder_package(mods() / "d_folder", {{"readme.txt", "no manifest"}});
    ASSERT_TRUE(phc::test::write_zip_package(mods() / "e.nlm", {{"thumb.png", "p"}}));
    // A manifest counts only at the root of the package, so this one is reported as missing.
    ASSERT_TRUE(phc::test::write_zip_package(mods() / "f.nlm", {{"sub/mod.json", manifest_text("f_mod", "game")}}));
    // The name must match in case as well: "Mod.json" is no manifest.
    ASSERT_TRUE(phc::test::write_zip_package(mods() / "g.nlm", {{"Mod.json", manifest_text("g_mod", "game")}}));
    ASSERT_TRUE(phc::test::write_zip_package(mods() / "h.nlm", {{"mod.json", manifest_text("h_mod", "elsewhere")}}));
    ASSERT_TRUE(phc::test::write_zip_package(mods() / "j.nlm", {{"mod.json", "{\"game_id\": "}}));
    // An id with a path in it is refused, and the error names the offending field, "id".
    ASSERT_TRUE(phc::test::write_zip_package(mods() / "k.nlm", {{"mod.json", manifest_text("../escape", "game")}}));
    // A manifest over its cap (a long display name, a huge declared size, a
    // folder's file) or unreadable is refused as such, not as a missing one.
    const std::string long_name =
        manifest_text("l_mod", "game", "\"pad\": \"" + std::string(kMaxManifestBytes, ' ') + "\"");
    ASSERT_TRUE(phc::test::write_zip_package(mods() / "l.nlm", {{"mod.json", long_name}}));
    ASSERT_TRUE(phc::test::write_zip_package(mods() / "m.nlm", {{"mod.json", "{}", true, 0xFFFFFFF0u}}));
    // These two folders sit on either side of the limit. With 1048577 spaces the size is reported;
    // with 1048576 the file is read and fails as JSON, with an empty parameter.
    phc::test::write_folder_package(mods() / "o_folder", {{"mod.json", std::string(kMaxManifestBytes + 1, ' ')}});
    phc::test::write_folder_package(mods() / "q_folder", {{"mod.json", std::string(kMaxManifestBytes, ' ')}});
    // The headers declare 5 bytes for a manifest that is longer. The declared size is under the
    // cap, so the member is reported as unreadable and not as too large.
    ASSERT_TRUE(
        phc::test::write_zip_package(mods() / "p.nlm", {{"mod.json", manifest_text("p_mod", "game"), true, 5}}));
    TempFolder::write_text(mods() / "n.nlm", "not a zip");
    // Just the last extension is cut for the printed name, so this package is announced as
    // "x.offline".
    ASSERT_TRUE(phc::test::write_zip_package(mods() / "x.offline.nlm", {{"mod.json", manifest_text("x_mod", "game")}}));

    std::string printed;
    const std::vector<ModOpenErrorDetails> errors = scan(&printed);
    struct Expected {
        const char* entry;
        ModOpenError error;
        std::string param;
    };
    const Expected expected[] = {
        {"d_folder", ModOpenError::NoManifest, ""},
        {"e.nlm", ModOpenError::NoManifest, ""},
        {"f.nlm", ModOpenError::NoManifest, ""},
        {"g.nlm", ModOpenError::NoManifest, ""},
        {"h.nlm", ModOpenError::WrongGame, "elsewhere"},
        {"j.nlm", ModOpenError::FailedToParseManifest, ""},
        {"k.nlm", ModOpenError::InvalidManifestSchema, "id"},
        {"l.nlm", ModOpenError::FailedToParseManifest,
         "mod.json is too large: " + std::to_string(long_name.size()) +
             " bytes, and a mod.json may hold at most 1048576 bytes"},
        {"m.nlm", ModOpenError::FailedToParseManifest,
         "mod.json is too large: 4294967280 bytes, and a mod.json may hold at most 1048576 bytes"},
        {"o_folder", ModOpenError::FailedToParseManifest,
         "mod.json is too large: 1048577 bytes, and a mod.json may hold at most 1048576 bytes"},
        {"q_folder", ModOpenError::FailedToParseManifest, ""},  // at the cap: read, and no JSON
        {"p.nlm", ModOpenError::FailedToParseManifest, "mod.json could not be read"},
        {"n.nlm", ModOpenError::InvalidZip, ""},
    };
    // Thirteen entries fail. "b.zip" and "notes" are skipped with a message and don't count as
    // errors, and the remaining three open. The count has to match before the search below, or an
    // unexpected extra error would go unnoticed.
    ASSERT_EQ(errors.size(), std::size(expected)) << printed;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.entry);
        // Looks each error up by its path, because their sequence follows the directory listing.
        const auto found = std::find_if(errors.begin(), errors.end(),
                                        [&](const ModOpenErrorDetails& d) { return d.mod_path == mods() / e.entry; });
        ASSERT_NE(found, errors.end());
        EXPECT_EQ(found->error, e.error);
        EXPECT_EQ(found->error_param, e.param);
    }
    EXPECT_EQ(sorted(order_ids()), (std::vector<std::string>{"a_mod", "c_mod", "x_mod"}));
    EXPECT_NE(printed.find("Skipping non-mod b.zip\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Skipping non-mod notes\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Opening mod x.offline\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Opening mod a\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Opening mod d_folder\n"), std::string::npos) << printed;
}

TEST_F(ModContextTest, WithoutARegisteredGameEveryManifestIsForAnotherGame) {
    // Uses a second context because the fixture's own already has two games registered.
    ModContext fresh{no_writer()};
    add_mod("a_mod");
    phc::test::write_folder_package(mods() / "no_manifest", {{"x", "y"}});
    testing::internal::CaptureStdout();
    const std::vector<ModOpenErrorDetails> errors = fresh.scan_mod_folder(mods());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(errors.size(), 2u);
    for (const ModOpenErrorDetails& error : errors) {
        if (error.mod_path.filename() == "a_mod") {
            EXPECT_EQ(error.error, ModOpenError::WrongGame);
            // The parameter names the game that the manifest asked for.
            EXPECT_EQ(error.error_param, "game");
        } else {
            // A folder without a manifest is reported as that and not as a wrong game, even with
            // no game registered.
            EXPECT_EQ(error.error, ModOpenError::NoManifest);
        }
    }
    EXPECT_EQ(fresh.num_opened_mods(), 0u);
}

// The same id twice: whichever is listed first opens; a mod refused for its
// game still holds its id for the rest of the scan.
TEST_F(ModContextTest, DuplicateIdsAndTheIdsOfRefusedMods) {
    add_mod("first", {}, {}, "game");
    // The folder is called "second" but its manifest says "first", so the clash is between ids and
    // not between file names.
    phc::test::write_folder_package(mods() / "second", {{"mod.json", manifest_text("first", "game")}});
    std::vector<ModOpenErrorDetails> errors = scan();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].error, ModOpenError::DuplicateMod);
    // The test checks the id and not the path, because either folder may be listed first and win.
    EXPECT_EQ(errors[0].error_param, "first");
    EXPECT_EQ(context.num_opened_mods(), 1u);

    // Opened in this order, as a listing might yield them.
    context.close_mods();
    phc::test::write_folder_package(mods() / "elsewhere", {{"mod.json", manifest_text("shared", "nobody")}});
    phc::test::write_folder_package(mods() / "here", {{"mod.json", manifest_text("shared", "game")}});
    std::string param;
    EXPECT_EQ(context.open_mod_from_path(mods() / "elsewhere", param, {}, true), ModOpenError::WrongGame);
    EXPECT_EQ(param, "nobody");
    // This manifest is fine in itself; it is refused because "elsewhere" claimed the id first. In
    // the end neither mod is open.
    EXPECT_EQ(context.open_mod_from_path(mods() / "here", param, {}, true), ModOpenError::DuplicateMod);
    EXPECT_EQ(param, "shared");
    EXPECT_EQ(context.num_opened_mods(), 0u);
}

TEST_F(ModContextTest, ContentTypesThumbnailsAndStoredOptionsOfAnOpenedMod) {
    // The option files have to be on disk before the mods open, since stored values are read at
    // that point.
    TempFolder::write_text(config / "mod_config" / "opts.json",
                           "{\"mod_id\": \"opts\", \"storage\": {\"level\": 7, \"on\": false}}");
    // The file name matches the mod "stranger" but the "mod_id" inside doesn't, and the inside one
    // decides.
    TempFolder::write_text(config / "mod_config" / "stranger.json",
                           "{\"mod_id\": \"someone_else\", \"storage\": {\"on\": false}}");
    const std::string schema =
        "\"config_schema\": {\"options\": [{\"id\": \"level\", \"name\": \"L\", \"type\": \"Number\", \"max\": 10}, "
        "{\"id\": \"on\", \"name\": \"On\", \"type\": \"Bool\", \"default\": true}]}";
    // The list fixes the indices used below: "code" is 0, "plain" 1, "opts" 2 and "stranger" 3.
    open_in_order({add_mod("code", {}, {{"mod_syms.bin", "s"}, {"patch.bps", "p"}, {"thumb.png", "PNG"}}),
                   add_mod("plain", {}, {{"thumb.dds", "DDS"}, {"thumb.png", "PNG"}}),
                   add_mod("opts", schema, {}, "game", "2.5.0-rc"), add_mod("stranger", schema)});
    // "mod_syms.bin" marks code, type 0, and "patch.bps" marks a ROM patch, type 1. Neither type
    // can be toggled at runtime, so the whole mod can't either; a mod with no content can.
    EXPECT_EQ(context.get_mod_handle(0).content_types, (std::vector<ModContentTypeId>{0, 1}));
    EXPECT_FALSE(context.get_mod_handle(0).runtime_toggleable);
    EXPECT_TRUE(context.get_mod_handle(1).content_types.empty());
    EXPECT_TRUE(context.get_mod_handle(1).runtime_toggleable);
    auto text = [](const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); };
    EXPECT_EQ(text(context.get_mod_thumbnail("code")), "PNG");
    // With both thumbnails present the DDS one wins; the PNG is used when it is the only one, as
    // in "code".
    EXPECT_EQ(text(context.get_mod_thumbnail("plain")), "DDS");
    EXPECT_TRUE(context.get_mod_thumbnail("opts").empty());

    EXPECT_EQ(context.get_mod_config_value("opts", "level"), config::ConfigOptionValue(7.0));
    EXPECT_EQ(context.get_mod_config_value("opts", "on"), config::ConfigOptionValue(false));
    EXPECT_EQ(context.get_mod_config_value("stranger", "on"), config::ConfigOptionValue(true))
        << "an option file written for another mod is ignored";
    const nlohmann::json document = context.get_mod_config("opts")->get_json_config();
    EXPECT_EQ(document["mod_id"], "opts");
    // The document takes its version from the manifest, label included, and not from the stored
    // file, which has none.
    EXPECT_EQ(document["mod_version"], "2.5.0-rc");

    context.set_mod_config_value("opts", "level", 3.0);
    // Written by id and read back by index, so both ways must reach the same options.
    EXPECT_EQ(context.get_mod_config_value(std::size_t{2}, "level"), config::ConfigOptionValue(3.0));
    const std::vector<ModConfigQueueEntry> queued = context.take_queued_requests();
    // Opening four mods and loading stored options queued nothing; the single request comes from
    // the change above.
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(std::get<ModConfigQueueSaveMod>(queued[0]).mod_id, "opts");
}

TEST_F(ModContextTest, EmbeddedModsOpenAfterTheFolderAndLoseToIt) {
    // The packages are built in a separate folder, so the scan can't find them as files and has to
    // use the registered bytes.
    TempFolder packages;
    auto package = [&](const std::string& id) {
        const fs::path file = packages / (id + ".nlm");
        EXPECT_TRUE(phc::test::write_zip_package(file, {{"mod.json", manifest_text(id, "game")}}));
        const std::vector<uint8_t> bytes = TempFolder::read_file(file);
        return std::vector<char>(bytes.begin(), bytes.end());
    };
    const std::vector<char> inside = package("inside");
    const std::vector<char> shadowed = package("folder_mod");
    const std::string junk = "junk";
    context.register_embedded_mod("inside", inside);
    context.register_embedded_mod("folder_mod", shadowed);
    // A span doesn't own its bytes, so "junk" is a local of the whole test and outlives both
    // scans.
    context.register_embedded_mod("broken", std::span<const char>(junk.data(), junk.size()));
    context.register_embedded_mod("inside", shadowed);  // the first bytes stay

    fs::remove_all(mods());  // no mods folder at all: embedded mods still open
    std::vector<ModOpenErrorDetails> errors = scan();
    ASSERT_EQ(errors.size(), 1u);
    // An embedded mod has no file, so an error about it carries its registered name where the path
    // would be.
    EXPECT_EQ(errors[0].mod_path, fs::path("broken"));
    EXPECT_EQ(errors[0].error, ModOpenError::InvalidZip);
    EXPECT_EQ(sorted(order_ids()), (std::vector<std::string>{"folder_mod", "inside"}));
    // An empty path is how an opened embedded mod can be told from one that came from the folder.
    EXPECT_EQ(context.get_mod_filename("inside"), fs::path());

    add_mod("folder_mod");
    errors = scan();
    // The one error is still "broken". The embedded "folder_mod" gives way to the folder's copy
    // without being reported as a duplicate.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(context.get_mod_filename("folder_mod"), mods() / "folder_mod");
}

TEST_F(ModContextTest, AContainerTypeWithoutManifestGetsADefaultOne) {
    // The last argument says that a manifest isn't required, and the list limits the container to
    // content type 1.
    ASSERT_TRUE(context.register_container_type("pack", {1}, false));
    ASSERT_TRUE(phc::test::write_zip_package(mods() / "textures.pack", {{"patch.bps", "p"}, {"mod_syms.bin", "s"}}));
    // Without a manifest the id comes from the file name, here ".hidden". It goes through the same
    // check as a written id and is refused.
    ASSERT_TRUE(phc::test::write_zip_package(mods() / ".hidden.pack", {{"x", "y"}}));
    const std::vector<ModOpenErrorDetails> errors = scan();
    ASSERT_EQ(errors.size(), 1u) << "the default id must be a safe name too";
    EXPECT_EQ(errors[0].error, ModOpenError::InvalidManifestSchema);
    ASSERT_EQ(context.num_opened_mods(), 1u);
    const ModHandle& mod = context.get_mod_handle(0);
    EXPECT_EQ(mod.manifest.mod_id, "textures");
    EXPECT_EQ(mod.manifest.display_name, "textures");
    EXPECT_EQ(mod.manifest.authors, std::vector<std::string>{"Unknown"});
    // A default manifest names all registered games, so such a pack opens whichever game it was
    // made for.
    EXPECT_EQ(sorted(mod.manifest.mod_game_ids), (std::vector<std::string>{"game", "other_game"}));
    // The package also holds "mod_syms.bin", but type 0 isn't among the types registered for
    // "pack" and is left out.
    EXPECT_EQ(mod.content_types, std::vector<ModContentTypeId>{1}) << "only the types the container supports";
}

TEST_F(ModContextTest, OpeningAPathThatIsNoMod) {
    // Filled beforehand to show that the call clears the parameter when it has nothing to report.
    std::string param = "stale";
    EXPECT_EQ(context.open_mod_from_path(mods() / "missing", param, {}, true), ModOpenError::DoesNotExist);
    EXPECT_EQ(param, "");
    // The path exists but is a device, neither a regular file nor a folder, so it gets an error
    // different from that of a missing path.
    EXPECT_EQ(context.open_mod_from_path("/dev/null", param, {}, true), ModOpenError::NotAFileOrFolder);
}

// ---- Enabling ----

TEST_F(ModContextTest, EnablingWalksRequiredDependencies) {
    context.register_deprecated_mod("old", DeprecationStatus::UpdateRequired, Version(2, 1, 0, ""));
    // The required links are a to b and c, c to d, and e to b, ghost and old. "opt" is merely
    // optional for c, so it must never show up as automatically enabled.
    open_in_order({add_mod("a", "\"dependencies\": [\"b\", \"c\"]"), add_mod("b"),
                   add_mod("c", "\"dependencies\": [\"d\"], \"optional_dependencies\": [\"opt\"]"), add_mod("d"),
                   add_mod("e", "\"dependencies\": [\"b\", \"ghost\", \"old:2.0.0\"]"), add_mod("opt"),
                   add_mod("old", {}, {}, "game", "3.0.0")});
    const std::vector<std::string> all{"a", "b", "c", "d", "e", "opt", "old", "ghost"};
    context.enable_mod("a", true, true);
    // Being enabled and being automatically enabled are separate states: "b", "c" and "d" are not
    // reported as enabled here.
    EXPECT_EQ(enabled_ids(all), std::vector<std::string>{"a"});
    EXPECT_EQ(enabled_ids(all, true), (std::vector<std::string>{"b", "c", "d"}));
    // Adds "ghost", which isn't installed. "old" stays out because the minimum named, 2.0.0, is
    // within the deprecated range up to 2.1.0, although the installed 3.0.0 is not.
    context.enable_mod("e", true, true);
    // A dependency that names no opened mod counts; one whose named minimum
    // version is deprecated does not, whatever version is installed.
    EXPECT_EQ(enabled_ids(all, true), (std::vector<std::string>{"b", "c", "d", "ghost"}));
    context.enable_mod("a", false, true);
    // "b" stays because "e" still needs it, while "c" and "d" were reached through "a" alone and
    // go off with it.
    EXPECT_EQ(enabled_ids(all, true), (std::vector<std::string>{"b", "ghost"}));
    context.enable_mod("e", false, true);
    EXPECT_TRUE(enabled_ids(all, true).empty());
    // One save for each of the four calls, however many dependencies each of them switched.
    EXPECT_EQ(requests(), "SSSS");
}

TEST_F(ModContextTest, SavesAreQueuedForEveryChangeThatPassesTheChecks) {
    // With minus one in each part the deprecation covers all versions, so the mod's 1.0.0 falls
    // under it.
    context.register_deprecated_mod("dep", DeprecationStatus::Integrated, Version(-1, -1, -1, ""));
    open_in_order({add_mod("a"), add_mod("dep")});
    context.enable_mod("a", true, true);
    context.enable_mod("a", true, true);  // no change, still a save
    context.enable_mod("a", true, false);
    context.enable_mod("absent", true, true);
    context.enable_mod("dep", true, true);  // deprecated: keeps its state
    // The two saves come from the first two calls. The third passes false for saving, and the
    // calls for "absent" and "dep" are turned away before a save is queued.
    EXPECT_EQ(requests(), "SS");
    EXPECT_FALSE(context.is_mod_enabled("dep"));
    context.set_latest_game_mode_id("mode");
    EXPECT_EQ(requests(), "L");
    EXPECT_EQ(context.get_latest_game_mode_id(), "mode");
}

// The callbacks are static functions with no object of their own to write to, so the log is a
// static member. It outlives a single test and has to be cleared before use.
struct CallbackLog {
    static inline std::vector<std::string> lines;
    static void enabled(ModContext&, const ModHandle& mod) { lines.push_back("on " + mod.manifest.mod_id); }
    static void disabled(ModContext&, const ModHandle& mod) { lines.push_back("off " + mod.manifest.mod_id); }
    static void reordered(ModContext&) { lines.push_back("reordered"); }
};

TEST_F(ModContextTest, WhileAGameRunsOnlyToggleableModsOfThatGameChangeAndTheirTypesAreTold) {
    CallbackLog::lines.clear();
    // Registered before the mods open, because the types of a mod are worked out while it is being
    // opened. The "true" makes this type toggleable at runtime.
    context.register_content_type(
        {"tex.bin", true, &CallbackLog::enabled, &CallbackLog::disabled, &CallbackLog::reordered});
    open_in_order({add_mod("pack", "\"dependencies\": [\"base\"]", {{"tex.bin", "t"}}),
                   add_mod("base", {}, {{"tex.bin", "t"}}), add_mod("code", {}, {{"mod_syms.bin", "s"}}),
                   add_mod("foreign", {}, {{"tex.bin", "t"}}, "other_game")});
    context.set_active_game(0);
    // Two different reasons for a refusal: "code" holds content that can't be toggled while a game
    // runs, and "foreign" could be toggled but belongs to another game.
    context.enable_mod("code", true, true);
    context.enable_mod("foreign", true, true);
    EXPECT_FALSE(context.is_mod_enabled("code"));
    EXPECT_FALSE(context.is_mod_enabled("foreign"));
    EXPECT_EQ(requests(), "");

    context.enable_mod("pack", true, true);
    // The mod itself is announced first and then the dependency it pulled in. Switching off
    // follows the same sequence.
    EXPECT_EQ(CallbackLog::lines, (std::vector<std::string>{"on pack", "on base"}));
    context.enable_mod("pack", false, true);
    EXPECT_EQ(CallbackLog::lines, (std::vector<std::string>{"on pack", "on base", "off pack", "off base"}));
    // Automatic changes to "base" add no saves of their own; there is one for each enable_mod call
    // that went through.
    EXPECT_EQ(requests(), "SS");

    context.set_active_game(SIZE_MAX);
    CallbackLog::lines.clear();
    context.enable_mod("pack", true, true);
    EXPECT_TRUE(CallbackLog::lines.empty()) << "no game: no callbacks";
    context.set_mod_index("", "pack", 1);
    // Unlike the enable callbacks, the reorder callback fires without a running game too.
    EXPECT_EQ(CallbackLog::lines, std::vector<std::string>{"reordered"});
}

// ---- The order ----

TEST_F(ModContextTest, MovingAModAmongTheModsOfAGame) {
    // Each case starts again from the order A, B, C, D and makes one move.
    struct Case {
        const char* mod;
        std::size_t index;
        std::vector<std::string> order;
    };
    // The index is the final position, counted with the mod taken out first: A to 2 leaves B, C, D
    // and puts A after C, giving B, C, A, D. An index past the end, such as 9, puts the mod last.
    const Case cases[] = {
        {"D", 0, {"D", "A", "B", "C"}}, {"A", 2, {"B", "C", "A", "D"}}, {"B", 9, {"A", "C", "D", "B"}},
        {"C", 2, {"A", "B", "C", "D"}}, {"A", 1, {"B", "A", "C", "D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mod) + " to " + std::to_string(c.index));
        // Closes the mods of the previous case first, because their ids would otherwise still be
        // taken and opening them again would fail as duplicates.
        context.close_mods();
        open_in_order({add_mod("A"), add_mod("B"), add_mod("C"), add_mod("D")});
        context.set_mod_index("game", c.mod, c.index);
        EXPECT_EQ(order_ids(), c.order);
        const std::vector<std::size_t> order = context.get_mod_order();
        for (std::size_t position = 0; position < order.size(); ++position) {
            // The lookup from mod to position must be the exact inverse of the order list after
            // each move.
            EXPECT_EQ(context.get_mod_order_index(order[position]), position);
        }
        // Moving C to 2, where it already is, queues a save as well. Reading the requests also
        // empties the queue for the next case.
        EXPECT_EQ(requests(), "S");
    }
}

TEST_F(ModContextTest, ModsOfOtherGamesAreSteppedOverAndNeverMoved) {
    open_in_order({add_mod("A"), add_mod("X", {}, {}, "other_game"), add_mod("B")});
    context.set_mod_index("game", "B", 0);
    // Position 0 is counted among the mods of "game", which are A and B. B goes in front of A, and
    // X keeps its place behind A.
    EXPECT_EQ(order_ids(), (std::vector<std::string>{"B", "A", "X"}));
    EXPECT_EQ(requests(), "S");
    // A mod that is not for the game (or a game that is not registered) would
    // gain a second entry: nothing changes and nothing is saved.
    context.set_mod_index("game", "X", 0);
    // "nobody" was never registered as a game, so no mod belongs to it and the call has no effect.
    context.set_mod_index("nobody", "A", 0);
    context.set_mod_index("game", "absent", 0);
    EXPECT_EQ(order_ids(), (std::vector<std::string>{"B", "A", "X"}));
    EXPECT_EQ(requests(), "");
    // Without a game id every mod counts.
    context.set_mod_index("", "X", 0);
    EXPECT_EQ(order_ids(), (std::vector<std::string>{"X", "B", "A"}));
}

// ---- "mods.json" ----

class ModsJsonTest : public ModContextTest {
protected:
    // Runs what happens at startup: put "mods.json" in place, scan, then apply it. The scan comes
    // first because the file can only be applied to mods that are open. An empty string writes no
    // file, but it doesn't remove one from an earlier call either.
    void apply(const std::string& mods_json) {
        if (!mods_json.empty()) {
            TempFolder::write_text(config / "mods.json", mods_json);
        }
        scan();
        context.load_mods_config();
    }
};

TEST_F(ModsJsonTest, TheStoredOrderAndEnabledSetAreApplied) {
    // The four mods differ in whether the file lists them and in their default, so each rule has a
    // mod of its own.
    add_mod("listed_on");
    add_mod("listed_off");
    add_mod("new_default");
    add_mod("new_off", "\"enabled_by_default\": false");
    apply(
        "{\"enabled_mods\": [\"listed_on\", \"gone\"], \"latest_game_mode\": \"mode_x\", \"mod_order\": "
        "[\"gone\", \"listed_off\", \"listed_on\", \"listed_off\"]}");
    // The stored list repeats "listed_off" and names "gone", which isn't installed. Keeping last
    // places gives gone, listed_on, listed_off, and dropping "gone" leaves the two that are
    // expected at the end.
    const std::vector<std::string> order = order_ids();
    ASSERT_EQ(order.size(), 4u);
    // New mods first, as opened; then the listed ones in their stored order
    // (a repeated id keeps its last place).
    EXPECT_EQ(sorted({order[0], order[1]}), (std::vector<std::string>{"new_default", "new_off"}));
    EXPECT_EQ(order[2], "listed_on");
    EXPECT_EQ(order[3], "listed_off");
    for (std::size_t position = 0; position < order.size(); ++position) {
        EXPECT_EQ(context.get_mod_order_index(order[position]), position);
    }
    // "listed_off" is on by default yet stays off: a mod in the stored order is known already, so
    // its default no longer counts. "new_default" isn't listed anywhere, so its default applies,
    // and "gone" can't be enabled because no such mod is open.
    EXPECT_EQ(enabled_ids({"listed_on", "listed_off", "new_default", "new_off", "gone"}),
              (std::vector<std::string>{"listed_on", "new_default"}));
    EXPECT_EQ(context.get_latest_game_mode_id(), "mode_x");
    EXPECT_EQ(requests(), "") << "restoring is no user change";
}

TEST_F(ModsJsonTest, MembersOfTheWrongTypeAndDamagedFiles) {
    add_mod("a");
    add_mod("b", "\"enabled_by_default\": false");
    // "a" is on by default and "b" is off. An enabled list of just {"a"} therefore means that the
    // defaults were used, and {"b"} that the stored set was.
    struct Case {
        const char* what;
        std::string mods_json;
        std::string backup;
        std::vector<std::string> enabled;
        std::string latest;
    };
    // A mod in "mod_order" isn't new, so where both are listed and no valid enabled set exists,
    // neither is on. One wrong element, as in ["b", 1], voids the whole set. With an unusable
    // order both mods count as new and "a" comes on by default. With the good backup, "b" is on by
    // name and "a" is off because the order knows it.
    const Case cases[] = {
        {"no file", "", "", {"a"}, "kept"},
        {"a number as the game mode", "{\"latest_game_mode\": 5, \"mod_order\": [\"a\", \"b\"]}", "", {}, ""},
        {"no game mode key", "{\"enabled_mods\": [\"b\"], \"mod_order\": [\"a\", \"b\"]}", "", {"b"}, "kept"},
        {"enabled mods of the wrong type",
         "{\"enabled_mods\": [\"b\", 1], \"mod_order\": [\"a\", \"b\"]}",
         "",
         {},
         "kept"},
        {"an order of the wrong type", "{\"enabled_mods\": \"b\", \"mod_order\": {\"a\": 1}}", "", {"a"}, "kept"},
        {"not an object", "[\"a\", \"b\"]", "", {"a"}, "kept"},
        {"damaged, with a good backup",
         "{\"enabled_mods\": [",
         "{\"enabled_mods\": [\"b\"], \"mod_order\": [\"a\"]}",
         {"b"},
         "kept"},
        {"damaged, backup damaged", "{", "}", {"a"}, "kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files go before each case, since a leftover backup could be read in place of a
        // damaged or missing file. Removing a file that doesn't exist is no error.
        fs::remove(config / "mods.json");
        fs::remove(config / "mods.json.bak");
        if (!c.backup.empty()) {
            TempFolder::write_text(config / "mods.json.bak", c.backup);
        }
        // Set before the file is applied, so "kept" in a result means that the file left the game
        // mode alone. A value of the wrong type does replace it, with an empty string.
        context.set_latest_game_mode_id("kept");
        apply(c.mods_json);
        EXPECT_EQ(enabled_ids({"a", "b"}), c.enabled);
        EXPECT_EQ(context.get_latest_game_mode_id(), c.latest);
        // Discards the request that setting the game mode queued, so that it doesn't carry over
        // into the next case.
        requests();
    }
}

// Native code runs only when the player asks for it: "enabled_by_default"
// does not switch on an offline package or a mod with native libraries.
TEST_F(ModsJsonTest, ModsCarryingNativeCodeAreNotEnabledByDefault) {
    add_mod("plain");
    // Declaring a native library in the manifest is enough here; no library file is in the folder.
    add_mod("native", "\"native_libraries\": {\"helper\": [\"f\"]}");
    ASSERT_TRUE(
        phc::test::write_zip_package(mods() / "fast.offline.nlm", {{"mod.json", manifest_text("fast", "game")}}));
    // Without a "mods.json" all three mods are new, so their defaults would apply. "plain" is the
    // one that comes on.
    apply("");
    EXPECT_EQ(enabled_ids({"plain", "native", "fast"}), std::vector<std::string>{"plain"});
    // Listed as enabled (the player's choice), they are switched on.
    apply("{\"enabled_mods\": [\"native\", \"fast\"], \"mod_order\": []}");
    // The order is empty and the mods still count as new, but an entry in the enabled list is
    // enough to switch on the two with native code.
    EXPECT_EQ(enabled_ids({"plain", "native", "fast"}), (std::vector<std::string>{"plain", "native", "fast"}));
}

TEST(ModsJsonFile, WrittenWithItsMembersInKeyOrderAndReadBack) {
    TempFolder folder;
    const fs::path path = folder / "mods.json";
    // The enabled set goes in as z, a and is written sorted, so the same set gives the same file.
    // The order goes in as a, z, m and must be written unchanged, because there the sequence is
    // the information.
    ASSERT_TRUE(save_mods_config(path, "mode", {"z", "a"}, {"a", "z", "m"}));
    EXPECT_EQ(TempFolder::read_text(path),
              "{\n    \"enabled_mods\": [\n        \"a\",\n        \"z\"\n    ],\n    \"latest_game_mode\": "
              "\"mode\",\n    \"mod_order\": [\n        \"a\",\n        \"z\",\n        \"m\"\n    ]\n}");
    // The second save checks how empty values are written, and it also turns the first file into
    // the backup read below.
    ASSERT_TRUE(save_mods_config(path, "", {}, {}));
    EXPECT_EQ(TempFolder::read_text(path),
              "{\n    \"enabled_mods\": [],\n    \"latest_game_mode\": \"\",\n    \"mod_order\": []\n}");
    // The save before the last one is the backup.
    EXPECT_NE(TempFolder::read_text(relux::files::backup_path(path)).find("\"mode\""), std::string::npos);

    std::string latest = "untouched";
    std::unordered_set<std::string> enabled;
    // Starts with an old entry to show that parsing replaces the list and doesn't add to it.
    std::vector<std::string> order{"stale"};
    EXPECT_TRUE(parse_mods_config(path, latest, enabled, order));
    EXPECT_EQ(latest, "");
    EXPECT_TRUE(enabled.empty());
    EXPECT_TRUE(order.empty());
    // A file that doesn't exist makes the parse report false, so a caller can tell it from a file
    // with empty members.
    EXPECT_FALSE(parse_mods_config(folder / "none.json", latest, enabled, order));
    // No folder to write into: false, and nothing else changes.
    EXPECT_FALSE(save_mods_config(folder / "missing" / "mods.json", "", {}, {}));
}

TEST(ModOptionFile, StorageIsAcceptedOnlyForItsOwnMod) {
    TempFolder folder;
    // These are plain tests without the fixture, so the test sets the global config path itself
    // and clears it as its last step.
    relux::register_config_path(folder.path());
    fs::create_directories(folder / "mod_config");
    struct Case {
        const char* document;
        bool accepted;
        bool value;
    };
    // One document is right and the others each break one rule: another mod's id, a storage that
    // is no object, an id that is no string, no id at all, and a document that is no object. The
    // option must then keep its default of true.
    const Case cases[] = {
        {"{\"mod_id\": \"m\", \"storage\": {\"on\": false}}", true, false},
        {"{\"mod_id\": \"other\", \"storage\": {\"on\": false}}", false, true},
        {"{\"mod_id\": \"m\", \"storage\": [false]}", false, true},
        {"{\"mod_id\": 5, \"storage\": {\"on\": false}}", false, true},
        {"{\"storage\": {\"on\": false}}", false, true},
        {"[1]", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        TempFolder::write_text(folder / "mod_config" / "m.json", c.document);
        // A new page for each case, so a value accepted earlier can't pass for the result of a
        // later one.
        config::Config page;
        page.add_bool_option("on", "On", "", true);
        page.set_id("m");
        EXPECT_EQ(parse_mod_config_storage("m", page), c.accepted);
        EXPECT_EQ(page.get_option_value("on"), config::ConfigOptionValue(c.value));
    }
    config::Config page;
    page.add_bool_option("on", "On", "", true);
    page.set_id("m");
    nlohmann::json storage = {{"on", false}};
    ASSERT_TRUE(save_mod_config_storage("m", Version(3, 1, 0, "-b"), &page, storage));
    const std::string written = TempFolder::read_text(folder / "mod_config" / "m.json");
    const nlohmann::json document = nlohmann::json::parse(written);
    // The label follows the three numbers as it is, with its own dash: 3, 1, 0 and "-b" give
    // "3.1.0-b".
    EXPECT_EQ(document["mod_version"], "3.1.0-b");
    EXPECT_EQ(document["storage"]["on"], false);
    // Sixteen characters: the brace, the line break, four spaces, the quoted key of eight, the
    // colon and a space. This pins the indentation and "mod_id" as the first member.
    EXPECT_EQ(written.substr(0, 16), "{\n    \"mod_id\": ");
    relux::register_config_path({});
}

}  // namespace
}  // namespace relux::mods
