#pragma once
// The runtime's main routine and the boot of the game: relux::start reserves
// guest memory, wires the runtime's components together, starts the "Game
// Start Thread" and runs the host loop until exit; the "Game Start Thread"
// starts the OS layer, waits for relux::start_game and boots the chosen game
// from its stored ROM copy. Also the small native entry points translated code
// and mod code call by name: the body of every guest thread, the coprocessor-0
// status register, jump-table faults and break instructions.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corevisor/src/callbacks/Callbacks.h"
#include "corevisor/src/threads/Threads.h"
#include "execution/continuation/OsRoutines.h"
#include "execution/guest/Context.h"
#include "librelux/src/rom/Rom.h"
#include "librelux/src/rsp/Rsp.h"

namespace relux {

// ---- Guest memory ----

// The mapping relux::start reserves: 4 GiB without access, of which the first
// 512 MiB (guest addresses 0x80000000 to 0x9FFFFFFF) are readable and writable.
inline constexpr size_t kGuestReservation = 0x100000000ull;
inline constexpr size_t kGuestUsable = 0x20000000ull;

// Reserves `reserved` bytes without access, with the guard page after them
// (execution/guest/GuestReservation.h), and opens the first `usable` bytes for
// reading and writing; null (nothing left mapped) when either step fails.
// The mapping is never released while the program runs.
uint8_t* reserve_guest_memory(size_t reserved = kGuestReservation, size_t usable = kGuestUsable);

// Where the boot places things in guest memory.
inline constexpr uint32_t kBootCodeRom = 0x1000;            // ROM offset of the boot code
inline constexpr uint32_t kBootCodeCartridge = 0x10001000;  // the same as a cartridge address
inline constexpr uint32_t kBootCodeSize = 0x100000;         // 1 MiB copied to the entry address
inline constexpr uint32_t kPatchDataAddress = 0x80801000;
inline constexpr uint32_t kModCodeAddress = 0x81000000;  // mod code, then the guest heap
inline constexpr uint32_t kMemorySize = 0x00800000;      // the 8 MiB the game knows

// ---- Runtime start ----

// The runtime's main routine, on the program's main thread, once: returns after
// shutdown, or at once (with "Failed to allocate memory!" through the message
// box) when the guest memory cannot be reserved.
void start(const Version& version, SDL_Window* window, const rsp::callbacks_t& rsp_callbacks,
           const corevisor::renderer::callbacks_t& renderer_callbacks,
           const corevisor::audio_callbacks_t& audio_callbacks, const corevisor::input::callbacks_t& input_callbacks,
           const corevisor::gfx_callbacks_t& gfx_callbacks, const corevisor::events::callbacks_t& event_callbacks,
           const corevisor::error_handling::callbacks_t& error_handling_callbacks,
           const corevisor::threads::callbacks_t& thread_callbacks);

// The stop of the guest threads: relux::start requests it when its host loop
// ends, before it joins the runtime's threads. From then on a guest thread
// parks for good at its next scheduling point (safepoint, run-queue check,
// hand-over), so no game code runs on while the host goes away; guest memory
// and the registries are never freed, so nothing a parked thread holds dangles.
bool guest_threads_stopping();
// How many guest threads have parked since the stop (any thread).
uint64_t parked_guest_threads();
// Waits until at least `count` guest threads have parked; false at the limit.
bool wait_for_parked_guest_threads(uint64_t count, std::chrono::milliseconds limit);

// A report on what the game is doing, for when it has stopped moving: every
// guest thread (priority, state, the list it waits on, its functions and its
// native call), the message queues of those calls with their waiters, the
// running queue, the undelivered external messages, the video interface's
// framebuffers and bindings, the Gfx and SP Task Threads' work and the
// quiescence owners. It reads guest records without locks: take it once the
// guest threads have stopped (wait_for_parked_guest_threads).
std::string guest_state_report(uint8_t* rdram);

// Chooses the game and the game mode and wakes the "Game Start Thread" (any
// thread; the shell's per-VI callback calls it at the first video tick).
void start_game(const std::u8string& game_id, const std::string& game_mode_id);
// The chosen game id; std::bad_optional_access before one is chosen. A quit
// leaves the choice in place, so threads that start late still find it.
std::u8string current_game_id();
// The chosen game's registered mod game id.
std::string current_mod_game_id();

// One pass of the "Game Start Thread": waits for a game, boots it and calls its
// entry. True when the thread is done (the game ran, a quit came first, or the
// stored ROM could not be loaded); false when the boot was abandoned (mod
// loading failed) and the thread must wait for the next start_game.
bool wait_for_game_started(uint8_t* rdram, relux_context* ctx);
// The boot's memory steps only (overlays, boot code, patch data, boot words)
// for the entry address; nothing in the runtime calls it.
void init(uint8_t* rdram, relux_context* ctx, uint64_t entry_address);

// ---- Mod manager seam ----

// One mod that failed to load: its id, the text of its error code and a detail
// (may be empty).
struct ModLoadFailure {
    std::string mod_id;
    std::string error_text;
    std::string detail;
};

// What the runtime start and the boot need of the mod manager. Every call is
// made holding mod_context_mutex; an unset member does nothing (and load_mods
// loads nothing, using no bytes).
struct ModManagerHooks {
    std::function<void()> initialize_mods;
    std::function<void()> scan_mods;
    std::function<void()> register_config_exports;
    std::function<void()> register_hook_exports;
    std::function<void(const std::string& game_mode_id)> set_latest_game_mode_id;
    std::function<std::vector<ModLoadFailure>(const GameEntry& game, const std::string& game_mode_id, uint8_t* rdram,
                                              uint32_t load_address, uint32_t& bytes_used)>
        load_mods;
    // The display name of an opened mod, or none.
    std::function<std::optional<std::string>(const std::string& mod_id)> mod_display_name;
};
// Installed by the mod manager before relux::start.
void set_mod_manager_hooks(ModManagerHooks hooks);
// Held for every call into the mod manager; taken after current_game_mutex.
extern std::mutex mod_context_mutex;

// "Error loading mods:\n\n" and one line per failure: the mod's display name
// (else its id), ": ", the error text, " (detail)" when there is one.
std::string mod_error_message(const std::vector<ModLoadFailure>& failures);

// ---- Guest threads ----

// The body of every guest thread's host thread (installed in the OS layer):
// runs the thread's execution from the function at `entry` with sp and a0 set.
// std::bad_optional_access without a chosen game; std::runtime_error "Guest
// thread has no continuation owner" on a thread without an execution.
void run_thread_function(uint8_t* rdram, uint64_t entry, uint64_t sp, uint64_t argument);

// ---- Native routines ----

// Binds every entry of the native routine table to the engine's routine of its
// name (the start-up wiring does it before any thread starts; tests may too).
void bind_native_routines();

// Forgets the chosen game and resets the game status (tests only).
void reset_runtime_for_tests();

}  // namespace relux

extern "C" {

// The coprocessor-0 status register. Only the FR bit may change: it switches
// the odd single-precision registers between f0's upper half and f1's cell.
// Any other changed bit prints "Unhandled status register bits changed:
// 0x%08X\n" on standard output and ends the process with status 1.
void cop0_status_write(relux_context* ctx, uint64_t value);
uint64_t cop0_status_read(relux_context* ctx);

// Fatal faults of translated code: a message on standard output, then exit 1.
[[noreturn]] void switch_error(const char* function_name, uint32_t jump_address, uint32_t table_address);
[[noreturn]] void do_break(uint32_t vram);

}  // extern "C"
