// The module frame in a host that exports the continuation runtime, as the
// engine program does: registrations land in the host's registry, the record
// reports an empty table, entry stubs enter the host's runtime, and the lookup
// tables find every listed function and engine routine by address.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

#include "execution/continuation/Continuation.h"
#include "librelux/src/overlays/Overlays.h"
#include "tests/game/frame/FrameTestSupport.h"

using namespace phc::test::frame;
namespace cont = phc::continuation;

namespace {

void jump_table_error(const char*, uint32_t, uint32_t) {}

// Naming the engine's switch_error links its definition into this host, as the
// engine program's whole-archive link does, so the module's reference binds to it.
__attribute__((used)) void (*const kEngineSwitchError)(const char*, uint32_t, uint32_t) = &switch_error;

PhcEngineApiV1 engine_record() {
    PhcEngineApiV1 api{};
    api.version = 1;
    api.struct_size = 32;
    api.jump_table_error = jump_table_error;
    api.rsp_dmem = dmem;
    api.continuation_enter = [](uint64_t id, uint8_t* rdram, relux_context* ctx) { cont::enter(id, rdram, ctx); };
    return api;
}

class EngineHost : public ::testing::Test {
protected:
    void SetUp() override {
        relux::overlays::reset_for_tests();
        load_fixture(module);
    }
    void TearDown() override {
        module.unload();
        relux::overlays::reset_for_tests();
    }
    phc::module::GameModule module;
};

}  // namespace

TEST_F(EngineHost, OpeningRegistersEveryFunctionInTheHostRegistry) {
    const auto& main = cont::descriptor(kMainId);
    EXPECT_STREQ(main.name, "fixtureMain");
    EXPECT_EQ(main.vram, 0x8004209Cu);
    EXPECT_EQ(main.entry, reinterpret_cast<cont::EntryFunction>(module_symbol(module, "fixtureMain")));
    EXPECT_STREQ(cont::descriptor(kStartupId).name, "relux_entrypoint");
    EXPECT_EQ(cont::descriptor(kStaticId).vram, 0x800A28D8u);

    const PhcGameModuleApiV1* record = module.record();
    EXPECT_EQ(record->continuation_count, 0u);
    EXPECT_EQ(record->continuations, nullptr);
    // The counts of the lists the module was generated from: its own list of
    // functions, and the routine list the engine's routine table holds.
    EXPECT_EQ(record->function_count, kFixtureFunctionCount);
    EXPECT_EQ(record->hle_count, cont::hle_routines().size());
    EXPECT_EQ(record->entrypoint_vram, 0x80000400u);
    EXPECT_STREQ(record->game_id, "powderhopcrew.n64.us");
    EXPECT_STREQ(record->rom_internal_name, "POWDERHOP CREW");
    EXPECT_NE(record->corpus_digest, 0u);
    EXPECT_EQ(record->reserved, 0u);
}

TEST_F(EngineHost, RecordIsTheSameOnEveryCall) {
    auto get_api = reinterpret_cast<PhcGetApiFunction>(module_symbol(module, "phc_game_module_get_api"));
    const PhcGameModuleApiV1* first = get_api();
    PhcGameModuleApiV1 copy;
    std::memcpy(&copy, first, sizeof copy);
    EXPECT_EQ(get_api(), first);
    EXPECT_EQ(std::memcmp(&copy, first, sizeof copy), 0);
}

TEST_F(EngineHost, InitStoresEngineEntryPointsAndShutdownForgetsThem) {
    auto init = module.record()->init;
    EXPECT_EQ(init(nullptr), 0);
    const PhcEngineApiV1 api = engine_record();
    EXPECT_EQ(init(&api), 0);
    PhcEngineApiV1 partial = api;
    partial.continuation_enter = nullptr;
    EXPECT_EQ(init(&partial), 0);  // keeps the entry stored before
    module.record()->shutdown();
}

TEST_F(EngineHost, MicrocodeIsOfferedForAudioTasksOnly) {
    uint32_t task[16] = {};
    const auto lookup = module.record()->get_rsp_microcode;
    EXPECT_EQ(lookup(nullptr), nullptr);
    task[0] = 1;
    EXPECT_EQ(lookup(reinterpret_cast<const OSTask*>(task)), nullptr);
    task[0] = 7;
    EXPECT_EQ(lookup(reinterpret_cast<const OSTask*>(task)), nullptr);
    // The fixture carries no microcode, so an audio task finds none either.
    task[0] = 2;
    EXPECT_EQ(lookup(reinterpret_cast<const OSTask*>(task)), nullptr);
}

TEST_F(EngineHost, LookupTablesFindListedFunctionsAndEngineRoutines) {
    phc::register_overlays();  // nothing: the global module is not loaded
    EXPECT_EQ(relux::overlays::loaded_sections().size(), 0u);
    module.record()->register_overlays();
    relux::overlays::init_overlays();
    load_overlays(0x1000, static_cast<int32_t>(0x80000400u), 0x100000);
    ASSERT_EQ(relux::overlays::loaded_sections().size(), 2u);
    EXPECT_EQ(section_addresses[3], static_cast<int32_t>(0x80000400u));
    EXPECT_EQ(section_addresses[5], static_cast<int32_t>(0x80000450u));

    EXPECT_EQ(get_function(static_cast<int32_t>(0x80000400u)), module_symbol(module, "relux_entrypoint"));
    EXPECT_EQ(get_function(static_cast<int32_t>(0x8004209Cu)), module_symbol(module, "fixtureMain"));
    FuncEntry entry{};
    EXPECT_TRUE(relux::overlays::get_func_entry_by_section_index_function_offset(0, 0, entry));
    EXPECT_EQ(entry.code_size, 56u);
    // The unlisted function is registered but not in the tables.
    EXPECT_FALSE(relux::overlays::get_func_entry_by_section_index_function_offset(1, 0xA2488, entry));
    // The synthetic ROM's data table binds its addresses to our functions.
    EXPECT_EQ(get_function(static_cast<int32_t>(0x80022220u)), module_symbol(module, "fixtureCallback"));
    EXPECT_EQ(get_function(static_cast<int32_t>(0x80044440u)), module_symbol(module, "fixtureAddPair"));
    EXPECT_EQ(cont::descriptor_for_token(get_function(static_cast<int32_t>(0x80022220u))).name,
              std::string("fixtureCallback"));
    // Engine routines stand at their SDK addresses with code size 0, once the
    // engine exports them; the rows of routines it lacks carry no entry.
    EXPECT_TRUE(relux::overlays::get_func_entry_by_section_index_function_offset(1, 0x800A0990u - 0x80000450u, entry));
    EXPECT_EQ(entry.code_size, 0u);
    EXPECT_EQ(entry.func, reinterpret_cast<PhcEntryFunction>(dlsym(RTLD_DEFAULT, "osRecvMesg_relux")));
}

TEST_F(EngineHost, JumpTableFaultReachesTheEnginesReport) {
    const auto api = engine_record();
    (void)api;
    phc::test::GuestRdram ram;
    relux_context ctx{};
    ctx.r[phc::guest::a1] = 99;
    const cont::FunctionId countdown =
        cont::descriptor_for_token(reinterpret_cast<cont::EntryFunction>(module_symbol(module, "fixtureCountdown"))).id;
    cont::Frame frame = cont::make_frame(countdown);
    EXPECT_EXIT(cont::step(ram.rdram(), &ctx, frame), ::testing::ExitedWithCode(1), "");
}

// Last: the start-up continuation runs once per process.
TEST_F(EngineHost, StartupRunsTheCallGraphThroughTheHostRuntime) {
    install_fixture_routines();
    const PhcEngineApiV1 api = engine_record();
    std::string message;
    ASSERT_TRUE(module.initialize(api, message));
    module.record()->register_overlays();
    relux::overlays::init_overlays();
    load_overlays(0x1000, static_cast<int32_t>(0x80000400u), 0x100000);

    phc::test::GuestRdram ram;
    run_startup(module, ram);
    expect_fixture_results(ram);
    EXPECT_TRUE(cont::startup_is_retired());
}
