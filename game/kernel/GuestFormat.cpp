// The game's C formatter over the host's snprintf: the format is read from
// guest memory and cut into plain text and conversions; each conversion is
// rebuilt as a host specification with its numbers spelled out and formatted
// with the value read from its argument slots.

#include "game/kernel/GuestFormat.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>

#include "game/frame/GameFunctions.h"
#include "game/kernel/FunctionIds.h"

namespace game {

namespace {

// Widths and precisions past any buffer change nothing visible; they are cut
// here so the host formatter never sees one it cannot represent.
constexpr int32_t kLargestField = static_cast<int32_t>(kGuestFormatLimit);
// A format text longer than this is treated as ending there.
constexpr uint32_t kLongestFormat = 4096;

class Output {
public:
    Output(char* out, size_t capacity) : out_(out), capacity_(capacity) { out_[0] = 0; }

    void put(char c) {
        if (length_ + 1 < capacity_) {
            out_[length_++] = c;
            out_[length_] = 0;
        }
    }
    template <typename Value>
    void format(const char* spec, Value value) {
        const size_t room = capacity_ - length_;
        const int written = std::snprintf(out_ + length_, room, spec, value);
        if (written > 0) {
            length_ += std::min(static_cast<size_t>(written), room - 1);
        }
    }
    size_t length() const { return length_; }

private:
    char* out_;
    size_t capacity_;
    size_t length_ = 0;
};

enum class Length { Char, Short, Int, LongLong };

// A host conversion specification, built piece by piece; flags past the first
// eight are dropped (repeating a flag changes nothing).
class Spec {
public:
    Spec() { add('%'); }
    void add(char c) {
        if (length_ + 1 < sizeof text_) {
            text_[length_++] = c;
            text_[length_] = 0;
        }
    }
    void add(const char* piece) {
        for (; *piece != 0; ++piece)
            add(*piece);
    }
    void addNumber(int32_t value) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", value);
        add(digits);
    }
    // The specification with a suffix (length modifier and conversion).
    const char* with(const char* suffix) {
        std::snprintf(full_, sizeof full_, "%s%s", text_, suffix);
        return full_;
    }

private:
    char text_[40] = {};
    char full_[48] = {};
    size_t length_ = 0;
};
constexpr size_t kMostFlags = 8;

class Slots {
public:
    Slots(const FormatArguments& arguments, uint32_t first) : arguments_(arguments), next_(first) {}
    uint32_t word() { return arguments_.word(next_++); }
    uint64_t pair() {
        next_ = (next_ + 1) & ~1u;
        const uint64_t high = arguments_.word(next_++);
        return (high << 32) | arguments_.word(next_++);
    }

private:
    const FormatArguments& arguments_;
    uint32_t next_;
};

bool isFlag(uint8_t c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

// The guest string of a %s, at most `limit` characters.
std::string guestString(const uint8_t* rdram, uint32_t address, int32_t limit) {
    std::string text;
    for (int32_t i = 0; i < limit; ++i) {
        const uint8_t c = load_u8(rdram, address + static_cast<uint32_t>(i));
        if (c == 0) {
            break;
        }
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// The host's values, read in place: nothing is copied or allocated.
class HostWords final : public FormatArguments {
public:
    explicit HostWords(std::initializer_list<int32_t> values) : values_(values) {}
    // Slots past the given values read as 0, as a missing vararg has no value.
    uint32_t word(uint32_t slot) const override {
        return slot < values_.size() ? static_cast<uint32_t>(values_.begin()[slot]) : 0;
    }

private:
    std::initializer_list<int32_t> values_;
};

class GuestSlots final : public FormatArguments {
public:
    GuestSlots(const uint8_t* rdram, const relux_context* ctx) : rdram_(rdram), ctx_(ctx) {}
    uint32_t word(uint32_t slot) const override { return arg(rdram_, ctx_, slot); }

private:
    const uint8_t* rdram_;
    const relux_context* ctx_;
};

}  // namespace

size_t formatGuestText(const uint8_t* rdram, uint32_t format, const FormatArguments& arguments, uint32_t firstSlot,
                       char* out, size_t capacity) {
    Output output(out, capacity);
    Slots slots(arguments, firstSlot);
    uint32_t at = format;
    const uint32_t end = format + kLongestFormat;
    const auto next = [&]() -> uint8_t { return at < end ? load_u8(rdram, at) : 0; };
    while (true) {
        const uint8_t c = next();
        if (c == 0) {
            break;
        }
        ++at;
        if (c != '%') {
            output.put(static_cast<char>(c));
            continue;
        }
        const uint32_t specStart = at - 1;
        Spec spec;
        size_t flags = 0;
        while (isFlag(next())) {
            if (flags++ < kMostFlags) {
                spec.add(static_cast<char>(next()));
            }
            ++at;
        }
        int32_t width = -1;
        if (next() == '*') {
            ++at;
            width = static_cast<int32_t>(slots.word());
            if (width < 0) {
                spec.add('-');
                width = width == INT32_MIN ? kLargestField : -width;
            }
        } else {
            while (next() >= '0' && next() <= '9') {
                width = std::min((std::max(width, 0) * 10) + (next() - '0'), kLargestField);
                ++at;
            }
        }
        int32_t precision = -1;
        if (next() == '.') {
            ++at;
            precision = 0;
            if (next() == '*') {
                ++at;
                precision = static_cast<int32_t>(slots.word());
            } else {
                while (next() >= '0' && next() <= '9') {
                    precision = std::min((precision * 10) + (next() - '0'), kLargestField);
                    ++at;
                }
            }
        }
        width = std::min(width, kLargestField);
        precision = std::min(precision, kLargestField);
        Length length = Length::Int;
        while (true) {
            const uint8_t m = next();
            if (m == 'h') {
                length = length == Length::Short ? Length::Char : Length::Short;
            } else if (m == 'l') {
                // long is 32 bits in o32; ll is a 64-bit pair.
                length = Length::Int;
                if (load_u8(rdram, at + 1) == 'l') {
                    length = Length::LongLong;
                    ++at;
                }
            } else if (m == 'L' || m == 'q') {
                length = Length::LongLong;
            } else if (m == 'z' || m == 'j' || m == 't') {
                length = Length::Int;
            } else {
                break;
            }
            ++at;
        }
        const uint8_t conversion = next();
        if (conversion == 0) {
            // An unfinished specification at the end is copied as it stands.
            for (uint32_t p = specStart; p < at; ++p) {
                output.put(static_cast<char>(load_u8(rdram, p)));
            }
            break;
        }
        ++at;
        if (width >= 0) {
            spec.addNumber(width);
        }
        if (precision >= 0) {
            spec.add('.');
            spec.addNumber(precision);
        }
        switch (conversion) {
            case 'd':
            case 'i': {
                int64_t value = 0;
                if (length == Length::LongLong) {
                    value = static_cast<int64_t>(slots.pair());
                } else {
                    const uint32_t word = slots.word();
                    value = length == Length::Char    ? static_cast<int8_t>(word)
                            : length == Length::Short ? static_cast<int16_t>(word)
                                                      : static_cast<int32_t>(word);
                }
                output.format(spec.with("lld"), static_cast<long long>(value));
                break;
            }
            case 'u':
            case 'o':
            case 'x':
            case 'X': {
                uint64_t value = 0;
                if (length == Length::LongLong) {
                    value = slots.pair();
                } else {
                    const uint32_t word = slots.word();
                    value = length == Length::Char    ? static_cast<uint8_t>(word)
                            : length == Length::Short ? static_cast<uint16_t>(word)
                                                      : word;
                }
                const char suffix[] = {'l', 'l', static_cast<char>(conversion), 0};
                output.format(spec.with(suffix), static_cast<unsigned long long>(value));
                break;
            }
            case 'c':
                output.format(spec.with("c"), static_cast<int>(static_cast<uint8_t>(slots.word())));
                break;
            case 's': {
                const uint32_t address = slots.word();
                const int32_t limit = precision >= 0 ? precision : static_cast<int32_t>(capacity);
                output.format(spec.with("s"), guestString(rdram, address, limit).c_str());
                break;
            }
            case 'p':
                // A pointer as its hexadecimal word; its width and flags are dropped.
                output.format("%#x", static_cast<unsigned>(slots.word()));
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G': {
                const char suffix[] = {static_cast<char>(conversion), 0};
                output.format(spec.with(suffix), std::bit_cast<double>(slots.pair()));
            } break;
            case 'n':
                // The count is not stored: a format from data cannot write memory.
                slots.word();
                break;
            case '%':
                output.put('%');
                break;
            default:
                // An unknown conversion is copied as it stands.
                for (uint32_t p = specStart; p < at; ++p) {
                    output.put(static_cast<char>(load_u8(rdram, p)));
                }
                break;
        }
    }
    return output.length();
}

size_t formatGuestNumbers(const uint8_t* rdram, uint32_t format, std::initializer_list<int32_t> values, char* out,
                          size_t capacity) {
    return formatGuestText(rdram, format, HostWords(values), 0, out, capacity);
}

PHC_PLAIN_ADAPTER(sprintf_relux) {
    char text[kGuestFormatLimit];
    const size_t length = game::formatGuestText(rdram, arg(ctx, 1), GuestSlots(rdram, ctx), 2, text, sizeof text);
    write_bytes(rdram, arg(ctx, 0), text, static_cast<uint32_t>(length + 1));
    set_result(ctx, static_cast<uint32_t>(length));
}

}  // namespace game
