// The screen flow router on the real game task scheduler over the scripted OS
// side, with the screens, the race entries and the Controller Pak screens the
// flow opens linked in: the race front-end flow's transitions as a table (the flow's phase, the screen it
// opens, the exit code that screen leaves, the session fields read, and the
// phase that follows), the new-game defaults byte for byte, and the booted
// start-up flow from the first game task through the Controller Pak screens
// to the title and main menu.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corevisor/src/pfs/Pfs.h"
#include "execution/guest/GuestMemory.h"
#include "game/frame/GameFunctionIds.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/race/RaceMemoryMap.h"
#include "tests/game/frontend/CartridgeFrontEndHarness.h"
#include "tests/game/frontend/FrontEndHarness.h"

namespace phc::test {
namespace {

namespace addr = game::addr;
namespace gt = game::game_task;

constexpr uint32_t kFlow = game::kRaceFlowTask;

uint32_t findTask(const uint8_t* rdram, uint32_t id) {
    for (uint32_t t = game::firstGameTask(rdram); t != 0; t = game::nextGameTask(rdram, t)) {
        if (guest::load(rdram, t + gt::id) == id)
            return t;
    }
    return 0;
}

// The game task scheduler's pass run on the start-up execution, without frames.
class FlowPasses : public ::testing::Test {
protected:
    FlowPasses() {
        expose_folder_functions<35>();  // the pass award the flow opens
        game::initGameTaskScheduler(rdram());
        kernel.memory.set_u8(game::renderHold, 1);  // the pass submits no frame here
    }
    uint8_t* rdram() { return kernel.rdram(); }
    void pass() { kernel.call(game::fn::updateGameTaskScheduler); }
    uint32_t task(uint32_t id) { return findTask(rdram(), id); }
    uint32_t phase(uint32_t id) { return task(id) == 0 ? 0 : kernel.memory.u32(game::gameTaskSlot(task(id), 0)); }
    int16_t state(uint32_t id) { return kernel.memory.s16(task(id) + gt::state); }
    int32_t code() { return kernel.memory.s32(game::screenExitCode); }
    void setMode(uint8_t mode) {
        kernel.memory.set_u8(game::frontEndSession + game::front_end_session::gameMode, mode);
    }
    void setPlayers(uint8_t players) {
        kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, players);
    }

    FrontEndHarness kernel;
};

// One transition of the race front-end flow through a minimal screen.
struct FlowCase {
    const char* name;
    uint32_t open;       // the flow's phase when the case starts
    uint32_t screen;     // the screen it opens as task 4
    uint32_t whileOpen;  // the flow's phase while the screen runs
    int32_t exitCode;    // what the screen leaves (played by the test)
    uint8_t mode;        // FrontEndSession +0x02
    uint8_t players;     // RaceSession +0x05
    uint32_t next;       // the flow's phase after the pass that follows the screen
    int32_t codeAfter;   // screenExitCode then
    // The screen is the game's own (tests/game/screens/select/), whose
    // passes need its widgets: the case plays its end instead (the flow
    // resumed, task 4 removed).
    bool ownScreen = false;
};

class RaceFrontEndFlow : public FlowPasses, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(RaceFrontEndFlow, TheScreenItOpensHandsBackAndTheFlowGoesOnByTheExitCodeAndTheSession) {
    const FlowCase& c = GetParam();
    setMode(c.mode);
    setPlayers(c.players);
    game::createGameTask(rdram(), kFlow, c.open, 100);

    // Pass 1: the open phase switches the flow, creates the screen and sleeps.
    pass();
    ASSERT_NE(task(game::kScreenTask), 0u);
    EXPECT_EQ(phase(game::kScreenTask), c.screen);
    EXPECT_EQ(state(game::kScreenTask), game::kGameTaskStarting);
    EXPECT_EQ(phase(kFlow), c.whileOpen);
    EXPECT_EQ(state(kFlow), game::kGameTaskSuspended);

    // Pass 2: the minimal screen ends at once: it resumes the flow and goes.
    kernel.memory.set_u32(game::screenExitCode, 0x5A5A);
    if (c.ownScreen) {
        game::resumeGameTask(rdram(), kFlow);
        game::removeGameTask(rdram(), game::kScreenTask);
    } else {
        pass();
    }
    EXPECT_EQ(task(game::kScreenTask), 0u);
    EXPECT_EQ(state(kFlow), game::kGameTaskStarting);
    EXPECT_EQ(phase(kFlow), c.whileOpen) << "nothing of the flow ran while it slept";

    // Pass 3: the flow reads the result the screen left.
    kernel.memory.set_u32(game::screenExitCode, static_cast<uint32_t>(c.exitCode));
    pass();
    EXPECT_EQ(phase(kFlow), c.next);
    EXPECT_EQ(code(), c.codeAfter);
}

// clang-format off
const FlowCase kFlowCases[] = {
    // The race set-up and the character select are the game's own screens
    // now, which run through their stages (the set-up's widgets, the
    // players' picks): their round trips through this flow, routed on the
    // player count, run in tests/game/screens/setup/ and characters/.
    // The splitscreen (game mode) select: back, or on by the game mode.
    {"SplitscreenBack", addr::openRaceSplitscreenSelectFlow, addr::initRaceSplitscreenSelectMenu, addr::handleRaceSplitscreenSelectFlow, 1, 3, 1, addr::openRaceCharacterSelectMenuFlow, 0, true},
    {"SplitscreenMode0", addr::openRaceSplitscreenSelectFlow, addr::initRaceSplitscreenSelectMenu, addr::handleRaceSplitscreenSelectFlow, 0, 0, 1, addr::openMultiplayerCourseSelectFlow, 0, true},
    {"SplitscreenMode1", addr::openRaceSplitscreenSelectFlow, addr::initRaceSplitscreenSelectMenu, addr::handleRaceSplitscreenSelectFlow, 0, 1, 1, addr::openRaceTypeSelectFlow, 0, true},
    {"SplitscreenMode2", addr::openRaceSplitscreenSelectFlow, addr::initRaceSplitscreenSelectMenu, addr::handleRaceSplitscreenSelectFlow, 0, 2, 2, addr::openMultiplayerCourseSelectFlow, 0, true},
    {"SplitscreenMode3", addr::openRaceSplitscreenSelectFlow, addr::initRaceSplitscreenSelectMenu, addr::handleRaceSplitscreenSelectFlow, 0, 3, 1, addr::openSinglePlayerCourseSelectFlow, 0, true},
    {"SplitscreenMode4", addr::openRaceSplitscreenSelectFlow, addr::initRaceSplitscreenSelectMenu, addr::handleRaceSplitscreenSelectFlow, 0, 4, 1, addr::openRaceRecordSaveOptionsFlow, 0, true},
    {"SplitscreenCode2GoesOn", addr::openRaceSplitscreenSelectFlow, addr::initRaceSplitscreenSelectMenu, addr::handleRaceSplitscreenSelectFlow, 2, 1, 1, addr::openRaceTypeSelectFlow, 2, true},
    {"RaceTypeBack", addr::openRaceTypeSelectFlow, addr::initRaceTypeSelectMenu, addr::handleRaceTypeSelectFlow, 1, 1, 1, addr::openRaceSplitscreenSelectFlow, 0, true},
    {"RaceTypeOn", addr::openRaceTypeSelectFlow, addr::initRaceTypeSelectMenu, addr::handleRaceTypeSelectFlow, 0, 1, 1, addr::openMultiplayerCourseSelectFlow, 0, true},
    // The board shop is the game's own screen now, which loads its assets and
    // runs its menus: its round trip back to the split-screen select, whatever
    // its code, runs in tests/game/screens/boards/.
    // The race record save screen is the game's own screen now, which loads
    // its assets and asks the Controller Pak: its round trip through this
    // flow, declined and saved, runs in the booted game (tests/game/screens/pak/).
    // The course menu and the multiplayer course select (the board select) are
    // the game's own screens now, which load their assets and wait for their
    // widgets or every player: their round trips and their handlers' routes run
    // in tests/game/screens/courses/ and tests/game/screens/boards/.
    // The pass award, then (credits not pending) straight to the splitscreen select.
    {"PassAwardWithoutCredits", addr::openPassAwardCelebrationFlow, addr::initPassAwardCelebration, addr::openEndingCreditsIfUnlockedFlow, 1, 0, 1, addr::openRaceSplitscreenSelectFlow, 1},
    // The continue prompt is the game's own screen now, which loads its assets
    // (a wait no pass here can make): its round trip through this flow, both
    // cursors, runs in the booted game (tests/game/screens/pak/).
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, RaceFrontEndFlow, ::testing::ValuesIn(kFlowCases),
                         [](const ::testing::TestParamInfo<FlowCase>& info) { return std::string(info.param.name); });

TEST_F(FlowPasses, TheRaceRunsInTheFlowTaskAndItsExitReopensTheRaceTypeSelect) {
    // One player: the lap-count screen hands over to the set-up at once.
    kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, 1);
    game::createGameTask(rdram(), kFlow, addr::initRaceRecordSettingsFlow, 100);
    pass();
    EXPECT_EQ(phase(kFlow), addr::initRaceSceneFlow);
    // The set-up, the race and its exit run in the race flow's tests (they
    // need the race's assets and the controller thread); here the exit of a
    // one-player challenge hands over at once.
    kernel.memory.set_u32(game::gameTaskSlot(task(kFlow), 0), addr::openRaceTypeSelectFlow);
    pass();
    EXPECT_EQ(phase(game::kScreenTask), addr::initRaceTypeSelectMenu);
}

TEST_F(FlowPasses, ARaceSetUpOutOfRangeGoesBackToTheCourseSelectAsIfBackedOut) {
    // No player count: the lap-count screen refuses the race before any course table is read.
    kernel.memory.set_u8(game::raceSession + game::race_session::playerCount, 0);
    game::createGameTask(rdram(), kFlow, addr::initRaceRecordSettingsFlow, 100);
    pass();
    EXPECT_EQ(phase(kFlow), addr::handleMultiplayerCourseSelectFlow);
    EXPECT_EQ(kernel.memory.u32(game::screenExitCode), 1u);
    pass();
    EXPECT_EQ(kernel.memory.u32(game::screenExitCode), 0u);
}

// The credits' own set-up, camera included, is tested with the credits
// screen (tests/game/screens/credits/).
TEST_F(FlowPasses, PendingCreditsOpenTheEndingAfterThePassAward) {
    kernel.memory.set_u8(game::pendingEndingCreditsFlag, 1);
    game::createGameTask(rdram(), kFlow, addr::openEndingCreditsIfUnlockedFlow, 100);
    pass();
    // The phase after the credits is set before the screen is created.
    EXPECT_EQ(phase(kFlow), addr::openRaceSplitscreenSelectFlow);
    EXPECT_EQ(phase(game::kScreenTask), addr::initEndingCreditsFlow);
    EXPECT_EQ(state(kFlow), game::kGameTaskSuspended);
}

TEST_F(FlowPasses, TheRaceRecordSaveOptionsClearTheRumblePakPortMaskFirst) {
    kernel.memory.set_u8(game::rumblePakPortMask, 0x0B);
    game::createGameTask(rdram(), kFlow, addr::openRaceRecordSaveOptionsFlow, 100);
    pass();
    EXPECT_EQ(kernel.memory.u8(game::rumblePakPortMask), 0);
}

TEST_F(FlowPasses, AGameModeOutsideTheTableKeepsTheHandlerInPlaceAndIsReportedOnce) {
    setMode(7);
    kernel.memory.set_u32(game::screenExitCode, 0);
    game::createGameTask(rdram(), kFlow, addr::handleRaceSplitscreenSelectFlow, 100);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        pass();
        EXPECT_EQ(phase(kFlow), addr::handleRaceSplitscreenSelectFlow);
        EXPECT_EQ(task(game::kScreenTask), 0u);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("FrontEndSession game mode 7"), std::string::npos) << log;
    EXPECT_EQ(log.find("game mode", log.find("game mode") + 1), std::string::npos) << "reported once: " << log;
    // Back still works from there.
    kernel.memory.set_u32(game::screenExitCode, 1);
    pass();
    EXPECT_EQ(phase(kFlow), addr::openRaceCharacterSelectMenuFlow);
}

// ---- New-game defaults ----

// The port-0 save image as the new-game defaults leave it, built from the
// table of defaults over an image of `fill` bytes.
std::vector<uint8_t> expectedSaveImage(uint8_t fill) {
    std::vector<uint8_t> image(game::kControllerPakSaveDataSize, fill);
    const auto time = [&](uint32_t at, uint8_t minutes, uint8_t seconds) {
        image[at] = minutes;
        image[at + 1] = seconds;
        image[at + 2] = image[at + 3] = 0;
    };
    for (uint32_t c = 0; c < 11; ++c) {
        for (uint32_t b = 0; b < 4; ++b)
            image[0x08 + 4 * c + b] = 0;
        for (uint32_t j = 0; j < 5; ++j) {
            time(0x4E + 20 * c + 4 * j, 3, 59);
            time(0x156 + 20 * c + 4 * j, 3, 0);
            image[0x7756 + 10 * c + 2 * j] = image[0x7757 + 10 * c + 2 * j] = 0;
            image[0x77C4 + 5 * c + j] = static_cast<uint8_t>(j);
            image[0x77FB + 5 * c + j] = static_cast<uint8_t>(j);
            image[0x7832 + 5 * c + j] = 0;
            image[0x7869 + 5 * c + j] = static_cast<uint8_t>(j);
            image[0x78A0 + 5 * c + j] = static_cast<uint8_t>(j);
        }
        time(0x12A + 4 * c, 1, 24);
    }
    image[0x232] = image[0x233] = 0;
    for (uint32_t i = 0; i < 8; ++i)
        image[0x236 + 4 * i] = image[0x237 + 4 * i] = 0;
    return image;
}

TEST_F(FlowPasses, NewGameDefaultsAreWrittenByteForByteAndNothingElseChanges) {
    constexpr uint8_t kFill = 0xA5;
    const uint32_t sessionStart = game::frontEndSession;
    const uint32_t sessionEnd = game::controllerPakSaveData + game::kControllerPakSaveDataSize;
    const uint32_t playersEnd = game::racePlayers + 4 * game::kRacePlayerSize;
    for (uint32_t a = sessionStart; a < sessionEnd; ++a)
        kernel.memory.set_u8(a, kFill);
    for (uint32_t a = game::raceSession; a < playersEnd; ++a)
        kernel.memory.set_u8(a, kFill);
    game::createGameTask(rdram(), kFlow, addr::initNewGameSaveData, 100);
    pass();

    EXPECT_EQ(kernel.memory.bytes(game::controllerPakSaveData, game::kControllerPakSaveDataSize),
              expectedSaveImage(kFill));
    std::vector<uint8_t> session(game::front_end_session::size, kFill);
    session[game::front_end_session::gameMode] = 0;
    EXPECT_EQ(kernel.memory.bytes(game::frontEndSession, game::front_end_session::size), session);
    std::vector<uint8_t> race(game::racePlayers - game::raceSession, kFill);
    race[0x00] = race[0x01] = 0;  // course id
    race[0x05] = 1;               // one player
    race[0x08] = 0;               // camera-mode lock
    race[0x0E] = 0;               // race type
    EXPECT_EQ(kernel.memory.bytes(game::raceSession, game::racePlayers - game::raceSession), race);
    for (uint32_t p = 0; p < 4; ++p) {
        std::vector<uint8_t> player(game::kRacePlayerSize, kFill);
        for (uint32_t at : {0x05u, 0x06u, 0x07u, 0x0Cu, 0x0Du, 0x0Eu, 0x0Fu, 0x18u, 0x19u})
            player[at] = 0;
        EXPECT_EQ(kernel.memory.bytes(game::racePlayers + p * game::kRacePlayerSize, game::kRacePlayerSize), player)
            << "player " << p;
    }
    EXPECT_EQ(phase(kFlow), addr::openRaceSetupMenuFlow);
}

// ---- The start-up flow, booted ----

// The game booted on the scripted OS up to its first frame; frame() runs the
// retraces up to the next game task pass.
class StartupFlow : public ::testing::Test {
protected:
    // The pak routines answer as without an emulator: port 0 has no pak.
    void SetUp() override {
        ASSERT_TRUE(pfs::bind_native_routines());
        kernel.boot();
    }
    // Runs the start-up flow to its route phase, with port 0 holding `buttons`.
    void runToTheRoute(uint16_t buttons) {
        kernel.os.set_pad(0, buttons);
        for (int i = 0; i < 11; ++i)
            frame();
    }
    uint8_t* rdram() { return kernel.rdram(); }
    void frame() {
        const int16_t before = kernel.memory.s16(game::gameFrameCounter);
        for (int i = 0; i < 4 && kernel.memory.s16(game::gameFrameCounter) == before; ++i)
            kernel.retrace();
        ASSERT_NE(kernel.memory.s16(game::gameFrameCounter), before) << "no game frame ran";
    }
    uint32_t task(uint32_t id) { return findTask(rdram(), id); }
    uint32_t phase(uint32_t id) { return task(id) == 0 ? 0 : kernel.memory.u32(game::gameTaskSlot(task(id), 0)); }
    int16_t state(uint32_t id) { return kernel.memory.s16(task(id) + gt::state); }
    // Runs frames until the screen of task 4 has removed itself; the frames run.
    int framesUntilTheScreenEnds() {
        int frames = 0;
        while (task(game::kScreenTask) != 0 && frames < 1000) {
            frame();
            ++frames;
        }
        return frames;
    }
    // From the route without START: the route, the open phase, the two message
    // pages (set-up, 97 frames for each page's fade-in and hold, 18 for the
    // first page's fade-out, 20 of pause and 18 for the last fade-out and the
    // hand-back) and the hand-over to the main menu.
    static constexpr int kMessagePageFrames = 1 + 97 + 18 + 20 + 97 + 18;
    void runToTheMainMenu() {
        frame();
        frame();
        ASSERT_EQ(phase(game::kScreenTask), addr::initControllerPakReplaySaveMessageFlow);
        ASSERT_EQ(framesUntilTheScreenEnds(), kMessagePageFrames);
        frame();
    }
    std::vector<uint32_t> motorInitPorts() {
        std::vector<uint32_t> ports;
        for (const ScriptedOs::Call& call : kernel.os.calls_of("osMotorInit"))
            ports.push_back(call.args[2]);
        return ports;
    }

    // The synthetic cartridge: the title demo's race runs on its course.
    CartridgeFrontEndHarness kernel;
};

TEST_F(StartupFlow, TheMenuAssetLoadsThenTenPassesCountDownAndTheLastInitialisesTheRumblePaksInPortOrder) {
    ASSERT_EQ(phase(game::kStartupFlowTask), addr::initStartupControllerPakFlow);
    frame();
    // The persistent menu asset, decoded into slot 6.
    const game::RelocatableHeapHandle handle = game::getAssetHandle(rdram(), 6);
    ASSERT_NE(handle, game::kNoRelocatableHeapBlock);
    const std::vector<uint8_t> asset = synthetic_persistent_menu_asset();
    EXPECT_EQ(kernel.memory.bytes(game::getRelocatableHeapBlockBase(rdram(), handle), asset.size()), asset);
    const uint32_t startup = task(game::kStartupFlowTask);
    EXPECT_EQ(kernel.memory.u32(game::gameTaskUserWord(startup, 0)), 10u);
    EXPECT_EQ(phase(game::kStartupFlowTask), addr::waitStartupRumbleInit);

    for (uint32_t left = 9; left >= 1; --left) {
        frame();
        EXPECT_EQ(kernel.memory.u32(game::gameTaskUserWord(startup, 0)), left);
        EXPECT_EQ(phase(game::kStartupFlowTask), addr::waitStartupRumbleInit);
        EXPECT_TRUE(motorInitPorts().empty());
    }
    frame();  // the tenth
    EXPECT_EQ(motorInitPorts(), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(phase(game::kStartupFlowTask), addr::routeStartupControllerPakFlow);
}

TEST_F(StartupFlow, WithoutStartTheMessagePagesComeNextThenTheMainMenuTakesOver) {
    runToTheRoute(0);
    frame();  // the route
    EXPECT_EQ(phase(game::kStartupFlowTask), addr::openStartupReplaySaveMessageFlow);
    frame();  // the open phase
    EXPECT_EQ(phase(game::kScreenTask), addr::initControllerPakReplaySaveMessageFlow);
    EXPECT_EQ(state(game::kStartupFlowTask), game::kGameTaskSuspended);
    EXPECT_EQ(framesUntilTheScreenEnds(), kMessagePageFrames);
    EXPECT_EQ(phase(game::kStartupFlowTask), addr::enterMainMenuAfterStartupControllerPakFlow);
    frame();  // the hand-over
    EXPECT_EQ(task(game::kStartupFlowTask), 0u) << "task 0 is gone for good";
    EXPECT_EQ(phase(game::kMainMenuTask), addr::enterMainMenuFromRace);
    EXPECT_EQ(kernel.memory.u8(task(game::kMainMenuTask) + gt::priority), 100);
}

TEST_F(StartupFlow, StartHeldOnTheFirstControllerOpensTheFileManagerBeforeTheMessagePages) {
    runToTheRoute(0x1000);
    frame();
    EXPECT_EQ(phase(game::kStartupFlowTask), addr::openStartupControllerPakFileDeleteFlow);
    frame();
    EXPECT_EQ(phase(game::kScreenTask), addr::initControllerPakFileDeleteFlow);
    EXPECT_EQ(phase(game::kStartupFlowTask), addr::openStartupReplaySaveMessageFlow);
    // No pak in port 0: the set-up's probe, eight frames of fade-out, the
    // frame that hands task 0 back.
    EXPECT_EQ(framesUntilTheScreenEnds(), 10);
    frame();
    EXPECT_EQ(phase(game::kScreenTask), addr::initControllerPakReplaySaveMessageFlow);
    EXPECT_EQ(framesUntilTheScreenEnds(), kMessagePageFrames);
    frame();
    EXPECT_EQ(task(game::kStartupFlowTask), 0u);
    EXPECT_EQ(phase(game::kMainMenuTask), addr::enterMainMenuFromRace);
}

TEST_F(StartupFlow, StartAtTheMainMenuBeginsTheRaceFrontEndAndItsExitRecreatesTheTitle) {
    runToTheRoute(0);
    runToTheMainMenu();
    ASSERT_EQ(phase(game::kMainMenuTask), addr::enterMainMenuFromRace);
    // The title demo (task 4) runs while task 3 waits at the main menu's set-up.
    frame();
    EXPECT_EQ(phase(game::kScreenTask), addr::initTitleDemoRaceIntro);
    EXPECT_EQ(phase(game::kMainMenuTask), addr::initMainMenu);
    EXPECT_EQ(state(game::kMainMenuTask), game::kGameTaskSuspended);
    // Its race runs to its end (about 1200 passes on the cartridge's course).
    for (int i = 0; i < 1500 && phase(game::kMainMenuTask) != addr::updateMainMenu; ++i) {
        frame();
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_EQ(phase(game::kMainMenuTask), addr::updateMainMenu);
    EXPECT_EQ(task(game::kScreenTask), 0u);
    // The fade-in, then START.
    for (int i = 0; i < 40 && kernel.memory.s32(game::gameTaskUserWord(task(game::kMainMenuTask), 0)) != 0; ++i)
        frame();
    kernel.os.set_pad(0, 0x1000);
    for (int i = 0; i < 4 && phase(game::kMainMenuTask) == addr::updateMainMenu; ++i)
        frame();
    kernel.os.set_pad(0, 0);
    EXPECT_EQ(phase(game::kMainMenuTask), addr::fadeOutMainMenu);
    // Seven passes of fade-out, the wait for both framebuffers, then task 2.
    for (int i = 0; i < 40 && task(game::kMainMenuTask) != 0; ++i)
        frame();
    EXPECT_EQ(task(game::kMainMenuTask), 0u);
    EXPECT_EQ(phase(kFlow), addr::initNewGameSaveData);
    frame();
    EXPECT_EQ(phase(kFlow), addr::openRaceSetupMenuFlow);

    // The flow's exit to the title: rumble paks again, task 3 back, task 2 gone.
    const size_t before = motorInitPorts().size();
    guest::store(rdram(), game::gameTaskSlot(task(kFlow), 0), addr::exitRaceFlowToMainMenu);
    frame();
    const std::vector<uint32_t> ports = motorInitPorts();
    EXPECT_EQ(std::vector<uint32_t>(ports.begin() + static_cast<long>(before), ports.end()),
              (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(task(kFlow), 0u);
    EXPECT_EQ(phase(game::kMainMenuTask), addr::enterMainMenuFromRace);
}

}  // namespace
}  // namespace phc::test
