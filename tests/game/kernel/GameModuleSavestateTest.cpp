// The game module booted headless, saved and restored by the savestate driver
// over the running program: after some frames a quick save, the game runs on,
// a quick load, and the frames that follow the load are the frames that
// followed the save.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <xxhash.h>

#include <algorithm>

#include "engine/savestate/Driver.h"
#include "engine/savestate/GuestMemoryCapture.h"
#include "tests/game/kernel/ModuleBoot.h"

namespace {

using namespace phc::test::module_boot;
using phc::test::Words;
namespace driver = phc::savestate::driver;

constexpr size_t kBeforeSave = 8;  // four frames and their clear tasks
constexpr size_t kCompared = 12;   // six frames after the save and after the load

// The console's 8 MiB of guest memory with the thread-context slots (host
// values the OS layer keeps in each thread record) blanked.
uint64_t memory_digest(const uint8_t* rdram, const phc::savestate::InMemorySnapshot& snapshot) {
    std::vector<uint8_t> copy(rdram, rdram + phc::guest::kConsoleMemorySize);
    for (const phc::savestate::NormalizedSlot& slot : phc::savestate::thread_context_slots(snapshot)) {
        if (uint64_t{slot.offset} + slot.size <= copy.size())
            std::fill_n(copy.begin() + slot.offset, slot.size, 0);
    }
    return XXH3_64bits(copy.data(), copy.size());
}

// The program environment, noting how many display lists had arrived when the
// game was captured and when it was restored (the game is frozen then, with the
// graphics device drained, so the count is exact), and the guest memory at the
// capture, before the restore and after it.
class CountingEnvironment : public driver::Environment {
public:
    explicit CountingEnvironment(driver::Environment& program) : program_(program) {}
    size_t at_capture = 0, at_restore = 0;
    uint64_t captured = 0, before_restore = 0, restored = 0;

    driver::Clock::time_point now() override { return program_.now(); }
    void sleep(std::chrono::milliseconds d) override { program_.sleep(d); }
    void log(const std::string& line) override { program_.log(line); }
    void start_job(std::function<void()> body) override { program_.start_job(std::move(body)); }
    bool barrier_enable(std::string& error) override { return program_.barrier_enable(error); }
    void set_audio_callback(void (*callback)(bool)) override { program_.set_audio_callback(callback); }
    void barrier_poll() override { program_.barrier_poll(); }
    uint64_t barrier_request() override { return program_.barrier_request(); }
    phc::quiescence::Status barrier_status() override { return program_.barrier_status(); }
    void barrier_resume(uint64_t generation) override { program_.barrier_resume(generation); }
    void barrier_cancel(const char* reason) override { program_.barrier_cancel(reason); }
    phc::savestate::Result capture(uint64_t generation, phc::savestate::InMemorySnapshot& out, uint8_t* memory,
                                   const driver::Config& config) override {
        at_capture = list_count();
        phc::savestate::Result result = program_.capture(generation, out, memory, config);
        if (result.ok)
            captured = memory_digest(memory, out);
        return result;
    }
    phc::savestate::Result restore(uint64_t generation, const phc::savestate::InMemorySnapshot& snapshot,
                                   phc::savestate::FaultPoint fault, uint8_t* memory,
                                   const driver::Config& config) override {
        at_restore = list_count();
        before_restore = memory_digest(memory, snapshot);
        phc::savestate::Result result = program_.restore(generation, snapshot, fault, memory, config);
        restored = memory_digest(memory, snapshot);
        return result;
    }
    uint64_t deferred_admitted() override { return program_.deferred_admitted(); }
    uint64_t deferred_superseded() override { return program_.deferred_superseded(); }

private:
    driver::Environment& program_;
};

std::unique_ptr<driver::Environment> g_program = driver::program_environment();
CountingEnvironment g_environment(*g_program);
driver::Driver g_driver(g_environment);
std::vector<driver::Notice> g_notices;

// Polls the driver from this thread (the program's main loop does it every
// millisecond) until the request is done; whether it ended with `wanted`.
bool run_request(driver::Notice wanted) {
    const size_t before = g_notices.size();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
        g_driver.poll();
        if (g_driver.state() == driver::DriverState::Idle && g_notices.size() > before &&
            driver::notice_is_error(g_notices.back()) == driver::notice_is_error(wanted) &&
            g_notices.back() != driver::Notice::Saving && g_notices.back() != driver::Notice::Loading) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (g_notices.empty() || g_notices.back() != wanted) {
        std::fprintf(stderr, "the request ended with %s, not %s\n",
                     g_notices.empty() ? "nothing" : driver::notice_text(g_notices.back()),
                     driver::notice_text(wanted));
        return false;
    }
    return true;
}

bool print_lists(const char* what, const std::vector<Words>& all, size_t from) {
    std::fprintf(stderr, "%s (from list %zu):\n", what, from);
    for (size_t i = from; i < from + kCompared && i < all.size(); ++i) {
        std::fprintf(stderr, "  %zu: %zu words%s\n", i, all[i].size(), is_clear_task(all[i]) ? " (clear)" : "");
    }
    return false;
}

bool save_run_on_and_load() {
    phc::test::TempFolder folder;
    if (!load_module(folder, PHC_GAME_MODULE))
        return false;
    const PhcGameModuleApiV1& record = *phc::g_game_module.record();
    driver::Config config;
    config.corpus_digest = record.corpus_digest;
    config.function_count = record.function_count;
    config.hle_count = record.hle_count;
    config.rom_identity = record.rom_hash;
    config.folder = folder / "savestates";
    config.rsp_dmem = dmem;
    config.on_notice = [](driver::Notice notice) { g_notices.push_back(notice); };
    if (!g_driver.init(config))
        return false;
    received().on_entry = [](uint8_t* rdram) { g_driver.set_memory(rdram); };

    std::thread runtime_main = start_runtime();
    bool good = wait_for_lists(kBeforeSave);
    g_driver.quick_save("quick");
    good = good && run_request(driver::Notice::Saved);
    const size_t saved_at = g_environment.at_capture;
    good = good && wait_for_lists(saved_at + kCompared + 4);
    g_driver.quick_load("quick");
    good = good && run_request(driver::Notice::Loaded);
    const size_t loaded_at = g_environment.at_restore;
    good = good && wait_for_lists(loaded_at + kCompared);
    good &= stop_runtime(runtime_main);
    if (!good)
        return false;
    // The game had moved on, and the load put its memory back as it was saved.
    if (g_environment.before_restore == g_environment.captured || g_environment.restored != g_environment.captured) {
        std::fprintf(stderr, "guest memory: saved %016llx, before the load %016llx, after it %016llx\n",
                     static_cast<unsigned long long>(g_environment.captured),
                     static_cast<unsigned long long>(g_environment.before_restore),
                     static_cast<unsigned long long>(g_environment.restored));
        return false;
    }

    // The game's clear records are rebuilt without waiting for the renderer
    // (see the boot test), so a clear task is compared by its form only.
    const std::vector<Words> all = lists();
    bool same = true;
    for (size_t i = 0; i < kCompared; ++i) {
        const Words& first = all[saved_at + i];
        const Words& again = all[loaded_at + i];
        if (is_clear_task(first) && is_clear_task(again))
            continue;
        if (first != again) {
            std::fprintf(stderr, "list %zu after the load differs from list %zu after the save\n", loaded_at + i,
                         saved_at + i);
            same = false;
        }
    }
    if (!same) {
        print_lists("after the save", all, saved_at);
        print_lists("after the load", all, loaded_at);
    }
    return same;
}

TEST(GameModuleSavestate, TheFramesAfterALoadAreTheFramesAfterTheSave) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(save_run_on_and_load() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
