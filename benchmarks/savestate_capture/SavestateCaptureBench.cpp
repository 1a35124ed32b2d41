// The freeze a savestate costs: 512 MiB of guest memory with 8 MiB of it dirty
// (2048 pages spread over the whole extent). A capture (memory pages and the
// snapshot's digests) should keep the game frozen for under 50 ms; a restore
// (installing the pages over a state with another 8 MiB dirty, then the
// verifying capture) under 100 ms. Never-touched pages are skipped by the
// host's page map, so the cost follows the touched pages, not the extent.

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <random>

#include "engine/savestate/Canonical.h"
#include "engine/savestate/GuestMemoryCapture.h"

namespace {

using namespace phc::savestate;

constexpr uint64_t kExtent = 0x20000000;
constexpr uint64_t kDirtyPages = 2048;

uint8_t* guest_memory() {
    void* memory = mmap(nullptr, kExtent, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<uint8_t*>(memory);
}

void dirty(uint8_t* base, uint64_t seed) {
    std::mt19937_64 random(seed);
    for (uint64_t i = 0; i < kDirtyPages; ++i) {
        uint8_t* page = base + (random() % (kExtent / kPageSize)) * kPageSize;
        for (uint64_t at = 0; at < kPageSize; at += 8)
            page[at] = static_cast<uint8_t>(random() | 1);
    }
}

void capture(const uint8_t* base, InMemorySnapshot& snapshot) {
    snapshot.domain_bits = domain_bit(DomainId::Memory);
    MemoryMetrics metrics;
    capture_memory(base, kExtent, {}, snapshot.memory, &metrics);
    snapshot.hashes = compute_hashes(snapshot);
}

void BM_Capture(benchmark::State& state) {
    uint8_t* base = guest_memory();
    if (base == nullptr) {
        state.SkipWithError("no 512 MiB mapping");
        return;
    }
    dirty(base, 1);
    InMemorySnapshot snapshot;
    for (auto _ : state) {
        capture(base, snapshot);
        benchmark::DoNotOptimize(snapshot.hashes.aggregate);
    }
    state.counters["stored_MiB"] = static_cast<double>(snapshot.memory.data.size()) / (1 << 20);
    munmap(base, kExtent);
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond);

void BM_Restore(benchmark::State& state) {
    uint8_t* saved = guest_memory();
    uint8_t* live = guest_memory();
    if (saved == nullptr || live == nullptr) {
        state.SkipWithError("no 512 MiB mapping");
        return;
    }
    dirty(saved, 1);
    InMemorySnapshot snapshot;
    capture(saved, snapshot);
    munmap(saved, kExtent);
    InMemorySnapshot check;
    for (auto _ : state) {
        state.PauseTiming();
        dirty(live, 2);
        state.ResumeTiming();
        install_memory(live, snapshot.memory);
        capture(live, check);
        benchmark::DoNotOptimize(check.hashes.aggregate);
    }
    munmap(live, kExtent);
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The page walk alone, without the digests.
void BM_CaptureMemoryOnly(benchmark::State& state) {
    uint8_t* base = guest_memory();
    if (base == nullptr) {
        state.SkipWithError("no 512 MiB mapping");
        return;
    }
    dirty(base, 1);
    GuestMemory memory;
    for (auto _ : state) {
        capture_memory(base, kExtent, {}, memory, nullptr);
        benchmark::DoNotOptimize(memory.data.data());
    }
    munmap(base, kExtent);
}
BENCHMARK(BM_CaptureMemoryOnly)->Unit(benchmark::kMillisecond);

}  // namespace
