// Host time of one race frame of four racers on the continuation runtime,
// on two courses: a synthetic slope of 64 cells, and the synthetic
// cartridge's course (the whole-game tests' corridor of 22 walled cells with
// its checkpoints, finish section, launch ramp and lift exit, raced in two
// laps), the racers from its start grid. Racer 0 is driven by a scripted
// controller (steering, jumps held and tapped, small tricks and grabs) and
// three computer racers follow their lanes, hopping and flying; each frame
// runs updateRacePlayers (the racer updates with their mode handlers through
// the bound mode table, the jump's sub-mode table and the grab machine's
// table), the contact tests a busy course makes (twenty cylinder and ten
// sphere tests), and updateRacePlayersPostUpdate (the post-updates through
// their table, the sparks, collision volumes and the draw callbacks). The
// racers are put back at the start every 240 frames. The console's budget
// for a frame is 33.3 ms; the host should stay far under 1 ms, and on the
// cartridge's course under 250 us a frame in a release build. The counter
// reports the allocations per frame (0 expected).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "benchmarks/AllocationCount.h"
#include "execution/continuation/Continuation.h"
#include "game/audio/AudioMemoryMap.h"
#include "game/frame/GameFunctionIds.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseMemoryMap.h"
#include "game/race/racer/RacerFrame.h"
#include "game/race/racer/RacerServices.h"
#include "game/race/racer/modes/RacerModes.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/fixtures/GuestRdram.h"
#include "tests/fixtures/SyntheticCartridgeCourse.h"
#include "tests/fixtures/SyntheticGameData.h"
#include "tests/game/race/SyntheticRaceBodies.h"

namespace {

using namespace game::race_player;

constexpr uint32_t kStack = 0x80300000;
constexpr int16_t kCells = 64;
constexpr int16_t kCellLength = 16;  // stored: 32.0
constexpr int16_t kHalfWidth = 24;
constexpr uint32_t kNoItemEffectTypes = 0x803F0000;
constexpr uint32_t kCheckpointList = 0x803F0100;  // empty on the slope
constexpr int16_t kScratchHandle = 60;
constexpr uint32_t kScratchBlock = 0x80600000;
constexpr int kResetFrames = 240;

// The probe vectors of the board, as the game data holds them.
constexpr int32_t kProbes[13][3] = {
    {0, 0, -0x80000},       {0, 0, 0x80000},        {0x30000, 0, -0x80000},  {-0x30000, 0, -0x80000},
    {0x30000, 0, 0x80000},  {-0x30000, 0, 0x80000}, {0x30000, 0, 0},         {-0x30000, 0, 0},
    {0, 0, 0x80000},        {0x20000, 0, -0x60000}, {-0x20000, 0, -0x60000}, {0x20000, 0, 0x60000},
    {-0x20000, 0, 0x60000},
};

// The aerial trick modes' handlers.
constexpr struct {
    uint32_t mode, handler;
} kTricks[] = {
    {13, game::addr::updateRacePlayerMode13AerialTrick}, {15, game::addr::updateRacePlayerMode15AerialTrick},
    {16, game::addr::updateRacePlayerMode16AerialTrick}, {17, game::addr::updateRacePlayerMode17AerialTrick},
    {18, game::addr::updateRacePlayerMode18AerialTrick}, {19, game::addr::updateRacePlayerMode19AerialTrick},
    {20, game::addr::updateRacePlayerMode20AerialTrick}, {21, game::addr::updateRacePlayerMode21AerialTrick},
    {31, game::addr::updateRacePlayerMode31AerialTrick}, {32, game::addr::updateRacePlayerMode32AerialTrick},
    {33, game::addr::updateRacePlayerMode33AerialTrick}, {34, game::addr::updateRacePlayerMode34AerialTrick},
    {35, game::addr::updateRacePlayerMode35AerialTrick}, {36, game::addr::updateRacePlayerMode36AerialTrick},
    {37, game::addr::updateRacePlayerMode37AerialTrick}, {38, game::addr::updateRacePlayerMode38AerialTrick},
    {39, game::addr::updateRacePlayerMode39AerialTrick}, {41, game::addr::updateRacePlayerMode41AerialTrick},
    {42, game::addr::updateRacePlayerMode42AerialTrick}, {43, game::addr::updateRacePlayerMode43AerialTrick},
    {44, game::addr::updateRacePlayerMode44AerialTrick}, {45, game::addr::updateRacePlayerMode45AerialTrick},
    {46, game::addr::updateRacePlayerMode46AerialTrick}, {47, game::addr::updateRacePlayerMode47AerialTrick},
    {48, game::addr::updateRacePlayerMode48AerialTrick}, {49, game::addr::updateRacePlayerMode49AerialTrick},
    {50, game::addr::updateRacePlayerMode50AerialTrick}, {51, game::addr::updateRacePlayerMode51AerialTrick},
    {52, game::addr::updateRacePlayerMode52AerialTrick}, {53, game::addr::updateRacePlayerMode53AerialTrick},
    {54, game::addr::updateRacePlayerMode54AerialTrick}, {55, game::addr::updateRacePlayerMode55AerialTrick},
    {56, game::addr::updateRacePlayerMode56AerialTrick}, {57, game::addr::updateRacePlayerMode57AerialTrick}};

// The course the racers ride.
enum class Course { Slope, Cartridge };

class RaceFrame {
public:
    explicit RaceFrame(Course course) : course_(course) {
        uint8_t* ram = memory_.rdram();
        expose(game::detail::FolderTable<20>::rows());  // the racers
        expose(game::detail::FolderTable<27>::rows());  // their modes
        phc::test::write_synthetic_trig_tables(ram);
        writeTables(ram);
        writeCourse();
        installScratch(ram);
        const std::vector<uint8_t> motions = phc::test::synthetic_motion_block(phc::test::kHarnessMotionCounts);
        const uint8_t parts[6] = {14, 14, 14, 14, 14, 14};
        phc::test::write_synthetic_part_tables(memory_, parts, phc::test::kHarnessPartArrays);
        memory_.set_u8(game::raceSession + game::race_session::activeRacerCount, 4);
        memory_.set_u16(game::raceSession + game::race_session::lapTotal,
                        course_ == Course::Cartridge ? phc::test::kCartridgeDefaultLaps : 3);
        for (uint32_t i = 0; i < 4; ++i) {
            phc::test::install_racer_motion_block(
                memory_, i, motions, phc::test::kHarnessMotionBlocks + phc::test::kHarnessMotionBlockStride * i,
                static_cast<int16_t>(phc::test::kHarnessMotionFirstHandle + i));
            placeRacer(i);
        }
        start_ = memory_.bytes(game::racePlayers, game::kRacePlayerSize * 4);
        execution_.frames.reserve(32);
        for (int f = 0; f < kResetFrames; ++f) {
            frame();
            for (uint32_t i = 0; i < 4; ++i) {
                const int16_t m = phc::guest::load(ram, game::racePlayerRecord(i) + mode);
                seen_ |= m < 32 ? 1u << m : 0u;
            }
        }
    }

    // Riding, the jump and the flight each ran in the warm-up frames.
    bool ridesJumpsAndFlies() const { return (seen_ & 0x7) == 0x7; }
    // Some racer flew a small trick (modes 13 and 15 to 21).
    bool flewATrick() const { return (seen_ & (0x3F8000u | (1u << 13))) != 0; }

    void frame() {
        uint8_t* ram = memory_.rdram();
        if (++frames_ % kResetFrames == 0) {
            phc::guest::write_bytes(ram, game::racePlayers, start_.data(), static_cast<uint32_t>(start_.size()));
        }
        game::resetRenderScratchAllocator(ram);
        game::resetRenderCallbackQueues(ram);
        phc::guest::store(ram, game::pendingPositionalSoundRequests, 0);
        // Racer 0's controller: steering back and forth, A held for a charge
        // every 64 frames and tapped between.
        const int phase = frames_ % 64;
        uint32_t buttons = phase < 12 || phase == 40 ? game::race_button::a : 0;
        if (phase >= 20 && phase < 26) {
            buttons |= 0x4;  // C-down: a grab in the flight
        }
        phc::guest::store(ram, game::inputHeld[0], buttons);
        phc::guest::store(ram, game::inputStickX[0], static_cast<uint8_t>(phase < 32 ? 60 : -60));
        phc::guest::store(ram, game::inputStickY[0], static_cast<uint8_t>(phase % 3 == 0 ? -40 : 0));
        run(game::fn::updateRacePlayers);
        contacts(ram);
        run(game::fn::updateRacePlayersPostUpdate);
    }

private:
    template <typename Rows>
    static void expose(const Rows& rows) {
        for (const game::detail::FunctionRow& row : rows) {
            phc::continuation::add_test_function_address(row.address, row.func);
        }
    }

    void run(phc::continuation::FunctionId id) {
        execution_.context = {};
        execution_.context.r[phc::guest::sp] = phc::guest::sign_extend32(kStack);
        execution_.started = 0;
        execution_.finished = 0;
        phc::continuation::run_execution(memory_.rdram(), execution_, id);
    }

    // A busy course's objects: twenty cylinders and ten spheres along the
    // slope, around where the racers are.
    void contacts(uint8_t* ram) {
        constexpr uint32_t kObject = 0x803F0200;
        const int32_t z = phc::guest::load(ram, game::racePlayerRecord(0) + positionZ);
        for (int k = 0; k < 20; ++k) {
            phc::guest::store_u32(ram, kObject, static_cast<uint32_t>((k % 5 - 2) * 0x80000));
            phc::guest::store_u32(ram, kObject + 4, 0);
            phc::guest::store_u32(ram, kObject + 8, static_cast<uint32_t>(z + (k - 10) * 0x40000));
            game::pushRacePlayersOutOfCylinderAndApplyItemHit(ram, kObject, 0x30000, 0x100000, 0);
        }
        for (int k = 0; k < 10; ++k) {
            phc::guest::store_u32(ram, kObject, static_cast<uint32_t>((k % 3 - 1) * 0xC0000));
            phc::guest::store_u32(ram, kObject + 4, 0x40000);
            phc::guest::store_u32(ram, kObject + 8, static_cast<uint32_t>(z + (k - 5) * 0x80000));
            game::applyItemHitToRacePlayersInsideSphere(ram, kObject, 0x40000, 0);
        }
    }

    void writeTables(uint8_t* ram) {
        for (uint32_t m = 0; m < game::kRacePlayerModeCount; ++m) {
            uint32_t handler = game::addr::updateRacePlayerMode00Grounded;
            uint32_t post = game::addr::updateRacePlayerPostUpdateNoop;
            if (m == 0) {
                post = game::addr::updateRacePlayerPostUpdateMode00;
            } else if (m == 1 || m == 22) {
                handler =
                    m == 1 ? game::addr::updateRacePlayerMode01JumpStart : game::addr::updateRacePlayerMode22Airborne;
                post = game::addr::updateRacePlayerPostUpdateMode22;
            } else if (m == 2) {
                handler = game::addr::dispatchRacePlayerAirborneMode;
                post = game::addr::updateRacePlayerPostUpdateAirborneLaunch;
            }
            phc::guest::store_u32(ram, game::racePlayerModeTable + 4 * m, handler);
            phc::guest::store_u32(ram, game::racePlayerPostUpdateTable + 4 * m, post);
        }
        for (const auto& trick : kTricks) {
            phc::guest::store_u32(ram, game::racePlayerModeTable + 4 * trick.mode, trick.handler);
            phc::guest::store_u32(ram, game::racePlayerPostUpdateTable + 4 * trick.mode,
                                  game::addr::updateRacePlayerPostUpdateAirborneTrick);
        }
        const uint32_t substates[4] = {
            game::addr::updateRacePlayerTrickSubstateStart, game::addr::updateRacePlayerTrickSubstateHold,
            game::addr::updateRacePlayerTrickSubstateFinish, game::addr::updateRacePlayerTrickSubstateNoop};
        for (uint32_t k = 0; k < 4; ++k) {
            phc::guest::store_u32(ram, game::racePlayerTrickSubstateTable + 4 * k, substates[k]);
        }
        phc::guest::store(ram, game::racePlayerAirborneModeTable[0], game::addr::updateRacePlayerAirborneLaunch);
        phc::guest::store(ram, game::racePlayerAirborneModeTable[1], game::addr::updateRacePlayerAirborneCruise);
        for (uint32_t course = 0; course < 16; ++course) {
            phc::guest::store_u32(ram, game::raceItemEffectTypeTables + 4 * course, kNoItemEffectTypes);
        }
        phc::guest::store(ram, game::raceCheckpointListTable.at(0), kCheckpointList);
        phc::guest::store_u32(ram, kCheckpointList, 0xFFFF0000u);
        for (uint32_t k = 0; k < 13; ++k) {
            for (uint32_t c = 0; c < 3; ++c) {
                phc::guest::store_u32(ram, game::racePlayerSurfaceProbeTable + 12 * k + 4 * c,
                                      static_cast<uint32_t>(kProbes[k][c]));
            }
        }
    }

    // The slope: 64 cells down along +z, 48.0 wide, each 1.0 lower than the
    // last, its launch ramp far off the course; or the cartridge's course
    // with its checkpoints and its laps.
    void writeCourse() {
        if (course_ == Course::Cartridge) {
            writeCartridgeCourse();
            return;
        }
        phc::test::CourseMeshBuilder course;
        int16_t previous = -1;
        for (int16_t k = 0; k < kCells; ++k) {
            const int16_t s = course.cell(-kHalfWidth, static_cast<int16_t>(k * kCellLength), kHalfWidth,
                                          static_cast<int16_t>((k + 1) * kCellLength), static_cast<int16_t>(-k), -1);
            if (previous >= 0) {
                course.link_next(previous, s);
            }
            previous = s;
        }
        course.info.finishSurface = kCells - 1;
        course.block_address = game::relocatableHeapArena;
        course.install(memory_);
        const uint32_t record = game::raceCourseRecordTable;
        memory_.set_u32(record + game::course::race_course_info::launchRampPointX, 0x40000000);
        memory_.set_u32(record + game::course::race_course_info::launchRampPointZ, 0x40000000);
    }

    void writeCartridgeCourse() {
        phc::test::CourseMeshBuilder course = phc::test::synthetic_cartridge_course();
        course.info.finishSurface = phc::test::kCartridgeFinishSection;
        course.info.finishProgressZ = -128 * (phc::test::kCartridgeCourseSurfaces + 2) * 0x10000;
        course.block_address = game::relocatableHeapArena;
        course.install(memory_);
        phc::test::write_cartridge_course_laps(memory_, game::raceCourseRecordTable);
        for (uint32_t k = 0; k < phc::test::kCartridgeCheckpoints.size(); ++k) {
            memory_.set_u16(kCheckpointList + 4 * k, static_cast<uint16_t>(phc::test::kCartridgeCheckpoints[k]));
            memory_.set_u16(kCheckpointList + 4 * k + 2, 0);
        }
        memory_.set_u16(kCheckpointList + 4 * static_cast<uint32_t>(phc::test::kCartridgeCheckpoints.size()), 0xFFFF);
    }

    void installScratch(uint8_t* ram) {
        const uint32_t record = game::relocatableHeapRecordAddress(kScratchHandle);
        memory_.set_u32(record + game::relocatable_heap_block::base, kScratchBlock);
        memory_.set_u32(record + game::relocatable_heap_block::size, game::kRenderScratchSize);
        memory_.set_u8(record + game::relocatable_heap_block::handle, static_cast<uint8_t>(kScratchHandle));
        memory_.set_u8(record + game::relocatable_heap_block::state, game::relocatableHeapBlockInUse);
        game::setAssetHandle(ram, 0, kScratchHandle);
    }

    void placeRacer(uint32_t i) {
        const uint32_t r = game::racePlayerRecord(i);
        const auto set32 = [this, r](uint32_t field, int32_t v) {
            memory_.set_u32(r + field, static_cast<uint32_t>(v));
        };
        memory_.set_u16(r + racerIndex, static_cast<uint16_t>(i));
        memory_.set_u8(r + isRacing, 1);
        memory_.set_u8(r + cpuControlled, i == 0 ? 0 : 1);
        memory_.set_u8(r + targetLane, static_cast<uint8_t>(i));
        memory_.set_u8(r + rank, static_cast<uint8_t>(i));
        if (course_ == Course::Cartridge) {
            // The start grid on section 1: x -36.0 to 36.0, 24.0 apart, at
            // z -189.0, where the ground lies 189 x 12 / 128 = 17.71875 down.
            set32(positionX, (24 * static_cast<int32_t>(i) - 36) * 0x10000);
            set32(positionY, -0x11B800);
            set32(positionZ, -189 * 0x10000);
        } else {
            set32(positionX, (static_cast<int32_t>(i) - 2) * 0x80000);
            set32(positionY, 0);
            set32(positionZ, 0x40000);
        }
        set32(lowerPositionY, -0x60000);
        set32(collisionRadius, 0x80000);
        set32(collisionHeight, 0xE0000);
        set32(rideHeight, 0x40000);
        set32(pivotHeight, 0xC0000);
        // Down the slope (+z), or down the cartridge's corridor (-z).
        memory_.set_u16(r + heading, course_ == Course::Cartridge ? 0 : 2048);
        set32(gravity, 0x4000);
        set32(tuningSlot2, 0x6000);
        set32(tuningSlot3, 0x40);
        set32(tuningSlot5, 0x100);
        set32(tuningSlot6, 0x80);
        set32(tuningSlot4, 0x2000);
        set32(tuningSlot7, 0x400);
        set32(tuningSlot8, 0x400);
        set32(baseMaxSpeed, 0x60000 + 0x4000 * static_cast<int32_t>(i));
        set32(maxSpeed, 0x60000);
        memory_.set_u16(r + carveFactor, 63);
        memory_.set_u8(r + cpuTrickMask, 0x1F);
    }

    Course course_;
    phc::test::GuestRdram memory_;
    phc::continuation::Execution execution_;
    std::vector<uint8_t> start_;
    int frames_ = 0;
    uint32_t seen_ = 0;  // bit m: some racer was in mode m
};

void runRaceFrames(benchmark::State& state, Course course) {
    RaceFrame race(course);
    state.counters["flew_a_trick"] = race.flewATrick() ? 1 : 0;
    if (!race.ridesJumpsAndFlies()) {
        state.SkipWithError("the racers did not ride, jump and fly");
        return;
    }
    const uint64_t before = phc::bench::allocations();
    for (auto _ : state) {
        race.frame();
        benchmark::ClobberMemory();
    }
    state.counters["allocations_per_frame"] =
        static_cast<double>(phc::bench::allocations() - before) / static_cast<double>(state.iterations());
}

void BM_RaceFrameOfFourRacers(benchmark::State& state) { runRaceFrames(state, Course::Slope); }
BENCHMARK(BM_RaceFrameOfFourRacers)->Unit(benchmark::kMicrosecond);

void BM_RaceFrameOfFourRacersOnTheCartridgeCourse(benchmark::State& state) { runRaceFrames(state, Course::Cartridge); }
BENCHMARK(BM_RaceFrameOfFourRacersOnTheCartridgeCourse)->Unit(benchmark::kMicrosecond);

}  // namespace
