#pragma once
// The game's C formatter (sprintf_relux): a format text in guest memory with
// the C library's conversions, flags, width and precision, its arguments taken
// from o32 argument words. Every output is bounded: the host forms by the
// caller's capacity, the guest-called form by kFormattedTextLimit. Game thread
// or any thread; no state.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace game {

// The longest text one formatting produces (the guest-called form writes at
// most this many characters and the terminating zero).
inline constexpr uint32_t kFormattedTextLimit = 1024;

// Argument word n after the format (n = 0 is the third o32 slot). A 64-bit
// argument (a double, a long long) takes the next even-numbered pair.
using FormatArgumentWord = std::function<uint32_t(unsigned n)>;

// The text `format` gives, at most `limit` characters.
std::string formatGameText(const uint8_t* rdram, uint32_t format, const FormatArgumentWord& argument,
                           uint32_t limit = kFormattedTextLimit);
std::string formatGameText(const uint8_t* rdram, uint32_t format, std::span<const uint32_t> arguments,
                           uint32_t limit = kFormattedTextLimit);

// Writes the text and its terminating zero into the guest buffer, never more
// than `capacity` bytes in all (nothing when capacity is 0); returns the
// length written.
uint32_t formatGameTextInto(uint8_t* rdram, uint32_t buffer, uint32_t capacity, uint32_t format,
                            std::span<const uint32_t> arguments);

}  // namespace game
