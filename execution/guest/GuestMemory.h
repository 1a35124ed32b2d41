#pragma once
// Checked access to guest main memory (RDRAM). An N64 address A (0x80000000 and
// up) lies at rdram + (A - 0x80000000); memory is kept as host-order 32-bit
// words, so a halfword lies at A ^ 2 and a byte at A ^ 3. Every access is checked
// against the usable part of the reservation, because guest pointers can come
// from a savestate file or patched ROM data.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace phc::guest {

// First N64 address of RDRAM and the size of the usable part of the reservation.
inline constexpr uint32_t kRdramBase = 0x80000000u;
inline constexpr uint32_t kUsableSize = 0x20000000u;  // 512 MiB
// The console's own memory, the 8 MiB the game believes it has.
inline constexpr uint32_t kConsoleMemorySize = 0x00800000u;

#if defined(PHC_GUEST_WRITE_WATCH)
// Test builds only: a watch over the guest stores. While a watch is installed,
// every store through the accessors below is handed to it, which may take the
// store for one outside every range the code under test may write
// (execution/guest/GuestWriteWatch.h). Installed before the guest threads
// start and removed after they stop, so the pointer is read without a lock.
class WriteWatchHook {
public:
    // A store of length bytes at address into the memory at rdram.
    virtual void check_write(const uint8_t* rdram, uint32_t address, uint32_t length) = 0;

protected:
    ~WriteWatchHook() = default;
};
inline constinit WriteWatchHook* installed_write_watch = nullptr;
#endif

// Hands a store to the installed watch; one branch on a pointer that is null
// unless a test installed a watch, nothing at all outside test builds.
[[gnu::always_inline]] inline void watch_write([[maybe_unused]] const uint8_t* rdram, [[maybe_unused]] uint32_t address,
                                               [[maybe_unused]] uint32_t length) {
#if defined(PHC_GUEST_WRITE_WATCH)
    if (WriteWatchHook* watch = __atomic_load_n(&installed_write_watch, __ATOMIC_ACQUIRE)) [[unlikely]] {
        watch->check_write(rdram, address, length);
    }
#endif
}

// Thrown when guest code or a guest pointer reaches outside usable RDRAM.
class MemoryFault : public std::runtime_error {
public:
    MemoryFault(uint32_t address, uint32_t length)
        : std::runtime_error(describe(address, length)), address_(address), length_(length) {}
    uint32_t address() const { return address_; }
    uint32_t length() const { return length_; }

private:
    static std::string describe(uint32_t address, uint32_t length) {
        char text[96];
        std::snprintf(text, sizeof text, "Guest memory access outside RDRAM: 0x%08X (%u bytes)", address, length);
        return text;
    }
    uint32_t address_;
    uint32_t length_;
};

// True when [address, address + length) lies inside usable RDRAM.
[[gnu::always_inline]] constexpr bool in_range(uint32_t address, uint32_t length) {
    const uint32_t offset = address - kRdramBase;
    return offset < kUsableSize && length <= kUsableSize - offset;
}

// The throw of a failed check, kept out of line, and the word, halfword and
// byte accessors always inlined: a check is a compare and a branch in the
// caller at every optimisation level, and a sanitizer build whose test programs
// compile at -O0 runs its libraries' accesses at their own optimisation.
[[noreturn, gnu::cold, gnu::noinline]] inline void throw_memory_fault(uint32_t address, uint32_t length) {
    throw MemoryFault(address, length);
}

// The byte offset of a range into the RDRAM buffer; throws MemoryFault when the
// range is outside usable RDRAM.
[[gnu::always_inline]] inline uint32_t checked_offset(uint32_t address, uint32_t length) {
    if (!in_range(address, length)) [[unlikely]] {
        throw_memory_fault(address, length);
    }
    return address - kRdramBase;
}

[[gnu::always_inline]] inline uint8_t load_u8(const uint8_t* rdram, uint32_t address) {
    return rdram[checked_offset(address, 1) ^ 3];
}

[[gnu::always_inline]] inline void store_u8(uint8_t* rdram, uint32_t address, uint8_t value) {
    const uint32_t offset = checked_offset(address, 1);
    watch_write(rdram, address, 1);
    rdram[offset ^ 3] = value;
}

[[gnu::always_inline]] inline uint16_t load_u16(const uint8_t* rdram, uint32_t address) {
    const uint32_t offset = checked_offset(address, 2);
    if ((address & 1) == 0) [[likely]] {
        uint16_t value;
        std::memcpy(&value, rdram + (offset ^ 2), 2);
        return value;
    }
    return static_cast<uint16_t>((rdram[offset ^ 3] << 8) | rdram[(offset + 1) ^ 3]);
}

[[gnu::always_inline]] inline void store_u16(uint8_t* rdram, uint32_t address, uint16_t value) {
    const uint32_t offset = checked_offset(address, 2);
    watch_write(rdram, address, 2);
    if ((address & 1) == 0) [[likely]] {
        std::memcpy(rdram + (offset ^ 2), &value, 2);
        return;
    }
    rdram[offset ^ 3] = static_cast<uint8_t>(value >> 8);
    rdram[(offset + 1) ^ 3] = static_cast<uint8_t>(value);
}

[[gnu::always_inline]] inline uint32_t load_u32(const uint8_t* rdram, uint32_t address) {
    const uint32_t offset = checked_offset(address, 4);
    if ((address & 3) == 0) [[likely]] {
        uint32_t value;
        std::memcpy(&value, rdram + offset, 4);
        return value;
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        value = (value << 8) | rdram[(offset + i) ^ 3];
    }
    return value;
}

namespace detail {
// The word store at a checked offset, without handing it to the watch.
[[gnu::always_inline]] inline void put_u32(uint8_t* rdram, uint32_t offset, uint32_t value) {
    if ((offset & 3) == 0) [[likely]] {
        std::memcpy(rdram + offset, &value, 4);
        return;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        rdram[(offset + i) ^ 3] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}
}  // namespace detail

[[gnu::always_inline]] inline void store_u32(uint8_t* rdram, uint32_t address, uint32_t value) {
    const uint32_t offset = checked_offset(address, 4);
    watch_write(rdram, address, 4);
    detail::put_u32(rdram, offset, value);
}

// A doubleword is its high word at A and its low word at A + 4.
inline uint64_t load_u64(const uint8_t* rdram, uint32_t address) {
    checked_offset(address, 8);
    return (static_cast<uint64_t>(load_u32(rdram, address)) << 32) | load_u32(rdram, address + 4);
}

inline void store_u64(uint8_t* rdram, uint32_t address, uint64_t value) {
    const uint32_t offset = checked_offset(address, 8);
    watch_write(rdram, address, 8);
    detail::put_u32(rdram, offset, static_cast<uint32_t>(value >> 32));
    detail::put_u32(rdram, offset + 4, static_cast<uint32_t>(value));
}

[[gnu::always_inline]] inline int8_t load_s8(const uint8_t* rdram, uint32_t address) {
    return static_cast<int8_t>(load_u8(rdram, address));
}
[[gnu::always_inline]] inline int16_t load_s16(const uint8_t* rdram, uint32_t address) {
    return static_cast<int16_t>(load_u16(rdram, address));
}
[[gnu::always_inline]] inline int32_t load_s32(const uint8_t* rdram, uint32_t address) {
    return static_cast<int32_t>(load_u32(rdram, address));
}
[[gnu::always_inline]] inline float load_f32(const uint8_t* rdram, uint32_t address) {
    return std::bit_cast<float>(load_u32(rdram, address));
}
[[gnu::always_inline]] inline void store_f32(uint8_t* rdram, uint32_t address, float value) {
    store_u32(rdram, address, std::bit_cast<uint32_t>(value));
}
inline double load_f64(const uint8_t* rdram, uint32_t address) {
    return std::bit_cast<double>(load_u64(rdram, address));
}
inline void store_f64(uint8_t* rdram, uint32_t address, double value) {
    store_u64(rdram, address, std::bit_cast<uint64_t>(value));
}

// Copies guest bytes in the console's (big-endian) order out of RDRAM.
// The whole words of a range move a word at a time (a byte swap of the host
// word), the bytes before the first and after the last whole word one by one.
inline void read_bytes(const uint8_t* rdram, uint32_t address, void* out, uint32_t length) {
    const uint32_t offset = checked_offset(address, length);
    auto* dst = static_cast<uint8_t*>(out);
    uint32_t i = 0;
    for (; i < length && ((offset + i) & 3) != 0; ++i) {
        dst[i] = rdram[(offset + i) ^ 3];
    }
    for (; length - i >= 4; i += 4) {
        uint32_t word;
        std::memcpy(&word, rdram + offset + i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(dst + i, &word, 4);
    }
    for (; i < length; ++i) {
        dst[i] = rdram[(offset + i) ^ 3];
    }
}

// Copies bytes given in the console's (big-endian) order into RDRAM.
inline void write_bytes(uint8_t* rdram, uint32_t address, const void* in, uint32_t length) {
    const uint32_t offset = checked_offset(address, length);
    watch_write(rdram, address, length);
    const auto* src = static_cast<const uint8_t*>(in);
    uint32_t i = 0;
    for (; i < length && ((offset + i) & 3) != 0; ++i) {
        rdram[(offset + i) ^ 3] = src[i];
    }
    for (; length - i >= 4; i += 4) {
        uint32_t word;
        std::memcpy(&word, src + i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(rdram + offset + i, &word, 4);
    }
    for (; i < length; ++i) {
        rdram[(offset + i) ^ 3] = src[i];
    }
}

// Every byte of a whole word holds the same value, so the whole words are one
// plain fill.
inline void fill_bytes(uint8_t* rdram, uint32_t address, uint8_t value, uint32_t length) {
    const uint32_t offset = checked_offset(address, length);
    watch_write(rdram, address, length);
    uint32_t i = 0;
    for (; i < length && ((offset + i) & 3) != 0; ++i) {
        rdram[(offset + i) ^ 3] = value;
    }
    const uint32_t words = (length - i) & ~3u;
    std::memset(rdram + offset + i, value, words);
    for (i += words; i < length; ++i) {
        rdram[(offset + i) ^ 3] = value;
    }
}

// Copies guest memory to guest memory byte by byte in ascending order, as the
// console's byte copy loops do (overlapping ranges behave like those loops).
inline void copy_guest(uint8_t* rdram, uint32_t dst, uint32_t src, uint32_t length) {
    const uint32_t dst_offset = checked_offset(dst, length);
    const uint32_t src_offset = checked_offset(src, length);
    watch_write(rdram, dst, length);
    for (uint32_t i = 0; i < length; ++i) {
        rdram[(dst_offset + i) ^ 3] = rdram[(src_offset + i) ^ 3];
    }
}

// Reads a NUL-terminated guest string of at most max_length bytes.
inline std::string read_string(const uint8_t* rdram, uint32_t address, uint32_t max_length) {
    std::string text;
    for (uint32_t i = 0; i < max_length; ++i) {
        const char c = static_cast<char>(load_u8(rdram, address + i));
        if (c == '\0') {
            break;
        }
        text.push_back(c);
    }
    return text;
}

// The host address of a word-aligned guest range, for bulk copies of host-order
// words; throws MemoryFault when the range is outside usable RDRAM. The
// writable form counts as a store to the whole range; reads take the const one.
inline uint8_t* host_words(uint8_t* rdram, uint32_t address, uint32_t length) {
    const uint32_t offset = checked_offset(address, length);
    watch_write(rdram, address, length);
    return rdram + offset;
}

inline const uint8_t* host_words(const uint8_t* rdram, uint32_t address, uint32_t length) {
    return rdram + checked_offset(address, length);
}

}  // namespace phc::guest
