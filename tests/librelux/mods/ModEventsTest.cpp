// The mod manager's run-time tables: events raised with the raiser's
// registers kept, hook slots run in mod order (return slots in reverse) from
// the hooked function's saved registers, the result getters inside, outside
// and across nested hooks, and the fatal ends of indices out of range.
#include "librelux/src/mods/ModEvents.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "librelux/src/files/Files.h"
#include "librelux/src/mods/ModContext.h"
#include "tests/fixtures/ModPackages.h"
#include "tests/fixtures/TempFolder.h"

namespace relux::mods {
namespace {

namespace fs = std::filesystem;

// What the callbacks saw, in order.
std::vector<std::string> g_log;

// Logs v0 as the callback found it, so one log line shows both who ran and which registers it
// started from. The signed cast makes a sign-extended value print as a negative number.
void note(const char* what, relux_context* ctx) {
    g_log.push_back(std::string(what) + " v0=" + std::to_string(int64_t(ctx->r2)));
}
// Logs first and changes v0 afterwards. If registers leaked from one callback to the next, the
// following log line would read v0=5 instead of the starting value.
void callback_a(uint8_t*, relux_context* ctx) {
    note("a", ctx);
    ctx->r2 = 5;
}
void callback_b(uint8_t*, relux_context* ctx) {
    note("b", ctx);
    ctx->r2 = 6;
}
// Changes a0 rather than v0, so a leak into the raiser's context shows in a register the log does
// not print.
void callback_c(uint8_t*, relux_context* ctx) {
    note("c", ctx);
    ctx->r4 = 99;
}

ModConfigWriterHooks events_test_writer() {
    ModConfigWriterHooks hooks;
    hooks.run_writer = false;
    return hooks;
}

// The event and hook tables are reached through free functions and outlive each fixture object,
// while the mod order lives in the context member. That is why setup builds a fresh context and
// teardown resets the tables by hand.
class ModEventsTest : public testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        relux::register_config_path(config.path());
        fs::create_directories(config / "mods");
        context.set_mods_config_path(config / "mods.json");
        context.register_game("game");
        // Mods 0, 1, 2 (A, B, C) with order indices 2, 0, 1.
        for (const char* id : {"A", "B", "C"}) {
            phc::test::write_folder_package(config / "mods" / id, {{"mod.json", phc::test::manifest_text(id, "game")}});
            std::string param;
            // A failed assertion here is fatal: gtest then skips the test body but still runs
            // TearDown.
            ASSERT_EQ(context.open_mod_from_path(config / "mods" / id, param, {}, true), ModOpenError::Good);
        }
        context.rebuild_mod_order_lookup();
        // The mods were opened as A, B, C. Moving A to position 2 shifts B to 0 and C to 1, so
        // running by mod index and running by order give different logs.
        context.set_mod_index("game", "A", 2);
        ASSERT_EQ(context.get_mod_order_index(std::size_t(0)), 2u);
        ASSERT_EQ(context.get_mod_order_index(std::size_t(1)), 0u);
        ASSERT_EQ(context.get_mod_order_index(std::size_t(2)), 1u);
    }
    void TearDown() override {
        reset_events();
        reset_hooks();
        relux::register_config_path({});
    }
    // Declared before the context so that the folder is created first and, since members are
    // destroyed in reverse, still exists while the context is destroyed.
    phc::test::TempFolder config;
    ModContext context{events_test_writer()};
    uint8_t rdram[16]{};
};

TEST_F(ModEventsTest, AnEventRunsItsCallbacksInModOrderEachFromTheRaisersRegisters) {
    setup_events(3);
    // Callbacks are registered by mod index (A, B, C), not by order index. The expected b, c, a
    // therefore has to come from the order that the context supplies to finish_event_setup.
    register_event_callback(1, 0, callback_a);
    register_event_callback(1, 1, callback_b);
    register_event_callback(1, 2, callback_c);
    finish_event_setup(context);
    relux_context ctx{};
    ctx.r2 = 7;
    relux_trigger_event(rdram, &ctx, 1);
    // Every line shows 7, although b leaves 6 in v0 before c runs: each callback starts from the
    // raiser's registers and not from its predecessor's.
    EXPECT_EQ(g_log, (std::vector<std::string>{"b v0=7", "c v0=7", "a v0=7"}));
    EXPECT_EQ(ctx.r2, 7u);
    EXPECT_EQ(ctx.r4, 0u) << "the raiser's context comes back unchanged";

    g_log.clear();
    // Event 0 is in range but has no callbacks, so raising it does nothing and is no error.
    relux_trigger_event(rdram, &ctx, 0);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(ctx.r2, 7u);

    // A second setup replaces the earlier table of three events instead of adding to it.
    setup_events(1);
    EXPECT_EQ(event_count(), 1u);
    reset_events();
    EXPECT_EQ(event_count(), 0u);
}

TEST_F(ModEventsTest, EntryHooksRunInModOrderAndReturnHooksInReverse) {
    setup_hooks(2);
    // Slot 1 becomes a return slot and slot 0 stays an entry slot. Both get the same callbacks, so
    // only the type can explain the different run order.
    set_hook_type(1, true);
    for (std::size_t slot : {0u, 1u}) {
        register_hook(slot, 0, callback_a);
        register_hook(slot, 1, callback_b);
        register_hook(slot, 2, callback_c);
    }
    finish_hook_setup(context);
    relux_context ctx{};
    ctx.r2 = 3;
    run_hook(rdram, &ctx, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"b v0=3", "c v0=3", "a v0=3"}));
    EXPECT_EQ(ctx.r2, 3u);
    g_log.clear();
    run_hook(rdram, &ctx, 1);
    EXPECT_EQ(g_log, (std::vector<std::string>{"a v0=3", "c v0=3", "b v0=3"}));
    // The idle depth is 1, not 0, because the bottom entry stays in place. A higher number here
    // would mean a hook had left its entry behind.
    EXPECT_EQ(hook_context_depth(), 1u);
}

// The getters write the caller's v0 (and v1, f0) from the innermost running
// hook's saved registers.
TEST_F(ModEventsTest, TheResultGettersReadTheSavedResultsOfTheInnermostHook) {
    using Getter = void (*)(uint8_t*, relux_context*);
    // A v1 of 0 means that v1 is not checked, which suits the getters of 32 bits and fewer.
    struct Case {
        const char* name;
        Getter getter;
        uint64_t v0, v1;
    };
    const uint64_t minus_32767 = uint64_t(int64_t(-32767));
    // All rows read the same saved v0, whose low word is 0xFFFF8001. Its low half 0x8001 is -32767
    // signed and 32769 unsigned, and its low byte 0x01 is 1 either way. The u32 and ptr getters
    // sign-extend too, as 32-bit values are held in 64-bit registers.
    const Case cases[] = {
        {"s32", reluxhook_get_return_s32, minus_32767, 0},
        {"u32", reluxhook_get_return_u32, minus_32767, 0},
        {"ptr", reluxhook_get_return_ptr, minus_32767, 0},
        {"s16", reluxhook_get_return_s16, minus_32767, 0},
        {"u16", reluxhook_get_return_u16, 32769, 0},
        {"s8", reluxhook_get_return_s8, 1, 0},
        {"u8", reluxhook_get_return_u8, 1, 0},
        {"s64", reluxhook_get_return_s64, minus_32767, uint64_t(int64_t(int32_t(0x80000000u)))},
        {"u64", reluxhook_get_return_u64, minus_32767, uint64_t(int64_t(int32_t(0x80000000u)))},
    };
    // These are static because the callback lambdas capture nothing and could not reach ordinary
    // locals.
    static const Case* current = nullptr;
    static relux_context seen{};
    setup_hooks(1);
    register_hook(0, 0, [](uint8_t* memory, relux_context* ctx) {
        // Overwrites the callback's own v0 first, so a getter that read the live register instead
        // of the saved one would return 0x1234.
        ctx->r2 = 0x1234;
        current->getter(memory, ctx);
        // Copied out here because the callback's register changes do not reach the context given
        // to run_hook.
        seen = *ctx;
    });
    finish_hook_setup(context);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        relux_context ctx{};
        ctx.r2 = 0xFFFFFFFF00000000ull | 0xFFFF8001ull;  // -32767 in the low 32 bits
        // The 64-bit getters take v1's low word alone: the upper 0x12345678 is dropped and
        // 0x80000000 is sign-extended to 0xFFFFFFFF80000000.
        ctx.r3 = 0x1234567880000000ull;
        run_hook(rdram, &ctx, 0);
        EXPECT_EQ(seen.r2, c.v0);
        if (c.v1 != 0) {
            EXPECT_EQ(seen.r3, c.v1);
        }
    }

    // The float getters copy raw bits of the f0 cell.
    register_hook(0, 0, [](uint8_t* memory, relux_context* ctx) {
        // Cleared before each getter so that the bits seen can only come from the getter. The
        // float getter yields the low word 0x54442D18 with the upper half zero, the double getter
        // all 64 bits.
        ctx->f0.u64 = 0;
        reluxhook_get_return_float(memory, ctx);
        seen.f0.u64 = ctx->f0.u64;
        ctx->f0.u64 = 0;
        reluxhook_get_return_double(memory, ctx);
        seen.f1.u64 = ctx->f0.u64;
    });
    current = &cases[0];
    relux_context ctx{};
    ctx.f0.u64 = 0x400921FB54442D18ull;
    run_hook(rdram, &ctx, 0);
    EXPECT_EQ(seen.f0.u64, 0x54442D18ull);
    EXPECT_EQ(seen.f1.u64, 0x400921FB54442D18ull);

    // Outside any hook: the zeroed bottom entry.
    relux_context outside{};
    // Starts with nonzero values, so the zeros expected below prove that the getters wrote the
    // registers.
    outside.r2 = 77;
    outside.f0.d = 2.5;
    reluxhook_get_return_s32(rdram, &outside);
    reluxhook_get_return_double(rdram, &outside);
    EXPECT_EQ(outside.r2, 0u);
    EXPECT_EQ(outside.f0.u64, 0u);
}

// A hook callback calls another hooked function: its getters read the inner
// results while the inner hook runs and the outer ones again afterwards.
TEST_F(ModEventsTest, NestedHooksReadTheirOwnResultsAndLeaveTheStackAsTheyFoundIt) {
    static std::vector<int64_t> read;
    // The static list survives the test, so a repeated run in the same process must start by
    // emptying it.
    read.clear();
    setup_hooks(2);
    set_hook_type(0, true);
    set_hook_type(1, true);
    register_hook(1, 0, [](uint8_t* memory, relux_context* ctx) {
        reluxhook_get_return_s32(memory, ctx);
        read.push_back(int64_t(ctx->r2));
    });
    // Slot 0 is a return slot and runs in reverse order, so mod 0 (order 2) comes before mod 1
    // (order 0), whose callback is registered below.
    register_hook(0, 0, [](uint8_t* memory, relux_context* ctx) {
        relux_context inner{};
        inner.r2 = 20;
        // Deep enough to make the thread's list grow under this callback.
        for (int i = 0; i < 40; ++i)
            run_hook(memory, &inner, 1);
        // Must find the outer 10 again after forty inner runs, even if the list of saved registers
        // was moved in memory while it grew.
        reluxhook_get_return_s32(memory, ctx);
        read.push_back(int64_t(ctx->r2));
        // Left behind for the next callback, which must still read 0 in a1.
        ctx->r5 = 1;
    });
    register_hook(0, 1, [](uint8_t* memory, relux_context* ctx) {
        reluxhook_get_return_s32(memory, ctx);
        // The added 1000 tells this reading apart from the first callback's, which would otherwise
        // be the same 10.
        read.push_back(int64_t(ctx->r2) + 1000);
        read.push_back(int64_t(ctx->r5));
    });
    finish_hook_setup(context);
    relux_context outer{};
    outer.r2 = 10;
    run_hook(rdram, &outer, 0);
    // Forty inner readings of 20, one outer reading, then two values from the second callback.
    ASSERT_EQ(read.size(), 43u);
    EXPECT_EQ(read[0], 20);
    EXPECT_EQ(read[39], 20);
    EXPECT_EQ(read[40], 10);
    EXPECT_EQ(read[41], 1010) << "the second callback starts from the saved registers";
    EXPECT_EQ(read[42], 0);
    EXPECT_EQ(hook_context_depth(), 1u);
    EXPECT_EQ(outer.r2, 10u);
}

TEST_F(ModEventsTest, AnIndexOutOfRangeEndsTheProgramWithItsTexts) {
    setup_events(3);
    setup_hooks(2);
    relux_context ctx{};
    // Index 3 equals the count and is the first one out of range. EXPECT_EXIT runs the statement
    // in a child process, so the tables here survive for the checks that follow.
    EXPECT_EXIT(relux_trigger_event(rdram, &ctx, 3), testing::ExitedWithCode(1),
                "event index out of bounds(.|\n)*Function relux_trigger_event, at file librelux/src/mod_events:30");
    EXPECT_EXIT(run_hook(rdram, &ctx, 2), testing::ExitedWithCode(1),
                "hook slot out of bounds(.|\n)*Function run_hook, at file librelux/src/mod_hooks:34");
    // The line on standard output, sent to standard error to be matched.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            relux_trigger_event(rdram, &ctx, 7);
        },
        testing::ExitedWithCode(1), "Event 7 triggered, but only 3 events have been registered!");
    // The redirection happens in the child process only, so this test's own standard output is
    // untouched.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            run_hook(rdram, &ctx, 9);
        },
        testing::ExitedWithCode(1), "Hook slot 9 triggered, but only 2 hook slots have been registered!");
}

}  // namespace
}  // namespace relux::mods
