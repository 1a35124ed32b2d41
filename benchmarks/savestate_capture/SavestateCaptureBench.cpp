// What a savestate costs: 512 MiB of guest memory with 8 MiB of it dirty
// (2048 pages spread over the whole extent). A capture copies the memory pages
// while the game is frozen and digests the copy after the game has resumed,
// counting its non-zero bytes on the way; a restore installs the pages over a
// state with another 8 MiB dirty, walking the page map of the rollback copy it
// took just before (untimed here: it is a capture), and checks the installed
// memory against the record in place (no second copy, no digests), all while
// frozen.
// Never-touched pages are skipped by the host's page map, so the cost follows
// the touched pages, not the extent.
//
// Targets (Release, GCC and clang): BM_CaptureWhileFrozen, the part of a
// capture the game waits for, <= 1 ms; BM_Capture, the copy and its digests,
// <= 2 ms; BM_Restore <= 3 ms. The digests are the XXH3-64 of the canonical
// bytes (files of format 2), through the xxHash library's entry points that
// use the processor's widest vector unit.
//
// Figures, CPU time, median and best of 12 (4 rounds of 3, the builds taking
// turns, on 2 cores under taskset), before and after side by side in one run
// (15-core AMD EPYC VM at 2.1 GHz, load average 38-62):
//                           GCC before -> after         clang before -> after
//   BM_Capture              3.09 (2.21) -> 2.24 (1.36)  3.81 (3.38) -> 2.45 (1.98)
//   BM_CaptureWhileFrozen   1.52 (0.90) -> 1.93 (1.26)  1.87 (1.08) -> 1.32 (0.91)
//   BM_Restore              5.51 (4.82) -> 4.28 (3.54)  6.50 (4.86) -> 4.33 (2.72)
//   BM_RestoreInstallOnly   3.04 (2.53) -> 1.73 (1.59)  3.36 (2.08) -> 1.37 (1.05)
//   BM_RestoreCheckOnly     2.89 (2.32) -> 2.86 (2.41)  2.89 (2.17) -> 2.76 (2.36)
// (ms; the frozen part did not change, its spread is the load's). The same
// code measured 1.78 / 2.01 ms (capture) and 3.29 / 3.63 ms (restore) at load
// 45 before: this run's host was about 1.5 times slower throughout.
// What a restore spends now: the install streams 8 MiB of pages out around
// the caches (a store through them first reads each line from memory) and
// clears the 8 MiB the record does not hold; the check reads the host's page
// map anew (0.5-0.7 ms here: the kernel visits every page-table entry of the
// extent, and only there would a page first written by another domain's
// install show) and then the 24 MiB of live pages and record it compares. The capture's digests
// read the copy once, the count taken from each page while the hash has it in
// the cache.
//
// The same with the renderer's state beside the memory, textures loaded
// (load blocks of 2,048 texels, benchmarks/TexturedRenderer.h): the capture
// adds the renderer's export with its framebuffer planes, the restore its
// reset, import and present and a second export, with its digests, for the
// verification.

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <random>

#include "benchmarks/TexturedRenderer.h"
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

// A capture as the driver takes one: the copy while frozen, then the digests
// with the count of non-zero bytes on the way.
void capture(const uint8_t* base, InMemorySnapshot& snapshot) {
    snapshot.domain_bits = domain_bit(DomainId::Memory);
    MemoryMetrics metrics;
    capture_memory(base, kExtent, {}, snapshot.memory, &metrics, NonzeroCount::Later);
    snapshot.hashes = compute_hashes_counting(snapshot, metrics.nonzero_bytes);
}

// The record of a guest memory the first seed dirtied, and a second mapping
// for a restore to write it into (null, the benchmark skipped, without them).
uint8_t* restore_target(benchmark::State& state, InMemorySnapshot& snapshot) {
    uint8_t* saved = guest_memory();
    uint8_t* live = guest_memory();
    if (saved == nullptr || live == nullptr) {
        for (uint8_t* mapped : {saved, live})
            if (mapped != nullptr)
                munmap(mapped, kExtent);
        state.SkipWithError("no 512 MiB mapping");
        return nullptr;
    }
    dirty(saved, 1);
    capture(saved, snapshot);
    munmap(saved, kExtent);
    return live;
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

// The rollback copy a restore takes of the live state before it installs
// (timed apart, as a capture), whose page map the install then walks.
void rollback_copy(const uint8_t* live, GuestMemory& rollback, TouchedPages& touched) {
    capture_memory(live, kExtent, {}, rollback, nullptr, NonzeroCount::Later, &touched);
}

void BM_Restore(benchmark::State& state) {
    InMemorySnapshot snapshot;
    uint8_t* live = restore_target(state, snapshot);
    if (live == nullptr)
        return;
    GuestMemory rollback;
    TouchedPages touched;
    for (auto _ : state) {
        state.PauseTiming();
        dirty(live, 2);
        rollback_copy(live, rollback, touched);
        state.ResumeTiming();
        install_memory(live, snapshot.memory, &touched);
        if (!memory_matches(live, kExtent, {}, snapshot.memory)) {
            state.SkipWithError("the install did not reproduce the record");
            break;
        }
    }
    munmap(live, kExtent);
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond);

// The two halves of a restore apart: the install alone, and the check of
// installed memory in place alone (the install runs untimed before it).
void BM_RestoreInstallOnly(benchmark::State& state) {
    InMemorySnapshot snapshot;
    uint8_t* live = restore_target(state, snapshot);
    if (live == nullptr)
        return;
    const bool check = state.range(0) != 0;
    GuestMemory rollback;
    TouchedPages touched;
    for (auto _ : state) {
        state.PauseTiming();
        dirty(live, 2);
        rollback_copy(live, rollback, touched);
        if (check)
            install_memory(live, snapshot.memory, &touched);
        state.ResumeTiming();
        if (check) {
            if (!memory_matches(live, kExtent, {}, snapshot.memory)) {
                state.SkipWithError("the install did not reproduce the record");
                break;
            }
        } else {
            install_memory(live, snapshot.memory, &touched);
        }
    }
    munmap(live, kExtent);
}
BENCHMARK(BM_RestoreInstallOnly)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreInstallOnly)->Name("BM_RestoreCheckOnly")->Arg(1)->Unit(benchmark::kMillisecond);

// The verification a restore did before it checked memory in place: a second
// capture of the installed memory and its digests.
void BM_RestoreVerifiedByCapture(benchmark::State& state) {
    InMemorySnapshot snapshot;
    uint8_t* live = restore_target(state, snapshot);
    if (live == nullptr)
        return;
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
BENCHMARK(BM_RestoreVerifiedByCapture)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The part of a capture that keeps the game frozen: the page walk and the
// copy with its figures, the digests and the count of non-zero bytes left for
// after the resume.
void BM_CaptureWhileFrozen(benchmark::State& state) {
    uint8_t* base = guest_memory();
    if (base == nullptr) {
        state.SkipWithError("no 512 MiB mapping");
        return;
    }
    dirty(base, 1);
    InMemorySnapshot written;
    for (auto _ : state) {
        // The record the last write handed back, emptied, as the driver lends
        // it to each capture of the running game.
        InMemorySnapshot snapshot;
        snapshot.memory.pages = std::move(written.memory.pages);
        snapshot.memory.data = std::move(written.memory.data);
        snapshot.memory.pages.clear();
        snapshot.memory.data.clear();
        snapshot.domain_bits = domain_bit(DomainId::Memory);
        MemoryMetrics metrics;
        capture_memory(base, kExtent, {}, snapshot.memory, &metrics, NonzeroCount::Later);
        benchmark::DoNotOptimize(snapshot.memory.data.data());
        written = std::move(snapshot);
    }
    munmap(base, kExtent);
}
BENCHMARK(BM_CaptureWhileFrozen)->Unit(benchmark::kMillisecond);

// The page walk alone, into a record kept between captures, without the digests.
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

namespace {

// Guest memory with the textured frame drawn by the renderer context, and 8
// MiB dirty besides.
struct TexturedGame {
    phc::bench::TexturedFrame frame;
    std::unique_ptr<reluxui::renderer::RT64Context> context;
    bool ready = false;
    TexturedGame() {
        if (frame.rdram() == nullptr)
            return;
        context = phc::bench::TexturedFrame::make_context(frame.rdram());
        ready = context->valid();
        if (ready) {
            frame.draw(*context);
            dirty(frame.rdram(), 3);
            ready = context->drain_for_quiescence();
        }
    }
    ~TexturedGame() {
        if (context && context->valid())
            context->shutdown();
    }
    bool capture(InMemorySnapshot& snapshot) {
        snapshot.domain_bits = domain_bit(DomainId::Memory) | domain_bit(DomainId::Renderer) |
                               domain_bit(DomainId::Color) | domain_bit(DomainId::Depth);
        MemoryMetrics metrics;
        capture_memory(frame.rdram(), kExtent, {}, snapshot.memory, &metrics);
        if (!context->export_semantic_state(snapshot.renderer_blob))
            return false;
        snapshot.hashes = compute_hashes(snapshot);
        return true;
    }
    // The check after a restore: memory in place against the record, the
    // renderer exported again and its digests compared.
    bool verify(const InMemorySnapshot& saved, InMemorySnapshot& check) {
        check.domain_bits = saved.domain_bits;
        if (!memory_matches(frame.rdram(), kExtent, {}, saved.memory) ||
            !context->export_semantic_state(check.renderer_blob)) {
            return false;
        }
        const DomainHashes hashes = compute_domain_hashes(check, kRendererDomainBits);
        return first_mismatch(saved.hashes, hashes, kRendererDomainBits) == domain_at(kDomainCount);
    }
};

void BM_CaptureWithTexturedRenderer(benchmark::State& state) {
    TexturedGame game;
    if (!game.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    InMemorySnapshot snapshot;
    for (auto _ : state) {
        if (!game.capture(snapshot)) {
            state.SkipWithError("the renderer's export failed");
            break;
        }
        benchmark::DoNotOptimize(snapshot.hashes.aggregate);
    }
    state.counters["renderer_KiB"] = static_cast<double>(snapshot.renderer_blob.size()) / 1024;
}
BENCHMARK(BM_CaptureWithTexturedRenderer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RestoreWithTexturedRenderer(benchmark::State& state) {
    TexturedGame game;
    InMemorySnapshot snapshot;
    if (!game.ready || !game.capture(snapshot)) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    // The load is a freeze of its own: the blob goes through the reader.
    game.context->resume_from_quiescence();
    game.context->drain_for_quiescence();
    InMemorySnapshot check;
    for (auto _ : state) {
        state.PauseTiming();
        dirty(game.frame.rdram(), 4);
        state.ResumeTiming();
        install_memory(game.frame.rdram(), snapshot.memory);
        if (!game.context->reset_semantic_state() ||
            !game.context->import_semantic_state(snapshot.renderer_blob.data(), snapshot.renderer_blob.size()) ||
            !game.context->present_restored_frame() || !game.verify(snapshot, check)) {
            state.SkipWithError("the load failed");
            break;
        }
        benchmark::DoNotOptimize(check.hashes.aggregate);
    }
}
BENCHMARK(BM_RestoreWithTexturedRenderer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
