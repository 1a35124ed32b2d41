// Crash safety against a real crash: a child process that rewrites a settings
// page or the save file is killed at a random moment, or at each of its system
// calls in turn, and the file must then hold one complete version, never a mix
// or a cut. A child whose writes are cut short by a file-size limit must leave
// the old file in place.

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "librelux/src/config/Config.h"
#include "librelux/src/files/Files.h"
#include "librelux/src/saving/Saving.h"
#include "tests/fixtures/KillChild.h"
#include "tests/fixtures/TempFolder.h"

namespace relux {
namespace {

using phc::test::crash_at_every_system_call;
using phc::test::run_and_kill;
using phc::test::run_with_file_size_limit;
using phc::test::TempFolder;

// The number of kills in each random-moment test. The kill comes at a different point in each run,
// so more runs cover more of the write at the price of time.
constexpr int kRuns = 25;
// Large enough for a kill to land within a write. The cut-short test also relies on it: the
// payload alone fills its 64 KiB limit, so the JSON around the payload pushes the page past that
// limit.
constexpr std::size_t kPayloadSize = 64 * 1024;

// A page whose every version is self-describing: the payload is the version's
// letter repeated.
config::Config make_page() {
    // Both defaults use the letter 'i', so a page saved before any version is set already counts
    // as complete.
    config::Config page("Kill", "kill", false);
    page.add_string_option("version", "Version", "", "i");
    page.add_string_option("payload", "Payload", "", std::string(kPayloadSize, 'i'));
    return page;
}

// Changes the page in memory; the new version reaches the file when the caller saves. Both options
// must carry the same letter, as the checker compares them.
void set_page_version(config::Config& page, char letter) {
    page.set_option_value("version", std::string(1, letter));
    page.set_option_value("payload", std::string(kPayloadSize, letter));
}

// True when the text is one complete version of the page.
bool is_complete_page(const std::string& text) {
    nlohmann::json document;
    try {
        // A cut JSON text, or an empty one, does not parse and so counts as incomplete.
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    // Indexing a non-const JSON object with an absent key inserts null instead of throwing, so a
    // page that lacks an option fails the string test here.
    if (!document.is_object() || !document["version"].is_string() || !document["payload"].is_string()) {
        return false;
    }
    const std::string version = document["version"];
    // Detects mixes as well as cuts: version "b" over a payload of 'a' letters, or a payload one
    // letter short, gives false.
    return version.size() == 1 && document["payload"] == std::string(kPayloadSize, version[0]);
}

bool is_complete_save(const std::vector<unsigned char>& bytes, std::size_t size) {
    // The size is compared first, so bytes[0] is not read from an empty file; the expected size
    // must not be zero. After that, all bytes must equal the first, which a mix of two fills
    // cannot satisfy.
    return bytes.size() == size &&
           std::count(bytes.begin(), bytes.end(), bytes[0]) == static_cast<std::ptrdiff_t>(size);
}

// Gives each test its own configuration folder and a random source for the kill times.
class KillDuringWrite : public ::testing::Test {
protected:
    void SetUp() override {
        register_config_path(folder.path());
        // The seed is recorded with the test result so that a failing run can be repeated. It is
        // stored as an int, so a large seed shows up negative and must be cast back to unsigned.
        const unsigned seed = std::random_device{}();
        random.seed(seed);
        RecordProperty("seed", static_cast<int>(seed));
    }
    TempFolder folder;
    std::mt19937 random;
};

TEST_F(KillDuringWrite, PageFileIsAlwaysOneCompleteVersion) {
    {
        config::Config page = make_page();
        // Puts a complete file in place first, so that a child killed before its first save still
        // leaves something valid to check.
        ASSERT_TRUE(page.load_config());  // writes the first version
    }
    const auto target = folder / "kill.json";
    for (int run = 0; run < kRuns; ++run) {
        run_and_kill(random, [] {
            config::Config page = make_page();
            // The loop has no end of its own: the child leaves it by being killed, or with status
            // 1 when a save fails. The letters cycle, so i = 27 writes 'b' again.
            for (unsigned i = 0;; ++i) {
                set_page_version(page, static_cast<char>('a' + i % 26));
                if (!page.save_config())
                    ::_exit(1);
            }
        });
        // The raw target is checked before anything loads it, so that a reader's fallback or
        // repair cannot hide a damaged file.
        ASSERT_TRUE(is_complete_page(TempFolder::read_text(target))) << "run " << run;
        // Then the ordinary load path must accept the file and give a version letter that matches
        // its payload.
        config::Config reread = make_page();
        ASSERT_TRUE(reread.load_config());
        const std::string version = std::get<std::string>(reread.get_option_value("version"));
        ASSERT_EQ(version.size(), 1u);
        ASSERT_EQ(reread.get_option_value("payload"), config::ConfigOptionValue(std::string(kPayloadSize, version[0])));
    }
}

TEST_F(KillDuringWrite, SaveFileIsAlwaysOneCompleteVersion) {
    const uint32_t size = saving::get_save_size(SaveType::FlashRam);
    // Each context is opened in the same way. The name from the first hook leads to
    // "saves/game.bin", and the saving thread is joined at once so that the direct update calls
    // below decide when the file is written.
    const auto open = [](saving::SaveContext& context) {
        context.set_hooks({[] { return std::u8string(u8"game"); }, [](const char*) {}, {}});
        context.set_save_type(SaveType::FlashRam);
        context.init_saving(nullptr);
        context.join_saving_thread();
    };
    {
        saving::SaveContext context;
        open(context);
        context.save_clear(0, size, 0x01);
        ASSERT_TRUE(context.update_save_file());
    }
    const auto target = folder / "saves" / "game.bin";
    for (int run = 0; run < kRuns; ++run) {
        run_and_kill(random, [&] {
            saving::SaveContext context;
            open(context);
            for (unsigned i = 0;; ++i) {
                // The whole buffer gets one byte value, so two versions mixed in one file show as
                // two values. The cast keeps the low 8 bits: round 256 writes 0 again.
                context.save_clear(0, size, static_cast<uint8_t>(i));
                if (!context.update_save_file())
                    ::_exit(1);
            }
        });
        ASSERT_TRUE(is_complete_save(TempFolder::read_file(target), size)) << "run " << run;
        // A new context has to get the same complete content through the normal loading path, not
        // just from the raw bytes.
        saving::SaveContext reader;
        open(reader);
        const auto buffer = reader.copy_buffer();
        ASSERT_TRUE(is_complete_save(std::vector<unsigned char>(buffer.begin(), buffer.end()), size));
    }
}

TEST_F(KillDuringWrite, CrashAtEverySystemCallLeavesTheOldOrTheNewPage) {
    const auto target = folder / "kill.json";
    // The first function lays down the old version, the second is the child's work that gets
    // interrupted, and the third checks the files after the crash at a given stop.
    crash_at_every_system_call(
        [] {
            config::Config page = make_page();
            set_page_version(page, 'a');
            ASSERT_TRUE(page.save_config());
        },
        [] {
            config::Config page = make_page();
            set_page_version(page, 'b');
            if (!page.save_config())
                ::_exit(1);
        },
        [&](int stop) {
            ASSERT_TRUE(is_complete_page(TempFolder::read_text(target))) << "crash at stop " << stop;
            config::Config reread = make_page();
            ASSERT_TRUE(reread.load_config());
            // Completeness alone is not enough here. A page reset to its defaults would be a
            // complete version "i", so the letter must be the old 'a' or the new 'b'.
            const auto version = reread.get_option_value("version");
            ASSERT_TRUE(version == config::ConfigOptionValue(std::string("a")) ||
                        version == config::ConfigOptionValue(std::string("b")))
                << "crash at stop " << stop;
        });
}

TEST_F(KillDuringWrite, CrashAtEverySystemCallLeavesTheOldOrTheNewSaveFile) {
    const uint32_t size = saving::get_save_size(SaveType::Sram);
    saving::SaveContext context;
    context.set_hooks({[] { return std::u8string(u8"game"); }, [](const char*) {}, {}});
    context.set_save_type(SaveType::Sram);
    context.init_saving(nullptr);
    // Joined before any child is made, because a forked child has only the thread that called
    // fork.
    context.join_saving_thread();
    const auto target = folder / "saves" / "game.bin";
    crash_at_every_system_call(
        [&] {
            // The child's 0xB2 fill happens in its own copy of this context, so the parent's
            // buffer is not changed by it.
            context.save_clear(0, size, 0xA1);
            ASSERT_TRUE(context.update_save_file());
        },
        [&] {
            context.save_clear(0, size, 0xB2);
            if (!context.update_save_file())
                ::_exit(1);
        },
        [&](int stop) {
            const auto bytes = TempFolder::read_file(target);
            ASSERT_TRUE(is_complete_save(bytes, size)) << "crash at stop " << stop;
            // A complete file with some third fill would be neither the old nor the new version,
            // so the value is checked as well as the uniformity.
            ASSERT_TRUE(bytes[0] == 0xA1 || bytes[0] == 0xB2) << "crash at stop " << stop;
        });
}

TEST_F(KillDuringWrite, WritesCutShortLeaveTheOldFiles) {
    {
        config::Config page = make_page();
        ASSERT_TRUE(page.load_config());
    }
    const std::string page_before = TempFolder::read_text(folder / "kill.json");
    // The child returns 0 when the save reports failure and 1 when it claims success. The limit
    // equals the payload size, so the write breaks off near the end of the page, where a missed
    // error would be easy to overlook.
    EXPECT_EQ(run_with_file_size_limit(64 * 1024,
                                       [] {
                                           config::Config page = make_page();
                                           set_page_version(page, 'z');
                                           return page.save_config() ? 1 : 0;
                                       }),
              0)
        << "a cut-short page write must report failure";
    EXPECT_EQ(TempFolder::read_text(folder / "kill.json"), page_before);

    const uint32_t size = saving::get_save_size(SaveType::FlashRam);
    saving::SaveContext context;
    context.set_hooks({[] { return std::u8string(u8"game"); }, [](const char*) {}, {}});
    context.set_save_type(SaveType::FlashRam);
    context.init_saving(nullptr);
    context.join_saving_thread();
    context.save_clear(0, size, 0x01);
    ASSERT_TRUE(context.update_save_file());
    // The same check for the save file, which must be larger than the 64 KiB limit for the write
    // to be cut.
    EXPECT_EQ(run_with_file_size_limit(64 * 1024,
                                       [&] {
                                           context.save_clear(0, size, 0x02);
                                           return context.update_save_file() ? 1 : 0;
                                       }),
              0)
        << "a cut-short save write must report failure";
    // The old file must be intact byte for byte; a length check would miss a partial overwrite
    // with 0x02.
    EXPECT_EQ(TempFolder::read_file(folder / "saves" / "game.bin"), std::vector<unsigned char>(size, 0x01));
}

}  // namespace
}  // namespace relux
