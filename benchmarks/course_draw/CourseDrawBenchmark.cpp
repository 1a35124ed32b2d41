// Host time of the course's draws for one frame of four viewports on course 4:
// the backdrop, the course model, its two scrolling textures, 40 scenery
// placements and its rides (the carousel, the ferris wheel, the cabin ride and
// ten teacups), all in view, in every viewport, as the render queues would run
// them; the rides build their matrices in the first viewport. Target: under
// 0.5 ms per frame; each run checks that nothing allocates on the host.

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>

#include "benchmarks/AllocationCount.h"
#include "execution/guest/GuestMemory.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseDecorations.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/course/CourseModels.h"
#include "game/race/course/WhirlaLandRides.h"

namespace {

using namespace phc::guest;
namespace course = game::course;

constexpr uint32_t kModelTask = 0x80200000;  // stand-ins for the two tasks' records
constexpr uint32_t kSceneryTask = 0x80200200;
constexpr uint32_t kSceneryList = 0x80201000;
constexpr uint32_t kLocal = 0x80202000;
constexpr uint32_t kRecords = 40;
constexpr uint32_t kTextureTasks = 0x80203000;  // two scrolling textures, 0x200 apart
constexpr uint32_t kRideTasks = 0x80204000;     // carousel, wheel, cabin, then ten teacups
constexpr uint32_t kTaskUserId = 0x10;
constexpr int32_t kUnit = 0x10000;

class CourseFrame {
public:
    CourseFrame() {
        void* memory =
            mmap(nullptr, kUsableSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED) {
            throw std::runtime_error("cannot reserve guest memory");
        }
        rdram_ = static_cast<uint8_t*>(memory);
        for (uint32_t i = 0; i < 4096; ++i) {
            const double s = std::round(32767.0 * std::sin(2.0 * std::numbers::pi * i / 4096.0));
            store_u16(rdram_, game::kSineTableAddress + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(s)));
        }
        game::initRelocatableHeap(rdram_);
        game::initMenuAssetHandles(rdram_);
        game::allocRenderCallbackScratchBuffer(rdram_);
        game::allocMenuRenderScratchBuffers(rdram_);
        for (const uint32_t slot : {8u, 9u, 10u, 11u}) {
            game::setAssetHandle(rdram_, slot, game::allocRelocatableHeapBlock(rdram_, 0x1000));
        }
        store(rdram_, game::raceSession + game::race_session::courseId, 4);
        for (uint32_t k = 0; k < 9; ++k) {
            store_u16(rdram_, course::identityFixedTransform + 2 * k, k % 4 == 0 ? 0x1000 : 0);
        }
        // The scenery list, its display lists and its matrices as the init packs them.
        store_u32(rdram_, course::raceCourseSceneryLists + 4 * 4, kSceneryList);
        const game::RelocatableHeapHandle block = game::allocRelocatableHeapBlock(rdram_, 64 * kRecords);
        const uint32_t matrices = game::getRelocatableHeapBlockBase(rdram_, block);
        for (uint32_t i = 0; i < kRecords; ++i) {
            const uint32_t record = kSceneryList + 20 * i;
            store_u16(rdram_, record, static_cast<uint16_t>(i % 5));
            store_u32(rdram_, record + 4, static_cast<uint32_t>(static_cast<int32_t>(i) * 10 * kUnit));
            store_u32(rdram_, record + 12, static_cast<uint32_t>(-static_cast<int32_t>(i) * 20 * kUnit));
            game::makeFixedRotationY(rdram_, kLocal, static_cast<int16_t>(100 * i));
            game::packFixedTransformMatrix(rdram_, kLocal, matrices + 64 * i);
        }
        store_u16(rdram_, kSceneryList + 20 * kRecords, 0xFFFF);
        for (uint32_t model = 0; model < 5; ++model) {
            store_u32(rdram_, course::raceCourseSceneryDisplayLists + 4 * model, 0x02000100 + 0x40 * model);
        }
        store(rdram_, kSceneryTask + course::course_scenery_task::sceneryMatrices, matrices);
        // The rides and scrolling textures at their inits (their tables read as
        // zeros: every ride at the origin), the textures' picture table in slot 28.
        game::setAssetHandle(rdram_, 28, game::allocRelocatableHeapBlock(rdram_, 0x400));
        store_u32(rdram_, game::getRelocatableHeapBlockBase(rdram_, game::getAssetHandle(rdram_, 28)) + 4, 16);
        for (uint32_t t = 0; t < 2; ++t) {
            store_u16(rdram_, kTextureTasks + 0x200 * t + kTaskUserId, static_cast<uint16_t>(4 + t));
            game::initRaceCourseScrollingTexture(rdram_, kTextureTasks + 0x200 * t);
        }
        game::initWhirlaLandCarousel(rdram_, ride(0));
        game::initWhirlaLandFerrisWheel(rdram_, ride(1));
        game::initWhirlaLandSpinningCabinRide(rdram_, ride(2));
        for (uint32_t cup = 0; cup < 10; ++cup) {
            store_u16(rdram_, ride(3 + cup) + kTaskUserId, static_cast<uint16_t>(cup));
            game::initWhirlaLandTeacupBumper(rdram_, ride(3 + cup));
        }
        for (uint32_t v = 0; v < 4; ++v) {
            const uint32_t camera = game::raceCameras + game::kRaceCameraSize * v;
            store(rdram_, camera + course::race_camera_eye::negatedX, 0u - v * 50 * kUnit);
            store(rdram_, camera + course::race_camera_eye::negatedZ, v * 70 * kUnit);
        }
    }
    ~CourseFrame() { munmap(rdram_, kUsableSize); }

    // One frame: the course's draw callbacks in each of four viewports; the
    // bytes of commands written.
    uint32_t draw() {
        const uint32_t record = game::framebufferRenderTask(0);
        game::resetRenderScratchAllocator(rdram_);
        game::selectMenuRenderScratchBuffer(rdram_, 0);
        const uint32_t start = record + game::render_task::displayList;
        store(rdram_, game::displayListCursor, start);
        store(rdram_, game::frameWorkArea, record + game::render_task::workArea);
        for (uint8_t v = 0; v < 4; ++v) {
            store(rdram_, game::currentViewportIndex, v);
            store(rdram_, game::firstViewportPending, v == 0 ? 1 : 0);
            game::renderRaceCourseBackdrop(rdram_, kModelTask, kLocal);
            game::renderRaceCourseModel(rdram_, kModelTask);
            for (uint32_t t = 0; t < 2; ++t) {
                game::renderRaceCourseScrollingTexture(rdram_, kTextureTasks + 0x200 * t);
            }
            game::renderRaceCourseSceneryObjects(rdram_, kSceneryTask);
            game::renderWhirlaLandCarousel(rdram_, ride(0));
            game::renderWhirlaLandFerrisWheel(rdram_, ride(1));
            game::renderWhirlaLandSpinningCabinRide(rdram_, ride(2));
            for (uint32_t cup = 0; cup < 10; ++cup) {
                game::renderWhirlaLandTeacupBumper(rdram_, ride(3 + cup));
            }
        }
        return load(rdram_, game::displayListCursor) - start;
    }

private:
    static uint32_t ride(uint32_t i) { return kRideTasks + 0x200 * i; }

    uint8_t* rdram_ = nullptr;
};

void BM_CourseDrawFourViewports(benchmark::State& state) {
    static CourseFrame frame;
    uint32_t bytes = 0;
    const uint64_t before = phc::bench::allocations();
    for (auto _ : state) {
        bytes = frame.draw();
        benchmark::DoNotOptimize(bytes);
    }
    if (phc::bench::allocations() != before) {
        state.SkipWithError("the course's draws allocated on the host");
    }
    // Per viewport: backdrop 5, model 5, textures 2 x 19, scenery 3 + 2 per
    // record, carousel 9, wheel 7, cabin 7, teacups 10 x 5.
    if (bytes != 4 * 8 * (5 + 5 + 2 * 19 + 3 + 2 * kRecords + 9 + 7 + 7 + 10 * 5)) {
        state.SkipWithError("a viewport drew less than the whole course");
    }
    state.counters["commandBytes"] = bytes;
}
BENCHMARK(BM_CourseDrawFourViewports)->Unit(benchmark::kMicrosecond);

}  // namespace
