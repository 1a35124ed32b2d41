// The turning board previews: two widgets of one template, In and Out, each
// with one model per player. Between board changes one of a player's two
// models shows the board and the other waits out of sight; during a change
// the waiting one slides in with the new board while the other slides out
// with the previous one. The player's change counter decides which is which;
// the In task runs before the Out task in every frame, and the slide's end
// depends on that order. Each viewport draws its own player's model.

#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/racer/RacerDrawing.h"
#include "game/screens/boards/BoardSelect.h"
#include "game/screens/boards/FunctionIds.h"

namespace game {

namespace {

// Each frame an update takes over any state requested from outside, runs one step of every active
// player's state machine, rebuilds the board's transform and queues the draw, which composes that
// transform with a fixed tilt. Both roles run the same code and branch on the PreviewRole passed
// in. They meet in shared cells: the change counter, the slide distance, the command word and the
// menu state in the race records. A counter of 0 rests on the In model and 2 on the Out model; 1
// and 3 are the slides between. Positions are 16.16 fixed point.
constexpr int32_t kFlyStep = 0x200000;    // 32.0
constexpr int32_t kParkedX = 0x00C00000;  // 192.0, where the In models wait
constexpr int32_t kGoneX = 0x01000000;    // 256.0, where a released model stops
constexpr int32_t kOutParkedY = 0x00800000;
constexpr uint32_t kComposeFrame = 48;

// What differs between the two widgets.
struct PreviewRole {
    bool in;
    // updatePreview copies the task's state out to stateCells after each step, so a different
    // value found there at the next update is a request from elsewhere. The blink and spin cells
    // carry the counter and angle that go with the request.
    ArrayCell<uint8_t, 4> stateCells, blinkCells;
    ArrayCell<int16_t, 4> spinCells;
    Cell<uint32_t> taskWord;
    uint32_t widgetNumber;
    uint32_t update, draw;
};
const PreviewRole& inRole() {
    static const PreviewRole role{true,
                                  courseSelectPreviewInState,
                                  courseSelectPreviewInBlink,
                                  courseSelectPreviewInSpin,
                                  frontEndWidgetTask1,
                                  1,
                                  addr::updateCourseSelectPreviewModelIn,
                                  addr::drawCourseSelectSnowboardPreviewIn};
    return role;
}
const PreviewRole& outRole() {
    static const PreviewRole role{false,
                                  courseSelectPreviewOutState,
                                  courseSelectPreviewOutBlink,
                                  courseSelectPreviewOutSpin,
                                  frontEndWidgetTask2,
                                  2,
                                  addr::updateCourseSelectPreviewModelOut,
                                  addr::drawCourseSelectSnowboardPreviewOut};
    return role;
}

Cell<int32_t> positionCell(uint32_t task, uint32_t i, uint32_t axis) {
    return board_preview::boardPosition.of(task).at(3 * i + axis);
}
int32_t commandWord(const uint8_t* rdram) { return load(rdram, screenWord(rdram, board_select_task::cardHandshake)); }
// Serves as a handshake: 3 lets a waiting model fly out, and the model writes 4 once it is gone.
uint8_t menuState(const uint8_t* rdram, uint32_t i) {
    return load(rdram, racePlayerRecord(i) + race_player::menuHighlight);
}

// The board's placement: turned about the vertical axis through its position.
void placeBoard(uint8_t* rdram, uint32_t task, uint32_t i) {
    const uint32_t transform = task + board_preview::boardTransform + kFixedTransformSize * i;
    // The rotation has to be built first, because the next call passes the position through it to
    // get the translation of this same transform.
    makeFixedRotationY(rdram, transform, load(rdram, task + board_preview::spinAngle.at(i)));
    transformVec3iByFixedMatrix(rdram, transform, positionCell(task, i, 0),
                                transform + kFixedTransformTranslationOffset);
}

void initPreview(uint8_t* rdram, uint32_t task, const PreviewRole& role) {
    for (uint32_t i = 0; i < 4; ++i) {
        store(rdram, positionCell(task, i, 0), role.in ? kParkedX : 0);
        store(rdram, positionCell(task, i, 1), role.in ? 0 : kOutParkedY);
        store(rdram, positionCell(task, i, 2), 0);
        store(rdram, task + board_preview::spinAngle.at(i), 0);
        placeBoard(rdram, task, i);
        store(rdram, task + board_preview::boardState.at(i), role.in ? kPreviewFlyIn : kPreviewSpin);
        // The update adopts the shared state when it differs from the task's own, so a leftover
        // value here would replace kPreviewSpin in the first frame.
        if (!role.in) {
            store(rdram, courseSelectPreviewOutState.at(i), kPreviewSpin);
        }
    }
    // One tilt serves all the boards and is built once; the draw composes it with each board's own
    // transform.
    const uint32_t tilt = task + board_preview::tiltTransform;
    makeFixedRotationYX(rdram, tilt, 1024, 640);
    for (uint32_t axis = 0; axis < 3; ++axis) {
        store(rdram, tilt + kFixedTransformTranslationOffset.at(axis), 0);
    }
    setCallbackTaskCallback(rdram, task, role.update);
}

// Runs one frame for one player's model and returns the state to store, so a new state acts from
// the next frame on. kPreviewBlink and kPreviewHold are not entered from here; they come in
// through the shared state cells.
uint8_t runState(uint8_t* rdram, uint32_t task, uint32_t i, uint8_t state, const PreviewRole& role) {
    const uint32_t players = boardSelectPlayers(rdram);
    const Cell<int32_t> x = positionCell(task, i, 0);
    const Cell<int32_t> y = positionCell(task, i, 1);
    const Cell<uint8_t> countCell = courseSelectBoardChangeCount.at(i);
    const Cell<int32_t> slideCell = courseSelectSlideDistance.at(i);
    switch (state) {
        case kPreviewFlyIn:
            if (role.in) {
                // From 192.0 in steps of 32.0 the board arrives in six frames. The clamp leaves x
                // at exactly 0, which the equality tests of the later flights build on.
                const int32_t next = load(rdram, x) - kFlyStep;
                store(rdram, x, next <= 0 ? 0 : next);
                if (next <= 0) {
                    return kPreviewSpin;
                }
            }
            return state;
        case kPreviewSpin: {
            const uint8_t count = load(rdram, countCell);
            // An odd count means a board change is under way. Both roles save the previous board's
            // number, though only the leaving model is drawn with it.
            if (count % 2 == 1) {
                store(rdram, task + board_preview::outgoingBoard.at(i), outgoingPreviewBoard(rdram, i));
                // Only the incoming model is placed: Out at count 1, In at count 3. It starts at
                // minus the slide distance so that the slide ends at 0. With a distance of 128.0
                // it goes from -128.0 to 0 in four steps while the other goes from 0 to 128.0.
                if (count == (role.in ? 3 : 1)) {
                    store(rdram, y, static_cast<int32_t>(0u - static_cast<uint32_t>(load(rdram, slideCell))));
                }
                return kPreviewSlide;
            }
            return commandWord(rdram) == 9 ? kPreviewFlyBack : state;
        }
        case kPreviewSlide: {
            const int32_t distance = load(rdram, slideCell);
            // The step follows the sign of the distance left. A distance that is not a multiple of
            // 32.0 would never end the slide: 48.0 gives 16.0, then -16.0, then 16.0 again.
            const int32_t step = distance < 0 ? -kFlyStep : kFlyStep;
            store(rdram, y, static_cast<int32_t>(static_cast<uint32_t>(load(rdram, y)) + static_cast<uint32_t>(step)));
            // The In role only reads the distance; the Out role reduces it later in the same
            // frame, so both stop together. With Out running first, In would meet the final 32.0
            // one frame early and stop a step short.
            if (role.in) {
                return distance == step ? kPreviewSpin : state;
            }
            store(rdram, slideCell, distance - step);
            if (distance == step) {
                // The Out role closes the change for both models: 1 becomes 2 and leaves Out at
                // rest, 3 wraps to 0 and leaves In at rest.
                store(rdram, countCell, static_cast<uint8_t>((load(rdram, countCell) + 1) & 3));
                return kPreviewSpin;
            }
            return state;
        }
        case kPreviewBlink: {
            const Cell<uint8_t> blink = task + board_preview::blinkCounter.at(i);
            const auto counter = static_cast<uint8_t>(load(rdram, blink) + 1);
            store(rdram, blink, counter);
            // Holds a running countdown at 1 during the blink. This must stay ahead of the store
            // of 16 below, which it would otherwise overwrite.
            if (load(rdram, courseSelectEndCountdown) != 0) {
                store(rdram, courseSelectEndCountdown, 1);
            }
            if (counter == 15) {
                store(rdram, blink, 0);
                // A single player waits for nobody: the 3 stored here is what kPreviewWaitRelease
                // looks for in the next frame.
                if (players == 1) {
                    store(rdram, racePlayerRecord(0) + race_player::menuHighlight, 3);
                    store(rdram, courseSelectEndCountdown, 16);
                }
                return kPreviewWaitRelease;
            }
            return state;
        }
        case kPreviewWaitRelease:
            return menuState(rdram, i) == 3 ? kPreviewFlyOut : state;
        case kPreviewFlyOut: {
            // Eight steps lead from 0 to 256.0. The end is tested for equality, so x must start on
            // a multiple of 32.0 or the board would fly past it.
            const int32_t next = load(rdram, x) + kFlyStep;
            store(rdram, x, next);
            return next == kGoneX ? kPreviewReleased : state;
        }
        case kPreviewReleased:
            store(rdram, racePlayerRecord(i) + race_player::menuHighlight, 4);
            // With three players the spare fourth panel leaves with the third.
            if (i == 2 && players == 3) {
                store(rdram, racePlayerRecord(3) + race_player::menuHighlight, 4);
            }
            return state;
        case kPreviewHold:
            if (menuState(rdram, i) == 3) {
                return kPreviewFlyOut;
            }
            return commandWord(rdram) == 9 ? kPreviewFlyBack : state;
        case kPreviewFlyBack: {
            const int32_t next = load(rdram, x) + kFlyStep;
            store(rdram, x, next);
            if (next == kParkedX) {
                // One role answers for the pair. The Out task runs last, so the In model has had
                // its step for this frame before the word changes.
                if (!role.in) {
                    store(rdram, screenWord(rdram, board_select_task::cardHandshake), 11);
                }
                return kPreviewDone;
            }
            return state;
        }
        default:
            return state;
    }
}

void updatePreview(uint8_t* rdram, uint32_t task, const PreviewRole& role) {
    const uint32_t players = boardSelectPlayers(rdram);
    for (uint32_t i = 0; i < players; ++i) {
        const Cell<uint8_t> stateCell = task + board_preview::boardState.at(i);
        const Cell<int16_t> spinCell = task + board_preview::spinAngle.at(i);
        uint8_t state = load(rdram, stateCell);
        if (const uint8_t requested = load(rdram, role.stateCells.at(i)); requested != state) {
            state = requested;
            store(rdram, task + board_preview::blinkCounter.at(i), load(rdram, role.blinkCells.at(i)));
            store(rdram, spinCell, load(rdram, role.spinCells.at(i)));
            store(rdram, role.blinkCells.at(i), 0);
            store(rdram, role.spinCells.at(i), 0);
        }
        // Relies on the numeric order of the states: those up to kPreviewWaitRelease are cut short
        // when the screen exits, and later ones run on.
        if (load(rdram, screenExitCode) != 0 && state <= kPreviewWaitRelease) {
            state = kPreviewWaitRelease;
            store(rdram, spinCell, 0);
        }
        state = runState(rdram, task, i, state, role);
        const bool turns = state == kPreviewSpin || state == kPreviewSlide || (!role.in && state == kPreviewFlyIn);
        if (turns) {
            // The angle wraps at 4096, so 32 a frame makes a full turn in 128 frames.
            store(rdram, spinCell, static_cast<int16_t>((load(rdram, spinCell) + 32) & 0xFFF));
        }
        store(rdram, stateCell, state);
        placeBoard(rdram, task, i);
        store(rdram, role.stateCells.at(i), state);
    }
    // Player 0 alone decides when the whole widget ends. The early return keeps a draw from being
    // queued for the task just removed.
    if (menuState(rdram, 0) == 4 || load(rdram, task + board_preview::boardState[0]) == kPreviewDone) {
        removeCallbackTask(rdram, task);
        finishCourseSelectUiTask(rdram, role.widgetNumber);
        store(rdram, role.taskWord, 0);
        return;
    }
    addRenderCallback(rdram, sceneLayerRenderQueues, role.draw, task);
}

}  // namespace

void drawBoardPreviewModel(uint8_t* rdram, uint32_t task, uint32_t scratch, bool in) {
    const PreviewRole& role = in ? inRole() : outRole();
    const uint32_t v = load(rdram, currentViewportIndex);
    const int16_t paintPreview = load(rdram, courseSelectPreviewTexture);
    // During a paint preview the second viewport borrows player 0's board, counter and transform.
    // The preview value is one above the texture, so 3 shows texture 2.
    const uint32_t b = paintPreview != 0 && v == 1 ? 0 : v;
    const uint8_t c = load(rdram, courseSelectBoardChangeCount.at(b));
    if ((role.in && c == 2) || (!role.in && c == 0)) {
        return;
    }
    const uint8_t blink = load(rdram, task + board_preview::blinkCounter.at(b));
    // Even counts are hidden, so a blink counting from 1 to 14 drops seven frames; 0 means no
    // blink.
    if (blink != 0 && blink % 2 == 0) {
        return;
    }
    // The leaving model, In at count 1 or Out at count 3, keeps the board saved when the change
    // began. The race record already holds the new one.
    int16_t model = (role.in && c == 1) || (!role.in && c == 3)
                        ? load(rdram, task + board_preview::outgoingBoard.at(b))
                        : static_cast<int16_t>(load(rdram, racePlayerRecord(b) + race_player::setupBoard));
    // The paint is looked up before the model number can be remapped below, because the save image
    // is indexed by board. An entry of 0xFF is drawn with texture 9, the value the price panel
    // records on a purchase.
    const Cell<uint8_t> paintCell = saveBoardCell(b, static_cast<uint32_t>(model));
    uint16_t texture = load(rdram, paintCell);
    if (texture == 0xFF) {
        texture = 9;
    }
    if (paintPreview != 0 && v == 1) {
        texture = static_cast<uint16_t>((paintPreview - 1) & 0xFF);
    }
    // These overrides come last and so win over the paint preview. For character 5, board 7
    // becomes model 12 + 7 % 3 = 13.
    if (load(rdram, racePlayerRecord(v) + race_player::setupCharacter) == 5) {
        model = static_cast<int16_t>(12 + model % 3);
        texture = 0;
    }
    if (load(rdram, racePlayerRecord(v) + race_player::setupBoard) > 8) {
        texture = 0;
    }
    composeFixedTransforms(rdram, task + board_preview::tiltTransform,
                           task + board_preview::boardTransform + kFixedTransformSize * b, scratch);
    const uint32_t matrix = allocFixedTransformMatrix(rdram, scratch);
    store(rdram, task + board_preview::lastMatrix, matrix);
    if (matrix != 0) {
        drawSnowboardModel(rdram, matrix, model, texture);
    }
}

// Works the previous board out from the new choice and the sign of the slide distance, so it has
// to run before the slide uses that distance up. Choice 4 is 1 within its group of three: a
// negative distance gives 0, a positive one 2. Stepping back from 0 wraps to 2.
int16_t outgoingPreviewBoard(const uint8_t* rdram, uint32_t player) {
    const int32_t n = load(rdram, racePlayerRecord(player) + race_player::setupBoard);
    int32_t r = 0;
    if (load(rdram, courseSelectSlideDistance.at(player)) < 0) {
        r = load(rdram, racePlayerRecord(player) + race_player::boardId) >= 9 ? 2 : n % 3 - 1;
    } else {
        r = n % 3 + 1;
    }
    if (r < 0) {
        r = 2;
    }
    // Stepping on from 2 gives 3, which is no board number but selects the last of the player's
    // four list entries.
    if (r == 3) {
        r = load(rdram, courseSelectBoardList.at(4 * player + 3));
    }
    if (r == 8) {
        r = 2;
    }
    return static_cast<int16_t>(r);
}

// The four entry points only fix the role; the work is in initPreview and updatePreview.
void initCourseSelectPreviewModelIn(uint8_t* rdram, uint32_t task) { initPreview(rdram, task, inRole()); }
void updateCourseSelectPreviewModelIn(uint8_t* rdram, uint32_t task) { updatePreview(rdram, task, inRole()); }
void initCourseSelectPreviewModelOut(uint8_t* rdram, uint32_t task) { initPreview(rdram, task, outRole()); }
void updateCourseSelectPreviewModelOut(uint8_t* rdram, uint32_t task) { updatePreview(rdram, task, outRole()); }

// (task): the composed pose lives in the caller's stack frame opened here.
PHC_STEP_FUNCTION(drawCourseSelectSnowboardPreviewIn) {
    // The pose starts 16 bytes into the 48-byte frame, which leaves 32 bytes for it.
    open_stack_frame(ctx, kComposeFrame);
    drawBoardPreviewModel(rdram, arg(ctx, 0), stack_pointer(ctx) + 16, true);
    close_stack_frame(ctx, kComposeFrame);
    PHC_END;
}

PHC_STEP_FUNCTION(drawCourseSelectSnowboardPreviewOut) {
    open_stack_frame(ctx, kComposeFrame);
    drawBoardPreviewModel(rdram, arg(ctx, 0), stack_pointer(ctx) + 16, false);
    close_stack_frame(ctx, kComposeFrame);
    PHC_END;
}

PHC_PLAIN_FUNCTION(initCourseSelectPreviewModelIn)
PHC_PLAIN_FUNCTION(updateCourseSelectPreviewModelIn)
PHC_PLAIN_FUNCTION(initCourseSelectPreviewModelOut)
PHC_PLAIN_FUNCTION(updateCourseSelectPreviewModelOut)

}  // namespace game
