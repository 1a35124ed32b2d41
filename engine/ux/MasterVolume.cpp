// The master gain, held in one atomic so that the thread applying settings and
// the guest thread that queues audio never race on it, and the Master Volume
// option that sets it.
#include <atomic>
#include <cmath>
#include <string>
#include <variant>

#include "engine/ux/Ux.h"
#include "reluxinput/ReluxInput.h"
#include "reluxui/src/screens/Screens.h"

namespace phc::ux {

namespace {
std::atomic<float> g_master_gain{1.0f};
}

float master_gain() { return g_master_gain.load(std::memory_order_relaxed); }

void set_master_gain(float gain) { g_master_gain.store(gain, std::memory_order_relaxed); }

std::optional<float> gain_for_volume(const relux::config::ConfigOptionValue& value) {
    const double* percent = std::get_if<double>(&value);
    if (percent == nullptr)
        return std::nullopt;
    if (!std::isfinite(*percent))
        return 1.0f;
    return static_cast<float>(std::fmin(std::fmax(*percent, 0.0), 100.0) / 100.0);
}

void bind_master_volume(relux::config::Config& sound_page) {
    sound_page.add_option_change_callback(
        std::string(reluxui::config::sound::options::main_volume),
        [](const relux::config::ConfigOptionValue& value, const relux::config::ConfigOptionValue&,
           relux::config::OptionChangeContext) {
            const std::optional<float> gain = gain_for_volume(value);
            if (!gain)
                return;
            set_master_gain(*gain);
            reluxinput::ux_trace::log("AUDIO GAIN percent=%.0f gain=%.2f", std::get<double>(value),
                                      static_cast<double>(*gain));
        });
}

}  // namespace phc::ux
