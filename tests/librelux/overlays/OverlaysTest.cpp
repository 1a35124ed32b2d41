// The code-section registry and function lookup with this game's two sections,
// loading and unloading by range and id, lookups by section, manual patch
// symbols and the savestate form.

#include "librelux/src/overlays/Overlays.h"

#include <gtest/gtest.h>

#include <array>

namespace ov = relux::overlays;

namespace {

// Drives the section registry through registration, loading, unloading, lookup and state export
// with two small tables. The stubs are told apart by address and never called. GameTables
// registers the tables and initializes the registry, and start_game then loads both sections as a
// game start would. Loading a section makes its functions findable by address and writes its load
// address into its slot of section_addresses, which the tests check together.
void entry_a(uint8_t*, relux_context*) {}
void entry_b(uint8_t*, relux_context*) {}
void entry_c(uint8_t*, relux_context*) {}
void entry_startup(uint8_t*, relux_context*) {}

// This game's shape: the start-up section and a main section, registered in
// descending ROM order so that the sort is seen.
class GameTables : public ::testing::Test {
protected:
    void SetUp() override {
        ov::reset_for_tests();
        // With the section at 0x80000450 these functions start at 0x80000450, 0x80000550 and
        // 0x80000650.
        main_funcs = {{{entry_a, 0x0, 0x40}, {entry_b, 0x100, 0x20}, {entry_c, 0x200, 0}}};
        startup_funcs = {{{entry_startup, 0, 56}}};
        sections[0] = {0x1050, 0x80000450, 0xE2570, 0, main_funcs.data(), main_funcs.size(), nullptr, 0, 5};
        // Ends at ROM 0x1050, exactly where the main section begins. The last field, 3 here and 5
        // above, is the section's slot in section_addresses.
        sections[1] = {0x1000, 0x80000400, 0x50, 0, startup_funcs.data(), 1, nullptr, 0, 3};
        // -1 means that overlay id 0 has no section; a test that needs one overwrites it.
        by_index[0] = -1;
        // Registers 2 sections and 266 address slots. The registry keeps using these arrays, so
        // they are members that live as long as the test.
        ov::register_overlays({sections.data(), 2, 266}, {by_index.data(), 1});
        ov::init_overlays();
    }
    // Runs before the member arrays are destroyed, so the registry does not keep pointers to them.
    void TearDown() override { ov::reset_for_tests(); }

    // Covers ROM 0x1000 to 0x101000. A section lands at the RAM address plus its distance from the
    // range's start, so the main one goes to 0x80000400 + 0x50 = 0x80000450.
    void start_game() { load_overlays(0x1000, static_cast<int32_t>(0x80000400u), 0x100000); }

    std::array<FuncEntry, 3> main_funcs{};
    std::array<FuncEntry, 1> startup_funcs{};
    std::array<SectionTableEntry, 2> sections{};
    std::array<int32_t, 1> by_index{};
};

// Guest addresses from 0x80000000 up become negative as int32_t, the form the load and lookup
// calls take.
int32_t g(uint32_t address) { return static_cast<int32_t>(address); }

TEST_F(GameTables, InitSortsSectionsAndFillsAddressesWithoutLoading) {
    // The caller's own array is sorted in place, so from here on index 0 is the start-up section
    // and index 1 the main one.
    EXPECT_EQ(sections[0].rom_addr, 0x1000u);
    EXPECT_EQ(sections[1].rom_addr, 0x1050u);
    ASSERT_NE(section_addresses, nullptr);
    EXPECT_EQ(section_addresses[3], g(0x80000400));
    EXPECT_EQ(section_addresses[5], g(0x80000450));
    EXPECT_TRUE(ov::loaded_sections().empty());
    EXPECT_EQ(ov::loaded_function_count(), 0u);
    // The map gives the position after sorting; the main section was registered at 0.
    EXPECT_EQ(ov::get_vrom_to_section_map().at(0x1050), 1);
}

TEST_F(GameTables, GameStartLoadsBothSectionsAtTheirOwnAddresses) {
    start_game();
    ASSERT_EQ(ov::loaded_sections().size(), 2u);
    EXPECT_EQ(ov::loaded_sections()[0].load_addr, g(0x80000400));
    EXPECT_EQ(ov::loaded_sections()[0].code_section_index, 0u);
    EXPECT_EQ(ov::loaded_sections()[1].load_addr, g(0x80000450));
    for (uint32_t slot = 0; slot < 266; ++slot) {
        const int32_t expected = slot == 3 ? g(0x80000400) : slot == 5 ? g(0x80000450) : 0;
        EXPECT_EQ(section_addresses[slot], expected) << slot;
    }
    EXPECT_EQ(get_function(g(0x80000400)), &entry_startup);
    EXPECT_EQ(get_function(g(0x80000550)), &entry_b);
    EXPECT_EQ(ov::loaded_function_count(), 4u);
}

TEST_F(GameTables, UnknownAddressEndsTheProcess) {
    start_game();
    // The address lies inside entry_startup but is not its start, and only starts are found. The
    // exit happens in a child process, so the test itself goes on.
    EXPECT_EXIT(get_function(g(0x80000404)), ::testing::ExitedWithCode(1), "Failed to find function at 0x80000404");
}

TEST_F(GameTables, RangeWithoutAWholeSectionLoadsNothing) {
    // Ends at ROM 0x1040, short of the start-up section's end at 0x1050, so that section is not
    // loaded.
    load_overlays(0x1000, g(0x80000400), 0x40);
    load_overlays(0x1001, g(0x80000400), 0x100000);
    load_overlays(0x1000, g(0x80000400), 0);
    // Only the main section lies whole inside [0x1001, 0x101001).
    ASSERT_EQ(ov::loaded_sections().size(), 1u);
    EXPECT_EQ(ov::loaded_sections()[0].code_section_index, 1u);
    // The range began at 0x1001, and 0x1050 - 0x1001 = 0x4F.
    EXPECT_EQ(ov::loaded_sections()[0].load_addr, g(0x80000400 + 0x4F));
}

TEST_F(GameTables, UnloadOfAnExactRangeRemovesTheSectionAndResetsItsSlot) {
    // The same section is loaded twice, here and by start_game. The slot follows the latest load,
    // so it moves from 0x80400000 to 0x80000400.
    ov::load_overlay(0, g(0x80400000));
    start_game();
    EXPECT_EQ(section_addresses[3], g(0x80000400));
    // The start-up section loaded at 0x80400000 is removed; the one at its own
    // address stays, and a range ending where a section starts leaves it alone.
    unload_overlays(0x80400000, 0x50);
    unload_overlays(0x80000000, 0x400);
    ASSERT_EQ(ov::loaded_sections().size(), 2u);
    EXPECT_EQ(ov::loaded_sections()[0].load_addr, g(0x80000400));
    EXPECT_EQ(section_addresses[3], g(0x80000400));
}

TEST_F(GameTables, PartialUnloadEndsTheProcess) {
    start_game();
    // 0x20 bytes cover only part of the 0x50-byte section, which counts as an error and not as a
    // smaller unload.
    EXPECT_EXIT(unload_overlays(0x80000400, 0x20), ::testing::ExitedWithCode(1),
                "Cannot partially unload section\n  rom: 0x00001000 size: 0x00000050 loaded_addr: "
                "0x80000400\n  unloaded_ram: 0x80000400 unloaded_size : 0x00000020");
}

TEST_F(GameTables, LookupsBySectionAgreeWithTheAddressLookup) {
    start_game();
    for (const FuncEntry& entry : main_funcs) {
        EXPECT_EQ(ov::get_func_by_section_rom_function_vram(0x1050, 0x80000450 + entry.offset),
                  get_function(g(0x80000450 + entry.offset)));
    }
    // The key is a section's ROM start. 0x2000 lies inside the main section, yet no section begins
    // there.
    EXPECT_EQ(ov::get_func_by_section_rom_function_vram(0x2000, 0x80000450), nullptr);
    FuncEntry out{};
    EXPECT_TRUE(ov::get_func_entry_by_section_index_function_offset(1, 0x100, out));
    EXPECT_EQ(out.func, &entry_b);
    // Offsets must match a function's start; 0x104 is inside entry_b.
    EXPECT_FALSE(ov::get_func_entry_by_section_index_function_offset(1, 0x104, out));
    EXPECT_FALSE(ov::get_func_entry_by_section_index_function_offset(0, 0x50, out));
    EXPECT_FALSE(ov::get_func_entry_by_section_index_function_offset(2, 0, out));
}

TEST_F(GameTables, SectionIndexLookupsCheckTheirIndex) {
    EXPECT_EQ(ov::get_section_ram_addr(1), 0x80000450u);
    EXPECT_EQ(ov::get_section_ram_addr(2), 0xFFFFFFFFu);
    EXPECT_TRUE(ov::get_section_relocs(7).empty());
    EXPECT_EQ(ov::get_func_by_section_index_function_offset(9, 0), nullptr);
    // Index 2 is past the two sections, id 0 maps to -1 and id 5 is past the one-entry table. Each
    // of these calls is ignored.
    ov::load_overlay(2, g(0x80000000));
    load_overlay_by_id(0, g(0x80000000));
    load_overlay_by_id(5, g(0x80000000));
    unload_overlay_by_id(0);
    EXPECT_TRUE(ov::loaded_sections().empty());
}

TEST_F(GameTables, OverlayIdLoadsAndUnloadsItsSection) {
    // Written after init, and still takes effect because the registry reads this array on each
    // call.
    by_index[0] = 0;
    load_overlay_by_id(0, g(0x80000400));
    ASSERT_EQ(ov::loaded_sections().size(), 1u);
    // Loaded elsewhere: unloaded first, then loaded at the new address.
    ov::load_overlay(0, g(0x80500000));
    load_overlay_by_id(0, g(0x80600000));
    ASSERT_EQ(ov::loaded_sections().size(), 2u);
    EXPECT_EQ(ov::loaded_sections()[1].load_addr, g(0x80600000));
    unload_overlay_by_id(0);
    // Two copies are loaded and each call removes one, so it takes two calls to empty the list.
    unload_overlay_by_id(0);
    EXPECT_TRUE(ov::loaded_sections().empty());
    // With no copy left, the slot returns to the section's own address and does not stay at
    // 0x80600000.
    EXPECT_EQ(section_addresses[3], g(0x80000400));
}

TEST(ManualPatchSymbols, RangeIsTheTopByte8F) {
    EXPECT_TRUE(ov::is_manual_patch_symbol(0x8F000000));
    EXPECT_TRUE(ov::is_manual_patch_symbol(0x8FFFFFFF));
    EXPECT_FALSE(ov::is_manual_patch_symbol(0x8EFFFFFF));
    EXPECT_FALSE(ov::is_manual_patch_symbol(0x90000000));
}

TEST_F(GameTables, ManualPatchSymbolsServeTheSpecialIndexOnly) {
    const ov::ManualPatchSymbol table[] = {{0x8F000010, entry_c}, {0, nullptr}};
    ov::register_manual_patch_symbols(table);
    // Under the special section index the offset argument carries the whole symbol address.
    EXPECT_EQ(ov::get_func_by_section_index_function_offset(0xFFFE, 0x8F000010), &entry_c);
    EXPECT_EQ(ov::get_func_by_section_index_function_offset(0xFFFE, 0x8F000014), nullptr);
    EXPECT_EQ(ov::get_func_by_section_index_function_offset(1, 0x8F000010), nullptr);
    // Registering an address again from a second table ends the process, unlike base exports,
    // where the first name wins.
    const ov::ManualPatchSymbol duplicate[] = {{0x8F000010, entry_a}, {0, nullptr}};
    EXPECT_EXIT(ov::register_manual_patch_symbols(duplicate), ::testing::ExitedWithCode(1),
                "Exiting with exit status '1'");
}

TEST_F(GameTables, ExportThenImportReproducesTheLoadedState) {
    start_game();
    ov::add_loaded_function(g(0x81000000), entry_c);
    ov::load_overlay(0, g(0x80400000));
    const ov::OverlayState state = ov::export_overlay_state();
    ASSERT_EQ(state.loaded_entries.size(), 3u);
    // An entry packs the load address into the upper 32 bits and the section index into the lower
    // ones.
    EXPECT_EQ(state.loaded_entries[2], (uint64_t{0x80400000} << 32) | 0);
    EXPECT_EQ(state.section_addresses.size(), 266u);

    // Alters the state after the export, so that the import has something to restore.
    unload_overlays(0x80400000, 0x50);
    EXPECT_TRUE(ov::import_overlay_state(state));
    EXPECT_EQ(ov::loaded_sections().size(), 3u);
    EXPECT_EQ(get_function(g(0x80400000)), &entry_startup);
    EXPECT_EQ(get_function(g(0x80000450)), &entry_a);
    // The slot had the latest load address when exported. The unload reset it, and the import
    // brings it back.
    EXPECT_EQ(section_addresses[3], g(0x80400000));
}

TEST_F(GameTables, ImportOfAStateOfAnotherShapeChangesNothing) {
    start_game();
    ov::OverlayState short_state = ov::export_overlay_state();
    // Leaves 265 slots against the registry's 266.
    short_state.section_addresses.pop_back();
    EXPECT_FALSE(ov::import_overlay_state(short_state));

    ov::OverlayState bad_index = ov::export_overlay_state();
    // Section index 2 does not exist. The valid entries before it must not be applied either, as
    // the counts below show.
    bad_index.loaded_entries.push_back((uint64_t{0x80400000} << 32) | 2);
    EXPECT_FALSE(ov::import_overlay_state(bad_index));
    EXPECT_EQ(ov::loaded_sections().size(), 2u);
    EXPECT_EQ(ov::loaded_function_count(), 4u);
}

TEST(OverlayState, ImportBeforeInitIsRefusedAndExportIsEmpty) {
    ov::reset_for_tests();
    EXPECT_TRUE(ov::export_overlay_state().section_addresses.empty());
    // Before init even an empty state is refused.
    EXPECT_FALSE(ov::import_overlay_state({}));
}

}  // namespace
