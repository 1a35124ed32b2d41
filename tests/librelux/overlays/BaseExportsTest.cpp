// Base exports, events and patch data.

#include "librelux/src/overlays/Overlays.h"

#include <gtest/gtest.h>

#include "tests/fixtures/GuestRdram.h"

namespace ov = relux::overlays;

namespace {

// Registers small export, event and patch tables and reads them back through the lookup functions.
// The stubs have empty bodies because the tests compare their addresses and never call them.
// mod_version takes a third argument, the signature used by the separate ext export table. The
// Registries fixture resets the global registries around each test.
void alloc_a(uint8_t*, relux_context*) {}
void alloc_b(uint8_t*, relux_context*) {}
void mod_version(uint8_t*, relux_context*, uint64_t) {}
void patch_one(uint8_t*, relux_context*) {}
void patch_two(uint8_t*, relux_context*) {}

// The registries are process-wide, so they are cleared both before a test, against leftovers, and
// after it, because they may still point at tables local to that test.
class Registries : public ::testing::Test {
protected:
    void SetUp() override { ov::reset_for_tests(); }
    void TearDown() override { ov::reset_for_tests(); }
};

TEST_F(Registries, ExportTablesAreSeparateAndTheFirstNameWins) {
    ov::register_base_export("relux_alloc", alloc_a);
    // A repeated name is ignored, so the lookup below still gives alloc_a.
    ov::register_base_export("relux_alloc", alloc_b);
    ov::register_ext_base_export("relux_get_mod_version", mod_version);
    EXPECT_EQ(ov::get_base_export("relux_alloc"), &alloc_a);
    EXPECT_EQ(ov::get_ext_base_export("relux_get_mod_version"), &mod_version);
    EXPECT_EQ(ov::get_base_export("relux_get_mod_version"), nullptr);
    EXPECT_EQ(ov::get_ext_base_export("relux_alloc"), nullptr);
}

TEST_F(Registries, EventIndicesAreListPositionsAndRepeatsKeepTheirFirst) {
    // The null pointer ends the list. The second "a" at position 2 still takes up a place, which
    // is why "c" gets index 3.
    const char* const names[] = {"a", "b", "a", "c", nullptr};
    ov::register_base_events(names);
    EXPECT_EQ(ov::get_base_event_index("a"), 0u);
    EXPECT_EQ(ov::get_base_event_index("b"), 1u);
    EXPECT_EQ(ov::get_base_event_index("c"), 3u);
    EXPECT_EQ(ov::get_base_event_index("d"), ~uint64_t{0});
    // Counts distinct names: four entries with one repeat give 3, although the highest index is
    // also 3.
    EXPECT_EQ(ov::num_base_events(), 3u);
}

TEST_F(Registries, WithoutPatchesEveryPatchGetterAnswersNone) {
    EXPECT_EQ(num_patch_code_sections, 0u);
    EXPECT_EQ(ov::get_patch_section_ram_addr(0), 0xFFFFFFFFu);
    EXPECT_EQ(ov::get_patch_section_rom_addr(0), 0xFFFFFFFFu);
    EXPECT_EQ(ov::get_patch_function_entry(0, 0), nullptr);
    FuncEntry out{};
    EXPECT_FALSE(ov::get_patch_func_entry_by_section_index_function_offset(0, 0, out));
    EXPECT_TRUE(ov::get_patch_section_relocs(0).empty());
    EXPECT_TRUE(ov::get_patch_binary().empty());
    EXPECT_TRUE(ov::get_base_patched_funcs().empty());
    EXPECT_TRUE(ov::get_patch_vrom_to_section_map().empty());
}

TEST_F(Registries, PatchBinaryLandsInGuestByteOrder) {
    phc::test::GuestRdram ram;
    const char data[] = {1, 2, 3, 4};
    ov::register_patches(data, 4, nullptr, 0);
    // The address is the 64-bit sign-extended form of 0x80801000.
    ov::read_patch_data(ram.rdram(), 0xFFFFFFFF80801000ull);
    // The first data byte becomes the highest byte of the guest's word.
    EXPECT_EQ(ram.u32(0x80801000), 0x01020304u);
}

TEST_F(Registries, PatchSectionsFeedLookupExportsAndPatchedBaseFunctions) {
    FuncEntry patch_funcs[] = {{patch_one, 0, 8}, {patch_two, 0x10, 8}};
    SectionTableEntry patches[] = {{0x900000, 0x80900000, 0x20, 0, patch_funcs, 2, nullptr, 0, 0}};
    // patch_two stands in both the patch table and the base table, and that shared pointer marks
    // it as a patched base function. alloc_a is in the base table only.
    FuncEntry base_funcs[] = {{alloc_a, 0, 4}, {patch_two, 0x20, 4}};
    SectionTableEntry base[] = {{0x1050, 0x80000450, 0x100, 0, base_funcs, 2, nullptr, 0, 1}};
    // Both registrations come before init_overlays, which builds the lookups from them.
    ov::register_patches(nullptr, 0, patches, 1);
    ov::register_overlays({base, 1, 2}, {nullptr, 0});
    ov::init_overlays();

    // 0x80900000 plus offset 0x10 is patch_two, found without any load call.
    EXPECT_EQ(get_function(static_cast<int32_t>(0x80900010u)), &patch_two);
    EXPECT_EQ(ov::get_patch_section_ram_addr(0), 0x80900000u);
    EXPECT_EQ(ov::get_patch_function_entry(0, 1)->func, &patch_two);
    EXPECT_EQ(ov::get_patch_function_entry(0, 2), nullptr);
    EXPECT_EQ(ov::get_patch_vrom_to_section_map().at(0x900000), 0);

    // Exports are given by guest address. 0x80900004 lies inside patch_one, which covers offsets 0
    // to 8, but no function starts there, so "nowhere" resolves to null.
    const ov::FunctionExport exports[] = {{"patched_two", 0x80900010}, {"nowhere", 0x80900004}, {nullptr, 0}};
    ov::register_base_exports(exports);
    EXPECT_EQ(ov::get_base_export("patched_two"), &patch_two);
    EXPECT_EQ(ov::get_base_export("nowhere"), nullptr);

    const auto patched = ov::get_base_patched_funcs();
    ASSERT_EQ(patched.size(), 1u);
    EXPECT_EQ(patched.at(patch_two).patch_section_index, 0u);
    EXPECT_EQ(patched.at(patch_two).patch_function_index, 1u);
}

}  // namespace
