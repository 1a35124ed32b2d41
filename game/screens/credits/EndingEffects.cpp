// The ending's twelve sprite effects: each update follows its character's
// bone 7 where it follows one, steps its frame, removes its task at its end
// condition (two of them then move the phase) and otherwise queues its draw
// on the ending's sprite queue; and the six spawn functions.

#include "game/screens/credits/EndingEffects.h"
#include "game/frame/GameFunctions.h"
#include "game/frontend/MainMenuSceneModel.h"
#include "game/frontend/MenuSprites.h"
#include "game/kernel/AssetLoading.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/DisplayListWriter.h"
#include "game/kernel/RelocatableHeap.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/screens/credits/FunctionIds.h"

namespace game {

namespace {

// Plays short sprite animations, each a callback task with an init, an update and a draw. The init
// clears the frame counters and installs the update; the update steps the animation in the task's
// own fields and either removes the task or queues the draw, which later turns those fields into
// sprites from one shared sheet. Effects either follow a model's bone or keep a place of their
// own. They meet through endingCreditsPhase: the phase-advance sparkle writes 3, the delayed
// sparkle turns 3 into 4, and 4 removes the snowman.
constexpr uint32_t kEffectKind = 0;
constexpr uint32_t kEffectPriority = 100;
constexpr uint32_t kFollowingPriority = 99;  // the poof and the looping sparkle
constexpr Field<int32_t> kBoneX{0x23C};      // bone 7's translation in the model record
constexpr Field<int32_t> kBoneY{0x240};
// The run dust takes its model slot from here and not from a field of its task.
constexpr int16_t kRunDustSlot = 1;

// The sheet's address is looked up again from its handle for each sprite, so no address is kept
// from one frame to the next.
uint32_t sheet(const uint8_t* rdram) {
    return getRelocatableHeapBlockBase(rdram, getAssetHandle(rdram, kEndingSpriteSheetSlot));
}
// Takes wide integers because callers pass sums such as place plus offset; they are cut to 16 bits
// here. The big burst calls drawMenuSprite itself, since its frames need 48, 32 in place of 32,
// 32.
void sprite(uint8_t* rdram, int32_t x, int32_t y, uint32_t frame, uint8_t mirror = 0) {
    drawMenuSprite(rdram, static_cast<int16_t>(x), static_cast<int16_t>(y), sheet(rdram), static_cast<uint16_t>(frame),
                   32, 32, mirror, 0);
}
void queue(uint8_t* rdram, uint32_t task, uint32_t draw) {
    addRenderCallback(rdram, endingSpriteRenderQueue, draw, task);
}
uint16_t phase(const uint8_t* rdram) { return load(rdram, endingCreditsPhase); }
uint16_t u16At(const uint8_t* rdram, Cell<uint16_t> at) { return load(rdram, at); }
// Takes a uint32_t so that steps like index + 1u can be passed without a cast; values wrap at 16
// bits.
void setU16(uint8_t* rdram, Cell<uint16_t> at, uint32_t value) { store(rdram, at, static_cast<uint16_t>(value)); }

// Bone 7 of the slot's model on screen, into screenX and screenY (which stay
// as they were when the slot has no model: the game would read guest 0).
void followBone(uint8_t* rdram, uint32_t task, int16_t slot) {
    // The model is looked up on every update, so an effect keeps its last place if the model goes
    // away while it is running.
    const uint32_t model = getMainMenuSceneModel(rdram, slot);
    if (model == 0) {
        return;
    }
    store(rdram, task + following_effect::screenX, endingBoneToScreen(load(rdram, model + kBoneX)));
    // Negated because the model's y and the screen's y run in opposite directions.
    store(rdram, task + following_effect::screenY,
          static_cast<int16_t>(-endingBoneToScreen(load(rdram, model + kBoneY))));
}

// The frame step: the timer counts to `period`, then the index moves on by
// `next`; the first frame shows period - 1 updates, the others period.
template <class Next>
void stepFrame(uint8_t* rdram, Cell<uint16_t> index, Cell<uint16_t> timer, uint16_t period, Next next) {
    // With period 3 and both counters at 0, updates 1 and 2 leave the index at 0 and update 3
    // makes it 1; after that it moves on every third update, at 6, 9 and so on. The caller tests
    // or draws the index only after this call.
    const auto t = static_cast<uint16_t>(u16At(rdram, timer) + 1);
    // An equality test, so the timer has to come in below the period; clearCounters in the inits
    // sees to that.
    if (t == period) {
        setU16(rdram, timer, 0);
        setU16(rdram, index, next(u16At(rdram, index)));
    } else {
        setU16(rdram, timer, t);
    }
}
// Has no upper end: an effect that uses it must remove itself at a set index, or stop stepping as
// the delayed sparkle does.
uint32_t plusOne(uint16_t i) { return i + 1u; }
// The mask works because 4 is a power of two: 3 + 1 = 4, and 4 & 3 = 0. Five frames need the
// comparison in cycleFive instead, where 4 is followed by 0.
uint32_t cycleFour(uint16_t i) { return (i + 1u) & 3u; }
uint32_t cycleFive(uint16_t i) { return i + 1u == 5 ? 0 : i + 1u; }

void clearCounters(uint8_t* rdram, Cell<uint16_t> index, Cell<uint16_t> timer) {
    setU16(rdram, index, 0);
    setU16(rdram, timer, 0);
}

// The inits of the following and the placed effects: the frame counters
// cleared, the update set.
void initFollowing(uint8_t* rdram, uint32_t task, uint32_t update) {
    // Only the counters are written. The offsets, slot and mirror belong to spawnFollowing, and
    // clearing them here could wipe what it stored.
    clearCounters(rdram, task + following_effect::frameIndex, task + following_effect::frameTimer);
    setCallbackTaskCallback(rdram, task, update);
}
void initPlaced(uint8_t* rdram, uint32_t task, uint32_t update) {
    // The place is left alone for the same reason: spawnPlaced writes it.
    clearCounters(rdram, task + placed_effect::frameIndex, task + placed_effect::frameTimer);
    setCallbackTaskCallback(rdram, task, update);
}
// A placed effect's init that also sets its place.
void initPlacedAt(uint8_t* rdram, uint32_t task, int16_t x, int16_t y, uint32_t update) {
    // For effects with a fixed starting place. A place stored by the creator would be overwritten,
    // so these inits are not used with spawnPlaced.
    store(rdram, task + placed_effect::screenX, x);
    store(rdram, task + placed_effect::screenY, y);
    initPlaced(rdram, task, update);
}

// An update's close: the task removed at its end condition, else its draw
// queued.
void endOrQueue(uint8_t* rdram, uint32_t task, bool ended, uint32_t draw) {
    // The end wins over the draw: nothing is queued for a task that has just been removed, and the
    // index or phase that ends an effect is never drawn by it.
    if (ended) {
        removeCallbackTask(rdram, task);
        return;
    }
    queue(rdram, task, draw);
}

// The new task, or 0 (kind 0 exhausted: the effect is dropped unwritten).
uint32_t spawn(uint8_t* rdram, uint32_t init, uint32_t priority) {
    const uint32_t task = createCallbackTask(rdram, init, kEffectKind, priority);
    // When no task could be made, lastSpawnedEffectTask keeps the previous one, so it does not
    // show whether the latest spawn worked.
    if (task != 0) {
        store(rdram, lastSpawnedEffectTask, task);
    }
    return task;
}
void spawnFollowing(uint8_t* rdram, uint32_t init, uint32_t priority, int16_t offsetX, int16_t offsetY,
                    uint8_t modelSlot, uint8_t mirror) {
    const uint32_t task = spawn(rdram, init, priority);
    // Task 0 must be caught before the stores, which would otherwise go to the bare field offsets
    // as addresses.
    if (task == 0) {
        return;
    }
    // These fields are stored outside the init, which does not touch them, so the values hold
    // whichever of the two writes first.
    store(rdram, task + following_effect::offsetX, offsetX);
    store(rdram, task + following_effect::offsetY, offsetY);
    store(rdram, task + following_effect::modelSlot, modelSlot);
    store(rdram, task + following_effect::mirror, mirror);
}
// Hands the task back so that a caller can store more in it, as the delayed sparkle does; 0 means
// that nothing was written.
uint32_t spawnPlaced(uint8_t* rdram, uint32_t init, int16_t x, int16_t y) {
    const uint32_t task = spawn(rdram, init, kEffectPriority);
    if (task != 0) {
        store(rdram, task + placed_effect::screenX, x);
        store(rdram, task + placed_effect::screenY, y);
    }
    return task;
}

void drawFollowing(uint8_t* rdram, uint32_t task, uint32_t base, bool mirrored) {
    // The offsets are added here and not in the update, so screenX and screenY stay the bone's
    // plain position and followBone can overwrite them each time without losing the offset.
    sprite(rdram, load(rdram, task + following_effect::screenX) + load(rdram, task + following_effect::offsetX),
           load(rdram, task + following_effect::screenY) + load(rdram, task + following_effect::offsetY),
           base + u16At(rdram, task + following_effect::frameIndex),
           mirrored ? load(rdram, task + following_effect::mirror) : 0);
}
void drawPlaced(uint8_t* rdram, uint32_t task, uint32_t frame) {
    sprite(rdram, load(rdram, task + placed_effect::screenX), load(rdram, task + placed_effect::screenY), frame);
}
uint32_t placedFrame(const uint8_t* rdram, uint32_t task) { return u16At(rdram, task + placed_effect::frameIndex); }

}  // namespace

// ---- Spawns ----

void spawnEndingCreditsCharacterVanishPoof(uint8_t* rdram, int16_t offsetX, int16_t offsetY, uint8_t modelSlot,
                                           uint8_t mirror) {
    spawnFollowing(rdram, addr::initEndingCreditsCharacterVanishPoof, kFollowingPriority, offsetX, offsetY, modelSlot,
                   mirror);
}

void spawnEndingCreditsCharacterLoopingSparkle(uint8_t* rdram, int16_t offsetX, int16_t offsetY, uint8_t modelSlot) {
    // There is no mirror parameter; 0 is stored so that the field holds a known value.
    spawnFollowing(rdram, addr::initEndingCreditsCharacterLoopingSparkle, kFollowingPriority, offsetX, offsetY,
                   modelSlot, 0);
}

void spawnEndingCreditsCharacterAura(uint8_t* rdram, int16_t offsetX, int16_t offsetY, uint8_t modelSlot,
                                     uint8_t mirror) {
    // Shares the path of the two spawns above but not their priority: the aura is created at 100,
    // like the placed effects.
    spawnFollowing(rdram, addr::initEndingCreditsCharacterAura, kEffectPriority, offsetX, offsetY, modelSlot, mirror);
}

void spawnEndingCreditsSmallBurst(uint8_t* rdram, int16_t x, int16_t y) {
    spawnPlaced(rdram, addr::initEndingCreditsSmallBurst, x, y);
}

void spawnEndingCreditsPhaseAdvanceSparkle(uint8_t* rdram, int16_t x, int16_t y) {
    spawnPlaced(rdram, addr::initEndingCreditsPhaseAdvanceSparkle, x, y);
}

// The hold lives in the task's user id field.
void spawnEndingCreditsDelayedSparkle(uint8_t* rdram, int16_t x, int16_t y, uint8_t longHold) {
    const uint32_t task = spawnPlaced(rdram, addr::initEndingCreditsDelayedSparkle, x, y);
    // The init leaves userId alone, so the choice of hold is still there when the update reads it,
    // many updates later.
    if (task != 0) {
        store(rdram, task + callback_task::userId, longHold);
    }
}

// ---- Vanish poof: frames 50..52, period 3, gone when the index reaches 3 ----

void initEndingCreditsCharacterVanishPoof(uint8_t* rdram, uint32_t task) {
    initFollowing(rdram, task, addr::updateEndingCreditsCharacterVanishPoof);
}

void updateEndingCreditsCharacterVanishPoof(uint8_t* rdram, uint32_t task) {
    followBone(rdram, task, load(rdram, task + following_effect::modelSlot));
    // plusOne and the test for 3 belong together. The index reaches 1, 2 and 3 on updates 3, 6 and
    // 9, so the poof is drawn 8 times and the ninth update removes it undrawn.
    stepFrame(rdram, task + following_effect::frameIndex, task + following_effect::frameTimer, 3, plusOne);
    endOrQueue(rdram, task, u16At(rdram, task + following_effect::frameIndex) == 3,
               addr::drawEndingCreditsCharacterVanishPoof);
}

void drawEndingCreditsCharacterVanishPoof(uint8_t* rdram, uint32_t task) { drawFollowing(rdram, task, 50, true); }

// ---- Looping sparkle: frames 16..19, period 8, gone at phase 0x2F ----

void initEndingCreditsCharacterLoopingSparkle(uint8_t* rdram, uint32_t task) {
    initFollowing(rdram, task, addr::updateEndingCreditsCharacterLoopingSparkle);
}

void updateEndingCreditsCharacterLoopingSparkle(uint8_t* rdram, uint32_t task) {
    followBone(rdram, task, load(rdram, task + following_effect::modelSlot));
    // Loops for as long as the phase allows; once under way, one round of the four frames takes 32
    // updates.
    stepFrame(rdram, task + following_effect::frameIndex, task + following_effect::frameTimer, 8, cycleFour);
    endOrQueue(rdram, task, phase(rdram) == 0x2F, addr::drawEndingCreditsCharacterLoopingSparkle);
}

void drawEndingCreditsCharacterLoopingSparkle(uint8_t* rdram, uint32_t task) { drawFollowing(rdram, task, 16, false); }

// ---- Character aura: frames 32..36, period 4, gone once its slot's stop flag is set ----

void initEndingCreditsCharacterAura(uint8_t* rdram, uint32_t task) {
    initFollowing(rdram, task, addr::updateEndingCreditsCharacterAura);
}

void updateEndingCreditsCharacterAura(uint8_t* rdram, uint32_t task) {
    // The one slot number picks both the model to follow and the stop flag to watch.
    const uint8_t slot = load(rdram, task + following_effect::modelSlot);
    followBone(rdram, task, slot);
    stepFrame(rdram, task + following_effect::frameIndex, task + following_effect::frameTimer, 4, cycleFive);
    // The flag is only read here, never cleared. While it stays set, a new aura on that slot is
    // removed on its first update without being drawn.
    endOrQueue(rdram, task, load(rdram, endingAuraStopFlags.at(slot)) != 0, addr::drawEndingCreditsCharacterAura);
}

void drawEndingCreditsCharacterAura(uint8_t* rdram, uint32_t task) { drawFollowing(rdram, task, 32, true); }

// ---- Wrenna's run dust: under model slot 1, period 3, gone at phase 0x12 ----

void initEndingCreditsWrennaRunDust(uint8_t* rdram, uint32_t task) {
    initPlaced(rdram, task, addr::updateEndingCreditsWrennaRunDust);
}

void updateEndingCreditsWrennaRunDust(uint8_t* rdram, uint32_t task) {
    // followBone writes through following_effect, while this effect's draw reads placed_effect.
    // That works only as long as both layouts have screenX and screenY at the same offsets.
    followBone(rdram, task, kRunDustSlot);
    // cycleFour keeps the index in 0..3, and the draw uses it directly to index its offset table.
    stepFrame(rdram, task + placed_effect::frameIndex, task + placed_effect::frameTimer, 3, cycleFour);
    endOrQueue(rdram, task, phase(rdram) == 0x12, addr::drawEndingCreditsWrennaRunDust);
}

void drawEndingCreditsWrennaRunDust(uint8_t* rdram, uint32_t task) {
    // The frame goes through a table, so the four steps need not be neighbouring or different
    // sprites on the sheet; the entry is signed and is added to frame 6.
    const int16_t offset = load(rdram, endingRunDustFrameOffsets.at(placedFrame(rdram, task)));
    // The shift from the bone is fixed here, since this effect has no offset fields that a spawn
    // could fill.
    sprite(rdram, load(rdram, task + placed_effect::screenX) - 14, load(rdram, task + placed_effect::screenY) - 80,
           static_cast<uint32_t>(6 + offset));
}

// ---- Small burst: frames 20..24, period 2, gone when the index reaches 5 ----

void initEndingCreditsSmallBurst(uint8_t* rdram, uint32_t task) {
    initPlaced(rdram, task, addr::updateEndingCreditsSmallBurst);
}

void updateEndingCreditsSmallBurst(uint8_t* rdram, uint32_t task) {
    stepFrame(rdram, task + placed_effect::frameIndex, task + placed_effect::frameTimer, 2, plusOne);
    // At period 2 the index reaches 5 on update 10, so the burst is drawn on 9 updates: once on
    // frame 20 and twice on each of 21 to 24.
    endOrQueue(rdram, task, placedFrame(rdram, task) == 5, addr::drawEndingCreditsSmallBurst);
}

void drawEndingCreditsSmallBurst(uint8_t* rdram, uint32_t task) {
    drawPlaced(rdram, task, 20 + placedFrame(rdram, task));
}

// ---- Tarrow's rising star: up and right one pixel an update, frames 9..14 ----

void initEndingCreditsTarrowRisingStar(uint8_t* rdram, uint32_t task) {
    // The update moves the star before it is first drawn, so it appears at 60, -57.
    initPlacedAt(rdram, task, 59, -56, addr::updateEndingCreditsTarrowRisingStar);
}

void updateEndingCreditsTarrowRisingStar(uint8_t* rdram, uint32_t task) {
    store(rdram, task + placed_effect::screenX, static_cast<int16_t>(load(rdram, task + placed_effect::screenX) + 1));
    store(rdram, task + placed_effect::screenY, static_cast<int16_t>(load(rdram, task + placed_effect::screenY) - 1));
    stepFrame(rdram, task + placed_effect::frameIndex, task + placed_effect::frameTimer, 3, plusOne);
    // The index reaches 6 on update 18, so the star is drawn 17 times and ends at 76, -73. The
    // length of its path follows from the frame period: a change to the 3 above also changes how
    // far it climbs.
    endOrQueue(rdram, task, placedFrame(rdram, task) == 6, addr::drawEndingCreditsTarrowRisingStar);
}

void drawEndingCreditsTarrowRisingStar(uint8_t* rdram, uint32_t task) {
    drawPlaced(rdram, task, 9 + placedFrame(rdram, task));
}

// ---- Idle sparkle (registered; nothing in the ending creates it) ----

void initEndingCreditsIdleSparkle(uint8_t* rdram, uint32_t task) {
    initPlacedAt(rdram, task, -20, -89, addr::updateEndingCreditsIdleSparkle);
}

void updateEndingCreditsIdleSparkle(uint8_t* rdram, uint32_t task) {
    // The index cycles and never ends the effect; only phase 7 does.
    stepFrame(rdram, task + placed_effect::frameIndex, task + placed_effect::frameTimer, 4, cycleFive);
    endOrQueue(rdram, task, phase(rdram) == 7, addr::drawEndingCreditsIdleSparkle);
}

void drawEndingCreditsIdleSparkle(uint8_t* rdram, uint32_t task) {
    drawPlaced(rdram, task, 32 + placedFrame(rdram, task));
}

// ---- Phase-advance sparkle: frames 1..5, then 5 held; its end writes phase 3
// whatever the phase is ----

void initEndingCreditsPhaseAdvanceSparkle(uint8_t* rdram, uint32_t task) {
    initPlaced(rdram, task, addr::updateEndingCreditsPhaseAdvanceSparkle);
}

void updateEndingCreditsPhaseAdvanceSparkle(uint8_t* rdram, uint32_t task) {
    const uint16_t index = placedFrame(rdram, task);
    // One frame per update, so stepFrame and its timer are not needed here. The index is raised
    // before the first draw, which is why frame 0 never shows.
    if (index <= 4) {
        setU16(rdram, task + placed_effect::frameIndex, index + 1u);
    } else {
        const auto timer = static_cast<uint16_t>(u16At(rdram, task + placed_effect::frameTimer) + 1);
        // The timer starts from the 0 set by the init and reaches 15 on the 15th update after
        // frame 5 first came up. In all the sparkle is drawn 19 times, 15 of them on frame 5, and
        // update 20 removes it.
        if (timer > 14) {
            removeCallbackTask(rdram, task);
            store(rdram, endingCreditsPhase, 3);
            // Leaves before the queue call below, so the removed task gets no draw.
            return;
        }
        setU16(rdram, task + placed_effect::frameTimer, timer);
    }
    queue(rdram, task, addr::drawEndingCreditsPhaseAdvanceSparkle);
}

void drawEndingCreditsPhaseAdvanceSparkle(uint8_t* rdram, uint32_t task) {
    // The index is the sheet frame itself, with no base added.
    drawPlaced(rdram, task, placedFrame(rdram, task));
}

// ---- Delayed sparkle: frames 28..31, 31 held 180 or 18 updates; its end
// moves phase 3 to 4 ----

void initEndingCreditsDelayedSparkle(uint8_t* rdram, uint32_t task) {
    initPlaced(rdram, task, addr::updateEndingCreditsDelayedSparkle);
}

void updateEndingCreditsDelayedSparkle(uint8_t* rdram, uint32_t task) {
    // Steps only while the index is 0 to 2; at 3 the last frame is reached and the same timer
    // field changes its use and counts the hold.
    if (placedFrame(rdram, task) <= 2) {
        stepFrame(rdram, task + placed_effect::frameIndex, task + placed_effect::frameTimer, 2, plusOne);
    } else {
        const uint16_t hold = load_as<int16_t>(rdram, task + callback_task::userId) != 0 ? 180 : 18;
        // stepFrame set the timer to 0 when it moved the index to 3, so the hold counts from 0.
        // Frame 31 first shows on update 6, and the task goes on update 186 with the long hold or
        // 24 with the short one.
        const auto timer = static_cast<uint16_t>(u16At(rdram, task + placed_effect::frameTimer) + 1);
        setU16(rdram, task + placed_effect::frameTimer, timer);
        if (timer == hold) {
            // If something else has already moved the phase on, it must not be pulled back to 4;
            // the sparkle is removed either way.
            if (phase(rdram) == 3) {
                store(rdram, endingCreditsPhase, 4);
            }
            removeCallbackTask(rdram, task);
            return;
        }
    }
    queue(rdram, task, addr::drawEndingCreditsDelayedSparkle);
}

void drawEndingCreditsDelayedSparkle(uint8_t* rdram, uint32_t task) {
    drawPlaced(rdram, task, 28 + placedFrame(rdram, task));
}

// ---- Borin's snowman: walks in from -167 to 18, period 7, gone at phase 4 ----

void initEndingCreditsBorinSnowmanEntrance(uint8_t* rdram, uint32_t task) {
    initPlacedAt(rdram, task, -167, -97, addr::updateEndingCreditsBorinSnowmanEntrance);
}

void updateEndingCreditsBorinSnowmanEntrance(uint8_t* rdram, uint32_t task) {
    // The frames go on cycling after the walk has ended, so the snowman moves on the spot until
    // phase 4.
    stepFrame(rdram, task + placed_effect::frameIndex, task + placed_effect::frameTimer, 7, cycleFour);
    const int16_t x = load(rdram, task + placed_effect::screenX);
    // The last step is from 17 to 18, after which x stays put. The walk takes 185 updates, one
    // pixel each; an earlier phase 4 cuts it short.
    if (x <= 17) {
        store(rdram, task + placed_effect::screenX, static_cast<int16_t>(x + 1));
    }
    endOrQueue(rdram, task, phase(rdram) == 4, addr::drawEndingCreditsBorinSnowmanEntrance);
}

void drawEndingCreditsBorinSnowmanEntrance(uint8_t* rdram, uint32_t task) {
    // The index, kept in 0..3 by cycleFour, picks a signed offset that is added to frame 25.
    const int16_t offset = load(rdram, endingSnowmanFrameOffsets.at(placedFrame(rdram, task)));
    drawPlaced(rdram, task, static_cast<uint32_t>(25 + offset));
}

// ---- Wrenna's speed lines: three places, 30 updates apart, gone on the 105th ----

void initEndingCreditsWrennaSpeedLines(uint8_t* rdram, uint32_t task) {
    // The places live in the task as two arrays of three, and lineIndex says which one is drawn;
    // only one line shows at a time.
    const int16_t xs[3] = {-48, -40, -56};
    const int16_t ys[3] = {-93, -86, -90};
    for (uint32_t i = 0; i < 3; ++i) {
        store(rdram, task + speed_lines_effect::x.at(i), xs[i]);
        store(rdram, task + speed_lines_effect::y.at(i), ys[i]);
    }
    setU16(rdram, task + speed_lines_effect::lineIndex, 0);
    setU16(rdram, task + speed_lines_effect::counter, 0);
    setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsWrennaSpeedLines);
}

void updateEndingCreditsWrennaSpeedLines(uint8_t* rdram, uint32_t task) {
    const auto counter = static_cast<uint16_t>(u16At(rdram, task + speed_lines_effect::counter) + 1);
    setU16(rdram, task + speed_lines_effect::counter, counter);
    const uint16_t line = u16At(rdram, task + speed_lines_effect::lineIndex);
    // The line changes on updates 30 and 60. The test for line < 2 stops the change that update 90
    // would bring and keeps the index inside the three entries.
    if (counter % 30 == 0 && line < 2) {
        setU16(rdram, task + speed_lines_effect::lineIndex, line + 1u);
    }
    // The last line therefore shows longest: the first is drawn 29 times, the second 30 and the
    // third 45, which makes 104 draws before the removal.
    endOrQueue(rdram, task, counter == 105, addr::drawEndingCreditsWrennaSpeedLine);
}

void drawEndingCreditsWrennaSpeedLine(uint8_t* rdram, uint32_t task) {
    const uint32_t line = u16At(rdram, task + speed_lines_effect::lineIndex);
    sprite(rdram, load(rdram, task + speed_lines_effect::x.at(line)),
           load(rdram, task + speed_lines_effect::y.at(line)), 15);
}

// ---- Borin's big burst: opens on frames 0..3, plays 4..7 three times,
// closes on 8..12 (62 drawn updates) ----

void initEndingCreditsBorinBigBurst(uint8_t* rdram, uint32_t task) {
    store(rdram, task + big_burst_effect::baseX, -61);
    store(rdram, task + big_burst_effect::baseY, -99);
    store(rdram, task + big_burst_effect::burstX, -78);
    store(rdram, task + big_burst_effect::burstY, -108);
    setU16(rdram, task + big_burst_effect::frameIndex, 0);
    // The timer, the index, the repeat count and the stage are all tested for exact values in the
    // update, so each of them has to start from 0.
    setU16(rdram, task + big_burst_effect::frameTimer, 0);
    setU16(rdram, task + big_burst_effect::repeatCount, 0);
    store(rdram, task + big_burst_effect::stage, 0);
    setCallbackTaskCallback(rdram, task, addr::updateEndingCreditsBorinBigBurst);
}

void updateEndingCreditsBorinBigBurst(uint8_t* rdram, uint32_t task) {
    const uint16_t timer = u16At(rdram, task + big_burst_effect::frameTimer);
    // The timer runs 0, 1, 2 and the index moves on the update that finds 2, so a frame lasts
    // three updates; frame 0 shows for two, as the first update already counts.
    if (timer == 2) {
        setU16(rdram, task + big_burst_effect::frameTimer, 0);
        const auto index = static_cast<uint16_t>(u16At(rdram, task + big_burst_effect::frameIndex) + 1);
        setU16(rdram, task + big_burst_effect::frameIndex, index);
        const uint8_t stage = load(rdram, task + big_burst_effect::stage);
        if (stage == 0) {
            // The opening runs into the loop without a jump: index 4 is the loop's first frame, so
            // only the stage changes.
            if (index == 4) {
                store(rdram, task + big_burst_effect::stage, 1);
            }
        } else if (stage == 1 && index == 8) {
            const auto repeats = static_cast<uint16_t>(u16At(rdram, task + big_burst_effect::repeatCount) + 1);
            setU16(rdram, task + big_burst_effect::repeatCount, repeats);
            // Index 8 is reached three times. The first two go back to 4 before anything is drawn;
            // the third is kept as the first closing frame, and stage 2 then lets the index run on
            // with no further tests.
            if (repeats != 3) {
                setU16(rdram, task + big_burst_effect::frameIndex, 4);
            } else {
                store(rdram, task + big_burst_effect::stage, 2);
            }
        }
    } else {
        setU16(rdram, task + big_burst_effect::frameTimer, timer + 1u);
    }
    // It takes 21 index moves to get here: 4 to open, 12 for the three rounds and 5 from 8 to 13.
    // At three updates each that is update 63, which removes the task.
    endOrQueue(rdram, task, u16At(rdram, task + big_burst_effect::frameIndex) == 13,
               addr::drawEndingCreditsBorinBigBurst);
}

// The trail of the previous frame, translucent and stretched, then the
// current frame and the base sprite; the set-up commands go in only when
// the frame's list has room for them.
void drawEndingCreditsBorinBigBurst(uint8_t* rdram, uint32_t task) {
    const uint16_t index = u16At(rdram, task + big_burst_effect::frameIndex);
    // The 4 matches the number of commands appended below and must change with it; the set-up goes
    // in whole or not at all. The pipe sync comes first because the render state changes after it.
    if (gfx::drawerHasRoom(rdram, 4)) {
        gfx::appendCommand(rdram, gfx::kPipeSync, 0);
        gfx::appendCommand(rdram, 0xFC119623, 0xFF2FFFFF);
        gfx::appendCommand(rdram, 0xB900031D, 0x00504240);
        // White at alpha 0xA0, about 63 percent, which is what makes the trail translucent.
        gfx::appendCommand(rdram, gfx::kSetPrimColor, 0xFFFFFFA0);
    }
    // Frame 0 has no frame before it and so no trail. The set-up above and the restore below are
    // still sent.
    if (index > 0) {
        drawMenuSprite(rdram, -78, -108, sheet(rdram), static_cast<uint16_t>(36 + index), 48, 32, 0, 0);
    }
    // Ends the trail's state before the current frame and the base sprite, which would otherwise
    // be drawn with the trail's set-up.
    if (gfx::drawerHasRoom(rdram, 1)) {
        gfx::appendCommand(rdram, gfx::kDisplayList, endingSpriteStateDisplayList);
    }
    // The burst's sprites are 37 to 48 for index 0 to 11. At index 12 only the trail, sprite 48,
    // is left over the base; without this test the base's sprite 49 would also be drawn as a burst
    // frame.
    if (index < 12) {
        drawMenuSprite(rdram, -78, -108, sheet(rdram), static_cast<uint16_t>(37 + index), 48, 32, 0, 0);
    }
    drawMenuSprite(rdram, -61, -99, sheet(rdram), 49, 32, 32, 0, 0);
}

// The six spawns and the init, update and draw of all twelve effects, 42 in all. Six of the
// effects have no spawn function here: the run dust, the rising star, the idle sparkle, the
// snowman, the speed lines and the big burst.
PHC_PLAIN_FUNCTION(spawnEndingCreditsCharacterVanishPoof)
PHC_PLAIN_FUNCTION(spawnEndingCreditsCharacterLoopingSparkle)
PHC_PLAIN_FUNCTION(spawnEndingCreditsCharacterAura)
PHC_PLAIN_FUNCTION(spawnEndingCreditsSmallBurst)
PHC_PLAIN_FUNCTION(spawnEndingCreditsPhaseAdvanceSparkle)
PHC_PLAIN_FUNCTION(spawnEndingCreditsDelayedSparkle)
PHC_PLAIN_FUNCTION(initEndingCreditsCharacterVanishPoof)
PHC_PLAIN_FUNCTION(updateEndingCreditsCharacterVanishPoof)
PHC_PLAIN_FUNCTION(drawEndingCreditsCharacterVanishPoof)
PHC_PLAIN_FUNCTION(initEndingCreditsCharacterLoopingSparkle)
PHC_PLAIN_FUNCTION(updateEndingCreditsCharacterLoopingSparkle)
PHC_PLAIN_FUNCTION(drawEndingCreditsCharacterLoopingSparkle)
PHC_PLAIN_FUNCTION(initEndingCreditsCharacterAura)
PHC_PLAIN_FUNCTION(updateEndingCreditsCharacterAura)
PHC_PLAIN_FUNCTION(drawEndingCreditsCharacterAura)
PHC_PLAIN_FUNCTION(initEndingCreditsWrennaRunDust)
PHC_PLAIN_FUNCTION(updateEndingCreditsWrennaRunDust)
PHC_PLAIN_FUNCTION(drawEndingCreditsWrennaRunDust)
PHC_PLAIN_FUNCTION(initEndingCreditsSmallBurst)
PHC_PLAIN_FUNCTION(updateEndingCreditsSmallBurst)
PHC_PLAIN_FUNCTION(drawEndingCreditsSmallBurst)
PHC_PLAIN_FUNCTION(initEndingCreditsTarrowRisingStar)
PHC_PLAIN_FUNCTION(updateEndingCreditsTarrowRisingStar)
PHC_PLAIN_FUNCTION(drawEndingCreditsTarrowRisingStar)
PHC_PLAIN_FUNCTION(initEndingCreditsIdleSparkle)
PHC_PLAIN_FUNCTION(updateEndingCreditsIdleSparkle)
PHC_PLAIN_FUNCTION(drawEndingCreditsIdleSparkle)
PHC_PLAIN_FUNCTION(initEndingCreditsPhaseAdvanceSparkle)
PHC_PLAIN_FUNCTION(updateEndingCreditsPhaseAdvanceSparkle)
PHC_PLAIN_FUNCTION(drawEndingCreditsPhaseAdvanceSparkle)
PHC_PLAIN_FUNCTION(initEndingCreditsDelayedSparkle)
PHC_PLAIN_FUNCTION(updateEndingCreditsDelayedSparkle)
PHC_PLAIN_FUNCTION(drawEndingCreditsDelayedSparkle)
PHC_PLAIN_FUNCTION(initEndingCreditsBorinSnowmanEntrance)
PHC_PLAIN_FUNCTION(updateEndingCreditsBorinSnowmanEntrance)
PHC_PLAIN_FUNCTION(drawEndingCreditsBorinSnowmanEntrance)
PHC_PLAIN_FUNCTION(initEndingCreditsWrennaSpeedLines)
PHC_PLAIN_FUNCTION(updateEndingCreditsWrennaSpeedLines)
PHC_PLAIN_FUNCTION(drawEndingCreditsWrennaSpeedLine)
PHC_PLAIN_FUNCTION(initEndingCreditsBorinBigBurst)
PHC_PLAIN_FUNCTION(updateEndingCreditsBorinBigBurst)
PHC_PLAIN_FUNCTION(drawEndingCreditsBorinBigBurst)

}  // namespace game
