#pragma once
// The games the runtime can run, the check of the player's ROM against the
// supported image's XXH3-64 digest, the stored big-endian copy in the
// configuration folder, and the version record. The game table is filled once
// at start-up, before relux::start; readers take no lock.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "execution/guest/Context.h"
#include "librelux/src/files/Files.h"
#include "librelux/src/overlays/Overlays.h"
#include "librelux/src/saving/Saving.h"

// What supported_rom_digest() reads (0: none): the build's digest, defined
// weakly, so that a program linked from the same objects may give its own.
extern "C" const uint64_t phc_supported_rom_xxh3;

namespace relux {

using GameFunction = void (*)(uint8_t* rdram, relux_context* ctx);

// One supported game.
struct GameEntry {
    uint64_t rom_hash = 0;      // XXH3-64 (seed 0) of the accepted big-endian image
    std::string internal_name;  // header name at ROM offset 0x20
    std::string display_name;   // must not be empty
    std::u8string game_id;      // names the stored copy and the save file
    std::string mod_game_id;    // empty: the game takes no mods
    SaveType save_type = SaveType::None;
    std::span<const uint8_t> launcher_data;
    bool enabled = true;
    std::vector<uint8_t> (*decompression_routine)(std::span<const uint8_t> rom) = nullptr;
    bool has_compressed_code = false;
    uint64_t entrypoint_address = 0xFFFFFFFF80000400ull;
    GameFunction entrypoint = nullptr;
    GameFunction thread_start_callback = nullptr;
    GameFunction pre_boot_callback = nullptr;

    std::u8string stored_filename() const { return game_id + u8".z64"; }
};

enum class RomValidationError : uint32_t {
    Good = 0,
    FailedToOpen = 1,  // unreadable, empty, or larger than kMaxRomSize
    NotARom = 2,
    IncorrectRom = 3,
    NotYet = 4,  // never returned by select_rom
    IncorrectVersion = 5,
    OtherError = 6,     // no game under that id
    FailedToStore = 7,  // the image matched but its stored copy could not be written
};
// The value's name, for "ROM validation: %s\n".
const char* rom_validation_error_name(RomValidationError error);

enum class RomByteOrder : uint32_t { BigEndian = 0, WordSwapped = 1, HalfwordSwapped = 2, Invalid = 3 };

// ROM files are read whole; anything larger than this is refused before reading.
inline constexpr uintmax_t kMaxRomSize = 64ull * 1024 * 1024;

// A program or mod version.
struct Version {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    std::string suffix;

    Version() = default;
    Version(int32_t major_value, int32_t minor_value, int32_t patch_value, std::string suffix_value)
        : major(major_value), minor(minor_value), patch(patch_value), suffix(std::move(suffix_value)) {}
    // "major.minor.patch" followed by the suffix unchanged.
    std::string to_string() const;
    // Parses "a.b.c" with each part 0..65535 and an optional suffix starting with
    // '-' or '+'; false (out untouched) for anything else.
    static bool from_string(const std::string& text, Version& out);
    bool operator==(const Version&) const = default;
};

// Adds a copy of the entry under its game id (a repeated id keeps the first
// entry) and hands a non-empty mod game id to the mod registrar. An empty
// display name ends the program through the error hooks. Always true.
bool register_game(const GameEntry& entry);
// The registered entry for an id, or null.
const GameEntry* find_game(const std::u8string& game_id);

// Checks the player's ROM file and, when it is the registered game's image,
// stores its big-endian copy as config path / "<game id>.z64", replacing any
// old copy atomically. Good only when the copy is on disk.
RomValidationError select_rom(const std::filesystem::path& path, const std::u8string& game_id);
// Whether the stored copy passed check_all_stored_roms (or the start's check).
bool is_rom_valid(const std::u8string& game_id);
// Checks every registered game's stored copy; good ones become valid, bad
// ones are deleted.
void check_all_stored_roms();
// Loads the stored copy as the cartridge image; false (image unchanged, bad
// copy deleted) when it is missing or does not match.
bool load_stored_rom(const std::u8string& game_id);

void set_project_version(const Version& version);
const Version& get_project_version();

// Where registration's fatal condition ends the process; the runtime start
// installs the OS layer's message box and quick exit.
void set_game_error_hooks(const overlays::ErrorHooks& hooks);

// Where registration hands a non-empty mod game id; the mod manager installs it.
void set_mod_game_registrar(void (*registrar)(const std::string& mod_game_id));

// The supported ROM's digest set at build time (PHC_SUPPORTED_ROM_XXH3), or
// none when the build was configured without it.
std::optional<uint64_t> supported_rom_digest();

// The steps of the check, exposed for tests.
RomByteOrder check_rom_start(const std::vector<uint8_t>& bytes);
void byteswap_data(std::vector<uint8_t>& bytes, size_t index_xor);
bool check_hash(const std::vector<uint8_t>& bytes, uint64_t expected);
bool check_stored_rom(const GameEntry& entry);
// The whole file, or empty when it cannot be opened or exceeds max_size.
std::vector<uint8_t> read_whole_file(const std::filesystem::path& path, uintmax_t max_size = kMaxRomSize);
// Writes the bytes to path through a side file renamed over it, so the old
// file stays whole until the new one is complete; false on any failure.
bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// Forgets every registered game, valid id and the config path (tests only).
void reset_games_for_tests();

}  // namespace relux
