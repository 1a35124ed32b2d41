// Function analysis: the register patterns that make a jump table, the stack
// spill of a table base, the global-offset-table path, and how the table words
// are read from the binary (never past its end).

#include <gtest/gtest.h>

#include "N64Relux/N64Relux.h"
#include "tests/N64Relux/MipsWords.h"
#include "tests/N64Relux/TestContexts.h"

namespace n64relux_test {
namespace {

using namespace mips;
using N64Relux::FunctionStats;
using N64Relux::JumpTable;
using N64Relux::RegState;

struct Analysis {
    bool ok = false;
    FunctionStats stats;
    std::string out;
    std::string err;
};

Analysis analyze(const N64Relux::Context& context, size_t function_index = 0) {
    N64Relux::live_rudareiler_init();
    Analysis result;
    const N64Relux::Function& function = context.functions[function_index];
    const auto instructions = decode(function);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    result.ok = N64Relux::analyze_function(context, function, instructions, result.stats);
    result.err = testing::internal::GetCapturedStderr();
    result.out = testing::internal::GetCapturedStdout();
    return result;
}

// Runs the per-instruction step over words at kBase and gives back the tables
// it recorded and the final register states, without reading any table.
struct Walk {
    bool ok = true;
    FunctionStats stats;
    RegState regs[32];
    std::vector<RegState> stack;
    std::string err;
};

Walk walk(const std::vector<uint32_t>& words, bool has_got = false) {
    N64Relux::live_rudareiler_init();
    Walk result;
    const N64Relux::Function function;
    testing::internal::CaptureStderr();
    for (size_t i = 0; i < words.size() && result.ok; i++) {
        const rabbitizer::InstructionCpu instruction(words[i], kBase + 4 * static_cast<uint32_t>(i));
        result.ok =
            N64Relux::analyze_instruction(instruction, function, result.stats, result.regs, result.stack, has_got);
    }
    result.err = testing::internal::GetCapturedStderr();
    return result;
}

JumpTable table(uint32_t address, uint32_t index_register, uint32_t load, uint32_t add, uint32_t jump) {
    JumpTable expected;
    expected.address = address;
    expected.index_register = index_register;
    expected.load_address = load;
    expected.add_address = add;
    expected.jump_address = jump;
    return expected;
}

TEST(FunctionAnalysis, RecognisesTheTableLoadPatterns) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        std::vector<JumpTable> tables;
    };
    const std::vector<Case> cases = {
        {"lui, addu of the index, lw with the low half: the low half is sign-extended",
         {lui(a0, 0x8081), addu(a0, a0, t6), lw(a0, 0x8010, a0), jr(a0)},
         {table(0x80808010, t6, kBase + 8, kBase + 4, kBase + 12)}},
        {"lui, addiu, addu, lw at offset 0: the addiu gives the low half",
         {lui(a0, 0x8080), addiu(a0, a0, 0x120), addu(a0, a0, t6), lw(a0, 0, a0), jr(a0)},
         {table(0x80800120, t6, kBase + 12, kBase + 8, kBase + 16)}},
        {"the index may be the first addend",
         {lui(at, 0x8080), addu(at, t7, at), lw(t7, 0x40, at), jr(t7)},
         {table(0x80800040, t7, kBase + 8, kBase + 4, kBase + 12)}},
        {"lui, addiu, addu, lw at offset 8 loads no entry",
         {lui(a0, 0x8080), addiu(a0, a0, 0x120), addu(a0, a0, t6), lw(a0, 8, a0), jr(a0)},
         {}},
        {"jr ra is no table", {lui(ra, 0x8080), addu(ra, ra, t6), lw(ra, 0x10, ra), jr(ra)}, {}},
        {"a jr through a plain load is no table", {lw(t9, 0x10, a0), jr(t9)}, {}},
        {"a base spilled to the stack and loaded into another register stays a base",
         {lui(t0, 0x8080), sw(t0, 16, sp), addiu(t0, zero, 5), lw(t1, 16, sp), addu(t1, t1, t6), lw(t1, 0x30, t1),
          jr(t1)},
         {table(0x80800030, t6, kBase + 20, kBase + 16, kBase + 24)}},
        {"a move by or from r0 keeps the entry",
         {lui(a0, 0x8080), addu(a0, a0, t6), lw(a0, 0x10, a0), or_(v0, a0, zero), jr(v0)},
         {table(0x80800010, t6, kBase + 8, kBase + 4, kBase + 16)}},
        {"an instruction that writes the register forgets the base",
         {lui(a0, 0x8080), addu(a0, a0, t6), sll(a0, a0, 2), lw(a0, 0x10, a0), jr(a0)},
         {}},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        const Walk result = walk(test_case.words);
        ASSERT_TRUE(result.ok) << result.err;
        EXPECT_EQ(result.stats.jump_tables, test_case.tables);
    }
}

TEST(FunctionAnalysis, AdduCopiesAMoveAndResetsAPlainSum) {
    // A move through addu from r0 copies the state, on either side.
    const Walk copied = walk({addiu(a0, zero, 5), addu(v0, a0, zero), addu(v1, zero, a0)});
    EXPECT_TRUE(copied.regs[v0].has_lo);
    EXPECT_EQ(copied.regs[v0].lo_value, 5);
    EXPECT_TRUE(copied.regs[v1].has_lo);

    const Walk reset = walk({addiu(v0, zero, 5), addu(v0, a0, a1)});
    EXPECT_FALSE(reset.regs[v0].has_lo);

    // With a table base on one side, addu is the index addition, r0 or not.
    const Walk indexed = walk({lui(a0, 0x8080), addu(v0, a0, zero)});
    EXPECT_TRUE(indexed.regs[v0].has_index);
    EXPECT_EQ(indexed.regs[v0].index_register, 0);

    // A second addiu on a base that has its low half already is no base any more.
    const Walk twice = walk({lui(a0, 0x8080), addiu(a0, a0, 0x10), addiu(a0, a0, 0x10)});
    EXPECT_FALSE(twice.regs[a0].has_hi);
    EXPECT_FALSE(twice.regs[a0].has_lo);
}

TEST(FunctionAnalysis, StackAccessesOutsideWholeWordsAboveSpFail) {
    const struct {
        uint32_t word;
        const char* message;
    } cases[] = {
        {sw(t0, 0xFFFC, sp), "Negative offset for sw to stack: -4\n"},
        {sw(t0, 2, sp), "Invalid alignment on offset for sw to stack: 2\n"},
        {lw(t0, 0xFFF8, sp), "Negative offset for lw from stack: -8\n"},
        {lw(t0, 6, sp), "Invalid alignment on offset for lw from stack: 6\n"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.message);
        N64Relux::Context context = make_context({{"spill", {test_case.word, jr(ra), nop()}}});
        const Analysis result = analyze(context);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.err, test_case.message);
    }
    // Through any other base, a store changes nothing and cannot fail.
    EXPECT_TRUE(walk({sw(t0, 0xFFFC, a0), sw(t0, 2, a0)}).ok);
}

// A switch function: bounds check, index scaling, the table load, the jump, and
// three cases; the table (at kBase + 0x38) follows the function in its section.
std::vector<uint32_t> switch_function(uint32_t table_low) {
    return {sltiu(at, a0, 3), beq(at, zero, 10),     sll(t6, a0, 2), lui(at, 0x8080),
            addu(at, at, t6), lw(t6, table_low, at), jr(t6),         nop(),
            jr(ra),           addiu(v0, zero, 1),    jr(ra),         addiu(v0, zero, 2),
            jr(ra),           addiu(v0, zero, 3)};
}

TEST(FunctionAnalysis, TableTargetsEndAtTheFirstWordOutsideTheFunction) {
    N64Relux::Context context =
        make_context({{"switcher", switch_function(0x38)}}, {kBase + 32, kBase + 40, kBase + 48, kBase + 0x38, 0});
    const Analysis result = analyze(context);
    ASSERT_TRUE(result.ok) << result.out << result.err;
    ASSERT_EQ(result.stats.jump_tables.size(), 1u);
    const JumpTable& found = result.stats.jump_tables[0];
    EXPECT_EQ(found.address, kBase + 0x38);
    EXPECT_EQ(found.rom_offset, 0x38u);
    EXPECT_EQ(found.section_index, 0);
    // kBase + 0x38 is the function's end: the walk stops there.
    EXPECT_EQ(found.targets, (std::vector<uint32_t>{kBase + 32, kBase + 40, kBase + 48}));
}

TEST(FunctionAnalysis, AdjacentTablesEndWhereTheNextBegins) {
    // Two switches on a0 and a1; their tables lie back to back after the code.
    const std::vector<uint32_t> code = {lui(at, 0x8080),
                                        addu(at, at, a0),
                                        lw(t6, 0x30, at),
                                        jr(t6),
                                        nop(),  // table A at +0x30
                                        lui(at, 0x8080),
                                        addu(at, at, a1),
                                        lw(t7, 0x38, at),
                                        jr(t7),
                                        nop(),  // table B at +0x38
                                        jr(ra),
                                        nop()};
    N64Relux::Context context =
        make_context({{"two_switches", code}}, {kBase + 40, kBase + 44, kBase + 20, kBase + 40, 0});
    const Analysis result = analyze(context);
    ASSERT_TRUE(result.ok) << result.out;
    ASSERT_EQ(result.stats.jump_tables.size(), 2u);
    EXPECT_EQ(result.stats.jump_tables[0].address, kBase + 0x30);
    EXPECT_EQ(result.stats.jump_tables[0].targets, (std::vector<uint32_t>{kBase + 40, kBase + 44}));
    EXPECT_EQ(result.stats.jump_tables[1].address, kBase + 0x38);
    EXPECT_EQ(result.stats.jump_tables[1].targets, (std::vector<uint32_t>{kBase + 20, kBase + 40}));
}

TEST(FunctionAnalysis, TablesAtTheBinarysEndAreReadNoFurther) {
    // The binary ends after two in-function words of the table.
    N64Relux::Context context = make_context({{"switcher", switch_function(0x38)}}, {kBase + 32, kBase + 40});
    const Analysis result = analyze(context);
    ASSERT_TRUE(result.ok) << result.out;
    EXPECT_EQ(result.stats.jump_tables.at(0).targets, (std::vector<uint32_t>{kBase + 32, kBase + 40}));

    // A table that starts past the end has no targets, and the function fails.
    N64Relux::Context beyond = make_context({{"switcher", switch_function(0x7F0)}});
    const Analysis failed = analyze(beyond);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.out, "Failed to determine size of jump table at 0x808007F0 for instruction at 0x80800018\n");

    // So does a table whose first word is no target in the function.
    N64Relux::Context outside = make_context({{"switcher", switch_function(0x38)}}, {0x80900000});
    EXPECT_FALSE(analyze(outside).ok);
}

// Position-independent code reaches its table through the global offset table:
// lw t0, slot(gp); addu t0, t0, index; lw t0, low(t0); addu t0, t0, gp; jr t0.
// The table's address is the load's offset plus the entry plus the section's
// address, and each word is relative to the table's address in the GOT.
std::vector<uint32_t> got_switch(uint32_t slot, uint32_t low) {
    return {lw(t0, slot, gp), addu(t0, t0, t6),   lw(t0, low, t0), addu(t0, t0, gp),  jr(t0), nop(),
            jr(ra),           addiu(v0, zero, 1), jr(ra),          addiu(v0, zero, 2)};
}

TEST(FunctionAnalysis, TablesThroughTheGlobalOffsetTable) {
    // Code: 10 words (0x28 bytes); the GOT at +0x28, whose entry at slot 8 holds
    // 0x34; the table at +0x38, its words relative to the GOT.
    const uint32_t got = kBase + 0x28;
    const std::vector<uint32_t> data = {0, 0, 0x34, 0, kBase + 0x18 - got, kBase + 0x20 - got, 0xFFFF0000u};
    N64Relux::Context context = make_context({{"pic_switch", got_switch(8, 4)}}, data);
    context.sections[0].got_address = got;
    const Analysis result = analyze(context);
    ASSERT_TRUE(result.ok) << result.out << result.err;
    ASSERT_EQ(result.stats.jump_tables.size(), 1u);
    const JumpTable& found = result.stats.jump_tables[0];
    EXPECT_EQ(found.got_slot, 8u);
    EXPECT_EQ(found.address, 4 + 0x34 + kBase);
    EXPECT_EQ(found.index_register, t6);
    EXPECT_EQ(found.load_address, kBase + 8);
    EXPECT_EQ(found.add_address, kBase + 4);
    EXPECT_EQ(found.jump_address, kBase + 16);
    EXPECT_EQ(found.targets, (std::vector<uint32_t>{kBase + 0x18, kBase + 0x20}));

    // Without a GOT address the section is no position-independent code: gp is a
    // plain register and there is no table.
    context.sections[0].got_address.reset();
    const Analysis plain = analyze(context);
    EXPECT_TRUE(plain.ok);
    EXPECT_TRUE(plain.stats.jump_tables.empty());

    // A GOT entry past the binary's end leaves the table without a base and fails.
    N64Relux::Context short_binary = make_context({{"pic_switch", got_switch(0x400, 4)}}, data);
    short_binary.sections[0].got_address = got;
    const Analysis unreadable = analyze(short_binary);
    EXPECT_FALSE(unreadable.ok);
    EXPECT_EQ(unreadable.out, "Failed to determine size of jump table at 0x00000004 for instruction at 0x80800010\n");
}

}  // namespace
}  // namespace n64relux_test
