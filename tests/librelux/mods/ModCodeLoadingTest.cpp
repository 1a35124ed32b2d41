// Loading a mod's code: the load errors' texts, the dependency check, and the
// placement of a mod's sections with its 32-bit relocations, exports, events
// and hook slots, on folder mods whose symbol files the translation library's
// writer made; placement and relocations that would leave guest memory or
// their section are refused.

#include "librelux/src/mods/ModContext.h"

#include "N64Relux/Context.h"
#include "N64Relux/ModSymbols.h"
#include "librelux/src/cartridge/Cartridge.h"
#include "librelux/src/files/Files.h"
#include "librelux/src/mods/ModEvents.h"
#include "librelux/src/mods/Mods.h"
#include "librelux/src/overlays/Overlays.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/ModPackages.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace relux::mods {
namespace {

namespace fs = std::filesystem;
using phc::test::manifest_text;
using phc::test::PackageMember;
using phc::test::TempFolder;

// Hooks that keep the configuration writer from running, so that a context made by a test does not
// write settings behind its back.
ModConfigWriterHooks no_writer() {
    ModConfigWriterHooks hooks;
    hooks.run_writer = false;
    return hooks;
}

TEST(ModLoadErrors, EachKindHasItsText) {
    // The two values without a name show the fallback text. The number is printed as a signed
    // 32-bit value, so 0xFFFFFFFF reads -1.
    const std::pair<ModLoadError, std::string> cases[] = {
        {ModLoadError::Good, "Good"},
        {ModLoadError::MinimumVersionNotMet, "Mod requires a newer version of this project"},
        {ModLoadError::FailedToLoadCode, "Failed to load mod code"},
        {ModLoadError::InvalidRomPatch, "Invalid ROM patch"},
        {ModLoadError(8), "Unknown mod loading error 8"},
        {ModLoadError(0xFFFFFFFF), "Unknown mod loading error -1"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(error_to_string(error), text);
}

// Opens small folder mods in a context of its own, inside a temporary configuration folder. The
// game "game" is registered first because the manifests name it.
class ModCodeLoadingTest : public testing::Test {
protected:
    void SetUp() override {
        relux::register_config_path(config.path());
        fs::create_directories(config / "mods");
        context.register_game("game");
    }
    // Clears the registered path while the temporary folder still exists; the fixture's members
    // are destroyed after this.
    void TearDown() override { relux::register_config_path({}); }
    // Opens a folder mod with these members and returns its index.
    std::size_t open(const std::string& id, const std::string& extra, std::vector<PackageMember> members = {},
                     const std::string& version = "1.0.0", const std::string& folder_name = {}) {
        // The manifest is added to the caller's members, so a test lists just the code files it
        // cares about.
        members.push_back({"mod.json", manifest_text(id, "game", extra, version)});
        // The folder is named after the id unless the caller gives another name, which the offline
        // packages need for their suffix.
        const fs::path folder = config / "mods" / (folder_name.empty() ? id : folder_name);
        phc::test::write_folder_package(folder, members);
        std::string param;
        EXPECT_EQ(context.open_mod_from_path(folder, param, {}, true), ModOpenError::Good) << param;
        // A newly opened mod is appended, so the last index is its own. This holds because the
        // open above succeeded.
        return context.num_opened_mods() - 1;
    }
    // Package members hold their content as strings. Building from a range keeps zero bytes, which
    // symbol files and binaries contain.
    static std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
    TempFolder config;
    ModContext context{no_writer()};
};

// Equal and newer versions pass (a higher minor with a lower patch too); an
// older one, or one not loaded, is reported; optional dependencies are not
// checked; a mod with dependencies, and each found, is no longer toggleable.
TEST_F(ModCodeLoadingTest, DependenciesMustBeLoadedAtTheRequiredVersion) {
    // For "newer", 1.3.0 meets a required 1.2.9: the minor number decides (3 over 2) before the
    // patch numbers are compared. For "older", 1.2.2 falls short of 1.2.3 in the patch number.
    const std::size_t equal = open("equal", "", {}, "1.2.3");
    const std::size_t newer = open("newer", "", {}, "1.3.0");
    const std::size_t older = open("older", "", {}, "1.2.2");
    const std::size_t user =
        open("user",
             "\"dependencies\": [\"equal:1.2.3\", \"newer:1.2.9\", \"older:1.2.3\", \"absent:1.0.0\"], "
             "\"optional_dependencies\": [\"gone:1.0.0\"]");
    const std::size_t alone = open("alone", "");
    // Marks the three as loaded. "absent" is not opened at all, so it must be reported as absent
    // and not as a wrong version.
    for (const std::size_t index : {equal, newer, older})
        context.add_loaded_mod(context.get_mod_id(index), index);
    // Starts with an old entry to show that the check clears the list and does not append to it.
    std::vector<std::pair<ModLoadError, std::string>> errors{{ModLoadError::Good, "stale"}};
    context.check_dependencies(context.get_mod_handle(alone), errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(context.get_mod_handle(alone).runtime_toggleable);

    context.check_dependencies(context.get_mod_handle(user), errors);
    // The errors come in the order in which the manifest lists the dependencies, and the two
    // satisfied ones add nothing.
    std::vector<std::pair<ModLoadError, std::string>> expected{
        {ModLoadError::WrongDependencyVersion, "requires mod \"older\" 1.2.3, got 1.2.2"},
        {ModLoadError::MissingDependency, "absent"},
    };
    EXPECT_EQ(errors, expected);
    EXPECT_FALSE(context.get_mod_handle(user).runtime_toggleable);
    // A dependency that was found loses its toggle even when its version is wrong, which is why
    // "older" is in this list.
    for (const std::size_t index : {equal, newer, older})
        EXPECT_FALSE(context.get_mod_handle(index).runtime_toggleable) << context.get_mod_id(index);
}

// A mod of two sections (0x10 and 0x21 bytes) whose second section holds a
// word pointing into the first, with an export, two events and three hooks
// (two on one position).
struct SymbolsJob {
    // The symbol side: sections, functions, relocations and imports. Tests edit it before it is
    // serialized.
    N64Relux::Context context;
    // The code bytes. They have to agree with the section offsets and function words in the
    // context.
    std::vector<uint8_t> binary;
};

// Builds the base case that later helpers extend. The sections are adjacent in the binary (0x10 +
// 0x21 = 0x31 bytes) but far apart in their link addresses, so a pointer between them is wrong
// after placement unless it is relocated.
SymbolsJob two_section_mod() {
    SymbolsJob job;
    N64Relux::Context& c = job.context;
    N64Relux::Section first;
    first.rom_addr = 0;
    first.ram_addr = 0x80400000;
    first.size = 0x10;
    N64Relux::Section second;
    second.rom_addr = 0x10;
    second.ram_addr = 0x80500000;
    // An odd size, so that the rounding of what follows the section shows in the amount of memory
    // used.
    second.size = 0x21;
    job.binary.assign(0x31, 0);
    // Section 1's first word: section 0's address + 8, big-endian.
    const uint32_t pointer = first.ram_addr + 8;
    // Writes the most significant byte first: 0x80400008 becomes 80 40 00 08, since i = 0 shifts
    // by 24 and i = 3 by 0.
    for (int i = 0; i < 4; ++i)
        job.binary[0x10 + i] = uint8_t(pointer >> (24 - 8 * i));
    // A marker at offset 0x10 of the second section (0x20 - 0x10). No relocation covers it, so it
    // must be copied unchanged.
    job.binary[0x20] = 0xAB;
    N64Relux::Reloc reloc;
    reloc.address = second.ram_addr;
    // Type 2 is R_MIPS_32, a whole 32-bit word that receives the target's final address.
    reloc.type = 2;
    reloc.target_section = 0;
    reloc.target_offset = 8;
    second.relocs.push_back(reloc);
    c.sections = {first, second};
    // One function list per section, sized before any function is added to a list.
    c.section_functions.resize(2);
    N64Relux::Function function;
    function.vram = first.ram_addr;
    function.rom = 0;
    function.words = {0x03E00008, 0};
    function.name = "exported_one";
    function.section_index = 0;
    c.functions.push_back(function);
    // The function's index, 0, goes into the section list, the address lookup and the export list;
    // all three must agree with its position in the function vector.
    c.section_functions[0].push_back(0);
    c.functions_at_address[function.vram].push_back(0);
    c.exported_funcs.push_back(0);
    return job;
}

TEST_F(ModCodeLoadingTest, SectionsArePlacedWithGapsAndTheirWordsRelocated) {
    SymbolsJob job = two_section_mod();
    const std::vector<uint8_t> symbols = N64Relux::symbols_to_bin_v1(job.context);
    ASSERT_FALSE(symbols.empty());
    const std::size_t index =
        open("placed", "", {{"mod_syms.bin", text(symbols)}, {"mod_binary.bin", text(job.binary)}});
    phc::test::GuestRdram memory;
    ModHandle& mod = context.get_mod_handle(index);
    // Five events exist already. This mod defines none, so the count has to be 5 afterwards as
    // well.
    context.set_num_events(5);
    uint32_t ram_used = 0;
    std::string param;
    const int32_t base = int32_t(0x81000000);
    ASSERT_EQ(context.init_mod_code(memory.rdram(), {}, mod, base, true, ram_used, param), CodeModLoadError::Good);
    // The second section starts after the first one's 0x10 bytes and a gap of 0x400: 0x81000000 +
    // 0x10 + 0x400 = 0x81000410.
    EXPECT_EQ(mod.section_load_addresses, (std::vector<uint32_t>{0x81000000, 0x81000410}));
    // The second section ends at 0x410 + 0x21 = 0x431. Another gap gives 0x831, which rounds up to
    // 0x840 at 16-byte alignment.
    EXPECT_EQ(ram_used, 0x840u);
    // The file holds 0x80400008, which is 8 bytes into the first section. That section now lies at
    // 0x81000000.
    EXPECT_EQ(memory.u32(0x81000410), 0x81000008u) << "the word follows its target section";
    EXPECT_EQ(memory.u8(0x81000420), 0xAB);
    EXPECT_EQ(mod.exports_by_name.at("exported_one"), 0u);
    EXPECT_EQ(context.get_num_events(), 5u);
    // The stored binary still equals the file's bytes: relocation changed the copy in guest memory
    // and not this one.
    EXPECT_EQ(mod.rudareiler_context->binary, job.binary);
}

TEST_F(ModCodeLoadingTest, HooksShareASlotPerPosition) {
    SymbolsJob job = two_section_mod();
    // Three hooks on one function. The last field tells entry (0) from return (1), so the first
    // and third are the same position and share a slot.
    job.context.hooks = {{0, 0x1000, 0x80000400, 0}, {0, 0x1000, 0x80000400, 1}, {0, 0x1000, 0x80000400, 0}};
    job.context.reference_sections.push_back({0x1000, 0x80000400, 0x1000, false});
    const std::vector<uint8_t> symbols = N64Relux::symbols_to_bin_v1(job.context);
    ASSERT_FALSE(symbols.empty());
    const std::size_t index =
        open("hooker", "", {{"mod_syms.bin", text(symbols)}, {"mod_binary.bin", text(job.binary)}});
    phc::test::GuestRdram memory;
    uint32_t ram_used = 0;
    std::string param;
    // Maps the section's ROM address 0x1000 to section index 0, so the hooked position can be
    // matched to a game section.
    const std::unordered_map<uint32_t, uint16_t> sections{{0x1000, 0}};
    // With hooks disallowed, a mod that has some is refused. The same mod is then placed with
    // hooks allowed, so the refusal must leave it usable.
    EXPECT_EQ(context.init_mod_code(memory.rdram(), sections, context.get_mod_handle(index), int32_t(0x81000000), false,
                                    ram_used, param),
              CodeModLoadError::HooksUnavailable);
    ASSERT_EQ(context.init_mod_code(memory.rdram(), sections, context.get_mod_handle(index), int32_t(0x81000000), true,
                                    ram_used, param),
              CodeModLoadError::Good);
    // Slots are numbered in order of first use: entry is 0 and return is 1. The third hook adds
    // none.
    EXPECT_EQ(context.hook_slot_count(), 2u);
    EXPECT_EQ(context.find_hook_slot({0x1000, 0x80000400, false}), 0u);
    EXPECT_EQ(context.find_hook_slot({0x1000, 0x80000400, true}), 1u);
    // An unhooked position gives SIZE_MAX, which callers must tell apart from a slot index.
    EXPECT_EQ(context.find_hook_slot({0x1000, 0x80000404, false}), SIZE_MAX);
}

// What init_mod_code refuses, each on a mod of its own.
TEST_F(ModCodeLoadingTest, BrokenFilesAndPlacementsOutsideMemoryAreRefused) {
    struct Case {
        const char* what;
        std::function<void(SymbolsJob&)> change;
        // Which of the two code files go into the package.
        bool symbols, binary;
        int32_t load_address;
        CodeModLoadError expected;
    };
    // At 0x9FFFFFF0 the first section's 16 bytes just fit below 0xA0000000, and the second, 0x410
    // further on, does not. The bad relocation starts at offset 0x20 of a section of 0x21 bytes,
    // so just one of its four bytes lies inside.
    const Case cases[] = {
        {"symbols without binary", nullptr, true, false, int32_t(0x81000000), CodeModLoadError::HasSymbolsButNoBinary},
        {"binary without symbols", nullptr, false, true, int32_t(0x81000000), CodeModLoadError::HasBinaryButNoSymbols},
        {"neither", nullptr, false, false, int32_t(0x81000000), CodeModLoadError::FailedToParseSymbols},
        {"placed past usable memory", nullptr, true, true, int32_t(0x9FFFFFF0), CodeModLoadError::FailedToParseSymbols},
        {"placed below memory", nullptr, true, true, int32_t(0x7FFFFF00), CodeModLoadError::FailedToParseSymbols},
        {"a relocation past its section",
         [](SymbolsJob& job) { job.context.sections[1].relocs[0].address = 0x80500000 + 0x20; }, true, true,
         int32_t(0x81000000), CodeModLoadError::FailedToParseSymbols},
        {"a dependency the manifest lacks",
         [](SymbolsJob& job) {
             job.context.dependencies_by_name["stranger"] = job.context.dependencies.size();
             job.context.dependencies.push_back("stranger");
         },
         true, true, int32_t(0x81000000), CodeModLoadError::MissingDependencyInManifest},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SymbolsJob job = two_section_mod();
        // The file rows leave the job unchanged and differ only in the members added below.
        if (c.change)
            c.change(job);
        const std::vector<uint8_t> symbols = N64Relux::symbols_to_bin_v1(job.context);
        ASSERT_FALSE(symbols.empty());
        std::vector<PackageMember> members;
        if (c.symbols)
            members.push_back({"mod_syms.bin", text(symbols)});
        if (c.binary)
            members.push_back({"mod_binary.bin", text(job.binary)});
        // A number in each id keeps the packages of the rows in separate folders.
        const std::size_t index = open("broken" + std::to_string(++made), "", members);
        phc::test::GuestRdram memory;
        uint32_t ram_used = 0;
        std::string param;
        EXPECT_EQ(context.init_mod_code(memory.rdram(), {}, context.get_mod_handle(index), c.load_address, true,
                                        ram_used, param),
                  c.expected);
    }
}

// ---- Making the code handle and linking ----

uint64_t g_ext_mod_index = 0;
// A base export of the extended kind: besides memory and registers it receives the index of the
// mod that imported it. The tests read the stored index to see whether it was called and for whom.
void record_ext(uint8_t*, relux_context*, uint64_t mod_index) { g_ext_mod_index = mod_index; }

// The two-section mod with a second, unnamed function and an import of the
// base's "ext_thing", as an offline package beside a copy of a built library.
class LinkingTest : public ModCodeLoadingTest {
protected:
    static SymbolsJob coded_mod() {
        SymbolsJob job = two_section_mod();
        N64Relux::Context& c = job.context;
        // Renamed so that a self-import can ask for it by name; the function added next stays
        // unnamed.
        c.functions[0].name = "named_func";
        N64Relux::Function second;
        // The first function takes bytes 0 to 7 of the section, so the second starts at offset 8
        // in both link address and ROM.
        second.vram = c.sections[0].ram_addr + 8;
        second.rom = 8;
        second.words = {0x03E00008, 0};
        second.section_index = 0;
        // Index 1 is recorded before the push below, while the vector still holds one function.
        // The order of these steps is free as long as the number matches.
        c.section_functions[0].push_back(1);
        c.functions_at_address[second.vram].push_back(1);
        c.functions.push_back(second);
        // Puts the same "jr ra; nop" into the binary at both functions, so that the bytes agree
        // with the words in the symbol data.
        for (const std::size_t at : {std::size_t(0), std::size_t(8)}) {
            const uint8_t jr_ra[8] = {0x03, 0xE0, 0x00, 0x08, 0, 0, 0, 0};
            std::copy(jr_ra, jr_ra + 8, job.binary.begin() + at);
        }
        c.dependencies = {"*"};
        c.dependencies_by_name = {{"*", 0}};
        // The per-dependency tables run parallel to the dependency list and must be sized before
        // the import is added, since that import refers to dependency 0.
        c.dependency_events_by_name.resize(1);
        c.dependency_imports_by_name.resize(1);
        c.add_import_symbol("ext_thing", 0);
        return job;
    }
    // Opens and places the mod; "" as the library variant places none.
    std::size_t placed(const SymbolsJob& job, const std::string& library, bool offline = true,
                       const std::string& extra = {}) {
        const std::vector<uint8_t> symbols = N64Relux::symbols_to_bin_v1(job.context);
        EXPECT_FALSE(symbols.empty());
        // The ".offline.nlm" suffix is what marks a package as offline. The counter gives each
        // offline package its own name; a live one leaves the counter alone and takes the id
        // "coded0" in a test that has placed no other.
        const std::string folder = offline ? "coded" + std::to_string(++made) + ".offline.nlm" : "";
        const std::size_t index =
            open("coded" + std::to_string(made), extra,
                 {{"mod_syms.bin", text(symbols)}, {"mod_binary.bin", text(job.binary)}}, "1.0.0", folder);
        // The library must lie beside the package under the same name with ".so" in place of
        // ".nlm", because the loader derives its path from the package's.
        if (!library.empty())
            fs::copy_file(fs::path(PHC_NATIVE_MOD_DIR) / ("native_" + library + ".so"),
                          config / "mods" / ("coded" + std::to_string(made) + ".offline.so"));
        uint32_t ram_used = 0;
        std::string param;
        EXPECT_EQ(context.init_mod_code(memory.rdram(), {}, context.get_mod_handle(index), int32_t(0x81000000), true,
                                        ram_used, param),
                  CodeModLoadError::Good);
        // Clears the marks left on hook slots by an earlier load, so that the coming one handles
        // its slots afresh.
        context.reset_processed_hook_slots();
        return index;
    }
    phc::test::GuestRdram memory;
    int made = 0;
};

TEST_F(LinkingTest, AnOfflineModIsRegisteredAtItsAddressesAndItsBaseImportPassesItsIndex) {
    const std::size_t index = placed(coded_mod(), "good");
    ModHandle& mod = context.get_mod_handle(index);
    std::string param;
    // Loading makes the code handle and enters the functions; binding the imports is a later,
    // separate step. The 9 is the index of the mod's first event.
    ASSERT_EQ(context.load_mod_code(mod, 9, param), CodeModLoadError::Good) << param;
    EXPECT_EQ(mod.code_handle->get_base_event_index(), 9u);
    const HostFunction named = std::get<HostFunction>(mod.code_handle->get_function_handle(0));
    const HostFunction unnamed = std::get<HostFunction>(mod.code_handle->get_function_handle(1));
    // The functions are found at the load address plus their section offsets, 0 and 8, and not at
    // their link addresses.
    EXPECT_EQ(relux::overlays::find_function(int32_t(0x81000000)), named);
    EXPECT_EQ(relux::overlays::find_function(int32_t(0x81000008)), unnamed);

    // Registered before the resolve step, which looks the import up by name.
    relux::overlays::register_ext_base_export("ext_thing", record_ext);
    // The 3 stands for this mod's index. It differs from the stored value's reset to 0, so a call
    // that does not happen cannot pass the check below.
    ASSERT_EQ(context.resolve_code_dependencies(mod, 3, {}, param), CodeModLoadError::Good) << param;
    g_ext_mod_index = 0;
    // No register context is needed, as the function goes straight to its import and the recorder
    // ignores the pointer.
    named(memory.rdram(), nullptr);  // calls its import 0
    EXPECT_EQ(g_ext_mod_index, 3u) << "the shim passed the importing mod's index";
}

TEST_F(LinkingTest, TheLoadAndLinkErrorsOfEachStep) {
    std::string param;
    {
        SCOPED_TRACE("no library beside the package");
        const std::size_t index = placed(coded_mod(), "");
        EXPECT_EQ(context.load_mod_code(context.get_mod_handle(index), 0, param),
                  CodeModLoadError::FailedToLoadOfflineLibrary);
        // The detail is the full path that was tried, so the player can see where the library
        // belongs.
        EXPECT_EQ(param, (config / "mods" / ("coded" + std::to_string(made) + ".offline.so")).string());
        // A failed load must not leave a half-made code handle behind.
        EXPECT_EQ(context.get_mod_handle(index).code_handle, nullptr);
    }
    {
        SCOPED_TRACE("a library of API version 2");
        const std::size_t index = placed(coded_mod(), "v2");
        EXPECT_EQ(context.load_mod_code(context.get_mod_handle(index), 0, param),
                  CodeModLoadError::UnsupportedApiVersion);
        // Here the detail is the library's file name and the version it reports, joined by a
        // colon.
        EXPECT_EQ(param, "coded" + std::to_string(made) + ".offline.so:2");
    }
    {
        SCOPED_TRACE("an offline mod replacing a hooked function");
        SymbolsJob job = coded_mod();
        // Function 1 replaces a game function that the same mod also hooks. A hook needs the
        // function translated again, which a prebuilt native replacement does not allow.
        job.context.replacements.push_back({1, 0x1000, 0x80000400, 0});
        job.context.hooks.push_back({0, 0x1000, 0x80000400, 0});
        const std::size_t index = placed(job, "good");
        EXPECT_EQ(context.load_mod_code(context.get_mod_handle(index), 0, param), CodeModLoadError::OfflineModHooked);
        // The slot is marked as handled even though the load is refused.
        EXPECT_TRUE(context.is_hook_slot_processed(context.find_hook_slot({0x1000, 0x80000400, false})));
    }
    {
        SCOPED_TRACE("an import the base does not offer");
        SymbolsJob job = coded_mod();
        // Renamed after the import was added, so its dependency and index stay valid and just the
        // lookup by name fails.
        job.context.import_symbols[0].base.name = "nothing_by_this_name";
        const std::size_t index = placed(job, "good");
        // Loading still succeeds, since names are looked up in the resolve step.
        ASSERT_EQ(context.load_mod_code(context.get_mod_handle(index), 0, param), CodeModLoadError::Good);
        EXPECT_EQ(context.resolve_code_dependencies(context.get_mod_handle(index), 0, {}, param),
                  CodeModLoadError::InvalidImport);
        // The detail gives the dependency and the import's name, with "*" for the base.
        EXPECT_EQ(param, "*:nothing_by_this_name");
    }
    {
        SCOPED_TRACE("a replacement of a function the game does not have");
        SymbolsJob job = coded_mod();
        // Not the position the earlier mod hooks: its slot stays for this load.
        job.context.replacements.push_back({1, 0x1000, 0x80000500, 0});
        const std::size_t index = placed(job, "good");
        // The import has to resolve, or its error would come up instead of the one for the
        // replacement.
        relux::overlays::register_ext_base_export("ext_thing", record_ext);
        ASSERT_EQ(context.load_mod_code(context.get_mod_handle(index), 0, param), CodeModLoadError::Good);
        EXPECT_EQ(context.resolve_code_dependencies(context.get_mod_handle(index), 0, {}, param),
                  CodeModLoadError::InvalidFunctionReplacement);
        EXPECT_EQ(param, "section: 0x1000 func: 0x80000500");
        // A replacement that finds no game function must not leave an entry in the patch list.
        EXPECT_TRUE(context.get_patched_funcs().empty());
    }
}

// A base export without the mod index parameter. It can be bound directly, where an extended one
// needs a shim to supply the index.
void plain_base(uint8_t*, relux_context*) {}

// An import from the mod itself (".") takes its own export; one from the
// base ("*") takes a base export as it is.
TEST_F(LinkingTest, ImportsFromTheModItselfAndFromTheBase) {
    SymbolsJob job = coded_mod();
    // The position in this list is the number that the imports below refer to: 0 is the mod itself
    // and 1 is the base.
    job.context.dependencies = {".", "*"};
    job.context.dependencies_by_name = {{".", 0}, {"*", 1}};
    job.context.dependency_events_by_name.resize(2);
    job.context.dependency_imports_by_name.resize(2);
    // Removes the import that came with the shared mod, so that the two added next become imports
    // 0 and 1 in the library's table.
    job.context.import_symbols.clear();
    job.context.add_import_symbol("named_func", 0);
    job.context.add_import_symbol("plain_base", 1);
    relux::overlays::register_base_export("plain_base", plain_base);
    const std::size_t index = placed(job, "good");
    ModHandle& mod = context.get_mod_handle(index);
    std::string param;
    ASSERT_EQ(context.load_mod_code(mod, 0, param), CodeModLoadError::Good) << param;
    ASSERT_EQ(context.resolve_code_dependencies(mod, 0, {}, param), CodeModLoadError::Good) << param;
    // Opening a path that is already loaded gives the same image again, so its import table is the
    // one the resolve step filled.
    DynamicLibrary image(config / "mods" / ("coded" + std::to_string(made) + ".offline.so"));  // the loaded image
    ASSERT_TRUE(image.good());
    const auto* imports = static_cast<HostFunction*>(image.get_symbol("imported_funcs"));
    // Import 0 is the address of the mod's own function 0.
    EXPECT_EQ(imports[0], std::get<HostFunction>(mod.code_handle->get_function_handle(0)));
    // The exact address, with no shim in between.
    EXPECT_EQ(imports[1], &plain_base);
}

// An import from an optional dependency that is absent is bound to a stop
// that ends the program when called; a callback on its event is skipped.
TEST_F(LinkingTest, AnAbsentOptionalDependencyStopsTheProgramOnlyWhenItsImportIsCalled) {
    SymbolsJob job = coded_mod();
    // The shared mod's import belongs to dependency 0, so renaming that dependency makes it an
    // import from "gone".
    job.context.dependencies = {"gone"};
    job.context.dependencies_by_name = {{"gone", 0}};
    std::size_t event = 0;
    ASSERT_TRUE(job.context.add_dependency_event("gone_event", 0, event));
    // Function 1 becomes a callback on the absent mod's event. Resolving must pass over it without
    // an error.
    ASSERT_TRUE(job.context.add_callback(event, 1));
    // The manifest has to list the dependency as optional; otherwise its absence would be an error
    // when the mod is loaded or linked.
    const std::size_t index = placed(job, "good", true, "\"optional_dependencies\": [\"gone:1.0.0\"]");
    ModHandle& mod = context.get_mod_handle(index);
    std::string param;
    // The event table is shared by the process. It is set up before the resolve step, which deals
    // with callbacks, and reset at the end.
    setup_events(4);
    ASSERT_EQ(context.load_mod_code(mod, 0, param), CodeModLoadError::Good) << param;
    ASSERT_EQ(context.resolve_code_dependencies(mod, 2, {}, param), CodeModLoadError::Good) << param;
    const HostFunction named = std::get<HostFunction>(mod.code_handle->get_function_handle(0));
    // Function 0 calls the import and so reaches the stop. The exit happens in a child process,
    // which lets the test go on.
    EXPECT_EXIT(named(memory.rdram(), nullptr), testing::ExitedWithCode(1), "Fatal error in mod");
    reset_events();
}

// What the native library's destructor saw: whether it ran, and whether the
// mod manager's lock was free then (asked from another thread, so a held lock
// is reported rather than deadlocking the test).
std::atomic<bool> g_unload_ran{false};
std::atomic<bool> g_lock_free_at_unload{false};
void on_native_unload() {
    g_unload_ran = true;
    bool free_now = false;
    // The try is made on a second thread because the thread running the destructor might own the
    // mutex itself, and trying a lock one already owns has no defined answer for a plain mutex.
    std::thread([&] {
        if (relux::mod_context_mutex.try_lock()) {
            free_now = true;
            relux::mod_context_mutex.unlock();
        }
    }).join();
    g_lock_free_at_unload = free_now;
    // Called only if the lock was free; with the lock held, this call would wait for ever.
    if (free_now)
        (void)relux::mods::get_mod_id(0);  // a service: takes the manager's locks
}

// A native library's destructors may call the mod manager's services:
// closing the mods destroys their code after the locks are released.
TEST_F(LinkingTest, ANativeDestructorMayCallTheServicesWhenTheModsClose) {
    const SymbolsJob job = coded_mod();
    const std::vector<uint8_t> symbols = N64Relux::symbols_to_bin_v1(job.context);
    const fs::path folder = config / "mods" / "unloading.offline.nlm";
    const fs::path library_path = config / "mods" / "unloading.offline.so";
    phc::test::write_folder_package(folder, {{"mod.json", manifest_text("unloading", "game", "", "1.0.0")},
                                             {"mod_syms.bin", text(symbols)},
                                             {"mod_binary.bin", text(job.binary)}});
    fs::copy_file(fs::path(PHC_NATIVE_MOD_DIR) / "native_unload.so", library_path);
    // This test uses the process-wide manager and not the fixture's context, as closing the mods
    // works on the former. The game must therefore be registered there too.
    relux::mods::register_game("game");
    {
        // The lock covers the direct use of the shared context and is released at the end of this
        // block, before the mods are closed.
        std::lock_guard lock(relux::mod_context_mutex);
        ModContext& global = *relux::mods::mod_context;
        std::string param;
        ASSERT_EQ(global.open_mod_from_path(folder, param, {}, true), ModOpenError::Good) << param;
        ModHandle& mod = global.get_mod_handle(global.num_opened_mods() - 1);
        uint32_t ram_used = 0;
        ASSERT_EQ(global.init_mod_code(memory.rdram(), {}, mod, int32_t(0x81000000), true, ram_used, param),
                  CodeModLoadError::Good);
        ASSERT_EQ(global.load_mod_code(mod, 0, param), CodeModLoadError::Good) << param;
    }
    // RTLD_NOLOAD gives a handle only if the library is already loaded. A success therefore shows
    // that the mod holds it open.
    void* library = dlopen(library_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << "the mod's library is open";
    const auto set_callback = reinterpret_cast<void (*)(void (*)())>(dlsym(library, "set_unload_callback"));
    ASSERT_NE(set_callback, nullptr);
    // The callback lives in the test and the library calls it from its destructor, so it records
    // the state at the moment of unloading.
    set_callback(&on_native_unload);
    // The handle above added a reference. It must be dropped first, or closing the mods would
    // leave the library mapped and its destructor would not run.
    dlclose(library);
    relux::mods::close_mods();
    EXPECT_TRUE(g_unload_ran) << "closing the mods closed the library";
    EXPECT_TRUE(g_lock_free_at_unload) << "the destructor ran with the manager's lock held";
}

// A mod that is not offline is translated live and its functions entered.
TEST_F(LinkingTest, AModThatIsNotOfflineIsTranslatedLive) {
    // Neither a library nor the offline suffix, so the code must come from translating the mod's
    // binary.
    const std::size_t index = placed(coded_mod(), "", false);
    ModHandle& mod = context.get_mod_handle(index);
    std::string param;
    ASSERT_EQ(context.load_mod_code(mod, 0, param), CodeModLoadError::Good) << param;
    EXPECT_EQ(mod.code_handle->get_api_version(), 1u);
    // Checked against null before the comparison, so that two absent functions cannot pass as
    // equal.
    EXPECT_NE(relux::overlays::find_function(int32_t(0x81000008)), nullptr);
    EXPECT_EQ(relux::overlays::find_function(int32_t(0x81000008)),
              std::get<HostFunction>(mod.code_handle->get_function_handle(1)));
}

// Mod code that recurses without end stops at the translator's depth limit with
// a report that names the mod, its function and the depth, and status 1, as a
// bad jump target does: not with a fault at the bottom of the host stack.
TEST_F(LinkingTest, ALiveModRecursingWithoutEndIsStoppedWithItsNameAndDepth) {
    SymbolsJob job = coded_mod();
    // Function 1, which the symbol file leaves unnamed (so its index names it):
    // jal itself (0x80400008 at link time); nop.
    job.context.functions[1].words = {__builtin_bswap32(0x0C100002u), 0};
    const uint8_t call_self[4] = {0x0C, 0x10, 0x00, 0x02};
    std::copy(call_self, call_self + 4, job.binary.begin() + 8);
    const std::size_t index = placed(job, "", false);
    ModHandle& mod = context.get_mod_handle(index);
    std::string param;
    ASSERT_EQ(context.load_mod_code(mod, 0, param), CodeModLoadError::Good) << param;
    const HostFunction recursing = std::get<HostFunction>(mod.code_handle->get_function_handle(1));
    // A real register context, because translated code reads and writes registers through it.
    relux_context ctx{};
    // The expected text is a regular expression. Depth 10000 is still allowed, so the report comes
    // at 10001, and "#1" is the index of the unnamed function.
    EXPECT_EXIT(
        recursing(memory.rdram(), &ctx), testing::ExitedWithCode(1),
        "^Call depth 10001 exceeds the limit of 10000 in function #1 of mod " + context.get_mod_id(index) + "\n");
}

// A game of one section whose one function is host code in a page the test
// owns (it returns at once), in the runtime's section tables.
class ReplacementTest : public LinkingTest {
protected:
    void SetUp() override {
        LinkingTest::SetUp();
        // Drops sections and exports that earlier tests registered, so the tables hold just this
        // game.
        relux::overlays::reset_for_tests();
        // Replacing a function overwrites the first bytes of its host code. A page of the test's
        // own keeps that away from the program's real code.
        page = static_cast<uint8_t*>(
            mmap(nullptr, std::size_t(getpagesize()), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(page, MAP_FAILED);
        // Each byte is a return instruction, so any offset in the page can serve as a function
        // entry.
        std::memset(page, 0xC3, std::size_t(getpagesize()));
        // From here on the page can be run but not written, as ordinary program code is. The
        // patching code must change the protection itself.
        ASSERT_EQ(mprotect(page, std::size_t(getpagesize()), PROT_READ | PROT_EXEC), 0);
        // Each row gives host code, section offset and size of the MIPS code. The second function
        // is at guest address 0x80000400 + 0x10 = 0x80000410, and its host code lies 0x100 bytes
        // on so that patches to the two cannot overlap.
        funcs[0] = {reinterpret_cast<PhcEntryFunction>(page), 0, 8};
        funcs[1] = {reinterpret_cast<PhcEntryFunction>(page + 0x100), 0x10, 8};
        // A section at ROM address 0x1000 and guest address 0x80000400, 0x100 bytes long, with two
        // functions.
        sections[0] = {0x1000, 0x80000400, 0x100, 0, funcs, 2, nullptr, 0, 0};
        // The tables are registered first and then initialized, as initialization works on what
        // has been registered.
        relux::overlays::register_overlays({sections, 1, 1}, {nullptr, 0});
        relux::overlays::init_overlays();
        relux::overlays::register_ext_base_export("ext_thing", record_ext);
    }
    void TearDown() override {
        // The order matters: unloading writes the saved bytes back into the page, so the page must
        // still be mapped, and the tables that point into it are cleared before it goes.
        context.unload_mods();
        relux::overlays::reset_for_tests();
        munmap(page, std::size_t(getpagesize()));
        LinkingTest::TearDown();
    }
    // The first function's entry seen as a callable pointer; it also serves as the key into the
    // patch lists.
    HostFunction game_function() const { return reinterpret_cast<HostFunction>(page); }
    // A mod replacing the game function with its function 0, which calls
    // the import that records the caller's mod index.
    std::size_t replacing_mod(uint32_t flags = 0) {
        SymbolsJob job = coded_mod();
        // Function 0 of the mod takes the place of the game function at 0x80000400. The flags go
        // through unchanged so that a test can ask for force.
        job.context.replacements.push_back({0, 0x1000, 0x80000400, flags});
        const std::size_t index = placed(job, "good");
        std::string param;
        // Stops after loading. Each test calls the resolve step itself, with the mod index and
        // base patches it needs.
        EXPECT_EQ(context.load_mod_code(context.get_mod_handle(index), 0, param), CodeModLoadError::Good) << param;
        return index;
    }
    uint8_t* page = nullptr;
    FuncEntry funcs[2] = {};
    SectionTableEntry sections[1] = {};
};

// An existing caller of the game function reaches the replacement; a second
// mod replacing it conflicts with the first; the unload restores the entry.
TEST_F(ReplacementTest, AReplacementIsReachedByExistingCallersUntilUnloaded) {
    uint8_t original[kPatchSaveSize];
    // Saved before the patch, to compare with the entry after the unload.
    std::memcpy(original, page, kPatchSaveSize);
    const std::size_t first = replacing_mod();
    std::string param;
    ASSERT_EQ(context.resolve_code_dependencies(context.get_mod_handle(first), 4, {}, param), CodeModLoadError::Good)
        << param;
    ASSERT_EQ(context.get_patched_funcs().size(), 1u);
    EXPECT_EQ(context.get_patched_funcs().at(game_function()).mod_id, context.get_mod_id(first));
    g_ext_mod_index = 0;
    // Calls the game's own address, as a caller compiled earlier would. The patched entry leads to
    // the mod's function 0, whose import stores index 4.
    game_function()(memory.rdram(), nullptr);
    EXPECT_EQ(g_ext_mod_index, 4u) << "the game's entry ran the replacement";

    const std::size_t second = replacing_mod();
    EXPECT_EQ(context.resolve_code_dependencies(context.get_mod_handle(second), 5, {}, param),
              CodeModLoadError::ModConflict);
    // The detail names the mod that already holds the function, not the one that was refused.
    EXPECT_EQ(param, context.get_mod_id(first));

    context.unload_mods();
    EXPECT_TRUE(context.get_patched_funcs().empty());
    EXPECT_EQ(std::memcmp(page, original, kPatchSaveSize), 0);
    // Reset so that a replacement still reachable after the unload would show up as a changed
    // value.
    g_ext_mod_index = 0;
    game_function()(memory.rdram(), nullptr);
    EXPECT_EQ(g_ext_mod_index, 0u) << "the entry returns at once again";
}

// A routine without MIPS code is engine code: it is not replaced.
TEST_F(ReplacementTest, ARoutineWithoutMipsCodeIsNotReplaced) {
    // The registered section entry points to this array, so the change takes effect although
    // registration is already done. A MIPS size of zero marks the function as one that has no
    // guest code.
    funcs[0].code_size = 0;
    const std::size_t index = replacing_mod();
    std::string param;
    EXPECT_EQ(context.resolve_code_dependencies(context.get_mod_handle(index), 0, {}, param),
              CodeModLoadError::InvalidFunctionReplacement);
    EXPECT_EQ(param, "section: 0x1000 func: 0x80000400");
    EXPECT_TRUE(context.get_patched_funcs().empty());
    EXPECT_EQ(page[0], 0xC3) << "the entry is untouched";
}

// A live mod calls a game function by section and offset: the call is bound at
// load and reaches the game's entry.
TEST_F(ReplacementTest, ALiveModCallsAGameFunction) {
    SymbolsJob job = coded_mod();
    N64Relux::Context& c = job.context;
    // The game's section as the mod sees it. The relocation below refers to it by its position in
    // this list, 0.
    c.reference_sections = {{0x1000, 0x80000400, 0x100, false}};
    // Function 1 at section offset 8: jal 0x80000400; nop; jr ra; nop.
    c.functions[1].words = {0x0C000100, 0, 0x03E00008, 0};
    const uint8_t code[16] = {0x0C, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0x03, 0xE0, 0x00, 0x08, 0, 0, 0, 0};
    std::copy(code, code + 16, job.binary.begin() + 8);
    N64Relux::Reloc call;
    // Relocation addresses are link addresses: this is the jal at the start of function 1.
    call.address = c.sections[0].ram_addr + 8;
    call.type = 4;  // R_MIPS_26
    call.target_section = 0;
    call.target_offset = 0;
    // Makes the target section an index into the reference sections. Without it, section 0 would
    // mean the mod's own first section.
    call.is_reference = true;
    c.sections[0].relocs.push_back(call);
    const std::vector<uint8_t> symbols = N64Relux::symbols_to_bin_v1(c);
    ASSERT_FALSE(symbols.empty());
    const std::size_t index =
        open("live_caller", "", {{"mod_syms.bin", text(symbols)}, {"mod_binary.bin", text(job.binary)}});
    ModHandle& mod = context.get_mod_handle(index);
    uint32_t ram_used = 0;
    std::string param;
    // The runtime's real map is passed, so that ROM address 0x1000 leads to the section registered
    // in the setup.
    ASSERT_EQ(context.init_mod_code(memory.rdram(), relux::overlays::get_vrom_to_section_map(), mod,
                                    int32_t(0x81000000), true, ram_used, param),
              CodeModLoadError::Good)
        << param;
    ASSERT_EQ(context.load_mod_code(mod, 0, param), CodeModLoadError::Good) << param;
    ASSERT_EQ(context.resolve_code_dependencies(mod, 0, {}, param), CodeModLoadError::Good) << param;
}

// A function the runtime's own patches replaced may be replaced only by force.
TEST_F(ReplacementTest, ABasePatchedFunctionNeedsTheForceFlag) {
    // Declares the game function as already replaced by a base patch. The key is its host address,
    // which is how the resolve step recognizes it.
    const std::unordered_map<HostFunction, relux::overlays::BasePatchedFunction> base{{game_function(), {0, 0}}};
    const std::size_t plain = replacing_mod();
    std::string param;
    EXPECT_EQ(context.resolve_code_dependencies(context.get_mod_handle(plain), 0, base, param),
              CodeModLoadError::BasePatchConflict);
    EXPECT_EQ(param, "section: 0x1000 func: 0x80000400");
    const std::size_t forced = replacing_mod(1);
    // The refused mod before it left no claim on the function, so this one meets just the base
    // patch, which flag 1 overrides.
    EXPECT_EQ(context.resolve_code_dependencies(context.get_mod_handle(forced), 1, base, param), CodeModLoadError::Good)
        << param;
    EXPECT_EQ(context.get_patched_funcs().size(), 1u);
}

// ---- Regenerating hooked game functions ----

bool g_hook_ran = false;
// Needs no mod index; a flag is enough to show that the regenerated code called the hook.
void record_hook(uint8_t*, relux_context*) { g_hook_ran = true; }

// The game's ROM image holds "jr ra; nop" for both functions.
class RegenerationTest : public ReplacementTest {
protected:
    void SetUp() override {
        ReplacementTest::SetUp();
        std::vector<uint8_t> rom(0x2000, 0);
        // The ROM positions are the section's address 0x1000 plus the functions' offsets, 0 and
        // 0x10. Translation reads the guest code from here, while the page holds the host code.
        for (const std::size_t at : {std::size_t(0x1000), std::size_t(0x1010)}) {
            const uint8_t jr_ra[8] = {0x03, 0xE0, 0x00, 0x08, 0, 0, 0, 0};
            std::copy(jr_ra, jr_ra + 8, rom.begin() + long(at));
        }
        // A copy is kept because the next line moves the vector away, and the tests pass the image
        // to the regeneration themselves.
        rom_image = rom;
        relux::set_rom_contents(std::move(rom));
        // 0x300 bytes cover the entries at 0 and 0x100 and also 0x200, which one test uses for a
        // patch function.
        std::memcpy(original, page, sizeof(original));
    }
    void TearDown() override {
        // The ROM contents are shared by the process and must not be left for later tests.
        relux::set_rom_contents({});
        ReplacementTest::TearDown();
    }
    std::vector<uint8_t> rom_image;
    uint8_t original[0x300] = {};
};

// A hooked function runs its hook from the regenerated code its entry now
// jumps to; the unload gives the entry its bytes back.
TEST_F(RegenerationTest, AHookedFunctionIsTranslatedAgainAndItsEntryRestoredOnUnload) {
    // The hook table is filled by hand, as this test loads no mod: one slot, of the entry kind,
    // with one hook function.
    setup_hooks(1);
    set_hook_type(0, false);
    register_hook(0, 0, record_hook);
    // Pairs the position with the slot that the regenerated code has to run. 0x80000410 is the
    // second game function.
    const std::vector<std::pair<HookDefinition, std::size_t>> hooks{{{0x1000, 0x80000410, false}, 0}};
    const std::vector<ModLoadErrorDetails> errors =
        context.regenerate_with_hooks(hooks, relux::overlays::get_vrom_to_section_map(), {}, rom_image);
    // The first error is read only when the list is not empty, because the message is built only
    // on failure.
    ASSERT_TRUE(errors.empty()) << errors[0].error_param;
    EXPECT_EQ(context.regenerated_patch_count(), 1u);
    EXPECT_EQ(page[0], 0xC3) << "the function without hooks stays";
    relux_context ctx{};
    g_hook_ran = false;
    // The call goes through the old entry at offset 0x100, so it passes only if that entry was
    // redirected.
    reinterpret_cast<HostFunction>(page + 0x100)(memory.rdram(), &ctx);
    EXPECT_TRUE(g_hook_ran);
    context.unload_mods();
    EXPECT_EQ(context.regenerated_patch_count(), 0u);
    // Compares the whole saved range, so that stray writes beside the patched entry would be found
    // too.
    EXPECT_EQ(std::memcmp(page, original, sizeof(original)), 0);
}

// The two hooks append 1 for entry and 2 for return, so the vector shows both the order and how
// often each ran.
std::vector<int> g_hook_order;
void entry_hook(uint8_t*, relux_context*) { g_hook_order.push_back(1); }
void return_hook(uint8_t*, relux_context*) { g_hook_order.push_back(2); }

// An entry and a return hook on one function: one regenerated function runs
// both, in that order.
TEST_F(RegenerationTest, EntryAndReturnHooksOnOneFunctionShareItsRegeneratedCode) {
    setup_hooks(2);
    set_hook_type(0, false);
    set_hook_type(1, true);
    register_hook(0, 0, entry_hook);
    register_hook(1, 0, return_hook);
    // The return hook is listed first on purpose: the order of running must follow from the kind
    // of hook and not from this list.
    const std::vector<std::pair<HookDefinition, std::size_t>> hooks{{{0x1000, 0x80000410, true}, 1},
                                                                    {{0x1000, 0x80000410, false}, 0}};
    const std::vector<ModLoadErrorDetails> errors =
        context.regenerate_with_hooks(hooks, relux::overlays::get_vrom_to_section_map(), {}, rom_image);
    ASSERT_TRUE(errors.empty()) << errors[0].error_param;
    // Both hooks name one function, so its entry must be patched once. A second patch would save
    // the first one's jump as the original bytes.
    EXPECT_EQ(context.regenerated_patch_count(), 1u) << "translated once";
    relux_context ctx{};
    g_hook_order.clear();
    reinterpret_cast<HostFunction>(page + 0x100)(memory.rdram(), &ctx);
    EXPECT_EQ(g_hook_order, (std::vector<int>{1, 2}));
}

// A hooked game function the runtime's own patch replaced: the first pass
// translates nothing, the second regenerates the patch function from the
// patch binary.
TEST_F(RegenerationTest, AHookOnABasePatchedFunctionRegeneratesThePatchFunction) {
    // Static, as are the tables below, so that they are still valid in the teardown, which runs
    // after the locals of this body are gone.
    static const char patch_binary[16] = {0x03, char(0xE0), 0x00, 0x08, 0, 0, 0, 0};
    static FuncEntry patch_funcs[1];
    static SectionTableEntry patch_sections[1];
    patch_funcs[0] = {reinterpret_cast<PhcEntryFunction>(page + 0x200), 0, 8};
    patch_sections[0] = {0, 0x80900000, 0x10, 0, patch_funcs, 1, nullptr, 0, 0};
    // The game's second function now has the same host address as the patch function. That is how
    // a base patch shows in the tables.
    funcs[1].func = reinterpret_cast<PhcEntryFunction>(page + 0x200);
    // Discards what the setup registered, so that the patch section and the changed game table are
    // registered together from a clean start.
    relux::overlays::reset_for_tests();
    relux::overlays::register_patches(patch_binary, sizeof(patch_binary), patch_sections, 1);
    relux::overlays::register_overlays({sections, 1, 1}, {nullptr, 0});
    relux::overlays::init_overlays();
    const auto base_patched = relux::overlays::get_base_patched_funcs();
    // Makes sure that the tables were recognized as one base patch; otherwise the regeneration
    // would be tested on an unpatched function.
    ASSERT_EQ(base_patched.size(), 1u);

    setup_hooks(1);
    set_hook_type(0, false);
    register_hook(0, 0, record_hook);
    const std::vector<ModLoadErrorDetails> errors = context.regenerate_with_hooks(
        {{{0x1000, 0x80000410, false}, 0}}, relux::overlays::get_vrom_to_section_map(), base_patched, rom_image);
    ASSERT_TRUE(errors.empty()) << errors[0].error_param;
    EXPECT_EQ(context.regenerated_patch_count(), 1u);
    // Offset 0x100 was the function's entry before the patch took over. Nothing calls it now, so
    // it must be left alone.
    EXPECT_EQ(page[0x100], 0xC3) << "the game's own entry is not the one patched";
    relux_context ctx{};
    g_hook_ran = false;
    reinterpret_cast<HostFunction>(page + 0x200)(memory.rdram(), &ctx);
    EXPECT_TRUE(g_hook_ran);
    context.unload_mods();
    EXPECT_EQ(std::memcmp(page, original, sizeof(original)), 0);
}

TEST_F(RegenerationTest, AHookOnAnUnknownFunctionOrARoutineWithoutMipsCodeFails) {
    const auto& map = relux::overlays::get_vrom_to_section_map();
    struct Case {
        HookDefinition hook;
        std::string text;
    };
    // Takes the MIPS code away from the second function, which the last row then tries to hook.
    funcs[1].code_size = 0;
    // The first row has an unknown section. The second has a known section, but 0x80000404 lies
    // inside the first function and is not its start. The third finds a function that has no guest
    // code to translate.
    const Case cases[] = {
        {{0x2000, 0x80000410, false}, "Function to be hooked does not exist:section: 0x2000 func: 0x80000410"},
        {{0x1000, 0x80000404, false}, "Function to be hooked does not exist:section: 0x1000 func: 0x80000404"},
        {{0x1000, 0x80000410, true}, "Function is not hookable:section: 0x1000 func: 0x80000410"},
    };
    for (const Case& c : cases) {
        const std::vector<ModLoadErrorDetails> errors =
            context.regenerate_with_hooks({{c.hook, 0}}, map, {}, rom_image);
        ASSERT_EQ(errors.size(), 1u);
        // The mod id is empty because the failure concerns a game function, which several mods may
        // hook.
        EXPECT_EQ(errors[0].mod_id, "");
        EXPECT_EQ(errors[0].error, ModLoadError::FailedToLoadCode);
        EXPECT_EQ(errors[0].error_param, c.text);
    }
    EXPECT_EQ(std::memcmp(page, original, sizeof(original)), 0) << "nothing patched";
}

// The whole load on the synthetic game: a mod replacing one function and
// hooking the other loads, both game entries run the mod's code, and the
// unload leaves both entries as they were.
TEST_F(RegenerationTest, AModThatReplacesOneFunctionAndHooksAnotherLoadsRunsAndUnloads) {
    // Loading compares each mod's minimum version with the program's, so a version has to be set.
    // The last line puts the default back for other tests.
    relux::set_project_version(relux::Version(1, 0, 0, ""));
    SymbolsJob job = coded_mod();
    // The mod's function 0 serves both as the replacement of the first game function and as the
    // hook on the second, so either way the base import records the mod's index.
    job.context.replacements.push_back({0, 0x1000, 0x80000400, 0});
    job.context.hooks.push_back({0, 0x1000, 0x80000410, 0});
    job.context.reference_sections.push_back({0x1000, 0x80000400, 0x100, false});
    const std::vector<uint8_t> symbols = N64Relux::symbols_to_bin_v1(job.context);
    ASSERT_FALSE(symbols.empty());
    open("whole", "", {{"mod_syms.bin", text(symbols)}, {"mod_binary.bin", text(job.binary)}}, "1.0.0",
         "whole.offline.nlm");
    fs::copy_file(fs::path(PHC_NATIVE_MOD_DIR) / "native_good.so", config / "mods" / "whole.offline.so");
    // The order lookup is rebuilt after the mod is opened and before it is enabled by id.
    context.rebuild_mod_order_lookup();
    context.enable_mod("whole", true, false);
    relux::GameEntry entry;
    entry.mod_game_id = "game";
    uint32_t used = 0;
    // Loading prints progress lines, which are captured to keep them out of the test's output. The
    // capture ends before the check, so a failure message is still shown.
    testing::internal::CaptureStdout();
    const std::vector<ModLoadErrorDetails> errors =
        context.load_mods(entry, "", memory.rdram(), int32_t(0x81000000), used);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(errors.empty()) << errors[0].mod_id << " " << errors[0].error_param;
    relux_context ctx{};
    // The expected index is 0, so the variable starts at 99; starting from 0, a call that does not
    // happen would go unnoticed.
    g_ext_mod_index = 99;
    reinterpret_cast<HostFunction>(page)(memory.rdram(), &ctx);
    EXPECT_EQ(g_ext_mod_index, 0u) << "the replacement ran";
    g_ext_mod_index = 99;
    reinterpret_cast<HostFunction>(page + 0x100)(memory.rdram(), &ctx);
    EXPECT_EQ(g_ext_mod_index, 0u) << "the hook ran";
    context.unload_mods();
    EXPECT_EQ(std::memcmp(page, original, sizeof(original)), 0);
    relux::set_project_version(relux::Version());
}

// ---- Loading the enabled mods into a game ----

class LoadModsTest : public LinkingTest {
protected:
    void SetUp() override {
        LinkingTest::SetUp();
        // A known version, 1.0.0, against which the minimum versions in the manifests are
        // compared.
        relux::set_project_version(relux::Version(1, 0, 0, ""));
    }
    void TearDown() override {
        relux::set_project_version(relux::Version());
        LinkingTest::TearDown();
    }
    std::vector<ModLoadErrorDetails> load(const std::string& game_id = "game", const std::string& mode = "") {
        relux::GameEntry entry;
        entry.mod_game_id = game_id;
        // An arbitrary value, so that a test can tell whether the load sets the amount of memory
        // used or leaves it alone.
        ram_used = 12345;
        testing::internal::CaptureStdout();
        std::vector<ModLoadErrorDetails> errors =
            context.load_mods(entry, mode, memory.rdram(), int32_t(0x81000000), ram_used);
        // Kept in a member, so that the tests can check the printed lines as well as the returned
        // errors.
        said = testing::internal::GetCapturedStdout();
        return errors;
    }
    void enable(const std::string& id) { context.enable_mod(id, true, false); }
    static std::string describe(const std::vector<ModLoadErrorDetails>& errors) {
        std::string text;
        // One line per error with mod, kind and detail, used as the message when a load fails
        // unexpectedly.
        for (const ModLoadErrorDetails& e : errors)
            text += e.mod_id + ": " + error_to_string(e.error) + " (" + e.error_param + ")\n";
        return text;
    }
    uint32_t ram_used = 0;
    std::string said;
};

TEST_F(LoadModsTest, AnUnknownGameOrNoEnabledModsAndASecondLoad) {
    std::vector<ModLoadErrorDetails> errors = load("nobody");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_id, "nobody");
    EXPECT_EQ(errors[0].error, ModLoadError::InvalidGame);
    EXPECT_EQ(errors[0].error_param, "");
    // A refused game must not become the active one.
    EXPECT_EQ(context.get_active_game(), SIZE_MAX);

    // Opened but not enabled, so the load succeeds with nothing to place and no output.
    open("idle", "");
    context.rebuild_mod_order_lookup();
    // The amount of memory used is set to 0 even though no mod was placed, replacing the 12345 put
    // there before the call.
    EXPECT_TRUE(load().empty());
    EXPECT_EQ(ram_used, 0u);
    EXPECT_EQ(said, "");
    EXPECT_EQ(context.get_active_game(), 0u);
    // Nothing was patched, yet the mods count as loaded.
    EXPECT_TRUE(load().empty());
    // The repeated load is not an error: it returns an empty list and prints a notice.
    EXPECT_EQ(said, "Mods already loaded!\n");
    context.unload_mods();
    EXPECT_EQ(context.get_active_game(), SIZE_MAX);
}

// Mods load in the order they were opened whatever the player's order says, so
// of two ROM patch mods the one opened second is the one refused; a game-mode
// mod loads only for its own mode; a mod for a newer program is refused with
// its version.
TEST_F(LoadModsTest, ModsLoadInOpenedOrderAndOnlyForTheirGameMode) {
    // Opened as first, second, third and then the mode mod, which is the order expected in the
    // output.
    for (const char* id : {"first", "second", "third"})
        open(id, "");
    open("mode", "\"custom_gamemode\": true");
    context.rebuild_mod_order_lookup();
    for (const char* id : {"first", "second", "third", "mode"})
        enable(id);
    // Moves "third" to the front of the player's order. The output below must not follow it.
    context.set_mod_index("", "third", 0);
    std::vector<ModLoadErrorDetails> loaded = load();
    ASSERT_TRUE(loaded.empty()) << describe(loaded);
    // The mode mod is enabled but absent from the output, because this load names no game mode.
    EXPECT_EQ(said, "Loading mod first\nLoading mod second\nLoading mod third\n");
    context.unload_mods();
    // The mods stay enabled across an unload, so this load needs no new call to enable them.
    ASSERT_TRUE(load("game", "mode").empty());
    EXPECT_NE(said.find("Loading mod mode\n"), std::string::npos);
    context.unload_mods();

    // 99.0.0 is above the 1.0.0 set in the fixture. The other enabled mods are fine, yet this one
    // error makes the whole load fail.
    open("future", "\"minimum_relux_version\": \"99.0.0\"");
    context.rebuild_mod_order_lookup();
    enable("future");
    std::vector<ModLoadErrorDetails> errors = load();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].mod_id, "future");
    EXPECT_EQ(errors[0].error, ModLoadError::MinimumVersionNotMet);
    EXPECT_EQ(errors[0].error_param, "99.0.0");
    EXPECT_EQ(context.get_active_game(), SIZE_MAX);
}

TEST_F(LoadModsTest, OfTwoPatchModsTheOneOpenedSecondConflicts) {
    // The patch contents are single letters, not real patches. The conflict is found from the
    // presence of two patch files, before either is applied.
    const std::size_t patch_a = open("patch_a", "", {{"patch.bps", "a"}});
    open("patch_b", "", {{"patch.bps", "b"}});
    context.rebuild_mod_order_lookup();
    enable("patch_a");
    enable("patch_b");
    // The player puts the second one first; opened order still decides.
    context.set_mod_index("", "patch_b", 0);
    const std::vector<ModLoadErrorDetails> errors = load();
    ASSERT_EQ(errors.size(), 1u) << describe(errors);
    EXPECT_EQ(errors[0].mod_id, "patch_b");
    EXPECT_EQ(errors[0].error, ModLoadError::RomPatchConflict);
    // The detail uses the display name of the mod that came first, while the error itself carries
    // the id of the refused one.
    EXPECT_EQ(errors[0].error_param, "conflicts with " + context.get_mod_handle(patch_a).manifest.display_name);
    EXPECT_EQ(context.get_active_game(), SIZE_MAX);
}

// An offline code mod loads through every step: placed at the load address,
// its functions entered, its base import bound; a broken one fails with the
// code error's text and detail joined by a colon, and nothing stays loaded.
TEST_F(LoadModsTest, ACodeModLoadsThroughEveryStepOrReportsItsCodeError) {
    relux::overlays::register_ext_base_export("ext_thing", record_ext);
    const std::vector<uint8_t> symbols = N64Relux::symbols_to_bin_v1(coded_mod().context);
    const SymbolsJob job = coded_mod();
    open("coded", "", {{"mod_syms.bin", text(symbols)}, {"mod_binary.bin", text(job.binary)}}, "1.0.0",
         "coded.offline.nlm");
    fs::copy_file(fs::path(PHC_NATIVE_MOD_DIR) / "native_good.so", config / "mods" / "coded.offline.so");
    context.rebuild_mod_order_lookup();
    enable("coded");
    std::vector<ModLoadErrorDetails> loaded = load();
    ASSERT_TRUE(loaded.empty()) << describe(loaded);
    // The same two sections as in the placement test, so the same 0x840 bytes.
    EXPECT_EQ(ram_used, 0x840u);
    EXPECT_NE(relux::overlays::find_function(int32_t(0x81000000)), nullptr);
    ModHandle& mod = context.get_mod_handle(0);
    g_ext_mod_index = 99;
    // Calls the mod's function through its code handle. The import passes index 0, as this is the
    // first mod opened.
    std::get<HostFunction>(mod.code_handle->get_function_handle(0))(memory.rdram(), nullptr);
    EXPECT_EQ(g_ext_mod_index, 0u);
    // Unloaded before the next one is opened; otherwise the second load would stop at the notice
    // that mods are already loaded.
    context.unload_mods();

    // A second code mod whose library is missing.
    open("broken", "", {{"mod_syms.bin", text(symbols)}, {"mod_binary.bin", text(job.binary)}}, "1.0.0",
         "broken.offline.nlm");
    context.rebuild_mod_order_lookup();
    enable("broken");
    // "coded" is still enabled and loads without an error, so the failure of "broken" must also
    // undo what was done for it.
    std::vector<ModLoadErrorDetails> errors = load();
    ASSERT_EQ(errors.size(), 1u) << describe(errors);
    EXPECT_EQ(errors[0].mod_id, "broken");
    EXPECT_EQ(errors[0].error, ModLoadError::FailedToLoadCode);
    // The code error's own text comes first, then the path of the library that was looked for.
    EXPECT_EQ(errors[0].error_param,
              "Failed to load offline mod library:" + (config / "mods" / "broken.offline.so").string());
    EXPECT_EQ(context.get_active_game(), SIZE_MAX);
}

}  // namespace
}  // namespace relux::mods
