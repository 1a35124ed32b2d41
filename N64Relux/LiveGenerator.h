#pragma once
// The machine-code back end of the translator: every operation of the generator
// interface becomes x86-64 code, so that a unit of MIPS functions (a mod's, or
// game functions regenerated with hooks) becomes host functions of the form
// void(uint8_t* rdram, relux_context* ctx) that run like the game's own.
//
// One generator serves one translation unit: it is created for a number of
// functions and the run-time entries the code calls, receives the unit's
// functions one after another from the driver, and is finished once, which
// binds the calls between the unit's functions, places the code in memory that
// is never writable and executable at once, and hands back the entry of every
// function and the call sites that the owner binds afterwards to game functions
// (reference symbols) and to other mods' exports (imports).
//
// Conventions of the generated code: S0 (rbx) holds rdram + 0x80000000, so that
// S0 plus a guest address held sign-extended is the host address of that guest
// byte; S1 (rbp) the context; S2 (r12) the floating-point condition flag, S3
// (r13) hi and S4 (r14) lo, which live only in these registers within a
// function. RDRAM holds host-order 32-bit words: a byte lies at its address
// XOR 3, a halfword at XOR 2, a doubleword as two words with the halves swapped.
// Every guest address is formed from the low 32 bits of base + offset,
// sign-extended, so that mod code cannot reach host memory outside the 4 GiB
// that S0 - 0x80000000 starts.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "N64Relux/Generator.h"

struct relux_context;

namespace N64Relux {

// The host form of every translated function.
using LiveFunction = void (*)(uint8_t* rdram, relux_context* ctx);

// Every translated call is a host call (48 bytes of host stack), so the depth of
// translated functions running on one host thread, over every unit, is bounded:
// a call that would go deeper is refused with a report. The limit is far above
// what the game's own stacks allow a real mod (each level takes guest stack
// too) and far below the host stack of any thread that runs translated code
// (about 480 KiB of the 2 MiB a thread has at the least).
inline constexpr uint32_t kMaxCallDepth = 10000;

// The depth of translated functions running on the calling thread.
uint32_t live_call_depth();

// The report of a refused call when the owner gives none: the message on
// standard error, then the end of the process with status 1.
[[noreturn]] void end_at_call_depth_limit(const char* unit_name, const char* function_name, uint32_t depth);

// What the owner supplies; copied into the generator.
struct LiveGeneratorInputs {
    uint32_t base_event_index = 0;  // added to every event index the unit raises
    void (*cop0_status_write)(relux_context* ctx, uint64_t value) = nullptr;
    uint64_t (*cop0_status_read)(relux_context* ctx) = nullptr;
    void (*switch_error)(const char* function_name, uint32_t jump_address, uint32_t table_address) = nullptr;
    void (*do_break)(uint32_t instruction_address) = nullptr;
    LiveFunction (*get_function)(int32_t guest_address) = nullptr;
    // Handles a system call; when absent a syscall reports its address and ends the process.
    void (*syscall_handler)(uint8_t* rdram, relux_context* ctx, uint32_t instruction_address) = nullptr;
    void (*pause_self)(uint8_t* rdram) = nullptr;
    void (*trigger_event)(uint8_t* rdram, relux_context* ctx, uint32_t event_index) = nullptr;
    // Current load address of each game section, and of each section of the unit, read at run time.
    int32_t* reference_section_addresses = nullptr;
    int32_t* local_section_addresses = nullptr;
    void (*run_hook)(uint8_t* rdram, relux_context* ctx, size_t hook_slot) = nullptr;
    std::unordered_map<size_t, size_t> entry_func_hooks;   // function index -> hook slot run at entry
    std::unordered_map<size_t, size_t> return_func_hooks;  // function index -> hook slot run before each return
    // When not empty, entry i is the index into local_section_addresses of the unit's section i.
    std::vector<size_t> section_address_indices;
    // Told the rounding mode (as fegetround() encodes it) that a ctc1 set on the
    // running host thread, so that the owner can keep it as the running guest
    // thread's mode; the host thread's environment is set in any case.
    void (*rounding_mode_changed)(relux_context* ctx, int fe_rounding_mode) = nullptr;
    // Told the unit, the function and the depth it would have reached when a
    // call of a function of the unit would nest deeper than kMaxCallDepth. It is
    // not meant to return: when it does, the refused function returns to its
    // caller at once without running.
    void (*call_depth_exceeded)(const char* unit_name, const char* function_name,
                                uint32_t depth) = &end_at_call_depth_limit;
    std::string unit_name;  // names the unit (the mod) in that report
};

// What a reference-symbol call site targets: a game section and the function's
// offset in it. Packed: section index in bits 0-15, offset in bits 32-63.
struct ReferenceJumpDetails {
    uint16_t section_index = 0;
    uint32_t section_offset = 0;
    uint64_t packed() const { return uint64_t{section_index} | (uint64_t{section_offset} << 32); }
};

// A block of code in the dual-mapped executable memory: written once through
// its writable view, then only ever executed through the other.
class CodeBlock {
public:
    CodeBlock() = default;
    ~CodeBlock();
    CodeBlock(CodeBlock&& other) noexcept : rx_(std::exchange(other.rx_, nullptr)) {}
    CodeBlock& operator=(CodeBlock&& other) noexcept;
    CodeBlock(const CodeBlock&) = delete;
    CodeBlock& operator=(const CodeBlock&) = delete;
    // Copies size bytes produced by fill(writable view, executable address) into a new block.
    template <typename Fill>
    bool create(size_t size, Fill&& fill) {
        void* rw = nullptr;
        if (!allocate(size, rw)) {
            return false;
        }
        return fill(rw, reinterpret_cast<uint64_t>(rx_));
    }
    void* data() const { return rx_; }

private:
    bool allocate(size_t size, void*& rw);
    void* rx_ = nullptr;
};

struct LiveGeneratorOutput {
    bool good = false;                                           // the unit translated and linked completely
    std::vector<std::unique_ptr<char[]>> string_literals;        // names the error entries are given
    std::vector<std::unique_ptr<uint64_t[]>> owned_jump_tables;  // filled jump tables the code reads
    CodeBlock code_block;
    void* code = nullptr;
    size_t code_size = 0;
    std::vector<LiveFunction> function_entries;  // null for a function that was never started
    // Rewritable call slots, in read-write data the calls read their target from.
    std::vector<std::unique_ptr<uint64_t>> call_slots;
    std::vector<std::pair<ReferenceJumpDetails, uint64_t*>> reference_symbol_jumps;  // in emission order
    std::multimap<size_t, uint64_t*> import_jumps_by_index;
    // Distance from the writable view to the executable one while the block
    // was written; the call sites are rewritten through their data slots instead.
    ptrdiff_t executable_offset = 0;

    LiveGeneratorOutput() = default;
    LiveGeneratorOutput(LiveGeneratorOutput&&) noexcept = default;
    LiveGeneratorOutput& operator=(LiveGeneratorOutput&&) noexcept = default;
    LiveGeneratorOutput(const LiveGeneratorOutput&) = delete;
    LiveGeneratorOutput& operator=(const LiveGeneratorOutput&) = delete;

    size_t num_reference_symbol_jumps() const { return reference_symbol_jumps.size(); }
    ReferenceJumpDetails get_reference_symbol_jump_details(size_t index) const {
        return reference_symbol_jumps[index].first;
    }
    // Rewrites reference call index to call function.
    void set_reference_symbol_jump(size_t index, LiveFunction function);
    // Rewrites every call of the import; an import with no calls changes nothing.
    void populate_import_symbol_jumps(size_t import_index, LiveFunction function);
};

struct LiveGeneratorContext;

class LiveGenerator final : public Generator {
public:
    LiveGenerator(size_t function_count, const LiveGeneratorInputs& inputs);
    ~LiveGenerator();
    LiveGenerator(const LiveGenerator&) = delete;
    LiveGenerator& operator=(const LiveGenerator&) = delete;

    // Binds and generates the unit; an empty output (good false) when any
    // operation failed, a goto's label never came or a called function never started.
    LiveGeneratorOutput finish();

    void process_binary_op(const BinaryOp& op, const InstructionContext& ctx) const override;
    void process_unary_op(const UnaryOp& op, const InstructionContext& ctx) const override;
    void process_store_op(const StoreOp& op, const InstructionContext& ctx) const override;
    void emit_function_start(const std::string& function_name, size_t func_index) const override;
    void emit_function_end() const override;
    void emit_function_call_lookup(uint32_t addr) const override;
    void emit_function_call_by_register(int reg) const override;
    void emit_function_call_reference_symbol(const Context& context, uint16_t section_index, size_t symbol_index,
                                             uint32_t target_section_offset) const override;
    void emit_function_call(const Context& context, size_t function_index) const override;
    void emit_named_function_call(const std::string& function_name) const override;
    void emit_goto(const std::string& target) const override;
    void emit_label(const std::string& label_name) const override;
    void emit_jtbl_addend_declaration(const JumpTable& jtbl, int reg) const override;
    void emit_branch_condition(const ConditionalBranchOp& op, const InstructionContext& ctx) const override;
    void emit_branch_close() const override;
    void emit_switch(const Context& context, const JumpTable& jtbl, int reg) const override;
    void emit_case(int case_index, const std::string& target_label) const override;
    void emit_switch_error(uint32_t instr_vram, uint32_t jtbl_vram) const override;
    void emit_switch_close() const override;
    void emit_return(const Context& context, size_t func_index) const override;
    void emit_check_fr(int fpr) const override;
    void emit_check_nan(int fpr, bool is_double) const override;
    void emit_cop0_status_read(int reg) const override;
    void emit_cop0_status_write(int reg) const override;
    void emit_cop1_cs_read(int reg) const override;
    void emit_cop1_cs_write(int reg) const override;
    void emit_muldiv(rabbitizer::InstrId::UniqueId instr_id, int reg1, int reg2) const override;
    void emit_syscall(uint32_t instr_vram) const override;
    void emit_do_break(uint32_t instr_vram) const override;
    void emit_pause_self() const override;
    void emit_trigger_event(uint32_t event_index) const override;
    void emit_comment(const std::string& comment) const override;

    bool errored() const { return errored_; }

private:
    void emit_return_sequence(size_t func_index) const;
    // Emits a call of a run-time entry; a missing entry fails the unit.
    bool emit_entry_call(const void* entry) const;

    LiveGeneratorInputs inputs_;
    std::unique_ptr<LiveGeneratorContext> gen_context_;
    mutable bool errored_ = false;
};

// A generated trampoline binding a fixed third argument: func(rdram, ctx) calls
// function(rdram, ctx, value).
class ShimFunction {
public:
    using Target = void (*)(uint8_t* rdram, relux_context* ctx, uint64_t value);
    ShimFunction(Target function, uint64_t value);
    ~ShimFunction();
    ShimFunction(const ShimFunction&) = delete;
    ShimFunction& operator=(const ShimFunction&) = delete;

    CodeBlock code;
    LiveFunction func = nullptr;
};

// Translates function function_index of context with a live generator (the
// mod manager's entry, with reference marking on).
bool rudareile_function_live(LiveGenerator& generator, const Context& context, size_t function_index, std::ostream& out,
                             std::span<std::vector<uint32_t>> static_functions, bool mark_reference_relocs);

}  // namespace N64Relux
