// The game module on the whole runtime, headless: the engine side opens the
// built module, registers the game with a synthetic ROM whose boot code carries
// the game data the kernel reads, and relux::start boots it on the OS layer's
// own threads with a simulated VI clock and a recording renderer context. The
// game's entry runs the kernel's boot; its threads pace game frames on the
// retraces and their graphics tasks reach the renderer's send_dl.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/game/kernel/ModuleBoot.h"

namespace {

using namespace phc::test::module_boot;
using phc::test::Words;

constexpr size_t kListsWanted = 6;  // three frame tasks, each followed by its clear task

// Compares one received list with what the frame submission builds; prints
// the first difference.
bool same_list(const char* what, const std::vector<Words>& received, size_t index, const Words& expected) {
    if (index < received.size() && received[index] == expected) {
        return true;
    }
    std::fprintf(stderr, "list %zu (%s) differs from the expected %zu words:", index, what, expected.size());
    if (index < received.size()) {
        for (uint32_t word : received[index]) std::fprintf(stderr, " %08X", word);
    }
    std::fprintf(stderr, "\n");
    return false;
}

// The whole boot, in the child process of the death test below: true when the
// renderer received the first three frames and their clear tasks as expected.
bool boot_until_three_frames() {
    phc::test::TempFolder folder;
    if (!load_module(folder, PHC_GAME_MODULE)) return false;
    std::thread runtime_main = start_runtime();
    wait_for_lists(kListsWanted);
    // The runtime stopped the guest threads: the one that ran parks at its
    // next scheduling point instead of running on.
    bool good = stop_runtime(runtime_main);
    const std::vector<Words> received = lists();
    if (received.size() < kListsWanted) {
        std::fprintf(stderr, "the renderer received %zu display lists\n", received.size());
        return false;
    }
    // The first frame carries the full RDP reset and draws into framebuffer 1;
    // the next frames go on round the three framebuffers.
    good &= same_list("frame 1", received, 0, phc::test::empty_frame(kFramebuffer1, true));
    good &= same_list("frame 2", received, 2, phc::test::empty_frame(kFramebuffer2, false));
    good &= same_list("frame 0", received, 4, phc::test::empty_frame(kFramebuffer0, false));
    // Each frame task is followed by a clear task. The game rebuilds a clear
    // record two submissions later with nothing to wait for: frames later on
    // the console, but the simulated clock delivers retraces as fast as the
    // threads run, so the renderer may read a clear list the game has already
    // rebuilt for a later frame. Only its form is checked here (the scripted
    // OS tests check which framebuffer each one clears).
    for (size_t index : {1u, 3u, 5u}) {
        if (!is_clear_task(received[index])) {
            good &= same_list("a clear task", received, index, phc::test::clear_task(kFramebuffer0));
        }
    }
    // The two frame records alternate.
    const uint32_t record0 = 0x80124908u + 0x620;
    const uint32_t record1 = 0x8013CF28u + 0x620;
    const std::vector<uint32_t> addresses = list_addresses();
    if (addresses[0] != record0 || addresses[2] != record1 || addresses[4] != record0) {
        std::fprintf(stderr, "the frame records do not alternate\n");
        good = false;
    }
    return good;
}

// The runtime leaves the game's threads running when relux::start returns (the
// engine program ends then), so the boot runs in a child process that ends as
// the program does, without tearing down what those threads still use.
TEST(GameModuleBoot, TheModuleBootsOnTheRuntimeAndItsFramesReachTheRenderer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(boot_until_three_frames() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
