#pragma once
// Controller input: the controller thread that serves controller reads and the
// Controller Pak and rumble requests one code at a time, the copy of completed
// reads into padReads, and ControllerInputState, the per-port held, pressed and
// auto-repeat words (with four stick directions folded in) that every screen
// and the racer input read. Records at fixed RDRAM addresses (KernelMemoryMap.h).

#include <cstdint>

#include "game/frame/GuestCells.h"
#include "game/kernel/KernelMemoryMap.h"

namespace game {

inline constexpr uint32_t kControllerPortCount = 4;

// `ControllerPadRead`, 6 bytes as osContGetReadData writes them.
namespace pad_read {
inline constexpr Field<uint16_t> buttons{0};  // u16
inline constexpr Field<int8_t> stickX{2};     // s8
inline constexpr Field<int8_t> stickY{3};     // s8
inline constexpr Field<uint8_t> error{4};     // u8, 0 = valid read
inline constexpr uint32_t size = 6;
}  // namespace pad_read

// The direction bits of the held word.
inline constexpr uint32_t kStickUp = 0x10000;
inline constexpr uint32_t kStickDown = 0x20000;
inline constexpr uint32_t kStickRight = 0x40000;
inline constexpr uint32_t kStickLeft = 0x80000;
// A stick axis is clamped to this magnitude and mapped through the curve.
inline constexpr int32_t kStickClamp = 45;

// `ControllerPakRequestCode`: the command in bits 4-7 of a request.
enum ControllerRequest : uint32_t {
    kControllerRead = 0x10,
    kProbeControllerPak = 0x20,
    kCheckControllerPakSaveStatus = 0x30,
    kReadControllerPakSave = 0x40,
    kWriteControllerPakSave = 0x50,
    kRepairControllerPakId = 0x60,
    kRumbleMotorInit = 0x70,
    kRumbleMotorStart = 0x80,
    kRumbleMotorStop = 0x90,
    kReadControllerPakFileStates = 0xA0,
    kDeleteControllerPakFile = 0xB0,
    kUpdateControllerPakFreeSpace = 0xC0,
    kRumbleMotorReinit = 0xD0,
};

// `rumblePakStatus` values (osMotorInit's results).
inline constexpr int32_t kRumblePakReady = 0;
inline constexpr int32_t kRumblePakNone = 1;
inline constexpr int32_t kRumblePakNoController = 4;
inline constexpr int32_t kRumblePakOtherAccessory = 11;

constexpr uint32_t padReadRecord(uint32_t base, uint32_t port) { return base + pad_read::size * port; }

// Clears held, previous held, pressed and the stick bytes of all four ports;
// the repeat words and counters stay (the game task scheduler's set-up).
void clearControllerInputState(uint8_t* rdram);
// Turns padReads into ControllerInputState for ports 0 to 3 (step 4 of every
// game task pass).
void updateControllerPortInputs(uint8_t* rdram);

}  // namespace game
