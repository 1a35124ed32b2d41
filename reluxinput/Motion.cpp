// Gyro motion: the time step between sensor events, the motion filter of one
// controller (rest-offset calibration and a gravity estimate) and the
// player-space rotation the gyro reads give.
//
// Calibration: while the controller lies still (the gyro stays close to its
// running mean and the accelerometer reads about 1 g, steadily) for half a
// second, the running mean of the gyro is the rest offset; it keeps following
// the mean while the stillness lasts, and stays put once the controller moves.
//
// Gravity: the last estimate turned by the calibrated gyro over the time step
// (a fixed vector seen from a turning body turns the other way), then pulled a
// little towards the accelerometer's direction, which is exact at rest but
// noisy while the controller is shaken.

#include <algorithm>
#include <cmath>

#include "reluxinput/InputState.h"

namespace reluxinput {
namespace {

using Vec = std::array<float, 3>;

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kMaxStep = 0.1f;
// Stillness: gyro within this many degrees per second of its mean, the
// accelerometer within 0.05 g of its mean and between 0.9 and 1.1 g.
constexpr float kStillGyro = 2.0f;
constexpr float kStillAccel = 0.05f;
constexpr float kStillSeconds = 0.5f;
// How fast the running means follow (time constant, seconds).
constexpr float kMeanSeconds = 0.25f;
// How fast the gravity estimate leans towards the accelerometer.
constexpr float kGravitySeconds = 0.5f;

float length(const Vec& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

float distance(const Vec& a, const Vec& b) { return length({a[0] - b[0], a[1] - b[1], a[2] - b[2]}); }

Vec scaled(const Vec& v, float factor) { return {v[0] * factor, v[1] * factor, v[2] * factor}; }

void lean(Vec& value, const Vec& target, float weight) {
    for (int i = 0; i < 3; ++i)
        value[i] += (target[i] - value[i]) * weight;
}

// The share of a step of `seconds` for a filter of time constant `tau`.
float blend(float seconds, float tau) { return 1.0f - std::exp(-seconds / tau); }

}  // namespace

float gyro_time_step(bool first, uint32_t previous_ms, uint32_t now_ms) {
    if (first || now_ms < previous_ms)
        return 0.0f;
    return std::min(static_cast<float>(now_ms - previous_ms) * 0.001f, kMaxStep);
}

void MotionFilter::process(float gyro_x, float gyro_y, float gyro_z, float accel_x, float accel_y, float accel_z,
                           float seconds) {
    const Vec gyro{gyro_x, gyro_y, gyro_z};
    const Vec accel{accel_x, accel_y, accel_z};
    seconds = std::clamp(std::isfinite(seconds) ? seconds : 0.0f, 0.0f, kMaxStep);

    // Calibration.
    if (!means_started_) {
        gyro_mean_ = gyro;
        accel_mean_ = accel;
        means_started_ = true;
    } else if (seconds > 0.0f) {
        const float weight = blend(seconds, kMeanSeconds);
        lean(gyro_mean_, gyro, weight);
        lean(accel_mean_, accel, weight);
    }
    const float magnitude = length(accel);
    const bool still = distance(gyro, gyro_mean_) < kStillGyro && distance(accel, accel_mean_) < kStillAccel &&
                       magnitude > 0.9f && magnitude < 1.1f;
    still_seconds_ = still ? still_seconds_ + seconds : 0.0f;
    if (still_seconds_ >= kStillSeconds) {
        offset_ = gyro_mean_;
        calibrated_once_ = true;
    }
    calibrated_ = {gyro[0] - offset_[0], gyro[1] - offset_[1], gyro[2] - offset_[2]};

    // Gravity: the accelerometer reads the reaction to gravity (up at rest).
    if (magnitude > 0.0f && std::isfinite(magnitude)) {
        const Vec measured = scaled(accel, -1.0f / magnitude);
        if (!gravity_known_) {
            gravity_ = measured;
            gravity_known_ = true;
        } else if (seconds > 0.0f) {
            const Vec w = scaled(calibrated_, kDegreesToRadians * seconds);
            const Vec g = gravity_;
            // d(gravity)/dt = gravity x omega in the body's frame.
            gravity_ = {g[0] + (g[1] * w[2] - g[2] * w[1]), g[1] + (g[2] * w[0] - g[0] * w[2]),
                        g[2] + (g[0] * w[1] - g[1] * w[0])};
            lean(gravity_, measured, blend(seconds, kGravitySeconds));
        }
        const float norm = length(gravity_);
        if (norm > 0.0f)
            gravity_ = scaled(gravity_, 1.0f / norm);
    }
}

// x: the calibrated gyro x (pitch). y: the turn about the world's vertical
// axis, w = gravity . (0, gy, gz): the smaller of the gyro's y-z magnitude
// and 1.41 |w|, with the sign opposite to w's.
std::array<float, 2> player_space_rotation(const MotionFilter& motion) {
    const Vec gyro = motion.calibrated_gyro();
    const Vec gravity = motion.gravity();
    const float world_yaw = gravity[1] * gyro[1] + gravity[2] * gyro[2];
    const float size = std::min(std::sqrt(gyro[1] * gyro[1] + gyro[2] * gyro[2]), std::fabs(world_yaw) * 1.41f);
    return {gyro[0], world_yaw > 0.0f ? -size : size};
}

}  // namespace reluxinput
