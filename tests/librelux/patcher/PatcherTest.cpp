// The BPS patcher on hand-built patches: numbers, actions, and every check of
// sizes and CRC-32s.

#include "librelux/src/patcher/Patcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace relux::patcher {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes the characters without a terminating zero, so bytes_of("The") is 3 bytes long.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Writes patches the way the format describes them; the footer is filled in
// by finish() with right CRC-32s unless a test asks otherwise.
class PatchBuilder {
public:
    // The header is the magic, then the source size, the target size and the metadata length as
    // numbers, then the metadata itself. The target size is the caller's claim and is not compared
    // with the actions, so a test can declare a size that they miss. The source is copied because
    // finish() needs its CRC-32.
    PatchBuilder(const Bytes& source, uint64_t target_size, const std::string& metadata = "") : source_(source) {
        out_ = bytes_of("BPS1");
        number(source.size());
        number(target_size);
        number(metadata.size());
        out_.insert(out_.end(), metadata.begin(), metadata.end());
    }
    // Emits seven bits per byte, lowest first, with the high bit set on the last byte. Subtracting
    // 1 after each continuation byte gives a value just one encoding: 128 leaves low = 0 and n =
    // 1, writes 0x00, drops n to 0 and ends with 0x80. Without the subtraction the second byte
    // would be 0x81.
    PatchBuilder& number(uint64_t n) {
        while (true) {
            const uint8_t low = n & 0x7F;
            n >>= 7;
            if (n == 0) {
                out_.push_back(0x80 | low);
                return *this;
            }
            out_.push_back(low);
            --n;
        }
    }
    // The magnitude sits above the sign bit: 15 is written as 30 and -4 as 9.
    PatchBuilder& signed_number(int64_t v) {
        return number((static_cast<uint64_t>(v < 0 ? -v : v) << 1) | (v < 0 ? 1 : 0));
    }
    // The length less one sits above the two command bits: source_read(10) is (9 << 2) | 0 = 36,
    // written as 0xA4. The length must be at least 1, as 0 has no encoding.
    PatchBuilder& action(int command, uint64_t length) { return number(((length - 1) << 2) | command); }
    PatchBuilder& source_read(uint64_t length) { return action(0, length); }
    // The literal bytes follow the action number directly: "red" gives 0x89 (length 3, command 1)
    // and then its three characters.
    PatchBuilder& target_read(const Bytes& data) {
        action(1, data.size());
        out_.insert(out_.end(), data.begin(), data.end());
        return *this;
    }
    // The step is relative. It moves the source offset from where the previous source copy ended,
    // starting at 0; source reads do not move it, and target copies have an offset of their own.
    PatchBuilder& source_copy(uint64_t length, int64_t step) { return action(2, length).signed_number(step); }
    PatchBuilder& target_copy(uint64_t length, int64_t step) { return action(3, length).signed_number(step); }
    PatchBuilder& raw(const Bytes& data) {
        out_.insert(out_.end(), data.begin(), data.end());
        return *this;
    }
    // The order matters: the last CRC-32 covers all bytes before it, including the other two. A
    // source_xor or target_xor therefore leaves the patch's own CRC-32 right and spoils just the
    // one check under test. The footer goes on a copy of out_, so the builder stays without one.
    Bytes finish(const Bytes& target, uint32_t source_xor = 0, uint32_t target_xor = 0, uint32_t patch_xor = 0) {
        Bytes patch = out_;
        put(patch, calculate_crc32(source_) ^ source_xor);
        put(patch, calculate_crc32(target) ^ target_xor);
        put(patch, calculate_crc32(patch) ^ patch_xor);
        return patch;
    }

private:
    // Least significant byte first: 0x12345678 is appended as 78 56 34 12.
    static void put(Bytes& patch, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            patch.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    Bytes source_;
    Bytes out_;
};

const Bytes kSource = bytes_of("The quick brown fox jumps over the lazy dog");

// Applies a patch to kSource; a failure must leave the output as it was.
PatchResult apply_to_source(const Bytes& patch, Bytes& output, const Bytes& source = kSource) {
    // A known filling makes a write to the output visible even when the patch is refused late, as
    // with a target CRC-32 that can be judged only on finished bytes.
    output = bytes_of("untouched");
    const PatchResult result = patch_rom(source, patch, output);
    if (result != PatchResult::Success) {
        EXPECT_EQ(output, bytes_of("untouched"));
    }
    return result;
}

TEST(PatcherCrc, MatchesTheStandardCheckValue) {
    EXPECT_EQ(calculate_crc32(bytes_of("123456789")), 0xCBF43926u);
    // Empty input must give 0 but a single zero byte must not: a CRC register that started at 0
    // would let leading zero bytes pass unnoticed.
    EXPECT_EQ(calculate_crc32({}), 0u);
    EXPECT_EQ(calculate_crc32(Bytes{0}), 0xD202EF8Du);
}

TEST(PatcherNumbers, DecodeTheVariableLengthEncoding) {
    // A byte after the first adds its seven bits plus one, at its own weight: {0x01, 0x80} is 1 +
    // (0 + 1) * 128 = 129. The ten-byte case is the largest value that 64 bits hold.
    const struct {
        Bytes encoded;
        uint64_t value;
    } cases[] = {
        {{0x80}, 0},
        {{0xFF}, 127},
        {{0x00, 0x80}, 128},
        {{0x01, 0x80}, 129},
        {{0x7F, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x80}, UINT64_MAX},
    };
    for (const auto& c : cases) {
        uint64_t position = 0;
        // Starts at 1 so that a decoder that returns true without storing anything fails the first
        // case, whose value is 0.
        uint64_t value = 1;
        ASSERT_TRUE(read_number(c.encoded, position, value)) << c.value;
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(position, c.encoded.size());
    }
}

TEST(PatcherNumbers, RefuseTruncatedAndOverlongNumbers) {
    // The empty input and {0x00, 0x01} run out before a byte has its high bit set. The eleven-byte
    // entry does end properly, but its last byte alone weighs 128^10 = 2^70.
    const Bytes refused[] = {
        {},
        {0x00, 0x01},
        // 2^64 exactly, and a long run of continuation bytes.
        {0x00, 0x7F, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x80},
        Bytes(40, 0x00),
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80},
    };
    for (const Bytes& encoded : refused) {
        uint64_t position = 0;
        uint64_t value = 0;
        EXPECT_FALSE(read_number(encoded, position, value)) << encoded.size();
    }
}

TEST(PatcherNumbers, SignedNumbersCarryTheSignInTheLowBit) {
    // 0x81 holds the raw value 1, a magnitude of 0 with the sign set, and must still decode as 0.
    // 0xFF holds 127: magnitude 63, negative.
    const struct {
        uint8_t encoded;
        int64_t value;
    } cases[] = {{0x80, 0}, {0x81, 0}, {0x82, 1}, {0x83, -1}, {0xFF, -63}};
    for (const auto& c : cases) {
        uint64_t position = 0;
        int64_t value = 99;
        ASSERT_TRUE(read_signed_number(Bytes{c.encoded}, position, value));
        EXPECT_EQ(value, c.value);
    }
    uint64_t position = 0;
    int64_t value = 0;
    // The raw value is UINT64_MAX: its low bit makes the result negative and the other 63 bits are
    // INT64_MAX. INT64_MIN is out of reach of this encoding.
    ASSERT_TRUE(read_signed_number(Bytes{0x7F, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x7E, 0x80}, position, value));
    EXPECT_EQ(value, -INT64_MAX);
}

TEST(PatcherNumbers, U32IsLittleEndianAndNeedsFourBytes) {
    uint64_t position = 1;
    uint32_t value = 0;
    ASSERT_TRUE(read_u32(Bytes{9, 0x78, 0x56, 0x34, 0x12}, position, value));
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(position, 5u);
    // From offset 2 just three of the five bytes are left, one too few.
    position = 2;
    EXPECT_FALSE(read_u32(Bytes{9, 0x78, 0x56, 0x34, 0x12}, position, value));
}

TEST(PatcherApply, AllFourActionsBuildTheTarget) {
    const Bytes target = bytes_of("The quick red fox! fox! fox! jumps over the lazy cat");
    // The copy offsets run on between actions. The first source copy ends at 15 + 4 = 19, so a
    // step of 0 goes on from there for 21 bytes up to 40, and -4 leads back to 36. The target copy
    // reads 13 to 22 while the output holds 18 bytes, so its last five bytes are ones it has
    // written itself.
    const Bytes patch = PatchBuilder(kSource, target.size())
                            .source_read(10)               // "The quick "
                            .target_read(bytes_of("red"))  // "red"
                            .source_copy(4, 15)            // " fox" from source offset 15
                            .target_read(bytes_of("!"))    //
                            .target_copy(10, 13)           // " fox! fox!" repeating itself
                            .source_copy(21, 0)            // " jumps over the lazy "
                            .target_read(bytes_of("c"))    //
                            .source_copy(1, -4)            // the "a" of "lazy"
                            .target_read(bytes_of("t"))
                            .finish(target);
    Bytes output;
    ASSERT_EQ(apply_to_source(patch, output), PatchResult::Success);
    EXPECT_EQ(std::string(output.begin(), output.end()), std::string(target.begin(), target.end()));
}

TEST(PatcherApply, TargetCopyRepeatsTheByteItHasJustWritten) {
    const Bytes target = bytes_of("xxxxxx");
    // When the copy starts, one byte exists and five are wanted, so the copy has to go byte by
    // byte. Moving the five as one block would read output that is not there yet.
    const Bytes patch = PatchBuilder(kSource, 6).target_read(bytes_of("x")).target_copy(5, 0).finish(target);
    Bytes output;
    ASSERT_EQ(apply_to_source(patch, output), PatchResult::Success);
    EXPECT_EQ(output, target);
}

TEST(PatcherApply, MetadataIsSkipped) {
    const Bytes target = bytes_of("The");
    Bytes output;
    // The header gives a metadata length of 7. Without the skip, "<" would be read as the first
    // action number.
    EXPECT_EQ(apply_to_source(PatchBuilder(kSource, 3, "<meta/>").source_read(3).finish(target), output),
              PatchResult::Success);
    EXPECT_EQ(output, target);
}

TEST(PatcherApply, PatchForAnotherRomIsRefused) {
    const Bytes target = bytes_of("The");
    Bytes output;
    // One byte longer than kSource, so the patch declares a source of 44 bytes and is applied to
    // one of 43.
    Bytes longer = kSource;
    longer.push_back('!');
    EXPECT_EQ(apply_to_source(PatchBuilder(longer, 3).source_read(3).finish(target), output), PatchResult::WrongSource);
    Bytes other = kSource;
    other[20] ^= 1;
    const Bytes patch = PatchBuilder(kSource, 3).source_read(3).finish(target);
    EXPECT_EQ(apply_to_source(patch, output, other), PatchResult::WrongSource) << "same size, other content";
    // One bit of the footer's source CRC-32 is wrong, but the patch CRC-32 was computed over that
    // wrong value and still matches. The verdict is thus WrongSource and not InvalidPatch.
    EXPECT_EQ(apply_to_source(PatchBuilder(kSource, 3).source_read(3).finish(target, 1), output),
              PatchResult::WrongSource);
}

TEST(PatcherApply, MalformedPatchesAreInvalid) {
    const Bytes the = bytes_of("The");
    // In the hand-written headers 0xAB is 43, the size of kSource, and 0x85 announces five
    // metadata bytes, which use up the rest of the patch. Several cases miss a bound by one: a
    // source copy of 3 bytes at 41 would end at 44, and after one byte of output offset 1 is the
    // first unwritten one. The huge values check that the bounds tests themselves do not overflow,
    // as INT64_MAX + 3 would.
    const struct {
        const char* name;
        Bytes patch;
    } cases[] = {
        {"empty", {}},
        {"magic only", bytes_of("BPS1")},
        {"other magic", bytes_of("UPS1xxxxxxxxxxxxxxxxxxxx")},
        {"ends inside the header", Bytes{'B', 'P', 'S', '1', 0xAB, 0x00}},
        {"metadata runs to the end", Bytes{'B', 'P', 'S', '1', 0x80, 0x80, 0x85, 1, 2, 3, 4, 5}},
        {"no room for the footer", Bytes{'B', 'P', 'S', '1', 0xAB, 0x83, 0x80, 0x80, 1, 2, 3, 4, 5}},
        {"wrong target CRC", PatchBuilder(kSource, 3).source_read(3).finish(the, 0, 1)},
        {"wrong patch CRC", PatchBuilder(kSource, 3).source_read(3).finish(the, 0, 0, 0x100)},
        {"target shorter than declared", PatchBuilder(kSource, 4).source_read(3).finish(the)},
        {"target longer than declared", PatchBuilder(kSource, 2).source_read(3).finish(the)},
        {"declared target above the cap", PatchBuilder(kSource, kMaxTargetSize + 1).source_read(3).finish(the)},
        {"source read past the source", PatchBuilder(kSource, 50).source_read(50).finish(Bytes(50))},
        {"source copy below offset 0", PatchBuilder(kSource, 3).source_copy(3, -1).finish(the)},
        {"source copy past the source", PatchBuilder(kSource, 3).source_copy(3, 41).finish(the)},
        {"target copy from an empty target", PatchBuilder(kSource, 3).target_copy(3, 0).finish(the)},
        {"target copy at the target's end",
         PatchBuilder(kSource, 4).source_read(1).target_copy(3, 1).finish(bytes_of("TTTT"))},
        {"target copy below offset 0",
         PatchBuilder(kSource, 4).source_read(1).target_copy(3, -1).finish(bytes_of("TTTT"))},
        {"huge length", PatchBuilder(kSource, 3).action(3, uint64_t{1} << 61).signed_number(0).finish(the)},
        {"huge offset step", PatchBuilder(kSource, 3).source_copy(3, INT64_MAX).finish(the)},
        {"action number ends in the footer", PatchBuilder(kSource, 3).raw({0x00, 0x00}).finish(the)},
    };
    for (const auto& c : cases) {
        Bytes output;
        EXPECT_EQ(apply_to_source(c.patch, output), PatchResult::InvalidPatch) << c.name;
    }
}

TEST(PatcherApply, TargetReadReachingIntoTheFooterIsInvalid) {
    // The target read's 8 bytes take 8 of the 12 footer bytes: fewer than 12
    // remain after the last action.
    PatchBuilder builder(kSource, 8);
    // action() announces eight literal bytes without appending them, as target_read() would, so
    // the footer follows the action number directly.
    builder.action(1, 8);
    Bytes patch = builder.finish(Bytes(8));
    Bytes output;
    EXPECT_EQ(apply_to_source(patch, output), PatchResult::InvalidPatch);
}

TEST(PatcherApply, SuccessReplacesTheOutput) {
    // The old content is longer than the new, so output that was appended to or overwritten in
    // place would keep some of the 1000 bytes. The patch declares a target of size 0 and has no
    // actions.
    Bytes output = Bytes(1000, 0xEE);
    ASSERT_EQ(patch_rom(kSource, PatchBuilder(kSource, 0).finish({}), output), PatchResult::Success);
    EXPECT_TRUE(output.empty());
}

}  // namespace
}  // namespace relux::patcher
