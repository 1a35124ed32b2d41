// Reading a mod symbol file of 10,000 functions and 100,000 relocations: the
// time, and the allocations per read. The reader sizes its lists from the
// header before filling them, so none grows while the tables are read: what
// remains is a handful per function (its words, its entry by address) and a
// few for the whole file.

#include <benchmark/benchmark.h>

#include "N64Relux/N64Relux.h"
#include "benchmarks/AllocationCount.h"

namespace {

// Builds one synthetic mod in memory, serializes it once, and times only the parsing of those
// bytes into a new Context. The four constants fix the load: 10 sections of 1000 functions with 10
// relocations each make 100,000 relocations. The symbol bytes, the binary and the address map
// travel together in one struct, because the parser takes all three.
constexpr uint32_t kSections = 10;
constexpr uint32_t kFunctionsPerSection = 1000;
constexpr uint32_t kRelocsPerFunction = 10;
constexpr uint32_t kWordsPerFunction = 16;

struct ModFiles {
    std::vector<uint8_t> symbols;
    std::vector<uint8_t> binary;
    std::unordered_map<uint32_t, uint16_t> sections_by_vrom;
};

ModFiles make_mod() {
    ModFiles files;
    N64Relux::Context context;
    // This section lands at index 0 and its first value is 0x1000, so the map entry below must use
    // the same key and index for the two to agree.
    context.reference_sections.push_back({0x1000, 0x80000400, 0x100000, false});
    files.sections_by_vrom[0x1000] = 0;
    context.dependencies = {"base_mod"};
    context.dependencies_by_name["base_mod"] = 0;
    // The dependency is registered by filling the fields directly, so its per-dependency lists are
    // sized to one here as well, before symbols are added for dependency 0.
    context.dependency_events_by_name.resize(1);
    context.dependency_imports_by_name.resize(1);
    for (int i = 0; i < 100; i++) {
        context.add_import_symbol("import_" + std::to_string(i), 0);
        context.add_event_symbol("event_" + std::to_string(i));
    }
    // 1000 functions of 16 four-byte words give 64,000 bytes (0xFA00), so section 1 starts at ROM
    // 0xFA00 and RAM 0x8080FA00, right behind section 0.
    const uint32_t section_bytes = kFunctionsPerSection * kWordsPerFunction * 4;
    for (uint32_t s = 0; s < kSections; s++) {
        N64Relux::Section section;
        section.rom_addr = s * section_bytes;
        section.ram_addr = 0x80800000 + s * section_bytes;
        section.size = section_bytes;
        context.section_functions.emplace_back();
        for (uint32_t f = 0; f < kFunctionsPerSection; f++) {
            // Taken before the push, so it is the position the function will have across all
            // sections, which also keeps the exported names unique.
            const size_t index = context.functions.size();
            N64Relux::Function function;
            function.vram = section.ram_addr + f * kWordsPerFunction * 4;
            function.words.resize(kWordsPerFunction);
            if (f % 4 == 0) {
                function.name = "fn_" + std::to_string(index);
                context.exported_funcs.push_back(index);
            }
            context.section_functions[s].push_back(index);
            context.functions.push_back(function);
            for (uint32_t r = 0; r < kRelocsPerFunction; r++) {
                N64Relux::Reloc reloc;
                reloc.address = function.vram + 4 * r;
                // This choice survives only in cases 0 and 1 below, as the other two overwrite it:
                // r = 0 and 9 stay mips_26, 4 and 8 become hi16, and 1 and 5 the value after it.
                reloc.type = r % 3 == 0 ? N64Relux::reloc_mips_26 : N64Relux::reloc_mips_hi16 + r % 2;
                // Ten relocations split 3, 3, 2 and 2 over the cases: r = 0, 4, 8 go to the next
                // section (section 9 wraps to 0), 1, 5, 9 to the reference section, 2 and 6 to
                // imports, 3 and 7 to events.
                switch (r % 4) {
                    case 0:
                        reloc.target_section = static_cast<uint16_t>((s + 1) % kSections);
                        reloc.target_offset = 4 * r;
                        break;
                    case 1:
                        reloc.target_section = 0;
                        reloc.is_reference = true;
                        reloc.target_offset = 0x100 + 4 * r;
                        break;
                    case 2:
                        // Imports and events are only called.
                        reloc.type = N64Relux::reloc_mips_26;
                        reloc.target_section = N64Relux::section_import;
                        reloc.symbol_index = r;
                        reloc.is_reference = true;
                        break;
                    default:
                        reloc.type = N64Relux::reloc_mips_26;
                        reloc.target_section = N64Relux::section_event;
                        reloc.symbol_index = r;
                        reloc.is_reference = true;
                        break;
                }
                section.relocs.push_back(reloc);
            }
        }
        context.sections.push_back(std::move(section));
    }
    files.symbols = N64Relux::symbols_to_bin_v1(context);
    // 640,000 bytes, which reaches exactly to the end of the last section's ROM range.
    files.binary.resize(size_t{kSections} * section_bytes, 0x24);
    return files;
}

void BM_ReadModSymbols(benchmark::State& state) {
    const ModFiles files = make_mod();
    uint64_t allocations = 0;
    for (auto _ : state) {
        // Construction and destruction run with the timer on, but neither is in the allocation
        // count, which brackets the parse call alone.
        N64Relux::Context context;
        const uint64_t before = phc::bench::allocations();
        const N64Relux::ModSymbolsError result =
            N64Relux::parse_mod_symbols(files.symbols, files.binary, files.sections_by_vrom, context);
        // Overwritten on each pass, so the counters report the last read, not a sum.
        allocations = phc::bench::allocations() - before;
        if (result != N64Relux::ModSymbolsError::Ok) {
            state.SkipWithError("the symbol file was refused");
            break;
        }
        benchmark::DoNotOptimize(context);
    }
    const double functions = double{kSections} * kFunctionsPerSection;
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["allocations_per_function"] = static_cast<double>(allocations) / functions;
    state.counters["functions"] = functions;
    state.counters["relocs"] = functions * kRelocsPerFunction;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(files.symbols.size()));
}
BENCHMARK(BM_ReadModSymbols)->Unit(benchmark::kMillisecond);

}  // namespace
