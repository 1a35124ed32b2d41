// The function registry: registration rules, lookups, frames and the step check.

#include <gtest/gtest.h>

#include <stdexcept>

#include "execution/continuation/Continuation.h"
#include "execution/continuation/RegistryIndex.h"
#include "game/frame/WatchTable.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/ScriptedGame.h"

namespace phc::continuation {
namespace {

using test::ScriptedGame;
using test::op::ret;

// Writing the scratch slot count into v0 lets a test see both that the step ran and which frame
// shape it was given. step_b leaves every register alone and serves as the differing handler.
Action step_a(uint8_t*, relux_context* ctx, Frame& frame) {
    ctx->r[guest::v0] = frame.scratch.size();
    return Action::ret();
}
Action step_b(uint8_t*, relux_context*, Frame&) { return Action::ret(); }
// The entry functions do nothing because only their addresses matter: descriptor_for_token looks a
// descriptor up by that pointer.
void entry_a(uint8_t*, relux_context*) {}
void entry_b(uint8_t*, relux_context*) {}
void entry_c(uint8_t*, relux_context*) {}
// Must never be passed to register_function, since the failing token lookups below depend on it.
void entry_unregistered(uint8_t*, relux_context*) {}

// Compares the whole message, but accepts any std::exception, so a test that cares about the
// exception type needs its own EXPECT_THROW. ADD_FAILURE does not throw, so a call that returns
// normally is reported once and does not reach the catch.
template <typename F>
void expect_error(F&& call, const char* text) {
    try {
        call();
        ADD_FAILURE() << "expected an error: " << text;
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), text);
    }
}

TEST(FunctionRegistry, RegisteringTheSameIdAgainKeepsTheFirstDescriptor) {
    // Registrations are not undone at the end of a test, so each test uses ids of its own. The
    // token check below also needs entry_a not to have been registered under another id earlier.
    const FunctionId id = 0x0000A0010000'0010ull;
    EXPECT_TRUE(register_function({id, 0x80000460, 1, &step_a, &entry_a, "first"}));
    // Same handlers, other name and scratch count: accepted, nothing changes.
    EXPECT_TRUE(register_function({id, 0x80000470, 2, &step_a, &entry_a, "second"}));
    EXPECT_STREQ(descriptor(id).name, "first");
    EXPECT_EQ(descriptor(id).scratch_slots, 1u);
    EXPECT_EQ(descriptor(id).vram, 0x80000460u);
    EXPECT_EQ(descriptor_for_token(&entry_a).id, id);

    // Another step or entry function for the same id is refused.
    expect_error(
        [&] {
            register_function({id, 0, 1, &step_b, &entry_a, "x"});
        },
        "Duplicate continuation function descriptor with different handlers");
    expect_error(
        [&] {
            register_function({id, 0, 1, &step_a, &entry_b, "x"});
        },
        "Duplicate continuation function descriptor with different handlers");
    // The refused calls must leave the stored descriptor as it was, not half overwritten.
    EXPECT_EQ(descriptor(id).step, &step_a);
    EXPECT_STREQ(descriptor(id).name, "first");
}

TEST(FunctionRegistry, InvalidDescriptorsAreRefusedAsLogicErrors) {
    struct Case {
        Descriptor descriptor;
    };
    // Each row breaks exactly one rule, so a refusal can be traced to the zero id, the null step
    // or the null entry.
    const Case cases[] = {
        {{0, 0, 0, &step_a, &entry_a, "zero id"}},
        {{0x0000A0010000'0100ull, 0, 0, nullptr, &entry_a, "no step"}},
        {{0x0000A0010000'0104ull, 0, 0, &step_a, nullptr, "no entry"}},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(register_function(c.descriptor), std::logic_error) << c.descriptor.name;
        // Registering the same row a second time also shows that the first refusal left nothing
        // behind that would change the answer.
        expect_error([&] { register_function(c.descriptor); }, "Invalid continuation function descriptor");
    }
    expect_error([] { descriptor(0x0000A0010000'0100ull); }, "Unknown continuation function identity");
}

TEST(FunctionRegistry, SharedEntryStubNamesTheIdRegisteredFirst) {
    const FunctionId first = 0x0000A0010000'0200ull;
    const FunctionId second = 0x0000A0010000'0204ull;
    register_function({first, 0, 0, &step_a, &entry_c, nullptr});
    register_function({second, 0, 0, &step_b, &entry_c, "second"});
    EXPECT_EQ(descriptor(first).name, nullptr);  // a null name registers normally
    EXPECT_EQ(descriptor(second).step, &step_b);
    // Two ids may share an entry function, but the pointer can lead back to only one of them.
    // Lookup by id still tells them apart, as the differing step functions show.
    EXPECT_EQ(descriptor_for_token(&entry_c).id, first);
}

TEST(FunctionRegistry, UnknownLookupsThrowRuntimeErrors) {
    EXPECT_THROW(descriptor(0x0000A0019999'0000ull), std::runtime_error);
    expect_error([] { descriptor(0x0000A0019999'0000ull); }, "Unknown continuation function identity");
    expect_error([] { make_frame(0x0000A0019999'0000ull); }, "Unknown continuation function identity");
    Frame frame;
    frame.id = 0x0000A0019999'0000ull;
    // Null memory and context are enough here because the unknown id is refused before any step
    // function could use them.
    expect_error([&] { step(nullptr, nullptr, frame); }, "Unknown continuation function identity");
    expect_error([] { descriptor_for_token(&entry_unregistered); }, "Unclassified indirect continuation target");
    // Native OS routines are never in the token map.
    bind_hle_routine("osGetThreadId_relux", &entry_unregistered);
    expect_error([] { descriptor_for_token(&entry_unregistered); }, "Unclassified indirect continuation target");
    bind_hle_routine("osGetThreadId_relux", nullptr);
}

TEST(FunctionRegistry, FramesCarryTheDescriptorsScratchShape) {
    const FunctionId id = 0x0000A0010000'0300ull;
    register_function({id, 0, 2, &step_a, &entry_b, "two slots"});
    Frame frame = make_frame(id);
    EXPECT_EQ(frame.id, id);
    EXPECT_EQ(frame.resume_state, 0u);
    EXPECT_EQ(frame.saved, (std::array<uint64_t, 4>{}));
    EXPECT_EQ(frame.scratch, (std::vector<uint64_t>{0, 0}));

    relux_context ctx{};
    Action action = step(nullptr, &ctx, frame);
    EXPECT_EQ(action.kind, ActionKind::Return);
    // step_a reports scratch.size(), so 2 proves that the frame built from the two-slot descriptor
    // reached it.
    EXPECT_EQ(ctx.r[guest::v0], 2u);

    // A frame whose shape differs (say from another module build) never reaches
    // its step function.
    frame.scratch.pop_back();
    // A marker value: had step_a run on the shortened frame, it would have replaced 77 with 1.
    ctx.r[guest::v0] = 77;
    expect_error([&] { step(nullptr, &ctx, frame); }, "Invalid continuation scratch shape");
    EXPECT_EQ(ctx.r[guest::v0], 77u);
}

TEST(FunctionRegistry, ManyRegistrationsStayFindableAndReferencesStayValid) {
    // Growing the id index must keep every earlier entry and descriptor reference.
    const FunctionId base = 0x0000B0010000'0000ull;
    // The explicit return type matters: without it the lambda would return a copy, and the address
    // comparison below would say nothing about the stored descriptor.
    const Descriptor& first = [&]() -> const Descriptor& {
        register_function({base, 0, 0, &step_a, &entry_a, "base"});
        return descriptor(base);
    }();
    for (uint64_t i = 1; i < 5000; ++i) {
        // Ids lie four apart and slot counts cycle through 0, 1 and 2, so a mixed-up entry is
        // likely to show. For example, i = 5 gives base + 20 with 2 slots.
        register_function({base + i * 4, 0, i % 3, &step_b, &entry_b, nullptr});
    }
    EXPECT_EQ(&descriptor(base), &first);
    for (uint64_t i = 1; i < 5000; ++i) {
        ASSERT_EQ(descriptor(base + i * 4).scratch_slots, i % 3);
    }
    // base + 2 falls between two registered ids, so the lookup has to match exactly and not settle
    // for a neighbour.
    EXPECT_THROW(descriptor(base + 2), std::runtime_error);
}

// Used by one id at a time and by this test alone, so the withdrawal predicate matches exactly one
// descriptor.
void entry_withdrawn(uint8_t*, relux_context*) {}

TEST(FunctionRegistry, WithdrawnFunctionsAreGoneAndCanRegisterAgain) {
    const FunctionId kept = 0x0000C0010000'0000ull;
    const FunctionId gone = 0x0000C0010000'0004ull;
    register_function({kept, 0, 0, &step_a, &entry_a, "kept"});
    register_function({gone, 0, 0, &step_b, &entry_withdrawn, "gone"});
    // The predicate captures nothing, so it can convert to a plain function pointer; the entry to
    // match travels through the user argument instead.
    const size_t removed = withdraw_functions(
        [](const Descriptor& d, void* user) { return d.entry == reinterpret_cast<EntryFunction>(user); },
        reinterpret_cast<void*>(&entry_withdrawn));
    EXPECT_EQ(removed, 1u);
    EXPECT_THROW(descriptor(gone), std::runtime_error);
    // Withdrawal has to clear the lookup by entry pointer as well as the one by id.
    expect_error([] { descriptor_for_token(&entry_withdrawn); }, "Unclassified indirect continuation target");
    EXPECT_STREQ(descriptor(kept).name, "kept");
    // The same identity may now come with other handlers (a later module).
    EXPECT_TRUE(register_function({gone, 0, 1, &step_a, &entry_withdrawn, "again"}));
    EXPECT_EQ(descriptor(gone).scratch_slots, 1u);
    // The entry pointer was freed along with the id, so registering again makes it resolve once
    // more.
    EXPECT_EQ(descriptor_for_token(&entry_withdrawn).id, gone);
}

// A module closed again takes its watch table along (the loader withdraws it
// when the table lies in the library it closes): no name stays marked and no
// cell stays read until the next module installs its own.
TEST(FunctionRegistry, AWithdrawnWatchTableLeavesNothingBehind) {
    // Static storage keeps the array and the table alive for as long as they are installed, as the
    // table is recognised by its address.
    static const WatchedFunction functions[] = {{"closing_menu", WatchRole::PlayerCountMenu, "menu"}};
    static const WatchTable table{functions, 1, {}, {0x80200010u, 2, false}, {}};
    const FunctionId id = 0x0000C0020000'0000ull;
    // Registered before the table is installed, so installing it must also mark functions that are
    // already known.
    register_function({id, 0, 0, &step_a, &entry_a, "closing_menu"});
    register_watch_table(table);
    ASSERT_NE(detail::find_watch("closing_menu"), nullptr);
    ASSERT_TRUE(detail::find_entry(id)->player_count_menu);
    const auto same_table = [](const void* installed, void* user) { return installed == user; };
    // The table installed last is the local one, so asking for another address withdraws nothing
    // and the watch stays.
    EXPECT_FALSE(withdraw_watch_table(same_table, const_cast<WatchTable*>(&game::kWatchTable)));
    EXPECT_NE(detail::find_watch("closing_menu"), nullptr);
    EXPECT_TRUE(withdraw_watch_table(same_table, const_cast<WatchTable*>(&table)));
    EXPECT_EQ(detail::find_watch("closing_menu"), nullptr);
    EXPECT_FALSE(detail::find_entry(id)->player_count_menu);
    EXPECT_EQ(detail::player_count_cell().address, 0u);
    // A second withdrawal finds no installed table to match and reports false.
    EXPECT_FALSE(withdraw_watch_table(same_table, const_cast<WatchTable*>(&table)));
    // Puts the game's table back, since the installed table is shared with whatever test runs
    // next.
    register_watch_table(game::kWatchTable);
}

}  // namespace
}  // namespace phc::continuation
