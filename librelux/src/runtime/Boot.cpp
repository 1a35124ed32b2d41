// Choosing the game and booting it on the "Game Start Thread": the stored ROM
// copy becomes the cartridge image, the boot code and the boot words go into
// guest memory, mods, the guest heap and save memory start, and the game's
// entry runs as the first quiescence owner.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>

#include "corevisor/src/error_handling/ErrorHandling.h"
#include "corevisor/src/threads/Threads.h"
#include "execution/guest/GuestMemory.h"
#include "execution/quiescence/Quiescence.h"
#include "librelux/src/cartridge/Cartridge.h"
#include "librelux/src/heap/Heap.h"
#include "librelux/src/overlays/Overlays.h"
#include "librelux/src/runtime/Runtime.h"
#include "librelux/src/saving/Saving.h"

namespace relux {

std::mutex mod_context_mutex;

namespace {

using corevisor::GameStatus;

std::string current_game_mode_id;  // guarded by corevisor::current_game_mutex
ModManagerHooks mod_hooks;         // calls hold mod_context_mutex

void set_game_status(GameStatus status) {
    corevisor::game_status.store(status);
    corevisor::game_status.notify_all();
}

// The boot words the console's boot code leaves in low memory.
void write_boot_words(uint8_t* rdram) {
    phc::guest::store_u32(rdram, 0x80000300u, 1);            // TV type: NTSC
    phc::guest::store_u32(rdram, 0x80000308u, 0xB0000000u);  // cartridge ROM base
    phc::guest::store_u32(rdram, 0x8000030Cu, 0);            // reset type: cold
    phc::guest::store_u32(rdram, 0x80000318u, kMemorySize);  // memory size
}

// Loads the game's mods; false (message shown, game status back to None) when
// any failed. bytes_used is the guest memory they occupy from kModCodeAddress.
bool load_mods(const GameEntry& game, uint8_t* rdram, uint32_t& bytes_used) {
    std::string mode;
    {
        std::lock_guard lock(corevisor::current_game_mutex);
        mode = current_game_mode_id;
    }
    std::vector<ModLoadFailure> failures;
    {
        std::lock_guard lock(mod_context_mutex);
        if (mod_hooks.load_mods) {
            failures = mod_hooks.load_mods(game, mode, rdram, kModCodeAddress, bytes_used);
        }
    }
    if (failures.empty()) {
        return true;
    }
    corevisor::error_handling::message_box(mod_error_message(failures).c_str());
    set_game_status(GameStatus::None);
    return false;
}

// Calls the game's entry as quiescence owner 0; the owner leaves however the
// entry ends. A thread_terminated unwind counts as a return.
void run_entry(const GameEntry& game, uint8_t* rdram, relux_context* ctx) {
    struct OwnerScope {
        OwnerScope() { phc::quiescence::owner_enter(0); }
        ~OwnerScope() { phc::quiescence::owner_leave(); }
    } owner;
    try {
        game.entrypoint(rdram, ctx);
    } catch (const corevisor::thread_terminated&) {
    }
}

}  // namespace

void set_mod_manager_hooks(ModManagerHooks hooks) {
    std::lock_guard lock(mod_context_mutex);
    mod_hooks = std::move(hooks);
}

namespace detail {
// Runs a call into the mod manager under its mutex (runtime start).
void call_mod_manager(std::function<void()> ModManagerHooks::*member) {
    std::lock_guard lock(mod_context_mutex);
    if (mod_hooks.*member) {
        (mod_hooks.*member)();
    }
}
}  // namespace detail

std::string mod_error_message(const std::vector<ModLoadFailure>& failures) {
    std::string text = "Error loading mods:\n\n";
    for (const ModLoadFailure& failure : failures) {
        std::optional<std::string> name;
        {
            std::lock_guard lock(mod_context_mutex);
            if (mod_hooks.mod_display_name) {
                name = mod_hooks.mod_display_name(failure.mod_id);
            }
        }
        text += name.value_or(failure.mod_id);
        text += ": ";
        text += failure.error_text;
        if (!failure.detail.empty()) {
            text += " (" + failure.detail + ")";
        }
        text += "\n";
    }
    return text;
}

void start_game(const std::u8string& game_id, const std::string& game_mode_id) {
    std::lock_guard game_lock(corevisor::current_game_mutex);
    // After a quit the runtime is shutting down: booting now would run game code
    // while the threads it needs are being joined.
    if (corevisor::game_status.load() == GameStatus::Quit) {
        std::fprintf(stderr, "[runtime] Game start ignored: the runtime is shutting down\n");
        return;
    }
    current_game_mode_id = game_mode_id;
    corevisor::current_game = game_id;
    set_game_status(GameStatus::Running);
    std::lock_guard mod_lock(mod_context_mutex);
    if (mod_hooks.set_latest_game_mode_id) {
        mod_hooks.set_latest_game_mode_id(game_mode_id);
    }
}

std::u8string current_game_id() {
    std::lock_guard lock(corevisor::current_game_mutex);
    return corevisor::current_game.value();
}

std::string current_mod_game_id() {
    const GameEntry* game = find_game(current_game_id());
    return game != nullptr ? game->mod_game_id : std::string();
}

void init(uint8_t* rdram, relux_context* ctx, uint64_t entry_address) {
    const auto entry32 = static_cast<int32_t>(static_cast<uint32_t>(entry_address));
    overlays::init_overlays();
    load_overlays(kBootCodeRom, entry32, kBootCodeSize);
    do_rom_read(rdram, phc::guest::sign_extend32(static_cast<uint32_t>(entry32)), kBootCodeCartridge, kBootCodeSize);
    overlays::read_patch_data(rdram, phc::guest::sign_extend32(kPatchDataAddress));
    ctx->mips3_float_mode = 0;
    phc::guest::point_odd_floats(ctx);
    write_boot_words(rdram);
}

bool wait_for_game_started(uint8_t* rdram, relux_context* ctx) {
    corevisor::game_status.wait(GameStatus::None);
    if (corevisor::game_status.load() != GameStatus::Running) {
        return true;
    }
    const std::u8string game_id = current_game_id();
    const GameEntry* game = find_game(game_id);
    // Without its ROM the boot code would be copied from an empty (or another
    // game's) image, so the game is not booted at all.
    if (game == nullptr || !load_stored_rom(game_id)) {
        corevisor::error_handling::message_box("Error opening stored ROM! Please restart this program.");
        std::fprintf(stderr, "[runtime] The game was not booted: its stored ROM could not be loaded\n");
        return true;
    }

    init(rdram, ctx, game->entrypoint_address);
    if (game->pre_boot_callback != nullptr) {
        game->pre_boot_callback(rdram, ctx);
    }

    uint32_t mod_bytes = 0;
    if (!game->mod_game_id.empty() && !load_mods(*game, rdram, mod_bytes)) {
        return false;
    }
    init_heap(rdram, kModCodeAddress + mod_bytes);

    saving::set_save_type(game->save_type);
    corevisor::init_saving(rdram);

    if (game->entrypoint != nullptr) {
        run_entry(*game, rdram, ctx);
    }
    phc::quiescence::ready();
    return true;
}

void reset_runtime_for_tests() {
    std::lock_guard lock(corevisor::current_game_mutex);
    corevisor::current_game.reset();
    current_game_mode_id.clear();
    set_game_status(GameStatus::None);
    corevisor::exited.store(false);
    set_mod_manager_hooks({});
}

}  // namespace relux
