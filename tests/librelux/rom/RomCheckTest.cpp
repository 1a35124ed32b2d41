// select_rom and the stored copy: byte orders, padding, digest and header-name
// verdicts, atomic storing, and the stored copy's own check and load.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdio>
#include <fstream>

#include "tests/librelux/rom/RomFixture.h"

namespace {

using phc::test::RegisteredGame;
using phc::test::TempFolder;
using relux::RomByteOrder;
using relux::RomValidationError;

using RomCheck = RegisteredGame;

TEST_F(RomCheck, AllThreeByteOrdersAreAcceptedAndStoreTheSameBigEndianCopy) {
    for (size_t x : {size_t{0}, size_t{1}, size_t{3}}) {
        // Without this, a later round could pass on the copy that an earlier one stored.
        std::filesystem::remove(stored());
        const auto file = write_player_rom(phc::test::reorder_rom(rom_, x));
        EXPECT_EQ(relux::select_rom(file, entry_.game_id), RomValidationError::Good) << x;
        EXPECT_EQ(TempFolder::read_file(stored()), rom_) << x;
        // The temporary sibling must be gone once the copy is in place.
        EXPECT_FALSE(std::filesystem::exists(stored().string() + ".temp"));
    }
    // Accepting a ROM does not make it valid; the stored copy's check does.
    EXPECT_FALSE(relux::is_rom_valid(entry_.game_id));
    relux::check_all_stored_roms();
    EXPECT_TRUE(relux::is_rom_valid(entry_.game_id));
}

TEST_F(RomCheck, ByteOrderIsJudgedOnTheFirstFourBytes) {
    struct Case {
        std::vector<uint8_t> bytes;
        RomByteOrder want;
    };
    // The refused starts are near misses: three bytes are too few to judge, 0x41 differs from 0x40
    // in one bit, and 37 80 12 40 has just its first half swapped.
    for (const Case& c :
         {Case{{0x80, 0x37, 0x12, 0x40}, RomByteOrder::BigEndian},
          Case{{0x37, 0x80, 0x40, 0x12}, RomByteOrder::HalfwordSwapped},
          Case{{0x40, 0x12, 0x37, 0x80}, RomByteOrder::WordSwapped}, Case{{0x80, 0x37, 0x12}, RomByteOrder::Invalid},
          Case{{0x80, 0x37, 0x12, 0x41}, RomByteOrder::Invalid}, Case{{0x37, 0x80, 0x12, 0x40}, RomByteOrder::Invalid},
          Case{{0x00, 0x00, 0x00, 0x00}, RomByteOrder::Invalid}}) {
        EXPECT_EQ(relux::check_rom_start(c.bytes), c.want);
    }
}

TEST_F(RomCheck, VerdictsForFilesThatAreNotTheGame) {
    auto other_revision = rom_;
    // A changed bit at 0x5000 alters the digest but not the header name, so the file counts as the
    // right game in another version. The name of other_game differs as well, which makes it
    // IncorrectRom.
    other_revision[0x5000] ^= 1;
    const auto other_game = phc::test::synthetic_rom(0x10000, "SOME OTHER GAME", 2);
    struct Case {
        std::vector<uint8_t> bytes;
        RomValidationError want;
    };
    // Padding turns the three-byte file into 80 37 12 00, which still lacks the 0x40. An empty
    // file gets the same verdict as one that cannot be opened.
    for (const Case& c : {Case{other_revision, RomValidationError::IncorrectVersion},
                          Case{other_game, RomValidationError::IncorrectRom}, Case{{0x80}, RomValidationError::NotARom},
                          Case{{0x80, 0x37, 0x12}, RomValidationError::NotARom},  // padded, then judged
                          Case{{0x12, 0x34, 0x56, 0x78, 0x9A}, RomValidationError::NotARom},
                          Case{{}, RomValidationError::FailedToOpen}}) {
        EXPECT_EQ(relux::select_rom(write_player_rom(c.bytes), entry_.game_id), c.want);
        EXPECT_FALSE(std::filesystem::exists(stored()));
    }
    // The file is the right ROM, so this verdict comes from the unknown id alone.
    EXPECT_EQ(relux::select_rom(write_player_rom(rom_), u8"unknown.game"), RomValidationError::OtherError);
    EXPECT_EQ(relux::select_rom(folder_.path() / "missing.rom", entry_.game_id), RomValidationError::FailedToOpen);
}

TEST_F(RomCheck, EmptyInternalNameMakesEveryMismatchAnotherVersion) {
    // A repeated id keeps its first entry, so the registry has to be emptied before the entry
    // without an internal name can take effect.
    relux::reset_games_for_tests();
    relux::register_config_path(folder_.path() / "config");
    entry_.internal_name.clear();
    relux::register_game(entry_);
    const auto other_game = phc::test::synthetic_rom(0x1000, "SOME OTHER GAME", 2);
    EXPECT_EQ(relux::select_rom(write_player_rom(other_game), entry_.game_id), RomValidationError::IncorrectVersion);
}

TEST_F(RomCheck, ImageIsPaddedToWholeWordsBeforeHashing) {
    // A 5-byte big-endian image is hashed as 8 bytes, the last three zero.
    const std::vector<uint8_t> five = {0x80, 0x37, 0x12, 0x40, 0x99};
    const std::vector<uint8_t> padded = {0x80, 0x37, 0x12, 0x40, 0x99, 0, 0, 0};
    relux::reset_games_for_tests();
    relux::register_config_path(folder_.path() / "config");
    // The digest covers all eight bytes, so Good is possible only if select_rom pads before it
    // hashes.
    entry_.rom_hash = XXH3_64bits(padded.data(), padded.size());
    relux::register_game(entry_);
    EXPECT_EQ(relux::select_rom(write_player_rom(five), entry_.game_id), RomValidationError::Good);
    EXPECT_EQ(TempFolder::read_file(stored()), padded);
}

TEST_F(RomCheck, UnwritableStoreIsNotReportedGoodAndKeepsTheOldCopy) {
    // SetUp creates just "config", so this folder does not exist and there is nowhere to put the
    // copy.
    relux::register_config_path(folder_.path() / "no-such-folder");
    EXPECT_EQ(relux::select_rom(write_player_rom(rom_), entry_.game_id), RomValidationError::FailedToStore);
    // A store that fails part-way leaves a previous copy whole.
    relux::register_config_path(folder_.path() / "config");
    ASSERT_EQ(relux::select_rom(write_player_rom(rom_), entry_.game_id), RomValidationError::Good);
    // Root may write whatever the mode bits say, so for uid 0 the store would succeed and the case
    // is left out.
    if (::geteuid() != 0) {
        // Mode 0555 leaves the folder readable but lets no file be created or renamed in it, so
        // the store fails and the copy made just before must survive. The mode goes back to 0755
        // so that the folder's files can be removed again.
        ASSERT_EQ(::chmod((folder_.path() / "config").c_str(), 0555), 0);
        EXPECT_EQ(relux::select_rom(write_player_rom(rom_), entry_.game_id), RomValidationError::FailedToStore);
        ::chmod((folder_.path() / "config").c_str(), 0755);
        EXPECT_EQ(TempFolder::read_file(stored()), rom_);
    }
}

TEST_F(RomCheck, FilesOverTheSizeCapAreRefusedBeforeTheyAreRead) {
    const auto big = folder_.path() / "big.rom";
    {
        std::ofstream out(big, std::ios::binary);
        // Starts with the first four bytes of a good ROM, so the refusal cannot be put down to an
        // unknown byte order.
        out.write(reinterpret_cast<const char*>(rom_.data()), 4);
    }
    std::filesystem::resize_file(big, relux::kMaxRomSize + 4);  // sparse
    EXPECT_TRUE(relux::read_whole_file(big).empty());
    EXPECT_EQ(relux::select_rom(big, entry_.game_id), RomValidationError::FailedToOpen);
    // The same file cut to 64 bytes is read in full, which leaves its size as the one reason for
    // the refusal.
    std::filesystem::resize_file(big, 64);
    EXPECT_EQ(relux::read_whole_file(big).size(), 64u);
}

TEST_F(RomCheck, LoadingTheStoredCopyFillsTheCartridgeImageOnlyWhenItMatches) {
    EXPECT_FALSE(relux::load_stored_rom(entry_.game_id));  // nothing stored yet
    EXPECT_FALSE(relux::is_rom_loaded());
    // The player's file is in another byte order, yet the loaded image must equal rom_, because
    // loading takes the big-endian stored copy.
    ASSERT_EQ(relux::select_rom(write_player_rom(phc::test::reorder_rom(rom_, 1)), entry_.game_id),
              RomValidationError::Good);
    ASSERT_TRUE(relux::load_stored_rom(entry_.game_id));
    EXPECT_TRUE(std::equal(relux::get_rom().begin(), relux::get_rom().end(), rom_.begin(), rom_.end()));

    // A damaged stored copy is deleted, fails the check and is not loaded.
    relux::set_rom_contents({});
    // The image was emptied just above, or is_rom_loaded() would still be true from the good copy.
    // One inverted byte is enough to change the digest.
    auto damaged = rom_;
    damaged[100] ^= 0xFF;
    TempFolder::write_file(stored(), damaged);
    EXPECT_FALSE(relux::load_stored_rom(entry_.game_id));
    EXPECT_FALSE(relux::is_rom_loaded());
    EXPECT_FALSE(std::filesystem::exists(stored()));
    // Written again because the failed load deleted it; check_stored_rom must delete a damaged
    // copy too.
    TempFolder::write_file(stored(), damaged);
    EXPECT_FALSE(relux::check_stored_rom(entry_));
    EXPECT_FALSE(std::filesystem::exists(stored()));
    // No stored copy is left by now, and the full check must not call the game valid without one.
    relux::check_all_stored_roms();
    EXPECT_FALSE(relux::is_rom_valid(entry_.game_id));
    EXPECT_FALSE(relux::load_stored_rom(u8"unknown.game"));
}

#ifdef PHC_XXHSUM
TEST_F(RomCheck, DigestAgreesWithXxhsum) {
    // XXH3 handles inputs of up to 240 bytes differently from longer ones. Sizes 4 and 240 cover
    // the short side, 65536 and 36116 the long one.
    for (size_t size : {size_t{4}, size_t{240}, size_t{0x10000}, size_t{0x2345 * 4}}) {
        const auto rom = phc::test::synthetic_rom(size, kName, static_cast<uint8_t>(size));
        const auto file = write_player_rom(rom, "digest.rom");
        std::string command = PHC_XXHSUM;
        command += " -H3 ";
        command += file.string();
        std::FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[512] = {};
        ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
        ::pclose(pipe);
        const std::string text = line;
        // The digest follows the last "= " of the line. Searching from the end keeps the same
        // characters inside the file's path from being taken for it.
        const size_t equals = text.rfind("= ");
        ASSERT_NE(equals, std::string::npos) << text;
        const uint64_t digest = std::stoull(text.substr(equals + 2), nullptr, 16);
        EXPECT_TRUE(relux::check_hash(rom, digest)) << size;
        // A flipped bit must be refused, so a check that accepts whatever it is given cannot pass.
        EXPECT_FALSE(relux::check_hash(rom, digest ^ 1)) << size;
    }
}
#endif

}  // namespace
