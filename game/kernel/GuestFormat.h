#pragma once
// The game's C formatter (`sprintf_relux`): a format text in guest memory and
// arguments in the o32 slots of a variadic call, formatted with the C rules
// (flags, width, precision, length) through the host's formatter, one
// conversion at a time. Output is always bounded: host callers give their
// buffer's capacity, the guest form writes at most kGuestFormatLimit bytes.
// Game thread only.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace game {

// The longest text the guest form writes, its terminating 0 included.
inline constexpr size_t kGuestFormatLimit = 512;

// Where the arguments of a format come from: the 32-bit word of argument slot n.
// A 64-bit value (a double, a long long) takes the next even pair of slots.
class FormatArguments {
public:
    virtual uint32_t word(uint32_t slot) const = 0;

protected:
    ~FormatArguments() = default;
};

// Formats the 0-ended text at guest address `format` with the arguments from
// slot `firstSlot` on into out (capacity bytes, capacity >= 1): at most
// capacity - 1 characters and a 0. Returns the characters written. A %s reads
// its 0-ended text from guest memory; %n stores nothing. A format or string
// outside RDRAM raises the guest memory fault.
size_t formatGuestText(const uint8_t* rdram, uint32_t format, const FormatArguments& arguments, uint32_t firstSlot,
                       char* out, size_t capacity);

// The same with 32-bit integer arguments given by the host, slot by slot.
size_t formatGuestNumbers(const uint8_t* rdram, uint32_t format, std::initializer_list<int32_t> values, char* out,
                          size_t capacity);

// (buffer, format, ...): the game's sprintf. Writes the formatted text and its
// 0 to the guest buffer, at most kGuestFormatLimit bytes, and returns the
// characters written.

}  // namespace game
