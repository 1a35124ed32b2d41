// phc-mod-run --mod DIR --function NAME [--args A0 A1 A2 A3] [--fr 0|1]
//             [--memory ADDR:FILE]... [--c-text]
// Translates every function of a mod ("mod_binary.bin" and "mod_syms.bin" in
// DIR) with the live generator, loads the given bytes into a fake guest (a
// zeroed 8 MiB RDRAM in the 4 GiB reservation, word-swapped as the engine keeps
// it, with the mod's sections at their own addresses), calls NAME with the o32
// arguments and prints v0, v1, hi, lo (64-bit, hex), the FCSR rounding mode and
// the XXH3-64 of the 8 MiB RDRAM after the call. A call of an import or of a
// game function, which nothing binds here, ends with a message and exit 2, as
// does a --memory range (or a section) that runs past the guest's 4 GiB; a
// fault of the mod's code at run time (a switch out of range, a break, calls
// nested past the translator's depth limit) ends with a message and exit 1.
// --c-text prints the C text generator's translation instead of running.

#include <unistd.h>
#include <xxhash.h>

#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "N64Relux/N64Relux.h"
#include "execution/guest/Context.h"
#include "tests/N64Relux/FakeGuest.h"

namespace {

// Arguments are parsed first, then the two mod files become one context, which is either printed
// as C text or translated function by function into a single live generator. On the live path,
// main fills the guest's memory before translating, links the result, gives each outside jump a
// stub, and only then calls the named function. The small functions ahead of main are callbacks
// that the translated code calls back into: two serve the status register, one looks up call
// targets, and the others end the process with a message. The lookup reads a global table that is
// filled after linking, so no translated code may run earlier.
constexpr uint32_t kRdram = 0x80000000u;
constexpr uint32_t kRdramSize = 0x00800000u;
constexpr uint32_t kGameVrom = 0x1000;  // the game code section phc-mod-pack names

// std::exit does not unwind the stack, so a callback can end the run from inside translated code
// without an exception having to cross its frames. For the same reason main's local objects are
// not destroyed on this path.
[[noreturn]] void fail(int code, const std::string& message) {
    std::fprintf(stderr, "phc-mod-run: %s\n", message.c_str());
    std::fflush(stdout);
    std::exit(code);
}

// The stream buffer iterators copy raw bytes, with no whitespace skipped. An empty file gives an
// empty vector; only a failed open ends the run.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(1, "cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Base 0 lets the prefix choose the radix: 0x10 is 16, 010 is 8 and 10 is ten. Trailing characters
// are refused by comparing the count used with the length, so 12z fails although stoull accepts
// its start. -1 wraps to 2^64-1 and fails the range check. The throw lands in the same handler as
// stoull's own exceptions.
uint32_t parse_u32(const std::string& text) {
    try {
        size_t used = 0;
        const unsigned long long value = std::stoull(text, &used, 0);
        if (used != text.size() || value > 0xFFFFFFFFull) {
            throw std::out_of_range(text);
        }
        return static_cast<uint32_t>(value);
    } catch (const std::exception&) {
        fail(1, "not a 32-bit number: " + text);
    }
}

// Global because the lookup callback is a plain function that receives nothing but the address.
// Keys are the functions' start addresses as unsigned values.
std::unordered_map<uint32_t, N64Relux::LiveFunction> g_functions_by_address;

// The address arrives signed, so 0x80000400 comes in as -2147482624 and must be cast back to match
// its key. Only an exact function start is found; an address in the middle of a function ends the
// run.
N64Relux::LiveFunction find_function(int32_t address) {
    const auto found = g_functions_by_address.find(static_cast<uint32_t>(address));
    if (found == g_functions_by_address.end()) {
        fail(2, "no function of the mod at 0x" +
                    (std::ostringstream() << std::hex << static_cast<uint32_t>(address)).str());
    }
    return found->second;
}

// The details word carries the offset in its upper 32 bits and the section in its lowest 16:
// 0x0000012000000001 is reported as offset 0x120 of section 1. It must match what packed() gave
// when main built the stub.
void unbound_reference(uint8_t*, relux_context*, uint64_t details) {
    char text[128];
    std::snprintf(text, sizeof text, "a call of the game function at offset 0x%X of game section %u cannot be bound",
                  static_cast<unsigned>(details >> 32), static_cast<unsigned>(details & 0xFFFF));
    fail(2, text);
}

void unbound_import(uint8_t*, relux_context*, uint64_t index) {
    fail(2, "a call of import " + std::to_string(index) + " cannot be bound");
}

void report_switch_error(const char* function, uint32_t jump, uint32_t table) {
    char text[160];
    std::snprintf(text, sizeof text, "switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X", function,
                  jump, table);
    fail(1, text);
}

void report_break(uint32_t address) {
    char text[64];
    std::snprintf(text, sizeof text, "break at 0x%08X", address);
    fail(1, text);
}

// The unit is the text main puts in unit_name. snprintf cuts a message longer than 255 characters,
// as a long folder path can cause, and still terminates it.
void report_call_depth(const char* unit, const char* function, uint32_t depth) {
    char text[256];
    std::snprintf(text, sizeof text, "call depth %u exceeds the limit of %u in function %s of %s", depth,
                  N64Relux::kMaxCallDepth, function, unit);
    fail(1, text);
}

// Opens a range of the fake guest, or ends the run when it lies past the guest.
void commit(n64relux_test::FakeGuest& guest, uint32_t address, uint64_t size, const std::string& what) {
    // This check must precede the cast below, which would turn a size of 0x100000004 into 4 and
    // open far too little.
    if (size > 0xFFFFFFFFu) {
        fail(2, what + " is larger than the guest's 4 GiB");
    }
    try {
        guest.commit(address, static_cast<uint32_t>(size));
    } catch (const std::exception& error) {
        fail(2, what + " at 0x" + (std::ostringstream() << std::hex << address).str() + ": " + error.what());
    }
}

void no_pause(uint8_t*) { fail(2, "the guest thread idles (a jump to itself), which has no other thread to run here"); }
void no_event(uint8_t*, relux_context*, uint32_t index) {
    fail(2, "mod event " + std::to_string(index) + " has no listener here");
}
// A 32-bit register is read into a 64-bit one sign-extended: 0x80000000 reads as
// 0xFFFFFFFF80000000.
uint64_t status_read(relux_context* ctx) { return phc::guest::sign_extend32(ctx->status_reg); }
// The float mode is a second copy of status bit 0x04000000, so both change together, and
// point_odd_floats runs after them. main sets up the same three things in its own way before the
// call; a change here usually needs one there.
void status_write(relux_context* ctx, uint64_t value) {
    ctx->status_reg = static_cast<uint32_t>(value);
    ctx->mips3_float_mode = (ctx->status_reg & 0x04000000u) != 0 ? 1 : 0;
    phc::guest::point_odd_floats(ctx);
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    std::string name;
    std::vector<uint32_t> args(4, 0);
    bool fr = false;
    bool c_text = false;
    std::vector<std::pair<uint32_t, std::string>> memory;
    const auto usage = [] {
        fail(1,
             "usage: phc-mod-run --mod DIR --function NAME [--args A0 A1 A2 A3] [--fr 0|1] [--memory ADDR:FILE]... "
             "[--c-text]");
    };
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        // Captures the loop index by reference, so taking a value also moves the loop past it.
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
            }
            return argv[++i];
        };
        if (arg == "--mod") {
            folder = next();
        } else if (arg == "--function") {
            name = next();
        } else if (arg == "--args") {
            // All four values are required: with only two given, the next switch is taken as the
            // third number and refused by parse_u32.
            for (int k = 0; k < 4; k++) {
                args[k] = parse_u32(next());
            }
        } else if (arg == "--fr") {
            const std::string value = next();
            if (value != "0" && value != "1") {
                usage();
            }
            fr = value == "1";
        } else if (arg == "--memory") {
            const std::string value = next();
            // Only the first colon separates, so a file path may contain others.
            const size_t colon = value.find(':');
            if (colon == std::string::npos) {
                usage();
            }
            memory.emplace_back(parse_u32(value.substr(0, colon)), value.substr(colon + 1));
        } else if (arg == "--c-text") {
            c_text = true;
        } else {
            usage();
        }
    }
    // A function name is needed only for running, since the C text covers all functions.
    if (folder.empty() || (name.empty() && !c_text)) {
        usage();
    }

    N64Relux::live_rudareiler_init();
    const std::vector<uint8_t> binary = read_file(folder + "/mod_binary.bin");
    const std::vector<uint8_t> symbols = read_file(folder + "/mod_syms.bin");
    N64Relux::Context context;
    const N64Relux::ModSymbolsError parsed = N64Relux::parse_mod_symbols(symbols, binary, {{kGameVrom, 0}}, context);
    if (parsed != N64Relux::ModSymbolsError::Ok) {
        fail(1, "the symbol file does not read (error " + std::to_string(static_cast<int>(parsed)) + ")");
    }
    context.binary = binary;
    // The same base address stands in reference_addresses below, which the live generator reads;
    // the two belong together.
    context.reference_sections.push_back({kGameVrom, 0x80000400u, 0x00400000u, false});

    if (c_text) {
        for (size_t i = 0; i < context.functions.size(); i++) {
            try {
                if (!N64Relux::rudareile_function(context, i, std::cout, {}, false)) {
                    fail(1, "function " + std::to_string(i) + " does not translate");
                }
            } catch (const std::exception& error) {
                // Sends out the text already produced before the error message is written.
                std::cout.flush();
                fail(1, "function " + std::to_string(i) + " has no C text: " + error.what());
            }
        }
        return 0;
    }

    n64relux_test::FakeGuest guest;
    guest.commit(kRdram, kRdramSize);
    std::vector<int32_t> section_addresses;
    for (const N64Relux::Section& section : context.sections) {
        // The sum is taken in 64 bits, so large sizes reach commit's check instead of wrapping.
        // Only the section's file bytes are written below; its bss is opened but not filled.
        commit(guest, section.ram_addr, uint64_t{section.size} + section.bss_size + 4, "section " + section.name);
        guest.write_bytes(section.ram_addr, std::span(binary).subspan(section.rom_addr, section.size));
        section_addresses.push_back(static_cast<int32_t>(section.ram_addr));
    }
    // Runs after the sections are loaded, so a range that overlaps one replaces its bytes, and a
    // later range replaces an earlier one. This changes the data the mod reads, not the code that
    // runs, which is translated from the context.
    for (const auto& [address, file] : memory) {
        const std::vector<uint8_t> bytes = read_file(file);
        // With the 4 extra bytes, 16 bytes at 0x7FFFFFEC ask for 20 and end exactly at the guest's
        // end, while the same file at 0x7FFFFFF0 is refused.
        commit(guest, address, uint64_t{bytes.size()} + 4, "the memory of " + file);
        guest.write_bytes(address, bytes);
    }
    std::vector<int32_t> reference_addresses = {static_cast<int32_t>(0x80000400u)};

    N64Relux::LiveGeneratorInputs inputs;
    inputs.cop0_status_read = &status_read;
    inputs.cop0_status_write = &status_write;
    inputs.switch_error = &report_switch_error;
    inputs.do_break = &report_break;
    inputs.get_function = &find_function;
    inputs.pause_self = &no_pause;
    inputs.trigger_event = &no_event;
    inputs.call_depth_exceeded = &report_call_depth;
    inputs.unit_name = "the mod in " + folder;
    // These are bare pointers into the two vectors, which therefore must not grow or go away
    // before the call is over.
    inputs.local_section_addresses = section_addresses.data();
    inputs.reference_section_addresses = reference_addresses.data();
    N64Relux::LiveGenerator generator(context.functions.size(), inputs);
    // The translator's notes go to standard error, so standard output holds only the results.
    std::fflush(stdout);
    const int saved_stdout = dup(1);
    dup2(2, 1);
    for (size_t i = 0; i < context.functions.size(); i++) {
        std::ostringstream text;
        if (!N64Relux::rudareile_function_live(generator, context, i, text, {}, true)) {
            fail(1, "function " + std::to_string(i) + " does not translate");
        }
    }
    // Buffered notes must leave while descriptor 1 still points to standard error; flushed after
    // the restore, they would land among the results.
    std::fflush(stdout);
    dup2(saved_stdout, 1);
    close(saved_stdout);
    N64Relux::LiveGeneratorOutput output = generator.finish();
    if (!output.good) {
        fail(1, "the mod's functions do not link");
    }
    // Nothing to bind calls out of the mod to: each ends the run with its own message.
    std::vector<std::unique_ptr<N64Relux::ShimFunction>> stubs;
    // The vector owns the stubs whose code the jumps point to, so it has to outlive the call of
    // the entry function.
    for (size_t j = 0; j < output.num_reference_symbol_jumps(); j++) {
        stubs.push_back(std::make_unique<N64Relux::ShimFunction>(&unbound_reference,
                                                                 output.get_reference_symbol_jump_details(j).packed()));
        output.set_reference_symbol_jump(j, stubs.back()->func);
    }
    for (size_t import = 0; import < context.import_symbols.size(); import++) {
        stubs.push_back(std::make_unique<N64Relux::ShimFunction>(&unbound_import, import));
        output.populate_import_symbol_jumps(import, stubs.back()->func);
    }
    // The function count serves as the "not found" value. Every function is registered, not just
    // the named one, so calls through a register can reach the rest.
    size_t entry = context.functions.size();
    for (size_t i = 0; i < context.functions.size(); i++) {
        g_functions_by_address[context.functions[i].vram] = output.function_entries[i];
        if (context.functions[i].name == name) {
            entry = i;
        }
    }
    if (entry == context.functions.size()) {
        fail(2, "the mod exports no function named " + name);
    }

    relux_context ctx{};
    for (int k = 0; k < 4; k++) {
        // Sign extension gives the form a 64-bit register holds for a 32-bit value: 0x80300000
        // becomes 0xFFFFFFFF80300000.
        ctx.r[phc::guest::a0 + k] = phc::guest::sign_extend32(args[k]);
    }
    // The stack starts at 0x807FFFF0. The 16 bytes left above it are the area in which an o32
    // callee may save its four register arguments, so such saves still fall inside RDRAM.
    ctx.r[phc::guest::sp] = phc::guest::sign_extend32(kRdram + kRdramSize - 0x10);
    ctx.mips3_float_mode = fr ? 1 : 0;
    ctx.status_reg = fr ? 0x04000000u : 0;
    phc::guest::point_odd_floats(&ctx);
    // Fixes the starting mode, so the mode read after the call differs from nearest only if the
    // run changed it.
    std::fesetround(FE_TONEAREST);
    output.function_entries[entry](guest.rdram(), &ctx);
    int mode = 0;
    // Translates the host's constants into the FCSR's numbering; nearest is 0 and falls to the
    // default.
    switch (std::fegetround()) {
        case FE_TOWARDZERO:
            mode = 1;
            break;
        case FE_UPWARD:
            mode = 2;
            break;
        case FE_DOWNWARD:
            mode = 3;
            break;
        default:
            break;
    }
    std::printf("v0 0x%016llx\n", static_cast<unsigned long long>(ctx.r[phc::guest::v0]));
    std::printf("v1 0x%016llx\n", static_cast<unsigned long long>(ctx.r[phc::guest::v1]));
    std::printf("hi 0x%016llx\n", static_cast<unsigned long long>(ctx.hi));
    std::printf("lo 0x%016llx\n", static_cast<unsigned long long>(ctx.lo));
    std::printf("fcsr 0x%08x\n", mode);
    // Hashes the host's word-swapped bytes, so a value to compare with must come from the same
    // layout. The mod's stack lies in this range and counts too.
    std::printf("rdram_xxh3 0x%016llx\n", static_cast<unsigned long long>(XXH3_64bits(guest.host(kRdram), kRdramSize)));
    return 0;
}
