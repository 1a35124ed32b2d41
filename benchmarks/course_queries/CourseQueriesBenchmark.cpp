// Cost of the course geometry a racer asks for every frame: the hinted walk
// along a path of 10^4 frames against the full scan, ground height and type,
// each wall resolver beside a wall, one racer frame's mix (27 finds and
// heights, 11 resolves, a projection and the geometry of a target ahead), and
// one racer's whole surface contact on a course of 330 surfaces. Plain host
// calls on guest memory; each run checks that nothing allocates.

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "benchmarks/AllocationCount.h"
#include "execution/guest/GuestMemory.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseGeometry.h"
#include "game/race/racer/RacerFrame.h"

// The engine's report of a jump through a game table outside it, which the
// racers' code names (nothing here reaches it): without the engine, the
// benchmark gives its own so the module frame's fallbacks stay out of the link.
extern "C" [[noreturn]] void switch_error(const char*, uint32_t, uint32_t) { std::abort(); }

namespace {

using namespace phc::guest;
namespace map = game::course;

constexpr uint32_t kBlock = 0x80300000;
constexpr uint32_t kOut = 0x80380000;
constexpr int16_t kHandle = 5;
constexpr int kCells = 64;
constexpr int kContactCells = 330;
constexpr int16_t kHalfWidth = 16, kLength = 32;
constexpr int kFrames = 10000;

int32_t world(int32_t stored) { return static_cast<int32_t>(static_cast<uint32_t>(stored) << 17); }

// A corridor of `cells` cells along +z with walls of kind 1 on both sides,
// written as the game's mesh block, plus the sine table.
class Course {
public:
    explicit Course(int cells = kCells) {
        const int kCells = cells;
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
        std::vector<uint16_t> words;
        words.push_back(static_cast<uint16_t>(2 * (kCells + 1)));
        for (int row = 0; row <= kCells; ++row) {
            for (int16_t x : {kHalfWidth, static_cast<int16_t>(-kHalfWidth)}) {
                words.insert(words.end(), {static_cast<uint16_t>(x), static_cast<uint16_t>(row % 4),
                                           static_cast<uint16_t>(row * kLength)});
            }
        }
        words.push_back(static_cast<uint16_t>(2 * kCells));
        for (int i = 0; i < kCells; ++i) {
            const auto a = static_cast<uint16_t>(2 * i), b = static_cast<uint16_t>(2 * i + 1),
                       c = static_cast<uint16_t>(2 * i + 2), d = static_cast<uint16_t>(2 * i + 3);
            words.insert(words.end(), {d, a, c, 0x0100, a, d, b, 0x0200});
        }
        words.push_back(kCells);
        for (int i = 0; i < kCells; ++i) {
            const auto a = static_cast<uint16_t>(2 * i), b = static_cast<uint16_t>(2 * i + 1),
                       c = static_cast<uint16_t>(2 * i + 2), d = static_cast<uint16_t>(2 * i + 3);
            const auto back = static_cast<uint16_t>(i == 0 ? 0xFFFF : i - 1);
            const auto next = static_cast<uint16_t>(i == kCells - 1 ? 0xFFFF : i + 1);
            words.insert(words.end(), {back, next, 0xFFFF, 0xFFFF, a, b, c, d, a, 2048, static_cast<uint16_t>(2 * i),
                                       static_cast<uint16_t>(2 * i + 2), 0, static_cast<uint16_t>(i % 2 ? 0xF : 0)});
        }
        for (size_t k = 0; k < words.size(); ++k) {
            store_u16(rdram_, kBlock + 2 * static_cast<uint32_t>(k), words[k]);
        }
        const uint32_t record = game::relocatableHeapRecordAddress(kHandle);
        store(rdram_, record + game::relocatable_heap_block::base, kBlock);
        store(rdram_, record + game::relocatable_heap_block::state, game::relocatableHeapBlockInUse);
        store(rdram_, map::raceCourseMeshHandle, kHandle);
        store(rdram_, map::raceCourseId, 0);
        store(rdram_, map::raceCourseInfoTable + map::race_course_info::lastSurfaceIndex, kCells - 1);
        store(rdram_, map::raceCourseInfoTable + map::race_course_info::finishSurface, 0xFF00);
        game::initRaceCourseSurfaceData(rdram_);
        // A path weaving down the corridor, one point per frame.
        for (int f = 0; f < kFrames; ++f) {
            const double t = static_cast<double>(f) / kFrames;
            path_.push_back({static_cast<int32_t>(std::sin(f * 0.01) * world(kHalfWidth - 2)),
                             static_cast<int32_t>(t * world(kCells * kLength - 1))});
        }
    }
    ~Course() { munmap(rdram_, kUsableSize); }
    uint8_t* rdram() { return rdram_; }
    struct Point {
        int32_t x, z;
    };
    const std::vector<Point>& path() const { return path_; }

private:
    uint8_t* rdram_ = nullptr;
    std::vector<Point> path_;
};

Course& course() {
    static Course c;
    return c;
}

void checkNoAllocation(benchmark::State& state, uint64_t before) {
    if (phc::bench::allocations() != before) {
        state.SkipWithError("the course queries allocated");
    }
}

void BM_HintedWalkAlongPath(benchmark::State& state) {
    uint8_t* rdram = course().rdram();
    const auto& path = course().path();
    int32_t surface = 0;
    size_t f = 0;
    const uint64_t before = phc::bench::allocations();
    for (auto _ : state) {
        surface = game::findRaceCourseSurfaceFromHint(rdram, surface, path[f].x, path[f].z);
        benchmark::DoNotOptimize(surface);
        f = f + 1 == path.size() ? 0 : f + 1;
        if (f == 0) {
            surface = 0;
        }
    }
    checkNoAllocation(state, before);
}
BENCHMARK(BM_HintedWalkAlongPath);

void BM_ScanAlongPath(benchmark::State& state) {
    uint8_t* rdram = course().rdram();
    const auto& path = course().path();
    size_t f = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(game::findRaceCourseSurfaceAtPoint(rdram, path[f].x, path[f].z));
        f = f + 1 == path.size() ? 0 : f + 1;
    }
}
BENCHMARK(BM_ScanAlongPath);

void BM_HeightAndType(benchmark::State& state) {
    uint8_t* rdram = course().rdram();
    const int32_t x = world(3), z = world(kLength * 10 + 7);
    for (auto _ : state) {
        benchmark::DoNotOptimize(game::getRaceCourseSurfaceHeight(rdram, 10, x, z));
        benchmark::DoNotOptimize(game::getRaceCourseSurfaceType(rdram, 10, x, z));
    }
}
BENCHMARK(BM_HeightAndType);

// Beside the AC wall of an odd cell (rounded ends), within the radius.
void BM_ResolveBesideWall(benchmark::State& state) {
    uint8_t* rdram = course().rdram();
    const int32_t x = world(kHalfWidth) - 0x20000, z = world(kLength * 11 + 16), radius = 0x40000;
    const uint64_t before = phc::bench::allocations();
    for (auto _ : state) {
        store_u32(rdram, kOut + 8, 0x30000);
        store_u32(rdram, kOut + 12, 0x10000);
        switch (state.range(0)) {
            case 0:
                game::resolveRaceCourseSurfaceCollisionWithNormal(rdram, 11, x, z, radius, 1, kOut, kOut + 4, kOut + 8,
                                                                  kOut + 12);
                break;
            case 1:
                game::resolveRaceCourseSurfaceCollisionWithVelocity(rdram, 11, x, z, radius, kOut, kOut + 4, kOut + 8,
                                                                    kOut + 12);
                break;
            default:
                game::resolveRaceCourseSurfaceCollision(rdram, 11, x, z, radius, kOut, kOut + 4);
        }
        benchmark::DoNotOptimize(load_u32(rdram, kOut));
    }
    checkNoAllocation(state, before);
}
BENCHMARK(BM_ResolveBesideWall)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"normal,velocity,plain"});

// One racer's frame of course queries.
void BM_RacerFrameMix(benchmark::State& state) {
    uint8_t* rdram = course().rdram();
    const auto& path = course().path();
    int32_t surface = 0;
    size_t f = 0;
    const uint64_t before = phc::bench::allocations();
    for (auto _ : state) {
        const int32_t x = path[f].x, z = path[f].z;
        for (int k = 0; k < 27; ++k) {
            surface = game::findRaceCourseSurfaceFromHint(rdram, surface, x + 0x1000 * k, z);
            benchmark::DoNotOptimize(game::getRaceCourseSurfaceHeight(rdram, surface, x + 0x1000 * k, z));
        }
        for (int k = 0; k < 11; ++k) {
            game::resolveRaceCourseSurfaceCollisionWithNormal(
                rdram, surface, x, z, 0xC0000, static_cast<int8_t>(1 + k % 3), kOut, kOut + 4, kOut + 8, kOut + 12);
        }
        benchmark::DoNotOptimize(game::projectRaceCourseSurfaceProgress(rdram, surface, x, z));
        // The target ahead's geometry: a projection, the walk ahead and the
        // projection there (its lane offset is the racer's).
        const int32_t ahead = game::projectRaceCourseSurfaceProgress(rdram, surface, x, z) - 0xC00000;
        const int32_t next = game::findRaceCourseSurfaceFromHint(rdram, surface, x, z - ahead);
        benchmark::DoNotOptimize(game::projectRaceCourseSurfaceProgress(rdram, next, x, z - ahead));
        f = f + 1 == path.size() ? 0 : f + 1;
        if (f == 0) {
            surface = 0;
        }
    }
    checkNoAllocation(state, before);
}
BENCHMARK(BM_RacerFrameMix);

// One racer's surface contact (walls, heading probes, three probe passes, the
// lift and the contact points) weaving down a corridor of 330 surfaces.
void BM_RacerSurfaceContact(benchmark::State& state) {
    static Course contactCourse(kContactCells);
    uint8_t* rdram = contactCourse.rdram();
    namespace rp = game::race_player;
    const uint32_t racer = game::racePlayerRecord(0);
    constexpr int32_t kProbes[13][3] = {
        {0, 0, -0x80000},       {0, 0, 0x80000},        {0x30000, 0, -0x80000},  {-0x30000, 0, -0x80000},
        {0x30000, 0, 0x80000},  {-0x30000, 0, 0x80000}, {0x30000, 0, 0},         {-0x30000, 0, 0},
        {0, 0, 0x80000},        {0x20000, 0, -0x60000}, {-0x20000, 0, -0x60000}, {0x20000, 0, 0x60000},
        {-0x20000, 0, 0x60000},
    };
    for (uint32_t k = 0; k < 13; ++k) {
        for (uint32_t c = 0; c < 3; ++c) {
            store_u32(rdram, game::racePlayerSurfaceProbeTable + 12 * k + 4 * c, static_cast<uint32_t>(kProbes[k][c]));
        }
    }
    store(rdram, racer + rp::rideHeight, 0x40000);
    store(rdram, racer + rp::pivotHeight, 0xC0000);
    store(rdram, racer + rp::gravity, 0x1000);
    store(rdram, racer + rp::lowerPositionY, 0xC0000000u);
    store(rdram, racer + rp::heading, 2048);
    store(rdram, racer + rp::surfaceHint, 0);
    const auto& path = contactCourse.path();
    size_t f = 0;
    const uint64_t before = phc::bench::allocations();
    for (auto _ : state) {
        store(rdram, racer + rp::positionX, static_cast<uint32_t>(path[f].x));
        store(rdram, racer + rp::positionY, 0x40000);
        store(rdram, racer + rp::positionZ, static_cast<uint32_t>(path[f].z));
        benchmark::DoNotOptimize(game::updateRacePlayerSurfaceContact(rdram, racer, kOut + 0x100));
        f = f + 1 == path.size() ? 0 : f + 1;
        if (f == 0) {
            store(rdram, racer + rp::surfaceHint, 0);
        }
    }
    checkNoAllocation(state, before);
}
BENCHMARK(BM_RacerSurfaceContact);

}  // namespace
