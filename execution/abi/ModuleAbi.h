#pragma once
// Every record that crosses between the engine program and the game module, laid
// out byte for byte (little-endian, 64-bit pointers). Both deliverables include
// this one header; the static_asserts pin every size and offset, so a change that
// would move a field breaks the build instead of a player's savestate or module.

#include <cstddef>
#include <cstdint>

#include "execution/guest/Context.h"

// The SDK's RSP task record, as it lies in RDRAM (sixteen host-order words). The
// module reads only its first word, the task type, so the type stays incomplete.
struct OSTask;

extern "C" {

// Native signature of translated code and of the engine's native OS routines.
typedef void (*PhcEntryFunction)(uint8_t* rdram, relux_context* ctx);
// A translated RSP microcode: runs the task placed in DMEM, returns its exit
// reason (1 when the command list finished).
typedef int (*PhcRspUcodeFunction)(uint8_t* rdram, uint32_t microcode_address);

// What the engine passes to the module's init callback; lives on the engine's
// stack for that one call.
typedef struct PhcEngineApiV1 {
    uint32_t version;      // 1
    uint32_t struct_size;  // 32
    void (*jump_table_error)(const char* function_name, uint32_t jump_address, uint32_t table_address);
    void* rsp_dmem;  // the engine's 4096-byte RSP data memory
    void (*continuation_enter)(uint64_t id, uint8_t* rdram, relux_context* ctx);
} PhcEngineApiV1;

// One entry of the module's own descriptor table (the table form of
// phc::continuation::Descriptor).
typedef struct PhcContinuationDescriptor {
    uint64_t id;
    uint32_t vram;
    uint32_t scratch_slots;
    void* step;  // a phc::continuation::StepFunction
    PhcEntryFunction entry;
    const char* name;
} PhcContinuationDescriptor;

// The module record that phc_game_module_get_api returns.
typedef struct PhcGameModuleApiV1 {
    uint64_t magic;  // the ASCII bytes "PHCMOD01" in memory order
    uint32_t abi_version;
    uint32_t struct_size;
    const char* game_id;
    const char* rom_internal_name;
    uint64_t rom_hash;
    uint64_t corpus_digest;
    uint32_t function_count;
    uint32_t hle_count;
    uint32_t entrypoint_vram;
    uint32_t reserved0;  // never written; zero
    int (*init)(const PhcEngineApiV1* api);
    void (*shutdown)(void);
    PhcEntryFunction entrypoint;
    PhcRspUcodeFunction (*get_rsp_microcode)(const OSTask* task);
    void (*register_overlays)(void);
    uint64_t continuation_count;
    const PhcContinuationDescriptor* continuations;
    uint64_t reserved;
} PhcGameModuleApiV1;

// One function of a code section.
typedef struct FuncEntry {
    PhcEntryFunction func;
    uint32_t offset;     // from the start of the section
    uint32_t code_size;  // bytes of MIPS code; 0 for engine routines
} FuncEntry;

// One code section of the game.
typedef struct SectionTableEntry {
    uint32_t rom_addr;
    uint32_t ram_addr;
    uint32_t size;
    uint32_t padding;  // carries nothing; zero
    FuncEntry* funcs;
    uint64_t num_funcs;
    void* relocs;  // relocation records; this game has none
    uint64_t num_relocs;
    uint64_t section_number;
} SectionTableEntry;

typedef PhcGameModuleApiV1 const* (*PhcGetApiFunction)(void);

}  // extern "C"

namespace relux::overlays {

// The code-section table as the module hands it to the engine.
struct overlay_section_table_data_t {
    SectionTableEntry* code_sections;
    uint64_t num_code_sections;
    uint64_t num_sections;  // all sections of the game, the size of section_addresses
};

// Code-section index per overlay id; -1 names no section.
struct overlays_by_index_t {
    int32_t* table;
    uint64_t count;
};

// The engine export through which the module hands over its two records (kept
// by value; they point into the module).
void register_overlays(const overlay_section_table_data_t& sections, const overlays_by_index_t& overlays);

}  // namespace relux::overlays

namespace phc::module_abi {

// The record magic: the eight bytes "PHCMOD01" read as one little-endian word.
inline constexpr uint64_t kMagic = 0x3130444F4D434850ull;
inline constexpr uint32_t kAbiVersion = 1;
inline constexpr uint32_t kRecordSize = 128;
inline constexpr uint32_t kEngineApiVersion = 1;
inline constexpr uint32_t kEngineApiSize = 32;
inline constexpr const char* kGetApiSymbol = "phc_game_module_get_api";
// The RSP task type of audio tasks, the ones the module's microcode runs.
inline constexpr uint32_t kAudioTaskType = 2;

}  // namespace phc::module_abi

static_assert(sizeof(PhcEngineApiV1) == 32);
static_assert(offsetof(PhcEngineApiV1, version) == 0);
static_assert(offsetof(PhcEngineApiV1, struct_size) == 4);
static_assert(offsetof(PhcEngineApiV1, jump_table_error) == 8);
static_assert(offsetof(PhcEngineApiV1, rsp_dmem) == 16);
static_assert(offsetof(PhcEngineApiV1, continuation_enter) == 24);

static_assert(sizeof(PhcContinuationDescriptor) == 40);
static_assert(offsetof(PhcContinuationDescriptor, id) == 0);
static_assert(offsetof(PhcContinuationDescriptor, vram) == 8);
static_assert(offsetof(PhcContinuationDescriptor, scratch_slots) == 12);
static_assert(offsetof(PhcContinuationDescriptor, step) == 16);
static_assert(offsetof(PhcContinuationDescriptor, entry) == 24);
static_assert(offsetof(PhcContinuationDescriptor, name) == 32);

static_assert(sizeof(PhcGameModuleApiV1) == 128);
static_assert(offsetof(PhcGameModuleApiV1, magic) == 0);
static_assert(offsetof(PhcGameModuleApiV1, abi_version) == 8);
static_assert(offsetof(PhcGameModuleApiV1, struct_size) == 12);
static_assert(offsetof(PhcGameModuleApiV1, game_id) == 16);
static_assert(offsetof(PhcGameModuleApiV1, rom_internal_name) == 24);
static_assert(offsetof(PhcGameModuleApiV1, rom_hash) == 32);
static_assert(offsetof(PhcGameModuleApiV1, corpus_digest) == 40);
static_assert(offsetof(PhcGameModuleApiV1, function_count) == 48);
static_assert(offsetof(PhcGameModuleApiV1, hle_count) == 52);
static_assert(offsetof(PhcGameModuleApiV1, entrypoint_vram) == 56);
static_assert(offsetof(PhcGameModuleApiV1, reserved0) == 60);
static_assert(offsetof(PhcGameModuleApiV1, init) == 64);
static_assert(offsetof(PhcGameModuleApiV1, shutdown) == 72);
static_assert(offsetof(PhcGameModuleApiV1, entrypoint) == 80);
static_assert(offsetof(PhcGameModuleApiV1, get_rsp_microcode) == 88);
static_assert(offsetof(PhcGameModuleApiV1, register_overlays) == 96);
static_assert(offsetof(PhcGameModuleApiV1, continuation_count) == 104);
static_assert(offsetof(PhcGameModuleApiV1, continuations) == 112);
static_assert(offsetof(PhcGameModuleApiV1, reserved) == 120);

static_assert(sizeof(FuncEntry) == 16);
static_assert(offsetof(FuncEntry, func) == 0);
static_assert(offsetof(FuncEntry, offset) == 8);
static_assert(offsetof(FuncEntry, code_size) == 12);

static_assert(sizeof(SectionTableEntry) == 56);
static_assert(offsetof(SectionTableEntry, rom_addr) == 0);
static_assert(offsetof(SectionTableEntry, ram_addr) == 4);
static_assert(offsetof(SectionTableEntry, size) == 8);
static_assert(offsetof(SectionTableEntry, funcs) == 16);
static_assert(offsetof(SectionTableEntry, num_funcs) == 24);
static_assert(offsetof(SectionTableEntry, relocs) == 32);
static_assert(offsetof(SectionTableEntry, num_relocs) == 40);
static_assert(offsetof(SectionTableEntry, section_number) == 48);

static_assert(sizeof(relux::overlays::overlay_section_table_data_t) == 24);
static_assert(offsetof(relux::overlays::overlay_section_table_data_t, code_sections) == 0);
static_assert(offsetof(relux::overlays::overlay_section_table_data_t, num_code_sections) == 8);
static_assert(offsetof(relux::overlays::overlay_section_table_data_t, num_sections) == 16);
static_assert(sizeof(relux::overlays::overlays_by_index_t) == 16);
static_assert(offsetof(relux::overlays::overlays_by_index_t, table) == 0);
static_assert(offsetof(relux::overlays::overlays_by_index_t, count) == 8);
