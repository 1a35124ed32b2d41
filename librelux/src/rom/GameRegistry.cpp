// The game table, the set of games whose stored ROM
// passed its check, and the program's version.
#include "librelux/src/rom/Rom.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "librelux/src/rom/RomState.h"

// Weak: a program linked from the same objects may define its own, as the
// tests' engine for the synthetic cartridge does.
#ifdef PHC_SUPPORTED_ROM_XXH3
extern "C" [[gnu::weak]] const uint64_t phc_supported_rom_xxh3 = PHC_SUPPORTED_ROM_XXH3;
#else
extern "C" [[gnu::weak]] const uint64_t phc_supported_rom_xxh3 = 0;
#endif

namespace relux {
namespace {

std::mutex g_game_roms_mutex;
Version g_project_version;
overlays::ErrorHooks g_hooks;
void (*g_mod_registrar)(const std::string&) = nullptr;

[[noreturn]] void fatal(const char* text, const char* function) {
    if (g_hooks.message_box != nullptr) {
        g_hooks.message_box(text);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
    if (g_hooks.quick_exit != nullptr) {
        g_hooks.quick_exit(__FILE__, __LINE__, function, EXIT_FAILURE);
    }
    std::fflush(stdout);
    std::_Exit(EXIT_FAILURE);
}

}  // namespace

namespace detail {
std::unordered_map<std::u8string, GameEntry> game_roms;
std::unordered_set<std::u8string> valid_rom_ids;
}  // namespace detail

bool register_game(const GameEntry& entry) {
    if (entry.display_name.empty()) {
        fatal("Game display name was not set.", "register_game");
    }
    {
        std::lock_guard lock(g_game_roms_mutex);
        detail::game_roms.emplace(entry.game_id, entry);
    }
    if (!entry.mod_game_id.empty() && g_mod_registrar != nullptr) {
        g_mod_registrar(entry.mod_game_id);
    }
    return true;
}

const GameEntry* find_game(const std::u8string& game_id) {
    const auto found = detail::game_roms.find(game_id);
    return found == detail::game_roms.end() ? nullptr : &found->second;
}

bool is_rom_valid(const std::u8string& game_id) { return detail::valid_rom_ids.contains(game_id); }

void set_project_version(const Version& version) { g_project_version = version; }
const Version& get_project_version() { return g_project_version; }

void set_game_error_hooks(const overlays::ErrorHooks& hooks) { g_hooks = hooks; }
void set_mod_game_registrar(void (*registrar)(const std::string&)) { g_mod_registrar = registrar; }

std::optional<uint64_t> supported_rom_digest() {
    // Read through volatile: a const integer with a constant initialiser is
    // a constant to the compiler, weak or not, and GCC folds it to this
    // file's value, so another program's definition would never be read.
    const uint64_t digest = *static_cast<const volatile uint64_t*>(&phc_supported_rom_xxh3);
    if (digest == 0) {
        return std::nullopt;
    }
    return digest;
}

const char* rom_validation_error_name(RomValidationError error) {
    switch (error) {
        case RomValidationError::Good:
            return "Good";
        case RomValidationError::FailedToOpen:
            return "FailedToOpen";
        case RomValidationError::NotARom:
            return "NotARom";
        case RomValidationError::IncorrectRom:
            return "IncorrectRom";
        case RomValidationError::NotYet:
            return "NotYet";
        case RomValidationError::IncorrectVersion:
            return "IncorrectVersion";
        case RomValidationError::OtherError:
            return "OtherError";
        case RomValidationError::FailedToStore:
            return "FailedToStore";
    }
    return "Unknown";
}

void reset_games_for_tests() {
    std::lock_guard lock(g_game_roms_mutex);
    detail::game_roms.clear();
    detail::valid_rom_ids.clear();
    register_config_path({});
    g_mod_registrar = nullptr;
}

}  // namespace relux
