// The native routine table: ids, kinds, lookups and binding by name.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "execution/continuation/Continuation.h"

namespace phc::continuation {
namespace {

// Checks the table that ties each native routine's name, through its hash, to an id, a kind and a
// bound function. The tests go from name to id and back, compare the table with the list it is
// built from, and look up ids by function pointer. The table outlives a single test, so the two
// binding tests undo their changes: one unbinds its routine, the other puts back the functions it
// saved.
void fake_routine(uint8_t*, relux_context* ctx) { ctx->r[guest::v0] = 42; }
void game_entry_stub(uint8_t*, relux_context*) {}

// A routine of its own for each table entry: each body differs, so that no
// linker folds two into one address.
volatile size_t g_numbered_ran = 0;
template <size_t I>
void numbered_routine(uint8_t*, relux_context*) {
    g_numbered_ran = I;
}
// Expands the indices 0 to N-1 into an array whose entry i is numbered_routine<i>. Position
// matters, because bind_hle_table takes the functions in table order.
template <size_t... I>
std::array<EntryFunction, sizeof...(I)> numbered_routines(std::index_sequence<I...>) {
    return {&numbered_routine<I>...};
}

TEST(RoutineId, MatchesPublishedFnv1a64Vectors) {
    struct Vector {
        const char* text;
        uint64_t hash;
    };
    // Published FNV-1a 64-bit test vectors.
    const Vector vectors[] = {
        {"", 0xcbf29ce484222325ull},       {"a", 0xaf63dc4c8601ec8cull},
        {"b", 0xaf63df4c8601f1a5ull},      {"foo", 0xdcb27518fed9d577ull},
        {"foobar", 0x85944171f73967e8ull}, {"chongo was here!\n", 0x46810940eff5f915ull},
    };
    for (const Vector& v : vectors) {
        // The quotes make the empty text visible in a failure message.
        EXPECT_EQ(hle_routine_id(v.text), v.hash) << '"' << v.text << '"';
    }
    // The hash must also work at compile time, so that ids can be used as constants.
    static_assert(hle_routine_id("foobar") == 0x85944171f73967e8ull);
}

TEST(NativeRoutineTable, HoldsSixtyOneDistinctNamedRoutines) {
    const auto table = hle_routines();
    ASSERT_EQ(table.size(), 61u);
    // The set drops duplicates, so its size equals the table's only if no two names share an id.
    std::set<uint64_t> ids;
    for (const HleRoutine& entry : table) {
        // Id 0 is what hle_id_for_token returns for no match, so no entry may have it.
        ASSERT_NE(entry.id, 0u);
        const char* name = hle_routine_name(entry.id);
        ASSERT_NE(name, nullptr);
        // The round trip from id to name and back to the same id shows that the stored name
        // belongs to the entry.
        EXPECT_EQ(hle_routine_id(name), entry.id) << name;
        EXPECT_TRUE(std::string(name).ends_with("_relux")) << name;
        EXPECT_TRUE(hle_known(entry.id));
        ids.insert(entry.id);
    }
    EXPECT_EQ(ids.size(), 61u);
    EXPECT_STREQ(hle_routine_name(table.front().id), "osSetEventMesg_relux");
    EXPECT_STREQ(hle_routine_name(table.back().id), "is_proutSyncPrintf_relux");
    EXPECT_EQ(hle_routine_name(12345), nullptr);
    EXPECT_FALSE(hle_known(0));
    // A name of the usual form that is not in the table has a hash but is not known.
    EXPECT_FALSE(hle_known(hle_routine_id("osDestroyThread_relux")));
}

// The table is the list: one entry per PHC_NATIVE_ROUTINE line, in the list's
// order (which savestates keep), so a routine added to the list needs no count
// written anywhere.
TEST(NativeRoutineTable, IsTheListLineForLineInItsOrder) {
    // The list's path is a macro from the build; the file is read when the test runs.
    std::ifstream list(PHC_NATIVE_ROUTINE_LIST);
    ASSERT_TRUE(list.is_open()) << PHC_NATIVE_ROUTINE_LIST;
    // The whole line must match, with one space after the comma; other lines are skipped.
    // "PHC_NATIVE_ROUTINE(osRecvMesg, X)" yields osRecvMesg, which becomes osRecvMesg_relux below.
    const std::regex line_form(R"(^\s*PHC_NATIVE_ROUTINE\((\w+), (\w+)\)\s*$)");
    std::vector<std::string> names;
    for (std::string line; std::getline(list, line);) {
        std::smatch match;
        if (std::regex_match(line, match, line_form)) {
            names.push_back(match[1].str() + "_relux");
        }
    }
    const auto table = hle_routines();
    // Ends the test on a mismatch, so the loop below cannot index past the table.
    ASSERT_EQ(table.size(), names.size());
    EXPECT_EQ(kHleRoutineCount, names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(table[i].id, hle_routine_id(names[i])) << i << ": " << names[i];
    }
}

TEST(NativeRoutineTable, KindsAndReplayability) {
    struct Row {
        const char* name;
        HleKind kind;
        bool replayable;
    };
    const Row rows[] = {
        {"osStartThread_relux", HleKind::Reschedule, false},
        {"osSetThreadPri_relux", HleKind::Reschedule, false},
        {"osRecvMesg_relux", HleKind::Receive, true},
        {"osSendMesg_relux", HleKind::Send, true},
        {"osJamMesg_relux", HleKind::Jam, true},
        {"osStopThread_relux", HleKind::Stop, false},
        {"osCreateThread_relux", HleKind::Plain, false},
        {"__ll_mul_relux", HleKind::Plain, false},
    };
    for (const Row& row : rows) {
        const uint64_t id = hle_routine_id(row.name);
        // Without this flag, a row whose name is missing from the table would pass its kind check
        // unseen.
        bool found = false;
        for (const HleRoutine& entry : hle_routines()) {
            if (entry.id == id) {
                EXPECT_EQ(entry.kind, row.kind) << row.name;
                found = true;
            }
        }
        EXPECT_TRUE(found) << row.name;
        EXPECT_EQ(hle_replayable_from_safepoint(id), row.replayable) << row.name;
    }
    size_t replayable = 0;
    for (const HleRoutine& entry : hle_routines()) {
        // Each true adds 1. The total of 3 is used up by the receive, send and jam rows above, so
        // no other routine is replayable.
        replayable += hle_replayable_from_safepoint(entry.id);
    }
    EXPECT_EQ(replayable, 3u);
    EXPECT_FALSE(hle_replayable_from_safepoint(0));
    EXPECT_FALSE(hle_replayable_from_safepoint(987654321));
}

TEST(NativeRoutineTable, BindingByNameMakesTheRoutineItsToken) {
    // Needs fake_routine to be unbound at the start, which the unbinding at the end of this test
    // keeps true for a repeated run.
    EXPECT_EQ(hle_id_for_token(&fake_routine), 0u);
    EXPECT_EQ(hle_id_for_token(nullptr), 0u);  // unbound entries never match
    ASSERT_TRUE(bind_hle_routine("osRecvMesg_relux", &fake_routine));
    EXPECT_EQ(hle_id_for_token(&fake_routine), hle_routine_id("osRecvMesg_relux"));
    EXPECT_EQ(hle_id_for_token(&game_entry_stub), 0u);
    // Binding takes only the full table name: an unknown name and one without the suffix both
    // return false.
    EXPECT_FALSE(bind_hle_routine("osNotARoutine_relux", &fake_routine));
    EXPECT_FALSE(bind_hle_routine("osRecvMesg", &fake_routine));
    ASSERT_TRUE(bind_hle_routine("osRecvMesg_relux", nullptr));
    EXPECT_EQ(hle_id_for_token(&fake_routine), 0u);
}

TEST(NativeRoutineTable, EveryBoundRoutineIsItsEntrysTokenAndOneBoundTwiceIsTheFirstEntrys) {
    // The functions bound before the test, kept to be put back at its end.
    std::array<EntryFunction, kHleRoutineCount> saved{};
    for (size_t i = 0; i < kHleRoutineCount; ++i) {
        saved[i] = hle_routines()[i].routine;
    }
    const auto numbered = numbered_routines(std::make_index_sequence<kHleRoutineCount>{});
    bind_hle_table(numbered);
    for (size_t i = 0; i < kHleRoutineCount; ++i) {
        // Every entry has a function of its own here, so each lookup has just one possible answer.
        EXPECT_EQ(hle_id_for_token(numbered[i]), hle_routines()[i].id) << i;
    }
    EXPECT_EQ(hle_id_for_token(&fake_routine), 0u);

    // Entry 40's routine bound to entry 7 as well: the token names entry 7,
    // the first in table order, and entry 40 once entry 7 is unbound.
    auto twice = numbered;
    twice[7] = numbered[40];
    bind_hle_table(twice);
    EXPECT_EQ(hle_id_for_token(numbered[40]), hle_routines()[7].id);
    // Entry 7 was the only place that held this function, so it now matches nothing.
    EXPECT_EQ(hle_id_for_token(numbered[7]), 0u);
    ASSERT_TRUE(bind_hle_routine(hle_routine_name(hle_routines()[7].id), nullptr));
    // With entry 7 empty, the lookup goes on to entry 40, which held the function all along.
    EXPECT_EQ(hle_id_for_token(numbered[40]), hle_routines()[40].id);

    // Without this, later tests would run the numbered routines.
    bind_hle_table(saved);
}

}  // namespace
}  // namespace phc::continuation
