// The sparkle action: a four-frame sprite that rises out of its user, holds
// above the user's head, shrinks away and reappears on the best-placed rival
// that has not finished, circling it for 300 frames. While it circles, the
// rival's sparkle count stays raised and the racer update cuts its top speed.
//
// The draw keeps its matrix word from the frame's first viewport pass for the
// later passes; the frame of the build is kept beside the word so that a pass
// whose frame built no matrix (its first pass did not reach the draw) draws
// nothing rather than use scratch of an earlier frame.

#include "game/audio/SoundManager.h"
#include "game/frame/GameFunctions.h"
#include "game/kernel/CallbackTasks.h"
#include "game/kernel/FixedMath.h"
#include "game/kernel/KernelMemoryMap.h"
#include "game/kernel/RandomNumbers.h"
#include "game/kernel/RenderCallbacks.h"
#include "game/kernel/RenderScratch.h"
#include "game/race/RaceMemoryMap.h"
#include "game/race/items/FunctionIds.h"
#include "game/race/items/ItemBillboards.h"
#include "game/race/items/ItemEffects.h"
#include "game/race/items/ItemEffectsMemoryMap.h"

namespace game {

using namespace items;

namespace {

constexpr uint32_t kSparkleQueue = 7;
// Entry of the first animation image; init loads this one and the next three, entries 35 to 38.
constexpr uint32_t kFirstFrameEntry = 35;
constexpr int16_t kSparkleSound = 16;
constexpr int16_t kTargetSound = 83;
constexpr int32_t kLiftStep = 0x20000;  // 2.0
// The draw divides by this value, so 4096 means 1.0, and a scale of 2048 draws at half size.
constexpr int16_t kFullScale = 4096;
// Added to an int16_t angle that starts at 0. The 300 counted updates reach 28800 and the fade-out
// adds at most 13 more steps, ending at 30048 or less. A much longer orbit would pass 32767.
constexpr int16_t kOrbitStep = 96;
constexpr BillboardStyle kRacerSparkleStyle{
    RenderStatePrefix::List, raceSparkleEffectRenderState, true, 32, raceSparkleEffectQuad, 0};

// Looks the racer up through racerIndex at each call, so the single store of a new index in
// updateRacePlayerSparkleRetarget moves the whole effect to the rival.
uint32_t followed(const uint8_t* rdram, uint32_t task) {
    return racePlayerRecord(load(rdram, task + race_player_sparkle::racerIndex));
}
// The stamp the draw writes when it builds a matrix and compares before it uses one.
int16_t frameNumber(const uint8_t* rdram) { return load(rdram, drawFrameCounter); }

void queueRender(uint8_t* rdram, uint32_t task) {
    addRenderCallback(rdram, sceneLayerRenderQueue(kSparkleQueue), addr::renderRacePlayerSparkleEffect, task);
}

// Steps the image on odd values of the frame counter and wraps from 3 back to 0. The updates call
// it inside their freeze test, so the animation stops with the race.
void animate(uint8_t* rdram, uint32_t task) {
    if ((load_as<uint16_t>(rdram, gameFrameCounter) & 1) != 0) {
        store(rdram, task + race_player_sparkle::frame,
              static_cast<uint8_t>((load(rdram, task + race_player_sparkle::frame) + 1) & 3));
    }
}

// position = (0, lift, 0) along the racer's up axis + its draw position.
void placeOnLift(uint8_t* rdram, uint32_t task) {
    const uint32_t racer = followed(rdram, task);
    // The lift is turned by the racer's pitch and heading, so the sparkle rises along the rider's
    // tilted axis and not straight up in the world.
    makeFixedRotationXY(rdram, task + race_player_sparkle::workRotation, load(rdram, racer + race_player::pitch),
                        load(rdram, racer + race_player::heading));
    store(rdram, task + race_player_sparkle::workVector.x, 0);
    store(rdram, task + race_player_sparkle::workVector.y, load(rdram, task + race_player_sparkle::lift));
    store(rdram, task + race_player_sparkle::workVector.z, 0);
    transformVec3iByFixedMatrix(rdram, task + race_player_sparkle::workRotation, task + race_player_sparkle::workVector,
                                task + race_player_sparkle::position);
    addVector(rdram, task + race_player_sparkle::position, racer + race_player::drawPosition);
}

// Takes a record index, not a place; chooseTarget masks its values to 0 to 3 before calling.
bool finished(const uint8_t* rdram, uint8_t index) {
    return (load(rdram, racePlayerRecord(index) + race_player::stateFlags) & race_player_flag::finished) != 0;
}

// The best-placed racer other than `current` that has not finished (fourth
// place taken even when finished), the places allowed by the random byte;
// racer 0 when none applies and `current` itself for a byte of 0.
uint8_t chooseTarget(uint8_t* rdram, uint8_t current) {
    // The byte sets how far up the order the choice may go: 1 allows fourth place only, 2 adds
    // third, 3 adds second, and 4 or more adds first. Nearly all values therefore allow every
    // place.
    const uint8_t r = randomNextMain(rdram);
    if (r == 0) {
        return current;
    }
    uint32_t candidate = 0;
    const auto count = static_cast<int8_t>(load(rdram, raceSession + race_session::activeRacerCount));
    const auto place = [&](uint32_t p) { return load(rdram, raceRankOrder.at(p)); };
    // The tests run from the worst place to the best and each match overwrites the one before, so
    // the last match wins. With four racers, the user in first place and a byte of 200, second
    // place is chosen if it is still racing, otherwise third if still racing, otherwise fourth.
    if (count >= 4 && place(3) != current) {
        candidate = place(3);
    }
    if (count >= 3 && place(2) != current && r >= 2 && !finished(rdram, place(2) & 3)) {
        candidate = place(2);
    }
    if (count >= 2 && place(1) != current && r >= 3 && !finished(rdram, place(1) & 3)) {
        candidate = place(1);
    }
    if (count >= 1 && place(0) != current && r >= 4 && !finished(rdram, place(0) & 3)) {
        candidate = place(0);
    }
    // The mask keeps the result a valid index for the four racer records.
    return static_cast<uint8_t>(candidate & 3);
}
}  // namespace

void spawnRacePlayerSparkleEffect(uint8_t* rdram, int16_t racerIndex) {
    // Without a task the action has no effect. The racer index is stored afterwards, and init
    // already needs it to place the sound, so it must be set before init runs.
    const uint32_t task = createCallbackTaskPreservingArgs(rdram, addr::initRacePlayerSparkleEffect, 0, 98);
    if (task != 0) {
        store(rdram, task + race_player_sparkle::racerIndex, static_cast<uint8_t>(racerIndex));
    }
}

void initRacePlayerSparkleEffect(uint8_t* rdram, uint32_t task) {
    // The lift is in 16.16 and starts at one step, 2.0, so the first placement is already slightly
    // away from the racer's draw position.
    store(rdram, task + race_player_sparkle::lift, kLiftStep);
    store(rdram, task + race_player_sparkle::alpha, 0);
    store(rdram, task + race_player_sparkle::alphaStep, 16);
    store(rdram, task + race_player_sparkle::frame, 0);
    store(rdram, task + race_player_sparkle::scale, kFullScale);
    store(rdram, task + race_player_sparkle::orbitAngle, 0);
    // The four images and palettes are looked up once and kept in the task; the draw then just
    // indexes them by the current frame.
    for (uint32_t k = 0; k < 4; ++k) {
        const SpriteImage sprite =
            spriteImage(rdram, spriteTable(rdram, kRaceEffectSpriteSlot), static_cast<uint16_t>(kFirstFrameEntry + k));
        store(rdram, task + race_player_sparkle::images.at(k), sprite.image);
        store(rdram, task + race_player_sparkle::palettes.at(k), sprite.palette);
    }
    enqueuePositionalSoundEffect(rdram, kSparkleSound, followed(rdram, task) + race_player::positionX, 127, 50);
    setCallbackTaskCallback(rdram, task, addr::updateRacePlayerSparkleRise);
}

void updateRacePlayerSparkleRise(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        animate(rdram, task);
        // Places with the current lift before it grows. The sixteen updates of the rise place the
        // sparkle at 2.0 up to 32.0, and the hold that follows uses 34.0.
        placeOnLift(rdram, task);
        const auto alpha = static_cast<int16_t>(load(rdram, task + race_player_sparkle::alpha) +
                                                load(rdram, task + race_player_sparkle::alphaStep));
        store(rdram, task + race_player_sparkle::alpha, alpha);
        // Alpha gains 16 per update and reaches 256 on the sixteenth. It is put back to 255
        // because the draw casts it to a byte, where 256 would become 0. The step and countdown
        // stored here belong to the next phase.
        if (alpha > 255) {
            store(rdram, task + race_player_sparkle::alpha, 255);
            store(rdram, task + race_player_sparkle::alphaStep, -32);
            store(rdram, task + race_player_sparkle::countdown, 20);
            setCallbackTaskCallback(rdram, task, addr::updateRacePlayerSparkleRetarget);
        }
        store(rdram, task + race_player_sparkle::lift, load(rdram, task + race_player_sparkle::lift) + kLiftStep);
    }
    queueRender(rdram, task);
}

void updateRacePlayerSparkleRetarget(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        animate(rdram, task);
        placeOnLift(rdram, task);
        // Twenty updates only count down and follow the user; the shrinking starts once the count
        // is 0.
        const int16_t countdown = load(rdram, task + race_player_sparkle::countdown);
        if (countdown != 0) {
            store(rdram, task + race_player_sparkle::countdown, static_cast<int16_t>(countdown - 1));
        } else {
            // Shrinking and fading finish together: eight steps of 512 take the scale from 4096 to
            // 0, while eight steps of 32 take alpha from 255 to -1, which triggers the switch
            // below.
            auto scale = static_cast<int16_t>(load(rdram, task + race_player_sparkle::scale) - 512);
            store(rdram, task + race_player_sparkle::scale, scale < 0 ? int16_t{0} : scale);
            const auto alpha = static_cast<int16_t>(load(rdram, task + race_player_sparkle::alpha) +
                                                    load(rdram, task + race_player_sparkle::alphaStep));
            store(rdram, task + race_player_sparkle::alpha, alpha);
            if (alpha < 0) {
                store(rdram, task + race_player_sparkle::alpha, 0);
                store(rdram, task + race_player_sparkle::alphaStep, 16);
                // The old index is read as the racer to avoid before the next line overwrites it.
                // A random byte of 0 returns that same index, and the user then becomes the
                // target.
                const uint8_t target = chooseTarget(rdram, load(rdram, task + race_player_sparkle::racerIndex));
                store(rdram, task + race_player_sparkle::racerIndex, target);
                const uint32_t racer = racePlayerRecord(target);
                // A count and not a flag, so several sparkles on one racer can overlap. This raise
                // is paired with the decrement at the end of updateRacePlayerSparkleOrbit, which
                // finds the racer through racerIndex; that index must not change in between.
                store(rdram, racer + race_player::speedPenaltyCount,
                      static_cast<int16_t>(load(rdram, racer + race_player::speedPenaltyCount) + 1));
                // An extra sound that is not positional, queued when the target's camera record
                // has a nonzero viewState.
                if (load(rdram, raceCameraRecord(target) + race_camera::viewState) != 0) {
                    enqueueSoundEffect(rdram, kTargetSound, 90);
                }
                enqueuePositionalSoundEffect(rdram, kSparkleSound, racer + race_player::positionX, 127, 50);
                // The countdown field is reused, now for the length of the orbit. The scale is
                // left at 0 and alpha at 0 with a step of 16, which the orbit needs in order to
                // grow and fade in.
                store(rdram, task + race_player_sparkle::countdown, 300);
                setCallbackTaskCallback(rdram, task, addr::updateRacePlayerSparkleOrbit);
            }
        }
    }
    queueRender(rdram, task);
}

void updateRacePlayerSparkleOrbit(uint8_t* rdram, uint32_t task) {
    if (!raceFrozen(rdram)) {
        // Grows back from 0 in sixteen updates of 256 and is then held at full scale.
        const auto scale = static_cast<int16_t>(load(rdram, task + race_player_sparkle::scale) + 256);
        store(rdram, task + race_player_sparkle::scale, scale > kFullScale ? kFullScale : scale);
        animate(rdram, task);
        const int16_t countdown = load(rdram, task + race_player_sparkle::countdown);
        if (countdown != 0) {
            const auto alpha = static_cast<int16_t>(load(rdram, task + race_player_sparkle::alpha) +
                                                    load(rdram, task + race_player_sparkle::alphaStep));
            store(rdram, task + race_player_sparkle::alpha, alpha);
            store(rdram, task + race_player_sparkle::countdown, static_cast<int16_t>(countdown - 1));
            // Alpha climbs from 0 to 224, where the step turns to -16, then swings between 64 and
            // 224. The bounds keep it well inside a byte.
            if (alpha > 223) {
                store(rdram, task + race_player_sparkle::alphaStep, -16);
            }
            if (alpha < 65) {
                store(rdram, task + race_player_sparkle::alphaStep, 16);
            }
        } else {
            // The orbit time is over, so alpha falls by a fixed 16 whatever the pulse step was.
            // From 224 this takes fourteen updates, and the speed penalty stays in force until the
            // last of them.
            const auto alpha = static_cast<int16_t>(load(rdram, task + race_player_sparkle::alpha) - 16);
            store(rdram, task + race_player_sparkle::alpha, alpha);
            if (alpha <= 0) {
                // Gives back the one count this sparkle added. It must happen before the task is
                // removed, since racerIndex lives in the task, and the return keeps a removed task
                // from being queued for drawing.
                const uint32_t racer = followed(rdram, task);
                store(rdram, racer + race_player::speedPenaltyCount,
                      static_cast<int16_t>(load(rdram, racer + race_player::speedPenaltyCount) - 1));
                removeCallbackTask(rdram, task);
                return;
            }
        }
        const uint32_t racer = followed(rdram, task);
        const auto angle = static_cast<int16_t>(load(rdram, task + race_player_sparkle::orbitAngle) + kOrbitStep);
        store(rdram, task + race_player_sparkle::orbitAngle, angle);
        const int16_t heading = load(rdram, racer + race_player::heading);
        // The heading is taken off here and put back by the pitch and heading rotation below.
        // Turning thus does not swing the sparkle round with the racer, while the circle still
        // tilts with the pitch.
        makeFixedRotationY(rdram, task + race_player_sparkle::workRotation, static_cast<int16_t>(angle - heading));
        transformVec3iByFixedMatrix(rdram, task + race_player_sparkle::workRotation, raceSparkleOrbitOffset,
                                    task + race_player_sparkle::workVector);
        // workRotation is reused, so the orbit offset must already be turned into workVector
        // before this second rotation replaces the first.
        makeFixedRotationXY(rdram, task + race_player_sparkle::workRotation, load(rdram, racer + race_player::pitch),
                            heading);
        transformVec3iByFixedMatrix(rdram, task + race_player_sparkle::workRotation,
                                    task + race_player_sparkle::workVector, task + race_player_sparkle::position);
        addVector(rdram, task + race_player_sparkle::position, racer + race_player::drawPosition);
    }
    queueRender(rdram, task);
}

void renderRacePlayerSparkleEffect(uint8_t* rdram, uint32_t task) {
    // There is no range test in this draw, so the first pass that gets here after the byte is
    // raised builds the matrix for the frame.
    if (firstViewportPass(rdram)) {
        store(rdram, task + race_player_sparkle::rebuild, 1);
    }
    if (load(rdram, task + race_player_sparkle::rebuild) != 0) {
        store(rdram, task + race_player_sparkle::rebuild, 0);
        const uint32_t work = task + race_player_sparkle::workTransform;
        initFixedTransform(rdram, work);
        const int32_t scale = load(rdram, task + race_player_sparkle::scale);
        // Scales the nine rotation cells and leaves the translation alone, so the sparkle changes
        // size around its own position. The product is formed in 32 bits before the division, as
        // it would not fit the int16_t cell.
        for (uint32_t entry = 0; entry < 9; ++entry) {
            const Cell<int16_t> cell = kFixedTransformMatrix.of(work).at(entry);
            store(rdram, cell, static_cast<int16_t>(load(rdram, cell) * scale / 4096));
        }
        copy_guest(rdram, work + kFixedTransformTranslationOffset, task + race_player_sparkle::position, 12);
        store(rdram, task + race_player_sparkle::matrix, allocFixedTransformMatrix(rdram, work));
        // Stamped even when the allocation returned 0; the test below checks the word and the
        // stamp separately.
        store(rdram, task + race_player_sparkle::builtInFrame, frameNumber(rdram));
    }
    const uint32_t matrix = load(rdram, task + race_player_sparkle::matrix);
    if (matrix == 0 || load(rdram, task + race_player_sparkle::builtInFrame) != frameNumber(rdram)) {
        return;
    }
    const uint32_t frame = load(rdram, task + race_player_sparkle::frame) & 3;
    appendBillboard(rdram, kRacerSparkleStyle, load(rdram, task + race_player_sparkle::images.at(frame)),
                    load(rdram, task + race_player_sparkle::palettes.at(frame)),
                    static_cast<uint8_t>(load(rdram, task + race_player_sparkle::alpha)), matrix);
}

PHC_PLAIN_FUNCTION(spawnRacePlayerSparkleEffect)
PHC_PLAIN_FUNCTION(initRacePlayerSparkleEffect)
PHC_PLAIN_FUNCTION(updateRacePlayerSparkleRise)
PHC_PLAIN_FUNCTION(updateRacePlayerSparkleRetarget)
PHC_PLAIN_FUNCTION(updateRacePlayerSparkleOrbit)
PHC_PLAIN_FUNCTION(renderRacePlayerSparkleEffect)

}  // namespace game
