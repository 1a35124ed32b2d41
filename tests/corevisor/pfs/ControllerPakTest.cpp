// The pak file system operations of ControllerPak on image files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corevisor/src/pfs/Pfs.h"
#include "tests/fixtures/PakTestSupport.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::pfs {
namespace {

using phc::test::TempFolder;
using test::blank_image;
using test::bytes_of;
using test::image_of;
using test::kNoteA;
using test::kNoteB;
using test::make_identity;

// Checks the pak operations by the status they return and by the image file they leave on disk.
// The fixture gives each test a fresh folder and a ControllerPak on it; tests that need a special
// image write it with store() and read the result back with file_image(). The pak caches what it
// has read, so a file changed behind its back counts only after set_present(). The later tests
// cover the shared emulator made by configure_at_start() and the trace lines printed when the
// environment asks for them.
class ControllerPakTest : public ::testing::Test {
protected:
    std::filesystem::path image_path(int port = 0) const {
        // Ports count from 0 in calls but from 1 in file names, so port 0 is port1.mpk.
        return folder.path() / "controller-paks" / ("port" + std::to_string(port + 1) + ".mpk");
    }
    Image file_image(int port = 0) const { return image_of(TempFolder::read_file(image_path(port))); }
    void store(const Image& image, int port = 0) { TempFolder::write_file(image_path(port), bytes_of(image)); }

    // Declared before pak, whose initialiser uses its path; members are built in declaration order
    // and destroyed in reverse.
    TempFolder folder;
    ControllerPak pak{folder.path()};
};

TEST_F(ControllerPakTest, FirstInitOfPresentPortCreatesFormattedImageFile) {
    EXPECT_EQ(pak.init(0), kOk);
    ASSERT_EQ(TempFolder::read_file(image_path()), bytes_of(blank_image()));
    EXPECT_EQ(TempFolder::list(folder.path() / "controller-paks"), std::vector<std::string>{"port1.mpk"});
    int max = 0;
    int used = -1;
    EXPECT_EQ(pak.num_files(0, max, used), kOk);
    EXPECT_EQ(max, 16);
    EXPECT_EQ(used, 0);
    int bytes = 0;
    EXPECT_EQ(pak.free_blocks(0, bytes), kOk);
    // Pages 5 to 127 hold note data: 123 pages of 256 bytes are 31488.
    EXPECT_EQ(bytes, 31488);
}

TEST_F(ControllerPakTest, ImageFileOfWrongSizeAnswersIdDamagedAndStaysUntouched) {
    // One byte short, one byte over, and empty.
    for (size_t size : {32767u, 32769u, 0u}) {
        const std::vector<uint8_t> bytes(size, 0x5A);
        TempFolder::write_file(image_path(), bytes);
        // Drops what was cached for the previous size, so init() reads the new file.
        pak.set_present(0, true);
        EXPECT_EQ(pak.init(0), kIdDamaged) << size;
        EXPECT_EQ(pak.repair_id(0), kIdDamaged) << size;
        EXPECT_EQ(TempFolder::read_file(image_path()), bytes) << size;
    }
}

TEST_F(ControllerPakTest, RepairNeverWritesAnEarlierImageOverAFileItCouldNotRead) {
    Image damaged = blank_image();
    // Breaks just the ID copy at 0x60, which a repair can undo. The pak thus holds an image it
    // could write back, and the test shows that it does not do so once the file has changed.
    damaged[0x60 + 2] ^= 0xFF;
    store(damaged);
    ASSERT_EQ(pak.init(0), kIdDamaged);
    // The file is swapped for one of another size while the image is cached.
    const std::vector<uint8_t> foreign(65536, 0x11);
    TempFolder::write_file(image_path(), foreign);
    pak.set_present(0, true);
    EXPECT_EQ(pak.repair_id(0), kIdDamaged);
    EXPECT_EQ(TempFolder::read_file(image_path()), foreign);
}

TEST_F(ControllerPakTest, RepairRewritesIdCopiesAndCachesTheSoundStatus) {
    Image damaged = blank_image();
    damaged[0x60 + 7] ^= 0x01;
    store(damaged);
    EXPECT_EQ(pak.init(0), kIdDamaged);
    EXPECT_EQ(pak.repair_id(0), kOk);
    EXPECT_EQ(file_image(), blank_image());
    // The repaired status is cached: a broken file under the name is not read again.
    TempFolder::write_file(image_path(), std::vector<uint8_t>(100, 0));
    EXPECT_EQ(pak.init(0), kOk);
    EXPECT_EQ(pak.repair_id(0), kOk);
}

TEST_F(ControllerPakTest, AllocateTakesLowestFreeEntryAndPages) {
    int file = -1;
    // 0x7900 bytes are 30976, or 121 pages, which take pages 5 to 125 and leave 126 and 127 free.
    ASSERT_EQ(pak.allocate(0, kNoteA, 0x7900, file), kOk);
    EXPECT_EQ(file, 0);
    const Image image = file_image();
    EXPECT_EQ(validate(image), kOk);
    for (int page = 5; page <= 125; ++page) {
        EXPECT_EQ(index_entry(image, page), page == 125 ? kLastPage : page + 1) << page;
    }
    EXPECT_EQ(get_u16(image, entry_offset(0) + kEntryFirstPage), 5);
    // Allocating reserves pages but does not mark the note as written; the first write does that.
    EXPECT_EQ(image[entry_offset(0) + kEntryStatus], 0);
    int bytes = 0;
    EXPECT_EQ(pak.free_blocks(0, bytes), kOk);
    EXPECT_EQ(bytes, 512);

    EXPECT_EQ(pak.allocate(0, kNoteA, 32, file), kNoteExists);
    EXPECT_EQ(file, -1);
    // Lengths round up to whole pages: 513 bytes need three and two are left, while the 512 bytes
    // asked for next fit exactly.
    EXPECT_EQ(pak.allocate(0, kNoteB, 513, file), kPakFull);
    EXPECT_EQ(pak.allocate(0, kNoteB, 512, file), kOk);
    EXPECT_EQ(file, 1);
}

TEST_F(ControllerPakTest, AllocateRefusesZeroCodesAndLengthsOutsideThePak) {
    // Starts at a value that is no answer here, so the -1 below shows that a refused allocate sets
    // it.
    int file = 7;
    for (int length : {0, -32, 31489}) {
        EXPECT_EQ(pak.allocate(0, kNoteA, length, file), kInvalid) << length;
        EXPECT_EQ(file, -1);
    }
    // One zero code is enough for a refusal, whichever of the two it is.
    EXPECT_EQ(pak.allocate(0, make_identity(0, 1, "X", ""), 32, file), kInvalid);
    EXPECT_EQ(pak.allocate(0, make_identity(1, 0, "X", ""), 32, file), kInvalid);
    EXPECT_EQ(pak.allocate(0, kNoteA, 31488, file), kOk);
}

TEST_F(ControllerPakTest, SeventeenthNoteFindsDirectoryFull) {
    int file = -1;
    for (int i = 0; i < 16; ++i) {
        // One page per note uses 16 of the 123 pages, so the next allocate is refused for want of
        // a directory entry and not of space. The last name differs each time, as an equal
        // identity would answer kNoteExists.
        ASSERT_EQ(pak.allocate(0, make_identity(1, 1, "NOTE", std::string(1, char('a' + i))), 256, file), kOk);
        EXPECT_EQ(file, i);
    }
    EXPECT_EQ(pak.allocate(0, make_identity(1, 1, "NOTE", "q"), 256, file), kDirectoryFull);
}

TEST_F(ControllerPakTest, ReadNeedsAWrittenNoteAndWritesLandInChainOrder) {
    Image image = blank_image();
    test::put_note(image, 2, kNoteA, {40, 9, 77});
    // Clearing the status turns the note into one that was allocated but never written, which is
    // why the read below answers bad data.
    image[entry_offset(2) + kEntryStatus] = 0;
    store(image);
    std::vector<uint8_t> data(608);
    EXPECT_EQ(pak.read(0, 2, 0, data), kBadData);

    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 3 + 1);
    }
    ASSERT_EQ(pak.write(0, 2, 160, data), kOk);
    const Image written = file_image();
    EXPECT_EQ(written[entry_offset(2) + kEntryStatus], kStatusWritten);
    for (size_t k = 0; k < data.size(); ++k) {
        const size_t at = 160 + k;
        // The note runs through pages 40, 9 and 77 in that order. Byte 300 of the note, for
        // example, is byte 300 % 256 = 44 of page 9.
        const int page = (at < 256 ? 40 : at < 512 ? 9 : 77);
        ASSERT_EQ(written[page * 256 + at % 256], data[k]) << k;
    }
    std::vector<uint8_t> back(608);
    EXPECT_EQ(pak.read(0, 2, 160, back), kOk);
    EXPECT_EQ(back, data);
}

TEST_F(ControllerPakTest, TransfersRefuseMisalignedOrOversizedRequests) {
    int file = -1;
    ASSERT_EQ(pak.allocate(0, kNoteA, 512, file), kOk);
    // 32800 is a multiple of 32, so the case that uses the whole buffer is refused for its length
    // and not for its alignment.
    std::vector<uint8_t> buffer(32800);
    const std::span<uint8_t> all(buffer);
    ASSERT_EQ(pak.write(0, file, 0, all.first(32)), kOk);  // reads need a written note
    // The note has 512 bytes, and transfers work in blocks of 32. The first four cases break the
    // alignment or have a negative offset or no length; the others run past the end, as 480 + 64 =
    // 544 does.
    const struct {
        int offset;
        size_t length;
    } cases[] = {{16, 32}, {-32, 32}, {0, 0}, {0, 31}, {0, 32800}, {480, 64}, {512, 32}};
    for (const auto& c : cases) {
        EXPECT_EQ(pak.write(0, file, c.offset, all.first(c.length)), kInvalid) << c.offset << " " << c.length;
        EXPECT_EQ(pak.read(0, file, c.offset, all.first(c.length)), kInvalid) << c.offset << " " << c.length;
    }
    // Entries run from 0 to 15, so 16 is out of range, while entry 1 is in range but free.
    EXPECT_EQ(pak.write(0, 16, 0, all.first(32)), kInvalid);
    EXPECT_EQ(pak.write(0, 1, 0, all.first(32)), kInvalid);
    // The last block of the note, ending exactly at 512, is still allowed.
    EXPECT_EQ(pak.write(0, file, 480, all.first(32)), kOk);
}

TEST_F(ControllerPakTest, RemoveFreesPagesAndZeroesEntryAndData) {
    store(test::two_note_image());
    int bytes = 0;
    ASSERT_EQ(pak.free_blocks(0, bytes), kOk);
    // Note A has three pages and note B one, which leaves 119 of 123; removing A gives back three.
    EXPECT_EQ(bytes, 119 * 256);
    ASSERT_EQ(pak.remove(0, kNoteA), kOk);
    const Image image = file_image();
    EXPECT_EQ(validate(image), kOk);
    for (int page : {5, 6, 7}) {
        EXPECT_EQ(index_entry(image, page), kFreePage);
        for (uint32_t i = 0; i < 256; ++i) {
            ASSERT_EQ(image[page * 256 + i], 0);
        }
    }
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(image[entry_offset(0) + i], 0);
    }
    EXPECT_NE(image[8 * 256 + 1], 0) << "note B keeps its data";
    ASSERT_EQ(pak.free_blocks(0, bytes), kOk);
    EXPECT_EQ(bytes, 122 * 256);
    EXPECT_EQ(pak.remove(0, kNoteA), kInvalid);
    // A free entry is all zero after a removal, so an all-zero identity has to be refused and not
    // matched to one.
    EXPECT_EQ(pak.remove(0, make_identity(0, 0, "", "")), kInvalid);
    int file = 5;
    EXPECT_EQ(pak.find(0, kNoteA, file), kInvalid);
    EXPECT_EQ(file, -1);
    EXPECT_EQ(pak.find(0, kNoteB, file), kOk);
    // Removing note A does not move note B to a lower entry, so file numbers a game holds stay
    // good.
    EXPECT_EQ(file, 1);
}

TEST_F(ControllerPakTest, FileStateReportsStoredFieldsAndChainSize) {
    store(test::two_note_image());
    FileState state;
    ASSERT_EQ(pak.file_state(0, 0, state), kOk);
    EXPECT_EQ(state.company_code, kNoteA.company_code);
    EXPECT_EQ(state.game_code, kNoteA.game_code);
    EXPECT_EQ(state.game_name, kNoteA.game_name);
    EXPECT_EQ(state.ext_name, kNoteA.ext_name);
    // Three pages in the chain, times 256 bytes.
    EXPECT_EQ(state.file_size, 768);
    EXPECT_EQ(pak.file_state(0, 2, state), kInvalid);
    EXPECT_EQ(pak.file_state(0, 16, state), kInvalid);
}

TEST_F(ControllerPakTest, NotesPersistAcrossEmulatorsAndPresenceRereadsTheFile) {
    int file = -1;
    ASSERT_EQ(pak.allocate(0, kNoteA, 256, file), kOk);
    const std::vector<uint8_t> data(256, 0xC3);
    ASSERT_EQ(pak.write(0, file, 0, data), kOk);
    // A second ControllerPak has nothing cached, so what it reads must have come from the file.
    ControllerPak later(folder.path());
    std::vector<uint8_t> back(256);
    EXPECT_EQ(later.read(0, file, 0, back), kOk);
    EXPECT_EQ(back, data);

    Image broken = file_image();
    broken[0x101] ^= 1;
    store(broken);
    EXPECT_EQ(pak.init(0), kOk) << "cached until the presence is set again";
    pak.set_present(0, true);
    EXPECT_EQ(pak.init(0), kInconsistent);
}

TEST_F(ControllerPakTest, AbsentPortAnswersNoPakAndPortFourAnswersInvalid) {
    pak.set_present(1, false);
    int file = 0;
    int bytes = 0;
    int max = 0;
    int used = 0;
    Block id{};
    Block label{};
    FileState state;
    std::vector<uint8_t> data(32);
    // The port is judged before the other arguments: an absent port answers kNoPak and a number
    // outside 0 to 3 kInvalid, the same for each operation.
    for (const auto& [port, expected] : {std::pair{1, kNoPak}, std::pair{4, kInvalid}, std::pair{-1, kInvalid}}) {
        EXPECT_EQ(pak.init(port), expected);
        EXPECT_EQ(pak.id_and_label(port, id, label), expected);
        EXPECT_EQ(pak.find(port, kNoteA, file), expected);
        EXPECT_EQ(pak.allocate(port, kNoteA, 32, file), expected);
        EXPECT_EQ(pak.file_state(port, 0, state), expected);
        EXPECT_EQ(pak.free_blocks(port, bytes), expected);
        EXPECT_EQ(pak.num_files(port, max, used), expected);
        EXPECT_EQ(pak.read(port, 0, 0, data), expected);
        EXPECT_EQ(pak.write(port, 0, 0, data), expected);
        EXPECT_EQ(pak.remove(port, kNoteA), expected);
        EXPECT_EQ(pak.repair_id(port), expected);
    }
    // Refused calls must not even create the folder.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "controller-paks"));
    pak.set_present(4, false);  // ignored
    pak.set_present(1, true);
    EXPECT_EQ(pak.init(1), kOk);
    EXPECT_TRUE(std::filesystem::exists(image_path(1)));
}

TEST(PfsStartUp, OnlyPortZeroIsPresentUnlessForcedAbsent) {
    TempFolder folder;
    int bytes = 0;
    configure_at_start(folder.path());
    ASSERT_NE(emulator(), nullptr);
    EXPECT_EQ(emulator()->init(0), kOk);
    for (int port = 1; port < 4; ++port) {
        EXPECT_EQ(emulator()->init(port), kNoPak) << port;
    }
    // Bit n stands for port n, so this connects ports 1 and 2 and takes the pak out of port 0.
    apply_connected_ports(0b0110);
    EXPECT_EQ(emulator()->init(0), kNoPak);
    // No successful init() comes before this call: an operation loads, and if need be creates, the
    // image by itself.
    EXPECT_EQ(emulator()->free_blocks(1, bytes), kOk);
    EXPECT_EQ(emulator()->init(2), kOk);
    EXPECT_EQ(emulator()->init(3), kNoPak);

    setenv("PHC_PFS_ABSENT", "1", 1);
    configure_at_start(folder.path());
    EXPECT_EQ(emulator()->init(0), kNoPak);
    // The mask names port 0, but the variable still keeps it absent. Once the variable is gone,
    // the next apply_connected_ports() brings the port back without a new start, so the setting is
    // not fixed when the emulator is made.
    apply_connected_ports(0b0011);
    EXPECT_EQ(emulator()->init(0), kNoPak);
    EXPECT_EQ(emulator()->init(1), kOk);
    unsetenv("PHC_PFS_ABSENT");
    apply_connected_ports(0b0001);
    EXPECT_EQ(emulator()->init(0), kOk);
    // Leaves no emulator behind for other tests, since its folder goes away with this one.
    shutdown();
    EXPECT_EQ(emulator(), nullptr);
    apply_connected_ports(0b1111);  // no emulator: nothing happens
}

class TraceTest : public ControllerPakTest {
protected:
    // Runs after the fixture's pak is built, so the tests also rely on the switch being looked up
    // later than construction. TearDown() clears it even when a test stops early.
    void SetUp() override { setenv("PHC_PFS_TRACE", "1", 1); }
    void TearDown() override { unsetenv("PHC_PFS_TRACE"); }
};

TEST_F(TraceTest, OperationsPrintOneLineEach) {
    ::testing::internal::CaptureStderr();
    int file = -1;
    EXPECT_EQ(pak.init(0), kOk);
    EXPECT_EQ(pak.allocate(0, kNoteA, 64, file), kOk);
    std::vector<uint8_t> data(64, 1);
    EXPECT_EQ(pak.read(0, 0, 0, data), kBadData);  // not traced: reads trace on success only
    // Writing only the second block marks the whole note as written, so the read of all 64 bytes
    // that follows succeeds.
    EXPECT_EQ(pak.write(0, 0, 32, std::span(data).first(32)), kOk);
    EXPECT_EQ(pak.read(0, 0, 0, data), kOk);
    EXPECT_EQ(pak.find(0, kNoteB, file), kInvalid);
    EXPECT_EQ(pak.remove(0, kNoteA), kOk);
    EXPECT_EQ(pak.repair_id(0), kOk);  // status 0: returned without a trace
    EXPECT_EQ(pak.init(3), kOk);
    const std::string output = ::testing::internal::GetCapturedStderr();
    const uint32_t hash_b = identity_hash(kNoteB);
    char find_line[96];
    // A failed find is traced, unlike a failed read, with file -1 and the identity that was
    // searched for. Result 5 is kInvalid.
    std::snprintf(find_line, sizeof find_line, "PFS FIND port=1 file=-1 identity=%08x offset=0 length=0 result=5\n",
                  hash_b);
    // Traced ports count from 1, so port 3 shows as 4. The fixed hash of note A pins the result of
    // identity_hash(), while note B's is computed above.
    EXPECT_EQ(output,
              "PFS INIT port=1 file=-1 identity=00000000 offset=0 length=0 result=0\n"
              "PFS ALLOCATE port=1 file=0 identity=f24226f5 offset=0 length=64 result=0\n"
              "PFS WRITE port=1 file=0 identity=f24226f5 offset=32 length=32 result=0\n"
              "PFS READ port=1 file=0 identity=f24226f5 offset=0 length=64 result=0\n" +
                  std::string(find_line) +
                  "PFS DELETE port=1 file=0 identity=f24226f5 offset=0 length=0 result=0\n"
                  "PFS INIT port=4 file=-1 identity=00000000 offset=0 length=0 result=0\n");
}

TEST_F(ControllerPakTest, TraceNeedsTheSwitchSetToOne) {
    // Any value other than "1" is meant to leave tracing off. The checks below are EXPECTs, which
    // do not end the test, so the unsetenv() at the end is reached.
    setenv("PHC_PFS_TRACE", "yes", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(pak.init(0), kOk);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    unsetenv("PHC_PFS_TRACE");
}

}  // namespace
}  // namespace phc::pfs
