// Savestate storage: slot names, the atomic write and each of its fault points
// (the old file always survives), the bounded read, the sweep of stale
// temporaries by age, and crashes of a writing process at random moments and at
// every one of its system calls.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "engine/savestate/Storage.h"
#include "tests/fixtures/KillChild.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::savestate::storage {
namespace {

using phc::test::TempFolder;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// The span borrows the vector and copies nothing. A temporary, as in `view(version('a'))`, is fine
// inside a call because it lives until the full expression ends, but the span must not be stored
// beyond that.
std::span<const uint8_t> view(const Bytes& b) { return b; }

TEST(SavestateStorage, SlotPaths) {
    const fs::path folder = "/saves/savestates";
    EXPECT_EQ(slot_path(folder, "quick"), folder / "quick.phcs");
    EXPECT_EQ(slot_path(folder, "a-b_c9"), folder / "a-b_c9.phcs");
    // 32 characters is the longest name accepted; the 33-character one in the list below is
    // refused.
    EXPECT_EQ(slot_path(folder, std::string(32, 'z')), folder / (std::string(32, 'z') + ".phcs"));
    // The explicit length 3 keeps the NUL inside the string. Without it the literal would end at
    // the NUL and the case would test plain "a".
    for (const std::string& bad : std::vector<std::string>{"", "Quick", "a.b", "slot 1", "../x", "a/b",
                                                           std::string(33, 'a'), std::string("a\0b", 3), "\xC3\xA9"}) {
        EXPECT_EQ(slot_path(folder, bad), std::nullopt) << bad;
    }
}

TEST(SavestateStorage, TemporaryNamesAreUniquePerWrite) {
    const fs::path first = next_temporary_path("/x/quick.phcs");
    const fs::path second = next_temporary_path("/x/quick.phcs");
    // Temporaries sit beside the target, hidden by a leading dot, and carry the target's file
    // name, the process id and a counter. The sweep tests below rely on the same
    // `.quick.phcs.tmp-` beginning.
    const std::string prefix = ".quick.phcs.tmp-" + std::to_string(::getpid()) + "-";
    ASSERT_TRUE(first.filename().string().starts_with(prefix)) << first;
    EXPECT_EQ(first.parent_path(), "/x");
    const uint64_t a = std::stoull(first.filename().string().substr(prefix.size()));
    const uint64_t b = std::stoull(second.filename().string().substr(prefix.size()));
    // An exact step of one holds only while nothing else in this process asks for a temporary name
    // between the two calls.
    EXPECT_EQ(b, a + 1);
    // A bare file name has an empty parent path, so the temporary is placed in "." explicitly.
    EXPECT_EQ(next_temporary_path("quick.phcs").parent_path(), ".");
}

TEST(SavestateStorage, WriteCreatesTheFolderAndLeavesOnlyTheTarget) {
    TempFolder folder;
    // Neither `a` nor `b` exists yet, so the write has to create both levels.
    const fs::path target = folder / "a" / "b" / "quick.phcs";
    std::string error;
    const Bytes bytes = {1, 2, 3, 4, 5};
    ASSERT_TRUE(write_atomic(target, view(bytes), error)) << error;
    EXPECT_EQ(TempFolder::read_file(target), bytes);
    // The second version is shorter than the first, 1 byte against 5, so any tail left over from
    // the old content would show up in the comparison.
    const Bytes again = {9};
    ASSERT_TRUE(write_atomic(target, view(again), error)) << error;
    EXPECT_EQ(TempFolder::read_file(target), again);
    EXPECT_EQ(TempFolder::list(target.parent_path()), std::vector<std::string>{"quick.phcs"});
    // The umask can only be read by setting it, so it is swapped for 0 and put back at once. Files
    // created between the two calls would get wider permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The expected mode follows the umask of whoever runs the test: 022 gives 0644, while 077
    // gives 0600.
    EXPECT_EQ(static_cast<unsigned>(fs::status(target).permissions() & fs::perms::all), 0644u & ~mask);
    // An empty span is a valid write: it replaces the 1-byte file with one of 0 bytes.
    ASSERT_TRUE(write_atomic(target, {}, error)) << error;
    EXPECT_TRUE(TempFolder::read_file(target).empty());
}

TEST(SavestateStorage, EveryWriteFaultKeepsTheOldFile) {
    const struct {
        WriteFault fault;
        const char* error;
    } cases[] = {
        {WriteFault::CreateTemporary, "create temporary file: Permission denied"},
        {WriteFault::ShortWrite, "write: No space left on device"},
        {WriteFault::Sync, "fsync: Input/output error"},
        {WriteFault::Rename, "rename: Invalid cross-device link"},
    };
    for (const auto& c : cases) {
        // Each fault runs with and without an earlier file, since a failed write must neither
        // damage an old target nor leave a new one behind.
        for (const bool had_old : {true, false}) {
            TempFolder folder;
            const fs::path target = folder / "quick.phcs";
            const Bytes old = {7, 7, 7};
            if (had_old)
                TempFolder::write_file(target, old);
            std::string error;
            const Bytes bytes(10, 0x42);
            EXPECT_FALSE(write_atomic(target, view(bytes), error, c.fault));
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(fs::exists(target), had_old);
            if (had_old) {
                EXPECT_EQ(TempFolder::read_file(target), old);
            }
            EXPECT_EQ(TempFolder::list(folder.path()).size(), had_old ? 1u : 0u) << "no temporary remains";
        }
    }
    // A folder that cannot be made.
    TempFolder folder;
    // A regular file stands where the directory is needed. Only the start of the message is
    // compared, so the system's reason after the colon may vary.
    TempFolder::write_file(folder / "file", {1});
    std::string error;
    EXPECT_FALSE(write_atomic(folder / "file" / "quick.phcs", view(Bytes{1}), error));
    EXPECT_TRUE(error.starts_with("create directory " + (folder / "file").string() + ": ")) << error;
}

TEST(SavestateStorage, BoundedRead) {
    TempFolder folder;
    const fs::path file = folder / "quick.phcs";
    TempFolder::write_file(file, Bytes(1000, 3));
    // The stale 5 shows that a successful read replaces the buffer instead of appending to it.
    Bytes out = {5};
    std::string error;
    EXPECT_EQ(read_bounded(file, 1000, out, error), ReadResult::Ok);
    EXPECT_EQ(out, Bytes(1000, 3));
    out = {5};
    // The limit is inclusive: 1000 bytes pass with a limit of 1000 and fail with 999. On this
    // failure the caller's buffer keeps its earlier content.
    EXPECT_EQ(read_bounded(file, 999, out, error), ReadResult::TooLarge);
    EXPECT_EQ(error, "file exceeds 999 bytes");
    EXPECT_EQ(out, Bytes{5});
    EXPECT_EQ(read_bounded(folder / "missing.phcs", 1000, out, error), ReadResult::NotFound);
    EXPECT_EQ(error, "not found: " + (folder / "missing.phcs").string());
    EXPECT_EQ(read_bounded(folder.path(), 1000, out, error), ReadResult::IoError);
    EXPECT_EQ(error, "not a regular file: " + folder.path().string());
    // A FIFO in place of a savestate is refused without waiting for a writer.
    const fs::path fifo = folder / "fifo.phcs";
    // A plain blocking open of a FIFO for reading waits until a writer appears, so a regression
    // here would hang the test rather than fail it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_bounded(fifo, 1000, out, error), ReadResult::IoError);
    EXPECT_EQ(error, "not a regular file: " + fifo.string());
    // A link to a regular file is followed; a dangling one is not found.
    fs::create_symlink(file, folder / "link.phcs");
    EXPECT_EQ(read_bounded(folder / "link.phcs", 1000, out, error), ReadResult::Ok);
    fs::create_symlink(folder / "gone", folder / "dangling.phcs");
    EXPECT_EQ(read_bounded(folder / "dangling.phcs", 1000, out, error), ReadResult::NotFound);
    // An empty file is a whole file of 0 bytes.
    TempFolder::write_file(folder / "empty.phcs", {});
    EXPECT_EQ(read_bounded(folder / "empty.phcs", 0, out, error), ReadResult::Ok);
    EXPECT_TRUE(out.empty());
}

TEST(SavestateStorage, SweepRemovesOnlyOldTemporariesOfTheTarget) {
    TempFolder folder;
    // All ages are measured back from this one instant, so the files' relative ages do not depend
    // on how long the setup takes.
    const auto now = fs::file_time_type::clock::now();
    const auto make = [&](const std::string& name, std::chrono::seconds age) {
        TempFolder::write_file(folder / name, {1});
        fs::last_write_time(folder / name, now - age);
    };
    // At 61 seconds this one goes, while the next, at 10 seconds, stays because its writer could
    // still be at work.
    make(".quick.phcs.tmp-1-1", std::chrono::seconds(61));
    make(".quick.phcs.tmp-1-2", std::chrono::seconds(10));
    make(".other.phcs.tmp-1-1", std::chrono::seconds(600));
    make("quick.phcs", std::chrono::seconds(600));
    make("outside", std::chrono::seconds(600));
    // The name matches and the age is 600 seconds, yet it stays because it is a directory.
    fs::create_directory(folder / ".quick.phcs.tmp-1-3");
    fs::last_write_time(folder / ".quick.phcs.tmp-1-3", now - std::chrono::seconds(600));
    // A link to an old regular file counts as one; only the link goes.
    fs::create_symlink(folder / "outside", folder / ".quick.phcs.tmp-1-4");
    // A dangling link leads to no regular file, so it stays.
    fs::create_symlink(folder / "nowhere", folder / ".quick.phcs.tmp-1-5");
    remove_stale_temporaries(folder / "quick.phcs");
    EXPECT_EQ(TempFolder::list(folder.path()),
              (std::vector<std::string>{".other.phcs.tmp-1-1", ".quick.phcs.tmp-1-2", ".quick.phcs.tmp-1-3",
                                        ".quick.phcs.tmp-1-5", "outside", "quick.phcs"}));
    remove_stale_temporaries(folder / "missing" / "quick.phcs");  // a missing folder is no error
}

// Every version of the file is self-describing: all its bytes are one value.
Bytes version(uint8_t letter) { return Bytes(256 * 1024, letter); }

// The size is tested first, so `bytes[0]` is never read from an empty vector. A torn file fails
// the count: half 'a' and half 'b' gives 131072 matches against a size of 262144.
bool is_complete_version(const Bytes& bytes) {
    return bytes.size() == 256 * 1024 &&
           std::count(bytes.begin(), bytes.end(), bytes[0]) == static_cast<std::ptrdiff_t>(bytes.size());
}

TEST(SavestateStorage, KilledWriterLeavesOneCompleteVersion) {
    TempFolder folder;
    const fs::path target = folder / "quick.phcs";
    std::string error;
    // A complete version must exist before the first kill, because a child may die before it has
    // finished a single write.
    ASSERT_TRUE(write_atomic(target, view(version('a')), error)) << error;
    const unsigned seed = std::random_device{}();
    // The property takes an int, so a large seed is recorded as a negative number; converting it
    // back to unsigned restores it.
    RecordProperty("seed", static_cast<int>(seed));
    std::mt19937 random(seed);
    for (int run = 0; run < 20; ++run) {
        phc::test::run_and_kill(random, [&] {
            std::string child_error;
            // The loop has no normal end; it runs until the kill or a failed write. Successive
            // versions differ in letter, so a mix of two would be detected.
            for (unsigned i = 0;; ++i) {
                if (!write_atomic(target, view(version(static_cast<uint8_t>('a' + i % 26))), child_error))
                    ::_exit(1);
            }
        });
        ASSERT_TRUE(is_complete_version(TempFolder::read_file(target))) << "run " << run;
    }
    // What the killed writers left behind goes once it is old.
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        // The target is backdated too, which also checks that the sweep spares it however old it
        // is.
        fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::seconds(120));
    }
    remove_stale_temporaries(target);
    EXPECT_EQ(TempFolder::list(folder.path()), std::vector<std::string>{"quick.phcs"});
}

TEST(SavestateStorage, CrashAtEverySystemCallLeavesTheOldOrTheNewFile) {
    TempFolder folder;
    const fs::path target = folder / "quick.phcs";
    phc::test::crash_at_every_system_call(
        [&] {
            std::string error;
            // An ASSERT inside a lambda returns from that lambda only, not from the test.
            ASSERT_TRUE(write_atomic(target, view(version('o')), error)) << error;
        },
        [&] {
            std::string error;
            // `_exit` ends the process at once, without running exit handlers or flushing stdio
            // buffers.
            if (!write_atomic(target, view(version('n')), error))
                ::_exit(1);
        },
        [&](int stop) {
            const Bytes bytes = TempFolder::read_file(target);
            ASSERT_TRUE(is_complete_version(bytes)) << "crash at stop " << stop;
            // The first byte is enough to tell the versions apart, as the check above has shown
            // that all bytes are equal.
            ASSERT_TRUE(bytes[0] == 'o' || bytes[0] == 'n') << "crash at stop " << stop;
            // Leftover temporaries are allowed after a crash. They are deleted by hand, being too
            // fresh for the age-based sweep, and so do not pile up from stop to stop.
            for (const std::string& name : TempFolder::list(folder.path())) {
                if (name != "quick.phcs")
                    fs::remove(folder / name);
            }
        });
}

}  // namespace
}  // namespace phc::savestate::storage
