// A mod built by the MIPS cross compiler: its binary and symbol file (written
// by phc-mod-from-elf through the library's writer) are read back and every
// function is translated; calls, game references, tail calls, jump tables,
// relocated data and floating-point code give the call sequences they must.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "N64Relux/N64Relux.h"
#include "tests/N64Relux/RecordingGenerator.h"
#include "tests/N64Relux/TranslationHarness.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/TempFolder.h"

namespace n64relux_test {
namespace {

using N64Relux::Context;

// Loads the built mod afresh for each test. The tests compare two views of a function: the call
// log that translate() records, and the jump tables that tables_of() gets from the analysis alone.
class GccMod : public testing::Test {
protected:
    void SetUp() override {
        const std::string folder = PHC_GCC_MOD_DIR;
        if (folder.empty()) {
            PHC_PEER_MISSING("the MIPS cross compiler is missing (scripts/setup --tests)");
        }
        N64Relux::live_rudareiler_init();
        const std::vector<uint8_t> symbols = phc::test::TempFolder::read_file(folder + "/mod_syms.bin");
        binary_ = phc::test::TempFolder::read_file(folder + "/mod_binary.bin");
        ASSERT_FALSE(symbols.empty());
        // Whatever the parser prints is held back and shown only in the failure message of the
        // check on its result.
        testing::internal::CaptureStdout();
        const N64Relux::ModSymbolsError result = N64Relux::parse_mod_symbols(symbols, binary_, {{0x1000, 0}}, context_);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, N64Relux::ModSymbolsError::Ok) << out;
        // What the mod manager does before translating a mod.
        context_.binary = binary_;
        context_.relocatable_references = true;
        // Tests ask for functions by name while the library works with indices, so the exported
        // names are mapped here. The mod exports each of its 13 functions, as the first test
        // checks by count and name.
        for (const size_t index : context_.exported_funcs) {
            index_of_[context_.functions[index].name] = index;
        }
    }

    // at() throws for a name the mod doesn't export, so a misspelt name fails the test instead of
    // quietly picking function 0.
    size_t index(const std::string& name) const { return index_of_.at(name); }

    Translation translate_named(const std::string& name) const { return translate(context_, index(name)); }

    // Runs the analysis without a generator. It reads the table words from context_.binary, so it
    // depends on SetUp having put the binary there.
    N64Relux::FunctionStats tables_of(const std::string& name) const {
        const N64Relux::Function& function = context_.functions[index(name)];
        std::vector<rabbitizer::InstructionCpu> instructions;
        for (size_t i = 0; i < function.words.size(); i++) {
            // The words are stored big-endian and swapped for the decoder. Each instruction also
            // needs its own address, since branch targets and the recorded table addresses derive
            // from it: word 3 of a function at 0x80800000 decodes at 0x8080000C.
            instructions.emplace_back(__builtin_bswap32(function.words[i]),
                                      function.vram + 4 * static_cast<uint32_t>(i));
        }
        N64Relux::FunctionStats stats;
        // EXPECT and not ASSERT, because an ASSERT can't return from a function that has a result.
        EXPECT_TRUE(N64Relux::analyze_function(context_, function, instructions, stats));
        return stats;
    }

    Context context_;
    std::vector<uint8_t> binary_;
    std::map<std::string, size_t> index_of_;
};

// getline drops the line breaks and yields no empty line after the final one, so the last element
// is the last logged call. An empty log gives an empty vector.
std::vector<std::string> lines_of(const std::string& log) {
    std::vector<std::string> lines;
    std::stringstream stream(log);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Compares whole lines, so "goto after_1" doesn't count "goto after_10", and "call 1" doesn't
// count a call to function 12.
size_t count_lines(const std::string& log, const std::string& line) {
    size_t count = 0;
    for (const std::string& each : lines_of(log)) {
        count += each == line ? 1 : 0;
    }
    return count;
}

bool has_line_starting(const std::string& log, const std::string& start) {
    for (const std::string& line : lines_of(log)) {
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test. Callers use it where the rest of the line, such as an offset or a register, is
        // left open.
        if (line.rfind(start, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The protocol every translated function keeps: framed by start and end, each
// label placed once, every goto to a placed label, conditions closed, and each
// switch followed by its cases in order, its error path and its close.
void expect_well_formed(const std::string& log) {
    const std::vector<std::string> lines = lines_of(log);
    // front() and back() need a line to exist. The ASSERT leaves this helper alone; the calling
    // test goes on with its next function.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front().rfind("function_start ", 0), 0u);
    EXPECT_EQ(lines.back(), "function_end");
    // Labels and jump targets are gathered in one pass and compared after it, because a goto may
    // come before the label it names.
    std::set<std::string> labels;
    std::vector<std::string> gotos;
    int open_conditions = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string& line = lines[i];
        if (line.rfind("label ", 0) == 0) {
            EXPECT_TRUE(labels.insert(line.substr(6)).second) << "placed twice: " << line;
        } else if (line.rfind("goto ", 0) == 0) {
            gotos.push_back(line.substr(5));
        } else if (line.rfind("branch_condition ", 0) == 0) {
            // The count must be 0 at each opening, so conditions can't nest; the check after the
            // loop finds one that was never closed.
            EXPECT_EQ(open_conditions, 0) << "nested condition at line " << i;
            open_conditions++;
        } else if (line == "branch_close") {
            open_conditions--;
        } else if (line.rfind("switch 0x", 0) == 0) {
            // The 8 is the length of "entries=", and stoul stops at the first character that is no
            // digit. Matching "switch 0x" above keeps the switch_error and switch_close lines out
            // of this branch.
            const size_t entries = std::stoul(line.substr(line.find("entries=") + 8));
            // With 7 entries, the cases 0 to 6 take lines i + 1 to i + 7, the error path line i +
            // 8 and the close line i + 9.
            for (size_t k = 0; k < entries; k++) {
                ASSERT_LT(i + 1 + k, lines.size());
                EXPECT_EQ(lines[i + 1 + k].rfind("case " + std::to_string(k) + " L_", 0), 0u) << lines[i + 1 + k];
                // A case jumps to its label just as a goto does, so its target joins the list
                // checked at the end.
                gotos.push_back(lines[i + 1 + k].substr(lines[i + 1 + k].find("L_")));
            }
            EXPECT_EQ(lines[i + 1 + entries].rfind("switch_error ", 0), 0u);
            EXPECT_EQ(lines[i + 2 + entries], "switch_close");
        }
    }
    EXPECT_EQ(open_conditions, 0);
    for (const std::string& target : gotos) {
        EXPECT_TRUE(labels.contains(target)) << "goto to a label never placed: " << target;
    }
}

TEST_F(GccMod, ReadsBackAsItsSectionsAndExports) {
    // .text, .rodata (jump tables, float constants) and .data.
    ASSERT_EQ(context_.sections.size(), 3u);
    EXPECT_EQ(context_.sections[0].ram_addr, 0x80800000u);
    EXPECT_EQ(context_.functions.size(), 13u);
    EXPECT_EQ(context_.exported_funcs.size(), 13u);
    // The counts above would still hold if a function were renamed; the later tests look these
    // names up, so each is checked here.
    for (const char* name :
         {"helper", "leaf_add", "calls_twice", "calls_game", "tail_calls_helper", "bump_counter", "dense_switch",
          "offset_switch", "two_switches", "scale", "pick_difference", "truncate_float", "from_int"}) {
        EXPECT_TRUE(index_of_.contains(name)) << name;
    }
    // The translations expected further down carry relocations of .text, which would be missing if
    // the symbol file had lost them.
    EXPECT_FALSE(context_.sections[0].relocs.empty());
}

// Walks the functions by index and checks their form, not their content; the tests after it look
// at particular calls. Only stderr has to be empty: a tail call prints an information line to
// stdout.
TEST_F(GccMod, EveryFunctionTranslatesIntoAWellFormedCallSequence) {
    for (size_t i = 0; i < context_.functions.size(); i++) {
        SCOPED_TRACE(context_.functions[i].name);
        const Translation result = translate(context_, i);
        EXPECT_TRUE(result.ok) << result.err;
        EXPECT_EQ(result.err, "");
        expect_well_formed(result.log);
    }
}

TEST_F(GccMod, CallsGoToTheirFunctionsTheGameAndTailCalls) {
    const std::string helper = std::to_string(index("helper"));

    // The addition sits in the delay slot of jr ra, so it takes effect before the return and is
    // logged ahead of it. The translator then emits the same instruction again at its own place in
    // the code, which explains the second copy.
    const Translation leaf = translate_named("leaf_add");
    EXPECT_EQ(leaf.log, "function_start leaf_add " + std::to_string(index("leaf_add")) +
                            "\n"
                            "binary Add32 Rd(2) = Rs(4), Rt(5)\n"
                            "return " +
                            std::to_string(index("leaf_add")) +
                            "\n"
                            "binary Add32 Rd(2) = Rs(4), Rt(5)\n"
                            "function_end\n");

    const Translation twice = translate_named("calls_twice");
    // Each call has its own numbered label to continue at, so two calls in one function need
    // after_0 and after_1, each jumped to once and placed once.
    EXPECT_EQ(count_lines(twice.log, "call " + helper), 2u);
    for (const char* line : {"goto after_0", "label after_0", "goto after_1", "label after_1"}) {
        EXPECT_EQ(count_lines(twice.log, line), 1u) << line;
    }

    // game_add lies at 0x80001000, 0xC00 into the game section at 0x80000400.
    const Translation game = translate_named("calls_game");
    EXPECT_EQ(count_lines(game.log, "call_reference_symbol section=0 symbol=0 offset=0xC00"), 1u) << game.log;

    const Translation tail = translate_named("tail_calls_helper");
    const std::string tail_index = std::to_string(index("tail_calls_helper"));
    // A jump to another function becomes a call followed by a return. The argument's addition is
    // in the jump's delay slot, so it must come before the call for the callee to see it; the copy
    // after the return is the in-line one.
    EXPECT_EQ(tail.log, "function_start tail_calls_helper " + tail_index +
                            "\n"
                            "binary Add32 Rt(4) = Rs(4), ImmS16(2)\n"
                            "call " +
                            helper + "\nreturn " + tail_index +
                            "\n"
                            "binary Add32 Rt(4) = Rs(4), ImmS16(2)\n"
                            "function_end\n");
    EXPECT_EQ(tail.out, "[Info] Tail call in tail_calls_helper to 0x80800000\n");
}

TEST_F(GccMod, DataAccessesCarryTheirRelocations) {
    // counter is the first word of .data (section 2): lui takes its high half,
    // the load and the store its low half.
    const Translation bump = translate_named("bump_counter");
    // The immediates still hold the linked address: 0x8080 << 16 plus 800 is 0x80800320. The
    // relocation beside them says which section and offset that address belongs to, here the start
    // of section 2.
    EXPECT_TRUE(has_line_starting(bump.log, "unary Lui Rt(3) = ImmU16(0x8080) reloc(kind=5 section=2 offset=0x0)"))
        << bump.log;
    EXPECT_TRUE(has_line_starting(bump.log, "binary LW Rt(2) = Rs(3), ImmS16(800) reloc(kind=6 section=2 offset=0x0)"));
    EXPECT_TRUE(has_line_starting(bump.log, "store SW Rt(2) at Rs(3) + 800 reloc(kind=6 section=2 offset=0x0)"));
}

TEST_F(GccMod, SwitchesBecomeJumpTablesOfTheirCases) {
    const struct {
        const char* name;
        std::vector<size_t> entries;
    } cases[] = {{"dense_switch", {7}}, {"offset_switch", {8}}, {"two_switches", {5, 6}}};
    const N64Relux::Section& rodata = context_.sections[1];
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // The analysis supplies the expected address and targets, and the translation's log must
        // name the same ones, so no address of the compiled code is written into the test.
        const N64Relux::FunctionStats stats = tables_of(test_case.name);
        ASSERT_EQ(stats.jump_tables.size(), test_case.entries.size());
        const Translation result = translate_named(test_case.name);
        for (size_t t = 0; t < stats.jump_tables.size(); t++) {
            const N64Relux::JumpTable& table = stats.jump_tables[t];
            EXPECT_EQ(table.targets.size(), test_case.entries[t]);
            // The tables lie in .rodata, found from the lui/addiu pair of the code.
            EXPECT_GE(table.address, rodata.ram_addr);
            // The upper bound is exclusive: an address equal to it would already lie past .rodata.
            EXPECT_LT(table.address, rodata.ram_addr + rodata.size);
            char line[64];
            // The text stops at "reg=", leaving open which register the compiler chose for the
            // index.
            std::snprintf(line, sizeof line, "switch 0x%08X reg=", table.address);
            EXPECT_TRUE(has_line_starting(result.log, line)) << result.log;
            for (const uint32_t target : table.targets) {
                std::snprintf(line, sizeof line, "label L_%08X", target);
                // Cases may share a target, yet its label is still placed once, so the count is 1
                // for each entry of the table.
                EXPECT_EQ(count_lines(result.log, line), 1u) << line;
            }
        }
        EXPECT_EQ(count_lines(result.log, "switch_close"), test_case.entries.size());
    }
    // The entry load reads the entry's address: lw v0, 0(v0) becomes addiu.
    const Translation dense = translate_named("dense_switch");
    EXPECT_EQ(count_lines(dense.log, "binary Add32 Rt(2) = Rs(2), ImmS16(0)"), 1u) << dense.log;
    // The addend has to be saved before the jump, as the generated switch selects its case from
    // that saved value.
    EXPECT_TRUE(has_line_starting(dense.log, "jtbl_addend "));
}

TEST_F(GccMod, FloatingPointCodeCarriesItsChecks) {
    const Translation scale = translate_named("scale");
    EXPECT_EQ(count_lines(scale.log, "binary MulFloat Fd(12) = Fs(12), Ft(14)"), 1u) << scale.log;
    // mul.s once, add.s in the return's delay slot and again in line.
    EXPECT_EQ(count_lines(scale.log, "check_nan 12 single"), 3u);
    EXPECT_TRUE(has_line_starting(scale.log, "binary LW FtU32L(0) = Rs(2), ImmS16("));
    // Section 1 is .rodata, where the compiler put the float constant. The prefix ends before the
    // offset, so the constant may move within the section.
    EXPECT_TRUE(has_line_starting(scale.log, "unary Lui Rt(2) = ImmU16(0x8080) reloc(kind=5 section=1 "));

    const Translation pick = translate_named("pick_difference");
    EXPECT_EQ(count_lines(pick.log, "binary LessDouble Cop1cs = FsDouble(12), FtDouble(14)"), 1u) << pick.log;
    // The comparison sets the condition flag and the branch is taken when the flag equals zero,
    // that is, when Fs was not less than Ft.
    EXPECT_TRUE(has_line_starting(pick.log, "branch_condition Equal Cop1cs, Zero"));

    const Translation truncate = translate_named("truncate_float");
    // The truncated integer first lands as raw bits in f0, and the move below carries it to v0
    // sign-extended from 32 bits.
    EXPECT_EQ(count_lines(truncate.log, "unary TruncateWFromS FdU32L(0) = Fs(12)"), 1u) << truncate.log;
    EXPECT_EQ(count_lines(truncate.log, "unary ToInt32 Rt(2) = FsU32L(0)"), 1u);
}

// The two tools end to end: phc-mod-pack makes a mod folder of the ELF (the
// folder and its parent made, as neither is there yet), and phc-mod-run runs
// its functions translated by the live generator.
TEST_F(GccMod, ToolsPackAndRunTheModsFunctions) {
    const std::string folder = PHC_GCC_MOD_DIR;
    phc::test::TempFolder parent;
    const std::filesystem::path out = parent.path() / "new" / "mod";
    const phc::test::ChildResult packed = phc::test::run_child(
        {phc::test::from_test_program("phc-mod-pack"), "--elf", folder + "/mod.elf", "--out", out.string()});
    // The runs below all read the packed folder, so nothing further makes sense if packing failed.
    ASSERT_EQ(packed.exit_code, 0) << packed.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(out / "mod_binary.bin"));
    // v0 is printed as the full 64-bit register, so a negative 32-bit result shows its sign
    // extension: -1 is sixteen f digits and -19 ends in ed.
    const struct {
        const char* function;
        std::vector<std::string> args;
        const char* v0;
    } rows[] = {
        {"dense_switch", {"0", "10", "0", "0"}, "v0 0x000000000000000a"},
        {"dense_switch", {"3", "1", "0", "0"}, "v0 0x0000000000000054"},
        {"dense_switch", {"9", "5", "0", "0"}, "v0 0xffffffffffffffff"},
        {"offset_switch", {"17", "9", "0", "0"}, "v0 0x0000000000000051"},
        {"offset_switch", {"12", "0", "0", "0"}, "v0 0xffffffffffffffed"},
        {"calls_twice", {"5", "0", "0", "0"}, "v0 0x0000000000000023"},
    };
    // Each row starts a new process, so memory changed by one function can't reach the next row.
    for (const auto& row : rows) {
        std::vector<std::string> command = {
            phc::test::from_test_program("phc-mod-run"), "--mod", out.string(), "--function", row.function, "--args"};
        command.insert(command.end(), row.args.begin(), row.args.end());
        const phc::test::ChildResult ran = phc::test::run_child(command);
        ASSERT_EQ(ran.exit_code, 0) << row.function << ran.err;
        const std::vector<std::string> lines = phc::test::lines_of(ran.out);
        // An ASSERT, because lines[0] and lines[5] are read right after it.
        ASSERT_EQ(lines.size(), 6u) << ran.out;
        EXPECT_EQ(lines[0], row.v0) << row.function;
        // Only the label of the memory hash is checked; its value is left open.
        EXPECT_EQ(lines[5].rfind("rdram_xxh3 0x", 0), 0u);
    }
    // A call out of the mod that nothing binds ends with a clear message and exit 2.
    const phc::test::ChildResult unbound = phc::test::run_child(
        {phc::test::from_test_program("phc-mod-run"), "--mod", out.string(), "--function", "calls_game"});
    EXPECT_EQ(unbound.exit_code, 2);
    EXPECT_NE(unbound.err.find("cannot be bound"), std::string::npos) << unbound.err;
    // This mode is given no function name and runs none; it prints the mod as C, in which the
    // helper's signature must appear.
    const phc::test::ChildResult text =
        phc::test::run_child({phc::test::from_test_program("phc-mod-run"), "--mod", out.string(), "--c-text"});
    EXPECT_NE(text.out.find("RELUX_FUNC void helper(uint8_t* rdram, relux_context* ctx) {"), std::string::npos);
}

}  // namespace
}  // namespace n64relux_test
