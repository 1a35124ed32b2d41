#pragma once
// Internal to the module frame: the module's callbacks, its fallback registry and
// the engine entry points init stored, shared by the frame's files.

#include <cstdint>
#include <span>
#include <vector>

#include "execution/abi/ModuleAbi.h"
#include "execution/continuation/GameInterface.h"

namespace game {

// All sections of the game, code and data: the size of the runtime's
// section_addresses array.
inline constexpr uint64_t kSectionCount = 266;

int module_init(const PhcEngineApiV1* api);
void module_shutdown();
void module_entrypoint(uint8_t* rdram, relux_context* ctx);
PhcRspUcodeFunction module_get_rsp_microcode(const OSTask* task);
void module_register_overlays();

// What module_init stored; null before init and after shutdown.
extern void (*g_engine_switch_error)(const char*, uint32_t, uint32_t);
extern void (*g_engine_enter)(uint64_t, uint8_t*, relux_context*);

namespace detail {
std::span<const FuncEntry> startup_section_functions();
std::span<const FuncEntry> main_section_functions();
}  // namespace detail

}  // namespace game

namespace phc::continuation {
// The module's own descriptor table: filled by the module's fallback
// register_function, which serves only under a host that exports none.
std::vector<PhcContinuationDescriptor>& get_module_continuations();
}  // namespace phc::continuation
