#pragma once
// The loaded cartridge ROM image and the peripheral-interface transfers served
// from it. Transfers copy at once, byte by byte into guest byte order, and then
// post their completion through the OS layer's external inbox. The SRAM range
// reaches the save-memory component's buffer, within its bounds.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "execution/continuation/OsRoutines.h"
#include "execution/guest/Context.h"
#include "librelux/src/overlays/Overlays.h"

namespace relux {

// The ROM image: byte k is cartridge ROM offset k, big-endian. Replaced only
// before game code runs (boot, mod loading); not locked.
void set_rom_contents(std::vector<uint8_t>&& contents);
std::span<const uint8_t> get_rom();
bool is_rom_loaded();

// Copies `count` ROM bytes from physical address `physical` (0x10000000 and up)
// to guest memory at `guest`; bytes past the image's end read as zero. Throws
// phc::guest::MemoryFault when the guest range is outside RDRAM.
void do_rom_read(uint8_t* rdram, uint64_t guest, uint32_t physical, size_t count);
// The same for exactly 4 bytes.
void do_rom_pio(uint8_t* rdram, uint64_t guest, uint32_t physical);

// One PI transfer (direction 0 = device to RDRAM) followed by its completion
// message (value 0) to `queue`, which is posted for every transfer that does
// not end the program, unknown regions included, so no requester waits for ever.
// Throws std::runtime_error "ROM DMA write unimplemented" for ROM writes.
void do_dma(uint8_t* rdram, int32_t queue, uint64_t guest, uint32_t physical, uint32_t size, uint32_t direction);

// Where the fatal conditions of this component end the process (message box,
// then quick exit); the runtime start installs the OS layer's.
void set_cartridge_error_hooks(const overlays::ErrorHooks& hooks);

// Guest addresses of the two PI handles the runtime hands out.
inline constexpr uint32_t kCartHandle = 0x80800000u;
inline constexpr uint32_t kDriveHandle = 0x8080005Cu;

}  // namespace relux
