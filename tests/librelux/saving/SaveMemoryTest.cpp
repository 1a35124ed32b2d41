// The save buffer and its file: sizes, paths, loading with the ".bak" fallback
// and a zero tail, writing, and the guest and host access functions.

#include "librelux/src/saving/Saving.h"

#include <gtest/gtest.h>

#include "librelux/src/files/Files.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/TempFolder.h"

namespace relux::saving {
namespace {

using phc::test::TempFolder;

// Gives each test its own folder as the config path and its own SaveContext. The hooks supply a
// fixed game name and collect message texts in a list, so a test can check both that a message
// came and that none did. The third hook, which tells the saving thread that the program is
// ending, stays empty because these tests run without that thread.
class SaveMemory : public ::testing::Test {
protected:
    void SetUp() override {
        relux::register_config_path(folder.path());
        context.set_hooks({[] { return std::u8string(u8"powderhopcrew.n64.us"); },
                           [this](const char* text) { messages.emplace_back(text); },
                           {}});
    }
    std::filesystem::path save_file(const char* name = "powderhopcrew.n64.us.bin") const {
        return folder / "saves" / name;
    }
    // Sizes the buffer and points it at the game's file without a thread.
    void open_game(SaveType type) {
        // The type is set before init_saving because the buffer gets its size from it.
        context.set_save_type(type);
        ASSERT_TRUE(context.set_save_file_path(u8"", u8"powderhopcrew.n64.us"));
        context.init_saving(nullptr);
        // Joining at once ends the saving thread. From here on a file is written only when the
        // test itself calls update_save_file or change_save_file, which makes the write counts and
        // file contents exact.
        context.join_saving_thread();
    }
    TempFolder folder;
    SaveContext context;
    std::vector<std::string> messages;
};

TEST(SaveSize, EachTypeHasItsBufferSize) {
    EXPECT_EQ(get_save_size(SaveType::None), 0u);
    // The EEPROM names count bits and the sizes count bytes: 4 Kbit is 4096 / 8 = 512 bytes, and
    // 16 Kbit is 2048.
    EXPECT_EQ(get_save_size(SaveType::Eeprom4Kbit), 512u);
    EXPECT_EQ(get_save_size(SaveType::Eeprom16Kbit), 2048u);
    EXPECT_EQ(get_save_size(SaveType::Sram), 32768u);
    EXPECT_EQ(get_save_size(SaveType::FlashRam), 131072u);
    // AnyType must have room for the largest kind, so it shares the FlashRam size.
    EXPECT_EQ(get_save_size(SaveType::AnyType), 131072u);
    // A number that names no save type gives 0, like None, so no buffer is made for it.
    EXPECT_EQ(get_save_size(static_cast<SaveType>(6)), 0u);
}

TEST(SaveSize, AllowedKindsFollowTheRuntimesSaveType) {
    const struct {
        SaveType type;
        bool eeprom, sram, flash;
    } cases[] = {
        {SaveType::None, false, false, false},        {SaveType::Eeprom4Kbit, true, false, false},
        {SaveType::Eeprom16Kbit, true, false, false}, {SaveType::Sram, false, true, false},
        {SaveType::FlashRam, false, false, true},     {SaveType::AnyType, true, true, true},
    };
    for (const auto& c : cases) {
        set_save_type(c.type);
        EXPECT_EQ(relux::get_save_type(), c.type);
        EXPECT_EQ(relux::eeprom_allowed(), c.eeprom);
        EXPECT_EQ(relux::sram_allowed(), c.sram);
        EXPECT_EQ(relux::flashram_allowed(), c.flash);
    }
    // The type set through the free function belongs to the whole process. Without this reset,
    // later tests would start with AnyType, the last case of the table.
    set_save_type(SaveType::None);
}

TEST_F(SaveMemory, PathLiesInSavesWithAnOptionalSubfolder) {
    ASSERT_TRUE(context.set_save_file_path(u8"", u8"powderhopcrew.n64.us"));
    EXPECT_EQ(context.get_save_file_path(), save_file());
    ASSERT_TRUE(context.set_save_file_path(u8"snow_mod", u8"slot1"));
    EXPECT_EQ(context.get_save_file_path(), folder / "saves" / "snow_mod" / "slot1.bin");
    // Four refused inputs: a name that climbs out of the folder, a subfolder that does so, a
    // subfolder with a separator in it, and an empty name.
    for (const auto& [sub, name] : std::vector<std::pair<std::u8string, std::u8string>>{
             {u8"", u8"../../escape"}, {u8"..", u8"slot"}, {u8"a/b", u8"slot"}, {u8"", u8""}}) {
        EXPECT_FALSE(context.set_save_file_path(sub, name));
    }
    // A refused path must leave the last accepted one in force.
    EXPECT_EQ(context.get_save_file_path(), folder / "saves" / "snow_mod" / "slot1.bin");
}

TEST_F(SaveMemory, NoSaveTypeMakesTheFolderAndAnEmptyBuffer) {
    open_game(SaveType::None);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "saves"));
    EXPECT_TRUE(context.copy_buffer().empty());
    EXPECT_FALSE(std::filesystem::exists(save_file())) << "nothing signalled, nothing written";
    EXPECT_TRUE(messages.empty());
}

TEST_F(SaveMemory, SwitchingFilesPrefersACompleteCopyAndZeroesWhatAFileLacks) {
    // 0xAA is neither zero nor a fill byte of any file below, so a byte left over from the
    // previous save cannot pass for loaded data.
    const std::vector<unsigned char> previous(512, 0xAA);
    // A file is complete here when it has at least the buffer's 512 bytes; of 600 bytes only the
    // first 512 are used. A short target gives way to a complete backup, but 100 bytes of target
    // win over 50 bytes of backup. In that case bytes 0 to 99 come from the target and 100 to 511
    // must be zero.
    const struct Case {
        const char* label;
        std::optional<std::string> target, backup;
        std::size_t expected_prefix;  // leading bytes equal to fill; the rest zero
        unsigned char fill;
    } cases[] = {
        {"complete target", std::string(512, '\x11'), std::string(512, '\x22'), 512, 0x11},
        {"longer target, no backup", std::string(600, '\x11'), std::nullopt, 512, 0x11},
        {"short target, complete backup", std::string(100, '\x11'), std::string(512, '\x22'), 512, 0x22},
        {"short target alone", std::string(100, '\x11'), std::nullopt, 100, 0x11},
        {"short target, short backup", std::string(100, '\x11'), std::string(50, '\x22'), 100, 0x11},
        {"only a backup", std::nullopt, std::string(512, '\x22'), 512, 0x22},
        {"nothing", std::nullopt, std::nullopt, 0, 0},
    };
    open_game(SaveType::Eeprom4Kbit);
    int n = 0;
    for (const Case& c : cases) {
        // Each case has a file name of its own, so a target or backup from an earlier case cannot
        // be picked up.
        const std::string name = "case" + std::to_string(n++);
        const auto path = folder / "saves" / (name + ".bin");
        // An empty optional means that the file does not exist at all, which is not the same as a
        // file of zero length.
        if (c.target)
            TempFolder::write_text(path, *c.target);
        if (c.backup)
            TempFolder::write_text(relux::files::backup_path(path), *c.backup);
        // This also marks the old save as changed, so the switch first writes these bytes to the
        // file of the previous case, which has already been checked.
        context.save_write_ptr(previous.data(), 0, 512);  // the previous save's content
        ASSERT_TRUE(context.change_save_file(u8"", std::u8string(name.begin(), name.end())));
        const std::vector<uint8_t> buffer = context.copy_buffer();
        ASSERT_EQ(buffer.size(), 512u) << c.label;
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            const unsigned char expected = i < c.expected_prefix ? c.fill : 0;
            ASSERT_EQ(buffer[i], expected) << c.label << " at byte " << i;
        }
    }
    // A missing or short file is a normal start and shows the player nothing.
    EXPECT_TRUE(messages.empty());
}

TEST_F(SaveMemory, SwitchWithoutSavingThreadWritesTheOldFileFirst) {
    open_game(SaveType::Eeprom4Kbit);
    const std::vector<unsigned char> bytes = {1, 2, 3, 4};
    // Offset 508 plus 4 bytes ends exactly at 512, so the last byte of the buffer is covered too.
    context.save_write_ptr(bytes.data(), 508, 4);
    // No thread is there to take the pending change, so the switch has to write the old file
    // itself before it loads the new one.
    ASSERT_TRUE(context.change_save_file(u8"snow_mod", u8"slot"));
    const auto old_file = TempFolder::read_file(save_file());
    ASSERT_EQ(old_file.size(), 512u);
    EXPECT_EQ(std::vector<unsigned char>(old_file.end() - 4, old_file.end()), bytes);
    EXPECT_EQ(context.get_save_file_path(), folder / "saves" / "snow_mod" / "slot.bin");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "saves" / "snow_mod"));
    // The new file does not exist yet, so the whole buffer reads as zero, the four bytes at its
    // end included.
    EXPECT_EQ(context.copy_buffer(), std::vector<uint8_t>(512, 0));
    EXPECT_FALSE(context.change_save_file(u8"", u8"../../outside"));
    EXPECT_EQ(context.get_save_file_path(), folder / "saves" / "snow_mod" / "slot.bin");
}

TEST_F(SaveMemory, WritingReplacesTheFileAndKeepsTheOldOneAsBackup) {
    open_game(SaveType::Eeprom4Kbit);
    context.save_clear(0, 512, 0x5A);
    ASSERT_TRUE(context.update_save_file());
    // Only bytes 0 to 15 change. Byte 15 is the last new one and byte 16 the first old one, while
    // the backup must still hold the complete first version.
    context.save_clear(0, 16, 0x01);
    ASSERT_TRUE(context.update_save_file());
    const auto target = TempFolder::read_file(save_file());
    const auto backup = TempFolder::read_file(relux::files::backup_path(save_file()));
    ASSERT_EQ(target.size(), 512u);
    EXPECT_EQ(target[15], 0x01);
    EXPECT_EQ(target[16], 0x5A);
    EXPECT_EQ(backup, std::vector<unsigned char>(512, 0x5A));
    EXPECT_EQ(context.file_write_count(), 2u);
}

TEST_F(SaveMemory, UnwritableFileShowsTheMessageAndKeepsTheBuffer) {
    open_game(SaveType::Eeprom4Kbit);
    // A folder with the name of the temporary file keeps that file from being opened, which makes
    // the write fail on any platform.
    std::filesystem::create_directories(relux::files::temp_path(save_file()));  // blocks ".temp"
    context.save_clear(0, 512, 0x77);
    EXPECT_FALSE(context.update_save_file());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], kSaveWriteFailedMessage);
    EXPECT_EQ(context.copy_buffer(), std::vector<uint8_t>(512, 0x77));
    // The folder is empty, so a plain remove clears the way.
    std::filesystem::remove(relux::files::temp_path(save_file()));
    EXPECT_TRUE(context.update_save_file()) << "the next write tries again";
}

TEST_F(SaveMemory, GuestCopiesUseGuestByteOrderAndStayInsideTheBuffer) {
    phc::test::GuestRdram ram;
    open_game(SaveType::Eeprom4Kbit);
    // The five bytes start at an odd address and run across the word boundary at 0x80100004, so a
    // copy that got the order of bytes within a word wrong would show.
    ram.set_bytes(0x80100001, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4});
    context.save_write(ram.rdram(), static_cast<int32_t>(0x80100001u), 10, 5);
    std::vector<uint8_t> buffer = context.copy_buffer();
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 10, buffer.begin() + 15),
              (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA4}));

    context.save_write(ram.rdram(), static_cast<int32_t>(0x80100001u), 510, 5);  // 2 bytes fit
    buffer = context.copy_buffer();
    EXPECT_EQ(buffer.size(), 512u);
    EXPECT_EQ(buffer[510], 0xA0);
    EXPECT_EQ(buffer[511], 0xA1);

    // The 0xEE fill proves that the read really stores zeros past the end and does not just leave
    // those bytes alone.
    ram.set_bytes(0x80200000, std::vector<uint8_t>(8, 0xEE));
    // Offsets 509 to 511 give three bytes: 0, which was never written, then 0xA0 and 0xA1. The
    // other five lie past the end.
    context.save_read(ram.rdram(), static_cast<int32_t>(0x80200000u), 509, 8);
    EXPECT_EQ(ram.bytes(0x80200000, 8), (std::vector<uint8_t>{0, 0xA0, 0xA1, 0, 0, 0, 0, 0}))
        << "past the end reads zero";

    // A guest range outside memory is refused before anything changes.
    EXPECT_THROW(context.save_write(ram.rdram(), static_cast<int32_t>(0x9FFFFFFEu), 0, 4), phc::guest::MemoryFault);
    EXPECT_THROW(context.save_read(ram.rdram(), 0x10, 0, 4), phc::guest::MemoryFault);
    // Neither refused call may have touched the buffer.
    EXPECT_EQ(context.copy_buffer(), buffer);

    const std::vector<unsigned char> host = {9, 8, 7};
    context.save_write_ptr(host.data(), 600, 3);  // wholly past the end
    // Only offset 511 lies inside; the other three bytes of the range are dropped and the buffer
    // does not grow.
    context.save_clear(511, 4, 0x33);
    buffer = context.copy_buffer();
    EXPECT_EQ(buffer.size(), 512u);
    EXPECT_EQ(buffer[511], 0x33);
}

}  // namespace
}  // namespace relux::saving
