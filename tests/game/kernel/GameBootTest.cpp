// The game's boot and its game thread on the runtime over the scripted OS:
// the threads and queues the boot sets up, the frame pacing on retrace
// notices, the order in which the game thread takes its messages, the reset
// handling after a pre-NMI notice, and the first frame on its way to the
// renderer.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "game/frame/GameFunctionIds.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/ControllerInput.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/FrameSubmission.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RcpScheduler.h"
#include "game/kernel/RenderCallbacks.h"
#include "tests/fixtures/ScriptedGame.h"
#include "tests/game/kernel/KernelDisplayLists.h"
#include "tests/game/kernel/KernelHarness.h"

namespace phc::test {
namespace {

constexpr uint32_t kGameThread = 2;
constexpr uint32_t kFrameTask0TypeWord = 0x80124908 + 0x64;

uint32_t count_sent(const ScriptedOs& os, uint32_t queue, uint32_t message) {
    const auto& sent = os.sent();
    return static_cast<uint32_t>(std::count_if(sent.begin(), sent.end(), [&](const ScriptedOs::Message& m) {
        return m.queue == queue && m.message == message;
    }));
}

uint32_t game_thread_receipts(const ScriptedOs& os, uint32_t queue) {
    const auto& received = os.received();
    return static_cast<uint32_t>(std::count_if(received.begin(), received.end(), [&](const ScriptedOs::Message& m) {
        return m.thread == kGameThread && m.queue == queue;
    }));
}

TEST(GameBoot, BootStartsTheGameThreadsWithTheirPrioritiesStacksAndRecords) {
    KernelHarness kernel;
    kernel.boot();
    struct Expected {
        uint32_t id;
        uint32_t record;
        uint32_t entry;
        uint32_t stack;
        int32_t priority;
    };
    const Expected expected[] = {
        {1, game::bootThreadRecord, game::addr::bootThreadMain, 0x80324480, 0},
        {2, game::gameThreadRecord, game::addr::gameThreadMain, 0x80328480, 10},
        {4, 0x800E29C8, game::addr::controllerSubsystemThreadMain, 0x800E4B78, 20},
        {5, 0x801244B0, game::addr::schedulerSwapBufferThreadMain, 0x8015A620, 100},
        {6, 0x80124300, game::addr::schedulerThreadMain, 0x80158620, 120},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.id);
        const ScriptedOs::Thread* thread = kernel.os.thread(e.id);
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(thread->record, e.record);
        EXPECT_EQ(thread->entry, e.entry);
        EXPECT_EQ(thread->stack_top, e.stack);
        EXPECT_EQ(thread->priority, e.priority);
        EXPECT_NE(thread->state, ScriptedOs::ThreadState::Finished);
    }
    // Thread 3 is the audio thread: without the audio microcode in the program
    // the sound manager leaves the music player, and so the thread, down.
    EXPECT_EQ(kernel.os.thread(3), nullptr);
    // The boot thread lowered itself and is the one that never runs again.
    const auto priorities = kernel.os.calls_of("osSetThreadPri");
    ASSERT_EQ(priorities.size(), 1u);
    EXPECT_EQ(priorities[0].thread, 1u);
    EXPECT_EQ(priorities[0].args, (std::vector<uint32_t>{0, 0}));
}

TEST(GameBoot, BringUpCreatesTheQueuesAndStartsTheSchedulerForTheTvType) {
    for (const auto& [tv, mode] : {std::pair{1u, 2u}, std::pair{0u, 30u}, std::pair{2u, 30u}}) {
        SCOPED_TRACE(tv);
        SyntheticGameData data;
        data.tv_type = tv;
        KernelHarness kernel(data);
        kernel.boot();
        const auto queues = kernel.os.calls_of("osCreateMesgQueue");
        ASSERT_GE(queues.size(), 4u);
        // The game thread's four queues come first, in this order.
        const std::vector<std::vector<uint32_t>> first_four = {
            {game::piReplyQueue, 0x80124010, 1},
            {game::schedulerClientQueue, 0x80124068, 2},
            {game::controllerDoneQueue, 0x80124088, 8},
            {game::renderDoneQueue, 0x80124030, 8},
        };
        for (size_t i = 0; i < first_four.size(); ++i) {
            EXPECT_EQ(queues[i].args, first_four[i]);
        }
        EXPECT_EQ(kernel.os.video_mode(), game::videoModeTable + 80 * mode);
        EXPECT_EQ(kernel.memory.u32(kernel.os.video_mode()), mode);
        // The game thread's client is the only one, linked to its client queue.
        EXPECT_EQ(kernel.memory.u32(game::scheduler + game::scheduler_record::clientListHead), game::gameThreadClient);
        EXPECT_EQ(kernel.memory.u32(game::gameThreadClient), 0u);
        EXPECT_EQ(kernel.memory.u32(game::gameThreadClient + 4), game::schedulerClientQueue);
        // The first game task: the start-up Controller Pak flow.
        const uint32_t task = game::firstGameTask(kernel.rdram());
        ASSERT_NE(task, 0u);
        EXPECT_EQ(kernel.memory.u32(task + game::game_task::slots), 0x80072C30u);
        EXPECT_EQ(kernel.memory.u8(task + game::game_task::priority), 100);
        EXPECT_EQ(kernel.memory.u8(task + game::game_task::id), 0);
        EXPECT_EQ(game::nextGameTask(kernel.rdram(), task), 0u);
        // The screen stays black until the first swap.
        EXPECT_TRUE(kernel.os.screen_black());
    }
}

TEST(GameBoot, EntryClearsTheZeroInitialisedDataAndNothingAroundIt) {
    KernelHarness kernel;
    kernel.memory.set_u32(0x800E29BC, 0x11111111);
    kernel.memory.set_u32(0x800E29C0, 0x22222222);
    kernel.memory.set_u32(0x8013CF00, 0x33333333);
    kernel.memory.set_u32(0x8016047C, 0x44444444);
    kernel.memory.set_u32(0x80160480, 0x55555555);
    kernel.os.run_startup(game::fn::relux_entrypoint);
    EXPECT_EQ(kernel.memory.u32(0x800E29BC), 0x11111111u);
    EXPECT_EQ(kernel.memory.u32(0x800E29C0), 0u);
    EXPECT_EQ(kernel.memory.u32(0x8013CF00), 0u);
    EXPECT_EQ(kernel.memory.u32(0x8016047C), 0u);
    EXPECT_EQ(kernel.memory.u32(0x80160480), 0x55555555u);
    // Main started the boot thread and returned: the start-up is over, with
    // only the boot thread created.
    ASSERT_NE(kernel.os.thread(1), nullptr);
    EXPECT_EQ(kernel.os.thread(2), nullptr);
}

TEST(GameBoot, ThreeRetraceNoticesRunExactlyTwoFrames) {
    KernelHarness kernel;
    kernel.boot();
    EXPECT_EQ(kernel.memory.s16(game::gameFrameCounter), 0);
    const int16_t frames_after[] = {1, 1, 2};
    for (int notice = 0; notice < 3; ++notice) {
        SCOPED_TRACE(notice);
        kernel.retrace();
        EXPECT_EQ(kernel.memory.s16(game::gameFrameCounter), frames_after[notice]);
        // Every notice updates the frame's starting retrace, the skipped half too.
        EXPECT_EQ(kernel.memory.u16(game::frameStartRetrace), notice + 1);
    }
    EXPECT_EQ(game_thread_receipts(kernel.os, game::schedulerClientQueue), 3u);
}

TEST(GameBoot, EveryFrameWithoutScreensStillRequestsAControllerRead) {
    KernelHarness kernel;
    kernel.boot();
    kernel.retraces(8);
    EXPECT_EQ(kernel.memory.s16(game::gameFrameCounter), 4);
    // One read per frame, each completed and copied before the next frame.
    EXPECT_EQ(count_sent(kernel.os, game::controllerRequestQueue, game::kControllerRead), 4u);
    EXPECT_EQ(kernel.os.calls_of("osContGetReadData").size(), 4u);
    EXPECT_EQ(game_thread_receipts(kernel.os, game::controllerDoneQueue), 4u);
    EXPECT_EQ(kernel.memory.u8(game::controllerReadPending), 0);
}

TEST(GameBoot, WithoutControllersAtStartNoReadIsEverRequested) {
    KernelHarness kernel({}, 0);
    kernel.boot();
    kernel.retraces(4);
    EXPECT_EQ(kernel.memory.s16(game::gameFrameCounter), 2);
    EXPECT_EQ(count_sent(kernel.os, game::controllerRequestQueue, game::kControllerRead), 0u);
}

TEST(GameBoot, RenderDoneAndControllerMessagesAreTakenBeforeARetrace) {
    KernelHarness kernel;
    kernel.boot();
    // Both frame records in flight, a controller read done with A held on
    // port 0, and a retrace notice: all waiting when the game thread polls.
    kernel.memory.set_u8(game::freeRenderTaskCount, 0);
    kernel.memory.set_u8(game::framebufferRenderTask(0) + game::render_task::busy, 1);
    kernel.memory.set_u8(game::framebufferRenderTask(1) + game::render_task::busy, 1);
    kernel.memory.set_u16(game::rawPadReads, 0x8000);
    kernel.memory.set_u8(game::rawPadReads + 4, 0);
    kernel.memory.set_u8(game::controllerReadPending, 1);
    kernel.os.clear_log();
    kernel.os.post(game::schedulerClientQueue, game::scheduler);
    kernel.os.post(game::controllerDoneQueue, game::controllerReadDoneMessage);
    kernel.os.post(game::renderDoneQueue, kFrameTask0TypeWord);
    kernel.os.run_until_idle();

    std::vector<uint32_t> order;
    for (const ScriptedOs::Message& m : kernel.os.received()) {
        if (m.thread == kGameThread)
            order.push_back(m.queue);
    }
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(std::vector<uint32_t>(order.begin(), order.begin() + 3),
              (std::vector<uint32_t>{game::renderDoneQueue, game::controllerDoneQueue, game::schedulerClientQueue}));
    // The frame saw both: it submitted into the record the type 5 freed, and
    // its input pass saw the copied read.
    EXPECT_EQ(kernel.memory.s16(game::gameFrameCounter), 1);
    EXPECT_EQ(count_sent(kernel.os, game::scheduler + game::scheduler_record::graphicsTaskQueue,
                         game::framebufferRenderTask(0)),
              1u);
    EXPECT_EQ(kernel.memory.u32(game::inputHeld), 0x8000u);
    EXPECT_EQ(kernel.memory.u32(game::inputPressed), 0x8000u);
}

TEST(GameBoot, AMessageOfAnUnknownTypeIsConsumedWithoutEffect) {
    KernelHarness kernel;
    kernel.boot();
    for (uint16_t type : {7, 2, 4, 8, 0, 10, 0xFFFF}) {
        SCOPED_TRACE(type);
        kernel.memory.set_u16(0x80300000, type);
        const uint8_t free_before = kernel.memory.u8(game::freeRenderTaskCount);
        kernel.os.post(game::renderDoneQueue, 0x80300000);
        kernel.os.run_until_idle();
        EXPECT_TRUE(kernel.os.queued(game::renderDoneQueue).empty());
        EXPECT_EQ(kernel.memory.u8(game::freeRenderTaskCount), free_before);
        EXPECT_EQ(kernel.memory.s16(game::gameFrameCounter), 0);
    }
    // The frame phase was not touched: the next notice runs a frame.
    kernel.retrace();
    EXPECT_EQ(kernel.memory.s16(game::gameFrameCounter), 1);
}

TEST(GameBoot, APreNmiNoticeEndsNormalFramesForGood) {
    KernelHarness kernel;
    kernel.os.set_motor_init_result(0, 0);  // a rumble pak in port 0
    kernel.boot();
    kernel.retraces(2);
    ASSERT_EQ(kernel.memory.s16(game::gameFrameCounter), 1);
    kernel.os.clear_log();
    kernel.os.fire_event(14);
    kernel.os.run_until_idle();

    // Fade out (on a music player that was never started), black, then three rounds of rumble
    // initialisation and service of the four ports.
    EXPECT_TRUE(kernel.os.screen_black());
    EXPECT_EQ(kernel.os.calls_of("osMotorInit").size(), 12u);
    std::vector<uint32_t> init_ports;
    for (const auto& call : kernel.os.calls_of("osMotorInit"))
        init_ports.push_back(call.args[2]);
    EXPECT_EQ(init_ports, (std::vector<uint32_t>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}));
    // Port 0's pak is ready: each service round stops its motor.
    EXPECT_EQ(kernel.os.calls_of("osMotorStop").size(), 3u);

    kernel.os.clear_log();
    kernel.retraces(6);
    // No game frame any more; every notice re-initialises and services rumble.
    EXPECT_EQ(kernel.memory.s16(game::gameFrameCounter), 1);
    EXPECT_EQ(kernel.os.calls_of("osMotorInit").size(), 24u);
    EXPECT_EQ(kernel.os.calls_of("osMotorStop").size(), 6u);
    EXPECT_EQ(count_sent(kernel.os, game::controllerRequestQueue, game::kControllerRead), 0u);
}

TEST(GameBoot, TheFirstFrameReachesTheRendererWithItsDisplayList) {
    KernelHarness kernel;
    kernel.os.copy_display_lists = true;
    std::vector<uint32_t> rendered;
    kernel.os.renderer = [&](uint8_t*, uint32_t task) { rendered.push_back(task); };
    kernel.boot();
    kernel.retrace();

    const uint32_t record = game::framebufferRenderTask(0);
    ASSERT_EQ(rendered, (std::vector<uint32_t>{record + 0x10}));
    const uint32_t framebuffer1 = 0x8038E800 + 153600;
    const Words expected = empty_frame(framebuffer1, true);
    ASSERT_EQ(kernel.os.rsp_tasks().size(), 1u);
    EXPECT_EQ(kernel.os.rsp_tasks()[0].display_list, expected);

    const uint32_t os_task = record + 0x10;
    const std::vector<uint32_t> task_words = {1,
                                              0,
                                              0x800B0DD0,
                                              0xD0,
                                              0x800B1CC0,
                                              0,
                                              0x800E21C0,
                                              0x800,
                                              0x80368C00,
                                              0x400,
                                              0x80360000,
                                              0x80368000,
                                              record + 0x620,
                                              static_cast<uint32_t>(expected.size() * 4),
                                              0x80368000,
                                              0xC00};
    for (uint32_t i = 0; i < task_words.size(); ++i) {
        EXPECT_EQ(kernel.memory.u32(os_task + 4 * i), task_words[i]) << "OSTask word " << i;
    }
    EXPECT_EQ(kernel.memory.u32(record + 0x08), 0x40u);  // swap after it
    EXPECT_EQ(kernel.memory.u32(record + 0x0C), framebuffer1);
    EXPECT_EQ(kernel.memory.u32(record + 0x50), game::renderDoneQueue);
    EXPECT_EQ(kernel.memory.u32(record + 0x54), kFrameTask0TypeWord);
    EXPECT_EQ(kernel.memory.s16(record + 0x58), 1 + 3);
    EXPECT_EQ(kernel.memory.u32(game::rdpResetPending), 0u);
}

TEST(GameBoot, TheFrameIsSwappedInThreeRetracesAfterItBeganAndTheClearTaskFollows) {
    KernelHarness kernel;
    kernel.os.copy_display_lists = true;
    kernel.boot();
    const uint32_t framebuffer1 = 0x8038E800 + 153600;
    const uint32_t framebuffer2 = 0x8038E800 + 2 * 153600;
    kernel.retrace();  // retrace 1: the first frame
    kernel.retrace();
    kernel.retrace();
    EXPECT_TRUE(kernel.os.calls_of("osViSwapBuffer").empty());
    EXPECT_TRUE(kernel.os.screen_black());
    kernel.retrace();  // retrace 4 = 1 + 3
    const auto swaps = kernel.os.calls_of("osViSwapBuffer");
    ASSERT_EQ(swaps.size(), 1u);
    EXPECT_EQ(swaps[0].args[0], framebuffer1);
    EXPECT_FALSE(kernel.os.screen_black());
    // The clear task of the next framebuffer ran after the frame task; the
    // frame of retrace 3 went out too, drawing into framebuffer 2.
    const auto& tasks = kernel.os.rsp_tasks();
    ASSERT_GE(tasks.size(), 2u);
    EXPECT_EQ(tasks[1].os_task, game::framebufferClearTask(1) + 0x10);
    EXPECT_EQ(tasks[1].display_list, clear_task(framebuffer2));
    // Blanking is only ended once.
    kernel.retraces(12);
    EXPECT_EQ(kernel.os.calls_of("osViBlack").size(), 2u);  // on at start, off at the first swap
}

TEST(GameBoot, FramesKeepReachingTheRendererInTheFramebufferCycle) {
    KernelHarness kernel;
    kernel.os.copy_display_lists = true;
    std::vector<uint32_t> framebuffers;
    kernel.os.renderer = [&](uint8_t* rdram, uint32_t task) {
        framebuffers.push_back(guest::load_u32(rdram, task - 0x10 + 0x0C));
    };
    kernel.boot();
    kernel.retraces(24);
    // Frame tasks and clear tasks alternate; the frames cycle 1, 2, 0 and each
    // clear task prepares the framebuffer the next frame draws into.
    ASSERT_GE(framebuffers.size(), 8u);
    for (size_t i = 0; i + 1 < framebuffers.size(); i += 2) {
        const uint32_t frame = (framebuffers[i] - 0x8038E800) / 153600;
        EXPECT_EQ(frame, (i / 2 + 1) % 3) << i;
        EXPECT_EQ((framebuffers[i + 1] - 0x8038E800) / 153600, (frame + 1) % 3) << i;
    }
    // Every frame after the first carries the two image commands instead of the reset.
    const Words later = kernel.os.rsp_tasks()[2].display_list;
    EXPECT_EQ(later, empty_frame(framebuffers[2], false));
}

// The stall of a starved machine, on the whole kernel: the VI showed one swap,
// then the game's threads, starved for a while, take a burst of retrace
// notices the VI sent meanwhile while it shows nothing new. On them the swap
// thread swaps twice and waits with the next clear task for the framebuffer on
// screen to go, and the game, running frames on the same notices, rebuilds
// that clear task's record for a later frame: its framebuffer is the one the
// swap thread swapped to last, which the VI then shows and keeps as next. The
// frames go on reaching the renderer (the swap thread no longer waits for it
// for ever).
TEST(GameBoot, FramesKeepReachingTheRendererAfterABurstOfLateRetraceNotices) {
    KernelHarness kernel;
    std::vector<uint32_t> framebuffers;
    kernel.os.renderer = [&](uint8_t* rdram, uint32_t task) {
        framebuffers.push_back(guest::load_u32(rdram, task - 0x10 + 0x0C));
    };
    kernel.boot();
    kernel.retraces(12);
    constexpr uint32_t kEventQueue = game::scheduler + game::scheduler_record::eventQueue;
    for (int notice = 0; notice < 24; ++notice) {
        kernel.os.post(kEventQueue, game::kRetraceEvent);
        kernel.os.run_until_idle();
    }
    const size_t before = framebuffers.size();
    kernel.retraces(24);
    // Twelve frames' worth of retraces: frame and clear tasks keep coming.
    EXPECT_GE(framebuffers.size(), before + 8);
}

// A game function for the test: runs `body` with its registers and returns.
uint32_t define_game_function(const std::string& name, std::function<void(uint8_t*, relux_context*)> body) {
    const auto id = ScriptedGame::define(
        name,
        {op::run([body](uint8_t* rdram, relux_context* ctx, continuation::Frame&) { body(rdram, ctx); }), op::ret()});
    return ScriptedGame::expose(id);
}

TEST(GameBoot, AWidgetsDrawCallbackReachesTheRendererInItsFramesDisplayList) {
    KernelHarness kernel;
    kernel.os.copy_display_lists = true;
    kernel.boot();

    // The widget's draw callback: a primitive colour that carries the frame
    // count the widget keeps in its user area.
    const uint32_t draw = define_game_function("drawWidget", [](uint8_t* rdram, relux_context* ctx) {
        const uint32_t task = guest::low32(ctx->r[guest::a0]);
        game::gfx::appendCommand(rdram, game::gfx::kSetPrimColor,
                                 0x11223300u | guest::load(rdram, task + game::callback_task::userArea));
    });
    // The widget: counts its frames and queues its draw callback on the screen overlay.
    const uint32_t widget = define_game_function("updateWidget", [draw](uint8_t* rdram, relux_context* ctx) {
        const uint32_t task = guest::low32(ctx->r[guest::a0]);
        const uint32_t frames = guest::load(rdram, task + game::callback_task::userArea) + 1;
        guest::store(rdram, task + game::callback_task::userArea, frames);
        game::addRenderCallback(rdram, game::screenOverlayRenderQueue, draw, task);
    });
    // The screen: a game task that runs the callback tasks every pass.
    const uint32_t screen = ScriptedGame::expose(
        ScriptedGame::define("updateScreen", {op::call(game::fn::updateCallbackTasks), op::ret()}));

    game::initCallbackTaskScheduler(kernel.rdram(), 0);
    ASSERT_NE(game::createCallbackTask(kernel.rdram(), widget, 0, 100), 0u);
    ASSERT_NE(game::createGameTask(kernel.rdram(), 7, screen, 50), 0u);
    kernel.retraces(8);  // four game frames, the first two of them drawn by now

    const uint32_t framebuffer1 = 0x8038E800 + 153600;
    const uint32_t framebuffer2 = 0x8038E800 + 2 * 153600;
    // The frame's body: the fixed start, the fog, then the screen overlay
    // group with the widget's command, then the fixed end.
    auto frame = [](uint32_t framebuffer, bool with_reset, uint32_t count) {
        Words list = frame_preamble();
        if (with_reset) {
            append(list, rdp_reset(framebuffer));
        } else {
            append(list, {0xFE000000, 0x80369000, 0xFF10013F, framebuffer});
        }
        append(list, {0xB9000002, 0});
        const Words body = empty_frame_body();
        list.insert(list.end(), body.begin(), body.begin() + 10);
        append(list, {0xED000000, 0x005003C0, 0x06000000, 0x800DEFF8, 0xFA000000, 0x11223300u | count});
        list.insert(list.end(), body.begin() + 10, body.end());
        append(list, {0xE9000000, 0, 0xB8000000, 0});
        return list;
    };
    const auto& tasks = kernel.os.rsp_tasks();
    ASSERT_GE(tasks.size(), 3u);
    EXPECT_EQ(tasks[0].os_task, game::framebufferRenderTask(0) + 0x10);
    EXPECT_EQ(tasks[0].display_list, frame(framebuffer1, true, 1));
    EXPECT_EQ(tasks[1].display_list, clear_task(framebuffer2));
    EXPECT_EQ(tasks[2].os_task, game::framebufferRenderTask(1) + 0x10);
    EXPECT_EQ(tasks[2].display_list, frame(framebuffer2, false, 2));
}

}  // namespace
}  // namespace phc::test
