#pragma once
// Controllers and the Rumble Pak as the SDK presents them, served from the
// host's input record (corevisor::input::callbacks_t): status queries, pad
// reads with the console's octagonal stick range, and rumble on and off.
// Absent ports answer with the SDK's "no response" error; nothing fails whole.

#include <cstdint>

#include "corevisor/src/callbacks/Callbacks.h"
#include "execution/continuation/OsRoutines.h"
#include "execution/guest/Context.h"

namespace corevisor {

// The SDK's pad record, in host order (the native wrapper stores it into the
// guest's 6-byte layout).
struct OSContPad {
    uint16_t button = 0;
    int8_t stick_x = 0;
    int8_t stick_y = 0;
    uint8_t errno_ = 0;  // 0, or kContNoResponse
};

inline constexpr uint8_t kContNoResponse = 8;
inline constexpr uint16_t kContTypeNormal = 5;
inline constexpr int32_t kMaxChannels = 4;

// Status codes of the rumble calls.
inline constexpr int32_t kPfsErrNoPack = 1;
inline constexpr int32_t kPfsErrContrFail = 4;
inline constexpr int32_t kPfsErrInvalid = 5;
inline constexpr int32_t kPfsErrDevice = 11;

extern "C" {
// 0. Serves 4 channels; fills the 4-byte status records at `status_array` and
// the bit pattern of connected ports.
int32_t osContInit(uint8_t* rdram, uint32_t queue, uint8_t* bit_pattern, uint32_t status_array);
// Fills the status records of the current channels (nothing with none).
void osContGetQuery(uint8_t* rdram, uint32_t status_array);
int32_t osContStartQuery(uint8_t* rdram, uint32_t queue);
int32_t osContReset(uint8_t* rdram, uint32_t queue, uint32_t status);
// Polls the host's input now, then posts the SI completion.
int32_t osContStartReadData(uint8_t* rdram, uint32_t queue);
// One record per channel: the host's buttons and converted stick, or error 8.
void osContGetReadData(OSContPad* pads);
// Serves `count` channels, at most 4.
int32_t osContSetCh(uint8_t count);

// `handle` is the guest rumble (Controller Pak) handle.
int32_t osMotorInit(uint8_t* rdram, uint32_t queue, uint32_t handle, uint32_t channel);
int32_t osMotorStart(uint8_t* rdram, uint32_t handle);
int32_t osMotorStop(uint8_t* rdram, uint32_t handle);
int32_t __osMotorAccess(uint8_t* rdram, uint32_t handle, uint32_t on);
}

// A host stick position (x, y in -1 to 1) in the console's octagonal range,
// computed in single precision as the console's controller library does.
void convert_to_n64_range(float x, float y, int8_t& out_x, int8_t& out_y);

namespace input {
// The channels the controller calls serve (0 until osContInit).
int32_t channel_count();
// Restores the unit's state at load (tests).
void reset_for_tests();
}  // namespace input

}  // namespace corevisor

// The host's input latency hooks, exported by name (InputRoutines.cpp); the
// SDK's controller and Rumble Pak calls are declared from the routine lists.
extern "C" {
void relux_measure_latency(uint8_t* rdram, relux_context* ctx);
void relux_set_current_frame_poll_id(uint8_t* rdram, relux_context* ctx);
}
