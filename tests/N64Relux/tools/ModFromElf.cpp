// phc-mod-pack --elf FILE --out DIR (also as phc-mod-from-elf ELF OUT_FOLDER):
// turns a MIPS mod linked with --emit-relocs
// (big-endian ELF32, its sections at 0x80800000 and up) into "mod_binary.bin"
// and "mod_syms.bin", the symbol file written by the translation library's
// writer. Calls to addresses outside the mod go to one game code section,
// 0x80000400 to 0x80400400 at ROM address 0x1000.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "N64Relux/N64Relux.h"
#include "tests/fixtures/OutputFolder.h"

namespace {

// Start of the mod's address range and of mod_binary.bin: an address minus this base is the offset
// in that file. The game range below ends at 0x80400400, so the two cannot overlap.
constexpr uint32_t kModBase = 0x80800000;
constexpr uint32_t kGameVram = 0x80000400;
constexpr uint32_t kGameSize = 0x00400000;
constexpr uint32_t kGameVrom = 0x1000;

constexpr uint32_t kShtProgbits = 1;
constexpr uint32_t kShtSymtab = 2;
constexpr uint32_t kShtNobits = 8;
constexpr uint32_t kShtRel = 9;
constexpr uint32_t kShfAlloc = 2;
constexpr uint8_t kSttFunc = 2;
constexpr uint8_t kStbGlobal = 1;

// Ends the program with status 1. Being noreturn, it lets callers go on as if the checked
// condition holds, and lets instruction_at end without a return value.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "phc-mod-from-elf: %s\n", message.c_str());
    std::exit(1);
}

// Holds the whole file and reads big-endian values by file offset. Each accessor goes through
// check first, so a file that is cut short ends in an error message rather than a read past the
// buffer.
class Elf {
public:
    explicit Elf(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
        // 52 bytes is the size of an ELF32 header. After the magic, 1 means 32-bit and 2 means
        // big-endian. The literal is split because the E would otherwise be read as another hex
        // digit of \x7f.
        if (bytes_.size() < 52 || std::memcmp(bytes_.data(),
                                              "\x7f"
                                              "ELF\x01\x02",
                                              6) != 0) {
            fail("not a big-endian ELF32 file");
        }
    }
    uint32_t u32(size_t at) const {
        check(at, 4);
        return (uint32_t{bytes_[at]} << 24) | (uint32_t{bytes_[at + 1]} << 16) | (uint32_t{bytes_[at + 2]} << 8) |
               bytes_[at + 3];
    }
    uint16_t u16(size_t at) const {
        check(at, 2);
        return static_cast<uint16_t>((bytes_[at] << 8) | bytes_[at + 1]);
    }
    uint8_t u8(size_t at) const {
        check(at, 1);
        return bytes_[at];
    }
    // Reads up to the terminating zero; a string without one runs into the end of the file and
    // fails there.
    std::string text(size_t at) const {
        std::string out;
        while (u8(at) != 0)
            out.push_back(static_cast<char>(u8(at++)));
        return out;
    }
    const uint8_t* data(size_t at, size_t size) const {
        check(at, size);
        return bytes_.data() + at;
    }

private:
    void check(size_t at, size_t size) const {
        if (at + size > bytes_.size())
            fail("the ELF file is cut short");
    }
    std::vector<uint8_t> bytes_;
};

// The meaning of link and info depends on the type: for a symbol table link is the index of its
// string table, and for a relocation table info is the index of the section it applies to.
struct ElfSection {
    std::string name;
    uint32_t type, flags, addr, offset, size, link, info;
};

// A section of the output, which can stand for several ELF sections: one with file contents plus
// the zero-filled ones that follow it. bss counts the bytes after addr + size, up to the end of
// the last of these.
struct ModSection {
    size_t elf_index;
    uint32_t addr;
    uint32_t size;
    uint32_t bss = 0;
    std::vector<size_t> bss_elf_indices;
};

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot open " + path);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
    std::string elf_path;
    std::string out_folder;
    // The two options may come in either order. The short form with two plain arguments is taken
    // only if the first does not start with a dash, so an incomplete option call gets the usage
    // text and status 2.
    if (argc == 5 && std::string(argv[1]) == "--elf" && std::string(argv[3]) == "--out") {
        elf_path = argv[2];
        out_folder = argv[4];
    } else if (argc == 5 && std::string(argv[1]) == "--out" && std::string(argv[3]) == "--elf") {
        elf_path = argv[4];
        out_folder = argv[2];
    } else if (argc == 3 && argv[1][0] != '-') {
        elf_path = argv[1];
        out_folder = argv[2];
    } else {
        std::fprintf(stderr, "usage: phc-mod-pack --elf FILE --out DIR\n");
        return 2;
    }
    // The header is checked before the output folder is made, so a wrong input file leaves no new
    // folder behind.
    const Elf elf(read_file(elf_path));
    // The folder the package goes into is made when it is not there yet.
    if (const std::string error = phc::test::make_output_folder(out_folder); !error.empty())
        fail(error);
    // ELF32 header fields: the file offset of the section headers, the size of one, their number,
    // and the index of the section that holds their names.
    const uint32_t shoff = elf.u32(32);
    const uint16_t shentsize = elf.u16(46);
    const uint16_t shnum = elf.u16(48);
    const uint16_t shstrndx = elf.u16(50);
    std::vector<ElfSection> sections(shnum);
    for (uint16_t i = 0; i < shnum; i++) {
        const size_t at = shoff + size_t{i} * shentsize;
        ElfSection& section = sections[i];
        section.type = elf.u32(at + 4);
        section.flags = elf.u32(at + 8);
        section.addr = elf.u32(at + 12);
        section.offset = elf.u32(at + 16);
        section.size = elf.u32(at + 20);
        section.link = elf.u32(at + 24);
        section.info = elf.u32(at + 28);
        // Names need the string table's own header, which may come later in the list. Until all
        // headers are read, the name field keeps its string offset as decimal text, such as "27",
        // and the next loop turns it back into a number.
        section.name = std::to_string(elf.u32(at));  // resolved below
    }
    for (ElfSection& section : sections) {
        section.name = elf.text(sections[shstrndx].offset + std::stoul(section.name));
    }

    // The mod's sections in address order; zero-filled ones join the section before.
    std::vector<size_t> allocated;
    for (size_t i = 0; i < sections.size(); i++) {
        const ElfSection& section = sections[i];
        // Empty sections are left out, as are those below the mod base and types other than these
        // two, so later lookups in mod_index_of_elf also filter out their symbols and relocations.
        if ((section.flags & kShfAlloc) != 0 && section.size > 0 && section.addr >= kModBase &&
            (section.type == kShtProgbits || section.type == kShtNobits)) {
            allocated.push_back(i);
        }
    }
    std::sort(allocated.begin(), allocated.end(),
              [&](size_t a, size_t b) { return sections[a].addr < sections[b].addr; });
    std::vector<ModSection> mod_sections;
    std::map<size_t, size_t> mod_index_of_elf;
    for (const size_t i : allocated) {
        const ElfSection& section = sections[i];
        if (section.type == kShtNobits) {
            if (mod_sections.empty())
                fail("zero-filled section " + section.name + " has no section before it");
            ModSection& before = mod_sections.back();
            // Measured from the end of the file contents, so alignment gaps are included. Contents
            // ending at 0x80801200 and a zero-filled section at 0x80801210 of size 0x30 give 0x40.
            // A further zero-filled section replaces this with a larger value, which works because
            // the sections are in address order.
            before.bss = section.addr + section.size - (before.addr + before.size);
            mod_index_of_elf[i] = mod_sections.size() - 1;
            continue;
        }
        // Taken before the push, when the count is still the index that the new section will get.
        mod_index_of_elf[i] = mod_sections.size();
        mod_sections.push_back({i, section.addr, section.size, 0, {}});
    }
    if (mod_sections.empty())
        fail("no sections at 0x80800000 and up");

    N64Relux::Context context;
    std::vector<uint8_t> binary;
    for (size_t s = 0; s < mod_sections.size(); s++) {
        const ModSection& mod = mod_sections[s];
        const ElfSection& section = sections[mod.elf_index];
        N64Relux::Section out;
        // Offsets in the binary mirror the memory layout: a section at 0x80801000 goes to 0x1000.
        // Relocations and functions below rely on this to turn addresses into offsets by
        // subtracting the base.
        out.rom_addr = mod.addr - kModBase;
        out.ram_addr = mod.addr;
        out.size = mod.size;
        out.bss_size = mod.bss;
        out.relocatable = true;
        out.name = "mod_section_" + std::to_string(s);
        context.sections.push_back(out);
        // Keeps this list parallel to context.sections; functions are added to it by section index
        // further down.
        context.section_functions.emplace_back();
        // Growing the vector fills gaps between sections with zeros. Zero-filled sections take no
        // room here, they exist only as bss_size.
        if (binary.size() < out.rom_addr + out.size)
            binary.resize(out.rom_addr + out.size);
        std::memcpy(binary.data() + out.rom_addr, elf.data(section.offset, section.size), section.size);
    }

    // Functions from the symbol table; the global ones are exported.
    struct Symbol {
        std::string name;
        uint32_t value, size;
        bool global;
        size_t section;
    };
    std::vector<Symbol> functions;
    for (const ElfSection& table : sections) {
        if (table.type != kShtSymtab)
            continue;
        const ElfSection& strings = sections[table.link];
        // A symbol entry has 16 bytes: name offset at 0, value at 4, size at 8, info at 12 and
        // section index at 14.
        for (uint32_t at = table.offset; at + 16 <= table.offset + table.size; at += 16) {
            const uint8_t info = elf.u8(at + 12);
            const uint16_t shndx = elf.u16(at + 14);
            // The low four bits of info are the type and the high four the binding: 0x12 is a
            // global function. Undefined functions have section index 0, which is never in the
            // map, so they drop out here.
            if ((info & 0xF) != kSttFunc || !mod_index_of_elf.contains(shndx))
                continue;
            functions.push_back({elf.text(strings.offset + elf.u32(at)), elf.u32(at + 4), elf.u32(at + 8),
                                 (info >> 4) == kStbGlobal, mod_index_of_elf[shndx]});
        }
    }
    // From here on function indices follow address order. The exported list, the per-section lists
    // and the address map all store these indices, so nothing may reorder context.functions later.
    std::sort(functions.begin(), functions.end(), [](const Symbol& a, const Symbol& b) { return a.value < b.value; });
    for (const Symbol& symbol : functions) {
        N64Relux::Function function;
        function.vram = symbol.value;
        function.rom = symbol.value - kModBase;
        function.section_index = static_cast<uint16_t>(symbol.section);
        for (uint32_t i = 0; i < symbol.size / 4; i++) {
            uint32_t word;
            // Copied without a byte swap, so the words keep the big-endian byte order of the file.
            std::memcpy(&word, binary.data() + function.rom + 4 * i, 4);
            function.words.push_back(word);
        }
        const size_t index = context.functions.size();
        // Local functions are still written out, but without a name and not as exports.
        if (symbol.global) {
            function.name = symbol.name;
            context.exported_funcs.push_back(index);
        }
        context.section_functions[symbol.section].push_back(index);
        context.functions_at_address[function.vram].push_back(index);
        context.functions.push_back(function);
    }

    // Relocations of the code: calls and the halves of addresses. The linked
    // instructions hold the resolved targets, which say where each one goes.
    const auto instruction_at = [&](uint32_t address) {
        for (const ModSection& mod : mod_sections) {
            if (address >= mod.addr && address + 4 <= mod.addr + mod.size) {
                const size_t at = address - kModBase;
                return (uint32_t{binary[at]} << 24) | (uint32_t{binary[at + 1]} << 16) |
                       (uint32_t{binary[at + 2]} << 8) | binary[at + 3];
            }
        }
        fail("a relocation outside the mod's sections");
    };
    // The only reference section, so game targets below use index 0. is_reference tells this index
    // apart from mod section 0.
    context.reference_sections.push_back({kGameVrom, kGameVram, kGameSize, false});
    for (const ElfSection& table : sections) {
        if (table.type != kShtRel || !mod_index_of_elf.contains(table.info))
            continue;
        const size_t section_index = mod_index_of_elf[table.info];
        struct Entry {
            uint32_t address;
            uint8_t type;
            uint32_t symbol;
        };
        std::vector<Entry> entries;
        // An entry has 8 bytes: the address, then a word with the type in the low 8 bits and the
        // symbol index in the upper 24. In a linked file the address is a virtual one, which is
        // why instruction_at can take it directly.
        for (uint32_t at = table.offset; at + 8 <= table.offset + table.size; at += 8) {
            const uint32_t info = elf.u32(at + 4);
            entries.push_back({elf.u32(at), static_cast<uint8_t>(info & 0xFF), info >> 8});
        }
        // Made anew for each table, so a LO16 never pairs with a HI16 from another section.
        // Several LO16 entries may share one HI16.
        std::map<uint32_t, uint32_t> last_hi;  // symbol -> the upper half of its last HI16
        for (size_t k = 0; k < entries.size(); k++) {
            const Entry& entry = entries[k];
            const uint32_t instruction = instruction_at(entry.address);
            uint32_t target = 0;
            if (entry.type == N64Relux::reloc_mips_26) {
                // The 26-bit field counts words and the top four bits come from the delay slot's
                // address. The word 0x0C000400 at 0x80800010 gives 0x80000000 | 0x1000 =
                // 0x80001000, which is offset 0xC00 in the game section.
                target = ((entry.address + 4) & 0xF0000000u) | ((instruction & 0x03FFFFFF) << 2);
            } else if (entry.type == N64Relux::reloc_mips_hi16) {
                const uint32_t high = instruction & 0xFFFF;
                last_hi[entry.symbol] = high;
                // The upper half alone does not give the address, since the low half is signed and
                // can pull it down by up to 0x8000. So the next LO16 for the same symbol is looked
                // up: 0x8081 with 0x8010 means 0x80808010, not 0x80818010.
                size_t lo = k + 1;
                while (lo < entries.size() &&
                       !(entries[lo].type == N64Relux::reloc_mips_lo16 && entries[lo].symbol == entry.symbol)) {
                    lo++;
                }
                if (lo == entries.size())
                    fail("a HI16 relocation without its LO16");
                target =
                    (high << 16) + static_cast<uint32_t>(static_cast<int16_t>(instruction_at(entries[lo].address)));
            } else if (entry.type == N64Relux::reloc_mips_lo16) {
                if (!last_hi.contains(entry.symbol))
                    fail("a LO16 relocation without a HI16 before it");
                // The cast keeps the low 16 bits of the instruction and extends their sign, as the
                // processor does when it adds the offset.
                target = (last_hi[entry.symbol] << 16) + static_cast<uint32_t>(static_cast<int16_t>(instruction));
            } else {
                continue;  // data words (jump tables) are not relocated by the translator
            }
            N64Relux::Reloc reloc;
            reloc.address = entry.address;
            reloc.type = entry.type;
            bool found = false;
            for (size_t s = 0; s < mod_sections.size(); s++) {
                const ModSection& mod = mod_sections[s];
                // The range includes bss, so variables in zero-filled sections resolve to the
                // section before them. The end is exclusive: an address just past a section does
                // not belong to it.
                if (target >= mod.addr && target < mod.addr + mod.size + mod.bss) {
                    reloc.target_section = static_cast<uint16_t>(s);
                    reloc.target_offset = target - mod.addr;
                    found = true;
                }
            }
            // Anything outside the mod must lie from 0x80000400 up to, but not including,
            // 0x80400400; its offset is then counted from the start of the game section.
            if (!found) {
                if (target < kGameVram || target >= kGameVram + kGameSize) {
                    char text[64];
                    std::snprintf(text, sizeof text, "relocation target 0x%08X is in neither the mod nor the game",
                                  target);
                    fail(text);
                }
                reloc.target_section = 0;
                reloc.target_offset = target - kGameVram;
                reloc.is_reference = true;
            }
            context.sections[section_index].relocs.push_back(reloc);
        }
        // Sorted only after the table is done, because the pairing of HI16 and LO16 above depends
        // on the order of the entries in the table.
        std::sort(context.sections[section_index].relocs.begin(), context.sections[section_index].relocs.end(),
                  [](const N64Relux::Reloc& a, const N64Relux::Reloc& b) { return a.address < b.address; });
    }

    // An empty result means the writer failed. It is checked before either file is written, so a
    // failure here does not leave a binary without its symbol file.
    const std::vector<uint8_t> symbols = N64Relux::symbols_to_bin_v1(context);
    if (symbols.empty())
        fail("the symbol file could not be written");
    const std::string folder = out_folder;
    write_file(folder + "/mod_binary.bin", binary);
    write_file(folder + "/mod_syms.bin", symbols);
    return 0;
}
