/*
 * Gives each test a fresh 64 KiB synthetic ROM and a registered game entry whose digest and
 * internal name match it. The registry and the cartridge image are global, so they are cleared
 * before the entry is registered and again after the test. Tests write the player's file with
 * write_player_rom and expect the accepted copy at stored().
 */
#pragma once
// A registered synthetic game with its config folder in a temporary folder.

#include <gtest/gtest.h>
#include <xxhash.h>

#include <stdexcept>
#include <string>

#include "librelux/src/cartridge/Cartridge.h"
#include "librelux/src/rom/Rom.h"
#include "tests/fixtures/SyntheticRom.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::test {

class RegisteredGame : public ::testing::Test {
protected:
    static constexpr const char* kName = "POWDERHOP CREW";

    void SetUp() override {
        relux::reset_games_for_tests();
        relux::set_rom_contents({});
        rom_ = synthetic_rom(0x10000, kName);
        // Taken from rom_ itself, so a test that changes a byte gets a file the entry refuses.
        entry_.rom_hash = XXH3_64bits(rom_.data(), rom_.size());
        entry_.internal_name = kName;
        entry_.display_name = "Powderhop Crew";
        entry_.game_id = u8"powderhopcrew.n64.us";
        relux::register_config_path(folder_.path() / "config");
        std::filesystem::create_directories(folder_.path() / "config");
        relux::register_game(entry_);
    }
    void TearDown() override {
        relux::reset_games_for_tests();
        relux::set_rom_contents({});
    }

    std::filesystem::path write_player_rom(const std::vector<uint8_t>& bytes, const char* name = "player.rom") {
        const auto path = folder_.path() / name;
        TempFolder::write_file(path, bytes);
        return path;
    }
    std::filesystem::path stored() const { return folder_.path() / "config" / "powderhopcrew.n64.us.z64"; }

    TempFolder folder_;
    std::vector<uint8_t> rom_;
    relux::GameEntry entry_;
};

}  // namespace phc::test
