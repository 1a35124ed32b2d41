// ViEventState export and import, including the checks a savestate file needs.
#include <gtest/gtest.h>

#include "corevisor/src/vi/Vi.h"
#include "tests/fixtures/GuestRdram.h"

namespace {

using corevisor::savestate::export_vi_events;
using corevisor::savestate::import_vi_events;
using corevisor::savestate::ViEventState;
namespace reg = corevisor::vi::reg;

// Guest address of the one mode record the tests share. Saved states name a mode by this address,
// not by its contents, so the record has to be in RDRAM before a tick reads it.
constexpr uint32_t kMode = 0x80100000;

class ViSavestate : public ::testing::Test {
protected:
    void SetUp() override {
        corevisor::vi::reset_for_tests();
        // Twenty words, 0x50 bytes. Word 1 is the control value; words 10 to 14 belong to field 0
        // and words 15 to 19 to field 1, so 0xA00, 0x801 and 12 can only come from field 1.
        ram.set_words(
            kMode, {0x02000000, 0x0000301E, 640, 1, 2, 3, 4, 5, 6, 0, 0x500, 0x800, 7, 8, 9, 0xA00, 0x801, 10, 11, 12});
        corevisor::vi::set_rdram(ram.rdram());
    }
    phc::test::GuestRdram ram;
};

TEST_F(ViSavestate, ExportThenImportChangesNothing) {
    corevisor::osViSetMode(ram.rdram(), kMode);
    corevisor::osViSwapBuffer(ram.rdram(), 0x80300000);
    corevisor::osViSetEvent(ram.rdram(), 0x80200000, 5, 2);
    corevisor::osSetEventMesg(ram.rdram(), 4, 0x80200040, 44);
    // The tick makes record 1 current, which leaves record 0 for load_dummy_state to fill. The two
    // records then hold different modes, and an import that swapped them would show.
    corevisor::vi::advance();
    corevisor::vi::load_dummy_state();
    corevisor::vi::write_renderer_registers({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    corevisor::vi::total_vis.store(1234);

    const ViEventState saved = export_vi_events();
    EXPECT_EQ(saved.current_index, 1u);
    EXPECT_EQ(saved.mode_ref_1, kMode);
    EXPECT_EQ(saved.mode_ref_0, corevisor::vi::kDummyMode);
    EXPECT_EQ(saved.total_vis, 1234u);
    ASSERT_TRUE(import_vi_events(saved));
    EXPECT_EQ(export_vi_events(), saved);

    // Into a fresh context: everything comes back, the renderer block too.
    corevisor::vi::reset_for_tests();
    corevisor::vi::set_rdram(ram.rdram());
    ASSERT_TRUE(import_vi_events(saved));
    EXPECT_EQ(export_vi_events(), saved);
    // Entry 13 is the last of the fourteen values written above, so this shows that the import
    // also refills the block the renderer reads.
    const auto* block = static_cast<const uint32_t*>(corevisor::renderer::get_vi_regs());
    EXPECT_EQ(block[13], 14u);
}

TEST_F(ViSavestate, ImportRejectsAnIndexAboveOneAndChangesNothing) {
    corevisor::osViSwapBuffer(ram.rdram(), 0x80300000);
    const ViEventState before = export_vi_events();
    ViEventState bad = before;
    // A valid change beside the bad index: if the import copied fields before checking them, the
    // last comparison would find this address.
    bad.framebuffer_0 = 0x80400000;
    bad.current_index = 2;
    EXPECT_FALSE(import_vi_events(bad));
    bad.current_index = 0;
    bad.field_index = 2;
    EXPECT_FALSE(import_vi_events(bad));
    EXPECT_EQ(export_vi_events(), before);
}

TEST_F(ViSavestate, ImportRejectsAModeReferenceOutsideRdram) {
    const ViEventState before = export_vi_events();
    // The record must lie wholly within 0x80000000 to 0x9FFFFFFF. The last address is aligned and
    // inside, but 0x9FFFFFB4 + 0x50 = 0xA0000004 runs one word past the end.
    for (const uint32_t mode : {0x00000002u, 0x7FFFFFF0u, 0xA0000000u, 0x9FFFFFB0u + 4}) {
        ViEventState bad = before;
        bad.mode_ref_1 = mode;
        EXPECT_FALSE(import_vi_events(bad)) << std::hex << mode;
        bad = before;
        bad.mode_ref_0 = mode;
        EXPECT_FALSE(import_vi_events(bad)) << std::hex << mode;
    }
    EXPECT_EQ(export_vi_events(), before);
    ViEventState last = before;
    last.mode_ref_1 = 0x9FFFFFB0u;  // the record's last word is RDRAM's last word
    EXPECT_TRUE(import_vi_events(last));
}

TEST_F(ViSavestate, ImportedGuestModeAndFieldIndexDriveTheNextTick) {
    ViEventState state = export_vi_events();
    state.current_index = 0;
    state.field_index = 1;
    state.mode_ref_1 = kMode;  // the pending record
    state.framebuffer_1 = 0x80300000;
    state.control_1 = 0x301E;
    ASSERT_TRUE(import_vi_events(state));
    corevisor::vi::advance();
    const auto r = corevisor::vi::current_registers();
    // The framebuffer address loses its 0x80000000 base, then field 1's offset from word 15 is
    // added.
    EXPECT_EQ(r[reg::origin], 0x00300000u + 0xA00) << "field 1's origin";
    EXPECT_EQ(r[reg::y_scale], 0x801u);
    EXPECT_EQ(r[reg::v_intr], 12u);
}

TEST_F(ViSavestate, TickWithoutAModeGivesZeroModeRegisters) {
    ViEventState state = export_vi_events();
    state.mode_ref_1 = corevisor::vi::kNoMode;
    state.framebuffer_1 = 0x80300000;
    state.control_1 = 0x3016;
    state.vi_regs[reg::current_line] = 77;
    ASSERT_TRUE(import_vi_events(state));
    corevisor::vi::advance();
    // Control and origin come from the pending record and the current line keeps its 77; the mode
    // would have supplied the others, so they are zero.
    const corevisor::vi::Registers expected = {0x3016, 0x00300000, 0, 0, 77, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(corevisor::vi::current_registers(), expected);
}

}  // namespace
