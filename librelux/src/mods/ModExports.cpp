// The functions offered to mods by name: option values, the mod's version,
// its save file, the paths of the save file, the mods folder and the mod's
// own file, and its dependencies; with the reading of text arguments out of
// guest memory and the handing back of texts in guest heap blocks.
//
// Mod code is untrusted: a text is read only inside usable RDRAM and up to a
// length cap, a word is written only inside usable RDRAM, and only blocks
// handed out here are freed through relux_free_config_string.

#include <cmath>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <variant>

#include "execution/guest/GuestMemory.h"
#include "librelux/src/heap/Heap.h"
#include "librelux/src/mods/ModEvents.h"
#include "librelux/src/mods/Mods.h"
#include "librelux/src/overlays/Overlays.h"
#include "librelux/src/saving/Saving.h"

namespace relux::mods {

namespace {

namespace guest = phc::guest;
using guest::in_range;
using guest::kRdramBase;

std::mutex& handed_out_mutex() {
    static std::mutex mutex;
    return mutex;
}
// The N64 addresses of the texts handed out and not freed yet.
std::set<uint32_t>& handed_out() {
    static std::set<uint32_t> blocks;
    return blocks;
}

uint32_t argument_address(const relux_context* ctx, int reg) { return uint32_t(ctx->r[reg]); }

int64_t sign_extend(uint32_t value) { return int64_t(int32_t(value)); }

config::ConfigOptionValue option_value(uint8_t* rdram, relux_context* ctx, uint64_t mod_index) {
    std::string option_id;
    if (!read_guest_text(rdram, argument_address(ctx, 4), option_id))
        return std::monostate{};
    return get_mod_config_value(std::size_t(mod_index), option_id);
}

// A double truncated toward zero into 32 bits; outside that range the most
// negative value, as the hardware's conversion gives.
int32_t truncate_to_s32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return int32_t(std::trunc(value));
}

void store_word_if_usable(uint8_t* rdram, uint32_t address, uint32_t value) {
    if (in_range(address, 4) && address % 4 == 0)
        guest::store_u32(rdram, address, value);
}

std::string path_text(const std::filesystem::path& path) {
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    const std::u8string text = (absolute.empty() ? path : absolute).u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

bool read_guest_text(const uint8_t* rdram, uint32_t address, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i <= kMaxGuestTextLength; ++i) {
        const uint32_t at = address + uint32_t(i);
        if (!in_range(at, 1))
            return false;
        const uint8_t byte = guest::load_u8(rdram, at);
        if (byte == 0)
            return true;
        out.push_back(char(byte));
    }
    out.clear();
    return false;
}

void return_guest_text(uint8_t* rdram, relux_context* ctx, const std::string& text) {
    const std::size_t bytes = (text.size() / 16) * 16 + 16;
    void* block = relux::alloc(rdram, bytes);
    if (block == nullptr) {
        ctx->r2 = 0;
        return;
    }
    const uint32_t address = kRdramBase + uint32_t(static_cast<uint8_t*>(block) - rdram);
    for (std::size_t i = 0; i < text.size(); ++i)
        guest::store_u8(rdram, address + uint32_t(i), uint8_t(text[i]));
    guest::store_u8(rdram, address + uint32_t(text.size()), 0);
    {
        std::lock_guard lock(handed_out_mutex());
        handed_out().insert(address);
    }
    ctx->r2 = uint64_t(sign_extend(address));
}

void reset_handed_out_texts_for_tests() {
    std::lock_guard lock(handed_out_mutex());
    handed_out().clear();
}

void register_config_exports() {
    using relux::overlays::register_base_export;
    using relux::overlays::register_ext_base_export;
    register_ext_base_export("relux_get_config_u32", relux_get_config_u32);
    register_ext_base_export("relux_get_config_double", relux_get_config_double);
    register_ext_base_export("relux_get_config_string", relux_get_config_string);
    register_base_export("relux_free_config_string", relux_free_config_string);
    register_ext_base_export("relux_get_mod_version", relux_get_mod_version);
    register_ext_base_export("relux_change_save_file", relux_change_save_file);
    register_base_export("relux_get_save_file_path", relux_get_save_file_path);
    register_base_export("relux_get_mod_folder_path", relux_get_mod_folder_path);
    register_ext_base_export("relux_get_mod_file_path", relux_get_mod_file_path);
    register_ext_base_export("relux_is_dependency_met", relux_is_dependency_met);
}

}  // namespace relux::mods

using namespace relux::mods;

extern "C" {

void relux_get_config_u32(uint8_t* rdram, relux_context* ctx, uint64_t mod_index) {
    const relux::config::ConfigOptionValue value = option_value(rdram, ctx, mod_index);
    int32_t result = 0;
    if (const uint32_t* number = std::get_if<uint32_t>(&value))
        result = int32_t(*number);
    else if (const double* real = std::get_if<double>(&value))
        result = truncate_to_s32(*real);
    else if (const bool* flag = std::get_if<bool>(&value))
        result = *flag ? 1 : 0;
    ctx->r2 = uint64_t(int64_t(result));
}

void relux_get_config_double(uint8_t* rdram, relux_context* ctx, uint64_t mod_index) {
    const relux::config::ConfigOptionValue value = option_value(rdram, ctx, mod_index);
    double result = 0.0;
    if (const uint32_t* number = std::get_if<uint32_t>(&value))
        result = double(*number);
    else if (const double* real = std::get_if<double>(&value))
        result = *real;
    else if (const bool* flag = std::get_if<bool>(&value))
        result = *flag ? 1.0 : 0.0;
    ctx->f0.d = result;
}

void relux_get_config_string(uint8_t* rdram, relux_context* ctx, uint64_t mod_index) {
    const relux::config::ConfigOptionValue value = option_value(rdram, ctx, mod_index);
    if (const std::string* text = std::get_if<std::string>(&value)) {
        return_guest_text(rdram, ctx, *text);
        return;
    }
    ctx->r2 = 0;
}

void relux_free_config_string(uint8_t* rdram, relux_context* ctx) {
    const uint32_t address = argument_address(ctx, 4);
    if (address == 0)
        return;
    {
        std::lock_guard lock(handed_out_mutex());
        if (handed_out().erase(address) == 0)
            return;  // not a text of ours: freeing it could corrupt the heap
    }
    relux::free(rdram, rdram + (address - kRdramBase));
}

void relux_get_mod_version(uint8_t* rdram, relux_context* ctx, uint64_t mod_index) {
    const relux::Version version = get_mod_version(std::size_t(mod_index));
    store_word_if_usable(rdram, argument_address(ctx, 4), uint32_t(version.major));
    store_word_if_usable(rdram, argument_address(ctx, 5), uint32_t(version.minor));
    store_word_if_usable(rdram, argument_address(ctx, 6), uint32_t(version.patch));
}

void relux_change_save_file(uint8_t* rdram, relux_context* ctx, uint64_t mod_index) {
    std::string name;
    if (!read_guest_text(rdram, argument_address(ctx, 4), name))
        return;
    const std::string mod_id = get_mod_id(std::size_t(mod_index));
    // The saving layer refuses names that could leave the saves folder.
    corevisor::change_save_file(std::u8string(mod_id.begin(), mod_id.end()), std::u8string(name.begin(), name.end()));
}

void relux_get_save_file_path(uint8_t* rdram, relux_context* ctx) {
    return_guest_text(rdram, ctx, path_text(corevisor::get_save_file_path()));
}

void relux_get_mod_folder_path(uint8_t* rdram, relux_context* ctx) {
    return_guest_text(rdram, ctx, path_text(get_mods_directory()));
}

void relux_get_mod_file_path(uint8_t* rdram, relux_context* ctx, uint64_t mod_index) {
    return_guest_text(rdram, ctx, path_text(get_mod_path(std::size_t(mod_index))));
}

void relux_is_dependency_met(uint8_t* rdram, relux_context* ctx, uint64_t mod_index) {
    std::string id;
    DependencyStatus status = DependencyStatus::NotDeclared;
    if (read_guest_text(rdram, argument_address(ctx, 4), id))
        status = is_dependency_met(std::size_t(mod_index), id);
    ctx->r2 = uint64_t(int64_t(int32_t(status)));
}

}  // extern "C"
