// The mod symbol file: the reader's results and messages for malformed files
// (the symbol file and binary come from downloaded mods), the context's add
// operations and moves, and writer-to-reader round trips of random contexts.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <sstream>

#include "N64Relux/N64Relux.h"
#include "tests/N64Relux/MipsWords.h"

namespace n64relux_test {
namespace {

using N64Relux::Context;
using N64Relux::ModSymbolsError;

// The mod's code is linked here. It lies high enough that adding a large offset passes 4 GiB,
// which the wrapping case below relies on.
constexpr uint32_t kBase = 0x80800000;
constexpr uint32_t kGameVrom = 0x1000;

// A symbol file written field by field, so that a test can set any count,
// offset or index, valid or not.
struct RawSection {
    // Bit 0 marks a fixed address and bit 1 a globally loaded section. The reader takes both or
    // neither, and ignores the higher bits, so 7 reads as 3.
    uint32_t flags = 0;
    uint32_t rom = 0;
    uint32_t ram = kBase;
    // Counts the bytes present in the binary from rom on; bss is the zero fill that follows them
    // in memory and takes no bytes in the binary.
    uint32_t size = 0;
    uint32_t bss = 0;
    std::vector<std::array<uint32_t, 2>> functions;  // offset, size
    // The target word tells what the target field means. 0x80000000 plus an index is a section of
    // the mod and the field an offset in it; a game section's vrom also goes with an offset;
    // 0xFFFFFFFD and 0xFFFFFFFE make the field an event or import index.
    std::vector<std::array<uint32_t, 4>> relocs;     // offset, type, target field, target word
    std::optional<uint32_t> function_count;          // written in place of the real counts
    std::optional<uint32_t> reloc_count;
};

// Holds a symbol file as editable tables that bytes() turns into the format. The optional members
// replace only the numbers written for counts and sizes, never the records themselves, so a test
// can make the two disagree.
struct RawFile {
    std::string magic = "N64LSYMS";
    uint32_t version = 1;
    std::string strings;
    std::optional<uint32_t> string_size;
    std::vector<RawSection> sections;
    std::vector<std::array<uint32_t, 3>> dependencies;       // reserved, start, length
    std::vector<std::array<uint32_t, 3>> imports;            // start, length, dependency
    std::vector<std::array<uint32_t, 3>> dependency_events;  // start, length, dependency
    // The function columns of this and the later tables index the functions of all sections in
    // file order, so section 1's first function in valid_file is function 2.
    std::vector<std::array<uint32_t, 4>> replacements;       // function, vrom, vram, flags
    std::vector<std::array<uint32_t, 3>> exports;            // function, start, length
    std::vector<std::array<uint32_t, 2>> callbacks;          // dependency event, function
    std::vector<std::array<uint32_t, 2>> events;             // start, length
    std::vector<std::array<uint32_t, 4>> hooks;              // function, vrom, vram, flags
    // Header counts written in place of the real ones, in header order.
    std::array<std::optional<uint32_t>, 9> counts;
    // Zero bytes appended after the last table, to check that the reader demands an exact end.
    size_t trailing_bytes = 0;

    // Adds a name to the string data; gives its start and length.
    std::array<uint32_t, 2> name(const std::string& text) {
        // The start must be taken before the text is appended. Names lie back to back without a
        // terminator, so only the length ends them: after "dep_a" gives {0, 5}, "import_a" gives
        // {5, 8}.
        const std::array<uint32_t, 2> ref{static_cast<uint32_t>(strings.size()), static_cast<uint32_t>(text.size())};
        strings += text;
        return ref;
    }

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out(magic.begin(), magic.end());
        // Writes the least significant byte first, so version 1 becomes 01 00 00 00. The
        // instruction bytes in a mod's binary are big-endian instead.
        const auto put = [&](uint32_t value) {
            for (int i = 0; i < 4; i++) {
                out.push_back(static_cast<uint8_t>(value >> (8 * i)));
            }
        };
        // The index is the count's place in the header, which must match the order of the put
        // calls below and of the counts array.
        const auto count = [&](size_t index, size_t real) {
            return counts[index].value_or(static_cast<uint32_t>(real));
        };
        // Pads a copy, since the reader refuses string data whose size is not a multiple of 4. The
        // 38 name bytes of valid_file become 40, and the starts and lengths handed out by name()
        // stay right.
        std::string padded = strings;
        while (padded.size() % 4 != 0) {
            padded.push_back('\0');
        }
        put(version);
        put(count(0, sections.size()));
        put(count(1, dependencies.size()));
        put(count(2, imports.size()));
        put(count(3, dependency_events.size()));
        put(count(4, replacements.size()));
        put(count(5, exports.size()));
        put(count(6, callbacks.size()));
        put(count(7, events.size()));
        put(count(8, hooks.size()));
        // With magic, version and nine counts before it, this word ends a header of 8 + 4 + 36 + 4
        // = 52 bytes.
        put(string_size.value_or(static_cast<uint32_t>(padded.size())));
        out.insert(out.end(), padded.begin(), padded.end());
        for (const RawSection& section : sections) {
            // These five words and the two counts after them make a 28-byte section header.
            for (const uint32_t value : {section.flags, section.rom, section.ram, section.size, section.bss}) {
                put(value);
            }
            put(section.function_count.value_or(static_cast<uint32_t>(section.functions.size())));
            put(section.reloc_count.value_or(static_cast<uint32_t>(section.relocs.size())));
            // A section's functions and relocations directly follow its own header, before the
            // next section's header. A false function or relocation count therefore makes the
            // reader take later bytes for records of this section.
            for (const auto& record : section.functions) {
                for (const uint32_t value : record)
                    put(value);
            }
            for (const auto& record : section.relocs) {
                for (const uint32_t value : record)
                    put(value);
            }
        }
        // A generic lambda, because the tables hold arrays of two, three or four words and so have
        // different types.
        const auto put_all = [&](const auto& table) {
            for (const auto& record : table) {
                for (const uint32_t value : record)
                    put(value);
            }
        };
        // The tables carry no tags, so the reader tells them apart by this order and the header
        // counts alone.
        put_all(dependencies);
        put_all(imports);
        put_all(dependency_events);
        put_all(replacements);
        put_all(exports);
        put_all(callbacks);
        put_all(events);
        put_all(hooks);
        out.insert(out.end(), trailing_bytes, 0);
        return out;
    }
};

// A file that uses every table: two sections in a 64-byte binary, three
// functions, relocations of every target kind, one of each declaration.
RawFile valid_file() {
    // The cases below change one spot of this file and expect exact numbers in the messages, so
    // changing a size, an index or a name's length here changes those messages too. Names start at
    // 0, 5, 13, 20 and 30, and the tables after the string data take 144 bytes for the sections
    // and 96 for the rest, 240 in all.
    RawFile file;
    RawSection code;
    code.rom = 0;
    code.ram = kBase;
    code.size = 32;
    // The two functions fill the section's 32 bytes, so every word of it is an instruction and
    // none can take a data word relocation.
    code.functions = {{0, 16}, {16, 16}};
    code.relocs = {{0, 5, 0x10, 0x80000000},  // HI16 to this section
                   {4, 4, 0x40, kGameVrom},   // R_MIPS_26 to the game section
                   {8, 4, 0, 0xFFFFFFFD},     // event 0
                   {12, 4, 0, 0xFFFFFFFE}};   // import 0
    RawSection data;
    data.flags = 3;
    data.rom = 32;
    data.ram = kBase + 0x100;
    // The section occupies bytes 32 to 63, the end of the 64-byte binary. With the zero fill below
    // it spans 48 bytes of memory, the limit for relocation targets.
    data.size = 32;
    data.bss = 16;
    // Only the first 8 of the 32 bytes are code; the rest are data, which leaves room for word
    // relocations.
    data.functions = {{0, 8}};
    file.sections = {code, data};
    const auto dependency = file.name("dep_a");
    file.dependencies = {{0, dependency[0], dependency[1]}};
    const auto import = file.name("import_a");
    file.imports = {{import[0], import[1], 0}};
    const auto dependency_event = file.name("event_a");
    file.dependency_events = {{dependency_event[0], dependency_event[1], 0}};
    file.replacements = {{0, kGameVrom, 0x80001000, 1}};
    const auto exported = file.name("exported_b");
    file.exports = {{1, exported[0], exported[1]}};
    // Dependency event 0 calls function 2, the one in the data section.
    file.callbacks = {{0, 2}};
    const auto provided = file.name("provided");
    file.events = {{provided[0], provided[1]}};
    file.hooks = {{2, kGameVrom, 0x80001010, 1}};
    return file;
}

// The step of 7 shares no factor with 256, so no byte value repeats within 256 bytes and a word
// read from a wrong offset shows up. Byte 32 is 32 * 7 + 1 = 225, or 0xE1.
std::vector<uint8_t> binary_of(size_t size) {
    std::vector<uint8_t> binary(size);
    for (size_t i = 0; i < size; i++) {
        binary[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    return binary;
}

// The only game section the reader is told of, so a relocation to another vrom, such as 0x2000, is
// refused.
const std::unordered_map<uint32_t, uint16_t> kSectionsByVrom = {{kGameVrom, 0}};

// Keeps the printed text beside the result, since the reader reports details only on standard
// output.
struct Parsed {
    ModSymbolsError result;
    std::string out;
    Context context;
};

// Reads into a fresh context and captures what is printed meanwhile. The capture has to end before
// returning, as googletest allows only one at a time.
Parsed parse(const std::vector<uint8_t>& symbols, const std::vector<uint8_t>& binary) {
    Parsed parsed;
    testing::internal::CaptureStdout();
    parsed.result = N64Relux::parse_mod_symbols(symbols, binary, kSectionsByVrom, parsed.context);
    parsed.out = testing::internal::GetCapturedStdout();
    return parsed;
}

TEST(ModSymbols, ReadsEveryTableOfAValidFile) {
    const Parsed parsed = parse(valid_file().bytes(), binary_of(64));
    // Stops the test on failure, because the lines below index into lists that a refused file
    // leaves empty.
    ASSERT_EQ(parsed.result, ModSymbolsError::Ok) << parsed.out;
    EXPECT_EQ(parsed.out, "");
    const Context& context = parsed.context;

    ASSERT_EQ(context.sections.size(), 2u);
    const N64Relux::Section& code = context.sections[0];
    // The file has no section names; the reader makes them from the section's index.
    EXPECT_EQ(code.name, "mod_section_0");
    EXPECT_TRUE(code.relocatable);
    EXPECT_FALSE(code.fixed_address);
    EXPECT_EQ(context.sections[1].bss_size, 16u);
    EXPECT_TRUE(context.sections[1].fixed_address);
    EXPECT_TRUE(context.sections[1].globally_loaded);

    ASSERT_EQ(code.relocs.size(), 4u);
    // Offsets in the file come back as addresses: the section's ram is added, so offset 4 becomes
    // kBase + 4. The last value is false for a target within the mod, and true for a game section,
    // an event or an import.
    EXPECT_EQ(code.relocs[0], (N64Relux::Reloc{kBase, 0x10, 0, 0, 5, false}));
    EXPECT_EQ(code.relocs[1], (N64Relux::Reloc{kBase + 4, 0x40, 0, 0, 4, true}));
    EXPECT_EQ(code.relocs[2], (N64Relux::Reloc{kBase + 8, 0, 0, N64Relux::section_event, 4, true}));
    EXPECT_EQ(code.relocs[3], (N64Relux::Reloc{kBase + 12, 0, 0, N64Relux::section_import, 4, true}));

    ASSERT_EQ(context.functions.size(), 3u);
    EXPECT_EQ(context.functions[1].vram, kBase + 16);
    // The rom is the section's rom plus the function's offset, 0 + 16.
    EXPECT_EQ(context.functions[1].rom, 16u);
    // A function gets its name from the export table, so function 1 has one while function 0,
    // which is not exported, stays unnamed.
    EXPECT_EQ(context.functions[1].name, "exported_b");
    EXPECT_EQ(context.functions[0].name, "");
    EXPECT_EQ(context.functions[2].section_index, 1);
    // Words are the binary's four-byte groups, unchanged.
    ASSERT_EQ(context.functions[2].words.size(), 2u);
    EXPECT_EQ(context.functions[2].words[0], 0xF6EFE8E1u);  // bytes 32 to 35 (E1 E8 EF F6) in host order
    // The map holds a list of indices for each address, because several functions may start at the
    // same one.
    EXPECT_EQ(context.functions_at_address.at(kBase + 0x100), (std::vector<size_t>{2}));

    EXPECT_EQ(context.dependencies, (std::vector<std::string>{"dep_a"}));
    EXPECT_EQ(context.dependencies_by_name.at("dep_a"), 0u);
    ASSERT_EQ(context.import_symbols.size(), 1u);
    EXPECT_EQ(context.import_symbols[0].base.name, "import_a");
    EXPECT_EQ(context.import_symbols[0].base.section_index, N64Relux::section_import);
    EXPECT_EQ(context.dependency_imports_by_name.at(0).at("import_a"), 0u);
    EXPECT_EQ(context.dependency_events, (std::vector<N64Relux::DependencyEvent>{{0, "event_a"}}));
    EXPECT_EQ(context.replacements, (std::vector<N64Relux::FunctionReplacement>{{0, kGameVrom, 0x80001000, 1}}));
    EXPECT_EQ(context.exported_funcs, (std::vector<size_t>{1}));
    // The binding holds the function first and the event second, the reverse of the file's record
    // {0, 2}.
    EXPECT_EQ(context.callbacks, (std::vector<N64Relux::EventCallbackBinding>{{2, 0}}));
    ASSERT_EQ(context.event_symbols.size(), 1u);
    EXPECT_EQ(context.reference_symbols_by_name.at("provided"),
              (N64Relux::SymbolReference{N64Relux::section_event, 0}));
    EXPECT_EQ(context.hooks, (std::vector<N64Relux::FunctionHook>{{2, kGameVrom, 0x80001010, 1}}));
    // The reader leaves the job's other fields to its owner.
    EXPECT_TRUE(context.binary.empty());
    EXPECT_TRUE(context.section_functions.empty());
    EXPECT_TRUE(context.reference_sections.empty());
}

// Each case applies one change to a fresh valid file and binary, then compares the result and the
// whole printed text. An empty message means that nothing may be printed, which also holds for the
// accepted cases. Those sit beside refused ones to pin a limit from both sides, such as a function
// size of 32 against 36.
TEST(ModSymbols, MalformedFilesGiveTheirResultAndMessage) {
    struct Case {
        const char* name;
        std::function<void(RawFile&, std::vector<uint8_t>& binary)> change;
        ModSymbolsError result;
        const char* message;
    };
    using E = ModSymbolsError;
    // The byte counts in the two header messages follow from the record sizes. 0xFFFFFFFF sections
    // of 28 bytes plus 96 bytes of other tables make 120259084356; 0x40000000 imports of 12 bytes
    // plus 56 for two section headers and 84 for the remaining tables make 12884902028.
    const std::vector<Case> cases = {
        {"a version other than 1", [](RawFile& f, auto&) { f.version = 2; }, E::BadVersion, ""},
        {"another magic", [](RawFile& f, auto&) { f.magic = "N64LSYMX"; }, E::BadMagic, ""},
        {"string data of 6 bytes", [](RawFile& f, auto&) { f.string_size = 6; }, E::Corrupt,
         "String data size of 6 is not a multiple of 4\n"},
        {"string data past the end", [](RawFile& f, auto&) { f.string_size = 4096; }, E::Corrupt, ""},
        {"a fixed section that is not globally loaded", [](RawFile& f, auto&) { f.sections[0].flags = 1; }, E::Corrupt,
         "Fixed address sections that aren't globally loaded aren't currently supported\n"},
        {"a globally loaded section without a fixed address", [](RawFile& f, auto&) { f.sections[0].flags = 2; },
         E::Corrupt, "A globally loaded section must have a fixed address\n"},
        {"flags 7 count as 3", [](RawFile& f, auto&) { f.sections[0].flags = 7; }, E::Ok, ""},
        {"a local section that does not exist", [](RawFile& f, auto&) { f.sections[0].relocs[0][3] = 0x80000002; },
         E::Corrupt, "Reloc 0 in section 0 references local section 2, but only 2 exist\n"},
        {"local section 1", [](RawFile& f, auto&) { f.sections[0].relocs[0][3] = 0x80000001; }, E::Ok, ""},
        {"a game section vrom that is not known", [](RawFile& f, auto&) { f.sections[0].relocs[1][3] = 0x2000; },
         E::Corrupt,
         "Reloc 1 in section 0 has a target section vrom (00002000) that doesn't match any original section\n"},
        {"a function exported twice",
         [](RawFile& f, auto&) {
             // The new name starts at 38, after the existing ones, so their references stay valid
             // and the second export of function 1 is the only thing wrong.
             const auto again = f.name("again");
             f.exports.push_back({1, again[0], again[1]});
         },
         E::Corrupt, "Function 1 is exported twice (exported_b and again)\n"},
        {"one byte after the last hook", [](RawFile& f, auto&) { f.trailing_bytes = 1; }, E::Corrupt, ""},
        {"a function ending at the binary's end", [](RawFile& f, auto&) { f.sections[1].functions[0][1] = 32; }, E::Ok,
         ""},
        {"a function ending a word past the binary's end",
         [](RawFile& f, auto&) { f.sections[1].functions[0][1] = 36; }, E::FunctionOutsideBinary, ""},
        {"a repeated dependency is merged, so dependency 1 does not exist",
         [](RawFile& f, auto&) {
             // The copy refers to the same name, so the reader keeps a single dependency although
             // the header counts two. The index is then checked against the merged list.
             f.dependencies.push_back(f.dependencies[0]);
             f.imports[0][2] = 1;
         },
         E::Corrupt, "Import 0 belongs to dependency 1, but only 1 dependencies were specified\n"},
        {"a function offset that is not a multiple of 4", [](RawFile& f, auto&) { f.sections[0].functions[1][0] = 18; },
         E::Corrupt, "Function 1 in section 0 file offset is not a multiple of 4\n"},
        {"a function size that is not a multiple of 4", [](RawFile& f, auto&) { f.sections[0].functions[1][1] = 6; },
         E::Corrupt, "Function 1 in section 0 size is not a multiple of 4\n"},
        {"more functions than the file holds", [](RawFile& f, auto&) { f.sections[1].function_count = 1000; },
         E::Corrupt, "Failed to read funcs (count: 1000)\n"},
        {"more relocations than the file holds", [](RawFile& f, auto&) { f.sections[0].reloc_count = 1000; },
         E::Corrupt, "Failed to read relocs (count: 1000)\n"},
        {"more hooks than the file holds", [](RawFile& f, auto&) { f.counts[8] = 2; }, E::Corrupt,
         "Failed to read hooks (count: 2)\n"},
        {"a dependency name past the string data", [](RawFile& f, auto&) { f.dependencies[0][1] = 36; }, E::Corrupt,
         "Dependency 0 has a name start of 36 and size of 5, which extend beyond the string data's total size of 40\n"},
        {"an import name past the string data", [](RawFile& f, auto&) { f.imports[0][1] = 0xFFFFFFFF; }, E::Corrupt,
         "Import 0 has a name start of 5 and size of 4294967295, which extend beyond the string data's total size "
         "of 40\n"},
        {"a dependency event name past the string data",
         [](RawFile& f, auto&) { f.dependency_events[0][0] = 0xFFFFFFFF; }, E::Corrupt,
         "Dependency event 0 has a name start of 4294967295 and size of 7, which extend beyond the string data's total "
         "size of 40\n"},
        {"a dependency event of no dependency", [](RawFile& f, auto&) { f.dependency_events[0][2] = 3; }, E::Corrupt,
         "Dependency event 0 belongs to dependency 3, but only 1 dependencies were specified\n"},
        {"an export of no function", [](RawFile& f, auto&) { f.exports[0][0] = 3; }, E::Corrupt,
         "Export 0 has a function index of 3, but the symbol file only has 3 functions\n"},
        {"an export name past the string data", [](RawFile& f, auto&) { f.exports[0][2] = 40; }, E::Corrupt,
         "Export 0 has a name start of 20 and size of 40, which extend beyond the string data's total size of 40\n"},
        {"a callback on no dependency event", [](RawFile& f, auto&) { f.callbacks[0][0] = 1; }, E::Corrupt,
         "Callback 0 is connected to dependency event 1, but only 1 dependency events were specified\n"},
        {"a callback to no function", [](RawFile& f, auto&) { f.callbacks[0][1] = 3; }, E::Corrupt,
         "Callback 0 uses function 3, but only 3 functions were specified\n"},
        {"an event name past the string data", [](RawFile& f, auto&) { f.events[0][1] = 37; }, E::Corrupt,
         "Event 0 has a name start of 30 and size of 37, which extend beyond the string data's total size of 40\n"},

        // Untrusted input: counts, offsets and indices that would reach outside
        // the data, allocate gigabytes or hand the mod manager a wild index.
        {"a huge section count", [](RawFile& f, auto&) { f.counts[0] = 0xFFFFFFFF; }, E::Corrupt,
         "The header's counts need 120259084356 bytes of tables, but only 240 bytes follow the string data\n"},
        {"a huge import count", [](RawFile& f, auto&) { f.counts[2] = 0x40000000; }, E::Corrupt,
         "The header's counts need 12884902028 bytes of tables, but only 240 bytes follow the string data\n"},
        {"a huge function count", [](RawFile& f, auto&) { f.sections[0].function_count = 0x10000000; }, E::Corrupt,
         "Failed to read funcs (count: 268435456)\n"},
        {"a huge function size", [](RawFile& f, auto&) { f.sections[1].functions[0][1] = 0xFFFFFFFC; },
         E::FunctionOutsideBinary, ""},
        {"a section whose bytes pass the binary's end", [](RawFile& f, auto&) { f.sections[1].size = 33; }, E::Corrupt,
         "Section 1 has bytes 0x00000020 to 0x41 of the binary, which has only 0x40 bytes\n"},
        {"a function offset past 4 GiB",
         [](RawFile& f, auto&) {
             // The section starts at byte 32 of the binary, and 0x20 + 0xFFFFFFE0 is exactly
             // 0x100000000. In 32 bits this would wrap to 0 and look like a function at the start
             // of the binary.
             f.sections[1].functions[0] = {0xFFFFFFE0, 8};
         },
         E::Corrupt, "Function 0 in section 1 has a file offset past 4 GiB\n"},
        {"a replacement by no function", [](RawFile& f, auto&) { f.replacements[0][0] = 99; }, E::Corrupt,
         "Replacement 0 uses function 99, but the symbol file only has 3 functions\n"},
        {"a hook calling no function", [](RawFile& f, auto&) { f.hooks[0][0] = 3; }, E::Corrupt,
         "Hook 0 uses function 3, but the symbol file only has 3 functions\n"},
        {"a relocation to no event", [](RawFile& f, auto&) { f.sections[0].relocs[2][2] = 1; }, E::Corrupt,
         "Reloc 2 in section 0 references event 1, but only 1 events were specified\n"},
        {"a relocation to no import", [](RawFile& f, auto&) { f.sections[0].relocs[3][2] = 7; }, E::Corrupt,
         "Reloc 3 in section 0 references import 7, but only 1 imports were specified\n"},
        {"a HI16 to an import", [](RawFile& f, auto&) { f.sections[0].relocs[3][1] = 5; }, E::Corrupt,
         "Reloc 3 in section 0 takes the address of import 0, which only a jal may reference\n"},
        {"a LO16 to an import", [](RawFile& f, auto&) { f.sections[0].relocs[3][1] = 6; }, E::Corrupt,
         "Reloc 3 in section 0 takes the address of import 0, which only a jal may reference\n"},
        {"a HI16 to an event", [](RawFile& f, auto&) { f.sections[0].relocs[2][1] = 5; }, E::Corrupt,
         "Reloc 2 in section 0 takes the address of event 0, which only a jal may reference\n"},
        {"a LO16 to an event", [](RawFile& f, auto&) { f.sections[0].relocs[2][1] = 6; }, E::Corrupt,
         "Reloc 2 in section 0 takes the address of event 0, which only a jal may reference\n"},

        // Relocations the translator and the loader would otherwise mistranslate
        // or leave unapplied without a word.
        {"a word relocation to an import", [](RawFile& f, auto&) { f.sections[0].relocs[3][1] = 2; }, E::Corrupt,
         "Reloc 3 in section 0 takes the address of import 0, which only a jal may reference\n"},
        {"a word relocation to an event", [](RawFile& f, auto&) { f.sections[0].relocs[2][1] = 2; }, E::Corrupt,
         "Reloc 2 in section 0 takes the address of event 0, which only a jal may reference\n"},
        {"a word relocation to a game section",
         [](RawFile& f, auto&) {
             // Offset 16 lies beyond function 2, which ends at 8, so the word is data and only the
             // game section target can be refused.
             f.sections[1].relocs = {{16, 2, 0x40, kGameVrom}};
         },
         E::Corrupt,
         "Reloc 0 in section 1 relocates a data word against game section 0, which only code may reference\n"},
        {"a word relocation on a jal",
         [](RawFile& f, std::vector<uint8_t>& binary) {
             // Written in big-endian order, as instructions are stored in the binary. Bytes 4 to 7
             // belong to function 0, which covers bytes 0 to 15.
             const uint8_t jal[] = {0x0C, 0x20, 0x00, 0x04};  // jal 0x80800010
             std::copy(std::begin(jal), std::end(jal), binary.begin() + 4);
             // The target, offset 0x10 of section 0, is valid, so the refusal comes from applying
             // type 2 to an instruction.
             f.sections[0].relocs[1] = {4, 2, 0x10, 0x80000000};
         },
         E::Corrupt,
         "Reloc 1 in section 0 relocates a data word at offset 0x4, which is an instruction of function 0\n"},
        {"a word relocation on the last word of a function",
         [](RawFile& f, auto&) {
             // Function 2 covers offsets 0 to 7, so 4 is its last word and 8 would be the first
             // accepted one.
             f.sections[1].relocs = {{4, 2, 0, 0x80000000}};
         },
         E::Corrupt,
         "Reloc 0 in section 1 relocates a data word at offset 0x4, which is an instruction of function 2\n"},
        {"a word relocation in data, to the end of a section",
         [](RawFile& f, auto&) {
             // Offset 8 is the first word after the function and 28 the last word of the section.
             // The targets are the ends of both sections, 0x20 and 0x20 + 0x10 = 0x30: an address
             // one past the end is allowed.
             f.sections[1].relocs = {{8, 2, 0x20, 0x80000000}, {28, 2, 0x30, 0x80000001}};
         },
         E::Ok, ""},
        {"a relocation of type 7", [](RawFile& f, auto&) { f.sections[0].relocs[0][1] = 7; }, E::Corrupt,
         "Reloc 0 in section 0 has type 7, which is no relocation the mod loader applies\n"},
        {"a relocation of type 0", [](RawFile& f, auto&) { f.sections[0].relocs[1][1] = 0x100; }, E::Corrupt,
         "Reloc 1 in section 0 has type 0, which is no relocation the mod loader applies\n"},
        {"a relocation just past its section", [](RawFile& f, auto&) { f.sections[0].relocs[0][0] = 32; }, E::Corrupt,
         "Reloc 0 in section 0 is at offset 0x20, which lies outside the section's 0x20 bytes\n"},
        {"a relocation in the section's zero fill",
         [](RawFile& f, auto&) {
             // Offset 32 is the first byte of the zero fill. It has an address, but no bytes in
             // the binary that a relocation could change.
             f.sections[1].relocs = {{32, 2, 0, 0x80000000}};
         },
         E::Corrupt, "Reloc 0 in section 1 is at offset 0x20, which lies outside the section's 0x20 bytes\n"},
        {"a relocation whose offset wraps below its section",
         [](RawFile& f, auto&) { f.sections[0].relocs[0][0] = 0x7F800000; }, E::Corrupt,
         "Reloc 0 in section 0 is at offset 0x7F800000, which lies outside the section's 0x20 bytes\n"},
        {"a relocation past 4 GiB",
         [](RawFile& f, auto&) {
             // Offset 16 is inside the 32-byte section, yet 0xFFFFFFF0 + 16 is 0x100000000, which
             // no longer fits in 32 bits. The relocations at 0, 4 and 8 still fit, so number 3 is
             // the one reported.
             f.sections[0].ram = 0xFFFFFFF0;
             f.sections[0].relocs[3][0] = 16;
         },
         E::Corrupt,
         "Reloc 3 in section 0 is at offset 0x10, which wraps past the end of the address space from 0xFFFFFFF0\n"},
        {"a relocation between two words", [](RawFile& f, auto&) { f.sections[0].relocs[1][0] = 6; }, E::Corrupt,
         "Reloc 1 in section 0 is at offset 0x6, which is not a multiple of 4\n"},
        {"a target just past its section", [](RawFile& f, auto&) { f.sections[0].relocs[0][2] = 0x21; }, E::Corrupt,
         "Reloc 0 in section 0 targets offset 0x21 of section 0, which holds only 0x20 bytes\n"},
        {"a target past the zero fill of a later section",
         [](RawFile& f, auto&) {
             // Section 1 ends at 0x20 bytes plus 0x10 of zero fill, so 0x31 is one too far. Its
             // header comes after section 0's relocations in the file, so its size is not yet
             // known when this record is reached.
             f.sections[0].relocs[0] = {0, 6, 0x31, 0x80000001};
         },
         E::Corrupt, "Reloc 0 in section 0 targets offset 0x31 of section 1, which holds only 0x30 bytes\n"},
        {"a target at the end of a later section's zero fill",
         [](RawFile& f, auto&) {
             f.sections[0].relocs[0] = {0, 6, 0x30, 0x80000001};
         },
         E::Ok, ""},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        // Made anew for each case, so that no change reaches the next one.
        RawFile file = valid_file();
        std::vector<uint8_t> binary = binary_of(64);
        // Must come before bytes(), which writes the file from the tables as they stand.
        test_case.change(file, binary);
        const Parsed parsed = parse(file.bytes(), binary);
        EXPECT_EQ(parsed.result, test_case.result);
        EXPECT_EQ(parsed.out, test_case.message);
        if (test_case.result != ModSymbolsError::Ok) {
            // A refused file must not leave the sections or functions read before the error for
            // the caller to use.
            EXPECT_TRUE(parsed.context == Context{}) << "the context is not a default context";
        }
    }
}

// A function that builds two addresses in a data section with HI16/LO16 pairs,
// its relocations listed in file order as given: the C text of the function
// read from the file must not depend on that order.
std::string translated_with_relocs(const std::vector<std::array<uint32_t, 4>>& relocs) {
    // The immediates are link-time values: the data section is at 0x80810000, so the high half of
    // data + 4 is 0x8081 and the low half 4. No low half here reaches 0x8000, so no high half
    // needs a carry.
    const uint32_t code[] = {
        mips::lui(mips::a0, 0x8081),         // 0x00: HI16 of data + 0x4
        mips::addiu(mips::a0, mips::a0, 4),  // 0x04: LO16 of data + 0x4
        mips::nop(),                         // 0x08
        mips::nop(),                         // 0x0C
        mips::lui(mips::a1, 0x8081),         // 0x10: HI16 of data + 0x18
        mips::lw(mips::v0, 0x18, mips::a1),  // 0x14: LO16 of data + 0x18
        mips::jr(mips::ra),                  // 0x18
        mips::nop(),                         // 0x1C
    };
    std::vector<uint8_t> binary;
    for (const uint32_t word : code) {
        // Splits each word into big-endian bytes, the order of a MIPS binary: lui(a0, 0x8081) is
        // 0x3C048081 and becomes 3C 04 80 81.
        for (int shift = 24; shift >= 0; shift -= 8)
            binary.push_back(static_cast<uint8_t>(word >> shift));
    }
    // Adds the data section's 0x20 bytes after the code. Without them the reader would refuse
    // section 1 for passing the binary's end.
    binary.resize(binary.size() + 0x20, 0);
    RawFile file;
    RawSection text;
    text.size = 0x20;
    text.functions = {{0, 0x20}};
    text.relocs = relocs;
    RawSection data;
    data.rom = 0x20;
    data.ram = 0x80810000;
    data.size = 0x20;
    file.sections = {text, data};
    const auto name = file.name("builds_two_addresses");
    // Function 0 takes its name from this export; without one it would be read with an empty name.
    file.exports = {{0, name[0], name[1]}};
    Parsed parsed = parse(file.bytes(), binary);
    EXPECT_EQ(parsed.result, ModSymbolsError::Ok) << parsed.out;
    // EXPECT_EQ lets the function run on, and an ASSERT cannot be used where a value is returned.
    // Leaving here avoids translating function 0 of an empty context.
    if (parsed.result != ModSymbolsError::Ok)
        return {};
    N64Relux::live_rudareiler_init();
    std::ostringstream out;
    // Both streams are captured so that the translator's messages show only if the translation
    // fails.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool translated = N64Relux::rudareile_function(parsed.context, 0, out, {}, false);
    const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_TRUE(translated) << printed;
    return out.str();
}

TEST(ModSymbols, RelocationsOutOfAddressOrderTranslateAsInOrder) {
    // The target word for the mod's own section 1, the data section.
    constexpr uint32_t kData = 0x80000001;
    const std::string in_order = translated_with_relocs(
        {{0x0, 5, 0x4, kData}, {0x4, 6, 0x4, kData}, {0x10, 5, 0x18, kData}, {0x14, 6, 0x18, kData}});
    // Every instruction's relocation, as worked by hand: the link-time
    // immediates (0x8081, 4, 0x18) appear nowhere.
    EXPECT_NE(in_order.find("ctx->r4 = S32(RELOC_HI16(1, 0X4) << 16);"), std::string::npos) << in_order;
    EXPECT_NE(in_order.find("ctx->r4 = ADD32(ctx->r4, (int16_t)RELOC_LO16(1, 0X4));"), std::string::npos) << in_order;
    EXPECT_NE(in_order.find("ctx->r5 = S32(RELOC_HI16(1, 0X18) << 16);"), std::string::npos) << in_order;
    EXPECT_NE(in_order.find("ctx->r2 = MEM_W(ctx->r5, (int16_t)RELOC_LO16(1, 0X18));"), std::string::npos) << in_order;
    // Finding the link-time high half would mean that a lui was translated without its relocation,
    // and would address the wrong place once the section is moved.
    EXPECT_EQ(in_order.find("0X8081"), std::string::npos) << in_order;

    // The first order mixes the two pairs, the second is the exact reverse, and the third puts
    // both HI16 before both LO16, with the later pair first.
    const std::vector<std::vector<std::array<uint32_t, 4>>> other_orders = {
        {{0x14, 6, 0x18, kData}, {0x4, 6, 0x4, kData}, {0x10, 5, 0x18, kData}, {0x0, 5, 0x4, kData}},
        {{0x14, 6, 0x18, kData}, {0x10, 5, 0x18, kData}, {0x4, 6, 0x4, kData}, {0x0, 5, 0x4, kData}},
        {{0x10, 5, 0x18, kData}, {0x0, 5, 0x4, kData}, {0x14, 6, 0x18, kData}, {0x4, 6, 0x4, kData}},
    };
    for (const auto& relocs : other_orders) {
        SCOPED_TRACE(relocs[0][0]);
        // Equal text is enough here, since the searches above fail on the empty text that a
        // refused file would give.
        EXPECT_EQ(translated_with_relocs(relocs), in_order);
    }
}

// The limits follow from the header: 8 bytes of magic and 4 of version are needed to tell what the
// file is, so 11 bytes give BadMagic. From 12 bytes up to 51 the magic and version are good but
// the 52-byte header is cut short, which gives Corrupt.
TEST(ModSymbols, ShortFilesAreBadMagicOrCorrupt) {
    const std::vector<uint8_t> full = valid_file().bytes();
    EXPECT_EQ(parse({}, {}).result, ModSymbolsError::BadMagic);
    EXPECT_EQ(parse(std::vector<uint8_t>(full.begin(), full.begin() + 11), {}).result, ModSymbolsError::BadMagic);
    for (const size_t size : {size_t{12}, size_t{40}, size_t{51}}) {
        EXPECT_EQ(parse(std::vector<uint8_t>(full.begin(), full.begin() + size), {}).result, ModSymbolsError::Corrupt)
            << size;
    }
    // Every cut of a valid file is refused without reading past it.
    for (size_t size = 52; size < full.size(); size++) {
        EXPECT_NE(parse(std::vector<uint8_t>(full.begin(), full.begin() + size), binary_of(64)).result,
                  ModSymbolsError::Ok)
            << size;
    }
}

// Calls the reader directly, because parse() starts from a new context and could not show
// leftovers.
TEST(ModSymbols, ReadingDiscardsWhatTheContextHeld) {
    Context context;
    // Three sections, more than the two in the file, so that old ones left behind would show in
    // the count.
    context.sections.resize(3);
    context.lookup_all_calls = true;
    context.binary = {1, 2, 3};
    testing::internal::CaptureStdout();
    EXPECT_EQ(N64Relux::parse_mod_symbols(valid_file().bytes(), binary_of(64), kSectionsByVrom, context),
              ModSymbolsError::Ok);
    // The text is not needed, but the capture must be ended before another test starts one.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(context.sections.size(), 2u);
    EXPECT_FALSE(context.lookup_all_calls);
    EXPECT_TRUE(context.binary.empty());
}

TEST(ModSymbols, ContextOperationsKeepTheirMaps) {
    Context context;
    context.dependencies = {"a", "b"};
    // The two lists of maps are indexed by dependency, so they need one map for each of the two
    // dependencies before the add operations run.
    context.dependency_events_by_name.resize(2);
    context.dependency_imports_by_name.resize(2);

    context.add_import_symbol("f", 1);
    // Imports are not merged: the same name is added again as import 1, and the map by name then
    // leads to the newer one.
    context.add_import_symbol("f", 1);
    EXPECT_EQ(context.import_symbols.size(), 2u);
    EXPECT_EQ(context.dependency_imports_by_name[1].at("f"), 1u);

    // 99 is no valid index here, so it shows whether a call wrote to its output.
    size_t index = 99;
    EXPECT_TRUE(context.add_dependency_event("e", 0, index));
    EXPECT_EQ(index, 0u);
    EXPECT_TRUE(context.add_dependency_event("e", 1, index));
    EXPECT_EQ(index, 1u);
    // An event is identified by name and dependency together. This repeats the first pair, so it
    // gives back index 0 and adds nothing, while the same name in dependency 1 got an entry of its
    // own.
    EXPECT_TRUE(context.add_dependency_event("e", 0, index));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(context.dependency_events.size(), 2u);
    index = 99;
    // Dependencies 0 and 1 are the only ones, so the call fails and must leave index alone.
    EXPECT_FALSE(context.add_dependency_event("e", 2, index));
    EXPECT_EQ(index, 99u);

    context.add_event_symbol("x");
    // A repeated event name adds a second symbol, and the name then leads to index 1, as with
    // imports.
    context.add_event_symbol("x");
    EXPECT_EQ(context.event_symbols.size(), 2u);
    EXPECT_EQ(context.reference_symbols_by_name.at("x").symbol_index, 1u);

    // Takes the dependency event first and the function second, whereas the stored binding holds
    // them the other way round.
    EXPECT_TRUE(context.add_callback(1, 4));
    EXPECT_EQ(context.callbacks, (std::vector<N64Relux::EventCallbackBinding>{{4, 1}}));

    Context moved = std::move(context);
    EXPECT_EQ(moved.event_symbols.size(), 2u);
    EXPECT_TRUE(context == Context{});  // NOLINT(bugprone-use-after-move): the move leaves a default context
    // Differs from the default, so the check after the assignment shows that the moved value
    // replaced it.
    context.trust_reference_offsets = false;
    context = std::move(moved);
    EXPECT_TRUE(context.trust_reference_offsets);
    EXPECT_TRUE(moved == Context{});  // NOLINT(bugprone-use-after-move)
}

// The writer gives no bytes at all when a relocation has no form in the file, so callers have to
// test for an empty result.
TEST(ModSymbols, WriterStopsOnRelocationsItCannotWrite) {
    Parsed parsed = parse(valid_file().bytes(), binary_of(64));
    ASSERT_EQ(parsed.result, ModSymbolsError::Ok);
    Context& context = parsed.context;
    // Relocation 1 refers to game section 0, but the reader leaves this list empty. The entry
    // gives that index a vrom, so that relocation 0 is the only one at fault.
    context.reference_sections.push_back({kGameVrom, 0x80000400, 0x100000, false});

    context.sections[0].relocs[0].target_section = N64Relux::section_absolute;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(N64Relux::symbols_to_bin_v1(context).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Internal error: reloc 0 in section 0 references an absolute symbol and should have been relocated "
              "already. Please report this issue.\n");

    // Relocation 0 targets the mod itself, so this is taken as an index into its two sections.
    context.sections[0].relocs[0].target_section = 5;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(N64Relux::symbols_to_bin_v1(context).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Internal error: reloc 0 in section 0 references section 5, but only 2 exist. Please report this "
              "issue.\n");
}

// A random context in the shape the reader gives, with the two lists the
// writer also needs filled in, and the binary it was read with.
struct RandomJob {
    Context context;
    std::vector<uint8_t> binary;
    std::unordered_map<uint32_t, uint16_t> sections_by_vrom;
};

// Builds tables in dependency order: game sections, dependencies with imports and events, mod
// sections with functions, then relocations and the declarations that use function indices. Every
// choice has to stay within what the reader accepts and gives back unchanged, or the round trip
// fails without a fault in the reader or writer.
RandomJob random_job(std::mt19937& random) {
    // The argument must not be 0, as it is a divisor. That is why empty lists are tested for
    // before picking from them below.
    const auto pick = [&](uint32_t below) { return static_cast<uint32_t>(random() % below); };
    const auto name = [&](const char* prefix) { return prefix + std::to_string(random() % 100000); };
    RandomJob job;
    Context& context = job.context;
    const uint32_t num_game_sections = 1 + pick(3);
    for (uint32_t i = 0; i < num_game_sections; i++) {
        const uint32_t vrom = 0x1000 * (i + 1);
        job.sections_by_vrom[vrom] = static_cast<uint16_t>(i);
        context.reference_sections.push_back({vrom, 0x80000400 + 0x10000 * i, 0x10000, false});
    }

    const uint32_t num_dependencies = pick(4);
    for (uint32_t i = 0; i < num_dependencies; i++) {
        // The index makes the name unique. Random numbers alone could repeat, and the reader would
        // merge equal dependencies and shift the later indices.
        std::string dependency = name("dep_") + "_" + std::to_string(i);
        context.dependencies_by_name[dependency] = i;
        context.dependencies.push_back(dependency);
        // One map each for every dependency, which the add calls below need for their dependency
        // index.
        context.dependency_events_by_name.emplace_back();
        context.dependency_imports_by_name.emplace_back();
    }
    if (num_dependencies > 0) {
        for (uint32_t i = pick(5); i > 0; i--) {
            context.add_import_symbol(name("import_"), pick(num_dependencies));
        }
        for (uint32_t i = pick(5); i > 0; i--) {
            // The call requires an output for the index. A repeated event simply returns the
            // existing one, so the result is not checked.
            size_t index = 0;
            context.add_dependency_event(name("event_"), pick(num_dependencies), index);
        }
    }
    for (uint32_t i = pick(4); i > 0; i--) {
        context.add_event_symbol(name("provided_"));
    }

    const uint32_t num_sections = 1 + pick(3);
    for (uint32_t s = 0; s < num_sections; s++) {
        N64Relux::Section section;
        // Sections follow each other in the binary without gaps, so each starts at the size
        // reached so far.
        section.rom_addr = static_cast<uint32_t>(job.binary.size());
        section.ram_addr = kBase + 0x10000 * s;
        // Gives 4 to 256 bytes in whole words, so size / 4 is at least 1 and always valid for
        // pick.
        section.size = 4 * (1 + pick(64));
        section.bss_size = 4 * pick(16);
        section.name = "mod_section_" + std::to_string(s);
        section.relocatable = true;
        // One value for both flags, since the reader refuses a section that has only one of them.
        section.fixed_address = section.globally_loaded = pick(4) == 0;
        for (uint32_t i = 0; i < section.size; i++) {
            job.binary.push_back(static_cast<uint8_t>(random()));
        }
        context.sections.push_back(section);
        context.section_functions.emplace_back();
        for (uint32_t i = pick(6); i > 0; i--) {
            const uint32_t offset = 4 * pick(section.size / 4);
            // The added 1 lets a function reach the section's end or have no words. In a 32-byte
            // section at offset 24, pick(3) gives 0 to 2 words. Functions may overlap or start at
            // the same address.
            const uint32_t words = pick((section.size - offset) / 4 + 1);
            N64Relux::Function function;
            function.vram = section.ram_addr + offset;
            function.rom = section.rom_addr + offset;
            function.section_index = static_cast<uint16_t>(s);
            for (uint32_t w = 0; w < words; w++) {
                uint32_t word;
                // Copies the four bytes unchanged, as the reader does, so the words compare equal
                // when read back.
                std::memcpy(&word, job.binary.data() + function.rom + 4 * w, 4);
                function.words.push_back(word);
            }
            // The list's size is the new function's index only until the function is added, so
            // both index lists are filled first.
            context.section_functions[s].push_back(context.functions.size());
            context.functions_at_address[function.vram].push_back(context.functions.size());
            context.functions.push_back(function);
        }
    }
    // A second pass, because a relocation may target a later section, and its type depends on the
    // functions that cover its address.
    for (uint32_t s = 0; s < num_sections; s++) {
        N64Relux::Section& section = context.sections[s];
        for (uint32_t i = pick(8); i > 0; i--) {
            N64Relux::Reloc reloc;
            // Picks a whole word inside the section's own bytes, never in its zero fill. Several
            // relocations may get the same address.
            reloc.address = section.ram_addr + 4 * pick(section.size / 4);
            const uint8_t types[] = {N64Relux::reloc_mips_32, N64Relux::reloc_mips_26, N64Relux::reloc_mips_hi16,
                                     N64Relux::reloc_mips_lo16};
            reloc.type = types[pick(4)];
            // An import or event is only called: any other relocation to one is refused.
            const auto call_type = [&] { reloc.type = N64Relux::reloc_mips_26; };
            switch (pick(4)) {
                case 0: {
                    reloc.target_section = static_cast<uint16_t>(pick(num_sections));
                    const N64Relux::Section& target = context.sections[reloc.target_section];
                    // Covers the bytes, the zero fill and, through the added 1, the address just
                    // past them, which the reader also accepts.
                    reloc.target_offset = pick(target.size + target.bss_size + 1);
                    // A data word is refused on an instruction.
                    for (const size_t f : context.section_functions[s]) {
                        // Any function covering the address makes it an instruction, so all
                        // functions of this section are tried; the type then becomes LO16, which
                        // is allowed there.
                        const N64Relux::Function& function = context.functions[f];
                        if (reloc.address >= function.vram && reloc.address < function.vram + 4 * function.words.size())
                            reloc.type = N64Relux::reloc_mips_lo16;
                    }
                    break;
                }
                case 1:
                    reloc.target_section = static_cast<uint16_t>(pick(num_game_sections));
                    // An offset into a game section may be any 32-bit number, as the reader does
                    // not compare it with a size.
                    reloc.target_offset = static_cast<uint32_t>(random());
                    reloc.is_reference = true;
                    // A data word is refused against a game section.
                    if (reloc.type == N64Relux::reloc_mips_32)
                        reloc.type = N64Relux::reloc_mips_hi16;
                    break;
                case 2:
                    // Without events there is nothing to pick from. The continue belongs to the
                    // for loop, so this relocation is left out.
                    if (context.event_symbols.empty())
                        continue;
                    reloc.target_section = N64Relux::section_event;
                    reloc.symbol_index = pick(static_cast<uint32_t>(context.event_symbols.size()));
                    reloc.is_reference = true;
                    call_type();
                    break;
                default:
                    if (context.import_symbols.empty())
                        continue;
                    reloc.target_section = N64Relux::section_import;
                    reloc.symbol_index = pick(static_cast<uint32_t>(context.import_symbols.size()));
                    reloc.is_reference = true;
                    call_type();
                    break;
            }
            section.relocs.push_back(reloc);
        }
        // The reader gives them in address order.
        std::stable_sort(section.relocs.begin(), section.relocs.end(),
                         [](const N64Relux::Reloc& a, const N64Relux::Reloc& b) { return a.address < b.address; });
    }

    const uint32_t num_functions = static_cast<uint32_t>(context.functions.size());
    // Everything below picks a function index, and the sections may have got no functions at all.
    if (num_functions > 0) {
        for (uint32_t i = 0; i < num_functions; i++) {
            if (pick(2) == 0) {
                // The name is set on the function as well as listed as an export, because the
                // reader fills in both from one record.
                context.functions[i].name = name("export_") + "_" + std::to_string(i);
                // Each function is listed at most once, as the reader refuses a second export of
                // the same one.
                context.exported_funcs.push_back(i);
            }
        }
        for (uint32_t i = pick(4); i > 0; i--) {
            // The vrom is that of a random game section, 0x1000 for the first, and the last value
            // sets the flag word to 0 or 1.
            context.replacements.push_back(
                {pick(num_functions), 0x1000 * (1 + pick(num_game_sections)), 0x80000400 + 4 * pick(1000), pick(2)});
            context.hooks.push_back(
                {pick(num_functions), 0x1000 * (1 + pick(num_game_sections)), 0x80000400 + 4 * pick(1000), pick(2)});
        }
        // The test keeps pick from being called with 0 when no dependency event exists.
        for (uint32_t i = context.dependency_events.empty() ? 0 : pick(4); i > 0; i--) {
            context.add_callback(pick(static_cast<uint32_t>(context.dependency_events.size())), pick(num_functions));
        }
    }
    return job;
}

TEST(ModSymbols, WrittenContextsReadBackTheSame) {
    // The fixed seed gives the same contexts on each run of a build, so the round number in the
    // trace leads back to the failing one.
    std::mt19937 random(47);
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE(round);
        RandomJob job = random_job(random);
        const std::vector<uint8_t> file = N64Relux::symbols_to_bin_v1(job.context);
        // An empty file is how the writer reports an error.
        ASSERT_FALSE(file.empty());
        Context read;
        testing::internal::CaptureStdout();
        const ModSymbolsError result = N64Relux::parse_mod_symbols(file, job.binary, job.sections_by_vrom, read);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, ModSymbolsError::Ok) << out;
        // The reader leaves these to the context's owner.
        job.context.section_functions.clear();
        // Cleared only after writing, since the writer needs both lists, and before comparing,
        // since the reader leaves them empty.
        job.context.reference_sections.clear();
        // Compares the contexts as a whole, which covers the maps by name and by address as well
        // as the tables.
        EXPECT_TRUE(read == job.context);
        // And writing what was read gives the same file.
        read.section_functions.resize(read.sections.size());
        for (size_t i = 0; i < read.functions.size(); i++) {
            read.section_functions[read.functions[i].section_index].push_back(i);
        }
        for (const auto& [vrom, index] : job.sections_by_vrom) {
            // The unordered map may give the highest index first, so the list grows as needed:
            // index 2 makes it three entries long, and the others are filled in later.
            if (read.reference_sections.size() <= index)
                read.reference_sections.resize(index + 1);
            // The vrom alone is restored; the equal file below shows that the writer's output does
            // not depend on the game section's address or size.
            read.reference_sections[index].rom_addr = vrom;
        }
        EXPECT_EQ(N64Relux::symbols_to_bin_v1(read), file);
    }
}

}  // namespace
}  // namespace n64relux_test
