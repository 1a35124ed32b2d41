// The headless renderer context.
#include "corevisor/src/renderer/Renderer.h"

namespace corevisor::renderer {

// No device or window is touched: the result and the API are stored as given. Passing anything but
// Success makes valid() false, so this context can also stand for a failed set-up.
NullRendererContext::NullRendererContext(SetupResult result, GraphicsApi api) {
    setup_result = result;
    chosen_api = api;
}

bool NullRendererContext::valid() { return setup_result == SetupResult::Success; }
// Returns true even for two equal configurations, where RT64Context returns false.
bool NullRendererContext::update_config(const GraphicsConfig&, const GraphicsConfig&) { return true; }
void NullRendererContext::enable_instant_present() {}
void NullRendererContext::send_dl(const OSTask*) {}
void NullRendererContext::send_dummy_workload(uint32_t) {}
void NullRendererContext::update_screen() {}
void NullRendererContext::shutdown() {}
bool NullRendererContext::drain_for_quiescence() { return true; }
void NullRendererContext::resume_from_quiescence() {}
// Succeeds without touching the vector, so bytes the caller left in it stay there. The import
// accepts any data, including none.
bool NullRendererContext::export_semantic_state(std::vector<uint8_t>&) { return true; }
bool NullRendererContext::reset_semantic_state() { return true; }
bool NullRendererContext::import_semantic_state(const uint8_t*, size_t) { return true; }
bool NullRendererContext::present_restored_frame() { return true; }
// Zero is reported as a valid hash; the pointer is written unchecked and must not be null.
bool NullRendererContext::capture_framebuffer_hash(uint64_t* out) {
    *out = 0;
    return true;
}
// Success with an empty buffer: callers must not take true to mean that there are pixels.
bool NullRendererContext::readback_gpu_target(bool, std::vector<uint8_t>& out, uint64_t* hash) {
    out.clear();
    *hash = 0;
    return true;
}
bool NullRendererContext::get_rdram_framebuffer_hash(bool, uint64_t* out) {
    *out = 0;
    return true;
}
uint32_t NullRendererContext::get_display_framerate() const { return 60; }
float NullRendererContext::get_resolution_scale() const { return 1.0f; }

}  // namespace corevisor::renderer
