// The loader against the fixture module matrix: the record checks in order, the
// statuses and their texts, validation, initialisation, unloading and the search.

#include "engine/module/GameModule.h"

#include "execution/continuation/Continuation.h"
#include "librelux/src/overlays/Overlays.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using phc::module::GameModule;
using phc::module::LoadStatus;

namespace {

// Maps a bare fixture name to its library, so "good" gives good.so inside PHC_FIXTURE_MODULE_DIR.
// ScratchFolder::place calls this after the working folder has moved, so the directory in the
// macro must be absolute; a relative one would resolve inside the temporary folder.
fs::path fixture(const char* name) { return fs::path(PHC_FIXTURE_MODULE_DIR) / (std::string(name) + ".so"); }

// The tests see a fixture's init and shutdown calls only through these two numbers, which live in
// the test and are reached by pointer. In the tests that load a module they are declared before
// it, because the module's destructor may still run a shutdown that writes here.
struct Counters {
    int init_calls = 0;
    int shutdown_calls = 0;
};

// Value-initialises the record, so whatever is not set below is zero or null, and uses rsp_dmem to
// carry the address of the test's counters to the fixture. Several tests pass the result as a
// temporary that is gone once initialize returns, while the counters it points at stay.
PhcEngineApiV1 engine_record(Counters& counters) {
    PhcEngineApiV1 api{};
    api.version = 1;
    api.struct_size = 32;
    api.rsp_dmem = &counters;
    return api;
}

// A temporary folder that is also the working folder while it lives, with
// PHC_GAME_MODULE cleared.
class ScratchFolder {
public:
    // The working folder and the environment belong to the whole process, so tests using this
    // class must not run side by side in threads.
    ScratchFolder() {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/phc-module-test-XXXXXX";
        root_ = mkdtemp(pattern);
        // Read before the change below, as the destructor needs the old folder to go back to.
        previous_ = fs::current_path();
        fs::current_path(root_);
        unsetenv(phc::module::kModuleEnvironmentVariable);
    }
    // Leaves the folder before deleting it, since a process standing in a deleted folder can no
    // longer ask for its current path. Where a test also has a module, that is declared after the
    // folder and so is destroyed before its file goes.
    ~ScratchFolder() {
        fs::current_path(previous_);
        fs::remove_all(root_);
    }
    const fs::path& root() const { return root_; }
    // Copies a fixture module to root/relative.
    fs::path place(const char* name, const fs::path& relative) {
        // The second argument must be relative: joining an absolute path with / would drop root_
        // and write outside the temporary folder.
        const fs::path target = root_ / relative;
        // copy_file does not create missing parent folders, so "mods/good.so" needs mods made
        // first.
        fs::create_directories(target.parent_path());
        // Without overwrite_existing, placing a second fixture at the same path would throw.
        fs::copy_file(fixture(name), target, fs::copy_options::overwrite_existing);
        return target;
    }

private:
    fs::path root_;
    fs::path previous_;
};

// One row of the refusal table. The message is a borrowed pointer, so text built at run time must
// outlive the row.
struct RefusalCase {
    const char* module;
    LoadStatus status;
    const char* message;
};

}  // namespace

// The texts are compared by content, not by address, so a changed wording fails here even if the
// status values stay the same.
TEST(GameModule, StatusTextsAreFixed) {
    EXPECT_STREQ(phc::module::status_string(LoadStatus::Success), "Success");
    EXPECT_STREQ(phc::module::status_string(LoadStatus::FileNotFound), "Module file not found");
    EXPECT_STREQ(phc::module::status_string(LoadStatus::MissingExport),
                 "Missing canonical export phc_game_module_get_api");
    EXPECT_STREQ(phc::module::status_string(LoadStatus::ModuleTooNew),
                 "MODULE_TOO_NEW: Module ABI is newer than supported by engine");
    EXPECT_STREQ(phc::module::status_string(LoadStatus::CorpusMismatch),
                 "CORPUS_MISMATCH: Module continuation corpus does not match engine expectation");
    EXPECT_STREQ(phc::module::status_string(LoadStatus::InitFailed), "Module initialization returned failure");
    // A value forced into the enum from outside must give the fallback text, not a null pointer.
    EXPECT_STREQ(phc::module::status_string(static_cast<LoadStatus>(15)), "Unknown load status");
}

// Every row gets a new GameModule, so nothing carries over from one refusal to the next. Beyond
// status and text, a refusal must leave the object as if nothing had been opened: no handle, no
// path, not loaded.
TEST(GameModule, EachSpoiledRecordIsRefusedWithItsStatusAndMessage) {
    // The loader puts the path it was given into this one message, so the expected text has to be
    // built from the same fixture path. Both strings stay alive until the loop is done, because
    // the table only holds a pointer.
    const std::string no_export_path = fixture("no_export").string();
    const std::string missing_export =
        "MISSING_EXPORT: Export symbol 'phc_game_module_get_api' not found in " + no_export_path;
    // The numeric rows sit right beside the accepted values: ABI 0 and 2 on either side of 1, and
    // a reported size of 127 against the minimum of 128. A comparison off by one in either check
    // would therefore show up.
    const RefusalCase cases[] = {
        {"no_export", LoadStatus::MissingExport, missing_export.c_str()},
        {"null_api", LoadStatus::NullApi, "phc_game_module_get_api() returned null pointer"},
        {"bad_magic", LoadStatus::InvalidMagic, "Magic mismatch: got 0x3230444F4D434850, expected 0x3130444F4D434850"},
        {"abi0", LoadStatus::ModuleTooOld, "MODULE_TOO_OLD: Module ABI version 0 is older than required ABI version 1"},
        {"abi2", LoadStatus::ModuleTooNew,
         "MODULE_TOO_NEW: Module ABI version 2 is newer than supported ABI version 1"},
        {"short_record", LoadStatus::StructTooSmall,
         "Struct size mismatch: module reported 127, engine requires at least 128"},
        {"missing_callbacks", LoadStatus::MissingFunctionPointers,
         "Module missing mandatory entrypoint / RSP / overlay function pointers"},
    };
    for (const RefusalCase& refusal : cases) {
        SCOPED_TRACE(refusal.module);
        GameModule module;
        // A marker the loader has to replace; appending to it would fail the exact comparison
        // below.
        std::string message = "untouched";
        EXPECT_EQ(module.load(fixture(refusal.module), message), refusal.status);
        EXPECT_EQ(message, refusal.message);
        EXPECT_FALSE(module.is_loaded());
        EXPECT_EQ(module.library_handle(), nullptr);
        EXPECT_TRUE(module.module_path().empty());
    }
}

// The two paths fail at different stages. A path that does not exist is stopped by the loader's
// own check, with a fixed text; a folder does exist, passes that check and is refused only when
// the system tries to open it as a library.
TEST(GameModule, MissingFileAndFolderAreRefusedBeforeAndByTheDynamicLoader) {
    ScratchFolder scratch;
    GameModule module;
    std::string message;
    const fs::path missing = scratch.root() / "nothing.so";
    EXPECT_EQ(module.load(missing, message), LoadStatus::FileNotFound);
    EXPECT_EQ(message, "File does not exist: " + missing.string());

    // Emptied so that the check for a non-empty message proves the second refusal wrote one, and
    // not that the first text was left standing.
    message.clear();
    EXPECT_EQ(module.load(scratch.root(), message), LoadStatus::DynamicLinkerError);
    EXPECT_FALSE(message.empty());
    // The wording comes from the system's dynamic loader and may vary, so only the presence of the
    // path is checked.
    EXPECT_NE(message.find(scratch.root().string()), std::string::npos) << message;
}

// The module is loaded by a path relative to the working folder, and the stored path must be the
// absolute one, so that a later change of folder does not alter its meaning. Loading alone does
// not initialise, and success leaves the message as it was.
TEST(GameModule, AcceptedRecordKeepsHandleRecordAndAbsolutePath) {
    ScratchFolder scratch;
    scratch.place("good", "mods/good.so");
    GameModule module;
    std::string message = "untouched";
    // Fatal on failure, because the checks below go through record(), which needs a loaded module.
    ASSERT_EQ(module.load("mods/good.so", message), LoadStatus::Success);
    EXPECT_EQ(message, "untouched");
    EXPECT_TRUE(module.is_loaded());
    EXPECT_FALSE(module.is_initialized());
    // Paths compare by their spelling, not by the file they lead to, so the result has to start
    // with the very root that mkdtemp returned.
    EXPECT_EQ(module.module_path(), scratch.root() / "mods/good.so");
    EXPECT_EQ(module.record()->magic, phc::module_abi::kMagic);
    EXPECT_EQ(module.record()->function_count, 7u);
}

// The size check is a lower bound, not an equality: 256 passes the minimum of 128, where the 127
// of short_record is refused. The record keeps the size the module reported.
TEST(GameModule, LargerRecordIsAcceptedAndOnlyItsFirst128BytesMatter) {
    GameModule module;
    std::string message;
    EXPECT_EQ(module.load(fixture("large_record"), message), LoadStatus::Success);
    EXPECT_EQ(module.record()->struct_size, 256u);
}

// Follows the counters through a whole life: two initialize calls give 1 and then 2 inits with no
// shutdown between them, the next load gives 1 shutdown, and the destructor adds none. However
// often init ran, one shutdown is owed.
TEST(GameModule, InitAndShutdownAreCalledOnceEachAroundTheInitialisedState) {
    // Kept outside the inner scope so that the count can still be read after the module's
    // destructor has run.
    Counters counters;
    const PhcEngineApiV1 api = engine_record(counters);
    {
        GameModule module;
        std::string message;
        ASSERT_EQ(module.load(fixture("good"), message), LoadStatus::Success);
        ASSERT_TRUE(module.initialize(api, message));
        EXPECT_TRUE(module.is_initialized());
        EXPECT_EQ(counters.init_calls, 1);
        // Initialising again is allowed and calls the module's init a second time; it is not
        // skipped because the state is already set.
        ASSERT_TRUE(module.initialize(api, message));
        EXPECT_EQ(counters.init_calls, 2);

        // Loading over an initialised module shuts it down once, even though the
        // new file does not exist.
        EXPECT_EQ(module.load("/nonexistent/PowderhopCrewGame.so", message), LoadStatus::FileNotFound);
        EXPECT_EQ(counters.shutdown_calls, 1);
        EXPECT_FALSE(module.is_loaded());
    }
    // The failed load had already emptied the module, so its destructor must not call shutdown
    // again.
    EXPECT_EQ(counters.shutdown_calls, 1);
}

// Both calls are optional for a module. Without init the state still becomes initialised, and
// unloading from that state must cope with there being no shutdown to call.
TEST(GameModule, ModuleWithoutInitOrShutdownInitialisesWithoutACall) {
    Counters counters;
    GameModule module;
    std::string message = "untouched";
    ASSERT_EQ(module.load(fixture("bare"), message), LoadStatus::Success);
    EXPECT_TRUE(module.initialize(engine_record(counters), message));
    EXPECT_TRUE(module.is_initialized());
    EXPECT_EQ(message, "untouched");
    // Unloaded by hand because the destructor would run only after the counters had been checked.
    module.unload();
    EXPECT_EQ(counters.init_calls, 0);
    EXPECT_EQ(counters.shutdown_calls, 0);
}

// A non-zero result from init, here -3, goes into the message and initialize returns false. The
// library stays open, so the caller decides when to unload; since the initialised state was never
// reached, that unload makes no shutdown call.
TEST(GameModule, FailingInitLeavesTheModuleLoadedAndOwesNoShutdown) {
    Counters counters;
    GameModule module;
    std::string message;
    ASSERT_EQ(module.load(fixture("init_fails"), message), LoadStatus::Success);
    EXPECT_FALSE(module.initialize(engine_record(counters), message));
    EXPECT_EQ(message, "Module init() returned error code -3");
    EXPECT_TRUE(module.is_loaded());
    EXPECT_FALSE(module.is_initialized());
    module.unload();
    EXPECT_EQ(counters.shutdown_calls, 0);
}

TEST(GameModule, WithoutAModuleValidateAndInitializeReportNoModule) {
    GameModule module;
    Counters counters;
    std::string message;
    LoadStatus status = LoadStatus::Success;
    EXPECT_FALSE(module.validate(1, "x", message, 1, &status));
    EXPECT_EQ(message, "No module currently loaded");
    // The status is not written when nothing is loaded, so it still says Success next to a false
    // result. Callers have to go by the return value first.
    EXPECT_EQ(status, LoadStatus::Success);
    message.clear();
    EXPECT_FALSE(module.initialize(engine_record(counters), message));
    EXPECT_EQ(message, "No module currently loaded");
}

// Each refused call that passes a status drops the expectation that failed before it, which
// uncovers the next check: all three wrong gives WrongRom, without a ROM hash WrongGame, and with
// only the corpus left CorpusMismatch.
TEST(GameModule, ValidateComparesRomGameAndCorpusInThatOrder) {
    GameModule module;
    std::string message;
    ASSERT_EQ(module.load(fixture("good"), message), LoadStatus::Success);

    message = "untouched";
    LoadStatus status = LoadStatus::Success;
    // Zero and null mean that the engine has no expectation, so that comparison is skipped; with
    // all three absent any value in the record passes.
    EXPECT_TRUE(module.validate(0, nullptr, message, 0, &status));
    EXPECT_TRUE(
        module.validate(0x1122334455667788ull, "powderhopcrew.n64.us", message, 0x0102030405060708ull, &status));
    EXPECT_EQ(message, "untouched");
    EXPECT_EQ(status, LoadStatus::Success);

    // All three values differ, yet only the ROM is reported, as the first mismatch ends the
    // comparison. Hashes are printed with 16 digits, so 0xAAAA appears with twelve leading zeros.
    EXPECT_FALSE(module.validate(0xAAAA, "other.game", message, 0xBBBB, &status));
    EXPECT_EQ(status, LoadStatus::WrongRom);
    EXPECT_EQ(message,
              "WRONG_ROM: Module was built for ROM hash 0x1122334455667788, expected "
              "0x000000000000AAAA");

    EXPECT_FALSE(module.validate(0, "other.game", message, 0xBBBB, &status));
    EXPECT_EQ(status, LoadStatus::WrongGame);
    EXPECT_EQ(message, "WRONG_GAME: Module game ID 'powderhopcrew.n64.us', expected 'other.game'");

    EXPECT_FALSE(module.validate(0, nullptr, message, 0xBBBB, &status));
    EXPECT_EQ(status, LoadStatus::CorpusMismatch);
    EXPECT_EQ(message,
              "CORPUS_MISMATCH: Module corpus digest 0x0102030405060708 differs from expected "
              "0x000000000000BBBB");

    // Without a status out-parameter the failure still reports its message.
    EXPECT_FALSE(module.validate(0xAAAA, nullptr, message));
    // A mismatch is only reported; the module stays loaded until the caller unloads or replaces
    // it.
    EXPECT_TRUE(module.is_loaded());
}

// Uses the digest built into the engine instead of a made-up number: this_tree has to match it,
// while good, with its fixed digest, has to fail.
TEST(GameModule, OnlyAModuleOfTheEnginesOwnCorpusPassesItsExpectation) {
    const uint64_t expected = phc::module::expected_corpus_digest();
    // Zero would mean no expectation, and then every module would pass the corpus check.
    ASSERT_NE(expected, 0u);
    GameModule module;
    std::string message;
    LoadStatus status = LoadStatus::Success;
    ASSERT_EQ(module.load(fixture("this_tree"), message), LoadStatus::Success);
    EXPECT_TRUE(module.validate(0, "powderhopcrew.n64.us", message, expected, &status)) << message;
    // Loads over the first module on purpose, so the comparison below must read the new record and
    // not the old one.
    ASSERT_EQ(module.load(fixture("good"), message), LoadStatus::Success);
    EXPECT_FALSE(module.validate(0, "powderhopcrew.n64.us", message, expected, &status));
    EXPECT_EQ(status, LoadStatus::CorpusMismatch);
    // The expected digest is known only at run time, so the text is formatted here; at 97
    // characters it fits. The cast is needed because %llX takes unsigned long long, which uint64_t
    // need not be.
    char text[160];
    std::snprintf(text, sizeof text,
                  "CORPUS_MISMATCH: Module corpus digest 0x0102030405060708 differs from expected 0x%016llX",
                  static_cast<unsigned long long>(expected));
    EXPECT_EQ(message, text);
}

// Zero is treated differently on the two sides: from the engine it skips the comparison, but in
// the record it is an ordinary value that fails against a real hash.
TEST(GameModule, RecordWithoutRomDigestFailsWhenTheEngineExpectsOne) {
    GameModule module;
    std::string message;
    ASSERT_EQ(module.load(fixture("no_rom_hash"), message), LoadStatus::Success);
    LoadStatus status = LoadStatus::Success;
    EXPECT_FALSE(module.validate(0x1122334455667788ull, "powderhopcrew.n64.us", message, 0, &status));
    EXPECT_EQ(status, LoadStatus::WrongRom);
    EXPECT_EQ(message,
              "WRONG_ROM: Module was built for ROM hash 0x0000000000000000, expected "
              "0x1122334455667788");
    // With no expectation there is nothing to compare.
    EXPECT_TRUE(module.validate(0, "powderhopcrew.n64.us", message));
}

// The same rule for the corpus. The ROM check is skipped with 0 and the game ID matches, so the
// comparison does reach the digest.
TEST(GameModule, RecordWithoutCorpusDigestFailsWhenTheEngineExpectsOne) {
    GameModule module;
    std::string message;
    ASSERT_EQ(module.load(fixture("no_corpus"), message), LoadStatus::Success);
    LoadStatus status = LoadStatus::Success;
    EXPECT_FALSE(module.validate(0, "powderhopcrew.n64.us", message, 0x0102030405060708ull, &status));
    EXPECT_EQ(status, LoadStatus::CorpusMismatch);
    EXPECT_EQ(message,
              "CORPUS_MISMATCH: Module corpus digest 0x0000000000000000 differs from expected "
              "0x0102030405060708");
    // With no expectation there is nothing to compare.
    EXPECT_TRUE(module.validate(0, "powderhopcrew.n64.us", message));
}

// The open library and the shutdown it is owed pass together from source to moved to target. If an
// emptied object kept either, its own unload or destructor would push the count past one.
TEST(GameModule, MoveTakesTheModuleAndLeavesTheSourceEmpty) {
    Counters counters;
    GameModule source;
    std::string message;
    ASSERT_EQ(source.load(fixture("good"), message), LoadStatus::Success);
    ASSERT_TRUE(source.initialize(engine_record(counters), message));

    GameModule moved(std::move(source));
    // Reading a moved-from object is intended here: GameModule promises the empty state, not
    // merely some valid one.
    EXPECT_FALSE(source.is_loaded());
    EXPECT_FALSE(source.is_initialized());
    EXPECT_TRUE(source.module_path().empty());
    EXPECT_TRUE(moved.is_initialized());

    GameModule target;
    target = std::move(moved);
    EXPECT_TRUE(target.is_initialized());
    // A move onto itself keeps the module (through a second name, as a swap
    // of two references to one module would do it).
    GameModule& same = target;
    target = std::move(same);
    EXPECT_TRUE(target.is_initialized());
    // Nothing has shut down through one move construction and two move assignments. An assignment
    // that unloaded its target before noticing it was also the source would already show 1 here.
    EXPECT_EQ(counters.shutdown_calls, 0);
    target.unload();
    EXPECT_EQ(counters.shutdown_calls, 1);
}

// candidate_paths takes install before data but searches data first, after the explicit path and
// the environment. None of these files need exist, since the list is built without looking at the
// disk.
TEST(GameModule, CandidatesFollowTheSearchOrder) {
    ScratchFolder scratch;
    const fs::path data = "/data";
    const fs::path install = "/app";
    setenv("PHC_GAME_MODULE", "/env/module.so", 1);
    auto all = GameModule::candidate_paths(install, data, "/explicit.so");
    // Cleared at once, as the variable would otherwise steer searches in later tests of the same
    // process.
    unsetenv("PHC_GAME_MODULE");
    const std::vector<fs::path> expected = {
        "/explicit.so",
        "/env/module.so",
        "/data/modules/powderhopcrew-us/PowderhopCrewGame.so",
        "/data/modules/PowderhopCrewGame.so",
        "/app/modules/powderhopcrew-us/PowderhopCrewGame.so",
        "/app/modules/PowderhopCrewGame.so",
        "/app/PowderhopCrewGame.so",
    };
    EXPECT_EQ(all, expected);

    // With neither folder only the four working-folder candidates remain.
    setenv("PHC_GAME_MODULE", "", 1);
    // The variable is now set but empty, which must count as unset and not add an empty path at
    // the front. The candidates are absolute, built from the current folder.
    const fs::path working = fs::current_path();
    const std::vector<fs::path> working_only = {
        working / "modules/powderhopcrew-us/PowderhopCrewGame.so",
        working / "modules/PowderhopCrewGame.so",
        working / "PowderhopCrewGame.so",
        working / "build/PowderhopCrewGame.so",
    };
    EXPECT_EQ(GameModule::candidate_paths("", "", ""), working_only);
    unsetenv("PHC_GAME_MODULE");
}

// Three searches over the same folders, with more files placed each time. Files that do not exist
// are passed over silently; a file that exists but is refused leaves its reason in the message
// while the search goes on.
TEST(GameModule, CandidateSearchSkipsMissingFilesAndKeepsTheLastFailure) {
    ScratchFolder scratch;
    GameModule module;
    std::string message;
    EXPECT_EQ(module.load_candidate(scratch.root() / "app", scratch.root() / "data", "", message),
              LoadStatus::FileNotFound);
    EXPECT_EQ(message, "No game module found in searched candidate paths.");

    scratch.place("bad_magic", "data/modules/PowderhopCrewGame.so");
    // The result is still FileNotFound although a file was found and refused; only the message
    // tells the two cases apart.
    EXPECT_EQ(module.load_candidate(scratch.root() / "app", scratch.root() / "data", "", message),
              LoadStatus::FileNotFound);
    EXPECT_EQ(message, "Magic mismatch: got 0x3230444F4D434850, expected 0x3130444F4D434850");

    // A good module later in the order loads; the message keeps the failure
    // met before it.
    scratch.place("good", "app/PowderhopCrewGame.so");
    EXPECT_EQ(module.load_candidate(scratch.root() / "app", scratch.root() / "data", "", message), LoadStatus::Success);
    EXPECT_EQ(module.module_path(), scratch.root() / "app/PowderhopCrewGame.so");
    EXPECT_EQ(message, "Magic mismatch: got 0x3230444F4D434850, expected 0x3130444F4D434850");
}

// Only the last of the four working-folder candidates exists. The test relies on ScratchFolder
// having cleared PHC_GAME_MODULE, which would otherwise come earlier in the order.
TEST(GameModule, WorkingFolderBuildIsSearchedLastWithoutAFolderGiven) {
    ScratchFolder scratch;
    scratch.place("good", "build/PowderhopCrewGame.so");
    GameModule module;
    std::string message;
    EXPECT_EQ(module.load_candidate("", "", "", message), LoadStatus::Success);
    EXPECT_EQ(module.module_path(), scratch.root() / "build/PowderhopCrewGame.so");
}

TEST(GameModule, EntrypointAddressFollowsTheGlobalModule) {
    // With no module loaded a default is returned, as a 32-bit address extended with its sign.
    // 0x80000400 less 0x100000000 is -0x7FFFFC00; converting the unsigned value straight to 64
    // bits would give a positive number instead.
    EXPECT_EQ(get_entrypoint_address(), static_cast<int64_t>(static_cast<int32_t>(0x80000400u)));
    std::string message;
    ASSERT_EQ(phc::g_game_module.load(fixture("good"), message), LoadStatus::Success);
    EXPECT_EQ(get_entrypoint_address(), -0x7FFFFC00ll);
    // The global module outlives the test, so it is unloaded to leave later tests the state
    // without a module.
    phc::g_game_module.unload();
}

// The record can be read only once the library is open, and by then the library may already have
// registered functions. A refusal must therefore undo those registrations as well as close the
// library, or the id would stay taken.
TEST(GameModule, RefusedModuleLeavesNoRegistrationBehindAndAnotherCanRegisterTheId) {
    constexpr phc::continuation::FunctionId kId = 0x0000105100000100ull;
    GameModule module;
    std::string message;
    EXPECT_EQ(module.load(fixture("registers_bad_magic"), message), LoadStatus::InvalidMagic);
    EXPECT_THROW(phc::continuation::descriptor(kId), std::runtime_error);

    // A later candidate registers the same id with its own handlers.
    ASSERT_EQ(module.load(fixture("registers"), message), LoadStatus::Success) << message;
    // Refers to the registry's own entry, so it must not be used after the unload below.
    const auto& registered = phc::continuation::descriptor(kId);
    EXPECT_STREQ(registered.name, "fixtureFunction");
    // Comparing addresses shows that the lookup by token reaches the same entry, not an equal
    // copy.
    EXPECT_EQ(&phc::continuation::descriptor_for_token(registered.entry), &registered);

    // Closing a loaded module withdraws its registrations too.
    module.unload();
    EXPECT_THROW(phc::continuation::descriptor(kId), std::runtime_error);
}

// Overlay state is global, so it is reset before the test and again at the end, while the local
// tables are still in scope. Registration has to come before init_overlays, which is expected to
// fill in the addresses checked below.
TEST(GameModule, EngineOverlayRegistrationUnderACNamePassesBothRecords) {
    relux::overlays::reset_for_tests();
    // A single row. Its 0x80000400 comes back as the address of section 0, and its last value, 3,
    // is the slot of section_addresses where the same address appears as a signed number.
    SectionTableEntry sections[] = {{0x1000, 0x80000400u, 0x50, 0, nullptr, 0, nullptr, 0, 3}};
    int32_t by_index[] = {-1};
    const relux::overlays::overlay_section_table_data_t table{sections, 1, 8};
    const relux::overlays::overlays_by_index_t overlays{by_index, 1};
    phc_engine_register_overlays(&table, &overlays);
    relux::overlays::init_overlays();
    EXPECT_EQ(section_addresses[3], static_cast<int32_t>(0x80000400u));
    EXPECT_EQ(relux::overlays::get_section_ram_addr(0), 0x80000400u);
    relux::overlays::reset_for_tests();
}

TEST(GameModule, TheExpectedCorpusDigestIsTheFirstEightBytesOfItsSha256) {
    const std::string sha = phc::module::expected_corpus_sha256();
    // Fatal if wrong, because the substring and its conversion below need at least 16 digits.
    ASSERT_EQ(sha.size(), 64u);
    // Checked separately because stoull would also accept upper-case digits.
    EXPECT_EQ(sha.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Two hex digits make a byte, so 16 digits are the first eight bytes, the first one most
    // significant: a hash starting 0102030405060708 gives 0x0102030405060708.
    EXPECT_EQ(std::stoull(sha.substr(0, 16), nullptr, 16), phc::module::expected_corpus_digest());
}
