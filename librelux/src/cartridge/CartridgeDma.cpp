// The ROM image and do_dma: every copy moves single bytes so that guest start
// addresses and lengths need no alignment, and each guest range is checked
// once before it is written.
#include "librelux/src/cartridge/Cartridge.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "corevisor/src/messages/Messages.h"
#include "execution/guest/GuestMemory.h"
#include "librelux/src/cartridge/CartridgeFatal.h"
#include "librelux/src/saving/Saving.h"

namespace relux {
namespace {

constexpr uint32_t kRomBase = 0x10000000u;
constexpr uint32_t kSramBase = 0x08000000u;

std::vector<uint8_t> g_rom;
overlays::ErrorHooks g_hooks;

// The RDRAM buffer offset of a guest range given as a sign-extended address.
uint32_t guest_offset(uint64_t guest, size_t count) {
    if (count > phc::guest::kUsableSize) {
        throw phc::guest::MemoryFault(static_cast<uint32_t>(guest), phc::guest::kUsableSize);
    }
    return phc::guest::checked_offset(static_cast<uint32_t>(guest), static_cast<uint32_t>(count));
}

void require_sram() {
    if (!saving::sram_allowed()) {
        detail::cartridge_fatal("Attempted to use SRAM saving with other save type", "do_dma");
    }
}

}  // namespace

namespace detail {

[[noreturn]] void cartridge_fatal(const char* text, const char* function) {
    if (g_hooks.message_box != nullptr) {
        g_hooks.message_box(text);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
    if (g_hooks.quick_exit != nullptr) {
        g_hooks.quick_exit(__FILE__, __LINE__, function, EXIT_FAILURE);
    }
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s\n", EXIT_FAILURE, function);
    std::fflush(stdout);
    std::_Exit(EXIT_FAILURE);
}

}  // namespace detail

void set_rom_contents(std::vector<uint8_t>&& contents) {
    g_rom = std::move(contents);
    // The moved-from vector's old storage is released with the previous image.
    contents = std::vector<uint8_t>();
}

std::span<const uint8_t> get_rom() { return g_rom; }
bool is_rom_loaded() { return !g_rom.empty(); }

void set_cartridge_error_hooks(const overlays::ErrorHooks& hooks) { g_hooks = hooks; }

void do_rom_read(uint8_t* rdram, uint64_t guest, uint32_t physical, size_t count) {
    if (count == 0) {
        return;
    }
    const uint32_t offset = guest_offset(guest, count);
    // Offsets are computed in 64 bits so that a request near the top of the
    // address space cannot wrap back into the image.
    const uint64_t rom_start = static_cast<uint64_t>(physical) - kRomBase;
    const uint64_t rom_size = g_rom.size();
    for (size_t i = 0; i < count; ++i) {
        const uint64_t rom_at = rom_start + i;
        rdram[(offset + i) ^ 3] = rom_at < rom_size ? g_rom[rom_at] : 0;
    }
}

void do_rom_pio(uint8_t* rdram, uint64_t guest, uint32_t physical) { do_rom_read(rdram, guest, physical, 4); }

void do_dma(uint8_t* rdram, int32_t queue, uint64_t guest, uint32_t physical, uint32_t size, uint32_t direction) {
    if (direction != 0) {
        if (physical >= kRomBase) {
            throw std::runtime_error("ROM DMA write unimplemented");
        }
        if (physical < kSramBase) {
            std::fprintf(stderr, "[WARN] PI DMA write to unknown region, phys address 0x%08X\n", physical);
        } else {
            require_sram();
            // Checks the guest range whole, keeps to the buffer and wakes the
            // saving thread.
            saving::save_write(rdram, static_cast<int32_t>(guest), physical - kSramBase, size);
        }
    } else if (physical < kSramBase) {
        std::fprintf(stderr, "[WARN] PI DMA read from unknown region, phys address 0x%08X\n", physical);
    } else if (physical < kRomBase) {
        require_sram();
        // Bytes past the buffer's end read as zero.
        saving::save_read(rdram, static_cast<int32_t>(guest), physical - kSramBase, size);
    } else {
        do_rom_read(rdram, guest, physical, size);
    }
    // The data is in place before the requester can see the message.
    corevisor::enqueue_external_message(static_cast<uint32_t>(queue), 0, false, true);
}

}  // namespace relux
