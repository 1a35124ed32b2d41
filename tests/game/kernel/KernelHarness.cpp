// The kernel test harness.

#include "tests/game/kernel/KernelHarness.h"

#include "game/frame/GameFunctionIds.h"
#include "tests/fixtures/ScriptedGame.h"

namespace phc::test {

void expose_kernel_functions() {
    for (const game::detail::FunctionRow& row : game::detail::FolderTable<1>::rows()) {
        continuation::add_test_function_address(row.address, row.func);
    }
    // The first game task's phase belongs to the front end, which the kernel's
    // tests do not link: in its place a phase that does nothing every pass.
    static const continuation::FunctionId startup_flow = ScriptedGame::define("startupFlowStandIn", {});
    continuation::add_test_function_address(game::addr::initStartupControllerPakFlow,
                                            ScriptedGame::entry(startup_flow));
}

KernelHarness::KernelHarness(const SyntheticGameData& data, uint8_t controllers) : os(memory.rdram()) {
    expose_kernel_functions();
    write_synthetic_game_data(memory.rdram(), data);
    os.place_rom(0x275A90, synthetic_sound_bank_asset());
    os.set_controllers(controllers);
    watch.emplace(memory.rdram());
}

KernelHarness::~KernelHarness() { continuation::reset_hooks(); }

void KernelHarness::boot() {
    os.run_startup(game::fn::relux_entrypoint);
    os.run_until_idle();
}

void KernelHarness::call(continuation::FunctionId function, std::vector<uint32_t> args) {
    relux_context registers{};
    for (size_t i = 0; i < args.size() && i < 4; ++i) {
        registers.r[guest::a0 + i] = guest::sign_extend32(args[i]);
    }
    registers.r[guest::sp] = guest::sign_extend32(0x80300000u);
    os.run_startup(function, registers);
}

}  // namespace phc::test
