// The four operation tables: their sizes, the ids they are keyed by as the
// translator's decoder configuration produces them, and every row reaching its
// table operation through the translator.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "N64Relux/N64Relux.h"
#include "tests/N64Relux/MipsWords.h"
#include "tests/N64Relux/TestContexts.h"
#include "tests/N64Relux/TranslationHarness.h"

namespace n64relux_test {
namespace {

using namespace N64Relux;
using Id = rabbitizer::InstrId::UniqueId;

// One word for every id the decoder produces under the translator's
// configuration, preferring words whose register fields are not r0.
std::map<Id, uint32_t> sample_words() {
    live_rudareiler_init();
    std::map<Id, uint32_t> samples;
    const auto consider = [&](uint32_t word) {
        const rabbitizer::InstructionCpu instruction(word, kBase);
        samples.emplace(instruction.getUniqueId(), word);
    };
    for (uint32_t opcode = 0; opcode < 64; opcode++) {
        for (int rs = 31; rs >= 0; rs--) {
            for (int rt = 31; rt >= 0; rt--) {
                for (uint32_t function = 0; function < 64; function++) {
                    consider((opcode << 26) | (rs << 21) | (rt << 16) | (6u << 11) | (3u << 6) | function);
                }
            }
        }
    }
    return samples;
}

TEST(OperationTables, HoldTheirRowsOnceEach) {
    EXPECT_EQ(binary_ops.size(), 92u);
    EXPECT_EQ(unary_ops.size(), 35u);
    EXPECT_EQ(conditional_branch_ops.size(), 20u);
    EXPECT_EQ(store_ops.size(), 10u);
    std::multiset<Id> keys;
    for (const auto& [id, op] : binary_ops)
        keys.insert(id);
    for (const auto& [id, op] : unary_ops)
        keys.insert(id);
    for (const auto& [id, op] : conditional_branch_ops)
        keys.insert(id);
    for (const auto& [id, op] : store_ops)
        keys.insert(id);
    for (const Id id : keys) {
        EXPECT_EQ(keys.count(id), 1u) << rabbitizer::opcode_name(id) << " is a key of two tables";
    }
    // The folds the translator switches off never produce a key.
    for (const Id id : {Id::cpu_move, Id::cpu_not, Id::cpu_beqz, Id::cpu_bnez, Id::cpu_bal}) {
        EXPECT_EQ(keys.count(id), 0u) << rabbitizer::opcode_name(id);
    }
    EXPECT_EQ(binary_op_fields.size(), 47u);
    EXPECT_EQ(binary_op_fields[static_cast<size_t>(BinaryOpType::Nor)].func_string, "~");
    EXPECT_EQ(binary_op_fields[static_cast<size_t>(BinaryOpType::Nor)].infix_string, "|");
    EXPECT_EQ(binary_op_fields[static_cast<size_t>(BinaryOpType::Sra32)].func_string, "S32");
    EXPECT_EQ(binary_op_fields[static_cast<size_t>(BinaryOpType::LWL)].func_string, "do_lwl");
    EXPECT_EQ(binary_op_fields[static_cast<size_t>(BinaryOpType::False)].infix_string, "");
}

// Rows whose meaning the tables must keep: unordered and signalling comparisons
// compare like their ordered forms, the always-false forms give 0, sltiu compares
// unsigned against the sign-extended immediate, the 32 shifts add 32, and the
// floating-point loads write the word or the whole cell.
TEST(OperationTables, RowsKeepTheirOperandsAndConversions) {
    using enum Operand;
    using U = UnaryOpType;
    EXPECT_EQ(binary_ops.at(Id::cpu_negu),
              (BinaryOp{BinaryOpType::Sub32, Rd, {{U::None, U::None}, {Rs, Rt}}, false, false}));
    for (const Id id : {Id::cpu_c_un_s, Id::cpu_c_f_s, Id::cpu_c_sf_s, Id::cpu_c_ngle_s}) {
        EXPECT_EQ(binary_ops.at(id).type, BinaryOpType::False);
    }
    for (const Id id : {Id::cpu_c_ueq_s, Id::cpu_c_seq_s, Id::cpu_c_ngl_s}) {
        EXPECT_EQ(binary_ops.at(id), binary_ops.at(Id::cpu_c_eq_s));
    }
    EXPECT_EQ(binary_ops.at(Id::cpu_c_nge_d), binary_ops.at(Id::cpu_c_olt_d));
    EXPECT_EQ(binary_ops.at(Id::cpu_sltiu),
              (BinaryOp{BinaryOpType::Less, Rt, {{U::ToU64, U::None}, {Rs, ImmS16}}, false, false}));
    for (const Id id : {Id::cpu_dsll32, Id::cpu_dsrl32, Id::cpu_dsra32}) {
        EXPECT_EQ(binary_ops.at(id).operands.operands[1], Sa32);
    }
    EXPECT_EQ(binary_ops.at(Id::cpu_lwc1),
              (BinaryOp{BinaryOpType::LW, FtU32L, {{U::None, U::None}, {Rs, ImmS16}}, false, false}));
    EXPECT_EQ(binary_ops.at(Id::cpu_ldc1),
              (BinaryOp{BinaryOpType::LD, FtU64, {{U::None, U::None}, {Rs, ImmS16}}, true, false}));
    EXPECT_FALSE(binary_ops.contains(Id::cpu_trunc_l_s));
    EXPECT_FALSE(unary_ops.contains(Id::cpu_trunc_l_s));
}

// Every row of every table, translated from a word that decodes to its id,
// reaches its table operation with that row and the word's operands.
TEST(OperationTables, EveryRowReachesItsTableOperation) {
    const std::map<Id, uint32_t> samples = sample_words();
    std::set<Id> ids;
    for (const auto& [id, op] : binary_ops)
        ids.insert(id);
    for (const auto& [id, op] : unary_ops)
        ids.insert(id);
    for (const auto& [id, op] : conditional_branch_ops)
        ids.insert(id);
    for (const auto& [id, op] : store_ops)
        ids.insert(id);

    for (const Id id : ids) {
        SCOPED_TRACE(std::string(rabbitizer::opcode_name(id)));
        const auto sample = samples.find(id);
        ASSERT_NE(sample, samples.end()) << "no word decodes to this id";
        uint32_t word = sample->second;
        if (conditional_branch_ops.contains(id)) {
            word = (word & 0xFFFF0000u) | 1;  // to the jr after the delay slot
        }
        Context context = make_context({{"row", {word, mips::nop(), mips::jr(mips::ra), mips::nop()}}});
        RecordingGenerator generator;
        std::ostringstream text;
        std::vector<std::vector<uint32_t>> statics(1);
        testing::internal::CaptureStderr();
        const bool ok = rudareile_function_custom(generator, context, 0, text, statics, true);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ok) << err;

        const rabbitizer::InstructionCpu instruction(word, kBase);
        const InstructionContext& operands = generator.last_instruction_context();
        EXPECT_EQ(operands.rd, static_cast<int>(instruction.GetO32_rd()));
        EXPECT_EQ(operands.rs, static_cast<int>(instruction.GetO32_rs()));
        EXPECT_EQ(operands.rt, static_cast<int>(instruction.GetO32_rt()));
        EXPECT_EQ(operands.sa, instruction.Get_sa());
        EXPECT_EQ(operands.fd, static_cast<int>(instruction.GetO32_fd()));
        EXPECT_EQ(operands.immediate, instruction.Get_immediate());
        if (const auto row = binary_ops.find(id); row != binary_ops.end()) {
            ASSERT_NE(generator.last_binary_op(), nullptr);
            EXPECT_EQ(*generator.last_binary_op(), row->second);
        } else if (const auto row = unary_ops.find(id); row != unary_ops.end()) {
            ASSERT_NE(generator.last_unary_op(), nullptr);
            EXPECT_EQ(*generator.last_unary_op(), row->second);
        } else if (const auto row = conditional_branch_ops.find(id); row != conditional_branch_ops.end()) {
            ASSERT_NE(generator.last_branch_op(), nullptr);
            EXPECT_EQ(*generator.last_branch_op(), row->second);
        } else {
            ASSERT_NE(generator.last_store_op(), nullptr);
            EXPECT_EQ(*generator.last_store_op(), store_ops.at(id));
        }
    }
}

}  // namespace
}  // namespace n64relux_test
