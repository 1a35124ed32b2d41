// The way game functions are written: resume states are ordinals in source
// order whatever the lines around them, the count of them travels with the
// registration and bounds what a frame may hold, a function's state type
// survives its transfers and sizes its frame, calls carry their o32 arguments,
// and a plain function's adapter follows its host signature.

#include <gtest/gtest.h>

#include <vector>

#include "execution/continuation/Continuation.h"
#include "game/fixture/FunctionIds.h"
#include "game/frame/GameFunctions.h"
#include "tests/fixtures/GuestRdram.h"

namespace cont = phc::continuation;
namespace o32 = phc::guest::o32;

namespace game {

// Host forms of the plain functions.
int16_t formMix(uint8_t* rdram, int16_t a, uint16_t b, uint32_t address, uint32_t e, int16_t f) {
    phc::guest::store_u32(rdram, address, e);
    return static_cast<int16_t>(a + b + f);
}
uint32_t formSquareRoot(uint64_t value) { return static_cast<uint32_t>(value >> 16); }

namespace {

struct Counter {
    uint32_t rounds;
};

// A state larger than the save area: its last words live in scratch.
struct Wide {
    uint64_t words[5];
    uint32_t tail;
};

}  // namespace

// Three transfers, spread out with comments and blank lines.
PHC_STEP_FUNCTION(formSpread, Counter) {
    // A comment here moves no resume point.

    self.rounds = 1;
    PHC_SAFEPOINT;

    self.rounds += 1;
    PHC_SAFEPOINT;
    // And neither does one here.
    self.rounds += 1;
    PHC_SAFEPOINT;
    PHC_END;
}

// The same three transfers, two of them on one line.
PHC_STEP_FUNCTION(formPacked, Counter) {
    self.rounds = 1;
    PHC_SAFEPOINT;
    self.rounds += 1;
    PHC_SAFEPOINT;
    self.rounds += 1;
    PHC_SAFEPOINT;
    PHC_END;
}

PHC_STEP_FUNCTION(formWideState, Wide) {
    for (uint32_t i = 0; i < 5; ++i)
        self.words[i] = 0x1111111111111111ull * (i + 1);
    self.tail = 0xCAFEF00Du;
    PHC_SAFEPOINT;
    phc::guest::store_u32(rdram, 0x80100000u, static_cast<uint32_t>(self.words[4]) ^ self.tail);
    PHC_END;
}

PHC_STEP_FUNCTION(formCallee) { PHC_END; }

// Its first line reads a register and guest memory, which the count query at
// registration (stepped with no context) must never run.
PHC_STEP_FUNCTION(formFirstLineReads, Counter) {
    self.rounds = phc::guest::load_u32(rdram, o32::arg(ctx, 0));
    PHC_SAFEPOINT;
    phc::guest::store_u32(rdram, o32::arg(ctx, 1), self.rounds + 1);
    PHC_END;
}

// Calls with their arguments: registers, stack slots, a wide value.
PHC_STEP_FUNCTION(formCalls) {
    PHC_CALL_NATIVE(osRecvMesg, 0x80001000u, 0x80002000u, 1);
    o32::open_stack_frame(ctx, 0x20);
    PHC_CALL(formCallee, 1, 2, 3, -4, 0x80003000u, int16_t{-5});
    PHC_CALL(formCallee, 7u, o32::wide(0x0102030405060708ull));
    o32::close_stack_frame(ctx, 0x20);
    PHC_TAIL_CALL_POINTER(game::addr::formCallee, 9);
    PHC_END;
}

// Passes a fifth argument in the frame it opens, and closes the frame again.
PHC_STEP_FUNCTION(formFifthInItsFrame) {
    open_stack_frame(ctx, 0x18);
    PHC_CALL(formCallee, 1, 2, 3, 4, 5);
    close_stack_frame(ctx, 0x18);
    PHC_END;
}

// Passes a fifth argument without a frame of its own.
PHC_STEP_FUNCTION(formFifthWithoutFrame) {
    PHC_CALL(formCallee, 1, 2, 3, 4, 5);
    PHC_END;
}

// Opens a frame and returns without closing it.
PHC_STEP_FUNCTION(formFrameLeftOpen) {
    open_stack_frame(ctx, 0x18);
    PHC_END;
}

PHC_PLAIN_FUNCTION(formMix)
PHC_PLAIN_FUNCTION(formSquareRoot)

}  // namespace game

namespace {

constexpr uint32_t kStack = 0x80300000u;

struct Steps {
    std::vector<uint64_t> states;
    std::vector<cont::Action> actions;
};

// Steps the function until it returns, recording each resume state it leaves.
Steps run_to_end(phc::test::GuestRdram& ram, relux_context& ctx, cont::FunctionId id) {
    Steps run;
    cont::Frame frame = cont::make_frame(id);
    for (int i = 0; i < 16; ++i) {
        const cont::Action action = cont::step(ram.rdram(), &ctx, frame);
        run.actions.push_back(action);
        if (action.kind == cont::ActionKind::Return || action.tail != 0) {
            break;
        }
        run.states.push_back(frame.resume_state);
    }
    return run;
}

}  // namespace

TEST(StepFunctionForm, ResumeStatesAreOrdinalsWhateverTheLinesAroundThem) {
    phc::test::GuestRdram ram;
    relux_context ctx{};
    const Steps spread = run_to_end(ram, ctx, game::fn::formSpread);
    const Steps packed = run_to_end(ram, ctx, game::fn::formPacked);
    EXPECT_EQ(spread.states, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(packed.states, spread.states);
    EXPECT_EQ(cont::resume_state_count(game::fn::formSpread), 3u);
    EXPECT_EQ(cont::resume_state_count(game::fn::formCalls), 3u);
    EXPECT_EQ(cont::resume_state_count(game::fn::formCallee), 0u);
    EXPECT_EQ(cont::resume_state_count(game::fn::formMix), 0u);
    EXPECT_EQ(cont::resume_state_count(0x0000105100000004ull), std::nullopt);
}

TEST(StepFunctionForm, TheFirstLineOfTheBodyIsInsideTheSwitch) {
    // Registering counted the function's one resume point without running it.
    EXPECT_EQ(cont::resume_state_count(game::fn::formFirstLineReads), 1u);
    phc::test::GuestRdram ram;
    relux_context ctx{};
    ram.set_u32(0x80100000u, 41);
    ctx.r[phc::guest::a0] = phc::guest::sign_extend32(0x80100000u);
    ctx.r[phc::guest::a1] = phc::guest::sign_extend32(0x80100004u);
    const Steps run = run_to_end(ram, ctx, game::fn::formFirstLineReads);
    EXPECT_EQ(run.states, (std::vector<uint64_t>{1}));
    EXPECT_EQ(ram.u32(0x80100004u), 42u);
}

TEST(StepFunctionForm, AFrameHoldingAStatePastTheLastIsRefused) {
    phc::test::GuestRdram ram;
    relux_context ctx{};
    for (const uint64_t state : {uint64_t{4}, uint64_t{1} << 20, game::detail::kResumeQuery}) {
        cont::Frame frame = cont::make_frame(game::fn::formSpread);
        frame.resume_state = state;
        try {
            cont::step(ram.rdram(), &ctx, frame);
            ADD_FAILURE() << state;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Unknown continuation") << state;
        }
    }
    // The last state resumes; a plain function knows only the start.
    cont::Frame last = cont::make_frame(game::fn::formSpread);
    last.resume_state = 3;
    EXPECT_EQ(cont::step(ram.rdram(), &ctx, last).kind, cont::ActionKind::Return);
    cont::Frame plain = cont::make_frame(game::fn::formMix);
    plain.resume_state = 1;
    EXPECT_THROW(cont::step(ram.rdram(), &ctx, plain), std::runtime_error);
}

TEST(StepFunctionForm, TheStateSizesTheFrameAndSurvivesTheTransfer) {
    phc::test::GuestRdram ram;
    relux_context ctx{};
    EXPECT_EQ(cont::descriptor(game::fn::formWideState).scratch_slots, 2u);
    EXPECT_EQ(cont::descriptor(game::fn::formSpread).scratch_slots, 0u);
    cont::Frame frame = cont::make_frame(game::fn::formWideState);
    EXPECT_EQ(cont::step(ram.rdram(), &ctx, frame).kind, cont::ActionKind::Safepoint);
    EXPECT_EQ(frame.saved[0], 0x1111111111111111ull);
    EXPECT_EQ(frame.scratch[0], 0x5555555555555555ull);
    EXPECT_EQ(frame.scratch[1] & 0xFFFFFFFFu, 0xCAFEF00Du);
    // A copy of the frame (as a savestate keeps it) resumes with the same state.
    cont::Frame restored = frame;
    EXPECT_EQ(cont::step(ram.rdram(), &ctx, restored).kind, cont::ActionKind::Return);
    EXPECT_EQ(ram.u32(0x80100000u), 0x55555555u ^ 0xCAFEF00Du);
}

TEST(StepFunctionForm, CallsSetTheirArgumentsInRegistersAndStackSlots) {
    phc::test::GuestRdram ram;
    relux_context ctx{};
    ctx.r[phc::guest::sp] = phc::guest::sign_extend32(kStack);
    cont::Frame frame = cont::make_frame(game::fn::formCalls);

    cont::Action action = cont::step(ram.rdram(), &ctx, frame);
    EXPECT_EQ(action.kind, cont::ActionKind::CallHle);
    EXPECT_EQ(action.target, cont::hle_routine_id("osRecvMesg_relux"));
    EXPECT_EQ(ctx.r[phc::guest::a0], phc::guest::sign_extend32(0x80001000u));
    EXPECT_EQ(ctx.r[phc::guest::a1], phc::guest::sign_extend32(0x80002000u));
    EXPECT_EQ(ctx.r[phc::guest::a2], 1);

    action = cont::step(ram.rdram(), &ctx, frame);
    EXPECT_EQ(action.kind, cont::ActionKind::Call);
    EXPECT_EQ(action.target, game::fn::formCallee);
    EXPECT_EQ(ctx.r[phc::guest::a3], -4);
    const uint32_t sp = kStack - 0x20;
    EXPECT_EQ(ram.u32(sp + 16), 0x80003000u);
    EXPECT_EQ(ram.u32(sp + 20), 0xFFFFFFFBu);

    action = cont::step(ram.rdram(), &ctx, frame);
    EXPECT_EQ(ctx.r[phc::guest::a0], 7);
    EXPECT_EQ(ctx.r[phc::guest::a2], 0x01020304);  // a wide value takes the next even pair
    EXPECT_EQ(ctx.r[phc::guest::a3], 0x05060708);

    action = cont::step(ram.rdram(), &ctx, frame);
    EXPECT_EQ(action.kind, cont::ActionKind::CallIndirect);
    EXPECT_EQ(action.tail, 1);
    EXPECT_EQ(action.target, game::addr::formCallee);
    EXPECT_EQ(ctx.r[phc::guest::a0], 9);
    EXPECT_EQ(ctx.r[phc::guest::sp], phc::guest::sign_extend32(kStack));
}

TEST(StepFunctionForm, PlainAdaptersFollowTheHostSignature) {
    phc::test::GuestRdram ram;
    relux_context ctx{};
    ctx.r[phc::guest::sp] = phc::guest::sign_extend32(kStack);
    // Narrow arguments take the low bits of their slot, as the callee's code would.
    o32::set_args(ram.rdram(), &ctx, 0x1234FFFEu, 0xFFFF0003u, 0x80100010u, 0x80100020u, 0x10000u | 0xFFFFu);
    cont::Frame frame = cont::make_frame(game::fn::formMix);
    EXPECT_EQ(cont::step(ram.rdram(), &ctx, frame).kind, cont::ActionKind::Return);
    EXPECT_EQ(ctx.r[phc::guest::v0], 0);  // -2 + 3 + -1, sign-extended
    EXPECT_EQ(ram.u32(0x80100010u), 0x80100020u);

    // A 64-bit argument comes from the a0:a1 pair, high word first.
    ctx.r[phc::guest::a0] = 0x00000001;
    ctx.r[phc::guest::a1] = phc::guest::sign_extend32(0x80000000u);
    o32::adapter<&game::formSquareRoot>(ram.rdram(), &ctx);
    EXPECT_EQ(ctx.r[phc::guest::v0], phc::guest::sign_extend32(0x00018000u));
}

TEST(StepFunctionForm, TheO32DisciplineIsCheckedAsTheGameRuns) {
#if !defined(PHC_O32_CHECKS)
    GTEST_SKIP() << "the o32 checks are compiled out of release builds";
#else
    struct Case {
        cont::FunctionId root;
        const char* error;  // null: runs to its end
    };
    const Case cases[] = {
        {game::fn::formFifthInItsFrame, nullptr},
        {game::fn::formFifthWithoutFrame,
         "formFifthWithoutFrame: a call with 5 argument slots writes the stack slots up to sp + 20 outside a frame it "
         "opened (sp 0x80300000, entered with 0x80300000): open_stack_frame(ctx, size) before the call"},
        {game::fn::formFrameLeftOpen,
         "Unbalanced stack: formFrameLeftOpen returns with sp 0x802FFFE8, entered with 0x80300000"},
    };
    for (const Case& c : cases) {
        phc::test::GuestRdram ram;
        cont::Execution execution;
        execution.context.r[phc::guest::sp] = phc::guest::sign_extend32(kStack);
        SCOPED_TRACE(cont::descriptor(c.root).name);
        try {
            cont::run_execution(ram.rdram(), execution, c.root);
            EXPECT_EQ(c.error, nullptr);
            EXPECT_EQ(ram.u32(kStack - 0x18 + 16), 5u);
        } catch (const std::exception& error) {
            ASSERT_NE(c.error, nullptr) << error.what();
            EXPECT_STREQ(error.what(), c.error);
            // A refused call wrote nothing.
            EXPECT_EQ(ram.u32(kStack + 16), 0u);
        }
    }
#endif
}
