// The master gain, held in one atomic so that the main loop and the guest
// thread that queues audio never race on it.
#include "engine/ux/Ux.h"

#include <atomic>

namespace phc::ux {

namespace {
std::atomic<float> g_master_gain{1.0f};
}

float master_gain() { return g_master_gain.load(std::memory_order_relaxed); }

void set_master_gain(float gain) { g_master_gain.store(gain, std::memory_order_relaxed); }

}  // namespace phc::ux
