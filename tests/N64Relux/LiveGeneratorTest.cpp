// The live generator's linking and run-time entries, driven through the
// generator interface: labels that never come, calls of functions never
// started, switches out of range, rebinding of reference and import calls,
// the shim, hooks, the relocated HI16/LO16 address, the guest window, the
// mends (falling off a function's end, a syscall with no handler, ctc1 and the
// running guest thread's rounding mode, the bounded call depth), the guard page
// after the guest and code memory that is never writable and executable at once.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cfenv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "N64Relux/N64Relux.h"
#include "execution/guest/Context.h"
#include "execution/guest/GuestReservation.h"
#include "tests/N64Relux/FakeGuest.h"
#include "tests/N64Relux/Recursions.h"

namespace n64relux_test {
namespace {

using N64Relux::binary_ops;
using N64Relux::InstructionContext;
using N64Relux::LiveGenerator;
using N64Relux::LiveGeneratorInputs;
using N64Relux::LiveGeneratorOutput;
using N64Relux::store_ops;
using N64Relux::unary_ops;
using Id = rabbitizer::InstrId::UniqueId;

// The layout the generated code addresses.
static_assert(offsetof(relux_context, r) == 0);
// The figures are byte offsets, and 256 is room for 32 general registers of 8 bytes. If a member
// is added or moved in relux_context, the build stops here instead of the tests running code that
// touches the wrong field.
static_assert(offsetof(relux_context, f) == 256);
static_assert(offsetof(relux_context, f_odd) == 528);

// r[rt] = r[rs] + immediate, through the addiu row.
void addiu(const LiveGenerator& g, int rt, int rs, int16_t immediate) {
    InstructionContext ctx;
    ctx.rt = rt;
    ctx.rs = rs;
    // The context takes the raw 16 bits of the instruction, so a negative immediate goes in as its
    // two's complement: -1 becomes 0xFFFF.
    ctx.immediate = static_cast<uint16_t>(immediate);
    g.process_binary_op(binary_ops.at(Id::cpu_addiu), ctx);
}

// A store of r[rt] at r[rs] + offset, through the row of id.
void store(const LiveGenerator& g, Id id, int rt, int rs, uint16_t offset) {
    InstructionContext ctx;
    ctx.rt = rt;
    ctx.rs = rs;
    ctx.immediate = offset;
    g.process_store_op(store_ops.at(id), ctx);
}

// What the recording callbacks below were last told. The rounding mode starts at -1, which is none
// of the modes the tests expect, so a callback that never ran cannot pass for one that did.
struct Recorded {
    std::string switch_function;
    uint32_t switch_jump = 0;
    uint32_t switch_table = 0;
    std::vector<size_t> hooks;
    uint32_t event = 0;
    uint64_t status_written = 0;
    int rounding_mode = -1;
};
// The callbacks are plain function pointers with no argument for a test object, so they can only
// reach their results through a global. The fixture's SetUp replaces it with a fresh value before
// each test.
Recorded g_recorded;

void record_switch_error(const char* function, uint32_t jump, uint32_t table) {
    // The name is copied into a std::string, so the tests compare its text and do not depend on
    // how long the generator keeps the pointer valid.
    g_recorded.switch_function = function;
    g_recorded.switch_jump = jump;
    g_recorded.switch_table = table;
}
// Slots are appended, not overwritten, so a test sees the order of the hooks and notices one that
// runs twice.
void record_hook(uint8_t*, relux_context*, size_t slot) { g_recorded.hooks.push_back(slot); }
void record_event(uint8_t*, relux_context*, uint32_t index) { g_recorded.event = index; }
void record_status(relux_context*, uint64_t value) { g_recorded.status_written = value; }
// The upper 32 bits are set as well, so a test can tell whether the whole 64-bit value reaches the
// register.
uint64_t read_status(relux_context*) { return 0xFFFFFFFF80000001; }
void record_rounding(relux_context*, int mode) { g_recorded.rounding_mode = mode; }

// Holds the guest memory, the register context and the generator inputs that the tests share. A
// test adjusts inputs first, then builds a generator, emits functions, calls finish and runs the
// result through call.
class LiveGeneratorTest : public testing::Test {
protected:
    void SetUp() override {
        g_recorded = Recorded{};
        // Commits 1 MiB, 0x80000000 up to but not including 0x80100000. Guest addresses that the
        // tests read or write through this guest have to lie in that range.
        guest.commit(0x80000000u, 0x100000);
        // f_odd is a pointer inside the context, which zero initialisation leaves null. It is
        // aimed 4 bytes into f[0], the upper half of that register on a little-endian host.
        ctx.f_odd = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&ctx.f[0]) + 4);
        inputs.switch_error = &record_switch_error;
        inputs.run_hook = &record_hook;
        inputs.trigger_event = &record_event;
        inputs.cop0_status_write = &record_status;
        inputs.cop0_status_read = &read_status;
        inputs.rounding_mode_changed = &record_rounding;
        // The arrays are handed over by address, not by content. The relocation test relies on
        // this when it changes an entry after finish and expects the finished code to see it.
        inputs.local_section_addresses = local_sections;
        inputs.reference_section_addresses = reference_sections;
    }
    void call(const LiveGeneratorOutput& output, size_t index) {
        // at() throws on an index with no entry instead of jumping through a stray pointer.
        // Registers keep their values from one call to the next, and several tests add up results
        // that way.
        output.function_entries.at(index)(guest.rdram(), &ctx);
    }

    FakeGuest guest;
    relux_context ctx{};
    // The addresses are stored as signed 32-bit values, so widening one to 64 bits gives the
    // sign-extended form that guest registers hold: 0x80500000 becomes 0xFFFFFFFF80500000.
    int32_t local_sections[4] = {static_cast<int32_t>(0x80400000u), static_cast<int32_t>(0x80500000u), 0, 0};
    // Entry 1 is deliberately uneven: with the offset 3 used by the relocation test it gives
    // 0x80012348, an aligned word inside the committed memory.
    int32_t reference_sections[4] = {0, static_cast<int32_t>(0x80012345u), 0, 0};
    LiveGeneratorInputs inputs;
    N64Relux::Context context;
};

TEST_F(LiveGeneratorTest, UnplacedLabelsAndNeverStartedFunctionsGiveAnEmptyOutput) {
    {
        LiveGenerator g(1, inputs);
        g.emit_function_start("f", 0);
        g.emit_goto("L_80000010");
        g.emit_function_end();
        EXPECT_FALSE(g.finish().good);
    }
    {
        // The first argument is the number of functions in the unit. With 2, index 1 is a legal
        // call target that is never started, so the call has nowhere to go when finish links it.
        LiveGenerator g(2, inputs);
        g.emit_function_start("f", 0);
        g.emit_function_call(context, 1);
        g.emit_return(context, 0);
        g.emit_function_end();
        const LiveGeneratorOutput output = g.finish();
        EXPECT_FALSE(output.good);
        // A unit that fails to link hands out no code pointer, so there is nothing that could be
        // run by mistake.
        EXPECT_EQ(output.code, nullptr);
    }
    {
        LiveGenerator g(1, inputs);
        g.emit_function_start("f", 0);
        // A call by name is resolved against the functions of the unit, and the only one started
        // here is called "f".
        g.emit_named_function_call("static_0_80000100");
        g.emit_function_end();
        EXPECT_FALSE(g.finish().good);
    }
}

TEST_F(LiveGeneratorTest, FunctionsCallEachOtherAndFallingOffTheEndReturns) {
    LiveGenerator g(2, inputs);
    g.emit_function_start("first", 0);
    addiu(g, 2, 2, 1);
    // Function 1 has not been started at this point, so this is a forward call whose target is
    // known only once the whole unit is linked.
    g.emit_function_call(context, 1);
    addiu(g, 2, 2, 10);
    g.emit_function_end();  // no return: the end returns
    g.emit_function_start("second", 1);
    addiu(g, 2, 2, 100);
    g.emit_goto("L_later");
    addiu(g, 2, 2, 1000);  // skipped
    g.emit_label("L_later");
    g.emit_function_end();
    const LiveGeneratorOutput output = g.finish();
    ASSERT_TRUE(output.good);
    call(output, 0);
    // 1 from first, 100 from second, then 10 after the call returns: 111. Had the goto not skipped
    // its addiu, the sum would be 1111. The direct call of second below adds another 100 to the
    // same register.
    EXPECT_EQ(ctx.r[2], 111u);
    call(output, 1);
    EXPECT_EQ(ctx.r[2], 211u);
}

TEST_F(LiveGeneratorTest, SwitchGoesThroughItsTableAndReportsAnIndexOutOfRange) {
    N64Relux::Section section;
    section.ram_addr = 0x80001000;
    section.size = 0x1000;
    // The section spans 0x80001000 to 0x80001FFF, so the jump, the table and the five targets all
    // lie inside it.
    context.sections.push_back(section);
    N64Relux::JumpTable table;
    table.address = 0x80001800;
    table.jump_address = 0x80001040;
    table.targets = {0x80001010, 0x80001014, 0x80001018, 0x8000101C, 0x80001020};

    LiveGenerator g(1, inputs);
    g.emit_function_start("switcher", 0);
    // Register 4 holds the guest address of the chosen table entry, not an index and not the
    // target. Entry 3 is at 0x80001800 + 12 = 0x8000180C and has to end with 13 in r2.
    g.emit_switch(context, table, 4);
    for (size_t i = 0; i < table.targets.size(); i++) {
        // Cases are numbered in table order, and each names a label that is placed only after the
        // switch is closed. The label text must match the one built in the loop below character
        // for character, or the unit does not link.
        g.emit_case(static_cast<int>(i), fmt::format("L_{:08X}", table.targets[i]));
    }
    g.emit_switch_error(table.jump_address, table.address);
    g.emit_switch_close();
    for (size_t i = 0; i < table.targets.size(); i++) {
        g.emit_label(fmt::format("L_{:08X}", table.targets[i]));
        addiu(g, 2, 0, static_cast<int16_t>(10 + i));
        g.emit_return(context, 0);
    }
    g.emit_function_end();
    const LiveGeneratorOutput output = g.finish();
    ASSERT_TRUE(output.good);
    ASSERT_EQ(output.owned_jump_tables.size(), 1u);

    for (uint64_t entry = 0; entry < 5; entry++) {
        ctx.r[4] = phc::guest::sign_extend32(0x80001800u + 4 * static_cast<uint32_t>(entry));
        ctx.r[2] = 0;
        call(output, 0);
        EXPECT_EQ(ctx.r[2], 10 + entry);
    }
    EXPECT_EQ(g_recorded.switch_function, "");
    // Entry 5, a value below the table, and one that is not a whole entry all reach switch_error.
    for (const uint32_t address : {0x80001814u, 0x800017FCu, 0x80001802u}) {
        g_recorded.switch_function.clear();
        ctx.r[2] = 0;
        // Relative to the table at 0x80001800 the three addresses are at +20, which is index 5 of
        // a table with entries 0 to 4, at -4, and at +2, in the middle of entry 0.
        ctx.r[4] = phc::guest::sign_extend32(address);
        call(output, 0);
        EXPECT_EQ(g_recorded.switch_function, "switcher") << std::hex << address;
        EXPECT_EQ(g_recorded.switch_jump, 0x80001040u);
        EXPECT_EQ(g_recorded.switch_table, 0x80001800u);
        // The error callback returns, so the generated function has to leave by itself. Falling on
        // into the first label would have put 10 in r2.
        EXPECT_EQ(ctx.r[2], 0u);
    }
}

// The two targets add different amounts and the import writes another register, so the sums show
// which function each call site reached.
void bound_a(uint8_t*, relux_context* c) { c->r[2] += 1; }
void bound_b(uint8_t*, relux_context* c) { c->r[2] += 100; }
void bound_import(uint8_t*, relux_context* c) { c->r[3] += 7; }

TEST_F(LiveGeneratorTest, ReferenceAndImportCallsAreBoundAndReboundAfterFinishing) {
    LiveGenerator g(1, inputs);
    g.emit_function_start("caller", 0);
    // The arguments after the context are the section, the symbol index and the offset in the
    // section. For a reference call the section and offset identify the target; for the import
    // calls below it is the symbol index, here 2.
    g.emit_function_call_reference_symbol(context, 3, 0, 0x40);
    g.emit_function_call_reference_symbol(context, N64Relux::section_import, 2, 0);
    g.emit_function_call_reference_symbol(context, N64Relux::section_import, 2, 0);
    g.emit_return(context, 0);
    g.emit_function_end();
    LiveGeneratorOutput output = g.finish();
    ASSERT_TRUE(output.good);
    // Import calls are not counted here: of the three calls emitted, one is a reference jump, and
    // the two to import 2 are bound together by a single populate_import_symbol_jumps call, giving
    // 7 + 7 = 14 in r3.
    ASSERT_EQ(output.num_reference_symbol_jumps(), 1u);
    EXPECT_EQ(output.get_reference_symbol_jump_details(0).section_index, 3);
    EXPECT_EQ(output.get_reference_symbol_jump_details(0).section_offset, 0x40u);
    // The packed form has the offset in the upper 32 bits and the section in the lower ones:
    // 0x0000004000000003.
    EXPECT_EQ(output.get_reference_symbol_jump_details(0).packed(), (uint64_t{0x40} << 32) | 3);
    output.set_reference_symbol_jump(0, &bound_a);
    output.populate_import_symbol_jumps(2, &bound_import);
    output.populate_import_symbol_jumps(5, &bound_b);  // no calls: nothing changes
    call(output, 0);
    EXPECT_EQ(ctx.r[2], 1u);
    EXPECT_EQ(ctx.r[3], 14u);
    // The code has already run once, and the new target must still take effect without generating
    // it again: 1 + 100 = 101.
    output.set_reference_symbol_jump(0, &bound_b);
    call(output, 0);
    EXPECT_EQ(ctx.r[2], 101u);
    // Moving the output hands the code over; the old one frees nothing.
    LiveGeneratorOutput moved = std::move(output);
    call(moved, 0);
    EXPECT_EQ(ctx.r[2], 201u);
}

void shim_target(uint8_t*, relux_context* c, uint64_t value) { c->r[2] = value; }

TEST_F(LiveGeneratorTest, ShimPassesItsBoundValue) {
    // func has the ordinary two-argument form of a guest function. The shim supplies the third
    // argument, so the 7 given here reaches shim_target as value.
    auto shim = std::make_unique<N64Relux::ShimFunction>(&shim_target, 7);
    ASSERT_NE(shim->func, nullptr);
    shim->func(guest.rdram(), &ctx);
    EXPECT_EQ(ctx.r[2], 7u);
    shim.reset();
}

TEST_F(LiveGeneratorTest, HooksEventsAndStatusReachTheirEntries) {
    // The key is the function's index in the unit and the value is the slot passed to run_hook.
    // Slot 11 must come before slot 12, since one runs on entry and the other at the return.
    inputs.entry_func_hooks = {{0, 11}};
    inputs.return_func_hooks = {{0, 12}};
    // The event number in the code is relative to this base, so emit_trigger_event(2) has to
    // report 40 + 2 = 42.
    inputs.base_event_index = 40;
    LiveGenerator g(1, inputs);
    g.emit_function_start("hooked", 0);
    g.emit_trigger_event(2);
    g.emit_cop0_status_read(5);
    g.emit_cop0_status_write(6);
    g.emit_return(context, 0);
    g.emit_function_end();
    const LiveGeneratorOutput output = g.finish();
    ASSERT_TRUE(output.good);
    ctx.r[6] = 0x04000000;
    call(output, 0);
    EXPECT_EQ(g_recorded.hooks, (std::vector<size_t>{11, 12}));
    EXPECT_EQ(g_recorded.event, 42u);
    EXPECT_EQ(ctx.r[5], 0xFFFFFFFF80000001u);
    EXPECT_EQ(g_recorded.status_written, 0x04000000u);
}

uint32_t g_break_address = 0;
int g_pauses = 0;
void record_break(uint32_t address) { g_break_address = address; }
void record_pause(uint8_t*) { g_pauses++; }

TEST_F(LiveGeneratorTest, BreaksAndIdleLoopsReachTheirEntries) {
    inputs.do_break = &record_break;
    inputs.pause_self = &record_pause;
    LiveGenerator g(1, inputs);
    g.emit_function_start("f", 0);
    g.emit_do_break(0x80000010);
    g.emit_pause_self();
    g.emit_return(context, 0);
    g.emit_function_end();
    const LiveGeneratorOutput output = g.finish();
    ASSERT_TRUE(output.good);
    call(output, 0);
    EXPECT_EQ(g_break_address, 0x80000010u);
    EXPECT_EQ(g_pauses, 1);
    // An entry the code needs but the owner left out fails the unit instead of calling through null.
    LiveGenerator missing(1, LiveGeneratorInputs{});
    missing.emit_function_start("f", 0);
    missing.emit_do_break(0x80000010);
    missing.emit_function_end();
    EXPECT_FALSE(missing.finish().good);
}

TEST_F(LiveGeneratorTest, DivisionEdgesGiveTheirResultsWithoutAHostFault) {
    // A MIPS divide never traps, while an x86 host faults on a zero divisor and on the most
    // negative value divided by -1. That overflow wraps to the dividend with remainder 0. A zero
    // divisor leaves the dividend in HI; LO becomes -1 for a signed dividend of zero or more, 1
    // for a negative one, and all ones when unsigned. The 32-bit rows expect sign-extended
    // results.
    const struct {
        Id id;
        uint64_t dividend;
        uint64_t divisor;
        uint64_t hi;
        uint64_t lo;
    } rows[] = {
        {Id::cpu_ddiv, 0x8000000000000000, ~uint64_t{0}, 0, 0x8000000000000000},
        {Id::cpu_ddiv, 0xFFFFFFFFFFFFFFF0, 0, 0xFFFFFFFFFFFFFFF0, 1},
        {Id::cpu_ddiv, 7, 0, 7, ~uint64_t{0}},
        {Id::cpu_div, 0xFFFFFFFF80000000, ~uint64_t{0}, 0, 0xFFFFFFFF80000000},
        {Id::cpu_div, 0xFFFFFFFFFFFFFFFB, 0, 0xFFFFFFFFFFFFFFFB, 1},
        {Id::cpu_divu, 0xFFFFFFFF80000000, 0, 0xFFFFFFFF80000000, ~uint64_t{0}},
        {Id::cpu_ddivu, 0x8000000000000000, 0, 0x8000000000000000, ~uint64_t{0}},
    };
    // The operation is fixed when code is generated, so each row gets a function of its own, whose
    // index equals the row's; only the operands are set at run time.
    LiveGenerator g(std::size(rows), inputs);
    for (size_t i = 0; i < std::size(rows); i++) {
        g.emit_function_start("divide", i);
        g.emit_muldiv(rows[i].id, 4, 5);
        InstructionContext result;
        result.rd = 2;
        // HI and LO are read by generated mfhi and mflo, so the check covers what later guest code
        // would see in its registers.
        g.process_unary_op(unary_ops.at(Id::cpu_mfhi), result);
        result.rd = 3;
        g.process_unary_op(unary_ops.at(Id::cpu_mflo), result);
        g.emit_return(context, i);
        g.emit_function_end();
    }
    const LiveGeneratorOutput output = g.finish();
    ASSERT_TRUE(output.good);
    for (size_t i = 0; i < std::size(rows); i++) {
        ctx.r[4] = rows[i].dividend;
        ctx.r[5] = rows[i].divisor;
        call(output, i);
        EXPECT_EQ(ctx.r[2], rows[i].hi) << i;
        EXPECT_EQ(ctx.r[3], rows[i].lo) << i;
    }
}

TEST_F(LiveGeneratorTest, RelocatedHighAndLowPartsGiveTheSectionsCurrentAddress) {
    // lui with HI16 and addiu with LO16 of local section 1 (at 0x80500000) + 0x8010,
    // so the high part rounds up; lw with LO16 of reference section 1 (0x80012345) + 3.
    guest.write_word(0x80012348u, 0xCAFEF00Du);
    LiveGenerator g(1, inputs);
    g.emit_function_start("relocated", 0);
    InstructionContext hi;
    hi.rt = 2;
    hi.reloc_kind = N64Relux::reloc_mips_hi16;
    hi.reloc_section = 1;
    hi.reloc_offset = 0x8010;
    g.process_unary_op(unary_ops.at(Id::cpu_lui), hi);
    InstructionContext lo = hi;
    // The addiu adds to the lui result. 0x80500000 + 0x8010 is 0x80508010, whose low half counts
    // as -0x7FF0 when sign-extended, so the lui must give 0x80510000 for the sum to come out
    // right.
    lo.rs = 2;
    lo.rt = 3;
    lo.reloc_kind = N64Relux::reloc_mips_lo16;
    g.process_binary_op(binary_ops.at(Id::cpu_addiu), lo);
    InstructionContext load;
    load.rs = 0;
    load.rt = 4;
    load.reloc_kind = N64Relux::reloc_mips_lo16;
    // This selects the reference section table instead of the local one. Index 1 is filled in both
    // with different addresses, so using the wrong table would load from another place.
    load.reloc_as_reference = true;
    load.reloc_section = 1;
    load.reloc_offset = 3;
    InstructionContext load_hi = load;
    load_hi.rt = 5;
    load_hi.reloc_kind = N64Relux::reloc_mips_hi16;
    g.process_unary_op(unary_ops.at(Id::cpu_lui), load_hi);
    // The base is set after load_hi was copied, and the lui is emitted before the lw that uses it.
    // Here the low half is 0x2348, so the high half 0x8001 needs no rounding.
    load.rs = 5;
    g.process_binary_op(binary_ops.at(Id::cpu_lw), load);
    g.emit_return(context, 0);
    g.emit_function_end();
    const LiveGeneratorOutput output = g.finish();
    ASSERT_TRUE(output.good);
    call(output, 0);
    EXPECT_EQ(ctx.r[2], 0xFFFFFFFF80510000u);
    EXPECT_EQ(ctx.r[3], 0xFFFFFFFF80508010u);
    // lw sign-extends the word it loads, hence the upper half of ones.
    EXPECT_EQ(ctx.r[4], 0xFFFFFFFFCAFEF00Du);
    // A later load address is read at run time.
    local_sections[1] = static_cast<int32_t>(0x80600000u);
    call(output, 0);
    EXPECT_EQ(ctx.r[3], 0xFFFFFFFF80608010u);
}

TEST_F(LiveGeneratorTest, GuestAddressesAreTheLow32BitsOfBasePlusOffsetSignExtended) {
    guest.write_word(0x80000010u, 0x12345678u);
    LiveGenerator g(1, inputs);
    g.emit_function_start("window", 0);
    InstructionContext load;
    load.rs = 4;
    load.rt = 2;
    load.immediate = 0x10;
    g.process_binary_op(binary_ops.at(Id::cpu_lw), load);
    // The register stored is the one just loaded, so one run checks the address of both a read and
    // a write.
    store(g, Id::cpu_sw, 2, 4, 0x20);
    g.emit_return(context, 0);
    g.emit_function_end();
    const LiveGeneratorOutput output = g.finish();
    ASSERT_TRUE(output.good);
    // Upper bits that no valid 32-bit code leaves there do not move the access out of the window.
    for (const uint64_t base : {0xFFFFFFFF80000000ull, 0x0000000080000000ull, 0x1234567880000000ull}) {
        ctx.r[4] = base;
        ctx.r[2] = 0;
        // Cleared for each base, or the word stored in the previous round would hide a store that
        // went elsewhere.
        guest.write_word(0x80000020u, 0);
        call(output, 0);
        EXPECT_EQ(ctx.r[2], 0x12345678u) << std::hex << base;
        EXPECT_EQ(guest.read_word(0x80000020u), 0x12345678u);
    }
}

// A misaligned sd at 0x7FFFFFF9 writes 1 byte past the fake guest's 4 GiB: into
// the guard page that ends its mapping, as the engine's, so the store faults
// whatever the test process has mapped after it. Here a writable page lies
// right after the mapping: mappings are placed from the top down (large ones at
// 2 MiB boundaries, by some kernels), so a guest made after a larger room was
// freed and a page at a 2 MiB boundary near its top taken goes right below
// that page.
TEST_F(LiveGeneratorTest, AStoreAtTheTopOfTheGuestFaultsInTheGuardPage) {
    constexpr size_t kPage = 4096;
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    constexpr size_t kRoom = (size_t{1} << 32) + 2 * kHugePage;
    // The mapping is only a way to find a free stretch of addresses: it has no access rights and
    // reserves no memory, and it is released at once.
    void* room = mmap(nullptr, kRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(room, MAP_FAILED);
    munmap(room, kRoom);
    const uintptr_t room_top = reinterpret_cast<uintptr_t>(room) + kRoom;
    // Going down 2 MiB and then to a 2 MiB boundary leaves at least 4 GiB + 4 KiB of the freed
    // room below the page, since the rounding takes off at most 2 MiB - 4 KiB.
    uint8_t* const page = reinterpret_cast<uint8_t*>((room_top - kHugePage) & ~(kHugePage - 1));
    // MAP_FIXED_NOREPLACE asks for exactly this address but fails if something is mapped there,
    // where plain MAP_FIXED would replace it.
    void* writable =
        mmap(page, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(writable, static_cast<void*>(page));
    FakeGuest top;
    // Commits the last page of the guest's window, so the first seven bytes of the store are
    // writable and only the eighth can fault.
    top.commit(0x7FFFF000u, 0x1000);
    // Where the kernel puts the guest is not guaranteed, so a different layout gives a note and
    // not a failure. The store must fault either way.
    if (top.rdram() + (size_t{1} << 32) + phc::guest::kReservationGuard != page) {
        std::printf("note: the writable page did not land right after the fake guest's mapping\n");
    }

    LiveGenerator g(1, inputs);
    g.emit_function_start("top", 0);
    store(g, Id::cpu_sd, 2, 4, 0x7FF9);
    g.emit_return(context, 0);
    g.emit_function_end();
    const LiveGeneratorOutput output = g.finish();
    ASSERT_TRUE(output.good);
    // 0x7FFF8000 + 0x7FF9 = 0x7FFFFFF9. Seven bytes fit up to 0x7FFFFFFF, and the eighth lies just
    // past the 4 GiB.
    ctx.r[4] = 0x7FFF8000u;
    ctx.r[2] = 0x1122334455667788u;
    // The store runs in a child process, with the default SIGSEGV action restored so that no
    // installed handler turns the signal into an ordinary exit. If the store does not fault, the
    // child exits with 0 and the check fails.
    EXPECT_EXIT(
        {
            std::signal(SIGSEGV, SIG_DFL);
            output.function_entries[0](top.rdram(), &ctx);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGSEGV), "");
    munmap(page, kPage);
}

TEST_F(LiveGeneratorTest, Ctc1SetsTheThreadsModeAndTellsTheOwner) {
    LiveGenerator g(1, inputs);
    g.emit_function_start("rounding", 0);
    g.emit_cop1_cs_write(4);
    g.emit_cop1_cs_read(2);
    g.emit_return(context, 0);
    g.emit_function_end();
    const LiveGeneratorOutput output = g.finish();
    ASSERT_TRUE(output.good);
    // The low two bits select the mode: 0 nearest, 1 toward zero, 2 up, 3 down. The value 7 has a
    // further bit set, which must not disturb the choice and is not read back, so it gives 3.
    const struct {
        uint64_t value;
        uint64_t read_back;
        int mode;
    } rows[] = {
        {3, 3, FE_DOWNWARD}, {7, 3, FE_DOWNWARD}, {1, 1, FE_TOWARDZERO}, {2, 2, FE_UPWARD}, {0, 0, FE_TONEAREST}};
    for (const auto& row : rows) {
        ctx.r[4] = row.value;
        call(output, 0);
        EXPECT_EQ(ctx.r[2], row.read_back);
        EXPECT_EQ(g_recorded.rounding_mode, row.mode);
        // The callback only records, so this shows that running the code changed the host thread's
        // own mode.
        EXPECT_EQ(std::fegetround(), row.mode);
    }
    // The mode belongs to the thread, which goes on to run other tests, so it is put back whatever
    // the last row was.
    std::fesetround(FE_TONEAREST);
}

TEST_F(LiveGeneratorTest, SyscallWithNoHandlerReportsItsAddressAndEnds) {
    LiveGenerator g(1, inputs);
    g.emit_function_start("calls_the_system", 0);
    g.emit_syscall(0x80001234);
    g.emit_return(context, 0);
    g.emit_function_end();
    const LiveGeneratorOutput output = g.finish();
    ASSERT_TRUE(output.good);
    EXPECT_EXIT(call(output, 0), testing::ExitedWithCode(1), "syscall at original vram 0x80001234");
}

TEST_F(LiveGeneratorTest, NoPageOfGeneratedCodeIsWritableAndExecutable) {
    LiveGenerator g(1, inputs);
    g.emit_function_start("f", 0);
    addiu(g, 2, 0, 5);
    g.emit_return(context, 0);
    g.emit_function_end();
    const LiveGeneratorOutput output = g.finish();
    ASSERT_TRUE(output.good);
    // The shim has generated code of its own, and must stay alive while the map is read so that
    // its pages are checked too.
    N64Relux::ShimFunction shim(&shim_target, 1);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto code = reinterpret_cast<uintptr_t>(output.code);
    bool found = false;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range;
        std::string permissions;
        fields >> range >> permissions;
        // Applied to each mapping of the process, not just the one with the generated code, so a
        // writable and executable page from elsewhere also fails the test.
        EXPECT_FALSE(permissions.find('w') != std::string::npos && permissions.find('x') != std::string::npos) << line;
        const uintptr_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        const uintptr_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        // The end address in a maps line is exclusive. The permission field has a fourth character
        // for private or shared, which the comparison below leaves out.
        if (code >= start && code < end) {
            found = true;
            EXPECT_EQ(permissions.substr(0, 3), "r-x") << line;
        }
    }
    // Without this the test would pass even if no line of the map contained the code.
    EXPECT_TRUE(found);
}

// ---- Call depth ----

N64Relux::LiveFunction g_recursion_entry = nullptr;
// Ignores the address and returns the function translated last, so a call that is looked up at run
// time leads back into the recursion itself.
N64Relux::LiveFunction find_recursion(int32_t) { return g_recursion_entry; }

struct DepthReport {
    std::string unit;
    std::string function;
    uint32_t depth = 0;
    uint32_t depth_seen = 0;  // the thread's depth while reporting
    int count = 0;
};
DepthReport g_depth_report;
void record_depth(const char* unit, const char* function, uint32_t depth) {
    // The right side is built before the assignment, so count + 1 uses the old count: the other
    // fields describe the latest report while count covers all since SetUp.
    g_depth_report = {unit, function, depth, N64Relux::live_call_depth(), g_depth_report.count + 1};
}

// Runs recursive guest functions through the whole translator rather than emitting operations by
// hand. translate must come before run, because it also points the function lookup at the new
// code.
class CallDepthTest : public LiveGeneratorTest {
protected:
    void SetUp() override {
        // The base must come first: it fills the common inputs, and the lines below add what these
        // tests need on top.
        LiveGeneratorTest::SetUp();
        N64Relux::live_rudareiler_init();
        g_depth_report = DepthReport{};
        inputs.get_function = &find_recursion;
        inputs.unit_name = "mod recursion_test";
    }
    LiveGeneratorOutput translate(const Recursion& recursion) {
        recursion_context = make_context({{recursion.name, recursion.instructions}});
        LiveGenerator g(1, inputs);
        std::ostringstream text;
        EXPECT_TRUE(N64Relux::rudareile_function_live(g, recursion_context, 0, text, {}, true)) << recursion.name;
        LiveGeneratorOutput output = g.finish();
        // This points into the code owned by the returned output, so the caller must keep that
        // output alive while it runs.
        g_recursion_entry = output.function_entries.at(0);
        return output;
    }
    // count(depth) with the guest stack at the top of the committed megabyte.
    void run(const LiveGeneratorOutput& output, uint32_t depth) {
        ctx.r[mips::a0] = depth;
        // The function's own guest address is passed as the second argument, for a recursion that
        // calls through a register.
        ctx.r[mips::a1] = phc::guest::sign_extend32(kRecursionAddress);
        // This is the first address past the committed memory. The stack grows down, so the first
        // frame already lies inside.
        ctx.r[mips::sp] = phc::guest::sign_extend32(0x80100000u);
        // A value that is not an expected count, so a function that returns without setting v0 is
        // noticed.
        ctx.r[mips::v0] = 0xBAD;
        call(output, 0);
    }
    N64Relux::Context recursion_context;
};

TEST_F(CallDepthTest, RecursionUpToTheLimitReturnsItsCount) {
    for (const Recursion* recursion : kRecursions) {
        const LiveGeneratorOutput output = translate(*recursion);
        ASSERT_TRUE(output.good);
        // count(n) nests n + 1 calls, as the one for 0 is a level too. kMaxCallDepth - 1 therefore
        // uses exactly the permitted 10000 levels.
        for (const uint32_t depth : {0u, 1u, 1000u, N64Relux::kMaxCallDepth - 1}) {
            run(output, depth);
            EXPECT_EQ(ctx.r[mips::v0], depth) << recursion->name;
            EXPECT_EQ(N64Relux::live_call_depth(), 0u) << "every return leaves its level";
        }
        EXPECT_EQ(g_depth_report.count, 0);
    }
    // Pins the number itself, because the next test spells out 10000 and 10001 in the message it
    // expects.
    EXPECT_EQ(N64Relux::kMaxCallDepth, 10000u);
}

// Unbounded recursion ends with the report and status 1, not with a host fault
// at the bottom of the host stack (the guest stack is still in the megabyte).
TEST_F(CallDepthTest, UnboundedRecursionEndsWithTheDepthReport) {
    inputs.call_depth_exceeded = nullptr;  // the library's own report
    for (const Recursion* recursion : kRecursions) {
        const LiveGeneratorOutput output = translate(*recursion);
        ASSERT_TRUE(output.good);
        // The depth asked for is far beyond the limit, so only the check can end the run. The
        // leading ^ requires the report to be the first thing the child writes to stderr.
        EXPECT_EXIT(run(output, 0x7FFFFFFF), testing::ExitedWithCode(1),
                    std::string("^Call depth 10001 exceeds the limit of 10000 in function ") + recursion->name +
                        " of mod recursion_test\n")
            << recursion->name;
    }
}

// The owner's report is told the unit, the function and the depth; one that
// returns makes the refused call return at once, and the depth unwinds to 0.
TEST_F(CallDepthTest, ARefusedCallReturnsWhenTheReportDoes) {
    inputs.call_depth_exceeded = &record_depth;
    const LiveGeneratorOutput output = translate(recursions::kByJalWithoutFrame);
    ASSERT_TRUE(output.good);
    // One more than the previous maximum: this needs 10001 levels, so just the innermost call, the
    // one for 0, is refused.
    run(output, N64Relux::kMaxCallDepth);
    EXPECT_EQ(g_depth_report.count, 1);
    EXPECT_EQ(g_depth_report.unit, "mod recursion_test");
    EXPECT_EQ(g_depth_report.function, "count_without_frame");
    // The report is given the level that was asked for, 10001, while the thread's own depth still
    // reads 10000, because a refused call is not counted as entered.
    EXPECT_EQ(g_depth_report.depth, N64Relux::kMaxCallDepth + 1);
    EXPECT_EQ(g_depth_report.depth_seen, N64Relux::kMaxCallDepth);
    EXPECT_EQ(N64Relux::live_call_depth(), 0u);
    // The refused innermost call left v0 as it found it (0 from the delay slot), and every level added 1.
    EXPECT_EQ(ctx.r[mips::v0], N64Relux::kMaxCallDepth);
}

}  // namespace
}  // namespace n64relux_test
