#pragma once
// A guest for translated code outside the engine: a 4 GiB reservation that
// every sign-extended 32-bit guest address falls into (guest address A lies at
// rdram + ((A + 0x80000000) mod 2^32)), with the engine's guard page after it,
// only committed ranges usable, and memory kept in host-order 32-bit words as
// the engine keeps RDRAM.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace n64relux_test {

class FakeGuest {
public:
    FakeGuest();
    ~FakeGuest();
    FakeGuest(const FakeGuest&) = delete;
    FakeGuest& operator=(const FakeGuest&) = delete;

    // Makes the guest range [address, address + size) readable and writable
    // (zeroed when new); std::out_of_range when it runs past the 4 GiB.
    void commit(uint32_t address, uint32_t size);
    uint8_t* rdram() const { return base_; }
    uint8_t* host(uint32_t address) const { return base_ + static_cast<uint32_t>(address + 0x80000000u); }
    // Big-endian bytes in and out, each byte at its address XOR 3.
    void write_bytes(uint32_t address, std::span<const uint8_t> bytes);
    std::vector<uint8_t> read_bytes(uint32_t address, uint32_t size) const;
    void write_word(uint32_t address, uint32_t value);
    uint32_t read_word(uint32_t address) const;

private:
    uint8_t* base_ = nullptr;
};

}  // namespace n64relux_test
