// What every routine answers for an image with one field of its ID area, index
// page or directory broken, and what a repair makes of it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "corevisor/src/pfs/Pfs.h"
#include "tests/fixtures/PakTestSupport.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::pfs {
namespace {

using phc::test::TempFolder;
using test::bytes_of;
using test::image_of;
using test::kNoteA;
using test::kNoteB;
using test::two_note_image;

// Damages a sound two-note image in one way per table row and checks what the pak operations make
// of it. Each row of corruptions() becomes one test: apply changes a fresh image, the result is
// stored as the file of port 0, and a new ControllerPak reads it. A failing status must come from
// all routines alike and leave the file as it was. At the end repair_id() either brings back the
// original image or changes nothing.
struct Corruption {
    // Used as the test's name, so it must be unique and made of letters, digits and underscores.
    std::string name;
    std::function<void(Image&)> apply;
    uint32_t status;  // what init and every other routine answer
    uint32_t repair;  // what repair_id answers
};

// Recomputes the checksums of the four ID blocks after a change, so that a row tests the changed
// values and not a stale checksum.
void reseal_all_ids(Image& image) {
    for (uint32_t offset : kIdBlockOffsets) {
        seal_id_block(image, offset);
    }
}

// Changes one index entry on both index pages and fixes the page checksum, so
// only the chain itself is wrong.
std::function<void(Image&)> set_entry(int page, uint16_t value) {
    // Captures by value, because the function runs long after this call has returned.
    return [=](Image& image) {
        // Note A's chain is 5, 6, 7 and note B has page 8. Setting entry 7 to 5 closes A's chain
        // into a loop, setting entry 6 to 8 leads it into B, and setting 6 to 4 sends it below the
        // first data page.
        set_index_entry(image, page, value);
        seal_index(image);
    };
}

std::function<void(Image&)> set_entry_u16(int file, uint32_t field, uint16_t value) {
    // Nothing is resealed here, as no checksum is checked over the directory. A first page of
    // 0x0105 has the right page, 5, in its low byte and must still be refused, so both bytes
    // count.
    return [=](Image& image) { set_u16(image, entry_offset(file) + field, value); };
}

const std::vector<Corruption>& corruptions() {
    // Built once, on the first call, so the reference returned stays good for the rest of the run.
    static const std::vector<Corruption> table = {
        // ID block.
        {"IdentityByteWithStaleChecksums", [](Image& i) { i[0x25] ^= 1; }, kIdDamaged, kOk},
        {"IdentityByteResealedDiffersFromCopies",
         [](Image& i) {
             // The block is sound in itself after sealing; what gives it away is that the other
             // copies differ.
             i[0x25] ^= 1;
             seal_id_block(i, 0x20);
         },
         kIdDamaged, kOk},
        {"DeviceIdTwoResealed",
         [](Image& i) {
             set_u16(i, 0x20 + kIdDeviceId, 2);
             seal_id_block(i, 0x20);
         },
         kIdDamaged, kOk},
        {"BankCountTwoResealed",
         [](Image& i) {
             i[0x20 + kIdBankCount] = 2;
             seal_id_block(i, 0x20);
         },
         kIdDamaged, kOk},
        {"ChecksumWrong", [](Image& i) { i[0x20 + kIdChecksum + 1] ^= 1; }, kIdDamaged, kOk},
        {"InvertedChecksumWrong", [](Image& i) { i[0x20 + kIdInvertedChecksum] ^= 0x80; }, kIdDamaged, kOk},
        {"CopyOneDiffers", [](Image& i) { i[0x60 + 3] ^= 1; }, kIdDamaged, kOk},
        {"CopyThreeDiffers", [](Image& i) { i[0xC0 + 0x1B] = 9; }, kIdDamaged, kOk},
        {"PrimaryAndCopyTwoBrokenCopiesOneAndThreeAgree",
         [](Image& i) {
             // The blocks at 0x60 and 0xC0 are intact and agree, which is enough for a repair even
             // with the primary at 0x20 broken.
             i[0x20] ^= 1;
             i[0x80 + 1] ^= 1;
         },
         kIdDamaged, kOk},
        {"AllCopiesAgreeOnBadDeviceId",
         [](Image& i) {
             // All copies agree and their checksums hold, so it is the device ID itself that is
             // refused. No good copy is left to repair from.
             for (uint32_t offset : kIdBlockOffsets) {
                 set_u16(i, offset + kIdDeviceId, 2);
             }
             reseal_all_ids(i);
         },
         kIdDamaged, kIdDamaged},
        {"AllFourSoundCopiesDiffer",
         [](Image& i) {
             // The blocks start with 1, 2, 3 and 4. Each is sound, but no two agree, so a repair
             // has nothing to choose by.
             for (uint32_t n = 0; n < 4; ++n) {
                 i[kIdBlockOffsets[n]] = static_cast<uint8_t>(n + 1);
             }
             reseal_all_ids(i);
         },
         kIdDamaged, kIdDamaged},
        {"RepairableIdOverBrokenDirectory",
         [](Image& i) {
             // The ID is judged before the directory, hence kIdDamaged and not kInconsistent. The
             // one bad ID copy could be restored, but the free entry 5 with a game code would
             // remain, so the repair gives up and writes nothing.
             i[0x60] ^= 1;
             set_u32(i, entry_offset(5) + kEntryGameCode, 1);
         },
         kIdDamaged, kIdDamaged},
        {"VersionChangedInEveryCopy",
         [](Image& i) {
             // A version that is the same in each copy is accepted whatever its value; only
             // agreement and checksums matter for it.
             for (uint32_t offset : kIdBlockOffsets) {
                 i[offset + kIdVersion] = 3;
             }
             reseal_all_ids(i);
         },
         kOk, kOk},
        {"UnusedBlocksAndLabelChanged",
         [](Image& i) {
             // These four blocks lie between and after the ID copies, the last one being the
             // label. Their content is not checked.
             i[0x00] = 1;
             i[0x40] = 2;
             i[0xA0] = 3;
             i[0xE0] = 4;
         },
         kOk, kOk},
        // Index page.
        {"PageChecksumWrong",
         [](Image& i) {
             // The same flip on both pages keeps them equal, so the checksum is the only thing
             // wrong.
             i[0x101] ^= 1;
             i[0x201] ^= 1;
         },
         kInconsistent, kInconsistent},
        {"BackupEntryDiffers", [](Image& i) { i[0x200 + 2 * 20 + 1] = 1; }, kInconsistent, kInconsistent},
        {"BackupByteZeroDiffers", [](Image& i) { i[0x200] = 0x55; }, kInconsistent, kInconsistent},
        {"UncheckedIndexBytesChangedOnBothPages",
         [](Image& i) {
             // These bytes belong to the entries of pages 0 to 4, before the first data page. They
             // may hold anything as long as both index pages agree; the row before shows that a
             // difference in byte 0 alone is refused.
             for (uint32_t b : {0u, 2u, 5u, 9u}) {
                 i[0x100 + b] = 0xA5;
                 i[0x200 + b] = 0xA5;
             }
         },
         kOk, kOk},
        {"FreePageMarkedUsed", set_entry(90, 0x0000), kInconsistent, kInconsistent},
        {"ChainLoopsBack", set_entry(7, 5), kInconsistent, kInconsistent},
        {"ChainReachesPageFour", set_entry(6, 4), kInconsistent, kInconsistent},
        {"ChainReachesPage128", set_entry(6, 128), kInconsistent, kInconsistent},
        {"ChainEndsOnFreeMark", set_entry(7, kFreePage), kInconsistent, kInconsistent},
        {"ChainJoinsAnotherNote", set_entry(6, 8), kInconsistent, kInconsistent},
        // Directory.
        {"FreeEntryWithGameCode", [](Image& i) { set_u32(i, entry_offset(2) + kEntryGameCode, 7); }, kInconsistent,
         kInconsistent},
        {"FreeEntryWithFirstPage", set_entry_u16(2, kEntryFirstPage, 20), kInconsistent, kInconsistent},
        {"UsedEntryWithoutGameCode", [](Image& i) { set_u32(i, entry_offset(0) + kEntryGameCode, 0); }, kInconsistent,
         kInconsistent},
        {"FirstPageIsLastMark", set_entry_u16(0, kEntryFirstPage, kLastPage), kInconsistent, kInconsistent},
        {"FirstPageZero", set_entry_u16(0, kEntryFirstPage, 0), kInconsistent, kInconsistent},
        {"FirstPageOnFreePage", set_entry_u16(0, kEntryFirstPage, 100), kInconsistent, kInconsistent},
        {"FirstPageHighByteSet", set_entry_u16(0, kEntryFirstPage, 0x0105), kInconsistent, kInconsistent},
        {"TwoNotesShareAPage", set_entry_u16(1, kEntryFirstPage, 7), kInconsistent, kInconsistent},
        {"NamesStatusAndReservedBytesChanged",
         [](Image& i) {
             // Names and these two reserved bytes do not affect the status, and neither does the
             // status byte of entry 9, which is free.
             const uint32_t e = entry_offset(1);
             i[e + kEntryExtName + 3] = 'Z';
             i[e + kEntryGameName + 15] = 'Z';
             i[e + 0x09] = 1;
             i[e + 0x0B] = 1;
             i[entry_offset(9) + kEntryStatus] = 0xFF;
         },
         kOk, kOk},
    };
    return table;
}

class ImageCorruption : public ::testing::TestWithParam<Corruption> {
protected:
    std::filesystem::path image_path() const { return folder.path() / "controller-paks" / "port1.mpk"; }
    TempFolder folder;
};

TEST_P(ImageCorruption, RoutinesAnswerTheImageStatusAndRepairFixesOnlyTheIdArea) {
    const Corruption& corruption = GetParam();
    Image image = two_note_image();
    corruption.apply(image);
    const std::vector<uint8_t> stored = bytes_of(image);
    TempFolder::write_file(image_path(), stored);

    ControllerPak pak(folder.path());
    const uint32_t expected = corruption.status;
    // The check on the image in memory and the one on the stored file must agree.
    EXPECT_EQ(validate(image), expected);
    EXPECT_EQ(pak.init(0), expected);

    Block id{};
    Block label{};
    int file = -1;
    int bytes = 0;
    int max = 0;
    int used = 0;
    FileState state;
    std::vector<uint8_t> data(64, 0x77);
    if (expected != kOk) {
        EXPECT_EQ(pak.id_and_label(0, id, label), expected);
        EXPECT_EQ(pak.find(0, kNoteA, file), expected);
        EXPECT_EQ(file, -1);
        // The identity and length would be fine on a sound pak, so the error can come only from
        // the image.
        EXPECT_EQ(pak.allocate(0, test::make_identity(1, 2, "NEW", ""), 64, file), expected);
        EXPECT_EQ(pak.file_state(0, 0, state), expected);
        EXPECT_EQ(pak.free_blocks(0, bytes), expected);
        EXPECT_EQ(pak.num_files(0, max, used), expected);
        EXPECT_EQ(pak.read(0, 0, 0, data), expected);
        EXPECT_EQ(pak.write(0, 0, 0, data), expected);
        EXPECT_EQ(pak.remove(0, kNoteB), expected);
        EXPECT_EQ(TempFolder::read_file(image_path()), stored) << "a failing routine writes nothing";
    } else {
        EXPECT_EQ(pak.id_and_label(0, id, label), kOk);
        // Compared with the changed image and not the original, as rows that alter the version or
        // the label must get back what is stored.
        EXPECT_EQ(0, std::memcmp(id.data(), &image[0x20], 32));
        EXPECT_EQ(0, std::memcmp(label.data(), &image[0xE0], 32));
        EXPECT_EQ(pak.find(0, kNoteA, file), kOk);
        EXPECT_EQ(file, 0);
        EXPECT_EQ(pak.read(0, 0, 0, data), kOk);
        EXPECT_EQ(pak.num_files(0, max, used), kOk);
        EXPECT_EQ(used, 2);
    }

    EXPECT_EQ(pak.repair_id(0), corruption.repair);
    const Image after = image_of(TempFolder::read_file(image_path()));
    // In these rows only ID blocks were damaged, so a good repair gives exactly the image from
    // before. The other rows, sound images included, must come through repair_id() byte for byte
    // the same.
    if (expected == kIdDamaged && corruption.repair == kOk) {
        EXPECT_EQ(after, two_note_image()) << "every ID copy is back, nothing else changed";
        EXPECT_EQ(pak.init(0), kOk);
        EXPECT_EQ(pak.find(0, kNoteA, file), kOk);
    } else {
        EXPECT_EQ(bytes_of(after), stored);
        EXPECT_EQ(pak.init(0), expected);
    }
}

// A new row in corruptions() becomes a test of its own with no change here.
INSTANTIATE_TEST_SUITE_P(EachField, ImageCorruption, ::testing::ValuesIn(corruptions()),
                         [](const ::testing::TestParamInfo<Corruption>& info) { return info.param.name; });

}  // namespace
}  // namespace phc::pfs
