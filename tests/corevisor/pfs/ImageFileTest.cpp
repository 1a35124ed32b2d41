// The atomic replacement of a port's image: failures at every step, the folder
// flush failing after the rename, and processes killed in the middle of writes.

#include "corevisor/src/pfs/ImageFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "corevisor/src/pfs/Pfs.h"
#include "tests/fixtures/PakTestSupport.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::pfs {
namespace {

using phc::test::TempFolder;
using test::blank_image;
using test::bytes_of;
using test::image_of;
using test::kNoteA;

// Runs replace_image and load_image on real files in a temporary folder, replacing single system
// calls through FileCalls so that a step fails, writes short or kills the process. Test images
// differ in the byte that fills the note's two data pages, so comparing the file with both images
// tells which one was committed. Later tests put a ControllerPak on top and check that its image
// in memory and the file stay in step when a commit fails. The last two fork a child, kill it with
// SIGKILL and inspect what it left on disk.
Image image_with_note_data(uint8_t fill) {
    Image image = blank_image();
    test::put_note(image, 0, kNoteA, {5, 6});
    std::fill(image.begin() + 5 * kPageSize, image.begin() + 7 * kPageSize, fill);
    return image;
}

// gtest builds a new fixture object for each test, so no test sees files left by another.
class ImageFileTest : public ::testing::Test {
protected:
    // Must equal the path ControllerPak uses for port 0 under the same root, because the pak tests
    // read this file behind the pak's back.
    std::filesystem::path target() const { return folder.path() / "controller-paks" / "port1.mpk"; }
    // Comparing the whole listing with one name also catches a leftover temporary file, which a
    // check on the target alone would miss.
    std::vector<std::string> names() const { return TempFolder::list(folder.path() / "controller-paks"); }
    TempFolder folder;
};

TEST_F(ImageFileTest, ReplaceCreatesFolderAndLeavesOnlyTheTarget) {
    const Image image = image_with_note_data(0x42);
    EXPECT_EQ(replace_image(target(), image, FileCalls::posix()), ReplaceOutcome::Replaced);
    EXPECT_EQ(TempFolder::read_file(target()), bytes_of(image));
    EXPECT_EQ(names(), std::vector<std::string>{"port1.mpk"});
    // Starts zeroed, so the comparison below can only hold if load_image filled it.
    Image loaded{};
    EXPECT_EQ(load_image(target(), loaded), LoadOutcome::Loaded);
    EXPECT_EQ(loaded, image);
}

TEST_F(ImageFileTest, ShortWritesAreRepeatedUntilTheImageIsWhole) {
    FileCalls calls = FileCalls::posix();
    // Caps a write at 1000 bytes, which makes the caller advance its pointer and remaining length
    // itself. Starting again from the front, or stopping after one call, would give a file that
    // differs from the image.
    calls.write = [](int fd, const void* data, size_t length) {
        return ::write(fd, data, std::min<size_t>(length, 1000));
    };
    const Image image = image_with_note_data(0x17);
    EXPECT_EQ(replace_image(target(), image, calls), ReplaceOutcome::Replaced);
    EXPECT_EQ(TempFolder::read_file(target()), bytes_of(image));
}

TEST_F(ImageFileTest, FailureBeforeTheRenameKeepsTheOldFileAndRemovesTheTemporary) {
    // One row for each step up to and including the rename. The name only labels a failed
    // expectation; break_it swaps in the faulty call. The lambdas capture nothing, so they convert
    // to plain function pointers. A write that returns 0 has to count as a failure, since
    // repeating it would never end.
    const struct {
        const char* step;
        void (*break_it)(FileCalls&);
    } steps[] = {
        {"make_temp",
         [](FileCalls& c) {
             c.make_temp = [](char*) {
                 errno = EACCES;
                 return -1;
             };
         }},
        {"write returns 0", [](FileCalls& c) { c.write = [](int, const void*, size_t) -> ssize_t { return 0; }; }},
        {"write fails after a part",
         [](FileCalls& c) {
             // The counter lives in the closure, hence mutable. The first call really writes half
             // of the data, so a partly filled temporary file exists when the second call reports
             // a full disk.
             c.write = [calls = 0](int fd, const void* data, size_t length) mutable -> ssize_t {
                 if (calls++ == 0) {
                     return ::write(fd, data, length / 2);
                 }
                 errno = ENOSPC;
                 return -1;
             };
         }},
        {"sync_file",
         [](FileCalls& c) {
             c.sync_file = [](int) {
                 errno = EIO;
                 return -1;
             };
         }},
        {"close",
         [](FileCalls& c) {
             // Closes the descriptor for real before reporting the error, so the test leaks none.
             // The error still has to stop the commit before the rename.
             c.close = [](int fd) {
                 ::close(fd);
                 errno = EIO;
                 return -1;
             };
         }},
        {"rename",
         [](FileCalls& c) {
             // The latest possible failure that leaves the old file: the temporary is already
             // complete, flushed and closed, and must still be removed.
             c.rename = [](const char*, const char*) {
                 errno = EXDEV;
                 return -1;
             };
         }},
    };
    const Image old_image = image_with_note_data(0x01);
    for (const auto& step : steps) {
        // Commits the old image again in each round, so one step's result cannot hide or cause the
        // next one's.
        ASSERT_EQ(replace_image(target(), old_image, FileCalls::posix()), ReplaceOutcome::Replaced);
        FileCalls calls = FileCalls::posix();
        step.break_it(calls);
        EXPECT_EQ(replace_image(target(), image_with_note_data(0x02), calls), ReplaceOutcome::Failed) << step.step;
        EXPECT_EQ(TempFolder::read_file(target()), bytes_of(old_image)) << step.step;
        EXPECT_EQ(names(), std::vector<std::string>{"port1.mpk"}) << step.step;
    }
}

// Once the rename has succeeded the new image is under the name, so plain Failed would be wrong.
// The separate outcome says that the content is replaced but the folder entry may not be on the
// disk yet.
TEST_F(ImageFileTest, FolderFlushFailureAfterTheRenameIsReportedApart) {
    // Variant 0 cannot open the folder at all, variant 1 opens it but fails to flush it; both must
    // give the same outcome.
    for (int variant = 0; variant < 2; ++variant) {
        FileCalls calls = FileCalls::posix();
        if (variant == 0) {
            calls.open_folder = [](const char*) {
                errno = EMFILE;
                return -1;
            };
        } else {
            calls.sync_folder = [](int) {
                errno = EIO;
                return -1;
            };
        }
        // Fills with 0x30, then 0x31, so the second round cannot pass on the file the first one
        // left.
        const Image image = image_with_note_data(static_cast<uint8_t>(0x30 + variant));
        EXPECT_EQ(replace_image(target(), image, calls), ReplaceOutcome::ReplacedFolderNotFlushed);
        EXPECT_EQ(TempFolder::read_file(target()), bytes_of(image));
    }
}

TEST_F(ImageFileTest, LoadTellsMissingWrongSizeAndUnexaminableApart) {
    Image image{};
    EXPECT_EQ(load_image(target(), image), LoadOutcome::Missing);
    // One byte short of a whole image, the closest wrong size from below.
    TempFolder::write_file(target(), std::vector<uint8_t>(kImageSize - 1, 0));
    EXPECT_EQ(load_image(target(), image), LoadOutcome::WrongSize);
    std::filesystem::remove(target());
    // A folder under the image's name exists but is no image, so it must not be reported as
    // Missing.
    std::filesystem::create_directory(target());
    EXPECT_EQ(load_image(target(), image), LoadOutcome::WrongSize);
    // With a plain file as the parent, the lookup itself fails. That must stay distinct from
    // Missing, which would suggest that a new image can be created there.
    TempFolder::write_file(folder.path() / "plain", {1});
    EXPECT_EQ(load_image(folder.path() / "plain" / "port1.mpk", image), LoadOutcome::CannotExamine);
}

// The emulator on top of the replacement.

TEST_F(ImageFileTest, PakAdoptsTheNewImageWhenOnlyTheFolderFlushFailed) {
    FileCalls calls = FileCalls::posix();
    // Captured by reference so the fault can be switched on after the pak is built. It is declared
    // before the pak and therefore outlives it.
    bool fail_flush = false;
    calls.sync_folder = [&fail_flush](int fd) {
        if (fail_flush) {
            errno = EIO;
            return -1;
        }
        return ::fsync(fd);
    };
    ControllerPak pak(folder.path(), calls);
    int file = -1;
    ASSERT_EQ(pak.allocate(0, kNoteA, 512, file), kOk);
    fail_flush = true;
    const std::vector<uint8_t> first(256, 0xAA);
    ::testing::internal::CaptureStderr();
    // The caller gets kOk because the new image is in place; only the message on stderr tells of
    // the failed flush.
    EXPECT_EQ(pak.write(0, file, 0, first), kOk);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("folder flush failed"), std::string::npos);
    fail_flush = false;
    // The next change builds on the adopted image, so the first write survives.
    const std::vector<uint8_t> second(256, 0xBB);
    ASSERT_EQ(pak.write(0, file, 256, second), kOk);
    std::vector<uint8_t> back(512);
    // A second pak has to load the file, so this checks what was committed and not what the first
    // pak holds in memory.
    ControllerPak later(folder.path());
    ASSERT_EQ(later.read(0, file, 0, back), kOk);
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 256), first);
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 256, back.end()), second);
}

TEST_F(ImageFileTest, PakKeepsItsImageAndFileWhenAWriteFails) {
    FileCalls calls = FileCalls::posix();
    bool fail = false;
    // The comma expression sets errno and then yields -1, as a failing fsync would.
    calls.sync_file = [&fail](int fd) { return fail ? (errno = EIO, -1) : ::fsync(fd); };
    ControllerPak pak(folder.path(), calls);
    int file = -1;
    ASSERT_EQ(pak.allocate(0, kNoteA, 256, file), kOk);
    const std::vector<uint8_t> data(256, 0x5C);
    ASSERT_EQ(pak.write(0, file, 0, data), kOk);
    const std::vector<uint8_t> on_disk = TempFolder::read_file(target());
    fail = true;
    EXPECT_EQ(pak.write(0, file, 0, std::vector<uint8_t>(256, 0x00)), kDeviceError);
    EXPECT_EQ(pak.allocate(0, test::make_identity(1, 1, "X", ""), 256, file), kDeviceError);
    // The failed allocate overwrites the valid number that file held, so the read below names
    // entry 0 directly.
    EXPECT_EQ(file, -1);
    EXPECT_EQ(pak.remove(0, kNoteA), kDeviceError);
    EXPECT_EQ(TempFolder::read_file(target()), on_disk);
    std::vector<uint8_t> back(256);
    // Neither the zeros nor the removal may show up here: a change that was not committed must not
    // stay in the pak's memory.
    EXPECT_EQ(pak.read(0, 0, 0, back), kOk);
    EXPECT_EQ(back, data);
    EXPECT_EQ(names(), std::vector<std::string>{"port1.mpk"});
}

TEST_F(ImageFileTest, PakAnswersDeviceErrorWhenItsImageCannotBeCreatedOrExamined) {
    FileCalls calls = FileCalls::posix();
    // No image exists yet, so init has to create one and fails at its first step.
    calls.make_temp = [](char*) {
        errno = EROFS;
        return -1;
    };
    ControllerPak read_only(folder.path(), calls);
    EXPECT_EQ(read_only.init(0), kDeviceError);
    EXPECT_FALSE(std::filesystem::exists(target()));

    TempFolder::write_file(folder.path() / "not-a-folder", {1});
    // The root is a plain file, so the image's path cannot be examined. init must report this and
    // not take it for an empty port.
    ControllerPak under_file(folder.path() / "not-a-folder");
    EXPECT_EQ(under_file.init(0), kDeviceError);
}

// Kill tests: a child process commits and is killed with SIGKILL; whatever the
// moment, the file under the name is a whole image, the old or the new one.

int run_child(const std::function<void()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST_F(ImageFileTest, KilledAtAnyStepOfACommitLeavesTheOldOrTheNewImage) {
    const Image old_image = image_with_note_data(0x0D);
    const Image new_image = image_with_note_data(0xE0);
    // Calls of one commit: make_temp, write, sync_file, close, rename,
    // open_folder, sync_folder, close. Step 1 also tries a kill halfway into the write.
    for (int kill_at = 0; kill_at <= 8; ++kill_at) {
        for (bool mid_write : {false, true}) {
            if (mid_write && kill_at != 1) {
                continue;
            }
            ASSERT_EQ(replace_image(target(), old_image, FileCalls::posix()), ReplaceOutcome::Replaced);
            const int status = run_child([&] {
                int call = 0;
                const auto step = [&] {
                    // Compares before counting up, and runs ahead of the real call, so call number
                    // kill_at never happens. With kill_at 4 the calls 0 to 3 are done and the
                    // rename is not; with 5 the rename is done.
                    if (call++ == kill_at) {
                        // SIGKILL cannot be caught, so the child gets no chance to remove its
                        // temporary file.
                        raise(SIGKILL);
                    }
                };
                FileCalls calls = FileCalls::posix();
                const auto posix = FileCalls::posix();
                calls.make_temp = [&](char* t) {
                    step();
                    return posix.make_temp(t);
                };
                calls.write = [&](int fd, const void* d, size_t n) {
                    if (mid_write) {
                        (void)::write(fd, d, n / 2);
                    }
                    step();
                    return posix.write(fd, d, n);
                };
                calls.sync_file = [&](int fd) {
                    step();
                    return posix.sync_file(fd);
                };
                calls.close = [&](int fd) {
                    step();
                    return posix.close(fd);
                };
                calls.rename = [&](const char* a, const char* b) {
                    step();
                    return posix.rename(a, b);
                };
                calls.open_folder = [&](const char* f) {
                    step();
                    return posix.open_folder(f);
                };
                calls.sync_folder = [&](int fd) {
                    step();
                    return posix.sync_folder(fd);
                };
                replace_image(target(), new_image, calls);
            });
            const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            // Also guards the list of calls above: an extra call in a commit would kill the
            // control run, and a missing one would let kill_at 7 exit normally.
            EXPECT_EQ(killed, kill_at < 8) << kill_at;
            const Image on_disk = image_of(TempFolder::read_file(target()));
            // image_of pads or cuts its input to the image size, so the file's length needs its
            // own check.
            ASSERT_EQ(TempFolder::read_file(target()).size(), kImageSize) << kill_at;
            // The rename is call 4: killed before it, the old image; after it, the new.
            EXPECT_EQ(on_disk, kill_at <= 4 ? old_image : new_image) << kill_at << " mid_write " << mid_write;
            // A stray temporary file may remain; the pak still loads the target.
            ControllerPak pak(folder.path());
            EXPECT_EQ(pak.init(0), kOk);
            for (const std::string& name : names()) {
                if (name != "port1.mpk") {
                    // rfind with position 0 matches only at the start, which makes this a prefix
                    // test.
                    EXPECT_EQ(name.rfind("port1.mpk.tmp-", 0), 0u) << name;
                    // Clears the stray file so that the next round's listing shows only its own.
                    std::filesystem::remove(target().parent_path() / name);
                }
            }
        }
    }
}

TEST_F(ImageFileTest, KilledWhileWritingInALoopLeavesAWholeCommittedImage) {
    ControllerPak setup(folder.path());
    int file = -1;
    ASSERT_EQ(setup.allocate(0, kNoteA, kMaxNoteBytes, file), kOk);
    for (int round = 0; round < 12; ++round) {
        int progress[2];
        ASSERT_EQ(pipe(progress), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(progress[0]);
            ControllerPak pak(folder.path());
            std::vector<uint8_t> data(kMaxNoteBytes);
            for (uint32_t n = 1;; ++n) {
                // One value fills the whole note, so a mix of two commits would show as two
                // different bytes.
                std::fill(data.begin(), data.end(), static_cast<uint8_t>(n));
                if (pak.write(0, 0, 0, data) != kOk) {
                    _exit(2);
                }
                const char tick = 1;
                (void)::write(progress[1], &tick, 1);
            }
        }
        // With the parent's write end closed, a child that exits early makes the read below return
        // 0 and fail the test; otherwise that read would block forever.
        close(progress[1]);
        // Let the child finish a few commits, then kill it wherever it is.
        for (int seen = 0; seen < 1 + round % 4;) {
            char tick;
            ASSERT_EQ(::read(progress[0], &tick, 1), 1);
            ++seen;
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(progress[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << round;

        ControllerPak pak(folder.path());
        ASSERT_EQ(pak.init(0), kOk) << round;
        std::vector<uint8_t> back(kMaxNoteBytes);
        ASSERT_EQ(pak.read(0, 0, 0, back), kOk) << round;
        EXPECT_NE(back[0], 0);
        EXPECT_EQ(std::count(back.begin(), back.end(), back[0]), kMaxNoteBytes) << "torn image in round " << round;
    }
}

}  // namespace
}  // namespace phc::pfs
