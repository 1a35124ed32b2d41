// The saving thread: batching of write signals, the switch to another save file,
// and the writes at shutdown. Waits for the thread are bounded polls.

#include "librelux/src/saving/Saving.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "librelux/src/files/Files.h"
#include "tests/fixtures/TempFolder.h"

namespace relux::saving {
namespace {

using phc::test::TempFolder;
using namespace std::chrono_literals;

// Polls until the condition holds or 20 s pass; true when it held.
template <typename Condition>
bool eventually(Condition condition) {
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The condition is tested before the deadline, so one that already holds returns without a
    // sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(SavingBatch, BurstOf300SignalsIsWrittenAs129Then129Then42) {
    // A scripted source: 300 signals ready, then only time-outs.
    std::size_t ready = 300;
    const auto wait_one = [&] {
        if (ready == 0)
            return false;
        --ready;
        return true;
    };
    std::vector<std::size_t> batches;
    // Three passes use up the 300 signals: 129 + 129 = 258 leaves 42, and the third batch ends at
    // its first time-out. The last two passes find nothing and return 0, which is not recorded.
    for (int pass = 0; pass < 5; ++pass) {
        if (const std::size_t taken = collect_batch(wait_one))
            batches.push_back(taken);
    }
    EXPECT_EQ(batches, (std::vector<std::size_t>{129, 129, 42}));
}

TEST(SavingBatch, BatchEndsAtTheFirstTimeOut) {
    std::deque<bool> script = {true, true, false, true};
    const auto wait_one = [&] {
        const bool result = script.front();
        script.pop_front();
        return result;
    };
    EXPECT_EQ(collect_batch(wait_one), 2u);
    // The batch took two signals and the time-out, so one of the four entries is left. Had it
    // asked again after the time-out, the script would be empty.
    EXPECT_EQ(script.size(), 1u);
}

// Runs a SaveContext with its real saving thread. The exit hook reads the exited flag, so a test
// ends the thread by setting the flag and joining. The flag is atomic and the message list has a
// lock because the hooks can be called on the saving thread while the test runs on its own.
class SavingThread : public ::testing::Test {
protected:
    void SetUp() override {
        relux::register_config_path(folder.path());
        context.set_hooks({[] { return std::u8string(u8"powderhopcrew.n64.us"); },
                           [this](const char* text) {
                               std::lock_guard lock(messages_mutex);
                               messages.emplace_back(text);
                           },
                           [this] { return exited.load(); }});
        context.set_save_type(SaveType::Eeprom4Kbit);
    }
    // The hooks capture the fixture, so the thread must be gone before any member is destroyed.
    // Some tests never set exited, which means the join has to stop the thread by itself.
    void TearDown() override { context.join_saving_thread(); }
    std::filesystem::path save_file() const { return folder / "saves" / "powderhopcrew.n64.us.bin"; }
    std::vector<unsigned char> file_bytes(const std::filesystem::path& path) const {
        return TempFolder::read_file(path);
    }

    TempFolder folder;
    SaveContext context;
    std::atomic<bool> exited{false};
    std::mutex messages_mutex;
    std::vector<std::string> messages;
};

TEST_F(SavingThread, SignalsWaitingAtStartAreWrittenInBatchesOf129) {
    // The signals are queued before the thread exists, so the batch sizes do not depend on timing.
    for (int i = 0; i < 300; ++i) {
        const uint8_t value = static_cast<uint8_t>(i);
        context.save_write_ptr(&value, 0, 1);  // the buffer is not sized yet
    }
    context.init_saving(nullptr);
    ASSERT_TRUE(eventually([&] { return context.file_write_count() >= 3; }));
    exited = true;
    context.join_saving_thread();
    // The count is exact: 300 signals make batches of 129, 129 and 42 with one write each, and the
    // join adds no write when nothing is pending.
    EXPECT_EQ(context.file_write_count(), 3u);
}

TEST_F(SavingThread, EveryChangeReachesTheFileEvenAnEmptyOne) {
    context.init_saving(nullptr);
    // Clearing zero bytes alters nothing in the buffer but still signals a change, so a full file
    // of 512 zeros must appear.
    context.save_clear(0, 0, 0);
    // The next change is made only after this write was seen. Otherwise both signals could fall
    // into one batch and the count would stop at 1.
    ASSERT_TRUE(eventually([&] { return context.file_write_count() == 1; }));
    EXPECT_EQ(file_bytes(save_file()), std::vector<unsigned char>(512, 0));
    context.save_clear(100, 10, 0x42);
    ASSERT_TRUE(eventually([&] { return context.file_write_count() == 2; }));
    EXPECT_EQ(file_bytes(save_file())[105], 0x42);
}

TEST_F(SavingThread, IdleThreadWritesNothing) {
    context.init_saving(nullptr);
    std::this_thread::sleep_for(30ms);  // a few idle batches
    exited = true;
    context.join_saving_thread();
    EXPECT_EQ(context.file_write_count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(save_file()));
}

TEST_F(SavingThread, SwitchPutsEarlierChangesInTheOldFileAndLoadsTheNewOne) {
    std::filesystem::create_directories(folder / "saves" / "snow_mod");
    TempFolder::write_text(folder / "saves" / "snow_mod" / "slot.bin", std::string(100, '\x09'));
    context.init_saving(nullptr);
    context.save_clear(0, 512, 0xC3);
    // The switch returns only after the old file is on disk, which is why the next check reads it
    // without polling.
    ASSERT_TRUE(context.change_save_file(u8"snow_mod", u8"slot"));
    EXPECT_EQ(file_bytes(save_file()), std::vector<unsigned char>(512, 0xC3));
    std::vector<uint8_t> expected(512, 0);
    std::fill_n(expected.begin(), 100, 0x09);
    EXPECT_EQ(context.copy_buffer(), expected) << "the rest of a short file reads as zero";
    context.save_clear(0, 1, 0x01);
    // This write comes from the thread at some later time. Until then the file keeps its old 100
    // bytes, so the size is tested before the first byte.
    ASSERT_TRUE(eventually([&] {
        const auto bytes = file_bytes(folder / "saves" / "snow_mod" / "slot.bin");
        return bytes.size() == 512 && bytes[0] == 0x01;
    }));
}

TEST_F(SavingThread, ChangesAfterTheThreadEndedAreWrittenByTheJoin) {
    context.init_saving(nullptr);
    exited = true;
    // Setting the flag only asks the thread to stop. Waiting for its real end makes sure that it
    // cannot pick up the change made next.
    ASSERT_TRUE(eventually([&] { return !context.saving_thread_running(); }));
    context.save_clear(0, 512, 0x66);
    EXPECT_TRUE(context.change_save_file(u8"", u8"other")) << "must not hang without a thread";
    EXPECT_EQ(file_bytes(save_file()), std::vector<unsigned char>(512, 0x66));
    // This change belongs to the new file and no switch follows it, so the join is the last chance
    // to write it.
    context.save_clear(0, 512, 0x67);
    context.join_saving_thread();
    EXPECT_EQ(file_bytes(folder / "saves" / "other.bin"), std::vector<unsigned char>(512, 0x67));
}

TEST_F(SavingThread, ChangesMadeAsTheThreadStopsAreNotLost) {
    context.init_saving(nullptr);
    for (int round = 0; round < 20; ++round) {
        context.save_clear(0, 512, static_cast<uint8_t>(round));
        // The pauses grow from 0 to 9.5 ms in steps of 0.5 ms, so the signals meet the thread at
        // different points of its wait.
        std::this_thread::sleep_for(std::chrono::microseconds(round * 500));
    }
    exited = true;
    // The change comes after the exit flag on purpose: the thread may be in its last pass or
    // already gone. Whichever it is, the thread or the join has to write it.
    context.save_clear(0, 512, 0xEE);
    context.join_saving_thread();
    EXPECT_EQ(file_bytes(save_file()), std::vector<unsigned char>(512, 0xEE));
}

TEST_F(SavingThread, FileAlwaysHoldsOneMomentOfTheBuffer) {
    context.init_saving(nullptr);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
        writers.emplace_back([&, w] {
            std::vector<uint8_t> pattern(512);
            for (int i = 0; i < 400 && !stop; ++i) {
                // Each write fills the whole buffer with one value, and the writers use separate
                // ranges: 0 to 63, 64 to 127 and 128 to 191. A file with two different bytes in it
                // would therefore mix two moments.
                std::fill(pattern.begin(), pattern.end(), static_cast<uint8_t>(w * 64 + i % 64));
                context.save_write_ptr(pattern.data(), 0, 512);
            }
        });
    }
    std::thread switcher([&] {
        for (int i = 0; i < 5; ++i) {
            // Even rounds go to the second file and odd rounds back to the first, so after round 4
            // the second file is current.
            context.change_save_file(u8"", i % 2 ? u8"powderhopcrew.n64.us" : u8"second");
        }
    });
    for (int check = 0; check < 200; ++check) {
        for (const auto& path : {save_file(), folder / "saves" / "second.bin"}) {
            // An empty result is passed over, since either file may not have been written yet.
            const auto bytes = file_bytes(path);
            if (bytes.empty())
                continue;
            ASSERT_EQ(bytes.size(), 512u);
            ASSERT_EQ(std::count(bytes.begin(), bytes.end(), bytes[0]), 512) << "a torn file";
        }
    }
    stop = true;
    for (auto& writer : writers)
        writer.join();
    switcher.join();
    // All writers and the switcher have been joined, so nothing can overwrite this last value or
    // change the path.
    context.save_clear(0, 512, 0x99);
    exited = true;
    context.join_saving_thread();
    EXPECT_EQ(file_bytes(context.get_save_file_path()), std::vector<unsigned char>(512, 0x99));
    EXPECT_TRUE(messages.empty());
}

TEST_F(SavingThread, GlobalContextServesTheOsLayerNames) {
    // The free functions work on one context for the whole process, not on the fixture's own, so
    // it needs its own hooks and save type.
    set_hooks({[] { return std::u8string(u8"powderhopcrew.n64.us"); }, {}, [this] { return exited.load(); }});
    set_save_type(SaveType::Sram);
    corevisor::init_saving(nullptr);
    EXPECT_EQ(corevisor::get_save_file_path(), save_file());
    EXPECT_TRUE(relux::sram_allowed());
    const uint8_t byte = 0x5C;
    // 32767 is the last offset of the 32768-byte SRAM buffer.
    save_write_ptr(&byte, 32767, 1);
    EXPECT_TRUE(corevisor::change_save_file(u8"", u8"next"));
    exited = true;
    corevisor::join_saving_thread();
    const auto bytes = file_bytes(save_file());
    ASSERT_EQ(bytes.size(), 32768u);
    EXPECT_EQ(bytes[32767], 0x5C);
    // Puts the shared type back to None for the tests that follow in the same process.
    set_save_type(SaveType::None);
}

}  // namespace
}  // namespace relux::saving
