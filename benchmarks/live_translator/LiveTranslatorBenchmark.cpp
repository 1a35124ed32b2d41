// bench_live_translator: functions translated per second for a generated
// 2,000-function unit, a bitwise CRC32 translated from MIPS and run on a fake
// guest beside the host-native build of the same loop, and the cost of a call
// between translated functions (a recursion 1,000 calls deep).

#include <benchmark/benchmark.h>

#include <sstream>
#include <vector>

#include "N64Relux/N64Relux.h"
#include "execution/guest/Context.h"
#include "tests/N64Relux/FakeGuest.h"
#include "tests/N64Relux/MipsWords.h"
#include "tests/N64Relux/Recursions.h"

namespace {

using namespace n64relux_test::mips;

// Measures the live translator both by how fast it translates and by how fast its output runs. The
// small encoders build MIPS words, make_unit() lays lists of them out as a context, and
// translate() turns that context into host code whose entries are called with guest memory and a
// register context. live_rudareiler_init() runs before the first translation in each benchmark
// that translates. The two execution benchmarks check the guest's result after the timed loop, so
// a wrong translation is reported as an error.
constexpr uint32_t lbu(uint32_t rt, uint32_t offset, uint32_t base) { return i_type(36, base, rt, offset); }
constexpr uint32_t andi(uint32_t rt, uint32_t rs, uint32_t immediate) { return i_type(12, rs, rt, immediate); }
constexpr uint32_t xor_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 38); }
constexpr uint32_t and_(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 36); }
constexpr uint32_t srl(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 2); }

// A unit of functions as the symbol-file reader would give them.
N64Relux::Context make_unit(const std::vector<std::vector<uint32_t>>& bodies, uint32_t base) {
    // Functions are packed back to back from base, and rom is the offset from it. With 14-word
    // bodies at 0x80800000, function 1 gets vram 0x80800038 and rom 0x38.
    N64Relux::Context context;
    N64Relux::Section section;
    section.ram_addr = base;
    uint32_t vram = base;
    for (size_t i = 0; i < bodies.size(); i++) {
        N64Relux::Function function;
        function.vram = vram;
        function.rom = vram - base;
        function.name = std::string(1, 'f').append(std::to_string(i));
        for (const uint32_t word : bodies[i]) {
            // Words are kept in the guest's big-endian byte order, so on a little-endian host
            // 0x03E00008 is stored as 0x0800E003.
            function.words.push_back(__builtin_bswap32(word));
        }
        // The index must equal the function's position in context.functions, which holds because
        // one function is pushed per pass.
        context.functions_at_address[vram].push_back(i);
        vram += static_cast<uint32_t>(4 * bodies[i].size());
        context.functions.push_back(std::move(function));
    }
    section.size = vram - base;
    context.sections.push_back(section);
    return context;
}

N64Relux::LiveGeneratorOutput translate(const N64Relux::Context& context) {
    N64Relux::LiveGeneratorInputs inputs;
    // One generator, sized for the whole unit, takes every function before finish() yields the
    // single output. The text stream only satisfies the call and is dropped.
    N64Relux::LiveGenerator generator(context.functions.size(), inputs);
    for (size_t i = 0; i < context.functions.size(); i++) {
        std::ostringstream text;
        N64Relux::rudareile_function_live(generator, context, i, text, {}, true);
    }
    return generator.finish();
}

void BM_TranslateGeneratedUnit(benchmark::State& state) {
    N64Relux::live_rudareiler_init();
    std::vector<std::vector<uint32_t>> bodies;
    // The bodies differ only in their first immediate. The branch at word 6 goes back to word 2,
    // as 6 + 1 - 5 = 2, so the load runs 16 times while t0 counts down by adding 0xFFFF, which
    // sign-extends to -1. The last word sits in the delay slot of jr and still executes.
    for (uint32_t i = 0; i < 2000; i++) {
        // A loop summing a word array, with some arithmetic around it.
        bodies.push_back({addiu(v0, zero, i & 0x7FFF), addiu(t0, zero, 16), lw(t1, 0, a0), addu(v0, v0, t1),
                          addiu(a0, a0, 4), addiu(t0, t0, 0xFFFF), bne(t0, zero, -5), nop(), sll(v1, v0, 3),
                          subu(v1, v1, v0), slt(t2, v1, a1), sw(v1, 4, a2), jr(ra), or_(v0, v0, t2)});
    }
    const N64Relux::Context context = make_unit(bodies, 0x80800000);
    for (auto _ : state) {
        N64Relux::LiveGeneratorOutput output = translate(context);
        if (!output.good) {
            state.SkipWithError("the unit did not translate");
            return;
        }
        benchmark::DoNotOptimize(output.code);
    }
    state.SetItemsProcessed(state.iterations() * 2000);
    state.counters["functions_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 2000), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TranslateGeneratedUnit)->Unit(benchmark::kMillisecond);

// crc32(a0 = buffer, a1 = length), bitwise, reflected polynomial 0xEDB88320.
const std::vector<uint32_t> kCrc32 = {
    addiu(v0, zero, 0xFFFF),
    beq(a1, zero, 18),
    nop(),
    lbu(t0, 0, a0),
    xor_(v0, v0, t0),
    addiu(t1, zero, 8),
    andi(t2, v0, 1),
    srl(v0, v0, 1),
    subu(t2, zero, t2),
    lui(t6, 0xEDB8),
    ori(t6, t6, 0x8320),
    and_(t2, t2, t6),
    xor_(v0, v0, t2),
    addiu(t1, t1, 0xFFFF),
    bne(t1, zero, -9),
    nop(),
    addiu(a0, a0, 1),
    addiu(a1, a1, 0xFFFF),
    b(-18),
    nop(),
    jr(ra),
    nor(v0, v0, zero),
};

uint32_t host_crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int k = 0; k < 8; k++) {
            // Subtracting the low bit from zero gives a mask of all ones or all zeros, which
            // replaces a branch: crc 1 becomes 0xEDB88320, crc 2 becomes 1. The guest loop does
            // the same with subu, and_ and xor_, so both sides do comparable work.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

constexpr uint32_t kBuffer = 0x80100000;
constexpr uint32_t kBufferSize = 64 * 1024;

void BM_Crc32Translated(benchmark::State& state) {
    N64Relux::live_rudareiler_init();
    const N64Relux::Context context = make_unit({kCrc32}, 0x80800000);
    const N64Relux::LiveGeneratorOutput output = translate(context);
    n64relux_test::FakeGuest guest;
    guest.commit(kBuffer, kBufferSize);
    std::vector<uint8_t> bytes(kBufferSize);
    for (size_t i = 0; i < bytes.size(); i++) {
        bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    guest.write_bytes(kBuffer, bytes);
    relux_context ctx{};
    for (auto _ : state) {
        // The guest code advances a0 and counts a1 down to zero, so both are set again for each
        // run; otherwise the second run would see an empty buffer. The address is sign-extended to
        // 0xFFFFFFFF80100000, as a 64-bit register holds it.
        ctx.r[4] = phc::guest::sign_extend32(kBuffer);
        ctx.r[5] = kBufferSize;
        output.function_entries[0](guest.rdram(), &ctx);
    }
    // Only the low 32 bits of v0 are the checksum; the upper half of the register may hold sign
    // bits.
    if (static_cast<uint32_t>(ctx.r[2]) != host_crc32(bytes.data(), bytes.size())) {
        state.SkipWithError("the translated CRC32 differs from the host's");
    }
    state.SetBytesProcessed(state.iterations() * kBufferSize);
}
BENCHMARK(BM_Crc32Translated)->Unit(benchmark::kMicrosecond);

void BM_Crc32HostNative(benchmark::State& state) {
    std::vector<uint8_t> bytes(kBufferSize);
    for (size_t i = 0; i < bytes.size(); i++) {
        // The same bytes as in the translated run, so the two throughputs compare like with like.
        bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(host_crc32(bytes.data(), bytes.size()));
    }
    state.SetBytesProcessed(state.iterations() * kBufferSize);
}
BENCHMARK(BM_Crc32HostNative)->Unit(benchmark::kMicrosecond);

void BM_RecursiveCallsTranslated(benchmark::State& state) {
    constexpr uint32_t kDepthCalls = 1000;
    constexpr uint32_t kStackTop = 0x80200000;
    N64Relux::live_rudareiler_init();
    // count(a0), recursing by jal with a guest stack frame.
    const N64Relux::Context context =
        make_unit({n64relux_test::recursions::kByJalWithFrame.instructions}, n64relux_test::kRecursionAddress);
    const N64Relux::LiveGeneratorOutput output = translate(context);
    n64relux_test::FakeGuest guest;
    // The guest stack grows down from kStackTop, so the 64 KiB below it are committed. That leaves
    // about 65 bytes for each of the 1,001 nested calls, a limit to recheck if the depth grows.
    guest.commit(kStackTop - 0x10000, 0x10000);
    relux_context ctx{};
    for (auto _ : state) {
        ctx.r[4] = kDepthCalls;
        ctx.r[29] = phc::guest::sign_extend32(kStackTop);
        output.function_entries[0](guest.rdram(), &ctx);
    }
    if (ctx.r[2] != kDepthCalls) {
        state.SkipWithError("the translated recursion did not return its depth");
    }
    // The outermost call counts too: from 1000 down to 0 makes 1,001 calls per iteration.
    state.SetItemsProcessed(state.iterations() * (kDepthCalls + 1));
}
BENCHMARK(BM_RecursiveCallsTranslated)->Unit(benchmark::kMicrosecond);

}  // namespace
