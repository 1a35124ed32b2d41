// The mod configuration writer: a batch of requests becomes one write of each
// changed option file and one of "mods.json" once the requests stop; the
// context's end drops a batch, the program's end writes it. The quiet time
// that ends a batch passes when the test says so, not on a clock.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "librelux/src/files/Files.h"
#include "librelux/src/mods/ModContext.h"
#include "tests/fixtures/ModPackages.h"
#include "tests/fixtures/TempFolder.h"

namespace relux::mods {
namespace {

namespace fs = std::filesystem;
using phc::test::manifest_text;
using phc::test::TempFolder;

// The writer's side of the test: the quiet time it waits for, and the files
// it reports written.
class WriterProbe {
public:
    ModConfigWriterHooks hooks() {
        ModConfigWriterHooks hooks;
        hooks.wait_in_batch = [this](ModConfigQueue& queue, ModConfigQueueEntry& out) {
            for (;;) {
                if (queue.wait_dequeue_timed(out, std::chrono::milliseconds(1))) {
                    return true;
                }
                std::lock_guard lock(mutex);
                if (quiet_passes > 0) {
                    // Requests queued before the quiet time was granted still
                    // belong to this batch.
                    if (queue.try_dequeue(out)) {
                        return true;
                    }
                    --quiet_passes;
                    return false;
                }
            }
        };
        hooks.on_written = [this](const fs::path& file, bool written) {
            std::lock_guard lock(mutex);
            files.push_back(file.filename().string() + (written ? "" : " (failed)"));
            changed.notify_all();
        };
        return hooks;
    }

    // The requests stop for as long as a batch waits.
    void let_quiet_time_pass() {
        std::lock_guard lock(mutex);
        ++quiet_passes;
    }

    // The files written so far, once there are at least `count`, or after five
    // seconds.
    std::vector<std::string> written(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return files.size() >= count; });
        return files;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int quiet_passes = 0;
    std::vector<std::string> files;
};

class ModConfigWriterTest : public testing::Test {
protected:
    void SetUp() override {
        relux::register_config_path(config.path());
        fs::create_directories(config / "mods");
        fs::create_directories(config / "mod_config");
        const std::string schema =
            "\"config_schema\": {\"options\": [{\"id\": \"level\", \"name\": \"L\", \"type\": \"Number\", \"max\": "
            "100}]}";
        for (const char* id : {"a", "b", "c"}) {
            phc::test::write_folder_package(config / "mods" / id, {{"mod.json", manifest_text(id, "game", schema)}});
        }
    }
    void TearDown() override { relux::register_config_path({}); }

    std::unique_ptr<ModContext> make_context(ModConfigWriterHooks hooks) {
        auto context = std::make_unique<ModContext>(std::move(hooks));
        context->set_mods_config_path(config / "mods.json");
        context->register_game("game");
        testing::internal::CaptureStdout();
        context->scan_mod_folder(config / "mods");
        testing::internal::GetCapturedStdout();
        return context;
    }

    nlohmann::json read_json(const fs::path& file) {
        return nlohmann::json::parse(TempFolder::read_text(file), nullptr, false);
    }

    TempFolder config;
    WriterProbe probe;
};

TEST_F(ModConfigWriterTest, TenOptionChangesGiveOneWriteOnceTheyStop) {
    auto context = make_context(probe.hooks());
    for (int i = 1; i <= 10; ++i) {
        context->set_mod_config_value("a", "level", static_cast<double>(i));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(probe.written(0).empty()) << "nothing is written while the batch runs";
    probe.let_quiet_time_pass();
    EXPECT_EQ(probe.written(1), std::vector<std::string>{"a.json"});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(probe.written(1), std::vector<std::string>{"a.json"}) << "and only one";
    const fs::path file = config / "mod_config" / "a.json";
    EXPECT_FALSE(fs::exists(relux::files::backup_path(file))) << "a second write would have left a backup";
    const nlohmann::json document = read_json(file);
    EXPECT_EQ(document["mod_id"], "a");
    EXPECT_EQ(document["mod_version"], "1.0.0");
    EXPECT_EQ(document["storage"]["level"], 10);
    EXPECT_FALSE(fs::exists(config / "mods.json"));
}

TEST_F(ModConfigWriterTest, AnOptionChangeThenAnEnableWriteTheOptionFileFirst) {
    auto context = make_context(probe.hooks());
    context->set_mod_config_value("b", "level", 42.0);
    context->set_mod_config_value("c", "level", 43.0);
    context->enable_mod("a", true, true);
    context->set_mod_config_value("b", "level", 44.0);
    probe.let_quiet_time_pass();
    std::vector<std::string> files = probe.written(3);
    ASSERT_EQ(files.size(), 3u);
    std::sort(files.begin(), files.begin() + 2);
    EXPECT_EQ(files, (std::vector<std::string>{"b.json", "c.json", "mods.json"}));
    EXPECT_EQ(read_json(config / "mod_config" / "b.json")["storage"]["level"], 44);
    const nlohmann::json mods_json = read_json(config / "mods.json");
    EXPECT_EQ(mods_json["enabled_mods"], nlohmann::json::array({"a"}));
    EXPECT_EQ(mods_json["mod_order"].size(), 3u);

    // The next batch: the latest game mode alone writes "mods.json" again.
    context->set_latest_game_mode_id("mode");
    probe.let_quiet_time_pass();
    EXPECT_EQ(probe.written(4).back(), "mods.json");
    EXPECT_EQ(read_json(config / "mods.json")["latest_game_mode"], "mode");
}

// The context's end stops the writer at once and drops the batch; the
// program's end (a quick exit that destroys nothing) writes it first.
TEST_F(ModConfigWriterTest, TheEndDropsABatchAndTheShutdownWritesIt) {
    {
        auto context = make_context(probe.hooks());
        context->set_mod_config_value("a", "level", 5.0);
        context->enable_mod("b", true, true);
    }
    EXPECT_TRUE(probe.written(0).empty());
    EXPECT_FALSE(fs::exists(config / "mod_config" / "a.json"));

    auto context = make_context(probe.hooks());
    context->set_mod_config_value("a", "level", 6.0);
    context->enable_mod("b", true, true);
    context->finish_config_writes();
    EXPECT_EQ(probe.written(2), (std::vector<std::string>{"a.json", "mods.json"}));
    EXPECT_EQ(read_json(config / "mod_config" / "a.json")["storage"]["level"], 6);
    EXPECT_EQ(read_json(config / "mods.json")["enabled_mods"], nlohmann::json::array({"b"}));
    // Nothing is written after the writer stopped; the context's end still works.
    context->set_mod_config_value("a", "level", 7.0);
    context->finish_config_writes();
    context.reset();
    EXPECT_EQ(probe.written(2).size(), 2u);
}

TEST_F(ModConfigWriterTest, PendingModsThatAreNoLongerOpenAreDropped) {
    auto context = make_context(probe.hooks());
    context->set_mod_config_value("a", "level", 1.0);
    context->set_mod_config_value("b", "level", 2.0);
    fs::remove_all(config / "mods" / "a");
    testing::internal::CaptureStdout();
    context->scan_mod_folder(config / "mods");
    testing::internal::GetCapturedStdout();
    probe.let_quiet_time_pass();
    EXPECT_EQ(probe.written(1), std::vector<std::string>{"b.json"});
    EXPECT_FALSE(fs::exists(config / "mod_config" / "a.json"));
}

// A value of another kind than its option cannot be written: that mod's file
// is skipped, and the writer goes on with the others and later batches.
TEST_F(ModConfigWriterTest, AValueThatCannotBeWrittenSkipsOnlyItsFile) {
    auto context = make_context(probe.hooks());
    context->set_mod_config_value("a", "level", std::string("not a number"));
    context->set_mod_config_value("b", "level", 3.0);
    testing::internal::CaptureStderr();
    probe.let_quiet_time_pass();
    EXPECT_EQ(probe.written(1), std::vector<std::string>{"b.json"});
    context->set_mod_config_value("a", "level", 4.0);
    probe.let_quiet_time_pass();
    EXPECT_EQ(probe.written(2), (std::vector<std::string>{"b.json", "a.json"}));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("The options of mod a were not saved"), std::string::npos);
}

// Rescans replace every page while the writer takes and writes documents:
// the writer holds no page once it lets go of the locks (run under
// ThreadSanitizer, which reports any access to a page that a scan frees).
TEST_F(ModConfigWriterTest, RescansDuringBatchesLeaveTheWriterNoPageToUse) {
    ModConfigWriterHooks hooks;
    hooks.wait_in_batch = [](ModConfigQueue& queue, ModConfigQueueEntry& out) {
        return queue.wait_dequeue_timed(out, std::chrono::microseconds(200));
    };
    std::mutex mutex;
    std::size_t writes = 0;
    hooks.on_written = [&](const fs::path&, bool written) {
        std::lock_guard lock(mutex);
        writes += written ? 1 : 0;
    };
    auto context = make_context(std::move(hooks));
    testing::internal::CaptureStdout();
    // Each round's requests end a batch while the scans that follow them
    // (which send none) replace the pages.
    for (int round = 0; round < 40; ++round) {
        context->set_mod_config_value("a", "level", static_cast<double>(round));
        context->set_mod_config_value("b", "level", static_cast<double>(round));
        context->enable_mod("c", round % 2 == 0, true);
        for (int scan = 0; scan < 3; ++scan) {
            context->scan_mod_folder(config / "mods");
            context->load_mods_config();
        }
    }
    testing::internal::GetCapturedStdout();
    context->set_mod_config_value("a", "level", 99.0);
    context->finish_config_writes();
    {
        std::lock_guard lock(mutex);
        EXPECT_GT(writes, 0u);
    }
    EXPECT_EQ(read_json(config / "mod_config" / "a.json")["storage"]["level"], 99);
    EXPECT_TRUE(read_json(config / "mods.json").is_object());
}

}  // namespace
}  // namespace relux::mods
