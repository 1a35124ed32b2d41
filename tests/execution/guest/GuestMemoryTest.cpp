// The RDRAM addressing rules: host-order words, halfwords at A ^ 2, bytes at A ^ 3,
// and range checks at the edges of usable memory.

#include "execution/guest/GuestMemory.h"

#include <cstring>

#include <gtest/gtest.h>

#include "execution/guest/Context.h"
#include "tests/fixtures/GuestRdram.h"

namespace phc::guest {
namespace {

TEST(GuestMemory, BigEndianViewsOfOneWord) {
    test::GuestRdram ram;
    store_u32(ram.rdram(), 0x80000100, 0x11223344);
    // Guest 0x80000100 is host offset 0x103, where a little-endian host keeps the word's top byte,
    // 0x11; the halfword at guest offset 0x102 comes from host offset 0x100 and gives 0x3344.
    EXPECT_EQ(load_u8(ram.rdram(), 0x80000100), 0x11);
    EXPECT_EQ(load_u8(ram.rdram(), 0x80000103), 0x44);
    EXPECT_EQ(load_u16(ram.rdram(), 0x80000100), 0x1122);
    EXPECT_EQ(load_u16(ram.rdram(), 0x80000102), 0x3344);
    // The word is stored in host order at its offset.
    uint32_t host_word;
    std::memcpy(&host_word, ram.rdram() + 0x100, 4);
    EXPECT_EQ(host_word, 0x11223344u);
    EXPECT_EQ(load_s16(ram.rdram(), 0x80000100), 0x1122);
    // Only the word's low half changes: 0x11223344 becomes 0x1122FFFE, and 0xFFFE read as signed
    // is -2.
    store_u16(ram.rdram(), 0x80000102, 0xFFFE);
    EXPECT_EQ(load_s16(ram.rdram(), 0x80000102), -2);
    EXPECT_EQ(load_u32(ram.rdram(), 0x80000100), 0x1122FFFEu);
}

TEST(GuestMemory, UnalignedAccessesComposeBytesInGuestOrder) {
    test::GuestRdram ram;
    ram.set_bytes(0x80000200, {1, 2, 3, 4, 5, 6, 7, 8});
    // The word at +1 takes three bytes from one aligned word and one from the next, so a single
    // host load at that offset would return the wrong bytes.
    EXPECT_EQ(load_u32(ram.rdram(), 0x80000201), 0x02030405u);
    EXPECT_EQ(load_u16(ram.rdram(), 0x80000203), 0x0405);
    // Guest bytes +3 to +6 are replaced, across the word boundary at +4; the neighbours 3 and 8
    // must survive.
    store_u32(ram.rdram(), 0x80000203, 0xAABBCCDD);
    EXPECT_EQ(ram.bytes(0x80000200, 8), (std::vector<uint8_t>{1, 2, 3, 0xAA, 0xBB, 0xCC, 0xDD, 8}));
}

TEST(GuestMemory, DoublewordsAreHighWordFirst) {
    test::GuestRdram ram;
    store_u64(ram.rdram(), 0x80000300, 0x0102030405060708ull);
    // A plain 64-bit load on a little-endian host would put the word at the lower address in the
    // low half, so the halves have to be ordered explicitly.
    EXPECT_EQ(load_u32(ram.rdram(), 0x80000300), 0x01020304u);
    EXPECT_EQ(load_u32(ram.rdram(), 0x80000304), 0x05060708u);
    EXPECT_EQ(load_u64(ram.rdram(), 0x80000300), 0x0102030405060708ull);
    store_f64(ram.rdram(), 0x80000308, -1.5);
    EXPECT_EQ(load_f64(ram.rdram(), 0x80000308), -1.5);
}

TEST(GuestMemory, RangeChecksRejectEverythingOutsideUsableMemory) {
    test::GuestRdram ram;
    struct Case {
        uint32_t address;
        uint32_t length;
        bool inside;
    };
    // Together the cases pin the range to 0x80000000 up to, but not including, 0xA0000000. In the
    // last one, 0x80000010 + 0xFFFFFFF0 wraps to 0x80000000 in 32 bits, so a check that compared
    // the wrapped end would accept it.
    const Case cases[] = {
        {0x80000000, 4, true},           {0x9FFFFFFC, 4, true},
        {0x9FFFFFFD, 4, false},          {0xA0000000, 1, false},
        {0x7FFFFFFF, 1, false},          {0x00000000, 4, false},
        {0x80000000, kUsableSize, true}, {0x80000001, kUsableSize, false},
        {0x80000010, 0xFFFFFFF0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(in_range(c.address, c.length), c.inside) << std::hex << c.address;
    }
    EXPECT_THROW(load_u32(ram.rdram(), 0xA0000000), MemoryFault);
    EXPECT_THROW(store_u8(ram.rdram(), 0x00001000, 1), MemoryFault);
    // The first four bytes are in range and the last four are not: the check must cover the full
    // width.
    EXPECT_THROW(load_u64(ram.rdram(), 0x9FFFFFFC), MemoryFault);
    try {
        load_u16(ram.rdram(), 0x12345678);
        FAIL();
    } catch (const MemoryFault& fault) {
        EXPECT_STREQ(fault.what(), "Guest memory access outside RDRAM: 0x12345678 (2 bytes)");
    }
}

TEST(GuestMemory, StringsStopAtNulOrLimit) {
    test::GuestRdram ram;
    const char text[] = "POWDER";
    // sizeof counts the terminator, so seven bytes are written and the first read ends at the NUL,
    // not at its limit.
    write_bytes(ram.rdram(), 0x80000400, text, sizeof text);
    EXPECT_EQ(read_string(ram.rdram(), 0x80000400, 64), "POWDER");
    EXPECT_EQ(read_string(ram.rdram(), 0x80000400, 3), "POW");
}

// The block copies and the fill against a byte-at-a-time model, for every
// start alignment and lengths around whole words.
TEST(GuestMemory, BlockCopiesMatchByteAccessAtEveryAlignment) {
    test::GuestRdram ram;
    const uint32_t base = 0x80000800;
    for (uint32_t start = 0; start < 4; ++start) {
        for (uint32_t length = 0; length <= 13; ++length) {
            SCOPED_TRACE(testing::Message() << "start " << start << " length " << length);
            // Each round repaints the window with 0xC0 to 0xD7, values that neither the copied 1
            // to 13 nor the fill's 0x5A can match. The furthest write ends at offset 16 (start 3,
            // length 13), leaving eight bytes to reveal an overrun.
            for (uint32_t a = 0; a < 24; ++a) {
                store_u8(ram.rdram(), base + a, static_cast<uint8_t>(0xC0 + a));
            }
            uint8_t in[16];
            for (uint32_t i = 0; i < length; ++i) {
                in[i] = static_cast<uint8_t>(i + 1);
            }
            write_bytes(ram.rdram(), base + start, in, length);
            for (uint32_t a = 0; a < 24; ++a) {
                const bool inside = a >= start && a < start + length;
                // With start 1 and length 5, offsets 1 to 5 hold 1 to 5, while offset 0 keeps 0xC0
                // and offset 6 keeps 0xC6.
                EXPECT_EQ(load_u8(ram.rdram(), base + a), inside ? a - start + 1 : 0xC0 + a) << a;
            }
            uint8_t out[16] = {};
            read_bytes(ram.rdram(), base + start, out, length);
            EXPECT_EQ(std::memcmp(out, in, length), 0);
            fill_bytes(ram.rdram(), base + start, 0x5A, length);
            for (uint32_t a = 0; a < 24; ++a) {
                const bool inside = a >= start && a < start + length;
                EXPECT_EQ(load_u8(ram.rdram(), base + a), inside ? 0x5A : 0xC0 + a) << a;
            }
        }
    }
    uint8_t out[8];
    // Both ranges begin in usable memory and run past its end, by four bytes and by one.
    EXPECT_THROW(read_bytes(ram.rdram(), 0x9FFFFFFC, out, 8), MemoryFault);
    EXPECT_THROW(fill_bytes(ram.rdram(), 0x9FFFFFFD, 0, 4), MemoryFault);
}

TEST(GuestContext, OddFloatPointerFollowsFloatMode) {
    relux_context ctx{};
    // The zeroed context has float mode 0, where the odd registers are the upper halves of the
    // even cells, hence f0 + 4. The pointer is stored, so it must be set again after the mode
    // changes.
    point_odd_floats(&ctx);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx.f_odd), reinterpret_cast<uint8_t*>(&ctx.f0) + 4);
    ctx.mips3_float_mode = 1;
    point_odd_floats(&ctx);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx.f_odd), reinterpret_cast<uint8_t*>(&ctx.f1));
    EXPECT_EQ(sign_extend32(0x80000000u), 0xFFFFFFFF80000000ull);
    EXPECT_EQ(sign_extend32(0x7FFFFFFFu), 0x7FFFFFFFull);
}

}  // namespace
}  // namespace phc::guest
