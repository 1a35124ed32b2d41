// Item and hit effects: host time of the race's passes after the racers. The
// camera pass of four viewports: cameras 0 and 1 following their racers,
// camera 2 chasing with the other racers around it, camera 3 gliding to the
// course's start point, each ending in its look-at transform, as one
// updateRaceCameras call of a race frame. Integer-only; the counter reports the
// allocations the pass made (0 expected).

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>

#include "benchmarks/AllocationCount.h"
#include "execution/continuation/Continuation.h"
#include "execution/guest/GuestMemory.h"
#include "game/frame/GameFunctionIds.h"
#include "game/kernel/FixedMath.h"
#include "game/race/RaceMemoryMap.h"

namespace {

using namespace phc::guest;

constexpr uint32_t kStack = 0x80300000;
constexpr int32_t kUnit = 0x10000;

class CameraPass {
public:
    CameraPass() {
        void* memory =
            mmap(nullptr, kUsableSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED) {
            throw std::runtime_error("cannot reserve guest memory");
        }
        rdram_ = static_cast<uint8_t*>(memory);
        execution_.frames.reserve(16);
        for (const game::detail::FunctionRow& row : game::detail::FolderTable<24>::rows()) {
            phc::continuation::add_test_function_address(row.address, row.func);
        }
        // The sine and arctangent tables and the identity template, as the ROM holds them.
        for (uint32_t i = 0; i < 4096; ++i) {
            const double s = std::round(32767.0 * std::sin(2.0 * std::numbers::pi * i / 4096.0));
            store_u16(rdram_, game::kSineTableAddress + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(s)));
        }
        for (uint32_t i = 0; i <= 640; ++i) {
            const double a = std::round(std::atan(i / 640.0) * 4096.0 / (2.0 * std::numbers::pi));
            store_u16(rdram_, game::kArctangentTableAddress + 2 * i, static_cast<uint16_t>(a));
        }
        for (uint32_t word = 0; word < 8; ++word) {
            store_u32(rdram_, game::kFixedTransformTemplateAddress + 4 * word,
                      word == 0 || word == 2 || word == 4 ? 0x10000000u : 0u);
        }
        for (uint32_t slot = 0; slot < 9; ++slot) {
            store_u16(rdram_, game::raceChaseCameraAngleOffsets + 2 * slot, static_cast<uint16_t>(0x100 * slot));
        }
        for (uint32_t i = 0; i < 8; ++i) {
            store_u8(rdram_, game::raceChaseCameraSectorOrder + i, static_cast<uint8_t>((3 * i) & 7));
        }
        store_u32(rdram_, game::raceCourseRecordTable + game::kRaceCourseStartCameraPoint, 0x1000000);
        store_u8(rdram_, game::raceSession + game::race_session::activeRacerCount, 4);
        const uint32_t updates[4] = {game::addr::initRaceCameraFollowPlayer, game::addr::initRaceCameraFollowPlayer,
                                     game::addr::initRaceCameraChase, game::addr::initRaceCameraCourseStart};
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t racer = game::racePlayerRecord(i);
            // Close together, so the chase finds occupied sectors; riding
            // on course objects, so no course mesh is read.
            store_u32(rdram_, racer + game::race_player::positionX, static_cast<uint32_t>(20 * kUnit * int32_t(i)));
            store_u32(rdram_, racer + game::race_player::positionZ, static_cast<uint32_t>(-15 * kUnit * int32_t(i)));
            store_u32(rdram_, racer + game::race_player::stateFlags, game::race_player_flag::onCourseObject);
            const uint32_t camera = game::raceCameraRecord(i);
            store_u16(rdram_, camera + game::race_camera::index, static_cast<uint16_t>(i));
            store_u32(rdram_, camera + game::race_camera::updateFunction, updates[i]);
        }
        frame(0);
    }
    ~CameraPass() { munmap(rdram_, kUsableSize); }

    // One race frame's camera pass, with the racers moved on by `step`.
    void frame(int step) {
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t racer = game::racePlayerRecord(i);
            const uint32_t z = load_u32(rdram_, racer + game::race_player::positionZ) - 0x40000u;
            store_u32(rdram_, racer + game::race_player::positionZ, z);
            store_u32(rdram_, racer + game::race_player::projectedPosition + 8, z);
            store_u16(rdram_, racer + game::race_player::heading, static_cast<uint16_t>(step * 7));
        }
        // One execution for every pass, its frame stack kept between them.
        execution_.context = {};
        execution_.context.r[sp] = sign_extend32(kStack);
        execution_.started = 0;
        execution_.finished = 0;
        phc::continuation::run_execution(rdram_, execution_, game::fn::updateRaceCameras);
    }

private:
    uint8_t* rdram_ = nullptr;
    phc::continuation::Execution execution_;
};

void BM_CameraPassOfFourViewports(benchmark::State& state) {
    CameraPass pass;
    int step = 0;
    const uint64_t before = phc::bench::allocations();
    for (auto _ : state) {
        pass.frame(++step);
        benchmark::ClobberMemory();
    }
    state.counters["allocations_per_pass"] =
        static_cast<double>(phc::bench::allocations() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CameraPassOfFourViewports)->Unit(benchmark::kMicrosecond);

}  // namespace
