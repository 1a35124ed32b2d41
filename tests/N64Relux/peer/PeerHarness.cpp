/*
 * Runs the same MIPS functions in two ways from the same register and memory states, so that a
 * caller can compare the results. PeerProgram writes the bodies out as assembler, builds them into
 * the harness and runs it under qemu, exchanging big-endian records through files in its folder.
 * Its constructor already does one run without records, which fills in the machine words of the
 * functions and the address of the memory window. LiveUnit needs both of these, so the PeerProgram
 * has to be built first; it translates the words and calls the result on a fake guest.
 */
#include "tests/N64Relux/peer/PeerHarness.h"

#include <cfenv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "execution/guest/Context.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/TempFolder.h"

namespace n64relux_test {

namespace {

// Record layout, numbers big-endian: GPRs at 0, hi at 256, lo at 264, FPRs at 272, FCSR at 528 and
// memory at 536, so 536 + 256 = 792 bytes. It must match RECORD_SIZE and MEMORY_OFFSET in
// harness.c.
constexpr size_t kRecordSize = 792;
constexpr size_t kMemoryOffset = 536;

uint32_t get_be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
uint64_t get_be64(const uint8_t* p) { return (uint64_t{get_be32(p)} << 32) | get_be32(p + 4); }
void put_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
void put_be64(uint8_t* p, uint64_t v) {
    put_be32(p, static_cast<uint32_t>(v >> 32));
    put_be32(p + 4, static_cast<uint32_t>(v));
}

void encode(const PeerState& s, uint8_t* p) {
    for (int i = 0; i < 32; i++) {
        put_be64(p + 8 * i, s.gpr[i]);
        put_be64(p + 272 + 8 * i, s.fpr[i]);
    }
    put_be64(p + 256, s.hi);
    put_be64(p + 264, s.lo);
    put_be64(p + 528, s.fcsr);
    std::memcpy(p + kMemoryOffset, s.memory.data(), 256);
}

PeerState decode(const uint8_t* p) {
    PeerState s;
    for (int i = 0; i < 32; i++) {
        s.gpr[i] = get_be64(p + 8 * i);
        s.fpr[i] = get_be64(p + 272 + 8 * i);
    }
    s.hi = get_be64(p + 256);
    s.lo = get_be64(p + 264);
    // FCSR has an 8-byte slot at 528; as the slot is big-endian, its low word is at 532.
    s.fcsr = get_be32(p + 532);
    std::memcpy(s.memory.data(), p + kMemoryOffset, 256);
    return s;
}

// The quotes make /bin/sh take a path with spaces as one word.
std::string shell_quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Indexed by the low two bits of FCSR, the MIPS rounding mode: 0 nearest, 1 toward zero, 2 up, 3
// down. mips_rounding_mode is the inverse, so the two must keep the same numbering.
constexpr int kFeModes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};

uint32_t mips_rounding_mode() {
    switch (std::fegetround()) {
        case FE_TOWARDZERO:
            return 1;
        case FE_UPWARD:
            return 2;
        case FE_DOWNWARD:
            return 3;
        default:
            return 0;
    }
}

}  // namespace

// Looks only at whether the build configured the three tool paths; it does not start the tools.
bool cross_tools_available() {
    return std::string(PHC_PEER_MIPS_CC).size() > 0 && std::string(PHC_PEER_QEMU_MIPS).size() > 0 &&
           std::string(PHC_PEER_QEMU_MIPSN32).size() > 0;
}

PeerProgram::PeerProgram(Abi abi, const std::vector<std::string>& bodies, const std::filesystem::path& folder)
    : abi_(abi), folder_(folder) {
    std::ostringstream cases;
    // With noreorder the assembler leaves delay slots as the body wrote them, and with noat it
    // keeps its hands off $1, so the words under test are the ones the body asked for.
    cases << "    .set noreorder\n    .set noat\n";
    if (abi == Abi::N32) {
        cases << "    .set mips3\n";
    }
    cases << "    .text\n";
    const auto function = [&](const std::string& name, const std::string& body) {
        cases << "    .align 4\n" << name << ":\n";
        std::istringstream lines(body);
        std::string line;
        while (std::getline(lines, line, ';')) {
            cases << "    " << line << "\n";
        }
        // Under noreorder the delay slot of jr has to be filled by hand. The end label comes after
        // the nop, so both words count as part of the function.
        cases << "    jr $31\n    nop\n" << name << "_end:\n";
    };
    for (size_t i = 0; i < bodies.size(); i++) {
        function("t_" + std::to_string(i), bodies[i]);
    }
    function("phc_helper", "addiu $2, $2, 100");
    cases << "    .data\n    .globl phc_cases, phc_case_count, phc_memwin\nphc_cases:\n";
    for (size_t i = 0; i < bodies.size(); i++) {
        cases << "    .word t_" << i << ", t_" << i << "_end\n";
    }
    // The helper is a case as well: with 3 bodies the table has 4 pairs, the count is 4 and the
    // helper has index 3. The window is aligned to 8 bytes so that cases can use doubleword loads
    // and stores on it.
    cases << "    .word phc_helper, phc_helper_end\nphc_case_count: .word " << bodies.size() + 1
          << "\n    .align 3\nphc_memwin: .space 256\n";
    phc::test::TempFolder::write_text(folder / "cases.S", cases.str());

    program_ = folder / "harness";
    const std::string flags = abi == Abi::O32 ? "-mabi=32 -march=mips32r2 -mfp32" : "-mabi=n32 -march=mips3 -mfp64";
    const std::string source = PHC_PEER_SOURCE_DIR;
    const std::string command = std::string(PHC_PEER_MIPS_CC) + " " + flags +
                                " -mhard-float -mno-abicalls -fno-pic -G0 -O1 -ffreestanding -nostdlib -static"
                                " -e __start -Wl,--build-id=none " +
                                shell_quoted(source + "/harness.c") + " " + shell_quoted(source + "/run_case.S") + " " +
                                shell_quoted(folder / "cases.S") + " -o " + shell_quoted(program_);
    const phc::test::ChildResult built = phc::test::run_child({"/bin/sh", "-c", command});
    if (built.exit_code != 0) {
        error_ = "cross compiler failed: " + built.err;
        return;
    }
    // With no input the harness writes only its header: the memory window and the functions.
    const std::vector<std::pair<uint32_t, PeerState>> none;
    run(none);
}

std::vector<PeerState> PeerProgram::run(const std::vector<std::pair<uint32_t, PeerState>>& records) {
    // Each input record is 8 + 792 = 800 bytes, so record 2 starts at byte 1600. The vector starts
    // zeroed, which leaves the padding word after the case index at 0.
    std::vector<uint8_t> input(records.size() * (8 + kRecordSize));
    for (size_t i = 0; i < records.size(); i++) {
        uint8_t* p = input.data() + i * (8 + kRecordSize);
        put_be32(p, records[i].first);
        encode(records[i].second, p + 8);
    }
    phc::test::TempFolder::write_file(folder_ / "states.bin", input);
    const std::string qemu = abi_ == Abi::O32 ? std::string(PHC_PEER_QEMU_MIPS) + " -cpu 24Kf"
                                              : std::string(PHC_PEER_QEMU_MIPSN32) + " -cpu R4000";
    const std::string command = qemu + " " + shell_quoted(program_) + " < " + shell_quoted(folder_ / "states.bin") +
                                " > " + shell_quoted(folder_ / "results.bin");
    const phc::test::ChildResult ran = phc::test::run_child({"/bin/sh", "-c", command}, {}, {}, 300);
    std::vector<PeerState> results;
    if (ran.exit_code != 0) {
        error_ = "harness failed under qemu (exit " + std::to_string(ran.exit_code) + "): " + ran.err;
        return results;
    }
    const std::vector<uint8_t> output = phc::test::TempFolder::read_file(folder_ / "results.bin");
    size_t at = 0;
    const auto word = [&]() {
        // Past the end this gives 0 but still moves on, so a cut-off header yields zero counts and
        // ends the loops below instead of reading outside the buffer.
        const uint32_t value = at + 4 <= output.size() ? get_be32(output.data() + at) : 0;
        at += 4;
        return value;
    };
    memory_address_ = word();
    const uint32_t count = word();
    // Each run's output repeats the header, so the list is rebuilt rather than added to.
    functions_.clear();
    for (uint32_t i = 0; i < count && at < output.size(); i++) {
        PeerFunction function;
        function.address = word();
        const uint32_t words = word();
        for (uint32_t k = 0; k < words && at + 4 <= output.size(); k++) {
            uint32_t raw;
            // Copied without a byte swap, unlike the header words: PeerFunction keeps the
            // instruction bytes in big-endian order.
            std::memcpy(&raw, output.data() + at, 4);
            function.words.push_back(raw);
            at += 4;
        }
        functions_.push_back(std::move(function));
    }
    for (; at + kRecordSize <= output.size(); at += kRecordSize) {
        results.push_back(decode(output.data() + at));
    }
    // Also catches too much input: the harness buffer of 8388608 bytes holds 10485 whole records,
    // and those beyond it get no result.
    if (results.size() != records.size()) {
        error_ = "harness gave " + std::to_string(results.size()) + " results for " + std::to_string(records.size());
    }
    return results;
}

LiveUnit::LiveUnit(Abi abi, const std::vector<PeerFunction>& functions, uint32_t memory_address)
    : abi_(abi), memory_address_(memory_address) {
    N64Relux::live_rudareiler_init();
    guest_.commit(memory_address, 256);
    // One section spans all functions, from the lowest address to the highest end. Three words at
    // 0x400100 and four at 0x400110 give a size of 0x20; the second function then has rom 0x10,
    // and the gap at 0xC stays zero.
    uint32_t low = UINT32_MAX;
    uint32_t high = 0;
    for (const PeerFunction& f : functions) {
        low = std::min(low, f.address);
        high = std::max(high, f.address + static_cast<uint32_t>(4 * f.words.size()));
    }
    N64Relux::Section section;
    section.ram_addr = low;
    section.size = high - low;
    section.executable = true;
    context_.sections.push_back(section);
    context_.binary.assign(section.size, 0);
    for (size_t i = 0; i < functions.size(); i++) {
        N64Relux::Function function;
        function.vram = functions[i].address;
        function.rom = functions[i].address - low;
        function.words = functions[i].words;
        function.name = "peer_" + std::to_string(i);
        std::memcpy(context_.binary.data() + function.rom, function.words.data(), 4 * function.words.size());
        context_.functions_at_address[function.vram].push_back(i);
        context_.functions.push_back(std::move(function));
    }
    N64Relux::LiveGeneratorInputs inputs;
    N64Relux::LiveGenerator generator(context_.functions.size(), inputs);
    for (size_t i = 0; i < context_.functions.size(); i++) {
        std::ostringstream text;
        // One function that fails to translate gives up the whole unit, and output_ is never
        // filled from the generator.
        if (!N64Relux::rudareile_function_live(generator, context_, i, text, {}, true)) {
            return;
        }
    }
    output_ = generator.finish();
}

PeerState LiveUnit::run(uint32_t function, const PeerState& state) {
    relux_context ctx{};
    const bool o32 = abi_ == Abi::O32;
    // Register 0 is skipped, so it stays zero whatever the state holds. For o32 the others are
    // sign-extended, the form 32-bit values have in 64-bit MIPS registers.
    for (int i = 1; i < 32; i++) {
        ctx.r[i] = o32 ? phc::guest::sign_extend32(static_cast<uint32_t>(state.gpr[i])) : state.gpr[i];
    }
    for (int i = 0; i < 32; i++) {
        if (o32) {
            // With FR = 0 an odd single register is the upper half of the even one before it:
            // fpr[5] goes to the upper word of f[4]. The results are read back by the same rule.
            uint32_t* half = i % 2 == 0 ? &ctx.f[i].u32l : &ctx.f[i - 1].u32h;
            *half = static_cast<uint32_t>(state.fpr[i]);
        } else {
            ctx.f[i].u64 = state.fpr[i];
        }
    }
    ctx.mips3_float_mode = o32 ? 0 : 1;
    // Bit 26 of the status register is FR; it has to agree with mips3_float_mode above.
    ctx.status_reg = o32 ? 0 : 0x04000000u;
    phc::guest::point_odd_floats(&ctx);
    guest_.write_bytes(memory_address_, state.memory);

    // The function runs under the host's own rounding mode, so it is set just before the call.
    std::fesetround(kFeModes[state.fcsr & 3]);
    output_.function_entries.at(function)(guest_.rdram(), &ctx);
    // Read before the reset to nearest, so that a mode change made by the function itself shows in
    // the result.
    const uint32_t mode = mips_rounding_mode();
    std::fesetround(FE_TONEAREST);

    // Only the GPRs, FPRs, rounding mode and memory window come back. hi and lo are neither passed
    // in nor returned and stay 0 here, and fcsr holds just the mode, 0 to 3.
    PeerState result;
    for (int i = 0; i < 32; i++) {
        result.gpr[i] = ctx.r[i];
        if (o32) {
            result.fpr[i] = i % 2 == 0 ? ctx.f[i].u32l : ctx.f[i - 1].u32h;
        } else {
            result.fpr[i] = ctx.f[i].u64;
        }
    }
    result.fcsr = mode;
    const std::vector<uint8_t> memory = guest_.read_bytes(memory_address_, 256);
    std::copy(memory.begin(), memory.end(), result.memory.begin());
    return result;
}

}  // namespace n64relux_test
