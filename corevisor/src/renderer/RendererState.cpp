// The renderer context's savestate operations: export, reset and import of the
// semantic state, the present of a restored frame, framebuffer digests and the
// GPU read-back. They run on the savestate code's thread while the game is
// frozen and the graphics thread is parked after its drain.

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "corevisor/src/renderer/RT64Context.h"
#include "corevisor/src/renderer/SemanticState.h"
#include "execution/quiescence/Quiescence.h"

namespace reluxui::renderer {

namespace {

using semantic::kRdramLimit;

// Saves the renderer's emulated state as a blob and puts it back, and digests or reads back the
// picture and depth planes that the registers describe. Export gathers the RDP state, the VI
// registers and up to two planes, serialises them and keeps the state beside its blob. Import
// takes the kept state for a matching blob or else parses the bytes, and both ways end in install.
// install digests RDRAM as it stands, so RDRAM has to hold its restored contents by then.
// Presenting a restored frame uses the VI registers that install set.
uint64_t digest(const uint8_t* rdram, uint32_t address, uint64_t length) {
    return XXH3_64bits(rdram + address, static_cast<size_t>(length));
}

// The ring is emptied and its three indexes are zeroed under one lock, so whoever takes the mutex
// next cannot find a count that refers to cleared entries.
void reset_presentation(RT64::Application& app) {
    reset_shared_presentation_history(app.shared);
    std::lock_guard lock(app.present_queue.mutex);
    app.present_queue.ring = {};
    app.present_queue.read = app.present_queue.write = app.present_queue.count = 0;
}

}  // namespace

bool RT64Context::export_semantic_state(std::vector<uint8_t>& out) {
    if (application_ == nullptr || rdram_ == nullptr)
        return false;
    RT64::Application& app = *application_;
    semantic::State state;
    state.request_id = phc::quiescence::status().generation;
    state.rdp = app.rdpState();
    state.vi = app.viRegisters();
    // A plane that cannot be saved comes back with width 0, which drops the colour section and
    // still lets the depth plane be considered.
    const RT64::ViFramebuffer color = semantic::eligible_color_plane(state.vi);
    if (color.width != 0) {
        const uint64_t n = semantic::plane_bytes(color.width, color.height, color.pixel_size);
        semantic::Section section{
            color.address, color.width, color.height, static_cast<uint8_t>(color.pixel_size), 0, 1, {}};
        std::vector<uint8_t> gpu;
        // GPU pixels are used only when they have the exact plane size; otherwise the RDRAM bytes
        // stand in. parse refuses a section whose length differs from its plane size, and the
        // eligibility test keeps this range within kRdramLimit.
        if (readback_gpu_target(false, gpu, nullptr) && gpu.size() == n) {
            section.data = std::move(gpu);
        } else {
            section.data.assign(rdram_ + color.address, rdram_ + color.address + n);
        }
        state.sections.push_back(std::move(section));
    }
    // The depth plane has the size of the picture the VI shows, whether or not
    // that picture itself can be saved.
    const RT64::ViFramebuffer shown = RT64::compute_vi_framebuffer(state.vi);
    const uint32_t depth = state.rdp.depth_image;
    if (semantic::eligible_depth_plane(depth, shown)) {
        const uint64_t dn = uint64_t{shown.width} * shown.height * 2;
        // Pixel size 2, format tag 5 and kind 2 are the only combination parse accepts for depth,
        // and the section has to follow the colour one. A 320x240 plane takes 320 * 240 * 2 =
        // 153600 bytes.
        semantic::Section plane{depth, shown.width, shown.height, 2, 5, 2, {}};
        std::vector<uint8_t> gpu_depth;
        if (readback_gpu_target(true, gpu_depth, nullptr) && gpu_depth.size() == dn) {
            plane.data = std::move(gpu_depth);
        } else {
            plane.data.assign(rdram_ + depth, rdram_ + depth + dn);
        }
        state.sections.push_back(std::move(plane));
    }
    out = semantic::write(state);
    keep_export(std::move(state), out);
    phc::quiescence::note("renderer-semantic", "export", out.size());
    return true;
}

// Drops the oldest entry once kKeptExports are held, so the number of whole blobs in memory stays
// bounded; an export dropped here is later imported through parse.
void RT64Context::keep_export(semantic::State state, const std::vector<uint8_t>& blob) {
    std::lock_guard lock(kept_mutex_);
    if (kept_exports_.size() >= kKeptExports)
        kept_exports_.erase(kept_exports_.begin());
    kept_exports_.push_back({blob, std::move(state)});
}

void RT64Context::forget_exports() {
    std::lock_guard lock(kept_mutex_);
    kept_exports_.clear();
}

bool RT64Context::import_semantic_state(const uint8_t* data, size_t size) {
    if (application_ == nullptr || rdram_ == nullptr || data == nullptr)
        return false;
    // A blob this renderer exported during this freeze (the rollback copy of
    // a restore) is installed from the state it was written from: what was
    // live goes back whatever the reader makes of it.
    {
        // The lock stays held through install, because keep_export and forget_exports could
        // otherwise erase the entry whose state is being read.
        std::lock_guard lock(kept_mutex_);
        for (const KeptExport& kept : kept_exports_) {
            if (kept.blob.size() == size && std::memcmp(kept.blob.data(), data, size) == 0) {
                install(kept.state);
                phc::quiescence::note("renderer-semantic", "import", size);
                return true;
            }
        }
    }
    // Every field is checked before anything reaches the kit: a blob from a
    // savestate file is refused whole or installed whole.
    semantic::State state;
    std::string error, note;
    // A section list that is cut short is not an error: parse returns true with a note, and the
    // sections before the cut are installed.
    if (!semantic::parse(data, size, state, error, &note)) {
        std::fprintf(stderr, "Renderer state refused: %s\n", error.c_str());
        return false;
    }
    if (!note.empty())
        std::fprintf(stderr, "Renderer state: %s\n", note.c_str());
    install(state);
    phc::quiescence::note("renderer-semantic", "import", size);
    return true;
}

void RT64Context::install(const semantic::State& state) {
    RT64::Application& app = *application_;
    app.setRdpState(state.rdp);
    app.setViRegisters(state.vi);
    for (const semantic::Section& section : state.sections) {
        const auto kind = section.kind == 1 ? RT64::FramebufferKind::Color : RT64::FramebufferKind::Depth;
        RT64::SharedFramebuffer& record =
            app.shared.framebuffers.get_or_create(section.address, section.pixel_size, section.width, section.height);
        // The lookup is not told whether the plane is colour or depth, so the kind is set on the
        // record afterwards.
        record.key.kind = kind;
        record.format_tag = section.format_tag;
        const RT64::FramebufferKey key{section.address, section.pixel_size, section.width, kind};
        app.uploadTarget(key, section.height, section.data.data(), section.data.size());
        const uint64_t n = section.data.size();
        // The digest covers what RDRAM holds now, not the uploaded pixels, which may have come
        // from the GPU and differ. The 64-bit sum cannot wrap, and the test keeps the digest from
        // reading past kRdramLimit.
        if (uint64_t{section.address} + n <= kRdramLimit) {
            record.length = static_cast<uint32_t>(n);
            record.digest = digest(rdram_, section.address, n);
            std::lock_guard gpu(app.gpu_access_mutex);
            if (RT64::RenderTarget* target = app.shared.targets.find(key)) {
                target->rdram_length = record.length;
                target->rdram_digest = record.digest;
            }
        }
    }
    const RT64::ViFramebuffer color = semantic::eligible_color_plane(state.vi);
    if (color.width != 0) {
        app.lastPresentedDigest =
            digest(rdram_, color.address, semantic::plane_bytes(color.width, color.height, color.pixel_size));
    }
    reset_presentation(app);
}

bool RT64Context::reset_semantic_state() {
    if (application_ == nullptr)
        return false;
    application_->resetRdpState();
    application_->clearFramebuffers();
    reset_presentation(*application_);
    phc::quiescence::note("renderer-semantic", "reset", 0);
    return true;
}

bool RT64Context::present_restored_frame() {
    if (application_ == nullptr)
        return false;
    // Taking and releasing the queue's mutex after this call waits for whoever holds it at that
    // moment.
    application_->presentVI(application_->viRegisters());
    { std::lock_guard lock(application_->present_queue.mutex); }
    phc::quiescence::note("renderer-semantic", "present", 0);
    return true;
}

bool RT64Context::capture_framebuffer_hash(uint64_t* out) {
    if (application_ == nullptr || out == nullptr || rdram_ == nullptr)
        return false;
    const RT64::ViFramebuffer fb = RT64::compute_vi_framebuffer(application_->viRegisters());
    // With no usable picture this reports success with hash 0, whereas get_rdram_framebuffer_hash
    // returns false.
    if (fb.width == 0 || fb.address > kRdramLimit - 1 || fb.pixel_size < 2 || fb.height == 0) {
        *out = 0;
        return true;
    }
    // A picture that runs past the end of RDRAM is hashed up to kRdramLimit; the address test
    // above keeps the subtraction from wrapping.
    const uint64_t length =
        std::min<uint64_t>(semantic::plane_bytes(fb.width, fb.height, fb.pixel_size), kRdramLimit - fb.address);
    *out = digest(rdram_, fb.address, length);
    return true;
}

bool RT64Context::get_rdram_framebuffer_hash(bool depth, uint64_t* out) {
    if (application_ == nullptr || out == nullptr || rdram_ == nullptr)
        return false;
    const RT64::ViFramebuffer fb = RT64::compute_vi_framebuffer(application_->viRegisters());
    if (fb.width == 0 || fb.height == 0)
        return false;
    uint32_t address = fb.address;
    uint64_t per_pixel = 0;
    if (depth) {
        // Depth has its own address but takes its width and height from the VI picture; an address
        // of 0 is refused.
        address = application_->rdpState().depth_image;
        if (address < 1 || address > kRdramLimit - 1)
            return false;
        per_pixel = 2;
    } else {
        if (fb.pixel_size < 2 || fb.address > kRdramLimit - 1)
            return false;
        // Pixel size 2 gives 1 << 1 = 2 bytes per pixel, and 3 gives 1 << 2 = 4.
        per_pixel = uint64_t{1} << (fb.pixel_size - 1);
    }
    const uint64_t length = std::min<uint64_t>(uint64_t{fb.width} * fb.height * per_pixel, kRdramLimit - address);
    *out = digest(rdram_, address, length);
    return true;
}

// An early false leaves out and the hash as they were, while a failed read-back empties out and
// sets the hash to 0.
bool RT64Context::readback_gpu_target(bool depth, std::vector<uint8_t>& out, uint64_t* out_hash) {
    if (application_ == nullptr)
        return false;
    RT64::Application& app = *application_;
    { std::lock_guard lock(app.workload_queue.mutex); }
    { std::lock_guard lock(app.present_queue.mutex); }
    const RT64::ViFramebuffer fb = RT64::compute_vi_framebuffer(app.viRegisters());
    if (fb.width == 0 || fb.height == 0)
        return false;
    RT64::FramebufferKey key{fb.address, fb.pixel_size, fb.width, RT64::FramebufferKind::Color};
    uint64_t per_pixel = 0;
    if (depth) {
        const uint32_t address = app.rdpState().depth_image;
        if (address < 1 || address > kRdramLimit - 1)
            return false;
        key = {address, 2, fb.width, RT64::FramebufferKind::Depth};
        per_pixel = 2;
    } else {
        if (fb.pixel_size < 2 || fb.address > kRdramLimit - 1)
            return false;
        per_pixel = uint64_t{1} << (fb.pixel_size - 1);
    }
    std::vector<uint8_t> image;
    if (!app.readbackTarget(key, fb.height, image)) {
        out.clear();
        if (out_hash != nullptr)
            *out_hash = 0;
        return false;
    }
    const uint64_t length = std::min<uint64_t>(uint64_t{fb.width} * fb.height * per_pixel, kRdramLimit - key.address);
    // Cuts off what lies beyond kRdramLimit, or fills with zeros if the image came back shorter,
    // so out has exactly the computed length.
    image.resize(static_cast<size_t>(length));
    out = std::move(image);
    if (out_hash != nullptr)
        *out_hash = XXH3_64bits(out.data(), out.size());
    return true;
}

}  // namespace reluxui::renderer
