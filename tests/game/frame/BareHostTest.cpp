// The module frame in a host that exports none of the continuation runtime's
// names: the module's own definitions serve. Registrations collect in the
// module's table, the record reports them, the host drains them into its own
// registry after init, and entry stubs and jump-table faults go through what
// init stored.

#include <gtest/gtest.h>

#include "execution/continuation/Continuation.h"
#include "librelux/src/overlays/Overlays.h"
#include "tests/game/frame/FrameTestSupport.h"

using namespace phc::test::frame;
namespace cont = phc::continuation;

namespace {

[[noreturn]] void report_and_exit(const char* function, uint32_t jump, uint32_t table) {
    std::fprintf(stderr, "host saw %s 0x%08X 0x%08X\n", function, jump, table);
    std::_Exit(3);
}

PhcEngineApiV1 host_record() {
    PhcEngineApiV1 api{};
    api.version = 1;
    api.struct_size = 32;
    api.jump_table_error = report_and_exit;
    api.continuation_enter = [](uint64_t id, uint8_t* rdram, relux_context* ctx) { cont::enter(id, rdram, ctx); };
    return api;
}

// What the engine program does with the record's table after init.
void drain(const PhcGameModuleApiV1* record) {
    for (uint64_t i = 0; i < record->continuation_count; ++i) {
        const PhcContinuationDescriptor& entry = record->continuations[i];
        cont::register_function({entry.id, entry.vram, entry.scratch_slots,
                                 reinterpret_cast<cont::StepFunction>(entry.step), entry.entry, entry.name});
    }
}

class BareHost : public ::testing::Test {
protected:
    void SetUp() override {
        relux::overlays::reset_for_tests();
        load_fixture(module);
    }
    void TearDown() override { relux::overlays::reset_for_tests(); }
    phc::module::GameModule module;
};

}  // namespace

TEST_F(BareHost, RegistrationsCollectInTheModulesTable) {
    EXPECT_THROW(cont::descriptor(kMainId), std::runtime_error);
    const PhcGameModuleApiV1* record = module.record();
    ASSERT_EQ(record->continuation_count, kFixtureFunctionCount);
    EXPECT_EQ(record->function_count, kFixtureFunctionCount);
    ASSERT_NE(record->continuations, nullptr);
    bool found_countdown = false;
    for (uint64_t i = 0; i < record->continuation_count; ++i) {
        const PhcContinuationDescriptor& entry = record->continuations[i];
        if (std::string_view(entry.name) == "fixtureCountdown") {
            found_countdown = true;
            EXPECT_EQ(entry.scratch_slots, 1u);
            EXPECT_EQ(entry.vram & 3, 2u);  // an assigned address
        }
        if (entry.id == kMainId) {
            EXPECT_EQ(entry.vram, 0x8004209Cu);
        }
    }
    EXPECT_TRUE(found_countdown);
}

TEST_F(BareHost, FallbackEnterWithoutInitReportsTheIdAndAborts) {
    auto stub = reinterpret_cast<PhcEntryFunction>(module_symbol(module, "fixtureMain"));
    phc::test::GuestRdram ram;
    relux_context ctx{};
    EXPECT_DEATH(stub(ram.rdram(), &ctx),
                 "Fatal: Engine continuation_enter callback uninitialized! ID: 0x105100041C4C");
}

TEST_F(BareHost, FallbackJumpTableReportNamesTheFunctionAndAborts) {
    std::string message;
    // Shut down: no engine handler is stored, so the module reports and aborts.
    drain(module.record());
    phc::test::GuestRdram ram;
    relux_context ctx{};
    ctx.r[phc::guest::a1] = 4;
    cont::Frame frame = cont::make_frame(
        cont::descriptor_for_token(reinterpret_cast<cont::EntryFunction>(module_symbol(module, "fixtureCountdown")))
            .id);
    EXPECT_DEATH(cont::step(ram.rdram(), &ctx, frame), "step_fixtureCountdown at 0x80001234 for table at 0x80005678");

    // With the host's handler stored by init, the fault goes there.
    ASSERT_TRUE(module.initialize(host_record(), message));
    EXPECT_EXIT(cont::step(ram.rdram(), &ctx, frame), ::testing::ExitedWithCode(3),
                "host saw step_fixtureCountdown 0x80001234 0x80005678");
    module.unload();
}

uint64_t g_entered_id = 0;

TEST_F(BareHost, EntryStubsGoThroughTheEntryInitStoredUntilShutdown) {
    PhcEngineApiV1 api = host_record();
    api.continuation_enter = [](uint64_t id, uint8_t*, relux_context*) { g_entered_id = id; };
    auto stub = reinterpret_cast<PhcEntryFunction>(module_symbol(module, "fixtureMain"));
    phc::test::GuestRdram ram;
    relux_context ctx{};
    std::string message;
    ASSERT_TRUE(module.initialize(api, message));
    stub(ram.rdram(), &ctx);
    EXPECT_EQ(g_entered_id, kMainId);

    // A record without an entry keeps the one stored before.
    PhcEngineApiV1 without_entry = api;
    without_entry.continuation_enter = nullptr;
    without_entry.jump_table_error = nullptr;
    EXPECT_EQ(module.record()->init(&without_entry), 0);
    g_entered_id = 0;
    stub(ram.rdram(), &ctx);
    EXPECT_EQ(g_entered_id, kMainId);

    module.record()->shutdown();
    EXPECT_DEATH(stub(ram.rdram(), &ctx), "callback uninitialized! ID: 0x105100041C4C");
}

TEST_F(BareHost, EntrypointAddressIsTheModulesOwnWithoutAnEngine) {
    EXPECT_EQ(module.record()->entrypoint_vram, 0x80000400u);
}

// Last: the start-up continuation runs once per process.
TEST_F(BareHost, DrainedTableRunsTheCallGraphThroughTheStoredEntry) {
    std::string message;
    ASSERT_TRUE(module.initialize(host_record(), message));
    drain(module.record());
    install_fixture_routines();
    module.record()->register_overlays();
    relux::overlays::init_overlays();
    load_overlays(0x1000, static_cast<int32_t>(0x80000400u), 0x100000);
    phc::test::GuestRdram ram;
    run_startup(module, ram);
    expect_fixture_results(ram);
    module.unload();
    // Closing the module withdrew what the host drained from it.
    EXPECT_THROW(cont::descriptor(kMainId), std::runtime_error);
}
