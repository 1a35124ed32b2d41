#pragma once
// The ways through the game's menus on the synthetic cartridge: what a
// scripted player presses on the next game frame, decided from the screens'
// own state in guest memory (the task phases, cursors, fades and prompts the
// screens keep), never from a count of frames alone. The whole-game tests
// press these on the scripted OS side; the watch program's pad driver presses
// them through the engine's input path. Only headers of the game's memory
// maps and function addresses are read here (nothing of the game's code is
// linked), so the engine that loads the game module can use it as well.

#include <array>
#include <cstdint>

#include "execution/guest/GuestMemory.h"
#include "game/frame/GameFunctionIds.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/race/RaceMemoryMap.h"
#include "game/screens/ScreensMemoryMap.h"
#include "game/screens/boards/BoardSelectMemoryMap.h"
#include "game/screens/characters/CharacterSelectMemoryMap.h"
#include "game/screens/courses/CourseMenu.h"
#include "game/screens/select/SelectScreens.h"
#include "game/screens/setup/RaceSetup.h"

namespace phc::test::menus {

// The controller's button bits as the game reads them.
inline constexpr uint16_t kA = 0x8000;
inline constexpr uint16_t kB = 0x4000;
inline constexpr uint16_t kStart = 0x1000;
inline constexpr uint16_t kUp = 0x0800;
inline constexpr uint16_t kDown = 0x0400;
inline constexpr uint16_t kLeft = 0x0200;
inline constexpr uint16_t kRight = 0x0100;

// The split-screen select's cards: the race (one player), the challenges and
// the time trial.
inline constexpr uint8_t kRaceOption = 0;
inline constexpr uint8_t kChallengeOption = 1;
inline constexpr uint8_t kTimeTrialOption = 2;
// Its fourth card, the shop.
inline constexpr uint8_t kShopOption = 3;

// The win that opens the ending credits: character 2 (the character
// select's third position, the fastest on the cartridge, ahead of the
// computer racers' 3, 4 and 5) on course 8, whose win sets the credits' flag.
inline constexpr int kCreditsCharacter = 2;
inline constexpr int kCreditsCourse = 8;

// Guest memory read through the checked accessors.
struct GuestView {
    const uint8_t* rdram = nullptr;
    uint8_t u8(uint32_t address) const { return guest::load_u8(rdram, address); }
    int16_t s16(uint32_t address) const { return guest::load_s16(rdram, address); }
    uint32_t u32(uint32_t address) const { return guest::load_u32(rdram, address); }
    int32_t s32(uint32_t address) const { return guest::load_s32(rdram, address); }
};

// The game task of `id` (the first in list order), 0 when there is none. The
// walk follows only links that name one of the pool's records and stops
// after as many records as the pool holds, as the scheduler's own walk does.
inline uint32_t findTask(GuestView m, uint32_t id) {
    namespace gt = game::game_task;
    const auto record = [](uint32_t address) {
        const uint32_t offset = address - game::gameTaskPool;
        return offset < game::kGameTaskSize * game::kGameTaskCount && offset % game::kGameTaskSize == 0;
    };
    uint32_t t = m.u32(game::gameTaskListHead + gt::next);
    for (uint32_t visited = 0; record(t) && visited < game::kGameTaskCount; ++visited) {
        if (m.u8(t + gt::id) == id) {
            return t;
        }
        t = m.u32(t + gt::next);
    }
    return 0;
}

// The step a task runs each frame (its first callback slot), 0 without the task.
inline uint32_t taskPhase(GuestView m, uint32_t id) {
    const uint32_t t = findTask(m, id);
    return t == 0 ? 0 : m.u32(game::gameTaskSlot(t, 0));
}

// The race has started: the race flow runs its gameplay step.
inline bool raceStarted(GuestView m) { return taskPhase(m, game::kRaceFlowTask) == game::addr::startRaceGameplayFlow; }

// The main menu runs its own step (the start-up flow and the title demo are
// over).
inline bool atMainMenu(GuestView m) { return taskPhase(m, game::kMainMenuTask) == game::addr::updateMainMenu; }

// The main menu has faded in and reads input.
inline bool mainMenuReady(GuestView m) {
    const uint32_t t = findTask(m, game::kMainMenuTask);
    return atMainMenu(m) && t != 0 && m.s32(game::gameTaskUserWord(t, 0)) == 0;
}

// The results and the screens after a race confirmed: A on one frame in
// eight, released between, so that each press is a new one however long a
// screen waits before it reads input.
inline uint16_t confirmNowAndThen(int frame) { return frame % 8 == 7 ? kA : 0; }

// Up to the main menu: START on every other frame while the title demo's race
// runs (which ends the demo), nothing before it.
inline uint16_t titleDemoPad(GuestView m, int frame) {
    const bool demo =
        findTask(m, game::kScreenTask) != 0 && taskPhase(m, game::kScreenTask) == game::addr::updateTitleDemoRaceIntro;
    return demo && frame % 2 == 0 ? kStart : 0;
}

// The race is run: from the gameplay's start through the wait after the
// finish and the winner's zoom, before the results.
inline bool raceRunning(GuestView m) {
    namespace addr = game::addr;
    const uint32_t flow = taskPhase(m, game::kRaceFlowTask);
    return flow == addr::startRaceGameplayFlow || flow == addr::updateRaceGameplayFlow ||
           flow == addr::waitRaceFinishResultsFlow || flow == addr::zoomRaceWinnerViewport;
}

// The way to training from the main menu once it reads input: down to its
// second option (the mode select) and A; A on the mode select's first entry,
// training (up to it first), once its fade is done; then A on the lesson's
// opening dialog while it waits. Pressed on even frames.
inline uint16_t trainingPad(GuestView m, int frame) {
    namespace addr = game::addr;
    if (frame % 2 != 0) {
        return 0;
    }
    if (mainMenuReady(m)) {
        const int32_t cursor =
            m.s32(game::gameTaskUserWord(findTask(m, game::kMainMenuTask), game::main_menu_task::cursor));
        return cursor < 1 ? kDown : cursor > 1 ? kUp : kA;
    }
    if (taskPhase(m, game::kMainMenuTask) == addr::updateMainMenuModeSelect && m.s16(game::menuFadeAlpha) == 0) {
        return m.s32(game::screenExitCode) > 0 ? kUp : kA;
    }
    return taskPhase(m, game::kScreenTask) == addr::waitForTrainingCourseStartSelection ? kA : 0;
}

// The lesson runs with the player riding (its dialog closed, its zoom over).
inline bool lessonRunning(GuestView m) {
    return taskPhase(m, game::kScreenTask) == game::addr::runTrainingCourseUntilLessonEnd;
}

// The shop's mode menu reads input: its cursor in place, no list open and
// its panels at rest (each adds 1 to the exit code in the widget pass).
inline bool shopModeMenuReady(GuestView m) {
    return taskPhase(m, game::kScreenTask) == game::addr::updateCourseSelectModeMenu &&
           m.u8(game::shopMenuCursorState) == 1 &&
           m.u8(game::racePlayerRecord(0) + game::race_player::menuHighlight) == 0 && m.s32(game::screenExitCode) == 2;
}

// The ending credits run, from their set-up to their fade-out.
inline bool inEndingCredits(GuestView m) {
    namespace addr = game::addr;
    const uint32_t shown = taskPhase(m, game::kScreenTask);
    return shown == addr::initEndingCreditsFlow || shown == addr::fadeInEndingCreditsFlow ||
           shown == addr::updateEndingCreditsFlow || shown == addr::fadeOutEndingCreditsFlow;
}

// The one-player way from the main menu (START pressed) to the race: the
// race setup (the rumble check answered "go on": up and A), the character
// select, the split-screen select's card `option`, the course menu and the
// board select (down once to board 1, not the default board 0, then A on it
// and on its row menu's first row).
struct RaceRoute {
    uint8_t option = kRaceOption;
    // On the race type select's cards, this one (-1: none), or its last
    // choice, back, while `backPending` says so (the route then clears it).
    int raceType = -1;
    bool backPending = false;
    // The character and the course taken (-1: the ones the screens open on).
    int character = -1;
    int course = -1;
};

// The route has reached the board select's list, before any input there.
inline bool inBoardList(GuestView m) {
    namespace rp = game::race_player;
    const bool boards = findTask(m, game::kScreenTask) != 0 &&
                        taskPhase(m, game::kScreenTask) == game::addr::updateMultiplayerCourseSelectMenu;
    return boards && m.u8(game::courseSelectCursorState) == 1 &&
           m.u8(game::racePlayerRecord(0) + rp::menuHighlight) == 0 && m.s32(game::courseSelectSlideDistance) == 0;
}

// Port 0's buttons on frame `frame` of the route (pressed on even frames, so
// that every press is seen as a new one).
inline uint16_t racePad(GuestView m, RaceRoute& route, int frame) {
    namespace addr = game::addr;
    namespace rp = game::race_player;
    namespace cs = game::character_select;
    const bool screen = findTask(m, game::kScreenTask) != 0;
    const uint32_t shown = taskPhase(m, game::kScreenTask);
    const uint32_t flow = taskPhase(m, game::kRaceFlowTask);
    const bool toSecondBoard = inBoardList(m) && m.u8(game::courseSelectCursorSlot) == 0;
    const bool setup =
        screen && (flow == addr::routeRaceCharacterSetupFlow || flow == addr::handleMultiplayerCourseSelectFlow);
    const uint16_t answer = m.u8(game::rumblePromptState) == 9 ? kA | kUp : kA;
    const bool select = screen && flow == addr::handleRaceSplitscreenSelectFlow;
    const bool submenu = screen && shown == addr::updateCharacterSelectCourseSubmenu;
    const bool list = screen && shown == addr::updateCharacterSelectCourseMenu;
    const bool cardsUp = select && !list && !submenu && m.u8(game::splitscreenSelectCursorState) == 1;
    // On the split-screen select's cards, the highlight moved to the option
    // first, then START.
    const uint8_t highlight = m.u8(game::splitscreenSelectHighlight);
    const uint16_t onCards = highlight < route.option ? kDown : highlight > route.option ? kUp : kStart;
    // The race type select's cards the same way.
    const bool types = screen && flow == addr::handleRaceTypeSelectFlow && shown == addr::updateRaceTypeSelectMenu &&
                       m.u8(game::raceTypeSelectCursorState) == 1;
    const int wantedType = route.backPending ? 3 : route.raceType;
    const int type = m.u8(game::raceSession + game::race_session::challengeType);
    const uint16_t onTypes = type < wantedType ? kDown : type > wantedType ? kUp : kStart;
    // The character select's intro dismissed with A, then right up to the
    // character and A on it (no A before: the first A of the selection takes
    // the character under the cursor).
    const bool picking = screen && shown == addr::updateCharacterSelectMenu && route.character >= 0;
    const uint8_t pickPhase = m.u8(game::characterSelectState + cs::phase);
    const bool onWanted = m.u8(game::racePlayerRecord(0) + rp::setupCharacter) == route.character;
    const uint16_t pick =
        pickPhase == game::kCharacterSelectIntro                                                                 ? kA
        : pickPhase < game::kCharacterSelectSelecting || m.u8(game::characterSelectState + cs::rosterReady) != 1 ? 0
        : onWanted                                                                                               ? kA
                   : kRight;
    // In the course list, down up to the course's row.
    int wantedRow = -1;
    if (route.course >= 0 && m.u32(game::courseMenuCourseList) != 0) {
        for (uint32_t r = 0; r < 11; ++r) {
            if (m.s16(m.u32(game::courseMenuCourseList) + 2 * r) == route.course) {
                wantedRow = static_cast<int>(r);
                break;
            }
        }
    }
    const int row = m.s16(game::raceSession + game::race_session::courseId);
    const bool toCourse = list && wantedRow >= 0;
    const uint16_t onCourses = m.u8(game::courseMenuCursorState) != 1 ? 0
                               : row < wantedRow                      ? kDown
                               : row > wantedRow                      ? kUp
                                                                      : kStart;
    const uint16_t pad = frame % 2 != 0  ? 0
                         : toSecondBoard ? kDown
                         : picking       ? pick
                         : toCourse      ? onCourses
                         : setup         ? answer
                         : submenu       ? kA
                         : list          ? kStart
                         : types         ? onTypes
                         : cardsUp       ? onCards
                                         : 0;
    if (types && pad == kStart && wantedType == 3) {
        route.backPending = false;
    }
    return pad;
}

// The way of two to four players from the main menu (START pressed) to the
// race: every player's pad presses A on every other frame, port 0 answers the
// rumble check "go on" and takes the player count (down from one player once
// the count menu reads input). Ports from `players` on stay idle.
inline std::array<uint16_t, 4> multiplayerPads(GuestView m, uint32_t players, int frame) {
    std::array<uint16_t, 4> pads{};
    if (frame % 2 != 0) {
        return pads;
    }
    for (uint32_t port = 0; port < 4 && port < players; ++port) {
        pads[port] = kA;
    }
    pads[0] = m.u8(game::rumblePromptState) == 9 ? kA | kUp : kA;
    const uint32_t screen = findTask(m, game::kScreenTask);
    if (screen != 0 && taskPhase(m, game::kScreenTask) == game::addr::updateRaceSetupPlayerCountMenu &&
        m.s32(game::gameTaskUserWord(screen, game::race_setup_task::inputGate)) == 1 &&
        m.u8(game::raceSession + game::race_session::playerCount) < players) {
        pads[0] = kDown;
    }
    return pads;
}

}  // namespace phc::test::menus
