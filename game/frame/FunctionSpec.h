#pragma once
// How a game function's identity is derived from its line in a folder's
// Functions.def: its N64 address (given, or assigned by the build), its
// FunctionId, its code section. Everything here is constexpr so that ids are
// compile-time constants wherever game code names a callee.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace game::detail {

// The two code sections of the game.
inline constexpr uint32_t kStartupRom = 0x1000;
inline constexpr uint32_t kStartupVram = 0x80000400u;
inline constexpr uint32_t kStartupSize = 0x50;
inline constexpr uint32_t kMainRom = 0x1050;
inline constexpr uint32_t kMainVram = 0x80000450u;
inline constexpr uint32_t kMainSize = 0xE2570;

// "Assign an address": the function has no N64 address of its own.
inline constexpr uint32_t kAutoAddress = 0;

// Functions without an address get one inside the main section that no real
// function can hold: real MIPS functions start on 4-byte boundaries, assigned
// ones lie 2 bytes past one. Each folder has its own stretch of the section
// (FunctionFolders.h), so folders never compete for an address.
inline constexpr uint32_t kFolderCount = 16;
inline constexpr uint32_t kFolderStride = (kMainSize / kFolderCount) & ~3u;
inline constexpr uint32_t kFolderSlots = kFolderStride / 4;

enum class FunctionKind : uint8_t {
    // A step function: may reach transfers (calls, native routines, waits).
    Step,
    // Never reaches a transfer: other game code calls its host form directly; its
    // registered step function runs it in one step.
    Plain,
};

struct FunctionSpec {
    std::string_view name;
    uint32_t address;  // kAutoAddress: assigned by the build
    uint32_t code_size;
    uint32_t scratch_slots;
    FunctionKind kind;
};

constexpr uint32_t fnv1a32(std::string_view text) {
    uint32_t hash = 0x811C9DC5u;
    for (char c : text) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 0x01000193u;
    }
    return hash;
}

constexpr bool in_startup_section(uint32_t address) {
    return address >= kStartupVram && address < kStartupVram + kStartupSize;
}
constexpr bool in_main_section(uint32_t address) {
    return address >= kMainVram && address < kMainVram + kMainSize;
}

// FunctionId: the section's ROM address with bit 0 set in the high word, the
// offset from the section's N64 start in the low word.
constexpr uint64_t function_id(uint32_t address) {
    if (in_startup_section(address)) {
        return (uint64_t{kStartupRom | 1} << 32) | (address - kStartupVram);
    }
    return (uint64_t{kMainRom | 1} << 32) | (address - kMainVram);
}

// Addresses of one folder's functions, in the order of its Functions.def: given
// addresses as they are, assigned ones by the hash of the name inside the
// folder's stretch, stepping on past an address an earlier line already took.
// The result depends only on the folder's list, so it is the same in every build.
template <size_t N>
constexpr std::array<uint32_t, N> assign_addresses(const std::array<FunctionSpec, N>& specs,
                                                   uint32_t folder_index) {
    std::array<uint32_t, N> addresses{};
    std::array<uint32_t, N> taken_slots{};
    size_t taken = 0;
    const uint32_t base = kMainVram + folder_index * kFolderStride;
    for (size_t i = 0; i < N; ++i) {
        if (specs[i].address != kAutoAddress) {
            addresses[i] = specs[i].address;
            continue;
        }
        uint32_t slot = fnv1a32(specs[i].name) % kFolderSlots;
        for (bool clash = true; clash;) {
            clash = false;
            for (size_t j = 0; j < taken; ++j) {
                if (taken_slots[j] == slot) {
                    clash = true;
                    slot = (slot + 1) % kFolderSlots;
                    break;
                }
            }
        }
        taken_slots[taken++] = slot;
        addresses[i] = base + slot * 4 + 2;
    }
    return addresses;
}

// A folder's list is sound: given addresses lie in a code section and are
// 4-aligned, no two given addresses are equal, slot counts are small.
template <size_t N>
constexpr bool folder_is_sound(const std::array<FunctionSpec, N>& specs) {
    for (size_t i = 0; i < N; ++i) {
        const uint32_t address = specs[i].address;
        if (address != kAutoAddress &&
            ((address & 3) != 0 || !(in_startup_section(address) || in_main_section(address)))) {
            return false;
        }
        for (size_t j = 0; j < i; ++j) {
            if (address != kAutoAddress && specs[j].address == address) {
                return false;
            }
            if (specs[j].name == specs[i].name) {
                return false;
            }
        }
    }
    return true;
}

// Names the continuation runtime's hooks watch (the player-count hook and the
// compatibility trace): calls to these must be transfers, so they cannot be Plain.
inline constexpr std::string_view kWatchedFunctions[] = {
    "updateRaceSetupPlayerCountMenu", "initCharacterSelectMenu",
    "initControllerPakReplaySaveMessageFlow", "initCourseSelectMenu", "initEndingCreditsFlow",
    "initMainMenu", "initMainMenuDemoRaceIntro", "initMainMenuSettings",
    "initMultiplayerCourseSelectMenu", "initRaceGhostReplayFlow", "initRacePlayers",
    "initRaceSceneFlow", "initRaceSetupMenu", "initRaceSetupSaveMenu",
    "initRaceSplitscreenSelectMenu", "initRaceTypeSelectMenu", "initTitleDemoRaceIntro",
    "initTrainingCourseRace", "updateControllerInputState", "updateRaceGameplayFlow",
    "updateRaceSetupRumblePrompt", "waitRaceFinishResultsFlow",
};

constexpr bool is_watched(std::string_view name) {
    for (std::string_view watched : kWatchedFunctions) {
        if (watched == name) {
            return true;
        }
    }
    return false;
}

template <size_t N>
constexpr bool no_watched_plain(const std::array<FunctionSpec, N>& specs) {
    for (const FunctionSpec& spec : specs) {
        if (spec.kind == FunctionKind::Plain && is_watched(spec.name)) {
            return false;
        }
    }
    return true;
}

// Functions named "static_..." have no name of their own: they are registered
// but not listed in the lookup tables.
constexpr bool is_unlisted(std::string_view name) { return name.starts_with("static_"); }

}  // namespace game::detail
