// The dispatch loop: transfers and the frame stack, native calls and the run-queue
// check, waits, safepoints, rounding modes, the player-count hook and resumption.

#include <gtest/gtest.h>

#include <cfenv>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "execution/continuation/Continuation.h"
#include "execution/verbosity/Verbosity.h"
#include "game/frame/WatchTable.h"
#include "tests/execution/continuation/FakeOs.h"
#include "tests/fixtures/ErrorOf.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/ScriptedGame.h"

namespace phc::continuation {
namespace {

namespace op = test::op;
using test::FakeOs;
using test::Op;
using test::ScriptedGame;

using test::error_of;

// Each test gets a fresh fixture, and with it fresh guest memory and a fresh fake OS. Marks,
// verbosity, native bindings, callbacks and the watch table are shared by the whole process, so a
// test that changes one of them has to put it back.
class ExecutionTest : public ::testing::Test {
protected:
    // The owner's start and end lines are info lines; these tests read them.
    void SetUp() override {
        // The marks are kept statically in ScriptedGame. Leftovers from an earlier test would
        // stand in front of the expected sequence.
        ScriptedGame::clear_marks();
        verbosity::set_verbose(true);
    }
    void TearDown() override {
        // Steps change the rounding mode of the host thread, which is the thread that runs the
        // next test as well.
        std::fesetround(FE_TONEAREST);
        verbosity::set_verbose(false);
    }

    // Runs with standard error captured; returns what was printed.
    std::string run(Execution& execution, FunctionId root) {
        ::testing::internal::CaptureStderr();
        // The capture has to end on the error path too, because googletest allows only one capture
        // of standard error at a time and the next run() would abort. The text is stored before
        // the rethrow, so a test can still read what a failed run printed.
        try {
            run_execution(rdram.rdram(), execution, root);
        } catch (...) {
            stderr_text = ::testing::internal::GetCapturedStderr();
            throw;
        }
        stderr_text = ::testing::internal::GetCapturedStderr();
        return stderr_text;
    }

    test::GuestRdram rdram;
    FakeOs os;
    // Output of the latest run(). This is the way to read it when run() throws and returns
    // nothing.
    std::string stderr_text;
};

TEST_F(ExecutionTest, RootThatReturnsAtOnceTakesOneStep) {
    const FunctionId root = ScriptedGame::define("returnsAtOnce", {op::ret()});
    Execution execution;
    // The dispatch counter covers the whole process and is never reset here, so tests compare
    // differences rather than totals.
    const uint64_t before = total_dispatch_count();
    const std::string printed = run(execution, root);
    EXPECT_EQ(printed,
              "P4A owner start root=" + std::to_string(root) + " backend=continuation\nP4A owner finished steps=1\n");
    EXPECT_EQ(execution.step_count, 1u);
    EXPECT_EQ(total_dispatch_count() - before, 1u);
    EXPECT_TRUE(execution.started);
    EXPECT_TRUE(execution.finished);
    EXPECT_TRUE(execution.frames.empty());
}

// A root that calls a leaf twice takes five steps: root to the first call, leaf, root to the
// second call, leaf, root to its return.
TEST_F(ExecutionTest, DispatchCounterSumsStepsOfEveryThreadIncludingEndedOnes) {
    const FunctionId leaf = ScriptedGame::define("countedLeaf", {op::ret()});
    const FunctionId root = ScriptedGame::define("countedRoot", {op::call(leaf), op::call(leaf), op::ret()});
    // The capture encloses all threads and run() is not used, since captures cannot overlap and
    // run() would start one per execution.
    const uint64_t before = total_dispatch_count();
    ::testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 10; ++round) {
                Execution execution;
                run_execution(rdram.rdram(), execution, root);
            }
        });
    }
    // The count is read only when every worker has ended, so steps counted on a thread must
    // outlive that thread.
    for (std::thread& thread : threads) {
        thread.join();
    }
    ::testing::internal::GetCapturedStderr();
    // 3 threads times 10 rounds times 5 steps gives 150. A lost update between threads or a
    // dropped count of an ended thread would make it smaller.
    EXPECT_EQ(total_dispatch_count() - before, 3u * 10u * 5u);
}

TEST_F(ExecutionTest, CallsPushAndReturnsResumeTheCaller) {
    // Declared before the scripts because their lambdas capture it by reference to look at the
    // frame stack while it runs.
    Execution execution;
    const FunctionId leaf = ScriptedGame::define("leaf", {op::mark(3), op::set_reg(guest::v0, 99), op::ret()});
    // While middle runs, the stack holds root and middle, hence 2. Leaf then sets v0 to 99 and
    // middle leaves it alone, so root finds 99 after two returns, with its own frame the only one
    // left.
    const FunctionId middle = ScriptedGame::define(
        "middle",
        {op::mark(2), op::run([&](uint8_t*, relux_context*, Frame&) { EXPECT_EQ(execution.frames.size(), 2u); }),
         op::call(leaf), op::mark(4), op::ret()});
    const FunctionId root =
        ScriptedGame::define("root", {op::mark(1), op::call(middle), op::run([&](uint8_t*, relux_context* ctx, Frame&) {
                                          // The callee's result arrives in the shared context, not the stack.
                                          EXPECT_EQ(ctx->r[guest::v0], 99u);
                                          EXPECT_EQ(execution.frames.size(), 1u);
                                      }),
                                      op::mark(5)});
    const uint64_t before = total_dispatch_count();
    run(execution, root);
    // Marks 4 and 5 prove that each caller goes on after its call instead of starting again, which
    // would repeat 2 or 1.
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{1, 2, 3, 4, 5}));
    // root: 2 steps, middle: 2 steps, leaf: 1 step.
    EXPECT_EQ(execution.step_count, 5u);
    EXPECT_EQ(total_dispatch_count() - before, 5u);
}

TEST_F(ExecutionTest, TailCallReplacesTheCallersFrame) {
    Execution execution;
    // A plain call would leave two frames here. The callee must also find an empty scratch area
    // and resume state 0, so that nothing of the replaced caller's frame leaks into it.
    const FunctionId callee = ScriptedGame::define("tailCallee", {op::run([&](uint8_t*, relux_context*, Frame& frame) {
                                                                      ASSERT_EQ(execution.frames.size(), 1u);
                                                                      EXPECT_EQ(frame.scratch.size(), 0u);
                                                                      EXPECT_EQ(frame.resume_state, 0u);
                                                                  }),
                                                                  op::safepoint(), op::mark(2), op::ret()});
    // The safepoint splits the callee into two steps, so the frame that replaced the caller's must
    // also survive being suspended and stepped again. Nothing returns to tailCaller: the callee's
    // return ends the run.
    const FunctionId root = ScriptedGame::define("tailCaller", {op::mark(1), op::tail_call(callee)}, 2);
    run(execution, root);
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(execution.step_count, 3u);  // caller 1, callee 2
    EXPECT_TRUE(execution.finished);
}

// Only the two info lines go away. The mark and the finished flag show that the run itself is the
// same as a verbose one.
TEST_F(ExecutionTest, AQuietRunPrintsNeitherTheStartNorTheEnd) {
    verbosity::set_verbose(false);
    const FunctionId root = ScriptedGame::define("quietRoot", {op::mark(1), op::ret()});
    Execution execution;
    EXPECT_EQ(run(execution, root), "");
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{1}));
    EXPECT_TRUE(execution.finished);
}

TEST_F(ExecutionTest, FinishedExecutionRunsNoStepAndReportsAgain) {
    // The script has no return of its own. Running off its end counts as one, which is why the
    // first run finishes.
    const FunctionId root = ScriptedGame::define("once", {op::mark(1)});
    Execution execution;
    run(execution, root);
    const std::string again = run(execution, root);
    // The start line is missing because the execution is already started, and the step count stays
    // at 1 because no frame is left to dispatch.
    EXPECT_EQ(again, "P4A owner finished steps=1\n");
    EXPECT_EQ(ScriptedGame::marks().size(), 1u);
    EXPECT_TRUE(execution.finished);
}

TEST_F(ExecutionTest, UnknownActionKindIsRejectedWithItsKindAndTarget) {
    // The script hands the loop a raw action with kind 6, which it does not know, and a target of
    // 1234. Both numbers must turn up in the rejection line so that a bad transfer can be traced.
    const FunctionId root = ScriptedGame::define("badTransfer", {op::transfer({static_cast<ActionKind>(6), 1234, 0})});
    Execution execution;
    EXPECT_EQ(error_of([&] { run(execution, root); }), "Unresolved continuation transfer");
    EXPECT_NE(stderr_text.find("P4A rejected unresolved continuation transfer: kind=6 target=1234\n"),
              std::string::npos);
    EXPECT_FALSE(execution.finished);
    // The frame that asked for the transfer is not popped, so the failed execution still shows
    // where it stopped.
    EXPECT_EQ(execution.frames.size(), 1u);
}

// Three places where a run can fail: looking up the root, which happens before the execution
// counts as started; looking up a callee, which happens when the transfer is carried out; and
// resuming a frame at a state its function does not have.
TEST_F(ExecutionTest, ErrorsOfLookupsAndStepsEndTheRun) {
    Execution unknown_root;
    EXPECT_EQ(error_of([&] { run(unknown_root, 0x0000F00100FFFFF0ull); }), "Unknown continuation function identity");
    EXPECT_FALSE(unknown_root.started);

    const FunctionId caller = ScriptedGame::define("callsNothing", {op::call(0x0000F00100FFFFF0ull)});
    Execution bad_call;
    EXPECT_EQ(error_of([&] { run(bad_call, caller); }), "Unknown continuation function identity");

    const FunctionId resumed = ScriptedGame::define("badResume", {op::ret()});
    Execution bad_resume;
    // With started set and a frame in place, the run goes on from that frame and ignores the root
    // argument. The 0 passed below would otherwise give the function identity error instead of the
    // one expected.
    bad_resume.started = 1;
    bad_resume.frames.push_back(make_frame(resumed));
    bad_resume.frames.back().resume_state = 1000;
    EXPECT_EQ(error_of([&] { run(bad_resume, 0); }), "Unknown continuation");
}

// The nested run is refused before it touches its execution, so started stays false. The step
// catches the error, which lets the outer run finish as usual.
TEST_F(ExecutionTest, ReentryFromInsideGameCodeIsForbidden) {
    const FunctionId inner = ScriptedGame::define("inner", {op::ret()});
    std::string inner_error;
    const FunctionId root = ScriptedGame::define("reenters", {op::run([&](uint8_t* memory, relux_context*, Frame&) {
                                                     EXPECT_TRUE(in_generated_code());
                                                     Execution nested;
                                                     inner_error =
                                                         error_of([&] { run_execution(memory, nested, inner); });
                                                     EXPECT_FALSE(nested.started);
                                                 })});
    Execution execution;
    run(execution, root);
    EXPECT_EQ(inner_error, "Native generated reentry is forbidden");
    EXPECT_FALSE(in_generated_code());  // cleared on the way out
}

// If the flag stayed set after an error, every later run on this thread would be refused as
// reentry. The second run checks exactly that.
TEST_F(ExecutionTest, InGeneratedCodeFlagIsClearedWhenAnErrorLeaves) {
    const FunctionId root = ScriptedGame::define(
        "throws", {op::run([](uint8_t*, relux_context*, Frame&) { throw std::runtime_error("step failed"); })});
    Execution execution;
    EXPECT_EQ(error_of([&] { run(execution, root); }), "step failed");
    EXPECT_FALSE(in_generated_code());
    const FunctionId fine = ScriptedGame::define("fine", {op::ret()});
    Execution next;
    EXPECT_NO_THROW(run(next, fine));
}

// The mode travels both ways. The execution's FE_UPWARD is bound to the host before the first
// step, and the FE_DOWNWARD that a later step sets on the host is stored back in the execution.
TEST_F(ExecutionTest, GuestRoundingModeIsBoundForEachStepAndReadBack) {
    int seen_mode = -1;
    const FunctionId root = ScriptedGame::define(
        "roundingModes",
        {op::run([&](uint8_t*, relux_context*, Frame&) { seen_mode = std::fegetround(); }), op::safepoint(),
         op::run([](uint8_t*, relux_context*, Frame&) { std::fesetround(FE_DOWNWARD); }), op::safepoint(), op::ret()});
    Execution execution;
    execution.rounding_mode = FE_UPWARD;
    std::string mode_at_second_safepoint;
    int safepoints = 0;
    os.on_safepoint = [&] {
        // The second safepoint comes right after the step that changed the mode, so the execution
        // must already hold the new mode when the OS layer is called, not only when the run ends.
        if (++safepoints == 2) {
            EXPECT_EQ(execution.rounding_mode, static_cast<uint32_t>(FE_DOWNWARD));
        }
    };
    run(execution, root);
    EXPECT_EQ(seen_mode, FE_UPWARD);
    EXPECT_EQ(execution.rounding_mode, static_cast<uint32_t>(FE_DOWNWARD));

    const FunctionId plain = ScriptedGame::define("plainRounding", {op::ret()});
    Execution refused;
    // The mode is bound before the step is dispatched, so a value the host rejects stops the run
    // with a step count of 0.
    refused.rounding_mode = 0x1234;  // no such mode, say from a corrupt savestate
    EXPECT_EQ(error_of([&] { run(refused, plain); }), "Cannot bind guest rounding mode");
    EXPECT_EQ(refused.step_count, 0u);
}

// The value in v0 does not matter to the rounding test. It only needs a bound routine that
// returns, so that the run-queue check after it is reached.
void set_v0_to_5(uint8_t*, relux_context* ctx) { ctx->r[guest::v0] = 5; }

// A callee changes the mode and returns, a second call comes and goes, then the
// caller hands over to the OS layer: the hook sees the callee's mode in the
// execution. A mode the hook puts into the execution, as a restore does, is the
// host's in the next step.
TEST_F(ExecutionTest, RoundingModeOfAnEarlierStepIsTheExecutionsAtEveryHook) {
    ASSERT_TRUE(bind_hle_routine("osGetThreadPri_relux", &set_v0_to_5));
    const uint32_t queue = 0x80200040;
    // Each case pairs a way of handing over to the OS layer with the FakeOs hook it reaches. The
    // hook is a pointer to member, so one loop body can install any of them.
    struct Case {
        const char* name;
        std::vector<Op> handover;
        std::function<void()> FakeOs::*hook;
    };
    const std::vector<Case> cases = {
        {"safepoint", {op::safepoint()}, &FakeOs::on_safepoint},
        {"wait", {op::wait()}, &FakeOs::on_wait},
        {"native call", {op::call_native("osGetThreadPri_relux")}, &FakeOs::on_check},
        {"blocking receive",
         {op::set_reg(guest::a0, queue), op::set_reg(guest::a1, 0), op::set_reg(guest::a2, 1),
          op::call_native("osRecvMesg_relux")},
         &FakeOs::on_switch},
    };
    // The mode is changed in a callee and followed by a call to plain, so the new mode has to last
    // through several steps before the hook looks at it.
    const FunctionId sets_downward = ScriptedGame::define(
        "setsDownward", {op::run([](uint8_t*, relux_context*, Frame&) { std::fesetround(FE_DOWNWARD); }), op::ret()});
    const FunctionId plain = ScriptedGame::define("plainBetween", {op::ret()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The steps of the previous case change the host's mode, so each case is put back to the
        // same starting point.
        std::fesetround(FE_TONEAREST);
        os.self = 0x80300000;
        // The hook adds a message in every case, including those that never receive one. A message
        // left over would let the blocking receive complete at once, and on_switch would not be
        // called.
        os.queues[queue].messages.clear();
        Execution execution;
        // Not a mode used here, so a hook that is never reached fails the comparison below.
        uint32_t mode_at_hook = 0xFFFF;
        int hooks = 0;
        os.*c.hook = [&] {
            // Only the first call acts. The counter still goes up on later calls, so the check for
            // exactly one hook would catch a second handover.
            if (++hooks == 1) {
                mode_at_hook = execution.rounding_mode;
                execution.rounding_mode = FE_TOWARDZERO;
                os.queues[queue].messages.push_back(0x55);  // lets the receive complete
            }
        };
        int mode_after = -1;
        std::vector<Op> script = {op::call(sets_downward), op::call(plain)};
        script.insert(script.end(), c.handover.begin(), c.handover.end());
        script.push_back(op::run([&](uint8_t*, relux_context*, Frame&) { mode_after = std::fegetround(); }));
        run(execution, ScriptedGame::define(std::string("handsOver ") + c.name, script));
        // The hook captures locals of this loop pass by reference and must be gone before they
        // are.
        os.*c.hook = nullptr;
        EXPECT_EQ(hooks, 1);
        // The mode goes from nearest to FE_DOWNWARD in the callee, which the hook sees. The hook
        // writes FE_TOWARDZERO, the next step runs under it, and it is still in the execution at
        // the end. Reading the host's old mode back after the hook would undo the hook's change.
        EXPECT_EQ(mode_at_hook, static_cast<uint32_t>(FE_DOWNWARD));
        EXPECT_EQ(mode_after, FE_TOWARDZERO);
        EXPECT_EQ(execution.rounding_mode, static_cast<uint32_t>(FE_TOWARDZERO));
    }
    // Bindings belong to the process, so the routine is unbound to keep it out of later tests.
    bind_hle_routine("osGetThreadPri_relux", nullptr);

    // With no hook between the change and the end of the run, or a step that
    // throws, the execution is left with the mode the steps set.
    std::fesetround(FE_TONEAREST);
    Execution ends;
    run(ends, ScriptedGame::define("endsAfterChange", {op::call(sets_downward), op::call(plain)}));
    EXPECT_EQ(ends.rounding_mode, static_cast<uint32_t>(FE_DOWNWARD));

    std::fesetround(FE_TONEAREST);
    // The throwing step changes no mode itself. FE_DOWNWARD comes from the callee's earlier step
    // and must reach the execution even though the run leaves through an exception.
    Execution throws;
    const FunctionId thrower = ScriptedGame::define(
        "throwsAfterChange",
        {op::call(sets_downward), op::run([](uint8_t*, relux_context*, Frame&) { throw std::runtime_error("late"); })});
    EXPECT_EQ(error_of([&] { run(throws, thrower); }), "late");
    EXPECT_EQ(throws.rounding_mode, static_cast<uint32_t>(FE_DOWNWARD));
}

// With mips3_float_mode 1 the odd registers start at f[1]; with 0 they are the other half of f[0].
// The pointer is set up again before the first step, since a copied context would still point into
// the one it was copied from and odd floats would be written there.
TEST_F(ExecutionTest, OddFloatPointerPointsIntoTheExecutionsOwnContext) {
    relux_context other{};
    const FunctionId root = ScriptedGame::define("floats", {op::run([&](uint8_t*, relux_context* ctx, Frame&) {
                                                     EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->f_odd),
                                                               reinterpret_cast<uint8_t*>(&ctx->f[1]));
                                                 })});
    Execution execution;
    execution.context.mips3_float_mode = 1;
    execution.context.f_odd = &other.f[0].u32h;  // stale, as after a copy
    run(execution, root);
}

// A safepoint calls its hook alone, while a wait is followed by a run-queue check, giving the log
// safepoint, wait, check. The pending operation names the hook in progress, so an execution saved
// inside it can be resumed there, and is None once both are done.
TEST_F(ExecutionTest, SafepointAndWaitCallTheirHooksThenStepTheSameFrame) {
    os.self = 0x80300000;
    Execution execution;
    os.on_wait = [&] { EXPECT_EQ(execution.pending_scheduler_op, PendingSchedulerOp::WaitMessage); };
    os.on_check = [&] { EXPECT_EQ(execution.pending_scheduler_op, PendingSchedulerOp::CheckRunQueue); };
    const FunctionId root =
        ScriptedGame::define("waits", {op::mark(1), op::safepoint(), op::mark(2), op::wait(), op::mark(3)});
    run(execution, root);
    EXPECT_EQ(os.log, (std::vector<std::string>{"safepoint", "wait", "check"}));
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{1, 2, 3}));
    // Both handovers end a step without leaving the frame: mark 1 to the safepoint, mark 2 to the
    // wait, then mark 3 to the end.
    EXPECT_EQ(execution.step_count, 3u);
    EXPECT_EQ(execution.pending_scheduler_op, PendingSchedulerOp::None);

    // On the start-up thread the run queue is never consulted.
    os.self = 0;
    os.log.clear();
    // The old hook looks at the first execution, whose pending operation is None by now, so its
    // check would fail during this second run.
    os.on_wait = nullptr;
    Execution startup;
    run(startup, ScriptedGame::define("startupWaits", {op::wait()}));
    EXPECT_EQ(os.log, (std::vector<std::string>{"wait"}));
}

void set_v0_to_7(uint8_t*, relux_context* ctx) { ctx->r[guest::v0] = 7; }

// One step leads up to the native call and one follows it. In between, the call is Completed
// during the run-queue check and only then goes back to Idle with id 0, so a thread switched out
// at the check does not run the routine a second time.
TEST_F(ExecutionTest, NativeCallRunsTheRoutineThenChecksTheRunQueue) {
    ASSERT_TRUE(bind_hle_routine("osGetThreadPri_relux", &set_v0_to_7));
    os.self = 0x80300000;
    Execution execution;
    os.on_check = [&] {
        // The switch happens after the routine has returned, its call completed.
        EXPECT_EQ(execution.context.r[guest::v0], 7u);
        EXPECT_EQ(execution.hle_phase, HlePhase::Completed);
    };
    const FunctionId root = ScriptedGame::define(
        "callsNative", {op::set_reg(guest::a0, 0x11), op::set_reg(guest::a1, 0xFFFFFFFF80000000ull),
                        op::set_reg(guest::a2, 3), op::set_reg(guest::a3, 4), op::call_native("osGetThreadPri_relux"),
                        op::run([&](uint8_t*, relux_context* ctx, Frame&) {
                            EXPECT_EQ(ctx->r[guest::v0], 7u);
                            EXPECT_EQ(execution.hle_phase, HlePhase::Idle);
                            EXPECT_EQ(execution.hle_id, 0u);
                        }),
                        op::mark(1)});
    os.on_safepoint = nullptr;
    run(execution, root);
    EXPECT_EQ(os.count("check"), 1);
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{1}));
    EXPECT_EQ(execution.step_count, 2u);
    bind_hle_routine("osGetThreadPri_relux", nullptr);
}

// A native routine is a plain function pointer and cannot capture anything, so the execution to
// look at and the values seen pass through these globals.
Execution* g_args_probe = nullptr;
std::array<uint64_t, 4> g_args_seen{};
size_t g_frames_seen = 0;

// Reads the arguments from the execution, not from the registers, to prove that they were recorded
// before the routine was called.
void record_native_args(uint8_t*, relux_context* ctx) {
    g_args_seen = g_args_probe->hle_args;
    g_frames_seen = g_args_probe->frames.size();
    ctx->r[guest::a0] = 0;  // the routine may clobber argument registers
}

// The second argument has all its upper bits set, so a record cut down to 32 bits would show. The
// three steps are root to its call, the caller to its native tail call, and root to its end.
TEST_F(ExecutionTest, TailNativeCallRecordsArgumentsAndPopsItsCallerAfterwards) {
    ASSERT_TRUE(bind_hle_routine("osGetThreadPri_relux", &record_native_args));
    const FunctionId caller =
        ScriptedGame::define("nativeArgs", {op::set_reg(guest::a0, 0x11), op::set_reg(guest::a1, 0xFFFFFFFF80000000ull),
                                            op::set_reg(guest::a2, 3), op::set_reg(guest::a3, 4),
                                            op::call_native("osGetThreadPri_relux", true)});
    const FunctionId root = ScriptedGame::define("nativeArgsRoot", {op::call(caller), op::mark(1)});
    Execution execution;
    // Has to be set before the run, because the routine dereferences it.
    g_args_probe = &execution;
    run(execution, root);
    EXPECT_EQ(g_args_seen, (std::array<uint64_t, 4>{0x11, 0xFFFFFFFF80000000ull, 3, 4}));
    EXPECT_EQ(g_frames_seen, 2u);  // the caller stays on top while the routine runs
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{1}));
    EXPECT_EQ(execution.hle_args, (std::array<uint64_t, 4>{}));  // cleared when finished
    EXPECT_EQ(execution.step_count, 3u);
    bind_hle_routine("osGetThreadPri_relux", nullptr);
}

// The queue starts empty, so the receive blocks. Popping the caller before the receive completes
// would leave a sleeping execution without the frame that made the call.
TEST_F(ExecutionTest, TailNativeReceiveKeepsTheCallerWhileBlocked) {
    const uint32_t queue = 0x80200000;
    os.self = 0x80300000;
    Execution execution;
    const FunctionId receiver =
        ScriptedGame::define("tailReceiver", {op::set_reg(guest::a0, queue), op::set_reg(guest::a1, 0x80200100),
                                              op::set_reg(guest::a2, 1), op::call_native("osRecvMesg_relux", true)});
    const FunctionId root = ScriptedGame::define("receiverRoot", {op::call(receiver), op::mark(9)});
    os.on_switch = [&] {
        // Asleep inside the tail-called receive: the caller is still on top.
        ASSERT_EQ(execution.frames.size(), 2u);
        EXPECT_EQ(execution.frames.back().id, receiver);
        EXPECT_EQ(execution.hle_phase, HlePhase::Blocked);
        EXPECT_EQ(rdram.u16(os.self + 0x10), 3u);
        // This message is what lets the receive finish when it tries again after the switch. It is
        // then stored at the address from a1, and v0 becomes 0.
        os.queues[queue].messages.push_back(0x1234);  // another thread sends
    };
    run(execution, root);
    EXPECT_EQ(os.count("switch"), 1);
    EXPECT_EQ(os.count("insert 0x80200000"), 1);
    EXPECT_EQ(rdram.u32(0x80200100), 0x1234u);
    EXPECT_EQ(execution.context.r[guest::v0], 0u);
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{9}));
    EXPECT_TRUE(execution.finished);
}

// An indirect call first turns the guest address into a function, then decides what that function
// is. The game function sets v0 to 5 and the native one sets it to 7, so each check shows which
// kind of target was reached.
TEST_F(ExecutionTest, IndirectCallsResolveToGameFunctionsOrNativeRoutines) {
    ASSERT_TRUE(bind_hle_routine("osGetThreadId_relux", &set_v0_to_7));
    // The address leads to the same function that was just bound as a native routine. That binding
    // is what makes the target acceptable.
    add_test_function_address(0x800A0000, &set_v0_to_7);
    const FunctionId target = ScriptedGame::define("indirectTarget", {op::mark(2), op::set_reg(guest::v0, 5)});
    const uint32_t target_address = ScriptedGame::expose(target);
    Execution execution;
    const FunctionId root = ScriptedGame::define(
        "indirectCaller", {op::call_indirect(target_address),
                           op::run([&](uint8_t*, relux_context* ctx, Frame&) { EXPECT_EQ(ctx->r[guest::v0], 5u); }),
                           op::call_indirect(0x800A0000),
                           op::run([&](uint8_t*, relux_context* ctx, Frame&) { EXPECT_EQ(ctx->r[guest::v0], 7u); }),
                           op::mark(3), op::call_indirect(target_address, true)});
    run(execution, root);
    // The tail indirect call replaced the caller: its Return ended the run.
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{2, 3, 2}));
    bind_hle_routine("osGetThreadId_relux", nullptr);

    const FunctionId unknown = ScriptedGame::define("indirectUnknown", {op::call_indirect(0x800B0000)});
    // This address does lead to a function, but one that is neither a game function nor a bound
    // routine, so the call is refused rather than made blindly.
    add_test_function_address(0x800B0000, [](uint8_t*, relux_context*) {});
    Execution failing;
    EXPECT_EQ(error_of([&] { run(failing, unknown); }), "Unclassified indirect continuation target");
}

TEST_F(ExecutionTest, PlayerCountMenuReportsEachNewCountOnce) {
    // Static because the callback has no captures. It is cleared first since it would keep its
    // content if the test ran again in this process.
    static std::vector<uint64_t> reported;
    reported.clear();
    set_player_count_request_callback([](uint64_t count) { reported.push_back(count); });
    const FunctionId menu = ScriptedGame::define("updateRaceSetupPlayerCountMenu", {op::ret()});
    std::vector<Op> script;
    // The first 2 is reported and its repeat is not, then 3 is reported. 0 and 5 are out of range
    // and ignored. The second 3 stays silent as well, so an ignored 0 does not make the hook
    // forget the last count.
    for (uint8_t count : {2, 2, 3, 0, 3, 5}) {
        script.push_back(
            op::run([count](uint8_t* memory, relux_context*, Frame&) { guest::store_u8(memory, 0x80121B55, count); }));
        script.push_back(op::call(menu));
    }
    // Another function seeing the same byte reports nothing.
    const FunctionId other = ScriptedGame::define("updateRaceSetupOtherMenu", {op::ret()});
    // 4 would be a new and valid count, so its absence from the result can come only from the name
    // of the function called.
    script.push_back(op::run([](uint8_t* memory, relux_context*, Frame&) { guest::store_u8(memory, 0x80121B55, 4); }));
    script.push_back(op::call(other));
    Execution execution;
    run(execution, ScriptedGame::define("playerCountRoot", std::move(script)));
    EXPECT_EQ(reported, (std::vector<uint64_t>{2, 3}));
    set_player_count_request_callback(nullptr);
}

TEST_F(ExecutionTest, TheHooksWatchWhatTheInstalledTableNames) {
    // Another game's table: its own player-count function and cell. The game's
    // names then mean nothing to the hooks.
    static std::vector<uint64_t> reported;
    reported.clear();
    set_player_count_request_callback([](uint64_t count) { reported.push_back(count); });
    // Defined before the table is installed, so installing a table must also reach functions that
    // are already registered.
    const FunctionId before = ScriptedGame::define("chooseRacers", {op::ret()});
    const WatchedFunction functions[] = {{"chooseRacers", WatchRole::PlayerCountMenu, ""}};
    // The cell named here is two bytes wide, unlike the single byte in the test above, and the
    // script stores its counts to match.
    register_watch_table({functions, 1, {}, {0x80200010u, 2, false}, {}});
    const FunctionId after = ScriptedGame::define("chooseRacers", {op::ret()});
    const FunctionId game_menu = ScriptedGame::define("updateRaceSetupPlayerCountMenu", {op::ret()});
    std::vector<Op> script;
    for (const auto& [count, callee] :
         {std::pair{uint16_t{2}, before}, {uint16_t{4}, after}, {uint16_t{1}, game_menu}}) {
        // The value is copied into the lambda because the script runs after the loop has ended.
        // The named copy is needed before C++20, where a structured binding cannot be captured
        // directly.
        script.push_back(op::run([stored = count](uint8_t* memory, relux_context*, Frame&) {
            guest::store_u16(memory, 0x80200010u, stored);
        }));
        script.push_back(op::call(callee));
    }
    Execution execution;
    run(execution, ScriptedGame::define("otherGameRoot", std::move(script)));
    // The table is shared by the process and refers to a local array of this test, so the game's
    // own table goes back in before that array is gone.
    register_watch_table(game::kWatchTable);
    set_player_count_request_callback(nullptr);
    // Registered before and after the table alike; the game's own name is not watched.
    EXPECT_EQ(reported, (std::vector<uint64_t>{2, 4}));
}

// Each execution is built by hand as if it had been saved while handing over to the OS layer.
// Resuming first finishes that operation and only then steps the frame.
TEST_F(ExecutionTest, ResumeCompletesThePendingSchedulerOperationFirst) {
    const FunctionId root = ScriptedGame::define("resumed", {op::wait(), op::mark(1)});
    os.self = 0x80300000;

    Execution waiting;
    waiting.started = 1;
    waiting.frames.push_back(make_frame(root));
    waiting.frames.back().resume_state = 2;  // right after the wait
    waiting.pending_scheduler_op = PendingSchedulerOp::WaitMessage;
    ::testing::internal::CaptureStderr();
    resume_execution(rdram.rdram(), waiting);
    ::testing::internal::GetCapturedStderr();
    // An interrupted wait is done again together with the check that follows it. Only the code
    // after the wait is then stepped, which gives one mark and one step.
    EXPECT_EQ(os.log, (std::vector<std::string>{"wait", "check"}));
    EXPECT_EQ(ScriptedGame::marks(), (std::vector<uint64_t>{1}));
    EXPECT_EQ(waiting.step_count, 1u);

    os.log.clear();
    Execution checking;
    checking.started = 1;
    checking.frames.push_back(make_frame(root));
    checking.frames.back().resume_state = 2;
    // Saved one stage later, after the wait was over. Only the check may be repeated, since
    // waiting again could use up a second message or sleep for one that never comes.
    checking.pending_scheduler_op = PendingSchedulerOp::CheckRunQueue;
    ::testing::internal::CaptureStderr();
    resume_execution(rdram.rdram(), checking);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(os.log, (std::vector<std::string>{"check"}));
}

// Covers an execution that never started, one that has finished, and one with a pending operation
// that does not exist.
TEST_F(ExecutionTest, ResumeRefusesExecutionsThatCannotContinue) {
    Execution fresh;
    EXPECT_EQ(error_of([&] { resume_execution(rdram.rdram(), fresh); }),
              "Only a started, unfinished execution can resume");
    // error_of() compares only the text, so the exception type is checked separately.
    EXPECT_THROW(resume_execution(rdram.rdram(), fresh), std::logic_error);
    Execution done;
    done.started = 1;
    done.finished = 1;
    EXPECT_EQ(error_of([&] { resume_execution(rdram.rdram(), done); }),
              "Only a started, unfinished execution can resume");
    Execution bad;
    bad.started = 1;
    // The execution is started and has a frame, which leaves the pending operation as the only
    // thing to object to. It is refused before the frame is stepped, so the step count stays 0.
    bad.frames.push_back(make_frame(ScriptedGame::define("badPending", {})));
    bad.pending_scheduler_op = static_cast<PendingSchedulerOp>(3);
    EXPECT_EQ(error_of([&] { resume_execution(rdram.rdram(), bad); }), "Invalid pending scheduler operation");
    EXPECT_EQ(bad.step_count, 0u);
}

}  // namespace
}  // namespace phc::continuation
