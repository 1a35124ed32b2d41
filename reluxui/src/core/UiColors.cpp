// The two colour functions animated widgets use.

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "corevisor/src/timers/Timers.h"
#include "reluxui/src/core/Theme.h"
#include "reluxui/src/core/UiFiles.h"

namespace reluxui {

namespace {

// Truncates rather than rounds: from 0 to 255 at t 0.5 the value is 127.5 and the result is 127.
uint8_t lerp_channel(uint8_t a, uint8_t b, float t) {
    // std::lerp's float rule; the integer conversion keeps the low 8 bits.
    const float value = std::lerp(static_cast<float>(a), static_cast<float>(b), t);
    // A NaN or infinite value has no defined integer conversion, so it becomes 0.
    if (!std::isfinite(value))
        return 0;
    return static_cast<uint8_t>(static_cast<int64_t>(value));
}

}  // namespace

Color lerp_color(const Color& a, const Color& b, float t) {
    return {lerp_channel(a.r, b.r, t), lerp_channel(a.g, b.g, t), lerp_channel(a.b, b.b, t), lerp_channel(a.a, b.a, t)};
}

Color pulse_color_at(int64_t milliseconds_since_start, uint32_t period_ms) {
    const Color& secondary = theme::get_theme_color(theme::color::Secondary);
    if (get_reduced_motion() || period_ms == 0)
        return secondary;
    // Folds times before the start into the period as well: with a period of 1000, -300 becomes
    // 700 and 1300 becomes 300.
    const int64_t phase = ((milliseconds_since_start % period_ms) + period_ms) % period_ms;
    // A triangle wave: with a period of 1000, phase 0 gives 1 (SecondaryL), 500 gives 0
    // (Secondary) and 750 gives 0.5.
    const float x = std::fabs(2.0f * static_cast<float>(phase) / static_cast<float>(period_ms) - 1.0f);
    return lerp_color(secondary, theme::get_theme_color(theme::color::SecondaryL), x);
}

Color get_pulse_color(uint32_t period_ms) {
    const auto since_start = std::chrono::duration_cast<std::chrono::milliseconds>(corevisor::time_since_start());
    return pulse_color_at(since_start.count(), period_ms);
}

}  // namespace reluxui
