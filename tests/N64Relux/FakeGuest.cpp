/*
 * Backs a fake guest with real memory: the constructor reserves the address space, commit opens
 * pages of it, and the accessors copy straight through host(). A range must be committed before an
 * accessor touches it, as they make no check of their own.
 */
#include "tests/N64Relux/FakeGuest.h"

#include <sys/mman.h>

#include <cstring>
#include <stdexcept>

#include "execution/guest/GuestReservation.h"

namespace n64relux_test {

namespace {
constexpr size_t kReservation = size_t{1} << 32;
constexpr uintptr_t kPage = 4096;
}  // namespace

FakeGuest::FakeGuest() : base_(phc::guest::map_guest_reservation(kReservation)) {
    if (base_ == nullptr) {
        throw std::runtime_error("cannot reserve the fake guest's 4 GiB");
    }
}

FakeGuest::~FakeGuest() { phc::guest::unmap_guest_reservation(base_, kReservation); }

void FakeGuest::commit(uint32_t address, uint32_t size) {
    // The guard page after the 4 GiB stays closed.
    if (uint64_t{static_cast<uint32_t>(address + 0x80000000u)} + size > kReservation) {
        throw std::out_of_range("the range runs past the end of the fake guest's 4 GiB");
    }
    // mprotect works on whole pages, so the range is widened to them: 8 bytes at 0x80001FFC open
    // offsets 0x1000 to 0x3000, two pages.
    const uintptr_t start = reinterpret_cast<uintptr_t>(host(address)) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(host(address)) + size + kPage - 1) & ~(kPage - 1);
    if (mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ | PROT_WRITE) != 0) {
        throw std::runtime_error("cannot commit fake guest memory");
    }
}

void FakeGuest::write_bytes(uint32_t address, std::span<const uint8_t> bytes) {
    // With XOR 3 the bytes 12 34 56 78 at 0x80000000 land at host offsets 3, 2, 1, 0, which
    // read_word gives back as 0x12345678 on a little-endian host.
    for (size_t i = 0; i < bytes.size(); i++) {
        *host(static_cast<uint32_t>((address + i) ^ 3)) = bytes[i];
    }
}

std::vector<uint8_t> FakeGuest::read_bytes(uint32_t address, uint32_t size) const {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; i++) {
        bytes[i] = *host((address + i) ^ 3);
    }
    return bytes;
}

void FakeGuest::write_word(uint32_t address, uint32_t value) { std::memcpy(host(address), &value, 4); }

uint32_t FakeGuest::read_word(uint32_t address) const {
    uint32_t value;
    std::memcpy(&value, host(address), 4);
    return value;
}

}  // namespace n64relux_test
