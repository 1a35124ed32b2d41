#include "tests/N64Relux/FakeGuest.h"

#include <sys/mman.h>

#include <cstring>
#include <stdexcept>

namespace n64relux_test {

namespace {
constexpr size_t kReservation = size_t{1} << 32;
constexpr uintptr_t kPage = 4096;
}  // namespace

FakeGuest::FakeGuest() {
    void* base = mmap(nullptr, kReservation, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        throw std::runtime_error("cannot reserve the fake guest's 4 GiB");
    }
    base_ = static_cast<uint8_t*>(base);
}

FakeGuest::~FakeGuest() { munmap(base_, kReservation); }

void FakeGuest::commit(uint32_t address, uint32_t size) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(host(address)) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(host(address)) + size + kPage - 1) & ~(kPage - 1);
    if (mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ | PROT_WRITE) != 0) {
        throw std::runtime_error("cannot commit fake guest memory");
    }
}

void FakeGuest::write_bytes(uint32_t address, std::span<const uint8_t> bytes) {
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
