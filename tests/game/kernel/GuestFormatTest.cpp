// The game's C formatter: one table of formats and arguments against the texts
// the C rules give (flags, width, precision, lengths, strings from guest
// memory, the 64-bit pairs), the bound of every output, formats that end early
// or name no conversion, and sprintf_relux called as the game calls it, with
// arguments past the fourth on the stack.

#include "game/kernel/GuestFormat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "tests/game/kernel/DrawingTestSupport.h"

namespace {

using drawing_test::DrawingWorld;

constexpr uint32_t kFormat = 0x80200000;
constexpr uint32_t kString = 0x80200400;
constexpr uint32_t kBuffer = 0x80200800;

class Words final : public game::FormatArguments {
public:
    explicit Words(std::vector<uint32_t> words) : words_(std::move(words)) {}
    uint32_t word(uint32_t slot) const override { return slot < words_.size() ? words_[slot] : 0; }

private:
    std::vector<uint32_t> words_;
};

class GuestFormatTest : public ::testing::Test {
protected:
    void setText(uint32_t address, const std::string& text) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        world.memory.set_bytes(address, bytes);
    }
    std::string format(const std::string& text, std::vector<uint32_t> words, size_t capacity = 128) {
        setText(kFormat, text);
        std::vector<char> out(capacity, 'X');
        const size_t length =
            game::formatGuestText(world.rdram(), kFormat, Words(std::move(words)), 0, out.data(), out.size());
        EXPECT_EQ(length, std::strlen(out.data()));
        return out.data();
    }

    DrawingWorld world;
};

constexpr uint32_t word(int32_t value) { return static_cast<uint32_t>(value); }

struct FormatCase {
    const char* format;
    std::vector<uint32_t> words;
    const char* expected;
};

TEST_F(GuestFormatTest, ConversionsFollowTheCRules) {
    setText(kString, "SNOW");
    const uint64_t half = std::bit_cast<uint64_t>(2.5);
    const std::vector<FormatCase> cases = {
        {"%d", {word(-42)}, "-42"},
        {"%5d", {7}, "    7"},
        {"%-5d|", {7}, "7    |"},
        {"%05d", {word(-7)}, "-0007"},
        {"%+d % d", {3, 3}, "+3  3"},
        {"%02d:%02d", {1, 5}, "01:05"},
        {"%2d", {123}, "123"},
        {"%.3d", {5}, "005"},
        {"%*d", {4, 9}, "   9"},
        {"%*d|", {word(-4), 9}, "9   |"},
        {"%.*d", {3, 9}, "009"},
        {"%d", {0x80000000u}, "-2147483648"},
        {"%u", {0xFFFFFFFFu}, "4294967295"},
        {"%x %X %#x %o", {255, 255, 255, 8}, "ff FF 0xff 10"},
        {"%hd %hhd", {0x18000u, 0x1FFu}, "-32768 -1"},
        {"%hu", {0x12345u}, "9029"},
        {"%ld", {word(-1)}, "-1"},
        {"%c%c", {'A', 0x142}, "AB"},
        {"%s|%6s|%-6s|%.2s", {kString, kString, kString, kString}, "SNOW|  SNOW|SNOW  |SN"},
        // A 64-bit value takes the next even pair of slots.
        {"%d %lld", {1, 0, 0xFFFFFFFFu, 0xFFFFFFFEu}, "1 -2"},
        {"%.1f", {static_cast<uint32_t>(half >> 32), static_cast<uint32_t>(half)}, "2.5"},
        {"100%%", {}, "100%"},
        {"no conversion", {}, "no conversion"},
        // An unknown conversion and an unfinished one are copied as they stand.
        {"%y|", {}, "%y|"},
        {"end %5", {}, "end %5"},
        // %n writes nothing and still takes its slot.
        {"%n%d", {kBuffer, 6}, "6"},
    };
    world.memory.set_u32(kBuffer, 0x11223344);
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(format(c.format, c.words), c.expected);
    }
    EXPECT_EQ(world.memory.u32(kBuffer), 0x11223344u);
}

TEST_F(GuestFormatTest, OutputNeverPassesTheCapacity) {
    EXPECT_EQ(format("%d", {word(-2147483647 - 1)}, 6), "-2147");
    EXPECT_EQ(format("abc%5d", {1}, 4), "abc");
    EXPECT_EQ(format("%99999d", {1}, 8), "       ");
    EXPECT_EQ(format("%.99999d", {1}, 8), "0000000");
    EXPECT_EQ(format("%s", {kString}, 1), "");
    // The largest width the format can spell is cut, not overflowed.
    EXPECT_EQ(format("%4294967296d|", {1}, 16).size(), 15u);
}

TEST_F(GuestFormatTest, HostNumbersFormatEveryThirtyTwoBitValueIntoSmallBuffers) {
    setText(kFormat, "%5d");
    char text[16];
    for (int32_t value : {0, 99999, -99999, 2147483647, -2147483647 - 1}) {
        SCOPED_TRACE(value);
        const size_t length = game::formatGuestNumbers(world.rdram(), kFormat, {value}, text, sizeof text);
        char expected[16];
        std::snprintf(expected, sizeof expected, "%5d", value);
        EXPECT_STREQ(text, expected);
        EXPECT_EQ(length, std::strlen(expected));
    }
}

TEST_F(GuestFormatTest, SprintfReluxWritesTheTextAndItsEndAndReturnsItsLength) {
    setText(kFormat, "%d-%d-%d-%d");
    world.memory.set_u32(kBuffer + 8, 0xAAAAAAAA);
    // (buffer, format, 1, 2) in registers, 3 and 4 on the stack.
    const relux_context ctx = world.call(game::fn::sprintf_relux, {kBuffer, kFormat, 1, 2, 3, 4});
    EXPECT_EQ(phc::guest::low32(ctx.r[phc::guest::v0]), 7u);
    const std::vector<uint8_t> bytes = world.memory.bytes(kBuffer, 9);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 7), "1-2-3-4");
    EXPECT_EQ(bytes[7], 0);
    EXPECT_EQ(bytes[8], 0xAA);

    // A width past the bound stops at kGuestFormatLimit bytes, its 0 included.
    setText(kFormat, "%2000d");
    world.memory.set_u8(kBuffer + game::kGuestFormatLimit, 0x5A);
    const relux_context wide = world.call(game::fn::sprintf_relux, {kBuffer, kFormat, 1});
    EXPECT_EQ(phc::guest::low32(wide.r[phc::guest::v0]), game::kGuestFormatLimit - 1);
    EXPECT_EQ(world.memory.u8(kBuffer + game::kGuestFormatLimit - 1), 0);
    EXPECT_EQ(world.memory.u8(kBuffer + game::kGuestFormatLimit), 0x5A);
}

}  // namespace
