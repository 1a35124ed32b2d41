// Savestate file rates: encode and decode of a 16 MiB snapshot (target at least
// 2 GB/s each), the domain digests beside plain XXH3 over the same bytes, and
// the atomic write with its flushes.

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <stdlib.h>

#include <filesystem>

#include "engine/savestate/Canonical.h"
#include "engine/savestate/Phcs.h"
#include "engine/savestate/Storage.h"
#include "tests/fixtures/SavestateSnapshots.h"

namespace {

using namespace phc::savestate;

// 4096 pages of 4 KiB (16 MiB of guest memory) and every other domain.
const InMemorySnapshot& snapshot() {
    // A function-local static is built on the first call and kept for the process, so the
    // benchmarks here share one snapshot and pay for generating it once.
    static const InMemorySnapshot s = [] {
        phc::test::SnapshotShape shape;
        shape.extent = 0x20000000;
        shape.pages = 4096;
        shape.threads = 8;
        shape.planes = {{1, 320, 240, 2, 0x100000}, {2, 320, 240, 2, 0x200000}};
        return phc::test::random_snapshot(1, shape);
    }();
    return s;
}

// The encoded form of snapshot(), built once on first use. Decoding, plain hashing and the atomic
// write take it as input, while BM_Encode needs only its size.
const std::vector<uint8_t>& file() {
    static const std::vector<uint8_t> f = [] {
        std::vector<uint8_t> out;
        std::string error;
        phcs::encode(snapshot(), phc::test::identity_for(snapshot()), {"bench", "quick"}, out, error);
        return out;
    }();
    return f;
}

void BM_Encode(benchmark::State& state) {
    const phcs::Identity identity = phc::test::identity_for(snapshot());
    std::vector<uint8_t> out;
    std::string error;
    for (auto _ : state) {
        // clear() alone keeps the capacity, so shrink_to_fit() asks for the memory back too. Each
        // pass then measures an encode that has to grow its buffer, as a first save would, and not
        // one into warm storage.
        out.clear();
        out.shrink_to_fit();
        if (!phcs::encode(snapshot(), identity, {"bench", "quick"}, out, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(out.data());
    }
    // Bytes are counted in encoded file size, as in BM_Decode, so the two rates compare directly.
    // file() is called after the loop, which keeps its own encode out of the timing.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file().size()));
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
    // Derived from the same snapshot as the identity file() was encoded with, so the two agree.
    const phcs::Identity identity = phc::test::identity_for(snapshot());
    for (auto _ : state) {
        // A new snapshot for each pass keeps storage from an earlier decode from being reused; its
        // construction and destruction count in the time.
        InMemorySnapshot out;
        const phcs::DecodeResult result = phcs::decode(file(), identity, out, phcs::Limits{});
        if (result.status != phcs::Status::Ok)
            state.SkipWithError(result.detail.c_str());
        benchmark::DoNotOptimize(out.memory.data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file().size()));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_DomainDigests(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(compute_hashes(snapshot()));
    // The rate here is over payload_bytes() of the snapshot, whereas BM_Xxh3OfTheFile counts the
    // encoded file's size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload_bytes(snapshot())));
}
BENCHMARK(BM_DomainDigests)->Unit(benchmark::kMillisecond);

void BM_Xxh3OfTheFile(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(XXH3_64bits(file().data(), file().size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file().size()));
}
BENCHMARK(BM_Xxh3OfTheFile)->Unit(benchmark::kMillisecond);

void BM_WriteAtomic(benchmark::State& state) {
    // A writable array, because mkdtemp replaces the six X characters in place and folder then
    // holds the real path.
    char folder[] = "/tmp/phc-bench-savestate-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // The same path serves every pass, so writes after the first successful one replace an
    // existing file.
    const std::filesystem::path target = std::filesystem::path(folder) / "quick.phcs";
    std::string error;
    for (auto _ : state) {
        if (!storage::write_atomic(target, file(), error))
            state.SkipWithError(error.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file().size()));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteAtomic)->Unit(benchmark::kMillisecond);

}  // namespace
