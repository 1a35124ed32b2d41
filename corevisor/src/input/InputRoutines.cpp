// The SDK's controller and Rumble Pak calls in the form game code reaches them
// (name_relux): the OS layer's own functions behind the o32 adapter, and the
// two stores into guest memory the console's library makes for them.
#include <algorithm>

#include "corevisor/src/events/Events.h"
#include "corevisor/src/input/Input.h"
#include "execution/continuation/Continuation.h"

namespace corevisor {
namespace {

// The console's pad record in the guest array: 6 bytes apart.
constexpr uint32_t kPadRecordSize = 6;

// The pattern's byte is checked first, so a bad pointer stops the call before
// any status record is written.
int32_t cont_init(uint8_t* rdram, uint32_t queue, uint32_t pattern_address, uint32_t status_array) {
    phc::guest::checked_offset(pattern_address, 1);
    uint8_t pattern = 0;
    const int32_t result = osContInit(rdram, queue, &pattern, status_array);
    phc::guest::store_u8(rdram, pattern_address, pattern);
    return result;
}

int32_t cont_reset(uint8_t* rdram, uint32_t queue, uint32_t status) {
    osContReset(rdram, queue, status);
    return 0;
}

int32_t cont_start_query(uint8_t* rdram, uint32_t queue) {
    osContStartQuery(rdram, queue);
    return 0;
}

int32_t cont_start_read_data(uint8_t* rdram, uint32_t queue) {
    osContStartReadData(rdram, queue);
    return 0;
}

// The OS layer fills host records, one per active channel; each goes into the
// guest array in the console's layout. The whole array is checked before the
// first byte is stored, so a bad pointer leaves no partial read behind.
void cont_get_read_data(uint8_t* rdram, uint32_t array) {
    OSContPad pads[kMaxChannels]{};
    osContGetReadData(pads);
    const auto channels = static_cast<uint32_t>(std::clamp(input::channel_count(), 0, kMaxChannels));
    if (channels == 0) {
        return;
    }
    phc::guest::checked_offset(array, channels * kPadRecordSize);
    for (uint32_t i = 0; i < channels; ++i) {
        const uint32_t record = array + i * kPadRecordSize;
        phc::guest::store_u16(rdram, record, pads[i].button);
        phc::guest::store_u8(rdram, record + 2, static_cast<uint8_t>(pads[i].stick_x));
        phc::guest::store_u8(rdram, record + 3, static_cast<uint8_t>(pads[i].stick_y));
        phc::guest::store_u8(rdram, record + 4, pads[i].errno_);
    }
}

int32_t cont_set_channels(uint8_t count) {
    osContSetCh(count);
    return 0;
}

// The input latency hooks of the host.
void set_current_frame_poll_id() {}

}  // namespace
}  // namespace corevisor

PHC_OS_ROUTINE(osContInit, &corevisor::cont_init)
PHC_OS_ROUTINE(osContReset, &corevisor::cont_reset)
PHC_OS_ROUTINE(osContStartQuery, &corevisor::cont_start_query)
PHC_OS_ROUTINE(osContGetQuery, &corevisor::osContGetQuery)
PHC_OS_ROUTINE(osContStartReadData, &corevisor::cont_start_read_data)
PHC_OS_ROUTINE(osContGetReadData, &corevisor::cont_get_read_data)
PHC_OS_ROUTINE(osContSetCh, &corevisor::cont_set_channels)
PHC_OS_ROUTINE(osMotorInit, &corevisor::osMotorInit)
PHC_OS_ROUTINE(osMotorStart, &corevisor::osMotorStart)
PHC_OS_ROUTINE(osMotorStop, &corevisor::osMotorStop)
PHC_OS_ROUTINE(__osMotorAccess, &corevisor::__osMotorAccess)

extern "C" void relux_measure_latency(uint8_t* rdram, relux_context* ctx) {
    phc::guest::o32::adapter<&corevisor::measure_input_latency>(rdram, ctx);
}
extern "C" void relux_set_current_frame_poll_id(uint8_t* rdram, relux_context* ctx) {
    phc::guest::o32::adapter<&corevisor::set_current_frame_poll_id>(rdram, ctx);
}
