// The game's sprintf: the format text is read from guest memory one character
// at a time; each conversion is handed to the host's snprintf with its flags,
// width and precision (both capped, so no conversion can grow without bound)
// and the argument it takes from the o32 words.

#include "game/kernel/TextFormatting.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <vector>

#include "game/frame/GameFunctions.h"
#include "game/kernel/FunctionIds.h"

namespace game {

namespace {

// A conversion's width and precision stay below the longest text anyway.
constexpr int kFieldCap = static_cast<int>(kFormattedTextLimit);

// Hands out the argument words strictly in order, with one position shared by the whole format.
// The caller must therefore take words in the order the format text names them: a starred width,
// then a starred precision, then the value itself. One take too many or too few shifts every later
// argument.
class ArgumentCursor {
public:
    explicit ArgumentCursor(const FormatArgumentWord& word) : word_(word) {}
    uint32_t take32() { return word_(next_++); }
    uint64_t take64() {
        // After one take32 the position is 1, so (1 + 1) & ~1 gives 2: slot 1 is skipped and the
        // value comes from slots 2 and 3. A position that is already even stays put. The high word
        // comes first, as on the big-endian guest.
        next_ = (next_ + 1) & ~1u;  // an even pair of slots
        const uint64_t high = word_(next_++);
        return high << 32 | word_(next_++);
    }

private:
    // Held by reference, so the word source must outlive the cursor; formatGameText's own
    // parameter does.
    const FormatArgumentWord& word_;
    unsigned next_ = 0;
};

// One conversion through the host's snprintf, into `out`.
template <typename T>
void appendConverted(std::string& out, const std::string& spec, int width, int precision, T value) {
    // Every spec passed in holds two stars, which consume width and precision before the value.
    // The room covers the largest fixed-point double: about 309 digits, the point and 1024
    // decimals come to 1334 characters, well below 2112.
    char text[2 * kFormattedTextLimit + 64];
    const int n = std::snprintf(text, sizeof text, spec.c_str(), width, precision, value);
    if (n > 0) {
        // snprintf returns the length it wanted to write, which can exceed what it stored, so the
        // count is held to the buffer less its terminating zero.
        out.append(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1));
    }
}

std::string guestString(const uint8_t* rdram, uint32_t at, int precision) {
    std::string text;
    // With a precision the read stops after that many characters, so a guest field without a
    // terminating zero can still be printed. Precision 0 reads nothing.
    const size_t most = precision >= 0 ? static_cast<size_t>(precision) : kFormattedTextLimit;
    while (text.size() < most) {
        const char c = static_cast<char>(load_u8(rdram, at + static_cast<uint32_t>(text.size())));
        if (c == 0) {
            break;
        }
        text.push_back(c);
    }
    return text;
}

}  // namespace

std::string formatGameText(const uint8_t* rdram, uint32_t format, const FormatArgumentWord& argument, uint32_t limit) {
    std::string out;
    ArgumentCursor args(argument);
    uint32_t at = format;
    const auto peek = [&]() { return static_cast<char>(load_u8(rdram, at)); };
    // The format text itself is game data: it is read no further than the
    // longest text could need.
    const uint32_t end = format + 8 * kFormattedTextLimit;
    // The limit is tested between items only, so one conversion may carry the text past it; the
    // cut after the loop restores the bound.
    while (out.size() < limit && at != end) {
        const char c = peek();
        ++at;
        if (c == 0) {
            break;
        }
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        std::string flags;
        // Leading zeros are taken here as a flag, before the width is read: "%08d" gives the flag
        // 0 and then the width 8.
        while (std::string_view("-+ #0").find(peek()) != std::string_view::npos && peek() != 0) {
            flags.push_back(peek());
            ++at;
        }
        int width = 0;
        if (peek() == '*') {
            ++at;
            width = static_cast<int32_t>(args.take32());
            // As in C, a negative starred width means left alignment with its magnitude. INT32_MIN
            // has no positive counterpart in 32 bits, so it goes straight to the cap.
            if (width < 0) {
                flags.push_back('-');
                width = width == INT32_MIN ? kFieldCap : -width;
            }
        } else {
            while (peek() >= '0' && peek() <= '9') {
                // Capping after each digit keeps the product small, at most 1024 * 10 + 9, so a
                // long run of digits cannot overflow.
                width = std::min(width * 10 + (peek() - '0'), kFieldCap);
                ++at;
            }
        }
        // Minus one stands for no precision, which snprintf treats as omitted. A lone point gives
        // 0 instead, and that is a different request: "%.s" prints no characters.
        int precision = -1;
        if (peek() == '.') {
            ++at;
            precision = 0;
            if (peek() == '*') {
                ++at;
                precision = static_cast<int32_t>(args.take32());
                precision = precision < 0 ? -1 : precision;
            } else {
                while (peek() >= '0' && peek() <= '9') {
                    precision = std::min(precision * 10 + (peek() - '0'), kFieldCap);
                    ++at;
                }
            }
        }
        // Starred values skipped the capping in the digit loops and are bounded here.
        width = std::min(width, kFieldCap);
        precision = std::min(precision, kFieldCap);
        // L counts like l. A single one changes nothing, since long is 32 bits in o32; from two
        // on, an integer conversion takes a 64-bit pair.
        int longs = 0;
        int shorts = 0;
        while (peek() == 'l' || peek() == 'h' || peek() == 'L') {
            (peek() == 'h' ? shorts : longs) += 1;
            ++at;
        }
        const char conversion = peek();
        // A format that ends inside a conversion drops the unfinished part and ends the text.
        if (conversion == 0) {
            break;
        }
        ++at;
        const std::string spec = "%" + flags + "*.*";
        switch (conversion) {
            case 'd':
            case 'i':
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                const bool isSigned = conversion == 'd' || conversion == 'i';
                uint64_t raw = longs >= 2 ? args.take64() : args.take32();
                if (longs < 2) {
                    if (shorts == 1) {
                        // Narrowing before widening drops the upper bits: the word 0x0001FFFF
                        // prints as -1 with "%hd" and as 65535 with "%hu".
                        raw = isSigned ? static_cast<uint64_t>(static_cast<int16_t>(raw)) : static_cast<uint16_t>(raw);
                    } else if (shorts >= 2) {
                        raw = isSigned ? static_cast<uint64_t>(static_cast<int8_t>(raw)) : static_cast<uint8_t>(raw);
                    } else if (isSigned) {
                        raw = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(raw)));
                    } else {
                        raw = static_cast<uint32_t>(raw);
                    }
                }
                // The value now has its final sign and size, so one 64-bit host conversion serves
                // all lengths. A zero-extended 0xFFFFFFFF still prints as eight hex digits.
                const std::string full = spec + "ll" + conversion;
                if (isSigned) {
                    appendConverted(out, full, width, precision, static_cast<long long>(raw));
                } else {
                    appendConverted(out, full, width, precision, static_cast<unsigned long long>(raw));
                }
                break;
            }
            case 'c': {
                // Going through a string with precision 1 means a zero character adds only its
                // padding, and a precision in the format has no effect.
                const std::string text(1, static_cast<char>(args.take32()));
                appendConverted(out, "%" + flags + "*.*s", width, 1, text.c_str());
                break;
            }
            case 's': {
                const std::string text = guestString(rdram, args.take32(), precision);
                appendConverted(out, spec + "s", width, precision, text.c_str());
                break;
            }
            case 'p':
                appendConverted(out, "%" + flags + "*.*x", width, precision, args.take32());
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
                // Floating arguments are read as doubles whatever length letters came before,
                // because those letters are not put into the spec.
                appendConverted(out, spec + conversion, width, precision, std::bit_cast<double>(args.take64()));
                break;
            case '%':
                out.push_back('%');
                break;
            // The letter n lands here too: it takes no argument and stores no count in guest
            // memory.
            default:
                // An unknown conversion is copied as it stands.
                out.push_back('%');
                out.push_back(conversion);
                break;
        }
    }
    // With limit 10 and 8 characters written, "%5d" brings the text to 13, and it is cut back to
    // 10.
    if (out.size() > limit) {
        out.resize(limit);
    }
    return out;
}

std::string formatGameText(const uint8_t* rdram, uint32_t format, std::span<const uint32_t> arguments, uint32_t limit) {
    // Words beyond the span read as zero, so a format that asks for more than it was given does
    // not read outside the span.
    return formatGameText(
        rdram, format, [arguments](unsigned n) { return n < arguments.size() ? arguments[n] : 0u; }, limit);
}

uint32_t formatGameTextInto(uint8_t* rdram, uint32_t buffer, uint32_t capacity, uint32_t format,
                            std::span<const uint32_t> arguments) {
    if (capacity == 0) {
        return 0;
    }
    // One byte is kept for the terminating zero: capacity 1 gives limit 0, and only the zero is
    // written.
    const std::string text = formatGameText(rdram, format, arguments, capacity - 1);
    write_bytes(rdram, buffer, text.data(), static_cast<uint32_t>(text.size()));
    store_u8(rdram, buffer + static_cast<uint32_t>(text.size()), 0);
    return static_cast<uint32_t>(text.size());
}

// (buffer, format, ...): the game's sprintf; the text's length in v0.
PHC_PLAIN_ADAPTER(sprintf_relux) {
    const uint32_t buffer = arg(ctx, 0);
    const std::string text = formatGameText(
        rdram, arg(ctx, 1), [rdram, ctx](unsigned n) { return static_cast<uint32_t>(arg(rdram, ctx, 2 + n)); });
    // The text is complete before the first byte is stored, so the buffer may also be one of the
    // string arguments. At most 1025 bytes are written, the zero included.
    write_bytes(rdram, buffer, text.data(), static_cast<uint32_t>(text.size()));
    store_u8(rdram, buffer + static_cast<uint32_t>(text.size()), 0);
    set_result(ctx, static_cast<uint32_t>(text.size()));
}

}  // namespace game
