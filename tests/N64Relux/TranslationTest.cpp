// The translation driver and the instruction translator, checked through the
// recording generator: each case is a hand-encoded function and the exact call
// sequence, messages and results it must produce.

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <functional>

#include "tests/N64Relux/MipsWords.h"
#include "tests/N64Relux/TestContexts.h"
#include "tests/N64Relux/TranslationHarness.h"

namespace n64relux_test {
namespace {

using namespace mips;
using N64Relux::Context;
using N64Relux::Reloc;

// One row of a table test: the functions to lay out from kBase, an optional change to the context,
// and the results to expect. The whole log is compared, so an extra, missing or reordered
// generator call fails the case just as a wrong operand does.
struct Case {
    // Shown by SCOPED_TRACE with a failed expectation; without it the failure would only point
    // into the shared loop of run_cases.
    const char* name;
    std::vector<TestFunction> functions;
    // Runs after make_context() has laid out the functions and before the translation, so it can
    // rely on their addresses and indices. A nullptr in a row makes an empty function, which
    // run_cases skips.
    std::function<void(Context&)> setup;  // may be empty
    // Index into the context's functions, which follow the order of the row's list. Functions that
    // setup appends come after them and do not shift it.
    size_t function_index;
    // A failing row still has a log: it holds what was emitted before the failure, often just the
    // function_start line.
    bool ok;
    const char* log;
    // Compared even when a row leaves it out, so the default demands that nothing at all is
    // written to standard error. The same holds for out.
    const char* err = "";
    const char* out = "";
};

// Builds a relocation for the instruction word at the guest address given, so word n of the first
// function is kBase + 4 * n. target_section may also be one of the special numbers section_import
// and section_event, and symbol then picks the import or event. The default symbol 0 also serves
// the relocations that are no references.
Reloc reloc_at(uint32_t address, uint8_t type, uint16_t target_section, uint32_t offset, bool reference,
               uint32_t symbol = 0) {
    Reloc reloc;
    reloc.address = address;
    reloc.type = type;
    reloc.target_section = target_section;
    reloc.target_offset = offset;
    reloc.is_reference = reference;
    reloc.symbol_index = symbol;
    return reloc;
}

// Builds a new context for each row, so nothing a setup changes reaches the next one. The checks
// are EXPECT and not ASSERT, so a failing row does not hide the results of the rows after it. Only
// the result flag, log and the two standard streams are compared; tests that care about the text
// stream or the static function lists call translate() themselves.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        Context context = make_context(test_case.functions);
        if (test_case.setup) {
            test_case.setup(context);
        }
        // Must come after setup: translate() sizes the static function lists from the number of
        // sections, and setup may have added some.
        const Translation result = translate(context, test_case.function_index);
        EXPECT_EQ(result.ok, test_case.ok);
        EXPECT_EQ(result.log, test_case.log);
        EXPECT_EQ(result.err, test_case.err);
        EXPECT_EQ(result.out, test_case.out);
    }
}

// The driver's edge cases: framing, return labels, skips and the relocation cursor.
TEST(FunctionTranslation, DriverEdgeCasesGiveTheirCallSequences) {
    // Branch offsets count words from the delay slot. The beql at 0x80800004 with offset -2 goes
    // to 0x80800008 - 8 = 0x80800000, which puts the label on the first word. A branch-likely runs
    // its slot only when taken, so the untaken path jumps over the in-line copy by a skip label.
    // That copy has to stay, because another branch may land on it: in the row with two likelys,
    // the first goes to 0x80800004 + 8 = 0x8080000C, the delay slot of the second.
    run_cases({
        {"a function marked skip_body has no body",
         {{"skipped", {addiu(v0, zero, 1), jr(ra), nop()}}},
         [](Context& context) { context.functions[0].skip_body = true; },
         0,
         true,
         "function_start skipped 0\n"
         "function_end\n"},
        {"a function without words: start and end",
         {{"empty", {}}},
         nullptr,
         0,
         true,
         "function_start empty 0\n"
         "function_end\n"},
        {"beql as the last word gets no skip after it",
         {{"likely_last", {addiu(a0, a0, 1), beql(a0, a1, -2)}}},
         nullptr,
         0,
         true,
         "function_start likely_last 0\n"
         "label L_80800000\n"
         "binary Add32 Rt(4) = Rs(4), ImmS16(1)\n"
         "branch_condition Equal Rs(4), Rt(5) likely\n"
         "goto L_80800000\n"
         "branch_close\n"
         "function_end\n"},
        {"two calls return to after_0 and after_1 in address order",
         {{"caller", {jal(kBase + 24), nop(), jal(kBase + 24), addiu(a0, a0, 1), jr(ra), nop()}},
          {"callee", {jr(ra), nop()}}},
         nullptr,
         0,
         true,
         // The first delay slot is a nop; the second call's delay slot runs in the
         // call and again in line, where the return label follows it.
         "function_start caller 0\n"
         "call 1\n"
         "goto after_0\n"
         "label after_0\n"
         "binary Add32 Rt(4) = Rs(4), ImmS16(1)\n"
         "call 1\n"
         "goto after_1\n"
         "binary Add32 Rt(4) = Rs(4), ImmS16(1)\n"
         "label after_1\n"
         "return 0\n"
         "function_end\n"},
        {"two branch-likelys skip to skip_0 and skip_1",
         {{"likelys", {beql(a0, a1, 2), addiu(v0, zero, 1), bnel(a0, a1, 1), addiu(v0, zero, 2), jr(ra), nop()}}},
         nullptr,
         0,
         true,
         "function_start likelys 0\n"
         "branch_condition Equal Rs(4), Rt(5) likely\n"
         "binary Add32 Rt(2) = Rs(0), ImmS16(1)\n"
         "goto L_8080000C\n"
         "branch_close\n"
         "goto skip_0\n"
         "binary Add32 Rt(2) = Rs(0), ImmS16(1)\n"
         "label skip_0\n"
         "branch_condition NotEqual Rs(4), Rt(5) likely\n"
         "binary Add32 Rt(2) = Rs(0), ImmS16(2)\n"
         "goto L_80800010\n"
         "branch_close\n"
         "goto skip_1\n"
         "label L_8080000C\n"
         "binary Add32 Rt(2) = Rs(0), ImmS16(2)\n"
         "label skip_1\n"
         "label L_80800010\n"
         "return 0\n"
         "function_end\n"},
        {"the relocation cursor reaches each instruction's relocation and no further",
         {{"before", {nop()}},
          {"relocated", {lui(a0, 0x8081), addiu(a0, a0, 0x100), lw(a1, 0, a0), jr(ra), addiu(v0, a0, 0x200)}}},
         [](Context& context) {
             std::vector<Reloc>& relocs = context.sections[0].relocs;
             // Belongs to the one word of "before", while the row translates function 1. Its
             // offset 0x10 occurs nowhere else, so it would show in the log if it were attached to
             // the lui.
             relocs.push_back(reloc_at(kBase, N64Relux::reloc_mips_hi16, 0, 0x10, false));
             // "before" takes four bytes, so the lui is at kBase + 4 and not at kBase.
             relocs.push_back(reloc_at(kBase + 4, N64Relux::reloc_mips_hi16, 0, 0x100, false));
             // The addiu follows at kBase + 8. The lw at kBase + 12 is left without an entry on
             // purpose, and its log line must show no relocation.
             relocs.push_back(reloc_at(kBase + 8, N64Relux::reloc_mips_lo16, 0, 0x100, false));
             // The fifth word of the function, 4 + 4 * 4 = 20, is the delay slot of the jr at
             // kBase + 16. The translator has to look one instruction ahead of the jump for it and
             // still find it again when the slot comes up in line.
             relocs.push_back(reloc_at(kBase + 20, N64Relux::reloc_mips_lo16, 0, 0x200, false));
         },
         1,
         true,
         // The first relocation lies in the function before; the lw has none; the
         // delay slot's is found both inside the return and in line.
         "function_start relocated 1\n"
         "unary Lui Rt(4) = ImmU16(0x8081) reloc(kind=5 section=0 offset=0x100)\n"
         "binary Add32 Rt(4) = Rs(4), ImmS16(256) reloc(kind=6 section=0 offset=0x100)\n"
         "binary LW Rt(5) = Rs(4), ImmS16(0)\n"
         "binary Add32 Rt(2) = Rs(4), ImmS16(512) reloc(kind=6 section=0 offset=0x200)\n"
         "return 1\n"
         "binary Add32 Rt(2) = Rs(4), ImmS16(512) reloc(kind=6 section=0 offset=0x200)\n"
         "function_end\n"},
        {"a branch below the function's start places no label there",
         {{"first", {nop(), nop()}}, {"second", {beq(a0, a1, -2), nop(), jr(ra), nop()}}},
         nullptr,
         1,
         true,
         // Placed at the first instruction, a label there would be a wrong jump
         // target; the goto stays unbound and the generator fails the function.
         "function_start second 1\n"
         "branch_condition Equal Rs(4), Rt(5)\n"
         "goto L_80800004\n"
         "branch_close\n"
         "return 1\n"
         "function_end\n",
         "[Warn] Function second is branching outside of the function (to 0x80800004)\n"},
    });
}

// The instruction translator's edge cases: returns, calls, idles, branches,
// events, coprocessor accesses, jump tables and nested delay slots.
TEST(InstructionTranslation, EdgeCasesGiveTheirCallSequences) {
    // Puts an event relocation on the first word, which is the jal or j in the rows that use it.
    // The word's own target does hold a function, so a log with "call 1" would mean the relocation
    // was ignored; symbol index 2 must come out as "trigger_event 2".
    const auto event_reloc = [](Context& context) {
        context.sections[0].relocs.push_back(
            reloc_at(kBase, N64Relux::reloc_mips_26, N64Relux::section_event, 0, true, 2));
    };
    // A delay slot runs before its jump takes effect, so the log has it ahead of the return, call
    // or goto, and a second time in line for code that branches onto it. After a call, the goto to
    // the after label keeps that second copy from running twice. The branch to itself is
    // 0x80800004 - 4 = 0x80800000, and is logged as a pause instead of a goto that would spin. The
    // bltzal reaches 0x80800004 + 12 = 0x80800010, where callee starts, so it becomes a call
    // within the branch body.
    run_cases({
        {"jr ra runs its delay slot, returns, and the driver emits the slot again",
         {{"ret", {jr(ra), addiu(sp, sp, 24)}}},
         nullptr,
         0,
         true,
         "function_start ret 0\n"
         "binary Add32 Rt(29) = Rs(29), ImmS16(24)\n"
         "return 0\n"
         "binary Add32 Rt(29) = Rs(29), ImmS16(24)\n"
         "function_end\n"},
        {"the first jal jumps to after_0 past the in-line copy of its delay slot",
         {{"caller", {jal(kBase + 16), nop(), jr(ra), nop()}}, {"callee", {jr(ra), nop()}}},
         nullptr,
         0,
         true,
         "function_start caller 0\n"
         "call 1\n"
         "goto after_0\n"
         "label after_0\n"
         "return 0\n"
         "function_end\n"},
        {"a b to its own address pauses the guest thread",
         {{"idle", {b(-1), nop()}}},
         nullptr,
         0,
         true,
         "function_start idle 0\n"
         "label L_80800000\n"
         "pause_self\n"
         "function_end\n"},
        {"beql holds its delay slot and goto in the body",
         {{"likely", {beql(a0, a1, 1), addiu(v0, zero, 1), jr(ra), nop()}}},
         nullptr,
         0,
         true,
         "function_start likely 0\n"
         "branch_condition Equal Rs(4), Rt(5) likely\n"
         "binary Add32 Rt(2) = Rs(0), ImmS16(1)\n"
         "goto L_80800008\n"
         "branch_close\n"
         "goto skip_0\n"
         "binary Add32 Rt(2) = Rs(0), ImmS16(1)\n"
         "label skip_0\n"
         "label L_80800008\n"
         "return 0\n"
         "function_end\n"},
        {"bltzal calls inside the body and jumps to its return label",
         {{"linking", {bltzal(a0, 3), addiu(a0, a0, 1), jr(ra), nop()}}, {"callee", {jr(ra), nop()}}},
         nullptr,
         0,
         true,
         "function_start linking 0\n"
         "branch_condition Less Rs(4):ToS64, Zero link\n"
         "binary Add32 Rt(4) = Rs(4), ImmS16(1)\n"
         "call 1\n"
         "goto after_0\n"
         "branch_close\n"
         "binary Add32 Rt(4) = Rs(4), ImmS16(1)\n"
         "label after_0\n"
         "return 0\n"
         "function_end\n"},
        {"a jal with an event relocation raises the event",
         {{"raises", {jal(kBase + 16), nop(), jr(ra), nop()}}, {"callee", {jr(ra), nop()}}},
         event_reloc,
         0,
         true,
         "function_start raises 0\n"
         "trigger_event 2\n"
         "goto after_0\n"
         "label after_0\n"
         "return 0\n"
         "function_end\n"},
        {"a j with an event relocation raises it as a tail call",
         {{"raises", {j(kBase + 8), nop()}}, {"other", {jr(ra), nop()}}},
         event_reloc,
         0,
         true,
         "function_start raises 0\n"
         "trigger_event 2\n"
         "return 0\n"
         "function_end\n",
         "",
         "[Info] Tail call in raises to 0x80800008\n"},
        {"mfc0 of a register other than Status fails",
         {{"cop0", {mfc0(a0, 9), jr(ra), nop()}}},
         nullptr,
         0,
         false,
         "function_start cop0 0\n",
         "Unhandled cop0 register in mfc0: 9\n"
         "Error in rudareiling cop0, clearing output file\n"},
        {"cfc1 of a control register other than 31 fails",
         {{"cop1", {cfc1(a0, 0), jr(ra), nop()}}},
         nullptr,
         0,
         false,
         "function_start cop1 0\n",
         "Invalid FP control register for cfc1: 0\n"
         "Error in rudareiling cop1, clearing output file\n"},
        {"Status and the floating-point control/status register",
         {{"status", {mfc0(a0, 12), mtc0(a1, 12), cfc1(a2, 31), ctc1(a3, 31), jr(ra), nop()}}},
         nullptr,
         0,
         true,
         "function_start status 0\n"
         "cop0_status_read 4\n"
         "cop0_status_write 5\n"
         "cop1_cs_read 6\n"
         "cop1_cs_write 7\n"
         "return 0\n"
         "function_end\n"},
        {"a jump table: the addend, the entry load as addiu, the switch and its cases",
         {{"switcher",
           {sltiu(at, a0, 3), beq(at, zero, 10), sll(t6, a0, 2), lui(at, 0x8080), addu(at, at, t6), lw(t6, 0x38, at),
            jr(t6), nop(), jr(ra), addiu(v0, zero, 1), jr(ra), addiu(v0, zero, 2), jr(ra), addiu(v0, zero, 3)}}},
         [](Context& context) {
             // The table follows the function's 14 words, at 14 * 4 = 56 = 0x38, which is the
             // address the lui 0x8080 and the lw offset 0x38 form. Its targets are words 8, 10 and
             // 12, the three jr ra. The closing zero must not become a case: the expected switch
             // has three entries, as many as the sltiu bound allows.
             for (const uint32_t target : {kBase + 32, kBase + 40, kBase + 48, 0u}) {
                 // Goes into the binary alone, not into the function's words, which would make the
                 // driver translate the table as instructions.
                 put_be32(context.binary, target);
             }
             // Four words of four bytes. The section has to grow with the binary, from 56 to 72
             // bytes, or the table would lie past its end. The data_words argument of
             // make_context() would do both, but run_cases passes functions only.
             context.sections[0].size += 16;
         },
         0,
         true,
         "function_start switcher 0\n"
         "binary Less Rt(1) = Rs(4):ToU64, ImmS16(3)\n"
         "branch_condition Equal Rs(1), Rt(0)\n"
         "binary Sll32 Rd(14) = Rt(4), Sa(2)\n"
         "goto L_80800030\n"
         "branch_close\n"
         "binary Sll32 Rd(14) = Rt(4), Sa(2)\n"
         "unary Lui Rt(1) = ImmU16(0x8080)\n"
         "jtbl_addend 0x80800038 reg=14\n"
         "binary Add32 Rd(1) = Rs(1), Rt(14)\n"
         "binary Add32 Rt(14) = Rs(1), ImmS16(56)\n"
         "switch 0x80800038 reg=14 entries=3\n"
         "case 0 L_80800020\n"
         "case 1 L_80800028\n"
         "case 2 L_80800030\n"
         "switch_error 0x80800018 0x80800038\n"
         "switch_close\n"
         "label L_80800020\n"
         "binary Add32 Rt(2) = Rs(0), ImmS16(1)\n"
         "return 0\n"
         "binary Add32 Rt(2) = Rs(0), ImmS16(1)\n"
         "label L_80800028\n"
         "binary Add32 Rt(2) = Rs(0), ImmS16(2)\n"
         "return 0\n"
         "binary Add32 Rt(2) = Rs(0), ImmS16(2)\n"
         "label L_80800030\n"
         "binary Add32 Rt(2) = Rs(0), ImmS16(3)\n"
         "return 0\n"
         "binary Add32 Rt(2) = Rs(0), ImmS16(3)\n"
         "function_end\n"},
        {"a branch in the delay slot of a branch is translated inside the first one's body",
         {{"nested", {beq(a0, a1, 3), bne(a2, a3, 2), nop(), nop(), jr(ra), nop()}}},
         nullptr,
         0,
         true,
         "function_start nested 0\n"
         "branch_condition Equal Rs(4), Rt(5)\n"
         "branch_condition NotEqual Rs(6), Rt(7)\n"
         "goto L_80800010\n"
         "branch_close\n"
         "goto L_80800010\n"
         "branch_close\n"
         "branch_condition NotEqual Rs(6), Rt(7)\n"
         "goto L_80800010\n"
         "branch_close\n"
         "label L_80800010\n"
         "return 0\n"
         "function_end\n"},
    });
}

// Input a mod author controls: branches chained through delay slots are refused
// before they nest past one level (100,000 "b" words fail at once instead of
// recursing once per word), a function may end at 2^32, and a HI16/LO16 pair
// cannot take the address of an import or event, which has none.
TEST(InstructionTranslation, MalformedModCodeFailsWithItsMessage) {
    {
        // The three branches share the target 0x80800014, which lies inside the function: 4 + 16,
        // 8 + 12 and 12 + 8 all give 20. Nothing but the nesting can therefore make this fail. Two
        // levels are accepted, as the nested row of the test above shows, so the error names the
        // third branch, at kBase + 8.
        SCOPED_TRACE("three branches, each in the delay slot of the one before");
        const Translation result = translate(
            make_context({{"deep", {beq(a0, a1, 4), bne(a2, a3, 3), beq(a0, a2, 2), nop(), jr(ra), nop()}}}), 0);
        EXPECT_FALSE(result.ok);
        // Searches for the message instead of comparing the whole stream, so other lines written
        // around it do not matter.
        EXPECT_NE(result.err.find("Branch at 0x80800008 in deep sits in the delay slot of a branch in a delay slot\n"),
                  std::string::npos)
            << result.err;
    }
    {
        // An offset of 0 targets the branch's own delay slot, and here that slot is the next
        // branch, so the chain is as long as the function.
        SCOPED_TRACE("100,000 words of b to the next word");
        // The parentheses matter: with braces this would be a vector of the two words 100000 and
        // b(0).
        const std::vector<uint32_t> words(100000, b(0));
        const Translation result = translate(make_context({{"chain", words}}), 0);
        EXPECT_FALSE(result.ok);
        // The same address as in the short chain above, which shows that the refusal comes at the
        // third word and does not depend on the length.
        EXPECT_NE(result.err.find("Branch at 0x80800008 in chain sits in the delay slot"), std::string::npos);
    }
    {
        // The end address is 0xFFFFFFF0 + 16 = 2^32, which is 0 in 32 bits. With a bound that
        // wraps, the branch to 0xFFFFFFF4 + 4 = 0xFFFFFFF8 would look as if it left the function,
        // and the label in the expected log would be missing.
        SCOPED_TRACE("a function of four words ending at 2^32");
        Context context = make_context({{"top", {b(1), nop(), jr(ra), nop()}}});
        // make_context() always places code at kBase, so the function is moved by hand. Its
        // address is held in three places, the section, the function and the address map, and they
        // have to agree.
        context.sections[0].ram_addr = 0xFFFFFFF0;
        context.functions[0].vram = 0xFFFFFFF0;
        // Without this the map would keep the entry for kBase, where no function lies any more.
        context.functions_at_address.clear();
        context.functions_at_address[0xFFFFFFF0].push_back(0);
        const Translation result = translate(context, 0);
        EXPECT_TRUE(result.ok) << result.err;
        EXPECT_EQ(result.log,
                  "function_start top 0\n"
                  "goto L_FFFFFFF8\n"
                  "label L_FFFFFFF8\n"
                  "return 0\n"
                  "function_end\n");
    }
    // Four combinations, each with a single relocation, so the HI16 and the LO16 half must be
    // refused independently of one another.
    for (const uint16_t target : {N64Relux::section_import, N64Relux::section_event}) {
        for (const uint8_t type : {N64Relux::reloc_mips_hi16, N64Relux::reloc_mips_lo16}) {
            // int{type} makes the trace print a number; a uint8_t would be streamed as a
            // character.
            SCOPED_TRACE(testing::Message() << "type " << int{type} << " to section " << target);
            Context context = make_context({{"taker", {lui(t0, 0), addiu(t0, t0, 0), lw(t1, 0, t0), jr(ra), nop()}}});
            // Puts the relocation on the instruction that carries that half: the lui at 0x80800000
            // for HI16, the addiu at 0x80800004 for LO16.
            const uint32_t at = type == N64Relux::reloc_mips_hi16 ? kBase : kBase + 4;
            context.sections[0].relocs.push_back(reloc_at(at, type, target, 0, true, 0));
            const Translation result = translate(context, 0);
            EXPECT_FALSE(result.ok);
            // The message has to give the type as a number, 5 for HI16 and 6 for LO16, together
            // with the address of the instruction concerned.
            EXPECT_NE(result.err.find(
                          fmt::format("Reloc type {} on an import or event at 0x{:08X} in taker\n", int{type}, at)),
                      std::string::npos)
                << result.err;
        }
    }
}

// Adds a section that is not relocatable (game code a job may call) holding one
// function at address.
void add_fixed_function(Context& context, uint32_t address) {
    N64Relux::Section section;
    section.ram_addr = address;
    // Two instruction words of four bytes, matching the words set below.
    section.size = 8;
    // A fixed address lets a plain jal, without a relocation, be matched to the function by its
    // target.
    section.relocatable = false;
    context.sections.push_back(section);
    N64Relux::Function function;
    function.vram = address;
    // Function words hold the file's bytes as a little-endian host reads them, so jr ra,
    // 0x03E00008, is written with its bytes reversed.
    function.words = {0x0800E003, 0};  // jr ra; nop, as the file's bytes
    // Relies on the section having been appended already: its index is the last one, 1 for the
    // first call after make_context().
    function.section_index = static_cast<uint16_t>(context.sections.size() - 1);
    // The size is read before the function is appended, so it is the index the function is about
    // to get. With the caller at 0 the first one added is 1, hence "call 1" in the expected log. A
    // second call with the same address adds its index to the same map entry, and that is what
    // makes a target ambiguous.
    context.functions_at_address[address].push_back(context.functions.size());
    context.functions.push_back(function);
}

// Calls and jumps: references, imports, lookups, tail calls and their failures.
TEST(InstructionTranslation, CallsGoWhereTheirTargetResolves) {
    // Shared by the rows below that differ only in their setup. The target lies outside the
    // caller's section and no function is there by default, so where the call goes depends on what
    // the setup adds.
    const std::vector<TestFunction> caller = {{"caller", {jal(0x80001044), nop(), jr(ra), nop()}}};
    // Returns a setup function that makes the jal a reference call. The inner lambda captures by
    // value because these parameters are gone by the time run_cases calls it.
    const auto reference_reloc = [](uint8_t type, uint16_t section, uint32_t offset, uint32_t symbol = 0) {
        return [=](Context& context) {
            context.sections[0].relocs.push_back(reloc_at(kBase, type, section, offset, true, symbol));
        };
    };
    // The rows cover the ways a call can resolve: a reference relocation, a single function by
    // index, a lookup at run time, or an error. Jumps that leave for another function's start
    // become a call followed by a return; the beq gets there by 0x80800004 + 12 = 0x80800010, and
    // its call and return stay inside the branch body so that the untaken path goes on. Rows with
    // two strings after the log give standard error first and standard output second, which is why
    // the tail calls have an empty one between.
    run_cases({
        {"a game function through a reference relocation", caller, reference_reloc(N64Relux::reloc_mips_26, 0, 0x44), 0,
         true,
         "function_start caller 0\n"
         "call_reference_symbol section=0 symbol=0 offset=0x44\n"
         "goto after_0\n"
         "label after_0\n"
         "return 0\n"
         "function_end\n"},
        {"an imported function", caller, reference_reloc(N64Relux::reloc_mips_26, N64Relux::section_import, 0, 1), 0,
         true,
         "function_start caller 0\n"
         "call_reference_symbol section=65533 symbol=1 offset=0x0\n"
         "goto after_0\n"
         "label after_0\n"
         "return 0\n"
         "function_end\n"},
        {"a reference call must be R_MIPS_26", caller,
         [&](Context& context) {
             // A HI16 relocation, type 5, on a jal cannot describe a call target, so the
             // translation has to stop with nothing logged after function_start.
             reference_reloc(N64Relux::reloc_mips_hi16, 0, 0x44)(context);
             context.relocatable_references = true;
         },
         0, false, "function_start caller 0\n",
         "Unsupported reloc type 5 on jal instruction in caller\n"
         "Error in rudareiling caller, clearing output file\n"},
        {"a reference call whose offset is not its symbol's has an addend", caller,
         [&](Context& context) {
             // The relocation's offset is 0x44, while the symbol added below lies at 0x40. The
             // difference of 4 is an addend, and the call is refused instead of being sent to the
             // symbol's start.
             reference_reloc(N64Relux::reloc_mips_26, 0, 0x44)(context);
             // With trust on, the first row passes the offset through without any reference symbol
             // to check it against; turning it off makes the translator compare the two.
             context.trust_reference_offsets = false;
             // Becomes reference symbol 0, the one the relocation names through the default symbol
             // argument.
             context.reference_symbols.push_back({"game_function", 0, 0x40, true});
         },
         0, false, "function_start caller 0\n",
         "Function caller uses a MIPS_R_26 addend, which is not supported yet\n"
         "Error in rudareiling caller, clearing output file\n"},
        {"a reference call at its symbol's offset", caller,
         [&](Context& context) {
             reference_reloc(N64Relux::reloc_mips_26, 0, 0x44)(context);
             context.trust_reference_offsets = false;
             // Here the symbol's offset equals the relocation's, 0x44 - 0x44 = 0, so there is no
             // addend and the same call goes through.
             context.reference_symbols.push_back({"game_function", 0, 0x44, true});
         },
         0, true,
         "function_start caller 0\n"
         "call_reference_symbol section=0 symbol=0 offset=0x44\n"
         "goto after_0\n"
         "label after_0\n"
         "return 0\n"
         "function_end\n"},
        {"one fixed function at the target is called by index", caller,
         [](Context& context) { add_fixed_function(context, 0x80001044); }, 0, true,
         "function_start caller 0\n"
         "call 1\n"
         "goto after_0\n"
         "label after_0\n"
         "return 0\n"
         "function_end\n"},
        {"two fixed functions at the target are found at run time", caller,
         [](Context& context) {
             // Two functions at one address leave two indices, 1 and 2, in the map entry. The jal
             // alone cannot tell which is meant, so the expected call looks the address up at run
             // time instead of picking the first.
             add_fixed_function(context, 0x80001044);
             add_fixed_function(context, 0x80001044);
         },
         0, true,
         "function_start caller 0\n"
         "call_lookup 0x80001044\n"
         "goto after_0\n"
         "label after_0\n"
         "return 0\n"
         "function_end\n",
         "[Info] Ambiguous jal target 0x80001044 in function caller, falling back to function lookup\n"},
        {"every call through the lookup", caller, [](Context& context) { context.lookup_all_calls = true; }, 0, true,
         "function_start caller 0\n"
         "call_lookup 0x80001044\n"
         "goto after_0\n"
         "label after_0\n"
         "return 0\n"
         "function_end\n"},
        {"no function at the target", caller, nullptr, 0, false, "function_start caller 0\n",
         "No function found for jal target: 0x80001044\n"
         "Error in rudareiling caller, clearing output file\n"},
        {"a j to another function is a tail call",
         {{"tail", {j(kBase + 8), addiu(a0, a0, 1)}}, {"target", {jr(ra), nop()}}},
         nullptr,
         0,
         true,
         "function_start tail 0\n"
         "binary Add32 Rt(4) = Rs(4), ImmS16(1)\n"
         "call 1\n"
         "return 0\n"
         "binary Add32 Rt(4) = Rs(4), ImmS16(1)\n"
         "function_end\n",
         "",
         "[Info] Tail call in tail to 0x80800008\n"},
        {"a j to no function fails",
         {{"jumper", {j(0x80100000), nop()}}},
         nullptr,
         0,
         false,
         "function_start jumper 0\n",
         "Unhandled branch in jumper at 0x80800000 to 0x80100000\n"
         "Error in rudareiling jumper, clearing output file\n"},
        {"a branch to another function's start is a tail call in the body",
         {{"brancher", {beq(a0, a1, 3), nop(), jr(ra), nop()}}, {"target", {jr(ra), nop()}}},
         nullptr,
         0,
         true,
         "function_start brancher 0\n"
         "branch_condition Equal Rs(4), Rt(5)\n"
         "call 1\n"
         "return 0\n"
         "branch_close\n"
         "return 0\n"
         "function_end\n",
         "",
         "Tail call in brancher to 0x80800010\n"},
        {"jr through a register that holds no table entry is an indirect tail call",
         {{"indirect", {jr(t9), addiu(a0, a0, 1)}}},
         nullptr,
         0,
         true,
         "function_start indirect 0\n"
         "binary Add32 Rt(4) = Rs(4), ImmS16(1)\n"
         "call_by_register 25\n"
         "return 0\n"
         "binary Add32 Rt(4) = Rs(4), ImmS16(1)\n"
         "function_end\n",
         "",
         "[Info] Indirect tail call in indirect\n"},
        {"jalr through ra returns to its after label",
         {{"register_call", {jalr(ra, t9), nop(), jr(ra), nop()}}},
         nullptr,
         0,
         true,
         "function_start register_call 0\n"
         "call_by_register 25\n"
         "goto after_0\n"
         "label after_0\n"
         "return 0\n"
         "function_end\n"},
        {"jalr with another link register fails",
         {{"register_call", {jalr(a0, t9), nop()}}},
         nullptr,
         0,
         false,
         "function_start register_call 0\n",
         "Invalid return address reg for jalr: f4\n"
         "Error in rudareiling register_call, clearing output file\n"},
    });
}

// The other special instructions, the floating-point checks and what fails as unhandled.
TEST(InstructionTranslation, SpecialInstructionsAndChecks) {
    // The floating-point row fixes an order: register checks first, then NaN checks, then the
    // operation. The destination gets a register check but no NaN check, so add_s(0, 2, 4) checks
    // registers 0, 2 and 4 but only the values of 2 and 4. Loads, stores and the compare have no
    // NaN check, and the lwc1 to odd register 3 has no register check either. The bc1t at
    // 0x8080001C goes to 0x80800020 + 4 = 0x80800024. In the last row the slot fails before its
    // jump is emitted, so no return is logged.
    run_cases({
        {"syscall returns after the call; break reports",
         {{"system", {syscall(), break_(), jr(ra), nop()}}},
         nullptr,
         0,
         true,
         "function_start system 0\n"
         "syscall 0x80800000\n"
         "return 0\n"
         "break 0x80800004\n"
         "return 0\n"
         "function_end\n"},
        {"multiply and divide go to hi and lo",
         {{"muldiv", {mult(a0, a1), div(a2, a3), mfhi(v0), jr(ra), nop()}}},
         nullptr,
         0,
         true,
         "function_start muldiv 0\n"
         "muldiv mult 4 5\n"
         "muldiv div 6 7\n"
         "unary None Rd(2) = Hi\n"
         "return 0\n"
         "function_end\n"},
        {"subu from r0 arrives as negu",
         {{"negate", {subu(v0, zero, a0), jr(ra), nop()}}},
         nullptr,
         0,
         true,
         "function_start negate 0\n"
         "binary Sub32 Rd(2) = Rs(0), Rt(4)\n"
         "return 0\n"
         "function_end\n"},
        {"floating-point operations carry their FR and NaN checks",
         {{"float",
           {add_s(0, 2, 4), neg_s(6, 8), mul_d(0, 2, 4), ldc1(2, 8, sp), sdc1(2, 16, sp), lwc1(3, 4, a0), c_lt_s(2, 4),
            bc1t(1), nop(), jr(ra), nop()}}},
         nullptr,
         0,
         true,
         "function_start float 0\n"
         "check_fr 0\n"
         "check_fr 2\n"
         "check_fr 4\n"
         "check_nan 2 single\n"
         "check_nan 4 single\n"
         "binary AddFloat Fd(0) = Fs(2), Ft(4)\n"
         "check_fr 6\n"
         "check_fr 8\n"
         "check_nan 8 single\n"
         "unary NegateFloat Fd(6) = Fs(8)\n"
         "check_fr 0\n"
         "check_fr 2\n"
         "check_fr 4\n"
         "check_nan 2 double\n"
         "check_nan 4 double\n"
         "binary MulDouble FdDouble(0) = FsDouble(2), FtDouble(4)\n"
         "check_fr 2\n"
         "binary LD FtU64(2) = Rs(29), ImmS16(8)\n"
         "check_fr 2\n"
         "store SDC1 FtU64(2) at Rs(29) + 16\n"
         "binary LW FtU32L(3) = Rs(4), ImmS16(4)\n"
         "check_fr 2\n"
         "check_fr 4\n"
         "binary LessFloat Cop1cs = Fs(2), Ft(4)\n"
         "branch_condition NotEqual Cop1cs, Zero\n"
         "goto L_80800024\n"
         "branch_close\n"
         "label L_80800024\n"
         "return 0\n"
         "function_end\n"},
        {"sync is unhandled",
         {{"unhandled", {sync(), jr(ra), nop()}}},
         nullptr,
         0,
         false,
         "function_start unhandled 0\n",
         "Unhandled instruction: sync\n"
         "Error in rudareiling unhandled, clearing output file\n"},
        {"trunc.l.s is in no table",
         {{"unhandled", {trunc_l_s(0, 2), jr(ra), nop()}}},
         nullptr,
         0,
         false,
         "function_start unhandled 0\n",
         "Unhandled instruction: trunc.l.s\n"
         "Error in rudareiling unhandled, clearing output file\n"},
        {"movz is unhandled",
         {{"unhandled", {movz(v0, a0, a1), jr(ra), nop()}}},
         nullptr,
         0,
         false,
         "function_start unhandled 0\n",
         "Unhandled instruction: movz\n"
         "Error in rudareiling unhandled, clearing output file\n"},
        {"a failing delay slot fails its jump",
         {{"slot", {jr(ra), sync()}}},
         nullptr,
         0,
         false,
         "function_start slot 0\n",
         "Unhandled instruction: sync\n"
         "Error in rudareiling slot, clearing output file\n"},
    });
}

// Calls into the job's own section where no function starts create static
// functions, whose addresses the caller collects per section.
TEST(InstructionTranslation, CallsToNoFunctionInTheSectionNameAStaticFunction) {
    // Both calls go to kBase + 20, the last of the caller's six words. That is inside the section
    // but not the start of a function, so the translator makes up a name from the section index
    // and the address: 20 is 0x14, which gives static_0_80800014.
    Context context = make_context({{"caller", {jal(kBase + 20), nop(), jal(kBase + 20), nop(), jr(ra), nop()}}});
    const Translation result = translate(context, 0);
    // An ASSERT, because after a failed translation the log and list checks below would only add
    // noise.
    ASSERT_TRUE(result.ok) << result.err;
    EXPECT_EQ(result.log,
              "function_start caller 0\n"
              "named_call static_0_80800014\n"
              "goto after_0\n"
              "label after_0\n"
              "named_call static_0_80800014\n"
              "goto after_1\n"
              "label after_1\n"
              "return 0\n"
              "function_end\n");
    // Has to stop the test on a mismatch, since the next line reads element 0.
    ASSERT_EQ(result.static_functions.size(), 1u);
    // The address is recorded once for each call and not once for each function, so two calls
    // leave it twice. Code that reads the lists has to expect duplicates.
    EXPECT_EQ(result.static_functions[0], (std::vector<uint32_t>{kBase + 20, kBase + 20}));

    // The live translation passes no lists: the call fails instead of writing outside them.
    const Translation live = translate(context, 0, StaticLists::None);
    // translate() takes the context by const reference, so this second run starts from the same
    // state and the missing lists are the only difference.
    EXPECT_FALSE(live.ok);
    EXPECT_EQ(live.err,
              "Function caller calls 0x80800014, where no function starts, and no static function list was given "
              "for section 0\n"
              "Error in rudareiling caller, clearing output file\n");
}

// What the translator writes on the text stream: the trace line, hook text and
// one indentation unit before each generator call.
TEST(FunctionTranslation, TextStreamCarriesTraceHooksAndIndentation) {
    Context context = make_context({{"hooked", {addiu(v0, zero, 1), jr(ra), nop()}}});
    // Accounts for the TRACE_ENTRY() line, which comes ahead of the hook at the function's start.
    context.trace_entries = true;
    // Key -1 stands for the function's start, ahead of its first instruction, which has index 0.
    context.functions[0].text_hooks[-1] = "// at the start";
    // Hook keys count instructions, not bytes: 1 is the jr ra, at kBase + 4.
    context.functions[0].text_hooks[1] = "// before the return";
    const Translation result = translate(context, 0);
    ASSERT_TRUE(result.ok);
    // Generators write their own lines; the stream holds only the driver's
    // units, the hooks and the nop's blank line.
    EXPECT_EQ(result.text,
              "    TRACE_ENTRY()\n"
              "    // at the start\n"
              "        "  // addiu: the unit before its comment, the one before its operation
              "    // before the return\n"
              "    "    // jr ra: its comment
              "    \n"  // the delay slot nop: its comment, its blank line
              "    "    // the return
              "    \n"  // the nop in line
    );                  // the nop in line
}

// A function index or section index the context does not have is refused
// before anything is emitted.
TEST(FunctionTranslation, RefusesFunctionsTheContextDoesNotHave) {
    Context context = make_context({{"only", {jr(mips::ra), nop()}}});
    // Valid indices end at 0 here, so 1 is the first one past the end and would catch a bound that
    // is off by one.
    const Translation past = translate(context, 1);
    EXPECT_FALSE(past.ok);
    // Not even function_start may be logged, unlike failures inside a body, which leave at least
    // that line.
    EXPECT_EQ(past.log, "");
    // The whole stream is compared, so this refusal is not followed by the "Error in rudareiling"
    // line that failures inside a function end with.
    EXPECT_EQ(past.err, "Function index 1 is past the 1 functions of the context\n");

    // The function index is valid now, but its section is not: the context has only section 0.
    // translate() also makes just one static function list, so using 3 unchecked would reach past
    // that as well.
    context.functions[0].section_index = 3;
    const Translation no_section = translate(context, 0);
    EXPECT_FALSE(no_section.ok);
    EXPECT_EQ(no_section.log, "");
    EXPECT_EQ(no_section.err, "Function only lies in section 3, but only 1 sections exist\n");
}

}  // namespace
}  // namespace n64relux_test
