// The game's sprintf: the C conversions with their flags, widths, precisions
// and length modifiers as a table of formats and the texts they give; 64-bit
// arguments on even slot pairs; guest strings; the bounds of a long text, of
// a format with no end and of the caller's buffer; and the guest-called form
// with its arguments in registers and on the stack.

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "game/frame/GameFunctionIds.h"
#include "game/kernel/TextFormatting.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/RunStepFunction.h"

namespace text_formatting_test {

// Each test writes a format, strings or a buffer into simulated guest memory, runs the formatter
// and compares the text it returns or the bytes it leaves. Arguments travel as 32-bit slots, the
// way the guest passes them, so a 64-bit value takes two. The three regions are 0x10000 bytes
// apart and the largest fill is 0x4000 bytes, so no text runs into the next region.
constexpr uint32_t kFormat = 0x80200000;
constexpr uint32_t kString = 0x80210000;
constexpr uint32_t kBuffer = 0x80220000;

class TextFormattingTest : public ::testing::Test {
protected:
    // The terminating zero is added by hand because the string's iterators stop before it; without
    // it the formatter would read on into what an earlier, longer format left.
    void place(const std::string& text) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(0);
        memory.set_bytes(kFormat, bytes);
    }
    std::string format(const std::string& text, std::vector<uint32_t> args, uint32_t limit = 1024) {
        place(text);
        return game::formatGameText(memory.rdram(), kFormat, args, limit);
    }

    phc::test::GuestRdram memory;
};

TEST_F(TextFormattingTest, ConversionsFollowTheCRules) {
    memory.set_bytes(kString, {'s', 'n', 'o', 'w', 0});
    const uint64_t pi = std::bit_cast<uint64_t>(3.14159);
    struct Case {
        const char* format;
        std::vector<uint32_t> args;
        const char* text;
    };
    // In the %d %lld row the first argument uses slot 0, slot 1 (0xDEAD) is skipped to reach an
    // even slot, and slots 2 and 3 give high word 0 and low word 5. In the %e row no slots are
    // left, and the missing ones read as zero. Short lengths cut the value first: 0x12345 as %hd
    // is 0x2345, or 9029.
    const std::vector<Case> cases = {
        {"plain text", {}, "plain text"},
        {"%d", {42}, "42"},
        {"%d", {0xFFFFFFFFu}, "-1"},
        {"%i", {0x80000000u}, "-2147483648"},
        {"%u", {0xFFFFFFFFu}, "4294967295"},
        {"%x %X %o", {255, 255, 8}, "ff FF 10"},
        {"%#x %#o", {255, 8}, "0xff 010"},
        {"[%5d]", {42}, "[   42]"},
        {"[%-5d]", {42}, "[42   ]"},
        {"[%05d]", {0xFFFFFFD6u}, "[-0042]"},
        {"[%+d] [% d]", {7, 7}, "[+7] [ 7]"},
        {"[%.3d]", {7}, "[007]"},
        {"[%*d]", {4, 9}, "[   9]"},
        {"[%*d]", {0xFFFFFFFDu, 9}, "[9  ]"},
        {"[%.*d]", {2, 5}, "[05]"},
        {"%hd", {0x12345}, "9029"},
        {"%hhd %hhu", {0x1FF, 0x1FF}, "-1 255"},
        {"%ld", {0xFFFFFFFEu}, "-2"},
        {"%d %lld", {1, 0xDEAD, 0, 5}, "1 5"},
        {"%llx", {0x12345678, 0x9ABCDEF0u}, "123456789abcdef0"},
        {"[%s] [%.2s] [%6s]", {kString, kString, kString}, "[snow] [sn] [  snow]"},
        {"%c%c", {'O', 'K'}, "OK"},
        {"100%%", {}, "100%"},
        {"%5.1f|%e", {static_cast<uint32_t>(pi >> 32), static_cast<uint32_t>(pi)}, "  3.1|0.000000e+00"},
        {"%d %5.2f", {3, 0, static_cast<uint32_t>(pi >> 32), static_cast<uint32_t>(pi)}, "3  3.14"},
        {"%q stays", {}, "%q stays"},
        {"ends in %", {}, "ends in "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format(c.format, c.args), c.text) << c.format;
    }
}

TEST_F(TextFormattingTest, EveryTextIsBounded) {
    // The full text would be 199 zeros and a 1; cut at 99 characters, it never reaches the 1.
    EXPECT_EQ(format("%0200d", {1}, 99), std::string(199, '0').substr(0, 99));
    EXPECT_EQ(format("%99999d", {1}).size(), 1024u) << "a huge width is capped";
    EXPECT_EQ(format("%.99999d", {1}).size(), 1024u);
    // A format with no end in guest memory: read no further than the longest text needs.
    memory.set_bytes(kFormat, std::vector<uint8_t>(0x4000, 'A'));
    // Called directly, since format() would place a new text and its terminator over the fill.
    EXPECT_EQ(game::formatGameText(memory.rdram(), kFormat, std::vector<uint32_t>{}).size(), 1024u);
    // A string argument with no end.
    memory.set_bytes(kString, std::vector<uint8_t>(0x2000, 'B'));
    EXPECT_EQ(format("%s", {kString}).size(), 1024u);
}

TEST_F(TextFormattingTest, TheBufferFormGetsAtMostItsCapacityAndAnEnd) {
    place("motion %d");
    const std::vector<uint32_t> args = {123456};
    memory.set_bytes(kBuffer, std::vector<uint8_t>(16, 0x77));
    // The full text, motion 123456, has 13 characters. Capacity 10 counts the terminator, so 9 are
    // kept, and the result is the number written, not the 13 that C's snprintf would return. The
    // 0x77 at index 10 shows that nothing past the capacity was touched.
    EXPECT_EQ(game::formatGameTextInto(memory.rdram(), kBuffer, 10, kFormat, args), 9u);
    EXPECT_EQ(memory.bytes(kBuffer, 11), (std::vector<uint8_t>{'m', 'o', 't', 'i', 'o', 'n', ' ', '1', '2', 0, 0x77}));
    EXPECT_EQ(game::formatGameTextInto(memory.rdram(), kBuffer, 0, kFormat, args), 0u);
    EXPECT_EQ(memory.u8(kBuffer), 'm') << "capacity 0 writes nothing";
}

TEST_F(TextFormattingTest, TheGameCallsItWithArgumentsInRegistersAndOnTheStack) {
    constexpr uint32_t kStack = 0x80300000;
    place("%d-%d-%d-%s");
    memory.set_bytes(kString, {'e', 'n', 'd', 0});
    relux_context ctx{};
    ctx.r[phc::guest::sp] = phc::guest::sign_extend32(kStack);
    ctx.r[phc::guest::a0] = phc::guest::sign_extend32(kBuffer);
    ctx.r[phc::guest::a1] = phc::guest::sign_extend32(kFormat);
    ctx.r[phc::guest::a2] = phc::guest::sign_extend32(1);
    ctx.r[phc::guest::a3] = phc::guest::sign_extend32(0xFFFFFFFEu);
    // The first four argument words travel in a0 to a3, but the calling convention still reserves
    // 16 bytes of stack for them, so the fifth word is at sp + 16 and the sixth at sp + 20.
    memory.set_u32(kStack + 16, 3);
    memory.set_u32(kStack + 20, kString);
    const relux_context out = phc::test::run_function(memory.rdram(), game::fn::sprintf_relux, ctx).context;
    EXPECT_EQ(phc::guest::low32(out.r[phc::guest::v0]), 10u);
    EXPECT_EQ(memory.bytes(kBuffer, 11), (std::vector<uint8_t>{'1', '-', '-', '2', '-', '3', '-', 'e', 'n', 'd', 0}));
}

}  // namespace text_formatting_test
