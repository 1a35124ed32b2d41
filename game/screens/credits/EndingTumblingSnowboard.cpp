// The tumbling snowboard: its spawn, its four states and its draw. Every
// frame of its life the board queues its draw on the ending's 3D render
// queue, except the frame in which it removes itself.

#include "game/screens/credits/EndingTumblingSnowboard.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/race/racer/RacerDrawing.h"
#include "game/screens/credits/EndingCreditsMemoryMap.h"
#include "game/screens/credits/EndingEffects.h"
#include "game/screens/credits/FunctionIds.h"

namespace game {

namespace {

constexpr uint32_t kBoardKind = 0;
constexpr uint32_t kBoardPriority = 100;
constexpr uint32_t kSlideStep = 0x48000;  // 4.5 a frame to the left
constexpr uint16_t kSlideFrames = 162;
constexpr uint16_t kFlightPhase = 0x15;
constexpr uint16_t kRemovePhase = 0x1B;
constexpr FixedAngle kQuarterTurn = 1024;
constexpr int32_t kArcRightEdge = 0x1900000;  // 400.0
constexpr uint16_t kFallFrames = 20;
constexpr int32_t kRestingY = 0x8BD1E;
// The 3 x 3 s16 rotation at the start of a FixedTransform.

uint16_t frames(const uint8_t* rdram, uint32_t task) { return load(rdram, task + tumbling_snowboard::stepCounter); }
void setFrames(uint8_t* rdram, uint32_t task, uint32_t value) {
    store(rdram, task + tumbling_snowboard::stepCounter, static_cast<uint16_t>(value));
}
void addWord(uint8_t* rdram, Cell<int32_t> at, uint32_t delta) {
    store(rdram, at, load_as<uint32_t>(rdram, at) + delta);
}

void queueDraw(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, ending3dRenderQueue, addr::drawEndingCreditsTumblingSnowboard, task);
}

// The board's rotation: a quarter turn about y and x, then `spin` about z.
void spinBoard(uint8_t* rdram, uint32_t task, FixedAngle spin) {
    makeFixedRotationYX(rdram, task + tumbling_snowboard::workA, kQuarterTurn, kQuarterTurn);
    makeFixedRotationZ(rdram, task + tumbling_snowboard::workB, spin);
    multiplyFixedMatrix3s(rdram, task + tumbling_snowboard::workA, task + tumbling_snowboard::workB,
                          task + tumbling_snowboard::transform);
}

}  // namespace

void spawnEndingCreditsTumblingSnowboard(uint8_t* rdram, int32_t x, int32_t y, int32_t z, int16_t board,
                                         int16_t texture, uint8_t userId) {
    const uint32_t task = createCallbackTaskWithUserId(rdram, addr::updateEndingCreditsTumblingSnowboardSlideIn,
                                                       kBoardKind, kBoardPriority, userId);
    // The game writes through the result whatever it is; with the pool of
    // kind 0 used up that would be address 0, so the board is dropped.
    if (task == 0) {
        return;
    }
    store(rdram, lastSpawnedBoardTask, task);
    store(rdram, task + tumbling_snowboard::x, x);
    store(rdram, task + tumbling_snowboard::y, y);
    store(rdram, task + tumbling_snowboard::z, z);
    makeFixedRotationYX(rdram, task + tumbling_snowboard::transform, kQuarterTurn, kQuarterTurn);
    store(rdram, task + tumbling_snowboard::board, board);
    store(rdram, task + tumbling_snowboard::texture, texture);
}

void updateEndingCreditsTumblingSnowboardSlideIn(uint8_t* rdram, uint32_t task) {
    addWord(rdram, task + tumbling_snowboard::x, 0u - kSlideStep);
    setFrames(rdram, task, frames(rdram, task) + 1u);
    if (frames(rdram, task) == kSlideFrames) {
        setFrames(rdram, task, 0);
        setCallbackTaskCallback(rdram, task, addr::waitEndingCreditsTumblingSnowboardPhase15);
    }
    queueDraw(rdram, task);
}

void waitEndingCreditsTumblingSnowboardPhase15(uint8_t* rdram, uint32_t task) {
    if (load(rdram, endingCreditsPhase) == kFlightPhase) {
        setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTumblingSnowboardBounce);
    }
    queueDraw(rdram, task);
}

void updateEndingCreditsTumblingSnowboardBounce(uint8_t* rdram, uint32_t task) {
    const uint32_t n = frames(rdram, task) + 1u;
    setFrames(rdram, task, n);
    const uint32_t n16 = static_cast<uint16_t>(n);
    const bool arc =
        static_cast<uint16_t>(load_as<int16_t>(rdram, task + callback_task::userId)) == kTumblingSnowboardArcVariant;
    if (arc) {
        addWord(rdram, task + tumbling_snowboard::y, (n16 <= 5 ? 0x80000u : 0x124000u) - n16 * 0x15000u);
        addWord(rdram, task + tumbling_snowboard::x, 0xC0000u);
        spinBoard(rdram, task, static_cast<FixedAngle>(4096u - 64u * n16));
        if (load(rdram, task + tumbling_snowboard::x) >= kArcRightEdge) {
            setFrames(rdram, task, 0);
            setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTumblingSnowboardWaitForRemove);
        }
    } else {
        addWord(rdram, task + tumbling_snowboard::y,
                n16 <= 4 ? 0x40000u - n16 * 0x8000u : 0u - 0x17800u - n16 * 0x3800u);
        addWord(rdram, task + tumbling_snowboard::x, 0x1D000u);
        spinBoard(rdram, task, static_cast<FixedAngle>(4096u - 40u * n16));
        if (n16 == kFallFrames) {
            setFrames(rdram, task, 0);
            store(rdram, task + tumbling_snowboard::y, kRestingY);
            // Lying still: (Ry·Rx of a quarter turn × Rz(3072)) × Rx(768), in
            // two products. The product may not be written over a matrix it
            // reads, so the second goes into a work area and is copied back.
            spinBoard(rdram, task, 3072);
            makeFixedRotationX(rdram, task + tumbling_snowboard::workC, 768);
            multiplyFixedMatrix3s(rdram, task + tumbling_snowboard::transform, task + tumbling_snowboard::workC,
                                  task + tumbling_snowboard::workA);
            for (uint32_t k = 0; k < kFixedTransformMatrix.size; ++k) {
                store(rdram, kFixedTransformMatrix.of(task + tumbling_snowboard::transform).at(k),
                      load(rdram, kFixedTransformMatrix.of(task + tumbling_snowboard::workA).at(k)));
            }
            setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsTumblingSnowboardWaitForRemove);
        }
    }
    queueDraw(rdram, task);
}

void updateEndingCreditsTumblingSnowboardWaitForRemove(uint8_t* rdram, uint32_t task) {
    if (load(rdram, endingCreditsPhase) == kRemovePhase) {
        removeCallbackTask(rdram, task);
        return;
    }
    queueDraw(rdram, task);
}

void drawEndingCreditsTumblingSnowboard(uint8_t* rdram, uint32_t task) {
    const uint32_t matrix = allocFixedTransformMatrix(rdram, task + tumbling_snowboard::transform);
    if (matrix == 0) {
        return;
    }
    drawSnowboardModel(rdram, matrix, load(rdram, task + tumbling_snowboard::board),
                       load(rdram, task + tumbling_snowboard::texture));
}

PHC_PLAIN_FUNCTION(spawnEndingCreditsTumblingSnowboard)
PHC_PLAIN_FUNCTION(updateEndingCreditsTumblingSnowboardSlideIn)
PHC_PLAIN_FUNCTION(waitEndingCreditsTumblingSnowboardPhase15)
PHC_PLAIN_FUNCTION(updateEndingCreditsTumblingSnowboardBounce)
PHC_PLAIN_FUNCTION(updateEndingCreditsTumblingSnowboardWaitForRemove)
PHC_PLAIN_FUNCTION(drawEndingCreditsTumblingSnowboard)

}  // namespace game
