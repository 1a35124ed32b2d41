// do_dma and do_rom_read: byte placement, reads past the image, completions for
// every request, ROM writes, unknown regions and the SRAM range.
#include <gtest/gtest.h>

#include <cstring>

#include "librelux/src/files/Files.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/librelux/cartridge/CartridgeFixture.h"

namespace {

using phc::test::Cartridge;
using phc::test::FatalExit;
using phc::test::g_last_message_box;
using phc::test::TempFolder;

using CartridgeDma = Cartridge;

// RDRAM holds each guest byte at its offset XOR 3, which is why the expected host positions run
// backwards: guest offset 0x100001 lands at 0x100002, 0x100002 at 0x100001 and 0x100003 at
// 0x100000. Both the start and the length are odd, so a copy that moved whole words would misplace
// bytes or spill over.
TEST_F(CartridgeDma, OddAddressAndLengthPlaceEveryByteAtItsOwnSwizzledPosition) {
    relux::do_rom_read(ram_.rdram(), 0xFFFFFFFF80100001ull, 0x10000010u, 3);
    EXPECT_EQ(ram_.rdram()[0x100002], rom_[0x10]);
    EXPECT_EQ(ram_.rdram()[0x100001], rom_[0x11]);
    EXPECT_EQ(ram_.rdram()[0x100000], rom_[0x12]);
    // Host byte 0x100003 is guest byte 0x80100000, the one just before the destination.
    EXPECT_EQ(ram_.rdram()[0x100003], 0);  // untouched
    EXPECT_EQ(ram_.bytes(0x80100001u, 3), std::vector<uint8_t>(rom_.begin() + 0x10, rom_.begin() + 0x13));
}

// A guest that waits on its queue would hang if an empty transfer sent no message, so the
// completion is expected even though the marker word stays as it was.
TEST_F(CartridgeDma, ZeroLengthCopiesNothingAndStillCompletes) {
    ram_.set_u32(0x80100000u, 0x11223344u);
    relux::do_dma(ram_.rdram(), kQueue, 0xFFFFFFFF80100000ull, 0x10000000u, 0, 0);
    EXPECT_EQ(ram_.u32(0x80100000u), 0x11223344u);
    EXPECT_EQ(completions(), std::vector<uint32_t>{0});
}

TEST_F(CartridgeDma, ReadCopiesTheImageAndTheCompletionComesAfterTheData) {
    relux::do_dma(ram_.rdram(), kQueue, 0xFFFFFFFF80100000ull, 0x10000100u, 0x400, 0);
    EXPECT_EQ(ram_.bytes(0x80100000u, 0x400), std::vector<uint8_t>(rom_.begin() + 0x100, rom_.begin() + 0x500));
    EXPECT_EQ(completions(), std::vector<uint32_t>{0});
}

// The image is 0x2000 bytes long, so a read at 0x10001FF0 gets 0x10 bytes from it and 0x10 zeros,
// while one at 0x10002000 starts exactly at its end and gets zeros alone. The last case adds 0x10
// to 0xFFFFFFF8, which wraps to 8 in 32 bits, so a bounds check on the plain sum would take it for
// a small address.
TEST_F(CartridgeDma, BytesPastTheImageReadAsZeroAndOutOfImageRequestsStillComplete) {
    struct Case {
        uint32_t physical;
        uint32_t size;
        uint32_t inside;  // leading bytes that come from the image
    };
    for (const Case& c : {Case{0x10001FF0u, 0x20, 0x10}, Case{0x10002000u, 0x10, 0}, Case{0x1FFFFFF0u, 0x10, 0},
                          Case{0xFFFFFFF8u, 0x10, 0}}) {
        // Filling the destination with 0xAA shows that the zeros are written by the transfer and
        // are not left over from fresh memory or the previous case.
        for (uint32_t i = 0; i < c.size; ++i) {
            ram_.set_u8(0x80100000u + i, 0xAA);
        }
        relux::do_dma(ram_.rdram(), kQueue, 0xFFFFFFFF80100000ull, c.physical, c.size, 0);
        const auto got = ram_.bytes(0x80100000u, c.size);
        for (uint32_t i = 0; i < c.size; ++i) {
            const uint8_t want = i < c.inside ? rom_[c.physical - 0x10000000u + i] : 0;
            EXPECT_EQ(got[i], want) << std::hex << c.physical << " byte " << i;
        }
        // Draining the queue inside the loop ties each completion to its own request.
        EXPECT_EQ(completions(), std::vector<uint32_t>{0}) << std::hex << c.physical;
    }
}

// The first range begins two bytes below 0xA0000000 and runs across it; the second lies below
// 0x80000000. Both ROM offsets are valid, so the fault can come from the guest side alone.
TEST_F(CartridgeDma, GuestRangeOutsideRdramIsAMemoryFault) {
    EXPECT_THROW(relux::do_rom_read(ram_.rdram(), 0xFFFFFFFF9FFFFFFEull, 0x10000000u, 4), phc::guest::MemoryFault);
    EXPECT_THROW(relux::do_rom_read(ram_.rdram(), 0x40000000ull, 0x10000000u, 4), phc::guest::MemoryFault);
}

// The two refusals differ: a ROM write throws and posts no completion, while an unknown region
// logs a warning, moves no data and still answers in both directions.
TEST_F(CartridgeDma, RomWritesThrowAndUnknownRegionsWarnButComplete) {
    try {
        relux::do_dma(ram_.rdram(), kQueue, 0xFFFFFFFF80100000ull, 0x10000000u, 4, 1);
        FAIL() << "ROM write accepted";
    } catch (const std::runtime_error& error) {
        // FatalExit also derives from std::runtime_error and would land in this handler, carrying
        // a function name as its text. Comparing the message tells the plain exception from a
        // fatal exit.
        EXPECT_STREQ(error.what(), "ROM DMA write unimplemented");
    }
    EXPECT_TRUE(completions().empty());
    ram_.set_u32(0x80100000u, 0x55555555u);
    testing::internal::CaptureStderr();
    relux::do_dma(ram_.rdram(), kQueue, 0xFFFFFFFF80100000ull, 0x04000000u, 4, 0);
    relux::do_dma(ram_.rdram(), kQueue, 0xFFFFFFFF80100000ull, 0x04000000u, 4, 1);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("[WARN] PI DMA read from unknown region, phys address 0x04000000\n"), std::string::npos);
    EXPECT_NE(warnings.find("[WARN] PI DMA write to unknown region, phys address 0x04000000\n"), std::string::npos);
    EXPECT_EQ(ram_.u32(0x80100000u), 0x55555555u);
    EXPECT_EQ(completions(), (std::vector<uint32_t>{0, 0}));
}

// Having some save type is not enough: EEPROM and flash are refused in the same way as none, for
// reads and for writes.
TEST_F(CartridgeDma, SramWithoutAnSramSaveTypeEndsTheProgram) {
    for (relux::SaveType type : {relux::SaveType::None, relux::SaveType::Eeprom4Kbit, relux::SaveType::FlashRam}) {
        relux::saving::set_save_type(type);
        for (uint32_t direction : {0u, 1u}) {
            // Clearing the text on each pass keeps a message from the previous one from satisfying
            // the check below.
            g_last_message_box.clear();
            EXPECT_THROW(relux::do_dma(ram_.rdram(), kQueue, 0xFFFFFFFF80100000ull, 0x08000000u, 4, direction),
                         FatalExit);
            EXPECT_EQ(g_last_message_box, "Attempted to use SRAM saving with other save type");
        }
    }
}

TEST_F(CartridgeDma, SramTransfersReachTheSaveBufferWithinItsBounds) {
    phc::test::TempFolder folder;
    relux::register_config_path(folder.path());
    relux::saving::set_save_type(relux::SaveType::Sram);
    // The name returned by the first hook becomes the save file's name, and the config path set
    // above becomes its parent folder; the file check at the end depends on both.
    relux::saving::set_hooks({[] { return std::u8string(u8"cartsram"); }, nullptr, [] { return false; }});
    relux::saving::init_saving(ram_.rdram());

    ram_.set_bytes(0x80100001u, {1, 2, 3, 4, 5});
    // Device address 0x08000011 is buffer offset 0x11, so five bytes fill 0x11 to 0x15. The read
    // below starts one byte later, at 0x12, and so returns 2, 3, 4. Odd addresses on both sides
    // check the byte order of the two directions separately.
    relux::do_dma(ram_.rdram(), kQueue, 0xFFFFFFFF80100001ull, 0x08000011u, 5, 1);
    const std::vector<uint8_t> buffer = relux::saving::save_context().copy_buffer();
    ASSERT_EQ(buffer.size(), 0x8000u);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 0x11, buffer.begin() + 0x16),
              (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    relux::do_dma(ram_.rdram(), kQueue, 0xFFFFFFFF80200003ull, 0x08000012u, 3, 0);
    EXPECT_EQ(ram_.bytes(0x80200003u, 3), (std::vector<uint8_t>{2, 3, 4}));

    // A transfer running past the 32 KiB buffer: the write drops the rest, the
    // read gives zero for it, and nothing outside the buffer is touched.
    ram_.set_bytes(0x80100000u, {9, 9, 9, 9});
    // Offset 0x7FFE plus 4 ends at 0x8002, so two bytes fit and two fall outside.
    relux::do_dma(ram_.rdram(), kQueue, 0xFFFFFFFF80100000ull, 0x08007FFEu, 4, 1);
    // The sevens make sure that the two trailing zeros come from the read itself.
    ram_.set_bytes(0x80300000u, {7, 7, 7, 7});
    relux::do_dma(ram_.rdram(), kQueue, 0xFFFFFFFF80300000ull, 0x08007FFEu, 4, 0);
    EXPECT_EQ(ram_.bytes(0x80300000u, 4), (std::vector<uint8_t>{9, 9, 0, 0}));
    EXPECT_EQ(relux::saving::save_context().copy_buffer().size(), 0x8000u);
    // Four transfers were made without draining the queue, which has room for eight messages, so
    // their replies arrive together here.
    EXPECT_EQ(completions(), (std::vector<uint32_t>{0, 0, 0, 0}));

    // The file is written by the saving thread, so it has to be joined before the file can be
    // compared with the buffer.
    relux::saving::join_saving_thread();
    EXPECT_EQ(TempFolder::read_file(folder / "saves" / "cartsram.bin"), relux::saving::save_context().copy_buffer());
    // The fixture's TearDown resets neither the hooks nor the config path. Left in place, they
    // would carry this test's save name and temporary folder into later tests.
    relux::saving::set_hooks({});
    relux::register_config_path({});
}

TEST_F(CartridgeDma, ImageIsReplacedWhole) {
    EXPECT_TRUE(relux::is_rom_loaded());
    EXPECT_EQ(relux::get_rom().size(), 0x2000u);
    // Three bytes replace 0x2000, and the size must follow: nothing of the old image remains
    // behind the new one. An empty image counts as no ROM loaded.
    relux::set_rom_contents({9, 8, 7});
    ASSERT_EQ(relux::get_rom().size(), 3u);
    EXPECT_EQ(relux::get_rom()[0], 9);
    relux::set_rom_contents({});
    EXPECT_FALSE(relux::is_rom_loaded());
}

}  // namespace
