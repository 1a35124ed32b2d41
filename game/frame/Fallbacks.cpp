// The module's own definitions of the names the engine exports. The dynamic
// loader binds the module's references to the engine program's definitions,
// which come first in its lookup order; these serve only under a host that
// exports none of them.

#include <cstdio>
#include <cstdlib>

#include "game/frame/FrameInternal.h"

namespace phc::continuation {

std::vector<PhcContinuationDescriptor>& get_module_continuations() {
    static std::vector<PhcContinuationDescriptor> s_table;
    return s_table;
}

bool register_function(Descriptor descriptor) {
    get_module_continuations().push_back({descriptor.id, descriptor.vram,
                                          static_cast<uint32_t>(descriptor.scratch_slots),
                                          reinterpret_cast<void*>(descriptor.step), descriptor.entry, descriptor.name});
    return true;
}

// A host that exports nothing has no hooks to watch with.
bool register_watch_table(const WatchTable&) { return true; }

void enter(FunctionId id, uint8_t* rdram, relux_context* ctx) {
    if (game::g_engine_enter != nullptr) {
        return game::g_engine_enter(id, rdram, ctx);
    }
    std::fprintf(stderr, "Fatal: Engine continuation_enter callback uninitialized! ID: 0x%llX\n",
                 static_cast<unsigned long long>(id));
    std::abort();
}

}  // namespace phc::continuation

extern "C" {

// The RSP data memory the microcode works on: the engine's export when there is
// one, this weak definition otherwise.
__attribute__((weak)) uint8_t dmem[4096];

[[noreturn]] void switch_error(const char* function_name, uint32_t jump_address, uint32_t table_address) {
    if (game::g_engine_switch_error != nullptr) {
        game::g_engine_switch_error(function_name, jump_address, table_address);
    } else {
        std::fprintf(stderr, "Jump table index out of range in %s at 0x%08X for table at 0x%08X\n",
                     function_name != nullptr ? function_name : "unknown", jump_address, table_address);
    }
    // The engine's handler does not return either; should one, nothing sensible
    // can follow an out-of-range jump.
    std::abort();
}

int64_t get_entrypoint_address() { return static_cast<int64_t>(static_cast<int32_t>(0x80000400u)); }

}  // extern "C"
