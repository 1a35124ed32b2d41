// Controller status, pad reads and the stick conversion.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "corevisor/src/callbacks/Callbacks.h"
#include "corevisor/src/events/Events.h"
#include "corevisor/src/input/Input.h"
#include "execution/guest/GuestMemory.h"

namespace corevisor {

namespace guest = phc::guest;

namespace {

std::atomic<int32_t> channels{0};

// Truncates toward zero into a signed byte; values outside the byte's range
// (and NaN from a broken host device) cannot occur in the stick range, but
// must not become an undefined conversion.
int8_t truncate_to_byte(float value) {
    if (!(value > -129.0f && value < 128.0f)) {
        return value > 0.0f ? 127 : (value < 0.0f ? -128 : 0);
    }
    return static_cast<int8_t>(static_cast<int32_t>(value));
}

// Writes one port's 4-byte status record: u16 type, u8 status, u8 error.
void fill_status(uint8_t* rdram, uint32_t record, int port, uint8_t* bit_pattern) {
    const auto info = input::get_callbacks().get_connected_device_info;
    const uint64_t device = info != nullptr ? info(port) : 0;
    const uint32_t kind = static_cast<uint32_t>(device);
    const uint32_t accessory = static_cast<uint32_t>(device >> 32);
    if (kind == 0) {
        // Type and status keep what they held.
        guest::store_u8(rdram, record + 3, kContNoResponse);
        return;
    }
    guest::store_u16(rdram, record, kind == 1 ? kContTypeNormal : 0);
    guest::store_u8(rdram, record + 2, accessory != 0 ? 1 : 0);
    guest::store_u8(rdram, record + 3, 0);
    if (bit_pattern != nullptr) {
        *bit_pattern = static_cast<uint8_t>(*bit_pattern | (1u << port));
    }
}

void fill_statuses(uint8_t* rdram, uint32_t status_array, uint8_t* bit_pattern) {
    const int32_t count = channels.load();
    for (int32_t port = 0; port < count; ++port) {
        fill_status(rdram, status_array + 4 * static_cast<uint32_t>(port), port, bit_pattern);
    }
}

}  // namespace

void convert_to_n64_range(float x, float y, int8_t& out_x, int8_t& out_y) {
    // Every step as the console's library computes it: single precision, one
    // sine and one division in double precision.
    const float m = std::min(1.0f, std::sqrt(x * x + y * y));
    const float a = std::atan2(y, x);
    const float t = std::fmod(a + 6.2831855f, 1.5707964f);
    const float u = t > 0.7853982f ? 1.5707964f - t : t;
    const double s = std::sin(static_cast<double>(3.1415927f - u - 1.3941457f));
    const float r = static_cast<float>(80.72390081142709 / s) * m;
    out_x = truncate_to_byte(std::cos(a) * r);
    out_y = truncate_to_byte(std::sin(a) * r);
}

extern "C" {

int32_t osContInit(uint8_t* rdram, uint32_t, uint8_t* bit_pattern, uint32_t status_array) {
    channels.store(kMaxChannels);
    *bit_pattern = 0;
    fill_statuses(rdram, status_array, bit_pattern);
    return 0;
}

void osContGetQuery(uint8_t* rdram, uint32_t status_array) { fill_statuses(rdram, status_array, nullptr); }

int32_t osContStartQuery(uint8_t*, uint32_t) {
    send_si_message();
    return 0;
}

int32_t osContReset(uint8_t*, uint32_t, uint32_t) { return 0; }

int32_t osContStartReadData(uint8_t*, uint32_t) {
    if (const auto poll = input::get_callbacks().poll_input) {
        poll();
    }
    send_si_message();
    return 0;
}

void osContGetReadData(OSContPad* pads) {
    const auto get_input = input::get_callbacks().get_input;
    const int32_t count = channels.load();
    for (int32_t port = 0; port < count; ++port) {
        uint16_t buttons = 0;
        float x = 0.0f;
        float y = 0.0f;
        OSContPad& pad = pads[port];
        if (get_input != nullptr && get_input(port, &buttons, &x, &y)) {
            pad.button = buttons;
            convert_to_n64_range(x, y, pad.stick_x, pad.stick_y);
            pad.errno_ = 0;
        } else {
            pad = OSContPad{0, 0, 0, kContNoResponse};
        }
    }
}

int32_t osContSetCh(uint8_t count) {
    channels.store(count < kMaxChannels ? count : kMaxChannels);
    return 0;
}

}  // extern "C"

int32_t input::channel_count() { return channels.load(); }

void input::reset_for_tests() { channels.store(0); }

}  // namespace corevisor
