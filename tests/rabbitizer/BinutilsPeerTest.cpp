// The decoder against the MIPS cross binutils: every mnemonic with random
// operands is assembled by mips-linux-gnu-as for the VR4300 and each word's
// decoded fields are compared with what mips-linux-gnu-objdump prints for it;
// a sweep of the opcode, SPECIAL, REGIMM and COP1 fields compares which words
// are instructions at all.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "rabbitizer/Rabbitizer.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/PeerTools.h"
#include "tests/fixtures/TempFolder.h"

namespace {

using rabbitizer::InstructionCpu;
using rabbitizer::OperandFormat;
using Id = rabbitizer::InstrId::UniqueId;

// Checks the decoder against binutils in two ways. The first test writes random assembly with
// random_operands, assembles it, and has expect_fields compare each decoded word with the line
// objdump_lines parsed for it. The second builds words field by field, disassembles them as raw
// binary and compares validity and names. Both match words and lines by index, so the order of
// instructions must stay the same from source to output. Both also set the decoder's global
// configuration before decoding, and both need the two tool paths to be set.
bool tools_present() { return std::string(PHC_MIPS_AS).size() > 0 && std::string(PHC_MIPS_OBJDUMP).size() > 0; }

// One disassembled line of objdump: address, word, mnemonic, operand tokens.
struct ObjdumpLine {
    uint32_t address;
    uint32_t word;
    std::string mnemonic;
    // Split at commas only, so a memory operand such as "8(sp)" stays one token.
    std::vector<std::string> operands;
};

std::vector<ObjdumpLine> objdump_lines(const std::string& output) {
    std::vector<ObjdumpLine> lines;
    // Address, colon, tab, eight hex digits, space, tab, mnemonic, and then operands after another
    // tab if there are any.
    static const std::regex kLine(R"(^\s*([0-9a-f]+):\t([0-9a-f]{8}) \t(\S+)(?:\t(.*))?$)");
    for (const std::string& text : phc::test::lines_of(output)) {
        std::smatch match;
        if (!std::regex_match(text, match, kLine)) {
            // File headers, section titles, label lines and blank lines do not match and are
            // dropped, which leaves one entry per disassembled word.
            continue;
        }
        ObjdumpLine line;
        line.address = static_cast<uint32_t>(std::stoul(match[1], nullptr, 16));
        line.word = static_cast<uint32_t>(std::stoul(match[2], nullptr, 16));
        line.mnemonic = match[3];
        // Without operands the fourth group is empty and the loop adds nothing. "t0,t1,-5" gives
        // three tokens.
        std::stringstream operands(match[4]);
        for (std::string token; std::getline(operands, token, ',');) {
            line.operands.push_back(token);
        }
        lines.push_back(line);
    }
    return lines;
}

std::string run_tool(const std::vector<std::string>& arguments) {
    const phc::test::ChildResult result = phc::test::run_child(arguments);
    if (result.exit_code != 0) {
        // Records the failure but does not stop the test. The output is still returned, and the
        // callers' checks on the number of lines catch output that is too short.
        ADD_FAILURE() << arguments[0] << " failed:\n" << result.err << result.out;
    }
    return result.out;
}

// objdump's register names back to numbers.
int gpr_number(const std::string& name) {
    // Built on the first call from the decoder's own register names and kept for later calls.
    static const std::map<std::string, int> kNumbers = [] {
        std::map<std::string, int> numbers;
        for (int i = 0; i < 32; i++) {
            numbers[rabbitizer::Registers::Cpu::gpr_o32_name(i)] = i;
        }
        // objdump prints s8 for register 30, so that spelling is accepted beside the decoder's
        // name for it.
        numbers["s8"] = 30;
        return numbers;
    }();
    const auto found = kNumbers.find(name);
    // An unknown name gives -1, which no five-bit register field can equal, so the comparison
    // fails instead of passing by chance.
    return found == kNumbers.end() ? -1 : found->second;
}

// Base 0 takes both forms objdump prints, signed decimal and hex with "0x".
int64_t number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 0); }

// A branch or jump target: hex, with or without "0x", maybe followed by " <label>".
int64_t target(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 16); }

// "$f12" gives 12; text without the "$f" prefix gives -1, which matches no register.
int fpr_number(const std::string& text) { return text.rfind("$f", 0) == 0 ? std::atoi(text.c_str() + 2) : -1; }

// "$5", and the control registers objdump names.
int coprocessor_number(const std::string& text) {
    if (text == "c1_fir")
        return 0;
    if (text == "c1_fcsr")
        return 31;
    // The numeric form is what objdump prints for COP0 registers here, because both tests ask for
    // cp0-names=numeric. Anything else becomes -1.
    return text.rfind("$", 0) == 0 ? std::atoi(text.c_str() + 1) : -1;
}

// "offset(base)" as (offset, base register).
std::pair<int64_t, int> offset_base(const std::string& text) {
    const size_t open = text.find('(');
    // For "-4(sp)" the bracket is at index 2: the text before it gives -4, and the two characters
    // between the brackets give register 29.
    return {number(text.substr(0, open)), gpr_number(text.substr(open + 1, text.size() - open - 2))};
}

// Compares the decoded fields of one word with objdump's operands.
void expect_fields(const InstructionCpu& instruction, const ObjdumpLine& line) {
    const auto& ops = line.operands;
    const int rs = static_cast<int>(instruction.GetO32_rs());
    const int rt = static_cast<int>(instruction.GetO32_rt());
    const int rd = static_cast<int>(instruction.GetO32_rd());
    const int fs = static_cast<int>(instruction.GetO32_fs());
    const int ft = static_cast<int>(instruction.GetO32_ft());
    const int fd = static_cast<int>(instruction.GetO32_fd());
    const auto count = [&](size_t expected) { ASSERT_EQ(ops.size(), expected); };
    // The decoder's own operand format decides how objdump's tokens are read, so a wrong format
    // shows up as a wrong operand count or a field that differs.
    switch (instruction.getOperandFormat()) {
        case OperandFormat::None:
            break;
        case OperandFormat::RdRsRt:
            count(3);
            EXPECT_EQ(gpr_number(ops[0]), rd);
            EXPECT_EQ(gpr_number(ops[1]), rs);
            EXPECT_EQ(gpr_number(ops[2]), rt);
            break;
        case OperandFormat::RdRtRs:
            count(3);
            EXPECT_EQ(gpr_number(ops[0]), rd);
            EXPECT_EQ(gpr_number(ops[1]), rt);
            EXPECT_EQ(gpr_number(ops[2]), rs);
            break;
        case OperandFormat::RdRtSa:
            count(3);
            EXPECT_EQ(gpr_number(ops[0]), rd);
            EXPECT_EQ(gpr_number(ops[1]), rt);
            EXPECT_EQ(number(ops[2]), instruction.Get_sa());
            break;
        case OperandFormat::RdRs:  // jalr: objdump leaves out a link register of ra
            if (ops.size() == 1) {
                // With the link register left out, the single operand is the jump target, and the
                // decoded rd has to be 31.
                EXPECT_EQ(rd, 31);
                EXPECT_EQ(gpr_number(ops[0]), rs);
            } else {
                count(2);
                EXPECT_EQ(gpr_number(ops[0]), rd);
                EXPECT_EQ(gpr_number(ops[1]), rs);
            }
            break;
        case OperandFormat::RdRt:
            count(2);
            EXPECT_EQ(gpr_number(ops[0]), rd);
            EXPECT_EQ(gpr_number(ops[1]), rt);
            break;
        case OperandFormat::RsRt: {
            // The divides name their (zero) destination first.
            const size_t first = ops.size() == 3 ? 1 : 0;
            count(first + 2);
            EXPECT_EQ(gpr_number(ops[first]), rs);
            EXPECT_EQ(gpr_number(ops[first + 1]), rt);
            break;
        }
        case OperandFormat::RsRtCode:
            ASSERT_GE(ops.size(), 2u);
            EXPECT_EQ(gpr_number(ops[0]), rs);
            EXPECT_EQ(gpr_number(ops[1]), rt);
            // objdump leaves out a trap code of zero, so two operands stand for code 0.
            EXPECT_EQ(ops.size() == 3 ? number(ops[2]) : 0, instruction.Get_code());
            break;
        case OperandFormat::Rs:
            count(1);
            EXPECT_EQ(gpr_number(ops[0]), rs);
            break;
        case OperandFormat::Rd:
            count(1);
            EXPECT_EQ(gpr_number(ops[0]), rd);
            break;
        case OperandFormat::Code20:
            // A zero code is not printed here either, so an empty operand list means 0.
            EXPECT_EQ(ops.empty() ? 0 : number(ops[0]), instruction.Get_code());
            break;
        case OperandFormat::Code10x2: {
            const int64_t high = ops.empty() ? 0 : number(ops[0]);
            const int64_t low = ops.size() > 1 ? number(ops[1]) : 0;
            // The 20-bit code is printed as two ten-bit halves, with missing ones read as zero.
            // "1,2" becomes 1 * 1024 + 2 = 1026.
            EXPECT_EQ((high << 10) | low, instruction.Get_code());
            break;
        }
        case OperandFormat::RtRsImm:
        case OperandFormat::RtRsUimm:
            count(3);
            EXPECT_EQ(gpr_number(ops[0]), rt);
            EXPECT_EQ(gpr_number(ops[1]), rs);
            // One check serves signed and unsigned immediates, since getProcessedImmediate has to
            // return the value already extended the way the instruction uses it.
            EXPECT_EQ(number(ops[2]), instruction.getProcessedImmediate());
            break;
        case OperandFormat::RtUimm:
            count(2);
            EXPECT_EQ(gpr_number(ops[0]), rt);
            EXPECT_EQ(number(ops[1]), instruction.getProcessedImmediate());
            break;
        case OperandFormat::RsImm:
            count(2);
            EXPECT_EQ(gpr_number(ops[0]), rs);
            EXPECT_EQ(number(ops[1]), instruction.getProcessedImmediate());
            break;
        case OperandFormat::RtOffsetBase:
        case OperandFormat::FtOffsetBase:
        case OperandFormat::Cop2tOffsetBase:
        case OperandFormat::OpOffsetBase:
        case OperandFormat::HintOffsetBase: {
            count(2);
            // The five formats differ only in how the first operand is written; the offset and
            // base after it are checked in common.
            const OperandFormat format = instruction.getOperandFormat();
            if (format == OperandFormat::RtOffsetBase) {
                EXPECT_EQ(gpr_number(ops[0]), rt);
            } else if (format == OperandFormat::FtOffsetBase) {
                EXPECT_EQ(fpr_number(ops[0]), ft);
            } else if (format == OperandFormat::Cop2tOffsetBase) {
                EXPECT_EQ(coprocessor_number(ops[0]), instruction.Get_cop2t());
            } else {
                // Covers both the cache operation and the prefetch hint, which are read through
                // the same accessor.
                EXPECT_EQ(number(ops[0]), instruction.Get_op());
            }
            const auto [offset, base] = offset_base(ops[1]);
            EXPECT_EQ(offset, instruction.getProcessedImmediate());
            EXPECT_EQ(base, rs);
            break;
        }
        case OperandFormat::RsRtLabel:
            count(3);
            EXPECT_EQ(gpr_number(ops[0]), rs);
            EXPECT_EQ(gpr_number(ops[1]), rt);
            // objdump prints an absolute address, not a displacement, so this holds only if the
            // instruction was built with the address of its line.
            EXPECT_EQ(target(ops[2]), instruction.getBranchVramGeneric());
            break;
        case OperandFormat::RsLabel:
            count(2);
            EXPECT_EQ(gpr_number(ops[0]), rs);
            EXPECT_EQ(target(ops[1]), instruction.getBranchVramGeneric());
            break;
        case OperandFormat::Label:
        case OperandFormat::Target:
            count(1);
            // Branches and absolute jumps share this check, as getBranchVramGeneric answers for
            // both.
            EXPECT_EQ(target(ops[0]), instruction.getBranchVramGeneric());
            break;
        case OperandFormat::RtCop0d:
            count(2);
            EXPECT_EQ(gpr_number(ops[0]), rt);
            // The printed register is a plain number, so it is compared with the field and not
            // with a name.
            EXPECT_EQ(coprocessor_number(ops[1]), static_cast<int>(instruction.Get_cop0d()));
            break;
        case OperandFormat::RtFs:
            count(2);
            EXPECT_EQ(gpr_number(ops[0]), rt);
            EXPECT_EQ(fpr_number(ops[1]), fs);
            break;
        case OperandFormat::RtCop1cs:
            count(2);
            EXPECT_EQ(gpr_number(ops[0]), rt);
            // Here objdump uses names for two of the control registers, which coprocessor_number
            // turns back into 0 and 31.
            EXPECT_EQ(coprocessor_number(ops[1]), static_cast<int>(instruction.Get_cop1cs()));
            break;
        case OperandFormat::RtCop2d:
            count(2);
            EXPECT_EQ(gpr_number(ops[0]), rt);
            EXPECT_EQ(coprocessor_number(ops[1]), instruction.Get_cop2d());
            break;
        case OperandFormat::FdFsFt:
            count(3);
            EXPECT_EQ(fpr_number(ops[0]), fd);
            EXPECT_EQ(fpr_number(ops[1]), fs);
            EXPECT_EQ(fpr_number(ops[2]), ft);
            break;
        case OperandFormat::FdFs:
            count(2);
            EXPECT_EQ(fpr_number(ops[0]), fd);
            EXPECT_EQ(fpr_number(ops[1]), fs);
            break;
        case OperandFormat::FsFt:
            count(2);
            EXPECT_EQ(fpr_number(ops[0]), fs);
            EXPECT_EQ(fpr_number(ops[1]), ft);
            break;
    }
}

// Instructions the VR4300 assembler does not take (MIPS IV prefetch and
// conditional moves), the SN64 divide ids and the folds.
bool assemblable(Id id) {
    switch (id) {
        case Id::cpu_invalid:
        case Id::cpu_nop:
        case Id::cpu_pref:
        case Id::cpu_movz:
        case Id::cpu_movn:
        case Id::cpu_sn64_div:
        case Id::cpu_sn64_divu:
            return false;
        default:
            // Folds are other readings of words that belong to real instructions, so there is no
            // separate encoding to assemble for them.
            return !rabbitizer::is_pseudo(id);
    }
}

// Random assembly operands of an instruction, as gas writes them. Registers
// stay off r0, where objdump would print an alias (negu, neg, dli).
std::string random_operands(Id id, std::mt19937& random, size_t index, size_t count) {
    // Gives 0 up to below - 1, so below must not be zero.
    const auto pick = [&](uint32_t below) { return static_cast<uint32_t>(random() % below); };
    // Gives registers 1 to 31.
    const auto gpr = [&]() { return "$" + std::to_string(1 + pick(31)); };
    const auto fpr = [&]() { return "$f" + std::to_string(pick(32)); };
    // Covers the whole signed 16-bit range, -32768 to 32767.
    const auto simm = [&]() { return std::to_string(static_cast<int32_t>(pick(65536)) - 32768); };
    const auto uimm = [&]() { return std::to_string(pick(65536)); };
    // Any line of the source can be the target, before or after the branch. A branch reaches about
    // 32768 instructions either way, so the whole source has to stay shorter than that.
    const auto label = [&]() { return "L" + std::to_string(pick(static_cast<uint32_t>(count))); };
    // Hides the function of the same name above: that one parses the text, this one writes it.
    const auto offset_base = [&]() { return simm() + "(" + gpr() + ")"; };
    (void)index;
    switch (rabbitizer::operand_format(id)) {
        case OperandFormat::None:
            return "";
        case OperandFormat::RdRsRt:
        case OperandFormat::RdRtRs:
            // The language does not fix the order in which the picks in one expression are made,
            // so operands can differ between compilers for the same seed. That does no harm, since
            // the expected values come from objdump and not from a stored list.
            return gpr() + "," + gpr() + "," + gpr();
        case OperandFormat::RdRtSa:
            return gpr() + "," + gpr() + "," + std::to_string(pick(32));
        case OperandFormat::RdRs: {  // jalr: the link register is ra or another, never the target's
            const uint32_t target = 1 + pick(30);
            // Either 31 or a register from 1 to 30 other than the target. For target 5, the sum
            // modulo 30 runs through 5 to 29 and 0 to 3, so the link is 6 to 30 or 1 to 4.
            const uint32_t link = pick(2) == 0 ? 31 : 1 + (target + pick(29)) % 30;
            return "$" + std::to_string(link) + ",$" + std::to_string(target);
        }
        case OperandFormat::RdRt:
            return gpr() + "," + gpr();
        case OperandFormat::RsRt:
            if (id == Id::cpu_div || id == Id::cpu_divu || id == Id::cpu_ddiv || id == Id::cpu_ddivu) {
                return "$0," + gpr() + "," + gpr();  // the real instruction, not the checking macro
            }
            return gpr() + "," + gpr();
        case OperandFormat::RsRtCode:
            // The trap code field has ten bits, hence 0 to 1023.
            return gpr() + "," + gpr() + "," + std::to_string(pick(1024));
        case OperandFormat::Rs:
        case OperandFormat::Rd:
            return gpr();
        case OperandFormat::Code20:
            // This code field has 20 bits and is written as one number.
            return std::to_string(pick(1 << 20));
        case OperandFormat::Code10x2:
            // Two ten-bit halves, which expect_fields joins again.
            return std::to_string(pick(1024)) + "," + std::to_string(pick(1024));
        case OperandFormat::RtRsImm:
            return gpr() + "," + gpr() + "," + simm();
        case OperandFormat::RtRsUimm:
            return gpr() + "," + gpr() + "," + uimm();
        case OperandFormat::RtUimm:
            return gpr() + "," + uimm();
        case OperandFormat::RsImm:
            return gpr() + "," + simm();
        case OperandFormat::RtOffsetBase:
            return gpr() + "," + offset_base();
        case OperandFormat::FtOffsetBase:
            return fpr() + "," + offset_base();
        case OperandFormat::Cop2tOffsetBase:
            // The coprocessor register may be 0, unlike the general registers, because no alias
            // depends on it.
            return "$" + std::to_string(pick(32)) + "," + offset_base();
        case OperandFormat::OpOffsetBase:
        case OperandFormat::HintOffsetBase:
            return std::to_string(pick(32)) + "," + offset_base();
        case OperandFormat::RsRtLabel:
            return gpr() + "," + gpr() + "," + label();
        case OperandFormat::RsLabel:
            return gpr() + "," + label();
        case OperandFormat::Label:
            return label();
        case OperandFormat::Target:
            // A jump holds a 26-bit word index, so the byte address is a multiple of 4 below
            // 0x10000000. The code is linked nowhere and starts at 0, which puts every such
            // address in the same 256 MB region.
            return std::to_string(4 * pick(1 << 26));
        case OperandFormat::RtCop0d:
        case OperandFormat::RtCop1cs:
        case OperandFormat::RtCop2d:
            return gpr() + ",$" + std::to_string(pick(32));
        case OperandFormat::RtFs:
            return gpr() + "," + fpr();
        case OperandFormat::FdFsFt:
            return fpr() + "," + fpr() + "," + fpr();
        case OperandFormat::FdFs:
        case OperandFormat::FsFt:
            return fpr() + "," + fpr();
    }
    // Reached only if the format is none of the values listed above.
    return "";
}

TEST(RabbitizerBinutils, EveryMnemonicWithRandomOperandsDecodesAsObjdumpPrintsIt) {
    if (!tools_present()) {
        PHC_PEER_MISSING("mips-linux-gnu-as and mips-linux-gnu-objdump are missing (scripts/setup --tests)");
    }
    // The configuration is global, so it is put back to its defaults in case something else has
    // changed it.
    rabbitizer::Config::cfg() = rabbitizer::Config::Settings{};
    constexpr int kInstancesPerMnemonic = 12;
    std::vector<Id> ids;
    for (int i = 0; i < rabbitizer::InstrId::kCount; i++) {
        const Id id = static_cast<Id>(i);
        if (assemblable(id)) {
            for (int k = 0; k < kInstancesPerMnemonic; k++) {
                ids.push_back(id);
            }
        }
    }
    // The fixed seed makes a failing run repeatable with the same build.
    std::mt19937 random(4300);
    // From here on the index in ids is also the label number and the line number in the
    // disassembly, so ids must not be reordered or filtered any more.
    std::shuffle(ids.begin(), ids.end(), random);

    // Each source line has to become exactly one word. With noreorder the assembler does not move
    // instructions or fill delay slots, and noat makes it warn about macros that need the at
    // register.
    std::string source = ".set noreorder\n.set noat\n.set mips3\n.text\n";
    for (size_t i = 0; i < ids.size(); i++) {
        // The label carries the line's index, which is how the branch operands refer to it.
        source += "L" + std::to_string(i) + ": " + std::string(rabbitizer::opcode_name(ids[i])) + " " +
                  random_operands(ids[i], random, i, ids.size()) + "\n";
    }
    const phc::test::TempFolder folder;
    phc::test::TempFolder::write_text(folder / "random.s", source);
    // With warnings fatal, a line the assembler only accepts with a complaint fails here and
    // cannot shift the words after it unnoticed.
    run_tool({PHC_MIPS_AS, "-32", "-march=vr4300", "--fatal-warnings", (folder / "random.s").string(), "-o",
              (folder / "random.o").string()});
    // no-aliases makes objdump print the real mnemonic, which is what opcode_name has to match.
    const std::vector<ObjdumpLine> lines = objdump_lines(
        run_tool({PHC_MIPS_OBJDUMP, "-d", "-M", "no-aliases,cp0-names=numeric", (folder / "random.o").string()}));
    // Padding words may follow the code.
    ASSERT_GE(lines.size(), ids.size());

    std::set<Id> seen;
    for (size_t i = 0; i < ids.size(); i++) {
        const ObjdumpLine& line = lines[i];
        // The address is needed as well as the word, because branch and jump targets are worked
        // out from it.
        const InstructionCpu instruction(line.word, line.address);
        SCOPED_TRACE(line.mnemonic + " " + (line.operands.empty() ? "" : line.operands[0]) + "... word " +
                     std::to_string(line.word) + " decoded as " + instruction.disassemble());
        // The id must be the one the source line was written from, which checks the assembler
        // round trip and not just agreement with objdump's text.
        EXPECT_EQ(instruction.getUniqueId(), ids[i]);
        EXPECT_EQ(instruction.getOpcodeName(), line.mnemonic);
        expect_fields(instruction, line);
        seen.insert(instruction.getUniqueId());
    }
    // Guards against a run that passes because too few different instructions were decoded.
    EXPECT_GT(seen.size(), 200u);
}

// Which words of each field's range are instructions, by the decoder and by
// objdump, with every other field zero. The decoder also knows three MIPS IV
// instructions that the VR4300 lacks and objdump refuses for it (pref, movz,
// movn), and does not take the MIPS16 jump jalx that objdump does.
TEST(RabbitizerBinutils, FieldSweepsAgreeOnWhichWordsAreInstructions) {
    if (!tools_present()) {
        PHC_PEER_MISSING("mips-linux-gnu-as and mips-linux-gnu-objdump are missing (scripts/setup --tests)");
    }
    rabbitizer::Config::Settings no_folds;
    // Folding is switched off so that a word is reported as the real instruction, the form that
    // objdump's names are compared with.
    no_folds.pseudos.enablePseudos = false;
    rabbitizer::Config::cfg() = no_folds;

    std::vector<uint32_t> words;
    // The primary opcode is the top six bits.
    for (uint32_t opcode = 0; opcode < 64; opcode++)
        words.push_back(opcode << 26);
    // Opcode 0 is SPECIAL, where the low six bits choose the instruction. Its first word is 0,
    // which the sweep above already contains, so that word is checked twice.
    for (uint32_t function = 0; function < 64; function++)
        words.push_back(function);
    // Opcode 1 is REGIMM, which selects by the rt field at bit 16.
    for (uint32_t rt = 0; rt < 32; rt++)
        words.push_back((1u << 26) | (rt << 16));
    // Opcode 17 is COP1, which selects the move, branch or number format by the field at bit 21.
    for (uint32_t rs = 0; rs < 32; rs++)
        words.push_back((17u << 26) | (rs << 21));
    // The four COP1 number formats: single, double, 32-bit word and 64-bit long. Each is swept
    // over all 64 functions.
    for (const uint32_t format : {16u, 17u, 20u, 21u}) {
        for (uint32_t function = 0; function < 64; function++)
            words.push_back((17u << 26) | (format << 21) | function);
    }
    // Format 8 is the COP1 branch group, where the rt field holds the condition and the likely
    // bit.
    for (uint32_t rt = 0; rt < 32; rt++)
        words.push_back((17u << 26) | (8u << 21) | (rt << 16));

    std::vector<uint8_t> bytes;
    for (const uint32_t word : words) {
        // Most significant byte first, to match the -EB given to objdump: 0x04010000 is written as
        // 04 01 00 00.
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(word >> shift));
    }
    const phc::test::TempFolder folder;
    phc::test::TempFolder::write_file(folder / "sweep.bin", bytes);
    const std::vector<ObjdumpLine> lines =
        objdump_lines(run_tool({PHC_MIPS_OBJDUMP, "-D", "-b", "binary", "-m", "mips:4300", "-EB", "-M",
                                "no-aliases,cp0-names=numeric", (folder / "sweep.bin").string()}));
    // Raw binary input has no padding, so the counts must be equal: 64 + 64 + 32 + 32 + 256 + 32 =
    // 480. A missing line would pair every later word with the wrong text.
    ASSERT_EQ(lines.size(), words.size());

    // objdump's aliases of zero-register forms, by the instruction's own name.
    const std::map<std::string, std::string> aliases = {
        {"dli", "ori"}, {"neg", "sub"}, {"negu", "subu"}, {"dneg", "dsub"}, {"dnegu", "dsubu"}};
    const std::set<uint32_t> decoder_only = {51u << 26, 10, 11};  // pref, movz, movn
    const std::set<uint32_t> objdump_only = {29u << 26};          // jalx
    for (size_t i = 0; i < words.size(); i++) {
        // The file is disassembled from address 0, so word i lies at 4 * i.
        const InstructionCpu instruction(words[i], static_cast<uint32_t>(4 * i));
        const ObjdumpLine& line = lines[i];
        SCOPED_TRACE("word 0x" +
                     [&] {
                         char text[16];
                         std::snprintf(text, sizeof text, "%08X", words[i]);
                         return std::string(text);
                     }() +
                     ": objdump " + line.mnemonic + ", decoder " + instruction.disassemble());
        // objdump prints ".word" for a word it does not know, and "c1" with a raw number for a
        // COP1 word it cannot name.
        const bool objdump_valid = line.mnemonic != ".word" && line.mnemonic != "c1";
        // The known differences are asserted on both sides and not just skipped, so the test also
        // fails when one of them goes away.
        if (decoder_only.contains(words[i])) {
            EXPECT_TRUE(instruction.isValid());
            EXPECT_FALSE(objdump_valid);
            continue;
        }
        if (objdump_only.contains(words[i])) {
            EXPECT_FALSE(instruction.isValid());
            EXPECT_TRUE(objdump_valid);
            continue;
        }
        EXPECT_EQ(instruction.isValid(), objdump_valid);
        // Names are compared only when both sides see an instruction; a word that both reject has
        // no name to compare.
        if (objdump_valid && instruction.isValid()) {
            const auto alias = aliases.find(line.mnemonic);
            // With the other fields zero, "sub" has register 0 as its first source and may be
            // printed as "neg", so the printed name is mapped back first.
            const std::string expected = alias == aliases.end() ? line.mnemonic : alias->second;
            // The all-zero word keeps its own id in the decoder even with folding off, while
            // objdump prints the shift it is encoded as.
            if (instruction.getUniqueId() == Id::cpu_nop) {
                EXPECT_EQ(expected, "sll");
            } else {
                EXPECT_EQ(instruction.getOpcodeName(), expected);
            }
        }
    }
    // Puts the global defaults back, so tests that run later in the same process get folding as
    // usual.
    rabbitizer::Config::cfg() = rabbitizer::Config::Settings{};
}

}  // namespace
