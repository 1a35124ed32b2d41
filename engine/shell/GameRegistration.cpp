// The one supported game, its traced entry and the record the engine hands the
// game module.
#include <cstdio>
#include <cstdlib>

#include "engine/module/GameModule.h"
#include "engine/savestate/Savestate.h"
#include "engine/shell/Seams.h"
#include "engine/shell/Shell.h"
#include "engine/virtual_pad/VirtualPad.h"
#include "execution/continuation/Continuation.h"
#include "execution/quiescence/Quiescence.h"
#include "execution/verbosity/Verbosity.h"
#include "reluxinput/ReluxInput.h"

namespace phc::shell {

namespace {

// A missing digest is stored as rom_hash 0. The game_id has to stay the same text that vi_callback
// passes to relux::start_game, since that is how the start names this entry.
relux::GameEntry supported_entry() {
    relux::GameEntry entry;
    entry.rom_hash = relux::supported_rom_digest().value_or(0);
    entry.internal_name = "POWDERHOP CREW";
    entry.display_name = "Powderhop Crew";
    entry.game_id = u8"powderhopcrew.n64.us";
    entry.save_type = relux::SaveType::None;
    entry.enabled = true;
    entry.entrypoint_address = get_entrypoint_address();
    entry.entrypoint = &traced_entrypoint;
    return entry;
}

void jump_table_error(const char* function_name, uint32_t jump_table, uint32_t target) {
    report_jump_table_error(function_name, jump_table, target);
}

}  // namespace

// Built during static initialisation, before main runs. The digest and entry address lookups in
// supported_entry therefore cannot count on another source file's dynamic initialisers having run.
std::vector<relux::GameEntry> supported_games{supported_entry()};

// The one digest fills the first two fields, and both become 0 when there is none; the third comes
// from the module side.
GameIdentity build_identity() {
    const uint64_t digest = relux::supported_rom_digest().value_or(0);
    return {digest, digest, module::expected_corpus_digest()};
}

// Lets the pad driver lower the number first, so the input model assigns devices only to the
// players the driver leaves over. The default driver returns the count unchanged.
void request_player_count(uint64_t count) {
    reluxinput::players::request_game_player_count(pad_driver().players_to_assign(count));
}

// Everything that works on guest memory gets rdram here, and the player-count callback is set,
// before the module's entry point runs, because game code may need them from its first
// instruction.
void traced_entrypoint(uint8_t* rdram, relux_context* ctx) {
    phc::quiescence::probe_memory(rdram);
    phc::virtual_pad::set_memory(rdram);
    pad_driver().enter(rdram);
    phc::continuation::set_player_count_request_callback(request_player_count);
    phc::savestate::driver::set_memory(rdram);
    if (phc::verbosity::verbose()) {
        std::printf(">>> ENTERING POWDERHOP CREW RELUX_ENTRYPOINT\n");
        std::fflush(stdout);
    }
    // Has to come before the call below, which uses the record without a null check of its own.
    if (!phc::g_game_module.is_loaded()) {
        std::fprintf(stderr, "Fatal: No game module loaded in split-runtime engine.\n");
        std::abort();
    }
    phc::g_game_module.record()->entrypoint(rdram, ctx);
    if (phc::verbosity::verbose()) {
        std::printf("<<< POWDERHOP CREW RELUX_ENTRYPOINT RETURNED\n");
        std::fflush(stdout);
    }
}

// Ends the process, so the module code that called it never resumes with a bad jump target. A null
// function name prints as "unknown".
void report_jump_table_error(const char* function_name, uint32_t jump_table, uint32_t target) {
    std::fprintf(stderr, "Jump table error in %s: jtbl 0x%08X, target 0x%08X\n",
                 function_name != nullptr ? function_name : "unknown", jump_table, target);
    std::abort();
}

void enter_game_function(uint64_t id, uint8_t* rdram, relux_context* ctx) { phc::continuation::enter(id, rdram, ctx); }

// The braces zero the whole record first, so a field that is not assigned below reaches the module
// as zero or null.
PhcEngineApiV1 make_engine_api() {
    PhcEngineApiV1 api{};
    api.version = phc::module_abi::kEngineApiVersion;
    api.struct_size = phc::module_abi::kEngineApiSize;
    api.jump_table_error = &jump_table_error;
    api.rsp_dmem = dmem;
    api.continuation_enter = &enter_game_function;
    return api;
}

// Needs the module's record, so it has an effect only after the module is loaded. With no record
// or no descriptor table it returns without registering anything.
void register_module_descriptors() {
    const PhcGameModuleApiV1* record = phc::g_game_module.record();
    if (record == nullptr || record->continuations == nullptr) {
        return;
    }
    for (uint64_t i = 0; i < record->continuation_count; ++i) {
        const PhcContinuationDescriptor& entry = record->continuations[i];
        // The cast only changes the pointer's type, so the module's step must really have the
        // StepFunction signature.
        phc::continuation::register_function({entry.id, entry.vram, entry.scratch_slots,
                                              reinterpret_cast<phc::continuation::StepFunction>(entry.step),
                                              entry.entry, entry.name});
    }
}

}  // namespace phc::shell
