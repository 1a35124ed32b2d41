// The ending credits as game task 4: the fade-in's 22 frames and the actors
// it creates, the update's 300-frame count at phase 0x43 (which pauses off
// it) and its orbit camera, and the fade-out's hand-shake with scripted free
// render tasks; then the booted game from the race flow's open through the
// set-up through the whole cast's choreography to the end.

#include <gtest/gtest.h>

#include <vector>

#include "game/frontend/MainMenuSceneModel.h"
#include "game/frontend/MenuCameraObject.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/credits/EndingCast.h"
#include "game/screens/credits/EndingCredits.h"
#include "game/screens/credits/EndingCreditsMemoryMap.h"
#include "game/screens/credits/EndingEffects.h"
#include "tests/fixtures/HuffmanAssetEncoder.h"
#include "tests/fixtures/MenuFrameScene.h"
#include "tests/game/kernel/DrawingTestSupport.h"
#include "tests/game/screens/ScreenPasses.h"
#include "tests/game/screens/credits/EndingCreditsHarness.h"

namespace phc::test {
namespace ending_credits_flow_test {

namespace t = game::ending_credits_task;

// The phases alone, without a boot.
class CreditsPhases : public ScreenPasses {
protected:
    // Builds by hand the small part of the world that the three phase functions touch: the
    // relocatable heap, the asset handle table and a camera whose update function counts its own
    // calls. Tests then start the screen task directly in the phase they want.
    CreditsPhases() {
        expose_folder_functions<36>();
        game::initRelocatableHeap(rdram());
        game::initMenuAssetHandles(rdram());
        cameraCalls = 0;
        // The hook lambda captures nothing, so it reaches the counter through a static pointer.
        // Declaration and assignment are separate because a static's initializer runs once, while
        // each test has a new fixture object and so a new cameraCalls to point at.
        static int* calls = nullptr;
        calls = &cameraCalls;
        cameraHook =
            drawing_test::defineGameFunction("endingTestCameraHook", [](uint8_t*, relux_context*) { ++*calls; });
        kernel.memory.set_u32(game::raceCameras + game::race_camera::updateFunction, cameraHook);
    }
    // Starts the screen task in the given phase with its fade alpha and frame counter already set,
    // so a test can enter the flow midway without running the phases before it.
    void open(uint32_t phase, int32_t alpha, int32_t counter) {
        game::createGameTask(rdram(), kScreen, phase, 100);
        setWord(kScreen, t::fadeAlpha, alpha);
        setWord(kScreen, t::frameCounter, counter);
    }
    uint16_t creditsPhase() { return kernel.memory.u16(game::endingCreditsPhase); }

    uint32_t cameraHook = 0;
    int cameraCalls = 0;
};

// The 22nd frame, which creates the cast (whose inits load their models and
// so need the booted game), is pinned under BootedCredits below.
TEST_F(CreditsPhases, TheFadeInTakes22FramesAndItsFirst21CreateNothing) {
    // The counter of 5 is the number of frames the alpha holds at 255 before it starts to fall,
    // which is why the first change shows on frame 6.
    open(addr::fadeInEndingCreditsFlow, 255, 5);
    kernel.memory.set_u16(game::menuFadeAlpha, 255);
    // Tarrow's, Wrenna's and Borin's inits load their models, which this
    // world without a boot cannot: stand-ins at their addresses only stay.
    const FunctionId standIn = ScriptedGame::define("endingCastInitStandIn", {op::ret()});
    for (uint32_t init : {addr::initEndingCreditsTarrow, addr::initEndingCreditsWrenna, addr::initEndingCreditsBorin})
        continuation::add_test_function_address(init, ScriptedGame::entry(standIn));
    std::vector<int> alphas;
    // Stops one frame short of the phase change. The absence of the page text task stands for the
    // whole creation step not having happened yet.
    for (int n = 1; n <= 21; ++n) {
        pass();
        ASSERT_EQ(phase(kScreen), addr::fadeInEndingCreditsFlow) << "frame " << n;
        ASSERT_EQ(tasksRunning(kernel.memory, addr::updateEndingCreditsPageText), 0) << "frame " << n;
        alphas.push_back(word(kScreen, t::fadeAlpha));
        EXPECT_EQ(musicKind(), 0);
    }
    // After five held frames the alpha drops by 16 a frame: 239 on frame 6, then 255 - 15 * 16 =
    // 15 on frame 20. Frame 21 would give -1 and is held at 0.
    EXPECT_EQ(std::vector<int>(alphas.begin(), alphas.begin() + 6), (std::vector<int>{255, 255, 255, 255, 255, 239}));
    EXPECT_EQ(alphas[19], 15);
    EXPECT_EQ(alphas[20], 0);
    EXPECT_EQ(kernel.memory.s16(game::menuFadeAlpha), 0);
    EXPECT_EQ(cameraCalls, 0) << "the camera is not turned during the fade-in";
}

// Adds up the count across an interruption: 5 frames at 0x42 count nothing, 120 at 0x43 count, 30
// at 0x40 leave the 120 alone, and 179 more at 0x43 make 299. One further pass completes the 300,
// changes the phase and resets the counter to 0. The camera is updated even while the count stands
// still, as the 5 calls at 0x42 show.
TEST_F(CreditsPhases, TheUpdateCounts300FramesAtPhase0x43KeepingItsCountWhileThePhaseIsElsewhere) {
    open(addr::updateEndingCreditsFlow, 0, 0);
    kernel.memory.set_u16(game::endingCreditsPhase, 0x42);
    for (int n = 0; n < 5; ++n)
        pass();
    EXPECT_EQ(word(kScreen, t::frameCounter), 0);
    EXPECT_EQ(cameraCalls, 5);
    EXPECT_EQ(kernel.memory.u32(game::frontEndSession + game::front_end_session::menuCamera), game::raceCameras);
    kernel.memory.set_u16(game::endingCreditsPhase, 0x43);
    for (int n = 0; n < 120; ++n)
        pass();
    kernel.memory.set_u16(game::endingCreditsPhase, 0x40);
    for (int n = 0; n < 30; ++n)
        pass();
    EXPECT_EQ(word(kScreen, t::frameCounter), 120) << "kept while the phase is off 0x43";
    kernel.memory.set_u16(game::endingCreditsPhase, 0x43);
    for (int n = 0; n < 179; ++n)
        pass();
    // Checking at 299 as well as after the next pass pins the boundary exactly; a count that ended
    // one frame early or late would fail here or just below.
    EXPECT_EQ(phase(kScreen), addr::updateEndingCreditsFlow);
    EXPECT_EQ(word(kScreen, t::frameCounter), 299);
    pass();
    EXPECT_EQ(phase(kScreen), addr::fadeOutEndingCreditsFlow);
    EXPECT_EQ(word(kScreen, t::frameCounter), 0);
}

TEST_F(CreditsPhases, TheFadeOutHoldsTheFramesThenWaitsForBothRenderTasksBeforeHandingBack) {
    // The race flow's task is created and then suspended, as the credits expect to find it, so
    // that its waking at the end can be observed.
    game::createGameTask(rdram(), kFlow, addr::openRaceSplitscreenSelectFlow, 100);
    game::suspendGameTask(rdram(), kFlow);
    open(addr::fadeOutEndingCreditsFlow, 0, 0);
    const uint32_t widget = game::createCallbackTask(rdram(), addr::updateEndingCreditsTransitionLogoWipeIdle, 0, 100);
    ASSERT_NE(widget, 0u);
    // Any block will do here. It gives the slot a live handle, so that the release later shows as
    // the handle turning to -1.
    menu_test::placeInSlot(rdram(), game::kEndingSpriteSheetSlot, std::vector<uint8_t>(64, 0));
    // These start values make both changes and non-changes visible: the flag 1 and exit code 7
    // must survive, the frame skip 3 must be cleared, and one free framebuffer is too few for the
    // fade-out to finish.
    kernel.memory.set_u8(game::pendingEndingCreditsFlag, 1);
    kernel.memory.set_u32(game::screenExitCode, 7);
    kernel.memory.set_u8(game::renderFrameSkip, 3);
    kernel.memory.set_u8(game::freeFramebufferCount, 1);
    std::vector<int> alphas;
    // The alpha rises by 16 a frame from 0: 16 on frame 1, 240 on frame 15, and 256 held to 255 on
    // frame 16. The hold reads 2 while the fade runs and drops to 1 on that last frame, when the
    // waiting begins.
    for (int n = 1; n <= 16; ++n) {
        pass();
        alphas.push_back(word(kScreen, t::fadeAlpha));
        EXPECT_EQ(holdAfterPass, n == 16 ? 1 : 2) << "frame " << n;
    }
    EXPECT_EQ(alphas.front(), 16);
    EXPECT_EQ(alphas[14], 240);
    EXPECT_EQ(alphas.back(), 255);
    // With one framebuffer free the screen must stay as it is, however many passes go by: the
    // sprite sheet keeps its block and the task stays alive. Freeing the sheet here would take it
    // away before the rendering was finished.
    for (int n = 0; n < 4; ++n) {
        kernel.memory.set_u8(game::renderHold, 1);
        pass();
        EXPECT_NE(kernel.memory.s16(game::assetHandles + 2 * game::kEndingSpriteSheetSlot), -1) << "still held";
        EXPECT_NE(task(kScreen), 0u);
    }
    // The second free framebuffer is what the wait was for. In that single pass the sheet is
    // released, the hold and frame skip are cleared, the screen task ends and the suspended flow
    // task resumes in the phase it was left in.
    kernel.memory.set_u8(game::freeFramebufferCount, 2);
    pass();
    EXPECT_EQ(kernel.memory.s16(game::assetHandles + 2 * game::kEndingSpriteSheetSlot), -1);
    EXPECT_EQ(holdAfterPass, 0);
    EXPECT_EQ(kernel.memory.u8(game::renderFrameSkip), 0);
    EXPECT_EQ(task(kScreen), 0u);
    EXPECT_NE(state(kFlow), game::kGameTaskSuspended) << "task 2 runs again";
    EXPECT_EQ(phase(kFlow), addr::openRaceSplitscreenSelectFlow);
    EXPECT_EQ(kernel.memory.u8(game::pendingEndingCreditsFlag), 1) << "the flag stays set";
    EXPECT_EQ(kernel.memory.s32(game::screenExitCode), 7) << "no exit code";
}

// ---- The booted game ----

TEST_F(BootedCredits, TheSetUpPlacesTheCameraTheViewportTheGlobalsAndTheAssets) {
    // Fills everything the set-up must clear with nonzero values first, so the zeros checked below
    // prove that it wrote them. The word 0x01010101 covers the first four aura flags and the byte
    // write covers the fifth.
    kernel.memory.set_u32(game::endingCreditsGlobals, 0xFFFFFFFF);
    kernel.memory.set_u32(game::endingCreditsGlobals + 4, 0xFFFFFFFF);
    kernel.memory.set_u32(game::endingAuraStopFlags, 0x01010101);
    kernel.memory.set_u8(game::endingAuraStopFlags + 4, 1);
    kernel.memory.set_u8(game::renderFrameSkip, 2);
    ASSERT_LE(passUntil([&] { return screenPhase() == addr::fadeInEndingCreditsFlow; }, 20), 20);
    const uint32_t camera = game::raceCameras;
    EXPECT_EQ(kernel.memory.u32(camera + game::race_camera::updateFunction),
              addr::updateMenuCameraObjectWithTargetOffsetCallback);
    EXPECT_EQ(kernel.memory.s32(camera + game::race_camera::distance), 0x05D24000);
    EXPECT_EQ(kernel.memory.s16(camera + game::race_camera::pitch), 4032);
    const uint32_t viewport = game::viewportRecord(0);
    EXPECT_EQ(
        (std::vector<int>{
            kernel.memory.s16(viewport + game::viewport::left), kernel.memory.s16(viewport + game::viewport::top),
            kernel.memory.s16(viewport + game::viewport::right), kernel.memory.s16(viewport + game::viewport::bottom)}),
        (std::vector<int>{16, 16, 304, 96}));
    EXPECT_EQ(kernel.memory.s32(game::endingCameraTargetOffset + 4), -74 * 65536);
    EXPECT_EQ(kernel.memory.u32(game::endingCreditsGlobals), 0u);
    EXPECT_EQ(kernel.memory.u32(game::endingCreditsGlobals + 4), 0u);
    for (uint32_t s = 0; s < 5; ++s)
        EXPECT_EQ(kernel.memory.u8(game::endingAuraStopFlags + s), 0) << s;
    EXPECT_EQ(kernel.memory.u8(game::renderFrameSkip), 0);
    // Handles are 16 bits wide, hence the factor of 2 on the slot, and -1 marks a slot with no
    // block.
    for (uint32_t slot : {33u, 34u, 38u, 39u, 12u, 13u, 63u})
        EXPECT_NE(kernel.memory.s16(game::assetHandles + 2 * slot), -1) << "slot " << slot;
    // The board's address is looked up from its handle, since blocks in a relocatable heap have no
    // fixed address. Its bytes must equal the source asset exactly, with no decoding in between.
    const uint32_t board = game::getRelocatableHeapBlockBase(
        kernel.rdram(), kernel.memory.s16(game::assetHandles + 2 * game::kEndingBoardModelSlot));
    EXPECT_EQ(kernel.memory.bytes(board, game::kEndingBoardModelSize), boardBytes) << "read raw";
    // The three widgets, in the order they run: their inits run from the
    // first fade-in frame.
    std::vector<uint32_t> widgets;
    // Walks the callback task list in order. The list closes on its own head, so reaching the head
    // ends the walk; the null check and the cap of 10 keep a damaged list from looping forever.
    // The cap exceeds the three expected, so an extra task would still show as a mismatch.
    for (uint32_t task = kernel.memory.u32(game::callbackTaskListHead + game::callback_task::next);
         task != 0 && task != game::callbackTaskListHead && widgets.size() < 10;
         task = kernel.memory.u32(task + game::callback_task::next))
        widgets.push_back(kernel.memory.u32(task + game::callback_task::callback));
    EXPECT_EQ(widgets, (std::vector<uint32_t>{addr::initEndingCreditsTransitionSnowboardIcon,
                                              addr::initEndingCreditsTransitionLogoWipe,
                                              addr::initEndingCreditsTransitionSnowflakeIcon}));
    EXPECT_EQ(kernel.memory.s16(game::menuFadeAlpha), 255);
}

// Each actor is looked for by the callback its init leaves behind, not by the init itself. Finding
// the waiting callbacks as soon as the screen reaches its update phase shows that the new tasks
// ran within the pass that created them.
TEST_F(BootedCredits, TheFadeInsLastFrameCreatesThePageTextAndTheCastWhoseInitsRunInTheSamePass) {
    ASSERT_LE(passUntil([&] { return screenPhase() == addr::fadeInEndingCreditsFlow; }, 60), 60);
    ASSERT_LE(passUntil([&] { return screenPhase() == addr::updateEndingCreditsFlow; }, 60), 60);
    EXPECT_EQ(tasksRunning(kernel.memory, addr::updateEndingCreditsPageText), 1);
    EXPECT_EQ(tasksRunning(kernel.memory, addr::waitEndingTarrowPhase2), 1) << "Tarrow's init ran and waits";
    EXPECT_EQ(tasksRunning(kernel.memory, addr::waitEndingWrennaPhase9), 1) << "Wrenna's init ran and waits";
    EXPECT_EQ(tasksRunning(kernel.memory, addr::waitEndingBorinPhase01), 1) << "Borin's init ran and waits";
    EXPECT_EQ(tasksRunning(kernel.memory, addr::waitEndingPippoPhase13), 1) << "Pippo's init ran and waits";
    EXPECT_EQ(tasksRunning(kernel.memory, addr::waitEndingOrielPhase13), 1) << "Oriel's init ran and waits";
    for (uint32_t init :
         {addr::initEndingCreditsPageTextActor, addr::initEndingCreditsTarrow, addr::initEndingCreditsWrenna,
          addr::initEndingCreditsBorin, addr::initEndingCreditsPippo, addr::initEndingCreditsOriel})
        EXPECT_EQ(tasksRunning(kernel.memory, init), 0) << "no init is left for the next pass: 0x" << std::hex << init;
}

TEST_F(BootedCredits, AtPhase0x13PippoAndOrielLaunchTheirBoardsWhichSlideAndDrawInsideTheScreen) {
    ASSERT_LE(passUntil([&] { return screenPhase() == addr::updateEndingCreditsFlow; }, 60), 60);
    // Writes the phase directly to skip the choreography before it. The 171 passes that follow
    // stay below the 234 after which the untouched run reaches phase 1, so the opening write of
    // the page text does not disturb the test.
    kernel.memory.set_u16(game::endingCreditsPhase, 0x13);
    pass();
    EXPECT_EQ(tasksRunning(kernel.memory, addr::updateEndingCreditsTumblingSnowboardSlideIn), 2);
    EXPECT_EQ(tasksRunning(kernel.memory, addr::updateEndingPippoSlideLeftToPhase15Wait), 1);
    EXPECT_EQ(tasksRunning(kernel.memory, addr::updateEndingOrielSlideLeftSetPhase14), 1);
    // The global keeps the most recently spawned board, so its user id of 2 tells which of the two
    // launches came last.
    const uint32_t last = kernel.memory.u32(game::lastSpawnedBoardTask);
    ASSERT_NE(last, 0u);
    EXPECT_EQ(kernel.memory.s16(last + game::callback_task::userId), 2) << "Oriel's, spawned after Pippo's";
    for (int n = 0; n < 170; ++n)
        pass();
    EXPECT_EQ(tasksRunning(kernel.memory, addr::waitEndingCreditsTumblingSnowboardPhase15), 2);
    EXPECT_EQ(creditsPhase(), 0x14) << "Oriel reached 224.0";
}

TEST_F(BootedCredits, TheCastCarriesThePhaseTo0x42TheLogoClosesAndTheCreditsEnd300FramesLaterIntoTheSplitscreenSelect) {
    ASSERT_LE(passUntil([&] { return screenPhase() == addr::updateEndingCreditsFlow; }, 60), 60);
    // Counted from the pass in which the screen reached its update phase, which is also the pass
    // in which the page text was created.
    const int toStart = passUntil([&] { return creditsPhase() == 1; }, 400);
    EXPECT_EQ(toStart, 234) << "the page text's 234th update";
    ASSERT_LE(passUntil([&] { return creditsPhase() == 0x42; }, 12000), 12000)
        << "stopped at 0x" << std::hex << creditsPhase();
    // The logo is still waiting in the pass where 0x42 first appears and starts to close in the
    // next. The 160 passes below are counted after that extra one, so 0x43 comes 161 passes after
    // 0x42.
    EXPECT_EQ(tasksRunning(kernel.memory, addr::updateEndingCreditsTransitionLogoWipeWaitClose), 1);
    pass();
    EXPECT_EQ(tasksRunning(kernel.memory, addr::updateEndingCreditsTransitionLogoWipeClose), 1)
        << "the logo sees 0x42 a frame later";
    EXPECT_EQ(passUntil([&] { return creditsPhase() == 0x43; }, 400), 160) << "and writes 0x43 once it has closed";
    EXPECT_EQ(tasksRunning(kernel.memory, addr::updateEndingCreditsTransitionLogoWipeIdle), 1);
    // The full 300 passes, not 299, show that the pass which wrote 0x43 was not itself counted by
    // the screen task.
    EXPECT_EQ(passUntil([&] { return screenPhase() == addr::fadeOutEndingCreditsFlow; }, 400), 300);
    ASSERT_LE(passUntil([&] { return screenTask() == 0; }, 100), 100);
    EXPECT_EQ(flowPhase(), addr::openRaceSplitscreenSelectFlow);
    EXPECT_EQ(kernel.memory.u8(game::renderHold), 0);
    EXPECT_EQ(kernel.memory.u8(game::pendingEndingCreditsFlag), 1);
}

// The screen's count stands still whenever the phase is not 0x43, so a late write from an actor
// would delay or block the ending. This checks the phase before each of the 300 passes.
TEST_F(BootedCredits, AfterTheLogoWrites0x43NothingWritesThePhaseAgainUntilTheCreditsFadeOut) {
    ASSERT_LE(passUntil([&] { return creditsPhase() == 0x43; }, 12000), 12000)
        << "stopped at 0x" << std::hex << creditsPhase();
    int held = 0;
    // The limit of 400 ends the loop even if the screen never leaves its update phase; the exact
    // count is then checked below.
    while (screenPhase() == addr::updateEndingCreditsFlow && held < 400) {
        EXPECT_EQ(creditsPhase(), 0x43) << "pass " << held;
        pass();
        ++held;
    }
    EXPECT_EQ(held, 300);
    EXPECT_EQ(screenPhase(), addr::fadeOutEndingCreditsFlow);
}

// A test actor in the cast's row form, inside the credits screen: at phase 1
// it spawns a poof, a phase-advance sparkle and the big burst, then queues the
// actor shadow every frame.
std::vector<game::EndingCastRow>& testActorRows() {
    // The rows live in a static because runTestActor is a plain function and can be handed nothing
    // by the test. The test replaces the whole table before it creates the actor's task.
    static std::vector<game::EndingCastRow> rows;
    return rows;
}
// Serves as the body of both test states. It takes the task's address from a0, reads the task's
// current callback as its state, and runs the first row with that state. A state with no row does
// nothing.
void runTestActor(uint8_t* rdram, relux_context* ctx) {
    const uint32_t task = guest::low32(ctx->r[guest::a0]);
    const uint32_t state = guest::load(rdram, task + game::callback_task::callback);
    for (const game::EndingCastRow& row : testActorRows()) {
        if (row.state == state) {
            game::runEndingCastState(rdram, task, row);
            return;
        }
    }
}

TEST_F(BootedCredits, ATestActorsEffectsRunInsideTheCreditsScreenAndMoveThePhase) {
    using namespace game::cast;
    // Two guest addresses share one host function. The addresses differ, so the callback word
    // alone tells the waiting state from the posing one.
    const uint32_t waiting = drawing_test::defineGameFunction("endingTestActorWaits", runTestActor);
    const uint32_t posing = drawing_test::defineGameFunction("endingTestActorPoses", runTestActor);
    // These calls take their arguments from the row: call(poof, 10, -64) arrives as a.a = 10 and
    // a.b = -64, narrowed to the 16 bits the spawn functions take.
    const game::CastCall poof = [](uint8_t* r, uint32_t, const game::CastAction& a) {
        game::spawnEndingCreditsCharacterVanishPoof(r, static_cast<int16_t>(a.a), static_cast<int16_t>(a.b), 0, 0);
    };
    const game::CastCall sparkle = [](uint8_t* r, uint32_t, const game::CastAction& a) {
        game::spawnEndingCreditsPhaseAdvanceSparkle(r, static_cast<int16_t>(a.a), static_cast<int16_t>(a.b));
    };
    const game::CastCall shadow = [](uint8_t* r, uint32_t, const game::CastAction&) {
        game::addEndingActorShadowRenderCallback(r, game::endingActorShadow);
    };
    // The first row tests and draws until phase 1, then runs its three spawns and moves on to
    // posing. The second has never() as its condition, so it needs neither leaving actions nor a
    // next state.
    testActorRows() = {
        {waiting,
         0,
         game::CastKind::PhaseWait,
         phaseIs(1),
         {game::cast::test(), draw()},
         {call(poof, 10, -64), call(sparkle, 83, -100), createTask(addr::initEndingCreditsBorinBigBurst)},
         posing},
        {posing, 0, game::CastKind::FinalPose, never(), {step(), draw(), call(shadow)}, {}, 0},
    };
    // Checked before the actor exists, because runTestActor would silently do nothing for a next
    // state without a row, and the test would then fail far from the cause.
    ASSERT_TRUE(game::endingCastNextsResolve(testActorRows()));
    ASSERT_LE(passUntil([&] { return screenPhase() == addr::updateEndingCreditsFlow; }, 60), 60);
    ASSERT_NE(game::createCallbackTask(kernel.rdram(), waiting, 0, 100), 0u);
    ASSERT_LE(passUntil([&] { return creditsPhase() == 1; }, 400), 400);
    EXPECT_EQ(tasksRunning(kernel.memory, addr::updateEndingCreditsCharacterVanishPoof), 1)
        << "the inits ran in the same pass";
    EXPECT_EQ(tasksRunning(kernel.memory, addr::updateEndingCreditsPhaseAdvanceSparkle), 1);
    EXPECT_EQ(tasksRunning(kernel.memory, addr::updateEndingCreditsBorinBigBurst), 1);
    std::vector<int> poofs, bursts;
    // The condition also samples the number of poofs each time it is evaluated, so one run gives
    // both the poof's lifetime and the pass on which the sparkle moves the phase.
    const int toThree = passUntil(
        [&] {
            poofs.push_back(tasksRunning(kernel.memory, addr::updateEndingCreditsCharacterVanishPoof));
            return creditsPhase() == 3;
        },
        100);
    EXPECT_EQ(toThree, 20) << "the sparkle's 20th update writes 3";
    // Eight samples with the poof alive and a ninth without it. The 20 passes expected above
    // supply more than the nine samples compared here.
    EXPECT_EQ(std::vector<int>(poofs.begin(), poofs.begin() + 9), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 0}))
        << "the poof is gone on its 9th update";
    // Continues from where the sparkle ended, so the 20 passes already made are added back: 43
    // more give the burst's 63.
    const int burstLeft =
        passUntil([&] { return tasksRunning(kernel.memory, addr::updateEndingCreditsBorinBigBurst) == 0; }, 100);
    EXPECT_EQ(20 + burstLeft, 63) << "the burst is removed on its 63rd update";
    // The burst outlives the sparkle by 43 passes and leaves the phase at 3, so of the spawned
    // effects the sparkle alone moves it.
    EXPECT_EQ(creditsPhase(), 3);
}

}  // namespace ending_credits_flow_test
}  // namespace phc::test
