// The C text generator's texts, golden: the operand and expression rules on
// the table rows whose text is easy to get wrong (argument order of loads and
// stores, signed immediates, relocations, the comparison forms), the fixed
// texts of the other operations, its two runtime errors, and one whole
// function through rudareile_function.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>

#include "N64Relux/N64Relux.h"
#include "tests/N64Relux/MipsWords.h"

namespace n64relux_test {
namespace {

using N64Relux::binary_ops;
using N64Relux::CGenerator;
using N64Relux::conditional_branch_ops;
using N64Relux::InstructionContext;
using N64Relux::store_ops;
using N64Relux::unary_ops;
using Id = rabbitizer::InstrId::UniqueId;

// Fields come in the order rd, rs, rt, whichever of them the instruction writes. In the immediate
// forms the destination is rt, so addiu r2, r4, 16 is regs(0, 4, 2, 16) with rd left at 0; in the
// three-register forms it is rd, so slt r2, r4, r5 is regs(2, 4, 5).
InstructionContext regs(int rd, int rs, int rt, uint16_t immediate = 0) {
    InstructionContext ctx;
    ctx.rd = rd;
    ctx.rs = rs;
    ctx.rt = rt;
    // The raw 16 bits of the instruction go in here; the sign is applied by the operand that reads
    // them, which is why 0xFFF0 comes out as -0X10 for addiu while lui keeps 0x8001 as 0X8001.
    ctx.immediate = immediate;
    return ctx;
}

// The floating-point counterpart, in the order fd, fs, ft: fregs(0, 2, 4) is f0 = f2 op f4. The
// general register fields keep their defaults, so a row that mixes both register files (lwc1,
// mfc1, sdc1) starts from regs() and sets its float field by hand.
InstructionContext fregs(int fd, int fs, int ft) {
    InstructionContext ctx;
    ctx.fd = fd;
    ctx.fs = fs;
    ctx.ft = ft;
    return ctx;
}

// Takes the context by value and hands back the changed copy, so it can wrap regs() inside a table
// row. Kind 5 is written as a HI16 macro and kind 6 as a LO16 one; kind 4 on an addiu is the error
// case further down.
InstructionContext relocated(InstructionContext ctx, uint8_t kind, uint32_t section, uint32_t offset, bool reference) {
    ctx.reloc_kind = kind;
    ctx.reloc_section = section;
    ctx.reloc_offset = offset;
    // Chooses the macro family: false gives RELOC_LO16(1, 0X8010), true gives REF_RELOC_HI16(3,
    // 0X120), with the section and offset as arguments.
    ctx.reloc_as_reference = reference;
    return ctx;
}

// One row: emit makes its call on a generator that writes to a fresh stream, and text must equal
// the whole of what arrived there. An empty text therefore demands that nothing is written.
struct TextCase {
    const char* what;
    std::function<void(const CGenerator&)> emit;
    const char* text;
};

TEST(CGenerator, WritesTheTextOfEachOperation) {
    N64Relux::Context context;
    // Two functions, so that the call row can ask for index 1 and must find the name there; taking
    // the first entry instead would print an empty name.
    context.functions.resize(2);
    context.functions[1].name = "other_function";
    // Each of the three symbol lists holds one entry, at index 0. The call rows pass symbol index
    // 0 to the same method and differ in the section (1, section_import or section_event), and
    // that value decides which list the name comes from.
    context.reference_symbols.push_back({"game_function", 1, 0x40, true});
    context.import_symbols.push_back({{"imported_function", N64Relux::section_import, 0, true}, 0});
    context.event_symbols.push_back({{"my_event", N64Relux::section_event, 0, true}});
    // The addend declaration and the switch each build the variable name from jump_address, here
    // jr_addend_80001040, and must agree for the C to compile. The variable holds the index scaled
    // to bytes, so the switch shifts it back: 12 >> 2 selects case 3.
    N64Relux::JumpTable table;
    table.jump_address = 0x80001040;
    // Gives back a closure that owns copies of id and ctx, because the row runs after these
    // parameters are gone. The table lookup happens inside it, so an id missing from binary_ops
    // throws when the row runs, not while the array is built.
    const auto binary = [](Id id, InstructionContext ctx) {
        return [=](const CGenerator& g) { g.process_binary_op(binary_ops.at(id), ctx); };
    };
    const auto unary = [](Id id, InstructionContext ctx) {
        return [=](const CGenerator& g) { g.process_unary_op(unary_ops.at(id), ctx); };
    };
    // A store whose source is r0 still has an effect, so it writes the literal 0, where a load
    // into r0 writes no text.
    const auto store = [](Id id, InstructionContext ctx) {
        return [=](const CGenerator& g) { g.process_store_op(store_ops.at(id), ctx); };
    };
    // Writes the opening line of the if alone; the closing brace is a separate call,
    // emit_branch_close, so the expected texts of these rows end in an open brace.
    const auto branch = [](Id id, InstructionContext ctx) {
        return [=](const CGenerator& g) { g.emit_branch_condition(conditional_branch_ops.at(id), ctx); };
    };
    // Loads name the base first, MEM_W(ctx->r29, 0X18), and stores the offset first, MEM_W(0X10,
    // ctx->r29), while SD takes the value before both. The rows whose result goes to r0 expect no
    // text, as that register reads as zero whatever is written to it. sltiu sign-extends its
    // immediate before the unsigned comparison, so 0xFFFF appears as -0X1.
    const TextCase cases[] = {
        {"addiu", binary(Id::cpu_addiu, regs(0, 4, 2, 16)), "ctx->r2 = ADD32(ctx->r4, 0X10);\n"},
        {"addiu, negative immediate", binary(Id::cpu_addiu, regs(0, 4, 2, 0xFFF0)),
         "ctx->r2 = ADD32(ctx->r4, -0X10);\n"},
        {"addu into r0", binary(Id::cpu_addu, regs(0, 4, 5)), ""},
        {"lw", binary(Id::cpu_lw, regs(0, 29, 2, 0x18)), "ctx->r2 = MEM_W(ctx->r29, 0X18);\n"},
        {"lw into r0", binary(Id::cpu_lw, regs(0, 29, 0, 0x18)), ""},
        {"sllv", binary(Id::cpu_sllv, regs(2, 5, 4)), "ctx->r2 = S32(ctx->r4 << (ctx->r5 & 31));\n"},
        {"slt", binary(Id::cpu_slt, regs(2, 4, 5)), "ctx->r2 = SIGNED(ctx->r4) < SIGNED(ctx->r5) ? 1 : 0;\n"},
        {"sltiu", binary(Id::cpu_sltiu, regs(0, 4, 2, 0xFFFF)), "ctx->r2 = ctx->r4 < -0X1 ? 1 : 0;\n"},
        {"nor", binary(Id::cpu_nor, regs(2, 4, 5)), "ctx->r2 = ~(ctx->r4 | ctx->r5);\n"},
        {"dsll32",
         binary(Id::cpu_dsll32,
                [] {
                    // regs() has no shift amount, so the row sets sa itself. dsll32 shifts by 32
                    // more than the field says: 3 means a shift of 35, and the text leaves the sum
                    // written out.
                    auto c = regs(2, 0, 4);
                    c.sa = 3;
                    return c;
                }()),
         "ctx->r2 = ctx->r4 << (3 + 32);\n"},
        {"negu", binary(Id::cpu_negu, regs(2, 0, 5)), "ctx->r2 = SUB32(0, ctx->r5);\n"},
        {"lwl", binary(Id::cpu_lwl, regs(0, 4, 2, 1)), "ctx->r2 = do_lwl(rdram, ctx->r2, ctx->r4, 0X1);\n"},
        {"add.s", binary(Id::cpu_add_s, fregs(0, 2, 4)), "ctx->f0.fl = ctx->f2.fl + ctx->f4.fl;\n"},
        {"mul.d", binary(Id::cpu_mul_d, fregs(0, 2, 4)), "ctx->f0.d = MUL_D(ctx->f2.d, ctx->f4.d);\n"},
        {"c.un.s", binary(Id::cpu_c_un_s, fregs(0, 2, 4)), "c1cs = 0;\n"},
        {"c.lt.s", binary(Id::cpu_c_lt_s, fregs(0, 2, 4)), "c1cs = ctx->f2.fl < ctx->f4.fl;\n"},
        {"lwc1 odd",
         binary(Id::cpu_lwc1,
                [] {
                    // Register 3 is odd, so it is reached through f_odd: (3 - 1) * 2 is element 4.
                    // Even registers name their own field, as ctx->f2.fl does.
                    auto c = regs(0, 4, 0, 8);
                    c.ft = 3;
                    return c;
                }()),
         "ctx->f_odd[(3 - 1) * 2] = MEM_W(ctx->r4, 0X8);\n"},
        {"addiu LO16", binary(Id::cpu_addiu, relocated(regs(0, 2, 3), 6, 1, 0x8010, false)),
         "ctx->r3 = ADD32(ctx->r2, (int16_t)RELOC_LO16(1, 0X8010));\n"},
        {"lui", unary(Id::cpu_lui, regs(0, 0, 2, 0x8001)), "ctx->r2 = S32(0X8001 << 16);\n"},
        {"lui HI16 of a reference", unary(Id::cpu_lui, relocated(regs(0, 0, 2), 5, 3, 0x120, true)),
         "ctx->r2 = S32(REF_RELOC_HI16(3, 0X120) << 16);\n"},
        {"mfc1 odd",
         unary(Id::cpu_mfc1,
               [] {
                   // The destination is rt = 2 and the source fs = 3. The cast to int32_t makes
                   // the 32-bit pattern sign-extend when it lands in the wider general register.
                   auto c = regs(0, 0, 2);
                   c.fs = 3;
                   return c;
               }()),
         "ctx->r2 = (int32_t)ctx->f_odd[(3 - 1) * 2];\n"},
        {"mthi", unary(Id::cpu_mthi, regs(0, 4, 0)), "hi = ctx->r4;\n"},
        {"cvt.w.d", unary(Id::cpu_cvt_w_d, fregs(0, 2, 0)), "ctx->f0.u32l = CVT_W_D(ctx->f2.d);\n"},
        {"floor.w.s", unary(Id::cpu_floor_w_s, fregs(1, 2, 0)), "ctx->f_odd[(1 - 1) * 2] = S32(floorf(ctx->f2.fl));\n"},
        {"round.w.d", unary(Id::cpu_round_w_d, fregs(0, 2, 0)), "ctx->f0.u32l = lround(ctx->f2.d);\n"},
        {"neg.s", unary(Id::cpu_neg_s, fregs(0, 2, 0)), "ctx->f0.fl = -ctx->f2.fl;\n"},
        {"sw", store(Id::cpu_sw, regs(0, 29, 2, 16)), "MEM_W(0X10, ctx->r29) = ctx->r2;\n"},
        {"sw of r0", store(Id::cpu_sw, regs(0, 29, 0, 16)), "MEM_W(0X10, ctx->r29) = 0;\n"},
        {"sd", store(Id::cpu_sd, regs(0, 29, 2, 8)), "SD(ctx->r2, 0X8, ctx->r29);\n"},
        {"sb", store(Id::cpu_sb, regs(0, 4, 5, 0xFFFF)), "MEM_B(-0X1, ctx->r4) = ctx->r5;\n"},
        {"swr", store(Id::cpu_swr, regs(0, 4, 5, 3)), "do_swr(rdram, 0X3, ctx->r4, ctx->r5);\n"},
        {"sdc1",
         store(Id::cpu_sdc1,
               [] {
                   // The double is stored through its u64 member, so its raw bits reach memory
                   // without a floating-point conversion.
                   auto c = regs(0, 4, 0, 8);
                   c.ft = 2;
                   return c;
               }()),
         "SD(ctx->f2.u64, 0X8, ctx->r4);\n"},
        {"sw LO16", store(Id::cpu_sw, relocated(regs(0, 2, 5), 6, 0, 0x20, false)),
         "MEM_W((int16_t)RELOC_LO16(0, 0X20), ctx->r2) = ctx->r5;\n"},
        {"bltz", branch(Id::cpu_bltz, regs(0, 4, 0)), "if (SIGNED(ctx->r4) < 0) {\n"},
        {"beq", branch(Id::cpu_beq, regs(0, 4, 5)), "if (ctx->r4 == ctx->r5) {\n"},
        {"bc1f", branch(Id::cpu_bc1f, regs(0, 0, 0)), "if (!c1cs) {\n"},
        {"bc1t", branch(Id::cpu_bc1t, regs(0, 0, 0)), "if (c1cs) {\n"},
        {"function start", [](const CGenerator& g) { g.emit_function_start("mod_func", 0); },
         "RELUX_FUNC void mod_func(uint8_t* rdram, relux_context* ctx) {\n    uint64_t hi = 0, lo = 0, result = 0;\n"
         "    int c1cs = 0;\n"},
        {"function end", [](const CGenerator& g) { g.emit_function_end(); }, ";}\n"},
        {"lookup call", [](const CGenerator& g) { g.emit_function_call_lookup(0x80001234); },
         "LOOKUP_FUNC(0x80001234)(rdram, ctx);\n"},
        {"register call", [](const CGenerator& g) { g.emit_function_call_by_register(25); },
         "LOOKUP_FUNC(ctx->r25)(rdram, ctx);\n"},
        {"reference call", [&](const CGenerator& g) { g.emit_function_call_reference_symbol(context, 1, 0, 0x40); },
         "game_function(rdram, ctx);\n"},
        {"import call",
         [&](const CGenerator& g) { g.emit_function_call_reference_symbol(context, N64Relux::section_import, 0, 0); },
         "imported_function(rdram, ctx);\n"},
        {"event call",
         [&](const CGenerator& g) { g.emit_function_call_reference_symbol(context, N64Relux::section_event, 0, 0); },
         "my_event(rdram, ctx);\n"},
        {"call", [&](const CGenerator& g) { g.emit_function_call(context, 1); }, "other_function(rdram, ctx);\n"},
        {"named call", [](const CGenerator& g) { g.emit_named_function_call("static_0_80000100"); },
         "static_0_80000100(rdram, ctx);\n"},
        {"goto", [](const CGenerator& g) { g.emit_goto("L_80000010"); }, "    goto L_80000010;\n"},
        {"label", [](const CGenerator& g) { g.emit_label("after_0"); }, "after_0:\n"},
        {"addend", [&](const CGenerator& g) { g.emit_jtbl_addend_declaration(table, 8); },
         "gpr jr_addend_80001040 = ctx->r8;\n"},
        {"branch close", [](const CGenerator& g) { g.emit_branch_close(); }, "}\n"},
        {"switch", [&](const CGenerator& g) { g.emit_switch(context, table, 2); },
         "switch (jr_addend_80001040 >> 2) {\n"},
        {"case", [](const CGenerator& g) { g.emit_case(3, "L_80001020"); }, "case 3: goto L_80001020; break;\n"},
        {"switch error", [](const CGenerator& g) { g.emit_switch_error(0x80001040, 0x80001800); },
         "default: switch_error(__func__, 0x80001040, 0x80001800);\n"},
        {"switch close", [](const CGenerator& g) { g.emit_switch_close(); }, "}\n"},
        {"return", [&](const CGenerator& g) { g.emit_return(context, 0); }, "return;\n"},
        {"check fr", [](const CGenerator& g) { g.emit_check_fr(3); }, "CHECK_FR(ctx, 3);\n    "},
        {"check nan", [](const CGenerator& g) { g.emit_check_nan(4, true); }, "NAN_CHECK(ctx->f4.d); "},
        {"check nan single", [](const CGenerator& g) { g.emit_check_nan(2, false); }, "NAN_CHECK(ctx->f2.fl); "},
        {"status read", [](const CGenerator& g) { g.emit_cop0_status_read(8); }, "ctx->r8 = cop0_status_read(ctx);\n"},
        {"status read into r0", [](const CGenerator& g) { g.emit_cop0_status_read(0); }, ""},
        {"status write", [](const CGenerator& g) { g.emit_cop0_status_write(8); }, "cop0_status_write(ctx, ctx->r8);"},
        {"cfc1", [](const CGenerator& g) { g.emit_cop1_cs_read(2); }, "ctx->r2 = get_cop1_cs();\n"},
        {"ctc1", [](const CGenerator& g) { g.emit_cop1_cs_write(0); }, "set_cop1_cs(0);\n"},
        {"mult", [](const CGenerator& g) { g.emit_muldiv(Id::cpu_mult, 4, 5); },
         "result = S64(S32(ctx->r4)) * S64(S32(ctx->r5)); lo = S32(result >> 0); hi = S32(result >> 32);\n"},
        {"multu", [](const CGenerator& g) { g.emit_muldiv(Id::cpu_multu, 4, 5); },
         "result = U64(U32(ctx->r4)) * U64(U32(ctx->r5)); lo = S32(result >> 0); hi = S32(result >> 32);\n"},
        {"dmult", [](const CGenerator& g) { g.emit_muldiv(Id::cpu_dmult, 4, 5); },
         "DMULT(S64(ctx->r4), S64(ctx->r5), &lo, &hi);\n"},
        {"dmultu", [](const CGenerator& g) { g.emit_muldiv(Id::cpu_dmultu, 4, 5); },
         "DMULTU(U64(ctx->r4), U64(ctx->r5), &lo, &hi);\n"},
        {"div", [](const CGenerator& g) { g.emit_muldiv(Id::cpu_div, 4, 5); },
         "lo = S32(S64(S32(ctx->r4)) / S64(S32(ctx->r5))); hi = S32(S64(S32(ctx->r4)) % S64(S32(ctx->r5)));\n"},
        {"divu", [](const CGenerator& g) { g.emit_muldiv(Id::cpu_divu, 4, 0); },
         "lo = S32(U32(ctx->r4) / U32(0)); hi = S32(U32(ctx->r4) % U32(0));\n"},
        {"ddiv", [](const CGenerator& g) { g.emit_muldiv(Id::cpu_ddiv, 4, 5); },
         "DDIV(S64(ctx->r4), S64(ctx->r5), &lo, &hi);\n"},
        {"ddivu", [](const CGenerator& g) { g.emit_muldiv(Id::cpu_ddivu, 4, 5); },
         "DDIVU(U64(ctx->r4), U64(ctx->r5), &lo, &hi);\n"},
        {"other muldiv id", [](const CGenerator& g) { g.emit_muldiv(Id::cpu_addu, 4, 5); }, ""},
        {"syscall", [](const CGenerator& g) { g.emit_syscall(0x80000400); },
         "relux_syscall_handler(rdram, ctx, 0x80000400);\n"},
        {"break", [](const CGenerator& g) { g.emit_do_break(0x80000010); }, "do_break(2147483664);\n"},
        {"pause", [](const CGenerator& g) { g.emit_pause_self(); }, "pause_self(rdram);\n"},
        {"event", [](const CGenerator& g) { g.emit_trigger_event(2); },
         "relux_trigger_event(rdram, ctx, base_event_index + 2);\n"},
        {"comment", [](const CGenerator& g) { g.emit_comment("0x80000000: nop"); }, "// 0x80000000: nop\n"},
    };
    for (const TextCase& c : cases) {
        // A new stream and generator for each row keep one row's text out of the next; EXPECT lets
        // the remaining rows run after a mismatch, with c.what naming the row that failed.
        std::ostringstream out;
        const CGenerator generator(out);
        c.emit(generator);
        EXPECT_EQ(out.str(), c.text) << c.what;
    }
    // Set only after the loop, because rows above hold context by reference: the return row
    // expects a bare return, which would gain the TRACE_RETURN() line if the flag were on by then.
    context.trace_entries = true;
    std::ostringstream traced;
    CGenerator(traced).emit_return(context, 0);
    EXPECT_EQ(traced.str(), "TRACE_RETURN()\n    return;\n");
}

TEST(CGenerator, ThrowsOnARelocationItCannotNameAndAnUnknownStore) {
    std::ostringstream out;
    const CGenerator generator(out);
    try {
        // The table above has an addiu with kind 6, which prints a LO16 macro; kind 4 has no macro
        // here. The trailing line break is part of the message.
        generator.process_binary_op(binary_ops.at(Id::cpu_addiu), relocated(regs(0, 4, 2), 4, 0, 0, false));
        // Reached only when nothing was thrown; without it a call that quietly succeeds would pass
        // the test.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unexpected reloc type 4\n");
    }
    try {
        // The operation is built by hand, with a cast, to get a type the generator has no text
        // for.
        generator.process_store_op(N64Relux::StoreOp{static_cast<N64Relux::StoreOpType>(10), N64Relux::Operand::Rt},
                                   regs(0, 4, 2));
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unhandled store op");
    }
}

// Goes through the library's entry point instead of a single emit call, so decoding, the choice of
// operations and the start and end framing are exercised together on three instructions.
TEST(CGenerator, TranslatesAWholeFunction) {
    N64Relux::live_rudareiler_init();
    N64Relux::Context context;
    N64Relux::Section section;
    section.ram_addr = 0x80000000;
    // Three words of four bytes, the same extent as the function below, which starts at the
    // section's first address.
    section.size = 12;
    context.sections.push_back(section);
    // Instruction words are kept in big-endian byte order, so the readable values are swapped for
    // a little-endian host: 0x24820001 is stored as 0x01008224. The nop is 0 in either order.
    N64Relux::Function function;
    function.vram = 0x80000000;
    function.name = "add_one";
    // addiu v0, a0, 1; jr ra; nop
    function.words = {__builtin_bswap32(0x24820001), __builtin_bswap32(0x03E00008), 0};
    context.functions.push_back(function);
    // The lookup by address holds indices into context.functions; 0 is the function pushed just
    // before.
    context.functions_at_address[0x80000000].push_back(0);
    std::ostringstream out;
    // An ASSERT, as the checks below need a text: on an empty one, size() - 3 would wrap around
    // and substr would throw.
    ASSERT_TRUE(N64Relux::rudareile_function(context, 0, out, {}, false));
    const std::string text = out.str();
    // Single lines are searched for, which leaves open what else the generator writes between
    // them. The registers in the next check follow from the first word: a0 is r4 and v0 is r2.
    EXPECT_NE(text.find("RELUX_FUNC void add_one(uint8_t* rdram, relux_context* ctx) {\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ctx->r2 = ADD32(ctx->r4, 0X1);\n"), std::string::npos) << text;
    EXPECT_NE(text.find("return;\n"), std::string::npos) << text;
    // The closing text has to be the very last output, so it is compared at the end and not merely
    // searched for.
    EXPECT_EQ(text.substr(text.size() - 3), ";}\n") << text;
}

}  // namespace
}  // namespace n64relux_test
