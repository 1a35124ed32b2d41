// The one native entry into game code. enter() runs once per process, so every
// case runs in a child process of its own (a death test that must exit 0) and
// reports through its exit status and standard error.

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include <unistd.h>

#include "execution/continuation/Continuation.h"
#include "execution/verbosity/Verbosity.h"
#include "tests/fixtures/ErrorOf.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/ScriptedGame.h"

namespace phc::continuation {
namespace {

namespace op = test::op;
using test::ScriptedGame;

// Inside a child: a failed check ends it with status 1 and a message.
void check(bool condition, const char* what) {
    // The failure shows only through the child's exit status. _exit() skips the exit handlers, so
    // no summary registered for exit can follow the message, and status 1 makes ExitedWithCode(0)
    // fail in the parent.
    if (!condition) {
        std::fprintf(stderr, "CHECK FAILED: %s\n", what);
        std::fflush(stderr);
        _exit(1);
    }
}

using test::error_of;

// The fixture holds no state of its own. Everything a case needs is built inside its EXPECT_EXIT
// block, because that block runs in the child and changes there never reach the parent.
class EnterTest : public ::testing::Test {
protected:
    // The start-up's lines are info lines, read by the first test.
    static void SetUpTestSuite() {
        // The threadsafe style starts the test binary again for each child instead of continuing a
        // fork. The child therefore passes through this set-up too and gets its own verbose flag
        // before the block runs.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        verbosity::set_verbose(true);
    }
};

// The root adds 1 to a0, so 41 must come back as 42 in v0 while a0 stays 41. ctx{} leaves f_odd
// null, so enter() itself has to point it at the caller's f[0] plus 4 bytes, the odd half when
// mips3_float_mode is 0.
TEST_F(EnterTest, StartupRunsOnceAndGivesTheRegistersBack) {
    // The pattern is anchored at both ends, so one extra line on standard error fails the test.
    // This also proves that the refused second entry prints nothing. The run and the return share
    // one dispatch, hence steps=1.
    EXPECT_EXIT(
        {
            test::GuestRdram rdram;
            const FunctionId root =
                ScriptedGame::define("relux_entrypoint", {op::run([](uint8_t*, relux_context* ctx, Frame&) {
                                                              ctx->r[guest::v0] = ctx->r[guest::a0] + 1;
                                                              ctx->f[2].d = 2.5;
                                                          }),
                                                          op::ret()});
            relux_context ctx{};
            ctx.r[guest::a0] = 41;
            ctx.mips3_float_mode = 0;
            check(!startup_is_retired(), "not retired before");
            ScriptedGame::entry(root)(rdram.rdram(), &ctx);
            check(ctx.r[guest::v0] == 42, "v0 comes back");
            check(ctx.r[guest::a0] == 41, "a0 kept");
            check(ctx.f[2].d == 2.5, "f2 comes back");
            check(reinterpret_cast<uint8_t*>(ctx.f_odd) == reinterpret_cast<uint8_t*>(&ctx.f[0]) + 4,
                  "odd floats point into the caller's context");
            check(startup_is_retired(), "retired after");
            check(error_of([&] { enter(root, rdram.rdram(), &ctx); }) == "Startup continuation cannot reenter",
                  "second entry refused");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^P4A startup registered backend=continuation\n"
        "P4A owner start root=[0-9]+ backend=continuation\n"
        "P4A owner finished steps=1\n"
        "P4A startup permanently retired\n$");
}

// FE_TOWARDZERO is not the mode a process starts with, so seeing it inside the step proves that
// enter() took it over from the calling thread. If the step never ran, seen would stay -1 and the
// check would fail.
TEST_F(EnterTest, StartupBeginsWithTheCallersRoundingMode) {
    EXPECT_EXIT(
        {
            test::GuestRdram rdram;
            int seen = -1;
            const FunctionId root = ScriptedGame::define(
                "roundingEntry", {op::run([&](uint8_t*, relux_context*, Frame&) { seen = std::fegetround(); })});
            std::fesetround(FE_TOWARDZERO);
            relux_context ctx{};
            enter(root, rdram.rdram(), &ctx);
            check(seen == FE_TOWARDZERO, "rounding mode of the caller");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Bound as a native routine and called by the start-up below. It catches the refusal itself, so
// the routine returns normally and the start-up goes on.
void enter_from_native(uint8_t* rdram, relux_context* ctx) {
    const std::string error = error_of([&] { enter(0x0000F00100000000ull, rdram, ctx); });
    check(error == "Native generated callback is forbidden", "entry from a native routine refused");
    // A sign for the next script step that this routine ran to its end. Without it, a routine that
    // was never called would pass unnoticed.
    ctx->r[guest::v0] = 1;
}

// Tries both forbidden ways in during one start-up: from a native routine that game code called,
// and from a step of game code itself. Both refusals must leave the running start-up intact, so it
// still has to retire at the end.
TEST_F(EnterTest, EntryFromGameCodeOrANativeRoutineIsForbidden) {
    EXPECT_EXIT(
        {
            test::GuestRdram rdram;
            check(bind_hle_routine("osInitialize_relux", &enter_from_native), "bound");
            const FunctionId other = ScriptedGame::define("otherEntry", {op::ret()});
            const FunctionId root = ScriptedGame::define(
                "startupCallsBack",
                {op::call_native("osInitialize_relux"), op::run([&](uint8_t* memory, relux_context* ctx, Frame&) {
                     check(ctx->r[guest::v0] == 1, "routine ran");
                     // A game entry stub reached from inside game code.
                     const std::string error = error_of([&] { ScriptedGame::entry(other)(memory, ctx); });
                     check(error == "Native generated callback is forbidden", "entry from game code refused");
                 })});
            relux_context ctx{};
            enter(root, rdram.rdram(), &ctx);
            check(startup_is_retired(), "start-up still finished");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The guest address 0x80300000 and the host pointer at rdram + 0x300000 name the same thread
// record, so create_owner() gets two views of one place.
TEST_F(EnterTest, EntryFromAThreadBoundToAnOwnerIsForbidden) {
    EXPECT_EXIT(
        {
            test::GuestRdram rdram;
            const FunctionId root = ScriptedGame::define("boundEntry", {op::ret()});
            auto* record = reinterpret_cast<OSThread_t*>(rdram.rdram() + 0x300000);
            corevisor::UltraThreadContext* context = create_owner(0x80300000, record, 0x80001000, 0);
            std::string error;
            std::thread worker([&] {
                // The binding and the attempt to enter happen on the same worker thread, since it
                // is the bound thread that must be refused. The main thread reads the error only
                // after join(), so the two never touch the string at once.
                bind_worker(context);
                relux_context ctx{};
                error = error_of([&] { enter(root, rdram.rdram(), &ctx); });
            });
            worker.join();
            check(error == "Native generated callback is forbidden", "bound thread refused");
            check(!startup_is_retired(), "no start-up ran");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// An error from game code passes through enter() unchanged, but it uses up the one start-up. The
// retry gets the same refusal as an entry after a successful run, although startup_is_retired()
// still says false.
TEST_F(EnterTest, FailedStartupStaysAndCannotBeEnteredAgain) {
    // Both attempts have to be in one child, because the failed execution that blocks the second
    // one lives in that process.
    EXPECT_EXIT(
        {
            test::GuestRdram rdram;
            const FunctionId root = ScriptedGame::define(
                "failingEntry", {op::run([](uint8_t*, relux_context*, Frame&) { throw std::runtime_error("boom"); })});
            relux_context ctx{};
            check(error_of([&] { enter(root, rdram.rdram(), &ctx); }) == "boom", "error leaves enter");
            check(!startup_is_retired(), "not retired");
            check(error_of([&] { enter(root, rdram.rdram(), &ctx); }) == "Startup continuation cannot reenter",
                  "start-up execution still exists");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The summary appears only when std::exit() runs the exit handlers, after the start-up has
// retired. Reaching initMainMenu sets menu_navigation to 1 and leaves the other milestones at 0.
// The start-up is not counted as an owner, so both owner counts are 0. The closing anchor requires
// the summary to be the last output.
TEST_F(EnterTest, ManualSwitchRegistersTheExitSummary) {
    EXPECT_EXIT(
        {
            setenv("PHC_P4A_MANUAL", "", 1);  // an empty value counts as on
            test::GuestRdram rdram;
            const FunctionId menu = ScriptedGame::define("initMainMenu", {op::ret()});
            const FunctionId root = ScriptedGame::define("summaryEntry", {op::call(menu)});
            relux_context ctx{};
            enter(root, rdram.rdram(), &ctx);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "P4A milestone: menu_navigation \\(initMainMenu\\)\n"
        "(.|\n)*"
        "P4A SUMMARY backend=continuation total_dispatches=[0-9]+ native_suspendable_fallbacks=0 "
        "live_owners=0 total_owners=0\n"
        "P4A SUMMARY milestones menu_navigation=1 character_select=0 course_select=0 race_active=0 "
        "race_finish=0\n$");
}

// Runs the same kind of script as the test before, so the missing summary can come only from the
// switches. The closing anchor allows nothing after the retirement line, while earlier lines are
// left open.
TEST_F(EnterTest, WithoutSwitchesNoSummaryIsPrinted) {
    // The child inherits the environment of whoever started the tests, so each switch is removed
    // before enter() to keep an outside setting from changing the result.
    EXPECT_EXIT(
        {
            unsetenv("PHC_P4A_MANUAL");
            unsetenv("PHC_P4A_LIVE_NAVIGATION");
            unsetenv("PHC_COMPAT_TRACE");
            test::GuestRdram rdram;
            const FunctionId menu = ScriptedGame::define("initMainMenu", {op::ret()});
            const FunctionId root = ScriptedGame::define("quietEntry", {op::call(menu)});
            relux_context ctx{};
            enter(root, rdram.rdram(), &ctx);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "permanently retired\n$");
}

}  // namespace
}  // namespace phc::continuation
