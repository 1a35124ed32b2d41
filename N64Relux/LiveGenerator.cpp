// The live generator's frame, labels, branches, switches, calls and the
// linking of a unit; the data operations are in LiveOperations.cpp.

#include <asmjit/x86.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "N64Relux/FunctionTranslation.h"
#include "N64Relux/LiveGenerator.h"
#include "N64Relux/LiveGeneratorState.h"

namespace N64Relux {

namespace {

using namespace live;
using asmjit::imm;
using asmjit::Label;

// The levels of translated calls the thread has left, so that entering is one
// decrement, which borrows when none is left, and leaving one increment (a
// load, compare and store of a depth made a bare recursion a tenth slower).
// Static TLS (initial-exec), so that it lies at the same offset from the thread
// pointer in every thread and generated code reaches it through fs.
[[gnu::tls_model("initial-exec")]] thread_local constinit uint32_t t_calls_left = kMaxCallDepth;

// That count's cell for generated code: fs-relative at the offset of the
// variable from the thread pointer, which on x86-64 is the address fs:0 holds.
x86::Mem calls_left_cell() {
    // Worked out once, by whichever thread gets here first, and then baked into all generated
    // code. Static TLS lies below the thread pointer on x86-64, so the offset is negative.
    static const int64_t offset = [] {
        uintptr_t thread_pointer = 0;
        asm("mov %%fs:0, %0" : "=r"(thread_pointer));
        return static_cast<int64_t>(reinterpret_cast<uintptr_t>(&t_calls_left) - thread_pointer);
    }();
    // The absolute form matters: a rip-relative operand would add the position of the instruction
    // to the offset before fs is applied. A negative offset, cast to unsigned, still encodes as a
    // sign-extended 32-bit displacement.
    x86::Mem cell = x86::dword_ptr_abs(static_cast<uint64_t>(offset));
    cell.setSegment(x86::fs);
    return cell;
}

// Executable memory with two views, so that no page is ever writable and
// executable at once: code is written through the read-write view and run
// through the read-execute one.
asmjit::JitAllocator& code_allocator() {
    // One allocator serves every CodeBlock in the process, so a block can be released knowing
    // nothing but its read-execute address.
    static asmjit::JitAllocator allocator = [] {
        asmjit::JitAllocator::CreateParams params{};
        params.options = asmjit::JitAllocatorOptions::kUseDualMapping;
        return asmjit::JitAllocator(&params);
    }();
    return allocator;
}

// The host address of rdram: S0 less the 0x80000000 it was rebased by.
x86::Mem rdram_of_s0() { return x86::ptr(S0, INT32_MIN); }

// Calls a host function by its full 64-bit address, since it may lie further from the generated
// code than a relative call reaches. This overwrites rax, and the stack must already be 16-byte
// aligned: the return address and the five pushes of the frame make 48 bytes, which keeps it so.
void emit_call(x86::Assembler& a, const void* function) {
    a.mov(x86::rax, imm(reinterpret_cast<uint64_t>(function)));
    a.call(x86::rax);
}

// Loads the first two System V arguments, rdram and the context, from S0 and S1. Calls may destroy
// rdi and rsi, so this is emitted afresh before each call that needs them.
void emit_rdram_ctx_args(x86::Assembler& a) {
    a.lea(x86::rdi, rdram_of_s0());
    a.mov(x86::rsi, S1);
}

// The callee-saved registers of the frame, pushed in this order.
const x86::Gp kSaved[] = {x86::rbx, x86::rbp, x86::r12, x86::r13, x86::r14};

void emit_epilogue(x86::Assembler& a) {
    // Pops in the reverse of the push order. The frame holds nothing but these five registers, so
    // rsp must be just where the prologue left it; the bound 4 has to follow the length of kSaved.
    for (int i = 4; i >= 0; i--) {
        a.pop(kSaved[i]);
    }
    a.ret();
}

// The return of a function that entered: one level less deep.
void emit_leave(x86::Assembler& a) {
    a.add(calls_left_cell(), 1);
    emit_epilogue(a);
}

// Generates the assembled code into a new code block; the label addresses
// are read with base_out. False when the code holder cannot be laid out.
bool place_code(asmjit::CodeHolder& code, CodeBlock& block, uint64_t& base_out, size_t& size_out,
                ptrdiff_t& executable_offset) {
    // Both steps come before the size is read: flattening gives the sections their offsets, and
    // links between sections can be resolved only once those are known.
    if (code.flatten() != asmjit::kErrorOk || code.resolveUnresolvedLinks() != asmjit::kErrorOk) {
        return false;
    }
    const size_t size = code.codeSize();
    return block.create(size, [&](void* rw, uint64_t rx) {
        // Absolute references are computed for the address the code will run at, not for the view
        // it is written through.
        if (code.relocateToBase(rx) != asmjit::kErrorOk) {
            return false;
        }
        code.copyFlattenedData(rw, size, asmjit::CopySectionFlags::kPadTargetBuffer);
        base_out = rx;
        size_out = size;
        // Added to an address in the writable view, this gives the address of the same byte in the
        // executable view.
        executable_offset = static_cast<ptrdiff_t>(rx - reinterpret_cast<uint64_t>(rw));
        return true;
    });
}

// A zero-terminated copy of text that lives as long as the output's code.
const char* keep_string(LiveGeneratorOutput& output, const std::string& text) {
    // Generated code holds the raw pointer, so the characters need a heap array of their own: when
    // string_literals grows or moves, only the owning pointers move and the text stays put.
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    output.string_literals.push_back(std::move(copy));
    return output.string_literals.back().get();
}

}  // namespace

// The depth of the calling thread alone: 0 when no translated function is active, 3 inside three
// nested ones, for each entry takes one from t_calls_left and each return gives it back.
uint32_t live_call_depth() { return kMaxCallDepth - t_calls_left; }

void end_at_call_depth_limit(const char* unit_name, const char* function_name, uint32_t depth) {
    std::fprintf(stderr, "Call depth %u exceeds the limit of %u in function %s of %s\n", depth, kMaxCallDepth,
                 function_name, unit_name);
    // _Exit runs no exit handlers and need not flush stdio, so output still buffered would be lost
    // without these two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}

CodeBlock::~CodeBlock() {
    if (rx_ != nullptr) {
        code_allocator().release(rx_);
    }
}

CodeBlock& CodeBlock::operator=(CodeBlock&& other) noexcept {
    if (this != &other) {
        // The block held so far is released before the new one is taken over. The exchange then
        // leaves other null, so that its destructor does not release the same memory a second
        // time.
        if (rx_ != nullptr) {
            code_allocator().release(rx_);
        }
        rx_ = std::exchange(other.rx_, nullptr);
    }
    return *this;
}

// Replaces whatever the block held. After a failure rx_ is null and the old code is gone, so the
// destructor has nothing to release; after success rw is the view to write through and rx_ the one
// to run.
bool CodeBlock::allocate(size_t size, void*& rw) {
    if (rx_ != nullptr) {
        code_allocator().release(rx_);
        rx_ = nullptr;
    }
    void* rx = nullptr;
    // The allocator refuses a size of zero, so empty code still asks for one byte.
    if (code_allocator().alloc(&rx, &rw, size == 0 ? 1 : size) != asmjit::kErrorOk) {
        return false;
    }
    rx_ = rx;
    return true;
}

// Binds one call site: index is the position in reference_symbol_jumps, which follows the order in
// which the calls were emitted. An index out of range throws from at(). Only a data slot changes,
// so the code itself is left alone.
void LiveGeneratorOutput::set_reference_symbol_jump(size_t index, LiveFunction function) {
    *reference_symbol_jumps.at(index).second = reinterpret_cast<uint64_t>(function);
}

// Each call site of an import has a slot of its own, so a symbol called from three places has
// three entries under the same key and all of them are filled. An import that is not called has
// none, and nothing happens.
void LiveGeneratorOutput::populate_import_symbol_jumps(size_t import_index, LiveFunction function) {
    const auto [first, last] = import_jumps_by_index.equal_range(import_index);
    for (auto it = first; it != last; ++it) {
        *it->second = reinterpret_cast<uint64_t>(function);
    }
}

LiveGenerator::LiveGenerator(size_t function_count, const LiveGeneratorInputs& inputs)
    : inputs_(inputs), gen_context_(std::make_unique<LiveGeneratorContext>()) {
    LiveGeneratorContext& g = *gen_context_;
    g.code.init(asmjit::Environment::host());
    // Set before the assembler and the labels are made, so that errors from these are recorded
    // too; finish reads the flag instead of each emit checking its own instructions.
    g.code.setErrorHandler(&g.error_flag);
    g.assembler = std::make_unique<x86::Assembler>(&g.code);
    g.func_labels.resize(function_count);
    g.func_started.assign(function_count, false);
    // Every function gets its label up front, so that a call can be emitted before the function it
    // calls. The label is bound when emit_function_start reaches that index.
    for (auto& label : g.func_labels) {
        label = g.a().newLabel();
    }
    g.common_exit = g.a().newLabel();
}

LiveGenerator::~LiveGenerator() = default;

void LiveGenerator::emit_function_start(const std::string& function_name, size_t func_index) const {
    LiveGeneratorContext& g = *gen_context_;
    x86::Assembler& a = g.a();
    // An index may be started once only, since its label cannot be bound at two places.
    if (func_index >= g.func_labels.size() || g.func_started[func_index]) {
        errored_ = true;
        return;
    }
    g.function_name = function_name;
    g.function_index = func_index;
    g.func_started[func_index] = true;
    a.align(asmjit::AlignMode::kCode, 16);
    a.bind(g.func_labels[func_index]);
    for (const x86::Gp& reg : kSaved) {
        a.push(reg);
    }
    // One level deeper, unless none is left.
    const Label too_deep = a.newLabel();
    // This comes after the pushes, so that a refused call can leave through the same epilogue and
    // finds the stack aligned for its report. With 0 left, the count wraps to 0xFFFFFFFF and the
    // carry flag sends control to too_deep, where finish emits code that adds the 1 back.
    a.sub(calls_left_cell(), 1);
    a.jb(too_deep);
    // A function without a name is named by its index in the unit.
    g.depth_exits.push_back({function_name.empty() ? fmt::format("#{}", func_index) : function_name, too_deep});
    a.mov(S1, x86::rsi);
    // 0x80000000 does not fit a signed 32-bit displacement as a positive number, so it is added
    // through rax. The way back, minus 0x80000000, does fit, which is why rdram_of_s0 needs no
    // register.
    a.mov(x86::rax, imm(0x80000000u));
    a.lea(S0, x86::ptr(x86::rdi, x86::rax));
    // The hook runs once S0 and S1 are set, because its arguments are derived from them. The value
    // stored for this function goes along as the third argument.
    if (const auto hook = inputs_.entry_func_hooks.find(func_index); hook != inputs_.entry_func_hooks.end()) {
        emit_rdram_ctx_args(a);
        a.mov(x86::rdx, imm(hook->second));
        emit_call(a, reinterpret_cast<const void*>(inputs_.run_hook));
    }
}

void LiveGenerator::emit_function_end() const {
    LiveGeneratorContext& g = *gen_context_;
    // A name still waiting here was the target of a goto but was never placed as a label in this
    // function, so its jump has nowhere to go.
    if (!g.pending_jumps.empty()) {
        errored_ = true;
    }
    // Names and tables were pushed in pairs by emit_switch, so index i is the same switch in both.
    // Names can be resolved only now, as a case may lie after its switch; the addresses follow in
    // finish, once the code has its base.
    for (size_t i = 0; i < g.switch_target_names.size() && i < g.pending_jump_tables.size(); i++) {
        std::vector<Label> labels;
        for (const std::string& name : g.switch_target_names[i]) {
            const auto found = g.placed_labels.find(name);
            if (found == g.placed_labels.end()) {
                errored_ = true;
                break;
            }
            labels.push_back(found->second);
        }
        g.unlinked_jump_tables.emplace_back(std::move(labels), std::move(g.pending_jump_tables[i]));
    }
    // Label names are local to a function: the next one may use the same names, so nothing may
    // carry over.
    g.switch_target_names.clear();
    g.pending_jump_tables.clear();
    g.placed_labels.clear();
    g.pending_jumps.clear();
    g.cur_branch_jump.reset();
    // Control that falls off the end of the function returns, as the C text's
    // closing brace does, instead of running into the next function's code.
    emit_return_sequence(g.function_index);
}

void LiveGenerator::emit_return_sequence(size_t func_index) const {
    LiveGeneratorContext& g = *gen_context_;
    x86::Assembler& a = g.a();
    // The hook runs before emit_leave, while S0 and S1 still hold this function's values and its
    // level still counts towards the depth.
    if (const auto hook = inputs_.return_func_hooks.find(func_index); hook != inputs_.return_func_hooks.end()) {
        emit_rdram_ctx_args(a);
        a.mov(x86::rdx, imm(hook->second));
        emit_call(a, reinterpret_cast<const void*>(inputs_.run_hook));
    }
    emit_leave(a);
}

void LiveGenerator::emit_return(const Context&, size_t func_index) const { emit_return_sequence(func_index); }

void LiveGenerator::emit_label(const std::string& label_name) const {
    LiveGeneratorContext& g = *gen_context_;
    x86::Assembler& a = g.a();
    // A name placed twice keeps its first position; the second request is ignored.
    if (g.placed_labels.contains(label_name)) {
        return;
    }
    Label label;
    // Earlier gotos to this name share one label, the front of the list, so binding that label
    // settles all of them. The entry is erased because emit_function_end takes whatever is left
    // for an error.
    if (const auto waiting = g.pending_jumps.find(label_name); waiting != g.pending_jumps.end()) {
        label = waiting->second.front();
        g.pending_jumps.erase(waiting);
    } else {
        label = a.newLabel();
    }
    a.bind(label);
    g.placed_labels.emplace(label_name, label);
}

void LiveGenerator::emit_goto(const std::string& target) const {
    LiveGeneratorContext& g = *gen_context_;
    x86::Assembler& a = g.a();
    if (const auto placed = g.placed_labels.find(target); placed != g.placed_labels.end()) {
        a.jmp(placed->second);
        return;
    }
    // The target lies further on. The first goto to it creates the label and later ones reuse it,
    // until emit_label binds it.
    auto& waiting = g.pending_jumps[target];
    if (waiting.empty()) {
        waiting.push_back(a.newLabel());
    }
    a.jmp(waiting.front());
}

// Emits a jump that skips the code up to emit_branch_close when the condition does not hold, so
// each case below uses the opposite test. One branch can be open at a time, and operand forms not
// handled here mark the unit as failed.
void LiveGenerator::emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const {
    LiveGeneratorContext& g = *gen_context_;
    x86::Assembler& a = g.a();
    const UnaryOpType first_conversion = op.operands.operand_operations[0];
    const auto is_u32l = [](Operand o) { return o == Operand::FdU32L || o == Operand::FsU32L || o == Operand::FtU32L; };
    if (g.cur_branch_jump.has_value() ||
        (first_conversion != UnaryOpType::None && first_conversion != UnaryOpType::ToS64) ||
        op.operands.operand_operations[1] != UnaryOpType::None || is_u32l(op.operands.operands[0]) ||
        is_u32l(op.operands.operands[1]) || op.comparison < BinaryOpType::Equal ||
        op.comparison > BinaryOpType::GreaterEq || ctx.reloc_kind != 0) {
        errored_ = true;
        return;
    }
    OperandValue first;
    OperandValue second;
    if (!render_operand(a, op.operands.operands[0], ctx, x86::Gp(), first) ||
        !render_operand(a, op.operands.operands[1], ctx, x86::Gp(), second)) {
        errored_ = true;
        return;
    }
    load64(a, R0, first);
    compare64(a, R0, second);
    // The conversion on the first operand decides the signedness of the whole comparison. For Less
    // with -1 and 0, the signed test jge falls through into the branch, while the unsigned one
    // sees 2^64 - 1 and jae skips it.
    const bool is_signed = first_conversion == UnaryOpType::ToS64;
    const Label skip = a.newLabel();
    switch (op.comparison) {
        case BinaryOpType::Equal:
            a.jne(skip);
            break;
        case BinaryOpType::NotEqual:
            a.je(skip);
            break;
        case BinaryOpType::Less:
            is_signed ? a.jge(skip) : a.jae(skip);
            break;
        case BinaryOpType::LessEq:
            is_signed ? a.jg(skip) : a.ja(skip);
            break;
        case BinaryOpType::Greater:
            is_signed ? a.jle(skip) : a.jbe(skip);
            break;
        // GreaterEq arrives here, the check at the top having turned away comparisons outside the
        // range from Equal to GreaterEq.
        default:
            is_signed ? a.jl(skip) : a.jb(skip);
            break;
    }
    g.cur_branch_jump = skip;
}

// Ends the code guarded by emit_branch_condition by binding its skip label here. The two must
// alternate: a close without an open branch is an error.
void LiveGenerator::emit_branch_close() const {
    LiveGeneratorContext& g = *gen_context_;
    if (!g.cur_branch_jump.has_value()) {
        errored_ = true;
        return;
    }
    g.a().bind(*g.cur_branch_jump);
    g.cur_branch_jump.reset();
}

// Turns a jr through a jump table into a bounds check and an indirect jump through a host table of
// 8-byte code addresses. Take a table at 0x80101000 with 5 targets and a register holding
// 0xFFFFFFFF80101008: the offset is 8, below the limit of 20 and a multiple of 4, and doubled to
// 16 it selects slot 2.
void LiveGenerator::emit_switch(const Context& context, const JumpTable& jtbl, int reg) const {
    LiveGeneratorContext& g = *gen_context_;
    x86::Assembler& a = g.a();
    if (jtbl.section_index >= context.sections.size() || reg < 0 || reg > 31) {
        errored_ = true;
        return;
    }
    std::vector<std::string> names;
    names.reserve(jtbl.targets.size());
    for (const uint32_t target : jtbl.targets) {
        // The names must match those given to emit_label exactly, since emit_function_end looks
        // them up as text.
        names.push_back(fmt::format("L_{:08X}", target));
    }
    g.switch_target_names.push_back(std::move(names));
    auto table = std::make_unique<uint64_t[]>(jtbl.targets.size() == 0 ? 1 : jtbl.targets.size());
    // The code embeds this address, so the array must stay where it is while its owner moves from
    // the context to the output. Its slots are filled in finish. With no targets the limit is 0,
    // so every offset takes the exit and the single slot is not read.
    uint64_t* table_address = table.get();
    g.pending_jump_tables.push_back(std::move(table));

    // R0 = the byte offset of the entry: the register less the table's address.
    if (reg == 0) {
        a.xor_(R0.r32(), R0.r32());
    } else {
        a.mov(R0, x86::qword_ptr(S1, kGprOffset + 8 * reg));
    }
    const Section& section = context.sections[jtbl.section_index];
    if (section.relocatable) {
        size_t index = jtbl.section_index;
        if (!inputs_.section_address_indices.empty()) {
            if (index >= inputs_.section_address_indices.size()) {
                errored_ = true;
                return;
            }
            index = inputs_.section_address_indices[index];
        }
        // The section's address is read each time the switch runs, so the code follows a section
        // that is placed elsewhere later. What is embedded is the address of its cell in
        // local_section_addresses.
        a.mov(x86::rax, imm(reinterpret_cast<uint64_t>(inputs_.local_section_addresses + index)));
        a.movsxd(R1, x86::dword_ptr(x86::rax));
        // Adds the table's place within its section: a section at 0x80100000 with a table at
        // 0x80100040 gives 0x40. Writing eax clears the upper half of rax, so the 64-bit addition
        // takes just that.
        if (jtbl.address != section.ram_addr) {
            a.mov(x86::eax, imm(jtbl.address - section.ram_addr));
            a.add(R1, x86::rax);
        }
        a.sub(R0, R1);
    } else {
        // Sign-extended, as the 64-bit register holds addresses in that form; otherwise the upper
        // halves would not cancel in the subtraction.
        a.mov(R1, imm(static_cast<int64_t>(static_cast<int32_t>(jtbl.address))));
        a.sub(R0, R1);
    }
    // Out of range (and, since the code reads 8-byte slots, any offset that is
    // not a whole entry) reaches switch_error with the jr and table addresses.
    const Label exit = a.newLabel();
    a.mov(R1, imm(uint64_t{4} * jtbl.targets.size()));
    a.cmp(R0, R1);
    // The comparison is unsigned, so a register below the table, whose offset wrapped to a huge
    // number, is caught by the same test as one past the end.
    a.jae(exit);
    a.test(R0.r8(), imm(3));
    a.jnz(exit);
    g.switch_jump_errors.push_back({jtbl.jump_address, jtbl.address, g.function_name, exit});
    // Table entries are 4 bytes in the original layout and 8 in the host's, so the offset doubles.
    a.add(R0, R0);
    a.mov(R1, imm(reinterpret_cast<uint64_t>(table_address)));
    a.jmp(x86::qword_ptr(R1, R0));
}

// The jump table built by emit_switch already leads to the labels of the cases, and finish emits
// the error exits, so these four have nothing to add.
void LiveGenerator::emit_case(int, const std::string&) const {}
void LiveGenerator::emit_switch_error(uint32_t, uint32_t) const {}
void LiveGenerator::emit_switch_close() const {}
void LiveGenerator::emit_jtbl_addend_declaration(const JumpTable&, int) const {}

void LiveGenerator::emit_function_call_lookup(uint32_t addr) const {
    x86::Assembler& a = gen_context_->a();
    a.mov(x86::edi, imm(addr));
    emit_call(a, reinterpret_cast<const void*>(inputs_.get_function));
    // The target is kept in R3 while the arguments are loaded. They can be set only after the
    // lookup, which takes the address in edi and may destroy rdi and rsi.
    a.mov(R3, x86::rax);
    emit_rdram_ctx_args(a);
    a.call(R3);
}

void LiveGenerator::emit_function_call_by_register(int reg) const {
    x86::Assembler& a = gen_context_->a();
    // Register 0 reads as zero, so the lookup is asked for address 0 without reading the context.
    if (reg <= 0 || reg > 31) {
        a.xor_(x86::edi, x86::edi);
    } else {
        // Only the low half of the 64-bit register is taken: 0xFFFFFFFF80001000 is looked up as
        // 0x80001000.
        a.mov(x86::edi, x86::dword_ptr(S1, kGprOffset + 8 * reg));
    }
    emit_call(a, reinterpret_cast<const void*>(inputs_.get_function));
    a.mov(R3, x86::rax);
    emit_rdram_ctx_args(a);
    a.call(R3);
}

void LiveGenerator::emit_function_call(const Context&, size_t function_index) const {
    LiveGeneratorContext& g = *gen_context_;
    x86::Assembler& a = g.a();
    if (function_index >= g.func_labels.size()) {
        errored_ = true;
        return;
    }
    emit_rdram_ctx_args(a);
    a.call(g.func_labels[function_index]);
    // Recorded because the callee may not have been emitted yet; finish rejects the unit if it
    // never was, as its label would have no address.
    g.internal_func_calls.emplace_back(function_index, g.func_labels[function_index]);
}

void LiveGenerator::emit_function_call_reference_symbol(const Context&, uint16_t section_index, size_t symbol_index,
                                                        uint32_t target_section_offset) const {
    LiveGeneratorContext& g = *gen_context_;
    x86::Assembler& a = g.a();
    // The call reads its target from a slot in read-write data, so binding it
    // later never writes to code.
    const bool is_import = section_index == section_import;
    // The slot is a heap cell of its own because the code embeds its address, which has to hold
    // while call_slots grows and passes to the output. The starting value is no function: the slot
    // must be bound before this call runs.
    auto slot = std::make_unique<uint64_t>(is_import ? ~uint64_t{0} : ~uint64_t{1});
    uint64_t* slot_address = slot.get();
    g.call_slots.push_back(std::move(slot));
    if (is_import) {
        g.import_jumps_by_index.emplace(symbol_index, slot_address);
    } else {
        g.reference_symbol_jumps.emplace_back(ReferenceJumpDetails{section_index, target_section_offset}, slot_address);
    }
    emit_rdram_ctx_args(a);
    a.mov(x86::rax, imm(reinterpret_cast<uint64_t>(slot_address)));
    a.call(x86::qword_ptr(x86::rax));
}

// Calls by name are not supported here, so a single one makes finish refuse the whole unit.
void LiveGenerator::emit_named_function_call(const std::string&) const { errored_ = true; }

// Emits the out-of-line exits, places the code, then turns labels into addresses. The order is
// fixed: exits must be in the code before it is laid out, and addresses need the base that
// place_code returns. The context is dropped on every path, so a generator finishes once and a
// later call returns an empty output.
LiveGeneratorOutput LiveGenerator::finish() {
    LiveGeneratorOutput output;
    if (!gen_context_) {
        return output;
    }
    LiveGeneratorContext& g = *gen_context_;
    x86::Assembler& a = g.a();
    if (errored_ || g.error_flag.failed) {
        gen_context_.reset();
        return output;
    }
    for (const auto& [index, label] : g.internal_func_calls) {
        if (!g.func_started[index]) {
            gen_context_.reset();
            return output;
        }
    }
    if (!g.switch_jump_errors.empty()) {
        for (const SwitchJumpError& error : g.switch_jump_errors) {
            a.bind(error.exit);
            a.mov(x86::rdi, imm(reinterpret_cast<uint64_t>(keep_string(output, error.function_name))));
            a.mov(x86::esi, imm(error.jump_address));
            a.mov(x86::edx, imm(error.table_address));
            emit_call(a, reinterpret_cast<const void*>(inputs_.switch_error));
            // If switch_error returns, the function returns to its caller through the common exit,
            // giving back the level it took on entry.
            a.jmp(g.common_exit);
        }
        // Every function has the same frame, so one exit serves them all.
        a.bind(g.common_exit);
        emit_leave(a);
        g.switch_jump_errors.clear();
    }
    // A refused call reports and returns at once: it never entered, so the
    // depth stays as it is (the decrement that borrowed is undone).
    if (!g.depth_exits.empty()) {
        const char* unit_name = keep_string(output, inputs_.unit_name);
        for (const DepthExit& exit : g.depth_exits) {
            a.bind(exit.exit);
            a.add(calls_left_cell(), 1);
            // The depth reported is the one the refused call would have reached.
            a.mov(x86::edx, imm(kMaxCallDepth + 1));
            a.mov(x86::rdi, imm(reinterpret_cast<uint64_t>(unit_name)));
            a.mov(x86::rsi, imm(reinterpret_cast<uint64_t>(keep_string(output, exit.function_name))));
            emit_call(a,
                      reinterpret_cast<const void*>(inputs_.call_depth_exceeded != nullptr ? inputs_.call_depth_exceeded
                                                                                           : &end_at_call_depth_limit));
            // Not emit_leave: the count has already been restored above, and adding another 1
            // would allow one level too many. S0 and S1 were not yet set up when the call was
            // refused, so only the saved registers are put back.
            emit_epilogue(a);
        }
        g.depth_exits.clear();
    }
    if (g.error_flag.failed) {
        gen_context_.reset();
        return LiveGeneratorOutput{};
    }

    uint64_t base = 0;
    if (!place_code(g.code, output.code_block, base, output.code_size, output.executable_offset)) {
        gen_context_.reset();
        return LiveGeneratorOutput{};
    }
    output.code = output.code_block.data();
    output.function_entries.resize(g.func_labels.size());
    for (size_t i = 0; i < g.func_labels.size(); i++) {
        // A function that was never started keeps an empty entry, so the indices of the output
        // still match those of the unit.
        if (g.func_started[i]) {
            output.function_entries[i] =
                reinterpret_cast<LiveFunction>(base + g.code.labelOffsetFromBase(g.func_labels[i]));
        }
    }
    output.reference_symbol_jumps = std::move(g.reference_symbol_jumps);
    output.import_jumps_by_index = std::move(g.import_jumps_by_index);
    output.call_slots = std::move(g.call_slots);
    for (auto& [labels, table] : g.unlinked_jump_tables) {
        for (size_t j = 0; j < labels.size(); j++) {
            // Label offsets count from the start of the code, so adding the base of the executable
            // view gives the address the indirect jump needs.
            table[j] = base + g.code.labelOffsetFromBase(labels[j]);
        }
        output.owned_jump_tables.push_back(std::move(table));
    }
    gen_context_.reset();
    errored_ = false;
    output.good = true;
    return output;
}

// Builds a small function that adds a bound third argument to a two-argument call. It ends in a
// jump, not a call, so the stack is as the caller left it and the target returns straight to that
// caller. func is assigned only if assembling and placing both succeed.
ShimFunction::ShimFunction(Target function, uint64_t value) {
    asmjit::CodeHolder holder;
    live::ErrorFlag error_flag;
    holder.init(asmjit::Environment::host());
    holder.setErrorHandler(&error_flag);
    x86::Assembler a(&holder);
    // rdi and rsi pass through; the bound value is the third argument.
    a.mov(x86::rdx, imm(value));
    a.mov(x86::rax, imm(reinterpret_cast<uint64_t>(function)));
    a.jmp(x86::rax);
    uint64_t base = 0;
    size_t size = 0;
    ptrdiff_t offset = 0;
    if (!error_flag.failed && place_code(holder, code, base, size, offset)) {
        func = reinterpret_cast<LiveFunction>(base);
    }
}

ShimFunction::~ShimFunction() {
    // Assigning an empty block releases the code, so a copy of func must not be called after the
    // shim is gone.
    code = CodeBlock{};
    func = nullptr;
}

// Runs the shared translation with this generator as the receiver of its emit calls. Errors the
// generator records in errored_ are not part of the result here; they show when finish is called.
bool rudareile_function_live(LiveGenerator& generator, const Context& context, size_t function_index, std::ostream& out,
                             std::span<std::vector<uint32_t>> static_functions, bool mark_reference_relocs) {
    return rudareile_function_custom(generator, context, function_index, out, static_functions, mark_reference_relocs);
}

}  // namespace N64Relux
