// One heavy game frame of the kernel on the continuation runtime, over the
// scripted OS side the kernel tests use: all 216 callback tasks live, each
// queueing a draw callback that draws a sprite of a loaded image table (the
// callbacks spread over every render queue), four race viewports, then the
// render scheduler assembles the frame's display list and posts its frame and
// clear tasks to the graphics task queue. The race HUD of a four-player race
// runs in the same frame: updateRaceHud queues the panels of the four viewports
// and the course progress meter. The console's budget for a frame is 33 ms; the
// host should stay far under 1 ms.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>

#include "execution/continuation/Continuation.h"
#include "game/frame/GameFunctionIds.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RcpScheduler.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/hud/RaceHudMemoryMap.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/fixtures/ScriptedGame.h"
#include "tests/game/kernel/KernelHarness.h"

namespace {

using phc::guest::load_u32;
namespace op = phc::test::op;

constexpr uint32_t kGraphicsTaskQueue = game::scheduler + game::scheduler_record::graphicsTaskQueue;
constexpr uint32_t kTableSlot = 7;
constexpr uint32_t kStack = 0x80300000;

// Every render queue head a draw callback can go to.
constexpr uint32_t kQueues[] = {
    game::preViewportRenderQueue,      game::viewportBackgroundRenderQueue, game::screenTextRenderQueue,
    game::screenOverlayRenderQueue,    game::viewportOverlayRenderQueue,    game::viewportTextRenderQueue,
    game::sceneLayerRenderQueues + 0,  game::sceneLayerRenderQueues + 12,   game::sceneLayerRenderQueues + 24,
    game::sceneLayerRenderQueues + 36, game::sceneLayerRenderQueues + 48,   game::sceneLayerRenderQueues + 60,
    game::sceneLayerRenderQueues + 72, game::sceneLayerRenderQueues + 84,   game::farSceneRenderQueue,
};

class HeavyFrame {
public:
    HeavyFrame() {
        uint8_t* ram = rdram();
        game::initRelocatableHeap(ram);
        game::allocRenderCallbackScratchBuffer(ram);
        game::allocMenuRenderScratchBuffers(ram);
        game::initGameTaskScheduler(ram);
        kernel.os.create_queue(kGraphicsTaskQueue, kGraphicsTaskQueue + 0x18, 16);
        kernel.call(game::fn::initFramebufferRenderTaskState);

        // An image table of one 16 x 8 entry, as a screen loads it.
        game::setAssetHandle(ram, kTableSlot, game::allocRelocatableHeapBlock(ram, 0x200));
        kernel.memory.set_words(table(), {0, 1, 0x100, 0x00001008});

        // Four race viewports, a quarter of the screen each.
        for (uint32_t i = 0; i < 4; ++i) {
            game::configureRaceViewport(ram, {i, 80 + 160 * static_cast<int32_t>(i % 2),
                                              60 + 120 * static_cast<int32_t>(i / 2), 160, 120, 320, 240, 4.0f / 3.0f});
        }

        const uint32_t draw = phc::test::ScriptedGame::expose(phc::test::ScriptedGame::define(
            "drawBenchSprite", {op::run([](uint8_t* memory, relux_context* ctx, phc::continuation::Frame&) {
                                    const uint32_t task = phc::guest::low32(ctx->r[phc::guest::a0]);
                                    ctx->r[phc::guest::a0] = static_cast<uint64_t>((task >> 4) & 0xFF);
                                    ctx->r[phc::guest::a1] = static_cast<uint64_t>((task >> 2) & 0x7F);
                                    ctx->r[phc::guest::a2] =
                                        phc::guest::sign_extend32(game::getRelocatableHeapBlockBase(
                                            memory, game::getAssetHandle(memory, kTableSlot)));
                                    ctx->r[phc::guest::a3] = 0;
                                }),
                                op::call(game::fn::drawAssetTableSprite), op::ret()}));
        const uint32_t widget = phc::test::ScriptedGame::expose(phc::test::ScriptedGame::define(
            "updateBenchWidget", {op::run([draw](uint8_t* memory, relux_context* ctx, phc::continuation::Frame&) {
                                      const uint32_t task = phc::guest::low32(ctx->r[phc::guest::a0]);
                                      const uint32_t index = (task - game::callbackTaskPool) / game::kCallbackTaskSize;
                                      game::addRenderCallback(memory, kQueues[index % std::size(kQueues)], draw, task);
                                  }),
                                  op::ret()}));
        setUpFourPlayerHud();

        game::initCallbackTaskScheduler(ram, 0);
        uint32_t live = 0;
        for (uint32_t kind = 0; kind < game::kCallbackTaskKindCount; ++kind) {
            while (game::createCallbackTask(ram, widget, kind, 100 + live) != 0) {
                ++live;
            }
        }
        if (live != game::kCallbackTaskCount) {
            throw std::runtime_error("the callback task pool did not fill");
        }
    }

    uint8_t* rdram() { return kernel.rdram(); }

    // One frame: the task pass, then the render scheduler's submission. Returns
    // the frame task's display-list size.
    uint32_t frame() {
        uint8_t* ram = rdram();
        game::resetRenderScratchAllocator(ram);
        game::resetRenderCallbackQueues(ram);
        run(game::fn::updateCallbackTasks);
        run(game::fn::updateRaceHud);
        const uint32_t record = game::framebufferRenderTask(load(ram, game::renderTaskIndex));
        run(game::fn::updateFramebufferRenderScheduler);
        // The graphics side takes both tasks and reports them done.
        kernel.os.create_queue(kGraphicsTaskQueue, kGraphicsTaskQueue + 0x18, 16);
        for (uint32_t i = 0; i < 2; ++i)
            kernel.memory.set_u8(game::framebufferRenderTask(i) + 0x66, 0);
        kernel.memory.set_u8(game::freeRenderTaskCount, 2);
        return load_u32(ram, record + 0x44);
    }

private:
    // The HUD's sheets, the number formats and tables it reads, four racers
    // with items, coins and places, and the HUD's callbacks findable by address.
    void setUpFourPlayerHud() {
        uint8_t* ram = rdram();
        for (const auto& row : game::detail::FolderTable<25>::rows()) {
            phc::continuation::add_test_function_address(row.address, row.func);
        }
        std::vector<menu_test::FrameSpec> images(150, menu_test::FrameSpec{8, 8, 0});
        const std::vector<uint16_t> colours = menu_test::distinctPalette(1);
        menu_test::placeInSlot(ram, game::kRaceHudAssetSlot, menu_test::sheetBytes(images, colours));
        menu_test::placeInSlot(ram, game::kRaceAssetSlot, menu_test::sheetBytes(images, colours));
        menu_test::placeInSlot(ram, 6, menu_test::sheetBytes({{64, 64, 0}}, colours));
        const auto text = [&](uint32_t address, const char* value) {
            for (uint32_t i = 0;; ++i) {
                phc::guest::store_u8(ram, address + i, static_cast<uint8_t>(value[i]));
                if (value[i] == 0)
                    break;
            }
        };
        text(game::race_hud_data::multiplayerCoinFormat, "%d");
        for (uint32_t kind = 0; kind < 8; ++kind) {
            phc::guest::store_u8(ram, game::race_hud_data::itemSlotAIconTable + kind, static_cast<uint8_t>(100 + kind));
            phc::guest::store_u8(ram, game::race_hud_data::itemSlotBIconTable + kind, static_cast<uint8_t>(120 + kind));
        }
        for (uint32_t i = 0; i < 36; ++i) {
            phc::guest::store_u16(ram, game::race_hud_data::progressMeterIconTable + 2 * i,
                                  static_cast<uint16_t>(81 + i));
        }
        phc::guest::store(ram, game::race_hud_data::courseProgressTable, 100);
        phc::guest::store(ram, game::raceSession + game::race_session::playerCount, 4);
        phc::guest::store(ram, game::raceSession + game::race_session::lapTotal, 3);
        phc::guest::store(ram, game::raceSession + game::race_session::hudLayout,
                          static_cast<uint16_t>(game::RaceHudLayout::FourPlayer));
        for (uint32_t r = 0; r < 4; ++r) {
            const uint32_t racer = game::racePlayerRecord(r);
            phc::guest::store(ram, racer + game::race_player::secondScore, 123 * r);
            phc::guest::store(ram, racer + game::race_player::rank, static_cast<uint8_t>(3 - r));
            phc::guest::store(ram, racer + game::race_player::heldItemKind, 1);
            phc::guest::store(ram, racer + game::race_player::heldItemCount, 1);
            phc::guest::store(ram, racer + game::race_player::heldActionKind, 2);
            phc::guest::store(ram, racer + game::race_player::surfaceHint, static_cast<uint16_t>(20 * r));
        }
    }

    static uint8_t load_u8(const uint8_t* ram, uint32_t address) { return phc::guest::load_u8(ram, address); }
    void run(phc::continuation::FunctionId function) {
        phc::continuation::Execution execution;
        execution.context.r[phc::guest::sp] = phc::guest::sign_extend32(kStack);
        phc::continuation::run_execution(rdram(), execution, function);
    }
    uint32_t table() { return game::getRelocatableHeapBlockBase(rdram(), game::getAssetHandle(rdram(), kTableSlot)); }

    phc::test::KernelHarness kernel;
};

void BM_HeavyGameFrame(benchmark::State& state) {
    HeavyFrame world;
    uint32_t bytes = 0;
    for (auto _ : state) {
        bytes = world.frame();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["display_list_bytes"] = bytes;
    state.counters["callback_tasks"] = game::kCallbackTaskCount;
}
BENCHMARK(BM_HeavyGameFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
