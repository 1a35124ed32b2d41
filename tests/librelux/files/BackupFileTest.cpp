// The ".temp"/".bak" replacement: what the target, the backup and the temporary
// file hold after each step, and which file a reader gets.

#include "librelux/src/files/Files.h"

#include <gtest/gtest.h>

#include "tests/fixtures/TempFolder.h"

namespace relux::files {
namespace {

using phc::test::TempFolder;

// One whole save as a program would do it: open the temporary file, write, close, then finalize.
// The close has to come before the finalize, because text still held in the stream's buffer would
// otherwise not be in the temporary file when it takes the target's name. The tests drive this
// helper for normal saves and call the open and finalize steps on their own to see how each one
// fails.
bool write_with_backup(const std::filesystem::path& target, const std::string& content) {
    std::ofstream out = open_output_file_with_backup(target, std::ios::binary);
    if (!out.good()) {
        return false;
    }
    out << content;
    out.close();
    return finalize_output_file_with_backup(target);
}

// Reads from the stream's current position to its end through the raw buffer, so spaces and line
// ends are kept, which the formatted >> operator would skip.
std::string read_all(std::ifstream& in) {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BackupFile, SideFilesAppendTheirSuffixAfterTheExtension) {
    // The suffix is appended and does not replace the extension. With replacement, "page.json" and
    // "page.bin" in one folder would both map to "page.temp" and overwrite each other's side
    // files.
    EXPECT_EQ(temp_path("/a/page.json"), std::filesystem::path("/a/page.json.temp"));
    EXPECT_EQ(backup_path("/a/page.json"), std::filesystem::path("/a/page.json.bak"));
    EXPECT_EQ(backup_path("save.bin"), std::filesystem::path("save.bin.bak"));
}

TEST(BackupFile, FirstSaveCreatesOnlyTheTarget) {
    TempFolder folder;
    const auto target = folder / "page.json";
    ASSERT_TRUE(write_with_backup(target, "first"));
    EXPECT_EQ(TempFolder::read_text(target), "first");
    // There was no earlier version to keep, so a first save must not invent a backup; the
    // temporary file is gone because it became the target.
    EXPECT_FALSE(std::filesystem::exists(backup_path(target)));
    EXPECT_FALSE(std::filesystem::exists(temp_path(target)));
}

TEST(BackupFile, EachSaveKeepsThePreviousVersionAsBackup) {
    TempFolder folder;
    const auto target = folder / "page.json";
    ASSERT_TRUE(write_with_backup(target, "first"));
    ASSERT_TRUE(write_with_backup(target, "second"));
    EXPECT_EQ(TempFolder::read_text(target), "second");
    EXPECT_EQ(TempFolder::read_text(backup_path(target)), "first");
    // The third save finds a backup already in place and must overwrite it. One generation is
    // kept: "second" replaces "first" in the backup.
    ASSERT_TRUE(write_with_backup(target, "third version"));
    EXPECT_EQ(TempFolder::read_text(target), "third version");
    EXPECT_EQ(TempFolder::read_text(backup_path(target)), "second");
    EXPECT_FALSE(std::filesystem::exists(temp_path(target)));
}

TEST(BackupFile, UnopenableTempFileLeavesTargetAndBackupAlone) {
    TempFolder folder;
    // The parent folder does not exist, so the temporary file beside the target cannot be created
    // and the stream starts out failed.
    const auto target = folder / "missing-folder" / "page.json";
    std::ofstream out = open_output_file_with_backup(target);
    EXPECT_FALSE(out.good());
    // A caller that ignores the failed stream and finalizes anyway gets false too, as there is no
    // temporary file to move.
    EXPECT_FALSE(finalize_output_file_with_backup(target));
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(BackupFile, FinalizingWithoutTempFileFailsAndKeepsTarget) {
    TempFolder folder;
    const auto target = folder / "page.json";
    ASSERT_TRUE(write_with_backup(target, "kept"));
    // The first save used up the temporary file, so this second finalize has nothing to put in
    // place.
    EXPECT_FALSE(finalize_output_file_with_backup(target));
    EXPECT_EQ(TempFolder::read_text(target), "kept");
    // Catches a finalize that moves the target to the backup name before it finds that the
    // temporary file is absent; that order would lose the target.
    EXPECT_FALSE(std::filesystem::exists(backup_path(target)));
}

TEST(BackupFile, StaleTempFileIsTruncatedByTheNextWriter) {
    TempFolder folder;
    const auto target = folder / "page.json";
    // The leftover is longer than "new". If the next writer opened the file without truncating it,
    // the old tail would follow "new" in the target.
    TempFolder::write_text(temp_path(target), "a much longer leftover from a failed write");
    ASSERT_TRUE(write_with_backup(target, "new"));
    EXPECT_EQ(TempFolder::read_text(target), "new");
}

TEST(BackupFile, BackupStaysOldWhenTargetIsRewrittenInPlaceLater) {
    // The backup must be a file of its own, not another name of the target.
    TempFolder folder;
    const auto target = folder / "save.bin";
    ASSERT_TRUE(write_with_backup(target, "one"));
    ASSERT_TRUE(write_with_backup(target, "two"));
    // If the backup were a hard link to the target, this write would change both names and the
    // backup would read "scribbled" instead of "one".
    TempFolder::write_text(target, "scribbled");
    EXPECT_EQ(TempFolder::read_text(backup_path(target)), "one");
}

TEST(BackupFile, ReaderFallsBackToBackupOnlyWhenTargetDoesNotOpen) {
    TempFolder folder;
    const auto target = folder / "controls.json";
    {
        std::ifstream in = open_input_file_with_backup(target);
        EXPECT_FALSE(in.good()) << "neither file exists";
    }
    // The folder now holds a backup and no target, the state in which the fallback must take
    // effect.
    TempFolder::write_text(backup_path(target), "backup");
    {
        std::ifstream in = open_input_file_with_backup(target);
        ASSERT_TRUE(in.good());
        EXPECT_EQ(read_all(in), "backup");
    }
    TempFolder::write_text(target, "");
    {
        // An empty target opens; the plain reader does not judge content.
        std::ifstream in = open_input_file_with_backup(target);
        ASSERT_TRUE(in.good());
        EXPECT_EQ(read_all(in), "");
    }
}

// The size-aware reader tries candidates in this order: a target of the exact size, a backup of
// the exact size, a target of another size, a backup of another size. Too long counts as
// incomplete just as too short does, so "AAAAAA" loses to "BBBB" when 4 bytes are expected.
TEST(BackupFile, SizedReaderPrefersACompleteCopy) {
    struct Case {
        const char* label;
        const char* target;  // nullptr: no file
        const char* backup;
        const char* expected;  // nullptr: the stream does not open
    };
    const Case cases[] = {
        {"both complete", "AAAA", "BBBB", "AAAA"},
        {"short target, complete backup", "AA", "BBBB", "BBBB"},
        {"long target, complete backup", "AAAAAA", "BBBB", "BBBB"},
        {"short target, no backup", "AA", nullptr, "AA"},
        {"short target, short backup", "AA", "B", "AA"},
        {"no target, short backup", nullptr, "B", "B"},
        {"no target, complete backup", nullptr, "BBBB", "BBBB"},
        {"nothing", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh folder for each row, so that a file written for one row cannot be found by the
        // next.
        TempFolder folder;
        const auto target = folder / "game.bin";
        if (c.target)
            TempFolder::write_text(target, c.target);
        if (c.backup)
            TempFolder::write_text(backup_path(target), c.backup);
        // The last argument is the expected size in bytes. It ranks the two copies but does not
        // reject them: "AA" with no backup still opens.
        std::ifstream in = open_input_file_with_backup(target, std::ios::binary, 4);
        if (c.expected == nullptr) {
            EXPECT_FALSE(in.good()) << c.label;
        } else {
            ASSERT_TRUE(in.good()) << c.label;
            EXPECT_EQ(read_all(in), c.expected) << c.label;
        }
    }
}

}  // namespace
}  // namespace relux::files
