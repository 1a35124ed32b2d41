// The audio interface, the controllers and the Rumble Pak in register form.
// Results the console returns as unsigned counts (the frequency, the bytes left)
// come back zero-extended; status codes sign-extended.
#include "librelux/src/ultra/Ultra.h"

#include <algorithm>

#include "corevisor/src/audio/Audio.h"
#include "corevisor/src/events/Events.h"
#include "corevisor/src/input/Input.h"
#include "execution/guest/O32Args.h"

using namespace phc::guest;
namespace o32 = phc::guest::o32;

namespace {

// The console's pad record in the guest array: 6 bytes apart.
constexpr uint32_t kPadRecordSize = 6;

}  // namespace

extern "C" {

// ---- Audio interface ----

void osAiSetFrequency_relux(uint8_t*, relux_context* ctx) {
    const uint32_t hertz = o32::arg(ctx, 0);
    corevisor::set_audio_frequency(hertz);
    o32::set_result_zero_extended(ctx, hertz);
}

void osAiSetNextBuffer_relux(uint8_t* rdram, relux_context* ctx) {
    corevisor::queue_audio_buffer(rdram, static_cast<int32_t>(o32::arg(ctx, 0)), o32::arg(ctx, 1));
    o32::set_result(ctx, 0);
}

void osAiGetLength_relux(uint8_t*, relux_context* ctx) {
    o32::set_result_zero_extended(ctx, corevisor::get_remaining_audio_bytes());
}

void osAiGetStatus_relux(uint8_t*, relux_context* ctx) { o32::set_result(ctx, 0); }

// ---- Controllers ----

void osContInit_relux(uint8_t* rdram, relux_context* ctx) {
    // The pattern's byte is checked first, so a bad pointer stops the call
    // before any status record is written.
    checked_offset(o32::arg(ctx, 1), 1);
    uint8_t pattern = 0;
    const int32_t result = corevisor::osContInit(rdram, o32::arg(ctx, 0), &pattern, o32::arg(ctx, 2));
    store_u8(rdram, o32::arg(ctx, 1), pattern);
    o32::set_result(ctx, result);
}

void osContReset_relux(uint8_t* rdram, relux_context* ctx) {
    corevisor::osContReset(rdram, o32::arg(ctx, 0), o32::arg(ctx, 1));
    o32::set_result(ctx, 0);
}

void osContStartQuery_relux(uint8_t* rdram, relux_context* ctx) {
    corevisor::osContStartQuery(rdram, o32::arg(ctx, 0));
    o32::set_result(ctx, 0);
}

void osContGetQuery_relux(uint8_t* rdram, relux_context* ctx) { corevisor::osContGetQuery(rdram, o32::arg(ctx, 0)); }

void osContStartReadData_relux(uint8_t* rdram, relux_context* ctx) {
    corevisor::osContStartReadData(rdram, o32::arg(ctx, 0));
    o32::set_result(ctx, 0);
}

// The OS layer fills host records, one per active channel; each goes into the
// guest array in the console's layout. The whole array is checked before the
// first byte is stored, so a bad pointer leaves no partial read behind.
void osContGetReadData_relux(uint8_t* rdram, relux_context* ctx) {
    corevisor::OSContPad pads[corevisor::kMaxChannels]{};
    corevisor::osContGetReadData(pads);
    const auto channels =
        static_cast<uint32_t>(std::clamp(corevisor::input::channel_count(), 0, corevisor::kMaxChannels));
    const uint32_t array = o32::arg(ctx, 0);
    if (channels == 0) {
        return;
    }
    checked_offset(array, channels * kPadRecordSize);
    for (uint32_t i = 0; i < channels; ++i) {
        const uint32_t record = array + i * kPadRecordSize;
        store_u16(rdram, record, pads[i].button);
        store_u8(rdram, record + 2, static_cast<uint8_t>(pads[i].stick_x));
        store_u8(rdram, record + 3, static_cast<uint8_t>(pads[i].stick_y));
        store_u8(rdram, record + 4, pads[i].errno_);
    }
}

void osContSetCh_relux(uint8_t*, relux_context* ctx) {
    corevisor::osContSetCh(static_cast<uint8_t>(o32::arg(ctx, 0)));
    o32::set_result(ctx, 0);
}

// ---- Rumble Pak ----

void osMotorInit_relux(uint8_t* rdram, relux_context* ctx) {
    o32::set_result(ctx, corevisor::osMotorInit(rdram, o32::arg(ctx, 0), o32::arg(ctx, 1), o32::arg(ctx, 2)));
}

void osMotorStart_relux(uint8_t* rdram, relux_context* ctx) {
    o32::set_result(ctx, corevisor::osMotorStart(rdram, o32::arg(ctx, 0)));
}

void osMotorStop_relux(uint8_t* rdram, relux_context* ctx) {
    o32::set_result(ctx, corevisor::osMotorStop(rdram, o32::arg(ctx, 0)));
}

void __osMotorAccess_relux(uint8_t* rdram, relux_context* ctx) {
    o32::set_result(ctx, corevisor::__osMotorAccess(rdram, o32::arg(ctx, 0), o32::arg(ctx, 1)));
}

// ---- Input latency hooks of the host ----

void relux_measure_latency(uint8_t*, relux_context*) { corevisor::measure_input_latency(); }
void relux_set_current_frame_poll_id(uint8_t*, relux_context*) {}

}  // extern "C"
