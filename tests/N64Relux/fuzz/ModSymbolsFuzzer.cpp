// Fuzzes the mod symbol file reader: the input's first byte sizes the binary
// (taken from the input's end), the rest is the symbol file. An accepted file
// must write back through the writer and read back to the same context.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "N64Relux/N64Relux.h"

// The reader says on standard output why it refuses a file; that is no news here.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 0;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const size_t binary_size = std::min<size_t>(size_t{data[0]} * 16, size - 1);
    const std::span<const uint8_t> symbols(data + 1, size - 1 - binary_size);
    const std::span<const uint8_t> binary(data + size - binary_size, binary_size);
    const std::unordered_map<uint32_t, uint16_t> sections_by_vrom = {{0x1000, 0}, {0x2000, 1}};

    N64Relux::Context context;
    if (N64Relux::parse_mod_symbols(symbols, binary, sections_by_vrom, context) != N64Relux::ModSymbolsError::Ok) {
        if (!(context == N64Relux::Context{})) {
            __builtin_trap();  // a failed read must leave a default context
        }
        return 0;
    }
    // The writer keeps only bit 0 of the replacement and hook flags.
    for (N64Relux::FunctionReplacement& replacement : context.replacements)
        replacement.flags &= 1;
    for (N64Relux::FunctionHook& hook : context.hooks)
        hook.flags &= 1;
    context.section_functions.resize(context.sections.size());
    for (size_t i = 0; i < context.functions.size(); i++) {
        context.section_functions[context.functions[i].section_index].push_back(i);
    }
    context.reference_sections = {{0x1000, 0, 0, false}, {0x2000, 0, 0, false}};
    const std::vector<uint8_t> written = N64Relux::symbols_to_bin_v1(context);
    N64Relux::Context again;
    if (N64Relux::parse_mod_symbols(written, binary, sections_by_vrom, again) != N64Relux::ModSymbolsError::Ok) {
        __builtin_trap();
    }
    context.section_functions.clear();
    context.reference_sections.clear();
    if (!(again == context)) {
        __builtin_trap();
    }
    return 0;
}
