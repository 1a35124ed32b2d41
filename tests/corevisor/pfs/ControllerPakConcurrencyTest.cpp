// Presence changes from the main thread while a guest thread works on the pak:
// the one mutex keeps each operation whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "corevisor/src/pfs/Pfs.h"
#include "tests/fixtures/PakTestSupport.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::pfs {
namespace {

TEST(ControllerPakConcurrency, PresenceTogglesNeverTearAnOperation) {
    phc::test::TempFolder folder;
    FileCalls calls = FileCalls::posix();
    calls.sync_file = [](int) { return 0; };
    calls.sync_folder = [](int) { return 0; };
    ControllerPak pak(folder.path(), calls);
    int file = -1;
    ASSERT_EQ(pak.allocate(0, test::kNoteA, 1024, file), kOk);

    std::atomic<bool> done{false};
    std::thread main_thread([&] {
        for (int i = 0; i < 400 && !done.load(); ++i) {
            pak.set_present(0, i % 3 != 0);
        }
    });
    // Until a first write lands, the note holds no data: a read that finds the
    // pak then reports bad data, as it does for any note never written.
    bool committed = false;
    for (int round = 1; round <= 60; ++round) {
        const std::vector<uint8_t> data(1024, static_cast<uint8_t>(round));
        const uint32_t wrote = pak.write(0, file, 0, data);
        ASSERT_TRUE(wrote == kOk || wrote == kNoPak) << wrote;
        committed = committed || wrote == kOk;
        std::vector<uint8_t> back(1024);
        const uint32_t read = pak.read(0, file, 0, back);
        if (committed) {
            ASSERT_TRUE(read == kOk || read == kNoPak) << read;
        } else {
            ASSERT_TRUE(read == kBadData || read == kNoPak) << read;
        }
        if (read == kOk) {
            // Whatever was last committed, it is whole.
            EXPECT_EQ(std::count(back.begin(), back.end(), back[0]), 1024);
        }
    }
    done = true;
    main_thread.join();
    pak.set_present(0, true);
    EXPECT_EQ(pak.init(0), kOk);
}

}  // namespace
}  // namespace phc::pfs
