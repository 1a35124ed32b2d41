// The pak file system's format rules on images in memory.

#include "corevisor/src/pfs/PakImage.h"

#include <gtest/gtest.h>

#include "tests/fixtures/PakTestSupport.h"

namespace phc::pfs {
namespace {

using test::blank_image;
using test::kNoteA;
using test::kNoteB;
using test::two_note_image;

// Checks the format functions on images held in memory, without files or ControllerPak. Images
// come from the shared helpers, then single fields are altered to see how chain, find_in, validate
// and the checksum functions respond.
TEST(PakImage, BlankImageHasFourSealedIdBlocksAndAllDataPagesFree) {
    const Image image = blank_image();
    for (uint32_t offset : kIdBlockOffsets) {
        EXPECT_EQ(get_u16(image, offset + kIdDeviceId), 0x0001);
        EXPECT_EQ(image[offset + kIdBankCount], 1);
        EXPECT_EQ(image[offset + kIdVersion], 0);
        // The words 0x0001 (device) and 0x0100 (bank count 1, version 0) add up to 0x0101, and
        // 0xFFF2 - 0x0101 = 0xFEF1.
        EXPECT_EQ(get_u16(image, offset + kIdChecksum), 0x0101);
        EXPECT_EQ(get_u16(image, offset + kIdInvertedChecksum), 0xFEF1);
    }
    EXPECT_EQ(image[0x101], 0x71);
    for (int page = 0; page < kPageCount; ++page) {
        EXPECT_EQ(index_entry(image, page), page < kFirstDataPage ? (page == 0 ? 0x0071 : 0) : kFreePage) << page;
    }
    EXPECT_EQ(0, std::memcmp(&image[kIndexOffset], &image[kBackupIndexOffset], kPageSize));
    for (uint32_t i = kDirectoryOffset; i < kImageSize; ++i) {
        ASSERT_EQ(image[i], 0) << i;
    }
    EXPECT_EQ(validate(image), kOk);
}

// The constant comes from adding the complements of 14 words: each is -1 - w modulo 0x10000, so
// the total is -14 - sum, and -14 is 0xFFF2.
TEST(PakImage, InvertedChecksumIsFfF2MinusChecksumForAnyIdentity) {
    Image image = blank_image();
    for (int i = 0; i < 24; ++i) {
        image[0x20 + i] = static_cast<uint8_t>(0x91 * i + 3);
    }
    const uint16_t sum = id_checksum(image, 0x20);
    EXPECT_EQ(id_inverted_checksum(image, 0x20), static_cast<uint16_t>(0xFFF2 - sum));
}

TEST(PakImage, ChainFollowsIndexEntriesInOrder) {
    Image image = blank_image();
    // The pages are out of numeric order, so the expected result can only come from following the
    // links 40, 9, 77.
    test::put_note(image, 3, kNoteA, {40, 9, 77});
    ASSERT_EQ(validate(image), kOk);
    PageList pages{};
    int count = -1;
    ASSERT_EQ(chain(image, 3, pages, count), kOk);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(pages[0], 40);
    EXPECT_EQ(pages[1], 9);
    EXPECT_EQ(pages[2], 77);
}

TEST(PakImage, ChainRefusesBadNumbersUnusedEntriesAndLoops) {
    Image image = two_note_image();
    PageList pages{};
    int count = 0;
    // Entries run from 0 to 15; entry 2 is in range but unused.
    EXPECT_EQ(chain(image, 16, pages, count), kInvalid);
    EXPECT_EQ(chain(image, -1, pages, count), kInvalid);
    EXPECT_EQ(chain(image, 2, pages, count), kInvalid);
    // Makes the chain 5, 6, 7, 5, which has no end mark.
    set_index_entry(image, 7, 5);
    EXPECT_EQ(chain(image, 0, pages, count), kInconsistent);
    // An end mark is no data page, so a chain cannot start with it.
    set_u16(image, entry_offset(1) + kEntryFirstPage, kLastPage);
    EXPECT_EQ(chain(image, 1, pages, count), kInconsistent);
}

TEST(PakImage, FindInMatchesAllFourIdentityFields) {
    const Image image = two_note_image();
    EXPECT_EQ(find_in(image, kNoteA), 0);
    EXPECT_EQ(find_in(image, kNoteB), 1);
    Identity other = kNoteA;
    other.company_code ^= 1;
    EXPECT_EQ(find_in(image, other), -1);
    other = kNoteA;
    other.game_code ^= 1;
    EXPECT_EQ(find_in(image, other), -1);
    other = kNoteA;
    // The name has nine letters, so byte 15 is padding; the comparison must cover all 16 bytes.
    other.game_name[15] = 1;
    EXPECT_EQ(find_in(image, other), -1);
    // Unused directory entries are all zero here, and an empty identity must not match one.
    EXPECT_EQ(find_in(image, Identity{}), -1);
}

TEST(PakImage, IdentityHashIsFnv1aOverCodesNameAndExtension) {
    // Value computed separately with a few lines of Python.
    EXPECT_EQ(identity_hash(kNoteA), 0xF24226F5u);
    // Reading the identity back from the directory must give the same hash as the one stored.
    EXPECT_EQ(identity_hash(identity_of_entry(two_note_image(), 0)), 0xF24226F5u);
}

}  // namespace
}  // namespace phc::pfs
