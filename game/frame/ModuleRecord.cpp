// The module record phc_game_module_get_api returns, and the module callbacks.

#include <cstring>

#include "game/frame/FrameInternal.h"
#include "game/frame/GameFunctionIds.h"
#include "game/frame/ModuleIdentity.h"
#include "game/frame/WatchTable.h"

extern "C" {
// The translated audio microcode, from the module's RSP code when it is built.
int aspMain(uint8_t* rdram, uint32_t microcode_address) __attribute__((weak));
// The engine's answer when it exports one (the loaded module's entry address).
int64_t get_entrypoint_address();
}

namespace game {

void (*g_engine_switch_error)(const char*, uint32_t, uint32_t) = nullptr;
void (*g_engine_enter)(uint64_t, uint8_t*, relux_context*) = nullptr;

namespace {

PhcGameModuleApiV1 g_record;

// The runtime's hooks learn the game's watched functions and cells when the
// module is loaded, as its functions register.
[[maybe_unused]] const bool g_watch_table_registered = phc::continuation::register_watch_table(kWatchTable);

// The start-up function's id: the only function of the start-up section.
constexpr uint64_t kStartupFunctionId = detail::function_id(detail::kStartupVram);
static_assert(kStartupFunctionId == 0x0000100100000000ull);

}  // namespace

int module_init(const PhcEngineApiV1* api) {
    if (api == nullptr) {
        return 0;
    }
    if (api->jump_table_error != nullptr) {
        g_engine_switch_error = api->jump_table_error;
    }
    if (api->continuation_enter != nullptr) {
        g_engine_enter = api->continuation_enter;
    }
    return 0;
}

void module_shutdown() {
    g_engine_switch_error = nullptr;
    g_engine_enter = nullptr;
}

// The start-up function's entry stub passes exactly this to the continuation
// runtime; naming the id here keeps the record independent of which game folder
// defines relux_entrypoint.
void module_entrypoint(uint8_t* rdram, relux_context* ctx) { phc::continuation::enter(kStartupFunctionId, rdram, ctx); }

PhcRspUcodeFunction module_get_rsp_microcode(const OSTask* task) {
    if (task == nullptr) {
        return nullptr;
    }
    uint32_t type;
    std::memcpy(&type, task, sizeof type);
    return type == phc::module_abi::kAudioTaskType ? aspMain : nullptr;
}

}  // namespace game

extern "C" __attribute__((visibility("default"))) const PhcGameModuleApiV1* phc_game_module_get_api() {
    using namespace game;
    auto& table = phc::continuation::get_module_continuations();
    PhcGameModuleApiV1& record = g_record;
    record.magic = phc::module_abi::kMagic;
    record.abi_version = phc::module_abi::kAbiVersion;
    record.struct_size = phc::module_abi::kRecordSize;
    record.game_id = kGameId;
    record.rom_internal_name = kRomInternalName;
    record.rom_hash = kModuleRomHash;
    record.corpus_digest = kModuleCorpusDigest;
    // The counts of the lists the module was generated from (the engine's
    // registry took every function when the module's own table stayed empty);
    // both go into savestate headers.
    record.function_count = table.empty() ? kGameFunctionCount : static_cast<uint32_t>(table.size());
    record.hle_count = kNativeRoutineCount;
    record.entrypoint_vram = static_cast<uint32_t>(get_entrypoint_address());
    record.init = module_init;
    record.shutdown = module_shutdown;
    record.entrypoint = module_entrypoint;
    record.get_rsp_microcode = module_get_rsp_microcode;
    record.register_overlays = module_register_overlays;
    record.continuation_count = table.size();
    record.continuations = table.empty() ? nullptr : table.data();
    record.reserved = 0;
    return &record;
}
