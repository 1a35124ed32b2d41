// The crash report in a forked child: a fault on a thread other than the main
// thread (as a guest thread's host thread is), an abort, and a stack overflow
// on the main thread and on a guest thread, which only their alternate signal
// stacks can report.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <csignal>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>

#include "engine/shell/Shell.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/GuestThreads.h"

namespace {

constexpr const char* kReport = "=== PowderhopCrewReluxed crash backtrace ===\n(.|\n)*=== end crash backtrace ===\n";

// A store to a page that is mapped without access: a real fault, which the
// sanitizers do not report first.
void write_to_a_guarded_page() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

// Recurses until the stack overflows (the depth test only tells the compiler
// the recursion has an end). The frame is read after the call returns, so
// each call keeps its own frame: no loop can take the recursion's place.
[[gnu::noinline]] int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == std::numeric_limits<int>::max()) {
        return frame[0];
    }
    const int below = recurse(depth + 1);
    return below + frame[0];
}

// Each child is a fresh run of this program (the "threadsafe" death test
// style), not a fork of a process whose other threads may hold the
// allocator's lock: the report allocates, and a forked child would wait on
// that lock for ever.
class CrashHandlerDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CrashHandlerDeathTest, AFaultOnAnotherThreadEndsWith139AfterTheBacktrace) {
    EXPECT_EXIT(
        {
            phc::shell::install_crash_handler();
            std::thread guest(write_to_a_guarded_page);
            guest.join();
        },
        testing::ExitedWithCode(139), kReport);
}

TEST_F(CrashHandlerDeathTest, AnAbortEndsWith134AfterTheBacktrace) {
    EXPECT_EXIT(
        {
            phc::shell::install_crash_handler();
            std::abort();
        },
        testing::ExitedWithCode(134), kReport);
}

TEST_F(CrashHandlerDeathTest, AStackOverflowIsReportedFromTheAlternateStack) {
    EXPECT_EXIT(
        {
            phc::shell::install_crash_handler();
            recurse(0);
        },
        testing::ExitedWithCode(139), kReport);
}

// A guest thread's host thread, made by the OS layer as the game's are, has
// an alternate stack of its own (mod code running there may recurse without end).
TEST_F(CrashHandlerDeathTest, AStackOverflowOnAGuestThreadIsReported) {
    // AddressSanitizer gives each thread it sees start an alternate stack of its
    // own; the child runs without them, so only the runtime's can report.
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string saved = options != nullptr ? options : "";
    setenv("ASAN_OPTIONS", (saved + ":use_sigaltstack=0").c_str(), 1);
    EXPECT_EXIT(
        {
            phc::shell::install_crash_handler();
            phc::test::GuestRdram ram;
            phc::test::GuestThreads threads(ram.rdram());
            const uint32_t deep = threads.create(1, 10, [](uint8_t*) { recurse(0); });
            threads.run({deep});
            threads.wait_for_events(1);  // the report ends the process first
        },
        testing::ExitedWithCode(139), kReport);
    if (options != nullptr) {
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    } else {
        unsetenv("ASAN_OPTIONS");
    }
}

}  // namespace
