// The Controller Pak service's round trips on the real controller thread over
// the scripted OS side: eight probes (as many as the race set-up can make in
// one pass, which must stay well under a millisecond), the four-port rumble
// service of one retrace, and one save write to a .mpk file on a temporary
// folder.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "corevisor/src/pfs/Pfs.h"
#include "game/frame/GameFunctionIds.h"
#include "game/kernel/ControllerInput.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/screens/pak/ControllerPakSaveData.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/game/kernel/KernelHarness.h"

namespace {

class PakService {
public:
    PakService() : kernel({}, 0b1111) {
        phc::pfs::configure(folder.path());
        phc::pfs::bind_native_routines();
        kernel.os.create_queue(game::controllerDoneQueue, game::controllerDoneMessages, 8);
        kernel.call(game::fn::initControllerSubsystem);
        kernel.os.run_until_idle();
    }
    ~PakService() { phc::pfs::shutdown(); }

    void request(uint32_t code) {
        kernel.os.post(game::controllerRequestQueue, code);
        kernel.os.run_until_idle();
        kernel.os.create_queue(game::controllerReplyQueue, game::controllerReplyMessages, 1);
    }

    phc::test::TempFolder folder;
    phc::test::KernelHarness kernel;
};

void BM_EightProbeRoundTrips(benchmark::State& state) {
    PakService service;
    for (auto _ : state) {
        for (uint32_t n = 0; n < 8; ++n) {
            service.request(0x20 + (n & 3));
        }
        service.kernel.os.clear_log();
    }
}
BENCHMARK(BM_EightProbeRoundTrips)->Unit(benchmark::kMicrosecond);

void BM_FourPortRumbleService(benchmark::State& state) {
    PakService service;
    for (uint32_t port = 0; port < 4; ++port) {
        service.kernel.memory.set_u32(game::rumblePakStatus + 4 * port, 0);
    }
    for (auto _ : state) {
        for (uint32_t port = 0; port < 4; ++port) {
            service.kernel.memory.set_u16(game::rumbleStartRequests + 2 * port, 1);
            service.kernel.call(game::fn::serviceRumbleMotorRequest, {port});
        }
        service.kernel.os.run_until_idle();
        service.kernel.os.clear_log();
    }
}
BENCHMARK(BM_FourPortRumbleService)->Unit(benchmark::kMicrosecond);

void BM_OneSaveWrite(benchmark::State& state) {
    PakService service;
    for (auto _ : state) {
        service.request(0x50);
        service.kernel.os.clear_log();
    }
}
BENCHMARK(BM_OneSaveWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
