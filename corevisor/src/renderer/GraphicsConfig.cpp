// The current graphics configuration and its mutex.
#include "corevisor/src/renderer/Renderer.h"

#include <atomic>
#include <mutex>

namespace corevisor::renderer {

namespace {
std::mutex config_mutex;
GraphicsConfig current_config;
std::atomic<void (*)()> config_update_trigger{nullptr};
}  // namespace

bool GraphicsConfig::operator==(const GraphicsConfig& other) const {
    return developer_mode == other.developer_mode && res_option == other.res_option && wm_option == other.wm_option &&
           hr_option == other.hr_option && api_option == other.api_option && ar_option == other.ar_option &&
           msaa_option == other.msaa_option && rr_option == other.rr_option && hpfb_option == other.hpfb_option &&
           rr_manual_value == other.rr_manual_value && ds_option == other.ds_option &&
           vsync_option == other.vsync_option;
}

void set_graphics_config(const GraphicsConfig& config) {
    std::lock_guard lock(config_mutex);
    current_config = config;
    // Requested even when nothing changed: update_config decides that. The
    // mutex stays held so the request follows this write and no later one.
    if (auto trigger = config_update_trigger.load(std::memory_order_acquire)) {
        trigger();
    }
}

GraphicsConfig get_graphics_config() {
    std::lock_guard lock(config_mutex);
    return current_config;
}

void set_config_update_trigger(void (*trigger)()) { config_update_trigger.store(trigger, std::memory_order_release); }

}  // namespace corevisor::renderer
