#pragma once
// The mod manager's run-time tables and the functions it offers to mod code.
//
// Events: every event in the running system has a global index (the base
// program's first, then each loaded mod's in one run); relux_trigger_event
// runs every callback attached to one, in mod order, each from the raising
// code's registers. Hooks: every hooked position (a game function's entry or
// return) has a slot; run_hook runs its callbacks (entry slots in mod order,
// return slots in reverse), each from the saved registers of the hooked
// function, which the result getters read.
//
// Threads: the loader fills the tables on the thread that loads mods, before
// the game's code starts; afterwards they are only read, without a lock. Each
// host thread keeps its own stack of saved hook contexts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "execution/guest/Context.h"

namespace relux::mods {

class ModContext;

// A callback attached by a mod: a host function over the guest's registers.
using ModCallbackFunction = void (*)(uint8_t* rdram, relux_context* ctx);
struct EventCallback {
    std::size_t mod_index = 0;
    std::variant<ModCallbackFunction> callback;
};

// ---- Set-up (the loader; the indices are not checked) ----

// Resizes the event table; new entries are empty, dropped ones lose their callbacks.
void setup_events(std::size_t count);
void register_event_callback(std::size_t event_index, std::size_t mod_index, ModCallbackFunction callback);
// Orders every entry by the mod order index of each callback's mod, ascending.
void finish_event_setup(const ModContext& context);
void reset_events();
std::size_t event_count();

void setup_hooks(std::size_t count);
void set_hook_type(std::size_t slot, bool is_return);
void register_hook(std::size_t slot, std::size_t mod_index, ModCallbackFunction callback);
// Entry slots ascending by mod order index, return slots descending.
void finish_hook_setup(const ModContext& context);
void reset_hooks();
std::size_t hook_slot_count();

// ---- Run time ----

// Runs the slot's callbacks with the registers saved at the call; a slot out
// of range ends the program with status 1 after its message.
void run_hook(uint8_t* rdram, relux_context* ctx, uint64_t slot);
// How many hook contexts the calling thread holds (1 while no hook runs).
std::size_t hook_context_depth();

// Registers the eleven result getters as base exports, in their order.
void register_hook_exports();
// Registers the ten functions of configuration, version, save file, paths
// and dependencies as base exports (those that take the mod index as
// extended ones), in their order.
void register_config_exports();

// The text of a guest text argument at the N64 address in a0 (read inside
// usable RDRAM, at most kMaxGuestTextLength bytes); false when it does not
// end inside those limits.
inline constexpr std::size_t kMaxGuestTextLength = 4096;
bool read_guest_text(const uint8_t* rdram, uint32_t address, std::string& out);
// Copies the text into a new guest heap block and puts its address in v0
// (sign-extended), or 0 when the heap has no room.
void return_guest_text(uint8_t* rdram, relux_context* ctx, const std::string& text);
// Forgets the texts handed out (tests; their blocks stay in the heap).
void reset_handed_out_texts_for_tests();

}  // namespace relux::mods

extern "C" {
// Raises the event: every callback starts from the raising code's registers,
// which are left unchanged. An index out of range ends the program.
void relux_trigger_event(uint8_t* rdram, relux_context* ctx, uint32_t event_index);

void reluxhook_get_return_s32(uint8_t* rdram, relux_context* ctx);
void reluxhook_get_return_u32(uint8_t* rdram, relux_context* ctx);
void reluxhook_get_return_ptr(uint8_t* rdram, relux_context* ctx);
void reluxhook_get_return_s16(uint8_t* rdram, relux_context* ctx);
void reluxhook_get_return_u16(uint8_t* rdram, relux_context* ctx);
void reluxhook_get_return_s8(uint8_t* rdram, relux_context* ctx);
void reluxhook_get_return_u8(uint8_t* rdram, relux_context* ctx);
void reluxhook_get_return_s64(uint8_t* rdram, relux_context* ctx);
void reluxhook_get_return_u64(uint8_t* rdram, relux_context* ctx);
void reluxhook_get_return_float(uint8_t* rdram, relux_context* ctx);
void reluxhook_get_return_double(uint8_t* rdram, relux_context* ctx);

void relux_get_config_u32(uint8_t* rdram, relux_context* ctx, uint64_t mod_index);
void relux_get_config_double(uint8_t* rdram, relux_context* ctx, uint64_t mod_index);
void relux_get_config_string(uint8_t* rdram, relux_context* ctx, uint64_t mod_index);
void relux_free_config_string(uint8_t* rdram, relux_context* ctx);
void relux_get_mod_version(uint8_t* rdram, relux_context* ctx, uint64_t mod_index);
void relux_change_save_file(uint8_t* rdram, relux_context* ctx, uint64_t mod_index);
void relux_get_save_file_path(uint8_t* rdram, relux_context* ctx);
void relux_get_mod_folder_path(uint8_t* rdram, relux_context* ctx);
void relux_get_mod_file_path(uint8_t* rdram, relux_context* ctx, uint64_t mod_index);
void relux_is_dependency_met(uint8_t* rdram, relux_context* ctx, uint64_t mod_index);
}
