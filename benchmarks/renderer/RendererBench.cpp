// bench_renderer: a heavy synthetic frame (4 viewports, 3,000 triangles, 200
// texture loads, 300 sprite rectangles) interpreted and recorded on the
// Vulkan device there is, the same list's interpretation alone, and the
// headless present of its picture. After a first frame the kit is in steady
// state: the counters show allocations per frame (operator new) and texture
// cache misses and GPU copies per frame, all of which should be 0.
// Target (Release): BM_InterpretFrame <= 200 us with 0 allocations.
//
// With textures loaded (load blocks of 2,048 texels, benchmarks/TexturedRenderer.h)
// the renderer context's side of a savestate: the save (export of the semantic
// state with its framebuffer planes), the load (reset, import, present), and
// a savestate's freeze on the OS layer's Gfx Thread while the renderer is two
// frames behind (two frame tasks and two clear tasks queued when the freeze is
// asked for), which should take under 50 ms beside the same freeze with
// nothing queued: the drawing of those frames and the wait for the VI Thread's
// next tick. On a software device (lavapipe) the frames' drawing alone can
// take longer; BM_DrawTexturedFrame shows what one costs.

#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "benchmarks/AllocationCount.h"
#include "benchmarks/TexturedRenderer.h"
#include "corevisor/src/events/Events.h"
#include "corevisor/src/threads/Threads.h"
#include "execution/quiescence/Barrier.h"
#include "execution/quiescence/Quiescence.h"
#include "rt64/RT64.h"

namespace {

constexpr uint32_t kRdramSize = 0x800000;
constexpr uint32_t kFramebuffer = 0x100000, kDepth = 0x140000, kList = 0x200000, kTextures = 0x300000,
                   kVertices = 0x380000, kMatrices = 0x390000, kViewports = 0x391000;

// RDRAM as the engine keeps it: host-order 32-bit words of big-endian data.
struct Rdram {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kRdramSize, 0);
    void u32(uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    void u16(uint32_t at, uint16_t v) { std::memcpy(bytes.data() + (at ^ 2), &v, 2); }
    void u8(uint32_t at, uint8_t v) { bytes[at ^ 3] = v; }
};

struct Writer {
    Rdram& ram;
    uint32_t at;
    void cmd(uint32_t w0, uint32_t w1) {
        ram.u32(at, w0);
        ram.u32(at + 4, w1);
        at += 8;
    }
};

void build_frame(Rdram& ram) {
    // Matrices: identity model view and a projection of 1/128 per unit.
    auto matrix = [&](uint32_t at, float scale) {
        for (int i = 0; i < 16; ++i) {
            const float v = (i % 5 == 0) ? (i == 15 ? 1.0f : scale) : 0.0f;
            const int32_t fixed = static_cast<int32_t>(v * 65536.0f);
            ram.u16(at + i * 2, static_cast<uint16_t>(static_cast<uint32_t>(fixed) >> 16));
            ram.u16(at + 32 + i * 2, static_cast<uint16_t>(fixed & 0xFFFF));
        }
    };
    matrix(kMatrices, 1.0f);
    matrix(kMatrices + 64, 1.0f / 128);
    for (int v = 0; v < 4; ++v) {
        const int16_t vp[8] = {
            80 * 4, 60 * 4, 511, 0, int16_t((80 + (v % 2) * 160) * 4), int16_t((60 + (v / 2) * 120) * 4), 511, 0};
        for (int i = 0; i < 8; ++i)
            ram.u16(kViewports + v * 16 + i * 2, static_cast<uint16_t>(vp[i]));
    }
    for (int i = 0; i < 32; ++i) {
        const uint32_t at = kVertices + i * 16;
        ram.u16(at, static_cast<uint16_t>((i % 8) * 30 - 105));
        ram.u16(at + 2, static_cast<uint16_t>((i / 8) * 50 - 75));
        ram.u16(at + 4, static_cast<uint16_t>(i * 3));
        ram.u16(at + 8, static_cast<uint16_t>((i % 8) * 128));
        ram.u16(at + 10, static_cast<uint16_t>((i / 8) * 256));
        ram.u32(at + 12, 0x80FF40FFu + i);
    }
    for (uint32_t i = 0; i < 200 * 2048; i += 2)
        ram.u16(kTextures + i, static_cast<uint16_t>(i * 40503u));

    Writer w{ram, kList};
    w.cmd(0xFF100000u | 319, kFramebuffer);             // colour image 16-bit 320
    w.cmd(0xFE000000u, kDepth);                         // depth image
    w.cmd(0xED000000u, (320 << 2) << 12 | (240 << 2));  // scissor
    w.cmd(0xBA001402u, 3u << 20);                       // fill
    w.cmd(0xF7000000u, 0x00010001u);
    w.cmd(0xF6000000u | (319 << 2) << 12 | (239 << 2), 0);
    w.cmd(0xE7000000u, 0);
    w.cmd(0xB7000000u, 0x205);               // z buffer, shade, smooth
    w.cmd(0xBA001402u, 0);                   // 1-cycle
    w.cmd(0xB900031Du, 0x00442230u | 0x30);  // an opaque z-buffered render mode
    w.cmd(0xFC121824u, 0xFF33FFFFu);         // texel0 * shade
    w.cmd(0xBB000001u, 0xFFFFFFFFu);         // texture on
    uint32_t loads = 0;
    for (int v = 0; v < 4; ++v) {
        w.cmd(0x03800010u, kViewports + v * 16);
        w.cmd(0x01030040u, kMatrices + 64);
        w.cmd(0x01020040u, kMatrices);
        for (int batch = 0; batch < 50; ++batch) {
            // One 32 x 32 RGBA16 texture load per batch.
            w.cmd(0xFD100000u, kTextures + (loads % 200) * 2048);
            w.cmd(0xF5100000u, 0x07000000u);
            w.cmd(0xF3000000u, 0x07000000u | 1023u << 12 | 256u);
            w.cmd(0xF5101000u, 0);  // line 8, tile 0
            w.cmd(0xF2000000u, (31u << 2) << 12 | (31u << 2));
            ++loads;
            w.cmd(0x04000000u | 16u << 10 | (16 * 16 - 1), kVertices);  // 16 vertices, two rows of 8
            for (uint32_t t = 0; t < 7; ++t) {
                const uint32_t a = t;
                w.cmd(0xB1000000u | (a * 2) << 16 | ((a + 1) * 2) << 8 | ((a + 8) * 2),
                      ((a + 1) * 2) << 16 | ((a + 9) * 2) << 8 | ((a + 8) * 2));
            }
            w.cmd(0xBF000000u, (0 * 2) << 16 | (9 * 2) << 8 | (15 * 2));
        }
    }
    // 300 sprites: texture rectangles over the whole screen.
    w.cmd(0xBA001402u, 2u << 20);  // copy mode
    for (int s = 0; s < 300; ++s) {
        const uint32_t x = (s * 37) % 300, y = (s * 53) % 220;
        w.cmd(0xE4000000u | ((x + 15) << 2) << 12 | ((y + 15) << 2), ((x << 2) << 12) | (y << 2));
        w.cmd(0xB4000000u, 0);
        w.cmd(0xB3000000u, 4u << 26 | 1u << 10);
    }
    w.cmd(0xE9000000u, 0);
    w.cmd(0xB8000000u, 0);
}

struct Kit {
    Rdram ram;
    std::unique_ptr<RT64::Application> app;
    bool ready = false;
    Kit() {
        build_frame(ram);
        RT64::Application::Core core;
        core.RDRAM = ram.bytes.data();
        core.RDRAM_SIZE = kRdramSize;
        app = std::make_unique<RT64::Application>(core, RT64::Application::ApplicationConfiguration{});
        app->userConfig.resolution = RT64::UserConfiguration::Resolution::Original;
        app->setMicrocodeKind(RT64::Application::Microcode::F3DEX);
        ready = app->setup() == RT64::Application::SetupResult::Success;
        if (ready) {
            // The first frame makes the targets, pipelines and buffers.
            app->resetDisplayLists();
            app->processDisplayLists(kList);
            app->presentVI(vi());
            app->present_queue.wait_for_presented(app->present_queue.submitted_id);
        }
    }
    // The frame's 320 x 240 16-bit image as the VI shows it.
    static std::array<uint32_t, RT64::VI_REGISTER_COUNT> vi() {
        std::array<uint32_t, RT64::VI_REGISTER_COUNT> r{};
        r[RT64::VI_STATUS] = 0x3202;
        r[RT64::VI_ORIGIN] = kFramebuffer + 640;
        r[RT64::VI_WIDTH] = 320;
        r[RT64::VI_H_START] = 108u << 16 | 748u;
        r[RT64::VI_V_START] = 37u << 16 | 511u;
        r[RT64::VI_X_SCALE] = 512;
        r[RT64::VI_Y_SCALE] = 1024;
        return r;
    }
};

// Per-frame counters over the loop: allocations and the texture cache's work.
struct SteadyState {
    RT64::Application& app;
    uint64_t allocations = 0, misses = 0, uploads = 0;
    uint64_t before_allocations = 0, before_misses = 0, before_uploads = 0;
    void begin() {
        before_misses = app.textureCacheStats().misses;
        before_uploads = app.textureUploads();
        before_allocations = phc::bench::allocations();
    }
    void end() {
        allocations += phc::bench::allocations() - before_allocations;
        misses += app.textureCacheStats().misses - before_misses;
        uploads += app.textureUploads() - before_uploads;
    }
    void report(benchmark::State& state) const {
        auto per_frame = [](uint64_t n) {
            return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kAvgIterations);
        };
        state.counters["allocations_per_frame"] = per_frame(allocations);
        state.counters["texture_misses_per_frame"] = per_frame(misses);
        state.counters["texture_uploads_per_frame"] = per_frame(uploads);
    }
};

Kit& kit() {
    static Kit k;
    return k;
}

void BM_InterpretFrame(benchmark::State& state) {
    Kit& k = kit();
    if (!k.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    size_t ops = 0;
    SteadyState steady{*k.app};
    for (auto _ : state) {
        steady.begin();
        ops = k.app->interpretDisplayLists(kList);
        steady.end();
    }
    steady.report(state);
    state.counters["draw_ops"] = static_cast<double>(ops);
    state.counters["triangles"] = 3000;
}
BENCHMARK(BM_InterpretFrame)->Unit(benchmark::kMicrosecond);

void BM_InterpretAndRecordFrame(benchmark::State& state) {
    Kit& k = kit();
    if (!k.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    SteadyState steady{*k.app};
    for (auto _ : state) {
        steady.begin();
        k.app->resetDisplayLists();
        k.app->processDisplayLists(kList);
        steady.end();
    }
    steady.report(state);
    state.counters["triangles"] = 3000;
}
BENCHMARK(BM_InterpretAndRecordFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PresentFrame(benchmark::State& state) {
    Kit& k = kit();
    if (!k.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    SteadyState steady{*k.app};
    const auto vi = Kit::vi();
    for (auto _ : state) {
        steady.begin();
        k.app->presentVI(vi);
        k.app->present_queue.wait_for_presented(k.app->present_queue.submitted_id);
        steady.end();
    }
    steady.report(state);
}
BENCHMARK(BM_PresentFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The savestate side, with textures loaded ----

struct TexturedContext {
    phc::bench::TexturedFrame frame;
    std::unique_ptr<reluxui::renderer::RT64Context> context;
    std::vector<uint8_t> blob;
    bool ready = false;
    TexturedContext() {
        if (frame.rdram() == nullptr)
            return;
        context = phc::bench::TexturedFrame::make_context(frame.rdram());
        ready = context->valid();
        if (ready) {
            frame.draw(*context);
            ready = context->drain_for_quiescence() && context->export_semantic_state(blob);
        }
    }
    ~TexturedContext() {
        if (context && context->valid())
            context->shutdown();
    }
};

TexturedContext& textured() {
    static TexturedContext t;
    return t;
}

void BM_SaveRendererStateWithTextures(benchmark::State& state) {
    TexturedContext& t = textured();
    if (!t.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    std::vector<uint8_t> blob;
    for (auto _ : state) {
        t.context->export_semantic_state(blob);
        benchmark::DoNotOptimize(blob.data());
    }
    state.counters["blob_bytes"] = static_cast<double>(blob.size());
    state.counters["tile7_lrs"] = t.context->application()->rdpState().tiles[7].lrs;
}
BENCHMARK(BM_SaveRendererStateWithTextures)->Unit(benchmark::kMillisecond)->UseRealTime();

// The textured frame's task alone, as the Gfx Thread draws it.
void BM_DrawTexturedFrame(benchmark::State& state) {
    TexturedContext& t = textured();
    if (!t.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    t.context->resume_from_quiescence();
    for (auto _ : state)
        t.context->send_dl(t.frame.task());
    t.context->drain_for_quiescence();
}
BENCHMARK(BM_DrawTexturedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadRendererStateWithTextures(benchmark::State& state) {
    TexturedContext& t = textured();
    if (!t.ready) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    // Each load is a freeze of its own, so the blob goes through the reader.
    t.context->resume_from_quiescence();
    RT64::Application& app = *t.context->application();
    for (auto _ : state) {
        t.context->drain_for_quiescence();
        if (!t.context->reset_semantic_state() || !t.context->import_semantic_state(t.blob.data(), t.blob.size()) ||
            !t.context->present_restored_frame()) {
            state.SkipWithError("the load failed");
            break;
        }
        app.present_queue.wait_for_presented(app.present_queue.submitted_id);
        t.context->resume_from_quiescence();
    }
    t.context->drain_for_quiescence();
}
BENCHMARK(BM_LoadRendererStateWithTextures)->Unit(benchmark::kMillisecond)->UseRealTime();

// The freeze on the OS layer's event threads (the real VI Thread and Gfx
// Thread, the context made by the Gfx Thread), with this thread as the one
// game thread: `frames` game frames of a frame task and a clear task are
// queued, then the freeze is asked for and timed until Frozen.
std::atomic<bool> g_no_device{false};

std::unique_ptr<corevisor::renderer::RendererContext> make_gfx_context(uint8_t* rdram, SDL_Window*, bool) {
    auto context = phc::bench::TexturedFrame::make_context(rdram);
    if (!context->valid())
        g_no_device.store(true);
    return context;
}

void BM_FreezeWithRendererFramesBehind(benchmark::State& state) {
    namespace q = phc::quiescence;
    const int frames = static_cast<int>(state.range(0));
    phc::bench::TexturedFrame frame;
    if (frame.rdram() == nullptr) {
        state.SkipWithError("no guest memory");
        return;
    }
    phc::bench::TexturedFrame::show_framebuffer();
    corevisor::renderer::set_callbacks({&make_gfx_context, nullptr});
    // Settings updates asked for before (by the contexts made above) are not
    // this Gfx Thread's: it reads the settings when it makes its context.
    corevisor::events::GraphicsAction stale;
    while (corevisor::events::test_hooks::take_graphics_action(stale)) {
    }
    corevisor::exited.store(false);
    corevisor::game_status.store(corevisor::GameStatus::Running);
    q::detail::reset_for_testing();
    q::enable();
    q::ready();
    q::owner_enter(0x80100000);
    g_no_device.store(false);
    corevisor::init_events(frame.rdram(), nullptr);
    std::atomic<bool> stop{false};
    std::thread timer([&] {
        while (!stop.load()) {
            q::timer_boundary(0);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    auto poll_until = [](q::State wanted) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (q::status().state != wanted) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            q::poll();
            std::this_thread::yield();
        }
        return true;
    };
    if (g_no_device.load()) {
        state.SkipWithError("no Vulkan device");
    } else {
        for (auto _ : state) {
            for (int n = 0; n < frames; ++n) {
                corevisor::submit_rsp_task(frame.rdram(), 0x80000000u | phc::bench::TexturedFrame::kTask);
                corevisor::submit_rsp_task(frame.rdram(), 0x80000000u | phc::bench::TexturedFrame::kClearTask);
            }
            q::owner_sleep();
            const auto start = std::chrono::steady_clock::now();
            const uint64_t generation = q::request();
            if (generation == 0 || !poll_until(q::State::Frozen)) {
                state.SkipWithError("no freeze");
                q::owner_wake();
                break;
            }
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            q::resume(generation);
            poll_until(q::State::Idle);
            q::owner_wake();
        }
    }
    q::owner_leave();
    corevisor::quit();
    corevisor::graphics_shutdown_ready.signal();
    corevisor::join_event_threads();
    stop.store(true);
    timer.join();
    q::detail::reset_for_testing();
}
// Run once with a fixed count: the event threads start once per run.
BENCHMARK(BM_FreezeWithRendererFramesBehind)
    ->Arg(0)
    ->Arg(2)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
