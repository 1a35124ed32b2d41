// Per-call cost of the kernel's hottest geometry: transform composition, the
// packing into console matrices (directly and through the scratch allocator),
// a three-axis rotation and the perspective projection. Plain host calls on
// guest memory, with no allocation.

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>

#include "execution/guest/GuestMemory.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/SdkMatrix.h"

namespace {

// Times single calls to the game's matrix routines against one shared block of guest memory. The
// first call to rdram() maps the block, fills in the sine table and the degree constant, and
// builds the two input transforms, all before a timed loop starts. The benchmarks then pass guest
// addresses within that block. kOut and kPacked are each written by more than one benchmark, so
// none can count on what another left there.
constexpr uint32_t kA = 0x80200000;
constexpr uint32_t kB = 0x80200040;
constexpr uint32_t kOut = 0x80200080;
constexpr uint32_t kPacked = 0x80200100;
constexpr uint32_t kScratch = 0x80300000;

// Guest memory as the engine reserves it: the whole usable range, touched lazily.
class Rdram {
public:
    Rdram() {
        void* memory = mmap(nullptr, phc::guest::kUsableSize, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        // mmap reports failure with MAP_FAILED, which is not null, so a null test would miss it.
        if (memory == MAP_FAILED) {
            throw std::runtime_error("cannot reserve guest memory");
        }
        base_ = static_cast<uint8_t*>(memory);
        // One full turn in 4096 steps of signed 16-bit values: entry 1024 is 32767 and entry 3072
        // is -32767. The cast goes through int16_t because converting a negative double straight
        // to an unsigned type is undefined.
        for (uint32_t i = 0; i < 4096; ++i) {
            const double s = std::round(32767.0 * std::sin(2.0 * std::numbers::pi * i / 4096.0));
            phc::guest::store_u16(base_, game::kSineTableAddress + 2 * i,
                                  static_cast<uint16_t>(static_cast<int16_t>(s)));
        }
        phc::guest::store(base_, game::kDegreesToRadiansAddress, std::numbers::pi / 180.0);
        game::makeFixedRotationZXY(base_, kA, 100, 2000, 3000);
        game::makeFixedRotationYX(base_, kB, -700, 1500);
        for (uint32_t k = 0; k < 3; ++k) {
            phc::guest::store_u32(base_, kA + 0x14 + 4 * k, 0x00123456u * (k + 1));
            // The product wraps modulo 2^32 and so stays a multiple of the same negative number:
            // for k = 1 it is 0xFECA8642.
            phc::guest::store_u32(base_, kB + 0x14 + 4 * k, 0xFF654321u * (k + 1));
        }
    }
    ~Rdram() { munmap(base_, phc::guest::kUsableSize); }
    uint8_t* get() { return base_; }

private:
    uint8_t* base_ = nullptr;
};

Rdram& rdram() {
    static Rdram memory;
    return memory;
}

// A scratch that hands out the same 64 bytes every time, like a frame's scratch
// reset between frames.
uint32_t reused_scratch(uint8_t*, uint32_t) { return kScratch; }

void BM_ComposeFixedTransforms(benchmark::State& state) {
    uint8_t* memory = rdram().get();
    for (auto _ : state) {
        game::composeFixedTransforms(memory, kA, kB, kOut);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComposeFixedTransforms);

void BM_PackFixedTransformMatrix(benchmark::State& state) {
    uint8_t* memory = rdram().get();
    for (auto _ : state) {
        game::packFixedTransformMatrix(memory, kA, kPacked);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PackFixedTransformMatrix);

void BM_AllocFixedTransformMatrix(benchmark::State& state) {
    uint8_t* memory = rdram().get();
    game::setMenuRenderScratchAllocator(&reused_scratch);
    for (auto _ : state) {
        benchmark::DoNotOptimize(game::allocFixedTransformMatrix(memory, kA));
        benchmark::ClobberMemory();
    }
    // The allocator is global state, so the fixed scratch is removed before other benchmarks run.
    game::setMenuRenderScratchAllocator(nullptr);
}
BENCHMARK(BM_AllocFixedTransformMatrix);

void BM_MakeFixedRotationYZX(benchmark::State& state) {
    uint8_t* memory = rdram().get();
    int16_t angle = 0;
    for (auto _ : state) {
        game::makeFixedRotationYZX(memory, kOut, angle, static_cast<int16_t>(angle * 3),
                                   static_cast<int16_t>(angle * 7));
        // The step wraps in 16 bits, 32760 + 13 giving -32763, and since 13 is odd the angle takes
        // all 65536 values before one repeats.
        angle = static_cast<int16_t>(angle + 13);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MakeFixedRotationYZX);

void BM_GuPerspective(benchmark::State& state) {
    uint8_t* memory = rdram().get();
    for (auto _ : state) {
        game::guPerspective(memory, kPacked, kOut, 60.0f, 4.0f / 3.0f, 10.0f, 2800.0f, 0.5f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GuPerspective);

}  // namespace
