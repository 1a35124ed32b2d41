// The Rumble Pak calls, on the SDK's Controller Pak handle.
#include "corevisor/src/callbacks/Callbacks.h"
#include "corevisor/src/input/Input.h"
#include "execution/guest/GuestMemory.h"

namespace corevisor {

namespace guest = phc::guest;

namespace {

// Guest offsets of the handle's fields.
constexpr uint32_t kStatus = 0x00;
constexpr uint32_t kQueue = 0x04;
constexpr uint32_t kChannel = 0x08;
constexpr uint32_t kActiveBank = 0x65;
// A bit within the status word, not an offset like the constants above it.
constexpr uint32_t kMotorInitialised = 0x08;

// The port comes from the handle, so osMotorInit must have succeeded on it first. Without the
// initialised bit the host is not called and kPfsErrInvalid comes back.
int32_t set_motor(uint8_t* rdram, uint32_t handle, bool on) {
    if ((guest::load_u32(rdram, handle + kStatus) & kMotorInitialised) == 0) {
        return kPfsErrInvalid;
    }
    // A host without a rumble callback still gets 0, as if the motor had been switched.
    if (const auto set_rumble = input::get_callbacks().set_rumble) {
        set_rumble(static_cast<int>(guest::load_u32(rdram, handle + kChannel)), on);
    }
    return 0;
}

}  // namespace

extern "C" {

int32_t osMotorInit(uint8_t* rdram, uint32_t queue, uint32_t handle, uint32_t channel) {
    // Cleared before the device is examined, so every failing return below leaves a handle that
    // set_motor refuses, even if an earlier init had succeeded.
    guest::store_u32(rdram, handle + kStatus, 0);
    guest::store_u32(rdram, handle + kQueue, queue);
    guest::store_u32(rdram, handle + kChannel, channel);
    guest::store_u8(rdram, handle + kActiveBank, 0xFF);
    const auto info = input::get_callbacks().get_connected_device_info;
    if (info == nullptr) {
        return kPfsErrContrFail;
    }
    // The low word is the device kind and the high word its accessory: 0x0000000100000001 passes
    // both tests, while 0x0000000000000001 gives kPfsErrNoPack.
    const uint64_t device = info(static_cast<int>(channel));
    if (static_cast<uint32_t>(device) != 1) {
        return kPfsErrContrFail;
    }
    const uint32_t accessory = static_cast<uint32_t>(device >> 32);
    if (accessory == 0) {
        return kPfsErrNoPack;
    }
    if (accessory != 1) {
        return kPfsErrDevice;
    }
    guest::store_u32(rdram, handle + kStatus, kMotorInitialised);
    return 0;
}

int32_t osMotorStart(uint8_t* rdram, uint32_t handle) { return set_motor(rdram, handle, true); }
int32_t osMotorStop(uint8_t* rdram, uint32_t handle) { return set_motor(rdram, handle, false); }
int32_t __osMotorAccess(uint8_t* rdram, uint32_t handle, uint32_t on) { return set_motor(rdram, handle, on != 0); }

}  // extern "C"

}  // namespace corevisor
