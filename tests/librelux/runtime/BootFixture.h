#pragma once
// A registered synthetic game whose stored ROM copy lies in a temporary
// configuration folder, for tests of the boot. The ROM's boot code (ROM offset
// 0x1000 on) is a deterministic pattern, so the copy in guest memory can be
// compared byte for byte.

#include <gtest/gtest.h>
#include <xxhash.h>

#include <string>
#include <vector>

#include "corevisor/src/threads/Threads.h"
#include "execution/guest/GuestMemory.h"
#include "librelux/src/cartridge/Cartridge.h"
#include "librelux/src/heap/Heap.h"
#include "librelux/src/overlays/Overlays.h"
#include "librelux/src/rom/Rom.h"
#include "librelux/src/runtime/Runtime.h"
#include "librelux/src/saving/Saving.h"
#include "tests/fixtures/SyntheticRom.h"
#include "tests/fixtures/TempFolder.h"

namespace phc::test {

inline constexpr const char* kBootGameName = "SYNTHETIC BOOT";
inline const std::u8string kBootGameId = u8"synthetic.boot.test";

// The game's ROM (larger than the 1 MiB of boot code plus its offset) and an
// entry for it with the given entry function.
inline relux::GameEntry boot_game_entry(const std::vector<uint8_t>& rom, relux::GameFunction entrypoint) {
    relux::GameEntry entry;
    entry.rom_hash = XXH3_64bits(rom.data(), rom.size());
    entry.internal_name = kBootGameName;
    entry.display_name = "Synthetic Boot";
    entry.game_id = kBootGameId;
    entry.entrypoint = entrypoint;
    return entry;
}

inline std::vector<uint8_t> boot_game_rom() { return synthetic_rom(0x101000 + 0x2000, kBootGameName, 7); }

// Resets every piece of runtime state the boot touches.
inline void reset_boot_state() {
    relux::reset_runtime_for_tests();
    relux::reset_games_for_tests();
    relux::reset_heap_for_tests();
    relux::overlays::reset_for_tests();
    relux::set_rom_contents({});
    relux::saving::set_save_type(relux::SaveType::None);
}

// Stores the image as the game's stored copy in the configuration folder.
inline void store_rom_copy(const std::filesystem::path& config, const std::vector<uint8_t>& rom) {
    TempFolder::write_file(config / (std::u8string(kBootGameId) + u8".z64"), rom);
}

}  // namespace phc::test
