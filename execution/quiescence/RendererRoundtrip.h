#pragma once
// The probe's renderer check while frozen: read the colour and depth targets
// back, export the renderer's semantic state, reset, import and present it, and
// compare the frame before and after. Written over any context type with the
// renderer interface's operations, so the probe does not depend on the renderer
// component; the renderer side installs its instantiation with
// set_probe_renderer_roundtrip.

#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace corevisor::renderer {
class RendererContext;
}

namespace phc::quiescence {

// What one roundtrip found, with its two report lines.
struct RoundtripOutcome {
    bool exported = false;
    bool reset = false;
    bool imported = false;
    bool presented = false;
    bool match = false;
    std::string report;
    // The GPU comparisons are reported only; these five decide.
    bool passed() const { return exported && reset && imported && presented && match; }
};

// Runs the roundtrip on the registered renderer context for the cycle of that
// generation.
using RendererRoundtrip = RoundtripOutcome (*)(corevisor::renderer::RendererContext* context, uint64_t generation);

// Installs the roundtrip the probe runs at each audit; null (the default) means
// the renderer interface is not available and no roundtrip runs.
void set_probe_renderer_roundtrip(RendererRoundtrip roundtrip);

namespace detail {

inline long long elapsed_us(std::chrono::steady_clock::time_point start) {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count() / 1000);
}

template <class... Args>
void append_line(std::string& out, const char* format, Args... args) {
    char line[1024];
    std::snprintf(line, sizeof line, format, args...);
    out += line;
}

}  // namespace detail

// The roundtrip itself, for a Context with readback_gpu_target,
// get_rdram_framebuffer_hash, export_semantic_state, reset_semantic_state,
// import_semantic_state and present_restored_frame. Runs on the main thread
// while the graphics thread is parked at its boundary.
template <class Context>
RoundtripOutcome renderer_roundtrip(Context& context, uint64_t generation) {
    RoundtripOutcome outcome;
    std::string& out = outcome.report;
    using detail::elapsed_us;
    constexpr bool kColour = false;
    constexpr bool kDepth = true;
    std::vector<uint8_t> pixels;

    uint64_t colour_pre_gpu = 0, colour_pre_rdram = 0;
    const bool c1 = context.readback_gpu_target(kColour, pixels, &colour_pre_gpu);
    const bool r1 = context.get_rdram_framebuffer_hash(kColour, &colour_pre_rdram);
    const bool colour_gpu_eq_rdram = c1 && r1 && colour_pre_gpu == colour_pre_rdram;

    uint64_t depth_pre_gpu = 0, depth_pre_rdram = 0;
    const bool d1 = context.readback_gpu_target(kDepth, pixels, &depth_pre_gpu);
    const bool r2 = context.get_rdram_framebuffer_hash(kDepth, &depth_pre_rdram);
    const bool depth_valid = d1 && r2;
    const bool depth_gpu_eq_rdram = depth_valid && depth_pre_gpu == depth_pre_rdram;

    std::vector<uint8_t> blob;
    auto start = std::chrono::steady_clock::now();
    const bool exported = context.export_semantic_state(blob);
    const long long export_us = elapsed_us(start);
    start = std::chrono::steady_clock::now();
    const bool reset = context.reset_semantic_state();
    const long long reset_us = elapsed_us(start);
    start = std::chrono::steady_clock::now();
    const bool imported = context.import_semantic_state(blob.data(), blob.size());
    const long long import_us = elapsed_us(start);
    start = std::chrono::steady_clock::now();
    const bool presented = context.present_restored_frame();
    const long long present_us = elapsed_us(start);

    uint64_t colour_post_gpu = 0;
    const bool c2 = context.readback_gpu_target(kColour, pixels, &colour_post_gpu);
    const bool colour_roundtrip_match = c1 && c2 && colour_pre_gpu == colour_post_gpu;

    uint64_t depth_post_gpu = 0;
    bool depth_roundtrip_match = false;
    if (depth_valid) {
        const bool d2 = context.readback_gpu_target(kDepth, pixels, &depth_post_gpu);
        depth_roundtrip_match = d2 && depth_pre_gpu == depth_post_gpu;
    }

    uint64_t colour_post_rdram = 0;
    context.get_rdram_framebuffer_hash(kColour, &colour_post_rdram);
    const bool match = colour_pre_rdram == colour_post_rdram;

    const auto ull = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    detail::append_line(out,
                        "P3.1 AUTHORITY gen=%llu color_pre_gpu=%016llx color_pre_rdram=%016llx color_post_gpu=%016llx "
                        "color_gpu_eq_rdram=%d color_roundtrip_match=%d depth_valid=%d depth_pre_gpu=%016llx "
                        "depth_pre_rdram=%016llx depth_post_gpu=%016llx depth_gpu_eq_rdram=%d depth_roundtrip_match=%d "
                        "exp_us=%lld rst_us=%lld imp_us=%lld prs_us=%lld\n",
                        ull(generation), ull(colour_pre_gpu), ull(colour_pre_rdram), ull(colour_post_gpu),
                        colour_gpu_eq_rdram ? 1 : 0, colour_roundtrip_match ? 1 : 0, depth_valid ? 1 : 0,
                        ull(depth_pre_gpu), ull(depth_pre_rdram), ull(depth_post_gpu), depth_gpu_eq_rdram ? 1 : 0,
                        depth_roundtrip_match ? 1 : 0, export_us, reset_us, import_us, present_us);
    detail::append_line(out,
                        "P3 ROUNDTRIP gen=%llu exported=%d reset=%d imported=%d presented=%d size=%zu "
                        "export_us=%lld reset_us=%lld import_us=%lld present_us=%lld ref_hash=%016llx "
                        "post_hash=%016llx match=%d\n",
                        ull(generation), exported ? 1 : 0, reset ? 1 : 0, imported ? 1 : 0, presented ? 1 : 0,
                        blob.size(), export_us, reset_us, import_us, present_us, ull(colour_pre_rdram),
                        ull(colour_post_rdram), match ? 1 : 0);
    outcome.exported = exported;
    outcome.reset = reset;
    outcome.imported = imported;
    outcome.presented = presented;
    outcome.match = match;
    return outcome;
}

}  // namespace phc::quiescence
