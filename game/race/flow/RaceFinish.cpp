// The finish: a 60-frame wait with the race still running, the winner picked
// among the players, and on a split screen the winner's view zoomed to the
// full screen in 15 frames while the other views slide off, before the
// results. A player count the set-up would have refused (a savestate or a mod
// can still leave one) takes the one-player path instead of waiting for ever.

#include <atomic>
#include <cstdio>

#include "game/frame/GameFunctions.h"
#include "game/frontend/ScreenFlow.h"
#include "game/kernel/GameTasks.h"
#include "game/kernel/KernelArith.h"
#include "game/kernel/ViewportConfiguration.h"
#include "game/kernel/Viewports.h"
#include "game/race/FunctionIds.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/flow/FunctionIds.h"
#include "game/race/flow/RaceControl.h"

namespace game {

namespace {

// The integer steps divide by this, while the aspect divides by its own literal 15.0f, so both
// have to change together.
constexpr int32_t kZoomFrames = 15;

// exchange(true) returns the old value, so only the first bad count in a run of the program prints
// the message, however many races follow.
std::atomic<bool> reportedPlayerCount{false};

uint32_t raceTask(const uint8_t* rdram) { return load(rdram, currentGameTask); }
// Signed view of the current task's work words. In the wait, word 0 counts frames down; in the
// zoom it counts them up, and word 1 holds the index into kZoomLayouts. The task pointer is read
// afresh on each call.
int32_t word(const uint8_t* rdram, uint32_t index) { return load_s32(rdram, raceTaskWord(raceTask(rdram), index)); }
void setWord(uint8_t* rdram, uint32_t index, int32_t value) {
    store_s32(rdram, raceTaskWord(raceTask(rdram), index), value);
}
int8_t place(const uint8_t* rdram, uint32_t racer) { return load(rdram, racePlayerRecord(racer) + race_player::rank); }
void hideCamera(uint8_t* rdram, uint32_t camera) { store(rdram, raceCameraRecord(camera) + race_camera::viewState, 0); }

// A view's rectangle without its aspect.
struct Rect {
    // Centre, size, then the pair that ends up in scaleWidth and scaleHeight of the viewport
    // placement.
    int32_t cx, cy, w, h, pw, ph;
};
constexpr Rect kFull = {160, 120, 288, 208, 320, 240};
constexpr Rect kTop = {160, 67, 288, 104, 320, 120};
constexpr Rect kBottom = {160, 173, 288, 104, 320, 120};
// Numbered down the columns, not along the rows: 0 top left, 1 bottom left, 2 top right, 3 bottom
// right.
constexpr Rect kQuarter[4] = {{87, 67, 144, 104, 160, 120},
                              {87, 173, 144, 104, 160, 120},
                              {233, 67, 144, 104, 160, 120},
                              {233, 173, 144, 104, 160, 120}};

struct Loser {
    uint32_t index;
    Rect from;
    // Chosen to clear the full view by one pixel: a quarter view 104 high centred at 277 starts at
    // 277 - 52 = 225, and the full view ends at 120 + 104 = 224.
    int32_t cx, cy;  // the off-screen centre it moves to
};
// One zoom layout: the winner's view from its rectangle to the full view with
// its aspect words, and the losing views with theirs (one word, both ends).
struct ZoomLayout {
    uint32_t winner;
    Rect from;
    // Guest addresses of floats, read on each zoom frame. The two-player layouts name different
    // words for the two ends; the others name one word twice, so the winner's aspect stays
    // constant there.
    uint32_t aspectFrom, aspectTo;
    uint32_t loserAspect;
    uint32_t loserCount;
    Loser losers[3];
};
// The row order is a contract with waitRaceFinishResultsFlow, which computes the index: rows 0 and
// 1 are two players, 2 to 4 three players, 5 to 8 four players, each group ordered by winner.
constexpr ZoomLayout kZoomLayouts[] = {
    {0, kTop, 0x800E1698, 0x800E169C, 0x800E16A0, 1, {{1, kBottom, 160, 277}}},
    {1, kBottom, 0x800E16A8, 0x800E16A4, 0x800E16AC, 1, {{0, kTop, 160, -37}}},
    {0, kQuarter[0], 0x800E16B0, 0x800E16B0, 0x800E16B0, 2, {{1, kQuarter[1], 87, 277}, {2, kQuarter[2], 377, 67}}},
    {1, kQuarter[1], 0x800E16B4, 0x800E16B4, 0x800E16B4, 2, {{0, kQuarter[0], 87, -37}, {2, kQuarter[2], 377, -37}}},
    {2, kQuarter[2], 0x800E16B8, 0x800E16B8, 0x800E16B8, 2, {{0, kQuarter[0], -57, 67}, {1, kQuarter[1], -57, 277}}},
    {0,
     kQuarter[0],
     0x800E16BC,
     0x800E16BC,
     0x800E16BC,
     3,
     {{1, kQuarter[1], 87, 277}, {2, kQuarter[2], 377, 67}, {3, kQuarter[3], 377, 277}}},
    {1,
     kQuarter[1],
     0x800E16C0,
     0x800E16C0,
     0x800E16C0,
     3,
     {{0, kQuarter[0], 87, -37}, {2, kQuarter[2], 377, -37}, {3, kQuarter[3], 377, 173}}},
    {2,
     kQuarter[2],
     0x800E16C4,
     0x800E16C4,
     0x800E16C4,
     3,
     {{0, kQuarter[0], -57, 67}, {1, kQuarter[1], -57, 277}, {3, kQuarter[3], 233, 277}}},
    {3,
     kQuarter[3],
     0x800E16C8,
     0x800E16C8,
     0x800E16C8,
     3,
     {{0, kQuarter[0], -57, -37}, {1, kQuarter[1], -57, 173}, {2, kQuarter[2], 233, -37}}},
};

void interpolate(uint8_t* rdram, uint32_t index, const Rect& a, float aspect0, const Rect& b, float aspect1) {
    interpolateRaceViewport(rdram, index, a.cx, a.cy, a.w, a.h, a.pw, a.ph, aspect0, b.cx, b.cy, b.w, b.h, b.pw, b.ph,
                            aspect1);
}

// The best-placed of racers 0 .. count − 1 (an equal place keeps the earlier).
uint32_t bestPlaced(const uint8_t* rdram, uint32_t count) {
    uint32_t best = 0;
    for (uint32_t r = 1; r < count; ++r) {
        // A lower rank is better. Ranks 3, 1, 1 give racer 1, because the strict comparison does
        // not let racer 2 replace it.
        if (place(rdram, r) < place(rdram, best)) {
            best = r;
        }
    }
    return best;
}

}  // namespace

// The time is not a parameter: it is word 0 of the current task, which the caller must have
// advanced already. 0 gives the first rectangle and 15 gives exactly the second.
void interpolateRaceViewport(uint8_t* rdram, uint32_t index, int32_t cx0, int32_t cy0, int32_t w0, int32_t h0,
                             int32_t pw0, int32_t ph0, float aspect0, int32_t cx1, int32_t cy1, int32_t w1, int32_t h1,
                             int32_t pw1, int32_t ph1, float aspect1) {
    const int32_t t = word(rdram, 0);
    const auto step = [t](int32_t a, int32_t b) {
        // Multiplying before dividing keeps the end exact. For cy from 67 to 120, frame 7 gives 67
        // + 371 / 15 = 91 and frame 15 gives 120; dividing first would make it 3 a frame and stop
        // at 112.
        return arith::wrapAdd(a, arith::mipsDivide(arith::wrapMultiply(arith::wrapSub(b, a), t), kZoomFrames));
    };
    ViewportPlacement view;
    view.index = index;
    view.x = step(cx0, cx1);
    view.y = step(cy0, cy1);
    view.width = static_cast<uint32_t>(step(w0, w1)) & 0xFFFF;
    view.height = static_cast<uint32_t>(step(h0, h1));
    view.scaleWidth = static_cast<uint32_t>(step(pw0, pw1));
    view.scaleHeight = static_cast<uint32_t>(step(ph0, ph1));
    // With equal aspects at both ends the difference is 0, so the losing views keep their aspect
    // unchanged through the slide.
    const float difference = aspect1 - aspect0;
    const float scaled = difference * static_cast<float>(t);
    view.aspect = aspect0 + scaled / 15.0f;
    if (load(rdram, raceSession + race_session::courseId) == kRaceViewportCourse) {
        configureRaceViewport(rdram, view);
    } else {
        configureViewport(rdram, view);
    }
}

PHC_PLAIN_FUNCTION(interpolateRaceViewport)

PHC_STEP_FUNCTION(waitRaceFinishResultsFlow) {
    // The exit step reads pauseCursor and takes 2 as race again, so a finished race must not leave
    // an old menu choice there.
    store(rdram, raceSession + race_session::pauseCursor, 0);
    PHC_CALL(updateRaceFlowFrameWithCourseEffects);
    // updateRaceGameplayFlow sets word 0 to 60 before switching to this step. The test below is
    // for exactly 0 after the decrement, so a start value of 0 would step past it to -1 and keep
    // waiting.
    setWord(rdram, 0, word(rdram, 0) - 1);
    if (word(rdram, 0) != 0) {
        PHC_RETURN;
    }
    store(rdram, screenExitCode, load_as<uint32_t>(rdram, screenExitCode) | race_exit::finishWaitOver);
    {
        uint8_t players = load(rdram, raceSession + race_session::playerCount);
        if (players < 1 || players > kRaceMaxPlayers) {
            if (!reportedPlayerCount.exchange(true)) {
                std::fprintf(stderr, "[race] %u players at the finish: the results are taken as one player's\n",
                             players);
            }
            players = 1;
        }
        // The zoom counts up from this word, so it has to start at 0.
        setWord(rdram, 0, 0);
        if (players == 1) {
            setCurrentGameTaskCallback(rdram, addr::prepareRaceResultsFlow, 0);
        } else if (players == 2) {
            // An equal place makes racer 1 the winner here, unlike bestPlaced, which keeps the
            // earlier racer.
            const uint32_t winner = place(rdram, 0) < place(rdram, 1) ? 0 : 1;
            setWord(rdram, 1, static_cast<int32_t>(winner));
            // With two players the loser's camera is switched off before the zoom starts; with
            // three or four it stays on until the zoom's last frame.
            hideCamera(rdram, 1 - winner);
            setCurrentGameTaskCallback(rdram, addr::zoomRaceWinnerViewport, 0);
        } else {
            // The offset skips the rows of the smaller player counts: racer 2 winning among four
            // gives 2 + 5 = 7, the third four-player row.
            setWord(rdram, 1, static_cast<int32_t>(bestPlaced(rdram, players) + (players == 3 ? 2 : 5)));
            setCurrentGameTaskCallback(rdram, addr::zoomRaceWinnerViewport, 0);
        }
    }
    PHC_END;
}

PHC_STEP_FUNCTION(zoomRaceWinnerViewport) {
    // Advanced before use, so the first picture of the zoom is already at 1/15 of the way.
    setWord(rdram, 0, word(rdram, 0) + 1);
    {
        const auto code = static_cast<uint32_t>(word(rdram, 1));
        // An index outside the table, including a negative one turned into a large unsigned value,
        // skips the view changes, but the counter still runs and the results still follow.
        if (code < sizeof kZoomLayouts / sizeof kZoomLayouts[0]) {
            const ZoomLayout& layout = kZoomLayouts[code];
            interpolate(rdram, layout.winner, layout.from, load_f32(rdram, layout.aspectFrom), kFull,
                        load_f32(rdram, layout.aspectTo));
            const float loserAspect = load_f32(rdram, layout.loserAspect);
            for (uint32_t k = 0; k < layout.loserCount; ++k) {
                const Loser& loser = layout.losers[k];
                // Starts as a copy of the losing view's own rectangle, so only the centre moves
                // and its size stays the same.
                Rect to = loser.from;
                to.cx = loser.cx;
                to.cy = loser.cy;
                interpolate(rdram, loser.index, loser.from, loserAspect, to, loserAspect);
            }
            // Done after the last interpolation, which would otherwise configure the losing
            // viewports again.
            if (word(rdram, 0) == kZoomFrames) {
                for (uint32_t k = 0; k < layout.loserCount; ++k) {
                    resetViewport(rdram, layout.losers[k].index);
                    hideCamera(rdram, layout.losers[k].index);
                }
            }
        }
    }
    PHC_CALL(updateRaceFlowFrame);
    // Tested for equality, so the step relies on word 0 having started at 0; it then lasts 15
    // passes.
    if (word(rdram, 0) == kZoomFrames) {
        setCurrentGameTaskCallback(rdram, addr::prepareRaceResultsFlow, 0);
    }
    PHC_END;
}

}  // namespace game
