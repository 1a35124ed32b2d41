#pragma once
// The host mapping guest memory lives in, as the runtime and the test guests
// make it: the reservation without access, then one more page without access.
// Translated code adds a sign-extended 32-bit address to the base at full
// width, so an 8-byte access at the top of 4 GiB reaches up to 7 bytes past
// them; the extra page keeps those bytes inside the mapping, whatever the
// process has mapped after it.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace phc::guest {

inline constexpr size_t kReservationGuard = 0x1000;

// Maps `reserved` bytes and the guard page after them, all without access;
// null when that cannot be done.
inline uint8_t* map_guest_reservation(size_t reserved) {
    if (reserved > SIZE_MAX - kReservationGuard) {
        return nullptr;
    }
    void* mapping =
        mmap(nullptr, reserved + kReservationGuard, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return mapping == MAP_FAILED ? nullptr : static_cast<uint8_t*>(mapping);
}

// Releases what map_guest_reservation(reserved) returned.
inline void unmap_guest_reservation(uint8_t* base, size_t reserved) { munmap(base, reserved + kReservationGuard); }

}  // namespace phc::guest
