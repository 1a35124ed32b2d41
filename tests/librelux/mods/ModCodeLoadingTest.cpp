// Loading a mod's code: the load errors' texts, the dependency check, and the
// placement of a mod's sections with its 32-bit relocations, exports, events
// and hook slots, on folder mods whose symbol files the translation library's
// writer made; placement and relocations that would leave guest memory or
// their section are refused.

#include "librelux/src/mods/ModContext.h"

#include "N64Relux/Context.h"
#include "N64Relux/ModSymbols.h"
#include "librelux/src/files/Files.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/ModPackages.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace relux::mods {
namespace {

namespace fs = std::filesystem;
using phc::test::manifest_text;
using phc::test::PackageMember;
using phc::test::TempFolder;

ModConfigWriterHooks no_writer() {
    ModConfigWriterHooks hooks;
    hooks.run_writer = false;
    return hooks;
}

TEST(ModLoadErrors, EachKindHasItsText) {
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

class ModCodeLoadingTest : public testing::Test {
protected:
    void SetUp() override {
        relux::register_config_path(config.path());
        fs::create_directories(config / "mods");
        context.register_game("game");
    }
    void TearDown() override { relux::register_config_path({}); }
    // Opens a folder mod with these members and returns its index.
    std::size_t open(const std::string& id, const std::string& extra, std::vector<PackageMember> members = {},
                     const std::string& version = "1.0.0") {
        members.push_back({"mod.json", manifest_text(id, "game", extra, version)});
        const fs::path folder = config / "mods" / id;
        phc::test::write_folder_package(folder, members);
        std::string param;
        EXPECT_EQ(context.open_mod_from_path(folder, param, {}, true), ModOpenError::Good) << param;
        return context.num_opened_mods() - 1;
    }
    static std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
    TempFolder config;
    ModContext context{no_writer()};
};

// Equal and newer versions pass (a higher minor with a lower patch too); an
// older one, or one not loaded, is reported; optional dependencies are not
// checked; a mod with dependencies, and each found, is no longer toggleable.
TEST_F(ModCodeLoadingTest, DependenciesMustBeLoadedAtTheRequiredVersion) {
    const std::size_t equal = open("equal", "", {}, "1.2.3");
    const std::size_t newer = open("newer", "", {}, "1.3.0");
    const std::size_t older = open("older", "", {}, "1.2.2");
    const std::size_t user =
        open("user",
             "\"dependencies\": [\"equal:1.2.3\", \"newer:1.2.9\", \"older:1.2.3\", \"absent:1.0.0\"], "
             "\"optional_dependencies\": [\"gone:1.0.0\"]");
    const std::size_t alone = open("alone", "");
    for (const std::size_t index : {equal, newer, older})
        context.add_loaded_mod(context.get_mod_id(index), index);
    std::vector<std::pair<ModLoadError, std::string>> errors{{ModLoadError::Good, "stale"}};
    context.check_dependencies(context.get_mod_handle(alone), errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(context.get_mod_handle(alone).runtime_toggleable);

    context.check_dependencies(context.get_mod_handle(user), errors);
    std::vector<std::pair<ModLoadError, std::string>> expected{
        {ModLoadError::WrongDependencyVersion, "requires mod \"older\" 1.2.3, got 1.2.2"},
        {ModLoadError::MissingDependency, "absent"},
    };
    EXPECT_EQ(errors, expected);
    EXPECT_FALSE(context.get_mod_handle(user).runtime_toggleable);
    for (const std::size_t index : {equal, newer, older})
        EXPECT_FALSE(context.get_mod_handle(index).runtime_toggleable) << context.get_mod_id(index);
}

// A mod of two sections (0x10 and 0x21 bytes) whose second section holds a
// word pointing into the first, with an export, two events and three hooks
// (two on one position).
struct SymbolsJob {
    N64Relux::Context context;
    std::vector<uint8_t> binary;
};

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
    second.size = 0x21;
    job.binary.assign(0x31, 0);
    // Section 1's first word: section 0's address + 8, big-endian.
    const uint32_t pointer = first.ram_addr + 8;
    for (int i = 0; i < 4; ++i)
        job.binary[0x10 + i] = uint8_t(pointer >> (24 - 8 * i));
    job.binary[0x20] = 0xAB;
    N64Relux::Reloc reloc;
    reloc.address = second.ram_addr;
    reloc.type = 2;
    reloc.target_section = 0;
    reloc.target_offset = 8;
    second.relocs.push_back(reloc);
    c.sections = {first, second};
    c.section_functions.resize(2);
    N64Relux::Function function;
    function.vram = first.ram_addr;
    function.rom = 0;
    function.words = {0x03E00008, 0};
    function.name = "exported_one";
    function.section_index = 0;
    c.functions.push_back(function);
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
    context.set_num_events(5);
    uint32_t ram_used = 0;
    std::string param;
    const int32_t base = int32_t(0x81000000);
    ASSERT_EQ(context.init_mod_code(memory.rdram(), {}, mod, base, true, ram_used, param), CodeModLoadError::Good);
    EXPECT_EQ(mod.section_load_addresses, (std::vector<uint32_t>{0x81000000, 0x81000410}));
    EXPECT_EQ(ram_used, 0x840u);
    EXPECT_EQ(memory.u32(0x81000410), 0x81000008u) << "the word follows its target section";
    EXPECT_EQ(memory.u8(0x81000420), 0xAB);
    EXPECT_EQ(mod.exports_by_name.at("exported_one"), 0u);
    EXPECT_EQ(context.get_num_events(), 5u);
    EXPECT_EQ(mod.rudareiler_context->binary, job.binary);
}

TEST_F(ModCodeLoadingTest, HooksShareASlotPerPosition) {
    SymbolsJob job = two_section_mod();
    job.context.hooks = {{0, 0x1000, 0x80000400, 0}, {0, 0x1000, 0x80000400, 1}, {0, 0x1000, 0x80000400, 0}};
    job.context.reference_sections.push_back({0x1000, 0x80000400, 0x1000, false});
    const std::vector<uint8_t> symbols = N64Relux::symbols_to_bin_v1(job.context);
    ASSERT_FALSE(symbols.empty());
    const std::size_t index =
        open("hooker", "", {{"mod_syms.bin", text(symbols)}, {"mod_binary.bin", text(job.binary)}});
    phc::test::GuestRdram memory;
    uint32_t ram_used = 0;
    std::string param;
    const std::unordered_map<uint32_t, uint16_t> sections{{0x1000, 0}};
    EXPECT_EQ(context.init_mod_code(memory.rdram(), sections, context.get_mod_handle(index), int32_t(0x81000000), false,
                                    ram_used, param),
              CodeModLoadError::HooksUnavailable);
    ASSERT_EQ(context.init_mod_code(memory.rdram(), sections, context.get_mod_handle(index), int32_t(0x81000000), true,
                                    ram_used, param),
              CodeModLoadError::Good);
    EXPECT_EQ(context.hook_slot_count(), 2u);
    EXPECT_EQ(context.find_hook_slot({0x1000, 0x80000400, false}), 0u);
    EXPECT_EQ(context.find_hook_slot({0x1000, 0x80000400, true}), 1u);
    EXPECT_EQ(context.find_hook_slot({0x1000, 0x80000404, false}), SIZE_MAX);
}

// What init_mod_code refuses, each on a mod of its own.
TEST_F(ModCodeLoadingTest, BrokenFilesAndPlacementsOutsideMemoryAreRefused) {
    struct Case {
        const char* what;
        std::function<void(SymbolsJob&)> change;
        bool symbols, binary;
        int32_t load_address;
        CodeModLoadError expected;
    };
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
        if (c.change)
            c.change(job);
        const std::vector<uint8_t> symbols = N64Relux::symbols_to_bin_v1(job.context);
        ASSERT_FALSE(symbols.empty());
        std::vector<PackageMember> members;
        if (c.symbols)
            members.push_back({"mod_syms.bin", text(symbols)});
        if (c.binary)
            members.push_back({"mod_binary.bin", text(job.binary)});
        const std::size_t index = open("broken" + std::to_string(++made), "", members);
        phc::test::GuestRdram memory;
        uint32_t ram_used = 0;
        std::string param;
        EXPECT_EQ(context.init_mod_code(memory.rdram(), {}, context.get_mod_handle(index), c.load_address, true,
                                        ram_used, param),
                  c.expected);
    }
}

}  // namespace
}  // namespace relux::mods
