// Item and hit effects: host time of the race's passes after the racers. The
// camera pass of four viewports: cameras 0 and 1 following their racers,
// camera 2 chasing with the other racers around it, camera 3 gliding to the
// course's start point, each ending in its look-at transform, as one
// updateRaceCameras call of a race frame. And one race frame of the item and
// hit effects with the pool as full as race layout 1 allows: the callback
// task pass over the 76 kind-5 effects (hit sprites, launch flashes, break
// fragments, sparkles, burst text, spark bursts and the texture effects task
// that draws them), the 24 item projectiles of the four owners' quotas with
// their target searches over a flat course, and the kind-0 records filled
// with trail puffs and item-steal trails, then their draws in four viewports; the effects that end
// are spawned again, as a race keeps making them. Also the action effects:
// speed fans on all four racers (restarted as they are tossed off, with their
// expired fans), and a racer sparkle, three ghosts and a forward action
// started again every 400 frames. The model trails of every racer (racer 0's
// heavy-knockdown trail, racer 1's single trail, racer 2's spin-hit
// transition, racer 3's stun icons, the single trail started again), the
// course's thrown-trail obstacle sweeping and throwing near camera 0, and
// course 6's decorations: its placed intro meshes and its three intro
// billboards. Integer-only; the counters report the allocations the passes
// made (0 expected).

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
#include "game/kernel/AssetLoading.h"
#include "game/kernel/AssetTableSprites.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/course/CourseObjects.h"
#include "game/race/flow/RaceIntroActors.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"
#include "game/race/items/ItemModelTrails.h"
#include "game/race/racer/RacerServices.h"
#include "tests/fixtures/CourseMeshBuilder.h"
#include "tests/fixtures/GuestRdram.h"

namespace {

using namespace phc::guest;

constexpr uint32_t kStack = 0x80300000;
constexpr int32_t kUnit = 0x10000;

// The sine and arctangent tables and the identity template, as the ROM holds
// them.
void writeMathTables(uint8_t* rdram) {
    for (uint32_t i = 0; i < 4096; ++i) {
        const double s = std::round(32767.0 * std::sin(2.0 * std::numbers::pi * i / 4096.0));
        store_u16(rdram, game::kSineTableAddress + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(s)));
    }
    for (uint32_t i = 0; i <= 640; ++i) {
        const double a = std::round(std::atan(i / 640.0) * 4096.0 / (2.0 * std::numbers::pi));
        store_u16(rdram, game::kArctangentTableAddress + 2 * i, static_cast<uint16_t>(a));
    }
    for (uint32_t word = 0; word < 8; ++word) {
        store_u32(rdram, game::kFixedTransformTemplateAddress + 4 * word,
                  word == 0 || word == 2 || word == 4 ? 0x10000000u : 0u);
    }
}

void doNothing(uint8_t*, relux_context*) {}

// Guest memory with the tables.
uint8_t* reserveGuestMemory() {
    void* memory =
        mmap(nullptr, kUsableSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) {
        throw std::runtime_error("cannot reserve guest memory");
    }
    auto* rdram = static_cast<uint8_t*>(memory);
    writeMathTables(rdram);
    return rdram;
}

// The functions of folder `Folder` found at their addresses.
template <int Folder>
void exposeFolder() {
    for (const game::detail::FunctionRow& row : game::detail::FolderTable<Folder>::rows()) {
        phc::continuation::add_test_function_address(row.address, row.func);
    }
}

class CameraPass {
public:
    CameraPass() {
        rdram_ = reserveGuestMemory();
        execution_.frames.reserve(16);
        exposeFolder<24>();
        for (uint32_t slot = 0; slot < 9; ++slot) {
            store_u16(rdram_, game::raceChaseCameraAngleOffsets + 2 * slot, static_cast<uint16_t>(0x100 * slot));
        }
        for (uint32_t i = 0; i < 8; ++i) {
            store_u8(rdram_, game::raceChaseCameraSectorOrder + i, static_cast<uint8_t>((3 * i) & 7));
        }
        store(rdram_, game::raceCourseRecordTable + game::kRaceCourseStartCameraPoint, 0x1000000);
        store(rdram_, game::raceSession + game::race_session::activeRacerCount, 4);
        const uint32_t updates[4] = {game::addr::initRaceCameraFollowPlayer, game::addr::initRaceCameraFollowPlayer,
                                     game::addr::initRaceCameraChase, game::addr::initRaceCameraCourseStart};
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t racer = game::racePlayerRecord(i);
            // Close together, so the chase finds occupied sectors; riding
            // on course objects, so no course mesh is read.
            store(rdram_, racer + game::race_player::positionX, static_cast<uint32_t>(20 * kUnit * int32_t(i)));
            store(rdram_, racer + game::race_player::positionZ, static_cast<uint32_t>(-15 * kUnit * int32_t(i)));
            store(rdram_, racer + game::race_player::stateFlags, game::race_player_flag::onCourseObject);
            const uint32_t camera = game::raceCameraRecord(i);
            store(rdram_, camera + game::race_camera::index, static_cast<uint16_t>(i));
            store(rdram_, camera + game::race_camera::updateFunction, updates[i]);
        }
        frame(0);
    }
    ~CameraPass() { munmap(rdram_, kUsableSize); }

    // One race frame's camera pass, with the racers moved on by `step`.
    void frame(int step) {
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t racer = game::racePlayerRecord(i);
            const uint32_t z = load_as<uint32_t>(rdram_, racer + game::race_player::positionZ) - 0x40000u;
            store(rdram_, racer + game::race_player::positionZ, z);
            store(rdram_, racer + game::race_player::projectedPosition.z, z);
            store(rdram_, racer + game::race_player::heading, static_cast<uint16_t>(step * 7));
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

// One race frame of the item and hit effects in four viewports.
class EffectsFrame {
public:
    EffectsFrame() {
        rdram_ = memory_.rdram();
        writeMathTables(rdram_);
        execution_.frames.reserve(16);
        exposeFolder<1>();
        exposeFolder<26>();
        exposeFolder<28>();
        // The mesh actor's init writes its matrices back from the data cache.
        phc::continuation::bind_hle_routine("osWritebackDCache_relux", &doNothing);
        game::initRelocatableHeap(rdram_);
        game::initMenuAssetHandles(rdram_);
        game::allocRenderCallbackScratchBuffer(rdram_);
        game::allocMenuRenderScratchBuffers(rdram_);
        game::initCallbackTaskScheduler(rdram_, 1);
        // Sprite tables of 100 entries of 32 x 32 texels in slots 28 to 31,
        // the effect models in 10 and 11.
        for (const uint32_t slot : {28u, 29u, 30u, 31u}) {
            const int16_t handle = game::allocRelocatableHeapBlock(rdram_, 0x1000 + 100 * 512);
            game::setAssetHandle(rdram_, slot, handle);
            const uint32_t table = game::getRelocatableHeapBlockBase(rdram_, handle);
            store(rdram_, table + game::asset_table::entryCount, 100);
            for (uint16_t i = 0; i < 100; ++i) {
                store_u32(rdram_, game::assetTableEntry(table, i), 0x1000 + 512u * i);
                store(rdram_, game::assetTableEntry(table, i) + game::asset_table::entry::palette, i);
                store(rdram_, game::assetTableEntry(table, i) + game::asset_table::entry::width, 32);
                store(rdram_, game::assetTableEntry(table, i) + game::asset_table::entry::height, 32);
            }
        }
        for (const uint32_t slot : {10u, 11u}) {
            game::setAssetHandle(rdram_, slot, game::allocRelocatableHeapBlock(rdram_, 0x4000));
        }
        store(rdram_, game::viewRotationMatrix, 0x80250000);
        store(rdram_, game::raceItemEffectTypeTables, 0x80251000);  // course 0: type 0 on every surface
        for (uint32_t v = 0; v < 4; ++v) {
            store_u8(rdram_, game::viewports + game::kViewportSize * v, 1);
            // Cameras spread along x: each sees the effects within its range.
            const uint32_t eye =
                game::raceCameraRecord(v) + game::race_camera::viewTransform + game::kFixedTransformTranslationOffset;
            store_u32(rdram_, eye, static_cast<uint32_t>(-1500 * kUnit * static_cast<int32_t>(v)));
        }
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t racer = game::racePlayerRecord(i);
            store(rdram_, racer + game::race_player::racerIndex, static_cast<uint16_t>(i));
            store(rdram_, racer + game::race_player::isRacing, 1);
            store(rdram_, racer + game::race_player::positionX, static_cast<uint32_t>(1000 * kUnit * int32_t(i)));
            store(rdram_, racer + game::race_player::drawPosition.x, static_cast<uint32_t>(1000 * kUnit * int32_t(i)));
            store(rdram_, racer + game::race_player::collisionRadius, 8 * kUnit);
            store(rdram_, racer + game::race_player::collisionHeight, 12 * kUnit);
            // Each keeps an item-steal trail and its model trail's flag.
            store(rdram_, racer + game::race_player::stateFlags, 0x00100000 | kTrailFlags[i]);
            for (const uint32_t part : {0x094u, 0x0B4u, 0x174u}) {  // parts 0, 1 and 7
                game::initFixedTransform(rdram_, racer + part);
            }
        }
        // A flat open course for the projectiles' flight.
        phc::test::CourseMeshBuilder mesh;
        auto& open = mesh.at(mesh.cell(-8000, -8000, 8000, 8000));
        open.back = open.next = open.sideBD = open.sideAC = 0;
        mesh.block_address = 0x80400000;
        mesh.heap_handle = 60;
        mesh.install(memory_);
        // The forward action's script: 9 grounded frames, a bounce, one steal
        // frame and the fly-away.
        const uint16_t script[] = {8, 0, 1, 40, 0x0002, 2, 0x8000, 0x0001, 3};
        for (uint32_t i = 0; i < 9; ++i) {
            store_u16(rdram_, game::raceForwardActionScript + 2 * i, script[i]);
        }
        store(rdram_, game::raceSession + game::race_session::activeRacerCount, 4);
        for (uint32_t p = 0; p < 4; ++p) {
            store_u8(rdram_, game::raceRankOrder + p, static_cast<uint8_t>(p));
        }
        game::createCallbackTask(rdram_, game::addr::initRaceItemTextureEffects, 5, 110);
        // The model trails that last, the obstacle between racers 0 and 1
        // and course 6's decorations.
        game::createCallbackTaskWithUserIdPreservingArgs(rdram_, game::addr::initRaceUiHeavyKnockdownTrailEffect, 0, 60,
                                                         0);
        game::createCallbackTaskWithUserIdPreservingArgs(rdram_, game::addr::initRaceUiSpinHitTransitionEffect, 0, 60,
                                                         2);
        game::spawnRaceUiStunOrbitingIcons(rdram_, 3);
        game::spawnRaceUiThrownTrailObstacle(rdram_, 0, 500 * kUnit, -200 * kUnit, 2800);
        writeCourse6Decorations();
        for (uint32_t i = 0; i < 4; ++i) {
            game::createCallbackTaskWithUserIdPreservingArgs(rdram_, game::addr::initRaceUiItemStealTrailEffect, 0, 100,
                                                             i);
        }
        topUp();
    }
    ~EffectsFrame() = default;

    // Spawns effects until the kind-5 and kind-0 quotas are used up.
    void topUp() {
        if (actionFrames_++ % 400 == 0) {
            game::spawnRacePlayerSparkleEffect(rdram_, 1);
            game::spawnGhostSlowdownTargets(rdram_, 0);
            game::createCallbackTaskWithUserIdPreservingArgs(rdram_, game::addr::initForwardActionProjectileEffect, 0,
                                                             3, 2);
        }
        // The single trail lives at most 59 drawn frames: it is started
        // again once its task has gone.
        if (singleTrail_ == 0 ||
            load(rdram_, singleTrail_ + game::callback_task::callback) != game::addr::updateRaceUiSingleTrailEffect) {
            singleTrail_ = game::createCallbackTaskWithUserIdPreservingArgs(
                rdram_, game::addr::initRaceUiSingleTrailEffect, 0, 60, 1);
        }
        for (uint32_t n = 0;; ++n) {
            const auto at = static_cast<uint32_t>(kUnit * static_cast<int32_t>(n % 64) * 40);
            if (spawnProjectile(n)) {
                continue;
            }
            if (load(rdram_, game::callbackTaskKindFreeCounter(5)) != 0) {
                spawnKind5(n, at);
            } else if (load(rdram_, game::callbackTaskKindFreeCounter(0)) != 0) {
                game::spawnRaceItemProjectileTrailEffect(rdram_, static_cast<int32_t>(at), 0, 0,
                                                         static_cast<uint8_t>(n % 6));
            } else {
                return;
            }
        }
    }

    void frame() {
        game::resetRenderScratchAllocator(rdram_);
        game::resetRenderCallbackQueues(rdram_);
        const uint32_t record = game::framebufferRenderTask(0);
        game::selectMenuRenderScratchBuffer(rdram_, 0);
        store(rdram_, game::frameWorkArea, record + 0x68);
        store(rdram_, game::displayListCursor, record + game::render_task::displayList);
        run(game::fn::updateCallbackTasks, 0);
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t racer = game::racePlayerRecord(i);
            if (load(rdram_, racer + game::race_player::speedFan + game::race_player_speed_fan::state) == 0) {
                game::startSpeedFanEffect(rdram_, racer);
            }
            game::updateSpeedFanEffect(rdram_, racer);
        }
        for (uint32_t v = 0; v < 4; ++v) {
            store(rdram_, game::currentViewportIndex, static_cast<uint8_t>(v));
            store(rdram_, game::firstViewportPending, v == 0 ? 1 : 0);
            for (uint32_t layer = 0; layer < 8; ++layer) {
                run(game::fn::runRenderCallbacks, game::sceneLayerRenderQueue(layer));
            }
            run(game::fn::runRenderCallbacks, game::viewportOverlayRenderQueue);
        }
        topUp();
    }

    // The bytes of commands the last frame wrote, and the live tasks.
    uint32_t commandBytes() const {
        return load(rdram_, game::displayListCursor) -
               (game::framebufferRenderTask(0) + game::render_task::displayList);
    }
    uint32_t liveTasks() const { return game::kCallbackTaskCount - load(rdram_, game::callbackTaskFreeTotal); }
    // The live tasks whose callback is one of `callbacks`.
    uint32_t tasksWith(std::initializer_list<uint32_t> callbacks) const {
        uint32_t n = 0;
        for (uint32_t i = 0; i < game::kCallbackTaskCount; ++i) {
            const uint32_t task = game::callbackTaskRecord(i);
            if (load_as<uint16_t>(rdram_, task + game::callback_task::inUse) == 0) {
                continue;
            }
            for (const uint32_t callback : callbacks) {
                n += load(rdram_, task + game::callback_task::callback) == callback ? 1 : 0;
            }
        }
        return n;
    }

private:
    // Racer i's model trail flag: heavy knockdown, single trail, spin-hit,
    // stun (the first two also keep it out of the projectiles' searches).
    static constexpr uint32_t kTrailFlags[4] = {0x00400000, 0x00002000, 0x00800000, 0x00010000};

    // Course 6's intro meshes, 32 placed along the cameras' line, models 0
    // to 4, and its three intro billboards; their actors as the course
    // set-up creates them.
    void writeCourse6Decorations() {
        constexpr uint32_t kVertexTable = 0x80260000, kMeshList = 0x80261000;
        store(rdram_, game::raceSession + game::race_session::courseId, 6);
        store_u32(rdram_, game::raceIntroMeshVertexTables + 4 * 6, kVertexTable);
        store_u32(rdram_, game::raceIntroMeshPlacementLists + 4 * 6, kMeshList);
        for (uint32_t i = 0; i < 32; ++i) {
            const uint32_t at = kMeshList + game::race_intro_placement::stride * i;
            store(rdram_, at + game::race_intro_placement::model, static_cast<uint8_t>(i % 5));
            store(rdram_, at + game::race_intro_placement::position.x,
                  static_cast<uint32_t>(-150 * kUnit * static_cast<int32_t>(i)));
            store(rdram_, at + game::race_intro_placement::position.z, static_cast<uint32_t>(-100 * kUnit));
        }
        store_u8(rdram_, kMeshList + game::race_intro_placement::stride * 32, 0xFF);
        for (uint32_t b = 0; b < 3; ++b) {
            store_u32(rdram_, game::raceIntroBillboardSpawnPoints + 12 * b,
                      static_cast<uint32_t>(-700 * kUnit * static_cast<int32_t>(b)));
        }
        game::createCallbackTask(rdram_, game::addr::initRaceIntroModelMeshes, 0, 100);
        for (uint32_t b = 0; b < 3; ++b) {
            game::createCallbackTaskWithUserIdPreservingArgs(rdram_, game::addr::initRaceIntroBillboard, 0, 100, b);
        }
    }

    // One item projectile of each owner's quota (kinds 1 to 4, six each): the
    // homing, bouncing, area-blast and shield kinds launched from the owner.
    bool spawnProjectile(uint32_t n) {
        static constexpr uint32_t kInits[6] = {
            game::addr::initWideHomingItemProjectile,       game::addr::initLongRangeHomingItemProjectile,
            game::addr::initCloseRangeHomingItemProjectile, game::addr::initBouncingItemProjectile,
            game::addr::initAreaBlastItemProjectile,        game::addr::initShieldProjectile};
        for (uint32_t owner = 0; owner < 4; ++owner) {
            if (load(rdram_, game::callbackTaskKindFreeCounter(owner + 1)) != 0) {
                return game::createCallbackTaskWithUserIdPreservingArgs(rdram_, kInits[n % 6], owner + 1, 60, owner) !=
                       0;
            }
        }
        return false;
    }

    // One kind-5 effect of the seven the frame mixes.
    void spawnKind5(uint32_t n, uint32_t at) {
        static constexpr uint32_t kInits[7] = {game::addr::initRacePlayerHitEffect,
                                               game::addr::initRacePlayerShockEffect,
                                               game::addr::initRaceItemBreakParticle,
                                               game::addr::initRacePlayerRecoverySparkle,
                                               game::addr::initRacePlayerYellowTrickSparkles,
                                               game::addr::initRaceUiBurstTextParticle,
                                               game::addr::initRaceItemSparkBurst};
        const uint32_t kind = n % 7;
        const uint32_t task =
            game::createCallbackTaskWithUserIdPreservingArgs(rdram_, kInits[kind], 5, 50, kind == 5 ? n & 7 : n & 3);
        if (task == 0) {
            return;
        }
        if (kind == 0) {
            store(rdram_, task + game::race_player_hit_effect::anchor, 1);
            store(rdram_, task + game::race_player_hit_effect::position.x, at);
        } else if (kind == 2) {
            store(rdram_, task + game::callback_task::userId, 0);
            store(rdram_, task + game::race_item_break_particle::racerIndex, static_cast<uint8_t>(n & 3));
            store(rdram_, task + game::race_item_break_particle::particleIndex, static_cast<uint8_t>(n & 15));
        } else if (kind == 5) {
            store(rdram_, task + game::race_ui_burst_text_particle::variant, static_cast<uint8_t>(n & 1));
            store(rdram_, task + game::race_ui_burst_text_particle::position.x, at);
        } else if (kind == 6) {
            store(rdram_, task + game::race_item_spark_burst::sequence, game::raceSparkBurstSlowSequence);
            store(rdram_, task + game::race_item_spark_burst::particle0, at);
            store(rdram_, task + game::race_item_spark_burst::particle1, at);
        }
    }
    void run(phc::continuation::FunctionId id, uint32_t a0) {
        execution_.context = {};
        execution_.context.r[sp] = sign_extend32(kStack);
        execution_.context.r[a0Register] = sign_extend32(a0);
        execution_.started = 0;
        execution_.finished = 0;
        phc::continuation::run_execution(rdram_, execution_, id);
    }
    static constexpr unsigned a0Register = phc::guest::a0;

    phc::test::GuestRdram memory_;
    uint8_t* rdram_ = nullptr;
    phc::continuation::Execution execution_;
    uint32_t actionFrames_ = 0;
    uint32_t singleTrail_ = 0;
};

void BM_ItemEffectsFrameOfFourViewports(benchmark::State& state) {
    EffectsFrame frame;
    frame.frame();
    const uint64_t before = phc::bench::allocations();
    for (auto _ : state) {
        frame.frame();
        benchmark::ClobberMemory();
    }
    state.counters["allocations_per_frame"] =
        static_cast<double>(phc::bench::allocations() - before) / static_cast<double>(state.iterations());
    state.counters["display_list_bytes"] = frame.commandBytes();
    state.counters["live_tasks"] = frame.liveTasks();
    // What the frame keeps alive besides the pool's effects: the model trails
    // and the obstacle (at most 7), and course 6's decorations (4).
    state.counters["trail_tasks"] =
        frame.tasksWith({game::addr::updateRaceUiHeavyKnockdownTrailEffect, game::addr::updateRaceUiSingleTrailEffect,
                         game::addr::updateRaceUiSpinHitTransitionEffect, game::addr::updateRaceUiStunOrbitingIcon,
                         game::addr::updateRaceUiThrownTrailObstacle});
    state.counters["decoration_tasks"] =
        frame.tasksWith({game::addr::enqueueDrawRaceIntroModelMeshes, game::addr::waitRaceIntroBillboardSpawn,
                         game::addr::updateRaceIntroBillboard});
}
BENCHMARK(BM_ItemEffectsFrameOfFourViewports)->Unit(benchmark::kMicrosecond);

}  // namespace
